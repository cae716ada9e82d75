#pragma once

// A driver with a lavapipe provider (validation on) and a command processor
// over it; the test's thread stands in for "GPU Commands". A test may give
// the function table hook and the guest memory before SetUp.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_graphics_driver.h"
#include "gpu/vulkan/vulkan_provider.h"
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

}  // namespace qel::gpu::vulkan::testing
