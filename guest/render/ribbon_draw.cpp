// Class468's jittered ribbon: a cubic spline through four control points of
// the node, sampled in five spans with every sample displaced at random,
// widened across the view direction into a triangle strip and drawn with the
// node's material pass, all under the stripe of the node.
#include <cmath>
#include <cstring>

#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/routines.h"
#include "guest/render/draw_item.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "guest/render/stripe_scope.h"

namespace corvale::guest::render {

namespace {

// A view of the guest node holding just the fields this draw reads, named by the control point
// they feed: C0 is c0, C1 is c1a + c1b, and C2 and C3 depend on the two mode bytes. The padding
// keeps each field at its guest offset, so a field added here must take its bytes from the padding
// beside it.
struct Class468 {
  u8 pad0[240];
  be<u32> definition;
  u8 pad244[220];
  be<float> c0[4];        // +464
  be<float> c1a[4];       // +480
  // Used with c3_a whenever either mode byte is 0, not just when both are.
  be<float> c2b_a[4];     // +496, mode A
  be<float> c3_a[4];      // +512, mode A
  u8 pad528[16];
  be<float> c1b[4];       // +544
  be<float> c2a[4];       // +560
  u8 pad576[32];
  u8 mode_a;              // +608
  u8 pad609[7];
  u8 mode_b;              // +616
  u8 pad617[39];
  be<float> c2_dir[4];    // +656, mode B
  u8 pad672[16];
  be<float> c2_base[4];   // +688, mode B: also C3
};
GUEST_OFFSET(Class468, definition, 240);
GUEST_OFFSET(Class468, c0, 464);
GUEST_OFFSET(Class468, c1a, 480);
GUEST_OFFSET(Class468, c2b_a, 496);
GUEST_OFFSET(Class468, c3_a, 512);
GUEST_OFFSET(Class468, c1b, 544);
GUEST_OFFSET(Class468, c2a, 560);
GUEST_OFFSET(Class468, mode_a, 608);
GUEST_OFFSET(Class468, mode_b, 616);
GUEST_OFFSET(Class468, c2_dir, 656);
GUEST_OFFSET(Class468, c2_base, 688);

struct RibbonDefinition {
  u8 pad0[96];
  be<s32> samples_per_span;
  be<float> half_width;
  u8 span_by_length;
  u8 pad105[3];
  // Has two meanings: the u reached at the far end of the ribbon when span_by_length is 0,
  // otherwise the length of ribbon that advances u by 1.
  be<float> texture_span;
  u8 pad112[4];
  be<float> direction_scale;
  be<float> jitter;
  u8 pad124[8];
  u8 taper;
  u8 pad133[3];
  be<float> taper_factor;
  // 0 applies the taper to the ribbon's start, any other value to its far end.
  be<s32> taper_end;
};
GUEST_OFFSET(RibbonDefinition, samples_per_span, 96);
GUEST_OFFSET(RibbonDefinition, half_width, 100);
GUEST_OFFSET(RibbonDefinition, span_by_length, 104);
GUEST_OFFSET(RibbonDefinition, texture_span, 108);
GUEST_OFFSET(RibbonDefinition, direction_scale, 116);
GUEST_OFFSET(RibbonDefinition, jitter, 120);
GUEST_OFFSET(RibbonDefinition, taper, 132);
GUEST_OFFSET(RibbonDefinition, taper_factor, 136);
GUEST_OFFSET(RibbonDefinition, taper_end, 140);

inline constexpr u32 kSpans = 5;
// With five spans this allows 2047 / 5 = 409 samples per span, so the longest ribbon holds 1 + 5 *
// 409 = 2046 samples.
inline constexpr u32 kMaxSamples = 2048;
// 1 + 5n samples must fit the sample array.
inline constexpr s32 kMaxSamplesPerSpan = (kMaxSamples - 1) / kSpans;
inline constexpr u32 kTriangleStrip = 1;
inline constexpr u32 kThreeStreams = 7;
inline constexpr u32 kControlPoints = 4;
inline constexpr u32 kViewEye = 288;

// The one draw call's frame: the samples, the control points, the draw record
// and the temporaries handed to the routines it calls.
struct RibbonFrame {
  u8 samples[16 * kMaxSamples];
  u8 points[16 * kControlPoints];
  u8 record[sizeof(platform::DynamicDraw)];
  u8 scratch[16];
  u8 matrix[64];
  u8 tint[16];
};

}  // namespace

// (node, context, view, fade record, request).
void Class468Draw(Guest& g, u32 node, u32 context, u32 view, u32 fade_record, u32 request) {
  StripeScope stripe(g, node);
  const u32 definition = g.At<Class468>(node).definition;
  const RibbonDefinition& def = g.At<RibbonDefinition>(definition);
  const s32 n = def.samples_per_span;
  // Rejecting n below 1 also protects the later steps: 1 / n is finite, and there are at least six
  // samples, so the first pair can take its direction from sample 1.
  if (n < 1 || n > kMaxSamplesPerSpan) {
    GUEST_LOG_ONCE(kWarning, "corvale: a ribbon definition asks for {} samples per span; it is not drawn", n);
    return;
  }
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  const float fade = g.Read<float>(fade_record + 20);
  // Written as a negated comparison so that a NaN fade becomes 0 instead of reaching the
  // conversion to an integer.
  const float f = !(fade > zero) ? zero : (fade >= one ? one : fade);
  const u32 alpha = static_cast<u32>(ConvertToWordTruncated(f * g.Read<float>(guest::core::title::kMathConstUnitToByte)));
  // Alpha goes in the top byte over white, so all vertices share one colour and differ only in
  // position and texture coordinates.
  const u32 colour = ((alpha & 0xFF) << 24) | 0x00FFFFFF;

  // w0 and w1 are the offsets from the centre line at the start and the far end. They stay equal
  // unless the taper scales one of them.
  float w0 = def.half_width * g.Read<float>(guest::core::title::kFloatHalf);
  float w1 = w0;
  if (def.taper != 0) {
    const float t = g.Read<float>(guest::core::title::kCubeNear) * def.taper_factor;
    if (def.taper_end == 0) {
      w0 = w0 * t;
    } else {
      w1 = w0 * t;
    }
  }

  // The called routines take guest addresses, so their buffers live in a guest frame and are
  // passed as base plus offset, not as host pointers.
  GuestFrame frame(g, sizeof(RibbonFrame));
  const u32 base = frame.Locals();
  const u32 samples = base + offsetof(RibbonFrame, samples);
  const u32 points = base + offsetof(RibbonFrame, points);
  const u32 record = base + offsetof(RibbonFrame, record);
  const u32 scratch = base + offsetof(RibbonFrame, scratch);
  const Class468& c = g.At<Class468>(node);
  const auto at = [node](u32 offset) { return node + offset; };
  math::Store(g, points, math::Load(g, at(offsetof(Class468, c0))));
  math::Store(g, points + 16, math::Add(g, math::Load(g, at(offsetof(Class468, c1a))), math::Load(g, at(offsetof(Class468, c1b)))));
  const Vec128 c2a = math::Load(g, at(offsetof(Class468, c2a)));
  // With both modes set, C3 is c2_base and C2 is c2a + direction_scale * c2_dir + c2_base, so
  // moving c2_base shifts both points together.
  if (c.mode_a != 0 && c.mode_b != 0) {
    const Vec128 base_term = math::Load(g, at(offsetof(Class468, c2_base)));
    const Vec128 scaled = math::Mul(g, math::Splat(def.direction_scale), math::Load(g, at(offsetof(Class468, c2_dir))));
    math::Store(g, points + 32, math::Add(g, c2a, math::Add(g, scaled, base_term)));
    math::Store(g, points + 48, base_term);
  } else {
    math::Store(g, points + 32, math::Add(g, c2a, math::Load(g, at(offsetof(Class468, c2b_a)))));
    math::Store(g, points + 48, math::Load(g, at(offsetof(Class468, c3_a))));
  }

  // The samples: the spline's start, then n per span, each jittered.
  const float step = one / static_cast<float>(n);
  // This first sample is kept exactly as evaluated; the random displacement applies only to those
  // made in the loop.
  g.Call(guest::math::routine::EvaluateSpline, zero, s32{0}, s32{0}, points, s32{kControlPoints}, s32{16}, samples);
  u32 count = 1;
  for (u32 span = 0; span < kSpans; ++span) {
    float t = zero;
    // n is read again before every sample, as the title does; the count
    // checked above still bounds the samples kept.
    for (s32 i = 1; i <= g.At<RibbonDefinition>(definition).samples_per_span && i <= n; ++i) {
      // Sampling begins one step in, because t = 0 of a span is the end of the span before. With n
      // = 4 a span adds t = 0.25, 0.5, 0.75 and 1, giving 21 samples in all.
      t = t + step;
      const u32 sample = samples + 16 * count;
      g.Call(guest::math::routine::EvaluateSpline, t, static_cast<s32>(span), s32{0}, points, s32{kControlPoints}, s32{16}, sample);
      // Three separate statements fix the order of the draws, which C++ would not do for function
      // arguments. The first number drawn goes to the third lane and the last to the first.
      const float r1 = g.Call(guest::core::routine::RandomFloat);
      const float r2 = g.Call(guest::core::routine::RandomFloat);
      const float r3 = g.Call(guest::core::routine::RandomFloat);
      const float amplitude = g.At<RibbonDefinition>(definition).jitter;
      const Vec128 jitter = math::Floats(amplitude * r3, amplitude * r2, amplitude * r1, 0.0f);
      math::Store(g, sample, math::Add(g, math::Load(g, sample), jitter));
      ++count;
    }
  }

  // Measured along the displaced samples, so the texture and the taper follow the ribbon as drawn,
  // not the smooth spline.
  float length = zero;
  for (u32 k = 0; k + 1 < count; ++k) {
    const Vec128 d = math::Sub(g, math::Load(g, samples + 16 * (k + 1)), math::Load(g, samples + 16 * k));
    length = length + std::sqrt(math::Dot3(g, d, d));
  }
  float span_v = g.At<RibbonDefinition>(definition).texture_span;
  // For a length of 10 and a texture_span of 4, the flag makes u end at 10 / 4 = 2.5 (du 0.25);
  // without it u ends at 4 (du 0.4).
  if (g.At<RibbonDefinition>(definition).span_by_length != 0) span_v = length / span_v;
  const float per_length = one / length;
  const float du = span_v * per_length;
  const float dt = per_length;

  platform::dynamic_draw::ClearCounts(g, record);
  // Two vertices per sample make a strip of 2 * count - 2 triangles: 21 samples give 42 vertices
  // and 40 triangles. The stream pointers are read only after this call succeeds.
  if (g.Call(guest::platform::routine::PrepareDrawCall, record, kTriangleStrip, 2 * count - 2, 0u, kThreeStreams, 0u) == 0) return;
  platform::DynamicDraw& draw = g.At(Ptr<platform::DynamicDraw>(record));
  u32 positions = draw.stream_pointers[0], uvs = draw.stream_pointers[1], colours = draw.stream_pointers[2];
  const math::CrossProduct cross(g);
  const Vec128 eye = math::Load(g, view + kViewEye);
  // Normalize works in place on guest memory, hence the trip through scratch; its result serves
  // below as the vector's former length.
  const auto direction = [&](Vec128 v) {
    math::Store(g, scratch, v);
    const float l = math::Normalize(g, scratch);
    return std::pair{math::Load(g, scratch), l};
  };
  const auto pair = [&](u32 k, Vec128 d, float w, float u) {
    const Vec128 sample = math::Load(g, samples + 16 * k);
    const Vec128 e = direction(math::Sub(g, sample, eye)).first;
    // The cross product of the two unit vectors is not normalised again, so its length is the sine
    // of the angle between them: the ribbon thins where it runs towards or away from the eye.
    const Vec128 side = math::Mul(g, math::Splat(w), cross(d, e));
    math::Store(g, positions, math::Sub(g, sample, side));
    math::Store(g, positions + 16, math::Add(g, sample, side));
    positions += 32;
    g.Write<float>(uvs, u);
    g.Write<float>(uvs + 4, zero);
    g.Write<float>(uvs + 8, u);
    g.Write<float>(uvs + 12, one);
    uvs += 16;
    g.Write<u32>(colours, colour);
    g.Write<u32>(colours + 4, colour);
    colours += 8;
  };
  // Sample 0 has no predecessor, so it borrows the direction of the first segment; each later
  // sample uses the segment that ends at it.
  pair(0, direction(math::Sub(g, math::Load(g, samples + 16), math::Load(g, samples))).first, w0, zero);
  float u = zero, t = zero;
  for (u32 k = 1; k < count; ++k) {
    const auto [d, l] = direction(math::Sub(g, math::Load(g, samples + 16 * k), math::Load(g, samples + 16 * (k - 1))));
    u = math::Fma(l, du, u);
    t = math::Fma(l, dt, t);
    // t is the fraction of the total length covered so far, so the width changes evenly with
    // distance, not per sample. From w0 = 0.5 to w1 = 0.1, the halfway point gets 0.3.
    pair(k, d, w0 + t * (w1 - w0), u);
  }
  // The lambda advanced local copies, so the record gets the end position of each stream before it
  // is submitted.
  draw.stream_pointers[0] = positions;
  draw.stream_pointers[1] = uvs;
  draw.stream_pointers[2] = colours;

  const u32 matrix = base + offsetof(RibbonFrame, matrix);
  g.Call(guest::render::routine::GetVmxConstants, matrix);
  g.Call(guest::render::routine::StoreMatrixParams, context, matrix, guest::core::title::kMatrixParamVector);
  g.Call(guest::render::routine::SetMatrixFromFloats, context, one, one, one, zero);
  g.Call(guest::render::routine::UnpackColor32, context, 0xFFFFFFFFu);
  const u32 level = context + draw_context::kLevelVector;
  // Takes the fade as read, while the vertex alpha uses the clamped f.
  g.Write<float>(level, fade);
  for (u32 l = 4; l < 16; l += 4) g.Write<float>(level + l, zero);
  StoreNodeTint(g, node, context);
  ApplyItemBindingSet(g, context, request);
  g.Call(guest::platform::routine::SubmitDrawBatch, record, context);
}
GUEST_FUNCTION(0x8213CC18, Class468Draw);

}  // namespace corvale::guest::render
