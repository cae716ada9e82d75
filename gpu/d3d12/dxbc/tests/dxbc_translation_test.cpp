// The whole translator on small programs: the register plan, prologues,
// control flow, operands, ALU and vertex fetch checked through the
// disassembly of the containers (each passes vkd3d and spirv-val).

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>
#include <vector>

#include "gpu/d3d12/dxbc/tests/test_translator.h"

namespace qel::gpu {
namespace {

using testing::ExecUcode;
using testing::PixelUcode;
using testing::TestTranslator;
using testing::Translate;
using testing::Translated;
using testing::TranslatorOptions;
using testing::UcodeText;

Translated Full(const std::string& ucode, ShaderType type, uint64_t modification, TranslatorOptions options = {}) {
  XenosSettings settings;
  TestTranslator translator(settings, options);
  translator.full = true;
  return Translate(translator, ucode, type, modification);
}

constexpr uint64_t kVertex16 = 0xFFFF;

// The instruction lines of the main loop (between loop and endloop).
std::vector<std::string> LoopBody(const Translated& t) {
  std::vector<std::string> out;
  size_t begin = t.text.find("\nloop\n");
  size_t end = t.text.find("\nendloop\n");
  if (begin == std::string::npos || end == std::string::npos) return out;
  size_t at = begin + 6;
  while (at < end) {
    size_t next = t.text.find('\n', at);
    out.push_back(t.text.substr(at, next - at));
    at = next + 1;
  }
  return out;
}
size_t Count(const std::vector<std::string>& lines, std::string_view prefix) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}
// The register of the control-flow state (next label in y, p0 in z, a0 in
// w), read from the label dispatch that opens the loop; the other temps of
// the plan lie around it: instruction result below, aL, loop counters and
// the fetch temps above, then the scratch temps.
uint32_t CfRegister(const Translated& t) {
  auto body = LoopBody(t);
  if (body.empty()) return 0;
  size_t r = body.front().find(" r");
  return r == std::string::npos ? 0 : uint32_t(std::stoul(body.front().substr(r + 2)));
}
std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::string Vertex(std::vector<std::string> lines) {
  lines.push_back(UcodeText::Line("max oPos, r1, r1"));
  return ExecUcode(std::move(lines));
}

// Register plan and prologues.
TEST(DXBCTranslation, VertexPrologue) {
  // No Xenos register: no vertex index load, but the interpolators are
  // zeroed and the loop and the label-0 test are there.
  Translated none = Full(ExecUcode({UcodeText::Line("max oPos, c0, c0")}), ShaderType::kVertex, 0b11);
  EXPECT_EQ(none.Errors(), "");
  EXPECT_EQ(none.text.find("vertex_id"), std::string::npos) << none.text;
  EXPECT_TRUE(none.HasLine("mov o0.xyzw, l(0.0)"));
  EXPECT_TRUE(none.HasLine("mov o1.xyzw, l(0.0)"));
  EXPECT_TRUE(none.HasLine("switch r3.y")) << none.text;
  EXPECT_TRUE(none.HasLine("case l(0)"));
  EXPECT_TRUE(none.HasLine("dcl_output_siv o2.xyzw, position"));

  // No interpolators: the position is o0. Five clip planes and the vertex
  // kill as a cull distance: six distances in two registers, plane 4 in the
  // second one's x.
  uint64_t modification = uint64_t(5) << 16 | uint64_t(1) << 20;
  Translated clip = Full(Vertex({UcodeText::Line("max r1, c0, c0")}), ShaderType::kVertex, modification);
  EXPECT_EQ(clip.Errors(), "");
  EXPECT_TRUE(clip.HasLine("dcl_output_siv o0.xyzw, position")) << clip.text;
  EXPECT_TRUE(clip.HasLine("dp4 o2.x, r2.xyzw, CB0[0][6].xyzw")) << clip.text;
  EXPECT_TRUE(clip.HasLine("mov o2.y, l(0.0)")) << "the kill distance, not written by the shader";

  // The vertex index load: line-loop closing vertex, both endian swaps (the
  // multiply-add by 256 as a shift and an or), offset, mask, clamp.
  Translated index = Full(Vertex({UcodeText::Line("max r1, r0, r0")}), ShaderType::kVertex, kVertex16);
  EXPECT_TRUE(index.HasLine("ine r0.x, v0.x, CB0[0][0].w")) << index.text;
  EXPECT_TRUE(index.HasLine("ishl r0.y, r0.y, l(8)"));
  EXPECT_TRUE(index.HasLine("bfi r0.x, l(16), l(16), r0.x, r0.y"));
  EXPECT_TRUE(index.HasLine("utof r0.x, r0.x"));

  // With the registers in x0 every initialisation goes there and the
  // translator's temps start at r0.
  Translated dynamic = Full(Vertex({UcodeText::Line("add r[1+aL], r1, r1")}), ShaderType::kVertex, kVertex16);
  EXPECT_EQ(dynamic.Errors(), "");
  EXPECT_TRUE(dynamic.HasLine("mov x0[0].xyzw, l(0.0)")) << dynamic.text;
  EXPECT_TRUE(dynamic.HasLine("mov x0[63].xyzw, l(0.0)"));
  EXPECT_TRUE(dynamic.HasLine("mov r0.xyzw, l(0.0)")) << "the position temp";
  uint32_t scratch = CfRegister(dynamic) + 5;
  EXPECT_TRUE(dynamic.HasLine(fmt::format("utof r{0}.x, r{0}.x", scratch))) << dynamic.text;
  EXPECT_TRUE(dynamic.HasLine(fmt::format("mov x0[0].x, r{}.x", scratch))) << "the vertex index through a temp";
}

// Domain shaders: the domain location and the control point indices in r0
// and r1 by host vertex shader type.
TEST(DXBCTranslation, DomainPrologue) {
  struct Case {
    uint32_t type;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {3, {"mov r0.xyz, vDomain.zyxz", "mov r1.x, vicp[0][0].x", "mov r1.z, vicp[2][0].x"}},
      {4, {"mov r0.xyz, vDomain.zyxz", "mov r1.x, vicp[0][0].x", "mov r1.y, l(0.0)"}},
      {5, {"mov r0.xy, vDomain.xyxx", "mov r0.z, vicp[0][0].x", "mov r1.z, vicp[3][0].x"}},
      {6, {"mov r0.yz, vDomain.xxyx", "mov r0.x, vicp[0][0].x", "mov r1.x, l(0.0)"}},
  };
  for (const Case& c : cases) {
    Translated t = Full(Vertex({UcodeText::Line("add r1, r0, r1")}), ShaderType::kVertex,
                        kVertex16 | uint64_t(c.type) << 32);
    EXPECT_EQ(t.Errors(), "") << c.type;
    for (const std::string& line : c.lines) EXPECT_TRUE(t.HasLine(line)) << "type " << c.type << ": " << line << t.text;
  }
  Translated unsupported = Full(Vertex({UcodeText::Line("add r1, r0, r1")}), ShaderType::kVertex,
                                kVertex16 | uint64_t(1) << 32);
  EXPECT_NE(unsupported.Errors().find("Unsupported host vertex shader type in StartVertexOrDomainShader"),
            std::string::npos);
}

TEST(DXBCTranslation, PixelPrologue) {
  // Interpolators 0 and 2; register 1 has none; parameter generation into r2
  // for a polygon: x negative for back faces, z the point flag.
  uint64_t modification = 0b101 | uint64_t(1) << 32 | uint64_t(2) << 33;
  Translated t = Full(PixelUcode("add oC0, r0, r2"), ShaderType::kPixel, modification);
  EXPECT_EQ(t.Errors(), "");
  EXPECT_TRUE(t.HasLine("mov r0.xyzw, v0.xyzw")) << t.text;
  EXPECT_TRUE(t.HasLine("mov r1.xyzw, l(0.0)"));
  EXPECT_FALSE(t.HasLine("mov r2.xyzw, v1.xyzw")) << "the generated parameter replaces interpolator 2";
  EXPECT_TRUE(t.HasLine("round_ni r2.xy, v2.xyxx"));
  EXPECT_TRUE(t.HasLine("movc r2.x, v3.x, r2.x, -r2.x"));
  EXPECT_TRUE(t.HasLine("ishl r2.z, r2.z, l(31)"));

  // A parameter register at or past the register count generates nothing.
  uint64_t far = 0b101 | uint64_t(1) << 32 | uint64_t(9) << 33;
  Translated none = Full(PixelUcode("add oC0, r0, r2"), ShaderType::kPixel, far);
  EXPECT_FALSE(none.HasLine("round_ni r2.xy, v2.xyxx"));
  EXPECT_TRUE(none.HasLine("mov r2.xyzw, v1.xyzw")) << none.text;

  // Depth-only: no loop, no control-flow temps, no Xenos registers; the flag
  // is cleared again afterwards.
  XenosSettings settings;
  TestTranslator depth_only(settings);
  depth_only.full = true;
  std::vector<uint8_t> bytes = depth_only.BuildDepthOnlyPixelShader();
  ASSERT_FALSE(bytes.empty());
  EXPECT_FALSE(depth_only.depth_only_mode_);
  EXPECT_EQ(d3d12::testing::CheckDXBCContainer(bytes), "");
  auto text = DisassembleDXBC(bytes);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->find("\nloop\n"), std::string::npos) << *text;
  EXPECT_EQ(text->find("dcl_temps"), std::string::npos) << *text;
  // On the rasterizer-ordered path it tests depth and stencil at its end.
  TranslatorOptions rov;
  rov.rov = true;
  TestTranslator rov_translator(settings, rov);
  rov_translator.full = true;
  std::vector<uint8_t> rov_bytes = rov_translator.BuildDepthOnlyPixelShader();
  ASSERT_FALSE(rov_bytes.empty());
  EXPECT_EQ(d3d12::testing::CheckDXBCContainer(rov_bytes), "");
}

