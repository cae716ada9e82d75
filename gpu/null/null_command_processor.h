#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "gpu/core/command_processor.h"
#include "gpu/core/shader.h"

namespace qel::gpu::null {

// The command processor of the null back end: the core runs every packet,
// the back end draws, copies and presents nothing. Guest shaders are kept as
// Shader objects, one per microcode hash, until the context shuts down.
class NullCommandProcessor final : public CommandProcessor {
 public:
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

 private:
  ShaderStore shaders_;
};

}  // namespace qel::gpu::null
