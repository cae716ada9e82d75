// Differential tests: microcode programs run through the CPU shader
// interpreter and, translated, on vkd3d over lavapipe; the exported values
// compare bit for bit except where the table of known differences says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/tests/differential_harness.h"

namespace qel::gpu {
namespace {

using testing::Capture;
using testing::DifferentialHarness;
using testing::GuestState;
using testing::Outputs;
using testing::PositionLines;
using testing::UcodeText;

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::bit_cast<float>(0x7FC00000u);

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// A program: the position lines, then `lines` in execs of up to four
// instructions, then the ending exec.
std::string Program(const std::vector<std::string>& lines) {
  UcodeText text;
  std::vector<std::string> clause = PositionLines();
  for (const std::string& line : lines) {
    if (clause.size() == 4) {
      text.Cf("      exec", clause);
      clause.clear();
    }
    clause.push_back(line);
  }
  text.Cf("      exece", clause);
  text.Cf("      cnop");
  return text.Build();
}

DifferentialHarness& Harness() {
  static DifferentialHarness harness;
  return harness;
}

TEST(DXBCDifferential, Smoke) {
  GuestState state;
  state.SetConstant(0, 1.0f, 2.0f, kInf, 4.0f);
  state.SetConstant(1, 0.5f, -1.0f, 0.0f, 0.0f);
  std::string program = Program({UcodeText::Line("add o0, c0, c1"), UcodeText::Line("mul o1, c0, c1")});
  auto translated = Harness().TranslateProgram(program);
  Outputs host = Harness().RunHost(translated, state);
  Outputs reference = Harness().RunInterpreter(program, state);
  EXPECT_EQ(host[0][0], 1.5f);
  EXPECT_EQ(Bits(host[1][2]), 0u) << "infinity x 0 through the zero rule";
  for (int k = 0; k < 2; ++k) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(Bits(host[k][c]), Bits(reference[k][c])) << k << c << " " << host[k][c] << " " << reference[k][c];
    }
  }
}

// cube of the direction (0, 0, -3) (the operand holds z, -, x, y): face 5,
// major axis term -6.
TEST(DXBCDifferential, CubeOfNegativeZ) {
  GuestState state;
  state.SetConstant(0, -3.0f, 7.0f, 0.0f, 0.0f);
  std::string program = Program({UcodeText::Line("cube o0, c0, c0")});
  auto translated = Harness().TranslateProgram(program);
  Outputs host = Harness().RunHost(translated, state);
  Outputs reference = Harness().RunInterpreter(program, state);
  EXPECT_EQ(host[0][2], -6.0f);
  EXPECT_EQ(host[0][3], 5.0f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Bits(host[0][c]), Bits(reference[0][c])) << c;
}

// The vertex epilogue's kill: a vertex shader writing a non-zero kill value
// (neither +0.0 nor -0.0) makes the position's w NaN without a cull
// distance for it, and the triangle draws nothing.
TEST(DXBCDifferential, VertexKill) {
  ASSERT_TRUE(Harness().ready());
  std::string program = Program({UcodeText::Line("max oPts.__z_, c1, c1"), UcodeText::Line("max o0, c2, c2")});
  auto translated = Harness().TranslateProgram(program);
  for (float kill : {0.0f, -0.0f, 1.0f, -2.0f}) {
    GuestState state;
    state.SetConstant(1, 0.0f, 0.0f, kill, 0.0f);
    state.SetConstant(2, 5.0f, 6.0f, 7.0f, 8.0f);
    Outputs host = Harness().RunHost(translated, state);
    EXPECT_EQ(host[0][0], kill == 0.0f ? 5.0f : 0.0f) << "kill value " << kill;
  }
}

// The differences that the two implementations are allowed to have, each
// named after where it comes from.
enum class Allow : uint32_t {
  kExact = 0,
  // Transcendental results: the host's approximations against the C
  // library's, both rounded to 21 mantissa bits: within one 21-bit unit.
  kTranscendental = 1,
  // max4 picks with DXBC max, which returns the other operand for a NaN; the
  // interpreter compares with >=.
  kMax4NaN = 2,
  // Normalised vertex fields: the translator multiplies by the
  // single-precision reciprocal of the field's range (and for the other
  // signed conversion adds a rounded half step), the interpreter divides
  // exactly: within two units in the last place.
  kNormalisation = 3,
};

// Host denormal handling: lavapipe flushes denormal results to zero, the
// interpreter keeps them (it flushes only its operands).
bool DenormalFlushed(float host, float reference) {
  return std::fpclassify(reference) == FP_SUBNORMAL && host == 0.0f && std::signbit(host) == std::signbit(reference);
}

// Equal bits; NaN against NaN passes whatever the payloads (the host's
// arithmetic makes its own default NaN).
bool Matches(float host, float reference, Allow allow) {
  if (Bits(host) == Bits(reference)) return true;
  if (std::isnan(host) && std::isnan(reference)) return true;
  if (DenormalFlushed(host, reference)) return true;
  if (allow == Allow::kNormalisation && std::isfinite(host) && std::isfinite(reference) &&
      std::signbit(host) == std::signbit(reference)) {
    int64_t distance = int64_t(Bits(host)) - int64_t(Bits(reference));
    return distance >= -2 && distance <= 2;
  }
  if (allow == Allow::kTranscendental && std::isfinite(host) && std::isfinite(reference) &&
      std::signbit(host) == std::signbit(reference)) {
    int64_t distance = int64_t(Bits(host)) - int64_t(Bits(reference));
    return distance >= -4 && distance <= 4;
  }
  return false;
}

struct RunResult {
  Outputs host, reference;
};

RunResult RunBoth(const std::vector<std::string>& lines, const GuestState& state,
                  const testing::TranslatorOptions& options = {}) {
  std::string program = Program(lines);
  auto translated = Harness().TranslateProgram(program, options);
  EXPECT_EQ(translated.Errors(), "") << program;
  return {Harness().RunHost(translated, state), Harness().RunInterpreter(program, state)};
}

// Every output slot compared; `describe` names a slot in a failure.
template <typename Describe>
void Compare(const RunResult& run, uint32_t slots, Allow allow, Describe describe) {
  for (uint32_t slot = 0; slot < slots; ++slot) {
    float host = run.host[slot / 4][slot % 4], reference = run.reference[slot / 4][slot % 4];
    EXPECT_TRUE(Matches(host, reference, allow))
        << describe(slot) << ": host " << host << " (0x" << std::hex << Bits(host) << "), interpreter " << reference
        << " (0x" << Bits(reference) << ")" << std::dec;
  }
}

