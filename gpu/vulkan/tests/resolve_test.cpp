// Resolves through the command processor on lavapipe: EDRAM clears and
// copies into guest memory, read back and untiled with the core's layout.

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/texture_layout.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "gpu/vulkan/tests/triangle_stream.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "gpu/vulkan/vulkan_shared_memory.h"
#include "runtime/app/driver_context.h"

namespace qel::gpu::vulkan {
namespace {

namespace reg = xenos::reg;

class ResolveTest : public testing::InterlockResolveFixture {
 protected:
  static constexpr uint32_t kDestBase = kResolveDestBase, kWidth = kResolveWidth, kHeight = kResolveHeight;

  // Fills the whole area with `outer` and the middle with `inner` as the
  // k_8_8_8_8 render target at tile 0.
  void ClearColor(uint32_t outer, uint32_t inner) {
    Write(reg::RB_COLOR_INFO, 0);
    Write(reg::RB_COPY_CONTROL, 1u << 8);
    for (const auto& [value, rectangle] : {std::pair{outer, std::array<float, 4>{0, 0, kWidth, kHeight}},
                                           std::pair{inner, std::array<float, 4>{16, 8, 48, 24}}}) {
      Write(reg::RB_COLOR_CLEAR, value);
      Write(reg::RB_COLOR_CLEAR_LO, value);
      SetRectangle(rectangle[0], rectangle[1], rectangle[2], rectangle[3]);
      ASSERT_TRUE(processor_->IssueCopy());
    }
  }

  // Clears the area to 0x11223344 and draws the triangle (0, 0), (64, 0),
  // (0, 32) in red and blue (0xFFFF00FF), then copies the area into guest
  // memory with `dest_info` as RB_COPY_DEST_INFO, through the PM4 stream.
  void DrawTriangleAndCopy(uint32_t dest_info) {
    ASSERT_TRUE(driver_.async_shader_compilation.Set(false));
    ClearColor(0x11223344, 0x11223344);

    constexpr uint32_t kStream = 0x20000;
    gpu::testing::Pm4Builder pm4(memory_.data(), kStream);
    ASSERT_TRUE(testing::AppendTriangleDraw(pm4, {1, 0, 1, 1}));
    // The copy: a rectangle list of the area in copy mode.
    pm4.Type0(reg::RB_MODECONTROL, {6})
        .Type0(reg::RB_COPY_CONTROL, {0})
        .Type0(reg::RB_COPY_DEST_INFO, {dest_info})
        .Type3(xenos::pm4::DRAW_INDX_2, {8 | (2u << 6) | (3u << 16)});
    SetRectangle(0, 0, kWidth, kHeight);
    std::memset(memory_.data() + kDestBase, 0, kWidth * kHeight * 4);
    processor_->ExecutePacket(kStream, pm4.words());
  }

