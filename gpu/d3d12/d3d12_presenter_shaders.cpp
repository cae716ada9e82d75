#include "gpu/d3d12/d3d12_presenter_shaders.h"

#include <bit>

#include <fmt/format.h>

#include "gpu/d3d12/d3d12_tiled_address_text.h"
#include "gpu/d3d12/dxbc/dxbc_assembler.h"

namespace qel::gpu::d3d12 {

namespace {

// Each k once; the first row is fixed, the others spread the values in a
// blue-noise-like order.
constexpr std::array<uint8_t, 256> kDitherTable = {
    62,  185, 238, 26,  211, 88,  197, 37,  216, 161, 207, 23,  166, 109, 200, 35,  222, 92,  136, 49,  156, 59,
    168, 96,  250, 56,  121, 93,  221, 1,   82,  130, 174, 42,  199, 108, 242, 18,  224, 125, 179, 8,   147, 192,
    51,  139, 235, 24,  150, 249, 12,  71,  186, 138, 67,  28,  85,  212, 75,  32,  245, 72,  183, 98,  58,  118,
    143, 220, 89,  115, 232, 194, 154, 114, 231, 170, 123, 155, 20,  217, 188, 84,  205, 33,  165, 4,   177, 43,
    253, 19,  60,  95,  6,   206, 106, 38,  234, 7,   175, 68,  246, 53,  103, 134, 79,  204, 132, 225, 191, 65,
    254, 162, 131, 46,  110, 228, 127, 148, 215, 13,  160, 50,  178, 40,  145, 31,  119, 77,  213, 153, 190, 97,
    27,  195, 83,  237, 193, 100, 244, 112, 87,  236, 182, 15,  57,  243, 76,  11,  172, 63,  41,  116, 29,  149,
    0,   171, 22,  203, 157, 99,  140, 30,  202, 133, 251, 219, 164, 135, 210, 90,  64,  214, 142, 78,  39,  223,
    184, 104, 163, 54,  111, 91,  9,   240, 52,  176, 230, 120, 48,  247, 129, 2,   241, 81,  229, 16,  208, 141,
    196, 80,  21,  107, 159, 10,  189, 105, 173, 61,  25,  126, 44,  180, 69,  34,  167, 122, 187, 255, 36,  86,
    226, 74,  209, 144, 227, 201, 151, 102, 252, 218, 55,  233, 70,  137, 198, 124, 146, 17,  45,  94,  117, 5,
    73,  169, 128, 3,   113, 152, 14,  101, 47,  239, 66,  181, 248, 158,
};

constexpr float kDitherScale = 1.0f / (255.0f * 256.0f);
constexpr float kDitherBias = -0.5f / 256.0f;

// The bits of a float as an immediate.
std::string F(float value) { return fmt::format("0x{:08X}", std::bit_cast<uint32_t>(value)); }
std::string F4(float x, float y, float z, float w) { return fmt::format("l({}, {}, {}, {})", F(x), F(y), F(z), F(w)); }

using Text = ShaderText;

bool IsDithered(uint32_t effect) { return effect == 1 || effect == 3 || effect == 5 || effect == 8; }

// The plain form of an effect.
uint32_t BaseEffect(uint32_t effect) { return IsDithered(effect) ? effect - 1 : effect; }

// The output pixel into r0.xy (integers): the position less the offset at
// CB0[0][0].xy (none for EASU).
void EmitOutputPixel(Text& t, bool offset) {
  t("ftoi r0.xy, v0.xyxx");
  if (offset) {
    t("ineg r1.xy, CB0[0][0].xyxx");
    t("iadd r0.xy, r0.xyxx, r1.xyxx");
  }
}

// Loads the source texel at the output pixel plus (dx, dy), or at register
// `base` plus it, into `target` (zero outside the source, as loads read).
void EmitLoad(Text& t, const std::string& target, const std::string& base, int dx, int dy) {
  t("iadd r1.xy, {}.xyxx, l({}, {}, 0, 0)", base, dx, dy);
  t("mov r1.zw, l(0, 0, 0, 0)");
  t("ld {}.xyzw, r1.xyzw, T0[0].xyzw", target);
}

// The dither table as 64 words of four k each, in x0.
void EmitDitherTableSetup(Text& t) {
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t word = uint32_t(kDitherTable[i * 4]) | uint32_t(kDitherTable[i * 4 + 1]) << 8 |
                          uint32_t(kDitherTable[i * 4 + 2]) << 16 | uint32_t(kDitherTable[i * 4 + 3]) << 24;
    t("mov x0[{}].x, l(0x{:08X})", i, word);
  }
}

// The dither value of the output pixel r0.xy into r1.x.
void EmitDitherValue(Text& t) {
  t("and r1.xy, r0.xyxx, l(15, 15, 0, 0)");
  t("ishl r1.y, r1.y, l(4)");
  t("or r1.x, r1.x, r1.y");
  t("ushr r1.y, r1.x, l(2)");
  t("mov r1.z, x0[r1.y + 0].x");
  t("and r1.w, r1.x, l(3)");
  t("ishl r1.w, r1.w, l(3)");
  t("ubfe r1.x, l(8), r1.w, r1.z");
  t("utof r1.x, r1.x");
  t("mad r1.x, r1.x, l({}), l({})", F(kDitherScale), F(kDitherBias));
}

// The result in `color`.xyz to o0 with alpha 1, dithered when asked.
void EmitOutput(Text& t, const std::string& color, bool dither) {
  if (dither) {
    EmitDitherValue(t);
    t("add_sat o0.xyz, {}.xyzx, r1.xxxx", color);
  } else {
    t("mov o0.xyz, {}.xyzx", color);
  }
  t("mov o0.w, l({})", F(1.0f));
}

// Bilinear: the source at (p + 0.5) / output size, color in r2.
void EmitBilinear(Text& t) {
  t("itof r2.xy, r0.xyxx");
  t("add r2.xy, r2.xyxx, {}", F4(0.5f, 0.5f, 0.0f, 0.0f));
  t("mul r2.xy, r2.xyxx, CB0[0][0].zwzz");
  t("sample_l r2.xyzw, r2.xyxx, T0[0].xyzw, S0[0], l({})", F(0.0f));
}

// Squared texels, as the sharpening's linear light.
void EmitSquare(Text& t, const std::string& reg) { t("mul {0}.xyz, {0}.xyzx, {0}.xyzx", reg); }

// Contrast adaptive sharpening of the cross b d e f h (r2 to r6), result in
// r2 (still squared). The sharpness setup is `peak`.
void EmitCasSharpen(Text& t, const std::string& peak) {
  EmitLoad(t, "r2", "r0", 0, -1);
  EmitLoad(t, "r3", "r0", -1, 0);
  EmitLoad(t, "r4", "r0", 0, 0);
  EmitLoad(t, "r5", "r0", 1, 0);
  EmitLoad(t, "r6", "r0", 0, 1);
  for (const char* reg : {"r2", "r3", "r4", "r5", "r6"}) EmitSquare(t, reg);
  // The green channel's minimum and maximum.
  t("min r7.x, r2.y, r3.y");
  t("min r7.x, r7.x, r4.y");
  t("min r7.x, r7.x, r5.y");
  t("min r7.x, r7.x, r6.y");
  t("max r7.y, r2.y, r3.y");
  t("max r7.y, r7.y, r4.y");
  t("max r7.y, r7.y, r5.y");
  t("max r7.y, r7.y, r6.y");
  // amp = sqrt(saturate(min(mn, 1 - mx) / mx)), w = amp * peak.
  t("add r7.z, -r7.y, l({})", F(1.0f));
  t("min r7.z, r7.x, r7.z");
  t("div_sat r7.z, r7.z, r7.y");
  t("sqrt r7.z, r7.z");
  t("mul r7.z, r7.z, {}", peak);
  t("mad r7.w, r7.z, l({}), l({})", F(4.0f), F(1.0f));
  t("add r8.xyz, r2.xyzx, r3.xyzx");
  t("add r8.xyz, r8.xyzx, r5.xyzx");
  t("add r8.xyz, r8.xyzx, r6.xyzx");
  t("mad r8.xyz, r8.xyzx, r7.zzzz, r4.xyzx");
  t("div_sat r2.xyz, r8.xyzx, r7.wwww");
}

// Resampling contrast adaptive sharpening, result in r2 (still squared).
// CB0[0][0].zw is input / output size, CB0[0][1].x the sharpness setup.
void EmitCasResample(Text& t) {
  // pp = (p + 0.5) * ratio - 0.5; fp = floor(pp) into r14.xy (integers),
  // the fraction into r15.xy.
  t("itof r15.xy, r0.xyxx");
  t("add r15.xy, r15.xyxx, {}", F4(0.5f, 0.5f, 0.0f, 0.0f));
  t("mad r15.xy, r15.xyxx, CB0[0][0].zwzz, {}", F4(-0.5f, -0.5f, 0.0f, 0.0f));
  t("round_ni r15.zw, r15.xxxy");
  t("add r15.xy, r15.xyxx, -r15.zwzz");
  t("ftoi r14.xy, r15.zwzz");
  //    b c      r2 r3
  //  e f g h    r4 r5 r6 r7
  //  i j k l    r8 r9 r10 r11
  //    n o      r12 r13
  static constexpr int kTaps[12][2] = {{0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {2, 0},
                                       {-1, 1}, {0, 1},  {1, 1},  {2, 1}, {0, 2}, {1, 2}};
  for (int i = 0; i < 12; ++i) {
    const std::string reg = fmt::format("r{}", 2 + i);
    EmitLoad(t, reg, "r14", kTaps[i][0], kTaps[i][1]);
    EmitSquare(t, reg);
  }
  // The crosses around f, g, j, k: {center, up, left, right, down}; their
  // green minimum in r16, maximum in r17 (x f, y g, z j, w k).
  struct Cross {
    const char* center;
    const char* up;
    const char* left;
    const char* right;
    const char* down;
  };
  static constexpr Cross kCrosses[4] = {{"r5", "r2", "r4", "r6", "r9"},
                                        {"r6", "r3", "r5", "r7", "r10"},
                                        {"r9", "r5", "r8", "r10", "r12"},
                                        {"r10", "r6", "r9", "r11", "r13"}};
  static constexpr char kLane[4] = {'x', 'y', 'z', 'w'};
  for (int q = 0; q < 4; ++q) {
    const Cross& c = kCrosses[q];
    const char l = kLane[q];
    t("min r16.{0}, {1}.y, {2}.y", l, c.center, c.left);
    t("min r16.{0}, r16.{0}, {1}.y", l, c.right);
    t("min r16.{0}, r16.{0}, {1}.y", l, c.up);
    t("min r16.{0}, r16.{0}, {1}.y", l, c.down);
    t("max r17.{0}, {1}.y, {2}.y", l, c.center, c.left);
    t("max r17.{0}, r17.{0}, {1}.y", l, c.right);
    t("max r17.{0}, r17.{0}, {1}.y", l, c.up);
    t("max r17.{0}, r17.{0}, {1}.y", l, c.down);
  }
  // amp = sqrt(saturate(min(mn, 1 - mx) / mx)); w = amp * peak into r18.
  t("add r18.xyzw, -r17.xyzw, l({0}, {0}, {0}, {0})", F(1.0f));
  t("min r18.xyzw, r16.xyzw, r18.xyzw");
  t("div_sat r18.xyzw, r18.xyzw, r17.xyzw");
  t("sqrt r18.xyzw, r18.xyzw");
  t("mul r18.xyzw, r18.xyzw, CB0[0][1].xxxx");
  // Bilinear shares s t u v into r19, each thinned by 1 / (1/32 + mx - mn).
  t("add r20.xy, -r15.xyxx, {}", F4(1.0f, 1.0f, 0.0f, 0.0f));
  t("mul r19.x, r20.x, r20.y");
  t("mul r19.y, r15.x, r20.y");
  t("mul r19.z, r20.x, r15.y");
  t("mul r19.w, r15.x, r15.y");
  t("add r20.xyzw, r17.xyzw, -r16.xyzw");
  t("add r20.xyzw, r20.xyzw, l({0}, {0}, {0}, {0})", F(1.0f / 32.0f));
  t("div r19.xyzw, r19.xyzw, r20.xyzw");
  // Tap weights: qbe = wf s, qch = wg t, qf = wg t + wj u + s,
  // qg = wf s + wk v + t, qj = wf s + wk v + u, qk = wg t + wj u + v,
  // qin = wj u, qlo = wk v.
  t("mul r20.xyzw, r18.xyzw, r19.xyzw");  // wf s, wg t, wj u, wk v
  t("add r21.x, r20.y, r20.z");
  t("add r21.y, r20.x, r20.w");
  t("add r22.x, r21.x, r19.x");  // qf
  t("add r22.y, r21.y, r19.y");  // qg
  t("add r22.z, r21.y, r19.z");  // qj
  t("add r22.w, r21.x, r19.w");  // qk
  // rcpW = 1 / (2 (wf s + wg t + wj u + wk v) + s + t + u + v).
  t("add r21.z, r21.x, r21.y");
  t("add r21.w, r19.x, r19.y");
  t("add r21.w, r21.w, r19.z");
  t("add r21.w, r21.w, r19.w");
  t("mad r21.z, r21.z, l({}), r21.w", F(2.0f));
  // The sum, pairs of taps with one weight first.
  t("add r23.xyz, r2.xyzx, r4.xyzx");
  t("mul r23.xyz, r23.xyzx, r20.xxxx");
  t("add r1.xyz, r3.xyzx, r7.xyzx");
  t("mad r23.xyz, r1.xyzx, r20.yyyy, r23.xyzx");
  t("add r1.xyz, r8.xyzx, r12.xyzx");
  t("mad r23.xyz, r1.xyzx, r20.zzzz, r23.xyzx");
  t("add r1.xyz, r11.xyzx, r13.xyzx");
  t("mad r23.xyz, r1.xyzx, r20.wwww, r23.xyzx");
  t("mad r23.xyz, r5.xyzx, r22.xxxx, r23.xyzx");
  t("mad r23.xyz, r6.xyzx, r22.yyyy, r23.xyzx");
  t("mad r23.xyz, r9.xyzx, r22.zzzz, r23.xyzx");
  t("mad r23.xyz, r10.xyzx, r22.wwww, r23.xyzx");
  t("div_sat r2.xyz, r23.xyzx, r21.zzzz");
}

// Robust contrast adaptive sharpening on the values as read; the result
// (dithered when asked, folded into the last multiply-add) goes to o0.
void EmitRcas(Text& t, bool dither) {
  EmitLoad(t, "r2", "r0", 0, -1);  // b
  EmitLoad(t, "r3", "r0", -1, 0);  // d
  EmitLoad(t, "r4", "r0", 0, 0);   // e
  EmitLoad(t, "r5", "r0", 1, 0);   // f
  EmitLoad(t, "r6", "r0", 0, 1);   // h
  // mn4, mx4 of the ring.
  t("min r7.xyz, r2.xyzx, r3.xyzx");
  t("min r7.xyz, r7.xyzx, r5.xyzx");
  t("min r7.xyz, r7.xyzx, r6.xyzx");
  t("max r8.xyz, r2.xyzx, r3.xyzx");
  t("max r8.xyz, r8.xyzx, r5.xyzx");
  t("max r8.xyz, r8.xyzx, r6.xyzx");
  // hitMin = min(mn4, e) / (4 mx4); hitMax = (1 - max(mx4, e)) / (4 mn4 - 4).
  t("min r9.xyz, r7.xyzx, r4.xyzx");
  t("mul r10.xyz, r8.xyzx, {}", F4(4.0f, 4.0f, 4.0f, 0.0f));
  t("div r9.xyz, r9.xyzx, r10.xyzx");
  t("max r10.xyz, r8.xyzx, r4.xyzx");
  t("add r10.xyz, -r10.xyzx, {}", F4(1.0f, 1.0f, 1.0f, 0.0f));
  t("mad r11.xyz, r7.xyzx, {}, {}", F4(4.0f, 4.0f, 4.0f, 0.0f), F4(-4.0f, -4.0f, -4.0f, 0.0f));
  t("div r10.xyz, r10.xyzx, r11.xyzx");
  // lobe = max(-limit, min(max of max(-hitMin, hitMax), 0)) * sharpness.
  t("max r9.xyz, -r9.xyzx, r10.xyzx");
  t("max r9.x, r9.x, r9.y");
  t("max r9.x, r9.x, r9.z");
  t("min r9.x, r9.x, l({})", F(0.0f));
  t("max r9.x, r9.x, l({})", F(-(0.25f - 1.0f / 16.0f)));
  t("mul r9.x, r9.x, CB0[0][0].z");
  // (lobe (b + d + h + f) + e) / (4 lobe + 1).
  t("mad r9.y, r9.x, l({}), l({})", F(4.0f), F(1.0f));
  t("rcp r9.y, r9.y");
  t("add r10.xyz, r2.xyzx, r3.xyzx");
  t("add r10.xyz, r10.xyzx, r6.xyzx");
  t("add r10.xyz, r10.xyzx, r5.xyzx");
  t("mad r10.xyz, r10.xyzx, r9.xxxx, r4.xyzx");
  if (dither) {
    EmitDitherValue(t);
    t("mad_sat o0.xyz, r10.xyzx, r9.yyyy, r1.xxxx");
  } else {
    t("mul_sat o0.xyz, r10.xyzx, r9.yyyy");
  }
  t("mov o0.w, l({})", F(1.0f));
}

// FSR EASU. CB0[0][0].xy is input / output size, .zw 1 / input size; taps
// are sampled at texel centers with the clamping linear sampler.
void EmitEasu(Text& t) {
  t("itof r15.xy, r0.xyxx");
  t("add r15.xy, r15.xyxx, {}", F4(0.5f, 0.5f, 0.0f, 0.0f));
  t("mad r15.xy, r15.xyxx, CB0[0][0].xyxx, {}", F4(-0.5f, -0.5f, 0.0f, 0.0f));
  t("round_ni r15.zw, r15.xxxy");
  t("add r15.xy, r15.xyxx, -r15.zwzz");
  // The texel center of fp, in r14.xy.
  t("add r14.xy, r15.zwzz, {}", F4(0.5f, 0.5f, 0.0f, 0.0f));
  static constexpr int kTaps[12][2] = {{0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {2, 0},
                                       {-1, 1}, {0, 1},  {1, 1},  {2, 1}, {0, 2}, {1, 2}};
  // Colors r2-r13 (b c e f g h i j k l n o), lumas (B / 2 + R / 2 + G) in
  // r16 (b c e f), r17 (g h i j), r18 (k l n o).
  static constexpr char kLane[4] = {'x', 'y', 'z', 'w'};
  for (int i = 0; i < 12; ++i) {
    t("add r1.xy, r14.xyxx, {}", F4(float(kTaps[i][0]), float(kTaps[i][1]), 0.0f, 0.0f));
    t("mul r1.xy, r1.xyxx, CB0[0][0].zwzz");
    t("sample_l r{}.xyzw, r1.xyxx, T0[0].xyzw, S0[0], l({})", 2 + i, F(0.0f));
    t("mad r1.x, r{0}.x, l({1}), r{0}.y", 2 + i, F(0.5f));
    t("mad r{}.{}, r{}.z, l({}), r1.x", 16 + i / 4, kLane[i % 4], 2 + i, F(0.5f));
  }
  // Luma names: b r16.x c r16.y e r16.z f r16.w g r17.x h r17.y i r17.z
  // j r17.w k r18.x l r18.y n r18.z o r18.w.
  // Direction and length from the four crosses {a up, b left, c center,
  // d right, e down} with the bilinear shares s t u v (r19).
  t("add r20.xy, -r15.xyxx, {}", F4(1.0f, 1.0f, 0.0f, 0.0f));
  t("mul r19.x, r20.x, r20.y");
  t("mul r19.y, r15.x, r20.y");
  t("mul r19.z, r20.x, r15.y");
  t("mul r19.w, r15.x, r15.y");
  struct Cross {
    const char* a;
    const char* b;
    const char* c;
    const char* d;
    const char* e;
  };
  static constexpr Cross kCrosses[4] = {{"r16.x", "r16.z", "r16.w", "r17.x", "r17.w"},
                                        {"r16.y", "r16.w", "r17.x", "r17.y", "r18.x"},
                                        {"r16.w", "r17.z", "r17.w", "r18.x", "r18.z"},
                                        {"r17.x", "r17.w", "r18.x", "r18.y", "r18.w"}};
  // dir in r21.xy, len in r21.z.
  t("mov r21.xyz, l(0, 0, 0, 0)");
  for (int q = 0; q < 4; ++q) {
    const Cross& c = kCrosses[q];
    const char w = kLane[q];
    // x: dc = d - c, cb = c - b, lenX = saturate(|d - b| / max(|dc|, |cb|))^2.
    t("add r22.x, {}, -{}", c.d, c.c);
    t("add r22.y, {}, -{}", c.c, c.b);
    t("max r22.x, |r22.x|, |r22.y|");
    t("add r22.y, {}, -{}", c.d, c.b);
    t("mad r21.x, r22.y, r19.{}, r21.x", w);
    t("div_sat r22.x, |r22.y|, r22.x");
    t("mul r22.x, r22.x, r22.x");
    t("mad r21.z, r22.x, r19.{}, r21.z", w);
    // y: ec = e - c, ca = c - a.
    t("add r22.x, {}, -{}", c.e, c.c);
    t("add r22.y, {}, -{}", c.c, c.a);
    t("max r22.x, |r22.x|, |r22.y|");
    t("add r22.y, {}, -{}", c.e, c.a);
    t("mad r21.y, r22.y, r19.{}, r21.y", w);
    t("div_sat r22.x, |r22.y|, r22.x");
    t("mul r22.x, r22.x, r22.x");
    t("mad r21.z, r22.x, r19.{}, r21.z", w);
  }
  // Normalize the direction; below 1/32768 it becomes (1, dir.y) unscaled.
  t("mul r22.xy, r21.xyxx, r21.xyxx");
  t("add r22.x, r22.x, r22.y");
  t("lt r22.y, r22.x, l({})", F(1.0f / 32768.0f));
  t("rsq r22.x, r22.x");
  t("movc r22.x, r22.y, l({}), r22.x", F(1.0f));
  t("movc r21.x, r22.y, l({}), r21.x", F(1.0f));
  t("mul r21.xy, r21.xyxx, r22.xxxx");
  // len = (len / 2)^2.
  t("mul r21.z, r21.z, l({})", F(0.5f));
  t("mul r21.z, r21.z, r21.z");
  // stretch = (dir.x^2 + dir.y^2) / max(|dir.x|, |dir.y|).
  t("mul r22.xy, r21.xyxx, r21.xyxx");
  t("add r22.x, r22.x, r22.y");
  t("max r22.y, |r21.x|, |r21.y|");
  t("div r22.x, r22.x, r22.y");
  // len2 = (1 + (stretch - 1) len, 1 - 0.5 len) into r23.xy; lob r23.z;
  // clp r23.w.
  t("add r22.x, r22.x, l({})", F(-1.0f));
  t("mad r23.x, r22.x, r21.z, l({})", F(1.0f));
  t("mad r23.y, r21.z, l({}), l({})", F(-0.5f), F(1.0f));
  t("mad r23.z, r21.z, l({}), l({})", F(1.0f / 4.0f - 0.04f - 0.5f), F(0.5f));
  t("rcp r23.w, r23.z");
  // Accumulation into r24.xyz, weight r24.w.
  t("mov r24.xyzw, l(0, 0, 0, 0)");
  for (int i = 0; i < 12; ++i) {
    // off = tap - pp.
    t("add r22.xy, -r15.xyxx, {}", F4(float(kTaps[i][0]), float(kTaps[i][1]), 0.0f, 0.0f));
    // v = (off.x dir.x + off.y dir.y, off.x (-dir.y) + off.y dir.x) * len2.
    t("mul r22.z, r22.y, r21.y");
    t("mad r22.z, r22.x, r21.x, r22.z");
    t("mul r22.w, r22.y, r21.x");
    t("mad r22.w, r22.x, -r21.y, r22.w");
    t("mul r22.zw, r22.zzzw, r23.xxxy");
    // d2 = min(v.x^2 + v.y^2, clp).
    t("mul r22.x, r22.w, r22.w");
    t("mad r22.x, r22.z, r22.z, r22.x");
    t("min r22.x, r22.x, r23.w");
    // w = (25/16 (2/5 d2 - 1)^2 - (25/16 - 1)) (lob d2 - 1)^2.
    t("mad r22.y, r22.x, l({}), l({})", F(2.0f / 5.0f), F(-1.0f));
    t("mad r22.z, r23.z, r22.x, l({})", F(-1.0f));
    t("mul r22.y, r22.y, r22.y");
    t("mul r22.z, r22.z, r22.z");
    t("mad r22.y, r22.y, l({}), l({})", F(25.0f / 16.0f), F(-(25.0f / 16.0f - 1.0f)));
    t("mul r22.y, r22.y, r22.z");
    t("mad r24.xyz, r{}.xyzx, r22.yyyy, r24.xyzx", 2 + i);
    t("add r24.w, r24.w, r22.y");
  }
  // Normalize and dering by the four nearest (f g j k: r5 r6 r9 r10).
  t("rcp r24.w, r24.w");
  t("mul r24.xyz, r24.xyzx, r24.wwww");
  t("min r1.xyz, r5.xyzx, r6.xyzx");
  t("min r1.xyz, r1.xyzx, r9.xyzx");
  t("min r1.xyz, r1.xyzx, r10.xyzx");
  t("max r24.xyz, r24.xyzx, r1.xyzx");
  t("max r1.xyz, r5.xyzx, r6.xyzx");
  t("max r1.xyz, r1.xyzx, r9.xyzx");
  t("max r1.xyz, r1.xyzx, r10.xyzx");
  t("min r2.xyz, r24.xyzx, r1.xyzx");
}

}  // namespace

const std::array<uint8_t, 256>& GetPresenterDitherTable() { return kDitherTable; }

float PresenterDitherValue(uint32_t x, uint32_t y) {
  return float(kDitherTable[((y & 15) << 4) | (x & 15)]) * kDitherScale + kDitherBias;
}

uint32_t GetPresenterEffectConstantCount(uint32_t effect) {
  switch (BaseEffect(effect)) {
    case 0:
    case 6:
      return 4;
    case 2:
    case 7:
      return 3;
    case 4:
      return 5;
    default:
      return 0;
  }
}

bool DoesPresenterEffectUseSampler(uint32_t effect) { return effect <= 1 || effect == 6; }

std::string GeneratePresenterVertexShader() {
  Text t;
  t(".isgn");
  t(".element \"SV_VertexID\" index=0 sv=6 type=1 reg=0 mask=0x1 rw=0x1");
  t(".osgn");
  t(".element \"SV_Position\" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x0");
  t("vs_5_1");
  t("dcl_globalFlags refactoringAllowed");
  t("dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0");
  t("dcl_input_sgv v0.x, vertex_id");
  t("dcl_output_siv o0.xyzw, position");
  t("dcl_temps 1");
  // Vertex i at offset + ((i & 1), (i >> 1) & 1) * size.
  t("and r0.x, v0.x, l(1)");
  t("ushr r0.y, v0.x, l(1)");
  t("and r0.y, r0.y, l(1)");
  t("utof r0.xy, r0.xyxx");
  t("mad o0.xy, r0.xyxx, CB0[0][0].zwzz, CB0[0][0].xyxx");
  t("mov o0.zw, {}", F4(0.0f, 0.0f, 0.0f, 1.0f));
  t("ret");
  t(".stat");
  return t.Take();
}

std::string GeneratePresenterPixelShader(uint32_t effect) {
  const uint32_t base = BaseEffect(effect);
  const bool dither = IsDithered(effect);
  Text t;
  t(".isgn");
  t(".element \"SV_Position\" index=0 sv=1 type=3 reg=0 mask=0xF rw=0x3");
  t(".osgn");
  t(".element \"SV_Target\" index=0 sv=0 type=3 reg=0 mask=0xF rw=0x0");
  t("ps_5_1");
  t("dcl_globalFlags refactoringAllowed");
  t("dcl_constantbuffer CB0[0:0][{}], immediateIndexed, space=0", GetPresenterEffectConstantCount(effect) > 4 ? 2 : 1);
  if (DoesPresenterEffectUseSampler(effect)) t("dcl_sampler S0[0:0], mode_default, space=0");
  t("dcl_resource_texture2d (float,float,float,float) T0[0:0], space=0");
  t("dcl_input_ps_siv linear noperspective v0.xy, position");
  t("dcl_output o0.xyzw");
  t("dcl_temps 25");
  if (dither) t("dcl_indexable_temp x0[64], 4");
  if (dither) EmitDitherTableSetup(t);
  EmitOutputPixel(t, base != 6);
  switch (base) {
    case 0:
      EmitBilinear(t);
      EmitOutput(t, "r2", dither);
      break;
    case 2:
      EmitCasSharpen(t, "CB0[0][0].z");
      t("sqrt r2.xyz, r2.xyzx");
      EmitOutput(t, "r2", dither);
      break;
    case 4:
      EmitCasResample(t);
      t("sqrt r2.xyz, r2.xyzx");
      EmitOutput(t, "r2", dither);
      break;
    case 6:
      EmitEasu(t);
      EmitOutput(t, "r2", false);
      break;
    case 7:
      EmitRcas(t, dither);
      break;
    default:
      break;
  }
  t("ret");
  t(".stat");
  return t.Take();
}

Expected<std::vector<uint8_t>> AssemblePresenterVertexShader() { return AssembleDXBC(GeneratePresenterVertexShader()); }

Expected<std::vector<uint8_t>> AssemblePresenterPixelShader(uint32_t effect) {
  return AssembleDXBC(GeneratePresenterPixelShader(effect));
}

}  // namespace qel::gpu::d3d12
