// Keyed tracks: key search, insertion that copies a neighbour's entry,
// removal, sampling with loop or clamp, the handle track's copy, loads and
// visits; float-track playback into a node parameter and its destruction;
// the target track's load and destruction; the handle applied by its kind.
#include "guest/script/tracks/key_tracks.h"

#include <algorithm>

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/instructions.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/unary_scene.h"
#include "guest/script/elements/unary_timelines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script::tracks {

namespace {

// The key times inside the embedded curve, 16 + 8 = 24 bytes from the track. They are floats,
// unlike the s32 times of the other two tracks.
constexpr u32 kFloatCurveKeys = kFloatTrackCurve + 8;

// Takes the address of the word that points to the array, not the array itself, so a count taken
// after the array was replaced is that of the new one.
u32 Count(Guest& g, u32 member) { return CountedArrayCount(g, g.Read<u32>(member)); }

// The number of keys that have an entry: loaded arrays may disagree.
u32 PairedCount(Guest& g, u32 track, u32 keys, u32 entries) {
  // With 5 keys and 3 entries this gives 3, so the keys at 3 and 4 count as having no entry.
  return std::min(Count(g, track + keys), Count(g, track + entries));
}

// The key at or before the local time (the last key when the time is
// before the first one), as the bracket search gives it.
s32 BracketLow(Guest& g, u32 track, s32 time, u32 loop) {
  // Two output words for the search; callers get only the lower key, because these tracks hold a
  // value until the next key and do not blend.
  GuestFrame frame(g, 8);
  const u32 lo = frame.Locals(), hi = lo + 4;
  const s32 period = g.Read<s32>(track + kTrackPeriod);
  // Only the low byte of `loop` decides: 0x100 does not loop.
  const s32 t = LocalTime(time, period, (loop & 0xFF) != 0);
  g.Call(guest::script::elements::routine::FindKeySegment, track, track + kTrackKeys, t, period, static_cast<u8>(loop), lo, hi);
  return g.Read<s32>(lo);
}

// Copies every element but the one at `index` into an array one shorter.
// An index outside the array is refused (0) and changes nothing: the copy
// would write one element past the new array.
template <u32 Width>
u32 RemoveAt(Guest& g, u32 member, s32 index, u32 (*make)(Guest&, u32, s32)) {
  const u32 data = g.Read<u32>(member);
  const s32 n = static_cast<s32>(CountedArrayCount(g, data));
  if (index < 0 || index >= n) {
    GUEST_LOG_ONCE(kWarning, "corvale: a key-track removal at {} of {} elements was refused", index, n);
    return 0;
  }
  // `data` was read before this call, so the old elements stay reachable for the copy until the
  // member is freed below.
  const u32 fresh = make(g, member, n - 1);
  // A 0 here is a failure only if elements should remain. Removing the only element asks for 0
  // elements, and then a null array is accepted and stored in the member.
  if (fresh == 0 && n - 1 > 0) return 0;
  // `j` falls one behind `i` after the skipped element: with n = 4 and index = 1, elements 0, 2
  // and 3 go to 0, 1 and 2.
  for (s32 i = 0, j = 0; i < n && fresh != 0; ++i) {
    if (i == index) continue;
    for (u32 w = 0; w < Width; w += 4) g.Write<u32>(fresh + Width * j + w, g.Read<u32>(data + Width * i + w));
    ++j;
  }
  // The free takes the member and not the data pointer, so it must run before the member is
  // overwritten; the other way round it would free the new array and lose the old one.
  g.Call(guest::core::routine::FreeCountedArray, member);
  g.Write<u32>(member, fresh);
  return 1;
}

// The maker passed to RemoveAt has to allocate elements of its `Width`: pointers go with 4, pairs
// with 8.
u32 NewPointers(Guest& g, u32 member, s32 n) { return g.Call(guest::script::routine::NewPointerArray, member, n); }
u32 NewPairs(Guest& g, u32 member, s32 n) { return g.Call(guest::script::routine::NewPairArray, member, n); }

// The visit of the tracks that carry a handle in the first word of each
// `Width`-byte entry: the track reports itself, then each live member of a
// wanted category goes to the callback and every other one visits its own.
template <u32 Width>
void VisitHandleEntries(Guest& g, u32 track, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  // The track is reported before its entries, and without a callback this step is skipped while
  // the entries are still walked.
  if (callback != 0) g.CallAt(callback, parent, track, user);
  const members::VisitCall c{mask, callback, user, extra};
  // One level is shared by all entries of this visit, so it is declared outside the loop.
  members::VisitLevel level;
  // The array is read again for every entry: a visit may replace it.
  for (u32 i = 0; i < Count(g, track + kTrackEntries); ++i) {
    // Only the first word of an entry is taken as a handle. One without a live target gives 0 and
    // is skipped.
    const u32 target = members::LiveHandleTarget(g, g.Read<u32>(g.Read<u32>(track + kTrackEntries) + Width * i));
    if (target != 0 && !members::ReportedByCategory(g, track, target, c)) level.Enter(g, track, target, c);
  }
}

}  // namespace

