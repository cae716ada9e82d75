#include "gpu/d3d12/d3d12_texture_load_shaders.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "gpu/core/texture_cache.h"
#include "gpu/d3d12/d3d12_tiled_address_text.h"
#include "gpu/d3d12/dxbc/dxbc_assembler.h"

namespace qel::gpu::d3d12 {

namespace {

// What a load shader does with the guest blocks it reads.
enum class Conversion : uint8_t {
  kNone,
  kCopy,
  kSwap1555,  // 5-bit fields at 0-4 and 10-14 exchanged
  kSwap565,   // 5-bit fields at 0-4 and 11-15 exchanged
  kRotate655,  // rotated right by 5
  kSwap4444,  // 4-bit fields at 0-3 and 8-11 exchanged
  kGbgr,      // bytes B0, B3, B2, B1
  kBgrg,      // bytes B2, B1, B0, B3
  // 4:2:2 words decoded into two R8G8B8A8 texels each: (B3, B0, B1) and
  // (B3, B2, B1), or (B2, B1, B0) and (B2, B3, B0).
  kDecodeGbgr,
  kDecodeBgrg,
  kUnorm11_11_10,
  kSnorm11_11_10,
  kUnorm10_11_11,
  kSnorm10_11_11,
  kDepth24Unorm,
  kDepth24Float,
  // 4 x 4 blocks decoded into texel rows.
  kDecodeDxt1,
  kDecodeDxt3,  // explicit 4-bit alpha, four-colour DXT colour block
  kDecodeDxt5,  // interpolated alpha block, four-colour DXT colour block
  kDecodeDxn,   // two interpolated blocks into R8G8
  kDecodeDxt5a,  // one interpolated block into R8
  kDecodeCtx1,  // two 8:8 endpoints and 2-bit indices into R8G8
  kDecodeDxt3a,  // 4-bit values times 17 into R8
  kDecodeDxt3aAs1111,  // each of the 4 bits a whole B4G4R4A4 component
};

struct ShaderDesc {
  Conversion conversion = Conversion::kNone;
  // Log2 of the guest bytes per block.
  uint32_t block_log2 = 0;
  bool scaled_variant = false;
};

ShaderDesc GetShaderDesc(uint32_t index) {
  switch (index) {
    case 0: return {Conversion::kCopy, 0, true};
    case 1: return {Conversion::kCopy, 1, true};
    case 2: return {Conversion::kCopy, 2, true};
    case 3: return {Conversion::kCopy, 3, true};
    case 4: return {Conversion::kCopy, 4, true};
    case 5: return {Conversion::kSwap1555, 1, true};
    case 6: return {Conversion::kSwap565, 1, true};
    case 8: return {Conversion::kRotate655, 1, true};
    case 9: return {Conversion::kSwap4444, 1, true};
    case 12: return {Conversion::kGbgr, 2, false};
    case 13: return {Conversion::kDecodeGbgr, 2, false};
    case 14: return {Conversion::kBgrg, 2, false};
    case 15: return {Conversion::kDecodeBgrg, 2, false};
    case 16: return {Conversion::kUnorm11_11_10, 2, true};
    case 17: return {Conversion::kSnorm11_11_10, 2, true};
    case 18: return {Conversion::kUnorm10_11_11, 2, true};
    case 19: return {Conversion::kSnorm10_11_11, 2, true};
    case 26: return {Conversion::kDecodeDxt1, 3, false};
    case 27: return {Conversion::kDecodeDxt3, 4, false};
    case 28: return {Conversion::kDecodeDxt5, 4, false};
    case 29: return {Conversion::kDecodeDxn, 4, false};
    case 30: return {Conversion::kDecodeDxt3a, 3, false};
    case 31: return {Conversion::kDecodeDxt3aAs1111, 3, false};
    case 33: return {Conversion::kDecodeDxt5a, 3, false};
    case 34: return {Conversion::kDecodeCtx1, 3, false};
    case 35: return {Conversion::kDepth24Unorm, 2, true};
    case 36: return {Conversion::kDepth24Float, 2, true};
    default: return {};
  }
}

// The constants: CB0[0][0] = flags, guest offset, guest pitch, z stride;
// CB0[0][1] = size in blocks (x, y, z), host offset; CB0[0][2] = host pitch,
// texel height.
constexpr std::string_view kFlags = "CB0[0][0].x";
constexpr std::string_view kGuestPitch = "CB0[0][0].z";
constexpr std::string_view kZStride = "CB0[0][0].w";
constexpr std::string_view kHeightBlocks = "CB0[0][1].y";
constexpr std::string_view kHostOffset = "CB0[0][1].w";
constexpr std::string_view kHostPitch = "CB0[0][2].x";

// The byte address of block (x, y, z) of the guest level in its layout into
// `out`, from registers given as scalar operands, with r1 as temporaries
// (`out` is none of them). One routine for every shader: linear (pitch in
// bytes), 2D tiled and 3D tiled (pitch in blocks, z stride in block rows).
void EmitLinearAddress(ShaderText& s, std::string_view out, std::string_view x, std::string_view y,
                       std::string_view z, uint32_t b) {
  s("imad r1.x, {}, {}, {}", z, kZStride, y);
  s("ishl r1.y, {}, l({})", x, b);
  s("imad {}, r1.x, {}, r1.y", out, kGuestPitch);
}

void EmitTiledAddress(ShaderText& s, std::string_view out, std::string_view x, std::string_view y,
                      std::string_view z, uint32_t b) {
  s("and r1.x, {}, l(2)", kFlags);
  s("if_nz r1.x");
  EmitTiled3DAddress(s, out, x, y, z, b, kGuestPitch, kZStride);
  s("else");
  EmitTiled2DAddress(s, out, x, y, b, kGuestPitch);
  s("endif");
}

// Per 32-bit word of r5 and r6: the 16-bit field permutation `keep`, `low`
// moved up by `up` and the field moved down by `up` masked with `low`.
void EmitExchange16(ShaderText& s, uint32_t keep, uint32_t low, uint32_t up) {
  for (const char* r : {"r5", "r6"}) {
    s("and r2.xyzw, {}.xyzw, l({:#x}, {:#x}, {:#x}, {:#x})", r, keep, keep, keep, keep);
    s("and r3.xyzw, {}.xyzw, l({:#x}, {:#x}, {:#x}, {:#x})", r, low, low, low, low);
    s("ishl r3.xyzw, r3.xyzw, l({}, {}, {}, {})", up, up, up, up);
    s("or r2.xyzw, r2.xyzw, r3.xyzw");
    s("ushr r3.xyzw, {}.xyzw, l({}, {}, {}, {})", r, up, up, up, up);
    s("and r3.xyzw, r3.xyzw, l({:#x}, {:#x}, {:#x}, {:#x})", low, low, low, low);
    s("or {}.xyzw, r2.xyzw, r3.xyzw", r);
  }
}

// Per 32-bit word of r5 and r6: byte i of the result is byte from[i].
void EmitBytePermutation(ShaderText& s, const std::array<uint32_t, 4>& from) {
  for (const char* r : {"r5", "r6"}) {
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t at = from[i] * 8;
      s("ubfe r{}.xyzw, l(8, 8, 8, 8), l({}, {}, {}, {}), {}.xyzw", i ? 3 : 2, at, at, at, at, r);
      if (i) s("bfi r2.xyzw, l(8, 8, 8, 8), l({}, {}, {}, {}), r3.xyzw, r2.xyzw", i * 8, i * 8, i * 8, i * 8);
    }
    s("mov {}.xyzw, r2.xyzw", r);
  }
}

// Two 16-bit unsigned normalised values from the fields of r2 (x, y, z: the
// red, green and blue field values of one texel, w its word index) written
// into `out` (two components) as R16G16B16A16.
void EmitWidenUnsigned(ShaderText& s, std::string_view out, const uint32_t bits[3]) {
  // A 10-bit v becomes (v << 6) | (v >> 4), an 11-bit one (v << 5) | (v >> 6).
  for (uint32_t c = 0; c < 3; ++c) {
    const char component = "xyz"[c];
    const uint32_t up = 16 - bits[c], down = bits[c] - up;
    s("ishl r3.{}, r2.{}, l({})", component, component, up);
    s("ushr r3.w, r2.{}, l({})", component, down);
    s("or r3.{}, r3.{}, r3.w", component, component);
  }
  s("bfi {}.x, l(16), l(16), r3.y, r3.x", out.substr(0, 2));
  s("bfi {}.y, l(16), l(16), l(0xFFFF), r3.z", out.substr(0, 2));
}

void EmitWidenSigned(ShaderText& s, std::string_view out, const uint32_t bits[3]) {
  // Two's complement fields; the most negative counts as one above it; the
  // magnitude widened to 15 bits, (m << 6) | (m >> 3) for 10 bits and
  // (m << 5) | (m >> 5) for 11 bits, and the sign put back.
  for (uint32_t c = 0; c < 3; ++c) {
    const char component = "xyz"[c];
    const uint32_t up = 15 - bits[c] + 1, down = bits[c] - 1 - up;
    s("ishl r3.{}, r2.{}, l({})", component, component, 32 - bits[c]);
    s("ishr r3.{}, r3.{}, l({})", component, component, 32 - bits[c]);
    s("imax r3.{}, r3.{}, l({})", component, component, -int32_t(1u << (bits[c] - 1)) + 1);
    s("imax r3.w, r3.{}, -r3.{}", component, component);
    s("ishl r4.z, r3.w, l({})", up);
    s("ushr r3.w, r3.w, l({})", down);
    s("or r3.w, r3.w, r4.z");
    s("ilt r4.z, r3.{}, l(0)", component);
    s("ineg r4.w, r3.w");
    s("movc r3.{}, r4.z, r4.w, r3.w", component);
    s("and r3.{}, r3.{}, l(0xFFFF)", component, component);
  }
  s("bfi {}.x, l(16), l(16), r3.y, r3.x", out.substr(0, 2));
  s("bfi {}.y, l(16), l(16), l(0x7FFF), r3.z", out.substr(0, 2));
}

// For the shaders that decode 4 x 4 blocks: r4.x the 16-byte element of
// texel row 0 of the thread's first block, H + (z * T + 4 y) * Q + 4 x * k;
// r4.y the host pitch in elements; r0.w = 4 y.
void EmitTexelRowBase(ShaderText& s, uint32_t k) {
  s("imad r4.x, r0.z, CB0[0][2].y, r0.y");
  s("imad r4.x, r0.y, l(3), r4.x");
  s("imad r4.x, r4.x, {}, {}", kHostPitch, kHostOffset);
  s("imad r4.x, r0.x, l({}), r4.x", 4 * k);
  s("ushr r4.x, r4.x, l(4)");
  s("ushr r4.y, {}, l(4)", kHostPitch);
  s("ishl r0.w, r0.y, l(2)");
}

// Stores r8 (and the registers after it, `elements` in all) at element
// `first` of texel row r, unless 4 y + r is past the texel height.
void EmitTexelRowStore(ShaderText& s, uint32_t r, uint32_t first, uint32_t elements) {
  s("iadd r1.x, r0.w, l({})", r);
  s("ult r1.x, r1.x, CB0[0][2].y");
  s("if_nz r1.x");
  s("imad r1.y, r4.y, l({}), r4.x", r);
  if (first) s("iadd r1.y, r1.y, l({})", first);
  for (uint32_t e = 0; e < elements; ++e) {
    if (e) s("iadd r1.y, r1.y, l(1)");
    s("store_uav_typed U0[0].xyzw, r1.yyyy, r{}.xyzw", 8 + e);
  }
  s("endif");
}

// The palette of a DXT colour block (colour word `word`) into r7.xyzw as
// R8G8B8A8 words, red lowest: c0, c1, then (2 c0 + c1) / 3 and
// (c0 + 2 c1) / 3 when c0 > c1 (or `always_four`), else (c0 + c1) / 2 and
// transparent black. Uses r1.w, r2, r3, r11, r12.
void EmitDxtColourPalette(ShaderText& s, const std::string& word, bool always_four) {
  // 5:6:5 with red at bit 11; widened as (v << 3) | (v >> 2), (v << 2) | (v >> 4).
  s("ubfe r2.xyz, l(5, 6, 5, 0), l(11, 5, 0, 0), {}", word + std::string(3, word.back()));
  s("ubfe r3.xyz, l(5, 6, 5, 0), l(27, 21, 16, 0), {}", word + std::string(3, word.back()));
  for (const char* r : {"r2", "r3"}) {
    s("ishl r11.xyz, {}.xyzx, l(3, 2, 3, 0)", r);
    s("ushr r12.xyz, {}.xyzx, l(2, 4, 2, 0)", r);
    s("or {}.xyz, r11.xyzx, r12.xyzx", r);
  }
  if (always_four) {
    s("mov r1.w, l(0xFFFFFFFF)");
  } else {
    s("and r1.z, {}, l(0xFFFF)", word);
    s("ushr r1.w, {}, l(16)", word);
    s("ult r1.w, r1.w, r1.z");
  }
  s("imad r11.xyz, r2.xyzx, l(2, 2, 2, 0), r3.xyzx");
  s("udiv r11.xyz, null, r11.xyzx, l(3, 3, 3, 3)");
  s("iadd r12.xyz, r2.xyzx, r3.xyzx");
  s("ushr r12.xyz, r12.xyzx, l(1, 1, 1, 0)");
  s("movc r11.xyz, r1.wwww, r11.xyzx, r12.xyzx");
  s("imad r12.xyz, r3.xyzx, l(2, 2, 2, 0), r2.xyzx");
  s("udiv r12.xyz, null, r12.xyzx, l(3, 3, 3, 3)");
  const char* sources[4] = {"r2", "r3", "r11", "r12"};
  for (uint32_t i = 0; i < 4; ++i) {
    const char c = "xyzw"[i];
    s("bfi r7.{}, l(8), l(8), {}.y, {}.x", c, sources[i], sources[i]);
    s("bfi r7.{}, l(8), l(16), {}.z, r7.{}", c, sources[i], c);
    s("or r7.{}, r7.{}, l(0xFF000000)", c, c);
  }
  s("movc r7.w, r1.w, r7.w, l(0)");
}

// Texel `texel` (0-15) of the palette r7 by the 2-bit index of `indices`
// into `out`. Uses r1.xyz.
void EmitPaletteTexel(ShaderText& s, std::string_view out, const std::string& indices, uint32_t texel) {
  s("ubfe r1.x, l(2), l({}), {}", texel * 2, indices);
  s("and r1.y, r1.x, l(1)");
  s("movc r1.z, r1.y, r7.w, r7.z");
  s("movc r1.y, r1.y, r7.y, r7.x");
  s("and r1.x, r1.x, l(2)");
  s("movc {}, r1.x, r1.z, r1.y", out);
}

// Texel `texel` (0-15) of an interpolated block (a0 bits 0-7, a1 bits 8-15,
// 3-bit indices from bit 16 of the 64-bit `low`, `high`) into `out`: a0, a1,
// then ((7 - i) a0 + i a1) / 7 for i = 1-6 when a0 > a1, otherwise
// ((5 - i) a0 + i a1) / 5 for i = 1-4, 0 and 255. Uses r1, r3.
void EmitInterpolatedTexel(ShaderText& s, std::string_view out, const std::string& low, const std::string& high,
                           uint32_t texel) {
  const uint32_t bit = 16 + 3 * texel;
  if (bit + 3 <= 32) {
    s("ubfe r1.x, l(3), l({}), {}", bit, low);
  } else if (bit >= 32) {
    s("ubfe r1.x, l(3), l({}), {}", bit - 32, high);
  } else {
    s("ushr r1.x, {}, l({})", low, bit);
    s("bfi r1.x, l({}), l({}), {}, r1.x", bit + 3 - 32, 32 - bit, high);
  }
  s("ubfe r3.z, l(8), l(0), {}", low);  // a0
  s("ubfe r3.w, l(8), l(8), {}", low);  // a1
  s("iadd r1.z, r1.x, l(-1)");
  s("iadd r1.y, -r1.x, l(8)");
  s("imul null, r1.w, r1.y, r3.z");
  s("imad r1.w, r1.z, r3.w, r1.w");
  s("udiv r1.w, null, r1.w, l(7)");
  s("iadd r1.y, -r1.x, l(6)");
  s("imul null, r3.x, r1.y, r3.z");
  s("imad r3.x, r1.z, r3.w, r3.x");
  s("udiv r3.x, null, r3.x, l(5)");
  s("ieq r3.y, r1.x, l(6)");
  s("movc r3.x, r3.y, l(0), r3.x");
  s("ieq r3.y, r1.x, l(7)");
  s("movc r3.x, r3.y, l(0x000000FF), r3.x");  // movc literals are raw bits
  s("ult r3.y, r3.w, r3.z");
  s("movc r1.w, r3.y, r1.w, r3.x");
  s("ieq r3.y, r1.x, l(0)");
  s("movc r1.w, r3.y, r3.z, r1.w");
  s("ieq r3.y, r1.x, l(1)");
  s("movc {}, r3.y, r3.w, r1.w", out);
}

}  // namespace

