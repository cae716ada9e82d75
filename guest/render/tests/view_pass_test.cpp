// Begin and finish of an off-screen view pass: nothing without a colour
// surface, clear versus feedback by mode and entry, and the planar and cube
// effect passes with the effect-target global set only while they run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render {
namespace {

// Runs the routine at kBeginViewPass against fakes of the bind, finish, planar and cube routines
// and of one virtual method. Each fake appends a text line built from its argument registers to a
// shared log, and the tests compare that log, so both the arguments and the order of calls are
// checked. SetUp lays out the object, the target and two live materials in guest memory; a test
// then marks an entry with SetEntry and starts the pass through Begin, which places two more words
// on the guest stack before the call.
inline constexpr u32 kBeginViewPass = 0x8214AD80;
inline constexpr u32 kBind = 0x820E2F10, kFinish = 0x820B0018, kPlanar = 0x82144340, kCube = 0x82144730;
inline constexpr u32 kEffectTarget = 0x8244DEB8, kServices = 0x8244DEA4, kHandles = 0x82420300;
inline constexpr u32 kSurface = 0x40A00000;

class ViewPassTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    // The viewport comes by address in r10, so its four words are read while the call runs. r5 is
    // left out of the line, so no test depends on it.
    env.FakeAt(kBind).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const u32 v = c.r10.u32;
      log.push_back("bind " + Words({c.r3.u32, c.r4.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32}) + " viewport " +
                    Words({guest.Read<u32>(v), guest.Read<u32>(v + 4), guest.Read<u32>(v + 8),
                           guest.Read<u32>(v + 12)}));
    });
    env.FakeAt(kFinish).Does([this](PPCContext& c, u8*) { log.push_back("finish " + Words({c.r3.u32, c.r4.u32, c.r5.u32})); });
    env.FakeAt(kPlanar).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      log.push_back("planar " + Words({c.r3.u32, c.r4.u32, c.r5.u32}) + " rect " + Rect(guest, c.r6.u32) + " bias " +
                    std::to_string(guest.Read<float>(c.r7.u32)) + "," + std::to_string(guest.Read<float>(c.r7.u32 + 4)) +
                    " scale " + std::to_string(guest.Read<float>(c.r8.u32)) + "," +
                    std::to_string(guest.Read<float>(c.r8.u32 + 4)) + " global " +
                    std::to_string(guest.Read<u32>(kEffectTarget)));
    });
    env.FakeAt(kCube).Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      log.push_back("cube " + Words({c.r3.u32, c.r5.u32, c.r6.u32}) + " rect " + Rect(guest, c.r7.u32) + " global " +
                    std::to_string(guest.Read<u32>(kEffectTarget)));
    });
    context = env.Alloc(sizeof(RenderContext));
    object = env.Alloc(640);
    const u32 table = env.Alloc(256);
    g.Write<u32>(object, table);
    // Offset 192 is slot 48 of the table (192 / 4). Its answer picks the effect: 0 leads to the
    // planar routine, 1 to the cube routine.
    g.Write<u32>(table + 192, env.AddFake().Does([this](PPCContext& c, u8*) {
      log.push_back("kind " + std::to_string(c.r4.u32));
      c.r3.u64 = cube_answer;
    }).address());
    target = env.Alloc(800);
    g.Write<u32>(target + 748, 256);
    g.Write<u32>(target + 752, 128);
    for (u32 i = 0; i < 4; ++i) SetEntry(i, false);
    services = env.Alloc(512);
    g.Write<u32>(kServices, services);
    planar_material = env.Alloc(128);
    // A handle's low half is the table index, and the whole word must equal the one at +68 of the
    // object found there: 0x00030005 reaches slot 5 and matches, while 0x00090005 reaches the same
    // slot but resolves to nothing.
    g.Write<u32>(planar_material + 68, 0x00030005);
    g.Write<u32>(kHandles + 4 * 5, planar_material);
    g.Write<u32>(services + 440, 0x00030005);
    cube_material = env.Alloc(128);
    g.Write<u32>(cube_material + 68, 0x00040006);
    g.Write<u32>(kHandles + 4 * 6, cube_material);
    g.Write<u32>(services + 444, 0x00040006);
    g.Write<u32>(kEffectTarget, 0);
  }
  // Entries are 16 bytes each from +556 and count as live only when words 0, 8 and 12 are all
  // non-zero. A dead entry loses just dead_word: SetEntry(2, false, 12) fills +588 and +596 and
  // zeroes +600.
  void SetEntry(u32 i, bool live, u32 dead_word = 8) {
    const u32 e = object + 556 + 16 * i;
    for (u32 w : {0u, 8u, 12u}) g.Write<u32>(e + w, live || w != dead_word ? target : 0);
  }
  u32 Begin(u32 flag, u32 mode, u32 index, u32 surface = kSurface) {
    // Eight arguments travel in r3 to r10; the two further words are read from the caller's stack
    // at +84 and +92, so they must be written before the call.
    g.Write<u32>(ctx.r1.u32 + 84, 0x7777);
    g.Write<u32>(ctx.r1.u32 + 92, surface);
    return env.Call<u32>(kBeginViewPass, object, context, 0x11u, flag, mode, index, 0x22u, 64u);
  }
  static std::string Words(std::initializer_list<u32> words) {
    std::string s;
    for (u32 w : words) s += (s.empty() ? "" : ",") + std::to_string(w);
    return s;
  }
  static std::string Rect(Guest& guest, u32 at) {
    return Words({guest.Read<u32>(at), guest.Read<u32>(at + 4), guest.Read<u32>(at + 8), guest.Read<u32>(at + 12)});
  }
  std::string BindLine(u32 clear) const {
    return "bind " + Words({context, kSurface, clear, clear, 0, 0xFFFFFFFFu}) + " viewport 0,0,64,64";
  }
  std::vector<std::string> log;
  u32 context = 0, object = 0, target = 0, services = 0, planar_material = 0, cube_material = 0, cube_answer = 0;
};

