// Session globals and services: the activity filter, camera stacks, view
// layouts, the managers' step, teardown, state-flag queries, the
// pending-event batch, the time step; and the world-object helpers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "guest/script/services/services.h"
#include "guest/script/tests/object_world.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Stride from one camera stack to the next in the block of five. The per-stack bytes that the
// tests set at +18896 and +18897 fall in the last 16 bytes of a stack.
constexpr u32 kStackSize = 18912;
// Offset of the state record inside a stack. The global camera's record at kWaitScreenSource has
// the same layout: the tests use +11, +63, +112, +212 and +216 on either kind.
constexpr u32 kStackState = 6208;

// Gives each test a fresh block of five camera stacks. The guest routines find the block through
// the kCameraStacks global, so a test changes a stack by writing to guest memory at Stack(k) plus
// an offset.
class SessionTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    stacks = env.Alloc(kStackSize * 5);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
  }
  // Guest address of stack k. The index is not checked; only 0 to 4 lie inside the block that
  // SetUp allocates.
  u32 Stack(u32 k) const { return stacks + kStackSize * k; }
  u32 stacks = 0;
};

// ---------------------------------------------------------------------------
// Activity filter and the state-flag queries.

TEST_F(SessionTest, ObjectActivityUnderTheGroupFilter) {
  const u32 state = env.Alloc(400);
  g.Write<u32>(guest::core::title::kGlobalStateObject, state);
  // One row per rule. filter goes to the net-mode word, flags and group into the object, current
  // to the local participant, and state_flags into the global state object. With the filter on, an
  // object is active through its own flags, through the state flags when its group is 0, or when
  // group equals current.
  struct Case {
    u32 filter;
    u32 flags;
    s8 group;
    s32 current;
    u32 state_flags;
    u32 active;
  };
  // The first row has group 5 against participant 1 and is still active, so a filter of 0
  // overrides the group test. The two 0x4000 and 0xC000 rows keep group 0 against participant 3,
  // where equality cannot help: both 0x8000 and 0x4000 must be set in the state flags, and 0x4000
  // alone is not enough.
  const Case cases[] = {
      {0, 0, 5, 1, 0, 1},            // filter off: everything is active
      {1, 0x10000, 5, 1, 0, 1},      // always-active flags
      {1, 0x4000, 5, 1, 0, 1},
      {1, 0, 0, 3, 0xC000, 1},       // group 0 with both state flags
      {1, 0, 0, 3, 0x4000, 0},       // only one of them
      {1, 0, 0, 0, 0, 1},            // group 0 in group 0
      {1, 0, 2, 2, 0, 1},
      {1, 0, 2, 3, 0, 0},
      {1, 0, -1, -1, 0, 1},          // a byte of 0xFF is -1
      {1, 0, -1, 255, 0, 0},
  };
  for (const Case& c : cases) {
    const u32 object = env.Alloc(200);
    g.Write<u32>(guest::core::title::kNetModeWord, c.filter);
    g.Write<u32>(object + 140, c.flags);
    // The group is a signed byte compared with a 32-bit participant, so it must be sign-extended.
    // The byte 0xFF has to match -1 and not 255; a zero-extending load would swap the answers of
    // the last two rows.
    g.Write<s8>(object + 150, c.group);
    g.Write<s32>(guest::script::title::kLocalParticipant, c.current);
    g.Write<u32>(state + 360, c.state_flags);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsObjectActive), object), c.active)
        << c.filter << " " << c.flags << " " << int{c.group} << " " << c.current;
  }
}

// Fixes the masks behind the three queries. The rows fit these rules: the first needs 0x4000 and
// 0x2000 together, the B query needs 0x4000 and 0x1000 together or else 0x200000 alone, and the C
// query needs 0x8000 and 0x4000 together. 0x3000 fails all three because 0x4000 is missing, while
// 0xF000 satisfies all three.
TEST_F(SessionTest, StateFlagQueries) {
  struct Case {
    u32 flags;
    u32 a, b, c;  // IsGlobalStateFlagSet, ...B, ...C
  };
  const u32 state = env.Alloc(400);
  for (const Case c : {Case{0x6000, 1, 0, 0}, Case{0x5000, 0, 1, 0}, Case{0x200000, 0, 1, 0}, Case{0xC000, 0, 0, 1},
                       Case{0x4000, 0, 0, 0}, Case{0xF000, 1, 1, 1}, Case{0x3000, 0, 0, 0}}) {
    // The pointer has to be stored again in each round because the end of the loop body sets it to
    // 0.
    g.Write<u32>(guest::core::title::kGlobalStateObject, state);
    g.Write<u32>(state + 360, c.flags);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsGlobalStateFlagSet)), c.a) << std::hex << c.flags;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsGlobalStateFlagSetB)), c.b) << std::hex << c.flags;
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsGlobalStateFlagSetC)), c.c) << std::hex << c.flags;
    g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
    // With no global state object the queries must answer 0. The three answers are ORed, so one
    // non-zero answer is enough to fail, whatever flags the unlinked object still holds.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsGlobalStateFlagSet)) | env.CallAt<u32>(AddressOf(guest::script::routine::IsGlobalStateFlagSetB)) |
                  env.CallAt<u32>(AddressOf(guest::script::routine::IsGlobalStateFlagSetC)),
              0u);
  }
}

TEST_F(SessionTest, SlotFlagTestAndFloatLevels) {
  // The rows fit this reading: without flag 0x2 the answer is 0, and with 0x2 but not 0x4 it is 1.
  // With both, a count decides: the used slots when the filter is 0, the slot counter when it is
  // 1. One used slot gives 1, two or six give 0; a counter of 0 gives 1 and a counter of 1 gives
  // 0.
  struct Slot {
    u32 flags;
    u32 filter;
    s32 counter;
    int used;  // slot words that are non-negative
    u32 answer;
  };
  // Two rows set the unused source to a value that would change the result. Slot{0x6, 1, 1, 0, 0}
  // has no used slots but a counter of 1, and Slot{0x6, 1, 0, 1, 1} has one used slot but a
  // counter of 0; with the filter on, both follow the counter.
  for (const Slot c : {Slot{0x0, 0, 0, 0, 0}, Slot{0x4, 0, 0, 0, 0}, Slot{0x2, 1, 5, 8, 1}, Slot{0x6, 0, 0, 6, 0},
                       Slot{0x6, 0, 0, 1, 1}, Slot{0x6, 1, 1, 0, 0}, Slot{0x6, 1, 0, 1, 1}, Slot{0x6, 0, 3, 2, 0}}) {
    const u32 object = env.Alloc(400);
    g.Write<u32>(object + 352, c.flags);
    g.Write<u32>(guest::core::title::kNetModeWord, c.filter);
    g.Write<s32>(guest::script::title::kSlotCounter, c.counter);
    // A slot word counts as used when it is non-negative, so 0 is a valid entry. For used = 2 the
    // eight words become 0, 1 and then six times -1.
    for (int i = 0; i < 8; ++i) g.Write<s32>(guest::core::title::kPadOwner + 4 * i, i < c.used ? i : -1);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::SlotFlagTest), object), c.answer) << c.flags << " " << c.used;
  }

  const float levels[5] = {0.25f, -1.0f, 2.0f, 8.0f, 0.5f};
  for (int i = 0; i < 5; ++i) env.PutTitle<float>(title::kFloatLevels[i], levels[i]);
  struct Level {
    float value;
    s32 index;
  };
  // The lookup is by exact equality, and 0 has two meanings: the value equals level 0, or it
  // equals no level. So 3.0 gives 0 just like 0.25. A NaN compares unequal to each level and ends
  // up with the same 0.
  for (const Level c : {Level{0.25f, 0}, Level{-1.0f, 1}, Level{2.0f, 2}, Level{8.0f, 3}, Level{0.5f, 4},
                        Level{3.0f, 0}, Level{std::nanf(""), 0}}) {
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::FloatLevelIndex), c.value), c.index) << c.value;
  }
}

// ---------------------------------------------------------------------------
// Camera stacks and view layouts.

