// Object records and object files: the record reader that finds an object
// again by class and id pair or creates, registers and loads it, record
// lists, and the loading of an object's record file and own file.
#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/memory_internal.h"
#include "guest/core/text.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {

// Rebuilds objects from archive records and loads them from their own files. LoadObjectAndRecords
// first runs the object's record file, whose lists pass through ReadRecords to ReadObject, and
// then its own file. ReadObject looks for an object with the record's type and id pair and creates
// one if none is found. The readers share a single stream position per handle, so each path has to
// consume or step over exactly its own bytes before the next record is read.
qel::log::LogCategory g_archive_log("guest.archives", "Damaged archives and records the title reads");

namespace {

u32 HandleOf(const Guest& g, u32 reader) { return g.Read<u32>(reader); }

u32 ReadWord(Guest& g, u32 reader) {
  // The chunk reader delivers values to a guest address, so a scratch slot on the guest stack
  // receives the word before it is returned.
  GuestFrame frame(g, 8);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, frame.Locals());
  return g.Read<u32>(frame.Locals());
}

u16 ReadHalf(Guest& g, u32 reader) {
  GuestFrame frame(g, 8);
  g.Call(guest::core::routine::ChunkReaderReadU16, reader, frame.Locals());
  return g.Read<u16>(frame.Locals());
}

bool ReadFlag(Guest& g, u32 reader) {
  GuestFrame frame(g, 8);
  g.Call(guest::core::routine::ChunkReaderReadBool, reader, frame.Locals());
  return g.Read<u8>(frame.Locals()) != 0;
}

void SkipBody(Guest& g, u32 reader) {
  GuestFrame frame(g, sizeof(ChunkReader));
  // The body is a chunk of its own at the current stream position. Opening it and skipping to its
  // end leaves the stream at whatever follows the record.
  OpenChunk(g, frame.Locals(), HandleOf(g, reader));
  SkipRestOfChunk(g, frame.Locals());
}

void ClearHandle(Guest& g, Ptr<StreamHandle> handle) {
  // The loaders close their handle even when the open failed, so its fields need defined values
  // beforehand. Clearing the first path byte is enough to make the path an empty string.
  g[handle].stream = 0;
  g[handle].flags = 0;
  g[handle].path[0] = 0;
  g[handle].id_count = 0;
  g[handle].id_list = 0;
}

void SetFlags(Guest& g, u32 object, u32 bits) {
  g.At<ManagedObject>(object).flags = g.At<ManagedObject>(object).flags | bits;
}

// Whether the heap's arena can hold the block a scope of `size` bytes
// reserves. A record asking for more is damaged and is skipped.
bool ScopeFits(Guest& g, u32 heap, u32 size) {
  const u32 capacity = g.At<HeapArena>(g.At<Heap>(heap).arena).capacity;
  // The comparison uses the reservation for the scope, not the bare size from the record; a
  // reservation equal to the capacity still fits.
  if (ScopeReservation(size) <= capacity) return true;
  QEL_LOG(g_archive_log, qel::log::kWarning,
          "guest.archives: a record asks for {} bytes, more than its heap's {}; the record is skipped", size, capacity);
  return false;
}

// Ends a scope opened with HeapScope::Begin.
void EndScope(Guest& g, u32 scope) {
  const u32 heap = g.At<HeapScope>(scope).heap;
  const u32 arena = g.At<Heap>(heap).arena;
  // The scope keeps the link to the one before it, which the arena needs to go back to, so scopes
  // must be ended in reverse order of opening.
  g.CallVirtual(arena, kArenaSlotPopScope, scope, g.At<HeapScope>(scope).previous.value());
}

}  // namespace

