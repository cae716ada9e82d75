// A test title on the Vulkan plug-in in a real window: an SDL2 window on a
// private X server, the plug-in loaded through the runtime's graphics system
// (PluginLoader), and a PM4 stream in guest memory that clears the colour
// target, draws a triangle over it, resolves the picture into a frontbuffer
// texture in guest memory, writes the gamma ramp and swaps; the swap takes
// the frontbuffer from the texture cache by fetch constant 0. The runtime's
// UI frames present the guest output with a Dear ImGui window over it. The
// window is read back from the X server and compared with the picture
// through the ramp on the CPU.

#include <gtest/gtest.h>
#include <imgui.h>
#include <png.h>

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/texture_layout.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/tests/triangle_stream.h"
#include "runtime/app/testing/x_display.h"
#include "runtime/app/systems.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/cli.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::vulkan {
namespace {

namespace fs = std::filesystem;
namespace reg = xenos::reg;

// The picture: the triangle over the cleared target, 64 x 32 pixels.
constexpr uint32_t kPictureWidth = 64, kPictureHeight = 32;
// Texels as R | G << 8 | B << 16: the clear value and the triangle's
// (1.0, 0.6, 0.2) in 8 bits.
constexpr uint32_t kBackground = 0xFF804020, kTriangle = 0xFF3399FF;

uint32_t PictureTexel(uint32_t x, uint32_t y) { return testing::TriangleCovers(x, y) ? kTriangle : kBackground; }

// The 256-entry ramp: every channel inverted, 10 bits.
uint32_t TableValue(uint32_t i) { return 1023 - 4 * i; }
// The PWL ramp: base i * 512 and delta 448 in every channel.
uint32_t PwlValue(uint32_t c8) {
  const uint32_t v = uint32_t(std::floor(double(c8) / 255.0 * 1023.0 + 0.5));
  const double value = std::clamp(((v >> 3) * 512.0 + (v & 7) * 448.0 / 8.0) / 65472.0, 0.0, 1.0);
  return uint32_t(std::lround(value * 1023.0));
}
// 0xRRGGBB as the window shows a source texel through a ramp of 10-bit values.
template <typename Ramp>
uint32_t Shown(uint32_t texel, Ramp ramp) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const uint32_t v10 = ramp(texel >> (8 * c) & 0xFF);
    out |= uint32_t(std::lround(v10 * 255.0 / 1023.0)) << (16 - 8 * c);
  }
  return out;
}
bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 1) return false;
  }
  return true;
}

// Writes 0xRRGGBB pixels as an RGB PNG with libpng.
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

// The title's PM4 stream: packets appended to a ring in guest memory, made
// visible by moving the write pointer.
class TitleRing {
 public:
  static constexpr uint32_t kBase = 0x00100000;
  static constexpr uint32_t kSizeExponent = 13;  // 64 KiB
  // The resolve rectangle's three vertices.
  static constexpr uint32_t kRectangle = 0x00001000;
  static constexpr uint32_t kScratch = 0x00300000;

  TitleRing(app::testing::FakePhysicalMemory& memory, IXenosGraphicsDriver& driver)
      : memory_(memory), driver_(driver), pm4_(memory.data(), kBase, 1u << (kSizeExponent + 3)) {}

