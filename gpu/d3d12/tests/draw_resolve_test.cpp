// A PM4 stream on lavapipe clears the EDRAM, draws the first triangle and
// resolves it into a guest texture, read back into guest memory. The guest
// bytes must be what a model of the copy makes of the EDRAM buffer as the
// resolve left it (read back after it), and the EDRAM buffer must hold the
// triangle: its colour on every sample of the pixels inside, the clear value
// outside. Each stream runs on the host render target path (the resolve dumps
// the host targets) and on the rasterizer-ordered path through the
// processor's seam (one triangle over a clear: no primitives overlap), and
// both give the same bytes.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/texture_layout.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/tests/triangle_stream.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "gpu/d3d12/tests/committed_scaled_resolve_device.h"
#include "gpu/d3d12/tests/resolve_copy_model.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12CommandProcessorTest;
using namespace resolve_model;
namespace reg = xenos::reg;

// The resolved rectangle (8, 0)-(72, 32) of a 640-pixel surface, into a
// 128 x 32 texture (4 slices when 3D) at the same texel coordinates.
constexpr uint32_t kX0 = 8, kWidth = 64, kHeight = 32, kDestPitch = 128, kDestHeight = 32;
constexpr uint32_t kDestSpan = 0x20000;
constexpr uint32_t kDepthBase = 256;
// The EDRAM tiles read back: the colour surface's and the depth surface's.
constexpr uint32_t kReadTiles = kDepthBase + 64;

struct DrawResolveCase {
  const char* name;
  uint32_t color_format;  // RB_COLOR_INFO bits 16-19
  uint32_t msaa_samples;  // log2
  bool depth;             // draws depth and copies it
  uint32_t select;        // RB_COPY_CONTROL bits 4-6
  uint32_t dest_info;     // RB_COPY_DEST_INFO
  bool fast;              // the copy shader the resolve takes
  bool clear_after;       // the copy also clears, checked by two more copies
};

constexpr uint32_t Dest(uint32_t format, uint32_t endian = 0, int32_t bias = 0, bool swap = false, bool three_d = false,
                        uint32_t slice = 0) {
  return endian | uint32_t(three_d) << 3 | slice << 4 | format << 7 | (uint32_t(bias) & 63) << 16 | uint32_t(swap) << 24;
}

uint32_t BitsPerTexel(uint32_t format) { return xenos::GetTextureFormatInfo(xenos::TextureFormat(format)).bits_per_texel; }

bool IsFloatFormat(uint32_t format) { return format == 30 || format == 31 || format == 32 || (format >= 36 && format <= 38); }

class D3D12DrawResolveTest : public D3D12CommandProcessorTest {
 protected:
  static constexpr uint32_t kStream = 0x10000, kRectangle = 0x1000, kScratch = 0x100000;
  // 32bpp: k_8_8_8_8 (1, 0, 0.2, 0.6) over 0x11223344; 64bpp:
  // k_16_16_16_16_FLOAT (1, 0, 0.25, 0.5) over halves (0.125, 0.75, 1.5, 1).
  static constexpr uint32_t kColor32 = 0x993300FFu, kClear32 = 0x11223344u;
  static constexpr uint32_t kColor64[2] = {0x00003C00u, 0x38003400u}, kClear64[2] = {0x3A003000u, 0x3C003E00u};
  static constexpr uint32_t kDepthClear = 0xFFFFFF55u;