s32 LocalTime(s32 time, s32 period, bool loop) {
  // Clamps only from above: with period 100, time 130 gives 100 but -20 stays -20.
  if (!loop) return std::min(time, period);
  if (period == 0) return 0;
  // Looping with period 100, time 250 gives 250 - 2 x 100 = 50 and -250 gives -50. The product and
  // difference are unsigned so that extreme values wrap instead of overflowing a signed type.
  return static_cast<s32>(static_cast<u32>(time) - DivideWord(time, period) * static_cast<u32>(period));
}

s32 KeyTrackFindKey(Guest& g, u32 track, s32 time) { return elements::FindKeyIndex(g, track, track + kTrackKeys, time); }
GUEST_FUNCTION(0x82209D30, KeyTrackFindKey);

u32 KeyTrackGetEntryCount(Guest& g, u32 track) { return Count(g, track + kTrackEntries); }
GUEST_FUNCTION(0x8220A0E8, KeyTrackGetEntryCount);

// `result` receives the key's index in its first word and, in the byte at +4, whether a key was
// inserted. The new key starts with the target of the key before it, so inserting a key does not
// change what is sampled there.
u32 TargetKeyTrackInsertKey(Guest& g, u32 result, u32 track, s32 time) {
  g.Call(guest::script::routine::SearchSortedKeys, result, track, track + kTrackKeys, time);
  // A zero byte from the search ends the call before either array is touched; the index it wrote
  // is the answer.
  if (g.Read<u8>(result + 4) == 0) return result;
  const s32 index = g.Read<s32>(result);
  GuestFrame frame(g, 16);
  const u32 key = frame.Locals(), target = key + 8;
  g.Write<s32>(key, time);
  g.Call(guest::script::routine::PointerArrayInsertAt, track + kTrackKeys, index, key);
  u32 handle = 0, sub = 0;
  const u32 targets = g.Read<u32>(track + kTrackEntries);
  // `index` may equal the count, since the entry read is index - 1: with 3 targets, index 3 copies
  // target 2. At index 0, or when the targets are too few, the new entry is {0, 0}.
  if (index > 0 && static_cast<u32>(index) <= CountedArrayCount(g, targets)) {
    handle = g.Read<u32>(targets + 8 * (index - 1));
    sub = g.Read<u32>(targets + 8 * (index - 1) + 4);
  }
  g.Write<u32>(target, handle);
  g.Write<u32>(target + 4, sub);
  // Uses the same index as the key insertion above; that is what keeps key and target paired.
  g.Call(guest::script::routine::PairArrayInsertAt, track + kTrackEntries, index, target);
  return result;
}
GUEST_FUNCTION(0x8220A430, TargetKeyTrackInsertKey);

// Fills `result` as TargetKeyTrackInsertKey does, with -1 as the index when the curve takes no
// key. Times are compared as floats, so beyond 2^24 neighbouring integers can be one key: 16777217
// rounds to 16777216.
u32 FloatKeyTrackInsertKey(Guest& g, u32 result, u32 track, s32 time) {
  const float key = static_cast<float>(time);
  const u32 curve = track + kFloatTrackCurve;
  const s32 found = g.Call(guest::input::routine::KeyTrackSearch, curve, 0u, u8{1}, u8{1}, key);
  const u32 keys = g.Read<u32>(track + kFloatCurveKeys);
  // The search result counts as a hit only if it lies in the array and its time is exactly equal;
  // otherwise a key is inserted.
  if (found >= 0 && static_cast<u32>(found) < CountedArrayCount(g, keys) && g.Read<float>(keys + 4 * found) == key) {
    g.Write<s32>(result, found);
    g.Write<u8>(result + 4, 0);
    return result;
  }
  const u32 kind = g.Read<u32>(track + kTrackKind);
  const bool one = kind == 6 || kind == 7 || kind == 8 || kind == 14 || kind == 19;
  // An address of a float constant, not a float: the array insertion below reads the new element
  // through it.
  const u32 fallback = one ? guest::core::title::kFloatOne : guest::core::title::kFloatZero;
  // The curve chooses the index, so it goes first; the value array then follows at the same place.
  // A negative index returns before the values change.
  const s32 i = g.Call(guest::input::routine::KeyTimelineInsertKey, curve, key);
  if (i < 0) {
    g.Write<s32>(result, -1);
    g.Write<u8>(result + 4, 0);
    return result;
  }
  g.Call(guest::platform::routine::FloatArrayInsertAt, track + kFloatTrackValues, i, fallback);
  // Read after the insertion, which may have put the array at a new address.
  const u32 values = g.Read<u32>(track + kFloatTrackValues);
  const s32 n = static_cast<s32>(CountedArrayCount(g, values));
  // The neighbour is the value before, or the one after for a new first key: i = 3 copies value 2,
  // i = 0 copies value 1. With a single value the clamp makes j = 0, the copy is onto itself and
  // the fallback stays.
  const s32 j = std::clamp(i == 0 ? 1 : i - 1, 0, std::max(n - 1, 0));
  if (n > 0 && i < n) g.Write<u32>(values + 4 * i, g.Read<u32>(values + 4 * j));
  g.Write<s32>(result, i);
  g.Write<u8>(result + 4, 1);
  return result;
}
GUEST_FUNCTION(0x82209BC0, FloatKeyTrackInsertKey);

