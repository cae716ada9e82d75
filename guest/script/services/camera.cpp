// The camera controller's evaluators: angle composition and limits, eye
// placement around the target, the one-shot shake, the blend steps, the
// projection, the atmosphere and the automatic camera's gate. Arithmetic is
// single precision, each step rounded to f32.
#include "guest/script/services/camera.h"

#include "guest/core/threads.h"
#include "guest/kit/fp.h"
#include "guest/kit/vector.h"
#include "guest/math/routines.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/services/measures.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

using namespace camera;

// Every read also puts the context in scalar float mode, so scalar arithmetic directly after it
// can rely on that mode. After a guest call or a vector step, the mode has to be entered again.
float Constant(Guest& g, u32 address) {
  EnterScalarFloatMode(g.ctx);
  return g.Read<float>(address);
}

float Multiply(float a, float b) { return static_cast<float>(MultiplySingle(a, b)); }

float Wrap(Guest& g, float a) { return WrapAngleOnce(g, a); }

// A NaN pitch becomes the lowest pitch.
float ClampPitch(Guest& g, float p) {
  const float low = Constant(g, guest::script::title::kLowestPitch);
  const float high = Constant(g, guest::script::title::kHighestPitch);
  // The negated comparison is what catches a NaN, since p > low is false for it. Written as p <=
  // low, the test would let a NaN fall through to the last return.
  if (!(p > low)) return low;
  if (p >= high) return high;
  return p;
}

// One frame's length and its reciprocal, worked out once per update and handed to each follower,
// so that all records in a pass move by the same step.
struct FrameTime {
  float dt;
  float rate;
};

FrameTime FrameTimeOf(Guest& g, s32 ticks) {
  const float dt = Multiply(static_cast<float>(ticks), Constant(g, guest::core::title::kTickScale));
  return {dt, static_cast<float>(DivideSingle(Constant(g, guest::core::title::kFloatOne), dt))};
}

void StepFloat(Guest& g, u32 record, const FrameTime& ft) { g.Call(guest::script::routine::StepFloatFollower, record, ft.dt, ft.rate); }
void StepVector(Guest& g, u32 record, const FrameTime& ft) { g.Call(guest::script::routine::StepVectorSeeker, record, ft.dt, ft.rate); }

// The colour word of a byte and three lanes of a vector blend's value.
u32 ColourWord(Guest& g, u8 first, u32 vector_record) {
  const float scale = Constant(g, guest::core::title::kMathConstUnitToByte);
  u32 word = static_cast<u32>(first) << 24;
  for (u32 lane = 0; lane < 3; ++lane) {
    // Lanes 0, 1 and 2 land at shifts 16, 8 and 0 below the first byte. A first byte of 0x80 with
    // lane bytes 0x10, 0x20 and 0x30 gives 0x80102030.
    word |= static_cast<u32>(ColourByte(g.Read<float>(vector_record + 4 * lane), scale)) << (16 - 8 * lane);
  }
  return word;
}

// Starts a vector blend towards three colour bytes of the settings object.
void StartColour(Guest& g, u32 record, u32 settings, u32 bytes) {
  // The tracker takes its target by guest address, so the three scaled floats are built in a guest
  // stack frame that has to stay in place until the call returns.
  GuestFrame frame(g, 16);
  const u32 target = frame.Locals();
  const float scale = Constant(g, guest::core::title::kByteToUnit);
  for (u32 lane = 0; lane < 3; ++lane) {
    g.Write<float>(target + 4 * lane, Multiply(static_cast<float>(g.Read<u8>(settings + bytes + lane)), scale));
  }
  g.Call(guest::script::routine::UpdateSpeedTracker, record, target, s32{0});
}

// The starts name no tick count: the settings take effect at once (a zero
// count makes the value both the start and the latest value of a record).
void StartFloat(Guest& g, u32 record, float value) {
  g.Call(guest::script::routine::FloatRateRecordUpdate, record, value, s32{0});
}

}  // namespace

// Shifts by one wrap at most, so an angle further than one wrap outside the limits is still
// outside afterwards. Both comparisons are strict: an angle exactly on a limit stays as it is, and
// so does a NaN.
float WrapAngleOnce(Guest& g, float a) {
  if (a > Constant(g, guest::script::title::kHeadingWrapHigh)) return a - Constant(g, guest::core::title::kMathConstHeadingWrap);
  if (a < Constant(g, guest::core::title::kMathConstHeadingThreshold)) return a + Constant(g, guest::core::title::kMathConstHeadingWrap);
  return a;
}

