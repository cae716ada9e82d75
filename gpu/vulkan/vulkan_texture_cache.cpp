/*
 * Turns guest texture fetch state into Vulkan images, views, swap textures and sampler keys. A
 * texture is created as an optimally tiled image, and its texels are decoded by compute dispatches
 * from guest memory, or from the scaled resolve buffer, into one shared scratch buffer, then
 * copied into the image. Each image remembers its last usage, so barriers are queued on the
 * command processor only when that changes, and they must be flushed before the command that
 * depends on them. Objects that a submission may still read are kept until it completes.
 */
#include "gpu/vulkan/vulkan_texture_cache.h"

#include <algorithm>
#include <cstring>

#include "gpu/core/gpu_log.h"
#include "gpu/core/registers.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_shared_memory.h"
#include "gpu/vulkan/vulkan_texture_cache_load.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {

namespace {

// One side of an image barrier. SetUsage indexes a table of these by the usage value, so the order
// of that table has to follow the order of the Usage enumerators.
struct UsageBarrier {
  VkPipelineStageFlags stages;
  VkAccessFlags access;
  VkImageLayout layout;
};

// Maps one 3-bit selector to a Vulkan component, where own is the position being filled. A
// selector that picks its own position becomes IDENTITY, so kIdentitySwizzle gives four IDENTITY
// components, the one mapping allowed on devices without imageViewFormatSwizzle. Selectors 6 and 7
// also fall back to IDENTITY.
VkComponentSwizzle Component(uint32_t selector, uint32_t own) {
  if (selector == own || selector >= 6) return VK_COMPONENT_SWIZZLE_IDENTITY;
  switch (selector) {
    case 0: return VK_COMPONENT_SWIZZLE_R;
    case 1: return VK_COMPONENT_SWIZZLE_G;
    case 2: return VK_COMPONENT_SWIZZLE_B;
    case 3: return VK_COMPONENT_SWIZZLE_A;
    case 4: return VK_COMPONENT_SWIZZLE_ZERO;
    default: return VK_COMPONENT_SWIZZLE_ONE;
  }
}

// Three bits per component with red lowest: 0 | 1 << 3 | 2 << 6 | 3 << 9 = 0x688.
constexpr uint32_t kIdentitySwizzle = 0x688;

// The format of a key's image, and the second format its views may take
// (undefined when there is none).
struct ImageFormats {
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkFormat second = VK_FORMAT_UNDEFINED;
};
// With one usable format the image takes it. If both exist but cannot share an image, the key's
// signed_separate picks the one for this image, since the signed twin is a separate texture with
// its own key. If they can share, the image is created as unsigned and the signed format is
// reported as second when it differs, which makes callers ask for a mutable format image.
ImageFormats GetImageFormats(const TextureHostFormatPair& row, const TextureKey& key) {
  const VkFormat u = row.format_unsigned.format, s = row.format_signed.format;
  if (s == VK_FORMAT_UNDEFINED) return {u};
  if (u == VK_FORMAT_UNDEFINED) return {s};
  if (!row.unsigned_signed_compatible) return {key.signed_separate ? s : u};
  return {u, s != u ? s : VK_FORMAT_UNDEFINED};
}

}  // namespace

// Texture.

VulkanTextureCache::VulkanTexture::VulkanTexture(VulkanTextureCache& cache, const TextureKey& key, VkImage image,
                                                 const VulkanDeviceAllocator::Allocation& allocation,
                                                 bool track_usage)
    : Texture(cache, key, track_usage), vulkan_cache_(cache), image_(image), allocation_(allocation) {
  // Reports the size of the real allocation, which includes the alignment and padding the driver
  // asked for, not the guest size of the texture.
  SetHostMemoryUsage(allocation.size);
}

// Views go before their image, and the image before the memory it is bound to. The views in
// wrapper_views_ belong to the wrapper's image, and they are destroyed here in the body, ahead of
// the wrapper_ member that owns that image. The allocator must still exist at this point, which
// the cache's destructor takes care of.
VulkanTextureCache::VulkanTexture::~VulkanTexture() {
  const VulkanLogicalDevice& device = vulkan_cache_.device_;
  for (const auto& [key, view] : views_) device.functions.vkDestroyImageView(device.device, view, nullptr);
  for (VkImageView view : wrapper_views_) {
    if (view) device.functions.vkDestroyImageView(device.device, view, nullptr);
  }
  device.functions.vkDestroyImage(device.device, image_, nullptr);
  vulkan_cache_.allocator_->Free(allocation_);
}

