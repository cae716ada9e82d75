// ALU instructions: the vector half into the instruction result temp, the
// scalar half into the previous scalar result, with the shader model 3 rules
// the guest shaders expect (a product with a zero factor is zero, max and min
// select by comparison, dot products of separate multiplies and adds) and the
// 21-bit rounding of the transcendental scalar results.

#include <bit>

#include "gpu/d3d12/dxbc/dxbc_shader_translator.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {

using namespace dxbc;
using D = DXBCDestOperand;
using S = DXBCSrcOperand;

namespace {

// Bit patterns of 1.0 and of plus and minus FLT_MAX, for raw immediates. kOne doubles as an AND
// mask: a DXBC comparison yields all ones or zero, and ANDing that with 0x3F800000 gives 1.0 or
// 0.0 without a select.
constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kFltMax = 0x7F7FFFFF;
constexpr uint32_t kNegFltMax = 0xFF7FFFFF;

// The component that lane `lane` of a loaded operand reads, in every lane.
S Lane(const S& operand, uint32_t lane) {
  // An immediate is handed back whole, without consulting its swizzle. For other operands the
  // swizzle holds two bits per lane: with Swz(2, 3, 0, 1) = 0x4E, lane 1 resolves to (0x4E >> 2) &
  // 3 = 3, so w is read.
  if (operand.type == D3D10_SB_OPERAND_TYPE_IMMEDIATE32) return operand;
  return operand.Select((operand.swizzle >> (2 * lane)) & 3);
}

// Packs four component indices with x in the lowest two bits, the layout Lane decodes. The
// identity order 0, 1, 2, 3 packs to 0xE4, and 0 replicates x into all lanes.
constexpr uint32_t Swz(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 2 | z << 4 | w << 6; }

}  // namespace

// Emits one instruction in a fixed order: open the predicate block, save scalar operands at risk,
// compute both halves into temps, then store both results. The stores come last because a scalar
// source may name a register that the vector half writes, and it has to see the old value.
void DXBCShaderTranslator::ProcessALUInstruction(const ParsedALUInstruction& instruction, uint8_t em_written_before) {
  if (instruction.IsNop() || depth_only_mode_) return;
  if (source_map_on_) {
    instruction_disassembly_buffer_.Reset();
    instruction.Disassemble(&instruction_disassembly_buffer_);
  }
  SetInstructionPredicate(instruction.is_predicated, instruction.predicate_condition);

  // Both halves read their sources before either writes. The vector half is
  // emitted first, so scalar operands addressed through a0 that maxa writes
  // are copied before it.
  const xenos::ucode::AluScalarOpcodeInfo& scalar_info =
      xenos::ucode::kAluScalarOpcodeInfos[instruction.scalar_opcode & 63];
  S preloaded[2];
  uint32_t preloaded_count = 0;
  uint32_t preloaded_temps = 0;
  // Vector opcode 29 overwrites a0, and its code is emitted ahead of the scalar half. The copy is
  // made only when a scalar operand is indexed by a0; otherwise the scalar half loads its operands
  // itself.
  if (instruction.vector_opcode == 29 && instruction.scalar_opcode != xenos::ucode::kScalarOpRetainPrev) {
    bool a0_relative = false;
    for (uint32_t i = 0; i < instruction.scalar_operand_count && i < 2; ++i) {
      a0_relative |= instruction.scalar_operands[i].addressing == AddressingMode::kRelativeA0;
    }
    if (a0_relative && scalar_info.operand_count) {
      preloaded_count = std::min(instruction.scalar_operand_count, 2u);
      for (uint32_t i = 0; i < preloaded_count; ++i) {
        const InstructionOperand& operand = instruction.scalar_operands[i];
        bool pushed;
        // The mask covers the low component_count lanes, so two components give 0b11. The load may
        // leave a scratch temp of its own in use, which is why up to two temps are counted for
        // each operand, and they stay acquired until the scalar half has read them.
        S loaded = LoadSourceOperand(operand, (1u << operand.component_count) - 1, pushed);
        if (pushed) ++preloaded_temps;
        uint32_t t = AcquireScratchTemps(0);
        ++preloaded_temps;
        code_writer_.EmitMov(D::Temp(t), loaded);
        preloaded[i] = S::Temp(t);
      }
    }
  }

  uint32_t result_swizzle = Swz(0, 1, 2, 3);
  bool vector_predicate = false, scalar_predicate = false;
  TranslateVectorOperation(instruction, em_written_before, result_swizzle, vector_predicate);
  TranslateScalarOperation(instruction, em_written_before, scalar_predicate,
                           preloaded_count ? preloaded : nullptr, preloaded_count);
  if (preloaded_temps) ReleaseScratchTemps(preloaded_temps);

  // result_swizzle tells where the vector half left its result: identity when it wrote separate
  // lanes, 0 when a single value in x is to be replicated.
  StoreInstructionResult(instruction.vector_and_constant_result,
                         S::Temp(temp_instruction_result_, result_swizzle),
                         instruction.GetMemExportStreamConstant() != 0xFFFFFFFFu);
  // This store also runs when the scalar opcode retained the previous result, so the old value in
  // x of the state temp can still be written to a destination.
  StoreInstructionResult(instruction.scalar_result, S::Temp(temp_cf_state_).Select(0), false);
  // The enclosing block tested the predicate as it was before this instruction, so both stores
  // above still belong inside it. Closing it afterwards keeps the next instruction from continuing
  // under a test of the old value, even if it asks for the same condition.
  if (vector_predicate || scalar_predicate) {
    predicate_changed_in_exec_ = true;
    CloseInstructionPredicateBlock();
  }
}

