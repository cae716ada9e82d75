// The step of one primary particle of an effect emitter: its tracks at its
// normalised age, its velocity (with the pull toward the attraction centre),
// the pulse kick, spin, size and aspect, and its motion, swept against the
// world when the particle asks for it.
#include <cmath>
#include <cstring>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/effect_elements.h"
#include "guest/effects/effect_records.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/effects/track_sampling.h"
#include "guest/kit/log_once.h"
#include "guest/math/vector_unit.h"
#include "guest/render/particles.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {

namespace {

namespace k = element_constant;
using math::Load;
using math::Splat;
using math::Store;
using render::EffectParticle;
using namespace broad_phase;

constexpr u8 kSweeps = 0x01, kBounced = 0x20;
constexpr u16 kAttraction = 0x0010, kPulse = 0x0080;

using tracks::Bound;
using tracks::Constant;
using tracks::Sample;

// The track data that the handle at a definition's offset names, else 0.
[[gnu::always_inline]] inline u32 TrackOf(Guest& g, u32 definition, u32 offset) {
  return tracks::TrackOf(g, g.Read<u32>(definition + offset));
}

// Four-lane float arithmetic in a stretch of the vector unit's mode that
// nothing between its operations leaves: the mode is entered once, the
// inputs held until it is, the results until they are complete.
inline __m128 Lanes(Vec128 v) { return _mm_castsi128_ps(v); }
inline Vec128 Bits(__m128 v) { return _mm_castps_si128(v); }

// gain pull + (acceleration dts + speed direction), each product rounded.
Vec128 SteeredVelocity(Guest& g, Vec128 acceleration, float dts, float speed, Vec128 direction, float gain, Vec128 pull) {
  EnterVectorFloatMode(g.ctx);
  __m128 a = Lanes(acceleration), t = _mm_set1_ps(dts), s = _mm_set1_ps(speed), d = Lanes(direction);
  __m128 k = _mm_set1_ps(gain), q = Lanes(pull);
  detail::FloatModeFence(a, t, s, d, k, q);
  __m128 motion = _mm_add_ps(_mm_mul_ps(a, t), _mm_mul_ps(s, d));
  __m128 v = _mm_add_ps(_mm_mul_ps(k, q), motion);
  detail::FloatModeFence(v);
  return Bits(v);
}

// position + dts (speed v): the product rounded before the sum.
Vec128 MovedPosition(Guest& g, float dts, float speed, Vec128 v, Vec128 position) {
  EnterVectorFloatMode(g.ctx);
  __m128 t = _mm_set1_ps(dts), s = _mm_set1_ps(speed), w = Lanes(v), p = Lanes(position);
  detail::FloatModeFence(t, s, w, p);
  __m128 step = _mm_mul_ps(t, _mm_mul_ps(s, w));
  detail::FloatModeFence(step);
  __m128 moved = _mm_add_ps(step, p);
  detail::FloatModeFence(moved);
  return Bits(moved);
}

// The angle brought into [k0, period) one period at a time. A step that
// leaves the angle as it was (an infinite angle, one so large that the
// period is lost in it, or a period that is not positive) would repeat for
// ever: the angle is then k0.
//
// It runs in whichever float mode it finds, with the scalar mode's answers:
// the angle comes from a checked step (ScalarStep), so it is a denormal only
// in the scalar mode; the comparisons enter that mode for a denormal k0 or
// period, and each step of the wrap is checked in turn.
float WrapAngle(PPCContext& ctx, float angle, float zero, float period) {
  const auto stuck = [&] {
    GUEST_LOG_ONCE(kWarning, "corvale: a particle's angle {} cannot be brought into its period {}", angle, period);
    return zero;
  };
  EnterScalarModeToCompare(ctx, angle, zero, period);
  if (!(period > 0.0f)) return angle < zero || period <= angle ? stuck() : angle;
  while (angle < zero) {
    const float next = ScalarStep(ctx, [](float a, float b) { return a + b; }, angle, period);
    if (!(next > angle)) return stuck();
    angle = next;
  }
  while (period <= angle) {
    const float next = ScalarStep(ctx, [](float a, float b) { return a - b; }, angle, period);
    if (!(next < angle)) return stuck();
    angle = next;
  }
  return angle;
}

// Where the step keeps its temporaries: a normalisation scratch vector, the
// colour word, the sphere, the sweep block, the gather query, its result
// area and the solver (on a 16-byte boundary: its vectors are read whole).
constexpr u32 kScratch = 0, kWord = 16, kSphere = 32, kBlock = 48, kQuery = 112, kArea = kQuery + sizeof(VolumeQuery),
              kSolver = (kArea + sizeof(ResultArea) + 15) & ~15u, kFrameBytes = kSolver + kSweepSolverSize;

}  // namespace

