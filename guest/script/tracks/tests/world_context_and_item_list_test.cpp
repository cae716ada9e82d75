// The world-context evaluation over a fake element run, and the item-list
// locator and operations over scratch lists and items whose virtuals are
// fakes.
#include <cmath>
#include <limits>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tracks/item_lists.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::tracks {
namespace {

using guest::testing::FakeCall;
using guest::testing::FakeFunction;
using script::testing::ObjectWorldTest;

// The title slot kFloatZero is filled with 0.25 instead of 0, so a default result can be told from
// a plain zero and must have come from title data.
constexpr float kDefault = 0.25f;
constexpr u32 kWorldHandle = 0xAAAA0001, kWorldKind = 6;

// Three outcomes are told apart here: the default without any run, the default after the priming
// run, and the main run's 7.0. The tests do so by the returned value, the number of runs and the
// holder's flag byte.
class WorldContextTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    g.Write<u32>(guest::core::title::kScriptRunMode, 1);
    alive = &env.FakeAt(AddressOf(guest::core::routine::HandleRefHasPart)).Returns(1);
    // `member` is read when the call happens, so a test can make the target resolve to nothing by
    // setting it to 0 later.
    resolve = &env.FakeAt(AddressOf(routine::HandleRefResolve)).Does([this](PPCContext& c, u8*) { c.r3.u64 = member; });
    env.FakeAt(AddressOf(guest::script::routine::AttachWorldPrimaryObject)).Does([this](PPCContext& c, u8*) {
      // The world reference has the same two-word layout as `target`: the handle first, then the
      // kind, which here is whatever the evaluation passed in.
      g.Write<u32>(c.r3.u32, kWorldHandle);
      g.Write<u32>(c.r3.u32 + 4, c.r5.u32);
    });
    run = &env.FakeAt(AddressOf(routine::DispatchScriptEvent)).ReturnsFloat(7.0);
    holder = env.Alloc(16);
    g.Write<u32>(holder, 0x5000);  // the element
    target = env.Alloc(8);
    g.Write<u32>(target, 0x1234);
    g.Write<u32>(target + 4, 2);
    args = env.Alloc(28);
    g.Write<u32>(args, 0x4321);
    params = env.Alloc(84);
  }
  float Evaluate() { return env.Call<float>(0x82228320, holder, target, args, params); }
  u8 Flags() { return g.Read<u8>(holder + 4); }

  FakeFunction *alive = nullptr, *resolve = nullptr, *run = nullptr;
  u32 member = 0x6000;
  u32 holder = 0, target = 0, args = 0, params = 0;
};

TEST_F(WorldContextTest, PrimesOnceAgainstTheWorldThenRunsForTheTarget) {
  EXPECT_EQ(Evaluate(), 7.0f);
  EXPECT_EQ(Flags() & 1, 1);
  // One evaluation of an unprimed holder gives two runs: the first against the world, the second
  // for the target. The returned 7.0 alone would not show the first.
  ASSERT_EQ(run->calls().size(), 2u);
  const FakeCall& prime = run->calls()[0];
  EXPECT_EQ(prime.r[0], holder);
  EXPECT_EQ(prime.r[1], 0x5000u);
  EXPECT_EQ(prime.r[2], 0u) << "the priming run has no member";
  EXPECT_EQ(g.Read<u32>(prime.r[3]), kWorldHandle);
  EXPECT_EQ(g.Read<u32>(prime.r[3] + 4), kWorldKind);
  EXPECT_EQ(g.Read<u32>(prime.r[4]), 0x4321u) << "the priming arguments keep the caller's subject";
  // The byte at offset 24 of the priming arguments is set, and the main run below gets the
  // caller's own argument block by address.
  EXPECT_EQ(g.Read<u8>(prime.r[4] + 24), 1);
  const FakeCall& main = run->calls()[1];
  EXPECT_EQ(main.r[2], member);
  EXPECT_EQ(main.r[3], target);
  EXPECT_EQ(main.r[4], args);
  EXPECT_EQ(main.r[5], params);
  EXPECT_EQ(Evaluate(), 7.0f);
  // Two runs from the first evaluation plus one from the second make 3. Bit 0 of the flags is what
  // suppresses another priming run.
  EXPECT_EQ(run->calls().size(), 3u) << "a primed holder runs once";
}

TEST_F(WorldContextTest, AnswersTheDefaultWithoutRunning) {
  g.Write<u32>(guest::core::title::kScriptRunMode, 0);
  EXPECT_EQ(Evaluate(), kDefault);
  EXPECT_EQ(Flags(), 0) << "run mode 0 leaves the holder alone";
  g.Write<u32>(guest::core::title::kScriptRunMode, 1);
  // Run mode is restored before this, so the dead target is the sole reason for the default. The
  // unchanged flags show that the target is checked before priming.
  alive->Returns(0);
  EXPECT_EQ(Evaluate(), kDefault);
  EXPECT_EQ(Flags(), 0) << "a dead target leaves the primed bit";
  alive->Returns(1);
  // A zero first word means the holder has no element. The target is alive again, so this is the
  // one condition left to stop the run.
  g.Write<u32>(holder, 0);
  EXPECT_EQ(Evaluate(), kDefault);
  EXPECT_TRUE(run->calls().empty());
}

