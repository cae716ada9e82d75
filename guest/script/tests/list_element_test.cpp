// The list element: row selection with and without wrap-around, the current
// item and its report, the row numbering of a refresh, the input handlers,
// the activation poll, the combined-flag override and the definition refresh.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/app/title_data.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script::ui {
namespace {

// The tests call these routines by guest address through env.Call, so a failing expectation points
// at the routine itself and not at a host wrapper.
constexpr u32 kSelectRow = 0x8220BB60, kSetCurrent = 0x8220BAB0, kRefresh = 0x8220B950, kDelete = 0x8220B900;
constexpr u32 kActivate = 0x82220298, kJump = 0x82220458, kStep = 0x822205B8, kPoll = 0x82229E10;
constexpr u32 kCombined = 0x82229C30, kApply = 0x82229BD0, kApplyFloats = 0x82229A88;
// The set-current routine calls this one after it has switched items. The fixture replaces it with
// a tracker whose journal line holds the widget, the new item and the previous item.
constexpr u32 kRaise = AddressOf(routine::WidgetRaiseCurrentItemChanged);
// The input-state bytes the handlers read.
namespace title {
// Per-pad bytes repeat at this stride: the activation test reaches the byte of slot 1 at
// kPadActivationB + 2116. The shared slot, numbered -1, has its own addresses below.
constexpr u32 kPadSlotStride = 2116, kSlotActivation = 0x824B8D04, kPadActivationB = 0x824BB4F2;
constexpr u32 kSharedActivationB = 0x824B8D06, kSharedScroll = 0x824B8CE8, kJumpGate = 0x82450691;
// Each pair is two bytes, one at the given address and one three bytes further on. Either byte
// alone is enough to trigger the jump, so the jump test sets and clears both offsets.
constexpr u32 kJumpBackPair = 0x8245040D, kJumpForwardPair = 0x82450455, kJumpFirstPair = 0x824503F5;
constexpr u32 kJumpLastPair = 0x8245043D;
}  // namespace title

// Builds one element with its definition (+12), widget (+20), first child (+28) and row record
// (+324). The element keeps the remembered value at +328, the current item at +332 and the
// previous one at +336. The record keeps the selected row at +20, the first visible row at +24,
// the row count at +28 and the visible count at +32. Tests change these words directly and then
// call a routine.
class ListElementTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    // These constants live in title memory, so they have to be planted before a routine loads
    // them. The refresh test expects -1 as the number of a child that has no row.
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    element = Zeroed(352);
    definition = Zeroed(256);
    source = Zeroed(64);
    widget = Zeroed(720);
    // Slot 19 of the element receives the row report. The fake keeps the subject from r5 and the
    // float at +8 of the value that r6 points to, which is the row number.
    g.Write<u32>(element, Vtable({{19, F(env.AddFake().address()).Does([this](PPCContext& c, u8*) {
                                          events.push_back({g.Read<u32>(c.r5.u32), g.Read<float>(c.r6.u32 + 8)});
                                        }).address()}}));
    g.Write<u32>(element + 12, definition);
    g.Write<u32>(element + 20, widget);
    // The word at +324 counts as a record only if it is not null and its low bit is clear; tests
    // write `element | 1` there to stand for "no record".
    g.Write<u32>(element + 324, source);
    // Slots 16 and 17 are inverses of each other: row 3 has the value 103, and the value 103 leads
    // back to row 3. The offset of 100 keeps a value from being mistaken for a row index. Row -1
    // wraps in 32 bits to the value 99.
    g.Write<u32>(source, Vtable({{14, Track(kSourceActivate, 1).address()},
                                 {15, Track(kSourceDeactivate, 1).address()},
                                 {16, F(kIndexOf).Does([](PPCContext& c, u8*) { c.r3.u64 = c.r4.u32 - 100; }).address()},
                                 {17, F(kRowValue).Does([](PPCContext& c, u8*) { c.r3.u64 = 100 + c.r4.u32; }).address()}}));
    // Children answer two slots: 23 stores the row number that a refresh hands them, and 29
    // journals the child with its new active state. One table serves all children, so it is built
    // once here, before Rows uses it.
    child_vtable = Vtable({{23, F(kChildRefresh).Does([this](PPCContext& c, u8*) {
                                  numbers.push_back(g.Read<float>(c.r5.u32 + 8));
                                }).address()},
                           {29, Track(kSetActive, 2).address()}});
    Answer(AddressOf(guest::script::routine::AttachWorldPrimaryObject), 0);
    Track(kRaise, 3);
  }
  // Clears the block, so a field that a test does not set reads as null or zero.
  u32 Zeroed(u32 bytes) {
    const u32 at = env.Alloc(bytes);
    std::memset(g.Host(at), 0, bytes);
    return at;
  }
  // The table has 40 slots of four bytes. Slots not listed stay zero, and a slot number of 40 or
  // more would write past the block.
  u32 Vtable(std::initializer_list<std::pair<u32, u32>> slots) {
    const u32 table = Zeroed(4 * 40);
    for (const auto& [slot, at] : slots) g.Write<u32>(table + 4 * slot, at);
    return table;
  }
  // `rows` rows of which `visible` are shown, and `count` children.
  void Rows(s32 rows, s32 visible, u32 count) {
    // An empty list has no selected row, which is stored as -1; otherwise the selection starts at
    // row 0.
    g.Write<s32>(source + 20, rows == 0 ? -1 : 0);
    g.Write<s32>(source + 24, 0);
    g.Write<s32>(source + 28, rows);
    g.Write<s32>(source + 32, visible);
    children.clear();
    for (u32 i = 0; i < count; ++i) {
      children.push_back(Zeroed(64));
      g.Write<u32>(children.back(), child_vtable);
      // The word at +4 is the parent link. The activation handler climbs these links to find the
      // child that holds a named element.
      g.Write<u32>(children.back() + 4, element);
    }
    // The siblings form a ring through +36: with three children the links run 0 to 1, 1 to 2 and 2
    // to 0, and a single child links to itself. This needs a second loop because a child's
    // successor does not exist yet while the first loop runs.
    for (u32 i = 0; i < count; ++i) g.Write<u32>(children[i] + 36, children[(i + 1) % count]);
    g.Write<u32>(element + 28, count != 0 ? children[0] : 0);
  }
  // The selected row belongs to the record and the current item to the element, so the two can
  // disagree: a row may be selected while no child shows it.
  s32 Selected() { return g.Read<s32>(source + 20); }
  u32 Current() { return g.Read<u32>(element + 332); }

  // Fixed addresses let a later test replace the behaviour of a slot with F(address) without
  // rebuilding the vtable, as the combined-flag test does.
  static constexpr u32 kSourceActivate = 0x823F5100, kSourceDeactivate = 0x823F5104, kIndexOf = 0x823F5108;
  static constexpr u32 kRowValue = 0x823F510C, kChildRefresh = 0x823F5110, kSetActive = 0x823F5114;
  struct Event {
    u32 subject;
    float row;
  };
  u32 element = 0, definition = 0, source = 0, widget = 0, child_vtable = 0;
  std::vector<u32> children;
  std::vector<Event> events;
  std::vector<float> numbers;
};

