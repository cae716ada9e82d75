#include "guest/platform/frame_end.h"

#include "guest/objects/frame_rate.h"
#include "guest/objects/objects.h"

namespace corvale::guest::platform {

namespace {

// The platform's counter query writes the counter to a stack temporary.
u64 ReadPerformanceCounter(Guest& g) {
  GuestFrame frame(g, 8);
  g.Call(address::kQueryPerformanceCounter, frame.Locals());
  return g.Read<u64>(frame.Locals());
}

}  // namespace

void FrameEnd(Guest& g) {
  g.Call(address::kYieldAtLowPriority);
  const u32 taken = g.Read<u32>(globals::kCounterTaken);
  if ((taken & 1) == 0) {
    g.Write<u32>(globals::kCounterTaken, taken | 1);
    g.Write<u64>(globals::kLastFrameCounter, ReadPerformanceCounter(g));
  }
  (void)ReadPerformanceCounter(g);
  g.Call(address::kGfxPresent, g.Read<u32>(globals::kGraphicsDevice));
  (void)ReadPerformanceCounter(g);
  g.Write<u64>(globals::kLastFrameCounter, ReadPerformanceCounter(g));

  // The frame step: time-base ticks a second times the frame period, both in
  // single precision, truncated with saturation.
  EnterScalarFloatMode(g.ctx);
  const double scale = static_cast<float>(g.Read<s32>(objects::title::kTimebaseFrequency));
  const double period = RoundToSingle(std::bit_cast<double>(g.Read<u64>(objects::globals::kFramePeriod)));
  const double product = MultiplySingle(scale, period);
  g.Call(objects::address::kResetSessionCounters, static_cast<u32>(ConvertToWordTruncated(product)));

  // The display gamma ramp is left alone: the graphics library's ramp
  // routines are not bound yet, so its dirty flag stays as it is.

  const u32 index = g.Read<u32>(globals::kFrontBufferIndex);
  g.Call(address::kGfxSwap, g.Read<u32>(globals::kGraphicsDevice),
         globals::kFrontBufferTextures + kFrontBufferTextureSize * index, globals::kSwapParameters);
  g.Write<u32>(globals::kFrontBufferIndex, index == 0 ? 1u : 0u);
}
GUEST_FUNCTION(0x820E3DC0, FrameEnd);

}  // namespace corvale::guest::platform
