#pragma once

// The settings save record's bit-packed settings block: its writer, its
// reader and the checksum that the save code keeps of the written block.
#include "guest/kit/kit.h"

namespace corvale::guest::script::save {

namespace settings {
inline constexpr u32 kFirstText = 48;   // 128 wide characters
inline constexpr u32 kSecondText = 304;
inline constexpr u32 kChecksum = 588;
inline constexpr s32 kTextCapacity = 128;
inline constexpr u32 kTuningEntries = 32;
inline constexpr u32 kTuningEntrySize = 60;
inline constexpr u32 kTuningParameter = 4 + 16 * 1;  // parameter 1's slot
inline constexpr u32 kUserRecordSize = 2116;
inline constexpr u32 kScratchSize = 32768;
inline constexpr u32 kTunedParameter = 1;  // the tuning entry's parameter that travels
// The record's float and text tables (each a list of float arrays or of
// 512-byte text arrays): the settings block's pair, then the carry-over's.
inline constexpr u32 kFloatList = 560;
inline constexpr u32 kTextList = 564;
inline constexpr u32 kCarryOverFloatList = 568;
inline constexpr u32 kCarryOverTextList = 572;
// Parts of the world's player-slot block.
inline constexpr u32 kPlayerSlotSettings = 24;
inline constexpr u32 kPlayerSlotCarryOver = 44;
}  // namespace settings

// Appends the settings block of the record to the bit stream.
void SettingsSaveRecordWrite(Guest& g, u32 record, u32 stream);
// Reads a settings block and applies it.
void SettingsSaveRecordRead(Guest& g, u32 record, u32 stream);
// The carry-over part of the record that the game application keeps on its
// own: the record's second tables and the world player-slot block's
// carry-over part (skipped without a world object).
void SettingsSaveRecordWriteCarryOver(Guest& g, u32 record, u32 stream);
void SettingsSaveRecordReadCarryOver(Guest& g, u32 record, u32 stream);
// The reflected CRC-32 of `size` bytes at `data` over the title's table.
u32 TitleCrc32(Guest& g, u32 data, u32 size);

// The block's lists are two-level float and text tables, coded by the
// element classes' table coders (routines.h). Least forms of the coders of
// the world player-slot block's parts (the blocks' layouts and stream forms
// are not known): each writes and reads nothing, so that the block's writer
// and reader stay in step, and logs once.
// (bit stream, block): a part of the world player-slot block.
void FlagBlockWrite(Guest& g, u32 stream, u32 block);
void FlagBlockRead(Guest& g, u32 stream, u32 block);

}  // namespace corvale::guest::script::save
