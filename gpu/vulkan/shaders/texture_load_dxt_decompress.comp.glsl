#version 450
#extension GL_GOOGLE_include_directive : require
// Decompresses 4x4 blocks with interpolated channels for devices without
// the matching host block formats and for textures whose size is not a
// whole number of blocks:
//   DXT 3:  DXT2_3 (explicit 4-bit alpha) to RGBA8
//   DXT 5:  DXT4_5 (interpolated alpha) to RGBA8
//   DXT 6:  DXN (two interpolated channels) to RG8
//   DXT 7:  DXT5A (one interpolated channel) to R8
// and 8-byte blocks with explicit values:
//   DXT 8:  DXT3A (4-bit values) to R8
//   DXT 9:  DXT3A as 1:1:1:1 (bits 0-3 of each value to red, green, blue,
//           alpha) to B4G4R4A4
//   DXT 10: CTX1 (two 8:8 endpoints, 2-bit indices) to RG8

#ifndef DXT
#define DXT 5
#endif

#if DXT == 3 || DXT == 5
#define THREAD_LOG2 1
#define TEXEL_BYTES 4u
#elif DXT == 6
#define THREAD_LOG2 1
#define TEXEL_BYTES 2u
#elif DXT == 9 || DXT == 10
#define THREAD_LOG2 2
#define TEXEL_BYTES 2u
#else
#define THREAD_LOG2 2
#define TEXEL_BYTES 1u
#endif
#define BLOCKS (1u << THREAD_LOG2)
#define ROW_WORDS ((BLOCKS * 4u * TEXEL_BYTES) / 4u)

layout(local_size_x = 4, local_size_y = 32, local_size_z = 1) in;

#include "texture_load_common.glsl"

uvec3 XeDxtColor(uint c) {
  const uint r = (c >> 11u) & 31u;
  const uint g = (c >> 5u) & 63u;
  const uint b = c & 31u;
  return uvec3((r << 3u) | (r >> 2u), (g << 2u) | (g >> 4u), (b << 3u) | (b >> 2u));
}

// The RGB of texel t of a four-colour block (words: endpoints, indices).
uvec3 XeDxtColorTexel(uvec2 block, uint t) {
  const uvec3 a = XeDxtColor(block.x & 0xFFFFu);
  const uvec3 b = XeDxtColor(block.x >> 16u);
  switch ((block.y >> (t * 2u)) & 3u) {
    case 0u: return a;
    case 1u: return b;
    case 2u: return (a * 2u + b) / 3u;
    default: return (a + b * 2u) / 3u;
  }
}

// Texel t of an interpolated channel block (two endpoints, 3-bit indices).
uint XeDxtChannelTexel(uvec2 block, uint t) {
  const uint a = block.x & 0xFFu;
  const uint b = (block.x >> 8u) & 0xFFu;
  const uint bit = 16u + t * 3u;
  const uint index = bit < 32u ? ((block.x >> bit) | (bit > 29u ? block.y << (32u - bit) : 0u)) & 7u
                               : (block.y >> (bit - 32u)) & 7u;
  if (index == 0u) {
    return a;
  }
  if (index == 1u) {
    return b;
  }
  if (a > b) {
    return ((8u - index) * a + (index - 1u) * b) / 7u;
  }
  if (index == 6u) {
    return 0u;
  }
  if (index == 7u) {
    return 255u;
  }
  return ((6u - index) * a + (index - 1u) * b) / 5u;
}

// Texel t of a CTX1 block: endpoints (x, y) in bytes 0-1 and 2-3, 2-bit
// indices in the second word, two thirds between the endpoints.
uint XeCtx1Texel(uvec2 block, uint t) {
  // Each endpoint holds green in its low byte and red in its high one.
  const uvec2 a = uvec2((block.x >> 8u) & 0xFFu, block.x & 0xFFu);
  const uvec2 b = uvec2(block.x >> 24u, (block.x >> 16u) & 0xFFu);
  uvec2 c;
  switch ((block.y >> (t * 2u)) & 3u) {
    case 0u: c = a; break;
    case 1u: c = b; break;
    case 2u: c = (a * 2u + b) / 3u; break;
    default: c = (a + b * 2u) / 3u; break;
  }
  return c.x | (c.y << 8u);
}

