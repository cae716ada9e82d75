// Multi-part model nodes: the detail choice (distance ratios, a viewer inside
// the sphere, kept counts, release on change), the radius entry points, the
// release of every part buffer and the draw's four part values.
#include <functional>

#include "guest/input/nodes/tests/model_fixture.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::input::nodes::testing {
namespace {

// Each part has a 16-byte record in both buffer rows and a 4-byte count, with room for four parts:
// 620 - 556 and 684 - 620 are both 64. Part 1's records are thus at 572 and 636, and its count at
// 688.
constexpr u32 kBufferA = 556, kBufferB = 620, kCounts = 684;

class PartModelTest : public ModelTest {
 protected:
  PartModelTest() {
    // Makes a double that logs its name and works out its answer at call time. The lambdas read
    // the fixture's members through this, so a test changes an answer by assigning parts, full,
    // ready or visible after construction.
    const auto answer = [this](const std::string& name, std::function<u64(PPCContext&)> value) {
      return env.AddFake(name)
          .Does([this, name, value](PPCContext& c, u8*) {
            calls.push_back(name);
            c.r3.u64 = value(c);
          })
          .address();
    };
    def = env.Alloc(64);
    g.Write<u32>(def, Table({{19, answer("parts", [this](PPCContext&) { return parts; })},
                             {20, answer("has part", [this](PPCContext&) { return has_part; })},
                             {21, answer("full", [this](PPCContext&) { return full; })},
                             {24, answer("ready", [this](PPCContext&) { return ready; })}}));
    node = env.Alloc(1100);
    g.Write<u32>(node + 240, def);
    g.Write<u32>(node, Table({{31, env.AddFake("weight").ReturnsFloat(0.5).address()},
                              {38, answer("slot38", [this](PPCContext&) { return draw_queue; })},
                              {39, answer("model", [this](PPCContext&) { return model_object; })},
                              {45, answer("slot45", [](PPCContext& c) { return c.r4.u32 == 1 ? 1 : 0; })},
                              {50, answer("visible", [this](PPCContext&) { return visible; })}}));
    viewer = env.Alloc(320);
    // Releases are kept as offsets from the node, so they compare directly with kBufferA or
    // kBufferB plus 16 per part.
    env.FakeAt(AddressOf(guest::render::routine::SurfaceCacheEntryRelease)).Does([this](PPCContext& c, u8*) { released.push_back(c.r3.u32 - node); });
  }
  void Place(float viewer_x) {
    g.Write<float>(viewer + 288, viewer_x);
    g.Write<float>(node + 64, 0.0f);
  }
  s32 Choose(s32 part, float radius) {
    return env.Call<s32>(AddressOf(guest::input::routine::PartModelChooseDetail), node, part, viewer, node + 64, radius);
  }
  // A record counts as live when its words at +0, +8 and +12 are all nonzero. The word at +4 is
  // the frame stamp written by the draw and has no say, so it is left alone.
  void MakeLive(u32 record) {
    g.Write<u32>(record, 1);
    g.Write<u32>(record + 8, 2);
    g.Write<u32>(record + 12, 3);
  }