  // Clears the k_8_8_8_8 target at tile 0 to the background and draws the
  // triangle over it.
  void DrawPicture() {
    const float corners[6] = {0, 0, float(kPictureWidth), 0, 0, float(kPictureHeight)};
    for (uint32_t i = 0; i < 6; ++i) {
      const uint32_t be = std::byteswap(std::bit_cast<uint32_t>(corners[i]));
      std::memcpy(memory_.data() + kRectangle + 4 * i, &be, 4);
    }
    // The clear is a copy (into `scratch`) that clears the target after it.
    pm4_.Type0(reg::PA_SC_WINDOW_SCISSOR_BR, {8191 | (8191u << 16)})
        .Type0(reg::PA_SC_SCREEN_SCISSOR_BR, {8191 | (8191u << 16)})
        .Type0(reg::PA_SU_VTX_CNTL, {1})
        .Type0(reg::RB_SURFACE_INFO, {640})
        .Type0(reg::RB_COLOR_CLEAR, {kBackground})
        .Type0(reg::RB_COLOR_CLEAR_LO, {kBackground});
    Copy(kScratch, 6, true);
    testing::AppendTriangleDraw(pm4_, {1.0f, 0.6f, 0.2f, 1.0f});
  }
  // Appends the copy of the picture into guest memory at `address` as a
  // tiled texture of `format`, clearing the target after it when `clear`.
  void Copy(uint32_t address, uint32_t format, bool clear) {
    pm4_.Type0(reg::SHADER_CONSTANT_FETCH_00_0, {kRectangle | 3, 0x18 | 2})
        .Type0(reg::RB_MODECONTROL, {6})
        .Type0(reg::RB_COLOR_INFO, {0})
        .Type0(reg::RB_COPY_CONTROL, {clear ? 1u << 8 : 0u})
        .Type0(reg::RB_COPY_DEST_PITCH, {kPictureWidth | (kPictureHeight << 16)})
        .Type0(reg::RB_COPY_DEST_BASE, {address})
        .Type0(reg::RB_COPY_DEST_INFO, {format << 7})
        .Type3(xenos::pm4::DRAW_INDX_2, {8 | (2u << 6) | (3u << 16)});
  }
  // Fetch constant 0 names the frontbuffer: a tiled 2D texture of `format`.
  void SetFrontbuffer(uint32_t address, uint32_t format) {
    pm4_.Type0(reg::SHADER_CONSTANT_FETCH_00_0,
               {2u | (kPictureWidth / 32) << 22 | 1u << 31, format | (address >> 12) << 12,
                (kPictureWidth - 1) | (kPictureHeight - 1) << 13, (0u | 1u << 3 | 2u << 6 | 3u << 9) << 1, 0u,
                uint32_t(xenos::DataDimension::k2DOrStacked) << 9});
  }
  void WriteTableRamp() {
    pm4_.Type0(reg::DC_LUT_RW_INDEX, {0}).Type0(reg::DC_LUT_WRITE_EN_MASK, {7});
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < 256; ++i) entries.push_back(TableValue(i) << 20 | TableValue(i) << 10 | TableValue(i));
    SameRegister(reg::DC_LUT_30_COLOR, entries);
  }
  void WritePwlRamp() {
    pm4_.Type0(reg::DC_LUT_RW_INDEX, {0}).Type0(reg::DC_LUT_WRITE_EN_MASK, {7});
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < 128 * 3; ++i) entries.push_back(448u << 16 | (i / 3) * 512);
    SameRegister(reg::DC_LUT_PWL_DATA, entries);
  }
  void Swap(uint32_t frontbuffer) { pm4_.Type3(xenos::pm4::XE_SWAP, {0, frontbuffer, kPictureWidth, kPictureHeight}); }
  // Hands what was written to the GPU.
  void Submit() { driver_.WriteRegister(reg::CP_RB_WPTR, pm4_.words()); }

 private:
  void SameRegister(uint32_t index, const std::vector<uint32_t>& values) {
    pm4_.Word((uint32_t(values.size() - 1) << 16) | 0x8000u | index);
    for (uint32_t value : values) pm4_.Word(value);
  }

  app::testing::FakePhysicalMemory& memory_;
  IXenosGraphicsDriver& driver_;
  gpu::testing::Pm4Builder pm4_;
};

class Pm4TitleUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::SelectLavapipe()) GTEST_SKIP() << "lavapipe (mesa-vulkan-drivers) is not installed";
    auto xvfb = app::testing::XvfbDisplay::Start(1280, 720);
    if (!xvfb) GTEST_SKIP() << "no X server for the test: " << xvfb.error().message;
    xvfb_ = std::move(*xvfb);
  }

  // Runs UI frames until `done` or a few seconds have passed.
  template <typename Done>
  bool Frames(app::UISystem& ui, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      ui.PumpEvents();
      ui.DrawFrame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::unique_ptr<app::testing::XvfbDisplay> xvfb_;
};

// The status window over the picture.
struct StatusDialog final : ui::DialogBase {
  bool Draw(ImGuiIO&) override {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(220, 60));
    ImGui::Begin("Status");
    ImGui::TextUnformatted("Hello from the overlay");
    ImGui::End();
    return true;
  }
};

// Where the picture lies in the window, in window pixels.
struct PictureRect {
  uint32_t left, top, width, height;
};

