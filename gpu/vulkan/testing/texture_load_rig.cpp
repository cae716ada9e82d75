/*
 * Runs the texture load shaders on the device over guest texture bytes and returns the host data
 * they write, and can time them against plain buffer copies. A load is planned first, because the
 * plan gives the destination size and the levels and layers to dispatch; then the guest data is
 * uploaded, the dispatches are submitted and the result is read back. Both entry points submit
 * their work once untimed before measuring, and measure by wall clock around a synchronous
 * submission. The reported time covers all repeats together.
 */
#include "gpu/vulkan/testing/texture_load_rig.h"

#include <chrono>
#include <cstring>
#include <functional>

#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan::testing {

namespace {

// Wall time of recording, submitting and waiting for one command buffer.
bool TimeSubmission(const VulkanLogicalDevice& device, const std::function<void(VkCommandBuffer)>& record,
                    double* seconds, std::string* error) {
  const auto start = std::chrono::steady_clock::now();
  // The interval also includes creating and destroying the command pool and fence inside this
  // call, a fixed cost that more repeats spread thinner. `seconds` stays untouched on failure.
  if (!SubmitAndWait(device, record, error)) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

}  // namespace

// `repeat` matters only when `seconds` is given; otherwise there is one submission of one pass.
// `error` must be valid, as every failure writes to it.
std::optional<TextureLoadRun> RunTextureLoad(const VulkanLogicalDevice& device, const TextureKey& key,
                                             uint32_t load_shader, bool block_compressed,
                                             const std::vector<uint8_t>& guest, uint32_t mips_offset,
                                             std::string* error, uint32_t scale, uint32_t repeat,
                                             double* seconds) {
  const DeviceFunctions& f = device.functions;
  VkDevice d = device.device;
  Cleanup cleanup;
  auto fail = [&](const char* what) -> std::optional<TextureLoadRun> {
    *error = what;
    return std::nullopt;
  };
  TextureLoadRun run;
  const auto& info = TextureCache::GetLoadShaderInfo(load_shader);
  // The inputs must be complete before planning, since the plan is made from them and the push
  // constants are later derived from the same values.
  run.inputs.bytes_per_host_block = GetTextureLoadBytesPerHostBlock(load_shader, block_compressed);
  run.inputs.blocks_per_thread_log2 = info.guest_x_blocks_per_thread_log2;
  run.inputs.block_compressed = block_compressed;
  run.inputs.max_scratch_size = device.maxStorageBufferRange;
  run.inputs.scale_x = run.inputs.scale_y = scale;
  const xenos::GuestTextureLayout layout = key.GetGuestLayout();
  if (!PlanTextureLoad(key, layout, true, true, run.inputs, run.plan)) return fail("plan");
  // The scale picks the shader variant as well as the inputs, so the two must agree; a variant
  // with no code ends the run here.
  const auto spirv = scale > 1 ? GetTextureLoadShaderScaledSpirv(load_shader) : GetTextureLoadShaderSpirv(load_shader);
  if (spirv.empty()) return fail("no shader");

  // Rounds up to a multiple of 16: 100 bytes become 112, while 112 stay 112. The upload zeroes the
  // whole buffer first, so a shader reading the tail gets zeros.
  const VkDeviceSize guest_size = (guest.size() + 15) & ~VkDeviceSize(15);
  auto source = CreateBufferWithMemory(device, guest_size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, MemoryPurpose::kUpload);
  auto dest = CreateBufferWithMemory(device, run.plan.scratch_size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                     MemoryPurpose::kReadback);
  if (!source || !dest) return fail("buffers");
  for (auto* b : {&*source, &*dest}) {
    VkBuffer buffer = b->object;
    VkDeviceMemory memory = b->memory;
    // Copies both handles, because the loop variables and the buffer objects are gone by the time
    // the step runs.
    cleanup.Add([=, &f] {
      f.vkDestroyBuffer(d, buffer, nullptr);
      f.vkFreeMemory(d, memory, nullptr);
    });
  }
  void* mapped = nullptr;
  if (f.vkMapMemory(d, source->memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return fail("map");
  std::memset(mapped, 0, guest_size);
  std::memcpy(mapped, guest.data(), guest.size());
  FlushMappedRange(device, source->memory, source->memory_type, 0, source->allocation_size, VK_WHOLE_SIZE);
  f.vkUnmapMemory(d, source->memory);

  StorageComputeObjects compute;
  // The shader sees 2 sets, but 3 are allocated so that the second slot can switch between the
  // base and the mips source without rewriting a descriptor during recording.
  if (!MakeStorageCompute(device, cleanup, spirv, 2, 3, sizeof(TextureLoadConstants), compute, error)) {
    return std::nullopt;
  }
  const VkPipeline pipeline = compute.pipeline;
  const VkPipelineLayout pipeline_layout = compute.pipeline_layout;
  const VkDescriptorSet* sets = compute.sets.data();
  // Set 0 the destination, then the base and the mips sources.
  const VkDescriptorBufferInfo buffers[3] = {
      {dest->object, 0, VK_WHOLE_SIZE}, {source->object, 0, VK_WHOLE_SIZE},
      {source->object, mips_offset, VK_WHOLE_SIZE}};
  // The mips range begins at `mips_offset` and runs to the end of the buffer, so the offset must
  // lie inside the buffer and meet the device's storage buffer offset alignment.
  VkWriteDescriptorSet writes[3];
  for (uint32_t i = 0; i < 3; ++i) {
    writes[i] = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[i].dstSet = sets[i];
    writes[i].descriptorCount = 1;
    writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[i].pBufferInfo = &buffers[i];
  }
  f.vkUpdateDescriptorSets(d, 3, writes, 0, nullptr);

  auto record = [&](VkCommandBuffer cmd, uint32_t count) {
    f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    // The destination is bound once and stays bound while slot 1 is switched below, since both
    // binds use the same pipeline layout.
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout, 0, 1, &sets[0], 0, nullptr);
    // Adding the logarithms multiplies blocks per thread by threads per group, giving the blocks a
    // group covers along X.
    const uint32_t group_x_log2 = run.inputs.blocks_per_thread_log2 + TextureCache::kLoadGuestXThreadsPerGroupLog2;
    for (uint32_t r = 0; r < count; ++r) {
      for (const TextureLoadStorageLevel& level : run.plan.storage_levels) {
        // Level 0 reads from the base source and every other level from the mips source.
        f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout, 1, 1,
                                  &sets[level.level ? 2 : 1], 0, nullptr);
        // Rebuilt for each level and each repeat, so the offsets advanced in the layer loop start
        // over and every repeat does the same work.
        TextureLoadConstants c = MakeTextureLoadConstants(key, layout, level, run.inputs);
        const uint32_t array_stride = GetStorageLevelRecord(layout, level.level).array_stride_bytes;
        for (uint32_t layer = 0; layer < run.plan.layers; ++layer) {
          f.vkCmdPushConstants(cmd, pipeline_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(c), &c);
          // Group counts round up so that a partial group still runs: if a group covers 32 blocks
          // along X, 33 blocks take (33 + 31) >> 5 = 2 groups. The literal 31 for Y fits groups of
          // 32 rows and must change together with the shift constant. Z gets one group per block
          // of depth.
          f.vkCmdDispatch(cmd, (c.size_blocks[0] + (1u << group_x_log2) - 1) >> group_x_log2,
                          (c.size_blocks[1] + 31) >> TextureCache::kLoadGuestYBlocksPerGroupLog2, c.size_blocks[2]);
          // The next layer differs only in where it reads and writes: the guest side steps by the
          // layout's array stride, the host side by the plan's layer size. The constants are
          // pushed again before each dispatch because of this.
          c.guest_offset += array_stride;
          c.host_offset += uint32_t(level.layer_size);
        }
      }
    }
    auto barrier = MakeStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                           nullptr, 0, nullptr);
  };
  // The first submission also builds the shader on drivers that compile at
  // first use; the timed one comes after it.
  if (!SubmitAndWait(device, [&](VkCommandBuffer cmd) { record(cmd, 1); }, error)) return std::nullopt;
  if (seconds && !TimeSubmission(device, [&](VkCommandBuffer cmd) { record(cmd, repeat); }, seconds, error)) {
    return std::nullopt;
  }
  if (f.vkMapMemory(d, dest->memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return fail("map readback");
  auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
  range.memory = dest->memory;
  // The whole mapping from offset 0 is a valid range as it is, with no rounding to the
  // non-coherent atom size. The invalidate must precede the copy for the host to see the shader's
  // output.
  range.size = VK_WHOLE_SIZE;
  f.vkInvalidateMappedMemoryRanges(d, 1, &range);
  run.scratch.resize(run.plan.scratch_size);
  std::memcpy(run.scratch.data(), mapped, run.plan.scratch_size);
  f.vkUnmapMemory(d, dest->memory);
  return run;
}

}  // namespace qel::gpu::vulkan::testing

namespace qel::gpu::vulkan::testing {

// `seconds` must be valid here, unlike in the texture load, because the timed submission always
// runs. For throughput, divide `bytes` times `repeat` by the result: 64 MiB copied 10 times moves
// 640 MiB.
bool RunBufferCopy(const VulkanLogicalDevice& device, VkDeviceSize bytes, uint32_t repeat, double* seconds,
                   std::string* error) {
  const DeviceFunctions& f = device.functions;
  VkDevice d = device.device;
  Cleanup cleanup;
  auto fail = [&](const char* what) {
    *error = what;
    return false;
  };
  // Both buffers are in device-local memory and the source is never filled, as only the time of
  // the copy is of interest and not the data. `bytes` must not be zero, which Vulkan forbids for
  // buffers and copy regions.
  auto source = CreateBufferWithMemory(device, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryPurpose::kDeviceLocal);
  auto dest = CreateBufferWithMemory(device, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryPurpose::kDeviceLocal);
  if (!source || !dest) return fail("buffers");
  for (auto* b : {&*source, &*dest}) {
    VkBuffer buffer = b->object;
    VkDeviceMemory memory = b->memory;
    cleanup.Add([=, &f] {
      f.vkDestroyBuffer(d, buffer, nullptr);
      f.vkFreeMemory(d, memory, nullptr);
    });
  }
  auto record = [&](VkCommandBuffer cmd, uint32_t count) {
    const VkBufferCopy region{0, 0, bytes};
    for (uint32_t r = 0; r < count; ++r) f.vkCmdCopyBuffer(cmd, source->object, dest->object, 1, &region);
  };
  // An untimed copy first, so that costs of first use stay out of the measurement.
  if (!SubmitAndWait(device, [&](VkCommandBuffer cmd) { record(cmd, 1); }, error)) return false;
  return TimeSubmission(device, [&](VkCommandBuffer cmd) { record(cmd, repeat); }, seconds, error);
}

}  // namespace qel::gpu::vulkan::testing