// Operand values: signed zeros, infinities, NaN, the largest finite values,
// ordinary values, a value whose square underflows to zero.
const float kValues[] = {0.0f, -0.0f, kInf, -kInf, kNaN, FLT_MAX, -FLT_MAX, 1.0f, -1.5f, 3.0f, 0.5f, 1e-30f};
constexpr uint32_t kValueCount = sizeof(kValues) / sizeof(kValues[0]);

std::string ValueName(float value) { return fmt::format("{} (0x{:08X})", value, Bits(value)); }

struct VectorCase {
  const char* name;
  uint32_t operands;
  // The result is one value in every component.
  bool broadcast;
};
const VectorCase kVectorCases[] = {
    {"add", 2, false},          {"mul", 2, false},          {"max", 2, false},
    {"min", 2, false},          {"seq", 2, false},          {"sgt", 2, false},
    {"sge", 2, false},          {"sne", 2, false},          {"frc", 1, false},
    {"trunc", 1, false},        {"floor", 1, false},        {"mad", 3, false},
    {"cndeq", 3, false},        {"cndge", 3, false},        {"cndgt", 3, false},
    {"dp4", 2, true},           {"dp3", 2, true},           {"dp2add", 3, true},
    {"cube", 2, false},         {"max4", 1, true},          {"setp_eq_push", 2, true},
    {"setp_ne_push", 2, true},  {"setp_gt_push", 2, true},  {"setp_ge_push", 2, true},
    {"kill_eq", 2, true},       {"kill_gt", 2, true},       {"kill_ge", 2, true},
    {"kill_ne", 2, true},       {"dst", 2, false},          {"maxa", 2, false},
};

// Every vector operation over every pair of values (per component: a from
// the first list position, b from the second), eight instructions a
// program, the operands in constants.
TEST(DXBCDifferential, VectorOperations) {
  ASSERT_TRUE(Harness().ready());
  for (const VectorCase& op : kVectorCases) {
    // The value tuples: for per-component operations pairs over all values;
    // for the reductions vectors made of consecutive values.
    std::vector<std::array<float, 3>> tuples;
    for (uint32_t i = 0; i < kValueCount; ++i) {
      for (uint32_t j = 0; j < (op.operands > 1 ? kValueCount : 1); ++j) {
        tuples.push_back({kValues[i], kValues[j], kValues[(i + j + 7) % kValueCount]});
      }
    }
    uint32_t per_instruction = op.broadcast ? 1 : 4;
    uint32_t per_program = 8 * per_instruction;
    for (size_t first = 0; first < tuples.size(); first += per_program) {
      GuestState state;
      std::vector<std::string> lines;
      uint32_t count = uint32_t(std::min<size_t>(per_program, tuples.size() - first));
      uint32_t instructions = (count + per_instruction - 1) / per_instruction;
      for (uint32_t k = 0; k < instructions; ++k) {
        for (uint32_t c = 0; c < 4; ++c) {
          // Broadcast results: the four components of each operand come from
          // four consecutive tuples.
          size_t index = first + k * per_instruction + (op.broadcast ? (k + c) % std::max<uint32_t>(count, 1) : c);
          index = std::min(index, tuples.size() - 1);
          if (op.broadcast) index = first + ((k * 4 + c) % count);
          for (uint32_t o = 0; o < 3; ++o) state.constants[3 * k + o][c] = tuples[index][o];
        }
        std::string line = fmt::format("{} o{}, c{}", op.name, k, 3 * k);
        if (op.operands >= 2) line += fmt::format(", c{}", 3 * k + 1);
        if (op.operands >= 3) line += fmt::format(", c{}", 3 * k + 2);
        lines.push_back(UcodeText::Line(line));
      }
      RunResult run = RunBoth(lines, state);
      bool nan_input = false;
      for (uint32_t k = 0; k < instructions; ++k) {
        for (uint32_t c = 0; c < 4; ++c) nan_input |= std::isnan(state.constants[3 * k][c]);
      }
      Allow allow = std::string(op.name) == "max4" && nan_input ? Allow::kMax4NaN : Allow::kExact;
      if (allow == Allow::kMax4NaN) continue;
      Compare(run, instructions * 4, allow, [&](uint32_t slot) {
        uint32_t k = slot / 4, c = slot % 4;
        return fmt::format("{} o{}.{} of a=({}) b=({}) c=({})", op.name, k, "xyzw"[c],
                           ValueName(state.constants[3 * k][c]), ValueName(state.constants[3 * k + 1][c]),
                           ValueName(state.constants[3 * k + 2][c]));
      });
    }
  }
}

// Square roots whose 23-bit result ends in the bits 10 (a tie at 21 bits,
// rounded away from zero), 11 and 01, and the matching squares.
float SquareOf(double root) { return float(root * root); }
const float kScalarExtra[] = {
    SquareOf(1.0 + 0x1p-22), SquareOf(1.0 + 0x3p-23), SquareOf(1.0 + 0x1p-23), SquareOf(1.5 + 0x1p-22),
    2.0f, 0.25f, -4.0f, 10.0f, 127.5f, -126.25f, 1e-3f, 0.7853982f, -2.5f, 1e30f,
};

