#pragma once

#include <cstddef>

#include "guest/core/ring.h"
#include "guest/core/title_data.h"
#include "guest/kit/classes.h"
#include "guest/kit/handles.h"
#include "guest/kit/kit.h"
#include "guest/kit/called_routines.h"

// The title's object model: run-time type records and their registry, the
// managed-object base with its inline name, object handles and the id table,
// owned pointers and owned-pointer arrays, bit streams, handle references to
// object parts, managers and the creation and deletion of managed objects.
namespace corvale::guest::core {

// ---------------------------------------------------------------------------
// Run-time types

inline constexpr u32 kTypePoolSize = 800;

struct TypeDescriptor {
  be<u32> flags;
  be<u32> id;
  be<u32> name;
  be<u32> sort_text;
  be<u32> creator;  // (heap, context) -> object or 0
  be<u32> word_a;   // directory text of the class's object files
  be<u32> word_b;   // file-name extension text
  be<u32> parent;
  be<u32> first_child;
  be<u32> previous;  // sibling ring
  be<u32> next;
};
GUEST_SIZE(TypeDescriptor, 44);
GUEST_OFFSET(TypeDescriptor, id, 4);
GUEST_OFFSET(TypeDescriptor, creator, 16);
GUEST_OFFSET(TypeDescriptor, word_a, 20);
GUEST_OFFSET(TypeDescriptor, parent, 28);
GUEST_OFFSET(TypeDescriptor, first_child, 32);
GUEST_OFFSET(TypeDescriptor, next, 40);

inline constexpr u32 kTypeOwnFile = 0x1;      // objects keep their content in a file of their own
inline constexpr u32 kTypeManagerFlag = 0x10;  // manager classes CreateManagers takes as "flagged"

u32 RegisterType(Guest& g, u32 name, u32 sort_text, u32 id, u32 parent, u32 creator, u32 word_a, u32 word_b,
                 u32 flags);
void TypeDescriptorInit(PPCContext& ctx, u8* base);
u32 IsKindOf(Guest& g, u32 object, u32 wanted);
u32 FindTypeById(Guest& g, u32 id);
u32 TypeTextLess(Guest& g, u32 context, u32 a, u32 b);
void SortObjectsByTypeText(Guest& g, u32 first, s32 count, u32 context);
void SortTypeTableById(Guest& g, u32 first, s32 count, u32 context);
void SmallSortById(Guest& g, u32 first, u32 last);
void SmallSortWithLess(Guest& g, u32 first, u32 last, u32 context);

// ---------------------------------------------------------------------------
// Managed objects

inline constexpr u32 kNameTextSize = 36;
inline constexpr u32 kNameMaxLength = 35;

struct ObjectName {
  char text[kNameTextSize];
  be<s16> length;
  be<u16> key;

  static void UpdateKey(Guest& g, Ptr<ObjectName> name);
  static void Format(PPCContext& ctx, u8* base);
  static u32 FormatFromPair(Guest& g, u32 pair, Ptr<ObjectName> name);
  static void MakeUnique(Guest& g, u32 object, u32 base_text);
  static u32 Equals(Guest& g, Ptr<ObjectName> a, Ptr<ObjectName> b);
  static void ReadFromChunk(Guest& g, Ptr<ObjectName> name, u32 reader);
};
GUEST_SIZE(ObjectName, 40);
GUEST_OFFSET(ObjectName, length, 36);
GUEST_OFFSET(ObjectName, key, 38);

struct ManagedObject {
  be<u32> vtable;
  be<u32> context;
  ObjectName name;
  be<u32> id_a;
  be<u32> id_b;
  be<u32> flags;
  be<u16> archive_info;
  be<u16> unset;
  be<u32> load_size;
  be<u32> handle;
  be<u32> ring_next;
  be<u32> ring_previous;
  be<u32> id_next;
  be<u32> id_previous;

