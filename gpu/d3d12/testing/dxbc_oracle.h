#pragma once

// The container oracle of tests: vkd3d-compiler translates a DXBC container
// to SPIR-V (checking the container, its checksum and its program), then
// spirv-val checks the SPIR-V. Both are Linux programs; a Windows build
// runs them under wine, which starts them for it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qel::gpu::d3d12::testing {

// Empty when both accept the container; otherwise what the failing tool said.
std::string CheckDXBCContainer(std::span<const uint8_t> container);

// The same check of many containers in one run of the tools (a program
// started for each container costs some 70 ms under wine): for each, in
// their order, what CheckDXBCContainer gives.
std::vector<std::string> CheckDXBCContainers(std::span<const std::vector<uint8_t>> containers);

// Empty when vkd3d-compiler accepts the container (no SPIR-V check).
std::string CompileDXBCContainer(std::span<const uint8_t> container);

}  // namespace qel::gpu::d3d12::testing
