// Focus nodes switched active (the latching form, the mode bits, a chain
// deeper than the bound), node events, the host's activation event, update
// event and update, and the per-frame tree update: the skip bit, hosts that
// take no input, the input step (actions, selection changed by slot 22, the
// hold bit, the default selection, the direction step), the placement with
// and without a screen, the children's snapshot (52 at most, those added or
// removed during the update) and a tree deeper than the bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/kit/fp.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/focus_host_fixture.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script {
namespace {

namespace ui = guest::script::ui;
namespace title = guest::core::title;
using Log = std::vector<std::string>;

// Activation calls the marking routine, the event slot or the base handler, the owner and the
// children. Each of them logs a line of its own, so the order of a log is the order of the calls.
class FocusNodeActivationTest : public testing::FocusHostTest {
 protected:
  void SetUp() override {
    FocusHostTest::SetUp();
    // The base event handler that mode 0x02 delivers through.
    env.FakeAt(AddressOf(guest::script::routine::BaseClassAEvaluateKeyedFloat), "base handler").Does([this](PPCContext& c, u8*) {
      Note("base handler " + std::to_string(g.Read<u32>(c.r4.u32 + 4)) + Name(c.r3.u32));
    });
    // The node's flag change is marked as the element classes' own are.
    env.FakeAt(AddressOf(elements::routine::PropagateFlagsToChildrenB), "mark").Does([this](PPCContext& c, u8*) {
      // The flag word is read at the moment of the call. "mark n 35" for a node that started at
      // 0x15 shows that the new flags are stored before the mark.
      Note("mark" + Name(c.r3.u32) + " " + fmt::format("{:x}", g.Read<u32>(c.r3.u32 + 24)));
    });
  }
  u32 Flags(u32 node) { return g.Read<u32>(node + 24); }
};

TEST_F(FocusNodeActivationTest, SetActiveChangesBit20TellsTheOwnerAndPassesItDown) {
  const u32 n = Item("n"), c1 = Item("c1"), c2 = Item("c2");
  Children(n, {c1, c2});
  g.Write<u32>(n + 16, id_owner);
  struct Case {
    const char* name;
    u32 flags, on, mode;
    Log log;
    u32 after;
  };
  // Switching on adds bit 0x20, 0x15 to 0x35, and needs bit 0x04, so a node at 0x11 is left as it
  // is without a call. Switching off has no such condition: 0x31 goes to 0x11. The order is the
  // mark, event 24 for on or 25 for off, the owner with the old and new flags, then the children
  // in turn. A node that is already on calls nothing.
  for (const Case& k : {Case{"on", 0x15, 1, 0, {"mark n 35", "event 24 n", "owner n 15 35", "attach c1 0", "attach c2 0"}, 0x35},
                        Case{"on again", 0x35, 1, 0, {}, 0x35},
                        Case{"on, not selectable", 0x11, 1, 0, {}, 0x11},
                        Case{"off, not selectable", 0x31, 0, 0,
                             {"mark n 11", "event 25 n", "owner n 31 11", "detach c1 0", "detach c2 0"}, 0x11},
                        Case{"mode 1 keeps the children", 0x15, 1, 1, {"mark n 35", "event 24 n", "owner n 15 35"}, 0x35},
                        Case{"mode 2 goes past slot 19 to the base handler", 0x35, 0, 2,
                             {"mark n 15", "base handler 25 n", "owner n 35 15", "detach c1 0", "detach c2 0"}, 0x15}}) {
    SCOPED_TRACE(k.name);
    g.Write<u32>(n + 24, k.flags);
    log.clear();
    // The mode is a set of bits. Bit 0x01 leaves the children out. Bit 0x02 changes only where the
    // event goes, so the mark, the owner and the children are still called.
    ui::FocusNodeSetActive(g, n, k.on, k.mode);
    EXPECT_EQ(log, k.log);
    EXPECT_EQ(Flags(n), k.after);
  }
}

TEST_F(FocusNodeActivationTest, TheLatchingFormKeepsItsChildrenAndRecordsTheState) {
  const u32 n = Item("n"), c = Item("c");
  Children(n, {c});
  g.Write<u32>(n + 16, id_owner);
  g.Write<u32>(n + 336, 0x77);
  g.Write<u32>(n + 24, 0x15);
  // Mode 0 reaches the children in the plain form, but here c is not called. The state is recorded
  // in two places: bit 0x40 of the flags, which takes 0x35 to 0x75, and bit 0 of the word at +320.
  ui::LatchingFocusNodeSetActive(g, n, 1, 0);
  EXPECT_EQ(log, (Log{"mark n 35", "event 24 n", "owner n 15 35"})) << "no child hears of it";
  EXPECT_EQ(Flags(n), 0x75u) << "bit 0x40 records the active state";
  EXPECT_EQ(g.Read<u32>(n + 320) & 1, 1u);
  ui::LatchingFocusNodeSetActive(g, n, 0, 0);
  EXPECT_EQ(Flags(n), 0x15u) << "off clears both";
  // 0x11 lacks bit 0x04, so the node stays inactive. The record follows the state that was
  // reached, not the one that was asked for.
  g.Write<u32>(n + 24, 0x11);
  ui::LatchingFocusNodeSetActive(g, n, 1, 0);
  EXPECT_EQ(Flags(n), 0x11u) << "not selectable: not active, so no record either";
}

TEST_F(FocusNodeActivationTest, AChainDeeperThan256LevelsIsActivatedTo256Levels) {
  // Slot 29 of every node is the activation itself.
  const u32 set_active = env.AddFake("set active").Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    ui::FocusNodeSetActive(guest, c.r3.u32, c.r4.u32, c.r5.u32);
  }).address();
  const u32 table = env.Alloc(4 * 40);
  g.Write<u32>(table + 4 * kSlotSetActive, set_active);
  g.Write<u32>(table + 4 * kSlotEvent, slot19->address());
  std::vector<u32> chain;
  for (u32 i = 0; i < 300; ++i) {
    chain.push_back(Node(0x15));
    g.Write<u32>(chain.back(), table);
    if (i > 0) Children(chain[i - 1], {chain.back()});
  }
  ui::FocusNodeSetActive(g, chain[0], 1, 0);
  u32 active = 0;
  for (const u32 n : chain) active += (Flags(n) & 0x20) != 0;
  // chain[0] is level 1 and chain[255] level 256. The switch stops there without undoing anything:
  // the levels above stay active, and chain[256] to chain[299] keep their old flags.
  EXPECT_EQ(active, 256u);
  EXPECT_EQ(Flags(chain[255]) & 0x20, 0x20u);
  EXPECT_EQ(Flags(chain[256]) & 0x20, 0u);
}

