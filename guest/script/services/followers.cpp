// Values that follow targets: a scalar follower, three angles with
// wrap-around, an angle interpolation along the unwrapped shortest path, a
// 3D seeker, a speed tracker and the restart of a rate record. Single
// precision: every step rounds to f32, the fused steps round once.
#include <cmath>

#include "guest/kit/fp.h"
#include "guest/math/vector_unit.h"
#include "guest/script/services/camera.h"
#include "guest/script/services/followers.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {


// Entering scalar float mode first lets a caller fetch a constant straight after vector work.
float Constant(Guest& g, u32 address) {
  EnterScalarFloatMode(g.ctx);
  return g.Read<float>(address);
}

float Fused(float a, float c, float b) { return static_cast<float>(MultiplyAddSingle(a, c, b)); }

// |a| past the upper bound: the way round the other side.
float DifferenceWrap(Guest& g, float a) {
  // A NaN fails the comparison and comes back unchanged. The wrap is applied once, so a difference
  // of several turns stays out of range. With a bound of 180 and a turn of 360, 350 would become
  // -10.
  if (!(std::fabs(a) > Constant(g, guest::script::title::kHeadingWrapHigh))) return a;
  const float step = Constant(g, guest::core::title::kMathConstHeadingWrap);
  if (a >= Constant(g, guest::core::title::kFloatZero)) return -(step - a);
  return step + a;
}

float RangeWrap(Guest& g, float a) { return WrapAngleOnce(g, a); }

// A NaN passes both tests and is returned as it came, unlike in ClampSpeed.
float ClampSecond(Guest& g, float a) {
  const float low = Constant(g, guest::script::title::kLowestPitch), high = Constant(g, guest::script::title::kHighestPitch);
  if (a <= low) return low;
  if (a >= high) return high;
  return a;
}

// -max for a NaN or anything at or below it.
float ClampSpeed(float v, float max) {
  if (!(v > -max)) return -max;
  if (v >= max) return max;
  return v;
}

// Zero of either sign counts as positive, a NaN as negative.
float Sign(Guest& g, float x) { return x >= 0.0f ? Constant(g, guest::core::title::kFloatOne) : Constant(g, guest::core::title::kFloatMinusOne); }

// A change beyond the limit is clamped unless it slows the motion down.
float LimitChange(Guest& g, float v, float u, float dv, float limit) {
  // v is the wanted speed, u the current one. With a limit of 3 and a rate of 1, going from 10 to
  // 2 keeps the whole -8, since the sign holds and the size shrinks; going from 2 to 10 gives 3,
  // and from 10 to -2 gives -3.
  if (std::fabs(dv) <= limit) return dv;
  if (Sign(g, v) == Sign(g, u) && std::fabs(v) <= std::fabs(u)) return dv;
  if (dv <= -limit) return -limit;
  if (dv >= limit) return limit;
  return dv;
}

// The fields stand in the order of the three floats in guest memory. The acceleration is a factor
// on max_speed, not an absolute limit.
struct FollowerParameters {
  float acceleration, gain, max_speed;
};

// One follower step from the error e: the new velocity and value.
void Follow(Guest& g, float e, float& value, float& velocity, const FollowerParameters& p, float step, float rate) {
  // With rate = 1/step, the gain is the share of the error closed in one unlimited step. For e 10,
  // gain 0.5, max_speed 100, acceleration 0.5, rate 2, step 0.5 and velocity 0: v is 10, dv 20,
  // the limit 100, the new velocity 10, and the value moves by 5.
  const float v = ClampSpeed((e * p.gain) * rate, p.max_speed);
  const float dv = (v - velocity) * rate;
  const float limit = (p.acceleration * p.max_speed) * rate;
  const float change = LimitChange(g, v, velocity, dv, limit);
  velocity = Fused(change, step, velocity);
  // The value advances with the velocity just updated, so these two lines cannot be swapped.
  value = Fused(velocity, step, value);
}

FollowerParameters ParametersAt(Guest& g, u32 at) {
  return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8)};
}

}  // namespace

// The record holds value, target and velocity at +0, +4 and +8, then the parameters at +12.
void StepFloatFollower(Guest& g, u32 record, float step, float rate) {
  EnterScalarFloatMode(g.ctx);
  float value = g.Read<float>(record), velocity = g.Read<float>(record + 8);
  const float e = g.Read<float>(record + 4) - value;
  Follow(g, e, value, velocity, ParametersAt(g, record + 12), step, rate);
  g.Write<float>(record + 8, velocity);
  g.Write<float>(record, value);
}
GUEST_FUNCTION(0x82171B28, StepFloatFollower);

// Three lanes each of angles at +0, targets at +16 and velocities at +32 share one parameter set
// at +48.
void StepAngleFollower(Guest& g, u32 record, float step, float rate) {
  EnterScalarFloatMode(g.ctx);
  const FollowerParameters p = ParametersAt(g, record + 48);
  for (u32 lane = 0; lane < 3; ++lane) {
    float angle = g.Read<float>(record + 4 * lane), velocity = g.Read<float>(record + 32 + 4 * lane);
    const float e = DifferenceWrap(g, g.Read<float>(record + 16 + 4 * lane) - angle);
    Follow(g, e, angle, velocity, p, step, rate);
    g.Write<float>(record + 32 + 4 * lane, velocity);
    g.Write<float>(record + 4 * lane, RangeWrap(g, angle));
  }
  // The middle lane is limited to a range as well as wrapped. Only the angle is clamped; its
  // velocity at +36 stays as stepped.
  g.Write<float>(record + 4, ClampSecond(g, g.Read<float>(record + 4)));
}
GUEST_FUNCTION(0x82172020, StepAngleFollower);