TEST_F(SessionTest, CameraStackBusyAndActiveRecords) {
  // One busy mark is set per row. in_use is written only when a stack is chosen, so in the rows
  // for the global camera none of the five stacks is in use.
  struct Case {
    int stack;  // -1: the global camera
    u32 offset;
    bool in_use;
    u32 busy;
  };
  // Any one of the marks at +212, +11 or +63 makes a record busy. The global camera's mark counts
  // by itself, but a stack's mark counts only while that stack is in use: stack 3 with +11 set and
  // stack 1 with +212 set both give 0.
  for (const Case c : {Case{-1, 212, false, 1}, Case{-1, 11, false, 1}, Case{-1, 63, false, 1}, Case{2, 212, true, 1},
                       Case{4, 63, true, 1}, Case{3, 11, false, 0}, Case{1, 212, false, 0}}) {
    // Both areas are wiped in each round; a mark left over from the row before would keep the
    // answer at 1 and hide a wrong 0.
    std::memset(g.Host(stacks), 0, kStackSize * 5);
    std::memset(g.Host(guest::core::title::kWaitScreenSource), 0, 256);
    const u32 record = c.stack < 0 ? guest::core::title::kWaitScreenSource : Stack(c.stack) + kStackState;
    // +212 is a signed 32-bit count, while the marks at +11 and +63 are single bytes.
    if (c.offset == 212) {
      g.Write<s32>(record + 212, 1);
    } else {
      g.Write<u8>(record + c.offset, 1);
    }
    if (c.stack >= 0) g.Write<u8>(Stack(c.stack) + 18896, c.in_use ? 1 : 0);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsAnyCameraStackBusy)), c.busy) << c.stack << " " << c.offset;
  }
  // A negative busy count is not busy.
  std::memset(g.Host(guest::core::title::kWaitScreenSource), 0, 256);
  // The count must be tested as greater than zero, not as non-zero; -3 would pass a non-zero test.
  g.Write<s32>(guest::core::title::kWaitScreenSource + 212, -3);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsAnyCameraStackBusy)), 0u);

  std::memset(g.Host(stacks), 0, kStackSize * 5);
  for (u32 k : {0u, 2u, 4u}) {
    g.Write<u8>(Stack(k) + 18896, 1);
    g.Write<u8>(Stack(k) + 18897, 1);
    for (u32 i = 0; i < 64; ++i) g.Write<u8>(Stack(k) + 4800 + i, static_cast<u8>(k * 64 + i));
  }
  // The collector needs both bytes, +18896 and +18897. Stack 1 gets only the first of them and
  // stack 2 loses the second, so of the four stacks in use just 0 and 4 qualify.
  g.Write<u8>(Stack(1) + 18896, 1);  // in use but not active
  g.Write<u8>(Stack(2) + 18897, 0);  // active byte cleared
  // Room for the largest result, five records of 64 bytes.
  const u32 out = env.Alloc(64 * 5);
  // The answer is the number of records copied. They are packed in stack order, so stack 4's
  // record lands at +64, directly behind stack 0's, with no gap for the stacks skipped between
  // them.
  ASSERT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CollectActiveCameraRecords), out), 2u);
  EXPECT_EQ(std::memcmp(g.Host(out), g.Host(Stack(0) + 4800), 64), 0);
  EXPECT_EQ(std::memcmp(g.Host(out + 64), g.Host(Stack(4) + 4800), 64), 0);
}

// Fixture for SetViewLayout on a fixed screen size. It replaces three guest routines that the
// layout code calls, so a rectangle can be followed from the integer view (ViewRect) to the float
// state record (StateRect) without the real camera mathematics.
class ViewLayoutTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // These two words hold the screen width and height from which the expected rectangles are
    // derived.
    g.Write<u32>(0x824127E4, 1280);
    g.Write<u32>(0x824127E8, 720);
    // The camera view's reset clears the temporary; the view vectors are the
    // rectangle's words as floats, so each state record shows its view.
    env.FakeAt(0x82143D10, "reset").Does([](PPCContext& c, u8* b) { std::memset(b + c.r3.u32, 0, 1024); });
    env.FakeAt(0x82125C48, "attached transform");
    // r3 is the view, with its four integer rectangle words from +8 on, and r4 is the output for
    // four floats. Whole numbers up to 1280 are exact in a float, so StateRect can cast them back
    // and compare them without a tolerance.
    env.FakeAt(0x820A0470, "view vectors").Does([](PPCContext& c, u8* b) {
      Guest gg(c, b);
      for (u32 i = 0; i < 4; ++i) gg.Write<float>(c.r4.u32 + 4 * i, static_cast<float>(gg.Read<s32>(c.r3.u32 + 8 + 4 * i)));
    });
    // The word at +112 is set on the global camera's record as well as on the stacks' records, so
    // it cannot be the reason why the global record ends up without a rectangle.
    for (u32 k = 0; k < 5; ++k) g.Write<u32>(Stack(k) + kStackState + 112, 1);
    g.Write<u32>(guest::core::title::kWaitScreenSource + 112, 1);
  }
  // Reads x, y, width and height as integers from +8 of the view embedded at +4560 in stack k.
  std::vector<s32> ViewRect(u32 k) {
    std::vector<s32> r;
    for (u32 i = 0; i < 4; ++i) r.push_back(g.Read<s32>(Stack(k) + 4560 + 8 + 4 * i));
    return r;
  }
  // Reads the rectangle back from +216 of a state record, where the faked view-vector routine
  // leaves it as floats. It takes a record address rather than a stack index so that it also works
  // for the global camera.
  std::vector<s32> StateRect(u32 record) {
    std::vector<s32> r;
    for (u32 i = 0; i < 4; ++i) r.push_back(static_cast<s32>(g.Read<float>(record + 216 + 4 * i)));
    return r;
  }
};

TEST_F(ViewLayoutTest, LayoutsOfA1280By720Screen) {
  using R = std::vector<s32>;
  const R whole{0, 0, 1280, 720};
  // views is the number of stacks the layout puts in use. rects still has four entries, because
  // the routine fills the rectangles of the first four stacks whether they are in use or not.
  struct Case {
    u32 layout;
    u32 views;
    R rects[4];
  };
  // In layouts 1 and 2 the unused views 2 and 3 repeat rectangles 0 and 1. Layout 4 puts one large
  // view beside a column of three: two thirds of 1280 is 853.33, which appears as 854, leaving
  // 1280 - 854 = 426 for the column, whose views are 720 / 3 = 240 high. Layout 5 has the same
  // rectangles as layout 0 but puts no stack in use.
  const Case cases[] = {
      {0, 1, {whole, whole, whole, whole}},
      {1, 2, {{0, 0, 1280, 360}, {0, 360, 1280, 360}, {0, 0, 1280, 360}, {0, 360, 1280, 360}}},
      {2, 2, {{0, 0, 640, 720}, {640, 0, 640, 720}, {0, 0, 640, 720}, {640, 0, 640, 720}}},
      {3, 4, {{0, 0, 640, 360}, {640, 0, 640, 360}, {0, 360, 640, 360}, {640, 360, 640, 360}}},
      {4, 4, {{0, 0, 854, 720}, {854, 0, 426, 240}, {854, 240, 426, 240}, {854, 480, 426, 240}}},
      {5, 0, {whole, whole, whole, whole}},
  };
  for (const Case& c : cases) {
    for (const u32 filter : {0u, 1u}) {
      SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " filter " << filter);
      g.Write<u32>(guest::core::title::kNetModeWord, filter);
      // Bit 0x8 starts clear with the filter off and set with it on. The bits 0xF0 must come
      // through unchanged.
      g.Write<u32>(guest::core::title::kViewSettingWordB, 0xF0 | (filter ? 0x8 : 0));
      // 7 is neither of the two possible results, so finding 0 or 1 afterwards proves that the
      // byte was written.
      g.Write<u8>(guest::script::title::kSingleView, 7);
      env.Call(AddressOf(guest::script::routine::SetViewLayout), c.layout);
      EXPECT_EQ(g.Read<u32>(guest::script::title::kViewLayout), c.layout);
      for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(g.Read<u8>(Stack(k) + 18896), k < c.views ? 1 : 0) << k;
        EXPECT_EQ(ViewRect(k), c.rects[k]) << k;
        // Bit 0x40 in the view's first word is expected on the first four views, including those
        // that are not in use.
        EXPECT_NE(g.Read<u32>(Stack(k) + 4560) & 0x40, 0u);
        EXPECT_EQ(StateRect(Stack(k) + kStackState), c.rects[k]) << k;
      }
      // The fifth stack is not put in use by any of these layouts.
      EXPECT_EQ(g.Read<u8>(Stack(4) + 18896), 0);
      // Zero views count as single too, so layout 5 gives 1 just like layout 0.
      EXPECT_EQ(g.Read<u8>(guest::script::title::kSingleView), c.views <= 1 ? 1 : 0);
      const bool split = c.layout >= 1 && c.layout <= 4;
      // Bit 0x8 survives only with no split and no filter. Layout 0 with filter 0 goes from 0xF0
      // to 0xF8, and with filter 1 from 0xF8 back to 0xF0. Layout 1 ends at 0xF0 from either
      // start.
      EXPECT_EQ(g.Read<u32>(guest::core::title::kViewSettingWordB), 0xF0u | (split || filter ? 0 : 0x8));
      // The parentheses around the braced value are needed: the preprocessor does not treat braces
      // as grouping, so the commas would otherwise split the macro's arguments.
      EXPECT_EQ(StateRect(guest::core::title::kWaitScreenSource), (R{0, 0, 0, 0})) << "the global camera has no rectangle";
    }
  }
}

