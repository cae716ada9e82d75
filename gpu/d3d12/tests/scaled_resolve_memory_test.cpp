/*
 * Drives the bookkeeping of scaled resolve memory without a GPU: a recording device turns each
 * call it gets into a line of text, and the tests compare those lines with the exact sequence they
 * expect. Committing guest ranges creates buffers and heaps and maps one into the other; making a
 * range current picks a buffer and may record barriers. The recorded lines pile up until they are
 * taken, so an expectation covers what happened since the last take. The scale clamp is a free
 * function and is tested on its own.
 */
#include "gpu/d3d12/d3d12_scaled_resolve_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace qel::gpu::d3d12 {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

// Records every call as a line; creation fails for the indices asked.
class RecordingDevice final : public D3D12ScaledResolveDevice {
 public:
  // The line is recorded before the result is chosen, so a refused creation still shows up in the
  // expected calls.
  bool CreateBuffer(uint32_t buffer, uint64_t size) override {
    calls.push_back(fmt::format("buffer {} {}", buffer, size));
    return buffer != fail_buffer;
  }
  // The memory is followed by buffer index alone, so no resource has to exist behind an index.
  ID3D12Resource* GetBuffer(uint32_t) const override { return nullptr; }
  bool CreateHeap(uint32_t heap) override {
    calls.push_back(fmt::format("heap {}", heap));
    return heap != fail_heap;
  }
  void MapHeap(uint32_t buffer, uint32_t first_tile, uint32_t heap) override {
    calls.push_back(fmt::format("map {} at {} of buffer {}", heap, first_tile, buffer));
  }
  void QueueOperationsDone() override { calls.push_back("queue"); }
  void AliasingBarrier(uint32_t before, uint32_t after) override {
    calls.push_back(fmt::format("alias {} {}", before, after));
  }
  void TransitionBarrier(uint32_t buffer, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) override {
    calls.push_back(fmt::format("transition {} {} {}", buffer, uint32_t(before), uint32_t(after)));
  }
  void UavBarrier(uint32_t buffer) override { calls.push_back(fmt::format("uav {}", buffer)); }

  // Hands over the lines and leaves the list empty, so the next expectation starts from nothing.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;
  // UINT32_MAX matches no index used here, so creation succeeds until a test sets one of these.
  uint32_t fail_buffer = UINT32_MAX;
  uint32_t fail_heap = UINT32_MAX;
};

using Lines = std::vector<std::string>;

TEST(D3D12ScaledResolveTest, TheScaleShrinksToTheAddressBitsOfOneResource) {
  struct Case {
    uint32_t tier, bits, x, y, out_x, out_y;
    bool unchanged;
  };
  // 512 MiB of guest memory times x * y must fit in 2^bits bytes. With 32 bits the area may be 8:
  // 7x7 drops x and y in turn through 3x3 = 9 to 2x3 = 6. With 34 bits it may be 32, so 5x6 = 30
  // is the first to fit. Tier 0 forces 1x1 whatever the bits.
  const Case cases[] = {
      {1, 32, 7, 7, 2, 3, false}, {1, 34, 7, 7, 5, 6, false}, {1, 35, 7, 7, 7, 7, true},
      {1, 40, 7, 7, 7, 7, true},  {1, 31, 7, 7, 2, 2, false}, {1, 30, 2, 2, 1, 2, false}, {1, 29, 1, 1, 1, 1, true},
      {1, 31, 2, 1, 2, 1, true},  {0, 40, 2, 2, 1, 1, false}, {0, 40, 1, 1, 1, 1, true},
  };
  for (const Case& c : cases) {
    uint32_t x = c.x, y = c.y;
    EXPECT_EQ(ClampDrawResolutionScaleToMaxSupported(x, y, c.tier, c.bits), c.unchanged)
        << c.tier << " " << c.bits << " " << c.x << "x" << c.y;
    EXPECT_EQ(x, c.out_x) << c.tier << " " << c.bits;
    EXPECT_EQ(y, c.out_y) << c.tier << " " << c.bits;
  }
}

