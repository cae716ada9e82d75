// Loop ranges of a keyed float track: records of (first key, last key,
// repeats) over the track's key times, a range playing its span `repeats`
// times. The loop range holding a key index, the one whose played span holds
// a time, and the track's played length. A record whose key indices leave the
// key times takes no part: the queries run as if it were not in the array
// (its index is never returned and it is never the first or final range).
#include <optional>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

constexpr u32 kTimes = 8, kLoops = 16;
constexpr u32 kLoopSize = 12;

struct LoopRange {
  s32 first, last, repeats;
};

struct FloatTrackLoops {
  Guest& g;
  u32 times, loops;
  u32 key_count, loop_count;

  FloatTrackLoops(Guest& guest, u32 track)
      : g(guest),
        times(g.Read<u32>(track + kTimes)),
        loops(g.Read<u32>(track + kLoops)),
        key_count(core::CountedArrayCount(g, times)),
        loop_count(core::CountedArrayCount(g, loops)) {}

  bool Inside(s32 k) const { return k >= 0 && static_cast<u32>(k) < key_count; }
  // Record i when both of its key indices name key times.
  std::optional<LoopRange> Range(u32 i) const {
    const u32 at = loops + kLoopSize * i;
    const LoopRange r{g.Read<s32>(at), g.Read<s32>(at + 4), g.Read<s32>(at + 8)};
    if (!Inside(r.first) || !Inside(r.last)) return std::nullopt;
    return r;
  }
  std::optional<LoopRange> FirstRange() const {
    for (u32 i = 0; i < loop_count; ++i) {
      if (auto r = Range(i)) return r;
    }
    return std::nullopt;
  }
  std::optional<LoopRange> FinalRange() const {
    for (u32 i = loop_count; i-- > 0;) {
      if (auto r = Range(i)) return r;
    }
    return std::nullopt;
  }
  float Time(s32 k) const { return g.Read<float>(times + 4 * static_cast<u32>(k)); }
  // times[last] - times[first], rounded to single.
  float Span(const LoopRange& r, float start) const { return static_cast<float>(RoundToSingle(static_cast<double>(Time(r.last)) - start)); }
  // The span times (repeats - 1), fused onto `base`.
  float Extend(const LoopRange& r, float span, float base) const {
    const double plays = RoundToSingle(static_cast<double>(static_cast<float>(r.repeats)) - g.Read<float>(core::title::kFloatOne));
    return static_cast<float>(MultiplyAddSingle(span, plays, base));
  }
  float End(const LoopRange& r, float start) const { return Extend(r, Span(r, start), Time(r.last)); }
};

}  // namespace

s32 FloatTrackFindLoopRangeByKey(Guest& g, u32 track, s32 key) {
  const FloatTrackLoops t(g, track);
  if (t.key_count == 0 || t.loop_count == 0) return -1;
  const auto head = t.FirstRange(), tail = t.FinalRange();
  if (!head || key < head->first || key > tail->last) return -1;
  for (u32 i = 0; i < t.loop_count; ++i) {
    const auto r = t.Range(i);
    if (r && r->first <= key && key <= r->last) return static_cast<s32>(i);
  }
  return -1;
}
GUEST_FUNCTION(0x820B9520, FloatTrackFindLoopRangeByKey);

s32 FloatTrackFindLoopRangeByTime(Guest& g, u32 track, float time) {
  const FloatTrackLoops t(g, track);
  if (t.key_count == 0 || t.loop_count == 0) return -1;
  EnterScalarFloatMode(g.ctx);
  const auto tail = t.FinalRange();
  if (t.Time(0) > time || !tail) return -1;
  if (time >= t.End(*tail, t.Time(tail->first))) return -1;
  for (u32 i = 0; i < t.loop_count; ++i) {
    const auto r = t.Range(i);
    if (!r) continue;
    const float start = t.Time(r->first);
    if (start > time) continue;
    if (time < t.End(*r, start)) return static_cast<s32>(i);
  }
  return -1;
}
GUEST_FUNCTION(0x820B93B8, FloatTrackFindLoopRangeByTime);

float ComputeFloatCurve(Guest& g, u32 track) {
  const FloatTrackLoops t(g, track);
  EnterScalarFloatMode(g.ctx);
  float sum = g.Read<float>(core::title::kFloatZero);
  if (t.key_count == 0) return sum;
  for (u32 i = 0; i < t.loop_count; ++i) {
    if (const auto r = t.Range(i)) sum = t.Extend(*r, t.Span(*r, t.Time(r->first)), sum);
  }
  return static_cast<float>(RoundToSingle(static_cast<double>(t.Time(static_cast<s32>(t.key_count) - 1)) + sum));
}
GUEST_FUNCTION(0x820B9600, ComputeFloatCurve);

}  // namespace corvale::guest::render
