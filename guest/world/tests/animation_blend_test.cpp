/*
 * Calls the controller's advance routine as guest code would and checks what it leaves in guest
 * memory: the time, the finished byte and the count. The routines around it are replaced by fakes
 * that turn calls into journal lines, so order and arguments can be compared as text. The journal
 * grows across the calls of a test, so a test that wants to see one call alone clears it first.
 * The build, prepare_ok and events_written members steer what the fakes answer and are set before
 * the call.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <utility>
#include <functional>
#include <string>
#include <vector>

#include "guest/world/tests/animation_fixture.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

// A controller with one source record, fakes for the tree builder, the
// preparation, the leaf sampler, the blend and the event step that note
// their calls.
class BlendTest : public testing::AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    controller = objects.Object(0x10002);
    // Clearing stops at byte 68 because the word at +68 has to survive: the layer tests zero it to
    // make a controller count as dead.
    std::memset(base + controller, 0, 68);
    source = objects.Object(0x10004);
    record = Zeroed(16);
    // The record names its source by handle, not by address, so a test can cut the link by writing
    // a handle that was never registered.
    g.Write<u32>(record + 8, 0x10004);
    g.Write<u32>(controller + kControllerSources, Array(1, 4));
    g.Write<u32>(g.Read<u32>(controller + kControllerSources), record);
    time_base = Zeroed(4);
    time = Zeroed(4);
    count = Zeroed(4);
    finished = Zeroed(4);
    out = Zeroed(kMaxBones * kPoseEntrySize);
    events = Zeroed(4 * kMaxEvents);
    env.FakeAt(AddressOf(guest::render::routine::ScaledHandleIntEvaluateWithOffset), "time base").Does([this](PPCContext& c, u8*) { c.r3.u64 = time_base; });
    // Stores the record in leaf slot 0 or 1 of the node, the words at +20 and +24 that the tree
    // test fills by hand.
    env.FakeAt(AddressOf(guest::world::routine::BlendRecordSetSideClip), "set leaf").Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      gg.Write<u32>(c.r3.u32 + 20 + 4 * c.r4.u32, c.r5.u32);
    });
    env.FakeAt(AddressOf(guest::world::routine::BlendRecordBuild), "build").Does([this](PPCContext& c, u8*) {
      journal.push_back("build " + std::to_string(c.r4.s32));
      // An unset callback stands for a builder that refuses. A set one gets the address of the
      // node array and fills in the nodes itself.
      if (build) build(c.r6.u32);
      c.r3.u64 = build ? 0x101 : 0x100;  // only the low byte counts
    });
    env.FakeAt(AddressOf(guest::world::routine::BlendRecordAdvance), "prepare").Does([this](PPCContext& c, u8*) {
      journal.push_back("prepare " + std::to_string(c.f[1]) + " " + std::to_string(c.f[2]));
      c.r3.u64 = prepare_ok ? 1 : 0;
    });
    env.FakeAt(AddressOf(guest::render::routine::AnimClipSamplePose), "sample").Does([this](PPCContext& c, u8*) {
      // After the source come the node's +36 or +40 word, r5, the bone count, the destination, r9
      // and the float from +52 or +56. The tree test gives these fields distinct values to show
      // which leaf was used.
      journal.push_back("sample " + Name(c.r3.u32) + " " + std::to_string(c.r4.u32) + " " + std::to_string(c.r5.u32) +
                        " " + std::to_string(c.r7.u32) + " " + Name(c.r8.u32) + " " + std::to_string(c.r9.u32) + " " +
                        std::to_string(c.f[1]));
    });
    env.FakeAt(AddressOf(guest::world::routine::BlendBoneTransforms), "blend").Does([this](PPCContext& c, u8*) {
      journal.push_back("blend " + std::to_string(c.r3.u32) + " " + Name(c.r4.u32) + " " + Name(c.r5.u32) + " " +
                        std::to_string(c.f[1]));
    });
    env.FakeAt(AddressOf(guest::world::routine::CollectMarkers), "events").Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      // The count cell works both ways: it is read here as the room on offer, then overwritten
      // with the number of events.
      journal.push_back("events " + std::to_string(gg.Read<s32>(c.r4.u32)) + " " + std::to_string(c.r8.u32) + " " +
                        std::to_string(c.f[1]) + " " + std::to_string(c.f[2]));
      gg.Write<u32>(c.r4.u32, events_written);
    });
  }
  // Turns guest addresses into stable names. An address that is not null, out or the source reads
  // as tmp, so tmp proves no more than that.
  std::string Name(u32 a) const {
    if (a == 0) return "0";
    if (a == out) return "out";
    if (a == source) return "src";
    return "tmp";
  }
  // Eight arguments go in registers; the ninth and tenth, the lead and the finished byte's
  // address, go on the stack in 8-byte slots at 84 and 92. The time and count cells are rewritten
  // here, but the finished byte keeps its value between calls, so a test that needs it clear must
  // reset it.
  u32 Advance(float t, s32 step, s32 lead, s32 capacity = 32, s32 bones = 3) {
    g.Write<float>(time, t);
    g.Write<s32>(count, capacity);
    GuestFrame frame(g, 16);
    g.Write<s32>(frame.StackPointer() + 84, lead);
    g.Write<u32>(frame.StackPointer() + 92, finished);
    return env.Call<u32>(AddressOf(guest::world::routine::BlendControllerAdvance), controller, time, step, bones, 0x4000u, out, count, events);
  }
  float Time() const { return g.Read<float>(time); }
  u8 Finished() const { return g.Read<u8>(finished); }

  std::function<void(u32 nodes)> build;
  bool prepare_ok = true;
  u32 events_written = 0;
  std::vector<std::string> journal;
  u32 controller = 0, source = 0, record = 0, time_base = 0, time = 0, count = 0, finished = 0, out = 0, events = 0;
};

TEST_F(BlendTest, StepZeroKeepsTheTimeAndStillEvaluates) {
  g.Write<s32>(time_base, 4);
  EXPECT_EQ(Advance(0.5f, 0, 0), 1u);
  EXPECT_EQ(Time(), 0.5f);
  EXPECT_EQ(Finished(), 0);
  // Prepare gets the same time twice because nothing moved, and no events line follows the sample.
  EXPECT_EQ(journal, (std::vector<std::string>{"prepare 0.500000 0.500000", "sample src 0 0 3 out 0 0.000000"}));
  EXPECT_EQ(g.Read<u32>(count), 0u);
}

// From 0.75, two steps over base 4 reach 1.25, which is held at 1.0 or wraps to 0.25. Wrapping
// keeps the sign: -0.5 - 0.75 = -1.25 becomes -0.25. Base 0 goes straight to 1.0, and base -2
// leaves 0.25 alone where a plain division would give 0.75.
TEST_F(BlendTest, TimeAdvancesByStepOverTimeBaseAndIsLimitedOrWraps) {
  struct Case {
    bool loops;
    s32 base;
    float t0;
    s32 step;
    float want;
  } cases[] = {
      {false, 4, 0.25f, 2, 0.75f},  {false, 4, 0.75f, 2, 1.0f},   {false, 4, 0.25f, -3, 0.0f},
      {true, 4, 0.75f, 2, 0.25f},   {true, 4, -0.5f, -3, -0.25f}, {false, 0, 0.25f, 1, 1.0f},
      {false, -2, 0.25f, -1, 0.25f}, {false, 3, 0.0f, 1, 1.0f / 3.0f},
  };
  for (const Case& c : cases) {
    g.Write<u8>(controller + kControllerFlags, c.loops ? 1 : 0);
    g.Write<s32>(time_base, c.base);
    g.Write<u8>(finished, 0);
    EXPECT_EQ(Advance(c.t0, c.step, 0), 1u);
    EXPECT_EQ(Time(), c.want) << c.loops << " " << c.base << " " << c.t0 << " " << c.step;
  }
}

// The step over the time base is a single division, then a single addition:
// two roundings, not one. The reference rounds the double quotient (exact
// f32 division) and the double sum (exact for two floats) once each.
TEST_F(BlendTest, TimeStepRoundsTheQuotientAndTheSumSeparately) {
  for (const auto& [t0, n] : {std::pair{0.05f, 3}, std::pair{0.6f, 3}, std::pair{0.1f, 7}, std::pair{0.2f, 11}}) {
    g.Write<s32>(time_base, n);
    const float quotient = static_cast<float>(1.0 / n);
    const float want = static_cast<float>(static_cast<double>(t0) + static_cast<double>(quotient));
    const float one_rounding = static_cast<float>(static_cast<double>(t0) + 1.0 / n);
    // If both candidates had the same bits, the test would also pass for a step that rounds once,
    // so a pair that can't tell them apart fails here.
    ASSERT_NE(std::bit_cast<u32>(want), std::bit_cast<u32>(one_rounding));
    Advance(t0, 1, 0);
    EXPECT_EQ(std::bit_cast<u32>(Time()), std::bit_cast<u32>(want)) << t0 << " " << n;
  }
}

TEST_F(BlendTest, FinishedFlagFromTheLeadAndTheEventStep) {
  g.Write<s32>(time_base, 10);
  struct Case {
    float t0;
    s32 lead;
    // With base 10 a lead of 2 puts the limit at 0.8. The first case starts there and moves to
    // 0.9, while 0.5 and 0.6 both stay below it. A lead of 20 would give 1 - 2 = -1.
    u8 want;
  } cases[] = {{0.8f, 2, 1}, {0.5f, 2, 0}, {0.5f, 20, 1}};  // 1 - 0.2 = 0.8; a lead past the end counts as 0
  for (const Case& c : cases) {
    g.Write<u8>(finished, 0);
    journal.clear();
    events_written = 5;
    Advance(c.t0, 1, c.lead, 40);
    EXPECT_EQ(Finished(), c.want) << c.t0 << " " << c.lead;
    ASSERT_FALSE(journal.empty());
    // The caller offers room for 40 events but the event step is told 32. It also sees the
    // finished flag already updated, so the flag must be settled before the events are collected.
    // Twelve characters cover just these two values and leave out the times.
    EXPECT_EQ(journal.back().substr(0, 12), "events 32 " + std::to_string(c.want) + " ");
    EXPECT_EQ(g.Read<u32>(count), 5u);
  }
  // Already finished: no events; the time base 0 finishes a non-looping
  // controller at once.
  journal.clear();
  // The finished byte is still 1 from the last case and is left so on purpose.
  Advance(0.1f, 1, 0);
  EXPECT_EQ(journal.back().substr(0, 6), "sample");
  g.Write<s32>(time_base, 0);
  g.Write<u8>(finished, 0);
  Advance(0.1f, 1, 0);
  EXPECT_EQ(Finished(), 1);
  EXPECT_EQ(Time(), 1.0f);
}

TEST_F(BlendTest, NoTreeOrNoSourceEndsWithZeroAndNothingChanged) {
  g.Write<s32>(time_base, 4);
  g.Write<u32>(record + 8, 0x10009);  // dead
  EXPECT_EQ(Advance(0.5f, 1, 0), 0u);
  // The count of an array sits in the word just before its first element, so this empties the list
  // without touching the record.
  g.Write<u32>(g.Read<u32>(controller + kControllerSources) - 4, 0);  // empty
  EXPECT_EQ(Advance(0.5f, 1, 0), 0u);
  // A count of 1 in the member list is enough to reach the builder, even though its one element is
  // null.
  g.Write<u32>(controller + kControllerMembers, Array(1, 4));
  EXPECT_EQ(Advance(0.5f, 1, 0), 0u);  // the builder refuses
  EXPECT_EQ(journal, std::vector<std::string>{"build 0"});
  EXPECT_EQ(Time(), 0.5f);
  // Advance put 32 here, so a failed call also clears the count.
  EXPECT_EQ(g.Read<u32>(count), 0u);
  build = [](u32) {};
  prepare_ok = false;
  EXPECT_EQ(Advance(0.5f, 1, 0), 0u);
}

TEST_F(BlendTest, TreesSampleBothLeavesBlendAndStopAtSixteenLevels) {
  g.Write<u32>(controller + kControllerMembers, Array(1, 4));
  g.Write<s16>(controller + kControllerSelector, -3);
  build = [this](u32 nodes) {
    g.Write<s32>(nodes, 4);
    g.Write<float>(nodes + 4, 0.25f);
    g.Write<u32>(nodes + 16, 1);  // not a single leaf
    g.Write<u32>(nodes + 20, record);
    g.Write<u32>(nodes + 24, record);
    g.Write<u32>(nodes + 36, 7);
    g.Write<u32>(nodes + 40, 8);
    g.Write<float>(nodes + 52, 0.5f);
    g.Write<float>(nodes + 56, 0.75f);
  };
  Advance(0.0f, 0, 0, 32, 126);  // 126 bones are cut to 125
  // Leaf 0 is sampled straight into the output and leaf 1 into a temporary pose, which is then
  // blended over the output with the node's +4 weight.
  EXPECT_EQ(journal, (std::vector<std::string>{"build -3", "prepare 0.000000 0.000000",
                                               "sample src 7 0 125 out 0 0.500000",
                                               "sample src 8 0 125 tmp 0 0.750000", "blend 125 out tmp 0.250000"}));
  // Node 0's first child is node 0 itself: a cycle.
  build = [this](u32 nodes) {
    g.Write<s32>(nodes, 4);
    // The null record in slot 0 makes the walk follow the child at +12, which leads back to the
    // same node. The depth limit is what ends it.
    g.Write<u32>(nodes + 12, nodes);
    g.Write<u32>(nodes + 20, 0);
    g.Write<u32>(nodes + 24, record);
  };
  journal.clear();
  Advance(0.0f, 0, 0);
  int samples = 0, blends = 0;
  for (const std::string& line : journal) {
    samples += line.starts_with("sample") ? 1 : 0;
    blends += line.starts_with("blend") ? 1 : 0;
  }
  // At each of the 16 levels slot 1 is sampled once and blended once over what came from below.
  EXPECT_EQ(samples, 16);
  EXPECT_EQ(blends, 16);
}

TEST_F(BlendTest, SingleLeafRootSamplesOnlySlotZero) {
  const u32 node = Zeroed(kBlendNodeSize);
  g.Write<u32>(node + 20, record);
  g.Write<u32>(node + 36, 3);
  g.Write<float>(node + 52, 0.5f);
  // The word at +16 stays zero, which marks a single leaf, so slot 1 is skipped and nothing is
  // blended. The 2.0 passed in does not reach the sampler, which gets the node's own 0.5.
  env.Call(AddressOf(guest::world::routine::BlendTreeEvaluateNode), controller, 0u, 3, node, out, 2.0f);
  EXPECT_EQ(journal, std::vector<std::string>{"sample src 3 0 3 out 0 0.500000"});
}

}  // namespace
}  // namespace corvale::guest::world
