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

// Selects rather than an indexed array: the lanes of a thread group pick
// different colours.
uint XeDxt1Texel(uvec4 palette, uint index) {
  return index == 0u ? palette.x : (index == 1u ? palette.y : (index == 2u ? palette.z : palette.w));
}

void main() {
  const uvec3 id = gl_GlobalInvocationID;
  const uvec3 size = xe_texture_load_size_blocks;
  const uint x0 = id.x << 2u;
  if (!XeLoadThreadHasBlocks(x0)) {
    return;
  }
  const uint endian = XeLoadEndian();
  // Endpoints and indices of the four blocks; blocks past the row stay
  // zero (all texels transparent black).
  uvec2 blocks[4];
  bool present[4];
  if (x0 + 4u <= size.x) {
    // Two blocks per 16-byte run, tiled or not.
    for (uint run = 0u; run < 2u; ++run) {
      const uint address = XeLoadGuestAddress(x0 + run * 2u, id.y, id.z, 3u) >> 4u;
      const uvec4 v = XeSwap4(xe_texture_load_source_runs[address], endian);
      blocks[run * 2u] = v.xy;
      blocks[run * 2u + 1u] = v.zw;
      present[run * 2u] = true;
      present[run * 2u + 1u] = true;
    }
  } else {
    for (uint i = 0u; i < 4u; ++i) {
      const uint x = x0 + i;
      present[i] = x < size.x;
      blocks[i] = uvec2(0u);
      if (present[i]) {
        const uint address = XeLoadGuestAddress(x, id.y, id.z, 3u) >> 2u;
        blocks[i] = uvec2(XeSwap(xe_texture_load_source[address], endian),
                          XeSwap(xe_texture_load_source[address + 1u], endian));
      }
    }
  }
  uint texels[4][16];
  for (uint i = 0u; i < 4u; ++i) {
    const uvec4 palette = present[i] ? XeDxt1Palette(blocks[i].x) : uvec4(0u);
    const uint indices = blocks[i].y;
    for (uint t = 0u; t < 16u; ++t) {
      texels[t >> 2u][i * 4u + (t & 3u)] = XeDxt1Texel(palette, (indices >> (t * 2u)) & 3u);
    }
  }
  const uint height = xe_texture_load_height_texels;
  for (uint r = 0u; r < 4u; ++r) {
    const uint y = id.y * 4u + r;
    if (y >= height) {
      break;
    }
    const uint dest = (xe_texture_load_host_offset + (id.z * height + y) * xe_texture_load_host_pitch +
                       x0 * 16u) >> 4u;
    for (uint q = 0u; q < 4u; ++q) {
      xe_texture_load_dest[dest + q] =
          uvec4(texels[r][q * 4u], texels[r][q * 4u + 1u], texels[r][q * 4u + 2u], texels[r][q * 4u + 3u]);
    }
  }
}
