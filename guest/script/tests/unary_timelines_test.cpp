// Keyframe timelines through their guest addresses: end ticks computed
// bottom-up, construction, copy and deletion, both archive forms over
// archive images, and the key searches (index, float index, insertion
// position, segment with and without the loop flag).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/unary_timelines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {
namespace {

using script::testing::ScriptLoadTest;
using script::testing::Writer;

// Builds timelines, tracks and key lists in guest memory and runs the title's routines over them.
// A timeline holds a counted array of tracks at +100, a track one of key lists at +12, and a key
// list one of ticks at +16; the end tick is passed up this chain through slot 6 of the tables that
// SetUp installs. The load tests replace the callees with fakes that log into a shared list, while
// the search tests pass a field that holds a counted array and check the returned index, position
// or fraction.
constexpr u32 kConstruct = 0x8217E228, kCopyFrom = 0x8217E288, kDelete = 0x8217E2E8;
constexpr u32 kLoadSized = 0x8217E340, kLoad = 0x8217E3B8, kComputeEnd = 0x8217E488;
constexpr u32 kTrackCopyFrom = 0x8217E050, kTrackLoadSized = 0x8217E0A8, kTrackLoad = 0x8217E100;
constexpr u32 kTrackComputeEnd = 0x8217E190, kKeysComputeEnd = 0x8217DFE0;
constexpr u32 kFindKeyIndex = 0x8217DDE0, kFindFloatKeyIndex = 0x8217DD70;
constexpr u32 kFindInsert = 0x8217DF70, kFindSegment = 0x8217DE40;

constexpr u32 kTrackVtable = 0x82007900, kKeysVtable = 0x82007940;
// Added to a list's last key to get its end, so a last key of 100 ends at 105.
constexpr u32 kTicksPerFrame = 5;

class TimelineTest : public ScriptLoadTest {
 protected:
  void SetUp() override {
    ScriptLoadTest::SetUp();
    g.Write<u32>(guest::core::title::kTicksPerFrame, kTicksPerFrame);
    // Slot 6, byte 24, is the virtual end computation. With the real routines there, one call on
    // the timeline runs through its tracks and their key lists.
    env.PutTitleVtable(kTrackVtable, {0, 0, 0, 0, 0, 0, kTrackComputeEnd});
    env.PutTitleVtable(kKeysVtable, {0, 0, 0, 0, 0, 0, kKeysComputeEnd});
  }
  // Returns the address of the first element, with the count in the word before it and one spare
  // word after the last. Two values take 16 bytes: count, two elements, spare. Elements are
  // written 4 bytes apart, so T has to be 4 bytes wide.
  template <class T>
  u32 Counted(const std::vector<T>& values) {
    const u32 data = env.Alloc(8 + 4 * static_cast<u32>(values.size())) + 4;
    // The two top bits of the count word are not part of the count.
    g.Write<u32>(data - 4, 0xC0000000u | static_cast<u32>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) g.Write<T>(data + 4 * static_cast<u32>(i), values[i]);
    return data;
  }
  // An absent list has a null array pointer, whereas an empty one has an array whose count is 0.
  // The routines must cope with both.
  u32 Keys(const std::vector<s32>& keys, bool absent = false) {
    const u32 list = env.Alloc(24);
    g.Write<u32>(list, kKeysVtable);
    g.Write<u32>(list + 16, absent ? 0 : Counted(keys));
    return list;
  }
  // The lists go in at +12; the computed end is read back from +20.
  u32 Track(const std::vector<u32>& lists) {
    const u32 track = env.Alloc(24);
    g.Write<u32>(track, kTrackVtable);
    g.Write<u32>(track + 12, Counted(lists));
    return track;
  }
  // Takes the object from the heap's arena and runs the real constructor, so the track array at
  // +100 starts out empty and has its owner set at +104.
  u32 NewTimeline() {
    const u32 object = world.Alloc(world.ArenaOf(heap), 108);
    env.Call(kConstruct, object, 0x4444u);
    return object;
  }
  std::vector<std::string> events;
  // The base is passed in because these tests run on several objects. Faking the same address
  // again with another base replaces the earlier one.
  void Note(u32 address, const char* what, u32 base) {
    env.FakeAt(address).Does([this, what, base](PPCContext& c, u8*) { events.push_back(fmt::format("{} +{}", what, c.r3.u32 - base)); });
  }
};

TEST_F(TimelineTest, EndTicksAreComputedBottomUpFromTheLastKeys) {
  // In the fourth case the lists end at 25 and 105, so the first track ends at 105; the second
  // ends at 305, which is also the timeline's end. In the last, -50 + 5 = -45 loses to 0, whereas
  // compared unsigned it would be 0xFFFFFFD3 and win.
  struct Case {
    const char* name;
    std::vector<std::vector<std::vector<s32>>> tracks;  // tracks of key lists; an empty list is absent
    std::vector<s32> track_ends;
    s32 end;
  } cases[] = {
      {"no tracks", {}, {}, 0},
      {"only empty key lists", {{{}, {}}}, {0}, 0},
      {"one key", {{{100}}}, {105}, 105},
      {"latest list and track win", {{{10, 20}, {100}}, {{50, 300}}}, {105, 305}, 305},
      {"ends compare signed", {{{-50}}}, {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 object = NewTimeline();
    std::vector<u32> tracks;
    for (const auto& lists : c.tracks) {
      std::vector<u32> made;
      // Just the first empty list is made absent, so the case with two empty lists covers both the
      // null array and the zero count.
      for (size_t i = 0; i < lists.size(); ++i) made.push_back(Keys(lists[i], lists[i].empty() && i == 0));
      made.push_back(0);  // a null key list is passed by
      tracks.push_back(Track(made));
    }
    // A null track must be passed over too; it also makes the array nonempty in the case without
    // tracks.
    tracks.push_back(0);
    g.Write<u32>(object + 100, Counted(tracks));
    // Preset, so that an end of 0 has to be stored and not merely left.
    g.Write<s32>(object + 92, 0x7777);
    env.Call(kComputeEnd, object, heap, 0u);
    EXPECT_EQ(g.Read<s32>(object + 92), c.end);
    for (size_t i = 0; i < c.track_ends.size(); ++i) EXPECT_EQ(g.Read<s32>(tracks[i] + 20), c.track_ends[i]) << i;
  }
}

TEST_F(TimelineTest, ConstructionCopyAndDeletion) {
  const u32 object = NewTimeline();
  EXPECT_EQ(g.Read<u32>(object), guest::script::title::kTimelineVtable);
  // +96 takes the title's ticks per frame, and +104 names the timeline as owner of the array at
  // +100.
  for (const auto& [at, want] : std::vector<std::pair<u32, u32>>{{4, 0x4444}, {88, 0}, {92, 0}, {96, kTicksPerFrame}, {100, 0}, {104, object}}) {
    EXPECT_EQ(g.Read<u32>(object + at), want) << at;
  }

  const u32 source = NewTimeline();
  g.Write<u32>(source + 88, 0x88);
  g.Write<u32>(source + 92, 0x92);
  g.Write<u32>(source + 96, 0x96);
  // The source gets leaf 7 and the destination leaf 3, so the log can tell the replaced track from
  // the copied one.
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(source + 100), NewLeaf(7, heap, source));
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(object + 100), NewLeaf(3, heap, object));
  EXPECT_EQ(env.Call<u32>(kCopyFrom, object, source), object);
  // The destination's old tracks are deleted before the source's are cloned.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 3 deleted", "clone 7"}));
  for (const u32 at : {88u, 92u, 96u}) EXPECT_EQ(g.Read<u32>(object + at), g.Read<u32>(source + at)) << at;
  const u32 tracks = g.Read<u32>(object + 100);
  ASSERT_EQ(CountedArrayCount(g, tracks), 1u);
  EXPECT_NE(g.Read<u32>(tracks), g.Read<u32>(g.Read<u32>(source + 100))) << "each track is cloned";

  std::vector<u32> freed;
  // Installed after the copy and frees nothing, so the deleted object's table can still be read
  // below.
  env.FakeAt(AddressOf(guest::objects::routine::ObjectFree)).Does([&](PPCContext& c, u8*) { freed.push_back(c.r3.u32); });
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    // A clone carries its original's number, so both timelines log "leaf 7 deleted".
    const u32 doomed = flags == 0 ? object : source;
    log.events.clear();
    freed.clear();
    EXPECT_EQ(env.Call<u32>(kDelete, doomed, flags), doomed);
    EXPECT_EQ(log.events, (std::vector<std::string>{fmt::format("leaf 7 deleted")}));
    EXPECT_EQ(g.Read<u32>(doomed), guest::core::title::kRootVtable);
    // Counts the object's own address alone, because the list may also hold frees of its parts.
    EXPECT_EQ(std::count(freed.begin(), freed.end(), doomed), flags == 0 ? 0 : 1);
  }
}

