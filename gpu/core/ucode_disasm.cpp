// The text form of parsed microcode instructions: one line each (an ALU
// instruction may take a vector and a scalar line).

#include "gpu/core/ucode.h"

namespace qel::gpu {

namespace {

using string::StringBuffer;

// All three forms are six characters wide, so the opcode that follows starts in the same column
// whether or not the instruction is predicated.
void AppendPredicatePrefix(StringBuffer* out, bool is_predicated, bool condition) {
  if (!is_predicated) {
    out->Append("      ");
  } else {
    out->Append(condition ? " (p0) " : "(!p0) ");
  }
}

// An absolute index is written bare, directly after the register letter, while a relative one
// needs brackets around the sum. Index 3 gives "3", "[3+a0]" or "[3+aL]".
void AppendIndex(StringBuffer* out, uint32_t index, AddressingMode addressing) {
  switch (addressing) {
    case AddressingMode::kRelativeA0:
      out->AppendFormat("[{}+a0]", index);
      break;
    case AddressingMode::kRelativeAL:
      out->AppendFormat("[{}+aL]", index);
      break;
    default:
      out->AppendFormat("{}", index);
      break;
  }
}

// Callers mask the field with 3 before indexing, so each of the four values needs an entry.
constexpr const char* kFilterNames[] = {"point", "linear", "basemap", "keep"};
// Indexed with a value masked to three bits, so all eight entries are needed. The caller leaves
// out value 7, but 6 is still printed as "keep".
constexpr const char* kAnisoFilterNames[] = {"disabled", "max1to1", "max2to1", "max4to1",
                                             "max8to1",  "max16to1", "keep",   "keep"};

}  // namespace

// Writes the destination name, then a suffix that merges write mask and swizzle. With mask 0b0111
// and components X, Y, Z, W, temporary register 5 reads "r5.xyz_".
void InstructionResult::Disassemble(StringBuffer* out) const {
  switch (target) {
    case ResultTarget::kTempRegister:
      out->Append('r');
      AppendIndex(out, index, addressing);
      break;
    case ResultTarget::kInterpolatorExport:
      out->Append('o');
      AppendIndex(out, index, addressing);
      break;
    case ResultTarget::kMemExportData:
      out->Append("eM");
      AppendIndex(out, index, addressing);
      break;
    case ResultTarget::kColorExport:
      out->Append("oC");
      AppendIndex(out, index, addressing);
      break;
    case ResultTarget::kPositionExport:
      out->Append("oPos");
      break;
    case ResultTarget::kPointSizeEdgeKillExport:
      out->Append("oPts");
      break;
    case ResultTarget::kMemExportAddress:
      out->Append("eA");
      break;
    case ResultTarget::kDepthExport:
      out->Append("oDepth");
      break;
    case ResultTarget::kNoTarget:
      // Returning here also skips the mask suffix, which would have no name to attach to.
      return;
  }
  bool identity = components[0] == SwizzleSource::kX && components[1] == SwizzleSource::kY &&
                  components[2] == SwizzleSource::kZ && components[3] == SwizzleSource::kW;
  // Both tests are needed: a full mask with reordered components must still show the order, as in
  // "r5.wzyx".
  if (write_mask == 0xF && identity) return;
  // An empty mask is spelled out as "._" because a missing suffix already means all four
  // components in order.
  if (write_mask == 0) {
    out->Append("._");
    return;
  }
  out->Append('.');
  // The position is the component written and the letter is the source it takes. Mask 0b0101 with
  // components Y, Y, X, X gives ".y_x_".
  for (uint32_t i = 0; i < 4; ++i) {
    out->Append((write_mask & (1u << i)) ? kSwizzleCharacters[uint32_t(components[i])] : '_');
  }
}

// The order is sign, register letter, "_abs", index, swizzle, so a negated absolute float constant
// 7 with a standard swizzle reads "-c_abs[7]". A source other than the two tested here gets no
// letter, only its index.
void InstructionOperand::Disassemble(StringBuffer* out) const {
  if (is_negated) out->Append('-');
  if (source == OperandSource::kTempRegister) {
    out->Append('r');
  } else if (source == OperandSource::kFloatConstant) {
    out->Append('c');
  }
  if (is_absolute_value) out->Append("_abs");
  // Brackets keep the number apart from "_abs". Relative addressing already gets them from
  // AppendIndex, so only the absolute case is handled here.
  if (addressing == AddressingMode::kAbsolute && is_absolute_value) {
    out->AppendFormat("[{}]", index);
  } else {
    AppendIndex(out, index, addressing);
  }
  if (IsStandardSwizzle()) return;
  out->Append('.');
  // Only component_count letters are written, so a one-component operand shows a single letter.
  for (uint32_t i = 0; i < component_count && i < 4; ++i) {
    out->Append(kSwizzleCharacters[uint32_t(components[i])]);
  }
}

void ParsedExecInstruction::Disassemble(StringBuffer* out) const {
  switch (type) {
    case ExecKind::kUnconditional:
      out->AppendFormat("      {}", opcode_name);
      break;
    case ExecKind::kBoolConstant:
      // A false condition puts "!" before the constant, as in "!b12".
      out->AppendFormat("      {} {}b{}", opcode_name, condition ? "" : "!", bool_constant_index);
      break;
    case ExecKind::kPredicate:
      AppendPredicatePrefix(out, true, condition);
      out->AppendFormat("{}", opcode_name);
      break;
  }
  if (is_yield) {
    // Only the boolean form has printed an operand by now, so only it needs a separating comma.
    if (type == ExecKind::kBoolConstant) out->Append(',');
    out->Append(" Yield=true");
  }
  // This stays last on the line because it opens with "//": anything appended after it would read
  // as part of the remark.
  if (!is_predicate_clean) out->Append("    // PredicateClean=false");
  out->Append('\n');
}

void ParsedLoopStartInstruction::Disassemble(StringBuffer* out) const {
  out->Append("      loop ");
  // The label here is the skip address, while the matching endloop line prints the loop body
  // address.
  out->AppendFormat("i{}, L{}", loop_constant_index, loop_skip_address);
  if (is_repeat) out->Append(", Repeat=true");
  out->Append('\n');
}

void ParsedLoopEndInstruction::Disassemble(StringBuffer* out) const {
  AppendPredicatePrefix(out, is_predicated_break, predicate_condition);
  out->AppendFormat("endloop i{}, L{}\n", loop_constant_index, loop_body_address);
}

namespace {

// Shared by calls and jumps, which differ only in the name. The boolean form prefixes the name
// with "c": a jump to 20 when constant 3 is false reads "cjmp !b3, L20" after the padding.
void DisassembleCallOrJump(StringBuffer* out, const char* name, const ParsedTargetInstruction& instruction) {
  switch (instruction.type) {
    case ExecKind::kPredicate:
      AppendPredicatePrefix(out, true, instruction.condition);
      out->AppendFormat("{} ", name);
      break;
    case ExecKind::kBoolConstant:
      out->AppendFormat("      c{} ", name);
      if (!instruction.condition) out->Append('!');
      out->AppendFormat("b{}, ", instruction.bool_constant_index);
      break;
    case ExecKind::kUnconditional:
      out->AppendFormat("      {} ", name);
      break;
  }
  out->AppendFormat("L{}\n", instruction.target_address);
}

}  // namespace

void ParsedCallInstruction::Disassemble(StringBuffer* out) const {
  DisassembleCallOrJump(out, "call", *this);
}

void ParsedReturnInstruction::Disassemble(StringBuffer* out) const { out->Append("      ret\n"); }

void ParsedJumpInstruction::Disassemble(StringBuffer* out) const {
  DisassembleCallOrJump(out, "jmp", *this);
}

void ParsedAllocInstruction::Disassemble(StringBuffer* out) const {
  out->Append("      alloc ");
  // Only type 3 prints the count, and type 2 is worded by shader stage. A value outside 1 to 3
  // leaves "alloc" with no kind after it.
  switch (type) {
    case 3:
      out->AppendFormat("export = {}", count);
      break;
    case 2:
      out->Append(is_vertex_shader ? "interpolators" : "colors");
      break;
    case 1:
      out->Append("position");
      break;
    default:
      break;
  }
  out->Append('\n');
}

void ParsedVertexFetchInstruction::Disassemble(StringBuffer* out) const {
  // These three spaces come on top of the six-character prefix, which sets fetch lines deeper than
  // control-flow lines.
  out->Append("   ");
  AppendPredicatePrefix(out, is_predicated, predicate_condition);
  out->AppendFormat("{} ", opcode_name);
  result.Disassemble(out);
  // A mini fetch prints no source register, fetch constant or stride, only its result and its own
  // attributes.
  if (!is_mini_fetch) {
    out->Append(", ");
    operands[0].Disassemble(out);
    // Vertex fetch constants are numbered down from 95: index 0 prints as vf95 and index 95 as
    // vf0. The signed 64-bit subtraction makes an index above 95 print as a negative number
    // instead of wrapping.
    out->AppendFormat(", vf{}", 95 - int64_t(operands[1].index));
  }
  // A mini fetch rounds its index as the full fetch it continues does, and
  // says so too.
  if (attributes.is_index_rounded) out->Append(", RoundIndex=true");
  // The remaining attributes appear only when nonzero or true, so an item missing from the line
  // means zero or false.
  if (attributes.exp_adjust) out->AppendFormat(", ExpAdjust={}", attributes.exp_adjust);
  if (attributes.offset) out->AppendFormat(", Offset={}", attributes.offset);
  if (attributes.data_format) out->AppendFormat(", DataFormat={}", GetVertexFormatName(attributes.data_format));
  if (!is_mini_fetch && attributes.stride) out->AppendFormat(", Stride={}", attributes.stride);
  if (attributes.is_signed) out->Append(", Signed=true");
  if (attributes.is_integer) out->Append(", NumFormat=integer");
  // The field holds one less than the count, so 3 prints as 4 and 0 prints nothing.
  if (attributes.prefetch_count) out->AppendFormat(", PrefetchCount={}", attributes.prefetch_count + 1);
  out->Append('\n');
}

void ParsedTextureFetchInstruction::Disassemble(StringBuffer* out) const {
  out->Append("   ");
  AppendPredicatePrefix(out, is_predicated, predicate_condition);
  out->AppendFormat("{} ", opcode_name);
  if (HasResult()) {
    result.Disassemble(out);
    out->Append(", ");
    operands[0].Disassemble(out);
    // Unlike the vertex case, the texture fetch constant index is printed as it is, without
    // reversal.
    if (operand_count == 2) out->AppendFormat(", tf{}", operands[1].index);
  } else {
    // With no destination, the first operand follows the opcode directly and no fetch constant is
    // printed.
    operands[0].Disassemble(out);
  }
  // This flag and use_computed_lod are expected to be true, so they are printed when false, the
  // reverse of the other flags here.
  if (!attributes.fetch_valid_only) out->Append(", FetchValidOnly=false");
  if (attributes.unnormalized_coordinates) out->Append(", UnnormalizedTextureCoords=true");
  // Value 3 means "keep" and is left out, so a filter on the line is one the instruction sets
  // itself.
  if (attributes.mag_filter != 3) out->AppendFormat(", MagFilter={}", kFilterNames[attributes.mag_filter & 3]);
  if (attributes.min_filter != 3) out->AppendFormat(", MinFilter={}", kFilterNames[attributes.min_filter & 3]);
  if (attributes.mip_filter != 3) out->AppendFormat(", MipFilter={}", kFilterNames[attributes.mip_filter & 3]);
  if (attributes.aniso_filter != 7) {
    out->AppendFormat(", AnisoFilter={}", kAnisoFilterNames[attributes.aniso_filter & 7]);
  }
  if (attributes.vol_mag_filter != 3) {
    out->AppendFormat(", VolMagFilter={}", kFilterNames[attributes.vol_mag_filter & 3]);
  }
  if (attributes.vol_min_filter != 3) {
    out->AppendFormat(", VolMinFilter={}", kFilterNames[attributes.vol_min_filter & 3]);
  }
  if (!attributes.use_computed_lod) out->Append(", UseComputedLOD=false");
  if (attributes.use_register_lod) out->Append(", UseRegisterLOD=true");
  if (attributes.use_register_gradients) out->Append(", UseRegisterGradients=true");
  if (attributes.lod_bias != 0.0f) out->AppendFormat(", LODBias={:g}", attributes.lod_bias);
  if (attributes.offset_x != 0.0f) out->AppendFormat(", OffsetX={:g}", attributes.offset_x);
  // A nonzero Y offset is dropped when dimension is 0, and a nonzero Z offset when it is below 2.
  if (attributes.offset_y != 0.0f && dimension >= 1) out->AppendFormat(", OffsetY={:g}", attributes.offset_y);
  if (attributes.offset_z != 0.0f && dimension >= 2) out->AppendFormat(", OffsetZ={:g}", attributes.offset_z);
  out->Append('\n');
}

void ParsedALUInstruction::Disassemble(StringBuffer* out) const {
  bool vector_nop = IsVectorOpDefaultNop();
  bool scalar_nop = IsScalarOpDefaultNop();
  // When both halves are default nops, one "nop" line is still written so that the instruction
  // does not vanish from the listing.
  if (vector_nop && scalar_nop) {
    out->Append("   ");
    AppendPredicatePrefix(out, is_predicated, predicate_condition);
    out->Append("nop\n");
    return;
  }
  if (!vector_nop) {
    out->Append("   ");
    AppendPredicatePrefix(out, is_predicated, predicate_condition);
    out->Append(vector_opcode_name);
    if (vector_and_constant_result.saturate) out->Append("_sat");
    out->Append(' ');
    vector_and_constant_result.Disassemble(out);
    for (uint32_t i = 0; i < vector_operand_count; ++i) {
      out->Append(", ");
      vector_operands[i].Disassemble(out);
    }
    out->Append('\n');
  }
  if (!scalar_nop) {
    // The plus sign ties the scalar half to the vector line above it. When the vector half was
    // skipped, the scalar line starts like an ordinary instruction.
    out->Append(vector_nop ? "   " : "              + ");
    AppendPredicatePrefix(out, is_predicated, predicate_condition);
    out->Append(scalar_opcode_name);
    if (scalar_result.saturate) out->Append("_sat");
    out->Append(' ');
    scalar_result.Disassemble(out);
    for (uint32_t i = 0; i < scalar_operand_count; ++i) {
      out->Append(", ");
      scalar_operands[i].Disassemble(out);
    }
    out->Append('\n');
  }
}

}  // namespace qel::gpu