TEST_F(FocusNodeActivationTest, NodeEventsGoToABoundParentOrTheNodesOwnTargets) {
  const u32 parent = Item("parent"), n = Item("n"), other = Item("other");
  g.Write<u32>(n + 4, parent);
  // The cast decides whether a parent takes the event. It succeeds for parent alone, so other,
  // though linked as the parent in the second part, leaves the event to the targets of n.
  env.FakeAt(AddressOf(guest::script::routine::Class8CCAB06DDynamicCast), "cast").Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == parent ? parent : 0;
  });
  u32 args_target = 0;
  slot19->Does([&](PPCContext& c, u8*) {
    // The first word of the event's arguments is the target. It has to name the parent that
    // receives the event, not n, on which it was raised.
    args_target = g.Read<u32>(c.r5.u32);
    Note("event" + Name(c.r3.u32));
  });
  const u32 key = env.Alloc(8);
  g.Write<u32>(key + 4, 33);
  env.Call(AddressOf(guest::script::routine::RaiseNodeEvent), n, key);
  EXPECT_EQ(log, Log{"event parent"});
  EXPECT_EQ(args_target, parent);
  log.clear();
  g.Write<u32>(n + 4, other);
  env.Call(AddressOf(guest::script::routine::RaiseNodeEvent), n, key);
  EXPECT_EQ(log, Log{"bindings 33 n"}) << "a parent of another class";
  log.clear();
  g.Write<u32>(n + 4, 0);
  env.Call(AddressOf(guest::script::routine::RaiseNodeEvent), n, key);
  EXPECT_EQ(log, Log{"bindings 33 n"}) << "no parent";
}

// A frame's input comes from fakes that answer with the fields below, so a test sets the fields
// and then calls Update. By default the host takes input, no focus change is reported, and -1
// stands for no direction and for no single pad.
class FocusHostUpdateTest : public testing::FocusHostTest {
 protected:
  void SetUp() override {
    FocusHostTest::SetUp();
    screen = env.Alloc(256);
    h = Host("h", screen);
    env.FakeAt(AddressOf(elements::routine::IsFrontElementReady), "takes input").Does([this](PPCContext& c, u8*) {
      // The input test is asked for each host in turn, so this list shows which host counted as
      // the current one at that point of its update.
      seen_current.push_back(ui::CurrentUpdatingHost());
      c.r3.u64 = takes_input ? 1 : 0;
    });
    env.FakeAt(AddressOf(ui::routine::WidgetPollSlotActivation), "poll").Does([this](PPCContext& c, u8*) {
      Note("poll" + Name(c.r3.u32));
      c.r3.u64 = changed ? 1 : 0;
    });
    env.FakeAt(AddressOf(elements::routine::ReadFourWayInput), "direction").Does([this](PPCContext& c, u8*) {
      Note("direction");
      c.r3.s64 = direction;
    });
    env.FakeAt(AddressOf(guest::script::routine::GetPadIndexOrOwner), "pad").Does([this](PPCContext& c, u8*) { c.r3.s64 = pad; });
    env.FakeAt(AddressOf(guest::script::routine::SumPadInputValue), "summed").Does([this](PPCContext& c, u8*) {
      c.f[1] = c.r4.s32 == 30 ? summed_primary : 0.0;
    });
    JournalAt(AddressOf(ui::routine::WidgetRaiseEvent20), "event20", 1);
    JournalAt(AddressOf(ui::routine::WidgetRaiseEvent21), "event21", 1);
    JournalAt(AddressOf(ui::routine::WidgetFocusDefaultElement), "default", 1);
  }
  // Through the address the wait frames call.
  void Update(u32 host, u32 ticks = 5) { env.Call(AddressOf(guest::script::routine::FocusHostUpdateTree), host, ticks); }
  u32 Ticks(u32 host) { return g.At<ui::FocusHost>(host).ticks_total; }
  u32 InputTicks(u32 host) { return g.At<ui::FocusHost>(host).input_ticks; }
  // Links the children into a ring: the last one's next is the first, and a lone child is its own
  // neighbour on both sides. Children of an earlier list that are not in the new one keep their
  // old links, so a test that takes one out must clear or relink it.
  void Kids(u32 parent, const std::vector<u32>& kids) {
    g.Write<u32>(parent + ui::widget::kFirstChild, kids.empty() ? 0 : kids[0]);
    for (size_t i = 0; i < kids.size(); ++i) {
      g.Write<u32>(kids[i] + ui::widget::kParent, parent);
      g.Write<u32>(kids[i] + ui::widget::kNextSibling, kids[(i + 1) % kids.size()]);
      g.Write<u32>(kids[i] + ui::widget::kPrevSibling, kids[(i + kids.size() - 1) % kids.size()]);
    }
  }

