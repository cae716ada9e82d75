/*
 * Checks the GLSL compiler wrapper, the creation of the command processor's built-in pipelines,
 * the output of the resolve downscale and gamma compute shaders, and the replay of a recorded
 * command list. The device tests share a fixture and call SetupContext before they ask the
 * processor for pipelines, layouts or render passes. Their GPU work goes through RunOnce, which
 * returns after the queue is idle, so results can be read and objects destroyed right after it.
 * Expected values are worked out on the CPU from the same input data.
 */
#include <gtest/gtest.h>

#include <bit>

#include <cstring>
#include <optional>
#include <vector>

#include "gpu/vulkan/builtin_shaders.h"
#include "gpu/vulkan/recorded_command_list.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/tests/processor_fixture.h"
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
  // The message prints the mask in decimal, so 0x30 appears as 48. That mask is the fragment bit
  // 0x10 together with the compute bit 0x20, which makes two stages in one call; 0 names no stage.
  for (const Case& c : {Case{0x30, "Unsupported Vulkan shader stage mask 48"},
                        Case{0x40, "Unsupported Vulkan shader stage mask 64"},
                        Case{0, "Unsupported Vulkan shader stage mask 0"}}) {
    EXPECT_FALSE(CompileGlslToSpirv(c.mask, "#version 450\nvoid main() {}\n", spirv, error));
    // One string serves all the calls, so the exact match also shows that the text of the previous
    // case was replaced and not added to.
    EXPECT_EQ(error, c.error);
  }
  // The extension makes the #include directive itself acceptable, so the expected failure is about
  // the included file and not about unknown syntax.
  EXPECT_FALSE(CompileGlslToSpirv(VK_SHADER_STAGE_COMPUTE_BIT,
                                  "#version 450\n#extension GL_GOOGLE_include_directive : require\n"
                                  "#include \"other.glsl\"\nvoid main() {}\n",
                                  spirv, error));
  EXPECT_TRUE(error.starts_with("glslang shader parse failed: ")) << error;
  EXPECT_FALSE(CompileGlslToSpirv(VK_SHADER_STAGE_FRAGMENT_BIT, "#version 450\nvoid main() { nonsense; }\n", spirv,
                                  error));
  EXPECT_TRUE(error.starts_with("glslang shader parse failed")) << error;

  // ASSERT stops the test here on failure, because the next lines index the module's words and an
  // empty vector has none.
  ASSERT_TRUE(CompileGlslToSpirv(VK_SHADER_STAGE_COMPUTE_BIT, builtin_shaders::FxaaGlsl(true), spirv, error)) << error;
  EXPECT_EQ(spirv[0], 0x07230203u) << "a SPIR-V module";
  // The second word of a module holds the major version in bits 16 to 23 and the minor version in
  // bits 8 to 15.
  EXPECT_EQ(spirv[1], 0x00010000u) << "version 1.0";
  for (bool pwl : {false, true}) {
    for (bool luma : {false, true}) {
      for (bool compute : {false, true}) {
        // The same flag picks the stage and the source variant, so the two cannot disagree. The
        // three loops give eight compilations.
        EXPECT_TRUE(CompileGlslToSpirv(compute ? VK_SHADER_STAGE_COMPUTE_BIT : VK_SHADER_STAGE_FRAGMENT_BIT,
                                       builtin_shaders::ApplyGammaRedBlueFallbackGlsl(pwl, luma, compute), spirv,
                                       error))
            << error;
      }
    }
  }
}

