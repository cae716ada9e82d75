#include "gpu/d3d12/d3d12_resolve_copy_shaders.h"

#include <fmt/format.h>

#include <bit>
#include <initializer_list>
#include <string_view>

#include "gpu/d3d12/d3d12_tiled_address_text.h"
#include "gpu/d3d12/dxbc/dxbc_assembler.h"

namespace qel::gpu::d3d12 {

namespace {

constexpr std::string_view kEdramInfo = "CB0[0][0].x";
constexpr std::string_view kCoordinateInfo = "CB0[0][0].y";
constexpr std::string_view kDestInfo = "CB0[0][0].z";
constexpr std::string_view kDestCoordinateInfo = "CB0[0][0].w";
constexpr std::string_view kDestBase = "CB0[0][1].x";

// Per 32-bit word of `r`: the fields of `width` bits at 0 and at `offset`
// exchanged, with r6 and r7 as temporaries.
void EmitFieldExchange(ShaderText& s, std::string_view r, uint32_t width, uint32_t offset) {
  s("ubfe r6.xyzw, l({0}, {0}, {0}, {0}), l({1}, {1}, {1}, {1}), {2}.xyzw", width, offset, r);
  s("bfi r7.xyzw, l({0}, {0}, {0}, {0}), l({1}, {1}, {1}, {1}), {2}.xyzw, {2}.xyzw", width, offset, r);
  s("bfi {2}.xyzw, l({0}, {0}, {0}, {0}), l(0, 0, 0, 0), r6.xyzw, r7.xyzw", width, offset, r);
}

// Per 32-bit word of r4 and r5 (the lanes `mask`): the two bytes of each
// 16-bit half exchanged, with r7 as the temporary.
void EmitSwapBytes(ShaderText& s, std::string_view mask) {
  for (const char* r : {"r4", "r5"}) {
    s("  ishl r7.{1}, {0}.{1}, l(8, 8, 8, 8)", r, mask);
    s("  and r7.{}, r7.xyzw, l(0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00)", mask);
    s("  ushr {0}.{1}, {0}.xyzw, l(8, 8, 8, 8)", r, mask);
    s("  and {0}.{1}, {0}.xyzw, l(0x00FF00FF, 0x00FF00FF, 0x00FF00FF, 0x00FF00FF)", r, mask);
    s("  or {0}.{1}, {0}.xyzw, r7.xyzw", r, mask);
  }
}

// With byte order `endian` in r3.z: the words of r4 and r5 taken in the
// order `swizzle`, and the byte order then acts as 2.
void EmitWordExchange(ShaderText& s, uint32_t endian, std::string_view swizzle) {
  s("ieq r3.w, r3.z, l({})", endian);
  s("if_nz r3.w");
  s("  ishl r4.xyzw, r4.{}, l(0, 0, 0, 0)", swizzle);
  s("  ishl r5.xyzw, r5.{}, l(0, 0, 0, 0)", swizzle);
  s("  mov r3.z, l(0x2)");
  s("endif");
}

// The byte order in r3.z applied to every word of r4 and r5: 1 and 2 swap
// the bytes of each half, 2 and 3 the halves.
void EmitHalfAndByteSwaps(ShaderText& s) {
  s("ieq r3.w, r3.z, l(1)");
  s("ieq r6.x, r3.z, l(2)");
  s("or r3.w, r3.w, r6.x");
  s("if_nz r3.w");
  EmitSwapBytes(s, "xyzw");
  s("endif");
  s("ieq r3.w, r3.z, l(2)");
  s("ieq r6.x, r3.z, l(3)");
  s("or r3.w, r3.w, r6.x");
  s("if_nz r3.w");
  for (const char* r : {"r4", "r5"}) {
    s("  ushr r7.xyzw, {}.xyzw, l(16, 16, 16, 16)", r);
    s("  bfi {0}.xyzw, l(16, 16, 16, 16), l(16, 16, 16, 16), {0}.xyzw, r7.xyzw", r);
  }
  s("endif");
}

// r16.xy: the draw resolution scale (1 x 1 unscaled); r16.zw: hx and hy of
// the half-pixel offset (0 without it; hx only in the threads with X = 0).
// r17.y: the words of a tile row, r17.z of a tile, r17.w of the 2048 tiles;
// r18.x: half a tile row in samples of 32 bits, r18.y the rows of a tile,
// r18.z the bytes of the 2048 tiles, r18.w -r18.x.
void EmitScale(ShaderText& s, bool scaled) {
  if (scaled) {
    s("ubfe r16.xy, l(3, 3, 0, 0), l(16, 19, 0, 0), CB0[0][0].yyyy");
    s("ubfe r17.x, l(1), l(29), {}", kEdramInfo);
    s("ushr r16.zw, r16.xxxy, l(0, 0, 1, 1)");
    s("movc r16.zw, r17.xxxx, r16.zzzw, l(0, 0, 0, 0)");
    s("ieq r17.x, vThreadID.x, l(0)");
    s("movc r16.z, r17.x, r16.z, l(0)");
  } else {
    s("mov r16.xyzw, l(0x1, 0x1, 0, 0)");
  }
  s("imul null, r17.y, r16.x, l(80)");
  s("imul null, r17.z, r17.y, r16.y");
  s("ishl r17.z, r17.z, l(4)");
  s("imul null, r17.w, r17.z, l(2048)");
  s("imul null, r18.x, r16.x, l(40)");
  s("ishl r18.y, r16.y, l(4)");
  s("ishl r18.z, r17.w, l(2)");
  s("ineg r18.w, r18.x");
}

// The thread's first scaled pixel (r0.x, r0.y) from its thread and the
// coordinate info, the row raised to hy with the half-pixel offset.
void EmitFirstPixel(ShaderText& s) {
  s("ubfe r0.zw, l(0, 0, 4, 1), l(0, 0, 0, 4), CB0[0][0].yyyy");
  s("imul null, r0.zw, r0.zzzw, r16.xxxy");
  s("imad r0.x, r0.z, l(8), r0.x");
  s("umax r17.x, vThreadID.y, r16.w");
  s("imad r0.y, r0.w, l(8), r17.x");
}

// The destination of the thread's pixels: writes of `per_store` pixels of
// 2^b bytes, the registers `data`, into elements of 2^element_log2 bytes.
// Unscaled: at B + A(dx, dy) and 32 bytes further; scaled: at the scaled
// address of each write's first pixel (units of 2^unit_log2 bytes, sx x sy
// of them for the pixels of one unscaled unit). r2, r3, r6 and r7 are free;
// r16 holds the scale.
void EmitDestination(ShaderText& s, bool scaled, uint32_t n_log2, uint32_t b, uint32_t per_store,
                     std::initializer_list<const char*> data, uint32_t element_log2, uint32_t unit_log2) {
  s("ubfe r2.xy, l(4, 4, 0, 0), l(20, 24, 0, 0), CB0[0][0].wwww");
  s("imul null, r2.xy, r2.xyxx, r16.xyxx");
  s("ishl r2.z, vThreadID.x, l({})", n_log2);
  s("imad r2.x, r2.x, l(8), r2.z");
  s("imad r2.y, r2.y, l(8), vThreadID.y");
  s("ubfe r3.xy, l(10, 10, 0, 0), l(0, 10, 0, 0), CB0[0][0].wwww");
  s("ishl r3.xy, r3.xyxx, l(5, 5, 0, 0)");
  s("ubfe r3.z, l(3), l(4), {}", kDestInfo);
  s("ubfe r3.w, l(1), l(3), {}", kDestInfo);
  if (!scaled) {
    s("if_nz r3.w");
    EmitTiled3DAddress(s, "r6.x", "r2.x", "r2.y", "r3.z", b, "r3.x", "r3.y");
    s("else");
    EmitTiled2DAddress(s, "r6.x", "r2.x", "r2.y", b, "r3.x");
    s("endif");
    s("iadd r6.x, r6.x, {}", kDestBase);
    s("ushr r6.x, r6.x, l({})", element_log2);
    bool first = true;
    for (const char* d : data) {
      if (!first) s("iadd r6.x, r6.x, l({})", 32u >> element_log2);
      first = false;
      s("store_uav_typed U0[0].xyzw, r6.xxxx, {}", d);
    }
    return;
  }
  const uint32_t j_log2 = unit_log2 - b;  // pixels of a unit, log2
  s("udiv r7.x, r7.y, r2.y, r16.y");
  uint32_t k = 0;
  for (const char* d : data) {
    // u = dx / j; the unit's unscaled pixel ((u / sx) j, dy / sy).
    s("iadd r6.y, r2.x, l({})", k++ * per_store);
    // (The quotient's register is not a source: vkd3d computes the
    // remainder after writing the quotient.)
    s("ushr r6.x, r6.y, l({})", j_log2);
    s("udiv r6.z, r6.w, r6.x, r16.x");
    s("ishl r6.z, r6.z, l({})", j_log2);
    s("if_nz r3.w");
    EmitTiled3DAddress(s, "r7.z", "r6.z", "r7.x", "r3.z", b, "r3.x", "r3.y");
    s("else");
    EmitTiled2DAddress(s, "r7.z", "r6.z", "r7.x", b, "r3.x");
    s("endif");
    s("imul null, r7.z, r7.z, r16.x");
    s("imul null, r7.z, r7.z, r16.y");
    s("imad r6.w, r6.w, r16.y, r7.y");
    s("imad r7.z, r6.w, l({}), r7.z", 1u << unit_log2);
    s("and r6.y, r6.y, l({})", (1u << j_log2) - 1);
    s("imad r7.z, r6.y, l({}), r7.z", 1u << b);
    s("ushr r7.z, r7.z, l({})", element_log2);
    s("store_uav_typed U0[0].xyzw, r7.zzzz, {}", d);
  }
}

// Moves take their literals as floats unless written in hexadecimal, so
// integer literals of moves are hexadecimal.

// The bits of a float constant.
std::string F(float v) { return fmt::format("0x{:08X}", std::bit_cast<uint32_t>(v)); }
std::string F4(float x, float y, float z, float w) {
  return fmt::format("l({}, {}, {}, {})", F(x), F(y), F(z), F(w));
}

// r9: the normalized fields of r6 (saturated, times the field's maximum, plus
// one half, truncated) shifted to their places; r9.x the first word, r9.y the
// second (fields 2 and 3) when `two_words`.
void EmitUnormPack(ShaderText& s, const float maxima[4], const uint32_t shifts[4], bool two_words) {
  s("mov_sat r9.xyzw, r6.xyzw");
  s("mul r9.xyzw, r9.xyzw, {}", F4(maxima[0], maxima[1], maxima[2], maxima[3]));
  s("add r9.xyzw, r9.xyzw, {}", F4(0.5f, 0.5f, 0.5f, 0.5f));
  s("ftou r9.xyzw, r9.xyzw");
  s("ishl r9.xyzw, r9.xyzw, l({}, {}, {}, {})", shifts[0], shifts[1], shifts[2], shifts[3]);
  if (two_words) {
    s("or r9.xy, r9.xzxx, r9.ywyy");
  } else {
    s("or r9.xy, r9.xyxx, r9.zwzz");
    s("or r9.x, r9.x, r9.y");
  }
}

// The Full copies (4-8: 8, 16, 32, 64 and 128 bits per destination pixel):
// each pixel's samples unpacked from the EDRAM format, averaged, biased and
// packed into the destination format. Floating-point steps are separate
// 32-bit operations (no refactoring allowed, so nothing is fused).
std::string MakeFullCopyShaderText(uint32_t index, bool scaled) {
  const uint32_t dest_log2 = index - 4;  // bytes per pixel, log2
  const uint32_t n = index == 4 ? 8 : (index == 8 ? 2 : 4);
  const uint32_t n_log2 = index == 4 ? 3 : (index == 8 ? 1 : 2);
  ShaderText s;
  s(".isgn");
  s(".osgn");
  s("cs_5_1");
  s("dcl_constantbuffer CB0[0:0][{}], immediateIndexed, space=0", scaled ? 1 : 2);
  s("dcl_resource_raw T0[0:0], space=0");
  s("dcl_uav_typed_buffer (uint,uint,uint,uint) U0[0:0], space=0");
  s("dcl_input vThreadID.xy");
  s("dcl_temps 19");
  s("dcl_thread_group 8, 8, 1");
  EmitScale(s, scaled);
  s("ishl r0.x, vThreadID.x, l({})", n_log2);
  s("ubfe r0.y, l(11), l(5), {}", kCoordinateInfo);
  s("ishl r0.y, r0.y, l(3)");
  s("imul null, r0.y, r0.y, r16.x");
  s("uge r0.y, r0.x, r0.y");
  s("if_nz r0.y");
  s("  ret");
  s("endif");
  // r0.xy: the first pixel (x, y).
  EmitFirstPixel(s);
  // r0.z: the first sample, r0.w the sample count, by the selection: 0-3
  // the one sample, 4 samples 0-1, 5 samples 2-3, 6 and 7 all four.
  s("ubfe r2.x, l(3), l(28), {}", kDestCoordinateInfo);
  s("ult r2.y, r2.x, l(4)");
  s("ieq r2.z, r2.x, l(5)");
  s("and r2.z, r2.z, l(2)");
  s("movc r0.z, r2.y, r2.x, r2.z");
  s("uge r2.z, r2.x, l(6)");
  s("movc r2.z, r2.z, l(0x4), l(0x2)");
  s("movc r0.w, r2.y, l(0x1), r2.z");
  // r3.x: the column shift (4x), r3.y the row shift (2x and 4x), r3.z 64
  // bits per sample, r3.w the EDRAM format.
  s("ubfe r2.x, l(2), l(10), {}", kEdramInfo);
  s("ieq r3.x, r2.x, l(2)");
  s("and r3.x, r3.x, l(1)");
  s("ine r3.y, r2.x, l(0)");
  s("and r3.y, r3.y, l(1)");
  s("ubfe r3.zw, l(0, 0, 1, 4), l(0, 0, 28, 24), CB0[0][0].xxxx");
  // r12.x: the tile width in samples, r12.y words a sample, r12.z the pitch
  // in tiles, r12.w the base tile.
  s("movc r12.xy, r3.zzzz, l(0x28, 0x2, 0, 0), l(0x50, 0x1, 0, 0)");
  s("imul null, r12.x, r12.x, r16.x");
  s("ubfe r12.zw, l(0, 0, 10, 11), l(0, 0, 0, 13), CB0[0][0].xxxx");
  // r10.y: the one factor of the bias and the averaging.
  s("ibfe r2.x, l(6), l(16), {}", kDestInfo);
  s("itof r2.x, r2.x");
  s("exp r2.x, r2.x");
  s("ieq r2.y, r0.w, l(2)");
  s("ieq r2.z, r0.w, l(4)");
  s("movc r2.y, r2.y, l({}), l({})", F(0.5f), F(1.0f));
  s("movc r2.y, r2.z, l({}), r2.y", F(0.25f));
  s("mul r10.y, r2.x, r2.y");
  // r15.x: the destination format, r15.y red/blue swap.
  s("ubfe r15.xy, l(6, 1, 0, 0), l(7, 24, 0, 0), CB0[0][0].zzzz");
  s("mov r4.xyzw, l(0, 0, 0, 0)");
  s("mov r5.xyzw, l(0, 0, 0, 0)");
  const auto format_in = [&](std::string_view reg, std::initializer_list<uint32_t> formats) {
    s("mov r14.x, l(0)");
    for (uint32_t f : formats) {
      s("ieq r14.y, {}, l({})", reg, f);
      s("or r14.x, r14.x, r14.y");
    }
    s("if_nz r14.x");
  };
  for (uint32_t i = 0; i < n; ++i) {
    // With the half-pixel offset pixels i < hx take pixel hx.
    s("umax r10.z, r16.z, l({})", i);
    s("iadd r10.z, r0.x, r10.z");
    s("mov r6.xyzw, l(0, 0, 0, 0)");
    s("mov r10.x, r0.z");
    s("iadd r10.w, r0.z, r0.w");
    s("loop");
    s("  uge r11.x, r10.x, r10.w");
    s("  breakc_nz r11.x");
    // Sample (column r2.x, row r2.y) and its EDRAM byte address r2.z.
    s("  ishl r2.x, r10.z, r3.x");
    s("  ubfe r11.x, l(1), l(1), r10.x");
    s("  iadd r2.x, r2.x, r11.x");
    s("  ishl r2.y, r0.y, r3.y");
    s("  and r11.x, r10.x, l(1)");
    s("  iadd r2.y, r2.y, r11.x");
    s("  udiv r2.z, r2.w, r2.x, r12.x");
    s("  udiv r11.x, r11.y, r2.y, r18.y");
    s("  imad r2.z, r11.x, r12.z, r2.z");
    s("  iadd r2.z, r2.z, r12.w");
    s("  imul null, r2.z, r2.z, r17.z");
    s("  imad r2.z, r11.y, r17.y, r2.z");
    s("  imad r2.z, r2.w, r12.y, r2.z");
    s("  udiv null, r2.z, r2.z, r17.w");
    s("  ishl r2.z, r2.z, l(2)");
    s("  ld_raw r8.x, r2.z, T0[0].xxxx");
    s("  iadd r2.z, r2.z, l(4)");
    s("  udiv null, r2.z, r2.z, r18.z");
    s("  ld_raw r8.y, r2.z, T0[0].xxxx");
    if (index == 4) {
      // The 8bpp copy writes R only: with red/blue swap it takes the blue
      // field in place of the red one.
      s("  if_nz r15.y");
      s("    if_nz r3.z");
      s("      mov r8.x, r8.y");
      s("    else");
      format_in("r3.w", {0, 1});
      s("        ushr r8.x, r8.x, l(16)");
      s("      else");
      format_in("r3.w", {2, 3, 10, 12});
      s("          ushr r8.x, r8.x, l(20)");
      s("        endif");
      s("      endif");
      s("    endif");
      s("  endif");
    }
    // r7: the sample's R, G, B, A.
    s("  mov r7.xyzw, l(0, 0, 0, 0)");
    format_in("r3.w", {0, 1});
    s("    ubfe r9.xyzw, l(8, 8, 8, 8), l(0, 8, 16, 24), r8.xxxx");
    s("    utof r9.xyzw, r9.xyzw");
    s("    mul r7.xyzw, r9.xyzw, {}", F4(1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f));
    s("  else");
    format_in("r3.w", {2, 10});
    s("    ubfe r9.xyzw, l(10, 10, 10, 2), l(0, 10, 20, 30), r8.xxxx");
    s("    utof r9.xyzw, r9.xyzw");
    s("    mul r7.xyzw, r9.xyzw, {}", F4(1.0f / 1023.0f, 1.0f / 1023.0f, 1.0f / 1023.0f, 1.0f / 3.0f));
    s("  else");
    format_in("r3.w", {3, 12});
    // Unsigned floats of a 3-bit exponent and a 7-bit mantissa: the bits of
    // 2^(e - 3) (1 + m / 128), or m 2^-9 for e = 0.
    s("    ubfe r9.xyz, l(10, 10, 10, 0), l(0, 10, 20, 0), r8.xxxx");
    s("    ubfe r11.xyz, l(3, 3, 3, 0), l(7, 7, 7, 0), r9.xyzx");
    s("    and r13.xyz, r9.xyzx, l(127, 127, 127, 0)");
    s("    iadd r14.xyz, r11.xyzx, l(124, 124, 124, 0)");
    s("    ishl r14.xyz, r14.xyzx, l(23, 23, 23, 0)");
    s("    ishl r9.xyz, r13.xyzx, l(16, 16, 16, 0)");
    s("    or r14.xyz, r14.xyzx, r9.xyzx");
    s("    utof r13.xyz, r13.xyzx");
    s("    mul r13.xyz, r13.xyzx, l({}, {}, {}, 0)", F(1.0f / 512), F(1.0f / 512), F(1.0f / 512));
    s("    movc r7.xyz, r11.xyzx, r14.xyzx, r13.xyzx");
    s("    ushr r9.w, r8.x, l(30)");
    s("    utof r9.w, r9.w");
    s("    mul r7.w, r9.w, l({})", F(1.0f / 3.0f));
    s("  else");
    format_in("r3.w", {4, 5});
    // Signed 16-bit fields times 32/32767, bounded below by -1.
    s("    ibfe r9.xyzw, l(16, 16, 16, 16), l(0, 16, 0, 16), r8.xxyy");
    s("    itof r9.xyzw, r9.xyzw");
    s("    mul r9.xyzw, r9.xyzw, {}", F4(32.0f / 32767.0f, 32.0f / 32767.0f, 32.0f / 32767.0f, 32.0f / 32767.0f));
    s("    max r9.xyzw, r9.xyzw, {}", F4(-1.0f, -1.0f, -1.0f, -1.0f));
    s("    ieq r11.x, r3.w, l(5)");
    s("    movc r7.xyzw, r11.xxxx, r9.xyzw, r9.xyxx");
    s("    movc r7.zw, r11.xxxx, r7.zzzw, l(0, 0, 0, 0)");
    s("  else");
    format_in("r3.w", {6, 7});
    s("    ushr r9.xyzw, r8.xxyy, l(0, 16, 0, 16)");
    s("    f16tof32 r9.xyzw, r9.xyzw");
    s("    ieq r11.x, r3.w, l(7)");
    s("    movc r7.xyzw, r11.xxxx, r9.xyzw, l(0, 0, 0, 0)");
    s("    mov r7.xy, r9.xyxx");
    s("  else");
    s("    mov r7.x, r8.x");
    s("    movc r7.y, r3.z, r8.y, l(0)");
    for (int k = 0; k < 5; ++k) s("  endif");
    s("  add r6.xyzw, r6.xyzw, r7.xyzw");
    s("  iadd r10.x, r10.x, l(1)");
    s("endloop");
    s("mul r6.xyzw, r6.xyzw, r10.yyyy");
    if (index != 4) s("movc r6.xz, r15.yyyy, r6.zyxw, r6.xyzw");
    // r9: the packed pixel.
    const auto pack_unorm = [&](float r, float g, float b, float a, uint32_t sr, uint32_t sg, uint32_t sb,
                                uint32_t sa, bool two_words) {
      const float maxima[4] = {r, g, b, a};
      const uint32_t shifts[4] = {sr, sg, sb, sa};
      EmitUnormPack(s, maxima, shifts, two_words);
    };
    const auto when_format = [&](std::initializer_list<uint32_t> formats, auto&& body) {
      format_in("r15.x", formats);
      body();
      s("else");
    };
    uint32_t open = 0;
    switch (index) {
      case 4:
        pack_unorm(255, 0, 0, 0, 0, 0, 0, 0, false);
        break;
      case 5:
        when_format({3}, [&] { pack_unorm(31, 31, 31, 1, 0, 5, 10, 15, false); }), ++open;
        when_format({4}, [&] { pack_unorm(31, 63, 31, 0, 0, 5, 11, 0, false); }), ++open;
        when_format({5}, [&] { pack_unorm(31, 31, 63, 0, 0, 5, 10, 0, false); }), ++open;
        when_format({10}, [&] { pack_unorm(255, 255, 0, 0, 0, 8, 0, 0, false); }), ++open;
        when_format({15}, [&] { pack_unorm(15, 15, 15, 15, 0, 4, 8, 12, false); }), ++open;
        when_format({24}, [&] { pack_unorm(65535, 0, 0, 0, 0, 0, 0, 0, false); }), ++open;
        s("f32tof16 r9.x, r6.x");
        break;
      case 6:
        when_format({6, 14, 50}, [&] { pack_unorm(255, 255, 255, 255, 0, 8, 16, 24, false); }), ++open;
        when_format({7, 54}, [&] { pack_unorm(1023, 1023, 1023, 3, 0, 10, 20, 30, false); }), ++open;
        when_format({16, 55}, [&] { pack_unorm(2047, 2047, 1023, 0, 0, 11, 22, 0, false); }), ++open;
        when_format({17, 56}, [&] { pack_unorm(1023, 2047, 2047, 0, 0, 10, 21, 0, false); }), ++open;
        when_format({25}, [&] { pack_unorm(65535, 65535, 0, 0, 0, 16, 0, 0, false); }), ++open;
        when_format({31}, [&] {
          s("f32tof16 r9.xy, r6.xyxx");
          s("bfi r9.x, l(16), l(16), r9.y, r9.x");
        }), ++open;
        s("mov r9.x, r6.x");
        break;
      case 7:
        when_format({26}, [&] { pack_unorm(65535, 65535, 65535, 65535, 0, 16, 0, 16, true); }), ++open;
        when_format({32}, [&] {
          s("f32tof16 r9.xyzw, r6.xyzw");
          s("bfi r9.xy, l(16, 16, 0, 0), l(16, 16, 0, 0), r9.ywyy, r9.xzxx");
        }), ++open;
        s("mov r9.xy, r6.xyxx");
        break;
      default:
        s("mov r9.xyzw, r6.xyzw");
        break;
    }
    for (uint32_t k = 0; k < open; ++k) s("endif");
    // Into its place in r4 and r5.
    static const char* kComponents = "xyzw";
    switch (index) {
      case 4:
        s("bfi r4.{0}, l(8), l({1}), r9.x, r4.{0}", kComponents[i / 4], 8 * (i % 4));
        break;
      case 5:
        s("bfi r4.{0}, l(16), l({1}), r9.x, r4.{0}", kComponents[i / 2], 16 * (i % 2));
        break;
      case 6:
        s("mov r4.{}, r9.x", kComponents[i]);
        break;
      case 7:
        s("mov r{}.{}", 4 + i / 2, i % 2 ? "zw, r9.xxxy" : "xy, r9.xyxx");
        break;
      default:
        s("mov r{}.xyzw, r9.xyzw", 4 + i);
        break;
    }
  }
  // Byte order.
  s("and r3.z, {}, l(7)", kDestInfo);
  if (index == 5) {
    s("ieq r3.w, r3.z, l(1)");
    s("if_nz r3.w");
    EmitSwapBytes(s, "xy");
    s("endif");
  } else if (index != 4) {
    if (index >= 7) EmitWordExchange(s, 4, "yxwz");
    if (index == 8) EmitWordExchange(s, 5, "wzyx");
    EmitHalfAndByteSwaps(s);
  }
  // The destination.
  switch (index) {
    case 4:
      EmitDestination(s, scaled, n_log2, 0, 8, {"r4.xyxx"}, 3, 3);
      break;
    case 5:
      EmitDestination(s, scaled, n_log2, 1, 4, {"r4.xyxx"}, 3, 4);
      break;
    case 6:
      EmitDestination(s, scaled, n_log2, 2, 4, {"r4.xyzw"}, 4, 4);
      break;
    default:
      EmitDestination(s, scaled, n_log2, dest_log2, index == 7 ? 2 : 1, {"r4.xyzw", "r5.xyzw"}, 4, 4);
      break;
  }
  s("ret");
  s(".stat");
  return s.Take();
}

}  // namespace

std::string MakeD3D12ResolveCopyShaderText(uint32_t index, bool scaled) {
  if (index > 8) return {};
  if (index >= 4) return MakeFullCopyShaderText(index, scaled);
  // The Fast copies: 8 pixels of 32 bits or 4 of 64 bits per thread, of 1x
  // and 2x surfaces (0, 2) or of 4x ones (1, 3).
  const bool is_64bpp = index >= 2;
  const bool is_4x = index == 1 || index == 3;
  const uint32_t pixels_log2 = is_64bpp ? 2 : 3;
  const uint32_t tile_width = is_64bpp ? 40 : 80;
  ShaderText s;
  s(".isgn");
  s(".osgn");
  s("cs_5_1");
  s("dcl_globalFlags refactoringAllowed");
  s("dcl_constantbuffer CB0[0:0][{}], immediateIndexed, space=0", scaled ? 1 : 2);
  s("dcl_resource_buffer (uint,uint,uint,uint) T0[0:0], space=0");
  s("dcl_uav_typed_buffer (uint,uint,uint,uint) U0[0:0], space=0");
  s("dcl_input vThreadID.xy");
  s("dcl_temps 19");
  s("dcl_thread_group 8, 8, 1");
  EmitScale(s, scaled);
  // Threads past the rectangle's width do nothing (rows are not tested).
  s("ishl r0.x, vThreadID.x, l({})", pixels_log2);
  s("ubfe r0.y, l(11), l(5), {}", kCoordinateInfo);
  s("ishl r0.y, r0.y, l(3)");
  s("imul null, r0.y, r0.y, r16.x");
  s("uge r0.y, r0.x, r0.y");
  s("if_nz r0.y");
  s("  ret");
  s("endif");
  // r0.xy: the first pixel (x, y).
  EmitFirstPixel(s);
  // r0.z: the sample, the averaging selections as one of them (5: 2, else 0).
  s("ubfe r0.z, l(3), l(28), {}", kDestCoordinateInfo);
  s("uge r0.w, r0.z, l(4)");
  s("if_nz r0.w");
  s("  ieq r0.w, r0.z, l(5)");
  s("  and r0.z, r0.w, l(2)");
  s("endif");
  s("and r2.x, r0.z, l(1)");
  if (is_4x) {
    // r0.x: the first sample column 2x, r0.w the sample's column in the
    // pair (s >> 1 & 1); r0.y: the sample row 2y + (s & 1).
    s("ishl r0.x, r0.x, l(1)");
    s("ubfe r0.w, l(1), l(1), r0.z");
    s("imad r0.y, r0.y, l(2), r2.x");
  } else {
    // r0.y: the sample row, 2y + (s & 1) at 2x, else y + (s & 1).
    s("ubfe r0.w, l(2), l(10), {}", kEdramInfo);
    s("ieq r2.y, r0.w, l(1)");
    s("ishl r2.z, r0.y, l(1)");
    s("movc r2.z, r2.y, r2.z, r0.y");
    s("iadd r0.y, r2.z, r2.x");
  }
  // r2.x: the tile, r2.y the row in it, r2.w the sample column in it.
  s("imul null, r17.x, r16.x, l({})", tile_width);
  s("udiv r2.x, r2.y, r0.y, r18.y");
  s("udiv r2.z, r2.w, r0.x, r17.x");
  s("ubfe r3.xy, l(10, 11, 0, 0), l(0, 13, 0, 0), CB0[0][0].xxxx");
  s("imad r2.x, r2.x, r3.x, r2.z");
  s("iadd r2.x, r2.x, r3.y");
  // r2.x: the tile's first word, r2.y the row's.
  s("imul null, r2.x, r2.x, r17.z");
  s("imad r2.y, r2.y, r17.y, r2.x");
  // The element of the words of sample column `column` (a register) of the
  // row into `out`, modulo the 2048 tiles of 1280 words: 16-byte elements,
  // or 8-byte ones for 64-bit 4x; depth halves exchanged for 32 bits.
  const auto element = [&](std::string_view out, std::string_view column) {
    if (!is_64bpp) {
      s("iadd r3.w, {}, l(0)", column);
      s("ubfe r3.z, l(1), l(12), {}", kEdramInfo);
      s("if_nz r3.z");
      s("  uge r3.z, r3.w, r18.x");
      s("  movc r3.z, r3.z, r18.w, r18.x");
      s("  iadd r3.w, r3.w, r3.z");
      s("endif");
      s("iadd {}, r2.y, r3.w", out);
    } else {
      s("imad {}, {}, l(2), r2.y", out, column);
    }
    s("udiv null, {0}, {0}, r17.w", out);
    s("ushr {0}, {0}, l({1})", out, is_4x && is_64bpp ? 1 : 2);
  };
  if (!is_4x) {
    // Eight consecutive words.
    element("r2.x", "r2.w");
    s("ld r4.xyzw, r2.xxxx, T0[0].xyzw");
    s("iadd r2.x, r2.x, l(1)");
    s("ld r5.xyzw, r2.xxxx, T0[0].xyzw");
  } else if (!is_64bpp) {
    // Every other word of sixteen: four elements, each in one half of the
    // tile row, then the words of the sample's column in its pair.
    const char* loaded[4] = {"r8", "r9", "r10", "r11"};
    for (uint32_t e = 0; e < 4; ++e) {
      s("iadd r2.z, r2.w, l({})", 4 * e);
      element("r2.x", "r2.z");
      s("ld {}.xyzw, r2.xxxx, T0[0].xyzw", loaded[e]);
    }
    s("movc r4.xy, r0.wwww, r8.ywyy, r8.xzxx");
    s("movc r4.zw, r0.wwww, r9.yyyw, r9.xxxz");
    s("movc r5.xy, r0.wwww, r10.ywyy, r10.xzxx");
    s("movc r5.zw, r0.wwww, r11.yyyw, r11.xxxz");
  } else {
    // Four samples of two words, two columns apart.
    s("iadd r2.w, r2.w, r0.w");
    const char* halves[4] = {"r4.xy", "r4.zw", "r5.xy", "r5.zw"};
    const char* swizzles[4] = {"xyxx", "xxxy", "xyxx", "xxxy"};
    for (uint32_t k = 0; k < 4; ++k) {
      s("iadd r2.z, r2.w, l({})", 2 * k);
      element("r2.x", "r2.z");
      s("ld r6.xyzw, r2.xxxx, T0[0].xyzw");
      // Integer moves keep every bit.
      s("ishl {}, r6.{}, l(0, 0, 0, 0)", halves[k], swizzles[k]);
    }
  }
  if (scaled) {
    // With the half-pixel offset pixels i < hx take pixel hx.
    for (uint32_t hx = 1; hx <= 3; ++hx) {
      s("ieq r3.z, r16.z, l({})", hx);
      if (!is_64bpp) {
        s("movc r4.{0}, r3.zzzz, r4.{1}, r4.xyzw", std::string_view("xyz").substr(0, hx),
          std::string(4, "xyzw"[hx]));
      } else if (hx == 1) {
        s("movc r4.xy, r3.zzzz, r4.zwzz, r4.xyxx");
      } else if (hx == 2) {
        s("movc r4.xyzw, r3.zzzz, r5.xyxy, r4.xyzw");
      } else {
        s("movc r4.xyzw, r3.zzzz, r5.zwzw, r4.xyzw");
        s("movc r5.xy, r3.zzzz, r5.zwzz, r5.xyxx");
      }
    }
  }
  // Red and blue swapped by the EDRAM format: bytes 0 and 2 (k_8_8_8_8 and
  // its gamma form), the 10-bit fields at 0 and 20 (the 2_10_10_10
  // formats), or the low halves of a sample's two words (the 16-bit
  // four-component formats).
  s("ubfe r3.z, l(1), l(24), {}", kDestInfo);
  s("if_nz r3.z");
  s("  ubfe r3.w, l(4), l(24), {}", kEdramInfo);
  const auto when_format = [&](uint32_t formats, auto&& body) {
    s("  ushr r3.z, l(0x{:X}), r3.w", formats);
    s("  and r3.z, r3.z, l(1)");
    s("  if_nz r3.z");
    body();
    s("  endif");
  };
  if (is_64bpp) {
    when_format((1u << 5) | (1u << 7), [&] {
      s("    ishl r6.xyzw, r4.yxwz, l(0, 0, 0, 0)");
      s("    bfi r4.xyzw, l(16, 16, 16, 16), l(0, 0, 0, 0), r6.xyzw, r4.xyzw");
      s("    ishl r6.xyzw, r5.yxwz, l(0, 0, 0, 0)");
      s("    bfi r5.xyzw, l(16, 16, 16, 16), l(0, 0, 0, 0), r6.xyzw, r5.xyzw");
    });
  } else {
    when_format((1u << 0) | (1u << 1), [&] {
      EmitFieldExchange(s, "r4", 8, 16);
      EmitFieldExchange(s, "r5", 8, 16);
    });
    when_format((1u << 2) | (1u << 3) | (1u << 10) | (1u << 12), [&] {
      EmitFieldExchange(s, "r4", 10, 20);
      EmitFieldExchange(s, "r5", 10, 20);
    });
  }
  s("endif");
  // Byte order: 1 and 2 swap the bytes of each half, 2 and 3 the halves; 4
  // (64 bits) exchanges the words of each sample and then acts as 2.
  s("and r3.z, {}, l(7)", kDestInfo);
  if (is_64bpp) EmitWordExchange(s, 4, "yxwz");
  EmitHalfAndByteSwaps(s);
  // The first half of the pixels, and the rest after them.
  EmitDestination(s, scaled, pixels_log2, is_64bpp ? 3 : 2, is_64bpp ? 2 : 4, {"r4.xyzw", "r5.xyzw"}, 4, 4);
  s("ret");
  s(".stat");
  return s.Take();
}

Expected<std::vector<uint8_t>> BuildD3D12ResolveCopyShader(uint32_t index, bool scaled) {
  const std::string text = MakeD3D12ResolveCopyShaderText(index, scaled);
  if (text.empty()) return MakeError(kErrorUnsupported, fmt::format("no resolve copy shader {}", index));
  return AssembleDXBC(text);
}

}  // namespace qel::gpu::d3d12
