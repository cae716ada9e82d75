/*
 * Encodes shader instructions and declarations as tokens in one growing dword buffer and gathers
 * the program's statistics as it goes. Apart from comments, an emitter first computes the full
 * length, passes it to Begin, which stores it in the opcode token, and then writes exactly that
 * many dwords. Operand Length and Write functions must therefore agree for the same arguments. A
 * source is encoded for the components that the instruction reads, usually the destination's mask,
 * so one operand can take different sizes in different instructions. Begin turns away instructions
 * that are too long before anything is written and counts them, which is how callers of void
 * emitters learn of it.
 */
#include "gpu/d3d12/dxbc/dxbc_code_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qel::gpu {

using namespace dxbc;

namespace {

// Both selection modes are already shifted into place, ready to be combined with the 4-component
// count.
constexpr uint32_t kSelect1Mode = D3D10_SB_OPERAND_4_COMPONENT_SELECT_1_MODE
                                  << D3D10_SB_OPERAND_4_COMPONENT_SELECTION_MODE_SHIFT;
constexpr uint32_t kSwizzleMode = D3D10_SB_OPERAND_4_COMPONENT_SWIZZLE_MODE
                                  << D3D10_SB_OPERAND_4_COMPONENT_SELECTION_MODE_SHIFT;

// Builds the part that all operand tokens share: type, number of indices and how each index is
// stored. The component bits stay zero for the caller to fill in. The index array must hold at
// least index_dimension entries.
uint32_t OperandTokenBase(uint32_t type, uint32_t index_dimension, const DXBCOperandIndex* index) {
  uint32_t token = (type << D3D10_SB_OPERAND_TYPE_SHIFT) | ((index_dimension & 3) << D3D10_SB_OPERAND_INDEX_DIMENSION_SHIFT);
  // Each index has its own representation field, so one operand can mix an immediate index with a
  // relative one.
  for (uint32_t i = 0; i < std::min(index_dimension, 3u); ++i) {
    token |= index[i].Representation() << D3D10_SB_OPERAND_INDEX_REPRESENTATION_SHIFT(i);
  }
  return token;
}

// Uses the same limit of three indices as WriteIndices. If the two differed, the length in the
// opcode token would no longer match the dwords written.
uint32_t IndicesLength(uint32_t index_dimension, const DXBCOperandIndex* index) {
  uint32_t length = 0;
  for (uint32_t i = 0; i < std::min(index_dimension, 3u); ++i) length += index[i].Length();
  return length;
}

// Indices follow the operand token, and its modifier token if there is one, in order from the
// outermost.
void WriteIndices(DXBCCodeWriter& writer, uint32_t index_dimension, const DXBCOperandIndex* index) {
  for (uint32_t i = 0; i < std::min(index_dimension, 3u); ++i) index[i].Write(writer);
}

// Folds abs and negate into a constant. Abs goes first, so both together give -|x|. For the
// integer 0xFFFFFFFE, which is -2, abs gives 2 and negate then gives 0xFFFFFFFE again.
uint32_t ModifyImmediate(uint32_t value, bool integer, bool absolute, bool negate) {
  if (integer) {
    int32_t signed_value = int32_t(value);
    // The negation is done on unsigned values, where wrapping is defined. 0x80000000 has no
    // positive counterpart and stays as it is.
    if (absolute && signed_value < 0) value = 0u - value;
    if (negate) value = 0u - value;
    return value;
  }
  // For floats only the sign bit is touched, so NaN payloads and zeros survive: 1.0 is 0x3F800000
  // and becomes 0xBF800000 when negated.
  if (absolute) value &= 0x7FFFFFFFu;
  if (negate) value ^= 0x80000000u;
  return value;
}

// The component bits of an operand that reads one component of a four-component register; 0 to 3
// stand for x to w.
uint32_t Select1Bits(uint32_t component) {
  return (D3D10_SB_OPERAND_4_COMPONENT << 0) | kSelect1Mode | ((component & 3) << D3D10_SB_OPERAND_4_COMPONENT_SELECT_1_SHIFT);
}

}  // namespace

// Operands that carry no component data. Samplers are not listed, as their component count depends
// on whether they are being declared.
bool DXBCIsZeroComponentType(uint32_t type) {
  return type == D3D10_SB_OPERAND_TYPE_LABEL || type == D3D10_SB_OPERAND_TYPE_NULL ||
         type == D3D11_SB_OPERAND_TYPE_STREAM;
}

// Types written with a component count of one. Mask returns 1 for them whatever write mask was
// set, and their token has no mask. The coverage input is missing on purpose of its form: it has
// one component in its declaration and takes a mask or swizzle elsewhere.
bool DXBCIsOneComponentType(uint32_t type) {
  return type == D3D10_SB_OPERAND_TYPE_INPUT_PRIMITIVEID || type == D3D10_SB_OPERAND_TYPE_OUTPUT_DEPTH ||
         type == D3D10_SB_OPERAND_TYPE_OUTPUT_COVERAGE_MASK || type == D3D11_SB_OPERAND_TYPE_OUTPUT_DEPTH_LESS_EQUAL ||
         type == D3D11_SB_OPERAND_TYPE_OUTPUT_STENCIL_REF || type == D3D11_SB_OPERAND_TYPE_OUTPUT_CONTROL_POINT_ID ||
         type == D3D11_SB_OPERAND_TYPE_INPUT_FORK_INSTANCE_ID || type == D3D11_SB_OPERAND_TYPE_INPUT_JOIN_INSTANCE_ID;
}

// Operand index.

uint32_t DXBCOperandIndex::Representation() const {
  // An index is a constant, a register, or a register plus a constant. With a register and an
  // offset of 0, the shorter form without the constant is used.
  if (relative == kNone) return D3D10_SB_OPERAND_INDEX_IMMEDIATE32;
  return offset ? D3D10_SB_OPERAND_INDEX_IMMEDIATE32_PLUS_RELATIVE : D3D10_SB_OPERAND_INDEX_RELATIVE;
}

// Must mirror Write: one dword for a constant, two for the register's operand token and its
// number, and a third when an offset is added.
uint32_t DXBCOperandIndex::Length() const {
  if (relative == kNone) return 1;
  return offset ? 3 : 2;
}

// The constant comes before the register, as the combined representation requires. A plain index
// of 0 is still written, since without a register the constant is the whole index.
void DXBCOperandIndex::Write(DXBCCodeWriter& writer) const {
  if (relative == kNone || offset) writer.Append(offset);
  // relative packs the temp register and its component as register * 4 + component. A value of 14
  // is r3.z: 14 & 3 is 2 and 14 >> 2 is 3.
  if (relative != kNone) {
    // The index register is itself a complete operand: a temp with one index that selects a single
    // component.
    writer.Append((D3D10_SB_OPERAND_TYPE_TEMP << D3D10_SB_OPERAND_TYPE_SHIFT) |
                  (D3D10_SB_OPERAND_INDEX_1D << D3D10_SB_OPERAND_INDEX_DIMENSION_SHIFT) |
                  Select1Bits(relative & 3));
    writer.Append(relative >> 2);
  }
}

// Destination operand.

uint32_t DXBCDestOperand::Mask() const {
  // The components the destination really writes, which decide how sources using its mask are
  // encoded. Types with a fixed count ignore write_mask, and a null destination gives 0 and so
  // adds nothing when the masks of two destinations are joined.
  if (DXBCIsOneComponentType(type)) return 1;
  if (DXBCIsZeroComponentType(type) || type == D3D10_SB_OPERAND_TYPE_SAMPLER) return 0;
  return write_mask & 0xF;
}

// Destinations have no modifier token, and the declaration form changes only bits inside the
// operand token, so the length is the same in both uses.
uint32_t DXBCDestOperand::Length() const { return 1 + IndicesLength(index_dimension, index); }

// Chooses the component bits by type. in_declaration matters for samplers and the coverage input,
// whose declared form differs from the one used in instructions.
void DXBCDestOperand::Write(DXBCCodeWriter& writer, bool in_declaration) const {
  uint32_t token = OperandTokenBase(type, index_dimension, index);
  uint32_t mask_bits = (D3D10_SB_OPERAND_4_COMPONENT << 0) | ((write_mask & 0xF) << D3D10_SB_OPERAND_4_COMPONENT_MASK_SHIFT);
  if (DXBCIsZeroComponentType(type)) {
    token |= D3D10_SB_OPERAND_0_COMPONENT;
  } else if (DXBCIsOneComponentType(type)) {
    token |= D3D10_SB_OPERAND_1_COMPONENT;
  } else if (type == D3D10_SB_OPERAND_TYPE_SAMPLER) {
    // A sampler gets a mask only when it is declared with one; in an instruction it has no
    // components.
    token |= (in_declaration && (write_mask & 0xF)) ? mask_bits : D3D10_SB_OPERAND_0_COMPONENT;
  } else if (type == D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK) {
    // Declared as a scalar, but used like a four-component register.
    token |= in_declaration ? D3D10_SB_OPERAND_1_COMPONENT : mask_bits;
  } else {
    // An empty mask becomes a zero-component operand instead of a four-component one that selects
    // nothing.
    token |= (write_mask & 0xF) ? mask_bits : D3D10_SB_OPERAND_0_COMPONENT;
  }
  writer.Append(token);
  WriteIndices(writer, index_dimension, index);
}

