#version 450
// The fragment shaders of the guest output paint effects, one per EFFECT:
// 0 bilinear, 2 contrast adaptive sharpening, 4 the same with resampling,
// 6 edge adaptive upscaling, 7 robust contrast adaptive sharpening; DITHER
// adds the 16x16 dither of the final pass. Each works on the output pixel
// (the fragment coordinate less the output offset) and writes alpha 1.

layout(set = 0, binding = 0) uniform texture2D guest_output_image;
layout(set = 0, binding = 1) uniform sampler guest_output_sampler;
layout(location = 0) out vec4 result;

#if EFFECT == 0
layout(push_constant) uniform FragmentConstants {
  layout(offset = 16) ivec2 output_offset;
  vec2 output_size_inv;
} fc;
#elif EFFECT == 2 || EFFECT == 7
layout(push_constant) uniform FragmentConstants {
  layout(offset = 16) ivec2 output_offset;
  float sharpness;
} fc;
#elif EFFECT == 4
layout(push_constant) uniform FragmentConstants {
  layout(offset = 16) ivec2 output_offset;
  vec2 input_over_output;
  float sharpness;
} fc;
#elif EFFECT == 6
layout(push_constant) uniform FragmentConstants {
  layout(offset = 16) vec2 input_over_output;
  vec2 input_size_inv;
} fc;
#endif

ivec2 OutputPixel() {
#if EFFECT == 6
  return ivec2(gl_FragCoord.xy);
#else
  return ivec2(gl_FragCoord.xy) - fc.output_offset;
#endif
}

vec3 Texel(ivec2 position) {
  ivec2 last = textureSize(sampler2D(guest_output_image, guest_output_sampler), 0) - 1;
  return texelFetch(sampler2D(guest_output_image, guest_output_sampler), clamp(position, ivec2(0), last), 0).rgb;
}

// Contrast adaptive sharpening of the texel at `p`: the cross weighted by
// the local contrast, so that flat areas and strong edges stay as they are.
vec3 Cas(ivec2 p, float peak) {
  vec3 a = Texel(p + ivec2(-1, -1)), b = Texel(p + ivec2(0, -1)), c = Texel(p + ivec2(1, -1));
  vec3 d = Texel(p + ivec2(-1, 0)), e = Texel(p), f = Texel(p + ivec2(1, 0));
  vec3 g = Texel(p + ivec2(-1, 1)), h = Texel(p + ivec2(0, 1)), i = Texel(p + ivec2(1, 1));
  vec3 mn = min(min(min(d, e), min(f, b)), h);
  vec3 mx = max(max(max(d, e), max(f, b)), h);
  mn += min(mn, min(min(a, c), min(g, i)));
  mx += max(mx, max(max(a, c), max(g, i)));
  vec3 amp = sqrt(clamp(min(mn, 2.0 - mx) / max(mx, vec3(1.0 / 65536.0)), 0.0, 1.0));
  vec3 w = amp * peak;
  return clamp(((b + d + f + h) * w + e) / (1.0 + 4.0 * w), 0.0, 1.0);
}

#if EFFECT == 6
float Luma(vec3 c) { return c.r * 0.5 + c.g + c.b * 0.5; }

