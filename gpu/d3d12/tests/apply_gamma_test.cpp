// The gamma ramp shaders on lavapipe against a reference of their steps on
// the CPU, over every 8-bit and every 10-bit input value.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;

// A source format with its number of levels a channel, which is also the width of the source row,
// so one row holds each level once in every colour channel.
struct Source {
  DXGI_FORMAT format;
  uint32_t levels;  // 256 or 1024
};

// Texel x of the source: red x, green a permutation of x, blue reversed.
uint32_t Channel(uint32_t x, uint32_t channel, uint32_t levels) {
  // The three channels differ at nearly every x, so swapped channels show up. With 256 levels, x =
  // 1 gives red 1, green 10 and blue 254. Multiplying by 7 permutes the levels because 7 is odd
  // and the level count is a power of two.
  switch (channel) {
    case 0:
      return x;
    case 1:
      return (x * 7 + 3) % levels;
    default:
      return levels - 1 - x;
  }
}

uint32_t PackTexel(uint32_t x, uint32_t levels) {
  // Red takes the lowest bits in both formats and alpha is at its maximum. With 256 levels, x = 1
  // packs to 0xFFFE0A01.
  if (levels == 256) return Channel(x, 0, 256) | Channel(x, 1, 256) << 8 | Channel(x, 2, 256) << 16 | 0xFFu << 24;
  return Channel(x, 0, 1024) | Channel(x, 1, 1024) << 10 | Channel(x, 2, 1024) << 20 | 3u << 30;
}

// The ramp buffer's contents: a 30-bit colour per table entry and a
// {base, delta} pair per piecewise linear element, with the top base
// 0xFFC0, a base above it and large deltas among them.
std::vector<uint32_t> MakeRamp() {
  // The first 256 words are the table, the other 384 are 128 segments of three channels. Both
  // views of the ramp and both reference functions count on this layout.
  std::vector<uint32_t> ramp(256 + 384);
  uint32_t state = 12345;
  // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same ramp in every run, so
  // a mismatch can be reproduced.
  auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (uint32_t i = 0; i < 256; ++i) ramp[i] = next() >> 2;
  for (uint32_t i = 0; i < 384; ++i) {
    // The remainder keeps random bases within 0 to 0xFFC0, and the shift keeps random deltas below
    // 4096. The values beyond those ranges are the ones set by hand below.
    const uint32_t base = (next() >> 16) % 0xFFC1;
    const uint32_t delta = next() >> 20;
    ramp[256 + i] = base | delta << 16;
  }
  ramp[256 + 127 * 3 + 0] = 0xFFC0;                // red of the last segment: exactly 1
  // The shift binds tighter than the or, so this is delta 0x0100 over base 0xFFF0. The base alone
  // is already above 0xFFC0, so all eight steps of the segment must be clamped to 1.
  ramp[256 + 127 * 3 + 1] = 0xFFF0 | 0x0100 << 16;  // green: above 1, clamped
  ramp[256 + 0 * 3 + 2] = 0x0000 | 0xFFFF << 16;    // blue of the first segment: the largest delta
  return ramp;
}

// The reference of the shader's steps for one channel value of the source.
float ReferenceTable(const std::vector<uint32_t>& ramp, float value, uint32_t channel) {
  // Adding a half before the cast rounds to the nearest entry. The 8-bit levels hit their own
  // index, while 1024 levels share 256 entries: level 512 gives 127.6, so entry 128.
  const uint32_t index = static_cast<uint32_t>(value * 255.0f + 0.5f);
  // The R10G10B10A2 view holds blue in x, green in y, red in z.
  return static_cast<float>((ramp[index] >> (10 * (2 - channel))) & 0x3FF);
}

