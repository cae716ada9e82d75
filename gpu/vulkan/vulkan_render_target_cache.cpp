/*
 * Emulates the guest's EDRAM render targets in one of two ways, chosen once in Initialize: host
 * images bound as attachments, or a storage buffer that pixel shaders access under fragment shader
 * interlock. For each draw, Update lets the base class settle the bound targets, then runs
 * ownership transfers, finds a render pass and framebuffer, and moves the images to attachment
 * layouts. Render passes and framebuffers are cached by packed keys, and the last_update_ fields
 * skip even that lookup when nothing changed. The EDRAM buffer exists on both paths, and its
 * tracked access and write states decide which barriers are queued. Shutdown undoes a complete or
 * a partial setup.
 */
#include "gpu/vulkan/vulkan_render_target_cache.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "gpu/core/registers.h"
#include "gpu/vulkan/builtin_shaders.h"
#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {

using xenos::ColorRenderTargetFormat;
using xenos::DepthRenderTargetFormat;
using draw_state::kResolveCopyShaderCount;
using draw_state::kResolveCopyShaderInfo;

namespace {

// Both uses are required because a target is drawn to as an attachment and later read through its
// sampled image descriptor.
constexpr VkFormatFeatureFlags kColorFeatures =
    VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
constexpr VkFormatFeatureFlags kDepthFeatures =
    VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;

const char* Availability(bool available) { return available ? "available" : "unavailable"; }

// The 4x MSAA field of a render target key or render pass key.
constexpr uint32_t kMsaa4x = 2;

}  // namespace

// Copies the limits into plain values, so that ChooseRenderTargetPath can decide without touching
// a Vulkan handle.
RenderTargetDeviceCaps RenderTargetDeviceCaps::FromDevice(const VulkanLogicalDevice& device) {
  RenderTargetDeviceCaps caps;
  caps.fragmentShaderSampleInterlock = device.fragmentShaderSampleInterlock;
  caps.fragmentShaderPixelInterlock = device.fragmentShaderPixelInterlock;
  caps.fragmentStoresAndAtomics = device.fragmentStoresAndAtomics;
  caps.sampleRateShading = device.sampleRateShading;
  caps.standardSampleLocations = device.standardSampleLocations;
  caps.maxPerStageDescriptorStorageBuffers = device.maxPerStageDescriptorStorageBuffers;
  caps.framebufferColorSampleCounts = device.framebufferColorSampleCounts;
  caps.framebufferDepthSampleCounts = device.framebufferDepthSampleCounts;
  caps.framebufferStencilSampleCounts = device.framebufferStencilSampleCounts;
  caps.framebufferNoAttachmentsSampleCounts = device.framebufferNoAttachmentsSampleCounts;
  caps.sampledImageColorSampleCounts = device.sampledImageColorSampleCounts;
  caps.sampledImageIntegerSampleCounts = device.sampledImageIntegerSampleCounts;
  caps.sampledImageDepthSampleCounts = device.sampledImageDepthSampleCounts;
  caps.sampledImageStencilSampleCounts = device.sampledImageStencilSampleCounts;
  return caps;
}

// Starts from the requested path and then tests what host render targets need. Each unmet need
// either moves the choice to the interlock path or, where that is unavailable, ends in failure.
// Nothing is logged here: the messages are collected in the result for the caller to print, and
// the result is usable only if ok is set.
RenderTargetPathChoice ChooseRenderTargetPath(const RenderTargetDeviceCaps& caps, const FormatFeatureQuery& query,
                                              uint32_t shared_memory_binding_count,
                                              const RenderTargetPathSettings& settings) {
  RenderTargetPathChoice choice;
  const auto warn = [&](std::string message) { choice.messages.emplace_back(log::kWarning, std::move(message)); };
  // Returns a copy of the choice as it stands, with the earlier warnings still in it, so a caller
  // can write return fail(...).
  const auto fail = [&](std::string message) {
    choice.messages.emplace_back(log::kError, std::move(message));
    choice.ok = false;
    return choice;
  };
  // All the needed bits must be present: a format that can be sampled but not rendered to doesn't
  // count as working.
  const auto works = [&](VkFormat format, VkFormatFeatureFlags needed = kColorFeatures) {
    return (query(format) & needed) == needed;
  };

  // The comparison is strict so that one storage buffer slot stays free for the EDRAM buffer
  // beside the shared memory bindings. With a limit of 4 per stage, 3 shared memory bindings leave
  // the interlock available and 4 do not.
  choice.interlock_available = (caps.fragmentShaderSampleInterlock || caps.fragmentShaderPixelInterlock) &&
                               caps.fragmentStoresAndAtomics && caps.sampleRateShading &&
                               caps.standardSampleLocations &&
                               shared_memory_binding_count < caps.maxPerStageDescriptorStorageBuffers;
  // Any other string, or a device without the interlock, starts on host render targets. The gamma
  // setting is taken over only there, since it selects the format of a host image.
  if (settings.requested_path == "fsi" && choice.interlock_available) {
    choice.path = RenderTargetPath::kPixelShaderInterlock;
  } else {
    choice.path = RenderTargetPath::kHostRenderTargets;
    choice.gamma_as_unorm16 = settings.gamma_render_target_as_unorm16;
  }
  // Changing the path also turns off the later host render target checks, as each of them tests
  // choice.path first.
  const auto switch_to_interlock = [&](std::string message) {
    warn(std::move(message));
    choice.path = RenderTargetPath::kPixelShaderInterlock;
  };

  // A missing D24 format causes no failure: GetDepthHostFormat then uses the 32-bit float depth
  // format instead.
  choice.depth_unorm24_supported = works(VK_FORMAT_D24_UNORM_S8_UINT, kDepthFeatures);
  bool r16g16_works = works(VK_FORMAT_R16G16_SNORM);
  // The float format counts as working from here on, and the flag makes GetColorHostFormat create
  // the images in that same format. Setting one without the other would approve one format and use
  // a different one.
  if (!r16g16_works && works(VK_FORMAT_R16G16_SFLOAT)) {
    r16g16_works = true;
    choice.r16g16_snorm_as_sfloat = true;
    warn("VulkanRenderTargetCache: R16G16_SNORM render target support is unavailable, falling back to "
         "R16G16_SFLOAT for k_16_16");
  }
  bool r16g16b16a16_works = works(VK_FORMAT_R16G16B16A16_SNORM);
  if (!r16g16b16a16_works && works(VK_FORMAT_R16G16B16A16_SFLOAT)) {
    r16g16b16a16_works = true;
    choice.r16g16b16a16_snorm_as_sfloat = true;
    warn("VulkanRenderTargetCache: R16G16B16A16_SNORM render target support is unavailable, falling back to "
         "R16G16B16A16_SFLOAT for k_16_16_16_16");
  }

  // The format probes above run for both paths, but a gap matters only when guest targets become
  // host images. The gamma format is tested only once both 16-bit formats have passed, so at most
  // one switch is reported here.
  if (choice.path == RenderTargetPath::kHostRenderTargets) {
    if (!r16g16_works || !r16g16b16a16_works) {
      if (!choice.interlock_available) {
        return fail(fmt::format("VulkanRenderTargetCache: Host render target 16-bit formats are unsupported (R16G16: "
                                "{}, R16G16B16A16: {}), and fragment shader interlock fallback is unavailable",
                                Availability(r16g16_works), Availability(r16g16b16a16_works)));
      }
      switch_to_interlock(fmt::format(
          "VulkanRenderTargetCache: Host render target 16-bit formats are unsupported (R16G16: {}, R16G16B16A16: "
          "{}), switching to fragment shader interlock path for D3D12 parity",
          Availability(r16g16_works), Availability(r16g16b16a16_works)));
    } else if (choice.gamma_as_unorm16 && !works(VK_FORMAT_R16G16B16A16_UNORM)) {
      if (!choice.interlock_available) {
        return fail(
            "VulkanRenderTargetCache: R16G16B16A16_UNORM render target support is unavailable for k_8_8_8_8_GAMMA "
            "linear storage, and fragment shader interlock fallback is unavailable");
      }
      switch_to_interlock(
          "VulkanRenderTargetCache: R16G16B16A16_UNORM render target support is unavailable for k_8_8_8_8_GAMMA "
          "linear storage. Switching to fragment shader interlock path for D3D12 parity");
    }
  }

  // One flag covers the two-channel and four-channel formats together, because
  // GetColorTransferFormat looks at a single 16-bit flag for both. The 32-bit pair below works the
  // same way.
  choice.uint_transfer_formats_16bpc_supported = works(VK_FORMAT_R16G16_UINT) && works(VK_FORMAT_R16G16B16A16_UINT);
  if (!choice.uint_transfer_formats_16bpc_supported) {
    warn("VulkanRenderTargetCache: R16G16/R16G16B16A16 UINT ownership transfer formats are not supported");
  }
  choice.uint_transfer_formats_32bpc_supported = works(VK_FORMAT_R32_UINT) && works(VK_FORMAT_R32G32_UINT);
  if (!choice.uint_transfer_formats_32bpc_supported) {
    warn("VulkanRenderTargetCache: R32/R32G32 UINT ownership transfer formats are not supported");
  }
  const VkSampleCountFlags color = caps.framebufferColorSampleCounts;
  const VkSampleCountFlags integer = caps.sampledImageIntegerSampleCounts;
  if ((color & VK_SAMPLE_COUNT_4_BIT) && !(integer & VK_SAMPLE_COUNT_4_BIT)) {
    warn("VulkanRenderTargetCache: 4x integer sampled image support is unavailable");
  }

  if (settings.native_2x_msaa) {
    // The masks are combined with AND, so one mask without the 2x bit is enough to rule native 2x
    // out. Five masks of 7 (1x, 2x and 4x) and one of 5 (1x and 4x) give 5, and 5 & 2 is 0.
    // GetSampleCount then uses 4 samples for 2x targets.
    choice.msaa_2x_attachments_supported =
        (caps.framebufferColorSampleCounts & caps.framebufferDepthSampleCounts &
         caps.framebufferStencilSampleCounts & caps.sampledImageColorSampleCounts &
         caps.sampledImageDepthSampleCounts & caps.sampledImageStencilSampleCounts & VK_SAMPLE_COUNT_2_BIT) != 0;
    choice.msaa_2x_no_attachments_supported = (caps.framebufferNoAttachmentsSampleCounts & VK_SAMPLE_COUNT_2_BIT) != 0;
  }
  const auto both = [&](VkSampleCountFlags bit) { return (color & bit) && (integer & bit); };
  // Only sample counts that will be used have to match. 1x is always required, 2x only if it is
  // native, and 4x only if color can be rendered at 4x. A color mask of 7 with an integer mask of
  // 1 fails on 4x, since those targets could be drawn but not read back as integers.
  const bool bit_exact_transfers =
      choice.uint_transfer_formats_16bpc_supported && choice.uint_transfer_formats_32bpc_supported &&
      both(VK_SAMPLE_COUNT_1_BIT) && (!choice.msaa_2x_attachments_supported || both(VK_SAMPLE_COUNT_2_BIT)) &&
      ((integer & VK_SAMPLE_COUNT_4_BIT) || !(color & VK_SAMPLE_COUNT_4_BIT));
  // Runs after the 2x decision, which bit_exact_transfers depends on, and repeats the path test
  // because an earlier check may already have moved to the interlock.
  if (choice.path == RenderTargetPath::kHostRenderTargets && !bit_exact_transfers) {
    if (!choice.interlock_available) {
      return fail(
          "VulkanRenderTargetCache: Bit exact host render target ownership transfers require UINT transfer formats "
          "and integer sampled-image MSAA support, and fragment shader interlock fallback is unavailable");
    }
    switch_to_interlock(
        "VulkanRenderTargetCache: Host render target ownership transfers can't be bit exact on this device. "
        "Switching to fragment shader interlock path for D3D12 parity");
  }

  // The interlock path writes guest data to the EDRAM buffer, so no gamma image exists. With both
  // 2x flags cleared, GetSampleCount gives 4 samples for 2x here.
  if (choice.path == RenderTargetPath::kPixelShaderInterlock) {
    choice.gamma_as_unorm16 = false;
    choice.msaa_2x_attachments_supported = false;
    choice.msaa_2x_no_attachments_supported = false;
  }
  choice.ok = true;
  return choice;
}

