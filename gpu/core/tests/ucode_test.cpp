// Decoders, parsed records and the lines they print.

#include <gtest/gtest.h>

#include <string>

#include "gpu/core/ucode.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

using xenos::ShaderType;
using xenos::ucode::ControlFlowInstruction;

// Works for any record whose Disassemble appends to a string buffer, so the tests can compare
// printed text directly.
template <class Record>
std::string Text(const Record& record) {
  string::StringBuffer buffer;
  record.Disassemble(&buffer);
  return buffer.to_string();
}

TEST(UcodeDecode, TheSecondInstructionOfAPairTakesTheUpperHalfOfTheMiddleWord) {
  // Each 16-bit half is distinct, so a swapped half shows. The first instruction takes 0x11112222
  // and the low half 0xA444. The second takes the high half 0x3333 as its low bits, the low half
  // 0xB666 of the last word above them, and 0x5555 as its upper word.
  const uint32_t words[3] = {0x11112222, 0x3333A444, 0x5555B666};
  ControlFlowInstruction cf[2];
  xenos::ucode::UnpackControlFlowPair(words, cf);
  EXPECT_EQ(cf[0].w0, 0x11112222u);
  EXPECT_EQ(cf[0].w1, 0xA444u);
  EXPECT_EQ(cf[1].w0, 0xB6663333u);
  EXPECT_EQ(cf[1].w1, 0x5555u);
  // The opcode is the top four bits of the 16-bit upper word: 0xA444 gives 10 and 0x5555 gives 5.
  EXPECT_EQ(cf[0].opcode(), 10u);
  EXPECT_EQ(cf[1].opcode(), 5u);
  uint32_t packed[3];
  // Packing must be the exact inverse, with no bit lost or moved between the neighbours.
  xenos::ucode::PackControlFlowPair(cf, packed);
  EXPECT_EQ(std::vector<uint32_t>(packed, packed + 3), std::vector<uint32_t>(words, words + 3));
}

TEST(UcodeDecode, ExportMasksSplitBetweenTheUnitsAndTheConstants) {
  // V = 0b0011, S = 0b0110, w0 bit 14: vector x, scalar z, y gets 1, w gets 0.
  const uint32_t words[3] = {62u | (1u << 14) | (1u << 15) | (0b0011u << 16) | (0b0110u << 20) | (50u << 26), 0,
                             (2u << 24) | (3u << 30)};
  ParsedALUInstruction alu;
  ParseAluInstruction(words, ShaderType::kVertex, alu);
  EXPECT_EQ(alu.vector_and_constant_result.target, ResultTarget::kPositionExport);
  // The vector record carries x and both constants, which leaves z to the scalar record. Bit y is
  // in both masks and reads as 1; bit w is in neither and reads as 0.
  EXPECT_EQ(alu.vector_and_constant_result.write_mask, 0b1011u);
  EXPECT_EQ(alu.vector_and_constant_result.components[1], SwizzleSource::k1);
  EXPECT_EQ(alu.vector_and_constant_result.components[3], SwizzleSource::k0);
  EXPECT_EQ(alu.scalar_result.write_mask, 0b0100u);
  uint32_t ones = 0;
  // The return value marks all constant components, y and w, and the out parameter marks those
  // that are 1, here y. What remains of mask 0b1011 is x, the only component computed by the
  // vector unit.
  EXPECT_EQ(alu.vector_and_constant_result.GetUsedConstantComponents(ones), 0b1010u);
  EXPECT_EQ(ones, 0b0010u);
  EXPECT_EQ(alu.vector_and_constant_result.GetUsedResultComponents(), 0b0001u);
}

TEST(UcodeDecode, AnExportWithoutATargetIsLoggedOnceAndTargetsNothing) {
  qel::testing::LogCapture log;
  const uint32_t words[3] = {40u | (1u << 15) | (0xFu << 16), 0, (2u << 24) | (3u << 30)};
  ParsedALUInstruction alu;
  ParseAluInstruction(words, ShaderType::kPixel, alu);
  EXPECT_EQ(alu.vector_and_constant_result.target, ResultTarget::kNoTarget);
  EXPECT_EQ(alu.scalar_result.target, ResultTarget::kNoTarget);
  // Both halves of the instruction lose their target, yet the message appears once for the
  // instruction, not once for each half.
  EXPECT_EQ(log.Count(log::kError, {"Unsupported write to export 40"}), 1);
  // 61 is depth in a pixel shader only.
  const uint32_t depth[3] = {61u | (1u << 15) | (1u << 16), 0, (2u << 24) | (3u << 30)};
  ParseAluInstruction(depth, ShaderType::kPixel, alu);
  EXPECT_EQ(alu.vector_and_constant_result.target, ResultTarget::kDepthExport);
  // The record still holds the depth target from the parse before, so this also checks that
  // parsing overwrites an earlier result.
  ParseAluInstruction(depth, ShaderType::kVertex, alu);
  EXPECT_EQ(alu.vector_and_constant_result.target, ResultTarget::kNoTarget);
}