// ---------------------------------------------------------------------------
// The session's managers and teardown.

TEST_F(SessionTest, SessionManagerStepSelectsByTheCineIndex) {
  FakeFunction& notify = env.AddFake("slot 1");
  // The real routine must not run here. It calls slot 9 on the cine managers, and this test's
  // managers are bare memory blocks with no function table.
  FakeFunction& manager_step = env.FakeAt(AddressOf(guest::script::routine::DestroyGlobalManagers), "manager step");
  const u32 session = env.Alloc(4000);
  std::vector<u32> told;
  // The offsets form two banks that lie 216 apart: 2500, 2932, 3364 and 2716, 3148, 3580. Later
  // passes overwrite some entries of earlier ones, but each of the six words still ends up with an
  // object that has a slot 1. That is why the checks below read the expected addresses back from
  // the session.
  for (u32 offset : {2500u, 2932u, 3364u, 2716u, 3148u, 3580u}) {
    const u32 o = Object({{1, &notify}}, 64);
    g.Write<u32>(session + offset, o);
    g.Write<u32>(session + 216 + offset, Object({{1, &notify}}, 64));
  }
  // These are plain blocks without a function table, so the step may write into them but not call
  // through them; the flag it leaves at +16 is checked after the loop.
  for (u32 offset : {1852u, 2068u, 2284u}) g.Write<u32>(session + offset, env.Alloc(64));
  const u32 idle = env.Alloc(300), busy = env.Alloc(300);
  // The byte at +252 is the difference between the two cine managers, and it decides which bank
  // the step uses.
  g.Write<u8>(idle + 252, 1);
  g.Write<u32>(guest::core::title::kCineManagers, busy);
  g.Write<u32>(guest::core::title::kCineManagers + 4, idle);
  // held goes to the held-manager global, steps is the expected number of manager steps, and base
  // is 0 or 216, the bank that must be notified.
  struct Case {
    u32 index;
    u32 held;
    size_t steps;
    u32 base;
  };
  // Index 0 names the manager whose +252 byte is not set, which gives a manager step and bank 216.
  // Index 1 names the other one: bank 0, and a step only when something is held. Indexes from 2 up
  // select no manager. 0x80000000 needs the range check before scaling, since times 4 it wraps to
  // 0 in 32 bits and would read entry 0.
  for (const Case c : {Case{0, 0, 1, 216}, Case{1, 0, 0, 0}, Case{1, 1, 1, 0}, Case{2, 0, 0, 0}, Case{0x80000000, 0, 0, 0}}) {
    g.Write<u32>(guest::core::title::kCineManagerIndex, c.index);
    g.Write<u32>(guest::core::title::kHeldManagerObject, c.held);
    const size_t before = manager_step.calls().size(), told_before = notify.calls().size();
    // The returned address is 40 bytes below the first manager word of the chosen bank: 2500 -
    // 2460.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::StepSessionManagers), session), session + c.base + 2460) << c.index;
    EXPECT_EQ(manager_step.calls().size() - before, c.steps) << c.index;
    // The counts are differences because the fakes keep their calls from the earlier rows. Three
    // objects are told per step, beginning with the one at +2500 of the bank and ending with the
    // one at +3364.
    ASSERT_EQ(notify.calls().size() - told_before, 3u);
    EXPECT_EQ(notify.calls()[told_before].r[0], g.Read<u32>(session + c.base + 2500));
    EXPECT_EQ(notify.calls()[told_before + 2].r[0], g.Read<u32>(session + c.base + 3364));
  }
  for (u32 offset : {1852u, 2068u, 2284u}) EXPECT_EQ(g.Read<u32>(g.Read<u32>(session + offset) + 16), 0x20u);
}

TEST_F(SessionTest, TeardownDeletesWithoutClearingTheGlobals) {
  std::vector<u32> deleted;
  // Slot 9 is the deleting entry: r3 is the object and r4 must be 1. Recording r3 gives the order
  // of deletion as well as the set of objects, and the comparisons below depend on that order.
  FakeFunction& remove = env.AddFake("slot 9").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, 1u);
    deleted.push_back(c.r3.u32);
  });
  FakeFunction& notify = env.AddFake("slot 1");
  FakeFunction& wait = env.AddFake("slot 2");
  const u32 game = Object({{9, &remove}}), services = Object({{9, &remove}});
  g.Write<u32>(guest::core::title::kGameObject, game);
  g.Write<u32>(guest::script::title::kGameServices, services);
  env.Call(AddressOf(guest::script::routine::DeleteGameGlobals));
  EXPECT_EQ(deleted, (std::vector<u32>{game, services}));
  // The global keeps the address of the deleted object. Code that runs after this teardown cannot
  // take a non-zero kGameObject to mean that the object is alive.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kGameObject), game);

  deleted.clear();
  const u32 world = env.Alloc(4000);
  // The roles are the reverse of those in the step test: here the objects at 1852, 2068 and 2284
  // are called through slot 1, and the six blocks in the two banks only receive the flag 0x20 at
  // +16. Teardown covers both banks at once instead of choosing one.
  for (u32 offset : {1852u, 2068u, 2284u}) g.Write<u32>(world + offset, Object({{1, &notify}}, 64));
  for (u32 offset : {2500u, 2716u, 2932u, 3148u, 3364u, 3580u}) g.Write<u32>(world + offset, env.Alloc(64));
  const u32 cine = Object({{9, &remove}}), held = Object({{9, &remove}});
  // An empty cine entry is skipped and does not end the walk: the manager in the second entry is
  // still deleted, and the held object comes after it.
  g.Write<u32>(guest::core::title::kCineManagers, 0);
  g.Write<u32>(guest::core::title::kCineManagers + 4, cine);
  g.Write<u32>(guest::core::title::kHeldManagerObject, held);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::DestroyGlobalManagers), world), world + 1812);
  EXPECT_EQ(deleted, (std::vector<u32>{cine, held}));
  EXPECT_EQ(notify.calls().size(), 3u);
  for (u32 offset : {2500u, 2716u, 2932u, 3148u, 3364u, 3580u}) {
    EXPECT_EQ(g.Read<u32>(g.Read<u32>(world + offset) + 16), 0x20u) << offset;
  }

  deleted.clear();
  const u32 service = Object({{2, &wait}}, 2200);
  std::vector<u32> owned;
  // This is the expected order of deletion, which differs from the address order: +2096 and +2100
  // go before +2088 and +2092. The comparison with owned below would fail if the routine simply
  // walked upwards.
  for (u32 offset : {2084u, 2096u, 2100u, 2088u, 2092u}) {
    owned.push_back(Object({{9, &remove}}));
    g.Write<u32>(service + offset, owned.back());
  }
  env.Call(AddressOf(guest::script::routine::ClearOwnedObjects), service);
  EXPECT_EQ(wait.calls().size(), 1u);
  EXPECT_EQ(deleted, owned);
  // Unlike the game globals, the owned pointers are set to 0 once their objects are gone.
  for (u32 offset : {2084u, 2088u, 2092u, 2096u, 2100u}) EXPECT_EQ(g.Read<u32>(service + offset), 0u);
}