// Control flow.
TEST(DXBCTranslation, ControlFlowForms) {
  std::string program = UcodeText()
                            .Cf("      exec", {UcodeText::Line("max r1, c0, c0")})
                            .Cf("      jmp L3")
                            .Cf("      exec", {UcodeText::Line("add r1, r1, c1")})
                            .Cf("      exece", {UcodeText::Line("max oPos, r1, r1")})
                            .Label(3)
                            .Build();
  Translated with_switch = Full(program, ShaderType::kVertex, kVertex16);
  auto body = LoopBody(with_switch);
  uint32_t cf = CfRegister(with_switch);
  EXPECT_EQ(body.front(), fmt::format("switch r{}.y", cf)) << Join(body);
  EXPECT_EQ(Count(body, "case l(3)"), 1u);
  EXPECT_EQ(Count(body, fmt::format("mov r{}.y, l(0x00000003)", cf)), 2u) << "the jump and the fall into label 3";
  EXPECT_EQ(Count(body, "continuec_nz l(-1)"), 3u) << Join(body);
  EXPECT_EQ(Count(body, fmt::format("mov r{}.y, l(0xFFFFFFFF)", cf)), 1u) << "the ending exec";

  TranslatorOptions intel;
  intel.vendor_id = 0x8086;
  Translated with_if = Full(program, ShaderType::kVertex, kVertex16, intel);
  body = LoopBody(with_if);
  cf = CfRegister(with_if);
  EXPECT_EQ(body.front(), fmt::format("if_z r{}.y", cf)) << Join(body);
  EXPECT_EQ(Count(body, fmt::format("uge r{}.x, l(3), r{}.y", cf + 5, cf)), 1u) << Join(body);
  EXPECT_EQ(Count(body, "breakc_nz l(-1)"), 2u) << "the ending exec and the loop's end";
  EXPECT_EQ(Count(body, "switch"), 0u);
}

