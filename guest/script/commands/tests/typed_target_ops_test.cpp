// The nine typed-target ops: each with a target of its class and of another
// one, the slot word's bound, the forward query's modes and the bounds of its
// owner-entry mode, the member run and the event inside and outside an
// evaluation frame, the text modes (append, insert, deletes, cursor) and the
// controller modes.
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "guest/script/classes/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/typed_object_fixture.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/routines.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script::commands {
namespace {

using guest::testing::FakeFunction;
using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;
namespace er = guest::script::elements::routine;
namespace ui = guest::script::ui::routine;

constexpr u32 kBaseType = 0x40BA0000, kTargetType = 0x406B0000, kSelectType = 0x407F0000, kListType = 0x40930000,
              kOtherType = 0x40EE0000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives the bit pattern of a float, to compare with controller arguments that arrive in the
// integer register r4.
u32 Bits(float f) { return std::bit_cast<u32>(f); }

// Replaces every routine the ops act through with a recording fake, all kept in one list, and
// offers a target whose vtable holds the two virtual methods used. A test can then ask both what a
// given call received and whether anything was called at all.
class TypedTargetOpsTest : public testing::TypedObjectTest {
 protected:
  void SetUp() override {
    TypedObjectTest::SetUp();
    env.FakeAt(AddressOf(sr::BaseClassAGetType)).Returns(kBaseType);
    env.FakeAt(AddressOf(sr::Class6B1A8F96GetType)).Returns(kTargetType);
    env.FakeAt(AddressOf(sr::Class7F6A2594GetType)).Returns(kSelectType);
    env.FakeAt(AddressOf(guest::script::classes::routine::Class9313D8A8GetType)).Returns(kListType);
    // Fakes made through this helper join the services list, so ServiceCalls counts them; one made
    // with env.FakeAt directly would escape the checks that nothing ran.
    const auto service = [this](u32 address, const char* name) -> FakeFunction& {
      FakeFunction& fake = env.FakeAt(address, name);
      services.push_back(&fake);
      return fake;
    };
    set_link = &service(AddressOf(er::BaseClassASetLinkedHandle), "set link");
    set_link->Returns(1);
    // Answers 0, no element, until a test sets one.
    class76 = &service(AddressOf(sr::OwnedRefGetAsClass76), "class 76");
    class76->Returns(0);
    mark = &service(AddressOf(er::PropagateFlagCToAncestors), "mark");
    set_indexed = &service(AddressOf(sr::SetIndexedWord), "set indexed");
    // The pair is passed by address, so it is copied while the call runs; afterwards the memory
    // may have been reused.
    resolve_query = &service(AddressOf(er::ResolveAndQueryTarget), "resolve and query").Does([this](PPCContext& c, u8*) {
      queried_pair = {g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4)};
    });
    element_query = &service(AddressOf(sr::QueryTargetByElement), "element query");
    owner_of = &service(AddressOf(sr::ElementRefGetAsClass284), "owner");
    owner_of->Returns(0);
    // Notes the first two words of its argument, then overwrites the loop object at +44 of the
    // results with the member, as a nested run might. The op has to put it back. The stop answer
    // is 0x100, whose low byte is 0, so a test of the whole register would miss it.
    run_member = &service(AddressOf(sr::EvaluateElementInFrame), "run member").Does([this](PPCContext& c, u8*) {
      run_records.push_back({g.Read<u32>(c.r3.u32), g.Read<u32>(c.r3.u32 + 4)});
      g.Write<u32>(g.Read<u32>(c.r3.u32) + 44, c.r4.u32);
      c.r3.u64 = c.r4.u32 == stop_at ? 0x100 : 1;
    });
    holder_of = &service(AddressOf(sr::ResolveContextObject), "holder");
    holder_of->Returns(0);
    // Writes a flag byte into the context at +24, which lets the event test follow it to the event
    // and back to the frame.
    each_in_list = &service(AddressOf(sr::EvaluateEachInList), "each in list").Does([this](PPCContext& c, u8*) {
      g.Write<u8>(c.r4.u32 + 24, 0x5A);
    });
    evaluate_ref = &service(AddressOf(sr::ElementRefEvaluate), "evaluate ref").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u) << "the value record is cleared first";
      g.Write<u32>(c.r4.u32, 0x00120034);
      g.Write<u32>(c.r4.u32 + 4, 0x56);
    });
    for_each_entry = &service(AddressOf(guest::script::model::routine::ForEachTargetEntry), "for each entry")
                         .Does([this](PPCContext& c, u8*) {
                           Capture(c);
                           c.f[1] = 4.5;
                         });
    // Reads the first four bytes of the text during the call, since the buffer lies in the op's
    // own stack frame.
    append_text = &service(AddressOf(ui::Class6B1A8F96AppendText), "append text").Does([this](PPCContext& c, u8*) {
      written_text = g.Read<u32>(c.r4.u32);
    });
    insert_text = &service(AddressOf(ui::TextEntryInsertText), "insert text").Does([this](PPCContext& c, u8*) {
      written_text = g.Read<u32>(c.r4.u32);
    });
    delete_chars = &service(AddressOf(ui::TextElementDeleteChars), "delete characters");
    set_cursor = &service(AddressOf(er::SetCaretPosition), "set cursor");
    select_row = &service(AddressOf(ui::ListElementSelectRow), "select row");

    target = env.Alloc(1024);
    // Answers 6.25 where the entry walk answers 4.5, so the result tells which of the two handled
    // the event.
    event_slot = &env.AddFake("event").Does([this](PPCContext& c, u8*) {
      Capture(c);
      c.f[1] = 6.25;
    });
    services.push_back(event_slot);
    link_slot = &env.AddFake("element link");
    services.push_back(link_slot);
    // Slot 14 takes the element's handle and slot 19 the event.
    g.Write<u32>(target, Vtable({{14, link_slot->address()}, {19, event_slot->address()}}));
    op = env.Alloc(128);
  }

  // The context (seven words) and float record (four floats) an event call
  // was given, read while the call runs.
  void Capture(PPCContext& c) {
    // The receiver, then the two words of the event's value record.
    event_call = {static_cast<u32>(c.r3.u64), g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4)};
    context.clear();
    for (u32 i = 0; i < 28; i += 4) context.push_back(g.Read<u32>(c.r5.u32 + i));
    floats.clear();
    // The four floats start 8 bytes into the record; the first two words are not looked at.
    for (u32 i = 8; i < 24; i += 4) floats.push_back(g.Read<float>(c.r6.u32 + i));
  }
  // The total over the fakes in services; tests compare it before and after a run, so earlier rows
  // do not matter.
  size_t ServiceCalls() const {
    size_t n = 0;
    for (const FakeFunction* f : services) n += f->calls().size();
    return n;
  }
  float Run(u32 routine) { return env.Call<float>(routine, op); }

  std::vector<FakeFunction*> services;
  FakeFunction *set_link = nullptr, *class76 = nullptr, *mark = nullptr, *set_indexed = nullptr,
               *resolve_query = nullptr, *element_query = nullptr, *owner_of = nullptr, *run_member = nullptr,
               *holder_of = nullptr, *each_in_list = nullptr, *evaluate_ref = nullptr, *for_each_entry = nullptr,
               *append_text = nullptr, *insert_text = nullptr, *delete_chars = nullptr, *set_cursor = nullptr,
               *select_row = nullptr, *event_slot = nullptr, *link_slot = nullptr;
  // With stop_at left at 0 the member walk is not stopped, as no member has address 0.
  u32 target = 0, op = 0, stop_at = 0, written_text = 0;
  std::pair<u32, u32> queried_pair;
  std::vector<std::pair<u32, u32>> run_records;
  std::vector<u32> event_call, context;
  std::vector<float> floats;
};

