// Frames in a real window under Xvfb on lavapipe: a PM4 stream clears the
// colour target, draws the first triangle, resolves the picture into a
// frontbuffer texture in guest memory, writes an identity gamma ramp and
// swaps; the swap takes the frontbuffer from the texture cache by fetch
// constant 0 into the presenter's guest output, and the presenter paints it
// into the window with the screen aspect of `present_aspect`. The window is
// read back from the X server and compared with a CPU rendering. The
// immediate drawer then draws overlays over that frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "gpu/core/pm4.h"
#include "gpu/core/presentation.h"
#include "gpu/core/registers.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/tests/triangle_stream.h"
#include "gpu/d3d12/d3d12_immediate_drawer.h"
#include "gpu/d3d12/d3d12_overlay_draw_context.h"
#include "gpu/d3d12/d3d12_presenter.h"
#include "gpu/d3d12/tests/command_processor_fixture.h"
#include "gpu/d3d12/tests/overlay_pixels.h"
#include "runtime/app/testing/x_display.h"
#include "runtime/app/testing/xvfb.h"

namespace qel::gpu::d3d12 {
namespace {

namespace reg = xenos::reg;
namespace x = qel::app::testing;
using gpu::testing::TriangleCovers;

// The picture: the triangle over the cleared target, 64 x 32 pixels.
constexpr uint32_t kPictureWidth = 64, kPictureHeight = 32;
// Texels as R | G << 8 | B << 16: the clear value and the triangle's
// (1.0, 0.6, 0.2) in 8 bits.
constexpr uint32_t kBackground = 0xFF804020u, kTriangle = 0xFF3399FFu;
// The window, square: a 16:9 screen leaves bars of 14 rows above and below
// a 64 x 36 picture.
constexpr uint32_t kWindow = 64, kPictureTop = 14, kPictureRows = 36;

// 0xRRGGBB of an R | G << 8 | B << 16 colour.
uint32_t Rgb(uint32_t rgba) { return (rgba & 0xFF) << 16 | (rgba & 0xFF00) | (rgba >> 16 & 0xFF); }

uint32_t PictureTexel(int x, int y) {
  x = std::clamp(x, 0, int(kPictureWidth) - 1);
  y = std::clamp(y, 0, int(kPictureHeight) - 1);
  return TriangleCovers(uint32_t(x), uint32_t(y)) ? kTriangle : kBackground;
}

// The window as the presenter shows the picture: black bars, the picture
// stretched bilinearly between them.
std::vector<uint32_t> ExpectedFrame() {
  std::vector<uint32_t> pixels(size_t{kWindow} * kWindow, 0);
  for (uint32_t y = kPictureTop; y < kPictureTop + kPictureRows; ++y) {
    for (uint32_t x_ = 0; x_ < kWindow; ++x_) {
      const double u = (x_ + 0.5) / kWindow * kPictureWidth - 0.5;
      const double v = (y - kPictureTop + 0.5) / kPictureRows * kPictureHeight - 0.5;
      const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
      const double fx = u - x0, fy = v - y0;
      uint32_t out = 0;
      for (int shift : {0, 8, 16}) {
        const auto texel = [&](int tx, int ty) { return double(PictureTexel(tx, ty) >> shift & 0xFF); };
        const double value = (texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx) * (1 - fy) +
                             (texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx) * fy;
        out |= uint32_t(std::lround(value)) << shift;
      }
      pixels[size_t{y} * kWindow + x_] = Rgb(out);
    }
  }
  return pixels;
}

class Host final : public IPresentationHost {
 public:
  void RequestPaint() override {}
  void OnPresenterDetached() override {}
};

// An overlay layer that hands its paint to the test.
struct Layer final : IOverlayLayer {
  void Draw(OverlayDrawContext& context) override {
    if (draw) draw(static_cast<D3D12OverlayDrawContext&>(context));
  }
  std::function<void(D3D12OverlayDrawContext&)> draw;
};

using Vertex = testing::OverlayVertex;
using testing::MaxDifference;

class D3D12WindowFrameTest : public testing::D3D12CommandProcessorTest {
 protected:
  static constexpr uint32_t kStream = 0x10000, kRectangle = 0x1000, kScratch = 0x100000, kFrontbuffer = 0x400000;

