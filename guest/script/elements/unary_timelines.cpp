// Keyframe timelines: the timeline object (ClassA28D1B71) with its tracks and
// key lists, the end ticks computed bottom-up through virtual slot 6, and the
// key searches that script ops run over a key list (an index, the insertion
// position, the segment around a tick and the fraction within it).
#include <algorithm>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/script/elements/unary_timelines.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

// Virtual slot numbers. This file calls slot 6 through the table, so a track or key list is
// handled by whatever routine its own table holds there.
constexpr u32 kSlotDelete = 9;
constexpr u32 kSlotComputeEnd = 6;

Ptr<core::OwnedPtrArray> Array(u32 at) { return Ptr<core::OwnedPtrArray>(at); }

u32 TicksPerFrame(Guest& g) { return g.Read<u32>(guest::core::title::kTicksPerFrame); }

// Bit 0 of a deleting destructor's flags asks for the memory as well; other bits have no effect
// here.
void FreeWhenAsked(Guest& g, u32 object, u32 flags) {
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
}

// Runs slot 6 on each non-null element of the counted array at `field` and
// keeps the greatest end word (signed) found at `end_at` of the elements.
s32 LatestEnd(Guest& g, u32 field, u32 end_at, u32 heap) {
  // Starting from 0 means the result is never negative: ends of -5 and 0 give 0, and so does an
  // array with no usable element.
  s32 end = 0;
  // The data address is read once, while the count is read again on every pass, so a slot 6
  // routine must not move the array it is being called from.
  const u32 data = g.Read<u32>(field);
  for (u32 i = 0; i < CountedArrayCount(g, data); ++i) {
    const u32 element = g.Read<u32>(data + 4 * i);
    if (element == 0) continue;
    // The slot has to run before the read below, because it is what brings the element's end word
    // up to date.
    g.CallVirtual(element, kSlotComputeEnd, heap, 1u);
    end = std::max(end, g.Read<s32>(element + end_at));
  }
  return end;
}

}  // namespace

// ---------------------------------------------------------------------------
// The timeline object

u32 TimelineConstruct(Guest& g, u32 object, u32 owner) {
  // The base constructor goes first; the timeline's own table is stored after it, so the virtual
  // calls made later reach the timeline's slots.
  g.Call(guest::core::routine::ManagedObjectConstruct, Ptr<core::ManagedObject>(object), owner);
  auto& t = g.At(Ptr<Timeline>(object));
  t.base.vtable = guest::script::title::kTimelineVtable;
  t.loaded = 0;
  t.end = 0;
  t.ticks_per_frame = TicksPerFrame(g);
  // A data word of 0 is the array with no tracks yet; TimelineLoad or TimelineCopyFrom fills it.
  t.tracks.data = 0;
  t.tracks.context = object;
  return object;
}
GUEST_FUNCTION(0x8217E228, TimelineConstruct);

u32 TimelineCopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, Ptr<core::ManagedObject>(object), Ptr<core::ManagedObject>(source));
  auto& t = g.At(Ptr<Timeline>(object));
  const auto& s = g.At(Ptr<Timeline>(source));
  // The computed end is copied along with the loaded words, so a copy needs no slot 6 call to have
  // a valid end. The array's owner word is not written here.
  t.loaded = s.loaded.value();
  t.end = s.end.value();
  t.ticks_per_frame = s.ticks_per_frame.value();
  g.Call(guest::core::routine::CloneOwnedPtrArray, Array(object + offsetof(Timeline, tracks)),
         Array(source + offsetof(Timeline, tracks)));
  return object;
}
GUEST_FUNCTION(0x8217E288, TimelineCopyFrom);

u32 TimelineDelete(Guest& g, u32 object, u32 flags) {
  // Tracks are released before the base part, and the memory goes last because both steps still
  // work on the object. The address returned is only a value once bit 0 has freed it.
  g.Call(guest::core::routine::DeleteOwnedPtrArray, Array(object + offsetof(Timeline, tracks)));
  g.Call(guest::core::routine::ManagedObjectDestroy, Ptr<core::ManagedObject>(object));
  FreeWhenAsked(g, object, flags);
  return object;
}
GUEST_FUNCTION(0x8217E2E8, TimelineDelete);

void TimelineLoadSized(Guest& g, u32 object, u32 stream) {
  SizedBlock block(g, stream, 1);
  g.Call(guest::core::routine::ChunkReaderSkipTwoSized, object, Ptr<core::StreamHandle>(stream));
  const auto& t = g.At(Ptr<Timeline>(object));
  // The fields must be traced in the order in which TimelineLoad reads them: the loaded word, the
  // ticks per frame, then the tracks. The end has no place in the block because it is computed.
  block.Trace(t.loaded);
  block.Trace(t.ticks_per_frame);
  g.Call(guest::core::routine::LoadPolymorphicArray, object + offsetof(Timeline, tracks), block.reader());
}
GUEST_FUNCTION(0x8217E340, TimelineLoadSized);