// Each op gives its target only when the reference's object is of the op's
// class (or derives from it); an object of another class (a base or a
// sibling class) gives K0 and no call at all.
TEST_F(TypedTargetOpsTest, EachOpActsOnlyOnATargetOfItsClass) {
  struct Case {
    std::string name;
    u32 routine, record;
    std::set<u32> right, other;
    u32 word48, word52;  // the op's parameters: each op asked to act
    float acted;  // the answer with a target of the right class
  };
  // The sets model inheritance: a selection object also carries the target and base types, so it
  // passes for the ops that ask for those.
  const std::set<u32> base = {kBaseType}, target_class = {kBaseType, kTargetType},
                      selection = {kBaseType, kTargetType, kSelectType}, list = {kBaseType, kListType};
  // The forward query has its target reference at +20, the other eight at +12. Notify, member run
  // and controller answer K0 even when they act, which is why the calls are counted as well.
  const Case cases[] = {
      {"notify", AddressOf(routine::TargetNotifyOpExecute), 12, target_class, base, 0, 0, kK0},
      {"element link", AddressOf(routine::TargetElementLinkOpExecute), 12, base, {kOtherType}, 0, 0, kK1},
      {"slot word", AddressOf(routine::TargetSlotWordOpExecute), 12, selection, list, 2, 0xAB, kK1},
      {"indexed link", AddressOf(routine::TargetIndexedLinkOpExecute), 12, target_class, base, 0, 0, kK1},
      {"forward query", AddressOf(routine::TargetForwardQueryOpExecute), 20, target_class, list, 0, 0, kK1},
      {"member run", AddressOf(routine::MemberListRunOpExecute), 12, list, {kOtherType}, 0, 0, kK0},
      {"event", AddressOf(routine::TargetEventOpExecute), 12, target_class, {kOtherType}, 0, 0, 6.25f},
      {"selection", AddressOf(routine::TargetSelectionOpExecute), 12, selection, target_class, 2, 0, kK1},
      {"controller", AddressOf(routine::TargetControllerOpExecute), 12, list, base, 0, 0, kK0},
  };
  // The member run does nothing outside an evaluation frame, so its row could not act without
  // this.
  EnterFrame();
  g.Write<u32>(target + 324, env.Alloc(64));  // a controller (mode 0 asks it nothing)
  // The target's ring starts at +28 and is linked through +36; here the target is its own only
  // member.
  g.Write<u32>(target + 28, target);  // a one-member ring
  g.Write<u32>(target + 36, target);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the op between rows, because the ops read the same words in different ways.
    for (u32 word = 0; word < 128; word += 4) g.Write<u32>(op + word, 0);
    g.Write<u32>(op + 48, c.word48);
    g.Write<u32>(op + 52, c.word52);
    // The wrong class comes first: K0, no service call and no changed word in the target. The same
    // op then runs with the right class, which shows that the class alone made the difference.
    Offers(op + c.record, target, c.other);
    const auto before = Words(target, 1024);
    size_t calls = ServiceCalls();
    EXPECT_EQ(Run(c.routine), kK0);
    EXPECT_EQ(ServiceCalls(), calls);
    EXPECT_EQ(Changed(target, before), std::set<u32>{});
    ASSERT_FALSE(typed->calls().empty());
    EXPECT_EQ(typed->calls().back().r[0], op + c.record);

    Offers(op + c.record, target, c.right);
    calls = ServiceCalls();
    EXPECT_EQ(Run(c.routine), c.acted);
    EXPECT_GT(ServiceCalls(), calls) << "the op acted";
  }
}