  void SetUp() override {
    if (!gpu::testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
    auto xvfb = app::testing::XvfbDisplay::Start(320, 240);
    if (!xvfb) GTEST_SKIP() << "no X server for the test: " << xvfb.error().message;
    xvfb_ = std::move(*xvfb);
    D3D12CommandProcessorTest::SetUp();
    if (HasFatalFailure()) return;
    // Bindful: lavapipe faults executing draws of the bindless layout.
    ASSERT_TRUE(driver_.d3d12_settings().bindless.Set(false));
    ASSERT_TRUE(driver_.async_shader_compilation.Set(false));
    ASSERT_TRUE(driver_.present_aspect.Set(std::string("16:9")));
    ASSERT_TRUE(SetupContextPastFirstSubmission());

    display_ = x::OpenXDisplay();
    ASSERT_NE(display_, nullptr);
    window_ = x::CreateXWindow(display_, kWindow, kWindow);
    ASSERT_NE(window_, 0u);
    auto presenter = provider().CreatePresenter(driver_, [](bool, bool) {});
    ASSERT_TRUE(presenter);
    presenter_.reset(static_cast<D3D12Presenter*>(presenter.release()));
    NativeWindow native;
    native.kind = NativeWindow::kXlib;
    native.handle = reinterpret_cast<void*>(uintptr_t(window_));
    native.display = display_;
    surface_ = std::make_unique<NativeSurface>(native);
    surface_->SetSize(kWindow, kWindow);
    ASSERT_TRUE(presenter_->Attach(&host_, surface_.get()));
    processor_->SetSwapPresenter(presenter_.get());
  }

  void TearDown() override {
    if (processor_ && set_up_) {
      processor_->SetSwapPresenter(nullptr);
      processor_->CheckSubmissionFence(processor_->GetCurrentSubmission() - 1);
    }
    textures_.clear();
    drawer_.reset();
    if (presenter_) {
      presenter_->RemoveOverlayLayer(&layer_);
      presenter_->Attach(nullptr, nullptr);
    }
    presenter_.reset();
    if (xvfb_) D3D12CommandProcessorTest::TearDown();
    if (display_) {
      if (window_) x::DestroyXWindow(display_, window_);
      x::CloseXDisplay(display_);
    }
  }

  // The title's frame: clear, triangle, resolve into the frontbuffer, the
  // ramp, fetch constant 0 and the swap, as one PM4 stream.
  void RunTitleFrame() {
    const float corners[6] = {0, 0, float(kPictureWidth), 0, 0, float(kPictureHeight)};
    for (uint32_t i = 0; i < 6; ++i) {
      const uint32_t be = std::byteswap(std::bit_cast<uint32_t>(corners[i]));
      std::memcpy(memory_.data() + kRectangle + 4 * i, &be, 4);
    }
    std::memset(memory_.data() + kFrontbuffer, 0, kPictureWidth * kPictureHeight * 4);
    gpu::testing::Pm4Builder pm4(memory_.data(), kStream);
    // The triangle's shaders and state; its first draw goes before the
    // clear, which is a copy (into the scratch texture) that clears after.
    ASSERT_TRUE(gpu::testing::AppendTriangleDraw(pm4, {1.0f, 0.6f, 0.2f, 1.0f}));
    pm4.Type0(reg::RB_COLOR_CLEAR, {kBackground}).Type0(reg::RB_COLOR_CLEAR_LO, {kBackground});
    Resolve(pm4, kScratch, true);
    pm4.Type0(reg::RB_MODECONTROL, {4}).Type3(xenos::pm4::DRAW_INDX_2, {4 | (2u << 6) | (3u << 16)});
    Resolve(pm4, kFrontbuffer, false);
    // The identity ramp: entry i holds i in 10 bits in every channel.
    pm4.Type0(reg::DC_LUT_RW_INDEX, {0}).Type0(reg::DC_LUT_WRITE_EN_MASK, {7});
    pm4.Word((255u << 16) | 0x8000u | reg::DC_LUT_30_COLOR);
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t v = (i * 1023 + 127) / 255;
      pm4.Word(v << 20 | v << 10 | v);
    }
    // Fetch constant 0: the frontbuffer, a tiled k_8_8_8_8 2D texture.
    pm4.Type0(reg::SHADER_CONSTANT_FETCH_00_0,
              {2u | (kPictureWidth / 32) << 22 | 1u << 31, 6u | (kFrontbuffer >> 12) << 12,
               (kPictureWidth - 1) | (kPictureHeight - 1) << 13, (0u | 1u << 3 | 2u << 6 | 3u << 9) << 1, 0u,
               uint32_t(xenos::DataDimension::k2DOrStacked) << 9});
    pm4.Type3(xenos::pm4::XE_SWAP, {0, kFrontbuffer, kPictureWidth, kPictureHeight});
    processor_->ExecutePacket(kStream, pm4.words());
  }
  // The copy of the picture rectangle into `address` as a tiled k_8_8_8_8
  // texture, clearing the target after it when `clear`.
  static void Resolve(gpu::testing::Pm4Builder& pm4, uint32_t address, bool clear) {
    pm4.Type0(reg::SHADER_CONSTANT_FETCH_00_0, {kRectangle | 3, 0x18 | 2})
        .Type0(reg::RB_MODECONTROL, {6})
        .Type0(reg::RB_COLOR_INFO, {0})
        .Type0(reg::RB_COPY_CONTROL, {clear ? 1u << 8 : 0u})
        .Type0(reg::RB_COPY_DEST_PITCH, {kPictureWidth | (kPictureHeight << 16)})
        .Type0(reg::RB_COPY_DEST_BASE, {address})
        .Type0(reg::RB_COPY_DEST_INFO, {6u << 7})
        .Type3(xenos::pm4::DRAW_INDX_2, {8 | (2u << 6) | (3u << 16)});
  }