TEST_F(SessionTest, ListingsAndTheSlotRing) {
  const u32 out = env.Alloc(16), count = env.Alloc(4);
  // With no current session, the held object is the single entry listed. Its value is copied to
  // the output as it is; 0x1234 is not the address of an object.
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  g.Write<u32>(guest::core::title::kHeldManagerObject, 0x1234);
  env.Call(AddressOf(guest::script::routine::ListWorldAndSessionObjects), 0u, out, count);
  EXPECT_EQ(g.Read<u32>(count), 1u);
  EXPECT_EQ(g.Read<u32>(out), 0x1234u);
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  env.Call(AddressOf(guest::script::routine::ListGlobalStateObject), 0u, out, count);
  // The count still held 1 from the listing before, so reading 0 proves that the routine writes
  // the count even when it lists nothing.
  EXPECT_EQ(g.Read<u32>(count), 0u);

  // A ring of three in slot 1, then the last one alone.
  const u32 owner = env.Alloc(200);
  const u32 a = env.Alloc(32), b = env.Alloc(32), c = env.Alloc(32);
  // +12 is the forward link and +8 the backward link. Both are written here, so three calls close
  // the ring a, b, c.
  auto link = [&](u32 from, u32 to) {
    g.Write<u32>(from + 12, to);
    g.Write<u32>(to + 8, from);
  };
  link(a, b), link(b, c), link(c, a);
  g.Write<u32>(owner + 132, a);
  // Ring 1 has its head at owner + 132. Removing the head moves it to the next node, b, and joins
  // c and b in both directions.
  env.Call(AddressOf(guest::script::routine::RemoveFromSlotRing), owner, 1u, a);
  EXPECT_EQ(g.Read<u32>(owner + 132), b);
  EXPECT_EQ(g.Read<u32>(c + 12), b);
  EXPECT_EQ(g.Read<u32>(b + 8), c);
  // One 64-bit read covers both links at +8 and +12. Zero links mark a node as unlinked, which is
  // what makes the second removal of a do nothing.
  EXPECT_EQ(g.Read<u64>(a + 8), 0u);
  env.Call(AddressOf(guest::script::routine::RemoveFromSlotRing), owner, 1u, a);  // unlinked: nothing
  env.Call(AddressOf(guest::script::routine::RemoveFromSlotRing), owner, 1u, b);
  EXPECT_EQ(g.Read<u32>(owner + 132), c);
  // The last node is linked to itself, so moving the head to the next node would leave c in place;
  // the routine has to empty the head instead.
  env.Call(AddressOf(guest::script::routine::RemoveFromSlotRing), owner, 1u, c);
  EXPECT_EQ(g.Read<u32>(owner + 132), 0u);
  EXPECT_EQ(g.Read<u64>(c + 8), 0u);
}

TEST_F(SessionTest, PadIndexAndScaledTicks) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  g.Write<s32>(guest::core::title::kPadOwner, 3);
  const u32 object = env.Alloc(600);
  struct Pad {
    s32 pad;
    u8 use_owner;
    s32 answer;
  };
  // A pad index of 0 or more is returned whatever use_owner says, and 0 counts as an index. The
  // owner, 3 here, is used only for a negative pad with use_owner set; without it the -1 comes
  // back unchanged.
  for (const Pad c : {Pad{2, 0, 2}, Pad{0, 1, 0}, Pad{-1, 0, -1}, Pad{-1, 1, 3}}) {
    g.Write<s32>(object + 512, c.pad);
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::script::routine::GetPadIndexOrOwner), object, c.use_owner), c.answer) << c.pad;
  }

  const u32 platform = env.Alloc(200);
  g.Write<u32>(guest::core::title::kCameraSettings, platform);
  g.Write<float>(platform + 112, 1.5f);
  env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 1001);
  // The expected tick is the scale times the timebase frequency, 1.5 * 1001 = 1501.5, cut to 1501.
  // It is compared with one word per pad, and these words lie 2116 bytes apart.
  g.Write<u32>(guest::script::title::kTickTable + 2116 * 3, 1501);  // 1501.5 truncated
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsScaledTickEqual), 3), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsScaledTickEqual), 2), 0u);
  // Entries past the four pads hold a matching word: still not read.
  g.Write<u32>(guest::script::title::kTickTable + 2116 * 4, 1501);
  // A matching word is also planted one entry before the table. An index of -1 or 4 would
  // therefore answer 1 if the range check were missing.
  g.Write<u32>(guest::script::title::kTickTable - 2116, 1501);
  for (const s32 outside : {-1, 4, 1000000}) EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsScaledTickEqual), outside), 0u);
  // With a scale of 0 the product is 0 and the table word is set to 0 as well, so a plain
  // comparison would give 1. The zero scale has to be rejected before the comparison.
  g.Write<float>(platform + 112, 0.0f);  // the default float: never equal
  g.Write<u32>(guest::script::title::kTickTable + 2116 * 3, 0);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsScaledTickEqual), 3), 0u);
}

// The product and the half-step are each rounded to float: the expected
// ticks come from double arithmetic rounded once per step.
TEST_F(SessionTest, TimeStepRoundsInSinglePrecision) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  // The step is given as raw bits, because a value one unit below 0.5 must reach the routine
  // exactly and a decimal literal would hide that.
  struct Case {
    u32 step_bits;
    s32 scale;
  };
  // Halves move away from zero: 0.5 * 3 = 1.5 becomes 2, and -0.75 * 2 = -1.5 becomes -2. In the
  // last two rows the product, 2 to the power 131, is beyond the float range, so it turns into an
  // infinity and the result stops at the limits of a 32-bit integer.
  const Case cases[] = {
      {0x3EFFFFFF, 1},          // 0.49999997 + 0.5 rounds to 1.0 in float (0 in double)
      {0x3F000000, 3},          // 1.5 + 0.5
      {0xBF400000, 2},          // -1.5 - 0.5
      {0x3DCCCCCD, 833333},     // 0.1 of a large scale
      {0x7F000000, 16},         // saturates high
      {0xFF000000, 16},         // saturates low
  };
  for (const Case& c : cases) {
    const float step = std::bit_cast<float>(c.step_bits);
    g.Write<s32>(guest::core::title::kTicksPerFrame, c.scale);
    env.Call(AddressOf(guest::script::routine::SetTimeStep), step);
    const float x = static_cast<float>(static_cast<double>(step) * static_cast<double>(c.scale));
    // The half takes the sign of the product. The sum is formed in double, and the next line
    // rounds it to float as a step of its own, because that rounding can change the integer:
    // 0.99999997 becomes 1.0.
    const double shifted = x < 0.0f ? static_cast<double>(x) - 0.5 : static_cast<double>(x) + 0.5;
    const double rounded = static_cast<double>(static_cast<float>(shifted));
    // The limits are tested before the cast, since converting a double outside the range of s32 is
    // undefined in C++.
    const s32 expected = rounded >= 2147483648.0   ? INT32_MAX
                         : rounded <= -2147483648.0 ? INT32_MIN
                                                    : static_cast<s32>(rounded);
    // The step itself is stored unscaled, bit for bit.
    EXPECT_EQ(g.Read<u32>(guest::script::title::kTimeStep), c.step_bits);
    EXPECT_EQ(g.Read<s32>(guest::core::title::kWorldTimeStep), expected) << std::hex << c.step_bits;
  }
  g.Write<s32>(guest::core::title::kTicksPerFrame, 1);
  env.Call(AddressOf(guest::script::routine::SetTimeStep), std::bit_cast<float>(0x3EFFFFFFu));
  EXPECT_EQ(g.Read<s32>(guest::core::title::kWorldTimeStep), 1) << "the sum is rounded to float before truncation";
  // NaN is checked apart from the table because the formula above cannot predict it: a NaN passes
  // neither limit test and would reach the undefined cast. The PowerPC conversion to an integer
  // gives the lowest value for a NaN.
  env.Call(AddressOf(guest::script::routine::SetTimeStep), std::nanf(""));
  EXPECT_EQ(g.Read<s32>(guest::core::title::kWorldTimeStep), INT32_MIN);
}