  void TearDown() override {
    if (processor_ && processor_->IsSubmissionOpen()) processor_->EndSubmission(false);
    D3D12CommandProcessorTest::TearDown();
  }
  // A new processor on the host render target path or the rasterizer-
  // ordered one.
  void Start(bool rasterizer_ordered, bool scaled = false) {
    if (processor_ && set_up_) {
      processor_->ShutdownContext();
      set_up_ = false;
    }
    processor_ = std::make_unique<D3D12CommandProcessor>(driver_, TitleInfo{}, memory_, watch_, interrupts_);
    // Bindful: lavapipe faults executing draws of the bindless layout.
    ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false));
    ASSERT_TRUE(driver_.d3d12_settings().render_target_path.Set(rasterizer_ordered ? "rov" : ""));
    ASSERT_TRUE(driver_.async_shader_compilation.Set(false));
    ASSERT_TRUE(driver_.readback_resolve.Set("full"));
    processor_->SetRasterizerOrderedViewsForTesting(rasterizer_ordered);
    if (scaled) {
      processor_->SetScaledResolveDeviceForTesting([](D3D12CommandProcessor& processor) {
        return std::make_unique<testing::CommittedScaledResolveDevice>(processor);
      });
    }
    ASSERT_TRUE(SetupContextPastFirstSubmission());
    ASSERT_EQ(processor_->GetRenderTargetCache()->GetPath(),
              rasterizer_ordered ? D3D12RenderTargetCache::Path::kPixelShaderInterlock
                                 : D3D12RenderTargetCache::Path::kHostRenderTargets);
  }

  static bool Is64bpp(const DrawResolveCase& c) {
    return !c.depth && xenos::IsColorRenderTargetFormat64bpp(xenos::ColorRenderTargetFormat(c.color_format));
  }
  static uint32_t PitchTiles(const DrawResolveCase& c, bool depth) {
    return (640 * (c.msaa_samples >= 2 ? 2 : 1) + 79) / 80 << (!depth && Is64bpp(c) ? 1 : 0);
  }

  // The resolve of the rectangle: RB_MODECONTROL 6 and a rectangle list.
  static void AppendResolve(gpu::testing::Pm4Builder& pm4, uint32_t copy_control, uint32_t dest_info, uint32_t dest) {
    pm4.Type0(reg::RB_MODECONTROL, {6})
        .Type0(reg::RB_COPY_CONTROL, {copy_control})
        .Type0(reg::RB_COPY_DEST_INFO, {dest_info})
        .Type0(reg::RB_COPY_DEST_PITCH, {kDestPitch | kDestHeight << 16})
        .Type0(reg::RB_COPY_DEST_BASE, {dest})
        .Type3(xenos::pm4::DRAW_INDX_2, {8 | (2u << 6) | (3u << 16)});
  }
  // The stream: the triangle's shaders and state (its first draw goes
  // before the clear), the surface of the case, a clear of the rectangle
  // (copied to a scratch texture), the triangle, and the copy to `dest`.
  void RunStream(const DrawResolveCase& c, uint32_t dest) {
    const float rectangle[6] = {float(kX0), 0, float(kX0 + kWidth), 0, float(kX0), float(kHeight)};
    for (uint32_t i = 0; i < 6; ++i) {
      const uint32_t bits = std::byteswap(std::bit_cast<uint32_t>(rectangle[i]));
      std::memcpy(memory_.data() + kRectangle + 4 * i, &bits, 4);
    }
    std::memset(memory_.data() + dest, 0, kDestSpan);
    const auto f = [](float value) { return std::bit_cast<uint32_t>(value); };
    const bool is_64bpp = Is64bpp(c);
    gpu::testing::Pm4Builder pm4(memory_.data(), kStream);
    ASSERT_TRUE(gpu::testing::AppendTriangleDraw(pm4, {1, 0, 1, 1}));
    pm4.Type0(reg::SHADER_CONSTANT_FETCH_00_0, {kRectangle | 3, 0x18 | 2})
        .Type0(reg::RB_SURFACE_INFO, {640 | c.msaa_samples << 16})
        .Type0(reg::RB_COLOR_INFO, {c.color_format << 16})
        .Type0(reg::RB_DEPTH_INFO, {kDepthBase});
    if (is_64bpp) {
      pm4.Type0(reg::RB_COLOR_CLEAR, {kClear64[0]}).Type0(reg::RB_COLOR_CLEAR_LO, {kClear64[1]});
    } else {
      pm4.Type0(reg::RB_COLOR_CLEAR, {kClear32}).Type0(reg::RB_COLOR_CLEAR_LO, {kClear32});
    }
    pm4.Type0(reg::RB_DEPTH_CLEAR, {kDepthClear});
    AppendResolve(pm4, (c.depth ? 3u : 1u) << 8, Dest(6), kScratch);
    // The triangle: depth 0.5 written where depth is drawn (always passing).
    const std::array<float, 4> color = is_64bpp ? std::array<float, 4>{1, 0, 0.25f, 0.5f}
                                                : std::array<float, 4>{1, 0, 0.2f, 0.6f};
    pm4.Type0(reg::RB_MODECONTROL, {4})
        .Type0(reg::SHADER_CONSTANT_000_X + 6, {f(0.5f)})
        .Type0(reg::SHADER_CONSTANT_000_X + 256 * 4, {f(color[0]), f(color[1]), f(color[2]), f(color[3])})
        .Type0(reg::RB_DEPTHCONTROL, {c.depth ? 0x76u : 0u})
        .Type3(xenos::pm4::DRAW_INDX_2, {4 | (2u << 6) | (3u << 16)});
    AppendResolve(pm4, (c.depth ? 4u : 0u) | c.select << 4, c.dest_info, dest);
    processor_->ExecutePacket(kStream, pm4.words());
  }
  // Resolves the rectangle again through the stream's registers.
  void Copy(uint32_t copy_control, uint32_t dest_info, uint32_t dest) {
    std::memset(memory_.data() + dest, 0, kDestSpan);
    gpu::testing::Pm4Builder pm4(memory_.data(), kStream);
    AppendResolve(pm4, copy_control, dest_info, dest);
    processor_->ExecutePacket(kStream, pm4.words());
  }

  // The first `kReadTiles` tiles of the EDRAM buffer, once the GPU is idle.
  std::vector<uint32_t> ReadEdram() {
    if (processor_->IsSubmissionOpen() && !processor_->EndSubmission(false)) return {};
    processor_->CheckSubmissionFence(processor_->GetCurrentSubmission());
    D3D12RenderTargetCache& cache = *processor_->GetRenderTargetCache();
    const uint64_t bytes = uint64_t{kReadTiles} * 5120;
    ComPtr<ID3D12Resource> readback = CreateBuffer(bytes, D3D12_HEAP_TYPE_READBACK);
    testing::OpenList open = OpenCommandList();
    if (!readback || !open.list) return {};
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition = {cache.GetEdramBuffer(), D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, cache.GetEdramBufferState(),
                          D3D12_RESOURCE_STATE_COPY_SOURCE};
    open.list->ResourceBarrier(1, &barrier);
    open.list->CopyBufferRegion(readback.Get(), 0, cache.GetEdramBuffer(), 0, bytes);
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    open.list->ResourceBarrier(1, &barrier);
    if (!SubmitAndWait(open.list.Get())) return {};
    const std::vector<uint8_t> data = ReadBack(readback.Get(), bytes);
    std::vector<uint32_t> words(data.size() / 4);
    std::memcpy(words.data(), data.data(), data.size());
    return words;
  }

  // Differences of the EDRAM samples of the rectangle from the triangle
  // over the clear (`clear_only`: the clear value everywhere); counts the
  // pixels whose samples differ in `mixed`.
  std::string CheckEdram(const DrawResolveCase& c, const std::vector<uint32_t>& edram, bool clear_only,
                         const uint32_t clear[2], uint32_t& mixed) {
    const bool is_64bpp = Is64bpp(c);
    const uint32_t base = c.depth ? kDepthBase : 0, pitch = PitchTiles(c, c.depth);
    const auto sample = [&](uint32_t x, uint32_t y, uint32_t s) {
      const uint32_t word = EdramSampleWord(is_64bpp, c.msaa_samples, c.depth, pitch, base, x, y, s);
      return uint64_t{edram[word]} | (is_64bpp ? uint64_t{edram[word + 1]} << 32 : 0);
    };
    const uint64_t outside = uint64_t{clear[0]} | (is_64bpp ? uint64_t{clear[1]} << 32 : 0);
    uint64_t inside = is_64bpp ? uint64_t{kColor64[0]} | uint64_t{kColor64[1]} << 32 : kColor32;
    // Depth 0.5 as 24 bits may round either way: the first inside sample's.
    if (c.depth) inside = sample(kX0, 0, 0);
    if (c.depth && !clear_only && (inside >> 8 < 0x7FFFFE || inside >> 8 > 0x800001 || (inside & 0xFF) != 0x55)) {
      return fmt::format("depth {:08X} inside", inside);
    }
    const auto covers = [](double x, double y) { return x / 64 + y / 32 < 1; };
    std::string out;
    uint32_t shown = 0;
    mixed = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = kX0; x < kX0 + kWidth; ++x) {
        const bool all_in = !clear_only && (c.msaa_samples ? covers(x + 1, y + 1) : gpu::testing::TriangleCovers(x, y));
        const bool all_out = clear_only || (c.msaa_samples ? !covers(x, y) : !gpu::testing::TriangleCovers(x, y));
        bool any_in = false, any_out = false, right = true;
        for (uint32_t s = 0; s < (1u << c.msaa_samples); ++s) {
          const uint64_t value = sample(x, y, s);
          any_in |= value == inside;
          any_out |= value == outside;
          right = right && (value == inside || value == outside) && !(all_in && value != inside) &&
                  !(all_out && value != outside);
        }
        mixed += any_in && any_out;
        if (!right && shown++ < 4) {
          out += fmt::format("({}, {}):", x, y);
          for (uint32_t s = 0; s < (1u << c.msaa_samples); ++s) out += fmt::format(" {:X}", sample(x, y, s));
          out += "; ";
        }
      }
    }
    return out;
  }

  // Differences of the guest texture at `dest` from the model of the copy
  // over `edram`; bytes outside the rectangle's texels must be zero.
  std::string CheckGuest(const DrawResolveCase& c, const std::vector<uint32_t>& edram, uint32_t dest) {
    const uint32_t dest_format = c.depth ? uint32_t(xenos::TextureFormat::k_24_8) : (c.dest_info >> 7) & 63;
    const uint32_t endian = c.dest_info & 7, slice = (c.dest_info >> 4) & 7;
    const bool three_d = (c.dest_info >> 3) & 1, swap = !c.depth && ((c.dest_info >> 24) & 1);
    const int32_t bias = int32_t(c.dest_info << 10) >> 26;
    const bool is_64bpp = Is64bpp(c);
    const uint32_t base = c.depth ? kDepthBase : 0, pitch = PitchTiles(c, c.depth);
    const EdramWords words = [&](uint32_t index) { return edram[index]; };
    const uint32_t bytes_log2 = uint32_t(std::countr_zero(std::max(BitsPerTexel(dest_format) / 8, 1u)));
    const uint32_t index = c.fast ? 0 : 4 + bytes_log2;
    const bool float_dest = !c.fast && IsFloatFormat(dest_format);
    const bool halves = float_dest && dest_format >= 30 && dest_format <= 32;
    const CopyCase fast = {c.name, is_64bpp, c.msaa_samples, c.depth, c.color_format, c.select, endian, swap, three_d,
                           slice};
    const FullCase full = {c.name, index,  is_64bpp, c.msaa_samples, c.color_format, dest_format, c.select,
                           bias,   endian, swap,     three_d,        slice,          float_dest};
    const uint8_t* guest = memory_.data() + dest;
    std::vector<bool> covered(kDestSpan);
    std::string out;
    uint32_t shown = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t i = 0; i < kWidth; ++i) {
        std::vector<uint8_t> expected;
        if (c.fast) {
          uint32_t w[2];
          ModelPixel(fast, pitch, base, i, y, w, 1, 1, words);
          const uint8_t* word_bytes = reinterpret_cast<const uint8_t*>(w);
          expected.assign(word_bytes, word_bytes + (is_64bpp ? 8 : 4));
        } else {
          uint32_t w[4];
          ModelFullPixel(full, pitch, base, i, y, w, 1, 1, words);
          expected = ModelFullBytes(full, w);
        }
        const uint32_t b = uint32_t(std::countr_zero(uint32_t(expected.size())));
        const uint32_t dx = kX0 + i;
        const uint32_t address = three_d ? xenos::TiledOffset3D(dx, y, slice, kDestPitch, kDestHeight, b)
                                         : xenos::TiledOffset2D(dx, y, kDestPitch, b);
        const bool match = PixelBytesMatch(guest + address, expected, float_dest, halves);
        for (size_t o = 0; o < expected.size(); ++o) covered[address + o] = true;
        if (!match && shown++ < 4) {
          out += fmt::format("({}, {}): {} for {}; ", dx, y, HexBytes(guest + address, expected.size()),
                             HexBytes(expected.data(), expected.size()));
        }
      }
    }
    uint32_t outside = 0;
    for (uint32_t o = 0; o < kDestSpan; ++o) outside += !covered[o] && guest[o];
    if (outside) out += fmt::format("{} bytes outside the texels written", outside);
    return out;
  }
};

