#include "guest/objects/frame_rate.h"

namespace corvale::guest::objects {

void ApplyFrameRate(Guest& g, Ptr<FrameRateRecord> record) {
  const bool sixty = g[record].rate_selector == 1u;
  const s32 rate = sixty ? 60 : 30;
  const s32 frequency = g.Read<s32>(title::kTimebaseFrequency);
  g.Write<u32>(globals::kTicksPerFrame, static_cast<u32>(frequency / rate));
  // The period's eight bytes are copied as they are.
  g.Write<u64>(globals::kFramePeriod, g.Read<u64>(sixty ? title::kFramePeriod60 : title::kFramePeriod30));
}
GUEST_FUNCTION(0x820A19F0, ApplyFrameRate);

}  // namespace corvale::guest::objects
