/*
 * Owns the Vulkan side of the guest GPU context: it creates the shared device objects, groups
 * recorded work into submissions and frames, and recycles resources once the GPU has finished with
 * them. BeginSubmission opens a submission and, for guest commands, a frame; work is then recorded
 * into command_list_, which EndSubmission replays into a real command buffer and submits with a
 * fence. AwaitSubmission takes finished fences from the front of their queue and advances
 * submission_completed_, and ReclaimCompleted frees or reuses what those submissions held.
 * Submission numbers therefore follow from submission_completed_ plus the fences in flight, and
 * the deferred queues rely on that ascending order. SetupContext has to succeed before work can be
 * recorded, and ShutdownContext drains the GPU before it takes everything down.
 */
#include "gpu/vulkan/vulkan_command_processor.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "gpu/core/draw_decisions.h"
#include "gpu/core/texture_cache.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "gpu/vulkan/vulkan_graphics_driver.h"
#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_pipeline_cache.h"
#include "gpu/vulkan/vulkan_provider.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "gpu/vulkan/vulkan_texture_cache.h"
#include "gpu/vulkan/vulkan_util.h"
#include "runtime/app/host_interfaces.h"

namespace qel::gpu::vulkan {

namespace {

constexpr uint32_t kTransientSetsPerPage = 32768;
// Five descriptors for each set, the size of the constants layout built in SetupContext: 5 * 32768
// = 163840.
constexpr VkDescriptorPoolSize kUniformBufferPage[] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 163840}};
// Two for each set, so a page can be filled with storage buffer pairs alone: 2 * 32768 = 65536.
constexpr VkDescriptorPoolSize kStorageBufferPage[] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 65536}};
// A budget averaged over the page, two images and one sampler per set. A set may take more as long
// as others take less.
constexpr VkDescriptorPoolSize kTexturePage[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 65536},
                                                 {VK_DESCRIPTOR_TYPE_SAMPLER, 32768}};
// 2 MiB, 2097152 bytes, before SetupContext rounds it up to the device's uniform buffer alignment.
constexpr uint64_t kUniformBufferPageSize = 2u << 20;

}  // namespace

// Creates no Vulkan object; that waits for SetupContext, which first obtains the device.
VulkanCommandProcessor::VulkanCommandProcessor(XenosGraphicsDriverBase& driver, const TitleInfo& title,
                                               IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch,
                                               IGuestInterrupts& interrupts)
    : CommandProcessor(driver, title, memory, write_watch, interrupts) {}

// Shutdown is called here because once a base destructor runs, this class's members are gone and
// virtual calls no longer reach its overrides.
VulkanCommandProcessor::~VulkanCommandProcessor() {
  // The worker (and with it ShutdownContext) ends before the members go.
  Shutdown();
}

// Returns null when the driver has no provider, which SetupContext reports as a failure. The cast
// is unchecked, so the processor has to be paired with a driver whose provider is the Vulkan one.
const VulkanLogicalDevice* VulkanCommandProcessor::GetVulkanDevice() const {
  auto* provider = static_cast<VulkanProvider*>(GetGraphicsDriver().GetProvider());
  return provider ? provider->logical_device() : nullptr;
}

// The cast is unchecked here too: the driver must be a VulkanXenosGraphicsDriver.
const VulkanSettings& VulkanCommandProcessor::GetVulkanSettings() const {
  return static_cast<VulkanXenosGraphicsDriver&>(GetGraphicsDriver()).vulkan_settings();
}

// Picks how many equal storage buffer bindings the shared memory is split into so that each fits
// the device's range limit. A limit of 0x18000000 is below 0x20000000 but above 0x10000000, so the
// answer is 2 and each binding covers half of the buffer. The final 4 needs no test, because
// Vulkan guarantees a limit of at least 0x08000000.
uint32_t VulkanCommandProcessor::SharedMemoryBindingCountFor(uint64_t max_storage_buffer_range) {
  if (max_storage_buffer_range >= 0x20000000) return 1;
  if (max_storage_buffer_range >= 0x10000000) return 2;
  return 4;
}

