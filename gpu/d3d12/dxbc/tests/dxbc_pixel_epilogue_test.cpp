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

constexpr const char* kFullscreenVertexShader = R"(
.isgn
.element "SV_VertexID" index=0 sv=6 type=1 reg=0 mask=0x1 rw=0x1
.osgn
.element "SV_Position" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0
vs_5_1
dcl_globalFlags refactoringAllowed
dcl_input_sgv v0.x, vertex_id
dcl_output_siv o0.xyzw, position
dcl_temps 1
and r0.x, v0.x, l(1)
ushr r0.y, v0.x, l(1)
utof r0.xy, r0.xyxx
mad o0.xy, r0.xyxx, l(4.0, 4.0, 0.0, 0.0), l(-1.0, -1.0, 0.0, 0.0)
mov o0.zw, l(0.0, 0.0, 0.5, 1.0)
ret
.stat
)";

struct PixelSystem {
  uint32_t flags = 0;
  float alpha_reference = 0.0f;
  uint32_t alpha_to_mask = 0;
  float exp_bias[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

class PixelEpilogue {
 public:
  PixelEpilogue() {
    auto harness = D3D12Harness::Create();
    EXPECT_TRUE(harness.has_value()) << (harness ? "" : harness.error().message);
    if (harness) harness_ = std::move(*harness);
    auto vs = AssembleDXBC(kFullscreenVertexShader);
    EXPECT_TRUE(vs.has_value()) << (vs ? "" : vs.error().message);
    if (vs) vertex_shader_ = *vs;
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
  std::array<float, 4> Draw(const Translated& shader, const float colour[4], const PixelSystem& system) {
    std::array<float, 4> out{};
    if (!harness_ || shader.container.empty()) {
      ADD_FAILURE() << "nothing to draw";
      return out;
    }
    std::vector<uint32_t> constants(DXBCShaderTranslator::kSystemConstantsSize / 4, 0);
    constants[0] = system.flags;
    constants[220 / 4] = std::bit_cast<uint32_t>(system.alpha_reference);
    constants[224 / 4] = system.alpha_to_mask;
    for (uint32_t k = 0; k < 4; ++k) constants[240 / 4 + k] = std::bit_cast<uint32_t>(system.exp_bias[k]);
    std::vector<uint32_t> floats(4);
    for (uint32_t i = 0; i < 4; ++i) floats[i] = std::bit_cast<uint32_t>(colour[i]);
    std::vector<RootParameter> parameters = {{RootParameter::Type::kConstantBuffer, 0, 0, constants},
                                             {RootParameter::Type::kConstantBuffer, 1, 0, floats}};
    auto targets = harness_->Draw(vertex_shader_, shader.container, parameters, 3, 1, 1, 1);
    EXPECT_TRUE(targets.has_value()) << (targets ? "" : targets.error().message);
    if (!targets || targets->empty()) return out;
    for (uint32_t c = 0; c < 4; ++c) out[c] = (*targets)[0][c];
    return out;
  }

 private:
  std::unique_ptr<D3D12Harness> harness_;
  std::vector<uint8_t> vertex_shader_;
};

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

}  // namespace
}  // namespace qel::gpu
