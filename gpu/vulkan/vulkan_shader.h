#pragma once

// Guest shaders with their SPIR-V translations: per shader the texture and
// sampler binding layouts that translation fills, and on Vulkan per
// translation the shader module, created on first use.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gpu/core/shader.h"
#include "gpu/vulkan/vulkan_api.h"

namespace qel::gpu {

class SPIRVShader : public Shader {
 public:
  class SPIRVTranslation : public Translation {
   public:
    SPIRVTranslation(SPIRVShader& shader, uint64_t modification) : Translation(shader, modification) {}
    ~SPIRVTranslation() override = default;
  };

  SPIRVShader(xenos::ShaderType type, uint64_t ucode_data_hash, const uint32_t* ucode_dwords, size_t ucode_dword_count,
              std::endian ucode_source_endian = std::endian::big)
      : Shader(type, ucode_data_hash, ucode_dwords, ucode_dword_count, ucode_source_endian) {}
  ~SPIRVShader() override = default;

  // The binding layouts are built by the first valid translation; while
  // another thread builds them, these wait for it. Before any valid
  // translation they are empty.
  // Bits 0-4 fetch constant, 5-6 dimension, 7 signed.
  const std::vector<uint32_t>& texture_binding_layout() const {
    WaitForLayouts();
    return texture_binding_layout_;
  }
  uint32_t texture_binding_layout_fetch_mask() const {
    WaitForLayouts();
    return texture_binding_layout_fetch_mask_;
  }
  // Bits 0-4 fetch constant, 5-6 mag filter, 7-8 min filter, 9-10 mip filter,
  // 11-13 anisotropic filter.
  const std::vector<uint32_t>& sampler_binding_layout() const {
    WaitForLayouts();
    return sampler_binding_layout_;
  }

 protected:
  std::unique_ptr<Translation> CreateTranslationInstance(uint64_t modification) override {
    return std::make_unique<SPIRVTranslation>(*this, modification);
  }

 private:
  friend class SPIRVShaderTranslator;
  enum : uint32_t { kLayoutsNone = 0, kLayoutsBuilding = 1, kLayoutsBuilt = 2 };
  // Acquires the layouts that another thread published. (A mutex and a
  // condition variable, not an atomic wait: the Windows standard library's
  // atomic wait can miss the wake-up.)
  void WaitForLayouts() const {
    if (layouts_state_.load(std::memory_order_acquire) != kLayoutsBuilding) return;
    std::unique_lock lock(layouts_mutex_);
    layouts_published_.wait(lock, [this] { return layouts_state_.load(std::memory_order_acquire) != kLayoutsBuilding; });
  }
  // Building to built (release), then wakes the waiters.
  void PublishLayouts() {
    {
      std::lock_guard lock(layouts_mutex_);
      layouts_state_.store(kLayoutsBuilt, std::memory_order_release);
    }
    layouts_published_.notify_all();
  }
  // One thread claims the building (none to building), fills the layouts,
  // then publishes them.
  std::atomic<uint32_t> layouts_state_{kLayoutsNone};
  mutable std::mutex layouts_mutex_;
  mutable std::condition_variable layouts_published_;
  std::vector<uint32_t> texture_binding_layout_;
  std::vector<uint32_t> sampler_binding_layout_;
  uint32_t texture_binding_layout_fetch_mask_ = 0;
};

namespace vulkan {

class VulkanLogicalDevice;

class VulkanShader : public SPIRVShader {
 public:
  class VulkanTranslation : public SPIRVTranslation {
   public:
    VulkanTranslation(VulkanShader& shader, uint64_t modification)
        : SPIRVTranslation(shader, modification), device_(shader.device()) {}
    ~VulkanTranslation() override;

    // The module of a valid translation, created on the first call; null for
    // an invalid translation or when creation failed (which invalidates it).
    VkShaderModule ObtainShaderModule();
    VkShaderModule shader_module() const { return shader_module_; }

   private:
    // The shader's device, kept here: translations are destroyed while the
    // shader's own destructor runs, when it is no longer a VulkanShader.
    const VulkanLogicalDevice& device_;
    VkShaderModule shader_module_ = VK_NULL_HANDLE;
  };

  VulkanShader(const VulkanLogicalDevice& device, xenos::ShaderType type, uint64_t ucode_data_hash,
               const uint32_t* ucode_dwords, size_t ucode_dword_count,
               std::endian ucode_source_endian = std::endian::big)
      : SPIRVShader(type, ucode_data_hash, ucode_dwords, ucode_dword_count, ucode_source_endian), device_(device) {}
  ~VulkanShader() override = default;

  const VulkanLogicalDevice& device() const { return device_; }

  // Filled once per shader by the pipeline cache.
  std::atomic<uint32_t> pipeline_cache_members_set{0};
  size_t texture_binding_layout_id = 0;
  size_t sampler_binding_count = 0;

 protected:
  std::unique_ptr<Translation> CreateTranslationInstance(uint64_t modification) override {
    return std::make_unique<VulkanTranslation>(*this, modification);
  }

 private:
  const VulkanLogicalDevice& device_;
};

}  // namespace vulkan
}  // namespace qel::gpu
