// Frames on the Vulkan plug-in in a real window, read back from a private X
// server: the graphics library's own frame (a clear, the front-buffer resolve
// and the swap), the same with a triangle and with a textured mesh drawn
// through the library (both also on the Direct3D 12 plug-in, compared pixel
// for pixel), and the title's main function run to a quit, whose window shows
// the title's screen clear colour. The captures are kept beside the test as
// PNG files, the run's one per presented frame.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/testing/lavapipe_driver.h"
#include "runtime/app/testing/x_display.h"
#include "guest/console/graphics_library.h"
#include "guest/console/routines.h"
#include "guest/console/texture_library.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/app/systems.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/cli.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/title_graphics.h"
#include "title/autoplay/png.h"
#include "title/tests/library_frames.h"
#include "title/tests/title_run_fixture.h"

namespace corvale::guest {
namespace {

namespace fs = std::filesystem;
namespace gfx = console::gfx;
using library_frames::DrawLibraryTriangle;
using library_frames::kHeight;
using library_frames::kWidth;
using library_frames::PresentLibraryFrame;
using qel::kernel::TitleGraphics;
constexpr u32 kClearColour = 0xFF2060A0;  // A8R8G8B8
constexpr u32 kShown = 0x2060A0;          // 0xRRGGBB
constexpr u32 kWindowWidth = qel::app::UISystem::kBaseWidth, kWindowHeight = qel::app::UISystem::kBaseHeight;

// Writes 0xRRGGBB window pixels as an RGB PNG.
bool WriteCapture(const fs::path& file, const std::vector<uint32_t>& pixels) {
  autoplay::RgbImage image;
  image.width = kWindowWidth;
  image.height = kWindowHeight;
  image.pixels.reserve(pixels.size() * 3);
  for (const uint32_t p : pixels) {
    image.pixels.insert(image.pixels.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  }
  return autoplay::WritePng(file, image);
}

bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 1) return false;
  }
  return true;
}

// A pixel of the window and the colour it shows once the frame is there.
struct Shown {
  Shown(uint32_t c, uint32_t px = kWindowWidth / 2, uint32_t py = kWindowHeight / 2) : colour(c), x(px), y(py) {}
  uint32_t colour;
  uint32_t x;
  uint32_t y;
};