// Packs the pitch and base tiles beside the render pass key. Word 1 has the pitch in bits 0 to 7,
// the depth base from bit 8 and the color 0 base from bit 19. Word 2 has color 1 from bit 0 and
// color 2 from bit 11, and word 3 has color 3. Pitch 16 with depth at 0 and color 0 at 100 gives
// 100 * 524288 + 16 = 52428816. The bases are not masked, so each must fit in its 11 bits.
FramebufferKey FramebufferKey::Make(RenderPassKey key, uint32_t pitch_tiles, const RenderTarget* const* targets) {
  FramebufferKey result;
  result.words[0] = key.key;
  result.words[1] = pitch_tiles & 0xFF;
  const auto base = [&](uint32_t index) { return targets[index] ? targets[index]->key().base_tiles() : 0u; };
  // A base is added only if the render pass uses that attachment, so a target that is passed in
  // but unused doesn't create a second framebuffer. An unused slot and a base of 0 look alike
  // here, but word 0 tells them apart.
  if (key.depth_used()) result.words[1] |= base(0) << 8;
  if (key.color_used(0)) result.words[1] |= base(1) << 19;
  if (key.color_used(1)) result.words[2] |= base(2);
  if (key.color_used(2)) result.words[2] |= base(3) << 11;
  if (key.color_used(3)) result.words[3] |= base(4);
  return result;
}

// Each word is xored in before the multiply, so the same values in another order give another
// hash. The multiply wraps, which is well defined for unsigned types.
size_t FramebufferKeyHash::operator()(const FramebufferKey& key) const {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (uint32_t word : key.words) {
    hash ^= word;
    hash *= 0x100000001B3ull;
  }
  return size_t(hash);
}

// Gives the pipeline stage for one side of an EDRAM barrier, and GetEdramAccessMask gives the
// access for the same side. A new state needs a case in both, or its barriers would name a stage
// with no access or the reverse.
VkPipelineStageFlags VulkanRenderTargetCache::GetEdramAccessStage(EdramAccessState state) {
  switch (state) {
    case EdramAccessState::kFragmentShaderRead:
    case EdramAccessState::kFragmentShaderReadWrite:
      return VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    case EdramAccessState::kComputeShaderRead:
    case EdramAccessState::kComputeShaderWrite:
      return VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    case EdramAccessState::kCopyRead:
    case EdramAccessState::kCopyWrite:
      return VK_PIPELINE_STAGE_TRANSFER_BIT;
  }
  return 0;
}

VkAccessFlags VulkanRenderTargetCache::GetEdramAccessMask(EdramAccessState state) {
  switch (state) {
    case EdramAccessState::kFragmentShaderRead:
    case EdramAccessState::kComputeShaderRead:
      return VK_ACCESS_SHADER_READ_BIT;
    // Interlocked draws both read and write the buffer, so this state carries both bits. The
    // compute write state below carries the write bit alone.
    case EdramAccessState::kFragmentShaderReadWrite:
      return VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    case EdramAccessState::kComputeShaderWrite:
      return VK_ACCESS_SHADER_WRITE_BIT;
    case EdramAccessState::kCopyRead:
      return VK_ACCESS_TRANSFER_READ_BIT;
    case EdramAccessState::kCopyWrite:
      return VK_ACCESS_TRANSFER_WRITE_BIT;
  }
  return 0;
}

VulkanRenderTargetCache::VulkanRenderTargetCache(const xenos::RegisterFile& registers, const XenosSettings& settings,
                                                 IPhysicalMemory& memory, uint32_t draw_resolution_scale_x,
                                                 uint32_t draw_resolution_scale_y,
                                                 VulkanCommandProcessor& command_processor)
    : RenderTargetCache(registers, settings, memory, draw_resolution_scale_x, draw_resolution_scale_y),
      command_processor_(command_processor) {}

// The render targets must be destroyed before this class's members are, because releasing a target
// calls back into the cache for its descriptor pools and device. Shutdown does that first, and
// passing true leaves out ShutdownCommon.
VulkanRenderTargetCache::~VulkanRenderTargetCache() {
  Shutdown(true);
  pool_sampled_image_pair_.reset();
  pool_sampled_image_.reset();
}

// Returns false so that a failing step in Initialize can log, undo everything made so far and
// leave in one statement. This works at any step because Shutdown skips null handles.
bool VulkanRenderTargetCache::InitializeFail(std::string_view message) {
  QEL_LOG(g_log, log::kError, "{}", message);
  Shutdown(false);
  return false;
}