TEST(D3D12ScaledResolveTest, CommittingCreatesTheCoveringBuffersAndMapsEachHeapOnce) {
  RecordingDevice device;
  D3D12ScaledResolveMemory memory(device, 4);
  // At area 4 the scaled space is 512 MiB * 4 = 2 GiB, which one buffer covers.
  EXPECT_EQ(memory.GetLastBufferIndex(), 0u);
  // Scaled bytes [0x03FFC000, 0x04004000): heaps 3 and 4 of the one buffer.
  ASSERT_TRUE(memory.Commit(0x00FFF000, 0x2000, 0));
  // A heap is 16 MiB, or 256 tiles of 64 KiB, so heap 3 starts at tile 3 * 256 = 768. Each heap's
  // mapping is closed by its own queue line.
  EXPECT_EQ(device.Take(), (Lines{fmt::format("buffer 0 {}", 2 * kGiB), "heap 3", "map 3 at 768 of buffer 0", "queue",
                                  "heap 4", "map 4 at 1024 of buffer 0", "queue"}));
  EXPECT_EQ(memory.GetHeapCount(), 2u);
  // This range ends at scaled 0x04000000, inside heap 3, which is already mapped, so nothing is
  // recorded.
  ASSERT_TRUE(memory.Commit(0x00FFF000, 0x1000, 4));
  EXPECT_TRUE(device.Take().empty());
  // An empty range succeeds; one that runs over or starts past the guest end 0x20000000 is refused
  // before the device is touched.
  EXPECT_TRUE(memory.Commit(0, 0, 0));
  EXPECT_FALSE(memory.Commit(0x1FFFF000, 0x2000, 0));
  EXPECT_FALSE(memory.Commit(0x20001000, 1, 0));
  EXPECT_TRUE(device.Take().empty());
  // Rounding the last range up stays inside the scaled space.
  ASSERT_TRUE(memory.Commit(0x1FFFFFFF, 1, 4));
  EXPECT_EQ(device.Take(), (Lines{"heap 127", "map 127 at 32512 of buffer 0", "queue"}));
}

TEST(D3D12ScaledResolveTest, AtAreaNineHeapsAboveTheFirstGigabyteGoIntoTwoBuffers) {
  RecordingDevice device;
  D3D12ScaledResolveMemory memory(device, 9);
  // 4.5 GiB of scaled space: buffer i starts at i GiB and spans up to 2 GiB, so neighbours overlap
  // by 1 GiB and the last one, 3, starts at 3 GiB.
  EXPECT_EQ(memory.GetLastBufferIndex(), 3u);
  // Guest 0x07200000 × 9 = scaled 0x40200000: heap 64, in buffers 1 and 0.
  ASSERT_TRUE(memory.Commit(0x07200000, 0x100, 0));
  EXPECT_EQ(device.Take(), (Lines{fmt::format("buffer 0 {}", 2 * kGiB), fmt::format("buffer 1 {}", 2 * kGiB),
                                  "heap 64", "map 64 at 0 of buffer 1", "map 64 at 16384 of buffer 0", "queue"}));
  // The last heap lies only in the last buffer, which is 1.5 GiB long.
  ASSERT_TRUE(memory.Commit(0x1FFFFF00, 0x100, 0));
  // Buffer 3 starts at heap 192, so heap 287 lands at tile (287 - 192) * 256 = 24320.
  EXPECT_EQ(device.Take(), (Lines{fmt::format("buffer 3 {}", 3 * kGiB / 2),
                                  "heap 287", "map 287 at 24320 of buffer 3", "queue"}));
  // Failures: what was made stays.
  device.fail_heap = 10;
  // Scaled 0x0A200000 lies in heap 10. Its buffer 0 exists already, so the refused heap is the
  // only call: no mapping, no queue line, and the heap count stays at 2.
  EXPECT_FALSE(memory.Commit(0x01200000, 0x10, 0));
  EXPECT_EQ(device.Take(), (Lines{"heap 10"}));
  EXPECT_EQ(memory.GetHeapCount(), 2u);
}

