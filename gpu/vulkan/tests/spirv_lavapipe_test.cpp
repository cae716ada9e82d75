// Translated shaders on lavapipe, checked against the CPU shader interpreter.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/register_file.h"
#include "gpu/core/registers.h"
#include "gpu/core/shader_interpreter.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/core/ucode.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/testing/translated_point_rig.h"
#include "gpu/vulkan/testing/translated_shaders.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_shader.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::vulkan {
namespace {

using gpu::testing::UcodeText;
using gpu::vulkan::testing::ColorExportSink;
using gpu::vulkan::testing::MakeAnalyzedShader;
using gpu::vulkan::testing::TranslatePointShaders;
namespace reg = xenos::reg;

constexpr uint32_t kRows = 64;

// The operand values of the rows: signed zeros, denormals, infinities, NaN,
// the largest float, 1, -1 and a few ordinary values.
const std::vector<float>& SpecialValues() {
  static const std::vector<float> values = {0.0f,  -0.0f, 1e-40f, -1e-40f, INFINITY, -INFINITY,
                                            NAN,   FLT_MAX, 1.0f, -1.0f,   0.5f,     3.0f,
                                            -2.5f, 2.0f};
  return values;
}
std::array<float, 4> RowOperand(uint32_t row, uint32_t operand) {
  const auto& v = SpecialValues();
  size_t n = v.size();
  size_t base = row * (operand * 3 + 1) + operand * 5;
  return {v[base % n], v[(base + 1 + row / n) % n], v[(base + 3) % n], v[(base + 7 + operand) % n]};
}

class SpirvLavapipe : public testing::LavapipeTest {
 protected:
  // Runs `op_lines` (reading c[0+a0], c[64+a0], c[128+a0] with a0 = the
  // pixel index) in a pixel shader on both sides; returns a description of
  // each component that differs.
  std::vector<std::string> Compare(const std::vector<std::string>& op_lines) {
    std::vector<std::string> lines{UcodeText::Line("maxa r5, r0.wzyx, r0.wzyx")};
    lines.insert(lines.end(), op_lines.begin(), op_lines.end());
    return CompareProgram(UcodeText().Cf("      exece", lines).Build(), {}, {});
  }

  // The components where the two sides differ for a whole pixel program with
  // bool and loop constants; nothing when it cannot run.
  std::optional<std::vector<gpu::vulkan::testing::ComponentDifference>> Differences(
      const std::string& pixel_text, const std::array<uint32_t, 8>& bools, const std::array<uint32_t, 32>& loops) {
    auto words = gpu::testing::AssembleUcode(pixel_text, xenos::ShaderType::kPixel);
    if (!words) return std::nullopt;
    gpu::vulkan::testing::PointRigConstants constants;
    constants.bool_constants = bools;
    constants.loop_constants = loops;
    constants.pixel_float.resize(256);
    for (uint32_t row = 0; row < kRows; ++row) {
      for (uint32_t operand = 0; operand < 3; ++operand) constants.pixel_float[operand * 64 + row] = RowOperand(row, operand);
    }
    // NaN payloads are each side's own here.
    auto both_nan = [](uint32_t a, uint32_t b) {
      return std::isnan(std::bit_cast<float>(a)) && std::isnan(std::bit_cast<float>(b));
    };
    return gpu::vulkan::testing::ComparePixelProgram(*device_, *words, kRows, constants, nullptr, both_nan);
  }

