#version 450
#extension GL_GOOGLE_include_directive : require
// Converts guest blocks into another host format, one block at a time.
// CONVERT is the load shader number:
//   5:  1:5:5:5 to A1R5G5B5           6:  5:6:5 to R5G6B5
//   7:  5:6:5 to RGBA8                8:  6:5:5 to R5G6B5 (guest blue in the
//                                         6-bit green, read back as RBGG)
//   10: 4:4:4:4 to B4G4R4A4           11: 4:4:4:4 to RGBA8
//   13: Cr Y1 Cb Y0 4:2:2 to two RGBA8 texels (Cr, Y, Cb, 1)
//   15: Y1 Cr Y0 Cb 4:2:2 to two RGBA8 texels (Cr, Y, Cb, 1)
//   16, 17: 11:11:10 to RGBA16 unorm, snorm
//   18, 19: 10:11:11 to RGBA16 unorm, snorm
//   20, 21: 16 unorm, snorm to 16 float
//   22, 23: 16:16 unorm, snorm to 16:16 float
//   24, 25: 16:16:16:16 unorm, snorm to float (also the second pass that
//           rewrites normalized texels as float in place)
//   35: 24-bit unorm depth (bits 8-31) to 32-bit float
//   36: 20e4 float depth (bits 8-31) to 32-bit float
// Guest components are packed from bit 0 in the reverse of the name's order
// (the last component named is the lowest).

#ifndef CONVERT
#define CONVERT 7
#endif

#if CONVERT == 5 || CONVERT == 6 || CONVERT == 8 || CONVERT == 10 || CONVERT == 20 || CONVERT == 21
#define IN_LOG2 1
#define OUT_LOG2 1
#define THREAD_LOG2 4
#elif CONVERT == 7 || CONVERT == 11
#define IN_LOG2 1
#define OUT_LOG2 2
#define THREAD_LOG2 4
#elif CONVERT == 13 || CONVERT == 15 || (CONVERT >= 16 && CONVERT <= 19)
#define IN_LOG2 2
#define OUT_LOG2 3
#define THREAD_LOG2 3
#elif CONVERT == 22 || CONVERT == 23 || CONVERT == 35 || CONVERT == 36
#define IN_LOG2 2
#define OUT_LOG2 2
#define THREAD_LOG2 3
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

// An unsigned `bits`-bit value as 16-bit unorm, rounded to nearest.
uint XeUnormTo16(uint v, uint bits) {
  const uint top = (1u << bits) - 1u;
  return (v * 65535u + (top >> 1u)) / top;
}
// A signed `bits`-bit value as 16-bit snorm, rounded to nearest; the most
// negative value is -1 like the one above it.
uint XeSnormTo16(uint v, uint bits) {
  const uint top = (1u << (bits - 1u)) - 1u;
  const int s = int(v << (32u - bits)) >> int(32u - bits);
  const uint magnitude = (min(uint(abs(s)), top) * 32767u + (top >> 1u)) / top;
  return (s < 0 ? uint(-int(magnitude)) : magnitude) & 0xFFFFu;
}

// Three packed components from bit 0 with the given widths, as RGBA16 with
// alpha 1.
uvec2 XePackRgba16(uint v, uint r_bits, uint g_bits, uint b_bits, bool is_signed) {
  const uint r = v & ((1u << r_bits) - 1u);
  const uint g = (v >> r_bits) & ((1u << g_bits) - 1u);
  const uint b = v >> (r_bits + g_bits);
  if (is_signed) {
    return uvec2(XeSnormTo16(r, r_bits) | (XeSnormTo16(g, g_bits) << 16u),
                 XeSnormTo16(b, b_bits) | (0x7FFFu << 16u));
  }
  return uvec2(XeUnormTo16(r, r_bits) | (XeUnormTo16(g, g_bits) << 16u), XeUnormTo16(b, b_bits) | 0xFFFF0000u);
}

// The converted block: one word, or two for 8-byte blocks.
uvec2 XeConvert(uvec2 v) {
#if CONVERT == 5
  return uvec2((v.x & 0x83E0u) | ((v.x & 31u) << 10u) | ((v.x >> 10u) & 31u), 0u);
#elif CONVERT == 6
  return uvec2((v.x & 0x07E0u) | ((v.x & 31u) << 11u) | (v.x >> 11u), 0u);
#elif CONVERT == 8
  return uvec2(((v.x & 31u) << 11u) | (((v.x >> 10u) & 63u) << 5u) | ((v.x >> 5u) & 31u), 0u);
#elif CONVERT == 10
  return uvec2(((v.x & 0xFFFu) << 4u) | (v.x >> 12u), 0u);
#elif CONVERT == 7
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
#elif CONVERT == 13 || CONVERT == 15
#if CONVERT == 13
  const uint y0 = v.x & 0xFFu, cb = (v.x >> 8u) & 0xFFu, y1 = (v.x >> 16u) & 0xFFu, cr = v.x >> 24u;
#else
  const uint cb = v.x & 0xFFu, y0 = (v.x >> 8u) & 0xFFu, cr = (v.x >> 16u) & 0xFFu, y1 = v.x >> 24u;
#endif
  const uint chroma = cr | (cb << 16u) | 0xFF000000u;
  return uvec2(chroma | (y0 << 8u), chroma | (y1 << 8u));
#elif CONVERT == 16 || CONVERT == 17
  // k_11_11_10: the widths run from bit 0 opposite to the name, red in 10 bits.
  return XePackRgba16(v.x, 10u, 11u, 11u, CONVERT == 17);
#elif CONVERT == 18 || CONVERT == 19
  // k_10_11_11: red and green in 11 bits, blue in the top 10.
  return XePackRgba16(v.x, 11u, 11u, 10u, CONVERT == 19);
#elif CONVERT == 20
  return uvec2(packHalf2x16(vec2(XeUnorm16(v.x), 0.0)) & 0xFFFFu, 0u);
#elif CONVERT == 21
  return uvec2(packHalf2x16(vec2(XeSnorm16(v.x), 0.0)) & 0xFFFFu, 0u);
#elif CONVERT == 22
  return uvec2(packHalf2x16(vec2(XeUnorm16(v.x), XeUnorm16(v.x >> 16u))), 0u);
#elif CONVERT == 23
  return uvec2(packHalf2x16(vec2(XeSnorm16(v.x), XeSnorm16(v.x >> 16u))), 0u);
#elif CONVERT == 24
  return uvec2(packHalf2x16(vec2(XeUnorm16(v.x), XeUnorm16(v.x >> 16u))),
               packHalf2x16(vec2(XeUnorm16(v.y), XeUnorm16(v.y >> 16u))));
#elif CONVERT == 35
  return uvec2(floatBitsToUint(float(v.x >> 8u) / 16777215.0), 0u);
#elif CONVERT == 36
  // Exponent bias 15; exponent 0 holds denormals.
  const uint e = (v.x >> 28u) & 15u, m = (v.x >> 8u) & 0xFFFFFu;
  if (e == 0u) {
    return uvec2(floatBitsToUint(float(m) * exp2(-34.0)), 0u);
  }
  return uvec2(((e + 112u) << 23u) | (m << 3u), 0u);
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
    const uint address = XeLoadBlockAddress(x, id.y, id.z, IN_LOG2);
    uvec2 block;
#if IN_LOG2 == 3
    block = uvec2(XeSwap(xe_texture_load_source[address >> 2u], endian),
                  XeSwap(xe_texture_load_source[(address >> 2u) + 1u], endian));
#elif IN_LOG2 == 2
    block = uvec2(XeSwap(xe_texture_load_source[address >> 2u], endian), 0u);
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
