// The rasterizer-ordered view path on lavapipe, which has no such views: the
// processor's seam reports them and translated shaders drop the ordering.
// Resolve clears of the EDRAM buffer are compute dispatches; the barriers
// between draws and compute writes follow the buffer's modification status.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "kResolveClear32bppCs.h"
#include "kResolveClear64bppCs.h"
#include "kResolveDownscaleCs.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using testing::Record;
using testing::Records;
using Kind = RecordedCommandList::Kind;
using Cache = D3D12RenderTargetCache;
namespace reg = xenos::reg;

// Fixture that puts the cache on the interlock path and drives it without real draws. SetResolve
// fills registers and guest memory, Resolve runs the cache on them, and the two counters read back
// the deferred command list. That list is the one the processor is recording now, so the counts
// are only comparable within a submission.
class InterlockPathTest : public D3D12CommandProcessorTest {
 protected:
  // The path setting and the reported view support are put in place before the context is set up.
  // The last assertion stops a test early if the cache still came up on another path.
  void SetUp() override {
    D3D12CommandProcessorTest::SetUp();
    ASSERT_TRUE(driver_.d3d12_settings().render_target_path.Set("rov"));
    processor_->SetRasterizerOrderedViewsForTesting(true);
    ASSERT_TRUE(SetupContextPastFirstSubmission());
    ASSERT_EQ(cache().GetPath(), Cache::Path::kPixelShaderInterlock);
  }
  Cache& cache() { return *processor_->GetRenderTargetCache(); }

  // A resolve of the rectangle (0, 0)-(width, height) of a surface of
  // `msaa_samples` (log2) that clears as `copy_control` says and copies
  // nothing (the destination is not a colour format).
  void SetResolve(uint32_t width, uint32_t height, uint32_t msaa_samples, uint32_t copy_control) {
    // Three corners as x, y pairs: (0, 0), (width, 0) and (0, height). The fourth corner follows
    // from them.
    const float values[6] = {0.0f, 0.0f, float(width), 0.0f, 0.0f, float(height)};
    for (uint32_t i = 0; i < 6; ++i) {
      const uint32_t bits = std::bit_cast<uint32_t>(values[i]);
      // Stores each float most significant byte first. Width 160 is 0x43200000, so with i = 2 the
      // bytes 43 20 00 00 land at 0x1008.
      for (uint32_t b = 0; b < 4; ++b) memory_.data()[0x1000 + 4 * i + b] = uint8_t(bits >> (24 - 8 * b));
    }
    // 0x1000 is where the floats were just stored, and 0x18 in the next word is the 24 bytes they
    // take.
    processor_->WriteRegister(reg::SHADER_CONSTANT_FETCH_00_0, 0x1000 | 3);
    processor_->WriteRegister(reg::SHADER_CONSTANT_FETCH_00_0 + 1, 0x18 | 2);
    // Both scissors reach 8191 in each direction, so they do not cut the rectangles used here, the
    // widest being 160.
    processor_->WriteRegister(reg::PA_SC_WINDOW_SCISSOR_BR, 8191 | (8191u << 16));
    processor_->WriteRegister(reg::PA_SC_SCREEN_SCISSOR_BR, 8191 | (8191u << 16));
    // The pitch sits in the low bits and the sample count starts at bit 16: 4x (2) gives 0x20500.
    processor_->WriteRegister(reg::RB_SURFACE_INFO, 1280 | msaa_samples << 16);
    processor_->WriteRegister(reg::RB_COPY_DEST_INFO, uint32_t(xenos::TextureFormat::k_DXT1) << 7);
    processor_->WriteRegister(reg::RB_COPY_DEST_PITCH, 1280 | (720u << 16));
    processor_->WriteRegister(reg::RB_COPY_DEST_BASE, 0x100000);
    processor_->WriteRegister(reg::RB_COPY_CONTROL, copy_control);
  }
  // Returns the cache's result instead of asserting it, so a caller may ignore it, but expects a
  // copied length of zero each time.
  bool Resolve() {
    uint32_t address = 0, length = 0;
    const bool result = cache().Resolve(memory_, *processor_->GetSharedMemory(), *processor_->GetTextureCache(),
                                        address, length);
    EXPECT_EQ(length, 0u);
    return result;
  }
  // The dispatches recorded so far, and the UAV barriers on the EDRAM
  // buffer.
  std::vector<std::pair<uint32_t, uint32_t>> Dispatches() {
    // Pairs are the x and y group counts in recording order; z is checked to be 1 and dropped.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const Record& record : Records(processor_->GetDeferredCommandList())) {
      if (record.kind != Kind::kDispatch) continue;
      uint32_t xyz[3];
      std::memcpy(xyz, record.arguments, sizeof(xyz));
      EXPECT_EQ(xyz[2], 1u);
      out.emplace_back(xyz[0], xyz[1]);
    }
    return out;
  }
  uint32_t EdramUavBarriers() {
    uint32_t count = 0;
    for (const Record& record : Records(processor_->GetDeferredCommandList())) {
      if (record.kind != Kind::kResourceBarrier) continue;
      uint32_t n = 0;
      std::memcpy(&n, record.arguments, 4);
      // The arguments hold the barrier count in the first four bytes and the barrier array from
      // byte 8. One record can carry several barriers, so barriers are counted and not records.
      for (uint32_t i = 0; i < n; ++i) {
        D3D12_RESOURCE_BARRIER barrier;
        std::memcpy(&barrier, record.arguments + 8 + i * sizeof(barrier), sizeof(barrier));
        // The type is tested first because UAV is a union member that means something only for
        // that type. The comparison adds 0 or 1.
        count += barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_UAV && barrier.UAV.pResource == cache().GetEdramBuffer();
      }
    }
    return count;
  }
};

