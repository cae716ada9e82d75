#pragma once

// The base of every microcode translator. It walks an analysed shader in
// program order, decodes each control-flow, fetch and ALU instruction and
// hands it to a virtual hook; the subclass generates the code and returns it
// from CompleteTranslation. The base keeps the errors, the register count and
// the memory-export state passed with ALU and alloc instructions.

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/core/shader.h"
#include "gpu/core/ucode.h"

namespace qel::gpu {

class ShaderTranslator {
 public:
  virtual ~ShaderTranslator();

  virtual uint64_t GetDefaultVertexShaderModification(uint32_t dynamic_addressable_register_count,
                                                      Shader::HostVertexShaderType host_vertex_shader_type) const {
    (void)dynamic_addressable_register_count;
    (void)host_vertex_shader_type;
    return 0;
  }
  virtual uint64_t GetDefaultPixelShaderModification(uint32_t dynamic_addressable_register_count) const {
    (void)dynamic_addressable_register_count;
    return 0;
  }

  // Translates the shader of `translation` into it; returns whether the
  // translation is valid (no fatal error). An unanalysed shader is refused.
  bool TranslateAnalyzedShader(Shader::Translation& translation);

 protected:
  ShaderTranslator();

  virtual void Reset();
  virtual uint32_t GetModificationRegisterCount() const { return 64; }
  virtual void EmitTranslationError(const char* message, bool is_fatal = true);
  virtual void StartTranslation() {}
  virtual std::vector<uint8_t> CompleteTranslation() { return {}; }
  virtual void PostTranslation() {}

  virtual void ProcessLabel(uint32_t cf_index) { (void)cf_index; }
  virtual void ProcessControlFlowNopInstruction(uint32_t cf_index) { (void)cf_index; }
  virtual void ProcessControlFlowInstructionBegin(uint32_t cf_index) { (void)cf_index; }
  virtual void ProcessControlFlowInstructionEnd(uint32_t cf_index) { (void)cf_index; }
  virtual void ProcessExecInstructionBegin(const ParsedExecInstruction&) {}
  virtual void ProcessExecInstructionEnd(const ParsedExecInstruction&) {}
  virtual void ProcessLoopStartInstruction(const ParsedLoopStartInstruction&) {}
  virtual void ProcessLoopEndInstruction(const ParsedLoopEndInstruction&) {}
  virtual void ProcessCallInstruction(const ParsedCallInstruction&) {}
  virtual void ProcessReturnInstruction(const ParsedReturnInstruction&) {}
  virtual void ProcessJumpInstruction(const ParsedJumpInstruction&) {}
  virtual void ProcessAllocInstruction(const ParsedAllocInstruction&, uint8_t em_written_before) {
    (void)em_written_before;
  }
  virtual void ProcessVertexFetchInstruction(const ParsedVertexFetchInstruction&) {}
  virtual void ProcessTextureFetchInstruction(const ParsedTextureFetchInstruction&) {}
  virtual void ProcessALUInstruction(const ParsedALUInstruction&, uint8_t em_written_before) {
    (void)em_written_before;
  }

  Shader::Translation* GetCurrentTranslation() const { return current_translation_; }
  Shader& GetCurrentShader() const { return current_translation_->GetShader(); }
  bool IsVertexShader() const { return GetCurrentShader().GetType() == xenos::ShaderType::kVertex; }
  bool IsPixelShader() const { return GetCurrentShader().GetType() == xenos::ShaderType::kPixel; }
  uint32_t GetRegisterCount() const { return register_count_; }
  uint32_t GetCurrentControlFlowIndex() const { return cf_index_; }
  void SetHostDisassembly(Shader::Translation& translation, std::string disassembly) const {
    translation.SetHostDisassembly(std::move(disassembly));
  }

 private:
  void TranslateControlFlowInstruction(const xenos::ucode::ControlFlowInstruction& cf);
  void TranslateExecInstructions(const ParsedExecInstruction& exec);
  uint8_t MemExportWrittenBefore(uint32_t cf_index) const;

  Shader::Translation* current_translation_ = nullptr;
  std::vector<Shader::Error> errors_;
  uint32_t register_count_ = 0;
  uint32_t cf_index_ = 0;
  uint32_t previous_full_fetch_[3] = {};
};

}  // namespace qel::gpu
