#pragma once

#include <cstdint>

namespace qel::gpu {

// The 32-bit words (bit k = word k) of one vertex element in the Xenos vertex
// data format `format` that hold the components in `used_components` (bit 0 X
// to bit 3 W). Formats without a vertex layout need nothing. Shared by the CPU
// shader interpreter and the shader translators, so that both load the same
// words.
uint32_t VertexFormatWordMask(uint32_t format, uint32_t used_components);

}  // namespace qel::gpu