// In a first-kind archive the body of an own-file class's record is not its
// content: nothing reads it, and it is stepped over so that the records after
// it are read from where they start. Likewise the body of a record that
// creates nothing in a second-kind archive.
void ReadObject(Guest& g, u32 slot, u32 reader, u32 heap) {
  const s16 short_id = static_cast<s16>(ReadHalf(g, reader));
  const s16 format = static_cast<s16>(ReadHalf(g, reader));
  u32 class_id = static_cast<u32>(static_cast<s32>(short_id));
  // From format 2 on, a full word replaces the 16-bit class id. It is read before the sign test
  // below, so a negative short id still consumes it; such a record ends there, with no pair, size,
  // name or body flag read.
  if (format >= 2) class_id = ReadWord(g, reader);
  if (short_id < 0) return;
  GuestFrame frame(g, 8 + sizeof(ObjectName));
  const u32 pair = frame.Locals();
  const u32 name = frame.Locals() + 8;
  g.Call(guest::core::routine::ChunkReaderReadU32Pair, reader, pair);
  // Format 0 has no size word and counts as size 0. A format 1 record in a first-kind archive
  // therefore runs: two halves, the id pair, size, name, body flag.
  const u32 size = format >= 1 ? ReadWord(g, reader) : 0;
  std::memset(g.Host(name), 0, sizeof(ObjectName));
  const bool second = (g.At<StreamHandle>(HandleOf(g, reader)).flags & kArchiveSecondKind) != 0;
  // Second-kind records carry no name, so the buffer stays zeroed for them.
  if (!second) g.Call(guest::core::routine::ObjectNameReadFromChunk, name, reader);
  const bool body = ReadFlag(g, reader);

  const u32 type = g.Call(guest::core::routine::FindTypeById, class_id);
  if (type == 0) {
    if (body) SkipBody(g, reader);
    return;
  }
  // The heap passed in only supplies the root where the search starts. A new object is made in the
  // heap that holds its type's manager, which can be a different one.
  const u32 root = g.At<Heap>(heap).root;
  const u32 found = g.Call(guest::core::routine::FindRecordObject, root, type, pair, u8{1});
  const bool own_file = (g.At<TypeDescriptor>(type).flags & kTypeOwnFile) != 0;
  // Tells whether the content is taken from this archive: true for every record of a second-kind
  // archive, and in a first-kind one for classes without the own-file flag.
  const bool in_archive = second || !own_file;
  u32 object = found;
  bool fresh = false;
  if (found != 0) {
    // An object that was already there keeps its state; the record's body is stepped over, not
    // loaded into it again.
    if (body) SkipBody(g, reader);
  } else if (body) {
    if (second && size == 0) {
      SkipBody(g, reader);
    } else {
      object = g.Call(guest::core::routine::CreateAndLoadRecordObject, root, type, pair, size, HandleOf(g, reader), 0u);
      fresh = object != 0;
      // When creation failed or the content lives in the object's own file, nobody has consumed
      // the body yet. Otherwise the object's load has read it, and skipping here would swallow the
      // next record.
      if (object == 0 || !in_archive) SkipBody(g, reader);
    }
  } else {
    if (!in_archive) return;
    if (second && size == 0) return;
    object = g.Call(guest::core::routine::CreateRecordObject, root, type, pair, u8{0}, size, u8{1});
    if (object == 0) return;
    SetFlags(g, object, kObjectNoContent);
    fresh = true;
  }
  if (object == 0) return;
  // The name from the record is only put on objects made just now that have no content; found
  // objects and loaded ones keep theirs.
  if (fresh && (g.At<ManagedObject>(object).flags & kObjectNoContent)) {
    g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), object + static_cast<u32>(offsetof(ManagedObject, name)),
           guest::core::title::kRecordNameFormat, name);
  }
  // The early returns above leave the slot untouched, which is why callers in this file zero it
  // before the call.
  g.Write<u32>(slot, g.At<ManagedObject>(object).handle.value());
}
GUEST_FUNCTION(0x8209BCC8, ReadObject);

u32 FindRecordObject(Guest& g, u32 root, u32 type, u32 pair, u8 climb) {
  // Each round asks one root's manager for the pair, then moves to the owner. With climb 0 only
  // the starting root is tried; otherwise the walk ends at a root without an owner.
  while (root != 0) {
    const u32 manager = g.Call(guest::core::routine::FindChildForType, root, type);
    if (manager != 0) {
      if (const u32 found = g.Call(guest::core::routine::CoreAuxFindObject, manager, pair)) return found;
    }
    if (climb == 0) return 0;
    root = g.Call(guest::core::routine::FindCoreClassBOwner, root);
  }
  return 0;
}
GUEST_FUNCTION(0x8209B7C8, FindRecordObject);