TEST(DXBCTranslation, ExecConditionsAndPredicates) {
  std::string program =
      UcodeText()
          .Cf("      cexec b37", {UcodeText::Line("max r1, c0, c0")})
          .Cf(" (p0) exec", {UcodeText::Line("add r1, r1, c1"), UcodeText::Line("add r1, r1, c1", " (p0) "),
                             UcodeText::Line("add r1, r1, c1", "(!p0) ")})
          .Cf(" (p0) exec", {UcodeText::Line("add r1, r1, c1"), UcodeText::Line("setp_eq r2.x___, r1.x")})
          .Cf(" (p0) exece", {UcodeText::Line("max oPos, r1, r1")})
          .Build();
  Translated t = Full(program, ShaderType::kVertex, kVertex16);
  EXPECT_EQ(t.Errors(), "");
  auto body = LoopBody(t);
  uint32_t cf = CfRegister(t);
  // Bool constant 37: element 0, component y, bit 5.
  EXPECT_EQ(Count(body, fmt::format("and r{}.x, CB1[2][0].y, l(32)", cf + 5)), 1u) << Join(body);
  // The two execs on p0 share one if until the predicate is written; the
  // instruction on p0 inside adds none, the one on !p0 opens if_z inside.
  EXPECT_EQ(Count(body, fmt::format("if_nz r{}.z", cf)), 2u) << Join(body);
  EXPECT_EQ(Count(body, fmt::format("if_z r{}.z", cf)), 1u) << Join(body);
}