u8 ColourByte(float value, float scale) {
  // The product is cut towards zero and its low byte kept, without saturation, so the value has to
  // lie in the unit range. With a scale of 255, 0.5 gives 127, while 1.5 gives 382 & 0xFF = 126.
  return static_cast<u8>(ConvertToDoublewordTruncated(MultiplySingle(value, scale)) & 0xFF);
}

// Adds base and offset lane by lane; lanes 0 and 2 are wrapped, lane 1 is clamped.
// ComputeFloatRecordA takes its distance from lane 2 of the result, so this has to run before it
// whenever the base or the offsets have changed.
void ComposeCameraAngles(Guest& g, u32 controller) {
  EnterScalarFloatMode(g.ctx);
  const auto sum = [&](u32 lane) {
    return g.Read<float>(controller + offsetof(CameraController, base_angles) + 4 * lane) +
           g.Read<float>(controller + offsetof(CameraController, angle_offsets) + 4 * lane);
  };
  const float yaw = Wrap(g, sum(0));
  g.Write<float>(controller + offsetof(CameraController, composed_angles), yaw);
  g.Write<float>(controller + offsetof(CameraController, composed_angles) + 4, ClampPitch(g, sum(1)));
  g.Write<float>(controller + offsetof(CameraController, composed_angles) + 8, Wrap(g, sum(2)));
}
GUEST_FUNCTION(0x821719C8, ComposeCameraAngles);

// Places the eye at the controller's distance from the target, along the
// direction of the angle offsets tilted by the two-float argument.
void ComputeFloatRecordA(Guest& g, u32 controller, u32 eye, u32 angles, u32 target, u32 tilt_pitch) {
  GuestFrame frame(g, 64);
  // The 64-byte frame holds the 16-byte point and then six floats for the three sine and cosine
  // pairs, 40 bytes in all.
  const u32 point = frame.Locals();
  const u32 sines = point + 16;  // sin a, cos a, sin y, cos y, sin p, cos p
  g.Call(guest::script::routine::GetMarkerPosition, controller, point);
  // The third float of the point is taken from lane 1 of the base angles, not from the marker. It
  // has to follow the marker call, which is given the same point to fill.
  g.Write<u32>(point + 8, g.Read<u32>(controller + offsetof(CameraController, base_angles) + 4));
  for (u32 i = 0; i < 16; i += 4)
    g.Write<u32>(angles + i, g.Read<u32>(controller + offsetof(CameraController, angle_offsets) + i));
  // The clamp works on the caller's copy, so the controller's offsets keep their unclamped pitch.
  // The direction below is computed from the clamped value, before the tilt is subtracted.
  g.Write<float>(angles + 4, ClampPitch(g, g.Read<float>(angles + 4)));

  EnterScalarFloatMode(g.ctx);
  const float a = g.Read<float>(tilt_pitch);
  const float y = g.Read<float>(angles);
  const float p = g.Read<float>(angles + 4) - g.Read<float>(tilt_pitch + 4);
  g.Call(guest::math::routine::SinCos, a, sines, sines + 4);
  g.Call(guest::math::routine::SinCos, y, sines + 8, sines + 12);
  g.Call(guest::math::routine::SinCos, p, sines + 16, sines + 20);
  // Entered again because the sine and cosine calls lie in between; the products below must not
  // depend on the float mode those calls leave behind.
  EnterScalarFloatMode(g.ctx);
  const float sa = g.Read<float>(sines), ca = g.Read<float>(sines + 4);
  const float sy = g.Read<float>(sines + 8), cy = g.Read<float>(sines + 12);
  const float sp = g.Read<float>(sines + 16), cp = g.Read<float>(sines + 20);
  // The products sin p cos y and sin p sin y are rounded, then each meets
  // sin a in one fused step with the rounded cross product.
  const float dx = static_cast<float>(NegativeMultiplyAddSingle(Multiply(sp, cy), sa, Multiply(sy, ca)));
  const float dy = static_cast<float>(MultiplySubtractSingle(Multiply(sp, sy), sa, Multiply(cy, ca)));
  // The sign is turned here because the step below adds distance times direction to the point: a
  // positive composed value puts the eye on the side opposite to d.
  const float distance = -g.Read<float>(controller + offsetof(CameraController, composed_angles[2]));
  const Vec128 d = FloatsInGuestOrder(dx, dy, cp, 0.0f);
  const Vec128 at = LoadVector(g.base, point);
  // Computes distance * d + point in each lane. The fourth lane of d is 0, so the eye takes over
  // the point's own fourth lane.
  const Vec128 placed = VectorMultiplyAddFloat(g.ctx, FloatsInGuestOrder(distance, distance, distance, distance), d, at);
  StoreVector(g.base, eye, placed);
  // The target is optional, and 0 skips it. What is stored is the point with its replaced third
  // float, the same one the eye was placed around.
  if (target != 0) StoreVector(g.base, target, at);
}
GUEST_FUNCTION(0x82172218, ComputeFloatRecordA);

