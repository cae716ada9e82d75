// Programs covering every control-flow form, every ALU opcode, every export
// target, every vertex format and every texture fetch attribute are assembled
// from their disassembly text, analysed, and must print that text again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/shader.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

using testing::UcodeText;
using xenos::ShaderType;
using xenos::ucode::kAluScalarOpcodeInfos;
using xenos::ucode::kAluVectorOpcodeInfos;

// Execs of up to six instructions each, the last one ending the program.
std::string Chunked(const std::vector<std::string>& instructions) {
  UcodeText text;
  // Rounds up, so 13 instructions give (13 + 5) / 6 = 3 execs holding 6, 6 and 1. An empty list
  // gives no execs and an empty text.
  size_t execs = (instructions.size() + 5) / 6;
  for (size_t e = 0; e < execs; ++e) {
    std::vector<std::string> clause(instructions.begin() + e * 6,
                                    instructions.begin() + std::min(instructions.size(), e * 6 + 6));
    // The ending form goes on the last chunk alone; an exece any earlier would end the program
    // before the remaining clauses.
    text.Cf(e + 1 == execs ? "      exece" : "      exec", clause);
  }
  // Control-flow instructions are packed two at a time into three words, so an odd count is filled
  // up with a cnop. Thirteen instructions make three execs and the cnop, which is two pairs, and
  // the first clause line is then numbered 2.
  if (execs % 2) text.Cf("      cnop");
  return text.Build();
}

// The flag changes one alloc line, whose name depends on the shader type. The caller has to
// assemble the true form as a pixel shader and the false form as a vertex shader, or the printed
// name would differ from the source.
std::string ControlFlowProgram(bool pixel) {
  UcodeText text;
  auto add = UcodeText::Line("add r1, r0, c1");
  // The chain has 30 entries, fifteen pairs, so the first add is numbered 15 and the serialized
  // mul 16. Execs without clause lines take no number. The count is even as it stands; an added
  // entry needs a second one to keep the pairs full.
  text.Cf("      exec", {add, UcodeText::Serialized(UcodeText::Line("mul r2, r1, r1"))})
      .Cf("      exec Yield=true    // PredicateClean=false")
      .Cf("      cexec !b5, Yield=true    // PredicateClean=false", {add})
      .Cf("      cexec b7", {add})
      .Cf(" (p0) exec", {UcodeText::Line("add r1, r0, c1", " (p0) ")})
      .Cf("(!p0) exec    // PredicateClean=false")
      .Cf("      loop i3, L9, Repeat=true")
      .Cf("      loop i4, L10")
      .Cf(" (p0) endloop i3, L7")
      .Cf("      endloop i31, L8")
      .Cf("      call L14")
      .Cf(" (p0) call L14")
      .Cf("      ccall !b2, L15")
      .Cf("      ccall b200, L15")
      .Cf("      jmp L16")
      .Cf("(!p0) jmp L16")
      .Cf("      cjmp b1, L17")
      .Cf("      ret")
      .Cf("      alloc export = 3")
      .Cf(pixel ? "      alloc colors" : "      alloc interpolators")
      .Cf("      alloc position")
      .Cf("      alloc ")
      .Cf("")
      .Cf("      cnop")
      .Cf("      cexece !b9    // PredicateClean=false")
      .Cf("      cexece b3, Yield=true")
      .Cf(" (p0) exece")
      .Cf("(!p0) exece    // PredicateClean=false")
      .Cf("      exece Yield=true")
      .Cf("      exece    // PredicateClean=false", {add});
  // These are exactly the targets the entries above jump to, counted from zero: the loops go to 9
  // and 10, the endloops to 7 and 8, the calls to 14 and 15, the jumps to 16 and 17. Inserting an
  // entry in front of a target shifts it, and both the operand and this list must follow.
  for (uint32_t label : {7, 8, 9, 10, 14, 15, 16, 17}) text.Label(label);
  return text.Build();
}