// Bit 0x4 of the definition's flags at +208 turns wrapping on. With five rows, -1 goes to row 4
// and both 5 and 7 go to row 0, so the overshoot is dropped and not taken modulo 5, which would
// give 2 for 7. Without the bit the request is clamped to 0..4.
TEST_F(ListElementTest, WrapAroundTurnsRequestsPastEitherEndIntoTheOtherEnd) {
  struct Case {
    bool wraps;
    s32 request, selected;
  };
  for (const Case c : {Case{true, -1, 4}, Case{true, 5, 0}, Case{true, 7, 0}, Case{true, 2, 2}, Case{false, -1, 0},
                       Case{false, 7, 4}}) {
    Rows(5, 5, 5);
    g.Write<u32>(definition + 208, c.wraps ? 0x4 : 0);
    // Row 3 is the result of no case, so each expected row proves a real move. Clearing the
    // remembered value makes the new one, between 100 and 104, count as a change, hence the result
    // 1.
    g.Write<s32>(source + 20, 3);
    g.Write<u32>(element + 328, 0);
    EXPECT_EQ(env.Call<u32>(kSelectRow, element, c.request), 1u) << c.request;
    EXPECT_EQ(Selected(), c.selected) << c.wraps << " " << c.request;
    EXPECT_EQ(Current(), children[c.selected]) << c.request;
  }
}

