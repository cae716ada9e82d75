// Sampling two float tracks of an object at evenly spaced times in [0, 1]
// into two arrays (the scene renderer's chain targets are built this way).
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::effects {

namespace {

constexpr u32 kFirstTrackHandle = 68;   // the object's own handle word
constexpr u32 kSecondTrackHandle = 72;
constexpr u32 kTrack = 88;              // FloatTrack inside a track object

// The track's value at t held to [Z, U] (a NaN gives Z); U without a live
// track object.
float Sample(Guest& g, u32 handle, float t, float z, float u) {
  const u32 object = core::ResolveHandle(g, handle);
  if (object == 0) return u;
  const float v = g.Call(guest::effects::routine::FloatTrackEvaluate, object + kTrack, t);
  if (!(v > z)) return z;
  return v >= u ? u : v;
}

}  // namespace

void SampleTrackPair(Guest& g, u32 object, u32 first, u32 second, s32 n) {
  if (n <= 0) return;
  EnterScalarFloatMode(g.ctx);
  const float z = g.Read<float>(guest::core::title::kFloatZero);
  const float u = g.Read<float>(guest::core::title::kFloatOne);
  for (s32 i = 0; i < n; ++i) {
    const float t = n == 1 ? z : static_cast<float>(i) / static_cast<float>(n - 1);
    const u32 at = 4 * static_cast<u32>(i);
    g.Write<float>(first + at, Sample(g, g.Read<u32>(object + kFirstTrackHandle), t, z, u));
    g.Write<float>(second + at, Sample(g, g.Read<u32>(object + kSecondTrackHandle), t, z, u));
  }
}
GUEST_FUNCTION(0x8212E0A0, SampleTrackPair);

}  // namespace corvale::guest::effects
