// Texture fetches translated to SPIR-V on lavapipe, with images and samplers
// at the bindings the translation declares; results against values computed
// here.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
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
using Constants = gpu::vulkan::testing::PointRigConstants;
using Color = std::array<float, 4>;

constexpr uint32_t kRows = 32;
constexpr float kBias = 3.0f / 2048.0f;  // added to every fetch offset

template <typename T>
void Put(Constants& c, uint32_t offset, T value) {
  std::memcpy(c.system.data() + offset, &value, sizeof(T));
}

// A 2D array image (or 3D, or cube) whose texel is f(x, y, layer, level).
Constants::Image MakeImage(VkImageViewType type, uint32_t w, uint32_t h, uint32_t layers, uint32_t levels,
                           const std::function<Color(uint32_t, uint32_t, uint32_t, uint32_t)>& f) {
  Constants::Image image;
  image.view_type = type;
  image.width = w;
  image.height = h;
  image.layers = layers;
  image.mip_levels = levels;
  bool volume = type == VK_IMAGE_VIEW_TYPE_3D;
  for (uint32_t level = 0; level < levels; ++level) {
    uint32_t lw = std::max(w >> level, 1u), lh = std::max(h >> level, 1u);
    uint32_t ll = volume ? std::max(layers >> level, 1u) : layers;
    for (uint32_t l = 0; l < ll; ++l) {
      for (uint32_t y = 0; y < lh; ++y) {
        for (uint32_t x = 0; x < lw; ++x) image.texels.push_back(f(x, y, l, level));
      }
    }
  }
  return image;
}

// The unsigned view's texels of the 4 x 4 test image, all in [0, 1], and the
// signed view's (negated, so the two tell apart).
Color Texel(uint32_t x, uint32_t y) {
  return {float(x) / 4.0f, float(y) / 4.0f, float(x + 4 * y) / 16.0f, float(y * 4 + x) / 15.0f};
}
Color SignedTexel(uint32_t x, uint32_t y) {
  Color t = Texel(x, y);
  return {-t[0], -t[1], -t[2], -t[3]};
}

struct Case {
  const char* name;
  std::vector<std::string> fetch;  // reads r2 (= c[i]) and r3 (= c[32 + i]), writes r1
  std::function<void(Constants&, uint32_t row)> row_setup;  // c[row], c[32 + row]
  std::function<void(Constants&)> setup;                    // fetch constant, system constants, images
  std::function<Color(uint32_t row)> expected;
  float tolerance = 0.0f;
  bool device_swizzle = true;
  uint32_t components = 0b1111;  // the result components compared
};

class SpirvTextureLavapipe : public testing::LavapipeTest {
 protected:
  void Run(const Case& c) {
    SCOPED_TRACE(c.name);
    std::string vertex_text = UcodeText().Cf("      exece", {UcodeText::Line("mad oPos, r0.xxxx, c0, c1")}).Build();
    std::vector<std::string> lines{UcodeText::Line("maxa r5, r0.wzyx, r0.wzyx"),
                                   UcodeText::Line("max r2, c[0+a0], c[0+a0]"),
                                   UcodeText::Line("max r3, c[32+a0], c[32+a0]")};
    for (const std::string& f : c.fetch) lines.push_back(UcodeText::Line(f));
    UcodeText pixel;
    for (size_t i = 0; i < lines.size(); i += 6) {
      pixel.Cf("      exec", std::vector<std::string>(lines.begin() + i, lines.begin() + std::min(i + 6, lines.size())));
    }
    pixel.Cf("      exece", {UcodeText::Line("max oC0, r1, r1")});
    auto vs = MakeAnalyzedShader(*device_, vertex_text, xenos::ShaderType::kVertex);
    auto ps = MakeAnalyzedShader(*device_, pixel.Build(), xenos::ShaderType::kPixel);
    ASSERT_TRUE(vs && ps);
    SPIRVShaderTranslator::Features features(*device_);
    features.image_view_format_swizzle = c.device_swizzle;
    SPIRVShaderTranslator translator{features};
    auto modules = TranslatePointShaders(translator, *vs, *ps);
    VkShaderModule vm = modules.vertex, pm = modules.pixel;
    for (const Shader::Error& e : modules.pixel_translation->GetErrors()) ADD_FAILURE() << e.message;
    ASSERT_TRUE(vm && pm);
    Constants constants;
    Rig::SetPointSystemConstants(constants, kRows);
    constants.vertex_float = {{2.0f / kRows, 0, 0, 0}, {-1.0f + 1.0f / kRows, 0, 0, 1}};
    constants.pixel_float.resize(256);
    for (uint32_t row = 0; row < kRows; ++row) c.row_setup(constants, row);
    c.setup(constants);
    Rig rig(*device_);
    std::string error;
    auto out = rig.Draw(vm, pm, kRows, constants, &error);
    ASSERT_TRUE(out.has_value()) << error;
    for (uint32_t row = 0; row < kRows; ++row) {
      Color want = c.expected(row);
      for (uint32_t k = 0; k < 4; ++k) {
        if (!(c.components & (1u << k))) continue;
        float got = (*out)[row][k];
        if (c.tolerance == 0.0f) {
          EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want[k]))
              << "row " << row << " ." << "xyzw"[k] << ": " << got << " expected " << want[k];
        } else {
          EXPECT_NEAR(got, want[k], c.tolerance) << "row " << row << " ." << "xyzw"[k];
        }
      }
    }
  }
};

