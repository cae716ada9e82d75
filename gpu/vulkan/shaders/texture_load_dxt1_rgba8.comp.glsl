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

void main() {
  const uvec3 id = gl_GlobalInvocationID;
  const uvec3 size = xe_texture_load_size_blocks;
  const uint x0 = id.x << 2u;
  if (!XeLoadThreadHasBlocks(x0)) {
    return;
  }
  const uint endian = XeLoadEndian();
  uint texels[4][16];
  for (uint i = 0u; i < 4u; ++i) {
    uint colors[4] = uint[4](0u, 0u, 0u, 0u);
    uint indices = 0u;
    const uint x = x0 + i;
    if (x < size.x) {
      const uint address = XeLoadGuestAddress(x, id.y, id.z, 3u) >> 2u;
      const uint endpoints = XeSwap(xe_texture_load_source[address], endian);
      indices = XeSwap(xe_texture_load_source[address + 1u], endian);
      const uint c0 = endpoints & 0xFFFFu;
      const uint c1 = endpoints >> 16u;
      const uvec4 a = XeDxtColor(c0);
      const uvec4 b = XeDxtColor(c1);
      colors[0] = XePack(a);
      colors[1] = XePack(b);
      if (c0 > c1) {
        colors[2] = XePack(uvec4((a.rgb * 2u + b.rgb) / 3u, 255u));
        colors[3] = XePack(uvec4((a.rgb + b.rgb * 2u) / 3u, 255u));
      } else {
        colors[2] = XePack(uvec4((a.rgb + b.rgb) / 2u, 255u));
        colors[3] = 0u;
      }
    }
    for (uint t = 0u; t < 16u; ++t) {
      texels[t >> 2u][i * 4u + (t & 3u)] = colors[(indices >> (t * 2u)) & 3u];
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
