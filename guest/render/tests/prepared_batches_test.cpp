// A prepared batch set: the active slots with live queues drawn in order,
// the offset moving the matrix in its x-z plane, the texture choice and the
// substitute texture built once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

using guest::testing::FakeFunction;

// Runs one guest draw routine while a group of guest routines is replaced by fakes that record
// their names and arguments, so a test can see what was drawn and in which sequence. The fixture
// lays out a set, its context and its handle table in guest memory. Slot fills in single slots and
// must come before Draw, which stores the offset and makes the call. The recording vectors keep
// growing over several draws in one test, so a test clears them before it indexes into a later
// draw.
constexpr u32 kDraw = 0x82136F50;
constexpr u32 kSubstitute = 0x824ED8A8;

class PreparedBatchesTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    for (u32 l = 0; l < 4; ++l) {
      env.PutTitle<float>(guest::core::title::kMatrixParamVector + 4 * l, 1.0f);  // the parameter scale
      env.PutTitle<u32>(guest::core::title::kScreenVectorValue + 4 * l, 0x3F000000 + l);
    }
    for (u32 l = 0; l < 16; ++l) env.PutTitle<u8>(0x820017C0 + l, 0xFF);
    // Registers r3 to r10 carry only eight arguments, so the ninth and tenth are read from the
    // caller's stack frame at r1 + 84 and r1 + 92.
    Watch(0x820EBC28, "command", [this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      commands.push_back({c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32, c.r10.u32,
                          guest.Read<u32>(c.r1.u32 + 84), guest.Read<u32>(c.r1.u32 + 92)});
      // The fake stores these two fields itself, so the item has them when the draw routine goes
      // on after the call.
      guest.Write<u32>(c.r3.u32 + 4, c.r7.u32);  // the item's bucket and pass
      guest.Write<u32>(c.r3.u32 + 8, c.r8.u32);
    });
    Watch(0x8226E410, "state");
    Watch(0x821356D8, "material");
    Watch(0x820E0CB8, "batch", [this](PPCContext& c, u8*) { batches.push_back(c.r3.u32); });
    Watch(0x820DE8F0, "bucket");
    Watch(0x820ABDC8, "substitute");
    Watch(0x822DDE20, "at exit", [this](PPCContext& c, u8*) { exit_routines.push_back(c.r3.u32); });
    context = env.Alloc(sizeof(RenderContext));
    g.Write<u32>(context + 19368, 5);  // the bucket
    // Four slots fit: their active bytes lie at 5320 to 5323, and the 208-byte batches follow
    // directly from 5324.
    set = env.Alloc(5324 + 4 * 208);
    owner = env.Alloc(128);
    handles = env.Alloc(16);
    g.Write<u32>(set, context);
    g.Write<u32>(set + 4, 0xD0D0);
    g.Write<u32>(set + 8, owner);
    g.Write<u32>(owner + 92, handles);
    const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};  // turned a quarter about z
    for (u32 i = 0; i < 16; ++i) g.Write<float>(set + 16 + 4 * i, m[i]);
    offset = env.Alloc(8);
  }
  void Watch(u32 address, std::string name, std::function<void(PPCContext&, u8*)> also = nullptr) {
    // The name is recorded before the extra action runs. Without an extra action the std::function
    // is empty and tests false.
    env.FakeAt(address).Does([this, name, also](PPCContext& c, u8* b) {
      order.push_back(name);
      if (also) also(c, b);
    });
  }
  // A live queue object for slot i (through the handle table), or a stale handle.
  u32 Slot(u32 i, bool live, u8 enabled = 1) {
    const u32 queue = env.Alloc(160);
    const u32 handle = 0x00010010 + i;
    // A handle is live when the object found through its low 16 bits holds the same full handle at
    // +68. Slot 2 has handle 0x00010012, hence table index 0x12; a stale slot stores 0 and fails
    // the comparison.
    g.Write<u32>(queue + 68, live ? handle : 0);
    g.Write<u8>(queue + 132, enabled);
    g.Write<u32>(0x82420300 + 4 * (handle & 0xFFFF), queue);
    g.Write<u32>(handles + 4 * i, handle);
    g.Write<u8>(set + 5320 + i, 1);
    return queue;
  }
  void Draw(float dx, float dz, u8 flat) {
    g.Write<float>(offset, dx);
    g.Write<float>(offset + 4, dz);
    env.Call(kDraw, set, offset, 0x11223344u, 0u, u32{flat}, 0.75f);
  }
  std::vector<std::string> order;
  std::vector<std::vector<u32>> commands;
  std::vector<u32> batches, exit_routines;
  u32 context = 0, set = 0, owner = 0, handles = 0, offset = 0;
};