// Queues the barrier from the current usage to the new one and remembers the new one. Nothing is
// recorded until the command processor flushes its barriers, so a caller about to record a copy
// has to flush after this. Going between the two sampled usages keeps the layout but still queues
// a barrier, because the reading stages differ.
void VulkanTextureCache::VulkanTexture::SetUsage(Usage usage) {
  if (usage == usage_) return;
  const UsageBarrier states[4] = {
      {0, 0, VK_IMAGE_LAYOUT_UNDEFINED},
      {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
      {vulkan_cache_.guest_shader_stages_, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
      {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
  };
  // The usage enumerators serve as indices into the four-entry table above.
  const UsageBarrier& from = states[uint32_t(usage_)];
  const UsageBarrier& to = states[uint32_t(usage)];
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                      VK_REMAINING_ARRAY_LAYERS};
  // A new image has no earlier stages to wait for, but a barrier's source stage mask may not be
  // zero, so top of pipe stands in for it. The old layout is then UNDEFINED, which discards the
  // contents; that is fine as a load writes them next.
  const VkPipelineStageFlags source_stages =
      from.stages ? from.stages : VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
  vulkan_cache_.command_processor_.QueueImageBarrier(image_, range, source_stages, to.stages, from.access, to.access,
                                                     from.layout, to.layout);
  usage_ = usage;
}

// Returns a cached view for the sign, swizzle and arrayness, creating it on first use. Null means
// that the row has no format of that sign or that creation failed; a failure is not cached, so the
// next call tries again. The view stays owned by this texture.
VkImageView VulkanTextureCache::VulkanTexture::GetView(bool is_signed, uint32_t host_swizzle, bool is_array) {
  const TextureKey& key = GetKey();
  const TextureHostFormatPair& row = vulkan_cache_.GetHostFormatPair(key);
  const VkFormat format = is_signed ? row.format_signed.format : row.format_unsigned.format;
  if (format == VK_FORMAT_UNDEFINED) return VK_NULL_HANDLE;
  const xenos::DataDimension dimension = key.GetDimension();
  // Cube and 3D views have one possible type here, so the flag is dropped for them; otherwise the
  // same view would be cached under two keys.
  is_array = is_array && (dimension == xenos::DataDimension::k1D || dimension == xenos::DataDimension::k2DOrStacked);
  const VulkanLogicalDevice& device = vulkan_cache_.device_;
  // Replaced before the key is built, so that on such a device requests with different swizzles
  // share one view.
  if (!device.imageViewFormatSwizzle) host_swizzle = kIdentitySwizzle;
  // Bit 0 only where the signed format differs from the unsigned one.
  const bool signed_bit = is_signed && row.format_signed.format != row.format_unsigned.format;
  // Bit 0 is the sign, bits 1 to 12 the swizzle and bit 13 the array flag. An unsigned array view
  // with the identity swizzle gets 0x688 << 1 | 0x2000 = 0x2D10.
  const uint32_t view_key = uint32_t(signed_bit) | (host_swizzle & 0xFFF) << 1 | uint32_t(is_array) << 13;
  if (auto it = views_.find(view_key); it != views_.end()) return it->second;

  VkImageViewType type;
  switch (dimension) {
    case xenos::DataDimension::kCube: type = VK_IMAGE_VIEW_TYPE_CUBE; break;
    case xenos::DataDimension::k3D: type = VK_IMAGE_VIEW_TYPE_3D; break;
    // A 1D texture is a 2D image in this cache, so it shares the 2D view types.
    default: type = is_array ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D; break;
  }
  const VkImageView view = CreateImageView(format, host_swizzle, type);
  if (!view) {
    QEL_LOG(g_log, log::kError,
            "VulkanTextureCache: Failed to create an image view for Vulkan format {} ({}signed) with swizzle 0x{:3X}",
            uint32_t(format), is_signed ? "" : "un", host_swizzle);
    return VK_NULL_HANDLE;
  }
  views_.emplace(view_key, view);
  return view;
}

// Creates a view without caching it; the caller owns the result. GetView keeps its views in
// views_, while Get3DAs2DView calls this on the wrapper and keeps the view in the outer texture's
// wrapper_views_.
VkImageView VulkanTextureCache::VulkanTexture::CreateImageView(VkFormat format, uint32_t host_swizzle,
                                                               VkImageViewType type) const {
  const VulkanLogicalDevice& device = vulkan_cache_.device_;
  auto info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  info.image = image_;
  info.viewType = type;
  info.format = format;
  info.components = {Component(host_swizzle & 7, 0), Component((host_swizzle >> 3) & 7, 1),
                     Component((host_swizzle >> 6) & 7, 2), Component((host_swizzle >> 9) & 7, 3)};
  // A plain 2D view must cover exactly one layer, so it sees the first one. The array, cube and 3D
  // types take the layers the image has.
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                           type == VK_IMAGE_VIEW_TYPE_2D ? 1u : VK_REMAINING_ARRAY_LAYERS};
  VkImageView view = VK_NULL_HANDLE;
  if (device.functions.vkCreateImageView(device.device, &info, nullptr, &view) != VK_SUCCESS) return VK_NULL_HANDLE;
  return view;
}

// Gives shaders that sample a 3D texture as 2D a one-layer 2D array view of its first slice. The
// slice lives in a second texture, wrapper_, created at the first request and kept for the life of
// this one. The wrapper is loaded from guest memory on its own, whenever its data is outdated, not
// copied from the 3D image. Null is returned if the setting is off or a step fails.
VkImageView VulkanTextureCache::VulkanTexture::Get3DAs2DView(bool is_signed, uint32_t host_swizzle) {
  VulkanTextureCache& cache = vulkan_cache_;
  if (!cache.GetXenosSettings().texture_3d_to_2d.Get()) return VK_NULL_HANDLE;
  const TextureKey& key = GetKey();
  const TextureHostFormatPair& row = cache.GetHostFormatPair(key);
  if (!wrapper_) {
    // The formats of the texture's own image (a signed twin has the signed
    // one).
    const ImageFormats formats = GetImageFormats(row, key);
    if (formats.format == VK_FORMAT_UNDEFINED) return VK_NULL_HANDLE;
    const VulkanLogicalDevice& device = cache.device_;
    auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    // Both views of the one image where the row's formats differ but fit it.
    if (formats.second != VK_FORMAT_UNDEFINED) info.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = formats.format;
    // One level and one layer, to match the key below, which is cut down to one slice and no
    // further mips. A load derives its copy regions from that key, so the two have to agree.
    info.extent = {key.GetWidth(), key.GetHeight(), 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    VulkanDeviceAllocator::Allocation allocation{};
    if (device.functions.vkCreateImage(device.device, &info, nullptr, &image) == VK_SUCCESS) {
      allocation = cache.allocator_->AllocateForImage(image);
      // Without memory the image is useless, so it is destroyed and the handle cleared; the check
      // below then reports both failures the same way.
      if (!allocation) {
        device.functions.vkDestroyImage(device.device, image, nullptr);
        image = VK_NULL_HANDLE;
      }
    }
    if (!image) {
      QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to create 3D as 2D wrapper image");
      return VK_NULL_HANDLE;
    }
    // Slice 0 of the base level, still addressed with the 3D tiling.
    TextureKey wrapper_key = key;
    wrapper_key.depth_or_array_size_minus_1 = 0;
    wrapper_key.mip_max_level = 0;
    // From here the wrapper owns the image and its allocation, and its destructor releases them.
    // The last argument turns usage tracking off for it.
    wrapper_ = std::make_unique<VulkanTexture>(cache, wrapper_key, image, allocation, false);
    wrapper_->SetForceLoad3DTiling(true);
  }
  // Checked at each request, so guest writes to the slice after the first load are picked up
  // before the view is handed out.
  if (wrapper_->GetOutdatedMask()) {
    if (!cache.LoadTextureData(*wrapper_)) {
      // The wrapper stays (submitted work may still sample it) and the
      // load is tried again at the next request.
      QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to load 3D as 2D wrapper data");
      return VK_NULL_HANDLE;
    }
    // A load leaves the image in the transfer destination layout, so it has to be moved back
    // before draws sample it.
    wrapper_->SetUsage(Usage::kGuestShaderSampled);
  }
  // One slot per sign, filled on first use. A failed creation leaves the slot null and is tried
  // again next time.
  VkImageView& view = wrapper_views_[is_signed];
  if (view) return view;
  const VkFormat format = is_signed ? row.format_signed.format : row.format_unsigned.format;
  if (format == VK_FORMAT_UNDEFINED) return VK_NULL_HANDLE;
  if (!cache.device_.imageViewFormatSwizzle) host_swizzle = kIdentitySwizzle;
  view = wrapper_->CreateImageView(format, host_swizzle, VK_IMAGE_VIEW_TYPE_2D_ARRAY);
  if (!view) QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to create 3D as 2D wrapper image view");
  return view;
}

// Cache.

VulkanTextureCache::VulkanTextureCache(const xenos::RegisterFile& register_file, const XenosSettings& settings,
                                       SharedMemory& shared_memory, uint32_t draw_resolution_scale_x,
                                       uint32_t draw_resolution_scale_y, VulkanCommandProcessor& command_processor,
                                       VkPipelineStageFlags guest_shader_stages)
    : TextureCache(register_file, settings, shared_memory, draw_resolution_scale_x, draw_resolution_scale_y),
      command_processor_(command_processor),
      device_(*command_processor.GetVulkanDevice()),
      guest_shader_stages_(guest_shader_stages) {}

// The way to get a cache: the constructor only stores references, and Initialize does the work
// that can fail. Null is returned without a Vulkan device or if any part of Initialize fails.
std::unique_ptr<VulkanTextureCache> VulkanTextureCache::Create(
    const xenos::RegisterFile& register_file, const XenosSettings& settings, SharedMemory& shared_memory,
    uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y, VulkanCommandProcessor& command_processor,
    VkPipelineStageFlags guest_shader_stages) {
  if (!command_processor.GetVulkanDevice()) return nullptr;
  std::unique_ptr<VulkanTextureCache> cache(new VulkanTextureCache(register_file, settings, shared_memory,
                                                                   draw_resolution_scale_x, draw_resolution_scale_y,
                                                                   command_processor, guest_shader_stages));
  // On failure the unique pointer runs the destructor on a partly built cache, which is why the
  // destructor tests the single handles before destroying them.
  if (!cache->Initialize()) return nullptr;
  return cache;
}

// Creates what the cache needs up front. The order matters: the host format table must be filled
// before CreateLoadPipelines, which walks its rows to decide which shaders need a pipeline.
bool VulkanTextureCache::Initialize() {
  allocator_ = std::make_unique<VulkanDeviceAllocator>(device_);
  const VulkanLogicalDevice& device = device_;
  // The table asks the device about formats through this callback and sees the optimal tiling
  // features, as the texture images use optimal tiling.
  if (!host_formats_.Initialize([&device](VkFormat format) -> VkFormatFeatureFlags {
        VkFormatProperties properties{};
        device.instance->functions().vkGetPhysicalDeviceFormatProperties(device.physical_device, format, &properties);
        return properties.optimalTilingFeatures;
      })) {
    return false;
  }
  // Without resolution scaling scaled_resolve_ stays null, and the scaled resolve methods test for
  // that.
  if (IsDrawResolutionScaled() && !CreateScaledResolveBuffer()) return false;
  if (!CreateLoadPipelines()) return false;
  if (device_.nullDescriptor) {
    // With null descriptors there is nothing to clear, so BeginSubmission returns early and the
    // null views stay null handles, which GetViewForBinding then passes on as they are.
    null_images_ready_ = true;
  } else if (!CreateNullImages()) {
    return false;
  }
  max_anisotropy_ = MaxSamplerAnisotropy(device_);
  VulkanCommandProcessor& processor = command_processor_;
  // The two callbacks let the sampler cache compare submission numbers. They capture a reference
  // to the command processor itself, so they stay valid after this function returns, as long as
  // the processor outlives the cache.
  samplers_ = std::make_unique<VulkanTextureSamplerCache>(
      device_, processor.GetVulkanSettings().cube_map_edge_filtering_off.Get(),
      [&processor] { return processor.GetCurrentSubmission(); },
      [&processor] { return processor.GetCompletedSubmission(); });
  return true;
}

// Destroys the objects directly, without deferring, so the device must be done with them. Textures
// go before the allocator because each one frees its allocation through it, and the scaled resolve
// buffer goes before the memory bound to it.
VulkanTextureCache::~VulkanTextureCache() {
  const DeviceFunctions& f = device_.functions;
  VkDevice d = device_.device;
  samplers_.reset();
  for (const LoadSetPool& pool : load_set_pools_) f.vkDestroyDescriptorPool(d, pool.pool, nullptr);
  if (scratch_buffer_) f.vkDestroyBuffer(d, scratch_buffer_, nullptr);
  if (scratch_memory_) f.vkFreeMemory(d, scratch_memory_, nullptr);
  for (VkPipeline pipeline : load_pipelines_) {
    if (pipeline) f.vkDestroyPipeline(d, pipeline, nullptr);
  }
  for (VkPipeline pipeline : scaled_load_pipelines_) {
    if (pipeline) f.vkDestroyPipeline(d, pipeline, nullptr);
  }
  if (load_pipeline_layout_) f.vkDestroyPipelineLayout(d, load_pipeline_layout_, nullptr);
  if (load_set_layout_) f.vkDestroyDescriptorSetLayout(d, load_set_layout_, nullptr);
  for (VkImageView view : {null_view_2d_array_, null_view_cube_, null_view_3d_}) {
    if (view) f.vkDestroyImageView(d, view, nullptr);
  }
  for (const NullImage* null_image : {&null_image_2d_array_cube_, &null_image_3d_}) {
    if (null_image->image) f.vkDestroyImage(d, null_image->image, nullptr);
    if (null_image->memory) f.vkFreeMemory(d, null_image->memory, nullptr);
  }
  DestroyAllTextures(true);
  allocator_.reset();
  if (scaled_resolve_buffer_) f.vkDestroyBuffer(d, scaled_resolve_buffer_, nullptr);
  for (VkDeviceMemory memory : scaled_resolve_memory_) f.vkFreeMemory(d, memory, nullptr);
}

// Storage for the resolve and load shaders; transfers so that its contents
// can be copied in and out (captures, checks).
constexpr VkBufferUsageFlags kScaledResolveBufferUsage =
    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

// Creates the buffer that holds resolves at the draw resolution scale. A sparse buffer is tried
// first, so that memory is committed only where CommitScaledResolveMemory asks for it. If sparse
// residency is missing, creation fails or no device local memory type fits, one full allocation is
// made instead, and failing that is an error.
bool VulkanTextureCache::CreateScaledResolveBuffer() {
  const DeviceFunctions& f = device_.functions;
  VkDevice d = device_.device;
  // Widened to 64 bits before multiplying, since the guest size times the scale can pass 4 GiB. A
  // scale of 3x2 needs six times the guest size.
  const uint64_t size = uint64_t(GetDrawResolutionScaleX()) * GetDrawResolutionScaleY() * ScaledResolveBuffer::kGuestSize;
  // Stays -1 for the fully backed buffer, which is how ScaledResolveBuffer is told that there is
  // no sparse granularity.
  int32_t granularity_log2 = -1;
  if (device_.sparseResidencyBuffer) {
    auto info = MakeStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.flags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT | VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT;
    info.size = size;
    info.usage = kScaledResolveBufferUsage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (f.vkCreateBuffer(d, &info, nullptr, &scaled_resolve_buffer_) == VK_SUCCESS) {
      VkMemoryRequirements requirements;
      f.vkGetBufferMemoryRequirements(d, scaled_resolve_buffer_, &requirements);
      const uint32_t types = requirements.memoryTypeBits & device_.memory_types_device_local;
      if (types) {
        // Picks the lowest memory type that suits both the buffer and device local use: a mask of
        // 0b0110 gives type 1. The sparse commits later allocate from this same type.
        scaled_resolve_memory_type_ = uint32_t(std::countr_zero(types));
        // The alignment is passed as a power of two, so 65536 becomes 16. The clamp to 1 keeps a
        // zero alignment from turning into a shift of 64.
        granularity_log2 = ScaledResolveBuffer::SparseGranularityLog2(
            size, uint32_t(std::countr_zero(std::max<VkDeviceSize>(requirements.alignment, 1))));
        scaled_resolve_sparse_ = true;
      } else {
        // The handle is reset as well, since the fallback below is about to store a new buffer in
        // it.
        f.vkDestroyBuffer(d, scaled_resolve_buffer_, nullptr);
        scaled_resolve_buffer_ = VK_NULL_HANDLE;
      }
    } else {
      scaled_resolve_buffer_ = VK_NULL_HANDLE;
    }
  }
  if (!scaled_resolve_sparse_) {
    auto buffer = CreateBufferWithMemory(device_, size, kScaledResolveBufferUsage, MemoryPurpose::kDeviceLocal);
    if (!buffer) {
      QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to create a scaled resolve buffer with {} MB address space",
              size >> 20);
      return false;
    }
    scaled_resolve_buffer_ = buffer->object;
    // Kept in the same list as the sparse blocks, so the destructor frees both kinds in one loop.
    scaled_resolve_memory_.push_back(buffer->memory);
  }
  scaled_resolve_ = std::make_unique<ScaledResolveBuffer>(GetDrawResolutionScaleX(), GetDrawResolutionScaleY(),
                                                          granularity_log2);
  return true;
}

// Translates a guest range into an offset and length in the scaled buffer, widened to the
// requested alignment. Both outputs are zeroed first, so they are defined even when the cache has
// no scaled buffer and false is returned.
bool VulkanTextureCache::GetScaledResolveBufferRange(uint32_t start, uint32_t length, uint32_t alignment_log2,
                                                     uint64_t& offset_out, uint64_t& length_out) const {
  offset_out = length_out = 0;
  return scaled_resolve_ && scaled_resolve_->GetRange(start, length, alignment_log2, offset_out, length_out);
}

// Makes sure that memory backs the scaled copy of a guest range before it is used.
// ScaledResolveBuffer works out which parts still need memory and calls back for each; the
// callback returns false when an allocation fails. False also comes back without a scaled buffer.
bool VulkanTextureCache::CommitScaledResolveMemory(uint32_t start, uint32_t length,
                                                   uint32_t length_scaled_alignment_log2) {
  if (!scaled_resolve_) return false;
  const DeviceFunctions& f = device_.functions;
  VkDevice d = device_.device;
  return scaled_resolve_->Commit(start, length, length_scaled_alignment_log2, [&](uint64_t offset, uint64_t size) {
    auto info = MakeStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    info.allocationSize = size;
    info.memoryTypeIndex = scaled_resolve_memory_type_;
    VkDeviceMemory memory;
    if (f.vkAllocateMemory(d, &info, nullptr, &memory) != VK_SUCCESS) {
      QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to allocate sparse memory for the scaled resolve buffer");
      return false;
    }
    // Recorded before the bind is queued, so the destructor frees the block. Blocks are not given
    // back earlier than that.
    scaled_resolve_memory_.push_back(memory);
    // The new block is bound from its own start to the given offset of the buffer. The bind is
    // queued on the command processor, and the stages passed with it are the compute and transfer
    // ones that use this buffer.
    const VkSparseMemoryBind bind{offset, size, memory, 0, 0};
    command_processor_.QueueSparseBufferBinds(scaled_resolve_buffer_, 1, &bind,
                                              VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT);
    return true;
  });
}

// Queues a barrier between two compute uses of a part of the scaled buffer. Both sides use the
// compute stage, as resolves write the buffer and texture loads read it in compute shaders; the
// flags say whether each side writes. From writes to reads, the resolved texels become visible to
// the load dispatches.
void VulkanTextureCache::RecordScaledResolveBarrier(uint64_t offset, uint64_t size, bool from_writes,
                                                    bool to_writes) {
  const VkAccessFlags reads = VK_ACCESS_SHADER_READ_BIT;
  const VkAccessFlags reads_writes = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  command_processor_.QueueBufferBarrier(scaled_resolve_buffer_, offset, size, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                        VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, from_writes ? reads_writes : reads,
                                        to_writes ? reads_writes : reads);
}

// Notes that a resolve writes this range of the scaled buffer. ScaledResolveBuffer keeps the state
// of the ranges and decides which barriers are due; the callback only queues them.
void VulkanTextureCache::MarkScaledResolveBufferWritten(uint64_t start, uint64_t length) {
  if (!scaled_resolve_) return;
  scaled_resolve_->MarkWritten(start, length, [this](uint64_t offset, uint64_t size, bool from, bool to) {
    RecordScaledResolveBarrier(offset, size, from, to);
  });
}

// Called by a scaled load before its dispatches, so that earlier resolve writes are visible to
// them. Barriers are only queued here; the flush in RecordLoadDispatch records them.
void VulkanTextureCache::UseScaledResolveBufferForReading() {
  if (!scaled_resolve_) return;
  scaled_resolve_->UseForReading([this](uint64_t offset, uint64_t size, bool from, bool to) {
    RecordScaledResolveBarrier(offset, size, from, to);
  });
}

// Tells whether a texture of this key could be loaded from the scaled buffer. The choice of
// variant must stay the same as in LoadFromSharedMemory, or a key could be accepted here whose
// load then finds no scaled pipeline.
bool VulkanTextureCache::IsScaledResolveSupportedForFormat(TextureKey key) const {
  if (!IsDrawResolutionScaled()) return false;
  // The variant that loading would pick, as LoadFromSharedMemory does.
  const TextureHostFormatPair& row = GetHostFormatPair(key);
  // With two formats that need separate images the key decides. Otherwise the unsigned variant is
  // used, and the signed one only when the unsigned one has no load shader.
  const bool both = row.format_unsigned.IsAvailable() && row.format_signed.IsAvailable();
  const bool use_signed = (both && !row.unsigned_signed_compatible)
                              ? bool(key.signed_separate)
                              : row.format_unsigned.load_shader == TextureHostFormat::kLoadShaderNone;
  return HasLoadPipeline((use_signed ? row.format_signed : row.format_unsigned).load_shader, true);
}

// Builds the layout that the load shaders share and one compute pipeline per needed shader, plus a
// scaled one when the draw resolution is scaled. A pipeline that fails to build fails the whole
// cache, while a shader without SPIR-V is merely skipped.
bool VulkanTextureCache::CreateLoadPipelines() {
  const DeviceFunctions& f = device_.functions;
  VkDevice d = device_.device;
  const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT,
                                             nullptr};
  auto set_info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  set_info.bindingCount = 1;
  set_info.pBindings = &binding;
  // The load parameters travel as push constants, so each dispatch can have its own without a
  // uniform buffer. RecordLoadDispatch pushes exactly this range.
  const VkPushConstantRange push{VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(TextureLoadConstants)};
  auto layout_info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  if (f.vkCreateDescriptorSetLayout(d, &set_info, nullptr, &load_set_layout_) != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to create the texture load pipeline layout");
    return false;
  }
  // The same one-buffer layout serves twice: set 0 is the destination and set 1 the source. That
  // lets any set from AllocateStorageBufferSet be bound in either place, which the float pass uses
  // to bind one set as both.
  const VkDescriptorSetLayout layouts[2] = {load_set_layout_, load_set_layout_};
  layout_info.setLayoutCount = 2;
  layout_info.pSetLayouts = layouts;
  layout_info.pushConstantRangeCount = 1;
  layout_info.pPushConstantRanges = &push;
  if (f.vkCreatePipelineLayout(d, &layout_info, nullptr, &load_pipeline_layout_) != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to create the texture load pipeline layout");
    return false;
  }
  // The load shaders some row of the table uses, and the decompressing ones.
  std::array<bool, TextureCache::kLoadShaderCount> needed{};
  for (uint32_t shader : {13u, 15u, 26u, 27u, 28u, 29u, 33u}) needed[shader] = true;
  for (uint32_t i = 0; i < xenos::kTextureFormatCount; ++i) {
    const TextureHostFormatPair& row = host_formats_.GetRow(xenos::TextureFormat(i));
    for (const TextureHostFormat* variant : {&row.format_unsigned, &row.format_signed}) {
      // The range test keeps values that name no shader from indexing past the array.
      if (variant->load_shader < TextureCache::kLoadShaderCount) needed[variant->load_shader] = true;
    }
  }
  for (uint32_t shader = 0; shader < TextureCache::kLoadShaderCount; ++shader) {
    const std::span<const uint32_t> spirv = GetTextureLoadShaderSpirv(shader);
    // Shaders not written yet leave their formats unloadable.
    if (!needed[shader] || spirv.empty()) continue;
    load_pipelines_[shader] =
        MakeComputePipelineFromSpirv(device_, load_pipeline_layout_, spirv.data(), spirv.size_bytes());
    if (!load_pipelines_[shader]) {
      QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to create the texture loading pipeline for shader {}",
              shader);
      return false;
    }
    const std::span<const uint32_t> scaled_spirv = GetTextureLoadShaderScaledSpirv(shader);
    // A missing scaled shader is no failure: the unscaled pipeline still works, and the scaled
    // slot for this shader stays empty.
    if (!IsDrawResolutionScaled() || scaled_spirv.empty()) continue;
    scaled_load_pipelines_[shader] =
        MakeComputePipelineFromSpirv(device_, load_pipeline_layout_, scaled_spirv.data(), scaled_spirv.size_bytes());
    if (!scaled_load_pipelines_[shader]) {
      QEL_LOG(g_log, log::kError,
              "VulkanTextureCache: Failed to create the resolution scaled texture loading pipeline for shader {}",
              shader);
      return false;
    }
  }
  return true;
}

