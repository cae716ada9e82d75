// The frame stopwatch and the global frame callback.
#include <bit>

#include "guest/objects/objects_engine.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

namespace {

// Whole time units since the stopwatch's first reading, which this reading
// becomes when the stopwatch has none. Each reading is measured from the
// start, so rounding never loses time between readings.
u32 ElapsedUnits(Guest& g, u32 stopwatch) {
  u64 now;
  {
    GuestFrame frame(g, 8);
    g.Call(guest::console::routine::QueryPerformanceCounter, frame.Locals());
    now = g.Read<u64>(frame.Locals());
  }
  u64 start = g.Read<u64>(stopwatch + FrameStopwatch::kStart);
  if (start == 0) {
    start = now;
    g.Write<u64>(stopwatch + FrameStopwatch::kStart, start);
  }
  EnterScalarFloatMode(g.ctx);
  const double ticks = ConvertFromDoubleword(now - start);
  const double seconds = MultiplySingle(ticks, std::bit_cast<double>(g.Read<u64>(guest::core::title::kTickPeriod)));
  const double scale = RoundToSingle(static_cast<double>(g.Read<s32>(title::kTimeUnitsPerSecond)));
  return static_cast<u32>(ConvertToWordTruncated(MultiplySingle(seconds, scale)));
}

}  // namespace

// Also the hold record's registration of the platform front end: one body.
u32 FrameStopwatch::Install(Guest& g, u32 stopwatch) {
  g.Write<u64>(stopwatch + FrameStopwatch::kStart, 0);
  g.Write<u32>(stopwatch + FrameStopwatch::kElapsed, 0);
  g.Write<u32>(guest::core::title::kCurrentStopwatch, stopwatch);
  return stopwatch;
}
GUEST_FUNCTION(0x820A2C10, FrameStopwatch::Install);

void SetFrameCallback(Guest& g, u32 function, u32 context) {
  g.Write<u32>(guest::objects::title::kFrameCallback, function);
  g.Write<u32>(guest::objects::title::kFrameCallbackContext, context);
}
GUEST_FUNCTION(0x820A2C28, SetFrameCallback);

void FrameStopwatch::TakeDelta(Guest& g, u32 out, u32 stopwatch) {
  const u32 units = ElapsedUnits(g, stopwatch);
  g.Write<u32>(out, units - g.Read<u32>(stopwatch + FrameStopwatch::kElapsed));
  g.Write<u32>(stopwatch + FrameStopwatch::kElapsed, units);
}
GUEST_FUNCTION(0x820A2C40, FrameStopwatch::TakeDelta);

void FrameStopwatch::Mark(Guest& g, u32 stopwatch) {
  g.Write<u32>(stopwatch + FrameStopwatch::kElapsed, ElapsedUnits(g, stopwatch));
}
GUEST_FUNCTION(0x820A2CF8, FrameStopwatch::Mark);

}  // namespace corvale::guest::objects
