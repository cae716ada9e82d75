#pragma once
// The texture load shaders: compute shaders that read guest texture data
// (linear, 2D-tiled or 3D-tiled, or the resolution-scaled layout of resolved
// data), swap its bytes, convert it and write host rows into the scratch
// buffer. They are generated as DXBC assembly from one description per load
// shader index and assembled when the texture cache is set up.
//
// Bindings: t0 a typed unsigned-integer buffer view of the source (8-byte
// elements for index 0, 16-byte ones for the others), u0 a 16-byte typed
// view of the scratch buffer, b0 the ten TextureLoadConstants. Thread groups
// of 4 x 32 x 1; each thread handles 2^(X blocks per thread log2) guest
// blocks of one block row of one depth slice.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/error.h"

namespace qel::gpu::d3d12 {

// Whether this back end has a load shader for `index` (0-36), and whether it
// has a resolution-scaled variant of it.
bool HasD3D12TextureLoadShader(uint32_t index);
bool HasD3D12ScaledTextureLoadShader(uint32_t index);

// The assembly text of the shader (empty when there is none).
std::string MakeD3D12TextureLoadShaderText(uint32_t index, bool scaled);
// The assembled container.
Expected<std::vector<uint8_t>> BuildD3D12TextureLoadShader(uint32_t index, bool scaled);

}  // namespace qel::gpu::d3d12
