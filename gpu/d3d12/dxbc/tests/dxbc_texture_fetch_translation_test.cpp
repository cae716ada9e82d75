// Texture fetch translated whole: every form of the instruction in vertex
// and pixel shaders, bindful and bindless, passes vkd3d and spirv-val; the
// bindings, the statistics and the emitted code of the choices that the
// attributes make.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/d3d12/dxbc/tests/test_translator.h"
#include "runtime/base/thread_local.h"

namespace qel::gpu {
namespace {

using testing::ExecUcode;
using testing::TestTranslator;
using testing::Translate;
using testing::Translated;
using testing::TranslatorOptions;
using testing::UcodeText;

Translated FullFetch(const std::vector<std::string>& fetch_lines, ShaderType type, bool bindless,
                     TestTranslator** out_translator = nullptr) {
  XenosSettings settings;
  TranslatorOptions options;
  options.bindless = bindless;
  static constinit qel::platform::ThreadLocal<std::unique_ptr<TestTranslator>> t_translator;
  std::unique_ptr<TestTranslator>& translator = t_translator.Get();
  translator = std::make_unique<TestTranslator>(settings, options);
  translator->full = true;
  std::vector<std::string> lines;
  for (const std::string& line : fetch_lines) lines.push_back(UcodeText::Line(line));
  lines.push_back(UcodeText::Line(type == ShaderType::kPixel ? "max oC0, r1, r1" : "max oPos, r1, r1"));
  if (out_translator) *out_translator = translator.get();
  return Translate(*translator, ExecUcode(std::move(lines)), type, type == ShaderType::kPixel ? 0xFFFF : 0xFFFF);
}

// Every form translates without error and passes the oracle, in both
// stages and both layouts.
TEST(DXBCTextureFetchTranslation, EveryFormPassesTheOracle) {
  struct Case {
    std::vector<std::string> lines;
    bool pixel_only;
  };
  const Case cases[] = {
      {{"tfetch1D r1, r0.x, tf0"}, false},
      {{"tfetch2D r1, r0.xy, tf1"}, false},
      {{"tfetch3D r1, r0.xyz, tf2"}, false},
      // Cube fetches with computed gradients (sample_d on a cube) are left
      // out: vkd3d 1.2 reads a cube's gradients with an empty mask and
      // aborts. The cube forms run here with an explicit LOD.
      {{"tfetchCube r1, r0.xyz, tf3, UseComputedLOD=false"}, false},
      {{"tfetch2D r1, r0.xy, tf1, UnnormalizedTextureCoords=true, OffsetX=1.5, OffsetY=-2"}, false},
      {{"tfetch3D r1, r0.xyz, tf2, UnnormalizedTextureCoords=true, OffsetZ=0.5"}, false},
      {{"tfetch3D r1, r0.xyz, tf2, OffsetZ=1, VolMagFilter=linear, VolMinFilter=point"}, false},
      {{"tfetch3D r1, r0.xyz, tf2, VolMagFilter=point, VolMinFilter=point"}, false},
      {{"tfetchCube r1, r0.xyz, tf3, OffsetZ=1, UnnormalizedTextureCoords=true, UseComputedLOD=false"}, false},
      {{"tfetch2D r1, r0.xy, tf4, MipFilter=basemap"}, false},
      {{"setTexLOD r0.z", "tfetch2D r1, r0.xy, tf5, UseComputedLOD=false, UseRegisterLOD=true, LODBias=0.5"}, false},
      {{"setGradientH r2.xyz", "setGradientV r3.zyx",
        "tfetch3D r1, r0.xyz, tf6, UseRegisterGradients=true, UnnormalizedTextureCoords=true"},
       false},
      {{"tfetch3D r1, r0.xyz, tf7, VolMagFilter=linear, VolMinFilter=keep"}, true},
      {{"tfetch3D r1, r0.xyz, tf7, VolMagFilter=keep, VolMinFilter=keep"}, true},
      {{"tfetch1D r1.x___, r0.x, tf8, AnisoFilter=max4to1"}, true},
      {{"getWeights2D r1, r0.xy, tf9, MipFilter=linear"}, false},
      {{"getWeights3D r1, r0.xyz, tf9, UnnormalizedTextureCoords=true"}, false},
      {{"getWeights1D r1, r0.x, tf9"}, false},
      {{"getCompTexLOD2D r1.x___, r0.xy, tf10"}, true},
      {{"getCompTexLOD3D r1.x___, r0.xyz, tf10, UnnormalizedTextureCoords=true"}, true},
      {{"getCompTexLODCube r1.x___, r0.xyz, tf10"}, true},
      {{"getGradients r1, r0.xy, tf0"}, false},
      {{"getGradients r1.xy__, r0.yx, tf0"}, false},
      {{"tfetch2D r1.x0_1, r0.xy, tf11"}, false},
  };
  for (bool pixel : {false, true}) {
    for (bool bindless : {false, true}) {
      for (const Case& c : cases) {
        if (c.pixel_only && !pixel) continue;
        SCOPED_TRACE(c.lines.back() + (pixel ? " (pixel" : " (vertex") + (bindless ? ", bindless)" : ")"));
        Translated t = FullFetch(c.lines, pixel ? ShaderType::kPixel : ShaderType::kVertex, bindless);
        EXPECT_EQ(t.Errors(), "");
        EXPECT_FALSE(t.container.empty());
      }
    }
  }
}

// The choices the attributes make, read from the code: errors, bindings,
// derivatives and the sample instruction.
TEST(DXBCTextureFetchTranslation, Choices) {
  // getCompTexLOD has no computed LOD in a vertex shader.
  Translated vertex = FullFetch({"getCompTexLOD2D r1.x___, r0.xy, tf0"}, ShaderType::kVertex, false);
  EXPECT_NE(vertex.Errors().find("getCompTexLOD used with explicit LOD or gradients"), std::string::npos);
  EXPECT_EQ(vertex.Errors().find("fatal"), std::string::npos);
  EXPECT_TRUE(vertex.Lines("lod ").empty());
  Translated bcf = FullFetch({"getBCF2D r1, r0.xy, tf0"}, ShaderType::kPixel, false);
  EXPECT_NE(bcf.Errors().find("getBCF is unimplemented"), std::string::npos);

  // getGradients writing x and y: one derivative each.
  Translated gradients = FullFetch({"getGradients r1.xy__, r0.xy, tf0"}, ShaderType::kPixel, false);
  EXPECT_EQ(gradients.Lines("deriv_rtx_coarse").size(), 1u);
  EXPECT_EQ(gradients.Lines("deriv_rty_coarse").size(), 1u);

  // A stacked-or-3D fetch binds the 3D and the 2D views, unsigned before
  // signed, and a sampler.
  TestTranslator* translator = nullptr;
  Translated stacked = FullFetch({"tfetch3D r1, r0.xyz, tf4, MipFilter=basemap, AnisoFilter=max8to1"},
                                 ShaderType::kPixel, false, &translator);
  ASSERT_EQ(translator->texture_binding_list_.size(), 4u);
  const uint32_t dimensions[] = {2, 2, 1, 1};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(translator->texture_binding_list_[i].dimension, dimensions[i]);
    EXPECT_EQ(translator->texture_binding_list_[i].is_signed, (i & 1) != 0);
  }
  ASSERT_EQ(translator->sampler_binding_list_.size(), 1u);
  EXPECT_EQ(translator->sampler_binding_list_[0].aniso_filter, 4u) << "computed LOD keeps the anisotropy";
  EXPECT_FALSE(stacked.Lines("sample_l").empty()) << "base map: LOD 0";
  EXPECT_TRUE(stacked.Lines("sample_d").empty());
  EXPECT_TRUE(stacked.Lines("deriv_rtx_coarse").empty());

  // In a vertex shader the computed LOD is the fetch constant's bias: no
  // gradients, and the sampler's anisotropy is off.
  Translated explicit_lod = FullFetch({"tfetch2D r1, r0.xy, tf4, AnisoFilter=max8to1, LODBias=0.5"},
                                      ShaderType::kVertex, false, &translator);
  EXPECT_TRUE(explicit_lod.Lines("sample_d").empty());
  EXPECT_EQ(explicit_lod.Lines("sample_l").size(), 2u) << "the unsigned and the signed view";
  ASSERT_EQ(translator->sampler_binding_list_.size(), 1u);
  EXPECT_EQ(translator->sampler_binding_list_[0].aniso_filter, 0u);

  // Computed gradients in a pixel shader.
  Translated computed = FullFetch({"tfetch2D r1, r0.xy, tf4"}, ShaderType::kPixel, false);
  EXPECT_EQ(computed.Lines("sample_d").size(), 2u);
  EXPECT_EQ(computed.stat.TextureGradientInstructions, 2u);
}

}  // namespace
}  // namespace qel::gpu