// Edge adaptive upscaling: a 12-tap Lanczos-like kernel stretched along the
// local edge direction, clamped to the four nearest texels.
vec3 Easu(ivec2 pixel) {
  vec2 pp = (vec2(pixel) + 0.5) * fc.input_over_output - 0.5;
  vec2 fp = floor(pp);
  pp -= fp;
  ivec2 base = ivec2(fp);
  const ivec2 kTaps[12] = ivec2[12](ivec2(0, -1), ivec2(1, -1), ivec2(-1, 0), ivec2(0, 0), ivec2(1, 0), ivec2(2, 0),
                                    ivec2(-1, 1), ivec2(0, 1), ivec2(1, 1), ivec2(2, 1), ivec2(0, 2), ivec2(1, 2));
  vec3 colors[12];
  float lumas[12];
  for (int i = 0; i < 12; ++i) {
    colors[i] = Texel(base + kTaps[i]);
    lumas[i] = Luma(colors[i]);
  }
  // Direction and edge strength from the gradients around the 2x2 center,
  // each center texel weighted by its bilinear share.
  vec2 dir = vec2(0.0);
  float len = 0.0;
  const int kCenter[4] = int[4](3, 4, 7, 8);
  const int kLeft[4] = int[4](2, 3, 6, 7);
  const int kRight[4] = int[4](4, 5, 8, 9);
  const int kUp[4] = int[4](0, 1, 3, 4);
  const int kDown[4] = int[4](7, 8, 10, 11);
  const float kWeights[4] = float[4]((1.0 - pp.x) * (1.0 - pp.y), pp.x * (1.0 - pp.y), (1.0 - pp.x) * pp.y, pp.x * pp.y);
  for (int i = 0; i < 4; ++i) {
    float lc = lumas[kCenter[i]];
    float dc_x = lumas[kRight[i]] - lumas[kLeft[i]];
    float dc_y = lumas[kDown[i]] - lumas[kUp[i]];
    float lx = clamp(abs(dc_x) / max(max(abs(lumas[kRight[i]] - lc), abs(lc - lumas[kLeft[i]])), 1.0 / 32768.0), 0.0, 1.0);
    float ly = clamp(abs(dc_y) / max(max(abs(lumas[kDown[i]] - lc), abs(lc - lumas[kUp[i]])), 1.0 / 32768.0), 0.0, 1.0);
    dir += vec2(dc_x, dc_y) * kWeights[i];
    len += (lx * lx + ly * ly) * 0.5 * kWeights[i];
  }
  float dir_length2 = dot(dir, dir);
  dir = dir_length2 < 1.0 / 32768.0 ? vec2(1.0, 0.0) : dir * inversesqrt(dir_length2);
  len *= len;
  float stretch = 1.0 / max(abs(dir.x), abs(dir.y));
  vec2 len2 = vec2(1.0 + (stretch - 1.0) * len, 1.0 - 0.5 * len);
  float lobe = 0.5 + ((1.0 / 4.0 - 0.04) - 0.5) * len;
  float clip = 1.0 / lobe;
  vec3 sum = vec3(0.0);
  float weight_sum = 0.0;
  for (int i = 0; i < 12; ++i) {
    vec2 v = vec2(kTaps[i]) - pp;
    vec2 rotated = vec2(v.x * dir.x + v.y * dir.y, -v.x * dir.y + v.y * dir.x) * len2;
    float d2 = min(dot(rotated, rotated), clip);
    float wb = 2.0 / 5.0 * d2 - 1.0;
    float wa = lobe * d2 - 1.0;
    wb *= wb;
    wa *= wa;
    wb = 25.0 / 16.0 * wb - (25.0 / 16.0 - 1.0);
    float w = wb * wa;
    sum += colors[i] * w;
    weight_sum += w;
  }
  vec3 mn = min(min(colors[3], colors[4]), min(colors[7], colors[8]));
  vec3 mx = max(max(colors[3], colors[4]), max(colors[7], colors[8]));
  return clamp(sum / weight_sum, mn, mx);
}
#endif

#if EFFECT == 7
// Robust contrast adaptive sharpening: the strongest negative lobe that
// keeps the cross inside 0..1, scaled by the sharpness.
vec3 Rcas(ivec2 p) {
  vec3 b = Texel(p + ivec2(0, -1)), d = Texel(p + ivec2(-1, 0)), e = Texel(p);
  vec3 f = Texel(p + ivec2(1, 0)), h = Texel(p + ivec2(0, 1));
  vec3 mn4 = min(min(b, d), min(f, h));
  vec3 mx4 = max(max(b, d), max(f, h));
  vec3 hit_min = mn4 / max(4.0 * mx4, vec3(1.0 / 65536.0));
  vec3 hit_max = (1.0 - mx4) / min(4.0 * mn4 - 4.0, vec3(-1.0 / 65536.0));
  vec3 lobe3 = max(-hit_min, hit_max);
  float lobe = max(-(0.25 - 1.0 / 16.0), min(max(lobe3.r, max(lobe3.g, lobe3.b)), 0.0)) * fc.sharpness;
  return clamp((lobe * (b + d + f + h) + e) / (4.0 * lobe + 1.0), 0.0, 1.0);
}
#endif