float ReferencePWL(const std::vector<uint32_t>& ramp, float value, uint32_t channel) {
  // Scales to 0 to 1023, of which the upper seven bits choose the segment and the lower three the
  // step within it. The 8-bit level 128 gives 513.5, rounded to 514: segment 64, step 2, so red
  // reads ramp[256 + 192].
  const uint32_t index = static_cast<uint32_t>(value * 1023.0f + 0.5f);
  const uint32_t element = ramp[256 + (index >> 3) * 3 + channel];
  const uint32_t base = element & 0xFFFF, delta = element >> 16;
  // The product is at most 65535 * 7, and an eighth of it adds three fraction bits, so this sum is
  // exact in a float. Rounding is left to the multiplication below, which is what makes a
  // comparison bit for bit possible.
  const float sum = static_cast<float>(base) + static_cast<float>(delta * (index & 7)) * 0.125f;
  // The constant is the float nearest to 1 / 65472, that is 1 / 0xFFC0, so a base of 0xFFC0 with
  // no delta comes out as exactly 1. It is given by its bits so that no decimal conversion can
  // alter it.
  return std::fmin(sum * std::bit_cast<float>(0x37802008u), 1.0f);
}

// Records the gamma pass on a command list of its own, with the root signature and pipelines of
// processor_, so the context must be set up before Run. A failure in Run returns an empty vector,
// which the test catches by its size.
class ApplyGammaTest : public D3D12CommandProcessorTest {
 protected:
  ComPtr<ID3D12Resource> CreateTexture(DXGI_FORMAT format, uint32_t width, D3D12_RESOURCE_FLAGS flags,
                                       D3D12_RESOURCE_STATES state) {
    ComPtr<ID3D12Resource> texture = testing::CreateTexture2D(provider().GetDevice(), width, 1, format, flags, state);
    EXPECT_TRUE(texture);
    return texture;
  }


  // Runs one gamma pipeline over a one-row source holding every level of
  // `source`; the output texels as four floats each.
  std::vector<float> Run(const Source& source, const std::vector<uint32_t>& ramp, bool pwl, bool luma) {
    ID3D12Device* device = provider().GetDevice();
    const uint32_t width = source.levels;
    // Upload: the source row at 0, the ramp after it.
    const uint64_t ramp_offset = uint64_t{width} * 4;
    // One upload buffer feeds both the texture and the ramp. The row comes first because the
    // offset of a placed footprint must be a multiple of 512, while a buffer copy can start at the
    // ramp's offset.
    ComPtr<ID3D12Resource> upload = CreateBuffer(ramp_offset + ramp.size() * 4, D3D12_HEAP_TYPE_UPLOAD);
    ComPtr<ID3D12Resource> ramp_buffer = CreateBuffer(ramp.size() * 4);
    ComPtr<ID3D12Resource> readback = CreateBuffer(uint64_t{width} * 16, D3D12_HEAP_TYPE_READBACK);
    ComPtr<ID3D12Resource> texture = CreateTexture(source.format, width, D3D12_RESOURCE_FLAG_NONE,
                                                   D3D12_RESOURCE_STATE_COPY_DEST);
    ComPtr<ID3D12Resource> output =
        CreateTexture(DXGI_FORMAT_R32G32B32A32_FLOAT, width, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                      D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    if (!upload || !ramp_buffer || !readback || !texture || !output) return {};
    void* mapping = nullptr;
    if (FAILED(upload->Map(0, nullptr, &mapping))) return {};
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t texel = PackTexel(x, source.levels);
      std::memcpy(static_cast<uint8_t*>(mapping) + x * 4, &texel, 4);
    }
    std::memcpy(static_cast<uint8_t*>(mapping) + ramp_offset, ramp.data(), ramp.size() * 4);
    upload->Unmap(0, nullptr);

    // The three slots are the output, the source and the ramp, in that order. The root tables 1 to
    // 3 set below point at these same slots, so a change of order has to be made in both places.
    D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 3,
                                            D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
    ComPtr<ID3D12DescriptorHeap> heap;
    if (FAILED(device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap, heap.ReleaseAndGetVoidAddress()))) {
      return {};
    }
    const uint32_t increment = provider().GetDescriptorSizeView();
    D3D12_CPU_DESCRIPTOR_HANDLE cpu = heap->GetCPUDescriptorHandleForHeapStart();
    D3D12_GPU_DESCRIPTOR_HANDLE gpu = heap->GetGPUDescriptorHandleForHeapStart();
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
    uav.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    uav.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
    device->CreateUnorderedAccessView(output.Get(), nullptr, &uav, cpu);
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.Format = source.format;
    srv.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    srv.Texture2D.MipLevels = 1;
    device->CreateShaderResourceView(texture.Get(), &srv, {cpu.ptr + increment});
    if (pwl) {
      // Elements of both ramp views are four bytes, so element 256 is the first word after the
      // table. The piecewise linear view takes the 384 pairs from there, the table view the 256
      // colours before it.
      CreateBufferTypedSRV(device, {cpu.ptr + 2 * increment}, ramp_buffer.Get(), DXGI_FORMAT_R16G16_UINT, 384, 256);
    } else {
      CreateBufferTypedSRV(device, {cpu.ptr + 2 * increment}, ramp_buffer.Get(), DXGI_FORMAT_R10G10B10A2_UNORM,
                           256, 0);
    }

