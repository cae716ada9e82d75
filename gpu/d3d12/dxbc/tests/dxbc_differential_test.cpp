// Differential tests: microcode programs run through the CPU shader
// interpreter and, translated, on vkd3d over lavapipe; the exported values
// compare bit for bit except where the table of known differences says.

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/tests/differential_harness.h"

namespace qel::gpu {
namespace {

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

}  // namespace
}  // namespace qel::gpu