  std::vector<std::string> calls;
  std::vector<u32> released;
  u64 parts = 2, has_part = 1, full = 256, ready = 1, visible = 1;
  u32 def = 0, node = 0, viewer = 0, model_object = 0, draw_queue = 0;
};

// The ratio is the distance past the surface over the radius: (4 - 1) / 1 = 3 gives half of the
// full 256, (21 - 1) / 1 = 20 gives a sixteenth, and (3 - 2) / 2 = 0.5 keeps all of it. No buffer
// of part 1 is live, so every case makes a fresh choice instead of keeping the last one.
TEST_F(PartModelTest, DetailFollowsTheDistanceRatio) {
  struct Case {
    float distance, radius;
    s32 count;
  };
  const Case cases[] = {
      {4.0f, 1.0f, 128},   // q = 3
      {21.0f, 1.0f, 32},   // q = 20: 16 is raised to 32
      {3.0f, 2.0f, 256},   // q below 1
      {0.5f, 1.0f, 256},   // inside the sphere
      {1.0f, 1.0f, 256},   // on it
  };
  for (const Case& c : cases) {
    Place(c.distance);
    EXPECT_EQ(Choose(1, c.radius), c.count) << "d " << c.distance << " r " << c.radius;
  }
  full = 20;  // a full count below 32 still gives 32
  Place(4.0f);
  EXPECT_EQ(Choose(1, 1.0f), 32);
}

TEST_F(PartModelTest, DefinitionWithoutThePartGivesTheFullCount) {
  Place(4.0f);
  has_part = 0;
  EXPECT_EQ(Choose(0, 1.0f), 256);
  has_part = 1;
  ready = 0;
  EXPECT_EQ(Choose(0, 1.0f), 256);
  EXPECT_EQ(g.Read<s32>(node + kCounts), 0) << "nothing stored";
}

TEST_F(PartModelTest, LiveBuffersKeepTheirCountAndAChangeReleasesThem) {
  // Only the record in row B is live, and that is enough to keep the stored 64 although the ratio
  // 3 asks for 128.
  MakeLive(node + kBufferB + 16);
  g.Write<s32>(node + kCounts + 4, 64);
  Place(4.0f);
  EXPECT_EQ(Choose(1, 1.0f), 64) << "kept";
  EXPECT_TRUE(released.empty());
  // Bit 0x4 of the viewer's word makes the choice run again. Going from 64 to 128 releases both of
  // the part's records, row B first, and row A's although it is not live.
  g.Write<u32>(viewer + 4, 0x4);
  EXPECT_EQ(Choose(1, 1.0f), 128) << "the viewer asks for a fresh choice";
  EXPECT_EQ(released, (std::vector<u32>{kBufferB + 16, kBufferA + 16}));
  EXPECT_EQ(g.Read<s32>(node + kCounts + 4), 128);
  // The release double leaves the record live and the viewer bit is still set, so it is the equal
  // count alone that stops a second release.
  released.clear();
  EXPECT_EQ(Choose(1, 1.0f), 128);
  EXPECT_TRUE(released.empty()) << "an unchanged count releases nothing";
}

TEST_F(PartModelTest, EntryPointsPassTheirRadius) {
  // An unlikely value for this constant makes its use visible in the products: 3 * 5 = 15 for the
  // sized node, 0.5 * 8 = 4 for node A, and for node B 7 as stored at +728 for part 2 but 0.25 * 8
  // = 2 for part 0.
  env.PutTitle<float>(guest::core::title::kFloatHalf, 8.0f);
  g.Write<float>(node + 96, 3.0f);
  g.Write<float>(node + 100, 5.0f);
  g.Write<float>(node + 944, 0.5f);
  g.Write<float>(node + 1040, 0.25f);
  g.Write<float>(node + 728, 7.0f);
  std::vector<std::pair<s32, float>> seen;
  env.FakeAt(AddressOf(guest::input::routine::PartModelChooseDetail)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r6.u32, node + 64);
    seen.push_back({c.r4.s32, static_cast<float>(c.f[1])});
  });
  env.Call<s32>(AddressOf(guest::input::routine::DetailForSizedNode), node, 2, viewer);
  env.Call<s32>(AddressOf(guest::input::routine::DetailForRadiusNodeA), node, 2, viewer);
  env.Call<s32>(AddressOf(guest::input::routine::DetailForRadiusNodeB), node, 2, viewer);
  env.Call<s32>(AddressOf(guest::input::routine::DetailForRadiusNodeB), node, 0, viewer);
  EXPECT_EQ(seen, (std::vector<std::pair<s32, float>>{{2, 15.0f}, {2, 4.0f}, {2, 7.0f}, {0, 2.0f}}));
}

// Records are released only when live, but all four counts go to 0, even for parts 1 and 3, which
// release nothing.
TEST_F(PartModelTest, ReleaseFreesLiveBuffersAndClearsEveryCount) {
  MakeLive(node + kBufferA);
  MakeLive(node + kBufferB + 32);
  g.Write<u32>(node + kBufferA + 48, 1);  // not live: links missing
  for (u32 i = 0; i < 4; ++i) g.Write<s32>(node + kCounts + 4 * i, 64);
  env.Call(AddressOf(guest::input::routine::PartModelReleasePartBuffers), node);
  EXPECT_EQ(released, (std::vector<u32>{kBufferA, kBufferB + 32}));
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<s32>(node + kCounts + 4 * i), 0);
}

// Adds what a draw goes through: a passing render test, a distance of 6, a query answer per part,
// and a queue whose single participant shows whether the follow-up ran.
class PartDrawTest : public PartModelTest {
 protected:
  PartDrawTest() {
    model_object = env.Alloc(16);
    g.Write<u32>(node + 412, 0x412);
    env.FakeAt(AddressOf(guest::render::routine::ChannelNodePassesRenderTests)).Returns(1);
    env.FakeAt(AddressOf(guest::render::routine::EvaluateMatrixCaseUnscaled)).ReturnsFloat(6.0);
    env.FakeAt(AddressOf(guest::objects::routine::QueryThroughVirtuals)).Does([this](PPCContext& c, u8*) {
      queried.push_back(c.r4.u32);
      c.r3.u64 = c.r4.u32 == 0 ? 2 : 1;
    });
    env.FakeAt(AddressOf(guest::render::routine::IsSlotPending)).Returns(1);
    env.FakeAt(AddressOf(guest::objects::routine::FrameViewRecordAddEntry)).Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r5.u32, 0x40u);
      // 3.0 handed to the draw times the weight 0.5 from the node's slot 31.
      EXPECT_EQ(static_cast<float>(c.f[1]), 1.5f);
      part_flags.push_back(c.r6.u32);
      c.r3.u64 = 0xAB0000 | (0x100 + c.r7.u32);  // only the low 16 bits count
    });
    g.Write<u32>(guest::core::title::kFrameCounter, 0x77);
    // The node's draw queue (its slot 38): one active participant, listed in
    // bucket 2, pass 0, whose slot 15 is the follow-up's draw.
    follow = &env.AddFake("follow");
    const u32 participant = env.Alloc(16);
    g.Write<u32>(participant, Table({{14, env.AddFake("active").Returns(1).address()}, {15, follow->address()}}));
    draw_queue = env.Alloc(256);
    g.Write<u32>(draw_queue + 124, Words({participant}));
    g.Write<u8>(draw_queue + 132, 1);
    const u32 bucket = env.Alloc(84 + 28 * 2);
    g.Write<u32>(bucket + 84, Array(1, 12));  // pass 0: participant 0
    g.Write<u32>(draw_queue + 148 + 4 * 2, bucket);
  }
  void Draw(u32 stamp, u32 mask = 0x7F) {
    env.Call(AddressOf(guest::input::routine::PartModelDraw), node, 0x5000u, viewer, stamp, 0u, 0x77u, mask, 3.0f);
  }
  std::vector<u32> queried, part_flags;
  guest::testing::FakeFunction* follow = nullptr;
};