// Source operand.

DXBCSrcOperand DXBCSrcOperand::Float(float x, float y, float z, float w) {
  // Copies the bit patterns unchanged, so negative zero and NaN arrive in the tokens as given.
  return Immediate(std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
                   std::bit_cast<uint32_t>(w));
}

// Counts the dwords that Write will produce with the same dest_mask and force_vector. An immediate
// takes 2 dwords for one component and 5 for a vector. A negated r0 takes 3: the operand token,
// the modifier token and the index.
uint32_t DXBCSrcOperand::Length(uint32_t dest_mask, bool force_vector) const {
  // An empty mask counts as a single component too, for instructions whose destinations are all
  // null.
  bool single = !force_vector && std::popcount(dest_mask & 0xF) <= 1;
  // Immediates return before modifiers are counted, because Write folds those into the values.
  if (type == D3D10_SB_OPERAND_TYPE_IMMEDIATE32) return single ? 2 : 5;
  return 1 + ((absolute || negate) ? 1 : 0) + IndicesLength(index_dimension, index);
}

// dest_mask names the components the instruction reads, and force_vector asks for a full swizzle
// or four values even when that is just one. The integer flag only affects how modifiers are
// applied to immediates. Mask and force_vector must be the ones passed to Length.
void DXBCSrcOperand::Write(DXBCCodeWriter& writer, bool integer, uint32_t dest_mask, bool force_vector,
                           bool in_declaration) const {
  dest_mask &= 0xF;
  bool single = !force_vector && std::popcount(dest_mask) <= 1;
  // The lowest component read, so a mask of 0x4 gives 2. The test for zero is needed because
  // countr_zero(0) is 32, which would make the swizzle shifts below invalid.
  uint32_t component = dest_mask ? uint32_t(std::countr_zero(dest_mask)) : 0;
  uint32_t token = OperandTokenBase(type, index_dimension, index);

  if (type == D3D10_SB_OPERAND_TYPE_IMMEDIATE32) {
    // Modifiers are applied to the values; an immediate has no extended token
    // and no indices.
    if (single) {
      writer.Append(token | D3D10_SB_OPERAND_1_COMPONENT);
      // The swizzle picks the value: with mask 0x4 and the identity swizzle 0xE4, bits 4 and 5
      // hold 2, so immediate[2] is written.
      writer.Append(ModifyImmediate(immediate[(swizzle >> (2 * component)) & 3], integer, absolute, negate));
    } else {
      // The values below are written already swizzled, so the token states the identity order.
      // Repeating the swizzle here would apply it twice.
      writer.Append(token | D3D10_SB_OPERAND_4_COMPONENT | kSwizzleMode |
                    (D3D10_SB_4_COMPONENT_NOSWIZZLE << D3D10_SB_OPERAND_4_COMPONENT_SWIZZLE_SHIFT));
      // All four values must be present in the vector form. Components that are not read become 0,
      // so leftover values in the operand do not change the tokens.
      for (uint32_t i = 0; i < 4; ++i) {
        writer.Append((dest_mask >> i) & 1
                          ? ModifyImmediate(immediate[(swizzle >> (2 * i)) & 3], integer, absolute, negate)
                          : 0);
      }
    }
    return;
  }

  // The coverage input counts as one-component only while it is being declared, matching the
  // destination side.
  bool one_component = DXBCIsOneComponentType(type) || (in_declaration && type == D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK);
  // A sampler in an instruction has no components. In a declaration, where the emitters pass a
  // mask of 0xF, it goes on to the swizzle form at the end.
  if (DXBCIsZeroComponentType(type) || (type == D3D10_SB_OPERAND_TYPE_SAMPLER && !in_declaration)) {
    token |= D3D10_SB_OPERAND_0_COMPONENT;
  } else if (one_component) {
    // The swizzle bits stay 0 in the vector form, which repeats x four times; a one-component
    // register has nothing else to offer.
    token |= single ? uint32_t(D3D10_SB_OPERAND_1_COMPONENT) : uint32_t(D3D10_SB_OPERAND_4_COMPONENT) | kSwizzleMode;
  } else if (single) {
    // The register component comes from the swizzle at the position being written. With the
    // identity swizzle and mask 0x2, the token selects y.
    token |= Select1Bits((swizzle >> (2 * component)) & 3);
  } else {
    // Components outside the mask repeat the lowest masked component's
    // selector.
    uint32_t lowest = (swizzle >> (2 * component)) & 3;
    // With the identity swizzle 0xE4 and mask 0x6, the lowest selector is y. The result is y, y,
    // z, y, which is 0x65, so two swizzles that differ only in unread components give the same
    // token.
    uint32_t rebuilt = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      rebuilt |= (((dest_mask >> i) & 1) ? (swizzle >> (2 * i)) & 3 : lowest) << (2 * i);
    }
    token |= D3D10_SB_OPERAND_4_COMPONENT | kSwizzleMode | (rebuilt << D3D10_SB_OPERAND_4_COMPONENT_SWIZZLE_SHIFT);
  }
  // The bit has to be set before the token is appended, since it tells a reader that a modifier
  // token comes next.
  if (absolute || negate) token |= D3D10_SB_OPERAND_EXTENDED_MASK;
  writer.Append(token);
  // The modifier token belongs directly after the operand token and before the indices. Length
  // counts it under the same condition.
  if (absolute || negate) {
    uint32_t modifier = absolute ? (negate ? D3D10_SB_OPERAND_MODIFIER_ABSNEG : D3D10_SB_OPERAND_MODIFIER_ABS)
                                 : D3D10_SB_OPERAND_MODIFIER_NEG;
    writer.Append(D3D10_SB_EXTENDED_OPERAND_MODIFIER | (modifier << D3D10_SB_OPERAND_MODIFIER_SHIFT));
  }
  WriteIndices(writer, index_dimension, index);
}

// The instruction table.

