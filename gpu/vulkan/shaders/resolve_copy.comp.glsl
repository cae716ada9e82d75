#version 450
#extension GL_GOOGLE_include_directive : require
// Copies a rectangle of EDRAM samples into guest texels in the tiled texture
// layout (or, with SCALED, the resolution-scaled resolve buffer layout).
// SHADER picks one of the nine copies:
//   0 fast 32bpp 1x/2x, 1 fast 32bpp 4x, 2 fast 64bpp 1x/2x, 3 fast 64bpp 4x,
//   4 full 8bpp, 5 full 16bpp, 6 full 32bpp, 7 full 64bpp, 8 full 128bpp.
// Invocation (gx, gy) handles row gy and RUN pixels from RUN * gx. Every
// store whose bytes would leave the bound destination range is dropped: the
// addresses come from guest registers.

#ifndef SHADER
#define SHADER 0
#endif

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform XeResolveCopyConstants {
  // Bits 0-9 pitch in tiles, 10-11 MSAA, 12 depth, 13-23 base tile,
  // 24-27 source format, 28 64bpp source, 29 replicate the top-left edge.
  uint xe_resolve_edram_info;
  // Bits 0-3 start X / 8, 4 start Y / 8, 5-15 width / 8, 16-18 and 19-21 scale.
  uint xe_resolve_coordinate_info;
  // Bits 0-2 endian, 3 3D, 4-6 slice, 7-12 format, 16-21 exponent bias,
  // 24 red/blue swap.
  uint xe_resolve_dest_info;
  // Bits 0-9 pitch / 32, 10-19 height / 32, 20-23 and 24-27 start X and Y / 8,
  // 28-30 sample select.
  uint xe_resolve_dest_coordinate_info;
#ifndef SCALED
  uint xe_resolve_dest_base;
#endif
};

#include "edram_common.glsl"

layout(set = 0, binding = 0, std430) readonly buffer XeEdram {
  uint xe_edram[];
};
layout(set = 1, binding = 0, std430) writeonly buffer XeResolveDest {
  uint xe_resolve_dest[];
};

#if SHADER <= 1
#define FAST 1
#define RUN 8u
#define TEXEL_LOG2 2
#elif SHADER <= 3
#define FAST 1
#define RUN 4u
#define TEXEL_LOG2 3
#elif SHADER == 4
#define RUN 8u
#define TEXEL_LOG2 0
#elif SHADER == 8
#define RUN 2u
#define TEXEL_LOG2 4
#elif SHADER == 5
#define RUN 4u
#define TEXEL_LOG2 1
#elif SHADER == 6
#define RUN 4u
#define TEXEL_LOG2 2
#else
#define RUN 4u
#define TEXEL_LOG2 3
#endif
// The width of one store and of the scaled layout's units.
#if SHADER == 4 || SHADER == 5
#define PIECE_BYTES 8u
#else
#define PIECE_BYTES 16u
#endif
#define UNIT_BYTES (SHADER == 4 ? 8u : 16u)
#define RUN_WORDS ((RUN << TEXEL_LOG2) >> 2u)

uint ScaleX() {
#ifdef SCALED
  return (xe_resolve_coordinate_info >> 16u) & 7u;
#else
  return 1u;
#endif
}
uint ScaleY() {
#ifdef SCALED
  return (xe_resolve_coordinate_info >> 19u) & 7u;
#else
  return 1u;
#endif
}

uint SourceFormat() { return (xe_resolve_edram_info >> 24u) & 0xFu; }

bool SourceIs64bpp() {
#if SHADER == 2 || SHADER == 3
  return true;
#elif defined(FAST)
  return false;
#else
  return ((xe_resolve_edram_info >> 28u) & 1u) != 0u;
#endif
}

bool SwapRedBlue() { return ((xe_resolve_dest_info >> 24u) & 1u) != 0u; }

// The EDRAM word of the sample at (px, py) in samples.
uint EdramWord(uint px, uint py, uint kx, uint ky) {
#if SHADER <= 1
  const bool swap_halves = ((xe_resolve_edram_info >> 12u) & 1u) != 0u;
#else
  const bool swap_halves = false;
#endif
  return XeEdramSampleWord(px, py, kx, ky, xe_resolve_edram_info, SourceIs64bpp(), swap_halves);
}

uint EdramAt(uint word) { return xe_edram[word % (2048u * 1280u * ScaleX() * ScaleY())]; }

