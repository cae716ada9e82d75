#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/model/chain_runs.h"
#include "guest/script/model/model.h"
#include "guest/world/world.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "runtime/ppc/image.h"
#include "runtime/ppc/runtime.h"

namespace corvale::guest::script {
namespace {

constexpr float kDefault = -7.5f;
constexpr float kTrue = 1.0f;
constexpr u32 kElementVtable = 0x82007000;

// What the evaluate fake does for an element.
enum class Act { kNothing, kStop0, kStop1, kStop2, kStop12, kResult, kNested, kInFrame };

struct Spec {
  Act act = Act::kResult;
  bool disabled = false;
};

// Elements whose slot 13 is a recording fake and whose slot 20 is the link
// getter; holders, records and frames in scratch memory.
class FrameTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    env.PutTitle<float>(guest::core::title::kFloatOne, kTrue);
    g.Write<s32>(guest::core::title::kScriptRunMode, 1);
    std::vector<u32> vtable(21, 0);
    vtable[kSlotEvaluate] = evaluate.address();
    vtable[kSlotGetNext] = AddressOf(guest::script::routine::ElementGetNext);
    PutVtable(kElementVtable, vtable);
    evaluate.Does([this](PPCContext& ctx, u8*) { Evaluate(ctx.r3.u32); });
  }
  void PutVtable(u32 at, const std::vector<u32>& slots) {
    for (size_t i = 0; i < slots.size(); ++i) env.PutTitle<u32>(at + 4 * static_cast<u32>(i), slots[i]);
  }

  // The elements of a chain, first to last.
  std::vector<u32> Elements(u32 holder) {
    std::vector<u32> e;
    for (u32 x = g.Read<u32>(holder + 8); x != 0; x = g.Read<u32>(x + 8) & ~kLinkFlagBits) e.push_back(x);
    return e;
  }
  // What the counting evaluate left in each element's +12.
  std::vector<u32> EvaluateCounts(const std::vector<u32>& elements) {
    std::vector<u32> out;
    for (const u32 x : elements) out.push_back(g.Read<u32>(x + 12));
    return out;
  }

  // A chain of elements; returns the address of the slot holding its first.
  u32 Chain(const std::vector<Spec>& specs) {
    const u32 holder = env.Alloc(16);
    u32 previous_link = holder + offsetof(ElementChainHolder, first);
    for (const Spec& s : specs) {
      const u32 e = env.Alloc(16);
      g.Write<u32>(e, kElementVtable);
      g.Write<u32>(e + 8, s.disabled ? kLinkDisabled : 0);
      g.Write<u32>(previous_link, g.Read<u32>(previous_link) | e);
      previous_link = e + 8;
      acts[e] = s.act;
      index[e] = static_cast<int>(index.size());
    }
    return holder;
  }

  void Evaluate(u32 element) {
    const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
    run.push_back(index[element]);
    currents.push_back(frame ? u32{g.At<EvaluationFrame>(frame).current} : 0);
    const u32 rec = g.At<EvaluationFrame>(frame).record;
    auto& status = g.At<FloatParamRecord>(rec).status;
    switch (acts[element]) {
      case Act::kNothing: break;
      case Act::kStop0: status = status | kStopBit0; break;
      case Act::kStop1: status = status | kStopBit1; break;
      case Act::kStop2: status = status | kStopBit2; break;
      case Act::kStop12: status = status | kStopBit1 | kStopBit2; break;
      case Act::kResult: g.At<FloatParamRecord>(rec).result = 10.0f + static_cast<float>(index[element]); break;
      case Act::kNested:
        nested_result = env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), inner, 0u, rec);
        nested_head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
        break;
      case Act::kInFrame: {
        const u32 context = env.Alloc(16);
        g.Write<u32>(context, rec);
        in_frame = env.Call<u32>(AddressOf(guest::script::routine::EvaluateElementInFrame), context, 0x55u, inner + offsetof(ElementChainHolder, first));
        break;
      }
    }
  }

  u32 Record(u32 status) {
    const u32 r = env.Alloc(sizeof(FloatParamRecord));
    g.At<FloatParamRecord>(r).status = status;
    g.At<FloatParamRecord>(r).result = 3.25f;
    return r;
  }
  // A frame opened by hand, as an enclosing run leaves it.
  u32 OpenFrame(u32 record, u32 args = 0) {
    const u32 f = env.Alloc(sizeof(EvaluationFrame));
    g.At<EvaluationFrame>(f).record = record;
    g.At<EvaluationFrame>(f).args = args;
    g.At<EvaluationFrame>(f).current = 0xC0C0C0C0;
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, f);
    return f;
  }

  std::map<u32, Act> acts;
  std::map<u32, int> index;  // element -> number in creation order
  std::vector<int> run;
  std::vector<u32> currents;
  u32 inner = 0;
  float nested_result = 0;
  u32 nested_head = 0;
  u32 in_frame = 0xFF;
  testing::FakeFunction& evaluate = env.AddFake("evaluate");
};

TEST_F(FrameTest, FloatRuns) {
  struct Case {
    const char* what;
    s32 mode;
    std::vector<Spec> chain;
    std::vector<Spec> inner;  // numbered after the chain
    u32 status_before;
    std::vector<int> run;
    float result;
    u32 status_after;
  };
  const Case cases[] = {
      {"empty holder", 1, {}, {}, 0x7, {}, kDefault, 0x7},
      {"run mode 0", 0, {{}, {}}, {}, 0x7, {}, kDefault, 0x7},
      {"run mode 2", 2, {{}, {}}, {}, 0x7, {}, kDefault, 0x7},
      {"run mode 1", 1, {{}, {}, {}}, {}, 0x0, {0, 1, 2}, 12, 0x0},
      {"disabled first element", 1, {{Act::kResult, true}, {}, {}}, {}, 0x0, {1, 2}, 12, 0x0},
      {"stop bits before the run are cleared, others kept", 1, {{}, {}}, {}, 0x107, {0, 1}, 11, 0x100},
      {"stop bit 1 during the run", 1, {{}, {Act::kStop1}, {}}, {}, 0x0, {0, 1}, 10, 0x2},
      {"stop bit 0 during the run", 1, {{Act::kStop0}, {}}, {}, 0x0, {0}, 3.25f, 0x1},
      {"stop bit 2 during the run", 1, {{Act::kStop2}, {}}, {}, 0x0, {0}, 3.25f, 0x4},
      {"nested run stops the outer chain", 1, {{Act::kNested}, {}}, {{}, {Act::kStop1}, {}}, 0x0, {0, 2, 3}, 12,
       0x2},
      {"nested run completes", 1, {{Act::kNested}, {}}, {{}}, 0x0, {0, 2, 1}, 11, 0x0},
  };
  for (const Case& c : cases) {
    acts.clear();
    index.clear();
    run.clear();
    currents.clear();
    g.Write<s32>(guest::core::title::kScriptRunMode, c.mode);
    const u32 holder = Chain(c.chain);
    inner = Chain(c.inner);
    const u32 record = Record(c.status_before);
    const u32 args = env.Alloc(24);
    const float result = env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), holder, args, record);
    EXPECT_EQ(run, c.run) << c.what;
    EXPECT_EQ(std::bit_cast<u32>(result), std::bit_cast<u32>(c.result)) << c.what << ": " << result;
    EXPECT_EQ(u32{g.At<FloatParamRecord>(record).status}, c.status_after) << c.what;
    EXPECT_EQ(g.Read<u32>(guest::script::title::kScriptFrameStackHead), 0u) << c.what;
  }
}