u32 CreateAndLoadRecordObject(Guest& g, u32 root, u32 type, u32 pair, u32 size, u32 handle, u32) {
  const u32 manager = g.Call(guest::core::routine::FindChildForType, root, type);
  if (manager == 0) return 0;
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, manager);
  // This must come before the scope is begun. The 0 returned makes ReadObject skip the body, so
  // the following records can still be read.
  if (!ScopeFits(g, heap, size)) return 0;
  GuestFrame frame(g, sizeof(HeapScope));
  const u32 scope = frame.Locals();
  g.Call(guest::core::routine::HeapScopeBegin, scope, heap, size);
  const u32 object = g.Call(guest::core::routine::CreateRegisteredObject, manager, type, pair, heap, u8{0}, u8{0});
  if (object != 0) {
    // A second-kind handle overrides the own-file flag, so such an object is loaded from the
    // archive. With handle 0 the class flag alone decides.
    const bool own_file = (g.At<TypeDescriptor>(type).flags & kTypeOwnFile) != 0 &&
                          !(handle != 0 && (g.At<StreamHandle>(handle).flags & kArchiveSecondKind));
    if (!own_file) {
      // The load's result is not looked at: the object stays registered and is returned whatever
      // the load answers.
      g.CallVirtual(object, kSlotLoad, handle, heap);
    } else if (g.CallVirtual<u32>(object, kSlotHasOwnContent) & 0xFF) {
      g.At<ManagedObject>(object).flags = g.At<ManagedObject>(object).flags & ~kObjectNoContent;
    } else {
      SetFlags(g, object, kObjectNoContent);
    }
    // The scope's used count covers creation and load together and has to be read before EndScope
    // gives the scope back.
    g.At<ManagedObject>(object).load_size = g.At<HeapScope>(scope).used.value();
    SetFlags(g, object, kObjectFromRecord);
  }
  EndScope(g, scope);
  return object;
}
GUEST_FUNCTION(0x8209B830, CreateAndLoadRecordObject);

u32 CreateRecordObject(Guest& g, u32 root, u32 type, u32 pair, u8 a, u32 size, u8 b) {
  const u32 manager = g.Call(guest::core::routine::FindChildForType, root, type);
  if (manager == 0) return 0;
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, manager);
  // Without a size there is nothing to reserve, so the object is created straight from the heap
  // with no scope around it.
  if (size == 0) return g.Call(guest::core::routine::CreateRegisteredObject, manager, type, pair, heap, a, b);
  if (!ScopeFits(g, heap, size)) return 0;
  GuestFrame frame(g, sizeof(HeapScope));
  const u32 scope = frame.Locals();
  g.Call(guest::core::routine::HeapScopeBegin, scope, heap, size);
  const u32 object = g.Call(guest::core::routine::CreateRegisteredObject, manager, type, pair, heap, a, b);
  EndScope(g, scope);
  return object;
}
GUEST_FUNCTION(0x8209B968, CreateRecordObject);

namespace {

void ReadRecords(Guest& g, u32 reader, u32 heap, u32 flag) {
  GuestFrame frame(g, 8);
  while (ReadFlag(g, reader)) {
    // Zeroed on every round, because a skipped record writes nothing and the handle left from the
    // previous record would get its object flagged instead.
    g.Write<u32>(frame.Locals(), 0);
    g.Call(guest::core::routine::ReadObject, frame.Locals(), reader, heap);
    if (const u32 object = ResolveHandle(g, g.Read<u32>(frame.Locals()))) SetFlags(g, object, flag);
  }
}

}  // namespace

u32 ReadObjectList(Guest& g, u32 handle, u32 heap) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 1u, u8{1});
  ReadRecords(g, reader, heap, kObjectListed);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x8209C810, ReadObjectList);