TEST_F(TimelineTest, TheVersionedLoadsTakeVersionOneAfterTheirBase) {
  // Stands in for the end computation and shows its arguments, the heap and 0, the same ones the
  // end-tick test passes to kComputeEnd.
  const u32 slot6 = env.AddFake("slot 6")
                        .Does([&](PPCContext& c, u8*) { events.push_back(fmt::format("slot 6 {:X} {}", c.r4.u32, c.r5.u32)); })
                        .address();
  env.PutTitleVtable(guest::script::title::kTimelineVtable, {0, 0, 0, 0, 0, 0, slot6});
  u32 base_answer = 1;
  env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Does([&](PPCContext& c, u8*) {
    events.push_back("base");
    c.r3.u64 = base_answer;
  });
  u32 owner = 0;
  env.FakeAt(AddressOf(guest::core::routine::LoadOwnedPtrArray)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 member = c.r3.u32, word = env.Alloc(4);
    // Takes one word from the stream, so "array +100 3" shows that the array is loaded after the
    // scalars before it have been read.
    guest.Call(guest::core::routine::ChunkReader_ReadU32, c.r4.u32, word);
    events.push_back(fmt::format("array +{} {:X}", member - owner, guest.Read<u32>(word)));
  });
  struct Case {
    const char* name;
    u32 at;  // the timeline or the track load
    u32 version;
    u32 base;
    bool taken;
    // The text "slot 6 heap 0" is a pattern: the loop puts in the fixture heap's address before
    // comparing.
    std::vector<std::string> events;
  } cases[] = {
      {"timeline", kLoad, 1, 1, true, {"base", "array +100 3", "slot 6 heap 0"}},
      {"timeline of another version", kLoad, 2, 1, false, {}},
      {"timeline whose base fails", kLoad, 1, 0, false, {"base"}},
      {"track", kTrackLoad, 1, 1, true, {"array +12 3"}},
      {"track of another version", kTrackLoad, 2, 1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    base_answer = c.base;
    const bool timeline = c.at == kLoad;
    owner = timeline ? NewTimeline() : env.Alloc(24);
    // The first scalar is at +88 in a timeline and at +8 in a track.
    const u32 first = timeline ? 88 : 8;
    g.Write<u32>(owner + first, 0xEEEE);
    Writer w;
    w.Header();
    const size_t chunk = w.Begin(c.version);
    // The timeline's chunk holds 0x11 for +88, 0x22 for +96 and 3 for the array; the track's has
    // no second scalar. The end tick is not stored, so a taken timeline load has to call slot 6
    // last.
    w.Word(0x11);
    if (timeline) w.Word(0x22);
    w.Word(3);
    w.End(chunk);
    w.Word(0x5E5E5E5E);
    const u32 stream = Open(w);
    EXPECT_EQ(env.Call<u32>(c.at, owner, stream, heap) & 0xFF, c.taken ? 1u : 0u);
    if (timeline && c.taken) {
      EXPECT_EQ(g.Read<u32>(owner + 96), 0x22u);
    }
    EXPECT_EQ(g.Read<u32>(owner + first), c.taken ? 0x11u : 0xEEEEu);
    std::vector<std::string> expected = c.events;
    for (auto& e : expected) {
      if (e == "slot 6 heap 0") e = fmt::format("slot 6 {:X} 0", heap);
    }
    EXPECT_EQ(events, expected);
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu) << "the stream stands after the chunk's trailing word";
  }
}

