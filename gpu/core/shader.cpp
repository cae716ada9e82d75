/*
 * Keeps guest microcode in host word order, analyzes it, holds its host translations by
 * modification, and writes both to dump files. Analysis makes two passes over the control flow:
 * the first finds where it ends and which instructions are jump targets, the second disassembles
 * each clause and gathers the registers, constants, bindings and exports it uses. The constant
 * totals and the memory export paths come afterwards, because they need the finished results of
 * the second pass. ShaderStore sits on top and builds one shader for each distinct microcode hash.
 */
#include "gpu/core/shader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <system_error>

#include "gpu/core/error_string.h"
#include "gpu/core/gpu_log.h"
#include "runtime/base/byte_order.h"
#include "runtime/base/platform.h"
#include "runtime/base/hash.h"

namespace qel::gpu {

using namespace xenos::ucode;

// The words are copied into the shader's own storage, so the caller's buffer is not needed
// afterwards. An empty shader returns before either pointer is used.
Shader::Shader(xenos::ShaderType type, uint64_t ucode_data_hash, const uint32_t* ucode_dwords,
               size_t ucode_dword_count, std::endian ucode_source_endian)
    : type_(type), ucode_data_(ucode_dword_count), ucode_data_hash_(ucode_data_hash) {
  if (!ucode_dword_count) return;
  if (ucode_source_endian == std::endian::big) {
    // Both addresses must be multiples of 32 for the aligned routine; one misaligned side sends
    // the whole copy to the unaligned one.
    bool aligned = (reinterpret_cast<uintptr_t>(ucode_data_.data()) & 31) == 0 &&
                   (reinterpret_cast<uintptr_t>(ucode_dwords) & 31) == 0;
    if (aligned) {
      memory::copy_and_swap_32_aligned(ucode_data_.data(), ucode_dwords, ucode_dword_count);
    } else {
      memory::copy_and_swap_32_unaligned(ucode_data_.data(), ucode_dwords, ucode_dword_count);
    }
  } else {
    std::memcpy(ucode_data_.data(), ucode_dwords, ucode_dword_count * sizeof(uint32_t));
  }
}

Shader::~Shader() = default;

std::unique_ptr<Shader::Translation> Shader::CreateTranslationInstance(uint64_t modification) {
  return std::make_unique<Translation>(*this, modification);
}

// A pure lookup: null means that no translation exists yet for this modification, and nothing is
// created.
Shader::Translation* Shader::GetTranslation(uint64_t modification) const {
  auto it = translations_.find(modification);
  return it == translations_.end() ? nullptr : it->second.get();
}

// The map keeps ownership. The pointer stays good while other translations are added, because the
// map holds pointers to the translations, and ends with DestroyTranslation or the shader.
Shader::Translation* Shader::GetOrCreateTranslation(uint64_t modification, bool* is_new) {
  auto it = translations_.find(modification);
  if (it != translations_.end()) {
    if (is_new) *is_new = false;
    return it->second.get();
  }
  Translation* translation =
      translations_.emplace(modification, CreateTranslationInstance(modification)).first->second.get();
  if (is_new) *is_new = true;
  return translation;
}

// Frees the translation, so pointers obtained for this modification must be dropped first. An
// unknown modification does nothing.
void Shader::DestroyTranslation(uint64_t modification) { translations_.erase(modification); }

// With relative addressing the registers reached are unknown until run time, so the program's
// declared count also bounds them. A static bound of 5 and a program count of 9 give max(5, 9 + 1)
// = 10. Without it the result is 0, even if registers are used.
uint32_t Shader::GetDynamicAddressableRegisterCount(uint32_t program_register_count) const {
  if (!uses_register_dynamic_addressing_) return 0;
  return std::max(register_static_address_bound_, program_register_count + 1);
}

// Builds one bit for each interpolator that lands in a register the shader can touch, then takes
// out the one replaced by generated parameters. With 4 registers the mask is 0xF; if bit 18 is set
// and the parameter index is 2, the output is 2 and the mask becomes 0xB.
uint32_t Shader::GetInterpolatorInputMask(uint32_t sq_program_cntl, uint32_t sq_context_misc,
                                          uint32_t& param_gen_interpolator_out) const {
  uint32_t count = register_static_address_bound_;
  if (uses_register_dynamic_addressing_) count = std::max(count, ((sq_program_cntl >> 8) & 0x3F) + 1);
  // There are at most 16 interpolators, and the limit also keeps the shift below in range.
  uint32_t n = std::min(count, 16u);
  uint32_t mask = (1u << n) - 1;
  uint32_t param_gen = (sq_context_misc >> 8) & 0xFF;
  // An index at or beyond the used registers counts as no generated parameters: the output becomes
  // 0xFFFFFFFF and the mask stays whole.
  if (((sq_program_cntl >> 18) & 1) && param_gen < n) {
    param_gen_interpolator_out = param_gen;
    return mask & ~(1u << param_gen);
  }
  param_gen_interpolator_out = 0xFFFFFFFFu;
  return mask;
}

// Limits a clause to the microcode that exists. With 30 words there are 10 instructions, so a
// clause of 6 starting at 8 yields 2. The early return for a start past the end also keeps the
// unsigned subtraction from wrapping.
uint32_t Shader::GetClauseInstructionCount(const ParsedExecInstruction& exec) const {
  uint32_t instructions_in_ucode = GetUcodeDwordCount() / 3;
  if (exec.instruction_address >= instructions_in_ucode) return 0;
  return std::min(exec.instruction_count, instructions_in_ucode - exec.instruction_address);
}

// Analysis.

void Shader::AnalyzeUcode(string::StringBuffer& ucode_disassembly_buffer, const std::filesystem::path& dump_folder) {
  // Analysis adds to the binding lists, so a second run would list every fetch twice. A repeated
  // call leaves the caller's buffer untouched.
  if (is_ucode_analyzed_) return;
  const uint32_t* words = ucode_data_.data();

  // The control-flow program ends where the first clause begins.
  cf_pair_index_bound_ = GetUcodeDwordCount() / 3;
  // The bound shrinks while the loop runs. For 60 words it starts at 20; an exec whose clause
  // starts at 4 lowers it to 4, so pairs 0 to 3 are read and the clause's own words are not taken
  // for control flow.
  for (uint32_t pair = 0; pair < cf_pair_index_bound_; ++pair) {
    ControlFlowInstruction cf[2];
    UnpackControlFlowPair(words + 3 * pair, cf);
    for (const ControlFlowInstruction& instruction : cf) {
      uint32_t opcode = instruction.opcode();
      if (IsExecOpcode(opcode)) {
        cf_pair_index_bound_ = std::min(cf_pair_index_bound_, instruction.exec_address());
      } else if (opcode == 7 || opcode == 8 || opcode == 9 || opcode == 11) {
        label_addresses_.insert(instruction.address13());
      }
    }
  }

  string::StringBuffer& out = ucode_disassembly_buffer;
  out.Reset();
  uint32_t unique_texture_bindings = 0;
  // Holds the words of the last full vertex fetch across clause boundaries, since a later mini
  // fetch is decoded with their help.
  uint32_t previous_full_fetch[3] = {};
  // Eight words of 32 bits: constant 37 sets bit 5 of word 1.
  auto mark_bool_constant = [this](uint32_t index) {
    constant_register_map_.bool_constants_used[(index >> 5) & 7] |= 1u << (index & 31);
  };
  for (uint32_t pair = 0; pair < cf_pair_index_bound_; ++pair) {
    ControlFlowInstruction cf[2];
    UnpackControlFlowPair(words + 3 * pair, cf);
    for (uint32_t half = 0; half < 2; ++half) {
      // Targets count single instructions, two to a pair, so label 5 is the second half of pair 2.
      uint32_t cf_index = pair * 2 + half;
      if (label_addresses_.contains(cf_index)) out.AppendFormat("                label L{}\n", cf_index);
      out.AppendFormat("/* {:4d}.{} */ ", pair, half);
      const ControlFlowInstruction& instruction = cf[half];
      uint32_t opcode = instruction.opcode();
      if (IsExecOpcode(opcode)) {
        ParsedExecInstruction exec;
        DecodeAnyExec(instruction, cf_index, exec);
        exec.Disassemble(&out);
        // Called right after the exec line is printed, so that the clause's instructions follow it
        // in the text.
        GatherExecInformation(exec, previous_full_fetch, unique_texture_bindings, out);
        if (exec.type == ExecKind::kBoolConstant) mark_bool_constant(exec.bool_constant_index);
        continue;
      }
      switch (opcode) {
        case 0:
          out.Append("      cnop\n");
          break;
        case 7: {
          ParsedLoopStartInstruction loop;
          DecodeLoopStart(instruction, cf_index, loop);
          loop.Disassemble(&out);
          constant_register_map_.loop_constants_used |= 1u << loop.loop_constant_index;
          break;
        }
        case 8: {
          ParsedLoopEndInstruction loop;
          DecodeLoopEnd(instruction, cf_index, loop);
          loop.Disassemble(&out);
          constant_register_map_.loop_constants_used |= 1u << loop.loop_constant_index;
          break;
        }
        case 9: {
          ParsedCallInstruction call;
          DecodeCall(instruction, cf_index, call);
          call.Disassemble(&out);
          if (call.type == ExecKind::kBoolConstant) mark_bool_constant(call.bool_constant_index);
          break;
        }
        case 10:
          out.Append("      ret\n");
          break;
        case 11: {
          ParsedJumpInstruction jump;
          DecodeJump(instruction, cf_index, jump);
          jump.Disassemble(&out);
          if (jump.type == ExecKind::kBoolConstant) mark_bool_constant(jump.bool_constant_index);
          break;
        }
        case 12: {
          ParsedAllocInstruction alloc;
          DecodeAlloc(instruction, cf_index, type_ == xenos::ShaderType::kVertex, alloc);
          alloc.Disassemble(&out);
          break;
        }
        default:
          break;
      }
    }
  }
  ucode_disassembly_ = out.to_string();

  ConstantRegisterMap& constants = constant_register_map_;
  // A relative index can reach any of the 256 constants, so all are marked as used. Otherwise the
  // count is the number of set bits: constants 0, 3 and 70 give 3, not the highest index plus one.
  if (constants.float_constants_relative) {
    constants.float_constant_count = 256;
    std::fill(std::begin(constants.float_constants_used), std::end(constants.float_constants_used), ~uint64_t(0));
  } else {
    constants.float_constant_count = 0;
    for (uint64_t used : constants.float_constants_used) constants.float_constant_count += std::popcount(used);
  }

  // Runs after the second pass because it needs every writer's registers. The per-instruction
  // table it walks is sized by the first memory export write, so it exists here.
  if (memexport_eM_written_) PropagateMemExport();

  // Must be set before the dump, which writes the disassembly only for an analyzed shader.
  is_ucode_analyzed_ = true;
  if (!dump_folder.empty() && !ucode_data_.empty()) DumpUcode(dump_folder);
}

void Shader::GatherExecInformation(const ParsedExecInstruction& exec, uint32_t* previous_full_fetch,
                                   uint32_t& unique_texture_bindings, string::StringBuffer& out) {
  uint32_t count = GetClauseInstructionCount(exec);
  // The count is already cut, so the loop below stays inside the microcode. The flag keeps the
  // error to one message for each shader, however many clauses run over.
  if (count < exec.instruction_count && !reported_clause_past_end_) {
    reported_clause_past_end_ = true;
    QEL_LOG(g_log, log::kError,
            "Shader {:016X}: the clause of control-flow instruction {} ({} instructions from {}) runs past the end "
            "of the microcode ({} words); it is cut there",
            ucode_data_hash_, exec.cf_index, exec.instruction_count, exec.instruction_address,
            GetUcodeDwordCount());
  }
  uint32_t sequence = exec.sequence;
  // Each instruction takes two bits of the sequence, lowest first: bit 0 selects a fetch, bit 1
  // asks for serialization. A sequence of 6 (binary 0110) is a serialized ALU instruction followed
  // by a plain fetch.
  for (uint32_t i = 0; i < count; ++i, sequence >>= 2) {
    uint32_t address = exec.instruction_address + i;
    const uint32_t* words = ucode_data_.data() + 3 * address;
    out.AppendFormat("/* {:4d}   */ ", address);
    if (sequence & 2) out.Append("         serialize\n             ");
    if (sequence & 1) {
      if (IsTextureFetch(words)) {
        GatherTextureFetchInformation(words, unique_texture_bindings, out);
      } else {
        GatherVertexFetchInformation(words, previous_full_fetch, out);
      }
    } else {
      GatherAluInstructionInformation(words, exec.cf_index, out);
    }
  }
}

// Records what an operand reads. An absolute register 7 raises the static bound to 8, while a
// relative one only sets the dynamic flag, as its index is not known here. Float constant 70 sets
// bit 6 of word 1.
void Shader::GatherOperandInformation(const InstructionOperand& operand) {
  switch (operand.source) {
    case OperandSource::kTempRegister:
      if (operand.addressing != AddressingMode::kAbsolute) {
        uses_register_dynamic_addressing_ = true;
      } else {
        register_static_address_bound_ = std::max(register_static_address_bound_, operand.index + 1);
      }
      break;
    case OperandSource::kFloatConstant:
      if (operand.addressing != AddressingMode::kAbsolute) {
        constant_register_map_.float_constants_relative = true;
      } else {
        constant_register_map_.float_constants_used[(operand.index >> 6) & 3] |= uint64_t(1) << (operand.index & 63);
      }
      break;
    case OperandSource::kVertexFetchConstant:
      if (operand.index < 96) {
        constant_register_map_.vertex_fetch_constants_used[operand.index >> 5] |= 1u << (operand.index & 31);
      }
      break;
    // Nothing to mark: GatherTextureFetchInformation lists these constants in the texture
    // bindings.
    case OperandSource::kTextureFetchConstant:
      break;
  }
}

// A fetch that writes no component does not count as using its destination register.
void Shader::GatherFetchResultInformation(const InstructionResult& result) {
  if (!result.GetUsedWriteMask()) return;
  if (result.addressing != AddressingMode::kAbsolute) {
    uses_register_dynamic_addressing_ = true;
  } else {
    register_static_address_bound_ = std::max(register_static_address_bound_, result.index + 1);
  }
}

// Sorts a result by where it goes. Exports are collected as masks over the whole shader, and an
// empty write mask is dropped first, so an instruction that names a target without writing it
// leaves no trace.
void Shader::GatherAluResultInformation(const InstructionResult& result, uint32_t exec_cf_index) {
  uint32_t used_write_mask = result.GetUsedWriteMask();
  if (!used_write_mask) return;
  switch (result.target) {
    case ResultTarget::kTempRegister:
      if (result.addressing != AddressingMode::kAbsolute) {
        uses_register_dynamic_addressing_ = true;
      } else {
        register_static_address_bound_ = std::max(register_static_address_bound_, result.index + 1);
      }
      break;
    case ResultTarget::kInterpolatorExport:
      writes_interpolators_ |= 1u << result.index;
      break;
    case ResultTarget::kPointSizeEdgeKillExport:
      writes_point_size_edge_flag_kill_vertex_ |= used_write_mask;
      break;
    case ResultTarget::kMemExportData:
      memexport_eM_written_ |= uint8_t(1u << result.index);
      // Two entries for each control-flow pair, allocated at the first eM write, when the first
      // pass has already settled the bound. The write is charged to the exec, not the ALU
      // instruction: eM2 written in the clause of instruction 5 sets bit 2 of entry 5.
      if (cf_memexport_info_.empty()) cf_memexport_info_.resize(size_t(cf_pair_index_bound_) * 2);
      cf_memexport_info_[exec_cf_index].em_written_by_instruction |= uint8_t(1u << result.index);
      break;
    case ResultTarget::kColorExport:
      writes_color_targets_ |= 1u << result.index;
      break;
    case ResultTarget::kDepthExport:
      writes_depth_ = true;
      break;
    default:
      break;
  }
}

void Shader::GatherAluInstructionInformation(const uint32_t* words, uint32_t exec_cf_index,
                                             string::StringBuffer& out) {
  ParsedALUInstruction instruction;
  ParseAluInstruction(words, type_, instruction);
  instruction.Disassemble(&out);

  // Stays set once any vector or scalar operation in the shader can kill a pixel.
  kills_pixels_ = kills_pixels_ ||
                  (kAluVectorOpcodeInfos[instruction.vector_opcode].flags & kAluOpKillsPixels) ||
                  (kAluScalarOpcodeInfos[instruction.scalar_opcode].flags & kAluOpKillsPixels);

  GatherAluResultInformation(instruction.vector_and_constant_result, exec_cf_index);
  GatherAluResultInformation(instruction.scalar_result, exec_cf_index);
  for (uint32_t i = 0; i < instruction.vector_operand_count; ++i) {
    GatherOperandInformation(instruction.vector_operands[i]);
  }
  for (uint32_t i = 0; i < instruction.scalar_operand_count; ++i) {
    GatherOperandInformation(instruction.scalar_operands[i]);
  }

  // Only the vector result is tested for an export address. 0xFFFFFFFF means that the stream
  // constant could not be read from the operands; the instruction is then logged and adds no
  // stream.
  if (instruction.vector_and_constant_result.target == ResultTarget::kMemExportAddress) {
    uint32_t stream_constant = instruction.GetMemExportStreamConstant();
    if (stream_constant != 0xFFFFFFFFu) {
      memexport_stream_constants_.insert(stream_constant);
    } else {
      QEL_LOG(g_log, log::kError,
              "ShaderTranslator::GatherALUInstructionInformation: Couldn't extract memexport stream constant index");
    }
  }
}

void Shader::GatherVertexFetchInformation(const uint32_t* words, uint32_t* previous_full_fetch,
                                          string::StringBuffer& out) {
  ParsedVertexFetchInstruction fetch;
  // The words are stored after decoding, so each fetch is decoded against an earlier full fetch
  // and not against itself.
  if (DecodeVertexFetch(words, previous_full_fetch, fetch)) std::copy_n(words, 3, previous_full_fetch);
  fetch.Disassemble(&out);

  if (!fetch.attributes.fetch_constant_valid) {
    // (bits 20-24) x 3 + 3 names no fetch constant; reading it would pass the
    // 96 vertex fetch constants.
    QEL_LOG(g_log, log::kError,
            "Shader {:016X}: a vertex fetch names no fetch constant (select 3 of triple {}); it is ignored",
            ucode_data_hash_, fetch.operands[1].index / 3);
    return;
  }

  GatherFetchResultInformation(fetch.result);
  // A mini fetch shares the operands of the full fetch before it, which were recorded when that
  // one came through.
  if (!fetch.is_mini_fetch) {
    GatherOperandInformation(fetch.operands[0]);
    GatherOperandInformation(fetch.operands[1]);
  }
  // A fetch with no used component needs no buffer binding, though its operands have been counted
  // above.
  if (!fetch.result.GetUsedResultComponents()) return;

  uint32_t fetch_constant = fetch.operands[1].index;
  // Fetches from one constant share a binding, numbered by first appearance and taking the first
  // fetch's stride. Constants 95, 94, 95 give bindings 0 and 1, with two fetches in binding 0.
  auto binding = std::find_if(vertex_bindings_.begin(), vertex_bindings_.end(),
                              [fetch_constant](const VertexBufferBinding& b) {
                                return b.fetch_constant == fetch_constant;
                              });
  if (binding == vertex_bindings_.end()) {
    VertexBufferBinding& created = vertex_bindings_.emplace_back();
    created.binding_index = uint32_t(vertex_bindings_.size() - 1);
    created.fetch_constant = fetch_constant;
    created.stride_words = fetch.attributes.stride;
    // Adding the element may invalidate the iterator from the search, so it is taken again.
    binding = vertex_bindings_.end() - 1;
  }
  binding->vertex_fetches.push_back(fetch);
}

void Shader::GatherTextureFetchInformation(const uint32_t* words, uint32_t& unique_texture_bindings,
                                           string::StringBuffer& out) {
  ParsedTextureFetchInstruction fetch;
  DecodeTextureFetch(words, fetch);
  fetch.Disassemble(&out);

  GatherFetchResultInformation(fetch.result);
  for (uint32_t i = 0; i < fetch.operand_count; ++i) GatherOperandInformation(fetch.operands[i]);
  if (fetch.result.GetUsedResultComponents()) has_texture_fetch_instruction_results_ = true;

  // These instructions set sampling state for later fetches and sample nothing themselves, so they
  // get no binding. Their operands still count as used.
  switch (FetchOpcode(fetch.opcode)) {
    case FetchOpcode::kSetTextureLod:
    case FetchOpcode::kSetTextureGradientsHorz:
    case FetchOpcode::kSetTextureGradientsVert:
      return;
    default:
      break;
  }

  uint32_t fetch_constant = fetch.operands[1].index;
  TextureBinding& binding = texture_bindings_.emplace_back();
  binding.fetch_constant = fetch_constant;
  binding.fetch_instr = fetch;
  // Every fetch has its own entry, but entries for the same constant share an index: constants 3,
  // 5, 3 get indices 0, 1, 0. The search stops before the new last entry, which would otherwise
  // match itself.
  auto existing = std::find_if(texture_bindings_.begin(), texture_bindings_.end() - 1,
                               [fetch_constant](const TextureBinding& b) { return b.fetch_constant == fetch_constant; });
  binding.binding_index = existing != texture_bindings_.end() - 1 ? existing->binding_index : unique_texture_bindings++;
}

// Memory export propagation: every path from a writer of eM registers to the
// end of the program is marked with the registers it may carry. Each writer
// walks its own paths to the end; a path stops only at an instruction already
// marked with all of the writer's registers.
void Shader::PropagateMemExport() {
  uint32_t cf_count = uint32_t(cf_memexport_info_.size());
  auto opcode_of = [this](uint32_t cf_index) {
    ControlFlowInstruction cf[2];
    UnpackControlFlowPair(ucode_data_.data() + 3 * (cf_index >> 1), cf);
    return cf[cf_index & 1];
  };
  std::vector<uint32_t> stack;
  for (uint32_t writer = 0; writer < cf_count; ++writer) {
    ControlFlowInstruction writer_cf = opcode_of(writer);
    // A call counts as writing every eM register the shader writes anywhere, because the walk does
    // not work out which of them the called code writes. This may mark too much but does not miss
    // a register.
    uint8_t bits = writer_cf.opcode() == 9 ? memexport_eM_written_ : cf_memexport_info_[writer].em_written_by_instruction;
    if (!bits) continue;
    stack.clear();
    stack.push_back(writer);
    bool first_step = true;
    while (!stack.empty()) {
      uint32_t j = stack.back();
      stack.pop_back();
      ControlFlowMemExportState& state = cf_memexport_info_[j];
      // On the first visit the writer's own registers are not yet written before it. In a loop
      // from 2 to 4 with the writer at 3, the walk goes 3, 4, back to 2, and then marks 3 on the
      // second arrival.
      bool writer_first_step = first_step && j == writer;
      first_step = false;
      // Marks are only ever added, so this test is what makes the walk end on loops.
      if ((state.em_potentially_written_before & bits) == bits) continue;
      if (!writer_first_step) state.em_potentially_written_before |= bits;

      auto push_next = [&] {
        // Running past the last control-flow instruction counts as reaching the end of the
        // program.
        if (j + 1 < cf_count) {
          stack.push_back(j + 1);
        } else {
          memexport_eM_potentially_written_before_end_ |= bits;
        }
      };
      // Targets outside the program lead nowhere.
      auto push_target = [&](uint32_t target) {
        if (target < cf_count) stack.push_back(target);
      };
      ControlFlowInstruction cf = opcode_of(j);
      switch (cf.opcode()) {
        case 2:
          memexport_eM_potentially_written_before_end_ |= bits;
          break;
        // Conditional ends: the program may stop here or go on, so both outcomes are followed.
        case 4:
        case 6:
        case 14:
          memexport_eM_potentially_written_before_end_ |= bits;
          push_next();
          break;
        // A loop may be entered, repeated or left, and a call comes back, so both the target and
        // the next instruction are reachable.
        case 7:
        case 8:
        case 9:
          push_target(cf.address13());
          push_next();
          break;
        case 11:
          push_target(cf.address13());
          // Only a conditional jump can fall through to the next instruction.
          if (!cf.target_unconditional()) push_next();
          break;
        // A return needs no successor, since the call has already carried all eM registers to the
        // instruction after it. An alloc ends the path too, so earlier writes are not marked
        // beyond it.
        case 10:
        case 12:
          break;
        default:
          push_next();
          break;
      }
    }
  }
}

// Dumps.

namespace {

const char* TypeExtension(xenos::ShaderType type) { return type == xenos::ShaderType::kVertex ? "vert" : "frag"; }

bool PrepareDumpFolder(const std::filesystem::path& folder) {
  // An empty folder is accepted, and the file names are then relative to the current directory.
  if (folder.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    QEL_LOG(g_log, log::kWarning, "shader dump folder '{}' is not usable, {}", string::PathToUTF8(folder),
            ec.message());
    return false;
  }
  return true;
}

// A failed write is logged and not reported to the caller, so a path returned by the dump
// functions does not prove that the file was written.
void WriteDumpFile(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  auto written = platform::WriteHostFile(path, bytes);
  if (!written) QEL_LOG(g_log, log::kWarning, "write failed: {}", ErrorToString(written.error()));
}

}  // namespace

// The binary holds the words in the order they are stored here, after any byte swap. The text path
// stays empty before analysis, and both paths are empty if the folder cannot be created.
std::pair<std::filesystem::path, std::filesystem::path> Shader::DumpUcode(const std::filesystem::path& folder) const {
  if (!PrepareDumpFolder(folder)) return {};
  const char* extension = TypeExtension(type_);
  std::filesystem::path binary_path =
      folder / fmt::format("shader_{:016X}.ucode.bin.{}", ucode_data_hash_, extension);
  WriteDumpFile(binary_path, std::as_bytes(std::span(ucode_data_)));
  std::filesystem::path text_path;
  if (is_ucode_analyzed_) {
    text_path = folder / fmt::format("shader_{:016X}.ucode.{}", ucode_data_hash_, extension);
    WriteDumpFile(text_path, std::as_bytes(std::span(ucode_disassembly_.data(), ucode_disassembly_.size())));
  }
  return {binary_path, text_path};
}

std::pair<std::filesystem::path, std::filesystem::path> Shader::Translation::DumpTranslation(
    const std::filesystem::path& folder, const char* extension) const {
  // A translation not marked valid is not dumped, and both paths come back empty.
  if (!is_valid_) return {};
  if (!PrepareDumpFolder(folder)) return {};
  const char* type_extension = TypeExtension(shader_.GetType());
  uint64_t hash = shader_.GetUcodeDataHash();
  // The modification is part of the name, so several translations of one shader do not overwrite
  // each other.
  std::filesystem::path binary_path = folder / fmt::format("shader_{:016X}_{:016X}.{}.bin.{}", hash, modification_,
                                                           extension, type_extension);
  WriteDumpFile(binary_path, std::as_bytes(std::span(translated_binary_)));
  std::filesystem::path text_path;
  if (!host_disassembly_.empty()) {
    text_path =
        folder / fmt::format("shader_{:016X}_{:016X}.{}.{}", hash, modification_, extension, type_extension);
    WriteDumpFile(text_path, std::as_bytes(std::span(host_disassembly_.data(), host_disassembly_.size())));
  }
  return {binary_path, text_path};
}

// The hash covers the guest bytes as given, before any swap, and is the only key: loading the same
// microcode again returns the existing shader. The count is widened before multiplying, since
// 0x40000000 words times 4 would wrap to 0 in 32 bits.
Shader* ShaderStore::Load(uint32_t shader_type, const uint32_t* microcode, uint32_t dword_count) {
  const uint64_t hash = HashXXH3(microcode, size_t{dword_count} * 4);
  auto [it, inserted] = shaders_.try_emplace(hash);
  // A new hash leaves an empty slot, which is filled here before anyone can read it.
  if (inserted) {
    it->second = std::make_unique<Shader>(static_cast<xenos::ShaderType>(shader_type), hash, microcode, dword_count,
                                          std::endian::big);
  }
  return it->second.get();
}

}  // namespace qel::gpu