TEST_F(TypedTargetOpsTest, NotifyLinksTheHandleAndAnswersK0) {
  Offers(op + 12, target, {kTargetType});
  // Here the handle is a plain word in the op, passed on without evaluation.
  g.Write<u32>(op + 48, 0x00070009);
  EXPECT_EQ(Run(AddressOf(routine::TargetNotifyOpExecute)), kK0);
  ASSERT_EQ(set_link->calls().size(), 1u);
  EXPECT_EQ(set_link->calls()[0].r[0], target);
  EXPECT_EQ(set_link->calls()[0].r[1], 0x00070009u);
}

TEST_F(TypedTargetOpsTest, ElementLinkHandsTheElementsHandleToTheTarget) {
  Offers(op + 12, target, {kBaseType});
  const u32 element = env.Alloc(128);
  // The handle passed on is the element's own, from its +68.
  g.Write<u32>(element + 68, 0x000A0003);
  // A missing element is not a failure: the target gets handle 0 and the op still answers K1.
  for (const u32 found : {element, 0u}) {
    class76->Returns(found);
    EXPECT_EQ(Run(AddressOf(routine::TargetElementLinkOpExecute)), kK1);
    EXPECT_EQ(class76->calls().back().r[0], op + 48);
    EXPECT_EQ(class76->calls().back().r[1], 0u);
    EXPECT_EQ(link_slot->calls().back().r[0], target);
    EXPECT_EQ(link_slot->calls().back().r[1], found != 0 ? 0x000A0003u : 0u);
  }
}

// Five words lie at +336: an index above 4 writes nothing, and the op
// answers K1 all the same.
TEST_F(TypedTargetOpsTest, SlotWordWritesOneOfTheFiveWords) {
  struct Case {
    u32 index, value;
    std::set<u32> changed;
    bool marks;
  };
  // Index 4 writes at 336 + 4 * 4 = 352. Writing 0x11 over 0x11 is no change, so the target is not
  // marked; the mark goes with a changed word, not with the write.
  const Case cases[] = {
      {0, 0xAB, {336}, true},   {0, 0x11, {}, false},      {4, 0xAB, {352}, true},
      {5, 0xAB, {}, false},     {0xFFFFFFFF, 0xAB, {}, false},
  };
  Offers(op + 12, target, {kTargetType});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Six words are filled, one more than the op may write, and the next line fills the word
    // before them; a write just outside the five would show against these.
    for (u32 i = 0; i < 6; ++i) g.Write<u32>(target + 336 + 4 * i, 0x11);
    g.Write<u32>(target + 332, 0x11);
    g.Write<u32>(op + 48, c.index);
    g.Write<u32>(op + 52, c.value);
    const auto before = Words(target, 1024);
    const size_t marks = mark->calls().size();
    EXPECT_EQ(Run(AddressOf(routine::TargetSlotWordOpExecute)), kK1);
    EXPECT_EQ(Changed(target, before), c.changed);
    ASSERT_EQ(mark->calls().size() - marks, c.marks ? 1u : 0u);
    if (c.marks) {
      EXPECT_EQ(mark->calls().back().r[0], target);
    }
  }
}

TEST_F(TypedTargetOpsTest, IndexedLinkSetsTheHandleAtTheTruncatedIndex) {
  struct Case {
    float index;
    s32 expect;
  };
  // Conversion cuts toward zero and saturates: 2.9 gives 2, -1.5 gives -1 and 5e9 gives INT32_MAX,
  // while NaN gives INT32_MIN. The op passes even such indexes on without a check of its own.
  const Case cases[] = {{2.9f, 2}, {-1.5f, -1}, {kNaN, INT32_MIN}, {5e9f, INT32_MAX}};
  Offers(op + 12, target, {kTargetType});
  const u32 element = env.Alloc(128);
  g.Write<u32>(element + 68, 0x000B0004);
  class76->Returns(element);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    SetValue(op + 48, c.index);
    EXPECT_EQ(Run(AddressOf(routine::TargetIndexedLinkOpExecute)), kK1);
    const auto& call = set_indexed->calls().back();
    EXPECT_EQ(call.r[0], target);
    EXPECT_EQ(static_cast<s32>(call.r[1]), c.expect);
    EXPECT_EQ(call.r[2], 0x000B0004u);
    // The element reference lies at +52, after the index slot at +48.
    EXPECT_EQ(class76->calls().back().r[0], op + 52);
  }
}

