#pragma once

#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "runtime/base/log.h"

// Object graphs and archives: marking, clearing and sweeping graphs of
// managed objects, opening archives and loading object graphs from them,
// object records and object files, object file paths, and the core runtime's
// own registered classes.
namespace corvale::guest::core {

// ---------------------------------------------------------------------------
// Records

inline constexpr u32 kArchiveMagicFirst = 0xFBBFFBBF;
inline constexpr u32 kArchiveMagicSecond = 0xFAAFFAAF;
inline constexpr u32 kArchiveFormatVersion = 2;
inline constexpr u32 kNoClassId = 0xFFFFFFFF;

// Messages about damaged archives start with "guest.archives:".
extern qel::log::LogCategory g_archive_log;

// How deep owners may nest inside one another in an archive: far deeper than
// the title's own data goes, and shallow enough for a guest thread's stack.
inline constexpr u32 kMaxNestedOwners = 64;

// What an archive's first chunk says about it.
struct ArchiveInfo {
  be<u32> pair[2];
  char text[40];
  be<u32> word48;
  be<u16> stamp;  // low half of the chunk's second word
  be<u16> pad;
  be<u32> word56;  // version 2 and later
  be<u32> word60;
};
GUEST_SIZE(ArchiveInfo, 64);
GUEST_OFFSET(ArchiveInfo, text, 8);
GUEST_OFFSET(ArchiveInfo, word48, 48);
GUEST_OFFSET(ArchiveInfo, stamp, 52);
GUEST_OFFSET(ArchiveInfo, word56, 56);
GUEST_OFFSET(ArchiveInfo, word60, 60);

// Offsets in containers and managed objects that the graph code uses.
inline constexpr u32 kContainerFlags88 = 88;  // bit 0: second-kind archives visit targets of other heaps
inline constexpr u32 kContainerMarkMask = 92;

// Flags the loaders set on managed objects.
inline constexpr u32 kObjectNoContent = 0x08;
inline constexpr u32 kObjectListedNested = 0x04;
inline constexpr u32 kObjectListed = 0x100;
inline constexpr u32 kObjectExcludedA = 0x20;  // with 0x08: never written to its file
inline constexpr u32 kObjectLanguagePart = 0x100;
inline constexpr u32 kObjectRestricted = 0x300;  // bits 8 and 9

// More virtual slots.
inline constexpr u32 kSlotLoadSized = 4;     // (handle)
inline constexpr u32 kSlotLoad = 5;          // (handle, heap) -> 1 when read
inline constexpr u32 kSlotAfterLoad = 6;     // (heap, 0)
inline constexpr u32 kSlotHasOwnContent = 15;
inline constexpr u32 kSlotStamped = 17;
inline constexpr u32 kSlotListSubObjects = 18;  // (list, count address) -> fills at most 8

// Room of the lists that slot 18 fills.
inline constexpr u32 kSubObjectListRoom = 8;

// The core runtime's own classes.
struct Class170 {
  be<u32> vtable;
  be<u32> context;
  ObjectName name;
  u8 byte48;
  u8 pad[3];
  be<u32> word52;
};
GUEST_SIZE(Class170, 56);
GUEST_OFFSET(Class170, byte48, 48);
GUEST_OFFSET(Class170, word52, 52);

struct ListenerRecord {
  be<u32> vtable;
  be<u32> context;
  be<u32> list_previous;
  be<u32> list_next;
  u8 active;
  u8 pad[3];
  be<u32> word20;
  be<u32> word24;
  be<u32> word28;
  be<u32> word32;
};
GUEST_SIZE(ListenerRecord, 36);
GUEST_OFFSET(ListenerRecord, list_previous, 8);
GUEST_OFFSET(ListenerRecord, active, 16);
GUEST_OFFSET(ListenerRecord, word20, 20);
GUEST_OFFSET(ListenerRecord, word32, 32);

struct CoreClassC {
  ManagedObject base;
  OwnedPtrArray parts;
  u8 part_flags;
  u8 pad[3];
  be<s32> slot_count;
  be<u32> owner;
};
GUEST_SIZE(CoreClassC, 108);
GUEST_OFFSET(CoreClassC, parts, kPartArrayOffset);
GUEST_OFFSET(CoreClassC, part_flags, kPartFlagsOffset);
GUEST_OFFSET(CoreClassC, slot_count, kPartSlotCountOffset);
GUEST_OFFSET(CoreClassC, owner, kPartOwnerOffset);

inline constexpr u8 kPartKeysWithoutRandom = 0x04;

// ---------------------------------------------------------------------------
// Routines

// Graph walks.
void MarkAndVisitChildren(Guest& g, u32 object, u32 mask, u32 referrer, u32 callback, u32 extra, u32 options);
void ClearMarksRecursive(Guest& g, u32 object, u32 mask);
u32 SweepObjectRing(Guest& g, u32 manager, u32 mask, u8 keep);
void DeleteChildObjects(Guest& g, u32 container);
u32 FindChildForType(Guest& g, u32 container, u32 type);
// (root, type descriptor) -> the first object below root, depth first over
// the child arrays, whose type is the given one or derives from it; 0. A
// child array that leads back up the tree is not followed past 1,000 levels.
u32 VisitChildrenRecursive(Guest& g, u32 root, u32 type);
void SerializeHandleTarget(Guest& g, u32 slot, u32 reader);
void SerializeRingObjects(Guest& g, u32 manager, u32 handle);
void SerializeChildRings(Guest& g, u32 container, u32 reader);
u32 SweepManagers(Guest& g, u32 container, u32 mask, u8 keep, u8 up);
void SweepManagersInTree(Guest& g, u32 container, u32 mask, u8 keep);
void CollectGarbage(Guest& g, u32 container, u8 keep);
void MarkTree(Guest& g, u32 container, u32 mask);
u32 AddObjectToManager(Guest& g, u32 container, u32 object, u32 pair);
u32 AdoptObjectIntoHeapRoot(Guest& g, u32 object, u32 heap);
// Asks slot 18 of an object for its sub-objects: at most 8, in list order.
u32 ListSubObjects(Guest& g, u32 object, u32 out[kSubObjectListRoom]);

// Loading.
u32 StreamHandleOpenArchive(Guest& g, Ptr<StreamHandle> handle, u32 path);
void ReadArchiveInfoRecord(Guest& g, Ptr<StreamHandle> handle, Ptr<ArchiveInfo> info);
u32 LoadArchiveInfo(Guest& g, u32 path, Ptr<ArchiveInfo> info);
void CreateObjectFromStream(Guest& g, u32 reader, u32 heap, u32 context, u32 slot);
void CreateAndLoadObject(Guest& g, u32 reader, u32 heap, u32 context, u32 slot);
void SkipOptionalObject(Guest& g, u32 reader);
void SkipChunk(Guest& g, u32 reader);
u32 LoadNameChunk(Guest& g, u32 object, u32 handle);
u32 LoadNameAndFlags(Guest& g, u32 object, u32 handle);
u32 LoadEmptyVersion1Chunk(Guest& g, u32 object, u32 handle);
u32 LoadVersion1Container(Guest& g, u32 object, u32 handle);
void SkipSizedTextBlock(Guest& g, u32 text, u32 reader);
void LoadOwnedPtrArray(Guest& g, Ptr<OwnedPtrArray> array, u32 reader);
void LoadPolymorphicObject(Guest& g, u32 reader, u32 object);
void LoadPolymorphicArray(Guest& g, u32 field, u32 reader);
void InstantiateOwnedRef(Guest& g, u32 slot, u32 reader);
// Opens a versioned chunk on a reader in the caller's frame.
void OpenChunk(Guest& g, u32 reader, u32 handle);
// Seeks to the end word of a chunk opened on `reader` and closes it.
void SkipRestOfChunk(Guest& g, u32 reader);
// Opens a chunk that must be of version 1: one of any other version is
// stepped over and false returned.
bool OpenVersion1Chunk(Guest& g, u32 reader, u32 handle);
// True when `count` items of at least `item_bytes` each can still come from
// the rest of the reader's file.
bool CountFitsInFile(Guest& g, u32 reader, u32 count, u32 item_bytes);
// Releases an object a load refuses: through its deleting destructor, or,
// where that slot of its class's table names no routine the program has,
// by giving its block back to its heap.
void ReleaseRefusedObject(Guest& g, u32 object);

// Object records.
void ReadObject(Guest& g, u32 slot, u32 reader, u32 heap);
u32 FindRecordObject(Guest& g, u32 root, u32 type, u32 pair, u8 climb);
u32 CreateAndLoadRecordObject(Guest& g, u32 root, u32 type, u32 pair, u32 size, u32 handle, u32 unused);
u32 CreateRecordObject(Guest& g, u32 root, u32 type, u32 pair, u8 a, u32 size, u8 b);
u32 ReadObjectList(Guest& g, u32 handle, u32 heap);
u32 ReadObjectListNested(Guest& g, u32 handle, u32 heap);
void SkipObjectList(Guest& g, u32 reader);
void LoadObjectRecordFile(Guest& g, u32 object, u32 path);
void ObjectRecordPath(Guest& g, u32 object, u32 buffer);
void LoadObjectRecordsOf(Guest& g, u32 object);
u32 LoadObjectFromOwnFile(Guest& g, u32 object);
u32 LoadObjectAndRecords(Guest& g, u32 object);
u32 SaveObjectToOwnFile(Guest& g, u32 object);
void ReadObjectInOwnerHeap(Guest& g, u32 slot, u32 reader);
void ReadObjectFromHeap(Guest& g, u32 reader, u32 heap);
void LoadObjectList(Guest& g, u32 object, u32 reader, u32 heap);

// Object file paths.
void BuildObjectFilePath(Guest& g, u32 type, u32 pair, u8 sub, u8 lang, u32 out, u8 no_root, u8 alt);
void ObjectFilePath(Guest& g, u32 object, u32 out);
u32 IsObjectFileWritable(Guest& g, u32 object);
void StreamHandlePreparePath(Guest& g, Ptr<StreamHandle> handle, u32 path);
u32 RecordObjectBlock(Guest& g, u32 object, u32 handle);

}  // namespace corvale::guest::core