    ComPtr<ID3D12CommandAllocator> allocator;
    ComPtr<ID3D12GraphicsCommandList> list;
    if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                              allocator.ReleaseAndGetVoidAddress())) ||
        FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                         IID_ID3D12GraphicsCommandList, list.ReleaseAndGetVoidAddress()))) {
      return {};
    }
    D3D12_TEXTURE_COPY_LOCATION to = {};
    to.pResource = texture.Get();
    to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION from = {};
    from.pResource = upload.Get();
    from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    // Direct3D 12 wants the row pitch to be a multiple of 256 bytes. Rows of 256 and 1024 texels
    // give 1024 and 4096 here, and four times as much in the readback, so no padding is needed and
    // the rows can be copied whole.
    from.PlacedFootprint.Footprint = {source.format, width, 1, 1, width * 4};
    list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    list->CopyBufferRegion(ramp_buffer.Get(), 0, upload.Get(), ramp_offset, ramp.size() * 4);
    const D3D12_RESOURCE_BARRIER before[] = {
        MakeTransitionBarrier(texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE),
        MakeTransitionBarrier(ramp_buffer.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE),
    };
    list->ResourceBarrier(2, before);
    ID3D12DescriptorHeap* heaps[] = {heap.Get()};
    // The heap has to be set on the list before the root tables, whose GPU handles point into it.
    list->SetDescriptorHeaps(1, heaps);
    list->SetComputeRootSignature(processor_->GetApplyGammaRootSignature());
    const uint32_t size[] = {width, 1};
    list->SetComputeRoot32BitConstants(0, 2, size, 0);
    list->SetComputeRootDescriptorTable(1, gpu);
    list->SetComputeRootDescriptorTable(2, {gpu.ptr + increment});
    list->SetComputeRootDescriptorTable(3, {gpu.ptr + 2 * increment});
    list->SetPipelineState(processor_->GetApplyGammaPipeline(pwl, luma));
    // Rounds up to groups of 16 by 8 texels: 16 groups for 256 levels, 64 for 1024, and one group
    // for the single row.
    list->Dispatch((width + 15) / 16, (1 + 7) / 8, 1);
    // The transition also makes the copy wait for the shader's writes to the output.
    const D3D12_RESOURCE_BARRIER after =
        MakeTransitionBarrier(output.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->ResourceBarrier(1, &after);
    D3D12_TEXTURE_COPY_LOCATION out_from = {};
    out_from.pResource = output.Get();
    out_from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION out_to = {};
    out_to.pResource = readback.Get();
    out_to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    out_to.PlacedFootprint.Footprint = {DXGI_FORMAT_R32G32B32A32_FLOAT, width, 1, 1, width * 16};
    list->CopyTextureRegion(&out_to, 0, 0, 0, &out_from, nullptr);
    if (FAILED(list->Close())) return {};
    ID3D12CommandList* lists[] = {list.Get()};
    queue()->ExecuteCommandLists(1, lists);
    ComPtr<ID3D12Fence> fence;
    // The signal is queued after the list, so the fence reaches 1 only once the dispatch and the
    // copy to the readback buffer are done. Mapping the buffer earlier could read old contents.
    if (FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, fence.ReleaseAndGetVoidAddress())) ||
        FAILED(queue()->Signal(fence.Get(), 1))) {
      return {};
    }
    for (int i = 0; fence->GetCompletedValue() < 1; ++i) {
      // Gives up after some 60000 sleeps of at least a millisecond, so a hung device fails the
      // test and doesn't block it for good.
      if (i > 60000) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<float> texels(size_t{width} * 4);
    D3D12_RANGE read = {0, texels.size() * 4};
    if (FAILED(readback->Map(0, &read, &mapping))) return {};
    std::memcpy(texels.data(), mapping, texels.size() * 4);
    readback->Unmap(0, nullptr);
    return texels;
  }
};

