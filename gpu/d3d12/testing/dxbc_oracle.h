#pragma once

// The container oracle of tests: vkd3d-compiler translates a DXBC container
// to SPIR-V (checking the container, its checksum and its program), then
// spirv-val checks the SPIR-V. Both are Linux programs; a Windows build
// runs them under wine, which starts them for it.

#include <cstdint>
#include <span>
#include <string>

namespace qel::gpu::d3d12::testing {

// Empty when both accept the container; otherwise what the failing tool said.
std::string CheckDXBCContainer(std::span<const uint8_t> container);

// Empty when vkd3d-compiler accepts the container (no SPIR-V check).
std::string CompileDXBCContainer(std::span<const uint8_t> container);

}  // namespace qel::gpu::d3d12::testing