bool HasD3D12TextureLoadShader(uint32_t index) {
  return index < TextureCache::kLoadShaderCount && GetShaderDesc(index).conversion != Conversion::kNone;
}

bool HasD3D12ScaledTextureLoadShader(uint32_t index) {
  return HasD3D12TextureLoadShader(index) && GetShaderDesc(index).scaled_variant;
}

std::string MakeD3D12TextureLoadShaderText(uint32_t index, bool scaled) {
  if (!HasD3D12TextureLoadShader(index) || (scaled && !HasD3D12ScaledTextureLoadShader(index))) return {};
  const ShaderDesc desc = GetShaderDesc(index);
  const TextureCache::LoadShaderInfo& info = TextureCache::GetLoadShaderInfo(index);
  const uint32_t b = desc.block_log2;
  const uint32_t n_log2 = info.guest_x_blocks_per_thread_log2;
  const uint32_t element_log2 = info.source_size_alignment_log2;  // 3 or 4
  const uint32_t element = 1u << element_log2;
  const uint32_t blocks_per_element = element >> b;
  const uint32_t k = info.bytes_per_guest_block;
  const bool only_16_bit_swap = b == 1;

  ShaderText s;
  s(".isgn");
  s(".osgn");
  s("cs_5_1");
  s("dcl_globalFlags refactoringAllowed");
  s("dcl_constantbuffer CB0[0:0][3], immediateIndexed, space=0");
  s("dcl_resource_buffer (uint,uint,uint,uint) T0[0:0], space=0");
  s("dcl_uav_typed_buffer (uint,uint,uint,uint) U0[0:0], space=0");
  s("dcl_input vThreadID.xyz");
  s("dcl_temps 13");
  s("dcl_thread_group 4, 32, 1");
  // r0: first block x, block row y, slice z.
  s("ishl r0.x, vThreadID.x, l({})", n_log2);
  s("mov r0.yz, vThreadID.xyzx");
  s("uge r1.xy, r0.xyxx, CB0[0][1].xyxx");
  s("or r1.x, r1.y, r1.x");
  s("if_nz r1.x");
  s("ret");
  s("endif");

  // r4.xy: the byte addresses of the two source elements.
  if (scaled) {
    // The element holding host block (x, y) is in unit u = x / j of the host
    // row (j blocks a unit): guest block gx = (u / sx) * j, guest row
    // gy = y / sy, sub-column i = u mod sx, sub-row l = y mod sy, at
    // A(gx, gy, z) * sx * sy + unit * (i * sy + l).
    s("ubfe r2.x, l(3), l(4), {}", kFlags);
    s("ubfe r2.y, l(3), l(7), {}", kFlags);
    s("udiv r2.z, r2.w, r0.y, r2.y");  // gy, l
    s("imul null, r2.w, r2.w, l({})", element);
    s("imul null, r3.w, r2.x, r2.y");  // area
    for (uint32_t e = 0; e < 2; ++e) {
      const char* out = e ? "r4.y" : "r4.x";
      s("iadd r3.z, r0.x, l({})", e * blocks_per_element);
      s("ushr r3.z, r3.z, l({})", element_log2 - b);  // u
      // (The sources and the destinations of udiv kept apart: vkd3d writes
      // the quotient before it computes the remainder.)
      s("udiv r3.x, r3.y, r3.z, r2.x");  // u / sx, i
      s("ishl r3.x, r3.x, l({})", element_log2 - b);  // gx
      EmitTiledAddress(s, out, "r3.x", "r2.z", "r0.z", b);
      s("imul null, r3.z, r3.y, r2.y");
      s("imad r3.z, r3.z, l({}), r2.w", element);
      s("imad {}, {}, r3.w, r3.z", out, out);
    }
  } else {
    s("and r1.x, {}, l(1)", kFlags);
    s("if_nz r1.x");
    EmitTiledAddress(s, "r4.x", "r0.x", "r0.y", "r0.z", b);
    // The second element, 64 bytes on for 8- and 16-bit blocks, 32 for
    // larger ones.
    s("iadd r4.y, r4.x, l({})", b <= 1 ? 64 : 32);
    s("else");
    EmitLinearAddress(s, "r4.x", "r0.x", "r0.y", "r0.z", b);
    s("iadd r4.y, r4.x, l({})", element);
    s("endif");
  }
  s("iadd r4.xy, r4.xyxx, CB0[0][0].yyyy");
  s("ushr r4.xy, r4.xyxx, l({}, {}, 0, 0)", element_log2, element_log2);
  s("ld r5.xyzw, r4.xxxx, T0[0].xyzw");
  s("ld r6.xyzw, r4.yyyy, T0[0].xyzw");

  // Byte order by the endianness in flags bits 2-3.
  if (index != 0) {
    s("ubfe r1.x, l(2), l(2), {}", kFlags);
    if (only_16_bit_swap) {
      s("ieq r1.y, r1.x, l(1)");
    } else {
      s("iadd r1.y, r1.x, l(-1)");
      s("ult r1.y, r1.y, l(2)");
    }
    s("if_nz r1.y");
    for (const char* r : {"r5", "r6"}) {
      s("ishl r2.xyzw, {}.xyzw, l(8, 8, 8, 8)", r);
      s("and r2.xyzw, r2.xyzw, l(0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00)");
      s("ushr r3.xyzw, {}.xyzw, l(8, 8, 8, 8)", r);
      s("and r3.xyzw, r3.xyzw, l(0x00FF00FF, 0x00FF00FF, 0x00FF00FF, 0x00FF00FF)");
      s("or {}.xyzw, r2.xyzw, r3.xyzw", r);
    }
    s("endif");
    if (!only_16_bit_swap) {
      s("uge r1.y, r1.x, l(2)");
      s("if_nz r1.y");
      for (const char* r : {"r5", "r6"}) {
        s("ushr r2.xyzw, {}.xyzw, l(16, 16, 16, 16)", r);
        s("bfi {}.xyzw, l(16, 16, 16, 16), l(16, 16, 16, 16), {}.xyzw, r2.xyzw", r, r);
      }
      s("endif");
    }
  }

  // The converted data as 16-byte elements in r5, r6 (and r7, r8 for the
  // shaders that widen 32-bit texels to 64 bits).
  uint32_t out_elements = 2;
  const uint32_t bits_11_11_10[3] = {11, 11, 10}, bits_10_11_11[3] = {10, 11, 11};
  switch (desc.conversion) {
    case Conversion::kCopy:
      if (index == 0) {
        s("mov r5.zw, r6.xxxy");
        out_elements = 1;
      }
      break;
    case Conversion::kSwap1555:
      EmitExchange16(s, 0x83E083E0, 0x001F001F, 10);
      break;
    case Conversion::kSwap565:
      EmitExchange16(s, 0x07E007E0, 0x001F001F, 11);
      break;
    case Conversion::kSwap4444:
      EmitExchange16(s, 0xF0F0F0F0, 0x000F000F, 8);
      break;
    case Conversion::kRotate655:
      for (const char* r : {"r5", "r6"}) {
        s("ushr r2.xyzw, {}.xyzw, l(5, 5, 5, 5)", r);
        s("and r2.xyzw, r2.xyzw, l(0x07FF07FF, 0x07FF07FF, 0x07FF07FF, 0x07FF07FF)");
        s("and r3.xyzw, {}.xyzw, l(0x001F001F, 0x001F001F, 0x001F001F, 0x001F001F)", r);
        s("ishl r3.xyzw, r3.xyzw, l(11, 11, 11, 11)");
        s("or {}.xyzw, r2.xyzw, r3.xyzw", r);
      }
      break;
    case Conversion::kGbgr:
      EmitBytePermutation(s, {0, 3, 2, 1});
      break;
    case Conversion::kBgrg:
      EmitBytePermutation(s, {2, 1, 0, 3});
      break;
    case Conversion::kDecodeGbgr:
    case Conversion::kDecodeBgrg: {
      // Byte numbers of the two texels' first three bytes; the fourth byte,
      // which the format's swizzle never reads, is written as 0xFF.
      const bool gbgr = desc.conversion == Conversion::kDecodeGbgr;
      const uint32_t texels[2][3] = {{gbgr ? 3u : 2u, gbgr ? 0u : 1u, gbgr ? 1u : 0u},
                                     {gbgr ? 3u : 2u, gbgr ? 2u : 3u, gbgr ? 1u : 0u}};
      for (uint32_t i = 0; i < 8; ++i) {
        const std::string word = fmt::format("r{}.{}", 5 + i / 4, "xyzw"[i % 4]);
        for (uint32_t t = 0; t < 2; ++t) {
          const std::string out = fmt::format("r{}.{}", 7 + i / 2, "xyzw"[(i % 2) * 2 + t]);
          s("ubfe r2.x, l(8), l({}), {}", texels[t][0] * 8, word);
          s("ubfe r2.y, l(8), l({}), {}", texels[t][1] * 8, word);
          s("ubfe r2.z, l(8), l({}), {}", texels[t][2] * 8, word);
          s("bfi r2.x, l(8), l(8), r2.y, r2.x");
          s("bfi r2.x, l(8), l(16), r2.z, r2.x");
          s("or {}, r2.x, l(0xFF000000)", out);
        }
      }
      s("mov r5.xyzw, r7.xyzw");
      s("mov r6.xyzw, r8.xyzw");
      s("mov r7.xyzw, r9.xyzw");
      s("mov r8.xyzw, r10.xyzw");
      out_elements = 4;
      break;
    }
    case Conversion::kUnorm11_11_10:
    case Conversion::kSnorm11_11_10:
    case Conversion::kUnorm10_11_11:
    case Conversion::kSnorm10_11_11: {
      const bool is_signed =
          desc.conversion == Conversion::kSnorm11_11_10 || desc.conversion == Conversion::kSnorm10_11_11;
      // Field widths from bit 0: the format names list them from the top.
      const uint32_t* bits = desc.conversion == Conversion::kUnorm11_11_10 ||
                                     desc.conversion == Conversion::kSnorm11_11_10
                                 ? bits_10_11_11
                                 : bits_11_11_10;
      // Texel i (0-7) of r5, r6 goes to half (i & 1) of element 7 + i / 2.
      for (uint32_t i = 0; i < 8; ++i) {
        const std::string word = fmt::format("r{}.{}", 5 + i / 4, "xyzw"[i % 4]);
        s("ubfe r2.x, l({}), l(0), {}", bits[0], word);
        s("ubfe r2.y, l({}), l({}), {}", bits[1], bits[0], word);
        s("ushr r2.z, {}, l({})", word, bits[0] + bits[1]);
        if (is_signed) {
          EmitWidenSigned(s, "r4", bits);
        } else {
          EmitWidenUnsigned(s, "r4", bits);
        }
        s("mov r{}.{}, r4.{}", 7 + i / 2, i & 1 ? "zw" : "xy", i & 1 ? "xxxy" : "xyxx");
      }
      s("mov r5.xyzw, r7.xyzw");
      s("mov r6.xyzw, r8.xyzw");
      s("mov r7.xyzw, r9.xyzw");
      s("mov r8.xyzw, r10.xyzw");
      out_elements = 4;
      break;
    }
    case Conversion::kDecodeDxt1:
    case Conversion::kDecodeDxt3: {
      const bool dxt3 = desc.conversion == Conversion::kDecodeDxt3;
      // Texel row r of the four blocks at H + (z * T + 4 y + r) * Q + 16 x,
      // one 16-byte element a block, rows from T on skipped.
      EmitTexelRowBase(s, k);
      // 8-byte blocks: two in each element; 16-byte ones: alpha in x and y,
      // the colour block in z and w.
      for (uint32_t j = 0; j < (1u << n_log2); ++j) {
        const uint32_t reg = dxt3 ? 5 + j : 5 + j / 2;
        const std::string colours = fmt::format("r{}.{}", reg, dxt3 || j % 2 ? 'z' : 'x');
        const std::string indices = fmt::format("r{}.{}", reg, dxt3 || j % 2 ? 'w' : 'y');
        EmitDxtColourPalette(s, colours, dxt3);
        for (uint32_t r = 0; r < 4; ++r) {
          for (uint32_t c = 0; c < 4; ++c) {
            const std::string out = fmt::format("r8.{}", "xyzw"[c]);
            EmitPaletteTexel(s, out, indices, r * 4 + c);
            if (dxt3) {
              // The texel's 4 bits (at 4 x texel number of the 64-bit
              // alpha) times 17 in the top byte.
              const uint32_t t = r * 4 + c;
              s("ubfe r1.x, l(4), l({}), r{}.{}", (t % 8) * 4, reg, t < 8 ? 'x' : 'y');
              s("imul null, r1.x, r1.x, l(17)");
              s("bfi {}, l(8), l(24), r1.x, {}", out, out);
            }
          }
          EmitTexelRowStore(s, r, j, 1);
        }
      }
      out_elements = 0;
      break;
    }
    case Conversion::kDecodeDxt5:
    case Conversion::kDecodeDxn:
    case Conversion::kDecodeDxt5a:
    case Conversion::kDecodeCtx1: {
      // Texel row r of the thread's blocks, 4 x (blocks) x k bytes, at
      // H + (z * T + 4 y + r) * Q + 4 x * k; the row is built in r8 (and
      // r9) words.
      const uint32_t blocks = 1u << n_log2;
      const uint32_t row_words = blocks * 4 * k / 4;
      EmitTexelRowBase(s, k);
      for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t j = 0; j < blocks; ++j) {
          // Words of block j: 16-byte blocks fill an element, 8-byte ones
          // half of one.
          const uint32_t reg = b == 4 ? 5 + j : 5 + j / 2;
          auto word = [&](uint32_t w) {
            return fmt::format("r{}.{}", reg, "xyzw"[b == 4 ? w : (j % 2) * 2 + w]);
          };
          if (desc.conversion == Conversion::kDecodeDxt5) EmitDxtColourPalette(s, word(2), true);
          if (desc.conversion == Conversion::kDecodeCtx1) {
            // Endpoints (R, G) = (bits 8-15, 0-7) and (24-31, 16-23); the
            // palette e0, e1, (2 e0 + e1) / 3, (e0 + 2 e1) / 3 as R8G8.
            s("ubfe r2.xy, l(8, 8, 0, 0), l(8, 0, 0, 0), {}", word(0) + std::string(3, word(0).back()));
            s("ubfe r3.xy, l(8, 8, 0, 0), l(24, 16, 0, 0), {}", word(0) + std::string(3, word(0).back()));
            s("imad r11.xy, r2.xyxx, l(2, 2, 0, 0), r3.xyxx");
            s("udiv r11.xy, null, r11.xyxx, l(3, 3, 3, 3)");
            s("imad r12.xy, r3.xyxx, l(2, 2, 0, 0), r2.xyxx");
            s("udiv r12.xy, null, r12.xyxx, l(3, 3, 3, 3)");
            const char* sources[4] = {"r2", "r3", "r11", "r12"};
            for (uint32_t i = 0; i < 4; ++i) s("bfi r7.{}, l(8), l(8), {}.y, {}.x", "xyzw"[i], sources[i], sources[i]);
          }
          for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t t = r * 4 + c;
            // Byte offset of the texel in the row and the register word.
            const uint32_t byte = (j * 4 + c) * k;
            const std::string out = fmt::format("r{}.{}", 8 + byte / 16, "xyzw"[byte / 4 % 4]);
            const bool first_in_word = byte % 4 == 0;
            switch (desc.conversion) {
              case Conversion::kDecodeDxt5:
                // RGB from the colour block, alpha interpolated.
                EmitInterpolatedTexel(s, "r2.w", word(0), word(1), t);
                EmitPaletteTexel(s, out, word(3), t);
                s("bfi {}, l(8), l(24), r2.w, {}", out, out);
                break;
              case Conversion::kDecodeDxn:
                EmitInterpolatedTexel(s, "r2.w", word(0), word(1), t);
                EmitInterpolatedTexel(s, "r2.z", word(2), word(3), t);
                s("bfi r2.w, l(8), l(8), r2.z, r2.w");
                s("bfi {}, l(16), l({}), r2.w, {}", out, byte % 4 * 8, first_in_word ? "l(0)" : out);
                break;
              case Conversion::kDecodeDxt5a:
                EmitInterpolatedTexel(s, "r2.w", word(0), word(1), t);
                s("bfi {}, l(8), l({}), r2.w, {}", out, byte % 4 * 8, first_in_word ? "l(0)" : out);
                break;
              default:  // CTX1
                EmitPaletteTexel(s, "r2.w", word(1), t);
                s("bfi {}, l(16), l({}), r2.w, {}", out, byte % 4 * 8, first_in_word ? "l(0)" : out);
                break;
            }
          }
        }
        EmitTexelRowStore(s, r, 0, (row_words + 3) / 4);
      }
      out_elements = 0;
      break;
    }
    case Conversion::kDecodeDxt3a:
    case Conversion::kDecodeDxt3aAs1111: {
      // Four 8-byte blocks of 4-bit values (texel t at bit 4t of the 64-bit
      // block); texel row r of all four in one (R8) or two (B4G4R4A4)
      // elements at H + (z * T + 4 y + r) * Q + 4 x * k.
      const bool as_1111 = desc.conversion == Conversion::kDecodeDxt3aAs1111;
      EmitTexelRowBase(s, k);
      for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t j = 0; j < 4; ++j) {
          const uint32_t reg = 5 + j / 2;
          // The row's word (R8: block j; B4G4R4A4: texels 0-1 or 2-3 of
          // block j, two words a block).
          for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t t = r * 4 + c;
            const char component = "xyzw"[(j % 2) * 2 + (t < 8 ? 0 : 1)];
            s("ubfe r1.x, l(4), l({}), r{}.{}", (t % 8) * 4, reg, component);
            std::string out;
            if (as_1111) {
              // Bit 0 to bits 12-15, bits 1-3 to bits 0-3, 4-7, 8-11.
              s("ubfe r1.y, l(1), l(1), r1.x");
              s("ubfe r1.z, l(1), l(2), r1.x");
              s("bfi r1.y, l(1), l(4), r1.z, r1.y");
              s("ubfe r1.z, l(1), l(3), r1.x");
              s("bfi r1.y, l(1), l(8), r1.z, r1.y");
              s("bfi r1.y, l(1), l(12), r1.x, r1.y");
              s("imul null, r1.x, r1.y, l(15)");
              out = fmt::format("r8.{}", "xyzw"[(j * 2 + c / 2) % 4]);
              if (j * 2 + c / 2 >= 4) out = fmt::format("r9.{}", "xyzw"[(j * 2 + c / 2) % 4]);
              s("bfi {}, l(16), l({}), r1.x, {}", out, (c % 2) * 16, c % 2 ? out : "l(0)");
            } else {
              s("imul null, r1.x, r1.x, l(17)");
              out = fmt::format("r8.{}", "xyzw"[j]);
              s("bfi {}, l(8), l({}), r1.x, {}", out, c * 8, c ? out : "l(0)");
            }
          }
        }
        EmitTexelRowStore(s, r, 0, as_1111 ? 2 : 1);
      }
      out_elements = 0;
      break;
    }
    case Conversion::kDepth24Unorm:
      // d = texel >> 8; (d + (d >> 23)) * 2^-24.
      for (const char* r : {"r5", "r6"}) {
        s("ushr r2.xyzw, {}.xyzw, l(8, 8, 8, 8)", r);
        s("ushr r3.xyzw, r2.xyzw, l(23, 23, 23, 23)");
        s("iadd r2.xyzw, r2.xyzw, r3.xyzw");
        s("utof r2.xyzw, r2.xyzw");
        s("mul {}.xyzw, r2.xyzw, l(0x33800000, 0x33800000, 0x33800000, 0x33800000)", r);
      }
      break;
    case Conversion::kDepth24Float:
      // 20e4: exponent bits 20-23 (bias 15), mantissa bits 0-19; exponent 0
      // normalised by the shift s of the highest mantissa bit to bit 20.
      for (const char* r : {"r5", "r6"}) {
        s("ushr r2.xyzw, {}.xyzw, l(8, 8, 8, 8)", r);
        s("ushr r3.xyzw, r2.xyzw, l(20, 20, 20, 20)");   // e
        s("and r2.xyzw, r2.xyzw, l(0xFFFFF, 0xFFFFF, 0xFFFFF, 0xFFFFF)");  // m
        for (char c : std::string_view("xyzw")) s("firstbit_hi r9.{}, r2.{}", c, c);
        // firstbit_hi counts from bit 31 down: s = 20 - (31 - firstbit_hi).
        s("iadd r9.xyzw, r9.xyzw, l(-11, -11, -11, -11)");  // shift s
        s("ishl r10.xyzw, r2.xyzw, r9.xyzw");
        s("and r10.xyzw, r10.xyzw, l(0xFFFFF, 0xFFFFF, 0xFFFFF, 0xFFFFF)");
        s("ieq r4.xyzw, r3.xyzw, l(0, 0, 0, 0)");
        s("movc r2.xyzw, r4.xyzw, r10.xyzw, r2.xyzw");
        s("iadd r10.xyzw, -r9.xyzw, l(1, 1, 1, 1)");
        s("movc r3.xyzw, r4.xyzw, r10.xyzw, r3.xyzw");
        // Float: exponent e + 112, mantissa m << 3.
        s("iadd r3.xyzw, r3.xyzw, l(112, 112, 112, 112)");
        s("ishl r3.xyzw, r3.xyzw, l(23, 23, 23, 23)");
        s("ishl r2.xyzw, r2.xyzw, l(3, 3, 3, 3)");
        s("or r3.xyzw, r3.xyzw, r2.xyzw");
        s("ushr r2.xyzw, {}.xyzw, l(8, 8, 8, 8)", r);
        s("movc {}.xyzw, r2.xyzw, r3.xyzw, l(0, 0, 0, 0)", r);
      }
      break;
    case Conversion::kNone:
      break;
  }

  // Host rows: block x of row y of slice z at H + (z * h + y) * Q + x * k.
  if (out_elements) s("imad r1.x, r0.z, {}, r0.y", kHeightBlocks);
  if (out_elements) {
    s("imul null, r1.y, r0.x, l({})", k);
    s("imad r1.x, r1.x, {}, r1.y", kHostPitch);
    s("iadd r1.x, r1.x, {}", kHostOffset);
    s("ushr r1.x, r1.x, l(4)");
  }
  for (uint32_t e = 0; e < out_elements; ++e) {
    if (e) s("iadd r1.x, r1.x, l(1)");
    s("store_uav_typed U0[0].xyzw, r1.xxxx, r{}.xyzw", 5 + e);
  }
  s("ret");
  s(".stat");
  return s.Take();
}

Expected<std::vector<uint8_t>> BuildD3D12TextureLoadShader(uint32_t index, bool scaled) {
  const std::string text = MakeD3D12TextureLoadShaderText(index, scaled);
  if (text.empty()) return MakeError(kErrorUnsupported, fmt::format("no texture load shader {}", index));
  return AssembleDXBC(text);
}

}  // namespace qel::gpu::d3d12
