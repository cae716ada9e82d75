// The generated resolve copy shaders on lavapipe against models of the
// copy: an EDRAM buffer of known words is copied into a destination buffer,
// and every destination pixel must hold the words of the sample it takes,
// with red and blue swapped and the byte order as asked.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "gpu/core/texture_layout.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_resolve_copy_shaders.h"
#include "gpu/d3d12/d3d12_util.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"
#include "gpu/d3d12/tests/resolve_copy_model.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using namespace resolve_model;

// The filled EDRAM tiles.
constexpr uint32_t kFilledTiles = 256;

// The destination: 64 x 32 pixels a slice, the rectangle 64 x 16 from (8, 0)
// of the surface to (8, 8) of the destination.
constexpr uint32_t kDestPitch = 64, kDestHeight = 32, kWidth = 64, kRows = 16;
// Holds the largest layout the tests address: 64 x 32 pixels of 8 bytes at a 3 x 3 scale take
// 147,456 of the 262,144 bytes.
constexpr uint32_t kDestSize = 256 * 1024;


// Runs one resolve copy on the GPU for a test. Each Run builds its own upload, destination and
// readback buffers but writes its source words into the EDRAM buffer the cache owns, so the
// buffer's state has to be handed back as the cache records it. The tests then compare the
// returned words with what the functions of resolve_model compute from the same EdramWord pattern.
class ResolveCopyShaderTest : public D3D12CommandProcessorTest {
 protected:
  // Dereferences processor_, so the tests call SetupContext first.
  D3D12RenderTargetCache& cache() { return *processor_->GetRenderTargetCache(); }

