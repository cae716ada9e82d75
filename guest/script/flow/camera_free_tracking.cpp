// A camera entry's height tracking with its headroom query, and the free
// camera over a camera stack's first view.
#include "guest/script/flow/camera_free_tracking.h"

#include <cmath>

#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/flow.h"
#include "guest/script/routines.h"
#include "guest/script/services/camera.h"
#include "guest/script/services/input.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// The entry's target record (+160 of a camera entry). The entry's full layout
// goes with the body's constructor; these are the words tracking reads.
constexpr u32 kTrackerHandle = 0;
constexpr u32 kTrackerEnabled = 10;
constexpr u32 kTrackerOffset = 12;     // height offset follower
constexpr u32 kTrackerHeight = 36;     // tracked height follower: value
constexpr u32 kTrackerThreshold = 40;  // its target, also the query threshold
constexpr u32 kTrackerMaxRate = 56;    // its maximum rate
constexpr u32 kTrackerReach = 68;
// The body's query word handed to the object update (+3504 of the body).
constexpr u32 kBodyQueryWord = 3504;

constexpr u32 kVectorSize = 16;
constexpr u32 kMatrixSize = 64;

float F(Guest& g, u32 address) { return g.Read<float>(address); }

}  // namespace

u32 TrackCameraTarget(Guest& g, u32 tracker, u32 body, u32, u32, u32 position, float step, float rate) {
  g.Call(guest::script::routine::StepFloatFollower, tracker + kTrackerOffset, step, rate);
  g.Call(guest::script::routine::GetMarkerPosition, tracker, position);
  EnterScalarFloatMode(g.ctx);
  const float v = F(g, position + 8);
  const float threshold = F(g, tracker + kTrackerThreshold);
  u32 ran = 0;
  if (g.Read<u8>(tracker + kTrackerEnabled) == 0 || threshold > v) {
    g.Write<float>(tracker + kTrackerThreshold, v);
  } else {
    GuestFrame frame(g, kVectorSize);
    const u32 local = frame.Locals();
    CopyGuestWords(g, local, position, kVectorSize);
    g.Write<float>(local + 8, F(g, tracker + kTrackerHeight));
    const float d = g.Call(guest::script::routine::ComputeViewCornerRadius, body, F(g, tracker + kTrackerReach));
    EnterScalarFloatMode(g.ctx);
    const float k = F(g, guest::core::title::kFloatHalf);
    if (v - F(g, tracker + kTrackerHeight) > k * d) {
      const u32 target = LiveObject(g, g.Read<u32>(tracker + kTrackerHandle));
      // The query's radius travels in f1: the measure d.
      g.ctx.f[1] = d;
      if (g.Call(guest::script::routine::ForwardToObjectUpdate, body, target, g.Read<u32>(body + kBodyQueryWord), position,
                 local, 0u, 0u, 0u) != 0) {
        EnterScalarFloatMode(g.ctx);
        ran = 1;
        // Single-precision steps: the sum is rounded before the product.
        const float sum = F(g, local + 8) + v;
        g.Write<float>(tracker + kTrackerThreshold, k * sum);
      }
    }
  }
  EnterScalarFloatMode(g.ctx);
  const float cap = F(g, guest::effects::title::kConfigFloat296);
  const float gap = std::fabs(F(g, tracker + kTrackerThreshold) - F(g, tracker + kTrackerHeight));
  // The gap is taken only when smaller than the cap: a NaN gap (a NaN
  // threshold) takes the cap, so the follower never steps with a NaN rate.
  g.Write<float>(tracker + kTrackerMaxRate, F(g, guest::script::title::kTrackingRateScale) * (gap < cap ? gap : cap));
  g.Call(guest::script::routine::StepFloatFollower, tracker + kTrackerHeight, step, rate);
  g.Write<float>(position + 8, F(g, tracker + kTrackerHeight));
  return ran;
}
GUEST_FUNCTION(0x821C79D0, TrackCameraTarget);

namespace {

// The body's first camera view, its world matrix (+240 of the view), and the
// two free-camera bytes (the controller's override bytes).
constexpr u32 kView = offsetof(CameraController, projection);
constexpr u32 kViewWorld = kView + offsetof(CameraProjection, view_record);
constexpr u32 kFreeOn = offsetof(CameraController, auto_enabled);
constexpr u32 kFrozen = offsetof(CameraController, override_follow);

// A pad input: its byte (state_a of the pad entry) or float, and its pair
// for the sum over all pads.
struct PadInput {
  u32 entry;
  bool button;
  u32 kind;
};
constexpr PadInput kToggleA{21, true, 0}, kToggleB{18, true, 0}, kMoveA{0, false, 5}, kMoveB{2, false, 5},
    kDepth{14, false, 1}, kTurnA{1, false, 5}, kTurnB{3, false, 5}, kBoost{11, false, 1}, kFreeze{10, true, 0},
    kDrop{8, true, 0};

class Pad {
 public:
  Pad(Guest& g, u32 body) : g_(g) {
    const u32 slot = g.Call(guest::script::routine::FindPlayerSlotByCameraStack, body);
    index_ = slot == 0 ? 0 : g.Read<s32>(slot + offsetof(input::PlayerSlot, pad));
    zero_ = g.Read<float>(guest::core::title::kFloatZero);
  }
  float Value(const PadInput& in) {
    if (index_ < 0) return g_.Call(guest::script::routine::SumPadInputValue, in.kind, static_cast<s32>(in.entry));
    const u32 entry = guest::core::title::kControllerStates + input::kPadRecordSize * static_cast<u32>(index_) + input::kEntrySize * in.entry;
    return in.button ? static_cast<float>(g_.Read<u8>(entry + offsetof(input::InputEntry, state_a)))
                     : g_.Read<float>(entry + offsetof(input::InputEntry, value));
  }
  // A NaN counts as active.
  bool Active(const PadInput& in) {
    const float v = Value(in);
    EnterScalarFloatMode(g_.ctx);
    return !(v == zero_);
  }
  float zero() const { return zero_; }

