/*
 * Executes a guest shader's microcode on the CPU, one control-flow instruction at a time.
 * RunProgram resets the run state, walks the control-flow pairs and hands each clause to
 * RunClause, which passes its three-word instructions to the ALU, vertex fetch and texture fetch
 * steps. The steps share the temporary registers, the predicate, a0, the previous scalar result
 * and the loop stack, so instructions must run in program order. Constants come from the register
 * file, vertex data from guest memory, and exports go to the optional sink. Float constants and
 * vertex words outside their windows read as zero.
 */
#include "gpu/core/shader_interpreter.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "gpu/core/pm4.h"
#include "gpu/core/vertex_format.h"

namespace qel::gpu {

namespace {

using xenos::ucode::Bit;
using xenos::ucode::Bits;
namespace reg = xenos::reg;

// Multiplication where a zero factor gives +0 whatever the other one is.
float MulZ(float a, float b) {
  // IEEE multiplication would give NaN for 0 times infinity and -0 for 0 times -1, so zero is
  // tested before multiplying. -0 compares equal to 0 and is caught too.
  if (a == 0.0f || b == 0.0f) return 0.0f;
  return a * b;
}

// Zero and denormal values become a zero of their sign.
float FlushDenormal(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  // An all-zero exponent field means zero or a denormal; only the sign bit is kept.
  if (!(bits & 0x7F800000u)) return std::bit_cast<float>(bits & 0x80000000u);
  return value;
}

// Clamps to 0..1. A -0 passes the first test and stays -0.
float Saturate(float value) {
  if (!(value >= 0.0f)) return 0.0f;  // NaN too.
  return std::min(value, 1.0f);
}

// Comparisons with NaN are false, so both of these return b when either input is NaN. std::max and
// std::min would return their first argument then, so they can't replace these.
float MaxOp(float a, float b) { return a >= b ? a : b; }
float MinOp(float a, float b) { return a < b ? a : b; }

// The index written into a0: floor(clamp(value, -256, 255) + rounding), NaN -256.
int32_t AddressFromFloat(float value, float rounding) {
  // std::clamp lets NaN through, and converting NaN to an integer is undefined, so it is handled
  // first.
  if (std::isnan(value)) return -256;
  // With rounding 0.5, 2.5 gives 3; with 0, 2.9 gives 2. The clamp comes before the rounding, so
  // 300 gives floor(255.5) = 255 and the result stays within -256..255.
  return int32_t(std::floor(std::clamp(value, -256.0f, 255.0f) + rounding));
}

// The special values of the reciprocal forms: "c" clamps infinities to
// FLT_MAX, "f" flushes them to zero, the plain form keeps them.
enum class Infinity { kClamp, kFlush, kKeep };
// The sign survives in both replacing modes: minus infinity becomes -FLT_MAX or -0. NaN and finite
// values pass unchanged.
float FixInfinity(float value, Infinity mode) {
  if (!std::isinf(value) || mode == Infinity::kKeep) return value;
  if (mode == Infinity::kClamp) return std::copysign(FLT_MAX, value);
  return std::copysign(0.0f, value);
}

float Round21(float value) { return ShaderInterpreter::RoundToPrecision(value, 21); }

// Rebiases the exponent from 15 to 127, hence the 112: 0x3C00 has exponent 15, which becomes 127,
// giving 1.0. A zero exponent gives a signed zero, so half denormals are flushed. Exponent 31 is
// treated as an ordinary one, so 0x7C00 gives 65536 and not infinity.
float HalfToFloat(uint32_t half) {
  uint32_t sign = (half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1F;
  uint32_t mantissa = half & 0x3FF;
  if (!exponent) return std::bit_cast<float>(sign);
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// One packed integer field as a float, by the fetch's number format.
float ConvertField(uint32_t field, uint32_t width, bool is_signed, bool is_integer, bool signed_rf_mode) {
  // Full-width fields go through double, because a float can't hold 32 significant bits, and they
  // are scaled by a power of two instead of the largest field value.
  if (width == 32) {
    if (!is_signed) {
      if (is_integer) return float(field);
      return float(double(field) / 4294967296.0);
    }
    int32_t value = int32_t(field);
    if (is_integer) return float(value);
    if (!signed_rf_mode) return float(double(value) / 2147483648.0);
    // The added half makes the range symmetric around zero, so no field value converts to exactly
    // zero before the rounding to float: 0 gives 0.5 / 2^31.
    return float((double(value) + 0.5) / 2147483648.0);
  }
  if (!is_signed) {
    if (is_integer) return float(field);
    return float(field) / float((uint64_t(1) << width) - 1);
  }
  // Moves the field's sign bit to bit 31 and shifts back arithmetically to extend it: a 10-bit
  // 0x3FF becomes -1.
  int32_t value = int32_t(field << (32 - width)) >> (32 - width);
  if (is_integer) return float(value);
  // The most negative field would fall just below -1: with 8 bits, -127 / 127 is -1 but -128 / 127
  // is not, so both are held at -1.
  if (!signed_rf_mode) return std::max(float(value) / float((uint64_t(1) << (width - 1)) - 1), -1.0f);
  // With 8 bits, 127 gives 127.5 * 2 / 255 = 1, -128 gives -1 and 0 gives 1 / 255, so both ends
  // are reached without a clamp.
  return (float(value) + 0.5f) * 2.0f / float((uint64_t(1) << width) - 1);
}

// Converts a fetch index with saturation; NaN gives 0.
int64_t FloatToIndex(double value) {
  if (std::isnan(value)) return 0;
  // The limit keeps the conversion to an integer defined for huge and infinite values, and leaves
  // the caller headroom to multiply by the stride in 64 bits.
  constexpr double kLimit = double(int64_t(1) << 40);
  return int64_t(std::clamp(value, -kLimit, kLimit));
}

}  // namespace

// Rounds the mantissa to the given number of bits, with halves going away from zero because only
// the magnitude is rounded. For 21 bits two bits are dropped: low bits 01 round down, 10 and 11
// round up. Infinities and NaN are returned as they are.
float ShaderInterpreter::RoundToPrecision(float value, uint32_t mantissa_bits) {
  if (!std::isfinite(value) || mantissa_bits >= 23) return value;
  uint32_t bits = std::bit_cast<uint32_t>(value);
  uint32_t drop = 23 - mantissa_bits;
  uint32_t sign = bits & 0x80000000u;
  uint32_t magnitude = bits & 0x7FFFFFFFu;
  uint32_t mask = (1u << drop) - 1;
  uint32_t truncated = magnitude & ~mask;
  // The sum runs over exponent and mantissa as one integer, so a mantissa that overflows carries
  // into the exponent, which is the correct next float.
  uint32_t rounded = (magnitude + (1u << (drop - 1))) & ~mask;
  // A carry into the all-ones exponent would turn a finite value into infinity, so values next to
  // FLT_MAX are truncated instead.
  if ((rounded & 0x7F800000u) == 0x7F800000u) rounded = truncated;
  return std::bit_cast<float>(sign | rounded);
}

// Resets what one run could pass on to the next. The temporary registers are not touched, so
// values placed there before the run are still there when the program starts. With the saved fetch
// words zeroed, a mini fetch that comes before any full fetch doesn't pick up the previous run's.
void ShaderInterpreter::ClearRunState() {
  std::fill(std::begin(previous_full_fetch_), std::end(previous_full_fetch_), 0u);
  vertex_fetch_word_address_ = 0;
  previous_scalar_ = 0.0f;
  call_depth_ = 0;
  std::fill(std::begin(call_return_stack_), std::end(call_return_stack_), 0u);
  loop_depth_ = 0;
  std::fill(std::begin(loop_constants_), std::end(loop_constants_), 0u);
  std::fill(std::begin(loop_iterations_), std::end(loop_iterations_), 0u);
  a0_ = 0;
  predicate_ = false;
  cf_steps_ = 0;
}

// The address of the innermost loop: start + iteration * step, with the signed step taken from the
// loop constant. Start 10, step -2 and iteration 3 give 4. Outside a loop it is 0, so
// loop-relative operands then act as absolute ones.
int32_t ShaderInterpreter::GetLoopAddress() const {
  if (!loop_depth_) return 0;
  uint32_t constant = loop_constants_[loop_depth_ - 1];
  int32_t start = int32_t(Bits(constant, 8, 8));
  int32_t step = int32_t(int8_t(Bits(constant, 16, 8)));
  int32_t address = start + int32_t(loop_iterations_[loop_depth_ - 1]) * step;
  return std::clamp(address, -256, 256);
}

bool ShaderInterpreter::BoolConstant(uint32_t index) const {
  index &= 0xFF;
  // The 256 flags are packed 32 to a register: index 37 is bit 5 of the second register.
  return Bit(registers_.Get(reg::SHADER_CONSTANT_BOOL_000_031 + index / 32), index % 32);
}

bool ShaderInterpreter::TargetTaken(const ParsedTargetInstruction& target) const {
  switch (target.type) {
    case ExecKind::kUnconditional:
      return true;
    case ExecKind::kPredicate:
      return predicate_ == target.condition;
    case ExecKind::kBoolConstant:
      return BoolConstant(target.bool_constant_index) == target.condition;
  }
  // Reached only if the type holds a value outside the enumerators; the branch is then not taken.
  return false;
}

void ShaderInterpreter::RunProgram() {
  ClearRunState();
  // Without microcode the state is still cleared, but nothing runs.
  if (!ucode_) return;
  // Control-flow instructions whose pair lies wholly inside the microcode.
  const uint64_t cf_count = uint64_t(ucode_dword_count_ / 3) * 2;
  uint32_t i = 0;
  // The step limit ends programs whose jumps or calls would otherwise go round forever. Clauses
  // skipped by their condition count as steps too.
  while (cf_steps_ < kMaxControlFlowSteps) {
    // Running off the end and branching to an address outside the microcode both end the run here,
    // so branch targets need no check of their own.
    if (i >= cf_count) return;
    ++cf_steps_;
    xenos::ucode::ControlFlowInstruction pair[2];
    // Two control-flow instructions share three words: instruction 5 is the second one of the pair
    // at words 6 to 8.
    xenos::ucode::UnpackControlFlowPair(ucode_ + 3 * (i / 2), pair);
    const xenos::ucode::ControlFlowInstruction& cf = pair[i % 2];
    // The index moves on before the instruction is carried out, so a branch simply overwrites it
    // and a call can store it as the return address.
    const uint32_t cf_index = i++;
    const uint32_t opcode = cf.opcode();
    if (xenos::ucode::IsExecOpcode(opcode)) {
      ParsedExecInstruction exec;
      DecodeAnyExec(cf, cf_index, exec);
      bool run = true;
      if (exec.type == ExecKind::kBoolConstant) {
        run = BoolConstant(exec.bool_constant_index) == exec.condition;
      } else if (exec.type == ExecKind::kPredicate) {
        run = predicate_ == exec.condition;
      }
      // A skipped clause bypasses the end test below as well, so the walk goes on with the next
      // control-flow instruction even if this one is of an end kind.
      if (!run) continue;
      if (!RunClause(exec)) return;
      if (xenos::ucode::IsExecEndOpcode(opcode)) return;
      continue;
    }
    switch (xenos::ucode::ControlFlowOpcode(opcode)) {
      case xenos::ucode::ControlFlowOpcode::kLoopStart: {
        ParsedLoopStartInstruction loop;
        DecodeLoopStart(cf, cf_index, loop);
        // The loop arrays have four slots in use; a loop nested deeper is skipped as a whole,
        // which keeps the slot index in range.
        if (loop_depth_ >= 4) {
          i = loop.loop_skip_address;
          break;
        }
        uint32_t constant = registers_.Get(reg::SHADER_CONSTANT_LOOP_00 + (loop.loop_constant_index & 31));
        // With the repeat bit the counter continues from the slot's last value.
        uint32_t counter = loop.is_repeat ? loop_iterations_[loop_depth_] : 0;
        // The low 8 bits of the constant hold the iteration count. Testing before entry means that
        // a count of 0 never runs the body, nor does a repeated loop whose counter has already
        // reached the count.
        if (counter >= Bits(constant, 0, 8)) {
          i = loop.loop_skip_address;
          break;
        }
        loop_constants_[loop_depth_] = constant;
        loop_iterations_[loop_depth_] = counter;
        ++loop_depth_;
        break;
      }
      case xenos::ucode::ControlFlowOpcode::kLoopEnd: {
        // A loop end with no open loop is passed over, since the slot index would otherwise
        // underflow.
        if (!loop_depth_) break;
        ParsedLoopEndInstruction loop;
        DecodeLoopEnd(cf, cf_index, loop);
        uint32_t slot = loop_depth_ - 1;
        ++loop_iterations_[slot];
        bool break_fires = loop.is_predicated_break && predicate_ == loop.predicate_condition;
        // With a count of 3 the body runs with counters 0, 1 and 2; the third loop end makes the
        // counter 3 and leaves. A predicated break leaves earlier, after the counter has been
        // advanced.
        if (loop_iterations_[slot] < Bits(loop_constants_[slot], 0, 8) && !break_fires) {
          // Goes back to the body, not to the loop start, so the constant captured on entry stays
          // in force even if the registers were to change.
          i = loop.loop_body_address;
        } else {
          // Only the depth drops. The counter stays in its slot, where a later loop start at this
          // depth can resume it with the repeat bit.
          --loop_depth_;
        }
        break;
      }
      case xenos::ucode::ControlFlowOpcode::kCondCall: {
        // The return stack holds four entries; a call nested deeper is ignored and execution goes
        // on after it.
        if (call_depth_ >= 4) break;
        ParsedCallInstruction call;
        DecodeCall(cf, cf_index, call);
        if (!TargetTaken(call)) break;
        // The index already points past the call, so it is the address to return to.
        call_return_stack_[call_depth_++] = i;
        i = call.target_address;
        break;
      }
      case xenos::ucode::ControlFlowOpcode::kReturn:
        // A return outside any call has no effect.
        if (call_depth_) i = call_return_stack_[--call_depth_];
        break;
      case xenos::ucode::ControlFlowOpcode::kCondJmp: {
        ParsedJumpInstruction jump;
        DecodeJump(cf, cf_index, jump);
        if (TargetTaken(jump)) i = jump.target_address;
        break;
      }
      case xenos::ucode::ControlFlowOpcode::kAlloc:
        if (export_sink_) export_sink_->AllocateExport(cf.alloc_kind(), cf.alloc_size());
        break;
      default:
        break;
    }
  }
}

// Runs the instructions of one clause. The sequence has two bits per instruction, and the lower
// one tells a fetch from an ALU operation. Returns false when the clause leaves the microcode,
// which makes RunProgram stop.
bool ShaderInterpreter::RunClause(const ParsedExecInstruction& exec) {
  const uint32_t instructions_in_ucode = ucode_dword_count_ / 3;
  uint32_t sequence = exec.sequence;
  for (uint32_t k = 0; k < exec.instruction_count; ++k, sequence >>= 2) {
    uint32_t address = exec.instruction_address + k;
    // Checked per instruction, so those before the end of the microcode have already taken effect
    // when the clause is cut off.
    if (address >= instructions_in_ucode) return false;
    const uint32_t* words = ucode_ + 3 * address;
    if (sequence & 1) {
      // Fetches keep the predicated flag and the wanted value in two different words, ALU
      // instructions in one. The predicate is read anew for each instruction, because an ALU
      // operation earlier in the same clause may have changed it.
      if (Bit(words[1], 31) && predicate_ != Bit(words[2], 31)) continue;
      if (xenos::ucode::IsTextureFetch(words)) {
        StepTextureFetch(words);
      } else {
        StepVertexFetch(words);
      }
    } else {
      if (Bit(words[1], 28) && predicate_ != Bit(words[1], 27)) continue;
      StepAlu(words);
    }
  }
  return true;
}

void ShaderInterpreter::StepTextureFetch(const uint32_t words[3]) {
  // No textures are sampled: the destination receives zeros.
  const float zeros[4] = {};
  // Going through the common write path keeps the swizzle in force: selectors for a constant one
  // or for an unchanged component still work.
  WriteFetchResult(Bits(words[0], 12, 6), Bit(words[0], 18), Bits(words[1], 0, 12), zeros);
}

// Reads one float constant through the window of the shader's type. The index is relative to the
// window's base, and a relative operand adds either a0 or the loop address, which may make it
// negative.
std::array<float, 4> ShaderInterpreter::ReadFloatConstant(int32_t index, bool relative, bool use_a0) const {
  std::array<float, 4> result = {};
  int64_t effective = index;
  if (relative) effective += use_a0 ? a0_ : GetLoopAddress();
  uint32_t window =
      registers_.Get(shader_type_ == xenos::ShaderType::kPixel ? reg::SQ_PS_CONST : reg::SQ_VS_CONST);
  uint32_t base = Bits(window, 0, 9);
  uint32_t size = Bits(window, 12, 9);
  // The size field is the last valid index, not a count: with base 256 and size 255, index 255
  // reads constant 511 and index 256 gives zeros. The last test keeps the sum inside the 512
  // constants.
  if (effective < 0 || effective > int64_t(size) || effective + base >= 512) return result;
  uint32_t first = reg::SHADER_CONSTANT_000_X + 4 * uint32_t(effective + base);
  for (uint32_t c = 0; c < 4; ++c) result[c] = std::bit_cast<float>(registers_.Get(first + c));
  return result;
}

// Fetches an operand, swizzles it and applies its modifiers. The absolute value comes before the
// negation, so both together give -|x|: 3 and -3 both become -3.
void ShaderInterpreter::ReadOperand(const InstructionOperand& operand, float out[4]) const {
  float source[4];
  if (operand.source == OperandSource::kTempRegister) {
    int64_t index = operand.index;
    if (operand.addressing == AddressingMode::kRelativeAL) index += GetLoopAddress();
    // The register number wraps at 64, so a relative index of -1 reads register 63 and no access
    // leaves the array.
    std::memcpy(source, temp_registers_[uint32_t(index) & 63], sizeof(source));
  } else {
    // The absolute-value bit applies to every float-constant operand, as the
    // parsed operands (and the translators reading them) carry it.
    std::array<float, 4> constant = ReadFloatConstant(int32_t(operand.index),
                                                      operand.addressing != AddressingMode::kAbsolute,
                                                      operand.addressing == AddressingMode::kRelativeA0);
    std::copy(constant.begin(), constant.end(), source);
  }
  for (uint32_t c = 0; c < 4; ++c) {
    // Components beyond the operand's own count are taken unswizzled from the same position, so
    // out is filled completely.
    uint32_t component = c < operand.component_count ? uint32_t(operand.components[c]) & 3 : c;
    float value = source[component];
    if (operand.is_absolute_value) value = std::fabs(value);
    value = FlushDenormal(value);
    if (operand.is_negated) value = -value;
    out[c] = value;
  }
}

// Carries out the vector and the scalar half of one ALU instruction. Both read their operands
// before either writes a temporary register, so the scalar half sees the registers as they were
// before the instruction. The results are written, or exported, at the end.
void ShaderInterpreter::StepAlu(const uint32_t words[3]) {
  xenos::ucode::AluInstruction op;
  std::copy_n(words, 3, op.w);
  const uint32_t vector_opcode = op.vector_opcode();
  const uint32_t scalar_opcode = op.scalar_opcode();
  const bool is_export = op.is_export();
  const uint32_t v_mask = op.vector_write_mask();
  const uint32_t s_mask = op.scalar_write_mask();
  uint32_t vector_mask = v_mask, scalar_mask = s_mask, constant_1_mask = 0, constant_0_mask = 0;
  // In an export, the overlap of the two write masks has a meaning of its own. Vector mask 0011
  // and scalar mask 0110 give vector 0001, scalar 0100 and a constant 1.0 for 0010. The remaining
  // 1000 is exported as 0.0 only if the scalar relative bit is set, and is otherwise left
  // unwritten.
  if (is_export) {
    vector_mask = v_mask & ~s_mask;
    scalar_mask = s_mask & ~v_mask;
    constant_1_mask = v_mask & s_mask;
    constant_0_mask = op.scalar_dest_relative() ? (~(v_mask | s_mask) & 0xF) : 0;
  }

  // Vector operation.
  const xenos::ucode::AluVectorOpcodeInfo& vector_info = xenos::ucode::kAluVectorOpcodeInfos[vector_opcode];
  float v[4] = {};
  // With an empty mask the operation runs only if its table entry has flags. Some operations
  // change more than v: 20 to 23 set predicate_ and 29 sets a0_.
  if (vector_mask || vector_info.flags) {
    float a[4] = {}, b[4] = {}, c[4] = {};
    float* sources[3] = {a, b, c};
    for (uint32_t s = 0; s < 3; ++s) {
      // Operands that the operation doesn't use are not decoded and stay zero.
      if (!vector_info.src_masks[s]) continue;
      InstructionOperand operand;
      DecodeAluOperand(words, s + 1, 4, operand);
      ReadOperand(operand, sources[s]);
    }
    auto broadcast = [&v](float value) { std::fill(v, v + 4, value); };
    switch (vector_opcode) {
      case 0:
        for (int i = 0; i < 4; ++i) v[i] = a[i] + b[i];
        break;
      case 1:
        for (int i = 0; i < 4; ++i) v[i] = MulZ(a[i], b[i]);
        break;
      case 2:
        for (int i = 0; i < 4; ++i) v[i] = MaxOp(a[i], b[i]);
        break;
      case 3:
        for (int i = 0; i < 4; ++i) v[i] = MinOp(a[i], b[i]);
        break;
      case 4:
        for (int i = 0; i < 4; ++i) v[i] = a[i] == b[i] ? 1.0f : 0.0f;
        break;
      case 5:
        for (int i = 0; i < 4; ++i) v[i] = a[i] > b[i] ? 1.0f : 0.0f;
        break;
      case 6:
        for (int i = 0; i < 4; ++i) v[i] = a[i] >= b[i] ? 1.0f : 0.0f;
        break;
      case 7:
        for (int i = 0; i < 4; ++i) v[i] = a[i] != b[i] ? 1.0f : 0.0f;
        break;
      case 8:
        // Based on floor, so the fraction is not negative for negative input: -0.25 gives 0.75.
        for (int i = 0; i < 4; ++i) v[i] = a[i] - std::floor(a[i]);
        break;
      case 9:
        for (int i = 0; i < 4; ++i) v[i] = std::trunc(a[i]);
        break;
      case 10:
        for (int i = 0; i < 4; ++i) v[i] = std::floor(a[i]);
        break;
      case 11:
        for (int i = 0; i < 4; ++i) v[i] = MulZ(a[i], b[i]) + c[i];
        break;
      case 12:
        // The three selects test a against zero; NaN fails each test and so takes c.
        for (int i = 0; i < 4; ++i) v[i] = a[i] == 0.0f ? b[i] : c[i];
        break;
      case 13:
        for (int i = 0; i < 4; ++i) v[i] = a[i] >= 0.0f ? b[i] : c[i];
        break;
      case 14:
        for (int i = 0; i < 4; ++i) v[i] = a[i] > 0.0f ? b[i] : c[i];
        break;
      case 15:
        // The sum is taken strictly from left to right, since float addition is not associative
        // and another order could change the last bits. Adding +0 turns a first product of -0,
        // which underflow can give, into +0.
        broadcast((((MulZ(a[0], b[0]) + 0.0f) + MulZ(a[1], b[1])) + MulZ(a[2], b[2])) + MulZ(a[3], b[3]));
        break;
      case 16:
        broadcast(((MulZ(a[0], b[0]) + 0.0f) + MulZ(a[1], b[1])) + MulZ(a[2], b[2]));
        break;
      case 17:
        broadcast(((MulZ(a[0], b[0]) + 0.0f) + MulZ(a[1], b[1])) + c[0]);
        break;
      case 18: {
        float x = a[0], z = a[2], w = a[3];
        // Chooses the cube face by the largest magnitude among components 0, 2 and 3 of a; on a
        // tie component 0 wins, then 3, then 2. The result holds two face coordinates, twice the
        // signed major axis and the face number 0 to 5. With components 0, 2 and 3 as -2, 1 and
        // 0.5 it is (-0.5, -1, -4, 5).
        if (std::fabs(x) >= std::fabs(z) && std::fabs(x) >= std::fabs(w)) {
          v[0] = -w;
          v[1] = x < 0.0f ? -z : z;
          v[2] = 2.0f * x;
          v[3] = x < 0.0f ? 5.0f : 4.0f;
        } else if (std::fabs(w) >= std::fabs(z)) {
          v[0] = w < 0.0f ? -x : x;
          v[1] = z;
          v[2] = 2.0f * w;
          v[3] = w < 0.0f ? 3.0f : 2.0f;
        } else {
          v[0] = -w;
          v[1] = z < 0.0f ? x : -x;
          v[2] = 2.0f * z;
          v[3] = z < 0.0f ? 1.0f : 0.0f;
        }
        break;
      }
      case 19:
        if (a[0] >= a[1] && a[0] >= a[2] && a[0] >= a[3]) {
          broadcast(a[0]);
        } else if (a[1] >= a[2] && a[1] >= a[3]) {
          broadcast(a[1]);
        } else if (a[2] >= a[3]) {
          broadcast(a[2]);
        } else {
          broadcast(a[3]);
        }
        break;
      case 20:
      case 21:
      case 22:
      case 23: {
        auto compare = [vector_opcode](float value) {
          switch (vector_opcode) {
            case 20:
              return value == 0.0f;
            case 21:
              return value != 0.0f;
            case 22:
              return value > 0.0f;
            default:
              return value >= 0.0f;
          }
        };
        // The predicate is decided by the last components and the result by the first ones. The
        // result works as a nesting counter: 0 when the test passes at an active level, otherwise
        // one more than before. For opcode 20, a[0] = 0 with b[0] = 5 gives 1, and a[0] = 2 gives
        // 3 whatever b[0] is.
        predicate_ = a[3] == 0.0f && compare(b[3]);
        broadcast(a[0] == 0.0f && compare(b[0]) ? 0.0f : a[0] + 1.0f);
        break;
      }
      case 24:
      case 25:
      case 26:
      case 27: {
        // One passing component is enough, and all four are compared whatever the write mask is.
        bool any = false;
        for (int i = 0; i < 4; ++i) {
          switch (vector_opcode) {
            case 24:
              any |= a[i] == b[i];
              break;
            case 25:
              any |= a[i] > b[i];
              break;
            case 26:
              any |= a[i] >= b[i];
              break;
            default:
              any |= a[i] != b[i];
              break;
          }
        }
        broadcast(any ? 1.0f : 0.0f);
        break;
      }
      case 28:
        v[0] = 1.0f;
        v[1] = MulZ(a[1], b[1]);
        v[2] = a[2];
        v[3] = b[3];
        break;
      case 29:
        // The address comes from the last component of a alone; the maximum is an independent
        // result of the same operation.
        a0_ = AddressFromFloat(a[3], 0.5f);
        for (int i = 0; i < 4; ++i) v[i] = MaxOp(a[i], b[i]);
        break;
      default:
        break;
    }
    if (op.vector_saturate()) {
      for (float& value : v) value = Saturate(value);
    }
  }

  // Scalar operation.
  const xenos::ucode::AluScalarOpcodeInfo& scalar_info = xenos::ucode::kAluScalarOpcodeInfos[scalar_opcode];
  float a = 0.0f, b = 0.0f;
  // A one-operand operation takes both a and b from the first two components of its single
  // operand.
  if (scalar_info.operand_count == 1) {
    InstructionOperand operand;
    DecodeAluOperand(words, 3, uint32_t(scalar_info.single_component_count_minus_1) + 1, operand);
    float values[4];
    ReadOperand(operand, values);
    a = values[0];
    b = values[1];
  } else if (scalar_info.operand_count == 2) {
    // The constant and the register operand as the parsed record has them
    // (the export bit cleared: it changes no operand and would be reported).
    uint32_t operand_words[3] = {words[0] & ~(1u << 15), words[1], words[2]};
    ParsedALUInstruction parsed;
    ParseAluInstruction(operand_words, shader_type_, parsed);
    float values[4];
    ReadOperand(parsed.scalar_operands[0], values);
    a = values[0];
    ReadOperand(parsed.scalar_operands[1], values);
    b = values[0];
  }
  // A reference, so the result outlives this instruction: the opcodes that read ps before
  // assigning it use the value left by the previous scalar operation.
  float& ps = previous_scalar_;
  switch (scalar_opcode) {
    case 0:
    case 44:
    case 45:
      ps = a + b;
      break;
    case 1:
      ps = a + ps;
      break;
    case 2:
    case 42:
    case 43:
      ps = MulZ(a, b);
      break;
    case 3:
      ps = MulZ(a, ps);
      break;
    case 4:
      // -FLT_MAX acts as a sticky marker: once ps holds it, further operations of this kind keep
      // it. A non-finite ps or b, or a b that isn't above zero, also produces it.
      if (ps == -FLT_MAX || !std::isfinite(ps) || !std::isfinite(b) || !(b > 0.0f)) {
        ps = -FLT_MAX;
      } else {
        ps = MulZ(a, ps);
      }
      break;
    case 5:
      ps = MaxOp(a, b);
      break;
    case 6:
      ps = MinOp(a, b);
      break;
    case 7:
    case 35:
      ps = a == 0.0f ? 1.0f : 0.0f;
      break;
    case 8:
    case 36:
      ps = a > 0.0f ? 1.0f : 0.0f;
      break;
    case 9:
    case 37:
      ps = a >= 0.0f ? 1.0f : 0.0f;
      break;
    case 10:
    case 38:
      ps = a != 0.0f ? 1.0f : 0.0f;
      break;
    case 39:
      ps = a == 1.0f ? 1.0f : 0.0f;
      break;
    case 11:
      ps = a - std::floor(a);
      break;
    case 12:
      ps = std::trunc(a);
      break;
    case 13:
      ps = std::floor(a);
      break;
    case 14:
      ps = Round21(std::exp2(a));
      break;
    case 15:
      ps = Round21(std::log2(a));
      // A logarithm of zero is minus infinity, which this form replaces by the lowest finite
      // value; opcode 16 keeps it.
      if (ps == -std::numeric_limits<float>::infinity()) ps = -FLT_MAX;
      break;
    case 16:
      ps = Round21(std::log2(a));
      break;
    case 17:
    case 18:
    case 19:
      ps = FixInfinity(Round21(1.0f / a),
                       scalar_opcode == 17 ? Infinity::kClamp : scalar_opcode == 18 ? Infinity::kFlush : Infinity::kKeep);
      break;
    case 20:
    case 21:
    case 22:
      // A negative input gives NaN, which FixInfinity passes on. For -0 the square root is -0 and
      // the quotient minus infinity, so the clamping form gives -FLT_MAX.
      ps = FixInfinity(Round21(1.0f / std::sqrt(a)),
                       scalar_opcode == 20 ? Infinity::kClamp : scalar_opcode == 21 ? Infinity::kFlush : Infinity::kKeep);
      break;
    case 23:
      // This form rounds to the nearest index and the next one rounds down: 1.75 gives 2 here and
      // 1 there.
      a0_ = AddressFromFloat(a, 0.5f);
      ps = MaxOp(a, b);
      break;
    case 24:
      a0_ = AddressFromFloat(a, 0.0f);
      ps = MaxOp(a, b);
      break;
    case 25:
    case 46:
    case 47:
      ps = a - b;
      break;
    case 26:
      ps = a - ps;
      break;
    case 27:
      // The results of the predicate operations run opposite to the predicate: 0 stands for
      // passed. That lets the value be kept in a register as a nesting counter for opcodes 31, 32
      // and 34.
      predicate_ = a == 0.0f;
      ps = predicate_ ? 0.0f : 1.0f;
      break;
    case 28:
      predicate_ = a != 0.0f;
      ps = a == 0.0f ? 1.0f : 0.0f;
      break;
    case 29:
      predicate_ = a > 0.0f;
      ps = predicate_ ? 0.0f : 1.0f;
      break;
    case 30:
      predicate_ = a >= 0.0f;
      ps = predicate_ ? 0.0f : 1.0f;
      break;
    case 31:
      predicate_ = a == 1.0f;
      // Swaps 0 and 1, the two states of the innermost level, and leaves deeper counts alone: 2
      // stays 2 and the predicate is false.
      ps = a == 1.0f ? 0.0f : a == 0.0f ? 1.0f : a;
      break;
    case 32: {
      // Leaves one nesting level: a counter of 1 becomes 0 and sets the predicate, while 3 becomes
      // 2 and keeps it false.
      float t = a - 1.0f;
      predicate_ = t <= 0.0f;
      ps = predicate_ ? 0.0f : t;
      break;
    }
    case 33:
      predicate_ = false;
      // FLT_MAX - 1 is still FLT_MAX in float arithmetic, so popping this value with opcode 32
      // can't bring the predicate back.
      ps = FLT_MAX;
      break;
    case 34:
      predicate_ = a == 0.0f;
      ps = predicate_ ? 0.0f : a;
      break;
    case 40:
      ps = Round21(std::sqrt(a));
      break;
    case 48:
      ps = std::sin(a);
      break;
    case 49:
      ps = std::cos(a);
      break;
    default:
      // 41 and 50-63 keep the previous value.
      break;
  }
  // Only the copy that is written out is saturated; ps keeps the full value for the next scalar
  // operation.
  float scalar = op.scalar_saturate() ? Saturate(ps) : ps;

  // Results.
  if (!is_export) {
    const int32_t loop_address = GetLoopAddress();
    if (vector_mask) {
      int64_t index = op.vector_dest() + (op.vector_dest_relative() ? loop_address : 0);
      float* dest = temp_registers_[uint32_t(index) & 63];
      for (uint32_t i = 0; i < 4; ++i) {
        if (vector_mask & (1u << i)) dest[i] = v[i];
      }
    }
    // Written after the vector result, so the scalar one wins for a component that is in both
    // masks.
    if (scalar_mask) {
      int64_t index = op.scalar_dest() + (op.scalar_dest_relative() ? loop_address : 0);
      float* dest = temp_registers_[uint32_t(index) & 63];
      for (uint32_t i = 0; i < 4; ++i) {
        if (scalar_mask & (1u << i)) dest[i] = scalar;
      }
    }
    return;
  }
  // Without a sink the values are dropped, but the predicate, a0 and ps have already been updated.
  if (!export_sink_) return;
  float values[4];
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t bit = 1u << i;
    values[i] = (vector_mask & bit) ? v[i] : (scalar_mask & bit) ? scalar : (constant_1_mask & bit) ? 1.0f : 0.0f;
  }
  // The vector destination names the export target even when only the scalar half supplies values.
  // The combined mask tells the sink which components count; the others are passed as 0.
  export_sink_->WriteExport(uint8_t(op.vector_dest()), values,
                            vector_mask | scalar_mask | constant_1_mask | constant_0_mask);
}

// Loads one vertex element. A full fetch computes the vertex address and is remembered; the mini
// fetches after it reuse its fetch constant and address and bring only their own offset, format
// and destination.
void ShaderInterpreter::StepVertexFetch(const uint32_t words[3]) {
  xenos::ucode::VertexFetchInstruction fetch;
  std::copy_n(words, 3, fetch.w);
  if (!fetch.is_mini_fetch()) std::copy_n(words, 3, previous_full_fetch_);
  xenos::ucode::VertexFetchInstruction full;
  std::copy_n(previous_full_fetch_, 3, full.w);

  const uint32_t constant_register = reg::SHADER_CONSTANT_FETCH_00_0 + 2 * full.fetch_constant();
  const uint32_t constant_0 = registers_.Get(constant_register);
  const uint32_t constant_1 = registers_.Get(constant_register + 1);
  // Base and size are both counted in 32-bit words, as is the vertex address.
  const int64_t base = constant_0 >> 2;
  const int64_t size = Bits(constant_1, 2, 24);

  if (!fetch.is_mini_fetch()) {
    int64_t source = int64_t(fetch.src()) + (fetch.src_relative() ? GetLoopAddress() : 0);
    double value = temp_registers_[uint32_t(source) & 63][full.src_component()];
    double index = full.round_index() ? std::floor(value + 0.5) : std::floor(value);
    // With base 1000, stride 4 and a source value of 2.5, the address is 1008 when rounding down
    // and 1012 when rounding to nearest. It is stored without the fetch's offset, which is added
    // per word below, so that a mini fetch can add its own.
    vertex_fetch_word_address_ = base + FloatToIndex(index) * int64_t(full.stride());
  }

  // The source components that the destination takes.
  const uint32_t swizzle = fetch.dest_swizzle();
  uint32_t needed = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t selector = (swizzle >> (3 * i)) & 7;
    // Selectors of 4 and above don't read a source component, so they demand no data.
    if (selector < 4) needed |= 1u << selector;
  }
  const uint32_t format = fetch.data_format();
  const uint32_t word_mask = VertexFormatWordMask(format, needed);

