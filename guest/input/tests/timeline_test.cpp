/*
 * Checks key-span lookup, key insertion, key removal and destruction of a timeline against arrays
 * built by hand in guest memory. The fixture's setters lay out counted arrays and store their
 * addresses in the timeline, the routine under test works on them, and the readers follow the same
 * addresses back into plain vectors for comparison. Routines that the timeline code calls are
 * replaced by doubles that answer from fixture fields, so a test must set those fields before it
 * makes the call. Later steps of a test may build on the arrays that earlier steps left behind.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/stream.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/input/timeline.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::input::timeline {
namespace {

// A timeline with keys, flags and segments; the segment lookups and the
// duration are doubles that answer from the fixture's fields.
class TimelineTest : public input::testing::InputTest {
 protected:
  TimelineTest() {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, 1e-4f);
    timeline = env.Alloc(32);
    // The double reads duration when it is called, not when it is installed, so a test can set the
    // field after construction. Float results go back in f1, integers and addresses in r3.
    env.FakeAt(AddressOf(guest::render::routine::ComputeFloatCurve), "ComputeFloatCurve").Does([this](PPCContext& ctx, u8*) {
      ctx.f[1] = duration;
    });
    env.FakeAt(AddressOf(guest::render::routine::FloatTrackFindLoopRangeByTime), "FindLoopRangeByTime").Does([this](PPCContext& ctx, u8*) {
      ctx.r3.s64 = find_segment(static_cast<float>(ctx.f[1]));
    });
    env.FakeAt(AddressOf(guest::render::routine::FloatTrackFindLoopRangeByKey), "FindLoopRangeByKey").Does([this](PPCContext& ctx, u8*) {
      ctx.r3.s64 = segment_of_key;
    });
    // The allocators of the float, byte and 12-byte arrays.
    for (const auto& [address, element] : {std::pair{AddressOf(guest::script::routine::NewPointerArray), 4u},
                                           std::pair{AddressOf(guest::world::routine::AllocateByteArray), 1u},
                                           std::pair{AddressOf(guest::core::routine::AllocateArray12), 12u}}) {
      // element is captured by copy because the loop variable is gone by the time the double runs.
      // The caller gets the address just past a four-byte count: three 12-byte elements take 4 +
      // 36 bytes, with the 3 stored in front.
      env.FakeAt(address).Does([this, element](PPCContext& ctx, u8*) {
        const u32 block = env.Alloc(4 + element * ctx.r4.u32);
        g.Write<u32>(block, ctx.r4.u32);
        ctx.r3.u64 = block + 4;
      });
    }
    // r3 is the address of the timeline field that holds the array, not the array itself, so the
    // write of 0 clears that field.
    env.FakeAt(AddressOf(guest::core::routine::FreeCountedArray), "FreeCountedArray").Does([this](PPCContext& ctx, u8*) {
      freed.push_back(ctx.r3.u32);
      g.Write<u32>(ctx.r3.u32, 0);
    });
    // Builds a new array instead of moving bytes, so the flags address in the timeline changes
    // with each insertion. The position is clamped to the size: position 5 in an empty array
    // appends. The new byte arrives by address in r5.
    env.FakeAt(AddressOf(guest::input::routine::ByteArrayInsert), "ByteArrayInsert").Does([this](PPCContext& ctx, u8*) {
      std::vector<u8> bytes = Flags();
      const auto at = std::min<size_t>(static_cast<size_t>(ctx.r4.s32), bytes.size());
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), g.Read<u8>(ctx.r5.u32));
      SetFlags(bytes);
    });
  }

  // No keys means a null address here, while SetFlags with no bytes stores the address of an array
  // whose count is 0.
  void SetKeys(const std::vector<float>& keys) {
    std::vector<u32> words;
    for (float k : keys) words.push_back(std::bit_cast<u32>(k));
    g.Write<u32>(timeline + offsetof(KeyTrack, times), keys.empty() ? 0 : CountedArray(words));
  }
  void SetFlags(const std::vector<u8>& bytes) {
    const u32 block = env.Alloc(4 + static_cast<u32>(bytes.size()) + 4);
    g.Write<u32>(block, static_cast<u32>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) g.Write<u8>(block + 4 + static_cast<u32>(i), bytes[i]);
    g.Write<u32>(timeline + kFlags, block + 4);
  }
  void SetSegments(const std::vector<RepeatSegment>& segments) {
    std::vector<u32> words;
    for (const RepeatSegment& s : segments) {
      words.push_back(static_cast<u32>(static_cast<s32>(s.first)));
      words.push_back(static_cast<u32>(static_cast<s32>(s.last)));
      words.push_back(static_cast<u32>(static_cast<s32>(s.repeats)));
    }
    // The array is built from words, three to a segment, but its count must be in segments: two
    // segments give six words and a count of 2.
    const u32 data = CountedArray(words);
    g.Write<u32>(data - 4, static_cast<u32>(segments.size()));
    g.Write<u32>(timeline + offsetof(KeyTrack, segments), data);
  }
  std::vector<float> Keys() {
    std::vector<float> out;
    const u32 data = g.Read<u32>(timeline + offsetof(KeyTrack, times));
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) out.push_back(g.Read<float>(data + 4 * i));
    return out;
  }
  std::vector<u8> Flags() {
    std::vector<u8> out;
    const u32 data = g.Read<u32>(timeline + kFlags);
    for (u32 i = 0; i < core::CountedArrayCount(g, data); ++i) out.push_back(g.Read<u8>(data + i));
    return out;
  }
  // Returns first, last and repeats of each segment in a row, hence three words for each counted
  // element.
  std::vector<s32> SegmentWords() {
    std::vector<s32> out;
    const u32 data = g.Read<u32>(timeline + offsetof(KeyTrack, segments));
    for (u32 i = 0; i < 3 * core::CountedArrayCount(g, data); ++i) out.push_back(g.Read<s32>(data + 4 * i));
    return out;
  }

  struct Span {
    u8 found;
    float time, t0, t1;
    s32 i0, i1;
  };
  // The first word is both input and output: the lookup reads the time there and leaves the folded
  // time in its place. The other words start as a marker, so a lookup that writes nothing can be
  // told from one that writes zeros.
  Span Lookup(float time) {
    const u32 out = env.Alloc(24);
    g.Write<float>(out, time);
    for (u32 i = 1; i < 6; ++i) g.Write<u32>(out + 4 * i, 0xDEADBEEF);
    const u8 found = FindKeySpan(g, timeline, out, out + 4, out + 8, out + 12, out + 16);
    return {found, g.Read<float>(out), g.Read<float>(out + 4), g.Read<float>(out + 8), g.Read<s32>(out + 12),
            g.Read<s32>(out + 16)};
  }

  u32 timeline = 0;
  float duration = 0.0f;
  // -1 stands for no segment, so a test that leaves both lookups alone sees plain keys.
  std::function<s32(float)> find_segment = [](float) { return -1; };
  s32 segment_of_key = -1;
  std::vector<u32> freed;
};

TEST_F(TimelineTest, SpanLookup) {
  // read is the time expected back. With a duration of 4, time 9 wraps to 1, while 8, a whole
  // multiple, reads as the end, 4, and not as 0. Without looping, a time outside the keys is kept
  // as it is (7 stays 7) and both ends of the span name the nearest key.
  struct Row {
    const char* what;
    std::vector<float> keys;
    bool loops;
    float time;
    float read, t0, t1;
    s32 i0, i1;
  } rows[] = {
      {"looping to the end at a multiple of the duration", {0, 2, 4}, true, 8, 4, 4, 4, 2, 2},
      {"looping past it", {0, 2, 4}, true, 9, 1, 0, 2, 0, 1},
      {"time 0 stays", {0, 2, 4}, true, 0, 0, 0, 2, 0, 1},
      {"before the first key", {1, 2, 3}, false, 0.5f, 0.5f, 1, 1, 0, 0},
      {"at the last key", {1, 2, 3}, false, 3, 3, 3, 3, 2, 2},
      {"after the last key", {1, 2, 3}, false, 7, 7, 3, 3, 2, 2},
      {"between two keys", {1, 2, 3}, false, 2.5f, 2.5f, 2, 3, 1, 2},
  };
  duration = 4;
  for (const Row& row : rows) {
    SetKeys(row.keys);
    g.Write<u8>(timeline + offsetof(KeyTrack, loops), row.loops);
    const Span span = Lookup(row.time);
    EXPECT_EQ(span.found, 1) << row.what;
    EXPECT_EQ(span.time, row.read) << row.what;
    EXPECT_EQ(span.t0, row.t0) << row.what;
    EXPECT_EQ(span.t1, row.t1) << row.what;
    EXPECT_EQ(span.i0, row.i0) << row.what;
    EXPECT_EQ(span.i1, row.i1) << row.what;
  }

  SetKeys({});
  const Span none = Lookup(1);
  EXPECT_EQ(none.found, 0);
  EXPECT_EQ(static_cast<u32>(none.i0), 0xDEADBEEFu) << "nothing written without keys";
}

TEST_F(TimelineTest, RepeatSegmentsFoldTheTimeAndMoveTheFirstKeyTime) {
  SetKeys({0, 1, 2, 3});
  // Keys 1 and 2 bound an interval of length 1 played three times, so the segment covers times 1
  // to 4. Time 2.5 lies 1.5 past the start; the 0.5 left after one whole play gives 1.5.
  SetSegments({{1, 2, 3}});
  find_segment = [](float t) { return t >= 1 && t < 4 ? 0 : -1; };
  EXPECT_EQ(Lookup(2.5f).time, 1.5f);
  EXPECT_EQ(Lookup(3.0f).time, 2.0f) << "a whole number of plays reads as the segment's end";
  EXPECT_EQ(Lookup(1.00005f).time, 1.00005f) << "within epsilon of the start, no fold";

  // Outside every segment, after the segment's key: its extra plays move t0.
  find_segment = [](float) { return -1; };
  // Three plays are two more than the keys themselves show, each of length 1, so the time of key 2
  // moves from 2 to 2 + 2 * 1 = 4.
  segment_of_key = 0;
  EXPECT_EQ(Lookup(2.5f).t0, 4.0f);

  // Segments naming keys outside the array, reversed, or of no length fold nothing.
  for (const RepeatSegment bad : {RepeatSegment{1, 9, 3}, RepeatSegment{2, 1, 3}, RepeatSegment{-1, 2, 3}}) {
    // With four keys, indices 9 and -1 are out of range. segment_of_key is still 0, so the check
    // of t0 shows that such a segment adds no extra plays either.
    SetSegments({bad});
    find_segment = [](float) { return 0; };
    const Span span = Lookup(2.5f);
    EXPECT_EQ(span.time, 2.5f);
    EXPECT_EQ(span.t0, 2.0f);
  }
  SetSegments({{2, 2, 3}});
  EXPECT_EQ(Lookup(2.5f).time, 2.5f) << "a zero-length segment";
  find_segment = [](float) { return 5; };
  EXPECT_EQ(Lookup(2.5f).time, 2.5f) << "a segment index past the array";
}

TEST_F(TimelineTest, TheExtraPlaysUseOneFusedMultiplyAdd) {
  // span 1.1 (rounded to single) x 3 plays + 2.3: one rounding differs from two.
  const float first = 1.2f, last = 2.3f;
  SetKeys({0, first, last, 5});
  SetSegments({{1, 2, 4}});
  segment_of_key = 0;
  // The expected value has to round at the same points as the lookup: once after the subtraction
  // in double, then once after the combined multiply and add. Rounding the product on its own
  // could change the last bit.
  const float span = static_cast<float>(static_cast<double>(last) - first);
  const float fused = static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(span), 3.0, static_cast<double>(last)));
  EXPECT_EQ(Lookup(3.0f).t0, fused);

  // The span and the plays are rounded to single before the multiply-add:
  // the first row changes without the span's rounding (0x40C0972F), the
  // second without the plays' (16777219 rounds to 16777220; 0x4BE00004).
  const struct {
    u32 first, last;
    s32 repeats;
    u32 t0;
  } rounded[] = {{0x3E2E898C, 0x3FD0F414, 4, 0x40C0972E}, {0x3F000000, 0x40100000, 16777220, 0x4BE00005}};
  // The second row in numbers: the span is 2.25 - 0.5 = 1.75, and 1.75 * 16777220 + 2.25 =
  // 29360137.25. Singles are 2 apart at that size, so the result is 29360138. With 16777219 plays
  // the sum is 29360135.5, which rounds to 29360136 instead.
  for (const auto& row : rounded) {
    SetKeys({0, std::bit_cast<float>(row.first), std::bit_cast<float>(row.last), 5});
    SetSegments({{1, 2, row.repeats}});
    EXPECT_EQ(std::bit_cast<u32>(Lookup(3.0f).t0), row.t0) << row.repeats;
  }
}

TEST_F(TimelineTest, InsertKeepsFlagsAndSegmentsInStep) {
  SetKeys({1, 2, 3});
  SetFlags({5, 6, 7});
  SetSegments({{0, 1, 2}, {1, 2, 2}});
  // The new key lands at index 0 with flag 1, ahead of both segments. Only the first two words of
  // each segment are indices; the repeat count in the third stays 2.
  EXPECT_EQ(InsertKey(g, timeline, 0.5f), 0);
  EXPECT_EQ(Keys(), (std::vector<float>{0.5f, 1, 2, 3}));
  EXPECT_EQ(Flags(), (std::vector<u8>{1, 5, 6, 7}));
  EXPECT_EQ(SegmentWords(), (std::vector<s32>{1, 2, 2, 2, 3, 2})) << "every index moves";

  // The new key at index 3 takes flag 6 from the key before it. Index 2 stays and index 3 becomes
  // 4, so the second segment stretches over the new key.
  EXPECT_EQ(InsertKey(g, timeline, 2), 3) << "after the existing key of that time";
  EXPECT_EQ(Flags(), (std::vector<u8>{1, 5, 6, 6, 7}));
  EXPECT_EQ(SegmentWords(), (std::vector<s32>{1, 2, 2, 2, 4, 2}));

  SetFlags({});
  EXPECT_EQ(InsertKey(g, timeline, 9), 5);
  EXPECT_EQ(Flags(), (std::vector<u8>{1})) << "past the flag count: 1 at the end";

  // The key array is null here, so the insertion has to create it.
  SetKeys({});
  SetFlags({});
  EXPECT_EQ(InsertKey(g, timeline, 4), 0);
  EXPECT_EQ(Keys(), (std::vector<float>{4}));
  EXPECT_TRUE(Flags().empty()) << "the first key touches no flag";
}

TEST_F(TimelineTest, InsertFoldsATimeInsideARepeatSegment) {
  SetKeys({0, 1, 2, 10});
  SetSegments({{1, 2, 4}});
  // The segment plays 1 to 2 four times and so covers times 1 to 5. Time 3.5 is 2.5 past its
  // start, folds to 1.5 and goes between keys 1 and 2.
  find_segment = [](float) { return 0; };
  EXPECT_EQ(InsertKey(g, timeline, 3.5f), 2);
  EXPECT_EQ(Keys(), (std::vector<float>{0, 1, 1.5f, 2, 10}));

  // A zero-length segment and one with bad indices leave the time alone (and end).
  for (const RepeatSegment segment : {RepeatSegment{2, 2, 4}, RepeatSegment{1, 40, 4}}) {
    // find_segment still answers 0, so the segment is found and then passed over because of its
    // contents. Time 5 stays 5 and goes between 2 and 10.
    SetKeys({0, 1, 2, 10});
    SetSegments({segment});
    EXPECT_EQ(InsertKey(g, timeline, 5), 3);
  }
  SetKeys({0, 1, 2, 10});
  SetSegments({{1, 2, 4}});
  // Brought back to the segment's last key, which the key search folds into
  // the segment's last interval: the key goes before it.
  EXPECT_EQ(InsertKey(g, timeline, 1e30f), 2) << "far past the segment ends";
  EXPECT_EQ(Keys(), (std::vector<float>{0, 1, 2, 2, 10}));
}

TEST_F(TimelineTest, RemoveDropsTheLaterSegmentThatUsesTheKey) {
  SetKeys({0, 1, 2, 3, 4});
  SetFlags({1, 2, 3});
  SetSegments({{1, 2, 2}, {2, 3, 2}, {3, 4, 2}});
  // The argument is an index. Key 2 ends the first segment and starts the second: the first keeps
  // {1, 2}, where index 2 now names time 3, the second is dropped, and the third moves down from
  // {3, 4} to {2, 3}.
  RemoveKey(g, timeline, 2);
  EXPECT_EQ(Keys(), (std::vector<float>{0, 1, 3, 4}));
  EXPECT_EQ(Flags(), (std::vector<u8>{1, 2}));
  EXPECT_EQ(SegmentWords(), (std::vector<s32>{1, 2, 2, 2, 3, 2})) << "the first keeps its indices";

  // Index 3 now names time 4, so time 3 survives. Only two flags are left, and neither belongs to
  // this key.
  RemoveKey(g, timeline, 3);
  EXPECT_EQ(Keys(), (std::vector<float>{0, 1, 3}));
  EXPECT_EQ(Flags(), (std::vector<u8>{1, 2})) << "no flag for that key";
}

TEST_F(TimelineTest, DestructionFreesTheArraysLastFirst) {
  Destroy(g, timeline);
  EXPECT_EQ(freed, (std::vector<u32>{timeline + 16, timeline + 12, timeline + 8}));
  EXPECT_EQ(g.Read<u32>(timeline), guest::core::title::kRootVtable);

  // The sized form hands the key times and the flags to the pair trace and
  // the repeat segments to the 12-byte array trace, inside its block.
  std::vector<std::string> journal;
  // Filled in by the begin double, so the word reader in a journal entry proves that the trace was
  // given that same object.
  u32 reader = 0;
  auto note = [&](const char* what) {
    // what is copied because the parameter ends with this call; journal and reader are captured by
    // reference so that the reader set later is seen.
    return [&, what](PPCContext& c, u8*) {
      journal.push_back(std::string(what) + " +" + std::to_string(c.r3.u32 - timeline) + (c.r4.u32 == reader ? " reader" : ""));
    };
  };
  auto& begin = env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized), "BeginSized").Does([&](PPCContext& c, u8*) {
    reader = c.r3.u32;
    journal.push_back("begin");
  });
  env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized), "EndSized").Does([&](PPCContext& c, u8*) {
    journal.push_back(c.r3.u32 == reader ? "end reader" : "end");
  });
  env.FakeAt(AddressOf(guest::script::routine::TraceTwoValues), "pair trace").Does(note("pair"));
  env.FakeAt(AddressOf(guest::world::routine::VisitArray12), "array trace").Does(note("array12"));
  // Destroy has already cleared the array fields, but the journal records field addresses and not
  // contents, so the same timeline can serve again.
  env.Call(0x82111070, timeline, 0x1234u);
  ASSERT_EQ(begin.calls().size(), 1u);
  EXPECT_EQ(begin.calls()[0].r[1], 0x1234u);
  EXPECT_EQ(begin.calls()[0].r[2], 1u);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin", "pair +8 reader", "pair +12 reader", "array12 +16 reader", "end reader"}));
}

}  // namespace
}  // namespace corvale::guest::input::timeline
