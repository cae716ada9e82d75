#pragma once

// A microcode assembler for tests. It reads the text that shader analysis
// writes as a shader's disassembly (label lines, "/* pppp.h */ " control-flow
// lines, "/* nnnn   */ " clause lines with their attributes) and makes the
// microcode that disassembles to that same text. Exec addresses, counts and
// sequences come from the clause lines that follow each exec; an exec without
// clause lines points at the first word after the control-flow program.

#include <cstdint>
#include <string_view>
#include <vector>

#include "gpu/core/ucode.h"
#include "runtime/base/error.h"

namespace qel::gpu::testing {

// The microcode words in host order.
Expected<std::vector<uint32_t>> AssembleUcode(std::string_view text, xenos::ShaderType type);

// The same words as they lie in guest memory (each word big-endian).
Expected<std::vector<uint32_t>> AssembleUcodeBigEndian(std::string_view text, xenos::ShaderType type);

}  // namespace qel::gpu::testing