// Fetch constant 0 of a 2D texture of w x h (x layers for a stacked one).
void Set2D(Constants& c, uint32_t w, uint32_t h, uint32_t layers = 1) {
  c.fetch_constants[2] = (w - 1) | ((h - 1) << 13) | ((layers - 1) << 26);
  c.fetch_constants[5] = 1u << 9;
}

// The 4 x 4 image as the unsigned and the signed 2D array views and one
// point sampler.
void Bind4x4(Constants& c) {
  Set2D(c, 4, 4);
  c.images = {MakeImage(VK_IMAGE_VIEW_TYPE_2D_ARRAY, 4, 4, 1, 1, [](uint32_t x, uint32_t y, uint32_t, uint32_t) {
                return Texel(x, y);
              }),
              MakeImage(VK_IMAGE_VIEW_TYPE_2D_ARRAY, 4, 4, 1, 1, [](uint32_t x, uint32_t y, uint32_t, uint32_t) {
                return SignedTexel(x, y);
              })};
  c.samplers = {{}};
}

// Row i samples texel (i % 4, i / 4 % 4) at its centre.
void CentreCoordinates(Constants& c, uint32_t row) {
  c.pixel_float[row] = {(float(row % 4) + 0.5f) / 4.0f, (float(row / 4 % 4) + 0.5f) / 4.0f, 0, 0};
}

const char kPoint[] = "MagFilter=point, MinFilter=point, MipFilter=point, UseComputedLOD=false";

