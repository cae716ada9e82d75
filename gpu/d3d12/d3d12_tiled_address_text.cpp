// The guest's 2D- and 3D-tiled addresses as DXBC assembly text.

#include "gpu/d3d12/d3d12_tiled_address_text.h"

namespace qel::gpu::d3d12 {

void EmitTiled2DAddress(ShaderText& s, std::string_view out, std::string_view x, std::string_view y, uint32_t b,
                        std::string_view pitch) {
  // macro = ((x >> 5) + (y >> 5) * (pitch >> 5)) << (b + 7)
  s("ushr r1.x, {}, l(5)", x);
  s("ushr r1.y, {}, l(5)", y);
  s("ushr r1.z, {}, l(5)", pitch);
  s("imad r1.x, r1.y, r1.z, r1.x");
  s("ishl r1.x, r1.x, l({})", b + 7);
  // micro = ((x & 7) + ((y & 14) << 2)) << b
  s("and r1.y, {}, l(7)", x);
  s("and r1.z, {}, l(14)", y);
  s("imad r1.y, r1.z, l(4), r1.y");
  s("ishl r1.y, r1.y, l({})", b);
  // o = macro + ((micro & ~15) << 1) + (micro & 15) + ((y & 1) << 4)
  s("and r1.z, r1.y, l(0xFFFFFFF0)");
  s("imad r1.x, r1.z, l(2), r1.x");
  s("and r1.y, r1.y, l(15)");
  s("iadd r1.x, r1.x, r1.y");
  s("and r1.z, {}, l(1)", y);
  s("imad r1.x, r1.z, l(16), r1.x");
  // ((o & ~511) << 3) + ((y & 16) << 7) + ((o & 448) << 2)
  //   + (((((y & 8) >> 2) + (x >> 3)) & 3) << 6) + (o & 63)
  s("and r1.y, r1.x, l(0xFFFFFE00)");
  s("ishl {}, r1.y, l(3)", out);
  s("and r1.y, {}, l(16)", y);
  s("imad {}, r1.y, l(128), {}", out, out);
  s("and r1.y, r1.x, l(448)");
  s("imad {}, r1.y, l(4), {}", out, out);
  s("and r1.y, {}, l(8)", y);
  s("ushr r1.y, r1.y, l(2)");
  s("ushr r1.z, {}, l(3)", x);
  s("iadd r1.y, r1.y, r1.z");
  s("and r1.y, r1.y, l(3)");
  s("imad {}, r1.y, l(64), {}", out, out);
  s("and r1.y, r1.x, l(63)");
  s("iadd {}, {}, r1.y", out, out);
}

void EmitTiled3DAddress(ShaderText& s, std::string_view out, std::string_view x, std::string_view y,
                        std::string_view z, uint32_t b, std::string_view pitch, std::string_view z_stride) {
  // outer = ((y >> 4) + (z >> 2) * (z stride >> 4)) * (pitch >> 5)
  s("ushr r1.x, {}, l(4)", y);
  s("ushr r1.y, {}, l(2)", z);
  s("ushr r1.z, {}, l(4)", z_stride);
  s("imad r1.x, r1.y, r1.z, r1.x");
  s("ushr r1.z, {}, l(5)", pitch);
  s("imul null, r1.x, r1.x, r1.z");
  // macro = ((x >> 5) + outer) << (b + 7)
  s("ushr r1.y, {}, l(5)", x);
  s("iadd r1.x, r1.x, r1.y");
  s("ishl r1.x, r1.x, l({})", b + 7);
  // micro = ((x & 7) + ((y & 6) << 2)) << b
  s("and r1.y, {}, l(7)", x);
  s("and r1.z, {}, l(6)", y);
  s("imad r1.y, r1.z, l(4), r1.y");
  s("ishl r1.y, r1.y, l({})", b);
  // s = ((y >> 3) + (z >> 2)) & 1; o1 = s + ((((x >> 3) + (s << 1)) & 3) << 1)
  s("ushr r1.z, {}, l(3)", y);
  s("ushr r1.w, {}, l(2)", z);
  s("iadd r1.z, r1.z, r1.w");
  s("and r1.z, r1.z, l(1)");
  s("ushr r1.w, {}, l(3)", x);
  s("imad r1.w, r1.z, l(2), r1.w");
  s("and r1.w, r1.w, l(3)");
  s("imad r1.z, r1.w, l(2), r1.z");
  // o2 = ((macro + (micro & ~15)) << 1) + (micro & 15) + ((z & 3) << (b + 6))
  //   + ((y & 1) << 4)
  s("and r1.w, r1.y, l(0xFFFFFFF0)");
  s("iadd r1.x, r1.x, r1.w");
  s("ishl r1.x, r1.x, l(1)");
  s("and r1.w, r1.y, l(15)");
  s("iadd r1.x, r1.x, r1.w");
  s("and r1.w, {}, l(3)", z);
  s("ishl r1.w, r1.w, l({})", b + 6);
  s("iadd r1.x, r1.x, r1.w");
  s("and r1.w, {}, l(1)", y);
  s("imad r1.x, r1.w, l(16), r1.x");
  // a = ((o1 & 1) << 3) + ((o2 >> 6) & 7); a = (a << 3) + (o1 & ~1);
  // a = (a << 2) + (o2 & ~511); address = (a << 3) + (o2 & 63)
  s("and r1.y, r1.z, l(1)");
  s("ishl r1.y, r1.y, l(3)");
  s("ushr r1.w, r1.x, l(6)");
  s("and r1.w, r1.w, l(7)");
  s("iadd r1.y, r1.y, r1.w");
  s("and r1.w, r1.z, l(0xFFFFFFFE)");
  s("imad r1.y, r1.y, l(8), r1.w");
  s("and r1.w, r1.x, l(0xFFFFFE00)");
  s("imad r1.y, r1.y, l(4), r1.w");
  s("and r1.w, r1.x, l(63)");
  s("imad {}, r1.y, l(8), r1.w", out);
}

}  // namespace qel::gpu::d3d12
