#version 450
#extension GL_GOOGLE_include_directive : require
// Fills a rectangle of EDRAM samples with a clear value: one 32-bit word per
// sample, or with BPP64 a pair of words. Each invocation writes 8 samples of
// one row.

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform XeEdramClearConstants {
  uint xe_clear_value_low;
  uint xe_clear_value_high;
  // Bits 0-9 pitch in tiles, 10-11 MSAA, 12 depth, 13-23 base tile.
  uint xe_clear_edram_info;
  // Bits 0-3 start X / 8, 4 start Y / 8, 5-15 width / 8, 16-18 and 19-21 scale.
  uint xe_clear_coordinate_info;
};

#include "edram_common.glsl"

layout(set = 0, binding = 0, std430) writeonly buffer XeEdram {
  uint xe_edram[];
};

void main() {
#ifdef SCALED
  const uint kx = (xe_clear_coordinate_info >> 16u) & 7u;
  const uint ky = (xe_clear_coordinate_info >> 19u) & 7u;
#else
  const uint kx = 1u;
  const uint ky = 1u;
#endif
  const uint msaa = (xe_clear_edram_info >> 10u) & 3u;
  const uint sx = msaa == 2u ? 1u : 0u;
  const uint sy = msaa != 0u ? 1u : 0u;
  const uint gx = gl_GlobalInvocationID.x;
  const uint gy = gl_GlobalInvocationID.y;
  const uint width_units = (xe_clear_coordinate_info >> 5u) & 0x7FFu;
  if (gx >= ((width_units * kx) << sx)) return;
  const uint px = 8u * gx + (((xe_clear_coordinate_info & 0xFu) * 8u * kx) << sx);
  const uint py = gy + ((((xe_clear_coordinate_info >> 4u) & 1u) * 8u * ky) << sy);
  const uint total = 2048u * 1280u * kx * ky;
#ifdef BPP64
  const uint word = XeEdramSampleWord(px, py, kx, ky, xe_clear_edram_info, true, false);
  for (uint i = 0u; i < 16u; i += 2u) {
    xe_edram[(word + i) % total] = xe_clear_value_low;
    xe_edram[(word + i + 1u) % total] = xe_clear_value_high;
  }
#else
  const uint word =
      XeEdramSampleWord(px, py, kx, ky, xe_clear_edram_info, false, ((xe_clear_edram_info >> 12u) & 1u) != 0u);
  for (uint i = 0u; i < 8u; ++i) xe_edram[(word + i) % total] = xe_clear_value_low;
#endif
}
