/*
 * Checks where a suballocator places ranges inside its memory blocks, and when it opens blocks and
 * gives them back, on a lavapipe device. One test uses sizes and alignments whose offsets can be
 * worked out by hand; the other allocates for images and lets the allocator go with its ranges
 * still held. Both return early when the fixture has no device.
 */
#include "gpu/vulkan/vulkan_device_allocator.h"

#include <gtest/gtest.h>

#include "gpu/vulkan/tests/lavapipe.h"

namespace qel::gpu::vulkan {
namespace {

class DeviceAllocatorTest : public testing::LavapipeTest {
 protected:
  // Allows just the device-local types, so the memory type of a result can be checked against the
  // same mask.
  VkMemoryRequirements Request(VkDeviceSize size, VkDeviceSize alignment) const {
    return VkMemoryRequirements{size, alignment, device_->memory_types_device_local};
  }
};

TEST_F(DeviceAllocatorTest, PacksAlignsReusesAndReturnsEmptyBlocks) {
  if (!device_) return;
  VulkanDeviceAllocator allocator(*device_, 1 << 20);
  // The first range ends at 100. The second needs a multiple of 256, which leaves a gap from 100
  // to 256. The third fits into that gap at 100, and the last moves up from 512 to 1024.
  struct Step {
    VkDeviceSize size, alignment, offset;
  } steps[] = {{100, 1, 0}, {256, 256, 256}, {10, 4, 100}, {1000, 1024, 1024}};
  std::vector<VulkanDeviceAllocator::Allocation> held;
  for (const Step& step : steps) {
    const auto allocation = allocator.Allocate(Request(step.size, step.alignment));
    ASSERT_TRUE(allocation);
    EXPECT_EQ(allocation.offset, step.offset) << step.size;
    EXPECT_EQ(allocation.size, step.size);
    EXPECT_NE(device_->memory_types_device_local & (1u << allocation.memory_type), 0u);
    held.push_back(allocation);
  }
  EXPECT_EQ(allocator.block_count(), 1u);
  // 100 + 256 + 10 + 1000: the padding made by alignment is not counted.
  EXPECT_EQ(allocator.allocated_bytes(), 1366u);
  for (const auto& allocation : held) EXPECT_EQ(allocation.memory, held[0].memory);

  // The freed range (merged with the gap after it) is reused first.
  allocator.Free(held[1]);
  // 128 is the first multiple of 64 after 110, where held[2] ends. It lies below the freed 256, so
  // the gap before the freed range must have been merged as well.
  const auto again = allocator.Allocate(Request(300, 64));
  EXPECT_EQ(again.offset, 128u);
  // A request larger than a block gets its own.
  const auto large = allocator.Allocate(Request(3 << 20, 4096));
  ASSERT_TRUE(large);
  EXPECT_EQ(allocator.block_count(), 2u);
  EXPECT_EQ(large.offset, 0u);
  allocator.Free(large);
  EXPECT_EQ(allocator.block_count(), 1u);

  for (const auto& allocation : {held[0], held[2], held[3], again}) allocator.Free(allocation);
  EXPECT_EQ(allocator.allocated_bytes(), 0u);
  EXPECT_EQ(allocator.block_count(), 0u);
}

TEST_F(DeviceAllocatorTest, BindsImagesAndFreesEverythingAtDestruction) {
  if (!device_) return;
  const auto& f = device_->functions;
  auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {64, 64, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  VkImage images[3];
  {
    VulkanDeviceAllocator allocator(*device_);
    for (VkImage& image : images) {
      ASSERT_EQ(f.vkCreateImage(device_->device, &info, nullptr, &image), VK_SUCCESS);
      const auto allocation = allocator.AllocateForImage(image);
      ASSERT_TRUE(allocation);
      EXPECT_GE(allocation.size, 64u * 64u * 4u);
    }
    EXPECT_EQ(allocator.block_count(), 1u);
    // The images go first, so none of them outlives the memory allocated for it.
    for (VkImage image : images) f.vkDestroyImage(device_->device, image, nullptr);
    // The allocator goes with its ranges still held: its blocks go with it,
    // which the validation layer checks when the device is destroyed.
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
