// The spawned elements of an emitter: the spawn of an element of either
// kind from the emitter definition, the per-frame motion of the motion kind,
// the emitter's reset and the spawn of a single element on request.
//
// Every random value comes from the title's one generator, through the
// routines built on it; the number and order of the draws is behaviour.
#include <cmath>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/effect_elements.h"
#include "guest/effects/effect_records.h"
#include "guest/effects/routines.h"
#include "guest/effects/stripe_hold.h"
#include "guest/effects/track_sampling.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/objects.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {

namespace {

namespace k = element_constant;
using math::Load;
using math::Splat;
using math::Store;

using tracks::Constant;
using tracks::Sample;
using tracks::TrackOf;

// The clamp rule of the effect code: lo unless lo < v (a NaN gives lo), then
// v below hi, else hi.
float Clamp(float v, float lo, float hi) {
  if (!(lo < v)) return lo;
  return v < hi ? v : hi;
}

s32 TruncateToWord(float x) { return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(x))); }

// ---- Draws ------------------------------------------------------------------

float DrawFloat(Guest& g) {
  const float r = g.Call(core::routine::RandomFloat);
  EnterScalarFloatMode(g.ctx);
  return r;
}

// A raw draw as an unsigned value, converted to float.
float DrawRaw(Guest& g) {
  const u32 r = g.Call(core::routine::RandomInt);
  EnterScalarFloatMode(g.ctx);
  return static_cast<float>(r);
}

float DrawUnit(Guest& g) { return DrawRaw(g) * Constant(g, k::kUnitScale); }

// Base varied by a percentage (one draw inside), held at zero or above with
// `clamp`.
float Vary(Guest& g, float base, float variance, bool clamp) {
  const float v = g.Call(objects::routine::RandomizeAround, base, variance, clamp ? 1u : 0u);
  EnterScalarFloatMode(g.ctx);
  return v;
}

// A unit value rounded half away from zero; low when it rounds to 0.
bool CoinLow(Guest& g) {
  const float u = DrawUnit(g), half = Constant(g, k::kHalf);
  const s32 c = u >= Constant(g, k::kZero) ? TruncateToWord(u + half) : TruncateToWord(u - half);
  return c == 0;
}

// ---- Steps both spawns share --------------------------------------------------

// Time in track units of a tick count.
float TrackTime(Guest& g, s32 ticks) { return static_cast<float>(ticks) * Constant(g, k::kTickTime); }

// The emitter's age in units of its duration (in track time when it has
// none).
float AgeFraction(Guest& g, float duration, s32 emitter_age) {
  const float one = Constant(g, k::kOne);
  const float scale = duration == 0.0f ? one : one / (duration * Constant(g, k::kTickTime));
  return TrackTime(g, emitter_age) * scale;
}

// The spin rate from its track (plus a random part) or from its base.
void SpinRate(Guest& g, EffectElement& e, u32 handle, float base, float variance, float t) {
  if (const u32 track = TrackOf(g, handle)) {
    const float v = Clamp(Sample(g, track, t), Constant(g, k::kSpinLow), Constant(g, k::kSpinHigh));
    e.spin_rate = v;
    const float r = DrawFloat(g);
    const float part = ((variance * r) * Constant(g, k::kPercent)) * v;
    e.spin_random = part;
    e.spin_rate = v + part;
  } else {
    e.spin_rate = Vary(g, base, variance, false);
    e.spin_random = Constant(g, k::kZero);
  }
}

void InitialAngle(Guest& g, EffectElement& e, bool random) {
  e.angle = random ? DrawRaw(g) * Constant(g, k::kAngleScale) : Constant(g, k::kZero);
}

// 1: reversed; 2: reversed when a unit draw is above half; others: kept.
void SpinReversal(Guest& g, EffectElement& e, s32 mode) {
  bool reverse = mode == 1;
  if (mode == 2) reverse = DrawUnit(g) > Constant(g, k::kHalf);
  if (reverse) e.spin_rate = e.spin_rate * Constant(g, k::kReverse);
}

void Size(Guest& g, EffectElement& e, u32 handle, float base, float variance, float t, float scale) {
  const float zero = Constant(g, k::kZero);
  if (const u32 track = TrackOf(g, handle)) {
    const float v = Clamp(Sample(g, track, t), zero, Constant(g, k::kSizeHigh));
    e.size = v;
    const float r = DrawFloat(g);
    const float part = ((variance * r) * Constant(g, k::kPercent)) * v;
    e.size_random = part;
    e.size = part < zero && v < -part ? zero : v + part;
  } else {
    e.size = Vary(g, base, variance, true);
    e.size_random = zero;
  }
  e.size = e.size * scale;
}

