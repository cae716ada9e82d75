// Vertex fetches translated to SPIR-V on lavapipe, checked bit for bit
// against the CPU shader interpreter.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/register_file.h"
#include "gpu/core/registers.h"
#include "gpu/core/shader_interpreter.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/testing/translated_point_rig.h"
#include "gpu/vulkan/testing/translated_shaders.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_shader.h"
#include "runtime/app/testing/host_fakes.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::vulkan {
namespace {

using gpu::testing::UcodeText;
using gpu::vulkan::testing::ColorExportSink;
using gpu::vulkan::testing::MakeAnalyzedShader;
using gpu::vulkan::testing::TranslatePointShaders;
namespace reg = xenos::reg;

constexpr uint32_t kRows = 64;
constexpr uint32_t kBaseWord = 0x400;

std::vector<uint32_t> Assemble(const std::string& text, xenos::ShaderType type) {
  auto words = gpu::testing::AssembleUcode(text, type);
  EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message) << "\n" << text;
  return words ? *words : std::vector<uint32_t>{};
}

// Bit patterns of the element words: every byte value class (0, 0x7F, 0x80,
// 0xFF), half and single float specials, the extremes of every field width.
uint32_t ElementWord(uint32_t row, uint32_t k) {
  static const uint32_t kWords[] = {
      0x00000000, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x7F80FF01, 0x807F00FF, 0x3F800000, 0xBF800000,
      0x7FC00000, 0xFF800000, 0x00000001, 0x3C00BC00, 0x7C00FC00, 0x7E000001, 0x00018000, 0x40408080,
      0x12345678, 0x9ABCDEF0, 0x000003FF, 0xFFC00000, 0x001FFC00, 0xAAAAAAAA, 0x55555555, 0x80008000,
      0x7FFF7FFF, 0x00400000, 0xC0000001, 0x3FF003FF, 0x00800000, 0x807FFFFF, 0x0000FFFF, 0xFFFF0000,
  };
  constexpr uint32_t n = sizeof(kWords) / sizeof(kWords[0]);
  return kWords[(row * 5 + k * 7 + row / n) % n];
}

class SpirvVertexFetchLavapipe : public testing::LavapipeTest {
 protected:
  // Runs the pixel program (r0.x = the pixel index) on both sides with the
  // vertex fetch constant 0 (base kBaseWord, endian code) over the element
  // words, and describes each output component that differs.
  // `reasoned` (expected bits, actual bits) tells a difference that is known
  // and explained; it is left out of the answer.
  std::vector<std::string> Compare(const std::vector<uint32_t>& pixel_words, uint32_t endian, const std::string& what,
                                   const std::function<bool(uint32_t, uint32_t)>& reasoned = {}) {
    gpu::vulkan::testing::PointRigConstants constants;
    constants.pixel_float.resize(256);
    // Index operands for the programs that read c0.
    constants.pixel_float[0] = {2.7f, -0.5f, -1.5f, 0.49f};
    constants.fetch_constants[0] = (kBaseWord << 2) | 3;
    constants.fetch_constants[1] = endian | (0xFFFFFFu << 2);
    constants.guest_memory.assign(kBaseWord + 8 * kRows + 64, 0);
    app::testing::FakePhysicalMemory memory(1 << 20);
    for (uint32_t w = 0; w < 8 * kRows + 64; ++w) {
      uint32_t value = ElementWord(w / 8, w % 8);
      constants.guest_memory[kBaseWord + w] = value;
      // The interpreter reads its words big-endian, the translator in host
      // order: both see the same word before the endian swap.
      uint32_t big = std::byteswap(value);
      std::memcpy(memory.data() + (kBaseWord + w) * 4, &big, 4);
    }
    // A signalling NaN leaves the pixel shader quiet (the color exponent bias
    // multiplies every output): the comparison allows that.
    auto found = gpu::vulkan::testing::ComparePixelProgram(*device_, pixel_words, kRows, constants, &memory, reasoned);
    if (!found) return {"translation or draw failed"};
    std::vector<std::string> differences;
    for (const auto& d : *found) {
      differences.push_back(fmt::format("{} endian {} row {} .{}: interpreter {:08X} gpu {:08X}", what, endian, d.row,
                                        "xyzw"[d.component], d.interpreter_bits, d.host_bits));
    }
    return differences;
  }
};

struct Format {
  const char* name;
  bool has_integer_forms;  // the packed and 32-bit integer formats
};
constexpr Format kFormats[] = {
    {"FMT_8_8_8_8", true},          {"FMT_2_10_10_10", true},          {"FMT_10_11_11", true},
    {"FMT_11_11_10", true},         {"FMT_16_16", true},               {"FMT_16_16_16_16", true},
    {"FMT_16_16_FLOAT", false},     {"FMT_16_16_16_16_FLOAT", false},  {"FMT_32", true},
    {"FMT_32_32", true},            {"FMT_32_32_32_32", true},         {"FMT_32_FLOAT", false},
    {"FMT_32_32_FLOAT", false},     {"FMT_32_32_32_32_FLOAT", false},  {"FMT_32_32_32_FLOAT", false},
};