// Creates the images and views that stand in for absent textures on devices without null
// descriptors. One 6-layer image serves both the 2D array and the cube view; 3D needs its own. The
// images hold no defined data until BeginSubmission clears them.
bool VulkanTextureCache::CreateNullImages() {
  const DeviceFunctions& f = device_.functions;
  VkDevice d = device_.device;
  auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  info.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {1, 1, 1};
  info.mipLevels = 1;
  info.arrayLayers = 6;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  // Each image has memory of its own.
  auto image = CreateImageWithMemory(device_, info, MemoryPurpose::kDeviceLocal);
  if (!image) {
    QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to create the null 2D array and cube image");
    return false;
  }
  // Stored before the next creation, so the destructor finds the image and its memory if a later
  // step fails.
  null_image_2d_array_cube_ = {image->object, image->memory};
  // The same description is reused for the 3D image. The cube flag has to go because it is valid
  // for 2D images only, and a 3D image must have one layer.
  info.flags = 0;
  info.imageType = VK_IMAGE_TYPE_3D;
  info.arrayLayers = 1;
  image = CreateImageWithMemory(device_, info, MemoryPurpose::kDeviceLocal);
  if (!image) {
    QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to create the null 3D image");
    return false;
  }
  null_image_3d_ = {image->object, image->memory};

  // What differs between the three views, with the member to fill and the message to log on
  // failure.
  struct ViewSpec {
    VkImage image;
    VkImageViewType type;
    uint32_t layers;
    VkImageView* out;
    const char* failure;
  } views[] = {
      {null_image_2d_array_cube_.image, VK_IMAGE_VIEW_TYPE_2D_ARRAY, 1, &null_view_2d_array_,
       "VulkanTextureCache: Failed to create the null 2D array image view"},
      {null_image_2d_array_cube_.image, VK_IMAGE_VIEW_TYPE_CUBE, 6, &null_view_cube_,
       "VulkanTextureCache: Failed to create the null cube image view"},
      {null_image_3d_.image, VK_IMAGE_VIEW_TYPE_3D, 1, &null_view_3d_,
       "VulkanTextureCache: Failed to create the null 3D image view"},
  };
  // Where swizzles work, zero components make the view read 0 in all four channels whatever the
  // image holds. Elsewhere the identity mapping relies on the image having been cleared to zero.
  const VkComponentSwizzle component =
      device_.imageViewFormatSwizzle ? VK_COMPONENT_SWIZZLE_ZERO : VK_COMPONENT_SWIZZLE_IDENTITY;
  for (const ViewSpec& spec : views) {
    auto view_info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    view_info.image = spec.image;
    view_info.viewType = spec.type;
    view_info.format = VK_FORMAT_R8G8B8A8_UNORM;
    view_info.components = {component, component, component, component};
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, spec.layers};
    if (f.vkCreateImageView(d, &view_info, nullptr, spec.out) != VK_SUCCESS) {
      QEL_LOG(g_log, log::kError, "{}", spec.failure);
      return false;
    }
  }
  return true;
}