u32 TimelineLoad(Guest& g, u32 object, u32 stream, u32 heap) {
  Chunk chunk(g, stream, 1);
  // The version test comes first, so a chunk of another version is refused before the base part
  // reads anything from the stream.
  if (chunk.version() != 1 || !Ok(g.Call(guest::core::routine::LoadNameAndFlags, object, stream))) {
    return chunk.Refuse();
  }
  chunk.Raw(object + offsetof(Timeline, loaded));
  // This replaces the clock value that TimelineConstruct stored with the one saved in the chunk.
  chunk.Raw(object + offsetof(Timeline, ticks_per_frame));
  g.Call(guest::core::routine::LoadOwnedPtrArray, Array(object + offsetof(Timeline, tracks)), chunk.reader());
  // The end is not in the chunk, so it is computed here, once the tracks and their key lists
  // exist. Called earlier, it would miss the tracks still to be loaded.
  g.CallVirtual(object, kSlotComputeEnd, heap, 0u);
  return chunk.Accept();
}
GUEST_FUNCTION(0x8217E3B8, TimelineLoad);

void TimelineComputeEnd(Guest& g, u32 object, u32 heap, u32) {
  g.At(Ptr<Timeline>(object)).end = 0;
  // The call descends two levels: slot 6 of each track takes the latest end of its key lists, and
  // slot 6 of each key list derives its end from its last key. List ends of 640 and 320 in one
  // track and 800 in another give 800 here.
  g.At(Ptr<Timeline>(object)).end = LatestEnd(g, object + offsetof(Timeline, tracks), offsetof(TimelineTrack, end), heap);
}
GUEST_FUNCTION(0x8217E488, TimelineComputeEnd);

// ---------------------------------------------------------------------------
// Tracks and key lists

u32 TimelineTrackCopyFrom(Guest& g, u32 track, u32 source) {
  // Only the loaded word, the key lists and the end are taken over; the track keeps its own table
  // and owner words.
  g.At(Ptr<TimelineTrack>(track)).loaded = g.At(Ptr<TimelineTrack>(source)).loaded.value();
  g.Call(guest::core::routine::CloneOwnedPtrArray, Array(track + offsetof(TimelineTrack, key_lists)),
         Array(source + offsetof(TimelineTrack, key_lists)));
  g.At(Ptr<TimelineTrack>(track)).end = g.At(Ptr<TimelineTrack>(source)).end.value();
  return track;
}
GUEST_FUNCTION(0x8217E050, TimelineTrackCopyFrom);

void TimelineTrackLoadSized(Guest& g, u32 track, u32 stream) {
  SizedBlock block(g, stream, 1);
  block.Trace(g.At(Ptr<TimelineTrack>(track)).loaded);
  g.Call(guest::core::routine::LoadPolymorphicArray, track + offsetof(TimelineTrack, key_lists), block.reader());
}
GUEST_FUNCTION(0x8217E0A8, TimelineTrackLoadSized);

u32 TimelineTrackLoad(Guest& g, u32 track, u32 stream, u32) {
  Chunk chunk(g, stream, 1);
  // A track has no base level to load, so the version is the sole reason for refusal here.
  if (chunk.version() != 1) return chunk.Refuse();
  chunk.Raw(track + offsetof(TimelineTrack, loaded));
  // The track's end stays unset by this load; the timeline's slot 6 call at the end of
  // TimelineLoad fills it in.
  g.Call(guest::core::routine::LoadOwnedPtrArray, Array(track + offsetof(TimelineTrack, key_lists)), chunk.reader());
  return chunk.Accept();
}
GUEST_FUNCTION(0x8217E100, TimelineTrackLoad);

void TimelineTrackComputeEnd(Guest& g, u32 track, u32 heap, u32) {
  g.At(Ptr<TimelineTrack>(track)).end = 0;
  // The offset names the end word of a key list, at +12, not that of a track, at +20; it must
  // match the type of the elements in the array.
  g.At(Ptr<TimelineTrack>(track)).end =
      LatestEnd(g, track + offsetof(TimelineTrack, key_lists), offsetof(TimelineKeys, end), heap);
}
GUEST_FUNCTION(0x8217E190, TimelineTrackComputeEnd);

s32 TimelineKeysComputeEnd(Guest& g, u32 keys, u32, u32) {
  const u32 data = g.At(Ptr<TimelineKeys>(keys)).keys;
  const u32 n = CountedArrayCount(g, data);
  // Only the last key is read, so the keys must be ascending for this to be the latest. With 160
  // ticks per frame, keys 0, 160 and 480 end at 640; an empty list ends at 0. The clock's current
  // value is used, not the one stored in the timeline.
  const s32 end = n == 0 ? 0 : static_cast<s32>(g.Read<u32>(data + 4 * (n - 1)) + TicksPerFrame(g));
  g.At(Ptr<TimelineKeys>(keys)).end = end;
  return end;
}
GUEST_FUNCTION(0x8217DFE0, TimelineKeysComputeEnd);