// Every scalar operation over the values (one-value forms) or pairs of values
// (two-value forms, the previous-result forms, the constant-and-register
// forms). Each instruction writes one component; the setp forms also write
// 1.0 under the predicate into the next component.
TEST(DXBCDifferential, ScalarOperations) {
  ASSERT_TRUE(Harness().ready());
  std::vector<float> values(std::begin(kValues), std::end(kValues));
  values.insert(values.end(), std::begin(kScalarExtra), std::end(kScalarExtra));
  for (uint32_t opcode = 0; opcode <= 50; ++opcode) {
    if (opcode == 41 || opcode == 43 || opcode == 45 || opcode == 47) continue;
    const auto& info = xenos::ucode::kAluScalarOpcodeInfos[opcode];
    std::string name = info.name;
    bool uses_previous = opcode == 1 || opcode == 3 || opcode == 4 || opcode == 26;
    bool two_values = (info.operand_count == 1 && info.single_component_count_minus_1) || info.operand_count == 2 ||
                      uses_previous;
    bool sets_predicate = info.flags & xenos::ucode::kAluOpChangesPredicate;
    bool transcendental = (opcode >= 14 && opcode <= 22) || opcode == 48 || opcode == 49;
    std::vector<std::array<float, 3>> tuples;
    const std::vector<float>& firsts = values;
    for (float a : firsts) {
      // sincos is defined over about ±100π; the angle is passed unreduced.
      if ((opcode == 48 || opcode == 49) && !(std::fabs(a) <= 314.0f)) continue;
      if (!two_values) {
        tuples.push_back({a, 0.0f, 0.0f});
        continue;
      }
      for (uint32_t j = 0; j < kValueCount; ++j) tuples.push_back({a, kValues[j], kValues[(j + 5) % kValueCount]});
    }
    if (info.operand_count == 0) tuples.resize(1);
    uint32_t per_program = sets_predicate ? 16 : 32;
    for (size_t first = 0; first < tuples.size(); first += per_program) {
      GuestState state;
      state.SetConstant(253, 1.0f, 1.0f, 1.0f, 1.0f);
      std::vector<std::string> lines;
      uint32_t count = uint32_t(std::min<size_t>(per_program, tuples.size() - first));
      for (uint32_t i = 0; i < count; ++i) {
        const auto& t = tuples[first + i];
        state.SetConstant(i, t[0], t[1], t[2], 0.0f);
        uint32_t slot = sets_predicate ? 2 * i : i;
        char mask[5] = "____";
        mask[slot % 4] = "xyzw"[slot % 4];
        std::string dest = fmt::format("o{}.{}", slot / 4, mask);
        if (uses_previous) lines.push_back(UcodeText::Line(fmt::format("maxs r14.x___, c{}.zz", i)));
        if (info.operand_count == 2) {
          lines.push_back(UcodeText::Line(fmt::format("max r{}, c{}, c{}", 1 + i % 13, i, i)));
          lines.push_back(UcodeText::Line(fmt::format("{} {}, c{}.x, r{}.y", name, dest, i, 1 + i % 13)));
        } else if (info.operand_count == 0) {
          lines.push_back(UcodeText::Line(fmt::format("{} {}", name, dest)));
        } else {
          lines.push_back(UcodeText::Line(fmt::format("{} {}, c{}.{}", name, dest, i,
                                                      info.single_component_count_minus_1 ? "xy" : "x")));
        }
        if (sets_predicate) {
          char predicate_mask[5] = "____";
          predicate_mask[(slot + 1) % 4] = "xyzw"[(slot + 1) % 4];
          lines.push_back(UcodeText::Line(fmt::format("max o{}.{}, c253, c253", slot / 4, predicate_mask), " (p0) "));
        }
      }
      RunResult run = RunBoth(lines, state);
      Compare(run, sets_predicate ? 2 * count : count, transcendental ? Allow::kTranscendental : Allow::kExact,
              [&](uint32_t slot) {
                uint32_t i = sets_predicate ? slot / 2 : slot;
                return fmt::format("{}{} of a=({}) b=({}) previous=({})", name,
                                   sets_predicate && (slot & 1) ? " predicate" : "", ValueName(state.constants[i][0]),
                                   ValueName(state.constants[i][1]), ValueName(state.constants[i][2]));
              });
    }
  }
}