  static void Construct(Guest& g, Ptr<ManagedObject> object, u32 context);
  static u32 CopyFrom(Guest& g, Ptr<ManagedObject> destination, Ptr<ManagedObject> source);
  static void Destroy(Guest& g, Ptr<ManagedObject> object);
};
GUEST_SIZE(ManagedObject, 88);
GUEST_OFFSET(ManagedObject, name, 8);
GUEST_OFFSET(ManagedObject, id_a, 48);
GUEST_OFFSET(ManagedObject, flags, 56);
GUEST_OFFSET(ManagedObject, archive_info, 60);
GUEST_OFFSET(ManagedObject, load_size, 64);
GUEST_OFFSET(ManagedObject, handle, 68);
GUEST_OFFSET(ManagedObject, ring_next, 72);
GUEST_OFFSET(ManagedObject, id_next, 80);

// A manager's ring of its objects, and the ring of an id's hash bucket
// (guest/core/ring.h).
using ManagerRingLinks = FieldLinks<&ManagedObject::ring_next, &ManagedObject::ring_previous>;
using IdRingLinks = FieldLinks<&ManagedObject::id_next, &ManagedObject::id_previous>;

inline constexpr u32 kObjectFromSecondArchive = 0x1;
inline constexpr u32 kObjectSubFolder = 0x2;
inline constexpr u32 kObjectSerialised = 0x4;
inline constexpr u32 kObjectFromRecord = 0x10;
inline constexpr u32 kObjectKeptByCopies = 0x40;
inline constexpr u32 kObjectMarks = 0xFFF00000;

// Virtual slots of managed objects and managers.
inline constexpr u32 kSlotObjectType = 0;
inline constexpr u32 kSlotClone = 1;            // (heap, context) -> copy or 0
inline constexpr u32 kSlotDeletingDestructor = 9;  // (flags: bit 0 frees)
inline constexpr u32 kSlotVisitMembers = 11;    // (mask, referrer, callback, extra, options)
inline constexpr u32 kSlotCopyFrom = 12;        // (source)
inline constexpr u32 kSlotNameChanged = 13;     // objects: the name changed; managers: the managed type
inline constexpr u32 kSlotSweepConsent = 16;    // managers: true stops visits with options bit 0

u32 InvokeCallbackAndFlag(Guest& g, u32 object, u32 mask, u32 referrer, u32 callback, u32 extra);
u32 FindManagedInOwnerChain(Guest& g, u32 object);
u32 FindScopeInOwnerChain(Guest& g, u32 object);
u32 FindCoreClassBOwner(Guest& g, u32 object);
void DescribeTypedId(Guest& g, u32 type, u32 pair, u32 out);

// ---------------------------------------------------------------------------
// Object handles and the id table

inline constexpr u32 kHandleSlots = handles::kSlots;
inline constexpr u32 kHandleIndexMask = handles::kIndexMask;
inline constexpr u32 kHandleTag = 0x10000;
inline constexpr u32 kIdBuckets = 256;

u32 HandleTableInitLockOnce(Guest& g);
s32 HandleTableFindFreeSlot(Guest& g);
u32 HandleTableRegister(Guest& g, u32 object);
void HandleTableUnregister(Guest& g, u32 object);
u32 LookupObjectById(Guest& g, u32 id_pointer);
u32 GetObjectNameByHandle(Guest& g, u32 handle_pointer);

// ---------------------------------------------------------------------------
// Owned pointers

struct OwnedPtrArray {
  be<u32> data;     // counted pointer array, 0 = none
  be<u32> context;  // given to the objects stored in it
};
GUEST_SIZE(OwnedPtrArray, 8);

u32 OwnedPtrReset(Guest& g, u32 slot);
u32 OwnedPtrSet(Guest& g, u32 slot, u32 value);
void ResizeOwnedPtrArray(Guest& g, Ptr<OwnedPtrArray> array, u32 count);
void RemoveOwnedPtrAt(Guest& g, Ptr<OwnedPtrArray> array, u32 index);
void SetOwnedPtrAt(Guest& g, Ptr<OwnedPtrArray> array, u32 index, u32 object);
void AppendOwnedPtr(Guest& g, Ptr<OwnedPtrArray> array, u32 object);
void DeleteOwnedPtrArray(Guest& g, Ptr<OwnedPtrArray> array);
void CloneOwnedPtrArray(Guest& g, Ptr<OwnedPtrArray> destination, Ptr<OwnedPtrArray> source);

// Counted-array helpers of neighbouring areas that the object code sizes its
// arrays with.
u32 PointerArraySetCountB(Guest& g, u32 field, u32 count, u32 fill);

// ---------------------------------------------------------------------------
// Bit streams

struct BitStream {
  be<u32> buffer;
  be<s32> capacity;  // bytes
  be<s32> cursor;    // bits
  be<u32> checksum;
  u8 checksum_on;
  u8 pad0;
  u8 overflow;
  u8 pad1;
  be<s32> checksum_position;
};
GUEST_SIZE(BitStream, 24);
GUEST_OFFSET(BitStream, checksum, 12);
GUEST_OFFSET(BitStream, checksum_on, 16);
GUEST_OFFSET(BitStream, overflow, 18);
GUEST_OFFSET(BitStream, checksum_position, 20);

// One bit taken at the cursor as it stands (bit (cursor & 7) of its byte,
// least significant first), the cursor moved by one: the form that several
// record readers use in place of the coded readers. Past the buffer's
// capacity it reads 0, as every reader here does.
u32 ReadRawBit(Guest& g, Ptr<BitStream> stream);

// ---------------------------------------------------------------------------
// Handle references to object parts

struct HandleRef {
  be<u32> handle;
  be<u32> key;
};
GUEST_SIZE(HandleRef, 8);

// The reference that HandleRefMakeOffset's own body writes for an object, a
// part key and a delta, as a value: for a caller that finds that body bound
// and keeps the reference in registers in place of a temporary. Defined
// below the globals, with the key it computes: it is inline.
struct HandleRefValue {
  u32 handle = 0, key = 0;
};
inline HandleRefValue HandleRefOffsetValue(const Guest& g, u32 object, u32 key, s32 delta);

inline constexpr u32 kPartArrayOffset = 88;
inline constexpr u32 kPartFlagsOffset = 96;
inline constexpr u32 kPartSlotCountOffset = 100;
inline constexpr u32 kPartOwnerOffset = 104;
inline constexpr u8 kPartAnyFlagged = 0x1;
inline constexpr u8 kPartNumberedSlots = 0x2;

// ---------------------------------------------------------------------------
// Managers

struct Manager {
  be<u32> vtable;
  be<u32> context;
  u8 persistent;
  u8 pad[3];
  be<u32> head;
};
GUEST_SIZE(Manager, 16);
GUEST_OFFSET(Manager, persistent, 8);
GUEST_OFFSET(Manager, head, 12);

inline constexpr u32 kContainerChildrenOffset = 96;

u32 RegisterManagedObject(Guest& g, u32 manager, u32 object, u32 pair, u8 flag_a, u8 flag_b);
u32 CreateRegisteredObject(Guest& g, u32 manager, u32 type, u32 pair, u32 heap, u8 flag_a, u8 flag_b);
u32 CloneRegisteredObject(Guest& g, u32 manager, u32 source, u32 pair, u32 heap);
void DeleteObjectRing(Guest& g, u32 manager);
// Deletes an object that lives in one heap block inside a scope over that block.
void DeleteInBlockScope(Guest& g, u32 object);

// Resolves a handle without a call: the object in its slot when that object
// still carries the same handle, else 0. Defined below the globals: it runs
// for every handle that guest code follows, so it is inline.
inline u32 ResolveHandle(const Guest& g, u32 handle);

// ---------------------------------------------------------------------------
// Guest addresses
namespace address {

inline constexpr u32 kIsKindOf = AddressOf(guest::core::routine::IsKindOf);
inline constexpr u32 kRegisterType = AddressOf(guest::core::routine::RegisterType);

inline constexpr u32 kCoreAuxGetType = AddressOf(guest::core::routine::CoreAuxGetType);

}  // namespace address

inline u32 ResolveHandle(const Guest& g, u32 handle) { return handles::Resolve(g, handle); }

// The object that owns an object's parts (+104 a handle), or 0.
inline u32 PartOwnerOf(const Guest& g, u32 object) { return ResolveHandle(g, g.Read<u32>(object + kPartOwnerOffset)); }

// The part-array root of an object: the end of its owner chain. A chain that
// comes back on itself ends at the object where it closes.
inline u32 PartRootOf(const Guest& g, u32 object) {
  for (u32 steps = 0; steps < kHandleSlots; ++steps) {
    const u32 owner = PartOwnerOf(g, object);
    if (owner == 0) return object;
    object = owner;
  }
  return object;
}

// The key of the listed part `delta` slots from the live one `key` names in
// a root's part array, or 0 (handle_ref.cpp).
u32 ListedPartKeyAtOffset(const Guest& g, u32 root, u32 key, s32 delta);

// The key of the part `delta` slots from the one `key` names, under the
// object's root: a numbered slot's key, or a listed part's; 0 when there is
// none.
inline u32 PartKeyAtOffset(const Guest& g, u32 object, u32 key, s32 delta) {
  if (key == 0) return 0;
  const u32 root = PartRootOf(g, object);
  const s32 t = static_cast<s32>(key & kHandleIndexMask) + delta;
  if (t < 0) return 0;
  if (g.Read<u8>(root + kPartFlagsOffset) & kPartNumberedSlots) return kHandleTag | (static_cast<u32>(t) & kHandleIndexMask);
  return ListedPartKeyAtOffset(g, root, key, delta);
}

inline HandleRefValue HandleRefOffsetValue(const Guest& g, u32 object, u32 key, s32 delta) {
  if (object == 0) return {};
  return {g.At<ManagedObject>(object).handle.value(), PartKeyAtOffset(g, object, key, delta)};
}

}  // namespace corvale::guest::core
