// Collision-side shape classes: the linked shape's two queries, registrations,
// creators, a loader pair, destructors, a copy, descriptor accessors, the
// describe method, the portal's room-handle setter and the holder-entry test.
#include <cstring>

#include "guest/core/memory.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/kit/varargs.h"
#include "guest/math/vector_unit.h"
#include "guest/world/collision_classes.h"
#include "guest/world/collision_shapes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/world/title_data.h"
#include "guest/input/rooms.h"
#include "guest/input/title_data.h"
#include "guest/objects/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::collision {

namespace {

// Attachment records of the linked object: 288 bytes, the attached shape at +264.
constexpr u32 kAttachmentSize = 288, kAttachedShape = 264, kAttachments = 468, kAttachmentCount = 472;

}  // namespace

// ---- Linked shapes ------------------------------------------------------------

u32 ResolveLinkedHandleAndRelease(Guest& g, u32 host, u32 key, u32 result) {
  g.Write<u32>(result, 0);
  const u32 holder = g.Read<u32>(host + 240);
  if (holder == 0) return 0;
  const u32 linked = members::LiveHandleTarget(g, g.Read<u32>(holder + 92));
  if (linked == 0) return 0;
  const u32 records = g.Read<u32>(linked + kAttachments);
  const s32 count = g.Read<s32>(linked + kAttachmentCount);
  for (s32 i = 0; records != 0 && i < count; ++i) {
    const u32 record = records + kAttachmentSize * u32(i);
    const u32 shape = g.Read<u32>(record + kAttachedShape);
    if (shape != 0 && g.Read<u32>(shape + 84) == key) {
      g.Write<u32>(result, record);
      return 0;
    }
  }
  return 0;
}

// The attachment record a linked shape names, or 0. An entry that is 0, or a
// record without a shape, counts as not resolved.
u32 ResolveLinkedAttachment(Guest& g, u32 linked_shape) {
  const u32 link = g.Read<u32>(linked_shape + 8);
  const u32 array = link != 0 ? g.Read<u32>(link + 8) : 0;
  const u32 count = array != 0 ? core::CountedArrayCount(g, array) : 0;
  const s32 index = g.Read<s32>(linked_shape + 28);
  if (count == 0 || index < 0 || u32(index) >= count) return 0;
  const u32 entry = g.Read<u32>(array + 4 * (u32(index) & 0x3FFFFFFF));
  if (entry == 0) return 0;
  GuestFrame frame(g, 16);
  ResolveLinkedHandleAndRelease(g, g.Read<u32>(linked_shape + 12), g.Read<u32>(entry + 8), frame.Locals());
  const u32 record = g.Read<u32>(frame.Locals());
  if (record == 0 || g.Read<u32>(record + kAttachedShape) == 0) return 0;
  return record;
}

void LinkedShapeGetBounds(Guest& g, u32 linked_shape, u32 box, u32 frame_matrix) {
  const float least = g.Read<float>(guest::core::title::kBoxEmptyMin), greatest = g.Read<float>(guest::core::title::kBoxHigh);
  for (u32 i = 0; i < 3; ++i) {
    g.Write<float>(box + 4 * i, least);
    g.Write<float>(box + 16 + 4 * i, greatest);
  }
  const u32 record = ResolveLinkedAttachment(g, linked_shape);
  if (record == 0) return;
  GuestFrame frame(g, 64);
  math::Call(g, guest::math::routine::Mat44RelativeTransform, frame.Locals(), record, frame_matrix);
  g.CallVirtual(g.Read<u32>(record + kAttachedShape), shape::kBoundsSlot, box, frame.Locals());
}
GUEST_FUNCTION(0x820F8A50, LinkedShapeGetBounds);

float LinkedShapeNegatedLeastExtent(Guest& g, u32 linked_shape) {
  const u32 record = ResolveLinkedAttachment(g, linked_shape);
  if (record == 0) return g.Read<float>(guest::core::title::kFloatZero);
  GuestFrame frame(g, 32);
  const u32 axis = frame.Locals(), least = axis + 16, greatest = axis + 20;
  std::memmove(g.Host(axis), g.Host(guest::world::title::kThirdUnitAxis), 16);
  const u32 attached = g.Read<u32>(record + kAttachedShape);
  g.CallVirtual(attached, shape::kProjectSlot, axis, attached + u32{offsetof(CollisionShape, frame)}, least, greatest);
  math::Scalar(g);
  return -g.Read<float>(least);
}
GUEST_FUNCTION(0x820F8B58, LinkedShapeNegatedLeastExtent);

