// The key timeline: span lookup, key insertion and removal, destruction and
// the sized pass.
#include "guest/input/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/stream.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::timeline {

namespace {

// Looks up, inserts and removes keys on a timeline held as three guest arrays: key times, byte
// flags, and repeat segments that name their first and last key by index. Inserting or removing a
// key therefore has to bring the flags and segments into line with the shifted times. The array
// helpers at the end build a new array, free the old one and store the new address in the member,
// so an array address read before such a call no longer holds.
float Key(Guest& g, u32 times, s32 index) { return g.Read<float>(times + static_cast<u32>(index) * 4); }
float Single(double value) { return static_cast<float>(value); }

u32 Times(Guest& g, u32 timeline) { return g.Read<u32>(timeline + offsetof(KeyTrack, times)); }

// The segment `index` when it exists and names keys inside the key array,
// first not after last; segment records are title data.
bool SegmentAt(Guest& g, u32 timeline, s32 index, RepeatSegment& out) {
  const u32 segments = g.Read<u32>(timeline + offsetof(KeyTrack, segments));
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, segments)) return false;
  out = g.At<RepeatSegment>(segments + static_cast<u32>(index) * u32{sizeof(RepeatSegment)});
  const u32 keys = core::CountedArrayCount(g, Times(g, timeline));
  // Equal first and last pass, so callers have to allow for a segment of length 0. `out` is
  // already filled when this check fails, so it may be used only on true.
  return out.first >= 0 && out.first <= out.last && static_cast<u32>(out.last) < keys;
}

}  // namespace

// Gives the two keys around the time at `time_at`, as indices and times, and writes the wrapped
// and folded time back there. An empty track answers 0 and writes nothing.
u8 FindKeySpan(Guest& g, u32 timeline, u32 time_at, u32 t0, u32 t1, u32 i0, u32 i1) {
  const u32 times = Times(g, timeline);
  const u32 n = core::CountedArrayCount(g, times);
  if (n == 0) return 0;
  EnterScalarFloatMode(g.ctx);
  const float origin = g.Read<float>(guest::core::title::kFloatZero);
  float time = g.Read<float>(time_at);
  time = WrapLoopingTime(g, timeline, time, origin);

  const s32 i = KeyTrackFindKey(g, timeline, 1, 1, time);
  EnterScalarFloatMode(g.ctx);
  s32 first = 0, second = 0;
  if (i >= 0) {
    first = std::min(i, static_cast<s32>(n - 1));
    second = i < static_cast<s32>(n - 1) ? i + 1 : first;
  }
  float first_time = Key(g, times, first);
  const float second_time = Key(g, times, second);

  RepeatSegment segment{};
  const s32 s = g.Call(guest::render::routine::FloatTrackFindLoopRangeByTime, timeline, time);
  EnterScalarFloatMode(g.ctx);
  if (SegmentAt(g, timeline, s, segment)) {
    const float start = Key(g, times, segment.first);
    const float length = Single(static_cast<double>(Key(g, times, segment.last)) - start);
    const float epsilon = g.Read<float>(guest::core::title::kFloatEpsilon);
    const float d = Single(static_cast<double>(time) - start);
    time = d;
    // A segment of no positive length has no play to fold into.
    if (std::fabs(d) > epsilon && length > 0.0f) {
      // For keys at 2 and 5, a time of 9.5 lies 7.5 in and folds to 1.5, giving 3.5. A remainder
      // near 0 is taken as the full length, so 8 folds to the last key at 5 and not back to 2.
      time = Single(std::fmod(static_cast<double>(d), static_cast<double>(length)));
      if (std::fabs(time) <= epsilon) time = length;
    }
    time = Single(static_cast<double>(time) + start);
  } else if (s < 0 && i != 0) {
    // The time lies in no segment, but the key found may still lead to one. The span then starts
    // where that segment's last play ends: keys at 2 and 5 with 3 repeats give 5 + 3 * 2 = 11
    // instead of the stored key time.
    const s32 s2 = g.Call(guest::render::routine::FloatTrackFindLoopRangeByKey, timeline, i);
    EnterScalarFloatMode(g.ctx);
    if (SegmentAt(g, timeline, s2, segment)) {
      const double last = Key(g, times, segment.last);
      const double span = SubtractSingle(last, Key(g, times, segment.first));
      const double plays = SubtractSingle(static_cast<double>(segment.repeats), g.Read<float>(guest::core::title::kFloatOne));
      first_time = Single(MultiplyAddSingle(span, plays, last));
    }
  }
  g.Write<float>(time_at, time);
  g.Write<float>(t0, first_time);
  g.Write<float>(t1, second_time);
  g.Write<s32>(i0, first);
  g.Write<s32>(i1, second);
  return 1;
}
GUEST_FUNCTION(0x821110D0, FindKeySpan);