// Walks all 32 vector opcodes while operands, results, saturation and predicates rotate with
// different moduli, so each opcode gets a different mixture. Float constants appear only in the
// first-operand table; the hand-written lines after the loop put them in the other places.
std::string VectorProgram() {
  static const char* kFirst[] = {"r1", "-r_abs[2].wzyx", "c3", "c[4+aL].xxxx", "-r[5+aL]", "c_abs[6].yzwx",
                                 "c[250+a0]", "r63.wwww"};
  static const char* kOthers[] = {"r7.yyyy", "-r8", "r_abs[9].zxyw"};
  static const char* kResults[] = {"r1", "r2.x_z_", "r[3+aL]", "r4._", "r63.___w", "r5.xy__"};
  std::vector<std::string> lines;
  for (uint32_t op = 0; op < 32; ++op) {
    const auto& info = kAluVectorOpcodeInfos[op];
    // The count is taken from the last source that has a component mask, tested from the third
    // down, because the table holds masks and not a number of operands.
    uint32_t count = info.src_masks[2] ? 3 : info.src_masks[1] ? 2 : info.src_masks[0] ? 1 : 0;
    std::string line = fmt::format("{}{} {}", info.name, op % 5 == 1 ? "_sat" : "", kResults[op % 6]);
    if (line == "max r4._") line = "max r4.x___";
    // For op 11 the result is r5.xy__ with _sat, the first operand is c[4+aL].xxxx, and a second
    // and third come out as r7.yyyy and -r8. An opcode that reads fewer sources just stops
    // earlier.
    for (uint32_t k = 0; k < count; ++k) line += fmt::format(", {}", k ? kOthers[(op + k) % 3] : kFirst[op % 8]);
    lines.push_back(UcodeText::Line(line, op % 7 == 3 ? " (p0) " : op % 7 == 5 ? "(!p0) " : "      "));
  }
  // Constants in the second and third place, relative through either bit.
  for (const char* line : {"mad r1, r2, c3, c[4+aL]", "mad r1, c[5+aL], r2, c[6+aL]", "mad r1, c[5+a0], r6, c[7+a0]",
                           "cndeq r1, r1, r2, c[7+aL]", "mad r1, c_abs[1], r2, c_abs[3]", "dp2add r1, c[8+aL], c9, r3"}) {
    lines.push_back(UcodeText::Line(line));
  }
  // Thirty-two opcodes and six extra lines make 38 instructions: seven execs, the last with two,
  // and a cnop to make the count even.
  return Chunked(lines);
}

// Covers all 64 scalar opcodes by operand count: none, one, or a constant and register pair. An
// opcode without operands prints its result alone.
std::string ScalarProgram() {
  std::vector<std::string> lines;
  static const char* kOne[] = {"r2.y", "-c7.z", "c[3+aL].x", "r_abs[4].w", "-r[1+aL].x", "c_abs[9].y"};
  static const char* kTwo[] = {"r2.yw", "-c7.zx", "c[3+a0].xx", "r_abs[4].wy"};
  for (uint32_t op = 0; op < 64; ++op) {
    const auto& info = kAluScalarOpcodeInfos[op];
    // The destination register number equals the opcode, so a differing line in a failure shows at
    // once which opcode it belongs to. Odd opcodes write x, even ones y and w.
    std::string line = fmt::format("{}{} r{}.{}", info.name, op % 4 == 2 ? "_sat" : "", op % 64,
                                   op % 2 ? "x___" : "_y_w");
    if (info.operand_count == 1) {
      // The table stores the component count less one, so a nonzero value asks for a two-letter
      // swizzle. For op 1 the choice is between -c7.zx and -c7.z; the wrong length would not print
      // back the same.
      line += fmt::format(", {}", info.single_component_count_minus_1 ? kTwo[op % 4] : kOne[op % 6]);
    } else if (info.operand_count == 2) {
      // The register's index parity picks the opcode of the pair.
      // Negation applies to both operands.
      const char* negate = op % 3 ? "" : "-";
      // Op 42 gives "-c242.z, -r6.y" and op 43 gives "c243.w, r61.x". Even opcodes must keep an
      // even register and odd ones an odd register, otherwise the text would assemble to the other
      // opcode of the pair.
      line += fmt::format(", {}c{}.{}, {}r{}.{}", negate, 200 + op, "xyzw"[op % 4], negate, op % 2 ? 61 : 6,
                          "wzyx"[op % 4]);
    }
    lines.push_back(UcodeText::Line(line, op % 5 == 4 ? "(!p0) " : "      "));
  }
  // Vector and scalar together, predicated alike; and the plain no-op.
  lines.push_back(UcodeText::Pair("add r1.xy__, r2, c3", "muls r1.__z_, r4.xy", " (p0) "));
  // Here the two units write different registers, with different operands, under no predicate.
  lines.push_back(UcodeText::Pair("dp4 r5.x___, r1, r2", "sqrt r6.___w, -c4.x"));
  lines.push_back(UcodeText::Line("nop"));
  lines.push_back(UcodeText::Line("nop", "(!p0) "));
  // The 64 opcodes, two pairs and two no-ops are 68 instructions, hence twelve execs with two in
  // the last, and no padding.
  return Chunked(lines);
}