uint SwapWord(uint v, uint mode) {
  if (mode == 1u) return ((v & 0x00FF00FFu) << 8u) | ((v >> 8u) & 0x00FF00FFu);
  if (mode == 2u) {
    v = (v << 16u) | (v >> 16u);
    return ((v & 0x00FF00FFu) << 8u) | ((v >> 8u) & 0x00FF00FFu);
  }
  if (mode == 3u) return (v << 16u) | (v >> 16u);
  return v;
}

// 64-bit texels: endian 4 exchanges the words and then swaps as 2.
void SwapTexel64(inout uint lo, inout uint hi, uint endian) {
  if (endian == 4u) {
    const uint t = lo;
    lo = hi;
    hi = t;
  }
  const uint mode = endian == 4u ? 2u : endian;
  lo = SwapWord(lo, mode);
  hi = SwapWord(hi, mode);
}

float Decode7e3(uint v) {
  v &= 0x3FFu;
  const uint e = v >> 7u;
  const uint m = v & 0x7Fu;
  if (e == 0u) return float(m) * exp2(-9.0);
  return (1.0 + float(m) / 128.0) * exp2(float(e) - 3.0);
}

float DecodeSnorm16(uint v) { return max(float(int(v << 16u) >> 16) * (32.0 / 32767.0), -1.0); }

float DecodeHalf(uint v) { return unpackHalf2x16(v & 0xFFFFu).x; }

// Four channels of the sample whose first word is `word`.
vec4 DecodeSample(uint word) {
  const uint w0 = EdramAt(word);
  const uint f = SourceFormat();
  if (SourceIs64bpp()) {
    const uint w1 = EdramAt(word + 1u);
    if (f == 5u) return vec4(DecodeSnorm16(w0), DecodeSnorm16(w0 >> 16u), DecodeSnorm16(w1), DecodeSnorm16(w1 >> 16u));
    if (f == 7u) return vec4(DecodeHalf(w0), DecodeHalf(w0 >> 16u), DecodeHalf(w1), DecodeHalf(w1 >> 16u));
    return vec4(uintBitsToFloat(w0), uintBitsToFloat(w1), 0.0, 0.0);
  }
  if (f == 0u || f == 1u) return unpackUnorm4x8(w0);
  if (f == 2u || f == 10u) {
    return vec4(uvec4(w0 & 0x3FFu, (w0 >> 10u) & 0x3FFu, (w0 >> 20u) & 0x3FFu, 0u)) / 1023.0 +
           vec4(0.0, 0.0, 0.0, float(w0 >> 30u) / 3.0);
  }
  if (f == 3u || f == 12u) {
    return vec4(Decode7e3(w0), Decode7e3(w0 >> 10u), Decode7e3(w0 >> 20u), float(w0 >> 30u) / 3.0);
  }
  if (f == 4u) return vec4(DecodeSnorm16(w0), DecodeSnorm16(w0 >> 16u), 0.0, 0.0);
  if (f == 6u) return vec4(DecodeHalf(w0), DecodeHalf(w0 >> 16u), 0.0, 0.0);
  return vec4(uintBitsToFloat(w0), 0.0, 0.0, 0.0);
}

// The one channel the 8bpp copy takes: red, or blue with the swap.
float DecodeChannel(uint word) {
  const uint f = SourceFormat();
  const bool swap = SwapRedBlue();
  if (SourceIs64bpp()) {
    const uint w = EdramAt(word + (swap ? 1u : 0u));
    if (f == 5u) return DecodeSnorm16(w);
    if (f == 7u) return DecodeHalf(w);
    return uintBitsToFloat(w);
  }
  const uint w = EdramAt(word);
  if (f == 0u || f == 1u) return float((w >> (swap ? 16u : 0u)) & 0xFFu) / 255.0;
  if (f == 2u || f == 10u) return float((w >> (swap ? 20u : 0u)) & 0x3FFu) / 1023.0;
  if (f == 3u || f == 12u) return Decode7e3(w >> (swap ? 20u : 0u));
  if (f == 4u) return DecodeSnorm16(w);
  if (f == 6u) return DecodeHalf(w);
  return uintBitsToFloat(w);
}

uint Unorm(float v, float max_value) { return uint(clamp(v, 0.0, 1.0) * max_value + 0.5); }

