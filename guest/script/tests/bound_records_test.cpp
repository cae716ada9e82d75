// Class8CCAB06D's overrides and the bound Class7ABC85D2 record: event
// forwarding, the pending reference, the refresh with its value shift, the
// root element's flagged refresh, activation and bounds.
#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <limits>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/tests/element_tree_fixture.h"

namespace corvale::guest::script {
namespace {

namespace r = elements::routine;
namespace title = guest::core::title;
using testing::FakeFunction;
using guest::testing::FakeCall;

// Class8CCAB06D's virtuals, reached only through its vtable.
constexpr u32 kUpdate = 0x8220C4F0, kHandleEvent = 0x8220C530, kRefresh = 0x8220C598;
constexpr u32 kActivate = 0x82220FA8, kUpdateBounds = 0x82221000, kDelete = 0x8220C4A0;

// An element with a bound record M (+304) whose root element lies at M+112;
// the world's events are keyed by their code, and every event sent to the
// record's handler entries is journalled by code.
class BoundRecordTest : public testing::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // Builds the key in the caller's buffer with the event code at +4 and returns the buffer. The
    // "entries" fake below reads the code from there, so the two have to agree on the offset.
    env.FakeAt(AddressOf(guest::script::routine::AttachWorldPrimaryObject), "event key").Does([this](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, 0xE7E7);
      g.Write<u32>(c.r3.u32 + 4, c.r5.u32);
      c.r3.u64 = c.r3.u32;
    });
    env.FakeAt(AddressOf(model::routine::ForEachTargetEntry), "entries").Does([this](PPCContext& c, u8*) {
      sent.push_back(g.Read<u32>(c.r4.u32 + 4));
      EXPECT_EQ(c.r3.u32, record);
      EXPECT_EQ(g.Read<u32>(c.r5.u32), record) << "the event record names the bound record";
      std::vector<u32> words;
      // The seven words are copied during the call because the event record may lie on the guest
      // stack, where it is gone once the sender returns.
      for (u32 offset = 0; offset < 28; offset += 4) words.push_back(g.Read<u32>(c.r5.u32 + offset));
      event_records.push_back(words);
    });
    // Stack bytes that nothing wrote show as a pattern of their own.
    const u32 sp = static_cast<u32>(g.ctx.r1.u64);
    // Fills the 4 KB below the stack pointer with 0xA5. A sender that forgets to clear a word of
    // its event record then shows A5A5A5A5 instead of a zero that was there by chance.
    std::memset(g.Host(sp - 0x1000), 0xA5, 0x1000);
    root_slots = Object({{21, &root_update}, {22, &root_activate}, {23, &root_refresh}}, 64);
    element = Node();
    record = env.Alloc(464);
    g.Write<u32>(element + 304, record);
    // The root element lies inside the record, so it is given a vtable by copying the vtable
    // pointer of a helper object whose slots 21, 22 and 23 lead to the fakes.
    g.Write<u32>(record + 112, g.Read<u32>(root_slots));
  }
  u32 Root() const { return record + 112; }

  FakeFunction& root_update = env.AddFake("root update");
  FakeFunction& root_activate = env.AddFake("root activate");
  FakeFunction& root_refresh = env.AddFake("root refresh");
  u32 root_slots = 0, element = 0, record = 0;
  std::vector<u32> sent;
  std::vector<std::vector<u32>> event_records;
};

