// A routine of the world registry that the fixed tables' walkers call, in
// least form: the ramp channel's reset as its callers rely on it.
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {
inline constexpr u32 kRampChannelSize = 60;
inline constexpr u32 kRampChannels = 32;
inline constexpr u32 kSettingsLevels = 136;  // f32 per channel in the settings object
}  // namespace

// (ramp channel) sets the three ramps at once: the first to the channel's
// level in the settings object (the title's one without it), the other two to
// the title's one.
void RampChannelReset(Guest& g, u32 channel) {
  const u32 index = (channel - guest::core::title::kSuspensionTable) / kRampChannelSize;
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  const float level = settings != 0 && index < kRampChannels ? g.Read<float>(settings + kSettingsLevels + 4 * index) : one;
  g.Call(guest::world::routine::FaderBlockSetFader, channel, 0u, 0u, 0u, u8{0}, level);
  g.Call(guest::world::routine::FaderBlockSetFader, channel, 1u, 0u, 0u, u8{0}, one);
  g.Call(guest::world::routine::FaderBlockSetFader, channel, 2u, 0u, 0u, u8{0}, one);
}
GUEST_FUNCTION(0x820EAA38, RampChannelReset);

}  // namespace corvale::guest::world