  float values[4] = {};
  // If the destination takes only constants or unchanged components, no memory is touched, but the
  // register is still written below.
  if (word_mask) {
    if (!memory_) return;
    uint64_t span = std::min(memory_->GetSize(), kMaxGuestMemory) & ~uint64_t(3);
    Expected<const uint8_t*> view = memory_->GetReadView({0, uint32_t(span)});
    // Without readable memory the destination register keeps its old value.
    if (!view || !*view) return;
    const uint8_t* bytes = *view;
    uint32_t data[4] = {};
    for (uint32_t k = 0; k < 4; ++k) {
      if (!(word_mask & (1u << k))) continue;
      int64_t address = vertex_fetch_word_address_ + fetch.offset() + k;
      // Each word is tested by itself: one outside the buffer or outside guest memory stays 0,
      // while the others of the same element are still loaded.
      if (address < base || address >= base + size) continue;
      if (address < 0 || uint64_t(address) * 4 + 4 > span) continue;
      uint32_t word;
      std::memcpy(&word, bytes + uint64_t(address) * 4, 4);
      // Brings the big-endian guest word into host order first; the swap mode from the fetch
      // constant is then applied on top.
      if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
      data[k] = xenos::pm4::SwapByMode(word, xenos::pm4::Endian(constant_1 & 3));
    }
    const bool is_signed = fetch.is_signed();
    const bool is_integer = fetch.is_integer();
    const bool rf_mode = fetch.signed_rf_mode() != 0;
    // Splits a word into fields from the lowest bits upwards: widths 10, 10, 10 and 2 start at
    // bits 0, 10, 20 and 30.
    auto packed = [&](uint32_t word, const uint32_t* widths, uint32_t count) {
      uint32_t shift = 0;
      for (uint32_t c = 0; c < count; ++c) {
        uint32_t field = Bits(word, shift, widths[c]);
        values[c] = ConvertField(field, widths[c], is_signed, is_integer, rf_mode);
        shift += widths[c];
      }
    };
    switch (format) {
      case 6: {
        const uint32_t widths[4] = {8, 8, 8, 8};
        packed(data[0], widths, 4);
        break;
      }
      case 7: {
        const uint32_t widths[4] = {10, 10, 10, 2};
        packed(data[0], widths, 4);
        break;
      }
      case 16: {
        const uint32_t widths[3] = {11, 11, 10};
        packed(data[0], widths, 3);
        break;
      }
      case 17: {
        const uint32_t widths[3] = {10, 11, 11};
        packed(data[0], widths, 3);
        break;
      }
      case 25: {
        const uint32_t widths[2] = {16, 16};
        packed(data[0], widths, 2);
        break;
      }
      case 26: {
        const uint32_t widths[2] = {16, 16};
        packed(data[0], widths, 2);
        // Unpacking the second word overwrites the first two values, so they are saved and put
        // back after the new pair has moved up.
        float xy[2] = {values[0], values[1]};
        packed(data[1], widths, 2);
        values[2] = values[0];
        values[3] = values[1];
        values[0] = xy[0];
        values[1] = xy[1];
        break;
      }
      case 33:
      case 34:
      case 35:
        // Formats 33, 34 and 35 have one, two and four components.
        for (uint32_t c = 0, count = format == 35 ? 4 : format - 32; c < count; ++c) {
          values[c] = ConvertField(data[c], 32, is_signed, is_integer, rf_mode);
        }
        break;
      case 31:
      case 32:
        // The lower half of each word is the earlier component.
        values[0] = HalfToFloat(data[0] & 0xFFFF);
        values[1] = HalfToFloat(data[0] >> 16);
        if (format == 32) {
          values[2] = HalfToFloat(data[1] & 0xFFFF);
          values[3] = HalfToFloat(data[1] >> 16);
        }
        break;
      case 36:
      case 37:
      case 38:
      case 57: {
        // Formats 36, 37, 38 and 57 have one, two, four and three components.
        uint32_t count = format == 57 ? 3 : format == 38 ? 4 : format - 35;
        for (uint32_t c = 0; c < count; ++c) values[c] = std::bit_cast<float>(data[c]);
        break;
      }
      default:
        break;
    }
    if (int32_t exp_adjust = fetch.exp_adjust()) {
      // Scales by a power of two, so an adjustment of -1 halves the values. This precedes the
      // swizzle, so a constant 1.0 chosen there is not scaled.
      for (float& value : values) value = std::ldexp(value, exp_adjust);
    }
  }
  WriteFetchResult(fetch.dest(), fetch.dest_relative(), swizzle, values);
}

// Writes a fetch result through its swizzle, three bits per destination component: 0 to 3 pick a
// value, 5 gives 1.0, 7 leaves the component as it was, and 4 and 6 give 0.0. Selectors 0, 1, 4
// and 5 therefore write (values[0], values[1], 0, 1).
void ShaderInterpreter::WriteFetchResult(uint32_t destination, bool relative, uint32_t destination_swizzle,
                                         const float values[4]) {
  int64_t index = int64_t(destination) + (relative ? GetLoopAddress() : 0);
  float* dest = temp_registers_[uint32_t(index) & 63];
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t selector = (destination_swizzle >> (3 * i)) & 7;
    if (selector < 4) {
      dest[i] = values[selector];
    } else if (selector == 5) {
      dest[i] = 1.0f;
    } else if (selector != 7) {
      dest[i] = 0.0f;
    }
  }
}

}  // namespace qel::gpu