// The third value (the motion kind's auxiliary value) from its track, or the
// base word copied.
void ThirdValue(Guest& g, u32 element, u32 handle, u32 base_word, float t) {
  if (const u32 track = TrackOf(g, handle)) {
    g.At(Ptr<EffectElement>(element)).third = Clamp(Sample(g, track, t), Constant(g, k::kZero), Constant(g, k::kThirdHigh));
  } else {
    g.Write<u32>(element + offsetof(EffectElement, third), base_word);
  }
}

// The lifetime from its track at the age fraction a (never negative) or
// from its base in ticks.
void Lifetime(Guest& g, EffectElement& e, u32 handle, s32 base, float variance, float a) {
  if (const u32 track = TrackOf(g, handle)) {
    const float v = Clamp(Sample(g, track, a), Constant(g, k::kZero), Constant(g, k::kLifetimeHigh));
    const float r = DrawFloat(g);
    const float q = math::Fma(r, variance * Constant(g, k::kPercent), Constant(g, k::kOne));
    const float ticks = static_cast<float>(g.Read<s32>(k::kLifetimeTicks));
    const s32 lifetime = TruncateToWord((q * v) * ticks);
    e.lifetime = lifetime < 0 ? 0 : lifetime;
  } else {
    e.lifetime = TruncateToWord(Vary(g, static_cast<float>(base), variance, true));
  }
}

void Frame(Guest& g, EffectElement& e, bool random, u32 low, s32 high) {
  const u32 v = random ? static_cast<u32>(g.Call(platform::routine::RandomIntInRange, static_cast<s32>(low), high)) : low;
  e.frame = static_cast<u16>(v);
}

// The velocity: s1 * A with the first factor unclamped, plus s2 * B with the
// second held at zero or above.
void Velocity(Guest& g, u32 element, const EmitterDefinition& def, u32 a, u32 b) {
  const u32 velocity = element + offsetof(EffectElement, velocity);
  Store(g, velocity, _mm_setzero_si128());
  const float s1 = Vary(g, def.velocity_a_base, def.velocity_a_variance, false);
  Store(g, velocity, math::MulAdd(g, Splat(s1), Load(g, a), Load(g, velocity)));
  const float s2 = Vary(g, def.velocity_b_base, def.velocity_b_variance, true);
  Store(g, velocity, math::MulAdd(g, Splat(s2), Load(g, b), Load(g, velocity)));
}

void Speed(Guest& g, EffectElement& e, u32 handle, float base, float variance, float t) {
  if (const u32 track = TrackOf(g, handle)) {
    base = Clamp(Sample(g, track, t), Constant(g, k::kZero), Constant(g, k::kSpinHigh));
  }
  e.speed = Vary(g, base, variance, true);
}

// The colour word from its track or the base. The track writes straight
// into the colour word: the title's scratch word held the same four bytes.
void Colour(Guest& g, u32 colour_word, u32 handle, u32 base, float t) {
  if (const u32 track = TrackOf(g, handle)) {
    g.Call(routine::ColorTrackEvaluate, colour_word, track, t);
  } else {
    g.Write<u32>(colour_word, base);
  }
}

// The first byte of a colour word: the low byte of the opacity scaled to a
// byte and truncated to 64 bits (saturating; NaN gives 0).
void OpacityByte(Guest& g, u32 colour_word, float opacity) {
  const float scaled = opacity * Constant(g, k::kByteScale);
  g.Write<u8>(colour_word, static_cast<u8>(ConvertToDoublewordTruncated(scaled)));
}

// The opacity of a track clamped to [zero, one], or the base unclamped.
float Opacity(Guest& g, u32 handle, float base, float t) {
  if (const u32 track = TrackOf(g, handle)) {
    return Clamp(Sample(g, track, t), Constant(g, k::kZero), Constant(g, k::kOne));
  }
  return base;
}

// ---- The general kind's offset, direction and chances ----------------------------

enum Shape : u32 { kPoint = 0, kCircle = 1, kBox = 2, kSphere = 3 };

be<float>& Component(EffectElement& e, s32 index) {
  be<float>* lanes[3] = {&e.position.x, &e.position.y, &e.position.z};
  return *lanes[index];
}

// Component k of the box, as RandomIntInRange (0, 2) names it. With the
// title's scale the draw stays in 0..2; another value names no component.
bool BoxComponent(s32 index) { return index >= 0 && index <= 2; }