// Returns the index of the new key, whose time may first be brought back into a segment. The first
// key of an empty track gets a time but no flag.
s32 InsertKey(Guest& g, u32 timeline, float time) {
  GuestFrame frame(g, 16);
  const u32 value = frame.Locals();
  const u32 times_member = timeline + offsetof(KeyTrack, times);
  if (core::CountedArrayCount(g, g.Read<u32>(times_member)) == 0) {
    g.Write<float>(value, time);
    g.Call(guest::platform::routine::FloatArrayInsertAt, times_member, 0, value);
    return 0;
  }
  EnterScalarFloatMode(g.ctx);
  RepeatSegment segment{};
  const s32 s = g.Call(guest::render::routine::FloatTrackFindLoopRangeByTime, timeline, time);
  EnterScalarFloatMode(g.ctx);
  if (SegmentAt(g, timeline, s, segment)) {
    const u32 times = Times(g, timeline);
    const float last = Key(g, times, segment.last);
    const float length = Single(static_cast<double>(last) - Key(g, times, segment.first));
    // Only a positive length brings the time back (a zero or NaN length
    // would never get there); where a step no longer moves the float, or
    // after 2^20 steps, the remainder does the rest.
    if (length > 0.0f) {
      for (u32 step = 0; time > last; ++step) {
        const float next = Single(static_cast<double>(time) - length);
        if (next == time || step == (1u << 20)) {
          // Lands where the steps would. For a segment from 2 to 5, stepping takes 12 to 9, 6 and
          // 3; here 12 is 7 past the end, 7 mod 3 is 1, and 5 - 3 + 1 is 3.
          const float over = Single(std::fmod(static_cast<double>(time) - last, static_cast<double>(length)));
          time = over == 0.0f ? last : Single(static_cast<double>(last) - length + over);
          break;
        }
        time = next;
      }
    }
  }
  const s32 index = KeyTrackFindKey(g, timeline, 1, 0, time) + 1;
  g.Write<float>(value, time);
  g.Call(guest::platform::routine::FloatArrayInsertAt, times_member, index, value);

  const u32 flags_member = timeline + kFlags;
  const u32 flag_count = core::CountedArrayCount(g, g.Read<u32>(flags_member));
  s32 at = index;
  u8 flag = 1;
  // The flags go with the spans between keys, one fewer than the keys when the track was filled
  // here. With 3 keys and 2 flags, a key at 3 appends a 1 at position 2, a key at 1 copies flag 0
  // of the span it splits, and a new first key gets a 1.
  if (static_cast<u32>(index) > flag_count) {
    at = index - 1;
  } else if (index > 0) {
    flag = g.Read<u8>(g.Read<u32>(flags_member) + static_cast<u32>(index) - 1);
  }
  g.Write<u8>(value, flag);
  g.Call(guest::input::routine::ByteArrayInsert, flags_member, at, value);

  const u32 segments = g.Read<u32>(timeline + offsetof(KeyTrack, segments));
  for (u32 j = 0, count = core::CountedArrayCount(g, segments); j < count; ++j) {
    RepeatSegment& each = g.At<RepeatSegment>(segments + j * u32{sizeof(RepeatSegment)});
    // Keeps each segment on the same keys: 1 to 3 becomes 2 to 4 for a new key at 1, 1 to 4 for
    // one at 2 or 3, and is unchanged for one at 4.
    if (index <= each.first) each.first = each.first + 1;
    if (index <= each.last) each.last = each.last + 1;
  }
  return index;
}
GUEST_FUNCTION(0x82111378, InsertKey);

void RemoveKey(Guest& g, u32 timeline, s32 key) {
  g.Call(guest::input::routine::FloatArrayRemove, timeline + offsetof(KeyTrack, times), key);
  const u32 flag_count = core::CountedArrayCount(g, g.Read<u32>(timeline + kFlags));
  if (key >= 0 && static_cast<u32>(key) < flag_count) g.Call(guest::input::routine::ByteArrayRemove, timeline + kFlags, key);
  const u32 segments = g.Read<u32>(timeline + offsetof(KeyTrack, segments));
  s32 remembered = -1;
  for (u32 j = 0, count = core::CountedArrayCount(g, segments); j < count; ++j) {
    RepeatSegment& each = g.At<RepeatSegment>(segments + j * u32{sizeof(RepeatSegment)});
    if (each.first == key || each.last == key) {
      remembered = static_cast<s32>(j);
      continue;
    }
    // Only ends above the removed key move: a segment from 2 to 5 becomes 1 to 4 without key 0 and
    // 2 to 4 without key 3.
    if (key < each.first) each.first = each.first - 1;
    if (key < each.last) each.last = each.last - 1;
  }
  // Done after the loop because it replaces the array the loop walks through.
  if (remembered >= 0) g.Call(guest::input::routine::Array12Remove, timeline + offsetof(KeyTrack, segments), remembered);
}
GUEST_FUNCTION(0x82111530, RemoveKey);

