// Keyframed float and colour tracks: their evaluation, the float track's
// slope, their sized passes and the copy of the key timeline; the two track
// players and the fade node that blends them.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/console/routines.h"
#include "guest/effects/effect_records.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::effects {

namespace {

// What the key search found around a time.
struct Segment {
  float time;  // as the search left it (wrapped, folded into a loop region)
  float start, end;
  s32 first, second;
};

bool FindSegment(Guest& g, u32 track, float time, Segment& out) {
  GuestFrame frame(g, 32);
  const u32 at = frame.Locals();
  g.Write<float>(at, time);
  const u8 found = g.Call(guest::input::routine::FindKeySpan, track, at, at + 4, at + 8, at + 12, at + 16);
  if (found == 0) return false;
  out = {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<s32>(at + 12), g.Read<s32>(at + 16)};
  return true;
}

// Element `index` of a track's counted array, when the array holds it: the
// key indices come from the time array, and nothing makes the loaded value
// and mode arrays as long, so an index past their count reads as no key.
template <class T>
bool ElementAt(Guest& g, u32 array, s32 index, T& out) {
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, array)) return false;
  out = g.Read<T>(array + static_cast<u32>(index) * u32{sizeof(T)});
  return true;
}

u32 Values(Guest& g, u32 track) { return g.At<KeyedTrack>(track).values; }
u32 Modes(Guest& g, u32 track) { return g.At<KeyedTrack>(track).timeline.modes; }

// The eased factor of a segment between two keys, or false when the mode or
// either value is missing.
template <class T>
bool Interpolation(Guest& g, u32 track, const Segment& s, T& a, T& b, float& t) {
  u8 mode = 0;
  if (!ElementAt(g, Values(g, track), s.first, a) || !ElementAt(g, Values(g, track), s.second, b) ||
      !ElementAt(g, Modes(g, track), s.first, mode)) {
    return false;
  }
  t = g.Call(guest::objects::routine::ShapeSegmentParameter, s.time, s.start, s.end, s32{mode});
  EnterScalarFloatMode(g.ctx);
  return true;
}

float TitleFloat(Guest& g, u32 address) { return g.Read<float>(address); }

}  // namespace

float FloatTrackEvaluate(Guest& g, u32 track, float time) {
  Segment s{};
  const bool found = FindSegment(g, track, time, s);
  EnterScalarFloatMode(g.ctx);
  const float none = TitleFloat(g, guest::core::title::kFloatZero);
  if (!found) return none;
  float a = 0, b = 0, t = 0;
  if (s.first == s.second) return ElementAt(g, Values(g, track), s.first, a) ? a : none;
  if (!Interpolation(g, track, s, a, b, t)) return none;
  return static_cast<float>(MultiplyAddSingle(t, SubtractSingle(b, a), a));
}
GUEST_FUNCTION(0x821216F8, FloatTrackEvaluate);

u32 ColorTrackEvaluate(Guest& g, u32 out, u32 track, float time) {
  Segment s{};
  u32 a = 0, b = 0;
  float t = 0;
  if (!FindSegment(g, track, time, s)) {
    g.Write<u32>(out, 0);
  } else if (s.first == s.second) {
    g.Write<u32>(out, ElementAt(g, Values(g, track), s.first, a) ? a : 0u);
  } else if (!Interpolation(g, track, s, a, b, t)) {
    g.Write<u32>(out, 0);
  } else {
    g.Call(guest::math::routine::LerpColorBytes, out, t, a, b);
  }
  return out;
}
GUEST_FUNCTION(0x82121800, ColorTrackEvaluate);

namespace {

// Runs `body` (with the reader) inside one sized block of the stream.
template <class Body>
void InSizedBlock(Guest& g, u32 stream, Body body) {
  GuestFrame frame(g, sizeof(core::ChunkReader));
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 1u);
  body(reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

}  // namespace

// The sized passes read nothing: the values only go to the trace hook, and
// each block boundary aligns the stream.
void FloatTrackLoadMembers(Guest& g, u32 track, u32 stream) {
  InSizedBlock(g, stream, [&](u32 reader) {
    g.Call(guest::input::routine::KeyTimelineLoadSized, track, stream);
    g.Call(guest::script::routine::TraceTwoValues, track + u32{offsetof(KeyedTrack, values)}, reader);
  });
}
GUEST_FUNCTION(0x821217A0, FloatTrackLoadMembers);

void ColorTrackLoadMembers(Guest& g, u32 track, u32 stream) {
  InSizedBlock(g, stream, [&](u32 reader) {
    g.Call(guest::input::routine::KeyTimelineLoadSized, track, stream);
    g.Call(guest::core::routine::DebugTraceArray, track + u32{offsetof(KeyedTrack, values)}, reader);
  });
}
GUEST_FUNCTION(0x821218A8, ColorTrackLoadMembers);

void ColorTrackLoad(Guest& g, u32 track, u32 stream) {
  InSizedBlock(g, stream, [&](u32) { g.Call(guest::effects::routine::ColorTrackLoadMembers, track, stream); });
}
GUEST_FUNCTION(0x821261E0, ColorTrackLoad);

// The values are the owner's to copy.
u32 KeyTimelineAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::input::routine::FloatArrayAssign, destination + u32{offsetof(KeyTimeline, times)},
         source + u32{offsetof(KeyTimeline, times)});
  g.Call(guest::render::routine::ByteArrayAssign, destination + u32{offsetof(KeyTimeline, modes)},
         source + u32{offsetof(KeyTimeline, modes)});
  g.Call(guest::input::routine::Array12Assign, destination + u32{offsetof(KeyTimeline, loop_regions)},
         source + u32{offsetof(KeyTimeline, loop_regions)});
  g.At<KeyTimeline>(destination).looping = g.At<KeyTimeline>(source).looping;
  return destination;
}
GUEST_FUNCTION(0x82124DD0, KeyTimelineAssign);