// A whole program in both control-flow forms (switch, and the if form of
// vendor 0x8086), all eight interpolators compared.
// `skipped_outputs`: interpolators left out of the comparison (bit k:
// interpolator k), for the differences the two specifications create.
Outputs RunBothForms(const std::string& program, const GuestState& state, const std::string& what,
                     const std::string& errors = "", uint32_t skipped_outputs = 0) {
  Outputs last_host{};
  for (uint16_t vendor : {uint16_t(0x10DE), uint16_t(0x8086)}) {
    testing::TranslatorOptions options;
    options.vendor_id = vendor;
    auto translated = Harness().TranslateProgram(program, options);
    EXPECT_EQ(translated.Errors(), errors) << what;
    Outputs host = Harness().RunHost(translated, state);
    Outputs reference = Harness().RunInterpreter(program, state);
    RunResult run{host, reference};
    if (std::getenv("DXBC_PRINT_OUTPUTS")) {
      for (uint32_t k = 0; k < 8; ++k) {
        std::printf("o%u host %g %g %g %g interpreter %g %g %g %g\n", k, host[k][0], host[k][1], host[k][2], host[k][3],
                    reference[k][0], reference[k][1], reference[k][2], reference[k][3]);
      }
    }
    for (uint32_t k = 0; k < 8; ++k) {
      if (skipped_outputs & (1u << k)) run.host[k] = run.reference[k] = {};
    }
    Compare(run, 32, Allow::kExact, [&](uint32_t slot) {
      return fmt::format("{} ({} form) o{}.{}", what, vendor == 0x8086 ? "if" : "switch", slot / 4, "xyzw"[slot % 4]);
    });
    last_host = host;
  }
  return last_host;
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::string L(const std::string& line, const char* predicate = "      ") { return UcodeText::Line(line, predicate); }

void FillConstants(GuestState& state) {
  for (uint32_t c = 0; c < 64; ++c) {
    state.SetConstant(c, float(c) + 0.25f, float(c) * 2.0f + 1.0f, -float(c), float(c % 5) - 2.0f);
  }
}

// Execs on bool constants and on the predicate, predicated instructions
// inside and outside predicated execs, predicate writes inside an exec.
TEST(DXBCDifferential, ConditionalExecsAndPredicates) {
  ASSERT_TRUE(Harness().ready());
  std::string program = UcodeText()
                            .Cf("      exec", With(PositionLines(), {L("max r1, c1, c1"), L("setp_gt r2.x___, c40.x")}))
                            .Cf("      cexec b37", {L("add o0, r1, c2")})
                            .Cf("      cexec !b37", {L("add o1, r1, c3")})
                            .Cf("      cexec b5", {L("add o2, r1, c4"), L("add o2.x___, r1, c5", " (p0) ")})
                            .Cf(" (p0) exec", {L("add o3, r1, c6"), L("add o3.__z_, r1, c7", "(!p0) ")})
                            .Cf("(!p0) exec", {L("add o4, r1, c8")})
                            .Cf("      exec", {L("add o5.x___, r1, c9", " (p0) "), L("add o5._y__, r1, c9", "(!p0) ")})
                            .Cf(" (p0) exec", {L("setp_push_placeholder")})
                            .Cf(" (p0) exec", {L("add o6, r1, c10")})
                            .Cf("      exece", {L("setp_eq_push r3, c41, c42"), L("add o7, r1, c11", " (p0) ")})
                            .Cf("      cnop")
                            .Build();
  // The placeholder: an ALU write of the predicate inside a predicated exec,
  // after which the next exec on the same condition tests it anew.
  size_t at = program.find("setp_push_placeholder");
  program.replace(at, std::string("setp_push_placeholder").size(), "setp_ne r4.x___, c43.x");
  for (uint32_t variant = 0; variant < 8; ++variant) {
    GuestState state;
    FillConstants(state);
    state.bools[1] = (variant & 1) ? 1u << 5 : 0;  // b37
    state.bools[0] = (variant & 2) ? 1u << 5 : 0;  // b5
    state.constants[40][0] = (variant & 4) ? 1.0f : -1.0f;  // p0 after the first exec
    state.constants[43][0] = (variant & 1) ? 0.0f : 2.0f;
    state.SetConstant(41, 0.0f, 0.0f, 0.0f, 0.0f);
    state.SetConstant(42, 1.0f, 0.0f, 0.0f, (variant & 2) ? 0.0f : 1.0f);
    RunBothForms(program, state, fmt::format("variant {}", variant));
  }
}

// Loops with aL reading constants and registers relative to it (the
// registers then live in x0), repeat loops keeping the enclosing aL,
// zero-iteration loops, negative steps and a predicated loop end.
TEST(DXBCDifferential, Loops) {
  ASSERT_TRUE(Harness().ready());
  std::string program =
      UcodeText()
          .Cf("      exec", With(PositionLines(), {L("max r1, c1, c1")}))
          .Cf("      loop i0, L4")
          .Cf("      exec", {L("add r1, r1, c[8+aL]"), L("add r[2+aL], r[2+aL], c1"), L("setp_ge r9.x___, c[40+aL].x")})
          .Cf(" (p0) endloop i0, L2")
          .Cf("      loop i1, L9")
          .Cf("      loop i2, L8, Repeat=true")
          .Cf("      exec", {L("add r7, r7, c[8+aL]"), L("add r8, r8, c2")})
          .Cf("      endloop i2, L6")
          .Cf("      endloop i1, L5")
          .Cf("      exec", {L("max o0, r1, r1"), L("max o1, r2, r2"), L("max o2, r3, r3"), L("max o3, r4, r4"),
                               L("max o4, r5, r5"), L("max o5, r6, r6")})
          .Cf("      exece", {L("max o6, r7, r7"), L("max o7, r8, r8")})
          .Label(2)
          .Label(4)
          .Label(5)
          .Label(6)
          .Label(8)
          .Label(9)
          .Build();
  struct Variant {
    uint32_t loop0, loop1, loop2;
    float break_at;  // c[40+aL].x >= 0 sets p0 and ends loop 0
  };
  auto loop = [](uint32_t count, uint32_t start, int32_t step) {
    return count | start << 8 | (uint32_t(step) & 0xFF) << 16;
  };
  const Variant variants[] = {
      {loop(3, 1, 1), loop(2, 3, 2), loop(2, 0, 0), -1.0f},
      {loop(0, 1, 1), loop(1, 0, 1), loop(3, 9, 1), -1.0f},
      {loop(4, 4, -1), loop(0, 0, 0), loop(0, 0, 0), -1.0f},
      {loop(5, 0, 1), loop(2, 1, 1), loop(1, 0, 1), 2.0f},
  };
  for (uint32_t v = 0; v < 4; ++v) {
    GuestState state;
    FillConstants(state);
    for (uint32_t c = 40; c < 50; ++c) state.constants[c][0] = (float(c - 40) >= variants[v].break_at && variants[v].break_at >= 0) ? 1.0f : -1.0f;
    state.loops[0] = variants[v].loop0;
    state.loops[1] = variants[v].loop1;
    state.loops[2] = variants[v].loop2;
    // Repeat loops (o6, o7) mean different things to the two: the
    // translator keeps the enclosing aL and starts the count anew, the
    // interpreter continues the slot's count and takes aL from the repeat
    // loop's own constant. The translated code is checked against the
    // translator's meaning instead.
    Outputs host = RunBothForms(program, state, fmt::format("loop variant {}", v), "", 0b11000000);
    if (v == 0) {
      // Loop 1 runs with aL 3 and 5, the repeat loop twice inside each:
      // constants 11, 11, 13, 13 added, and constant 2 four times.
      EXPECT_EQ(host[6][0], 2 * 11.25f + 2 * 13.25f);
      EXPECT_EQ(host[6][1], 2 * 23.0f + 2 * 27.0f);
      EXPECT_EQ(host[7][0], 4 * 2.25f);
    }
  }
}

// Jumps: unconditional forward, on a bool constant, on the predicate, and a
// backward jump that counts; five nested loops, the fifth skipped.
TEST(DXBCDifferential, JumpsAndNesting) {
  ASSERT_TRUE(Harness().ready());
  std::string jumps = UcodeText()
                          .Cf("      exec", With(PositionLines(), {L("max r1, c0, c0")}))
                          .Cf("      jmp L3")
                          .Cf("      exec", {L("add o0, c1, c1")})
                          .Cf("      cjmp b1, L5")
                          .Cf("      exec", {L("add o1, c2, c2")})
                          .Cf("      exec", {L("add r1, r1, c3"), L("setp_gt r2.x___, r1.x"), L("add o2, r1, c4")})
                          .Cf("(!p0) jmp L5")
                          .Cf("      exec", {L("add o3, r1, c5"), L("setp_eq r2.x___, c6.x")})
                          .Cf(" (p0) jmp L10")
                          .Cf("      exec", {L("add o4, r1, c7")})
                          .Cf("      exece", {L("add o5, r1, c8")})
                          .Label(3)
                          .Label(5)
                          .Label(10)
                          .Build();
  for (uint32_t v = 0; v < 4; ++v) {
    GuestState state;
    FillConstants(state);
    state.SetConstant(0, -3.5f, 0.0f, 0.0f, 0.0f);
    state.SetConstant(3, 1.0f, 1.0f, 1.0f, 1.0f);
    state.bools[0] = (v & 1) ? 2u : 0u;
    state.constants[6][0] = (v & 2) ? 0.0f : 1.0f;
    RunBothForms(jumps, state, fmt::format("jumps variant {}", v));
  }

  UcodeText nested;
  nested.Cf("      exec", With(PositionLines(), {L("max r1, c0, c0")}));
  for (uint32_t i = 0; i < 4; ++i) nested.Cf(fmt::format("      loop i0, L{}", 13 - i));
  nested.Cf("      exec", {L("add r1, r1, c1")});
  nested.Cf("      loop i0, L9");
  nested.Cf("      exec", {L("add r2, r2, c1")});
  nested.Cf("      endloop i0, L7");
  for (uint32_t i = 0; i < 4; ++i) nested.Cf(fmt::format("      endloop i0, L{}", 5 - i));
  nested.Cf("      exece", {L("max o0, r1, r1"), L("max o1, r2, r2")});
  for (uint32_t label : {2u, 3u, 4u, 5u, 7u, 9u, 10u, 11u, 12u, 13u}) nested.Label(label);
  GuestState state;
  FillConstants(state);
  state.SetConstant(0, 0.0f, 0.0f, 0.0f, 0.0f);
  state.SetConstant(1, 1.0f, 1.0f, 1.0f, 1.0f);
  state.loops[0] = 2;
  std::string program = nested.Build();
  RunBothForms(program, state, "five nested loops",
               "Loop at control-flow instruction 6 is nested deeper than 4 loops and is skipped\n");
  auto translated = Harness().TranslateProgram(program);
  EXPECT_NE(translated.Errors().find("nested deeper than 4 loops"), std::string::npos) << translated.Errors();
  EXPECT_EQ(translated.Errors().find("fatal"), std::string::npos) << "the skipped loop is not a fatal error";
}

// a0 from maxa, maxas and maxasf addressing constants, in range and
// clamped; a maxas whose own operand is addressed through a0 reads it with
// the a0 from before the instruction.
TEST(DXBCDifferential, AddressRegister) {
  ASSERT_TRUE(Harness().ready());
  std::string program =
      Program({L("maxa r9, c0, c0"), L("add o0, c[1+a0], c1"), L("maxas r9.x___, c0.zw"), L("add o1, c[1+a0], c1"),
               L("maxasf r9.x___, c0.zw"), L("add o2, c[1+a0], c1"), L("maxas r9.x___, c[2+a0].xy"),
               L("add o3, c[1+a0], c1"), L("adds o4.x___, c[3+a0].xy"), L("maxa r9, c60, c60"),
               L("add o5, c[200+a0], c1")});
  const float a0_values[][2] = {{2.4f, 3.5f}, {2.6f, -1.5f}, {300.7f, -1000.0f}, {-0.5f, 250.2f}, {kNaN, 1.0f}};
  for (const auto& values : a0_values) {
    GuestState state;
    FillConstants(state);
    state.SetConstant(0, 0.0f, 0.0f, values[1], values[0]);
    state.SetConstant(60, 0.0f, 0.0f, 0.0f, 100.0f);
    RunBothForms(program, state, fmt::format("a0 from {} and {}", values[0], values[1]));
  }

  // One instruction whose vector half (maxa) writes a0 while its scalar half
  // reads a constant through a0: both halves read their sources before
  // either writes, so the scalar half reads with the a0 from before the
  // instruction, the next instruction with the new one. The interpreter
  // lets the scalar half see the new a0, so that output is checked against
  // the translator's meaning instead.
  std::string pair = Program({L("maxa r9, c0, c0"), UcodeText::Pair("maxa r9, c60, c60", "adds r10.x___, c[3+a0].xy"),
                              L("max o0, r10.xxxx, r10.xxxx"), L("add o1, c[1+a0], c1")});
  for (const auto& values : a0_values) {
    if (std::isnan(values[0])) continue;
    GuestState state;
    FillConstants(state);
    state.SetConstant(0, 0.0f, 0.0f, values[1], values[0]);
    state.SetConstant(60, 0.0f, 0.0f, 0.0f, 100.0f);
    state.SetConstant(103, 1000.0f, 2000.0f, 0.0f, 0.0f);
    Outputs host = RunBothForms(pair, state, fmt::format("maxa and adds through a0 from {}", values[0]), "", 0b1);
    int32_t old_a0 = std::clamp(int32_t(std::floor(values[0] + 0.5f)), -256, 255);
    uint32_t index = uint32_t(3 + old_a0);
    float expected = index < 256 ? state.constants[index][0] + state.constants[index][1] : 0.0f;
    EXPECT_EQ(host[0][0], expected) << "a0 from " << values[0] << ": the scalar half reads with the a0 from before";
  }
}

// Interpolators 8-14 and the point size. The translated shader clamps the
// point size to the draw's limits; the interpreter exports it as written.
TEST(DXBCDifferential, UpperInterpolatorsAndPointSize) {
  ASSERT_TRUE(Harness().ready());
  std::string program =
      Program({L("add o8, c0, c1"), L("mul o9, c0, c1"), L("max o10, c2, c2"), L("mad o11, c0, c1, c2"),
               L("add o12, c1, c2"), L("mul o13, c1, c2"), L("max o14, c3, c3"), L("max oPts.x___, c4, c4")});
  auto translated = Harness().TranslateProgram(program, {}, {}, Capture::kUpper);
  EXPECT_EQ(translated.Errors(), "");
  for (float size : {0.5f, 1.0f, 3.0f, 8.0f, 100.0f, -2.0f}) {
    GuestState state;
    FillConstants(state);
    state.SetConstant(4, size, 0.0f, 0.0f, 0.0f);
    RunResult run{Harness().RunHost(translated, state, Capture::kUpper),
                  Harness().RunInterpreter(program, state, {}, false, Capture::kUpper)};
    Compare(run, 28, Allow::kExact,
            [&](uint32_t slot) { return fmt::format("point size {}: o{}.{}", size, 8 + slot / 4, "xyzw"[slot % 4]); });
    EXPECT_EQ(run.reference[7][0], size);
    EXPECT_EQ(run.host[7][0],
              std::clamp(size, DifferentialHarness::kPointSizeMin, DifferentialHarness::kPointSizeMax))
        << "point size " << size;
  }
}

// The position: the vertex epilogue's viewport-transform flags and NDC
// transform applied to the interpreter's position export of each vertex,
// then the viewport (y down, depth 0 to 1) and coverage at the pixel
// centres, give SV_Position of every pixel of the draw. The triangle's
// vertices share one z and one w, so its depth and w are the same in every
// pixel. A wrong reciprocal of w, division flag, NDC scale or offset, or a
// swapped y moves the triangle's pixels or changes their depth or w.
// Interpolator 15 comes back from the same draw.
TEST(DXBCDifferential, PositionAndInterpolator15) {
  ASSERT_TRUE(Harness().ready());
  // Vertex 0 at c10, vertex 1 at c10 + c11, vertex 2 at c10 + c12.
  std::string program =
      Program({L("mad r14, r15.xxxx, c11, c10"), L("mad oPos, r15.yyyy, c12, r14"), L("max o15, c13, c13")});
  auto translated = Harness().TranslateProgram(program);
  EXPECT_EQ(translated.Errors(), "");
  struct Case {
    const char* name;
    testing::PositionTransform transform;
    std::array<float, 4> base, right, up;
  };
  const Case cases[] = {
      {"w is w", {8}, {-1.5f, -1.0f, 0.75f, 2.0f}, {2.5f, 0.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f, 0.0f}},
      {"w is 1/w", {0}, {-1.5f, -1.0f, 0.75f, 0.5f}, {2.5f, 0.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f, 0.0f}},
      {"xyz divided by w", {8 | 2 | 4}, {-0.75f, -0.5f, 0.375f, 2.0f}, {1.25f, 0.0f, 0.0f, 0.0f},
       {0.0f, 1.5f, 0.0f, 0.0f}},
      {"xy divided by w, z not", {8 | 2}, {-0.5f, 0.75f, 1.5f, 4.0f}, {1.25f, 0.0f, 0.0f, 0.0f},
       {0.0f, -1.125f, 0.0f, 0.0f}},
      {"NDC scale and offset", {8, {0.5f, -1.0f, 0.5f}, {0.375f, 0.25f, 0.5f}}, {-1.5f, -1.0f, 0.75f, 2.0f},
       {2.5f, 0.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f, 0.0f}},
  };
  constexpr uint32_t size = testing::PositionDraw::kSize;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    GuestState state;
    state.SetConstant(10, test.base[0], test.base[1], test.base[2], test.base[3]);
    state.SetConstant(11, test.right[0], test.right[1], test.right[2], test.right[3]);
    state.SetConstant(12, test.up[0], test.up[1], test.up[2], test.up[3]);
    state.SetConstant(13, 1.5f, -2.0f, 1e-30f, kInf);
    // The epilogue's transform of each vertex's export, then the viewport.
    const testing::PositionTransform& t = test.transform;
    float screen[3][2], depth = 0.0f, w = 0.0f;
    Outputs first{};
    for (uint32_t v = 0; v < 3; ++v) {
      Outputs reference = Harness().RunInterpreter(program, state, {}, false, Capture::kPosition, v);
      if (v == 0) first = reference;
      std::array<float, 4> p = reference[0];
      if (!(t.flags & 8)) p[3] = 1.0f / p[3];
      if (t.flags & 2) p[0] *= p[3], p[1] *= p[3];
      if (t.flags & 4) p[2] *= p[3];
      for (uint32_t i = 0; i < 3; ++i) p[i] = p[i] * t.ndc_scale[i] + t.ndc_offset[i] * p[3];
      screen[v][0] = (p[0] / p[3] + 1.0f) * 0.5f * size;
      screen[v][1] = (1.0f - p[1] / p[3]) * 0.5f * size;
      depth = p[2] / p[3];
      w = p[3];
    }
    testing::PositionDraw host = Harness().RunHostPosition(translated, state, t);
    ASSERT_EQ(host.pixels.size(), size * size);
    uint32_t covered = 0;
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
        int sides = 0;
        for (uint32_t e = 0; e < 3; ++e) {
          const float* a = screen[e];
          const float* b = screen[(e + 1) % 3];
          float edge = (b[0] - a[0]) * (cy - a[1]) - (b[1] - a[1]) * (cx - a[0]);
          ASSERT_GT(std::fabs(edge), 1e-3f) << "pixel " << x << "," << y << " lies on an edge: the case is ambiguous";
          sides += edge > 0.0f ? 1 : -1;
        }
        bool inside = sides == 3 || sides == -3;
        covered += inside;
        std::array<float, 4> expected = {};
        if (inside) expected = {cx, cy, depth, w};
        EXPECT_EQ(host.pixels[y * size + x], expected)
            << "pixel " << x << "," << y << ": host " << host.pixels[y * size + x][0] << " "
            << host.pixels[y * size + x][1] << " " << host.pixels[y * size + x][2] << " "
            << host.pixels[y * size + x][3];
      }
    }
    EXPECT_GT(covered, 4u);
    EXPECT_LT(covered, size * size);
    for (uint32_t c = 0; c < 4; ++c) {
      EXPECT_EQ(Bits(host.interpolator15[c]), Bits(first[1][c])) << "o15." << "xyzw"[c];
    }
  }
}