TEST(DXBCTranslation, Loops) {
  std::string program = UcodeText()
                            .Cf("      exec", {UcodeText::Line("max r1, c0, c0")})
                            .Cf("      loop i3, L4, Repeat=true")
                            .Cf("      exec", {UcodeText::Line("add r1, r1, c[0+aL]")})
                            .Cf(" (p0) endloop i3, L2")
                            .Cf("      exece", {UcodeText::Line("max oPos, r1, r1")})
                            .Label(2)
                            .Label(4)
                            .Build();
  Translated t = Full(program, ShaderType::kVertex, kVertex16);
  EXPECT_EQ(t.Errors(), "");
  auto body = LoopBody(t);
  uint32_t cf = CfRegister(t), scratch = cf + 5, al = cf + 1, lc = cf + 2;
  // Loop constant 3: element 2, component w. Zero iterations skip the loop
  // before anything is pushed.
  EXPECT_EQ(Count(body, fmt::format("and r{}.x, CB2[2][2].w, l(255)", scratch)), 1u) << Join(body);
  EXPECT_EQ(Count(body, fmt::format("mov r{}.y, l(0x00000004)", cf)), 2u)
      << "the skip and the fall into label 4\n" << Join(body);
  // Repeat: aL pushed whole, the current one kept, no new start value.
  EXPECT_EQ(Count(body, fmt::format("mov r{0}.xyzw, r{0}.xxyz", al)), 1u) << Join(body);
  EXPECT_EQ(Count(body, fmt::format("ubfe r{}.x", al)), 0u);
  // Predicated loop end on p0: left when the predicate is set.
  EXPECT_EQ(Count(body, fmt::format("movc r{}.x, r{}.z, l(0.0), r{}.x", scratch, cf, lc)), 1u) << Join(body);
}