void ShapeOffset(Guest& g, EffectElement& e, const EffectSpawnDef& def) {
  const float zero = Constant(g, k::kZero), half = Constant(g, k::kHalf);
  const float extent[3] = {def.extent[0], def.extent[1], def.extent[2]};
  const u32 mode = def.sampling;
  switch (def.shape) {
    case kPoint:
      e.position.x = zero, e.position.y = zero, e.position.z = zero;
      break;
    case kCircle: {
      const float a = DrawFloat(g), b = DrawFloat(g);
      const float s = extent[0] / std::sqrt(math::Fma(b, b, a * a));
      const float along_a = a * s, along_b = b * s;
      if (mode == 2 || mode == 3) {
        e.position.x = DrawFloat(g) * along_b;
        e.position.y = DrawFloat(g) * along_a;
      } else if (mode == 1) {
        e.position.x = CoinLow(g) ? -along_b : along_b;
        e.position.y = CoinLow(g) ? -along_a : along_a;
      }
      e.position.z = zero;
      break;
    }
    case kBox: {
      const auto side = [&](s32 c) { Component(e, c) = extent[c] * (CoinLow(g) ? Constant(g, k::kNegativeHalf) : half); };
      const auto inside = [&](s32 c) { Component(e, c) = (DrawFloat(g) * extent[c]) * half; };
      if (mode == 0 || mode == 1) {
        for (s32 c = 0; c < 3; ++c) side(c);
        if (mode == 1) {
          const s32 c = g.Call(platform::routine::RandomIntInRange, 0, 2);
          EnterScalarFloatMode(g.ctx);
          const float r = DrawFloat(g);
          if (BoxComponent(c)) Component(e, c) = (r * extent[c]) * half;
        }
      } else if (mode == 2) {
        for (s32 c = 0; c < 3; ++c) inside(c);
        const s32 c = g.Call(platform::routine::RandomIntInRange, 0, 2);
        const bool low = CoinLow(g);
        if (BoxComponent(c)) Component(e, c) = extent[c] * (low ? Constant(g, k::kNegativeHalf) : half);
      } else if (mode == 3) {
        for (s32 c = 0; c < 3; ++c) inside(c);
      }
      break;
    }
    case kSphere: {
      const float first = DrawFloat(g), second = DrawFloat(g), third = DrawFloat(g);
      const Vec128 p = math::Floats(third, second, first, zero);
      // The unchecked divide by the point's length stays: a point at the
      // origin gives infinite or NaN components, as in the title.
      const float s = extent[0] / std::sqrt(math::Dot3(g, p, p));
      const Vec128 scaled = math::Mul(g, p, math::Floats(s, s, s, Constant(g, k::kOne)));
      math::Scalar(g);
      const float lane[3] = {FloatElement(scaled, 0), FloatElement(scaled, 1), FloatElement(scaled, 2)};
      if (mode == 3) {
        for (s32 c = 0; c < 3; ++c) Component(e, c) = lane[c] * DrawFloat(g);
      } else if (mode == 1 || mode == 2) {
        for (s32 c = 0; c < 3; ++c) Component(e, c) = CoinLow(g) ? -lane[c] : lane[c];
      }
      break;
    }
    default:
      break;
  }
}

void Direction(Guest& g, u32 element, const EffectSpawnDef& def) {
  const u32 offset = element + offsetof(EffectElement, position), direction = element + offsetof(EffectElement, direction);
  switch (def.direction_mode) {
    case 0: {
      const float r1 = DrawFloat(g), r2 = DrawFloat(g);
      const float first = def.angle_range[0] * r2, second = def.angle_range[1] * r1;
      g.Call(math::routine::DirectionFromAngles, direction, first, second);
      break;
    }
    case 1:
      Store(g, direction, Load(g, offset));
      break;
    default:
      Store(g, direction, math::Xor(Load(g, offset), Load(g, k::kReverseMask)));
      break;
  }
}

