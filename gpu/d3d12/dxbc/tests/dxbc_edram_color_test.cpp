// The rasterizer-ordered EDRAM path's colour targets on vkd3d over lavapipe,
// through the switch that declares the EDRAM without the rasterizer-ordered
// flag (one triangle, so no primitives overlap): a translated pixel shader
// writing constant colours draws over an EDRAM of known words, and the words
// afterwards are those of a C++ model of the sample addresses, the colour
// formats, the clamps, blending, the keep masks, the alpha test, alpha to
// mask and kills.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/formats.h"
#include "gpu/d3d12/dxbc/dxbc_assembler.h"
#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "gpu/d3d12/testing/d3d12_harness.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"

namespace qel::gpu {
namespace {

using d3d12::testing::D3D12Harness;
using d3d12::testing::RootParameter;
using testing::Translated;
using testing::UcodeText;

constexpr uint32_t kEdramWords = 1u << 16;
constexpr uint32_t kNoBlending = 0x00010001;
constexpr uint32_t kAlphaAlways = 7u << 7;
constexpr uint32_t kDepthBase = 0x8000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A colour format: its value, its flags word, its clamps (RGB low, alpha
// low, RGB high, alpha high) as the back end supplies them.
struct Format {
  const char* name;
  uint32_t flags;
  float clamp[4];
  bool wide() const { return flags & 0x10; }
};
const Format kFormats[] = {
    {"8_8_8_8", 0x60, {0.0f, 0.0f, 1.0f, 1.0f}},
    {"8_8_8_8_GAMMA", 0x61, {0.0f, 0.0f, 1.0f, 1.0f}},
    {"2_10_10_10", 0x62, {0.0f, 0.0f, 1.0f, 1.0f}},
    {"2_10_10_10_FLOAT", 0x43, {0.0f, 0.0f, 31.875f, 1.0f}},
    {"16_16", 0x64, {-32.0f, -32.0f, 32.0f, 32.0f}},
    {"16_16_16_16", 0x75, {-32.0f, -32.0f, 32.0f, 32.0f}},
    {"16_16_FLOAT", 0x06, {-65504.0f, -65504.0f, 65504.0f, 65504.0f}},
    {"16_16_16_16_FLOAT", 0x17, {-65504.0f, -65504.0f, 65504.0f, 65504.0f}},
    {"2_10_10_10_AS_10_10_10_10", 0x6A, {0.0f, 0.0f, 1.0f, 1.0f}},
    {"2_10_10_10_FLOAT_AS_16_16_16_16", 0x4C, {0.0f, 0.0f, 31.875f, 1.0f}},
    {"32_FLOAT", 0x0E, {kNaN, kNaN, kNaN, kNaN}},
    {"32_32_FLOAT", 0x1F, {kNaN, kNaN, kNaN, kNaN}},
};
const Format& FindFormat(const char* name) {
  for (const Format& f : kFormats) {
    if (std::string(f.name) == name) return f;
  }
  return kFormats[0];
}

struct Target {
  bool written = false;
  Format format = kFormats[0];
  uint32_t base = 0;
  uint32_t keep[2] = {0, 0};
  uint32_t blend = kNoBlending;
  float exp_bias = 1.0f;
  float color[4] = {0.75f, 0.25f, 0.5f, 0.625f};
};

struct Draw {
  uint32_t width = 8, height = 4;
  uint32_t log2_x = 0, log2_y = 0;
  uint32_t scale = 1;
  uint32_t pitch_tiles = 1;
  uint32_t flags = kAlphaAlways;
  float alpha_reference = 0.0f;
  uint32_t alpha_to_mask = 0;
  float blend_constant[4] = {0.25f, 0.5f, 0.75f, 0.375f};
  bool kills = false;
  bool may_kill = false;
  // With the depth test: the depth function (always or never), writing;
  // early, or late when the shader writes the depth.
  bool depth_test = false;
  uint32_t depth_function = 7;
  bool writes_depth = false;
  float depth_written = 0.25f;
  Target targets[4];
  uint32_t initial = 0;
  // The initial EDRAM: `initial`, or a pattern of the word index (ANDed and
  // ORed with the two masks, which keep float words finite).
  bool pattern = false;
  uint32_t pattern_and = 0xFFFFFFFFu, pattern_or = 0;
  uint32_t InitialWord(uint32_t k) const {
    return pattern ? (((k * 0x9E3779B9u) ^ 0x5A5AA5A5u) & pattern_and) | pattern_or : initial;
  }
};

// Words of sample grid (x, y) of a target: 32 or 64 bits per pixel.
uint32_t ColorAddress(const Draw& d, const Target& t, uint32_t x, uint32_t y) {
  uint32_t w = 80 * d.scale, h = 16 * d.scale, tile = 1280 * d.scale * d.scale;
  uint32_t pitch = d.pitch_tiles * tile;
  uint32_t address;
  if (t.format.wide()) {
    address = (y / h) * 2 * pitch + (x / (w / 2)) * tile + (y % h) * w + (x % (w / 2)) * 2;
  } else {
    address = (y / h) * pitch + (x / w) * tile + (y % h) * w + x % w;
  }
  return (address + t.base) % (0x280000u * d.scale * d.scale);
}

// Fixed-point packing adds 0.5 to the scaled value and truncates; the case's
// values must not depend on whether the multiply-add is fused.
uint32_t ScaledTruncate(float v, float scale, float half, bool& ambiguous) {
  float separate = v * scale + half;
  float fused = std::fma(v, scale, half);
  if (std::trunc(separate) != std::trunc(fused)) ambiguous = true;
  return uint32_t(int32_t(std::trunc(separate)));
}

uint32_t Pack7e3(float value) {
  uint32_t u = std::bit_cast<uint32_t>(value), t;
  if (u < 0x3E800000u) {
    t = ((u & 0x7FFFFF) | 0x800000) >> std::min(125u - (u >> 23), 24u);
  } else {
    t = u + 0xC2000000u;
  }
  t += 0x7FFF + ((t >> 16) & 1);
  return (t >> 16) & 0x3FF;
}

// To a half float, rounded to nearest even (the values are clamped to the
// half range before).
uint32_t PackHalf(float v) {
  uint32_t u = std::bit_cast<uint32_t>(v);
  uint32_t sign = (u >> 16) & 0x8000;
  u &= 0x7FFFFFFF;
  if (u < 0x38800000u) return sign | uint32_t(std::nearbyint(std::ldexp(std::bit_cast<float>(u), 24)));
  uint32_t h = (((u >> 23) - 112) << 10) | ((u >> 13) & 0x3FF), rest = u & 0x1FFF;
  if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) ++h;
  return sign | h;
}
float UnpackHalf(uint32_t h) {
  uint32_t exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
  float magnitude = exponent == 31 ? (mantissa ? kNaN : std::numeric_limits<float>::infinity())
                    : exponent     ? std::ldexp(float(mantissa | 0x400), int(exponent) - 25)
                                   : std::ldexp(float(mantissa), -24);
  return (h & 0x8000) ? -magnitude : magnitude;
}

void Unpack(uint32_t flags, uint32_t w0, uint32_t w1, float c[4]) {
  c[2] = 0.0f;
  c[3] = 1.0f;
  switch (flags) {
    case 0x60:
    case 0x61:
      for (uint32_t k = 0; k < 4; ++k) c[k] = float((w0 >> (8 * k)) & 255) * (1.0f / 255.0f);
      if (flags & 1) {
        for (uint32_t k = 0; k < 3; ++k) c[k] = xenos::EncodePWLGamma(c[k]);
      }
      break;
    case 0x62:
    case 0x6A:
      for (uint32_t k = 0; k < 3; ++k) c[k] = float((w0 >> (10 * k)) & 1023) * (1.0f / 1023.0f);
      c[3] = float(w0 >> 30) * (1.0f / 3.0f);
      break;
    case 0x43:
    case 0x4C:
      for (uint32_t k = 0; k < 3; ++k) c[k] = xenos::Decode7e3(w0 >> (10 * k));
      c[3] = float(w0 >> 30) * (1.0f / 3.0f);
      break;
    case 0x64:
    case 0x75:
      for (uint32_t k = 0; k < (flags == 0x75 ? 4u : 2u); ++k) {
        uint32_t word = k < 2 ? w0 : w1;
        c[k] = float(int16_t(word >> (16 * (k & 1)))) * (32.0f / 32767.0f);
      }
      break;
    case 0x06:
    case 0x17:
      for (uint32_t k = 0; k < (flags == 0x17 ? 4u : 2u); ++k) {
        uint32_t word = k < 2 ? w0 : w1;
        c[k] = UnpackHalf((word >> (16 * (k & 1))) & 0xFFFF);
      }
      break;
    default:
      c[0] = std::bit_cast<float>(w0);
      c[1] = std::bit_cast<float>(w1);
      break;
  }
}

void Pack(uint32_t flags, const float c[4], uint32_t w[2], bool& ambiguous) {
  w[0] = w[1] = 0;
  switch (flags) {
    case 0x60:
    case 0x61:
      for (uint32_t k = 0; k < 4; ++k) {
        float v = (flags & 1) && k < 3 ? xenos::DecodePWLGamma(c[k]) : c[k];
        w[0] |= (ScaledTruncate(v, 255.0f, 0.5f, ambiguous) & 255) << (8 * k);
      }
      break;
    case 0x62:
    case 0x6A:
      for (uint32_t k = 0; k < 3; ++k) w[0] |= (ScaledTruncate(c[k], 1023.0f, 0.5f, ambiguous) & 1023) << (10 * k);
      w[0] |= (ScaledTruncate(c[3], 3.0f, 0.5f, ambiguous) & 3) << 30;
      break;
    case 0x43:
    case 0x4C:
      for (uint32_t k = 0; k < 3; ++k) w[0] |= Pack7e3(c[k]) << (10 * k);
      w[0] |= (ScaledTruncate(c[3], 3.0f, 0.5f, ambiguous) & 3) << 30;
      break;
    case 0x64:
    case 0x75:
      for (uint32_t k = 0; k < (flags == 0x75 ? 4u : 2u); ++k) {
        uint32_t v = ScaledTruncate(c[k], 32767.0f / 32.0f, c[k] >= 0.0f ? 0.5f : -0.5f, ambiguous);
        w[k >> 1] |= (v & 0xFFFF) << (16 * (k & 1));
      }
      break;
    case 0x06:
    case 0x17:
      for (uint32_t k = 0; k < (flags == 0x17 ? 4u : 2u); ++k) w[k >> 1] |= PackHalf(c[k]) << (16 * (k & 1));
      break;
    default:
      w[0] = std::bit_cast<uint32_t>(c[0]);
      w[1] = std::bit_cast<uint32_t>(c[1]);
      break;
  }
}

// DXBC min and max return the other operand for a NaN.
float Clamp(float v, float low, float high) { return std::fmin(std::fmax(v, low), high); }

float ColorFactor(uint32_t code, uint32_t j, const float s[4], const float d[4], const float c[4]) {
  switch (code) {
    case 1:
      return 1.0f;
    case 4:
      return s[j];
    case 5:
      return 1.0f - s[j];
    case 6:
      return s[3];
    case 7:
      return 1.0f - s[3];
    case 8:
      return d[j];
    case 9:
      return 1.0f - d[j];
    case 10:
      return d[3];
    case 11:
      return 1.0f - d[3];
    case 12:
      return c[j];
    case 13:
      return 1.0f - c[j];
    case 14:
      return c[3];
    case 15:
      return 1.0f - c[3];
    case 16:
      return std::fmin(s[3], 1.0f - d[3]);
    default:
      return 0.0f;
  }
}

float AlphaFactor(uint32_t code, const float s[4], const float d[4], const float c[4]) {
  return code == 16 ? 1.0f : ColorFactor(code, 3, s, d, c);
}

// One channel group's blending: `shift` 0 for the colour, 16 for alpha.
float Blend(uint32_t blend, uint32_t shift, bool fixed, float low, float high, float s, float d, float fs,
            float fd) {
  uint32_t b = blend >> shift;
  uint32_t source_code = b & 31, dest_code = (b >> 8) & 31;
  if (b & 0x40) return (b & 0x20) ? std::fmax(s, d) : std::fmin(s, d);
  auto clamp_fixed = [&](float v) { return fixed ? Clamp(v, low, high) : v; };
  float e = 0.0f;
  if (source_code) {
    e = clamp_fixed(s * clamp_fixed(fs));
    if (b & 0x80) e = -e;
  }
  float result = e;
  if (dest_code) {
    float term = clamp_fixed(d * clamp_fixed(fd));
    result = (b & 0x20) ? e - term : term + e;
  }
  return Clamp(result, low, high);
}

// The words of every sample of every pixel after the draw.
void Model(const Draw& d, std::vector<uint32_t>& edram, bool& ambiguous) {
  if (d.kills) return;
  uint32_t samples = d.log2_y ? (d.log2_x ? 4 : 2) : 1;
  // The early depth test: "never" clears every sample.
  if (d.depth_test && d.depth_function == 0) return;
  for (uint32_t py = 0; py < d.height; ++py) {
    for (uint32_t px = 0; px < d.width; ++px) {
      // The alpha test (with the translator's default epsilon of 0.001 in
      // each relation) and alpha to mask on target 0.
      uint32_t coverage = (1u << samples) - 1;
      const float alpha0 = d.targets[0].color[3], reference = d.alpha_reference;
      if (d.targets[0].written) {
        const float epsilon = std::bit_cast<float>(0x3A83126Fu);
        uint32_t function = (d.flags >> 7) & 7;
        bool passes = function == 5 ? !(std::fabs(alpha0 - reference) < epsilon)
                                    : ((function & 1) && alpha0 - epsilon < reference) ||
                                          ((function & 2) && std::fabs(alpha0 - reference) < epsilon) ||
                                          ((function & 4) && reference < alpha0 + epsilon);
        if (!passes) continue;
        if (d.alpha_to_mask) {
          float dither = float((d.alpha_to_mask >> (((px & 1) * 2 + (py & 1)) * 2)) & 3);
          struct Row {
            uint32_t sample;
            float threshold;
          };
          std::vector<Row> rows;
          float step;
          if (samples == 4) {
            rows = {{0, 0.75f}, {1, 0.25f}, {2, 0.5f}, {3, 1.0f}};
            step = 1.0f / 16.0f;
          } else if (samples == 2) {
            rows = {{0, 0.5f}, {1, 1.0f}};
            step = 1.0f / 8.0f;
          } else {
            rows = {{0, 1.0f}};
            step = 1.0f / 4.0f;
          }
          for (const Row& row : rows) {
            if (!(alpha0 >= row.threshold - dither * step)) coverage &= ~(1u << row.sample);
          }
          if (!coverage) continue;
        }
      }
      for (uint32_t i = 0; i < 4; ++i) {
        const Target& t = d.targets[i];
        if (!t.written || (t.keep[0] & t.keep[1]) == 0xFFFFFFFFu) continue;
        const float* l = t.format.clamp;
        const bool fixed_color = t.format.flags & 0x20, fixed_alpha = t.format.flags & 0x40;
        float source[4];
        for (uint32_t k = 0; k < 4; ++k) source[k] = t.color[k] * t.exp_bias;
        uint32_t packed[2];
        if (t.blend == kNoBlending) {
          for (uint32_t k = 0; k < 4; ++k) source[k] = Clamp(source[k], l[k < 3 ? 0 : 1], l[k < 3 ? 2 : 3]);
          Pack(t.format.flags, source, packed, ambiguous);
        } else {
          for (uint32_t k = 0; k < 4; ++k) {
            if (k < 3 ? fixed_color : fixed_alpha) source[k] = Clamp(source[k], l[k < 3 ? 0 : 1], l[k < 3 ? 2 : 3]);
          }
        }
        for (uint32_t s = 0; s < samples; ++s) {
          if (!(coverage & (1u << s))) continue;
          uint32_t x = (px << d.log2_x) + (s >> 1), y = (py << d.log2_y) + (s & 1);
          uint32_t a = ColorAddress(d, t, x, y);
          uint32_t old[2] = {a < kEdramWords ? edram[a] : 0, 0};
          if (t.format.wide()) old[1] = a + 1 < kEdramWords ? edram[a + 1] : 0;
          uint32_t words[2] = {packed[0], packed[1]};
          if (t.blend != kNoBlending) {
            float dest[4], result[4];
            Unpack(t.format.flags, old[0], old[1], dest);
            for (uint32_t j = 0; j < 3; ++j) {
              result[j] = Blend(t.blend, 0, fixed_color, l[0], l[2], source[j], dest[j],
                                ColorFactor(t.blend & 31, j, source, dest, d.blend_constant),
                                ColorFactor((t.blend >> 8) & 31, j, source, dest, d.blend_constant));
            }
            result[3] = Blend(t.blend, 16, fixed_alpha, l[1], l[3], source[3], dest[3],
                              AlphaFactor((t.blend >> 16) & 31, source, dest, d.blend_constant),
                              AlphaFactor((t.blend >> 24) & 31, source, dest, d.blend_constant));
            Pack(t.format.flags, result, words, ambiguous);
          }
          for (uint32_t k = 0; k < 2; ++k) words[k] = (words[k] & ~t.keep[k]) | (old[k] & t.keep[k]);
          if (a < kEdramWords) edram[a] = words[0];
          if (t.format.wide() && a + 1 < kEdramWords) edram[a + 1] = words[1];
        }
      }
      // The depth test that always passes and writes (1x, scale 1, one
      // tile wide): depth 0.5 or the shader's, the stencil kept.
      if (d.depth_test) {
        uint32_t a = kDepthBase + py * 80 + (px < 40 ? px + 40 : px - 40);
        uint32_t depth = d.writes_depth ? uint32_t(std::nearbyint(d.depth_written * 16777215.0f)) : 0x800000u;
        edram[a] = (depth << 8) | (edram[a] & 0xFF);
      }
    }
  }
}

class ColorRunner {
 public:
  ColorRunner() {
    auto harness = D3D12Harness::Create();
    EXPECT_TRUE(harness.has_value()) << (harness ? "" : harness.error().message);
    if (harness) harness_ = std::move(*harness);
  }

