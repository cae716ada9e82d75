#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "gpu/core/command_processor.h"
#include "gpu/core/shader.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::null {

// What the null back end keeps of a draw it is given: the primitive, the
// indices, the shaders by their microcode hash and the fetch constants the
// vertex shader's fetches and the shaders' texture fetches name.
struct NullDraw {
  struct VertexFetch {
    uint32_t constant = 0;  // 0-95
    uint32_t address = 0;
    uint32_t size = 0;  // in bytes
    bool operator==(const VertexFetch&) const = default;
  };
  struct TextureFetch {
    uint32_t constant = 0;  // 0-31
    std::array<uint32_t, 6> words = {};
    bool operator==(const TextureFetch&) const = default;
  };
  uint32_t primitive_type = 0;
  uint32_t index_count = 0;
  bool indexed = false;
  uint32_t index_format = 0;  // IndexBufferInfo::Format, when indexed
  uint32_t index_base = 0;
  uint64_t vertex_shader_hash = 0;  // 0 without a shader
  uint64_t pixel_shader_hash = 0;
  std::vector<VertexFetch> vertex_fetches;    // one per binding, in the shader's order
  std::vector<TextureFetch> texture_fetches;  // vertex shader's, then pixel shader's
};

// The command processor of the null back end: the core runs every packet,
// the back end draws, copies and presents nothing. Guest shaders are kept as
// Shader objects, one per microcode hash, until the context shuts down; the
// first draws are kept as NullDraw records (the rest only counted).
class NullCommandProcessor final : public CommandProcessor {
 public:
  // How many draws are kept as records.
  static constexpr size_t kKeptDraws = 256;

  NullCommandProcessor(XenosGraphicsDriverBase& driver, const TitleInfo& title, IPhysicalMemory& memory,
                       IPhysicalWriteWatch& write_watch, IGuestInterrupts& interrupts);
  ~NullCommandProcessor() override;

  void IssueSwap(uint32_t frontbuffer_address, uint32_t width, uint32_t height) override;

  // The back end's operations, public for tests; the core calls them on the
  // "GPU Commands" thread, which alone touches the shader table.
  bool SetupContext() override;
  void ShutdownContext() override;
  Shader* LoadShader(uint32_t shader_type, uint32_t guest_address, const uint32_t* microcode,
                     uint32_t dword_count) override;
  bool IssueDraw(uint32_t primitive_type, uint32_t index_count, const IndexBufferInfo* index_buffer,
                 bool major_mode_explicit) override;
  bool IssueCopy() override;

  size_t GetShaderCount() const { return shaders_.size(); }
  // From any thread: the kept draws and the count of all draws.
  std::vector<NullDraw> GetDraws() const;
  uint64_t GetDrawCount() const;

 private:
  void KeepTextureFetches(const Shader& shader, NullDraw& draw) const;

  ShaderStore shaders_;
  string::StringBuffer disassembly_;
  mutable std::mutex draws_lock_;
  std::vector<NullDraw> draws_;
  uint64_t draw_count_ = 0;
};

}  // namespace qel::gpu::null