// A GPU plug-in on lavapipe presenting into the player's window on a
// private X server, with the log captured: Vulkan with its validation layer
// on, or Direct3D 12 through vkd3d (the software adapter, bindful).
class PluginWindow {
 public:
  // Skips the test when lavapipe or Xvfb is missing.
  void Start(std::string_view backend = "vulkan") {
    if (!qel::gpu::testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
    auto xvfb = qel::app::testing::XvfbDisplay::Start(kWidth, kHeight);
    if (!xvfb) GTEST_SKIP() << "no X server for the test: " << xvfb.error().message;
    xvfb_ = std::move(*xvfb);
    log_.emplace();
    registry_.emplace();
    const bool d3d12 = backend == "d3d12";
    std::vector<std::string> arguments{"--gpu.xenos.async_shader_compilation=false"};
    if (d3d12) {
      arguments.insert(arguments.end(), {"--gpu.d3d12.adapter=-2", "--gpu.d3d12.bindless=false"});
    } else {
      arguments.push_back("--gpu.vulkan.validation=true");
    }
    qel::GetSettingsRegistry().ApplyCommandLine(qel::CLIArgList::FromArguments("test", arguments));
    ui_.emplace();
    ASSERT_TRUE(ui_->GetSettings().fullscreen.SetText(qel::kLayerPlayer, "false"));
    ui_->Start("Title frames");
    ASSERT_TRUE(ui_->IsWindowOpen());
    graphics_.emplace();
    ASSERT_TRUE(graphics_->GetOptions().driver.SetText(qel::kLayerPlayer, std::string(backend)));
    graphics_->Start(qel::GetSettingsRegistry(), *ui_, fs::path(VULKAN_GPU_PLUGIN).parent_path());
    ASSERT_EQ(graphics_->GetBackendName(), backend);
    ui_->SetFramePresenter([this](ImDrawData& data, uint32_t width, uint32_t height) {
      return graphics_->PresentFrame(data, width, height);
    });
    display_ = qel::app::testing::OpenXDisplay();
    ASSERT_NE(display_, nullptr);
    auto native = ui_->GetNativeWindow();
    ASSERT_TRUE(native);
    window_ = reinterpret_cast<unsigned long>(native->handle);
  }

  qel::gpu::IXenosGraphicsDriver& Driver() { return *graphics_->GetDriver(); }

  // The window once the driver has seen `swaps` swaps, drawn and read back
  // until the pixel `shown` names (the centre unless said) shows its colour:
  // the first read after the swap may come before the frame reaches the
  // window. No deadline of its own: ctest's time limit ends a frame that
  // never shows.
  std::vector<uint32_t> Capture(uint64_t swaps, std::optional<Shown> shown = std::nullopt) {
    std::vector<uint32_t> pixels;
    for (;;) {
      ui_->PumpEvents();
      ui_->DrawFrame();
      if (Driver().GetSwapCount() >= swaps) {
        pixels = qel::app::testing::CaptureXWindow(display_, window_, kWindowWidth, kWindowHeight);
        const bool whole = pixels.size() == size_t{kWindowWidth} * kWindowHeight;
        if (whole && (!shown || Near(pixels[size_t{shown->y} * kWindowWidth + shown->x], shown->colour))) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pixels;
  }

  // Stops the plug-in and the window (again is harmless); the log lines the
  // validation layer or the plug-in's debug messenger reported.
  std::vector<std::string> Stop() {
    if (ui_) ui_->SetFramePresenter({});
    if (graphics_) graphics_->Stop();
    if (ui_) ui_->Stop();
    if (display_) qel::app::testing::CloseXDisplay(display_);
    display_ = nullptr;
    graphics_.reset();
    ui_.reset();
    std::vector<std::string> faults;
    if (log_) {
      for (const std::string& line : log_->Lines()) {
        for (const char* mark : {"VUID", "Vulkan Error", "Vulkan Warning"}) {
          if (line.find(mark) != std::string::npos) faults.push_back(line);
        }
      }
    }
    return faults;
  }

 private:
  std::unique_ptr<qel::app::testing::XvfbDisplay> xvfb_;
  std::optional<qel::testing::LogCapture> log_;
  std::optional<qel::testing::ScopedSettingsRegistry> registry_;
  std::optional<qel::app::UISystem> ui_;
  std::optional<qel::app::GraphicsSystem> graphics_;
  void* display_ = nullptr;
  unsigned long window_ = 0;
};

class TitleVulkanFramesTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    window_.Start();
    if (IsSkipped() || HasFatalFailure()) return;
    auto kernel = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(kernel) << kernel.error().message;
    kernel_ = std::move(*kernel);
  }
  void TearDown() override { window_.Stop(); }

  // The library's frame with `draw` over the title graphics attached to
  // `window`'s plug-in, every call written; the window once it shows the
  // frame (its centre `shown`, when given).
  std::vector<uint32_t> PresentOn(PluginWindow& window, const std::function<void(u32 device)>& draw,
                                  std::optional<Shown> shown = std::nullopt) {
    const u32 stack = env.Alloc(0x10000 + TitleGraphics::kThreadBlockSize, 0x1000);
    auto title = TitleGraphics::Create(env.memory(), &window.Driver(), {qel::TitleInfo{0, kWidth, kHeight, 60.0f}, stack, 0x10000});
    EXPECT_TRUE(title) << title.error().message;
    if (!title) return {};
    gfx::ClearCallLog();
    PresentLibraryFrame(env, kClearColour, draw);
    EXPECT_TRUE(gfx::CallsNotWritten().empty());
    std::vector<uint32_t> pixels = window.Capture(1, shown);
    title->reset();
    return pixels;
  }

  // The same frame on the Direct3D 12 plug-in shows `pixels` pixel for pixel
  // (its capture kept as `png`); the log stays clean. Skips without the
  // plug-in.
  void ExpectTheSameOnDirect3D12(const std::vector<uint32_t>& pixels, const std::function<void(u32 device)>& draw,
                                 std::optional<Shown> shown, const std::string& png) {
    if (!fs::exists(fs::path(VULKAN_GPU_PLUGIN).parent_path() / "qelgpu-xenos-d3d12.so")) {
      GTEST_SKIP() << "the Direct3D 12 plug-in was not built";
    }
    PluginWindow d3d12;
    d3d12.Start("d3d12");
    if (IsSkipped() || HasFatalFailure()) return;
    const std::vector<uint32_t> pixels12 = PresentOn(d3d12, draw, shown);
    ASSERT_EQ(pixels12.size(), pixels.size());
    EXPECT_TRUE(WriteCapture(fs::path(TITLE_FRAMES_SCREENS) / png, pixels12));
    size_t differ = 0;
    for (size_t i = 0; i < pixels.size(); ++i) differ += pixels[i] != pixels12[i] ? 1 : 0;
    EXPECT_EQ(differ, 0u) << "pixels that differ between Vulkan and Direct3D 12";
    for (const std::string& line : d3d12.Stop()) ADD_FAILURE() << line;
  }

  PluginWindow window_;
  std::unique_ptr<qel::kernel::Kernel> kernel_;
};

TEST_F(TitleVulkanFramesTest, TheWindowShowsTheClearColourOfTheLibrarysFrame) {
  qel::gpu::IXenosGraphicsDriver& driver = window_.Driver();
  const u32 stack = env.Alloc(0x10000 + TitleGraphics::kThreadBlockSize, 0x1000);
  auto title = TitleGraphics::Create(env.memory(), &driver, {qel::TitleInfo{0, kWidth, kHeight, 60.0f}, stack, 0x10000});
  ASSERT_TRUE(title) << title.error().message;

  PresentLibraryFrame(env, kClearColour);

  const std::vector<uint32_t> pixels = window_.Capture(1, kShown);
  const u32 w = kWindowWidth, h = kWindowHeight;
  ASSERT_EQ(pixels.size(), size_t{w} * h);
  const fs::path screens = TITLE_FRAMES_SCREENS;
  fs::create_directories(screens);
  EXPECT_TRUE(WriteCapture(screens / "clear_colour.png", pixels));
  for (const auto& [x, y] : {std::pair{w / 2, h / 2}, {w / 8, h / 8}, {w * 7 / 8, h * 7 / 8}}) {
    EXPECT_TRUE(Near(pixels[size_t{y} * w + x], kShown)) << x << "," << y << ": " << std::hex << pixels[size_t{y} * w + x];
  }

  title->reset();
  for (const std::string& line : window_.Stop()) ADD_FAILURE() << line;
}

// A draw the library writes shows on the GPU: on Vulkan the triangle covers
// the frame's top-left half in its colour, the clear colour stays below the
// diagonal, and the validation layer reports nothing; Direct3D 12 shows the
// same frame pixel for pixel.
TEST_F(TitleVulkanFramesTest, ATriangleTheLibraryDrewShowsTheSamePixelsOnVulkanAndDirect3D12) {
  bool assembled = false;
  const auto draw = [&](u32 device) { assembled = DrawLibraryTriangle(env, device, {1.0f, 0.5f, 0.0f, 1.0f}); };
  // The frame is there once the clear colour shows below the diagonal (the
  // centre lies on it).
  const Shown below(kShown, kWindowWidth * 7 / 8, kWindowHeight * 7 / 8);
  const std::vector<uint32_t> pixels = PresentOn(window_, draw, below);
  ASSERT_TRUE(assembled);

  constexpr u32 kTriangle = 0xFF8000;
  const u32 w = kWindowWidth, h = kWindowHeight;
  ASSERT_EQ(pixels.size(), size_t{w} * h);
  const fs::path screens = TITLE_FRAMES_SCREENS;
  fs::create_directories(screens);
  EXPECT_TRUE(WriteCapture(screens / "library_triangle.png", pixels));
  // Away from the diagonal: above it the triangle, below it the clear.
  for (const auto& [x, y] : {std::pair{w / 8, h / 8}, {w / 4, h / 2}, {w * 5 / 8, h / 4}}) {
    EXPECT_TRUE(Near(pixels[size_t{y} * w + x], kTriangle)) << x << "," << y << ": " << std::hex << pixels[size_t{y} * w + x];
  }
  for (const auto& [x, y] : {std::pair{w * 7 / 8, h * 7 / 8}, {w * 3 / 4, h / 2}, {w / 2, h * 7 / 8}}) {
    EXPECT_TRUE(Near(pixels[size_t{y} * w + x], kShown)) << x << "," << y << ": " << std::hex << pixels[size_t{y} * w + x];
  }
  size_t covered = 0;
  for (const uint32_t p : pixels) covered += Near(p, kTriangle) ? 1 : 0;
  EXPECT_NEAR(static_cast<double>(covered), 0.5 * w * h, 0.02 * w * h) << "half the window";
  for (const std::string& line : window_.Stop()) ADD_FAILURE() << line;

  ExpectTheSameOnDirect3D12(pixels, draw, below, "library_triangle_d3d12.png");
}

// The textured mesh of the shared fixture on both back ends: on Vulkan the
// square covers the middle quarter of the frame, each of its quarters in one
// texel's colour, the clear colour around it, and the validation layer
// reports nothing; Direct3D 12 shows the same frame pixel for pixel.
TEST_F(TitleVulkanFramesTest, ATexturedMeshTheLibraryDrewShowsTheSamePixelsOnVulkanAndDirect3D12) {
  namespace mesh = library_frames::mesh;
  ASSERT_FALSE(mesh::VertexUcode().empty() || mesh::PixelUcode().empty()) << "the mesh's shaders assemble";
  const auto draw = [&](u32 device) { mesh::Draw(env, device); };
  // The window's centre lies in the square's bottom right quarter.
  const std::vector<uint32_t> pixels = PresentOn(window_, draw, mesh::kTexels[3]);
  const u32 w = kWindowWidth, h = kWindowHeight;
  ASSERT_EQ(pixels.size(), size_t{w} * h);
  const fs::path screens = TITLE_FRAMES_SCREENS;
  fs::create_directories(screens);
  EXPECT_TRUE(WriteCapture(screens / "textured_mesh.png", pixels));
  // Each quarter of the square at its centre, then around the square.
  for (u32 i = 0; i < mesh::kTexels.size(); ++i) {
    const u32 x = w * (3 + 2 * (i % 2)) / 8, y = h * (3 + 2 * (i / 2)) / 8;
    EXPECT_TRUE(Near(pixels[size_t{y} * w + x], mesh::kTexels[i])) << i << ": " << std::hex << pixels[size_t{y} * w + x];
  }
  for (const auto& [x, y] : {std::pair{w / 8, h / 8}, {w / 2, h / 8}, {w * 7 / 8, h / 2}, {w / 2, h * 7 / 8}}) {
    EXPECT_TRUE(Near(pixels[size_t{y} * w + x], kShown)) << x << "," << y << ": " << std::hex << pixels[size_t{y} * w + x];
  }
  // Each texel covers a sixteenth of the window, the square a quarter.
  for (const u32 texel : mesh::kTexels) {
    size_t covered = 0;
    for (const uint32_t p : pixels) covered += Near(p, texel) ? 1 : 0;
    EXPECT_NEAR(static_cast<double>(covered), w * h / 16.0, 0.005 * w * h) << std::hex << texel;
  }
  size_t covered = 0;
  for (const uint32_t p : pixels) covered += Near(p, kShown) ? 0 : 1;
  EXPECT_NEAR(static_cast<double>(covered), w * h / 4.0, 0.01 * w * h) << "the square's pixels";
  for (const std::string& line : window_.Stop()) ADD_FAILURE() << line;

  ExpectTheSameOnDirect3D12(pixels, draw, mesh::kTexels[3], "textured_mesh_d3d12.png");
}

}  // namespace
}  // namespace corvale::guest