// Frees the three arrays but not the timeline record itself. FreeCountedArray is given the address
// of the field, not of the array.
void Destroy(Guest& g, u32 timeline) {
  g.Write<u32>(timeline, guest::input::title::kVtable_82005C00);
  for (const u32 field : {u32{offsetof(KeyTrack, segments)}, kFlags, u32{offsetof(KeyTrack, times)}}) {
    g.Call(guest::core::routine::FreeCountedArray, timeline + field);
  }
  g.Write<u32>(timeline, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x82110EB0, Destroy);

// The sized form reads nothing: the key times and the flags go to the pair
// trace, each array on its own, and the repeat segments to the 12-byte array
// trace, all with the reader.
void LoadSized(Guest& g, u32 timeline, u32 stream) {
  GuestFrame frame(g, sizeof(core::ChunkReader));
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 1u);
  g.Call(guest::script::routine::TraceTwoValues, timeline + u32{offsetof(KeyTrack, times)}, reader);
  g.Call(guest::script::routine::TraceTwoValues, timeline + kFlags, reader);
  g.Call(guest::world::routine::VisitArray12, timeline + u32{offsetof(KeyTrack, segments)}, reader);
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}
GUEST_FUNCTION(0x82111070, LoadSized);

// Inserts the byte found at address `value`. A negative index inserts at the front and one past
// the end appends; a failed allocation answers 0 and frees nothing.
u32 ByteArrayInsert(Guest& g, u32 member, s32 index, u32 value) {
  const u32 old = g.Read<u32>(member);
  const u32 n = core::CountedArrayCount(g, old);
  const u32 position = index < 0 ? 0 : std::min(static_cast<u32>(index), n);
  const u32 fresh = core::AllocateCountedArray(g, member, static_cast<s32>(n + 1), {1, false, 1, true});
  if (fresh == 0) return 0;
  for (u32 i = 0, from = 0; i <= n; ++i) {
    // `from` moves only when an old byte is taken: {7, 8} with 9 at position 1 gives 7, 9, 8. The
    // copy has to be finished before the old array is freed below.
    g.Write<u8>(fresh + i, i == position ? g.Read<u8>(value) : g.Read<u8>(old + from++));
  }
  g.Call(guest::core::routine::FreeCountedArray, member);
  g.Write<u32>(member, fresh);
  return 1;
}
GUEST_FUNCTION(0x82107558, ByteArrayInsert);

// (member, index) -> 1, or 0 when the shorter array could not be had (the
// member and its array unchanged). Every other element goes, in order, to a
// new array one shorter from the kind's allocator; removing the only element
// leaves the member 0. An index outside the array changes nothing.
u32 RemoveElement(Guest& g, u32 member, s32 index, u32 element_size, AllocateFn allocate) {
  const u32 old = g.Read<u32>(member);
  const u32 n = core::CountedArrayCount(g, old);
  if (index < 0 || static_cast<u32>(index) >= n) return 1;
  // Removing the only element needs no allocation; the loop then skips that element, so nothing is
  // written through the 0 address.
  const u32 fresh = n > 1 ? allocate(g, member, static_cast<s32>(n - 1)) : 0;
  if (fresh == 0 && n > 1) return 0;
  for (u32 i = 0, to = 0; i < n; ++i) {
    if (i == static_cast<u32>(index)) continue;
    std::memmove(g.Host(fresh + element_size * to++), g.Host(old + element_size * i), element_size);
  }
  g.Call(guest::core::routine::FreeCountedArray, member);
  g.Write<u32>(member, fresh);
  return 1;
}

namespace {
// Turns an allocator routine into the plain function pointer that RemoveElement takes, one
// instance per routine.
template <auto& Allocator>
u32 AllocateWith(Guest& g, u32 member, s32 count) {
  return g.Call(Allocator, member, count);
}
u32 FloatArrayRemove(Guest& g, u32 member, s32 index) {
  return RemoveElement(g, member, index, 4, &AllocateWith<guest::script::routine::NewPointerArray>);
}
u32 ByteArrayRemove(Guest& g, u32 member, s32 index) {
  return RemoveElement(g, member, index, 1, &AllocateWith<guest::world::routine::AllocateByteArray>);
}
u32 Array12Remove(Guest& g, u32 member, s32 index) {
  return RemoveElement(g, member, index, 12, &AllocateWith<guest::core::routine::AllocateArray12>);
}
}  // namespace
GUEST_FUNCTION(0x82107210, FloatArrayRemove);
GUEST_FUNCTION(0x821074A8, ByteArrayRemove);
GUEST_FUNCTION(0x82107610, Array12Remove);

}  // namespace corvale::guest::input::timeline
