#pragma once

// The guest shader and translation classes of the Direct3D 12 side. The first
// valid translation of a shader publishes the texture and sampler bindings
// it needs, which are the same for every modification.

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/core/shader.h"

namespace qel::gpu {

class DXBCShader : public Shader {
 public:
  class DXBCTranslation : public Translation {
   public:
    DXBCTranslation(DXBCShader& shader, uint64_t modification) : Translation(shader, modification) {}
    ~DXBCTranslation() override = default;
  };

  struct TextureBinding {
    // The binding's element of "xe_descriptor_indices" (bindless layout).
    uint32_t descriptor_slot;
    uint32_t fetch_constant;
    // 1 2D (also 1D), 2 3D, 3 cube.
    uint32_t dimension;
    bool is_signed;
  };
  static_assert(sizeof(TextureBinding) == 16);
  struct SamplerBinding {
    uint32_t descriptor_slot;
    uint32_t fetch_constant;
    uint32_t mag_filter;
    uint32_t min_filter;
    uint32_t mip_filter;
    uint32_t aniso_filter;
  };
  static_assert(sizeof(SamplerBinding) == 24);

  DXBCShader(xenos::ShaderType type, uint64_t ucode_data_hash, const uint32_t* ucode_dwords, size_t ucode_dword_count,
             std::endian ucode_source_endian = std::endian::big)
      : Shader(type, ucode_data_hash, ucode_dwords, ucode_dword_count, ucode_source_endian) {}
  ~DXBCShader() override = default;

  // True once a translation published the lists below (an acquire load:
  // the lists are complete when it returns true, and never change again).
  bool bindings_published() const { return bindings_published_.load(std::memory_order_acquire) != 0; }
  // Read only after bindings_published() returned true.
  const std::vector<TextureBinding>& texture_binding_list() const { return texture_binding_list_; }
  const std::vector<SamplerBinding>& sampler_binding_list() const { return sampler_binding_list_; }
  // Bit f set for every texture binding of fetch constant f.
  uint32_t texture_fetch_mask() const { return texture_fetch_mask_; }

 protected:
  std::unique_ptr<Translation> CreateTranslationInstance(uint64_t modification) override {
    return std::make_unique<DXBCTranslation>(*this, modification);
  }

 private:
  friend class DXBCShaderTranslator;
  // The first valid translation claims the lists, fills them, then publishes
  // them with a release store.
  std::atomic<bool> bindings_claimed_{false};
  std::atomic<uint32_t> bindings_published_{0};
  std::vector<TextureBinding> texture_binding_list_;
  std::vector<SamplerBinding> sampler_binding_list_;
  uint32_t texture_fetch_mask_ = 0;
};

}  // namespace qel::gpu