// Pixels of the capture (every fourth in each direction) that differ from
// the picture through `ramp` by more than 1/255, where the bilinear stretch
// reads only texels of one colour; pixels outside the picture must be black.
// The overlay's corner and a two-pixel seam at the picture's edges are left
// out. The first mismatch goes into `first`.
template <typename Ramp>
size_t Mismatches(const std::vector<uint32_t>& pixels, uint32_t w, uint32_t h, const PictureRect& r, Ramp ramp,
                  std::string* first) {
  size_t mismatches = 0;
  for (uint32_t y = 0; y < h; y += 4) {
    for (uint32_t x = 0; x < w; x += 4) {
      if (x < 260 && y < 100) continue;
      const int64_t dx = int64_t(x) - r.left, dy = int64_t(y) - r.top;
      const bool inside = dx >= 0 && dy >= 0 && dx < r.width && dy < r.height;
      const bool seam = dx >= -2 && dy >= -2 && dx < r.width + 2 && dy < r.height + 2 &&
                        (dx < 2 || dy < 2 || dx >= r.width - 2 || dy >= r.height - 2);
      if (seam) continue;
      uint32_t expected = 0;
      if (inside) {
        // The source position of the pixel's centre and the texels the
        // filter reads around it.
        const double u = (dx + 0.5) * kPictureWidth / r.width - 0.5;
        const double v = (dy + 0.5) * kPictureHeight / r.height - 0.5;
        const auto clamp_x = [](double c) { return uint32_t(std::clamp(c, 0.0, double(kPictureWidth - 1))); };
        const auto clamp_y = [](double c) { return uint32_t(std::clamp(c, 0.0, double(kPictureHeight - 1))); };
        const uint32_t x0 = clamp_x(std::floor(u)), x1 = clamp_x(std::floor(u) + 1);
        const uint32_t y0 = clamp_y(std::floor(v)), y1 = clamp_y(std::floor(v) + 1);
        const uint32_t texel = PictureTexel(x0, y0);
        if (PictureTexel(x1, y0) != texel || PictureTexel(x0, y1) != texel || PictureTexel(x1, y1) != texel) continue;
        expected = Shown(texel, ramp);
      }
      const uint32_t pixel = pixels[size_t{y} * w + x];
      if (inside ? Near(pixel, expected) : pixel == 0) continue;
      if (!mismatches++ && first) {
        char text[96];
        std::snprintf(text, sizeof(text), "(%u, %u): 0x%06X, expected 0x%06X", x, y, pixel, expected);
        *first = text;
      }
    }
  }
  return mismatches;
}

