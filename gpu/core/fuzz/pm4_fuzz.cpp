// Fuzzes PM4 batches: the input is the primary ring (its first 4 KiB) and
// the physical memory behind it, where indirect buffers, polled words and
// shader microcode of the packets point.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/core/tests/gpu_test_fixture.h"

namespace {

constexpr uint32_t kRingExponent = 9;  // 4 KiB
constexpr uint32_t kRingWords = 1024;
// A wait whose condition never holds ends, as at shutdown, after this many
// polls.
constexpr uint32_t kMaxPolls = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qel::gpu;
  testing::DriverHarness h;
  h.interrupts.keep_threads = {"GPU VSync"};
  h.driver.threaded = false;
  if (!h.Attach()) return 0;
  testing::RecordingCommandProcessor* cp = h.driver.processor();
  cp->wait_sleep_ = [](std::chrono::microseconds) {};
  cp->on_prepare_wait = [cp](bool, uint32_t, uint32_t iteration) {
    if (iteration >= kMaxPolls) cp->Shutdown();
  };
  cp->indirect_packet_budget_ = 1u << 14;
  const size_t n = std::min<size_t>(size, h.memory.GetSize());
  std::memcpy(h.memory.data(), data, n);
  h.driver.InitializeRingBuffer(0, kRingExponent);
  const uint32_t words = static_cast<uint32_t>(std::min<size_t>(n / 4, kRingWords - 1));
  cp->Run(words);
  return 0;
}
