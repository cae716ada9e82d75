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
}  // namespace settings

// Appends the settings block of the record to the bit stream.
void SettingsSaveRecordWrite(Guest& g, u32 record, u32 stream);
// Reads a settings block and applies it.
void SettingsSaveRecordRead(Guest& g, u32 record, u32 stream);
// The reflected CRC-32 of `size` bytes at `data` over the title's table.
u32 TitleCrc32(Guest& g, u32 data, u32 size);

}  // namespace corvale::guest::script::save
