// The control-flow ops inside a synthetic evaluation frame: the if op, the
// switch with its cases and ranges, and the while loop.
#include <limits>

#include "guest/script/ops/tests/op_run_fixture.h"

namespace corvale::guest::script::ops {
namespace {

// Runs control-flow ops on hand-built guest objects and compares a journal of evaluated elements
// with the expected order. Test elements write their name to the journal, return a set value and
// may run an action that changes the frame's record, whose first word holds the status bits and
// whose second holds the run's result. Switch, cases and ranges share one global switch value: the
// switch stores its expression there, and cases and ranges read it back. Tests that evaluate a
// case or range directly must therefore set that value first.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Bits of the record's status word. The switch clears break and leaves the other two set; the
// while loop clears break and continue and leaves stop for whatever encloses it.
constexpr u32 kStop = 1, kBreak = 2, kContinue = 4;

class ControlOpsTest : public testing::OpRunTest {};

TEST_F(ControlOpsTest, IfRunsTheElseListOnlyForAConditionEqualToFalse) {
  struct Case {
    const char* name;
    bool set;
    float condition;
    const char* runs;
  };
  // Negative zero compares equal to 0 and so takes the else list. NaN equals nothing, not even 0,
  // and takes the then list. An unset condition counts as 0.
  for (const Case c : {Case{"false", true, 0.0f, "else"}, Case{"negative zero", true, -0.0f, "else"},
                       Case{"true", true, 2.0f, "then"}, Case{"NaN", true, kNaN, "then"},
                       Case{"unset", false, 0.0f, "else"}}) {
    SCOPED_TRACE(c.name);
    journal.clear();
    OpenFrame();
    // None of the elements here sets a result, so 6.5 can come back from the op only if it returns
    // the record's result word and not the condition or an element's value.
    g.Write<float>(record + 4, 6.5f);
    const u32 op = NewOp(32, {12});
    if (c.set) g.Write<u32>(op + 12, NewElement("condition", c.condition));
    g.Write<u32>(op + 16, Chain({NewElement("then")}));
    g.Write<u32>(op + 24, Chain({NewElement("else")}));
    EXPECT_EQ(IfOpExecute(g, op), 6.5f) << "the run's result";
    std::vector<std::string> expected;
    // A set condition is evaluated once and ahead of the chosen list; an unset one leaves no
    // entry.
    if (c.set) expected.push_back("condition");
    expected.push_back(c.runs);
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(IfOpGetList(g, op, 0), g.Read<u32>(op + 16));
    EXPECT_EQ(IfOpGetList(g, op, 1), g.Read<u32>(op + 24));
    EXPECT_EQ(IfOpGetList(g, op, 2), 0u);
  }
}

// A switch over cases (Class215 objects in the case list) and a default list.
class SwitchTest : public testing::OpRunTest {
 protected:
  // A case op (28 bytes, its own vtable with the case execute) whose values
  // are the given elements (0 ends them) and whose body is one element.
  u32 Case(const std::vector<u32>& values, const std::string& body) {
    const u32 op = NewOp(28);
    g.Write<u32>(op, CaseVtable());
    g.Write<u32>(op + 12, Array(values));
    g.Write<u32>(op + 20, Chain({NewElement(body)}));
    return op;
  }
  // Built on first use and kept, so the cases of one test share a table. The fake routine lets
  // guest dispatch reach the C++ function: the object arrives in r3 and the float result goes back
  // in f1.
  u32 CaseVtable() {
    if (case_vtable != 0) return case_vtable;
    case_vtable = env.Alloc(4 * 28);
    auto& run = env.AddFake("case").Does([this](PPCContext& c, u8* b) {
      Guest cg(c, b);
      journal.push_back("case");
      c.f[1] = Class215Execute(cg, c.r3.u32);
    });
    g.Write<u32>(case_vtable + 4 * kSlotEvaluate, run.address());
    // Cases are linked in a chain, so the walk also needs a working routine for the next element.
    g.Write<u32>(case_vtable + 4 * 20, AddressOf(guest::script::routine::ElementGetNext));
    return case_vtable;
  }
  // A range node over two constant bounds.
  u32 Range(float low, float high) {
    const u32 node = NewOp(16);
    g.Write<u32>(node, RangeVtable());
    g.Write<u32>(node + 8, Array({NewElement("low", low), NewElement("high", high)}));
    g.Write<u32>(node + 12, node);
    return node;
  }
  // Ranges sit in a case's value array and not in a chain, so the evaluate slot is the one filled.
  // The fake adds no journal entry of its own; the bounds appear under their own names when
  // evaluated.
  u32 RangeVtable() {
    if (range_vtable != 0) return range_vtable;
    range_vtable = env.Alloc(4 * 28);
    auto& run = env.AddFake("range").Does([](PPCContext& c, u8* b) {
      Guest rg(c, b);
      c.f[1] = RangeNodeEvaluate(rg, c.r3.u32);
    });
    g.Write<u32>(range_vtable + 4 * kSlotEvaluate, run.address());
    return range_vtable;
  }
  u32 Switch(u32 expression, u32 cases, u32 defaults) {
    const u32 op = NewOp(32, {12});
    // With 0 the slot keeps the unset form that NewOp gave it.
    if (expression != 0) g.Write<u32>(op + 12, expression);
    g.Write<u32>(op + 16, cases);
    g.Write<u32>(op + 24, defaults);
    return op;
  }
  float SwitchValue() const { return g.Read<float>(testing::kSwitchValue); }

