// The settings save record: the settings block that travels with the save
// data, its carry-over part and the checksum the save code keeps of the
// block.
//
// The record's id lists and the world player-slot block's parts go through
// coders that are least forms (settings_block_least_forms.cpp): they write
// and read nothing yet, so both are in their places in the block and the
// block holds the rest.
#include "guest/script/save/settings_record.h"

#include <algorithm>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/script/save/save.h"
#include "guest/script/save/title_data.h"
#include "guest/script/services/sync.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/bounds_chains.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::save {

namespace {

constexpr u8 kCompact = 1;

u32 TuningEntry(u32 i) { return guest::core::title::kSuspensionTable + settings::kTuningEntrySize * i; }
u32 TuningParameter(u32 i) { return TuningEntry(i) + settings::kTuningParameter; }

// The current player's user index (negative: none). The slot-entry query
// takes the object it looks for; the record is that object here.
s32 CurrentUser(Guest& g, u32 record) {
  return static_cast<s32>(g.Call(guest::script::routine::GetCurrentSlotEntry, record));
}

u32 UserRecord(s32 user) { return save::title::kUserRecords + settings::kUserRecordSize * static_cast<u32>(user); }

}  // namespace

void SettingsSaveRecordWrite(Guest& g, u32 record, u32 stream) {
  const Ptr<core::BitStream> out(stream);
  g.Call(guest::core::routine::BitStreamWriteWideString, out, record + settings::kFirstText);
  g.Call(guest::core::routine::BitStreamWriteWideString, out, record + settings::kSecondText);
  for (u32 i = 0; i < settings::kTuningEntries; ++i) {
    g.Call(guest::core::routine::BitStreamWriteFloat, out, g.Call(guest::objects::routine::EvalFloatWithCrtMath, TuningParameter(i)), kCompact);
  }
  g.Call(guest::core::routine::BitStreamWriteFloat, out, g.Read<float>(save::title::kSettingsLevel), kCompact);
  const s32 user = CurrentUser(g, record);
  const u8 vibration = user >= 0 && g.Read<u8>(UserRecord(user)) != 0 ? 1 : 0;
  g.Call(guest::core::routine::BitStreamPutBit, out, vibration);
  g.Call(guest::core::routine::BitStreamWriteFloat, out, g.Call(guest::platform::routine::GetFrontEndFloat), kCompact);
  g.Call(guest::script::routine::WriteFloatTable, stream, record + settings::kFloatList);
  g.Call(guest::script::routine::WriteTextTable, stream, record + settings::kTextList);
  if (const u32 block = WorldSaveDirectory(g)) FlagBlockWrite(g, stream, block + settings::kPlayerSlotSettings);
}

// Each tuning level is set as its entry's parameter 1 at once (no steps);
// the front end's level through its setter, which marks it for applying.
void SettingsSaveRecordRead(Guest& g, u32 record, u32 stream) {
  const Ptr<core::BitStream> in(stream);
  g.Call(guest::core::routine::BitStreamReadWideString, in, record + settings::kFirstText, settings::kTextCapacity);
  g.Call(guest::core::routine::BitStreamReadWideString, in, record + settings::kSecondText, settings::kTextCapacity);
  GuestFrame frame(g, 16);
  const u32 value = frame.Locals();
  for (u32 i = 0; i < settings::kTuningEntries; ++i) {
    g.Call(guest::core::routine::BitStreamReadFloat, in, value, kCompact);
    g.Call(guest::world::routine::FaderBlockSetFader, TuningEntry(i), settings::kTunedParameter, 0u, 0u, u8{0}, g.Read<float>(value));
  }
  g.Call(guest::core::routine::BitStreamReadFloat, in, value, kCompact);
  g.Write<float>(save::title::kSettingsLevel, g.Read<float>(value));
  const u32 bit = TakeBit(g, stream);
  const s32 user = CurrentUser(g, record);
  if (user >= 0) {
    g.Write<u8>(UserRecord(user), static_cast<u8>(bit));
    if (bit == 0) g.Call(guest::platform::routine::StopPadVibration, user);
  }
  g.Call(guest::core::routine::BitStreamReadFloat, in, value, kCompact);
  guest::platform::SetFrontEndFloat(g, g.Read<float>(value));
  g.Call(guest::script::routine::ReadFloatTable, stream, record + settings::kFloatList);
  g.Call(guest::script::routine::ReadTextTable, stream, record + settings::kTextList);
  if (const u32 block = WorldSaveDirectory(g)) FlagBlockRead(g, stream, block + settings::kPlayerSlotSettings);
}

void SettingsSaveRecordWriteCarryOver(Guest& g, u32 record, u32 stream) {
  g.Call(guest::script::routine::WriteFloatTable, stream, record + settings::kCarryOverFloatList);
  g.Call(guest::script::routine::WriteTextTable, stream, record + settings::kCarryOverTextList);
  if (const u32 block = WorldSaveDirectory(g)) FlagBlockWrite(g, stream, block + settings::kPlayerSlotCarryOver);
}
GUEST_FUNCTION(0x821CFC80, SettingsSaveRecordWriteCarryOver);

void SettingsSaveRecordReadCarryOver(Guest& g, u32 record, u32 stream) {
  g.Call(guest::script::routine::ReadFloatTable, stream, record + settings::kCarryOverFloatList);
  g.Call(guest::script::routine::ReadTextTable, stream, record + settings::kCarryOverTextList);
  if (const u32 block = WorldSaveDirectory(g)) FlagBlockRead(g, stream, block + settings::kPlayerSlotCarryOver);
}
GUEST_FUNCTION(0x821CFCF0, SettingsSaveRecordReadCarryOver);

u32 TitleCrc32(Guest& g, u32 data, u32 size) {
  u32 crc = 0xFFFFFFFF;
  for (u32 i = 0; i < size; ++i) {
    crc = g.Read<u32>(guest::core::title::kNameCrcTable + 4 * ((crc ^ g.Read<u8>(data + i)) & 0xFF)) ^ (crc >> 8);
  }
  return ~crc;
}

// The configured block size is capped at the 32,768-byte scratch: the block
// is never written, nor hashed, past it.
u32 SettingsSaveRecordChecksum(Guest& g, u32 record) {
  const u32 size = std::min(MainSize(g), settings::kScratchSize);
  GuestFrame frame(g, settings::kScratchSize + sizeof(core::BitStream));
  const u32 scratch = frame.Locals();
  const u32 stream = scratch + settings::kScratchSize;
  std::memset(g.Host(scratch), 0, settings::kScratchSize);
  std::memset(g.Host(stream), 0, sizeof(core::BitStream));
  g.Write<u32>(stream, scratch);
  g.Write<u32>(stream + 4, size);
  SettingsSaveRecordWrite(g, record, stream);
  return TitleCrc32(g, scratch, size);
}
GUEST_FUNCTION(0x821CFD60, SettingsSaveRecordChecksum);

}  // namespace corvale::guest::script::save