// Makes a layout with one descriptor at binding 0. It returns a null handle on failure without
// logging, so the caller supplies the message; the caller also owns the result. device_ and dfn_
// must be set already.
VkDescriptorSetLayout VulkanCommandProcessor::CreateSingleBindingLayout(VkDescriptorType type,
                                                                        VkShaderStageFlags stages) {
  VkDescriptorSetLayoutBinding binding = {0, type, 1, stages, nullptr};
  auto info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  info.bindingCount = 1;
  info.pBindings = &binding;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  if (dfn_.vkCreateDescriptorSetLayout(device_->device, &info, nullptr, &layout) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return layout;
}

// Builds the context from the bottom up and returns false at the first step that fails. What was
// created by then stays in the members, where ShutdownContext can release it, since it skips null
// handles. The order matters: several objects take references to earlier ones, and the shared
// memory layout depends on the path the render target cache has chosen.
bool VulkanCommandProcessor::SetupContext() {
  const auto fail = [](std::string_view message) {
    QEL_LOG(g_log, log::kError, "{}", message);
    return false;
  };
  if (!CommandProcessor::SetupContext()) return fail("Failed to initialize base command processor context");
  device_ = GetVulkanDevice();
  if (!device_) return fail("Failed to initialize base command processor context: no Vulkan device");
  dfn_ = device_->functions;
  // The hook is given the table before the first call is made through it.
  if (function_table_hook_) function_table_hook_(dfn_);
  const VkDevice device = device_->device;

  InvalidateAllVertexBufferResidency();

  // Two views of the same draw stages: the pipeline stage mask goes to the shared memory and the
  // texture cache, while the shader stage mask says which stages may read the descriptors of guest
  // vertex work.
  draw_pipeline_stage_mask_ = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  draw_vertex_stage_mask_ = VK_SHADER_STAGE_VERTEX_BIT;
  if (device_->tessellationShader) {
    // Added only with the feature present, as Vulkan forbids naming tessellation pipeline stages
    // in a barrier when tessellation is not enabled.
    draw_pipeline_stage_mask_ |= VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT |
                                 VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT;
    draw_vertex_stage_mask_ |= VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT | VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;
  }

  // Dropped first so that an old pool is gone before its successor is made; a plain assignment
  // would keep both alive for a moment.
  uniform_buffer_pool_.reset();
  // The lower bound of 1 keeps the division below from dividing by zero. The page size is rounded
  // up to a multiple of the alignment; with an alignment of 256, 2097152 is already a multiple and
  // stays as it is.
  const uint64_t alignment = std::max<uint64_t>(device_->minUniformBufferOffsetAlignment, 1);
  uniform_buffer_pool_ = std::make_unique<VulkanUploadBufferPool>(
      *device_, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, (kUniformBufferPageSize + alignment - 1) / alignment * alignment);
  transient_uniform_buffers_ =
      std::make_unique<LinkedTypeDescriptorSetAllocator>(*device_, kUniformBufferPage, 1, kTransientSetsPerPage);
  transient_storage_buffers_ =
      std::make_unique<LinkedTypeDescriptorSetAllocator>(*device_, kStorageBufferPage, 1, kTransientSetsPerPage);
  transient_textures_ =
      std::make_unique<LinkedTypeDescriptorSetAllocator>(*device_, kTexturePage, 2, kTransientSetsPerPage);

  // Descriptor set layouts shared with the translated shaders.
  auto layout_info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  // MakeStruct left bindingCount at zero, so this layout has no bindings. The same layout_info is
  // refilled for each layout after it, and a field keeps its last value until it is set again.
  if (dfn_.vkCreateDescriptorSetLayout(device, &layout_info, nullptr, &descriptor_set_layout_empty_) != VK_SUCCESS) {
    return fail("Failed to create an empty Vulkan descriptor set layout");
  }
  VkShaderStageFlags guest_stages = draw_vertex_stage_mask_ | VK_SHADER_STAGE_FRAGMENT_BIT;
  // Binding 0 is visible to more stages than the other four: geometry shaders, where the device
  // has them, read it as well.
  VkShaderStageFlags system_stages = guest_stages;
  if (device_->geometryShader) system_stages |= VK_SHADER_STAGE_GEOMETRY_BIT;
  if (device_->tessellationShader) system_stages |= VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT;
  // Vertex and fragment stages have a binding each at 1 and 2, while 3 and 4 are shared by both.
  // All five are uniform buffers, which is what kUniformBufferPage is sized for.
  const VkDescriptorSetLayoutBinding constants[] = {
      {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, system_stages, nullptr},
      {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, draw_vertex_stage_mask_, nullptr},
      {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
      {3, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, guest_stages, nullptr},
      {4, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, guest_stages, nullptr},
  };
  layout_info.bindingCount = 5;
  layout_info.pBindings = constants;
  if (dfn_.vkCreateDescriptorSetLayout(device, &layout_info, nullptr, &descriptor_set_layout_constants_) !=
      VK_SUCCESS) {
    return fail("Failed to create a Vulkan descriptor set layout for guest draw constant buffers");
  }
  const VkDescriptorSetLayoutBinding storage[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
  };
  // The single-buffer layout uses just the first entry of the array; raising the count to 2 below
  // takes in the second without setting pBindings again.
  layout_info.bindingCount = 1;
  layout_info.pBindings = storage;
  if (dfn_.vkCreateDescriptorSetLayout(device, &layout_info, nullptr, &descriptor_set_layout_storage_buffer_compute_) !=
      VK_SUCCESS) {
    return fail("Failed to create a Vulkan descriptor set layout for a storage buffer bound to the compute shader");
  }
  layout_info.bindingCount = 2;
  if (dfn_.vkCreateDescriptorSetLayout(device, &layout_info, nullptr,
                                       &descriptor_set_layout_storage_buffer_pair_compute_) != VK_SUCCESS) {
    return fail("Failed to create a Vulkan descriptor set layout for 2 storage buffers bound to the compute shader");
  }

  // Shared memory comes first because the primitive processor and the texture cache are
  // constructed with a reference to it. ShutdownContext releases these objects in the reverse of
  // the order used here.
  shared_memory_ = std::make_unique<VulkanSharedMemory>(*this, memory(), write_watch(), draw_pipeline_stage_mask_);
  if (!shared_memory_->Initialize()) return fail("Failed to initialize shared memory");
  primitive_processor_ = std::make_unique<VulkanPrimitiveProcessor>(registers(), GetXenosSettings(), memory(),
                                                                    write_watch(), *shared_memory_, *this);
  if (!primitive_processor_->Initialize()) return fail("Failed to initialize the geometric primitive processor");

  // Has to be settled before the render target cache is initialized and the shared memory layout
  // is made, since both are given this count.
  shared_memory_binding_count_ = SharedMemoryBindingCountFor(device_->maxStorageBufferRange);

  // The texture and render target caches draw at the clamped scale.
  uint32_t scale_x, scale_y;
  // False means that the scale was reduced, not that setup failed: scale_x and scale_y hold the
  // values to use in either case.
  if (!TextureCache::GetConfigDrawResolutionScale(GetGraphicsDriver().GetResolutionScaleX(),
                                                  GetGraphicsDriver().GetResolutionScaleY(), scale_x, scale_y)) {
    QEL_LOG(g_log, log::kWarning,
            "The requested draw resolution scale is not supported by the emulator, reducing to {}x{}", scale_x,
            scale_y);
  }
  // Said once per context, as information: the player chose the scale, and
  // nothing is wrong.
  if (scale_x > 1 || scale_y > 1) {
    QEL_LOG(g_log, log::kInfo,
            "Vulkan draw resolution scaling is experimental and may not affect all titles correctly");
  }

  if (!device_->fragmentStoresAndAtomics) {
    return fail(
        "Vulkan fragmentStoresAndAtomics is required for GPU emulation and D3D12 parity, but unsupported by the "
        "selected device");
  }
  if (!device_->vertexPipelineStoresAndAtomics) {
    return fail(
        "Vulkan vertexPipelineStoresAndAtomics is required for GPU emulation and D3D12 parity, but unsupported by "
        "the selected device");
  }
  // The messages name the keys as a player writes them.
  if (!device_->geometryShader) {
    // The setting chooses between refusing the device and carrying on with a warning. In the
    // second case system_stages has already been built without the geometry bit.
    if (device_->require_geometry_shader) {
      return fail(
          "Vulkan geometryShader is required for GPU emulation (gpu.vulkan.require_geometry_shader=true), but "
          "unsupported by the selected device");
    }
    QEL_LOG(g_log, log::kWarning,
            "Vulkan geometryShader is not supported by the device. Primitive fallback conversion/expansion paths "
            "will be used");
  }
  if (!device_->fillModeNonSolid) {
    // Decided like the geometry shader above: a hard failure only if the setting demands the
    // feature.
    if (device_->require_fill_mode_non_solid) {
      return fail(
          "Vulkan fillModeNonSolid is required for GPU emulation (gpu.vulkan.require_fill_mode_non_solid=true), but "
          "unsupported by the selected device");
    }
    QEL_LOG(g_log, log::kWarning,
            "Vulkan fillModeNonSolid is not supported by the device. Line/point polygon modes will fall back to "
            "solid fill");
  }

  render_target_cache_ = std::make_unique<VulkanRenderTargetCache>(registers(), GetXenosSettings(), memory(), scale_x,
                                                                   scale_y, *this);
  if (!render_target_cache_->Initialize(shared_memory_binding_count_)) {
    // A cache that failed to initialize is dropped at once, so that null checks such as the one in
    // UpdateRenderTargets keep it out of use.
    render_target_cache_.reset();
    return fail("Failed to initialize the render target cache");
  }
  // A second, non-owning pointer to the cache; ShutdownContext clears it together with the owner.
  draw_render_target_cache_ = render_target_cache_.get();

  pipeline_cache_ = std::make_unique<VulkanPipelineCache>(*this, registers(), *render_target_cache_,
                                                          draw_vertex_stage_mask_);
  if (!pipeline_cache_->Initialize()) {
    pipeline_cache_.reset();
    return fail("Failed to initialize the graphics pipeline cache");
  }
  texture_cache_ = VulkanTextureCache::Create(registers(), GetXenosSettings(), *shared_memory_, scale_x, scale_y, *this,
                                              draw_pipeline_stage_mask_);
  if (!texture_cache_) return fail("Failed to initialize the texture cache");
  draw_texture_cache_ = texture_cache_.get();
  draw_texture_source_ = &texture_cache_draw_source_;
  // Filled only when empty, so a swap source chosen before setup is kept, whereas the draw source
  // above is always replaced.
  if (!swap_texture_source_) swap_texture_source_ = &texture_cache_swap_source_;
  // The path is asked for after the render target cache has been initialized, which is why the
  // shared memory layout is created this late and not with the others.
  const bool edram_binding = render_target_cache_->GetPath() == RenderTargetPath::kPixelShaderInterlock;

  // The fragment shader interlock path adds the EDRAM buffer as binding 1.
  const VkDescriptorSetLayoutBinding shared_memory[] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, shared_memory_binding_count_, guest_stages, nullptr},
      {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
  };
  // The array always describes both bindings; the count hides the EDRAM entry on the other paths.
  // The descriptor pool and the writes below follow the same flag and must agree with it.
  layout_info.bindingCount = edram_binding ? 2 : 1;
  layout_info.pBindings = shared_memory;
  if (dfn_.vkCreateDescriptorSetLayout(device, &layout_info, nullptr, &descriptor_set_layout_shared_memory_and_edram_) !=
      VK_SUCCESS) {
    return fail("Failed to create a Vulkan descriptor set layout for the shared memory and the EDRAM");
  }

  // The one set of the shared memory (and, on the interlock path, the EDRAM).
  const VkDescriptorPoolSize shared_memory_pool_size = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                                        shared_memory_binding_count_ + (edram_binding ? 1 : 0)};
  // Sized for exactly one set. With four shared memory bindings on the interlock path it holds 4 +
  // 1 = 5 storage buffer descriptors.
  auto shared_memory_pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  shared_memory_pool_info.maxSets = 1;
  shared_memory_pool_info.poolSizeCount = 1;
  shared_memory_pool_info.pPoolSizes = &shared_memory_pool_size;
  if (dfn_.vkCreateDescriptorPool(device, &shared_memory_pool_info, nullptr, &shared_memory_and_edram_pool_) !=
      VK_SUCCESS) {
    shared_memory_and_edram_pool_ = VK_NULL_HANDLE;
    return fail("Failed to create the Vulkan descriptor pool for shared memory and EDRAM");
  }
  auto shared_memory_set_info = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  shared_memory_set_info.descriptorPool = shared_memory_and_edram_pool_;
  shared_memory_set_info.descriptorSetCount = 1;
  shared_memory_set_info.pSetLayouts = &descriptor_set_layout_shared_memory_and_edram_;
  if (dfn_.vkAllocateDescriptorSets(device, &shared_memory_set_info, &shared_memory_and_edram_set_) != VK_SUCCESS) {
    shared_memory_and_edram_set_ = VK_NULL_HANDLE;
    return fail("Failed to allocate the Vulkan descriptor set for shared memory and EDRAM");
  }
  // Four entries are enough, as SharedMemoryBindingCountFor returns 1, 2 or 4.
  std::array<VkDescriptorBufferInfo, 4> shared_memory_ranges{};
  const VkDeviceSize binding_range = SharedMemory::kBufferSize / shared_memory_binding_count_;
  // The ranges lie end to end and become array elements of binding 0. With a count of 4, element 3
  // starts at three quarters of the buffer and covers the last quarter.
  for (uint32_t i = 0; i < shared_memory_binding_count_; ++i) {
    shared_memory_ranges[i] = {shared_memory_->buffer(), i * binding_range, binding_range};
  }
  auto shared_memory_write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  shared_memory_write.dstSet = shared_memory_and_edram_set_;
  shared_memory_write.descriptorCount = shared_memory_binding_count_;
  shared_memory_write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  shared_memory_write.pBufferInfo = shared_memory_ranges.data();
  dfn_.vkUpdateDescriptorSets(device, 1, &shared_memory_write, 0, nullptr);
  // The same write structure is reused: the set and the descriptor type carry over, and only the
  // binding, the count and the buffer change.
  if (edram_binding) {
    const VkDescriptorBufferInfo edram = {render_target_cache_->edram_buffer(), 0, VK_WHOLE_SIZE};
    shared_memory_write.dstBinding = 1;
    shared_memory_write.descriptorCount = 1;
    shared_memory_write.pBufferInfo = &edram;
    dfn_.vkUpdateDescriptorSets(device, 1, &shared_memory_write, 0, nullptr);
  }

  if (!SetupPresentationObjects()) return false;

  system_constants_ = {};
  guest_system_constants_ = {};
  // Zero marks no constant buffer as current, so nothing left from an earlier context is taken for
  // valid. BeginSubmission clears the mask again for each frame.
  constant_buffers_up_to_date_ = 0;
  return true;
}

