// The effect beam node: a cubic spline from the node through a point ahead
// of it and the target to a point beyond, whose two inner points wander; the
// spline traced in straight ray casts, the first hit recorded, and the
// bounding radius of the control points.
#include <cmath>
#include <cstring>

#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/effect_elements.h"
#include "guest/effects/stripe_hold.h"
#include "guest/effects/routines.h"
#include "guest/effects/track_sampling.h"
#include "guest/input/routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {

namespace {

namespace k = element_constant;
using math::Load;
using math::Splat;
using math::Store;
using namespace broad_phase;

// An overlay on guest memory, so each pad exists to hold the next field at its fixed byte offset:
// 128 bytes of pad and the 64 of the matrix put radius at 192. Inserting or resizing a field
// shifts those after it.
struct alignas(16) EffectBeamNode {
  u8 pad0[128];
  math::Matrix44 matrix;  // +144: second axis, +176: position
  be<float> radius;
  be<float> growth;
  be<u16> node_flags;
  u8 pad202[38];
  be<u32> definition;
  u8 pad244[172];
  be<float> target_direction[4];
  u8 pad432[16];
  be<float> target[4];
  be<float> points[4][4];  // P0..P3, without wander
  // Ticks summed since the wander was last drawn; the draw sets it back to 0.
  be<s32> wander_timer;
  u8 pad532[12];
  // The offsets are what the trace adds to P1 and P2; the steps are what each update adds to the
  // offsets, unchanged from one draw to the next.
  be<float> offset1[4];
  be<float> offset2[4];
  be<float> step1[4];
  be<float> step2[4];
  u8 tracing;
  u8 pad609[3];
  be<s32> steps_per_span;
  u8 hit;
  u8 pad617[3];
  be<s32> hit_span;  // 5: no hit
  be<float> hit_t;
  u8 pad628[12];
  be<float> hit_frame[3][4];
  be<float> hit_point[4];
  be<u32> hit_ids[3];
  u8 mark;
  u8 marked;
  u8 pad718[2];
  be<u32> group;
  be<s32> excluded_count;
  be<u32> excluded[8];
};
GUEST_OFFSET(EffectBeamNode, node_flags, 200);
GUEST_OFFSET(EffectBeamNode, definition, 240);
GUEST_OFFSET(EffectBeamNode, target_direction, 416);
GUEST_OFFSET(EffectBeamNode, target, 448);
GUEST_OFFSET(EffectBeamNode, points, 464);
GUEST_OFFSET(EffectBeamNode, wander_timer, 528);
GUEST_OFFSET(EffectBeamNode, offset1, 544);
GUEST_OFFSET(EffectBeamNode, step2, 592);
GUEST_OFFSET(EffectBeamNode, tracing, 608);
GUEST_OFFSET(EffectBeamNode, steps_per_span, 612);
GUEST_OFFSET(EffectBeamNode, hit, 616);
GUEST_OFFSET(EffectBeamNode, hit_span, 620);
GUEST_OFFSET(EffectBeamNode, hit_t, 624);
GUEST_OFFSET(EffectBeamNode, hit_frame, 640);
GUEST_OFFSET(EffectBeamNode, hit_point, 688);
GUEST_OFFSET(EffectBeamNode, hit_ids, 704);
GUEST_OFFSET(EffectBeamNode, mark, 716);
GUEST_OFFSET(EffectBeamNode, group, 720);
GUEST_OFFSET(EffectBeamNode, excluded_count, 724);
GUEST_OFFSET(EffectBeamNode, excluded, 728);

// The beam definition's fields.
struct BeamDefinition {
  u8 pad0[100];
  be<float> width;
  u8 pad104[8];
  be<float> lead;    // P1 ahead of the node along its second axis
  be<float> beyond;  // P3 beyond the target along its direction
  u8 pad120[4];
  be<float> wander;
  be<s32> wander_period;  // ticks; 0 or less: no wander
};
GUEST_OFFSET(BeamDefinition, width, 100);
GUEST_OFFSET(BeamDefinition, lead, 112);
GUEST_OFFSET(BeamDefinition, wander_period, 128);

// Span indexes run from 0 to 4, so 5 can stand for no hit without clashing with a real span.
constexpr u32 kSpans = 5, kPoints = 4, kStride = 16, kNoHit = 5;
constexpr u32 kMaxExcluded = 8;  // the request's exclusion slots

using tracks::Constant;

u32 At(u32 node, size_t offset) { return node + static_cast<u32>(offset); }

// The virtual call is made only for nodes with the flag set. An update reaches this ten times:
// once on entry, once per box corner and once after the radius.
void Notify(Guest& g, u32 node) {
  if ((g.At<EffectBeamNode>(node).node_flags & kNotifySpawn) != 0) g.CallVirtual<void>(node, kNotifySlot);
}

// The float mode is entered again after the call and before the multiply, so the product does not
// depend on the mode the random routine leaves behind.
float Draw(Guest& g, float amplitude) {
  const float r = g.Call(core::routine::RandomFloat);
  EnterScalarFloatMode(g.ctx);
  return r * amplitude;
}

}  // namespace