TEST_F(BoundRecordTest, EventsAreForwardedOnlyOnTheNeutralAnswer) {
  double answer = 0;
  // Answers in place of the base handler through f1. The override has to return this answer and
  // decide by it whether the event goes on to the record.
  env.FakeAt(AddressOf(guest::script::routine::BaseClassAEvaluateKeyedFloat), "base handler").Does([&](PPCContext& c, u8*) {
    c.f[1] = answer;
  });
  const u32 event = env.Alloc(8), event_record = env.Alloc(28);
  g.Write<u32>(event + 4, 40);
  struct Case {
    double answer;
    bool bound;
    bool forwarded;
  };
  // Just 0.0 with a record bound lets the event through. NaN counts as an answer and not as
  // neutral, so a test such as "not greater than zero" would be wrong here.
  for (const Case& c : {Case{0.0, true, true}, Case{1.0, true, false}, Case{std::nan(""), true, false},
                        Case{0.0, false, false}}) {
    SCOPED_TRACE(c.answer);
    answer = c.answer;
    sent.clear();
    g.Write<u32>(event_record, element);
    g.Write<u32>(element + 304, c.bound ? record : 0);
    const float got = env.Call<float>(kHandleEvent, element, event,
                                      event_record, 0u);
    // NaN does not equal itself, so it is compared by kind first and the value is checked for the
    // other cases only.
    EXPECT_EQ(std::isnan(got), std::isnan(c.answer));
    if (!std::isnan(c.answer)) {
      EXPECT_EQ(got, c.answer);
    }
    EXPECT_EQ(sent, c.forwarded ? std::vector<u32>{40} : std::vector<u32>{});
    // Forwarding changes the first word of the caller's event record from the element to the bound
    // record. When nothing is forwarded the caller's record stays as it was.
    EXPECT_EQ(g.Read<u32>(event_record), c.forwarded ? record : element);
  }
}

TEST_F(BoundRecordTest, UpdateRunsTheRootAndFiresThePendingReferenceOnlyInRunMode1) {
  FakeFunction& run = env.FakeAt(AddressOf(guest::script::routine::TargetQueryEvaluateFloat), "run reference");
  const u32 target = env.Alloc(128);
  // The pending reference lies inside the record: its handle at +0, the pending word at +8 and a
  // further word at +12, which is cleared together with it.
  const u32 reference = record + 444;
  struct Case {
    const char* name;
    u32 run_mode;
    bool live;
    u32 pending;
    bool fired;
  };
  for (const Case& c : {Case{"run mode 2", 2, true, 7, false}, Case{"fired", 1, true, 7, true},
                        Case{"stale handle", 1, false, 7, false}, Case{"nothing pending", 1, true, 0, false}}) {
    SCOPED_TRACE(c.name);
    env.PutTitle<u32>(title::kScriptRunMode, c.run_mode);
    // Adding 1 << 17 gives a handle that no longer matches the live object. The pending word must
    // then survive, as the last two checks on the reference show.
    g.Write<u32>(reference, c.live ? Live(target, 9) : Live(target, 9) + (1u << 17));
    g.Write<u32>(reference + 8, c.pending);
    g.Write<u32>(reference + 12, 5);
    // The fakes keep their calls over all cases, so each case compares with the counts taken just
    // before its own call.
    const size_t runs = run.calls().size(), updates = root_update.calls().size();
    env.Call(AddressOf(r::Class7ABC85D2Update), record);
    // The root's update runs in every case, whatever the run mode and the state of the reference.
    EXPECT_EQ(root_update.calls().size(), updates + 1);
    EXPECT_EQ(run.calls().size(), runs + (c.fired ? 1 : 0));
    // Firing clears both words, so the reference runs once. In the cases that do not fire, 7 and 5
    // have to be left in place.
    EXPECT_EQ(g.Read<u32>(reference + 8), c.fired ? 0u : c.pending);
    EXPECT_EQ(g.Read<u32>(reference + 12), c.fired ? 0u : 5u);
    if (c.fired) {
      const FakeCall& call = run.calls().back();
      EXPECT_EQ(call.r[0], reference);
      // The arguments are pointers that are followed after Update has returned. This works as long
      // as no other guest call comes in between and reuses the memory.
      EXPECT_EQ(g.Read<u32>(static_cast<u32>(call.r[2]) + 4), 1u) << "event 1";
      EXPECT_EQ(g.Read<u32>(static_cast<u32>(call.r[3])), record);
      EXPECT_EQ(g.Read<u64>(static_cast<u32>(call.r[1])), 0u) << "a zeroed block";
    }
  }
}