// Creates the gamma ramp storage in one of two forms. Preferred is a buffer in device memory that
// the CPU can write directly, with all slots in it. Otherwise the device buffer has a single slot
// and the CPU writes into an upload buffer instead. gamma_ramp_mapping_ points at whichever memory
// the CPU writes, and gamma_ramp_buffer_slots_ tells the rest of the setup which form was chosen.
bool VulkanCommandProcessor::CreateGammaRampBuffer() {
  const VkDevice device = device_->device;
  constexpr VkDeviceSize kMappedSize = kGammaRampSlotBytes * kGammaRampSlotCount;
  // Directly mapped: device-local and host-visible memory, uncached first.
  auto buffer_info = MakeStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  buffer_info.size = kMappedSize;
  buffer_info.usage = VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
  buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (dfn_.vkCreateBuffer(device, &buffer_info, nullptr, &gamma_ramp_buffer_) == VK_SUCCESS) {
    VkMemoryRequirements requirements;
    dfn_.vkGetBufferMemoryRequirements(device, gamma_ramp_buffer_, &requirements);
    // Each mask has one bit per memory type. If the buffer allows 0b1111, device-local is 0b0111
    // and host-visible 0b1110, the candidates are 0b0110; with type 2 cached, uncached is 0b0010
    // and countr_zero picks type 1. Cached types are used only if no uncached one qualifies.
    const uint32_t candidates =
        requirements.memoryTypeBits & device_->memory_types_device_local & device_->memory_types_host_visible;
    const uint32_t uncached = candidates & ~device_->memory_types_host_cached;
    const uint32_t chosen = uncached ? uncached : candidates;
    bool mapped = false;
    // With no suitable type the mask is zero, for which countr_zero would return 32, not a valid
    // type index. The staging form is used then.
    if (chosen) {
      auto allocate = MakeStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
      allocate.allocationSize = requirements.size;
      allocate.memoryTypeIndex = uint32_t(std::countr_zero(chosen));
      auto dedicated = MakeStruct<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
      dedicated.buffer = gamma_ramp_buffer_;
      // The dedicated allocation structure may be chained only where it is known: through the
      // extension, or from Vulkan 1.1, which made it core.
      if (device_->ext_VK_KHR_dedicated_allocation || device_->apiVersion >= kApiVersion1_1) {
        allocate.pNext = &dedicated;
      }
      if (dfn_.vkAllocateMemory(device, &allocate, nullptr, &gamma_ramp_buffer_memory_) == VK_SUCCESS &&
          dfn_.vkBindBufferMemory(device, gamma_ramp_buffer_, gamma_ramp_buffer_memory_, 0) == VK_SUCCESS &&
          dfn_.vkMapMemory(device, gamma_ramp_buffer_memory_, 0, VK_WHOLE_SIZE, 0, &gamma_ramp_mapping_) ==
              VK_SUCCESS) {
        mapped = true;
      }
    }
    if (mapped) {
      gamma_ramp_buffer_slots_ = kGammaRampSlotCount;
      return true;
    }
    // Undoes the partial attempt so that the staging form starts from null handles. Reaching this
    // point with memory allocated means that binding or mapping failed.
    dfn_.vkDestroyBuffer(device, gamma_ramp_buffer_, nullptr);
    gamma_ramp_buffer_ = VK_NULL_HANDLE;
    if (gamma_ramp_buffer_memory_) dfn_.vkFreeMemory(device, gamma_ramp_buffer_memory_, nullptr);
    gamma_ramp_buffer_memory_ = VK_NULL_HANDLE;
    gamma_ramp_mapping_ = nullptr;
  }

  // Staging: one slot on the device, three in an upload buffer.
  auto buffer = CreateBufferWithMemory(*device_, kGammaRampSlotBytes,
                                       VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT,
                                       MemoryPurpose::kDeviceLocal);
  if (!buffer) {
    QEL_LOG(g_log, log::kError, "Failed to create the gamma ramp buffer");
    return false;
  }
  // Handles go into the members right away, so that ShutdownContext can free them even if the
  // upload buffer below fails.
  gamma_ramp_buffer_ = buffer->object;
  gamma_ramp_buffer_memory_ = buffer->memory;
  auto upload =
      CreateBufferWithMemory(*device_, kMappedSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryPurpose::kUpload);
  if (!upload) {
    QEL_LOG(g_log, log::kError, "Failed to create the gamma ramp upload buffer");
    return false;
  }
  gamma_ramp_upload_buffer_ = upload->object;
  gamma_ramp_upload_memory_ = upload->memory;
  // In this form the mapping is of the upload memory, so what the CPU writes reaches the device
  // buffer only through a copy.
  if (dfn_.vkMapMemory(device, gamma_ramp_upload_memory_, 0, VK_WHOLE_SIZE, 0, &gamma_ramp_mapping_) != VK_SUCCESS) {
    gamma_ramp_mapping_ = nullptr;
    QEL_LOG(g_log, log::kError, "Failed to map the gamma ramp upload buffer");
    return false;
  }
  // One slot on the device means one pair of views and one pair of gamma descriptor sets in
  // SetupPresentationObjects.
  gamma_ramp_buffer_slots_ = 1;
  return true;
}

