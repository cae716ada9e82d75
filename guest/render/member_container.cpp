// Class696, the container whose first instance becomes the title's singleton
// holder, its loads and its member lookup by slot key; a three-slot set of live
// handles; the release thunk of the global blocks and the render globals'
// shutdown step; and the reader of the frame size pair that the camera
// settings can override.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/members.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kNotOwnedTag = 1;
inline constexpr u32 kSetSlots[] = {44, 48, 52};
inline constexpr u32 kLoadVersion = 3;

using members::Kind;
using members::Sized;
constexpr u32 kFirst = offsetof(objects::SingletonHolder, first);
constexpr u32 kOwned = offsetof(objects::SingletonHolder, owned);
constexpr u32 kSecond = offsetof(objects::SingletonHolder, second);

// The camera settings' override of the frame size pair.
struct PairOverride {
  u8 pad0[64];
  u8 active;
  u8 convert;
  u8 pad66[2];
  be<s32> a;
  be<s32> b;
};
GUEST_OFFSET(PairOverride, active, 64);
GUEST_OFFSET(PairOverride, convert, 65);
GUEST_OFFSET(PairOverride, a, 68);
GUEST_OFFSET(PairOverride, b, 72);

}  // namespace

// Two owned object arrays around one owned object; each array's owner word
// names the container.
GUEST_MEMBER_TABLE(kClass696Table, {.size = 108, .vtable = guest::objects::title::kSingletonHolderVtable, .head = 88, .members = {{
    {kFirst, Kind::kOwnedPtrArray},
    {kOwned, Kind::kElementSlot},
    {kSecond, Kind::kOwnedPtrArray},
}}});

// (object, owner) -> the object: the managed object, no member arrays, the
// owned pointer naming the object itself as not owned, and the object as the
// singleton when there is none yet.
u32 Class696Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), owner);
  objects::SingletonHolder& h = g.At<objects::SingletonHolder>(object);
  h.base.vtable = guest::objects::title::kSingletonHolderVtable;
  h.first = 0;
  h.unknown_92 = object;
  h.owned = object + kNotOwnedTag;
  h.second = 0;
  g.Write<u32>(object + offsetof(objects::SingletonHolder, second) + 4, object);
  if (g.Read<u32>(guest::core::title::kSingletonHolder) == 0) g.Write<u32>(guest::core::title::kSingletonHolder, object);
  return object;
}
GUEST_FUNCTION(0x820BF120, Class696Construct);

GUEST_DELETING_DESTRUCTOR(0x820BF190, {.destructor = AddressOf(guest::objects::routine::SingletonHolderDestroy),
                                       .free = AddressOf(guest::objects::routine::ObjectFree)});

// (object, stream): the two base levels carry no data; every object of the
// first array, the owned object (none while it is the container's own tagged
// address), every object of the second array.
GUEST_MEMBER_SIZED_PASS(0x820BF1E0, kClass696Table,
                        {.version = kLoadVersion,
                         .base = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                         .steps = {{{kFirst, Sized::kArray}, {kOwned, Sized::kDirect}, {kSecond, Sized::kArray}}}});

// (object, stream, context) -> 1 when read: version 3 only, after the object
// container's level (which takes the context as well); then both arrays and
// the owned object, and slot 6 with (context, 0). Any other version or a
// refused container level passes over the chunk and answers 0.
u32 Class696Load(Guest& g, u32 object, u32 stream, u32 context) {
  members::VersionedLoad load(g, object, stream,
                              {.version = kLoadVersion,
                               .first = kLoadVersion,
                               .last = kLoadVersion,
                               .base = AddressOf(guest::core::routine::LoadNameAndFlags),
                               .base_takes_heap = true},
                              context);
  if (load.accepted()) {
    load.PointerArray(kFirst);
    load.OwnedRef(kOwned);
    load.PointerArray(kSecond);
    g.CallVirtual(object, classes::kAfterLoadSlot, context, u32{0});
  }
  return load.Close();
}
GUEST_FUNCTION(0x820BF268, Class696Load);

// (owner, key, offset) -> the member `offset` places after the one the key's
// slot holds, when that slot's member carries the key; else 0.
u32 FindMemberBySlotKey(Guest& g, u32 owner, u32 key, s32 offset) {
  const u32 data = g.At<objects::SingletonHolder>(owner).first;
  const u32 count = CountedArrayCount(g, data);
  const u32 slot = key & 0xFFFF;
  if (offset < 0 || key == 0 || u64{slot} + static_cast<u32>(offset) >= count) return 0;
  const u32 member = g.Read<u32>(data + 4 * slot);
  if (member == 0 || g.Read<u32>(member + members::kObjectFlagsOffset) != key) return 0;
  return g.Read<u32>(data + 4 * (slot + static_cast<u32>(offset)));
}
GUEST_FUNCTION(0x820BF328, FindMemberBySlotKey);

// (out a, out b): the frame size pair, or the camera settings' override of
// it (converted when the override asks).
void ReadOverridablePair(Guest& g, u32 out_a, u32 out_b) {
  g.Write<u32>(out_a, g.Read<u32>(guest::core::title::kFrameWidth));
  g.Write<u32>(out_b, g.Read<u32>(guest::core::title::kFrameHeight));
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  if (settings == 0) return;
  const PairOverride& o = g.At<PairOverride>(settings);
  if (o.active == 0) return;
  if (o.convert != 0) {
    g.Call(guest::objects::routine::ScaleToCover, static_cast<s32>(o.a), static_cast<s32>(o.b), out_a, out_b);
    return;
  }
  g.Write<s32>(out_a, o.a);
  g.Write<s32>(out_b, o.b);
}
GUEST_FUNCTION(0x820BF598, ReadOverridablePair);

// (): the release of the four global blocks.
void ReleaseGlobalBlocksThunk(Guest& g) { g.Call(guest::platform::routine::FreeGlobalBuffers); }
GUEST_FUNCTION(0x820BF4F8, ReleaseGlobalBlocksThunk);

// (): the release callbacks run, then the scene services object is deleted
// (slot 9, flag 1); the global keeps its word.
void ShutdownRenderGlobals(Guest& g) {
  g.Call(guest::objects::routine::CallbackRingNotifyAll1);
  if (const u32 services = g.Read<u32>(guest::core::title::kSceneServices)) g.CallVirtual(services, 9, u32{1});
}
GUEST_FUNCTION(0x820BF6C8, ShutdownRenderGlobals);

// (record, handle): a live handle goes into the first slot that is empty or
// holds a handle no longer live, unless a slot before it already holds it;
// with three live handles other than it nothing is stored.
void HandleSet3Add(Guest& g, u32 record, u32 handle) {
  if (members::LiveHandleTarget(g, handle) == 0) return;
  for (const u32 slot : kSetSlots) {
    const u32 held = g.Read<u32>(record + slot);
    if (held == handle) return;
    if (held == 0 || members::LiveHandleTarget(g, held) == 0) {
      g.Write<u32>(record + slot, handle);
      return;
    }
  }
}
GUEST_FUNCTION(0x820C0008, HandleSet3Add);

}  // namespace corvale::guest::render