TEST_F(BoundRecordTest, TheElementUpdatesItsChildrenThenTheRecord) {
  std::vector<u32> order;
  FakeFunction& child_update = env.AddFake("child update").Does([&](PPCContext& c, u8*) { order.push_back(c.r3.u32); });
  root_update.Does([&](PPCContext& c, u8*) { order.push_back(c.r3.u32); });
  const u32 child = Node(0, {{21, &child_update}});
  Children(element, {child});
  env.Call(kUpdate, element);
  // The child comes first and the record's root second. Changing that order would let the root run
  // before the element's children are up to date.
  EXPECT_EQ(order, (std::vector<u32>{child, Root()}));
  order.clear();
  // Without a record the element still updates its children and skips the rest.
  g.Write<u32>(element + 304, 0);
  env.Call(kUpdate, element);
  EXPECT_EQ(order, std::vector<u32>{child});
}

TEST_F(BoundRecordTest, RefreshSendsEvent26RefreshesTheRootAndShiftsTheValues) {
  u32 base_answer = 1, base_flags = 0;
  env.FakeAt(AddressOf(r::ClassC3E82354Refresh), "base refresh").Does([&](PPCContext& c, u8*) {
    // Keeps the flags that reach the base refresh, which have to be the caller's flags with 0x2
    // added: 0x1 becomes 0x3.
    base_flags = c.r6.u32;
    c.r3.u64 = base_answer;
  });
  const u32 wrapping = Counted({0xFFFFFFFFu, 1u}), single = Counted({5u});
  // A list of lists with an empty entry in the middle. The shift has to step over the 0 and still
  // reach the last list.
  g.Write<u32>(record + 436, Counted({wrapping, 0u, single}));
  EXPECT_EQ(env.Call<u32>(kRefresh, element, 2u, 0x77u, 0x1u), 1u);
  EXPECT_EQ(base_flags, 0x3u) << "bit 1 added";
  EXPECT_EQ(sent, std::vector<u32>{26});
  // The event record on the stack: the bound record, zero words and the
  // success byte.
  EXPECT_EQ(event_records, (std::vector<std::vector<u32>>{{record, 0, 0, 0, 0, 0, 0x01000000u}}));
  ASSERT_EQ(root_refresh.calls().size(), 1u);
  // The root receives the first two arguments unchanged but 0 in place of the flags.
  EXPECT_EQ(root_refresh.calls()[0].r[0], Root());
  EXPECT_EQ(root_refresh.calls()[0].r[1], 2u);
  EXPECT_EQ(root_refresh.calls()[0].r[2], 0x77u);
  EXPECT_EQ(root_refresh.calls()[0].r[3], 0u);
  // The shift of 2 is added to each value in 32 bits: 0xFFFFFFFF wraps to 1, 1 becomes 3 and 5
  // becomes 7.
  EXPECT_EQ(g.Read<u32>(wrapping), 1u);
  EXPECT_EQ(g.Read<u32>(wrapping + 4), 3u);
  EXPECT_EQ(g.Read<u32>(single), 7u);
  // With a = 0 the values stay but the event and the root refresh happen.
  env.Call(AddressOf(r::Class7ABC85D2Refresh), record, 0u, 0u);
  EXPECT_EQ(g.Read<u32>(single), 7u);
  EXPECT_EQ(sent, (std::vector<u32>{26, 26}));
  // A base refresh that answers 0 stops there.
  base_answer = 0;
  EXPECT_EQ(env.Call<u32>(kRefresh, element, 2u, 0u, 0u), 0u);
  // The first argument was 2 again, so a refresh that ignored the base's 0 would have left 9 here.
  EXPECT_EQ(g.Read<u32>(single), 7u);
}