TEST(UcodeDecode, FetchDestinationSelectors) {
  // x, 1, 0 (selector 6), unwritten (selector 7).
  InstructionResult result;
  // Each component has a three-bit selector, x in the lowest bits. Constants count as written and
  // only selector 7 clears a mask bit, hence 0b0111. The true argument makes the destination
  // relative to aL.
  DecodeFetchResult(9, 0u | (5u << 3) | (6u << 6) | (7u << 9), true, result);
  EXPECT_EQ(result.index, 9u);
  EXPECT_EQ(result.addressing, AddressingMode::kRelativeAL);
  EXPECT_EQ(result.write_mask, 0b0111u);
  EXPECT_EQ(result.components[0], SwizzleSource::kX);
  EXPECT_EQ(result.components[1], SwizzleSource::k1);
  EXPECT_EQ(result.components[2], SwizzleSource::k0);
  EXPECT_EQ(Text(result), "r[9+aL].x10_");
}

TEST(UcodeDecode, ATextureFetchWithAnUnknownOpcodeLeavesTheDefaultRecord) {
  // The unknown opcode sits in the low bits of the first word. The record must then keep its
  // defaults, filter values 3 and 7 among them, with no result and no operands.
  const uint32_t words[3] = {2u | (5u << 20), 0xFFFFFFFFu, 0xFFFFFFFFu};
  ParsedTextureFetchInstruction fetch;
  DecodeTextureFetch(words, fetch);
  EXPECT_TRUE(fetch.attributes.fetch_valid_only);
  EXPECT_EQ(fetch.attributes.mag_filter, 3u);
  EXPECT_EQ(fetch.attributes.aniso_filter, 7u);
  EXPECT_FALSE(fetch.HasResult());
  EXPECT_EQ(fetch.operand_count, 0u);
}

TEST(UcodeRecords, UsedWriteMasksFollowTheTarget) {
  // The write mask is what the instruction asks for; the used mask drops components that the
  // target ignores. From a full mask the point size export keeps x, y and z, depth keeps x, and a
  // result without a target keeps nothing.
  struct Case {
    ResultTarget target;
    uint32_t used;
  } cases[] = {{ResultTarget::kNoTarget, 0},         {ResultTarget::kTempRegister, 0xF},
               {ResultTarget::kPointSizeEdgeKillExport, 0x7}, {ResultTarget::kDepthExport, 0x1},
               {ResultTarget::kColorExport, 0xF},    {ResultTarget::kMemExportData, 0xF}};
  for (const Case& c : cases) {
    InstructionResult result;
    result.target = c.target;
    result.write_mask = 0xF;
    EXPECT_EQ(result.GetUsedWriteMask(), c.used) << int(c.target);
  }
}

TEST(UcodeRecords, IdenticalComponentsOfAOneComponentOperand) {
  InstructionOperand one;
  one.component_count = 1;
  one.components[0] = SwizzleSource::kY;
  InstructionOperand four;
  four.components[0] = SwizzleSource::kY;
  four.components[1] = SwizzleSource::kX;
  four.components[2] = SwizzleSource::kY;
  four.components[3] = SwizzleSource::kW;
  // A one-component operand stands for that component in all four places. Against y, x, y, w it
  // agrees in places 0 and 2, giving 0b0101, and the answer is the same from either side.
  EXPECT_EQ(one.GetIdenticalComponents(four), 0b0101u);
  EXPECT_EQ(four.GetIdenticalComponents(one), 0b0101u);
  // A difference in sign makes every component differ, even where the swizzles agree.
  four.is_negated = true;
  EXPECT_EQ(one.GetIdenticalComponents(four), 0u);
  // Asking beyond the component count gives the last component and not whatever the unused entry
  // holds.
  EXPECT_EQ(one.GetComponent(3), SwizzleSource::kY);
}

TEST(UcodeRecords, NonZeroResultsOfWeightFetchesDropWWithoutMipBlending) {
  struct Case {
    uint32_t dimension;
    uint32_t mip_filter;
    uint32_t expected;
  } cases[] = {{0, 1, 0b1001}, {1, 1, 0b1011}, {2, 1, 0b1111}, {3, 1, 0b1011}, {2, 0, 0b0111}, {1, 2, 0b0011}};
  for (const Case& c : cases) {
    ParsedTextureFetchInstruction fetch;
    // Dimension 0 has a weight in x, 1 and 3 in x and y, and 2 in x, y and z. The w weight is
    // there only with mip filter 1, so dimension 2 gives 0b1111 with it and 0b0111 with filter 0.
    fetch.opcode = 19;
    fetch.dimension = c.dimension;
    fetch.attributes.mip_filter = c.mip_filter;
    fetch.result.target = ResultTarget::kTempRegister;
    fetch.result.write_mask = 0xF;
    EXPECT_EQ(fetch.GetNonZeroResultComponents(), c.expected) << c.dimension << " " << c.mip_filter;
  }
}

