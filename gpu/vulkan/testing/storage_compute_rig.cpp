/*
 * Runs a compute shader once over host-visible storage buffers and hands the results back in the
 * same vectors that supplied the input. Each vector is copied into a buffer of its own, the
 * buffers are bound one per descriptor set, and a single dispatch is submitted and waited for.
 * Only then are the buffers mapped again and copied out. The index of a buffer in the input is
 * also its set number and its place in the list of Vulkan objects, so the three must stay in step.
 */
#include "gpu/vulkan/testing/storage_compute_rig.h"

#include <cstring>

#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan::testing {

bool RunStorageCompute(const VulkanLogicalDevice& device, std::span<const uint32_t> spirv,
                       std::vector<StorageBufferContents>& buffers, std::span<const uint32_t> push, uint32_t groups_x,
                       uint32_t groups_y, std::string* error) {
  const DeviceFunctions& f = device.functions;
  VkDevice d = device.device;
  Cleanup cleanup;
  // Writes through `error` unconditionally, so the caller must pass a valid pointer.
  auto fail = [&](const char* what) {
    *error = what;
    return false;
  };
  // Must be at least 1, as Vulkan accepts no descriptor pool for zero sets, and at most the
  // device's limit on bound descriptor sets.
  const uint32_t count = uint32_t(buffers.size());
  std::vector<ObjectWithMemory<VkBuffer>> objects;
  for (const StorageBufferContents& contents : buffers) {
    // Vulkan buffers can't have size zero, so 16 bytes is the floor: an empty vector and one of 3
    // words (12 bytes) both get 16. The padding is neither filled here nor copied back.
    const VkDeviceSize size = std::max<VkDeviceSize>(contents.words.size() * 4, 16);
    auto buffer = CreateBufferWithMemory(device, size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryPurpose::kReadback);
    if (!buffer) return fail("buffer");
    // The handles are copied into the step because `buffer` ends with this iteration, while the
    // step runs when the function returns. Registering it right after creation also covers the
    // early returns below.
    cleanup.Add([&f, d, object = buffer->object, memory = buffer->memory] {
      f.vkDestroyBuffer(d, object, nullptr);
      f.vkFreeMemory(d, memory, nullptr);
    });
    void* mapped = nullptr;
    if (f.vkMapMemory(d, buffer->memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return fail("map");
    std::memcpy(mapped, contents.words.data(), contents.words.size() * 4);
    // Host writes to non-coherent memory must be flushed before the device can see them, and the
    // flush needs the memory still mapped.
    FlushMappedRange(device, buffer->memory, buffer->memory_type, 0, buffer->allocation_size, VK_WHOLE_SIZE);
    f.vkUnmapMemory(d, buffer->memory);
    objects.push_back(*buffer);
  }

  StorageComputeObjects objects_compute;
  if (!MakeStorageCompute(device, cleanup, spirv, count, count, uint32_t(push.size_bytes()), objects_compute, error)) {
    return false;
  }
  const VkPipeline pipeline = objects_compute.pipeline;
  const VkPipelineLayout pipeline_layout = objects_compute.pipeline_layout;
  const std::vector<VkDescriptorSet>& sets = objects_compute.sets;
  for (uint32_t i = 0; i < count; ++i) {
    // A nonzero `bound_bytes` limits what the shader can reach, not what is read back: with 8
    // words and 16 bound bytes, the shader sees 4 words and all 8 are copied out.
    const VkDescriptorBufferInfo info{objects[i].object, 0,
                                      buffers[i].bound_bytes ? VkDeviceSize(buffers[i].bound_bytes) : VK_WHOLE_SIZE};
    auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = sets[i];
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.pBufferInfo = &info;
    f.vkUpdateDescriptorSets(d, 1, &write, 0, nullptr);
  }

  const bool submitted = SubmitAndWait(
      device,
      [&](VkCommandBuffer cmd) {
        f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
        f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout, 0, count, sets.data(), 0,
                                  nullptr);
        if (!push.empty()) {
          f.vkCmdPushConstants(cmd, pipeline_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, uint32_t(push.size_bytes()),
                               push.data());
        }
        f.vkCmdDispatch(cmd, groups_x, groups_y, 1);
        // Waiting on the fence doesn't by itself make shader writes visible to the host; this
        // barrier does, and it must follow the dispatch.
        auto barrier = MakeStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
        barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                               nullptr, 0, nullptr);
      },
      error);
  if (!submitted) return false;
  for (uint32_t i = 0; i < count; ++i) {
    void* mapped = nullptr;
    if (f.vkMapMemory(d, objects[i].memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return fail("map back");
    const VkMappedMemoryRange range = MappedRangeToFlush(objects[i].memory, 0, objects[i].allocation_size,
                                                         VK_WHOLE_SIZE, device.nonCoherentAtomSize);
    // The counterpart of the flush: on non-coherent memory the host could otherwise read stale
    // cached data. It has to come after mapping and before the copy.
    f.vkInvalidateMappedMemoryRanges(d, 1, &range);
    std::memcpy(buffers[i].words.data(), mapped, buffers[i].words.size() * 4);
    f.vkUnmapMemory(d, objects[i].memory);
  }
  return true;
}

}  // namespace qel::gpu::vulkan::testing