TEST_F(ListElementTest, ARowIsReportedOnlyWhenItsValueChanges) {
  Rows(5, 3, 3);
  // The remembered value starts at 0 and row 1 has the value 101, so this call reports and returns
  // 1. The same request below finds 101 already remembered, returns 0 and sends no second event.
  EXPECT_EQ(env.Call<u32>(kSelectRow, element, 1), 1u);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].subject, element);
  EXPECT_EQ(events[0].row, 1.0f);
  EXPECT_EQ(g.Read<u32>(element + 328), 101u);
  EXPECT_EQ(env.Call<u32>(kSelectRow, element, 1), 0u);
  EXPECT_EQ(events.size(), 1u);
  // Row 4 scrolls the window to rows 2..4: the item is the third child.
  EXPECT_EQ(env.Call<u32>(kSelectRow, element, 4), 1u);
  // The window moves just far enough to show the row: with three visible rows, row 4 needs the
  // first row 4 - 3 + 1 = 2. The item is then child 4 - 2 = 2.
  EXPECT_EQ(g.Read<s32>(source + 24), 2);
  EXPECT_EQ(Current(), children[2]);
  // A window past the children: no item.
  g.Write<s32>(source + 32, 5);
  // With five visible rows starting at 0, row 4 is in the window at position 4, but there are only
  // three children. The row is still selected and the current item becomes null.
  g.Write<s32>(source + 24, 0);
  env.Call<u32>(kSelectRow, element, 4);
  EXPECT_EQ(Selected(), 4);
  EXPECT_EQ(Current(), 0u);
}

TEST_F(ListElementTest, WithoutDefinitionOrRecordNothingIsSelected) {
  Rows(5, 5, 5);
  g.Write<u32>(element + 332, children[1]);
  // Three ways to have nothing to select from: no definition, a record word with its low bit set,
  // and a null record. Each word is put back before the next pass, so each pass tests one cause
  // alone.
  for (const auto& [at, value] : std::vector<std::pair<u32, u32>>{{12, 0}, {324, element | 1}, {324, 0}}) {
    const u32 old = g.Read<u32>(element + at);
    g.Write<u32>(element + at, value);
    EXPECT_EQ(env.Call<u32>(kSelectRow, element, 2), 0u);
    g.Write<u32>(element + at, old);
  }
  // These requests leave the old item and row as they were, unlike an empty list, which clears the
  // current item.
  EXPECT_EQ(Current(), children[1]);
  EXPECT_EQ(Selected(), 0);
  EXPECT_TRUE(journal.empty());
}

TEST_F(ListElementTest, AnEmptyListLeavesNoItemAndStillComparesTheValueOfRowMinusOne) {
  Rows(0, 5, 2);
  g.Write<u32>(element + 332, children[0]);
  // The value of row -1 is 100 - 1 = 99. Because it equals the remembered value, the call returns
  // 0 and no event is sent, although the current item is still cleared.
  g.Write<u32>(element + 328, 99);  // the value of row -1
  EXPECT_EQ(env.Call<u32>(kSelectRow, element, 3), 0u);
  EXPECT_EQ(Selected(), -1);
  EXPECT_EQ(Current(), 0u);
  // The cleared item moves to the previous-item word. It is deactivated first, and the raise then
  // names null as the new item and the child as the old one.
  EXPECT_EQ(g.Read<u32>(element + 336), children[0]);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kSetActive, {children[0], 0}), Line(kRaise, {widget, 0, children[0]})}));
}

TEST_F(ListElementTest, TheCurrentItemDeactivatesTheOldOneFirstAndForgetsAPreviousThatReturns) {
  Rows(3, 3, 3);
  // With no earlier item there is nothing to deactivate: the journal holds only the activation and
  // a raise with null as the previous item.
  env.Call(kSetCurrent, element, children[0]);
  env.Call(kSetCurrent, element, children[1]);
  EXPECT_EQ(g.Read<u32>(element + 336), children[0]);
  env.Call(kSetCurrent, element, children[1]);  // already current: nothing
  env.Call(kSetCurrent, element, 0u);
  EXPECT_EQ(g.Read<u32>(element + 336), children[1]);
  // The item that returns is the one stored as previous, so that word is cleared before the raise,
  // which therefore reports 0 and not the child itself. Otherwise one child would be both current
  // and previous.
  env.Call(kSetCurrent, element, children[1]);  // the previous one comes back
  EXPECT_EQ(g.Read<u32>(element + 336), 0u);
  EXPECT_EQ(journal, (std::vector<std::string>{
                         Line(kSetActive, {children[0], 1}), Line(kRaise, {widget, children[0], 0}),
                         Line(kSetActive, {children[0], 0}), Line(kSetActive, {children[1], 1}),
                         Line(kRaise, {widget, children[1], children[0]}), Line(kSetActive, {children[1], 0}),
                         Line(kRaise, {widget, 0, children[1]}), Line(kSetActive, {children[1], 1}),
                         Line(kRaise, {widget, children[1], 0})}));
}

