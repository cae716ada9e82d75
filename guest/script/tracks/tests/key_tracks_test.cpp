// Keyed tracks over the loading world: search, insertion, removal, the three
// samplers on one table of times, float-track blending, loads, visits, copy
// and destruction.
#include <bit>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/script_fixture.h"
#include "guest/script/tracks/key_tracks.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script::tracks {
namespace {

using Words = std::vector<u32>;
using guest::testing::FakeFunction;

// Drives the key track routines at their guest addresses on tracks laid out word by word in the
// test heap; LocalTime is the exception, called directly as C++. The fixture's helpers build a
// track with its arrays and read an array back as words, so a test can compare whole arrays after
// one call. Arrays carry their element count in the word before the data. Tests that follow values
// or hand-offs fake the callee at its own address and record the registers it receives. Handles
// come from EnterLive, and a stale one is made by raising its generation bits.
constexpr u32 kMarker = 0x5E5E5E5E;

class KeyTrackTest : public testing::ScriptLoadTest {
 protected:
  // A counted array of `width`-byte elements in the test heap from its words.
  u32 Array(const Words& words, u32 width = 4) {
    // An empty array is a null data pointer, so it has no count word at all.
    if (words.empty()) return 0;
    const u32 block = world.Alloc(world.ArenaOf(heap), 4 + 4 * static_cast<u32>(words.size()));
    // The count is in elements, not words: four words at width 8 are stored as a count of 2. The
    // address returned lies just past the count, where the data starts.
    g.Write<u32>(block, static_cast<u32>(words.size() * 4 / width));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
    return block + 4;
  }
  Words Read(u32 member, u32 width = 4) {
    const u32 data = g.Read<u32>(member);
    Words out;
    // The low 30 bits of the count word are taken as the count. Scaling by the width turns
    // elements back into words, so two 8-byte entries read back as four words.
    const u32 n = data == 0 ? 0 : (g.Read<u32>(data - 4) & 0x3FFFFFFF) * width / 4;
    for (u32 i = 0; i < n; ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }
  u32 Track(u32 kind, s32 period, const Words& keys, const Words& entries, u32 width = 4) {
    const u32 track = world.Alloc(world.ArenaOf(heap), 128);
    // Members that a test leaves unset must read as zero. Some tests also use such a cleared block
    // as a node or as a plain object.
    for (u32 b = 0; b < 128; b += 4) g.Write<u32>(track + b, 0);
    g.Write<u32>(track + kTrackKind, kind);
    g.Write<s32>(track + kTrackPeriod, period);
    g.Write<u32>(track + kTrackKeys, Array(keys));
    g.Write<u32>(track + kTrackEntries, Array(entries, width));
    return track;
  }
  // A float track of the keys, with one value per key.
  u32 FloatTrack(u32 kind, s32 period, const std::vector<float>& keys) {
    const u32 track = Track(kind, period, {}, {});
    Words times, values;
    for (const float k : keys) {
      times.push_back(std::bit_cast<u32>(k));
      // Each value is twice its key, so key 10 carries 20 and the values alone tell which
      // neighbour was copied or which key was removed.
      values.push_back(std::bit_cast<u32>(k * 2));
    }
    g.Write<u32>(track + kFloatTrackCurve + 8, Array(times));
    g.Write<u32>(track + kFloatTrackValues, Array(values));
    return track;
  }
  static Words Floats(const std::vector<float>& fs) {
    Words w;
    for (const float f : fs) w.push_back(std::bit_cast<u32>(f));
    return w;
  }
  u32 Result() {
    const u32 r = world.Alloc(world.ArenaOf(heap), 8);
    // The filler makes an unwritten field visible, since neither a small index nor an inserted
    // byte of 0 or 1 can be read out of 0xEE bytes.
    g.Write<u32>(r, 0xEEEEEEEE);
    g.Write<u32>(r + 4, 0xEEEEEEEE);
    return r;
  }
};

TEST_F(KeyTrackTest, SearchFindsOnlyEqualKeys) {
  const u32 empty = Track(0, 100, {}, {});
  const u32 three = Track(0, 100, {10, 20, 30}, {1, 2, 3});
  const u32 floats = FloatTrack(0, 100, {10.0f, 20.5f, 30.0f});
  struct Case {
    u32 track;
    s32 time, index;
    bool float_keys;
  };
  // Time 20 finds the float key 20.5, so a fraction in the key does not keep a whole time from
  // matching. Time 25 lies between two keys and gives -1, not a neighbour's index.
  for (const Case& c : {Case{empty, 20, -1, false}, Case{three, 20, 1, false}, Case{three, 25, -1, false},
                        Case{three, 10, 0, false}, Case{floats, 20, 1, true}, Case{floats, 25, -1, true},
                        Case{floats, 30, 2, true}}) {
    const s32 got = c.float_keys ? env.Call<s32>(0x8221F340, c.track, c.time) : env.Call<s32>(0x82209D30, c.track, c.time);
    EXPECT_EQ(got, c.index) << c.time;
  }
  EXPECT_EQ(env.Call<u32>(0x8220A0E8, three), 3u);
  EXPECT_EQ(env.Call<u32>(0x8220A0E8, empty), 0u);
}

// A new key takes the target of the key before it, or {0, 0} in front.
TEST_F(KeyTrackTest, TargetInsertionCopiesThePreviousTarget) {
  struct Case {
    s32 time;
    u32 index;
    u8 inserted;
    Words keys, targets;
  };
  // Time 20 is already a key, so index 1 comes back with the inserted byte 0 and both arrays
  // unchanged. Time 15 goes in at index 1 and copies {0xA, 1} from key 10; time 25 is appended and
  // copies {0xB, 2} from key 20.
  const Case cases[] = {
      {20, 1, 0, {10, 20}, {0xA, 1, 0xB, 2}},
      {15, 1, 1, {10, 15, 20}, {0xA, 1, 0xA, 1, 0xB, 2}},
      {5, 0, 1, {5, 10, 20}, {0, 0, 0xA, 1, 0xB, 2}},
      {25, 2, 1, {10, 20, 25}, {0xA, 1, 0xB, 2, 0xB, 2}},
  };
  for (const Case& c : cases) {
    const u32 track = Track(16, 100, {10, 20}, {0xA, 1, 0xB, 2}, 8);
    const u32 result = Result();
    // The answer is written into the caller's record, the index first and the inserted byte at
    // offset 4, and the call returns that record's address.
    EXPECT_EQ(env.Call<u32>(0x8220A430, result, track, c.time), result);
    EXPECT_EQ(g.Read<u32>(result), c.index) << c.time;
    EXPECT_EQ(g.Read<u8>(result + 4), c.inserted) << c.time;
    EXPECT_EQ(Read(track + kTrackKeys), c.keys) << c.time;
    EXPECT_EQ(Read(track + kTrackEntries, 8), c.targets) << c.time;
  }
}

// The value of a new key is the one before it (after it when first); the
// kind's default only for a track's only key.
TEST_F(KeyTrackTest, FloatInsertionTakesANeighboursValueOrTheKindsDefault) {
  // The two constants get values that cannot be mistaken for each other, so a default shows which
  // one was read: 4.0 for kinds 7 and 19, 0.25 for kind 1.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.25f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 4.0f);
  struct Case {
    u32 kind;
    std::vector<float> keys;
    s32 time;
    s32 index;
    u8 inserted;
    std::vector<float> values;
  };
  // Keys 10 and 20 carry the values 20 and 40. Time 15 takes 20 from the key before it. Time 5 has
  // no key before it and takes 20 from the key that was first until then. Time 20 exists already,
  // so nothing is inserted.
  const Case cases[] = {
      {7, {}, 3, 0, 1, {4.0f}},
      {1, {}, 3, 0, 1, {0.25f}},
      {19, {}, 3, 0, 1, {4.0f}},
      {1, {10.0f, 20.0f}, 15, 1, 1, {20.0f, 20.0f, 40.0f}},
      {1, {10.0f, 20.0f}, 5, 0, 1, {20.0f, 20.0f, 40.0f}},
      {1, {10.0f, 20.0f}, 20, 1, 0, {20.0f, 40.0f}},
  };
  for (const Case& c : cases) {
    const u32 track = FloatTrack(c.kind, 100, c.keys);
    const u32 result = Result();
    EXPECT_EQ(env.Call<u32>(0x82209BC0, result, track, c.time), result);
    EXPECT_EQ(g.Read<s32>(result), c.index) << c.kind << " " << c.time;
    EXPECT_EQ(g.Read<u8>(result + 4), c.inserted) << c.kind << " " << c.time;
    EXPECT_EQ(Read(track + kFloatTrackValues), Floats(c.values)) << c.kind << " " << c.time;
  }
}

// Removal keeps keys and entries paired; an index outside either array is
// refused and changes nothing.
TEST_F(KeyTrackTest, RemovalTakesKeyAndEntryOrRefuses) {
  struct Case {
    u32 routine, width;
    Words keys, entries;
    s32 index;
    u32 result;
    Words keys_after, entries_after;
  };
  constexpr u32 kHandle = 0x82209FA8, kTarget = 0x8220A378;
  // Either array can be the shorter one. In {10, 20, 30} with {1, 2}, index 2 is a key without an
  // entry; in {10} with two pairs, index 1 is an entry without a key. Both are refused with both
  // arrays intact, so both ranges have to be checked before the first removal.
  const Case cases[] = {
      {kHandle, 4, {10}, {7}, 0, 1, {}, {}},
      {kTarget, 8, {10}, {7, 1}, 0, 1, {}, {}},
      {kHandle, 4, {10, 20, 30}, {1, 2, 3}, 1, 1, {10, 30}, {1, 3}},
      {kTarget, 8, {10, 20}, {1, 9, 2, 8}, 0, 1, {20}, {2, 8}},
      {kHandle, 4, {10, 20}, {1, 2}, 2, 0, {10, 20}, {1, 2}},
      {kHandle, 4, {10, 20}, {1, 2}, -1, 0, {10, 20}, {1, 2}},
      {kTarget, 8, {10, 20}, {1, 9, 2, 8}, 2, 0, {10, 20}, {1, 9, 2, 8}},
      {kHandle, 4, {10, 20, 30}, {1, 2}, 2, 0, {10, 20, 30}, {1, 2}},
      {kTarget, 8, {10}, {1, 9, 2, 8}, 1, 0, {10}, {1, 9, 2, 8}},
  };
  for (const Case& c : cases) {
    const u32 track = Track(0, 100, c.keys, c.entries, c.width);
    EXPECT_EQ(env.Call<u32>(c.routine, track, c.index), c.result) << c.index;
    EXPECT_EQ(Read(track + kTrackKeys), c.keys_after) << c.index;
    EXPECT_EQ(Read(track + kTrackEntries, c.width), c.entries_after) << c.index;
  }
  // The key member of a cleared track is a null array, so index 0 has to be refused without a
  // count word to read.
  const u32 member = Track(0, 0, {}, {}) + kTrackKeys;
  EXPECT_EQ(env.Call<u32>(0x82209EF0, member, 0), 0u) << "an empty array has no element 0";
  EXPECT_EQ(env.Call<u32>(0x8220A2B8, member, 0), 0u);
}

TEST(LocalTimeTest, LoopsByTheRemainderOrClampsToThePeriod) {
  struct Case {
    s32 time, period;
    bool loop;
    s32 t;
  };
  // The remainder keeps the sign of the time, so -250 by 100 gives -50. The clamp works at the
  // upper end alone: 250 becomes 100 but -5 stays -5. A period of 0 turns 250 into 0 with or
  // without looping. INT_MIN by -1 is undefined for the C++ remainder operator because the
  // quotient does not fit, so that case needs a path of its own, with INT_MIN as its answer.
  for (const Case& c : {Case{250, 100, true, 50}, Case{-30, 100, true, -30}, Case{-250, 100, true, -50},
                        Case{250, 100, false, 100}, Case{-5, 100, false, -5}, Case{250, 0, true, 0},
                        Case{250, 0, false, 0}, Case{INT_MIN, -1, true, INT_MIN}, Case{7, -1, true, 0}}) {
    EXPECT_EQ(LocalTime(c.time, c.period, c.loop), c.t) << c.time << " " << c.period << " " << c.loop;
  }
}

// The three samplers on one table: the sampled time the curve sees, and the
// key whose target or handle is applied.
TEST_F(KeyTrackTest, SamplersShareTheLocalTimeAndTheBracket) {
  std::vector<u32> targets, linked;
  std::vector<float> evaluated;
  env.FakeAt(AddressOf(guest::script::elements::routine::ResolveAndQueryTarget), "resolve")
      .Does([&](PPCContext& c, u8*) { targets.push_back(g.Read<u32>(c.r4.u32)); });
  env.FakeAt(AddressOf(guest::script::elements::routine::BaseClassASetLinkedHandle), "link")
      .Does([&](PPCContext& c, u8*) { linked.push_back(c.r4.u32); });
  // The time reaches the curve in f1 and is left there as the curve's value, so the blend still
  // runs; the faked node write below takes whatever it produces.
  env.FakeAt(AddressOf(guest::effects::routine::FloatTrackEvaluate), "evaluate").Does([&](PPCContext& c, u8*) {
    evaluated.push_back(static_cast<float>(c.f[1]));
  });
  env.FakeAt(AddressOf(guest::script::elements::routine::SetNodeFloatParameter), "set");
  const u32 node = Track(0, 0, {}, {});
  const Words keys{static_cast<u32>(-40), 40, 60, 100};
  Words handles, pairs;
  for (u32 i = 0; i < keys.size(); ++i) {
    const u32 object = Track(0, 0, {}, {});
    handles.push_back(testing::EnterLive(g, object, 40 + i));
    // A pair is a handle and its index. Both tracks carry the same handles in the same order, so
    // one expected key serves both.
    pairs.push_back(handles.back());
    pairs.push_back(i);
  }
  struct Case {
    s32 time, period;
    u32 loop;
    float t;
    u32 key;
  };
  // The keys are -40, 40, 60 and 100. Time 250 looping over 100 becomes 50 and falls after key 40,
  // index 1; without looping it becomes 100, index 3. A loop word of 0x100 means no looping
  // because its low byte is 0. Time -50 lies before the first key and takes the last one, index 3,
  // and so does INT_MIN.
  const Case cases[] = {
      {250, 100, 1, 50.0f, 1},     {-30, 100, 1, -30.0f, 0},   {250, 100, 0, 100.0f, 3},
      {250, 100, 0x100, 100.0f, 3}, {-5, 100, 0, -5.0f, 0},     {50, 100, 0, 50.0f, 1},
      {-50, 100, 0, -50.0f, 3},    {250, 0, 1, 0.0f, 0},       {INT_MIN, -1, 1, -2147483648.0f, 3},
  };
  for (const Case& c : cases) {
    targets.clear();
    linked.clear();
    evaluated.clear();
    const u32 target_track = Track(16, c.period, keys, pairs, 8);
    const u32 handle_track = Track(17, c.period, keys, handles);
    // The same key times are repeated as floats, so the three calls share time, period and loop
    // word and must agree on the local time.
    const u32 float_track = FloatTrack(0, c.period, {-40.0f, 40.0f, 60.0f, 100.0f});
    env.Call(0x8220A4B8, target_track, c.time, 0u, c.loop, 0u, 0x1000u);
    env.Call(0x822289F8, handle_track, c.time, 0u, c.loop, 0u, 0x2000u);
    env.Call(0x8221F460, float_track, c.time, 0u, c.loop, node, 1.0f);
    EXPECT_EQ(targets, Words{handles[c.key]}) << c.time << " " << c.period;
    EXPECT_EQ(linked, Words{handles[c.key]}) << c.time << " " << c.period;
    EXPECT_EQ(evaluated, std::vector<float>{c.t}) << c.time << " " << c.period;
  }
  // Other kinds, empty entries and entries shorter than the keys apply nothing.
  targets.clear();
  linked.clear();
  evaluated.clear();
  env.Call(0x8220A4B8, Track(15, 100, keys, pairs, 8), 50, 0u, 0u, 0u, 0x1000u);
  env.Call(0x8220A4B8, Track(16, 100, keys, {}, 8), 50, 0u, 0u, 0u, 0x1000u);
  // Time 50 selects key 1, but the track has a single pair, so index 1 is past the entries.
  // Nothing is applied, and entry 0 is not used in its place.
  env.Call(0x8220A4B8, Track(16, 100, keys, {pairs[0], pairs[1]}, 8), 50, 0u, 0u, 0u, 0x1000u);
  env.Call(0x822289F8, Track(5, 100, keys, handles), 50, 0u, 0u, 0u, 0x2000u);
  env.Call(0x822289F8, Track(17, 100, keys, {}), 50, 0u, 0u, 0u, 0x2000u);
  env.Call(0x822289F8, Track(17, 100, keys, {handles[0]}), 50, 0u, 0u, 0u, 0x2000u);
  env.Call(0x8221F460, FloatTrack(0, 100, {}), 50, 0u, 0u, node, 1.0f);
  EXPECT_TRUE(targets.empty());
  EXPECT_TRUE(linked.empty());
  EXPECT_TRUE(evaluated.empty());
}

// n = c + (v - c) x w with the difference rounded to single and one fused
// multiply-add; the node is written only when n differs from c.
TEST_F(KeyTrackTest, FloatPlaybackBlendsIntoTheNodeParameter) {
  std::vector<u32> written;
  float curve = 0;
  env.FakeAt(AddressOf(guest::effects::routine::FloatTrackEvaluate), "evaluate").Does(
      [&](PPCContext& c, u8*) { c.f[1] = curve; });
  env.FakeAt(AddressOf(guest::script::elements::routine::SetNodeFloatParameter), "set").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, 0u) << "the track's kind is the parameter code";
    written.push_back(std::bit_cast<u32>(static_cast<float>(c.f[1])));
  });
  struct Case {
    u32 current, value, weight;
    Words written;
  };
  // Independent reference (exact rational arithmetic, one rounding per step):
  // the separate multiply and add give 0x3F3D2188, an unrounded difference
  // 0x3F3D2185.
  const Case cases[] = {
      {0xC00805C6, 0x407DC529, 0x3EF0C661, {0x3F3D2187}},
      {std::bit_cast<u32>(2.0f), std::bit_cast<u32>(5.0f), 0, {}},
      {std::bit_cast<u32>(2.0f), std::bit_cast<u32>(5.0f), std::bit_cast<u32>(1.0f), {std::bit_cast<u32>(5.0f)}},
      {std::bit_cast<u32>(2.0f), std::bit_cast<u32>(2.0f), std::bit_cast<u32>(0.5f), {}},
      {0x7FC00000, std::bit_cast<u32>(2.0f), 0, {0x7FC00000}},
  };
  const u32 node = Track(0, 0, {}, {});
  const u32 track = FloatTrack(0, 100, {0.0f, 10.0f});
  for (const Case& c : cases) {
    written.clear();
    // For kind 0 the current value is read from offset 80 of the node, and the blend starts from
    // it.
    g.Write<u32>(node + 80, c.current);
    curve = std::bit_cast<float>(c.value);
    env.Call(0x8221F460, track, 5, 0u, 0u, node, std::bit_cast<float>(c.weight));
    EXPECT_EQ(written, c.written) << std::hex << c.current << " " << c.value << " " << c.weight;
  }
}