  u32 screen = 0, h = 0;
  bool takes_input = true, changed = false;
  s32 direction = -1, pad = -1;
  double summed_primary = 0.0;
  std::vector<u32> seen_current;
};

TEST_F(FocusHostUpdateTest, TheInputStepAndWhatSkipsIt) {
  const u32 s = Item("s");
  const u32 kid = Host("kid");
  Kids(h, {kid});
  struct Case {
    const char* name;
    u32 flags;
    bool input;
    Log log;  // of h alone
    u32 input_ticks;
  };
  // The skip bit drops the whole step, even the poll, while a host that takes no input still
  // polls. With input the order is event 27, the poll, slot 22 of the selected element with the 5
  // ticks, and last the direction.
  for (const Case& k : {Case{"the skip bit", 0x08, true, {}, 0},
                        Case{"no input", 0, false, {"poll h"}, 0},
                        Case{"input", 0, true, {"bindings 27 h", "poll h", "update s 5", "direction"}, 5}}) {
    SCOPED_TRACE(k.name);
    takes_input = k.input;
    g.Write<u32>(h + ui::widget::kFlags, k.flags);
    g.Write<u32>(h + ui::widget::kFocusedElement, s);
    g.At<ui::FocusHost>(h).input_ticks = 0;
    // 0xFFFFFFFE plus 5 ticks wraps to 3.
    g.At<ui::FocusHost>(h).ticks_total = 0xFFFFFFFE;
    g.At<ui::FocusHost>(kid).ticks_total = 0;
    log.clear();
    takes_input = k.input;
    // The child does not take input: it polls only.
    env.FakeAt(AddressOf(elements::routine::IsFrontElementReady)).Does([&](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == h && takes_input ? 1 : 0;
    });
    Update(h, 5);
    Log want = k.log;
    want.push_back("poll kid");
    EXPECT_EQ(log, want);
    EXPECT_EQ(g.Read<u32>(h + ui::widget::kFlags), 0u) << "the skip bit is used up; bit 0x04 cleared again";
    EXPECT_EQ(InputTicks(h), k.input_ticks);
    EXPECT_EQ(Ticks(h), 3u) << "every update counts, modulo 2^32";
    EXPECT_EQ(Ticks(kid), 5u) << "the children are updated in every case";
  }
}

TEST_F(FocusHostUpdateTest, ActionsComeFromChangesPadsAndKeys) {
  struct Case {
    const char* name;
    bool changed;
    s32 pad;
    u8 primary_byte, secondary_byte;
    double summed;
    u32 key;  // keyboard byte offset or 0
    Log actions;
  };
  // The pad index picks the source. An index among the four pads reads that pad's event bytes; -1
  // takes the sums instead, so the secondary byte set in that case brings no event 21; 7 reads
  // neither. Any value other than zero counts as pressed, which includes 3 and a NaN.
  for (const Case& k : {Case{"nothing", false, 2, 0, 0, 0, 0, {}},
                        Case{"a focus change", true, 2, 0, 0, 0, 0, {"event20 h"}},
                        Case{"the pad's primary", false, 2, 1, 0, 0, 0, {"event20 h"}},
                        Case{"the pad's secondary", false, 2, 0, 3, 0, 0, {"event21 h"}},
                        Case{"the summed pads", false, -1, 1, 1, 2.0, 0, {"event20 h"}},
                        Case{"a NaN sum", false, -1, 0, 0, std::numeric_limits<double>::quiet_NaN(), 0, {"event20 h"}},
                        Case{"a pad past the four", false, 7, 1, 1, 0, 0, {}},
                        Case{"key 61", false, 2, 0, 0, 0, 24 * 61 + 5, {"event20 h"}},
                        Case{"key 94", false, 2, 0, 0, 0, 24 * 94 + 5, {"event20 h"}},
                        Case{"key 1", false, 2, 0, 0, 0, 24 * 1 + 5, {"event21 h"}}}) {
    SCOPED_TRACE(k.name);
    changed = k.changed;
    pad = k.pad;
    summed_primary = k.summed;
    g.Write<u8>(PadEvents(2, 0) + 5, k.primary_byte);
    g.Write<u8>(PadEvents(2, 1) + 5, k.secondary_byte);
    // Key bytes outlast a case, so all three are cleared first. A key's record is 24 bytes long
    // and the byte used is at +5, which puts key 61 at 24 * 61 + 5 = 1469.
    for (const u32 at : {24u * 61 + 5, 24u * 94 + 5, 24u * 1 + 5}) g.Write<u8>(title::kControlOptionsA + at, 0);
    if (k.key != 0) g.Write<u8>(title::kControlOptionsA + k.key, 1);
    log.clear();
    Update(h);
    Log actions;
    for (const std::string& line : log)
      if (line.rfind("event2", 0) == 0) actions.push_back(line);
    EXPECT_EQ(actions, k.actions);
  }
}

