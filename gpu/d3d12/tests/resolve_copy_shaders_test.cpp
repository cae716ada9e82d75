// The generated resolve copy shaders on lavapipe against a model of the
// copy: an EDRAM buffer of known words is copied into a destination buffer,
// and every destination pixel must hold the words of the sample it takes,
// with red and blue swapped and the byte order as asked.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/core/texture_layout.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_resolve_copy_shaders.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;

// The filled EDRAM tiles and their words.
constexpr uint32_t kFilledTiles = 64;
uint32_t EdramWord(uint32_t index) {
  uint32_t v = index * 0x9E3779B1u;
  return v ^ (v >> 13) ^ (index << 7);
}

// The destination: 64 x 32 pixels a slice, the rectangle 64 x 16 from (8, 0)
// of the surface to (8, 8) of the destination.
constexpr uint32_t kDestPitch = 64, kDestHeight = 32, kWidth = 64, kRows = 16;
constexpr uint32_t kDestSize = 256 * 1024;

struct CopyCase {
  const char* name;
  bool is_64bpp;
  uint32_t msaa_samples;  // log2
  bool depth;
  uint32_t edram_format;
  uint32_t sample_select;
  uint32_t endian;
  bool swap;
  bool three_d;
  uint32_t slice;
};

uint32_t SwapBytes(uint32_t v, uint32_t endian) {
  if (endian == 1 || endian == 2) v = ((v & 0x00FF00FF) << 8) | ((v >> 8) & 0x00FF00FF);
  if (endian == 2 || endian == 3) v = (v << 16) | (v >> 16);
  return v;
}

// The words of destination pixel `i` (0-based in the rectangle) of row `y`.
void ModelPixel(const CopyCase& c, uint32_t pitch_tiles, uint32_t base_tile, uint32_t i, uint32_t y,
                uint32_t words[2]) {
  uint32_t s = c.sample_select >= 4 ? (c.sample_select == 5 ? 2 : 0) : c.sample_select;
  const uint32_t px = 8 + i, py = y;
  const uint32_t r = (c.msaa_samples ? 2 * py : py) + (s & 1);
  const uint32_t column = c.msaa_samples == 2 ? 2 * px + ((s >> 1) & 1) : px;
  const uint32_t tile_width = c.is_64bpp ? 40 : 80;
  const uint32_t tile = r / 16 * pitch_tiles + column / tile_width + base_tile;
  uint32_t cx = column % tile_width;
  if (!c.is_64bpp && c.depth) cx = cx >= 40 ? cx - 40 : cx + 40;
  const uint32_t word = (tile * 1280 + r % 16 * 80 + cx * (c.is_64bpp ? 2 : 1)) % 2621440;
  words[0] = EdramWord(word);
  words[1] = c.is_64bpp ? EdramWord(word + 1) : 0;
  if (c.swap) {
    if (!c.is_64bpp && c.edram_format <= 1) {
      const uint32_t v = words[0];
      words[0] = (v & 0xFF00FF00) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16);
    } else if (!c.is_64bpp && (c.edram_format == 2 || c.edram_format == 3 || c.edram_format == 10 ||
                               c.edram_format == 12)) {
      const uint32_t v = words[0];
      words[0] = (v & 0xC00FFC00) | ((v >> 20) & 0x3FF) | ((v & 0x3FF) << 20);
    } else if (c.is_64bpp && (c.edram_format == 5 || c.edram_format == 7)) {
      const uint32_t a = words[0], b = words[1];
      words[0] = (a & 0xFFFF0000) | (b & 0xFFFF);
      words[1] = (b & 0xFFFF0000) | (a & 0xFFFF);
    }
  }
  uint32_t endian = c.endian;
  if (c.is_64bpp && endian == 4) {
    std::swap(words[0], words[1]);
    endian = 2;
  }
  words[0] = SwapBytes(words[0], endian);
  words[1] = SwapBytes(words[1], endian);
}

class ResolveCopyShaderTest : public D3D12CommandProcessorTest {
 protected:
  D3D12RenderTargetCache& cache() { return *processor_->GetRenderTargetCache(); }