// ArrayAndWordsRecord::CopyFrom (destination, source): the owned array at +8
// deep-copied (the destination's old elements deleted, each source element
// cloned), then the words +16, +20, +24.
void Class559CopyMembers(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(destination + 8), Ptr<core::OwnedPtrArray>(source + 8));
  for (const u32 at : {16u, 20u, 24u}) g.Write<u32>(destination + at, g.Read<u32>(source + at));
}
GUEST_FUNCTION(0x820CB4A8, Class559CopyMembers);

// ---- Registrations and creators -------------------------------------------------

GUEST_TYPE_GETTER(0x820F88F0, {.cache = 0x8244E9F8, .parent = AddressOf(guest::objects::routine::Class562GetType), .id = 570,  // Class570
                               .creator = 0x820F8860, .name = 0x8200530C, .sort = 0x820052F4});
GUEST_TYPE_GETTER(0x820F89E0, {.cache = 0x824BACCC, .parent = AddressOf(guest::objects::routine::Class573GetType), .id = 613,  // Class613
                               .creator = 0x820F8960, .name = 0x82005340, .sort = 0x82005324});
GUEST_TYPE_GETTER(0x820F94E0, {.cache = 0x8244FC60, .parent = AddressOf(guest::objects::routine::Class559GetType), .id = 561,  // Class561
                               .creator = 0x820F9448, .name = 0x8200537C, .sort = 0x8200535C});
GUEST_TYPE_GETTER(0x820F9778, {.cache = 0x824B4BE8, .parent = 0x820CC4D0, .id = 0xAE393073,  // ClassAE393073
                               .creator = 0x820F96E8, .name = 0x820053C0, .sort = 0x8200539C});

namespace {
// The Class573 family's empty name block.
void ClearNameBlock(Guest& g, u32 object) {
  g.Write<u8>(object + 8, 0);
  g.Write<u16>(object + 44, 0);
  g.Write<u16>(object + 46, 0);
}

u32 Allocate4(Guest& g, u32 heap, u32 size, u32 vtable, u32 owner) {
  const u32 object = classes::AllocateInHeap(g, heap, size, 4);
  if (object == 0) return 0;
  g.Write<u32>(object, vtable);
  g.Write<u32>(object + 4, owner);
  return object;
}
}  // namespace

u32 Class570Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = Allocate4(g, heap, 32, 0x82003F40, owner);
  if (object == 0) return 0;
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, 0);
  g.Write<u32>(object + 16, 0);  // the four bytes +16..+19
  g.Write<u32>(object + 28, 0);
  return object;
}
GUEST_FUNCTION(0x820F8860, Class570Create);

u32 Class613Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = Allocate4(g, heap, 48, 0x82003FEC, owner);
  if (object != 0) ClearNameBlock(g, object);
  return object;
}
GUEST_FUNCTION(0x820F8960, Class613Create);

u32 Class561Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = Allocate4(g, heap, 32, 0x8200244C, owner);
  if (object == 0) return 0;
  g.Write<u32>(object + 8, 0);
  g.Write<u32>(object + 12, object);
  g.Write<u32>(object + 16, 1);
  g.Write<u32>(object + 20, 0);
  g.Write<u32>(object + 24, 0);
  g.Write<float>(object + 28, g.Read<float>(guest::core::title::kFloatOne));
  return object;
}
GUEST_FUNCTION(0x820F9448, Class561Create);

u32 ClassAE393073Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = Allocate4(g, heap, 56, 0x8200413C, owner);
  if (object == 0) return 0;
  ClearNameBlock(g, object);
  g.Write<u32>(object + 48, 0);
  g.Write<float>(object + 52, g.Read<float>(guest::core::title::kDepthOffsetScale1));
  return object;
}
GUEST_FUNCTION(0x820F96E8, ClassAE393073Create);

// ---- Forwarders and accessors -----------------------------------------------------

GUEST_TYPE_VIRTUAL(0x820F9440, 0x820CC4D0);  // Class575
GUEST_TYPE_VIRTUAL(0x820FAA10, AddressOf(guest::world::routine::BallJointDefGetType));  // BallJointDef
GUEST_TYPE_VIRTUAL(0x820FAA58, AddressOf(guest::world::routine::HingeJointDefGetType));  // HingeJointDef
GUEST_TYPE_VIRTUAL(0x820FAAA0, AddressOf(guest::world::routine::WeldJointDefGetType));  // WeldJointDef
GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::world::routine::Class542GetType));  // Class542's getter, written by hand
GUEST_TYPE_WORD(0x820F98B0, AddressOf(guest::world::routine::Class542GetType), classes::kTypeWordA);  // Class542
GUEST_TYPE_WORD(0x820F98D8, AddressOf(guest::world::routine::Class542GetType), classes::kTypeWordB);  // Class542