TEST_F(FocusHostUpdateTest, TheSelectionStep) {
  FakeIdTable();
  constexpr u32 kDown = 2;
  const u32 s = Item("s"), next = Item("next"), off = Item("off", 0x05), off2 = Item("off2", 0x05), other = Item("other");
  u32 reselect = 0;
  // The selections asked for, refused or not.
  PPCFunc* const set_selected = env.LinkedBody(AddressOf(ui::routine::FocusHostSetSelected));
  ASSERT_NE(set_selected, nullptr);
  env.FakeAt(AddressOf(ui::routine::FocusHostSetSelected), "select").Does([&](PPCContext& c, u8* b) {
    Note("select" + Name(c.r3.u32) + Name(c.r4.u32));
    set_selected(c, b);
  });
  slot22->Does([&](PPCContext& c, u8*) {
    Note("update" + Name(c.r3.u32));
    // The host's selection changes here during the selected element's own update. The host then
    // takes no direction step in that frame, and the new selection stays.
    if (reselect != 0) g.Write<u32>(h + ui::widget::kFocusedElement, reselect);
  });
  struct Case {
    const char* name;
    u32 selected, flags_of_s, reselect;
    s32 direction;
    u32 neighbour, off_neighbour;
    bool reads_direction;
    u32 after;
    Log selects, tail;
  };
  // Bit 0x40 in 0x55 holds the selection, and the direction is not even read. With nothing
  // selected it is read first, and since there is no element to step from, a real direction brings
  // the default selection.
  for (const Case& k :
       {Case{"a step", s, 0x15, 0, kDown, next, next, true, next, {"select h next"}, {}},
        Case{"through an unselectable one", s, 0x15, 0, kDown, off, next, true, next, {"select h next"}, {}},
        // The walk closes its ring: back at the selected one nothing is
        // asked; back at the unselectable first neighbour, that one is asked
        // for and refused.
        Case{"back to the selected one", s, 0x15, 0, kDown, off, s, true, s, {}, {}},
        Case{"back to the selected one, itself unselectable", s, 0x05, 0, kDown, off, s, true, s, {}, {}},
        Case{"back to the first neighbour", s, 0x15, 0, kDown, off, off2, true, s, {"select h off"}, {}},
        Case{"no direction", s, 0x15, 0, -1, next, next, true, s, {}, {}},
        Case{"the hold bit", s, 0x55, 0, kDown, next, next, false, s, {}, {}},
        Case{"changed by slot 22", s, 0x15, other, kDown, next, next, false, other, {}, {}},
        Case{"nothing selected", 0, 0x15, 0, kDown, next, next, true, 0, {}, {"default h"}}}) {
    SCOPED_TRACE(k.name);
    // The cases link s and off differently, so what the case before set up is dropped first: the
    // ids are emptied and the three words at +12 cleared.
    ids.clear();
    g.Write<u32>(s + 12, 0);
    g.Write<u32>(off + 12, 0);
    g.Write<u32>(off2 + 12, 0);
    Neighbour(s, kDown, k.neighbour);
    Neighbour(off, kDown, k.off_neighbour);
    // off2 leads back to off in every case. When off leads to off2, the walk from s goes off,
    // off2, off and meets its first neighbour again without passing s.
    Neighbour(off2, kDown, off);
    g.Write<u32>(s + 24, k.flags_of_s);
    g.Write<u32>(h + ui::widget::kFocusedElement, k.selected);
    reselect = k.reselect;
    direction = k.direction;
    log.clear();
    Update(h);
    EXPECT_EQ(g.Read<u32>(h + ui::widget::kFocusedElement), k.after);
    bool read = false;
    Log selects;
    for (const std::string& line : log) {
      read |= line == "direction";
      if (line.rfind("select", 0) == 0) selects.push_back(line);
    }
    EXPECT_EQ(read, k.reads_direction);
    EXPECT_EQ(selects, k.selects);
    // tail is only tested for being empty or not. When it is not, the default selection must be
    // the last call of the update.
    EXPECT_EQ(log.back() == "default h", !k.tail.empty());
  }
}

TEST_F(FocusHostUpdateTest, TheActivationEventIsDeliveredOnce) {
  takes_input = false;
  // Bit 0x01 of the word at +88 asks for the event, and the update clears that bit alone: 0x09
  // becomes 0x08. The event comes before the poll and does not depend on the host taking input.
  g.Write<u32>(h + 88, 0x01 | 0x08);
  Update(h);
  EXPECT_EQ(log, (Log{"bindings 12 h", "poll h"}));
  EXPECT_EQ(g.Read<u32>(h + 88), 0x08u);
  log.clear();
  Update(h);
  EXPECT_EQ(log, Log{"poll h"});
}

