/*
 * Turns guest sampler state into host samplers in two steps: MakeSamplerKey packs the state into
 * 32 bits, dropping filtering that the host format cannot do, and AcquireSampler looks that key up
 * or creates a VkSampler for it. A list ordered by last use owns the samplers and a hash map
 * points into it, so both must change together. Once the budget is spent, the front of the list is
 * evicted if its last submission has completed; otherwise GetSamplerOverflowWaitSubmission tells
 * which submission to wait for.
 */
#include "gpu/vulkan/vulkan_texture_cache_samplers.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "gpu/core/gpu_log.h"

namespace qel::gpu::vulkan {

// The results index kAddressModes in AcquireSampler and take three key bits per axis.
// MakeSamplerKey also tests for 6 to learn whether the border colour matters.
uint32_t HostClampMode(xenos::ClampMode mode, bool mirror_clamp_to_edge) {
  switch (mode) {
    case xenos::ClampMode::kRepeat: return 0;
    case xenos::ClampMode::kMirroredRepeat: return 1;
    case xenos::ClampMode::kClampToEdge:
    case xenos::ClampMode::kClampToHalfway: return 2;
    case xenos::ClampMode::kClampToBorder: return 6;
    default: return mirror_clamp_to_edge ? 3 : 1;
  }
}

uint32_t MaxSamplerAnisotropy(const VulkanLogicalDevice& device) {
  if (!device.samplerAnisotropy) return 0;
  // A limit of 16 codes as 5 and 8 as 4; 15.9 is cut to 15 and codes as 4. The lower clamp keeps a
  // supported device from coding as 0.
  const auto limit = uint32_t(std::clamp(device.maxSamplerAnisotropy, 1.0f, 16.0f));
  return uint32_t(std::bit_width(limit));
}

// Key bits: 0-8 clamp modes, 9-10 border colour, 11-13 linear mag, min and mip, 14-16 anisotropy
// code, 17-20 lowest mip level, 21 base level only.
SamplerKey MakeSamplerKey(uint32_t binding, const xenos::TextureFetchConstant& fetch,
                          const SamplerKeyInputs& inputs) {
  uint32_t value = 0;
  xenos::ClampMode clamp[3];
  xenos::GetFetchClampModes(fetch, clamp[0], clamp[1], clamp[2]);
  bool border = false;
  for (uint32_t axis = 0; axis < 3; ++axis) {
    const uint32_t mode = HostClampMode(clamp[axis], inputs.mirror_clamp_to_edge);
    value |= mode << (axis * 3);
    border |= mode == 6;
  }
  // Left out when no axis clamps to border, so fetches that differ only in an unused colour share
  // a sampler.
  if (border) value |= (fetch.words[5] & 3) << 9;

  // With binding 0x60, bits 5-6 are 3 and mag comes from bits 19-20 of fetch word 3; with 0x20
  // they are 1 and mag is linear whatever the fetch says.
  auto field = [&](uint32_t binding_shift, uint32_t fetch_shift, uint32_t bits, uint32_t defer) {
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t own = (binding >> binding_shift) & mask;
    return own == defer ? (fetch.words[3] >> fetch_shift) & mask : own;
  };
  const uint32_t mag = field(5, 19, 2, 3);
  const uint32_t min = field(7, 21, 2, 3);
  const uint32_t mip = field(9, 23, 2, 3);
  uint32_t anisotropy = std::min(field(11, 25, 3, 7), inputs.max_anisotropy);
  bool mag_linear = mag == 1, min_linear = min == 1, mip_linear = mip == 1;

  if ((mag_linear || min_linear || mip_linear || anisotropy) && inputs.texture_key && inputs.formats) {
    TextureKey key;
    uint8_t signs = TextureCache::kSwizzledSignsUnsigned;
    inputs.texture_key(fetch, key, &signs);
    bool filterable = key.is_valid;
    if (filterable) {
      const TextureHostFormatPair& row = inputs.formats->GetHostFormatPair(key);
      bool any_signed = false;
      for (uint32_t i = 0; i < 4; ++i) any_signed |= ((signs >> (i * 2)) & 3) == 1;
      // Signs take two bits per component, with 1 for signed. Mixed signs need both variants
      // filterable; the unsigned one is ignored only when all four components are signed.
      if (signs != TextureCache::kSwizzledSignsAllSigned && !row.format_unsigned.linear_filterable) filterable = false;
      if (any_signed && !row.format_signed.linear_filterable) filterable = false;
    }
    if (!filterable) {
      mag_linear = min_linear = mip_linear = false;
      anisotropy = 0;
    }
  }

  uint32_t mip_min_level = 0, mip_max_level = 0;
  xenos::GetFetchConstantSizeAndMips(fetch, nullptr, nullptr, nullptr, nullptr, nullptr, &mip_min_level,
                                     &mip_max_level);
  // Comes after the filterability check, so the override cannot bring anisotropy back to a format
  // that lost linear filtering. An override of 0 turns the guest's anisotropy off.
  if (inputs.anisotropic_override >= 0 && inputs.anisotropic_override <= 5 && mip_max_level > mip_min_level &&
      mag_linear && min_linear && mip <= 1) {
    anisotropy = uint32_t(inputs.anisotropic_override);
  }
  if (mip == 2) value |= 1u << 21;
  value |= (mip_min_level & 0xF) << 17;
  // Limited a second time because the override replaces the value limited above.
  anisotropy = std::min(anisotropy, inputs.max_anisotropy);
  // Anisotropy forces all three linear bits, so requests that differ only in those filters end up
  // with one key.
  if (anisotropy) {
    mag_linear = min_linear = mip_linear = true;
    value |= anisotropy << 14;
  }
  value |= uint32_t(mag_linear) << 11 | uint32_t(min_linear) << 12 | uint32_t(mip_linear) << 13;
  return SamplerKey{value};
}

// FNV-1a over the key's four bytes, lowest first.
size_t VulkanTextureSamplerCache::KeyHasher::operator()(uint32_t key) const {
  uint32_t hash = 2166136261u;
  for (uint32_t i = 0; i < 4; ++i) {
    hash = (hash ^ ((key >> (i * 8)) & 0xFF)) * 16777619u;
  }
  return hash;
}

// The device is held by reference and must outlive the cache, whose destructor still calls through
// it. A limit of 4000 gives a budget of 3980, 22 gives 2, and 21 or less gives 1.
VulkanTextureSamplerCache::VulkanTextureSamplerCache(const VulkanLogicalDevice& device, bool non_seamless_cube_maps,
                                                     SubmissionQuery current, SubmissionQuery completed)
    : device_(device),
      non_seamless_cube_maps_(non_seamless_cube_maps && device.nonSeamlessCubeMap),
      current_(std::move(current)),
      completed_(std::move(completed)),
      // A few samplers stay for the rest of the back end; a device that
      // reports fewer than that still gets one.
      budget_(device.maxSamplerAllocationCount > 21 ? device.maxSamplerAllocationCount - 20 : 1) {}

VulkanTextureSamplerCache::~VulkanTextureSamplerCache() { DestroyAll(); }

// Does not look at completed submissions, so the caller must know that no work in flight still
// uses a sampler.
void VulkanTextureSamplerCache::DestroyAll() {
  for (Record& record : lru_) device_.functions.vkDestroySampler(device_.device, record.sampler, nullptr);
  lru_.clear();
  samplers_.clear();
  custom_border_count_ = 0;
}

VkSampler VulkanTextureSamplerCache::AcquireSampler(SamplerKey key, bool& overflowed) {
  overflowed = false;
  const uint64_t current = current_();
  if (auto it = samplers_.find(key.value); it != samplers_.end()) {
    List::iterator record = it->second;
    // The splice moves the node without invalidating the iterator kept in the map. Moving it on
    // first use in a submission keeps the list sorted by last_usage.
    if (record->last_usage < current) {
      record->last_usage = current;
      lru_.splice(lru_.end(), lru_, record);
    }
    return record->sampler;
  }

  if (samplers_.size() >= budget_) {
    if (lru_.empty()) return VK_NULL_HANDLE;
    Record& oldest = lru_.front();
    // The front has the lowest last_usage, so if it is busy, the rest are too. Last used by
    // submission 7 with 6 completed, it overflows; with 7 completed, it is evicted.
    if (oldest.last_usage > completed_()) {
      overflowed = true;
      return VK_NULL_HANDLE;
    }
    device_.functions.vkDestroySampler(device_.device, oldest.sampler, nullptr);
    if (oldest.custom_border) --custom_border_count_;
    // The map entry goes first because `oldest` refers into the node that pop_front frees.
    samplers_.erase(oldest.key.value);
    lru_.pop_front();
  }

  static constexpr VkSamplerAddressMode kAddressModes[8] = {
      VK_SAMPLER_ADDRESS_MODE_REPEAT,
      VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT,
      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
      VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE,
      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
      VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE,
      VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
      VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE,
  };
  auto info = MakeStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  if (non_seamless_cube_maps_) info.flags |= VK_SAMPLER_CREATE_NON_SEAMLESS_CUBE_MAP_BIT_EXT;
  info.magFilter = key.mag_linear() ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.minFilter = key.min_linear() ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.mipmapMode = key.mip_linear() ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = kAddressModes[key.address_mode(0)];
  info.addressModeV = kAddressModes[key.address_mode(1)];
  info.addressModeW = kAddressModes[key.address_mode(2)];
  if (key.anisotropy()) {
    info.anisotropyEnable = VK_TRUE;
    // Undoes the log2 coding: 1 gives 1x, 3 gives 4x and 5 gives 16x.
    info.maxAnisotropy = float(1u << (key.anisotropy() - 1));
  }
  info.minLod = float(key.mip_min_level());
  // Base only at level 2 gives a range of 2 to 2.25, which nearest mip selection rounds to 2. At
  // level 0 the extra quarter still lets the minification filter be chosen, which a maximum of 0
  // would prevent.
  info.maxLod = key.mip_base_only() ? info.minLod + 0.25f : 1000.0f;

  // Declared outside the switch because info.pNext may point to it until vkCreateSampler returns.
  auto custom = MakeStruct<VkSamplerCustomBorderColorCreateInfoEXT>(
      VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT);
  bool custom_border = false;
  switch (key.border_color()) {
    case 0: info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK; break;
    case 1: info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE; break;
    default:
      // The two black colours of YCbCr data.
      if (device_.customBorderColors && custom_border_count_ < device_.maxCustomBorderColorSamplers) {
        custom_border = true;
        info.borderColor = VK_BORDER_COLOR_FLOAT_CUSTOM_EXT;
        const bool second = key.border_color() == 3;
        custom.customBorderColor.float32[0] = second ? 0.0f : 0.5f;
        custom.customBorderColor.float32[1] = second ? 0.5f : 0.0f;
        custom.customBorderColor.float32[2] = 0.5f;
        custom.customBorderColor.float32[3] = 0.0f;
        custom.format =
            device_.customBorderColorWithoutFormat ? VK_FORMAT_UNDEFINED : VK_FORMAT_R32G32B32A32_SFLOAT;
        info.pNext = &custom;
      } else {
        // Cached under the same key, so this key stays transparent black until its sampler is
        // evicted. custom_border remains false, so eviction does not lower the custom count.
        info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
        if (!custom_border_fallback_logged_) {
          custom_border_fallback_logged_ = true;
          if (device_.customBorderColors) {
            QEL_LOG(g_log, log::kWarning,
                    "VulkanTextureCache: maxCustomBorderColorSamplers limit ({}) reached, falling back to "
                    "transparent black for additional YCbCr border samplers",
                    device_.maxCustomBorderColorSamplers);
          } else {
            QEL_LOG(g_log, log::kWarning,
                    "VulkanTextureCache: VK_EXT_custom_border_color support is unavailable, falling back to "
                    "transparent black for YCbCr border color sampling");
          }
        }
      }
      break;
  }

  VkSampler sampler = VK_NULL_HANDLE;
  if (device_.functions.vkCreateSampler(device_.device, &info, nullptr, &sampler) != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to create the sampler for parameters 0x{:08X}",
            key.value);
    // `overflowed` is still false, which tells the caller that waiting will not help. Nothing has
    // been recorded for the key.
    return VK_NULL_HANDLE;
  }
  lru_.push_back(Record{key, sampler, custom_border, current});
  samplers_.emplace(key.value, std::prev(lru_.end()));
  if (custom_border) ++custom_border_count_;
  return sampler;
}

// Since the list is sorted, waiting for the record at position `count` covers those before it.
// With last usages 4, 6 and 9, a count of 2 gives 6 and a count of 5 stops at 9; 0 means there is
// nothing to wait for.
uint64_t VulkanTextureSamplerCache::GetSamplerOverflowWaitSubmission(uint32_t count) const {
  if (!count || lru_.empty()) return 0;
  auto it = lru_.begin();
  for (uint32_t i = 1; i < count && std::next(it) != lru_.end(); ++i) ++it;
  return it->last_usage;
}

}  // namespace qel::gpu::vulkan