namespace {

using F = DXBCSourceForm;
using C = DXBCCounter;
using K = DXBCControl;
// Short for the form in which a source is read through the destination mask. In the rows below,
// the two counts are destinations and sources, and the hex number after them has a bit set for
// each integer source: 0x7 for the three sources of imad, 0x1 for the condition of movc. The forms
// at the end follow the order of the sources.
constexpr F D = F::kDestMask;

// clang-format off
constexpr DXBCOpcodeInfo kOpcodeInfos[] = {
    {"add", D3D10_SB_OPCODE_ADD, 1, 2, 0x0, C::kFloat, K::kSaturate, {D, D}},
    {"and", D3D10_SB_OPCODE_AND, 1, 2, 0x3, C::kUint, K::kNone, {D, D}},
    {"break", D3D10_SB_OPCODE_BREAK, 0, 0, 0x0, C::kNone, K::kNone, {}},
    {"breakc", D3D10_SB_OPCODE_BREAKC, 0, 1, 0x1, C::kDynamicFlowControl, K::kTest, {F::kScalar}},
    {"case", D3D10_SB_OPCODE_CASE, 0, 1, 0x1, C::kStaticFlowControl, K::kNone, {F::kScalar}},
    {"continue", D3D10_SB_OPCODE_CONTINUE, 0, 0, 0x0, C::kNone, K::kNone, {}},
    {"continuec", D3D10_SB_OPCODE_CONTINUEC, 0, 1, 0x1, C::kDynamicFlowControl, K::kTest, {F::kScalar}},
    {"cut", D3D10_SB_OPCODE_CUT, 0, 0, 0x0, C::kCut, K::kNone, {}},
    {"default", D3D10_SB_OPCODE_DEFAULT, 0, 0, 0x0, C::kStaticFlowControl, K::kNone, {}},
    {"deriv_rtx", D3D10_SB_OPCODE_DERIV_RTX, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"deriv_rty", D3D10_SB_OPCODE_DERIV_RTY, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"discard", D3D10_SB_OPCODE_DISCARD, 0, 1, 0x1, C::kNone, K::kTest, {F::kScalar}},
    {"div", D3D10_SB_OPCODE_DIV, 1, 2, 0x0, C::kFloat, K::kSaturate, {D, D}},
    {"dp2", D3D10_SB_OPCODE_DP2, 1, 2, 0x0, C::kFloat, K::kSaturate, {F::kXY, F::kXY}},
    {"dp3", D3D10_SB_OPCODE_DP3, 1, 2, 0x0, C::kFloat, K::kSaturate, {F::kXYZ, F::kXYZ}},
    {"dp4", D3D10_SB_OPCODE_DP4, 1, 2, 0x0, C::kFloat, K::kSaturate, {F::kVector, F::kVector}},
    {"else", D3D10_SB_OPCODE_ELSE, 0, 0, 0x0, C::kNone, K::kNone, {}},
    {"emit", D3D10_SB_OPCODE_EMIT, 0, 0, 0x0, C::kEmit, K::kNone, {}},
    {"endif", D3D10_SB_OPCODE_ENDIF, 0, 0, 0x0, C::kNone, K::kNone, {}},
    {"endloop", D3D10_SB_OPCODE_ENDLOOP, 0, 0, 0x0, C::kNone, K::kNone, {}},
    {"endswitch", D3D10_SB_OPCODE_ENDSWITCH, 0, 0, 0x0, C::kNone, K::kNone, {}},
    {"eq", D3D10_SB_OPCODE_EQ, 1, 2, 0x0, C::kFloat, K::kNone, {D, D}},
    {"exp", D3D10_SB_OPCODE_EXP, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"frc", D3D10_SB_OPCODE_FRC, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"ftoi", D3D10_SB_OPCODE_FTOI, 1, 1, 0x0, C::kConversion, K::kNone, {D}},
    {"ftou", D3D10_SB_OPCODE_FTOU, 1, 1, 0x0, C::kConversion, K::kNone, {D}},
    {"ge", D3D10_SB_OPCODE_GE, 1, 2, 0x0, C::kFloat, K::kNone, {D, D}},
    {"iadd", D3D10_SB_OPCODE_IADD, 1, 2, 0x3, C::kInt, K::kNone, {D, D}},
    {"if", D3D10_SB_OPCODE_IF, 0, 1, 0x1, C::kDynamicFlowControl, K::kTest, {F::kScalar}},
    {"ieq", D3D10_SB_OPCODE_IEQ, 1, 2, 0x3, C::kInt, K::kNone, {D, D}},
    {"ige", D3D10_SB_OPCODE_IGE, 1, 2, 0x3, C::kInt, K::kNone, {D, D}},
    {"ilt", D3D10_SB_OPCODE_ILT, 1, 2, 0x3, C::kInt, K::kNone, {D, D}},
    {"imad", D3D10_SB_OPCODE_IMAD, 1, 3, 0x7, C::kInt, K::kNone, {D, D, D}},
    {"imax", D3D10_SB_OPCODE_IMAX, 1, 2, 0x3, C::kInt, K::kNone, {D, D}},
    {"imin", D3D10_SB_OPCODE_IMIN, 1, 2, 0x3, C::kInt, K::kNone, {D, D}},
    {"imul", D3D10_SB_OPCODE_IMUL, 2, 2, 0x3, C::kInt, K::kNone, {D, D}},
    {"ine", D3D10_SB_OPCODE_INE, 1, 2, 0x3, C::kInt, K::kNone, {D, D}},
    {"ineg", D3D10_SB_OPCODE_INEG, 1, 1, 0x1, C::kInt, K::kNone, {D}},
    {"ishl", D3D10_SB_OPCODE_ISHL, 1, 2, 0x3, C::kInt, K::kNone, {D, D}},
    {"ishr", D3D10_SB_OPCODE_ISHR, 1, 2, 0x3, C::kInt, K::kNone, {D, D}},
    {"itof", D3D10_SB_OPCODE_ITOF, 1, 1, 0x1, C::kConversion, K::kNone, {D}},
    {"ld", D3D10_SB_OPCODE_LD, 1, 2, 0x1, C::kTextureLoad, K::kNone, {F::kVector, D}},
    {"ld_ms", D3D10_SB_OPCODE_LD_MS, 1, 3, 0x5, C::kTextureLoad, K::kNone, {F::kVector, D, F::kScalar}},
    {"log", D3D10_SB_OPCODE_LOG, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"loop", D3D10_SB_OPCODE_LOOP, 0, 0, 0x0, C::kDynamicFlowControl, K::kNone, {}},
    {"lt", D3D10_SB_OPCODE_LT, 1, 2, 0x0, C::kFloat, K::kNone, {D, D}},
    {"mad", D3D10_SB_OPCODE_MAD, 1, 3, 0x0, C::kFloat, K::kSaturate, {D, D, D}},
    {"min", D3D10_SB_OPCODE_MIN, 1, 2, 0x0, C::kFloat, K::kSaturate, {D, D}},
    {"max", D3D10_SB_OPCODE_MAX, 1, 2, 0x0, C::kFloat, K::kSaturate, {D, D}},
    {"mov", D3D10_SB_OPCODE_MOV, 1, 1, 0x0, C::kMov, K::kSaturate, {D}},
    {"movc", D3D10_SB_OPCODE_MOVC, 1, 3, 0x1, C::kMovc, K::kSaturate, {D, D, D}},
    {"mul", D3D10_SB_OPCODE_MUL, 1, 2, 0x0, C::kFloat, K::kSaturate, {D, D}},
    {"ne", D3D10_SB_OPCODE_NE, 1, 2, 0x0, C::kFloat, K::kNone, {D, D}},
    {"nop", D3D10_SB_OPCODE_NOP, 0, 0, 0x0, C::kNone, K::kNone, {}},
    {"not", D3D10_SB_OPCODE_NOT, 1, 1, 0x1, C::kUint, K::kNone, {D}},
    {"or", D3D10_SB_OPCODE_OR, 1, 2, 0x3, C::kUint, K::kNone, {D, D}},
    {"ret", D3D10_SB_OPCODE_RET, 0, 0, 0x0, C::kStaticFlowControl, K::kNone, {}},
    {"retc", D3D10_SB_OPCODE_RETC, 0, 1, 0x1, C::kDynamicFlowControl, K::kTest, {F::kScalar}},
    {"round_ne", D3D10_SB_OPCODE_ROUND_NE, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"round_ni", D3D10_SB_OPCODE_ROUND_NI, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"round_pi", D3D10_SB_OPCODE_ROUND_PI, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"round_z", D3D10_SB_OPCODE_ROUND_Z, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"rsq", D3D10_SB_OPCODE_RSQ, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"sample_l", D3D10_SB_OPCODE_SAMPLE_L, 1, 4, 0x0, C::kTextureNormal, K::kNone, {F::kVector, D, D, F::kScalar}},
    {"sample_d", D3D10_SB_OPCODE_SAMPLE_D, 1, 5, 0x0, C::kTextureGradient, K::kNone,
     {F::kVector, D, D, F::kVector}},
    {"sqrt", D3D10_SB_OPCODE_SQRT, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"switch", D3D10_SB_OPCODE_SWITCH, 0, 1, 0x1, C::kDynamicFlowControl, K::kNone, {F::kScalar}},
    {"sincos", D3D10_SB_OPCODE_SINCOS, 2, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"udiv", D3D10_SB_OPCODE_UDIV, 2, 2, 0x3, C::kUint, K::kNone, {D, D}},
    {"ult", D3D10_SB_OPCODE_ULT, 1, 2, 0x3, C::kUint, K::kNone, {D, D}},
    {"uge", D3D10_SB_OPCODE_UGE, 1, 2, 0x3, C::kUint, K::kNone, {D, D}},
    {"umul", D3D10_SB_OPCODE_UMUL, 2, 2, 0x3, C::kUint, K::kNone, {D, D}},
    {"umad", D3D10_SB_OPCODE_UMAD, 1, 3, 0x7, C::kUint, K::kNone, {D, D, D}},
    {"umax", D3D10_SB_OPCODE_UMAX, 1, 2, 0x3, C::kUint, K::kNone, {D, D}},
    {"umin", D3D10_SB_OPCODE_UMIN, 1, 2, 0x3, C::kUint, K::kNone, {D, D}},
    {"ushr", D3D10_SB_OPCODE_USHR, 1, 2, 0x3, C::kUint, K::kNone, {D, D}},
    {"utof", D3D10_SB_OPCODE_UTOF, 1, 1, 0x1, C::kConversion, K::kNone, {D}},
    {"xor", D3D10_SB_OPCODE_XOR, 1, 2, 0x3, C::kUint, K::kNone, {D, D}},
    {"lod", D3D10_1_SB_OPCODE_LOD, 1, 3, 0x0, C::kLod, K::kNone, {F::kVector, D, D}},
    {"emit_stream", D3D11_SB_OPCODE_EMIT_STREAM, 1, 0, 0x0, C::kEmit, K::kNone, {}},
    {"cut_stream", D3D11_SB_OPCODE_CUT_STREAM, 1, 0, 0x0, C::kCut, K::kNone, {}},
    {"deriv_rtx_coarse", D3D11_SB_OPCODE_DERIV_RTX_COARSE, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"deriv_rtx_fine", D3D11_SB_OPCODE_DERIV_RTX_FINE, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"deriv_rty_coarse", D3D11_SB_OPCODE_DERIV_RTY_COARSE, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"deriv_rty_fine", D3D11_SB_OPCODE_DERIV_RTY_FINE, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"rcp", D3D11_SB_OPCODE_RCP, 1, 1, 0x0, C::kFloat, K::kSaturate, {D}},
    {"f32tof16", D3D11_SB_OPCODE_F32TOF16, 1, 1, 0x0, C::kConversion, K::kNone, {D}},
    {"f16tof32", D3D11_SB_OPCODE_F16TOF32, 1, 1, 0x1, C::kConversion, K::kNone, {D}},
    {"countbits", D3D11_SB_OPCODE_COUNTBITS, 1, 1, 0x1, C::kUint, K::kNone, {D}},
    {"firstbit_hi", D3D11_SB_OPCODE_FIRSTBIT_HI, 1, 1, 0x1, C::kUint, K::kNone, {D}},
    {"firstbit_lo", D3D11_SB_OPCODE_FIRSTBIT_LO, 1, 1, 0x1, C::kUint, K::kNone, {D}},
    {"firstbit_shi", D3D11_SB_OPCODE_FIRSTBIT_SHI, 1, 1, 0x1, C::kInt, K::kNone, {D}},
    {"ubfe", D3D11_SB_OPCODE_UBFE, 1, 3, 0x7, C::kUint, K::kNone, {D, D, D}},
    {"ibfe", D3D11_SB_OPCODE_IBFE, 1, 3, 0x7, C::kInt, K::kNone, {D, D, D}},
    {"bfi", D3D11_SB_OPCODE_BFI, 1, 4, 0xF, C::kUint, K::kNone, {D, D, D, D}},
    {"bfrev", D3D11_SB_OPCODE_BFREV, 1, 1, 0x1, C::kUint, K::kNone, {D}},
    {"ld_uav_typed", D3D11_SB_OPCODE_LD_UAV_TYPED, 1, 2, 0x1, C::kTextureLoad, K::kNone, {F::kVector, D}},
    {"store_uav_typed", D3D11_SB_OPCODE_STORE_UAV_TYPED, 1, 2, 0x3, C::kTextureStore, K::kNone,
     {F::kVector, F::kVector}},
    {"ld_raw", D3D11_SB_OPCODE_LD_RAW, 1, 2, 0x1, C::kTextureLoad, K::kNone, {F::kScalar, D}},
    {"store_raw", D3D11_SB_OPCODE_STORE_RAW, 1, 2, 0x3, C::kTextureStore, K::kNone, {F::kScalar, D}},
    {"atomic_and", D3D11_SB_OPCODE_ATOMIC_AND, 1, 2, 0x3, C::kInterlocked, K::kNone, {F::kScalar, F::kScalar}},
    {"atomic_or", D3D11_SB_OPCODE_ATOMIC_OR, 1, 2, 0x3, C::kInterlocked, K::kNone, {F::kScalar, F::kScalar}},
    {"atomic_xor", D3D11_SB_OPCODE_ATOMIC_XOR, 1, 2, 0x3, C::kInterlocked, K::kNone, {F::kScalar, F::kScalar}},
    {"atomic_cmp_store", D3D11_SB_OPCODE_ATOMIC_CMP_STORE, 1, 3, 0x7, C::kInterlocked, K::kNone,
     {F::kScalar, F::kScalar, F::kScalar}},
    {"atomic_iadd", D3D11_SB_OPCODE_ATOMIC_IADD, 1, 2, 0x3, C::kInterlocked, K::kNone, {F::kScalar, F::kScalar}},
    {"atomic_imax", D3D11_SB_OPCODE_ATOMIC_IMAX, 1, 2, 0x3, C::kInterlocked, K::kNone, {F::kScalar, F::kScalar}},
    {"atomic_imin", D3D11_SB_OPCODE_ATOMIC_IMIN, 1, 2, 0x3, C::kInterlocked, K::kNone, {F::kScalar, F::kScalar}},
    {"atomic_umax", D3D11_SB_OPCODE_ATOMIC_UMAX, 1, 2, 0x3, C::kInterlocked, K::kNone, {F::kScalar, F::kScalar}},
    {"atomic_umin", D3D11_SB_OPCODE_ATOMIC_UMIN, 1, 2, 0x3, C::kInterlocked, K::kNone, {F::kScalar, F::kScalar}},
};
// clang-format on

// sample_d's fifth source (the y derivatives) is read as a vector too; the
// table's four forms cover the first four.
DXBCSourceForm SourceForm(const DXBCOpcodeInfo& info, uint32_t source) {
  // Keeps a source index of 4 or more from reading past the array of forms.
  if (source < 4) return info.forms[source];
  return F::kVector;
}

}  // namespace

