#include "guest/effects/audio_slots.h"

#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"

namespace corvale::guest::effects {

// The count is the reserved slots at the front of the table (the settings
// record's word +116, where the free-slot search starts, or 4) plus 120
// general slots. Which field of the record, if any, overrides the 120 is not
// known here, so that part is always the default.
u8 AudioSlotsInit(Guest& g, u32) {
  namespace a = audio_slots;
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  const u32 reserved =
      settings != 0 ? g.Read<u32>(settings + offsetof(AudioSettings, reserved_slots)) : a::kDefaultReservedSlots;
  const u32 count = reserved + a::kDefaultSlots;
  g.Write<u32>(guest::core::title::kVoiceCount, count);
  const u32 table = g.Call(guest::console::routine::AlignedAlloc, count * a::kSlotSize, 16u);
  g.Write<u32>(guest::core::title::kSlotTable, table);
  if (table == 0) return 0;
  for (u32 i = 0; i < count * a::kSlotSize; i += 4) g.Write<u32>(table + i, 0);
  return 1;
}

void AudioSlotsRelease(Guest& g) {
  if (const u32 table = g.Read<u32>(guest::core::title::kSlotTable); table != 0) g.Call(guest::console::routine::AlignedFree, table);
  g.Write<u32>(guest::core::title::kSlotTable, 0);
}

}  // namespace corvale::guest::effects