// Offset and direction into the emitter's frame; a direction component
// that does not exceed the snap becomes the title's zero (the zero of the
// definition's notation, as every other "zero" of the spawn).
void EmitterTransform(Guest& g, u32 element, u32 matrix) {
  const u32 offset = element + offsetof(EffectElement, position), direction = element + offsetof(EffectElement, direction);
  const Vec128 m0 = Load(g, matrix), m1 = Load(g, matrix + 16), m2 = Load(g, matrix + 32), m3 = Load(g, matrix + 48);
  const Vec128 p = Load(g, offset);
  Vec128 q = math::MulAdd(g, m0, math::Permute(g, p, k::kPointSplat[0]), m3);
  q = math::MulAdd(g, m1, math::Permute(g, p, k::kPointSplat[1]), q);
  Store(g, offset, math::MulAdd(g, m2, math::Permute(g, p, k::kPointSplat[2]), q));
  const Vec128 d = Load(g, direction);
  Vec128 r = math::Mul(g, m0, math::Permute(g, d, k::kDirectionSplat[0]));
  r = math::MulAdd(g, m1, math::Permute(g, d, k::kDirectionSplat[1]), r);
  Store(g, direction, math::MulAdd(g, m2, math::Permute(g, d, k::kDirectionSplat[2]), r));
  const float snap = Constant(g, k::kSnap), zero = Constant(g, k::kZero);
  for (u32 c = 0; c < 3; ++c) {
    const u32 at = direction + 4 * c;
    if (std::fabs(g.Read<float>(at)) <= snap) g.Write<float>(at, zero);
  }
}

void Chances(Guest& g, EffectElement& e, const EffectSpawnDef& def, float t) {
  const float zero = Constant(g, k::kZero), one = Constant(g, k::kOne);
  const float u = DrawUnit(g);
  if (!(u > def.chance_percent * Constant(g, k::kPercent))) {
    e.flags = e.flags | kFirstChance;
    if (const u32 track = TrackOf(g, def.chance_scalar_track)) {
      e.chance_scalar = Clamp(Sample(g, track, t), zero, one);
    } else {
      e.chance_scalar = def.chance_scalar;
    }
    e.chance_value = def.chance_value > 0 ? s32{def.chance_value} : -1;
  }
  if ((def.flags & kSecondChanceRule) == 0 || (e.flags & kElementMotion) != 0) return;
  const u32 mode = def.second_chance_mode;
  if (mode == 1 && (e.flags & kFirstChance) != 0) {
    e.flags = e.flags | kSecondChance | kSecondChanceThroughFirst;
    return;
  }
  if (DrawUnit(g) > def.second_chance_threshold) return;
  e.flags = e.flags | kSecondChance;
  if (mode == 2 || mode == 3) {
    e.second_chance_count = TruncateToWord(Vary(g, static_cast<float>(def.second_chance_count), def.second_chance_variance, true));
  }
}

// ---- The motion kind's angle -------------------------------------------------

// The angle brought into [Z, P) by whole periods, one per pass, as the title
// does. A pass that leaves the angle unchanged (an infinite angle, or one so
// large that the period is lost in it) would repeat for ever: a finite angle
// is then reduced in one remainder step and the passes go on, an infinite
// one becomes Z. A period that is not positive never brings an angle into
// range: the angle becomes Z once a pass would run. Every angle that the
// passes bring back keeps their exact result.
float WrapAngle(float angle, float zero, float period) {
  const auto stalled = [&](float a) {
    GUEST_LOG_ONCE(kWarning, "corvale: an effect element's angle {} cannot be brought into its period {}", a, period);
    return std::isfinite(a) && period > 0.0f ? std::fmod(a, period) : zero;
  };
  if (period <= 0.0f) return angle < zero || angle >= period ? stalled(angle) : angle;
  bool reduced = false;
  while (angle < zero) {
    const float next = angle + period;
    if (next == angle) {
      if (reduced) return angle;
      angle = stalled(angle), reduced = true;
      continue;
    }
    angle = next;
  }
  reduced = false;
  while (angle >= period) {
    const float next = angle - period;
    if (next == angle) {
      if (reduced) return angle;
      angle = stalled(angle), reduced = true;
      continue;
    }
    angle = next;
  }
  return angle;
}

}  // namespace

// ---------------------------------------------------------------------------
// Spawn of the general kind

