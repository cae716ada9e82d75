// Two-sided blend records: a blend controller's node graph evaluated for its
// parameters into the update routine's sixteen records, the records advanced
// in time (ended sides cleared, one-sided records collapsed), the markers
// crossed in a window of the current clip, and per-bone transforms blended
// channel by channel by their weights.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/animation.h"
#include "guest/world/blend_records.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {

namespace ct = guest::core::title;
namespace wr = guest::world::routine;

float Single(double x) { return static_cast<float>(RoundToSingle(x)); }
s32 Truncate(double x) { return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(x))); }
s32 Minus(s32 a, s32 b) { return static_cast<s32>(static_cast<u32>(a) - static_cast<u32>(b)); }

float Zero(const Guest& g) { return g.Read<float>(ct::kFloatZero); }
float One(const Guest& g) { return g.Read<float>(ct::kFloatOne); }

BlendRecord& Record(Guest& g, u32 record) { return g.At(Ptr<BlendRecord>(record)); }

bool SideEmpty(const BlendRecord& r, u32 s) { return r.sub_records[s] == 0 && r.clips[s] == 0; }

void ClearSide(Guest& g, u32 record, u32 s) {
  BlendRecord& r = Record(g, record);
  r.sub_records[s] = 0;
  r.clips[s] = 0;
  r.spans[s] = 0;
  r.first_keys[s] = 0;
  r.second_keys[s] = -1;
  r.side_bytes[s] = 0;
  r.weights[s] = Zero(g);
}

// The clip's frame count (its key count times its frames per key plus its
// start), or with `info` without the start, as the clip routines write it
// through a word of the caller's.
s32 FrameCount(Guest& g, u32 clip, bool info = false) {
  GuestFrame frame(g, 16);
  if (info) {
    g.Call(guest::render::routine::ScaledHandleIntEvaluate, frame.Locals(), clip);
  } else {
    g.Call(guest::render::routine::ScaledHandleIntEvaluateWithOffset, frame.Locals(), clip);
  }
  return g.Read<s32>(frame.Locals());
}

// Element `index` of the counted array of words at `array`, or 0 past it.
u32 Entry(const Guest& g, u32 array, u32 index) {
  return index < core::CountedArrayCount(g, array) ? g.Read<u32>(array + 4 * index) : 0;
}

bool ClipLive(const Guest& g, u32 clip) {
  return clip != 0 && core::ResolveHandle(g, g.Read<u32>(clip + offsetof(ClipSource, handle))) != 0;
}

}  // namespace

// (record, side, sub-record).
void BlendRecordSetSideRecord(Guest& g, u32 record, u32 s, u32 sub) {
  const u32 summary = g.Call(guest::objects::routine::ContactPairSidesAccept, sub);
  BlendRecord& r = Record(g, record);
  r.sub_records[s] = sub;
  r.clips[s] = 0;
  r.spans[s] = Record(g, sub).span;
  r.side_bytes[s] = static_cast<u8>(summary);
  r.weights[s] = Zero(g);
}
GUEST_FUNCTION(0x820D1248, BlendRecordSetSideRecord);

// (record, side, clip). The option byte is read through the handle's table
// slot as it stands; a clip without a handle, or whose slot is empty, gives
// option byte 0.
void BlendRecordSetSideClip(Guest& g, u32 record, u32 s, u32 clip) {
  const s32 frames = FrameCount(g, clip);
  const u32 handle = g.Read<u32>(clip + offsetof(ClipSource, handle));
  const u32 object = handle == 0 ? 0 : g.Read<u32>(ct::kHandleTable + 4 * (handle & 0xFFFF));
  BlendRecord& r = Record(g, record);
  r.sub_records[s] = 0;
  r.clips[s] = clip;
  r.spans[s] = frames;
  r.side_bytes[s] = object == 0 ? 0 : g.Read<u8>(object + kClipOptionByte);
  r.weights[s] = Zero(g);
}
GUEST_FUNCTION(0x820D12D0, BlendRecordSetSideClip);