  // Copies the rectangle with shader `index` and returns the destination.
  std::vector<uint32_t> Run(uint32_t index, const uint32_t constants[5], uint32_t groups_x, uint32_t groups_y,
                            ID3D12PipelineState* pipeline = nullptr) {
    // Any failure on the way returns an empty vector, which the callers catch by asserting the
    // size before they index the result. With a `pipeline` given, `index` still chooses the views,
    // so it must be the index the pipeline's shader was built for.
    ID3D12Device* device = provider().GetDevice();
    // 256 tiles of 5120 bytes are 1,310,720 bytes, or 327,680 words. A case whose samples lie past
    // them would read words that this call never filled.
    const uint64_t edram_bytes = uint64_t{kFilledTiles} * 5120;
    // The EDRAM words, then the destination's zeros.
    ComPtr<ID3D12Resource> upload =
        CreateBuffer(edram_bytes + kDestSize, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_GENERIC_READ);
    ComPtr<ID3D12Resource> dest = CreateBuffer(kDestSize, D3D12_HEAP_TYPE_DEFAULT,
                                         D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                         D3D12_RESOURCE_STATE_COPY_DEST);
    ComPtr<ID3D12Resource> readback =
        CreateBuffer(kDestSize, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
    // Buffers are checked together before the first use; nothing has been recorded yet, so
    // returning here leaves the EDRAM buffer and its state untouched.
    if (!upload || !dest || !readback) return {};
    void* mapping = nullptr;
    if (FAILED(upload->Map(0, nullptr, &mapping))) return {};
    // Word i of the EDRAM buffer becomes EdramWord(i), the same function ModelPixel and
    // ModelFullPixel read by default, so the models need no copy of the buffer.
    for (uint32_t i = 0; i < edram_bytes / 4; ++i) static_cast<uint32_t*>(mapping)[i] = EdramWord(i);
    // The destination starts as zeros so that a nonzero word outside the rectangle can only come
    // from the shader. The tests count on this when they look for stray writes.
    std::memset(static_cast<uint8_t*>(mapping) + edram_bytes, 0, kDestSize);
    upload->Unmap(0, nullptr);
    // Slot 0 is the destination's UAV and slot 1 the EDRAM SRV; root parameters 1 and 2 point at
    // them in that order below.
    ComPtr<ID3D12DescriptorHeap> heap = CreateViewHeap(2);
    if (!heap) return {};
    const uint32_t increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    const D3D12_CPU_DESCRIPTOR_HANDLE cpu = heap->GetCPUDescriptorHandleForHeapStart();
    const D3D12_GPU_DESCRIPTOR_HANDLE gpu = heap->GetGPUDescriptorHandleForHeapStart();
    const draw_state::ResolveCopyShaderTraits& traits = draw_state::kResolveCopyShaderInfo[index];
    // The element size of the UAV follows the shader: 8 bytes where values[2] is 3, otherwise 16.
    // The element count changes with it, 32,768 or 16,384, so both views span the whole
    // destination.
    if (traits.values[2] == 3) {
      CreateBufferTypedUAV(device, cpu, dest.Get(), DXGI_FORMAT_R32G32_UINT, kDestSize / 8);
    } else {
      CreateBufferTypedUAV(device, cpu, dest.Get(), DXGI_FORMAT_R32G32B32A32_UINT, kDestSize / 16);
    }
    // The EDRAM view has to match how the shader declares its source: a raw buffer, or a typed
    // uint buffer whose element size comes from values[1] as a power of two.
    if (traits.values[0]) {
      cache().WriteEdramRawSRVDescriptor({cpu.ptr + increment});
    } else {
      cache().WriteEdramUintPow2SRVDescriptor({cpu.ptr + increment}, traits.values[1]);
    }

    testing::OpenList open = OpenCommandList();
    if (!open.list) return {};
    ID3D12GraphicsCommandList* list = open.list.Get();
    ID3D12Resource* edram = cache().GetEdramBuffer();
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    // The transition starts from the state the cache records for the EDRAM buffer. The barrier
    // after the dispatch returns it there, so the cache's record still holds for later calls.
    barrier.Transition = {edram, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, cache().GetEdramBufferState(),
                          D3D12_RESOURCE_STATE_COPY_DEST};
    list->ResourceBarrier(1, &barrier);
    list->CopyBufferRegion(edram, 0, upload.Get(), 0, edram_bytes);
    // The zeros follow the EDRAM words in the upload buffer, hence the source offset of
    // edram_bytes. The destination was created in the copy destination state, so it needs no
    // barrier before this.
    list->CopyBufferRegion(dest.Get(), 0, upload.Get(), edram_bytes, kDestSize);
    D3D12_RESOURCE_BARRIER dest_barrier = barrier;
    dest_barrier.Transition = {dest.Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_COPY_DEST,
                               D3D12_RESOURCE_STATE_UNORDERED_ACCESS};
    list->ResourceBarrier(1, &dest_barrier);
    // The copy must be finished and the buffer readable by a compute shader before the dispatch,
    // which is what this second transition ensures.
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_COPY_DEST;
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
    list->ResourceBarrier(1, &barrier);
    ID3D12DescriptorHeap* heaps[] = {heap.Get()};
    list->SetDescriptorHeaps(1, heaps);
    // The root signature comes before the constants and tables, since setting a different one
    // drops the root arguments already set. The heap is likewise set before tables that point into
    // it.
    list->SetComputeRootSignature(cache().GetResolveCopyRootSignature());
    // A pipeline passed in gets only the first four constants, while the cache's own gets all
    // five.
    list->SetComputeRoot32BitConstants(0, pipeline ? 4 : 5, constants, 0);
    list->SetComputeRootDescriptorTable(1, gpu);
    list->SetComputeRootDescriptorTable(2, {gpu.ptr + increment});
    list->SetPipelineState(pipeline ? pipeline : cache().GetResolveCopyPipeline(index));
    list->Dispatch(groups_x, groups_y, 1);
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
    barrier.Transition.StateAfter = cache().GetEdramBufferState();
    list->ResourceBarrier(1, &barrier);
    // The same struct is reused for the destination; the EDRAM transition is already recorded by
    // the call above. The shader's writes must be complete before the copy to the readback buffer.
    barrier.Transition = {dest.Get(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                          D3D12_RESOURCE_STATE_COPY_SOURCE};
    list->ResourceBarrier(1, &barrier);
    list->CopyBufferRegion(readback.Get(), 0, dest.Get(), 0, kDestSize);
    // Waits for the GPU, so the local buffers and the descriptor heap outlive the work that uses
    // them.
    if (!SubmitAndWait(list)) return {};
    const std::vector<uint8_t> bytes = ReadBack(readback.Get(), kDestSize);
    std::vector<uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  }
};

// Indices 0 to 3 are the Fast shaders and 4 to 8 the Full ones, each built with and without a draw
// resolution scale: 18 containers. No fixture is used, as the check needs only the built bytes.
TEST(ResolveCopyShaders, GeneratedCopyShadersPassTheOracle) {
  for (uint32_t index = 0; index < 9; ++index) {
    for (const bool scaled : {false, true}) {
      SCOPED_TRACE(::testing::Message() << index << (scaled ? " scaled" : ""));
      Expected<std::vector<uint8_t>> code = BuildD3D12ResolveCopyShader(index, scaled);
      ASSERT_TRUE(code) << code.error().message;
      EXPECT_EQ(testing::CheckDXBCContainer(*code), "");
    }
  }
}

// Fast copies move words without converting them, so the comparison is exact. Selections of 4 and
// above still take a single sample: 5 takes sample 2 and the others sample 0. On a 2x surface
// sample 2 lies where sample 0 does, because only its low bit picks a row.
TEST_F(ResolveCopyShaderTest, FastCopiesTakeTheSelectedSampleOfEveryPixelSwappedAsAsked) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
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
    // 1x and 2x surfaces share a shader and 4x has its own: 0 and 1 for 32 bits a pixel, 2 and 3
    // for 64.
    const uint32_t index = (c.is_64bpp ? 2 : 0) + (c.msaa_samples == 2 ? 1 : 0);
    // A surface of 1280 pixels a row (a 2x one's rows twice as many).
    const uint32_t pitch_tiles = c.is_64bpp ? 32 : 16;
    // A nonzero base makes a shader that ignores it fail. The farthest sample the 4x 64bpp cases
    // read is in tile 3 + 32 + 3 = 38, well inside the filled 256.
    const uint32_t base_tile = 3;
    // The fields must sit at the bits the shaders unpack. For "64bpp 1x, endian 4" the first word
    // is 32 | 3 << 13 | 15 << 24 | 1 << 28 = 0x1F006020. The 1 in the second word is the source
    // offset in units of 8 pixels, and the 1s at bits 20 and 24 of the fourth are the
    // destination's (8, 8) in the same units.
    const uint32_t constants[5] = {
        pitch_tiles | c.msaa_samples << 10 | uint32_t(c.depth) << 12 | base_tile << 13 | c.edram_format << 24 |
            uint32_t(c.is_64bpp) << 28,
        1 | 0 << 4 | (kWidth / 8) << 5,
        c.endian | uint32_t(c.three_d) << 3 | c.slice << 4 | uint32_t(c.swap) << 24,
        kDestPitch / 32 | (kDestHeight / 32) << 10 | 1u << 20 | 1u << 24 | c.sample_select << 28,
        0};
    const uint32_t pixels_per_thread = c.is_64bpp ? 4 : 8;
    // One group more across than the width fills: 64 / 8 / 8 + 1 = 2 for 32 bits a pixel and 64 /
    // 4 / 8 + 1 = 3 for 64. The count of written words below fails if a group stores nonzero words
    // past the rectangle.
    const std::vector<uint32_t> dest = Run(index, constants, kWidth / pixels_per_thread / 8 + 1, kRows / 8);
    ASSERT_EQ(dest.size(), kDestSize / 4);
    uint32_t mismatches = 0, nonzero = 0;
    const uint32_t block_log2 = c.is_64bpp ? 3 : 2;
    for (uint32_t y = 0; y < kRows; ++y) {
      for (uint32_t i = 0; i < kWidth; ++i) {
        uint32_t expected[2];
        ModelPixel(c, pitch_tiles, base_tile, i, y, expected);
        const uint32_t dx = 8 + i, dy = 8 + y;
        // The address is in bytes with tiling applied, so neighbouring pixels need not be
        // neighbours in `dest`. The two words of a 64-bit pixel are adjacent.
        const uint32_t address = c.three_d ? xenos::TiledOffset3D(dx, dy, c.slice, kDestPitch, kDestHeight, block_log2)
                                           : xenos::TiledOffset2D(dx, dy, kDestPitch, block_log2);
        for (uint32_t w = 0; w < (c.is_64bpp ? 2u : 1u); ++w) {
          const uint32_t got = dest[address / 4 + w];
          nonzero += got != 0;
          // Every mismatch is counted, but only the first four are printed.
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
    // Counts the nonzero words of the whole destination. `nonzero` counted those at the
    // rectangle's addresses, so a difference means a write landed elsewhere.
    for (uint32_t word : dest) written += word != 0;
    EXPECT_EQ(written, nonzero);
  }
}


// Full copies go through floats: unpack, sum the selected samples, scale by the bias and the
// average, then pack. For 4x selection 6 with bias 1 the factor is 2 * 0.25 = 0.5; for 2x
// selection 5 with bias -2 it is 0.25 * 0.5 = 0.125.
TEST_F(ResolveCopyShaderTest, FullCopiesConvertAverageBiasAndPackEveryPixel) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(SetupContext());
  // Some cases rest on details of the model. The 10_11_11 one asks for sample 1 of a 1x surface,
  // which EdramSampleWord finds one row down. With bias 3 the 8_8 one multiplies by 8, so a byte
  // of 31 gives 248 and one of 32 or more saturates at 255. The 128bpp endian 5 one turns the
  // words a, b, 0, 0 into 0, 0, b, a, with the bytes of each reversed.
  const FullCase cases[] = {
      // k_8_8_8_8 into k_8_8_8_8 without bias or swap: the stored words.
      {"32bpp k_8_8_8_8 unchanged", 6, false, 0, 0, 6, 0, 0, 0, false, false, 0, false},
      {"32bpp 4x selection 6 averages four, bias 1", 6, false, 2, 0, 6, 6, 1, 0, false, false, 0, false},
      {"32bpp 2x selection 5, bias -2, red/blue, endian 2", 6, false, 1, 2, 7, 5, -2, 2, true, false, 0, false},
      {"32bpp k_2_10_10_10_FLOAT into 11_11_10, endian 1", 6, false, 0, 3, 17, 0, 0, 1, false, false, 0, false},
      {"32bpp k_2_10_10_10_FLOAT into 10_11_11, 3D slice 2", 6, false, 0, 12, 16, 1, 0, 0, false, true, 2, false},
      {"32bpp k_16_16 into k_32_FLOAT: bounded below by -1", 6, false, 0, 4, 36, 0, 0, 0, false, false, 0, true},
      {"32bpp k_16_16 2x selection 4 into k_16_16", 6, false, 1, 4, 25, 4, 0, 3, false, false, 0, false},
      {"32bpp k_16_16_FLOAT into k_16_16_FLOAT", 6, false, 0, 6, 31, 0, 0, 0, false, false, 0, true},
      {"32bpp k_32_FLOAT word as float, 4x sample 3", 6, false, 2, 14, 36, 3, 0, 0, false, false, 0, true},
      {"16bpp k_8_8_8_8 into 5_6_5, endian 1", 5, false, 0, 0, 4, 0, 0, 1, false, false, 0, false},
      {"16bpp 1_5_5_5, endian 2 (no swap)", 5, false, 0, 0, 3, 0, 0, 2, true, false, 0, false},
      {"16bpp 6_5_5 and 4x selection 7", 5, false, 2, 2, 5, 7, 0, 0, false, false, 0, false},
      {"16bpp 8_8, 3D slice 1", 5, false, 0, 0, 10, 0, 3, 0, false, true, 1, false},
      {"16bpp 4_4_4_4", 5, false, 1, 10, 15, 1, 0, 0, false, false, 0, false},
      {"16bpp k_16 from k_16_16", 5, false, 0, 4, 24, 0, 0, 1, false, false, 0, false},
      {"16bpp k_16_FLOAT from k_16_16_FLOAT", 5, false, 0, 6, 30, 0, 0, 0, false, false, 0, true},
      {"8bpp k_8_8_8_8, endian 2 (never swaps)", 4, false, 0, 0, 2, 0, 0, 2, false, false, 0, false},
      {"8bpp k_8_8_8_8 red/blue takes byte 2", 4, false, 0, 1, 2, 0, 0, 0, true, false, 0, false},
      {"8bpp k_2_10_10_10 red/blue takes bits 20-29, 2x", 4, false, 1, 2, 2, 1, 0, 0, true, false, 0, false},
      {"8bpp 64-bit k_16_16_16_16 red/blue takes the second word", 4, true, 0, 5, 2, 0, 0, 0, true, false, 0, false},
      {"64bpp k_16_16_16_16 into k_16_16_16_16, endian 4", 7, true, 0, 5, 26, 0, 0, 4, false, false, 0, false},
      {"64bpp k_16_16_16_16_FLOAT into its own, red/blue", 7, true, 0, 7, 32, 0, 0, 0, true, false, 0, true},
      {"64bpp k_32_32_FLOAT 2x sample 1, 3D slice 3", 7, true, 1, 15, 37, 1, 0, 3, false, true, 3, true},
      {"128bpp k_32_32_FLOAT, endian 5", 8, true, 0, 15, 38, 0, 0, 5, false, false, 0, true},
      {"128bpp k_8_8_8_8 4x selection 6, endian 4", 8, false, 2, 0, 38, 6, 0, 4, false, false, 0, true},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t pitch_tiles = c.is_64bpp ? 32 : 16;
    const uint32_t base_tile = 3;
    // Besides the fields of a Fast copy, the third word carries the destination format at bit 7
    // and the bias as six bits in two's complement at bit 16: -2 & 63 = 62. Without the mask a
    // negative bias would set the bits above, the red and blue swap among them.
    const uint32_t constants[5] = {
        pitch_tiles | c.msaa_samples << 10 | base_tile << 13 | c.edram_format << 24 | uint32_t(c.is_64bpp) << 28,
        1 | 0 << 4 | (kWidth / 8) << 5,
        c.endian | uint32_t(c.three_d) << 3 | c.slice << 4 | c.dest_format << 7 | (uint32_t(c.bias) & 63) << 16 |
            uint32_t(c.swap) << 24,
        kDestPitch / 32 | (kDestHeight / 32) << 10 | 1u << 20 | 1u << 24 | c.sample_select << 28,
        0};
    // Pixels a thread handles: 8 for 8bpp, 2 for 128bpp and 4 for the rest, which gives 2, 5 and 3
    // groups across.
    const uint32_t n = c.index == 4 ? 8 : (c.index == 8 ? 2 : 4);
    const std::vector<uint32_t> dest = Run(c.index, constants, kWidth / n / 8 + 1, kRows / 8);
    ASSERT_EQ(dest.size(), kDestSize / 4);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dest.data());
    // Shader 4 writes 1 byte a pixel and shader 8 writes 16, so index - 4 is the log2 of the pixel
    // size, as in ModelFullBytes.
    const uint32_t bpp_log2 = c.index - 4;
    // Chooses 2-byte comparison for the 16-bit float formats; other float destinations are
    // compared as 4-byte floats.
    const bool halves = c.float_dest && (c.dest_format == 30 || c.dest_format == 31 || c.dest_format == 32);
    uint32_t mismatches = 0;
    // Tracked by byte, since 8bpp and 16bpp pixels share words with their neighbours.
    std::vector<bool> covered(kDestSize);
    for (uint32_t y = 0; y < kRows; ++y) {
      for (uint32_t i = 0; i < kWidth; ++i) {
        uint32_t words[4];
        ModelFullPixel(c, pitch_tiles, base_tile, i, y, words);
        const std::vector<uint8_t> expected = ModelFullBytes(c, words);
        const uint32_t dx = 8 + i, dy = 8 + y;
        const uint32_t address = c.three_d ? xenos::TiledOffset3D(dx, dy, c.slice, kDestPitch, kDestHeight, bpp_log2)
                                           : xenos::TiledOffset2D(dx, dy, kDestPitch, bpp_log2);
        const bool match = PixelBytesMatch(bytes + address, expected, c.float_dest, halves);
        // Marked even when the pixel is wrong, so a bad pixel is not reported again as a write
        // outside the rectangle.
        for (size_t o = 0; o < expected.size(); ++o) covered[address + o] = true;
        if (!match && mismatches++ < 4) {
          ADD_FAILURE() << "pixel " << i << ", " << y << ": " << HexBytes(bytes + address, expected.size())
                        << " against " << HexBytes(expected.data(), expected.size());
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
    uint32_t outside = 0;
    for (uint32_t o = 0; o < kDestSize; ++o) outside += !covered[o] && bytes[o];
    EXPECT_EQ(outside, 0u);
  }
}

// The byte of scaled destination pixel (dx, dy) in the scaled layout of a
// 2D destination of `pitch` pixels, pixels of 2^b bytes in units of `unit`.
uint32_t ScaledOffset(uint32_t dx, uint32_t dy, uint32_t sx, uint32_t sy, uint32_t b, uint32_t unit,
                      uint32_t pitch) {
  // `j` is the number of pixels in a unit and `u` the unit along the row. Each unscaled unit grows
  // into sx * sy units, stored column by column. For pixel (5, 1) at 2 x 2 with b = 2 and unit 16:
  // j = 4, u = 1, the tiled offset is 0, then 16 * (1 * 2 + 1) + 1 * 4 = 52. A unit smaller than a
  // pixel would make j zero and divide by it.
  const uint32_t j = unit >> b, u = dx / j;
  return xenos::TiledOffset2D(u / sx * j, dy / sy, pitch, b) * sx * sy + unit * (u % sx * sy + dy % sy) +
         dx % j * (1u << b);
}

TEST_F(ResolveCopyShaderTest, ScaledCopiesWriteTheScaledLayoutWithTheHalfPixelOffset) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ASSERT_TRUE(SetupContext());
  // At 2 x 2 a 32bpp copy puts pixels 0-3 of row 0 at bytes 0-15, row 1 at
  // 16-31 and pixels 4-7 of row 0 at 32-47.
  EXPECT_EQ(ScaledOffset(0, 0, 2, 2, 2, 16, 64), 0u);
  EXPECT_EQ(ScaledOffset(3, 0, 2, 2, 2, 16, 64), 12u);
  EXPECT_EQ(ScaledOffset(0, 1, 2, 2, 2, 16, 64), 16u);
  EXPECT_EQ(ScaledOffset(4, 0, 2, 2, 2, 16, 64), 32u);
  // `full` decides which of the two cases is read; the other is left value-initialized, so test
  // `full` before using either.
  struct ScaledCase {
    const char* name;
    uint32_t sx, sy;
    bool half_pixel;
    bool full;
    CopyCase fast;
    FullCase convert;
  };
  const CopyCase no_fast = {};
  const FullCase no_full = {};
  const ScaledCase cases[] = {
      {"Fast 32bpp 2x2", 2, 2, false, false, {"", false, 0, false, 14, 0, 0, false, false, 0}, no_full},
      {"Fast 32bpp 3x3 half-pixel", 3, 3, true, false, {"", false, 0, false, 14, 0, 1, false, false, 0}, no_full},
      {"Fast 32bpp depth 3x3", 3, 3, false, false, {"", false, 0, true, 0, 0, 0, false, false, 0}, no_full},
      {"Fast 32bpp 4x 2x2 half-pixel", 2, 2, true, false, {"", false, 2, false, 14, 1, 0, false, false, 0}, no_full},
      {"Fast 64bpp 3x2 half-pixel, endian 4", 3, 2, true, false, {"", true, 0, false, 15, 0, 4, false, false, 0},
       no_full},
      {"Full 32bpp k_8_8_8_8 2x2", 2, 2, false, true, no_fast,
       {"", 6, false, 0, 0, 6, 0, 0, 0, false, false, 0, false}},
      {"Full 8bpp 3x3 half-pixel", 3, 3, true, true, no_fast,
       {"", 4, false, 0, 0, 2, 0, 0, 0, false, false, 0, false}},
      {"Full 16bpp 5_6_5 2x2", 2, 2, false, true, no_fast, {"", 5, false, 0, 0, 4, 0, 0, 0, false, false, 0, false}},
      {"Full 64bpp k_16_16_16_16 3x3 half-pixel", 3, 3, true, true, no_fast,
       {"", 7, true, 0, 5, 26, 0, 0, 0, false, false, 0, false}},
      {"Full 128bpp 2x2", 2, 2, true, true, no_fast, {"", 8, false, 0, 0, 38, 0, 0, 0, false, false, 0, true}},
  };
  ID3D12Device* device = provider().GetDevice();
  for (const ScaledCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool is_64bpp = c.full ? c.convert.is_64bpp : c.fast.is_64bpp;
    const uint32_t msaa = c.full ? c.convert.msaa_samples : c.fast.msaa_samples;
    // Full cases name their shader; for Fast ones it follows from the pixel size and sample count
    // as in the unscaled test.
    const uint32_t index = c.full ? c.convert.index : (is_64bpp ? 2 : 0) + (msaa == 2 ? 1 : 0);
    Expected<std::vector<uint8_t>> code = BuildD3D12ResolveCopyShader(index, true);
    ASSERT_TRUE(code) << code.error().message;
    // The scaled shader is built here and passed to Run in place of the cache's pipeline for the
    // index. It uses the cache's root signature because Run binds its constants and tables through
    // that one.
    ComPtr<ID3D12PipelineState> pipeline =
        CreateComputePipeline(device, code->data(), code->size(), cache().GetResolveCopyRootSignature());
    ASSERT_TRUE(pipeline);
    // Tiles grow with the scale, so the 327,680 filled words hold fewer of them. The 4x case at 2
    // x 2 reads farthest, up to tile 17 of 5120 words, which ends at word 92,160.
    const uint32_t pitch_tiles = 16, base_tile = 0;
    const uint32_t format = c.full ? c.convert.edram_format : c.fast.edram_format;
    const uint32_t endian = c.full ? c.convert.endian : c.fast.endian;
    // The width stays in unscaled pixels, with the scale beside it at bits 16 and 19 and the
    // half-pixel flag at bit 29 of the first word. Swap, bias, 3D and slice are not packed here,
    // so a case that sets them needs them added.
    const uint32_t constants[5] = {
        pitch_tiles | msaa << 10 | uint32_t(!c.full && c.fast.depth) << 12 | base_tile << 13 | format << 24 |
            uint32_t(is_64bpp) << 28 | uint32_t(c.half_pixel) << 29,
        1 | (kWidth / 8) << 5 | c.sx << 16 | c.sy << 19,
        endian | (c.full ? c.convert.dest_format << 7 : 0u),
        kDestPitch / 32 | (kDestHeight / 32) << 10 | 1u << 20 | 1u << 24 |
            (c.full ? c.convert.sample_select : c.fast.sample_select) << 28,
        0};
    const uint32_t n = c.full ? (index == 4 ? 8 : (index == 8 ? 2 : 4)) : (is_64bpp ? 4 : 8);
    const uint32_t width = kWidth * c.sx, rows = kRows * c.sy;
    const std::vector<uint32_t> dest = Run(index, constants, (width / n + 7) / 8 + 1, rows / 8, pipeline.Get());
    ASSERT_EQ(dest.size(), kDestSize / 4);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dest.data());
    const uint32_t b = c.full ? index - 4 : (is_64bpp ? 3 : 2);
    // The run of bytes kept together in the scaled layout: 8 for the 8bpp shader and 16 for the
    // others, so 8 pixels at 8bpp or 16bpp, 4 at 32bpp, 2 at 64bpp and 1 at 128bpp.
    const uint32_t unit = c.full && index == 4 ? 8 : 16;
    // Half the scale, rounded down: 1 for both 2 and 3. Pixels left of hx or above hy take the
    // value of column hx or row hy, so at 3 x 3 column 0 repeats column 1 and the rest are
    // unchanged. In the loop below `sy` is that source row, while c.sy is the scale.
    const uint32_t hx = c.half_pixel ? c.sx / 2 : 0, hy = c.half_pixel ? c.sy / 2 : 0;
    uint32_t mismatches = 0;
    for (uint32_t y = 0; y < rows; ++y) {
      for (uint32_t i = 0; i < width; ++i) {
        // The pixel whose value it takes.
        const uint32_t si = i < hx ? hx : i, sy = y < hy ? hy : y;
        std::vector<uint8_t> expected;
        if (c.full) {
          uint32_t words[4];
          ModelFullPixel(c.convert, pitch_tiles, base_tile, si, sy, words, c.sx, c.sy);
          expected = ModelFullBytes(c.convert, words);
        } else {
          uint32_t words[2];
          ModelPixel(c.fast, pitch_tiles, base_tile, si, sy, words, c.sx, c.sy);
          // The model's words are compared as bytes in memory order, the form ModelFullBytes
          // already returns.
          const uint8_t* word_bytes = reinterpret_cast<const uint8_t*>(words);
          expected.assign(word_bytes, word_bytes + (is_64bpp ? 8 : 4));
        }
        // The rectangle's corner (8, 8) scales with the surface, so at 3 x 2 it starts at scaled
        // pixel (24, 16).
        const uint32_t address = ScaledOffset(8 * c.sx + i, 8 * c.sy + y, c.sx, c.sy, b, unit, kDestPitch);
        // `halves` is false because the only float destination among these cases holds 32-bit
        // floats; a 16-bit one would have to pass true.
        const bool match = PixelBytesMatch(bytes + address, expected, c.full && c.convert.float_dest, false);
        if (!match && mismatches++ < 4) {
          ADD_FAILURE() << "scaled pixel " << i << ", " << y << ": " << HexBytes(bytes + address, expected.size())
                        << " against " << HexBytes(expected.data(), expected.size());
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

}  // namespace
}  // namespace qel::gpu::d3d12