// (definition, emitter runtime block, emitter matrix, element, spawn time,
// velocity vector A, velocity vector B)
void InitSpawnedElement(Guest& g, u32 definition, u32 emitter, u32 matrix, u32 element, s32 time, u32 a, u32 b) {
  EnterScalarFloatMode(g.ctx);
  const EffectSpawnDef& def = g.At(Ptr<EffectSpawnDef>(definition));
  const EmitterRuntime& runtime = g.At(Ptr<EmitterRuntime>(emitter));
  EffectElement& e = g.At(Ptr<EffectElement>(element));
  const float t = TrackTime(g, time);
  const float age = AgeFraction(g, static_cast<float>(u32{def.duration}), runtime.age);
  SpinRate(g, e, def.spin_track, def.spin, def.spin_variance, t);
  InitialAngle(g, e, (def.flags & kRandomAngle) != 0);
  SpinReversal(g, e, static_cast<s32>(u32{def.spin_direction}));
  Size(g, e, def.size_track, def.size, def.size_variance, t, runtime.size_scale);
  ThirdValue(g, element, def.third_track, g.Read<u32>(definition + offsetof(EffectSpawnDef, third)), t);
  Lifetime(g, e, def.lifetime_track, def.lifetime, def.lifetime_variance, age);
  e.age = time;
  Frame(g, e, (def.flags & kRandomFrame) != 0, def.frame, def.frame_high);
  Velocity(g, element, def, a, b);
  ShapeOffset(g, e, def);
  Direction(g, element, def);
  Speed(g, e, def.speed_track, def.speed, def.speed_variance, t);
  if ((def.flags & kLocalFrame) == 0) EmitterTransform(g, element, matrix);
  const u32 colour = element + offsetof(EffectElement, colour);
  Colour(g, colour, def.colour_track, def.colour, t);
  OpacityByte(g, colour, Opacity(g, def.alpha_track, def.alpha, t));
  Chances(g, e, def, t);
}
GUEST_FUNCTION(0x8212F358, InitSpawnedElement);

// ---------------------------------------------------------------------------
// Spawn of the motion kind

// (definition, emitter runtime block, element, initial age, acceleration A,
// acceleration B, source element)
void InitEffectElementMotion(Guest& g, u32 definition, u32 runtime_block, u32 element, s32 age, u32 a, u32 b, u32 source) {
  EnterScalarFloatMode(g.ctx);
  const EmitterDefinition& def = g.At(Ptr<EmitterDefinition>(definition));
  const EmitterRuntime& runtime = g.At(Ptr<EmitterRuntime>(runtime_block));
  EffectElement& e = g.At(Ptr<EffectElement>(element));
  const float t = TrackTime(g, age);
  const float phase = AgeFraction(g, static_cast<float>(s32{def.motion_lifetime}), runtime.age);
  SpinRate(g, e, def.motion_spin_track, def.motion_spin, def.motion_spin_variance, t);
  InitialAngle(g, e, (def.motion_flags & kRandomAngle) != 0);
  SpinReversal(g, e, def.reversal);
  Size(g, e, def.motion_size_track, def.motion_size, def.motion_size_variance, t, runtime.size_scale);
  ThirdValue(g, element, def.auxiliary_track, g.Read<u32>(definition + offsetof(EmitterDefinition, auxiliary)), t);
  Lifetime(g, e, def.motion_lifetime_track, def.motion_lifetime, def.motion_lifetime_variance, phase);
  e.age = age;
  Frame(g, e, (def.motion_flags & kRandomFrame) != 0, def.motion_frame, def.motion_frame_high);
  Velocity(g, element, def, a, b);
  Store(g, element + offsetof(EffectElement, position), Load(g, source + offsetof(EffectElement, position)));
  const float r1 = DrawFloat(g);
  const float elevation = def.cone[1] * r1;
  const float r2 = DrawFloat(g);
  const float azimuth = def.cone[0] * r2;
  g.Call(math::routine::DirectionFromAngles, element + offsetof(EffectElement, direction), azimuth, elevation);
  EnterScalarFloatMode(g.ctx);
  Speed(g, e, def.motion_speed_track, def.motion_speed, def.motion_speed_variance, t);
  const u32 colour = element + offsetof(EffectElement, colour);
  Colour(g, colour, def.motion_colour_track, def.motion_colour, t);
  OpacityByte(g, colour, Opacity(g, def.opacity_track, def.opacity, t));
}
GUEST_FUNCTION(0x821304F8, InitEffectElementMotion);

// ---------------------------------------------------------------------------
// Motion update