TEST_F(InterlockPathTest, ClearsDispatchDepthThenColourWithTheGroupCountsOfTheSurface) {
  // Width 160 (20 units of 8) and height 16 (2 rows of 8): 1x (20 + 7) / 8
  // by 2 groups, 4x (40 + 7) / 8 by 4.
  struct Case {
    // As a log2, 2 means 4x, which doubles both directions: 160 x 16 pixels become 320 x 32
    // samples, hence 40 units and 4 rows.
    uint32_t msaa_samples;
    std::pair<uint32_t, uint32_t> groups;
  };
  for (const Case& c : {Case{0, {3, 2}}, Case{2, {5, 4}}}) {
    SCOPED_TRACE(c.msaa_samples);
    ASSERT_TRUE(processor_->BeginSubmission());
    // Dispatches already in the list are skipped by indexing from here.
    const size_t before = Dispatches().size();
    // Clear depth (bit 9) and colour (bit 8).
    SetResolve(160, 16, c.msaa_samples, 3u << 8);
    ASSERT_TRUE(Resolve());
    const std::vector<std::pair<uint32_t, uint32_t>> dispatches = Dispatches();
    ASSERT_EQ(dispatches.size(), before + 2);
    EXPECT_EQ(dispatches[before], c.groups);
    EXPECT_EQ(dispatches[before + 1], c.groups);
    EXPECT_EQ(cache().GetEdramBufferModificationStatus(), Cache::EdramBufferModificationStatus::kViaUnorderedAccess);
    // Ending the submission gives the next case a list of its own.
    ASSERT_TRUE(processor_->EndSubmission(false));
  }
  // A zero-width rectangle records nothing, not even a clear.
  ASSERT_TRUE(processor_->BeginSubmission());
  SetResolve(0, 16, 0, 3u << 8);
  Resolve();
  // Compared with nothing recorded at all, not with an earlier count: the four dispatches of the
  // two cases went with their submissions.
  EXPECT_TRUE(Dispatches().empty());
}