  std::vector<uint32_t> PaintAndCapture(const std::vector<uint32_t>& expected, int tolerance) {
    return testing::PaintAndCapture(*presenter_, display_, window_, kWindow, kWindow, expected, tolerance);
  }

  void MakeDrawer() {
    std::unique_ptr<OverlayDrawer> drawer = provider().CreateImmediateDrawer();
    ASSERT_NE(drawer, nullptr);
    drawer_.reset(static_cast<D3D12ImmediateDrawer*>(drawer.release()));
    drawer_->SetPresenter(presenter_.get());
    presenter_->AddOverlayLayer(&layer_);
  }
  OverlayTexture* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgba) {
    auto texture =
        drawer_->CreateOverlayTexture(width, height, false, false, reinterpret_cast<const uint8_t*>(rgba.data()));
    EXPECT_TRUE(texture.has_value());
    if (!texture) return nullptr;
    textures_.push_back(std::move(*texture));
    return textures_.back().get();
  }
  // `texture` (untextured when null) over the rectangle, unclipped.
  void DrawRect(OverlayTexture* texture, float x0, float y0, float x1, float y1, uint32_t color) {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    testing::AppendRect(vertices, indices, x0, y0, x1, y1, color);
    drawer_->BeginBatch({vertices.data(), 4, indices.data(), 6});
    OverlayDraw draw;
    draw.index_count = 6;
    draw.texture = texture;
    drawer_->DrawPrimitives(draw);
    drawer_->EndBatch();
  }

