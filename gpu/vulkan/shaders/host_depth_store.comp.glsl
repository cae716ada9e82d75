#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Stores the float bits of a depth render target's samples into the EDRAM
// buffer in sample slots: 1x (x, y), 2x (x, 2y + v), 4x (2x + h, 2y + v),
// buffer tile 0 being the target's first tile. Each invocation stores 8
// consecutive slots of one slot row. SAMPLES is 1, 2 or 4.

#ifndef SAMPLES
#define SAMPLES 1
#endif

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform XeHostDepthStoreConstants {
  // Bits 0-9 x / 8, 10-19 y / 8, 20-29 width / 8 - 1, in guest pixels.
  uint xe_host_depth_store_rectangle;
  // Bits 0-9 pitch in tiles, 10-12 and 13-15 the resolution scale, 16 native
  // 2x images (host sample 1 is the upper one).
  uint xe_host_depth_store_render_target;
};

layout(set = 0, binding = 0, std430) writeonly buffer XeEdram {
  uint xe_edram[];
};
#if SAMPLES == 1
layout(set = 1, binding = 0) uniform texture2D xe_host_depth_store_source;
#else
layout(set = 1, binding = 0) uniform texture2DMS xe_host_depth_store_source;
#endif

float FetchDepth(ivec2 pixel, int host_sample) {
#if SAMPLES == 1
  return texelFetch(xe_host_depth_store_source, pixel, 0).r;
#else
  return texelFetch(xe_host_depth_store_source, pixel, host_sample).r;
#endif
}

void main() {
  const uint rt = xe_host_depth_store_render_target;
  const uint kx = (rt >> 10u) & 7u;
  const uint ky = (rt >> 13u) & 7u;
  const uint pitch = rt & 0x3FFu;
  const uint rectangle = xe_host_depth_store_rectangle;
  const uint slots_x = SAMPLES == 4 ? 2u : 1u;
  const uint slots_y = SAMPLES != 1 ? 2u : 1u;
  const uint width_slots = ((((rectangle >> 20u) & 0x3FFu) + 1u) << 3u) * kx * slots_x;
  const uint column0 = gl_GlobalInvocationID.x << 3u;
  if (column0 >= width_slots) return;
  const uint x0 = ((rectangle & 0x3FFu) << 3u) * kx * slots_x + column0;
  const uint y = (((rectangle >> 10u) & 0x3FFu) << 3u) * ky * slots_y + gl_GlobalInvocationID.y;
  const uint tile_width = 80u * kx;
  const uint tile_height = 16u * ky;
  const uint tile_words = tile_width * tile_height;
  const uint row_in_tile = y % tile_height;
  const uint tile_row = y / tile_height;
  for (uint i = 0u; i < 8u; ++i) {
    const uint x = x0 + i;
    const uint tile = tile_row * pitch + x / tile_width;
    const uint index = (tile * tile_words + row_in_tile * tile_width + x % tile_width) % (2048u * tile_words);
#if SAMPLES == 1
    const float depth = FetchDepth(ivec2(x, y), 0);
#elif SAMPLES == 2
    const uint v = y & 1u;
    const int host_sample = ((rt >> 16u) & 1u) != 0u ? int(1u - v) : int(3u * v);
    const float depth = FetchDepth(ivec2(x, y >> 1u), host_sample);
#else
    const float depth = FetchDepth(ivec2(x >> 1u, y >> 1u), int((x & 1u) + 2u * (y & 1u)));
#endif
    xe_edram[index] = floatBitsToUint(depth);
  }
}