// Besides the base class work, records the clear of the null images into the first submission, as
// that needs an open command list. Later calls return early. So do calls on devices with null
// descriptors, where null_images_ready_ was set by Initialize.
void VulkanTextureCache::BeginSubmission(uint64_t new_submission_index) {
  TextureCache::BeginSubmission(new_submission_index);
  if (null_images_ready_ || !null_image_2d_array_cube_.image || !null_image_3d_.image) return;
  VulkanCommandProcessor& processor = command_processor_;
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                      VK_REMAINING_ARRAY_LAYERS};
  const VkImage images[2] = {null_image_2d_array_cube_.image, null_image_3d_.image};
  for (VkImage image : images) {
    processor.QueueImageBarrier(image, range, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0,
                                VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  }
  // The clears need the transfer layout, so the barriers must be in the command list before them.
  processor.FlushBarriers(true);
  for (VkImage image : images) {
    // The arguments are packed by hand: the image at 0, the layout at 8, the 16-byte colour at 12,
    // the range count at 28 and the range at 32. Whoever plays the command back must read the same
    // offsets.
    auto* clear = static_cast<uint8_t*>(processor.command_list().AppendCommand(
        RecordedCommandList::Command::kVkClearColorImage, 32 + sizeof(VkImageSubresourceRange)));
    const uint32_t layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range_count = 1;
    std::memcpy(clear, &image, sizeof(VkImage));
    std::memcpy(clear + 8, &layout, 4);
    // The colour (all zero) is already in place.
    std::memcpy(clear + 28, &range_count, 4);
    std::memcpy(clear + 32, &range, sizeof(range));
  }
  // Moves the images to the layout in which guest shaders sample them; they stay in it from then
  // on.
  for (VkImage image : images) {
    processor.QueueImageBarrier(image, range, VK_PIPELINE_STAGE_TRANSFER_BIT, guest_shader_stages_,
                                VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
  // Recorded at once: the submission's own work starts with nothing pending.
  processor.FlushBarriers(true);
  null_images_ready_ = true;
}

// Frees the descriptor pools that the GPU is done with. When submission 7 completes, pools of
// submissions up to 7 are destroyed and one of submission 8 stays.
void VulkanTextureCache::CompletedSubmissionUpdated(uint64_t completed_submission_index) {
  TextureCache::CompletedSubmissionUpdated(completed_submission_index);
  std::erase_if(load_set_pools_, [&](const LoadSetPool& pool) {
    if (pool.submission > completed_submission_index) return false;
    device_.functions.vkDestroyDescriptorPool(device_.device, pool.pool, nullptr);
    return true;
  });
}

// Records one load dispatch. The pipeline and both sets must be bound already; barriers that the
// caller queued are flushed here, ahead of the dispatch. The constants are copied into the command
// list, so the caller may change them for the next layer right away.
void VulkanTextureCache::RecordLoadDispatch(const TextureLoadConstants& constants, uint32_t group_x_log2) {
  RecordedCommandList& commands = command_processor_.command_list();
  // The pipeline layout is at 0, the stages, offset and size start at 8, and the constants follow
  // at 24, which keeps them 8-byte aligned.
  auto* push = static_cast<uint8_t*>(
      commands.AppendCommand(RecordedCommandList::Command::kVkPushConstants, 24 + sizeof(constants)));
  const uint32_t push_header[3] = {VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(constants)};
  std::memcpy(push, &load_pipeline_layout_, sizeof(VkPipelineLayout));
  std::memcpy(push + 8, push_header, sizeof(push_header));
  std::memcpy(push + 24, &constants, sizeof(constants));
  command_processor_.FlushBarriers(true);
  // Block counts are rounded up to whole groups, so a partly filled group at the edge still runs:
  // 100 blocks at 32 per group (log2 of 5) give (100 + 31) >> 5 = 4 groups. Depth is not grouped.
  const uint32_t groups[3] = {
      (constants.size_blocks[0] + (1u << group_x_log2) - 1) >> group_x_log2,
      (constants.size_blocks[1] + (1u << kLoadGuestYBlocksPerGroupLog2) - 1) >> kLoadGuestYBlocksPerGroupLog2,
      constants.size_blocks[2]};
  std::memcpy(commands.AppendCommand(RecordedCommandList::Command::kVkDispatch, sizeof(groups)), groups,
              sizeof(groups));
}

// Returns a set that describes one storage buffer range, valid for the current submission. Sets
// are never freed one by one; their pool goes as a whole in CompletedSubmissionUpdated. Null is
// returned if a pool or set cannot be made.
VkDescriptorSet VulkanTextureCache::AllocateStorageBufferSet(VkBuffer buffer, VkDeviceSize offset,
                                                             VkDeviceSize range) {
  const DeviceFunctions& f = device_.functions;
  VkDevice d = device_.device;
  const uint64_t submission = command_processor_.GetCurrentSubmission();
  // A pool holds sets of a single submission, so that one number tells when it can be destroyed. A
  // new pool is opened for a new submission or when the last one is used up: the 65th set of a
  // submission starts its second pool.
  if (load_set_pools_.empty() || load_set_pools_.back().submission != submission ||
      !load_set_pools_.back().sets_left) {
    constexpr uint32_t kSetsPerPool = 64;
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kSetsPerPool};
    auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    pool_info.maxSets = kSetsPerPool;
    pool_info.poolSizeCount = 1;
    pool_info.pPoolSizes = &size;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (f.vkCreateDescriptorPool(d, &pool_info, nullptr, &pool) != VK_SUCCESS) return VK_NULL_HANDLE;
    load_set_pools_.push_back({submission, pool, kSetsPerPool});
  }
  LoadSetPool& pool = load_set_pools_.back();
  auto alloc = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  alloc.descriptorPool = pool.pool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &load_set_layout_;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (f.vkAllocateDescriptorSets(d, &alloc, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
  // Counted only after a successful allocation, so sets_left matches what the pool has given out.
  --pool.sets_left;
  const VkDescriptorBufferInfo info{buffer, offset, range};
  auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  write.pBufferInfo = &info;
  f.vkUpdateDescriptorSets(d, 1, &write, 0, nullptr);
  return set;
}

// Makes the scratch buffer at least this large. It starts at 1 MiB and doubles, so a request for 3
// MiB gives 4 MiB, and it never shrinks. Descriptor sets made earlier keep pointing to the old
// buffer, so a load has to call this before it allocates its destination set.
bool VulkanTextureCache::EnsureScratchBuffer(VkDeviceSize size) {
  if (size <= scratch_size_) return true;
  VkDeviceSize new_size = VkDeviceSize(1) << 20;
  while (new_size < size) new_size <<= 1;
  auto buffer = CreateBufferWithMemory(device_, new_size,
                                       VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                       MemoryPurpose::kDeviceLocal);
  if (!buffer) return false;
  // Recorded or submitted work may still use the old buffer, so its destruction is left to the
  // command processor. The new one already exists by now, so a failed creation above leaves the
  // old buffer in place.
  if (scratch_buffer_) {
    command_processor_.DestroyBufferWhenUnused(scratch_buffer_);
    command_processor_.FreeMemoryWhenUnused(scratch_memory_);
  }
  scratch_buffer_ = buffer->object;
  scratch_memory_ = buffer->memory;
  scratch_size_ = new_size;
  return true;
}

// Starts each frame with no formats marked as unsupported. CreateHostTexture and
// UpdateHostTextureBindings set the marks again as they meet such formats.
void VulkanTextureCache::BeginFrame() {
  TextureCache::BeginFrame();
  host_formats_.ClearUnsupportedFormats();
}

// 1D textures are limited like 2D ones because CreateHostTexture makes 2D images for them. A
// dimension outside the enumeration gives 0.
uint32_t VulkanTextureCache::QueryMaxHostWidthHeight(xenos::DataDimension dimension) const {
  switch (dimension) {
    case xenos::DataDimension::k1D:
    case xenos::DataDimension::k2DOrStacked: return device_.maxImageDimension2D;
    case xenos::DataDimension::k3D: return device_.maxImageDimension3D;
    case xenos::DataDimension::kCube: return device_.maxImageDimensionCube;
  }
  return 0;
}

// The depth of a 3D image is bound by the 3D size limit, as its slices are not array layers. A
// cube has its 6 faces.
uint32_t VulkanTextureCache::QueryMaxHostDepthOrLayers(xenos::DataDimension dimension) const {
  switch (dimension) {
    case xenos::DataDimension::k1D:
    case xenos::DataDimension::k2DOrStacked: return device_.maxImageArrayLayers;
    case xenos::DataDimension::k3D: return device_.maxImageDimension3D;
    case xenos::DataDimension::kCube: return 6;
  }
  return 0;
}

// Creates the image for a key, without any texels; a load fills it later. Null is returned if the
// format has no host counterpart, which also marks it as unsupported, or if the image or its
// memory cannot be created.
std::unique_ptr<TextureCache::Texture> VulkanTextureCache::CreateHostTexture(TextureKey key) {
  const TextureHostFormatPair& row = GetHostFormatPair(key);
  const auto [format, second] = GetImageFormats(row, key);
  if (format == VK_FORMAT_UNDEFINED) {
    host_formats_.MarkUnsupported(key.GetFormat(), TextureHostFormatTable::kUnsupportedResource);
    return nullptr;
  }
  const xenos::DataDimension dimension = key.GetDimension();
  const bool is_3d = dimension == xenos::DataDimension::k3D;
  auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  if (dimension == xenos::DataDimension::kCube) info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  // Needed to create views in the second format, as GetView does for signed fetches from an image
  // created with the unsigned format.
  if (second != VK_FORMAT_UNDEFINED) info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  info.imageType = is_3d ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
  info.format = format;
  const bool scaled = key.scaled_resolve;
  // Only width and height grow with the draw resolution, and only for keys that come from scaled
  // resolves: 1280x720 at 2x2 becomes 2560x1440.
  info.extent = {key.GetWidth() * (scaled ? GetDrawResolutionScaleX() : 1),
                 key.GetHeight() * (scaled ? GetDrawResolutionScaleY() : 1), is_3d ? key.GetDepthOrArraySize() : 1};
  info.mipLevels = key.mip_max_level + 1;
  info.arrayLayers = is_3d ? 1 : key.GetDepthOrArraySize();
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Transfer source too, so that loaded texels can be copied back out (checks
  // of the loads, captures).
  info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  const VkFormat formats[2] = {format, second};
  auto list = MakeStruct<VkImageFormatListCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO);
  // Naming the formats that views will use lets the driver keep optimisations that a mutable
  // format may otherwise cost. The list and the array it points to are locals, which is enough
  // since vkCreateImage reads them during the call.
  if (second != VK_FORMAT_UNDEFINED && device_.ext_VK_KHR_image_format_list) {
    list.viewFormatCount = 2;
    list.pViewFormats = formats;
    info.pNext = &list;
  }
  VkImage image = VK_NULL_HANDLE;
  if (device_.functions.vkCreateImage(device_.device, &info, nullptr, &image) != VK_SUCCESS) return nullptr;
  const VulkanDeviceAllocator::Allocation allocation = allocator_->AllocateForImage(image);
  if (!allocation) {
    device_.functions.vkDestroyImage(device_.device, image, nullptr);
    return nullptr;
  }
  // The texture takes over the image and its allocation, and its destructor releases both.
  return std::make_unique<VulkanTexture>(*this, key, image, allocation);
}

// Decodes the base level, the mips or both into the image. Compute passes write linear host texels
// to the scratch buffer, then one copy with a region per mip level moves them over. Checks,
// scratch space and descriptor sets come before the first recorded command, so false means that
// this load recorded nothing. On success the image is left in the transfer destination layout, and
// callers must move it on before sampling.
bool VulkanTextureCache::LoadFromSharedMemory(Texture& texture, bool load_base, bool load_mips) {
  auto& vulkan_texture = static_cast<VulkanTexture&>(texture);
  const TextureKey& key = texture.GetKey();
  const bool scaled = key.scaled_resolve;
  if (scaled && !scaled_resolve_) return false;
  const TextureHostFormatPair& row = GetHostFormatPair(key);
  const bool both = row.format_unsigned.IsAvailable() && row.format_signed.IsAvailable();
  bool use_signed;
  if (both && !row.unsigned_signed_compatible) {
    use_signed = key.signed_separate;
  } else {
    use_signed = row.format_unsigned.load_shader == TextureHostFormat::kLoadShaderNone;
  }
  const TextureHostFormat& host = use_signed ? row.format_signed : row.format_unsigned;
  if (!HasLoadPipeline(host.load_shader, scaled)) return false;
  // RGBA16 float in place of normalized RGBA16: a second pass rewrites the
  // normalized texels of the first as floats.
  uint32_t float_pass_shader = kLoadShaderCount;
  // The first pass writes normalized 16-bit channels, while the image expects half floats of the
  // same size. The second shader is picked by the low bit of the first: 16 and 18 go with 24, 17
  // and 19 with 25.
  if (host.format == VK_FORMAT_R16G16B16A16_SFLOAT && host.load_shader >= 16 && host.load_shader <= 19) {
    float_pass_shader = (host.load_shader & 1) ? 25 : 24;
    // The unscaled pipeline is right even for a scaled load, because the second pass reads texels
    // that are already at their final size.
    if (!HasLoadPipeline(float_pass_shader)) return false;
  }
  const LoadShaderInfo& info = GetLoadShaderInfo(host.load_shader);
  const xenos::GuestTextureLayout& layout = texture.GetGuestLayout();
  TextureLoadPlanInputs inputs;
  inputs.bytes_per_host_block = GetTextureLoadBytesPerHostBlock(host.load_shader, host.block_compressed);
  inputs.blocks_per_thread_log2 = info.guest_x_blocks_per_thread_log2;
  inputs.block_compressed = host.block_compressed;
  inputs.max_scratch_size = device_.maxStorageBufferRange;
  if (scaled) {
    inputs.scale_x = GetDrawResolutionScaleX();
    inputs.scale_y = GetDrawResolutionScaleY();
  }
  TextureLoadPlan plan;
  if (!PlanTextureLoad(key, layout, load_base, load_mips, inputs, plan)) return false;
  // Nothing to load counts as success. It also guards the front and back calls below, which need a
  // non-empty list.
  if (plan.storage_levels.empty()) return true;
  if (!EnsureScratchBuffer(plan.scratch_size)) return false;

  auto* shared_memory = static_cast<VulkanSharedMemory*>(&GetSharedMemory());
  VkDescriptorSet sources[2] = {};
  // Relies on the storage levels being in ascending order: level 0 can only come first, and a last
  // level other than 0 means that mips are present.
  const bool has_base = plan.storage_levels.front().level == 0;
  const bool has_mips = plan.storage_levels.back().level != 0;
  // Index 0 is the base and 1 the mips. They lie at separate guest addresses, so each gets a
  // source set of its own, and a part that is not loaded gets none.
  for (uint32_t i = 0; i < 2; ++i) {
    if (!(i ? has_mips : has_base)) continue;
    uint64_t offset, length;
    const uint32_t page = i ? key.mip_page : key.base_page;
    const uint32_t size = i ? texture.GetGuestMipsSize() : texture.GetGuestBaseSize();
    // Pages are 4 KiB, so page 0x1A0 starts at guest address 0x1A0000. The unscaled case describes
    // a range of the shared memory buffer, the scaled one a range of the scaled resolve buffer.
    const bool in_range = scaled ? GetScaledResolveBufferRange(page << 12, size, info.source_size_alignment_log2,
                                                               offset, length)
                                 : GetTextureLoadSourceRange(page, size, info.source_size_alignment_log2, offset, length);
    if (!in_range || !length) return false;
    sources[i] = AllocateStorageBufferSet(scaled ? scaled_resolve_buffer_ : shared_memory->buffer(), offset, length);
    if (!sources[i]) return false;
  }
  // Allocated after EnsureScratchBuffer, which may have replaced the scratch buffer.
  const VkDescriptorSet dest = AllocateStorageBufferSet(scratch_buffer_, 0, plan.scratch_size);
  if (!dest) return false;

  VulkanCommandProcessor& processor = command_processor_;
  RecordedCommandList& commands = processor.command_list();
  if (scaled) {
    UseScaledResolveBufferForReading();
  } else {
    shared_memory->TransitionUsage(SharedMemoryUsage::kShaderAndTransferRead);
  }
  // The previous load's copy may still read the scratch buffer.
  processor.QueueBufferBarrier(scratch_buffer_, 0, VK_WHOLE_SIZE, VK_PIPELINE_STAGE_TRANSFER_BIT,
                               VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                               VK_ACCESS_SHADER_WRITE_BIT);
  processor.BindExternalComputePipeline((scaled ? scaled_load_pipelines_ : load_pipelines_)[host.load_shader]);
  // The destination stays bound for the whole pass; only the source in set 1 changes, when the
  // levels go from the base to the mips.
  commands.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, load_pipeline_layout_, 0, 1, &dest, 0, nullptr);
  const uint32_t group_x_log2 = info.guest_x_blocks_per_thread_log2 + kLoadGuestXThreadsPerGroupLog2;
  VkDescriptorSet bound_source = VK_NULL_HANDLE;
  for (const TextureLoadStorageLevel& level : plan.storage_levels) {
    const VkDescriptorSet source = sources[level.level ? 1 : 0];
    if (source != bound_source) {
      commands.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, load_pipeline_layout_, 1, 1, &source, 0,
                                        nullptr);
      bound_source = source;
    }
    TextureLoadConstants constants = MakeTextureLoadConstants(key, layout, level, inputs);
    // Layers are this far apart in guest memory, while in the scratch buffer they are layer_size
    // apart. The two offsets therefore advance by different amounts after each layer.
    const uint32_t array_stride = GetStorageLevelRecord(layout, level.level).array_stride_bytes;
    // The dispatches write separate parts of the scratch buffer, so no barrier is needed between
    // them.
    for (uint32_t layer = 0; layer < plan.layers; ++layer) {
      RecordLoadDispatch(constants, group_x_log2);
      constants.guest_offset += array_stride;
      constants.host_offset += uint32_t(level.layer_size);
    }
  }
  if (float_pass_shader < kLoadShaderCount) {
    // Bit 0 stands for the unsigned variant and bit 1 for the signed one, so the message appears
    // once per format and sign instead of at each load.
    const uint32_t message_bit = 1u << (use_signed ? 1 : 0);
    uint8_t& logged = float_pass_logged_[key.format];
    if (!(logged & message_bit)) {
      logged |= message_bit;
      QEL_LOG(g_log, log::kInfo, "VulkanTextureCache: Using 2 pass float fallback for format {} ({})",
              xenos::GetTextureFormatInfo(key.GetFormat()).name, use_signed ? "signed" : "unsigned");
    }
    // The second pass reads what the first wrote and writes it back in place, so it has to wait
    // for all the first pass's writes.
    processor.QueueBufferBarrier(scratch_buffer_, 0, VK_WHOLE_SIZE, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                                 VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    processor.BindExternalComputePipeline(load_pipelines_[float_pass_shader]);
    // The scratch buffer is both destination and source, in a single bind of two sets.
    const VkDescriptorSet in_place[2] = {dest, dest};
    commands.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, load_pipeline_layout_, 0, 2, in_place, 0,
                                      nullptr);
    const uint32_t float_x_log2 =
        GetLoadShaderInfo(float_pass_shader).guest_x_blocks_per_thread_log2 + kLoadGuestXThreadsPerGroupLog2;
    for (const TextureLoadStorageLevel& level : plan.storage_levels) {
      // The scratch texels as a linear, unswapped, unscaled source.
      TextureLoadConstants constants = MakeTextureLoadConstants(key, layout, level, inputs);
      constants.is_tiled_3d_endian_scale = key.GetDimension() == xenos::DataDimension::k3D ? 0x92 : 0x90;
      // The source is now the first pass's output, so its pitch and row count are the host ones
      // instead of those of the guest layout.
      constants.guest_pitch_aligned = constants.host_pitch;
      constants.guest_z_stride_block_rows_aligned = level.rows;
      for (uint32_t layer = 0; layer < plan.layers; ++layer) {
        // Source and destination offsets are equal, so each texel is replaced where it lies. This
        // works because both forms of a texel take the same 8 bytes.
        constants.guest_offset = constants.host_offset;
        RecordLoadDispatch(constants, float_x_log2);
        constants.host_offset += uint32_t(level.layer_size);
      }
    }
  }
  processor.QueueBufferBarrier(scratch_buffer_, 0, VK_WHOLE_SIZE, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                               VK_ACCESS_TRANSFER_READ_BIT);
  vulkan_texture.MarkAsUsed();
  // Queues the layout change, which the flush on the next line records together with the scratch
  // barrier, ahead of the copy.
  vulkan_texture.SetUsage(Usage::kTransferDestination);
  processor.FlushBarriers(true);

  // One region per mip level, from its storage level (and its place in a
  // packed tail).
  const auto& format_info = xenos::GetTextureFormatInfo(key.GetFormat());
  // 1 if the host image is not block compressed, even for a compressed guest format, because the
  // load has then written single texels.
  const uint32_t host_block_width = host.block_compressed ? format_info.block_width : 1;
  const uint32_t host_block_height = host.block_compressed ? format_info.block_height : 1;
  const bool is_3d = key.GetDimension() == xenos::DataDimension::k3D;
  // The base alone gives levels 0 to 0; mips alone with mip_max_level 5 give 1 to 5.
  const uint32_t first = load_base ? 0 : 1;
  const uint32_t last = load_mips ? key.mip_max_level : 0;
  std::vector<VkBufferImageCopy> regions;
  for (uint32_t level = first; level <= last; ++level) {
    const uint32_t packed = layout.packed_level;
    uint32_t storage_level = level;
    if (packed != xenos::GuestTextureLayout::kNoPackedLevel && level >= packed) {
      // Levels in a packed tail share one storage level. With the tail starting at 3, level 5 is
      // read from storage level 3. With the tail at 0, level 0 comes from the base storage and the
      // mips from storage level 1, since base and mips are stored apart.
      storage_level = packed == 0 ? std::min(level, 1u) : packed;
    }
    const TextureLoadStorageLevel* storage = nullptr;
    for (const TextureLoadStorageLevel& candidate : plan.storage_levels) {
      if (candidate.level == storage_level) storage = &candidate;
    }
    if (!storage) continue;
    uint32_t x = 0, y = 0, z = 0;
    if (packed != xenos::GuestTextureLayout::kNoPackedLevel && level >= packed) {
      // Gives the place of the level inside the tail, in guest blocks. If the load decompressed
      // the blocks, x and y are turned into texels: block 4 of a 4x4 format becomes texel 16.
      xenos::GetPackedMipTailOffset(key.GetWidth(), key.GetHeight(), is_3d ? key.GetDepthOrArraySize() : 1,
                                    key.GetFormat(), level, x, y, z);
      if (!host.block_compressed) {
        x *= format_info.block_width;
        y *= format_info.block_height;
      }
    }
    // The offset is that of the storage level plus the place in the tail, by row and slice. With
    // 4-byte blocks, a row length of 64, x = 16, y = 2 and no scaling it adds 4 * (16 + 64 * 2) =
    // 576 bytes. Only x and y are scaled, as the row length and row count are already those of the
    // scratch data.
    VkBufferImageCopy region{};
    region.bufferOffset =
        storage->host_offset +
        uint64_t(inputs.bytes_per_host_block) *
            (uint64_t(x) * inputs.scale_x + uint64_t(storage->row_length) * (uint64_t(y) * inputs.scale_y +
                                                                             uint64_t(storage->rows) * z));
    // Vulkan takes these two in texels even for compressed formats, so a row of 64 blocks of a 4x4
    // format is given as 256.
    region.bufferRowLength = storage->row_length * host_block_width;
    region.bufferImageHeight = storage->rows * host_block_height;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, plan.layers};
    // The scale is applied before the shift, as in the mip chain of the scaled image: width 5 at
    // scale 2 gives 10 >> 1 = 5 at level 1. The clamp keeps small levels at one texel: 5 >> 3
    // would be 0.
    region.imageExtent = {std::max((key.GetWidth() * inputs.scale_x) >> level, 1u),
                          std::max((key.GetHeight() * inputs.scale_y) >> level, 1u),
                          is_3d ? std::max(key.GetDepthOrArraySize() >> level, 1u) : 1u};
    regions.push_back(region);
  }
  // The buffer, the image, the layout with the region count, and then the regions from byte 24 on.
  auto* copy = static_cast<uint8_t*>(commands.AppendCommand(RecordedCommandList::Command::kVkCopyBufferToImage,
                                                            24 + regions.size() * sizeof(VkBufferImageCopy)));
  const VkImage image = vulkan_texture.image();
  const uint32_t copy_header[2] = {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size())};
  std::memcpy(copy, &scratch_buffer_, sizeof(VkBuffer));
  std::memcpy(copy + 8, &image, sizeof(VkImage));
  std::memcpy(copy + 16, copy_header, sizeof(copy_header));
  std::memcpy(copy + 24, regions.data(), regions.size() * sizeof(VkBufferImageCopy));
  return true;
}