// The float records the activation event and the bound refresh get: the
// title's default float as result, arguments and spares, zero words and
// values, in the scalar float mode, whether the initialiser's own body writes
// them or an override at its address is called for them.
TEST_F(FocusHostUpdateTest, TheEventAndTheRefreshGetDefaultFloatRecordsInTheScalarMode) {
  constexpr float kDefault = 0.75f;
  constexpr u32 kBits = std::bit_cast<u32>(kDefault);
  // The record as words: one zero, ten times the default float, which is 0x3F400000 for 0.75, then
  // ten zeros.
  const std::vector<u32> want = {0,     kBits, kBits, kBits, kBits, kBits, kBits, kBits, kBits, kBits, kBits,
                                 0,     0,     0,     0,     0,     0,     0,     0,     0,     0};
  // The default is read from the title's data. Set to 0.75, it can be told from the words that
  // have to be zero.
  g.Write<float>(title::kFloatZero, kDefault);
  takes_input = false;
  struct Seen {
    u32 record;
    std::vector<u32> words;
    bool scalar_mode;
  };
  std::vector<Seen> seen;
  // The record is read inside the call that receives it, since it lies in the update's stack
  // memory and does not outlive the update.
  const auto see = [&](PPCContext& c, u32 record) {
    std::vector<u32> words;
    for (u32 i = 0; i < want.size(); ++i) words.push_back(g.Read<u32>(record + 4 * i));
    seen.push_back({record, words, (c.fpscr & kDenormalFlushBits) == 0});
  };
  env.FakeAt(AddressOf(model::routine::ForEachTargetEntry), "bindings").Does([&](PPCContext& c, u8*) { see(c, c.r6.u32); });
  env.FakeAt(AddressOf(elements::routine::Class7ABC85D2Refresh), "refresh").Does([&](PPCContext& c, u8*) { see(c, c.r5.u32); });
  // The calls before each record leave the flushing mode in force.
  env.FakeAt(AddressOf(ui::routine::WidgetPollSlotActivation), "poll").Does([](PPCContext& c, u8*) {
    c.fpscr |= kDenormalFlushBits;
    c.r3.u64 = 0;
  });
  const auto update = [&] {
    seen.clear();
    // Stack bytes that nothing wrote show as a pattern of their own.
    const u32 sp = static_cast<u32>(g.ctx.r1.u64);
    // The update's frames lie below the stack pointer. A word of the record that is left unwritten
    // would read 0xA5A5A5A5 and fail the comparison.
    std::memset(g.Host(sp - 0x1000), 0xA5, 0x1000);
    g.Write<u32>(h + 88, 0x01);
    g.ctx.fpscr |= kDenormalFlushBits;
    Update(h);
    g.ctx.fpscr &= ~kDenormalFlushBits;
  };
  update();
  ASSERT_EQ(seen.size(), 2u) << "the activation event's record and the refresh's";
  for (const Seen& s : seen) {
    EXPECT_EQ(s.words, want);
    EXPECT_TRUE(s.scalar_mode);
  }

  std::vector<u64> copied;
  // This fake writes nothing to the record, so the words of the second run are not compared. What
  // counts is what it is given: r8 and r9 point to two 8-byte values for the record to copy.
  auto& init = env.FakeAt(AddressOf(guest::script::routine::FloatParamRecordInit), "init").Does([&](PPCContext& c, u8*) {
    copied.push_back(g.Read<u64>(c.r8.u32));
    copied.push_back(g.Read<u64>(c.r9.u32));
  });
  update();
  ASSERT_EQ(init.calls().size(), 2u) << "an override is called for each record";
  ASSERT_EQ(seen.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& call = init.calls()[i];
    EXPECT_EQ(static_cast<u32>(call.r[0]), seen[i].record);
    for (u32 f = 0; f < 4; ++f) EXPECT_EQ(call.f[f], kDefault);
    EXPECT_EQ(copied[2 * i], 0u) << "the values it copies are zero";
    EXPECT_EQ(copied[2 * i + 1], 0u);
    EXPECT_TRUE(seen[i].scalar_mode);
  }
}

// The flagged refresh recomputes the root's bounds only when its box has
// changed; an override at its address is called for every host.
TEST_F(FocusHostUpdateTest, TheRootsBoundsAreRecomputedOnlyWhenItsBoxChanged) {
  takes_input = false;
  JournalAt(AddressOf(elements::routine::RecomputeElementBounds), "bounds", 1);
  JournalAt(AddressOf(elements::routine::TrackedElementLayoutAxis), "layout", 2);
  const u32 root_flags = h + ui::widget::kRoot + 24;
  // Each of the three box bits, and the bits around them, which leave the
  // bounds as they are.
  for (const auto& [flags, recomputed] : {std::pair{0u, false}, {0x0200u, true}, {0x0800u, true}, {0x1000u, true},
                                          {0x0001u | 0x0400u | 0x2000u, false}}) {
    SCOPED_TRACE(flags);
    // Each box bit is enough by itself, and the bounds come before the layout of axis 0 and then
    // axis 1. The last case, 0x2401, sets none of the three and must change nothing.
    g.Write<u32>(root_flags, flags);
    log.clear();
    Update(h);
    EXPECT_EQ(log, recomputed ? (Log{"poll h", "bounds h root", "layout h root 0", "layout h root 1"}) : Log{"poll h"});
  }
  JournalAt(AddressOf(elements::routine::RefreshIfFlagged), "flagged", 1);
  // With flags of 0 there is nothing to recompute, but the override is still called, and with the
  // host, not its root.
  g.Write<u32>(root_flags, 0);
  log.clear();
  Update(h);
  EXPECT_EQ(log, (Log{"poll h", "flagged h"}));
}