uint SampleIndex() {
  const uint select = (xe_resolve_dest_coordinate_info >> 28u) & 7u;
  return select <= 3u ? select : (select == 5u ? 2u : 0u);
}

// The tiled byte offset of texel (x, y, z), b = log2 of its bytes.
uint TiledOffset2D(uint x, uint y, uint pitch, uint b) {
  const uint macro = ((y >> 5u) * (pitch >> 5u) + (x >> 5u)) << (b + 7u);
  const uint micro = ((x & 7u) + ((y & 14u) << 2u)) << b;
  const uint t = macro + ((micro & ~15u) << 1u) + (micro & 15u) + ((y & 1u) << 4u);
  return ((t & ~511u) << 3u) + ((y & 16u) << 7u) + ((t & 448u) << 2u) + (((((y & 8u) >> 2u) + (x >> 3u)) & 3u) << 6u) +
         (t & 63u);
}

uint TiledOffset3D(uint x, uint y, uint z, uint pitch, uint height, uint b) {
  const uint macro = ((((((z >> 2u) * (height >> 4u) + (y >> 4u)) * (pitch >> 5u) + (x >> 5u)) << (b + 6u)) &
                       0xFFFFFFFu)
                      << 1u);
  const uint micro = ((x & 7u) + ((y & 6u) << 2u)) << b;
  const uint t = ((macro + (micro & ~15u)) << 1u) + (micro & 15u) + ((z & 3u) << (b + 6u)) + ((y & 1u) << 4u);
  const uint bank = ((y >> 3u) + (z >> 2u)) & 1u;
  const uint pipe = ((x >> 3u) + (bank << 1u)) & 3u;
  const uint u = bank + (pipe << 1u);
  uint v = ((u & 1u) << 3u) + ((t >> 6u) & 7u);
  v = (v << 3u) + (u & ~1u);
  v = (v << 2u) + (t & ~511u);
  return (v << 3u) + (t & 63u);
}

uint GuestTiledOffset(uint x, uint y) {
  const uint pitch = (xe_resolve_dest_coordinate_info & 0x3FFu) << 5u;
  const uint height = ((xe_resolve_dest_coordinate_info >> 10u) & 0x3FFu) << 5u;
  const uint z = (xe_resolve_dest_info >> 4u) & 7u;
  if (((xe_resolve_dest_info >> 3u) & 1u) != 0u) return TiledOffset3D(x, y, z, pitch, height, TEXEL_LOG2);
  return TiledOffset2D(x, y, pitch, TEXEL_LOG2);
}

// The byte address, relative to the bound range, of destination texel (x, y).
uint DestAddress(uint x, uint y, uint kx, uint ky) {
#ifdef SCALED
  const uint g = UNIT_BYTES >> TEXEL_LOG2;
  const uint q = x / g;
  const uint c = q / kx;
  const uint rx = q % kx;
  const uint ry = y % ky;
  const uint t = GuestTiledOffset(c * g, y / ky);
  return t * kx * ky + (((rx * ky + ry) * g + x % g) << TEXEL_LOG2);
#else
  return GuestTiledOffset(x, y) + xe_resolve_dest_base;
#endif
}