TEST_F(FrameTest, NestedRunRestoresTheOuterFrame) {
  inner = Chain({{}});
  const u32 holder = Chain({{Act::kNested}, {}});
  const u32 record = Record(0);
  const u32 args = env.Alloc(24);
  // The nested run sees the outer frame as the head once it is back.
  evaluate.Does([this](PPCContext& ctx, u8*) {
    const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
    const u32 element = ctx.r3.u32;
    currents.push_back(g.At<EvaluationFrame>(frame).current);
    if (acts[element] == Act::kNested) {
      env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), inner, 0u, u32{g.At<EvaluationFrame>(frame).record});
      nested_head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
      EXPECT_EQ(nested_head, frame);
      EXPECT_EQ(u32{g.At<EvaluationFrame>(frame).current}, element);
    }
  });
  env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), holder, args, record);
  const u32 first = g.Read<u32>(holder + 8);
  const u32 second = g.Read<u32>(first + 8);
  const u32 inner_first = g.Read<u32>(inner + 8);
  EXPECT_EQ(currents, (std::vector<u32>{first, inner_first, second}));
  EXPECT_EQ(g.Read<u32>(guest::script::title::kScriptFrameStackHead), 0u);
}

TEST_F(FrameTest, EvaluateElementInFrame) {
  struct Case {
    const char* what;
    u32 status_before;
    std::vector<Spec> chain;
    u32 expected;
    u32 status_after;
    std::vector<int> run;
  };
  const Case cases[] = {
      {"ran through", 0x0, {{}, {}}, 1, 0x0, {0, 1}},
      {"stopped on bit 0", 0x0, {{Act::kStop0}, {}}, 0, 0x1, {0}},
      {"stopped on bit 1", 0x0, {{Act::kStop1}, {}}, 0, 0x2, {0}},
      {"yielded on bit 2", 0x0, {{Act::kStop2}, {}}, 1, 0x4, {0}},
      {"bits 1 and 2", 0x0, {{Act::kStop12}, {}}, 1, 0x6, {0}},
      {"bit 2 before is cleared", 0x4, {{}, {}}, 1, 0x0, {0, 1}},
      {"bit 1 before stays and runs nothing", 0x2, {{}, {}}, 0, 0x2, {}},
  };
  for (const Case& c : cases) {
    acts.clear();
    index.clear();
    run.clear();
    const u32 record = Record(c.status_before);
    const u32 frame = OpenFrame(record);
    const u32 holder = Chain(c.chain);
    const u32 context = env.Alloc(16);
    g.Write<u32>(context, record);
    const u32 got = env.Call<u32>(AddressOf(guest::script::routine::EvaluateElementInFrame), context, 0x1234u, holder + offsetof(ElementChainHolder, first));
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(u32{g.At<FloatParamRecord>(record).status}, c.status_after) << c.what;
    EXPECT_EQ(u32{g.At<FloatParamRecord>(record).words[0]}, 0x1234u) << c.what;
    EXPECT_EQ(g.Read<float>(context + 8), g.At<FloatParamRecord>(record).result.value()) << c.what;
    EXPECT_EQ(run, c.run) << c.what;
    EXPECT_EQ(u32{g.At<EvaluationFrame>(frame).current}, 0xC0C0C0C0u) << c.what;
    EXPECT_EQ(g.Read<u32>(guest::script::title::kScriptFrameStackHead), frame) << c.what;
  }
}

// The next element comes from slot 20 as it is after the element ran: an
// element that relinks itself is followed (the first, whose getter the run
// may still be looking up, and one after it, whose getter the run knows), and
// an override bound at the link getter's address is what answers.
TEST_F(FrameTest, TheLinkIsReadAfterTheElementRan) {
  const u32 record = Record(0);
  for (const int relinked : {0, 1}) {
    SCOPED_TRACE(relinked);
    const u32 holder = Chain({{}, {}, {}, {}});
    const std::vector<u32> e = Elements(holder);
    evaluate.Does([&](PPCContext& ctx, u8*) {
      const u32 element = ctx.r3.u32;
      run.push_back(index[element]);
      if (element == e[relinked]) env.Call(AddressOf(guest::script::routine::ElementSetNext), element, e[3]);
    });
    run.clear();
    env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), holder, 0u, record);
    EXPECT_EQ(run, relinked == 0 ? (std::vector<int>{index[e[0]], index[e[3]]})
                                 : (std::vector<int>{index[e[0]], index[e[1]], index[e[3]]}));
  }
  const u32 holder = Chain({{}, {}, {}});
  const std::vector<u32> e = Elements(holder);
  env.Call(AddressOf(guest::script::routine::ElementSetNext), e[0], e[2]);

  run.clear();
  int overridden = 0;
  PPCFunc* body = env.LinkedBody(AddressOf(guest::script::routine::ElementGetNext));
  env.FakeAt(AddressOf(guest::script::routine::ElementGetNext)).Does([&](PPCContext& ctx, u8* b) {
    ++overridden;
    body(ctx, b);
  });
  evaluate.Does([&](PPCContext& ctx, u8*) { run.push_back(index[ctx.r3.u32]); });
  env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), holder, 0u, record);
  EXPECT_EQ(run, (std::vector<int>{index[e[0]], index[e[2]]}));
  EXPECT_EQ(overridden, 2);
}