void BlendRecordSwapSides(Guest& g, u32 record) {
  BlendRecord& r = Record(g, record);
  for (be<u32>* pair : {r.sub_records, r.clips}) std::swap(pair[0], pair[1]);
  for (be<s32>* pair : {r.spans, r.first_keys, r.second_keys}) std::swap(pair[0], pair[1]);
  std::swap(r.side_bytes[0], r.side_bytes[1]);
  std::swap(r.weights[0], r.weights[1]);
  EnterScalarFloatMode(g.ctx);
  r.fraction = static_cast<float>(SubtractSingle(One(g), r.fraction));
}
GUEST_FUNCTION(0x820D1638, BlendRecordSwapSides);

// (record, side, f1 new fraction, f2 old fraction, r7 frames): the side's
// key indices at the two positions and its fade weight; past the clip the
// weight is the zero constant (the side has ended).
void BlendRecordAdvanceClipSide(Guest& g, u32 record, u32 s, float f1, float f2, s32 time) {
  const u32 clip = Record(g, record).clips[s];
  const bool synchronised = (Record(g, record).flags & kBlendSynchronised) != 0;
  EnterScalarFloatMode(g.ctx);
  const float zero = Zero(g);
  const auto& c = g.At(Ptr<ClipSource>(clip));
  const float frames = static_cast<float>(time);
  const s32 p1 = Minus(Truncate(MultiplySingle(frames, f1)), c.start);
  const s32 p2 = Minus(Truncate(MultiplySingle(frames, f2)), c.start);
  const s32 n = synchronised ? FrameCount(g, clip, true)
                             : Minus(Record(g, record).span, c.start);
  EnterScalarFloatMode(g.ctx);
  BlendRecord& r = Record(g, record);
  if (p1 < 0 || p1 > n) {
    r.weights[s] = zero;
    return;
  }
  const u32 object = core::ResolveHandle(g, c.handle);
  // A dead clip object has no keys.
  const s32 keys = object == 0 ? 0 : g.Read<s32>(object + kClipKeyCount);
  const float per_key = synchronised ? static_cast<float>(c.frames_per_key)
                                     : Single(static_cast<double>(static_cast<float>(n)) /
                                              (keys >= 1 ? static_cast<float>(keys) : One(g)));
  r.first_keys[s] = per_key > zero ? Truncate(DivideSingle(static_cast<float>(p1), per_key)) : 0;
  s32 second = per_key > zero ? Truncate(DivideSingle(static_cast<float>(p2), per_key)) : 0;
  // The range test takes the key count as the clip object gives it.
  if (second < 0 || second > keys) second = -1;
  r.second_keys[s] = second;

  const s32 fade_in = std::min(s32{c.fade_in}, n);
  const s32 fade_out = std::min(s32{c.fade_out}, Minus(n, c.fade_in));
  float weight = One(g);
  if (p1 < fade_in) {
    weight = g.Call(guest::core::routine::FloatRatioKernel, static_cast<float>(p1), zero, static_cast<float>(fade_in));
  } else if (p1 > Minus(n, fade_out)) {
    // The fade-out's curve as the title has it: from the zero constant at the
    // fade-out's length to one at the clip's end. Callers only compare the
    // weight with the zero constant.
    weight = g.Call(guest::core::routine::FloatRatioKernel, static_cast<float>(p1), static_cast<float>(fade_out),
                    static_cast<float>(n));
  }
  Record(g, record).weights[s] = weight;
}
GUEST_FUNCTION(0x820D1368, BlendRecordAdvanceClipSide);

