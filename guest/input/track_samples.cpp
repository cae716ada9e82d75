// The track follower's step and the timed sample that reads a track object.
// They have no guest address of their own: they are linked plainly (see the
// folder's CMakeLists.txt), so that the script area, which steps a motion
// record's follower by name, carries them.
#include "guest/input/key_tracks.h"

#include <cmath>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/input/controller.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input {

namespace {

float Single(double value) { return static_cast<float>(value); }

// A track object is a polyline: its keys are the path's points (the key time
// at +20 is the length along the path up to the key) and its rate is the
// path's whole length. A key position is a path parameter: a point's index
// and the fraction towards the next.

// The parameter nearest the query point between `start` and `end`, walking
// no more than `longest` along the path; the squared distance found goes to
// `distance_out`, which holds the zero level until one is found. Both callers
// hand over their integer arguments as (query point, mode, distance word); the
// routine takes them in r4, r7 and r9.
float NearestParam(Guest& g, u32 track, u32 query, u32 mode, u32 distance_out, float start, float end, float longest) {
  g.ctx.r3.u64 = track;
  g.ctx.r4.u64 = query;
  g.ctx.r7.u64 = mode;
  g.ctx.r9.u64 = distance_out;
  g.ctx.f[1] = start;
  g.ctx.f[2] = end;
  g.ctx.f[3] = longest;
  return g.CallAt<float>(AddressOf(guest::render::routine::PolylineNearestParam));
}


}  // namespace

u8 TrackFollowerStep(Guest& g, u32 follower, s32 count, u32, u32 argument, float speed, float tolerance) {
  auto& f = g.At<TrackFollower>(follower);
  const u32 track = core::ResolveHandle(g, f.track);
  if (track == 0 || core::CountedArrayCount(g, g.Read<u32>(track + kTrackObjectKeys)) == 0) return 1;
  EnterScalarFloatMode(g.ctx);
  if (!(std::fabs(speed) > g.Read<float>(guest::core::title::kFloatEpsilon))) return 1;
  const float step =
      Single(MultiplySingle(MultiplySingle(g.Read<float>(guest::core::title::kTickScale), static_cast<float>(count)), speed));

  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  f.current = NearestParam(g, track, argument, 0, scratch, f.current, f.target, step);
  f.value = g.Call(guest::render::routine::KeyPathNextKeyAfterStep, follower, track, step, g.Read<float>(scratch));
  const float a = g.Call(guest::render::routine::PolylineDistanceAtParam, track, float{f.current});
  const float b = g.Call(guest::render::routine::PolylineDistanceAtParam, track, float{f.target});
  EnterScalarFloatMode(g.ctx);
  return std::fabs(Single(a - b)) > tolerance ? 0 : 1;
}

void TimedSampleFill(Guest& g, u32 record, u32 handle, u32 argument_c, u8 blend, u32 argument_d, float time_a,
                     float time_b) {
  auto& sample = g.At<TimedSample>(record);
  sample.track = handle;
  const u32 track = core::ResolveHandle(g, handle);
  if (track == 0) return;
  const u32 keys = core::CountedArrayCount(g, g.Read<u32>(track + kTrackObjectKeys));
  if (keys == 0) return;
  EnterScalarFloatMode(g.ctx);
  const float last = static_cast<float>(keys - 1);
  const float rate = g.Read<float>(track + kTrackObjectRate);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float a = g.Call(guest::render::routine::PolylineParamAtDistance, track, Single(MultiplySingle(rate, time_a)), zero, last);
  EnterScalarFloatMode(g.ctx);
  const float b = g.Call(guest::render::routine::PolylineParamAtDistance, track, Single(MultiplySingle(rate, time_b)), zero, last);

  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  g.Write<float>(scratch, zero);
  sample.position_b = b;
  sample.position_a =
      blend == 0 ? a : NearestParam(g, track, argument_c, argument_d, scratch, zero, last, rate);
  sample.value = g.Call(guest::render::routine::KeyPathNextKeyAfterStep, record, track,
                        g.Read<float>(guest::core::title::kDepthOffsetScale1), g.Read<float>(scratch));
}

}  // namespace corvale::guest::input
