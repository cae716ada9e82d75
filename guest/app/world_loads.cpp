// The versioned Loads of the world object and of its smaller sibling: the
// chunk versions each accepts, the order of the fields and sub-objects, and
// the conversion of the old nested-list layout.
#include <cstring>

#include "guest/app/world_internal.h"
#include "guest/core/archive.h"
#include "guest/kit/classes.h"
#include "runtime/base/log.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {

namespace {

qel::log::LogCategory g_log("guest.app.loads", "World object loads");

constexpr u32 kSlotLoad = 5;
constexpr u32 kSlotAfterLoad = 6;
constexpr u32 kSlotDelete = 9;
constexpr u32 kSlotNamed = 13;
constexpr u32 kFirstVersion = 16;
constexpr u32 kLastVersion = 20;
constexpr u32 kConvertedVersion = 16;
constexpr u32 kMinorFirstVersion = 3;
constexpr u32 kMinorLastVersion = 4;
constexpr u32 kEntrySize = 56;
constexpr u32 kEntryAlignment = 4;
constexpr u32 kEntryList = 48;
constexpr u32 kEntrySelf = 52;
constexpr u32 kArenaAllocate = 4;
// The sub-objects in the order their chunks follow each other.
constexpr u32 kSubObjects[] = {160, 188, 216, 244, 272, 328, 300};

u32 StreamOf(const Guest& g, u32 handle) { return g.Read<u32>(handle); }

// Opens a versioned chunk in `reader` and returns its version.
u32 Open(Guest& g, u32 reader, u32 handle) {
  g.Call(guest::core::routine::ChunkReaderBegin, reader, handle, 0u, 0u);
  return g.At<core::ChunkReader>(reader).version;
}

// Leaves the stream at the chunk's end and closes it.
u32 Skip(Guest& g, u32 reader, u32 handle) {
  g.Call(guest::core::routine::StreamHandleSeek, handle, g.At<core::ChunkReader>(reader).end.value());
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 0;
}

void LoadSubObject(Guest& g, u32 object, u32 handle) {
  g.CallVirtual(object, kSlotLoad, handle, g.Call(guest::core::routine::FindHeapForPointer, object));
}

bool BaseLoads(Guest& g, u32 object, u32 handle, u32 heap) {
  return (g.Call(guest::script::routine::GlobalStateObjectLoad, object, handle, heap) & 0xFF) != 0;
}

// The old layout kept one entry's list: the nested array becomes one new
// entry, whose own list is then the one loaded. Returns the address of that
// list, or 0 when the entry cannot be made.
u32 ConvertOldLayout(Guest& g, u32 object, u32 heap) {
  const u32 array = object + static_cast<u32>(offsetof(GlobalStateObject, nested));
  g.Call(guest::core::routine::ResizeOwnedPtrArray, array, 1u);
  const u32 data = g.Read<u32>(array);
  if (data != 0) {
    if (const u32 old = g.Read<u32>(data)) {
      g.CallVirtual(old, kSlotDelete, 1u);
      g.Write<u32>(data, 0);
    }
  }
  const u32 allocator = heap != 0 ? g.Read<u32>(heap + classes::kHeapArenaOffset) : 0;
  const u32 entry =
      allocator != 0 ? g.CallVirtual<u32>(allocator, kArenaAllocate, kEntrySize, kEntryAlignment, 0u, 0u) : 0;
  if (entry == 0 || data == 0) return 0;
  std::memset(g.Host(entry), 0, kEntrySize);
  g.Write<u32>(entry, guest::app::title::kNestedEntryVtable);
  g.Write<u32>(entry + 4, object);
  g.Write<u32>(entry + kEntrySelf, entry);
  g.Write<u32>(data, entry);
  g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), entry + 8, guest::app::title::kNestedEntryNameFormat);
  g.CallVirtual(entry, kSlotNamed);
  return entry + kEntryList;
}

}  // namespace

u32 LoadGlobalStateObject(Guest& g, u32 object, u32 handle, u32 heap) {
  GuestFrame frame(g, 2 * sizeof(core::ChunkReader));
  const u32 reader = frame.Locals();
  const u32 nested = reader + sizeof(core::ChunkReader);
  const u32 version = Open(g, reader, handle);
  if (version < kFirstVersion || version > kLastVersion || !BaseLoads(g, object, handle, heap)) {
    return Skip(g, reader, handle);
  }
  g.Call(guest::script::routine::UnloadBothChildren, object);
  g.Call(guest::core::routine::BlockStreamRead, StreamOf(g, handle), object + static_cast<u32>(offsetof(GlobalStateObject, start_entry)), 4u);

  u32 list = object + static_cast<u32>(offsetof(GlobalStateObject, nested));
  if (version == kConvertedVersion) {
    list = ConvertOldLayout(g, object, heap);
    // Without the entry there is nothing to load the old list into.
    if (list == 0) {
      QEL_LOG(g_log, qel::log::kError, "guest.app: no room for the converted entry of a version-16 world; its chunk is skipped");
      return Skip(g, reader, handle);
    }
  }
  g.Call(guest::core::routine::LoadOwnedPtrArray, list, reader);

  for (u32 offset : kSubObjects) LoadSubObject(g, object + offset, handle);
  if (version < kLastVersion) {
    Open(g, nested, handle);
    Skip(g, nested, handle);
  }
  g.Call(guest::core::routine::BlockStreamRead, StreamOf(g, handle), object + static_cast<u32>(offsetof(GlobalStateObject, vector)), 12u);
  if (version > 17) g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + static_cast<u32>(offsetof(GlobalStateObject, record368)), reader);
  if (version > 18) g.Call(guest::core::routine::ReadObjectInOwnerHeap, object + static_cast<u32>(offsetof(GlobalStateObject, camera_word)), reader);
  g.CallVirtual(object, kSlotAfterLoad, heap, 1u);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x8225C920, LoadGlobalStateObject);

u32 LoadMinorStateObject(Guest& g, u32 object, u32 handle, u32 heap) {
  GuestFrame frame(g, sizeof(core::ChunkReader));
  const u32 reader = frame.Locals();
  const u32 version = Open(g, reader, handle);
  if (version < kMinorFirstVersion || version > kMinorLastVersion || !BaseLoads(g, object, handle, heap)) {
    return Skip(g, reader, handle);
  }
  LoadSubObject(g, object + kSubObjects[0], handle);
  if (version > kMinorFirstVersion) LoadSubObject(g, object + kSubObjects[1], handle);
  g.Call(guest::core::routine::ChunkReaderEnd, reader);
  return 1;
}
GUEST_FUNCTION(0x8225D040, LoadMinorStateObject);

}  // namespace corvale::guest::app
