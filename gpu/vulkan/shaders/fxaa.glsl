#version 450
// FXAA over the gamma-corrected frame, luma in alpha. EXTREME selects the
// extreme quality thresholds.
layout(local_size_x = 16, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform sampler2D xe_fxaa_source;
layout(set = 1, binding = 0, rgb10_a2) uniform writeonly image2D xe_fxaa_dest;
layout(push_constant) uniform XeFXAAConstants {
  uvec2 xe_fxaa_size;
  vec2 xe_fxaa_size_inv;
};

const vec3 kLumaWeights = vec3(0.299, 0.587, 0.114);
#ifdef EXTREME
const float kEdgeThreshold = 0.063;
const float kEdgeThresholdMin = 0.0312;
const float kSpanMax = 12.0;
#else
const float kEdgeThreshold = 0.166;
const float kEdgeThresholdMin = 0.0833;
const float kSpanMax = 8.0;
#endif
const float kDirReduceMul = 0.125;
const float kDirReduceMin = 1.0 / 128.0;

void main() {
  if (any(greaterThanEqual(gl_GlobalInvocationID.xy, xe_fxaa_size))) {
    return;
  }
  vec2 uv = (vec2(gl_GlobalInvocationID.xy) + 0.5) * xe_fxaa_size_inv;
  vec4 center = textureLod(xe_fxaa_source, uv, 0.0);
  float nw = textureLod(xe_fxaa_source, uv + vec2(-1.0, -1.0) * xe_fxaa_size_inv, 0.0).a;
  float ne = textureLod(xe_fxaa_source, uv + vec2(1.0, -1.0) * xe_fxaa_size_inv, 0.0).a;
  float sw = textureLod(xe_fxaa_source, uv + vec2(-1.0, 1.0) * xe_fxaa_size_inv, 0.0).a;
  float se = textureLod(xe_fxaa_source, uv + vec2(1.0, 1.0) * xe_fxaa_size_inv, 0.0).a;
  float m = center.a;
  float luma_min = min(m, min(min(nw, ne), min(sw, se)));
  float luma_max = max(m, max(max(nw, ne), max(sw, se)));
  vec3 result = center.rgb;
  if (luma_max - luma_min >= max(kEdgeThresholdMin, luma_max * kEdgeThreshold)) {
    vec2 dir = vec2(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
    float reduce = max((nw + ne + sw + se) * 0.25 * kDirReduceMul, kDirReduceMin);
    dir = clamp(dir / (min(abs(dir.x), abs(dir.y)) + reduce), -kSpanMax, kSpanMax) * xe_fxaa_size_inv;
    vec3 a = 0.5 * (textureLod(xe_fxaa_source, uv + dir * (1.0 / 3.0 - 0.5), 0.0).rgb +
                    textureLod(xe_fxaa_source, uv + dir * (2.0 / 3.0 - 0.5), 0.0).rgb);
    vec3 b = 0.5 * a + 0.25 * (textureLod(xe_fxaa_source, uv - dir * 0.5, 0.0).rgb +
                               textureLod(xe_fxaa_source, uv + dir * 0.5, 0.0).rgb);
    float luma_b = dot(b, kLumaWeights);
    result = (luma_b < luma_min || luma_b > luma_max) ? a : b;
  }
  imageStore(xe_fxaa_dest, ivec2(gl_GlobalInvocationID.xy), vec4(result, 1.0));
}
