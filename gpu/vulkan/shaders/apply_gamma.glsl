#version 450
// The guest's gamma ramp applied to the frame being presented. Variants:
// PWL (the 128-entry piecewise linear ramp instead of the 256-entry table),
// LUMA (alpha holds the luma for FXAA), RB_SWAP (the source's red and blue
// are stored swapped), COMPUTE (a compute shader writing a storage image).
#extension GL_EXT_samplerless_texture_functions : require

#ifdef PWL
layout(set = 0, binding = 0) uniform usamplerBuffer xe_apply_gamma_ramp;
#else
layout(set = 0, binding = 0) uniform samplerBuffer xe_apply_gamma_ramp;
#endif
layout(set = 1, binding = 0) uniform texture2D xe_apply_gamma_source;

#ifdef COMPUTE
layout(local_size_x = 16, local_size_y = 8, local_size_z = 1) in;
#ifdef LUMA
layout(set = 2, binding = 0, rgba16f) uniform writeonly image2D xe_apply_gamma_dest;
#else
layout(set = 2, binding = 0, rgb10_a2) uniform writeonly image2D xe_apply_gamma_dest;
#endif
layout(push_constant) uniform XeFXAAConstants {
  uvec2 xe_apply_gamma_size;
};
#else
layout(location = 0) out vec4 xe_apply_gamma_color;
#endif

const vec3 kLumaWeights = vec3(0.299, 0.587, 0.114);

#ifdef PWL
// A texel {base, delta} per 8 steps of the 10-bit value and channel.
float ApplyPwl(float c, int channel) {
  uint v = uint(clamp(c, 0.0, 1.0) * 1023.0 + 0.5);
  uvec2 base_delta = texelFetch(xe_apply_gamma_ramp, int((v >> 3u) * 3u) + channel).rg;
  return clamp((float(base_delta.x) + float(v & 7u) * float(base_delta.y) * (1.0 / 8.0)) * 1.52737048e-05, 0.0,
               1.0);
}
#endif

vec4 ApplyGamma(ivec2 pixel) {
  vec3 c = texelFetch(xe_apply_gamma_source, pixel, 0).rgb;
#ifdef RB_SWAP
  c = c.bgr;
#endif
  vec3 result;
#ifdef PWL
  result = vec3(ApplyPwl(c.r, 0), ApplyPwl(c.g, 1), ApplyPwl(c.b, 2));
#else
  // An entry holds red in bits 20-29, green in 10-19 and blue in 0-9: the
  // A2B10G10R10 view reads them as b, g and r.
  uvec3 index = uvec3(clamp(c, 0.0, 1.0) * 255.0 + 0.5);
  result = vec3(texelFetch(xe_apply_gamma_ramp, int(index.r)).b, texelFetch(xe_apply_gamma_ramp, int(index.g)).g,
                texelFetch(xe_apply_gamma_ramp, int(index.b)).r);
#endif
#ifdef LUMA
  return vec4(result, dot(result, kLumaWeights));
#else
  return vec4(result, 1.0);
#endif
}

void main() {
#ifdef COMPUTE
  if (any(greaterThanEqual(gl_GlobalInvocationID.xy, xe_apply_gamma_size))) {
    return;
  }
  ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  imageStore(xe_apply_gamma_dest, pixel, ApplyGamma(pixel));
#else
  xe_apply_gamma_color = ApplyGamma(ivec2(gl_FragCoord.xy));
#endif
}
