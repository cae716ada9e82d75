// What the session services, the service-area classes and the threaded
// service ask of the areas around them: every routine named at a guest
// address is bound, the least forms answer "nothing done", and the stand-ins
// that can act on guest memory do what they state.
#include <gtest/gtest.h>

#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

constexpr u32 kNeighbourRoutines[] = {
    // Platform front end.
    0x820AEAA0, 0x820E1578, 0x820E1618, 0x820E3F20, 0x820B20B8, 0x820B1FD0, 0x820E3268, 0x820E0B50, 0x820E0C38,
    0x820E0BB8, 0x820B2AF0, 0x820DEF60, 0x820DE6F0, 0x820DE818, 0x820DEB70, 0x820DD6E8, 0x820DF560, 0x820E2E00,
    0x820E1F40, 0x820AF650,
    // Scene renderer: the screen size.
    0x820B1358,
    // Effect definitions, float tracks and material binding sets (Class563's
    // getter is declared: its registration is not known).
    0x821254F8, 0x8212A5B0, 0x82125720, 0x8212B140, 0x8212EFF8, 0x82125C48,
    // Spatial-node and float-parameter loadable classes.
    0x820D3A78, 0x820D3158, 0x820D33A8, 0x820D81D0, 0x820D65D8, 0x820D3428, 0x820D62E0, 0x820D9AE8, 0x820D8EF0,
    0x820D7E70, 0x820D7D98, 0x820D6CD0, 0x820DBEC8, 0x820DC5D8, 0x820DB6E0, 0x820D58C8, 0x820D5870,
    // Renderable object classes.
    0x82134CA0, 0x821377C8,
    // Script op classes, first part.
    0x8218EF30, 0x8218DF98, 0x8218D638, 0x8218C5C0, 0x8218AF00, 0x8218E710, 0x8218CD70, 0x8218ABE8, 0x8218CDC8,
    0x8218B008, 0x82188D28, 0x8218B2D0, 0x8218ACB0, 0x8218CF70, 0x8218BD80,
    // Element record helpers and small typed classes.
    0x821D90B0, 0x821D9100, 0x821A1FE8, 0x821A3D60, 0x821D0648, 0x8219BAD8, 0x8219D030, 0x821D5948, 0x821A10B8,
    0x821A0DD8, 0x821A0C10, 0x821D4880, 0x821D48C8, 0x821A0880, 0x821D19D0, 0x821D18E8, 0x8219B418,
    // The world record lookup.
    0x821CD4F0,
};

// The least forms added for these routines (the platform's array, record and
// texture-source copies, growable-list count, slot release, texture-slot
// unbinding and the slot tables' set-up now have their bodies): each answers 0 and does nothing.
constexpr u32 kLeastForms[] = {
    0x8218B2D0, 0x821D4880, 0x821D48C8,
};

class SessionCalleesTest : public testing::ObjectWorldTest {};

TEST_F(SessionCalleesTest, EveryRoutineIsBoundAndTheLeastFormsDoNothing) {
  for (const u32 address : kNeighbourRoutines) {
    EXPECT_NE(env.LinkedBody(address), nullptr) << std::hex << address;
  }
  const u32 scratch = env.Alloc(64);
  for (const u32 address : kLeastForms) {
    ctx.r3.u64 = 0x1234;
    ctx.f[1] = 9.0;
    EXPECT_EQ(env.Call<u32>(address, scratch, scratch, scratch), 0u) << std::hex << address;
    EXPECT_EQ(ctx.f[1], 0.0) << std::hex << address;
  }
  for (u32 i = 0; i < 64; i += 4) EXPECT_EQ(g.Read<u32>(scratch + i), 0u);
}

TEST_F(SessionCalleesTest, TheStandInsThatAct) {
  EXPECT_EQ(env.Call<u32>(0x82188D28), 2u);  // ReturnTwo
  // A key of two zero words names no packed entry, which is not slot 0.
  const u32 zero_key = env.Alloc(8);
  EXPECT_EQ(env.Call<s32>(AddressOf(guest::script::routine::FindPackedEntry), 0u, zero_key), -1);

  const u32 from = env.Alloc(16), to = env.Alloc(16);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(from + 4 * i, 0x100 + i);
  env.Call(0x820B1FD0, to, from);  // three words
  EXPECT_EQ(g.Read<u32>(to + 8), 0x102u);
  EXPECT_EQ(g.Read<u32>(to + 12), 0u);

  g.Write<u32>(0x824127E4, 1280);
  g.Write<u32>(0x824127E8, 720);
  env.Call(0x820B1358, to, to + 4);
  EXPECT_EQ(g.Read<u32>(to), 1280u);
  EXPECT_EQ(g.Read<u32>(to + 4), 720u);

  struct Find {
    u32 value;
    s32 index;
  };
  const u32 object = env.Alloc(200);
  g.Write<u32>(object + 172, Counted({7, 9, 11}, 0xC0000000));
  for (const Find c : {Find{7, 0}, Find{11, 2}, Find{8, -1}}) {
    EXPECT_EQ(env.Call<s32>(0x8218CD70, object, c.value), c.index) << c.value;
  }
  g.Write<u32>(object + 172, 0);
  EXPECT_EQ(env.Call<s32>(0x8218CD70, object, 7u), -1);
}

}  // namespace
}  // namespace corvale::guest::script
