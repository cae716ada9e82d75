// What the script core's loaders, small classes and record initialisers ask
// of the areas around them: every routine they call at a guest address is
// bound, and the stand-ins that can act on guest memory do what they state.
#include <gtest/gtest.h>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::script {
namespace {

using guest::testing::GuestTest;

constexpr u32 kNeighbourRoutines[] = {
    // Game application and main loop (the game-session constructor is the
    // application's own, and not here yet).
    0x82266850, 0x82265050, 0x82267060,
    // Engine object base classes, object memory and game clock.
    0x820A0520, 0x820A45F8, 0x820A4650, 0x820A7AC0, 0x820A7220, 0x820A9F10, 0x820A23E0, 0x820A2858, 0x820A8D70,
    0x820A5150, 0x820AC340, 0x820AC338, 0x820A7840, 0x820A2CF8, 0x820AA1A8, 0x820A9938, 0x820A3F38, 0x820A3FB8,
    0x820A2438, 0x820A2588, 0x820A2620, 0x820A2138, 0x820A1D70, 0x8209FE18, 0x820A3110, 0x820A7B40, 0x820A8DC0,
    0x820A5F90, 0x820A3C68, 0x820A55C8, 0x820A5568, 0x820A3B50, 0x820A54E8, 0x820A5468, 0x8209FCE0, 0x8209FD38,
    0x820A5630, 0x820A3DD0, 0x820A6A00, 0x820A0730, 0x8209FC68, 0x820AA1C0, 0x820AA7B8, 0x820A0B38, 0x820A3A78,
    0x820A0470, 0x820A3A00, 0x820A4518,
    // Scene renderer.
    0x820EB300, 0x8210E450, 0x821486C8, 0x82145448, 0x82151CA8, 0x82145F80, 0x82149A88,
    // Spatial nodes, transform helpers and render-context parameters.
    0x820BC658, 0x820BC3E8, 0x820B30D0, 0x820B71B8, 0x820B3F98, 0x820B96D0, 0x820B9600, 0x820B3208, 0x820B32F8,
    0x820B3720, 0x820BA280,
    // Spatial-node and float-parameter loadable classes (the first attached-
    // node switch belongs to those classes' own levels).
    0x820D34A8, 0x820D9740, 0x820D5608, 0x820D5870, 0x820D4810, 0x820D48D8, 0x820D49A0, 0x820D6020, 0x820D5960,
    0x820D9AE8,
};

class LoaderCalleesTest : public GuestTest {};

TEST_F(LoaderCalleesTest, EveryRoutineIsBound) {
  for (const u32 address : kNeighbourRoutines) EXPECT_NE(env.LinkedBody(address), nullptr) << std::hex << address;
}

TEST_F(LoaderCalleesTest, MatricesCompareValueByValue) {
  for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(0x820017A0 + i, static_cast<u8>(i));  // every lane from A
  const u32 a = env.Alloc(64), b = env.Alloc(64);
  for (u32 i = 0; i < 16; ++i) {
    g.Write<float>(a + 4 * i, static_cast<float>(i));
    g.Write<float>(b + 4 * i, static_cast<float>(i));
  }
  EXPECT_EQ(env.Call<u32>(0x820B32F8, a, b), 1u);
  g.Write<float>(b + 60, 0.5f);
  EXPECT_EQ(env.Call<u32>(0x820B32F8, a, b), 0u);
  g.Write<float>(a + 60, -0.0f);
  g.Write<float>(b + 60, 0.0f);
  EXPECT_EQ(env.Call<u32>(0x820B32F8, a, b), 1u) << "compared as floats";
}

TEST_F(LoaderCalleesTest, FlaggedEntriesSetAndClearTheirFlags) {
  const u32 entry = env.Alloc(16);
  struct Case {
    u16 before;
    u32 set, clear;
    u16 after;
  };
  for (const Case& c : {Case{0x00F0, 0x0003, 0x0010, 0x00E3}, Case{0x0001, 0x0000, 0x0001, 0x0000},
                        Case{0x8000, 0x0100, 0x0100, 0x8000}}) {
    g.Write<u16>(entry + 8, c.before);
    g.Write<u16>(entry + 10, 0xABCD);
    env.Call(0x820BC3E8, entry, c.set, c.clear);
    EXPECT_EQ(g.Read<u16>(entry + 8), c.after);
    EXPECT_EQ(g.Read<u16>(entry + 10), 0xABCDu);
  }
}

TEST_F(LoaderCalleesTest, SlotHoldersNameTheirSelectedSlotObject) {
  auto& as_self = env.AddFake("slot 15");
  auto& as_other = env.AddFake("slot 16");
  as_self.Returns(0x1515);
  as_other.Returns(0x1616);
  const u32 vtable = env.Alloc(4 * 20);
  g.Write<u32>(vtable + 4 * 15, as_self.address());
  g.Write<u32>(vtable + 4 * 16, as_other.address());
  const u32 slot_object = env.Alloc(16);
  g.Write<u32>(slot_object, vtable);
  const u32 block = env.Alloc(16);
  g.Write<u32>(block, 2);
  g.Write<u32>(block + 4, 0);
  g.Write<u32>(block + 8, slot_object);
  const u32 holder = env.Alloc(512);
  g.Write<u32>(holder + 492, block + 4);
  struct Case {
    s8 selected;
    u32 slot_object, or_self_flag1, or_self_flag0;
  };
  for (const Case& c : {Case{-1, 0, holder, holder}, Case{0, 0, 0, 0}, Case{1, slot_object, 0x1515, 0x1616},
                        Case{2, 0, 0, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.selected));
    g.Write<s8>(holder + 500, c.selected);
    EXPECT_EQ(env.Call<u32>(0x820D5608, holder), c.slot_object);
    EXPECT_EQ(env.Call<u32>(0x820D5870, holder, u8{1}), c.or_self_flag1);
    EXPECT_EQ(env.Call<u32>(0x820D5870, holder, u8{0}), c.or_self_flag0);
  }
  EXPECT_EQ(as_self.calls().at(0).r[1], holder);
}

TEST_F(LoaderCalleesTest, StandInsAnswerNone) {
  env.PutTitle<float>(0x82000A0C, 0.25f);
  const u32 node = env.Alloc(200), out = env.Alloc(8);
  for (const u32 index : {0x820D4810u, 0x820D48D8u, 0x820D49A0u}) EXPECT_EQ(env.Call<s32>(index, node), -1);
  g.Write<u32>(out, 0x1234);
  env.Call(0x820D6020, node, 7u, out);
  EXPECT_EQ(g.Read<u32>(out), 0u);
  env.Call(0x820D9AE8, node, u8{1});
  EXPECT_EQ(g.Read<u8>(node + 120), 1);
  EXPECT_EQ(env.Call<float>(0x820B9600, node), 0.25f) << "the neutral value";
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script