// Operands and results.
TEST(DXBCTranslation, OperandsAndResults) {
  // Needed components x and z of r2.yzww: lanes y, y, w, y.
  Translated t = Full(Vertex({UcodeText::Line("add r1.x_z_, r2.yzww, r3")}), ShaderType::kVertex, kVertex16);
  EXPECT_NE(t.text.find(".xz, r2.yywy, r3.xxzx\n"), std::string::npos) << t.text;
  // Constants 1, 2 and 4 used: constant 4 is element 2 of the packed buffer.
  Translated packed = Full(Vertex({UcodeText::Line("add r1, c1, c2"), UcodeText::Line("add r1, r1, c4")}),
                           ShaderType::kVertex, kVertex16);
  EXPECT_NE(packed.text.find(".xyzw, r1.xyzw, CB1[1][2].xyzw\n"), std::string::npos) << packed.text;
  // Relative constants: the index checked, the buffer read in range only.
  Translated relative = Full(Vertex({UcodeText::Line("add r1, c[250+a0], c1")}), ShaderType::kVertex, kVertex16);
  uint32_t cf = CfRegister(relative), t0 = cf + 5;
  EXPECT_TRUE(relative.HasLine(fmt::format("iadd r{}.x, r{}.w, l(250)", t0, cf))) << relative.text;
  EXPECT_TRUE(relative.HasLine(fmt::format("ult r{0}.y, r{0}.x, l(256)", t0)));
  EXPECT_TRUE(relative.HasLine(fmt::format("mov r{}.xyzw, CB1[1][r{}.x].xyzw", t0 + 1, t0)));
  EXPECT_TRUE(relative.HasLine(fmt::format("movc r{0}.xyzw, r{0}.y, r{1}.xyzw, l(0.0)", t0, t0 + 1)));
  // Relative registers wrap at 64.
  Translated wrapped = Full(Vertex({UcodeText::Line("add r[63+aL], r[62+aL], r1")}), ShaderType::kVertex, kVertex16);
  EXPECT_NE(wrapped.text.find(".x, l(63)\nmov x0["), std::string::npos) << wrapped.text;
  // Interpolators: with the set 0b1010 interpolator 3 is the second output;
  // interpolator 0 is not stored.
  Translated sparse = Full(Vertex({UcodeText::Line("max o3, c0, c0"), UcodeText::Line("max o0, c1, c1")}),
                           ShaderType::kVertex, 0b1010);
  EXPECT_NE(sparse.text.find("\nmov o1.xyzw, r"), std::string::npos) << sparse.text;
  EXPECT_EQ(Count(LoopBody(sparse), "mov o0"), 0u);
  // The point size: w is not a component of it; x is clamped.
  Translated point = Full(Vertex({UcodeText::Line("max oPts.___w, c0, c0")}), ShaderType::kVertex, kVertex16);
  EXPECT_EQ(point.text.find("imax"), std::string::npos) << point.text;
  Translated clamped = Full(Vertex({UcodeText::Line("max oPts.x___, c0, c0")}), ShaderType::kVertex, kVertex16);
  EXPECT_TRUE(clamped.HasLine("imax r3.x, CB0[0][8].w, r3.x")) << clamped.text;
  EXPECT_TRUE(clamped.HasLine("imin r3.x, CB0[0][9].w, r3.x"));
  // Depth is always saturated.
  Translated depth = Full(PixelUcode("add oDepth.x___, r0, r1"), ShaderType::kPixel, 0);
  EXPECT_NE(depth.text.find("mov_sat r"), std::string::npos) << depth.text;
}

// ALU lowering.
TEST(DXBCTranslation, VectorLowering) {
  auto body_of = [](const std::string& line) {
    return LoopBody(Full(Vertex({UcodeText::Line(line)}), ShaderType::kVertex, kVertex16));
  };
  // x times x: one mul; x times y: the zero rule.
  auto square = body_of("mul r1, r0.x, r0.x");
  EXPECT_EQ(Count(square, "mul "), 1u);
  EXPECT_EQ(Count(square, "min "), 0u) << Join(square);
  auto product = body_of("mul r1, r0.x, r1.x");
  EXPECT_EQ(Count(product, "min "), 1u);
  EXPECT_EQ(Count(product, "eq "), 1u);
  EXPECT_EQ(Count(product, "movc "), 1u) << Join(product);
  // A multiply-add is never fused.
  auto mad = body_of("mad r1, r0, r2, r3");
  EXPECT_EQ(Count(mad, "mad "), 0u) << Join(mad);
  // max of identical operands is a move.
  auto move = body_of("max r1, r2, r2");
  EXPECT_EQ(Count(move, "ge "), 0u) << Join(move);
  // dp3 of identical operands: three multiplies, two adds, no zero checks.
  auto dot = body_of("dp3 r1, r2, r2");
  EXPECT_EQ(Count(dot, "mul "), 3u);
  EXPECT_EQ(Count(dot, "add "), 2u);
  EXPECT_EQ(Count(dot, "min "), 0u) << Join(dot);
  // A fully masked result without state change: nothing at all.
  auto masked = body_of("add r1.____, r2, c5");
  EXPECT_EQ(Count(masked, "add "), 0u) << Join(masked);
  // kill_gt with an unused result: comparison, no final and (vertex shaders
  // discard nothing).
  auto kill = body_of("kill_gt r1.____, r2, r3");
  EXPECT_EQ(Count(kill, "lt "), 1u) << Join(kill);
  EXPECT_EQ(Count(kill, "and "), 0u) << Join(kill);
  Translated pixel_kill = Full(ExecUcode({UcodeText::Line("kill_gt r1, r2, r3"), UcodeText::Line("max oC0, r1, r1")}),
                               ShaderType::kPixel, 0);
  EXPECT_TRUE(pixel_kill.HasLine("discard_nz l(-1)")) << pixel_kill.text;
  // maxa: the max part before a0 is written.
  auto maxa = body_of("maxa r1, r2, r3");
  ASSERT_GE(maxa.size(), 3u);
  size_t a0_write = 0, max_part = 0;
  for (size_t i = 0; i < maxa.size(); ++i) {
    if (maxa[i].starts_with("ftoi r")) a0_write = i;
    if (maxa[i].starts_with("ge r")) max_part = i;
  }
  EXPECT_LT(max_part, a0_write) << Join(maxa);
}

