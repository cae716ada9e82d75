// The presenter: its swapchain choices from what a surface offers, and
// frames painted into a real window under Xvfb on lavapipe, read back from
// the X server.

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "runtime/app/testing/x_display.h"
#include "gpu/vulkan/vulkan_immediate_drawer.h"
#include "gpu/vulkan/vulkan_graphics_driver.h"
#include "gpu/vulkan/vulkan_presenter.h"
#include "gpu/vulkan/vulkan_provider.h"
#include "gpu/vulkan/vulkan_util.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::vulkan {
namespace {

// The rows pin an order of preference. 8-bit BGRA or RGBA in the sRGB colour space beats the same
// formats in another space, those beat the first sRGB entry, and the first entry of the list comes
// last. An empty list and a lone undefined format both fall back to BGRA with sRGB.
TEST(SwapchainChoiceTest, SurfaceFormat) {
  struct Case {
    const char* name;
    std::vector<VkSurfaceFormatKHR> offered;
    SurfaceFormatChoice expected;
  };
  constexpr VkColorSpaceKHR kSrgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  constexpr VkColorSpaceKHR kOther = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
  const Case cases[] = {
      {"nothing offered", {}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
      {"only undefined", {{VK_FORMAT_UNDEFINED, kOther}}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
      {"BGRA not sRGB, RGBA sRGB", {{VK_FORMAT_B8G8R8A8_UNORM, kOther}, {VK_FORMAT_R8G8B8A8_UNORM, kSrgb}},
       {VK_FORMAT_R8G8B8A8_UNORM, kSrgb}},
      {"BGRA sRGB later replaces BGRA other",
       {{VK_FORMAT_B8G8R8A8_UNORM, kOther}, {VK_FORMAT_R8G8B8A8_UNORM, kSrgb}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
       {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
      {"RGBA only", {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, kOther}, {VK_FORMAT_R8G8B8A8_UNORM, kOther}},
       {VK_FORMAT_R8G8B8A8_UNORM, kOther}},
      {"first sRGB", {{VK_FORMAT_R16G16B16A16_SFLOAT, kOther}, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, kSrgb}},
       {VK_FORMAT_A2B10G10R10_UNORM_PACK32, kSrgb}},
      {"first entry", {{VK_FORMAT_R16G16B16A16_SFLOAT, kOther}}, {VK_FORMAT_R16G16B16A16_SFLOAT, kOther}},
  };
  // The checks are expectations, not assertions, so a failing row does not hide the rows after it.
  // The row's name in the message tells which one failed.
  for (const Case& c : cases) {
    const SurfaceFormatChoice choice = ChooseSwapchainSurfaceFormat(c.offered);
    EXPECT_EQ(choice.format, c.expected.format) << c.name;
    EXPECT_EQ(choice.color_space, c.expected.color_space) << c.name;
  }
}

TEST(SwapchainChoiceTest, PresentModeImageCountAndExtent) {
  struct Case {
    const char* name;
    std::vector<VkPresentModeKHR> offered;
    // These go to ChooseSwapchainPresentMode in this order. The last three say whether a mode may
    // be used, not whether the surface has it: a mode must be both offered and allowed to be
    // chosen.
    bool vsync, immediate, mailbox, relaxed;
    VkPresentModeKHR expected;
    // True in the rows that end in FIFO or relaxed FIFO, where the display's refresh holds
    // presentation back, and false for mailbox and immediate.
    bool paced;
  };
  const auto kFifo = VK_PRESENT_MODE_FIFO_KHR, kRelaxed = VK_PRESENT_MODE_FIFO_RELAXED_KHR;
  const auto kImmediate = VK_PRESENT_MODE_IMMEDIATE_KHR, kMailbox = VK_PRESENT_MODE_MAILBOX_KHR;
  // With vsync the order is mailbox, immediate, FIFO; without it, immediate comes before mailbox
  // and relaxed FIFO before plain FIFO. FIFO stands in every list because Vulkan requires a
  // surface to support it, so there is always a last resort.
  const Case cases[] = {
      {"vsync, mailbox missing, immediate allowed", {kFifo, kImmediate}, true, true, true, true, kImmediate, false},
      {"vsync, immediate disallowed", {kFifo, kImmediate}, true, false, true, true, kFifo, true},
      {"vsync prefers mailbox", {kFifo, kImmediate, kMailbox}, true, true, true, true, kMailbox, false},
      {"vsync never relaxed", {kFifo, kRelaxed}, true, true, true, true, kFifo, true},
      {"no vsync, relaxed allowed", {kFifo, kRelaxed}, false, true, true, true, kRelaxed, true},
      {"no vsync, relaxed disallowed", {kFifo, kRelaxed}, false, true, true, false, kFifo, true},
      {"no vsync prefers immediate", {kFifo, kMailbox, kImmediate}, false, true, true, true, kImmediate, false},
  };
  for (const Case& c : cases) {
    const PresentModeChoice choice = ChooseSwapchainPresentMode(c.offered, c.vsync, c.immediate, c.mailbox, c.relaxed);
    EXPECT_EQ(choice.mode, c.expected) << c.name;
    EXPECT_EQ(choice.display_paced, c.paced) << c.name;
  }
  // The arguments are the surface's minimum and maximum. The four results fit a rule that raises
  // the minimum to at least 3 and then caps it by the maximum, unless that is 0: (2, 8) gives 3,
  // (2, 2) is capped at 2, and (4, 0) stays at 4.
  EXPECT_EQ(ChooseSwapchainImageCount(2, 8), 3u);
  EXPECT_EQ(ChooseSwapchainImageCount(2, 2), 2u);
  EXPECT_EQ(ChooseSwapchainImageCount(5, 4), 4u) << "a driver whose maximum is below its minimum";
  EXPECT_EQ(ChooseSwapchainImageCount(4, 0), 4u) << "no maximum";
  // The arguments are the wanted side, the device's limit, and the surface's minimum and maximum.
  // The side is clamped between the surface's minimum and the smaller of the two upper bounds, so
  // 20000 becomes 16384 and 100 becomes 200. A minimum of 20000 over a limit of 16384 leaves no
  // valid size, and the answer is 0.
  EXPECT_EQ(ChooseSwapchainExtentSide(0, 16384, 0, 0), 0u) << "minimised";
  EXPECT_EQ(ChooseSwapchainExtentSide(20000, 16384, 1, 30000), 16384u);
  EXPECT_EQ(ChooseSwapchainExtentSide(100, 16384, 200, 300), 200u);
  EXPECT_EQ(ChooseSwapchainExtentSide(100, 16384, 20000, 30000), 0u) << "above the device's limit";
}

// Ignores paint requests, because the tests call Paint or PaintAndPresentImpl themselves. That
// keeps the number and the moment of the paints in the test's hands.
class Host final : public IPresentationHost {
 public:
  void RequestPaint() override {}
  void OnPresenterDetached() override {}
};

// A window on a private X server and a presenter made by a lavapipe
// provider for it.
class PresenterXvfbTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kOutputSide = 32;

  // The X server has to run before the display is opened, and the display has to be open before
  // the provider is created for it. A missing lavapipe or X server skips the test instead of
  // failing it. TearDown still runs after a skip, so it must cope with members that were never
  // set.
  void SetUp() override {
    if (!testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
    auto xvfb = app::testing::XvfbDisplay::Start(320, 240);
    if (!xvfb) GTEST_SKIP() << "no X server for the test: " << xvfb.error().message;
    xvfb_ = std::move(*xvfb);
    display_ = app::testing::OpenXDisplay();
    ASSERT_NE(display_, nullptr);
    // Set before the provider is created from these settings. The debug messages captured while
    // the test runs are what TearDown checks at its end.
    ASSERT_TRUE(settings_.validation.Set(true));
    PresentationDisplay display;
    display.kind = PresentationDisplay::Kind::kXlib;
    display.connection = display_;
    display.visual_id = app::testing::DefaultVisualId(display_);
    VulkanProvider::Options options;
    options.with_presentation = true;
    options.display = &display;
    provider_ = VulkanProvider::Create(options, settings_);
    ASSERT_TRUE(provider_);
    auto presenter = provider_->CreatePresenter(driver_, [this](bool, bool) { ++losses_; });
    ASSERT_TRUE(presenter);
    // CreatePresenter returns the interface type. The provider here is a Vulkan one, so the cast
    // down is valid, and release() hands ownership to presenter_ without a moment of two owners.
    presenter_.reset(static_cast<VulkanPresenter*>(presenter.release()));
  }

  // Takes things down from the users to what they use: the layer leaves the presenter, textures go
  // before the drawer that made them, and the presenter lets go of the window before the window
  // and its display are closed. The null checks cover a SetUp that stopped early.
  void TearDown() override {
    if (presenter_ && layer_) presenter_->RemoveOverlayLayer(layer_.get());
    textures_.clear();
    if (drawer_) drawer_->SetPresenter(nullptr);
    drawer_.reset();
    if (presenter_) presenter_->Attach(nullptr, nullptr);
    presenter_.reset();
    provider_.reset();
    for (unsigned long window : windows_) app::testing::DestroyXWindow(display_, window);
    if (display_) app::testing::CloseXDisplay(display_);
    // Comes last so that messages raised while the Vulkan objects are destroyed count too.
    EXPECT_EQ(log_.DebugMessages(), std::vector<std::string>());
  }

  // Attaches the presenter to a new window of the size.
  void AttachWindow(uint32_t width, uint32_t height) {
    window_ = app::testing::CreateXWindow(display_, width, height);
    ASSERT_NE(window_, 0u);
    // Recorded before anything else can fail, so TearDown destroys the window even if attaching
    // does not succeed. A test may attach several windows; all stay listed here, while window_ is
    // the newest.
    windows_.push_back(window_);
    NativeWindow native;
    native.kind = NativeWindow::kXlib;
    // An X window is named by an integer, which travels in the pointer-sized handle field. It is
    // not an address and must not be dereferenced.
    native.handle = reinterpret_cast<void*>(uintptr_t(window_));
    native.display = display_;
    // Destroys the surface of an earlier call. A test that attaches more than once detaches the
    // presenter first, so that it does not keep a pointer to the old one.
    surface_ = std::make_unique<NativeSurface>(native);
    surface_->SetSize(width, height);
    ASSERT_TRUE(presenter_->Attach(&host_, surface_.get()));
    ASSERT_NE(presenter_->swapchain(), VK_NULL_HANDLE);
    width_ = width;
    height_ = height;
  }

  // A guest output of one colour, with the screen aspect of `aspect_w`:`aspect_h`.
  void PublishSolid(float r, float g, float b, uint32_t aspect_w, uint32_t aspect_h) {
    const std::array<float, 3> color = {r, g, b};
    PublishQuadrants({color, color, color, color}, aspect_w, aspect_h);
  }
  // Quadrants top-left, top-right, bottom-left, bottom-right.
  void PublishQuadrants(const std::array<std::array<float, 3>, 4>& colors, uint32_t aspect_w, uint32_t aspect_h) {
    // The first colour becomes the clear colour of the whole image. Only the other three quadrants
    // are painted over it, which is why the loop below starts at 1.
    const float r = colors[0][0], g = colors[0][1], b = colors[0][2];
    const bool published = presenter_->RefreshGuestOutput(
        kOutputSide, kOutputSide, aspect_w, aspect_h, [&](GuestOutputRefreshContext& base) {
          auto& context = static_cast<VulkanGuestOutputRefreshContext&>(base);
          const VulkanLogicalDevice& device = *provider_->logical_device();
          const DeviceFunctions& f = device.functions;
          // A render pass that clears the image and leaves it for sampling.
          const VkRenderPass pass =
              CreateSingleColorRenderPass(device, VulkanPresenter::kGuestOutputFormat, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {});
          if (!pass) return false;
          const VkImageView view = context.view();
          auto framebuffer_info = MakeStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
          framebuffer_info.renderPass = pass;
          framebuffer_info.attachmentCount = 1;
          framebuffer_info.pAttachments = &view;
          framebuffer_info.width = framebuffer_info.height = kOutputSide;
          framebuffer_info.layers = 1;
          VkFramebuffer framebuffer;
          f.vkCreateFramebuffer(device.device, &framebuffer_info, nullptr, &framebuffer);
          std::string error;
          // Returns after the GPU has finished, so the framebuffer and the render pass can be
          // destroyed right after it, and the locals captured by reference outlive their use.
          const bool done = testing::SubmitAndWait(
              device,
              [&](VkCommandBuffer cb) {
                VkClearValue clear;
                clear.color = {{r, g, b, 1.0f}};
                auto begin = MakeStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
                begin.renderPass = pass;
                begin.framebuffer = framebuffer;
                begin.renderArea = {{0, 0}, {kOutputSide, kOutputSide}};
                begin.clearValueCount = 1;
                begin.pClearValues = &clear;
                f.vkCmdBeginRenderPass(cb, &begin, VK_SUBPASS_CONTENTS_INLINE);
                constexpr uint32_t kHalf = kOutputSide / 2;
                for (uint32_t q = 1; q < 4; ++q) {
                  VkClearAttachment attachment_clear = {VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
                  attachment_clear.clearValue.color = {{colors[q][0], colors[q][1], colors[q][2], 1.0f}};
                  // Bit 0 of q picks the right half and bit 1 the bottom half. With halves of 16,
                  // q = 1 starts at (16, 0), q = 2 at (0, 16) and q = 3 at (16, 16), matching the
                  // order of the colours.
                  const VkClearRect rect = {{{int32_t(q & 1 ? kHalf : 0), int32_t(q & 2 ? kHalf : 0)}, {kHalf, kHalf}},
                                            0, 1};
                  // Allowed only inside a render pass, so these clears have to stay between the
                  // begin and the end.
                  f.vkCmdClearAttachments(cb, 1, &attachment_clear, 1, &rect);
                }
                f.vkCmdEndRenderPass(cb);
              },
              &error);
          f.vkDestroyFramebuffer(device.device, framebuffer, nullptr);
          f.vkDestroyRenderPass(device.device, pass, nullptr);
          return done;
        });
    ASSERT_TRUE(published);
  }

  // Paints and reads the window until it shows `expected` (0xRRGGBB per
  // pixel, within 1 per channel) or a second passed; the last capture.
  std::vector<uint32_t> PaintAndCapture(const std::vector<uint32_t>& expected) {
    // Paints once and then only polls, since the X server may show the frame some time after the
    // present call returns. Twenty tries with 50 ms between them make up the second. On a mismatch
    // the last capture is still returned, so the caller can print its pixels.
    presenter_->Paint(true);
    std::vector<uint32_t> pixels;
    for (int attempt = 0; attempt < 20; ++attempt) {
      pixels = app::testing::CaptureXWindow(display_, window_, width_, height_);
      if (Matches(pixels, expected)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pixels;
  }
  // Compares the three low bytes and ignores the top one. 0x0080FF and 0x007FFF are near, 0x0080FF
  // and 0x007EFF are not. The casts to int keep the difference from wrapping when the second
  // channel is the larger.
  static bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 1) return false;
    }
    return true;
  }
  // An empty or wrongly sized capture is a mismatch, which also keeps the loop within both
  // vectors.
  static bool Matches(const std::vector<uint32_t>& pixels, const std::vector<uint32_t>& expected) {
    if (pixels.size() != expected.size()) return false;
    for (size_t i = 0; i < pixels.size(); ++i) {
      if (!Near(pixels[i], expected[i])) return false;
    }
    return true;
  }
  // The window with the picture at columns [left, right) and black beside it.
  std::vector<uint32_t> Expected(uint32_t left, uint32_t right, uint32_t color) const {
    // Sized by width_ and height_, so a window must be attached first, and a test that resizes it
    // must update both. `right` must not exceed the width. Equal bounds, as in Expected(0, 0, 0),
    // give an all-black window.
    std::vector<uint32_t> pixels(size_t{width_} * height_, 0);
    for (uint32_t y = 0; y < height_; ++y) {
      for (uint32_t x = left; x < right; ++x) pixels[size_t{y} * width_ + x] = color;
    }
    return pixels;
  }

  // Declared first, so that it captures from before the other members exist until after they are
  // gone. The registry comes next for the same reason: it is there while the driver and the
  // settings are constructed and outlives them.
  testing::LogCapture log_;
  qel::testing::ScopedSettingsRegistry registry_;
  VulkanXenosGraphicsDriver driver_;
  VulkanSettings settings_;
  std::unique_ptr<app::testing::XvfbDisplay> xvfb_;
  void* display_ = nullptr;
  std::unique_ptr<VulkanProvider> provider_;
  std::unique_ptr<VulkanPresenter> presenter_;
  Host host_;
  std::unique_ptr<NativeSurface> surface_;
  std::vector<unsigned long> windows_;
  unsigned long window_ = 0;
  uint32_t width_ = 0, height_ = 0;
  int losses_ = 0;

  // Overlays: quads {x, y, side, RGBA colour, texture} drawn through the drawer.
  struct Quad {
    float x, y, side;
    // Red is the lowest byte, so 0xFF0000FF is opaque red and 0xFFFF0000 opaque blue. Captured
    // pixels are the other way round, 0xRRGGBB, and the two kinds of constant cannot be exchanged.
    uint32_t rgba;
    OverlayTexture* texture;
    uint32_t primitive = OverlayDraw::kTriangleList;
  };
  class QuadLayer final : public IOverlayLayer {
   public:
    explicit QuadLayer(VulkanImmediateDrawer& drawer) : drawer_(drawer) {}
    // Called by the presenter during a paint. Passing the target's size as the coordinate space
    // makes one unit one pixel, so a quad's x, y and side can be compared directly with window
    // pixels.
    void Draw(OverlayDrawContext& context) override {
      drawer_.Begin(context, float(context.render_target_width), float(context.render_target_height));
      for (const Quad& quad : quads) {
        struct Vertex {
          float x, y, u, v;
          uint32_t rgba;
        };
        const Vertex vertices[4] = {{quad.x, quad.y, 0, 0, quad.rgba},
                                    {quad.x + quad.side, quad.y, 1, 0, quad.rgba},
                                    {quad.x, quad.y + quad.side, 0, 1, quad.rgba},
                                    {quad.x + quad.side, quad.y + quad.side, 1, 1, quad.rgba}};
        // Two triangles that share the diagonal between vertices 1 and 2, so the square is covered
        // without a gap.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        OverlayDrawBatch batch{vertices, 4, indices, 6};
        drawer_.BeginBatch(batch);
        OverlayDraw draw;
        draw.primitive_type = quad.primitive;
        draw.index_count = 6;
        draw.texture = quad.texture;
        drawer_.DrawPrimitives(draw);
        drawer_.EndBatch();
      }
      drawer_.End();
    }
    // Read anew at each paint, so a test changes the picture by changing this list. The texture
    // pointers in it are not owned, and the list must be emptied before those textures are
    // destroyed.
    std::vector<Quad> quads;

   private:
    VulkanImmediateDrawer& drawer_;
  };
  void MakeDrawer() {
    auto drawer = provider_->CreateImmediateDrawer();
    ASSERT_TRUE(drawer);
    drawer_.reset(static_cast<VulkanImmediateDrawer*>(drawer.release()));
    drawer_->SetPresenter(presenter_.get());
    layer_ = std::make_unique<QuadLayer>(*drawer_);
    // The presenter is given a plain pointer, while layer_ keeps ownership. TearDown therefore
    // removes the layer before it can be destroyed.
    presenter_->AddOverlayLayer(layer_.get());
  }
  // Makes a texture of a single texel from the four bytes of rgba. The pointer stays valid while
  // textures_ holds the entry, even when the vector grows, because only the owning pointers move.
  // A failure is recorded and returned as null.
  OverlayTexture* MakeTexture(uint32_t rgba) {
    auto texture = drawer_->CreateOverlayTexture(1, 1, false, false, reinterpret_cast<const uint8_t*>(&rgba));
    EXPECT_TRUE(texture);
    if (!texture) return nullptr;
    textures_.push_back(std::move(*texture));
    return textures_.back().get();
  }
  // Declared before the drawer, so member order alone would destroy the textures after it.
  // TearDown clears them by hand to get the opposite order.
  std::vector<std::unique_ptr<OverlayTexture>> textures_;
  std::unique_ptr<VulkanImmediateDrawer> drawer_;
  std::unique_ptr<QuadLayer> layer_;
};

TEST_F(PresenterXvfbTest, WithoutGuestOutputTheWindowIsClearedToBlack) {
  AttachWindow(48, 24);
  EXPECT_TRUE(presenter_->GetSupportedSurfaceTypes() & Surface::TypeBit(Surface::kTypeXlibWindow));
  const std::vector<uint32_t> expected = Expected(0, 0, 0);
  EXPECT_TRUE(Matches(PaintAndCapture(expected), expected));
  EXPECT_EQ(losses_, 0);

  // A window named without its display connection cannot get a surface.
  presenter_->Attach(nullptr, nullptr);
  NativeWindow no_display;
  no_display.kind = NativeWindow::kXlib;
  no_display.handle = reinterpret_cast<void*>(uintptr_t(window_));
  NativeSurface surface(no_display);
  bool forces = false;
  EXPECT_EQ(presenter_->ConnectOrReconnectPaintingToSurfaceFromUIThread(surface, 16, 16, false, forces),
            Presenter::SurfacePaintConnectResult::kFailureSurfaceUnusable);
  EXPECT_TRUE(log_.Has("ui", log::kError, "VulkanPresenter: The window has no X display connection"));
}

TEST_F(PresenterXvfbTest, OutputFillsASquareWindowAndIsLetterboxedOnAWideOne) {
  AttachWindow(kOutputSide, kOutputSide);
  // 0.5 is 512 / 1023 in the guest output, 128 in the window.
  PublishSolid(1.0f, 0.5f, 0.0f, 1, 1);
  std::vector<uint32_t> expected = Expected(0, kOutputSide, 0xFF8000);
  EXPECT_TRUE(Matches(PaintAndCapture(expected), expected)) << "the same size: one bilinear pass";

  // A 2:1 window keeps the 1:1 aspect: bars of a quarter on each side. The
  // swapchain is made again; its render pass stays with the format.
  const VkRenderPass render_pass = presenter_->swapchain_render_pass();
  // The X window, the surface and the fixture's own size must all say 64x32 before the presenter
  // is told. Otherwise the swapchain, the capture and the expected picture would disagree.
  app::testing::ResizeXWindow(display_, window_, 64, 32);
  surface_->SetSize(64, 32);
  width_ = 64;
  height_ = 32;
  presenter_->OnSurfaceResize();
  ASSERT_EQ(presenter_->swapchain_extent().width, 64u);
  EXPECT_EQ(presenter_->swapchain_render_pass(), render_pass);
  PublishSolid(0.0f, 1.0f, 1.0f, 1, 1);
  // The picture is 32 wide in a window of 64, which leaves (64 - 32) / 2 = 16 columns on each side
  // and the picture in columns 16 to 47. Pixel 0 in the message below lies in a bar and pixel 32
  // in the picture.
  expected = Expected(16, 48, 0x00FFFF);
  const std::vector<uint32_t> pixels = PaintAndCapture(expected);
  ASSERT_EQ(pixels.size(), expected.size());
  EXPECT_TRUE(Matches(pixels, expected)) << std::hex << "bar " << pixels[0] << " picture " << pixels[32];
}

// Bilinear stretch of a 32x32 picture of four quadrants onto 64x64 against
// a CPU reference: sampling at (x + 0.5) / 64 with linear filtering,
// clamped to the edge.
TEST_F(PresenterXvfbTest, BilinearStretchMatchesTheCpuReference) {
  AttachWindow(64, 64);
  const std::array<std::array<float, 3>, 4> colors = {
      {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}}};
  PublishQuadrants(colors, 1, 1);
  const auto texel = [&](int x, int y, int channel) {
    x = std::clamp(x, 0, int(kOutputSide) - 1);
    y = std::clamp(y, 0, int(kOutputSide) - 1);
    return double(colors[(x >= 16 ? 1 : 0) + (y >= 16 ? 2 : 0)][channel]);
  };
  std::vector<uint32_t> expected(64 * 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Maps a pixel centre to texel space, where texel centres lie at whole numbers. Pixel 31
      // gives 31.5 / 64 * 32 - 0.5 = 15.25, a mix of 0.75 red and 0.25 green, so in the top row it
      // is 0xBF4000.
      const double u = (x + 0.5) / 64.0 * kOutputSide - 0.5, v = (y + 0.5) / 64.0 * kOutputSide - 0.5;
      // Floor, not truncation: pixel 0 maps to -0.25, which must give texel -1 and a weight of
      // 0.75. Truncation would give texel 0 and a negative weight. The clamp in texel then turns
      // -1 into the edge texel.
      const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
      const double fx = u - x0, fy = v - y0;
      uint32_t pixel = 0;
      for (int c = 0; c < 3; ++c) {
        const double value = (texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx) * (1 - fy) +
                             (texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx) * fy;
        pixel |= uint32_t(std::lround(value * 255.0)) << (16 - 8 * c);
      }
      expected[size_t(y) * 64 + size_t(x)] = pixel;
    }
  }
  const std::vector<uint32_t> pixels = PaintAndCapture(expected);
  ASSERT_EQ(pixels.size(), expected.size());
  // The stretch blends across the quadrant edges.
  EXPECT_NE(expected[31], 0xFF0000u);
  EXPECT_TRUE(Matches(pixels, expected)) << std::hex << pixels[31] << " vs " << expected[31];
}

// Every effect chain leaves a flat picture flat, dithered or not, through
// intermediate images where the chain upscales in steps.
TEST_F(PresenterXvfbTest, EffectChainsKeepAFlatPictureFlat) {
  struct Case {
    const char* effect;
    bool dither;
    uint32_t side;
  };
  // A side of 32 is the output's own size; 48, 64 and 128 enlarge it by 1.5, 2 and 4.
  for (const Case& c : {Case{"bilinear", true, 64}, Case{"cas", false, 32}, Case{"cas", true, 48},
                        Case{"fsr", false, 64}, Case{"fsr", true, 128}, Case{"fsr", false, 32}}) {
    SCOPED_TRACE(std::string(c.effect) + (c.dither ? " dithered " : " ") + std::to_string(c.side));
    ASSERT_TRUE(driver_.present_effect.Set(std::string(c.effect)));
    ASSERT_TRUE(driver_.present_dither.Set(c.dither));
    // The presenter is built again so that it is created under the settings just changed. The old
    // one goes first.
    presenter_.reset();
    auto presenter = provider_->CreatePresenter(driver_, [this](bool, bool) { ++losses_; });
    ASSERT_TRUE(presenter);
    presenter_.reset(static_cast<VulkanPresenter*>(presenter.release()));
    AttachWindow(c.side, c.side);
    PublishSolid(0.0f, 0.5f, 1.0f, 1, 1);
    // The 0.5 channel may be dithered to 127 or 128, and both are within the tolerance of Matches.
    // The channels at 0 and 1 stay put, because the dither shifts a value by less than half a
    // step.
    const std::vector<uint32_t> expected = Expected(0, c.side, 0x0080FF);
    EXPECT_TRUE(Matches(PaintAndCapture(expected), expected));
    presenter_->Attach(nullptr, nullptr);
  }
}

// The dither of the final pass: 512 / 1023 is 127.62 in 8 bits; the
// matrix entry m adds ((m + 0.5) / 256 - 0.5) / 255, which rounds down to
// 127 exactly where m is 95 or less.
TEST_F(PresenterXvfbTest, DitherFollowsTheMatrix) {
  // Indexed by row, then column, and repeated every 16 pixels, so the window shows it twice in
  // each direction. At the threshold, entry 95 gives 127.498 and rounds to 127, while entry 96
  // gives 127.502 and rounds to 128.
  static constexpr uint8_t kMatrix[16][16] = {
      {62, 185, 238, 26, 211, 88, 197, 37, 216, 161, 207, 23, 166, 109, 200, 35},
      {222, 92, 136, 49, 156, 59, 168, 96, 250, 56, 121, 93, 221, 1, 82, 130},
      {174, 42, 199, 108, 242, 18, 224, 125, 179, 8, 147, 192, 51, 139, 235, 24},
      {150, 249, 12, 71, 186, 138, 67, 28, 85, 212, 75, 32, 245, 72, 183, 98},
      {58, 118, 143, 220, 89, 115, 232, 194, 154, 114, 231, 170, 123, 155, 20, 217},
      {188, 84, 205, 33, 165, 4, 177, 43, 253, 19, 60, 95, 6, 206, 106, 38},
      {234, 7, 175, 68, 246, 53, 103, 134, 79, 204, 132, 225, 191, 65, 254, 162},
      {131, 46, 110, 228, 127, 148, 215, 13, 160, 50, 178, 40, 145, 31, 119, 77},
      {213, 153, 190, 97, 27, 195, 83, 237, 193, 100, 244, 112, 87, 236, 182, 15},
      {57, 243, 76, 11, 172, 63, 41, 116, 29, 149, 0, 171, 22, 203, 157, 99},
      {140, 30, 202, 133, 251, 219, 164, 135, 210, 90, 64, 214, 142, 78, 39, 223},
      {184, 104, 163, 54, 111, 91, 9, 240, 52, 176, 230, 120, 48, 247, 129, 2},
      {241, 81, 229, 16, 208, 141, 196, 80, 21, 107, 159, 10, 189, 105, 173, 61},
      {25, 126, 44, 180, 69, 34, 167, 122, 187, 255, 36, 86, 226, 74, 209, 144},
      {227, 201, 151, 102, 252, 218, 55, 233, 70, 137, 198, 124, 146, 17, 45, 94},
      {117, 5, 73, 169, 128, 3, 113, 152, 14, 101, 47, 239, 66, 181, 248, 158}};
  ASSERT_TRUE(driver_.present_dither.Set(true));
  presenter_.reset();
  auto presenter = provider_->CreatePresenter(driver_, [this](bool, bool) { ++losses_; });
  ASSERT_TRUE(presenter);
  presenter_.reset(static_cast<VulkanPresenter*>(presenter.release()));
  AttachWindow(kOutputSide, kOutputSide);
  const float half = 512.0f / 1023.0f;
  PublishSolid(half, half, half, 1, 1);
  std::vector<uint32_t> expected(kOutputSide * kOutputSide);
  for (uint32_t y = 0; y < kOutputSide; ++y) {
    for (uint32_t x = 0; x < kOutputSide; ++x) expected[y * kOutputSide + x] = kMatrix[y % 16][x % 16] <= 95 ? 0x7F7F7F : 0x808080;
  }
  // Polls by itself instead of through PaintAndCapture, whose tolerance of 1 would take 127 for
  // 128 and so accept a picture without any dither. The comparison has to be exact.
  presenter_->Paint(true);
  std::vector<uint32_t> pixels;
  for (int attempt = 0; attempt < 20 && pixels != expected; ++attempt) {
    pixels = app::testing::CaptureXWindow(display_, window_, width_, height_);
    if (pixels != expected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(pixels, expected);
}

// Acquisition and presentation failures as paint answers.
VkResult g_acquire_result = VK_SUCCESS;
VkResult g_present_result = VK_SUCCESS;
// At file scope because the replacements below must convert to plain function pointers, which a
// lambda with captures cannot do.
PFN_vkAcquireNextImageKHR g_real_acquire = nullptr;
PFN_vkQueuePresentKHR g_real_present = nullptr;

TEST_F(PresenterXvfbTest, AcquireAndPresentFailuresAreAnswered) {
  AttachWindow(16, 16);
  VulkanLogicalDevice& device = *provider_->logical_device();
  g_real_acquire = device.functions.vkAcquireNextImageKHR;
  g_real_present = device.functions.vkQueuePresentKHR;
  device.functions.vkAcquireNextImageKHR = [](VkDevice d, VkSwapchainKHR swapchain, uint64_t timeout,
                                              VkSemaphore semaphore, VkFence fence, uint32_t* index) {
    // On a forced failure the real call is left out, so no image is acquired and the semaphore is
    // not signalled, just as the returned code tells the presenter.
    return g_acquire_result == VK_SUCCESS ? g_real_acquire(d, swapchain, timeout, semaphore, fence, index)
                                          : g_acquire_result;
  };
  device.functions.vkQueuePresentKHR = [](VkQueue queue, const VkPresentInfoKHR* info) {
    // A present that fails still consumes its wait the way a real one does.
    const VkResult real = g_real_present(queue, info);
    return g_present_result == VK_SUCCESS ? real : g_present_result;
  };
  struct Case {
    VkResult acquire, present;
    Presenter::PaintResult expected;
  };
  using Result = Presenter::PaintResult;
  for (const Case& c : {Case{VK_SUCCESS, VK_SUCCESS, Result::kPresented},
                        Case{VK_ERROR_OUT_OF_DATE_KHR, VK_SUCCESS, Result::kNotPresentedConnectionOutdated},
                        Case{VK_ERROR_DEVICE_LOST, VK_SUCCESS, Result::kGpuLostResponsible},
                        Case{VK_TIMEOUT, VK_SUCCESS, Result::kNotPresented},
                        Case{VK_SUCCESS, VK_SUBOPTIMAL_KHR, Result::kPresentedSuboptimal},
                        Case{VK_SUCCESS, VK_ERROR_OUT_OF_DATE_KHR, Result::kNotPresentedConnectionOutdated},
                        Case{VK_SUCCESS, VK_ERROR_DEVICE_LOST, Result::kGpuLostResponsible}}) {
    g_acquire_result = c.acquire;
    g_present_result = c.present;
    // Called directly instead of through Paint to get at the result. The cases share one
    // presenter, so each also shows that it still answers after the failures before it.
    EXPECT_EQ(presenter_->PaintAndPresentImpl(false), c.expected) << c.acquire << " " << c.present;
  }
  EXPECT_TRUE(log_.Has("ui", log::kInfo, "VulkanPresenter: Presentation to the swapchain image has been dropped as "
                                         "the swapchain or the surface has become outdated"));
  EXPECT_TRUE(log_.Has("ui", log::kError,
                       "VulkanPresenter: Failed to present the swapchain image as the device has been lost"));
  // The results outlive this test, so they are set back to success. The presenter is detached
  // before the real functions return to the table.
  g_acquire_result = g_present_result = VK_SUCCESS;
  presenter_->Attach(nullptr, nullptr);
  device.functions.vkAcquireNextImageKHR = g_real_acquire;
  device.functions.vkQueuePresentKHR = g_real_present;
}

TEST_F(PresenterXvfbTest, OverlaysDrawOverThePicture) {
  AttachWindow(32, 32);
  MakeDrawer();
  PublishSolid(0.0f, 1.0f, 0.0f, 1, 1);
  // Blue from a texture under a white vertex colour; red from the white
  // texture under a red vertex colour; a primitive the drawer does not know.
  OverlayTexture* blue = MakeTexture(0xFFFF0000);
  // The blue quad covers pixels 0 to 7 in both directions and the red one 8 to 23. The last quad
  // has an unknown primitive type and must draw nothing, so the corner from 24 on stays green in
  // the expected picture.
  layer_->quads = {{0, 0, 8, 0xFFFFFFFF, blue},
                   {8, 8, 16, 0xFF0000FF, nullptr},
                   {24, 24, 8, 0xFF0000FF, nullptr, 2}};
  EXPECT_EQ(drawer_->pending_upload_count(), 2u) << "the white texture and the blue one";
  std::vector<uint32_t> expected = Expected(0, 32, 0x00FF00);
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      if (x < 8 && y < 8) expected[y * 32 + x] = 0x0000FF;
      if (x >= 8 && x < 24 && y >= 8 && y < 24) expected[y * 32 + x] = 0xFF0000;
    }
  }
  const std::vector<uint32_t> pixels = PaintAndCapture(expected);
  ASSERT_EQ(pixels.size(), expected.size());
  EXPECT_TRUE(Matches(pixels, expected)) << std::hex << pixels[0] << " " << pixels[16 * 32 + 16] << " "
                                         << pixels[28 * 32 + 28];
  EXPECT_EQ(drawer_->pending_upload_count(), 0u);
  EXPECT_EQ(drawer_->pipeline_format(), presenter_->swapchain_format());

  // Drawn in a paint that may still run: kept until its submission completes.
  layer_->quads.clear();
  textures_.clear();
  // Only the blue texture is counted, since the white one belongs to the drawer and is not in
  // textures_. The quads were cleared first because they pointed at it. The paints that follow let
  // the earlier submission complete and the drawer drop the texture.
  EXPECT_EQ(drawer_->retired_texture_count(), 1u);
  presenter_->Paint(true);
  presenter_->Paint(true);
  presenter_->Paint(true);
  presenter_->Paint(true);
  EXPECT_EQ(drawer_->retired_texture_count(), 0u);
}

TEST_F(PresenterXvfbTest, DrawerTexturesAndDescriptors) {
  AttachWindow(16, 16);
  MakeDrawer();
  // Destroyed before any upload: the upload goes with it.
  const size_t pending = drawer_->pending_upload_count();
  {
    // 4 x 4 texels of 4 bytes need the 64 bytes given. The vector is a temporary that lives only
    // until the end of this statement.
    auto texture = drawer_->CreateOverlayTexture(4, 4, true, true, std::vector<uint8_t>(64, 7).data());
    ASSERT_TRUE(texture);
    EXPECT_EQ(drawer_->pending_upload_count(), pending + 1);
  }
  EXPECT_EQ(drawer_->pending_upload_count(), pending);
  EXPECT_EQ(drawer_->live_texture_count(), 0u);

  // The white texture holds descriptor 0; 64 more fill the first page and
  // open a second one.
  for (int i = 0; i < 64; ++i) MakeTexture(0xFFFFFFFF);
  EXPECT_EQ(drawer_->descriptor_page_count(), 2u);
  // No paint has run since these textures were made, so no submission can be using them and the
  // slot is free as soon as its texture is erased.
  const uint32_t freed = VulkanImmediateDrawer::DescriptorOf(*textures_[10]);
  EXPECT_LT(freed, VulkanImmediateDrawer::kSetsPerPage);
  textures_.erase(textures_.begin() + 10);
  MakeTexture(0xFFFFFFFF);
  EXPECT_EQ(VulkanImmediateDrawer::DescriptorOf(*textures_.back()), freed) << "a freed slot is reused first";
  auto empty = drawer_->CreateOverlayTexture(0, 4, false, false, nullptr);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "Failed to create a 0x4 texture");
  presenter_->Paint(true);
}

// The driver's own presentation on a window: a cleared frame with a Dear
// ImGui window over it, as the program shows one before a title runs.
TEST(VulkanDriverPresentation, ClearedFrameWithAnImGuiOverlayUnderXvfb) {
  if (!testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
  auto xvfb = app::testing::XvfbDisplay::Start(320, 240);
  if (!xvfb) GTEST_SKIP() << "no X server for the test: " << xvfb.error().message;
  void* display = app::testing::OpenXDisplay();
  ASSERT_NE(display, nullptr);
  testing::LogCapture log;
  constexpr uint32_t kWidth = 240, kHeight = 160;
  const unsigned long window = app::testing::CreateXWindow(display, kWidth, kHeight);
  std::vector<uint32_t> pixels;
  {
    // The block ends the driver's life before the window and the display are closed. The pixels
    // are declared outside it so that they can be checked after the teardown.
    qel::testing::ScopedSettingsRegistry registry;
    VulkanXenosGraphicsDriver driver;
    ASSERT_TRUE(driver.vulkan_settings().validation.Set(true));
    NativeWindow native;
    native.kind = NativeWindow::kXlib;
    native.handle = reinterpret_cast<void*>(uintptr_t(window));
    native.display = display;
    ASSERT_TRUE(driver.SetSurface(native));
    driver.ResizeSurface(kWidth, kHeight);

    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(float(kWidth), float(kHeight));
    io.DeltaTime = 1.0f / 60.0f;
    io.Fonts->AddFontDefault();
    unsigned char* atlas;
    int atlas_width, atlas_height;
    // Called for its side effect: it builds the font atlas, which has to exist before the first
    // NewFrame. The returned pixels are not used.
    io.Fonts->GetTexDataAsAlpha8(&atlas, &atlas_width, &atlas_height);
    for (int frame = 0; frame < 3; ++frame) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(10, 20));
      ImGui::SetNextWindowSize(ImVec2(160, 80));
      ImGui::Begin("Status");
      ImGui::TextUnformatted("Hello from the overlay");
      ImGui::End();
      ImGui::Render();
      ASSERT_TRUE(driver.BeginPresent());
      // The draw data exists only after Render and is valid until the next NewFrame, so it has to
      // be drawn within the same pass of the loop.
      driver.RenderOverlays(*ImGui::GetDrawData());
      driver.EndPresent();
    }
    for (int attempt = 0; attempt < 20; ++attempt) {
      pixels = app::testing::CaptureXWindow(display, window, kWidth, kHeight);
      // Pixel (50, 30) lies inside the ImGui window, which spans x from 10 to 169 and y from 20 to
      // 99. Once it is no longer black, the overlay has reached the screen.
      if (!pixels.empty() && pixels[30 * kWidth + 50] != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    driver.Shutdown();
    ImGui::DestroyContext(context);
  }
  ASSERT_EQ(pixels.size(), size_t{kWidth} * kHeight);
  // Black around the ImGui window; inside it, its background and bright text.
  EXPECT_EQ(pixels[5 * kWidth + 5], 0u);
  EXPECT_EQ(pixels[150 * kWidth + 230], 0u);
  size_t inside = 0, bright = 0;
  for (uint32_t y = 20; y < 100; ++y) {
    for (uint32_t x = 10; x < 170; ++x) {
      const uint32_t pixel = pixels[y * kWidth + x];
      inside += pixel != 0;
      bright += (pixel & 0xFF) > 0xC0 && (pixel >> 8 & 0xFF) > 0xC0 && (pixel >> 16) > 0xC0;
    }
  }
  // The window has 160 x 80 = 12800 pixels, of which more than 11520 must differ from black. The
  // slack leaves room for black pixels, such as at the rounded corners. The dark background still
  // counts, as the test is only for non-zero.
  EXPECT_GT(inside, size_t{160 * 80 * 9 / 10});
  EXPECT_GT(bright, 20u) << "text";
  app::testing::DestroyXWindow(display, window);
  app::testing::CloseXDisplay(display);
  EXPECT_EQ(log.DebugMessages(), std::vector<std::string>());
}

}  // namespace
}  // namespace qel::gpu::vulkan