void ApplyCameraShake(Guest& g, u32 controller, u32 angles) {
  const float amplitude = g.Read<float>(controller + offsetof(CameraController, shake_amplitude));
  // Without a pending shake the angles are left untouched, not even wrapped or clamped again, and
  // no random value is drawn.
  if (amplitude == Constant(g, guest::core::title::kFloatZero)) return;
  GuestFrame frame(g, 16);
  const u32 v = frame.Locals();
  g.Call(guest::math::routine::RandomConeDirection, v, Constant(g, guest::script::title::kHeadingWrapHigh));
  const float factor = g.Call(guest::core::routine::RandomFloat);
  EnterScalarFloatMode(g.ctx);
  // The random factor scales the whole direction, so all three angles share one strength. An
  // amplitude of 0.5 with a factor of 0.5 gives 0.25, times four a scale of 1.
  const float scale = Multiply(Multiply(amplitude, factor), Constant(g, guest::core::title::kFloatFour));
  const Vec128 shaken =
      VectorMultiplyFloat(g.ctx, LoadVector(g.base, v), FloatsInGuestOrder(scale, scale, scale, scale));
  EnterScalarFloatMode(g.ctx);
  g.Write<float>(angles, Wrap(g, g.Read<float>(angles) + FloatElement(shaken, 0)));
  g.Write<float>(angles + 4, ClampPitch(g, g.Read<float>(angles + 4) + FloatElement(shaken, 1)));
  g.Write<float>(angles + 8, Wrap(g, g.Read<float>(angles + 8) + FloatElement(shaken, 2)));
  // Clearing the amplitude makes the shake last one call: the next call returns at the top until a
  // new amplitude is set.
  g.Write<float>(controller + offsetof(CameraController, shake_amplitude), Constant(g, guest::core::title::kFloatZero));
}
GUEST_FUNCTION(0x82172860, ApplyCameraShake);

void StepGeneralBlends(Guest& g, u32 controller, s32 ticks) {
  const FrameTime ft = FrameTimeOf(g, ticks);
  for (u32 i = 0; i < kGeneralCount; ++i) {
    const u32 record = controller + offsetof(CameraController, general_blends) + kFloatBlendSize * i;
    StepFloat(g, record, ft);
    // The first word of a blend record is its current value. It is copied after the step, as a raw
    // word, so general_values holds this frame's result bit for bit.
    g.Write<u32>(controller + offsetof(CameraController, general_values) + 4 * i, g.Read<u32>(record));
  }
}
GUEST_FUNCTION(0x821727F0, StepGeneralBlends);

void UpdateCameraProjection(Guest& g, u32 controller, s32 ticks) {
  const FrameTime ft = FrameTimeOf(g, ticks);
  const u32 record = controller + offsetof(CameraController, projection);
  // Only the blend of the active mode is stepped. The other one stands still and goes on from
  // where it was when the mode changes.
  if (g.Read<u8>(controller + offsetof(CameraController, orthographic)) == 0) {
    StepFloat(g, controller + offsetof(CameraController, field_of_view), ft);
    EnterScalarFloatMode(g.ctx);
    g.Call(guest::render::routine::BuildCameraProjection, record,
           g.Read<float>(controller + offsetof(CameraController, field_of_view)),
           g.Read<float>(controller + offsetof(CameraController, projection.aspect)),
           -g.Read<float>(controller + offsetof(CameraController, projection.near_distance)));
  } else {
    StepFloat(g, controller + offsetof(CameraController, ortho_size), ft);
    g.Call(guest::render::routine::SetOrthoVolume, record,
           g.Read<float>(controller + offsetof(CameraController, ortho_size)));
  }
}
GUEST_FUNCTION(0x821729A8, UpdateCameraProjection);