TEST_F(TimelineTest, TheSizedFormsTraceTheirWordsAndLoadTheirArrays) {
  env.FakeAt(AddressOf(guest::script::routine::EmptyHook)).Does([&](PPCContext& c, u8*) { events.push_back(fmt::format("trace {:X}", c.r4.u32)); });
  const u32 object = NewTimeline(), track = env.Alloc(24);
  g.Write<u32>(object + 88, 0x88);
  g.Write<u32>(track + 8, 0x8);
  // The 5 traced for the timeline is the ticks per frame that the constructor put at +96.
  struct Case {
    u32 at, object;
    std::vector<std::string> events;
  } cases[] = {{kLoadSized, object, {"bases +0", "trace 88", "trace 5", "array +100"}}, {kTrackLoadSized, track, {"trace 8", "array +12"}}};
  for (const Case& c : cases) {
    events.clear();
    Writer w;
    w.Header();
    w.Word(0x5E5E5E5E);
    const u32 stream = Open(w);
    // Both arrays are noted against the object the sized form runs on.
    Note(AddressOf(guest::core::routine::ChunkReaderSkipTwoSized), "bases", c.object);
    Note(AddressOf(guest::core::routine::LoadPolymorphicArray), "array", c.object);
    env.Call(c.at, c.object, stream);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(NextWord(stream), 0x5E5E5E5Eu) << "the sized forms read no scalar";
  }
}