// UpdateEffectParticle (particle, definition, state, emitter matrix, dt,
// pulse trigger, attraction centre).
//
// The step runs in whichever float mode it finds, with the scalar mode's
// answers (ScalarStep, EnterScalarModeToCompare), so that an emitter stepping
// its particles between the vector work of their bounds does not leave the
// vector mode for it; the constants are read as bits. The tracks' time is
// formed in the scalar mode where a track first needs it (its call enters
// that mode anyway), and the work after a track's call stays in that mode.
void UpdateEffectParticle(Guest& g, u32 particle, u32 definition, u32 state, u32 matrix, s32 dt, u32 trigger, u32 centre_at) {
  GuestFrame frame(g, kFrameBytes);
  const u32 locals = frame.Locals();
  EffectParticle& p = g.At<EffectParticle>(particle);
  const EmitterDefinition& def = g.At(Ptr<EmitterDefinition>(definition));
  const u16 flags = def.flags;
  const float ts = g.Read<float>(k::kTickTime), zero = g.Read<float>(k::kZero), one = g.Read<float>(k::kOne);
  // The conversion of the step rounds alike in either mode.
  const float dts = ScalarStep(g.ctx, [steps = static_cast<float>(dt)](float t) { return t * steps; }, ts);

  // Tracks are read at the age as a fraction of the lifetime (in track time
  // for an unlimited one).
  const s32 lifetime = p.lifetime;
  float w = 0;
  bool timed = false;
  const auto track_time = [&] {
    if (!timed) {
      EnterScalarFloatMode(g.ctx);
      const float inv = lifetime != 0 ? one / (static_cast<float>(lifetime) * ts) : one;
      w = (static_cast<float>(static_cast<s32>(p.age)) * ts) * inv;
      timed = true;
    }
    return w;
  };
  if (const u32 track = TrackOf(g, definition, 316)) {
    const u32 out = g.Call(routine::ColorTrackEvaluate, locals + kWord, track, track_time());
    p.colour = g.Read<u32>(out);
  }
  float alpha = 0;
  if (const u32 track = TrackOf(g, definition, 344)) {
    alpha = Bound(Sample(g, track, track_time()), Constant(g, k::kZero), Constant(g, k::kOne));
  } else {
    alpha = def.alpha;
  }
  const float opacity =
      ScalarStep(g.ctx, [](float scale, float a) { return scale * a; }, g.Read<float>(k::kByteScale), alpha);
  g.Write<u8>(particle + offsetof(EffectParticle, colour), static_cast<u8>(ConvertToDoublewordTruncated(opacity)));

  // Velocity: speed along the direction, the acceleration, and the pull.
  Vec128 pull = math::Floats(zero, zero, zero, zero);
  if ((flags & kAttraction) != 0) {
    Vec128 centre = Load(g, centre_at);
    if ((flags & (kLocalFrame | kShared)) == 0) {
      const auto& splat = guest::math::SplatControlB;
      Vec128 moved = math::MulAdd(g, Load(g, matrix), math::Permute(g, centre, splat[0]), Load(g, matrix + 48));
      moved = math::MulAdd(g, Load(g, matrix + 16), math::Permute(g, centre, splat[1]), moved);
      centre = math::MulAdd(g, Load(g, matrix + 32), math::Permute(g, centre, splat[2]), moved);
    }
    Store(g, locals + kScratch, math::Sub(g, Load(g, particle + 16), centre));
    math::Normalize(g, locals + kScratch);
    const float speed = (p.flags & render::kChildParticle) != 0 ? def.maximum_speed : def.steering_strength;
    pull = math::Sub(g, Load(g, particle + 32), math::Mul(g, Splat(speed), Load(g, locals + kScratch)));
  }
  const float gain = ScalarStep(g.ctx, [dts](float s) { return s * dts; }, float{def.steering_gain});
  // The velocity is normalised in registers while the normalising's own
  // body is what its call would run, else through the call on the scratch
  // vector; either way the vector mode stays in force. The length is only
  // stored and compared (with k0, and in the clamp with the top speed): the
  // comparisons are made in the scalar mode only where an operand is a
  // denormal (a zero length against a denormal k0 is above it or not by the
  // mode).
  Vec128 v = SteeredVelocity(g, Load(g, particle + 64), dts, p.speed, Load(g, particle + 32), gain, pull);
  float length;
  if (g.RunsLinkedBody(math::routine::Vec3Normalize)) [[likely]] {
    math::Vec3NormalizeHeld(g, v, length);
  } else {
    Store(g, locals + kScratch, v);
    length = g.CallLeavingMode(math::routine::Vec3Normalize, locals + kScratch);
    v = Load(g, locals + kScratch);
  }
  float least = zero, top = def.steering_strength;
  EnterScalarModeToCompare(g.ctx, length, least, top);
  p.speed = length;
  if (length > least) Store(g, particle + 32, v);
  if (const u32 track = TrackOf(g, definition, 284)) {
    const float s = g.Call(routine::FloatTrackEvaluateSlope, track, track_time());
    EnterScalarFloatMode(g.ctx);
    p.speed = math::Fma(dts, s, p.speed);
  }
  const float speed = Bound(p.speed, least, top);
  p.speed = speed;

  // The pulse kicks the direction: three draws, x, y, z.
  if ((flags & kPulse) != 0 && (trigger & 0xFF) != 0) {
    for (u32 i = 0; i < 3; ++i) {
      const float r = g.Call(core::routine::RandomFloat);
      EnterScalarFloatMode(g.ctx);
      const u32 at = particle + 32 + 4 * i;
      g.Write<float>(at, math::Fma(r, def.jitter[i], g.Read<float>(at)));
    }
  }

  // Spin, angle, size and aspect.
  if (const u32 track = TrackOf(g, definition, 300)) {
    const float s = Sample(g, track, track_time());
    float b = Constant(g, k::kSpinLow);
    if (b < s) b = s < Constant(g, k::kSpinHigh) ? s : Constant(g, k::kSpinHigh);
    p.spin_rate = p.base_spin_rate + b;
  }
  const float turned = ScalarStep(
      g.ctx, [](float rate, float t, float angle) { return math::Fma(rate, t, angle); }, float{p.spin_rate}, dts,
      float{p.angle});
  p.angle = WrapAngle(g.ctx, turned, zero, g.Read<float>(k::kPeriod));
  if (const u32 track = TrackOf(g, definition, 324)) {
    float s = Sample(g, track, track_time());
    const float top = Constant(g, k::kSizeHigh);
    s = s <= zero ? zero : (s < top ? s : top);
    p.size = (p.base_size + s) * g.At<render::EmitterState>(state).size_scale;
  }
  if (const u32 track = TrackOf(g, definition, 336)) {
    p.aspect = Bound(Sample(g, track, track_time()), zero, Constant(g, k::kThirdHigh));
  }

  // Motion: the whole motion vector, or what the sweep allows of it.
  // The motion along v at the clamped speed.
  const Vec128 target = MovedPosition(g, dts, speed, v, Load(g, particle + 16));
  if ((p.flags & kSweeps) == 0) {
    Store(g, particle + 16, target);
  } else {
    p.flags = static_cast<u8>(p.flags & ~kBounced);
    Store(g, locals + kScratch, target);
    if (const u32 track = TrackOf(g, definition, 392)) {
      p.bounce_factor = Bound(Sample(g, track, track_time()), zero, one);
    }
    EnterScalarFloatMode(g.ctx);
    const float squared = (p.size * p.size) * Constant(g, guest::core::title::kFloatTwo);
    const float radius = static_cast<float>(SquareRootSingle(squared)) * Constant(g, k::kHalf);
    Store(g, locals + kSphere, Load(g, particle + 16));
    g.Write<float>(locals + kSphere + 12, radius);

    const u32 q = locals + kQuery, area = locals + kArea;
    std::memset(g.Host(q), 0, sizeof(VolumeQuery));
    VolumeQuery& vq = g.At(Ptr<VolumeQuery>(q));
    for (u32 i = 0; i < 3; ++i) vq.header.reference[i] = zero;
    vq.header.group = g.Read<u32>(definition + 380);
    vq.header.results = area;
    vq.header.kind = title::kSphereGatherKind;
    Store(g, q + offsetof(VolumeQuery, volume), Load(g, locals + kSphere));
    g.Write<s32>(area + offsetof(ResultArea, static_count), 0);
    g.Write<s32>(area + offsetof(ResultArea, body_count), 0);
    g.Call(routine::SphereGatherQueryRun, q);

    g.Call(render::routine::StoreTwoVectorsAndNormalize, locals + kBlock, particle + 16, locals + kScratch);
    g.Call(routine::SphereQueryVolumeConstruct, locals + kSolver, kSweepCapacity, area, locals + kSphere, locals + kBlock,
           AddressOf(world::routine::ReflectOffFirstContact), particle);
    g.Call(render::routine::RunSweepStep, locals + kSolver);
    Store(g, particle + 16, Load(g, locals + kSolver + kSolverHitPoint));
  }
  p.age = static_cast<s32>(static_cast<u32>(s32{p.age}) + static_cast<u32>(dt));
}
GUEST_FUNCTION(0x8215FF70, UpdateEffectParticle);

}  // namespace corvale::guest::effects