TEST_F(WorldContextTest, TheWorldTargetOrADeadMemberGivesTheDefaultAfterPriming) {
  // The target now equals the world reference in both words, so after priming there is no separate
  // target to run for.
  g.Write<u32>(target, kWorldHandle);
  g.Write<u32>(target + 4, kWorldKind);
  EXPECT_EQ(Evaluate(), kDefault);
  EXPECT_EQ(run->calls().size(), 1u);
  // Clearing the flags makes the holder prime again. The target's kind stays 6, but its handle no
  // longer matches the world, so the evaluation goes on to the member, which is 0.
  g.Write<u8>(holder + 4, 0);
  g.Write<u32>(target, 0x1234);
  member = 0;
  EXPECT_EQ(Evaluate(), kDefault);
  // The count covers both evaluations, one priming run each.
  EXPECT_EQ(run->calls().size(), 2u) << "only the priming run";
  EXPECT_EQ(Flags() & 1, 1);
}

class ItemListTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    // The default is 1.0 here, so an operand that is missing shows up as position 1 and not as a 0
    // that might be a real result.
    env.PutTitle<float>(guest::core::title::kFloatZero, 1.0f);
    env.PutTitle<u16>(guest::core::title::kCornerMixControl, 0x41);
    list = env.Alloc(128);
    // There are three item numbers but two item slots, so positions and items have different upper
    // limits, 3 and 2.
    g.Write<u32>(list + kListNumbers, Counted({0, 1, 2}));
    env.FakeAt(AddressOf(routine::OwnedRefResolveAs)).Does([this](PPCContext& c, u8*) {
      // The list is given out just for the reference at op + 8 with a second argument of 1; a
      // lookup with anything else finds no list.
      c.r3.u64 = c.r3.u32 == op + 8 && c.r4.u32 == 1 ? list : 0;
    });
    slot18 = &env.AddFake("slot 18").Returns(0x18);
    slot20 = &env.AddFake("slot 20").Returns(0x20);
    slot21 = &env.AddFake("slot 21").Returns(0x21);
    // Each virtual answers its own slot number, so the value an operation returns tells which slot
    // it called.
    item = Object({{18, slot18}, {20, slot20}, {21, slot21}});
    // The second item is 0: an index inside the count whose slot is empty.
    g.Write<u32>(list + kListItems, Counted({item, 0}));
    op = env.Alloc(64);
  }
  // An element whose slot 13 answers `value`.
  u32 Element(float value) {
    FakeFunction& evaluate = env.AddFake().ReturnsFloat(value);
    return Object({{13, &evaluate}}, 16);
  }
  struct Outcome {
    u32 list;
    s32 position;
    s32 item;
  };
  Outcome Locate(u32 position_element, u32 item_element) {
    // The elements for position and item go to offsets 28 and 32 of the op. Each call overwrites
    // them, so the order of arguments here decides which operand is which.
    g.Write<u32>(op + 28, position_element);
    g.Write<u32>(op + 32, item_element);
    const u32 out = env.Alloc(8);
    const u32 found = env.Call<u32>(0x822284C0, op, out, out + 4);
    return {found, g.Read<s32>(out), g.Read<s32>(out + 4)};
  }

  FakeFunction *slot18 = nullptr, *slot20 = nullptr, *slot21 = nullptr;
  u32 list = 0, item = 0, op = 0;
};

