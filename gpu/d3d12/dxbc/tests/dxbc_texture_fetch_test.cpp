// Texture fetch run on vkd3d over lavapipe: a translated pixel shader fetches
// from textures of known texels with the coordinates in a float constant
// and writes the result to its colour target, compared with what the texel
// data, the fetch constant and the attributes give, in the bindful and the
// bindless layout alike.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/testing/d3d12_harness.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"

namespace qel::gpu {
namespace {

using d3d12::testing::D3D12Harness;
using d3d12::testing::RootParameter;
using d3d12::testing::SamplerData;
using d3d12::testing::TextureData;
using testing::TestTranslator;
using testing::Translated;
using testing::TranslatorOptions;
using testing::UcodeText;

constexpr float kAny = std::numeric_limits<float>::quiet_NaN();
constexpr float kR = 1.5f / 1024.0f;

// The textures of the fetch constants: f0 a stacked 8x4 texture of 4 layers
// and 2 levels with texels (x, y, layer, level); f1 a 4x4 cube with texels
// (x, y, face, 0); f2 a 4x4x4 volume with (x, y, z, 0); f3 a 2x2 texture of
// one value. Signed views hold other values: 100 more, or for f3 their own.
constexpr uint32_t kWidth = 8, kHeight = 4, kLayers = 4;
constexpr float kValue[4] = {0.2f, 0.4f, 0.6f, 0.8f};
constexpr float kSignedValue[4] = {-0.5f, -0.25f, 0.25f, 0.5f};

TextureData Texels(uint32_t fetch_constant, bool is_signed, uint32_t dimension) {
  TextureData t;
  float add = is_signed ? 100.0f : 0.0f;
  auto fill = [&](uint32_t levels, uint32_t layers, uint32_t w0, uint32_t h0, bool volume) {
    for (uint32_t level = 0; level < levels; ++level) {
      uint32_t w = std::max(w0 >> level, 1u), h = std::max(h0 >> level, 1u);
      uint32_t slices = volume ? std::max(layers >> level, 1u) : layers;
      for (uint32_t z = 0; z < slices; ++z) {
        for (uint32_t y = 0; y < h; ++y) {
          for (uint32_t x = 0; x < w; ++x) {
            t.texels.insert(t.texels.end(), {x + add, y + add, z + add, level + add});
          }
        }
      }
    }
  };
  // The kind of view the binding declares.
  TextureData::Kind kind = dimension == 2 ? TextureData::Kind::k3D
                           : dimension == 3 ? TextureData::Kind::kCube
                                            : TextureData::Kind::k2DArray;
  t.kind = kind;
  bool matches = (fetch_constant == 0 && kind == TextureData::Kind::k2DArray) ||
                 (fetch_constant == 1 && kind == TextureData::Kind::kCube) ||
                 (fetch_constant == 2 && kind == TextureData::Kind::k3D) ||
                 (fetch_constant == 3 && kind == TextureData::Kind::k2DArray);
  if (!matches) {
    // A view of the other kind that the fetch binds but does not sample.
    t.width = t.height = 1;
    t.depth = 1;
    t.texels.assign(kind == TextureData::Kind::kCube ? 24 : 4, -7.0f);
    return t;
  }
  switch (fetch_constant) {
    case 0:
      t.width = kWidth, t.height = kHeight, t.depth = kLayers, t.mip_levels = 2;
      fill(2, kLayers, kWidth, kHeight, false);
      break;
    case 1:
      t.width = t.height = 4;
      fill(1, 6, 4, 4, false);
      break;
    case 2:
      t.width = t.height = t.depth = 4;
      fill(1, 4, 4, 4, true);
      break;
    default:
      t.width = t.height = 2;
      for (uint32_t k = 0; k < 4; ++k) {
        t.texels.insert(t.texels.end(), is_signed ? std::begin(kSignedValue) : std::begin(kValue),
                        is_signed ? std::end(kSignedValue) : std::end(kValue));
      }
      break;
  }
  return t;
}

struct FetchState {
  // Six words per texture fetch constant.
  uint32_t fetch[32][6] = {};
  uint32_t signs[8] = {};
  uint32_t integer_scale[32] = {};
  float constants[4][4] = {};
  bool linear = false;
  bool mip_linear = false;

