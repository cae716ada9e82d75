#pragma once

// Registers and register fields that the draw state, the draw extent
// estimator, the resolve decoding and the render target cache read, besides
// those of registers.h.

#include <bit>
#include <cstdint>

#include "gpu/core/register_file.h"

namespace qel::gpu::draw_reg {

inline constexpr uint32_t VGT_MAX_VTX_INDX = 0x2100;
inline constexpr uint32_t VGT_MIN_VTX_INDX = 0x2101;
inline constexpr uint32_t VGT_INDX_OFFSET = 0x2102;
inline constexpr uint32_t VGT_MULTI_PRIM_IB_RESET_INDX = 0x2103;
inline constexpr uint32_t RB_BLEND_RED = 0x2105;
inline constexpr uint32_t RB_BLEND_GREEN = 0x2106;
inline constexpr uint32_t RB_BLEND_BLUE = 0x2107;
inline constexpr uint32_t RB_BLEND_ALPHA = 0x2108;
inline constexpr uint32_t RB_STENCILREFMASK_BF = 0x210C;
inline constexpr uint32_t RB_STENCILREFMASK = 0x210D;
inline constexpr uint32_t PA_CL_VPORT_XSCALE = 0x210F;
inline constexpr uint32_t PA_CL_VPORT_XOFFSET = 0x2110;
inline constexpr uint32_t PA_CL_VPORT_YSCALE = 0x2111;
inline constexpr uint32_t PA_CL_VPORT_YOFFSET = 0x2112;
inline constexpr uint32_t PA_CL_VPORT_ZSCALE = 0x2113;
inline constexpr uint32_t PA_CL_VPORT_ZOFFSET = 0x2114;
inline constexpr uint32_t PA_SU_POINT_SIZE = 0x2280;
inline constexpr uint32_t PA_SU_POINT_MINMAX = 0x2281;
inline constexpr uint32_t PA_SU_POLY_OFFSET_FRONT_SCALE = 0x2380;
inline constexpr uint32_t PA_SU_POLY_OFFSET_FRONT_OFFSET = 0x2381;
inline constexpr uint32_t PA_SU_POLY_OFFSET_BACK_SCALE = 0x2382;
inline constexpr uint32_t PA_SU_POLY_OFFSET_BACK_OFFSET = 0x2383;

inline float GetFloat(const xenos::RegisterFile& registers, uint32_t index) {
  return std::bit_cast<float>(registers.Get(index));
}

// A signed field of `count` bits at `lo`.
constexpr int32_t SignedBits(uint32_t value, uint32_t lo, uint32_t count) {
  return int32_t(value << (32 - lo - count)) >> (32 - count);
}

}  // namespace qel::gpu::draw_reg