// Serves key times and handles alike, since both are single words.
u32 PointerArrayRemoveAt(Guest& g, u32 member, s32 index) { return RemoveAt<4>(g, member, index, NewPointers); }
GUEST_FUNCTION(0x82209EF0, PointerArrayRemoveAt);

u32 PairArrayRemoveAt(Guest& g, u32 member, s32 index) { return RemoveAt<8>(g, member, index, NewPairs); }
GUEST_FUNCTION(0x8220A2B8, PairArrayRemoveAt);

// A key without an entry (arrays loaded with different counts) is refused
// whole: both arrays keep their keys and entries paired.
u32 HandleKeyTrackRemoveKeyAt(Guest& g, u32 track, s32 index) {
  // Tested once, before either array changes, so that the two removals below cannot disagree about
  // the index being in range.
  if (index < 0 || static_cast<u32>(index) >= PairedCount(g, track, kTrackKeys, kTrackEntries)) return 0;
  g.Call(routine::PointerArrayRemoveAt, track + kTrackKeys, index);
  return g.Call(routine::PointerArrayRemoveAt, track + kTrackEntries, index);
}
GUEST_FUNCTION(0x82209FA8, HandleKeyTrackRemoveKeyAt);

u32 TargetKeyTrackRemoveKeyAt(Guest& g, u32 track, s32 index) {
  if (index < 0 || static_cast<u32>(index) >= PairedCount(g, track, kTrackKeys, kTrackEntries)) return 0;
  g.Call(routine::PointerArrayRemoveAt, track + kTrackKeys, index);
  // Targets are 8 bytes wide, hence the pair removal here, while the keys above are single words.
  return g.Call(routine::PairArrayRemoveAt, track + kTrackEntries, index);
}
GUEST_FUNCTION(0x8220A378, TargetKeyTrackRemoveKeyAt);

// The bracket's key indexes the targets only below both counts.
void TargetKeyTrackSample(Guest& g, u32 track, s32 time, u32, u32 loop, u32, u32 result) {
  if (Count(g, track + kTrackEntries) == 0) return;
  const s32 lo = BracketLow(g, track, time, loop);
  // A track of another kind returns without writing `result`, as do an empty track and a key
  // without a target.
  if (g.Read<u32>(track + kTrackKind) != kKindTarget) return;
  if (lo < 0 || static_cast<u32>(lo) >= PairedCount(g, track, kTrackKeys, kTrackEntries)) return;
  // Passes the address of the target inside the array, not a copy. With keys at 0, 30 and 60, time
  // 45 gives lo = 1 and the target at +8.
  g.Call(guest::script::elements::routine::ResolveAndQueryTarget, result, g.Read<u32>(track + kTrackEntries) + 8 * lo,
         0u, -1);
}
GUEST_FUNCTION(0x8220A4B8, TargetKeyTrackSample);

// Copies kind, period and both arrays; the words at +0 and +4 of the track keep their values.
u32 HandleKeyTrackAssign(Guest& g, u32 track, u32 source) {
  g.Write<u32>(track + kTrackKind, g.Read<u32>(source + kTrackKind));
  g.Write<u32>(track + kTrackPeriod, g.Read<u32>(source + kTrackPeriod));
  g.Call(guest::script::routine::PointerArrayAssign, track + kTrackKeys, source + kTrackKeys);
  g.Call(guest::script::routine::PointerArrayAssign, track + kTrackEntries, source + kTrackEntries);
  return track;
}
GUEST_FUNCTION(0x82209FF0, HandleKeyTrackAssign);

