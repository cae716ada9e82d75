// The pixel epilogue executed on vkd3d over lavapipe: a translated pixel
// shader writing colour target 0 from float constants, drawn over one pixel
// with the system constants of each case; a discarded pixel leaves the
// target cleared to 0.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/testing/d3d12_harness.h"

namespace qel::gpu {
namespace {

using d3d12::testing::D3D12Harness;
using d3d12::testing::RootParameter;
using testing::ExecUcode;
using testing::TestTranslator;
using testing::Translated;
using testing::TranslatorOptions;
using testing::UcodeText;

// The same triangle with z = c1.x + c1.y x (x the pixel coordinate, 0 to 1
// over the one pixel), read from the float constants' second vector.
constexpr const char* kSlopedVertexShader = R"(
.isgn
.element "SV_VertexID" index=0 sv=6 type=1 reg=0 mask=0x1 rw=0x1
.osgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_constantbuffer CB1[1:1][2], immediateIndexed, space=0
dcl_input_sgv v0.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_temps 1
and r0.x, v0.x, l(1)
ushr r0.y, v0.x, l(1)
utof r0.xy, r0.xyxx
mad o0.xy, r0.xyxx, l(4.0, 4.0, 0.0, 0.0), l(-1.0, -1.0, 0.0, 0.0)
add r0.x, r0.x, r0.x
mad o0.z, r0.x, CB1[1][1].y, CB1[1][1].x
mov o0.w, l(1.0)
ret
.stat
)";

struct PixelSystem {
  uint32_t flags = 0;
  float alpha_reference = 0.0f;
  uint32_t alpha_to_mask = 0;
  uint32_t sample_count_log2[2] = {0, 0};
  float exp_bias[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Slope scale and constant of the polygon offset (front and back alike).
  float poly_offset[2] = {0.0f, 0.0f};
};

class PixelEpilogue {
 public:
  PixelEpilogue() {
    auto harness = D3D12Harness::Create();
    EXPECT_TRUE(harness.has_value()) << (harness ? "" : harness.error().message);
    if (harness) harness_ = std::move(*harness);
    auto vs = AssembleDXBC(testing::FullscreenVertexShader());
    EXPECT_TRUE(vs.has_value()) << (vs ? "" : vs.error().message);
    if (vs) vertex_shader_ = *vs;
    auto sloped = AssembleDXBC(kSlopedVertexShader);
    EXPECT_TRUE(sloped.has_value()) << (sloped ? "" : sloped.error().message);
    if (sloped) sloped_vertex_shader_ = *sloped;
  }

  // A shader writing colour target 0 from c0 and, with `writes_depth`,
  // depth from c0.w, under the depth mode given.
  Translated DepthShader(uint32_t depth_mode, bool writes_depth) {
    XenosSettings settings;
    TestTranslator translator(settings);
    translator.full = true;
    std::vector<std::string> lines = {UcodeText::Line("max oC0, c0, c0")};
    if (writes_depth) lines.push_back(UcodeText::Line("max oDepth.x___, c0.wwww, c0.wwww"));
    return testing::Translate(translator, ExecUcode(lines), ShaderType::kPixel, uint64_t(depth_mode) << 46);
  }

  // The depth written for the pixel, z = base + slope x over the triangle.
  float DrawDepth(const Translated& shader, float base, float slope, float written, const PixelSystem& system) {
    if (!harness_ || shader.container.empty()) {
      ADD_FAILURE() << "nothing to draw";
      return -1.0f;
    }
    std::vector<uint32_t> constants = SystemConstants(system);
    std::vector<uint32_t> floats = {0, 0, 0, std::bit_cast<uint32_t>(written), std::bit_cast<uint32_t>(base),
                                    std::bit_cast<uint32_t>(slope), 0, 0};
    std::vector<RootParameter> parameters = {{RootParameter::Type::kConstantBuffer, 0, 0, constants},
                                             {RootParameter::Type::kConstantBuffer, 1, 0, floats}};
    std::vector<float> depth;
    auto targets = harness_->Draw(sloped_vertex_shader_, shader.container, parameters, 3, 1, 1, 1, &depth);
    EXPECT_TRUE(targets.has_value()) << (targets ? "" : targets.error().message);
    return depth.empty() ? -1.0f : depth[0];
  }

