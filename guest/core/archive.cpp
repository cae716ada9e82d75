// Opening archives and loading object graphs from them: the archive header
// and info record, objects created by class id (unknown classes and unknown
// chunk versions are stepped over), the base parts of named objects, owned
// pointers, object lists and polymorphic arrays.
//
// Archives come from files the player supplies. A chunk whose end word points
// back into what was already read, or past the file, ends the archive: the
// stream moves to the end of the file, where every read yields 0, so loops
// over items end and nothing is read again. Element counts that cannot fit in
// the rest of the file are refused before anything is allocated for them.
#include <algorithm>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/stream_internal.h"
#include "guest/core/text.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::core {

namespace {

u32 HandleOf(const Guest& g, u32 reader) { return g.Read<u32>(reader); }
Ptr<BlockStream> StreamOfHandle(const Guest& g, u32 handle) { return Ptr<BlockStream>(g.Read<u32>(handle)); }
Ptr<BlockStream> StreamOfReader(const Guest& g, u32 reader) { return StreamOfHandle(g, HandleOf(g, reader)); }

u32 ReadU32(Guest& g, u32 reader) {
  GuestFrame frame(g, 8);
  g.Call(guest::core::routine::ChunkReader_ReadU32, reader, frame.Locals());
  return g.Read<u32>(frame.Locals());
}

void DeleteSlotObject(Guest& g, u32 slot) {
  const u32 object = g.Read<u32>(slot);
  if (object == 0) return;
  g.CallVirtual(object, kSlotDeletingDestructor, 1u);
  g.Write<u32>(slot, 0);
}

// Whether the object's virtual slot names a routine the program has.
bool HasRoutine(Guest& g, u32 object, u32 slot) {
  return LookupFunction(g.base, g.Read<u32>(g.Read<u32>(object) + 4 * slot)) != nullptr;
}

// Moves the stream past the chunk of an object that isn't made, to the
// chunk's end (or to the file's, for a damaged end word), and empties the
// slot: an object it holds is released as a refused one is.
void SkipObjectChunk(Guest& g, u32 reader, u32 slot) {
  GuestFrame frame(g, sizeof(ChunkReader));
  OpenChunk(g, frame.Locals(), HandleOf(g, reader));
  const Ptr<BlockStream> stream = StreamOfReader(g, reader);
  u32 end = g.At<ChunkReader>(frame.Locals()).end;
  const u32 here = g.Call(guest::core::routine::Stream_Tell, stream);
  // The end word comes from the file: one before this point or past the
  // file's end (a damaged chunk) seeks to the file's end, so the load never
  // reads the chunk again or seeks past the data.
  if (end < here || end > g[stream].file_size) end = g[stream].file_size;
  g.Call(guest::core::routine::Stream_Seek, stream, end);
  g.Call(guest::core::routine::ChunkReaderEnd, frame.Locals());
  if (const u32 object = g.Read<u32>(slot)) {
    ReleaseRefusedObject(g, object);
    g.Write<u32>(slot, 0);
  }
}

}  // namespace

void OpenChunk(Guest& g, u32 reader, u32 handle) { g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 1u, u8{1}); }

bool OpenVersion1Chunk(Guest& g, u32 reader, u32 handle) {
  OpenChunk(g, reader, handle);
  if (g.At<ChunkReader>(reader).version == 1) return true;
  SkipRestOfChunk(g, reader);
  return false;
}

void SkipRestOfChunk(Guest& g, u32 reader) {
  const Ptr<BlockStream> stream = StreamOfReader(g, reader);
  u32 end = g.At<ChunkReader>(reader).end;
  const u32 here = g.Call(guest::core::routine::Stream_Tell, stream);
  const u32 size = g[stream].file_size;
  if (end < here || end > size) end = size;  // a damaged end word ends the archive
  g.Call(guest::core::routine::Stream_Seek, stream, end);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
}

bool CountFitsInFile(Guest& g, u32 reader, u32 count, u32 item_bytes) {
  const Ptr<BlockStream> stream = StreamOfReader(g, reader);
  const u32 here = g.Call(guest::core::routine::Stream_Tell, stream);
  const u32 size = g[stream].file_size;
  const u64 left = here < size ? size - here : 0;
  return u64{count} * item_bytes <= left;
}

