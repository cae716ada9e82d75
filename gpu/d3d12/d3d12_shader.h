#pragma once

// Guest shaders on Direct3D 12: the DXBC shader with the identifiers of its
// texture and sampler binding layouts, which the binding code compares to
// reuse descriptors written for an earlier shader, and its translations with
// their debug disassembly.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "gpu/d3d12/dxbc/dxbc_shader.h"

namespace qel::gpu::d3d12 {

class D3D12Shader : public DXBCShader {
 public:
  class D3D12Translation : public DXBCTranslation {
   public:
    D3D12Translation(D3D12Shader& shader, uint64_t modification) : DXBCTranslation(shader, modification) {}
    ~D3D12Translation() override = default;

    // Replaces the host disassembly with the DXBC listing of the translated
    // container (when `disassemble_dxbc`) followed, after one empty line, by
    // the DXIL listing (when `disassemble_dxil`). Failures are logged with
    // the microcode hash and only leave the text shorter.
    void DisassembleDxbcAndDxil(bool disassemble_dxbc, bool disassemble_dxil);
  };

  D3D12Shader(xenos::ShaderType type, uint64_t ucode_data_hash, const uint32_t* ucode_dwords, size_t ucode_dword_count,
              std::endian ucode_source_endian = std::endian::big)
      : DXBCShader(type, ucode_data_hash, ucode_dwords, ucode_dword_count, ucode_source_endian) {}
  ~D3D12Shader() override = default;

  // True once both identifiers are set (an acquire load: they are readable
  // when it returns true).
  bool AreBindingLayoutsAssigned() const { return binding_layouts_assigned_.load(std::memory_order_acquire) != 0; }
  uint64_t GetTextureBindingLayoutUserUID() const {
    return texture_binding_layout_user_uid_.load(std::memory_order_relaxed);
  }
  uint64_t GetSamplerBindingLayoutUserUID() const {
    return sampler_binding_layout_user_uid_.load(std::memory_order_relaxed);
  }
  // True for the one caller that is to assign the identifiers.
  bool ClaimBindingLayoutAssignment() {
    return binding_layouts_claimed_.exchange(1, std::memory_order_acq_rel) == 0;
  }
  // Stores both identifiers, then publishes them, so that no thread sees the
  // flag with the identifiers still 0. Threads that assign at once store
  // equal values.
  void SetBindingLayoutUserUIDs(uint64_t texture_uid, uint64_t sampler_uid) {
    texture_binding_layout_user_uid_.store(texture_uid, std::memory_order_relaxed);
    sampler_binding_layout_user_uid_.store(sampler_uid, std::memory_order_relaxed);
    binding_layouts_assigned_.store(1, std::memory_order_release);
  }

 protected:
  std::unique_ptr<Translation> CreateTranslationInstance(uint64_t modification) override {
    return std::make_unique<D3D12Translation>(*this, modification);
  }

 private:
  std::atomic<uint32_t> binding_layouts_claimed_{0};
  std::atomic<uint32_t> binding_layouts_assigned_{0};
  std::atomic<uint64_t> texture_binding_layout_user_uid_{0};
  std::atomic<uint64_t> sampler_binding_layout_user_uid_{0};
};

}  // namespace qel::gpu::d3d12