  // The translated shader "max oC0, c0, c0" (no interpolators).
  Translated Shader(bool fuzzy_alpha) {
    XenosSettings settings;
    TranslatorOptions options;
    options.options.use_fuzzy_alpha_epsilon = fuzzy_alpha;
    TestTranslator translator(settings, options);
    translator.full = true;
    return testing::Translate(translator, ExecUcode({UcodeText::Line("max oC0, c0, c0")}), ShaderType::kPixel, 0);
  }

  // The pixel's colour target 0 (0 when discarded).
  std::array<float, 4> Draw(const Translated& shader, const float colour[4], const PixelSystem& system,
                            uint32_t sample_count = 1) {
    std::array<float, 4> out{};
    if (!harness_ || shader.container.empty()) {
      ADD_FAILURE() << "nothing to draw";
      return out;
    }
    std::vector<uint32_t> constants = SystemConstants(system);
    std::vector<uint32_t> floats(4);
    for (uint32_t i = 0; i < 4; ++i) floats[i] = std::bit_cast<uint32_t>(colour[i]);
    std::vector<RootParameter> parameters = {{RootParameter::Type::kConstantBuffer, 0, 0, constants},
                                             {RootParameter::Type::kConstantBuffer, 1, 0, floats}};
    auto targets = harness_->Draw(vertex_shader_, shader.container, parameters, 3, 1, 1, 1, nullptr, sample_count);
    EXPECT_TRUE(targets.has_value()) << (targets ? "" : targets.error().message);
    if (!targets || targets->empty()) return out;
    for (uint32_t c = 0; c < 4; ++c) out[c] = (*targets)[0][c];
    return out;
  }

 private:
  static std::vector<uint32_t> SystemConstants(const PixelSystem& system) {
    std::vector<uint32_t> constants(DXBCShaderTranslator::kSystemConstantsSize / 4, 0);
    constants[0] = system.flags;
    constants[220 / 4] = std::bit_cast<uint32_t>(system.alpha_reference);
    constants[224 / 4] = system.alpha_to_mask;
    constants[212 / 4] = system.sample_count_log2[0];
    constants[216 / 4] = system.sample_count_log2[1];
    for (uint32_t k = 0; k < 4; ++k) constants[240 / 4 + k] = std::bit_cast<uint32_t>(system.exp_bias[k]);
    for (uint32_t side = 0; side < 2; ++side) {
      for (uint32_t i = 0; i < 2; ++i) constants[256 / 4 + 2 * side + i] = std::bit_cast<uint32_t>(system.poly_offset[i]);
    }
    return constants;
  }

