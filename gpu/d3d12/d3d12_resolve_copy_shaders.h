#pragma once
// The resolve copy shaders generated as DXBC assembly and assembled when the
// render target cache is set up: for a pixel rectangle of a render target in
// the EDRAM buffer they read the selected sample of each pixel and write it
// in the guest's tiled texture layout.
//
// Bindings (the resolve copy root signature): b0 the edram info, coordinate
// info, destination info and destination coordinate info, then the
// destination base (unscaled only); t0 the EDRAM buffer as 16-byte unsigned
// elements; u0 the destination as 16-byte unsigned elements. Thread groups
// of 8 x 8; each thread copies the samples of 8 (32bpp) or 4 (64bpp) pixels
// of one row.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/error.h"

namespace qel::gpu::d3d12 {

// Whether there is a generated shader for copy shader index `index` (0-8) in
// the unscaled or the resolution-scaled variant.
bool HasD3D12ResolveCopyShader(uint32_t index, bool scaled);
// The assembly text (empty when there is none) and the assembled container.
std::string MakeD3D12ResolveCopyShaderText(uint32_t index, bool scaled);
Expected<std::vector<uint8_t>> BuildD3D12ResolveCopyShader(uint32_t index, bool scaled);

}  // namespace qel::gpu::d3d12