// Creates what putting a frame on screen needs: gamma ramp views, descriptor sets, pipeline
// layouts, the gamma render pass and the built-in pipelines. The gamma buffer comes first, because
// its slot count determines how many views and sets follow. Failures are logged here, so
// SetupContext only passes the result on.
bool VulkanCommandProcessor::SetupPresentationObjects() {
  const auto fail = [](std::string_view message) {
    QEL_LOG(g_log, log::kError, "{}", message);
    return false;
  };
  const VkDevice device = device_->device;
  if (!CreateGammaRampBuffer()) return false;

  // Views are stored in pairs, the table at an even index and the PWL data at the odd index after
  // it. Slot 2 has its table at view 4 and its PWL data at view 5.
  for (uint32_t slot = 0; slot < gamma_ramp_buffer_slots_; ++slot) {
    auto view_info = MakeStruct<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
    view_info.buffer = gamma_ramp_buffer_;
    view_info.format = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    view_info.offset = VkDeviceSize{slot} * kGammaRampSlotBytes;
    view_info.range = kGammaRampTableBytes;
    if (dfn_.vkCreateBufferView(device, &view_info, nullptr, &gamma_ramp_views_[slot * 2]) != VK_SUCCESS) {
      return fail("Failed to create a 256-entry table gamma ramp buffer view");
    }
  }
  for (uint32_t slot = 0; slot < gamma_ramp_buffer_slots_; ++slot) {
    auto view_info = MakeStruct<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
    view_info.buffer = gamma_ramp_buffer_;
    view_info.format = VK_FORMAT_R16G16_UINT;
    // Within a slot the PWL data begins right after the table. This relies on the writer of the
    // ramp using the same arrangement.
    view_info.offset = VkDeviceSize{slot} * kGammaRampSlotBytes + kGammaRampTableBytes;
    view_info.range = kGammaRampPWLBytes;
    if (dfn_.vkCreateBufferView(device, &view_info, nullptr, &gamma_ramp_views_[slot * 2 + 1]) != VK_SUCCESS) {
      return fail("Failed to create a PWL gamma ramp buffer view");
    }
  }

  // The source image and the gamma ramp are read by either a fragment or a compute shader, so both
  // pipeline kinds can share these layouts. The two layouts after them are for compute alone.
  constexpr VkShaderStageFlags kFragmentCompute = VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
  if (!(present_layout_sampled_image_ =
            CreateSingleBindingLayout(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kFragmentCompute))) {
    return fail("Failed to create the presentation sampled image descriptor set layout");
  }
  if (!(present_layout_uniform_texel_buffer_ =
            CreateSingleBindingLayout(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, kFragmentCompute))) {
    return fail("Failed to create the presentation uniform texel buffer descriptor set layout");
  }
  if (!(present_layout_combined_image_sampler_ =
            CreateSingleBindingLayout(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_COMPUTE_BIT))) {
    return fail("Failed to create the presentation combined image sampler descriptor set layout");
  }
  if (!(present_layout_storage_image_ =
            CreateSingleBindingLayout(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_SHADER_STAGE_COMPUTE_BIT))) {
    return fail("Failed to create the presentation storage image descriptor set layout");
  }

  // Two sets per slot, table and PWL: three directly mapped slots need 6 sets, the single staged
  // slot needs 2.
  const uint32_t gamma_sets = gamma_ramp_buffer_slots_ * 2;
  const VkDescriptorPoolSize pool_sizes[] = {
      {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kMaxFramesInFlight},
      {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kMaxFramesInFlight},
      {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kMaxFramesInFlight * 2},
      {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, gamma_sets},
  };
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  // The four groups per frame in flight are the source, the FXAA source, the destination and the
  // FXAA destination. The last two share the storage image layout, which is why that pool size is
  // doubled. A new group of sets has to be added to both the pool sizes and this sum.
  pool_info.maxSets = gamma_sets + kMaxFramesInFlight * 4;
  pool_info.poolSizeCount = 4;
  pool_info.pPoolSizes = pool_sizes;
  if (dfn_.vkCreateDescriptorPool(device, &pool_info, nullptr, &present_descriptor_pool_) != VK_SUCCESS) {
    return fail("Failed to create the presentation descriptor pool");
  }
  // Allocates one set per call, so that a single layout pointer serves any count. Sets obtained
  // before a failure are not returned one by one; they go when the pool is destroyed.
  const auto allocate = [&](VkDescriptorSetLayout layout, VkDescriptorSet* sets, uint32_t count) {
    auto info = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    info.descriptorPool = present_descriptor_pool_;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    for (uint32_t i = 0; i < count; ++i) {
      if (dfn_.vkAllocateDescriptorSets(device, &info, &sets[i]) != VK_SUCCESS) return false;
    }
    return true;
  };
  if (!allocate(present_layout_uniform_texel_buffer_, gamma_ramp_sets_.data(), gamma_sets)) {
    return fail("Failed to allocate the gamma ramp descriptor sets");
  }
  if (!allocate(present_layout_sampled_image_, present_source_sets_.data(), kMaxFramesInFlight)) {
    return fail("Failed to allocate the presentation source image descriptor sets");
  }
  if (!allocate(present_layout_combined_image_sampler_, fxaa_source_sets_.data(), kMaxFramesInFlight)) {
    return fail("Failed to allocate the presentation FXAA source image descriptor sets");
  }
  if (!allocate(present_layout_storage_image_, present_destination_sets_.data(), kMaxFramesInFlight)) {
    return fail("Failed to allocate the presentation destination storage image descriptor sets");
  }
  if (!allocate(present_layout_storage_image_, fxaa_destination_sets_.data(), kMaxFramesInFlight)) {
    return fail("Failed to allocate the presentation FXAA destination storage image descriptor sets");
  }
  // Only the gamma sets are written here, since their buffer views last as long as the context. No
  // image for the other sets exists in this method.
  for (uint32_t i = 0; i < gamma_sets; ++i) {
    auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = gamma_ramp_sets_[i];
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    // Set 2k is slot k's table view, set 2k + 1 its PWL view.
    write.pTexelBufferView = &gamma_ramp_views_[i];
    dfn_.vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
  }

  // Clamping to the edge keeps filtered reads at the border from wrapping to the opposite side.
  // The fields left at zero matter too: anisotropy stays off, so maxAnisotropy has no effect, and
  // a maximum level of detail of 0 restricts sampling to the base level.
  auto sampler_info = MakeStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  sampler_info.magFilter = VK_FILTER_LINEAR;
  sampler_info.minFilter = VK_FILTER_LINEAR;
  sampler_info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  sampler_info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler_info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler_info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler_info.maxAnisotropy = 1.0f;
  sampler_info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
  if (dfn_.vkCreateSampler(device, &sampler_info, nullptr, &fxaa_sampler_) != VK_SUCCESS) {
    return fail("Failed to create the presentation FXAA sampler");
  }

  // The order of the list is the set numbering that the shaders see. Push constants, where asked
  // for, are visible to compute only.
  const auto create_layout = [&](std::initializer_list<VkDescriptorSetLayout> sets, uint32_t push_bytes,
                                 VkPipelineLayout& layout) {
    const std::vector<VkDescriptorSetLayout> set_layouts(sets);
    const VkPushConstantRange push = {VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes};
    auto info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    info.setLayoutCount = uint32_t(set_layouts.size());
    info.pSetLayouts = set_layouts.data();
    // Zero bytes means no range at all, as Vulkan does not allow a push constant range of size
    // zero.
    info.pushConstantRangeCount = push_bytes ? 1 : 0;
    info.pPushConstantRanges = push_bytes ? &push : nullptr;
    return dfn_.vkCreatePipelineLayout(device, &info, nullptr, &layout) == VK_SUCCESS;
  };
  if (!create_layout({present_layout_uniform_texel_buffer_, present_layout_sampled_image_}, 0,
                     gamma_ramp_pipeline_layout_)) {
    return fail("Failed to create the gamma ramp application pipeline layout");
  }
  // Sets 0 and 1 are the same as in the graphics layout above; the compute form adds the storage
  // image it writes as set 2.
  if (!create_layout(
          {present_layout_uniform_texel_buffer_, present_layout_sampled_image_, present_layout_storage_image_}, 8,
          gamma_ramp_compute_pipeline_layout_)) {
    return fail("Failed to create the gamma ramp application compute pipeline layout");
  }
  if (!create_layout({present_layout_combined_image_sampler_, present_layout_storage_image_}, 16,
                     fxaa_pipeline_layout_)) {
    return fail("Failed to create the FXAA compute pipeline layout");
  }

  // Loading is skipped and the initial layout is undefined, so old contents are lost and whatever
  // draws in this pass has to cover every pixel it wants defined. The image is left in the colour
  // attachment layout; a later read or presentation needs its own transition.
  VkAttachmentDescription attachment = {};
  attachment.format = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  const VkAttachmentReference color = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass = {};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &color;
  // Both dependencies carry the same masks and differ only in direction: the first orders earlier
  // colour writes before the pass, the second orders the pass before later ones. They do not make
  // the result visible to shader reads.
  VkSubpassDependency dependencies[2] = {};
  for (VkSubpassDependency& dependency : dependencies) {
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependency.dependencyFlags = VK_DEPENDENCY_BY_REGION_BIT;
  }
  dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
  dependencies[0].dstSubpass = 0;
  dependencies[1].srcSubpass = 0;
  dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
  auto pass_info = MakeStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
  pass_info.attachmentCount = 1;
  pass_info.pAttachments = &attachment;
  pass_info.subpassCount = 1;
  pass_info.pSubpasses = &subpass;
  pass_info.dependencyCount = 2;
  pass_info.pDependencies = dependencies;
  if (dfn_.vkCreateRenderPass(device, &pass_info, nullptr, &gamma_ramp_render_pass_) != VK_SUCCESS) {
    return fail("Failed to create the gamma ramp application render pass");
  }
  // Runs after the pipeline layouts and the render pass exist, since pipelines are created against
  // them.
  if (!CreateBuiltinPipelines()) return false;
  // Without them every sample-count event gets the fixed count.
  CreateOcclusionQueryResources();
  return true;
}

// Destroys entries from the front and stops at the first one that is still too new, so the queue
// must be in ascending submission order. With entries from submissions 3, 3 and 5 and up_to 4, two
// are destroyed and the third stays.
template <typename Handle, typename Destroy>
void VulkanCommandProcessor::DrainQueue(std::deque<Pending<Handle>>& queue, uint64_t up_to, Destroy destroy) {
  while (!queue.empty() && queue.front().submission <= up_to) {
    destroy(queue.front().handle);
    queue.pop_front();
  }
}