std::string VertexExportProgram() {
  // The opening pair shares one export register between the units: the vector unit supplies x, the
  // scalar unit z, while y and w are the constants 1 and 0. The memory export address eA is
  // written ahead of the data registers eM0 to eM4.
  std::vector<std::string> lines = {
      UcodeText::Pair("mul o0.x1_0, r1, r2", "adds o0.__z_, r3.xy"),
      UcodeText::Line("mul oPos, r1, c0"),
      UcodeText::Line("add oPts.xyz_, r1, r2"),
      UcodeText::Line("add o15.xy__, r1, r2"),
      UcodeText::Line("adds o3.___w, r1.xy"),
      UcodeText::Line("mad eA, r0, c0, c10"),
      UcodeText::Line("max eM0, r1, r1"),
      UcodeText::Line("max eM1.xy11, r1, r1"),
      UcodeText::Line("max eM2.x___, r1, r1"),
      UcodeText::Line("max eM3, r2, r2"),
      UcodeText::Line("max eM4, r3, r3"),
      UcodeText::Line("max_sat o7, r1, r1"),
  };
  return Chunked(lines);
}

std::string PixelExportProgram() {
  // Depth takes only its x component. The kill writes no register yet has to print in full, since
  // it still acts on the pixel and is not a no-op. Nine instructions fill one exec and half of a
  // second.
  std::vector<std::string> lines = {
      UcodeText::Line("mul oC0, r1, r2"),         UcodeText::Line("mul oC1.xyz1, r1, r2"),
      UcodeText::Line("mul oC2.x___, r1, r2"),    UcodeText::Line("mul oC3, r1, c2"),
      UcodeText::Line("add oDepth.x___, r1, r2"), UcodeText::Line("kill_ge r1._, r1, c0"),
      UcodeText::Line("mad eA, r0, c0, c12"),     UcodeText::Line("max eM0, r1, r1"),
      UcodeText::Pair("mul oC0.x1_0, r1, r2", "adds oC0.__z_, r3.xy"),
  };
  return Chunked(lines);
}

