#pragma once

// A driver with a lavapipe provider (validation on) and a command processor
// over it; the test's thread stands in for "GPU Commands". A test may give
// the function table hook and the guest memory before SetUp.

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/core/registers.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_graphics_driver.h"
#include "gpu/vulkan/vulkan_provider.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "gpu/vulkan/vulkan_util.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::vulkan::testing {

// One command of a recorded list: its type and payload.
struct Recorded {
  RecordedCommandList::Command type;
  const uint8_t* payload;
};

inline std::vector<Recorded> Commands(const RecordedCommandList& list) {
  std::vector<Recorded> out;
  const auto& words = list.words();
  for (size_t i = 0; i < words.size(); i += 1 + (words[i] >> 32)) {
    out.push_back({static_cast<RecordedCommandList::Command>(words[i] & 0xFF),
                   reinterpret_cast<const uint8_t*>(&words[i + 1])});
  }
  return out;
}

template <typename T>
T At(const uint8_t* payload, size_t offset) {
  T value;
  std::memcpy(&value, payload + offset, sizeof(T));
  return value;
}

// Makes the device record claim the fragment shader interlock (and what the
// interlock path needs) for tests that choose that path but run no shader
// that uses it.
inline void ClaimFragmentShaderInterlock(VulkanLogicalDevice& record) {
  record.fragmentShaderPixelInterlock = true;
  record.sampleRateShading = true;
  record.standardSampleLocations = true;
  record.maxPerStageDescriptorStorageBuffers = std::max(record.maxPerStageDescriptorStorageBuffers, 8u);
}

class CommandProcessorFixture : public LavapipeTest {
 protected:
  void SetUp() override {
    LavapipeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    device_.reset();
    instance_.reset();
    ASSERT_TRUE(driver_.vulkan_settings().validation.Set(true));
    driver_.SetProcessEnd([this](std::string_view message) { ended_.emplace_back(message); });
    driver_.CreateProvider(false);
    ASSERT_NE(driver_.GetProvider(), nullptr);
    processor_ = std::make_unique<VulkanCommandProcessor>(driver_, TitleInfo{}, *guest_memory_, watch_, interrupts_);
    if (hook_) processor_->SetFunctionTableHook(hook_);
  }

  void TearDown() override {
    if (processor_) processor_->ShutdownContext();
    processor_.reset();
    // The device goes now: the layer reports any object left behind.
    driver_.Shutdown();
    LavapipeTest::TearDown();
  }

  VulkanLogicalDevice& device() {
    return *static_cast<VulkanProvider*>(driver_.GetProvider())->logical_device();
  }

  // A 2D image of one level and layer in its own memory, and a view of it.
  std::optional<ObjectWithMemory<VkImage>> MakeImage(VkFormat format, VkImageUsageFlags usage, uint32_t width,
                                                     uint32_t height) {
    auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    return CreateImageWithMemory(device(), info, MemoryPurpose::kDeviceLocal);
  }
  VkImageView MakeView(VkImage image, VkFormat format) {
    auto info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = image;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = format;
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    EXPECT_EQ(device().functions.vkCreateImageView(device().device, &info, nullptr, &view), VK_SUCCESS);
    return view;
  }

  qel::testing::ScopedSettingsRegistry registry_;
  VulkanXenosGraphicsDriver driver_;
  app::testing::FakePhysicalMemory memory_;
  IPhysicalMemory* guest_memory_ = &memory_;
  app::testing::FakeWriteWatch watch_;
  app::testing::FakeGuestInterrupts interrupts_;
  std::vector<std::string> ended_;
  VulkanCommandProcessor::FunctionTableHook hook_;
  std::unique_ptr<VulkanCommandProcessor> processor_;
};

// A command processor set up on the fragment shader interlock path (the
// device record claims the interlock: resolves run compute shaders only),
// with the registers a resolve of the area (0, 0) to (64, 32) of a
// 640-pixel-wide k_8_8_8_8 surface at tile 0 into guest memory reads: the
// rectangle's vertex fetch at 0x1000, open scissors and the destination.
class InterlockResolveFixture : public CommandProcessorFixture {
 protected:
  static constexpr uint32_t kResolveWidth = 64, kResolveHeight = 32, kResolveDestBase = 0x100000;

  void SetUp() override {
    CommandProcessorFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ClaimFragmentShaderInterlock(device());
    ASSERT_TRUE(driver_.vulkan_settings().render_target_path.Set("fsi"));
    ASSERT_TRUE(processor_->SetupContext());
    ASSERT_EQ(processor_->render_target_cache()->GetPath(), RenderTargetPath::kPixelShaderInterlock);
    WriteResolveRegisters();
    SetRectangle(0, 0, float(kResolveWidth), float(kResolveHeight));
  }

  void Write(uint32_t index, uint32_t value) { processor_->WriteRegister(index, value); }

  void WriteResolveRegisters() {
    namespace reg = xenos::reg;
    Write(reg::SHADER_CONSTANT_FETCH_00_0, 0x1000 | 3);
    Write(reg::SHADER_CONSTANT_FETCH_00_0 + 1, 0x18 | 2);
    Write(reg::PA_SC_WINDOW_SCISSOR_BR, 8191 | (8191u << 16));
    Write(reg::PA_SC_SCREEN_SCISSOR_BR, 8191 | (8191u << 16));
    Write(reg::PA_SU_VTX_CNTL, 1);
    Write(reg::RB_SURFACE_INFO, 640);
    Write(reg::RB_COLOR_INFO, 0);
    Write(reg::RB_COPY_DEST_PITCH, kResolveWidth | (kResolveHeight << 16));
    Write(reg::RB_COPY_DEST_BASE, kResolveDestBase);
  }

  // The resolve rectangle, as three big-endian vertices.
  void SetRectangle(float x0, float y0, float x1, float y1) {
    const float values[6] = {x0, y0, x1, y0, x0, y1};
    for (uint32_t i = 0; i < 6; ++i) {
      const uint32_t bits = std::byteswap(std::bit_cast<uint32_t>(values[i]));
      std::memcpy(memory_.data() + 0x1000 + 4 * i, &bits, 4);
    }
  }
};

}  // namespace qel::gpu::vulkan::testing