TEST_F(BoundRecordTest, TheRootIsRecomputedOnlyForBDaOrDb) {
  FakeFunction& recompute = env.FakeAt(AddressOf(r::RecomputeElementBounds), "recompute");
  // Each pass leaves the mark 0x10000; it is cleared after each.
  std::vector<u32> passes, marks;
  env.FakeAt(AddressOf(elements::routine::TrackedElementLayoutAxis), "pass").Does([&](PPCContext& c, u8*) {
    passes.push_back(c.r4.u32);
    // Records whether the mark was set when the pass began, then sets it again, so that the test
    // can tell a clear after each pass from a single clear at the end.
    marks.push_back(g.Read<u32>(Root() + 24) & 0x10000);
    g.Write<u32>(Root() + 24, g.Read<u32>(Root() + 24) | 0x10000);
  });
  // Neither 0x0400 nor 0x2100 may cause a recompute. This loop has to run before the next one,
  // because it checks that the fake has had no call at all.
  for (const u32 flags : {0x0400u, 0x2000u | 0x0100u}) {
    g.Write<u32>(Root() + 24, flags | 0x10000);
    env.Call(AddressOf(r::RefreshIfFlagged), record);
    EXPECT_TRUE(recompute.calls().empty()) << flags;
  }
  for (const u32 flags : {0x0200u, 0x0800u, 0x1000u}) {
    passes.clear();
    marks.clear();
    g.Write<u32>(Root() + 24, flags | 0x10000);
    env.Call(AddressOf(r::RefreshIfFlagged), record);
    EXPECT_EQ(recompute.calls().back().r[0], Root());
    EXPECT_EQ(recompute.calls().back().r[1], 1u);
    EXPECT_EQ(passes, (std::vector<u32>{0, 1}));
    // The first pass still sees the mark that the test set, so nothing clears it beforehand. The
    // second sees 0, which shows the clear between the two passes.
    EXPECT_EQ(marks, (std::vector<u32>{0x10000, 0}));
    // The flag that caused the recompute stays set because the recompute is faked. Just the mark
    // 0x10000 has been taken away.
    EXPECT_EQ(g.Read<u32>(Root() + 24), flags);
  }
}