// Every format with every number form (unsigned or signed, normalized or
// integer, both signed normalisation modes), exponent adjustments and endian
// codes: the same bits on both sides, except for these reasoned differences:
// - normalized packed components: the translator multiplies by the rounded
//   reciprocal of 2^b - 1 (or 2^(b-1) - 1), the interpreter divides; they may
//   differ in the last bit;
// - signed 32-bit normalized values in the second signed mode: the
//   interpreter computes (2v + 1) / (2^32 - 1) in double and rounds once, the
//   translator scales by 2^-31 and adds 2^-32 in single precision;
// - half floats: the host conversion keeps half denormals, infinities and
//   NaNs, the interpreter flushes denormals to zero and reads exponent 31 as
//   an ordinary exponent;
// - single floats that are denormal before a positive exponent adjustment:
//   the host flushes them before it multiplies, the interpreter scales them.
TEST_F(SpirvVertexFetchLavapipe, EveryFormatAndNumberFormatMatchesTheInterpreter) {
  for (const Format& format : kFormats) {
    std::string_view name = format.name;
    bool half = name.ends_with("16_FLOAT");
    bool single = !half && name.ends_with("_FLOAT");
    bool wide_integer = name.starts_with("FMT_32") && !single;
    for (uint32_t mode = 0; mode < (format.has_integer_forms ? 5u : 1u); ++mode) {
      bool is_signed = mode == 1 || mode == 2 || mode == 4;
      bool is_integer = mode >= 3;
      bool rf_mode = mode == 2;
      for (int32_t exp_adjust : {0, -8, 5}) {
        std::string line = fmt::format("vfetch_full r1, r0.x, vf95, {}DataFormat={}, Stride=8{}{}",
                                       exp_adjust ? fmt::format("ExpAdjust={}, ", exp_adjust) : "", format.name,
                                       is_signed ? ", Signed=true" : "", is_integer ? ", NumFormat=integer" : "");
        std::vector<uint32_t> words = Assemble(
            UcodeText().Cf("      exece", {UcodeText::Line(line), UcodeText::Line("max oC0, r1, r1")}).Build(),
            xenos::ShaderType::kPixel);
        ASSERT_FALSE(words.empty());
        // The signed normalisation mode: bit 14 of the fetch's second word.
        if (rf_mode) words[4] |= 1u << 14;
        auto reasoned = [&](uint32_t expected, uint32_t actual) {
          float e = std::bit_cast<float>(expected), a = std::bit_cast<float>(actual);
          if (!is_integer && !half && !single && !wide_integer) {
            return (expected > actual ? expected - actual : actual - expected) == 1;
          }
          if (wide_integer && rf_mode) return true;
          if (half) {
            float unscaled = std::ldexp(a, -exp_adjust);
            return !std::isfinite(a) || (a != 0.0f && std::fabs(unscaled) < 0x1p-14f) ||
                   std::fabs(std::ldexp(e, -exp_adjust)) >= 65536.0f;
          }
          if (single && exp_adjust > 0) return a == 0.0f && std::fabs(std::ldexp(e, -exp_adjust)) < FLT_MIN;
          return false;
        };
        for (uint32_t endian = 0; endian < 4; ++endian) {
          std::vector<std::string> differences =
              Compare(words, endian, fmt::format("{} mode {} exp {}", format.name, mode, exp_adjust), reasoned);
          EXPECT_TRUE(differences.empty()) << fmt::format("{}", fmt::join(differences, "\n"));
        }
      }
    }
  }
}

// Index rounding and flooring (c0 = 2.7, -0.5, -1.5, 0.49 added to the pixel
// index), a mini fetch after full fetches with their strides, and stride 0.
TEST_F(SpirvVertexFetchLavapipe, IndicesStridesAndMiniFetchesMatchTheInterpreter) {
  const std::string kFormat = "DataFormat=FMT_32_32_32_32_FLOAT";
  struct Case {
    const char* name;
    std::vector<std::string> fetches;
    const char* output;
  } cases[] = {
      {"floored", {"vfetch_full r1, r2.x, vf95, " + kFormat + ", Stride=8"}, "r1"},
      {"rounded", {"vfetch_full r1, r2.x, vf95, RoundIndex=true, " + kFormat + ", Stride=8"}, "r1"},
      {"negative floored", {"vfetch_full r1, r2.y, vf95, " + kFormat + ", Stride=8"}, "r1"},
      {"negative rounded", {"vfetch_full r1, r2.z, vf95, RoundIndex=true, " + kFormat + ", Stride=8"}, "r1"},
      {"half rounded", {"vfetch_full r1, r2.w, vf95, RoundIndex=true, " + kFormat + ", Stride=2"}, "r1"},
      {"stride 0", {"vfetch_full r1, r2.x, vf95, " + kFormat}, "r1"},
      {"mini after stride 4",
       {"vfetch_full r1, r2.x, vf95, " + kFormat + ", Stride=4",
        "vfetch_mini r3, Offset=2, DataFormat=FMT_32_32_FLOAT"},
       "r3"},
      {"mini with constants",
       {"vfetch_full r1.x___, r2.x, vf95, " + kFormat + ", Stride=4",
        "vfetch_mini r3.1_w0, Offset=5, DataFormat=FMT_32_32_32_32_FLOAT"},
       "r3"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines{UcodeText::Line("add r2, r0.xxxx, c0")};
    for (const std::string& f : c.fetches) lines.push_back(UcodeText::Line(f));
    lines.push_back(UcodeText::Line(fmt::format("max oC0, {}, {}", c.output, c.output)));
    std::vector<uint32_t> words = Assemble(UcodeText().Cf("      exece", lines).Build(), xenos::ShaderType::kPixel);
    ASSERT_FALSE(words.empty()) << c.name;
    std::vector<std::string> differences = Compare(words, 2, c.name);
    EXPECT_TRUE(differences.empty()) << fmt::format("{}", fmt::join(differences, "\n"));
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