  // Copies the rectangle with shader `index` and returns the destination.
  std::vector<uint32_t> Run(uint32_t index, const uint32_t constants[5], uint32_t groups_x, uint32_t groups_y) {
    ID3D12Device* device = provider().GetDevice();
    const uint64_t edram_bytes = uint64_t{kFilledTiles} * 5120;
    // The EDRAM words, then the destination's zeros.
    ComPtr<ID3D12Resource> upload =
        CreateBuffer(edram_bytes + kDestSize, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ);
    ComPtr<ID3D12Resource> dest = CreateBuffer(kDestSize, D3D12_HEAP_TYPE_DEFAULT,
                                         D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                         D3D12_RESOURCE_STATE_COPY_DEST);
    ComPtr<ID3D12Resource> readback =
        CreateBuffer(kDestSize, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
    if (!upload || !dest || !readback) return {};
    void* mapping = nullptr;
    if (FAILED(upload->Map(0, nullptr, &mapping))) return {};
    for (uint32_t i = 0; i < edram_bytes / 4; ++i) static_cast<uint32_t*>(mapping)[i] = EdramWord(i);
    std::memset(static_cast<uint8_t*>(mapping) + edram_bytes, 0, kDestSize);
    upload->Unmap(0, nullptr);
    ComPtr<ID3D12DescriptorHeap> heap = CreateViewHeap(2);
    if (!heap) return {};
    const uint32_t increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const D3D12_CPU_DESCRIPTOR_HANDLE cpu = heap->GetCPUDescriptorHandleForHeapStart();
    const D3D12_GPU_DESCRIPTOR_HANDLE gpu = heap->GetGPUDescriptorHandleForHeapStart();
    CreateBufferTypedUAV(device, cpu, dest.Get(), DXGI_FORMAT_R32G32B32A32_UINT, kDestSize / 16);
    cache().WriteEdramUintPow2SRVDescriptor({cpu.ptr + increment},
                                            draw_state::kResolveCopyShaderInfo[index].values[1]);

    testing::OpenList open = OpenCommandList();
    if (!open.list) return {};
    ID3D12GraphicsCommandList* list = open.list.Get();
    ID3D12Resource* edram = cache().GetEdramBuffer();
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition = {edram, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, cache().GetEdramBufferState(),
                          D3D12_RESOURCE_STATE_COPY_DEST};
    list->ResourceBarrier(1, &barrier);
    list->CopyBufferRegion(edram, 0, upload.Get(), 0, edram_bytes);
    list->CopyBufferRegion(dest.Get(), 0, upload.Get(), edram_bytes, kDestSize);
    D3D12_RESOURCE_BARRIER dest_barrier = barrier;
    dest_barrier.Transition = {dest.Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_COPY_DEST,
                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS};
    list->ResourceBarrier(1, &dest_barrier);
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_COPY_DEST;
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
    list->ResourceBarrier(1, &barrier);
    ID3D12DescriptorHeap* heaps[] = {heap.Get()};
    list->SetDescriptorHeaps(1, heaps);
    list->SetComputeRootSignature(cache().GetResolveCopyRootSignature());
    list->SetComputeRoot32BitConstants(0, 5, constants, 0);
    list->SetComputeRootDescriptorTable(1, gpu);
    list->SetComputeRootDescriptorTable(2, {gpu.ptr + increment});
    list->SetPipelineState(cache().GetResolveCopyPipeline(index));
    list->Dispatch(groups_x, groups_y, 1);
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
    barrier.Transition.StateAfter = cache().GetEdramBufferState();
    list->ResourceBarrier(1, &barrier);
    barrier.Transition = {dest.Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                          D3D12_RESOURCE_STATE_COPY_SOURCE};
    list->ResourceBarrier(1, &barrier);
    list->CopyBufferRegion(readback.Get(), 0, dest.Get(), 0, kDestSize);
    if (!SubmitAndWait(list)) return {};
    const std::vector<uint8_t> bytes = ReadBack(readback.Get(), kDestSize);
    std::vector<uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }
};

TEST(ResolveCopyShaders, GeneratedFastShadersPassTheOracle) {
  for (uint32_t index = 0; index < 9; ++index) {
    for (const bool scaled : {false, true}) {
      if (!HasD3D12ResolveCopyShader(index, scaled)) continue;
      SCOPED_TRACE(::testing::Message() << index << (scaled ? " scaled" : ""));
      Expected<std::vector<uint8_t>> code = BuildD3D12ResolveCopyShader(index, scaled);
      ASSERT_TRUE(code) << code.error().message;
      EXPECT_EQ(testing::CheckDXBCContainer(*code), "");
    }
  }
}

TEST_F(ResolveCopyShaderTest, FastCopiesTakeTheSelectedSampleOfEveryPixelSwappedAsAsked) {
  ASSERT_TRUE(SetupContext());
  const CopyCase cases[] = {
      {"32bpp 1x", false, 0, false, 0, 0, 0, false, false, 0},
      {"32bpp depth halves", false, 0, true, 0, 0, 0, false, false, 0},
      {"32bpp 2x sample 1, endian 1", false, 1, false, 14, 1, 1, false, false, 0},
      {"32bpp 2x selection 5, endian 2, 3D slice 1", false, 1, false, 14, 5, 2, false, true, 1},
      {"k_8_8_8_8 red/blue, endian 3", false, 0, false, 0, 0, 3, true, false, 0},
      {"k_2_10_10_10 red/blue", false, 0, false, 2, 0, 0, true, false, 0},
      {"k_32_FLOAT red/blue unchanged, endian 5", false, 0, false, 14, 0, 5, true, false, 0},
      {"64bpp 1x, endian 4", true, 0, false, 15, 0, 4, false, false, 0},
      {"k_16_16_16_16 2x red/blue, 3D slice 3", true, 1, false, 5, 1, 0, true, true, 3},
      {"32bpp 4x sample 3", false, 2, false, 14, 3, 0, false, false, 0},
      {"32bpp 4x depth sample 2, the halves across a pixel span", false, 2, true, 0, 2, 1, false, false, 0},
      {"32bpp 4x selection 6, k_8_8_8_8 red/blue", false, 2, false, 0, 6, 0, true, true, 2},
      {"64bpp 4x sample 1, endian 4", true, 2, false, 15, 1, 4, false, false, 0},
      {"64bpp 4x selection 5, k_16_16_16_16_FLOAT red/blue", true, 2, false, 7, 5, 2, true, false, 0},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t index = (c.is_64bpp ? 2 : 0) + (c.msaa_samples == 2 ? 1 : 0);
    // A surface of 1280 pixels a row (a 2x one's rows twice as many).
    const uint32_t pitch_tiles = c.is_64bpp ? 32 : 16;
    const uint32_t base_tile = 3;
    const uint32_t constants[5] = {
        pitch_tiles | c.msaa_samples << 10 | uint32_t(c.depth) << 12 | base_tile << 13 | c.edram_format << 24 |
            uint32_t(c.is_64bpp) << 28,
        1 | 0 << 4 | (kWidth / 8) << 5,
        c.endian | uint32_t(c.three_d) << 3 | c.slice << 4 | uint32_t(c.swap) << 24,
        kDestPitch / 32 | (kDestHeight / 32) << 10 | 1u << 20 | 1u << 24 | c.sample_select << 28,
        0};
    const uint32_t pixels_per_thread = c.is_64bpp ? 4 : 8;
    const std::vector<uint32_t> dest = Run(index, constants, kWidth / pixels_per_thread / 8 + 1, kRows / 8);
    ASSERT_EQ(dest.size(), kDestSize / 4);
    uint32_t mismatches = 0, nonzero = 0;
    const uint32_t block_log2 = c.is_64bpp ? 3 : 2;
    for (uint32_t y = 0; y < kRows; ++y) {
      for (uint32_t i = 0; i < kWidth; ++i) {
        uint32_t expected[2];
        ModelPixel(c, pitch_tiles, base_tile, i, y, expected);
        const uint32_t dx = 8 + i, dy = 8 + y;
        const uint32_t address = c.three_d ? xenos::TiledOffset3D(dx, dy, c.slice, kDestPitch, kDestHeight, block_log2)
                                           : xenos::TiledOffset2D(dx, dy, kDestPitch, block_log2);
        for (uint32_t w = 0; w < (c.is_64bpp ? 2u : 1u); ++w) {
          const uint32_t got = dest[address / 4 + w];
          nonzero += got != 0;
          if (got != expected[w] && mismatches++ < 4) {
            ADD_FAILURE() << "pixel " << i << ", " << y << " word " << w << ": " << std::hex << got << " against "
                          << expected[w];
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
    // Pixels outside the rectangle are not written: all written words are
    // the rectangle's.
    uint32_t written = 0;
    for (uint32_t word : dest) written += word != 0;
    EXPECT_EQ(written, nonzero);
  }
}

}  // namespace
}  // namespace qel::gpu::d3d12
