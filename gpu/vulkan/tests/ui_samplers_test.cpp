/*
 * Checks that the UI samplers are all created and differ from each other, and that a failure part
 * of the way through leaves none behind. The second test swaps the device's create and destroy
 * entry points for hooks that forward to the real ones, and compares what was made with what was
 * destroyed.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_ui_samplers.h"

namespace qel::gpu::vulkan {
namespace {

// The hooks are plain C function pointers and cannot capture anything, so their state is global.
PFN_vkCreateSampler g_real_create = nullptr;
PFN_vkDestroySampler g_real_destroy = nullptr;
int g_created = 0;
std::vector<VkSampler> g_made;
std::vector<VkSampler> g_destroyed;

// The third call fails without reaching the driver or writing to `out`, so g_made holds only the
// samplers from the other calls.
VKAPI_ATTR VkResult VKAPI_CALL FailThirdCreate(VkDevice device, const VkSamplerCreateInfo* info,
                                               const VkAllocationCallbacks* allocator, VkSampler* out) {
  if (++g_created == 3) return VK_ERROR_OUT_OF_HOST_MEMORY;
  const VkResult result = g_real_create(device, info, allocator, out);
  g_made.push_back(*out);
  return result;
}

VKAPI_ATTR void VKAPI_CALL RecordDestroy(VkDevice device, VkSampler sampler, const VkAllocationCallbacks* allocator) {
  g_destroyed.push_back(sampler);
  g_real_destroy(device, sampler, allocator);
}

class VulkanUISamplersTest : public testing::LavapipeTest {};

TEST_F(VulkanUISamplersTest, CreatesFourDistinctSamplers) {
  auto samplers = VulkanUISamplers::Create(*device_);
  ASSERT_TRUE(samplers);
  std::vector<VkSampler> all;
  for (uint32_t i = 0; i < VulkanUISamplers::kCount; ++i) {
    all.push_back(samplers->Get(static_cast<VulkanUISamplers::UISampler>(i)));
    EXPECT_NE(all.back(), VK_NULL_HANDLE);
  }
  // std::unique removes only neighbouring duplicates, so the handles are sorted first.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
}

TEST_F(VulkanUISamplersTest, FailureOnTheThirdDestroysTheFirstTwo) {
  // The real functions are saved before the hooks go in, as the hooks forward through these
  // pointers.
  g_real_create = device_->functions.vkCreateSampler;
  g_real_destroy = device_->functions.vkDestroySampler;
  device_->functions.vkCreateSampler = FailThirdCreate;
  device_->functions.vkDestroySampler = RecordDestroy;
  EXPECT_FALSE(VulkanUISamplers::Create(*device_));
  // Restored before the remaining checks, so that later calls on this device no longer go through
  // the hooks.
  device_->functions.vkCreateSampler = g_real_create;
  device_->functions.vkDestroySampler = g_real_destroy;
  EXPECT_TRUE(log_.Has("ui", log::kError,
                       "Failed to create the Vulkan UI sampler with filter Linear, addressing mode Repeat: "
                       "ErrorOutOfHostMemory"));
  EXPECT_EQ(g_made.size(), 2u);
  // The vectors are compared in order, so the samplers must be destroyed once each, in the order
  // they were made.
  EXPECT_EQ(g_destroyed, g_made);
}

}  // namespace
}  // namespace qel::gpu::vulkan