// Computes the vector half into temp_instruction_result_, writing only the lanes that the result
// uses, or x alone for operations that produce one value. Unused lanes of that temp serve as
// scratch, so the order of writes within a case matters. Predicate and a0 updates go straight to
// the state temp, and predicate_written reports the former to the caller.
void DXBCShaderTranslator::TranslateVectorOperation(const ParsedALUInstruction& instruction,
                                                    uint8_t em_written_before, uint32_t& result_swizzle,
                                                    bool& predicate_written) {
  DXBCCodeWriter& w = code_writer_;
  result_swizzle = Swz(0, 1, 2, 3);
  predicate_written = false;
  uint32_t opcode = instruction.vector_opcode;
  const xenos::ucode::AluVectorOpcodeInfo& info = xenos::ucode::kAluVectorOpcodeInfos[opcode & 31];
  uint32_t used = instruction.vector_and_constant_result.GetUsedResultComponents();
  // An unused result is not enough to drop the operation: one with flags in the opcode table may
  // still change other state. state_only then lets the cases below skip the result and keep that
  // side effect.
  if (!used && !info.flags) return;
  bool state_only = !used;
  uint32_t r = temp_instruction_result_;
  S rs = S::Temp(r);
  auto rd = [r](uint32_t mask) { return D::Temp(r, mask); };

  // Zero is written so that the store done later by ProcessALUInstruction reads a defined value.
  // No operand has been loaded yet, so there are no scratch temps to release on this path.
  if (opcode > 29) {
    EmitTranslationError("Unknown ALU vector operation", true);
    w.EmitMov(rd(0xF), S::Float(0.0f));
    return;
  }

  // Opcode 18 takes all it needs from its first operand, so a second one is not loaded. With a
  // count of 1, the identical mask below also stays 0.
  uint32_t operand_count = opcode == 18 ? 1 : std::min(instruction.vector_operand_count, 3u);
  // Lanes of each operand that the emitted code will read, narrowed further by the opcode table at
  // the load. Up to opcode 14 the operations work lane by lane, so the used result lanes suffice.
  // The others mix lanes: a three-component dot product needs xyz even if only one result lane is
  // stored. A case that starts reading another lane must have it added here.
  uint32_t needed[3] = {};
  if (opcode <= 14) {
    needed[0] = needed[1] = needed[2] = used;
  } else {
    switch (opcode) {
      case 15:
      case 19:
      case 24:
      case 25:
      case 26:
      case 27:
        needed[0] = needed[1] = 0xF;
        break;
      case 16:
        needed[0] = needed[1] = 0b0111;
        break;
      case 17:
        needed[0] = needed[1] = 0b0011;
        needed[2] = 0b0001;
        break;
      case 18:
        needed[0] = 0b1101;
        break;
      case 20:
      case 21:
      case 22:
      case 23:
        // The w lanes decide the predicate and the x lanes the result, so x can be left out when
        // only the predicate matters.
        needed[0] = needed[1] = state_only ? 0b1000 : 0b1001;
        break;
      case 28:
        needed[0] = used & 0b0110;
        needed[1] = used & 0b1010;
        break;
      case 29:
        // The new a0 comes from w of the first operand, which is therefore loaded whether or not
        // the result uses w.
        needed[0] = state_only ? 0b1000 : (used | 0b1000);
        needed[1] = state_only ? 0 : used;
        break;
    }
  }
  S op[3] = {S::Float(0.0f), S::Float(0.0f), S::Float(0.0f)};
  uint32_t pushed = 0;
  for (uint32_t i = 0; i < operand_count; ++i) {
    bool p;
    op[i] = LoadSourceOperand(instruction.vector_operands[i], needed[i] & info.src_masks[i], p);
    if (p) ++pushed;
  }
  uint32_t identical =
      operand_count >= 2 ? instruction.vector_operands[0].GetIdenticalComponents(instruction.vector_operands[1]) : 0;

  // +0.0 where a factor is ±0.0, on the components `mask` (whose product is
  // already in r).
  auto zero_rule = [&](uint32_t mask, const S& a, const S& b) {
    if (!mask) return;
    uint32_t t = AcquireScratchTemps(0);
    w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, D::Temp(t, mask), a.Abs(), b.Abs());
    w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, D::Temp(t, mask), S::Temp(t), S::Float(0.0f));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(mask), S::Temp(t), S::Float(0.0f), rs);
    ReleaseScratchTemps();
  };
  // Selects op[0] where the comparison holds and op[1] elsewhere; the comparison mask sits briefly
  // in the destination lanes. A comparison with NaN fails, so NaN in either operand yields op[1],
  // unlike the DXBC max and min. With GE equal values take op[0], with LT they take op[1]. Lanes
  // with identical operands need only a move.
  auto select_max = [&](uint32_t mask, uint32_t compare_opcode) {
    uint32_t same = mask & identical;
    uint32_t other = mask & ~identical;
    if (same) w.EmitMov(rd(same), op[0]);
    if (other) {
      w.EmitDestSrc2(compare_opcode, 0, rd(other), op[0], op[1]);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(other), rs, op[0], op[1]);
    }
  };

  switch (opcode) {
    case 0:
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, rd(used), op[0], op[1]);
      break;
    case 1:
    case 11:
      w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, rd(used), op[0], op[1]);
      // For opcode 11 the zero rule has to act on the product before op[2] is added. Applied after
      // the addition, it would discard the addend: 0 * inf + 3 must give 3, not 0.
      zero_rule(used & ~identical, op[0], op[1]);
      // Never fused: the product is rounded before the addition.
      if (opcode == 11) w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, rd(used), rs, op[2]);
      break;
    case 2:
      select_max(used, D3D10_SB_OPCODE_GE);
      break;
    case 3:
      select_max(used, D3D10_SB_OPCODE_LT);
      break;
    case 4:
    case 5:
    case 6:
    case 7: {
      if (opcode == 5) {
        // Greater-than is emitted as less-than with the operands swapped. Rewriting it as a
        // negated GE would change the NaN result from 0.0 to 1.0.
        w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, rd(used), op[1], op[0]);
      } else {
        uint32_t compare = opcode == 4 ? D3D10_SB_OPCODE_EQ : opcode == 6 ? D3D10_SB_OPCODE_GE : D3D10_SB_OPCODE_NE;
        w.EmitDestSrc2(compare, 0, rd(used), op[0], op[1]);
      }
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, rd(used), rs, S::Immediate(kOne));
      break;
    }
    case 8:
      w.EmitDestSrc1(D3D10_SB_OPCODE_FRC, 0, rd(used), op[0]);
      break;
    case 9:
      w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_Z, 0, rd(used), op[0]);
      break;
    case 10:
      w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NI, 0, rd(used), op[0]);
      break;
    case 12:
      // Opcodes 12 to 14 choose op[1] where op[0] is equal to, at least, or above zero, and op[2]
      // otherwise. Negative zero compares equal to zero, so it passes the first two tests, and NaN
      // always leads to op[2].
      w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, rd(used), op[0], S::Float(0.0f));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(used), rs, op[1], op[2]);
      break;
    case 13:
      w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, rd(used), op[0], S::Float(0.0f));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(used), rs, op[1], op[2]);
      break;
    case 14:
      w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, rd(used), S::Float(0.0f), op[0]);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(used), rs, op[1], op[2]);
      break;
    case 15:
    case 16:
    case 17: {
      // The sum builds up in x, each later product is formed in y, and z holds the zero test. The
      // rule is applied to each product before it is added, so one 0 * inf pair contributes 0
      // instead of turning the whole sum into NaN. These lanes are free to use because only x is
      // read back.
      uint32_t n = opcode == 15 ? 4 : opcode == 16 ? 3 : 2;
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t component = i ? 0b0010 : 0b0001;
        S a = Lane(op[0], i), b = Lane(op[1], i);
        w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, rd(component), a, b);
        if (!(identical & (1u << i))) {
          w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, rd(0b0100), a.Abs(), b.Abs());
          w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, rd(0b0100), rs.Select(2), S::Float(0.0f));
          w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(component), rs.Select(2), S::Float(0.0f),
                         rs.Select(i ? 1 : 0));
        }
        if (i) w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, rd(0b0001), rs.Select(0), rs.Select(1));
      }
      if (opcode == 17) w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, rd(0b0001), rs.Select(0), Lane(op[2], 0));
      result_swizzle = 0;
      break;
    }
    case 18: {
      // Lane x of the operand is the direction's z, z its x and w its y.
      S z = Lane(op[0], 0), x = Lane(op[0], 2), y = Lane(op[0], 3);
      // The swizzle is rebuilt so that lanes x and y of one GE compare |z| with |x| and |y|
      // together. z is the major axis only if both hold, hence the AND that follows.
      uint32_t cx = (op[0].swizzle >> 4) & 3, cy = (op[0].swizzle >> 6) & 3;
      S xy = op[0].Swizzle(Swz(cx, cy, cx, cy)).Abs();
      if (op[0].type == D3D10_SB_OPERAND_TYPE_IMMEDIATE32) xy = op[0];
      auto comparison = [&](uint32_t component, const S& value) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, rd(1u << component), value, S::Float(0.0f));
      };
      // Ties go to z first, then to y, and x is left for the remaining cases: the direction (1, 1,
      // 1) takes the z branch. The result lanes are the two face coordinates in x and y, twice the
      // signed major axis in z and the face index in w.
      w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, rd(0b0011), z.Abs(), xy);
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, rd(0b0001), rs.Select(0), rs.Select(1));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, rs.Select(0), true);
      {
        // z is the major axis.
        uint32_t c = (used & 0b1000) ? 3 : 1;
        if (used & 0b1010) comparison(c, z);
        if (used & 0b0001) w.EmitMov(rd(0b0001), -y);
        if (used & 0b0010) w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(0b0010), rs.Select(c), -x, x);
        if (used & 0b0100) w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, rd(0b0100), S::Float(2.0f), z);
        if (used & 0b1000) {
          w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(0b1000), rs.Select(3), S::Float(5.0f), S::Float(4.0f));
        }
      }
      w.EmitElse();
      w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, rd(0b0001), y.Abs(), x.Abs());
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, rs.Select(0), true);
      {
        // y is the major axis.
        uint32_t c = (used & 0b1000) ? 3 : 0;
        if (used & 0b1001) comparison(c, y);
        if (used & 0b0001) w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(0b0001), rs.Select(c), -z, z);
        if (used & 0b0010) w.EmitMov(rd(0b0010), x);
        if (used & 0b0100) w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, rd(0b0100), S::Float(2.0f), y);
        if (used & 0b1000) {
          w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(0b1000), rs.Select(c), S::Float(3.0f), S::Float(2.0f));
        }
      }
      w.EmitElse();
      {
        // x is the major axis.
        uint32_t c = (used & 0b1000) ? 3 : 1;
        if (used & 0b1010) comparison(c, x);
        if (used & 0b0001) w.EmitMov(rd(0b0001), -y);
        if (used & 0b0010) w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(0b0010), rs.Select(c), z, -z);
        if (used & 0b0100) w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, rd(0b0100), S::Float(2.0f), x);
        // The mask itself supplies the face index: ANDed with 1.0 it gives 1 for a negative x and
        // 0 otherwise.
        if (used & 0b1000) w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, rd(0b1000), rs.Select(3), S::Immediate(kOne));
      }
      w.EmitEndIf();
      w.EmitEndIf();
      break;
    }
    case 19: {
      // Collects the distinct source components as a bit mask, so a swizzle that repeats one costs
      // no extra maximum. With xxyy the mask is 0b0011 and one max is emitted; with xxxx a move is
      // enough. Clearing the lowest set bit steps to the next component.
      uint32_t components = 0;
      for (uint32_t i = 0; i < 4; ++i) components |= 1u << ((op[0].swizzle >> (2 * i)) & 3);
      if (op[0].type == D3D10_SB_OPERAND_TYPE_IMMEDIATE32) components = 1;
      uint32_t first = uint32_t(std::countr_zero(components));
      components &= components - 1;
      if (!components) {
        w.EmitMov(rd(0b0001), op[0].Select(first));
      } else {
        uint32_t second = uint32_t(std::countr_zero(components));
        components &= components - 1;
        w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, rd(0b0001), op[0].Select(first), op[0].Select(second));
        for (; components; components &= components - 1) {
          w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, rd(0b0001), rs.Select(0),
                         op[0].Select(uint32_t(std::countr_zero(components))));
        }
      }
      result_swizzle = 0;
      break;
    }
    case 20:
    case 21:
    case 22:
    case 23: {
      // Arranges x and w of an operand as x, w, x, w. One comparison can then fill r.xy from the
      // first operand and another r.zw from the second, leaving the x tests in r.x and r.z and the
      // w tests in r.y and r.w.
      auto xw = [](const S& operand) {
        if (operand.type == D3D10_SB_OPERAND_TYPE_IMMEDIATE32) return operand;
        uint32_t cx = operand.swizzle & 3, cw = (operand.swizzle >> 6) & 3;
        return operand.Swizzle(Swz(cx, cw, cx, cw));
      };
      S a = xw(op[0]), b = xw(op[1]);
      w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, rd(state_only ? 0b0010 : 0b0011), a, S::Float(0.0f));
      uint32_t zw = state_only ? 0b1000 : 0b1100;
      switch (opcode) {
        case 20:
          w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, rd(zw), b, S::Float(0.0f));
          break;
        case 21:
          w.EmitDestSrc2(D3D10_SB_OPCODE_NE, 0, rd(zw), b, S::Float(0.0f));
          break;
        case 22:
          w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, rd(zw), S::Float(0.0f), b);
          break;
        default:
          w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, rd(zw), b, S::Float(0.0f));
          break;
      }
      // The predicate is true when w of the first operand is zero and w of the second passes the
      // opcode's comparison with zero.
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, D::Temp(temp_cf_state_, 0b0100), rs.Select(1), rs.Select(3));
      if (!state_only) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, rd(0b0001), rs.Select(0), rs.Select(2));
        // The x lanes produce a counter: 0 if both tests pass, else x of the first operand plus 1.
        // Selecting -1 before the shared addition gives -1 + 1 = 0 in the first case, while a
        // failing test with x = 2 gives 3.
        w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(0b0001), rs.Select(0), S::Float(-1.0f), Lane(op[0], 0));
        w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, rd(0b0001), rs.Select(0), S::Float(1.0f));
      }
      result_swizzle = 0;
      predicate_written = true;
      break;
    }
    case 24:
    case 25:
    case 26:
    case 27: {
      if (opcode == 25) {
        w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, rd(0xF), op[1], op[0]);
      } else {
        uint32_t compare = opcode == 24 ? D3D10_SB_OPCODE_EQ : opcode == 26 ? D3D10_SB_OPCODE_GE : D3D10_SB_OPCODE_NE;
        w.EmitDestSrc2(compare, 0, rd(0xF), op[0], op[1]);
      }
      // Folds the four lane masks into x: zw is ORed into xy, then y into x, so one passing lane
      // is enough. The kill below takes this raw mask, so the conversion to 1.0 has to come after
      // it.
      w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, rd(0b0011), rs, rs.Swizzle(Swz(2, 3, 2, 3)));
      w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, rd(0b0001), rs.Select(0), rs.Select(1));
      // Only a pixel can be discarded; a vertex shader's kill computes the
      // result alone.
      if (IsPixelShader()) EmitPixelKill(true, rs.Select(0), em_written_before);
      if (!state_only) w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, rd(0b0001), rs.Select(0), S::Immediate(kOne));
      result_swizzle = 0;
      break;
    }
    case 28:
      if (used & 0b0001) w.EmitMov(rd(0b0001), S::Float(1.0f));
      // z is borrowed for the zero test, so y must be finished before the real z is moved in.
      if (used & 0b0010) {
        S a = Lane(op[0], 1), b = Lane(op[1], 1);
        w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, rd(0b0010), a, b);
        if (!(identical & 0b0010)) {
          w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, rd(0b0100), a.Abs(), b.Abs());
          w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, rd(0b0100), rs.Select(2), S::Float(0.0f));
          w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, rd(0b0010), rs.Select(2), S::Float(0.0f), rs.Select(1));
        }
      }
      if (used & 0b0100) w.EmitMov(rd(0b0100), Lane(op[0], 2));
      if (used & 0b1000) w.EmitMov(rd(0b1000), Lane(op[1], 3));
      break;
    case 29: {
      // The max part first: an operand addressed through a0 reads the a0 from
      // before this instruction.
      if (!state_only) select_max(used, D3D10_SB_OPCODE_GE);
      D a0 = D::Temp(temp_cf_state_, 0b1000);
      S a0s = S::Temp(temp_cf_state_).Select(3);
      // Computes floor(w + 0.5), clamps it to -256..255 and stores it as an integer: 1.5 becomes 2
      // and 300 becomes 255. A NaN becomes -256, as the DXBC max returns the operand that is a
      // number.
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, a0, Lane(op[0], 3), S::Float(0.5f));
      w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NI, 0, a0, a0s);
      w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, a0, a0s, S::Float(-256.0f));
      w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, a0, a0s, S::Float(255.0f));
      w.EmitDestSrc1(D3D10_SB_OPCODE_FTOI, 0, a0, a0s);
      break;
    }
  }
  // Operand temps stay acquired up to here because the cases read them throughout.
  if (pushed) ReleaseScratchTemps(pushed);
}