TEST_F(SpirvTextureLavapipe, TwoDimensionalFetchesWithOffsetsAndUnnormalizedCoordinates) {
  Run({"point", {fmt::format("tfetch2D r1, r2.xy, tf0, {}", kPoint)}, CentreCoordinates, Bind4x4,
       [](uint32_t row) { return Texel(row % 4, row / 4 % 4); }});
  Run({"offsets", {fmt::format("tfetch2D r1, r2.xy, tf0, {}, OffsetX=1, OffsetY=-1", kPoint)}, CentreCoordinates,
       Bind4x4, [](uint32_t row) { return Texel(std::min(row % 4 + 1, 3u), row / 4 % 4 ? row / 4 % 4 - 1 : 0); }});
  Run({"unnormalized",
       {fmt::format("tfetch2D r1, r2.xy, tf0, {}, UnnormalizedTextureCoords=true, OffsetX=-1", kPoint)},
       [](Constants& c, uint32_t row) { c.pixel_float[row] = {float(row % 4) + 0.5f, float(row / 4 % 4) + 0.5f, 0, 0}; },
       Bind4x4, [](uint32_t row) { return Texel(row % 4 ? row % 4 - 1 : 0, row / 4 % 4); }});
  // Linear filtering halfway between texels x and x + 1 in both directions
  // (the offset bias moves the point by 3/2048 of a texel).
  Run({"linear",
       {"tfetch2D r1, r2.xy, tf0, MagFilter=linear, MinFilter=linear, MipFilter=point, UseComputedLOD=false"},
       [](Constants& c, uint32_t row) { c.pixel_float[row] = {(float(row % 3) + 1.0f) / 4.0f, 0.125f, 0, 0}; },
       [](Constants& c) {
         Bind4x4(c);
         c.samplers = {{VK_FILTER_LINEAR, VK_FILTER_LINEAR}};
       },
       [](uint32_t row) {
         uint32_t x = row % 3;
         float t = 0.5f + kBias;
         Color a = Texel(x, 0), b = Texel(x + 1, 0);
         return Color{a[0] + (b[0] - a[0]) * t, a[1], a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
       },
       2e-3f});
}

// The four sign codes per component with the separate signed view, the
// swizzle table with emulation on and ignored with the device's swizzle,
// integer scaling and the exponent bias of the fetch constant.
TEST_F(SpirvTextureLavapipe, SignsSwizzlesIntegerScalingAndExponentBias) {
  std::string fetch = fmt::format("tfetch2D r1, r2.xy, tf0, {}", kPoint);
  auto texel = [](uint32_t row) { return Texel(row % 4, row / 4 % 4); };
  auto signed_texel = [](uint32_t row) { return SignedTexel(row % 4, row / 4 % 4); };
  Run({"sign codes", {fetch}, CentreCoordinates,
       [](Constants& c) {
         Bind4x4(c);
         Put(c, 176, uint32_t(0 | (1 << 2) | (2 << 4) | (3 << 6)));
       },
       [&](uint32_t row) {
         Color u = texel(row), s = signed_texel(row);
         volatile float biased = u[2] * 2.0f;
         return Color{u[0], s[1], biased + -1.0f, xenos::EncodePWLGamma(u[3])};
       }});
  // Selectors: x from w, y from z, z the constant 1, w the constant 0;
  // component x signed.
  uint32_t swizzle = 3 | (2 << 3) | (5 << 6) | (4 << 9);
  auto swizzled = [=](Constants& c) {
    Bind4x4(c);
    Put(c, 176, uint32_t(1));
    Put(c, 208, swizzle);
  };
  Run({"swizzle emulated", {fetch}, CentreCoordinates, swizzled,
       [&](uint32_t row) { return Color{signed_texel(row)[3], texel(row)[2], 1.0f, 0.0f}; }, 0.0f, false});
  Run({"device swizzle", {fetch}, CentreCoordinates, swizzled,
       [&](uint32_t row) { return Color{signed_texel(row)[0], texel(row)[1], texel(row)[2], texel(row)[3]}; }});
  // 8 bits unsigned x 255, 8 bits signed x 127, none, 16 bits unsigned x
  // 65535; then the exponent bias -1 halves.
  Run({"integer scale and exponent bias", {fetch}, CentreCoordinates,
       [](Constants& c) {
         Bind4x4(c);
         Put(c, 512, uint32_t(0b00111 | (0b10111 << 5) | (0b01111 << 15)));
         c.fetch_constants[3] = 63u << 13;
       },
       [&](uint32_t row) {
         Color u = texel(row);
         return Color{u[0] * 255.0f * 0.5f, u[1] * 127.0f * 0.5f, u[2] * 0.5f, u[3] * 65535.0f * 0.5f};
       }});
}

// Mip levels of constant color (level k reads k): the LOD bias of the fetch
// constant, the register LOD with the instruction's bias, register gradients
// and gradients from the coordinates' derivatives; the computed LOD itself
// (getCompTexLOD), the gradients (getGradients) and the filter weights.
TEST_F(SpirvTextureLavapipe, LodGradientsAndQueries) {
  auto levels = [](Constants& c) {
    Set2D(c, 8, 8);
    auto level_color = [](uint32_t, uint32_t, uint32_t, uint32_t level) { return Color{float(level), 0, 0, 1}; };
    c.images = {MakeImage(VK_IMAGE_VIEW_TYPE_2D_ARRAY, 8, 8, 1, 4, level_color),
                MakeImage(VK_IMAGE_VIEW_TYPE_2D_ARRAY, 8, 8, 1, 4, level_color)};
    c.samplers = {{}};
  };
  auto centre = [](Constants& c, uint32_t row) { c.pixel_float[row] = {0.5f, 0.5f, 0, 0}; };
  Run({"fetch constant LOD bias", {fmt::format("tfetch2D r1, r2.xy, tf0, {}", kPoint)}, centre,
       [&](Constants& c) {
         levels(c);
         c.fetch_constants[4] = 64u << 12;  // 2.0 in 1/32 steps
       },
       [](uint32_t) { return Color{2, 0, 0, 1}; }});
  Run({"register LOD",
       {"setTexLOD r3.x", fmt::format("tfetch2D r1, r2.xy, tf0, {}, UseRegisterLOD=true, LODBias=1", kPoint)},
       [](Constants& c, uint32_t row) {
         c.pixel_float[row] = {0.5f, 0.5f, 0, 0};
         c.pixel_float[32 + row] = {float(row % 3), 0, 0, 0};
       },
       levels, [](uint32_t row) { return Color{float(row % 3 + 1), 0, 0, 1}; }});
  Run({"register gradients",
       {"setGradientH r3.xyz", "setGradientV r3.wzy",
        "tfetch2D r1, r2.xy, tf0, MagFilter=point, MinFilter=point, MipFilter=point, UseRegisterGradients=true"},
       [](Constants& c, uint32_t row) {
         c.pixel_float[row] = {0.5f, 0.5f, 0, 0};
         c.pixel_float[32 + row] = {float(1u << (row % 4)) / 8.0f, 0, 0, 0};
       },
       levels, [](uint32_t row) { return Color{float(row % 4), 0, 0, 1}; }});
  // u = 0.25 x pixel: two texels of 8 per pixel, LOD 1, in every 2 x 2 quad.
  auto ramp = [](Constants& c, uint32_t row) { c.pixel_float[row] = {float(row) * 0.25f, float(row) * 0.0625f, 0, 0}; };
  Run({"derivatives", {"tfetch2D r1, r2.xy, tf0, MagFilter=point, MinFilter=point, MipFilter=point"}, ramp, levels,
       [](uint32_t) { return Color{1, 0, 0, 1}; }});
  // The host computes the LOD with its own approximation of log2 (lavapipe
  // to 1/32).
  Run({"getCompTexLOD", {"getCompTexLOD2D r1.x___, r2.xy, tf0"}, ramp, levels, [](uint32_t) { return Color{1, 0, 0, 0}; },
       0.0625f, true, 0b0001});
  Run({"getGradients", {"getGradients r1, r2.xy, tf0"}, ramp, levels,
       [](uint32_t) { return Color{0.25f, 0.0f, 0.0625f, 0.0f}; }});
  Run({"getWeights", {"getWeights2D r1, r2.xy, tf0, MagFilter=linear, MinFilter=linear, MipFilter=linear"},
       [](Constants& c, uint32_t row) { c.pixel_float[row] = {float(row) * 0.0371f, float(row) * 0.0113f, 0, 0}; },
       levels,
       [](uint32_t row) {
         volatile float offset = kBias - 0.5f;
         volatile float x = float(row) * 0.0371f * 8.0f, y = float(row) * 0.0113f * 8.0f;
         volatile float vx = x + offset, vy = y + offset;
         return Color{vx - std::floor(vx), vy - std::floor(vy), 0.0f, 0.0f};
       }});
}

// 1D, 3D, stacked (point and linear layer filters, borders) and cube fetches.
TEST_F(SpirvTextureLavapipe, OneDimensionalVolumeStackedAndCubeFetches) {
  Run({"1D", {fmt::format("tfetch1D r1, r2.x, tf0, {}, OffsetX=2", kPoint)},
       [](Constants& c, uint32_t row) { c.pixel_float[row] = {(float(row % 8) + 0.5f) / 8.0f, 0, 0, 0}; },
       [](Constants& c) {
         c.fetch_constants[2] = 7;
         c.images = {MakeImage(VK_IMAGE_VIEW_TYPE_2D_ARRAY, 8, 1, 1, 1,
                               [](uint32_t x, uint32_t, uint32_t, uint32_t) { return Color{float(x), 1, 2, 3}; }),
                     MakeImage(VK_IMAGE_VIEW_TYPE_2D_ARRAY, 8, 1, 1, 1,
                               [](uint32_t, uint32_t, uint32_t, uint32_t) { return Color{-1, -1, -1, -1}; })};
         c.samplers = {{}};
       },
       [](uint32_t row) { return Color{float(std::min(row % 8 + 2, 7u)), 1, 2, 3}; }});

  auto layer_color = [](uint32_t x, uint32_t y, uint32_t layer, uint32_t) {
    return Color{float(layer), float(x), float(y), 1.0f};
  };
  auto volume_and_stack = [&](Constants& c, bool volume, uint32_t layers) {
    if (volume) {
      c.fetch_constants[2] = 1 | (1 << 11) | ((layers - 1) << 22);
      c.fetch_constants[5] = 2u << 9;
    } else {
      Set2D(c, 2, 2, layers);
    }
    auto other = [](uint32_t, uint32_t, uint32_t, uint32_t) { return Color{-9, -9, -9, -9}; };
    c.images = {MakeImage(VK_IMAGE_VIEW_TYPE_2D_ARRAY, 2, 2, volume ? 1 : layers, 1, volume ? other : layer_color),
                MakeImage(VK_IMAGE_VIEW_TYPE_2D_ARRAY, 2, 2, 1, 1, other),
                MakeImage(VK_IMAGE_VIEW_TYPE_3D, 2, 2, volume ? layers : 1, 1, volume ? layer_color : other),
                MakeImage(VK_IMAGE_VIEW_TYPE_3D, 2, 2, 1, 1, other)};
    c.samplers = {{}};
  };
  // Normalized z = (k + 0.5) / 4 for k = -1 ... 4 and 2.7 / 4.
  const float zs[] = {-0.5f, 0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 2.7f, 0.2f};
  auto z_rows = [&](Constants& c, uint32_t row) { c.pixel_float[row] = {0.25f, 0.75f, zs[row % 8] / 4.0f, 0}; };
  Run({"3D", {fmt::format("tfetch3D r1, r2.xyz, tf0, {}", kPoint)}, z_rows,
       [&](Constants& c) { volume_and_stack(c, true, 4); },
       [&](uint32_t row) {
         float z = std::clamp(std::floor(zs[row % 8] + kBias), 0.0f, 3.0f);
         return Color{z, 0, 1, 1};
       }});
  Run({"stacked point layers", {fmt::format("tfetch3D r1, r2.xyz, tf0, {}, VolMagFilter=point", kPoint)}, z_rows,
       [&](Constants& c) { volume_and_stack(c, false, 4); },
       [&](uint32_t row) {
         float layer = std::clamp(std::floor(zs[row % 8] + kBias), 0.0f, 3.0f);
         return Color{layer, 0, 1, 1};
       }});
  // Linear between layers with the border on (selector 2: 0.5, 0, 0.5, 0)
  // outside the layer range.
  Run({"stacked linear layers with border",
       {fmt::format("tfetch3D r1, r2.xyz, tf0, {}, VolMagFilter=linear", kPoint)}, z_rows,
       [&](Constants& c) {
         volume_and_stack(c, false, 4);
         c.fetch_constants[0] = 3u << 17;
         c.fetch_constants[5] |= 2;
       },
       [&](uint32_t row) {
         volatile float z = zs[row % 8] + kBias;
         volatile float zp = z - 0.5f;
         float l0 = std::floor(zp), w = zp - l0;
         auto at = [](float layer) {
           return layer < 0.0f || layer >= 4.0f ? Color{0.5f, 0, 0.5f, 0} : Color{layer, 0, 1, 1};
         };
         Color a = at(l0), b = at(l0 + 1.0f), r;
         for (int k = 0; k < 4; ++k) r[k] = a[k] + (b[k] - a[k]) * w;
         return r;
       },
       1e-5f});
  // Cube faces by the face coordinate (clamped to 0-5), x and y at the face's
  // centre.
  const float faces[] = {0, 1, 2, 3, 4, 5, 6.7f, -0.3f};
  Run({"cube", {fmt::format("tfetchCube r1, r2.xyz, tf0, {}", kPoint)},
       [&](Constants& c, uint32_t row) { c.pixel_float[row] = {1.5f, 1.5f, faces[row % 8], 0}; },
       [](Constants& c) {
         Set2D(c, 1, 1);
         auto face_color = [](uint32_t, uint32_t, uint32_t face, uint32_t) { return Color{float(face), 10, 0, 1}; };
         c.images = {MakeImage(VK_IMAGE_VIEW_TYPE_CUBE, 1, 1, 6, 1, face_color),
                     MakeImage(VK_IMAGE_VIEW_TYPE_CUBE, 1, 1, 6, 1, face_color)};
         c.samplers = {{}};
       },
       [&](uint32_t row) { return Color{std::clamp(std::trunc(faces[row % 8]), 0.0f, 5.0f) + 0.0f, 10, 0, 1}; }});
}

}  // namespace
}  // namespace qel::gpu::vulkan