// An element that sets its own disabled bit while it runs (not the first,
// whose link the run reads before any table is known) is still followed
// through its link: every later element runs once, and the element itself
// is passed over on the next run.
FloatParamRecord* stopped_on_trap = nullptr;
qel::ppc::TrapHandler* trap_passed_to = nullptr;
void StopOnTrap(PPCContext& ctx, u8* base, uint16_t code) {
  stopped_on_trap->status = kStopBit0;
  trap_passed_to(ctx, base, code);
}

TEST_F(FrameTest, AnElementThatDisablesItselfIsFollowedToTheNext) {
  const u32 record = Record(0);
  const u32 holder = Chain({{}, {}, {}, {}});
  const std::vector<u32> e = Elements(holder);
  evaluate.Does([&](PPCContext& ctx, u8*) {
    const u32 element = ctx.r3.u32;
    run.push_back(index[element]);
    if (element == e[1]) g.Write<u32>(element + 8, g.Read<u32>(element + 8) | kLinkDisabled);
  });
  // A run that lost its way (a call through a table that is none) ends on
  // stop bit 0 rather than never.
  stopped_on_trap = &g.At<FloatParamRecord>(record);
  trap_passed_to = qel::ppc::SetTrapHandler(&StopOnTrap);
  for (const auto& expected : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{0, 2, 3}}) {
    run.clear();
    env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), holder, 0u, record);
    for (int& i : run) i -= index[e[0]];
    EXPECT_EQ(run, expected);
  }
  qel::ppc::SetTrapHandler(trap_passed_to);
  EXPECT_TRUE(env.traps().empty());
  EXPECT_EQ(Elements(holder), e);
}

// A slot-20 word that an element's evaluate changes, in its own table or in
// the table of an element after it, is the one the next element is asked
// through, though the run kept the link getter for both words before: a
// getter of its own answers for that element, and the word put back is the
// link getter's again.
TEST_F(FrameTest, ASlotTwentyWordChangedByAnEvaluateIsCalledForItsElement) {
  constexpr u32 kTables = 0x82007600;
  testing::FakeFunction& own_next = env.AddFake("own next");
  const u32 link_getter = AddressOf(guest::script::routine::ElementGetNext);
  const u32 holder = Chain({{}, {}, {}, {}, {}});
  const std::vector<u32> e = Elements(holder);
  const auto table_of = [&](int i) { return kTables + 0x100 * static_cast<u32>(i); };
  for (int i = 0; i < 5; ++i) {
    std::vector<u32> table(21, 0);
    table[kSlotEvaluate] = evaluate.address();
    table[kSlotGetNext] = link_getter;
    PutVtable(table_of(i), table);
    g.Write<u32>(e[i], table_of(i));
  }
  // Its next of any element but the last is the last.
  own_next.Does([&](PPCContext& ctx, u8*) { ctx.r3.u64 = ctx.r3.u32 == e[4] ? 0 : e[4]; });
  struct Case {
    const char* what;
    int changes;  // whose evaluate changes a word
    int table;    // whose table's slot 20
    std::vector<int> run;
    u32 asked;  // the element own_next is called with
  };
  const Case cases[] = {
      {"its own", 1, 1, {0, 1, 4}, 1},
      {"a later element's", 1, 2, {0, 1, 2, 4}, 2},
      {"the last element's, by the first", 0, 4, {0, 1, 2, 3, 4}, 4},
  };
  const u32 record = Record(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A run with every word the getter's first, so that the run keeps it.
    evaluate.Does([&](PPCContext& ctx, u8*) { run.push_back(index[ctx.r3.u32]); });
    run.clear();
    env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), holder, 0u, record);
    ASSERT_EQ(run.size(), 5u);
    const size_t asked_before = own_next.calls().size();
    evaluate.Does([&](PPCContext& ctx, u8*) {
      run.push_back(index[ctx.r3.u32]);
      if (ctx.r3.u32 == e[c.changes]) env.PutTitle<u32>(table_of(c.table) + 4 * kSlotGetNext, own_next.address());
    });
    run.clear();
    env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), holder, 0u, record);
    for (int& i : run) i -= index[e[0]];
    EXPECT_EQ(run, c.run);
    ASSERT_EQ(own_next.calls().size(), asked_before + 1);
    EXPECT_EQ(own_next.calls().back().r[0], e[c.asked]);
    env.PutTitle<u32>(table_of(c.table) + 4 * kSlotGetNext, link_getter);
  }
  // The getter's word put back is read in place again: no call of own_next.
  const size_t asked = own_next.calls().size();
  evaluate.Does([&](PPCContext& ctx, u8*) { run.push_back(index[ctx.r3.u32]); });
  run.clear();
  env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), holder, 0u, record);
  EXPECT_EQ(run.size(), 5u);
  EXPECT_EQ(own_next.calls().size(), asked);
}

// What a run keeps for a caller that holds its table use across runs (a loop
// over objects): the link getter's own body at the change count of the run,
// so that the next run reads its links in place without looking the entry up
// again; with another body at the getter's address it keeps nothing, and that
// body answers every element.
TEST_F(FrameTest, ARunKeepsTheLinkGetterForItsCallerOnlyAsItsOwnBody) {
  const u32 holder = Chain({{}, {}, {}});
  OpenFrame(Record(0));
  chain_runs::TableUse use;
  chain_runs::RunInFrame(g, holder + offsetof(ElementChainHolder, first), use);
  EXPECT_EQ(run.size(), 3u);
  EXPECT_EQ(use.link_getter_changes, qel::ppc::LookupTableChanges());

  const u32 getter = AddressOf(guest::script::routine::ElementGetNext);
  PPCFunc* body = env.LinkedBody(getter);
  int asked = 0;
  env.FakeAt(getter).Does([&](PPCContext& ctx, u8* b) {
    ++asked;
    body(ctx, b);
  });
  chain_runs::RunInFrame(g, holder + offsetof(ElementChainHolder, first), use);
  EXPECT_EQ(run.size(), 6u);
  EXPECT_EQ(asked, 3);
  EXPECT_NE(use.link_getter_changes, qel::ppc::LookupTableChanges());
}