// ---------------------------------------------------------------------------
// Key searches over a counted array of ascending keys (count & 0x3FFFFFFF)

namespace {

// Binary search of `key` among the keys that `key_of` gives for each index.
template <class KeyOf>
s32 BinarySearch(u32 count, s32 key, KeyOf&& key_of) {
  // An empty array gives hi = -1, so the loop does not run and the answer is -1. With counts
  // limited to 30 bits, lo + hi cannot overflow.
  s32 lo = 0, hi = static_cast<s32>(count) - 1;
  while (lo <= hi) {
    // Among keys 0, 10, 20, 30, a search for 20 tries index 1, then finds it at 2; a search for 15
    // tries 1 and 2 and gives -1. Among equal keys the first one probed wins, which need not be
    // the first in the array: 5, 5, 5 gives index 1.
    const s32 mid = (lo + hi) / 2;
    const s32 at = key_of(static_cast<u32>(mid));
    if (key < at) {
      hi = mid - 1;
    } else if (key > at) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

}  // namespace

s32 FindKeyIndex(Guest& g, u32, u32 field, s32 key) {
  // The keys are compared as signed words, so they must ascend in signed order.
  const u32 data = g.Read<u32>(field);
  return BinarySearch(CountedArrayCount(g, data), key, [&](u32 i) { return g.Read<s32>(data + 4 * i); });
}
GUEST_FUNCTION(0x8217DDE0, FindKeyIndex);

// Each float key becomes an integer as the title's conversion makes it:
// truncated towards zero and saturated at the 64-bit limits (NaN the lowest),
// then compared through its low 32 bits.
s32 FindFloatKeyIndex(Guest& g, u32, u32 field, s32 key) {
  const u32 data = g.Read<u32>(field);
  return BinarySearch(CountedArrayCount(g, data), key, [&](u32 i) {
    const double value = g.Read<float>(data + 4 * i);
    // Keys 10.2 and 10.9 both match 10, and -2.9 matches -2. Only the low word is kept, so 3e9
    // compares as -1294967296; the search relies on the converted values ascending.
    return static_cast<s32>(static_cast<u32>(ConvertToDoublewordTruncated(value)));
  });
}
GUEST_FUNCTION(0x8217DD70, FindFloatKeyIndex);

float FindKeySegment(Guest& g, u32, u32 field, s32 tick, s32 loop_end, u8 loop, u32 lo_out, u32 hi_out) {
  const u32 data = g.Read<u32>(field);
  const s32 n = static_cast<s32>(CountedArrayCount(g, data));
  // These values stand when no key is at or below the tick: both indices name the last key, or -1
  // for an empty array, and the fraction is the zero constant.
  s32 lo = n - 1, hi = n - 1;
  const auto key = [&](s32 i) { return g.Read<s32>(data + 4 * static_cast<u32>(i)); };
  // Scanning down finds the last key at or below the tick. For keys 0, 100, 300 and tick 150 this
  // gives lo 1, hi 2 and 50 / 200 = 0.25. Of equal keys the last is taken, so in an ascending list
  // key(hi) lies above key(lo) and the span is not zero.
  for (s32 i = n - 1; i >= 0; --i) {
    if (key(i) > tick) continue;
    lo = i;
    // Past the last key, looping pairs it with key 0; otherwise both indices stay on the last key.
    hi = i + 1 >= n ? (loop != 0 ? 0 : i) : i + 1;
    break;
  }
  g.Write<s32>(lo_out, lo);
  g.Write<s32>(hi_out, hi);
  EnterScalarFloatMode(g.ctx);
  // This return must precede the divisions, since equal indices would give a span of 0. It also
  // covers a looping list with a single key.
  if (hi == lo) return g.Read<float>(guest::core::title::kFloatZero);
  // The subtraction is done unsigned so that extreme ticks wrap instead of overflowing a signed
  // integer.
  const s32 from = static_cast<s32>(static_cast<u32>(tick) - static_cast<u32>(key(lo)));
  if (hi < lo) {
    // The segment wraps to the start: single precision throughout.
    const s32 span = static_cast<s32>(static_cast<u32>(loop_end) - static_cast<u32>(key(lo)));
    // With last key 300, loop end 400 and tick 350, the fraction is 50 / 100 = 0.5. The loop end
    // must lie beyond the last key for this to be a fraction of the segment.
    return static_cast<float>(from) / static_cast<float>(span);
  }
  const s32 span = static_cast<s32>(static_cast<u32>(key(hi)) - static_cast<u32>(key(lo)));
  // Here the division is done in double precision and rounded once to float, unlike the wrapped
  // case; merging the two could change the last bit of a result.
  return static_cast<float>(static_cast<double>(from) / static_cast<double>(span));
}
GUEST_FUNCTION(0x8217DE40, FindKeySegment);

// The insertion position is the sorted key search bound at 0x8217DF70
// (guest/script/model/target_entries.cpp, `SearchSortedKeys`).

}  // namespace corvale::guest::script::elements