// (element, definition, runtime block, matrix placing the steering point,
// time step, jitter enable, steering point)
void UpdateEffectElementMotion(Guest& g, u32 element, u32 definition, u32 runtime_block, u32 matrix, s32 step,
                               u32 jitter, u32 point) {
  EnterScalarFloatMode(g.ctx);
  const EmitterDefinition& def = g.At(Ptr<EmitterDefinition>(definition));
  EffectElement& e = g.At(Ptr<EffectElement>(element));
  const float zero = Constant(g, k::kZero), one = Constant(g, k::kOne), tick = Constant(g, k::kTickTime);
  const float dt = tick * static_cast<float>(step);
  const s32 lifetime = e.lifetime;
  const float inv = lifetime == 0 ? one : one / (static_cast<float>(lifetime) * tick);
  const float t = (static_cast<float>(s32{e.age}) * tick) * inv;

  const u32 colour = element + offsetof(EffectElement, colour);
  if (const u32 track = TrackOf(g, def.motion_colour_track)) g.Call(routine::ColorTrackEvaluate, colour, track, t);
  OpacityByte(g, colour, Opacity(g, def.opacity_track, def.opacity, t));

  // The scalars of the vector steps first, so that the vector work runs
  // without switching the float mode back and forth.
  const u16 flags = def.flags;
  const float strength = (e.flags & kElementMotion) != 0 ? float{def.maximum_speed} : float{def.steering_strength};
  const float gain = def.steering_gain * dt, speed_before = e.speed, maximum = def.maximum_speed;
  const u32 slope_track = TrackOf(g, def.motion_speed_track);

  // Steering, and the motion vector. Where Vec3Normalize's own body is what
  // the calls would run, its work is done on the vectors held here, and the
  // vector work between the scalar steps runs in the scalar mode with the
  // vector mode's answers (VectorWork), so that the float mode does not flip
  // around it; otherwise the vectors pass through guest memory to the calls.
  const bool held = g.RunsLinkedBody(math::routine::Vec3Normalize);
  const u32 position = element + offsetof(EffectElement, position), direction = element + offsetof(EffectElement, direction);
  GuestFrame frame(g, 16);
  const auto normalize = [&](auto& steps, Vec128& v, float& length) __attribute__((always_inline)) {
    if (held) {
      math::Vec3NormalizeHeld(g, steps, v, length);
      return;
    }
    // The length is only compared and stored, so it stays in the mode the
    // normalising left; the comparisons below are made in the scalar mode
    // only where one of their operands is a denormal.
    const u32 at = frame.Locals();
    Store(g, at, v);
    length = g.CallLeavingMode(math::routine::Vec3Normalize, at);
    v = Load(g, at);
  };
  struct Motion {
    Vec128 heading;
    float length;
  };
  // Every operand that is not a step's result goes through Input.
  const auto motion_work = [&](auto& steps) {
    const Vec128 at = steps.Input(Load(g, position)), facing = steps.Input(Load(g, direction));
    Vec128 steer = steps.Input(Splat(zero));
    if ((flags & kSteering) != 0) {
      Vec128 q = steps.Input(Load(g, point));
      if ((flags & (kLocalFrame | kShared)) == 0) {
        const Vec128 place = q;
        q = steps.MultiplyAdd(steps.Input(Load(g, matrix)), math::Permute(g, place, k::kPointSplat[0]),
                              steps.Input(Load(g, matrix + 48)));
        q = steps.MultiplyAdd(steps.Input(Load(g, matrix + 16)), math::Permute(g, place, k::kPointSplat[1]), q);
        q = steps.MultiplyAdd(steps.Input(Load(g, matrix + 32)), math::Permute(g, place, k::kPointSplat[2]), q);
      }
      // A zero difference stays zero; the length is not used.
      Vec128 away = steps.Subtract(at, q);
      float unused;
      normalize(steps, away, unused);
      steer = steps.Subtract(facing, steps.Multiply(steps.Input(Splat(strength)), away));
    }
    const Vec128 v = steps.MultiplyAdd(steps.Input(Load(g, element + offsetof(EffectElement, velocity))),
                                       steps.Input(Splat(dt)), steps.Multiply(steps.Input(Splat(speed_before)), facing));
    Motion motion{steps.MultiplyAdd(steps.Input(Splat(gain)), steer, v), zero};
    normalize(steps, motion.heading, motion.length);
    return motion;
  };
  auto [heading, length] = held ? VectorWork(g.ctx, motion_work) : [&] {
    VectorModeSteps steps(g.ctx);
    return motion_work(steps);
  }();
  float least = zero, most = maximum;
  EnterScalarModeToCompare(g.ctx, length, least);
  float speed = length;
  if (length > least) Store(g, direction, heading);
  if (slope_track != 0) {
    const float slope = g.Call(routine::FloatTrackEvaluateSlope, slope_track, t);
    EnterScalarFloatMode(g.ctx);
    speed = math::Fma(tick * static_cast<float>(step), slope, speed);
  }
  EnterScalarModeToCompare(g.ctx, speed, least, most);
  if (!(speed > least && most > speed)) speed = speed > least ? most : least;
  e.speed = speed;
  // The step's displacement (stored here: nothing below reads or writes the
  // position).
  Store(g, position, VectorWork(g.ctx, [&](auto& steps) {
          return steps.MultiplyAdd(steps.Input(Splat(dt)), steps.Multiply(steps.Input(Splat(speed)), steps.Input(heading)),
                                   steps.Input(Load(g, position)));
        }));
  math::Scalar(g);

  if ((flags & kJitter) != 0 && (jitter & 0xFF) != 0) {
    for (u32 c = 0; c < 3; ++c) {
      const float r = DrawFloat(g);
      const u32 at = direction + 4 * c;
      g.Write<float>(at, math::Fma(r, def.jitter[c], g.Read<float>(at)));
    }
  }
  if (const u32 track = TrackOf(g, def.motion_spin_track)) {
    const float w = Clamp(Sample(g, track, t), Constant(g, k::kSpinLow), Constant(g, k::kSpinHigh));
    e.spin_rate = e.spin_random + w;
  }
  e.angle = WrapAngle(math::Fma(e.spin_rate, dt, e.angle), zero, Constant(g, k::kPeriod));
  if (const u32 track = TrackOf(g, def.motion_size_track)) {
    const float w = Clamp(Sample(g, track, t), zero, Constant(g, k::kSizeHigh));
    e.size = (e.size_random + w) * g.At(Ptr<EmitterRuntime>(runtime_block)).size_scale;
  }
  if (const u32 track = TrackOf(g, def.auxiliary_track)) {
    e.third = Clamp(Sample(g, track, t), zero, Constant(g, k::kThirdHigh));
  }
  e.age = static_cast<s32>(static_cast<u32>(s32{e.age}) + static_cast<u32>(step));
}
GUEST_FUNCTION(0x82130CB8, UpdateEffectElementMotion);