// (owner, node index, parameters, records, &count) -> 1 when a record was
// made. The update routine's array holds sixteen records: a call with the
// array full makes none and leaves the count, which also ends a graph whose
// nodes lead back to themselves. Children whose index is past their table
// are skipped.
u32 BlendRecordBuild(Guest& g, u32 owner, s32 node_index, u32 parameters, u32 records, u32 count_word) {
  const u32 count = g.Read<u32>(count_word);
  if (count >= kBlendNodes) return 0;
  const u32 record = records + kBlendNodeSize * count;
  g.Write<u32>(count_word, count + 1);
  const auto& o = g.At(Ptr<BlendOwner>(owner));
  const u32 node = node_index < 0 ? 0 : Entry(g, o.nodes, static_cast<u32>(node_index));
  if (node == 0) return 0;
  const u32 children = g.Read<u32>(node + offsetof(BlendNode, children));
  const u32 n = core::CountedArrayCount(g, children);
  if (n < 2) return 0;
  const auto position = [&](u32 k) { return g.Read<float>(children + sizeof(BlendChild) * k + offsetof(BlendChild, position)); };

  EnterScalarFloatMode(g.ctx);
  float t = g.Read<float>(parameters + 4 * static_cast<u32>(node_index));
  if (t < position(0)) t = position(0);
  if (t > position(n - 1)) t = position(n - 1);
  u32 k = 0;
  while (k + 1 < n && !(position(k + 1) > position(k) && position(k) <= t && t <= position(k + 1))) ++k;
  if (k + 1 >= n) return 0;
  Record(g, record).fraction = static_cast<float>(
      DivideSingle(SubtractSingle(t, position(k)), SubtractSingle(position(k + 1), position(k))));
  Record(g, record).flags = g.Read<u8>(node + offsetof(BlendNode, flags));

  u32 side = 0;
  for (const u32 j : {k, k + 1}) {
    const auto& child = g.At(Ptr<BlendChild>(children + sizeof(BlendChild) * j));
    if (child.kind != 0) {
      if (child.index >= core::CountedArrayCount(g, o.nodes)) continue;
      const u32 sub = records + kBlendNodeSize * g.Read<u32>(count_word);
      if (BlendRecordBuild(g, owner, child.index, parameters, records, count_word) != 1) continue;
      if (!SideEmpty(Record(g, sub), 1)) {
        BlendRecordSetSideRecord(g, record, side, sub);
      } else {
        g.Call(guest::objects::routine::ContactPairCopySide, record, side, 0u, sub);
      }
      ++side;
    } else {
      const u32 clip = Entry(g, o.clips, child.index);
      if (!ClipLive(g, clip)) continue;
      BlendRecordSetSideClip(g, record, side, clip);
      ++side;
    }
  }
  if (side == 0) return 0;

  EnterScalarFloatMode(g.ctx);
  BlendRecord& r = Record(g, record);
  const auto larger = [&] { return r.spans[0] > r.spans[1] ? r.spans[0] : r.spans[1]; };
  if (side == 1) {
    ClearSide(g, record, 1);
    r.span = larger();
  } else {
    if ((r.flags & kBlendSynchronised) != 0) {
      // Each step rounded to single precision, the product apart from the sum.
      const double s0 = static_cast<float>(r.spans[0]);
      const double s1 = static_cast<float>(r.spans[1]);
      r.span = Truncate(AddSingle(s0, MultiplySingle(SubtractSingle(s1, s0), r.fraction)));
    } else {
      r.span = larger();
    }
    const float limit = g.Read<float>(ct::kFloatEpsilon);
    const float fraction = r.fraction;
    if (std::fabs(SubtractSingle(fraction, One(g))) <= limit && r.side_bytes[1] == 0) {
      BlendRecordSwapSides(g, record);
      ClearSide(g, record, 1);
    } else if (std::fabs(fraction) <= limit && r.side_bytes[0] == 0) {
      ClearSide(g, record, 1);
    }
  }
  if (SideEmpty(r, 1) && r.sub_records[0] != 0) {
    const s32 span = r.span;
    std::memmove(g.Host(record), g.Host(r.sub_records[0]), sizeof(BlendRecord));
    Record(g, record).span = span;
  }
  return 1;
}
GUEST_FUNCTION(0x820D16C0, BlendRecordBuild);

// (owner, record, frames, f1, f2) -> 1 while side 0 holds something. A
// synchronised record advances its sub-records over their own spans.
u32 BlendRecordAdvance(Guest& g, u32 owner, u32 record, s32 time, float f1, float f2) {
  for (u32 s = 0; s < 2; ++s) {
    const u32 sub = Record(g, record).sub_records[s];
    if (sub == 0) continue;
    const s32 frames = (Record(g, record).flags & kBlendSynchronised) != 0 ? s32{Record(g, sub).span} : time;
    if (BlendRecordAdvance(g, owner, sub, frames, f1, f2) == 0) ClearSide(g, record, s);
  }
  for (u32 s = 0; s < 2; ++s) {
    if (Record(g, record).clips[s] == 0) continue;
    BlendRecordAdvanceClipSide(g, record, s, f1, f2, time);
    if (Record(g, record).weights[s] == Zero(g)) ClearSide(g, record, s);
  }
  BlendRecord& r = Record(g, record);
  if (SideEmpty(r, 0) && !SideEmpty(r, 1)) BlendRecordSwapSides(g, record);
  if (r.sub_records[0] != 0 && SideEmpty(r, 1)) {
    std::memmove(g.Host(record), g.Host(r.sub_records[0]), sizeof(BlendRecord));
  }
  return SideEmpty(Record(g, record), 0) ? 0 : 1;
}
GUEST_FUNCTION(0x820D1AA0, BlendRecordAdvance);

