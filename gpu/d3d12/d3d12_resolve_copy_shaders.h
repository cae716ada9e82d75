#pragma once
// The resolve copy shaders generated as DXBC assembly and assembled when the
// render target cache is set up: for a pixel rectangle of a render target in
// the EDRAM buffer they read the selected samples of each pixel and write
// them in the guest's tiled texture layout, or at a raised draw resolution
// in the scaled resolve layout. Fast copies (0-3) move 32 or 64 bits a
// sample; Full copies (4-8) convert into 8-128 bits a pixel.
//
// Bindings (the resolve copy root signature): b0 the edram info, coordinate
// info, destination info and destination coordinate info, then the
// destination base (unscaled only); t0 the EDRAM buffer (16- or 8-byte
// unsigned elements for Fast copies, raw for Full ones); u0 the destination
// as 16-byte unsigned elements (8-byte for the 8 and 16bpp Full copies).
// Thread groups of 8 x 8; each thread copies 8, 4 or 2 pixels of one row.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/error.h"

namespace qel::gpu::d3d12 {

// The assembly text of copy shader `index` (0-8; empty past them) in the
// unscaled or the resolution-scaled variant, and the assembled container.
std::string MakeD3D12ResolveCopyShaderText(uint32_t index, bool scaled);
Expected<std::vector<uint8_t>> BuildD3D12ResolveCopyShader(uint32_t index, bool scaled);

}  // namespace qel::gpu::d3d12