// ---------------------------------------------------------------------------
// Emitter reset

namespace {

u16 FlagSourceWord(Guest& g, u32 handle) {
  const u32 object = core::ResolveHandle(g, handle);
  return object == 0 ? u16{0} : g.Read<u16>(object + kFlagSourceWord);
}

}  // namespace

void ResetEmitter(Guest& g, u32 emitter) {
  EffectEmitter& self = g.At(Ptr<EffectEmitter>(emitter));
  const u32 definition = self.definition;
  if (definition == 0) {
    self.render_flags = 0;
    return;
  }
  EmitterDefinition& def = g.At(Ptr<EmitterDefinition>(definition));
  self.render_flags = static_cast<u16>(FlagSourceWord(g, def.flag_source) | FlagSourceWord(g, def.second_flag_source));
  const bool shared = (def.flags & kShared) != 0;
  const u32 stamp = g.Read<u32>(kResetStamp);
  if (shared && def.shared_stamp == stamp) return;
  const u32 block = shared ? definition + offsetof(EmitterDefinition, shared) : emitter + offsetof(EffectEmitter, runtime);
  const u32 head = shared ? definition + offsetof(EmitterDefinition, shared_head) : emitter + offsetof(EffectEmitter, head);

  u32 element = g.Read<u32>(head);
  g.Write<u32>(head, 0);
  const u32 pool = g.Read<u32>(kElementPoolWord);
  while (element != 0) {
    const u32 next = g.At(Ptr<EffectElement>(element)).next;
    g.Call(objects::routine::ObjectRing4Append, pool, element);
    element = next;
  }

  EmitterRuntime& r = g.At(Ptr<EmitterRuntime>(block));
  r.flags = 0;
  r.count = 0, r.motion_count = 0, r.age = 0, r.word16 = 0, r.word20 = 0;
  r.capacity = def.capacity;
  Store(g, block + offsetof(EmitterRuntime, steering_point), Load(g, definition + offsetof(EmitterDefinition, initial_vector)));
  r.flags = r.flags | kRuntimeFresh;
  EnterScalarFloatMode(g.ctx);
  const float zero = Constant(g, k::kZero);
  const u32 colour = block + offsetof(EmitterRuntime, colour);
  Colour(g, colour, def.initial_colour_track, def.initial_colour, zero);
  OpacityByte(g, colour, Opacity(g, def.initial_opacity_track, def.initial_opacity, zero));
  if (shared && def.shared_stamp != stamp) def.shared_stamp = stamp;
}
GUEST_FUNCTION(0x8212F048, ResetEmitter);

// ---------------------------------------------------------------------------
// Spawn of one element on request

namespace {

// The box of the live elements' positions, and their largest size.
struct ElementBounds {
  Vec128 low, high;
  float size;

  void Include(Guest& g, const EffectElement& e, u32 element) {
    const Vec128 p = Load(g, element + offsetof(EffectElement, position));
    low = math::Min(g, low, p);
    high = math::Max(g, high, p);
    math::Scalar(g);
    if (e.size > size) size = e.size;
  }
};

}  // namespace

