#include "gpu/d3d12/d3d12_resolve_copy_shaders.h"

#include <fmt/format.h>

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

}  // namespace

bool HasD3D12ResolveCopyShader(uint32_t index, bool scaled) { return !scaled && index <= 3; }

std::string MakeD3D12ResolveCopyShaderText(uint32_t index, bool scaled) {
  if (!HasD3D12ResolveCopyShader(index, scaled)) return {};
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
  s("dcl_constantbuffer CB0[0:0][2], immediateIndexed, space=0");
  s("dcl_resource_buffer (uint,uint,uint,uint) T0[0:0], space=0");
  s("dcl_uav_typed_buffer (uint,uint,uint,uint) U0[0:0], space=0");
  s("dcl_input vThreadID.xy");
  s("dcl_temps 12");
  s("dcl_thread_group 8, 8, 1");
  // Threads past the rectangle's width do nothing (rows are not tested).
  s("ishl r0.x, vThreadID.x, l({})", pixels_log2);
  s("ubfe r0.y, l(11), l(5), {}", kCoordinateInfo);
  s("ishl r0.y, r0.y, l(3)");
  s("uge r0.y, r0.x, r0.y");
  s("if_nz r0.y");
  s("  ret");
  s("endif");
  // r0.xy: the first pixel (x, y).
  s("ubfe r0.zw, l(0, 0, 4, 1), l(0, 0, 0, 4), CB0[0][0].yyyy");
  s("imad r0.x, r0.z, l(8), r0.x");
  s("imad r0.y, r0.w, l(8), vThreadID.y");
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
  s("udiv r2.x, r2.y, r0.y, l(16)");
  s("udiv r2.z, r2.w, r0.x, l({})", tile_width);
  s("ubfe r3.xy, l(10, 11, 0, 0), l(0, 13, 0, 0), CB0[0][0].xxxx");
  s("imad r2.x, r2.x, r3.x, r2.z");
  s("iadd r2.x, r2.x, r3.y");
  // r2.x: the tile's first word, r2.y the row's.
  s("imul null, r2.x, r2.x, l(1280)");
  s("imad r2.y, r2.y, l(80), r2.x");
  // The element of the words of sample column `column` (a register) of the
  // row into `out`, modulo the 2048 tiles of 1280 words: 16-byte elements,
  // or 8-byte ones for 64-bit 4x; depth halves exchanged for 32 bits.
  const auto element = [&](std::string_view out, std::string_view column) {
    if (!is_64bpp) {
      s("iadd r3.w, {}, l(0)", column);
      s("ubfe r3.z, l(1), l(12), {}", kEdramInfo);
      s("if_nz r3.z");
      s("  uge r3.z, r3.w, l(40)");
      s("  movc r3.z, r3.z, l(0xFFFFFFD8), l(0x28)");
      s("  iadd r3.w, r3.w, r3.z");
      s("endif");
      s("iadd {}, r2.y, r3.w", out);
    } else {
      s("imad {}, {}, l(2), r2.y", out, column);
    }
    s("udiv null, {0}, {0}, l(2621440)", out);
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
  if (is_64bpp) {
    s("ieq r3.w, r3.z, l(4)");
    s("if_nz r3.w");
    s("  ishl r4.xyzw, r4.yxwz, l(0, 0, 0, 0)");
    s("  ishl r5.xyzw, r5.yxwz, l(0, 0, 0, 0)");
    s("  mov r3.z, l(0x2)");
    s("endif");
  }
  s("ieq r3.w, r3.z, l(1)");
  s("ieq r6.x, r3.z, l(2)");
  s("or r3.w, r3.w, r6.x");
  s("if_nz r3.w");
  for (const char* r : {"r4", "r5"}) {
    s("  ishl r7.xyzw, {}.xyzw, l(8, 8, 8, 8)", r);
    s("  and r7.xyzw, r7.xyzw, l(0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00)");
    s("  ushr {0}.xyzw, {0}.xyzw, l(8, 8, 8, 8)", r);
    s("  and {0}.xyzw, {0}.xyzw, l(0x00FF00FF, 0x00FF00FF, 0x00FF00FF, 0x00FF00FF)", r);
    s("  or {0}.xyzw, {0}.xyzw, r7.xyzw", r);
  }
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
  // The destination pixel (r2.x, r2.y) of the first pixel, its pitch r3.x,
  // its height r3.y and slice r3.z; r6.x its 16-byte element.
  s("ubfe r2.xy, l(4, 4, 0, 0), l(20, 24, 0, 0), CB0[0][0].wwww");
  s("ishl r2.z, vThreadID.x, l({})", pixels_log2);
  s("imad r2.x, r2.x, l(8), r2.z");
  s("imad r2.y, r2.y, l(8), vThreadID.y");
  s("ubfe r3.xy, l(10, 10, 0, 0), l(0, 10, 0, 0), CB0[0][0].wwww");
  s("ishl r3.xy, r3.xyxx, l(5, 5, 0, 0)");
  s("ubfe r3.z, l(3), l(4), {}", kDestInfo);
  s("ubfe r3.w, l(1), l(3), {}", kDestInfo);
  const uint32_t block_log2 = is_64bpp ? 3 : 2;
  s("if_nz r3.w");
  EmitTiled3DAddress(s, "r6.x", "r2.x", "r2.y", "r3.z", block_log2, "r3.x", "r3.y");
  s("else");
  EmitTiled2DAddress(s, "r6.x", "r2.x", "r2.y", block_log2, "r3.x");
  s("endif");
  // The first half of the pixels, and the rest 32 bytes further.
  s("iadd r6.x, r6.x, {}", kDestBase);
  s("ushr r6.x, r6.x, l(4)");
  s("store_uav_typed U0[0].xyzw, r6.xxxx, r4.xyzw");
  s("iadd r6.x, r6.x, l(2)");
  s("store_uav_typed U0[0].xyzw, r6.xxxx, r5.xyzw");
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