u32 StreamHandleOpenArchive(Guest& g, Ptr<StreamHandle> handle, u32 path) {
  const u32 path_field = handle.address + static_cast<u32>(offsetof(StreamHandle, path));
  g.CallAt(AddressOf(guest::core::routine::StrFormat256), path_field, path);
  g[handle].stream = g.CallAt<u32>(AddressOf(guest::core::routine::FileOpen), path, 0u);
  u32 magic = 0;
  if (g[handle].stream != 0) {
    const Ptr<BlockStream> stream(g[handle].stream);
    GuestFrame frame(g, 8);
    {
      StreamLockHold hold(g);
      Stream_CopyOut(g, stream, frame.Locals(), 4);
      Stream_CopyOut(g, stream, frame.Locals() + 4, 4);
    }
    magic = g.Read<u32>(frame.Locals());
    const u32 version = g.Read<u32>(frame.Locals() + 4);
    if ((magic == kArchiveMagicFirst || magic == kArchiveMagicSecond) && version == kArchiveFormatVersion) {
      g[handle].flags = g[handle].flags | kArchiveHasTrailer;
    } else {
      {
        StreamLockHold hold(g);
        BlockStream::Close(g, stream);
      }
      g[handle].stream = 0;
    }
  }
  if (magic == kArchiveMagicSecond) {
    g[handle].flags = g[handle].flags | kArchiveSecondKind;
  } else {
    g[handle].flags = g[handle].flags & ~kArchiveSecondKind;
  }
  return g[handle].stream != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820994E0, StreamHandleOpenArchive);

void ReadArchiveInfoRecord(Guest& g, Ptr<StreamHandle> handle, Ptr<ArchiveInfo> info) {
  GuestFrame frame(g, sizeof(ChunkReader) + 8);
  const u32 reader = frame.Locals();
  OpenChunk(g, reader, handle.address);
  ReadU32(g, reader);
  g[info].stamp = static_cast<u16>(ReadU32(g, reader));
  g.Call(guest::core::routine::ChunkReaderReadU32Pair, reader, info.address);
  g.Call(guest::core::routine::ObjectNameReadFromChunk, info.address + static_cast<u32>(offsetof(ArchiveInfo, text)), reader);
  g[info].word48 = ReadU32(g, reader);
  g[info].word60 = ReadU32(g, reader);
  if (g.At<ChunkReader>(reader).version >= 2) g[info].word56 = ReadU32(g, reader);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
}
GUEST_FUNCTION(0x82099F58, ReadArchiveInfoRecord);

u32 LoadArchiveInfo(Guest& g, u32 path, Ptr<ArchiveInfo> info) {
  GuestFrame frame(g, sizeof(StreamHandle) + sizeof(ChunkReader));
  const Ptr<StreamHandle> handle(frame.Locals());
  const u32 reader = frame.Locals() + sizeof(StreamHandle);
  g[handle].stream = 0;
  g[handle].flags = 0;
  g[handle].path[0] = 0;
  g[handle].id_count = 0;
  g[handle].id_list = 0;
  u32 result = 0;
  if (g.Call(guest::core::routine::StreamHandleOpenArchive, handle, path) & 0xFF) {
    OpenChunk(g, reader, handle.address);
    g.Call(guest::core::routine::ReadArchiveInfoRecord, handle, info);
    // The chunk ends while its stream is still open: ended after the close,
    // it would align and read through stream address 0.
    g.Call(guest::core::routine::ChunkReaderEnd, reader);
    g.Call(guest::core::routine::StreamHandleClose, handle, false);
    result = 1;
  }
  g.Call(guest::core::routine::StreamHandleClose, handle, true);
  return result;
}
GUEST_FUNCTION(0x8209A010, LoadArchiveInfo);

