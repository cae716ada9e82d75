// The validation layer's messages reach the debug messenger (on Windows
// through wine's Vulkan, which enables the host's layer for the program).
#include <algorithm>

#include <gtest/gtest.h>

#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_instance.h"

namespace qel::gpu::vulkan {
namespace {

// A deliberately invalid call reaches the debug callback and is logged at
// level 5 in the debug line format.
class VulkanDebugMessenger : public testing::LavapipeTest {};

TEST_F(VulkanDebugMessenger, InvalidCallIsLoggedAsError) {
  auto info = MakeStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  info.size = 0;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  device_->functions.vkCreateBuffer(device_->device, &info, nullptr, &buffer);
  if (buffer) device_->functions.vkDestroyBuffer(device_->device, buffer, nullptr);
  const std::vector<testing::LogLine> lines = log_.Lines();
  const bool found = std::any_of(lines.begin(), lines.end(), [](const testing::LogLine& line) {
    return line.category == "gpu" && line.level == log::kError &&
           line.message.starts_with("Vulkan Error ({ Validation }, ID ") &&
           line.message.find("VUID-VkBufferCreateInfo-size-00912") != std::string::npos;
  });
  EXPECT_TRUE(found);
  log_.Clear();  // the message was wanted
}

}  // namespace
}  // namespace qel::gpu::vulkan
