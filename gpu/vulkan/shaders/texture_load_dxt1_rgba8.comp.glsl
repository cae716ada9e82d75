#version 450
#extension GL_GOOGLE_include_directive : require
// Decompresses DXT1 blocks into RGBA8 texels, for devices without BC1 and
// for textures whose size is not a whole number of blocks. Each thread
// decodes four blocks of one block row (16 x 4 texels).

layout(local_size_x = 4, local_size_y = 32, local_size_z = 1) in;

#include "texture_load_common.glsl"

uvec4 XeDxtColor(uint c) {
  const uint r = (c >> 11u) & 31u;
  const uint g = (c >> 5u) & 63u;
  const uint b = c & 31u;
  return uvec4((r << 3u) | (r >> 2u), (g << 2u) | (g >> 4u), (b << 3u) | (b >> 2u), 255u);
}

uint XePack(uvec4 c) { return c.r | (c.g << 8u) | (c.b << 16u) | (c.a << 24u); }

// The four colours of a block from its endpoint word.
uvec4 XeDxt1Palette(uint endpoints) {
  const uint c0 = endpoints & 0xFFFFu;
  const uint c1 = endpoints >> 16u;
  const uvec4 a = XeDxtColor(c0);
  const uvec4 b = XeDxtColor(c1);
  if (c0 > c1) {
    return uvec4(XePack(a), XePack(b), XePack(uvec4((a.rgb * 2u + b.rgb) / 3u, 255u)),
                 XePack(uvec4((a.rgb + b.rgb * 2u) / 3u, 255u)));
  }
  return uvec4(XePack(a), XePack(b), XePack(uvec4((a.rgb + b.rgb) / 2u, 255u)), 0u);
}

// Texels t to t + 3 of a block row from the palette: selects rather than an
// indexed array, as the lanes of a thread group pick different colours.
uvec4 XeDxt1Row(uvec4 palette, uint indices, uint t) {
  const uvec4 index = uvec4(indices >> (t * 2u)) >> uvec4(0u, 2u, 4u, 6u);
  const bvec4 odd = notEqual(index & 1u, uvec4(0u));
  return mix(mix(uvec4(palette.x), uvec4(palette.y), odd), mix(uvec4(palette.z), uvec4(palette.w), odd),
             notEqual(index & 2u, uvec4(0u)));
}

void main() {
  const uvec3 id = gl_GlobalInvocationID;
  const uvec3 size = xe_texture_load_size_blocks;
  const uint x0 = id.x << 2u;
  if (!XeLoadThreadHasBlocks(x0)) {
    return;
  }
  const uint endian = XeLoadEndian();
  // Two blocks per 16-byte run, tiled or not. Threads at the end of a row
  // take the same path (shader compilers that run both sides of a branch pay
  // for every path): a run wholly past the row reads the first run again,
  // and blocks past the row decode as all texels transparent black.
  // The second run lies 16 bytes on in linear rows and 32 bytes on in 2D and
  // 3D tiles (the first block's X is a multiple of 4).
  const uint first = XeLoadGuestAddress(x0, id.y, id.z, 3u) >> 4u;
  uint second = first;
  if (x0 + 2u < size.x) {
    second = first + ((xe_texture_load_is_tiled_3d_endian_scale & 1u) != 0u ? 2u : 1u);
  }
  const uvec4 run0 = XeSwap4(xe_texture_load_source_runs[first], endian);
  const uvec4 run1 = XeSwap4(xe_texture_load_source_runs[second], endian);
  const uvec4 endpoints = uvec4(run0.x, run0.z, run1.x, run1.z);
  const uvec4 indices = uvec4(run0.y, run0.w, run1.y, run1.w);
  const bvec4 present = lessThan(uvec4(x0) + uvec4(0u, 1u, 2u, 3u), uvec4(size.x));
  uvec4 palettes[4];
  for (uint i = 0u; i < 4u; ++i) {
    palettes[i] = present[i] ? XeDxt1Palette(endpoints[i]) : uvec4(0u);
  }
  const uint height = xe_texture_load_height_texels;
  for (uint r = 0u; r < 4u; ++r) {
    const uint y = id.y * 4u + r;
    if (y < height) {
      const uint dest = (xe_texture_load_host_offset + (id.z * height + y) * xe_texture_load_host_pitch +
                         x0 * 16u) >> 4u;
      for (uint q = 0u; q < 4u; ++q) {
        xe_texture_load_dest[dest + q] = XeDxt1Row(palettes[q], indices[q], r * 4u);
      }
    }
  }
}
