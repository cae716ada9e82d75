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

// (elapsed) steps every record whose flags ask for it (the count and the
// pool's block are read again after each record: a step may change them;
// without a block there is nothing to step), then counts the slot countdown
// down; below 0 it restarts at the highest slot in use (it stays below 0 when
// none is, at -1).
void StepTimedRecords(Guest& g, s32 elapsed) {
  for (s32 i = 0; i < g.Read<s32>(guest::core::title::kVoiceCount) && g.Read<u32>(guest::core::title::kFlaggedEntries) != 0; ++i) {
    const u32 record = g.Read<u32>(guest::core::title::kFlaggedEntries) + kRecordSize * static_cast<u32>(i);
    if ((g.Read<u16>(record + kRecordFlags) & kRecordTimed) != 0) {
      g.Call(guest::render::routine::StepFlaggedRecord, record, elapsed);
    }
  }
  const s32 countdown = g.Read<s32>(guest::input::title::kCountdown) - 1;
  g.Write<s32>(guest::input::title::kCountdown, countdown);
  if (countdown >= 0) return;
  s32 slot = kCountdownSlots - 1;
  while (slot >= 0 && g.Read<u32>(guest::input::title::kSlotTable + 4 * static_cast<u32>(slot)) == 0) --slot;
  g.Write<s32>(guest::input::title::kCountdown, slot);
}
GUEST_FUNCTION(0x820F1E78, StepTimedRecords);

}  // namespace corvale::guest::input