TEST_F(D3D12DrawResolveTest, DrawnTrianglesResolveIntoGuestTexturesAsTheModelOfTheEdramSaysOnBothPaths) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  // k_8_8_8_8 = 0, k_16_16_16_16_FLOAT = 7; texture formats: k_8 = 2,
  // k_5_6_5 = 4, k_8_8_8_8 = 6, k_2_10_10_10 = 7, k_16_16_16_16 = 26,
  // k_16_16_16_16_FLOAT = 32, k_32_FLOAT = 36, k_32_32_32_32_FLOAT = 38.
  const DrawResolveCase cases[] = {
      {"k_8_8_8_8", 0, 0, false, 0, Dest(6), true, false},
      {"k_8_8_8_8 red/blue swapped, endian 2", 0, 0, false, 0, Dest(6, 2, 0, true), true, false},
      {"k_8_8_8_8 3D slice 2, endian 1", 0, 0, false, 0, Dest(6, 1, 0, false, true, 2), true, false},
      {"into k_5_6_5, endian 1", 0, 0, false, 0, Dest(4, 1), false, false},
      {"into k_8", 0, 0, false, 0, Dest(2), false, false},
      {"into k_8 red/blue swapped: blue", 0, 0, false, 0, Dest(2, 0, 0, true), false, false},
      {"into k_32_FLOAT, bias -1", 0, 0, false, 0, Dest(36, 0, -1), false, false},
      {"into k_2_10_10_10, bias 1, endian 3, 3D slice 1", 0, 0, false, 0, Dest(7, 3, 1, false, true, 1), false, false},
      {"2x sample 1", 0, 1, false, 1, Dest(6), true, false},
      {"2x both samples averaged", 0, 1, false, 4, Dest(6), false, false},
      {"4x sample 3", 0, 2, false, 3, Dest(6, 2), true, false},
      {"4x samples 2 and 3 averaged, red/blue swapped", 0, 2, false, 5, Dest(6, 0, 0, true), false, false},
      {"4x all four averaged into k_16_16_16_16", 0, 2, false, 6, Dest(26), false, false},
      {"64bpp k_16_16_16_16_FLOAT, endian 4", 7, 0, false, 0, Dest(32, 4), true, false},
      {"64bpp into k_32_32_32_32_FLOAT, endian 5", 7, 0, false, 0, Dest(38, 5), false, false},
      {"64bpp 4x sample 1, red/blue swapped", 7, 2, false, 1, Dest(32, 0, 0, true), true, false},
      {"depth", 0, 0, true, 0, Dest(22), true, false},
      {"depth 2x sample 1", 0, 1, true, 1, Dest(22), true, false},
      {"depth 4x sample 2, endian 2", 0, 2, true, 2, Dest(22, 2), true, false},
      {"k_8_8_8_8 cleared after the copy", 0, 0, false, 0, Dest(6), true, true},
      {"depth cleared after the copy", 0, 0, true, 0, Dest(22), true, true},
  };
  // Guest memory is 16 MiB: each path uses the same destinations.
  constexpr uint32_t kDestBase = 0x400000;
  // The guest bytes of each case on the host render target path.
  std::map<std::string, std::vector<uint8_t>> host_bytes;
  for (const bool rasterizer_ordered : {false, true}) {
    SCOPED_TRACE(rasterizer_ordered ? "rasterizer-ordered path" : "host render target path");
    Start(rasterizer_ordered);
    uint32_t dest = kDestBase;
    for (const DrawResolveCase& c : cases) {
      SCOPED_TRACE(c.name);
      RunStream(c, dest);
      const std::vector<uint32_t> edram = ReadEdram();
      ASSERT_EQ(edram.size(), kReadTiles * 1280);
      const uint32_t clear[2] = {c.depth ? kDepthClear : Is64bpp(c) ? kClear64[0] : kClear32,
                                 Is64bpp(c) ? kClear64[1] : 0};
      // vkd3d ignores the forced sample count of the rasterizer-ordered
      // pipelines, so there a multisampled draw covers sample 0 only: the
      // copy of what the EDRAM holds is still checked.
      const bool drawn_as_guest = !rasterizer_ordered || !c.msaa_samples;
      uint32_t mixed = 0;
      if (drawn_as_guest) {
        EXPECT_EQ(CheckEdram(c, edram, false, clear, mixed), "");
      }
      if (drawn_as_guest && c.msaa_samples) {
        EXPECT_GT(mixed, 4u) << "edge pixels with samples on both sides";
      }
      EXPECT_EQ(CheckGuest(c, edram, dest), "");
      const std::vector<uint8_t> bytes(memory_.data() + dest, memory_.data() + dest + kDestSpan);
      if (!rasterizer_ordered) {
        host_bytes[c.name] = bytes;
      } else if (drawn_as_guest) {
        EXPECT_TRUE(bytes == host_bytes[c.name]) << "the host render target path's bytes";
      }
      if (!c.clear_after) {
        dest += kDestSpan;
        continue;
      }
      // The copy reads the EDRAM before its clear: a second copy that
      // clears gives the same bytes, and a third one the clear value's.
      const uint32_t source = c.depth ? 4u : 0u;
      Copy(source | (c.depth ? 2u : 1u) << 8, c.dest_info, dest + kDestSpan);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), memory_.data() + dest + kDestSpan)) << "copied, then cleared";
      Copy(source, c.dest_info, dest + 2 * kDestSpan);
      const std::vector<uint32_t> cleared = ReadEdram();
      ASSERT_EQ(cleared.size(), kReadTiles * 1280);
      EXPECT_EQ(CheckEdram(c, cleared, true, clear, mixed), "");
      EXPECT_EQ(CheckGuest(c, cleared, dest + 2 * kDestSpan), "");
      dest += 3 * kDestSpan;
    }
  }
  EXPECT_TRUE(ended_.empty());
}