void CreateObjectFromStream(Guest& g, u32 reader, u32 heap, u32 context, u32 slot) {
  const u32 id = ReadU32(g, reader);
  if (id == kNoClassId) {
    DeleteSlotObject(g, slot);
    return;
  }
  const u32 type = g.Call(guest::core::routine::FindTypeById, id);
  if (type == 0 || g.At<TypeDescriptor>(type).creator == 0) {
    SkipObjectChunk(g, reader, slot);
    return;
  }
  const u32 existing = g.Read<u32>(slot);
  if (existing == 0 || g.CallVirtual<u32>(existing, kSlotObjectType) != type) {
    DeleteSlotObject(g, slot);
    const u32 created = g.CallAt<u32>(g.At<TypeDescriptor>(type).creator, heap, context);
    // A creator that makes nothing (its allocation failed, or its class makes
    // no objects) leaves the object's chunk unread: it is stepped over as an
    // unknown class's is, so that the owner's next field is not read from it.
    if (created == 0) {
      SkipObjectChunk(g, reader, slot);
      return;
    }
    g.Write<u32>(slot, created);
  }
  // The class's objects can't be loaded: its Load slot (of the title image's
  // table) names a routine the program doesn't have. The object is refused
  // as one of an unknown class is, and released.
  const u32 object = g.Read<u32>(slot);
  if (HasRoutine(g, object, kSlotLoad)) return;
  GUEST_LOG_ONCE(kWarning, "corvale: an archive's object of class {} is stepped over: its class has no load", id);
  SkipObjectChunk(g, reader, slot);
}
GUEST_FUNCTION(0x82099640, CreateObjectFromStream);

void ReleaseRefusedObject(Guest& g, u32 object) {
  if (HasRoutine(g, object, kSlotDeletingDestructor)) {
    g.CallVirtual(object, kSlotDeletingDestructor, 1u);
  } else {
    g.Call(guest::objects::routine::ObjectFree, object);
  }
}

void CreateAndLoadObject(Guest& g, u32 reader, u32 heap, u32 context, u32 slot) {
  g.Call(guest::core::routine::CreateObjectFromStream, reader, heap, context, slot);
  if (const u32 object = g.Read<u32>(slot)) g.CallVirtual(object, kSlotLoad, HandleOf(g, reader), heap);
}
GUEST_FUNCTION(0x82099780, CreateAndLoadObject);

void SkipChunk(Guest& g, u32 reader) {
  GuestFrame frame(g, sizeof(ChunkReader));
  OpenChunk(g, frame.Locals(), HandleOf(g, reader));
  SkipRestOfChunk(g, frame.Locals());
}
GUEST_FUNCTION(0x82099258, SkipChunk);

void SkipOptionalObject(Guest& g, u32 reader) {
  if (ReadU32(g, reader) != kNoClassId) g.Call(guest::core::routine::SkipChunk, reader);
}
GUEST_FUNCTION(0x820995F8, SkipOptionalObject);

u32 LoadNameChunk(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  if (!OpenVersion1Chunk(g, reader, handle)) return 0;
  g.Call(guest::core::routine::ObjectNameReadFromChunk, object + static_cast<u32>(offsetof(ManagedObject, name)), reader);
  g.CallVirtual(object, kSlotNameChanged);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x82099CC0, LoadNameChunk);

u32 LoadNameAndFlags(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, sizeof(ChunkReader) + 8);
  const u32 reader = frame.Locals();
  OpenChunk(g, reader, handle);
  const u32 version = g.At<ChunkReader>(reader).version;
  if ((version != 1 && version != 2) || (g.Call(guest::core::routine::LoadNameChunk, object, handle) & 0xFF) == 0) {
    SkipRestOfChunk(g, reader);
    return 0;
  }
  ManagedObject& o = g.At<ManagedObject>(object);
  if (version == 2) {
    const u32 word = frame.Locals() + sizeof(ChunkReader);
    g.Call(guest::core::routine::ChunkReaderReadU16, reader, word);
    o.flags = (o.flags & 0xFF9F) | g.Read<u16>(word);
  }
  if (g.At<StreamHandle>(handle).flags & kArchiveSecondKind) o.flags = o.flags | kObjectFromSecondArchive;
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x82099D58, LoadNameAndFlags);

u32 LoadEmptyVersion1Chunk(Guest& g, u32, u32 handle) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  if (!OpenVersion1Chunk(g, reader, handle)) return 0;
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x82099BE0, LoadEmptyVersion1Chunk);

