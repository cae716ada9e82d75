/*
 * Exercises the fade entries of a model's layers and the bit form of its track records. The layer
 * tests switch a layer or set a target on its ring of parts, then read the changed floats and flag
 * bytes from guest memory, while fakes collect the calls that leave the routines. The record tests
 * build on the same model, write a record to the bit stream, and either look at the bits or feed
 * them to the node reader. The stream cursor carries on from one write to the next until Reset or
 * Rewind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/world/tests/animation_fixture.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

// A model with two layers; layer 0 holds a ring of two parts whose
// controllers are registered objects.
class LayerTest : public testing::AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    // The default fade lasts a fifth of a second's ticks: 1000 / 5 = 200, so a negative length
    // gives a rate of 1/200.
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 1000);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    model = Zeroed(600);
    entries = Array(2, 16);
    g.Write<u32>(model + kEntryTable, entries);
    controller = objects.Object(0x10003);
    end_list = Array(2, 4);
    g.Write<u32>(controller + 128, end_list);
    // Both parts carry the same handle, so they share one controller, its end list and its
    // members.
    head = Part(0x10003);
    second = Part(0x10003);
    // The ring must close on itself, as a walk stops when it is back at the head.
    g.Write<u32>(head + 4, second);
    g.Write<u32>(second + 4, head);
    g.Write<u32>(entries, head);
    env.FakeAt(AddressOf(guest::objects::routine::CopyValueArrays), "run list").Does([this](PPCContext& c, u8*) {
      runs.push_back({c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32});
    });
  }
  // A part holds its controller's handle at +0, the next part at +4, its track array at +28 and
  // its flag byte at +32.
  u32 Part(u32 handle) {
    const u32 p = Zeroed(36);
    g.Write<u32>(p, handle);
    return p;
  }
  // An entry is 16 bytes: the head of the ring, then the weight and the rate.
  float Weight() const { return g.Read<float>(entries + 4); }
  float Rate() const { return g.Read<float>(entries + 8); }
  // A positive length is the fade time in ticks, zero switches at once, and a negative one picks
  // the default.
  void Switch(s32 index, bool on, s32 length) {
    env.Call(AddressOf(guest::world::routine::FadeEntrySetSwitchLayer), model, index, on ? 1u : 0u, length);
  }
  struct Run {
    u32 set, count, list, a, b;
  };
  std::vector<Run> runs;
  u32 model = 0, entries = 0, controller = 0, end_list = 0, head = 0, second = 0;
};

// The old rate tells whether the layer is on: 0.1 counts as on and 0 as off, and asking for the
// state it already has changes nothing. A real switch sets the rate to plus or minus 1/length and
// leaves the weight for later ticks to move. With length 0 there is no fade, so weight and rate
// both jump to 1 or to 0.
TEST_F(LayerTest, SwitchingOnAndOffSetsTheRateOrBothValues) {
  struct Case {
    float rate;
    bool on;
    s32 length;
    float weight_after, rate_after;
  } cases[] = {
      {0.0f, true, 4, 0.5f, 0.25f},      // weight untouched
      {0.0f, true, -1, 0.5f, 1.0f / 200.0f},  // default: 1000 / 5 ticks
      {0.0f, true, 0, 1.0f, 1.0f},
      {0.1f, true, 4, 0.5f, 0.1f},       // already on: nothing
      {0.1f, false, 3, 0.5f, -1.0f / 3.0f},
      {0.1f, false, 0, 0.0f, 0.0f},
      {0.0f, false, 3, 0.5f, 0.0f},      // already off
  };
  for (const Case& c : cases) {
    g.Write<float>(entries + 4, 0.5f);
    g.Write<float>(entries + 8, c.rate);
    Switch(0, c.on, c.length);
    EXPECT_EQ(Weight(), c.weight_after) << c.rate << " " << c.on << " " << c.length;
    EXPECT_EQ(Rate(), c.rate_after) << c.rate << " " << c.on << " " << c.length;
  }
  // Index 2 is the first one past the table and -1 would land in front of it.
  for (const s32 index : {2, -1}) Switch(index, true, 0);  // outside the table: nothing
  // Offset 24 is the rate of layer 1, the neighbour that a badly checked index could hit.
  EXPECT_EQ(g.Read<float>(entries + 24), 0.0f);
}

TEST_F(LayerTest, SwitchingOffMarksOnlyTheHeadAndRunsItsEndListOnce) {
  g.Write<u32>(end_list - 4, 2);
  for (int tick = 0; tick < 3; ++tick) {
    // The rate is made positive again so that every pass is a real switch from on to off. What
    // holds the end list to one run is then the flag on the head part, not the state of the layer.
    g.Write<float>(entries + 8, 0.5f);
    Switch(0, false, 10);
  }
  EXPECT_EQ(g.Read<u8>(head + 32), kPartEndHandled | kPartFinished);
  EXPECT_EQ(g.Read<u8>(second + 32), 0);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].set, model);
  EXPECT_EQ(runs[0].count, 2u);
  EXPECT_EQ(runs[0].list, end_list);
  EXPECT_EQ(runs[0].a, 0u);
  // A dead controller marks the part and runs nothing.
  g.Write<u8>(head + 32, 0);
  // With the flags cleared the head could be handled again, so the unchanged run count comes from
  // the dead controller alone.
  g.Write<u32>(controller + 68, 0);
  g.Write<float>(entries + 8, 0.5f);
  Switch(0, false, 10);
  EXPECT_EQ(g.Read<u8>(head + 32), kPartEndHandled | kPartFinished);
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(LayerTest, MemberTargetsReachMatchingMembersOfEveryLivePart) {
  const u32 key = Zeroed(8);
  g.Write<u32>(key, 7);
  g.Write<u32>(key + 4, 9);
  const u32 match = Zeroed(20), other = Zeroed(20);
  g.Write<u32>(match + 12, 7);
  g.Write<u32>(match + 16, 9);
  // Agrees with the key in its first word only, so a search that ignores the second word would
  // pick index 0 instead of 2.
  g.Write<u32>(other + 12, 7);
  const u32 members = Array(3, 4);
  g.Write<u32>(members, other);
  g.Write<u32>(members + 8, match);  // slot 1 is null
  g.Write<u32>(controller + 96, members);
  for (const u32 p : {head, second}) g.Write<u32>(p + 28, Array(3, 12));
  struct Set {
    u32 part, index;
    s32 length;
    float target;
  };
  std::vector<Set> sets;
  bool change = true;
  env.FakeAt(AddressOf(guest::render::routine::SmoothedParamBlockSetTarget), "set track").Does([&](PPCContext& c, u8* b) {
    sets.push_back({c.r3.u32, c.r4.u32, c.r6.s32, static_cast<float>(c.f[1])});
    Guest gg(c, b);
    // Writes the target into the track's 12-byte element at +4, as a setter that changes something
    // would. The pose flag depends on the track differing after the call, so turning this write
    // off shows the other outcome.
    if (change) gg.Write<float>(gg.Read<u32>(c.r3.u32 + 28) + 12 * c.r4.u32 + 4, static_cast<float>(c.f[1]));
  });
  g.Write<u32>(second, 0x20009);  // dead: skipped
  env.Call(AddressOf(guest::world::routine::FadeEntrySetSetMemberTarget), model, 0, key, 0u, 12, 2.5f);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].part, head);
  EXPECT_EQ(sets[0].index, 2u);
  EXPECT_EQ(sets[0].length, 12);
  EXPECT_EQ(sets[0].target, 2.5f);
  EXPECT_EQ(g.Read<u16>(model + kAnimationFlags), kPoseChanging);
  // No change of target or rate leaves the flag alone; an index outside the
  // table does nothing.
  g.Write<u16>(model + kAnimationFlags, 0);
  change = false;
  env.Call(AddressOf(guest::world::routine::FadeEntrySetSetMemberTarget), model, 0, key, 0u, 12, 2.5f);
  EXPECT_EQ(g.Read<u16>(model + kAnimationFlags), 0);
  env.Call(AddressOf(guest::world::routine::FadeEntrySetSetMemberTarget), model, 5, key, 0u, 12, 2.5f);
  // The second call did reach the setter and merely changed nothing; the call with index 5 never
  // got that far.
  EXPECT_EQ(sets.size(), 2u);
}

// Track records written and read back through the node reader.
class TrackRecordTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    math::testing::PutMathTitleData(env);
    math::testing::BindMathRuntimeFakes(env);
    records = Array(3, kNodeSize);
    g.Write<u32>(model + kTrackTable, records);
    // Record 1 is the one filled in. Records 0 and 2 stay zero, so a mix-up of indices shows in
    // the data.
    record = records + kNodeSize;
    env.Call(AddressOf(guest::math::routine::MatrixFromThreeAngles), record + 16, 30.0f, 15.0f, -45.0f);
    g.Write<float>(record + 64, 100.25f);
    g.Write<float>(record + 68, -7.5f);
    g.Write<float>(record + 72, 0.0f);
    g.Write<float>(record + 80, 0.125f);
  }
  u32 Node(u32 next) {
    const u32 n = Zeroed(96);
    env.Call(AddressOf(guest::math::routine::MatrixFromThreeAngles), n, 0.0f, 0.0f, 0.0f);
    g.Write<u32>(n + 80, next);
    return n;
  }
  u32 records = 0, record = 0;
};

TEST_F(TrackRecordTest, WritesOneIdenticalCopyPerRecord) {
  env.Call(AddressOf(guest::world::routine::FadeEntrySetWriteRecord), model, 1, stream, 1u);
  // The writer puts out as many copies as the table has records, here 3, and all of them hold
  // record 1. The multiple is checked next, since the division would hide a remainder.
  const s32 one = Cursor() / 3;
  ASSERT_EQ(Cursor(), 3 * one);
  EXPECT_EQ(Bits(0, one), Bits(one, 2 * one));
  EXPECT_EQ(Bits(0, one), Bits(2 * one, 3 * one));
  // With no ring the copy ends in the current index -1 (a full 32-bit word).
  EXPECT_EQ(Bits(one - 33, one), "0" + std::string(32, '1'));
  const s32 before = Cursor();
  // Index 3 is one past the table, and a zero last argument asks for no write; neither may move
  // the cursor.
  env.Call(AddressOf(guest::world::routine::FadeEntrySetWriteRecord), model, 3, stream, 1u);
  env.Call(AddressOf(guest::world::routine::FadeEntrySetWriteRecord), model, 1, stream, 0u);
  EXPECT_EQ(Cursor(), before);
}

TEST_F(TrackRecordTest, CurrentNodeOutsideTheRingWritesMinusOne) {
  const u32 n1 = Node(0);
  const u32 n0 = Node(n1);
  // The first node is made before the second exists, so the link that closes the ring is added
  // afterwards.
  g.Write<u32>(n1 + 80, n0);
  g.Write<u32>(record + 92, n0);
  g.Write<u32>(record + 100, 2);
  // A valid node whose link is null, and which the ring at +92 does not contain, so it has no
  // index to write.
  g.Write<u32>(record + 96, Node(0));
  env.Call(AddressOf(guest::world::routine::FadeEntrySetWriteRecord), model, 1, stream, 1u);
  EXPECT_EQ(Bits(Cursor() - 33, Cursor()), "0" + std::string(32, '1'));
  Reset(kBufferBytes);
  g.Write<u32>(record + 96, n1);
  env.Call(AddressOf(guest::world::routine::FadeEntrySetWriteRecord), model, 1, stream, 1u);
  // The first 1 selects the short form and the second is the index itself.
  EXPECT_EQ(Bits(Cursor() - 2, Cursor()), "11");  // index 1 in its short form
}

TEST_F(TrackRecordTest, ReaderRebuildsTheRecordFromTheWriter) {
  env.FakeAt(AddressOf(guest::render::routine::MatrixBlendStackReleaseAll), "collect").Does([](PPCContext&, u8*) {});
  env.Call(AddressOf(guest::world::routine::FadeEntrySetWriteRecord), model, 1, stream, 1u);
  const s32 written = Cursor();
  const u32 copy = Zeroed(600);
  // The reader's table gets the same three records as the writer's, and the cursor check shows
  // that all the copies were consumed.
  const u32 copies = Array(3, kNodeSize);
  g.Write<u32>(copy + kNodeTable, copies);
  Rewind();
  env.Call(AddressOf(guest::world::routine::NodeTableReadNodeBits), copy, 1, stream, 1u);
  EXPECT_EQ(Cursor(), written);
  const u32 back = copies + kNodeSize;
  EXPECT_EQ(g.Read<float>(back + 64), 100.25f);
  EXPECT_EQ(g.Read<float>(back + 68), -7.5f);
  EXPECT_EQ(g.Read<float>(back + 80), 0.125f);
  for (u32 k = 0; k < 12; ++k) {  // angles travel in quarter units
    // Rows are 16 bytes with three floats used, and k / 3 skips the fourth. For k = 3 the offset
    // is 16 + 12 + 4 = 32, the start of row 1; k = 9 gives 64, the position.
    EXPECT_NEAR(g.Read<float>(back + 16 + 4 * k + 4 * (k / 3)), g.Read<float>(record + 16 + 4 * k + 4 * (k / 3)),
                0.01f)
        << k;
  }
}

}  // namespace
}  // namespace corvale::guest::world