  FetchState() {
    fetch[0][2] = (kWidth - 1) | ((kHeight - 1) << 13) | ((kLayers - 1) << 26);
    fetch[0][5] = 1u << 9;
    fetch[1][2] = 3 | (3 << 13);
    fetch[2][2] = 3 | (3 << 11) | (3u << 22);
    fetch[2][5] = 2u << 9;
    fetch[3][2] = 1 | (1 << 13);
    fetch[3][5] = 1u << 9;
  }
  void Coordinates(float x, float y = 0.0f, float z = 0.0f, float w = 0.0f) {
    constants[1][0] = x, constants[1][1] = y, constants[1][2] = z, constants[1][3] = w;
  }
  void Signs(uint32_t f, uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    uint32_t byte = x | (y << 2) | (z << 4) | (w << 6);
    signs[f >> 2] = (signs[f >> 2] & ~(0xFFu << (8 * (f & 3)))) | (byte << (8 * (f & 3)));
  }
};

// A triangle over a 2 x 2 target whose interpolator 0 is (0.25 per pixel to
// the right, 0.25 per pixel down): r0 of the pixel shader, with gradients.
// (i at the right vertex, 0.5 - j at the bottom one).
const std::string kGradientVertexShader = testing::InterpolatedCoordinatesVertexShader(1.0f, 0.0f, -1.0f, 0.5f);

class FetchRunner {
 public:
  FetchRunner() {
    auto harness = D3D12Harness::Create();
    EXPECT_TRUE(harness.has_value()) << (harness ? "" : harness.error().message);
    if (harness) harness_ = std::move(*harness);
    auto vs = AssembleDXBC(testing::FullscreenVertexShader());
    EXPECT_TRUE(vs.has_value());
    if (vs) vertex_shader_ = *vs;
    auto gradient_vs = AssembleDXBC(kGradientVertexShader);
    EXPECT_TRUE(gradient_vs.has_value()) << (gradient_vs ? "" : gradient_vs.error().message);
    if (gradient_vs) gradient_vertex_shader_ = *gradient_vs;
  }
  // r0 from the interpolator of kGradientVertexShader rather than c1; the
  // result is the top left pixel's.
  bool interpolated = false;

