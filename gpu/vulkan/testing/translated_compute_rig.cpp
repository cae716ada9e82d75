/*
 * Runs one compute shader over a guest memory buffer and five constant buffers, then returns the
 * whole guest memory buffer as 32-bit words. Each call to Run builds its own buffers, layouts,
 * pipeline and descriptor sets, so no guest memory contents carry over between calls.
 * UploadRigConstants and WriteRigBufferDescriptors, shared with the point rig, fill the buffers
 * and descriptors, so the set layouts made here must match what those two write. The buffer is
 * mapped for reading only once SubmitAndWait has succeeded.
 */
#include "gpu/vulkan/testing/translated_compute_rig.h"

#include <cstring>
#include <functional>

#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan::testing {

namespace {
// UploadRigConstants clears this many bytes without knowing the allocation, so the buffer must not
// be smaller. The guest memory size below is bound in the same way.
constexpr VkDeviceSize kUniformTotal = kRigUniformBufferSize;
constexpr VkDeviceSize kSharedMemorySize = TranslatedPointRig::kGuestMemoryWords * 4;
}  // namespace

std::optional<std::vector<uint32_t>> TranslatedComputeRig::Run(VkShaderModule shader, uint32_t n,
                                                               const PointRigConstants& c, std::string* error) {
  const DeviceFunctions& f = device_.functions;
  VkDevice d = device_.device;
  Cleanup cleanup;
  auto fail = [&](const char* what) -> std::optional<std::vector<uint32_t>> {
    *error = what;
    return std::nullopt;
  };
  auto uniforms = CreateBufferWithMemory(device_, kUniformTotal, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, MemoryPurpose::kUpload);
  auto shared = CreateBufferWithMemory(device_, kSharedMemorySize, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                       MemoryPurpose::kUpload);
  if (!uniforms || !shared) return fail("buffer creation failed");
  for (auto* b : {&*uniforms, &*shared}) {
    VkBuffer buffer = b->object;
    VkDeviceMemory memory = b->memory;
    // The two handles are captured by value because the loop's locals are gone by the time the
    // callback runs.
    cleanup.Add([=, &f] {
      f.vkDestroyBuffer(d, buffer, nullptr);
      f.vkFreeMemory(d, memory, nullptr);
    });
  }
  if (!UploadRigConstants(device_, uniforms->memory, shared->memory, c)) return fail("map");

  // WriteRigBufferDescriptors asks the same function for its descriptor count, which keeps the
  // layout and the write in step on every device.
  uint32_t shared_count = SharedMemoryBindings(device_);
  VkDescriptorSetLayoutBinding shared_binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, shared_count,
                                              VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
  VkDescriptorSetLayoutBinding uniform_bindings[5];
  // Bindings 0 to 4 are one uniform buffer each, in the order of the offset table that
  // WriteRigBufferDescriptors uses.
  for (uint32_t i = 0; i < 5; ++i) {
    uniform_bindings[i] = {i, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
  }
  VkDescriptorSetLayout set_layouts[2] = {};
  auto set_info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  set_info.bindingCount = 1;
  set_info.pBindings = &shared_binding;
  if (f.vkCreateDescriptorSetLayout(d, &set_info, nullptr, &set_layouts[0]) != VK_SUCCESS) return fail("set layout");
  cleanup.Add([&] { f.vkDestroyDescriptorSetLayout(d, set_layouts[0], nullptr); });
  set_info.bindingCount = 5;
  set_info.pBindings = uniform_bindings;
  if (f.vkCreateDescriptorSetLayout(d, &set_info, nullptr, &set_layouts[1]) != VK_SUCCESS) return fail("set layout");
  cleanup.Add([&] { f.vkDestroyDescriptorSetLayout(d, set_layouts[1], nullptr); });
  VkPipelineLayout layout = VK_NULL_HANDLE;
  auto layout_info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  layout_info.setLayoutCount = 2;
  layout_info.pSetLayouts = set_layouts;
  if (f.vkCreatePipelineLayout(d, &layout_info, nullptr, &layout) != VK_SUCCESS) return fail("pipeline layout");
  cleanup.Add([&] { f.vkDestroyPipelineLayout(d, layout, nullptr); });
  VkPipeline pipeline = MakeComputePipeline(device_, layout, shader);
  if (!pipeline) return fail("compute pipeline");
  cleanup.Add([&] { f.vkDestroyPipeline(d, pipeline, nullptr); });

  VkDescriptorPool pool = VK_NULL_HANDLE;
  // Four is the largest count SharedMemoryBindings returns, so the pool suffices whether the guest
  // memory takes 1, 2 or 4 descriptors.
  VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 5}};
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.maxSets = 2;
  pool_info.poolSizeCount = 2;
  pool_info.pPoolSizes = sizes;
  if (f.vkCreateDescriptorPool(d, &pool_info, nullptr, &pool) != VK_SUCCESS) return fail("pool");
  cleanup.Add([&] { f.vkDestroyDescriptorPool(d, pool, nullptr); });
  VkDescriptorSet sets[2];
  auto alloc = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  alloc.descriptorPool = pool;
  alloc.descriptorSetCount = 2;
  alloc.pSetLayouts = set_layouts;
  if (f.vkAllocateDescriptorSets(d, &alloc, sets) != VK_SUCCESS) return fail("descriptor sets");
  WriteRigBufferDescriptors(device_, sets[0], sets[1], shared->object, uniforms->object);

  const auto record = [&](VkCommandBuffer cmd) {
    f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 2, sets, 0, nullptr);
    f.vkCmdDispatch(cmd, n, 1, 1);
    // Waiting for the submission does not by itself make shader writes visible to the host; this
    // barrier does, and the mapped read below depends on it.
    auto barrier = MakeStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                           nullptr, 0, nullptr);
  };
  std::string submit_error;
  // The submit helper's own message is passed on, as it says more than a fixed text from fail
  // could.
  if (!SubmitAndWait(device_, record, &submit_error)) {
    *error = submit_error;
    return std::nullopt;
  }
  void* mapped = nullptr;
  if (f.vkMapMemory(d, shared->memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return fail("map readback");
  // In memory that is not host coherent the CPU could still see the uploaded contents, so the
  // mapping is invalidated before the copy.
  auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
  range.memory = shared->memory;
  range.size = VK_WHOLE_SIZE;
  f.vkInvalidateMappedMemoryRanges(d, 1, &range);
  // The result has the full buffer length even if the caller supplied fewer guest words; untouched
  // words past the supplied ones read as zero.
  std::vector<uint32_t> out(TranslatedPointRig::kGuestMemoryWords);
  std::memcpy(out.data(), mapped, kSharedMemorySize);
  f.vkUnmapMemory(d, shared->memory);
  return out;
}

}  // namespace qel::gpu::vulkan::testing
