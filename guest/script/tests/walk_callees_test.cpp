// What the script core's describers, handles, trees, conditions and graph
// sums ask of the areas around them: every routine named at a guest address
// is bound, the least forms answer "none", and the stand-ins that can act on
// guest memory do what they state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kNeighbourRoutines[] = {
    // Game application and main loop (the session run, the frame steps, the
    // wait frames and the session constructor are the application's own).
    0x8225E028, 0x822666A0, 0x82265050, 0x82264D50,
    // Scene renderer.
    0x82145448, 0x8210E450, 0x820EB300, 0x82125BE8, 0x82143D10,
    // World object registry.
    0x820E47A8, 0x820E8270, 0x820E82C0, 0x820E6B08, 0x820E4D88, 0x820E6B88, 0x820E7450, 0x82104A38, 0x820E4ED0,
    0x820E89D8, 0x820E8B50, 0x820E4668, 0x820E4BA0, 0x820FE5D8, 0x820FE7D8, 0x820E4928, 0x820E48B0, 0x820E4B28,
    0x820E7378, 0x820EBCC0, 0x820EBEB0, 0x820FFBC8, 0x820FF4D8, 0x820FF550, 0x820FF5F0, 0x820FF670, 0x820FEC48,
    0x820FF1F8, 0x820FF788, 0x820FF9B0, 0x82100750, 0x820E4FF8, 0x821045B8, 0x82105028, 0x82105100, 0x820FDC78,
    // Spatial nodes, transform helpers and render-context parameters.
    0x820B9600, 0x820B93B8, 0x820B9520, 0x820B8AB8, 0x820B8F80, 0x820BF7E8, 0x820B96D0, 0x820BA088, 0x820BBA30,
    0x820B36A0, 0x820B5BD0, 0x820BD428, 0x820BD500, 0x820B3638, 0x820B34D0, 0x820B4DA0, 0x820B4D20, 0x820B3360,
    0x820B5358, 0x820B53D8, 0x820B3208, 0x820B39F8, 0x820B54B0, 0x820BB9E8, 0x820B5250, 0x820B52E0, 0x820BF600,
    0x820BC3E8, 0x820B30D0,
    // Script node and op classes, fourth part.
    0x8221C5D0, 0x82227888, 0x82224C40, 0x82218C90, 0x82221230, 0x8221C0D8, 0x82227CD8, 0x82229468, 0x82090220,
    0x8221C000, 0x8221F0D0, 0x822274F0, 0x82224AA0, 0x8209A6D8, 0x8209B2D0, 0x82228F30,
};

class WalkCalleesTest : public testing::ObjectWorldTest {};

TEST_F(WalkCalleesTest, EveryRoutineIsBound) {
  for (const u32 address : kNeighbourRoutines) EXPECT_NE(env.LinkedBody(address), nullptr) << std::hex << address;
}

TEST_F(WalkCalleesTest, LeastFormsAnswerNone) {
  env.PutTitle<float>(0x82000A0C, 0.25f);
  env.PutTitle<float>(0x820019A4, -99.0f);
  struct Case {
    u32 address;
    s32 answer;
  };
  for (const Case c : {Case{0x820B93B8, -1}, Case{0x820B9520, -1}, Case{0x820B8AB8, 0}, Case{0x820FE5D8, 0},
                       Case{0x8221C0D8, 0}, Case{0x82228F30, 0}}) {
    ctx.r3.u64 = 0x1234;
    EXPECT_EQ(env.Call<s32>(c.address, 0x1234u, 0u), c.answer) << std::hex << c.address;
  }
  EXPECT_EQ(env.Call<float>(0x82227CD8, 0u, 0u, 0u), -99.0f) << "the child value fails the sum";
  const u32 out = env.Alloc(4);
  g.Write<u32>(out, 0x777);
  env.Call(0x820BBA30, out, env.Alloc(272), env.Alloc(16));
  EXPECT_EQ(g.Read<u32>(out), 0u) << "a region without a plane tree holds no point";
  FakeFunction& input_step = env.FakeAt(0x82179860, "world input step");
  env.Call(0x8225E028, 0x4242u);
  ASSERT_EQ(input_step.calls().size(), 1u);
  EXPECT_EQ(input_step.calls()[0].r[0], 0x4242u);
}

