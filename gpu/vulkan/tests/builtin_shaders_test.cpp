#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/vulkan/builtin_shaders.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_graphics_driver.h"
#include "gpu/vulkan/vulkan_provider.h"
#include "gpu/vulkan/vulkan_util.h"
#include "runtime/app/testing/host_fakes.h"

namespace qel::gpu::vulkan {
namespace {

TEST(CompileGlslToSpirvTest, RefusesStageMasksAndIncludesAndCompilesTheRest) {
  std::vector<uint32_t> spirv;
  std::string error;
  struct Case {
    VkShaderStageFlags mask;
    const char* error;
  };
  for (const Case& c : {Case{0x30, "Unsupported Vulkan shader stage mask 48"},
                        Case{0x40, "Unsupported Vulkan shader stage mask 64"},
                        Case{0, "Unsupported Vulkan shader stage mask 0"}}) {
    EXPECT_FALSE(CompileGlslToSpirv(c.mask, "#version 450\nvoid main() {}\n", spirv, error));
    EXPECT_EQ(error, c.error);
  }
  EXPECT_FALSE(CompileGlslToSpirv(VK_SHADER_STAGE_COMPUTE_BIT,
                                  "#version 450\n#extension GL_GOOGLE_include_directive : require\n"
                                  "#include \"other.glsl\"\nvoid main() {}\n",
                                  spirv, error));
  EXPECT_TRUE(error.starts_with("glslang shader parse failed: ")) << error;
  EXPECT_FALSE(CompileGlslToSpirv(VK_SHADER_STAGE_FRAGMENT_BIT, "#version 450\nvoid main() { nonsense; }\n", spirv,
                                  error));
  EXPECT_TRUE(error.starts_with("glslang shader parse failed")) << error;

  ASSERT_TRUE(CompileGlslToSpirv(VK_SHADER_STAGE_COMPUTE_BIT, builtin_shaders::FxaaGlsl(true), spirv, error)) << error;
  EXPECT_EQ(spirv[0], 0x07230203u) << "a SPIR-V module";
  EXPECT_EQ(spirv[1], 0x00010000u) << "version 1.0";
  for (bool pwl : {false, true}) {
    for (bool luma : {false, true}) {
      for (bool compute : {false, true}) {
        EXPECT_TRUE(CompileGlslToSpirv(compute ? VK_SHADER_STAGE_COMPUTE_BIT : VK_SHADER_STAGE_FRAGMENT_BIT,
                                       builtin_shaders::ApplyGammaRedBlueFallbackGlsl(pwl, luma, compute), spirv,
                                       error))
            << error;
      }
    }
  }
}

// The command processor's pipelines on lavapipe, and dispatches of them.
class BuiltinPipelineTest : public testing::LavapipeTest {
 protected:
  void SetUp() override {
    LavapipeTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    device_.reset();
    instance_.reset();
    ASSERT_TRUE(driver_.vulkan_settings().validation.Set(true));
    driver_.CreateProvider(false);
    ASSERT_NE(driver_.GetProvider(), nullptr);
    processor_ = std::make_unique<VulkanCommandProcessor>(driver_, TitleInfo{}, memory_, watch_, interrupts_);
  }
  void TearDown() override {
    if (processor_) processor_->ShutdownContext();
    processor_.reset();
    driver_.Shutdown();
    LavapipeTest::TearDown();
  }
  VulkanLogicalDevice& device() { return *static_cast<VulkanProvider*>(driver_.GetProvider())->logical_device(); }