// Each element runs through its own table: classes that alternate along the
// chain, a class with its own next routine, and an element whose run gives it
// another class before its next is asked.
TEST_F(FrameTest, EveryElementRunsThroughItsOwnTable) {
  constexpr u32 kOtherVtable = 0x82007200, kOwnNextVtable = 0x82007300;
  testing::FakeFunction& other = env.AddFake("other evaluate");
  testing::FakeFunction& own_next = env.AddFake("own next");
  std::vector<u32> table(21, 0);
  table[kSlotEvaluate] = other.address();
  table[kSlotGetNext] = AddressOf(guest::script::routine::ElementGetNext);
  PutVtable(kOtherVtable, table);
  table[kSlotGetNext] = own_next.address();
  PutVtable(kOwnNextVtable, table);

  const u32 holder = Chain({{}, {}, {}, {}, {}, {}});
  const std::vector<u32> e = Elements(holder);
  g.Write<u32>(e[1], kOtherVtable);
  g.Write<u32>(e[3], kOwnNextVtable);
  std::vector<std::string> calls;
  other.Does([&](PPCContext& ctx, u8*) {
    calls.push_back("other " + std::to_string(index[ctx.r3.u32]));
    if (ctx.r3.u32 == e[4]) g.Write<u32>(e[4], kOwnNextVtable);
  });
  own_next.Does([&](PPCContext& ctx, u8*) {
    calls.push_back("next of " + std::to_string(index[ctx.r3.u32]));
    ctx.r3.u64 = ctx.r3.u32 == e[3] ? e[4] : e[5];
  });
  evaluate.Does([&](PPCContext& ctx, u8*) {
    calls.push_back("element " + std::to_string(index[ctx.r3.u32]));
    if (ctx.r3.u32 == e[2]) g.Write<u32>(e[4], kOtherVtable);
  });
  env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), holder, 0u, Record(0));
  EXPECT_EQ(calls, (std::vector<std::string>{"element 0", "other 1", "element 2", "other 3", "next of 3", "other 4",
                                             "next of 4", "element 5"}));
}

// An element whose slot 13 names an address that nothing binds, or one
// outside the code, is called the usual way: the miss is the runtime's, and
// the run goes on to the next element.
TEST_F(FrameTest, AnEvaluateThatNothingBindsIsCalledTheUsualWay) {
  constexpr u32 kUnboundVtable = 0x82007500;
  for (const u32 target : {0x82FF0000u, 0x10000000u}) {
    SCOPED_TRACE(target);
    std::vector<u32> table(21, 0);
    table[kSlotEvaluate] = target;
    table[kSlotGetNext] = AddressOf(guest::script::routine::ElementGetNext);
    PutVtable(kUnboundVtable, table);
    const u32 holder = Chain({{}, {}, {}});
    const std::vector<u32> e = Elements(holder);
    g.Write<u32>(e[1], kUnboundVtable);
    std::vector<int> evaluated;
    evaluate.Does([&](PPCContext& ctx, u8*) { evaluated.push_back(index[ctx.r3.u32]); });
    const size_t traps_before = env.traps().size();
    env.Call<float>(AddressOf(guest::script::routine::EvaluateFloatElement), holder, 0u, Record(0));
    EXPECT_EQ(evaluated, (std::vector<int>{index[e[0]], index[e[2]]}));
    ASSERT_EQ(env.traps().size(), traps_before + 1);
    EXPECT_EQ(env.traps().back().miss_target, target);
  }
}

// A typed evaluate: counts its runs in the element's +12, after the hook.
std::function<void(u32 element)> typed_evaluate_hook;
float CountingEvaluate(Guest& g, u32 element) {
  if (typed_evaluate_hook) typed_evaluate_hook(element);
  g.Write<u32>(element + 12, g.Read<u32>(element + 12) + 1);
  return 2.5f;
}
GUEST_FUNCTION(0x823FD700, CountingEvaluate);

// A typed evaluate bound at slot 13 runs as a host call, leaving r3 and ctr
// alone. An entry patched in the middle of a run runs from the next element
// on, with the element in r3 and the target in ctr, though the run looked
// the table up before; put back, the body runs directly again.
TEST_F(FrameTest, ATypedEvaluateRunsDirectlyWhileItsEntryHoldsIt) {
  constexpr u32 kTypedVtable = 0x82007400, kTyped = 0x823FD700;
  constexpr u64 kUntouched = 0xDEAD'BEEF'0000'0001;
  std::vector<u32> table(21, 0);
  table[kSlotEvaluate] = kTyped;
  table[kSlotGetNext] = AddressOf(guest::script::routine::ElementGetNext);
  PutVtable(kTypedVtable, table);
  const u32 holder = Chain({{}, {}, {}, {}});
  const std::vector<u32> e = Elements(holder);
  for (const u32 x : e) g.Write<u32>(x, kTypedVtable);
  const auto runs = [&] { return EvaluateCounts(e); };

  // Each evaluate starts in the scalar mode, as the binding leaves it after
  // a float result, though the one before it left the flushing mode on.
  std::vector<bool> flushing;
  typed_evaluate_hook = [&](u32) {
    flushing.push_back((ctx.fpscr & kDenormalFlushBits) != 0);
    ctx.vscr_nj = 1;
    EnterVectorFloatMode(ctx);
  };
  ctx.r3.u64 = ctx.ctr.u64 = kUntouched;
  g.Call(guest::script::routine::EvaluateFloatElement, holder, 0u, Record(0));
  EXPECT_EQ(runs(), (std::vector<u32>{1, 1, 1, 1}));
  EXPECT_EQ(ctx.r3.u64, kUntouched);
  EXPECT_EQ(ctx.ctr.u64, kUntouched);
  EXPECT_EQ(flushing, (std::vector<bool>{false, false, false, false}));
  ctx.vscr_nj = 0;
  EnterScalarFloatMode(ctx);

  testing::FakeFunction* patch = nullptr;
  typed_evaluate_hook = [&](u32 element) {
    if (element == e[1]) patch = &env.FakeAt(kTyped);
  };
  g.Call(guest::script::routine::EvaluateFloatElement, holder, 0u, Record(0));
  typed_evaluate_hook = nullptr;
  EXPECT_EQ(runs(), (std::vector<u32>{2, 2, 1, 1}));
  ASSERT_NE(patch, nullptr);
  ASSERT_EQ(patch->calls().size(), 2u);
  EXPECT_EQ(patch->calls()[0].r[0], e[2]);
  EXPECT_EQ(patch->calls()[1].r[0], e[3]);
  EXPECT_EQ(patch->calls()[1].ctr, kTyped);

  env.RestoreLinked(kTyped);
  ctx.r3.u64 = ctx.ctr.u64 = kUntouched;
  g.Call(guest::script::routine::EvaluateFloatElement, holder, 0u, Record(0));
  EXPECT_EQ(runs(), (std::vector<u32>{3, 3, 2, 2}));
  EXPECT_EQ(ctx.r3.u64, kUntouched);
}