// EffectBeamNode::TraceSpline (node): walks the five spans in steps of
// 1 / steps-per-span, casting a ray along each step; the first hit stops
// the walk and is recorded.
void EffectBeamNodeTraceSpline(Guest& g, u32 node) {
  EffectBeamNode& b = g.At<EffectBeamNode>(node);
  const float one = Constant(g, k::kOne);
  // With tracing off the result fields are still written, so a hit from an earlier trace does not
  // linger.
  if (b.tracing == 0) {
    b.hit_span = kNoHit;
    b.hit = 0;
    b.hit_t = one;
    return;
  }
  GuestFrame frame(g, 4 * 16 + 32 + sizeof(CastRequest));
  // The frame holds four 16-byte control points, then the ray's start and end, then the cast
  // request at q + 96; the size passed to the frame must match this layout.
  const u32 q = frame.Locals(), start = q + 64, end = start + 16, request = end + 16;
  // The wander goes into this local copy only. The node's own points stay without it, and the
  // update builds its box from those.
  Store(g, q, Load(g, At(node, offsetof(EffectBeamNode, points))));
  Store(g, q + 16, math::Add(g, Load(g, At(node, offsetof(EffectBeamNode, points) + 16)), Load(g, At(node, offsetof(EffectBeamNode, offset1)))));
  Store(g, q + 32, math::Add(g, Load(g, At(node, offsetof(EffectBeamNode, points) + 32)), Load(g, At(node, offsetof(EffectBeamNode, offset2)))));
  Store(g, q + 48, Load(g, At(node, offsetof(EffectBeamNode, points) + 48)));
  g.Call(math::routine::EvaluateSpline, Constant(g, k::kZero), 0, 0, q, kPoints, kStride, start);
  // Cleared before the walk because a steps-per-span of zero or less casts no ray, and nothing
  // further down would then write it.
  b.hit = 0;
  EnterScalarFloatMode(g.ctx);
  const float step = one / static_cast<float>(static_cast<s32>(b.steps_per_span));
  // t starts again in every span while the start point carries over, so the rays form one unbroken
  // chain. With 4 steps per span, t takes 0.25, 0.5, 0.75 and 1 in each span, 20 rays in all when
  // nothing is hit.
  for (u32 span = 0; span < kSpans; ++span) {
    float t = step;
    for (s32 i = 1; i <= b.steps_per_span; ++i) {
      g.Call(math::routine::EvaluateSpline, t, static_cast<s32>(span), 0, q, kPoints, kStride, end);
      g.Call(input::routine::CastRequestInitRay, request, start, end, u32{b.group}, u8{0});
      // Only eight ids fit the request; a larger count names memory past
      // the node's list, and its ids are not read.
      CastRequest& r = g.At(Ptr<CastRequest>(request));
      const s32 excluded = b.excluded_count;
      for (s32 j = 0; j < excluded && j < static_cast<s32>(kMaxExcluded); ++j) {
        if (r.exclusion_count == static_cast<s32>(kMaxExcluded)) continue;
        r.exclusions[r.exclusion_count] = b.excluded[j];
        r.exclusion_count = r.exclusion_count + 1;
      }
      // The request also carries the answer: the hit's point, direction and ids are read back out
      // of it below, so they must be copied before the request is used again.
      const u8 hit = g.Call(routine::RayQueryRun, request);
      b.hit = hit;
      if (hit != 0) {
        EnterScalarFloatMode(g.ctx);
        const float fraction = g.Read<float>(request + 48) / g.Read<float>(request + 160);
        b.hit_span = static_cast<s32>(span);
        Store(g, At(node, offsetof(EffectBeamNode, hit_point)), Load(g, request + 64));
        b.hit_t = math::Fma(fraction, step, t);
        g.Call(math::routine::FrameFromDirection, At(node, offsetof(EffectBeamNode, hit_frame)), request + 80);
        for (u32 w = 0; w < 3; ++w) b.hit_ids[w] = g.Read<u32>(request + 108 + 4 * w);
        return;
      }
      EnterScalarFloatMode(g.ctx);
      t = t + step;
      Store(g, start, Load(g, end));
    }
  }
}
GUEST_FUNCTION(0x8215F860, EffectBeamNodeTraceSpline);