TEST_F(PreparedBatchesTest, NoActiveSlotDrawsNothingAndBuildsNoSubstitute) {
  // The flat flag is set, yet the substitute must not be built, because no slot asks for a draw.
  Draw(0, 0, 1);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(g.Read<u32>(0x824ED8A4), 0u);
}

TEST_F(PreparedBatchesTest, LiveSlotsDrawInOrderWithTheirQueuesAndTextures) {
  // Slot 2 is live but its enabled byte is 0, so it still draws and only the "bucket" step drops
  // out.
  const u32 q0 = Slot(0, true), q2 = Slot(2, true, 0);
  Slot(1, false);  // stale: skipped
  const u32 texture_object = env.Alloc(96);
  g.Write<u32>(texture_object + 68, 0x00010020);
  g.Write<u32>(0x82420300 + 4 * 0x20, texture_object);
  g.Write<u32>(q0 + 92, 0x00010020);
  Draw(0, 0, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"substitute", "at exit",  // built once, before the first draw
                                             "command", "state", "material", "batch", "bucket",  // slot 0
                                             "command", "state", "material", "batch"}))  // slot 2: queue idle
      << "the stale slot 1 is skipped";
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], (std::vector<u32>{0xD0D0, q0, 5, 0, 0, texture_object, 7, 0})) << "the queue's own object";
  EXPECT_EQ(commands[1], (std::vector<u32>{0xD0D0, q2, 5, 0, 0, 0, 7, 0})) << "no handle: no texture";
  // Batches are found by slot number, not by draw count: slot 2 uses set + 5324 + 416 although it
  // is the second one drawn.
  EXPECT_EQ(batches, (std::vector<u32>{set + 5324, set + 5324 + 2 * 208}));
  EXPECT_EQ(g.Read<u32>(context + 19280), 0x3F000000u);
  EXPECT_EQ(g.Read<float>(context + 18544), 0.75f);
  EXPECT_EQ(g.Read<float>(context + 18480), 1.0f) << "the float rows";
  EXPECT_EQ(g.Read<float>(context + 18528), 0.0f);

  // The context's texture wins unless the draw is flat; flat takes the substitute.
  g.Write<u32>(context + 19372, 0xCAFE);
  commands.clear();
  Draw(0, 0, 0);
  // Slot 0's queue still has its own live texture here, so this also shows that the context's
  // texture overrides the queue's.
  EXPECT_EQ(commands[0][5], 0xCAFEu);
  commands.clear();
  order.clear();
  Draw(0, 0, 1);
  EXPECT_EQ(commands[0][5], kSubstitute);
  EXPECT_EQ(commands[1][5], kSubstitute);
  EXPECT_EQ(g.Read<u8>(kSubstitute + 109), 1u);
  EXPECT_NE(g.Read<u32>(kSubstitute + 92) & 0x80, 0u);
  // The list is not cleared between the three draws, so a single entry proves that later draws did
  // not register again.
  EXPECT_EQ(exit_routines, (std::vector<u32>{0x823B36E0})) << "built and registered once";
}

TEST_F(PreparedBatchesTest, AnOffsetMovesTheMatrixInItsOwnXzPlane) {
  Slot(0, true);
  struct Case {
    float dx, dz;
    float x, y, z;  // row 3 of the matrix handed to the parameter rows
  };
  // Row 3 = (dx, 0, dz) x the matrix: dx along row 0 (0, 1, 0), dz along row 2 (0, 0, 1).
  const Case cases[] = {{0, 0, 10, 20, 30}, {2, 3, 10, 22, 33}, {-1.5f, 0, 10, 18.5f, 30}};
  for (const Case& c : cases) {
    // Each case starts from the set's stored matrix. The offset (2, 3) gives (10, 20 + 2, 30 + 3);
    // had it accumulated, the third case would not return to z = 30.
    Draw(c.dx, c.dz, 0);
    EXPECT_EQ(g.Read<float>(context + 18464), c.x) << c.dx;
    EXPECT_EQ(g.Read<float>(context + 18468), c.y) << c.dx;
    EXPECT_EQ(g.Read<float>(context + 18472), c.z) << c.dx;
    EXPECT_EQ(g.Read<float>(context + 18416 + 4), 1.0f) << "row 0 unchanged";
  }
}

}  // namespace
}  // namespace corvale::guest::render