TEST_F(ListElementTest, ARefreshNumbersTheChildrenFromTheFirstVisibleRowAndMarksThoseBeyondTheLast) {
  Rows(4, 5, 5);
  // From first row 2 the five children stand for rows 2 to 6. Only rows 2 and 3 exist in a list of
  // four, so the last three children get -1.
  g.Write<s32>(source + 24, 2);
  g.Write<u32>(element + 332, children[3]);
  // The parent part is replaced by a tracker that answers 1, which is also the result expected
  // from the refresh. The flags go in as 0x2 and arrive as 3, so bit 0 is added on the way. The
  // current item is activated again after the parent part has run.
  Track(AddressOf(guest::script::elements::routine::ClassC3E82354Refresh), 4, 1);
  EXPECT_EQ(env.Call<u32>(kRefresh, element, 7u, 8u, 0x2u), 1u);
  EXPECT_EQ(numbers, (std::vector<float>{2.0f, 3.0f, -1.0f, -1.0f, -1.0f}));
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::script::elements::routine::ClassC3E82354Refresh), {element, 7, 8, 3}),
                                               Line(kSetActive, {children[3], 1})}));
  // Without a record only the parent part runs.
  numbers.clear();
  // The low bit marks the record as absent, so no child may be numbered.
  g.Write<u32>(element + 324, element | 1);
  env.Call<u32>(kRefresh, element, 7u, 8u, 0u);
  EXPECT_TRUE(numbers.empty());
}

TEST_F(ListElementTest, TheDeletingDestructorRunsTheBodyAndFreesOnlyWithBitZero) {
  Track(AddressOf(guest::script::elements::routine::Class9313D8A8DestroyBody), 1);
  Track(AddressOf(guest::objects::routine::ObjectFree), 1);
  for (const u32 flags : {0u, 1u}) {
    journal.clear();
    // The element's address is returned in both cases, even when bit 0 has also asked for the
    // memory to be freed. The body has to come first because it still works on that memory.
    EXPECT_EQ(env.Call<u32>(kDelete, element, flags), element);
    std::vector<std::string> expected = {Line(AddressOf(guest::script::elements::routine::Class9313D8A8DestroyBody), {element})};
    if (flags) expected.push_back(Line(AddressOf(guest::objects::routine::ObjectFree), {element}));
    EXPECT_EQ(journal, expected);
  }
}

// The input handlers hand their target to the row selector.
class ListInputTest : public ListElementTest {
 protected:
  // The base setup has to run first, since Rows writes to the record and uses the child vtable
  // built there. The selector becomes a tracker, so the handlers' targets are seen raw and the
  // selected row never moves between calls.
  void SetUp() override {
    ListElementTest::SetUp();
    Track(AddressOf(routine::ListElementSelectRow), 2, 0);
    Rows(10, 4, 4);
    // Bit 0x1 has to be set for the handlers to act on input; the jump test shows that nothing is
    // selected without it.
    g.Write<u32>(definition + 208, 0x1);
  }
  // Builds the journal lines for the expected targets. A negative row is written as its unsigned
  // 32-bit pattern, the form in which the tracker sees the register.
  std::vector<std::string> Selects(std::initializer_list<s32> rows) {
    std::vector<std::string> lines;
    for (const s32 row : rows) lines.push_back(Line(AddressOf(routine::ListElementSelectRow), {element, static_cast<u32>(row)}));
    return lines;
  }
};

