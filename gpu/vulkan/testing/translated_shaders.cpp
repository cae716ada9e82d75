#include "gpu/vulkan/testing/translated_shaders.h"

#include <gtest/gtest.h>

#include "gpu/core/testing/ucode_assembler.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::vulkan::testing {

std::unique_ptr<VulkanShader> MakeAnalyzedShader(const VulkanLogicalDevice& device, const std::vector<uint32_t>& words,
                                                 xenos::ShaderType type) {
  if (words.empty()) return nullptr;
  uint64_t hash = 0;
  for (uint32_t w : words) hash = hash * 1000003u + w;
  auto shader = std::make_unique<VulkanShader>(device, type, hash, words.data(), words.size(), std::endian::native);
  string::StringBuffer scratch;
  shader->AnalyzeUcode(scratch);
  return shader;
}

std::unique_ptr<VulkanShader> MakeAnalyzedShader(const VulkanLogicalDevice& device, const std::string& text,
                                                 xenos::ShaderType type) {
  auto words = gpu::testing::AssembleUcode(text, type);
  EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message) << "\n" << text;
  return words ? MakeAnalyzedShader(device, *words, type) : nullptr;
}

PointShaderModules TranslatePointShaders(SPIRVShaderTranslator& translator, VulkanShader& vertex_shader,
                                         VulkanShader& pixel_shader, uint64_t pixel_modification_extra) {
  auto* vt = static_cast<VulkanShader::VulkanTranslation*>(vertex_shader.GetOrCreateTranslation(
      translator.GetDefaultVertexShaderModification(0, Shader::HostVertexShaderType::kPointListAsTriangleStrip)));
  auto* pt = static_cast<VulkanShader::VulkanTranslation*>(pixel_shader.GetOrCreateTranslation(
      translator.GetDefaultPixelShaderModification(0) | (uint64_t(1) << 40) | pixel_modification_extra));
  EXPECT_TRUE(translator.TranslateAnalyzedShader(*vt));
  EXPECT_TRUE(translator.TranslateAnalyzedShader(*pt));
  PointShaderModules modules{vt->ObtainShaderModule(), pt->ObtainShaderModule(), pt};
  EXPECT_TRUE(modules.vertex && modules.pixel);
  // A module is made once per translation.
  EXPECT_EQ(vt->ObtainShaderModule(), modules.vertex);
  return modules;
}

void ColorExportSink::WriteExport(uint8_t index, const float values[4], uint32_t mask) {
  if (index != 0) return;
  for (uint32_t c = 0; c < 4; ++c) {
    if (mask & (1u << c)) color[c] = values[c];
  }
  written |= mask;
}

}  // namespace qel::gpu::vulkan::testing