TEST(DXBCTranslation, ScalarLowering) {
  auto body_of = [](const std::string& line) {
    return LoopBody(Full(Vertex({UcodeText::Line(line)}), ShaderType::kVertex, kVertex16));
  };
  EXPECT_EQ(Count(body_of("muls r1.x___, r0.xx"), "min "), 0u);
  EXPECT_EQ(Count(body_of("muls r1.x___, r0.xy"), "min "), 1u);
  // 21-bit rounding: the truncation mask and the half unit.
  Translated sqrt_translated = Full(Vertex({UcodeText::Line("sqrt r1.x___, r0.x")}), ShaderType::kVertex, kVertex16);
  auto sqrt = LoopBody(sqrt_translated);
  uint32_t t0 = CfRegister(sqrt_translated) + 5;
  EXPECT_EQ(Count(sqrt, fmt::format("and r{0}.y, r{0}.x, l(-4)", t0)), 1u) << Join(sqrt);
  EXPECT_EQ(Count(sqrt, fmt::format("iadd r{0}.z, r{0}.y, l(4)", t0)), 1u) << Join(sqrt);
  EXPECT_EQ(Count(sqrt, fmt::format("uge r{0}.w, r{0}.w, l(2)", t0)), 1u) << Join(sqrt);
  // retain_prev: no instruction; the previous value is stored again.
  Translated retain_translated = Full(Vertex({UcodeText::Line("retain_prev r1.x___")}), ShaderType::kVertex, kVertex16);
  auto retain = LoopBody(retain_translated);
  ASSERT_GE(retain.size(), 3u);
  EXPECT_EQ(retain[2], fmt::format("mov r1.x, r{}.x", CfRegister(retain_translated))) << Join(retain);
  // A scalar operand addressed through the a0 that the vector half's maxa
  // writes is copied first.
  Translated both_translated =
      Full(Vertex({UcodeText::Pair("maxa r1, r2, r3", "adds r4.x___, c[2+a0].xy")}), ShaderType::kVertex, kVertex16);
  auto both = LoopBody(both_translated);
  uint32_t cf = CfRegister(both_translated);
  size_t read = 0, a0_write = 0, add = 0;
  for (size_t i = 0; i < both.size(); ++i) {
    if (both[i].find("CB1[1][r") != std::string::npos) read = i;
    if (both[i].starts_with(fmt::format("ftoi r{}.w", cf))) a0_write = i;
    if (both[i].starts_with(fmt::format("add r{}.x", cf))) add = i;
  }
  EXPECT_LT(read, a0_write) << Join(both);
  EXPECT_LT(a0_write, add) << Join(both);
}

