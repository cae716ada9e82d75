// The save slot writer: the collected save data, behind a cleared save
// header, written to the highest-numbered save slot that may take it, then to
// the next lower ones until the stop word is set.
#include "guest/script/services/save_slot_writer.h"

#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/platform/saves.h"
#include "guest/script/save/save.h"
#include "runtime/base/clock.h"
#include "guest/core/routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

inline constexpr u32 kWriterRecords = 104;  // counted array: nothing is written while it is empty
inline constexpr u32 kContextUserArea = 8;
inline constexpr u32 kContextFieldA = 48;
inline constexpr u32 kContextFieldB = 304;
inline constexpr u32 kManagerSlots = 92;
inline constexpr u32 kNameRoom = 256;  // the formatter writes at most 256 bytes

// The request as the writer fills it; the content write reads its user area
// as the directory and the slot name as the file. +8 holds the data size, so
// the request has no field for a display name and none is formed (the
// content write takes none either).
struct WriteRequest {
  be<u32> user_area;  // context + 8
  be<u32> name;
  be<u32> size;
  be<u32> field_a;  // context + 48
  be<u32> field_b;  // context + 304
  be<u32> ticks;    // the guest tick count, the file's header word
  be<u32> buffer;
  be<u32> length;
  u8 overwrite;
  u8 flag;
  u8 pad[2];
};
GUEST_SIZE(WriteRequest, sizeof(platform::SaveRequest));
GUEST_OFFSET(WriteRequest, ticks, offsetof(platform::SaveRequest, header));
GUEST_OFFSET(WriteRequest, length, offsetof(platform::SaveRequest, length));
GUEST_OFFSET(WriteRequest, overwrite, offsetof(platform::SaveRequest, overwrite));

// The size of the save data: the byte count of the writer's first data
// buffer (the save data's size routine is the save block's snapshot
// capacity). A size that would not fit the manager's save buffer writes
// nothing (logged). What fills the buffer behind the header is not the
// writer's step: it writes what the buffer holds.
bool DataSize(Guest& g, u32 writer, u32& size) {
  size = g.Call(guest::script::routine::GetSnapshotCapacity, writer);
  if (size <= save::kDataBufferSize) return true;
  GUEST_LOG_ONCE(kWarning, "corvale: save data of {} bytes exceeds the {}-byte save buffer; nothing written", size,
                 save::kDataBufferSize);
  return false;
}

}  // namespace

// The writer's description of the save manager puts the slot array at +92,
// inside the save buffer that the manager's own layout starts at +36: the
// first word behind the 56-byte header, which the written data covers. The
// writer reads the count there once, before it writes the buffer.
u32 SaveWriterSlotCount(Guest& g, u32 manager) {
  const u32 slots = g.Read<u32>(manager + kManagerSlots);
  return slots != 0 ? core::CountedArrayCount(g, slots) : 0;
}

// The writer's description puts its request slot 0x70000 bytes past the
// manager's content descriptor, beyond the manager; the manager's layout
// holds: the request goes into the one descriptor the content calls read.
u32 SaveWriteRequestSlot(u32 manager) { return manager + offsetof(save::SaveManager, descriptor); }

void SaveSlotWriterWrite(Guest& g, u32 writer, u32 context, u8 overwrite, const SaveSlotWriterImage& image) {
  const u32 records = g.Read<u32>(writer + kWriterRecords);
  if (records == 0 || core::CountedArrayCount(g, records) == 0) return;
  const u32 manager = g.Call(guest::script::routine::SaveManagerInstance);
  const u32 buffer = manager + offsetof(save::SaveManager, data_buffer);
  const u32 slots = SaveWriterSlotCount(g, manager);
  GuestFrame frame(g, kNameRoom + save::kSaveRecordSize + sizeof(core::BitStream) + sizeof(WriteRequest));
  const u32 name = frame.Locals();
  const u32 header = name + kNameRoom;
  const u32 stream = header + save::kSaveRecordSize;
  const u32 request = stream + sizeof(core::BitStream);
  for (u32 i = slots; i-- > 0;) {
    if (image.name_pattern == kNoText) {
      GUEST_LOG_ONCE(kWarning, "corvale: the save slot name format has no known address; no save slot is written");
      return;
    }
    g.CallAt(AddressOf(guest::core::routine::StrFormat), name, image.name_pattern, i);
    // The probe's third argument (0) is not one the content body takes.
    if (overwrite == 0 && g.Call(guest::platform::routine::SaveContentFileExists, context + kContextUserArea, name) != 0) {
      continue;
    }
    std::memset(g.Host(header), 0, save::kSaveRecordSize);
    g.Call(guest::script::routine::ClearRecordWords, header);
    g.Write<u32>(buffer, 0);
    u32 size = 0;
    if (!DataSize(g, writer, size)) return;
    core::BitStream& s = g.At(Ptr<core::BitStream>(stream));
    std::memset(&s, 0, sizeof(s));
    s.buffer = buffer;
    s.capacity = static_cast<s32>(size);
    g.Call(guest::core::routine::BitStreamWriteBytes, stream, static_cast<s32>(save::kSaveRecordSize), header);
    if (!DataSize(g, writer, size)) return;
    WriteRequest& r = g.At(Ptr<WriteRequest>(request));
    r.user_area = context + kContextUserArea;
    r.name = name;
    r.size = size;
    r.field_a = context + kContextFieldA;
    r.field_b = context + kContextFieldB;
    r.ticks = static_cast<u32>(qel::Clock::QueryGuestTickCount());
    r.buffer = buffer;
    r.length = size;
    r.overwrite = 1;
    r.flag = 1;
    r.pad[0] = r.pad[1] = 0;
    const u32 slot = SaveWriteRequestSlot(manager);
    std::memcpy(g.Host(slot), g.Host(request), sizeof(WriteRequest));
    g.Call(guest::platform::routine::SaveContentWrite, Ptr<platform::SaveRequest>(slot));
    // A stop word at no known address ends the writes here: the save goes
    // to one slot.
    if (image.stop_word == 0 || g.Read<u32>(image.stop_word) != 0) return;
  }
}

void WriteGameSave(Guest& g, u32 writer, u32 context, u8 overwrite) {
  SaveSlotWriterWrite(g, writer, context, overwrite,
                      {.name_pattern = guest::script::title::kSaveSlotNamePattern, .stop_word = guest::script::title::kSaveWriteStopWord});
}
GUEST_FUNCTION(0x8219F600, WriteGameSave);

}  // namespace corvale::guest::script
