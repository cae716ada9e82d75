/*
 * Emits single instructions and declarations through DXBCCodeWriter and compares the dwords with
 * hand-computed tokens. The writer appends to a token vector and counts in a DXBCStatistics, both
 * owned by the test, so a test can clear the tokens between emits while the counts go on adding
 * up. Operands are built as DXBCSrcOperand and DXBCDestOperand, and their final form depends on
 * the destination mask, the operand type and whether a declaration is being written. In the
 * expected opcode tokens the opcode is in the low bits, declaration controls start at bit 11, the
 * length in dwords starts at bit 24, and bit 31 announces an extended token.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "gpu/d3d12/dxbc/dxbc_code_writer.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu {
namespace {

using namespace dxbc;
using Words = std::vector<uint32_t>;

// The two targets are declared before the writer that is constructed from them, because members
// are initialized in declaration order. The empty braces zero the statistics, so each Writer
// starts counting from nothing.
struct Writer {
  Words tokens;
  DXBCStatistics stat{};
  DXBCCodeWriter writer{tokens, stat};
};

// The bit pattern of a float as it appears in a token stream; F(1.0f) is 0x3F800000.
uint32_t F(float value) { return std::bit_cast<uint32_t>(value); }

// Sources of a mov: the immediate forms by destination mask, the modifiers
// applied to immediates, the swizzle rebuilt for the destination's mask, and
// register selections.
TEST(DXBCCodeWriter, SourceForms) {
  // Four different values, so an expected token shows which component was picked.
  const DXBCSrcOperand one_to_four = DXBCSrcOperand::Float(1.0f, 2.0f, 3.0f, 4.0f);
  // In an operand token, the low two bits give the component count, the next two the selection
  // mode, and bits 4 to 11 the swizzle. 0x00100D56 therefore holds swizzle 0xD5, which reads y, y,
  // y, w. In swizzle 0x1B the lowest two bits belong to x and are 3, so it reads wzyx. The integer
  // field decides how a modifier changes an immediate: negating integer 5 gives 0xFFFFFFFB, while
  // negating a float only flips bit 31.
  struct Case {
    const char* what;
    uint32_t dest_mask;
    DXBCSrcOperand source;
    uint32_t integer;
    Words source_tokens;
  } cases[] = {
      {"immediate for xy: four values, zeros outside the mask", 0x3, one_to_four, 0,
       {0x00004E46, F(1.0f), F(2.0f), 0, 0}},
      {"immediate for y: one component, the y value", 0x2, one_to_four, 0, {0x00004001, F(2.0f)}},
      {"float negate flips the sign bit, no extended token", 0x1, -DXBCSrcOperand::Float(1.0f), 0,
       {0x00004001, 0xBF800000}},
      {"float abs then negate", 0x1, -DXBCSrcOperand::Float(2.0f).Abs(), 0, {0x00004001, 0xC0000000}},
      {"float abs of -2", 0x1, DXBCSrcOperand::Float(-2.0f).Abs(), 0, {0x00004001, F(2.0f)}},
      {"integer negate of 5", 0x1, -DXBCSrcOperand::Immediate(5), 1, {0x00004001, 0xFFFFFFFB}},
      {"integer abs of -7", 0x1, DXBCSrcOperand::Immediate(0xFFFFFFF9).Abs(), 1, {0x00004001, 7}},
      {"integer abs then negate of -7", 0x1, -DXBCSrcOperand::Immediate(0xFFFFFFF9).Abs(), 1,
       {0x00004001, 0xFFFFFFF9}},
      {"integer negate of the most negative stays", 0x1, -DXBCSrcOperand::Immediate(0x80000000), 1,
       {0x00004001, 0x80000000}},
      {"immediate swizzle picks per component", 0xF, one_to_four.Swizzle(0x1B), 0,
       {0x00004E46, F(4.0f), F(3.0f), F(2.0f), F(1.0f)}},
      {"r2 for yw: x and z take y", 0xA, DXBCSrcOperand::Temp(2), 0, {0x00100D56, 2}},
      {"r2 for xz: y and w take x", 0x5, DXBCSrcOperand::Temp(2), 0, {0x00100206, 2}},
      {"r2 for xyzw", 0xF, DXBCSrcOperand::Temp(2), 0, {0x00100E46, 2}},
      {"r2.wzyx for z: select-1 of y", 0x4, DXBCSrcOperand::Temp(2, 0x1B), 0, {0x0010001A, 2}},
      {"r2 for x: select-1 of x", 0x1, DXBCSrcOperand::Temp(2), 0, {0x0010000A, 2}},
      {"negate: extended token NEG", 0x1, -DXBCSrcOperand::Temp(2), 0, {0x8010000A, 0x41, 2}},
      {"abs: extended token ABS", 0x1, DXBCSrcOperand::Temp(2).Abs(), 0, {0x8010000A, 0x81, 2}},
      {"abs and negate: ABSNEG", 0x1, -DXBCSrcOperand::Temp(2).Abs(), 0, {0x8010000A, 0xC1, 2}},
      {"input coverage in an instruction: a four-component register", 0x1,
       DXBCSrcOperand(D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK), 1, {0x0002300A}},
      {"primitive id: one component", 0x1, DXBCSrcOperand(D3D10_SB_OPERAND_TYPE_INPUT_PRIMITIVEID), 1, {0x0000B001}},
      {"primitive id for a vector: xxxx", 0x3, DXBCSrcOperand(D3D10_SB_OPERAND_TYPE_INPUT_PRIMITIVEID), 1,
       {0x0000B006}},
  };
  for (const Case& c : cases) {
    Writer w;
    w.writer.EmitMov(DXBCDestOperand::Temp(1, c.dest_mask), c.source, false, c.integer);
    // The destination is r1: a four-component temp operand in mask mode with one index, its mask
    // in bits 4 to 7, followed by the register number. Mask 0x3 gives 0x00100032. The leading 0
    // holds the place of the opcode token.
    Words expected = {0, 0x00100002u | (c.dest_mask << 4), 1};
    expected.insert(expected.end(), c.source_tokens.begin(), c.source_tokens.end());
    // The opcode token can only be filled in once the source tokens are appended, since it holds
    // the total length. For the xy immediate that is 3 + 5 = 8 dwords, so the token is 0x08000036.
    expected[0] = 0x36u | uint32_t(expected.size()) << 24;
    EXPECT_EQ(w.tokens, expected) << c.what;
    EXPECT_EQ(w.stat.InstructionCount, 1u) << c.what;
    EXPECT_EQ(w.stat.MovInstructionCount, 1u) << c.what;
  }
}

// The length of the mov of (1, 2, 3, 4): 1 + 2 + 5 for xy, 1 + 2 + 2 for y.
TEST(DXBCCodeWriter, ImmediateLengthFollowsTheMask) {
  for (auto [mask, length] : {std::pair{0x3u, 8u}, std::pair{0x2u, 5u}}) {
    Writer w;
    w.writer.EmitMov(DXBCDestOperand::Temp(1, mask), DXBCSrcOperand::Float(1.0f, 2.0f, 3.0f, 4.0f));
    // The length stored in the token has to match the dwords really written, because a reader uses
    // it to find the next instruction.
    EXPECT_EQ(w.tokens[0] >> 24, length);
    EXPECT_EQ(w.tokens.size(), length);
  }
}

// Indices: immediate, relative alone (no zero offset written), and both; a
// mov through the indexable temp counts as an array instruction.
TEST(DXBCCodeWriter, IndexForms) {
  // A relative index is an operand of its own: 0x0010002A selects the single component z of a
  // temp, and the 5 after it is the register. When there is also an offset, the offset comes
  // first.
  struct Case {
    const char* what;
    DXBCOperandIndex index;
    uint32_t representation;
    Words dwords;
  } cases[] = {
      {"immediate 3", 3, D3D10_SB_OPERAND_INDEX_IMMEDIATE32, {3}},
      {"r5.z", DXBCOperandIndex::Relative(5, 2), D3D10_SB_OPERAND_INDEX_RELATIVE, {0x0010002A, 5}},
      {"r5.z + 3", DXBCOperandIndex::Relative(5, 2, 3), D3D10_SB_OPERAND_INDEX_IMMEDIATE32_PLUS_RELATIVE,
       {3, 0x0010002A, 5}},
  };
  for (const Case& c : cases) {
    // Length is checked against the same dwords that the mov below must write, so the predicted
    // and the written size cannot drift apart.
    EXPECT_EQ(c.index.Length(), c.dwords.size()) << c.what;
    Writer w;
    // The destination is x0[index].xyzw. Its first index, the array number 0, is a plain
    // immediate, and only the second one varies between the cases.
    DXBCDestOperand dest(D3D10_SB_OPERAND_TYPE_INDEXABLE_TEMP, 0xF, 2, 0, c.index);
    w.writer.EmitMov(dest, DXBCSrcOperand::Temp(1));
    // 0x002030F2 is an indexable temp with two indices and mask xyzw. The second index's
    // representation goes in at bit 25; the first one's, just below it, stays 0 for an immediate.
    // The last 0 is the array number.
    Words expected = {0, 0x002030F2u | c.representation << 25, 0};
    expected.insert(expected.end(), c.dwords.begin(), c.dwords.end());
    expected.insert(expected.end(), {0x00100E46, 1});
    expected[0] = 0x36u | uint32_t(expected.size()) << 24;
    EXPECT_EQ(w.tokens, expected) << c.what;
    EXPECT_EQ(w.stat.ArrayInstructionCount, 1u) << c.what;
    // The array counter replaces the mov counter here; the instruction does not count in both.
    EXPECT_EQ(w.stat.MovInstructionCount, 0u) << c.what;
  }
}

// Operand forms that depend on the type and on declarations.
TEST(DXBCCodeWriter, ComponentFormsByType) {
  Writer w;
  // The same sampler in two forms: a declaration names a range with three indices (id, lower and
  // upper bound), while an instruction uses two, the range id and the register.
  DXBCSrcOperand sampler = DXBCSrcOperand::Range(D3D10_SB_OPERAND_TYPE_SAMPLER, 0, 0, 0);
  DXBCSrcOperand sampler_in_instruction(D3D10_SB_OPERAND_TYPE_SAMPLER, 0xE4, 2, 0, 0);
  DXBCSrcOperand texture(D3D10_SB_OPERAND_TYPE_RESOURCE, 0xE4, 2, 1, 1);
  // Swizzle 0x04 on the coordinate reads xyxx. The level of detail is written as one component
  // although the destination mask is xyzw, and the whole instruction comes to 13 dwords, 0x0D in
  // the opcode token.
  w.writer.EmitSampleL(DXBCDestOperand::Temp(0), DXBCSrcOperand::Temp(1, 0x04), texture, sampler_in_instruction,
                       DXBCSrcOperand::Float(0.0f));
  Words sample = {0x0D000048, 0x001000F2, 0, 0x00100046, 1, 0x00207E46, 1, 1, 0x00206000, 0, 0, 0x00004001, 0};
  EXPECT_EQ(w.tokens, sample) << "a sampler has no components in an instruction";
  EXPECT_EQ(w.stat.TextureNormalInstructions, 1u);

  // Only the tokens are cleared, so the next comparison sees just the declaration.
  w.tokens.clear();
  w.writer.EmitDclSampler(sampler, D3D10_SB_SAMPLER_MODE_DEFAULT, 0);
  EXPECT_EQ(w.tokens, (Words{0x0600005A, 0x00306E46, 0, 0, 0, 0})) << "four components (xyzw) in its declaration";

  // The declaration flag matters for input coverage: the same operand is a one-component register
  // when declared (0x00023001) and a four-component one with mask x in an instruction
  // (0x00023012).
  struct Dest {
    const char* what;
    DXBCDestOperand dest;
    bool declaration;
    uint32_t token;
  } dests[] = {
      {"input coverage declared: one component", DXBCDestOperand(D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK, 0x1), true,
       0x00023001},
      {"input coverage in an instruction: mask mode", DXBCDestOperand(D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK, 0x1),
       false, 0x00023012},
      {"output depth", DXBCDestOperand(D3D10_SB_OPERAND_TYPE_OUTPUT_DEPTH, 0xF), false, 0x0000C001},
      {"output coverage", DXBCDestOperand(D3D10_SB_OPERAND_TYPE_OUTPUT_COVERAGE_MASK, 0), false, 0x0000F001},
      {"depth less-equal", DXBCDestOperand(D3D11_SB_OPERAND_TYPE_OUTPUT_DEPTH_LESS_EQUAL, 0), false, 0x00027001},
      {"null", DXBCDestOperand::Null(), false, 0x0000D000},
      {"no mask: no components", DXBCDestOperand(D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW, 0), false, 0x0001E000},
  };
  for (const Dest& d : dests) {
    Words tokens;
    DXBCStatistics stat{};
    DXBCCodeWriter writer(tokens, stat);
    // The operand is written directly, without an instruction around it, so the vector holds
    // nothing but its token.
    d.dest.Write(writer, d.declaration);
    // The braces matter: Words{token} is a vector of one element, while Words(token) would be that
    // many zeros.
    EXPECT_EQ(tokens, Words{d.token}) << d.what;
  }
  // Mask reports what the operand type can hold, not what was passed in. Depth has a single
  // component, so 0xF becomes 1, and samplers and labels have none.
  EXPECT_EQ(DXBCDestOperand(D3D10_SB_OPERAND_TYPE_OUTPUT_DEPTH, 0xF).Mask(), 1u);
  EXPECT_EQ(DXBCDestOperand(D3D10_SB_OPERAND_TYPE_SAMPLER, 0xF).Mask(), 0u);
  EXPECT_EQ(DXBCDestOperand(D3D10_SB_OPERAND_TYPE_LABEL, 0xF).Mask(), 0u);
}

// Every instruction adds 1 to InstructionCount and to its class's counter;
// comments count in nothing.
TEST(DXBCCodeWriter, StatisticsByClass) {
  const DXBCDestOperand r0 = DXBCDestOperand::Temp(0, 0x1);
  const DXBCSrcOperand r1 = DXBCSrcOperand::Temp(1);
  const DXBCDestOperand u0(D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW, 0x1, 2, 0, 0);
  const DXBCSrcOperand t0(D3D10_SB_OPERAND_TYPE_RESOURCE, 0xE4, 2, 0, 0);
  const DXBCSrcOperand s0(D3D10_SB_OPERAND_TYPE_SAMPLER, 0xE4, 2, 0, 0);
  // Every lambda takes the full set of operands so that all rows share one function pointer type;
  // it must capture nothing to convert to it. The counter is a pointer to the statistics field
  // that the row expects to rise, and instructions is the number of instructions the row emits.
  struct Case {
    const char* what;
    void (*emit)(DXBCCodeWriter&, const DXBCDestOperand&, const DXBCSrcOperand&, const DXBCDestOperand&,
                 const DXBCSrcOperand&, const DXBCSrcOperand&);
    uint32_t DXBCStatistics::*counter;
    uint32_t instructions;
  } cases[] = {
      {"add", [](DXBCCodeWriter& w, auto& d, auto& s, auto&, auto&, auto&) { w.EmitDestSrc2(D3D10_SB_OPCODE_ADD, 0, d, s, s); },
       &DXBCStatistics::FloatInstructionCount, 1},
      {"dp4", [](DXBCCodeWriter& w, auto& d, auto& s, auto&, auto&, auto&) { w.EmitDP4(d, s, s); },
       &DXBCStatistics::FloatInstructionCount, 1},
      {"iadd", [](DXBCCodeWriter& w, auto& d, auto& s, auto&, auto&, auto&) { w.EmitDestSrc2(D3D10_SB_OPCODE_IADD, 3, d, s, s); },
       &DXBCStatistics::IntInstructionCount, 1},
      {"bfi", [](DXBCCodeWriter& w, auto& d, auto& s, auto&, auto&, auto&) { w.EmitDestSrc4(D3D11_SB_OPCODE_BFI, 15, d, s, s, s, s); },
       &DXBCStatistics::UintInstructionCount, 1},
      {"udiv", [](DXBCCodeWriter& w, auto& d, auto& s, auto&, auto&, auto&) {
         // udiv has two destinations, the quotient and the remainder. The null operand fills the
         // second place when only the quotient is wanted.
         w.EmitDest2Src2(D3D10_SB_OPCODE_UDIV, 3, d, DXBCDestOperand::Null(), s, s);
       }, &DXBCStatistics::UintInstructionCount, 1},
      {"ftou", [](DXBCCodeWriter& w, auto& d, auto& s, auto&, auto&, auto&) { w.EmitDestSrc1(D3D10_SB_OPCODE_FTOU, 0, d, s); },
       &DXBCStatistics::ConversionInstructionCount, 1},
      {"movc", [](DXBCCodeWriter& w, auto& d, auto& s, auto&, auto&, auto&) { w.EmitDestSrc3(D3D10_SB_OPCODE_MOVC, 1, d, s, s, s); },
       &DXBCStatistics::MovcInstructionCount, 1},
      {"case, default, ret", [](DXBCCodeWriter& w, auto&, auto& s, auto&, auto&, auto&) {
         w.EmitSrcTest(D3D10_SB_OPCODE_CASE, s);
         w.EmitDefault();
         w.EmitRet();
       }, &DXBCStatistics::StaticFlowControlCount, 3},
      {"if, loop, switch, retc", [](DXBCCodeWriter& w, auto&, auto& s, auto&, auto&, auto&) {
         // These four count as dynamic flow control, unlike the case, default and plain ret of the
         // row above, which count as static.
         w.EmitSrcTest(D3D10_SB_OPCODE_IF, s, true);
         w.EmitLoop();
         w.EmitSrcTest(D3D10_SB_OPCODE_SWITCH, s);
         w.EmitSrcTest(D3D10_SB_OPCODE_RETC, s, false);
       }, &DXBCStatistics::DynamicFlowControlCount, 4},
      {"ld_raw, ld_uav_typed", [](DXBCCodeWriter& w, auto& d, auto& s, auto& u, auto& t, auto&) {
         w.EmitLdRaw(d, s, t);
         w.EmitLdUAVTyped(d, s, DXBCSrcOperand(D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW, 0xE4, 2, 0, 0));
         (void)u;
       }, &DXBCStatistics::TextureLoadInstructions, 2},
      {"sample_d", [](DXBCCodeWriter& w, auto& d, auto& s, auto&, auto& t, auto& sampler) {
         w.EmitSampleD(d, s, t, sampler, s, s);
       }, &DXBCStatistics::TextureGradientInstructions, 1},
      {"lod", [](DXBCCodeWriter& w, auto& d, auto& s, auto&, auto& t, auto& sampler) { w.EmitLod(d, s, t, sampler); },
       &DXBCStatistics::LodInstructions, 1},
      {"atomic_or", [](DXBCCodeWriter& w, auto&, auto& s, auto& u, auto&, auto&) {
         w.EmitAtomic(D3D11_SB_OPCODE_ATOMIC_OR, u, s, s);
       }, &DXBCStatistics::cInterlockedInstructions, 1},
      {"store_raw, store_uav_typed", [](DXBCCodeWriter& w, auto&, auto& s, auto& u, auto&, auto&) {
         w.EmitStoreRaw(u, s, s);
         w.EmitStoreUAVTyped(u, s, s);
       }, &DXBCStatistics::cTextureStoreInstructions, 2},
  };
  for (const Case& c : cases) {
    Writer w;
    c.emit(w.writer, r0, r1, u0, t0, s0);
    EXPECT_EQ(w.stat.*(c.counter), c.instructions) << c.what;
    EXPECT_EQ(w.stat.InstructionCount, c.instructions) << c.what;
    uint32_t total = 0;
    // The statistics are read as a flat run of 32-bit counters. Index 0, InstructionCount, is left
    // out, as it would double the sum. The sum shows that an instruction did not also raise a
    // second class counter, which the check of the expected counter alone would miss. It depends
    // on the struct's layout: a class counter moved past index 36 would drop out of it.
    const auto* counters = reinterpret_cast<const uint32_t*>(&w.stat);
    for (uint32_t i = 1; i < 37; ++i) total += counters[i];
    EXPECT_EQ(total, c.instructions) << c.what << ": one class counter per instruction";
  }

  Writer w;
  // These seven instructions belong to no class. They raise InstructionCount and nothing else.
  w.writer.EmitElse();
  w.writer.EmitEndIf();
  w.writer.EmitEndLoop();
  w.writer.EmitEndSwitch();
  w.writer.EmitBreak();
  w.writer.EmitContinue();
  w.writer.EmitSrcTest(D3D10_SB_OPCODE_DISCARD, r1, true);
  EXPECT_EQ(w.stat.InstructionCount, 7u);
  // Comparing with a struct in which only InstructionCount is set covers all the other fields at
  // once, including any added later.
  DXBCStatistics only_instructions{};
  only_instructions.InstructionCount = 7;
  EXPECT_EQ(std::memcmp(&w.stat, &only_instructions, sizeof(only_instructions)), 0) << "no class counter";

  Writer comment;
  comment.writer.EmitComment("abcd");
  // A comment is a data block: its length is a dword of its own rather than bits of the first
  // token. The text is packed with its first character in the lowest byte, so "abcd" is
  // 0x64636261. The terminating zero needs another dword, padded with 0xAB, which makes 4 dwords
  // in all.
  EXPECT_EQ(comment.tokens, (Words{0x00000035, 4, 0x64636261, 0xABABAB00}));
  DXBCStatistics nothing{};
  EXPECT_EQ(std::memcmp(&comment.stat, &nothing, sizeof(nothing)), 0);
}

// An instruction of more than 127 dwords is refused whole; 127 fits.
TEST(DXBCCodeWriter, InstructionLengthLimit) {
  // Each source: token, modifier, and two indices of immediate plus relative.
  DXBCSrcOperand wide(D3D10_SB_OPERAND_TYPE_INDEXABLE_TEMP, 0xE4, 2, DXBCOperandIndex::Relative(1, 0, 5),
                      DXBCOperandIndex::Relative(2, 1, 6));
  // The modifier adds an extended token. With it the operand takes 1 + 1 + 2 * 3 = 8 dwords, each
  // index being an offset, a register token and a register number.
  wide.absolute = true;
  ASSERT_EQ(wide.Length(0xF), 8u);
  DXBCSrcOperand four(D3D10_SB_OPERAND_TYPE_TEMP, 0xE4, 1, DXBCOperandIndex::Relative(3, 0, 1));
  ASSERT_EQ(four.Length(0xF), 4u);
  DXBCDestOperand dest = DXBCDestOperand::Temp(0);

  // The uses hold pointers to the operands, so wide and four must outlive the vector. The total is
  // 1 for the opcode token, 2 for the destination, 15 * 8 for the wide sources and 4 for the last:
  // 127, the most that the seven length bits below bit 31 can hold.
  std::vector<DXBCSourceUse> uses(15, DXBCSourceUse{&wide, false, 0xF, false});
  uses.push_back({&four, false, 0xF, false});
  Writer fits;
  // The mov is only a carrier here: sixteen sources are accepted, so the number of operands is not
  // checked against the opcode.
  EXPECT_TRUE(fits.writer.EmitInstruction(D3D10_SB_OPCODE_MOV, {&dest, 1}, uses));
  EXPECT_EQ(fits.tokens.size(), 127u);
  EXPECT_EQ(fits.tokens[0] >> 24, 127u);
  EXPECT_EQ(fits.writer.refused_count(), 0u);

  // Trading the source of 4 dwords for one of 8 raises the total to 131.
  uses.back() = {&wide, false, 0xF, false};
  Writer refused;
  // The ret written first shows that a refusal leaves earlier output alone: its one token and its
  // one count are all that remain afterwards.
  refused.writer.EmitRet();
  EXPECT_FALSE(refused.writer.EmitInstruction(D3D10_SB_OPCODE_MOV, {&dest, 1}, uses));
  EXPECT_EQ(refused.tokens.size(), 1u) << "nothing of the refused instruction is written";
  EXPECT_EQ(refused.writer.refused_count(), 1u);
  EXPECT_EQ(refused.writer.last_refused_length(), 131u);
  EXPECT_EQ(refused.stat.InstructionCount, 1u);
}

// The declaration emitters, each with its tokens and counters.
TEST(DXBCCodeWriter, Declarations) {
  using Emit = void (*)(DXBCCodeWriter&);
  // The controls are added from bit 11 up. Three input control points give 3 << 11 = 0x1800, which
  // with opcode 0x93 and length 1 makes 0x01001893. Operands, sizes and the register space follow
  // as dwords of their own.
  struct Case {
    const char* what;
    Emit emit;
    Words tokens;
  } cases[] = {
      {"dcl_constantbuffer CB1[1:1][37], dynamicIndexed, space=0",
       [](DXBCCodeWriter& w) {
         // The dynamicIndexed flag is bit 11, the 0x800 in the expected token. The size 37 follows
         // the three range indices, and the register space comes last.
         w.EmitDclConstantBuffer(DXBCSrcOperand::Range(D3D10_SB_OPERAND_TYPE_CONSTANT_BUFFER, 1, 1, 1), 37, true, 0);
       },
       {0x07000859, 0x00308E46, 1, 1, 1, 37, 0}},
      {"dcl_resource_texture2darray (float x4) T1[0:*], space=1",
       [](DXBCCodeWriter& w) {
         // An upper bound of 0xFFFFFFFF means the range has no end, shown as * in the row's name.
         // ReturnTypeToken repeats the one type for all four components, so float (5) becomes
         // 0x5555.
         w.EmitDclResource(D3D10_SB_RESOURCE_DIMENSION_TEXTURE2DARRAY,
                           DXBCCodeWriter::ReturnTypeToken(D3D10_SB_RETURN_TYPE_FLOAT),
                           DXBCSrcOperand::Range(D3D10_SB_OPERAND_TYPE_RESOURCE, 1, 0, 0xFFFFFFFF), 1);
       },
       {0x07004058, 0x00307E46, 1, 0, 0xFFFFFFFF, 0x5555, 1}},
      {"dcl_resource_raw T0[0:0], space=0",
       [](DXBCCodeWriter& w) { w.EmitDclResourceRaw(DXBCSrcOperand::Range(D3D10_SB_OPERAND_TYPE_RESOURCE, 0, 0, 0), 0); },
       {0x060000A1, 0x00307E46, 0, 0, 0, 0}},
      {"dcl_uav_raw U0[0:0], space=0",
       [](DXBCCodeWriter& w) {
         w.EmitDclUAVRaw(0, DXBCSrcOperand::Range(D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW, 0, 0, 0), 0);
       },
       {0x0600009D, 0x0031EE46, 0, 0, 0, 0}},
      {"dcl_uav_typed_buffer (uint x4) U2[1:1], rasterizer ordered",
       [](DXBCCodeWriter& w) {
         // The opcode token combines the buffer dimension, 1 << 11, with the rasterizer ordered
         // flag at bit 17, giving 0x0702089C.
         w.EmitDclUAVTyped(D3D10_SB_RESOURCE_DIMENSION_BUFFER, D3D11_SB_RASTERIZER_ORDERED_ACCESS,
                           DXBCCodeWriter::ReturnTypeToken(D3D10_SB_RETURN_TYPE_UINT),
                           DXBCSrcOperand::Range(D3D11_SB_OPERAND_TYPE_UNORDERED_ACCESS_VIEW, 2, 1, 1), 0);
       },
       {0x0702089C, 0x0031EE46, 2, 1, 1, 0x4444, 0}},
      {"dcl_input_ps linear v3.xyzw",
       [](DXBCCodeWriter& w) {
         w.EmitDclInputPS(D3D10_SB_INTERPOLATION_LINEAR, DXBCDestOperand::Input(3));
       },
       {0x03001062, 0x001010F2, 3}},
      {"dcl_input_ps_sgv v2.x, is_front_face",
       [](DXBCCodeWriter& w) { w.EmitDclInputPSSGV(DXBCDestOperand::Input(2, 0x1), D3D10_SB_NAME_IS_FRONT_FACE); },
       {0x04000063, 0x00101012, 2, 9}},
      {"dcl_input_ps_siv linear noperspective sample v1.xy, position",
       [](DXBCCodeWriter& w) {
         // The interpolation mode goes into the opcode token (7 << 11 = 0x3800), while the system
         // value is a dword after the operand.
         w.EmitDclInputPSSIV(D3D10_SB_INTERPOLATION_LINEAR_NOPERSPECTIVE_SAMPLE, DXBCDestOperand::Input(1, 0x3),
                             D3D10_SB_NAME_POSITION);
       },
       {0x04003864, 0x00101032, 1, 1}},
      {"dcl_input vCoverage",
       [](DXBCCodeWriter& w) { w.EmitDclInput(DXBCDestOperand(D3D11_SB_OPERAND_TYPE_INPUT_COVERAGE_MASK, 0x1)); },
       {0x0200005F, 0x00023001}},
      {"dcl_input_sgv v0.x, vertex_id",
       [](DXBCCodeWriter& w) { w.EmitDclInputSGV(DXBCDestOperand::Input(0, 0x1), D3D10_SB_NAME_VERTEX_ID); },
       {0x04000060, 0x00101012, 0, 6}},
      {"dcl_output_siv o1.xyzw, position",
       [](DXBCCodeWriter& w) { w.EmitDclOutputSIV(DXBCDestOperand::Output(1), D3D10_SB_NAME_POSITION); },
       {0x04000067, 0x001020F2, 1, 1}},
      {"dcl_output oDepth",
       [](DXBCCodeWriter& w) { w.EmitDclOutput(DXBCDestOperand(D3D10_SB_OPERAND_TYPE_OUTPUT_DEPTH, 0x1)); },
       {0x02000065, 0x0000C001}},
      {"dcl_global_flags force early depth/stencil",
       [](DXBCCodeWriter& w) { w.EmitDclGlobalFlags(D3D11_SB_GLOBAL_FLAG_FORCE_EARLY_DEPTH_STENCIL); },
       {0x0100206A}},
      {"dcl_input_control_point_count 3", [](DXBCCodeWriter& w) { w.EmitDclInputControlPointCount(3); },
       {0x01001893}},
      {"dcl_tessellator_domain domain_tri",
       [](DXBCCodeWriter& w) { w.EmitDclTessellatorDomain(D3D11_SB_TESSELLATOR_DOMAIN_TRI); }, {0x01001095}},
      {"hs_decls", [](DXBCCodeWriter& w) { w.EmitHSPhase(D3D11_SB_OPCODE_HS_DECLS); }, {0x01000071}},
      {"hs_control_point_phase", [](DXBCCodeWriter& w) { w.EmitHSPhase(D3D11_SB_OPCODE_HS_CONTROL_POINT_PHASE); },
       {0x01000072}},
      {"hs_fork_phase", [](DXBCCodeWriter& w) { w.EmitHSPhase(D3D11_SB_OPCODE_HS_FORK_PHASE); }, {0x01000073}},
      {"hs_join_phase", [](DXBCCodeWriter& w) { w.EmitHSPhase(D3D11_SB_OPCODE_HS_JOIN_PHASE); }, {0x01000074}},
      {"dcl_output_control_point_count 4", [](DXBCCodeWriter& w) { w.EmitDclOutputControlPointCount(4); },
       {0x01002094}},
      {"dcl_tessellator_partitioning partitioning_fractional_even",
       [](DXBCCodeWriter& w) {
         w.EmitDclTessellatorPartitioning(D3D11_SB_TESSELLATOR_PARTITIONING_FRACTIONAL_EVEN);
       },
       {0x01002096}},
      {"dcl_tessellator_output_primitive output_triangle_cw",
       [](DXBCCodeWriter& w) { w.EmitDclTessellatorOutputPrimitive(D3D11_SB_TESSELLATOR_OUTPUT_TRIANGLE_CW); },
       {0x01001897}},
      {"dcl_hs_max_tessfactor l(64.0)", [](DXBCCodeWriter& w) { w.EmitDclHSMaxTessFactor(0x42800000); },
       {0x02000098, 0x42800000}},
      {"dcl_hs_fork_phase_instance_count 3",
       [](DXBCCodeWriter& w) { w.EmitDclHSPhaseInstanceCount(D3D11_SB_OPCODE_DCL_HS_FORK_PHASE_INSTANCE_COUNT, 3); },
       {0x02000099, 3}},
      {"dcl_hs_join_phase_instance_count 2",
       [](DXBCCodeWriter& w) { w.EmitDclHSPhaseInstanceCount(D3D11_SB_OPCODE_DCL_HS_JOIN_PHASE_INSTANCE_COUNT, 2); },
       {0x0200009A, 2}},
      {"dcl_input vOutputControlPointID",
       [](DXBCCodeWriter& w) { w.EmitDclInput(DXBCDestOperand(D3D11_SB_OPERAND_TYPE_OUTPUT_CONTROL_POINT_ID, 0x1)); },
       {0x0200005F, 0x00016001}},
      {"dcl_thread_group 8, 4, 1", [](DXBCCodeWriter& w) { w.EmitDclThreadGroup(8, 4, 1); },
       {0x0400009B, 8, 4, 1}},
      {"dcl_temps 5", [](DXBCCodeWriter& w) { w.EmitDclTemps(5); }, {0x02000068, 5}},
      {"dcl_indexable_temp x0[16], 4", [](DXBCCodeWriter& w) { w.EmitDclIndexableTemp(0, 16, 4); },
       {0x04000069, 0, 16, 4}},
  };
  for (const Case& c : cases) {
    Writer w;
    // A dword already in the vector shows that the emitter appends, and that it puts the length
    // into its own opcode token rather than into element 0.
    w.tokens.push_back(0xDEAD);
    c.emit(w.writer);
    Words expected = {0xDEAD};
    expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
    EXPECT_EQ(w.tokens, expected) << c.what;
    EXPECT_EQ(w.stat.InstructionCount, 0u) << c.what;
  }

  // One writer takes all the declarations below, so these checks show how repeated declarations
  // combine: some counters add up and others keep the last value.
  Writer counts;
  counts.writer.EmitDclInput(DXBCDestOperand::Input(0));
  counts.writer.EmitDclOutput(DXBCDestOperand::Output(0));
  counts.writer.EmitDclInputPS(D3D10_SB_INTERPOLATION_LINEAR, DXBCDestOperand::Input(1));
  EXPECT_EQ(counts.stat.DclCount, 3u);
  counts.writer.tokens().push_back(0);
  // The returned position is an index into the whole vector, not an offset within the declaration.
  // The count is the second and last dword of dcl_temps, hence size() - 1.
  uint32_t position = counts.writer.EmitDclTemps(7);
  EXPECT_EQ(position, counts.tokens.size() - 1) << "the position of the count";
  EXPECT_EQ(counts.stat.TempRegisterCount, 7u);
  counts.writer.EmitDclIndexableTemp(0, 16, 4);
  counts.writer.EmitDclIndexableTemp(1, 4, 4);
  // The registers of both arrays are summed, 16 + 4; the component counts do not enter into it.
  EXPECT_EQ(counts.stat.TempArrayCount, 20u);
  counts.writer.EmitDclInputControlPointCount(4);
  counts.writer.EmitDclTessellatorDomain(D3D11_SB_TESSELLATOR_DOMAIN_QUAD);
  EXPECT_EQ(counts.stat.cControlPoints, 4u);
  EXPECT_EQ(counts.stat.TessellatorDomain, 3u);
  // The input and output control point counts share one field, and the later declaration wins: the
  // 4 from above becomes 1.
  counts.writer.EmitDclOutputControlPointCount(1);
  counts.writer.EmitDclTessellatorPartitioning(D3D11_SB_TESSELLATOR_PARTITIONING_INTEGER);
  counts.writer.EmitDclTessellatorOutputPrimitive(D3D11_SB_TESSELLATOR_OUTPUT_TRIANGLE_CW);
  EXPECT_EQ(counts.stat.cControlPoints, 1u);
  EXPECT_EQ(counts.stat.HSPartitioning, 1u);
  EXPECT_EQ(counts.stat.HSOutputPrimitive, 3u);
}

// ld and ld_ms: the offsets' extended token only when an offset is set, the
// sample index after the resource, the resource's swizzle limited to the
// destination's components, and one texture load each.
TEST(DXBCCodeWriter, TextureLoadsWithOffsetsAndSampleIndex) {
  Writer w;
  const DXBCSrcOperand texture(D3D10_SB_OPERAND_TYPE_RESOURCE, 0xE4, 2, 1, 1);
  // The destination takes only xy, so the resource's swizzle is cut to xyxx (0x04) in 0x00207046.
  // Without offsets bit 31 stays clear and the length is 8.
  ASSERT_TRUE(w.writer.EmitLd(DXBCDestOperand::Temp(0, 0x3), DXBCSrcOperand::Temp(1), 0xF, texture));
  EXPECT_EQ(w.tokens, (Words{0x0800002D, 0x00100032, 0, 0x00100E46, 1, 0x00207046, 1, 1}));

  w.tokens.clear();
  // Each offset is a signed four-bit field, starting at bits 9, 13 and 17. Here 1 gives 0x200, -2
  // is 0xE and gives 0x1C000, and 7 gives 0xE0000; with the token type 1 that makes 0x000FC201.
  // The extra token raises the length from 8 to 9.
  ASSERT_TRUE(w.writer.EmitLd(DXBCDestOperand::Temp(0), DXBCSrcOperand::Temp(1), 0xF, texture, 1, -2, 7));
  EXPECT_EQ(w.tokens, (Words{0x8900002D, 0x000FC201, 0x001000F2, 0, 0x00100E46, 1, 0x00207E46, 1, 1}));

  w.tokens.clear();
  // With only x in the destination the resource still has a full swizzle, xxxx, in 0x00207006,
  // where a temp source would switch to the select-1 form. The sample index is an ordinary source
  // and adds the last two dwords. The offset -1 is 0xF at bit 9, or 0x1E00.
  ASSERT_TRUE(w.writer.EmitLdMs(DXBCDestOperand::Temp(0, 0x1), DXBCSrcOperand::Temp(1), 0xF, texture,
                                DXBCSrcOperand::Immediate(3), -1, 0));
  EXPECT_EQ(w.tokens,
            (Words{0x8B00002E, 0x00001E01, 0x00100012, 0, 0x00100E46, 1, 0x00207006, 1, 1, 0x00004001, 3}));
  // The statistics were never cleared, so the three loads above add up here.
  EXPECT_EQ(w.stat.InstructionCount, 3u);
  EXPECT_EQ(w.stat.TextureLoadInstructions, 3u);

  w.tokens.clear();
  w.writer.EmitDclThreadGroup(8, 8, 1);
  EXPECT_EQ(w.tokens, (Words{0x0400009B, 8, 8, 1}));
  EXPECT_EQ(w.stat.InstructionCount, 3u) << "a declaration counts in nothing";
}

}  // namespace
}  // namespace qel::gpu