TEST_F(SessionTest, KeyKindAndRecordQueries) {
  const u32 world = env.Alloc(1400);
  g.Write<u32>(guest::core::title::kCurrentSession, world);
  g.Write<u32>(world + 1372, 5);
  g.Write<u32>(world + 1376, 6);
  // compare asks for equality with the session's two key words, 5 and 6; without it a non-zero key
  // is enough. Flag 0x1000 is required in either case: the first row has equal keys but no flag
  // and does not match. The row with 7 shows that the second word is compared too.
  struct Key {
    u32 flags;
    u32 a, b;
    u8 compare;
    u32 matches;
  };
  for (const Key c : {Key{0x0, 5, 6, 1, 0}, Key{0x1000, 0, 0, 0, 0}, Key{0x1000, 1, 0, 0, 1}, Key{0x1000, 5, 6, 1, 1},
                      Key{0x1000, 5, 7, 1, 0}}) {
    const u32 object = env.Alloc(80);
    g.Write<u32>(object + 4, c.flags);
    g.Write<u32>(object + 44, c.a);
    g.Write<u32>(object + 48, c.b);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::MatchesWorldKey), object, c.compare), c.matches) << c.a << " " << c.b;
    // Each of the four words is tried as the only non-zero one, so a routine that skipped one of
    // them would fail at that offset. The answer also depends on flag 0x1000: without it the
    // result is 0 although a key is present.
    for (u32 offset : {60u, 64u, 68u, 72u}) {
      g.Write<u32>(object + 60, 0), g.Write<u32>(object + 64, 0), g.Write<u32>(object + 68, 0), g.Write<u32>(object + 72, 0);
      g.Write<u32>(object + offset, 9);
      EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::HasAnyKey), object), c.flags ? 1u : 0u) << offset;
    }
  }
  const u32 pair = env.Alloc(16), key = env.Alloc(8);
  g.Write<u64>(pair, 1), g.Write<u64>(pair + 8, 2);
  // The key is passed by address and compared as 64 bits. Both halves of the pair are tried, then
  // a value in neither.
  for (const auto& [k, in] : {std::pair<u64, u32>{1, 1}, {2, 1}, {3, 0}}) {
    g.Write<u64>(key, k);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsKeyInPair), pair, key), in) << k;
  }
  const u32 kinds = env.Alloc(16);
  // The loop runs past 33, the highest listed kind, so the upper end of the range is tested as
  // well as the holes at 23 and 31.
  for (u32 kind = 0; kind < 40; ++kind) {
    g.Write<u32>(kinds + 12, kind);
    const bool listed = kind == 11 || kind == 14 || kind == 15 || kind == 17 || kind == 19 ||
                        (kind >= 21 && kind <= 33 && kind != 23 && kind != 31);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsListedKind), kinds), listed ? 1u : 0u) << kind;
  }
  // The session record: itself, or an idle global camera.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CheckSessionRecord), guest::core::title::kWaitScreenSource), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CheckSessionRecord), 0x1234u), 1u);
  // This is one of the bytes that make IsAnyCameraStackBusy answer 1. While it is set another
  // record is refused, but the global camera's own record still passes.
  g.Write<u8>(guest::core::title::kWaitScreenSource + 63, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CheckSessionRecord), 0x1234u), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CheckSessionRecord), guest::core::title::kWaitScreenSource), 1u);
}

TEST_F(SessionTest, LevelAndObjectChecksAndTheCounterStep) {
  std::vector<u32> levels;
  u32 passing = 1;
  // passing is captured by reference, so the second half of the test changes the answers by
  // assigning it. Both possible results are non-zero as whole registers; a routine that tested
  // more than the low byte would accept level 3 at once.
  env.FakeAt(0x82228F30, "level test").Does([&](PPCContext& c, u8*) {
    levels.push_back(c.r4.u32);
    c.r3.u64 = c.r4.u32 == passing ? 0x101 : 0x100;  // only the low byte counts
  });
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::TryLevelsDescending), 0x10u, 0x20u), 1u);
  // Levels are tried from 3 downwards and the search ends at the first one that passes, so level 0
  // is not asked here. When none passes, all four are asked and the answer is 0.
  EXPECT_EQ(levels, (std::vector<u32>{3, 2, 1}));
  levels.clear();
  passing = 7;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::TryLevelsDescending), 0x10u, 0x20u), 0u);
  EXPECT_EQ(levels, (std::vector<u32>{3, 2, 1, 0}));

  // The fake answers 0, so the two results of 1 below cannot have come from it: a zero object and
  // an object with bit 0 of +352 clear are accepted without a call.
  FakeFunction& check = env.FakeAt(0x8216B7E0, "check").Returns(0);
  const u32 object = env.Alloc(400);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CheckObjectOrTrue), 5u, 0u), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CheckObjectOrTrue), 5u, object), 1u) << "bit 0 clear: true unasked";
  EXPECT_TRUE(check.calls().empty());
  g.Write<u32>(object + 352, 1);
  // With bit 0 set the answer of the called check is passed on, and it receives both arguments in
  // their original order.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CheckObjectOrTrue), 5u, object), 0u);
  ASSERT_EQ(check.calls().size(), 1u);
  EXPECT_EQ(check.calls()[0].r[0], 5u);
  EXPECT_EQ(check.calls()[0].r[1], object);

  FakeFunction& step = env.FakeAt(0x820BA280, "counter step");
  g.Write<s32>(guest::core::title::kWaitScreenSource + 212, 4);
  struct Case {
    s32 first;
    s32 counter;
    size_t steps;
    u32 answer;
  };
  // The global word at +212 is 4. The step is made for first words of 4 and 9 but not for 3. The
  // answer is 1 with a counter of 0 or -2 and 0 with a counter of 1, so a step can go with either
  // answer.
  for (const Case c : {Case{3, 0, 0, 1}, Case{4, 1, 1, 0}, Case{9, -2, 1, 1}}) {
    const size_t before = step.calls().size();
    g.Write<s32>(object, c.first);
    g.Write<s32>(guest::core::title::kMovieInterruptCount, c.counter);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CheckAndStepCounter), object), c.answer) << c.first;
    EXPECT_EQ(step.calls().size() - before, c.steps) << c.first;
  }
}

TEST_F(SessionTest, DestructorBodiesFlagSetterAndPlatformFlag) {
  std::vector<u32> deleted;
  FakeFunction& remove = env.AddFake("slot 9").Does([&](PPCContext& c, u8*) { deleted.push_back(c.r3.u32); });
  FakeFunction& managed = env.FakeAt(0x8209CA70, "managed destructor");
  const u32 holder = env.Alloc(104);
  std::vector<u32> members;
  for (u32 offset : {88u, 92u, 96u, 100u}) {
    // Offset 92 stays empty to show that a zero member is skipped while those around it are still
    // deleted, from the highest offset down.
    members.push_back(offset == 92 ? 0 : Object({{9, &remove}}, 16));
    g.Write<u32>(holder + offset, members.back());
  }
  // The global is pointed at the holder first, so that the check for 0 below proves the destructor
  // clears it.
  g.Write<u32>(guest::script::title::kGameServices, holder);
  env.Call(AddressOf(guest::script::routine::DestroySessionMembers), holder);
  EXPECT_EQ(deleted, (std::vector<u32>{members[3], members[2], members[0]})) << "+100 first, +92 empty";
  for (u32 offset : {88u, 92u, 96u, 100u}) EXPECT_EQ(g.Read<u32>(holder + offset), 0u);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kGameServices), 0u);
  ASSERT_EQ(managed.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(holder), guest::script::title::kSessionMembersVtable);

  FakeFunction& state_destroy = env.FakeAt(AddressOf(guest::script::routine::DestroyStaticObjectA), "state record");
  const u32 stack = env.Alloc(kStackSize);
  // The state record inside the stack is destroyed through its own routine at +6208. Afterwards
  // the stack's first word holds the root table.
  env.Call(AddressOf(guest::script::routine::DestroyCameraStackBody), stack);
  ASSERT_EQ(state_destroy.calls().size(), 1u);
  EXPECT_EQ(state_destroy.calls()[0].r[0], stack + kStackState);
  EXPECT_EQ(g.Read<u32>(stack), guest::core::title::kRootVtable);

  FakeFunction& notify = env.AddFake("slot 28");
  struct Flag {
    u32 flags;
    u8 on;
    u32 after;
    bool notified;
  };
  // Switching on does nothing only when 0x8 and 0x4 are both set already: 0x8 alone stays 0x8 but
  // still notifies. Switching off removes 0x8 and leaves 0x4 alone, so 0xC becomes 0x4. An object
  // with no flags that is switched off is left without a notification.
  for (const Flag c : {Flag{0xC, 1, 0xC, false}, Flag{0x0, 0, 0x0, false}, Flag{0x8, 1, 0x8, true},
                       Flag{0x4, 1, 0xC, true}, Flag{0xC, 0, 0x4, true}, Flag{0x8, 0, 0x0, true}}) {
    const u32 object = Object({{28, &notify}}, 64);
    g.Write<u32>(object + 24, c.flags);
    const size_t before = notify.calls().size();
    env.Call(AddressOf(guest::script::routine::SetFlag8AndNotify), object, c.on);
    EXPECT_EQ(g.Read<u32>(object + 24), c.after) << c.flags << " " << int{c.on};
    EXPECT_EQ(notify.calls().size() - before, c.notified ? 1u : 0u) << c.flags << " " << int{c.on};
  }

  u32 answer = 0;
  // The fake reads answer when it is called, so one fake serves both outcomes: an answer of 0
  // stores 6 in the busy word and an answer of 1 stores 0. The same text address is passed as both
  // arguments.
  FakeFunction& query = env.FakeAt(0x820E1F40, "query").Does([&](PPCContext& c, u8*) { c.r3.u64 = answer; });
  env.Call(AddressOf(guest::script::routine::UpdatePlatformFlag), 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kPlatformBusyWord), 6u);
  answer = 1;
  env.Call(AddressOf(guest::script::routine::UpdatePlatformFlag), 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kPlatformBusyWord), 0u);
  EXPECT_EQ(query.calls()[0].r[0], guest::script::title::kPlatformQueryText);
  EXPECT_EQ(query.calls()[0].r[1], guest::script::title::kPlatformQueryText);
}

