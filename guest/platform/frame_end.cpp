/*
 * Ends a rendered frame by presenting it, handing the game clock its step, refreshing the gamma
 * ramp if needed and swapping the front buffers, in that order. The state that lasts from one
 * frame to the next lives in title globals: the counter with its taken bit, the gamma dirty flag
 * and the front buffer index. Anything a console routine fills in goes through a guest stack
 * frame, because those routines take guest addresses.
 */
#include "guest/platform/frame_end.h"

#include <bit>

#include "guest/console/c_runtime_math.h"
#include "guest/console/graphics_library.h"
#include "guest/objects/frame_rate.h"
#include "guest/objects/objects.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {

namespace {

// The platform's counter query writes the counter to a stack temporary.
u64 ReadPerformanceCounter(Guest& g) {
  GuestFrame frame(g, 8);
  g.Call(guest::console::routine::QueryPerformanceCounter, frame.Locals());
  return g.Read<u64>(frame.Locals());
}

double TitleSingle(Guest& g, u32 address) { return std::bit_cast<float>(g.Read<u32>(address)); }

}  // namespace

// Each entry is scale * (i * step) ^ (1 / (setting * half + 1)), clamped to 0..scale; a setting of
// 0 gives exponent 1, a straight line.
void ApplyGammaRamp(Guest& g) {
  if (g.Read<u8>(guest::core::title::kGammaDirty) == 0) return;
  // Cleared before the work starts, so a request raised later stays pending for the next call.
  g.Write<u8>(guest::core::title::kGammaDirty, 0);
  EnterScalarFloatMode(g.ctx);
  const u32 device = g.Read<u32>(guest::core::title::kGraphicsDevice);
  GuestFrame frame(g, gamma::kRampSize);
  const u32 ramp = frame.Locals();
  console::GfxGetGammaRamp(g, device, ramp);

  const double offset = TitleSingle(g, guest::core::title::kFloatOne);
  const double value = MultiplyAddSingle(TitleSingle(g, guest::platform::title::kGammaSetting), TitleSingle(g, guest::core::title::kFloatHalf), offset);
  const double exponent = DivideSingle(offset, value);
  const double step = TitleSingle(g, guest::core::title::kByteToUnit);
  const double scale = TitleSingle(g, guest::platform::title::kScale);
  const double minimum = TitleSingle(g, guest::core::title::kFloatZero);
  for (u32 i = 0; i < 256; ++i) {
    const double x = MultiplySingle(static_cast<float>(i), step);
    for (u32 channel = 0; channel < 3; ++channel) {
      double v = MultiplySingle(RoundToSingle(console::Power(g, x, exponent)), scale);
      // The negated comparison also sends a NaN to the minimum.
      if (!(v > minimum)) {
        v = minimum;
      } else if (!(v < scale)) {
        v = scale;
      }
      const u64 n = ConvertToDoublewordTruncated(v);
      // The value sits in the upper ten bits of the u16, so 512 is stored as 0x8000. Channels are
      // 512 bytes apart: entry 3 of channel 1 lies at byte 518.
      g.Write<u16>(ramp + 512 * channel + 2 * i, static_cast<u16>((n & 0xFFFF) << 6));
    }
  }
  console::GfxSetGammaRamp(g, device, 0, ramp);
}

void FrameEnd(Guest& g) {
  g.Call(guest::core::routine::YieldAtLowPriority);
  const u32 taken = g.Read<u32>(guest::platform::title::kCounterTaken);
  // Bit 0 records that a first counter was taken; the word's other bits are kept.
  if ((taken & 1) == 0) {
    g.Write<u32>(guest::platform::title::kCounterTaken, taken | 1);
    g.Write<u64>(guest::platform::title::kLastFrameCounter, ReadPerformanceCounter(g));
  }
  (void)ReadPerformanceCounter(g);
  g.Call(guest::console::routine::GfxPresent, g.Read<u32>(guest::core::title::kGraphicsDevice));
  (void)ReadPerformanceCounter(g);
  g.Write<u64>(guest::platform::title::kLastFrameCounter, ReadPerformanceCounter(g));

  // The frame step: time-base ticks a second times the frame period, both in
  // single precision, truncated with saturation.
  EnterScalarFloatMode(g.ctx);
  const double scale = static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency));
  const double period = RoundToSingle(std::bit_cast<double>(g.Read<u64>(guest::core::title::kFramePeriod)));
  const double product = MultiplySingle(scale, period);
  // A frequency of 1000 and a period of 0.03125 give 31.25, passed on as 31.
  g.Call(guest::objects::routine::ResetSessionCounters, static_cast<u32>(ConvertToWordTruncated(product)));

  ApplyGammaRamp(g);

  const u32 index = g.Read<u32>(guest::core::title::kFrontBufferIndex);
  g.Call(guest::console::routine::GfxSwap, g.Read<u32>(guest::core::title::kGraphicsDevice),
         guest::core::title::kFrontBufferTextures + kFrontBufferTextureSize * index, guest::core::title::kSwapParameters);
  // Index 0 becomes 1 and any other value 0, so the two textures, 52 bytes apart, alternate.
  g.Write<u32>(guest::core::title::kFrontBufferIndex, index == 0 ? 1u : 0u);
}
GUEST_FUNCTION(0x820E3DC0, FrameEnd);

}  // namespace corvale::guest::platform
