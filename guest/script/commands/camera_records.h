#pragma once

// The camera record as the camera commands and variables see it, the current
// entry of its entry stack, and the camera selector the commands embed.
#include <cstddef>

#include "guest/kit/guest.h"
#include "guest/kit/types.h"

namespace corvale::guest::script::commands {

inline constexpr u32 kCameraEntrySize = 576;
inline constexpr u32 kCameraEntryCapacity = 6;

// A camera record (16-byte aligned), as far as the followed object's handle.
struct CameraRecord {
  be<float> position[4];
  be<float> angles[4];  // yaw, pitch, the third angle
  be<u32> entry_count;  // 1 to 6 while the record is in use
  u8 pad36[12];
  u8 entries[kCameraEntryCapacity * kCameraEntrySize];
  be<u32> word_3504;
  be<u32> word_3508;
  u8 pad3512[572];
  u8 rates[16 * 24];  // sixteen float-rate records
  u8 pad4468[66];
  u8 script_control;  // the commands act only when their flag byte equals it
  u8 view_direction;
  u8 stack_reset;
  u8 pad4537[7];
  be<u32> view_flags;  // the first word of the render view
  u8 pad4548[28];
  u8 rows[6 * 16];  // handed to the view with it
  u8 pad4672[488];
  u8 timed_block[1016];
  be<u32> followed;  // handle of the followed object, 0 for none
};
GUEST_SIZE(CameraRecord, 6180);
GUEST_OFFSET(CameraRecord, angles, 16);
GUEST_OFFSET(CameraRecord, entry_count, 32);
GUEST_OFFSET(CameraRecord, entries, 48);
GUEST_OFFSET(CameraRecord, word_3504, 3504);
GUEST_OFFSET(CameraRecord, word_3508, 3508);
GUEST_OFFSET(CameraRecord, rates, 4084);
GUEST_OFFSET(CameraRecord, script_control, 4534);
GUEST_OFFSET(CameraRecord, view_direction, 4535);
GUEST_OFFSET(CameraRecord, stack_reset, 4536);
GUEST_OFFSET(CameraRecord, view_flags, 4544);
GUEST_OFFSET(CameraRecord, rows, 4576);
GUEST_OFFSET(CameraRecord, timed_block, 5160);
GUEST_OFFSET(CameraRecord, followed, 6176);

// The render view's word in the rows that camera control codes 15 and 3/16 set.
inline constexpr u32 kCameraRowsFloatA = 4588;
inline constexpr u32 kCameraRowsFloatB = 4604;

// The current entry: entry count − 1. A count outside 1 to 6 names no entry
// (the entry would lie before the stack or past it): 0.
inline u32 CurrentCameraEntry(const Guest& g, u32 record) {
  const u32 count = g.At(Ptr<CameraRecord>(record)).entry_count;
  if (count == 0 || count > kCameraEntryCapacity) return 0;
  return record + offsetof(CameraRecord, entries) + kCameraEntrySize * (count - 1);
}

}  // namespace corvale::guest::script::commands