// ---------------------------------------------------------------------------
// The pending-event batch.

TEST_F(SessionTest, PendingEventBatch) {
  const u32 key = env.Alloc(8), absent = env.Alloc(8), zero = env.Alloc(8);
  g.Write<u64>(key, 0x0102030405060708ull);
  g.Write<u64>(absent, 0x1111);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsKeyPending), 0u, key), 0u);
  // An entry is 20 bytes long: the value at +0, the 64-bit key at +8 and a flag word at +16. The
  // flag depends on the heap slot, 0x80000 for slot 1 and 0x40000 for slot 0.
  env.Call(AddressOf(guest::script::routine::AppendPendingEvent), 0u, 1, 0xAAu, key);
  ASSERT_EQ(g.Read<s32>(guest::core::title::kPendingBatchCount), 1);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kPendingEventBatch), 0xAAu);
  EXPECT_EQ(g.Read<u64>(guest::core::title::kPendingEventBatch + 8), 0x0102030405060708ull);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kPendingEventBatch + 16), 0x80000u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsKeyPending), 0u, key), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsKeyPending), 0u, absent), 0u);

  env.Call(AddressOf(guest::script::routine::AppendPendingEvent), 0u, 2, 0xBBu, key);    // another heap slot
  env.Call(AddressOf(guest::script::routine::AppendPendingEvent), 0u, -1, 0xBBu, key);
  env.Call(AddressOf(guest::script::routine::AppendPendingEvent), 0u, 0, 0xBBu, zero);   // zero key
  EXPECT_EQ(g.Read<s32>(guest::core::title::kPendingBatchCount), 1);

  // One entry exists already, so 99 more fill the batch to 100. The same guest address is reused
  // with a new key each time, which works only because the batch stores the key itself and not its
  // address.
  for (u32 i = 1; i < 100; ++i) {
    g.Write<u64>(absent, 0x5000 + i);
    env.Call(AddressOf(guest::script::routine::AppendPendingEvent), 0u, 0, i, absent);
  }
  ASSERT_EQ(g.Read<s32>(guest::core::title::kPendingBatchCount), 100);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kPendingEventBatch + 20 * 99 + 16), 0x40000u);
  // The copy is 2020 bytes, 101 entries of 20: the full batch and the place where one more entry
  // would go. A write past the end would therefore show up in the comparison.
  const std::vector<u8> full(g.Host(guest::core::title::kPendingEventBatch), g.Host(guest::core::title::kPendingEventBatch) + 2020);
  g.Write<u64>(absent, 0x9999);
  env.Call(AddressOf(guest::script::routine::AppendPendingEvent), 0u, 0, 7u, absent);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kPendingBatchCount), 100);
  EXPECT_EQ(std::memcmp(full.data(), g.Host(guest::core::title::kPendingEventBatch), full.size()), 0) << "the 101st is dropped";
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsKeyPending), 0u, absent), 0u);
  // Key 0x5063 was added last. Finding it proves that the search reaches the final entry of a full
  // batch.
  g.Write<u64>(absent, 0x5000 + 99);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::IsKeyPending), 0u, absent), 1u);
}

// ---------------------------------------------------------------------------
// World-object helpers.

class WorldObjectTest : public testing::ObjectWorldTest {
 protected:
  // Allocates an object with its parent at +780, flags at +140 and two further inherited words at
  // +164 and +168. Setting the parent does not put the node in the parent's child ring; Children
  // does that.
  u32 Node(u32 parent, u32 flags, u32 a, u32 b) {
    const u32 n = env.Alloc(900);
    g.Write<u32>(n + 780, parent);
    g.Write<u32>(n + 140, flags);
    g.Write<u32>(n + 164, a);
    g.Write<u32>(n + 168, b);
    return n;
  }
  // +784 of the parent names the first child and +792 of a child the next sibling; the modulo
  // closes the ring, so an only child points to itself. The children's parent words are left
  // alone, which lets a test put a node in the ring of a parent it does not name.
  void Children(u32 parent, const std::vector<u32>& list) {
    g.Write<u32>(parent + 784, list.empty() ? 0 : list[0]);
    for (size_t i = 0; i < list.size(); ++i) g.Write<u32>(list[i] + 792, list[(i + 1) % list.size()]);
  }
  u32 Flags(u32 n) { return g.Read<u32>(n + 140); }
};

TEST_F(WorldObjectTest, InheritedFlagsFollowTheTree) {
  // Bits 0x800 and 0x400 are taken from the parent as a pair, so they are cleared as well as set:
  // the grandchild starts with 0xC00 and ends with the keeper's 0x400. The root's 0x1 is not
  // handed down. Flag 0x4 stops the keeper from inheriting, but its own children are still
  // visited.
  const u32 root = Node(0, 0x800 | 0x1, 11, 12);
  const u32 keeper = Node(root, 0x4 | 0x400, 21, 22);  // does not inherit
  const u32 child = Node(root, 0x0, 0, 0);
  const u32 grandchild = Node(keeper, 0xC00, 0, 0);    // inherits from the keeper
  const u32 stranger = Node(env.Alloc(900), 0x0, 5, 5);  // in the ring, another parent
  const u32 below_stranger = Node(stranger, 0x0, 6, 6);
  Children(root, {keeper, child, stranger});
  Children(keeper, {grandchild});
  Children(stranger, {below_stranger});
  env.Call(AddressOf(guest::script::routine::PropagateInheritedFlags), root);
  EXPECT_EQ(Flags(root), 0x801u);
  EXPECT_EQ(Flags(keeper), 0x404u);
  EXPECT_EQ(g.Read<u32>(keeper + 164), 21u);
  EXPECT_EQ(Flags(child), 0x800u);
  EXPECT_EQ(g.Read<u32>(child + 164), 11u);
  EXPECT_EQ(g.Read<u32>(child + 168), 12u);
  EXPECT_EQ(Flags(grandchild), 0x400u);
  EXPECT_EQ(g.Read<u32>(grandchild + 164), 21u);
  EXPECT_EQ(g.Read<u32>(stranger + 164), 5u) << "a re-parented child is not visited";
  EXPECT_EQ(g.Read<u32>(below_stranger + 164), 6u);

  // A ring that does not close and a chain deeper than the bound both end.
  const u32 top = Node(0, 0x800, 1, 1);
  const u32 x = Node(top, 0, 0, 0), y = Node(top, 0, 0, 0);
  g.Write<u32>(top + 784, x);
  g.Write<u32>(x + 792, y);
  // y points to itself and not back to x, so a walk that ended only on returning to the first
  // child would not finish.
  g.Write<u32>(y + 792, y);
  env.Call(AddressOf(guest::script::routine::PropagateInheritedFlags), top);
  EXPECT_EQ(Flags(y), 0x800u);
  u32 parent = top;
  std::vector<u32> chain;
  // This replaces top's children with a chain of 300 single children. The node at index 200 still
  // inherits, while the one at index 299 keeps its flags of 0.
  for (int i = 0; i < 300; ++i) {
    chain.push_back(Node(parent, 0, 0, 0));
    Children(parent, {chain.back()});
    parent = chain.back();
  }
  env.Call(AddressOf(guest::script::routine::PropagateInheritedFlags), top);
  EXPECT_EQ(Flags(chain[200]), 0x800u);
  EXPECT_EQ(Flags(chain[299]), 0u) << "cut at 256 levels";
}