TEST_F(TypedTargetOpsTest, ForwardQueryModesAndKey) {
  Offers(op + 20, target, {kTargetType});
  const u32 element = Element(0.0);
  struct Case {
    std::string name;
    u32 mode, key_switch, element_word;
    FakeFunction* query;  // null: no query
    s32 key;
  };
  // The key at +76 is used with switch 1; with 0 or 2 the query gets -1. Modes 3 and 9 query
  // nothing yet still answer K1, so K1 does not mean that a query ran.
  const Case cases[] = {
      {"mode 0, key given", 0, 1, 0, resolve_query, 0x1234},
      {"mode 0, switch 2: no key", 0, 2, 0, resolve_query, -1},
      {"mode 1, element", 1, 0, element, element_query, -1},
      {"mode 1, tagged empty element", 1, 1, 0x41, element_query, 0x1234},
      {"mode 3", 3, 1, 0, nullptr, 0},
      {"mode 9", 9, 1, 0, nullptr, 0},
  };
  g.Write<u32>(op + 76, 0x1234);
  // Mode 0 passes this value on cut to a whole number: 3.75 becomes 3.
  SetValue(op + 72, 3.75f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(op + 12, c.mode);
    g.Write<u32>(op + 16, c.key_switch);
    g.Write<u32>(op + 64, c.element_word);
    const size_t calls = ServiceCalls();
    EXPECT_EQ(Run(AddressOf(routine::TargetForwardQueryOpExecute)), kK1);
    if (c.query == nullptr) {
      EXPECT_EQ(ServiceCalls(), calls);
      continue;
    }
    // Exactly one service runs, so the mode's own query is not followed by the other one.
    ASSERT_EQ(ServiceCalls(), calls + 1);
    const auto& call = c.query->calls().back();
    EXPECT_EQ(call.r[0], target);
    if (c.query == resolve_query) {
      EXPECT_EQ(call.r[1], op + 56u);
      EXPECT_EQ(call.r[2], 3u);
      EXPECT_EQ(static_cast<s32>(call.r[3]), c.key);
    } else {
      // 0x41 has bit 0 set and counts as empty, so the query gets 0 in place of the element, but
      // it is still made.
      EXPECT_EQ(call.r[1], c.element_word == element ? element : 0u);
      EXPECT_EQ(static_cast<s32>(call.r[2]), c.key);
    }
  }
}

// Mode 2 queries with the owner's handle and the id of the owner's entry at
// the index: an empty slot, no owner, a negative index or one at or past the
// entry count give K0 without a query.
TEST_F(TypedTargetOpsTest, ForwardQueryOwnerEntryBounds) {
  Offers(op + 20, target, {kTargetType});
  const u32 owner = LiveObject(0x00050002);
  const u32 first = env.Alloc(64), second = env.Alloc(64);
  // The id of an entry is its word at +32.
  g.Write<u32>(first + 32, 0xE0);
  g.Write<u32>(second + 32, 0xE1);
  const u32 entries = Array({first, second});
  const u32 element = Element(0.0);
  struct Case {
    std::string name;
    u32 element_word, owner, entries;
    float index;
    u32 id;  // 0: no query
  };
  // The index is cut before it is checked: 1.9 reads entry 1 and -0.5 reads entry 0, while -1
  // fails. NaN becomes a negative number and 1e20 a very large one, so the same bounds stop both.
  const Case cases[] = {
      {"index 0", element, owner, entries, 0.0f, 0xE0},
      {"index 1.9", element, owner, entries, 1.9f, 0xE1},
      {"index 2: the count", element, owner, entries, 2.0f, 0},
      {"index -0.5 truncates to 0", element, owner, entries, -0.5f, 0xE0},
      {"index -1", element, owner, entries, -1.0f, 0},
      {"NaN index", element, owner, entries, kNaN, 0},
      {"huge index", element, owner, entries, 1e20f, 0},
      {"no entry array", element, owner, 0, 0.0f, 0},
      {"no owner", element, 0, entries, 0.0f, 0},
      {"empty element slot", 0, owner, entries, 0.0f, 0},
      {"tagged element slot", element | 1, owner, entries, 0.0f, 0},
  };
  g.Write<u32>(op + 12, 2);
  g.Write<u32>(op + 16, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(op + 68, c.element_word);
    owner_of->Returns(c.owner);
    g.Write<u32>(owner + 88, c.entries);
    SetValue(op + 72, c.index);
    const size_t queries = resolve_query->calls().size(), owners = owner_of->calls().size();
    EXPECT_EQ(Run(AddressOf(routine::TargetForwardQueryOpExecute)), c.id != 0 ? kK1 : kK0);
    // The owner is asked for only when the slot holds a nonzero, untagged element; an empty slot
    // ends the op before that.
    EXPECT_EQ(owner_of->calls().size() - owners, (c.element_word & 1) == 0 && c.element_word != 0 ? 1u : 0u);
    if (owner_of->calls().size() > owners) {
      EXPECT_EQ(owner_of->calls().back().r[0], element);
      EXPECT_EQ(owner_of->calls().back().r[1], 1u);
    }
    ASSERT_EQ(resolve_query->calls().size() - queries, c.id != 0 ? 1u : 0u);
    if (c.id == 0) continue;
    // The handle 0x00050002 comes from the live owner, the id from its entry, as one pair.
    EXPECT_EQ(queried_pair, std::make_pair(0x00050002u, c.id));
    EXPECT_EQ(resolve_query->calls().back().r[2], 0u);
    // The switch is 0 in these rows, so the key is -1 as in the other modes.
    EXPECT_EQ(static_cast<s32>(resolve_query->calls().back().r[3]), -1);
  }
}

