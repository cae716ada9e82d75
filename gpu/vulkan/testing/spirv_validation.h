#pragma once

// In-process SPIR-V validation for tests: the module is checked for the
// Vulkan environment that its SPIR-V version implies, with scalar block
// layout allowed (the system constant block has unaligned members).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qel::gpu::testing {

// The bytes of a module given as words.
inline std::vector<uint8_t> SpirvBytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

// Empty when the module is valid, else the validator's messages.
std::string ValidateSpirv(const std::vector<uint8_t>& module_bytes, uint32_t spirv_version);

// The same for a Vulkan 1.3 device, whatever the module's version.
std::string ValidateSpirvForVulkan13(const std::vector<uint8_t>& module_bytes);

// The module as text (for messages of failed tests).
std::string DisassembleSpirv(const std::vector<uint8_t>& module_bytes);

}  // namespace qel::gpu::testing