  std::unique_ptr<D3D12Harness> harness_;
  std::vector<uint8_t> vertex_shader_;
  std::vector<uint8_t> sloped_vertex_shader_;
};

// 20e4: 4-bit exponent of bias 15, 20-bit mantissa; exponent 0 denormal.
double Depth20e4Value(uint32_t code) {
  uint32_t exponent = (code >> 20) & 0xF, mantissa = code & 0xFFFFF;
  if (!exponent) return std::ldexp(double(mantissa), -34);
  return std::ldexp(1.0 + std::ldexp(double(mantissa), -20), int(exponent) - 15);
}
// The code of a value of 0 to 1: truncated, or nearest with ties to even.
uint32_t Depth20e4Code(double value, bool round) {
  auto to_integer = [round](double x) { return round ? std::nearbyint(x) : std::floor(x); };
  if (value < std::ldexp(1.0, -14)) return uint32_t(to_integer(std::ldexp(value, 34)));
  int exponent;
  std::frexp(value, &exponent);
  return (uint32_t(exponent - 1 + 15) << 20) + uint32_t(to_integer((std::ldexp(value, -(exponent - 1)) - 1.0) * 1048576.0));
}

PixelEpilogue& Epilogue() {
  static PixelEpilogue epilogue;
  return epilogue;
}

// Every alpha test function, with and without the fuzzy epsilon of 0.001,
// around the reference 0.5: the pixel is written exactly when the relation
// holds.
TEST(DXBCPixelEpilogue, AlphaTest) {
  const float reference = 0.5f;
  const float alphas[] = {0.49f, 0.4995f, 0.5f, 0.5005f, 0.51f};
  for (bool fuzzy : {false, true}) {
    Translated shader = Epilogue().Shader(fuzzy);
    ASSERT_EQ(shader.Errors(), "");
    for (uint32_t function = 0; function < 8; ++function) {
      for (float alpha : alphas) {
        bool less = fuzzy ? alpha - 0.001f < reference : alpha < reference;
        bool equal = fuzzy ? std::fabs(alpha - reference) < 0.001f : alpha == reference;
        bool greater = fuzzy ? reference < alpha + 0.001f : reference < alpha;
        bool pass;
        if (function == 5) {
          pass = !equal;
        } else {
          pass = ((function & 1) && less) || ((function & 2) && equal) || ((function & 4) && greater);
        }
        if (function == 7) pass = true;
        PixelSystem system;
        system.flags = function << 7;
        system.alpha_reference = reference;
        const float colour[4] = {0.25f, 0.5f, 0.75f, alpha};
        auto out = Epilogue().Draw(shader, colour, system);
        EXPECT_EQ(out[3], pass ? alpha : 0.0f) << "function " << function << " alpha " << alpha
                                               << (fuzzy ? " with" : " without") << " the epsilon";
      }
    }
  }
}

// Alpha to mask on one sample: covered when alpha reaches 1 minus the
// pixel's dither offset times 1/4; no coverage discards.
TEST(DXBCPixelEpilogue, AlphaToMaskOneSample) {
  Translated shader = Epilogue().Shader(true);
  struct Case {
    float alpha;
    uint32_t dither;
    bool covered;
  };
  const Case cases[] = {{0.8f, 0, false}, {1.0f, 0, true}, {0.8f, 1, true}, {0.7f, 1, false}, {0.26f, 3, true},
                        {0.2f, 3, false}};
  for (const Case& c : cases) {
    PixelSystem system;
    system.flags = 7u << 7;  // alpha test always
    system.alpha_to_mask = c.dither | 0xFC;  // pixel (0, 0) takes bits 0-1
    const float colour[4] = {1.0f, 1.0f, 1.0f, c.alpha};
    auto out = Epilogue().Draw(shader, colour, system);
    EXPECT_EQ(out[0], c.covered ? 1.0f : 0.0f) << "alpha " << c.alpha << " dither " << c.dither;
  }
}

// Alpha to mask on four samples: sample s is covered when alpha reaches its
// threshold (0.75, 0.25, 0.5, 1.0) minus the dither offset times 1/16; the
// target resolved from white samples is the covered fraction. (Lavapipe has
// no two-sample targets, so the two-sample rows run nowhere here.)
TEST(DXBCPixelEpilogue, AlphaToMaskFourSamples) {
  Translated shader = Epilogue().Shader(true);
  const float thresholds[4] = {0.75f, 0.25f, 0.5f, 1.0f};
  for (uint32_t dither : {0u, 3u}) {
    for (float alpha : {0.1f, 0.3f, 0.6f, 0.8f, 1.0f}) {
      uint32_t covered = 0;
      for (float threshold : thresholds) covered += alpha >= threshold - float(dither) / 16.0f ? 1 : 0;
      PixelSystem system;
      system.flags = 7u << 7;
      system.alpha_to_mask = dither | 0xFC;  // pixel (0, 0) takes bits 0-1; 0 would be off
      system.sample_count_log2[0] = system.sample_count_log2[1] = 1;
      const float colour[4] = {1.0f, 1.0f, 1.0f, alpha};
      auto out = Epilogue().Draw(shader, colour, system, 4);
      EXPECT_EQ(out[0], float(covered) / 4.0f) << "alpha " << alpha << " dither " << dither;
    }
  }
  // Off: every sample written whatever the alpha.
  PixelSystem off;
  off.flags = 7u << 7;
  off.sample_count_log2[0] = off.sample_count_log2[1] = 1;
  const float transparent[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  EXPECT_EQ(Epilogue().Draw(shader, transparent, off, 4)[0], 1.0f);
}

// The colour exponent bias multiplies the colour; gamma targets (with the
// curve in the shader) get the piecewise-linear gamma of the saturated
// colour.
TEST(DXBCPixelEpilogue, ExponentBiasAndGamma) {
  Translated shader = Epilogue().Shader(true);
  PixelSystem biased;
  biased.flags = 7u << 7;
  biased.exp_bias[0] = 4.0f;
  const float colour[4] = {0.25f, 0.5f, 0.75f, 0.125f};
  auto out = Epilogue().Draw(shader, colour, biased);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 2.0f);
  EXPECT_EQ(out[2], 3.0f);
  EXPECT_EQ(out[3], 0.5f);

  PixelSystem gamma;
  gamma.flags = 7u << 7 | 0x400;
  // Linear 300/1023 is gamma 139/255; 1023/1023 gamma 255/255; above 1
  // saturates; alpha is not converted.
  const float linear[4] = {300.0f / 1023.0f, 1.0f, 1.5f, 0.25f};
  out = Epilogue().Draw(shader, linear, gamma);
  EXPECT_EQ(std::lround(out[0] * 255.0f), 139);
  EXPECT_EQ(std::lround(out[1] * 255.0f), 255);
  EXPECT_EQ(std::lround(out[2] * 255.0f), 255);
  EXPECT_EQ(out[3], 0.25f);
  // Without the gamma flag the colour passes unconverted.
  gamma.flags = 7u << 7;
  out = Epilogue().Draw(shader, linear, gamma);
  EXPECT_EQ(out[0], 300.0f / 1023.0f);
}

// Depth modes 0-6, with and without depth written by the shader, and the
// polygon offset (constant and slope-scaled): the depth buffer's value.
TEST(DXBCPixelEpilogue, DepthOutput) {
  const float base = 0.3f, slope = 0.002f;
  // The rasterised depth, as mode 0 leaves it.
  PixelSystem plain;
  plain.flags = 7u << 7;
  float z = Epilogue().DrawDepth(Epilogue().DepthShader(0, false), base, slope, 0.0f, plain);
  EXPECT_NEAR(z, base + slope * 0.5f, 1e-6f);
  // The host depth of 0 to 0.5 is the guest's 0 to 1 halved; depth written
  // by the shader is the guest's already.
  auto half_float24 = [](float value, bool guest_range, bool round) {
    float guest = guest_range ? value : std::min(std::max(value * 2.0f, 0.0f), 1.0f);
    return float(Depth20e4Value(Depth20e4Code(guest, round)) * 0.5);
  };
  for (uint32_t mode = 0; mode <= 6; ++mode) {
    for (bool writes : {false, true}) {
      Translated shader = Epilogue().DepthShader(mode, writes);
      ASSERT_EQ(shader.Errors(), "");
      for (bool offset : {false, true}) {
        for (bool float24_flag : {false, true}) {
          PixelSystem system;
          system.flags = 7u << 7 | (float24_flag ? 0x40u : 0u);
          if (offset) {
            system.poly_offset[0] = 4.0f;
            system.poly_offset[1] = 0.0625f;
          }
          const float written = 0.625f;
          float depth = Epilogue().DrawDepth(shader, base, slope, written, system);
          float expected;
          bool exact = true;
          bool offset_applies = !writes && (mode == 4 || mode == 5 || mode == 6) && offset;
          float source = writes ? written : z;
          if (offset_applies) {
            source = z + slope * 4.0f + 0.0625f;
            exact = false;  // the derivative of the interpolated depth
          }
          if (mode == 2 || mode == 5) {
            expected = half_float24(source, writes, false);
          } else if (mode == 3 || mode == 6) {
            expected = half_float24(source, writes, true);
          } else {
            expected = writes && float24_flag ? source * 0.5f : source;
          }
          std::string what = fmt::format("mode {}{}{}{}", mode, writes ? ", depth written" : "",
                                         offset ? ", polygon offset" : "", float24_flag ? ", 20e4 flag" : "");
          if (exact || mode == 4) {
            EXPECT_NEAR(depth, expected, exact ? 0.0f : 2e-6f) << what;
          } else {
            // Through 20e4 the inexact derivative may change the last code.
            EXPECT_NEAR(depth, expected, 0.5f * float(std::ldexp(1.0, -20))) << what;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qel::gpu