// Vertex fetch: every format, as unsigned and signed normalised (both
// signed conversions), unsigned and signed integers, in every endian mode,
// with and without an exponent adjustment. Eight fetches a program (the four
// endian modes through four fetch constants over the same data, two
// exponent adjustments), vertex 2 of stride 4 with a word offset of 1.
TEST(DXBCDifferential, VertexFetch) {
  ASSERT_TRUE(Harness().ready());
  const char* formats[] = {"FMT_8_8_8_8",     "FMT_2_10_10_10",        "FMT_10_11_11",      "FMT_11_11_10",
                           "FMT_16_16",       "FMT_16_16_16_16",       "FMT_16_16_FLOAT",   "FMT_16_16_16_16_FLOAT",
                           "FMT_32",          "FMT_32_32",             "FMT_32_32_32_32",   "FMT_32_FLOAT",
                           "FMT_32_32_FLOAT", "FMT_32_32_32_32_FLOAT", "FMT_32_32_32_FLOAT"};
  // Words as the GPU reads them (before the endian swap): for the integer
  // formats sign bits, the extreme fields and small integers; for the float
  // formats bytes that are the same in every order, so that no swap makes a
  // denormal (which the interpreter flushes when it reads an operand and the
  // host when it multiplies) or a half float of exponent 31 (an ordinary
  // exponent for the interpreter, infinity or NaN for the host's conversion),
  // or a half-float denormal (zero for the interpreter).
  const uint32_t integer_words[][4] = {
      {0x80FF7F01u, 0x3C00BC00u, 0x3F800000u, 0xC0490FDBu},
      {0x12345678u, 0x7BFF0001u, 0xFFFFFFF9u, 0x00012345u},
      {0x807F00FFu, 0x80003555u, 0x7F7FFFFFu, 0xBE800000u},
  };
  const uint32_t float_words[][4] = {
      {0x41414141u, 0x3F3F3F3Fu, 0xC2C2C2C2u, 0x5A5A5A5Au},
      {0xBDBDBDBDu, 0x46464646u, 0x38383838u, 0xC5C5C5C5u},
      {0x3C3C3C3Cu, 0xC3C3C3C3u, 0x4A4A4A4Au, 0xB9B9B9B9u},
  };
  for (const char* format : formats) {
    bool is_float = std::string(format).ends_with("FLOAT");
    for (uint32_t mode = 0; mode < (is_float ? 1u : 5u); ++mode) {
      for (int32_t exp_adjust_pair = 0; exp_adjust_pair < 2; ++exp_adjust_pair) {
        for (const auto& data : is_float ? float_words : integer_words) {
          GuestState state;
          FillConstants(state);
          state.SetConstant(0, 2.0f, 0.0f, 0.0f, 0.0f);
          constexpr uint32_t kBaseWord = 64;
          for (uint32_t e = 0; e < 4; ++e) {
            state.fetch[e][0] = kBaseWord << 2 | 3;
            state.fetch[e][1] = e | 256u << 2;
          }
          for (uint32_t k = 0; k < 4; ++k) state.memory[kBaseWord + 8 + 1 + k] = data[k];
          bool is_signed = mode == 1 || mode == 2 || mode == 4;
          bool is_integer = mode >= 3;
          std::vector<std::string> lines = {L("max r9, c0, c0")};
          for (uint32_t k = 0; k < 8; ++k) {
            int32_t exp_adjust = k < 4 ? 0 : (exp_adjust_pair ? -3 : 5);
            lines.push_back(L(fmt::format("vfetch_full r{}, r9.x, vf{}{}, Offset=1, DataFormat={}, Stride=4{}{}", k,
                                          95 - k % 4, exp_adjust ? fmt::format(", ExpAdjust={}", exp_adjust) : "",
                                          format, is_signed ? ", Signed=true" : "",
                                          is_integer ? ", NumFormat=integer" : "")));
          }
          for (uint32_t k = 0; k < 8; ++k) lines.push_back(L(fmt::format("max o{0}, r{0}, r{0}", k)));
          std::string program = Program(lines);
          // Mode 2: signed with the other conversion (w1 bit 14), which the
          // text does not spell.
          DifferentialHarness::Patch patch;
          if (mode == 2) {
            patch = [&program](std::vector<uint32_t>& ucode) {
              size_t at = program.find("/* ") + 3;
              at = program.find("/* ", program.find('\n', at)) + 3;
              uint32_t first = uint32_t(std::stoul(program.substr(at)));
              // The fetches follow the position lines and the index move.
              for (uint32_t k = 0; k < 8; ++k) ucode[(first + 4 + k) * 3 + 1] |= 1u << 14;
            };
          }
          auto translated = Harness().TranslateProgram(program, {}, patch);
          EXPECT_EQ(translated.Errors(), "");
          RunResult run{Harness().RunHost(translated, state), Harness().RunInterpreter(program, state, patch)};
          Compare(run, 32, is_float || is_integer ? Allow::kExact : Allow::kNormalisation, [&](uint32_t slot) {
            uint32_t k = slot / 4;
            return fmt::format("{} mode {} endian {} exponent {} component {} of words {:08X} {:08X} {:08X} {:08X}",
                               format, mode, k % 4, k < 4 ? 0 : (exp_adjust_pair ? -3 : 5), "xyzw"[slot % 4],
                               data[0], data[1], data[2], data[3]);
          });
        }
      }
    }
  }
}