u32 HandleKeyTrackLoad(Guest& g, u32 track, u32 stream, u32) {
  Chunk chunk(g, stream, 1);
  // The track's own block is read from `stream` inside the lambda, the arrays afterwards from the
  // chunk's reader. When the chunk is not taken, neither array is loaded.
  if (!chunk.Takes(1, 1, [&] { return g.Call(guest::script::routine::LoadVersionedRawBlock, track, stream); })) {
    return chunk.Refuse();
  }
  g.Call(guest::render::routine::LoadPointerArrayRaw, track + kTrackKeys, chunk.reader());
  // Keys come before entries in the stream, so these two reads cannot be swapped. Nothing here
  // compares their counts, which is why the samplers and removals use PairedCount.
  g.Call(guest::render::routine::ReadRawArrayA, track + kTrackEntries, chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x8220A050, HandleKeyTrackLoad);

void HandleKeyTrackLoadSized(Guest& g, u32 track, u32 stream) {
  // Opened before the first read from `stream`; the two arrays then go through its reader, keys
  // first.
  SizedBlock block(g, stream, 1);
  g.Call(guest::script::routine::LoadSizedFlagTrace, track, stream);
  g.Call(guest::core::routine::DebugTraceArray, track + kTrackKeys, block.reader());
  g.Call(guest::script::routine::HandleArrayVisit, track + kTrackEntries, block.reader());
}
GUEST_FUNCTION(0x8220A3C0, HandleKeyTrackLoadSized);

void HandleKeyTrackVisitMembers(Guest& g, u32 track, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  VisitHandleEntries<4>(g, track, mask, parent, callback, user, extra);
}
GUEST_FUNCTION(0x82209D40, HandleKeyTrackVisitMembers);

void TargetKeyTrackVisitMembers(Guest& g, u32 track, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  // The stride of 8 steps over the sub-index, which is not a handle and is never visited.
  VisitHandleEntries<8>(g, track, mask, parent, callback, user, extra);
}
GUEST_FUNCTION(0x8220A108, TargetKeyTrackVisitMembers);

// n = c + (v - c) x weight: the difference rounded to single precision, then
// one fused multiply-add rounded to single precision.
void FloatKeyTrackSample(Guest& g, u32 track, s32 time, u32, u32 loop, u32 node, float weight) {
  // Emptiness is judged by the curve's keys; the separate value array is not consulted when
  // sampling.
  if (Count(g, track + kFloatCurveKeys) == 0) return;
  const s32 t = LocalTime(time, g.Read<s32>(track + kTrackPeriod), (loop & 0xFF) != 0);
  const u32 kind = g.Read<u32>(track + kTrackKind);
  const double c = g.Call(guest::script::elements::routine::GetElementChannel, kind, node);
  const double v = g.Call(guest::effects::routine::FloatTrackEvaluate, track + kFloatTrackCurve, static_cast<float>(t));
  // With c = 2, v = 10 and weight 0.25 this gives 2 + 8 x 0.25 = 4. Weight 1 gives the track's
  // value, weight 0 leaves the current one.
  const float n = static_cast<float>(MultiplyAddSingle(SubtractSingle(v, c), weight, c));
  // An unchanged value is not set again. A NaN compares unequal to everything, so it does reach
  // the setter.
  if (!(n == c)) g.Call(guest::script::elements::routine::SetNodeFloatParameter, kind, node, n);
}
GUEST_FUNCTION(0x8221F460, FloatKeyTrackSample);

s32 FloatKeyTrackFindKey(Guest& g, u32 track, s32 time) {
  return g.Call(guest::script::elements::routine::FindFloatKeyIndex, track, track + kFloatCurveKeys, time);
}
GUEST_FUNCTION(0x8221F340, FloatKeyTrackFindKey);

// `curve` is the track's curve at +16 (the forwarding entry adds 16). The
// value is removed only when it exists: a value array shorter than the keys
// keeps its elements.
void FloatKeyTrackRemoveKeyAt(Guest& g, u32 curve, s32 index) {
  g.Call(guest::input::routine::KeyTimelineRemoveKey, curve, index);
  // Rebased from track to curve: 40 - 16 = 24 bytes after the curve.
  const u32 values = curve + (kFloatTrackValues - kFloatTrackCurve);
  if (index >= 0 && static_cast<u32>(index) < Count(g, values)) {
    g.Call(guest::input::routine::FloatArrayRemove, values, index);
  }
}
GUEST_FUNCTION(0x8221F350, FloatKeyTrackRemoveKeyAt);

void FloatKeyTrackRemoveKeyAtTrack(Guest& g, u32 track, s32 index) {
  g.Call(routine::FloatKeyTrackRemoveKeyAt, track + kFloatTrackCurve, index);
}
GUEST_FUNCTION(0x8221F3B8, FloatKeyTrackRemoveKeyAtTrack);

// Points into the track, so it is valid only as long as the track and must not be freed by itself.
u32 FloatKeyTrackGetCurve(Guest&, u32 track) { return track + kFloatTrackCurve; }
GUEST_FUNCTION(0x8221F318, FloatKeyTrackGetCurve);

// Releases what the track owns but not the track's own memory, which FloatKeyTrackDelete frees on
// request.
void FloatKeyTrackDestroyMembers(Guest& g, u32 track) {
  g.Call(guest::core::routine::FreeCountedArray, track + kFloatTrackValues);
  g.Call(guest::input::routine::ArrayTripleDestroy, track + kFloatTrackCurve);
  g.Write<u32>(track, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x8221F3C0, FloatKeyTrackDestroyMembers);

// Bit 0 of `flags` asks for the memory to be freed as well. The address is returned in either
// case, so after a free it must not be dereferenced.
u32 FloatKeyTrackDelete(Guest& g, u32 track, u32 flags) {
  g.Call(routine::FloatKeyTrackDestroyMembers, track);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, track);
  return track;
}
GUEST_FUNCTION(0x8221F410, FloatKeyTrackDelete);

u32 TargetKeyTrackLoad(Guest& g, u32 track, u32 stream, u32) {
  Chunk chunk(g, stream, 1);
  if (!chunk.Takes(1, 1, [&] { return g.Call(guest::script::routine::LoadVersionedRawBlock, track, stream); })) {
    return chunk.Refuse();
  }
  g.Call(guest::render::routine::LoadPointerArrayRaw, track + kTrackKeys, chunk.reader());
  // Differs from HandleKeyTrackLoad only in this reader, as the entries are 8-byte targets.
  g.Call(guest::effects::routine::ReadRawArrayC, track + kTrackEntries, chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x8221F5E0, TargetKeyTrackLoad);

u32 TargetKeyTrackDelete(Guest& g, u32 track, u32 flags) {
  // Both arrays are freed while the track's memory still exists, because the free reads them
  // through its members.
  g.Call(guest::core::routine::FreeCountedArray, track + kTrackEntries);
  g.Call(guest::core::routine::FreeCountedArray, track + kTrackKeys);
  g.Write<u32>(track, guest::core::title::kRootVtable);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, track);
  return track;
}
GUEST_FUNCTION(0x8221F578, TargetKeyTrackDelete);

void HandleKeyTrackSample(Guest& g, u32 track, s32 time, u32, u32 loop, u32, u32 element) {
  if (Count(g, track + kTrackEntries) == 0) return;
  const s32 lo = BracketLow(g, track, time, loop);
  if (lo < 0 || static_cast<u32>(lo) >= PairedCount(g, track, kTrackKeys, kTrackEntries)) return;
  // No kind test here, unlike TargetKeyTrackSample: ApplyHandleByKind ignores the kinds it does
  // not handle.
  g.Call(routine::ApplyHandleByKind, g.Read<u32>(track + kTrackKind), element, g.Read<u32>(g.Read<u32>(track + kTrackEntries) + 4 * lo));
}
GUEST_FUNCTION(0x822289F8, HandleKeyTrackSample);

u32 ApplyHandleByKind(Guest& g, u32 kind, u32 element, u32 handle) {
  // Other kinds return before the handle is resolved, and the element is left alone.
  if (kind != kKindLinkedHandle && kind != kKindElementHandle) return 0;
  const u32 object = members::LiveHandleTarget(g, handle);
  // The handle is exchanged for the one stored in its live object. A dead handle becomes 0, and
  // the setter is still called with it, so the element does not keep its previous handle by
  // omission.
  const u32 live = object == 0 ? 0 : g.Read<u32>(object + members::kObjectHandleOffset);
  if (kind == kKindLinkedHandle) return g.Call(guest::script::elements::routine::BaseClassASetLinkedHandle, element, live);
  constexpr u32 kSlotSetHandle = 14;
  return g.CallVirtual<u32>(element, kSlotSetHandle, live);
}
GUEST_FUNCTION(0x82228900, ApplyHandleByKind);

}  // namespace corvale::guest::script::tracks