  uint32_t GuestTexel(uint32_t x, uint32_t y) {
    uint32_t value;
    std::memcpy(&value, memory_.data() + kDestBase + xenos::TiledOffset2D(x, y, kWidth, 2), 4);
    return value;
  }
};

TEST_F(ResolveTest, ClearedEdramIsCopiedIntoGuestMemoryAsATiledTexture) {
  if (!processor_) return;
  ASSERT_TRUE(driver_.readback_resolve.Set("full"));
  // Clear everything to one value and a middle rectangle to another; the
  // destination format is k_8_8_8_8 with the 8-in-32 swap.
  Write(reg::RB_COPY_DEST_INFO, 2 | (6u << 7));
  Write(reg::RB_COPY_CONTROL, 1u << 8);
  Write(reg::RB_COLOR_CLEAR, 0x11223344);
  Write(reg::RB_COLOR_CLEAR_LO, 0x11223344);
  SetRectangle(0, 0, kWidth, kHeight);
  ASSERT_TRUE(processor_->IssueCopy());
  Write(reg::RB_COLOR_CLEAR, 0xA0B0C0D0);
  Write(reg::RB_COLOR_CLEAR_LO, 0xA0B0C0D0);
  SetRectangle(16, 8, 48, 24);
  ASSERT_TRUE(processor_->IssueCopy());
  Write(reg::RB_COPY_CONTROL, 0);
  SetRectangle(0, 0, kWidth, kHeight);
  std::memset(memory_.data() + kDestBase, 0, kWidth * kHeight * 4);
  ASSERT_TRUE(processor_->IssueCopy());
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const bool inner = x >= 16 && x < 48 && y >= 8 && y < 24;
      ASSERT_EQ(GuestTexel(x, y), inner ? 0xD0C0B0A0u : 0x44332211u) << x << ", " << y;
    }
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

TEST_F(ResolveTest, FastReadbackOfAnIncompleteSlotReadsNow) {
  if (!processor_) return;
  ASSERT_TRUE(driver_.readback_resolve.Set("fast"));
  Write(reg::RB_COPY_DEST_INFO, 6u << 7);
  SetRectangle(0, 0, kWidth, kHeight);
  // Each copy clears the EDRAM afterwards, so the next copy of the same key
  // reads the previous clear value; all in one submission, so the other
  // slot's copy has not completed when the next readback looks at it.
  Write(reg::RB_COPY_CONTROL, 1u << 8);
  for (uint32_t value : {0x01010101u, 0x02020202u, 0x03030303u}) {
    Write(reg::RB_COLOR_CLEAR, value);
    Write(reg::RB_COLOR_CLEAR_LO, value);
    ASSERT_TRUE(processor_->IssueCopy());
  }
  // The last copy read the EDRAM cleared to 2.
  EXPECT_EQ(GuestTexel(5, 7), 0x02020202u);
  EXPECT_EQ(GuestTexel(kWidth - 1, kHeight - 1), 0x02020202u);
  EXPECT_TRUE(log_.DebugMessages().empty());
}

TEST_F(ResolveTest, SomeReadsARangeBackUntilItsSecondBufferExists) {
  if (!processor_) return;
  Write(reg::RB_COPY_DEST_INFO, 6u << 7);
  SetRectangle(0, 0, kWidth, kHeight);
  Write(reg::RB_COPY_CONTROL, 1u << 8);
  auto copy_and_clear = [&](uint32_t clear) {
    Write(reg::RB_COLOR_CLEAR, clear);
    Write(reg::RB_COLOR_CLEAR_LO, clear);
    ASSERT_TRUE(processor_->IssueCopy());
  };
  ASSERT_TRUE(driver_.readback_resolve.Set("none"));
  copy_and_clear(0x01010101);
  ASSERT_TRUE(driver_.readback_resolve.Set("some"));
  copy_and_clear(0x02020202);
  EXPECT_EQ(GuestTexel(3, 3), 0x01010101u);
  std::memset(memory_.data() + kDestBase, 0, kWidth * kHeight * 4);
  copy_and_clear(0x03030303);
  copy_and_clear(0x04040404);
  EXPECT_EQ(GuestTexel(3, 3), 0u);
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// Without readback the resolved texels exist only in the GPU's copy of guest
// memory: its pages must stay valid past the frame end (which keeps only
// GPU-written pages valid), or a texture sampled in a later frame re-uploads
// the stale guest bytes over them. Through the command processor, and with
// no texture cache to tell.
TEST_F(ResolveTest, ResolvedPagesStayValidPastTheFrameEnd) {
  if (!processor_) return;
  ASSERT_TRUE(driver_.readback_resolve.Set("none"));
  ASSERT_TRUE(driver_.clear_memory_page_state.Set(true));
  VulkanSharedMemory& shared = *processor_->shared_memory();
  const uint32_t page_size_log2 = shared.GetPageSizeLog2();
  Write(reg::RB_COPY_DEST_INFO, 6u << 7);
  Write(reg::RB_COPY_CONTROL, 0);
  SetRectangle(0, 0, kWidth, kHeight);
  for (const bool with_texture_cache : {true, false}) {
    SCOPED_TRACE(with_texture_cache ? "with the texture cache" : "without a texture cache");
    const uint32_t base = with_texture_cache ? kDestBase : kDestBase + 0x10000;
    Write(reg::RB_COPY_DEST_BASE, base);
    uint32_t address = 0, length = 0;
    if (with_texture_cache) {
      ASSERT_TRUE(processor_->IssueCopy());
      address = base;
      length = kWidth * kHeight * 4;
    } else {
      ASSERT_TRUE(processor_->BeginSubmission(true));
      ASSERT_TRUE(processor_->render_target_cache()->Resolve(memory_, shared, nullptr, address, length));
      ASSERT_EQ(address, base);
    }
    ASSERT_GT(length, 0u);
    ASSERT_TRUE(processor_->EndSubmission(true));
    for (uint32_t page = address >> page_size_log2; page <= (address + length - 1) >> page_size_log2; ++page) {
      EXPECT_TRUE(shared.IsPageValid(page)) << page;
      EXPECT_TRUE(shared.IsPageGPUWritten(page)) << page;
    }
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

TEST_F(ResolveTest, ReadbackPairsAgeOut) {
  if (!processor_) return;
  auto& pairs = processor_->readback_resolve_buffers();
  ASSERT_TRUE(processor_->BeginSubmission(true));
  const uint64_t first = processor_->GetCurrentFrame();
  pairs[1].last_used_frame = first;
  // Each frame opening ages the pairs.
  for (uint64_t frame = first + 1; frame <= first + 61; ++frame) {
    ASSERT_TRUE(processor_->EndSubmission(true));
    ASSERT_TRUE(processor_->BeginSubmission(true));
    ASSERT_EQ(processor_->GetCurrentFrame(), frame);
    EXPECT_EQ(pairs.contains(1), frame <= first + 60) << frame;
  }
  for (uint64_t key = 10; key < 10 + 257; ++key) pairs[key].last_used_frame = processor_->GetCurrentFrame();
  processor_->EvictReadbackBuffers(pairs);
  EXPECT_EQ(pairs.size(), VulkanCommandProcessor::kMaxReadbackBuffers);
}


class ReadbackTest : public testing::CommandProcessorFixture {};

// Guest bytes go to the GPU with the range request; the guest copy is then
// wiped, and the readback brings the GPU's bytes back.
TEST_F(ReadbackTest, MemexportRangesReturnToGuestMemory) {
  if (!processor_) return;
  ASSERT_TRUE(processor_->SetupContext());
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast);
    // Each pass uses memory of its own: a requested range stays valid.
    const uint32_t base = fast ? 0x8000 : 0x2000;
    const std::vector<draw_state::MemExportRange> ranges = {{base / 4, 256}, {(base + 0x1000) / 4, 64}};
    for (uint32_t i = 0; i < 0x2000; ++i) memory_.data()[base + i] = uint8_t(i * 7 + fast);
    ASSERT_TRUE(processor_->BeginSubmission(true));
    ASSERT_TRUE(processor_->shared_memory()->RequestRange(base, 0x2000));
    // Only the two ranges come back.
    std::vector<uint8_t> expected(0x2000, 0);
    std::memcpy(expected.data(), memory_.data() + base, 256);
    std::memcpy(expected.data() + 0x1000, memory_.data() + base + 0x1000, 64);
    std::memset(memory_.data() + base, 0, 0x2000);
    if (fast) {
      processor_->ReadbackMemexportFast(ranges, 320);
    } else {
      processor_->ReadbackMemexport(ranges, 320);
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), memory_.data() + base));
  }
  // The fast pair's other buffer is read once its copy completed.
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  EXPECT_EQ(processor_->readback_memexport_buffers().size(), 1u);
  EXPECT_TRUE(log_.DebugMessages().empty());
}

TEST_F(ReadbackTest, ScratchBufferGrowsInSixteenMebibyteSteps) {
  if (!processor_) return;
  ASSERT_TRUE(processor_->SetupContext());
  EXPECT_FALSE(processor_->AcquireScratchBuffer(1, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT)
                   .buffer());  // no submission open
  ASSERT_TRUE(processor_->BeginSubmission(true));
  {
    auto first = processor_->AcquireScratchBuffer(1, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    EXPECT_NE(first.buffer(), VK_NULL_HANDLE);
    EXPECT_EQ(processor_->scratch_buffer_size(), uint64_t{16} << 20);
    EXPECT_FALSE(
        processor_->AcquireScratchBuffer(1, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT).buffer());
  }
  {
    auto grown = processor_->AcquireScratchBuffer((uint64_t{17} << 20), VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                                  VK_ACCESS_SHADER_WRITE_BIT);
    EXPECT_NE(grown.buffer(), VK_NULL_HANDLE);
    EXPECT_EQ(processor_->scratch_buffer_size(), uint64_t{32} << 20);
  }
  EXPECT_FALSE(processor_->IsScratchBufferUsed());
  EXPECT_TRUE(processor_->EndSubmission(false));
}

TEST_F(ReadbackTest, OcclusionSampleCountsAreClamped) {
  if (!processor_) return;
  ASSERT_TRUE(processor_->SetupContext());
  for (const uint64_t count : {uint64_t{5}, uint64_t{1} << 40}) {
    uint8_t expected[32];
    CommandProcessor::WriteSampleCounts(expected, uint32_t(std::min<uint64_t>(count, 0xFFFFFFFF)));
    processor_->WriteOcclusionSampleCount(0x80005000, count);
    EXPECT_EQ(std::memcmp(memory_.data() + 0x5000, expected, 32), 0) << count;
  }
}

// The host render target path: clears go into render target images, copies
// dump the render targets into the EDRAM buffer first, and a target that
// takes over tiles of another in a new format receives their EDRAM bits.
// Parameters: stencil export, sample rate shading.
class HostRenderTargetResolveTest : public ResolveTest,
                                    public ::testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  void SetUp() override {
    CommandProcessorFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Without stencil export, depth transfers write the stencil one bit per
    // draw; without sample rate shading, multisampled destinations take one
    // pipeline per sample.
    const auto [stencil_export, sample_rate_shading] = GetParam();
    if (!stencil_export) device().ext_VK_EXT_shader_stencil_export = false;
    if (!sample_rate_shading) device().sampleRateShading = false;
    if ((stencil_export && !device().ext_VK_EXT_shader_stencil_export) ||
        (sample_rate_shading && !device().sampleRateShading)) {
      GTEST_SKIP() << "the device lacks a feature of this variant";
    }
    ASSERT_TRUE(processor_->SetupContext());
    ASSERT_EQ(processor_->render_target_cache()->GetPath(), RenderTargetPath::kHostRenderTargets);
    WriteResolveRegisters();
    ASSERT_TRUE(driver_.readback_resolve.Set("full"));
  }

  // Copies the area into guest memory without a swap in a texture format
  // that keeps the EDRAM words.
  void CopyRaw(uint32_t copy_control, uint32_t dest_format) {
    Write(reg::RB_COPY_CONTROL, copy_control);
    Write(reg::RB_COPY_DEST_INFO, dest_format << 7);
    SetRectangle(0, 0, kWidth, kHeight);
    std::memset(memory_.data() + kDestBase, 0, kWidth * kHeight * 4);
    ASSERT_TRUE(processor_->IssueCopy());
  }
};

// Once through the ordinary dump, once through the direct resolve path.
TEST_P(HostRenderTargetResolveTest, ClearedRenderTargetIsDumpedAndCopied) {
  if (!processor_) return;
  const auto* cache = static_cast<const VulkanRenderTargetCache*>(processor_->render_target_cache());
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct);
    ASSERT_TRUE(driver_.direct_host_resolve.Set(direct));
    ClearColor(0x11223344, 0xA0B0C0D0);
    Write(reg::RB_COPY_CONTROL, 0);
    Write(reg::RB_COPY_DEST_INFO, 2 | (6u << 7));
    SetRectangle(0, 0, kWidth, kHeight);
    std::memset(memory_.data() + kDestBase, 0, kWidth * kHeight * 4);
    const uint64_t attempts = cache->direct_resolve_attempts(), done = cache->direct_resolves_done();
    ASSERT_TRUE(processor_->IssueCopy());
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const bool inner = x >= 16 && x < 48 && y >= 8 && y < 24;
        ASSERT_EQ(GuestTexel(x, y), inner ? 0xD0C0B0A0u : 0x44332211u) << x << ", " << y;
      }
    }
    EXPECT_EQ(cache->direct_resolve_attempts() - attempts, direct ? 1u : 0u);
    EXPECT_EQ(cache->direct_resolves_done() - done, direct ? 1u : 0u);
    EXPECT_EQ(cache->direct_resolve_fallbacks(), 0u);
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// Tiles written as k_8_8_8_8 and taken over by a target of another format
// (through a clear of a corner of it) keep their EDRAM words outside the
// corner: the later copy reads them back through that target's dump.
TEST_P(HostRenderTargetResolveTest, TakenOverTilesKeepTheirEdramBits) {
  if (!processor_) return;
  struct Case {
    const char* name;
    uint32_t color_info;   // 0 for depth
    uint32_t depth_info;
    uint32_t copy_control;  // bit 2 copies depth
    uint32_t corner;        // the corner's clear value as an EDRAM word
    uint32_t dest_format;   // the copy's texture format
  };
  const Case cases[] = {
      {"k_32_FLOAT", 14u << 16, 0, 0, 0x3F800000, 36},
      {"k_16_16_FLOAT", 6u << 16, 0, 0, 0x3C003800, 31},
      {"k_8_8_8_8_GAMMA", 1u << 16, 0, 0, 0x80FF4001, 6},
      {"kD24S8", 0, 0, 4, 0x8000005A, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearColor(0x11223344, 0xA0B0C0D0);
    // The new target clears the top-left 8x8 corner and takes the rest over.
    if (c.copy_control & 4) {
      Write(reg::RB_DEPTH_INFO, c.depth_info);
      Write(reg::RB_DEPTH_CLEAR, c.corner);
      Write(reg::RB_COPY_CONTROL, 1u << 9);
    } else {
      Write(reg::RB_COLOR_INFO, c.color_info);
      Write(reg::RB_COLOR_CLEAR, c.corner);
      Write(reg::RB_COLOR_CLEAR_LO, c.corner);
      Write(reg::RB_COPY_CONTROL, 1u << 8);
    }
    SetRectangle(0, 0, 8, 8);
    Write(reg::RB_COPY_DEST_INFO, 36u << 7);
    ASSERT_TRUE(processor_->IssueCopy());
    CopyRaw(c.copy_control, c.dest_format);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // Depth holds the two 40-pixel halves of each tile exchanged: its
        // pixel x has the EDRAM word of colour pixel x +- 40 (past 63 the
        // colour target was never written).
        const uint32_t sx = (c.copy_control & 4) ? (x < 40 ? x + 40 : x - 40) : x;
        if (sx >= kWidth) continue;
        const bool corner = x < 8 && y < 8;
        const bool inner = sx >= 16 && sx < 48 && y >= 8 && y < 24;
        const uint32_t expected = corner ? c.corner : inner ? 0xA0B0C0D0u : 0x11223344u;
        ASSERT_EQ(GuestTexel(x, y), expected) << x << ", " << y;
      }
    }
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// A resolve clear of a target in tiles no other target used, copied into a
// format that keeps the EDRAM words: every pixel holds the clear value's
// bits after the trip through the host image's format.
TEST_P(HostRenderTargetResolveTest, ClearValuesComeBackAsTheirEdramWords) {
  if (!processor_) return;
  struct Case {
    const char* name;
    uint32_t color_info;  // format << 16 | base tile; 0 for depth
    uint32_t depth_info;
    uint32_t dest_format;
    uint32_t clear[2];  // the EDRAM words of a pixel; the second for 64bpp
  };
  const Case cases[] = {
      // lavapipe clears 10-bit unorm images at 8-bit precision: the fields
      // are 8-bit values widened by repeating their top bits.
      {"k_2_10_10_10", (2u << 16) | 200, 0, 7, {0xA02FFD55, 0}},
      {"k_2_10_10_10 other fields", (2u << 16) | 300, 0, 7, {0x555003FF, 0}},
      {"k_2_10_10_10_AS_10_10_10_10", (10u << 16) | 400, 0, 7, {0xFFF55602, 0}},
      {"k_16_16_16_16_FLOAT", (7u << 16) | 500, 0, 32, {0xB8003C00, 0x04007BFF}},
      {"kD24FS8", 0, (1u << 16) | 600, 22, {0x8000005A, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool depth = c.color_info == 0;
    const bool wide = ((c.color_info >> 16) & 0xF) == 7;
    if (depth) {
      Write(reg::RB_DEPTH_INFO, c.depth_info);
      Write(reg::RB_DEPTH_CLEAR, c.clear[0]);
    } else {
      Write(reg::RB_COLOR_INFO, c.color_info);
      Write(reg::RB_COLOR_CLEAR, c.clear[0]);
      Write(reg::RB_COLOR_CLEAR_LO, wide ? c.clear[1] : c.clear[0]);
    }
    Write(reg::RB_COPY_CONTROL, depth ? 1u << 9 : 1u << 8);
    SetRectangle(0, 0, kWidth, kHeight);
    ASSERT_TRUE(processor_->IssueCopy());
    std::memset(memory_.data() + kDestBase, 0, kWidth * kHeight * 8);
    CopyRaw(depth ? 4 : 0, c.dest_format);
    int mismatches = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        uint32_t texel[2] = {};
        std::memcpy(texel, memory_.data() + kDestBase + xenos::TiledOffset2D(x, y, kWidth, wide ? 3 : 2),
                    wide ? 8 : 4);
        mismatches += texel[0] != c.clear[0] || (wide && texel[1] != c.clear[1]);
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// A 4x target over the tiles of a 1x one sees each 1x pixel as one sample,
// and a 1x target taking them back sees the 4x target's samples as pixels.
// Both targets are two tiles wide, so their tiles lie on one grid.
TEST_P(HostRenderTargetResolveTest, SamplesMoveBetweenOneAndFourSampleTargets) {
  if (!processor_) return;
  const auto pattern = [](uint32_t x, uint32_t y) {
    const bool inner = x >= 16 && x < 48 && y >= 8 && y < 24;
    return inner ? 0xA0B0C0D0u : 0x11223344u;
  };
  const auto clear_corner = [&](uint32_t surface_info, uint32_t value, float size) {
    Write(reg::RB_SURFACE_INFO, surface_info);
    Write(reg::RB_COLOR_INFO, 0);
    Write(reg::RB_COPY_CONTROL, 1u << 8);
    Write(reg::RB_COLOR_CLEAR, value);
    Write(reg::RB_COLOR_CLEAR_LO, value);
    SetRectangle(0, 0, size, size);
    ASSERT_TRUE(processor_->IssueCopy());
  };
  const auto copy = [&](uint32_t sample_select, float width, float height) {
    Write(reg::RB_COPY_CONTROL, sample_select);
    Write(reg::RB_COPY_DEST_INFO, 6u << 7);  // k_8_8_8_8, no swap
    SetRectangle(0, 0, width, height);
    std::memset(memory_.data() + kDestBase, 0, kWidth * kHeight * 4);
    ASSERT_TRUE(processor_->IssueCopy());
  };
  Write(reg::RB_SURFACE_INFO, 160);
  ClearColor(0x11223344, 0xA0B0C0D0);
  // 4x, 80 pixels wide: a corner of 8x8 pixels is cleared, the rest is
  // taken over from the 1x target.
  clear_corner(80 | (2u << 16), 0x55667788, 8);
  for (uint32_t sample = 0; sample < 4; ++sample) {
    SCOPED_TRACE(sample);
    copy(sample, 32, 16);
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 32; ++x) {
        const uint32_t expected =
            x < 8 && y < 8 ? 0x55667788u : pattern(2 * x + (sample & 1), 2 * y + (sample >> 1));
        ASSERT_EQ(GuestTexel(x, y), expected) << x << ", " << y;
      }
    }
  }
  // Back to 1x: the 4x corner covers 16x16 pixels, a new 8x8 corner is
  // cleared (resolves work in 8x8 blocks).
  clear_corner(160, 0x99AABBCC, 8);
  copy(0, kWidth, kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint32_t expected = x < 8 && y < 8 ? 0x99AABBCCu : x < 16 && y < 16 ? 0x55667788u : pattern(x, y);
      ASSERT_EQ(GuestTexel(x, y), expected) << x << ", " << y;
    }
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// A 64bpp target over the tiles of a 32bpp one of the same width in tiles:
// each of its pixels holds the words of two neighbouring 32bpp pixels.
TEST_P(HostRenderTargetResolveTest, SixtyFourBitTargetTakesTwoWordsPerPixel) {
  if (!processor_) return;
  ClearColor(0x11223344, 0xA0B0C0D0);
  Write(reg::RB_SURFACE_INFO, 320);
  Write(reg::RB_COLOR_INFO, 15u << 16);  // k_32_32_FLOAT
  Write(reg::RB_COPY_CONTROL, 1u << 8);
  Write(reg::RB_COLOR_CLEAR, 0x3F800000);
  Write(reg::RB_COLOR_CLEAR_LO, 0x40000000);
  SetRectangle(0, 0, 8, 8);
  ASSERT_TRUE(processor_->IssueCopy());
  Write(reg::RB_COPY_CONTROL, 0);
  Write(reg::RB_COPY_DEST_INFO, 37u << 7);  // k_32_32_FLOAT, no swap
  SetRectangle(0, 0, kWidth / 2, kHeight);
  std::memset(memory_.data() + kDestBase, 0, kWidth * kHeight * 8);
  ASSERT_TRUE(processor_->IssueCopy());
  const auto word = [](uint32_t x, uint32_t y) {
    const bool inner = x >= 16 && x < 48 && y >= 8 && y < 24;
    return inner ? 0xA0B0C0D0u : 0x11223344u;
  };
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth / 2; ++x) {
      uint32_t texel[2];
      std::memcpy(texel, memory_.data() + kDestBase + xenos::TiledOffset2D(x, y, kWidth, 3), 8);
      const bool corner = x < 8 && y < 8;
      ASSERT_EQ(texel[0], corner ? 0x3F800000u : word(2 * x, y)) << x << ", " << y;
      ASSERT_EQ(texel[1], corner ? 0x40000000u : word(2 * x + 1, y)) << x << ", " << y;
    }
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// A PM4 stream draws a triangle into the k_8_8_8_8 render target (a host
// image) over a cleared area and resolves it with a copy draw into guest
// memory as a tiled texture: exactly the pixels whose centres lie inside
// the triangle carry its colour.
TEST_P(HostRenderTargetResolveTest, DrawnTriangleIsResolvedIntoGuestMemory) {
  if (!processor_) return;
  DrawTriangleAndCopy(6u << 7);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      ASSERT_EQ(GuestTexel(x, y), testing::TriangleCovers(x, y) ? 0xFFFF00FFu : 0x11223344u) << x << ", " << y;
    }
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// At a draw resolution scale of 2 x 2 the copy goes into the texture
// cache's scaled resolve buffer, and readback brings one sample of each
// 2 x 2 block back through the downscale: the top-left one, or the centre
// one with readback_resolve_half_pixel_offset. Pixel centres are at whole
// coordinates (PA_SU_VTX_CNTL), so the copy fills no edge.
class ScaledResolveTest : public ResolveTest {
 protected:
  void SetUp() override {
    CommandProcessorFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    graphics_.resolution_scale_x = 2;
    graphics_.resolution_scale_y = 2;
    XenosGraphicsDriverBase::SetGraphicsSettings(&graphics_);
    app::DriverContext context(&GetSettingsRegistry());
    ASSERT_TRUE(driver_.Initialize(context));
    ASSERT_TRUE(processor_->SetupContext());
    ASSERT_EQ(processor_->render_target_cache()->GetPath(), RenderTargetPath::kHostRenderTargets);
    ASSERT_TRUE(processor_->render_target_cache()->IsDrawResolutionScaled());
    // The note that scaling is experimental.
    log_.Clear();
    WriteResolveRegisters();
  }
  void TearDown() override {
    ResolveTest::TearDown();
    XenosGraphicsDriverBase::SetGraphicsSettings(nullptr);
  }

  GraphicsSettings graphics_;
};

TEST_F(ScaledResolveTest, ReadbackDownscalesTheScaledCopy) {
  if (!processor_) return;
  struct Case {
    const char* format;
    uint32_t dest_format;
    uint32_t bytes;
    uint32_t inside, outside;  // the texel values, red in the low byte
  };
  // Red and green of the target: 0xFF, 0x00 inside; 0x44, 0x33 outside.
  const Case cases[] = {
      {"k_8", 2, 1, 0xFF, 0x44},
      {"k_8_8", 10, 2, 0x00FF, 0x3344},
      {"k_8_8_8_8", 6, 4, 0xFFFF00FF, 0x11223344},
  };
  ASSERT_TRUE(driver_.readback_resolve.Set("full"));
  {
    for (const bool centre : {false, true}) {
      ASSERT_TRUE(driver_.readback_resolve_half_pixel_offset.Set(centre));
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(centre ? "centre " : "top-left ") + c.format);
        DrawTriangleAndCopy(c.dest_format << 7);
        const uint32_t bytes_log2 = uint32_t(std::countr_zero(c.bytes));
        int mismatches = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
          for (uint32_t x = 0; x < kWidth; ++x) {
            // The host sample's centre in host pixels against the edge
            // x / 128 + y / 64 < 1.
            const uint32_t hx = 2 * x + centre, hy = 2 * y + centre;
            const bool inside = 2 * hx + 1 + 4 * hy + 2 < 256;
            uint32_t texel = 0;
            std::memcpy(&texel, memory_.data() + kDestBase + xenos::TiledOffset2D(x, y, kWidth, bytes_log2),
                        c.bytes);
            mismatches += texel != (inside ? c.inside : c.outside);
          }
        }
        EXPECT_EQ(mismatches, 0);
      }
    }
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// A 24-bit float depth target whose tile a colour target took over keeps
// its own host depth for that tile: taking the tile back stores the host
// depth into the EDRAM buffer first and draws the transfer that reads it.
TEST_P(HostRenderTargetResolveTest, DepthTakingTilesBackStoresItsHostDepth) {
  if (!processor_) return;
  ASSERT_TRUE(driver_.readback_resolve.Set("none"));
  const auto* cache = static_cast<const VulkanRenderTargetCache*>(processor_->render_target_cache());
  const auto clear = [&](uint32_t copy_control, float x0, float y0) {
    Write(reg::RB_DEPTH_INFO, 1u << 16);  // kD24FS8 at tile 0
    Write(reg::RB_COLOR_INFO, 0);
    Write(reg::RB_DEPTH_CLEAR, 0x40000000);
    Write(reg::RB_COLOR_CLEAR, 0x11223344);
    Write(reg::RB_COLOR_CLEAR_LO, 0x11223344);
    Write(reg::RB_COPY_CONTROL, copy_control);
    Write(reg::RB_COPY_DEST_INFO, 6u << 7);
    SetRectangle(x0, y0, x0 + 8, y0 + 8);
    ASSERT_TRUE(processor_->IssueCopy());
  };
  clear(1u << 9, 0, 0);
  clear(1u << 8, 8, 0);
  const size_t before = testing::Commands(processor_->command_list()).size();
  clear(1u << 9, 16, 0);
  const auto commands = testing::Commands(processor_->command_list());
  bool stored = false, drawn = false;
  for (size_t i = before; i < commands.size(); ++i) {
    if (commands[i].type == RecordedCommandList::Command::kVkBindPipeline &&
        testing::At<VkPipeline>(commands[i].payload, 8) == cache->host_depth_store_pipeline(0)) {
      stored = true;
    }
    // The transfer draws come after the store.
    drawn |= stored && commands[i].type == RecordedCommandList::Command::kVkDraw;
  }
  EXPECT_TRUE(stored);
  EXPECT_TRUE(drawn);
  // The recorded work runs, under the validation layer.
  ASSERT_TRUE(processor_->IsSubmissionOpen());
  ASSERT_TRUE(processor_->EndSubmission(false));
  ASSERT_TRUE(processor_->AwaitAllSubmissionsCompletion());
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// A 2x target over the tiles of a 1x one: its pixel (x, y) has the 1x
// pixels (x, 2y) and (x, 2y + 1) as its samples, whether the device has 2x
// attachments or the target is a 4x image using two of its samples.
TEST_P(HostRenderTargetResolveTest, TwoSampleTargetTakesRowPairs) {
  if (!processor_) return;
  Write(reg::RB_SURFACE_INFO, 160);
  ClearColor(0x11223344, 0xA0B0C0D0);
  Write(reg::RB_SURFACE_INFO, 160 | (1u << 16));
  Write(reg::RB_COLOR_INFO, 0);
  Write(reg::RB_COPY_CONTROL, 1u << 8);
  Write(reg::RB_COLOR_CLEAR, 0x55667788);
  Write(reg::RB_COLOR_CLEAR_LO, 0x55667788);
  SetRectangle(0, 0, 8, 8);
  ASSERT_TRUE(processor_->IssueCopy());
  for (uint32_t sample = 0; sample < 2; ++sample) {
    SCOPED_TRACE(sample);
    Write(reg::RB_COPY_CONTROL, sample);
    Write(reg::RB_COPY_DEST_INFO, 6u << 7);
    SetRectangle(0, 0, kWidth, kHeight / 2);
    std::memset(memory_.data() + kDestBase, 0, kWidth * kHeight * 4);
    ASSERT_TRUE(processor_->IssueCopy());
    for (uint32_t y = 0; y < kHeight / 2; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint32_t y1 = 2 * y + sample;
        const bool inner = x >= 16 && x < 48 && y1 >= 8 && y1 < 24;
        const uint32_t expected = x < 8 && y < 8 ? 0x55667788u : inner ? 0xA0B0C0D0u : 0x11223344u;
        ASSERT_EQ(GuestTexel(x, y), expected) << x << ", " << y;
      }
    }
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// A 4x float depth target taking over a tile that a colour target took from
// a 1x float depth target: the transfer reads the colour words and the 1x
// target's host depth (a host depth image of another sample count). Depth
// pixels hold the two 40-sample halves of a tile exchanged, so 4x depth
// pixel x, sample 0, holds the word of colour sample 2x +- 40.
TEST_P(HostRenderTargetResolveTest, DepthTakesOverWithAnotherTargetsHostDepth) {
  if (!processor_) return;
  const auto clear = [&](uint32_t surface_info, bool depth, uint32_t value, float width, float height) {
    Write(reg::RB_SURFACE_INFO, surface_info);
    Write(reg::RB_DEPTH_INFO, 1u << 16);  // kD24FS8 at tile 0
    Write(reg::RB_COLOR_INFO, 0);
    Write(reg::RB_DEPTH_CLEAR, value);
    Write(reg::RB_COLOR_CLEAR, value);
    Write(reg::RB_COLOR_CLEAR_LO, value);
    Write(reg::RB_COPY_CONTROL, depth ? 1u << 9 : 1u << 8);
    Write(reg::RB_COPY_DEST_INFO, 6u << 7);
    SetRectangle(0, 0, width, height);
    ASSERT_TRUE(processor_->IssueCopy());
  };
  clear(640, true, 0x40000000, kWidth, kHeight);
  clear(640, false, 0x11223344, 8, 8);
  clear(320 | (2u << 16), true, 0x20000000, 8, 8);
  Write(reg::RB_COPY_CONTROL, 4);
  Write(reg::RB_COPY_DEST_INFO, 22u << 7);  // k_24_8, no swap
  SetRectangle(0, 0, kWidth / 2, kHeight / 2);
  std::memset(memory_.data() + kDestBase, 0, kWidth * kHeight * 4);
  ASSERT_TRUE(processor_->IssueCopy());
  for (uint32_t y = 0; y < kHeight / 2; ++y) {
    for (uint32_t x = 0; x < kWidth / 2; ++x) {
      const bool colour_corner = x >= 20 && x < 24 && y < 4;
      const uint32_t expected = x < 8 && y < 8 ? 0x20000000u : colour_corner ? 0x11223344u : 0x40000000u;
      ASSERT_EQ(GuestTexel(x, y), expected) << x << ", " << y;
    }
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

uint32_t g_compute_pipeline_calls = 0;
VkResult VKAPI_CALL FailComputePipelines(VkDevice, VkPipelineCache, uint32_t, const VkComputePipelineCreateInfo*,
                                         const VkAllocationCallbacks*, VkPipeline* pipelines) {
  ++g_compute_pipeline_calls;
  pipelines[0] = VK_NULL_HANDLE;
  return VK_ERROR_OUT_OF_HOST_MEMORY;
}

// A dump pipeline that cannot be made fails the resolves that need it, with
// one message for the pipeline, and is not tried again.
TEST_P(HostRenderTargetResolveTest, MissingDumpPipelineFailsTheResolve) {
  if (!processor_) return;
  ClearColor(0x11223344, 0xA0B0C0D0);
  g_compute_pipeline_calls = 0;
  const auto original = device().functions.vkCreateComputePipelines;
  device().functions.vkCreateComputePipelines = FailComputePipelines;
  // A new format needs a new dump pipeline.
  Write(reg::RB_COLOR_INFO, 14u << 16);
  Write(reg::RB_COPY_CONTROL, 1u << 8);
  SetRectangle(0, 0, kWidth, kHeight);
  ASSERT_TRUE(processor_->IssueCopy());
  Write(reg::RB_COPY_CONTROL, 0);
  Write(reg::RB_COPY_DEST_INFO, 36u << 7);
  EXPECT_FALSE(processor_->IssueCopy());
  EXPECT_FALSE(processor_->IssueCopy());
  device().functions.vkCreateComputePipelines = original;
  EXPECT_EQ(g_compute_pipeline_calls, 1u);
  size_t pipeline_errors = 0, dump_errors = 0;
  for (const auto& line : log_.Lines()) {
    pipeline_errors += line.message ==
                       "VulkanRenderTargetCache: Failed to create a render target dumping pipeline for 1-sample "
                       "render targets with format k_32_FLOAT";
    dump_errors += line.message == "VulkanRenderTargetCache: Failed to dump host render targets for resolve";
  }
  EXPECT_EQ(pipeline_errors, 1u);
  EXPECT_EQ(dump_errors, 2u);
}

// Once armed, graphics pipeline creation fails (the built-in ones of the
// set-up are made before).
bool g_fail_graphics_pipelines = false;
uint32_t g_graphics_pipeline_calls = 0;
PFN_vkCreateGraphicsPipelines g_create_graphics_pipelines = nullptr;
VkResult VKAPI_CALL FailGraphicsPipelines(VkDevice device, VkPipelineCache cache, uint32_t count,
                                          const VkGraphicsPipelineCreateInfo* infos,
                                          const VkAllocationCallbacks* allocator, VkPipeline* pipelines) {
  if (!g_fail_graphics_pipelines) return g_create_graphics_pipelines(device, cache, count, infos, allocator, pipelines);
  ++g_graphics_pipeline_calls;
  pipelines[0] = VK_NULL_HANDLE;
  return VK_ERROR_OUT_OF_HOST_MEMORY;
}

class TransferPipelineFailureTest : public ResolveTest {
 protected:
  void SetUp() override {
    g_graphics_pipeline_calls = 0;
    g_fail_graphics_pipelines = false;
    hook_ = [](DeviceFunctions& functions) {
      g_create_graphics_pipelines = functions.vkCreateGraphicsPipelines;
      functions.vkCreateGraphicsPipelines = FailGraphicsPipelines;
    };
    CommandProcessorFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(processor_->SetupContext());
    g_fail_graphics_pipelines = true;
    WriteResolveRegisters();
    ASSERT_TRUE(driver_.readback_resolve.Set("full"));
  }
};

// A transfer pipeline that cannot be made is reported once and never tried
// again; the clears and copies go on without the transfer. Each round needs
// two keys: k_8_8_8_8 to k_32_FLOAT for the corner's tile, and back for the
// part of that tile outside the full clear.
TEST_F(TransferPipelineFailureTest, IsReportedOnceAndSkipped) {
  if (!processor_) return;
  for (uint32_t round = 0; round < 3; ++round) {
    ClearColor(0x11223344, 0xA0B0C0D0);
    Write(reg::RB_COLOR_INFO, 14u << 16);
    Write(reg::RB_COPY_CONTROL, 1u << 8);
    SetRectangle(0, 0, 8, 8);
    ASSERT_TRUE(processor_->IssueCopy());
  }
  EXPECT_EQ(g_graphics_pipeline_calls, 2u);
  size_t errors = 0;
  for (const auto& line : log_.Lines()) {
    errors += line.message.starts_with(
        "VulkanRenderTargetCache: Failed to create the render target ownership transfer pipeline for render pass 0x");
  }
  EXPECT_EQ(errors, 2u);
}

INSTANTIATE_TEST_SUITE_P(Device, HostRenderTargetResolveTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                           return std::string(std::get<0>(info.param) ? "StencilExported" : "StencilBitPerDraw") +
                                  (std::get<1>(info.param) ? "SampleShading" : "PipelinePerSample");
                         });

}  // namespace
}  // namespace qel::gpu::vulkan
