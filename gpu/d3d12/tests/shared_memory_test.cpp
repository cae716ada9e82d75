// Shared memory on lavapipe: uploads of guest pages, their invalidation by
// CPU writes, the buffer's states, and the tiled path through a recorder.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gpu/d3d12/d3d12_shared_memory.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using Kind = RecordedCommandList::Kind;

// The copies recorded so far: {destination offset, byte count}.
std::vector<std::pair<uint64_t, uint64_t>> Copies(const RecordedCommandList& list) {
  // A command in the list is one header word followed by its payload. The header's low 8 bits hold
  // the kind and its upper 32 bits the number of payload words, so the walk steps by 1 plus that
  // number. In a buffer copy, payload word 2 is the destination offset and word 5 the byte count.
  std::vector<std::pair<uint64_t, uint64_t>> copies;
  const auto& words = list.words();
  for (size_t i = 0; i < words.size(); i += 1 + (words[i] >> 32)) {
    if ((words[i] & 0xFF) == static_cast<uint64_t>(Kind::kCopyBufferRegion)) {
      copies.emplace_back(words[i + 2], words[i + 5]);
    }
  }
  return copies;
}

class D3D12SharedMemoryTest : public D3D12CommandProcessorTest {
 protected:
  D3D12SharedMemory& shared_memory() { return *processor_->GetSharedMemory(); }

  // The buffer's bytes [offset, offset + size) after everything recorded.
  std::vector<uint8_t> ReadBack(uint32_t offset, uint32_t size) {
    ComPtr<ID3D12Resource> readback = CreateBuffer(size, D3D12_HEAP_TYPE_READBACK);
    // SetBufferState only queues a transition, so the barriers have to be flushed before the copy
    // is recorded. The caller must have a submission open here. It is ended below, so recording
    // more afterwards takes another BeginSubmission.
    shared_memory().SetBufferState(D3D12_RESOURCE_STATE_COPY_SOURCE);
    processor_->FlushBarriers();
    processor_->GetDeferredCommandList().D3DCopyBufferRegion(readback.Get(), 0, shared_memory().GetBuffer(), offset,
                                                             size);
    EXPECT_TRUE(processor_->EndSubmission(false));
    // The copy runs on the GPU, so its submission has to pass the fence before the mapping is
    // read.
    processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
    std::vector<uint8_t> bytes(size);
    void* mapping = nullptr;
    D3D12_RANGE range = {0, size};
    // A failed Map gives an empty vector. Callers therefore check the size first or index with
    // at().
    if (FAILED(readback->Map(0, &range, &mapping))) return {};
    std::memcpy(bytes.data(), mapping, size);
    readback->Unmap(0, nullptr);
    return bytes;
  }
};

TEST_F(D3D12SharedMemoryTest, GuestPagesReachTheBufferAndACPUWriteIsUploadedAgain) {
  qel::testing::LogCapture log;
  ASSERT_TRUE(SetupContext());
  EXPECT_EQ(log.Count(log::kInfo, {"tiled resources are not used for shared memory emulation",
                                   "a full 512 MB buffer will be created"}),
            1)
      << "lavapipe has no tiled resources";
  EXPECT_FALSE(shared_memory().IsTiled());
  // The bytes start at 1 and step by 13 modulo 256: byte 19 is 248 and byte 20 wraps to 5. Because
  // 13 is odd, an upload shifted by fewer than 256 bytes can't compare equal.
  for (uint32_t i = 0; i < 0x3000; ++i) memory_.data()[0x10000 + i] = uint8_t(i * 13 + 1);
  ASSERT_TRUE(processor_->BeginSubmission());
  ASSERT_TRUE(shared_memory().RequestRange(0x10000, 0x3000));
  std::vector<uint8_t> bytes = ReadBack(0x10000, 0x3000);
  ASSERT_EQ(bytes.size(), 0x3000u);
  EXPECT_EQ(std::memcmp(bytes.data(), memory_.data() + 0x10000, 0x3000), 0);

  const uint32_t page = 1u << shared_memory().GetPageSizeLog2();
  memory_.data()[0x11000] = 0xAB;
  // The plain store above reaches memory without telling the watch. This call reports it, and the
  // page turns invalid.
  watch_.SimulateWrite({0x11000, 1});
  EXPECT_FALSE(shared_memory().IsPageValid(0x11000 / page));
  ASSERT_TRUE(processor_->BeginSubmission());
  ASSERT_TRUE(shared_memory().RequestRange(0x10000, 0x3000));
  // Taken before ReadBack, which records a buffer copy of its own into the same list and would
  // raise the count to two.
  const auto copies = Copies(processor_->GetDeferredCommandList());
  ASSERT_EQ(copies.size(), 1u) << "only what the write made invalid";
  // The upload may cover more than the written byte, so the copy only has to contain 0x11000, not
  // start there.
  EXPECT_LE(copies[0].first, 0x11000u);
  EXPECT_GT(copies[0].first + copies[0].second, 0x11000u);
  bytes = ReadBack(0x11000, 1);
  EXPECT_EQ(bytes.at(0), 0xAB);
}