// Takes the context down and leaves the members ready for another SetupContext. It copes with a
// setup that stopped halfway, as null handles and absent objects are skipped. A second call
// returns at once because device_ is null by then.
void VulkanCommandProcessor::ShutdownContext() {
  if (!device_) return;
  DestroyOcclusionQueryResources();
  // The current number makes AwaitSubmission end an open submission and wait for everything in
  // flight, so the code below can destroy objects directly instead of queueing them. If the device
  // is lost, the call returns without waiting.
  AwaitSubmission(GetCurrentSubmission());
  InvalidateAllVertexBufferResidency();
  const VkDevice device = device_->device;
  // Takes the handle by reference and nulls it, so one helper both tolerates objects that were
  // never made and leaves no stale handle behind.
  const auto destroy = [&](auto function, auto& handle) {
    if (handle) function(device, handle, nullptr);
    handle = VK_NULL_HANDLE;
  };

  DestroyReadbackBuffers();
  DestroyResolveDownscaleBuffer();
  DestroyScratchBuffer();
  ReleaseFxaaSourceImage(true);
  // Framebuffers and pipelines go before the render pass and the layouts they were created with.
  DestroyPresentationFramebuffers();
  DestroyBuiltinPipelines();
  destroy(dfn_.vkDestroyRenderPass, gamma_ramp_render_pass_);
  destroy(dfn_.vkDestroyPipelineLayout, fxaa_pipeline_layout_);
  destroy(dfn_.vkDestroyPipelineLayout, gamma_ramp_compute_pipeline_layout_);
  destroy(dfn_.vkDestroyPipelineLayout, gamma_ramp_pipeline_layout_);
  destroy(dfn_.vkDestroySampler, fxaa_sampler_);
  // The sets go with their pool.
  destroy(dfn_.vkDestroyDescriptorPool, present_descriptor_pool_);
  gamma_ramp_sets_ = {};
  present_source_sets_ = {};
  fxaa_source_sets_ = {};
  present_destination_sets_ = {};
  fxaa_destination_sets_ = {};
  destroy(dfn_.vkDestroyDescriptorSetLayout, present_layout_uniform_texel_buffer_);
  destroy(dfn_.vkDestroyDescriptorSetLayout, present_layout_storage_image_);
  destroy(dfn_.vkDestroyDescriptorSetLayout, present_layout_combined_image_sampler_);
  destroy(dfn_.vkDestroyDescriptorSetLayout, present_layout_sampled_image_);
  // Views are destroyed ahead of the buffer they look into.
  for (VkBufferView& view : gamma_ramp_views_) destroy(dfn_.vkDestroyBufferView, view);
  destroy(dfn_.vkDestroyBuffer, gamma_ramp_upload_buffer_);
  destroy(dfn_.vkFreeMemory, gamma_ramp_upload_memory_);
  destroy(dfn_.vkDestroyBuffer, gamma_ramp_buffer_);
  destroy(dfn_.vkFreeMemory, gamma_ramp_buffer_memory_);
  gamma_ramp_mapping_ = nullptr;
  gamma_ramp_buffer_slots_ = 0;

  destroy(dfn_.vkDestroyDescriptorPool, shared_memory_and_edram_pool_);
  shared_memory_and_edram_set_ = VK_NULL_HANDLE;
  // Pointers are cleared only where they refer to this object's own members; a source supplied
  // from outside is left alone. The comparison with texture_cache_ has to come before its reset,
  // which turns get() into null.
  if (draw_texture_source_ == &texture_cache_draw_source_) draw_texture_source_ = nullptr;
  if (swap_texture_source_ == &texture_cache_swap_source_) swap_texture_source_ = nullptr;
  if (draw_texture_cache_ == texture_cache_.get()) draw_texture_cache_ = nullptr;
  texture_cache_.reset();
  draw_samplers_ = {};
  pipeline_cache_.reset();
  if (render_target_cache_) render_target_cache_->Shutdown();
  render_target_cache_.reset();
  draw_render_target_cache_ = nullptr;
  primitive_processor_.reset();
  shared_memory_.reset();

  // The free lists hold sets that belong to the transient allocators, so they are emptied before
  // the allocators themselves are released further down.
  ResetTransientDescriptorState();
  for (auto& [key, layout] : pipeline_layouts_) {
    dfn_.vkDestroyPipelineLayout(device, layout.GetPipelineLayout(), nullptr);
  }
  pipeline_layouts_.clear();
  for (auto& [key, layout] : texture_descriptor_set_layouts_) dfn_.vkDestroyDescriptorSetLayout(device, layout, nullptr);
  texture_descriptor_set_layouts_.clear();
  // The binding state still refers to layouts that have just been destroyed, so it is cleared with
  // them.
  current_guest_pipeline_layout_ = nullptr;
  current_descriptor_sets_ = {};
  transient_uniform_buffers_.reset();
  transient_storage_buffers_.reset();
  transient_textures_.reset();
  destroy(dfn_.vkDestroyDescriptorSetLayout, descriptor_set_layout_shared_memory_and_edram_);
  destroy(dfn_.vkDestroyDescriptorSetLayout, descriptor_set_layout_storage_buffer_compute_);
  destroy(dfn_.vkDestroyDescriptorSetLayout, descriptor_set_layout_storage_buffer_pair_compute_);
  destroy(dfn_.vkDestroyDescriptorSetLayout, descriptor_set_layout_constants_);
  destroy(dfn_.vkDestroyDescriptorSetLayout, descriptor_set_layout_empty_);
  uniform_buffer_pool_.reset();

  sparse_bind_wait_stage_mask_ = 0;
  sparse_memory_binds_.clear();
  sparse_buffer_binds_.clear();
  command_list_.Clear();

  // Each command buffer has a pool of its own, and destroying the pool frees the buffer with it.
  for (auto& [submission, pair] : command_buffers_submitted_) dfn_.vkDestroyCommandPool(device, pair.first, nullptr);
  command_buffers_submitted_.clear();
  for (auto& pair : command_buffers_writable_) dfn_.vkDestroyCommandPool(device, pair.first, nullptr);
  command_buffers_writable_.clear();
  constexpr uint64_t kAll = UINT64_MAX;
  // The maximum value matches every entry, whatever its submission. This comes after the caches
  // are gone, so that anything their teardown queued is freed as well. Framebuffers precede image
  // views, views precede images, and memory goes last, after the buffers and images bound to it.
  DrainQueue(destroy_framebuffers_, kAll, [&](VkFramebuffer h) { dfn_.vkDestroyFramebuffer(device, h, nullptr); });
  DrainQueue(destroy_image_views_, kAll, [&](VkImageView h) { dfn_.vkDestroyImageView(device, h, nullptr); });
  DrainQueue(destroy_buffers_, kAll, [&](VkBuffer h) { dfn_.vkDestroyBuffer(device, h, nullptr); });
  DrainQueue(destroy_images_, kAll, [&](VkImage h) { dfn_.vkDestroyImage(device, h, nullptr); });
  DrainQueue(destroy_memory_, kAll, [&](VkDeviceMemory h) { dfn_.vkFreeMemory(device, h, nullptr); });

  // Numbering starts over: frames count from 1, so a completed value of 0 means that none has
  // finished.
  frame_completed_ = 0;
  closed_frame_submissions_ = {};
  frame_current_ = 1;
  frame_open_ = false;
  for (auto& [submission, semaphore] : submissions_in_flight_semaphores_) {
    dfn_.vkDestroySemaphore(device, semaphore, nullptr);
  }
  submissions_in_flight_semaphores_.clear();
  for (VkFence fence : submissions_in_flight_fences_) dfn_.vkDestroyFence(device, fence, nullptr);
  submissions_in_flight_fences_.clear();
  // These semaphores were signalled by sparse binds but never taken over by a successful submit,
  // so they are in neither the free list nor the in-flight queue.
  for (VkSemaphore semaphore : current_submission_wait_semaphores_) {
    dfn_.vkDestroySemaphore(device, semaphore, nullptr);
  }
  current_submission_wait_semaphores_.clear();
  current_submission_wait_stage_masks_.clear();
  submission_completed_ = 0;
  submission_open_ = false;
  for (VkSemaphore semaphore : semaphores_free_) dfn_.vkDestroySemaphore(device, semaphore, nullptr);
  semaphores_free_.clear();
  for (VkFence fence : fences_free_) dfn_.vkDestroyFence(device, fence, nullptr);
  fences_free_.clear();
  // Reset last, so that a loss in this context does not make BeginSubmission refuse work in the
  // next one.
  device_lost_ = false;
  device_ = nullptr;
}

// Forgets every transient set, free or in use, and then resets the allocators the sets came from.
// The GPU must be done with all of them: both callers wait for the submissions in flight first.
// The null checks cover a context that was only partly set up.
void VulkanCommandProcessor::ResetTransientDescriptorState() {
  texture_sets_free_.clear();
  texture_sets_in_use_.clear();
  constants_sets_free_.clear();
  constants_sets_in_use_.clear();
  for (auto& free : single_transient_sets_free_) free.clear();
  single_transient_sets_in_use_.clear();
  if (transient_uniform_buffers_) transient_uniform_buffers_->Reset();
  if (transient_storage_buffers_) transient_storage_buffers_->Reset();
  if (transient_textures_) transient_textures_->Reset();
}

// Only requests the clearing. The objects may still be in use by the GPU, so EndSubmission does
// the work at the end of a frame, once nothing is in flight.
void VulkanCommandProcessor::ClearCaches() {
  CommandProcessor::ClearCaches();
  InvalidateAllVertexBufferResidency();
  cache_clear_requested_ = true;
}