TEST_F(TimelineTest, ATrackCopiesItsWordsAndClonesItsKeyLists) {
  const u32 track = world.Alloc(world.ArenaOf(heap), 24), source = world.Alloc(world.ArenaOf(heap), 24);
  g.Write<u32>(source + 8, 0x8);
  g.Write<s32>(source + 20, 120);
  // No constructor runs here, so the owner word behind each array at +12 is set by hand before
  // anything is appended.
  g.Write<u32>(track + 16, track);
  g.Write<u32>(source + 16, source);
  g.Call(guest::core::routine::AppendOwnedPtr, Ptr<core::OwnedPtrArray>(source + 12), NewLeaf(9, heap, source));
  EXPECT_EQ(env.Call<u32>(kTrackCopyFrom, track, source), track);
  EXPECT_EQ(g.Read<u32>(track + 8), 0x8u);
  // The end tick is copied as it stands; the copy does not compute it again from the cloned lists.
  EXPECT_EQ(g.Read<s32>(track + 20), 120);
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 9"}));
}

TEST_F(TimelineTest, KeyIndexSearchesCompareSignedAndConvertFloatKeysAsTheTitleDoes) {
  const u32 owner = env.Alloc(16), field = env.Alloc(4);
  // The searches take the address of a field that points to the array, not the array itself.
  g.Write<u32>(field, Counted<s32>({-5, 10, 20, 30}));
  for (const auto& [key, want] : std::vector<std::pair<s32, s32>>{{-5, 0}, {10, 1}, {20, 2}, {30, 3}, {15, -1}, {31, -1}, {-6, -1}}) {
    EXPECT_EQ(env.Call<s32>(kFindKeyIndex, owner, field, key), want) << key;
  }
  // Truncated, saturated at the 64-bit limits (NaN the lowest), compared
  // through the low 32 bits: 1e30 gives -1, NaN 0 and 5e9 705032704.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Converted, the keys read -2, -1, 0, 1, 3 and 705032704, which ascend although the floats do
  // not. Looking for 2 and 4 fails because 1.5 and 3.99 are cut off, not rounded.
  g.Write<u32>(field, Counted<float>({-2.9f, 1e30f, nan, 1.5f, 3.99f, 5e9f}));
  for (const auto& [key, want] : std::vector<std::pair<s32, s32>>{{-2, 0}, {-1, 1}, {0, 2}, {1, 3}, {3, 4}, {705032704, 5}, {2, -1}, {4, -1}}) {
    EXPECT_EQ(env.Call<s32>(kFindFloatKeyIndex, owner, field, key), want) << key;
  }
  // A null array gives -1, the same answer as a key that is not there.
  g.Write<u32>(field, 0);
  EXPECT_EQ(env.Call<s32>(kFindKeyIndex, owner, field, 0), -1);
  EXPECT_EQ(env.Call<s32>(kFindFloatKeyIndex, owner, field, 0), -1);
}