// With the front-element test's own body, only the front host of its
// manager (here its screen) takes input; an override at the test's address
// is asked for every host.
TEST_F(FocusHostUpdateTest, OnlyTheManagersFrontHostTakesInput) {
  // A manager keeps its front host in the word at +208, so a manager of 0 would put that word at
  // address 208.
  constexpr u32 kHostFrontWordOfNoManager = 0 + 208;
  env.RestoreLinked(AddressOf(elements::routine::IsFrontElementReady));
  const Log input = {"bindings 27 h", "poll h", "direction"}, no_input = {"poll h"};
  for (const bool front : {false, true}) {
    SCOPED_TRACE(front);
    g.Write<u32>(screen + 208, front ? h : 0);
    log.clear();
    Update(h);
    EXPECT_EQ(log, front ? input : no_input);
  }
  const u32 lone = Host("lone");
  // With lone at that address, a read through a manager of 0 would find it in front, and the log
  // would show it taking input.
  g.Write<u32>(kHostFrontWordOfNoManager, lone);  // not read for a host without one
  log.clear();
  Update(lone);
  EXPECT_EQ(log, Log{"poll lone"}) << "a host without a manager";

  env.FakeAt(AddressOf(elements::routine::IsFrontElementReady), "takes input").Returns(1);
  g.Write<u32>(screen + 208, 0);
  log.clear();
  Update(h);
  EXPECT_EQ(log, input);
}

TEST_F(FocusHostUpdateTest, TheRootIsPlacedOnlyUnderAScreenThatAppliesItsMatrix) {
  math::testing::PutMathTitleData(env);
  takes_input = false;
  // The host's layout slot from its committed box, at the offset routine's
  // address.
  float offset = g.Read<float>(title::kFloatZero);  // none: the default constant
  std::vector<std::string> slots;
  env.FakeAt(AddressOf(guest::script::routine::HostElementTakeLayoutSlot), "layout slot").Does([&](PPCContext& c, u8*) {
    slots.push_back("slot" + Name(c.r3.u32) + " " + std::to_string(c.r4.u32 & 0xFF));
    c.f[1] = offset;
  });
  // The screen's matrix: rows 1..16.
  for (u32 i = 0; i < 16; ++i) g.Write<float>(screen + 128 + 4 * i, static_cast<float>(i + 1));
  const auto placements = [&] {
    u32 n = 0;
    for (const std::string& line : log) n += line.rfind("place", 0) == 0;
    return n;
  };
  g.Write<u32>(h + ui::widget::kScreen, 0);
  Update(h);
  EXPECT_EQ(placements(), 0u) << "no screen";
  g.Write<u32>(h + ui::widget::kScreen, screen);
  Update(h);
  EXPECT_EQ(placements(), 0u) << "a screen without bit 0x40000000";
  g.Write<u32>(screen + 112, 0x40000000);
  log.clear();
  Update(h);
  EXPECT_EQ(placements(), 1u);
  EXPECT_NE(std::find(log.begin(), log.end(), "place 1"), log.end()) << "with the title's second constant";
  // slots is not cleared between the three updates, so its single entry also shows that the first
  // two did not ask.
  EXPECT_EQ(slots, std::vector<std::string>{"slot h 1"}) << "asked only under a screen that applies its matrix";
  // No offset: the VMX constant block's rows times the screen's matrix as an
  // affine product: the block's column 3 takes no part and its row 3 (zero
  // in x, y and z) carries the screen's translation, so the member is placed
  // at the screen's matrix itself.
  const u32 block = env.Alloc(64);
  env.Call(AddressOf(guest::render::routine::GetVmxConstants), block);
  std::vector<float> rows;
  for (u32 r = 0; r < 4; ++r) {
    for (u32 lane = 0; lane < 4; ++lane) {
      float sum = r == 3 ? static_cast<float>(12 + lane + 1) : 0.0f;
      // One term for each of the block's first three columns: the block's value times the screen's
      // row k. Row 3 alone starts from the screen's own row 3, the values 13 to 16.
      for (u32 k = 0; k < 3; ++k) sum += g.Read<float>(block + 16 * r + 4 * k) * static_cast<float>(4 * k + lane + 1);
      rows.push_back(sum);
    }
  }
  EXPECT_EQ(placed, rows);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(placed[i], static_cast<float>(i + 1)) << "the screen's matrix";
  // An offset: rows 0-2 the identity, row 3 (0, v, 0) with the screen's row
  // 3 added, as an affine product does.
  offset = 2.5f;
  Update(h);
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(placed[i], static_cast<float>(i + 1)) << i;
  // Row 3 is the offset times the screen's row 1, plus the screen's row 3: for the first lane 2.5
  // * 5 + 13 = 25.5.
  for (u32 lane = 0; lane < 4; ++lane) EXPECT_EQ(placed[12 + lane], 2.5f * (5 + lane) + (13 + lane)) << lane;
  // An infinite translation stays in row 3: the affine product takes no
  // part of the offset matrix's column 3, so rows 0-2 stay the screen's (a
  // full product would give NaNs there, 0 times infinity).
  g.Write<float>(screen + 128 + 48, std::numeric_limits<float>::infinity());
  Update(h);
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(placed[i], static_cast<float>(i + 1)) << i;
  EXPECT_EQ(placed[12], std::numeric_limits<float>::infinity());
}

TEST_F(FocusHostUpdateTest, EachHostIsTheCurrentOneDuringItsUpdate) {
  takes_input = false;
  const u32 kid = Host("kid");
  Kids(h, {kid});
  Update(h);
  // The child is updated within its parent's update and counts as the current host for its own
  // turn. Once both are done, the current host is back to what it was before, here 0.
  EXPECT_EQ(seen_current, (std::vector<u32>{h, kid}));
  EXPECT_EQ(ui::CurrentUpdatingHost(), 0u) << "restored";
}