TEST_F(ItemListTest, LocatesAPositionAndAnItem) {
  struct Case {
    const char* name;
    float position;
    bool position_missing;
    float item;
    bool found;
    s32 want_position;
    s32 want_item;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The position is checked first: when it is refused, as for NaN or 3, the item comes back as -1.
  // When the item is refused, its index is still written, as the 2 and the 1 show. Truncation is
  // toward zero, so -0.5 becomes 0 and passes the check for negatives.
  const Case cases[] = {
      {"2.9 truncates to 2", 2.9f, false, 0.0f, true, 2, 0},
      {"-0.5 truncates to 0", -0.5f, false, 0.0f, true, 0, 0},
      {"NaN is negative", nan, false, 0.0f, false, INT32_MIN, -1},
      {"the count of item numbers", 3.0f, false, 0.0f, false, 3, -1},
      {"the item count", 0.0f, false, 2.0f, false, 0, 2},
      {"an empty item slot", 0.0f, false, 1.0f, false, 0, 1},
      {"a missing position takes the default", 0.0f, true, 0.0f, true, 1, 0},
  };
  for (const Case& c : cases) {
    const Outcome o = Locate(c.position_missing ? 0 : Element(c.position), Element(c.item));
    EXPECT_EQ(o.list, c.found ? list : 0u) << c.name;
    EXPECT_EQ(o.position, c.want_position) << c.name;
    EXPECT_EQ(o.item, c.want_item) << c.name;
  }
  EXPECT_EQ(Locate(Element(1.0f) | 1, Element(0.0f)).position, 1) << "a tagged element takes the default";
  g.Write<u32>(list + kListNumbers, 0);
  EXPECT_EQ(Locate(Element(0.0f), Element(0.0f)).list, 0u) << "a list without item numbers";
}

TEST_F(ItemListTest, OperationsCallTheItemWithThePosition) {
  g.Write<u32>(op + 28, Element(2.0f));
  g.Write<u32>(op + 32, Element(0.0f));
  EXPECT_EQ(env.Call<u32>(0x82228600, op, 0xA1u, 0xA2u), 0x21u);
  ASSERT_EQ(slot21->calls().size(), 1u);
  EXPECT_EQ(slot21->calls()[0].r[0], item);
  // The item is called with itself, then the located position, then the operation's own arguments
  // in their original order.
  EXPECT_EQ(slot21->calls()[0].r[1], 2u);
  EXPECT_EQ(slot21->calls()[0].r[2], 0xA1u);
  EXPECT_EQ(slot21->calls()[0].r[3], 0xA2u);
  EXPECT_EQ(env.Call<u32>(0x82228678, op, 0xB1u), 0x20u);
  EXPECT_EQ(slot20->calls()[0].r[1], 2u);
  EXPECT_EQ(slot20->calls()[0].r[2], 0xB1u);

  EXPECT_EQ(env.Call<u32>(0x82228748, op, 0u), 0x18u);
  ASSERT_EQ(slot18->calls().size(), 1u);
  const u32 text = slot18->calls()[0].r[2];
  // The buffer starts with the 0x41 that SetUp placed in title data, followed by a zero. The item
  // is called even though there was no object to describe.
  EXPECT_EQ(g.Read<u16>(text), 0x41) << "a null object leaves the buffer as prepared";
  EXPECT_EQ(g.Read<u16>(text + 2), 0);
  EXPECT_EQ(slot18->calls()[0].r[3], 1u);
  // Slot 14 of the object receives the buffer and the limit 4096. It must run before the item's
  // slot 18, which then gets the rewritten text.
  FakeFunction& describe = env.AddFake("describe").Does([this](PPCContext& c, u8*) {
    g.Write<u16>(c.r4.u32, 0x5A);
    EXPECT_EQ(c.r5.u32, 4096u);
  });
  env.Call<u32>(0x82228748, op, Object({{14, &describe}}, 16));
  EXPECT_EQ(g.Read<u16>(slot18->calls()[1].r[2]), 0x5A);

  // The locate step now fails, so all three operations return 0, and the call counts below stay at
  // the values reached above.
  g.Write<u32>(op + 32, Element(1.0f));  // an empty item slot
  EXPECT_EQ(env.Call<u32>(0x82228600, op, 0u, 0u), 0u);
  EXPECT_EQ(env.Call<u32>(0x82228678, op, 0u), 0u);
  EXPECT_EQ(env.Call<u32>(0x82228748, op, 0u), 0u);
  EXPECT_EQ(slot21->calls().size(), 1u);
  EXPECT_EQ(slot20->calls().size(), 1u);
  EXPECT_EQ(slot18->calls().size(), 2u);
}

// The operations locate their item through the locate step at its own
// address, handed the op and two words of a local pair for the position and
// the item.
TEST_F(ItemListTest, OperationsLocateThroughTheLocateStepsAddress) {
  std::vector<std::vector<u32>> heard;
  env.FakeAt(0x822284C0, "locate").Does([&](PPCContext& c, u8*) {
    // The second entry is the distance between the two output addresses; 4 means that the position
    // and the item are neighbouring words.
    heard.push_back({c.r3.u32, c.r5.u32 - c.r4.u32});
    // Position 7 is past the three item numbers, so the real step would have refused it. It
    // reaches the item unchanged, which shows that the operation uses the step's answer without
    // checking it again.
    g.Write<s32>(c.r4.u32, 7);
    g.Write<s32>(c.r5.u32, 0);
    // The operands at op + 28 and op + 32 are not set in this test. The returned list and item
    // index 0 are all the operation needs to find the item.
    c.r3.u64 = list;
  });
  EXPECT_EQ(env.Call<u32>(0x82228678, op, 0xB1u), 0x20u);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{op, 4}}));
  ASSERT_EQ(slot20->calls().size(), 1u);
  EXPECT_EQ(slot20->calls()[0].r[0], item);
  EXPECT_EQ(slot20->calls()[0].r[1], 7u) << "the position the locate step wrote";
}

}  // namespace
}  // namespace corvale::guest::script::tracks