void SpawnEmitterElement(Guest& g, u32 emitter) {
  // Locals: the lock record, the frame vectors A and B, the matrix copy, the
  // box and its eight corners.
  GuestFrame frame(g, 16 + 32 + 64 + 32 + 128);
  const u32 lock = frame.Locals(), axis_a = lock + 16, axis_b = axis_a + 16, matrix = axis_b + 16, box = matrix + 64,
            corners = box + 32;
  EffectEmitter& self = g.At(Ptr<EffectEmitter>(emitter));
  const u32 definition = self.definition;
  const EmitterDefinition& def = g.At(Ptr<EmitterDefinition>(definition));
  const bool shared = (def.flags & kShared) != 0;
  const StripeHold hold(g, lock, shared ? definition : emitter);
  if (shared) return;  // shared-state emitters spawn nothing here
  EmitterRuntime& runtime = self.runtime;
  if (static_cast<s32>(static_cast<u32>(s32{runtime.count}) + 1) >= runtime.capacity) return;
  const u32 element = g.Call(objects::routine::ObjectRing4PopHead, g.Read<u32>(kElementPoolWord));
  if (element == 0) return;

  EnterScalarFloatMode(g.ctx);
  const float zero = Constant(g, k::kZero);
  const float low = Constant(g, k::kBoxLow), high = Constant(g, k::kBoxHigh);
  ElementBounds bounds{math::Floats(low, low, low, low), math::Floats(high, high, high, high), zero};
  u32 last = 0;
  for (u32 at = self.head; at != 0; at = g.At(Ptr<EffectElement>(at)).next) {
    bounds.Include(g, g.At(Ptr<EffectElement>(at)), at);
    last = at;
  }
  if (last == 0) {
    self.head = element;
  } else {
    g.At(Ptr<EffectElement>(last)).next = element;
  }
  runtime.count = runtime.count + 1;
  if ((self.node_flags & kNotifySpawn) != 0) g.CallVirtual<void>(emitter, kNotifySlot);

  EnterScalarFloatMode(g.ctx);
  const float axis_z = Constant(g, k::kAxisZ);
  for (u32 row = 0; row < 4; ++row) Store(g, matrix + 16 * row, Load(g, emitter + offsetof(EffectEmitter, matrix) + 16 * row));
  Vec128 a = math::Floats(zero, zero, axis_z, zero), b = math::Floats(zero, zero, zero, zero);
  if ((def.flags & kLocalFrame) != 0) {
    const Vec128 r0 = Load(g, matrix), r1 = Load(g, matrix + 16), r2 = Load(g, matrix + 32);
    a = math::Floats(math::Dot3(g, a, r0), math::Dot3(g, a, r1), math::Dot3(g, a, r2), zero);
    b = math::Floats(math::Dot3(g, b, r0), math::Dot3(g, b, r1), math::Dot3(g, b, r2), zero);
  }
  Store(g, axis_a, a);
  Store(g, axis_b, b);
  g.Call(routine::InitSpawnedElement, definition, emitter + static_cast<u32>(offsetof(EffectEmitter, runtime)), matrix,
         element, 0, axis_a, axis_b);
  EnterScalarFloatMode(g.ctx);
  bounds.Include(g, g.At(Ptr<EffectElement>(element)), element);

  const Vec128 grow = Splat(bounds.size);
  Store(g, box, math::Sub(g, bounds.low, grow));
  Store(g, box + 16, math::Add(g, bounds.high, grow));
  g.Call(math::routine::BoxCorners, box, corners);
  const bool local = (def.flags & kLocalFrame) != 0;
  const Vec128 origin = Load(g, emitter + offsetof(EffectEmitter, matrix) + 48);
  float farthest = zero;
  for (u32 c = 0; c < 8; ++c) {
    const Vec128 corner = Load(g, corners + 16 * c);
    const Vec128 d = local ? corner : math::Sub(g, corner, origin);
    const float squared = math::Dot3(g, d, d);
    if (squared > farthest) farthest = squared;
  }
  const float radius = farthest == zero ? Constant(g, k::kReverse) : std::sqrt(farthest);
  if (radius > self.radius * self.growth || radius < zero) g.Call(render::routine::SetFloatProperty, emitter, radius);
  if ((self.node_flags & kNotifySpawn) != 0) g.CallVirtual<void>(emitter, kNotifySlot);
}
GUEST_FUNCTION(0x82131348, SpawnEmitterElement);

}  // namespace corvale::guest::effects