  // The colour that the fetch lines leave in r1 (r0 = c1, c2 for the
  // setters).
  std::array<float, 4> Run(const std::vector<std::string>& fetch_lines, const FetchState& state, bool bindless) {
    std::array<float, 4> out{};
    XenosSettings settings;
    TranslatorOptions options;
    options.bindless = bindless;
    TestTranslator translator(settings, options);
    translator.full = true;
    std::vector<std::string> lines;
    if (!interpolated) lines.push_back(UcodeText::Line("max r0, c1, c1"));
    for (const std::string& line : fetch_lines) lines.push_back(UcodeText::Line(line));
    lines.push_back(UcodeText::Line("max oC0, r1, r1"));
    Translated t = testing::Translate(translator, testing::ExecUcode(lines), ShaderType::kPixel, interpolated ? 1 : 0);
    EXPECT_EQ(t.Errors(), "");
    if (!harness_ || t.container.empty()) return out;

    const Shader::ConstantRegisterMap& map = t.shader->GetConstantRegisterMap();
    std::vector<uint32_t> floats;
    for (uint32_t c = 0; c < 4; ++c) {
      if (!((map.float_constants_used[0] >> c) & 1)) continue;
      for (uint32_t k = 0; k < 4; ++k) floats.push_back(std::bit_cast<uint32_t>(state.constants[c][k]));
    }
    if (floats.empty()) floats.resize(4);
    std::vector<uint32_t> system(DXBCShaderTranslator::kSystemConstantsSize / 4, 0);
    std::memcpy(system.data() + 176 / 4, state.signs, sizeof(state.signs));
    std::memcpy(system.data() + 464 / 4, state.integer_scale, sizeof(state.integer_scale));
    system[0] = 7u << 7;  // alpha test always
    for (uint32_t k = 0; k < 4; ++k) system[240 / 4 + k] = std::bit_cast<uint32_t>(1.0f);  // colour exponent bias
    std::vector<uint32_t> fetch(32 * 6);
    std::memcpy(fetch.data(), state.fetch, sizeof(state.fetch));
    std::vector<RootParameter> parameters = {
        {RootParameter::Type::kConstantBuffer, 0, 0, system},
        {RootParameter::Type::kConstantBuffer, 1, 0, floats},
        {RootParameter::Type::kConstantBuffer, 3, 0, fetch},
    };
    auto sampler_of = [&](const DXBCSamplerBinding& binding) {
      SamplerData sampler;
      sampler.linear = binding.mag_filter == 1 || (binding.mag_filter == 3 && state.linear);
      sampler.mip_linear = binding.mip_filter == 1 || (binding.mip_filter == 3 && state.mip_linear);
      return sampler;
    };
    const auto& textures = translator.texture_binding_list_;
    const auto& samplers = translator.sampler_binding_list_;
    if (!bindless) {
      RootParameter views{RootParameter::Type::kTextures, 1, 0, {}};
      for (const DXBCTextureBinding& binding : textures) {
        views.textures.push_back(Texels(binding.fetch_constant, binding.is_signed, binding.dimension));
      }
      RootParameter sampler_table{RootParameter::Type::kSamplers, 0, 0, {}};
      for (const DXBCSamplerBinding& binding : samplers) sampler_table.samplers.push_back(sampler_of(binding));
      if (!views.textures.empty()) parameters.push_back(std::move(views));
      if (!sampler_table.samplers.empty()) parameters.push_back(std::move(sampler_table));
    } else {
      // One array per view dimension, and the descriptor index of every
      // binding in "xe_descriptor_indices".
      std::vector<uint32_t> indices(std::max<size_t>(4, (textures.size() + samplers.size() + 3) / 4 * 4), 0);
      RootParameter arrays[3] = {{RootParameter::Type::kTextures, 0, 1, {}},
                                 {RootParameter::Type::kTextures, 0, 2, {}},
                                 {RootParameter::Type::kTextures, 0, 3, {}}};
      for (const DXBCTextureBinding& binding : textures) {
        RootParameter& array = arrays[binding.dimension - 1];
        indices[binding.descriptor_slot] = uint32_t(array.textures.size());
        array.textures.push_back(Texels(binding.fetch_constant, binding.is_signed, binding.dimension));
      }
      RootParameter sampler_table{RootParameter::Type::kSamplers, 0, 0, {}};
      for (const DXBCSamplerBinding& binding : samplers) {
        indices[binding.descriptor_slot] = uint32_t(sampler_table.samplers.size());
        sampler_table.samplers.push_back(sampler_of(binding));
      }
      for (RootParameter& array : arrays) {
        array.unbounded = true;
        if (!array.textures.empty()) parameters.push_back(std::move(array));
      }
      sampler_table.unbounded = true;
      if (!sampler_table.samplers.empty()) parameters.push_back(std::move(sampler_table));
      parameters.push_back({RootParameter::Type::kConstantBuffer, 4, 0, indices});
    }
    auto targets = interpolated ? harness_->Draw(gradient_vertex_shader_, t.container, parameters, 3, 2, 2, 1)
                                : harness_->Draw(vertex_shader_, t.container, parameters, 3, 1, 1, 1);
    EXPECT_TRUE(targets.has_value()) << (targets ? "" : targets.error().message);
    if (!targets || targets->empty()) return out;
    for (uint32_t c = 0; c < 4; ++c) out[c] = (*targets)[0][c];
    return out;
  }