// A table word that an element's evaluate changes is read from the next
// element on, though the run found the word before: slot 13 changed to the
// recording evaluate runs it for the rest of the chain, and slot 20 changed
// to a getter that ends the chain ends it there.
TEST_F(FrameTest, ATableWordChangedInTheRunIsFollowedAtOnce) {
  constexpr u32 kTypedVtable = 0x82007400, kTyped = 0x823FD700;
  const u32 link_getter = AddressOf(guest::script::routine::ElementGetNext);
  PutVtable(kTypedVtable, [&] {
    std::vector<u32> table(21, 0);
    table[kSlotEvaluate] = kTyped;
    table[kSlotGetNext] = link_getter;
    return table;
  }());
  const u32 holder = Chain({{Act::kNothing}, {Act::kNothing}, {Act::kNothing}, {Act::kNothing}});
  const std::vector<u32> e = Elements(holder);
  for (const u32 x : e) g.Write<u32>(x, kTypedVtable);
  const auto runs = [&] { return EvaluateCounts(e); };

  typed_evaluate_hook = [&](u32 element) {
    if (element == e[1]) env.PutTitle<u32>(kTypedVtable + 4 * kSlotEvaluate, evaluate.address());
  };
  g.Call(guest::script::routine::EvaluateFloatElement, holder, 0u, Record(0));
  EXPECT_EQ(runs(), (std::vector<u32>{1, 1, 0, 0}));
  EXPECT_EQ(run, (std::vector<int>{index[e[2]], index[e[3]]}));

  env.PutTitle<u32>(kTypedVtable + 4 * kSlotEvaluate, kTyped);
  testing::FakeFunction& last = env.AddFake("the last element's getter").Returns(0);
  typed_evaluate_hook = [&](u32 element) {
    if (element == e[0]) env.PutTitle<u32>(kTypedVtable + 4 * kSlotGetNext, last.address());
  };
  g.Call(guest::script::routine::EvaluateFloatElement, holder, 0u, Record(0));
  typed_evaluate_hook = nullptr;
  EXPECT_EQ(runs(), (std::vector<u32>{2, 1, 0, 0}));
  ASSERT_EQ(last.calls().size(), 1u);
  EXPECT_EQ(last.calls()[0].r[0], e[0]);
}

// With no frame open there is no record to write: nothing runs, address 16
// (the record pointer of a frame at 0) is not used.
TEST_F(FrameTest, NoFrameOpenDoesNothing) {
  const u32 holder = Chain({{}, {}});
  g.Write<u32>(16, 0x100);
  g.Write<u32>(0x100, 0);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::RunElementInFrame), holder + offsetof(ElementChainHolder, first)), kDefault);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SetFrameStopBit1), holder), kDefault);
  EXPECT_TRUE(run.empty());
  EXPECT_EQ(g.Read<u32>(0x100), 0u);
  EXPECT_EQ(g.Read<u32>(4), 0u);

  const u32 record = Record(0);
  OpenFrame(record);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::script::routine::SetFrameStopBit1), holder), kTrue);
  EXPECT_EQ(u32{g.At<FloatParamRecord>(record).status}, kStopBit1);
}

TEST_F(FrameTest, ResolveElementRef) {
  const u32 object = env.Alloc(96);
  const u32 handle = 0x00030000 | 77;
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 77, object);
  g.At<core::ManagedObject>(object).handle = handle;
  const u32 args = env.Alloc(24);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(args + 4 * i, 0xA0 + i);
  const u32 record = Record(0);
  for (u32 i = 0; i < 6; ++i) g.At<FloatParamRecord>(record).words[i] = 0xB0 + i;

  const u32 with_frame[13] = {0, 0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, object, 0xB2, 0xB3, 0xB4, 0xB5, 0};
  OpenFrame(record, args);
  for (u32 kind = 0; kind <= 12; ++kind) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveElementRef), kind, handle), with_frame[kind]) << "kind " << kind;
  }
  // A frame without argument record or without run record.
  OpenFrame(0, 0);
  for (u32 kind = 1; kind <= 11; ++kind) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveElementRef), kind, handle), kind == 7 ? object : 0u) << "kind " << kind;
  }
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0);
  for (u32 kind = 0; kind <= 12; ++kind) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveElementRef), kind, handle), kind == 7 ? object : 0u) << "kind " << kind;
  }
  // Stale: the object has been given a new handle; an index past the table.
  g.At<core::ManagedObject>(object).handle = handle + 0x10000;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveElementRef), 7u, handle), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveElementRef), 7u, 0xFFFFu), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ResolveElementRef), 7u, 0u), 0u);
}

// Value references resolved against a frame: part hosts (a cast fake says
// which objects are) give their own handle, other objects and missing
// frames or records give the empty value.
class ElementRefTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    env.FakeAt(AddressOf(guest::core::routine::CoreClassCDynamicCast), "part host cast").Does([this](PPCContext& ctx, u8*) {
      ctx.r3.u64 = hosts.contains(ctx.r3.u32) ? ctx.r3.u32 : 0;
    });
  }
  u32 Host(u32 index) {
    const u32 object = env.Alloc(112);
    const u32 handle = ((0x10 + index) << 16) | (100 + index);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (100 + index), object);
    g.At<core::ManagedObject>(object).handle = handle;
    hosts.insert(object);
    return object;
  }
  u32 Ref(u8 kind, s8 modifier = 0, u32 element = 0) {
    const u32 r = env.Alloc(sizeof(ElementRef));
    for (u32 b = 0; b < sizeof(ElementRef); b += 4) g.Write<u32>(r + b, 0x5A5A5A5A);
    g.At<ElementRef>(r).kind = kind;
    g.At<ElementRef>(r).owner_selector = static_cast<u8>(modifier);
    g.At<ElementRef>(r).literal[0] = 0x11112222;
    g.At<ElementRef>(r).literal[1] = 0x33334444;
    g.At<ElementRef>(r).element = element;
    return r;
  }
  std::pair<u32, u32> Evaluate(u32 reference) {
    const u32 out = env.Alloc(8);
    g.Write<u32>(out, 0xEEEEEEEE);
    g.Write<u32>(out + 4, 0xEEEEEEEE);
    env.Call(AddressOf(guest::script::routine::ElementRefEvaluate), reference, out);
    return {g.Read<u32>(out), g.Read<u32>(out + 4)};
  }
  u32 HandleOf(u32 object) { return g.At<core::ManagedObject>(object).handle; }
  std::set<u32> hosts;
};

