// The graphics library's frame on the Vulkan plug-in in a real window: the
// library clears the back buffer, resolves it into the front buffer and
// swaps; the window, read back from a private X server, shows the clear
// colour. The capture is kept beside the test as a PNG.
#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/testing/lavapipe_driver.h"
#include "gpu/vulkan/tests/x_display.h"
#include "guest/console/graphics_library.h"
#include "guest/console/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/app/systems.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/cli.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/title_graphics.h"

namespace corvale::guest {
namespace {

namespace fs = std::filesystem;
namespace gfx = console::gfx;
using qel::kernel::TitleGraphics;

constexpr u32 kWidth = 1280, kHeight = 720;
constexpr u32 kClearColour = 0xFF2060A0;  // A8R8G8B8
constexpr u32 kShown = 0x2060A0;          // 0xRRGGBB

// Writes 0xRRGGBB pixels as an RGB PNG.
bool WritePng(const fs::path& file, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size_t{width} * 3);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t p = pixels[size_t{y} * width + x];
        row[x * 3] = png_byte(p >> 16);
        row[x * 3 + 1] = png_byte(p >> 8);
        row[x * 3 + 2] = png_byte(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  std::fclose(out);
  return written;
}

bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 1) return false;
  }
  return true;
}

class TitleVulkanFramesTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    if (!qel::gpu::testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
    auto xvfb = qel::app::testing::XvfbDisplay::Start(kWidth, kHeight);
    if (!xvfb) GTEST_SKIP() << "no X server for the test: " << xvfb.error().message;
    xvfb_ = std::move(*xvfb);
    auto kernel = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(kernel) << kernel.error().message;
    kernel_ = std::move(*kernel);
  }

  u32 Physical(u32 size) { return g.Call(console::routine::PhysicalAlloc, size, 0xFFFFFFFFu, 4096u, 0x404u); }

  std::unique_ptr<qel::app::testing::XvfbDisplay> xvfb_;
  std::unique_ptr<qel::kernel::Kernel> kernel_;
};

TEST_F(TitleVulkanFramesTest, TheWindowShowsTheClearColourOfTheLibrarysFrame) {
  qel::testing::LogCapture log;
  qel::testing::ScopedSettingsRegistry registry;
  qel::GetSettingsRegistry().ApplyCommandLine(qel::CLIArgList::FromArguments(
      "test", {"--gpu.vulkan.validation=true", "--gpu.xenos.async_shader_compilation=false"}));
  qel::app::UISystem ui;
  ASSERT_TRUE(ui.GetSettings().fullscreen.SetText(qel::kLayerPlayer, "false"));
  ui.Start("Title frames");
  ASSERT_TRUE(ui.IsWindowOpen());
  qel::app::GraphicsSystem graphics;
  ASSERT_TRUE(graphics.GetOptions().driver.SetText(qel::kLayerPlayer, "vulkan"));
  graphics.Start(qel::GetSettingsRegistry(), ui, fs::path(VULKAN_GPU_PLUGIN).parent_path());
  ASSERT_EQ(graphics.GetBackendName(), "vulkan");
  qel::gpu::IXenosGraphicsDriver& driver = *graphics.GetDriver();
  ui.SetFramePresenter([&](ImDrawData& data, uint32_t width, uint32_t height) {
    return graphics.PresentFrame(data, width, height);
  });

  const u32 stack = env.Alloc(0x10000 + TitleGraphics::kThreadBlockSize, 0x1000);
  auto title = TitleGraphics::Create(env.memory(), &driver, {qel::TitleInfo{0, kWidth, kHeight, 60.0f}, stack, 0x10000});
  ASSERT_TRUE(title) << title.error().message;

  // The device, its surfaces and a front buffer, as the title makes them.
  const u32 parameters = env.Alloc(gfx::kDeviceParametersSize);
  g.Write<u32>(parameters, kWidth);
  g.Write<u32>(parameters + 4, kHeight);
  g.Write<u32>(parameters + 0x4C, 0x20000);
  g.Write<u32>(parameters + 0x50, Physical(0x20000));
  const u32 out = env.Alloc(4);
  ASSERT_EQ(g.Call(console::routine::GfxCreateDevice, 0u, 1u, 0u, 1u, parameters, out), 0u);
  const u32 device = g.Read<u32>(out);
  const u32 colour = env.Alloc(sizeof(gfx::SurfaceHeader)), depth = env.Alloc(sizeof(gfx::SurfaceHeader));
  for (u32 header : {colour, depth}) {
    g.Write<u32>(header + offsetof(gfx::SurfaceHeader, width), kWidth);
    g.Write<u32>(header + offsetof(gfx::SurfaceHeader, height), kHeight);
  }
  const u32 list = env.Alloc(20);
  g.Write<u32>(list, depth);
  g.Write<u32>(list + 4, colour);
  g.Call(console::routine::GfxSetSurfaces, device, list, 0u);
  const u32 front = env.Alloc(gfx::kTextureHeaderSize);
  g.Write<u32>(front + offsetof(gfx::TextureHeader, kind), gfx::kTexture2DKind);
  g.Write<u32>(front + offsetof(gfx::TextureHeader, width), kWidth);
  g.Write<u32>(front + offsetof(gfx::TextureHeader, height), kHeight);
  g.Write<u32>(front + offsetof(gfx::TextureHeader, format), 0x28280106);
  g.Write<u32>(front + offsetof(gfx::TextureHeader, data), Physical(kWidth * kHeight * 4));

  // The frame: a colour clear, the front-buffer resolve, the swap.
  console::GfxClear(g, device, 0, 0, 0x0F, kClearColour, 0.0f, 0, 0);
  env.ctx().f[1] = 0.0;
  g.Call(console::routine::GfxResolve, device, 0u, 0u, front, 0u, 0u, 0u, 0u);
  g.Call(console::routine::GfxSwap, device, front, 0u);

  void* display = qel::gpu::vulkan::testing::OpenXDisplay();
  ASSERT_NE(display, nullptr);
  auto native = ui.GetNativeWindow();
  ASSERT_TRUE(native);
  const auto window = reinterpret_cast<unsigned long>(native->handle);
  const u32 w = qel::app::UISystem::kBaseWidth, h = qel::app::UISystem::kBaseHeight;
  std::vector<uint32_t> pixels;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    ui.PumpEvents();
    ui.DrawFrame();
    if (driver.GetSwapCount() >= 1) {
      pixels = qel::gpu::vulkan::testing::CaptureXWindow(display, window, w, h);
      if (pixels.size() == size_t{w} * h && Near(pixels[size_t{h / 2} * w + w / 2], kShown)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(pixels.size(), size_t{w} * h);
  const fs::path screens = TITLE_FRAMES_SCREENS;
  fs::create_directories(screens);
  EXPECT_TRUE(WritePng(screens / "clear_colour.png", pixels, w, h));
  for (const auto& [x, y] : {std::pair{w / 2, h / 2}, {w / 8, h / 8}, {w * 7 / 8, h * 7 / 8}}) {
    EXPECT_TRUE(Near(pixels[size_t{y} * w + x], kShown)) << x << "," << y << ": " << std::hex << pixels[size_t{y} * w + x];
  }

  title->reset();
  ui.SetFramePresenter({});
  graphics.Stop();
  ui.Stop();
  qel::gpu::vulkan::testing::CloseXDisplay(display);
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
    EXPECT_EQ(line.find("Vulkan Error"), std::string::npos) << line;
    EXPECT_EQ(line.find("Vulkan Warning"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace corvale::guest
