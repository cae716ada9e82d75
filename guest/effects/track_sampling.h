#pragma once

// What the effect routines share to read their definitions: title constants
// in the scalar mode, the track data behind a handle, a track sampled at a
// time, and the two-sided bound of the effect runtime.

#include "guest/core/objects.h"
#include "guest/effects/effect_records.h"
#include "guest/effects/routines.h"
#include "guest/kit/kit.h"

namespace corvale::guest::effects::tracks {

inline float Constant(Guest& g, u32 address) {
  EnterScalarFloatMode(g.ctx);
  return g.Read<float>(address);
}

// The track data of a handle that resolves, else 0.
inline u32 TrackOf(Guest& g, u32 handle) {
  const u32 object = core::ResolveHandle(g, handle);
  return object == 0 ? 0 : object + kTrackInObject;
}

inline float Sample(Guest& g, u32 track, float t) {
  const float v = g.Call(routine::FloatTrackEvaluate, track, t);
  EnterScalarFloatMode(g.ctx);
  return v;
}

// lo when v <= lo, else hi when hi <= v, else v: a NaN passes both tests.
inline float Bound(float v, float lo, float hi) {
  if (v <= lo) return lo;
  return hi <= v ? hi : v;
}

}  // namespace corvale::guest::effects::tracks
