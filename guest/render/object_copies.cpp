// Copy-assignments that deep-copy owned members, the managed record's
// constructor and the two-matrix transform state's initialiser.
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {
void CloneArray(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(destination), Ptr<core::OwnedPtrArray>(source));
}
void CopyWord(Guest& g, u32 destination, u32 source, u32 at) { g.Write<u32>(destination + at, g.Read<u32>(source + at)); }
}  // namespace

// Class696::CopyFields (destination, source) -> destination: the managed
// object's part, then the owned-pointer arrays +88 and +100 and the owned
// pointer +96, each deep-copied.
u32 CopyObjectWithOwnedMembers(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, Ptr<core::ManagedObject>(destination), Ptr<core::ManagedObject>(source));
  CloneArray(g, destination + 88, source + 88);
  g.Call(guest::objects::routine::OwnedPtrAssign, destination + 96, source + 96);
  CloneArray(g, destination + 100, source + 100);
  return destination;
}
GUEST_FUNCTION(0x820B51F0, CopyObjectWithOwnedMembers);

// Class766::CopyFrom (destination, source) -> destination: the 40 bytes from
// +8, the word +48, the owned array +52 and the word +60; +0..+7 stay.
u32 CopyRecordWithArray(Guest& g, u32 destination, u32 source) {
  std::memmove(g.Host(destination + 8), g.Host(source + 8), 40);
  CopyWord(g, destination, source, 48);
  CloneArray(g, destination + 52, source + 52);
  CopyWord(g, destination, source, 60);
  return destination;
}
GUEST_FUNCTION(0x820B7368, CopyRecordWithArray);

// (destination, source) -> destination: the managed object's part, then ten
// floats as their bit patterns.
u32 CopyFloatBlock(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, Ptr<core::ManagedObject>(destination), Ptr<core::ManagedObject>(source));
  for (u32 at = 88; at < 128; at += 4) CopyWord(g, destination, source, at);
  return destination;
}
GUEST_FUNCTION(0x820B57A8, CopyFloatBlock);

// Class30::Class30 (object, owner) -> object.
u32 ManagedRecordConstruct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), owner);
  g.Write<u32>(object, guest::render::title::kManagedRecordVtable);
  for (const u32 at : {88u, 92u, 96u, 100u}) g.Write<u32>(object + at, 0);
  g.Write<u32>(object + 104, g.Read<u32>(guest::core::title::kFloatZero));
  g.Write<u8>(object + 108, 0);
  g.Write<u8>(object + 109, 0);
  return object;
}
GUEST_FUNCTION(0x820B7870, ManagedRecordConstruct);

// (state): two identity-pattern matrices, five vectors of the title's zero,
// two vectors of the box constants and cleared words. The fourth lanes of
// the two constant vectors (which the title builds from storage it never
// writes) take the title's zero.
void TransformStateInit(Guest& g, u32 state) {
  g.Call(guest::render::routine::GetVmxConstants, state);
  g.Call(guest::render::routine::GetVmxConstants, state + 64);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  for (u32 v = 128; v <= 192; v += 16) {
    for (u32 lane = 0; lane < 12; lane += 4) g.Write<u32>(state + v + lane, zero);
  }
  const std::pair<u32, u32> constants[] = {{208, g.Read<u32>(guest::core::title::kBoxEmptyMin)},
                                           {224, g.Read<u32>(guest::core::title::kBoxHigh)}};
  for (const auto& [v, value] : constants) {
    for (u32 lane = 0; lane < 12; lane += 4) g.Write<u32>(state + v + lane, value);
    g.Write<u32>(state + v + 12, zero);
  }
  g.Write<u32>(state + 240, 0);
  g.Write<u32>(state + 244, 0);
  g.Write<u32>(state + 248, 64);
  for (const u32 at : {252u, 253u, 254u}) g.Write<u8>(state + at, 0);
  for (u32 at = 256; at < 280; at += 4) g.Write<u32>(state + at, 0);
}
GUEST_FUNCTION(0x820B7570, TransformStateInit);

}  // namespace corvale::guest::render