TEST_F(TimelineTest, InsertPositionsFindTheKeyOrWhereItGoes) {
  // The routine writes its answer through the first argument: the index at +0 and, at +4, a byte
  // that is 1 when the key still has to be inserted.
  const u32 owner = env.Alloc(16), field = env.Alloc(4), result = env.Alloc(8);
  // With keys 10 and 20, key 20 is found at 1, 15 would go in at 1 and 25 at 2, the end. Key -1
  // goes to 0 because the comparison is signed.
  struct Case {
    std::vector<s32> keys;
    bool absent;
    s32 key;
    u32 index;
    u8 insert;
  } cases[] = {{{}, true, 5, 0, 1}, {{}, false, 5, 0, 1}, {{10, 20}, false, 20, 1, 0},
               {{10, 20}, false, 15, 1, 1}, {{10, 20}, false, 25, 2, 1}, {{10, 20}, false, -1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    g.Write<u32>(field, c.absent ? 0 : Counted(c.keys));
    env.Call(kFindInsert, result, owner, field, c.key);
    EXPECT_EQ(g.Read<u32>(result), c.index);
    EXPECT_EQ(g.Read<u8>(result + 4), c.insert);
  }
}

TEST_F(TimelineTest, SegmentsGiveTheKeysAroundATickAndTheFraction) {
  env.PutTitle<float>(guest::core::title::kFloatZero, -1.0f);  // the default fraction, told apart from 0
  // lo and hi receive the indexes of the two keys; the fraction comes back as the float result.
  const u32 owner = env.Alloc(16), field = env.Alloc(4), lo = env.Alloc(4), hi = env.Alloc(4);
  struct Case {
    const char* name;
    std::vector<s32> keys;
    bool absent;
    // The loop end matters only past the last key with the loop flag set: tick 25 lies 5 into the
    // 20 ticks from key 20 to loop end 40, so the fraction is 0.25 and hi wraps to 0.
    s32 tick, loop_end;
    u8 loop;
    // Where no segment applies, both are the last index, also before the first key; without keys
    // that is -1.
    s32 lo, hi;
    // Expected as bits, since the two rounding cases differ by just two units in the last place.
    // Wrapping, 16777222 - 5 becomes 16777216 in single precision and 16777224 - 5 becomes
    // 16777220, which gives 0x3F7FFFFC.
    u32 bits;
  } cases[] = {
      {"inside", {0, 10, 20}, false, 15, 0, 0, 1, 2, std::bit_cast<u32>(0.5f)},
      {"on a key", {0, 10, 20}, false, 10, 0, 0, 1, 2, std::bit_cast<u32>(0.0f)},
      {"past the end", {0, 10, 20}, false, 25, 40, 0, 2, 2, std::bit_cast<u32>(-1.0f)},
      {"past the end, looping", {0, 10, 20}, false, 25, 40, 1, 2, 0, std::bit_cast<u32>(0.25f)},
      {"before the first key", {0, 10, 20}, false, -5, 40, 1, 2, 2, std::bit_cast<u32>(-1.0f)},
      {"no keys", {}, false, 5, 40, 1, -1, -1, std::bit_cast<u32>(-1.0f)},
      {"no array", {}, true, 5, 40, 1, -1, -1, std::bit_cast<u32>(-1.0f)},
      // 16777217 / 16777219: in double precision, rounded once to single
      // (0x3F7FFFFE); the wrapping segment rounds both differences to single
      // first (0x3F7FFFFC).
      {"rounded once", {0, 16777219}, false, 16777217, 0, 0, 0, 1, 0x3F7FFFFE},
      {"wrapping, single precision", {0, 5}, false, 16777222, 16777224, 1, 1, 0, 0x3F7FFFFC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(field, c.absent ? 0 : Counted(c.keys));
    const float f = env.Call<float>(kFindSegment, owner, field, c.tick, c.loop_end, c.loop, lo, hi);
    EXPECT_EQ(g.Read<s32>(lo), c.lo);
    EXPECT_EQ(g.Read<s32>(hi), c.hi);
    EXPECT_EQ(std::bit_cast<u32>(f), c.bits) << f;
  }
}

}  // namespace
}  // namespace corvale::guest::script::elements