TEST_F(Pm4TitleUnderXvfb, DrawnAndResolvedFramesReachTheWindowThroughBothRampsWithTheOverlayAndLetterbox) {
  qel::testing::LogCapture log;
  qel::testing::ScopedSettingsRegistry registry;
  GetSettingsRegistry().ApplyCommandLine(CLIArgList::FromArguments(
      "test", {"--gpu.vulkan.validation=true", "--gpu.xenos.async_shader_compilation=false"}));
  app::UISystem ui;
  ASSERT_TRUE(ui.GetSettings().fullscreen.SetText(kLayerPlayer, "false"));
  ui.Start("PM4 test title");
  ASSERT_TRUE(ui.IsWindowOpen());
  app::GraphicsSystem graphics;
  ASSERT_TRUE(graphics.GetOptions().driver.SetText(kLayerPlayer, "vulkan"));
  graphics.Start(GetSettingsRegistry(), ui, fs::path(VULKAN_GPU_PLUGIN).parent_path());
  ASSERT_EQ(graphics.GetBackendName(), "vulkan");
  IXenosGraphicsDriver& driver = *graphics.GetDriver();
  ui.SetFramePresenter([&](ImDrawData& data, uint32_t width, uint32_t height) {
    return graphics.PresentFrame(data, width, height);
  });
  StatusDialog status;
  UniqueGuard shown = ui.AddDialog(status);

  app::testing::FakePhysicalMemory memory;
  app::testing::FakeWriteWatch watch;
  app::testing::FakeGuestInterrupts interrupts;
  ASSERT_TRUE(driver.AttachTitle(TitleInfo{0x4D5307E6, 1280, 720, 60.0f}, memory, watch, interrupts));
  driver.InitializeRingBuffer(TitleRing::kBase, TitleRing::kSizeExponent);
  TitleRing ring(memory, driver);

  auto native = ui.GetNativeWindow();
  ASSERT_TRUE(native);
  void* display = app::testing::OpenXDisplay();
  ASSERT_NE(display, nullptr);
  const auto window = reinterpret_cast<unsigned long>(native->handle);
  const fs::path artefacts = PM4_TITLE_SCREENS;
  fs::create_directories(artefacts);

  // The picture is drawn once and resolved into two frontbuffers:
  // k_8_8_8_8, which the 256-entry ramp maps, and k_2_10_10_10, which the
  // PWL ramp maps.
  constexpr uint32_t kFrontbuffer8 = 0x00400000, kFrontbuffer10 = 0x00500000;
  ring.DrawPicture();
  ring.Copy(kFrontbuffer8, 6, false);
  ring.Copy(kFrontbuffer10, 7, false);

  // Swaps with the ramp, then runs UI frames until the window shows the
  // picture; the capture of the whole window.
  auto swap_and_capture = [&](auto write_ramp, uint32_t frontbuffer, uint32_t format, auto ramp, uint32_t width,
                              uint32_t height, const PictureRect& rect, std::string& first) {
    const uint64_t swaps = driver.GetSwapCount();
    write_ramp();
    ring.SetFrontbuffer(frontbuffer, format);
    ring.Swap(frontbuffer);
    ring.Submit();
    std::vector<uint32_t> pixels;
    Frames(ui, [&] {
      if (driver.GetSwapCount() <= swaps) return false;
      pixels = app::testing::CaptureXWindow(display, window, width, height);
      return pixels.size() == size_t{width} * height && !Mismatches(pixels, width, height, rect, ramp, nullptr);
    });
    if (pixels.size() == size_t{width} * height) Mismatches(pixels, width, height, rect, ramp, &first);
    return pixels;
  };

  struct Phase {
    const char* name;
    uint32_t frontbuffer, format;
    bool pwl;
  };
  for (const Phase& phase : {Phase{"table", kFrontbuffer8, 6, false}, Phase{"pwl", kFrontbuffer10, 7, true}}) {
    SCOPED_TRACE(phase.name);
    const auto ramp = [&](uint32_t c8) { return phase.pwl ? PwlValue(c8) : TableValue(c8); };
    const uint32_t w = app::UISystem::kBaseWidth, h = app::UISystem::kBaseHeight;
    // The window has the title's aspect: the picture fills it.
    const PictureRect rect{0, 0, w, h};
    std::string first;
    const std::vector<uint32_t> pixels =
        swap_and_capture([&] { phase.pwl ? ring.WritePwlRamp() : ring.WriteTableRamp(); }, phase.frontbuffer,
                         phase.format, ramp, w, h, rect, first);
    ASSERT_EQ(pixels.size(), size_t{w} * h);
    EXPECT_TRUE(WritePng(artefacts / (std::string(phase.name) + ".png"), pixels, w, h));
    EXPECT_EQ(Mismatches(pixels, w, h, rect, ramp, nullptr), 0u) << first;
    // Both colours are on the screen: a pixel inside the triangle, one
    // outside.
    EXPECT_TRUE(Near(pixels[size_t{h / 2} * w + w / 8], Shown(kTriangle, ramp)));
    EXPECT_TRUE(Near(pixels[size_t{h * 7 / 8} * w + w * 7 / 8], Shown(kBackground, ramp)));
    // The overlay's window with its text over the picture.
    size_t bright = 0;
    for (uint32_t y = 20; y < 80; ++y) {
      for (uint32_t x = 20; x < 240; ++x) {
        const uint32_t p = pixels[y * w + x];
        bright += (p & 0xFF) > 0xC0 && (p >> 8 & 0xFF) > 0xC0 && (p >> 16) > 0xC0;
      }
    }
    EXPECT_GT(bright, 20u) << "the overlay's text";
  }

  // A wider window keeps the title's aspect: black bars left and right.
  SDL_SetWindowSize(ui.GetWindow()->sdl(), 1280, 480);
  const uint32_t w = 1280, h = 480;
  const uint32_t picture_width = h * 16 / 9;
  const PictureRect rect{(w - picture_width) / 2, 0, picture_width, h};
  const auto ramp = [](uint32_t c8) { return PwlValue(c8); };
  std::string first;
  const std::vector<uint32_t> pixels = swap_and_capture([&] { ring.WritePwlRamp(); }, kFrontbuffer10, 7, ramp, w,
                                                        h, rect, first);
  ASSERT_EQ(pixels.size(), size_t{w} * h);
  EXPECT_TRUE(WritePng(artefacts / "letterbox.png", pixels, w, h));
  EXPECT_EQ(Mismatches(pixels, w, h, rect, ramp, nullptr), 0u) << first;
  for (uint32_t y : {100u, 300u, 470u}) {
    EXPECT_EQ(pixels[y * w + 10], 0u) << "left bar, row " << y;
    EXPECT_EQ(pixels[y * w + w - 10], 0u) << "right bar, row " << y;
  }

  shown.Reset();
  ui.SetFramePresenter({});
  driver.DetachTitle();
  graphics.Stop();
  ui.Stop();
  app::testing::CloseXDisplay(display);
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
    EXPECT_EQ(line.find("Vulkan Error"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