// The rows keep the order of the table, which is not sorted by opcode or name, so a search has to
// go through it from the start.
std::span<const DXBCOpcodeInfo> DXBCOpcodeInfos() { return kOpcodeInfos; }

// Expects the bare opcode; control or length bits left in it would make the comparison fail.
// Opcodes without a row, declarations among them, give null.
const DXBCOpcodeInfo* FindDXBCOpcodeInfo(uint32_t opcode) {
  for (const DXBCOpcodeInfo& info : kOpcodeInfos) {
    if (info.opcode == opcode) return &info;
  }
  return nullptr;
}

// The whole name must match and case matters. Names in the table have no saturate or test suffix,
// so a parser has to take one off before it asks.
const DXBCOpcodeInfo* FindDXBCOpcodeInfo(std::string_view name) {
  for (const DXBCOpcodeInfo& info : kOpcodeInfos) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

// Writer.

bool DXBCCodeWriter::Begin(uint32_t opcode_token, uint32_t length) {
  // The length shares the opcode token with other fields, and a value too large would spill into
  // the bit above it. The check comes before the buffer is touched, so a refused instruction
  // leaves no partial tokens, provided that the caller stops as well.
  if (length > kMaxInstructionLength) {
    ++refused_count_;
    last_refused_length_ = length;
    return false;
  }
  // Makes room for the whole instruction at once, so the appends that follow do not move the
  // buffer.
  tokens_.reserve(tokens_.size() + length);
  // The length is combined with OR, so the token passed in must have those bits clear. It counts
  // the opcode token itself: an instruction without operands has a length of 1.
  tokens_.push_back(opcode_token | (length << D3D10_SB_TOKENIZED_INSTRUCTION_LENGTH_SHIFT));
  return true;
}

// Updates the statistics for an instruction that has been written. The opcode must come without
// control bits, because it is looked up in the table.
void DXBCCodeWriter::Count(uint32_t opcode, bool array_operand) {
  ++stat_.InstructionCount;
  const DXBCOpcodeInfo* info = FindDXBCOpcodeInfo(opcode);
  // An opcode without a row still counts towards the total, just not towards a category.
  if (!info) return;
  switch (info->counter) {
    case C::kNone:
      break;
    case C::kFloat:
      ++stat_.FloatInstructionCount;
      break;
    case C::kInt:
      ++stat_.IntInstructionCount;
      break;
    case C::kUint:
      ++stat_.UintInstructionCount;
      break;
    case C::kConversion:
      ++stat_.ConversionInstructionCount;
      break;
    case C::kMov:
      // A mov that reads or writes an indexable temp counts as an array instruction instead of a
      // mov. Other categories ignore the flag.
      ++(array_operand ? stat_.ArrayInstructionCount : stat_.MovInstructionCount);
      break;
    case C::kMovc:
      ++stat_.MovcInstructionCount;
      break;
    case C::kStaticFlowControl:
      ++stat_.StaticFlowControlCount;
      break;
    case C::kDynamicFlowControl:
      ++stat_.DynamicFlowControlCount;
      break;
    case C::kTextureNormal:
      ++stat_.TextureNormalInstructions;
      break;
    case C::kTextureLoad:
      ++stat_.TextureLoadInstructions;
      break;
    case C::kTextureGradient:
      ++stat_.TextureGradientInstructions;
      break;
    case C::kLod:
      ++stat_.LodInstructions;
      break;
    case C::kInterlocked:
      ++stat_.cInterlockedInstructions;
      break;
    case C::kTextureStore:
      ++stat_.cTextureStoreInstructions;
      break;
    case C::kEmit:
      ++stat_.EmitInstructionCount;
      break;
    case C::kCut:
      ++stat_.CutInstructionCount;
      break;
  }
}

bool DXBCCodeWriter::EmitInstruction(uint32_t opcode_token, std::span<const DXBCDestOperand> dests,
                                     std::span<const DXBCSourceUse> sources) {
  // The opcode token itself. The loops below have to ask for each length with the mask and
  // force_vector that are later used for writing.
  uint32_t length = 1;
  bool array_operand = false;
  for (const DXBCDestOperand& dest : dests) {
    length += dest.Length();
    // Only the operand's own register type counts here; Count uses the result to classify a mov.
    array_operand |= dest.type == D3D10_SB_OPERAND_TYPE_INDEXABLE_TEMP;
  }
  for (const DXBCSourceUse& source : sources) {
    length += source.operand->Length(source.mask, source.force_vector);
    array_operand |= source.operand->type == D3D10_SB_OPERAND_TYPE_INDEXABLE_TEMP;
  }
  // On refusal nothing has been written and no statistic has changed, so the stream stays whole
  // and only this instruction is missing from it.
  if (!Begin(opcode_token, length)) return false;
  // Destinations come before sources, both in the order given by the caller.
  for (const DXBCDestOperand& dest : dests) dest.Write(*this);
  for (const DXBCSourceUse& source : sources) {
    source.operand->Write(*this, source.integer, source.mask, source.force_vector);
  }
  // Strips saturate, test and other control bits, which would otherwise keep the opcode from being
  // found.
  Count(opcode_token & D3D10_SB_OPCODE_TYPE_MASK, array_operand);
  return true;
}

// Encodes an instruction from its table row, which says how each source is read. The numbers of
// operands come from the spans and are not compared with the row, so the caller has to supply what
// the row asks for. control must already be at its place in the opcode token.
bool DXBCCodeWriter::EmitTableInstruction(const DXBCOpcodeInfo& info, uint32_t control,
                                          std::span<const DXBCDestOperand> dests,
                                          std::span<const DXBCSrcOperand> sources, uint32_t integer_sources) {
  uint32_t dest_mask = 0;
  // Sources serve all destinations together, so the masks are joined: writing xy to one and z to
  // the other makes the sources supply xyz, a mask of 0x7.
  for (const DXBCDestOperand& dest : dests) dest_mask |= dest.Mask();
  DXBCSourceUse uses[8];
  // The widest row, sample_d, has five sources, so eight slots are enough for the table; the limit
  // protects the fixed array.
  uint32_t count = uint32_t(std::min<size_t>(sources.size(), 8));
  for (uint32_t i = 0; i < count; ++i) {
    DXBCSourceUse& use = uses[i];
    // Points into the caller's span, which only has to live until this call returns.
    use.operand = &sources[i];
    use.integer = (integer_sources >> i) & 1;
    use.force_vector = false;
    // Apart from kDestMask, the forms do not depend on the destination. A dp2 that writes only w
    // still reads x and y of its sources, since its result is one value.
    switch (SourceForm(info, i)) {
      case F::kDestMask:
        use.mask = dest_mask;
        break;
      case F::kVector:
        use.mask = 0xF;
        use.force_vector = true;
        break;
      case F::kScalar:
        // One component is read, so an immediate takes the short form of two dwords.
        use.mask = 0x1;
        break;
      case F::kXY:
        use.mask = 0x3;
        break;
      case F::kXYZ:
        use.mask = 0x7;
        break;
    }
  }
  uint32_t opcode_token = info.opcode | control;
  return EmitInstruction(opcode_token, dests, std::span<const DXBCSourceUse>(uses, count));
}

// For instructions whose source is read per written component. Bit 0 of integer_sources covers the
// source. The result of EmitInstruction is not passed on, so a refusal shows only in the refusal
// counter; the same holds for the other void emitters.
void DXBCCodeWriter::EmitDestSrc1(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest,
                                  const DXBCSrcOperand& src, uint32_t control) {
  uint32_t mask = dest.Mask();
  DXBCSourceUse uses[] = {{&src, bool(integer_sources & 1), mask, false}};
  EmitInstruction(DXBCOpcodeToken(opcode, control), {&dest, 1}, uses);
}

// Bit i of integer_sources belongs to source i, so 0x3 marks both as integers and 0x1 only the
// first.
void DXBCCodeWriter::EmitDestSrc2(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest,
                                  const DXBCSrcOperand& src0, const DXBCSrcOperand& src1, uint32_t control) {
  uint32_t mask = dest.Mask();
  DXBCSourceUse uses[] = {{&src0, bool(integer_sources & 1), mask, false},
                          {&src1, bool(integer_sources & 2), mask, false}};
  EmitInstruction(DXBCOpcodeToken(opcode, control), {&dest, 1}, uses);
}

// As with two sources, with bit 2 for the third. All three are read through the mask of the
// destination.
void DXBCCodeWriter::EmitDestSrc3(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest,
                                  const DXBCSrcOperand& src0, const DXBCSrcOperand& src1, const DXBCSrcOperand& src2,
                                  uint32_t control) {
  uint32_t mask = dest.Mask();
  DXBCSourceUse uses[] = {{&src0, bool(integer_sources & 1), mask, false},
                          {&src1, bool(integer_sources & 2), mask, false},
                          {&src2, bool(integer_sources & 4), mask, false}};
  EmitInstruction(DXBCOpcodeToken(opcode, control), {&dest, 1}, uses);
}

// Bit 3 of integer_sources marks the fourth source.
void DXBCCodeWriter::EmitDestSrc4(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest,
                                  const DXBCSrcOperand& src0, const DXBCSrcOperand& src1, const DXBCSrcOperand& src2,
                                  const DXBCSrcOperand& src3, uint32_t control) {
  uint32_t mask = dest.Mask();
  DXBCSourceUse uses[] = {{&src0, bool(integer_sources & 1), mask, false},
                          {&src1, bool(integer_sources & 2), mask, false},
                          {&src2, bool(integer_sources & 4), mask, false},
                          {&src3, bool(integer_sources & 8), mask, false}};
  EmitInstruction(DXBCOpcodeToken(opcode, control), {&dest, 1}, uses);
}

// Either destination may be null, which has an empty mask. With null and r0.x, the joined mask is
// 0x1 and the source selects a single component.
void DXBCCodeWriter::EmitDest2Src1(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest0,
                                   const DXBCDestOperand& dest1, const DXBCSrcOperand& src, uint32_t control) {
  uint32_t mask = dest0.Mask() | dest1.Mask();
  DXBCDestOperand dests[] = {dest0, dest1};
  DXBCSourceUse uses[] = {{&src, bool(integer_sources & 1), mask, false}};
  EmitInstruction(DXBCOpcodeToken(opcode, control), dests, uses);
}

// The two-source form, for instructions such as udiv and umul that give two results. Sources again
// cover the components of both destinations.
void DXBCCodeWriter::EmitDest2Src2(uint32_t opcode, uint32_t integer_sources, const DXBCDestOperand& dest0,
                                   const DXBCDestOperand& dest1, const DXBCSrcOperand& src0,
                                   const DXBCSrcOperand& src1, uint32_t control) {
  uint32_t mask = dest0.Mask() | dest1.Mask();
  DXBCDestOperand dests[] = {dest0, dest1};
  DXBCSourceUse uses[] = {{&src0, bool(integer_sources & 1), mask, false},
                          {&src1, bool(integer_sources & 2), mask, false}};
  EmitInstruction(DXBCOpcodeToken(opcode, control), dests, uses);
}

// For conditional instructions such as if, breakc and discard. The one bit chooses whether the
// condition holds on a nonzero or on a zero value, and a single component is tested as an integer.
void DXBCCodeWriter::EmitSrcTest(uint32_t opcode, const DXBCSrcOperand& src, bool test_nonzero) {
  DXBCSourceUse uses[] = {{&src, true, 0x1, false}};
  uint32_t token = (opcode & 0xFF) | (uint32_t(test_nonzero) << D3D10_SB_INSTRUCTION_TEST_BOOLEAN_SHIFT);
  EmitInstruction(token, {}, uses);
}

// The sources always supply four components, whatever the destination writes. Using the mask of
// r0.x instead would shorten them to one component.
void DXBCCodeWriter::EmitDP4(const DXBCDestOperand& dest, const DXBCSrcOperand& src0, const DXBCSrcOperand& src1,
                             bool saturate) {
  DXBCSourceUse uses[] = {{&src0, false, 0xF, false}, {&src1, false, 0xF, false}};
  EmitInstruction(DXBCOpcodeToken(D3D10_SB_OPCODE_DP4, saturate), {&dest, 1}, uses);
}

// mov itself has no number type, so integer_sources matters just for modifiers on a constant:
// negating 1 gives 0xFFFFFFFF as an integer, but 0x80000001 as a float, where only the sign bit
// flips.
void DXBCCodeWriter::EmitMov(const DXBCDestOperand& dest, const DXBCSrcOperand& src, bool saturate,
                             uint32_t integer_sources) {
  EmitDestSrc1(D3D10_SB_OPCODE_MOV, integer_sources, dest, src, saturate);
}

// A single token, with everything but the opcode masked off. It is counted only if Begin accepted
// it.
void DXBCCodeWriter::EmitNoOperands(uint32_t opcode) {
  if (Begin(opcode & 0xFF, 1)) Count(opcode & 0xFF, false);
}

// The stream is written as a destination operand without components, with the stream number as its
// index.
void DXBCCodeWriter::EmitEmitStream(uint32_t stream) {
  DXBCDestOperand dest(D3D11_SB_OPERAND_TYPE_STREAM, 0, 1, stream);
  EmitInstruction(D3D11_SB_OPCODE_EMIT_STREAM, {&dest, 1}, {});
}

void DXBCCodeWriter::EmitCutStream(uint32_t stream) {
  DXBCDestOperand dest(D3D11_SB_OPERAND_TYPE_STREAM, 0, 1, stream);
  EmitInstruction(D3D11_SB_OPCODE_CUT_STREAM, {&dest, 1}, {});
}

// The address is forced to a full vector, while the view's swizzle follows the destination mask,
// as in the table row for this opcode.
void DXBCCodeWriter::EmitLdUAVTyped(const DXBCDestOperand& dest, const DXBCSrcOperand& address,
                                    const DXBCSrcOperand& uav) {
  DXBCSourceUse uses[] = {{&address, true, 0xF, true}, {&uav, false, dest.Mask(), false}};
  EmitInstruction(D3D11_SB_OPCODE_LD_UAV_TYPED, {&dest, 1}, uses);
}

// Address and value are both written as full vectors. integer_value decides how a modifier on a
// constant value is folded, as the view may hold floats or integers.
void DXBCCodeWriter::EmitStoreUAVTyped(const DXBCDestOperand& uav, const DXBCSrcOperand& address,
                                       const DXBCSrcOperand& value, bool integer_value) {
  DXBCSourceUse uses[] = {{&address, true, 0xF, true}, {&value, integer_value, 0xF, true}};
  EmitInstruction(D3D11_SB_OPCODE_STORE_UAV_TYPED, {&uav, 1}, uses);
}

// The address is a single byte offset, read as an integer. The resource swizzle follows the
// destination, so loading into zw selects the third and fourth dwords at that address when the
// swizzle is the identity.
void DXBCCodeWriter::EmitLdRaw(const DXBCDestOperand& dest, const DXBCSrcOperand& byte_address,
                               const DXBCSrcOperand& resource) {
  DXBCSourceUse uses[] = {{&byte_address, true, 0x1, false}, {&resource, false, dest.Mask(), false}};
  EmitInstruction(D3D11_SB_OPCODE_LD_RAW, {&dest, 1}, uses);
}

// The view's write mask says how many dwords are stored, and the value supplies the same
// components.
void DXBCCodeWriter::EmitStoreRaw(const DXBCDestOperand& uav, const DXBCSrcOperand& byte_address,
                                  const DXBCSrcOperand& value) {
  DXBCSourceUse uses[] = {{&byte_address, true, 0x1, false}, {&value, true, uav.Mask(), false}};
  EmitInstruction(D3D11_SB_OPCODE_STORE_RAW, {&uav, 1}, uses);
}

// value1 is null for operations with one value. The array entry then holds a null operand, but the
// span stops before it, so it is never followed. Address and values are each one integer
// component.
void DXBCCodeWriter::EmitAtomic(uint32_t opcode, const DXBCDestOperand& uav, const DXBCSrcOperand& byte_address,
                                const DXBCSrcOperand& value0, const DXBCSrcOperand* value1) {
  DXBCSourceUse uses[] = {{&byte_address, true, 0x1, false}, {&value0, true, 0x1, false}, {value1, true, 0x1, false}};
  EmitInstruction(opcode & 0xFF, {&uav, 1}, std::span<const DXBCSourceUse>(uses, value1 ? 3 : 2));
}

// Shared by ld and ld_ms. It does not go through EmitInstruction, because texel offsets need an
// extra token between the opcode token and the destination; length and statistics are therefore
// handled here.
bool DXBCCodeWriter::EmitTextureLoad(uint32_t opcode, const DXBCDestOperand& dest, const DXBCSrcOperand& address,
                                     uint32_t address_mask, const DXBCSrcOperand& resource,
                                     const DXBCSrcOperand* sample_index, int32_t offset_u, int32_t offset_v,
                                     int32_t offset_w) {
  // With all offsets at zero the extra token is left out and the instruction has its plain form.
  const bool offset = offset_u || offset_v || offset_w;
  // The resource is forced to a full swizzle even when the destination has one component. Address
  // components outside address_mask repeat the lowest one inside it, or become 0 when the address
  // is an immediate.
  const DXBCSourceUse uses[] = {{&address, true, address_mask, true},
                                {&resource, false, dest.Mask(), true},
                                {sample_index, true, 0x1, false}};
  // Keeps the loops below away from the third entry when there is no sample index, as its operand
  // is null.
  const size_t use_count = sample_index ? 3 : 2;
  uint32_t length = 1 + (offset ? 1 : 0) + dest.Length();
  for (size_t i = 0; i < use_count; ++i) length += uses[i].operand->Length(uses[i].mask, uses[i].force_vector);
  // The extended bit announces the offset token and must be set exactly when that token is counted
  // and written.
  if (!Begin(opcode | (offset ? D3D10_SB_OPCODE_EXTENDED_MASK : 0), length)) return false;
  // Each field holds -8 to 7 in two's complement; larger offsets lose their upper bits. An offset
  // of -1 in u alone gives 0xF at bit 9, so the token is 0x1E01.
  if (offset) {
    // Type 1, sample controls: the offsets as 4-bit fields from bit 9.
    Append(1 | (uint32_t(offset_u) & 0xF) << 9 | (uint32_t(offset_v) & 0xF) << 13 | (uint32_t(offset_w) & 0xF) << 17);
  }
  dest.Write(*this);
  for (size_t i = 0; i < use_count; ++i) {
    uses[i].operand->Write(*this, uses[i].integer, uses[i].mask, uses[i].force_vector);
  }
  // Done by hand to the same effect as Count, since both opcodes belong to the texture load
  // category.
  ++stat_.InstructionCount;
  ++stat_.TextureLoadInstructions;
  return true;
}

// ld takes the mip level from the w component of the address. If address_mask leaves out w, a
// register address puts its lowest masked component there, so w belongs in the mask whenever the
// level matters.
bool DXBCCodeWriter::EmitLd(const DXBCDestOperand& dest, const DXBCSrcOperand& address, uint32_t address_mask,
                            const DXBCSrcOperand& resource, int32_t offset_u, int32_t offset_v, int32_t offset_w) {
  return EmitTextureLoad(D3D10_SB_OPCODE_LD, dest, address, address_mask, resource, nullptr, offset_u, offset_v,
                         offset_w);
}

// Passes 0 for the third offset, as multisampled textures have no third texel coordinate to shift.
bool DXBCCodeWriter::EmitLdMs(const DXBCDestOperand& dest, const DXBCSrcOperand& address, uint32_t address_mask,
                              const DXBCSrcOperand& resource, const DXBCSrcOperand& sample_index, int32_t offset_u,
                              int32_t offset_v) {
  return EmitTextureLoad(D3D10_SB_OPCODE_LD_MS, dest, address, address_mask, resource, &sample_index, offset_u,
                         offset_v, 0);
}

// The resource keeps a full swizzle even for a one-component destination. The mask given for the
// sampler has no effect on its token, as samplers have no components in an instruction. The level
// is a single float.
void DXBCCodeWriter::EmitSampleL(const DXBCDestOperand& dest, const DXBCSrcOperand& address,
                                 const DXBCSrcOperand& resource, const DXBCSrcOperand& sampler,
                                 const DXBCSrcOperand& lod) {
  uint32_t mask = dest.Mask();
  DXBCSourceUse uses[] = {
      {&address, false, 0xF, true}, {&resource, false, mask, true}, {&sampler, false, mask, false},
      {&lod, false, 0x1, false}};
  EmitInstruction(D3D10_SB_OPCODE_SAMPLE_L, {&dest, 1}, uses);
}

// Both derivatives are written as full vectors, so this is the longest of the sampling forms: five
// sources, and each immediate vector among them takes five dwords.
void DXBCCodeWriter::EmitSampleD(const DXBCDestOperand& dest, const DXBCSrcOperand& address,
                                 const DXBCSrcOperand& resource, const DXBCSrcOperand& sampler,
                                 const DXBCSrcOperand& x_derivatives, const DXBCSrcOperand& y_derivatives) {
  uint32_t mask = dest.Mask();
  DXBCSourceUse uses[] = {{&address, false, 0xF, true},      {&resource, false, mask, true},
                          {&sampler, false, mask, false},     {&x_derivatives, false, 0xF, true},
                          {&y_derivatives, false, 0xF, true}};
  EmitInstruction(D3D10_SB_OPCODE_SAMPLE_D, {&dest, 1}, uses);
}

// Unlike the sampling calls, the resource is not forced to a vector, so a one-component
// destination selects a single component of the result.
void DXBCCodeWriter::EmitLod(const DXBCDestOperand& dest, const DXBCSrcOperand& address,
                             const DXBCSrcOperand& resource, const DXBCSrcOperand& sampler) {
  uint32_t mask = dest.Mask();
  DXBCSourceUse uses[] = {
      {&address, false, 0xF, true}, {&resource, false, mask, false}, {&sampler, false, mask, false}};
  EmitInstruction(D3D10_1_SB_OPCODE_LOD, {&dest, 1}, uses);
}

// Comments are custom data, whose length stands in a dword of its own, so they do not go through
// Begin and are not refused for their length. The payload has room for a terminating zero: 3
// characters fit in one dword, 4 need two. No statistic changes.
void DXBCCodeWriter::EmitComment(std::string_view text) {
  uint32_t payload_dwords = uint32_t((text.size() + 4) / 4);
  tokens_.reserve(tokens_.size() + 2 + payload_dwords);
  tokens_.push_back(D3D10_SB_OPCODE_CUSTOMDATA | (D3D10_SB_CUSTOMDATA_COMMENT << D3D10_SB_CUSTOMDATA_CLASS_SHIFT));
  // The count includes the opcode token and this length dword.
  tokens_.push_back(2 + payload_dwords);
  size_t start = tokens_.size();
  tokens_.resize(start + payload_dwords);
  // Taken after the resize, which may move the buffer.
  auto* bytes = reinterpret_cast<uint8_t*>(tokens_.data() + start);
  // Fills the bytes after the terminator with a fixed value. For 4 characters the payload is 8
  // bytes: the text, a zero at byte 4 and 0xAB in bytes 5 to 7.
  std::memset(bytes, 0xAB, payload_dwords * 4);
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = 0;
}

// Declarations.

void DXBCCodeWriter::EmitDclGlobalFlags(uint32_t flags) {
  // The mask keeps stray bits out of the opcode and length fields. The flags live in the opcode
  // token, so the declaration is one dword.
  Begin(D3D10_SB_OPCODE_DCL_GLOBAL_FLAGS | (flags & D3D10_SB_GLOBAL_FLAGS_MASK), 1);
}

// The access pattern sits in the opcode token. The operand is followed by the size, counted in
// vectors of four components, and then by the register space.
void DXBCCodeWriter::EmitDclConstantBuffer(const DXBCSrcOperand& operand, uint32_t size_vectors, bool dynamic_indexed,
                                           uint32_t space) {
  uint32_t token = D3D10_SB_OPCODE_DCL_CONSTANT_BUFFER | (uint32_t(dynamic_indexed)
                                                          << D3D10_SB_CONSTANT_BUFFER_ACCESS_PATTERN_SHIFT);
  // The 2 stands for the two dwords appended below. Returning on refusal matters, since they would
  // otherwise land in the stream without an opcode token before them.
  if (!Begin(token, 1 + operand.Length(0xF) + 2)) return;
  operand.Write(*this, false, 0xF, false, true);
  Append(size_vectors);
  Append(space);
}

// The mode is masked to its field. The operand is written in its declaration form, where a sampler
// carries a swizzle.
void DXBCCodeWriter::EmitDclSampler(const DXBCSrcOperand& operand, uint32_t mode, uint32_t space) {
  uint32_t token = D3D10_SB_OPCODE_DCL_SAMPLER | ((mode << D3D10_SB_SAMPLER_MODE_SHIFT) & D3D10_SB_SAMPLER_MODE_MASK);
  if (!Begin(token, 1 + operand.Length(0xF) + 1)) return;
  operand.Write(*this, false, 0xF, false, true);
  Append(space);
}

// A raw buffer needs no dimension or return type, so only the register space follows the operand.
void DXBCCodeWriter::EmitDclResourceRaw(const DXBCSrcOperand& operand, uint32_t space) {
  if (!Begin(D3D11_SB_OPCODE_DCL_RESOURCE_RAW, 1 + operand.Length(0xF) + 1)) return;
  operand.Write(*this, true, 0xF, false, true);
  Append(space);
}

// Dimension and sample count are masked into the opcode token, while the return type token follows
// the operand unchanged and comes before the space.
void DXBCCodeWriter::EmitDclResource(uint32_t dimension, uint32_t return_type_token, const DXBCSrcOperand& operand,
                                     uint32_t space, uint32_t sample_count) {
  uint32_t token = D3D10_SB_OPCODE_DCL_RESOURCE |
                   ((dimension << D3D10_SB_RESOURCE_DIMENSION_SHIFT) & D3D10_SB_RESOURCE_DIMENSION_MASK) |
                   ((sample_count << D3D10_SB_RESOURCE_SAMPLE_COUNT_SHIFT) & D3D10_SB_RESOURCE_SAMPLE_COUNT_MASK);
  if (!Begin(token, 1 + operand.Length(0xF) + 2)) return;
  operand.Write(*this, false, 0xF, false, true);
  Append(return_type_token);
  Append(space);
}

// The flags are masked, so bits that are not view flags cannot alter the opcode or the length.
void DXBCCodeWriter::EmitDclUAVRaw(uint32_t flags, const DXBCSrcOperand& operand, uint32_t space) {
  uint32_t token = D3D11_SB_OPCODE_DCL_UNORDERED_ACCESS_VIEW_RAW | (flags & D3D11_SB_UAV_FLAGS_MASK);
  if (!Begin(token, 1 + operand.Length(0xF) + 1)) return;
  operand.Write(*this, true, 0xF, false, true);
  Append(space);
}

// Laid out like a typed resource declaration, with the view flags in the opcode token and no
// sample count.
void DXBCCodeWriter::EmitDclUAVTyped(uint32_t dimension, uint32_t flags, uint32_t return_type_token,
                                     const DXBCSrcOperand& operand, uint32_t space) {
  uint32_t token = D3D11_SB_OPCODE_DCL_UNORDERED_ACCESS_VIEW_TYPED |
                   ((dimension << D3D10_SB_RESOURCE_DIMENSION_SHIFT) & D3D10_SB_RESOURCE_DIMENSION_MASK) |
                   (flags & D3D11_SB_UAV_FLAGS_MASK);
  if (!Begin(token, 1 + operand.Length(0xF) + 2)) return;
  operand.Write(*this, false, 0xF, false, true);
  Append(return_type_token);
  Append(space);
}

// Common body of the input and output declarations. A null name means that no system value
// follows, and the length has to allow for it in the same way. The declaration counter rises only
// when the declaration was accepted.
void DXBCCodeWriter::EmitDclOperandName(uint32_t opcode_token, const DXBCDestOperand& dest, const uint32_t* name) {
  if (!Begin(opcode_token, 1 + dest.Length() + (name ? 1 : 0))) return;
  dest.Write(*this, true);
  if (name) Append(*name);
  ++stat_.DclCount;
}

void DXBCCodeWriter::EmitDclInput(const DXBCDestOperand& dest) {
  EmitDclOperandName(D3D10_SB_OPCODE_DCL_INPUT, dest, nullptr);
}

// The name is passed as a pointer to this function's own parameter, which is fine because it is
// read before the call returns.
void DXBCCodeWriter::EmitDclInputSGV(const DXBCDestOperand& dest, uint32_t name) {
  EmitDclOperandName(D3D10_SB_OPCODE_DCL_INPUT_SGV, dest, &name);
}

void DXBCCodeWriter::EmitDclInputSIV(const DXBCDestOperand& dest, uint32_t name) {
  EmitDclOperandName(D3D10_SB_OPCODE_DCL_INPUT_SIV, dest, &name);
}

// The interpolation mode goes into the opcode token, masked to its field, so the declaration is no
// longer than a plain input.
void DXBCCodeWriter::EmitDclInputPS(uint32_t interpolation, const DXBCDestOperand& dest) {
  EmitDclOperandName(D3D10_SB_OPCODE_DCL_INPUT_PS | ((interpolation << D3D10_SB_INPUT_INTERPOLATION_MODE_SHIFT) &
                                                     D3D10_SB_INPUT_INTERPOLATION_MODE_MASK),
                     dest, nullptr);
}

void DXBCCodeWriter::EmitDclInputPSSGV(const DXBCDestOperand& dest, uint32_t name) {
  EmitDclOperandName(D3D10_SB_OPCODE_DCL_INPUT_PS_SGV, dest, &name);
}

// Carries both extras: the mode in the opcode token and the system value as the last dword.
void DXBCCodeWriter::EmitDclInputPSSIV(uint32_t interpolation, const DXBCDestOperand& dest, uint32_t name) {
  EmitDclOperandName(D3D10_SB_OPCODE_DCL_INPUT_PS_SIV | ((interpolation << D3D10_SB_INPUT_INTERPOLATION_MODE_SHIFT) &
                                                         D3D10_SB_INPUT_INTERPOLATION_MODE_MASK),
                     dest, &name);
}

void DXBCCodeWriter::EmitDclOutput(const DXBCDestOperand& dest) {
  EmitDclOperandName(D3D10_SB_OPCODE_DCL_OUTPUT, dest, nullptr);
}

void DXBCCodeWriter::EmitDclOutputSIV(const DXBCDestOperand& dest, uint32_t name) {
  EmitDclOperandName(D3D10_SB_OPCODE_DCL_OUTPUT_SIV, dest, &name);
}

// Returns the position of the count in the token buffer, so that it can be filled in once the real
// number of temps is known. Changing that dword later does not update the statistic. The statistic
// is replaced and not added to, so the last declaration stands.
uint32_t DXBCCodeWriter::EmitDclTemps(uint32_t count) {
  Begin(D3D10_SB_OPCODE_DCL_TEMPS, 2);
  // Read after Begin has added the opcode token and before the count is appended, so it is the
  // index of the count itself.
  uint32_t position = uint32_t(tokens_.size());
  Append(count);
  stat_.TempRegisterCount = count;
  return position;
}

// The statistic adds up the sizes of all arrays: arrays of 4 and 8 registers give 12.
void DXBCCodeWriter::EmitDclIndexableTemp(uint32_t register_index, uint32_t size, uint32_t components) {
  Begin(D3D10_SB_OPCODE_DCL_INDEXABLE_TEMP, 4);
  Append(register_index);
  Append(size);
  Append(components);
  stat_.TempArrayCount += size;
}

// The count is masked in the token but kept whole in the statistics. The output control point
// count goes to the same statistic, so the later of the two declarations stands.
void DXBCCodeWriter::EmitDclInputControlPointCount(uint32_t count) {
  Begin(D3D11_SB_OPCODE_DCL_INPUT_CONTROL_POINT_COUNT |
            ((count << D3D11_SB_INPUT_CONTROL_POINT_COUNT_SHIFT) & D3D11_SB_INPUT_CONTROL_POINT_COUNT_MASK),
        1);
  stat_.cControlPoints = count;
}

// Held entirely in the opcode token; the statistic repeats the domain as passed in.
void DXBCCodeWriter::EmitDclTessellatorDomain(uint32_t domain) {
  Begin(D3D11_SB_OPCODE_DCL_TESS_DOMAIN | ((domain << D3D11_SB_TESS_DOMAIN_SHIFT) & D3D11_SB_TESS_DOMAIN_MASK), 1);
  stat_.TessellatorDomain = domain;
}

// Marks where a hull shader phase begins. It is not counted as an instruction.
void DXBCCodeWriter::EmitHSPhase(uint32_t opcode) { Begin(opcode, 1); }

// Overwrites the control point statistic that the input count may have set before.
void DXBCCodeWriter::EmitDclOutputControlPointCount(uint32_t count) {
  Begin(D3D11_SB_OPCODE_DCL_OUTPUT_CONTROL_POINT_COUNT |
            ((count << D3D11_SB_OUTPUT_CONTROL_POINT_COUNT_SHIFT) & D3D11_SB_OUTPUT_CONTROL_POINT_COUNT_MASK),
        1);
  stat_.cControlPoints = count;
}

// The mask limits the token field to valid bits, while the statistic keeps the argument itself.
void DXBCCodeWriter::EmitDclTessellatorPartitioning(uint32_t partitioning) {
  Begin(D3D11_SB_OPCODE_DCL_TESS_PARTITIONING |
            ((partitioning << D3D11_SB_TESS_PARTITIONING_SHIFT) & D3D11_SB_TESS_PARTITIONING_MASK),
        1);
  stat_.HSPartitioning = partitioning;
}

void DXBCCodeWriter::EmitDclTessellatorOutputPrimitive(uint32_t primitive) {
  Begin(D3D11_SB_OPCODE_DCL_TESS_OUTPUT_PRIMITIVE |
            ((primitive << D3D11_SB_TESS_OUTPUT_PRIMITIVE_SHIFT) & D3D11_SB_TESS_OUTPUT_PRIMITIVE_MASK),
        1);
  stat_.HSOutputPrimitive = primitive;
}

// Takes the bits of a float, not a whole number: a factor of 64.0 is passed as 0x42800000.
void DXBCCodeWriter::EmitDclHSMaxTessFactor(uint32_t factor_bits) {
  Begin(D3D11_SB_OPCODE_DCL_HS_MAX_TESSFACTOR, 2);
  Append(factor_bits);
}

// The opcode says whether the count is for a fork or a join phase; it is written as a full dword
// and leaves the statistics alone.
void DXBCCodeWriter::EmitDclHSPhaseInstanceCount(uint32_t opcode, uint32_t count) {
  Begin(opcode, 2);
  Append(count);
}

// The three sizes are separate dwords after the opcode token, which gives the fixed length of 4.
void DXBCCodeWriter::EmitDclThreadGroup(uint32_t x, uint32_t y, uint32_t z) {
  Begin(D3D11_SB_OPCODE_DCL_THREAD_GROUP, 4);
  Append(x);
  Append(y);
  Append(z);
}

// Expects a value of the primitive enumeration, not of the topology one used for the output.
void DXBCCodeWriter::EmitDclGSInputPrimitive(uint32_t primitive) {
  Begin(D3D10_SB_OPCODE_DCL_GS_INPUT_PRIMITIVE |
            ((primitive << D3D10_SB_GS_INPUT_PRIMITIVE_SHIFT) & D3D10_SB_GS_INPUT_PRIMITIVE_MASK),
        1);
  stat_.InputPrimitive = primitive;
}

void DXBCCodeWriter::EmitDclGSOutputTopology(uint32_t topology) {
  Begin(D3D10_SB_OPCODE_DCL_GS_OUTPUT_PRIMITIVE_TOPOLOGY |
            ((topology << D3D10_SB_GS_OUTPUT_PRIMITIVE_TOPOLOGY_SHIFT) & D3D10_SB_GS_OUTPUT_PRIMITIVE_TOPOLOGY_MASK),
        1);
  stat_.GSOutputTopology = topology;
}

// The count has its own dword, so it is written unmasked, and the statistic holds the same number.
void DXBCCodeWriter::EmitDclMaxOutputVertexCount(uint32_t count) {
  Begin(D3D10_SB_OPCODE_DCL_MAX_OUTPUT_VERTEX_COUNT, 2);
  Append(count);
  stat_.GSMaxOutputVertexCount = count;
}

// Writes the operand itself instead of using EmitDclOperandName, so a stream does not add to the
// declaration counter.
void DXBCCodeWriter::EmitDclStream(uint32_t stream) {
  DXBCDestOperand dest(D3D11_SB_OPERAND_TYPE_STREAM, 0, 1, stream);
  if (!Begin(D3D11_SB_OPCODE_DCL_STREAM, 1 + dest.Length())) return;
  dest.Write(*this, true);
}

}  // namespace qel::gpu