TEST_F(ElementRefTest, ValueKindsAgainstTheInnermostFrame) {
  u32 objects[9];
  for (u32 i = 0; i < 9; ++i) objects[i] = Host(i);
  const u32 plain = env.Alloc(112);  // not a part host
  const u32 args = env.Alloc(24);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(args + 4 * i, objects[i]);
  const u32 record = Record(0);
  for (u32 i = 0; i < 5; ++i) g.At<FloatParamRecord>(record).words[i + 1] = objects[4 + i];
  g.At<FloatParamRecord>(record).words[0] = objects[8];  // +44 is no value kind
  g.At<FloatParamRecord>(record).value_a[0] = 0xA0;
  g.At<FloatParamRecord>(record).value_a[1] = 0xA1;
  g.At<FloatParamRecord>(record).value_b[0] = 0xB0;
  g.At<FloatParamRecord>(record).value_b[1] = 0xB1;
  using Value = std::pair<u32, u32>;
  std::vector<Value> expected = {{0, 0}, {0x11112222, 0x33334444}, {0xA0, 0xA1}, {0xB0, 0xB1}};
  for (u32 i = 0; i < 9; ++i) expected.emplace_back(HandleOf(objects[i]), 0);
  expected.emplace_back(0, 0);  // kind 13
  expected.emplace_back(0, 0);  // kind 255

  OpenFrame(record, args);
  for (u32 kind = 0; kind < expected.size(); ++kind) {
    const u8 k = kind == 14 ? 255 : static_cast<u8>(kind);
    EXPECT_EQ(Evaluate(Ref(k)), expected[kind]) << "kind " << int{k};
  }
  // Objects that are not part hosts, a frame without records, no frame:
  // only the literal is left.
  g.Write<u32>(args, plain);
  g.At<FloatParamRecord>(record).words[1] = plain;
  EXPECT_EQ(Evaluate(Ref(4)), Value(0, 0));
  EXPECT_EQ(Evaluate(Ref(8)), Value(0, 0));
  OpenFrame(0, 0);
  for (u8 kind = 2; kind <= 12; ++kind) EXPECT_EQ(Evaluate(Ref(kind)), Value(0, 0)) << "kind " << int{kind};
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0);
  for (u8 kind = 2; kind <= 12; ++kind) EXPECT_EQ(Evaluate(Ref(kind)), Value(0, 0)) << "kind " << int{kind};
  EXPECT_EQ(Evaluate(Ref(1)), Value(0x11112222, 0x33334444));
}

TEST_F(ElementRefTest, ModifierMarksTheObjectAtItsOwnerChainDepth) {
  const u32 object = Host(0);
  auto& mark = env.FakeAt(AddressOf(guest::core::routine::HandleRefMake), "mark").Does([this](PPCContext& ctx, u8*) {
    g.Write<u32>(ctx.r3.u32, 0x7000 + ctx.r4.u32 % 0x1000);
    g.Write<u32>(ctx.r3.u32 + 4, ctx.r5.u32);
  });
  // The object is its own chain's root with a member count of 5.
  g.Write<u32>(object + world::kOwnerHandle, 0);
  g.Write<u8>(object + world::kMemberFlags, world::kCountAtRoot);
  g.Write<u32>(object + world::kMemberCountAtRoot, 5);
  const u32 tag = 0x7000 + object % 0x1000;
  const u32 literal_ref = Ref(1, 1);
  g.At<ElementRef>(literal_ref).literal[0] = HandleOf(object);
  EXPECT_EQ(Evaluate(literal_ref), std::make_pair(tag, 0u));
  g.At<ElementRef>(literal_ref).owner_selector = 0xFF;  // -1: counted from the root
  EXPECT_EQ(Evaluate(literal_ref), std::make_pair(tag, 4u));
  // A stale handle is left as resolved, unmarked.
  g.At<ElementRef>(literal_ref).literal[0] = HandleOf(object) + 0x10000;
  EXPECT_EQ(Evaluate(literal_ref), std::make_pair(HandleOf(object) + 0x10000, 0x33334444u));
  EXPECT_EQ(mark.calls().size(), 2u);
}

TEST_F(ElementRefTest, IndexElementNarrowsTheValueThroughASaturatedIndex) {
  const u32 object = Host(0);
  constexpr u32 kIndexVtable = 0x82007100;
  float number = 0;
  auto& index = env.AddFake("index").Does([&](PPCContext& ctx, u8*) { ctx.f[1] = number; });
  std::vector<u32> vtable(14, 0);
  vtable[kSlotEvaluate] = index.address();
  PutVtable(kIndexVtable, vtable);
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, kIndexVtable);
  std::vector<s32> indices;
  env.FakeAt(AddressOf(guest::script::routine::HandleRefSelectIndexed), "select").Does([&](PPCContext& ctx, u8*) {
    indices.push_back(static_cast<s32>(ctx.r5.u32));
    const u32 handle = g.Read<u32>(ctx.r4.u32), member = g.Read<u32>(ctx.r4.u32 + 4);
    g.Write<u32>(ctx.r3.u32, member == 0 ? 0 : handle);
    g.Write<u32>(ctx.r3.u32 + 4, member == 0 ? 0 : member + ctx.r5.u32);
  });
  const u32 ref = Ref(1, 0, element);
  g.At<ElementRef>(ref).literal[0] = HandleOf(object);
  g.At<ElementRef>(ref).literal[1] = 0x100;
  struct Case {
    float number;
    s32 index;
  };
  const Case cases[] = {{2.9f, 2},
                        {-2.9f, -2},
                        {std::nanf(""), std::numeric_limits<s32>::min()},
                        {2147483648.0f, std::numeric_limits<s32>::max()},
                        {-2147483648.0f, std::numeric_limits<s32>::min()},
                        {-3.0e9f, std::numeric_limits<s32>::min()},
                        {3.0e9f, std::numeric_limits<s32>::max()},
                        {std::numeric_limits<float>::infinity(), std::numeric_limits<s32>::max()},
                        {2147483520.0f, 2147483520}};
  for (const Case& c : cases) {
    number = c.number;
    indices.clear();
    EXPECT_EQ(Evaluate(ref), std::make_pair(HandleOf(object), 0x100u + static_cast<u32>(c.index))) << c.number;
    EXPECT_EQ(indices, std::vector<s32>{c.index}) << c.number;
  }
  // A second word of 0 selects nothing; a borrowed or missing element and
  // kind 0 leave the index unasked.
  g.At<ElementRef>(ref).literal[1] = 0;
  EXPECT_EQ(Evaluate(ref), std::make_pair(0u, 0u));
  const size_t asked = index.calls().size();
  g.At<ElementRef>(ref).literal[1] = 0x100;
  g.At<ElementRef>(ref).element = element | 1;
  EXPECT_EQ(Evaluate(ref), std::make_pair(HandleOf(object), 0x100u));
  EXPECT_EQ(Evaluate(Ref(0, 0, element)), std::make_pair(0u, 0u));
  EXPECT_EQ(index.calls().size(), asked);
}