TEST_F(KeyTrackTest, HandleTrackLoadsVersionOneAndSkipsOthers) {
  testing::Writer w;
  w.Header();
  // Three blocks with the same body but different versions follow each other. The body is a nested
  // base block with the kind, then a count of 2 with its keys, then an entry count of 0.
  for (const u32 version : {0u, 1u, 2u}) {
    const size_t at = w.Begin(version);
    const size_t base = w.Begin(1);
    w.Word(0x17);
    w.End(base);
    w.Word(2);
    w.Word(10);
    w.Word(20);
    w.Word(0);
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  ASSERT_NE(handle, 0u);
  for (const u32 version : {0u, 1u, 2u}) {
    // The track starts out filled, so a refused version can be seen to leave kind, keys and
    // entries alone, while version 1 replaces the keys and empties the entries.
    const u32 track = Track(3, 100, {5}, {6});
    // The low byte of the register carries the answer, so the rest is masked off before comparing.
    EXPECT_EQ(env.Call<u32>(0x8220A050, track, handle, heap) & 0xFF, version == 1 ? 1u : 0u) << version;
    EXPECT_EQ(g.Read<u32>(track + kTrackKind), version == 1 ? 0x17u : 3u) << version;
    EXPECT_EQ(Read(track + kTrackKeys), (version == 1 ? Words{10, 20} : Words{5})) << version;
    EXPECT_EQ(Read(track + kTrackEntries), (version == 1 ? Words{} : Words{6})) << version;
  }
  // Reading the marker next shows that each load, refused or not, ended exactly at the end of its
  // block. Otherwise the next version would start in the middle of another block's data.
  EXPECT_EQ(NextWord(handle), kMarker);
}

TEST_F(KeyTrackTest, TargetTrackLoadsVersionOneAndSkipsOthers) {
  testing::Writer w;
  w.Header();
  for (const u32 version : {0u, 1u, 2u}) {
    const size_t at = w.Begin(version);
    const size_t base = w.Begin(1);
    w.Word(16);
    w.End(base);
    // Keys and entries carry separate counts, here 3 and 0. The loader accepts the mismatch, so a
    // loaded track can hold keys that have no target.
    w.Word(3);
    w.Word(1);
    w.Word(2);
    w.Word(3);
    w.Word(0);
    w.End(at);
  }
  w.Word(kMarker);
  const u32 handle = Open(w);
  ASSERT_NE(handle, 0u);
  for (const u32 version : {0u, 1u, 2u}) {
    // The old entry is one 8-byte pair, so a refused load must leave a count of 1 that still reads
    // back as the two words 6 and 7.
    const u32 track = Track(3, 100, {5}, {6, 7}, 8);
    EXPECT_EQ(env.Call<u32>(0x8221F5E0, track, handle, heap) & 0xFF, version == 1 ? 1u : 0u) << version;
    EXPECT_EQ(g.Read<u32>(track + kTrackKind), version == 1 ? 16u : 3u) << version;
    EXPECT_EQ(Read(track + kTrackKeys), (version == 1 ? Words{1, 2, 3} : Words{5})) << version;
    EXPECT_EQ(Read(track + kTrackEntries, 8), (version == 1 ? Words{} : Words{6, 7})) << version;
  }
  EXPECT_EQ(NextWord(handle), kMarker);
}

// Members of a wanted category go to the callback; others visit their own
// members, with or without a callback; null and stale handles are passed.
TEST_F(KeyTrackTest, VisitsReportOrEnterEachLiveEntry) {
  std::vector<std::string> log_lines;
  FakeFunction& callback = env.AddFake("callback").Does([&](PPCContext& c, u8*) {
    log_lines.push_back("report " + std::to_string(c.r4.u32 == 0 ? 0 : 1));
  });
  FakeFunction& enter = env.AddFake("enter").Does([&](PPCContext& c, u8*) {
    log_lines.push_back("enter");
    EXPECT_EQ(c.r4.u32, 0xF00000u);
  });
  // The cast answers the object it is given, so it succeeds for each object that is put through
  // it.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast), "cast").Does([](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
  // A member is a live object with its category bits at offset 56 and the routine that visits its
  // own members in slot 11 of its table.
  auto member = [&](u32 flags, u32 index) {
    const u32 table = env.Alloc(4 * 16);
    g.Write<u32>(table + 4 * 11, enter.address());
    const u32 object = env.Alloc(128);
    g.Write<u32>(object, table);
    g.Write<u32>(object + 56, flags);
    return testing::EnterLive(g, object, index);
  };
  // Flags of 0x100000 share a bit with the mask 0xF00000 and flags of 0 share none, so the member
  // called other is entered and not reported.
  const u32 wanted = member(0x100000, 50), other = member(0, 51);
  // Adding 1 << 17 changes the generation and keeps the slot, so this handle no longer names the
  // object that sits there.
  const u32 stale = member(0x100000, 52) + (1u << 17);
  for (const u32 width : {4u, 8u}) {
    const Words h{wanted, 0, stale, other};
    Words entries;
    for (const u32 each : h) {
      entries.push_back(each);
      // The 9 fills the second word of a pair. A walk in 4-byte steps would take it for a handle.
      if (width == 8) entries.push_back(9);
    }
    const u32 track = Track(0, 0, {1, 2, 3, 4}, entries, width);
    const u32 visit = width == 4 ? 0x82209D40 : 0x8220A108;
    log_lines.clear();
    env.Call(visit, track, 0xF00000u, 0x77u, callback.address(), 0u, 0u);
    EXPECT_EQ(log_lines, (std::vector<std::string>{"report 1", "report 1", "enter"})) << width;
    log_lines.clear();
    // Without a callback the wanted member is passed over and not entered in its place; the other
    // member is entered as before.
    env.Call(visit, track, 0xF00000u, 0x77u, 0u, 0u, 0u);
    EXPECT_EQ(log_lines, std::vector<std::string>{"enter"}) << width;
  }
}

TEST_F(KeyTrackTest, CopyAndDestruction) {
  const u32 source = Track(17, 250, {1, 2}, {0xA, 0xB});
  // The copy starts with a kind, a period and arrays of its own, which must be replaced and not
  // joined with the source's.
  const u32 copy = Track(3, 4, {9}, {8});
  EXPECT_EQ(env.Call<u32>(0x82209FF0, copy, source), copy);
  EXPECT_EQ(g.Read<u32>(copy + kTrackKind), 17u);
  EXPECT_EQ(g.Read<s32>(copy + kTrackPeriod), 250);
  EXPECT_EQ(Read(copy + kTrackKeys), (Words{1, 2}));
  EXPECT_EQ(Read(copy + kTrackEntries), (Words{0xA, 0xB}));

  std::vector<u32> freed;
  // Freeing is faked, so the object's words can still be read after its destructor returns, and
  // the list shows which blocks were given up.
  env.FakeAt(AddressOf(guest::objects::routine::ObjectFree), "free").Does([&](PPCContext& c, u8*) { freed.push_back(c.r3.u32); });
  // Flag 1 also frees the object's own block, while 0 just destroys the members. In both cases the
  // call answers the object's address, the root table is in place and the arrays are null.
  for (const u32 flags : {0u, 1u}) {
    freed.clear();
    const u32 target = Track(16, 1, {1}, {2, 3}, 8);
    EXPECT_EQ(env.Call<u32>(0x8221F578, target, flags), target);
    EXPECT_EQ(g.Read<u32>(target), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(target + kTrackKeys), 0u);
    EXPECT_EQ(g.Read<u32>(target + kTrackEntries), 0u);
    const u32 floats = FloatTrack(1, 1, {1.0f, 2.0f});
    // Given the track, this routine answers the address of the curve part inside it, not the
    // track's own address.
    EXPECT_EQ(env.Call<u32>(0x8221F318, floats), floats + kFloatTrackCurve);
    EXPECT_EQ(env.Call<u32>(0x8221F410, floats, flags), floats);
    EXPECT_EQ(g.Read<u32>(floats), guest::core::title::kRootVtable);
    EXPECT_EQ(g.Read<u32>(floats + kFloatTrackValues), 0u);
    EXPECT_EQ(g.Read<u32>(floats + kFloatTrackCurve + 8), 0u);
    EXPECT_EQ(freed, flags == 1 ? (Words{target, floats}) : Words{}) << flags;
  }
}

// Removing a float key takes its value too, and only the key when the value
// array is shorter; the forwarding entry takes the track.
TEST_F(KeyTrackTest, FloatKeyRemoval) {
  const u32 track = FloatTrack(1, 100, {1.0f, 2.0f, 3.0f});
  // The values are 2, 4 and 6, so removing index 1 must leave 2 and 6 beside the keys 1 and 3.
  env.Call(0x8221F3B8, track, 1);
  EXPECT_EQ(Read(track + kFloatTrackCurve + 8), Floats({1.0f, 3.0f}));
  EXPECT_EQ(Read(track + kFloatTrackValues), Floats({2.0f, 6.0f}));
  // This routine takes the curve part's address and still has to reach the values, which belong to
  // the track around it.
  env.Call(0x8221F350, track + kFloatTrackCurve, 0);
  EXPECT_EQ(Read(track + kFloatTrackCurve + 8), Floats({3.0f}));
  EXPECT_EQ(Read(track + kFloatTrackValues), Floats({6.0f}));
  // With the values array null, index 0 is a key without a value, and the key must go all the
  // same. The handle and target removals differ here: they refuse such an index and change
  // nothing.
  g.Write<u32>(track + kFloatTrackValues, 0);
  env.Call(0x8221F350, track + kFloatTrackCurve, 0);
  EXPECT_EQ(Read(track + kFloatTrackCurve + 8), Words{});
}

// Each track routine hands its step to the routine at that routine's own
// address, with the arguments its steps name, and answers what it answers.
TEST_F(KeyTrackTest, TrackRoutinesHandTheirStepsToTheRoutinesAtTheirAddresses) {
  const u32 track = Track(17, 100, {10, 20}, {1, 2});
  struct Row {
    const char* name;
    u32 callee, arguments;           // the callee's address, the registers it records (from r3)
    std::function<u32()> run;        // the caller, answering its result
    std::vector<Words> heard;
    u32 result;                      // the caller's answer (the callee answers 5)
  };
  // A caller that passes on the callee's answer expects 5, the destructor answers the track, and
  // the runs ending in 0u discard a result that is not part of the check. In the last row time 250
  // arrives as 50, so the local time is worked out before the bracket is looked up.
  const std::vector<Row> rows = {
      {"the float key search", AddressOf(guest::script::elements::routine::FindFloatKeyIndex), 3, [&] { return env.Call<u32>(0x8221F340, track, 20); },
       {{track, track + kFloatTrackCurve + 8, 20}}, 5},
      {"the float key removal's forward", AddressOf(routine::FloatKeyTrackRemoveKeyAt), 2,
       [&] { return env.Call<u32>(0x8221F3B8, track, 1), 0u; }, {{track + kFloatTrackCurve, 1}}, 0},
      {"the float track's deleting destructor", AddressOf(routine::FloatKeyTrackDestroyMembers), 1,
       [&] { return env.Call<u32>(0x8221F410, track, 0u); }, {{track}}, track},
      {"the handle track's removal", AddressOf(routine::PointerArrayRemoveAt), 2, [&] { return env.Call<u32>(0x82209FA8, track, 1); },
       {{track + kTrackKeys, 1}, {track + kTrackEntries, 1}}, 5},
      {"the bracket of a sampler", AddressOf(guest::script::elements::routine::FindKeySegment), 5,
       [&] { return env.Call<u32>(0x822289F8, track, 250, 0u, 1u, 0u, 0x2000u), 0u; }, {{track, track + kTrackKeys, 50, 100, 1}}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Words> heard;
    env.FakeAt(row.callee, row.name).Does([&](PPCContext& c, u8*) {
      Words w;
      for (u32 i = 0; i < row.arguments; ++i) w.push_back(c.Gpr(3 + i).u32);
      // The loop argument is a flag, so its low byte alone is compared.
      if (row.callee == AddressOf(guest::script::elements::routine::FindKeySegment)) w.back() &= 0xFF;
      heard.push_back(w);
      c.r3.u64 = 5;
    });
    EXPECT_EQ(row.run(), row.result);
    EXPECT_EQ(heard, row.heard);
    // The linked routine is put back before the next row, so one row's fake cannot answer inside
    // another row's call.
    env.RestoreLinked(row.callee);
  }
  // The target track removes its times as words and its targets as pairs.
  std::vector<std::string> order;
  env.FakeAt(AddressOf(routine::PointerArrayRemoveAt), "words").Does([&](PPCContext& c, u8*) {
    order.push_back("words " + std::to_string(c.r4.s32));
    c.r3.u64 = 1;
  });
  env.FakeAt(AddressOf(routine::PairArrayRemoveAt), "pairs").Does([&](PPCContext& c, u8*) {
    order.push_back("pairs " + std::to_string(c.r4.s32));
    c.r3.u64 = 7;
  });
  // The two fakes answer differently, so the 7 shows that the pair removal, called second, gives
  // the result. The shared answer of 5 in the handle track's row could not show which call it came
  // from.
  EXPECT_EQ(env.Call<u32>(0x8220A378, Track(16, 100, {10}, {1, 2}, 8), 0), 7u);
  EXPECT_EQ(order, (std::vector<std::string>{"words 0", "pairs 0"}));
}

TEST_F(KeyTrackTest, HandlesAppliedByKind) {
  std::vector<u32> linked, slot;
  env.FakeAt(AddressOf(guest::script::elements::routine::BaseClassASetLinkedHandle), "link").Does([&](PPCContext& c, u8*) {
    linked.push_back(c.r4.u32);
    c.r3.u64 = 0x55;
  });
  FakeFunction& set = env.AddFake("slot 14").Does([&](PPCContext& c, u8*) {
    slot.push_back(c.r4.u32);
    c.r3.u64 = 0x66;
  });
  const u32 table = env.Alloc(4 * 16);
  g.Write<u32>(table + 4 * 14, set.address());
  const u32 element = env.Alloc(64);
  g.Write<u32>(element, table);
  const u32 live = testing::EnterLive(g, env.Alloc(128), 60);
  // The slot is unchanged but the generation is one higher, so the handle resolves to nothing.
  const u32 stale = live + (1u << 17);
  // Kind 17 goes to the linked handle routine and kind 18 to slot 14 of the element's table, and
  // the answer of the routine called comes back. Kinds 5 and 16 give 0 and call neither, so each
  // list ends with two records. The stale handle arrives as 0; it does not hold the call back.
  EXPECT_EQ(env.Call<u32>(0x82228900, 17u, element, live), 0x55u);
  EXPECT_EQ(env.Call<u32>(0x82228900, 17u, element, stale), 0x55u);
  EXPECT_EQ(env.Call<u32>(0x82228900, 18u, element, live), 0x66u);
  EXPECT_EQ(env.Call<u32>(0x82228900, 18u, element, 0u), 0x66u);
  EXPECT_EQ(env.Call<u32>(0x82228900, 5u, element, live), 0u);
  EXPECT_EQ(env.Call<u32>(0x82228900, 16u, element, live), 0u);
  EXPECT_EQ(linked, (Words{live, 0}));
  EXPECT_EQ(slot, (Words{live, 0}));
}

}  // namespace
}  // namespace corvale::guest::script::tracks