TEST_F(ApplyGammaTest, EveryInputLevelMatchesTheStepsOfTheRampOnTheCPU) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  // Set before SetupContext, so that the context is created with this value.
  ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false)) << "the pipelines do not depend on it";
  ASSERT_TRUE(SetupContext());
  const std::vector<uint32_t> ramp = MakeRamp();
  // Two sources, two ramp kinds and luma on or off make eight runs over the same ramp.
  for (Source source : {Source{DXGI_FORMAT_R8G8B8A8_UNORM, 256}, Source{DXGI_FORMAT_R10G10B10A2_UNORM, 1024}}) {
    for (bool pwl : {false, true}) {
      for (bool luma : {false, true}) {
        SCOPED_TRACE(::testing::Message() << source.levels << " levels, " << (pwl ? "PWL" : "table")
                                          << (luma ? " with luma" : ""));
        const std::vector<float> texels = Run(source, ramp, pwl, luma);
        // An empty result from a failed step of Run stops the test here, before texels are
        // indexed.
        ASSERT_EQ(texels.size(), size_t{source.levels} * 4);
        int mismatches = 0;
        // Stops after the texel that brings the count to eight, so a shader that is wrong
        // throughout doesn't flood the log with thousands of failures.
        for (uint32_t x = 0; x < source.levels && mismatches < 8; ++x) {
          const float* out = &texels[size_t{x} * 4];
          for (uint32_t c = 0; c < 3; ++c) {
            // Repeats on the CPU what sampling a normalised format gives: the stored integer over
            // the highest level, such as 128 / 255.
            const float value = static_cast<float>(Channel(x, c, source.levels)) /
                                static_cast<float>(source.levels - 1);
            // The piecewise linear result must match in every bit, as the reference repeats the
            // shader's arithmetic. The table result comes through a normalised view, so it is
            // scaled back to its 10-bit integer and rounded, which lets the conversion differ in
            // the last bits.
            if (pwl) {
              const float expected = ReferencePWL(ramp, value, c);
              if (std::bit_cast<uint32_t>(out[c]) != std::bit_cast<uint32_t>(expected)) {
                ADD_FAILURE() << "x " << x << " channel " << c << ": " << out[c] << " against " << expected;
                ++mismatches;
              }
            } else if (std::round(out[c] * 1023.0f) != ReferenceTable(ramp, value, c)) {
              ADD_FAILURE() << "x " << x << " channel " << c << ": " << out[c] * 1023.0f << " against "
                            << ReferenceTable(ramp, value, c);
              ++mismatches;
            }
          }
          // Luma is computed from the colours the shader wrote, not from the reference, so a wrong
          // colour isn't reported a second time as a wrong alpha. The order of the additions may
          // differ from the shader's, hence the tolerance.
          const float alpha = luma ? 0.299f * out[0] + 0.587f * out[1] + 0.114f * out[2] : 1.0f;
          if (std::fabs(out[3] - alpha) > 1e-6f) {
            ADD_FAILURE() << "x " << x << " alpha " << out[3] << " against " << alpha;
            ++mismatches;
          }
        }
        // Red of texel 1023 is level 1023, so segment 127 and step 7. That element has base 0xFFC0
        // and delta 0, and 65472 times the scale must be 1 without help from rounding in the
        // comparison.
        if (pwl && source.levels == 1024) {
          EXPECT_EQ(texels[1023 * 4 + 0], 1.0f) << "base 0xFFC0 gives 1";
          EXPECT_EQ(texels[1023 * 4 + 0] * 65472.0f, 65472.0f);
        }
      }
    }
  }
}

}  // namespace
}  // namespace qel::gpu::d3d12
