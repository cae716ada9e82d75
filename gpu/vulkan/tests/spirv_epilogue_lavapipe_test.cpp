// The pixel shader epilogue of host render targets on lavapipe: alpha test,
// alpha to coverage, color exponent bias, gamma and float24 depth.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/formats.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/testing/translated_point_rig.h"
#include "gpu/vulkan/testing/translated_shaders.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_shader.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::vulkan {
namespace {

using gpu::testing::UcodeText;
using gpu::vulkan::testing::ColorExportSink;
using gpu::vulkan::testing::MakeAnalyzedShader;
using gpu::vulkan::testing::TranslatePointShaders;
using Rig = gpu::vulkan::testing::TranslatedPointRig;

constexpr uint32_t kRows = 32;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <typename T>
void Put(gpu::vulkan::testing::PointRigConstants& c, uint32_t offset, T value) {
  std::memcpy(c.system.data() + offset, &value, sizeof(T));
}

class SpirvEpilogueLavapipe : public testing::LavapipeTest {
 protected:
  // Draws kRows points; pixel i outputs the color c[i] (and, with
  // `write_depth`, depth c[32 + i].x); the vertex of point i has z = c0.z x i
  // + c1.z. `setup` adjusts the constants.
  std::optional<std::vector<std::array<float, 4>>> Draw(uint64_t pixel_modification_extra, bool write_depth,
                                                        const std::vector<std::array<float, 4>>& colors,
                                                        const std::function<void(gpu::vulkan::testing::PointRigConstants&)>& setup,
                                                        std::vector<float>* depth = nullptr) {
    std::string vertex_text = UcodeText().Cf("      exece", {UcodeText::Line("mad oPos, r0.xxxx, c0, c1")}).Build();
    std::vector<std::string> lines{UcodeText::Line("maxa r5, r0.wzyx, r0.wzyx"),
                                   UcodeText::Line("max oC0, c[0+a0], c[0+a0]")};
    if (write_depth) lines.push_back(UcodeText::Line("max oDepth.x___, c[32+a0].x, c[32+a0].x"));
    std::string pixel_text = UcodeText().Cf("      exece", lines).Build();
    auto vs = MakeAnalyzedShader(*device_, vertex_text, xenos::ShaderType::kVertex);
    auto ps = MakeAnalyzedShader(*device_, pixel_text, xenos::ShaderType::kPixel);
    if (!vs || !ps) return std::nullopt;
    SPIRVShaderTranslator translator{SPIRVShaderTranslator::Features(*device_)};
    auto modules = TranslatePointShaders(translator, *vs, *ps, pixel_modification_extra);
    VkShaderModule vm = modules.vertex, pm = modules.pixel;
    if (!vm || !pm) return std::nullopt;
    gpu::vulkan::testing::PointRigConstants constants;
    Rig::SetPointSystemConstants(constants, kRows);
    constants.vertex_float = {{2.0f / kRows, 0, 0.03125f, 0}, {-1.0f + 1.0f / kRows, 0, 0, 1}};
    constants.pixel_float = colors;
    constants.pixel_float.resize(256);
    setup(constants);
    Rig rig(*device_);
    std::string error;
    auto out = rig.Draw(vm, pm, kRows, constants, &error, nullptr, depth);
    EXPECT_TRUE(out.has_value()) << error;
    return out;
  }
};

// Every alpha test function against the reference 0.5 with alpha below,
// equal, above and NaN: passing pixels keep their color, failing ones are
// discarded (the clear color stays). "Not equal" passes a NaN alpha, every
// other function but "always" fails it.
TEST_F(SpirvEpilogueLavapipe, AlphaTestFunctions) {
  const float alphas[4] = {0.25f, 0.5f, 0.75f, kNaN};
  std::vector<std::array<float, 4>> colors(kRows);
  for (uint32_t i = 0; i < kRows; ++i) colors[i] = {1.0f, float(i), 0.0f, alphas[i % 4]};
  for (uint32_t func = 0; func < 8; ++func) {
    auto out = Draw(0, false, colors, [&](auto& c) {
      Put(c, 0, (uint32_t(1) << 10) | (func << 16));
      Put(c, 272, 0.5f);
    });
    ASSERT_TRUE(out.has_value());
    for (uint32_t i = 0; i < kRows; ++i) {
      uint32_t k = i % 4;
      bool pass = func == 7 || (k == 0 && (func & 1)) || (k == 1 && (func & 2)) || (k == 2 && (func & 4)) ||
                  (k == 3 && func == 5);
      EXPECT_EQ((*out)[i][0], pass ? 1.0f : 0.0f) << "function " << func << " alpha " << alphas[k];
    }
  }
}

// Alpha to coverage at 1x, 2x and 4x: the covered samples of a pixel are
// those whose threshold minus the pixel's dither offset times the step is at
// most alpha; the resolved red is the covered fraction, and a pixel that
// covers nothing is discarded. Even pixels take dither offset 0, odd ones 3
// (alpha_to_mask 0b1100); with alpha_to_mask 0 every sample stays covered.
TEST_F(SpirvEpilogueLavapipe, AlphaToCoverage) {
  if (!device_->sampleRateShading) GTEST_SKIP() << "no sample rate shading";
  struct Samples {
    uint32_t log2;
    float thresholds[4];
    float step;
  } counts[] = {{0, {1.0f}, 0.25f}, {1, {0.5f, 1.0f}, 0.125f}, {2, {0.75f, 0.25f, 0.5f, 1.0f}, 0.0625f}};
  std::vector<std::array<float, 4>> colors(kRows);
  for (uint32_t i = 0; i < kRows; ++i) colors[i] = {1.0f, 0.0f, 0.0f, float(i / 2) / 15.0f};
  for (const Samples& s : counts) {
    // lavapipe draws 1 or 4 samples: 2x goes to the first two of four, the
    // others stay clear unless the sample mask keeps every bit.
    uint32_t host_samples = s.log2 == 1 ? 4 : 1u << s.log2;
    for (uint32_t to_mask : {0b1100u, 0u}) {
      auto out = Draw(0, false, colors, [&](auto& c) {
        Put(c, 0, (uint32_t(1) << 10) | (uint32_t(7) << 16) | (s.log2 << 13));
        Put(c, 276, to_mask);
        c.samples = host_samples;
      });
      ASSERT_TRUE(out.has_value());
      for (uint32_t i = 0; i < kRows; ++i) {
        float alpha = colors[i][3];
        float dither = (i & 1) ? 3.0f : 0.0f;
        uint32_t covered = 0;
        for (uint32_t k = 0; k < (1u << s.log2); ++k) {
          volatile float limit = s.thresholds[k] - dither * s.step;
          if (alpha >= limit) ++covered;
        }
        if (!to_mask) covered = host_samples;
        EXPECT_EQ((*out)[i][0], float(covered) / float(host_samples))
            << "samples " << (1u << s.log2) << " mask " << to_mask << " pixel " << i << " alpha " << alpha;
      }
    }
  }
}

// The color exponent bias multiplies all four components; the gamma bit of
// target 0 encodes red, green and blue (not alpha) with the piecewise-linear
// curve, the bit of target 1 leaves target 0 alone.
TEST_F(SpirvEpilogueLavapipe, ExponentBiasAndGamma) {
  std::vector<std::array<float, 4>> colors(kRows);
  for (uint32_t i = 0; i < kRows; ++i) {
    float v = float(i) / 31.0f;
    colors[i] = {v, v * 0.5f, i == 31 ? 2.0f : v * 0.25f, v};
  }
  colors[1] = {64.0f / 1023.0f, 128.0f / 1023.0f, 512.0f / 1023.0f, 0.5f};  // the piece thresholds
  for (uint32_t gamma_bits : {0u, 1u, 2u}) {
    auto out = Draw(0, false, colors, [&](auto& c) {
      Put(c, 0, (uint32_t(1) << 10) | (uint32_t(7) << 16) | (gamma_bits << 19));
      Put(c, 288, 0.5f);
    });
    ASSERT_TRUE(out.has_value());
    for (uint32_t i = 0; i < kRows; ++i) {
      for (uint32_t ch = 0; ch < 4; ++ch) {
        float biased = colors[i][ch] * 0.5f;
        float expected = (gamma_bits & 1) && ch < 3 ? xenos::DecodePWLGamma(biased) : biased;
        EXPECT_EQ(std::bit_cast<uint32_t>((*out)[i][ch]), std::bit_cast<uint32_t>(expected))
            << "gamma bits " << gamma_bits << " pixel " << i << " ." << "rgba"[ch] << " of " << biased;
      }
    }
  }
}

// Float24 depth: the host depth (half the guest depth) becomes the nearest or
// the truncated float24 value, halved again; guest depth 1.0 is host 0.5, and
// truncation never goes above the input. The depth comes from the position
// (z = i / 32) or from the shader's own depth output.
TEST_F(SpirvEpilogueLavapipe, Float24Depth) {
  std::vector<std::array<float, 4>> colors(64, {1.0f, 0.0f, 0.0f, 1.0f});
  for (uint32_t i = 0; i < kRows; ++i) {
    float d = i == 0 ? 1.0f : i == 1 ? 0.0f : i == 2 ? 1.5f : float(i) * 0.0311f + 0.001f * float(i * i % 7);
    colors[32 + i] = {d, 0, 0, 0};
  }
  for (uint32_t mode : {2u, 3u}) {
    for (bool write_depth : {false, true}) {
      std::vector<float> depth;
      auto out = Draw(uint64_t(mode) << 46, write_depth, colors, [&](auto& c) { c.depth = true; }, &depth);
      ASSERT_TRUE(out.has_value());
      ASSERT_EQ(depth.size(), kRows);
      for (uint32_t i = 0; i < kRows; ++i) {
        float guest = write_depth ? std::fmin(std::fmax(colors[32 + i][0], 0.0f), 1.0f)
                                  : std::fmin(float(i) * 0.03125f * 2.0f, 1.0f);
        float expected = xenos::DecodeDepthFloat24(xenos::EncodeDepthFloat24(guest, mode == 3)) * 0.5f;
        EXPECT_EQ(std::bit_cast<uint32_t>(depth[i]), std::bit_cast<uint32_t>(expected))
            << "mode " << mode << " written " << write_depth << " pixel " << i << " guest " << guest;
        if (mode == 2) {
          EXPECT_LE(depth[i], guest * 0.5f);
        }
      }
      if (write_depth) {
        EXPECT_EQ(depth[0], 0.5f);
      }
    }
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
