#include <gtest/gtest.h>

#include <vector>

#include "gpu/vulkan/descriptor_set_allocators.h"
#include "gpu/vulkan/tests/lavapipe.h"

namespace qel::gpu::vulkan {
namespace {

// Allocators over lavapipe with layouts of N uniform buffers and of M
// sampled images plus samplers.
class DescriptorSetAllocatorTest : public testing::LavapipeTest {
 protected:
  VkDescriptorSetLayout Layout(VkDescriptorType type, uint32_t count) {
    VkDescriptorSetLayoutBinding binding = {0, type, count, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    auto info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    info.bindingCount = 1;
    info.pBindings = &binding;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    EXPECT_EQ(device_->functions.vkCreateDescriptorSetLayout(device_->device, &info, nullptr, &layout), VK_SUCCESS);
    layouts_.push_back(layout);
    return layout;
  }

  void TearDown() override {
    for (VkDescriptorSetLayout layout : layouts_) {
      device_->functions.vkDestroyDescriptorSetLayout(device_->device, layout, nullptr);
    }
    LavapipeTest::TearDown();
  }

  std::vector<VkDescriptorSetLayout> layouts_;
};

constexpr VkDescriptorType kUniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr VkDescriptorType kSampler = VK_DESCRIPTOR_TYPE_SAMPLER;

TEST_F(DescriptorSetAllocatorTest, OversizedAndWholePageRequestsGetPoolsOfTheirOwn) {
  const VkDescriptorPoolSize page[] = {{kUniform, 100}};
  LinkedTypeDescriptorSetAllocator allocator(*device_, page, 1, 8);

  const VkDescriptorPoolSize small[] = {{kUniform, 10}};
  ASSERT_NE(allocator.Allocate(Layout(kUniform, 10), small, 1), VK_NULL_HANDLE);
  EXPECT_TRUE(allocator.HasCurrentPage());
  EXPECT_EQ(allocator.GetFullPoolCount(), 0u);

  // A type the pages lack, and more than a page holds: single-set pools.
  const VkDescriptorPoolSize other_type[] = {{kSampler, 1}};
  ASSERT_NE(allocator.Allocate(Layout(kSampler, 1), other_type, 1), VK_NULL_HANDLE);
  const VkDescriptorPoolSize too_many[] = {{kUniform, 101}};
  ASSERT_NE(allocator.Allocate(Layout(kUniform, 101), too_many, 1), VK_NULL_HANDLE);
  EXPECT_EQ(allocator.GetFullPoolCount(), 2u);
  EXPECT_TRUE(allocator.HasCurrentPage()) << "the current page is untouched";
  EXPECT_TRUE(allocator.GetUsablePageKeys().empty());

  // Exactly a page's whole count, which the current page cannot take.
  const VkDescriptorPoolSize whole[] = {{kUniform, 100}};
  ASSERT_NE(allocator.Allocate(Layout(kUniform, 100), whole, 1), VK_NULL_HANDLE);
  EXPECT_EQ(allocator.GetFullPoolCount(), 3u);
  EXPECT_TRUE(allocator.GetUsablePageKeys().empty()) << "no new page was made";

  // Exactly what the current page still holds (90): the page is used up.
  const VkDescriptorPoolSize rest[] = {{kUniform, 90}};
  ASSERT_NE(allocator.Allocate(Layout(kUniform, 90), rest, 1), VK_NULL_HANDLE);
  EXPECT_FALSE(allocator.HasCurrentPage());
  EXPECT_EQ(allocator.GetFullPoolCount(), 4u);

  allocator.Reset();
  EXPECT_EQ(allocator.GetFullPoolCount(), 0u);
}

TEST_F(DescriptorSetAllocatorTest, ParkedPagesAreTriedFullestFirstWhileTheyCanHoldTheRequest) {
  const VkDescriptorPoolSize page[] = {{kUniform, 110}};
  LinkedTypeDescriptorSetAllocator allocator(*device_, page, 1, 8);
  // Three pages left with 10, 40 and 100 descriptors: each request that
  // does not fit the current page opens a new one and parks the old.
  const VkDescriptorSetLayout l100 = Layout(kUniform, 100), l70 = Layout(kUniform, 70), l10 = Layout(kUniform, 10);
  const VkDescriptorPoolSize c100[] = {{kUniform, 100}}, c70[] = {{kUniform, 70}}, c10[] = {{kUniform, 10}};
  ASSERT_NE(allocator.Allocate(l100, c100, 1), VK_NULL_HANDLE);  // page A: 10 left
  ASSERT_NE(allocator.Allocate(l70, c70, 1), VK_NULL_HANDLE);    // page B: 40 left, A parked
  ASSERT_NE(allocator.Allocate(l10, c10, 1), VK_NULL_HANDLE);    // from B: 30 left
  ASSERT_NE(allocator.Allocate(l100, c100, 1), VK_NULL_HANDLE);  // page C: 10 left, B parked
  ASSERT_NE(allocator.Allocate(l10, c10, 1), VK_NULL_HANDLE);    // C exhausted -> full
  EXPECT_EQ(allocator.GetUsablePageKeys(), (std::vector<uint32_t>{30, 10}));
  EXPECT_FALSE(allocator.HasCurrentPage());

  const VkDescriptorSetLayout l20 = Layout(kUniform, 20);
  const VkDescriptorPoolSize c20[] = {{kUniform, 20}};
  ASSERT_NE(allocator.Allocate(l20, c20, 1), VK_NULL_HANDLE);
  EXPECT_TRUE(allocator.HasCurrentPage()) << "page B (30) became current";
  EXPECT_EQ(allocator.GetUsablePageKeys(), (std::vector<uint32_t>{10}));
  const size_t full = allocator.GetFullPoolCount();
  // 30 fits neither the current page (10 left) nor the parked one (10): a new page.
  const VkDescriptorSetLayout l30 = Layout(kUniform, 30);
  const VkDescriptorPoolSize c30[] = {{kUniform, 30}};
  ASSERT_NE(allocator.Allocate(l30, c30, 1), VK_NULL_HANDLE);
  EXPECT_EQ(allocator.GetFullPoolCount(), full);
  EXPECT_EQ(allocator.GetUsablePageKeys(), (std::vector<uint32_t>{10, 10}));
}

TEST_F(DescriptorSetAllocatorTest, OneSetPerPageMakesEveryAllocationASingleSetPool) {
  const VkDescriptorPoolSize page[] = {{kUniform, 100}};
  LinkedTypeDescriptorSetAllocator allocator(*device_, page, 1, 1);
  const VkDescriptorPoolSize c[] = {{kUniform, 5}};
  const VkDescriptorSetLayout layout = Layout(kUniform, 5);
  for (int i = 0; i < 3; ++i) ASSERT_NE(allocator.Allocate(layout, c, 1), VK_NULL_HANDLE);
  EXPECT_EQ(allocator.GetFullPoolCount(), 3u);
  EXPECT_FALSE(allocator.HasCurrentPage());
}

TEST_F(DescriptorSetAllocatorTest, SingleLayoutPoolReusesFreedIndicesLastFreedFirst) {
  const VkDescriptorPoolSize per_set[] = {{kUniform, 2}};
  SingleLayoutDescriptorSetPool pool(*device_, 4, 1, per_set, Layout(kUniform, 2));
  std::vector<size_t> indices;
  for (int i = 0; i < 6; ++i) indices.push_back(pool.Allocate());
  EXPECT_EQ(indices, (std::vector<size_t>{0, 1, 2, 3, 4, 5})) << "a second pool after four sets";
  for (size_t i : indices) EXPECT_NE(pool.Get(i), VK_NULL_HANDLE);
  const VkDescriptorSet set3 = pool.Get(3);
  pool.Free(3);
  pool.Free(5);
  EXPECT_EQ(pool.Allocate(), 5u);
  EXPECT_EQ(pool.Allocate(), 3u);
  EXPECT_EQ(pool.Get(3), set3) << "the Vulkan set stays allocated";
  EXPECT_EQ(pool.Allocate(), 6u);
}

}  // namespace
}  // namespace qel::gpu::vulkan