TEST_F(FocusHostUpdateTest, TheChildrenAreSnapshottedBeforeTheUpdate) {
  takes_input = true;
  const u32 a = Host("a"), b = Host("b"), moved = Host("moved"), late = Host("late"), other = Host("other");
  Kids(h, {a, b, moved});
  // During h's input step `late` joins the ring, `b` leaves it, and `moved`
  // goes into another host's ring (its links stay set there).
  env.FakeAt(AddressOf(ui::routine::WidgetPollSlotActivation)).Does([&](PPCContext& c, u8*) {
    if (c.r3.u32 != h) return;
    Kids(h, {a, late});
    g.Write<u32>(b + ui::widget::kNextSibling, 0);
    g.Write<u32>(b + ui::widget::kPrevSibling, 0);
    g.Write<u32>(b + ui::widget::kParent, 0);
    Kids(other, {moved});
    c.r3.u64 = 0;
  });
  env.FakeAt(AddressOf(elements::routine::IsFrontElementReady)).Does([&](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == h ? 1 : 0; });
  Update(h);
  EXPECT_EQ(Ticks(a), 5u);
  EXPECT_EQ(Ticks(b), 5u) << "the snapshot decides: left the ring before its turn";
  EXPECT_EQ(Ticks(moved), 5u) << "in another host's ring when its turn came";
  EXPECT_EQ(Ticks(late), 0u) << "joined after the snapshot";
  Update(h);
  EXPECT_EQ(Ticks(late), 5u) << "next frame";
}

TEST_F(FocusHostUpdateTest, SixtyChildrenHave52UpdatedAndATreeDeeperThan256Has256) {
  takes_input = false;
  std::vector<u32> kids;
  for (u32 i = 0; i < 60; ++i) kids.push_back(Host("k"));
  Kids(h, kids);
  Update(h);
  u32 updated = 0;
  for (const u32 k : kids) updated += Ticks(k) == 5;
  // A host's snapshot has room for 52 children. The first 52 in ring order are updated, and the
  // last eight are passed over in this update.
  EXPECT_EQ(updated, 52u);
  EXPECT_EQ(Ticks(kids[51]), 5u);
  EXPECT_EQ(Ticks(kids[52]), 0u);

  std::vector<u32> chain{Host("root")};
  for (u32 i = 1; i < 300; ++i) {
    chain.push_back(Host("c"));
    Kids(chain[i - 1], {chain[i]});
  }
  // The depth is counted from the host that Update is called on: chain[0] is level 1 and
  // chain[255] level 256. The 44 hosts below keep their ticks at 0.
  Update(chain[0]);
  u32 deep = 0;
  for (const u32 c : chain) deep += Ticks(c) == 5;
  EXPECT_EQ(deep, 256u);
  EXPECT_EQ(Ticks(chain[255]), 5u);
  EXPECT_EQ(Ticks(chain[256]), 0u);
}

class FocusHostEventsTest : public testing::FocusHostTest {
 protected:
  void SetUp() override {
    FocusHostTest::SetUp();
    h = Host("h");
    refresh = &env.AddFake("refresh").Does([this](PPCContext& c, u8*) { Note("refresh" + Name(c.r3.u32)); });
    // Slots 27 and 28 of the root's table are both led to one fake, so an update event shows as
    // two equal refresh lines.
    const u32 root_table = g.Read<u32>(h + ui::widget::kRoot);
    g.Write<u32>(root_table + 4 * 27, refresh->address());
    g.Write<u32>(root_table + 4 * 28, refresh->address());
    JournalAt(AddressOf(ui::routine::WidgetFocusDefaultElement), "default", 1);
    JournalAt(AddressOf(guest::script::routine::LinkIntoParentRing), "link", 1);
  }
  u32 Key(u32 code) {
    const u32 key = env.Alloc(8);
    g.Write<u32>(key, 0xE7E7);
    g.Write<u32>(key + 4, code);
    return key;
  }
  u32 h = 0;
  guest::testing::FakeFunction* refresh = nullptr;
};

TEST_F(FocusHostEventsTest, TheUpdateEventCountsAsHandledUnlessItAnswersTheDefault) {
  const u32 layout = HandlerOf(h);
  // Bit 0x08 of the layout's word at +352 allows a default selection after an update event that
  // nothing handled. The later part of the test clears it and gets none for the same answer.
  g.Write<u32>(layout + 352, 0x08);
  struct Case {
    const char* name;
    double answer;
    u32 selected;
    Log log;
  };
  const u32 s = Item("s");
  // An answer equal to the default, 0.0, means that the event was not handled. A NaN is equal to
  // nothing, so it counts as handled. With nothing selected the host asks for the default
  // selection even though the event was handled.
  for (const Case& k : {Case{"the default answer", 0.0, s, {"bindings 22 h", "refresh h root", "refresh h root", "default 184"}},
                        Case{"handled", 1.0, s, {"bindings 22 h", "refresh h root", "refresh h root"}},
                        Case{"a NaN", std::numeric_limits<double>::quiet_NaN(), s, {"bindings 22 h", "refresh h root", "refresh h root"}},
                        Case{"nothing selected", 1.0, 0, {"bindings 22 h", "refresh h root", "refresh h root", "default h"}}}) {
    SCOPED_TRACE(k.name);
    answer = k.answer;
    g.Write<u32>(h + ui::widget::kFocusedElement, k.selected);
    log.clear();
    ui::FocusHostRunUpdateEvent(g, h, env.Alloc(32), env.Alloc(96));
    EXPECT_EQ(log, k.log);
  }
  g.Write<u32>(layout + 352, 0);
  g.Write<u32>(h + ui::widget::kFocusedElement, s);
  answer = 0.0;
  log.clear();
  ui::FocusHostRunUpdateEvent(g, h, env.Alloc(32), env.Alloc(96));
  EXPECT_EQ(log, (Log{"bindings 22 h", "refresh h root", "refresh h root"})) << "a layout without bit 0x08";
  const u32 list = env.Alloc(4);
  // The list holds one entry. While the host has this list, its update event is dispatched there
  // too.
  g.Write<u32>(list, Counted({1}));
  g.Write<u32>(h + ui::widget::kObserverA, list);
  // The pending list's bindings of the update event.
  NeighbourAt(AddressOf(elements::routine::DispatchByKeyPair), "observer", 1);
  neighbours.clear();
  ui::FocusHostRunUpdateEvent(g, h, env.Alloc(32), env.Alloc(96));
  EXPECT_EQ(neighbours, Log{"observer" + Word(list)});
}

