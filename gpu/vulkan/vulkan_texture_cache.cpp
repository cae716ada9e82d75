#include "gpu/vulkan/vulkan_texture_cache.h"

#include "gpu/core/gpu_log.h"
#include "gpu/core/registers.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "gpu/vulkan/vulkan_command_processor.h"

namespace qel::gpu::vulkan {

namespace {

struct UsageBarrier {
  VkPipelineStageFlags stages;
  VkAccessFlags access;
  VkImageLayout layout;
};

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

constexpr uint32_t kIdentitySwizzle = 0x688;

}  // namespace

// Texture.

VulkanTextureCache::VulkanTexture::VulkanTexture(VulkanTextureCache& cache, const TextureKey& key, VkImage image,
                                                 const VulkanDeviceAllocator::Allocation& allocation)
    : Texture(cache, key), vulkan_cache_(cache), image_(image), allocation_(allocation) {
  SetHostMemoryUsage(allocation.size);
}

VulkanTextureCache::VulkanTexture::~VulkanTexture() {
  const VulkanLogicalDevice& device = vulkan_cache_.device_;
  for (const auto& [key, view] : views_) device.functions.vkDestroyImageView(device.device, view, nullptr);
  device.functions.vkDestroyImage(device.device, image_, nullptr);
  vulkan_cache_.allocator_->Free(allocation_);
}

void VulkanTextureCache::VulkanTexture::SetUsage(Usage usage) {
  if (usage == usage_) return;
  const UsageBarrier states[4] = {
      {0, 0, VK_IMAGE_LAYOUT_UNDEFINED},
      {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
      {vulkan_cache_.guest_shader_stages_, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
      {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT,
       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
  };
  const UsageBarrier& from = states[uint32_t(usage_)];
  const UsageBarrier& to = states[uint32_t(usage)];
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                      VK_REMAINING_ARRAY_LAYERS};
  const VkPipelineStageFlags source_stages =
      from.stages ? from.stages : VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
  vulkan_cache_.command_processor_.QueueImageBarrier(image_, range, source_stages, to.stages, from.access, to.access,
                                                     from.layout, to.layout);
  usage_ = usage;
}

VkImageView VulkanTextureCache::VulkanTexture::GetView(bool is_signed, uint32_t host_swizzle, bool is_array) {
  const TextureKey& key = GetKey();
  const TextureHostFormatPair& row = vulkan_cache_.GetHostFormatPair(key);
  const VkFormat format = is_signed ? row.format_signed.format : row.format_unsigned.format;
  if (format == VK_FORMAT_UNDEFINED) return VK_NULL_HANDLE;
  const xenos::DataDimension dimension = key.GetDimension();
  is_array = is_array && (dimension == xenos::DataDimension::k1D || dimension == xenos::DataDimension::k2DOrStacked);
  const VulkanLogicalDevice& device = vulkan_cache_.device_;
  if (!device.imageViewFormatSwizzle) host_swizzle = kIdentitySwizzle;
  // Bit 0 only where the signed format differs from the unsigned one.
  const bool signed_bit = is_signed && row.format_signed.format != row.format_unsigned.format;
  const uint32_t view_key = uint32_t(signed_bit) | (host_swizzle & 0xFFF) << 1 | uint32_t(is_array) << 13;
  if (auto it = views_.find(view_key); it != views_.end()) return it->second;

  auto info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  info.image = image_;
  switch (dimension) {
    case xenos::DataDimension::kCube: info.viewType = VK_IMAGE_VIEW_TYPE_CUBE; break;
    case xenos::DataDimension::k3D: info.viewType = VK_IMAGE_VIEW_TYPE_3D; break;
    default: info.viewType = is_array ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D; break;
  }
  info.format = format;
  info.components = {Component(host_swizzle & 7, 0), Component((host_swizzle >> 3) & 7, 1),
                     Component((host_swizzle >> 6) & 7, 2), Component((host_swizzle >> 9) & 7, 3)};
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                           info.viewType == VK_IMAGE_VIEW_TYPE_2D ? 1u : VK_REMAINING_ARRAY_LAYERS};
  VkImageView view = VK_NULL_HANDLE;
  if (device.functions.vkCreateImageView(device.device, &info, nullptr, &view) != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError,
            "VulkanTextureCache: Failed to create an image view for Vulkan format {} ({}signed) with swizzle 0x{:3X}",
            uint32_t(format), is_signed ? "" : "un", host_swizzle);
    return VK_NULL_HANDLE;
  }
  views_.emplace(view_key, view);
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

std::unique_ptr<VulkanTextureCache> VulkanTextureCache::Create(
    const xenos::RegisterFile& register_file, const XenosSettings& settings, SharedMemory& shared_memory,
    uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y, VulkanCommandProcessor& command_processor,
    VkPipelineStageFlags guest_shader_stages) {
  if (!command_processor.GetVulkanDevice()) return nullptr;
  std::unique_ptr<VulkanTextureCache> cache(new VulkanTextureCache(register_file, settings, shared_memory,
                                                                   draw_resolution_scale_x, draw_resolution_scale_y,
                                                                   command_processor, guest_shader_stages));
  if (!cache->Initialize()) return nullptr;
  return cache;
}

bool VulkanTextureCache::Initialize() {
  allocator_ = std::make_unique<VulkanDeviceAllocator>(device_);
  const VulkanLogicalDevice& device = device_;
  if (!host_formats_.Initialize([&device](VkFormat format) -> VkFormatFeatureFlags {
        VkFormatProperties properties{};
        device.instance->functions().vkGetPhysicalDeviceFormatProperties(device.physical_device, format, &properties);
        return properties.optimalTilingFeatures;
      })) {
    return false;
  }
  max_anisotropy_ = MaxSamplerAnisotropy(device_);
  VulkanCommandProcessor& processor = command_processor_;
  samplers_ = std::make_unique<VulkanTextureSamplerCache>(
      device_, processor.GetVulkanSettings().cube_map_edge_filtering_off.Get(),
      [&processor] { return processor.GetCurrentSubmission(); },
      [&processor] { return processor.GetCompletedSubmission(); });
  return true;
}

VulkanTextureCache::~VulkanTextureCache() {
  samplers_.reset();
  DestroyAllTextures(true);
  allocator_.reset();
}

void VulkanTextureCache::BeginFrame() {
  TextureCache::BeginFrame();
  host_formats_.ClearUnsupportedFormats();
}

uint32_t VulkanTextureCache::QueryMaxHostWidthHeight(xenos::DataDimension dimension) const {
  switch (dimension) {
    case xenos::DataDimension::k1D:
    case xenos::DataDimension::k2DOrStacked: return device_.maxImageDimension2D;
    case xenos::DataDimension::k3D: return device_.maxImageDimension3D;
    case xenos::DataDimension::kCube: return device_.maxImageDimensionCube;
  }
  return 0;
}

uint32_t VulkanTextureCache::QueryMaxHostDepthOrLayers(xenos::DataDimension dimension) const {
  switch (dimension) {
    case xenos::DataDimension::k1D:
    case xenos::DataDimension::k2DOrStacked: return device_.maxImageArrayLayers;
    case xenos::DataDimension::k3D: return device_.maxImageDimension3D;
    case xenos::DataDimension::kCube: return 6;
  }
  return 0;
}

std::unique_ptr<TextureCache::Texture> VulkanTextureCache::CreateHostTexture(TextureKey key) {
  const TextureHostFormatPair& row = GetHostFormatPair(key);
  const VkFormat u = row.format_unsigned.format, s = row.format_signed.format;
  VkFormat format = VK_FORMAT_UNDEFINED, second = VK_FORMAT_UNDEFINED;
  if (s == VK_FORMAT_UNDEFINED) {
    format = u;
  } else if (u == VK_FORMAT_UNDEFINED) {
    format = s;
  } else if (!row.unsigned_signed_compatible) {
    format = key.signed_separate ? s : u;
  } else {
    format = u;
    if (s != u) second = s;
  }
  if (format == VK_FORMAT_UNDEFINED) {
    host_formats_.MarkUnsupported(key.GetFormat(), TextureHostFormatTable::kUnsupportedResource);
    return nullptr;
  }
  const xenos::DataDimension dimension = key.GetDimension();
  const bool is_3d = dimension == xenos::DataDimension::k3D;
  auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  if (dimension == xenos::DataDimension::kCube) info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  if (second != VK_FORMAT_UNDEFINED) info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  info.imageType = is_3d ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
  info.format = format;
  const bool scaled = key.scaled_resolve;
  info.extent = {key.GetWidth() * (scaled ? GetDrawResolutionScaleX() : 1),
                 key.GetHeight() * (scaled ? GetDrawResolutionScaleY() : 1), is_3d ? key.GetDepthOrArraySize() : 1};
  info.mipLevels = key.mip_max_level + 1;
  info.arrayLayers = is_3d ? 1 : key.GetDepthOrArraySize();
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  const VkFormat formats[2] = {format, second};
  auto list = MakeStruct<VkImageFormatListCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO);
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
  return std::make_unique<VulkanTexture>(*this, key, image, allocation);
}

bool VulkanTextureCache::LoadFromSharedMemory(Texture&, bool, bool) {
  // Recording loads into submissions is not built yet: the texture stays
  // outdated and the core asks again on its next use.
  return false;
}

void VulkanTextureCache::RequestTextures(uint32_t used_texture_mask) {
  TextureCache::RequestTextures(used_texture_mask);
  for (uint32_t mask = used_texture_mask; mask; mask &= mask - 1) {
    const TextureBinding* binding = GetValidTextureBinding(uint32_t(std::countr_zero(mask)));
    if (!binding) continue;
    for (Texture* texture : {binding->texture, binding->texture_signed}) {
      if (!texture) continue;
      texture->MarkAsUsed();
      static_cast<VulkanTexture*>(texture)->SetUsage(Usage::kGuestShaderSampled);
    }
  }
}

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
      const bool separate = !row.unsigned_signed_compatible && row.format_unsigned.IsAvailable();
      Texture* texture = separate ? binding->texture_signed : binding->texture;
      if (texture) views.view_signed = static_cast<VulkanTexture*>(texture)->GetView(true, binding->host_swizzle);
    }
  }
}

