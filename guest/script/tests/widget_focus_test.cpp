// The screen's focus ring, the widget's reactions to element flag changes,
// event 48 on a focus move, the default focus, the slot activation poll and
// the close.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/input/update.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/tests/widget_fixture.h"

namespace corvale::guest::script {
namespace {

namespace ui = guest::script::ui;
using Log = std::vector<std::string>;
using Members = std::vector<u32>;

// Checks the focus at two levels: the focused widget, which is the head of a circular ring at
// `screen` + 208 linked through word +492, and the focused element in a widget's word +592.
// WidgetFocusTest sets up a screen with three widgets and runs the ring routines themselves;
// ElementFocusTest adds a widget `w` and fakes the element focus calls; CloseTest builds on that
// and fakes the ring removal and other steps of a close. WidgetTakesFocusTest stands apart because
// it must not fake the settling question. Results are read from guest words and from the order of
// lines in `log`.
constexpr u32 kFocusNext = 492;

class WidgetFocusTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    screen = env.Alloc(256);
    a = Widget(screen, 0, "A"), b = Widget(screen, 0, "B"), c = Widget(screen, 0, "C");
    // A refusal is 0x100, nonzero as a word but zero in its low byte, so the screen has to judge
    // the answer by that byte.
    env.FakeAt(AddressOf(elements::routine::TargetNodeCanSettle), "can take").Does([this](PPCContext& cx, u8*) {
      cx.r3.u64 = refusing.count(cx.r3.u32) != 0 ? 0x100 : 1;
    });
    Journal(AddressOf(ui::routine::WidgetRaiseFocusLost), "lost");
    Journal(AddressOf(ui::routine::WidgetRaiseFocusGained), "gained");
    Journal(AddressOf(ui::routine::WidgetBringToFront), "front");
  }
  // `what` is captured by value because the fake runs after this call has returned.
  void Journal(u32 address, std::string what) {
    env.FakeAt(address, what).Does([this, what](PPCContext& cx, u8*) { Note(what + Name(cx.r3.u32)); });
  }
  void Focus(u32 w) { env.Call(AddressOf(ui::routine::WidgetScreenSetFocus), screen, w); }
  void Remove(u32 w) { env.Call(AddressOf(ui::routine::WidgetScreenRemoveFromFocusRing), screen, w); }
  u32 Focused() { return g.Read<u32>(screen + 208); }

  u32 screen = 0, a = 0, b = 0, c = 0;
  std::set<u32> refusing;
};

// The first focus finds no holder and so logs no loss; later ones log the loss, the move to the
// front, then the gain. Focusing A with the ring at C, B, A gives A, C, B: the widget is moved,
// not linked twice, and the others keep their order.
TEST_F(WidgetFocusTest, SetFocusLinksAtTheHeadAndRaisesLostThenGained) {
  Focus(a);
  Focus(b);
  Focus(c);
  EXPECT_EQ(Focused(), c);
  EXPECT_EQ(Ring(screen + 208, kFocusNext), (Members{c, b, a})) << "most recent first";
  EXPECT_EQ(log, (Log{"front A", "gained A", "lost A", "front B", "gained B", "lost B", "front C", "gained C"}));
  log.clear();
  Focus(c);
  refusing.insert(a);
  Focus(a);
  EXPECT_TRUE(log.empty()) << "the focused widget, and a widget that refuses";
  refusing.clear();
  Focus(a);
  EXPECT_EQ(Ring(screen + 208, kFocusNext), (Members{a, c, b})) << "a widget in the ring moves to the head";
}

