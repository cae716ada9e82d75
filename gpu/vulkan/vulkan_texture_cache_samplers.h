#pragma once
// Samplers of guest texture fetches: a 32-bit key from the shader's sampler
// binding and the fetch constant, and one VkSampler per key in a cache
// bounded by the device's sampler limit, evicting the least recently used
// sampler once no submission in flight uses it.

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>

#include "gpu/core/sampler_key.h"
#include "gpu/core/texture_cache.h"
#include "gpu/core/texture_layout.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_texture_host_formats.h"

namespace qel::gpu::vulkan {

// Host clamp modes are the guest's, with clamp to half way read as clamp to
// edge and the mirrored clamps as mirror clamp to edge where the device has
// it, mirrored repeat elsewhere.
uint32_t HostClampMode(xenos::ClampMode mode, bool mirror_clamp_to_edge);

// Largest anisotropy the device allows, coded as in the key: 0 without
// anisotropic filtering, floor(log2 m) + 1 for a limit of m (1 to 16).
uint32_t MaxSamplerAnisotropy(const VulkanLogicalDevice& device);

struct SamplerKeyInputs {
  uint32_t max_anisotropy = 0;
  bool mirror_clamp_to_edge = false;
  // The driver's anisotropy override; in effect from 0 to 5.
  int32_t anisotropic_override = -1;
  const TextureHostFormatTable* formats = nullptr;
  // The texture key of a fetch constant and its swizzled signs.
  std::function<void(const xenos::TextureFetchConstant&, TextureKey&, uint8_t*)> texture_key;
};

// `binding`: bits 0-4 the fetch constant; filter fields at 5-6 (mag), 7-8
// (min), 9-10 (mip) and 11-13 (anisotropy), where 3 (7 for anisotropy)
// defers to the fetch constant.
SamplerKey MakeSamplerKey(uint32_t binding, const xenos::TextureFetchConstant& fetch, const SamplerKeyInputs& inputs);

class VulkanTextureSamplerCache {
 public:
  using SubmissionQuery = std::function<uint64_t()>;

  // `current` and `completed` answer the command processor's submission
  // being recorded and its last completed one.
  VulkanTextureSamplerCache(const VulkanLogicalDevice& device, bool non_seamless_cube_maps, SubmissionQuery current,
                            SubmissionQuery completed);
  ~VulkanTextureSamplerCache();
  VulkanTextureSamplerCache(const VulkanTextureSamplerCache&) = delete;
  VulkanTextureSamplerCache& operator=(const VulkanTextureSamplerCache&) = delete;

  // Null with `overflowed` set: every sampler is still used by a submission
  // in flight and one must complete first; null without it: creation failed.
  VkSampler AcquireSampler(SamplerKey key, bool& overflowed);
  // The submission to wait for before `count` samplers can be evicted.
  uint64_t GetSamplerOverflowWaitSubmission(uint32_t count) const;
  void DestroyAll();

  uint32_t budget() const { return budget_; }
  size_t size() const { return samplers_.size(); }
  uint32_t custom_border_count() const { return custom_border_count_; }

 private:
  struct Record {
    SamplerKey key;
    VkSampler sampler = VK_NULL_HANDLE;
    bool custom_border = false;
    uint64_t last_usage = 0;
  };
  struct KeyHasher {
    size_t operator()(uint32_t key) const;
  };
  using List = std::list<Record>;

  const VulkanLogicalDevice& device_;
  bool non_seamless_cube_maps_;
  SubmissionQuery current_;
  SubmissionQuery completed_;
  uint32_t budget_;
  uint32_t custom_border_count_ = 0;
  bool custom_border_fallback_logged_ = false;
  // Oldest first.
  List lru_;
  std::unordered_map<uint32_t, List::iterator, KeyHasher> samplers_;
};

}  // namespace qel::gpu::vulkan