// The command processor's pipelines on lavapipe, and dispatches of them.
class BuiltinPipelineTest : public testing::CommandProcessorFixture {
 protected:
  // Records `record` into a one-time command buffer, submits it and waits.
  template <typename Record>
  void RunOnce(Record record) {
    const DeviceFunctions& f = device().functions;
    const VkDevice d = device().device;
    auto pool_info = MakeStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    // The command buffer can only be submitted to a queue of the family its pool was made for, so
    // this must match the queue acquired below.
    pool_info.queueFamilyIndex = device().queue_family_graphics_compute;
    VkCommandPool pool;
    // A failed ASSERT in this helper returns from the helper alone; the calling test goes on with
    // its next statement.
    ASSERT_EQ(f.vkCreateCommandPool(d, &pool_info, nullptr, &pool), VK_SUCCESS);
    auto allocate = MakeStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    allocate.commandPool = pool;
    allocate.commandBufferCount = 1;
    VkCommandBuffer cb;
    ASSERT_EQ(f.vkAllocateCommandBuffers(d, &allocate, &cb), VK_SUCCESS);
    auto begin = MakeStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    f.vkBeginCommandBuffer(cb, &begin);
    // The callable runs between begin and end, so it only has to add commands. It runs right here,
    // before the function returns, so it may capture the caller's locals by reference.
    record(cb);
    f.vkEndCommandBuffer(cb);
    auto submit = MakeStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    {
      // The inner scope keeps the acquired queue through both the submission and the wait, and
      // lets it go before the cleanup.
      auto queue = device().AcquireQueue(device().queue_family_graphics_compute, 0);
      ASSERT_EQ(f.vkQueueSubmit(queue.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
      // Waiting for the idle queue replaces a fence. Without it the pool would be destroyed while
      // its command buffer is still running, and callers would read results too early.
      f.vkQueueWaitIdle(queue.queue);
    }
    // Destroying the pool frees the command buffer allocated from it.
    f.vkDestroyCommandPool(d, pool, nullptr);
  }

  // A square image.
  std::optional<ObjectWithMemory<VkImage>> MakeImage(VkFormat format, VkImageUsageFlags usage, uint32_t size) {
    // The qualified name is needed because this three-argument function hides the base class
    // function of the same name.
    return CommandProcessorFixture::MakeImage(format, usage, size, size);
  }
};

TEST_F(BuiltinPipelineTest, EveryBuiltinPipelineIsCreated) {
  // Without image view swizzles the red/blue fallbacks are made as well.
  device().imageViewFormatSwizzle = false;
  // The swizzle flag has to be off before this call, since the choice to make the fallback
  // pipelines depends on it.
  ASSERT_TRUE(processor_->SetupContext());
  const VulkanCommandProcessor& p = *processor_;
  for (bool pwl : {false, true}) {
    for (bool luma : {false, true}) {
      EXPECT_NE(p.GetGammaGraphicsPipeline(pwl, luma), VK_NULL_HANDLE);
      EXPECT_NE(p.GetGammaComputePipeline(pwl, luma), VK_NULL_HANDLE);
      EXPECT_NE(p.GetGammaComputeRedBluePipeline(pwl, luma), VK_NULL_HANDLE);
    }
    // These two getters take a single flag, so they sit in the outer loop, where the loop variable
    // simply supplies both of its values. Together with the downscale pipeline below that makes 12
    // + 4 + 1 = 17 checks.
    EXPECT_NE(p.GetGammaGraphicsRedBluePipeline(pwl), VK_NULL_HANDLE);
    EXPECT_NE(p.GetFxaaPipeline(pwl), VK_NULL_HANDLE);
  }
  EXPECT_NE(p.GetResolveDownscalePipeline(), VK_NULL_HANDLE);
  device().imageViewFormatSwizzle = true;
}

// The source is in the scaled resolve layout: guest units of 8 bytes (1-byte
// pixels) or 16, each stored as kx * ky host units by host column group and
// then host row. Each destination pixel is one host texel of its block.
TEST_F(BuiltinPipelineTest, ResolveDownscaleTakesOneSampleOfEachBlock) {
  ASSERT_TRUE(processor_->SetupContext());
  const DeviceFunctions& f = device().functions;
  const VkDevice d = device().device;
  struct Case {
    uint32_t kx, ky, bytes;
    bool centre;
  };
  // The cases mix square and uneven scales, odd and even ones, centre and corner samples, and the
  // 1-byte pixels whose guest unit is 8 bytes instead of 16.
  const Case cases[] = {{3, 3, 4, true}, {2, 2, 8, false}, {2, 2, 8, true}, {2, 2, 1, true}, {3, 2, 2, true},
                        {2, 2, 2, false}};
  constexpr uint32_t kPixels = 2048;  // two groups
  // The sets are not freed between cases, so the pool has room for one set with two storage
  // buffers per case: 6 sets and 12 descriptors.
  const VkDescriptorPoolSize size = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2 * uint32_t(std::size(cases))};
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.maxSets = uint32_t(std::size(cases));
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &size;
  VkDescriptorPool pool;
  ASSERT_EQ(f.vkCreateDescriptorPool(d, &pool_info, nullptr, &pool), VK_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.kx << "x" << c.ky << ", " << c.bytes << " bytes, centre " << c.centre);
    // The source holds `s` host texels for each destination pixel. For 3x3 with 4-byte pixels the
    // destination is 2048 * 4 = 8192 bytes and the source nine times that, 73728.
    const uint32_t s = c.kx * c.ky;
    const VkDeviceSize source_bytes = kPixels * c.bytes * s, dest_bytes = kPixels * c.bytes;
    // The source lives in memory meant for CPU writes and the destination in memory meant for CPU
    // reads, so both can be mapped directly and no staging copy is needed.
    auto source =
        CreateBufferWithMemory(device(), source_bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryPurpose::kUpload);
    auto dest = CreateBufferWithMemory(device(), dest_bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryPurpose::kReadback);
    ASSERT_TRUE(source && dest);
    std::vector<uint8_t> source_data(source_bytes);
    // The first term runs through all 256 byte values, and the second shifts the pattern by 13 for
    // each block of 256, so byte 0 is 0 but byte 256 is 13. A sample taken a whole block away
    // would therefore show up as a mismatch.
    for (size_t k = 0; k < source_data.size(); ++k) source_data[k] = uint8_t(k * 7 + (k >> 8) * 13);
    void* mapped;
    ASSERT_EQ(f.vkMapMemory(d, source->memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
    std::memcpy(mapped, source_data.data(), source_data.size());
    f.vkUnmapMemory(d, source->memory);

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
    // One write covers both buffers, source first. When a binding has fewer descriptors than the
    // count, Vulkan carries the write on into the next binding.
    write.descriptorCount = 2;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.pBufferInfo = buffers;
    f.vkUpdateDescriptorSets(d, 1, &write, 0, nullptr);

    // The pixel size is passed as its base-2 logarithm, which is exact because the sizes are
    // powers of two: 1, 2, 4 and 8 bytes give 0, 1, 2 and 3. The group count is 2048 / 1024 = 2,
    // the same as in the dispatch.
    const uint32_t constants[6] = {c.kx, c.ky, uint32_t(std::countr_zero(c.bytes)), kPixels / 1024, 0, c.centre};
    RunOnce([&](VkCommandBuffer cb) {
      f.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, processor_->GetResolveDownscalePipeline());
      f.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, processor_->GetResolveDownscaleLayout(), 0, 1,
                                &set, 0, nullptr);
      f.vkCmdPushConstants(cb, processor_->GetResolveDownscaleLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, 24, constants);
      f.vkCmdDispatch(cb, kPixels / 1024, 1, 1);
    });
    ASSERT_EQ(f.vkMapMemory(d, dest->memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
    // If the memory is not host coherent, the CPU could see stale bytes without this. It has to
    // come after RunOnce has waited and before the comparison.
    auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = dest->memory;
    range.size = VK_WHOLE_SIZE;
    f.vkInvalidateMappedMemoryRanges(d, 1, &range);
    // `g` is the number of pixels in one guest unit: 8 for 1-byte pixels, 4 for 4-byte pixels, 2
    // for 8-byte pixels.
    const uint32_t unit = c.bytes == 1 ? 8 : 16, g = unit / c.bytes;
    // Integer division picks the middle of three samples (3 / 2 = 1) and the second of two (2 / 2
    // = 1). Without centring it is the first sample.
    const uint32_t sx = c.centre ? c.kx / 2 : 0, sy = c.centre ? c.ky / 2 : 0;
    int mismatches = 0;
    for (uint32_t p = 0; p < kPixels; ++p) {
      // Host texel (x, sy) of the guest unit holding pixel p.
      const uint32_t x = (p % g) * c.kx + sx;
      // A guest unit takes unit * s bytes; within it x / g picks the column group, which holds ky
      // host units, one per row. With 3x3, 4 bytes and centring, pixel 5 is in guest unit 1 with x
      // = 1 * 3 + 1 = 4, so the address is 1 * 16 * 9 + ((1 * 3 + 1) * 4 + 0) * 4 = 208.
      const size_t address = size_t(p / g) * unit * s + (size_t(x / g * c.ky + sy) * g + x % g) * c.bytes;
      // Mismatches are counted and checked once per case, so a wrong shader gives one failure and
      // not up to 2048.
      mismatches += std::memcmp(static_cast<const uint8_t*>(mapped) + size_t(p) * c.bytes,
                                source_data.data() + address, c.bytes) != 0;
    }
    EXPECT_EQ(mismatches, 0);
    f.vkUnmapMemory(d, dest->memory);
    // The buffers and their memory are released by hand in each round, which is allowed because
    // RunOnce left the queue idle.
    for (auto* buffer : {&*source, &*dest}) {
      f.vkDestroyBuffer(d, buffer->object, nullptr);
      f.vkFreeMemory(d, buffer->memory, nullptr);
    }
  }
  // This also frees the sets of all the cases.
  f.vkDestroyDescriptorPool(d, pool, nullptr);
}


// One 1x1 RGBA8 source texel through a gamma compute pipeline into an
// A2B10G10R10 storage image; the result as its three 10-bit fields.
struct GammaRun {
  // Raw field values from 0 to 1023, not normalised colors.
  uint32_t red, green, blue;
};

class GammaComputeTest : public BuiltinPipelineTest {
 protected:
  // Uploads the ramp and the texel, dispatches a single group and reads the result back.
  // SetupContext must have run, since the layouts and the pipeline come from the processor. `ramp`
  // must not be empty, because its size becomes the buffer size. The result is all zeros when a
  // buffer cannot be made.
  GammaRun Run(bool pwl, const uint8_t source_rgba[4], const std::vector<uint32_t>& ramp) {
    const DeviceFunctions& f = device().functions;
    const VkDevice d = device().device;
    GammaRun run{};
    auto ramp_buffer = CreateBufferWithMemory(device(), ramp.size() * 4, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT,
                                              MemoryPurpose::kUpload);
    // One buffer serves both directions: the source texel is copied out of its first four bytes,
    // and later the result is copied over them.
    auto staging = CreateBufferWithMemory(device(), 256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                                             VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                          MemoryPurpose::kReadback);
    EXPECT_TRUE(ramp_buffer && staging);
    if (!ramp_buffer || !staging) return run;
    void* mapped;
    f.vkMapMemory(d, ramp_buffer->memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    std::memcpy(mapped, ramp.data(), ramp.size() * 4);
    f.vkUnmapMemory(d, ramp_buffer->memory);
    f.vkMapMemory(d, staging->memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    std::memcpy(mapped, source_rgba, 4);
    f.vkUnmapMemory(d, staging->memory);

    auto view_info = MakeStruct<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
    view_info.buffer = ramp_buffer->object;
    // The table is read as packed 10-bit colors. The piecewise linear ramp is read as two raw
    // 16-bit integers, where the low half of a word is the first component and the high half the
    // second.
    view_info.format = pwl ? VK_FORMAT_R16G16_UINT : VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    view_info.range = VK_WHOLE_SIZE;
    VkBufferView ramp_view;
    EXPECT_EQ(f.vkCreateBufferView(d, &view_info, nullptr, &ramp_view), VK_SUCCESS);

    auto source = MakeImage(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1);
    auto dest = MakeImage(VK_FORMAT_A2B10G10R10_UNORM_PACK32,
                          VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 1);
    EXPECT_TRUE(source && dest);
    // View 0 is the source and view 1 the destination; the image descriptors below rely on this
    // order.
    const VkImageView views[2] = {MakeView(source->object, VK_FORMAT_R8G8B8A8_UNORM),
                                  MakeView(dest->object, VK_FORMAT_A2B10G10R10_UNORM_PACK32)};

    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1},
                                          {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1}};
    auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    pool_info.maxSets = 3;
    pool_info.poolSizeCount = 3;
    pool_info.pPoolSizes = sizes;
    VkDescriptorPool pool;
    EXPECT_EQ(f.vkCreateDescriptorPool(d, &pool_info, nullptr, &pool), VK_SUCCESS);
    // One set per descriptor type, in the order ramp, source, destination. The sets, the writes
    // and the bind call below use the same order, so it has to change in all of them together.
    const VkDescriptorSetLayout layouts[3] = {
        processor_->GetPresentSetLayout(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER),
        processor_->GetPresentSetLayout(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE),
        processor_->GetPresentSetLayout(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)};
    auto set_info = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    set_info.descriptorPool = pool;
    set_info.descriptorSetCount = 3;
    set_info.pSetLayouts = layouts;
    VkDescriptorSet sets[3];
    EXPECT_EQ(f.vkAllocateDescriptorSets(d, &set_info, sets), VK_SUCCESS);
    // The layouts given here must be the ones the images are in when the dispatch runs; the
    // barriers recorded below bring them there. A sampled image descriptor carries no sampler, so
    // that handle stays null.
    const VkDescriptorImageInfo source_image = {VK_NULL_HANDLE, views[0], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo dest_image = {VK_NULL_HANDLE, views[1], VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet writes[3];
    for (int i = 0; i < 3; ++i) {
      writes[i] = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      writes[i].dstSet = sets[i];
      writes[i].descriptorCount = 1;
    }
    // The writes keep pointers to the view and image descriptors, which therefore have to stay
    // alive until the update call.
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    writes[0].pTexelBufferView = &ramp_view;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    writes[1].pImageInfo = &source_image;
    writes[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    writes[2].pImageInfo = &dest_image;
    f.vkUpdateDescriptorSets(d, 3, writes, 0, nullptr);

    // Records a layout change for a color image with one mip level and one layer, with no change
    // of queue family.
    const auto transition = [&](VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                                VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                                VkPipelineStageFlags dst_stage) {
      auto barrier = MakeStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
      barrier.srcAccessMask = src_access;
      barrier.dstAccessMask = dst_access;
      barrier.oldLayout = from;
      barrier.newLayout = to;
      barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barrier.image = image;
      barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      f.vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    };
    // The size goes to the shader as 8 bytes of push constants, one word each for width and
    // height.
    const uint32_t size[2] = {1, 1};
    const VkPipelineLayout layout = processor_->GetGammaRampComputeLayout();
    RunOnce([&](VkCommandBuffer cb) {
      // Starting from UNDEFINED discards the old content, which is fine because the copy
      // overwrites the whole image.
      transition(cb, source->object, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                 VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
      VkBufferImageCopy copy = {};
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageExtent = {1, 1, 1};
      f.vkCmdCopyBufferToImage(cb, staging->object, source->object, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
      // Makes the copied texel visible to the compute shader; without it the dispatch could read
      // the image before the copy has finished.
      transition(cb, source->object, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                 VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
      // Storage images are written in the GENERAL layout. There is no earlier access to wait for,
      // so the source access mask is 0.
      transition(cb, dest->object, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0, VK_ACCESS_SHADER_WRITE_BIT,
                 VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
      f.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, processor_->GetGammaComputePipeline(pwl, false));
      f.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 3, sets, 0, nullptr);
      f.vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, 8, size);
      f.vkCmdDispatch(cb, 1, 1, 1);
      // The result must be written before the copy reads it. Together with the earlier barrier
      // this also orders the copy into the staging buffer after the one that reads the source
      // texel from it.
      transition(cb, dest->object, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                 VK_PIPELINE_STAGE_TRANSFER_BIT);
      // The same region works in both directions, as each copy moves one texel at buffer offset 0.
      f.vkCmdCopyImageToBuffer(cb, dest->object, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->object, 1, &copy);
    });
    f.vkMapMemory(d, staging->memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = staging->memory;
    range.size = VK_WHOLE_SIZE;
    f.vkInvalidateMappedMemoryRanges(d, 1, &range);
    uint32_t texel;
    std::memcpy(&texel, mapped, 4);
    f.vkUnmapMemory(d, staging->memory);
    // The shift binds tighter than the mask, so each field is moved down first and then cut to 10
    // bits. In this format red is the lowest field; the two alpha bits on top are dropped.
    run = {texel & 0x3FF, texel >> 10 & 0x3FF, texel >> 20 & 0x3FF};

    // The views go before the images and buffers they refer to.
    f.vkDestroyDescriptorPool(d, pool, nullptr);
    for (VkImageView view : views) f.vkDestroyImageView(d, view, nullptr);
    f.vkDestroyBufferView(d, ramp_view, nullptr);
    for (auto* image : {&*source, &*dest}) {
      f.vkDestroyImage(d, image->object, nullptr);
      f.vkFreeMemory(d, image->memory, nullptr);
    }
    for (auto* buffer : {&*ramp_buffer, &*staging}) {
      f.vkDestroyBuffer(d, buffer->object, nullptr);
      f.vkFreeMemory(d, buffer->memory, nullptr);
    }
    return run;
  }
};

TEST_F(GammaComputeTest, TheTableAndThePwlRampGiveTheirEntries) {
  ASSERT_TRUE(processor_->SetupContext());
  // Entry i: red field 4i + 1, green 4i + 2, blue 4i + 3.
  std::vector<uint32_t> table(256);
  // The table keeps red in the high field and blue in the low one, the reverse of the output
  // image, so the checks also catch swapped channels. The largest value, 4 * 255 + 3 = 1023, still
  // fits 10 bits.
  for (uint32_t i = 0; i < 256; ++i) table[i] = (4 * i + 1) << 20 | (4 * i + 2) << 10 | (4 * i + 3);
  // Three different channel values make each channel look up its own entry: red 255, green 128 and
  // blue 0. Green, for example, must come back as 4 * 128 + 2 = 514.
  const uint8_t half[4] = {255, 128, 0, 255};
  const GammaRun from_table = Run(false, half, table);
  EXPECT_EQ(from_table.red, 4 * 255 + 1u) << "entry 255";
  EXPECT_EQ(from_table.green, 4 * 128 + 2u) << "entry 128";
  EXPECT_EQ(from_table.blue, 4 * 0 + 3u) << "entry 0";

  // v = 1023 reads texel 127 x 3 + channel and adds 7/8 of its delta: with
  // base 64 m and delta 512 the result is (m + 7) / 1023.
  std::vector<uint32_t> pwl(128 * 3, 0xFFFF);
  // The low half is the base and the high half the delta. For red, 64 * 100 + 512 * 7 / 8 = 6848,
  // and 6848 / 64 = 107. The texels left at 0xFFFF have a base of 65535, so a lookup in the wrong
  // segment would give a value far from the expected ones.
  pwl[127 * 3 + 0] = 512u << 16 | 64 * 100;
  pwl[127 * 3 + 1] = 512u << 16 | 64 * 500;
  // With a delta of 0 the base must come through unchanged, as 900.
  pwl[127 * 3 + 2] = 0u << 16 | 64 * 900;
  const uint8_t white[4] = {255, 255, 255, 255};
  const GammaRun from_pwl = Run(true, white, pwl);
  EXPECT_EQ(from_pwl.red, 107u);
  EXPECT_EQ(from_pwl.green, 507u);
  EXPECT_EQ(from_pwl.blue, 900u);
}


// Copies the bytes of a value into a command payload without needing a typed or aligned object
// there. The template type fixes how many bytes are written, so literals and enums name uint32_t
// explicitly. The caller has to keep offset + sizeof(T) within the payload size it asked for.
template <typename T>
void Put(void* payload, size_t offset, const T& value) {
  std::memcpy(static_cast<uint8_t*>(payload) + offset, &value, sizeof(T));
}

// Every command type of the recorded list replayed into a real command
// buffer that is submitted, with the validation layer watching.
TEST_F(BuiltinPipelineTest, EveryRecordedCommandReplaysIntoACommandBufferThatValidationAccepts) {
  using Command = RecordedCommandList::Command;
  ASSERT_TRUE(processor_->SetupContext());
  const VulkanCommandProcessor& p = *processor_;
  const DeviceFunctions& f = device().functions;
  const VkDevice d = device().device;

  // A buffer must declare its uses when it is created, so this one lists those of the commands
  // that read it: copies, shader storage, index and vertex fetch, and the texel view of the gamma
  // ramp.
  auto buffer = CreateBufferWithMemory(
      device(), 65536,
      VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
          VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT,
      MemoryPurpose::kDeviceLocal);
  // Takes the buffer copy, the downscale output and the query result.
  auto other = CreateBufferWithMemory(device(), 65536, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                      MemoryPurpose::kDeviceLocal);
  auto target = MakeImage(VK_FORMAT_A2B10G10R10_UNORM_PACK32,
                          VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 4);
  auto sampled = MakeImage(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 4);
  ASSERT_TRUE(buffer && other && target && sampled);
  const VkImageView views[2] = {MakeView(target->object, VK_FORMAT_A2B10G10R10_UNORM_PACK32),
                                MakeView(sampled->object, VK_FORMAT_R8G8B8A8_UNORM)};
  auto framebuffer_info = MakeStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
  framebuffer_info.renderPass = p.GetGammaRampRenderPass();
  framebuffer_info.attachmentCount = 1;
  framebuffer_info.pAttachments = &views[0];
  // The 4x4 size has to cover the render area, and it matches the size of the target image.
  framebuffer_info.width = framebuffer_info.height = 4;
  framebuffer_info.layers = 1;
  VkFramebuffer framebuffer;
  ASSERT_EQ(f.vkCreateFramebuffer(d, &framebuffer_info, nullptr, &framebuffer), VK_SUCCESS);
  auto texel_view_info = MakeStruct<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
  texel_view_info.buffer = buffer->object;
  texel_view_info.format = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
  // 1024 bytes are 256 entries of 4 bytes, the length of the gamma table.
  texel_view_info.range = 1024;
  VkBufferView texel_view;
  ASSERT_EQ(f.vkCreateBufferView(d, &texel_view_info, nullptr, &texel_view), VK_SUCCESS);
  auto query_info = MakeStruct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
  query_info.queryType = VK_QUERY_TYPE_OCCLUSION;
  query_info.queryCount = 4;
  VkQueryPool queries;
  ASSERT_EQ(f.vkCreateQueryPool(d, &query_info, nullptr, &queries), VK_SUCCESS);

  const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1},
                                        {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1},
                                        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.maxSets = 3;
  pool_info.poolSizeCount = 3;
  pool_info.pPoolSizes = sizes;
  VkDescriptorPool pool;
  ASSERT_EQ(f.vkCreateDescriptorPool(d, &pool_info, nullptr, &pool), VK_SUCCESS);
  const VkDescriptorSetLayout layouts[3] = {p.GetPresentSetLayout(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER),
                                            p.GetPresentSetLayout(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE),
                                            p.GetStorageBufferPairSetLayout()};
  auto set_info = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  set_info.descriptorPool = pool;
  set_info.descriptorSetCount = 3;
  set_info.pSetLayouts = layouts;
  VkDescriptorSet sets[3];
  ASSERT_EQ(f.vkAllocateDescriptorSets(d, &set_info, sets), VK_SUCCESS);
  // The sampled image stays in GENERAL for the whole list, so both the clear and the sampling can
  // use it without another transition.
  const VkDescriptorImageInfo image_descriptor = {VK_NULL_HANDLE, views[1], VK_IMAGE_LAYOUT_GENERAL};
  // The shader sees the first 32768 bytes of each buffer. The query result goes to offset 40000 of
  // the second one, outside that range.
  const VkDescriptorBufferInfo storage[2] = {{buffer->object, 0, 32768}, {other->object, 0, 32768}};
  VkWriteDescriptorSet writes[3];
  for (int i = 0; i < 3; ++i) {
    writes[i] = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[i].dstSet = sets[i];
    writes[i].descriptorCount = 1;
  }
  writes[0].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
  writes[0].pTexelBufferView = &texel_view;
  writes[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  writes[1].pImageInfo = &image_descriptor;
  writes[2].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  writes[2].descriptorCount = 2;
  writes[2].pBufferInfo = storage;
  f.vkUpdateDescriptorSets(d, 3, writes, 0, nullptr);

  RecordedCommandList list;
  bool seen[RecordedCommandList::kCommandCount] = {};
  // Marks the command type as covered and returns its payload to be filled in. Commands added
  // through the list's Record functions do not pass here, so their types are marked by hand.
  // Fields that a command below leaves unwritten count on the payload starting out as zeros.
  const auto append = [&](Command type, size_t bytes) {
    seen[size_t(type)] = true;
    return list.AppendCommand(type, bytes);
  };
  // Layout: the pool handle at 0, the first query at 8 and the count at 12. All four queries are
  // reset, since a query must be reset before it is begun.
  void* c = append(Command::kVkResetQueryPool, 16);
  Put(c, 0, queries);
  Put<uint32_t>(c, 12, 4);
  // Both images to GENERAL for the copies, the clear and sampling.
  VkImageMemoryBarrier to_general[2];
  // Index 0 is the target, which goes to the transfer destination layout that the image copy
  // names. Index 1 is the sampled image, which goes to GENERAL. The old layout stays at zero,
  // which is UNDEFINED.
  for (int i = 0; i < 2; ++i) {
    to_general[i] = MakeStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    to_general[i].dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_general[i].newLayout = i ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_general[i].srcQueueFamilyIndex = to_general[i].dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_general[i].image = i ? sampled->object : target->object;
    to_general[i].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  }
  seen[size_t(Command::kVkPipelineBarrier)] = true;
  list.RecordPipelineBarrier(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                             nullptr, 2, to_general);
  // Layout: image at 0, image layout at 8, the 16-byte color at 12, the range count at 28 and one
  // 20-byte range at 32, 52 bytes in all. The color is left unwritten.
  c = append(Command::kVkClearColorImage, 52);
  Put(c, 0, sampled->object);
  Put<uint32_t>(c, 8, VK_IMAGE_LAYOUT_GENERAL);
  Put<VkImageSubresourceRange>(c, 32, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
  Put<uint32_t>(c, 28, 1);
  // The region holds 64-bit values and so starts at 24, after four bytes of padding behind the
  // count: 24 + 24 = 48.
  c = append(Command::kVkCopyBuffer, 48);
  Put(c, 0, buffer->object);
  Put(c, 8, other->object);
  Put<uint32_t>(c, 16, 1);
  Put<VkBufferCopy>(c, 24, {0, 0, 1024});
  // One 56-byte region follows the 24 bytes of fixed fields, which gives 80. It reads 4 * 4 texels
  // of 4 bytes, 64 bytes from the start of the buffer.
  c = append(Command::kVkCopyBufferToImage, 80);
  Put(c, 0, buffer->object);
  Put(c, 8, target->object);
  Put<uint32_t>(c, 16, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  Put<uint32_t>(c, 20, 1);
  VkBufferImageCopy region = {};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {4, 4, 1};
  Put(c, 24, region);
  // A global barrier instead of one per resource: the clear and the copies before it must be
  // finished before the dispatch, the attachment writes and the index fetch that follow.
  auto memory_barrier = MakeStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  memory_barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  memory_barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT |
                                 VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_INDEX_READ_BIT;
  list.RecordPipelineBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1,
                             &memory_barrier, 0, nullptr, 0, nullptr);

  seen[size_t(Command::kVkBindPipeline)] = seen[size_t(Command::kVkBindDescriptorSets)] = true;
  list.RecordBindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, p.GetResolveDownscalePipeline());
  list.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, p.GetResolveDownscaleLayout(), 0, 1, &sets[2], 0,
                                nullptr);
  // The first 24 bytes hold the layout, the stages, the offset, the size and padding; the
  // constants themselves follow.
  c = append(Command::kVkPushConstants, 24 + 24);
  Put(c, 0, p.GetResolveDownscaleLayout());
  Put<uint32_t>(c, 8, VK_SHADER_STAGE_COMPUTE_BIT);
  Put<uint32_t>(c, 16, 24);
  // A 1x1 scale with 4-byte pixels (logarithm 2) and one group of 1024 pixels, so the dispatch
  // touches 4096 bytes of each buffer, well inside the bound ranges.
  const uint32_t constants[6] = {1, 1, 2, 1, 0, 0};
  std::memcpy(static_cast<uint8_t*>(c) + 24, constants, 24);
  c = append(Command::kVkDispatch, 12);
  Put<uint32_t>(c, 0, 1);
  Put<uint32_t>(c, 4, 1);
  Put<uint32_t>(c, 8, 1);

  // The query begins before the render pass, so Vulkan requires it to end after the pass as well.
  // The query index at offset 8 is left unwritten.
  c = append(Command::kVkBeginQuery, 16);
  Put(c, 0, queries);
  auto begin_pass = MakeStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
  begin_pass.renderPass = p.GetGammaRampRenderPass();
  begin_pass.framebuffer = framebuffer;
  begin_pass.renderArea = {{0, 0}, {4, 4}};
  seen[size_t(Command::kVkBeginRenderPass)] = true;
  list.RecordBeginRenderPass(begin_pass, VK_SUBPASS_CONTENTS_INLINE);
  // The pieces of state the gamma pipeline does not make dynamic are set
  // before it is bound.
  c = append(Command::kVkSetBlendConstants, 16);
  c = append(Command::kVkSetDepthBias, 12);
  for (Command type : {Command::kVkSetStencilCompareMask, Command::kVkSetStencilReference,
                       Command::kVkSetStencilWriteMask}) {
    // Vulkan does not accept an empty face mask, so this field has to be set. The mask or
    // reference value behind it at offset 4 is left unwritten.
    c = append(type, 8);
    Put<uint32_t>(c, 0, VK_STENCIL_FACE_FRONT_AND_BACK);
  }
  list.RecordBindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, p.GetGammaGraphicsPipeline(false, false));
  // Binds the ramp and the sampled image, sets 0 and 1 of the array. The third set holds the
  // storage buffers of the downscale and is not part of this range.
  list.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, p.GetGammaRampLayout(), 0, 2, sets, 0, nullptr);
  const VkViewport viewport = {0, 0, 4, 4, 0, 1};
  const VkRect2D scissor = {{0, 0}, {4, 4}};
  seen[size_t(Command::kVkSetViewport)] = seen[size_t(Command::kVkSetScissor)] = true;
  // The gamma pipeline takes its viewport and scissor from the command buffer, so both have to be
  // set before the draws.
  list.RecordSetViewport(0, 1, &viewport);
  list.RecordSetScissor(0, 1, &scissor);
  c = append(Command::kVkDraw, 16);
  Put<uint32_t>(c, 0, 3);
  Put<uint32_t>(c, 4, 1);
  // Layout: buffer at 0, offset at 8 and index type at 16. It has to be in place before the
  // indexed draw below.
  c = append(Command::kVkBindIndexBuffer, 20);
  Put(c, 0, buffer->object);
  Put<uint32_t>(c, 16, VK_INDEX_TYPE_UINT16);
  // Layout: first binding at 0, count at 4, then an array of buffers and an array of offsets. With
  // a count of 1 these lie at 8 and 16, which gives 24 bytes.
  c = append(Command::kVkBindVertexBuffers, 24);
  Put<uint32_t>(c, 4, 1);
  Put(c, 8, buffer->object);
  c = append(Command::kVkDrawIndexed, 20);
  Put<uint32_t>(c, 0, 3);
  Put<uint32_t>(c, 4, 1);
  // The two counts are followed by one 24-byte attachment at 8 and one 24-byte rectangle at 32, 56
  // bytes in all. This command is valid only inside a render pass, so it comes before the end of
  // it.
  c = append(Command::kVkClearAttachments, 56);
  Put<uint32_t>(c, 0, 1);
  Put<uint32_t>(c, 4, 1);
  Put<VkClearAttachment>(c, 8, {VK_IMAGE_ASPECT_COLOR_BIT, 0, {}});
  Put<VkClearRect>(c, 32, {{{0, 0}, {4, 4}}, 0, 1});
  append(Command::kVkEndRenderPass, 0);
  c = append(Command::kVkEndQuery, 16);
  Put(c, 0, queries);
  // Without dynamic rendering the device cannot run these two commands, so they are left out and
  // the expected count below is lower by two.
  if (device().dynamicRendering) {
    auto attachment = MakeStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    attachment.imageView = views[0];
    // No barrier for the target is recorded after the render pass, so this has to be the layout
    // the pass leaves the image in. Loading keeps what was drawn before.
    attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    auto rendering = MakeStruct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    rendering.renderArea = scissor;
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
    seen[size_t(Command::kVkBeginRendering)] = true;
    list.RecordBeginRendering(rendering);
    append(Command::kVkEndRendering, 0);
  }
  // Layout: pool at 0, first query at 8, count at 12, destination at 16, its offset at 24, the
  // stride at 32 and the flags at 40. The copy is not allowed inside a render pass, so it comes
  // after both have ended.
  c = append(Command::kVkCopyQueryPoolResults, 48);
  Put(c, 0, queries);
  Put<uint32_t>(c, 12, 1);
  Put(c, 16, other->object);
  Put<uint64_t>(c, 24, 40000);
  Put<uint64_t>(c, 32, 8);

  size_t kinds = 0;
  for (bool s : seen) kinds += s;
  // Counts distinct command types, not commands: the two pipeline binds, for example, count once.
  // A new command type has to be appended above and both numbers raised.
  EXPECT_EQ(kinds, device().dynamicRendering ? 28u : 26u);
  // The list stores handles, so the objects it names must live until the replayed commands have
  // run. RunOnce waits for them, which is why the cleanup can follow directly.
  RunOnce([&](VkCommandBuffer cb) { list.Replay(f, cb); });

  f.vkDestroyDescriptorPool(d, pool, nullptr);
  f.vkDestroyQueryPool(d, queries, nullptr);
  f.vkDestroyBufferView(d, texel_view, nullptr);
  f.vkDestroyFramebuffer(d, framebuffer, nullptr);
  for (VkImageView view : views) f.vkDestroyImageView(d, view, nullptr);
  for (auto* image : {&*target, &*sampled}) {
    f.vkDestroyImage(d, image->object, nullptr);
    f.vkFreeMemory(d, image->memory, nullptr);
  }
  for (auto* b : {&*buffer, &*other}) {
    f.vkDestroyBuffer(d, b->object, nullptr);
    f.vkFreeMemory(d, b->memory, nullptr);
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