// Prepares the textures of a draw. The base class goes first because its loads leave images in the
// transfer layout, and the loop then moves the bound textures to the sampled one. The 3D as 2D
// views are made here rather than in UpdateHostTextureBindings, because the wrapper's data has to
// be checked even if the binding has not changed.
void VulkanTextureCache::RequestTextures(uint32_t used_texture_mask) {
  TextureCache::RequestTextures(used_texture_mask);
  const bool wrap_3d = GetXenosSettings().texture_3d_to_2d.Get();
  for (uint32_t mask = used_texture_mask; mask; mask &= mask - 1) {
    const uint32_t index = uint32_t(std::countr_zero(mask));
    const TextureBinding* binding = GetValidTextureBinding(index);
    if (!binding) continue;
    BindingViews& views = binding_views_[index];
    // Cleared first, so that a failed or no longer wanted wrapper leaves null instead of an old
    // view.
    views.view_3d_as_2d_unsigned = views.view_3d_as_2d_signed = VK_NULL_HANDLE;
    if (wrap_3d && binding->key.GetDimension() == xenos::DataDimension::k3D) {
      const TextureHostFormatPair& row = GetHostFormatPair(binding->key);
      if (binding->texture) {
        views.view_3d_as_2d_unsigned =
            static_cast<VulkanTexture*>(binding->texture)->Get3DAs2DView(false, binding->host_swizzle);
      }
      bool any_signed = false;
      // Each component has a 2-bit sign mode, and mode 1 is the signed one. Signs of 0x04 have it
      // in the second component, so the signed view is needed.
      for (uint32_t i = 0; i < 4; ++i) any_signed |= ((binding->swizzled_signs >> (i * 2)) & 3) == 1;
      const bool separate =
          !row.unsigned_signed_compatible && row.format_unsigned.IsAvailable() && row.format_signed.IsAvailable();
      // Formats that cannot share an image keep their signed texels in the twin texture; otherwise
      // one texture provides both views.
      Texture* signed_texture = separate ? binding->texture_signed : binding->texture;
      if (any_signed && signed_texture) {
        views.view_3d_as_2d_signed =
            static_cast<VulkanTexture*>(signed_texture)->Get3DAs2DView(true, binding->host_swizzle);
      }
    }
    // The pair can hold null, or a twin that needs its own barrier. SetUsage does nothing for a
    // texture that is already in the sampled usage.
    for (Texture* texture : {binding->texture, binding->texture_signed}) {
      if (!texture) continue;
      texture->MarkAsUsed();
      static_cast<VulkanTexture*>(texture)->SetUsage(Usage::kGuestShaderSampled);
    }
  }
}