TEST_F(InterlockPathTest, DrawsShareNoBarrierAndAClearBetweenThemAddsOne) {
  ASSERT_TRUE(processor_->BeginSubmission());
  auto words = gpu::testing::AssembleUcode(gpu::testing::UcodeText().Cf("      exece").Build(),
                                           xenos::ShaderType::kVertex);
  // The cache update takes a shader, so the smallest one, a lone exece, is assembled and analysed.
  // The result is checked before it is dereferenced.
  ASSERT_TRUE(words);
  Shader shader(xenos::ShaderType::kVertex, 1, words->data(), words->size(), std::endian::native);
  string::StringBuffer buffer;
  shader.AnalyzeUcode(buffer);
  processor_->WriteRegister(reg::RB_SURFACE_INFO, 1280);
  processor_->WriteRegister(reg::RB_COLOR_INFO, 0);
  // Barriers recorded by the setup are left out by counting from this baseline.
  const uint32_t at_start = EdramUavBarriers();
  ASSERT_TRUE(cache().Update(true, 0, 0xF, shader));
  ASSERT_TRUE(cache().Update(true, 0, 0xF, shader));
  // Pending barriers show up in the list only once flushed; without this the count below would
  // prove nothing.
  processor_->FlushBarriers();
  EXPECT_EQ(EdramUavBarriers(), at_start) << "ordered draws need no barrier between them";
  EXPECT_EQ(cache().GetEdramBufferModificationStatus(),
            Cache::EdramBufferModificationStatus::kViaPixelShaderInterlock);
  // Bit 8 alone clears colour only. The buffer's writes change from interlock to unordered access
  // here and back again at the next update, and each change costs one barrier.
  SetResolve(160, 16, 0, 1u << 8);
  ASSERT_TRUE(Resolve());
  ASSERT_TRUE(cache().Update(true, 0, 0xF, shader));
  processor_->FlushBarriers();
  // One before the clear (after the draws) and one before the next draw.
  EXPECT_EQ(EdramUavBarriers(), at_start + 2);
  // A barrier request on an unmodified buffer does nothing.
  cache().RequestPixelShaderInterlockBarrier();
  processor_->FlushBarriers();
  EXPECT_EQ(EdramUavBarriers(), at_start + 3);
  // The first request added a barrier because the last update had left the buffer modified. It
  // also reset that status, so this second request finds nothing to wait for and the count stays
  // at three.
  cache().RequestPixelShaderInterlockBarrier();
  processor_->FlushBarriers();
  EXPECT_EQ(EdramUavBarriers(), at_start + 3);
}

// Needs no device or fixture, since the containers are checked as plain bytes. The check returns
// text, so a failure prints what it found.
TEST(ResolveBuiltinShaders, ClearAndDownscaleShadersPassTheOracle) {
  EXPECT_EQ(testing::CheckDXBCContainer(kResolveClear32bppCs), "");
  EXPECT_EQ(testing::CheckDXBCContainer(kResolveClear64bppCs), "");
  EXPECT_EQ(testing::CheckDXBCContainer(kResolveDownscaleCs), "");
}