// Keys 14 and 49 are the end of the pending entry that held a close: the
// close's last steps run, in its order.
TEST_F(FocusHostEventsTest, TheActivationEventRunsOnlyForKeys14And49OfAnActiveHost) {
  JournalAt(AddressOf(ui::routine::WidgetRaiseEvent23), "event23", 1);
  JournalAt(AddressOf(elements::routine::Class7ABC85D2Update), "bound update", 1);
  JournalAt(AddressOf(ui::routine::WidgetDetach), "detach", 1);
  struct Case {
    const char* name;
    u32 flags, code, b;
    bool runs;
  };
  // The bindings get the event in every case, before anything else. The closing steps also need
  // the active bit 0x02 and one of the two keys.
  for (const Case& k : {Case{"key 14", 0x02, 14, 0, true}, Case{"key 49", 0x02, 49, 0, true}, Case{"key 15", 0x02, 15, 0, false},
                        Case{"an inactive host", 0x00, 14, 0, false}, Case{"b set", 0x02, 14, 1, false}}) {
    SCOPED_TRACE(k.name);
    g.Write<u32>(h + ui::widget::kFlags, k.flags);
    log.clear();
    ui::FocusHostOnActivateEvent(g, h, env.Alloc(32), k.b, Key(k.code));
    Log want{"bindings " + std::to_string(k.code) + " h"};
    if (k.runs) want.insert(want.end(), {"event23 h", "bound update h", "detach h", "link h"});
    EXPECT_EQ(log, want);
  }
}

// The update is the close's counterpart: the attach to the parent, the
// layout's entry queued, the box committed and the children updated, the
// screen's focus when the host can take it, the bound record's refresh.
TEST_F(FocusHostEventsTest, TheUpdateBracketsItselfWithBit01AndKeepsANonEmptyList) {
  bool can_take = false;
  const u32 parent = Host("parent"), holder = env.Alloc(64);
  names.emplace_back(holder, "holder");
  JournalAt(AddressOf(ui::routine::WidgetAttachToParent), "attach", 2);
  JournalAt(AddressOf(guest::script::routine::QueueAndRunPending), "queue", 5);
  JournalAt(AddressOf(guest::script::routine::HostElementPropagateUpdate), "propagate", 1);
  env.FakeAt(AddressOf(elements::routine::TargetNodeCanSettle), "can take").Does([&](PPCContext& c, u8*) {
    Note("can take" + Name(c.r3.u32));
    c.r3.u64 = can_take ? 0xFFFFFF01 : 0xFFFFFF00;  // the answer is the low byte
  });
  JournalAt(AddressOf(ui::routine::WidgetScreenSetFocus), "focus", 2);
  JournalAt(AddressOf(elements::routine::Class7ABC85D2Refresh), "bound refresh", 2);
  g.Write<u32>(HandlerOf(h) + 360, 0x3A3A);  // the layout's entry word
  // Bit 0x40 has no part in the update and must come out as it went in.
  g.Write<u32>(h + ui::widget::kFlags, 0x02 | 0x40);
  const u32 empty = env.Alloc(4), full = env.Alloc(4);
  g.Write<u32>(empty, Counted({}));
  g.Write<u32>(full, Counted({7}));
  // The empty list is not kept: the host's list word stays 0, while the list with one entry is
  // stored by the second update.
  ui::FocusHostUpdate(g, h, holder, parent, empty, env.Alloc(32), env.Alloc(96));
  EXPECT_EQ(g.Read<u32>(h + ui::widget::kScreen), holder);
  EXPECT_EQ(g.Read<u32>(h + ui::widget::kFlags), 0x40u) << "0x02 cleared, 0x01 cleared at the end";
  EXPECT_EQ(g.Read<u32>(h + ui::widget::kObserverA), 0u);
  EXPECT_EQ(log, (Log{"attach h parent", fmt::format("queue h {} h 0 0", 0x3A3A), "propagate h", "can take h", "bound refresh h 0"}));
  can_take = true;
  log.clear();
  ui::FocusHostUpdate(g, h, holder, parent, full, env.Alloc(32), env.Alloc(96));
  EXPECT_EQ(g.Read<u32>(h + ui::widget::kObserverA), full);
  EXPECT_EQ(log, (Log{"attach h parent", fmt::format("queue h {} h 0 0", 0x3A3A), "propagate h", "can take h", "focus holder h",
                      "bound refresh h 0"}));
  log.clear();
  // The host could take the focus here, as can_take is still true; the missing holder alone
  // prevents it.
  ui::FocusHostUpdate(g, h, 0, parent, full, env.Alloc(32), env.Alloc(96));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("focus"); }), 0)
      << "no holder, no focus";
}

}  // namespace
}  // namespace corvale::guest::script
