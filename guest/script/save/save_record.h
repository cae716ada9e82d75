#pragma once

// A save-data element's save record: a 24-byte header and the element's own
// data in one of the save manager's data buffers, written for the manager's
// content write (or staged while the manager is busy) and read back after a
// load.
#include "guest/kit/kit.h"

namespace corvale::guest::script::save {

struct SaveHeader {
  u8 zero;
  u8 name[11];  // at most 10 characters, terminated
  be<float> value_a;
  be<float> value_b;
  be<u32> counter;
};
GUEST_SIZE(SaveHeader, 24);
GUEST_OFFSET(SaveHeader, value_a, 12);
GUEST_OFFSET(SaveHeader, counter, 20);

// Manager fields of a save-record write (offsets from the manager).
namespace record {
inline constexpr u32 kRequest = 426020;      // 36-byte request record
inline constexpr u32 kNameA = 426060;        // 36 bytes
inline constexpr u32 kNameB = 426096;        // 256 bytes
inline constexpr u32 kTextC = 426352;        // 64 wide characters
inline constexpr u32 kTextD = 426480;
inline constexpr u32 kTextE = 426608;
inline constexpr u32 kElementIndex = 426736;
inline constexpr u32 kRefresh = 426740;
inline constexpr u32 kPrecheck = 426741;
inline constexpr u32 kSecondBuffer = 426760;
// The deferred write: the pending byte (1: the second buffer holds the staged
// record; 2: nothing is staged, the retry serialises the element afresh) and
// the three flags of the deferred call.
inline constexpr u32 kDeferredWrite = 852744;
inline constexpr u32 kDeferredSlotRequest = 852745;
inline constexpr u32 kDeferredRefresh = 852752;
inline constexpr u32 kDeferredPrecheck = 852753;
inline constexpr u32 kDeferredOpenMode = 852754;
inline constexpr u8 kStaged = 1;
inline constexpr u8 kNotStaged = 2;
inline constexpr s32 kWideTextSize = 64;
inline constexpr s32 kNameSize = 40;
inline constexpr u32 kWriteJob = 1;
}  // namespace record

// (element, precheck, open mode, refresh): posts job 1 for the element's
// record, or defers it while the manager is busy.
void WriteSaveRecord(Guest& g, u32 element, u8 precheck, u8 open_mode, u8 refresh);
// (element): after a load into the first buffer, resets the element and
// reads its data back; nothing while the platform reports a save error.
void ReadSaveRecord(Guest& g, u32 element);

}  // namespace corvale::guest::script::save