// The screen has to look at its focus word again after the lost event. The fake puts C there, and
// the routine then gives up on B, with no front or gained line, instead of overwriting the
// handler's choice.
TEST_F(WidgetFocusTest, AFocusLostHandlerThatMovesTheFocusWins) {
  Focus(a);
  env.FakeAt(AddressOf(ui::routine::WidgetRaiseFocusLost), "lost").Does([this](PPCContext&, u8*) {
    Note("lost");
    g.Write<u32>(screen + 208, c);
  });
  log.clear();
  Focus(b);
  EXPECT_EQ(log, Log{"lost"});
  EXPECT_EQ(Focused(), c);
  EXPECT_EQ(g.Read<u32>(b + 488) | g.Read<u32>(b + 492), 0u) << "B is not linked";
}

// Only removing the focused widget raises events. Taking C out of C, A makes A the head and raises
// its gained event, but gives no front line, unlike a focus set through the screen.
TEST_F(WidgetFocusTest, RemovingHandsTheFocusBack) {
  Focus(a);
  log.clear();
  Remove(a);
  EXPECT_EQ(Focused(), 0u);
  EXPECT_EQ(log, Log{"lost A"}) << "a ring of one";

  Focus(a), Focus(b), Focus(c);
  log.clear();
  Remove(b);
  EXPECT_EQ(Focused(), c);
  EXPECT_EQ(Ring(screen + 208, kFocusNext), (Members{c, a}));
  EXPECT_TRUE(log.empty()) << "B did not have the focus";
  Remove(b);
  EXPECT_TRUE(log.empty()) << "not in the ring";
  Remove(c);
  EXPECT_EQ(log, (Log{"lost C", "gained A"}));
  EXPECT_EQ(Focused(), a);
}

// The screen asks the widget itself whether it may take the focus (nothing
// faked at the question): a widget whose target is live and that may settle
// takes it and its focus gained event fires; one that may not is left out,
// with the old focus in place and no event.
class WidgetTakesFocusTest : public testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    screen = env.Alloc(256);
    const std::pair<u32, std::string> journalled[] = {{AddressOf(ui::routine::WidgetRaiseFocusLost), "lost"},
                                                      {AddressOf(ui::routine::WidgetRaiseFocusGained), "gained"},
                                                      {AddressOf(ui::routine::WidgetBringToFront), "front"}};
    for (const auto& [address, what] : journalled) {
      env.FakeAt(address, what).Does([this, what](PPCContext& cx, u8*) { Note(what + Name(cx.r3.u32)); });
    }
  }
  u32 screen = 0;
};