// Every format is used twice, by a full fetch and by the mini fetch that follows it. The mini
// fetch has no fetch constant or stride in its text, only its result, offset and format.
std::string VertexFetchProgram() {
  static const char* kFormats[] = {"FMT_8_8_8_8",          "FMT_2_10_10_10",   "FMT_10_11_11",    "FMT_11_11_10",
                                   "FMT_16_16",            "FMT_16_16_16_16",  "FMT_16_16_FLOAT", "FMT_16_16_16_16_FLOAT",
                                   "FMT_32",               "FMT_32_32",        "FMT_32_32_32_32", "FMT_32_FLOAT",
                                   "FMT_32_32_FLOAT",      "FMT_32_32_32_32_FLOAT", "FMT_32_32_32_FLOAT"};
  std::vector<std::string> lines;
  uint32_t i = 0;
  for (const char* format : kFormats) {
    bool rounded = i % 3 == 1;
    // For i = 2 this is "vfetch_full r3, r2.z, vf17, DataFormat=FMT_10_11_11, Stride=3,
    // NumFormat=integer". The fetch constant runs from 5 to 89. Attributes at their defaults must
    // be left out here, because the disassembly does not print them.
    lines.push_back(UcodeText::Line(fmt::format("vfetch_full r{}, r{}.{}, vf{}{}, DataFormat={}, Stride={}{}{}", i + 1,
                                                i % 4, "xyzw"[i % 4], i * 6 + 5, rounded ? ", RoundIndex=true" : "",
                                                format, i + 1, i % 2 ? ", Signed=true" : "",
                                                i % 4 == 2 ? ", NumFormat=integer" : "")));
    lines.push_back(UcodeText::Line(fmt::format("vfetch_mini r{}.xy01{}, Offset={}, DataFormat={}", i + 20,
                                                rounded ? ", RoundIndex=true" : "", i + 1, format),
                                    i % 2 ? " (p0) " : "      "));
    ++i;
  }
  lines.push_back(UcodeText::Line("vfetch_full r1, r[0+aL].y, vf0, ExpAdjust=-3, Offset=-5, PrefetchCount=8"));
  // The largest values: offset 4194303 is 2^22 - 1, the top of a signed 23-bit number, 31 the top
  // of a signed 6-bit one, and 255 the top of an unsigned byte.
  lines.push_back(UcodeText::Serialized(UcodeText::Line("vfetch_full r[2+aL].wzyx, r0.x, vf95, ExpAdjust=31, "
                                                        "Offset=4194303, DataFormat=FMT_32, Stride=255, "
                                                        "PrefetchCount=2",
                                                        "(!p0) ")));
  // The other end of the offset range, -2^22, on a fetch that writes no component at all.
  lines.push_back(UcodeText::Line("vfetch_mini r3._, Offset=-4194304"));
  lines.push_back(UcodeText::Line("vfetch_mini r4.xyz0"));
  return Chunked(lines);
}

std::string TextureFetchProgram() {
  // Source swizzles are as long as the dimension needs: one letter for 1D, two for 2D, three for
  // 3D and cube. LOD biases are sixteenths, and -4 and 3.9375 are -64 and 63 of them, the ends of
  // a signed 7-bit number. Offsets are halves from -8 to 7.5, that is -16 to 15, the ends of a
  // signed 5-bit number. The set instructions at the end print a source and no result.
  std::vector<std::string> lines = {
      UcodeText::Line("tfetch2D r1, r0.xy, tf3"),
      UcodeText::Line("tfetch1D r1.x___, r0.x, tf0, FetchValidOnly=false, UnnormalizedTextureCoords=true"),
      UcodeText::Line("tfetch3D r2.xyz1, r0.xyz, tf31, MagFilter=point, MinFilter=linear, MipFilter=basemap, "
                      "AnisoFilter=max16to1, VolMagFilter=linear, VolMinFilter=point, UseComputedLOD=false, "
                      "UseRegisterLOD=true, UseRegisterGradients=true, LODBias=-1.5, OffsetX=0.5, OffsetY=-2, "
                      "OffsetZ=7.5"),
      UcodeText::Line("tfetchCube r3, r[1+aL].zyx, tf5, AnisoFilter=disabled, LODBias=0.0625, OffsetX=-8, "
                      "OffsetY=1, OffsetZ=-0.5",
                      " (p0) "),
      UcodeText::Line("tfetch2D r[4+aL].wzyx, r0.yx, tf6, MipFilter=linear, AnisoFilter=max1to1, LODBias=-4, "
                      "OffsetY=7.5"),
      UcodeText::Line("tfetch2D r5._, r0.ww, tf7, AnisoFilter=max2to1, LODBias=3.9375", "(!p0) "),
      UcodeText::Line("tfetch2D r5.x0_1, r0.zz, tf8, AnisoFilter=max4to1"),
      UcodeText::Line("tfetch2D r5, r0.xy, tf9, AnisoFilter=max8to1"),
      UcodeText::Line("tfetch2D r5, r0.xy, tf9, AnisoFilter=keep"),
      UcodeText::Line("getBCF1D r6.x___, r1.x, tf1"),
      UcodeText::Line("getBCF2D r6.x___, r1.xy, tf1"),
      UcodeText::Line("getBCF3D r6.x___, r1.xyz, tf1"),
      UcodeText::Line("getBCFCube r6.x___, r1.xyz, tf1"),
      UcodeText::Line("getCompTexLOD1D r7.x___, r1.x, tf2"),
      UcodeText::Line("getCompTexLOD2D r7.x___, r1.xy, tf2"),
      UcodeText::Line("getCompTexLOD3D r7.x___, r1.xyz, tf2"),
      UcodeText::Line("getCompTexLODCube r7.x___, r1.xyz, tf2"),
      UcodeText::Line("getWeights1D r8, r1.x, tf4, MipFilter=point"),
      UcodeText::Line("getWeights2D r8, r1.xy, tf4"),
      UcodeText::Line("getWeights3D r8, r1.xyz, tf4"),
      UcodeText::Line("getWeightsCube r8, r1.xyz, tf4"),
      UcodeText::Line("getGradients r9, r1.xy, tf10, OffsetY=1.5, OffsetZ=-1"),
      UcodeText::Line("setTexLOD r10.x"),
      UcodeText::Line("setGradientH r11.xyz"),
      UcodeText::Serialized(UcodeText::Line("setGradientV r[2+aL].zzz", " (p0) ")),
  };
  // Twenty-five instructions make five execs, the last with a single one, and a cnop after it.
  return Chunked(lines);
}