  std::vector<uint32_t> Run(const Draw& d) {
    std::vector<std::string> lines;
    if (d.may_kill || d.kills) lines.push_back(UcodeText::Line("kill_eq r3._, c4.xxxx, c4.yyyy"));
    if (d.writes_depth) lines.push_back(UcodeText::Line("max oDepth.x___, c5.wwww, c5.wwww"));
    for (uint32_t i = 0; i < 4; ++i) {
      if (d.targets[i].written) lines.push_back(UcodeText::Line(fmt::format("max oC{}, c{}, c{}", i, i, i)));
    }
    // Many cases differ in their constants only: each shader is translated
    // and checked once.
    std::string key = fmt::format("scale {}\n", d.scale);
    for (const std::string& line : lines) key += line + "\n";
    auto [shader, added] = pixel_shaders_.try_emplace(std::move(key));
    if (added) {
      Translated t = testing::TranslateRasterizerOrdered(std::move(lines), d.scale);
      shader->second = {t.Errors(), std::move(t.container)};
    }
    const std::vector<uint8_t>& container = shader->second.container;
    EXPECT_EQ(shader->second.errors, "");
    if (!vertex_shader_) {
      auto vs = AssembleDXBC(testing::FullscreenVertexShader(false));
      EXPECT_TRUE(vs.has_value());
      if (vs) vertex_shader_ = std::move(*vs);
    }
    if (!harness_ || container.empty() || !vertex_shader_) return {};

    // The constants the shader reads, in order (the buffer holds only
    // those): ci the colour of target i; c4: x = y kills when `kills`.
    std::vector<uint32_t> floats;
    for (uint32_t i = 0; i < 4; ++i) {
      if (!d.targets[i].written) continue;
      for (float v : d.targets[i].color) floats.push_back(std::bit_cast<uint32_t>(v));
    }
    if (d.may_kill || d.kills) floats.insert(floats.end(), {std::bit_cast<uint32_t>(d.kills ? 1.0f : 0.0f),
                                                           std::bit_cast<uint32_t>(1.0f), 0, 0});
    // c5.w: the depth the shader writes.
    if (d.writes_depth) floats.insert(floats.end(), {0, 0, 0, std::bit_cast<uint32_t>(d.depth_written)});
    std::vector<uint32_t> system(DXBCShaderTranslator::kSystemConstantsSize / 4, 0);
    system[0] = d.flags | (d.depth_test ? 0x4000u | (d.depth_function << 15) | 0x40000u | 0x100000u : 0u);
    system[212 / 4] = d.log2_x;
    system[216 / 4] = d.log2_y;
    system[220 / 4] = std::bit_cast<uint32_t>(d.alpha_reference);
    system[224 / 4] = d.alpha_to_mask;
    system[228 / 4] = d.pitch_tiles * 1280 * d.scale * d.scale;
    // The depth surface, when tested, far above the colour words.
    system[232 / 4] = kDepthBase;
    for (uint32_t i = 0; i < 4; ++i) {
      const Target& target = d.targets[i];
      system[240 / 4 + i] = std::bit_cast<uint32_t>(target.exp_bias);
      system[304 / 4 + i] = target.base;
      system[320 / 4 + i] = target.format.flags;
      std::memcpy(system.data() + 336 / 4 + 4 * i, target.format.clamp, 16);
      system[400 / 4 + 2 * i] = target.keep[0];
      system[400 / 4 + 2 * i + 1] = target.keep[1];
      system[432 / 4 + i] = target.blend;
    }
    std::memcpy(system.data() + 448 / 4, d.blend_constant, 16);
    std::vector<uint32_t> edram(kEdramWords);
    for (uint32_t k = 0; k < kEdramWords; ++k) edram[k] = d.InitialWord(k);
    std::vector<RootParameter> parameters = {
        {RootParameter::Type::kConstantBuffer, 0, 0, system},
        {RootParameter::Type::kConstantBuffer, 1, 0, floats},
        {RootParameter::Type::kTypedUnorderedAccess, 1, 0, edram},
    };
    std::vector<std::vector<uint32_t>> buffers;
    uint32_t host_samples = d.log2_y ? 4 : 1;
    auto drawn = harness_->Draw(*vertex_shader_, container, parameters, 3, d.width, d.height, 1, nullptr, host_samples,
                                &buffers);
    EXPECT_TRUE(drawn.has_value()) << (drawn ? "" : drawn.error().message);
    return buffers.empty() ? std::vector<uint32_t>{} : buffers[0];
  }