// (owner, &count, destination, -, -, open flag, f1 start, f2 end): the
// markers of the current clip whose frames lie in the window, in order, at
// most the count word's capacity; the count word then holds how many. A
// window whose end lies before its start wraps past the clip's end. No
// current clip (0xFF, or an index past the table) gathers none.
void CollectMarkers(Guest& g, u32 owner, u32 count_word, u32 destination, u32, u32, u32 open, float start,
                    float end) {
  const auto& o = g.At(Ptr<BlendOwner>(owner));
  const s32 capacity = g.Read<s32>(count_word);
  s32 taken = 0;
  const u32 clip = o.current_clip == 0xFF ? 0 : Entry(g, o.clips, o.current_clip);
  if (clip != 0) {
    EnterScalarFloatMode(g.ctx);
    const float frames = static_cast<float>(FrameCount(g, clip));
    EnterScalarFloatMode(g.ctx);
    s32 a = Truncate(MultiplySingle(frames, start));
    const s32 b = Truncate(MultiplySingle(frames, end));
    const u32 markers = o.markers;
    const u32 count = core::CountedArrayCount(g, markers);
    const auto take = [&](u32 marker) {
      if (taken < capacity) g.Write<u32>(destination + 4 * static_cast<u32>(taken++), marker);
    };
    if (b < a) {
      for (u32 i = 0; i < count; ++i) {
        const u32 marker = g.Read<u32>(markers + 4 * i);
        if (marker != 0 && g.Read<s32>(marker + kMarkerFrame) >= a) take(marker);
      }
      a = 0;
    }
    for (u32 i = 0; i < count; ++i) {
      const u32 marker = g.Read<u32>(markers + 4 * i);
      if (marker == 0) continue;
      const s32 frame = g.Read<s32>(marker + kMarkerFrame);
      if ((open & 0xFF) == 0 && frame >= b) break;
      if (frame >= a) take(marker);
    }
  }
  g.Write<s32>(count_word, taken);
}
GUEST_FUNCTION(0x820D1E80, CollectMarkers);

// (bones, destination, source, f1 factor): each channel of the source
// blended into the destination's by the two weights; a channel the source
// does not weigh stays as it is.
void BlendBoneTransforms(Guest& g, u32 bones, u32 destination, u32 source, float factor) {
  const s32 count = static_cast<s32>(bones);
  for (s32 i = 0; i < count; ++i) {
    const u32 to = destination + sizeof(BoneTransform) * static_cast<u32>(i);
    const u32 from = source + sizeof(BoneTransform) * static_cast<u32>(i);
    for (u32 channel = 0; channel < 3; ++channel) {
      EnterScalarFloatMode(g.ctx);
      const float zero = Zero(g), one = One(g);
      const u32 weight_at = offsetof(BoneTransform, weights) + 4 * channel;
      const float wa = g.Read<float>(to + weight_at);
      const float wb = g.Read<float>(from + weight_at);
      if (!(wb > zero)) continue;
      const float m = wa > wb ? wa : wb;
      const float k = m > zero ? static_cast<float>(DivideSingle(one, m)) : zero;
      const u32 value = 16 * channel;
      if (wa != zero) {
        // Each step rounded to single precision, the products apart from the sums.
        const double rest = SubtractSingle(one, MultiplySingle(wa, k));
        const float s = static_cast<float>(
            AddSingle(rest, MultiplySingle(factor, SubtractSingle(MultiplySingle(wb, k), rest))));
        if (channel == 1) {
          g.Call(guest::math::routine::QuatSlerp, to + value, to + value, from + value, s);
        } else {
          const Vec128 d = math::Load(g, to + value);
          math::Store(g, to + value, math::MulAdd(g, math::Sub(g, math::Load(g, from + value), d), math::Splat(s), d));
        }
      } else {
        math::Store(g, to + value, math::Load(g, from + value));
      }
      g.Write<float>(to + weight_at, m);
    }
  }
}
GUEST_FUNCTION(0x820D1C90, BlendBoneTransforms);

}  // namespace corvale::guest::world