// The selection and the literal's resolution run in place while their own
// bodies are bound, and an override of either is still called.
TEST_F(ElementRefTest, IndexedLiteralsSelectAsTheBoundBodiesAndAsOverrides) {
  const u32 numbered = Host(0), plain = Host(1), stale = Host(2);
  g.Write<u8>(numbered + core::kPartFlagsOffset, core::kPartNumberedSlots);
  constexpr u32 kIndexVtable = 0x82007100;
  auto& index = env.AddFake("index").Does([](PPCContext& ctx, u8*) { ctx.f[1] = 3.0; });
  std::vector<u32> vtable(14, 0);
  vtable[kSlotEvaluate] = index.address();
  PutVtable(kIndexVtable, vtable);
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, kIndexVtable);
  const auto ref = [&](u32 handle, u32 member) {
    const u32 r = Ref(1, 0, element);
    g.At<ElementRef>(r).literal[0] = handle;
    g.At<ElementRef>(r).literal[1] = member;
    return r;
  };
  const u32 stale_handle = HandleOf(stale) + 0x10000;
  using Value = std::pair<u32, u32>;
  EXPECT_EQ(Evaluate(ref(HandleOf(numbered), 0x00010002)), Value(HandleOf(numbered), core::kHandleTag | 5));
  EXPECT_EQ(Evaluate(ref(HandleOf(plain), 0x00010002)), Value(HandleOf(plain), 0));  // no part at slot 5
  EXPECT_EQ(Evaluate(ref(stale_handle, 0x00010002)), Value(0, 0));
  EXPECT_EQ(Evaluate(ref(HandleOf(numbered), 0)), Value(0, 0));

  auto& resolve = env.FakeAt(AddressOf(guest::script::routine::ResolveRefRecord), "resolve").Does([&](PPCContext& ctx, u8*) {
    g.Write<u32>(ctx.r4.u32, HandleOf(numbered));
    g.Write<u32>(ctx.r4.u32 + 4, 0x00010007);
  });
  EXPECT_EQ(Evaluate(ref(stale_handle, 0)), Value(HandleOf(numbered), core::kHandleTag | 10));
  EXPECT_EQ(Evaluate(Ref(1)), Value(HandleOf(numbered), 0x00010007));
  EXPECT_EQ(resolve.calls().size(), 2u);
}

TEST_F(ElementRefTest, IndexedSelectionNeedsALiveHandleAndAMemberWord) {
  const u32 object = Host(0);
  std::vector<std::vector<u32>> asked;
  env.FakeAt(AddressOf(guest::core::routine::HandleRefMakeOffset), "select member element").Does([&](PPCContext& ctx, u8*) {
    asked.push_back({ctx.r4.u32, ctx.r5.u32, ctx.r6.u32});
    g.Write<u32>(ctx.r3.u32, 0xAAAA0001);
    g.Write<u32>(ctx.r3.u32 + 4, 0xBBBB0002);
  });
  struct Case {
    u32 handle, member;
    std::pair<u32, u32> expected;
  };
  const Case cases[] = {{HandleOf(object), 0x40, {0xAAAA0001, 0xBBBB0002}},
                        {HandleOf(object), 0, {0, 0}},
                        {HandleOf(object) + 0x10000, 0x40, {0, 0}},
                        {0, 0x40, {0, 0}}};
  for (const Case& c : cases) {
    const u32 source = env.Alloc(8), result = env.Alloc(8);
    g.Write<u32>(source, c.handle);
    g.Write<u32>(source + 4, c.member);
    g.Write<u32>(result, 0xEEEEEEEE);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::HandleRefSelectIndexed), result, source, -3), result);
    EXPECT_EQ(std::make_pair(g.Read<u32>(result), g.Read<u32>(result + 4)), c.expected) << std::hex << c.handle;
  }
  EXPECT_EQ(asked, (std::vector<std::vector<u32>>{{object, 0x40, static_cast<u32>(-3)}}));
}

// The argument block fills the four object slots, the two handle parameters
// and the description text; null entries, missing tables and a missing text
// buffer leave the caller's words as they were.
TEST_F(ElementRefTest, EachInListFillsTheArgumentsAndTheHandleParameters) {
  constexpr u32 kObjectVtable = 0x82007200;
  auto& object_value = env.AddFake("object value").Does([this](PPCContext& ctx, u8*) {
    EXPECT_EQ(ctx.r4.u32, 0u);
    ctx.r3.u64 = 0x9000 + g.Read<u32>(ctx.r3.u32 + 4);
  });
  std::vector<std::vector<u32>> described;
  auto& describe = env.AddFake("describe").Does([&](PPCContext& ctx, u8*) {
    described.push_back({ctx.r3.u32, ctx.r4.u32, ctx.r5.u32});
  });
  std::vector<u32> vtable(15, 0);
  vtable[kSlotEvaluate] = object_value.address();
  vtable[14] = describe.address();
  PutVtable(kObjectVtable, vtable);
  auto element = [&](u32 tag) {
    const u32 e = env.Alloc(8);
    g.Write<u32>(e, kObjectVtable);
    g.Write<u32>(e + 4, tag);
    return e;
  };
  const u32 objects = env.Alloc(16), refs = env.Alloc(8), block = env.Alloc(28);
  g.Write<u32>(objects + 0, element(1));
  g.Write<u32>(objects + 8, element(3));  // entries 1 and 3 are null
  const u32 literal = Ref(1);
  g.Write<u32>(refs + 4, literal);  // entry 0 is null
  const u32 text_element = element(7);
  g.Write<u32>(block + 8, objects);
  g.Write<u32>(block + 16, refs);
  g.Write<u32>(block + 24, text_element);
  auto fresh = [&] {
    const u32 args = env.Alloc(24), params = Record(0);
    for (u32 b = 0; b < 24; b += 4) g.Write<u32>(args + b, 0xA5A50000 + b);
    for (u32 b = 68; b < 84; b += 4) g.Write<u32>(params + b, 0xC3C30000 + b);
    return std::make_pair(args, params);
  };
  auto words = [&](u32 at, u32 count) {
    std::vector<u32> w;
    for (u32 i = 0; i < count; ++i) w.push_back(g.Read<u32>(at + 4 * i));
    return w;
  };

  auto [args, params] = fresh();
  const u32 text = env.Alloc(256);
  env.Call(AddressOf(guest::script::routine::EvaluateEachInList), block, args, params, text, 256u);
  EXPECT_EQ(words(args, 6), (std::vector<u32>{0x9001, 0xA5A50004, 0x9003, 0xA5A5000C, 0xA5A50010, text}));
  EXPECT_EQ(words(params + 68, 4), (std::vector<u32>{0xC3C30044, 0xC3C30048, 0x11112222, 0x33334444}));
  EXPECT_EQ(described, (std::vector<std::vector<u32>>{{text_element, text, 256}}));

  // No text buffer, a borrowed description element: no description.
  std::tie(args, params) = fresh();
  env.Call(AddressOf(guest::script::routine::EvaluateEachInList), block, args, params, 0u, 0u);
  g.Write<u32>(block + 24, text_element | 1);
  env.Call(AddressOf(guest::script::routine::EvaluateEachInList), block, args, params, text, 256u);
  EXPECT_EQ(g.Read<u32>(args + 20), 0xA5A50014u);
  EXPECT_EQ(described.size(), 1u);

  // Missing tables have no entries.
  g.Write<u32>(block + 8, 0);
  g.Write<u32>(block + 16, 0);
  std::tie(args, params) = fresh();
  const size_t asked = object_value.calls().size();
  env.Call(AddressOf(guest::script::routine::EvaluateEachInList), block, args, params, text, 256u);
  EXPECT_EQ(words(args, 4), (std::vector<u32>{0xA5A50000, 0xA5A50004, 0xA5A50008, 0xA5A5000C}));
  EXPECT_EQ(words(params + 68, 4), (std::vector<u32>{0xC3C30044, 0xC3C30048, 0xC3C3004C, 0xC3C30050}));
  EXPECT_EQ(object_value.calls().size(), asked);
}