TEST_F(WorldObjectTest, MarkedRingFlagsAreClearedWhenEnabled) {
  // The mark 0x20000 is to be cleared only on nodes that also have 0x80. The node without 0x80
  // stands between the two others, so the walk has to go on past it. This ring is linked through
  // +796, apart from the sibling links at +792.
  const u32 a = Node(0, 0x20080, 0, 0), b = Node(0, 0x20000, 0, 0), c = Node(0, 0x200C0, 0, 0);
  g.Write<u32>(a + 796, b);
  g.Write<u32>(b + 796, c);
  g.Write<u32>(c + 796, a);
  g.Write<u32>(guest::script::title::kObjectRing, a);
  // Bit 0x1 alone in the net-mode word does not enable the routine; bit 0x2 does.
  g.Write<u32>(guest::core::title::kNetModeWord, 0x1);
  env.Call(AddressOf(guest::script::routine::ClearMarkedRingFlags));
  EXPECT_EQ(Flags(a), 0x20080u);
  g.Write<u32>(guest::core::title::kNetModeWord, 0x2);
  env.Call(AddressOf(guest::script::routine::ClearMarkedRingFlags));
  EXPECT_EQ(Flags(a), 0x80u);
  EXPECT_EQ(Flags(b), 0x20000u);
  EXPECT_EQ(Flags(c), 0xC0u);
}

TEST_F(WorldObjectTest, SlotEntryRemoval) {
  struct Case {
    s8 count;
    s8 selected;
    s32 entry;
    s8 count_after;
    s8 selected_after;
    std::vector<u32> words;  // remaining first words
  };
  // Removing an entry before the selection lowers the index by one so that it keeps naming the
  // same entry: entry 0 goes, 10, 11, 12, 13 becomes 11, 12, 13, and index 1 still names 12. The
  // valid range is 0 to count - 1, so entry 4 of 4 is refused.
  const Case cases[] = {
      {4, 2, 0, 3, 1, {11, 12, 13}},   // before the selection
      {4, 2, 2, 3, 2, {10, 11, 13}},   // at it: the index now names the next entry
      {4, 2, 3, 3, 2, {10, 11, 12}},   // after it
      {4, 2, 4, 4, 2, {10, 11, 12, 13}},   // refused: past the count
      {4, 2, -1, 4, 2, {10, 11, 12, 13}},  // refused: negative
      {0, -1, 0, 0, -1, {}},               // refused: empty list
  };
  for (const Case& c : cases) {
    const u32 object = env.Alloc(900), list = env.Alloc(128);
    g.Write<u32>(object + 868, list);
    g.Write<s8>(list, c.count);
    g.Write<s8>(list + 2, c.selected);
    // The list holds three parallel arrays with room for 12 entries: words at +12, words at +60
    // and bytes at +108. The three values of an entry are made from the same index, so they can be
    // matched again after a shift.
    for (u32 i = 0; i < 12; ++i) {
      g.Write<u32>(list + 12 + 4 * i, 10 + i);
      g.Write<u32>(list + 60 + 4 * i, 0x100 + i);
      g.Write<u8>(list + 108 + i, static_cast<u8>(0x40 + i));
    }
    env.Call(AddressOf(guest::script::routine::RemoveSlotEntry), object, c.entry);
    EXPECT_EQ(g.Read<s8>(list), c.count_after) << c.entry;
    EXPECT_EQ(g.Read<s8>(list + 2), c.selected_after) << c.entry;
    for (size_t i = 0; i < c.words.size(); ++i) {
      const u32 word = c.words[i];
      EXPECT_EQ(g.Read<u32>(list + 12 + 4 * static_cast<u32>(i)), word) << c.entry << " " << i;
      // word - 10 is the entry's original index. For the word 12 the other arrays must hold 0x102
      // and 0x42; a removal that shifted only one array would fail here.
      EXPECT_EQ(g.Read<u32>(list + 60 + 4 * static_cast<u32>(i)), word - 10 + 0x100);
      EXPECT_EQ(g.Read<u8>(list + 108 + static_cast<u32>(i)), word - 10 + 0x40);
    }
  }
}

TEST_F(WorldObjectTest, SlotBindingElement) {
  u32 select_answer = 1;
  FakeFunction& select = env.FakeAt(0x820D5960, "select").Does([&](PPCContext& c, u8*) { c.r3.u64 = select_answer; });
  FakeFunction& or_self = env.FakeAt(0x820D5870, "slot object or self");
  const u32 owner = env.Alloc(900), element = env.Alloc(64);
  g.Write<u32>(element + 4, owner);
  // The word at +416 of the owner tells whether it has slot objects. The element finds its owner
  // through +4, and the selection works on the part of the owner at +176.
  g.Write<u32>(owner + 416, 1);
  struct Case {
    u32 type;
    u32 answer;
    u8 held;
  };
  // The bit is held only when the type is non-zero and the selection answers 1. Type 0 is still
  // passed to the selection, but leaves the bit clear even though the answer is 1.
  for (const Case c : {Case{0x55, 1, 1}, Case{0x55, 0, 0}, Case{0, 1, 0}}) {
    // The upper bits are set beforehand to prove that only bit 0 of this byte changes.
    g.Write<u8>(element + 52, 0xF1);
    select_answer = c.answer;
    const size_t before = select.calls().size();
    env.Call(AddressOf(guest::script::routine::UpdateSlotBinding), element, c.type);
    EXPECT_EQ(g.Read<u8>(element + 52), 0xF0 | c.held) << c.type << " " << c.answer;
    ASSERT_EQ(select.calls().size(), before + 1);
    EXPECT_EQ(select.calls().back().r[0], owner + 176);
    EXPECT_EQ(select.calls().back().r[1], c.type);
  }
  // Without slot objects the bit is cleared and nothing is asked; without an
  // owner nothing changes.
  g.Write<u32>(owner + 416, 0);
  g.Write<u8>(element + 52, 1);
  const size_t asked = select.calls().size();
  env.Call(AddressOf(guest::script::routine::UpdateSlotBinding), element, 0x55u);
  EXPECT_EQ(g.Read<u8>(element + 52), 0);
  EXPECT_EQ(select.calls().size(), asked);
  const u32 orphan = env.Alloc(64);
  g.Write<u8>(orphan + 52, 1);
  env.Call(AddressOf(guest::script::routine::UpdateSlotBinding), orphan, 0x55u);
  EXPECT_EQ(g.Read<u8>(orphan + 52), 1);

  // Release: the selected slot object is told only when the owner uses slots,
  // has flag 0x1 and the element holds the selection; the binding is then cleared.
  g.Write<u32>(owner + 416, 1);
  g.Write<u32>(owner + 140, 0x1);
  g.Write<u8>(element + 52, 1);
  env.Call(AddressOf(guest::script::routine::ReleaseSlotBinding), element);
  ASSERT_EQ(or_self.calls().size(), 1u);
  EXPECT_EQ(or_self.calls()[0].r[0], owner + 176);
  EXPECT_EQ(or_self.calls()[0].r[1], 0u);
  EXPECT_EQ(g.Read<u8>(element + 52), 0);
  // The first release cleared the held bit, so releasing again tells nobody.
  env.Call(AddressOf(guest::script::routine::ReleaseSlotBinding), element);
  EXPECT_EQ(or_self.calls().size(), 1u);
}

