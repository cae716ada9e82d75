/*
 * Stores the start-up counter, then the tick period as the 64-bit pattern of a double, with 0 when
 * there is no frequency.
 */
#include "guest/init/tick_base.h"

#include <bit>

#include "guest/platform/frame_end.h"
#include "runtime/base/log.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/init/title_data.h"

namespace corvale::guest::init {

void InitTickBase(Guest& g, u64 counter_frequency) {
  g.Call(guest::console::routine::QueryPerformanceCounter, guest::init::title::kStartupTickCount);
  // Comes before the division so that it runs in this mode.
  EnterScalarFloatMode(g.ctx);
  double period = 0.0;
  if (counter_frequency != 0) {
    // A constant of 1.0 and a frequency of 50,000,000 give 2e-8.
    period = std::bit_cast<double>(g.Read<u64>(guest::core::title::kTickPeriodScale)) / static_cast<double>(counter_frequency);
  } else {
    QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: the performance counter has no frequency; tick period 0");
  }
  g.Write<u64>(guest::core::title::kTickPeriod, std::bit_cast<u64>(period));
}

}  // namespace corvale::guest::init
