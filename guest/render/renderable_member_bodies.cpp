// The object-model bodies of renderable classes: the Class13 and Class546
// constructors, the visitor of an embedded member, destructors of the array
// quad, the spatial leaf and the spatial entry owner, the spatial node's
// member copy with those of the classes that embed it, the Class633 and
// Class546 copies with the 48-byte entry array, and two small setters.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

constexpr auto CopyWords = CopyWordRange;

void ConstructManaged(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), owner);
}

// The embedded member of Class13: {vtable, the object that embeds it, ...}.
inline constexpr u32 kEmbeddedMember = 88;

// An entry of the 48-byte entry array: two halfwords, twelve bytes that
// copies leave alone, two vectors.
struct Entry48 {
  be<u16> first;
  be<u16> second;
  u8 kept_4[12];
  be<u32> vectors[8];
};
GUEST_OFFSET(Entry48, kept_4, 4);
GUEST_OFFSET(Entry48, vectors, 16);
GUEST_SIZE(Entry48, 48);

void CopyEntry48(Guest& g, u32 destination, u32 source) {
  auto& d = g.At<Entry48>(destination);
  const auto& s = g.At<Entry48>(source);
  d.first = s.first.value();
  d.second = s.second.value();
  for (int k = 0; k < 8; ++k) d.vectors[k] = s.vectors[k].value();
}

}  // namespace

// ---------------------------------------------------------------------------
// Constructors

// (memory, owner) -> the object.
u32 Class13Construct(Guest& g, u32 object, u32 owner) {
  ConstructManaged(g, object, owner);
  g.Write<u32>(object + kEmbeddedMember, guest::render::title::kClass13MemberVtable);
  g.Write<u32>(object + kEmbeddedMember + 4, object);
  for (const u32 at : {96u, 100u, 104u, 112u}) g.Write<u32>(object + at, 0);
  g.Write<u8>(object + 108, 0);
  g.Write<u32>(object, guest::render::title::kClass13Vtable);
  return object;
}
GUEST_FUNCTION(0x82134E60, Class13Construct);

u32 Class546Construct(Guest& g, u32 object, u32 owner) {
  ConstructManaged(g, object, owner);
  g.Write<u32>(object, guest::render::title::kClass546Vtable);
  for (u32 at = 88; at < 112; at += 4) g.Write<u32>(object + at, 0);
  return object;
}
GUEST_FUNCTION(0x821379E8, Class546Construct);

// ---------------------------------------------------------------------------
// Member visit (slot 11) of a class whose member object is embedded at +88:
// the self report, then the member reported when a category of the mask
// marks it, else entered. The member goes through the kit's visit of a
// target, so it is entered with the object as its parent and a chain of such
// members ends at the nesting cap.
void VisitEmbeddedMember(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, parent, callback, user);
  members::VisitTarget(g, object, object + kEmbeddedMember, members::VisitCall{mask, callback, user, extra});
}
GUEST_FUNCTION(0x82134F30, VisitEmbeddedMember);

// ---------------------------------------------------------------------------
// Destructors (slot 9 and bodies)

u32 ArrayQuadDestroy(Guest& g, u32 object, u32 flags) {
  g.Call(guest::core::routine::FreeCountedArray, object + 24);
  g.Call(guest::input::routine::ArrayTripleDestroy, object);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x82134E08, ArrayQuadDestroy);

u32 SpatialLeafDestroy(Guest& g, u32 node, u32 flags) {
  g.Write<u32>(node, guest::render::title::kSpatialNodeMidVtable);
  g.Call(guest::effects::routine::SpatialNodeDestroyBody, node);
  if ((flags & 1) != 0) g.Call(guest::core::routine::FreeToOwningHeap, node);
  return node;
}
GUEST_FUNCTION(0x82135950, SpatialLeafDestroy);

// Each 12-byte entry of +256 is destroyed, then the array is freed and the
// node's own body runs. The count is read again after each entry.
u32 SpatialEntryOwnerDestroyBody(Guest& g, u32 node) {
  g.Write<u32>(node, guest::render::title::kAttachedNodeVtable);
  constexpr u32 kEntries = 256, kEntrySize = 12;
  for (u32 i = 0; i < core::CountedArrayCount(g, g.Read<u32>(node + kEntries)); ++i) {
    g.Call(guest::input::routine::ReleaseMarkRing, node, g.Read<u32>(node + kEntries) + kEntrySize * i);
  }
  g.Call(guest::core::routine::FreeCountedArray, node + kEntries);
  g.Call(guest::effects::routine::SpatialNodeDestroyBody, node);
  return node;
}
GUEST_FUNCTION(0x82136CB0, SpatialEntryOwnerDestroyBody);

