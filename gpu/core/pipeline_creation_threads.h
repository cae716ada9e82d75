#pragma once

// How many pipeline creation threads a back end starts, shared by the back
// ends' pipeline caches and their storage start-ups.

#include <algorithm>
#include <cstdint>

namespace qel::gpu {

// Threads for a `pipeline_creation_threads` setting and a logical processor
// count (0 when unknown, taken as 6): 0 none; negative three quarters of the
// processors rounded down, at least 1; positive capped at the processors.
constexpr uint32_t PipelineCreationThreadCount(int32_t setting, uint32_t processor_count) {
  const uint32_t p = processor_count ? processor_count : 6;
  if (setting == 0) return 0;
  if (setting < 0) return std::max(3 * p / 4, 1u);
  return std::min(p, uint32_t(setting));
}

}  // namespace qel::gpu
