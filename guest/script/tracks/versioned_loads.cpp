// Versioned loads of the handle-list classes Class718 and Class715 and of the
// target-array node, the node's target-count setter, and two describes.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::tracks {

namespace {

constexpr u32 kSlotAfterLoad = 6;
constexpr u32 kSlotDescribeElement = 25;

}  // namespace

// Versions 1 and 2 over the container part: the mode flag and the child
// handles; version 2 adds the element record.
u32 Class718Load(Guest& g, u32 object, u32 stream, u32 context) {
  members::VersionedLoad load(g, object, stream, {.version = 2, .first = 1, .last = 2,
      .base = AddressOf(guest::objects::routine::ContainerObjectLoad), .base_takes_heap = true}, context);
  if (load.accepted()) {
    load.Bool(89);
    g.Call(guest::render::routine::ReadRawArrayA, object + 92, load.reader());
    if (load.version() == 2) load.SubObject(100);
  }
  return load.Close();
}
GUEST_FUNCTION(0x8221D710, Class718Load);

// Versions 1 to 3 over the object container: two handle arrays; version 2
// adds the first element record, version 3 the second.
u32 Class715Load(Guest& g, u32 object, u32 stream, u32) {
  members::VersionedLoad load(g, object, stream, {.version = 3, .first = 1, .last = 3,
      .base = AddressOf(guest::core::routine::LoadNameAndFlags)});
  if (load.accepted()) {
    g.Call(guest::render::routine::ReadRawArrayA, object + 88, load.reader());
    g.Call(guest::render::routine::ReadRawArrayA, object + 92, load.reader());
    if (load.version() >= 2) load.SubObject(96);
    if (load.version() == 3) load.SubObject(124);
  }
  return load.Close();
}
GUEST_FUNCTION(0x8221D880, Class715Load);

// Version 1 over the owned child: the targets, then the node's after-load step.
u32 TargetArrayNodeLoad(Guest& g, u32 node, u32 stream, u32 context) {
  members::VersionedLoad load(g, node, stream, {.version = 1, .first = 1, .last = 1,
      .base = AddressOf(guest::script::routine::LoadValueSlotBase)});
  if (load.accepted()) {
    g.Call(guest::effects::routine::ReadRawArrayC, node + 12, load.reader());
    g.CallVirtual(node, kSlotAfterLoad, context, 0u);
  }
  return load.Close();
}
GUEST_FUNCTION(0x8221EAD0, TargetArrayNodeLoad);

void TargetArrayNodeSetTargetCount(Guest& g, u32 node, s32 count) {
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), 0);
  g.Write<u32>(frame.Locals() + 4, 0);
  g.Call(guest::world::routine::Array8Resize, node + 12, count, frame.Locals());
}
GUEST_FUNCTION(0x8221B7C8, TargetArrayNodeSetTargetCount);

// The literal value record when +8 owns no element; then, when +24 owns one,
// the separator and the element's own description (the placeholder for a
// word that has become tagged or null meanwhile).
void Class533Describe(Guest& g, u32 object, u32 text) {
  const u32 first = g.Read<u32>(object + 8);
  if (first == 0 || (first & 1) != 0) g.Call(guest::script::routine::DescribeVariantValueB, object + 12, text);
  const u32 second = g.Read<u32>(object + 24);
  if (second == 0 || (second & 1) != 0) return;
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), text, guest::script::title::kElementRefSeparator);
  const u32 now = g.Read<u32>(object + 24);
  if (now != 0 && (now & 1) == 0) {
    g.CallVirtual(now, kSlotDescribeElement, text);
  } else {
    g.Call(guest::core::routine::StrCat, text, guest::script::title::kPlaceholderText);
  }
}
GUEST_FUNCTION(0x8221C1D8, Class533Describe);

// Kind 7 describes the second record first, then a separator.
void DualValueElementDescribe(Guest& g, u32 object, u32 text) {
  if (g.Read<u8>(object + 16) == 7) {
    g.Call(guest::script::routine::DescribeElementRef, object + 28, text);
    g.Call(guest::core::routine::StrCat, text, guest::core::title::kPathSeparators);
  }
  g.Call(guest::script::routine::DescribeVariantValueA, object + 12, text);
}
GUEST_FUNCTION(0x8221C690, DualValueElementDescribe);

}  // namespace corvale::guest::script::tracks