// Mode 1 is the slope over time; modes 2 to 5 the slope over the segment
// parameter u.
float FloatTrackEvaluateSlope(Guest& g, u32 track, float time) {
  Segment s{};
  const bool found = FindSegment(g, track, time, s);
  EnterScalarFloatMode(g.ctx);
  const double z = TitleFloat(g, guest::core::title::kFloatZero);
  float y0 = 0, y1 = 0;
  u8 mode = 0;
  if (!found || s.first == s.second || !ElementAt(g, Values(g, track), s.first, y0) ||
      !ElementAt(g, Values(g, track), s.second, y1) || !ElementAt(g, Modes(g, track), s.first, mode)) {
    return static_cast<float>(z);
  }
  const double a = TitleFloat(g, guest::core::title::kFloatHalf);
  const double b = TitleFloat(g, guest::core::title::kFloatOne);
  const double c = TitleFloat(g, guest::core::title::kSmoothStepC3);
  const double d = TitleFloat(g, guest::core::title::kFloatTwo);
  const double e = TitleFloat(g, guest::math::title::kMathConstSix);
  const double duration = SubtractSingle(s.end, s.start);
  const double u = DivideSingle(SubtractSingle(s.time, s.start), duration);
  // E * ((k * (p - B)) * p), the form every eased mode ends in.
  auto eased = [&](double k, double p) { return MultiplySingle(e, MultiplySingle(MultiplySingle(k, SubtractSingle(p, b)), p)); };
  switch (mode) {
    case 1:
      return static_cast<float>(DivideSingle(SubtractSingle(y1, y0), duration));
    case 2:
      return static_cast<float>(eased(SubtractSingle(y0, y1), u));
    case 3: {
      const double sum = AddSingle(y1, y0);
      const double r = MultiplySingle(sum, a);
      if (u < a) {
        const double q = MultiplySingle(MultiplySubtractSingle(y0, c, y1), a);
        return static_cast<float>(eased(SubtractSingle(q, r), AddSingle(u, a)));
      }
      const double q = MultiplySingle(MultiplySubtractSingle(y1, c, y0), a);
      return static_cast<float>(eased(SubtractSingle(r, q), SubtractSingle(u, a)));
    }
    case 4: {
      const double m = MultiplySubtractSingle(y1, d, y0);
      return static_cast<float>(eased(SubtractSingle(y0, m), MultiplySingle(u, a)));
    }
    case 5: {
      const double m = MultiplySubtractSingle(y0, d, y1);
      return static_cast<float>(eased(SubtractSingle(m, y1), MultiplySingle(AddSingle(b, u), a)));
    }
    default:
      return static_cast<float>(z);
  }
}
GUEST_FUNCTION(0x82126290, FloatTrackEvaluateSlope);

namespace {

// The counter moves on as a 32-bit value that wraps.
s32 AdvanceCounter(be<s32>& time, s32 step) {
  const s32 now = static_cast<s32>(static_cast<u32>(s32{time}) + static_cast<u32>(step));
  time = now;
  return now;
}

// The time at which a player samples its track: Z for a track whose length
// is not above Z; else counter x U x speed, held at the length or wrapped by
// it when looping.
float SampleTime(Guest& g, u32 track, s32 counter, float speed, bool looping) {
  const float length = g.Call(guest::render::routine::GetLastArrayFloat, track);
  EnterScalarFloatMode(g.ctx);
  const float z = TitleFloat(g, guest::core::title::kFloatZero);
  if (!(length > z)) return z;
  const double t = MultiplySingle(MultiplySingle(static_cast<float>(counter), TitleFloat(g, guest::core::title::kTickScale)), speed);
  if (!looping) return t < length ? static_cast<float>(t) : length;
  const double wrapped = g.Call(guest::console::routine::Remainder, t, static_cast<double>(length));
  EnterScalarFloatMode(g.ctx);
  return static_cast<float>(wrapped);
}

}  // namespace