// Two bindings are described and binding_count selects how many of them are used, so it must be 1
// or 2. Both stages are listed because the same layouts serve the fragment shaders of ownership
// transfers and the compute pipelines.
VkDescriptorSetLayout VulkanRenderTargetCache::CreateSetLayout(uint32_t binding_count, VkDescriptorType type) {
  const VkDescriptorSetLayoutBinding bindings[] = {
      {0, type, 1, VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
      {1, type, 1, VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
  };
  auto info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  info.bindingCount = binding_count;
  info.pBindings = bindings;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  if (command_processor_.dfn().vkCreateDescriptorSetLayout(device_->device, &info, nullptr, &layout) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return layout;
}

// The position of a layout in the list is its set number in the shader, so the order is part of
// the contract with the SPIR-V. Push constants start at offset 0 and are visible to the one stage
// given; a size of 0 leaves the range out.
VkPipelineLayout VulkanRenderTargetCache::CreatePipelineLayout(std::initializer_list<VkDescriptorSetLayout> sets,
                                                               VkShaderStageFlags stage,
                                                               uint32_t push_constant_bytes) {
  const VkPushConstantRange range = {stage, 0, push_constant_bytes};
  auto info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  info.setLayoutCount = uint32_t(sets.size());
  info.pSetLayouts = sets.begin();
  info.pushConstantRangeCount = push_constant_bytes ? 1 : 0;
  info.pPushConstantRanges = &range;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  if (command_processor_.dfn().vkCreatePipelineLayout(device_->device, &info, nullptr, &layout) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return layout;
}

// Works in three stages: choose the path, create what both paths share, then create what the
// chosen path alone needs. Once objects exist, each checked failure goes through InitializeFail.
// After a failed create call the handle is set back to null, because Shutdown would otherwise pass
// an undefined handle to a destroy function.
bool VulkanRenderTargetCache::Initialize(uint32_t shared_memory_binding_count) {
  device_ = command_processor_.GetVulkanDevice();
  if (!device_) return false;
  const DeviceFunctions& dfn = command_processor_.dfn();
  const VkDevice device = device_->device;
  const XenosSettings& xenos = settings();

  // Steps that only read the device: a failure leaves nothing to destroy.
  const VulkanLogicalDevice& record = *device_;
  // Reports the features for optimal tiling, since MakeRenderTarget creates its images with that
  // tiling; linear tiling can have a different set.
  const FormatFeatureQuery query = [&record](VkFormat format) -> VkFormatFeatureFlags {
    VkFormatProperties properties{};
    record.instance->functions().vkGetPhysicalDeviceFormatProperties(record.physical_device, format, &properties);
    return properties.optimalTilingFeatures;
  };
  const std::string requested = command_processor_.GetVulkanSettings().render_target_path.Get();
  choice_ = ChooseRenderTargetPath(RenderTargetDeviceCaps::FromDevice(record), query, shared_memory_binding_count,
                                   {requested, xenos.gamma_render_target_as_unorm16.Get(), xenos.native_2x_msaa.Get()});
  for (const auto& [level, message] : choice_.messages) QEL_LOG(g_log, level, "{}", message);
  if (!choice_.ok) return false;
  path_ = choice_.path;
  gamma_as_unorm16_ = choice_.gamma_as_unorm16;

  // The set layouts come first because the descriptor pools and every pipeline layout below are
  // built from them.
  layout_storage_buffer_ = CreateSetLayout(1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
  if (!layout_storage_buffer_) {
    return InitializeFail("VulkanRenderTargetCache: Failed to create the descriptor set layout with one storage buffer");
  }
  layout_sampled_image_ = CreateSetLayout(1, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
  if (!layout_sampled_image_) {
    return InitializeFail("VulkanRenderTargetCache: Failed to create the descriptor set layout with one sampled image");
  }
  layout_sampled_image_pair_ = CreateSetLayout(2, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
  if (!layout_sampled_image_pair_) {
    return InitializeFail(
        "VulkanRenderTargetCache: Failed to create the descriptor set layout with two sampled images");
  }
  const VkDescriptorPoolSize one_image = {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1};
  // A depth target needs two images in its set, since depth and stencil are sampled through
  // separate views. MakeRenderTarget, GetDescriptorSet and ReleaseRenderTargetObjects must all
  // pick the pool by the same depth test.
  const VkDescriptorPoolSize two_images = {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 2};
  pool_sampled_image_ = std::make_unique<SingleLayoutDescriptorSetPool>(*device_, kDescriptorSetsPerPool, 1,
                                                                        &one_image, layout_sampled_image_);
  pool_sampled_image_pair_ = std::make_unique<SingleLayoutDescriptorSetPool>(*device_, kDescriptorSetsPerPool, 1,
                                                                             &two_images, layout_sampled_image_pair_);

  // The EDRAM buffer and its descriptor set.
  const VkDeviceSize edram_size = kEdramBufferBytes * draw_resolution_scale_x() * draw_resolution_scale_y();
  // The size grows with both scale axes, so a 2x2 scale takes four times kEdramBufferBytes.
  // Transfer usage is needed for the copy states and storage usage for the shader states of
  // EdramAccessState.
  const auto edram = CreateBufferWithMemory(
      *device_, edram_size,
      VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
      MemoryPurpose::kDeviceLocal);
  if (!edram) return InitializeFail("VulkanRenderTargetCache: Failed to create the EDRAM buffer");
  edram_buffer_ = edram->object;
  edram_buffer_memory_ = edram->memory;
  // On the interlock path this is already the state that Update asks for, so the first draw there
  // queues no barrier for the switch.
  edram_access_state_ = path_ == RenderTargetPath::kPixelShaderInterlock ? EdramAccessState::kFragmentShaderReadWrite
                                                                         : EdramAccessState::kFragmentShaderRead;
  edram_write_state_ = EdramWriteState::kClean;
  const VkDescriptorPoolSize storage_size = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1};
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  // The pool holds a single set for the life of the buffer. That set is released with the pool and
  // is not freed by itself.
  pool_info.maxSets = 1;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &storage_size;
  if (dfn.vkCreateDescriptorPool(device, &pool_info, nullptr, &edram_descriptor_pool_) != VK_SUCCESS) {
    edram_descriptor_pool_ = VK_NULL_HANDLE;
    return InitializeFail(
        "VulkanRenderTargetCache: Failed to create the EDRAM buffer storage buffer descriptor pool");
  }
  auto set_info = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  set_info.descriptorPool = edram_descriptor_pool_;
  set_info.descriptorSetCount = 1;
  set_info.pSetLayouts = &layout_storage_buffer_;
  if (dfn.vkAllocateDescriptorSets(device, &set_info, &edram_descriptor_set_) != VK_SUCCESS) {
    edram_descriptor_set_ = VK_NULL_HANDLE;
    return InitializeFail(
        "VulkanRenderTargetCache: Failed to allocate the EDRAM buffer storage buffer descriptor set");
  }
  // The whole buffer is bound, so users of this set find their data by offsets within the shader,
  // and the set needs no rewrite when targets change.
  const VkDescriptorBufferInfo edram_info = {edram_buffer_, 0, VK_WHOLE_SIZE};
  auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = edram_descriptor_set_;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  write.pBufferInfo = &edram_info;
  dfn.vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);

  // Resolve pipeline layouts. The resolve copy and EDRAM clear pipelines
  // come with their shaders; until then resolves have no pipelines.
  const VkDescriptorSetLayout destination = command_processor_.GetStorageBufferSetLayout();
  // The push constant block is 16 bytes with resolution scaling and 20 without. The shaders are
  // requested below with the same scaling test, so layout and shader agree on the size.
  resolve_copy_pipeline_layout_ = CreatePipelineLayout({layout_storage_buffer_, destination},
                                                       VK_SHADER_STAGE_COMPUTE_BIT, IsDrawResolutionScaled() ? 16 : 20);
  if (!resolve_copy_pipeline_layout_) {
    return InitializeFail("VulkanRenderTargetCache: Failed to create the resolve copy pipeline layout");
  }
  // Index 0 takes the one-image set of a color target and index 1 the depth and stencil pair of a
  // depth target. The destination buffer is set 0 in both.
  direct_resolve_pipeline_layouts_[0] =
      CreatePipelineLayout({destination, layout_sampled_image_}, VK_SHADER_STAGE_COMPUTE_BIT, 32);
  direct_resolve_pipeline_layouts_[1] =
      CreatePipelineLayout({destination, layout_sampled_image_pair_}, VK_SHADER_STAGE_COMPUTE_BIT, 32);
  // The index selects the shader, the pipeline slot and the name in the error message, so all
  // three must keep the order of kResolveCopyShaderInfo. The pipelines share one layout.
  for (uint32_t i = 0; i < kResolveCopyShaderCount; ++i) {
    const auto code = builtin_shaders::ResolveCopyCs(i, IsDrawResolutionScaled());
    resolve_copy_pipelines_[i] =
        MakeComputePipelineFromSpirv(*device_, resolve_copy_pipeline_layout_, code.data(), code.size_bytes());
    if (!resolve_copy_pipelines_[i]) {
      return InitializeFail(fmt::format("VulkanRenderTargetCache: Failed to create the resolve copy pipeline {}",
                                        kResolveCopyShaderInfo[i].debug_name));
    }
  }

  // What follows differs by path: the interlock needs EDRAM clear pipelines and one render pass
  // without attachments, while host render targets need pipelines and layouts for moving data
  // between images and the EDRAM buffer.
  if (path_ == RenderTargetPath::kPixelShaderInterlock) {
    gamma_as_unorm16_ = false;
    // The depth settings are not consulted on this path: float24 rounding and conversion in the
    // pixel shader are both fixed on. As a result HostDepthDiffersFromGuest returns false for
    // kD24FS8.
    depth_float24_round_ = true;
    depth_float24_convert_in_pixel_shader_ = true;
    resolve_edram_clear_pipeline_layout_ =
        CreatePipelineLayout({layout_storage_buffer_}, VK_SHADER_STAGE_COMPUTE_BIT, 16);
    if (!resolve_edram_clear_pipeline_layout_) {
      return InitializeFail("VulkanRenderTargetCache: Failed to create the resolve EDRAM buffer clear pipeline layout");
    }
    // The bool doubles as the array index: 0 is the 32bpp clear and 1 the 64bpp clear.
    for (const bool bpp64 : {false, true}) {
      const auto code = builtin_shaders::EdramClearCs(bpp64, IsDrawResolutionScaled());
      resolve_edram_clear_pipelines_[bpp64] = MakeComputePipelineFromSpirv(
          *device_, resolve_edram_clear_pipeline_layout_, code.data(), code.size_bytes());
      if (!resolve_edram_clear_pipelines_[bpp64]) {
        return InitializeFail(fmt::format(
            "VulkanRenderTargetCache: Failed to create the {}bpp resolve EDRAM buffer clear pipeline", bpp64 ? 64 : 32));
      }
    }
    // The subpass has no attachments at all, because the pixel shaders reach color and depth
    // through the EDRAM storage buffer.
    const VkSubpassDescription subpass = {0, VK_PIPELINE_BIND_POINT_GRAPHICS, 0, nullptr, 0, nullptr,
                                          nullptr, nullptr, 0, nullptr};
    constexpr VkAccessFlags kReadWrite = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    // Both dependencies go from fragment shader to fragment shader with read and write access,
    // since that is the only stage touching the EDRAM buffer in this pass. Attachment stages would
    // order nothing here.
    const VkSubpassDependency dependencies[] = {
        {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
         kReadWrite, kReadWrite, VK_DEPENDENCY_BY_REGION_BIT},
        {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
         kReadWrite, kReadWrite, VK_DEPENDENCY_BY_REGION_BIT},
    };
    auto pass_info = MakeStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    pass_info.subpassCount = 1;
    pass_info.pSubpasses = &subpass;
    pass_info.dependencyCount = 2;
    pass_info.pDependencies = dependencies;
    if (dfn.vkCreateRenderPass(device, &pass_info, nullptr, &interlock_render_pass_) != VK_SUCCESS) {
      interlock_render_pass_ = VK_NULL_HANDLE;
      return InitializeFail(
          "VulkanRenderTargetCache: Failed to create the fragment shader interlock render backend render pass");
    }
    auto framebuffer_info = MakeStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    framebuffer_info.renderPass = interlock_render_pass_;
    // One framebuffer serves every interlocked draw, so it has the largest guest pitch in both
    // directions, scaled and then cut to the device limits. Without attachments, these numbers
    // alone bound the render area.
    framebuffer_info.width = std::min(kMaxPitchPixels * draw_resolution_scale_x(), device_->maxFramebufferWidth);
    framebuffer_info.height = std::min(kMaxPitchPixels * draw_resolution_scale_y(), device_->maxFramebufferHeight);
    framebuffer_info.layers = 1;
    if (dfn.vkCreateFramebuffer(device, &framebuffer_info, nullptr, &interlock_framebuffer_.framebuffer) !=
        VK_SUCCESS) {
      interlock_framebuffer_ = {};
      return InitializeFail(
          "VulkanRenderTargetCache: Failed to create the fragment shader interlock render backend framebuffer");
    }
    interlock_framebuffer_.extent = {framebuffer_info.width, framebuffer_info.height};
  } else {
    depth_float24_round_ = xenos.depth_float24_round.Get();
    depth_float24_convert_in_pixel_shader_ = xenos.depth_float24_convert_in_pixel_shader.Get();
    // Set 0 is the EDRAM buffer and set 1 the depth and stencil images of the source target, with
    // 8 bytes of push constants.
    host_depth_store_pipeline_layout_ = CreatePipelineLayout({layout_storage_buffer_, layout_sampled_image_pair_},
                                                             VK_SHADER_STAGE_COMPUTE_BIT, 8);
    if (!host_depth_store_pipeline_layout_) {
      return InitializeFail("VulkanRenderTargetCache: Failed to create the host depth store pipeline layout");
    }
    // The index is the MSAA field and not the sample count: index 2 is the pipeline for 1 << 2 = 4
    // samples.
    for (uint32_t samples = 0; samples < host_depth_store_pipelines_.size(); ++samples) {
      const auto code = builtin_shaders::HostDepthStoreCs(samples);
      host_depth_store_pipelines_[samples] =
          MakeComputePipelineFromSpirv(*device_, host_depth_store_pipeline_layout_, code.data(), code.size_bytes());
      if (!host_depth_store_pipelines_[samples]) {
        return InitializeFail(fmt::format(
            "VulkanRenderTargetCache: Failed to create the {}-sample host depth write pipeline", 1u << samples));
      }
    }
    // Created on the host render target path alone, so CompletedSubmissionUpdated and
    // EndSubmission have to test it for null.
    transfer_vertex_buffer_pool_ = std::make_unique<VulkanUploadBufferPool>(*device_, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    const auto vertex_code = builtin_shaders::TransferVs();
    auto module_info = MakeStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    module_info.codeSize = vertex_code.size_bytes();
    module_info.pCode = vertex_code.data();
    if (dfn.vkCreateShaderModule(device, &module_info, nullptr, &transfer_vertex_shader_) != VK_SUCCESS) {
      transfer_vertex_shader_ = VK_NULL_HANDLE;
      return InitializeFail("VulkanRenderTargetCache: Failed to create the render target ownership transfer vertex shader");
    }
    // Set bits: 0 storage buffer, 1 and 2 two sampled images, 3 one sampled
    // image; sets in the order of their bits.
    static constexpr std::array<std::pair<uint32_t, uint32_t>, kTransferPipelineLayoutCount> kTransferLayouts = {{
        {8, 4}, {4, 4}, {8, 8}, {4, 8}, {10, 8}, {9, 8}, {6, 8}, {5, 8},
    }};
    // The first number of each entry holds the set bits and the second the push constant bytes.
    // Entry 4 is {10, 8}: 10 is 2 + 8, so set 0 is an image pair, set 1 a single image, and 8
    // bytes are pushed. Entry 6 has bits 2 + 4 and lists the pair layout twice. Reordering the
    // tests below would renumber the sets that the transfer shaders expect.
    for (uint32_t i = 0; i < kTransferPipelineLayoutCount; ++i) {
      std::vector<VkDescriptorSetLayout> sets;
      const uint32_t bits = kTransferLayouts[i].first;
      if (bits & 1) sets.push_back(layout_storage_buffer_);
      if (bits & 2) sets.push_back(layout_sampled_image_pair_);
      if (bits & 4) sets.push_back(layout_sampled_image_pair_);
      if (bits & 8) sets.push_back(layout_sampled_image_);
      const VkPushConstantRange range = {VK_SHADER_STAGE_FRAGMENT_BIT, 0, kTransferLayouts[i].second};
      auto info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
      info.setLayoutCount = uint32_t(sets.size());
      info.pSetLayouts = sets.data();
      info.pushConstantRangeCount = 1;
      info.pPushConstantRanges = &range;
      if (dfn.vkCreatePipelineLayout(device, &info, nullptr, &transfer_pipeline_layouts_[i]) != VK_SUCCESS) {
        transfer_pipeline_layouts_[i] = VK_NULL_HANDLE;
        return InitializeFail(fmt::format(
            "VulkanRenderTargetCache: Failed to create the render target ownership transfer pipeline layout {}", i));
      }
    }
    // Index 0 is for color targets with one image, index 1 for depth targets with separate depth
    // and stencil images. Both have the EDRAM buffer as set 0.
    dump_pipeline_layouts_[0] =
        CreatePipelineLayout({layout_storage_buffer_, layout_sampled_image_}, VK_SHADER_STAGE_COMPUTE_BIT, 8);
    if (!dump_pipeline_layouts_[0]) {
      return InitializeFail("VulkanRenderTargetCache: Failed to create the color render target dumping pipeline layout");
    }
    dump_pipeline_layouts_[1] =
        CreatePipelineLayout({layout_storage_buffer_, layout_sampled_image_pair_}, VK_SHADER_STAGE_COMPUTE_BIT, 8);
    if (!dump_pipeline_layouts_[1]) {
      return InitializeFail("VulkanRenderTargetCache: Failed to create the depth render target dumping pipeline layout");
    }
  }

  // Comes after every step that can fail here, so the base class is set up only once the Vulkan
  // objects are complete.
  ClearLastUpdate();
  InitializeCommon();
  return true;
}

// Makes the next Update look everything up again: its shortcut requires a non-null last render
// pass, so clearing the key alone would not be enough, as an empty key can be a real one.
void VulkanRenderTargetCache::ClearLastUpdate() {
  last_update_render_pass_key_ = {};
  last_update_render_pass_ = VK_NULL_HANDLE;
  last_update_pitch_tiles_ = 0;
  last_update_targets_ = {};
  last_update_framebuffer_ = nullptr;
}

// Framebuffers are destroyed before the render passes they were created with. The GPU must have
// finished with both. Before Initialize has found a device there is nothing to do.
void VulkanRenderTargetCache::DestroyFramebuffersAndRenderPasses() {
  if (!device_) return;
  const DeviceFunctions& dfn = command_processor_.dfn();
  for (auto& [key, framebuffer] : framebuffers_) {
    dfn.vkDestroyFramebuffer(device_->device, framebuffer.framebuffer, nullptr);
  }
  framebuffers_.clear();
  // This pointer can refer to an entry of framebuffers_, which clear() has just destroyed.
  last_update_framebuffer_ = nullptr;
  for (auto& [key, render_pass] : render_passes_) {
    // Null entries are expected: GetRenderPass also stores its failures. Framebuffers are stored
    // only after success and so need no such test.
    if (render_pass) dfn.vkDestroyRenderPass(device_->device, render_pass, nullptr);
  }
  render_passes_.clear();
  last_update_render_pass_ = VK_NULL_HANDLE;
}

// Releases everything in dependency order and may run twice, for example from InitializeFail and
// later from the destructor. Render targets go first, because releasing one frees a descriptor set
// and destroys its images through the pools and device used below. The GPU must no longer be using
// any of these objects.
void VulkanRenderTargetCache::Shutdown(bool from_destructor) {
  DestroyAllRenderTargets();
  DestroyGeneratedPipelines();
  if (device_) {
    const DeviceFunctions& dfn = command_processor_.dfn();
    const VkDevice device = device_->device;
    // Takes the handle by reference and nulls it, which is what lets a second Shutdown pass over
    // the same members without destroying anything twice.
    const auto destroy = [&](auto function, auto& handle) {
      if (handle) function(device, handle, nullptr);
      handle = VK_NULL_HANDLE;
    };
    for (size_t i = resolve_edram_clear_pipelines_.size(); i-- > 0;) {
      destroy(dfn.vkDestroyPipeline, resolve_edram_clear_pipelines_[i]);
    }
    destroy(dfn.vkDestroyPipelineLayout, resolve_edram_clear_pipeline_layout_);
    if (interlock_framebuffer_.framebuffer) destroy(dfn.vkDestroyFramebuffer, interlock_framebuffer_.framebuffer);
    interlock_framebuffer_ = {};
    destroy(dfn.vkDestroyRenderPass, interlock_render_pass_);
    for (VkPipelineLayout& layout : direct_resolve_pipeline_layouts_) destroy(dfn.vkDestroyPipelineLayout, layout);
    for (size_t i = dump_pipeline_layouts_.size(); i-- > 0;) destroy(dfn.vkDestroyPipelineLayout, dump_pipeline_layouts_[i]);
    for (VkPipelineLayout& layout : transfer_pipeline_layouts_) destroy(dfn.vkDestroyPipelineLayout, layout);
    destroy(dfn.vkDestroyShaderModule, transfer_vertex_shader_);
    // Null on the interlock path, where the reset does nothing.
    transfer_vertex_buffer_pool_.reset();
    for (VkPipeline& pipeline : host_depth_store_pipelines_) destroy(dfn.vkDestroyPipeline, pipeline);
    destroy(dfn.vkDestroyPipelineLayout, host_depth_store_pipeline_layout_);
    DestroyFramebuffersAndRenderPasses();
    for (VkPipeline& pipeline : resolve_copy_pipelines_) destroy(dfn.vkDestroyPipeline, pipeline);
    destroy(dfn.vkDestroyPipelineLayout, resolve_copy_pipeline_layout_);
    destroy(dfn.vkDestroyDescriptorPool, edram_descriptor_pool_);
    // The set was released together with its pool, so the handle is only forgotten.
    edram_descriptor_set_ = VK_NULL_HANDLE;
    destroy(dfn.vkDestroyBuffer, edram_buffer_);
    destroy(dfn.vkFreeMemory, edram_buffer_memory_);
    // The pools are dropped before the set layouts they were constructed with.
    pool_sampled_image_pair_.reset();
    pool_sampled_image_.reset();
    destroy(dfn.vkDestroyDescriptorSetLayout, layout_sampled_image_pair_);
    destroy(dfn.vkDestroyDescriptorSetLayout, layout_sampled_image_);
    destroy(dfn.vkDestroyDescriptorSetLayout, layout_storage_buffer_);
  }
  ClearLastUpdate();
  if (!from_destructor) ShutdownCommon();
}

// Render passes, framebuffers and formats.

VkFormat VulkanRenderTargetCache::GetColorHostFormat(ColorRenderTargetFormat format) const {
  // Maps a guest color format to the format used for drawing. The gamma and 16-bit fixed-point
  // cases depend on the choices made in ChooseRenderTargetPath, so an image created before those
  // are settled could get the wrong format.
  switch (format) {
    case ColorRenderTargetFormat::k_8_8_8_8:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case ColorRenderTargetFormat::k_8_8_8_8_GAMMA:
      // With linear gamma storage the image gets 16 bits a channel; otherwise it shares the 8-bit
      // format of k_8_8_8_8.
      return gamma_as_unorm16_ ? VK_FORMAT_R16G16B16A16_UNORM : VK_FORMAT_R8G8B8A8_UNORM;
    case ColorRenderTargetFormat::k_2_10_10_10:
    case ColorRenderTargetFormat::k_2_10_10_10_AS_10_10_10_10:
      return VK_FORMAT_A8B8G8R8_UNORM_PACK32;
    // The 10-bit float formats are widened to 16-bit floats, so the host image uses 64 bits a
    // pixel for 32 bits of guest data.
    case ColorRenderTargetFormat::k_2_10_10_10_FLOAT:
    case ColorRenderTargetFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16:
    case ColorRenderTargetFormat::k_16_16_16_16_FLOAT:
      return VK_FORMAT_R16G16B16A16_SFLOAT;
    case ColorRenderTargetFormat::k_16_16:
      return choice_.r16g16_snorm_as_sfloat ? VK_FORMAT_R16G16_SFLOAT : VK_FORMAT_R16G16_SNORM;
    case ColorRenderTargetFormat::k_16_16_16_16:
      return choice_.r16g16b16a16_snorm_as_sfloat ? VK_FORMAT_R16G16B16A16_SFLOAT : VK_FORMAT_R16G16B16A16_SNORM;
    case ColorRenderTargetFormat::k_16_16_FLOAT:
      return VK_FORMAT_R16G16_SFLOAT;
    case ColorRenderTargetFormat::k_32_FLOAT:
      return VK_FORMAT_R32_SFLOAT;
    case ColorRenderTargetFormat::k_32_32_FLOAT:
      return VK_FORMAT_R32G32_SFLOAT;
  }
  // A value outside the enum ends here, and MakeRenderTarget turns it into an error.
  return VK_FORMAT_UNDEFINED;
}

// Converts the guest MSAA field to a host sample count: 0 gives 1 sample and 2 gives 4. Field 1
// gives 2 where 2x is native and 4 otherwise, so a host image can have more samples than the guest
// asked for. Support is kept apart for passes with and without attachments, because Vulkan reports
// those limits separately.
VkSampleCountFlagBits VulkanRenderTargetCache::GetSampleCount(uint32_t msaa_samples, bool has_attachments) const {
  switch (msaa_samples) {
    case 0:
      return VK_SAMPLE_COUNT_1_BIT;
    case 1: {
      const bool native = has_attachments ? choice_.msaa_2x_attachments_supported
                                          : choice_.msaa_2x_no_attachments_supported;
      return native ? VK_SAMPLE_COUNT_2_BIT : VK_SAMPLE_COUNT_4_BIT;
    }
    default:
      return VK_SAMPLE_COUNT_4_BIT;
  }
}

// Picks the format through which a color target's contents are copied. An unsigned integer format
// keeps the raw bits: read as SNORM, 0x8000 and 0x8001 both become -1.0 and could not be told
// apart afterwards. Where integers can't be used, the result is a float or drawing format and
// is_integer reports false.
VkFormat VulkanRenderTargetCache::GetColorTransferFormat(ColorRenderTargetFormat format, uint32_t msaa_samples,
                                                         bool* is_integer) const {
  // Tests the sample count the image will really have: a 2x target emulated with 4 samples needs
  // the 4x bits.
  const VkSampleCountFlags samples = GetSampleCount(msaa_samples, true);
  const bool usable = device_ && (device_->framebufferColorSampleCounts & samples) &&
                      (device_->sampledImageIntegerSampleCounts & samples);
  const bool uint16 = usable && choice_.uint_transfer_formats_16bpc_supported;
  const bool uint32 = usable && choice_.uint_transfer_formats_32bpc_supported;
  VkFormat result;
  bool integer = false;
  switch (format) {
    case ColorRenderTargetFormat::k_16_16:
    case ColorRenderTargetFormat::k_16_16_FLOAT:
      integer = uint16;
      result = uint16 ? VK_FORMAT_R16G16_UINT
                      : format == ColorRenderTargetFormat::k_16_16_FLOAT ? VK_FORMAT_R16G16_SFLOAT
                                                                         : GetColorHostFormat(format);
      break;
    case ColorRenderTargetFormat::k_16_16_16_16:
    case ColorRenderTargetFormat::k_16_16_16_16_FLOAT:
      integer = uint16;
      result = uint16 ? VK_FORMAT_R16G16B16A16_UINT
                      : format == ColorRenderTargetFormat::k_16_16_16_16_FLOAT ? VK_FORMAT_R16G16B16A16_SFLOAT
                                                                               : GetColorHostFormat(format);
      break;
    case ColorRenderTargetFormat::k_32_FLOAT:
      integer = uint32;
      result = uint32 ? VK_FORMAT_R32_UINT : VK_FORMAT_R32_SFLOAT;
      break;
    case ColorRenderTargetFormat::k_32_32_FLOAT:
      integer = uint32;
      result = uint32 ? VK_FORMAT_R32G32_UINT : VK_FORMAT_R32G32_SFLOAT;
      break;
    // The remaining formats are copied in their drawing format, so MakeRenderTarget gives them no
    // separate transfer view.
    default:
      result = GetColorHostFormat(format);
      break;
  }
  if (is_integer) *is_integer = integer;
  return result;
}

// Only D24S8 can get the 24-bit host format. kD24FS8, and D24S8 on devices without that format,
// are stored as 32-bit float depth. HostDepthDiffersFromGuest relies on this same choice.
VkFormat VulkanRenderTargetCache::GetDepthHostFormat(DepthRenderTargetFormat format) const {
  if (format == DepthRenderTargetFormat::kD24S8 && choice_.depth_unorm24_supported) {
    return VK_FORMAT_D24_UNORM_S8_UINT;
  }
  return VK_FORMAT_D32_SFLOAT_S8_UINT;
}

// Returns the cached pass for the key or builds one, and returns null on failure. Attachments are
// numbered depth first and then the used colors in rising order; GetFramebuffer must list its
// views in exactly that order.
VkRenderPass VulkanRenderTargetCache::GetRenderPass(RenderPassKey key) {
  ++lookup_count_;
  if (const auto found = render_passes_.find(key.key); found != render_passes_.end()) return found->second;
  // MSAA field 3 is invalid: not cached, so it cannot fill the map.
  if (key.msaa_samples() == 3) return VK_NULL_HANDLE;
  const VkSampleCountFlagBits samples = GetSampleCount(key.msaa_samples(), key.any_attachment());

  // One depth and at most four color attachments.
  std::array<VkAttachmentDescription, 5> attachments{};
  uint32_t attachment_count = 0;
  if (key.depth_used()) {
    VkAttachmentDescription& depth = attachments[attachment_count++];
    depth.format = GetDepthHostFormat(key.depth_format());
    depth.samples = samples;
    // Contents are loaded and stored because a pass continues on what earlier draws left in the
    // target. The initial and final layouts are equal, so the pass itself changes no layout:
    // Update must have transitioned the image beforehand.
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  }
  std::array<VkAttachmentReference, 4> color_references{};
  uint32_t color_count = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // A slot without a target stays VK_ATTACHMENT_UNUSED, which keeps shader output i tied to
    // color i. With depth, color 0 and color 2, the attachments are 0, 1 and 2, the references are
    // 1, unused and 2, and color_count is 3.
    color_references[i] = {VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    if (!key.color_used(i)) continue;
    color_references[i].attachment = attachment_count;
    VkAttachmentDescription& color = attachments[attachment_count++];
    // Must agree with the view chosen in GetFramebuffer, since Vulkan requires the view and the
    // attachment description to have the same format.
    color.format = key.color_uses_transfer_formats() ? GetColorTransferFormat(key.color_format(i), key.msaa_samples())
                                                     : GetColorHostFormat(key.color_format(i));
    color.samples = samples;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    color.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color_count = i + 1;
  }
  // Depth is added first when it is used, so its attachment index is 0.
  const VkAttachmentReference depth_reference = {0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = color_count;
  subpass.pColorAttachments = color_count ? color_references.data() : nullptr;
  subpass.pDepthStencilAttachment = key.depth_used() ? &depth_reference : nullptr;

  // Collects only the stages and accesses of the attachments in use, to order this pass against
  // work on the same images before and after it.
  VkPipelineStageFlags stages = 0;
  VkAccessFlags access = 0;
  if (key.depth_used()) {
    stages |= VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    access |= VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  }
  if (color_count) {
    stages |= VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    access |= VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  }
  const VkSubpassDependency dependencies[] = {
      {VK_SUBPASS_EXTERNAL, 0, stages, stages, access, access, VK_DEPENDENCY_BY_REGION_BIT},
      {0, VK_SUBPASS_EXTERNAL, stages, stages, access, access, VK_DEPENDENCY_BY_REGION_BIT},
  };
  auto info = MakeStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
  info.attachmentCount = attachment_count;
  info.pAttachments = attachment_count ? attachments.data() : nullptr;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  // Without attachments both masks are zero and there is nothing to order, so the dependencies are
  // left out.
  info.dependencyCount = key.any_attachment() ? 2 : 0;
  info.pDependencies = key.any_attachment() ? dependencies : nullptr;
  VkRenderPass render_pass = VK_NULL_HANDLE;
  if (command_processor_.dfn().vkCreateRenderPass(device_->device, &info, nullptr, &render_pass) != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError, "VulkanRenderTargetCache: Failed to create a render pass");
    render_pass = VK_NULL_HANDLE;
  }
  // A failure is stored as null too, so a key that can't be created is logged once and not retried
  // until the map is cleared.
  render_passes_.emplace(key.key, render_pass);
  return render_pass;
}

// Returns a pointer into framebuffers_, which is invalid once DestroyFramebuffersAndRenderPasses
// has run. Unlike a failed render pass, a failed framebuffer is not stored, so the next call tries
// again.
const VulkanRenderTargetCache::Framebuffer* VulkanRenderTargetCache::GetFramebuffer(
    RenderPassKey key, uint32_t pitch_tiles, const RenderTarget* const* targets) {
  ++lookup_count_;
  const FramebufferKey framebuffer_key = FramebufferKey::Make(key, pitch_tiles, targets);
  if (const auto found = framebuffers_.find(framebuffer_key); found != framebuffers_.end()) return &found->second;
  const VkRenderPass render_pass = GetRenderPass(key);
  if (!render_pass) return nullptr;

  std::array<VkImageView, 5> views{};
  uint32_t view_count = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    // Slot 0 is depth and slots 1 to 4 are colors 0 to 3. Views are packed without gaps, in the
    // attachment order of GetRenderPass. A key that uses a slot whose target is null gives no
    // framebuffer.
    if (!(i ? key.color_used(i - 1) : key.depth_used())) continue;
    const auto* target = static_cast<const VulkanRenderTarget*>(targets[i]);
    if (!target) return nullptr;
    views[view_count++] = !i ? target->view_depth_stencil()
                             : key.color_uses_transfer_formats() ? target->view_for_transfer() : target->view();
  }
  uint32_t guest_width = kMaxPitchPixels;
  uint32_t guest_height = kMaxPitchPixels;
  // A zero pitch keeps the maximum size. Otherwise the pitch in tiles counts samples, and at 4x
  // MSAA two samples lie side by side in a pixel: 10 tiles are 10 * kEdramTileWidthSamples pixels
  // wide at 1x and half that at 4x. At 2x the width stays whole, and GetRenderTargetHeight is
  // given the MSAA field for the rows.
  if (pitch_tiles) {
    guest_width = pitch_tiles * kEdramTileWidthSamples >> (key.msaa_samples() >= kMsaa4x ? 1 : 0);
    guest_height = GetRenderTargetHeight(pitch_tiles, key.msaa_samples());
  }
  auto info = MakeStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
  info.renderPass = render_pass;
  info.attachmentCount = view_count;
  info.pAttachments = view_count ? views.data() : nullptr;
  // The scaled size can exceed what the device accepts, so it is cut to the limits; the reduced
  // extent is what gets stored with the framebuffer.
  info.width = std::min(device_->maxFramebufferWidth, guest_width * draw_resolution_scale_x());
  info.height = std::min(device_->maxFramebufferHeight, guest_height * draw_resolution_scale_y());
  info.layers = 1;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  if (command_processor_.dfn().vkCreateFramebuffer(device_->device, &info, nullptr, &framebuffer) != VK_SUCCESS) {
    return nullptr;
  }
  const auto inserted =
      framebuffers_.emplace(framebuffer_key, Framebuffer{framebuffer, VkExtent2D{info.width, info.height}});
  return &inserted.first->second;
}

void VulkanRenderTargetCache::ClearCache() {
  // The framebuffers refer to image views owned by the render targets, so they go before the base
  // class clears its own cache.
  DestroyFramebuffersAndRenderPasses();
  RenderTargetCache::ClearCache();
  // Bound targets may be gone.
  last_update_targets_ = {};
}

// Per-draw binding and EDRAM access state.

void VulkanRenderTargetCache::SwitchEdramAccessState(EdramAccessState new_state) {
  // Staying in one state queues nothing here, even between two writes. Ordering writes within a
  // state is the task of FlushEdramShaderWrites.
  if (edram_access_state_ == new_state) return;
  // When the call reports a barrier, it also covers the writes pending from the old state, so the
  // buffer counts as clean. The access state changes whatever the call returns, because the next
  // switch must start from the new use.
  if (command_processor_.QueueBufferBarrier(edram_buffer_, 0, VK_WHOLE_SIZE, GetEdramAccessStage(edram_access_state_),
                                            GetEdramAccessStage(new_state), GetEdramAccessMask(edram_access_state_),
                                            GetEdramAccessMask(new_state))) {
    edram_write_state_ = EdramWriteState::kClean;
  }
  edram_access_state_ = new_state;
}

// Records that the current work writes the buffer, so it must be called after
// SwitchEdramAccessState. Compute writes count as unordered whatever the argument says. Fragment
// writes can only raise the level, so an ordered draw doesn't hide an earlier unordered write. In
// the read and copy states nothing is recorded.
void VulkanRenderTargetCache::RaiseEdramWriteState(EdramWriteState state) {
  if (edram_access_state_ == EdramAccessState::kComputeShaderWrite) {
    edram_write_state_ = EdramWriteState::kWrittenUnordered;
  } else if (edram_access_state_ == EdramAccessState::kFragmentShaderReadWrite) {
    edram_write_state_ = std::max(edram_write_state_, state);
  }
}

// Queues a barrier within the current state if the pending writes have reached the threshold.
// Update passes kWrittenUnordered, so a run of draws with only ordered writes goes on without a
// barrier between them. The barrier keeps stage and access the same on both sides, as it separates
// equal uses and doesn't change the state.
void VulkanRenderTargetCache::FlushEdramShaderWrites(EdramWriteState threshold) {
  if (edram_write_state_ < threshold) return;
  if (edram_access_state_ == EdramAccessState::kFragmentShaderReadWrite) {
    constexpr VkAccessFlags kReadWrite = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    command_processor_.QueueBufferBarrier(edram_buffer_, 0, VK_WHOLE_SIZE, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                                          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, kReadWrite, kReadWrite,
                                          VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, false);
  } else if (edram_access_state_ == EdramAccessState::kComputeShaderWrite) {
    command_processor_.QueueBufferBarrier(edram_buffer_, 0, VK_WHOLE_SIZE, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                                          VK_ACCESS_SHADER_WRITE_BIT, VK_QUEUE_FAMILY_IGNORED,
                                          VK_QUEUE_FAMILY_IGNORED, false);
  }
  edram_write_state_ = EdramWriteState::kClean;
  // The base class is told as well, so that its own tracking of the interlock path starts again
  // from this barrier.
  PixelShaderInterlockFullEDRAMBarrierPlaced();
}

// Tells whether the depth in the host image can differ from the value the guest would have stored.
// D24S8 differs when it is held as a 32-bit float. kD24FS8 is held as a 32-bit float on either
// path, so it matches only if the pixel shader already converts it.
bool VulkanRenderTargetCache::HostDepthDiffersFromGuest(DepthRenderTargetFormat format) const {
  switch (format) {
    case DepthRenderTargetFormat::kD24S8:
      return !choice_.depth_unorm24_supported;
    case DepthRenderTargetFormat::kD24FS8:
      return !depth_float24_convert_in_pixel_shader_;
  }
  return false;
}

// A target must fit both as an image and as a framebuffer attachment, so the smaller limit counts.
// Without a device the guest's maximum pitch stands in.
uint32_t VulkanRenderTargetCache::GetHostRenderTargetWidthLimit() const {
  return device_ ? std::min(device_->maxImageDimension2D, device_->maxFramebufferWidth) : kMaxPitchPixels;
}

uint32_t VulkanRenderTargetCache::GetHostRenderTargetHeightLimit() const {
  return device_ ? std::min(device_->maxImageDimension2D, device_->maxFramebufferHeight) : kMaxPitchPixels;
}

// SNORM images can hold only -1 to 1. The float fallback and the interlock path don't have that
// limit, so neither reports a clamp, and the full range setting turns it off for SNORM too.
bool VulkanRenderTargetCache::ClampsFixed16x2ToUnitRange() const {
  return path_ == RenderTargetPath::kHostRenderTargets && !choice_.r16g16_snorm_as_sfloat &&
         !settings().snorm16_render_target_full_range.Get();
}

// Has its own test because the two 16-bit formats fall back to float independently of each other.
bool VulkanRenderTargetCache::ClampsFixed16x4ToUnitRange() const {
  return path_ == RenderTargetPath::kHostRenderTargets && !choice_.r16g16b16a16_snorm_as_sfloat &&
         !settings().snorm16_render_target_full_range.Get();
}

// Describes the targets of the last Update for dynamic rendering, with the same load and store
// behavior and layouts as GetRenderPass. The output is cleared first, so on the interlock path,
// which has no attachments, the caller gets an empty description.
void VulkanRenderTargetCache::GetLastUpdateRenderingAttachments(
    VulkanCommandProcessor::RenderingAttachments& out) const {
  out = {};
  const RenderPassKey key = last_update_render_pass_key_;
  if (path_ != RenderTargetPath::kHostRenderTargets) return;
  const auto attachment = [](VkImageView view, VkImageLayout layout) {
    auto info = MakeStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    info.imageView = view;
    info.imageLayout = layout;
    info.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    info.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    return info;
  };
  if (key.depth_used() && last_update_targets_[0]) {
    const auto& depth = static_cast<const VulkanRenderTarget&>(*last_update_targets_[0]);
    out.depth = attachment(depth.view_depth_stencil(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    // Depth and stencil share one image, so both use the view that covers the two aspects.
    out.stencil = out.depth;
    out.has_depth = out.has_stencil = true;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    if (!key.color_used(i) || !last_update_targets_[1 + i]) continue;
    const auto& color = static_cast<const VulkanRenderTarget&>(*last_update_targets_[1 + i]);
    out.color[i] = attachment(color.view(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    // This is the highest used slot plus one and not the number of targets: colors 0 and 2 give 3,
    // and slot 1 stays as the initial clear left it.
    out.color_count = i + 1;
  }
}

// Prepares the targets for one draw. The base class goes first, since it decides which targets are
// bound and which transfers they need. A false result means that no matching render pass and
// framebuffer are ready, so the draw can't use the last_update_ fields.
bool VulkanRenderTargetCache::Update(bool is_rasterization_done, uint32_t normalized_depth_control,
                                     uint32_t normalized_color_mask, const Shader& vertex_shader) {
  if (!RenderTargetCache::Update(is_rasterization_done, normalized_depth_control, normalized_color_mask,
                                 vertex_shader)) {
    return false;
  }
  const uint32_t surface_info = registers().Get(xenos::reg::RB_SURFACE_INFO);
  // The MSAA field is in bits 16 and 17 and the pitch in pixels in the low 14 bits. For 0x00020500
  // the field is 2, so 4x, and the pitch is 0x500 = 1280.
  const uint32_t msaa_samples = (surface_info >> 16) & 3;

  if (path_ == RenderTargetPath::kPixelShaderInterlock) {
    // The order counts: the flush and the raise both look at the access state set here, and the
    // raise comes last so that the flush sees only the writes of earlier work.
    SwitchEdramAccessState(EdramAccessState::kFragmentShaderReadWrite);
    // Unordered writes must be visible before interlocked draws.
    FlushEdramShaderWrites(EdramWriteState::kWrittenUnordered);
    RaiseEdramWriteState(EdramWriteState::kWrittenOrdered);
    // Only the MSAA field goes into the key, as the interlock pass has no attachments.
    last_update_render_pass_key_ = {msaa_samples};
    last_update_render_pass_ = interlock_render_pass_;
    last_update_framebuffer_ = &interlock_framebuffer_;
    return true;
  }

  RenderTarget* const* bound = GetLastUpdateBoundTargets();
  const std::vector<Transfer>* transfers = GetLastUpdateTransfers();
  bool any_transfer = false;
  // Transfers bring in EDRAM contents that another target owned, so they have to be recorded
  // before the draw that builds on them. Layout transitions for the draw come at the end of this
  // method, after the transfers have used the images.
  for (uint32_t i = 0; i < 5; ++i) any_transfer |= bound[i] && !transfers[i].empty();
  if (any_transfer) RunTransfersAndResolveClears(5, bound, transfers, nullptr, nullptr);

  RenderPassKey key{msaa_samples};
  // There are two depth formats, so one bit of the resource format selects between them.
  if (bound[0]) key.SetDepth(DepthRenderTargetFormat(bound[0]->key().resource_format() & 1));
  for (uint32_t i = 0; i < 4; ++i) {
    if (bound[1 + i]) key.SetColor(i, ColorRenderTargetFormat(bound[1 + i]->key().resource_format()));
  }
  VkRenderPass render_pass = VK_NULL_HANDLE;
  const Framebuffer* framebuffer = nullptr;
  // With an unchanged key, the last pass is reused and its framebuffer becomes a candidate.
  // Otherwise framebuffer stays null, which forces the lookup further down.
  if (key == last_update_render_pass_key_ && last_update_render_pass_) {
    render_pass = last_update_render_pass_;
    framebuffer = last_update_framebuffer_;
  } else {
    render_pass = GetRenderPass(key);
    if (!render_pass) return false;
  }
  // Rounds the pitch up to whole tiles, counted in samples, so the pixels are doubled at 4x. One
  // pixel beyond a tile boundary takes another full tile. A pitch of 0 gives 0 tiles, which
  // GetFramebuffer treats as the maximum size.
  const uint32_t pitch_tiles =
      ((surface_info & 0x3FFF) * (msaa_samples >= kMsaa4x ? 2 : 1) + kEdramTileWidthSamples - 1) /
      kEdramTileWidthSamples;
  // The render pass key holds formats but not which images are bound, so the pitch and all five
  // target pointers must match before the old framebuffer is used again.
  if (!framebuffer || pitch_tiles != last_update_pitch_tiles_ ||
      !std::equal(bound, bound + 5, last_update_targets_.begin())) {
    framebuffer = GetFramebuffer(key, pitch_tiles, bound);
    if (!framebuffer) return false;
  }
  // Written only after both lookups have succeeded, so a failed update never leaves a new key
  // beside an old framebuffer.
  last_update_render_pass_key_ = key;
  last_update_render_pass_ = render_pass;
  last_update_pitch_tiles_ = pitch_tiles;
  std::copy(bound, bound + 5, last_update_targets_.begin());
  last_update_framebuffer_ = framebuffer;

  // Done even when the framebuffer is reused, because a target may have been sampled since the
  // last draw and left in another layout.
  for (uint32_t i = 0; i < 5; ++i) {
    if (bound[i]) TransitionToAttachment(static_cast<VulkanRenderTarget&>(*bound[i]));
  }
  return true;
}

// Requests the layout that the render passes declare as their initial layout. Depth needs both
// fragment test stages, as the tests can run before or after the shader. Read access is included
// because attachments are loaded, tested against and blended with.
void VulkanRenderTargetCache::TransitionToAttachment(VulkanRenderTarget& target) {
  const bool depth = target.key().is_depth();
  TransitionTarget(target,
                   depth ? VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT
                         : VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                   depth ? VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT
                         : VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                   depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}
void VulkanRenderTargetCache::CompletedSubmissionUpdated(uint64_t completed_submission) {
  // Lets the pool take back vertex buffers of submissions the GPU has finished.
  if (transfer_vertex_buffer_pool_) transfer_vertex_buffer_pool_->Reclaim(completed_submission);
}

void VulkanRenderTargetCache::EndSubmission() {
  // Must come before the commands are submitted, so that the GPU sees the transfer vertices
  // written by the CPU.
  if (transfer_vertex_buffer_pool_) transfer_vertex_buffer_pool_->FlushWrites();
}

// Render target objects.

VulkanRenderTargetCache::VulkanRenderTarget::~VulkanRenderTarget() { cache_.ReleaseRenderTargetObjects(*this); }

// The target keeps an index and not the set itself, and the index has meaning only in the pool it
// came from. The depth test here must therefore match the one in MakeRenderTarget.
VkDescriptorSet VulkanRenderTargetCache::VulkanRenderTarget::GetDescriptorSet() const {
  const SingleLayoutDescriptorSetPool* pool =
      key().is_depth() ? cache_.pool_sampled_image_pair_.get() : cache_.pool_sampled_image_.get();
  return pool->Get(descriptor_set_index_);
}

// Called from the destructor of a target, hence noexcept. It needs device_ to be set and the GPU
// to be finished with the target. Views are destroyed before their image, and the image before its
// memory. Color targets have no depth or stencil view, so null views are skipped.
void VulkanRenderTargetCache::ReleaseRenderTargetObjects(VulkanRenderTarget& target) noexcept {
  SingleLayoutDescriptorSetPool* pool =
      target.key().is_depth() ? pool_sampled_image_pair_.get() : pool_sampled_image_.get();
  if (pool) pool->Free(target.descriptor_set_index_);
  const DeviceFunctions& dfn = command_processor_.dfn();
  const VkDevice device = device_->device;
  for (VkImageView view : {target.view_transfer_, target.view_stencil_, target.view_depth_stencil_, target.view_}) {
    if (view) dfn.vkDestroyImageView(device, view, nullptr);
  }
  if (target.image_) dfn.vkDestroyImage(device, target.image_, nullptr);
  if (target.memory_) dfn.vkFreeMemory(device, target.memory_, nullptr);
}

// Creates the image, its views and its descriptor set, or returns null after logging and undoing
// the partial work. Until the last line the handles are owned by this method; after it, the
// destructor of the returned target releases them.
std::unique_ptr<VulkanRenderTargetCache::VulkanRenderTarget> VulkanRenderTargetCache::MakeRenderTarget(
    RenderTargetKey key) {
  const DeviceFunctions& dfn = command_processor_.dfn();
  const VkDevice device = device_->device;
  const uint32_t msaa = key.msaa_samples();
  // The tile pitch counts samples, so a pixel width at 4x MSAA is half of it, the same rule as in
  // GetFramebuffer. Both must agree, or the framebuffer could be larger than its image.
  const uint32_t width = key.pitch_tiles_at_32bpp() * kEdramTileWidthSamples >> (msaa >= kMsaa4x ? 1 : 0);
  const uint32_t host_width = width * draw_resolution_scale_x();
  const uint32_t host_height = GetRenderTargetHeight(key.pitch_tiles_at_32bpp(), msaa) * draw_resolution_scale_y();
  // This is the guest's count and is used in messages. The image takes its count from
  // GetSampleCount, which can be 4 for a 2x target.
  const uint32_t guest_samples = 1u << msaa;
  const bool depth = key.is_depth();
  const std::string format_name =
      depth ? GetDepthRenderTargetFormatName(DepthRenderTargetFormat(key.resource_format() & 1))
            : GetColorRenderTargetFormatName(ColorRenderTargetFormat(key.resource_format()));

  VkFormat format;
  VkFormat transfer_format = VK_FORMAT_UNDEFINED;
  if (depth) {
    format = GetDepthHostFormat(DepthRenderTargetFormat(key.resource_format() & 1));
  } else {
    format = GetColorHostFormat(ColorRenderTargetFormat(key.resource_format()));
    if (format == VK_FORMAT_UNDEFINED) {
      QEL_LOG(g_log, log::kError, "VulkanRenderTargetCache: Unknown {} render target format {}", "color",
              key.resource_format());
      return nullptr;
    }
    transfer_format = GetColorTransferFormat(ColorRenderTargetFormat(key.resource_format()), msaa);
    // VK_FORMAT_UNDEFINED is zero and means below that no separate transfer view is needed, since
    // the main view already has the right format.
    if (transfer_format == format) transfer_format = VK_FORMAT_UNDEFINED;
  }

  auto image_info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  // Vulkan allows a view in another format only on an image created as mutable. The flag is set
  // just where the transfer view needs it.
  image_info.flags = transfer_format ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0;
  image_info.imageType = VK_IMAGE_TYPE_2D;
  image_info.format = format;
  image_info.extent = {host_width, host_height, 1};
  image_info.mipLevels = 1;
  image_info.arrayLayers = 1;
  image_info.samples = GetSampleCount(msaa, true);
  image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Sampled usage is what lets transfers, dumps and resolves read the target later; without it the
  // descriptor write below would be invalid.
  image_info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | (depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                         : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
  image_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  image_info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // A zero pitch has no rows: no image can have that size.
  const auto image = host_width && host_height
                         ? CreateImageWithMemory(*device_, image_info, MemoryPurpose::kDeviceLocal)
                         : std::nullopt;
  if (!image) {
    QEL_LOG(g_log, log::kError, "VulkanRenderTarget: Failed to create a {}x{} {}xMSAA {} render target image",
            host_width, host_height, guest_samples, format_name);
    return nullptr;
  }

  VkImageView views[4] = {};  // main, depth/stencil, stencil, transfer
  // Destroys the views made so far, then the image and its memory. It doesn't free a descriptor
  // set, so allocating the set has to stay the last step that can fail.
  const auto fail = [&](std::string message) -> std::unique_ptr<VulkanRenderTarget> {
    QEL_LOG(g_log, log::kError, "{}", message);
    for (size_t i = std::size(views); i-- > 0;) {
      if (views[i]) dfn.vkDestroyImageView(device, views[i], nullptr);
    }
    dfn.vkDestroyImage(device, image->object, nullptr);
    dfn.vkFreeMemory(device, image->memory, nullptr);
    return nullptr;
  };
  const auto make_view = [&](VkFormat view_format, VkImageAspectFlags aspects, VkImageView& out) {
    auto info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = image->object;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = view_format;
    info.subresourceRange = {aspects, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    if (dfn.vkCreateImageView(device, &info, nullptr, &out) != VK_SUCCESS) {
      out = VK_NULL_HANDLE;
      return false;
    }
    return true;
  };
  if (!make_view(format, depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT, views[0])) {
    return fail(fmt::format("VulkanRenderTarget: Failed to create a {} view for a {}x{} {}xMSAA {} render target",
                            depth ? "depth" : "color", host_width, host_height, guest_samples, format_name));
  }
  // Three views are needed for depth. An attachment covers depth and stencil together, but a
  // sampled image descriptor may cover just one aspect, so each also gets a view of its own. The
  // main view in views[0] is the depth one.
  if (depth) {
    if (!make_view(format, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, views[1])) {
      return fail(fmt::format(
          "VulkanRenderTarget: Failed to create a depth/stencil view for a {}x{} {}xMSAA {} render target",
          host_width, host_height, guest_samples, format_name));
    }
    if (!make_view(format, VK_IMAGE_ASPECT_STENCIL_BIT, views[2])) {
      return fail(fmt::format("VulkanRenderTarget: Failed to create a stencil view for a {}x{} {}xMSAA render target",
                              host_width, host_height, guest_samples));
    }
  } else if (transfer_format && !make_view(transfer_format, VK_IMAGE_ASPECT_COLOR_BIT, views[3])) {
    return fail(fmt::format("VulkanRenderTarget: Failed to create a transfer view for a {}x{} {}xMSAA {} render target",
                            host_width, host_height, guest_samples, format_name));
  }

  SingleLayoutDescriptorSetPool& pool = depth ? *pool_sampled_image_pair_ : *pool_sampled_image_;
  const size_t set_index = pool.Allocate();
  if (set_index == SingleLayoutDescriptorSetPool::kNone) {
    return fail(fmt::format("VulkanRenderTargetCache: Failed to allocate sampled image descriptors for a {} render "
                            "target",
                            depth ? "depth/stencil" : "color"));
  }
  // For color, the transfer view is preferred, so shaders that sample the target receive raw
  // integers where the format allows it. Their sampler type must match the is_integer result of
  // GetColorTransferFormat. The image has to be in the shader read layout whenever the set is
  // used.
  VkDescriptorImageInfo image_infos[2] = {
      {VK_NULL_HANDLE, depth ? views[0] : (views[3] ? views[3] : views[0]), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
      {VK_NULL_HANDLE, views[2], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
  };
  auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = pool.Get(set_index);
  // For depth, two descriptors are written starting at binding 0, which holds one. Vulkan carries
  // the second over to binding 1, and this is allowed because CreateSetLayout gives both bindings
  // the same type and stages.
  write.descriptorCount = depth ? 2 : 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  write.pImageInfo = image_infos;
  dfn.vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);

  // Ownership of every handle and of the set index passes to the target here.
  return std::make_unique<VulkanRenderTarget>(key, *this, image->object, image->memory, views[0], views[1], views[2],
                                              views[3], set_index);
}

}  // namespace qel::gpu::vulkan