void StepCameraBlends(Guest& g, u32 controller, s32 ticks) {
  const FrameTime ft = FrameTimeOf(g, ticks);
  // All followers are stepped before anything is copied, so the projection record below receives
  // this frame's values and not those of the last one.
  for (const u32 at : {offsetof(CameraController, fog_near), offsetof(CameraController, fog_far)})
    StepFloat(g, controller + at, ft);
  StepVector(g, controller + offsetof(CameraController, fog_colour), ft);
  for (const u32 at : {offsetof(CameraController, fog_alpha), offsetof(CameraController, blend_e78)})
    StepFloat(g, controller + at, ft);
  for (const u32 at : {offsetof(CameraController, colour_a), offsetof(CameraController, colour_b),
                       offsetof(CameraController, colour_c)})
    StepVector(g, controller + at, ft);
  for (const u32 at : {offsetof(CameraController, distance_a), offsetof(CameraController, distance_b),
                       offsetof(CameraController, strength)})
    StepFloat(g, controller + at, ft);
  // This colour is only stepped here; unlike the other four it is not copied into the projection
  // record below.
  StepVector(g, controller + offsetof(CameraController, colour_d), ft);

  EnterScalarFloatMode(g.ctx);
  const u32 record = controller + offsetof(CameraController, projection);
  const float fog_near = g.Read<float>(controller + offsetof(CameraController, fog_near));
  // The near distance is negated here as in UpdateCameraProjection. If the negated distance is 10
  // and the offset 1, the limit is 9: a fog start of 5 sets bit 1 of the flags, a start of 9
  // clears it.
  const float limit = -g.Read<float>(controller + offsetof(CameraController, projection.near_distance)) -
                      Constant(g, guest::core::title::kDepthOffsetScale2);
  const u32 flags = g.Read<u32>(record);
  g.Write<u32>(record, limit > fog_near ? (flags | 2u) : (flags & ~2u));
  g.Write<float>(record + offsetof(CameraProjection, fog_near), fog_near);
  g.Write<u32>(record + offsetof(CameraProjection, fog_far),
               g.Read<u32>(controller + offsetof(CameraController, fog_far)));
  const u8 alpha = ColourByte(g.Read<float>(controller + offsetof(CameraController, fog_alpha)),
                              Constant(g, guest::core::title::kMathConstUnitToByte));
  g.Write<u32>(record + offsetof(CameraProjection, fog_colour),
               ColourWord(g, alpha, controller + offsetof(CameraController, fog_colour)));
  g.Write<u32>(controller + offsetof(CameraController, blend_e78_copy),
               g.Read<u32>(controller + offsetof(CameraController, blend_e78)));
  g.Write<u32>(controller + offsetof(CameraController, word_e90_copy),
               g.Read<u32>(controller + offsetof(CameraController, word_e90)));
  // The top byte of these three words is 0; only the fog colour carries an alpha there.
  g.Call(guest::script::routine::SetThreeColours, record,
         ColourWord(g, 0, controller + offsetof(CameraController, colour_a)),
         ColourWord(g, 0, controller + offsetof(CameraController, colour_b)),
         ColourWord(g, 0, controller + offsetof(CameraController, colour_c)));
  EnterScalarFloatMode(g.ctx);
  const float strength = g.Read<float>(controller + offsetof(CameraController, strength));
  g.Write<float>(record + offsetof(CameraProjection, strength), strength);
  g.Write<u32>(record + offsetof(CameraProjection, distance_a),
               g.Read<u32>(controller + offsetof(CameraController, distance_a)));
  g.Write<u32>(record + offsetof(CameraProjection, distance_b),
               g.Read<u32>(controller + offsetof(CameraController, distance_b)));
  // The controller's own switch word stays as it is, so it reaches the record again once the
  // strength rises above zero. A strength of zero, below zero or NaN writes 0.
  g.Write<u32>(record + offsetof(CameraProjection, switch_word),
               strength > Constant(g, guest::core::title::kFloatZero)
                   ? g.Read<u32>(controller + offsetof(CameraController, switch_word))
                   : 0);
}
GUEST_FUNCTION(0x82172ED8, StepCameraBlends);

