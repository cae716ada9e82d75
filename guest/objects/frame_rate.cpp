/*
 * Turns the record's rate selector into two globals: the ticks of one frame, by dividing the
 * time-base frequency, and a 64-bit period taken from one of two constants.
 */
#include "guest/objects/frame_rate.h"
#include "guest/core/title_data.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

void ApplyFrameRate(Guest& g, Ptr<FrameRateRecord> record) {
  const bool sixty = g[record].rate_selector == 1u;
  const s32 rate = sixty ? 60 : 30;
  const s32 frequency = g.Read<s32>(guest::core::title::kTimebaseFrequency);
  // Integer division drops the remainder: 100 at rate 30 gives 3.
  g.Write<u32>(guest::core::title::kTicksPerFrame, static_cast<u32>(frequency / rate));
  // The period's eight bytes are copied as they are.
  g.Write<u64>(guest::core::title::kFramePeriod, g.Read<u64>(sixty ? guest::objects::title::kFramePeriod60 : guest::objects::title::kFramePeriod30));
}
GUEST_FUNCTION(0x820A19F0, ApplyFrameRate);

}  // namespace corvale::guest::objects