TEST_F(ViewPassTest, AZeroColourSurfaceNeitherBeginsNorFinishes) {
  // The entry is live and the mode is 4, so the zero surface alone stops both the begin and the
  // finish.
  SetEntry(1, true);
  EXPECT_EQ(Begin(1, 4, 1, 0), 0u);
  EXPECT_EQ(Begin(0, 4, 1, 0), 0u);
  EXPECT_TRUE(log.empty());
}

TEST_F(ViewPassTest, FinishingResolvesTheSurfaceWithTheWordHandedThrough) {
  EXPECT_EQ(Begin(0, 4, 0), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"finish " + Words({context, kSurface, 0x22})}));
}

TEST_F(ViewPassTest, OnlyModeFourWithALiveEntryRefillsInsteadOfClearing) {
  struct Case {
    u32 mode;
    bool live;
    u32 dead_word;
    bool feedback;
  };
  // The first case is live, so its dead word is ignored; the next three each zero a different word
  // of the entry; the last two keep a live entry but use another mode.
  const Case cases[] = {{4, true, 0, true},   {4, false, 0, false}, {4, false, 8, false},
                        {4, false, 12, false}, {3, true, 0, false},  {0, true, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode * 100 + c.live * 10 + c.dead_word);
    log.clear();
    SetEntry(2, c.live, c.dead_word);
    EXPECT_EQ(Begin(1, c.mode, 2), 1u);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), BindLine(c.feedback ? 0 : 1));
    // Feedback logs bind, kind and effect; a clearing begin stops after the bind.
    EXPECT_EQ(log.size(), c.feedback ? 3u : 1u);
  }
}

TEST_F(ViewPassTest, TheEffectPassDrawsTheEntrysImageWithTheGlobalSetOnlyMeanwhile) {
  const std::string rect = " rect 0,0,256,128";
  const std::string global = " global " + std::to_string(target);
  struct Case {
    u32 cube;
    bool stale;
    std::string effect;
  };
  // A stale handle does not cancel the pass: the effect routine is still called, with 0 in place
  // of the material.
  const std::vector<Case> cases = {
      {0, false, "planar " + Words({context, 0x11, planar_material}) + rect + " bias 0.000000,0.000000 scale 1.000000,1.000000" + global},
      {0, true, "planar " + Words({context, 0x11, 0}) + rect + " bias 0.000000,0.000000 scale 1.000000,1.000000" + global},
      {1, false, "cube " + Words({context, cube_material, 0x22}) + rect + global},
      {1, true, "cube " + Words({context, 0, 0x22}) + rect + global},
  };
  SetEntry(3, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cube * 10 + c.stale);
    log.clear();
    cube_answer = c.cube;
    g.Write<u32>(services + 440, c.stale ? 0x00090005 : 0x00030005);
    g.Write<u32>(services + 444, c.stale ? 0 : 0x00040006);
    EXPECT_EQ(Begin(1, 4, 3), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{BindLine(0), "kind 3", c.effect}));
    EXPECT_EQ(g.Read<u32>(kEffectTarget), 0u);
  }
}

}  // namespace
}  // namespace corvale::guest::render