// Rebuilds the views of the changed bindings. Each is reset before its binding is checked, so a
// binding that became invalid or lost a format keeps no old handles. Signs that the host cannot
// provide are marked as unsupported and their view stays null.
void VulkanTextureCache::UpdateHostTextureBindings(uint32_t changed_mask) {
  for (uint32_t mask = changed_mask; mask; mask &= mask - 1) {
    const uint32_t index = uint32_t(std::countr_zero(mask));
    BindingViews& views = binding_views_[index];
    views = BindingViews();
    const TextureBinding* binding = GetValidTextureBinding(index);
    if (!binding) continue;
    const TextureHostFormatPair& row = GetHostFormatPair(binding->key);
    const uint8_t signs = binding->swizzled_signs;
    bool any_signed = false;
    for (uint32_t i = 0; i < 4; ++i) any_signed |= ((signs >> (i * 2)) & 3) == 1;
    // The unsigned view can be left out only when all four components are signed; a mix of signs
    // needs both views.
    const bool wants_unsigned = signs != kSwizzledSignsAllSigned;
    if (wants_unsigned && !row.format_unsigned.IsAvailable()) {
      host_formats_.MarkUnsupported(binding->key.GetFormat(), TextureHostFormatTable::kUnsupportedUnsigned);
    }
    if (any_signed && !row.format_signed.IsAvailable()) {
      host_formats_.MarkUnsupported(binding->key.GetFormat(), TextureHostFormatTable::kUnsupportedSigned);
    }
    if (wants_unsigned && row.format_unsigned.IsAvailable() && binding->texture) {
      views.view_unsigned = static_cast<VulkanTexture*>(binding->texture)->GetView(false, binding->host_swizzle);
    }
    if (any_signed && row.format_signed.IsAvailable()) {
      // The signed format is known to be available here, so the unsigned one and the compatibility
      // decide whether the signed texels are in a twin.
      const bool separate = !row.unsigned_signed_compatible && row.format_unsigned.IsAvailable();
      Texture* texture = separate ? binding->texture_signed : binding->texture;
      if (texture) views.view_signed = static_cast<VulkanTexture*>(texture)->GetView(true, binding->host_swizzle);
    }
  }
}

