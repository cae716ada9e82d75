/*
 * Turns guest microcode, given as words or assembly text, into analysed shaders, translates a
 * vertex and pixel pair into Vulkan modules, and runs one pixel program on both the host and the
 * interpreter to list where their colors differ. ComparePixelProgram drives the rest: it builds a
 * small vertex shader, translates the pair, draws a row of points with the rig, then loads the
 * same constants into a register file and interprets the program once per pixel. Analysis has to
 * come before translation, and translation before the modules are obtained. A failure is recorded
 * as a test failure and also returned as null or an empty optional, so callers can stop.
 */
#include "gpu/vulkan/testing/translated_shaders.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>

#include "gpu/core/register_file.h"
#include "gpu/core/registers.h"
#include "gpu/core/testing/ucode_assembler.h"
#include "gpu/core/tests/ucode_text.h"
#include "runtime/base/string_buffer.h"

namespace qel::gpu::vulkan::testing {

std::unique_ptr<VulkanShader> MakeAnalyzedShader(const VulkanLogicalDevice& device, const std::vector<uint32_t>& words,
                                                 xenos::ShaderType type) {
  if (words.empty()) return nullptr;
  uint64_t hash = 0;
  // The hash depends on word order: {1, 2} gives 1 * 1000003 + 2 = 1000005 while {2, 1} gives
  // 2000007. Overflow wraps modulo 2^64, which is well defined for unsigned values.
  for (uint32_t w : words) hash = hash * 1000003u + w;
  auto shader = std::make_unique<VulkanShader>(device, type, hash, words.data(), words.size(), std::endian::native);
  string::StringBuffer scratch;
  shader->AnalyzeUcode(scratch);
  return shader;
}

std::unique_ptr<VulkanShader> MakeAnalyzedShader(const VulkanLogicalDevice& device, const std::string& text,
                                                 xenos::ShaderType type) {
  auto words = gpu::testing::AssembleUcode(text, type);
  // The error text is read only when assembly failed, since a successful result holds no error.
  EXPECT_TRUE(words.has_value()) << (words ? "" : words.error().message) << "\n" << text;
  return words ? MakeAnalyzedShader(device, *words, type) : nullptr;
}

PointShaderModules TranslatePointShaders(SPIRVShaderTranslator& translator, VulkanShader& vertex_shader,
                                         VulkanShader& pixel_shader, uint64_t pixel_modification_extra) {
  auto* vt = static_cast<VulkanShader::VulkanTranslation*>(vertex_shader.GetOrCreateTranslation(
      translator.GetDefaultVertexShaderModification(0, Shader::HostVertexShaderType::kPointListAsTriangleStrip)));
  // The extra bits are OR-ed in, so a caller can set modification bits but cannot clear those set
  // here.
  auto* pt = static_cast<VulkanShader::VulkanTranslation*>(pixel_shader.GetOrCreateTranslation(
      translator.GetDefaultPixelShaderModification(0) | (uint64_t(1) << 40) | pixel_modification_extra));
  // EXPECT is used rather than ASSERT because ASSERT cannot return from a function that has a
  // result; the callers test the modules for null.
  EXPECT_TRUE(translator.TranslateAnalyzedShader(*vt));
  EXPECT_TRUE(translator.TranslateAnalyzedShader(*pt));
  PointShaderModules modules{vt->ObtainShaderModule(), pt->ObtainShaderModule(), pt};
  EXPECT_TRUE(modules.vertex && modules.pixel);
  // A module is made once per translation.
  EXPECT_EQ(vt->ObtainShaderModule(), modules.vertex);
  return modules;
}

std::optional<std::vector<ComponentDifference>> ComparePixelProgram(
    const VulkanLogicalDevice& device, const std::vector<uint32_t>& pixel_words, uint32_t rows,
    PointRigConstants constants, IPhysicalMemory* memory, const std::function<bool(uint32_t, uint32_t)>& reasoned) {
  // The position is r0.x * c0 + c1 in each component, so the two constants set below decide where
  // a point lands.
  std::string vertex_text = gpu::testing::UcodeText()
                                .Cf("      exece", {gpu::testing::UcodeText::Line("mad oPos, r0.xxxx, c0, c1")})
                                .Build();
  auto vs = MakeAnalyzedShader(device, vertex_text, xenos::ShaderType::kVertex);
  auto ps = MakeAnalyzedShader(device, pixel_words, xenos::ShaderType::kPixel);
  EXPECT_TRUE(vs && ps);
  if (!vs || !ps) return std::nullopt;
  SPIRVShaderTranslator translator{SPIRVShaderTranslator::Features(device)};
  PointShaderModules modules = TranslatePointShaders(translator, *vs, *ps);
  if (!modules.vertex || !modules.pixel) return std::nullopt;
  TranslatedPointRig::SetPointSystemConstants(constants, rows);
  // Replaces whatever vertex constants the caller passed. With 4 rows c0.x is 0.5 and c1.x is
  // -0.75, so points 0 to 3 lie at x = -0.75, -0.25, 0.25 and 0.75, the centres of the four
  // pixels. c1.w gives w = 1.
  constants.vertex_float = {{2.0f / float(rows), 0, 0, 0}, {-1.0f + 1.0f / float(rows), 0, 0, 1}};
  TranslatedPointRig rig(device);
  std::string error;
  auto host = rig.Draw(modules.vertex, modules.pixel, rows, constants, &error);
  EXPECT_TRUE(host.has_value()) << error;
  if (!host) return std::nullopt;

  namespace reg = xenos::reg;
  xenos::RegisterFile registers;
  registers.Set(reg::SQ_PS_CONST, 255u << 12);
  for (uint32_t i = 0; i < 8; ++i) registers.Set(reg::SHADER_CONSTANT_BOOL_000_031 + i, constants.bool_constants[i]);
  for (uint32_t i = 0; i < 32; ++i) registers.Set(reg::SHADER_CONSTANT_LOOP_00 + i, constants.loop_constants[i]);
  for (uint32_t i = 0; i < constants.fetch_constants.size(); ++i) {
    registers.Set(reg::SHADER_CONSTANT_FETCH_00_0 + i, constants.fetch_constants[i]);
  }
  // Constants past the 256th are ignored. Components lie four to a constant, so z of constant 2
  // goes to offset 4 * 2 + 2 = 10.
  for (uint32_t i = 0; i < std::min<size_t>(constants.pixel_float.size(), 256); ++i) {
    for (uint32_t c = 0; c < 4; ++c) {
      registers.Set(reg::SHADER_CONSTANT_000_X + 4 * i + c, std::bit_cast<uint32_t>(constants.pixel_float[i][c]));
    }
  }
  ShaderInterpreter interpreter(registers, memory);
  interpreter.SetShader(xenos::ShaderType::kPixel, pixel_words.data(), uint32_t(pixel_words.size()));
  std::vector<ComponentDifference> differences;
  for (uint32_t row = 0; row < rows; ++row) {
    ColorExportSink sink;
    interpreter.SetExportSink(&sink);
    // Clearing keeps results of the previous row out of this one. It must come before r0.x is set,
    // or the row number would be lost.
    for (auto& r : interpreter.temp_registers()) std::fill(r, r + 4, 0.0f);
    interpreter.temp_register(0)[0] = float(row);
    interpreter.RunProgram();
    for (uint32_t c = 0; c < 4; ++c) {
      // A component the program did not export has no interpreter value to compare.
      if (!(sink.written & (1u << c))) continue;
      float expected = sink.color[c], actual = (*host)[row][c];
      uint32_t expected_bits = std::bit_cast<uint32_t>(expected), actual_bits = std::bit_cast<uint32_t>(actual);
      bool both_tiny = std::fabs(expected) < FLT_MIN && std::fabs(actual) < FLT_MIN;
      // The mask drops the quiet bit from the difference, so 0x7FC00001 matches 0x7F800001, but
      // the sign still counts and 0xFFC00001 does not match.
      bool same_nan = std::isnan(expected) && std::isnan(actual) && ((expected_bits ^ actual_bits) & ~0x00400000u) == 0;
      if (expected_bits == actual_bits || both_tiny || same_nan || (reasoned && reasoned(expected_bits, actual_bits))) {
        continue;
      }
      differences.push_back({row, c, expected_bits, actual_bits});
    }
  }
  return differences;
}

void ColorExportSink::WriteExport(uint8_t index, const float values[4], uint32_t mask) {
  if (index != 0) return;
  for (uint32_t c = 0; c < 4; ++c) {
    // Partial exports add up: masks 0b0011 and then 0b0100 leave `written` at 0b0111. A component
    // written twice keeps the later value.
    if (mask & (1u << c)) color[c] = values[c];
  }
  written |= mask;
}

}  // namespace qel::gpu::vulkan::testing