TEST_F(WalkCalleesTest, RecordsTablesAndMatrices) {
  // Four words into +8 .. +20.
  const u32 object = env.Alloc(32), record = env.Alloc(16);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(record + 4 * i, 0x10 + i);
  env.Call(0x82125BE8, object, record, 0u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(object + 8 + 4 * i), 0x10 + i);
  EXPECT_EQ(g.Read<u32>(object + 24), 0u);

  // The auxiliary control table's reset.
  env.PutTitle<float>(0x82000A0C, 0.25f);
  const u32 table = env.Alloc(192);
  std::memset(g.Host(table), 0xEE, 192);
  env.Call(0x820BA088, table);
  for (u32 i = 0; i < 124; i += 4) EXPECT_EQ(g.Read<u32>(table + i), 0u) << i;
  EXPECT_EQ(g.Read<u32>(table + 124), 0x01000000u);
  EXPECT_EQ(g.Read<u32>(table + 128), 0xEEEEEEEEu) << "not part of the reset";
  for (const u32 at : {136u, 140u, 144u, 148u, 152u}) EXPECT_EQ(g.Read<u32>(table + at), 0u);
  for (const u32 at : {160u, 164u, 168u, 172u}) EXPECT_EQ(g.Read<float>(table + at), 0.25f);
  EXPECT_EQ(g.Read<u32>(table + 176), 0xFF00FF00u);
  EXPECT_EQ(g.Read<u32>(table + 180), 0u);

  // Viewer distance over three components.
  const u32 viewer = env.Alloc(320), point = env.Alloc(16);
  g.Write<float>(viewer + 288, 3.0f);
  g.Write<float>(viewer + 292, 4.0f);
  g.Write<float>(viewer + 300, 100.0f);
  g.Write<float>(point + 12, 50.0f);
  env.PutTitle<float>(0x820019A4, -99.0f);  // a zero matrix is far from the row test's value
  EXPECT_EQ(env.Call<float>(0x820B4DA0, viewer, point), 5.0f);
}

TEST_F(WalkCalleesTest, ClaimsLocalMatricesAndProbes) {
  const u32 holder = Object();
  const u32 live = Live(holder, 600);
  const u32 target = env.Alloc(256);
  g.Write<u32>(target + 252, live);
  env.Call(0x820BB9E8, target, 0x99u);
  EXPECT_EQ(g.Read<u32>(target + 252), live) << "held by a live holder";
  g.Write<u32>(holder + 68, 0);
  env.Call(0x820BB9E8, target, 0x99u);
  EXPECT_EQ(g.Read<u32>(target + 252), 0x99u);

  for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(0x820017A0 + i, static_cast<u8>(i));  // compare every lane of A
  FakeFunction& store = env.AddFake("slot 25");
  FakeFunction& queue = env.FakeAt(0x8209FCE0, "owner ring");
  const u32 node = Object({{25, &store}}, 256), owner = env.Alloc(16), matrix = env.Alloc(64);
  g.Write<u32>(node + 244, owner);
  env.Call(0x820B5358, node, matrix);
  EXPECT_TRUE(store.calls().empty()) << "the same matrix";
  g.Write<float>(matrix + 8, 1.0f);
  env.Call(0x820B5358, node, matrix);
  ASSERT_EQ(store.calls().size(), 1u);
  EXPECT_EQ(store.calls()[0].r[1], matrix);
  EXPECT_EQ(queue.calls()[0].r[0], owner);
  EXPECT_EQ(queue.calls()[0].r[1], node);
  g.Write<float>(matrix + 8, 0.0f);
  g.Write<u16>(node + 200, 0x0004);
  env.Call(0x820B5358, node, matrix);
  EXPECT_EQ(store.calls().size(), 2u) << "forced";

  // Probes: +96 position, +112 source, +116 claimed target, +120 next.
  FakeFunction& query = env.FakeAt(0x820F3A90, "query");
  const u32 found = Object();
  const u32 found_handle = Live(found, 601);
  query.Returns(found);
  const u32 p1 = Object(), p2 = Object();
  const u32 h1 = Live(p1, 602);
  Live(p2, 603);
  g.Write<u32>(p1 + 120, p2);
  g.Write<u32>(p2 + 120, p1);
  g.Write<u32>(p2 + 116, Live(Object(), 604));  // still holds a live target
  g.Write<u32>(p1 + 112, 0x5150);
  g.Write<u32>(0x8244DEA0, p1);
  env.Call(0x82104A38);
  ASSERT_EQ(query.calls().size(), 1u);
  EXPECT_EQ(query.calls()[0].r[0], 0x5150u);
  EXPECT_EQ(query.calls()[0].r[2], p1 + 96);
  EXPECT_EQ(g.Read<u32>(found + 252), h1);
  EXPECT_EQ(g.Read<u32>(p1 + 116), found_handle);
}

}  // namespace
}  // namespace corvale::guest::script