void ApplyAtmosphereSettings(Guest& g, u32 controller, u32 handle) {
  if (handle == 0) return;
  // A handle that no longer leads to a live object ends the call before the first write, so the
  // controller keeps its earlier settings whole.
  const u32 settings = LiveHandleObject(g, handle);
  if (settings == 0) return;
  g.Write<u32>(controller + offsetof(CameraController, settings_word), g.Read<u32>(settings + 0x58));
  StartColour(g, controller + offsetof(CameraController, colour_a), settings, 0x5D);
  StartColour(g, controller + offsetof(CameraController, colour_b), settings, 0x61);
  StartColour(g, controller + offsetof(CameraController, colour_c), settings, 0x65);
  StartFloat(g, controller + offsetof(CameraController, distance_a), g.Read<float>(settings + 0x6C));
  StartFloat(g, controller + offsetof(CameraController, distance_b), g.Read<float>(settings + 0x70));
  const u32 switch_word = g.Read<u32>(settings + 0x68);
  // A switch word of 0 forces the strength to zero whatever the settings hold: a stored 0.8 starts
  // as 0.8 with the switch on and as 0 with it off. StepCameraBlends then writes a switch word of
  // 0 too.
  const float factor = Constant(g, switch_word != 0 ? guest::core::title::kFloatOne : guest::core::title::kFloatZero);
  StartFloat(g, controller + offsetof(CameraController, strength), Multiply(g.Read<float>(settings + 0x74), factor));
  StartColour(g, controller + offsetof(CameraController, colour_d), settings, 0x79);
  g.Write<u32>(controller + offsetof(CameraController, switch_word), switch_word);
  // With this byte at 0 the settings' own fog distances are not read. Start and end both collapse
  // onto the negated near distance.
  if (g.Read<u8>(settings + 0x7C) == 0) {
    EnterScalarFloatMode(g.ctx);
    const float near = -g.Read<float>(controller + offsetof(CameraController, projection.near_distance));
    StartFloat(g, controller + offsetof(CameraController, fog_near), near);
    StartFloat(g, controller + offsetof(CameraController, fog_far), near);
  } else {
    StartFloat(g, controller + offsetof(CameraController, fog_near), g.Read<float>(settings + 0x80));
    StartFloat(g, controller + offsetof(CameraController, fog_far), g.Read<float>(settings + 0x84));
  }
  // The bytes +0x88 to +0x8B hold the fog's alpha and then its colour, the order in which
  // ColourWord packs them again. They are blended apart, the alpha as a single float.
  StartColour(g, controller + offsetof(CameraController, fog_colour), settings, 0x89);
  StartFloat(g, controller + offsetof(CameraController, fog_alpha),
             Multiply(static_cast<float>(g.Read<u8>(settings + 0x88)), Constant(g, guest::core::title::kByteToUnit)));
  // The switch is named with the controller and the settings' word alone;
  // the transition's third argument is a signed tick count. As with the
  // blends started above, the settings take effect at once: a count of 0
  // makes the crossfade's end weight its start value too.
  g.Call(guest::script::routine::BeginRateTransition, controller, g.Read<u32>(settings + 0x8C), s32{0});
}
GUEST_FUNCTION(0x82172B98, ApplyAtmosphereSettings);

u32 IsAutoCameraAllowed(Guest& g, u32 controller) {
  const u8 enabled = g.Read<u8>(controller + offsetof(CameraController, auto_enabled));
  if (enabled == 0) return 0;
  // With the gate byte at 0 the pad is not asked and the enabled byte itself is returned, so
  // callers should test for nonzero: a stored 2 returns 2 here, but 1 at the end.
  if (g.Read<u8>(guest::script::title::kAutoCameraGate) == 0) return enabled;
  const float neutral = Constant(g, guest::core::title::kFloatZero);
  // Either input above neutral refuses the automatic camera. The second sum is asked for only when
  // the first does not already refuse.
  if (g.Call(guest::script::routine::SumPadInputValue, u32{1}, u32{12}) > neutral) return 0;
  if (g.Call(guest::script::routine::SumPadInputValue, u32{0}, u32{13}) > Constant(g, guest::core::title::kFloatZero)) return 0;
  return 1;
}
GUEST_FUNCTION(0x82172770, IsAutoCameraAllowed);

void CollapseCameraStack(Guest& g, u32 stack) {
  const s32 count = g.Read<s32>(stack + offsetof(CameraStack, count));
  const u32 first = stack + offsetof(CameraStack, entries);
  if (count > 1) {
    // The last entry replaces the first and the count drops to 1. With a count of 3, entry 2 is
    // copied over entry 0. A count of 1 or less skips the copy, but the handler below still runs.
    g.Call(guest::script::routine::FloatRecordWithSubAssign, first, first + kStackEntrySize * static_cast<u32>(count - 1));
    g.Write<s32>(stack + offsetof(CameraStack, count), 1);
  }
  // Read after the copy, so the handler chosen belongs to the entry that survived. A table word of
  // 0 means that the type has no handler, and nothing is called.
  const u32 type = g.Read<u32>(first);
  const u32 handler = g.Read<u32>(guest::script::title::kCameraTypeHandlers + 4 * type);
  if (handler != 0) g.CallAt(handler, stack);
}
GUEST_FUNCTION(0x82172B18, CollapseCameraStack);

}  // namespace corvale::guest::script
