#pragma once

// Short operand forms for shaders written token by token: a temporary's
// component or swizzle, a masked temporary destination and immediates.
// A generator brings them in with `using namespace dxbc::shorthands;`.

#include <cstdint>

#include "gpu/d3d12/dxbc/dxbc_code_writer.h"
#include "gpu/d3d12/dxbc/dxbc_tokens.h"

namespace qel::gpu::dxbc::shorthands {

using D = DXBCDestOperand;
using S = DXBCSrcOperand;

constexpr uint32_t Swizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 2 | z << 4 | w << 6; }
inline S R(uint32_t r, uint32_t component) { return S::Temp(r).Select(component); }
inline S R4(uint32_t r, uint32_t swizzle = D3D10_SB_4_COMPONENT_NOSWIZZLE) { return S::Temp(r, swizzle); }
inline D T(uint32_t r, uint32_t mask) { return D::Temp(r, mask); }
inline S L(uint32_t value) { return S::Immediate(value); }
inline S L4(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return S::Immediate(x, y, z, w); }

}  // namespace qel::gpu::dxbc::shorthands