uvec2 XeLoadWords(uint address, uint endian) {
  return uvec2(XeSwap(xe_texture_load_source[address], endian), XeSwap(xe_texture_load_source[address + 1u], endian));
}

void main() {
  const uvec3 id = gl_GlobalInvocationID;
  const uvec3 size = xe_texture_load_size_blocks;
  const uint x0 = id.x << THREAD_LOG2;
  if (!XeLoadThreadHasBlocks(x0)) {
    return;
  }
  const uint endian = XeLoadEndian();
  uint rows[4][ROW_WORDS];
  for (uint r = 0u; r < 4u; ++r) {
    for (uint w = 0u; w < ROW_WORDS; ++w) {
      rows[r][w] = 0u;
    }
  }
  for (uint i = 0u; i < BLOCKS; ++i) {
    const uint x = x0 + i;
    if (x >= size.x) {
      break;
    }
#if DXT >= 7
    const uint address = XeLoadGuestAddress(x, id.y, id.z, 3u) >> 2u;
    const uvec2 channel = XeLoadWords(address, endian);
#else
    const uint address = XeLoadGuestAddress(x, id.y, id.z, 4u) >> 2u;
    const uvec2 first = XeLoadWords(address, endian);
    const uvec2 second = XeLoadWords(address + 2u, endian);
#endif
    for (uint t = 0u; t < 16u; ++t) {
      uint texel;
#if DXT == 3
      const uint alpha = ((t < 8u ? first.x >> (t * 4u) : first.y >> ((t - 8u) * 4u)) & 15u) * 17u;
      const uvec3 rgb = XeDxtColorTexel(second, t);
      texel = rgb.r | (rgb.g << 8u) | (rgb.b << 16u) | (alpha << 24u);
#elif DXT == 5
      const uvec3 rgb = XeDxtColorTexel(second, t);
      texel = rgb.r | (rgb.g << 8u) | (rgb.b << 16u) | (XeDxtChannelTexel(first, t) << 24u);
#elif DXT == 6
      texel = XeDxtChannelTexel(first, t) | (XeDxtChannelTexel(second, t) << 8u);
#elif DXT == 8 || DXT == 9
      const uint value = (t < 8u ? channel.x >> (t * 4u) : channel.y >> ((t - 8u) * 4u)) & 15u;
#if DXT == 8
      texel = value * 17u;
#else
      texel = ((value & 1u) * 0x00F0u) | ((value & 2u) * 0x0780u) | ((value & 4u) * 0x3C00u) | ((value >> 3u) * 0xFu);
#endif
#elif DXT == 10
      texel = XeCtx1Texel(channel, t);
#else
      texel = XeDxtChannelTexel(channel, t);
#endif
      const uint byte = (i * 4u + (t & 3u)) * TEXEL_BYTES;
      rows[t >> 2u][byte >> 2u] |= texel << ((byte & 3u) * 8u);
    }
  }
  const uint height = xe_texture_load_height_texels;
  for (uint r = 0u; r < 4u; ++r) {
    const uint y = id.y * 4u + r;
    if (y >= height) {
      break;
    }
    const uint dest = (xe_texture_load_host_offset + (id.z * height + y) * xe_texture_load_host_pitch +
                       x0 * 4u * TEXEL_BYTES) >> 4u;
    for (uint q = 0u; q < ROW_WORDS / 4u; ++q) {
      xe_texture_load_dest[dest + q] = uvec4(rows[r][q * 4u], rows[r][q * 4u + 1u], rows[r][q * 4u + 2u],
                                             rows[r][q * 4u + 3u]);
    }
  }
}