// Mini fetches continuing a full fetch, partial loads (one word of four, a
// run of two words not at the start), swizzles with constants and missing
// components, stride 0, a rounded index.
TEST(DXBCDifferential, VertexFetchForms) {
  ASSERT_TRUE(Harness().ready());
  GuestState state;
  FillConstants(state);
  state.SetConstant(0, 2.6f, 1.4f, 0.0f, 0.0f);
  constexpr uint32_t kBaseWord = 64;
  state.fetch[5][0] = kBaseWord << 2 | 3;
  state.fetch[5][1] = 2 | 256u << 2;
  for (uint32_t k = 0; k < 64; ++k) state.memory[kBaseWord + k] = 0x3F3F3F3Fu + k * 0x01010101u;
  std::vector<std::string> lines = {
      L("max r9, c0, c0"),
      L("vfetch_full r0.___w, r9.x, vf90, DataFormat=FMT_16_16_16_16, Stride=3"),
      L("vfetch_mini r1._yz_, Offset=4, DataFormat=FMT_32_32_32_32_FLOAT"),
      L("vfetch_mini r2.xw10, Offset=1, DataFormat=FMT_10_11_11"),
      L("vfetch_full r3, r9.y, vf90, RoundIndex=true, DataFormat=FMT_32_32_FLOAT, Stride=2"),
      L("vfetch_full r4, r9.x, vf90, DataFormat=FMT_8_8_8_8"),
      L("vfetch_mini r5.zyx1, Offset=2, DataFormat=FMT_16_16_FLOAT"),
  };
  for (uint32_t k = 0; k < 6; ++k) lines.push_back(L(fmt::format("max o{0}, r{0}, r{0}", k)));
  std::string program = Program(lines);
  auto translated = Harness().TranslateProgram(program);
  EXPECT_EQ(translated.Errors(), "");
  RunResult run{Harness().RunHost(translated, state), Harness().RunInterpreter(program, state)};
  Compare(run, 24, Allow::kNormalisation, [&](uint32_t slot) { return fmt::format("o{}.{}", slot / 4, "xyzw"[slot % 4]); });
  // One word of four: word 1 alone (x and y of the element unread), at the
  // address plus 4; a run of words 1-2 through a temp.
  EXPECT_NE(translated.text.find("ld_raw"), std::string::npos);
}