// Does nothing while there is no shared memory, that is, before setup and after shutdown.
void VulkanCommandProcessor::InvalidateGPUMemory() {
  if (shared_memory_) shared_memory_->InvalidateAllPages();
}

// The base class always runs; the pipeline cache joins in only while a context exists.
void VulkanCommandProcessor::InitializeShaderStorage(const std::filesystem::path& folder, uint32_t title_id,
                                                     bool blocking) {
  CommandProcessor::InitializeShaderStorage(folder, title_id, blocking);
  if (pipeline_cache_) pipeline_cache_->InitializeShaderStorage(folder, title_id, blocking);
}

// Prepares the render targets for a draw and begins the matching render pass. A submission must be
// open before the cache updates, as the update may need to record commands. On false no render
// pass has been begun here, and the caller has nothing to draw into.
bool VulkanCommandProcessor::UpdateRenderTargets(bool is_rasterization_done, uint32_t normalized_depth_control,
                                                 uint32_t normalized_color_mask, const Shader& vertex_shader) {
  if (!render_target_cache_ || !BeginSubmission(true)) return false;
  if (!render_target_cache_->Update(is_rasterization_done, normalized_depth_control, normalized_color_mask,
                                    vertex_shader)) {
    return false;
  }
  RenderingAttachments attachments;
  // Read only after a successful Update, since the attachments, the render pass and the
  // framebuffer all describe the result of the last one.
  render_target_cache_->GetLastUpdateRenderingAttachments(attachments);
  BeginGuestRenderPass(render_target_cache_->last_update_render_pass(), render_target_cache_->last_update_framebuffer(),
                       attachments);
  return true;
}

// Tells whether ending the submission now would disturb nothing still under way. With none open
// the answer is trivially yes.
bool VulkanCommandProcessor::CanEndSubmissionImmediately() const {
  if (!submission_open_) return true;
  // A scratch buffer acquisition is still held. Release records the submission that is current at
  // that moment as the last use, so the buffer is kept within one submission.
  if (scratch_buffer_used_) return false;
  return !pipeline_cache_ || !pipeline_cache_->IsCreatingPipelines();
}

// Hands work to the GPU early, if the setting allows it, instead of waiting for the swap. Passing
// false leaves the frame open, so later commands of the same frame simply start another
// submission.
void VulkanCommandProcessor::OnPrimaryBufferEnd() {
  if (GetVulkanSettings().submit_on_primary_buffer_end.Get() && submission_open_ && CanEndSubmissionImmediately()) {
    EndSubmission(false);
  }
}

// Register writes.

void VulkanCommandProcessor::WriteRegister(uint32_t index, uint32_t value) {
  WriteDrawRegister(index, value, frame_open_, texture_cache_.get());
}

void VulkanCommandProcessor::WriteRegistersFromMem(uint32_t first, const uint32_t* source, uint32_t count) {
  WriteDrawRegistersFromMem(first, source, count, frame_open_, texture_cache_.get());
}

// Submissions.

void VulkanCommandProcessor::MarkDeviceLost() {
  // Repeated calls do nothing, so the driver is told once of a loss found here. The flag stays set
  // until ShutdownContext, and BeginSubmission refuses work meanwhile.
  if (device_lost_) return;
  device_lost_ = true;
  GetGraphicsDriver().OnHostGPULossFromAnyThread(true);
}

// Makes sure that a submission is open and, for a guest command, a frame too. If both needs are
// met it returns at once, so it can be called ahead of each draw. False means that the device is
// lost or absent, or that the wait fell short, and that nothing may be recorded.
bool VulkanCommandProcessor::BeginSubmission(bool is_guest_command) {
  if (device_lost_ || !device_) return false;
  const bool opening_frame = is_guest_command && !frame_open_;
  if (submission_open_ && !opening_frame) return true;
  // Limits how far the CPU runs ahead. The slot of the new frame still holds the last submission
  // of the frame kMaxFramesInFlight before it: with a limit of 3, frame 7 uses slot 1, last
  // written by frame 4. Without a frame to open the value is 0, and the call below merely picks up
  // fences that have already signalled.
  const uint64_t await = opening_frame ? closed_frame_submissions_[frame_current_ % kMaxFramesInFlight] : 0;
  AwaitSubmission(await);
  if (device_lost_ || submission_completed_ < await) return false;
  if (opening_frame) {
    // Taking the maximum first keeps the unsigned subtraction from wrapping in the earliest
    // frames. With a limit of 3, frame 1 gives 3 - 3 = 0 and frame 7 gives 4. The loop then checks
    // frames 5 and 6, stopping at the first unfinished one because frames finish in order.
    frame_completed_ = std::max<uint64_t>(frame_current_, kMaxFramesInFlight) - kMaxFramesInFlight;
    for (uint64_t frame = frame_completed_ + 1; frame < frame_current_; ++frame) {
      if (closed_frame_submissions_[frame % kMaxFramesInFlight] > submission_completed_) break;
      frame_completed_ = frame;
    }
  }
  // A new command buffer inherits no state from the one before it, so every remembered pipeline,
  // descriptor set, render pass and dynamic state is forgotten. Keeping one would make a later
  // bind look redundant and be skipped.
  if (!submission_open_) {
    submission_open_ = true;
    command_list_.Clear();
    RaiseAllDynamicStateFlags();
    current_render_pass_ = VK_NULL_HANDLE;
    current_framebuffer_ = nullptr;
    current_rendering_image_view_ = VK_NULL_HANDLE;
    render_pass_active_ = false;
    current_guest_graphics_pipeline_ = VK_NULL_HANDLE;
    current_external_graphics_pipeline_ = VK_NULL_HANDLE;
    current_external_compute_pipeline_ = VK_NULL_HANDLE;
    current_guest_pipeline_layout_ = nullptr;
    descriptor_sets_bound_ = 0;
    if (primitive_processor_) primitive_processor_->RecordBuiltinIndexUpload();
    if (texture_cache_) texture_cache_->BeginSubmission(GetCurrentSubmission());
    // The counterpart of SuspendOcclusionQuery in EndSubmission: a query that spans several
    // submissions continues in the new one.
    ResumeOcclusionQuery();
  }
  // The two parts are independent: a submission may already have been opened by work that was not
  // a guest command, and then only the frame is opened.
  if (!opening_frame) return true;
  frame_open_ = true;
  frame_used_placeholder_pipeline_ = false;
  // Constants written in earlier frames lie in pool pages that the Reclaim call below may hand out
  // again, so none of them counts as current.
  constant_buffers_up_to_date_ = 0;
  float_constant_map_vertex_ = {};
  float_constant_map_pixel_ = {};
  OpenFrameDescriptorState();
  EvictReadbackBuffers(readback_resolve_buffers_);
  EvictReadbackBuffers(readback_memexport_buffers_);
  // Uses frame_completed_ as computed above, so pages of frames the GPU may still be reading are
  // not recycled.
  if (uniform_buffer_pool_) uniform_buffer_pool_->Reclaim(frame_completed_);
  if (primitive_processor_) primitive_processor_->ReclaimFrameIndexBuffers();
  if (texture_cache_) texture_cache_->BeginFrame();
  return true;
}