TEST_F(ListInputTest, ActivationSelectsTheChildThatHoldsTheNamedElement) {
  // `inner` sits one level below child 2, so the handler has to climb its parent link to find the
  // row. `outsider` has a null parent and leads to no child.
  const u32 inner = Zeroed(64), outsider = Zeroed(64);
  g.Write<u32>(inner, child_vtable);
  g.Write<u32>(inner + 4, children[2]);
  g.Write<u32>(outsider, child_vtable);
  // The fake leaves r3 as it was, so the cast returns its own argument and succeeds for each
  // object.
  F(AddressOf(guest::script::routine::BaseClassADynamicCast)).Does([](PPCContext&, u8*) {});  // every object is one
  struct Case {
    u32 named;
    s32 slot;
    bool shared_byte;  // the byte that bit 0x20 picks
    std::vector<std::string> expected;
  };
  // The byte of slot 1 lies one stride after that of slot 0.
  const u32 pad1 = title::kPadActivationB + title::kPadSlotStride;
  // The second case names a child directly, without any climb. The last case sets bit 0x20, which
  // makes the handler read a different byte; that byte is not set here, so nothing is selected
  // although the usual one is.
  for (const Case& c : {Case{inner, -1, false, Selects({2})}, Case{children[3], 1, false, Selects({3})},
                        Case{outsider, -1, false, {}}, Case{inner, -1, true, {}}}) {
    journal.clear();
    // Exactly one of the two bytes is set in each case, so reading the byte of the wrong slot
    // would lose the selection.
    g.Write<u8>(title::kSharedActivationB, c.slot < 0 ? 1 : 0);
    g.Write<u8>(pad1, c.slot == 1 ? 1 : 0);
    g.Write<u32>(definition + 208, 0x1 | 0x10 | (c.shared_byte ? 0x20 : 0));
    // The shared slot names its element at widget + 608 and a numbered slot at 628 + 20 * slot, so
    // slot 1 uses 648.
    g.Write<u32>(widget + (c.slot < 0 ? 608 : 628 + 20 * static_cast<u32>(c.slot)), c.named);
    env.Call(kActivate, element, c.slot);
    EXPECT_EQ(journal, c.expected) << c.named << " " << c.slot;
  }
}

TEST_F(ListInputTest, TheSharedSlotScrollsByItsValueButNotAtTheThreshold) {
  g.Write<u32>(widget + 608, children[0]);
  g.Write<s32>(source + 24, 3);
  struct Case {
    float scroll;
    u32 flags;
    std::vector<std::string> expected;
  };
  // The window shows rows 3 to 6. A negative value asks for the row just before it, 3 - 1 = 2, and
  // a positive one for the row just after it, 3 + 4 = 7. Both zeros do nothing, and bit 0x10 in
  // the last case turns scrolling off.
  for (const Case& c : {Case{-0.5f, 0x1, Selects({2})}, Case{0.5f, 0x1, Selects({7})}, Case{0.0f, 0x1, {}},
                        Case{-0.0f, 0x1, {}}, Case{-0.5f, 0x11, {}}}) {
    journal.clear();
    g.Write<float>(title::kSharedScroll, c.scroll);
    g.Write<u32>(definition + 208, c.flags);
    env.Call(kActivate, element, -1);
    EXPECT_EQ(journal, c.expected) << c.scroll << " " << c.flags;
  }
  // A numbered slot never scrolls.
  journal.clear();
  g.Write<float>(title::kSharedScroll, 0.5f);
  g.Write<u32>(widget + 628, children[0]);
  env.Call(kActivate, element, 0);
  EXPECT_TRUE(journal.empty());
}

TEST_F(ListInputTest, JumpsTakeTheFirstPairThatIsSetInOrder) {
  // With row 3 selected, the back and forward targets are each six rows away, at -3 and 9. The
  // handler passes -3 on unchanged, since wrapping or clamping is the selector's work.
  g.Write<s32>(source + 20, 3);
  struct Case {
    std::vector<u32> set;
    u8 gate;
    u32 flags;
    std::vector<std::string> expected;
  };
  const u32 back = title::kJumpBackPair, forward = title::kJumpForwardPair;
  // The second case sets both a back and a forward byte, and the back pair wins because it is
  // looked at first. The last three cases show what blocks a jump: a closed gate, bit 0x8 in the
  // flags, or bit 0x1 missing.
  for (const Case& c : {Case{{back}, 1, 0x1, Selects({-3})}, Case{{back + 3, forward}, 1, 0x1, Selects({-3})},
                        Case{{forward + 3}, 1, 0x1, Selects({9})}, Case{{title::kJumpFirstPair}, 1, 0x1, Selects({0})},
                        Case{{title::kJumpLastPair + 3}, 1, 0x1, Selects({9})}, Case{{}, 1, 0x1, {}},
                        Case{{back}, 0, 0x1, {}}, Case{{back}, 1, 0x9, {}}, Case{{back}, 1, 0x0, {}}}) {
    journal.clear();
    // Both bytes of all four pairs are cleared first; a byte left from the case before could
    // otherwise win by its place in the order.
    for (const u32 pair : {back, forward, title::kJumpFirstPair, title::kJumpLastPair}) {
      g.Write<u8>(pair, 0);
      g.Write<u8>(pair + 3, 0);
    }
    for (const u32 at : c.set) g.Write<u8>(at, 1);
    g.Write<u8>(title::kJumpGate, c.gate);
    g.Write<u32>(definition + 208, c.flags);
    env.Call(kJump, element);
    EXPECT_EQ(journal, c.expected) << c.set.size() << " " << int{c.gate} << " " << c.flags;
  }
}