  // The test framework makes a new fixture object for each test, so these cached addresses do not
  // outlive the guest memory they point into.
  u32 case_vtable = 0, range_vtable = 0;
};

TEST_F(SwitchTest, TheFirstMatchingCaseEndsTheWalkAndTheDefaultRunsOnlyWithoutOne) {
  struct Row {
    const char* name;
    float value;
    std::vector<std::string> journal;
    float result;
  };
  for (const Row& r : {Row{"second case", 2.0f, {"x", "case", "1", "case", "2", "b2"}, 1.0f},
                       Row{"first case", 1.0f, {"x", "case", "1", "b1"}, 1.0f},
                       Row{"third value of the third", 5.0f, {"x", "case", "1", "case", "2", "case", "3", "4", "5", "b3"}, 1.0f},
                       Row{"none", 9.0f, {"x", "case", "1", "case", "2", "case", "3", "4", "5", "default"}, 0.0f}}) {
    SCOPED_TRACE(r.name);
    journal.clear();
    OpenFrame();
    // The null in the second case ends its values early, so "never" must not show up in any
    // journal, even when the value is 5 and the walk passes on to the third case.
    const u32 cases = Chain({Case({NewElement("1", 1.0f)}, "b1"), Case({NewElement("2", 2.0f), 0, NewElement("never", 2.0f)}, "b2"),
                             Case({NewElement("3", 3.0f), NewElement("4", 4.0f), NewElement("5", 5.0f)}, "b3")});
    const u32 op = Switch(NewElement("x", r.value), cases, Chain({NewElement("default")}));
    EXPECT_EQ(SwitchOpExecute(g, op), r.result);
    EXPECT_EQ(journal, r.journal);
    EXPECT_EQ(SwitchValue(), r.value);
    EXPECT_EQ(g.Read<u32>(frame + 4), 0xC0C0u) << "the frame's current element is restored";
  }
}

TEST_F(SwitchTest, DisabledCasesAreSkippedAndSetStatusBitsEndTheWalkWithBreakCleared) {
  OpenFrame();
  const u32 off = Case({NewElement("1", 1.0f)}, "b1");
  // Both cases would match 1, so b2 in the journal shows that the disabled first case was passed
  // over and not merely unmatched.
  u32 op = Switch(NewElement("x", 1.0f), Chain({off, Case({NewElement("one", 1.0f)}, "b2")}, {off}), 0);
  EXPECT_EQ(SwitchOpExecute(g, op), 1.0f);
  EXPECT_EQ(journal, (std::vector<std::string>{"x", "case", "one", "b2"}));

  for (const u32 bits : {kStop, kBreak, kContinue, kStop | kBreak | kContinue}) {
    SCOPED_TRACE(bits);
    journal.clear();
    // Bit 0x100 is unrelated to the walk and must survive. With all three bits set the status goes
    // from 0x107 to 0x105, as break alone is cleared.
    OpenFrame(bits | 0x100);
    op = Switch(NewElement("x", 1.0f), Chain({Case({NewElement("1", 1.0f)}, "b1")}), Chain({NewElement("default")}));
    // The result is 1 although no case matched, and the default list is held back as well.
    EXPECT_EQ(SwitchOpExecute(g, op), 1.0f);
    EXPECT_EQ(journal, (std::vector<std::string>{"x"})) << "no case is reached";
    EXPECT_EQ(Status(), (bits | 0x100) & ~kBreak);
  }

  // A body that breaks: the walk ends with the match and the bit is consumed.
  journal.clear();
  OpenFrame();
  const u32 breaking = Case({NewElement("1", 1.0f)}, "b1");
  elements[g.Read<u32>(breaking + 20)].act = [this] { g.Write<u32>(record, g.Read<u32>(record) | kBreak); };
  EXPECT_EQ(SwitchOpExecute(g, Switch(NewElement("x", 1.0f), Chain({breaking}), 0)), 1.0f);
  EXPECT_EQ(Status(), 0u);

  // An empty case list runs the default list; an unset expression is C0.
  journal.clear();
  EXPECT_EQ(SwitchOpExecute(g, Switch(0, 0, Chain({NewElement("default")}))), 0.0f);
  EXPECT_EQ(journal, (std::vector<std::string>{"default"}));
  EXPECT_EQ(SwitchValue(), 0.0f);
}

TEST_F(SwitchTest, ARangeMatchesItsBoundsAndWhatLiesBetweenAndANestedSwitchOverwritesTheValue) {
  for (const float v : {1.0f, 2.0f, 3.5f, 5.0f, 6.0f, kNaN}) {
    SCOPED_TRACE(v);
    journal.clear();
    OpenFrame();
    const u32 op = Switch(NewElement("x", v), Chain({Case({Range(2.0f, 5.0f)}, "in range")}), Chain({NewElement("default")}));
    // Comparisons with NaN are false, so NaN counts as outside and must reach the default list.
    const bool inside = v >= 2.0f && v <= 5.0f;
    EXPECT_EQ(SwitchOpExecute(g, op), inside ? 1.0f : 0.0f);
    // The last entry is enough here, since the entries for the bounds come before it.
    EXPECT_EQ(journal.back(), inside ? "in range" : "default");
  }
  // The range's value outside its bounds is the bound it passes.
  SetSwitchValue(1.0f);
  // Outside its bounds a range returns the bound and not the value, so the case sees two different
  // numbers and does not match: 1 gives 2, and 6 gives 5.
  EXPECT_EQ(RangeNodeEvaluate(g, Range(2.0f, 5.0f)), 2.0f);
  SetSwitchValue(6.0f);
  EXPECT_EQ(RangeNodeEvaluate(g, Range(2.0f, 5.0f)), 5.0f);
  // A range without bounds compares with C0 on both sides.
  const u32 bare = NewOp(16);
  SetSwitchValue(3.0f);
  EXPECT_EQ(RangeNodeEvaluate(g, bare), 0.0f);

  // The body of the outer switch's case runs an inner switch: the value is
  // the inner one afterwards.
  OpenFrame();
  // With no cases and no default list, this switch does nothing but evaluate its expression and
  // store 7 in the shared value.
  const u32 inner = Switch(NewElement("y", 7.0f), 0, 0);
  const u32 outer_case = Case({NewElement("1", 1.0f)}, "body");
  elements[g.Read<u32>(outer_case + 20)].act = [this, inner] { SwitchOpExecute(g, inner); };
  // The outer case had matched 1 before its body ran, so the overwritten value cannot change the
  // result.
  EXPECT_EQ(SwitchOpExecute(g, Switch(NewElement("x", 1.0f), Chain({outer_case}), 0)), 1.0f);
  EXPECT_EQ(SwitchValue(), 7.0f);
}

TEST_F(SwitchTest, ACaseComparesNoMoreValuesThanItsArrayHolds) {
  SetSwitchValue(3.0f);
  const u32 op = Case({NewElement("1", 1.0f), NewElement("2", 2.0f)}, "body");
  // The count word lies just before the data. Cutting it to 1 leaves the second element in memory
  // but outside the array, so "2" must not be evaluated.
  g.Write<u32>(g.Read<u32>(op + 12) - 4, 1);  // the array holds one value
  OpenFrame();
  EXPECT_EQ(Class215Execute(g, op), 0.0f);
  EXPECT_EQ(journal, (std::vector<std::string>{"1"}));
  journal.clear();
  SetSwitchValue(1.0f);
  EXPECT_EQ(Class215Execute(g, op), 1.0f);
  EXPECT_EQ(journal, (std::vector<std::string>{"1", "body"}));
}

class WhileTest : public testing::OpRunTest {
 protected:
  // A loop whose condition is true for `passes` evaluations.
  u32 Loop(u32 passes, const std::function<void(u32)>& body) {
    const u32 op = NewOp(24, {12});
    g.Write<u32>(op + 20, op);
    u32* left = &remaining;
    // The counter belongs to the fixture and not to the loop, so building a second loop resets the
    // first one's passes.
    remaining = passes;
    const u32 condition = NewElement("condition", 1.0f);
    // The action sets the element's value during the evaluation that returns it. With 0 passes the
    // first evaluation is already false and the body does not run.
    elements[condition].act = [this, condition, left] {
      elements[condition].value = *left > 0 ? 1.0f : 0.0f;
      if (*left > 0) --*left;
    };
    g.Write<u32>(op + 12, condition);
    const u32 b = NewElement("body", 0.0f);
    // The body callback is held by value because it runs after Loop has returned. It gets a run
    // number that starts at 1 and keeps counting until a test resets it.
    elements[b].act = [this, body] { body(++runs); };
    g.Write<u32>(op + 16, Chain({b}));
    return op;
  }
  u32 remaining = 0, runs = 0;
};

TEST_F(WhileTest, BreakContinueAndStopEndOrGoOnAndOnlyStopIsLeftSet) {
  struct Row {
    const char* name;
    u32 bit;
    u32 on_pass;
    u32 runs;
    u32 status_after;
  };
  // Break on pass 2 ends after 2 runs, while continue on pass 2 still goes through all 5. Stop on
  // pass 3 ends after 3 runs and is the one bit still set afterwards.
  for (const Row& r : {Row{"false at once", 0, 0, 0, 0}, Row{"break", kBreak, 2, 2, 0},
                       Row{"continue", kContinue, 2, 5, 0}, Row{"stop", kStop, 3, 3, kStop}}) {
    SCOPED_TRACE(r.name);
    runs = 0;
    OpenFrame();
    // Stands for the word of an enclosing loop. It must come back even if the body does not run.
    g.Write<u32>(record + 44, 0x4444);
    const u32 op = Loop(r.on_pass == 0 ? 0 : 5, [this, r](u32 run) {
      EXPECT_EQ(g.Read<u32>(record + 44), 0u) << "each body run starts with the loop word 0";
      // The run number becomes the run's result, so the value the loop returns tells which pass
      // was last.
      g.Write<float>(record + 4, static_cast<float>(run));
      if (run == r.on_pass) g.Write<u32>(record, g.Read<u32>(record) | r.bit);
    });
    EXPECT_EQ(WhileOpExecute(g, op), static_cast<float>(r.runs)) << "the last body result";
    EXPECT_EQ(runs, r.runs);
    EXPECT_EQ(Status(), r.status_after);
    EXPECT_EQ(g.Read<u32>(record + 44), 0x4444u) << "the loop word is restored";
  }
}

TEST_F(WhileTest, ALoopThatNeverEndsRunsItsBodyExactlyTenThousandTimes) {
  OpenFrame();
  // The condition would hold for about four billion evaluations, so the fixed limit on passes has
  // to end the loop.
  const u32 op = Loop(0xFFFFFFFF, [](u32) {});
  WhileOpExecute(g, op);
  EXPECT_EQ(runs, kWhilePasses);
  EXPECT_EQ(kWhilePasses, 10000u);
}

TEST_F(WhileTest, EveryFrameReadingOpDoesNothingWithoutAFrame) {
  // Without a frame there is no record to read, so the ops must return 0 before they evaluate an
  // operand or store the switch value, which stays at 4.
  CloseFrame();
  SetSwitchValue(4.0f);
  const u32 loop = Loop(3, [](u32) {});
  EXPECT_EQ(WhileOpExecute(g, loop), 0.0f);
  const u32 sw = NewOp(32, {12});
  g.Write<u32>(sw + 12, NewElement("x", 1.0f));
  g.Write<u32>(sw + 24, Chain({NewElement("default")}));
  EXPECT_EQ(SwitchOpExecute(g, sw), 0.0f);
  EXPECT_TRUE(journal.empty()) << "nothing is evaluated or run";
  EXPECT_EQ(g.Read<float>(testing::kSwitchValue), 4.0f);

  // The list and operand access of the loop.
  WhileOpSetList(g, loop, 5, 0x1234);
  // The loop has a single list, and even index 5 sets it.
  EXPECT_EQ(g.Read<u32>(loop + 16), 0x1234u);
  EXPECT_EQ(WhileOpGetOperand(g, loop, 0), g.Read<u32>(loop + 12));
  EXPECT_EQ(WhileOpGetOperand(g, loop, 1), 0u);
  // The tagged self address means unset and must read as operand 0, not as a pointer.
  g.Write<u32>(loop + 12, loop | 1);
  EXPECT_EQ(WhileOpGetOperand(g, loop, 0), 0u);
  SwitchOpSetList(g, sw, 0, 0x10);
  SwitchOpSetList(g, sw, 1, 0x20);
  // Index 2 names no list, so the two stored before must stay as they are.
  SwitchOpSetList(g, sw, 2, 0x30);
  EXPECT_EQ(g.Read<u32>(sw + 16), 0x10u);
  EXPECT_EQ(g.Read<u32>(sw + 24), 0x20u);
}

}  // namespace
}  // namespace corvale::guest::script::ops