// The state carries each lane's offset from one call to the next, so it must persist while the
// same pair is followed.
void LerpAnglesUnwrapped(Guest& g, u32, u32 current, u32 target, u32 state, u32 out, float fraction) {
  EnterScalarFloatMode(g.ctx);
  for (const u32 lane : {0u, 2u}) {
    const u32 at = 4 * lane;
    const float now = g.Read<float>(current + at);
    const float d = DifferenceWrap(g, g.Read<float>(target + at) - now);
    const float held = g.Read<float>(state + at);
    // Only the change against the held offset takes the short way, so the path keeps its direction
    // when the target crosses the far side. In degrees, held 170 and d -170 differ by -340, which
    // wraps to 20: the offset becomes 190, not -170.
    const float c = DifferenceWrap(g, d - RangeWrap(g, held));
    const float offset = held + c;
    g.Write<float>(state + at, offset);
    g.Write<float>(out + at, RangeWrap(g, Fused(offset, fraction, now)));
  }
  const float now = g.Read<float>(current + 4);
  const float held = g.Read<float>(state + 4);
  // Subtracting and re-adding the held offset looks redundant, but each step rounds to f32, so the
  // result can differ from the plain difference.
  const float offset = ((g.Read<float>(target + 4) - now) - held) + held;
  g.Write<float>(state + 4, offset);
  g.Write<float>(out + 4, ClampSecond(g, Fused(offset, fraction, now)));
}
GUEST_FUNCTION(0x821724F8, LerpAnglesUnwrapped);

// Position, target and velocity are vectors at +0, +16 and +32, with the parameters at +48. The
// frame's two vectors are scratch space for Normalize, which works in guest memory.
void StepVectorSeeker(Guest& g, u32 object, float step, float rate) {
  using namespace math;
  GuestFrame frame(g, 32);
  const u32 direction = frame.Locals(), change = direction + 16;
  const Vec128 position = Load(g, object), velocity = Load(g, object + 32);
  Store(g, direction, Sub(g, Load(g, object + 16), position));
  const float dist = Normalize(g, direction);
  Scalar(g);
  const FollowerParameters p = ParametersAt(g, object + 48);
  // The unclamped speed is kept because the limit test below compares against it.
  const float raw = (p.gain * dist) * rate;
  const float s = ClampSpeed(raw, p.max_speed);
  const Vec128 desired = Mul(g, Load(g, direction), Splat(s));
  Store(g, change, Sub(g, desired, velocity));
  const float length = Normalize(g, change);
  Scalar(g);
  float m = length * rate;
  const float limit = rate * (p.max_speed * p.acceleration);
  const float along = Dot3(g, desired, velocity);
  const float speed = static_cast<float>(SquareRootSingle(Dot3(g, velocity, velocity)));
  Scalar(g);
  // As in LimitChange, braking along the current course is not limited; turning back or speeding
  // up is. With a limit of 10, rate 2 and a change of length 8, m is 16: it is cut to 10 when
  // speeding up from 2 to 10, but kept when slowing from 12 to 4.
  if (m > limit && (along < Constant(g, guest::core::title::kFloatZero) || speed < raw)) m = m <= -limit ? -limit : limit;
  const float k = m * step;
  const Vec128 moved = MulAdd(g, Load(g, change), Splat(k), velocity);
  Store(g, object + 32, moved);
  Store(g, object, MulAdd(g, moved, Splat(step), position));
}
GUEST_FUNCTION(0x82171D60, StepVectorSeeker);

void UpdateSpeedTracker(Guest& g, u32 object, u32 position, s32 count) {
  const Vec128 now = math::Load(g, position);
  math::Store(g, object + 16, now);
  // A count of 0 jumps to the position and clears the three floats at +32, which also avoids
  // dividing by a zero span below.
  if (count == 0) {
    math::Store(g, object, now);
    const float zero = Constant(g, guest::core::title::kFloatZero);
    for (u32 lane = 0; lane < 3; ++lane) g.Write<float>(object + 32 + 4 * lane, zero);
    return;
  }
  EnterScalarFloatMode(g.ctx);
  float squares = 0.0f;
  for (u32 lane = 0; lane < 3; ++lane) {
    const float d = g.Read<float>(position + 4 * lane) - g.Read<float>(object + 4 * lane);
    squares = squares + d * d;
  }
  const float span = Constant(g, guest::core::title::kTickScale) * static_cast<float>(count);
  // The point at +0 is not moved here; only the speed needed to cover the distance is stored. An
  // offset of (3, 4, 0) over a span of 2 gives 2.5.
  g.Write<float>(object + 56, static_cast<float>(SquareRootSingle(squares)) / span);
}
GUEST_FUNCTION(0x82171CD0, UpdateSpeedTracker);

void BeginRateTransition(Guest& g, u32 object, u32 key, s32 count) {
  const u32 record = object + kRateTransitionRecord;
  // The order matters: the first call, with 0 ticks, puts the record at 0, so the second derives
  // its rate from a full run from 0 to 1. With a count of 0 the second call jumps to 1 as well.
  g.Call(guest::script::routine::FloatRateRecordUpdate, record, Constant(g, guest::core::title::kFloatZero), s32{0});
  g.Call(guest::script::routine::FloatRateRecordUpdate, record, Constant(g, guest::core::title::kFloatOne), count);
  // The old key must move to the second word before the new one overwrites it.
  g.Write<u32>(object + kRateTransitionKey + 4, g.Read<u32>(object + kRateTransitionKey));
  g.Write<u32>(object + kRateTransitionKey, key);
}
GUEST_FUNCTION(0x82171068, BeginRateTransition);

}  // namespace corvale::guest::script