TEST_F(PartDrawTest, TwoPartsGiveFourValues) {
  MakeLive(node + kBufferA);
  MakeLive(node + kBufferB);
  // Part 1's records each lack a word of a live record.
  MakeLive(node + kBufferB + 16);
  g.Write<u32>(node + kBufferB + 16 + 12, 0);
  MakeLive(node + kBufferA + 16);
  g.Write<u32>(node + kBufferA + 16, 0);
  g.Write<u32>(viewer + 4, 0x1);
  Draw(1);
  EXPECT_EQ(part_flags, (std::vector<u32>{8, 16 | 0x20}));
  ASSERT_EQ(submissions.size(), 1u);
  const Submission& s = submissions[0];
  EXPECT_EQ(s.object, model_object);
  EXPECT_EQ(s.mask, 9u);
  EXPECT_EQ(s.key, 0x412u);
  EXPECT_EQ(s.distance, 6.0f);
  EXPECT_EQ(s.weight, 1.5f);
  // One value per part record: those of parts 0 and 1 are cut to 16 bits, 0xAB0101 to 0x101, and
  // the two places without a part hold 0xFFFF.
  EXPECT_EQ(stacked_values, (std::vector<u16>{0x100, 0x101, 0xFFFF, 0xFFFF}));
  // The live buffers of a drawn part are stamped with the frame counter,
  // which keeps them from the oldest-first release; the others keep theirs.
  EXPECT_EQ(g.Read<u32>(node + kBufferB + 4), 0x77u);
  EXPECT_EQ(g.Read<u32>(node + kBufferA + 4), 0x77u);
  EXPECT_EQ(g.Read<u32>(node + kBufferB + 16 + 4), 0u);
  EXPECT_EQ(g.Read<u32>(node + kBufferA + 16 + 4), 0u);
  ASSERT_EQ(follow->calls().size(), 1u) << "the queue's bucket 2, pass 0 drawn";
  EXPECT_EQ(follow->calls()[0].r[1], 0x5000u) << "with the render context";

  // The node took stamp 1 in the draw above, so a second draw with it submits nothing.
  Draw(1);
  EXPECT_EQ(submissions.size(), 1u) << "same stamp";
}

TEST_F(PartDrawTest, MoreThanFourPartsAreCappedAtTheFourRecords) {
  parts = 6;
  Draw(1);
  EXPECT_EQ(queried, (std::vector<u32>{0, 1, 2, 3}));
  EXPECT_EQ(stacked_values, (std::vector<u16>{0x100, 0x101, 0x102, 0x103}));
}

TEST_F(PartDrawTest, PartlyVisibleNodeAsksSlot50AndHiddenViewersGetNoFollowUp) {
  visible = 0;
  Draw(1, 0x3);
  EXPECT_TRUE(submissions.empty());
  // A refused draw leaves the old stamp, so the node can still be drawn under the same one.
  EXPECT_EQ(g.Read<u32>(node + 124), 0u) << "the stamp is not taken";
  visible = 1;
  Draw(2, 0x3);
  EXPECT_EQ(submissions.size(), 1u);
  EXPECT_TRUE(follow->calls().empty()) << "viewer word without its low bits";
  // A viewer word of exactly 0x40 skips parts that do not answer 1.
  g.Write<u32>(viewer + 4, 0x40);
  Draw(3);
  // Part 0 answers 2 and is skipped, but its place keeps 0xFFFF and part 1 stays second: a value's
  // position is its part number.
  EXPECT_EQ(stacked_values, (std::vector<u16>{0xFFFF, 0x101, 0xFFFF, 0xFFFF}));
}

}  // namespace
}  // namespace corvale::guest::input::nodes::testing