TEST_F(WorldObjectTest, BoundInstances) {
  FakeFunction& remove = env.AddFake("slot 9");
  FakeFunction& attach = env.AddFake("slot 6");
  std::vector<u32> made;
  // Stands in for the creating routine, whose address the caller takes from +16 of the descriptor
  // returned by the source's slot 13. Each instance has the two entries the binding uses: 9 to
  // delete and 6 to attach.
  FakeFunction& creator = env.AddFake("creator").Does([&](PPCContext& c, u8*) {
    made.push_back(Object({{9, &remove}, {6, &attach}}, 64));
    c.r3.u64 = made.back();
  });
  const u32 descriptor = env.Alloc(32);
  g.Write<u32>(descriptor + 16, creator.address());
  FakeFunction& describe = env.AddFake("slot 13").Returns(descriptor);
  const u32 source = Object({{13, &describe}}, 200);
  g.Write<u8>(source + 112, 1);
  const u32 owner = env.Alloc(64), slot = env.Alloc(4);

  env.Call(AddressOf(guest::script::routine::EnsureBoundInstance), owner, 0x77u, source, 5u, slot);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(creator.calls()[0].r[0], owner);
  EXPECT_EQ(creator.calls()[0].r[1], 0x77u);
  EXPECT_EQ(g.Read<u32>(slot), made[0]);
  // The instance remembers its source at +8 and its key at +12. These are what a later call
  // compares to decide whether the bound instance can be kept.
  EXPECT_EQ(g.Read<u32>(made[0] + 8), source);
  EXPECT_EQ(g.Read<u32>(made[0] + 12), 5u);
  ASSERT_EQ(attach.calls().size(), 1u);
  EXPECT_EQ(attach.calls()[0].r[1], owner);
  EXPECT_EQ(attach.calls()[0].r[2], 1u);

  // Same source and key: only the attach again.
  env.Call(AddressOf(guest::script::routine::EnsureBoundInstance), owner, 0x77u, source, 5u, slot);
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(attach.calls().size(), 2u);
  EXPECT_TRUE(remove.calls().empty());

  // A new key: the old instance is deleted first.
  env.Call(AddressOf(guest::script::routine::EnsureBoundInstance), owner, 0x77u, source, 6u, slot);
  ASSERT_EQ(made.size(), 2u);
  ASSERT_EQ(remove.calls().size(), 1u);
  EXPECT_EQ(remove.calls()[0].r[0], made[0]);
  EXPECT_EQ(g.Read<u32>(slot), made[1]);

  // No source: deleted and cleared, nothing attached.
  env.Call(AddressOf(guest::script::routine::EnsureBoundInstance), owner, 0x77u, 0u, 6u, slot);
  EXPECT_EQ(remove.calls().size(), 2u);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  // The count is 3 from the first call, the repeated call and the new key; the call without a
  // source adds none.
  EXPECT_EQ(attach.calls().size(), 3u);

  // A descriptor whose creator word is 0, or a source that makes none.
  g.Write<u32>(descriptor + 16, 0);
  env.Call(AddressOf(guest::script::routine::EnsureBoundInstance), owner, 0x77u, source, 5u, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(made.size(), 2u);
  g.Write<u32>(descriptor + 16, creator.address());
  // The byte at +112 of the source must be non-zero for an instance to be made. The creator's
  // address is valid again at this point, so this byte alone keeps the slot empty.
  g.Write<u8>(source + 112, 0);
  env.Call(AddressOf(guest::script::routine::EnsureBoundInstance), owner, 0x77u, source, 5u, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(attach.calls().size(), 3u);
  // A creator that answers no instance leaves the slot empty.
  g.Write<u8>(source + 112, 1);
  FakeFunction& failing = env.AddFake("failing creator").Returns(0);
  g.Write<u32>(descriptor + 16, failing.address());
  env.Call(AddressOf(guest::script::routine::EnsureBoundInstance), owner, 0x77u, source, 5u, slot);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
  EXPECT_EQ(attach.calls().size(), 3u);
}

TEST_F(WorldObjectTest, OffsetsForwardsAndUnregistration) {
  // The component's slot 37 fills the matrix; its row 3 is the origin.
  FakeFunction& matrix = env.AddFake("slot 37").Does([](PPCContext& c, u8* b) {
    Guest gg(c, b);
    for (u32 i = 0; i < 16; ++i) gg.Write<float>(c.r5.u32 + 4 * i, static_cast<float>(i));
  });
  const u32 object = env.Alloc(900);
  // The component is embedded at +176 of the object and its first word is its own function table.
  // The call must therefore pass object + 176, not the object itself.
  const u32 table = env.Alloc(4 * 40);
  g.Write<u32>(table + 4 * 37, matrix.address());
  g.Write<u32>(object + 176, table);
  const u32 point = env.Alloc(16), out = env.Alloc(16);
  for (u32 i = 0; i < 4; ++i) g.Write<float>(point + 4 * i, 100.0f + static_cast<float>(i));
  env.Call(AddressOf(guest::script::routine::GetOffsetFromObjectOrigin), object, 0x99u, point, out);
  ASSERT_EQ(matrix.calls().size(), 1u);
  EXPECT_EQ(matrix.calls()[0].r[0], object + 176);
  EXPECT_EQ(matrix.calls()[0].r[1], 0x99u);
  // The four components are subtracted one by one: 100 - 12, 101 - 13 and so on, which gives 88
  // each time.
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<float>(out + 4 * i), 100.0f + i - (12.0f + i)) << i;

  // The selected slot object's slot 20 gets the three words.
  FakeFunction& forward = env.AddFake("slot 20");
  const u32 slot_object = Object({{20, &forward}}, 64);
  u32 selected = slot_object;
  FakeFunction& get = env.FakeAt(0x820D5608, "slot object").Does([&](PPCContext& c, u8*) { c.r3.u64 = selected; });
  const u32 element = env.Alloc(64);
  g.Write<u32>(element + 4, object);
  env.Call(AddressOf(guest::script::routine::ForwardToSlotObject), element, 1u, 2u, 3u);
  ASSERT_EQ(forward.calls().size(), 1u);
  EXPECT_EQ(get.calls()[0].r[0], object + 176);
  EXPECT_EQ(forward.calls()[0].r[1], 1u);
  EXPECT_EQ(forward.calls()[0].r[3], 3u);
  // With no slot object selected the words are dropped and the call count stays at 1.
  selected = 0;
  env.Call(AddressOf(guest::script::routine::ForwardToSlotObject), element, 1u, 2u, 3u);
  EXPECT_EQ(forward.calls().size(), 1u);

  // The linked node's body releases a held binding through the release routine.
  FakeFunction& binding = env.FakeAt(AddressOf(guest::script::routine::UpdateSlotBinding), "binding");
  FakeFunction& or_self = env.FakeAt(0x820D5870, "slot object or self");
  g.Write<u32>(object + 416, 1);
  for (const u8 held : {u8{1}, u8{0}}) {
    g.Write<u8>(element + 52, held);
    env.Call(AddressOf(guest::script::routine::DestroyLinkedNodeBody), element);
    EXPECT_EQ(g.Read<u32>(element), guest::core::title::kRootVtable);
  }
  ASSERT_EQ(binding.calls().size(), 1u);
  EXPECT_EQ(binding.calls()[0].r[1], 0u);
  ASSERT_EQ(or_self.calls().size(), 1u);
  EXPECT_EQ(or_self.calls()[0].r[0], object + 176);

  // Unregistration: ring 0 of the session's save directory, then the slot record.
  FakeFunction& ring = env.FakeAt(AddressOf(guest::script::routine::RemoveFromSlotRing), "ring");
  FakeFunction& reset = env.FakeAt(0x820919F8, "slot record");
  const u32 session = env.Alloc(6400);
  g.Write<u32>(guest::core::title::kCurrentSession, session);
  env.Call(AddressOf(guest::script::routine::UnregisterFromSession), element);
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  env.Call(AddressOf(guest::script::routine::UnregisterFromSession), element);
  env.Call(AddressOf(guest::script::routine::UnregisterFromSaveDirectory), element);
  // Three calls give three resets of the slot record but only two ring removals, so the reset does
  // not depend on a removal. For the call made with a current session, the directory lies at +6272
  // of that session and ring 0 is used.
  ASSERT_EQ(ring.calls().size(), 2u);
  EXPECT_EQ(ring.calls()[0].r[0], session + 6272);
  EXPECT_EQ(ring.calls()[0].r[1], 0u);
  EXPECT_EQ(ring.calls()[0].r[2], element);
  EXPECT_EQ(ring.calls()[1].r[0], 0u);
  EXPECT_EQ(reset.calls().size(), 3u);
}

}  // namespace
}  // namespace corvale::guest::script