// At a draw resolution scale of 2 x 2 the copy goes into the texture cache's
// scaled resolve memory (here on a committed buffer: this device has no
// tiled resources), and readback brings one sample of each 2 x 2 block back
// through the downscale: the top-left one, or the centre one with
// readback_resolve_half_pixel_offset. Pixel centres are at whole
// coordinates (PA_SU_VTX_CNTL), so the copy fills no edge.
class D3D12ScaledDrawResolveTest : public D3D12DrawResolveTest {
 protected:
  testing::ScopedDrawResolutionScale scale_{2, 2};
};

TEST_F(D3D12ScaledDrawResolveTest, ReadbackDownscalesTheScaledCopyThroughTheCommittedScaledBuffer) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  Start(false, true);
  ASSERT_EQ(processor_->GetDrawResolutionScaleX(), 2u);
  ASSERT_EQ(processor_->GetDrawResolutionScaleY(), 2u);
  ASSERT_TRUE(processor_->GetRenderTargetCache()->IsDrawResolutionScaled());
  struct Case {
    const char* name;
    uint32_t dest_format;
    uint32_t inside, outside;  // the texel values, red in the low byte
  };
  // Red and green of the target: 0xFF, 0x00 inside; 0x44, 0x33 outside.
  const Case cases[] = {
      {"k_8 (Full 8bpp)", 2, 0xFF, 0x44},
      {"k_8_8 (Full 16bpp)", 10, 0x00FF, 0x3344},
      {"k_8_8_8_8 (Fast 32bpp)", 6, kColor32, kClear32},
  };
  // The scaled addresses (4 times the guest ones) within the committed
  // buffer's first 8 MiB.
  uint32_t dest = 0x140000;
  for (const bool centre : {false, true}) {
    ASSERT_TRUE(driver_.readback_resolve_half_pixel_offset.Set(centre));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(centre ? "centre " : "top-left ") + c.name);
      const DrawResolveCase stream = {c.name, 0, 0, false, 0, Dest(c.dest_format), false, false};
      RunStream(stream, dest);
      const uint32_t bytes = BitsPerTexel(c.dest_format) / 8, bytes_log2 = uint32_t(std::countr_zero(bytes));
      uint32_t mismatches = 0;
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = kX0; x < kX0 + kWidth; ++x) {
          // The host sample's centre in host pixels against the edge
          // x / 128 + y / 64 < 1.
          const uint32_t hx = 2 * x + centre, hy = 2 * y + centre;
          const bool inside = 2 * hx + 1 + 4 * hy + 2 < 256;
          uint32_t texel = 0;
          std::memcpy(&texel, memory_.data() + dest + xenos::TiledOffset2D(x, y, kDestPitch, bytes_log2), bytes);
          if (texel != (inside ? c.inside : c.outside) && mismatches++ < 4) {
            ADD_FAILURE() << fmt::format("({}, {}): {:X}", x, y, texel);
          }
        }
      }
      EXPECT_EQ(mismatches, 0u);
      dest += 0x10000;
    }
  }
  EXPECT_TRUE(ended_.empty());
}

}  // namespace
}  // namespace qel::gpu::d3d12
