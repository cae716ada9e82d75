// Two routines that the per-frame tables call: a ramp channel's step (its
// three ramps, then the notice of the third one's end) and the zone slot
// that names a zone object.
#include "guest/kit/kit.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {
inline constexpr u32 kRampChannelSize = 60;
inline constexpr u32 kRampSize = 16;
inline constexpr u32 kNotifyOnFinish = 48;  // u8 of a ramp channel
inline constexpr u32 kZoneSlots = 8;
inline constexpr u32 kZoneSlotSize = 32;
inline constexpr u32 kZoneSlotHandle = 4;
}  // namespace

// (channel, elapsed) steps the channel's three ramps in order; the third one
// completing while the channel is armed notifies the listener ring once with
// the channel's index and disarms it.
void RampChannelStep(Guest& g, u32 channel, s32 elapsed) {
  u32 finished = 0;
  for (u32 k = 0; k < 3; ++k) finished = g.Call(guest::objects::routine::VectorStepB, channel + kRampSize * k, elapsed);
  if ((finished & 0xFF) == 0 || g.Read<u8>(channel + kNotifyOnFinish) == 0) return;
  g.Write<u8>(channel + kNotifyOnFinish, 0);
  const s32 index = static_cast<s32>((channel - guest::core::title::kSuspensionTable) / kRampChannelSize);
  g.Call(guest::objects::routine::FlaggedEntryTableSuspendCategory, index);
}
GUEST_FUNCTION(0x820B5A48, RampChannelStep);

// (zone object) -> the zone slot whose handle resolves to the object, or 0.
u32 ZoneSlotFind(Guest& g, u32 zone) {
  if (zone == 0) return 0;
  for (u32 i = 0; i < kZoneSlots; ++i) {
    const u32 slot = guest::objects::title::kEntryTable + kZoneSlotSize * i;
    if (core::ResolveHandle(g, g.Read<u32>(slot + kZoneSlotHandle)) == zone) return slot;
  }
  return 0;
}
GUEST_FUNCTION(0x820B59E0, ZoneSlotFind);

}  // namespace corvale::guest::render