TEST_F(BoundRecordTest, ActivationSendsThePendingEvent12OnceThenEvent27Only) {
  u32 base_answer = 1, base_flags = 0;
  env.FakeAt(AddressOf(model::routine::MarkAndVisitSubtree), "base activation").Does([&](PPCContext& c, u8*) {
    base_flags = c.r6.u32;
    c.r3.u64 = base_answer;
  });
  // Bit 0x1 of the word at +88 asks for event 12. The bit 0x40 is there to show that clearing the
  // request leaves its neighbours alone.
  g.Write<u32>(record + 88, 0x1 | 0x40);
  g.Write<u32>(Root() + 24, 0x20);
  EXPECT_EQ(env.Call<u32>(kActivate, element, 3u, 4u, 0u), 1u);
  EXPECT_EQ(base_flags, 0x2u);
  EXPECT_EQ(env.Call<u32>(kActivate, element, 3u, 4u, 0u), 1u);
  // The first activation sends 12 and then 27 and clears the request, so the second sends 27
  // alone.
  EXPECT_EQ(sent, (std::vector<u32>{12, 27, 27}));
  EXPECT_EQ(g.Read<u32>(record + 88), 0x40u);
  // Bit 0x20 in the root's flags stays set, so slot 22 is called on both activations, unlike the
  // pending event.
  ASSERT_EQ(root_activate.calls().size(), 2u) << "the root asks for slot 22 with 0x20";
  EXPECT_EQ(root_activate.calls()[0].r[1], 3u);
  EXPECT_EQ(root_activate.calls()[0].r[3], 0u);
  // A base that did not act, or no record: the base's answer only.
  base_answer = 0;
  EXPECT_EQ(env.Call<u32>(kActivate, element, 3u, 4u, 0u), 0u);
  base_answer = 1;
  g.Write<u32>(element + 304, 0);
  EXPECT_EQ(env.Call<u32>(kActivate, element, 3u, 4u, 0u), 1u);
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(BoundRecordTest, BoundsAreRefreshedWhenDirtyAndTheCentreWrittenUnlessInverted) {
  FakeFunction& recompute = env.FakeAt(AddressOf(r::RecomputeElementBounds), "recompute");
  // Sets the root's minimum at +48 and maximum at +64 to the same value in three lanes. Calling it
  // with the larger number first gives an inverted box.
  const auto box = [&](float min, float max) {
    for (u32 lane = 0; lane < 3; ++lane) {
      g.Write<float>(Root() + 48 + 4 * lane, min);
      g.Write<float>(Root() + 64 + 4 * lane, max);
    }
  };
  // Without a record nothing happens, and the element's bits stay.
  g.Write<u32>(element + 24, 0x1800);
  // With no record the update has to leave early, before it clears 0x1000 or 0x800 in the
  // element's flags.
  g.Write<u32>(element + 304, 0);
  env.Call(kUpdateBounds, element);
  EXPECT_EQ(Flags(element), 0x1800u);
  g.Write<u32>(element + 304, record);

  box(-1.0f, 2.0f);
  g.Write<u32>(Root() + 24, 0x0200);
  // The 9.0 in all four lanes makes a write visible. After the first update the lanes read 0, and
  // with the inverted box further down they still read 9.0.
  for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(Root() + 144 + 4 * lane, 9.0f);
  env.Call(kUpdateBounds, element);
  EXPECT_EQ(recompute.calls().size(), 1u);
  EXPECT_EQ(Flags(element), 0u);
  EXPECT_EQ(g.Read<float>(Root() + 48), -1.0f) << "the merged box changes nothing";
  EXPECT_EQ(g.Read<float>(Root() + 64 + 8), 2.0f);
  for (u32 lane = 0; lane < 4; ++lane) EXPECT_EQ(g.Read<u32>(Root() + 144 + 4 * lane), 0u);
  // 0x0200 was there before and stays, since the recompute is faked. The update itself adds
  // 0x0500.
  EXPECT_EQ(g.Read<u32>(Root() + 24), 0x0200u | 0x0500u) << "the root's subtree is marked";

  // The minimum 2.0 exceeds the maximum -1.0. Neither the centre nor the root's flags may be
  // written then, and the element keeps 0x1000.
  box(2.0f, -1.0f);
  g.Write<u32>(Root() + 24, 0);
  g.Write<u32>(element + 24, 0x1800);
  for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(Root() + 144 + 4 * lane, 9.0f);
  env.Call(kUpdateBounds, element);
  EXPECT_EQ(recompute.calls().size(), 1u) << "a clean root is not recomputed";
  EXPECT_EQ(Flags(element), 0x1000u) << "0x800 is cleared whatever the root's state";
  EXPECT_EQ(g.Read<float>(Root() + 144), 9.0f);
  EXPECT_EQ(g.Read<u32>(Root() + 24), 0u);
}

TEST_F(BoundRecordTest, TheDeletingDestructorDeletesTheRecordAndFreesOnlyForBit0) {
  FakeFunction& base = env.FakeAt(AddressOf(r::TrackedElementDestroy), "base destructor");
  FakeFunction& free = env.FakeAt(AddressOf(guest::objects::routine::ObjectFree), "free");
  FakeFunction& record_delete = env.AddFake("record delete");
  for (const u32 flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    const u32 table = env.Alloc(4 * 40);
    // Slot 9 of the record's vtable is its delete routine. It is called with 1 in both passes,
    // whatever flag the element's own destructor was given.
    g.Write<u32>(table + 4 * 9, record_delete.address());
    g.Write<u32>(record, table);
    // Set again in each pass because the destructor clears the pointer to the record.
    g.Write<u32>(element + 304, record);
    const size_t deletes = record_delete.calls().size();
    EXPECT_EQ(env.Call<u32>(kDelete, element, flags), element);
    ASSERT_EQ(record_delete.calls().size(), deletes + 1);
    EXPECT_EQ(record_delete.calls().back().r[0], record);
    EXPECT_EQ(record_delete.calls().back().r[1], 1u);
    EXPECT_EQ(g.Read<u32>(element + 304), 0u);
    EXPECT_EQ(base.calls().back().r[0], element);
  }
  // Two passes, one call: the element is freed for the flag 1 and left allocated for the flag 0.
  ASSERT_EQ(free.calls().size(), 1u);
  EXPECT_EQ(free.calls()[0].r[0], element);
}

}  // namespace
}  // namespace corvale::guest::script
