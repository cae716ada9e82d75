// Reading resolves back into guest memory: the downscale of resolution-scaled
// resolve data to guest pixels, checked against a model of the scaled layout
// on lavapipe.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_util.h"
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
  ComPtr<ID3D12Resource> Buffer(uint64_t size, D3D12_HEAP_TYPE type, D3D12_RESOURCE_FLAGS flags,
                                D3D12_RESOURCE_STATES state) {
    const D3D12_HEAP_PROPERTIES heap = {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
    D3D12_RESOURCE_DESC desc;
    FillBufferResourceDesc(desc, size, flags);
    ComPtr<ID3D12Resource> buffer;
    EXPECT_TRUE(SUCCEEDED(provider().GetDevice()->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, IID_ID3D12Resource, buffer.ReleaseAndGetVoidAddress())));
    return buffer;
  }

  // Downscales `blocks` blocks of `pixels` pixels (the rest of the last block
  // beyond them is in the source too) and returns the output bytes.
  std::vector<uint8_t> Run(uint32_t bytes_log2, uint32_t sx, uint32_t sy, bool half, uint32_t blocks,
                           uint32_t length) {
    ID3D12Device* device = provider().GetDevice();
    const uint64_t source_size = uint64_t{blocks} * 1024 * (1u << bytes_log2) * sx * sy;
    const uint32_t output_size = blocks * 1024 << bytes_log2;
    // The source, then the output's first contents.
    ComPtr<ID3D12Resource> upload =
        Buffer(source_size + output_size, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ);
    ComPtr<ID3D12Resource> source =
        Buffer(source_size, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
    ComPtr<ID3D12Resource> output = Buffer(output_size, D3D12_HEAP_TYPE_DEFAULT,
                                           D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                           D3D12_RESOURCE_STATE_COPY_DEST);
    ComPtr<ID3D12Resource> readback =
        Buffer(output_size, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
    if (!upload || !source || !output || !readback) return {};
    void* mapping = nullptr;
    if (FAILED(upload->Map(0, nullptr, &mapping))) return {};
    for (uint64_t i = 0; i < source_size; ++i) static_cast<uint8_t*>(mapping)[i] = SourceByte(i);
    std::memset(static_cast<uint8_t*>(mapping) + source_size, kUnwritten, output_size);
    upload->Unmap(0, nullptr);

    ComPtr<ID3D12DescriptorHeap> heap;
    const D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2,
                                                  D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    if (FAILED(device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap, heap.ReleaseAndGetVoidAddress()))) {
      return {};
    }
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
    std::vector<uint8_t> out(output_size);
    const D3D12_RANGE range = {0, output_size};
    if (FAILED(readback->Map(0, &range, &mapping))) return {};
    std::memcpy(out.data(), mapping, output_size);
    readback->Unmap(0, nullptr);
    return out;
  }
};

TEST_F(ResolveDownscaleTest, EveryPixelTakesItsSampleOfTheScaledLayoutAndBlocksPastTheCountAreLeft) {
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

}  // namespace
}  // namespace qel::gpu::d3d12