// The type travels with the text because export names depend on it; the same text under the other
// type could be refused or print other names.
struct Program {
  const char* name;
  ShaderType type;
  std::string text;
};

TEST(UcodeRoundTrip, AssembledProgramsDisassembleToTheirSourceText) {
  const Program programs[] = {
      {"control flow, vertex", ShaderType::kVertex, ControlFlowProgram(false)},
      {"control flow, pixel", ShaderType::kPixel, ControlFlowProgram(true)},
      {"vector operations", ShaderType::kVertex, VectorProgram()},
      {"scalar operations", ShaderType::kPixel, ScalarProgram()},
      {"vertex exports", ShaderType::kVertex, VertexExportProgram()},
      {"pixel exports", ShaderType::kPixel, PixelExportProgram()},
      {"vertex fetches", ShaderType::kVertex, VertexFetchProgram()},
      {"texture fetches", ShaderType::kPixel, TextureFetchProgram()},
  };
  // Starts ahead of the loop so that the count at the end covers errors logged for any of the
  // programs.
  qel::testing::LogCapture log;
  for (const Program& program : programs) {
    SCOPED_TRACE(program.name);
    // The byte order of the assembled words must match the endianness given to the shader below,
    // or each word would be read reversed. A text that fails to assemble ends the test, while a
    // text that prints differently lets the remaining programs run.
    auto words = testing::AssembleUcodeBigEndian(program.text, program.type);
    ASSERT_TRUE(words.has_value()) << words.error().message;
    Shader shader(program.type, 0x0123456789ABCDEFull, words->data(), words->size(), std::endian::big);
    string::StringBuffer buffer;
    // Analysis comes before the disassembly is read.
    shader.AnalyzeUcode(buffer);
    EXPECT_EQ(shader.GetUcodeDisassembly(), program.text);
  }
  // Every export target and operation is known: nothing was refused.
  EXPECT_EQ(log.Count(log::kError, {}), 0);
}

TEST(UcodeRoundTrip, TheAssemblerNamesTheLineItCannotRead) {
  // The cnop completes the pair, so the unknown mnemonic is the one thing wrong with the text.
  std::string text = UcodeText().Cf("      exec", {UcodeText::Line("frobnicate r1, r2")}).Cf("      cnop").Build();
  auto words = testing::AssembleUcode(text, ShaderType::kVertex);
  ASSERT_FALSE(words.has_value());
  // Checks only that the message quotes the offending word; its wording is otherwise free.
  EXPECT_NE(words.error().message.find("frobnicate"), std::string::npos) << words.error().message;
}

}  // namespace
}  // namespace qel::gpu