// ---------------------------------------------------------------------------
// Copies

// The spatial node base layout: the sub-record at +16, the four rows at
// +128, the two floats, the two halfwords, the words +204 and +208 and the
// seven words from +224; +212..+223 are not copied.
void SpatialNodeCopyMembers(Guest& g, u32 destination, u32 source) {
  g.Call(guest::render::routine::PlacementRecordCopyFrom, destination + 16, source + 16);
  CopyWords(g, destination, source, 128, 200);
  g.Write<u16>(destination + 200, g.Read<u16>(source + 200));
  g.Write<u16>(destination + 202, g.Read<u16>(source + 202));
  CopyWords(g, destination, source, 204, 212);
  CopyWords(g, destination, source, 224, 252);
}
GUEST_FUNCTION(0x82136140, SpatialNodeCopyMembers);

u32 Class97CopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, Ptr<core::ManagedObject>(destination), Ptr<core::ManagedObject>(source));
  g.Call(guest::core::routine::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(destination + 88),
         Ptr<core::OwnedPtrArray>(source + 88));
  g.Write<u8>(destination + 96, g.Read<u8>(source + 96));
  g.Call(guest::render::routine::SpatialNodeCopyMembers, destination + 112, source + 112);
  return destination;
}
GUEST_FUNCTION(0x82136288, Class97CopyFrom);

u32 Class409CopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::render::routine::SpatialNodeCopyMembers, destination, source);
  g.Call(guest::input::routine::Array12Assign, destination + 256, source + 256);
  CopyWords(g, destination, source, 260, 264);
  return destination;
}
GUEST_FUNCTION(0x82136C60, Class409CopyFrom);

u32 Class633CopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::effects::routine::CopyManagedObjectWithArray, destination, source);
  CopyWords(g, destination, source, 100, 104);
  g.Call(guest::input::routine::FloatArrayAssign, destination + 104, source + 104);
  g.Call(guest::script::routine::PointerArrayAssign, destination + 108, source + 108);
  CopyWords(g, destination, source, 112, 528);
  return destination;
}
GUEST_FUNCTION(0x82135330, Class633CopyFrom);

// (destination member, source member): equal counts copy each entry's
// halfwords and vectors in place, bytes +4..+15 kept; otherwise the
// destination array is released first and a new one of the source's count
// takes the copies (none when that allocation fails).
void Entry48ArrayAssign(Guest& g, u32 destination, u32 source) {
  const u32 from = g.Read<u32>(source);
  const u32 count = core::CountedArrayCount(g, from);
  if (count != core::CountedArrayCount(g, g.Read<u32>(destination))) {
    g.Call(guest::world::routine::FreeAlignedCountedArray, destination);
    g.Write<u32>(destination, g.Call(guest::world::routine::AllocateArray48, destination, static_cast<s32>(count)));
  }
  const u32 to = g.Read<u32>(destination);
  if (to == 0) return;
  for (u32 k = 0; k < count; ++k) CopyEntry48(g, to + sizeof(Entry48) * k, from + sizeof(Entry48) * k);
}
GUEST_FUNCTION(0x82137D38, Entry48ArrayAssign);

u32 Class546CopyFrom(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, Ptr<core::ManagedObject>(destination), Ptr<core::ManagedObject>(source));
  g.Call(guest::render::routine::Entry48ArrayAssign, destination + 88, source + 88);
  g.Call(guest::script::routine::PointerArrayAssign, destination + 92, source + 92);
  g.Call(guest::script::routine::PointerArrayAssign, destination + 96, source + 96);
  CopyWords(g, destination, source, 100, 112);
  return destination;
}
GUEST_FUNCTION(0x82137EC8, Class546CopyFrom);

// ---------------------------------------------------------------------------
// Setters

// (object, matrix): the four rows into +48..+111, then the attachment of the
// object to its owner at +32 when it has one.
void SetMatrixAndNotify(Guest& g, u32 object, u32 matrix) {
  std::memmove(g.Host(object + 48), g.Host(matrix), 64);
  if (const u32 owner = g.Read<u32>(object + 32); owner != 0) {
    g.Call(guest::input::routine::UpdateRecordAttachment, owner, object);
  }
}
GUEST_FUNCTION(0x82138E68, SetMatrixAndNotify);

// Members and links sized apart: the member handles are assigned again.
void SyncArrayCounts(Guest& g, u32 object) {
  if (core::CountedArrayCount(g, g.Read<u32>(object + 100)) != core::CountedArrayCount(g, g.Read<u32>(object + 88))) {
    g.Call(guest::effects::routine::AssignMemberHandles, object);
  }
}
GUEST_FUNCTION(0x82138D40, SyncArrayCounts);

}  // namespace corvale::guest::render