TEST_F(ListInputTest, StepsMoveByOneAfterASwallowedStep) {
  g.Write<s32>(source + 20, 5);
  s32 code = 0;
  // The fake captures `code` by reference, so each later assignment changes what the next step
  // reads.
  F(AddressOf(guest::script::elements::routine::ReadFourWayInput)).Does([&](PPCContext& c, u8*) { c.r3.u64 = static_cast<u32>(code); });
  // Bit 0 of +320 swallows one step. Code 0 would otherwise move to row 4, but this call only
  // clears the bit and leaves the other one, so 0x3 becomes 0x2.
  g.Write<u32>(element + 320, 0x3);
  env.Call(kStep, element);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(g.Read<u32>(element + 320), 0x2u);
  // Codes 0 and 2 go back one row, 1 and 3 go forward one. Code 4 hands over the selected row
  // itself, while -1 below selects nothing at all. Each case starts from row 5 because the tracked
  // selector does not store the new row.
  for (const auto& [given, target] : std::vector<std::pair<s32, s32>>{{0, 4}, {2, 4}, {1, 6}, {3, 6}, {4, 5}}) {
    journal.clear();
    code = given;
    env.Call(kStep, element);
    EXPECT_EQ(journal, Selects({target})) << given;
  }
  journal.clear();
  code = -1;
  env.Call(kStep, element);
  EXPECT_TRUE(journal.empty());
}

TEST_F(ListInputTest, ThePollHandsTheSharedSlotAndThePadOrEveryActivePadToTheActivation) {
  std::vector<s32> slots;
  F(AddressOf(routine::ListElementHandleActivateInput)).Does([&](PPCContext& c, u8*) { slots.push_back(c.r4.s32); });
  // An answer of -1 means that no single pad is assigned, and the poll then goes through the
  // active pads. Any other answer tested here names the one pad to hand on.
  s32 pad = -1;
  F(AddressOf(guest::script::routine::GetPadIndexOrOwner)).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32 & 0xFF, 1u);
    c.r3.u64 = static_cast<u32>(pad);
  });
  // A pad counts as active only if both of its bytes, at +2068 and +2081, are set. Pads 0 and 2
  // have both; pad 3 has one and must not appear.
  for (const u32 k : {0u, 2u}) {
    g.Write<u8>(guest::core::title::kControllerStates + 2116 * k + 2068, 1);
    g.Write<u8>(guest::core::title::kControllerStates + 2116 * k + 2081, 1);
  }
  g.Write<u8>(guest::core::title::kControllerStates + 2116 * 3 + 2068, 1);  // one byte only
  g.Write<u8>(title::kSlotActivation, 1);
  env.Call(kPoll, element);
  EXPECT_TRUE(slots.empty());  // without flag 0x80
  // Bit 0x80 of the element's flags lets the poll run. The shared slot is handed on first, as -1,
  // followed by the pads in rising order.
  g.Write<u32>(element + 24, 0x80);
  env.Call(kPoll, element);
  EXPECT_EQ(slots, (std::vector<s32>{-1, 0, 2}));
  slots.clear();
  // With pad 1 assigned, the active pads 0 and 2 are no longer handed on, while the shared slot
  // still is.
  pad = 1;
  env.Call(kPoll, element);
  EXPECT_EQ(slots, (std::vector<s32>{-1, 1}));
}