// Seeded random programs of the operations and control flow above: ALU
// pairs over registers and constants with masks, swizzles and negation,
// predicated instructions, execs on bool constants and the predicate, loops
// (reading constants through aL) and forward jumps. Every program ends: loops
// have constant counts and jumps only go forward. Transcendental operations
// and max4 are left to the tables (their allowed differences would spread),
// and no operand is addressed through a0 (see AddressRegister).
class RandomProgram {
 public:
  // `block_limit` keeps only the first top-level blocks (to narrow down a
  // failing seed).
  explicit RandomProgram(uint32_t seed, uint32_t block_limit = ~0u) : random_(seed), block_limit_(block_limit) {}

  std::string Build(GuestState& state) {
    // Finite values only: lavapipe's compiler folds across operations as if
    // no value were infinite or NaN (frc(floor(x)) becomes 0 even for an
    // infinite x), which the tables above avoid by testing one operation at
    // a time on the special values.
    const float values[] = {0.0f, -0.0f, 1.0f, -1.5f, 2.0f, 0.5f, 3.0f, -4.0f, 100.0f, -0.25f, 7.75f, -1000.0f};
    for (uint32_t c = 0; c < 40; ++c) {
      for (uint32_t i = 0; i < 4; ++i) state.constants[c][i] = values[Pick(std::size(values))];
    }
    for (uint32_t& word : state.bools) word = uint32_t(random_());
    for (uint32_t i = 0; i < 4; ++i) state.loops[i] = (1 + Pick(3)) | Pick(4) << 8 | (Pick(3) << 16);

    std::vector<std::string> first = PositionLines();
    for (uint32_t r = 0; r < 8; ++r) first.push_back(L(fmt::format("max r{}, c{}, c{}", r, 32 + r, 32 + r)));
    cf_.push_back({"      exec", std::vector<std::string>(first.begin(), first.begin() + 6)});
    cf_.push_back({"      exec", std::vector<std::string>(first.begin() + 6, first.end())});
    uint32_t blocks = 4 + Pick(5);
    for (uint32_t b = 0; b < blocks && b < block_limit_; ++b) Block(0);
    std::vector<std::string> last;
    for (uint32_t r = 0; r < 6; ++r) last.push_back(L(fmt::format("max o{0}, r{0}, r{0}", r)));
    cf_.push_back({"      exec", last});
    cf_.push_back({"      exece", {L("max o6, r6, r6"), L("max o7, r7, r7")}});
    UcodeText text;
    for (const auto& [line, clause] : cf_) text.Cf(line, clause);
    for (uint32_t label : labels_) text.Label(label);
    return text.Build();
  }

 private:
  uint32_t Pick(size_t n) { return uint32_t(random_() % n); }