// The view to put in a descriptor. An absent texture gives the null view of the requested
// dimension, so the view type fits what the shader declares; 1D and 2D requests share the 2D array
// one.
VkImageView VulkanTextureCache::GetViewForBinding(uint32_t binding, xenos::DataDimension dimension,
                                                  bool is_signed) const {
  // Null descriptors where the device has them, else the cleared images.
  const VkImageView null_view = dimension == xenos::DataDimension::k3D     ? null_view_3d_
                                : dimension == xenos::DataDimension::kCube ? null_view_cube_
                                                                           : null_view_2d_array_;
  const VkImageView view = GetBindingView(binding, dimension, is_signed);
  return view ? view : null_view;
}

// The view of the bound texture if its dimension suits the request, else null. 1D and 2D count as
// the same, since both are 2D images. The result depends on UpdateHostTextureBindings and, for the
// 3D as 2D case, on RequestTextures having run for this binding.
VkImageView VulkanTextureCache::GetBindingView(uint32_t binding, xenos::DataDimension dimension,
                                               bool is_signed) const {
  const TextureBinding* texture_binding = GetValidTextureBinding(binding);
  if (!texture_binding) return VK_NULL_HANDLE;
  const xenos::DataDimension key_dimension = texture_binding->key.GetDimension();
  const bool is_flat = key_dimension == xenos::DataDimension::k1D ||
                       key_dimension == xenos::DataDimension::k2DOrStacked;
  const bool matches = dimension == xenos::DataDimension::k3D    ? key_dimension == xenos::DataDimension::k3D
                       : dimension == xenos::DataDimension::kCube ? key_dimension == xenos::DataDimension::kCube
                                                                  : is_flat;
  const BindingViews& views = binding_views_[binding];
  const bool flat_request = dimension == xenos::DataDimension::k1D || dimension == xenos::DataDimension::k2DOrStacked;
  // A flat fetch from a 3D texture gets the view of its first slice. It is null with the wrapper
  // setting off, and GetViewForBinding then falls back to the null view.
  if (flat_request && key_dimension == xenos::DataDimension::k3D) {
    return is_signed ? views.view_3d_as_2d_signed : views.view_3d_as_2d_unsigned;
  }
  if (!matches) return VK_NULL_HANDLE;
  return is_signed ? views.view_signed : views.view_unsigned;
}