#ifdef DITHER
const uint kDitherMatrix[256] = uint[256](
    62u, 185u, 238u, 26u, 211u, 88u, 197u, 37u, 216u, 161u, 207u, 23u, 166u, 109u, 200u, 35u,
    222u, 92u, 136u, 49u, 156u, 59u, 168u, 96u, 250u, 56u, 121u, 93u, 221u, 1u, 82u, 130u,
    174u, 42u, 199u, 108u, 242u, 18u, 224u, 125u, 179u, 8u, 147u, 192u, 51u, 139u, 235u, 24u,
    150u, 249u, 12u, 71u, 186u, 138u, 67u, 28u, 85u, 212u, 75u, 32u, 245u, 72u, 183u, 98u,
    58u, 118u, 143u, 220u, 89u, 115u, 232u, 194u, 154u, 114u, 231u, 170u, 123u, 155u, 20u, 217u,
    188u, 84u, 205u, 33u, 165u, 4u, 177u, 43u, 253u, 19u, 60u, 95u, 6u, 206u, 106u, 38u,
    234u, 7u, 175u, 68u, 246u, 53u, 103u, 134u, 79u, 204u, 132u, 225u, 191u, 65u, 254u, 162u,
    131u, 46u, 110u, 228u, 127u, 148u, 215u, 13u, 160u, 50u, 178u, 40u, 145u, 31u, 119u, 77u,
    213u, 153u, 190u, 97u, 27u, 195u, 83u, 237u, 193u, 100u, 244u, 112u, 87u, 236u, 182u, 15u,
    57u, 243u, 76u, 11u, 172u, 63u, 41u, 116u, 29u, 149u, 0u, 171u, 22u, 203u, 157u, 99u,
    140u, 30u, 202u, 133u, 251u, 219u, 164u, 135u, 210u, 90u, 64u, 214u, 142u, 78u, 39u, 223u,
    184u, 104u, 163u, 54u, 111u, 91u, 9u, 240u, 52u, 176u, 230u, 120u, 48u, 247u, 129u, 2u,
    241u, 81u, 229u, 16u, 208u, 141u, 196u, 80u, 21u, 107u, 159u, 10u, 189u, 105u, 173u, 61u,
    25u, 126u, 44u, 180u, 69u, 34u, 167u, 122u, 187u, 255u, 36u, 86u, 226u, 74u, 209u, 144u,
    227u, 201u, 151u, 102u, 252u, 218u, 55u, 233u, 70u, 137u, 198u, 124u, 146u, 17u, 45u, 94u,
    117u, 5u, 73u, 169u, 128u, 3u, 113u, 152u, 14u, 101u, 47u, 239u, 66u, 181u, 248u, 158u);
#endif

void main() {
  ivec2 pixel = OutputPixel();
#if EFFECT == 0
  vec3 color = textureLod(sampler2D(guest_output_image, guest_output_sampler),
                          (vec2(pixel) + 0.5) * fc.output_size_inv, 0.0).rgb;
#elif EFFECT == 2
  vec3 color = Cas(pixel, fc.sharpness);
#elif EFFECT == 4
  // The four input texels around the sample position, each sharpened, in
  // their bilinear shares.
  vec2 position = (vec2(pixel) + 0.5) * fc.input_over_output - 0.5;
  vec2 base = floor(position);
  vec2 t = position - base;
  ivec2 p = ivec2(base);
  vec3 color = mix(mix(Cas(p, fc.sharpness), Cas(p + ivec2(1, 0), fc.sharpness), t.x),
                   mix(Cas(p + ivec2(0, 1), fc.sharpness), Cas(p + ivec2(1, 1), fc.sharpness), t.x), t.y);
#elif EFFECT == 6
  vec3 color = Easu(pixel);
#elif EFFECT == 7
  vec3 color = Rcas(pixel);
#endif
#ifdef DITHER
  uint m = kDitherMatrix[(uint(pixel.y) & 15u) * 16u + (uint(pixel.x) & 15u)];
  color = clamp(color + ((float(m) + 0.5) / 256.0 - 0.5) / 255.0, 0.0, 1.0);
#endif
  result = vec4(color, 1.0);
}