  // Records `record` into a one-time command buffer, submits it and waits.
  template <typename Record>
  void RunOnce(Record record) {
    const DeviceFunctions& f = device().functions;
    const VkDevice d = device().device;
    auto pool_info = MakeStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    pool_info.queueFamilyIndex = device().queue_family_graphics_compute;
    VkCommandPool pool;
    ASSERT_EQ(f.vkCreateCommandPool(d, &pool_info, nullptr, &pool), VK_SUCCESS);
    auto allocate = MakeStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = pool;
    allocate.commandBufferCount = 1;
    VkCommandBuffer cb;
    ASSERT_EQ(f.vkAllocateCommandBuffers(d, &allocate, &cb), VK_SUCCESS);
    auto begin = MakeStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    f.vkBeginCommandBuffer(cb, &begin);
    record(cb);
    f.vkEndCommandBuffer(cb);
    auto submit = MakeStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    {
      auto queue = device().AcquireQueue(device().queue_family_graphics_compute, 0);
      ASSERT_EQ(f.vkQueueSubmit(queue.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
      f.vkQueueWaitIdle(queue.queue);
    }
    f.vkDestroyCommandPool(d, pool, nullptr);
  }

  VulkanXenosGraphicsDriver driver_;
  app::testing::FakePhysicalMemory memory_;
  app::testing::FakeWriteWatch watch_;
  app::testing::FakeGuestInterrupts interrupts_;
  std::unique_ptr<VulkanCommandProcessor> processor_;
};

TEST_F(BuiltinPipelineTest, EveryBuiltinPipelineIsCreated) {
  // Without image view swizzles the red/blue fallbacks are made as well.
  device().imageViewFormatSwizzle = false;
  ASSERT_TRUE(processor_->SetupContext());
  const VulkanCommandProcessor& p = *processor_;
  for (bool pwl : {false, true}) {
    for (bool luma : {false, true}) {
      EXPECT_NE(p.GetGammaGraphicsPipeline(pwl, luma), VK_NULL_HANDLE);
      EXPECT_NE(p.GetGammaComputePipeline(pwl, luma), VK_NULL_HANDLE);
      EXPECT_NE(p.GetGammaComputeRedBluePipeline(pwl, luma), VK_NULL_HANDLE);
    }
    EXPECT_NE(p.GetGammaGraphicsRedBluePipeline(pwl), VK_NULL_HANDLE);
    EXPECT_NE(p.GetFxaaPipeline(pwl), VK_NULL_HANDLE);
  }
  EXPECT_NE(p.GetResolveDownscalePipeline(), VK_NULL_HANDLE);
  device().imageViewFormatSwizzle = true;
}

TEST_F(BuiltinPipelineTest, ResolveDownscaleTakesTheCentreSampleOfEachBlock) {
  ASSERT_TRUE(processor_->SetupContext());
  const DeviceFunctions& f = device().functions;
  const VkDevice d = device().device;
  constexpr uint32_t kPixels = 1024, kScale = 3;
  constexpr VkDeviceSize kSourceBytes = kPixels * kScale * kScale * 4, kDestBytes = kPixels * 4;
  auto source = CreateBufferWithMemory(device(), kSourceBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryPurpose::kUpload);
  auto dest = CreateBufferWithMemory(device(), kDestBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryPurpose::kReadback);
  ASSERT_TRUE(source && dest);
  void* mapped;
  ASSERT_EQ(f.vkMapMemory(d, source->memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
  // Word k of the source holds k.
  for (uint32_t k = 0; k < kPixels * kScale * kScale; ++k) static_cast<uint32_t*>(mapped)[k] = k;
  f.vkUnmapMemory(d, source->memory);

  const VkDescriptorPoolSize size = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2};
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.maxSets = 1;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &size;
  VkDescriptorPool pool;
  ASSERT_EQ(f.vkCreateDescriptorPool(d, &pool_info, nullptr, &pool), VK_SUCCESS);
  const VkDescriptorSetLayout layout = processor_->GetStorageBufferPairSetLayout();
  auto set_info = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  set_info.descriptorPool = pool;
  set_info.descriptorSetCount = 1;
  set_info.pSetLayouts = &layout;
  VkDescriptorSet set;
  ASSERT_EQ(f.vkAllocateDescriptorSets(d, &set_info, &set), VK_SUCCESS);
  const VkDescriptorBufferInfo buffers[2] = {{source->object, 0, VK_WHOLE_SIZE}, {dest->object, 0, VK_WHOLE_SIZE}};
  auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = set;
  write.descriptorCount = 2;
  write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  write.pBufferInfo = buffers;
  f.vkUpdateDescriptorSets(d, 1, &write, 0, nullptr);

  const uint32_t constants[6] = {kScale, kScale, 2, 1, 0, 1};
  RunOnce([&](VkCommandBuffer cb) {
    f.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, processor_->GetResolveDownscalePipeline());
    f.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, processor_->GetResolveDownscaleLayout(), 0, 1, &set,
                              0, nullptr);
    f.vkCmdPushConstants(cb, processor_->GetResolveDownscaleLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, 24, constants);
    f.vkCmdDispatch(cb, 1, 1, 1);
  });
  ASSERT_EQ(f.vkMapMemory(d, dest->memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
  auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
  range.memory = dest->memory;
  range.size = VK_WHOLE_SIZE;
  f.vkInvalidateMappedMemoryRanges(d, 1, &range);
  for (uint32_t i : {0u, 1u, 500u, 1023u}) {
    EXPECT_EQ(static_cast<const uint32_t*>(mapped)[i], i * 9 + 4) << "pixel " << i;
  }
  f.vkUnmapMemory(d, dest->memory);
  f.vkDestroyDescriptorPool(d, pool, nullptr);
  for (auto* buffer : {&*source, &*dest}) {
    f.vkDestroyBuffer(d, buffer->object, nullptr);
    f.vkFreeMemory(d, buffer->memory, nullptr);
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