// ---- The loader-only class: a handle member and four words, no base level ------------

namespace {
constexpr classes::LoadField kLinkRecordFields[] = {
    {.offset = 8, .kind = classes::FieldKind::kObjectRef}, {.offset = 12}, {.offset = 16}, {.offset = 20},
    {.offset = 24}};
}  // namespace
constexpr classes::LoadTableRow kLinkRecordLoad{.fields = kLinkRecordFields};
GUEST_VERSIONED_LOAD(0x820FAB20, kLinkRecordLoad);
GUEST_SIZED_LOAD(0x820FAAA8, kLinkRecordLoad);

// ---- Loads over a parent level -----------------------------------------------------
//
// The parent's Load reads the shared part; a chunk of a version the class
// does not take, or whose parent Load fails, is skipped to its end and
// answers 0 (the parent may have read part of the object). The parents are
// the record levels: Class559 the owned array with its words, Class561 the
// scale level over it, Class575 the flag-word level, and Class573, the
// flag-word level's base and the parent of Class575, its string level.

namespace {

constexpr u32 kScalar52 = 52;

// `last` is the highest version taken; from version 2 on a float follows at +52 when `scalar`.
template <class ParentLoad>
u32 LoadOverParent(Guest& g, const ParentLoad& parent, u32 last, bool scalar, u32 object, u32 stream, u32 context) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, reader, stream, last, u8{1});
  const u32 version = g.Read<u32>(reader + classes::kChunkReaderVersionOffset);
  const bool accepted = version >= 1 && version <= last && (g.Call(parent, object, stream, context) & 0xFF) != 0;
  if (!accepted) {
    classes::SkipChunkToEnd(g, reader);
    return 0;
  }
  if (scalar && version >= 2) g.Call(guest::core::routine::ChunkReader_ReadU32, reader, object + kScalar52);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}

template <class ParentLoadSized>
void LoadSizedOverParent(Guest& g, const ParentLoadSized& parent, u32 level, bool scalar, u32 object, u32 stream) {
  GuestFrame frame(g, classes::kChunkReaderSize);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, level);
  g.Call(parent, object, stream);
  if (scalar) g.Call(guest::script::routine::EmptyHook, object + kScalar52, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

namespace wr = guest::world::routine;

}  // namespace

u32 Class613Load(Guest& g, u32 object, u32 stream, u32 context) {
  return LoadOverParent(g, wr::StringRecordLoad, 1, false, object, stream, context);
}
GUEST_FUNCTION(0x820F8C98, Class613Load);
void Class613LoadSized(Guest& g, u32 object, u32 stream) {
  LoadSizedOverParent(g, wr::StringRecordLoadSized, 1, false, object, stream);
}
GUEST_FUNCTION(0x820F8C40, Class613LoadSized);

u32 ClassAE393073Load(Guest& g, u32 object, u32 stream, u32 context) {
  return LoadOverParent(g, wr::FlagWordRecordLoad, 2, true, object, stream, context);
}
GUEST_FUNCTION(0x820F9D48, ClassAE393073Load);
void ClassAE393073LoadSized(Guest& g, u32 object, u32 stream) {
  LoadSizedOverParent(g, wr::FlagWordRecordLoadSized, 2, true, object, stream);
}
GUEST_FUNCTION(0x820F9CE8, ClassAE393073LoadSized);

u32 Class569Load(Guest& g, u32 object, u32 stream, u32 context) {
  return LoadOverParent(g, wr::ArrayAndWordsRecordLoad, 1, false, object, stream, context);
}
GUEST_FUNCTION(0x820F8DC8, Class569Load);
void Class569LoadSized(Guest& g, u32 object, u32 stream) {
  LoadSizedOverParent(g, wr::ArrayAndWordsRecordLoadSized, 1, false, object, stream);
}
GUEST_FUNCTION(0x820F8D70, Class569LoadSized);

u32 ClassA16918A3Load(Guest& g, u32 object, u32 stream, u32 context) {
  return LoadOverParent(g, wr::ScaleRecordLoad, 1, false, object, stream, context);
}
GUEST_FUNCTION(0x820F9EA0, ClassA16918A3Load);
void ClassA16918A3LoadSized(Guest& g, u32 object, u32 stream) {
  LoadSizedOverParent(g, wr::ScaleRecordLoadSized, 1, false, object, stream);
}
GUEST_FUNCTION(0x820F9E48, ClassA16918A3LoadSized);

// ---- Destructors -----------------------------------------------------------------

