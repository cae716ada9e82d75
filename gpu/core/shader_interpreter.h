#pragma once

// Runs Xenos shader microcode on the CPU, one invocation at a time, against
// the register file and guest memory. It models the Xenos arithmetic where it
// differs from plain IEEE arithmetic (multiplication by zero, denormal
// flushing, reduced-precision transcendental results, clamped special values)
// and reads vertex data through the vertex fetch formats; texture fetches
// return zeros. Exported values leave only through an ExportSink.

#include <array>
#include <cstdint>

#include "gpu/core/register_file.h"
#include "gpu/core/ucode.h"
#include "runtime/app/host_interfaces.h"

namespace qel::gpu {

class ShaderInterpreter {
 public:
  class ExportSink {
   public:
    virtual ~ExportSink() = default;
    // Every alloc instruction reached (kinds 0-3).
    virtual void AllocateExport(uint32_t alloc_kind, uint32_t size) = 0;
    // Every executed ALU instruction with the export bit set. The index is the
    // 6-bit vector destination (vertex shaders: 0-15 interpolators, 32 export
    // address, 33-37 eM0-eM4, 62 position, 63 point size / edge flag / kill).
    virtual void WriteExport(uint8_t export_index, const float values[4], uint32_t written_mask) = 0;
  };

  // A run ends after this many executed control-flow instructions even when
  // no ending exec has run (a jump to itself, a loop without an end).
  static constexpr uint32_t kMaxControlFlowSteps = 65536;
  // Guest physical memory that vertex fetches may read.
  static constexpr uint64_t kMaxGuestMemory = uint64_t(512) << 20;

  ShaderInterpreter(const xenos::RegisterFile& registers, IPhysicalMemory* memory)
      : registers_(registers), memory_(memory) {}

  void SetExportSink(ExportSink* sink) { export_sink_ = sink; }
  ExportSink* GetExportSink() const { return export_sink_; }
  // The microcode in host order; it must stay valid while runs use it.
  void SetShader(xenos::ShaderType type, const uint32_t* ucode, uint32_t dword_count) {
    shader_type_ = type;
    ucode_ = ucode;
    ucode_dword_count_ = dword_count;
  }

  // Temporary registers: not cleared by a run, the caller prepares inputs.
  float (&temp_registers())[64][4] { return temp_registers_; }
  float* temp_register(uint32_t index) { return temp_registers_[index & 63]; }
  int32_t a0() const { return a0_; }
  bool predicate() const { return predicate_; }
  uint32_t control_flow_steps() const { return cf_steps_; }

  // Runs the control-flow program from index 0 until an executed ending exec,
  // the end of the microcode, or kMaxControlFlowSteps control-flow steps.
  void RunProgram();

  void StepAlu(const uint32_t words[3]);
  void StepVertexFetch(const uint32_t words[3]);
  void WriteFetchResult(uint32_t destination, bool relative, uint32_t destination_swizzle, const float values[4]);
  std::array<float, 4> ReadFloatConstant(int32_t index, bool relative, bool use_a0) const;

  // Rounds a finite value to `mantissa_bits` bits, to nearest with ties away
  // from zero, keeping the truncated value when rounding up would overflow the
  // exponent; infinities and NaNs pass unchanged.
  static float RoundToPrecision(float value, uint32_t mantissa_bits);

 private:
  void ClearRunState();
  // The address register of the innermost active loop (0 with none).
  int32_t GetLoopAddress() const;
  // False when the clause reaches past the microcode (the run then ends).
  bool RunClause(const ParsedExecInstruction& exec);
  void StepTextureFetch(const uint32_t words[3]);
  void ReadOperand(const InstructionOperand& operand, float out[4]) const;
  bool BoolConstant(uint32_t index) const;
  bool TargetTaken(const ParsedTargetInstruction& target) const;

  const xenos::RegisterFile& registers_;
  IPhysicalMemory* memory_;
  ExportSink* export_sink_ = nullptr;
  xenos::ShaderType shader_type_ = xenos::ShaderType::kVertex;
  const uint32_t* ucode_ = nullptr;
  uint32_t ucode_dword_count_ = 0;

  float temp_registers_[64][4] = {};

  // Run state, cleared at the start of every run.
  uint32_t previous_full_fetch_[3] = {};
  int64_t vertex_fetch_word_address_ = 0;
  float previous_scalar_ = 0.0f;
  uint32_t call_depth_ = 0;
  uint32_t call_return_stack_[4] = {};
  // Active loops: slots 0 to loop_depth_ - 1, the innermost last.
  uint32_t loop_depth_ = 0;
  uint32_t loop_constants_[4] = {};
  uint32_t loop_iterations_[4] = {};
  int32_t a0_ = 0;
  bool predicate_ = false;
  uint32_t cf_steps_ = 0;
};

}  // namespace qel::gpu