  std::string Source(bool in_loop) {
    std::string negate = Pick(4) == 0 ? "-" : "";
    std::string swizzle;
    if (Pick(2)) {
      swizzle = ".";
      for (int i = 0; i < 4; ++i) swizzle += "xyzw"[Pick(4)];
    }
    if (Pick(3) == 0) {
      if (in_loop && Pick(2)) return negate + fmt::format("c[{}+aL]", Pick(8)) + swizzle;
      return negate + fmt::format("c{}", Pick(32)) + swizzle;
    }
    return negate + fmt::format("r{}", Pick(8)) + swizzle;
  }
  std::string Dest() {
    std::string mask;
    for (int i = 0; i < 4; ++i) mask += Pick(3) ? "xyzw"[i] : '_';
    return fmt::format("r{}.{}", Pick(8), mask);
  }
  std::string Instruction(bool in_loop) {
    static const char* vector_ops[] = {"add",   "mul",   "max",          "min",          "seq",          "sgt",
                                       "sge",   "sne",   "frc",          "trunc",        "floor",        "mad",
                                       "cndeq", "cndge", "cndgt",        "dp4",          "dp3",          "dp2add",
                                       "cube",  "dst",   "setp_eq_push", "setp_ne_push", "setp_gt_push", "setp_ge_push",
                                       "kill_eq", "kill_ne", "maxa"};
    static const uint32_t operand_counts[] = {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 3, 3, 3, 3, 2, 2, 3, 2, 2, 2, 2, 2, 2,
                                              2, 2, 2};
    static const char* scalar_ops[] = {"adds",  "adds_prev", "muls",   "muls_prev", "muls_prev2", "maxs",   "mins",
                                       "seqs",  "sgts",      "sges",   "snes",      "frcs",       "truncs", "floors",
                                       "subs",  "subs_prev", "setp_eq", "setp_ne",  "setp_gt",    "setp_ge", "setp_inv",
                                       "setp_pop", "setp_clr", "setp_rstr", "sqrt", "retain_prev", "mulsc", "addsc",
                                       "subsc"};
    uint32_t v = Pick(std::size(vector_ops));
    std::string vector = fmt::format("{} {}", vector_ops[v], Dest());
    for (uint32_t i = 0; i < operand_counts[v]; ++i) vector += ", " + Source(in_loop);
    std::string op = scalar_ops[Pick(std::size(scalar_ops))];
    std::string dest = fmt::format("r{}.{}", Pick(8), std::string("x___").substr(0, 4));
    std::string scalar;
    if (op == "setp_clr" || op == "retain_prev") {
      scalar = fmt::format("{} {}", op, dest);
    } else if (op == "mulsc" || op == "addsc" || op == "subsc") {
      scalar = fmt::format("{} {}, c{}.{}, r{}.{}", op, dest, Pick(32), "xyzw"[Pick(4)], Pick(8), "xyzw"[Pick(4)]);
    } else {
      bool two = op == "adds" || op == "muls" || op == "muls_prev2" || op == "maxs" || op == "mins" || op == "subs";
      std::string components = two ? std::string{"xyzw"[Pick(4)], "xyzw"[Pick(4)]} : std::string{"xyzw"[Pick(4)]};
      scalar = fmt::format("{} {}, {}{}.{}", op, dest, Pick(4) == 0 ? "-" : "",
                           Pick(2) ? fmt::format("c{}", Pick(32)) : fmt::format("r{}", Pick(8)), components);
    }
    const char* predicate = Pick(4) == 0 ? (Pick(2) ? " (p0) " : "(!p0) ") : "      ";
    return UcodeText::Pair(vector, scalar, predicate);
  }
  std::vector<std::string> Clause(bool in_loop) {
    std::vector<std::string> lines;
    uint32_t n = 1 + Pick(4);
    for (uint32_t i = 0; i < n; ++i) lines.push_back(Instruction(in_loop));
    return lines;
  }
  void Block(uint32_t depth) {
    uint32_t kind = Pick(depth < 2 ? 6 : 4);
    switch (kind) {
      case 0:
      case 1:
        cf_.push_back({"      exec", Clause(depth > 0)});
        break;
      case 2:
        cf_.push_back({fmt::format("      cexec {}b{}", Pick(2) ? "!" : "", Pick(64)), Clause(depth > 0)});
        break;
      case 3:
        cf_.push_back({Pick(2) ? " (p0) exec" : "(!p0) exec", Clause(depth > 0)});
        break;
      case 4: {
        // A loop: start, body, end; the labels are filled in afterwards.
        uint32_t start = uint32_t(cf_.size());
        uint32_t constant = Pick(4);
        cf_.push_back({"", {}});
        labels_.push_back(start + 1);
        uint32_t body = 1 + Pick(2);
        for (uint32_t i = 0; i < body; ++i) Block(depth + 1);
        uint32_t end = uint32_t(cf_.size());
        cf_.push_back({fmt::format("{}endloop i{}, L{}", Pick(4) == 0 ? " (p0) " : "      ", constant, start + 1), {}});
        // No repeat loops: the interpreter and the translator give them
        // different meanings (see Loops).
        cf_[start].first = fmt::format("      loop i{}, L{}", constant, end + 1);
        labels_.push_back(end + 1);
        break;
      }
      default: {
        // A forward jump over the next block.
        uint32_t at = uint32_t(cf_.size());
        cf_.push_back({"", {}});
        Block(depth + 1);
        uint32_t target = uint32_t(cf_.size());
        const char* forms[] = {"      jmp", " (p0) jmp", "(!p0) jmp"};
        uint32_t form = Pick(4);
        cf_[at].first = form == 3 ? fmt::format("      cjmp b{}, L{}", Pick(64), target)
                                  : fmt::format("{} L{}", forms[form], target);
        labels_.push_back(target);
        break;
      }
    }
  }

  std::mt19937 random_;
  uint32_t block_limit_;
  std::vector<std::pair<std::string, std::vector<std::string>>> cf_;
  std::vector<uint32_t> labels_;
};

TEST(DXBCDifferential, RandomPrograms) {
  ASSERT_TRUE(Harness().ready());
  uint32_t first_seed = 1, last_seed = 24, block_limit = ~0u;
  if (const char* only = std::getenv("DXBC_RANDOM_SEED")) first_seed = last_seed = uint32_t(std::atoi(only));
  if (const char* limit = std::getenv("DXBC_RANDOM_BLOCKS")) block_limit = uint32_t(std::atoi(limit));
  for (uint32_t seed = first_seed; seed <= last_seed; ++seed) {
    GuestState state;
    RandomProgram generator(seed, block_limit);
    std::string program = generator.Build(state);
    RunBothForms(program, state, fmt::format("random program of seed {}", seed));
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "seed " << seed << ":\n" << program;
      break;
    }
  }
}

}  // namespace
}  // namespace qel::gpu
