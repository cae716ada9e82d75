// A test title on the Vulkan plug-in in a real window: an SDL2 window on a
// private X server, the plug-in loaded through the runtime's graphics system
// (PluginLoader), a PM4 stream in guest memory that writes the gamma ramp and
// swaps each frame, and the runtime's UI frames presenting the guest output
// with a Dear ImGui window over it. The window is read back from the X server
// and compared with the frontbuffer through the ramp on the CPU.
//
// The command processor does not yet name the frontbuffer's texture itself,
// so the test title's frontbuffer comes through the swap texture source: an
// image of four flat quadrants the test uploads before the title attaches.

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
#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/tests/x_display.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_graphics_driver.h"
#include "gpu/vulkan/vulkan_provider.h"
#include "gpu/vulkan/vulkan_util.h"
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

constexpr uint32_t kSourceWidth = 32, kSourceHeight = 18;
// The four quadrants of the frontbuffer, RGBA8 as R | G << 8 | B << 16.
constexpr uint32_t kQuadrants[4] = {0xFF2060E0, 0xFFC04010, 0xFF10A050, 0xFF808080};

uint32_t SourceTexel(uint32_t x, uint32_t y) {
  return kQuadrants[(y >= kSourceHeight / 2 ? 2 : 0) + (x >= kSourceWidth / 2 ? 1 : 0)];
}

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

// The title's frontbuffer, uploaded once on the plug-in's device; the swap
// takes it with the format the title runs in now.
class Frontbuffer final : public VulkanCommandProcessor::ISwapTextureSource {
 public:
  explicit Frontbuffer(const VulkanLogicalDevice& device) : device_(device) {}
  ~Frontbuffer() override {
    const DeviceFunctions& f = device_.functions;
    if (view_) f.vkDestroyImageView(device_.device, view_, nullptr);
    if (image_) {
      f.vkDestroyImage(device_.device, image_->object, nullptr);
      f.vkFreeMemory(device_.device, image_->memory, nullptr);
    }
  }