u32 ReadObjectListNested(Guest& g, u32 handle, u32 heap) {
  GuestFrame frame(g, 2 * sizeof(ChunkReader));
  const u32 outer = frame.Locals();
  const u32 inner = frame.Locals() + sizeof(ChunkReader);
  g.Call(guest::core::routine::ChunkReaderBegin, outer, handle, 1u, u8{1});
  // Both chunks are read through the same handle, the inner one lying inside the outer, so they
  // are ended in reverse order.
  g.Call(guest::core::routine::ChunkReaderBegin, inner, handle, 2u, u8{1});
  ReadRecords(g, inner, heap, kObjectListedNested);
  g.Call(guest::core::routine::ChunkReaderEnd, inner);
  g.Call(guest::core::routine::ChunkReaderEnd, outer);
  return 1;
}
GUEST_FUNCTION(0x8209C708, ReadObjectListNested);

void SkipObjectList(Guest& g, u32 reader) {
  // The count is taken as signed, so a word such as 0xFFFFFFFF becomes -1 and the list is treated
  // as empty.
  const s32 n = static_cast<s32>(ReadWord(g, reader));
  // Each entry takes at least its class id; a longer list is damage.
  if (n <= 0 || !CountFitsInFile(g, reader, static_cast<u32>(n), 4)) return;
  for (s32 i = 0; i < n; ++i) g.Call(guest::core::routine::SkipOptionalObject, reader);
}
GUEST_FUNCTION(0x8209A898, SkipObjectList);

void LoadObjectRecordFile(Guest& g, u32 object, u32 path) {
  GuestFrame frame(g, sizeof(StreamHandle) + sizeof(ChunkReader));
  const Ptr<StreamHandle> handle(frame.Locals());
  const u32 reader = frame.Locals() + sizeof(StreamHandle);
  ClearHandle(g, handle);
  if (g.Call(guest::core::routine::StreamHandleOpenArchive, handle, path) & 0xFF) {
    // This chunk stays open around all the lists. Its flag byte before each list says whether
    // another follows, and ReadObjectList opens its own chunk on the same handle.
    g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 2u, u8{1});
    const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object);
    while (ReadFlag(g, reader)) g.Call(guest::core::routine::ReadObjectList, handle, heap);
    g.Call(guest::core::routine::ChunkReaderEnd, reader);
  }
  g.Call(guest::core::routine::StreamHandleClose, handle, true);
}
GUEST_FUNCTION(0x8209D2F0, LoadObjectRecordFile);

void ObjectRecordPath(Guest& g, u32 object, u32 buffer) {
  const u32 type = g.CallVirtual<u32>(object, kSlotObjectType);
  g.Call(guest::core::routine::DescribeTypedId, type, object + static_cast<u32>(offsetof(ManagedObject, id_a)), buffer);
}
GUEST_FUNCTION(0x82097918, ObjectRecordPath);

void LoadObjectRecordsOf(Guest& g, u32 object) {
  GuestFrame frame(g, kFormatRoom);
  // Makes the buffer an empty string before the path is built in it.
  g.Write<u8>(frame.Locals(), 0);
  g.Call(guest::core::routine::ObjectRecordPath, object, frame.Locals());
  g.Call(guest::core::routine::LoadObjectRecordFile, object, frame.Locals());
}
GUEST_FUNCTION(0x8209D920, LoadObjectRecordsOf);

u32 LoadObjectFromOwnFile(Guest& g, u32 object) {
  GuestFrame frame(g, kFormatRoom + sizeof(StreamHandle) + sizeof(ChunkReader) + sizeof(ArchiveInfo));
  const u32 path = frame.Locals();
  // The path, handle, reader and archive info lie one after another in a single guest frame; the
  // frame size above must grow with any of them.
  const Ptr<StreamHandle> handle(path + kFormatRoom);
  const u32 reader = handle.address + sizeof(StreamHandle);
  const Ptr<ArchiveInfo> info(reader + sizeof(ChunkReader));
  g.Call(guest::core::routine::ObjectFilePath, object, path);
  ClearHandle(g, handle);
  u32 result = 0;
  // Only the low byte of the result register carries the guest's boolean, hence the mask. If the
  // open fails, the object is left unchanged and 0 is returned.
  if (g.Call(guest::core::routine::StreamHandleOpenArchive, handle, path) & 0xFF) {
    g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 1u, u8{1});
    std::memset(g.Host(info.address), 0, sizeof(ArchiveInfo));
    g.Call(guest::core::routine::ReadArchiveInfoRecord, handle, info);
    ManagedObject& o = g.At<ManagedObject>(object);
    o.flags = o.flags & ~kObjectFromSecondArchive;
    const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object);
    result = g.CallVirtual<u32>(object, kSlotLoad, handle, heap) & 0xFF;
    // The load may stop before the end of the chunk, so the rest is skipped by position and not
    // assumed to be consumed.
    SkipRestOfChunk(g, reader);
    g.At<ManagedObject>(object).archive_info = g[info].stamp.value();
    // Set even when the load answered 0; that failure shows only in the return value.
    SetFlags(g, object, kObjectFromRecord);
  }
  g.Call(guest::core::routine::StreamHandleClose, handle, true);
  return result;
}
GUEST_FUNCTION(0x8209B0D8, LoadObjectFromOwnFile);