// A typed slot asks its owned element for a Class284 with the context and
// the type; without one its reference words resolve through the type test.
TEST_F(ElementRefTest, GetAsClass284OwnedAndResolved) {
  constexpr u32 kType = 0x82008000;
  env.FakeAt(AddressOf(guest::script::routine::Class284GetType), "type").Does([](PPCContext& ctx, u8*) { ctx.r3.u64 = kType; });
  std::vector<std::vector<u32>> owned_calls, resolved;
  auto& typed = env.AddFake("typed").Does([&](PPCContext& ctx, u8*) {
    owned_calls.push_back({ctx.r3.u32, ctx.r4.u32, ctx.r5.u32});
    ctx.r3.u64 = 0x7777;
  });
  env.FakeAt(AddressOf(guest::script::routine::ResolveRefAsType), "resolve").Does([&](PPCContext& ctx, u8*) {
    resolved.push_back({ctx.r3.u32, ctx.r4.u32, ctx.r5.u32});
    ctx.r3.u64 = 0x8888;
  });
  std::vector<u32> vtable(14, 0);
  vtable[kSlotEvaluate] = typed.address();
  PutVtable(0x82007300, vtable);
  const u32 element = env.Alloc(8);
  g.Write<u32>(element, 0x82007300);
  const u32 slot = env.Alloc(20);
  g.Write<u32>(slot + 8, element);
  g.Write<u32>(slot + 12, 7);
  g.Write<u32>(slot + 16, 0x00120034);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ElementRefGetAsClass284), slot, 0x55u), 0x7777u);
  EXPECT_EQ(owned_calls, (std::vector<std::vector<u32>>{{element, 0x55, kType}}));
  EXPECT_TRUE(resolved.empty());
  for (const u32 word : {0u, element | 1}) {
    g.Write<u32>(slot + 8, word);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ElementRefGetAsClass284), slot, 0x55u), 0x8888u);
  }
  EXPECT_EQ(resolved, (std::vector<std::vector<u32>>(2, {7, 0x00120034, kType})));
  EXPECT_EQ(owned_calls.size(), 1u);
}

// The owned element's deep copy is shown with the member tables' records.
TEST_F(ElementRefTest, AssignCopiesTheRecordAndLeavesTheHead) {
  const u32 from = Ref(3, -1, 0), to = Ref(0);
  for (u32 b = 0; b < 8; b += 4) g.Write<u32>(to + b, 0x0C0C0C0C + b);
  g.At<ElementRef>(to).element = 0;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ElementRefAssign), to, from), to);
  EXPECT_EQ(g.At<ElementRef>(to).kind, 3);
  EXPECT_EQ(g.At<ElementRef>(to).owner_selector, 0xFF);
  EXPECT_EQ(u32{g.At<ElementRef>(to).literal[0]}, 0x11112222u);
  EXPECT_EQ(u32{g.At<ElementRef>(to).literal[1]}, 0x33334444u);
  EXPECT_EQ(u32{g.At<ElementRef>(to).element}, 1u) << "an empty slot at 0 is tagged with no owner";
  EXPECT_EQ(g.Read<u32>(to), 0x0C0C0C0Cu);
  EXPECT_EQ(g.Read<u32>(to + 4), 0x0C0C0C10u);
}

TEST_F(FrameTest, CopyFrameArgumentText) {
  const char16_t own[] = u"own";
  const char16_t fallback[] = u"none";
  auto put = [&](u32 at, const char16_t* text) {
    for (u32 i = 0;; ++i) {
      g.Write<u16>(at + 2 * i, static_cast<u16>(text[i]));
      if (text[i] == 0) break;
    }
  };
  for (u32 i = 0; i < 5; ++i) env.PutTitle<u16>(guest::script::title::kDefaultArgumentText + 2 * i, static_cast<u16>(fallback[i]));
  const u32 args = env.Alloc(24);
  const u32 text = env.Alloc(16);
  put(text, own);
  g.At<EvaluationArgs>(args).text = text;
  auto copy = [&]() {
    const u32 out = env.Alloc(32);
    env.Call(AddressOf(guest::script::routine::CopyFrameArgumentText), 0u, out, 16u);
    std::u16string got;
    for (u32 i = 0; g.Read<u16>(out + 2 * i) != 0; ++i) got.push_back(static_cast<char16_t>(g.Read<u16>(out + 2 * i)));
    return got;
  };
  EXPECT_EQ(copy(), u"none");
  OpenFrame(Record(0), 0);
  EXPECT_EQ(copy(), u"none");
  OpenFrame(Record(0), args);
  EXPECT_EQ(copy(), u"own");
}

}  // namespace
}  // namespace corvale::guest::script