// Clears through the processor, then copies colour tile 0 and depth tile 100 out with a separate
// command list and compares them word by word.
TEST_F(InterlockPathTest, ClearShadersWriteTheRectangleOfTheSurfaceWithDepthRowsHalfSwapped) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  struct Case {
    const char* name;
    xenos::ColorRenderTargetFormat format;
  };
  for (const Case& c : {Case{"32bpp", xenos::ColorRenderTargetFormat::k_8_8_8_8},
                        Case{"64bpp", xenos::ColorRenderTargetFormat::k_32_32_FLOAT}}) {
    SCOPED_TRACE(c.name);
    const bool is_64bpp = xenos::IsColorRenderTargetFormat64bpp(c.format);
    ASSERT_TRUE(processor_->BeginSubmission());
    // Colour at tile 0, depth at tile 100; 40 x 16 pixels, the left half of
    // a 32bpp tile (all of a 64bpp one).
    SetResolve(40, 16, 0, 3u << 8);
    processor_->WriteRegister(reg::RB_COLOR_INFO, uint32_t(c.format) << 16);
    processor_->WriteRegister(reg::RB_DEPTH_INFO, 100);
    // The three clear values differ, so a word written from the wrong register counts as a
    // mismatch.
    processor_->WriteRegister(reg::RB_COLOR_CLEAR, 0xC0C0C0C1u);
    processor_->WriteRegister(reg::RB_COLOR_CLEAR_LO, 0xC2C2C2C3u);
    processor_->WriteRegister(reg::RB_DEPTH_CLEAR, 0xD0D0D0D1u);
    ASSERT_TRUE(Resolve());
    ASSERT_TRUE(processor_->EndSubmission(false));
    // The submission just ended is the current number minus one. Its fence is checked before
    // another list copies from the same buffer.
    processor_->CheckSubmissionFence(processor_->GetCurrentSubmission() - 1);

    // The buffer is 2048 tiles of 80 x 16 words, or 5120 bytes each.
    const uint64_t tile_bytes = cache().GetEdramBufferSize() / 2048;
    ComPtr<ID3D12Resource> readback = CreateBuffer(tile_bytes * 2, D3D12_HEAP_TYPE_READBACK);
    testing::OpenList open = OpenCommandList();
    ASSERT_TRUE(open.list);
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition = {cache().GetEdramBuffer(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES,
                          cache().GetEdramBufferState(), D3D12_RESOURCE_STATE_COPY_SOURCE};
    open.list->ResourceBarrier(1, &barrier);
    open.list->CopyBufferRegion(readback.Get(), 0, cache().GetEdramBuffer(), 0, tile_bytes);
    open.list->CopyBufferRegion(readback.Get(), tile_bytes, cache().GetEdramBuffer(), 100 * tile_bytes, tile_bytes);
    // Puts the buffer back into the state the cache still has on record; otherwise the next case
    // would start its transitions from a wrong state.
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    open.list->ResourceBarrier(1, &barrier);
    ASSERT_TRUE(SubmitAndWait(open.list.Get()));
    // Two tiles of four-byte words: 2 * 5120 / 4 = 2560.
    std::vector<uint32_t> words(tile_bytes / 2);
    void* mapping = nullptr;
    const D3D12_RANGE range = {0, size_t(tile_bytes * 2)};
    ASSERT_TRUE(SUCCEEDED(readback->Map(0, &range, &mapping)));
    std::memcpy(words.data(), mapping, tile_bytes * 2);
    readback->Unmap(0, nullptr);
    uint32_t mismatches = 0;
    for (uint32_t row = 0; row < 16; ++row) {
      for (uint32_t column = 0; column < 80; ++column) {
        const uint32_t color = words[row * 80 + column];
        // The depth tile follows the 1280 words of the colour tile. Its halves are swapped, so
        // guest column 0 is at word 40 and column 39 at word 79.
        const uint32_t depth = words[1280 + row * 80 + column];
        // A row of 40 pixels fills 80 words at 64bpp but only 40 at 32bpp.
        const bool color_cleared = is_64bpp || column < 40;
        // At 64bpp a pixel is two words: RB_COLOR_CLEAR in the even column, RB_COLOR_CLEAR_LO in
        // the odd one.
        const uint32_t color_value = column & 1 && is_64bpp ? 0xC2C2C2C3u : 0xC0C0C0C1u;
        if ((color == color_value) != color_cleared || (color_cleared && color != color_value)) ++mismatches;
        // Depth guest columns 0-39 are stored in the right half.
        if ((depth == 0xD0D0D0D1u) != (column >= 40)) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

}  // namespace
}  // namespace qel::gpu::d3d12