// Rounds on the bit pattern, with halves going away from zero. With 21 bits, drop is 2: 0x3F800002
// becomes 0x3F800004, and 0x3F800001 becomes 0x3F800000. Since the source is copied first and dest
// written last, both may be the same register, as the scalar half does. bits must be below 23, or
// the half-step shift has a negative count.
void DXBCShaderTranslator::EmitRoundToMantissaBits(const DXBCDestOperand& dest, const DXBCSrcOperand& source,
                                                   uint32_t bits) {
  DXBCCodeWriter& w = code_writer_;
  uint32_t drop = 23 - bits;
  uint32_t t = AcquireScratchTemps(0);
  S ts = S::Temp(t);
  D tx = D::Temp(t, 0b0001), ty = D::Temp(t, 0b0010), tz = D::Temp(t, 0b0100), tw = D::Temp(t, 0b1000);
  w.EmitMov(tx, source);
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ty, ts.Select(0), S::Immediate(~((1u << drop) - 1)));
  // Adding one unit of the last kept bit works across the exponent boundary: 0x3FFFFFFF truncates
  // to 0x3FFFFFFC and steps up to 0x40000000, which is 2.0.
  w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, tz, ts.Select(1), S::Immediate(1u << drop));
  // If the step reaches the exponent of infinity, the truncated value is kept, so a finite input
  // never rounds to infinity: 0x7F7FFFFF gives 0x7F7FFFFC.
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tw, ts.Select(2), S::Immediate(0x7F800000));
  w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, tw, ts.Select(3), S::Immediate(0x7F800000));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, tz, ts.Select(3), ts.Select(1), ts.Select(2));
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tw, ts.Select(0), S::Immediate((1u << drop) - 1));
  w.EmitDestSrc2(D3D10_SB_OPCODE_UGE, 0b11, tw, ts.Select(3), S::Immediate(1u << (drop - 1)));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, ty, ts.Select(3), ts.Select(2), ts.Select(1));
  // Infinities and NaNs in the source pass through with their bits unchanged, which the exact
  // infinity comparisons after the rounding rely on.
  w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tw, ts.Select(0), S::Immediate(0x7F800000));
  w.EmitDestSrc2(D3D10_SB_OPCODE_IEQ, 0b11, tw, ts.Select(3), S::Immediate(0x7F800000));
  w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b111, dest, ts.Select(3), ts.Select(0), ts.Select(1));
  ReleaseScratchTemps();
}

