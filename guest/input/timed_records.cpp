// The per-frame step of the flagged 320-byte records and the rotating slot
// countdown.
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::input {

namespace {
inline constexpr u32 kRecordSize = 320;
inline constexpr u32 kRecordFlags = 8;  // u16
inline constexpr u16 kRecordTimed = 0x0004;
inline constexpr s32 kCountdownSlots = 16;
}  // namespace

// (elapsed) steps every record whose flags ask for it (the count is read
// again after each record: a step may change it), then counts the slot
// countdown down; below 0 it restarts at the highest slot in use (it stays
// below 0 when none is).
void StepTimedRecords(Guest& g, s32 elapsed) {
  for (u32 i = 0; i < g.Read<u32>(guest::core::title::kVoiceCount); ++i) {
    const u32 record = g.Read<u32>(guest::core::title::kFlaggedEntries) + kRecordSize * i;
    if ((g.Read<u16>(record + kRecordFlags) & kRecordTimed) != 0) {
      g.Call(guest::render::routine::StepFlaggedRecord, record, elapsed);
    }
  }
  s32 countdown = g.Read<s32>(guest::input::title::kCountdown) - 1;
  if (countdown < 0) {
    for (s32 slot = kCountdownSlots - 1; slot >= 0; --slot) {
      if (g.Read<u32>(guest::input::title::kSlotTable + 4 * static_cast<u32>(slot)) != 0) {
        countdown = slot;
        break;
      }
    }
  }
  g.Write<s32>(guest::input::title::kCountdown, countdown);
}
GUEST_FUNCTION(0x820F1E78, StepTimedRecords);

}  // namespace corvale::guest::input