// The widget needs a live target and must not be settled itself; an unsettled child or a settled
// parent also rules it out.
TEST_F(WidgetTakesFocusTest, AWidgetTakesTheFocusOnlyWhenItMaySettle) {
  struct Case {
    const char* what;
    // A plain function pointer accepts only lambdas without captures, so the guest, the widget and
    // a spare widget to use as child or parent come in as arguments.
    void (*shape)(Guest& g, u32 w, u32 relative);
    bool takes;
  };
  const Case cases[] = {
      {"alone, its target live", [](Guest&, u32, u32) {}, true},
      {"its target not live", [](Guest& g, u32 w, u32) {
         const u32 target = g.Read<u32>(guest::core::title::kHandleTable + 4 * (g.Read<u32>(w + 92) & 0xFFFF));
         g.Write<u32>(target + 352, 0x800);
       }, false},
      {"no target", [](Guest& g, u32 w, u32) { g.Write<u32>(w + 92, 0); }, false},
      {"settled by its flag", [](Guest& g, u32 w, u32) { g.Write<u32>(w + 464, 0x2); }, false},
      {"settled by both state words", [](Guest& g, u32 w, u32) {
         // Words +496 and +500 settle the widget only together: the next case sets +496 alone and
         // the widget still takes the focus.
         g.Write<u32>(w + 496, 1);
         g.Write<u32>(w + 500, 1);
       }, false},
      {"one state word", [](Guest& g, u32 w, u32) { g.Write<u32>(w + 496, 1); }, true},
      {"a child not settled", [](Guest& g, u32 w, u32 child) {
         // The child is linked by hand: the parent's child word is +476, the child's parent word
         // is +472, and its link at +484 points back to itself because it is an only child.
         g.Write<u32>(w + 476, child);
         g.Write<u32>(child + 472, w);
         g.Write<u32>(child + 484, child);
       }, false},
      {"its children settled", [](Guest& g, u32 w, u32 child) {
         g.Write<u32>(w + 476, child);
         g.Write<u32>(child + 472, w);
         g.Write<u32>(child + 484, child);
         g.Write<u32>(child + 464, 0x2);
       }, true},
      {"a settled parent", [](Guest& g, u32 w, u32 parent) {
         g.Write<u32>(w + 472, parent);
         g.Write<u32>(parent + 464, 0x2);
       }, false},
      {"a parent not settled", [](Guest& g, u32 w, u32 parent) { g.Write<u32>(w + 472, parent); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets new widgets, so the flags and links that one shape wrote do not carry over to
    // the next.
    const u32 old = Widget(screen, 0, "old"), w = Widget(screen, 0, "w"), relative = Widget(screen, 0, "relative");
    env.Call(AddressOf(ui::routine::WidgetScreenSetFocus), screen, old);
    c.shape(g, w, relative);
    log.clear();
    env.Call(AddressOf(ui::routine::WidgetScreenSetFocus), screen, w);
    EXPECT_EQ(g.Read<u32>(screen + 208), c.takes ? w : old);
    EXPECT_EQ(log, c.takes ? (Log{"lost old", "front w", "gained w"}) : Log{});
    // The passes reuse the same three names; without this, an event sent to a widget of an earlier
    // pass would read like one of the present pass.
    names.clear();
  }
}

class ElementFocusTest : public WidgetFocusTest {
 protected:
  void SetUp() override {
    WidgetFocusTest::SetUp();
    w = Widget(screen, 0, "w");
    // This fake and the next answer 0x51 and 0x52, so a test can tell whose result a routine
    // passed on. Neither changes word +592, which the tests set themselves.
    env.FakeAt(AddressOf(ui::routine::FocusHostSetSelected), "set focus").Does([this](PPCContext& cx, u8*) {
      Note("focus" + (cx.r4.u32 == 0 ? std::string(" none") : Name(cx.r4.u32)));
      cx.r3.u64 = 0x51;
    });
    env.FakeAt(AddressOf(guest::script::routine::TryLevelsDescending), "move away").Does([this](PPCContext& cx, u8*) {
      Note("away" + Name(cx.r4.u32));
      cx.r3.u64 = 0x52;
    });
  }
  u32 w = 0;
};

// Usable means that bits 0x1, 0x4 and 0x10 are all set, 0x15 together. Going from 0x15 to 0x1F
// keeps all three, and 0x05 and 0x11 each lack one, so neither change moves the focus; going from
// 0x15 to 0x05 loses 0x10 and does.
TEST_F(ElementFocusTest, FlagChangesMoveTheFocusOnlyWhenUsabilityChanges) {
  const u32 e = Node(), other = Node(), outer = Node();
  names.emplace_back(e, "e");
  names.emplace_back(other, "other");
  names.emplace_back(outer, "outer");
  // The focus goes to the ancestor returned here, not to the element whose flags changed, hence
  // the line `focus outer`.
  env.FakeAt(AddressOf(elements::routine::TrackedElementFindTopFlaggedAncestor), "target").Returns(outer);
  struct Case {
    const char* name;
    u32 widget_flags, focused, old_flags, new_flags;
    Log expected;
  };
  // Losing usability clears the focus first and then moves away from e; gaining it acts only when
  // no element has the focus. Widget flag 0x10 is tried against a loss, 0x1 and 0x2 against a
  // gain.
  for (const Case& k : {Case{"stays usable", 0, e, 0x15, 0x1F, {}}, Case{"stays unusable", 0, 0, 0x05, 0x11, {}},
                        Case{"the focused element stops being usable", 0, e, 0x15, 0x05, {"focus none", "away e"}},
                        Case{"another element has the focus", 0, other, 0x15, 0x14, {}},
                        Case{"becomes usable with no focus", 0, 0, 0x14, 0x15, {"focus outer"}},
                        Case{"becomes usable, focus elsewhere", 0, other, 0x14, 0x15, {}},
                        Case{"widget flag 0x10", 0x10, e, 0x15, 0x05, {}}, Case{"widget flag 0x1", 0x1, 0, 0x14, 0x15, {}},
                        Case{"widget flag 0x2", 0x2, 0, 0x14, 0x15, {}}}) {
    SCOPED_TRACE(k.name);
    log.clear();
    g.Write<u32>(w + 464, k.widget_flags);
    g.Write<u32>(w + 592, k.focused);
    env.Call(AddressOf(ui::routine::WidgetOnElementFlagsChanged), w, e, k.old_flags, k.new_flags);
    EXPECT_EQ(log, k.expected);
  }
}

// The climb starts at `from` and ends at the first element that is `to` or an ancestor of it,
// which is returned without being told. From a1 to b, a1 and a are told and root is returned;
// towards `outside` there is no such element, so root is told too and the result is 0.
TEST_F(ElementFocusTest, FocusLeaveTellsTheElementsUpToTheCommonAncestor) {
  // root { a { a1 }, b }; every element takes focus events but `held`.
  const u32 root = Node(), ea = Node(), a1 = Node(), eb = Node(), outside = Node();
  Children(root, {ea, eb});
  Children(ea, {a1});
  const u32 definition = env.Alloc(64), plain = env.Alloc(64);
  // Bit 0x8 in the definition's word +52 makes an element take focus events. b is switched to the
  // plain definition below, so it gets no event while the common ancestor is still found.
  g.Write<u32>(definition + 52, 0x8);
  for (const auto& [e, n] : std::initializer_list<std::pair<u32, const char*>>{
           {root, "root"}, {ea, "a"}, {a1, "a1"}, {eb, "b"}, {outside, "outside"}}) {
    names.emplace_back(e, n);
    g.Write<u32>(e + 12, definition);
  }
  std::set<u32> held;
  env.FakeAt(AddressOf(guest::script::routine::HasIdExcept), "held").Does([&](PPCContext& cx, u8*) {
    EXPECT_EQ(cx.r5.u32, 2u);
    cx.r3.u64 = held.count(cx.r4.u32) != 0 ? 1 : 0x100;
  });
  // Mode 0 delivers to the target's own entry without climbing, so an ancestor gets the event only
  // from its own step of the walk.
  env.FakeAt(AddressOf(ui::routine::WidgetRaiseIndexedEvent), "event").Does([&](PPCContext& cx, u8*) {
    EXPECT_EQ(cx.r5.u32, 48u);
    EXPECT_EQ(cx.r7.u32 & 0xFF, 0u);
    Note("48 to" + Name(cx.r6.u32) + " entry " + std::to_string(cx.r4.s32));
  });
  struct Case {
    const char* name;
    u32 from, to, expected;
    Log events;
  };
  g.Write<u32>(eb + 12, plain);
  for (const Case& k : {Case{"up to the common ancestor", a1, eb, root, {"48 to a1 entry 2", "48 to a entry 2"}},
                        Case{"from equals to", ea, ea, ea, {}},
                        Case{"from is an ancestor of to", ea, a1, ea, {}},
                        Case{"no common ancestor", a1, outside, 0, {"48 to a1 entry 2", "48 to a entry 2", "48 to root entry 2"}},
                        Case{"an element without focus events", eb, a1, root, {}},
                        Case{"nothing loses the focus", 0, a1, 0, {}}}) {
    SCOPED_TRACE(k.name);
    log.clear();
    EXPECT_EQ(env.Call<u32>(AddressOf(ui::routine::WidgetNotifyFocusLeave), w, 2, k.from, k.to), k.expected);
    EXPECT_EQ(log, k.events);
  }
  held.insert(ea);
  log.clear();
  env.Call<u32>(AddressOf(ui::routine::WidgetNotifyFocusLeave), w, 2, a1, eb);
  EXPECT_EQ(log, Log{"48 to a1 entry 2"}) << "an element another entry still names";
}

// The result comes straight from the call that was made: 0x51 for setting the focus, 0x52 for
// moving away, and 0 when there is no element or no handler. Lowering the element's flags from
// 0x15 to 0x05 takes away bit 0x10 and switches the first to the second.
TEST_F(ElementFocusTest, TheDefaultElementGetsTheFocusWhenUsable) {
  const u32 e = Node(0x15);
  names.emplace_back(e, "e");
  g.Write<u32>(HandlerOf(w) + 356, 0x10005);
  env.FakeAt(AddressOf(guest::script::routine::IdTableFind), "id table").Does([&](PPCContext& cx, u8*) {
    EXPECT_EQ(cx.r3.u32, w);
    cx.r3.u64 = cx.r4.u32 == 0x10005 ? e : 0;
  });
  EXPECT_EQ(env.Call<u32>(AddressOf(ui::routine::WidgetFocusDefaultElement), w), 0x51u);
  g.Write<u32>(e + 24, 0x05);
  EXPECT_EQ(env.Call<u32>(AddressOf(ui::routine::WidgetFocusDefaultElement), w), 0x52u);
  EXPECT_EQ(log, (Log{"focus e", "away e"}));
  g.Write<u32>(HandlerOf(w) + 356, 7);
  EXPECT_EQ(env.Call<u32>(AddressOf(ui::routine::WidgetFocusDefaultElement), w), 0u) << "no element of that id";
  g.Write<u32>(w + 92, 0);
  EXPECT_EQ(env.Call<u32>(AddressOf(ui::routine::WidgetFocusDefaultElement), w), 0u) << "no handler";
}

// Slot -1 is the shared one and is asked first. Asking goes on after a slot has handled it, and
// the result is 1 if one of them did: when the shared slot handles, pad 3 is still asked, and when
// pad 0 handles, so are pads 2 and 3.
TEST_F(ElementFocusTest, PollAsksTheSharedSlotThenItsPadOrEveryPresentPad) {
  const u32 shared = guest::core::title::kGlobalStateRecord + offsetof(guest::input::AuxiliaryTable, connected);
  auto present = [&](u32 pad, bool on) {
    // The records are 2116 bytes apart, so pad 3 has its presence byte at 3 * 2116 + 2068 = 8416
    // from the start of the table. Byte +2081 is 1 for all four pads, so only +2068 tells them
    // apart.
    g.Write<u8>(guest::core::title::kControllerStates + 2116 * pad + 2068, on);
    g.Write<u8>(guest::core::title::kControllerStates + 2116 * pad + 2081, 1);
  };
  s32 pad_index = -1;
  std::set<s32> handles;
  env.FakeAt(AddressOf(guest::script::routine::GetPadIndexOrOwner), "pad").Does([&](PPCContext& cx, u8*) {
    EXPECT_EQ(cx.r4.u32 & 0xFF, 1u);
    cx.r3.s64 = pad_index;
  });
  env.FakeAt(AddressOf(ui::routine::FocusHostApplyFocusChange), "activate").Does([&](PPCContext& cx, u8*) {
    Note("slot " + std::to_string(cx.r4.s32));
    cx.r3.u64 = handles.count(cx.r4.s32) != 0 ? 1 : 0x100;
  });
  g.Write<u32>(screen + 112, 0x40000000);
  struct Case {
    const char* name;
    bool shared_on;
    s32 pad;
    std::set<s32> handling;
    u32 expected;
    Log polled;
  };
  for (u32 p : {0u, 1u, 2u, 3u}) present(p, p != 1);
  // Pad 1 is absent and index 4 lies beyond the four records. Both are listed as handling, so a
  // poll that asked them would return 1 and not the expected 0.
  for (const Case& k : {Case{"its own pad", true, 2, {}, 0, {"slot -1", "slot 2"}},
                        Case{"its own pad handles", false, 2, {2}, 1, {"slot 2"}},
                        Case{"the shared slot handles", true, 3, {-1}, 1, {"slot -1", "slot 3"}},
                        Case{"an absent pad", false, 1, {1}, 0, {}},
                        Case{"no pad: every present pad", true, -1, {0}, 1, {"slot -1", "slot 0", "slot 2", "slot 3"}},
                        Case{"no pad, none handles", false, -1, {}, 0, {"slot 0", "slot 2", "slot 3"}},
                        Case{"a pad index past the records", false, 4, {4}, 0, {}}}) {
    SCOPED_TRACE(k.name);
    log.clear();
    g.Write<u8>(shared, k.shared_on);
    pad_index = k.pad;
    handles = k.handling;
    EXPECT_EQ(env.Call<u32>(AddressOf(ui::routine::WidgetPollSlotActivation), w), k.expected);
    EXPECT_EQ(log, k.polled);
  }
  log.clear();
  g.Write<u32>(screen + 112, 0);
  EXPECT_EQ(env.Call<u32>(AddressOf(ui::routine::WidgetPollSlotActivation), w), 0u) << "the screen does not activate";
  g.Write<u32>(screen + 112, 0x40000000);
  g.Write<u32>(HandlerOf(w) + 352, 0x100);
  EXPECT_EQ(env.Call<u32>(AddressOf(ui::routine::WidgetPollSlotActivation), w), 0u) << "the handler takes none";
  EXPECT_TRUE(log.empty());
}

class CloseTest : public ElementFocusTest {
 protected:
  void SetUp() override {
    ElementFocusTest::SetUp();
    // From here on the ring removal is a fake too; the question mark appears if the close passes a
    // screen other than the widget's own.
    env.FakeAt(AddressOf(ui::routine::WidgetScreenRemoveFromFocusRing), "ring").Does([this](PPCContext& cx, u8*) {
      Note("ring" + Name(cx.r4.u32) + (cx.r3.u32 == screen ? "" : " ?"));
    });
    Journal(AddressOf(ui::routine::WidgetRaiseEvent23), "event 23");
    Journal(AddressOf(elements::routine::Class7ABC85D2Update), "update");
    Journal(AddressOf(ui::routine::WidgetDetach), "detach");
    Journal(AddressOf(guest::script::routine::LinkIntoParentRing), "post close");
    env.FakeAt(AddressOf(guest::script::routine::QueueAndRunPending), "queue entry").Does([this](PPCContext& cx, u8*) {
      Note("queue entry" + Name(cx.r3.u32) + Name(cx.r5.u32) + " " + std::to_string(cx.r7.u32));
    });
    target = env.Alloc(128);
    g.Write<u32>(HandlerOf(w) + 364, Live(target, 9));
  }
  void Close(u32 member, u32 e1 = 0xA1, u32 e2 = 0xA2) { env.Call(AddressOf(ui::routine::WidgetClose), w, member, e1, e2); }
  u32 target = 0;
};

// The close turns flag 0x1 off and 0x2 on and keeps 0x8, so 0x9 becomes 0xA. With 0x2 set, the
// next call returns before doing anything, including storing its array.
TEST_F(CloseTest, CloseRunsOnceAndKeepsANonEmptyArrayAsObserver) {
  env.FakeAt(AddressOf(ui::routine::WidgetRaiseEvent23), "event 23").Does([this](PPCContext& cx, u8*) {
    Note("event 23" + Name(cx.r3.u32) + (cx.r4.u32 == 0xA1 && cx.r5.u32 == 0xA2 ? "" : " ?"));
  });
  g.Write<u32>(w + 464, 0x1 | 0x8);
  const u32 empty = env.Alloc(4), full = env.Alloc(4);
  g.Write<u32>(full, Counted({5}));
  g.Write<u32>(empty, Counted({}));
  Close(empty);
  EXPECT_EQ(g.Read<u32>(w + 464), 0x2u | 0x8u);
  EXPECT_EQ(g.Read<u32>(w + 604), 0u) << "an empty array";
  EXPECT_EQ(log, (Log{"focus none", "queue entry w w 6", "ring w", "event 23 w", "update w", "detach w", "post close w"}));
  log.clear();
  Close(full);
  EXPECT_TRUE(log.empty()) << "closed already";
  EXPECT_EQ(g.Read<u32>(w + 604), 0u);

  // Flag 0x2 has to be cleared for another close to run. Without a close target the queue entry
  // line drops out, and without a screen the ring line does.
  g.Write<u32>(w + 464, 0);
  g.Write<u32>(HandlerOf(w) + 364, 0);  // no close target
  g.Write<u32>(w + 468, 0);             // no screen
  log.clear();
  Close(full);
  // The stored address, that of the cell and not of the array it points to, is still here because
  // event 23 is faked; the routine itself zeroes +600 and +604.
  EXPECT_EQ(g.Read<u32>(w + 604), full);
  EXPECT_EQ(log, (Log{"focus none", "event 23 w", "update w", "detach w", "post close w"}));
}

// An entry holds the close only if it names the widget at +20 and has zero at +12, and only in run
// mode 1. The stop comes after the focus, queue and ring steps and after flag 0x2 is set, so the
// widget counts as closed although event 23 and the detach have not run.
TEST_F(CloseTest, APendingEntryNamingTheWidgetStopsTheCloseInRunMode1) {
  // A ring of three entries; the last names the widget.
  const u32 e0 = env.Alloc(32), e1 = env.Alloc(32), e2 = env.Alloc(32);
  g.Write<u32>(e0 + 28, e1), g.Write<u32>(e1 + 28, e2), g.Write<u32>(e2 + 28, e0);
  g.Write<u32>(e0 + 20, w), g.Write<u32>(e0 + 12, 3);  // names it, but its word +12 is set
  g.Write<u32>(e2 + 20, w);
  g.Write<u32>(w + 528, e0);
  struct Case {
    const char* name;
    u32 run_mode;
    bool holding;
    bool stops;
  };
  for (const Case& k : {Case{"held", 1, true, true}, Case{"run mode 0", 0, true, false}, Case{"no entry holds", 1, false, false}}) {
    SCOPED_TRACE(k.name);
    log.clear();
    // Cleared for each pass, or the close would return at once as already done.
    g.Write<u32>(w + 464, 0);
    env.PutTitle<u32>(guest::core::title::kScriptRunMode, k.run_mode);
    g.Write<u32>(e2 + 12, k.holding ? 0 : 1);
    Close(0);
    EXPECT_EQ(g.Read<u32>(w + 464), 0x2u);
    const Log head{"focus none", "queue entry w w 6", "ring w"};
    Log expected = head;
    if (!k.stops) expected.insert(expected.end(), {"event 23 w", "update w", "detach w", "post close w"});
    EXPECT_EQ(log, expected);
  }
  // A ring that never comes back to its first entry is walked 30,000 steps.
  g.Write<u32>(e2 + 28, e1);
  // No entry holds now, and the links run e1, e2, e1 without reaching e0 again, so only the step
  // limit ends the walk.
  g.Write<u32>(e2 + 12, 1);
  g.Write<u32>(w + 464, 0);
  env.PutTitle<u32>(guest::core::title::kScriptRunMode, 1u);
  log.clear();
  Close(0);
  // Three opening lines and four closing ones: reaching the limit counts as nothing holding, so
  // the close runs to its end.
  EXPECT_EQ(log.size(), 7u);
}

}  // namespace
}  // namespace corvale::guest::script
