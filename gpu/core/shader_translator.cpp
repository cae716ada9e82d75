/*
 * Drives one translation from start to finish: state is reset, the register count fixed, the
 * control-flow pairs walked in address order, and the binary, errors and validity stored in the
 * Translation. An exec instruction opens a second loop over its clause, where sequence bits choose
 * between fetch and ALU decoding. Both loops share the current control-flow index, the error list
 * and the last full vertex fetch, so a translator object handles one translation at a time.
 */
#include "gpu/core/shader_translator.h"

#include <algorithm>

#include "gpu/core/gpu_log.h"

namespace qel::gpu {

using namespace xenos::ucode;

ShaderTranslator::ShaderTranslator() = default;
ShaderTranslator::~ShaderTranslator() = default;

// Clears what one shader may leave behind for the next; a stale full fetch would otherwise be
// handed to DecodeVertexFetch for the new shader.
void ShaderTranslator::Reset() {
  errors_.clear();
  std::fill(std::begin(previous_full_fetch_), std::end(previous_full_fetch_), 0u);
}

// Records and logs the error without stopping the walk; a fatal one makes the translation invalid
// at the end.
void ShaderTranslator::EmitTranslationError(const char* message, bool is_fatal) {
  errors_.push_back({is_fatal, message});
  QEL_LOG(g_log, log::kError, "Shader translation {}error: {}", is_fatal ? "fatal " : "", message);
}

bool ShaderTranslator::TranslateAnalyzedShader(Shader::Translation& translation) {
  Shader& shader = translation.GetShader();
  if (!shader.IsUcodeAnalyzed()) {
    QEL_LOG(g_log, log::kError, "AnalyzeUcode must be done on the shader before translation");
    return false;
  }
  // Set before Reset and the other hooks, because GetCurrentShader dereferences this pointer.
  current_translation_ = &translation;
  Reset();

  register_count_ = shader.GetRegisterStaticAddressBound();
  // With dynamic addressing the larger count wins: a static bound of 10 becomes 64 with the
  // default GetModificationRegisterCount, while 80 stays 80.
  if (shader.HasRegisterDynamicAddressing()) {
    register_count_ = std::max(register_count_, GetModificationRegisterCount());
  }

  StartTranslation();

  const std::set<uint32_t>& labels = shader.GetLabelAddresses();
  for (uint32_t pair = 0; pair < shader.GetCFPairIndexBound(); ++pair) {
    ControlFlowInstruction cf[2];
    // Two control-flow instructions are packed into three dwords, so pair 2 starts at dword 6 and
    // yields indices 4 and 5.
    UnpackControlFlowPair(shader.GetUcodeDwords() + 3 * pair, cf);
    for (uint32_t half = 0; half < 2; ++half) {
      cf_index_ = pair * 2 + half;
      if (labels.contains(cf_index_)) ProcessLabel(cf_index_);
      ProcessControlFlowInstructionBegin(cf_index_);
      TranslateControlFlowInstruction(cf[half]);
      ProcessControlFlowInstructionEnd(cf_index_);
    }
  }

  // CompleteTranslation finishes the code and may still report errors; they
  // count for the translation's validity like the others.
  translation.translated_binary_ = CompleteTranslation();
  translation.errors_ = std::move(errors_);
  errors_.clear();
  translation.is_translated_ = true;
  translation.is_valid_ = std::none_of(translation.errors_.begin(), translation.errors_.end(),
                                       [](const Shader::Error& error) { return error.is_fatal; });
  PostTranslation();
  return translation.is_valid_;
}

uint8_t ShaderTranslator::MemExportWrittenBefore(uint32_t cf_index) const {
  const auto& states = GetCurrentShader().GetControlFlowMemExportState();
  return cf_index < states.size() ? states[cf_index].em_potentially_written_before : 0;
}

void ShaderTranslator::TranslateControlFlowInstruction(const ControlFlowInstruction& cf) {
  uint32_t opcode = cf.opcode();
  if (IsExecOpcode(opcode)) {
    ParsedExecInstruction exec;
    DecodeAnyExec(cf, cf_index_, exec);
    TranslateExecInstructions(exec);
    return;
  }
  switch (opcode) {
    case 0:
      ProcessControlFlowNopInstruction(cf_index_);
      break;
    case 7: {
      ParsedLoopStartInstruction instruction;
      DecodeLoopStart(cf, cf_index_, instruction);
      ProcessLoopStartInstruction(instruction);
      break;
    }
    case 8: {
      ParsedLoopEndInstruction instruction;
      DecodeLoopEnd(cf, cf_index_, instruction);
      ProcessLoopEndInstruction(instruction);
      break;
    }
    case 9: {
      ParsedCallInstruction instruction;
      DecodeCall(cf, cf_index_, instruction);
      ProcessCallInstruction(instruction);
      break;
    }
    case 10: {
      ParsedReturnInstruction instruction;
      DecodeReturn(cf, cf_index_, instruction);
      ProcessReturnInstruction(instruction);
      break;
    }
    case 11: {
      ParsedJumpInstruction instruction;
      DecodeJump(cf, cf_index_, instruction);
      ProcessJumpInstruction(instruction);
      break;
    }
    case 12: {
      ParsedAllocInstruction instruction;
      DecodeAlloc(cf, cf_index_, IsVertexShader(), instruction);
      ProcessAllocInstruction(instruction, MemExportWrittenBefore(cf_index_));
      break;
    }
    default:
      break;
  }
}

void ShaderTranslator::TranslateExecInstructions(const ParsedExecInstruction& exec) {
  ProcessExecInstructionBegin(exec);
  const Shader& shader = GetCurrentShader();
  uint32_t count = shader.GetClauseInstructionCount(exec);
  // The loop below uses the available count, so it stays within the microcode while the fatal
  // error marks the result invalid.
  if (count < exec.instruction_count) {
    EmitTranslationError("The clause of an exec runs past the end of the microcode", true);
  }
  uint8_t em_written = MemExportWrittenBefore(exec.cf_index);
  uint32_t sequence = exec.sequence;
  // Two bits per instruction, lowest first: a sequence of 0b0100 makes instruction 0 an ALU
  // operation and instruction 1 a fetch.
  for (uint32_t i = 0; i < count; ++i, sequence >>= 2) {
    const uint32_t* words = shader.GetUcodeDwords() + 3 * (exec.instruction_address + i);
    if (sequence & 1) {
      if (IsTextureFetch(words)) {
        ParsedTextureFetchInstruction fetch;
        DecodeTextureFetch(words, fetch);
        ProcessTextureFetchInstruction(fetch);
      } else {
        ParsedVertexFetchInstruction fetch;
        // The words are kept for later decodes only when the decoder returns true, and they carry
        // over from one exec to the next.
        if (DecodeVertexFetch(words, previous_full_fetch_, fetch)) std::copy_n(words, 3, previous_full_fetch_);
        if (!fetch.attributes.fetch_constant_valid) {
          EmitTranslationError("A vertex fetch names no vertex fetch constant", true);
        } else {
          ProcessVertexFetchInstruction(fetch);
        }
      }
    } else {
      ParsedALUInstruction alu;
      ParseAluInstruction(words, shader.GetType(), alu);
      ProcessALUInstruction(alu, em_written);
      // Updated after the hook, so an instruction is told only of exports made before it. Writing
      // export index 2 sets bit 2 (0x04) for the rest of the clause.
      for (const InstructionResult* result : {&alu.vector_and_constant_result, &alu.scalar_result}) {
        if (result->target == ResultTarget::kMemExportData && result->GetUsedWriteMask()) {
          em_written |= uint8_t(1u << result->index);
        }
      }
    }
  }
  ProcessExecInstructionEnd(exec);
}

}  // namespace qel::gpu