TEST(UcodeRecords, MemExportStreamConstantNeedsThePlainMadForm) {
  // mad eA, r0, r0, c7 (sources 1 and 2 registers, source 3 constant 7).
  auto words = [](uint32_t extra_w0, uint32_t extra_w1) {
    return std::array<uint32_t, 3>{32u | (1u << 15) | (0xFu << 16) | (50u << 26) | extra_w0, extra_w1,
                                   7u | (11u << 24) | (3u << 30)};
  };
  ParsedALUInstruction alu;
  auto plain = words(0, 0);
  ParseAluInstruction(plain.data(), ShaderType::kVertex, alu);
  EXPECT_EQ(alu.GetMemExportStreamConstant(), 7u);
  // Each pair alters the plain words in one place, and any one alteration must give 0xFFFFFFFF,
  // the answer for no stream constant. The same record is parsed into each time, so a constant 7
  // left over would show.
  for (auto [w0, w1] : {std::pair{1u << 24, 0u}, {1u << 7, 0u}, {0u, 1u << 24}, {0u, 1u << 31}, {0u, 0x1Bu}}) {
    auto changed = words(w0, w1);
    ParseAluInstruction(changed.data(), ShaderType::kVertex, alu);
    EXPECT_EQ(alu.GetMemExportStreamConstant(), 0xFFFFFFFFu) << w0 << " " << w1;
  }
}

TEST(UcodeRecords, NopForms) {
  const uint32_t nop[3] = {50u << 26, 0, (2u << 24) | (3u << 30)};
  ParsedALUInstruction alu;
  ParseAluInstruction(nop, ShaderType::kPixel, alu);
  EXPECT_TRUE(alu.IsVectorOpDefaultNop());
  EXPECT_TRUE(alu.IsScalarOpDefaultNop());
  EXPECT_TRUE(alu.IsNop());
  // Two idle halves print as one nop: three spaces, six for the empty predicate field, and no
  // scalar line.
  EXPECT_EQ(Text(alu), "         nop\n");
  // A kill with nothing written is no default no-op, and not a no-op at all.
  const uint32_t kill[3] = {50u << 26, 0, (24u << 24) | (3u << 30)};
  ParseAluInstruction(kill, ShaderType::kPixel, alu);
  EXPECT_FALSE(alu.IsVectorOpDefaultNop());
  EXPECT_FALSE(alu.IsNop());
}

TEST(UcodeDisassembly, LinesOfSingleRecords) {
  // The condition is left at its default, false, which prints as the exclamation mark in front of
  // the constant.
  ParsedExecInstruction exec;
  exec.opcode_name = "cexec";
  exec.type = ExecKind::kBoolConstant;
  exec.bool_constant_index = 5;
  exec.is_yield = true;
  exec.is_predicate_clean = false;
  EXPECT_EQ(Text(exec), "      cexec !b5, Yield=true    // PredicateClean=false\n");

  ParsedVertexFetchInstruction mini;
  mini.opcode_name = "vfetch_mini";
  mini.is_mini_fetch = true;
  mini.result.target = ResultTarget::kTempRegister;
  mini.result.index = 2;
  mini.result.write_mask = 0xF;
  // The mini record has a fetch constant and a stride set, and the expected text shows that
  // neither is printed.
  mini.operands[1].index = 95;
  mini.attributes.stride = 4;
  EXPECT_EQ(Text(mini), "         vfetch_mini r2\n");
  ParsedVertexFetchInstruction full = mini;
  full.opcode_name = "vfetch_full";
  full.is_mini_fetch = false;
  full.operands[0].component_count = 1;
  // Vertex fetch constants are printed counting down from 95: index 95 becomes vf0 and index 0
  // becomes vf95.
  EXPECT_EQ(Text(full), "         vfetch_full r2, r0.x, vf0, Stride=4\n");
  full.operands[1].index = 0;
  EXPECT_EQ(Text(full), "         vfetch_full r2, r0.x, vf95, Stride=4\n");

  InstructionResult result;
  result.target = ResultTarget::kTempRegister;
  result.index = 3;
  result.write_mask = 0b0101;
  EXPECT_EQ(Text(result), "r3.x_z_");

  InstructionOperand operand;
  operand.component_count = 1;
  operand.components[0] = SwizzleSource::kW;
  operand.source = OperandSource::kFloatConstant;
  operand.index = 4;
  operand.is_absolute_value = true;
  EXPECT_EQ(Text(operand), "c_abs[4].w");

  // A scalar-only instruction leads with three spaces, not the continuation.
  const uint32_t scalar_only[3] = {(1u << 8) | (1u << 20) | (40u << 26), 0, (2u << 24) | (3u << 30) | 5u | (1u << 29)};
  ParsedALUInstruction alu;
  // The vector half is the default no-op and is dropped, leaving the scalar line alone. The second
  // word is zero, and the single operand still reads w.
  ParseAluInstruction(scalar_only, ShaderType::kPixel, alu);
  EXPECT_EQ(Text(alu), "         sqrt r1.x___, r5.w\n");
}

}  // namespace
}  // namespace qel::gpu
