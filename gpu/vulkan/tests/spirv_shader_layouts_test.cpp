#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/vulkan_shader.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu {
namespace {

using testing::UcodeText;

// Translations of one shader on several threads at once, as pipeline
// creation workers make them: each reads the shader's binding layouts right
// after its own translation, whichever thread built them, and finds them
// whole. (Run under the thread sanitizer too.)
TEST(SPIRVShaderLayouts, EveryTranslatingThreadSeesTheWholeLayouts) {
  const std::string text =
      UcodeText()
          .Cf("      exec", {UcodeText::Line("tfetch2D r1, r0.xy, tf1, MagFilter=linear"),
                             UcodeText::Line("tfetch3D r2, r0.xyz, tf4, MinFilter=point"),
                             UcodeText::Line("tfetchCube r3, r0.xyz, tf7")})
          .Cf("      exece", {UcodeText::Line("add oC0, r1, r2"), UcodeText::Line("add r3, r3, r3")})
          .Build();
  auto words = gpu::testing::AssembleUcode(text, xenos::ShaderType::kPixel);
  ASSERT_TRUE(words.has_value());
  const auto analyzed = [&] {
    auto shader = std::make_unique<SPIRVShader>(xenos::ShaderType::kPixel, 1, words->data(), words->size(),
                                                std::endian::native);
    string::StringBuffer scratch;
    shader->AnalyzeUcode(scratch);
    return shader;
  };
  const SPIRVShaderTranslator::Features features(true);
  std::vector<uint32_t> textures, samplers;
  uint32_t fetch_mask = 0;
  {
    auto shader = analyzed();
    SPIRVShaderTranslator translator(features);
    translator.TranslateAnalyzedShader(*shader->GetOrCreateTranslation(
        SPIRVShaderTranslator(features).GetDefaultPixelShaderModification(0)));
    textures = shader->texture_binding_layout();
    samplers = shader->sampler_binding_layout();
    fetch_mask = shader->texture_binding_layout_fetch_mask();
  }
  ASSERT_FALSE(textures.empty());
  ASSERT_FALSE(samplers.empty());
  EXPECT_EQ(fetch_mask, (1u << 1) | (1u << 4) | (1u << 7));

  constexpr uint32_t kThreads = 8;
  for (int round = 0; round < 20; ++round) {
    auto shader = analyzed();
    std::vector<Shader::Translation*> translations;
    for (uint32_t i = 0; i < kThreads; ++i) {
      // Other interpolator masks: a translation per thread.
      translations.push_back(shader->GetOrCreateTranslation(
          SPIRVShaderTranslator(features).GetDefaultPixelShaderModification(0) | i));
    }
    std::atomic<uint32_t> ready{0};
    std::atomic<uint32_t> whole{0};
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        SPIRVShaderTranslator translator(features);
        ready.fetch_add(1);
        // Yield while waiting: on a loaded machine a spinning thread can keep
        // the last ones from starting.
        while (ready.load() < kThreads) std::this_thread::yield();
        translator.TranslateAnalyzedShader(*translations[i]);
        if (shader->texture_binding_layout() == textures && shader->sampler_binding_layout() == samplers &&
            shader->texture_binding_layout_fetch_mask() == fetch_mask) {
          whole.fetch_add(1);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(whole.load(), kThreads) << "round " << round;
  }
}

}  // namespace
}  // namespace qel::gpu