TEST_F(ListElementTest, ACombinedFlagChangeActivatesTheRecordAndReselectsTheRememberedValue) {
  Rows(5, 5, 5);
  u32 changed = 1;
  // The result of the base update decides whether the override does anything further, so the test
  // controls it through `changed`.
  F(AddressOf(guest::script::elements::routine::BaseClassAUpdateCombinedFlag1)).Does([&](PPCContext& c, u8*) { c.r3.u64 = changed; });
  // The fake sets the record's active byte at +16 itself. The second half depends on it: with the
  // flag clear, an active record is one to deactivate.
  F(kSourceActivate).Does([this](PPCContext&, u8*) {
    journal.push_back("activate");
    g.Write<u8>(source + 16, 1);
  });
  g.Write<u32>(element + 332, children[1]);
  // The remembered value 103 belongs to row 3. After the activation the override looks that row up
  // and selects it, and because the value is unchanged no event is sent.
  g.Write<u32>(element + 328, 103);
  g.Write<u32>(element + 24, 0x1);
  EXPECT_EQ(env.Call<u32>(kCombined, element), 1u);
  EXPECT_EQ(journal.front(), "activate");
  // The current item was cleared; re-selecting the remembered value's row
  // makes its child current without a new report.
  EXPECT_EQ(Selected(), 3);
  EXPECT_EQ(Current(), children[3]);
  EXPECT_TRUE(events.empty());
  // Flag clear on an active record deactivates it and selects nothing.
  journal.clear();
  // Clearing bit 0 of +24 while the record's active byte is still 1 takes the other branch: the
  // record is deactivated and the current item ends as null.
  g.Write<u32>(element + 24, 0);
  F(kSourceDeactivate).Does([this](PPCContext&, u8*) {
    journal.push_back("deactivate");
    g.Write<u8>(source + 16, 0);
  });
  EXPECT_EQ(env.Call<u32>(kCombined, element), 1u);
  EXPECT_EQ(journal.front(), "deactivate");
  EXPECT_EQ(Current(), 0u);
  // No change: neither the record nor the selection is touched.
  journal.clear();
  // Returning 0 from the base update ends the override early, so child 2 stays current and is not
  // deactivated.
  changed = 0;
  g.Write<u32>(element + 332, children[2]);
  EXPECT_EQ(env.Call<u32>(kCombined, element), 0u);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(Current(), children[2]);
}

TEST_F(ListElementTest, TheDefinitionRefreshTakesTheTemplateAndClearsTheSelectionState) {
  Track(AddressOf(guest::script::elements::routine::BaseClassAApplyDefinition), 2);
  Track(AddressOf(guest::objects::routine::OwnedPtrAssign), 2);
  g.Write<float>(definition + 192, 1.5f);
  g.Write<float>(definition + 196, 2.5f);
  // Only the low byte of the refresh argument counts. 0x100 has a low byte of 0, so the base part
  // and the float at +304 are skipped, while the record is still assigned from definition + 212
  // and the selection state still cleared.
  for (const u32 refresh : {0x100u, 0x1u}) {
    journal.clear();
    // A non-zero filler shows that the four words are really cleared on each pass and were not
    // zero to begin with.
    for (const u32 at : {320u, 328u, 332u, 336u}) g.Write<u32>(element + at, 7);
    // Starting from 0 makes the float tell the passes apart: it stays 0 for 0x100 and becomes the
    // definition's 1.5 for 0x1.
    g.Write<u32>(element + 304, 0);
    env.Call(kApply, element, 0x55u, refresh);
    std::vector<std::string> expected;
    if (refresh & 0xFF) expected.push_back(Line(AddressOf(guest::script::elements::routine::BaseClassAApplyDefinition), {element, 0x55}));
    expected.push_back(Line(AddressOf(guest::objects::routine::OwnedPtrAssign), {element + 324, definition + 212}));
    EXPECT_EQ(journal, expected) << refresh;
    for (const u32 at : {320u, 328u, 332u, 336u}) EXPECT_EQ(g.Read<u32>(element + at), 0u) << at;
    EXPECT_EQ(g.Read<float>(element + 304), (refresh & 0xFF) ? 1.5f : 0.0f);
  }
  // Without a definition only the element's own refresh runs.
  journal.clear();
  // The floats come from the definition, so without one there is nothing to copy. The base part
  // still has to be called with the new definition argument.
  g.Write<u32>(element + 12, 0);
  env.Call(kApplyFloats, element, 0x55u, 1u);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(AddressOf(guest::script::elements::routine::BaseClassAApplyDefinition), {element, 0x55})}));
}

}  // namespace
}  // namespace corvale::guest::script::ui
