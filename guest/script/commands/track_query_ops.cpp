// The track query ops: questions about an object that follows a track (its
// motion record names the track and keeps three parameters along it). Each
// takes a parameter (the current or end one, the end rounded away from the
// start, the last point's index or a script value held to the track) and
// answers with it, the heading, pitch or distance from the object to the
// track there, or the track's angles or scalar there. The two ops number
// their selectors and modes apart.
#include <cmath>
#include <optional>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace mr = guest::math::routine;
namespace rr = guest::render::routine;
using flow::MotionState;

// The ops: +8 the object reference, +64 the script value; A's mode at +52
// and selector at +56, B's mode at +56 and selector at +60.
constexpr u32 kObjectRef = 8;
constexpr u32 kScriptValue = 64;
constexpr u32 kModeA = 52, kSelectorA = 56;
constexpr u32 kModeB = 56, kSelectorB = 60;

// The motion record's current parameter and the start the end is rounded
// away from (the track handle and the end have names).
constexpr u32 kMotionPathCurrent = 184;
constexpr u32 kMotionPathStart = 188;

// The track's point array, and the position row of a world matrix.
constexpr u32 kTrackPoints = 88;
constexpr u32 kPositionRow = 48;
constexpr u32 kFrameBytes = 64;

// The parameter an op picks, under each op's own selector numbers.
enum class Pick { kCurrent, kEnd, kRoundedEnd, kLastIndex, kClamped };
constexpr Pick kPicksA[] = {Pick::kCurrent, Pick::kEnd, Pick::kRoundedEnd, Pick::kLastIndex, Pick::kClamped};
constexpr Pick kPicksB[] = {Pick::kCurrent, Pick::kEnd, Pick::kLastIndex, Pick::kClamped, Pick::kRoundedEnd};

struct Followed {
  u32 object, record, track;
};

// The object, its motion record and the track it names; nothing when any is
// missing or no game is running.
std::optional<Followed> FollowedTrackOf(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kObjectRef, 1u);
  if (object == 0 || g.Read<u32>(guest::core::title::kGlobalStateObject) == 0) return std::nullopt;
  if (g.Call(guest::script::classes::routine::FamilyF12BaseDynamicCast, object) == 0) return std::nullopt;
  const u32 record = g.Read<u32>(object + flow::kEntityMotion);
  if (record == 0) return std::nullopt;
  const u32 track = core::ResolveHandle(g, g.Read<u32>(record + offsetof(MotionState, path_handle)));
  if (track == 0) return std::nullopt;
  return Followed{object, record, track};
}

float PickedValue(Guest& g, const Followed& f, u32 op, const Pick (&picks)[5], u32 selector) {
  if (selector >= std::size(picks)) return K0(g);
  const float end = g.Read<float>(f.record + offsetof(MotionState, path_param));
  const float last = static_cast<float>(static_cast<s32>(CountedArrayCount(g, g.Read<u32>(f.track + kTrackPoints))) - 1);
  switch (picks[selector]) {
    case Pick::kCurrent:
      return g.Read<float>(f.record + kMotionPathCurrent);
    case Pick::kEnd:
      return end;
    case Pick::kRoundedEnd:
      return g.Read<float>(f.record + kMotionPathStart) < end ? std::floor(end) : std::ceil(end);
    case Pick::kLastIndex:
      return last;
    case Pick::kClamped: {
      const float s = FloatParam(g, op + kScriptValue);
      if (s <= K0(g)) return K0(g);
      return s >= last ? last : s;
    }
  }
  return K0(g);
}

// The track's point at `v` less the object's position (four lanes), in
// `out`.
void OffsetToTrack(Guest& g, const Followed& f, float v, u32 out) {
  g.Call(rr::PolylinePointAtParam, f.track, out, v);
  const u32 matrix = g.Call(sr::GetRefreshedSubobject, f.object);
  for (u32 i = 0; i < 16; i += 4)
    g.Write<float>(out + i, static_cast<float>(SubtractSingle(g.Read<float>(out + i), g.Read<float>(matrix + kPositionRow + i))));
}

}  // namespace

// Modes: 0 the heading and 1 the pitch towards the track point; 2, 3 and 4
// the third, first and second angle of the track's frame there.
float TrackQueryOpAExecute(Guest& g, u32 op) {
  const std::optional<Followed> f = FollowedTrackOf(g, op);
  if (!f) return K0(g);
  const float v = PickedValue(g, *f, op, kPicksA, g.Read<u32>(op + kSelectorA));
  const u32 mode = g.Read<u32>(op + kModeA);
  GuestFrame frame(g, kFrameBytes + 16);
  const u32 scratch = frame.Locals();
  if (mode <= 1) {
    OffsetToTrack(g, *f, v, scratch);
    g.Call(mr::Vec3Normalize, scratch);
    return mode == 0 ? g.Call(mr::HeadingFromDirection, scratch) : g.Call(mr::ClampedArcSine, g.Read<float>(scratch + 8));
  }
  if (mode > 4) return K0(g);
  const u32 forward = g.Read<float>(f->record + offsetof(MotionState, path_param)) > g.Read<float>(f->record + kMotionPathStart);
  const u32 angles = scratch + kFrameBytes;
  g.Call(rr::KeyPathSampleOrientation, f->track, 0u, scratch, forward, v);
  g.Call(mr::MatrixToAngles, scratch, angles, angles + 4, angles + 8);
  static constexpr u32 kAngleOfMode[] = {8, 0, 4};  // modes 2, 3, 4
  return g.Read<float>(angles + kAngleOfMode[mode - 2]);
}
GUEST_FUNCTION(0x8224D308, TrackQueryOpAExecute);

// Modes: 0 the distance to the track point, 1 the same with the height
// difference set to the title's zero, 2 the parameter itself, 3 the track's
// scalar there; a failure answers the title's minus one.
float TrackQueryOpBExecute(Guest& g, u32 op) {
  const float failure = g.Read<float>(guest::core::title::kFloatMinusOne);
  const std::optional<Followed> f = FollowedTrackOf(g, op);
  if (!f) return failure;
  const float v = PickedValue(g, *f, op, kPicksB, g.Read<u32>(op + kSelectorB));
  const u32 mode = g.Read<u32>(op + kModeB);
  switch (mode) {
    case 0:
    case 1: {
      GuestFrame frame(g, 16);
      const u32 d = frame.Locals();
      OffsetToTrack(g, *f, v, d);
      if (mode == 1) g.Write<float>(d + 8, K0(g));
      // Each square and sum rounded to single, then the root.
      const double x = g.Read<float>(d), y = g.Read<float>(d + 4), z = g.Read<float>(d + 8);
      const double sum = AddSingle(AddSingle(MultiplySingle(x, x), MultiplySingle(y, y)), MultiplySingle(z, z));
      return static_cast<float>(SquareRootSingle(sum));
    }
    case 2:
      return v;
    case 3:
      return g.Call(rr::PolylineDistanceAtParam, f->track, v);
    default:
      return failure;
  }
}
GUEST_FUNCTION(0x8224D5B0, TrackQueryOpBExecute);

}  // namespace corvale::guest::script::commands