namespace corvale::guest::app {
namespace {

// The title's main function over the Vulkan plug-in, after a frame of the
// library's own in another colour; each presented frame of the run is kept
// as a PNG in `frames_`, one file per frame end.
class TitleVulkanRunTest : public TitleRunTest {
 protected:
  void SetUp() override {
    window_.Start();
    if (IsSkipped() || HasFatalFailure()) return;
    StartRun(window_.Driver());
    fs::remove_all(frames_);
    fs::create_directories(frames_);
    after_frame_end = [this](int frame_end) {
      const std::vector<uint32_t> pixels = window_.Capture(swaps_before_run_ + static_cast<uint64_t>(frame_end));
      EXPECT_EQ(pixels.size(), size_t{kWindowWidth} * kWindowHeight) << "frame end " << frame_end << " never reached the window";
      EXPECT_TRUE(WriteCapture(frames_ / fmt::format("frame_{:03}.png", frame_end), pixels)) << frame_end;
    };
  }
  void TearDown() override {
    EndRun();
    window_.Stop();
  }

  PluginWindow window_;
  const fs::path frames_ = fs::path(TITLE_FRAMES_SCREENS) / "title_run";
  uint64_t swaps_before_run_ = 0;
};

// The title's cleared frames (the start-up's and the ones around a world)
// clear to colour 0, and the frames between them present the front buffers
// again: the window ends black.
TEST_F(TitleVulkanRunTest, TheWindowShowsTheColourTheTitlesFramesClearTo) {
  constexpr u32 kTitleCleared = 0x000000;
  PresentLibraryFrame(env, kClearColour);
  ASSERT_TRUE(Near(window_.Capture(1, kShown).at(size_t{kWindowHeight / 2} * kWindowWidth + kWindowWidth / 2), kShown))
      << "the window shows another colour before the run";
  swaps_before_run_ = window_.Driver().GetSwapCount();

  EXPECT_EQ(RunTitleFromStart(), 1u);
  EXPECT_GE(session_frame_ends, kSessionFrameEnds);
  EXPECT_EQ(frame_ends_at_exit_table, frame_ends.load()) << "the exit-time table runs after the last frame";
  EXPECT_TRUE(env.traps().empty());
  ExpectNoLeastFormReachedBeyondTheKnownOnes();

  const std::vector<uint32_t> pixels =
      window_.Capture(swaps_before_run_ + static_cast<uint64_t>(frame_ends), kTitleCleared);
  const u32 w = kWindowWidth, h = kWindowHeight;
  ASSERT_EQ(pixels.size(), size_t{w} * h);
  EXPECT_TRUE(WriteCapture(fs::path(TITLE_FRAMES_SCREENS) / "title_clear_colour.png", pixels));
  for (const auto& [x, y] : {std::pair{w / 2, h / 2}, {w / 8, h / 8}, {w * 7 / 8, h * 7 / 8}}) {
    EXPECT_TRUE(Near(pixels[size_t{y} * w + x], kTitleCleared)) << x << "," << y << ": " << std::hex << pixels[size_t{y} * w + x];
  }
  EXPECT_TRUE(fs::exists(frames_ / fmt::format("frame_{:03}.png", frame_ends.load())));

  EndRun();
  for (const std::string& line : window_.Stop()) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace corvale::guest::app