TEST(D3D12ScaledResolveTest, TheCurrentBufferIsTheOneMostOfTheRangesRegionsUse) {
  RecordingDevice device;
  D3D12ScaledResolveMemory memory(device, 9);
  // Scaled 1.96875 GiB, region 1: buffers 1 and 0 both hold it.
  ASSERT_TRUE(memory.MakeRangeCurrent(0x0E000000, 0x1000, 0));
  EXPECT_EQ(memory.GetCurrentBuffer(), 1u);
  EXPECT_TRUE(device.Take().empty());
  memory.BeginSubmission();
  // Region 0 and 1 on buffer 0, then the short range keeps buffer 0.
  ASSERT_TRUE(memory.MakeRangeCurrent(0x06000000, 0x08000000, 0));
  // The range spans scaled 0x36000000 to 0x7E000000, and only buffer 0 holds both regions. Region
  // 1 was on buffer 1 before BeginSubmission, yet no aliasing barrier is expected across that
  // boundary.
  EXPECT_EQ(memory.GetCurrentBuffer(), 0u);
  ASSERT_TRUE(memory.MakeRangeCurrent(0x0E000000, 0x1000, 0));
  EXPECT_EQ(memory.GetCurrentBuffer(), 0u);
  EXPECT_TRUE(device.Take().empty());
  // A range in regions 1 and 2 moves region 1 over to buffer 1.
  ASSERT_TRUE(memory.MakeRangeCurrent(0x0E000000, 0x01000000, 0));
  // The range ends at scaled 0x87000000, past the 2 GiB where buffer 0 stops, so buffer 1 has to
  // take over within the same submission, and that needs the aliasing barrier.
  EXPECT_EQ(memory.GetCurrentBuffer(), 1u);
  EXPECT_EQ(device.Take(), (Lines{"alias 0 1"}));
  EXPECT_EQ(memory.GetRegionBuffer(2), 1u);
  // More than one buffer would be needed.
  EXPECT_FALSE(memory.MakeRangeCurrent(0x06000000, 0x0C000000, 0));
  EXPECT_FALSE(memory.MakeRangeCurrent(0, 0, 0));
  EXPECT_FALSE(memory.MakeRangeCurrent(0x20000000, 1, 0));

  ASSERT_TRUE(memory.MakeRangeCurrent(0x0E000000, 0x100, 0));
  const D3D12ScaledResolveMemory::View view = memory.GetCurrentRangeView(2);
  EXPECT_EQ(view.buffer, 1u);
  EXPECT_EQ(view.format, DXGI_FORMAT_R32_UINT);
  // Elements count from the start of the buffer, not of the scaled space: (0x7E000000 -
  // 0x40000000) >> 2 = 0x0F800000. The length 0x100 * 9 = 0x900 bytes gives 0x240 elements of 4
  // bytes.
  EXPECT_EQ(view.first_element, (0x0E000000ull * 9 - kGiB) >> 2);
  EXPECT_EQ(view.element_count, 0x900u >> 2);
  EXPECT_EQ(memory.GetCurrentRangeView(5).format, DXGI_FORMAT_UNKNOWN);
}

TEST(D3D12ScaledResolveTest, TransitionsAndUnorderedAccessBarriers) {
  RecordingDevice device;
  D3D12ScaledResolveMemory memory(device, 4);
  ASSERT_TRUE(memory.Commit(0, 0x1000, 0));
  ASSERT_TRUE(memory.MakeRangeCurrent(0, 0x1000, 0));
  device.Take();
  // The buffer starts out in the unordered access state, so without pending writes there is
  // nothing to record.
  memory.TransitionCurrentRange(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_TRUE(device.Take().empty());
  memory.SetCurrentBufferUavWritesPending();
  memory.TransitionCurrentRange(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_EQ(device.Take(), (Lines{"uav 0"}));
  memory.SetCurrentBufferUavWritesPending();
  // The state transition already orders the pending writes, so no separate UAV barrier goes with
  // it.
  memory.TransitionCurrentRange(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  EXPECT_EQ(device.Take(), (Lines{fmt::format("transition 0 {} {}", uint32_t(D3D12_RESOURCE_STATE_UNORDERED_ACCESS),
                                              uint32_t(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE))}));
  // Reading never leaves writes pending.
  memory.SetCurrentBufferUavWritesPending();
  memory.TransitionCurrentRange(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  memory.TransitionCurrentRange(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // One line for both calls: the change back to unordered access. The mark set in the reading
  // state must not bring a UAV barrier on the second call.
  EXPECT_EQ(device.Take().size(), 1u);
}

}  // namespace
}  // namespace qel::gpu::d3d12