 private:
  Guest& g_;
  s32 index_ = 0;
  float zero_ = 0;
};

void Invert(Guest& g, u32 address) { g.Write<u8>(address, g.Read<u8>(address) == 0 ? 1 : 0); }

// The last object of the +780 chain from the player's object; 0 when the
// player's object does not resolve or the chain does not end within the
// walk limit (a ring in the world's data).
u32 DropTarget(Guest& g) {
  const u32 slot = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  if (slot == 0) return 0;
  u32 object = LiveObject(g, g.Read<u32>(slot + offsetof(PlayerSlotRecord, handle)));
  if (object == 0) return 0;
  for (u32 steps = 0;; ++steps) {
    const u32 next = g.Read<u32>(object + offsetof(WorldObject, parent));
    if (next == 0) return object;
    if (steps == input::kParentWalkLimit) return 0;
    object = next;
  }
}

}  // namespace

const FreeCameraTuning& DefaultFreeCameraTuning() {
  // Units per frame and angle units per frame at full deflection; the boost
  // speeds movement fourfold and turning twofold; the second angle stays
  // short of straight up and down.
  static constexpr FreeCameraTuning kTuning{1.0f, 2.0f, 2.0f, {4.0f, 4.0f, 4.0f, 4.0f}, 2.0f, -89.0f, 89.0f};
  return kTuning;
}

void CameraStackBodyUpdateFreeCamera(Guest& g, u32 body) { CameraStackBodyUpdateFreeCameraWith(g, body, DefaultFreeCameraTuning()); }
GUEST_FUNCTION(0x821C8488, CameraStackBodyUpdateFreeCamera);

void CameraStackBodyUpdateFreeCameraWith(Guest& g, u32 body, const FreeCameraTuning& tuning) {
  if (g.Read<u8>(guest::script::title::kAutoCameraGate) == 0) return;
  GuestFrame frame(g, kMatrixSize + kVectorSize);
  const u32 matrix = frame.Locals();
  const u32 angles = matrix + kMatrixSize;
  CopyGuestWords(g, matrix, body + kViewWorld, kMatrixSize);
  g.Call(guest::render::routine::MatrixToAngleVector, matrix, angles);

  Pad pad(g, body);
  if (pad.Active(kToggleA) || pad.Active(kToggleB)) {
    if (g.Read<u8>(body + kFreeOn) == 0 && (g.Call(guest::script::routine::IsGlobalStateFlagSetB) & 0xFF) != 0) {
      g.Write<u8>(body + kFrozen, 1);
    }
    Invert(g, body + kFreeOn);
  }
  if (g.Read<u8>(body + kFreeOn) == 0) return;

  const float move_a = pad.Value(kMoveA), move_b = pad.Value(kMoveB);
  const bool depth = pad.Active(kDepth);
  const float turn_a = pad.Value(kTurnA), turn_b = pad.Value(kTurnB);
  const bool boost = pad.Active(kBoost);
  EnterScalarFloatMode(g.ctx);
  const float z = pad.zero();
  float m[3] = {tuning.speed * move_a, tuning.speed * move_b, tuning.speed * move_b};
  (depth ? m[1] : m[2]) = z;
  float t[3] = {tuning.turn_a * turn_a, tuning.turn_b * turn_b, z};
  if (boost) {
    for (u32 i = 0; i < 3; ++i) {
      m[i] *= tuning.move_boost[i];
      t[i] *= tuning.turn_boost;
    }
  }
  float a[3];
  for (u32 i = 0; i < 3; ++i) a[i] = F(g, angles + 4 * i) + t[i];
  // Each product and each sum rounded to single, row by row from the position.
  float p[4];
  for (u32 c = 0; c < 4; ++c) {
    float v = F(g, matrix + 48 + 4 * c);
    for (u32 r = 0; r < 3; ++r) {
      const float product = F(g, matrix + 16 * r + 4 * c) * m[r];
      v = v + product;
    }
    p[c] = v;
  }
  if (a[1] <= tuning.low) {
    a[1] = tuning.low;
  } else if (!(a[1] < tuning.high)) {
    a[1] = tuning.high;
  }
  if (pad.Active(kFreeze)) Invert(g, body + kFrozen);
  if (g.Read<u8>(body + kFrozen) != 0) return;

  g.Call(guest::math::routine::MatrixFromThreeAngles, matrix, a[0], a[1], a[2]);
  for (u32 c = 0; c < 4; ++c) g.Write<float>(matrix + 48 + 4 * c, p[c]);
  g.Call(guest::render::routine::SetWorldMatrix, body + kView, matrix, u8{0});
  if (!pad.Active(kDrop)) return;
  const u32 object = DropTarget(g);
  if (object == 0) return;
  const float heading = g.Call(guest::script::routine::ComputeWrappedAngle, matrix);
  g.Call(guest::math::routine::MatrixFromAngle, matrix, heading);
  g.Write<u8>(body + kFreeOn, 0);
  g.Call(guest::script::routine::RefreshLinkedObjects, object, matrix, 1u, 1u);
  g.Call(guest::script::routine::GetRefreshedSubobject, object);
}

}  // namespace corvale::guest::script::flow