  std::unique_ptr<app::testing::XvfbDisplay> xvfb_;
  void* display_ = nullptr;
  unsigned long window_ = 0;
  std::unique_ptr<D3D12Presenter> presenter_;
  Host host_;
  std::unique_ptr<NativeSurface> surface_;
  Layer layer_;
  std::unique_ptr<D3D12ImmediateDrawer> drawer_;
  std::vector<std::unique_ptr<OverlayTexture>> textures_;
};

// The drawn, resolved and swapped frame fills the window's 16:9 middle
// between black bars, stretched bilinearly from 64 x 32 to 64 x 36.
TEST_F(D3D12WindowFrameTest, APm4FrameReachesTheWindowWithLetterboxBarsFor16To9) {
  const uint64_t frame = processor_->GetCurrentFrame();
  RunTitleFrame();
  EXPECT_EQ(processor_->GetCurrentFrame(), frame + 1) << "the swap closed its frame";
  EXPECT_TRUE(ended_.empty());
  const std::vector<uint32_t> expected = ExpectedFrame();
  const std::vector<uint32_t> pixels = PaintAndCapture(expected, 2);
  ASSERT_EQ(pixels.size(), expected.size());
  EXPECT_LE(MaxDifference(pixels, expected), 2);
  // Both colours and both bars are on the screen.
  EXPECT_EQ(pixels[size_t{20} * kWindow + 2], Rgb(kTriangle));
  EXPECT_EQ(pixels[size_t{46} * kWindow + 60], Rgb(kBackground));
  for (uint32_t y : {0u, 13u, 50u, 63u}) {
    EXPECT_EQ(pixels[size_t{y} * kWindow + 32], 0u) << "bar, row " << y;
  }
  ASSERT_EQ(presenter_->last_painted_effects().size(), 1u);
  EXPECT_EQ(presenter_->last_painted_effects()[0].effect, 0u) << "bilinear";
}

// Overlays over the presented frame: an untextured red rectangle clipped to
// its top-left part, a 2 x 2 nearest texture, a green line clipped to
// x 4-11; untextured draws are white times their colour.
TEST_F(D3D12WindowFrameTest, TheImmediateDrawerDrawsOverThePresentedFrame) {
  RunTitleFrame();
  MakeDrawer();
  constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;
  const std::vector<uint32_t> texels = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF808080u};
  layer_.draw = [&](D3D12OverlayDrawContext& context) {
    drawer_->Begin(context, float(kWindow), float(kWindow));
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    testing::AppendRect(vertices, indices, 0, 0, 32, 64, kRed);
    testing::AppendRect(vertices, indices, 32, 0, 64, 32, kWhite);
    OverlayTexture* texture = textures_.empty() ? MakeTexture(2, 2, texels) : textures_[0].get();
    drawer_->BeginBatch({vertices.data(), uint32_t(vertices.size()), indices.data(), uint32_t(indices.size())});
    OverlayDraw draw;
    draw.index_count = 6;
    draw.scissor = true;
    draw.clip_left = 0;
    draw.clip_top = 0;
    draw.clip_right = 16;
    draw.clip_bottom = 24;
    drawer_->DrawPrimitives(draw);
    draw.first_index = 6;
    draw.texture = texture;
    draw.scissor = false;
    drawer_->DrawPrimitives(draw);
    drawer_->EndBatch();
    testing::DrawClippedLine(*drawer_, 40, 64, 64, kGreen);
    drawer_->End();
  };
  std::vector<uint32_t> expected = ExpectedFrame();
  for (uint32_t y = 0; y < kWindow; ++y) {
    for (uint32_t x_ = 0; x_ < kWindow; ++x_) {
      uint32_t& pixel = expected[size_t{y} * kWindow + x_];
      if (x_ < 16 && y < 24) pixel = Rgb(kRed);
      if (x_ >= 32 && y < 32) pixel = Rgb(texels[(y / 16) * 2 + (x_ - 32) / 16]);
      if (y == 40 && x_ >= 4 && x_ < 12) pixel = Rgb(kGreen);
    }
  }
  const std::vector<uint32_t> pixels = PaintAndCapture(expected, 2);
  ASSERT_EQ(pixels.size(), expected.size());
  EXPECT_LE(MaxDifference(pixels, expected), 2);
  EXPECT_EQ(pixels[size_t{4} * kWindow + 4], Rgb(kRed));
  EXPECT_EQ(pixels[size_t{20} * kWindow + 20], Rgb(kTriangle)) << "outside the clip the frame shows";
  EXPECT_EQ(pixels[size_t{40} * kWindow + 2], Rgb(kTriangle)) << "the line outside its clip";
  EXPECT_EQ(pixels[size_t{40} * kWindow + 6], Rgb(kGreen)) << "the line inside its clip";
}