TEST_F(D3D12SharedMemoryTest, ThreeMiBOfInvalidPagesTakeTwoWholePageGrants) {
  ASSERT_TRUE(SetupContext());
  ASSERT_TRUE(processor_->BeginSubmission());
  ASSERT_TRUE(shared_memory().RequestRange(0x100000, 0x300000));
  const auto copies = Copies(processor_->GetDeferredCommandList());
  ASSERT_GE(copies.size(), 2u);
  const uint64_t page = uint64_t{1} << shared_memory().GetPageSizeLog2();
  // The copies must join up without gaps or overlaps: each starts where the one before it ended,
  // from 1 MiB up to exactly 4 MiB.
  uint64_t next = 0x100000;
  for (const auto& [offset, size] : copies) {
    EXPECT_EQ(offset, next);
    EXPECT_EQ(size % page, 0u);
    next += size;
  }
  EXPECT_EQ(next, 0x400000u);
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_F(D3D12SharedMemoryTest, ARangeOutsideGuestMemoryStaysInvalid) {
  ASSERT_TRUE(SetupContext());
  ASSERT_TRUE(processor_->BeginSubmission());
  // The request below starts one page under the end of the guest memory and runs one page past it,
  // so its first page is backed and its second is not. One page that can't be uploaded fails the
  // whole request.
  const uint32_t page = 1u << shared_memory().GetPageSizeLog2();
  // The fake guest memory ends at 16 MiB.
  EXPECT_FALSE(shared_memory().RequestRange((16u << 20) - page, 2 * page));
  EXPECT_FALSE(shared_memory().IsPageValid((16u << 20) / page)) << "never uploaded, never valid";
  ASSERT_TRUE(processor_->EndSubmission(false));
}

TEST_F(D3D12SharedMemoryTest, MemoryExportWritesInARowGetAUavBarrier) {
  ASSERT_TRUE(SetupContextPastFirstSubmission());
  ASSERT_TRUE(processor_->BeginSubmission());
  D3D12SharedMemory& memory = shared_memory();
  memory.SetBufferState(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // Nothing flushes the barriers during this test, so the pending count keeps growing and each
  // step is checked by how much it adds.
  EXPECT_EQ(processor_->GetPendingBarrierCount(), 1u) << "from the copy destination state";
  memory.MarkUnorderedAccessWritesPending();
  memory.SetBufferState(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_EQ(processor_->GetPendingBarrierCount(), 2u) << "a UAV barrier between the two writers";
  memory.SetBufferState(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_EQ(processor_->GetPendingBarrierCount(), 2u) << "no writes pending: nothing";
  // The step to the copy source state brings the count to 3 and the step back to 4. A pending
  // write that survived the first transition would add a fifth, a UAV barrier.
  memory.MarkUnorderedAccessWritesPending();
  memory.SetBufferState(D3D12_RESOURCE_STATE_COPY_SOURCE);
  memory.SetBufferState(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  EXPECT_EQ(processor_->GetPendingBarrierCount(), 4u) << "the transitions replace the UAV barrier";
  ASSERT_TRUE(processor_->EndSubmission(false));
}

// The reserved-resource path: a recorder stands in for the device's calls.
class RecordingTiledResources final : public D3D12SharedMemory::TiledResources {
 public:
  explicit RecordingTiledResources(ID3D12Device* device) : device_(device) {}
  uint32_t GetTier() override { return 1; }
  HRESULT CreateReservedBuffer(const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state,
                               ComPtr<ID3D12Resource>& buffer_out) override {
    ++reserved_buffers;
    // A committed buffer of the same description keeps the views real.
    return device_->CreateCommittedResource(&kHeapPropertiesDefault, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                            IID_ID3D12Resource, buffer_out.ReleaseAndGetVoidAddress());
  }
  HRESULT CreateHeap(const HeapDesc& desc, ComPtr<ID3D12Heap>& heap_out) override {
    heaps.push_back(desc);
    // The namespace has to be spelled out: inside the class, the plain name finds this method and
    // hides the free function.
    return d3d12::CreateHeap(device_, &desc, IID_ID3D12Heap, heap_out.ReleaseAndGetVoidAddress());
  }
  void UpdateTileMappings(ID3D12Resource*, const D3D12_TILED_RESOURCE_COORDINATE& start,
                          const D3D12_TILE_REGION_SIZE& size, ID3D12Heap*, uint32_t heap_first_tile,
                          uint32_t tile_count) override {
    // The call is only noted down. The committed buffer already has memory behind it, so no tiles
    // need mapping. The region's size and the heap range's size are kept apart so that the test
    // can see that they agree.
    mappings.push_back({start.X, size.NumTiles, heap_first_tile, tile_count});
  }

  struct Mapping {
    uint32_t first_tile, tile_count, heap_first_tile, heap_tile_count;
  };
  int reserved_buffers = 0;
  std::vector<HeapDesc> heaps;
  std::vector<Mapping> mappings;

 private:
  // Not owned: the device has to outlive the recorder.
  ID3D12Device* device_;
};

TEST_F(D3D12SharedMemoryTest, TheTiledBufferCommitsFourMiBBlocksAndMapsTheirTiles) {
  ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false));
  ASSERT_TRUE(SetupContext());
  // The fixture's guest memory ends at 16 MiB, while the blocks requested below reach 20 MiB.
  app::testing::FakePhysicalMemory memory(32u << 20);
  D3D12SharedMemory tiled(*processor_, memory, watch_);
  auto recorder = std::make_unique<RecordingTiledResources>(provider().GetDevice());
  // Taken before the recorder is moved away, so that its records can still be read. It is not used
  // after Shutdown.
  RecordingTiledResources& calls = *recorder;
  ASSERT_TRUE(tiled.Initialize(std::move(recorder)));
  EXPECT_TRUE(tiled.IsTiled());
  EXPECT_EQ(calls.reserved_buffers, 1);
  ASSERT_TRUE(processor_->BeginSubmission());
  // Blocks 2 to 4 (8 to 20 MiB).
  ASSERT_TRUE(tiled.RequestRange(2u << 22, 3u << 22));
  // Three neighbouring blocks that are missing together share one heap of 12 MiB instead of
  // getting 4 MiB each.
  ASSERT_EQ(calls.heaps.size(), 1u);
  EXPECT_EQ(calls.heaps[0].SizeInBytes, 12u << 20);
  EXPECT_EQ(calls.heaps[0].Properties.Type, D3D12_HEAP_TYPE_DEFAULT);
  // With both texture classes denied, the heap can hold buffers only, as devices of resource heap
  // tier 1 need.
  EXPECT_EQ(calls.heaps[0].Flags & (D3D12_HEAP_FLAG_DENY_RT_DS_TEXTURES | D3D12_HEAP_FLAG_DENY_NON_RT_DS_TEXTURES),
            D3D12_HEAP_FLAG_DENY_RT_DS_TEXTURES | D3D12_HEAP_FLAG_DENY_NON_RT_DS_TEXTURES);
  ASSERT_EQ(calls.mappings.size(), 1u);
  // A D3D12 tile is 64 KiB, so 8 MiB is tile 128 and 12 MiB are 192 tiles.
  EXPECT_EQ(calls.mappings[0].first_tile, 128u) << "tiles 128 to 319";
  EXPECT_EQ(calls.mappings[0].tile_count, 192u);
  EXPECT_EQ(calls.mappings[0].heap_first_tile, 0u);
  EXPECT_EQ(calls.mappings[0].heap_tile_count, 192u);
  EXPECT_EQ(tiled.GetTileHeapCount(), 1u);
  ASSERT_TRUE(tiled.RequestRange(3u << 22, 1u << 22));
  EXPECT_EQ(calls.heaps.size(), 1u) << "committed blocks stay";
  ASSERT_TRUE(processor_->EndSubmission(false));
  // The submission has to be finished with the buffer and its heap before Shutdown lets them go.
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
  tiled.Shutdown();
}

}  // namespace
}  // namespace qel::gpu::d3d12