// Waits until the given submission has finished, also collects later ones that happen to be done,
// and then reclaims their resources. A small number such as 0 turns it into a poll that does not
// block. It returns nothing, so a caller that depends on the result compares submission_completed_
// or looks at device_lost_ afterwards.
void VulkanCommandProcessor::AwaitSubmission(uint64_t await) {
  if (device_lost_ || !device_) return;
  // Waiting for the current submission requires ending it first. The target is then lowered to the
  // newest one actually submitted: with 5 completed and two fences in flight that is 7. This also
  // keeps a caller's too large number from asking for a fence that does not exist.
  if (await >= GetCurrentSubmission()) {
    if (submission_open_) EndSubmission(false);
    await = submission_completed_ + submissions_in_flight_fences_.size();
  }
  const VkDevice device = device_->device;
  size_t waited = 0;
  if (await > submission_completed_) {
    // The fence at index i belongs to submission submission_completed_ + 1 + i. To reach
    // submission 8 with 5 completed, the first three fences are waited for.
    const size_t to_wait = std::min<size_t>(size_t(await - submission_completed_), submissions_in_flight_fences_.size());
    std::vector<VkFence> batch;
    while (waited < to_wait) {
      batch.clear();
      // Waits in groups of at most kMaxFencesPerWait. Because each group must signal in full
      // before the next, waited always counts an unbroken run from the front.
      for (size_t i = waited; i < to_wait && batch.size() < kMaxFencesPerWait; ++i) {
        batch.push_back(submissions_in_flight_fences_[i]);
      }
      const VkResult result = dfn_.vkWaitForFences(device, uint32_t(batch.size()), batch.data(), VK_TRUE, UINT64_MAX);
      // On an error the groups that did finish still count and are collected below, unless the
      // device is lost.
      if (result != VK_SUCCESS) {
        QEL_LOG(g_log, log::kError, "Failed to await submission completion Vulkan fences");
        if (result == VK_ERROR_DEVICE_LOST) device_lost_ = true;
        break;
      }
      waited += batch.size();
    }
  }
  // Beyond the required fences, each further one is tested with a zero timeout up to the first
  // that has not signalled. Skipping over that one is not possible, as submission_completed_ is a
  // single number covering everything before it.
  size_t signalled = waited;
  if (!device_lost_) {
    for (; signalled < submissions_in_flight_fences_.size(); ++signalled) {
      const VkResult result = dfn_.vkWaitForFences(device, 1, &submissions_in_flight_fences_[signalled], VK_TRUE, 0);
      if (result == VK_ERROR_DEVICE_LOST) device_lost_ = true;
      if (result != VK_SUCCESS) break;
    }
  }
  // The fences stay in their queue and nothing is reclaimed; ShutdownContext destroys them later.
  if (device_lost_) {
    GetGraphicsDriver().OnHostGPULossFromAnyThread(true);
    return;
  }
  if (!signalled) return;
  // The fences go back still signalled, which is why EndSubmission resets a fence before it uses
  // it.
  for (size_t i = 0; i < signalled; ++i) {
    fences_free_.push_back(submissions_in_flight_fences_.front());
    submissions_in_flight_fences_.pop_front();
  }
  // As many fences have left the queue as are added here, so the sum of both, the newest submitted
  // number, does not change. The update has to precede ReclaimCompleted, which reads it.
  submission_completed_ += signalled;
  ReclaimCompleted();
}

// Reuses or frees what the finished submissions held. Semaphores and command buffers return to
// their free lists, the caches are told the new number, and objects queued for destruction are
// destroyed up to it. The loops look only at the front, relying on entries being added in
// submission order.
void VulkanCommandProcessor::ReclaimCompleted() {
  const uint64_t done = submission_completed_;
  while (!submissions_in_flight_semaphores_.empty() && submissions_in_flight_semaphores_.front().submission <= done) {
    semaphores_free_.push_back(submissions_in_flight_semaphores_.front().handle);
    submissions_in_flight_semaphores_.pop_front();
  }
  while (!command_buffers_submitted_.empty() && command_buffers_submitted_.front().submission <= done) {
    command_buffers_writable_.push_back(command_buffers_submitted_.front().handle);
    command_buffers_submitted_.pop_front();
  }
  if (shared_memory_) shared_memory_->ReclaimUploadPages();
  if (primitive_processor_) primitive_processor_->ReleaseBuiltinIndexUpload();
  if (render_target_cache_) render_target_cache_->CompletedSubmissionUpdated(done);
  if (texture_cache_) texture_cache_->CompletedSubmissionUpdated(done);
  const VkDevice device = device_->device;
  DrainQueue(destroy_framebuffers_, done, [&](VkFramebuffer h) { dfn_.vkDestroyFramebuffer(device, h, nullptr); });
  DrainQueue(destroy_image_views_, done, [&](VkImageView h) { dfn_.vkDestroyImageView(device, h, nullptr); });
  DrainQueue(destroy_buffers_, done, [&](VkBuffer h) { dfn_.vkDestroyBuffer(device, h, nullptr); });
  DrainQueue(destroy_images_, done, [&](VkImage h) { dfn_.vkDestroyImage(device, h, nullptr); });
  DrainQueue(destroy_memory_, done, [&](VkDeviceMemory h) { dfn_.vkFreeMemory(device, h, nullptr); });
}

// Submits the recorded work and, on a swap, closes the frame. Fallible objects are obtained first
// and leave their free lists only once used, so after a false return the submission is still open
// and its commands are still in command_list_. With nothing open it returns true.
bool VulkanCommandProcessor::EndSubmission(bool is_swap) {
  if (!device_) return false;
  const VkDevice device = device_->device;
  if (submission_open_) {
    // Creates a fence only when no finished submission has given one back. The new fence waits in
    // the free list and is not taken out until the submit has succeeded.
    if (fences_free_.empty()) {
      auto info = MakeStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
      VkFence fence;
      if (dfn_.vkCreateFence(device, &info, nullptr, &fence) != VK_SUCCESS) {
        QEL_LOG(g_log, log::kError, "Failed to create a Vulkan fence");
        return false;
      }
      fences_free_.push_back(fence);
    }
    // A semaphore is needed only if sparse binds are queued, to make the command buffer wait for
    // them.
    if (!sparse_memory_binds_.empty() && semaphores_free_.empty()) {
      auto info = MakeStruct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
      VkSemaphore semaphore;
      if (dfn_.vkCreateSemaphore(device, &info, nullptr, &semaphore) != VK_SUCCESS) {
        QEL_LOG(g_log, log::kError, "Failed to create a Vulkan semaphore");
        return false;
      }
      semaphores_free_.push_back(semaphore);
    }
    if (command_buffers_writable_.empty()) {
      // One pool per command buffer, so that resetting the pool in a later submission affects no
      // other buffer.
      auto pool_info = MakeStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
      pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
      pool_info.queueFamilyIndex = device_->queue_family_graphics_compute;
      VkCommandPool pool;
      if (dfn_.vkCreateCommandPool(device, &pool_info, nullptr, &pool) != VK_SUCCESS) {
        QEL_LOG(g_log, log::kError, "Failed to create a Vulkan command pool");
        return false;
      }
      auto allocate = MakeStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
      allocate.commandPool = pool;
      allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
      allocate.commandBufferCount = 1;
      VkCommandBuffer buffer;
      if (dfn_.vkAllocateCommandBuffers(device, &allocate, &buffer) != VK_SUCCESS) {
        QEL_LOG(g_log, log::kError, "Failed to allocate a Vulkan command buffer");
        dfn_.vkDestroyCommandPool(device, pool, nullptr);
        return false;
      }
      command_buffers_writable_.emplace_back(pool, buffer);
    }
  }
  // A swap without an open frame closes nothing. The reverse is possible too: a frame can close
  // with no submission open if its work was already submitted early.
  const bool closing_frame = is_swap && frame_open_;
  if (closing_frame) {
    if (texture_cache_) texture_cache_->ReportUnsupportedFormats();
    if (primitive_processor_) primitive_processor_->EndFrameIndexBuffers();
  }
  if (submission_open_) {
    // Must come ahead of the query, barrier and replay steps below, as it still adds to the
    // recorded commands.
    EndRenderPass();
    // A query may not stay open past its command buffer.
    SuspendOcclusionQuery();
    // Data written by the CPU into mapped memory must be flushed before vkQueueSubmit for the GPU
    // to see it, so these calls cannot move below the submit.
    if (primitive_processor_) primitive_processor_->FlushFrameIndexWrites();
    if (shared_memory_) shared_memory_->FlushUploadWrites();
    if (uniform_buffer_pool_) uniform_buffer_pool_->FlushWrites();
    if (render_target_cache_) render_target_cache_->EndSubmission();
    if (pipeline_cache_) pipeline_cache_->EndSubmission();

    if (!sparse_memory_binds_.empty()) {
      sparse_buffer_bind_infos_.clear();
      // Pointers into sparse_memory_binds_ are formed only now, when it no longer grows. Taken at
      // queueing time, they would dangle as soon as the vector reallocated, which is why each
      // entry stores an index instead.
      for (const SparseBufferBind& bind : sparse_buffer_binds_) {
        sparse_buffer_bind_infos_.push_back({bind.buffer, bind.bind_count, &sparse_memory_binds_[bind.first_bind]});
      }
      auto info = MakeStruct<VkBindSparseInfo>(VK_STRUCTURE_TYPE_BIND_SPARSE_INFO);
      info.bufferBindCount = uint32_t(sparse_buffer_bind_infos_.size());
      info.pBufferBinds = sparse_buffer_bind_infos_.data();
      info.signalSemaphoreCount = 1;
      info.pSignalSemaphores = &semaphores_free_.back();
      // Binds are queued only on devices with a sparse binding queue.
      VkResult result = VK_ERROR_FEATURE_NOT_PRESENT;
      if (device_->queue_family_sparse_binding != UINT32_MAX) {
        auto queue = const_cast<VulkanLogicalDevice*>(device_)->AcquireQueue(device_->queue_family_sparse_binding, 0);
        result = dfn_.vkQueueBindSparse(queue.queue, 1, &info, VK_NULL_HANDLE);
      }
      if (result != VK_SUCCESS) {
        QEL_LOG(g_log, log::kError, "Failed to submit Vulkan sparse binds");
        return false;
      }
      // The semaphore leaves the free list as soon as the bind has been queued, because the bind
      // will signal it. The queued binds are cleared at the same point, so if a later step fails,
      // the next attempt does not bind again but still waits for this semaphore.
      current_submission_wait_semaphores_.push_back(semaphores_free_.back());
      semaphores_free_.pop_back();
      current_submission_wait_stage_masks_.push_back(sparse_bind_wait_stage_mask_);
      sparse_bind_wait_stage_mask_ = 0;
      sparse_buffer_binds_.clear();
      sparse_memory_binds_.clear();
    }

    // Pending barriers have to reach command_list_ before it is replayed, or they would miss this
    // submission.
    FlushBarriers(true);
    const CommandBuffer pair = command_buffers_writable_.back();
    // The buffer came back through ReclaimCompleted or is new, so the GPU is not using it and its
    // pool may be reset.
    if (dfn_.vkResetCommandPool(device, pair.first, 0) != VK_SUCCESS) {
      QEL_LOG(g_log, log::kError, "Failed to reset a Vulkan command pool");
      return false;
    }
    auto begin = MakeStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (dfn_.vkBeginCommandBuffer(pair.second, &begin) != VK_SUCCESS) {
      QEL_LOG(g_log, log::kError, "Failed to begin a Vulkan command buffer");
      return false;
    }
    // The Vulkan command buffer is filled only here. Until now commands were kept in
    // command_list_, so no real command buffer was needed while recording.
    command_list_.Replay(dfn_, pair.second);
    if (dfn_.vkEndCommandBuffer(pair.second) != VK_SUCCESS) {
      QEL_LOG(g_log, log::kError, "Failed to end a Vulkan command buffer");
      return false;
    }

    const VkFence fence = fences_free_.back();
    // A reused fence is still signalled from its last submission, and vkQueueSubmit requires an
    // unsignalled one.
    if (dfn_.vkResetFences(device, 1, &fence) != VK_SUCCESS) {
      QEL_LOG(g_log, log::kError, "Failed to reset a Vulkan submission fence");
      return false;
    }
    auto submit = MakeStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    const uint32_t waits = uint32_t(current_submission_wait_semaphores_.size());
    submit.waitSemaphoreCount = waits;
    submit.pWaitSemaphores = waits ? current_submission_wait_semaphores_.data() : nullptr;
    submit.pWaitDstStageMask = waits ? current_submission_wait_stage_masks_.data() : nullptr;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &pair.second;
    VkResult result;
    {
      // The acquired queue lives only for this block, so the result is logged and a lost device
      // reported after its scope has ended.
      auto queue = const_cast<VulkanLogicalDevice*>(device_)->AcquireQueue(device_->queue_family_graphics_compute, 0);
      result = dfn_.vkQueueSubmit(queue.queue, 1, &submit, fence);
    }
    if (result != VK_SUCCESS) {
      QEL_LOG(g_log, log::kError, "Failed to submit a Vulkan command buffer");
      if (result == VK_ERROR_DEVICE_LOST) MarkDeviceLost();
      return false;
    }
    // Read before the new fence joins the queue, since the fences in flight determine the
    // numbering.
    const uint64_t submission = GetCurrentSubmission();
    // A semaphore may be signalled again only after the submission waiting on it has finished, so
    // it is parked under that submission's number and not freed now.
    for (VkSemaphore semaphore : current_submission_wait_semaphores_) {
      submissions_in_flight_semaphores_.push_back({submission, semaphore});
    }
    current_submission_wait_semaphores_.clear();
    current_submission_wait_stage_masks_.clear();
    command_buffers_submitted_.push_back({submission, pair});
    command_buffers_writable_.pop_back();
    submissions_in_flight_fences_.push_back(fence);
    fences_free_.pop_back();
    submission_open_ = false;
  } else if (!closing_frame) {
    return true;
  }
  if (!closing_frame) return true;

  if (shared_memory_ && GetXenosSettings().clear_memory_page_state.Get()) {
    shared_memory_->SetSystemPageFlagsValidWithGPUDataWritten();
  }
  frame_open_ = false;
  // The newest submitted number at this point is the last one the frame can depend on, even if the
  // frame closed without submitting anything just now. BeginSubmission waits for it when the slot
  // comes round again. It must be stored before frame_current_ moves on.
  closed_frame_submissions_[frame_current_ % kMaxFramesInFlight] =
      submission_completed_ + submissions_in_flight_fences_.size();
  ++frame_current_;

  // The point where a request from ClearCaches is honoured: the frame is closed, so no draw state
  // refers to the caches.
  if (cache_clear_requested_) {
    AwaitSubmission(GetCurrentSubmission());
    // If the wait did not finish everything, the request stays set and is tried again at the end
    // of the next frame. The result is still true, because this frame did end.
    if (submission_open_ || !submissions_in_flight_fences_.empty()) return true;
    cache_clear_requested_ = false;
    ClearCachesNow();
  }
  return true;
}