TEST(DXBCTranslation, UnknownOperationsAreFatal) {
  // Vector opcode 30 (and scalar opcode 41) have no translation.
  auto words = gpu::testing::AssembleUcode(Vertex({UcodeText::Line("add r1, r2, r3")}), ShaderType::kVertex);
  ASSERT_TRUE(words.has_value());
  // The add is the first clause instruction (word 3 onward); its vector
  // opcode is w2 bits 24-28.
  (*words)[5] = ((*words)[5] & ~(0x1Fu << 24)) | (30u << 24);
  auto shader = std::make_unique<DXBCShader>(ShaderType::kVertex, 1, words->data(), words->size(), std::endian::native);
  string::StringBuffer scratch;
  shader->AnalyzeUcode(scratch);
  XenosSettings settings;
  TestTranslator translator(settings);
  translator.full = true;
  Translated t = testing::TranslateInto(translator, std::move(shader), kVertex16);
  EXPECT_NE(t.Errors().find("fatal: Unknown ALU vector operation"), std::string::npos) << t.Errors();
}

// Memory export translates in both stages, with its flushes at the alloc,
// before a kill and at the end, through the shared memory UAV.
TEST(DXBCTranslation, MemoryExportTranslates) {
  Translated vertex = Full(
      UcodeText()
          .Cf("      exec", {UcodeText::Line("mad eA, r0, c0, c10"), UcodeText::Line("max eM0, r1, r1"),
                             UcodeText::Line("max eM3, r2, r2")})
          .Cf("      alloc export = 1")
          .Cf("      exece", {UcodeText::Line("max oPos, r1, r1")})
          .Build(),
      ShaderType::kVertex, kVertex16);
  EXPECT_EQ(vertex.Errors(), "");
  EXPECT_FALSE(vertex.Lines("store_raw").empty()) << vertex.text;
  EXPECT_EQ(vertex.Lines("atomic_and").size(), 2u * 2u) << "one clear per register in the 8- and 16-bit cases";
  EXPECT_NE(vertex.text.find("dcl_uav_raw"), std::string::npos);

  Translated pixel = Full(ExecUcode({UcodeText::Line("mad eA, r0, c0, c10"), UcodeText::Line("max eM1, r1, r1"),
                                     UcodeText::Line("kill_gt r3._, r0, r1"), UcodeText::Line("max oC0, r1, r1")}),
                          ShaderType::kPixel, 0xFFFF);
  EXPECT_EQ(pixel.Errors(), "");
  // The flush before the kill's discard and the one at the end.
  EXPECT_EQ(pixel.Lines("atomic_or").size(), 2u * 2u) << pixel.text;
}

// Colour targets on the rasterizer-ordered path translate (and pass the
// checks); only the written targets get code, each reading its own render
// target constants, and the render target constants are marked used.
TEST(DXBCTranslation, RasterizerOrderedColorTargetsTranslate) {
  TranslatorOptions rov;
  rov.rov = true;
  Translated pixel = Full(ExecUcode({UcodeText::Line("max oC0, r1, r1"), UcodeText::Line("max oC3, r2, r2")}),
                          ShaderType::kPixel, 0, rov);
  EXPECT_EQ(pixel.Errors(), "");
  // The format flags (c20) and the blend control (c27) of targets 0 and 3.
  for (uint32_t i = 0; i < 4; ++i) {
    bool written = i == 0 || i == 3;
    std::string component(1, "xyzw"[i]);
    EXPECT_EQ(pixel.text.find("CB0[0][20]." + component) != std::string::npos, written) << i;
    EXPECT_EQ(pixel.text.find("CB0[0][27]." + component) != std::string::npos, written) << i;
  }
  EXPECT_EQ(pixel.Lines("store_uav_typed").size(), 2u * 4u * 2u + 4u + 4u)
      << "per target, sample and word; depth at once and deferred per sample";
  for (const char* name : {"xe_color_exp_bias", "xe_edram_rt_base_dwords_scaled", "xe_edram_rt_format_flags",
                           "xe_edram_rt_clamp", "xe_edram_rt_keep_mask", "xe_edram_rt_blend_factors_ops",
                           "xe_edram_blend_constant"}) {
    bool used = false;
    for (const DXBCRdefVariable& v : pixel.rdef.variables) used |= v.name == name && (v.flags & dxbc::D3D_SVF_USED);
    EXPECT_TRUE(used) << name;
  }
}

}  // namespace
}  // namespace qel::gpu
