#version 450
#extension GL_GOOGLE_include_directive : require
// Converts guest blocks into another host format, one block at a time:
//   CONVERT 7:  5:6:5 to RGBA8            CONVERT 11: 4:4:4:4 to RGBA8
//   CONVERT 20: 16 unorm to 16 float      CONVERT 21: 16 snorm to 16 float
//   CONVERT 24: 16:16:16:16 unorm to float, CONVERT 25: the snorm one (also
//   the second pass that rewrites normalized texels as float in place).

#ifndef CONVERT
#define CONVERT 7
#endif

#if CONVERT == 7 || CONVERT == 11
#define IN_LOG2 1
#define OUT_LOG2 2
#define THREAD_LOG2 4
#elif CONVERT == 20 || CONVERT == 21
#define IN_LOG2 1
#define OUT_LOG2 1
#define THREAD_LOG2 4
#else
#define IN_LOG2 3
#define OUT_LOG2 3
#define THREAD_LOG2 2
#endif

layout(local_size_x = 4, local_size_y = 32, local_size_z = 1) in;

#include "texture_load_common.glsl"

#define BLOCKS (1u << THREAD_LOG2)
#define OUT_WORDS ((BLOCKS << OUT_LOG2) / 4u)

float XeUnorm16(uint v) { return float(v & 0xFFFFu) / 65535.0; }
float XeSnorm16(uint v) { return max(float(int(v << 16u) >> 16) / 32767.0, -1.0); }

// The converted block: one word, or two for 8-byte blocks.
uvec2 XeConvert(uvec2 v) {
#if CONVERT == 7
  const uint r = v.x & 31u, g = (v.x >> 5u) & 63u, b = (v.x >> 11u) & 31u;
  return uvec2(((r << 3u) | (r >> 2u)) | (((g << 2u) | (g >> 4u)) << 8u) | (((b << 3u) | (b >> 2u)) << 16u) |
               0xFF000000u, 0u);
#elif CONVERT == 11
  uint result = 0u;
  for (uint i = 0u; i < 4u; ++i) {
    const uint c = (v.x >> (i * 4u)) & 15u;
    result |= ((c << 4u) | c) << (i * 8u);
  }
  return uvec2(result, 0u);
#elif CONVERT == 20
  return uvec2(packHalf2x16(vec2(XeUnorm16(v.x), 0.0)) & 0xFFFFu, 0u);
#elif CONVERT == 21
  return uvec2(packHalf2x16(vec2(XeSnorm16(v.x), 0.0)) & 0xFFFFu, 0u);
#elif CONVERT == 24
  return uvec2(packHalf2x16(vec2(XeUnorm16(v.x), XeUnorm16(v.x >> 16u))),
               packHalf2x16(vec2(XeUnorm16(v.y), XeUnorm16(v.y >> 16u))));
#else
  return uvec2(packHalf2x16(vec2(XeSnorm16(v.x), XeSnorm16(v.x >> 16u))),
               packHalf2x16(vec2(XeSnorm16(v.y), XeSnorm16(v.y >> 16u))));
#endif
}

void main() {
  const uvec3 id = gl_GlobalInvocationID;
  const uvec3 size = xe_texture_load_size_blocks;
  const uint x0 = id.x << THREAD_LOG2;
  if (!XeLoadThreadHasBlocks(x0)) {
    return;
  }
  const uint endian = XeLoadEndian();
  uint words[OUT_WORDS];
  for (uint i = 0u; i < OUT_WORDS; ++i) {
    words[i] = 0u;
  }
  for (uint i = 0u; i < BLOCKS; ++i) {
    const uint x = x0 + i;
    if (x >= size.x) {
      break;
    }
    const uint address = XeLoadGuestAddress(x, id.y, id.z, IN_LOG2);
    uvec2 block;
#if IN_LOG2 == 3
    block = uvec2(XeSwap(xe_texture_load_source[address >> 2u], endian),
                  XeSwap(xe_texture_load_source[(address >> 2u) + 1u], endian));
#else
    block = uvec2((XeSwap(xe_texture_load_source[address >> 2u], endian) >> ((address & 3u) * 8u)) & 0xFFFFu, 0u);
#endif
    const uvec2 converted = XeConvert(block);
#if OUT_LOG2 == 1
    words[i >> 1u] |= converted.x << ((i & 1u) * 16u);
#elif OUT_LOG2 == 2
    words[i] = converted.x;
#else
    words[i * 2u] = converted.x;
    words[i * 2u + 1u] = converted.y;
#endif
  }
  const uint dest = (xe_texture_load_host_offset + (id.z * size.y + id.y) * xe_texture_load_host_pitch +
                     (x0 << OUT_LOG2)) >> 4u;
  for (uint i = 0u; i < OUT_WORDS / 4u; ++i) {
    xe_texture_load_dest[dest + i] =
        uvec4(words[i * 4u], words[i * 4u + 1u], words[i * 4u + 2u], words[i * 4u + 3u]);
  }
}