 private:
  std::unique_ptr<D3D12Harness> harness_;
  std::vector<uint8_t> vertex_shader_, gradient_vertex_shader_;
};

struct Case {
  std::string name;
  std::vector<std::string> lines;
  FetchState state;
  float expected[4];
  float tolerance = 0.0f;
  // vkd3d 1.2 does not index descriptor arrays dynamically (every bindless
  // access reads the first descriptor of its array): cases that sample
  // another view than the first run in the bindful layout only.
  bool bindful_only = false;
};

void RunCases(const std::vector<Case>& cases, bool interpolated = false) {
  FetchRunner runner;
  runner.interpolated = interpolated;
  for (bool bindless : {false, true}) {
    for (const Case& c : cases) {
      if (bindless && c.bindful_only) continue;
      std::array<float, 4> got = runner.Run(c.lines, c.state, bindless);
      for (uint32_t k = 0; k < 4; ++k) {
        if (std::isnan(c.expected[k])) continue;
        EXPECT_NEAR(got[k], c.expected[k], c.tolerance)
            << c.name << (bindless ? " (bindless)" : " (bindful)") << " component " << k;
      }
    }
  }
}

// The linear value of gamma g (0..1) on the piecewise-linear curve.
float GammaToLinear(float g) {
  float G = g * 255.0f;
  float scale, offset;
  if (G >= 192.0f) {
    scale = 1.0f / 128.0f, offset = -1024.0f;
  } else if (G >= 96.0f) {
    scale = 1.0f / 256.0f, offset = -256.0f;
  } else if (G >= 64.0f) {
    scale = 1.0f / 512.0f, offset = -64.0f;
  } else {
    scale = 1.0f / 1024.0f, offset = 0.0f;
  }
  float l0 = G * 1024.0f * scale + offset;
  return (l0 + std::trunc(l0 * scale)) / 1023.0f;
}

TEST(DXBCTextureFetch, CoordinatesAndFilters) {
  if (const auto why = d3d12::testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  std::vector<Case> cases;
  auto add = [&](std::string name, std::string line, FetchState state, std::array<float, 4> expected,
                 float tolerance = 0.0f) {
    cases.push_back({std::move(name), {std::move(line)}, state, {expected[0], expected[1], expected[2], expected[3]},
                     tolerance});
  };
  FetchState s;
  s.Coordinates(2.5f / kWidth, 1.5f / kHeight);
  add("2D point, normalized", "tfetch2D r1, r0.xy, tf0, UseComputedLOD=false", s, {2, 1, 0, 0});
  s.Coordinates(5.3f, 2.7f);
  add("2D point, unnormalized", "tfetch2D r1, r0.xy, tf0, UseComputedLOD=false, UnnormalizedTextureCoords=true", s,
      {5, 2, 0, 0});
  // 2.999 plus the rounding term 1.5/1024 crosses into texel 3.
  s.Coordinates(2.999f, 1.5f);
  add("rounding term", "tfetch2D r1, r0.xy, tf0, UseComputedLOD=false, UnnormalizedTextureCoords=true", s,
      {3, 1, 0, 0});
  s.Coordinates(3.5f, 2.5f);
  add("offsets", "tfetch2D r1, r0.xy, tf0, UseComputedLOD=false, UnnormalizedTextureCoords=true, OffsetX=1, OffsetY=-1",
      s, {4, 1, 0, 0});
  s.Coordinates(6.5f / kWidth);
  add("1D", "tfetch1D r1, r0.x, tf0, UseComputedLOD=false", s, {6, 0, 0, 0});
  {
    FetchState l = s;
    l.linear = true;
    l.Coordinates(3.0f / kWidth, 1.5f / kHeight);
    add("2D linear", "tfetch2D r1, r0.xy, tf0, UseComputedLOD=false", l, {2.5f + kR, 1.0f + kR, 0, 0}, 0.006f);
  }
  // Stacked: layer 2.25 blends layers 1 and 2 by 0.75.
  s.Coordinates(2.5f / kWidth, 1.5f / kHeight, 2.25f / kLayers);
  add("stacked layer blend",
      "tfetch3D r1, r0.xyz, tf0, UseComputedLOD=false, VolMagFilter=linear, VolMinFilter=linear", s,
      {2, 1, 1.75f + kR, 0}, 0.002f);
  add("stacked point layer", "tfetch3D r1, r0.xyz, tf0, UseComputedLOD=false, VolMagFilter=point, VolMinFilter=point",
      s, {2, 1, 2, 0});
  // Border colours outside the layer range with a border Z clamp mode.
  static constexpr float kBorders[4][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0.5f, 0, 0.5f, 0}, {0, 0.5f, 0.5f, 0}};
  for (uint32_t border = 0; border < 4; ++border) {
    for (float layer : {-1.0f, float(kLayers)}) {
      FetchState b = s;
      b.fetch[0][0] |= 3u << 17;
      b.fetch[0][5] |= border;
      b.Coordinates(2.5f, 1.5f, layer + 0.5f);
      add(fmt::format("border {} at layer {}", border, layer),
          "tfetch3D r1, r0.xyz, tf0, UseComputedLOD=false, UnnormalizedTextureCoords=true, VolMagFilter=point, "
          "VolMinFilter=point",
          b, {kBorders[border][0], kBorders[border][1], kBorders[border][2], kBorders[border][3]});
    }
  }
  {
    FetchState b = s;
    b.fetch[0][5] |= 1;
    b.Coordinates(2.5f, 1.5f, kLayers + 0.5f);
    add("no border without a border clamp mode",
        "tfetch3D r1, r0.xyz, tf0, UseComputedLOD=false, UnnormalizedTextureCoords=true, VolMagFilter=point, "
        "VolMinFilter=point",
        b, {2, 1, kLayers - 1, 0});
  }
  // A real 3D texture keeps normalized z.
  s.Coordinates(1.5f / 4, 2.5f / 4, 2.5f / 4);
  add("3D", "tfetch3D r1, r0.xyz, tf2, UseComputedLOD=false, VolMagFilter=point, VolMinFilter=point", s, {1, 2, 2, 0});
  // Each cube face from the face coordinate's z.
  for (uint32_t face = 0; face < 6; ++face) {
    FetchState c = s;
    c.Coordinates(1.3f, 1.6f, float(face));
    add(fmt::format("cube face {}", face), "tfetchCube r1, r0.xyz, tf1, UseComputedLOD=false", c,
        {kAny, kAny, float(face), 0});
  }
  {
    FetchState c = s;
    c.Coordinates(1.3f, 1.6f, 9.0f);
    add("cube face above 5", "tfetchCube r1, r0.xyz, tf1, UseComputedLOD=false", c, {kAny, kAny, 5, 0});
  }
  // Level of detail: the register LOD, register gradients.
  {
    FetchState m = s;
    m.Coordinates(5.5f / kWidth, 2.5f / kHeight);
    m.constants[2][0] = 1.0f;
    cases.push_back({"register LOD",
                     {"max r2, c2, c2", "setTexLOD r2.x", "tfetch2D r1, r0.xy, tf0, UseComputedLOD=false, UseRegisterLOD=true, "
                                        "MipFilter=point"},
                     m,
                     {2, 1, 0, 1}});
    m.constants[2][0] = 2.0f / kWidth;
    m.constants[2][1] = 0.0f;
    cases.push_back({"register gradients",
                     {"max r2, c2, c2", "max r3, c3, c3", "setGradientH r2.xyz", "setGradientV r3.xyz",
                      "tfetch2D r1, r0.xy, tf0, UseRegisterGradients=true, MipFilter=point"},
                     m,
                     {2, 1, 0, 1}});
  }
  // getWeights: the fractions of the texel position less a half.
  s.Coordinates(2.3f / kWidth, 1.7f / kHeight);
  add("getWeights", "getWeights2D r1, r0.xy, tf0", s,
      {2.3f - 0.5f + kR - 1.0f, 1.7f - 0.5f + kR - 1.0f, 0, 0}, 1e-4f);
  RunCases(cases);
}

// Gradients of the pixel quad: coordinates moving 0.25 per pixel (two
// texels of the 8-wide texture across, one of the 4-high texture down).
TEST(DXBCTextureFetch, ComputedGradientsAndLOD) {
  if (const auto why = d3d12::testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  FetchState s;
  std::vector<Case> cases = {
      {"getGradients", {"getGradients r1, r0.xy, tf0"}, s, {0.25f, 0.0f, 0.0f, 0.25f}, 1e-6f},
      {"getCompTexLOD", {"getCompTexLOD2D r1.x___, r0.xy, tf0"}, s, {1.0f, 0.0f, 0.0f, 0.0f}, 1e-3f},
      // Level 1 (the larger scale, 2 texels a pixel), pixel (0, 0) at
      // (0.125, 0.125): texel (0, 0) of level 1.
      {"computed LOD", {"tfetch2D r1, r0.xy, tf0, MipFilter=point"}, s, {0.0f, 0.0f, 0.0f, 1.0f}},
      {"computed LOD with a bias of -1", {"tfetch2D r1, r0.xy, tf0, MipFilter=point, LODBias=-1"}, s,
       {1.0f, 0.0f, 0.0f, 0.0f}},
  };
  RunCases(cases, true);
}

TEST(DXBCTextureFetch, SignsScaleAndBias) {
  if (const auto why = d3d12::testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  std::vector<Case> cases;
  FetchState s;
  s.Coordinates(0.5f, 0.5f);
  const std::string fetch = "tfetch2D r1, r0.xy, tf3, UseComputedLOD=false";
  s.Signs(3, 0, 0, 0, 0);
  cases.push_back({"unsigned", {fetch}, s, {kValue[0], kValue[1], kValue[2], kValue[3]}, 1e-6f});
  s.Signs(3, 1, 1, 1, 1);
  cases.push_back(
      {"signed", {fetch}, s, {kSignedValue[0], kSignedValue[1], kSignedValue[2], kSignedValue[3]}, 1e-6f, true});
  s.Signs(3, 0, 1, 2, 3);
  cases.push_back({"unsigned, signed, biased, gamma",
                   {fetch},
                   s,
                   {kValue[0], kSignedValue[1], 2.0f * kValue[2] - 1.0f, GammaToLinear(kValue[3])},
                   1e-5f,
                   true});
  s.Signs(3, 3, 2, 1, 0);
  cases.push_back({"gamma, biased, signed, unsigned",
                   {fetch},
                   s,
                   {GammaToLinear(kValue[0]), 2.0f * kValue[1] - 1.0f, kSignedValue[2], kValue[3]},
                   1e-5f,
                   true});
  s.Signs(3, 0, 0, 0, 0);
  FetchState scaled = s;
  scaled.integer_scale[3] = 7 | (0 << 5) | (15u << 10) | (16u << 15);
  // Codes 7, 0, 15 and 16: 255, 1, 65535 and 3.
  cases.push_back({"integer scale",
                   {fetch},
                   scaled,
                   {kValue[0] * 255.0f, kValue[1] * 1.0f, kValue[2] * 65535.0f, kValue[3] * 3.0f},
                   1e-3f});
  FetchState biased = s;
  biased.fetch[3][3] = 0x3Fu << 13;  // exponent adjustment -1
  cases.push_back({"exponent bias -1", {fetch}, biased, {kValue[0] / 2, kValue[1] / 2, kValue[2] / 2, kValue[3] / 2},
                   1e-6f});
  biased.fetch[3][3] = 3u << 13;
  cases.push_back({"exponent bias 3", {fetch}, biased, {kValue[0] * 8, kValue[1] * 8, kValue[2] * 8, kValue[3] * 8},
                   1e-5f});
  RunCases(cases);
}

}  // namespace
}  // namespace qel::gpu