  // Returns the words the draw wrote.
  std::vector<uint32_t> Check(const Draw& d, const std::string& what) {
    std::vector<uint32_t> expected(kEdramWords);
    for (uint32_t k = 0; k < kEdramWords; ++k) expected[k] = d.InitialWord(k);
    bool ambiguous = false;
    Model(d, expected, ambiguous);
    EXPECT_FALSE(ambiguous) << what << ": a rounding of the case depends on fused multiply-adds";
    std::vector<uint32_t> got = Run(d);
    if (got.size() > expected.size()) got.resize(expected.size());
    EXPECT_EQ(got.size(), expected.size()) << what;
    uint32_t mismatches = 0;
    for (uint32_t k = 0; k < std::min(got.size(), expected.size()) && mismatches < 3; ++k) {
      if (got[k] != expected[k]) {
        ADD_FAILURE() << what << ": word " << k << " is " << fmt::format("{:08X}", got[k]) << ", expected "
                      << fmt::format("{:08X}", expected[k]);
        ++mismatches;
      }
    }
    return got;
  }

 private:
  struct PixelShader {
    std::string errors;
    std::vector<uint8_t> container;
  };
  std::unique_ptr<D3D12Harness> harness_;
  std::optional<std::vector<uint8_t>> vertex_shader_;
  // By the scale and the microcode lines.
  std::map<std::string, PixelShader> pixel_shaders_;
};

Draw OneTarget(const char* format) {
  Draw d;
  d.targets[0].written = true;
  d.targets[0].format = FindFormat(format);
  d.initial = 0x5A5AA5A5u;
  return d;
}

// The address example: 1x, scale 1, a surface 8 tiles wide, the pixel at
// (100, 20) has the 32-bpp word 11860; 64-bpp words, target bases, the wrap
// of the EDRAM, 2x and 4x samples and draw resolution scale 2.
TEST(DXBCEdramColor, Addresses) {
  Draw d = OneTarget("8_8_8_8");
  d.pitch_tiles = 8;
  EXPECT_EQ(ColorAddress(d, d.targets[0], 100, 20), 11860u);
  // The draws below.
  if (const auto why = d3d12::testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  d.width = 104, d.height = 24;
  d.targets[0].color[0] = 1.0f;  // (1, 0.25, 0.5, 0.625) packs to 0x9F8040FF
  ColorRunner runner;
  std::vector<uint32_t> words = runner.Check(d, "8 tiles wide");
  ASSERT_GT(words.size(), 11860u);
  EXPECT_EQ(words[11860], 0x9F8040FFu);
  EXPECT_EQ(words[11859], 0x9F8040FFu);
  d.targets[0].base = 3000;
  runner.Check(d, "base 3000");
  Draw wide = OneTarget("32_32_FLOAT");
  wide.pitch_tiles = 2;
  wide.width = 90, wide.height = 20;
  runner.Check(wide, "64 bpp");
  // Wrapping: the words past the end of the EDRAM land at its start.
  Draw wrap = OneTarget("8_8_8_8");
  wrap.targets[0].base = 0x280000u - 100;
  runner.Check(wrap, "wrap around the EDRAM");
  for (const char* format : {"8_8_8_8", "16_16_16_16_FLOAT"}) {
    for (uint32_t samples : {2u, 4u}) {
      for (uint32_t scale : {1u, 2u}) {
        Draw m = OneTarget(format);
        m.width = 48, m.height = 10;
        m.log2_y = 1;
        m.log2_x = samples == 4;
        m.scale = scale;
        m.targets[0].base = 1280 * scale * scale;
        runner.Check(m, fmt::format("{} {} samples scale {}", format, samples, scale));
      }
    }
  }
}

// Every format without blending: the clamp to its range and the packing,
// with keep masks of no bits, some bits and every bit, and the exponent bias.
TEST(DXBCEdramColor, FormatsAndKeepMasks) {
  if (const auto why = d3d12::testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ColorRunner runner;
  const float colors[][4] = {
      {0.5f, 0.25f, 1.0f, 0.75f},      // 0.5 to 128
      {-0.5f, 2.0f, 0.3f, 0.6f},       // clamped by the fixed-point formats; rounded halves
      {0.125f, -32.5f, 32.0f, -0.0f},  // 16_16: 32 to 0x7FFF, -32 to 0x8001
      {31.875f, 0.0019531250f, 1.5f, 100.0f},
  };
  for (const Format& format : kFormats) {
    for (uint32_t c = 0; c < 4; ++c) {
      Draw d = OneTarget(format.name);
      std::memcpy(d.targets[0].color, colors[c], 16);
      std::vector<uint32_t> words = runner.Check(d, fmt::format("{} colour {}", format.name, c));
      // The packing edge values exactly: 0.5 to 128; 32 to 0x7FFF, -32 to
      // 0x8001, -0.0 to 0.
      if (words.size() < 2) continue;
      std::string name = format.name;
      if (name == "8_8_8_8" && c == 0) { EXPECT_EQ(words[0], 0xBFFF4080u); }
      if (name == "16_16" && c == 2) { EXPECT_EQ(words[0], 0x80010080u); }
      if (name == "16_16_16_16" && c == 2) { EXPECT_EQ(words[1], 0x00007FFFu); }
    }
    Draw keep = OneTarget(format.name);
    keep.pattern = true;
    keep.targets[0].keep[0] = 0xFF00F00Fu;
    keep.targets[0].keep[1] = 0x0000FFFFu;
    runner.Check(keep, fmt::format("{} some bits kept", format.name));
    keep.targets[0].keep[0] = keep.targets[0].keep[1] = 0xFFFFFFFFu;
    runner.Check(keep, fmt::format("{} every bit kept", format.name));
    Draw bias = OneTarget(format.name);
    bias.targets[0].exp_bias = 0.25f;
    bias.targets[0].color[0] = 2.0f;
    runner.Check(bias, fmt::format("{} exponent bias", format.name));
  }
}

// Blend factors 0-16 and codes without a factor as the source and as the
// destination factor of colour and alpha, the five operations, over
// destination words of a float format (exact) and of each format.
TEST(DXBCEdramColor, Blending) {
  if (const auto why = d3d12::testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ColorRunner runner;
  const uint32_t codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 31};
  for (uint32_t code : codes) {
    for (bool as_source : {true, false}) {
      Draw d = OneTarget("16_16_16_16_FLOAT");
      d.initial = 0x38003400u;  // destination (0.25, 0.5, 0.25, 0.5)
      uint32_t other = as_source ? 10 : 6;  // destination alpha / source alpha
      uint32_t source = as_source ? code : other, dest = as_source ? other : code;
      d.targets[0].blend = source | (dest << 8) | (source << 16) | (dest << 24);
      runner.Check(d, fmt::format("{} factor {}", as_source ? "source" : "destination", code));
    }
  }
  for (uint32_t op = 0; op < 5; ++op) {
    Draw d = OneTarget("16_16_FLOAT");
    d.initial = 0x3A00B400u;  // (-0.25, 0.75)
    uint32_t alpha_op = (op + 2) % 5;
    d.targets[0].blend = 4 | (op << 5) | (8u << 8) | (6u << 16) | (alpha_op << 21) | (7u << 24);
    runner.Check(d, fmt::format("colour operation {}, alpha operation {}", op, alpha_op));
  }
  // Over every format: source alpha and one minus source alpha, a
  // saturating add, and source colour with one minus source colour (alpha:
  // destination alpha minus one minus destination alpha); the first also
  // with a keep mask.
  for (const Format& format : kFormats) {
    for (uint32_t blend : {0x07060706u, 0x01010101u, 0x0B2A0504u}) {
      Draw d = OneTarget(format.name);
      d.pattern = true;
      // Float words finite: halves below 2, floats in [0.5, 1).
      if (format.flags == 0x06 || format.flags == 0x17) d.pattern_and = 0xBFFFBFFFu;
      if (format.flags == 0x0E || format.flags == 0x1F) {
        d.pattern_and = 0x807FFFFFu;
        d.pattern_or = 0x3F000000u;
      }
      d.targets[0].blend = blend;
      d.targets[0].color[0] = 1.5f;
      runner.Check(d, fmt::format("{} blend {:08X}", format.name, blend));
      if (blend != 0x07060706u) continue;
      d.targets[0].keep[0] = 0x00FF00FFu;
      d.targets[0].keep[1] = 0xFFFF0000u;
      runner.Check(d, fmt::format("{} blend {:08X} some bits kept", format.name, blend));
    }
  }
}

// Four targets at once (their constants by index), the alpha test, alpha to
// mask at 1x, 2x and 4x, kills and the early and late depth tests.
TEST(DXBCEdramColor, TargetsTestsAndKills) {
  if (const auto why = d3d12::testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  ColorRunner runner;
  Draw four;
  four.pattern = true;
  const char* formats[4] = {"8_8_8_8", "16_16_16_16", "2_10_10_10_FLOAT", "16_16_FLOAT"};
  for (uint32_t i = 0; i < 4; ++i) {
    Target& t = four.targets[i];
    t.written = true;
    t.format = FindFormat(formats[i]);
    t.base = 2560 * i;
    t.keep[0] = i == 2 ? 0x3FF00000u : 0;
    t.blend = i == 1 ? 0x07060706u : i == 3 ? 0x01040104u : kNoBlending;
    t.exp_bias = i == 3 ? 2.0f : 1.0f;
    t.color[0] = 0.125f * float(i + 1);
  }
  runner.Check(four, "four targets");
  four.targets[3].written = false;
  four.targets[2].keep[0] = four.targets[2].keep[1] = 0xFFFFFFFFu;
  runner.Check(four, "targets 0 and 1, target 2 kept whole");

  // Alpha test functions against alpha 0.625: below, equal, within the
  // epsilon, above.
  for (uint32_t function = 0; function < 8; ++function) {
    for (float reference : {0.5f, 0.625f, 0.6255f, 0.75f}) {
      Draw d = OneTarget("8_8_8_8");
      d.flags = function << 7;
      d.alpha_reference = reference;
      runner.Check(d, fmt::format("alpha test {} reference {}", function, reference));
    }
  }
  // Alpha to mask with the four dither offsets of a quad.
  for (uint32_t samples : {1u, 2u, 4u}) {
    for (float alpha : {0.3125f, 0.5f, 0.8125f}) {
      Draw d = OneTarget("8_8_8_8");
      d.alpha_to_mask = 0b11100100;  // offsets 0, 1, 2, 3
      d.targets[0].color[3] = alpha;
      d.log2_y = samples > 1;
      d.log2_x = samples == 4;
      runner.Check(d, fmt::format("alpha to mask, {} samples, alpha {}", samples, alpha));
      if (alpha != 0.5f) continue;
      d.scale = 2;
      runner.Check(d, fmt::format("alpha to mask, {} samples, alpha {}, scale 2", samples, alpha));
    }
  }
  Draw kill = OneTarget("8_8_8_8");
  kill.may_kill = true;
  runner.Check(kill, "may kill, not killed");
  kill.kills = true;
  runner.Check(kill, "killed");
  for (bool late : {false, true}) {
    for (uint32_t function : {0u, 7u}) {
      Draw depth = OneTarget("8_8_8_8");
      depth.depth_test = true;
      depth.depth_function = function;
      depth.writes_depth = late;
      runner.Check(depth, fmt::format("{} depth test, function {}", late ? "late" : "early", function));
    }
  }
}

}  // namespace
}  // namespace qel::gpu