float FloatTrackPlayerAdvance(Guest& g, u32 player, s32 step) {
  FloatTrackPlayer& p = g.At<FloatTrackPlayer>(player);
  const s32 counter = AdvanceCounter(p.time, step);
  const u32 object = core::ResolveHandle(g, p.track_object);
  if (object == 0) return p.fallback;
  const u32 track = object + kTrackInObject;
  const float at = SampleTime(g, track, counter, p.speed, p.looping != 0);
  const float value = g.Call(guest::effects::routine::FloatTrackEvaluate, track, at);
  EnterScalarFloatMode(g.ctx);
  return static_cast<float>(MultiplySingle(p.scale, value));
}
GUEST_FUNCTION(0x8212EAC0, FloatTrackPlayerAdvance);

u32 ColorTrackPlayerAdvance(Guest& g, u32 out, u32 player, s32 step) {
  ColorTrackPlayer& p = g.At<ColorTrackPlayer>(player);
  const s32 counter = AdvanceCounter(p.time, step);
  const u32 object = core::ResolveHandle(g, p.track_object);
  if (object == 0) {
    g.Write<u32>(out, p.fallback);
    return out;
  }
  const u32 track = object + kTrackInObject;
  const float at = SampleTime(g, track, counter, p.speed, p.looping != 0);
  g.Call(guest::effects::routine::ColorTrackEvaluate, out, track, at);
  return out;
}
GUEST_FUNCTION(0x8212E988, ColorTrackPlayerAdvance);

namespace {

// One fade step: (K x dt) / (K x duration), each product rounded to single.
double FadeStep(Guest& g, s32 dt, s32 duration) {
  const double k = TitleFloat(g, guest::core::title::kTickScale);
  return DivideSingle(MultiplySingle(k, static_cast<float>(dt)), MultiplySingle(k, static_cast<float>(duration)));
}

// A running fade moves its factor on and ends once the factor passes U; a
// factor without a fade rests at U.
void StepFade(Guest& g, be<s32>& duration, be<float>& factor, s32 dt) {
  const float u = TitleFloat(g, guest::core::title::kFloatOne);
  if (duration != 0) {
    const float next = static_cast<float>(AddSingle(factor, FadeStep(g, dt, duration)));
    factor = next;
    if (!(next > u)) return;
    duration = 0;
  }
  factor = u;
}

}  // namespace

void FadeNodeUpdate(Guest& g, u32 node, s32 dt) {
  g.Call(guest::render::routine::SpatialNodeEvaluateScalar, node, dt);
  FadeNode& n = g.At<FadeNode>(node);
  const u32 old_colour = n.colour;
  const float old_value = n.value;
  const float old_level = n.level;

  const float a = g.Call(guest::effects::routine::FloatTrackPlayerAdvance, node + u32{offsetof(FadeNode, value_a)}, dt);
  const float b = g.Call(guest::effects::routine::FloatTrackPlayerAdvance, node + u32{offsetof(FadeNode, value_b)}, dt);
  EnterScalarFloatMode(g.ctx);
  n.value = static_cast<float>(MultiplyAddSingle(SubtractSingle(a, b), n.value_blend, b));

  GuestFrame frame(g, 16);
  const u32 scratch = frame.Locals();
  const u32 p = g.Call(guest::effects::routine::ColorTrackPlayerAdvance, scratch, node + u32{offsetof(FadeNode, colour_p)}, dt);
  const u32 p_colour = g.Read<u32>(p);
  const u32 q = g.Call(guest::effects::routine::ColorTrackPlayerAdvance, scratch + 4, node + u32{offsetof(FadeNode, colour_q)}, dt);
  const u32 q_colour = g.Read<u32>(q);
  g.Call(guest::math::routine::LerpColor, node + u32{offsetof(FadeNode, colour)}, q_colour, p_colour, float{n.colour_blend});
  EnterScalarFloatMode(g.ctx);

  StepFade(g, n.colour_fade, n.colour_blend, dt);
  StepFade(g, n.value_fade, n.value_blend, dt);
  if (n.level_ramp != 0) {
    const float u = TitleFloat(g, guest::core::title::kFloatOne);
    const float z = TitleFloat(g, guest::core::title::kFloatZero);
    const float level = static_cast<float>(MultiplyAddSingle(FadeStep(g, dt, n.level_ramp), n.level_rate, n.level));
    n.level = level;
    if (level > u || level < z) {
      n.level = level > u ? u : z;
      n.level_rate = z;
      n.level_ramp = 0;
    }
  }

  // An unordered comparison counts as a change.
  const bool changed = !(n.level == old_level) || !(n.value == old_value) || n.colour != old_colour;
  if (changed && n.owner != 0) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, u32{n.owner}, node);
}
GUEST_FUNCTION(0x8212EC50, FadeNodeUpdate);

}  // namespace corvale::guest::effects
