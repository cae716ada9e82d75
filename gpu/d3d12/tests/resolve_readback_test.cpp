// Reading resolves back into guest memory on lavapipe: the downscale of
// resolution-scaled resolve data to guest pixels, checked against a model of
// the scaled layout; the readback modes over the double-buffered slots of a
// destination, with chosen bytes placed in the shared memory before each
// resolve; and copies bounded by the shared memory buffer.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/core/shared_memory.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_shared_memory.h"

#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;

// The byte of the scaled data that the downscale reads for byte `i` of pixel
// `pixel` (Part of the scaled layout: 8-byte units for 1-byte pixels, 16-byte
// ones otherwise, each spread over scale x * scale y units sub-column by
// sub-column).
uint64_t ScaledByte(uint32_t pixel, uint32_t i, uint32_t bytes, uint32_t sx, uint32_t sy, bool half) {
  const uint32_t area = sx * sy;
  const uint32_t c = half && area > 1 ? sx >> 1 : 0, r = half && area > 1 ? sy >> 1 : 0;
  const uint64_t a = uint64_t{pixel} * bytes;
  const uint32_t unit = bytes == 1 ? 8 : 16, j = unit / bytes;
  const uint32_t k = uint32_t(a % unit) / bytes, q = k * sx + c;
  return (a - a % unit) * area + unit * ((q / j) * sy + r) + (q % j) * bytes + i;
}

constexpr uint8_t kUnwritten = 0xEE;

uint8_t SourceByte(uint64_t index) { return uint8_t((index * 0x9E3779B1u) >> 13 ^ index); }

class ResolveDownscaleTest : public D3D12CommandProcessorTest {
 protected:

