#pragma once

// Shaders for the translation tests: guest microcode analysed into a Vulkan
// shader, and an interpreter export sink that keeps the first color.

#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "gpu/core/shader_interpreter.h"
#include "gpu/vulkan/spirv_shader_translator.h"
#include "gpu/vulkan/testing/translated_point_rig.h"
#include "gpu/vulkan/vulkan_shader.h"

namespace qel::gpu::vulkan::testing {

// The shader of the microcode words (host order), analysed; null without words.
std::unique_ptr<VulkanShader> MakeAnalyzedShader(const VulkanLogicalDevice& device, const std::vector<uint32_t>& words,
                                                 xenos::ShaderType type);
// The same from disassembly text; a failed assembly fails the test.
std::unique_ptr<VulkanShader> MakeAnalyzedShader(const VulkanLogicalDevice& device, const std::string& text,
                                                 xenos::ShaderType type);

// The modules of a point-drawing pair: the vertex shader translated as host
// type 9 (a point as a 4-vertex strip), the pixel shader with the pixel's
// position generated into r0 (r0.x = x) and `pixel_modification_extra`;
// nulls (and a failed test) when a translation fails.
struct PointShaderModules {
  VkShaderModule vertex = VK_NULL_HANDLE;
  VkShaderModule pixel = VK_NULL_HANDLE;
  // The pixel translation, for its errors.
  const Shader::Translation* pixel_translation = nullptr;
};
PointShaderModules TranslatePointShaders(SPIRVShaderTranslator& translator, VulkanShader& vertex_shader,
                                         VulkanShader& pixel_shader, uint64_t pixel_modification_extra = 0);

// One output component that differs between the interpreter and the host.
struct ComponentDifference {
  uint32_t row, component;
  uint32_t interpreter_bits, host_bits;
};
// Runs `pixel_words` for `rows` pixels in the interpreter (r0.x = the row,
// the constants of `constants` in the register file, `memory` for vertex
// fetches) and on lavapipe (rows points of the rig, r0.x = the pixel's x,
// the vertex shader placing point i on pixel i), and lists every component
// of color 0 whose bits differ, except where both are below the smallest
// normal float (denormal handling is each side's own), both are NaN with the
// same payload apart from the quiet bit, or `reasoned` (interpreter bits,
// host bits) accepts the pair. Failures to translate or draw fail the test
// and return nothing.
std::optional<std::vector<ComponentDifference>> ComparePixelProgram(
    const VulkanLogicalDevice& device, const std::vector<uint32_t>& pixel_words, uint32_t rows,
    PointRigConstants constants, IPhysicalMemory* memory,
    const std::function<bool(uint32_t, uint32_t)>& reasoned = {});

// Keeps what the interpreter exports to color target 0.
class ColorExportSink : public ShaderInterpreter::ExportSink {
 public:
  void AllocateExport(uint32_t, uint32_t) override {}
  void WriteExport(uint8_t index, const float values[4], uint32_t mask) override;
  float color[4] = {};
  uint32_t written = 0;
};

}  // namespace qel::gpu::vulkan::testing