u32 LoadVersion1Container(Guest& g, u32 object, u32 handle) {
  GuestFrame frame(g, sizeof(ChunkReader));
  const u32 reader = frame.Locals();
  OpenChunk(g, reader, handle);
  if (g.At<ChunkReader>(reader).version != 1 ||
      (g.Call(guest::core::routine::LoadNameAndFlags, object, handle) & 0xFF) == 0) {
    SkipRestOfChunk(g, reader);
    return 0;
  }
  if ((g.At<StreamHandle>(handle).flags & kArchiveSecondKind) == 0) {
    const u32 data = g.Read<u32>(object + kContainerChildrenOffset);
    const u32 count = CountedArrayCount(g, data);
    for (u32 i = 0; i < count; ++i) {
      if (const u32 child = g.Read<u32>(data + 4 * i)) g.Call(guest::core::routine::DeleteObjectRing, child);
    }
  }
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x8209ABD8, LoadVersion1Container);

void SkipSizedTextBlock(Guest& g, u32, u32 reader) {
  GuestFrame frame(g, sizeof(ChunkReader));
  g.Call(guest::core::routine::ChunkReaderBeginSized, frame.Locals(), HandleOf(g, reader), 1u);
  g.Call(guest::core::routine::ChunkReaderEndSized, frame.Locals());
}
GUEST_FUNCTION(0x8209A0B8, SkipSizedTextBlock);

void InstantiateOwnedRef(Guest& g, u32 slot, u32 reader) {
  const u32 value = g.Read<u32>(slot);
  u32 existing = 0;
  u32 context = 0;
  if (value & 1) {
    context = value & ~1u;
  } else if (value != 0) {
    existing = value;
    context = g.Read<u32>(value + 4);
  }
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, slot);
  GuestFrame frame(g, 8);
  g.Write<u32>(frame.Locals(), existing);
  g.Call(guest::core::routine::CreateAndLoadObject, reader, heap, context, frame.Locals());
  const u32 result = g.Read<u32>(frame.Locals());
  g.Write<u32>(slot, result != 0 ? result : (context | 1));
}
GUEST_FUNCTION(0x8209DF68, InstantiateOwnedRef);

void LoadOwnedPtrArray(Guest& g, Ptr<OwnedPtrArray> array, u32 reader) {
  const u32 n = ReadU32(g, reader);
  // Every element takes at least its class id: a count the rest of the file
  // cannot hold is damage, and the array is left as it is.
  if (!CountFitsInFile(g, reader, n, 4)) {
    const Ptr<BlockStream> stream = StreamOfReader(g, reader);
    g.Call(guest::core::routine::Stream_Seek, stream, g[stream].file_size.value());
    return;
  }
  g.Call(guest::core::routine::ResizeOwnedPtrArray, array, n);
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, array.address);
  const u32 handle = HandleOf(g, reader);
  const u32 data = g[array].data;
  const u32 count = CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    const u32 slot = g[array].data + 4 * i;
    g.Call(guest::core::routine::CreateObjectFromStream, reader, heap, g[array].context.value(), slot);
    if (const u32 object = g.Read<u32>(g[array].data + 4 * i)) g.CallVirtual(object, kSlotLoad, handle, heap);
  }
}
GUEST_FUNCTION(0x8209A7F8, LoadOwnedPtrArray);

void LoadPolymorphicObject(Guest& g, u32 reader, u32 object) {
  if (object == 0) return;
  g.CallVirtual<u32>(object, kSlotObjectType);
  g.CallVirtual(object, kSlotLoadSized, HandleOf(g, reader));
}
GUEST_FUNCTION(0x82094E68, LoadPolymorphicObject);

void LoadPolymorphicArray(Guest& g, u32 field, u32 reader) {
  const u32 data = g.Read<u32>(field);
  const u32 count = CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    g.Call(guest::core::routine::LoadPolymorphicObject, reader, g.Read<u32>(data + 4 * i));
  }
}
GUEST_FUNCTION(0x82097568, LoadPolymorphicArray);

u32 ChunkBytesLeft(Guest& g, u32 reader) {
  const u32 stream = g.Read<u32>(g.Read<u32>(reader));
  const u32 here = g.Call(guest::core::routine::Stream_Tell, stream);
  const u32 end = std::min(g.Read<u32>(reader + 4), g.At<BlockStream>(stream).file_size.value());
  return end > here ? end - here : 0;
}

}  // namespace corvale::guest::core