  // The same as text, one line per differing component.
  std::vector<std::string> CompareProgram(const std::string& pixel_text, const std::array<uint32_t, 8>& bools,
                                          const std::array<uint32_t, 32>& loops) {
    auto found = Differences(pixel_text, bools, loops);
    if (!found) return {"assembly, translation or draw failed"};
    std::vector<std::string> differences;
    for (const auto& d : *found) {
      auto a = RowOperand(d.row, 0), b = RowOperand(d.row, 1);
      differences.push_back(fmt::format("row {} .{}: interpreter {:08X} gpu {:08X} (a {} b {})", d.row, "xyzw"[d.component],
                                        d.interpreter_bits, d.host_bits, fmt::join(a, " "), fmt::join(b, " ")));
    }
    return differences;
  }
};

// Where the two sides may differ, by design, and why.
const std::map<std::string, const char*>& KnownDifferences() {
  static const std::map<std::string, const char*> known = {
      // The host evaluates transcendental functions with its own precision.
      {"sin", "host sine precision"},
      {"cos", "host cosine precision"},
      {"exp", "host exp2 precision"},
      {"log", "host log2 precision"},
      {"logc", "host log2 precision"},
      {"rsq", "host inverse square root precision"},
      {"rsqc", "host inverse square root precision"},
      {"rsqf", "host inverse square root precision"},
      {"sqrt", "host square root precision"},
      {"frc", "fract of huge values and -0.0 on the host"},
      {"frcs", "fract of huge values and -0.0 on the host"},
  };
  return known;
}

TEST_F(SpirvLavapipe, VectorOperationsMatchTheInterpreter) {
  for (uint32_t op = 0; op < 30; ++op) {
    const auto& info = xenos::ucode::kAluVectorOpcodeInfos[op];
    if (info.flags & (xenos::ucode::kAluOpKillsPixels | xenos::ucode::kAluOpChangesA0)) continue;
    uint32_t count = info.src_masks[2] ? 3 : info.src_masks[1] ? 2 : 1;
    std::string operands = count == 1   ? "c[0+a0]"
                           : count == 2 ? "c[0+a0], c[64+a0]"
                                        : "c[0+a0], c[64+a0], c[128+a0]";
    std::vector<std::string> differences = Compare({UcodeText::Line(fmt::format("{} oC0, {}", info.name, operands))});
    if (KnownDifferences().contains(info.name)) continue;
    if (std::string_view(info.name) == "max4") {
      // The translator ignores NaN components (NMax); the interpreter's
      // chained a >= b selection drops what came before a NaN.
      std::erase_if(differences, [](const std::string& d) { return d.find("(a") != std::string::npos &&
                                                                   d.substr(d.find("(a"), d.find(" b ") - d.find("(a"))
                                                                           .find("nan") != std::string::npos; });
    }
    EXPECT_TRUE(differences.empty()) << info.name << ":\n" << fmt::format("{}", fmt::join(differences, "\n"));
  }
}

// The zero-product rule and the max/min selections over part of the vector:
// components whose operands are the same guest value keep the plain
// product or a itself, the others take the rule or the selection (one
// component, several, every used one, under partial write masks); maxa
// reads w for a0 beyond the used components.
TEST_F(SpirvLavapipe, ProductsAndSelectionsOverPartsOfTheVector) {
  const std::vector<std::vector<std::string>> cases = {
      {"mul oC0, c[0+a0], c[0+a0].xwzy"},
      {"mul oC0, c[0+a0], c[0+a0].xyzx"},
      {"mul oC0.xy_w, c[0+a0], c[64+a0]"},
      {"mul oC0.__z_, c[0+a0], c[64+a0]"},
      {"mad oC0, c[0+a0].xzzw, c[0+a0].xyzx, c[64+a0]"},
      {"mad oC0._yzw, c[0+a0], c[64+a0].wzyx, c[128+a0]"},
      {"max oC0, c[0+a0], c[0+a0].xwzy"},
      {"max oC0.x_zw, c[0+a0], c[64+a0]"},
      {"min oC0.xy__, c[0+a0], c[64+a0]"},
      {"min oC0, c[0+a0].yyyy, c[0+a0].yyxx"},
      {"maxa r6.xy__, c[0+a0], c[64+a0]", "add oC0, r6, r6"},
      {"maxa r6.__z_, c[0+a0], c[64+a0]", "add oC0, r6, r6"},
  };
  for (const auto& lines : cases) {
    std::vector<std::string> clause;
    for (const std::string& line : lines) clause.push_back(UcodeText::Line(line));
    std::vector<std::string> differences = Compare(clause);
    EXPECT_TRUE(differences.empty()) << lines[0] << ":\n" << fmt::format("{}", fmt::join(differences, "\n"));
  }
}

TEST_F(SpirvLavapipe, ScalarOperationsMatchTheInterpreter) {
  for (uint32_t op = 0; op < 51; ++op) {
    const auto& info = xenos::ucode::kAluScalarOpcodeInfos[op];
    if (op == 41 || op == 50 || info.operand_count == 2 || (info.flags & xenos::ucode::kAluOpKillsPixels)) continue;
    std::string source = info.operand_count ? ", c[0+a0].xy" : "";
    // A scalar instruction first, so that the previous scalar result is set.
    std::vector<std::string> differences = Compare({UcodeText::Line("adds r7.x___, c[64+a0].zw"),
                                                    UcodeText::Line(fmt::format("{} oC0.x___{}", info.name, source))});
    if (KnownDifferences().contains(info.name)) continue;
    EXPECT_TRUE(differences.empty()) << info.name << ":\n" << fmt::format("{}", fmt::join(differences, "\n"));
  }
}

// Labels, nested loops and predicated breaks, conditional and
// predicated execs and jumps, predicate writes mid-exec, and relative
// addressing outside the constants (which reads 0): the same values on both
// sides for every pixel (a0 = the pixel index).
TEST_F(SpirvLavapipe, ControlFlowMatchesTheInterpreter) {
  std::array<uint32_t, 8> bools{};
  bools[0] = 0b0101;
  std::array<uint32_t, 32> loops{};
  loops[0] = 3u | (2u << 8) | (1u << 16);  // 3 iterations, aL 2, 3, 4
  loops[1] = 2u | (0u << 8) | (uint32_t(uint8_t(-1)) << 16);
  std::string prelude = UcodeText::Line("maxa r5, r0.wzyx, r0.wzyx");
  std::vector<std::string> programs = {
      // Nested loops with their own aL and a predicated break. (Repeat loops
      // differ by design: DesignedDifferencesFromTheInterpreter.)
      UcodeText()
          .Cf("      exec", {prelude, UcodeText::Line("add r1, c[0+a0], c[64+a0]")})
          .Cf("      loop i0, L7")
          .Label(2)
          .Cf("      exec", {UcodeText::Line("add r1, r1, c[0+aL]")})
          .Cf("      loop i1, L6")
          .Label(4)
          .Cf("      exec", {UcodeText::Line("mul r1, r1, c[64+aL]"), UcodeText::Line("setp_gt r2.x___, r1.x")})
          .Cf("      endloop i1, L4")
          .Label(6)
          .Cf(" (p0) endloop i0, L2")
          .Label(7)
          .Cf("      exece", {UcodeText::Line("add oC0, r1, r1")})
          .Build(),
      // Conditional execs and jumps on bool constants and the predicate,
      // predicate writes in the middle of an exec, relative reads past the
      // constants.
      UcodeText()
          .Cf("      exec", {prelude, UcodeText::Line("add r1, c[0+a0], c[200+a0]"),
                             UcodeText::Line("setp_ge r2.x___, c[128+a0].x")})
          .Cf("      cexec b0", {UcodeText::Line("add r1, r1, c1"), UcodeText::Line("add r1, r1, c2", " (p0) ")})
          .Cf("(!p0) exec", {UcodeText::Line("mul r1, r1, c3"), UcodeText::Line("setp_inv r2.x___, r1.x"),
                                   UcodeText::Line("add r1, r1, c4", " (p0) ")})
          .Cf(" (p0) jmp L6")
          .Cf("      cjmp !b1, L6")
          .Cf("      exec", {UcodeText::Line("add r1, r1, c5")})
          .Label(6)
          .Cf("      exece", {UcodeText::Line("add oC0, r1, c6")})
          .Build(),
  };
  for (const std::string& program : programs) {
    std::vector<std::string> differences = CompareProgram(program, bools, loops);
    EXPECT_TRUE(differences.empty()) << program << fmt::format("{}", fmt::join(differences, "\n"));
  }
}

// Programs where the two sides differ by design, each with its reason: they
// must still differ (else the row is stale) and the translated shader must
// give the value its own rule makes. c8 = (1, -1, 3, -0); the relative read
// of c[0+a0] keeps the constants at their guest indices.
TEST_F(SpirvLavapipe, DesignedDifferencesFromTheInterpreter) {
  const std::string unpack = UcodeText::Line("add r3, c[0+a0], c[0+a0]");
  struct Row {
    const char* reason;
    std::string program;
    std::array<uint32_t, 32> loops;
    float c8_multiple;  // the translated result is this multiple of c8
  };
  std::array<uint32_t, 32> repeat_loops{}, wrap_loops{};
  repeat_loops[0] = 2u | (1u << 16);  // 2 iterations
  repeat_loops[1] = 2u | (1u << 16);
  wrap_loops[0] = 1u | (2u << 8) | (1u << 16);  // 1 iteration, aL = 2
  const Row rows[] = {
      {"a repeat loop nested in a loop: the translator runs its iterations again on every outer iteration "
       "(it keeps the enclosing aL and starts its own count), the interpreter continues the slot's counter, "
       "which stays at the end after the first outer iteration",
       UcodeText()
           .Cf("      exec", {unpack})
           .Cf("      loop i0, L6")
           .Label(2)
           .Cf("      loop i1, L5, Repeat=true")
           .Label(3)
           .Cf("      exec", {UcodeText::Line("add r1, r1, c8.xxyz")})
           .Cf("      endloop i1, L3")
           .Label(5)
           .Cf("      endloop i0, L2")
           .Label(6)
           .Cf("      exece", {UcodeText::Line("max oC0, r1, r1")})
           .Build(),
       repeat_loops, 4.0f},
      {"a relative register index past the registers: the translator reads 0 (and drops writes), the "
       "interpreter wraps the index modulo 64 (r[63+aL] with aL 2 is r1 there)",
       UcodeText()
           .Cf("      exec", {unpack, UcodeText::Line("add r1, c8.xxyz, c8.xxyz")})
           .Cf("      loop i0, L4")
           .Label(2)
           .Cf("      exec", {UcodeText::Line("add r2, r[63+aL], c8.xxyz")})
           .Cf("      endloop i0, L2")
           .Label(4)
           .Cf("      exece", {UcodeText::Line("max oC0, r2, r2")})
           .Build(),
       wrap_loops, 1.0f},
  };
  const std::array<float, 4> c8 = RowOperand(8, 0);
  for (const Row& row : rows) {
    auto found = Differences(row.program, {}, row.loops);
    ASSERT_TRUE(found.has_value()) << row.reason;
    EXPECT_FALSE(found->empty()) << "no longer differs: " << row.reason;
    for (const auto& d : *found) {
      // The swizzle xxyz: component c of the result reads c8[max(c - 1, 0)].
      float c = c8[d.component == 0 ? 0 : d.component - 1];
      float expected = 0.0f;
      for (int k = 0; k < int(row.c8_multiple); ++k) expected += c;
      EXPECT_EQ(d.host_bits, std::bit_cast<uint32_t>(expected))
          << row.reason << ": row " << d.row << " ." << "xyzw"[d.component];
    }
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