// Computes the scalar half directly in x of the state temp, which is also the previous scalar
// result. Operations that take the previous result as an input must therefore read it before their
// first write there. Operands come from preloaded where the caller supplied copies, and those
// temps are released by the caller, not here.
void DXBCShaderTranslator::TranslateScalarOperation(const ParsedALUInstruction& instruction,
                                                    uint8_t em_written_before, bool& predicate_written,
                                                    const DXBCSrcOperand* preloaded, uint32_t preloaded_count) {
  predicate_written = false;
  uint32_t opcode = instruction.scalar_opcode;
  // Leaving without a write is what retains the previous result.
  if (opcode == xenos::ucode::kScalarOpRetainPrev) return;
  DXBCCodeWriter& w = code_writer_;
  uint32_t cf = temp_cf_state_;
  // Lanes of the state temp: x holds the previous scalar result, z the predicate as a comparison
  // mask and w the address register a0 as an integer.
  D ps = D::Temp(cf, 0b0001);
  D pz = D::Temp(cf, 0b0100);
  D pw = D::Temp(cf, 0b1000);
  S psx = S::Temp(cf).Select(0), psz = S::Temp(cf).Select(2), psw = S::Temp(cf).Select(3);

  if (opcode == 41 || opcode > 50) {
    EmitTranslationError("Unknown ALU scalar operation", true);
    w.EmitMov(ps, S::Float(0.0f));
    return;
  }

  S op[2] = {S::Float(0.0f), S::Float(0.0f)};
  uint32_t pushed = 0;
  uint32_t count = std::min(instruction.scalar_operand_count, 2u);
  for (uint32_t i = 0; i < count; ++i) {
    if (preloaded && i < preloaded_count) {
      op[i] = preloaded[i];
      continue;
    }
    const InstructionOperand& operand = instruction.scalar_operands[i];
    bool p;
    op[i] = LoadSourceOperand(operand, (1u << std::clamp(operand.component_count, 1u, 4u)) - 1, p);
    if (p) ++pushed;
  }
  // Two-input operations read either two components of one operand, a and b, or the first
  // component of each of two operands, a and c.
  S a = Lane(op[0], 0), b = Lane(op[0], 1), c = Lane(op[1], 0);
  const InstructionOperand& operand0 = instruction.scalar_operands[0];
  bool ab_same = count >= 1 && operand0.GetComponent(0) == operand0.GetComponent(1);
  bool ac_identical =
      count >= 2 && (instruction.scalar_operands[0].GetIdenticalComponents(instruction.scalar_operands[1]) & 1);

  auto zero_rule = [&](const S& x, const S& y) {
    uint32_t t = AcquireScratchTemps(0);
    w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, D::Temp(t, 0b0001), x.Abs(), y.Abs());
    w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, D::Temp(t, 0b0001), S::Temp(t).Select(0), S::Float(0.0f));
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ps, S::Temp(t).Select(0), S::Float(0.0f), psx);
    ReleaseScratchTemps();
  };
  auto muls_prev = [&]() {
    // The zero test has to precede the multiplication, because ps is both a factor and the
    // destination. The zero_rule helper can test afterwards, as neither of its factors lives in
    // ps.
    uint32_t t = AcquireScratchTemps(0);
    w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, D::Temp(t, 0b0001), a.Abs(), psx.Abs());
    w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, D::Temp(t, 0b0001), S::Temp(t).Select(0), S::Float(0.0f));
    w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ps, a, psx);
    w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ps, S::Temp(t).Select(0), S::Float(0.0f), psx);
    ReleaseScratchTemps();
  };
  auto max_part = [&](uint32_t compare_opcode) {
    if (ab_same) {
      w.EmitMov(ps, a);
    } else {
      w.EmitDestSrc2(compare_opcode, 0, ps, a, b);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ps, psx, a, b);
    }
  };
  auto round21 = [&]() { EmitRoundToMantissaBits(ps, psx, 21); };
  auto clamp_special = [&](bool to_max) {
    uint32_t t = AcquireScratchTemps(0);
    D tx = D::Temp(t, 0b0001);
    S ts = S::Temp(t).Select(0);
    // The comparison's all ones is also the integer -1, so the addition turns 0x7F800000 into
    // 0x7F7FFFFF and 0xFF800000 into 0xFF7FFFFF. For other values, NaN included, the mask is 0 and
    // nothing changes.
    if (to_max) {
      // An infinity loses one unit of its bit pattern: ±FLT_MAX.
      w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, tx, psx.Abs(), S::Immediate(0x7F800000));
      w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 0b11, ps, psx, ts);
    } else {
      // An infinity keeps only its sign: ±0.0.
      w.EmitDestSrc2(D3D10_SB_OPCODE_NE, 0, tx, psx.Abs(), S::Immediate(0x7F800000));
      w.EmitDestSrc2(D3D10_SB_OPCODE_OR, 0b11, tx, ts, S::Immediate(0x80000000u));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ps, psx, ts);
    }
    ReleaseScratchTemps();
  };
  auto address = [&](bool round) {
    // Rounding variant or plain floor: 1.5 gives 2 with the first and 1 with the second. The clamp
    // to -256..255 comes before the conversion, after which w is an integer again.
    if (round) {
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, pw, a, S::Float(0.5f));
      w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NI, 0, pw, psw);
    } else {
      w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NI, 0, pw, a);
    }
    w.EmitDestSrc2(D3D10_SB_OPCODE_MAX, 0, pw, psw, S::Float(-256.0f));
    w.EmitDestSrc2(D3D10_SB_OPCODE_MIN, 0, pw, psw, S::Float(255.0f));
    w.EmitDestSrc1(D3D10_SB_OPCODE_FTOI, 0, pw, psw);
  };
  auto kill = [&]() {
    // EmitPixelKill needs the comparison mask, so ps is turned into 1.0 or 0.0 only afterwards.
    if (IsPixelShader()) EmitPixelKill(true, psx, em_written_before);
    w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ps, psx, S::Immediate(kOne));
  };

  switch (opcode) {
    case 0:
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, ps, a, b);
      break;
    case 1:
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, ps, a, psx);
      break;
    case 25:
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, ps, a, -b);
      break;
    case 26:
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, ps, a, -psx);
      break;
    case 44:
    case 45:
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, ps, a, c);
      break;
    case 46:
    case 47:
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, ps, a, -c);
      break;
    case 2:
      w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ps, a, b);
      if (!ab_same) zero_rule(a, b);
      break;
    case 42:
    case 43:
      w.EmitDestSrc2(D3D10_SB_OPCODE_MUL, 0, ps, a, c);
      if (!ac_identical) zero_rule(a, c);
      break;
    case 3:
      muls_prev();
      break;
    case 4: {
      uint32_t t = AcquireScratchTemps(0);
      D tx = D::Temp(t, 0b0001), ty = D::Temp(t, 0b0010);
      S ts = S::Temp(t);
      // Multiplies only if the previous result is neither -FLT_MAX nor infinite or NaN, b is
      // finite and b is above zero; otherwise the result is -FLT_MAX. The finiteness tests are
      // written as -|v| >= -FLT_MAX, which is false for infinity and, like all ordered
      // comparisons, for NaN.
      w.EmitDestSrc2(D3D10_SB_OPCODE_NE, 0, tx, psx, S::Immediate(kNegFltMax));
      w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, ty, -psx.Abs(), S::Immediate(kNegFltMax));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, ts.Select(0), ts.Select(1));
      w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, ty, -b.Abs(), S::Immediate(kNegFltMax));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, ts.Select(0), ts.Select(1));
      w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, ty, S::Float(0.0f), b);
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, tx, ts.Select(0), ts.Select(1));
      w.EmitSrcTest(D3D10_SB_OPCODE_IF, ts.Select(0), true);
      muls_prev();
      w.EmitElse();
      w.EmitMov(ps, S::Immediate(kNegFltMax));
      w.EmitEndIf();
      ReleaseScratchTemps();
      break;
    }
    case 5:
      max_part(D3D10_SB_OPCODE_GE);
      break;
    case 6:
      max_part(D3D10_SB_OPCODE_LT);
      break;
    case 7:
    case 9:
    case 10:
      w.EmitDestSrc2(opcode == 7 ? D3D10_SB_OPCODE_EQ : opcode == 9 ? D3D10_SB_OPCODE_GE : D3D10_SB_OPCODE_NE, 0, ps,
                     a, S::Float(0.0f));
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ps, psx, S::Immediate(kOne));
      break;
    case 8:
      w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, ps, S::Float(0.0f), a);
      w.EmitDestSrc2(D3D10_SB_OPCODE_AND, 0b11, ps, psx, S::Immediate(kOne));
      break;
    case 11:
      w.EmitDestSrc1(D3D10_SB_OPCODE_FRC, 0, ps, a);
      break;
    case 12:
      w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_Z, 0, ps, a);
      break;
    case 13:
      w.EmitDestSrc1(D3D10_SB_OPCODE_ROUND_NI, 0, ps, a);
      break;
    case 14:
      w.EmitDestSrc1(D3D10_SB_OPCODE_EXP, 0, ps, a);
      round21();
      break;
    case 15:
    case 16:
      w.EmitDestSrc1(D3D10_SB_OPCODE_LOG, 0, ps, a);
      round21();
      // The logarithm of zero is minus infinity. Opcode 15 replaces it with -FLT_MAX, while 16
      // keeps it. The replacement follows the rounding, which would otherwise trim -FLT_MAX to
      // 0xFF7FFFFC.
      if (opcode == 15) {
        uint32_t t = AcquireScratchTemps(0);
        w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, D::Temp(t, 0b0001), psx, S::Immediate(0xFF800000u));
        w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ps, S::Temp(t).Select(0), S::Immediate(kNegFltMax), psx);
        ReleaseScratchTemps();
      }
      break;
    case 17:
    case 18:
    case 19:
      w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, ps, S::Float(1.0f), a);
      round21();
      // Dividing by zero gives an infinity of the divisor's sign. Opcode 17 turns it into FLT_MAX
      // of that sign, 18 into a zero of that sign, and 19 leaves it. Clamping after the rounding
      // keeps FLT_MAX exact.
      if (opcode != 19) clamp_special(opcode == 17);
      break;
    case 20:
    case 21:
    case 22:
      w.EmitDestSrc1(D3D10_SB_OPCODE_SQRT, 0, ps, a);
      // The square root is not rounded by itself, so the 21-bit rounding happens once, on the
      // final reciprocal. A negative input gives NaN, which the clamp leaves alone.
      w.EmitDestSrc2(D3D10_SB_OPCODE_DIV, 0, ps, S::Float(1.0f), psx);
      round21();
      if (opcode != 22) clamp_special(opcode == 20);
      break;
    case 40:
      w.EmitDestSrc1(D3D10_SB_OPCODE_SQRT, 0, ps, a);
      round21();
      break;
    case 23:
    case 24:
      // The max part first, so that an operand addressed through a0 reads the
      // a0 from before this instruction.
      max_part(D3D10_SB_OPCODE_GE);
      address(opcode == 23);
      break;
    case 27:
    case 28:
    case 30:
      // The result is the inverse of the predicate: 0.0 goes with true and 1.0 with false,
      // matching the counter convention of vector opcodes 20 to 23, where 0 means that the tests
      // passed.
      w.EmitDestSrc2(opcode == 27 ? D3D10_SB_OPCODE_EQ : opcode == 28 ? D3D10_SB_OPCODE_NE : D3D10_SB_OPCODE_GE, 0, pz,
                     a, S::Float(0.0f));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ps, psz, S::Float(0.0f), S::Float(1.0f));
      predicate_written = true;
      break;
    case 29:
      w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, pz, S::Float(0.0f), a);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ps, psz, S::Float(0.0f), S::Float(1.0f));
      predicate_written = true;
      break;
    case 31:
      // An input of 1 gives 0 and a true predicate, 0 gives 1 and false, and other values pass
      // through with false. The comparison with 1 reads a, not the partly built ps, since an input
      // of 0 has already become 1 there.
      w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, ps, a, S::Float(0.0f));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ps, psx, S::Float(1.0f), a);
      w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, pz, a, S::Float(1.0f));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ps, psz, S::Float(0.0f), psx);
      predicate_written = true;
      break;
    case 32:
      // Counts down by one and stops at zero: 3 gives 2 with a false predicate, while 1 gives 0
      // with a true one.
      w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, ps, a, S::Float(-1.0f));
      w.EmitDestSrc2(D3D10_SB_OPCODE_GE, 0, pz, S::Float(0.0f), psx);
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ps, psz, S::Float(0.0f), psx);
      predicate_written = true;
      break;
    case 33:
      // The predicate becomes false regardless of input, and the nonzero result agrees with that.
      w.EmitMov(ps, S::Immediate(kFltMax));
      w.EmitMov(pz, S::Immediate(0));
      predicate_written = true;
      break;
    case 34:
      // Rebuilds the predicate from a saved counter: zero makes it true, and other values are
      // passed on unchanged. The select turns -0.0 into +0.0.
      w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, pz, a, S::Float(0.0f));
      w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 0b001, ps, psz, S::Float(0.0f), a);
      predicate_written = true;
      break;
    case 35:
    case 37:
    case 38:
      w.EmitDestSrc2(opcode == 35 ? D3D10_SB_OPCODE_EQ : opcode == 37 ? D3D10_SB_OPCODE_GE : D3D10_SB_OPCODE_NE, 0, ps,
                     a, S::Float(0.0f));
      kill();
      break;
    case 36:
      w.EmitDestSrc2(D3D10_SB_OPCODE_LT, 0, ps, S::Float(0.0f), a);
      kill();
      break;
    case 39:
      w.EmitDestSrc2(D3D10_SB_OPCODE_EQ, 0, ps, a, S::Float(1.0f));
      kill();
      break;
    case 48:
      // sincos writes the sine to its first destination and the cosine to its second, so the null
      // operand discards the one not wanted. The result is not rounded to 21 bits here.
      w.EmitDest2Src1(D3D10_SB_OPCODE_SINCOS, 0, ps, D::Null(), a);
      break;
    case 49:
      w.EmitDest2Src1(D3D10_SB_OPCODE_SINCOS, 0, D::Null(), ps, a);
      break;
  }
  // Counts only temps acquired by the loads in this method; preloaded operands skip that count.
  if (pushed) ReleaseScratchTemps(pushed);
}

}  // namespace qel::gpu
