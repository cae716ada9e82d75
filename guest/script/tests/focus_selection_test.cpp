// A focus host's selection: selecting an element (detach before attach, a
// detach handler that selects wins, the selection-change bit kept), moving
// along direction links (cycles back to the start or the first neighbour,
// and one that avoids both), entering the chain down to a focused element,
// and applying a pad user's focus change with the user's pad events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/focus_host_fixture.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script {
namespace {

namespace ui = guest::script::ui;
using Log = std::vector<std::string>;

// Each test gets a fresh host from SetUp. A starting selection is written straight into the host's
// focused-element word, because a plain write sends no attach, detach or change notice, while
// Select goes through the routine's guest address.
class FocusSelectionTest : public testing::FocusHostTest {
 protected:
  void SetUp() override {
    FocusHostTest::SetUp();
    host = Host("host");
    JournalAt(AddressOf(ui::routine::WidgetRaiseCurrentItemChanged), "changed", 3);
  }
  u32 Select(u32 node) { return env.Call<u32>(AddressOf(ui::routine::FocusHostSetSelected), host, node); }
  u32 Selected() { return g.Read<u32>(host + ui::widget::kFocusedElement); }
  u32 host = 0;
};

TEST_F(FocusSelectionTest, SelectingDetachesTheOldElementBeforeAttachingTheNewOne) {
  // 0x11 has bit 0x10 but not 0x04, and a selection needs 0x04. The request is refused before
  // anything is detached, so a stays selected and the log stays empty.
  const u32 a = Item("a"), b = Item("b"), lacks_04 = Item("lacks 04", 0x11);
  struct Case {
    const char* name;
    u32 before, node, answer, after;
    Log log;
  };
  // An old or new element of 0 drops its own call but not the notice: from b to none gives the
  // detach and "changed host 0 b", with the new element before the old. When both are equal,
  // nothing is called and the answer is still 1.
  for (const Case& k : {Case{"a first selection", 0, a, 1, a, {"attach a 0", "changed host a 0"}},
                        Case{"the selected element again", a, a, 1, a, {}},
                        Case{"an element without bit 0x04", a, lacks_04, 0, a, {}},
                        Case{"another element", a, b, 1, b, {"detach a 0", "attach b 0", "changed host b a"}},
                        Case{"none", b, 0, 1, 0, {"detach b 0", "changed host 0 b"}},
                        Case{"none when none is selected", 0, 0, 1, 0, {}}}) {
    SCOPED_TRACE(k.name);
    g.Write<u32>(host + ui::widget::kFocusedElement, k.before);
    log.clear();
    EXPECT_EQ(Select(k.node), k.answer);
    EXPECT_EQ(Selected(), k.after);
    EXPECT_EQ(log, k.log);
  }
}

TEST_F(FocusSelectionTest, ADetachHandlerThatSelectsWinsAndTheChangeBitIsRestored) {
  const u32 a = Item("a"), b = Item("b"), c = Item("c");
  std::vector<u32> flags_seen;
  slot29->Does([&](PPCContext& cx, u8*) {
    flags_seen.push_back(g.Read<u32>(host + ui::widget::kFlags));
    Note(std::string(cx.r4.u32 != 0 ? "attach" : "detach") + Name(cx.r3.u32));
    // Writing the word here has the effect of a handler that selects c while the change to b is
    // under way. With the word changed under it, the routine leaves c in place and drops the
    // attach of b and the notice, yet still answers 1.
    if (cx.r3.u32 == a && cx.r4.u32 == 0) g.Write<u32>(host + ui::widget::kFocusedElement, c);
  });
  g.Write<u32>(host + ui::widget::kFocusedElement, a);
  EXPECT_EQ(Select(b), 1u);
  EXPECT_EQ(Selected(), c);
  EXPECT_EQ(log, Log{"detach a"}) << "no attach and no notice";
  EXPECT_EQ(flags_seen, std::vector<u32>{0x10}) << "bit 0x10 while the change runs";
  EXPECT_EQ(g.Read<u32>(host + ui::widget::kFlags), 0u) << "cleared as it was";
  // Bit 0x10 is set before the call this time. The routine puts back the bit it found instead of
  // clearing it, so a change made inside another one leaves the outer one's bit standing.
  g.Write<u32>(host + ui::widget::kFlags, 0x10 | 0x4);
  Select(a);
  EXPECT_EQ(g.Read<u32>(host + ui::widget::kFlags), 0x14u) << "kept as it was";
}

TEST_F(FocusSelectionTest, MovingTakesTheFirstSelectableNeighbourAndEndsEveryCycle) {
  FakeIdTable();
  constexpr u32 kRight = 1;
  // 0x05 lacks bit 0x10, so the walk steps over such an element and follows that element's own
  // link in the same direction.
  const u32 start = Item("start"), a = Item("a"), b = Item("b"), c = Item("c"), off = Item("off", 0x05);
  const u32 off2 = Item("off2", 0x05), off3 = Item("off3", 0x05), off4 = Item("off4", 0x05);
  env.FakeAt(AddressOf(ui::routine::WidgetFocusDefaultElement), "default").Does([this](PPCContext& cx, u8*) {
    Note("default");
    cx.r3.u64 = 0x51;
  });
  // A from of 0 starts at the host's selected element; any other value starts at that element,
  // whatever is selected.
  const auto move = [&](u32 from) { return ui::FocusHostMoveSelection(g, host, kRight, from); };
  // start -> a
  Neighbour(start, kRight, a);
  g.Write<u32>(host + ui::widget::kFocusedElement, start);
  EXPECT_TRUE(move(0));
  EXPECT_EQ(Selected(), a);
  // from b: b -> off -> c (selectable)
  Neighbour(b, kRight, off);
  Neighbour(off, kRight, c);
  EXPECT_TRUE(move(b));
  EXPECT_EQ(Selected(), c);
  // from c: no neighbour
  EXPECT_FALSE(move(c));
  EXPECT_EQ(Selected(), c);
  // off2 -> off3 -> off2: back to the start
  Neighbour(off2, kRight, off3);
  Neighbour(off3, kRight, off2);
  EXPECT_FALSE(move(off2));
  // off4 -> off3 -> off2 -> off3: back to the first neighbour
  Neighbour(off4, kRight, off3);
  // The start off4 is not part of this ring, so the check against the start cannot end the walk.
  // The check against the first neighbour, off3, does.
  EXPECT_FALSE(move(off4));
  EXPECT_EQ(Selected(), c);
  // an element whose neighbour is itself, selectable: no change
  const u32 self = Item("self");
  Neighbour(self, kRight, self);
  EXPECT_FALSE(move(self));
  // nothing to start from: the default selection
  g.Write<u32>(host + ui::widget::kFocusedElement, 0);
  log.clear();
  EXPECT_TRUE(move(0));
  EXPECT_EQ(log, Log{"default"});
}

TEST_F(FocusSelectionTest, ACycleThatAvoidsTheStartAndTheFirstNeighbourEnds) {
  FakeIdTable();
  constexpr u32 kUp = 0;
  const u32 start = Item("start"), first = Item("first", 0x05), x = Item("x", 0x05), y = Item("y", 0x05);
  // The links run start, first, x, y, x, y and so on. Neither start nor first comes up again, so
  // both cycle checks miss and only the bound on steps ends the walk.
  Neighbour(start, kUp, first);
  Neighbour(first, kUp, x);
  Neighbour(x, kUp, y);
  Neighbour(y, kUp, x);
  g.Write<u32>(host + ui::widget::kFocusedElement, start);
  EXPECT_FALSE(ui::FocusHostMoveSelection(g, host, kUp, 0));
  EXPECT_EQ(Selected(), start);
  EXPECT_EQ(id_lookups, 1001u) << "the first neighbour and 1,000 steps";
}

TEST_F(FocusSelectionTest, EnteringTheChainPostsEvent47OutermostFirst) {
  // top { mid { leaf } }; every element takes focus events but `plain`.
  const u32 top = Item("top"), mid = Item("mid"), leaf = Item("leaf"), plain = Item("plain");
  Children(top, {mid});
  Children(mid, {leaf, plain});
  // An element's word at +12 leads to a record whose word at +52 says, in bit 0x08, whether the
  // element takes focus events. The record for plain is left without that bit.
  const u32 focus_events = env.Alloc(128), none = env.Alloc(128);
  g.Write<u32>(focus_events + 52, 0x08);
  for (const u32 e : {top, mid, leaf}) g.Write<u32>(e + 12, focus_events);
  g.Write<u32>(plain + 12, none);
  u32 held = 0;
  // 0x100 is non-zero as a word but has a low byte of 0. The posts for elements that are not held
  // show that only the low byte of the answer counts.
  env.FakeAt(AddressOf(guest::script::routine::HasIdExcept), "held").Does([&](PPCContext& cx, u8*) {
    EXPECT_EQ(cx.r5.s32, 2);
    cx.r3.u64 = cx.r4.u32 == held ? 1 : 0x100;
  });
  JournalAt(AddressOf(ui::routine::WidgetRaiseIndexedEvent), "post", 5);
  struct Case {
    const char* name;
    u32 node, stop, held;
    Log log;
  };
  // The walk climbs from the node, and the posts then go out from the top down. An element that is
  // held or lacks the bit is left out without ending the chain: with mid held, leaf still gets its
  // post. When node and stop are both mid, mid gets none but its parent top does.
  for (const Case& k : {Case{"up to the top", leaf, 0, 0, {"post host 2 47 top 0", "post host 2 47 mid 0", "post host 2 47 leaf 0"}},
                        Case{"below the stop", leaf, top, 0, {"post host 2 47 mid 0", "post host 2 47 leaf 0"}},
                        Case{"held elsewhere", leaf, top, mid, {"post host 2 47 leaf 0"}},
                        Case{"without focus events", plain, top, 0, {"post host 2 47 mid 0"}},
                        Case{"the stop itself", mid, mid, 0, {"post host 2 47 top 0"}}}) {
    SCOPED_TRACE(k.name);
    log.clear();
    held = k.held;
    ui::FocusHostEnterChain(g, host, 2, k.node, k.stop);
    EXPECT_EQ(log, k.log);
  }
}

TEST_F(FocusSelectionTest, AChainDeeperThan256LevelsIsEnteredFromLevel256Down) {
  std::vector<u32> chain;
  const u32 focus_events = env.Alloc(128);
  g.Write<u32>(focus_events + 52, 0x08);
  for (u32 i = 0; i < 300; ++i) {
    chain.push_back(Node(0x15));
    g.Write<u32>(chain.back() + 12, focus_events);
    if (i > 0) g.Write<u32>(chain.back() + 4, chain[i - 1]);
  }
  env.FakeAt(AddressOf(guest::script::routine::HasIdExcept), "held").Returns(0);
  std::vector<u32> posted;
  env.FakeAt(AddressOf(ui::routine::WidgetRaiseIndexedEvent), "post").Does([&](PPCContext& cx, u8*) { posted.push_back(cx.r6.u32); });
  // Levels are collected from the innermost node upwards, so the outermost ones are lost:
  // chain[299] up to chain[44] are kept, and chain[0] to chain[43] get no event.
  ui::FocusHostEnterChain(g, host, 0, chain.back(), 0);
  ASSERT_EQ(posted.size(), 256u);
  EXPECT_EQ(posted.front(), chain[300 - 256]);
  EXPECT_EQ(posted.back(), chain.back());
}

class FocusChangeTest : public FocusSelectionTest {
 protected:
  void SetUp() override {
    FocusSelectionTest::SetUp();
    JournalAt(AddressOf(ui::routine::WidgetRaiseIndexedEvent), "post", 5);
    env.FakeAt(AddressOf(ui::routine::WidgetNotifyFocusLeave), "leave").Does([this](PPCContext& cx, u8*) {
      Note("leave" + Word(cx.r4.u32) + Word(cx.r5.u32) + Word(cx.r6.u32));
      cx.r3.u64 = common;
    });
    env.FakeAt(AddressOf(guest::script::routine::HasIdExcept), "held").Returns(0);
    env.FakeAt(AddressOf(elements::routine::TrackedElementFindTopFlaggedAncestor), "root").Does([this](PPCContext& cx, u8*) {
      Note("root of" + Word(cx.r3.u32));
      cx.r3.u64 = selection_root;
    });
  }
  u32 Apply(s32 user) { return env.Call<u32>(AddressOf(ui::routine::FocusHostApplyFocusChange), host, user); }
  ui::FocusRecord& Record(s32 user) { return g.At<ui::FocusRecord>(ui::widget::FocusRecordAt(host, user)); }
  // Pad bytes outlast a case, so they are cleared before the next one. The tests use two event
  // records of each pad and four shared ones, which at 24 bytes a record makes 48 and 96 bytes.
  void ClearPads() {
    for (u32 u = 0; u < 4; ++u)
      for (u32 i = 0; i < 48; ++i) g.Write<u8>(PadEvents(u, 0) + i, 0);
    for (u32 i = 0; i < 96; ++i) g.Write<u8>(SharedEvents(0) + i, 0);
  }
  u32 common = 0, selection_root = 0;
};

TEST_F(FocusChangeTest, ThePendingChangeMovesFromRequestedToCurrent) {
  const u32 a = Item("a"), b = Item("b"), top = Item("top");
  common = top;
  struct Case {
    const char* name;
    u32 current, requested;
    Log log;
    u32 after;
  };
  // The requested element is used up in every case, even when it equals the current one. The leave
  // call needs an old element and a different new one, so going from none to b logs nothing, while
  // going from a to none passes 0 as the new element.
  for (const Case& k : {Case{"nothing pending", 0, 0, {}, 0},
                        Case{"requested equals current", a, a, {}, a},
                        Case{"from a to b", a, b, {"leave 1 a b"}, b},
                        Case{"to none", a, 0, {"leave 1 a 0"}, 0},
                        Case{"from none", 0, b, {}, b}}) {
    SCOPED_TRACE(k.name);
    ClearPads();
    log.clear();
    Record(1).current = k.current;
    Record(1).requested = k.requested;
    Record(1).previous = 0;
    EXPECT_EQ(Apply(1), 0u);
    EXPECT_EQ(log, k.log);
    EXPECT_EQ(u32{Record(1).current}, k.after);
    EXPECT_EQ(u32{Record(1).requested}, 0u);
  }
}

TEST_F(FocusChangeTest, PadEventsArePostedInTheirOrderEvenWithoutACurrentElement) {
  struct Case {
    s32 user;
    std::vector<std::pair<u32, u32>> bytes;  // (record, byte)
    std::vector<u32> codes;
  };
  // The event code depends on the record and the byte within it: byte 4 is 41 in record 0 and 42
  // in record 1. For user -1, nine set bytes bring seven events, so not each byte has one of its
  // own.
  const Case cases[] = {
      {0, {{0, 4}, {0, 7}, {1, 4}, {1, 5}, {1, 6}, {1, 7}}, {41, 33, 42, 34, 35, 36}},
      {3, {{0, 5}, {0, 6}}, {31, 32}},
      {2, {{1, 4}}, {42}},
      {-1, {{0, 4}, {1, 7}, {2, 4}, {2, 5}, {2, 6}, {2, 7}, {3, 4}, {3, 5}, {3, 6}}, {41, 36, 43, 37, 38, 39, 40}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.user);
    ClearPads();
    log.clear();
    // A previous element alone makes the record pending.
    Record(k.user).current = 0;
    Record(k.user).requested = 0;
    Record(k.user).previous = 0x1234;
    for (const auto& [record, byte] : k.bytes) g.Write<u8>((k.user < 0 ? SharedEvents(record) : PadEvents(k.user, record)) + byte, 1);
    Apply(k.user);
    Log want;
    for (const u32 code : k.codes) want.push_back(fmt::format("post host {} {} 0 1", k.user, code));
    EXPECT_EQ(log, want);
  }
}

TEST_F(FocusChangeTest, PressAndReleaseKeepThePreviousElementAndAnswerForAHeldOne) {
  const u32 held = Item("held", 0x95), plain = Item("plain"), outer = Item("outer");
  selection_root = outer;
  struct Case {
    const char* name;
    s32 user;
    u32 byte;  // of the first record
    u32 current, previous;
    u32 answer, previous_after;
    bool selects;
  };
  // Byte 5 is a press: the current element becomes the previous one, and the answer is 1 only for
  // user 0 with a held current element. Byte 6 is a release: it clears the previous element and
  // answers 1 only for the shared user when that element was held. Only a press selects, and it
  // selects the flagged ancestor, not the current element.
  for (const Case& k : {Case{"pressed, user 0, held", 0, 5, held, 0, 1, held, true},
                        Case{"pressed, user 0, plain", 0, 5, plain, 0, 0, plain, true},
                        Case{"pressed, the shared user", -1, 5, held, 0, 0, held, true},
                        Case{"released, the shared user, held", -1, 6, plain, held, 1, 0, false},
                        Case{"released, user 1", 1, 6, plain, held, 0, 0, false}}) {
    SCOPED_TRACE(k.name);
    ClearPads();
    log.clear();
    g.Write<u32>(host + ui::widget::kFocusedElement, 0);
    Record(k.user).current = k.current;
    // With requested equal to current the record is pending but the focus does not move, so the
    // results come from the pad byte alone.
    Record(k.user).requested = k.current;
    Record(k.user).previous = k.previous;
    g.Write<u8>((k.user < 0 ? SharedEvents(0) : PadEvents(static_cast<u32>(k.user), 0)) + k.byte, 1);
    EXPECT_EQ(Apply(k.user), k.answer);
    EXPECT_EQ(u32{Record(k.user).previous}, k.previous_after);
    EXPECT_EQ(Selected(), k.selects ? outer : 0u);
  }
}

TEST_F(FocusChangeTest, AUserOutsideTheFiveRecordsChangesNothing) {
  // The valid users run from -1 to 3, so -2 and 4 lie just outside either end.
  for (const s32 user : {-2, 4, 100}) {
    SCOPED_TRACE(user);
    log.clear();
    EXPECT_EQ(Apply(user), 0u);
    EXPECT_TRUE(log.empty());
  }
}

}  // namespace
}  // namespace corvale::guest::script
