// The constants, bindings and guest addressing shared by the texture load
// shaders. Tiled addressing is the GPU's: 32x32-block tiles in 2D, 32x16x4
// in 3D, with bank and pipe swizzling.

layout(push_constant) uniform XeTextureLoadConstants {
  // Bit 0 tiled, bit 1 3D, bits 2-3 endianness, bits 4-6 and 7-9 scale.
  uint xe_texture_load_is_tiled_3d_endian_scale;
  uint xe_texture_load_guest_offset;
  // In blocks when tiled, in bytes when linear.
  uint xe_texture_load_guest_pitch_aligned;
  uint xe_texture_load_guest_z_stride_block_rows_aligned;
  uvec3 xe_texture_load_size_blocks;
  uint xe_texture_load_host_offset;
  uint xe_texture_load_host_pitch;
  uint xe_texture_load_height_texels;
};

layout(set = 0, binding = 0, std430) writeonly buffer XeTextureLoadDest {
  uvec4 xe_texture_load_dest[];
};
layout(set = 1, binding = 0, std430) readonly buffer XeTextureLoadSource {
  uint xe_texture_load_source[];
};

// The source again, 16 bytes an element, for 16-byte runs read whole.
layout(set = 1, binding = 0, std430) readonly buffer XeTextureLoadSourceRuns {
  uvec4 xe_texture_load_source_runs[];
};

uvec4 XeSwap4(uvec4 v, uint mode) {
  if (mode == 1u) {
    return ((v & 0x00FF00FFu) << 8u) | ((v >> 8u) & 0x00FF00FFu);
  }
  if (mode == 2u) {
    v = (v << 16u) | (v >> 16u);
    return ((v & 0x00FF00FFu) << 8u) | ((v >> 8u) & 0x00FF00FFu);
  }
  if (mode == 3u) {
    return (v << 16u) | (v >> 16u);
  }
  return v;
}

// Whether this thread's run of blocks from `x0` lies inside the level.
bool XeLoadThreadHasBlocks(uint x0) {
  const uvec3 id = gl_GlobalInvocationID;
  const uvec3 size = xe_texture_load_size_blocks;
  return x0 < size.x && id.y < size.y && id.z < size.z;
}

uint XeLoadEndian() { return (xe_texture_load_is_tiled_3d_endian_scale >> 2u) & 3u; }

uint XeSwap(uint v, uint mode) { return XeSwap4(uvec4(v), mode).x; }

uint XeTiledOffset2D(uint x, uint y, uint pitch, uint b) {
  const uint pitch_tiles = (pitch + 31u) >> 5u;
  const uint macro = ((x >> 5u) + (y >> 5u) * pitch_tiles) << (b + 7u);
  const uint micro = ((((y >> 1u) & 7u) << 3u) | (x & 7u)) << b;
  const uint c = macro + ((micro >> 4u) << 5u) + (micro & 0xFu) + ((y & 1u) << 4u);
  return ((c & ~0x1FFu) << 3u) + ((c & 0x1C0u) << 2u) + (c & 0x3Fu) + ((y & 0x10u) << 7u) +
         (((((y >> 2u) & 2u) + (x >> 3u)) & 3u) << 6u);
}

uint XeTiledOffset3D(uint x, uint y, uint z, uint pitch, uint height, uint b) {
  const uint pitch_tiles = (pitch + 31u) >> 5u;
  const uint height_tiles = (height + 31u) >> 5u;
  const uint s = b + 6u;
  const uint micro = ((((y >> 1u) & 3u) << 3u) | (x & 7u)) << b;
  const uint macro = ((((y >> 4u) + height_tiles * 2u * (z >> 2u)) * pitch_tiles + (x >> 5u)) << s) & 0xFFFFFFFu;
  const uint e = ((macro * 2u + (micro & 0x7FFFFFF0u)) * 2u) + ((z & 3u) << s) + ((y & 1u) << 4u) + (micro & 0xFu);
  const uint k = (y >> 3u) + (z >> 2u);
  return ((((e >> 3u) & 0x38u) | ((k & 1u) << 6u) | ((k * 4u + ((x >> 2u) & 6u)) & 6u)) << 5u) |
         ((e >> 9u) << 12u) | (e & 0x3Fu);
}

// The byte address of guest block (x, y, z) of the level being loaded.
uint XeLoadGuestAddress(uint x, uint y, uint z, uint block_log2) {
  const uint flags = xe_texture_load_is_tiled_3d_endian_scale;
  const uint pitch = xe_texture_load_guest_pitch_aligned;
  const uint z_stride = xe_texture_load_guest_z_stride_block_rows_aligned;
  uint offset;
  if ((flags & 1u) != 0u) {
    offset = (flags & 2u) != 0u ? XeTiledOffset3D(x, y, z, pitch, z_stride, block_log2)
                                : XeTiledOffset2D(x, y, pitch, block_log2);
  } else {
    offset = (z * z_stride + y) * pitch + (x << block_log2);
  }
  return xe_texture_load_guest_offset + offset;
}

// The byte address of block (x, y, z) of the level being loaded. Scaled
// loads (SCALED) take (x, y) in scaled blocks and read the resolution-scaled
// resolve buffer, where resolves store each 16-byte unit of guest texels
// (8 bytes for 8-bit texels) at its guest offset times scale X times scale Y
// as scale X x scale Y units, by scaled column within the unit, then by
// scaled row, each holding the unit's texels of that scaled row.
uint XeLoadBlockAddress(uint x, uint y, uint z, uint block_log2) {
#ifdef SCALED
  const uint flags = xe_texture_load_is_tiled_3d_endian_scale;
  const uint kx = max((flags >> 4u) & 7u, 1u);
  const uint ky = max((flags >> 7u) & 7u, 1u);
  const uint g = (block_log2 == 0u ? 8u : 16u) >> block_log2;
  const uint q = x / g;
  const uint unit = XeLoadGuestAddress((q / kx) * g, y / ky, z, block_log2) - xe_texture_load_guest_offset;
  return xe_texture_load_guest_offset + unit * kx * ky + ((((q % kx) * ky + y % ky) * g + x % g) << block_log2);
#else
  return XeLoadGuestAddress(x, y, z, block_log2);
#endif
}