  // Downscales `blocks` blocks of `pixels` pixels (the rest of the last block
  // beyond them is in the source too) and returns the output bytes.
  std::vector<uint8_t> Run(uint32_t bytes_log2, uint32_t sx, uint32_t sy, bool half, uint32_t blocks,
                           uint32_t length) {
    ID3D12Device* device = provider().GetDevice();
    const uint64_t source_size = uint64_t{blocks} * 1024 * (1u << bytes_log2) * sx * sy;
    const uint32_t output_size = blocks * 1024 << bytes_log2;
    // The source, then the output's first contents.
    ComPtr<ID3D12Resource> upload =
        CreateBuffer(source_size + output_size, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ);
    ComPtr<ID3D12Resource> source =
        CreateBuffer(source_size, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
    ComPtr<ID3D12Resource> output = CreateBuffer(output_size, D3D12_HEAP_TYPE_DEFAULT,
                                           D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                           D3D12_RESOURCE_STATE_COPY_DEST);
    ComPtr<ID3D12Resource> readback =
        CreateBuffer(output_size, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
    if (!upload || !source || !output || !readback) return {};
    void* mapping = nullptr;
    if (FAILED(upload->Map(0, nullptr, &mapping))) return {};
    for (uint64_t i = 0; i < source_size; ++i) static_cast<uint8_t*>(mapping)[i] = SourceByte(i);
    std::memset(static_cast<uint8_t*>(mapping) + source_size, kUnwritten, output_size);
    upload->Unmap(0, nullptr);

    ComPtr<ID3D12DescriptorHeap> heap = CreateViewHeap(2);
    if (!heap) return {};
    const uint32_t increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const D3D12_CPU_DESCRIPTOR_HANDLE cpu = heap->GetCPUDescriptorHandleForHeapStart();
    const D3D12_GPU_DESCRIPTOR_HANDLE gpu = heap->GetGPUDescriptorHandleForHeapStart();
    CreateBufferRawSRV(device, cpu, source.Get(), uint32_t(source_size));
    CreateBufferRawUAV(device, {cpu.ptr + increment}, output.Get(), output_size);

    testing::OpenList open = OpenCommandList();
    if (!open.list) return {};
    ID3D12GraphicsCommandList* list = open.list.Get();
    list->CopyBufferRegion(source.Get(), 0, upload.Get(), 0, source_size);
    list->CopyBufferRegion(output.Get(), 0, upload.Get(), source_size, output_size);
    D3D12_RESOURCE_BARRIER barriers[2] = {};
    barriers[0].Type = barriers[1].Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barriers[0].Transition = {source.Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_COPY_DEST,
                              D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE};
    barriers[1].Transition = {output.Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_COPY_DEST,
                              D3D12_RESOURCE_STATE_UNORDERED_ACCESS};
    list->ResourceBarrier(2, barriers);
    D3D12_RESOURCE_BARRIER barrier = barriers[1];
    ID3D12DescriptorHeap* heaps[] = {heap.Get()};
    list->SetDescriptorHeaps(1, heaps);
    list->SetComputeRootSignature(processor_->GetResolveDownscaleRootSignature());
    const uint32_t constants[5] = {sx, sy, bytes_log2, (length + 1023) / 1024, half ? 1u : 0u};
    list->SetComputeRoot32BitConstants(0, 5, constants, 0);
    list->SetComputeRootDescriptorTable(1, gpu);
    list->SetComputeRootDescriptorTable(2, {gpu.ptr + increment});
    list->SetPipelineState(processor_->GetResolveDownscalePipeline());
    list->Dispatch(blocks, 1, 1);
    barrier.Transition = {output.Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES,
                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE};
    list->ResourceBarrier(1, &barrier);
    list->CopyBufferRegion(readback.Get(), 0, output.Get(), 0, output_size);
    if (!SubmitAndWait(list)) return {};
    return ReadBack(readback.Get(), output_size);
  }
};

TEST_F(ResolveDownscaleTest, EveryPixelTakesItsSampleOfTheScaledLayoutAndBlocksPastTheCountAreLeft) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(SetupContext());
  ASSERT_NE(processor_->GetResolveDownscalePipeline(), nullptr);
  struct Case {
    uint32_t bytes_log2, sx, sy;
    bool half;
  };
  const Case cases[] = {{0, 2, 2, false}, {1, 2, 2, true},  {2, 2, 2, false}, {3, 2, 2, true},
                        {0, 3, 3, true},  {2, 3, 3, true},  {1, 3, 2, false}, {3, 1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (1u << c.bytes_log2) << " bytes at " << c.sx << "x" << c.sy
                                      << (c.half ? " with the half-pixel offset" : ""));
    // Two blocks dispatched, the block count one: the second is left alone.
    const std::vector<uint8_t> out = Run(c.bytes_log2, c.sx, c.sy, c.half, 2, 1000);
    const uint32_t bytes = 1u << c.bytes_log2;
    ASSERT_EQ(out.size(), size_t(2048) * bytes);
    uint32_t mismatches = 0;
    for (uint32_t pixel = 0; pixel < 2048; ++pixel) {
      for (uint32_t i = 0; i < bytes; ++i) {
        const uint8_t expected = pixel < 1024 ? SourceByte(ScaledByte(pixel, i, bytes, c.sx, c.sy, c.half)) : kUnwritten;
        if (out[size_t(pixel) * bytes + i] != expected && mismatches++ < 4) {
          ADD_FAILURE() << "pixel " << pixel << " byte " << i << ": " << uint32_t(out[size_t(pixel) * bytes + i])
                        << " against " << uint32_t(expected);
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(ResolveReadback, CopiesStayInsideTheSharedMemoryBuffer) {
  constexpr uint32_t kEnd = SharedMemory::kBufferSize;
  struct Case {
    uint64_t start;
    uint32_t length, copied;
  } cases[] = {
      {0x1000, 256, 256}, {kEnd - 128, 256, 128}, {kEnd, 64, 0}, {uint64_t{0x30000000} * 4, 64, 0}, {kEnd - 1, 1, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(D3D12CommandProcessor::ClampToSharedMemory(c.start, c.length), c.copied) << std::hex << c.start;
  }
}

TEST(ResolveReadback, ReadbackBuffersGrowIn256KiBThen1MiBThen16MiBSteps) {
  const uint32_t cases[][2] = {{300u << 10, 512u << 10}, {1536u << 10, 2u << 20}, {5u << 20, 16u << 20}};
  for (const auto& c : cases) EXPECT_EQ(D3D12CommandProcessor::AlignReadbackBufferSize(c[0]), c[1]) << c[0];
}

constexpr uint32_t kDest = 0x100000;
// A 32 x 32 k_8_8_8_8 destination: one 32 x 32 tile of 4-byte pixels.
constexpr uint32_t kDestLength = 4096;

class ResolveReadbackTest : public D3D12CommandProcessorTest {
 protected:
  void SetUp() override {
    D3D12CommandProcessorTest::SetUp();
    ASSERT_TRUE(SetupContextPastFirstSubmission());
  }
  void TearDown() override {
    // The uploads go before the device.
    if (processor_ && processor_->IsSubmissionOpen()) processor_->EndSubmission(false);
    processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
    keep_.clear();
    D3D12CommandProcessorTest::TearDown();
  }
  // A colour resolve of (0, 0)-(32, 32) into a 32 x 32 k_8_8_8_8 texture at
  // `dest`.
  void SetResolve(uint32_t dest) {
    namespace reg = xenos::reg;
    const float values[6] = {0.0f, 0.0f, 32.0f, 0.0f, 0.0f, 32.0f};
    for (uint32_t i = 0; i < 6; ++i) {
      const uint32_t bits = std::bit_cast<uint32_t>(values[i]);
      for (uint32_t b = 0; b < 4; ++b) memory_.data()[0x1000 + 4 * i + b] = uint8_t(bits >> (24 - 8 * b));
    }
    processor_->WriteRegister(reg::SHADER_CONSTANT_FETCH_00_0, 0x1000 | 3);
    processor_->WriteRegister(reg::SHADER_CONSTANT_FETCH_00_0 + 1, 0x18 | 2);
    processor_->WriteRegister(reg::PA_SC_WINDOW_SCISSOR_BR, 8191 | (8191u << 16));
    processor_->WriteRegister(reg::PA_SC_SCREEN_SCISSOR_BR, 8191 | (8191u << 16));
    processor_->WriteRegister(reg::RB_SURFACE_INFO, 1280);
    processor_->WriteRegister(reg::RB_COPY_DEST_INFO, uint32_t(xenos::TextureFormat::k_8_8_8_8) << 7);
    processor_->WriteRegister(reg::RB_COPY_DEST_PITCH, 32 | (32u << 16));
    processor_->WriteRegister(reg::RB_COPY_DEST_BASE, dest);
    processor_->WriteRegister(reg::RB_COPY_CONTROL, 0);
  }
  // Records the copy of `value` bytes over the first 32 EDRAM tiles, which
  // hold the resolved rectangle.
  void Stamp(uint8_t value) {
    constexpr uint32_t kBytes = 32 * 5120;
    ASSERT_TRUE(processor_->BeginSubmission());
    ComPtr<ID3D12Resource> upload = CreateBuffer(kBytes, D3D12_HEAP_TYPE_UPLOAD);
    ASSERT_TRUE(upload);
    void* mapping = nullptr;
    ASSERT_TRUE(SUCCEEDED(upload->Map(0, nullptr, &mapping)));
    std::memset(mapping, value, kBytes);
    upload->Unmap(0, nullptr);
    D3D12RenderTargetCache& cache = *processor_->GetRenderTargetCache();
    cache.TransitionEdramBuffer(D3D12_RESOURCE_STATE_COPY_DEST);
    processor_->FlushBarriers();
    processor_->GetDeferredCommandList().D3DCopyBufferRegion(cache.GetEdramBuffer(), 0, upload.Get(), 0, kBytes);
    keep_.push_back(upload);
  }
  // Fills the guest destination with `value`, resolves, and returns the
  // first guest byte of it then.
  uint8_t ResolveOver(uint8_t value, uint32_t dest = kDest) {
    std::memset(memory_.data() + dest, value, kDestLength);
    SetResolve(dest);
    EXPECT_TRUE(processor_->BeginSubmission() && processor_->CopyBackResolve());
    const uint8_t first = memory_.data()[dest];
    for (uint32_t i = 1; i < kDestLength; ++i) {
      if (memory_.data()[dest + i] != first) {
        ADD_FAILURE() << "byte " << i << " differs";
        break;
      }
    }
    return first;
  }

  std::vector<ComPtr<ID3D12Resource>> keep_;
};

TEST_F(ResolveReadbackTest, FastGivesThePreviousResolvesDataOnceCompleteSomeCopiesOnceFullAlways) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  constexpr uint8_t kUntouched = 0xEE;
  ASSERT_TRUE(driver_.readback_resolve.Set("fast"));
  // Without data in the other slot, the resolve's own, waited for.
  Stamp(0x11);
  EXPECT_EQ(ResolveOver(kUntouched), 0x11);
  Stamp(0x22);
  EXPECT_EQ(ResolveOver(kUntouched), 0x11) << "fast: the other slot's, from the first resolve";
  // The second resolve's copy may still run: the third waits for its own.
  Stamp(0x33);
  EXPECT_EQ(ResolveOver(kUntouched), 0x33);
  // Once the previous copy completed, fast takes it without waiting.
  processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
  Stamp(0x44);
  EXPECT_EQ(ResolveOver(kUntouched), 0x33);

  ASSERT_TRUE(driver_.readback_resolve.Set("full"));
  Stamp(0x45);
  EXPECT_EQ(ResolveOver(kUntouched), 0x45);

  // "some": a new destination is read back by its first resolve only.
  constexpr uint32_t kOther = kDest + 0x10000;
  ASSERT_TRUE(driver_.readback_resolve.Set("some"));
  Stamp(0x55);
  EXPECT_EQ(ResolveOver(kUntouched, kOther), 0x55);
  Stamp(0x66);
  EXPECT_EQ(ResolveOver(0x77, kOther), 0x77);
  Stamp(0x88);
  EXPECT_EQ(ResolveOver(0x99, kOther), 0x99);
  // Each slot of a key holds a readback buffer of the rounded length.
  const auto& entry = processor_->readback_resolve_buffers().at(
      D3D12CommandProcessor::BuildReadbackResolveKey(kOther, kDestLength));
  EXPECT_EQ(entry.sizes[0], 256u << 10);
  EXPECT_EQ(entry.sizes[1], 256u << 10);
  EXPECT_TRUE(ended_.empty());
}

TEST_F(ResolveReadbackTest, MemExportReadbackOfRangesPastTheSharedMemoryCopiesOnlyWhatLiesInIt) {
  constexpr uint32_t kEnd = SharedMemory::kBufferSize;
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "double-buffered" : "synchronous");
    // 0x1000 holds 0x5A in the shared memory and 0xEE in the guest; the
    // other ranges lie partly or wholly past the buffer.
    std::memset(memory_.data() + 0x1000, 0x5A, 256);
    ASSERT_TRUE(processor_->BeginSubmission());
    ASSERT_TRUE(processor_->GetSharedMemory()->RequestRange(0x1000, 256));
    processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
    std::memset(memory_.data() + 0x1000, 0xEE, 256);
    ASSERT_TRUE(processor_->BeginSubmission());
    processor_->SetMemExportRangesForTesting({{0x1000 / 4, 256}, {(kEnd - 128) / 4, 256}, {0x30000000, 64}});
    if (fast) {
      processor_->CopyBackMemExportDoubleBuffered(576);
    } else {
      processor_->CopyBackMemExportSynchronous(576);
    }
    EXPECT_EQ(memory_.data()[0x1000], 0x5A);
    EXPECT_EQ(memory_.data()[0x10FF], 0x5A);
    // The device lives on.
    Submit(false);
    processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
    EXPECT_TRUE(ended_.empty());
    EXPECT_EQ(provider().GetDevice()->GetDeviceRemovedReason(), S_OK);
  }
}

TEST_F(ResolveReadbackTest, MoreThan256DestinationsAreTrimmedTo256AtTheNextFrame) {
  ASSERT_TRUE(driver_.readback_resolve.Set("some"));
  for (uint32_t i = 0; i < 257; ++i) {
    SetResolve(kDest + i * kDestLength);
    ASSERT_TRUE(processor_->BeginSubmission() && processor_->CopyBackResolve());
  }
  EXPECT_EQ(processor_->readback_resolve_buffers().size(), 257u);
  Submit(true);
  Submit(false);
  EXPECT_EQ(processor_->readback_resolve_buffers().size(), 256u);
}

}  // namespace
}  // namespace qel::gpu::d3d12