  bool Upload(std::string& error) {
    const DeviceFunctions& f = device_.functions;
    const VkDevice d = device_.device;
    auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {kSourceWidth, kSourceHeight, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    image_ = CreateImageWithMemory(device_, info, MemoryPurpose::kDeviceLocal);
    auto staging = CreateBufferWithMemory(device_, kSourceWidth * kSourceHeight * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                          MemoryPurpose::kUpload);
    if (!image_ || !staging) {
      error = "no image or staging buffer";
      return false;
    }
    void* mapped = nullptr;
    f.vkMapMemory(d, staging->memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    auto* texels = static_cast<uint32_t*>(mapped);
    for (uint32_t y = 0; y < kSourceHeight; ++y) {
      for (uint32_t x = 0; x < kSourceWidth; ++x) texels[y * kSourceWidth + x] = SourceTexel(x, y);
    }
    auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = staging->memory;
    range.size = VK_WHOLE_SIZE;
    f.vkFlushMappedMemoryRanges(d, 1, &range);
    f.vkUnmapMemory(d, staging->memory);
    const bool done = testing::SubmitAndWait(
        device_,
        [&](VkCommandBuffer cb) {
          Transition(cb, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
          const VkBufferImageCopy copy = {0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0},
                                          {kSourceWidth, kSourceHeight, 1}};
          f.vkCmdCopyBufferToImage(cb, staging->object, image_->object, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                   &copy);
          Transition(cb, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        },
        &error);
    f.vkDestroyBuffer(d, staging->object, nullptr);
    f.vkFreeMemory(d, staging->memory, nullptr);
    if (!done) return false;
    auto view_info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view_info.image = image_->object;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = VK_FORMAT_R8G8B8A8_UNORM;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (f.vkCreateImageView(d, &view_info, nullptr, &view_) != VK_SUCCESS) {
      error = "no image view";
      return false;
    }
    return true;
  }

  VulkanCommandProcessor::SwapTexture AcquireSwapTexture() override {
    return {view_, kSourceWidth, kSourceHeight, kSourceWidth, kSourceHeight, format.load(), false};
  }

  // k_8_8_8_8 takes the 256-entry ramp, k_2_10_10_10 the PWL one.
  std::atomic<uint32_t> format{6};

 private:
  void Transition(VkCommandBuffer cb, VkImageLayout from, VkImageLayout to) {
    testing::RecordImageTransition(device_, cb, image_->object, from, to);
  }

  const VulkanLogicalDevice& device_;
  std::optional<ObjectWithMemory<VkImage>> image_;
  VkImageView view_ = VK_NULL_HANDLE;
};

// The title's PM4 stream: packets appended to a ring in guest memory, made
// visible by moving the write pointer.
class TitleRing {
 public:
  static constexpr uint32_t kBase = 0x00100000;
  static constexpr uint32_t kSizeExponent = 13;  // 64 KiB
  static constexpr uint32_t kFrontbuffer = 0x00400000;

  TitleRing(app::testing::FakePhysicalMemory& memory, IXenosGraphicsDriver& driver)
      : memory_(memory), driver_(driver) {}

  void WriteTableRamp() {
    Type0(reg::DC_LUT_RW_INDEX, {0});
    Type0(reg::DC_LUT_WRITE_EN_MASK, {7});
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < 256; ++i) entries.push_back(TableValue(i) << 20 | TableValue(i) << 10 | TableValue(i));
    Type0(reg::DC_LUT_30_COLOR, entries, true);
  }
  void WritePwlRamp() {
    Type0(reg::DC_LUT_RW_INDEX, {0});
    Type0(reg::DC_LUT_WRITE_EN_MASK, {7});
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < 128 * 3; ++i) entries.push_back(448u << 16 | (i / 3) * 512);
    Type0(reg::DC_LUT_PWL_DATA, entries, true);
  }
  void Swap() {
    Word(0xC0000000u | 3u << 16 | uint32_t{xenos::pm4::XE_SWAP} << 8);
    for (uint32_t word : {0u, kFrontbuffer, kSourceWidth, kSourceHeight}) Word(word);
  }
  // Hands what was written to the GPU.
  void Submit() { driver_.WriteRegister(reg::CP_RB_WPTR, words_); }

 private:
  void Type0(uint32_t index, const std::vector<uint32_t>& values, bool same_register = false) {
    Word((uint32_t(values.size() - 1) << 16) | (same_register ? 0x8000u : 0u) | index);
    for (uint32_t value : values) Word(value);
  }
  void Type0(uint32_t index, std::initializer_list<uint32_t> values) { Type0(index, std::vector<uint32_t>(values)); }
  void Word(uint32_t value) {
    const uint32_t be = std::byteswap(value);
    std::memcpy(memory_.data() + kBase + (words_ * 4) % (1u << (kSizeExponent + 3)), &be, 4);
    ++words_;
  }

  app::testing::FakePhysicalMemory& memory_;
  IXenosGraphicsDriver& driver_;
  uint32_t words_ = 0;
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

TEST_F(Pm4TitleUnderXvfb, SwappedFramesReachTheWindowThroughBothRampsWithTheOverlayAndLetterbox) {
  qel::testing::LogCapture log;
  qel::testing::ScopedSettingsRegistry registry;
  GetSettingsRegistry().ApplyCommandLine(CLIArgList::FromArguments("test", {"--gpu.vulkan.validation=true"}));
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

  // The plug-in's own objects: its driver, provider and, once the title is
  // attached, its command processor.
  auto& vulkan_driver = static_cast<VulkanXenosGraphicsDriver&>(driver);
  auto* provider = static_cast<VulkanProvider*>(vulkan_driver.GetProvider());
  ASSERT_NE(provider, nullptr);
  std::optional<Frontbuffer> frontbuffer_holder(std::in_place, *provider->logical_device());
  Frontbuffer& frontbuffer = *frontbuffer_holder;
  std::string error;
  ASSERT_TRUE(frontbuffer.Upload(error)) << error;

  app::testing::FakePhysicalMemory memory;
  app::testing::FakeWriteWatch watch;
  app::testing::FakeGuestInterrupts interrupts;
  ASSERT_TRUE(driver.AttachTitle(TitleInfo{0x4D5307E6, 1280, 720, 60.0f}, memory, watch, interrupts));
  auto* processor = static_cast<VulkanCommandProcessor*>(vulkan_driver.GetCommandProcessor());
  ASSERT_NE(processor, nullptr);
  processor->SetSwapTextureSource(&frontbuffer);
  driver.InitializeRingBuffer(TitleRing::kBase, TitleRing::kSizeExponent);
  TitleRing ring(memory, driver);

  auto native = ui.GetNativeWindow();
  ASSERT_TRUE(native);
  void* display = testing::OpenXDisplay();
  ASSERT_NE(display, nullptr);
  const auto window = reinterpret_cast<unsigned long>(native->handle);
  const fs::path artefacts = PM4_TITLE_SCREENS;
  fs::create_directories(artefacts);

  // Swaps with the ramp, then runs UI frames until the window shows the
  // new picture at every probe; the capture of the whole window.
  struct Probe {
    uint32_t x, y, pixel;
  };
  auto swap_and_capture = [&](auto write_ramp, uint32_t width, uint32_t height, std::vector<Probe> probes) {
    const uint64_t swaps = driver.GetSwapCount();
    write_ramp();
    ring.Swap();
    ring.Submit();
    std::vector<uint32_t> pixels;
    Frames(ui, [&] {
      if (driver.GetSwapCount() <= swaps) return false;
      pixels = testing::CaptureXWindow(display, window, width, height);
      if (pixels.size() != size_t{width} * height) return false;
      return std::all_of(probes.begin(), probes.end(),
                         [&](const Probe& p) { return Near(pixels[p.y * width + p.x], p.pixel); });
    });
    return pixels;
  };

  struct Phase {
    const char* name;
    uint32_t format;
    bool pwl;
  };
  for (const Phase& phase : {Phase{"table", 6, false}, Phase{"pwl", 7, true}}) {
    SCOPED_TRACE(phase.name);
    frontbuffer.format = phase.format;
    const auto ramp = [&](uint32_t c8) { return phase.pwl ? PwlValue(c8) : TableValue(c8); };
    const uint32_t w = app::UISystem::kBaseWidth, h = app::UISystem::kBaseHeight;
    // The window has the title's aspect: the picture fills it.
    const std::vector<uint32_t> pixels =
        swap_and_capture([&] { phase.pwl ? ring.WritePwlRamp() : ring.WriteTableRamp(); }, w, h,
                         {{w / 4 + 80, h / 4 + 60, Shown(kQuadrants[0], ramp)}});
    ASSERT_EQ(pixels.size(), size_t{w} * h);
    EXPECT_TRUE(WritePng(artefacts / (std::string(phase.name) + ".png"), pixels, w, h));
    // The middle of each quadrant, away from the stretched edges between them.
    for (uint32_t q = 0; q < 4; ++q) {
      const uint32_t x = (q & 1) ? w * 3 / 4 : w / 4, y = (q & 2) ? h * 3 / 4 : h / 4 + 60;
      const uint32_t expected = Shown(kQuadrants[q], ramp);
      EXPECT_TRUE(Near(pixels[y * w + x], expected))
          << "quadrant " << q << ": 0x" << std::hex << pixels[y * w + x] << " expected 0x" << expected;
    }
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
  const uint32_t picture_left = (w - h * 16 / 9) / 2;
  const auto ramp = [](uint32_t c8) { return PwlValue(c8); };
  const std::vector<uint32_t> pixels =
      swap_and_capture([&] { ring.WritePwlRamp(); }, w, h,
                       {{w - picture_left - 40, h - 40, Shown(kQuadrants[3], ramp)},
                        {picture_left + 40, h - 40, Shown(kQuadrants[2], ramp)},
                        {10, h - 40, 0}});
  ASSERT_EQ(pixels.size(), size_t{w} * h);
  EXPECT_TRUE(WritePng(artefacts / "letterbox.png", pixels, w, h));
  for (uint32_t y : {100u, 300u, 470u}) {
    EXPECT_EQ(pixels[y * w + 10], 0u) << "left bar, row " << y;
    EXPECT_EQ(pixels[y * w + w - 10], 0u) << "right bar, row " << y;
  }
  EXPECT_TRUE(Near(pixels[(h - 40) * w + picture_left + 40], Shown(kQuadrants[2], ramp)));
  EXPECT_TRUE(Near(pixels[(h - 40) * w + w - picture_left - 40], Shown(kQuadrants[3], ramp)));

  shown.Reset();
  ui.SetFramePresenter({});
  driver.DetachTitle();
  frontbuffer_holder.reset();
  graphics.Stop();
  ui.Stop();
  testing::CloseXDisplay(display);
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
    EXPECT_EQ(line.find("Vulkan Error"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