// Gets the texture to present from fetch constant 0, loaded and ready for sampling. The caller
// must test the view: without one the other fields are not filled in. Only a valid 2D key with a
// base address is accepted.
VulkanTextureCache::SwapTexture VulkanTextureCache::AcquireSwapTextureView() {
  SwapTexture swap;
  xenos::TextureFetchConstant fetch;
  for (uint32_t i = 0; i < 6; ++i) fetch.words[i] = GetRegisterFile().Get(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + i);
  TextureKey key;
  GetTextureKeyFromFetchConstant(fetch, key, nullptr);
  if (!key.is_valid || key.GetDimension() != xenos::DataDimension::k2DOrStacked || !key.base_page) return swap;
  auto* texture = static_cast<VulkanTexture*>(FindOrCreateTexture(key));
  if (!texture) return swap;
  // The guest swizzle is combined with that of the host format. The test below keeps the first
  // three selectors: 2 | 1 << 3 | 0 << 6 = 0xA, so alpha plays no part in it.
  const uint32_t swizzle = GuestToHostSwizzle(fetch.swizzle(), GetHostFormatPair(key).swizzle);
  // Host blue, green, red in the first three selectors.
  swap.red_blue_swapped = (swizzle & 0x1FF) == 0xA;
  swap.view = texture->GetView(false, swizzle, false);
  if (!swap.view) return swap;
  LoadTextureData(*texture);
  texture->MarkAsUsed();
  // Presentation reads the image in fragment or compute shaders of its own, which may be outside
  // the guest shader stages, so this usage has a stage mask of its own.
  texture->SetUsage(Usage::kOtherShaderSampled);
  swap.unscaled_width = key.GetWidth();
  swap.unscaled_height = key.GetHeight();
  // The real image size, larger than the guest one only for a scaled resolve.
  swap.width = swap.unscaled_width * (key.scaled_resolve ? GetDrawResolutionScaleX() : 1);
  swap.height = swap.unscaled_height * (key.scaled_resolve ? GetDrawResolutionScaleY() : 1);
  swap.format = key.GetFormat();
  return swap;
}

// Builds the sampler key from the fetch constant registers as they are now, so the same binding
// can give another key after the guest changes them.
SamplerKey VulkanTextureCache::GetSamplerKey(uint32_t sampler_binding) const {
  xenos::TextureFetchConstant fetch;
  // The low five bits choose the fetch constant. Each takes six registers, so constant 3 is read
  // from registers 18 to 23 after the first one.
  const uint32_t index = sampler_binding & 31;
  for (uint32_t i = 0; i < 6; ++i) {
    fetch.words[i] = GetRegisterFile().Get(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + index * 6 + i);
  }
  SamplerKeyInputs inputs;
  inputs.max_anisotropy = max_anisotropy_;
  inputs.mirror_clamp_to_edge = device_.samplerMirrorClampToEdge;
  inputs.anisotropic_override = command_processor_.GetGraphicsDriver().GetAnisotropicOverride();
  inputs.formats = &host_formats_;
  // Lets MakeSamplerKey derive the texture key in the same way as the cache does for its bindings.
  inputs.texture_key = [this](const xenos::TextureFetchConstant& f, TextureKey& key, uint8_t* signs) {
    GetTextureKeyFromFetchConstant(f, key, signs);
  };
  // The binding goes in whole, not just the five bits used above.
  return MakeSamplerKey(sampler_binding, fetch, inputs);
}

}  // namespace qel::gpu::vulkan
