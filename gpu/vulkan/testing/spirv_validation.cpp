/*
 * Runs the SPIRV-Tools validator and disassembler over modules held as bytes. The two validating
 * entry points differ in how they choose the target environment, then share one helper that
 * gathers the validator's messages into a string. The disassembler uses a universal environment
 * instead, and both paths first turn the bytes into words.
 */
#include "gpu/vulkan/testing/spirv_validation.h"

#include <cstring>

#include <spirv-tools/libspirv.hpp>

namespace qel::gpu::testing {

namespace {
// The thresholds go from high to low, so the first match is the newest environment: 0x00010400
// fails the first test and passes the second, giving Vulkan 1.1 with SPIR-V 1.4.
spv_target_env TargetEnvironment(uint32_t spirv_version) {
  if (spirv_version >= 0x00010500) return SPV_ENV_VULKAN_1_2;
  if (spirv_version >= 0x00010400) return SPV_ENV_VULKAN_1_1_SPIRV_1_4;
  if (spirv_version >= 0x00010300) return SPV_ENV_VULKAN_1_1;
  return SPV_ENV_VULKAN_1_0;
}

// Copies instead of casting, because byte storage promises no word alignment. The size is rounded
// down: 10 bytes give 2 words and the last 2 bytes are left out.
std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}
}  // namespace

namespace {
std::string Validate(const std::vector<uint8_t>& module_bytes, spv_target_env environment) {
  spvtools::SpirvTools tools(environment);
  std::string messages;
  tools.SetMessageConsumer([&messages](spv_message_level_t, const char*, const spv_position_t& position,
                                       const char* message) {
    messages += "word " + std::to_string(position.index) + ": " + message + "\n";
  });
  spvtools::ValidatorOptions options;
  options.SetScalarBlockLayout(true);
  std::vector<uint32_t> words = Words(module_bytes);
  // Callers read an empty string as success, so a failure that produced no message still has to
  // return some text.
  if (!tools.Validate(words.data(), words.size(), options) && messages.empty()) messages = "invalid module";
  return messages;
}
}  // namespace

std::string ValidateSpirv(const std::vector<uint8_t>& module_bytes, uint32_t spirv_version) {
  return Validate(module_bytes, TargetEnvironment(spirv_version));
}

std::string ValidateSpirvForVulkan13(const std::vector<uint8_t>& module_bytes) {
  return Validate(module_bytes, SPV_ENV_VULKAN_1_3);
}

std::string DisassembleSpirv(const std::vector<uint8_t>& module_bytes) {
  spvtools::SpirvTools tools(SPV_ENV_UNIVERSAL_1_5);
  std::string text;
  std::vector<uint32_t> words = Words(module_bytes);
  tools.Disassemble(words, &text, SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES);
  return text;
}

}  // namespace qel::gpu::testing