// A texture destroyed after a paint drew with it is kept while that paint's
// overlay submission has not completed and goes at the first paint that
// sees it completed; leaving the presenter waits for the drawer's last
// submission through the presenter's overlay tracker.
TEST_F(D3D12WindowFrameTest, ADestroyedTextureIsKeptUntilItsPaintCompletesAndLeavingWaits) {
  RunTitleFrame();
  MakeDrawer();
  constexpr uint32_t kGreen = 0xFF00FF00u;
  OverlayTexture* texture = MakeTexture(1, 1, {kGreen});
  uint64_t used = 0;
  struct Seen {
    uint64_t submission, completed;
    size_t kept;
  };
  std::vector<Seen> seen;
  layer_.draw = [&](D3D12OverlayDrawContext& context) {
    drawer_->Begin(context, float(kWindow), float(kWindow));
    seen.push_back({context.overlay_submission, context.overlay_completed, drawer_->GetDeferredDeletionCount()});
    if (texture) {
      DrawRect(texture, 0, 0, 8, 8, 0xFFFFFFFFu);
      used = context.overlay_submission;
    }
    drawer_->End();
  };
  std::vector<uint32_t> expected = ExpectedFrame();
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x_ = 0; x_ < 8; ++x_) expected[size_t{y} * kWindow + x_] = Rgb(kGreen);
  }
  EXPECT_LE(MaxDifference(PaintAndCapture(expected, 2), expected), 2);
  ASSERT_NE(used, 0u);
  texture = nullptr;
  textures_.clear();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_LT(seen[0].completed, used);
  EXPECT_EQ(drawer_->GetTextureCount(), 0u);
  EXPECT_EQ(drawer_->GetDeferredDeletionCount(), 1u) << "its paint may still run";
  // Paints until one sees the texture's submission completed.
  for (int paint = 0; paint < 8 && drawer_->GetDeferredDeletionCount(); ++paint) presenter_->Paint(true);
  EXPECT_EQ(drawer_->GetDeferredDeletionCount(), 0u);
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].kept, seen[i].completed < used ? 1u : 0u) << "paint " << seen[i].submission;
  }

  // Another texture drawn in the last paint: leaving the presenter waits
  // for it, then forgets the presenter's timeline.
  texture = MakeTexture(1, 1, {kGreen});
  presenter_->Paint(true);
  const uint64_t last = used;
  EXPECT_EQ(last, seen.back().submission);
  EXPECT_GT(drawer_->GetUploadsInFlightCount(), 0u);
  drawer_->SetPresenter(nullptr);
  EXPECT_GE(presenter_->overlay_tracker().GetCompletedSubmission(), last);
  EXPECT_EQ(drawer_->GetUploadsInFlightCount(), 0u);
  texture = nullptr;
  textures_.clear();
  EXPECT_EQ(drawer_->GetDeferredDeletionCount(), 0u) << "its last use forgotten";
  presenter_->RemoveOverlayLayer(&layer_);
}

}  // namespace
}  // namespace qel::gpu::d3d12