void main() {
  const uint kx = ScaleX();
  const uint ky = ScaleY();
  const uint gx = gl_GlobalInvocationID.x;
  const uint gy = gl_GlobalInvocationID.y;
  const uint width = ((xe_resolve_coordinate_info >> 5u) & 0x7FFu) << 3u;
  if (RUN * gx >= width * kx) return;
  const uint msaa = (xe_resolve_edram_info >> 10u) & 3u;
  const uint sx = msaa == 2u ? 1u : 0u;
  const uint sy = msaa != 0u ? 1u : 0u;
  uint hx = 0u;
  uint hy = 0u;
#ifdef SCALED
  if (((xe_resolve_edram_info >> 29u) & 1u) != 0u) {
    hx = kx >> 1u;
    hy = ky >> 1u;
  }
#endif
  const uint sample_index = SampleIndex();
  uint x0 = RUN * gx;
#if SHADER == 8
  x0 = max(x0, hx);
#endif
  const uint start_x = (xe_resolve_coordinate_info & 0xFu) << 3u;
  const uint start_y = ((xe_resolve_coordinate_info >> 4u) & 1u) << 3u;
  const uint px = ((x0 + start_x * kx) << sx) + ((sample_index >> 1u) & 1u);
  const uint py = ((max(gy, hy) + start_y * ky) << sy) + (sample_index & 1u);
  const uint endian = xe_resolve_dest_info & 7u;

  uint words[RUN_WORDS];
  for (uint i = 0u; i < RUN_WORDS; ++i) words[i] = 0u;

#ifdef FAST
  const uint f = SourceFormat();
  const bool swap = SwapRedBlue();
  for (uint i = 0u; i < RUN; ++i) {
    const uint word = EdramWord(px + (i << sx), py, kx, ky);
#if TEXEL_LOG2 == 2
    uint v = EdramAt(word);
    if (swap && (f == 0u || f == 1u)) {
      v = (v & 0xFF00FF00u) | ((v >> 16u) & 0xFFu) | ((v & 0xFFu) << 16u);
    } else if (swap && (f == 2u || f == 3u || f == 10u || f == 12u)) {
      v = (v & 0xC00FFC00u) | ((v >> 20u) & 0x3FFu) | ((v & 0x3FFu) << 20u);
    }
    words[i] = SwapWord(v, endian);
#else
    uint lo = EdramAt(word);
    uint hi = EdramAt(word + 1u);
    if (swap && (f == 5u || f == 7u)) {
      const uint t = lo & 0xFFFFu;
      lo = (lo & 0xFFFF0000u) | (hi & 0xFFFFu);
      hi = (hi & 0xFFFF0000u) | t;
    }
    SwapTexel64(lo, hi, endian);
    words[2u * i] = lo;
    words[2u * i + 1u] = hi;
#endif
  }
#else
  const uint select = (xe_resolve_dest_coordinate_info >> 28u) & 7u;
  const uint bias_bits = (xe_resolve_dest_info >> 16u) & 0x3Fu;
  const float bias = exp2(float(int(bias_bits << 26u) >> 26));
  const uint dest_format = (xe_resolve_dest_info >> 7u) & 0x3Fu;
  const bool swap = SwapRedBlue();
  const uint row_words = 80u * kx;
  const uint column_words = SourceIs64bpp() ? 2u : 1u;
  for (uint i = 0u; i < RUN; ++i) {
    const uint word = EdramWord(px + (i << sx), py, kx, ky);
#if SHADER == 4
    const uint v = Unorm(DecodeChannel(word) * bias, 255.0);
    words[i >> 2u] |= v << ((i & 3u) << 3u);
#else
    vec4 c = DecodeSample(word);
    if (select >= 6u) {
      c = (c + DecodeSample(word + row_words) + DecodeSample(word + column_words) +
           DecodeSample(word + row_words + column_words)) *
          0.25;
    } else if (select >= 4u) {
      c = (c + DecodeSample(word + row_words)) * 0.5;
    }
    c *= bias;
    if (swap) c = c.bgra;
#if SHADER == 5
    uint v;
    if (dest_format == 3u) {
      v = Unorm(c.r, 31.0) | (Unorm(c.g, 31.0) << 5u) | (Unorm(c.b, 31.0) << 10u) | (Unorm(c.a, 1.0) << 15u);
    } else if (dest_format == 4u) {
      v = Unorm(c.r, 31.0) | (Unorm(c.g, 63.0) << 5u) | (Unorm(c.b, 31.0) << 11u);
    } else if (dest_format == 5u) {
      v = Unorm(c.r, 31.0) | (Unorm(c.g, 31.0) << 5u) | (Unorm(c.b, 63.0) << 10u);
    } else if (dest_format == 10u) {
      v = Unorm(c.r, 255.0) | (Unorm(c.g, 255.0) << 8u);
    } else if (dest_format == 15u) {
      v = Unorm(c.r, 15.0) | (Unorm(c.g, 15.0) << 4u) | (Unorm(c.b, 15.0) << 8u) | (Unorm(c.a, 15.0) << 12u);
    } else if (dest_format == 24u) {
      v = Unorm(c.r, 65535.0);
    } else {
      v = packHalf2x16(vec2(c.r, 0.0)) & 0xFFFFu;
    }
    words[i >> 1u] |= v << ((i & 1u) << 4u);
#elif SHADER == 6
    uint v;
    if (dest_format == 6u || dest_format == 14u || dest_format == 50u) {
      v = Unorm(c.r, 255.0) | (Unorm(c.g, 255.0) << 8u) | (Unorm(c.b, 255.0) << 16u) | (Unorm(c.a, 255.0) << 24u);
    } else if (dest_format == 7u || dest_format == 54u) {
      v = Unorm(c.r, 1023.0) | (Unorm(c.g, 1023.0) << 10u) | (Unorm(c.b, 1023.0) << 20u) | (Unorm(c.a, 3.0) << 30u);
    } else if (dest_format == 16u || dest_format == 55u) {
      v = Unorm(c.r, 2047.0) | (Unorm(c.g, 2047.0) << 11u) | (Unorm(c.b, 1023.0) << 22u);
    } else if (dest_format == 17u || dest_format == 56u) {
      v = Unorm(c.r, 1023.0) | (Unorm(c.g, 2047.0) << 10u) | (Unorm(c.b, 2047.0) << 21u);
    } else if (dest_format == 25u) {
      v = Unorm(c.r, 65535.0) | (Unorm(c.g, 65535.0) << 16u);
    } else if (dest_format == 31u) {
      v = packHalf2x16(c.rg);
    } else {
      v = floatBitsToUint(c.r);
    }
    words[i] = SwapWord(v, endian);
#elif SHADER == 7
    uint lo;
    uint hi;
    if (dest_format == 26u) {
      lo = Unorm(c.r, 65535.0) | (Unorm(c.g, 65535.0) << 16u);
      hi = Unorm(c.b, 65535.0) | (Unorm(c.a, 65535.0) << 16u);
    } else if (dest_format == 32u) {
      lo = packHalf2x16(c.rg);
      hi = packHalf2x16(c.ba);
    } else {
      lo = floatBitsToUint(c.r);
      hi = floatBitsToUint(c.g);
    }
    SwapTexel64(lo, hi, endian);
    words[2u * i] = lo;
    words[2u * i + 1u] = hi;
#else
    uvec4 v = floatBitsToUint(c);
    if (endian == 5u) v = v.wzyx;
    if (endian == 4u) v = v.yxwz;
    const uint mode = endian >= 4u ? 2u : endian;
    for (uint j = 0u; j < 4u; ++j) words[4u * i + j] = SwapWord(v[j], mode);
#endif
#endif
  }
#if SHADER == 5
  if (endian == 1u) {
    for (uint i = 0u; i < RUN_WORDS; ++i) words[i] = SwapWord(words[i], 1u);
  }
#endif
#endif

#ifdef SCALED
  // The edge: the first hx pixels of the first run repeat pixel hx.
#if SHADER != 8
  if (gx == 0u && hx != 0u) {
    const uint texel_words = max((1u << TEXEL_LOG2) >> 2u, 1u);
#if TEXEL_LOG2 >= 2
    for (uint i = 0u; i < hx && i < RUN; ++i) {
      for (uint j = 0u; j < texel_words; ++j) words[i * texel_words + j] = words[min(hx, RUN - 1u) * texel_words + j];
    }
#else
    // Texels packed several to a word.
    const uint per_word = 4u >> TEXEL_LOG2;
    const uint bits = 8u << TEXEL_LOG2;
    const uint mask = (1u << bits) - 1u;
    const uint src = min(hx, RUN - 1u);
    const uint value = (words[src / per_word] >> ((src % per_word) * bits)) & mask;
    for (uint i = 0u; i < hx && i < RUN; ++i) {
      const uint shift = (i % per_word) * bits;
      words[i / per_word] = (words[i / per_word] & ~(mask << shift)) | (value << shift);
    }
#endif
  }
#endif
#endif

  // Stores, one piece at a time.
  const uint dest_x = RUN * gx + (((xe_resolve_dest_coordinate_info >> 20u) & 0xFu) << 3u) * kx;
  const uint dest_y = gy + (((xe_resolve_dest_coordinate_info >> 24u) & 0xFu) << 3u) * ky;
  const uint piece_texels = PIECE_BYTES >> TEXEL_LOG2;
  const uint piece_words = PIECE_BYTES >> 2u;
  const uint bound_bytes = uint(xe_resolve_dest.length()) << 2u;
  for (uint p = 0u; p * piece_words < RUN_WORDS; ++p) {
    const uint address = DestAddress(dest_x + p * piece_texels, dest_y, kx, ky);
    if (address > bound_bytes || bound_bytes - address < PIECE_BYTES) continue;
    for (uint j = 0u; j < piece_words; ++j) xe_resolve_dest[(address >> 2u) + j] = words[p * piece_words + j];
  }
}
