// The CPU shader interpreter and the vertex format word mask. Programs are
// written as disassembly text and assembled.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/register_file.h"
#include "gpu/core/shader_interpreter.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/core/vertex_format.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/fused_multiply_add.h"

namespace qel::gpu {
namespace {

using testing::UcodeText;
using xenos::ShaderType;
namespace reg = xenos::reg;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// All exponent bits are zero and the mantissa is 0x400, a value of about 1.4e-42. As an operand it
// must act as a zero of the same sign.
const float kDenormal = std::bit_cast<float>(0x00000400u);

// Comparing bit patterns tells +0 from -0, which a float comparison calls equal.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// Same value, zero signs and NaN included.
::testing::AssertionResult Same(float expected, float actual) {
  // Any NaN matches any other, whatever its sign or payload. All other values must agree bit for
  // bit.
  if ((std::isnan(expected) && std::isnan(actual)) || Bits(expected) == Bits(actual)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "expected " << expected << " (0x" << std::hex << Bits(expected)
                                       << "), got " << actual << " (0x" << Bits(actual) << ")";
}

// Collects what a program exports, in call order, so that tests can look at it after the run.
class RecordingSink : public ShaderInterpreter::ExportSink {
 public:
  struct Export {
    uint8_t index;
    float values[4];
    uint32_t mask;
  };
  void AllocateExport(uint32_t kind, uint32_t size) override { allocs.push_back({kind, size}); }
  void WriteExport(uint8_t index, const float values[4], uint32_t mask) override {
    // The four floats are copied, since `values` points at storage of the caller.
    Export e{index, {values[0], values[1], values[2], values[3]}, mask};
    exports.push_back(e);
  }
  std::vector<std::pair<uint32_t, uint32_t>> allocs;
  std::vector<Export> exports;
};

// Fixture that takes program text through the assembler into `ucode_` and hands that buffer to the
// interpreter. Tests then run the whole program with RunProgram or a single instruction with
// StepAlu. Temporaries keep their values across loads and runs, so tests set them before or after
// loading and reset them by hand between runs.
class InterpreterTest : public ::testing::Test {
 protected:
  InterpreterTest() : interpreter_(registers_, &memory_) {
    // A constant window of 256 at base 0 for both shader types.
    registers_.Set(reg::SQ_VS_CONST, 255u << 12);
    registers_.Set(reg::SQ_PS_CONST, 255u << 12);
  }

  // A failed ASSERT here returns from Load alone, and the calling test goes on.
  void Load(const std::string& text, ShaderType type = ShaderType::kVertex) {
    auto words = testing::AssembleUcode(text, type);
    ASSERT_TRUE(words.has_value()) << words.error().message << "\n" << text;
    // The copy comes before SetShader because the interpreter is given a pointer into `ucode_`.
    // Tests that patch a word of `ucode_` after loading rely on the interpreter reading this same
    // buffer.
    ucode_ = *words;
    interpreter_.SetShader(type, ucode_.data(), uint32_t(ucode_.size()));
  }
  // A program of one exec-end with these clause lines.
  void LoadClause(std::vector<std::string> lines, ShaderType type = ShaderType::kVertex) {
    Load(UcodeText().Cf("      exece", std::move(lines)).Build(), type);
  }
  // The words of the first clause instruction of a one-exec program.
  std::vector<uint32_t> AluWords(const std::string& line) {
    auto words = testing::AssembleUcode(UcodeText().Cf("      exece", {UcodeText::Line(line)}).Build(),
                                        ShaderType::kVertex);
    // EXPECT is used because a function that returns a value cannot contain an ASSERT. The zeros
    // below let the caller carry on without reading a failed result.
    EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message) << line;
    if (!words) return {0, 0, 0};
    // The pair of control-flow instructions takes the first three words, so the first clause
    // instruction is words 3 to 5.
    return {(*words)[3], (*words)[4], (*words)[5]};
  }
  void SetConstant(uint32_t index, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    // Constants lie four registers apart, one for each component: c3.y is register 4 x 3 + 1 = 13
    // from the first.
    for (uint32_t c = 0; c < 4; ++c) registers_.Set(reg::SHADER_CONSTANT_000_X + 4 * index + c, Bits(v[c]));
  }
  void SetTemp(uint32_t index, float x, float y, float z, float w) {
    float* r = interpreter_.temp_register(index);
    r[0] = x;
    r[1] = y;
    r[2] = z;
    r[3] = w;
  }
  float* Temp(uint32_t index) { return interpreter_.temp_register(index); }

  // Declared before `interpreter_`, whose constructor takes them: members are built in order of
  // declaration.
  xenos::RegisterFile registers_;
  app::testing::FakePhysicalMemory memory_{1 << 20};
  ShaderInterpreter interpreter_;
  std::vector<uint32_t> ucode_;
};

// Vertex format word mask.

TEST(VertexFormatWordMask, WordsFollowTheUsedComponents) {
  // `used` has a bit per component, x lowest, and `words` a bit per 32-bit word that must be read.
  // Format 26 with x and w used needs both words, 0b0011, while format 32 with z alone needs just
  // the second, 0b0010. A component the format lacks asks for nothing: format 57 with w alone
  // gives 0. Formats 2 and 63 give 0 whatever is used.
  struct Case {
    uint32_t format, used, words;
  } cases[] = {
      {6, 0b1000, 0b0001},  {7, 0b0100, 0b0001},  {6, 0, 0},           {16, 0b1000, 0},
      {17, 0b0100, 0b0001}, {25, 0b1100, 0},      {31, 0b0010, 0b0001}, {26, 0b1001, 0b0011},
      {32, 0b0100, 0b0010}, {26, 0b0011, 0b0001}, {33, 0b1110, 0},      {36, 0b1111, 0b0001},
      {34, 0b1111, 0b0011}, {37, 0b0110, 0b0010}, {35, 0b1010, 0b1010}, {38, 0b1111, 0b1111},
      {57, 0b1000, 0},      {57, 0b1111, 0b0111}, {2, 0b1111, 0},       {63, 0b1111, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VertexFormatWordMask(c.format, c.used), c.words) << c.format << " " << c.used;
  }
}

// Rounding.

TEST(ShaderInterpreterRounding, RoundsToNearestWithTiesAwayFromZero) {
  auto f = [](uint32_t bits) { return std::bit_cast<float>(bits); };
  // 21 mantissa bits: the two lowest bits go, 0b10 is a tie.
  EXPECT_EQ(Bits(ShaderInterpreter::RoundToPrecision(f(0x3F800001), 21)), 0x3F800000u);
  // This input tells the tie rule from rounding to even, which would give 0x3F800000. The next one
  // shows that a negative tie moves away from zero as well.
  EXPECT_EQ(Bits(ShaderInterpreter::RoundToPrecision(f(0x3F800002), 21)), 0x3F800004u);
  EXPECT_EQ(Bits(ShaderInterpreter::RoundToPrecision(f(0xBF800006), 21)), 0xBF800008u);
  EXPECT_EQ(Bits(ShaderInterpreter::RoundToPrecision(f(0x3F800005), 21)), 0x3F800004u);
  // Rounding up past FLT_MAX keeps the truncated value.
  EXPECT_EQ(Bits(ShaderInterpreter::RoundToPrecision(f(0x7F7FFFFF), 21)), 0x7F7FFFFCu);
  // Infinities and NaN pass through, and a denormal is rounded on its bits like other values: 3
  // becomes 4.
  EXPECT_TRUE(std::isinf(ShaderInterpreter::RoundToPrecision(-kInf, 21)));
  EXPECT_TRUE(std::isnan(ShaderInterpreter::RoundToPrecision(kNaN, 21)));
  EXPECT_EQ(Bits(ShaderInterpreter::RoundToPrecision(f(0x00000003), 21)), 0x00000004u);
}

// Vector operations over special values. Source values after the denormal
// flush: A = (-0, +0, +inf, NaN), B = (5, -inf, 1, -1), C = (FLT_MAX, 1, -0, 2)
// for the first set, A = (FLT_MAX, 1, -1, -inf), B = (FLT_MAX, -1, -1, +0),
// C = (-FLT_MAX, NaN, 1, 1) for the second.
TEST_F(InterpreterTest, VectorOpcodesOverSpecialValues) {
  // `first` and `second` hold the expected x, y, z, w for the two source sets. A zero factor wins
  // over infinity, so mul gives +0 for -0 x 5 and for 0 x -inf. Comparisons with NaN are false, so
  // max and min then return the second source: max of NaN and -1 is -1. In mad, FLT_MAX x FLT_MAX
  // overflows to infinity before -FLT_MAX is added. The kill operations give 1 in all components
  // as soon as one component passes.
  struct Case {
    const char* op;
    float first[4];
    float second[4];
  } cases[] = {
      {"add", {5, -kInf, kInf, kNaN}, {kInf, 0, -2, -kInf}},
      {"mul", {0, 0, kInf, kNaN}, {kInf, -1, 1, 0}},
      {"max", {5, 0, kInf, -1}, {FLT_MAX, 1, -1, 0}},
      {"min", {-0.0f, -kInf, 1, -1}, {FLT_MAX, -1, -1, -kInf}},
      {"seq", {0, 0, 0, 0}, {1, 0, 1, 0}},
      {"sgt", {0, 1, 1, 0}, {0, 1, 0, 0}},
      {"sge", {0, 1, 1, 0}, {1, 1, 1, 0}},
      {"sne", {1, 1, 1, 1}, {0, 1, 0, 1}},
      {"frc", {0, 0, kNaN, kNaN}, {0, 0, 0, kNaN}},
      {"trunc", {-0.0f, 0, kInf, kNaN}, {FLT_MAX, 1, -1, -kInf}},
      {"floor", {-0.0f, 0, kInf, kNaN}, {FLT_MAX, 1, -1, -kInf}},
      {"mad", {FLT_MAX, 1, kInf, kNaN}, {kInf, kNaN, 2, 1}},
      {"cndeq", {5, -kInf, -0.0f, 2}, {-FLT_MAX, kNaN, 1, 1}},
      {"cndge", {5, -kInf, 1, 2}, {FLT_MAX, -1, 1, 1}},
      {"cndgt", {FLT_MAX, 1, 1, 2}, {FLT_MAX, -1, 1, 1}},
      {"dp4", {kNaN, kNaN, kNaN, kNaN}, {kInf, kInf, kInf, kInf}},
      {"dp3", {kInf, kInf, kInf, kInf}, {kInf, kInf, kInf, kInf}},
      {"dp2add", {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, {kInf, kInf, kInf, kInf}},
      {"max4", {kNaN, kNaN, kNaN, kNaN}, {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}},
      {"kill_eq", {0, 0, 0, 0}, {1, 1, 1, 1}},
      {"kill_gt", {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"kill_ge", {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"kill_ne", {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"dst", {1, 0, kInf, -1}, {1, -1, -1, 0}},
      {"maxa", {5, 0, kInf, -1}, {FLT_MAX, 1, -1, 0}},
  };
  // Indexed by set, source register and component. The denormals are stored as they are, so the
  // expected values also test the flush.
  const float sets[2][3][4] = {
      {{-0.0f, kDenormal, kInf, kNaN}, {5, -kInf, 1, -1}, {FLT_MAX, 1, -kDenormal, 2}},
      {{FLT_MAX, 1, -1, -kInf}, {FLT_MAX, -1, -1, kDenormal}, {-FLT_MAX, kNaN, 1, 1}},
  };
  for (const Case& c : cases) {
    // The operand list must fit the operation: two sources by default, three for mad, dp2add and
    // the cnd family, one for frc, trunc, floor and max4.
    std::string sources = ", r2, r3";
    if (std::string(c.op) == "mad" || std::string(c.op).starts_with("cnd")) sources += ", r4";
    if (std::string(c.op) == "dp2add") sources = ", r2, r3, r4";
    if (std::string(c.op) == "frc" || std::string(c.op) == "trunc" || std::string(c.op) == "floor" ||
        std::string(c.op) == "max4") {
      sources = ", r2";
    }
    std::vector<uint32_t> words = AluWords(fmt::format("{} r1{}", c.op, sources));
    for (uint32_t s = 0; s < 2; ++s) {
      for (uint32_t r = 0; r < 3; ++r) SetTemp(2 + r, sets[s][r][0], sets[s][r][1], sets[s][r][2], sets[s][r][3]);
      // No row expects 7, so an operation that fails to write a component is caught.
      SetTemp(1, 7, 7, 7, 7);
      // StepAlu runs one instruction without control flow, so no program has to be loaded.
      interpreter_.StepAlu(words.data());
      const float* expected = s ? c.second : c.first;
      for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(Same(expected[i], Temp(1)[i])) << c.op << " set " << s << " ." << i;
    }
  }
  // maxa's NaN and -inf both give -256.
  EXPECT_EQ(interpreter_.a0(), -256);
}

TEST_F(InterpreterTest, CubeAndMaxaAndPredicatePushes) {
  // The component of largest magnitude picks the face. The third result is twice that component,
  // sign included, and the fourth is the face number, odd when the component is negative. For x =
  // -3 against 1 and 2 that gives -6 and face 5; for x = 3 it gives 6 and face 4.
  struct CubeCase {
    float x, z, w;
    float expected[4];
  } cubes[] = {
      {-3, 1, 2, {-2, -1, -6, 5}},
      {3, 1, 2, {-2, 1, 6, 4}},
      {1, 2, -3, {-1, 2, -6, 3}},
      {1, -3, 2, {-2, 1, -6, 1}},
      {1, 3, 2, {-2, -1, 6, 0}},
  };
  std::vector<uint32_t> cube = AluWords("cube r1, r2, r2");
  for (const CubeCase& c : cubes) {
    SetTemp(2, c.x, 0, c.z, c.w);
    interpreter_.StepAlu(cube.data());
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(Same(c.expected[i], Temp(1)[i])) << c.x << c.z << c.w << i;
  }

  // The predicate is decided by the w components: a.w must be 0 and b.w must pass the comparison
  // with 0. The result uses the x components in the same way and is 0 if they pass, a.x + 1
  // otherwise. In the second row a.x = 2 fails, so the result is 3.
  struct PushCase {
    const char* op;
    float ax, aw, bx, bw;
    bool predicate;
    float result;
  } pushes[] = {
      {"setp_eq_push", 0, 0, 0, 0, true, 0},     {"setp_eq_push", 2, 1, 0, 0, false, 3},
      {"setp_ne_push", 0, 0, kNaN, 1, true, 0},  {"setp_ne_push", 0, 0, 0, 0, false, 1},
      {"setp_gt_push", 0, -0.0f, 1, 1, true, 0}, {"setp_gt_push", 0, 0, -1, 0, false, 1},
      {"setp_ge_push", 0, 0, 0, 0, true, 0},     {"setp_ge_push", -1, 0, kNaN, kNaN, false, 0},
  };
  for (const PushCase& c : pushes) {
    std::vector<uint32_t> words = AluWords(fmt::format("{} r1, r2, r3", c.op));
    SetTemp(2, c.ax, 0, 0, c.aw);
    SetTemp(3, c.bx, 0, 0, c.bw);
    interpreter_.StepAlu(words.data());
    EXPECT_EQ(interpreter_.predicate(), c.predicate) << c.op << " " << c.ax;
    EXPECT_TRUE(Same(c.result, Temp(1)[0])) << c.op << " " << c.ax;
  }

  // maxa rounds w to the nearest integer within [-256, 255].
  std::vector<uint32_t> maxa = AluWords("maxa r1, r2, r2");
  // 1.5 goes up to 2 and -1.6 to -2. Values beyond the range, infinity included, stop at its ends.
  for (auto [w, a0] : {std::pair{1.5f, 2}, {-1.6f, -2}, {1000.0f, 255}, {-kInf, -256}}) {
    SetTemp(2, 0, 0, 0, w);
    interpreter_.StepAlu(maxa.data());
    EXPECT_EQ(interpreter_.a0(), a0) << w;
  }
}

// Scalar operations: a and b are components x and y of r2, the previous
// scalar value comes from a preceding adds of r4.xy = (ps, 0).
TEST_F(InterpreterTest, ScalarOpcodesOverSpecialValues) {
  // The interpreter rounds such results to 21 mantissa bits, so the expected value has to be
  // rounded the same way to match bit for bit.
  const float sqrt2_21 = ShaderInterpreter::RoundToPrecision(std::sqrt(2.0f), 21);
  // At a division by zero the ending matters: rcpc gives FLT_MAX, rcpf gives 0 and rcp gives
  // infinity, and rsqc, rsqf and rsq follow the same pattern. muls_prev2 returns -FLT_MAX when b
  // is 0 or NaN, or when the previous scalar is infinite or -FLT_MAX. setp_inv swaps 0 and 1 and
  // passes 5 through, while setp_pop takes 1 away: 3.5 becomes 2.5.
  struct Case {
    const char* op;
    float a, b, ps;
    float expected;
  } cases[] = {
      {"adds", -0.0f, 0.0f, 0, 0},
      {"adds", kInf, -kInf, 0, kNaN},
      {"adds", FLT_MAX, FLT_MAX, 0, kInf},
      {"adds_prev", 1, 0, -kInf, -kInf},
      {"muls", 0, kInf, 0, 0},
      {"muls", -0.0f, 5, 0, 0},
      {"muls", kDenormal, 1e30f, 0, 0},
      {"muls", FLT_MAX, 2, 0, kInf},
      {"muls", kNaN, 1, 0, kNaN},
      {"muls_prev", kInf, 0, 0, 0},
      {"muls_prev2", 2, 1, 3, 6},
      {"muls_prev2", 2, 0, 3, -FLT_MAX},
      {"muls_prev2", 2, kNaN, 3, -FLT_MAX},
      {"muls_prev2", 2, 1, kInf, -FLT_MAX},
      {"muls_prev2", 2, 1, -FLT_MAX, -FLT_MAX},
      {"maxs", kNaN, 1, 0, 1},
      {"maxs", 1, kNaN, 0, kNaN},
      {"mins", -0.0f, 0, 0, 0},
      {"mins", -1, kNaN, 0, kNaN},
      {"seqs", -0.0f, 0, 0, 1},
      {"seqs", kDenormal, 0, 0, 1},
      {"seqs", kNaN, 0, 0, 0},
      {"sgts", kInf, 0, 0, 1},
      {"sgts", kNaN, 0, 0, 0},
      {"sges", -0.0f, 0, 0, 1},
      {"snes", kNaN, 0, 0, 1},
      {"frcs", -1.5f, 0, 0, 0.5f},
      {"truncs", -1.5f, 0, 0, -1},
      {"floors", -1.5f, 0, 0, -2},
      {"exp", 0.5f, 0, 0, sqrt2_21},
      {"exp", -kInf, 0, 0, 0},
      {"exp", kInf, 0, 0, kInf},
      {"logc", 0, 0, 0, -FLT_MAX},
      {"logc", 8, 0, 0, 3},
      {"log", -0.0f, 0, 0, -kInf},
      {"log", -1, 0, 0, kNaN},
      {"rcpc", 0, 0, 0, FLT_MAX},
      {"rcpc", -0.0f, 0, 0, -FLT_MAX},
      {"rcpc", kInf, 0, 0, 0},
      {"rcpf", 0, 0, 0, 0},
      {"rcpf", -kDenormal, 0, 0, -0.0f},
      {"rcp", 0, 0, 0, kInf},
      {"rcp", 3, 0, 0, ShaderInterpreter::RoundToPrecision(1.0f / 3.0f, 21)},
      {"rsqc", 0, 0, 0, FLT_MAX},
      {"rsqf", 0, 0, 0, 0},
      {"rsq", 0, 0, 0, kInf},
      {"rsq", 4, 0, 0, 0.5f},
      {"rsq", -1, 0, 0, kNaN},
      {"maxas", 1.6f, 0, 0, 1.6f},
      {"maxasf", kNaN, 3, 0, 3},
      {"subs", 1, 1, 0, 0},
      {"subs_prev", 1, 0, 3, -2},
      {"setp_eq", 0, 0, 0, 0},
      {"setp_eq", kNaN, 0, 0, 1},
      {"setp_ne", 0, 0, 0, 1},
      {"setp_ne", 2, 0, 0, 0},
      {"setp_gt", 1, 0, 0, 0},
      {"setp_gt", -0.0f, 0, 0, 1},
      {"setp_ge", -0.0f, 0, 0, 0},
      {"setp_inv", 1, 0, 0, 0},
      {"setp_inv", 0, 0, 0, 1},
      {"setp_inv", 5, 0, 0, 5},
      {"setp_pop", 1, 0, 0, 0},
      {"setp_pop", 3.5f, 0, 0, 2.5f},
      {"setp_rstr", -0.0f, 0, 0, 0},
      {"setp_rstr", 2, 0, 0, 2},
      {"kills_eq", 0, 0, 0, 1},
      {"kills_gt", 0, 0, 0, 0},
      {"kills_ge", 0, 0, 0, 1},
      {"kills_ne", kNaN, 0, 0, 1},
      {"kills_one", 1, 0, 0, 1},
      {"sqrt", 4, 0, 0, 2},
      {"sqrt", 2, 0, 0, sqrt2_21},
      {"sqrt", -1, 0, 0, kNaN},
      {"sin", -0.0f, 0, 0, -0.0f},
      {"cos", 0, 0, 0, 1},
  };
  // Adds r4.x and r4.y, that is ps + 0, which leaves ps as the previous scalar result. Its
  // destination r5 is not read by the tested operations.
  std::vector<uint32_t> set_ps = AluWords("adds r5.x___, r4.xy");
  for (const Case& c : cases) {
    const auto& info = xenos::ucode::kAluScalarOpcodeInfos;
    // The opcode is found by name, so a row's `op` has to be spelled as in kAluScalarOpcodeInfos
    // for the search to end.
    uint32_t opcode = 0;
    while (std::string(info[opcode].name) != c.op) ++opcode;
    // A nonzero count here means the operation reads two components. Those that read one get r2.x,
    // and b in r2.y is then ignored.
    std::string operand = info[opcode].single_component_count_minus_1 ? ", r2.xy" : ", r2.x";
    std::vector<uint32_t> words = AluWords(fmt::format("{} r1.x___{}", c.op, operand));
    SetTemp(4, c.ps, 0, 0, 0);
    // This has to be the step right before the tested instruction, or the previous scalar would be
    // the result of the case before.
    interpreter_.StepAlu(set_ps.data());
    SetTemp(2, c.a, c.b, 0, 0);
    interpreter_.StepAlu(words.data());
    EXPECT_TRUE(Same(c.expected, Temp(1)[0])) << c.op << "(" << c.a << ", " << c.b << ") ps " << c.ps;
  }
}

TEST_F(InterpreterTest, ScalarSideEffectsAndConstantForms) {
  // maxas rounds to the nearest integer and maxasf rounds down, so 1.5 gives 2 and 1. NaN gives
  // -256 in a0, and -300 is clamped to it.
  struct Case {
    const char* line;
    float a, b;
    int32_t a0;
    bool predicate;
  } cases[] = {
      {"maxas r1.x___, r2.xy", 1.5f, 0, 2, false},     {"maxasf r1.x___, r2.xy", 1.5f, 0, 1, false},
      {"maxas r1.x___, r2.xy", kNaN, 0, -256, false},  {"maxasf r1.x___, r2.xy", -300, 0, -256, false},
      {"setp_pop r1.x___, r2.x", 0.5f, 0, 0, true},    {"setp_inv r1.x___, r2.x", 1, 0, 0, true},
      {"setp_rstr r1.x___, r2.x", -0.0f, 0, 0, true},  {"setp_ge r1.x___, r2.x", kNaN, 0, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> words = AluWords(c.line);
    SetTemp(2, c.a, c.b, 0, 0);
    interpreter_.StepAlu(words.data());
    // A row fills in both `a0` and `predicate`, but just the one its operation sets is compared.
    if (std::string(c.line).starts_with("max")) {
      EXPECT_EQ(interpreter_.a0(), c.a0) << c.line << " " << c.a;
    } else {
      EXPECT_EQ(interpreter_.predicate(), c.predicate) << c.line << " " << c.a;
    }
  }
  // setp_clr takes no operand. Besides clearing the predicate it writes FLT_MAX as its result.
  std::vector<uint32_t> clear = AluWords("setp_clr r1.x___");
  interpreter_.StepAlu(clear.data());
  EXPECT_FALSE(interpreter_.predicate());
  EXPECT_EQ(Temp(1)[0], FLT_MAX);

  // The constant-and-register forms, with the absolute-value bit on both.
  SetConstant(3, 0, -2.5f, 0, 0);
  SetTemp(6, 0, 0, -4, 0);
  struct ConstantCase {
    const char* line;
    float expected;
  } constant_cases[] = {
      {"mulsc r1.x___, c3.y, r6.z", 10},
      {"addsc r1.x___, c3.y, r6.z", -6.5f},
      {"subsc r1.x___, c3.y, r6.z", 1.5f},
      {"mulsc r1.x___, c_abs[3].y, r_abs[6].z", 10},
      {"subsc r1.x___, c_abs[3].y, r_abs[6].z", -1.5f},
  };
  for (const ConstantCase& c : constant_cases) {
    std::vector<uint32_t> words = AluWords(c.line);
    interpreter_.StepAlu(words.data());
    EXPECT_TRUE(Same(c.expected, Temp(1)[0])) << c.line;
  }
}

TEST_F(InterpreterTest, OperandsFlushDenormalsAndTakeAbsoluteValueAndNegation) {
  // mul of 0 and infinity gives +0; of -0 and 5 too; dp4 of (-0, 0, 0, 0).
  SetTemp(2, 0, -0.0f, -0.0f, 1);
  SetTemp(3, kInf, 5, 0, 0);
  LoadClause({UcodeText::Line("mul r1, r2, r3"), UcodeText::Line("dp4 r4, r5, r3")});
  // r3.x is infinity and meets -0 in the dot product. As a zero factor gives +0, the sum is +0 and
  // not NaN.
  SetTemp(5, -0.0f, 0, 0, 0);
  interpreter_.RunProgram();
  EXPECT_TRUE(Same(0.0f, Temp(1)[0]));
  EXPECT_TRUE(Same(0.0f, Temp(1)[1]));
  EXPECT_TRUE(Same(0.0f, Temp(4)[0]));

  // A denormal constant is a zero of its sign before any operation; the
  // absolute-value bit on a vector constant operand is applied.
  SetConstant(1, -kDenormal, kDenormal, -2, 3);
  // The absolute value is taken before the negation, so -c_abs[1] turns z = -2 into -2 and w = 3
  // into -3.
  LoadClause({UcodeText::Line("add r1, c1, -r0"), UcodeText::Line("mul r2, c_abs[1], c_abs[1]"),
              UcodeText::Line("add r3, -c_abs[1], c0")});
  SetTemp(0, -0.0f, -0.0f, 0, 0);
  // Constants are read from the registers when the program runs, so setting c0 after loading is
  // early enough.
  SetConstant(0, 0, 0, 0, 0);
  interpreter_.RunProgram();
  EXPECT_TRUE(Same(0.0f, Temp(1)[0]));  // -0 + (-(-0)) = +0
  EXPECT_TRUE(Same(0.0f, Temp(1)[1]));
  EXPECT_EQ(Temp(2)[2], 4.0f);
  EXPECT_TRUE(Same(0.0f, Temp(3)[0]));  // -(+0) + 0
  EXPECT_EQ(Temp(3)[2], -2.0f);
  EXPECT_EQ(Temp(3)[3], -3.0f);

  // Saturation clamps to [0, 1] and NaN to 0.
  SetTemp(2, kNaN, 2, -1, 0.5f);
  // The maximum of a register with itself passes the value on, so what changes it is the
  // saturation alone.
  LoadClause({UcodeText::Line("max_sat r1, r2, r2")});
  interpreter_.RunProgram();
  EXPECT_EQ(Temp(1)[0], 0.0f);
  EXPECT_EQ(Temp(1)[1], 1.0f);
  EXPECT_EQ(Temp(1)[2], 0.0f);
  EXPECT_EQ(Temp(1)[3], 0.5f);
}

TEST_F(InterpreterTest, FloatConstantsFollowTheWindowAndRelativeAddressing) {
  SetConstant(2, 1, 2, 3, 4);
  SetConstant(3, 5, 6, 7, 8);
  SetConstant(12, 9, 9, 9, 9);
  registers_.Set(reg::SQ_VS_CONST, 2u << 12);  // size 2, base 0
  // The size field is the last index allowed: with 2, index 2 is still read and index 3 gives
  // zeros. Negative indices give zeros too.
  EXPECT_EQ(interpreter_.ReadFloatConstant(2, false, false)[3], 4.0f);
  EXPECT_EQ(interpreter_.ReadFloatConstant(3, false, false)[0], 0.0f);
  EXPECT_EQ(interpreter_.ReadFloatConstant(-1, false, false)[0], 0.0f);
  // The base is added after the window check, so index 2 passes the size of 2 and then reads c12.
  registers_.Set(reg::SQ_VS_CONST, 10u | (2u << 12));  // size 2, base 10
  EXPECT_EQ(interpreter_.ReadFloatConstant(2, false, false)[0], 9.0f);
  registers_.Set(reg::SQ_VS_CONST, 511u | (255u << 12));
  EXPECT_EQ(interpreter_.ReadFloatConstant(1, false, false)[0], 0.0f);  // 1 + 511 >= 512
  // The pixel shader window is its own.
  registers_.Set(reg::SQ_PS_CONST, 3u << 12);
  SetTemp(2, 1, 0, 0, 0);
  // maxa sets a0 from r2.w, which must happen before the add that addresses through it. With w = 1
  // the add reads c3, whose x is 5.
  LoadClause({UcodeText::Line("max r1, c3, c3"), UcodeText::Line("maxa r4, r2, r2"),
              UcodeText::Line("add r5, c[2+a0], r0")},
             ShaderType::kPixel);
  SetTemp(0, 0, 0, 0, 0);
  SetTemp(2, 0, 0, 0, 1);
  interpreter_.RunProgram();
  EXPECT_EQ(Temp(5)[0], 5.0f);  // c[2 + a0 = 1] = c3
}

TEST_F(InterpreterTest, ExportsReachTheSinkWithTheirMasks) {
  // V = 0b0010, S = 0b1000: the sink gets 0b1010; without a sink nothing is written.
  auto program = UcodeText()
                     .Cf("      alloc position")
                     .Cf("      exece", {UcodeText::Pair("mul oPos._y__, r1, r1", "adds oPos.___w, r2.xy")})
                     .Build();
  Load(program);
  SetTemp(1, 3, 3, 3, 3);
  SetTemp(2, 1, 2, 0, 0);
  interpreter_.RunProgram();  // No sink: nothing happens, registers are untouched.
  // oPos has export index 62. Looking at the temporary of the same number catches an export
  // written into the registers.
  EXPECT_EQ(Temp(62)[1], 0.0f);
  RecordingSink sink;
  interpreter_.SetExportSink(&sink);
  interpreter_.RunProgram();
  // One export for the paired instruction: the vector and scalar halves reach the sink in a single
  // call with their masks joined.
  ASSERT_EQ(sink.exports.size(), 1u);
  EXPECT_EQ(sink.exports[0].index, 62);
  EXPECT_EQ(sink.exports[0].mask, 0b1010u);
  // 3 x 3 from the vector half goes to y, and 1 + 2 from the scalar half goes to w.
  EXPECT_EQ(sink.exports[0].values[1], 9.0f);
  EXPECT_EQ(sink.exports[0].values[3], 3.0f);
  ASSERT_EQ(sink.allocs.size(), 1u);
  // One entry, as the first run had no sink to report to.
  EXPECT_EQ(sink.allocs[0].first, 1u);
}

TEST_F(InterpreterTest, ControlFlowBranchesLoopsAndCalls) {
  SetConstant(0, 1, 1, 1, 1);
  // Loop constant 0: count 3, start 10, step 2 (aL = 10, 12, 14).
  registers_.Set(reg::SHADER_CONSTANT_LOOP_00, 3u | (10u << 8) | (2u << 16));
  // Powers of ten make the sum show which constants were read: 1 + 10 + 100 = 111 needs each of
  // c10, c12 and c14 exactly once.
  SetConstant(10, 1, 0, 0, 0);
  SetConstant(12, 10, 0, 0, 0);
  SetConstant(14, 100, 0, 0, 0);
  // Labels are control-flow indices. The endloop goes back to L1, the body, and not to index 0,
  // which would start the loop again. L3 is where a loop that does not run continues.
  Load(UcodeText()
           .Cf("      loop i0, L3")
           .Label(1)
           .Cf("      exec", {UcodeText::Line("add r1, r1, c[0+aL]"), UcodeText::Line("add r2, r2, c0")})
           .Cf("      endloop i0, L1")
           .Label(3)
           .Cf("      exece")
           .Build());
  SetTemp(1, 0, 0, 0, 0);
  SetTemp(2, 0, 0, 0, 0);
  interpreter_.RunProgram();
  EXPECT_EQ(Temp(1)[0], 111.0f);
  EXPECT_EQ(Temp(2)[0], 3.0f);

  // A loop of count 0 is skipped.
  registers_.Set(reg::SHADER_CONSTANT_LOOP_00, 0);
  SetTemp(2, 0, 0, 0, 0);
  interpreter_.RunProgram();
  EXPECT_EQ(Temp(2)[0], 0.0f);

  // Calls return past the call; conditional execs and jumps follow the bool
  // constants; a conditional exec-end that does not run does not end the run.
  registers_.Set(reg::SHADER_CONSTANT_BOOL_000_031, 1u << 1);
  // The path is call at 0, clause at 4, return at 5 and back to index 1. The exec-end is skipped
  // as b0 is false, the jump at 2 goes to the return at 5 again, and this time the call stack is
  // empty, so the run reaches the last exec-end.
  Load(UcodeText()
           .Cf("      call L4")
           .Cf("      cexece b0", {UcodeText::Line("add r2, r2, c0")})
           .Cf("      cjmp b1, L5")
           .Cf("      exec", {UcodeText::Line("add r3, r3, c0")})
           .Label(4)
           .Cf("      exec", {UcodeText::Line("add r1, r1, c0")})
           .Label(5)
           .Cf("      ret")
           .Cf("      exece", {UcodeText::Line("add r4, r4, c0")})
           .Build());
  for (uint32_t r = 1; r <= 4; ++r) SetTemp(r, 0, 0, 0, 0);
  interpreter_.RunProgram();
  EXPECT_EQ(Temp(1)[0], 1.0f);  // the called clause
  EXPECT_EQ(Temp(2)[0], 0.0f);  // b0 is false
  EXPECT_EQ(Temp(3)[0], 0.0f);  // jumped over
  EXPECT_EQ(Temp(4)[0], 1.0f);  // the return with an empty stack goes on
}

TEST_F(InterpreterTest, AtMostFourCallsAndLoopsAreActive) {
  SetConstant(0, 1, 1, 1, 1);
  // Four nested calls; the fifth is ignored and the returns unwind the four.
  UcodeText calls;
  // Index 0 is the first call and index 1 is where it returns, so r2 = 1 proves that the four
  // returns led all the way back.
  calls.Cf("      call L2").Cf("      exece", {UcodeText::Line("add r2, r2, c0")});
  // Each round adds a call and a return at indices 2 x depth and 2 x depth + 1. Depth 4 adds the
  // fifth call, at index 8. It is ignored, so the return at index 9 runs next and the clause at
  // L10 never does.
  for (uint32_t depth = 1; depth < 5; ++depth) {
    calls.Label(2 * depth).Cf(fmt::format("      call L{}", 2 * depth + 2)).Cf("      ret");
  }
  calls.Label(10).Cf("      exec", {UcodeText::Line("add r1, r1, c0")}).Cf("      ret");
  Load(calls.Build());
  SetTemp(1, 0, 0, 0, 0);
  SetTemp(2, 0, 0, 0, 0);
  interpreter_.RunProgram();
  EXPECT_EQ(Temp(1)[0], 0.0f);
  EXPECT_EQ(Temp(2)[0], 1.0f);

  // Five nested loops of one iteration: the fifth start skips its body.
  registers_.Set(reg::SHADER_CONSTANT_LOOP_00, 1);
  // The fifth loop has no endloop of its own: it is not started, so the four endloops close the
  // four loops that are active. With a count of 1 no endloop jumps back.
  Load(UcodeText()
           .Cf("      loop i0, L10")
           .Cf("      loop i0, L9")
           .Cf("      loop i0, L8")
           .Cf("      loop i0, L7")
           .Cf("      loop i0, L6")
           .Cf("      exec", {UcodeText::Line("add r1, r1, c0")})
           .Label(6)
           .Cf("      exec", {UcodeText::Line("add r2, r2, c0")})
           .Label(7)
           .Cf("      endloop i0, L5")
           .Label(8)
           .Cf("      endloop i0, L4")
           .Label(9)
           .Cf("      endloop i0, L3")
           .Label(10)
           .Cf("      endloop i0, L2")
           .Cf("      exece", {UcodeText::Line("add r3, r3, c0")})
           .Build());
  for (uint32_t r = 1; r <= 3; ++r) SetTemp(r, 0, 0, 0, 0);
  interpreter_.RunProgram();
  EXPECT_EQ(Temp(1)[0], 0.0f);
  EXPECT_EQ(Temp(2)[0], 1.0f);
  EXPECT_EQ(Temp(3)[0], 1.0f);
}

TEST_F(InterpreterTest, MadRoundsTheProductBeforeTheAddition) {
  // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24: the separately rounded product loses
  // 2^-24 that a fused multiply-add keeps.
  const float a = 1.0f + 0x1p-12f;
  const float c = -(1.0f + 0x1p-11f);
  // A double holds the product of two floats exactly, so the cast to float is the one rounding. It
  // gives 1 + 2^-11, and adding c leaves 0 where a fused operation leaves 2^-24.
  const float product = float(double(a) * double(a));
  const float separate = float(double(product) + double(c));
  // Makes sure these inputs tell the two methods apart. Without it the test could pass with
  // either.
  ASSERT_NE(Bits(separate), Bits(qel::FusedMultiplyAdd(a, a, c)));
  SetTemp(2, a, a, a, a);
  SetTemp(3, c, c, c, c);
  std::vector<uint32_t> mad = AluWords("mad r1, r2, r2, r3");
  interpreter_.StepAlu(mad.data());
  EXPECT_EQ(Bits(Temp(1)[0]), Bits(separate));
}

TEST_F(InterpreterTest, PredicatesSelectExecsAndInstructions) {
  SetConstant(0, 1, 1, 1, 1);
  // setp_eq sets the predicate inside the clause, and the two adds after it already obey the new
  // value.
  Load(UcodeText()
           .Cf("      exec", {UcodeText::Line("setp_eq r0.x___, r5.x"),
                              UcodeText::Line("add r1, r1, c0", " (p0) "),
                              UcodeText::Line("add r2, r2, c0", "(!p0) ")})
           .Cf(" (p0) exec", {UcodeText::Line("add r3, r3, c0")})
           .Cf("(!p0) exece", {UcodeText::Line("add r4, r4, c0")})
           .Cf("      exece", {UcodeText::Line("add r6, r6, c0")})
           .Build());
  for (uint32_t r = 1; r <= 6; ++r) SetTemp(r, 0, 0, 0, 0);
  interpreter_.RunProgram();  // r5.x = 0: the predicate is set.
  EXPECT_EQ(Temp(1)[0], 1.0f);
  EXPECT_EQ(Temp(2)[0], 0.0f);
  EXPECT_EQ(Temp(3)[0], 1.0f);
  EXPECT_EQ(Temp(4)[0], 0.0f);
  EXPECT_EQ(Temp(6)[0], 1.0f);  // (!p0) exece did not run, so the run went on
}

TEST_F(InterpreterTest, DamagedProgramsEndWithinTheBudget) {
  // A jump to itself.
  Load(UcodeText().Cf("      jmp L0").Cf("      exece").Build());
  interpreter_.RunProgram();
  // The step count equals the limit exactly, which shows that the budget ended the run and not an
  // exec-end.
  EXPECT_EQ(interpreter_.control_flow_steps(), ShaderInterpreter::kMaxControlFlowSteps);
  // A loop whose end jumps back to its start, never reaching an end.
  registers_.Set(reg::SHADER_CONSTANT_LOOP_00, 255u);
  Load(UcodeText()
           .Label(0)
           .Cf("      loop i0, L3")
           .Cf("      exec", {UcodeText::Line("add r1, r1, r1")})
           .Cf("      endloop i0, L0")
           .Cf("      jmp L0")
           .Build());
  interpreter_.RunProgram();
  EXPECT_EQ(interpreter_.control_flow_steps(), ShaderInterpreter::kMaxControlFlowSteps);
  // No ending exec: the run ends at the end of the program.
  Load(UcodeText().Cf("      exec").Cf("      cnop").Build());
  interpreter_.RunProgram();
  // The program is one control-flow pair, so there are at most two steps before its end.
  EXPECT_LE(interpreter_.control_flow_steps(), 2u);
  // Targets past the end, and a clause that lies past the microcode.
  Load(UcodeText().Cf("      jmp L5000").Cf("      exece").Build());
  interpreter_.RunProgram();
  // The jump itself is the only step. Its target lies past the program, and the run ends there
  // without reading it.
  EXPECT_EQ(interpreter_.control_flow_steps(), 1u);
  Load(UcodeText().Cf("      exec", {UcodeText::Line("add r1, r2, r2")}).Cf("      exece").Build());
  // The low 12 bits of the word hold the clause address. The patch takes effect without another
  // SetShader, as the interpreter reads `ucode_` itself.
  ucode_[0] = (ucode_[0] & ~0xFFFu) | 4000;  // exec address 4000
  SetTemp(1, 5, 5, 5, 5);
  interpreter_.RunProgram();
  // The add would have replaced the 5 with the sum of r2, so an unchanged r1 shows that the clause
  // was not executed.
  EXPECT_EQ(Temp(1)[0], 5.0f);
  // Microcode shorter than one control-flow pair.
  interpreter_.SetShader(ShaderType::kVertex, ucode_.data(), 2);
  interpreter_.RunProgram();
  EXPECT_EQ(interpreter_.control_flow_steps(), 0u);
}

TEST_F(InterpreterTest, TextureFetchesWriteZerosAndConstants) {
  SetTemp(1, 9, 9, 9, 9);
  // The destination x1_0 covers three cases: x and w receive zeros, y receives the constant 1, and
  // z is masked and keeps its 9.
  LoadClause({UcodeText::Line("tfetch2D r1.x1_0, r0.xy, tf0")}, ShaderType::kPixel);
  interpreter_.RunProgram();
  EXPECT_EQ(Temp(1)[0], 0.0f);
  EXPECT_EQ(Temp(1)[1], 1.0f);
  EXPECT_EQ(Temp(1)[2], 9.0f);
  EXPECT_EQ(Temp(1)[3], 0.0f);
}

// Vertex fetch.

class VertexFetchTest : public InterpreterTest {
 protected:
  static constexpr uint32_t kBaseWord = 0x1000;  // byte 0x4000

  // Fills the pair of registers that the programs below read as vf95. The first word holds the
  // word address above two type bits, and the second holds the endian mode in its low two bits
  // with the size in words above them.
  void SetFetchConstant(uint32_t base_word, uint32_t size_words, uint32_t endian) {
    registers_.Set(reg::SHADER_CONSTANT_FETCH_00_0, (base_word << 2) | 3);
    registers_.Set(reg::SHADER_CONSTANT_FETCH_00_0 + 1, endian | (size_words << 2));
  }
  // Guest memory is big-endian, so the value is swapped on a little-endian host before its bytes
  // are copied.
  void StoreGuestWord(uint64_t word_address, uint32_t value) {
    uint32_t big = std::byteswap(value);
    if constexpr (std::endian::native == std::endian::big) big = value;
    std::memcpy(memory_.data() + word_address * 4, &big, 4);
  }
};

// Independent of the interpreter: the word as it must lie in memory so that
// the endian mode reads `value` back.
uint32_t StoredForEndian(uint32_t value, uint32_t endian) {
  // b[0] is the most significant byte. For 0x11223344 the modes give 0x22114433, 0x44332211 and
  // 0x33441122. Each swap undoes itself, so storing with a mode and reading with the same one
  // returns the value.
  uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  uint8_t s[4];
  switch (endian) {
    case 1:  // bytes within 16-bit halves
      s[0] = b[1], s[1] = b[0], s[2] = b[3], s[3] = b[2];
      break;
    case 2:  // all four bytes
      s[0] = b[3], s[1] = b[2], s[2] = b[1], s[3] = b[0];
      break;
    case 3:  // the halves
      s[0] = b[2], s[1] = b[3], s[2] = b[0], s[3] = b[1];
      break;
    default:
      std::memcpy(s, b, 4);
      break;
  }
  return uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3];
}

TEST_F(VertexFetchTest, EveryFormatNumberFormatEndianAndExponentAdjust) {
  constexpr float k31 = 2147483648.0f;
  // A row holds raw words and the result for each number mode. In the first one x is the lowest
  // byte, 0x40 = 64, and w is 0x80: 128 unsigned, -128 signed, and -1 once -128 / 127 is clamped.
  // The (x + 0.5) form gives (2 x 64 + 1) / 255 = 129 / 255 for x. In the 16-bit float rows 0x7C00
  // reads as 65536 and not infinity, and the denormal 0x8001 reads as -0.
  struct Row {
    const char* format;
    uint32_t words[4];
    // unsigned normalized, signed normalized (max with -1), signed (x + 0.5)
    // form, unsigned integer, signed integer
    float unorm[4], snorm[4], snorm_rf[4], uint[4], sint[4];
  } rows[] = {
      {"FMT_8_8_8_8", {0x80FF0140},
       {64 / 255.0f, 1 / 255.0f, 1, 128 / 255.0f}, {64 / 127.0f, 1 / 127.0f, -1 / 127.0f, -1},
       {129 / 255.0f, 3 / 255.0f, -1 / 255.0f, -1}, {64, 1, 255, 128}, {64, 1, -1, -128}},
      {"FMT_2_10_10_10", {0x8017FE00},
       {512 / 1023.0f, 511 / 1023.0f, 1 / 1023.0f, 2 / 3.0f}, {-1, 1, 1 / 511.0f, -1},
       {-1, 1, 3 / 1023.0f, -1}, {512, 511, 1, 2}, {-512, 511, 1, -2}},
      {"FMT_10_11_11", {0xFFC01C00},
       {1024 / 2047.0f, 3 / 2047.0f, 1, 0}, {-1, 3 / 1023.0f, -1 / 511.0f, 0},
       {-1, 7 / 2047.0f, -1 / 1023.0f, 0}, {1024, 3, 1023, 0}, {-1024, 3, -1, 0}},
      {"FMT_11_11_10", {0x7FFFFC05},
       {5 / 1023.0f, 1, 1023 / 2047.0f, 0}, {5 / 511.0f, -1 / 1023.0f, 1, 0},
       {11 / 1023.0f, -1 / 2047.0f, 1, 0}, {5, 2047, 1023, 0}, {5, -1, 1023, 0}},
      {"FMT_16_16", {0x7FFF8000},
       {32768 / 65535.0f, 32767 / 65535.0f, 0, 0}, {-1, 1, 0, 0}, {-1, 1, 0, 0},
       {32768, 32767, 0, 0}, {-32768, 32767, 0, 0}},
      {"FMT_16_16_16_16", {0x00010002, 0xFFFF0003},
       {2 / 65535.0f, 1 / 65535.0f, 3 / 65535.0f, 1}, {2 / 32767.0f, 1 / 32767.0f, 3 / 32767.0f, -1 / 32767.0f},
       {5 / 65535.0f, 3 / 65535.0f, 7 / 65535.0f, -1 / 65535.0f}, {2, 1, 3, 65535}, {2, 1, 3, -1}},
      {"FMT_32", {0x80000000}, {0.5f, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {k31, 0, 0, 0}, {-k31, 0, 0, 0}},
      {"FMT_32_32", {0xFFFFFFFF, 1},
       {1, 0x1p-32f, 0, 0}, {-0x1p-31f, 0x1p-31f, 0, 0}, {-0x1p-32f, 1.5f * 0x1p-31f, 0, 0},
       {4294967296.0f, 1, 0, 0}, {-1, 1, 0, 0}},
      {"FMT_32_32_32_32", {0, 2, 0x40000000, 0x7FFFFFFF},
       {0, 0x1p-31f, 0.25f, 0.5f}, {0, 0x1p-30f, 0.5f, 1}, {0x1p-32f, 2.5f * 0x1p-31f, 0.5f, 1},
       {0, 2, 1073741824.0f, k31}, {0, 2, 1073741824.0f, k31}},
      {"FMT_16_16_FLOAT", {0x7C003C00}, {1, 65536, 0, 0}, {1, 65536, 0, 0}, {1, 65536, 0, 0},
       {1, 65536, 0, 0}, {1, 65536, 0, 0}},
      {"FMT_16_16_16_16_FLOAT", {0x80018000, 0x0400C000},
       {-0.0f, -0.0f, -2, 0x1p-14f}, {-0.0f, -0.0f, -2, 0x1p-14f}, {-0.0f, -0.0f, -2, 0x1p-14f},
       {-0.0f, -0.0f, -2, 0x1p-14f}, {-0.0f, -0.0f, -2, 0x1p-14f}},
      {"FMT_32_FLOAT", {0x3FC00000}, {1.5f, 0, 0, 0}, {1.5f, 0, 0, 0}, {1.5f, 0, 0, 0}, {1.5f, 0, 0, 0},
       {1.5f, 0, 0, 0}},
      {"FMT_32_32_FLOAT", {0x3FC00000, 0xC0000000}, {1.5f, -2, 0, 0}, {1.5f, -2, 0, 0}, {1.5f, -2, 0, 0},
       {1.5f, -2, 0, 0}, {1.5f, -2, 0, 0}},
      {"FMT_32_32_32_32_FLOAT", {0x3F800000, 0x40000000, 0x40400000, 0x40800000}, {1, 2, 3, 4}, {1, 2, 3, 4},
       {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"FMT_32_32_32_FLOAT", {0x3F800000, 0x40000000, 0x40400000, 0x40800000}, {1, 2, 3, 0}, {1, 2, 3, 0},
       {1, 2, 3, 0}, {1, 2, 3, 0}, {1, 2, 3, 0}},
  };
  for (const Row& row : rows) {
    // Modes 0 to 4 follow the order of the expected arrays. Float formats list the same values
    // five times, as the number mode must not affect them.
    for (uint32_t mode = 0; mode < 5; ++mode) {
      bool is_signed = mode == 1 || mode == 2 || mode == 4;
      bool is_integer = mode >= 3;
      bool rf_mode = mode == 2;
      const float* expected = mode == 0 ? row.unorm : mode == 1 ? row.snorm : mode == 2 ? row.snorm_rf
                              : mode == 3 ? row.uint : row.sint;
      for (int32_t exp_adjust : {0, -3, 5}) {
        std::string line = fmt::format("vfetch_full r1, r0.x, vf95, {}DataFormat={}, Stride=4{}{}",
                                       exp_adjust ? fmt::format("ExpAdjust={}, ", exp_adjust) : "", row.format,
                                       is_signed ? ", Signed=true" : "", is_integer ? ", NumFormat=integer" : "");
        LoadClause({UcodeText::Line(line)});
        // Mode 2 assembles the same text as mode 1, and bit 14 in the second word of the fetch
        // then selects the (x + 0.5) form. Instruction words start at index 3, so that word is
        // index 4.
        if (rf_mode) ucode_[4] |= 1u << 14;
        for (uint32_t endian = 0; endian < 4; ++endian) {
          SetFetchConstant(kBaseWord, 64, endian);
          // Vertex 2 at a stride of 4 begins 8 words past the base.
          for (uint32_t k = 0; k < 4; ++k) StoreGuestWord(kBaseWord + 8 + k, StoredForEndian(row.words[k], endian));
          SetTemp(0, 2.0f, 0, 0, 0);  // vertex 2, stride 4
          // Components the format lacks must be written as 0, and the 7s reveal any that were
          // skipped.
          SetTemp(1, 7, 7, 7, 7);
          interpreter_.RunProgram();
          for (uint32_t c = 0; c < 4; ++c) {
            // The exponent adjust scales by a power of two in all modes, integers and floats
            // included: -3 divides by 8 and 5 multiplies by 32.
            float value = std::ldexp(expected[c], exp_adjust);
            EXPECT_TRUE(Same(value, Temp(1)[c]))
                << row.format << " mode " << mode << " exp " << exp_adjust << " endian " << endian << " ." << c;
          }
        }
      }
    }
  }
}

TEST_F(VertexFetchTest, AddressesStayInsideTheConstantAndMemory) {
  SetFetchConstant(kBaseWord, 4, 0);
  // Eight words are stored although the constant covers four, so a read past its size would return
  // 104 or more and not 0.
  for (uint32_t k = 0; k < 8; ++k) StoreGuestWord(kBaseWord + k, 100 + k);
  LoadClause({UcodeText::Line("vfetch_full r1, r0.x, vf95, DataFormat=FMT_32_32_32_32, Stride=2, "
                              "NumFormat=integer"),
              UcodeText::Line("vfetch_mini r2, Offset=1, DataFormat=FMT_32_32_32_32, NumFormat=integer")});
  // Runs both fetches for one vertex index and refills r1 and r2 with 7, so results of an earlier
  // index cannot pass for new ones.
  auto fetch = [&](float index) {
    SetTemp(0, index, 0, 0, 0);
    SetTemp(1, 7, 7, 7, 7);
    SetTemp(2, 7, 7, 7, 7);
    interpreter_.RunProgram();
  };
  // Vertex 1 (rounded down from 1.9): words 2-3 inside, 4-5 past the size.
  fetch(1.9f);
  EXPECT_EQ(Temp(1)[0], 102.0f);
  EXPECT_EQ(Temp(1)[1], 103.0f);
  EXPECT_EQ(Temp(1)[2], 0.0f);
  // The mini fetch starts one word later, at word 3. That is the last word inside the size, so its
  // y is already 0.
  EXPECT_EQ(Temp(2)[0], 103.0f);  // the mini fetch continues at the full fetch's address
  EXPECT_EQ(Temp(2)[1], 0.0f);
  // Negative, NaN and huge indices read nothing outside (NaN is vertex 0).
  fetch(-1.0f);
  EXPECT_EQ(Temp(1)[0], 0.0f);
  // Vertex -1 begins at word -2, so x and y fall before the constant and read 0, while z is word 0
  // and still reads 100. The bounds are checked for each word on its own.
  EXPECT_EQ(Temp(1)[2], 100.0f);
  fetch(kNaN);
  EXPECT_EQ(Temp(1)[0], 100.0f);
  fetch(3e38f);
  EXPECT_EQ(Temp(1)[0], 0.0f);
  fetch(-kInf);
  EXPECT_EQ(Temp(1)[0], 0.0f);
  // A constant reaching past guest memory reads zeros there.
  uint32_t last_word = uint32_t(memory_.GetSize() / 4) - 1;
  // The size claims far more words than memory has, so the end of memory is what must stop the
  // read after the first word.
  SetFetchConstant(last_word, 0xFFFFFF, 0);
  StoreGuestWord(last_word, 55);
  fetch(0);
  EXPECT_EQ(Temp(1)[0], 55.0f);
  EXPECT_EQ(Temp(1)[1], 0.0f);
  // A base near the top of the 30-bit word address space.
  SetFetchConstant(0x3FFFFFFF, 0xFFFFFF, 0);
  // Index 1e9 at a stride of 2 is word 2e9, past the size, and together with the base its byte
  // address no longer fits in 32 bits. The result must be 0 and not a word from a wrapped address.
  fetch(1e9f);
  EXPECT_EQ(Temp(1)[0], 0.0f);
}

TEST_F(VertexFetchTest, UnneededWordsAreNotReadAndSelectorsPlaceConstants) {
  SetFetchConstant(kBaseWord, 16, 0);
  StoreGuestWord(kBaseWord, 0x000000FF);
  // Only W of FMT_10_11_11 taken: nothing is read; 1 and 0 selectors still write.
  LoadClause({UcodeText::Line("vfetch_full r1.w10_, r0.x, vf95, DataFormat=FMT_10_11_11, Stride=1")});
  SetTemp(0, 0, 0, 0, 0);
  SetTemp(1, 7, 7, 7, 7);
  interpreter_.RunProgram();
  EXPECT_EQ(Temp(1)[0], 0.0f);
  EXPECT_EQ(Temp(1)[1], 1.0f);
  EXPECT_EQ(Temp(1)[2], 0.0f);
  EXPECT_EQ(Temp(1)[3], 7.0f);
  // FMT_8_8_8_8 signed, not integer, with byte 0x80 gives -1.
  StoreGuestWord(kBaseWord, 0x00000080);
  LoadClause({UcodeText::Line("vfetch_full r1, r0.x, vf95, DataFormat=FMT_8_8_8_8, Stride=1, Signed=true")});
  // r0.x is still 0 from the run before, since loading a program leaves the temporaries alone.
  interpreter_.RunProgram();
  EXPECT_EQ(Temp(1)[0], -1.0f);
  // Round-index adds 0.5 before the floor.
  StoreGuestWord(kBaseWord + 1, 0x3F800000);
  LoadClause({UcodeText::Line("vfetch_full r1.x___, r0.x, vf95, RoundIndex=true, DataFormat=FMT_32_FLOAT, "
                              "Stride=1")});
  // 0.5 + 0.5 = 1 selects vertex 1, which holds 1.0. Without the rounding the index would fall to
  // vertex 0, where 0x80 is stored.
  SetTemp(0, 0.5f, 0, 0, 0);
  interpreter_.RunProgram();
  EXPECT_EQ(Temp(1)[0], 1.0f);
}

}  // namespace
}  // namespace qel::gpu
