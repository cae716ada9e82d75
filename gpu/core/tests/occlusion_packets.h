#pragma once

// The packets of a guest occlusion query as a title sends them, for every
// back end's tests: the sample-count record prepared with MEM_WRITE (a begin
// without the finished mark, an end with it in the z-fail and z-pass words),
// RB_SAMPLE_COUNT_ADDR set to the record, and the EVENT_WRITE_ZPD event.

#include <cstdint>

#include "gpu/core/command_processor.h"
#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/tests/gpu_test_fixture.h"

namespace qel::gpu::testing {

inline void AppendOcclusionEvent(Pm4Builder& pm4, uint32_t record, bool end) {
  // The words as the host reads them (MEM_WRITE swaps none).
  const uint32_t w = end ? 0 : 0x11111111, f = end ? CommandProcessor::kQueryFinished : w;
  pm4.Type3(xenos::pm4::MEM_WRITE, {record, w, w, f, f, f, f, w, w});
  pm4.Type0(xenos::reg::RB_SAMPLE_COUNT_ADDR, {record}).Type3(xenos::pm4::EVENT_WRITE_ZPD, {0x15});
}

}  // namespace qel::gpu::testing