// Frees the cached objects at once, without deferring. The caller must have seen all submissions
// complete; by then the submitted command buffers have moved to the writable list, so clearing
// that list covers them all.
void VulkanCommandProcessor::ClearCachesNow() {
  const VkDevice device = device_->device;
  for (auto& pair : command_buffers_writable_) dfn_.vkDestroyCommandPool(device, pair.first, nullptr);
  command_buffers_writable_.clear();
  ResetTransientDescriptorState();
  if (uniform_buffer_pool_) uniform_buffer_pool_->ClearCache();
  if (texture_cache_) texture_cache_->ClearCache();
  if (primitive_processor_) primitive_processor_->ClearFrameIndexBufferCache();
  if (shared_memory_) shared_memory_->ClearCache();
  if (render_target_cache_) render_target_cache_->ClearCache();
  DestroyScratchBuffer();
  DestroyPresentationFramebuffers();
}

// Queues memory binds for the next EndSubmission, which performs them ahead of the recorded
// commands. The binds are copied, so the caller's array need not outlive the call. The stages that
// must wait add up over all calls of a submission.
void VulkanCommandProcessor::QueueSparseBufferBinds(VkBuffer buffer, uint32_t bind_count,
                                                    const VkSparseMemoryBind* binds,
                                                    VkPipelineStageFlags wait_stage_mask) {
  if (!bind_count) return;
  // The start index is taken before the binds are appended. Queueing 2 and then 3 binds gives
  // start indices 0 and 2.
  sparse_buffer_binds_.push_back({buffer, sparse_memory_binds_.size(), bind_count});
  sparse_memory_binds_.insert(sparse_memory_binds_.end(), binds, binds + bind_count);
  sparse_bind_wait_stage_mask_ |= wait_stage_mask;
}

// Utilities.

bool VulkanCommandProcessor::ParsePresentAspect(std::string_view text, uint32_t& aspect_width,
                                                uint32_t& aspect_height) {
  return draw_state::ParsePresentAspect(text, aspect_width, aspect_height);
}

// Gives the scratch buffer back and notes the stage, the access and the submission of its last use
// for whoever acquires it next. An empty or moved-from acquisition returns before processor_ is
// touched, so releasing twice does no harm.
void VulkanCommandProcessor::ScratchBufferAcquisition::Release() {
  if (!buffer_) return;
  processor_->scratch_buffer_last_stage_mask_ = stage_mask_;
  processor_->scratch_buffer_last_access_mask_ = access_mask_;
  processor_->scratch_buffer_last_usage_submission_ = processor_->GetCurrentSubmission();
  processor_->scratch_buffer_used_ = false;
  buffer_ = VK_NULL_HANDLE;
}

VulkanCommandProcessor::ScratchBufferAcquisition& VulkanCommandProcessor::ScratchBufferAcquisition::operator=(
    ScratchBufferAcquisition&& other) noexcept {
  // Without this test, assigning an acquisition to itself would release the buffer it is meant to
  // keep.
  if (this == &other) return *this;
  // The buffer already held is given back first. The other acquisition is then emptied, so that
  // only one of the two can release what was moved.
  Release();
  processor_ = std::exchange(other.processor_, nullptr);
  buffer_ = std::exchange(other.buffer_, VK_NULL_HANDLE);
  stage_mask_ = std::exchange(other.stage_mask_, 0);
  access_mask_ = std::exchange(other.access_mask_, 0);
  return *this;
}

// Returns true only if nothing is left in flight. A lost device or a wait that failed partway
// gives false, so callers can tell that resources may still be in use.
bool VulkanCommandProcessor::AwaitAllSubmissionsCompletion() {
  AwaitSubmission(GetCurrentSubmission());
  return !device_lost_ && submissions_in_flight_fences_.empty();
}

// Gives a CPU pointer for writing to guest physical memory, or null if the range has no write
// view, which callers must check.
uint8_t* VulkanCommandProcessor::TranslateGuestPhysical(uint32_t address, uint32_t length) {
  // The mask drops the top three address bits, so 0xA0001000 becomes 0x00001000 and mirrored
  // addresses reach the same memory.
  auto view = memory().GetWriteView({address & 0x1FFFFFFF, length});
  return view ? *view : nullptr;
}

}  // namespace qel::gpu::vulkan