VkImageView VulkanTextureCache::GetViewForBinding(uint32_t binding, xenos::DataDimension dimension,
                                                  bool is_signed) const {
  const TextureBinding* texture_binding = GetValidTextureBinding(binding);
  if (!texture_binding) return VK_NULL_HANDLE;
  const xenos::DataDimension key_dimension = texture_binding->key.GetDimension();
  const bool is_flat = key_dimension == xenos::DataDimension::k1D ||
                       key_dimension == xenos::DataDimension::k2DOrStacked;
  const bool matches = dimension == xenos::DataDimension::k3D    ? key_dimension == xenos::DataDimension::k3D
                       : dimension == xenos::DataDimension::kCube ? key_dimension == xenos::DataDimension::kCube
                                                                  : is_flat;
  if (!matches) return VK_NULL_HANDLE;
  const BindingViews& views = binding_views_[binding];
  return is_signed ? views.view_signed : views.view_unsigned;
}

SamplerKey VulkanTextureCache::GetSamplerKey(uint32_t sampler_binding) const {
  xenos::TextureFetchConstant fetch;
  const uint32_t index = sampler_binding & 31;
  for (uint32_t i = 0; i < 6; ++i) {
    fetch.words[i] = GetRegisterFile().Get(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + index * 6 + i);
  }
  SamplerKeyInputs inputs;
  inputs.max_anisotropy = max_anisotropy_;
  inputs.mirror_clamp_to_edge = device_.samplerMirrorClampToEdge;
  inputs.anisotropic_override = command_processor_.GetGraphicsDriver().GetAnisotropicOverride();
  inputs.formats = &host_formats_;
  inputs.texture_key = [this](const xenos::TextureFetchConstant& f, TextureKey& key, uint8_t* signs) {
    GetTextureKeyFromFetchConstant(f, key, signs);
  };
  return MakeSamplerKey(sampler_binding, fetch, inputs);
}

}  // namespace qel::gpu::vulkan