TEST_F(TypedTargetOpsTest, MemberRunWalksTheRingInTheFrame) {
  Offers(op + 12, target, {kBaseType});
  // The three link up as a, b, c and back to a; the walk ends when it meets its first member
  // again.
  const u32 a = env.Alloc(64), b = env.Alloc(64), c = env.Alloc(64);
  g.Write<u32>(a + 36, b);
  g.Write<u32>(b + 36, c);
  g.Write<u32>(c + 36, a);
  EnterFrame();
  struct Case {
    std::string name;
    u32 first, stop;
    std::vector<u32> members;
  };
  // The order follows the ring from the member at target + 28. A stop answer ends the walk after
  // the member that gave it: with stop at b, a and b run and c does not. A null first member means
  // an empty ring.
  const Case cases[] = {
      {"all three", a, 0, {a, b, c}},
      {"from the second", b, 0, {b, c, a}},
      {"a stop answer ends the walk", a, b, {a, b}},
      {"no members", 0, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g.Write<u32>(target + 28, k.first);
    // All three low bits are set beforehand, so the check below can tell the two that are cleared
    // from the one that stays.
    g.Write<u32>(results, 0x7);
    g.Write<u32>(results + 44, 0x0BB0);
    stop_at = k.stop;
    const size_t runs = run_member->calls().size();
    run_records.clear();
    EXPECT_EQ(Run(AddressOf(routine::MemberListRunOpExecute)), kK0);
    std::vector<u32> members;
    for (size_t i = runs; i < run_member->calls().size(); ++i) {
      members.push_back(static_cast<u32>(run_member->calls()[i].r[1]));
      EXPECT_EQ(run_member->calls()[i].r[2], op + 48u);
    }
    EXPECT_EQ(members, k.members);
    // Each run finds the original loop object 0x0BB0, although the fake overwrote it in the run
    // before; the op must therefore restore it between members, not just at the end.
    for (const auto& record : run_records) EXPECT_EQ(record, std::make_pair(results, 0x0BB0u));
    EXPECT_EQ(g.Read<u32>(results + 44), 0x0BB0u) << "the loop object is put back";
    EXPECT_EQ(g.Read<u32>(results), 0x1u) << "bits 0x2 and 0x4 cleared";
  }
}

// A ring that never comes back to its first member is cut.
TEST_F(TypedTargetOpsTest, MemberRunCutsARingThatNeverCloses) {
  Offers(op + 12, target, {kBaseType});
  const u32 a = env.Alloc(64), b = env.Alloc(64);
  g.Write<u32>(a + 36, b);
  // b links to itself and a is not met again, so the usual end test can never succeed.
  g.Write<u32>(b + 36, b);
  g.Write<u32>(target + 28, a);
  EnterFrame();
  EXPECT_EQ(Run(AddressOf(routine::MemberListRunOpExecute)), kK0);
  // The walk stops after kMaxWalkSteps runs: a once, then b for the rest. Without the limit it
  // would not end.
  EXPECT_EQ(run_member->calls().size(), size_t{kMaxWalkSteps});
}

TEST_F(TypedTargetOpsTest, MemberRunOutsideAFrameRunsNothing) {
  Offers(op + 12, target, {kBaseType});
  // The ring does have a member, so an empty call list can only come from the missing frame.
  g.Write<u32>(target + 28, target);
  g.Write<u32>(target + 36, target);
  EXPECT_EQ(Run(AddressOf(routine::MemberListRunOpExecute)), kK0);
  EXPECT_TRUE(run_member->calls().empty());
}

TEST_F(TypedTargetOpsTest, EventOnATypedTargetCarriesTheFrameContext) {
  Offers(op + 12, target, {kBaseType});
  EnterFrame();
  // Four slots of 4 bytes each, as SetValue puts one value in each word.
  const u32 floats_array = env.Alloc(16);
  SetValue(floats_array, 1.5f);
  g.Write<u32>(floats_array + 4, 0x1);  // tagged empty: K0
  SetValue(floats_array + 8, 3.5f);
  SetValue(floats_array + 12, 9.0f);  // a fourth slot is not read
  g.Write<u32>(op + 72, floats_array);
  // The op runs this list before the event goes out, which is why the flag written by the list
  // fake shows up in the event's context.
  const u32 list = Element(0.0);
  g.Write<u32>(op + 80, list);
  EXPECT_EQ(Run(AddressOf(routine::TargetEventOpExecute)), 6.25f) << "f1 as the target's event left it";
  ASSERT_EQ(each_in_list->calls().size(), 1u);
  EXPECT_EQ(each_in_list->calls()[0].r[0], list);
  EXPECT_EQ(each_in_list->calls()[0].r[4], 256u);
  // The event's value record is evaluated from the reference at +48.
  EXPECT_EQ(evaluate_ref->calls().back().r[0], op + 48u);
  EXPECT_EQ(event_call, (std::vector<u32>{target, 0x00120034, 0x56}));
  // The target takes the first word and 0xC0DE0000 comes second. In the last word the flag byte at
  // +24 is the top byte, since guest memory is big-endian: 0x5A replaces it and the lower three
  // bytes stay.
  EXPECT_EQ(context, (std::vector<u32>{target, 0xC0DE0000, 0xC0DE0008, 0xC0DE000C, 0xC0DE0010, 0xC0DE0014,
                                       0x5A000000 | (0xC0DE0018 & 0x00FFFFFF)}));
  // The empty second slot gives K0 in its own place and does not shift the third value forward;
  // the fourth float is K0 although the array has 9.0 there.
  EXPECT_EQ(floats, (std::vector<float>{1.5f, kK0, 3.5f, kK0}));
  EXPECT_EQ(g.Read<u8>(frame_context + 24), 0x5A) << "the context's flag goes back to the frame";

  // Without a list the list is not run; without a slot array the floats are
  // K0.
  g.Write<u32>(op + 80, 0);
  g.Write<u32>(op + 72, 0);
  Run(AddressOf(routine::TargetEventOpExecute));
  // Still one call, the one from the first run.
  EXPECT_EQ(each_in_list->calls().size(), 1u);
  EXPECT_EQ(floats, (std::vector<float>{kK0, kK0, kK0, kK0}));
}

TEST_F(TypedTargetOpsTest, EventOnAHolderAndOutsideAFrame) {
  const u32 holder = env.Alloc(64);
  // The byte at +84 makes the op take a context holder instead of a typed target, through the same
  // reference at +12.
  g.Write<u8>(op + 84, 1);
  g.Write<u32>(op + 80, Element(0.0));
  Offers(op + 12, target, {kBaseType});  // not asked for with the switch set
  EXPECT_EQ(Run(AddressOf(routine::TargetEventOpExecute)), kK0) << "no holder";
  EXPECT_TRUE(typed->calls().empty());
  EXPECT_EQ(holder_of->calls().back().r[0], op + 12u);
  EXPECT_EQ(holder_of->calls().back().r[1], 1u);
  // Without a holder the op leaves before it evaluates the event.
  EXPECT_TRUE(evaluate_ref->calls().empty());

  holder_of->Returns(holder);
  EXPECT_EQ(Run(AddressOf(routine::TargetEventOpExecute)), 4.5f) << "the entries' answer";
  // On the holder path the event goes to the holder's entries, not to a virtual method of the
  // offered target.
  EXPECT_TRUE(event_slot->calls().empty());
  EXPECT_EQ(event_call, (std::vector<u32>{holder, 0x00120034, 0x56}));
  EXPECT_EQ(context, (std::vector<u32>{holder, 0, 0, 0, 0, 0, 0x5A000000}))
      << "no frame: the context starts from zeros (its flag as the list left it)";
}

TEST_F(TypedTargetOpsTest, TextModes) {
  Offers(op + 12, target, {kSelectType});
  // Kept to check where the text buffer lies; the guest stack grows downward, so the buffer's
  // distance below this value bounds its size.
  u32 top = 0;  // the stack pointer the op was called with
  auto& write_text = env.AddFake("write text").Does([this, &top](PPCContext& c, u8*) {
    EXPECT_EQ(c.r5.u32, 4096u) << "the capacity in characters";
    EXPECT_GE(top - c.r4.u32, 2 * 4096u) << "room for 4096 16-bit characters inside the op's frame";
    g.Write<u32>(c.r4.u32, 0x446F6F72);  // "Door"
  });
  const u32 source = env.Alloc(16);
  // Slot 14 of the source writes its text into a buffer that the caller provides.
  g.Write<u32>(source, Vtable({{14, write_text.address()}}));
  struct Case {
    std::string name;
    u32 mode, source_word;
    s32 cursor;
    float index;
    float answer;
    FakeFunction* call;  // null: none
    std::vector<std::pair<size_t, s32>> args;  // (argument register, r3 = 0, value) after the target
  };
  // An index of -1 stands for the cursor in the insert and delete calls. Mode 3 passes cursor - 1
  // instead, so cursor 3 deletes character 2 and cursor 0 deletes nothing. Mode 5 adds the cut
  // offset: 3 + (-1) = 2. INT32_MAX + 1 wraps to INT32_MIN. An empty source gives K0, but an
  // unknown mode gives K1.
  const Case cases[] = {
      {"0: appended", 0, source, 0, 0, kK1, append_text, {}},
      {"1: inserted at the cursor", 1, source, 0, 0, kK1, insert_text, {{2, -1}}},
      {"0: empty source slot", 0, 0, 0, 0, kK0, nullptr, {}},
      {"1: tagged source slot", 1, source | 1, 0, 0, kK0, nullptr, {}},
      {"2: the character at the cursor", 2, 0, 3, 0, kK1, delete_chars, {{1, 1}, {2, -1}}},
      {"3: the character before it", 3, 0, 3, 0, kK1, delete_chars, {{1, 1}, {2, 2}}},
      {"3: the first character, from the cursor after it", 3, 0, 1, 0, kK1, delete_chars, {{1, 1}, {2, 0}}},
      {"3: none before the first", 3, 0, 0, 0, kK1, nullptr, {}},
      {"4: to the index", 4, 0, 3, 2.9f, kK1, set_cursor, {{1, 2}}},
      {"4: NaN index", 4, 0, 3, kNaN, kK1, set_cursor, {{1, INT32_MIN}}},
      {"5: by an offset", 5, 0, 3, -1.5f, kK1, set_cursor, {{1, 2}}},
      {"5: the sum wraps", 5, 0, INT32_MAX, 1.0f, kK1, set_cursor, {{1, INT32_MIN}}},
      {"6: nothing", 6, 0, 3, 1.0f, kK1, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u32>(op + 48, c.mode);
    g.Write<u32>(op + 52, c.source_word);
    g.Write<s32>(target + 508, c.cursor);
    SetValue(op + 56, c.index);
    const size_t calls = ServiceCalls();
    written_text = 0;
    // Read just before the run, because the fake compares the buffer's address with it during the
    // call.
    top = g.ctx.r1.u32;
    EXPECT_EQ(Run(AddressOf(routine::TargetSelectionOpExecute)), c.answer);
    ASSERT_EQ(ServiceCalls() - calls, c.call != nullptr ? 1u : 0u);
    if (c.call == nullptr) continue;
    const auto& call = c.call->calls().back();
    EXPECT_EQ(call.r[0], target);
    // The recorded argument list counts from r3, so position 1 is r4; the target at position 0 was
    // checked above.
    for (const auto& [at, value] : c.args) EXPECT_EQ(static_cast<s32>(call.r[at]), value) << "argument " << at;
    if (c.call == append_text || c.call == insert_text) {
      EXPECT_EQ(written_text, 0x446F6F72u) << "the text the source wrote";
    }
  }
}

// The two text modes run the text entry's own insertion: the source's text
// goes in at the end (mode 0) or at the cursor (mode 1), and the cursor
// moves past it only where the text went in at or before it.
class TargetTextOpTest : public testing::TypedObjectTest {
 protected:
  // Unlike the fixture above, this one leaves the insertion routines real and fakes little more
  // than the class, the refresh and the source. The target therefore needs a working text array,
  // cursor and definition.
  void SetUp() override {
    TypedObjectTest::SetUp();
    env.FakeAt(AddressOf(sr::Class7F6A2594GetType)).Returns(kSelectType);
    refreshed = &env.FakeAt(AddressOf(er::BaseClassAUpdateFlag200FromTarget), "refresh");
    // Writes 16-bit characters with a closing zero. An empty text is just the zero.
    auto& write_text = env.AddFake("write text").Does([this](PPCContext& c, u8*) {
      for (u32 i = 0; i <= written.size(); ++i) g.Write<u16>(c.r4.u32 + 2 * i, i < written.size() ? written[i] : 0);
    });
    source = env.Alloc(16);
    g.Write<u32>(source, Vtable({{14, write_text.address()}}));
    target = env.Alloc(1024);
    definition = env.Alloc(256);
    g.Write<u32>(definition + 244, 30);  // the caret period
    g.Write<u32>(target + 12, definition);
    // The capacity of 16 lies in the word before the text, and target + 320 points past it to the
    // first character.
    const u32 array = env.Alloc(4 + 2 * 16);
    g.Write<u32>(array, 16);  // the text's capacity in characters
    g.Write<u32>(target + 320, array + 4);
    op = env.Alloc(128);
    Offers(op + 12, target, {kSelectType});
    g.Write<u32>(op + 52, source);
  }
  // Also clears the word at +496, so that a change flag set by an earlier row cannot pass for one
  // set by this row.
  void SetText(std::u16string_view text, s32 cursor) {
    for (u32 i = 0; i <= text.size(); ++i) g.Write<u16>(Text() + 2 * i, i < text.size() ? text[i] : 0);
    g.Write<s32>(target + 508, cursor);
    g.Write<u32>(target + 496, 0);
  }
  // Reads up to the closing zero, so text left behind after it in the array is not compared.
  std::u16string Contents() const {
    std::u16string out;
    for (u32 at = Text(); g.Read<u16>(at) != 0; at += 2) out.push_back(g.Read<u16>(at));
    return out;
  }
  u32 Text() const { return g.Read<u32>(target + 320); }

  FakeFunction* refreshed = nullptr;
  std::u16string written;
  u32 source = 0, target = 0, definition = 0, op = 0;
};

// The length check counts the closing zero: 13 + 2 + 1 = 16 fits the array exactly, while 14 + 2 +
// 1 = 17 is refused whole, with no partial insertion. Inserting moves the cursor on by the length
// of the text, from 1 to 3 for two characters.
TEST_F(TargetTextOpTest, TheTextGoesInAtTheEndOrAtTheCursor) {
  struct Case {
    std::string name;
    u32 mode;
    std::u16string_view before, text;
    s32 cursor;
    std::u16string_view after;
    s32 moved_to;
    bool changed;
  } cases[] = {
      {"0: appended, the cursor before the end stays", 0, u"AB", u"xy", 1, u"ABxy", 1, true},
      {"0: appended at the cursor at the end, which moves on", 0, u"AB", u"xy", 2, u"ABxy", 4, true},
      {"1: inserted at the cursor, which moves past it", 1, u"AB", u"xy", 1, u"AxyB", 3, true},
      {"1: inserted before the first character", 1, u"AB", u"xy", 0, u"xyAB", 2, true},
      {"1: fits exactly (15 characters and the terminator)", 1, u"ABCDEFGHIJKLM", u"xy", 13, u"ABCDEFGHIJKLMxy", 15, true},
      {"1: one more does not fit: nothing changes", 1, u"ABCDEFGHIJKLMN", u"xy", 14, u"ABCDEFGHIJKLMN", 14, false},
      {"1: an empty text changes nothing", 1, u"AB", u"", 1, u"AB", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetText(c.before, c.cursor);
    written = c.text;
    g.Write<u32>(op + 48, c.mode);
    const size_t refreshes = refreshed->calls().size();
    // The answer is K1 whether or not the text went in, so the contents, the cursor and the flag
    // have to be checked.
    EXPECT_EQ(env.Call<float>(AddressOf(routine::TargetSelectionOpExecute), op), kK1);
    EXPECT_EQ(Contents(), c.after);
    EXPECT_EQ(g.Read<s32>(target + 508), c.moved_to) << "the cursor";
    EXPECT_EQ(g.Read<u32>(target + 496) & 1, c.changed ? 1u : 0u) << "the change flag";
    // One refresh per change; a refused or empty insertion asks for none.
    EXPECT_EQ(refreshed->calls().size() - refreshes, c.changed ? 1u : 0u);
    if (c.changed) {
      EXPECT_EQ(refreshed->calls().back().r[0], target);
    }
  }
}

TEST_F(TypedTargetOpsTest, ControllerModes) {
  Offers(op + 12, target, {kListType});
  // The log keeps the order of the controller calls, which a count per slot would lose; for slots
  // that take no argument it holds 0.
  std::vector<std::pair<u32, u32>> log;  // (slot, r4 of the slots that take an argument)
  u32 ready = 1;
  // Makes a numbered vtable slot that logs itself. Slot 13 answers whether the controller is
  // ready, and slot 17 returns an item that mode 2 must hand to slot 19.
  const auto slot = [&](u32 n) {
    return env.AddFake("controller slot " + std::to_string(n))
        .Does([&log, &ready, n](PPCContext& c, u8*) {
          log.push_back({n, n >= 17 && n <= 19 ? c.r4.u32 : 0});
          if (n == 13) c.r3.u64 = ready;
          if (n == 17) c.r3.u64 = 0x4242;
        })
        .address();
  };
  const u32 controller = env.Alloc(64);
  g.Write<u32>(controller, Vtable({{13, slot(13)}, {14, slot(14)}, {17, slot(17)}, {18, slot(18)}, {19, slot(19)},
                                   {20, slot(20)}}));
  g.Write<u32>(target + 324, controller);
  using Log = std::vector<std::pair<u32, u32>>;
  struct Case {
    std::string name;
    u32 mode, ready;
    float value;
    s32 position;
    Log expect;
    bool selects_row;
  };
  // Apart from mode 0, each mode asks slot 13 first and goes on to slot 14 only when the low byte
  // of the answer is set, so 0x100 is not ready. Mode 4 does nothing more at the wanted position;
  // otherwise it resets and steps from the start, so a value of 3 gives steps 0.0, 1.0 and 2.0.
  // NaN resets but takes no step.
  const Case cases[] = {
      {"0: the row, no readiness asked", 0, 0, 2.5f, 0, {}, true},
      {"1: add the value", 1, 1, 2.5f, 0, {{13, 0}, {14, 0}, {18, Bits(2.5f)}}, false},
      {"1: not ready", 1, 0x100, 2.5f, 0, {{13, 0}}, false},
      {"2: apply the item at n", 2, 1, 2.5f, 0, {{13, 0}, {14, 0}, {17, 2}, {19, 0x4242}}, false},
      {"3: reset", 3, 1, 2.5f, 0, {{13, 0}, {14, 0}, {20, 0}}, false},
      {"4: at the position already", 4, 1, 3.0f, 3, {{13, 0}, {14, 0}}, false},
      {"4: reset and step", 4, 1, 3.0f, 1,
       {{13, 0}, {14, 0}, {20, 0}, {18, Bits(0.0f)}, {18, Bits(1.0f)}, {18, Bits(2.0f)}}, false},
      {"4: NaN steps none", 4, 1, kNaN, 1, {{13, 0}, {14, 0}, {20, 0}}, false},
      {"5: apply the value", 5, 1, -0.5f, 0, {{13, 0}, {14, 0}, {19, Bits(-0.5f)}}, false},
      {"6: nothing", 6, 1, 2.5f, 0, {{13, 0}, {14, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    ready = c.ready;
    // The mode lies at +52 and the value at +48 here, the reverse of the selection op, whose mode
    // is at +48.
    g.Write<u32>(op + 52, c.mode);
    SetValue(op + 48, c.value);
    // The current position belongs to the controller, at its +28, not to the target.
    g.Write<s32>(controller + 28, c.position);
    const size_t rows = select_row->calls().size();
    EXPECT_EQ(Run(AddressOf(routine::TargetControllerOpExecute)), kK0);
    EXPECT_EQ(log, c.expect);
    ASSERT_EQ(select_row->calls().size() - rows, c.selects_row ? 1u : 0u);
    if (c.selects_row) {
      EXPECT_EQ(select_row->calls().back().r[0], target);
      // The row is the value cut to a whole number, 2.5 to 2.
      EXPECT_EQ(select_row->calls().back().r[1], 2u);
    }
  }
  // A missing or tagged controller: K0 and no call.
  for (const u32 word : {0u, controller | 1}) {
    g.Write<u32>(target + 324, word);
    log.clear();
    // Mode 3 would log a readiness call and a reset on a usable controller, so an empty log shows
    // that the pointer was refused first.
    g.Write<u32>(op + 52, 3);
    EXPECT_EQ(Run(AddressOf(routine::TargetControllerOpExecute)), kK0);
    EXPECT_EQ(log, Log{});
  }
}

}  // namespace
}  // namespace corvale::guest::script::commands