// EffectBeamNode::Update (node, dt): under the node's stripe, the control
// points from the node and its target, the wander of the inner two, the
// trace, and the radius of the control points' box widened by the width.
void EffectBeamNodeUpdate(Guest& g, u32 node, s32 dt) {
  g.Call(render::routine::SpatialNodeEvaluateScalar, node, dt);
  // Room for the lock record (16 bytes), the box as minimum and maximum (32) and its eight corners
  // (128). The frame is declared before the hold, so the hold is destroyed first, while its record
  // still exists.
  GuestFrame frame(g, 16 + 32 + 128);
  const u32 lock = frame.Locals(), box = lock + 16, corners = box + 32;
  const StripeHold hold(g, lock, node);
  Notify(g, node);
  EffectBeamNode& b = g.At<EffectBeamNode>(node);
  const BeamDefinition& def = g.At<BeamDefinition>(b.definition);
  // Added as unsigned so that an overflow wraps round; signed overflow would be undefined.
  b.wander_timer = static_cast<s32>(static_cast<u32>(s32{b.wander_timer}) + static_cast<u32>(dt));

  const u32 points = At(node, offsetof(EffectBeamNode, points)), position = At(node, offsetof(EffectBeamNode, matrix) + 48);
  const u32 target = At(node, offsetof(EffectBeamNode, target));
  Store(g, points, Load(g, position));
  // P1 is the position plus lead times the second axis: position (5, 0, 0), axis (0, 1, 0) and
  // lead 2 give (5, 2, 0). P3 is built the same way from the target and its direction.
  Store(g, points + 16, math::MulAdd(g, Splat(def.lead), Load(g, At(node, offsetof(EffectBeamNode, matrix) + 16)), Load(g, position)));
  Store(g, points + 32, Load(g, target));
  Store(g, points + 48, math::MulAdd(g, Splat(def.beyond), Load(g, At(node, offsetof(EffectBeamNode, target_direction))), Load(g, target)));

  const u32 offset1 = At(node, offsetof(EffectBeamNode, offset1)), offset2 = offset1 + 16;
  const u32 step1 = offset2 + 16, step2 = step1 + 16;
  // The timer has to pass the period, not just reach it: with a period of 30 and dt 10, a timer of
  // 30 draws nothing and 40 draws. The test for a positive period also keeps the division below
  // from dividing by zero.
  if (def.wander_period > 0 && b.wander_timer > def.wander_period) {
    math::Scalar(g);
    const float a = def.wander;
    float drawn[6];
    for (float& v : drawn) v = Draw(g, a);
    // The lanes are filled backwards, the first draw of each three going to the third lane.
    // Reordering them would give a different wander for the same random sequence.
    const Vec128 r1 = math::Floats(drawn[2], drawn[1], drawn[0], 0.0f), r2 = math::Floats(drawn[5], drawn[4], drawn[3], 0.0f);
    const float ts = Constant(g, k::kTickTime);
    // The tick time cancels out except for rounding, leaving dt / period: dt 10 and period 30 make
    // each step a third of the way from the present offset to the drawn one.
    const float f = (ts * static_cast<float>(dt)) / (ts * static_cast<float>(static_cast<s32>(def.wander_period)));
    Store(g, step1, math::Mul(g, Splat(f), math::Sub(g, r1, Load(g, offset1))));
    Store(g, step2, math::Mul(g, Splat(f), math::Sub(g, r2, Load(g, offset2))));
    b.wander_timer = 0;
  }
  // Runs on every update, not only after a draw, which is what moves the offsets gradually instead
  // of in jumps.
  Store(g, offset1, math::Add(g, Load(g, offset1), Load(g, step1)));
  Store(g, offset2, math::Add(g, Load(g, offset2), Load(g, step2)));

  const float low = Constant(g, k::kBoxLow), high = Constant(g, k::kBoxHigh);
  Store(g, box, math::Floats(low, low, low, low));
  Store(g, box + 16, math::Floats(high, high, high, high));
  g.Call(math::routine::BoxExtendByPoints, box, static_cast<s32>(kPoints), points, static_cast<s32>(kStride));
  math::Scalar(g);
  // The width pushes both sides outwards: an axis spanning 0 to 4 with width 1 becomes -1 to 5.
  const float w = def.width;
  Store(g, box, math::Add(g, Load(g, box), Splat(-w)));
  Store(g, box + 16, math::Add(g, Load(g, box + 16), Splat(w)));

  // The trace reads the points and offsets from the node, so it has to follow the stores above.
  g.Call(routine::EffectBeamNodeTraceSpline, node);

  g.Call(math::routine::BoxCorners, box, corners);
  const float zero = Constant(g, k::kZero);
  // Squared distances are compared and a single root is taken at the end: a farthest corner at (3,
  // 4, 0) from the node gives 25, hence radius 5.
  float farthest = zero;
  for (u32 c = 0; c < 8; ++c) {
    Notify(g, node);
    const Vec128 d = math::Sub(g, Load(g, corners + 16 * c), Load(g, position));
    const float squared = math::Dot3(g, d, d);
    if (squared > farthest) farthest = squared;
  }
  const Vec128 lo = Load(g, box), hi = Load(g, box + 16);
  // A box counts as inverted only when its minimum exceeds its maximum on all three axes; that
  // case, or no corner away from the node, takes the constant instead of a root.
  const auto inverted = [&](unsigned e) { return math::Element(g, lo, e) > math::Element(g, hi, e); };
  EnterScalarFloatMode(g.ctx);
  const float radius = (inverted(0) && inverted(1) && inverted(2)) || farthest == zero ? Constant(g, k::kReverse)
                                                                                      : std::sqrt(farthest);
  EnterScalarFloatMode(g.ctx);
  // Growth is slack that avoids setting the property for small changes: with radius 10 and growth
  // 1.5, a new radius of 14 is passed over and 16 is set. A negative radius is set regardless.
  if (b.radius * b.growth < radius || zero > radius) g.Call(render::routine::SetFloatProperty, node, radius);
  Notify(g, node);
  // Only ever raised here; an update with mark at 0 leaves marked as it was.
  if (b.mark != 0) b.marked = 1;
}
GUEST_FUNCTION(0x8215FA78, EffectBeamNodeUpdate);

}  // namespace corvale::guest::effects