namespace {
// The Class559 family's body: the owned-pointer array at +8, then the root table.
u32 DestroyPointerArrayClass(Guest& g, u32 object, u32 flags, u32 vtable) {
  g.Write<u32>(object, vtable);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + 8);
  g.Write<u32>(object, guest::core::title::kRootVtable);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
}  // namespace

u32 Class569DeletingDestructor(Guest& g, u32 object, u32 flags) {
  return DestroyPointerArrayClass(g, object, flags, guest::input::title::kClass569Vtable);
}
GUEST_FUNCTION(0x820F8D18, Class569DeletingDestructor);

u32 Class561DeletingDestructor(Guest& g, u32 object, u32 flags) {
  return DestroyPointerArrayClass(g, object, flags, 0x8200244C);
}
GUEST_FUNCTION(0x820F9DF0, Class561DeletingDestructor);

// The shape that owns one object at +216: deleted through its slot 9 with flag 1.
u32 OwningShapeDeletingDestructor(Guest& g, u32 object, u32 flags) {
  Class555DestroyBody(g, object);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x820F8810, OwningShapeDeletingDestructor);

// ---- Copy ---------------------------------------------------------------------

GUEST_COPY_FROM(0x820F93E8, {.cast = 0x820E6480,  // Class575: the name block and +48
                             .steps = {classes::CopyVector(8), classes::CopyVector(24), classes::CopyWord(40),
                                       classes::CopyWord(44), classes::CopyWord(48)}});

// The joint definitions' copies: the ball definition's own; the hinge
// definition's fields over the joint definition's base; the weld definition
// adds nothing to the base, so the base's copy is all of it.
GUEST_COPY_FROM(0x820FA9D0, {.cast = 0x820E64D0, .steps = {classes::CopyCall(AddressOf(guest::world::routine::BallJointDefCopyFrom))}});  // BallJointDef
GUEST_COPY_FROM(0x820FAA18, {.cast = 0x820E6520, .steps = {classes::CopyCall(AddressOf(guest::objects::routine::CollisionShapeBCopy))}});  // HingeJointDef
GUEST_COPY_FROM(0x820FAA60, {.steps = {classes::CopyCall(AddressOf(guest::objects::routine::CollisionShapeCopyBase))},
                             .host_cast = &classes::DynamicCast<AddressOf(guest::world::routine::WeldJointDefGetType)>});  // WeldJointDef

// ---- Small methods -----------------------------------------------------------------

void DescribeOwner(Guest& g, u32 object, u32 out) {
  const u32 owner = g.Call(guest::core::routine::SharedBaseDynamicCast, g.Read<u32>(object + 4));
  GuestFrame frame(g, 256);
  const u32 buffer = frame.Locals();
  g.Write<u8>(buffer, 0);
  if (owner != 0) {
    g.CallAt(AddressOf(guest::core::routine::StrFormat256), buffer, guest::world::title::kDescribeWithOwner, owner + 8);
  } else {
    g.CallAt(AddressOf(guest::core::routine::StrFormat256), buffer, guest::world::title::kDescribeAlone);
  }
  g.Call(guest::core::routine::StrCpy, out, buffer);
}
GUEST_FUNCTION(0x820FA800, DescribeOwner);

void PortalSetRoomHandle(Guest& g, u32 portal, u32 room_handle, u32 second) {
  const u32 slot = (second & 0xFF) != 0 ? 252 : 248, other = (second & 0xFF) != 0 ? 248 : 252;
  if (members::LiveHandleTarget(g, g.Read<u32>(portal + slot)) != 0) return;
  g.Write<u32>(portal + slot, room_handle);
  if (const u32 room = members::LiveHandleTarget(g, g.Read<u32>(portal + other))) {
    input::RoomOnPortalChanged(g, room, g.Read<u32>(portal + 68));
  }
}
GUEST_FUNCTION(0x820F9900, PortalSetRoomHandle);

// The holder's selection index is a signed byte: a negative one (not only
// -1) or a missing table answers 0.
u32 IsCurrentEntryOfHolder(Guest& g, u32 object) {
  const u32 holder = g.Read<u32>(object + 12);
  if (holder == 0 || (g.Read<u16>(holder + 200) & 0x0002) == 0) return 0;
  const s8 index = g.Read<s8>(holder + 500);
  const u32 table = g.Read<u32>(holder + 492);
  if (index < 0 || table == 0) return 0;
  return g.Read<u32>(table + 4 * u32(index)) == object ? 1 : 0;
}
GUEST_FUNCTION(0x820FA878, IsCurrentEntryOfHolder);

}  // namespace corvale::guest::world::collision