u32 LoadObjectAndRecords(Guest& g, u32 object) {
  g.Call(guest::core::routine::LoadObjectRecordsOf, object);
  // This result alone decides the return value. The records loaded just before report nothing, and
  // their objects stay even if the own file fails.
  const u32 r = g.Call(guest::core::routine::LoadObjectFromOwnFile, object) & 0xFF;
  if (r != 0) {
    if (const u32 mask = g.Read<u32>(object + kContainerMarkMask)) {
      g.CallVirtual(object, kSlotVisitMembers, mask, 0u, 0u, 0u, 1u);
    }
  }
  return r != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x8209DBF0, LoadObjectAndRecords);

u32 SaveObjectToOwnFile(Guest& g, u32 object) {
  if (g.At<ManagedObject>(object).flags & kObjectNoContent) return 1;
  GuestFrame frame(g, kFormatRoom + sizeof(StreamHandle));
  const u32 path = frame.Locals();
  const Ptr<StreamHandle> handle(path + kFormatRoom);
  g.Call(guest::core::routine::ObjectFilePath, object, path);
  ClearHandle(g, handle);
  g.Call(guest::core::routine::StreamHandlePreparePath, handle, path);
  g.Call(guest::core::routine::StreamHandleClose, handle, true);
  return 0;
}
GUEST_FUNCTION(0x8209ADF8, SaveObjectToOwnFile);

void ReadObjectInOwnerHeap(Guest& g, u32 slot, u32 reader) {
  g.Write<u32>(slot, 0);
  // The heap is derived from the address of the slot itself, so the slot must lie in heap memory
  // and not on the guest stack.
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, slot);
  g.Call(guest::core::routine::ReadObject, slot, reader, heap);
}
GUEST_FUNCTION(0x8209C478, ReadObjectInOwnerHeap);

void ReadObjectFromHeap(Guest& g, u32 reader, u32 heap) {
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), 0);
  // The handle lands in a scratch slot and is dropped; the call serves for creating and
  // registering the object.
  g.Call(guest::core::routine::ReadObject, frame.Locals(), reader, heap);
}
GUEST_FUNCTION(0x8209BF98, ReadObjectFromHeap);

void LoadObjectList(Guest& g, u32, u32 reader, u32 heap) {
  const s32 n = static_cast<s32>(ReadWord(g, reader));
  // Each entry takes at least its presence byte; a longer list is damage.
  if (n <= 0 || !CountFitsInFile(g, reader, static_cast<u32>(n), 1)) return;
  for (s32 i = 0; i < n; ++i) {
    // An absent entry is this one byte and nothing more, which is why the count check above allows
    // one byte per entry.
    if (!ReadFlag(g, reader)) continue;
    const u32 id = ReadWord(g, reader);
    // Id 0 names no particular type and its list is read as well. Only a nonzero id with no known
    // type has its whole body skipped, so the next entry starts at the right place.
    if (id == 0 || g.Call(guest::core::routine::FindTypeById, id) != 0) {
      g.Call(guest::core::routine::ReadObjectListNested, HandleOf(g, reader), heap);
    } else {
      SkipBody(g, reader);
    }
  }
}
GUEST_FUNCTION(0x8209D3A0, LoadObjectList);

}  // namespace corvale::guest::core
