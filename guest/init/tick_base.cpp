#include "guest/init/tick_base.h"

#include <bit>

#include "guest/platform/frame_end.h"
#include "runtime/base/log.h"

namespace corvale::guest::init {

void InitTickBase(Guest& g, u64 counter_frequency) {
  g.Call(platform::address::kQueryPerformanceCounter, globals::kStartupTickCount);
  EnterScalarFloatMode(g.ctx);
  double period = 0.0;
  if (counter_frequency != 0) {
    period = std::bit_cast<double>(g.Read<u64>(title::kTickPeriodScale)) / static_cast<double>(counter_frequency);
  } else {
    QEL_LOG(qel::log::Core(), qel::log::kError, "corvale: the performance counter has no frequency; tick period 0");
  }
  g.Write<u64>(globals::kTickPeriod, std::bit_cast<u64>(period));
}

}  // namespace corvale::guest::init
