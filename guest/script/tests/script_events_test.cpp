// Script event dispatch over chains of synthetic elements and owners (each
// offer goes to the element's or the owner's keyed entries, journalled on the
// way: the walk is followed through that journal), the event-forward op
// inside a dispatch, the element event send and the Class534 op.
#include <bit>
#include <functional>
#include <map>

#include <fmt/ranges.h>

#include "guest/core/routines.h"
#include "guest/kit/handles.h"
#include "guest/script/flow/script_events.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/tests/world_entity_fixture.h"
#include "guest/script/tracks/keyed_entries.h"
#include "guest/script/tracks/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {
namespace {

using flow::CurrentEventDispatch;

constexpr u8 kHandledOnEntry = 0x5A;
constexpr u32 kSender = 0x5E5D;

class ScriptEventTest : public WorldEntityWorld {
 public:
  void SetUp() override {
    WorldEntityWorld::SetUp();
    // An element's +52 names the next element by handle.
    env.FakeAt(AddressOf(routine::HandleRefResolve)).Does([this](PPCContext& c, u8*) {
      c.r3.u64 = handles::Resolve(g, g.Read<u32>(c.r3.u32));
    });
    // The offers: journalled, then answered by the element's or the owner's
    // own keyed entries.
    env.FakeAt(AddressOf(tracks::routine::RunEntryByKey)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("offer {:08X}", c.r3.u32));
      c.r3.u64 = tracks::RunEntryByKey(g, c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32);
    });
    env.FakeAt(AddressOf(tracks::routine::RunConditionalEntryByKey)).Does([this](PPCContext& c, u8*) {
      calls.push_back(fmt::format("offer {:08X}", c.r3.u32));
      c.r3.u64 = tracks::RunConditionalEntryByKey(g, c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32);
    });
    runner = Zeroed(128);
    args = Zeroed(32);
    params = Zeroed(96);
    key = Zeroed(8);
    g.Write<u32>(args, kSender);
    g.Write<u8>(args + 24, kHandledOnEntry);
    Key(0x1234, 5);
  }
  void WriteFloat(u32 at, float value) { g.Write<float>(at, value); }
  void WriteByte(u32 at, u8 value) { g.Write<u8>(at, value); }
  void Key(u32 handle, u32 code) {
    g.Write<u32>(key, handle);
    g.Write<u32>(key + 4, code);
  }
  u32 Owner(const std::string& name, u32 index) {
    const u32 o = Zeroed(128);
    names[o] = name;
    handle[o] = Live(o, index);
    return o;
  }
  u32 Element(const std::string& name, u32 owner, u32 index) {
    const u32 e = Zeroed(128);
    g.Write<u32>(e + 4, owner);
    names[e] = name;
    handle[e] = Live(e, index);
    return e;
  }
  void Next(u32 owner, u32 next) { g.Write<u32>(owner + 88, next != 0 ? handle[next] : 0); }
  void NextElement(u32 element, u32 next) { g.Write<u32>(element + 52, next != 0 ? handle[next] : 0); }
  // A chain O1 -> O2, E1 (O1's) -> E2 (O2's).
  void Chain() {
    o1 = Owner("O1", 10);
    o2 = Owner("O2", 11);
    e1 = Element("E1", o1, 12);
    e2 = Element("E2", o2, 13);
    Next(o1, o2);
    NextElement(e1, e2);
  }
  // The offers of the journal since it was last cleared, by name.
  std::vector<std::string> Offers() {
    std::vector<std::string> out;
    for (const std::string& line : calls) {
      if (!line.starts_with("offer ")) continue;
      const u32 target = static_cast<u32>(std::stoul(line.substr(line.rfind(' ') + 1), nullptr, 16));
      out.push_back(names[target]);
    }
    return out;
  }
  // Through the routine's declaration, on the running guest stack (handlers
  // dispatch again from inside a dispatch).
  float Dispatch(u32 owner, u32 element, u32 with_key = 0) {
    return g.Call(routine::DispatchScriptEvent, runner, owner, element, with_key != 0 ? with_key : key, args, params);
  }
  void ExpectRestored() {
    EXPECT_EQ(g.Read<u8>(args + 24), kHandledOnEntry) << "the handled byte has its entry value again";
    EXPECT_EQ(g.Read<u8>(runner + 5), 0u);
    EXPECT_EQ(g.Read<u32>(runner + 32), 0u);
    const flow::EventDispatchState& s = CurrentEventDispatch();
    EXPECT_EQ(s.runner, 0u);
    EXPECT_EQ(s.owner, 0u);
    EXPECT_EQ(s.element, 0u);
    EXPECT_EQ(s.key[0], 0u);
  }

  std::map<u32, std::string> names;
  std::map<u32, u32> handle;
  u32 runner = 0, args = 0, params = 0, key = 0;
  u32 o1 = 0, o2 = 0, e1 = 0, e2 = 0;
};

// No offer takes the event: the walk offers every element and owner of the
// chain in turn and answers the default; the standard events pass the
// owners by, and an element of a foreign owner is skipped.
TEST_F(ScriptEventTest, TheWalkOffersElementsAndOwnersInTurn) {
  struct Case {
    const char* what;
    u32 key_handle, code;
    bool foreign_owner;  // E1 names O2 as its owner
    std::vector<std::string> offers;
  };
  const Case cases[] = {
      {"a plain event", 0x1234, 5, false, {"E1", "O1", "E2", "O2"}},
      {"standard event 0: owners are never offered", kWorldHandle, 0, false, {"E1", "E2"}},
      {"standard event 1", kWorldHandle, 1, false, {"E1", "E2"}},
      {"the primary object's event 2 is not standard", kWorldHandle, 2, false, {"E1", "O1", "E2", "O2"}},
      {"an element of a foreign owner is skipped and the walk moves on", 0x1234, 5, true, {"O1", "E1", "O2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain();
    if (c.foreign_owner) g.Write<u32>(e1 + 4, o2);
    Key(c.key_handle, c.code);
    calls.clear();
    EXPECT_EQ(Dispatch(o1, e1), kDefault);
    EXPECT_EQ(Offers(), c.offers);
    ExpectRestored();
  }
}

// An element answers from its keyed entries at +60, an owner from those of
// its +116 list: the first entry with the event's key takes it (kind 4 marks
// it handled), sets the found flag and ends the walk there; an entry with
// another key takes nothing. The event is the primary object's event 2, whose
// found flag the runner's bit 1 reports.
TEST_F(ScriptEventTest, AnEntryWithTheEventsKeyTakesItAndEndsTheWalk) {
  struct Case {
    const char* what;
    bool on_element;  // the entry is E2's (+60), else O1's (+116)
    u32 code;         // the entry's key code
    std::vector<std::string> offers;
    bool taken;
  };
  const Case cases[] = {
      {"an element's entry", true, 2, {"E1", "O1", "E2"}, true},
      {"an owner's entry", false, 2, {"E1", "O1"}, true},
      {"an element's entry of another key", true, 6, {"E1", "O1", "E2", "O2"}, false},
      {"an owner's entry of another key", false, 6, {"E1", "O1", "E2", "O2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chain();
    const u32 entry = Zeroed(64);
    g.Write<u32>(entry + 8, kWorldHandle);
    g.Write<u32>(entry + 12, c.code);
    g.Write<u32>(entry + 16, 4);  // handled without a value
    g.Write<u32>(c.on_element ? e2 + 60 : o1 + 116, Counted({entry}));
    Key(kWorldHandle, 2);
    g.Write<u8>(runner + 4, 0);
    calls.clear();
    EXPECT_EQ(Dispatch(o1, e1), kDefault) << "a kind-4 entry leaves the result as it was";
    EXPECT_EQ(Offers(), c.offers);
    EXPECT_EQ(g.Read<u8>(runner + 4) & 0x2, c.taken ? 0 : 0x2);
    ExpectRestored();
  }
}

// The queued events are the runner's pending state: once the walk is over,
// the outermost dispatch switches to it, leaving the current state (code 1)
// and entering the new one (code 0) with copies of its own context.
TEST_F(ScriptEventTest, TheOutermostDispatchSwitchesTheRunnerToItsPendingStateAtTheEnd) {
  env.FakeAt(AddressOf(routine::EvaluateInWorldContext)).Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, runner);
    EXPECT_EQ(g.Read<u32>(c.r5.u32), kSender) << "a copy of the dispatch's context, sender first";
    calls.push_back(g.Read<u32>(c.r4.u32 + 4) == 1 ? "drain leave" : g.Read<u32>(c.r4.u32 + 4) == 0 ? "drain enter" : "drain ?");
  });
  Chain();
  // Either word of the queued reference names a state (only its high byte
  // set here, so that a word read off by a byte reads none).
  for (const u32 at : {16u, 20u}) {
    SCOPED_TRACE(at);
    for (u32 word = 8; word < 32; word += 4) g.Write<u32>(runner + word, 0);
    g.Write<u32>(runner + 8, 0x51);            // the current state
    g.Write<u32>(runner + at, 0x52000000);     // the queued one
    g.Write<s32>(runner + 24, 3);
    g.Write<s32>(runner + 28, 4);
    calls.clear();
    Dispatch(o1, e1);
    std::vector<std::string> seen = Offers();
    for (const std::string& line : calls) {
      if (line.starts_with("drain ")) seen.push_back(line);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"E1", "O1", "E2", "O2", "drain leave", "drain enter"}));
    EXPECT_EQ(g.Read<u32>(runner + at - 8), 0x52000000u);
    EXPECT_EQ(g.Read<u32>(runner + at), 0u);
    EXPECT_EQ(g.Read<s32>(runner + 24), 4);
    EXPECT_EQ(g.Read<s32>(runner + 28), -1);
    ExpectRestored();
  }
  calls.clear();
  Dispatch(o1, e1);
  EXPECT_EQ(calls.back(), fmt::format("offer {:08X}", o2)) << "nothing queued: no step runs";
}

// A state bound into the runner while the dispatch runs has the dispatch's
// context as its data block; its arguments' matrix fills the 64 bytes behind
// the context's 112, which are kept clear of the dispatch's result and flag
// and lie inside the dispatch's own frame, below its caller's.
TEST_F(ScriptEventTest, AStateBoundDuringTheDispatchHasRoomForItsMatrixBehindTheContext) {
  Chain();
  const u32 caller_frame = g.ctx.r1.u32;
  env.FakeAt(AddressOf(tracks::routine::RunEntryByKey)).Does([this, caller_frame](PPCContext& c, u8*) {
    const u32 block = g.Read<u32>(runner + 32);
    EXPECT_TRUE(c.r8.u32 + 4 <= block || c.r8.u32 >= block + 176) << "the result lies outside the data block";
    EXPECT_TRUE(c.r9.u32 < block || c.r9.u32 >= block + 176) << "the flag lies outside the data block";
    EXPECT_LE(block + 176, caller_frame) << "the data block runs into the caller's frame";
    for (u32 b = 0; b < 64; b += 4) g.Write<u32>(block + 112 + b, 0xFFFFFFFF);
    g.Write<float>(c.r8.u32, 4.5f);
    g.Write<u8>(c.r9.u32, 1);
    c.r3.u64 = 1;
  });
  EXPECT_EQ(Dispatch(o1, e1), 4.5f);
  ExpectRestored();
}

TEST_F(ScriptEventTest, EventTwoWithoutAResultFlagSetsBit1OfTheRunner) {
  Chain();
  for (const u32 code : {2u, 5u}) {
    SCOPED_TRACE(code);
    g.Write<u8>(runner + 4, 0x81);
    Key(kWorldHandle, code);
    Dispatch(o1, e1);
    EXPECT_EQ(g.Read<u8>(runner + 4), code == 2 ? 0x83 : 0x81);
  }
}

TEST_F(ScriptEventTest, ARingOfOwnersEndsAfterTheWalkBound) {
  o1 = Owner("O1", 10);
  o2 = Owner("O2", 11);
  Next(o1, o2);
  Next(o2, o1);
  calls.clear();
  EXPECT_EQ(Dispatch(o1, 0), kDefault);
  const std::vector<std::string> offers = Offers();
  EXPECT_EQ(offers.size(), kMaxWalkSteps);
  EXPECT_EQ(offers[0], "O1");
  EXPECT_EQ(offers[1], "O2");
  ExpectRestored();
}

TEST_F(ScriptEventTest, TheWorldContextEvaluationOffersTheEventThroughTheDispatch) {
  g.Write<u32>(guest::core::title::kScriptRunMode, 1);
  env.FakeAt(AddressOf(guest::core::routine::HandleRefHasPart)).Returns(1);
  const u32 element = Owner("element", 20);
  const u32 member = Element("member", element, 21);
  // The holder (the runner): its element, its flag byte, the member's reference.
  const u32 holder = Zeroed(128);
  g.Write<u32>(holder, element);
  g.Write<u32>(holder + 8, handle[member]);
  calls.clear();
  const float answer = env.Call<float>(AddressOf(routine::EvaluateInWorldContext), holder, key, args, params);
  EXPECT_EQ(answer, kDefault) << "no offer takes it";
  EXPECT_EQ(Offers(), (std::vector<std::string>{"element", "member", "element"}))
      << "the priming run offers the world key to the element, then the event goes to the member and, untaken, its owner";
}

// ---------------------------------------------------------------------------
// The event-forward op

class EventForwardTest : public ScriptEventTest {
 protected:
  void SetUp() override {
    ScriptEventTest::SetUp();
    Chain();
    op = Zeroed(32);
    arguments = Zeroed(16);
    g.Write<u32>(op + 12, arguments);
    // An argument element answers the float at its +4.
    evaluate = &env.AddFake("argument").Does([this](PPCContext& c, u8*) { c.f[1] = g.Read<float>(c.r3.u32 + 4); });
    for (u32 k = 0; k < 4; ++k) {
      argument[k] = Zeroed(16);
      g.Write<u32>(argument[k], Table({{kSlotEvaluate, evaluate->address()}}));
      g.Write<float>(argument[k] + 4, 10.0f + static_cast<float>(k));
    }
  }
  // An evaluation frame with a context record and a float record.
  void Frame() {
    frame_context = Zeroed(32);
    frame_params = Zeroed(96);
    for (u32 at = 0; at < 84; at += 4) g.Write<u32>(frame_params + at, 0x100 + at);
    g.Write<u32>(frame_context, 0xC0);
    const u32 frame = Zeroed(32);
    g.Write<u32>(frame + 12, frame_context);
    g.Write<u32>(frame + 16, frame_params);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
  }
  // The op run while E1 is offered (owner O1, E2 next): the forwarded
  // dispatch, at its address, notes where its walk starts, its arguments
  // and float record.
  float Forward() {
    env.FakeAt(AddressOf(routine::DispatchScriptEvent), "forwarded").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, runner);
      EXPECT_EQ(g.Read<u32>(c.r6.u32), 0x1234u) << "the current key";
      EXPECT_EQ(g.Read<u32>(c.r6.u32 + 4), 5u);
      Forwarded f{names[c.r5.u32], c.r7.u32, {}, {}};
      for (u32 at = 0; at < 24; at += 4) f.context.push_back(g.Read<u32>(c.r7.u32 + at));
      for (u32 at = 0; at < 84; at += 4) f.record.push_back(g.Read<u32>(c.r8.u32 + at));
      forwarded.push_back(f);
      c.f[1] = 7.5;
    });
    flow::EventDispatchState& s = flow::CurrentEventDispatch();
    s = {{0x1234, 5}, runner, o1, e2};
    const float out = flow::EventForwardOpEvaluate(g, op);
    s = {};
    return out;
  }
  struct Forwarded {
    std::string target;
    u32 args;
    std::vector<u32> context, record;  // as the forwarded walk's handler saw them
  };

  u32 op = 0, arguments = 0, argument[4] = {}, frame_context = 0, frame_params = 0;
  FakeFunction* evaluate = nullptr;
  std::vector<Forwarded> forwarded;
};

TEST_F(EventForwardTest, OutsideADispatchTheOpDoesNothing) {
  for (u32 k = 0; k < 4; ++k) g.Write<u32>(arguments + 4 * k, argument[k]);
  calls.clear();
  EXPECT_EQ(flow::EventForwardOpEvaluate(g, op), kDefault);
  EXPECT_TRUE(evaluate->calls().empty());
  EXPECT_TRUE(Offers().empty());
}

TEST_F(EventForwardTest, TheEventGoesOnFromTheCurrentPositionWithTheFrameRecordAndTheArguments) {
  Frame();
  g.Write<u32>(arguments + 4, argument[1]);
  g.Write<u32>(arguments + 12, argument[3]);
  EXPECT_EQ(Forward(), 7.5f) << "the forwarded dispatch's answer";
  ASSERT_EQ(forwarded.size(), 1u) << "the forwarded walk starts at E2, the current element";
  EXPECT_EQ(forwarded[0].target, "E2");
  EXPECT_EQ(forwarded[0].args, frame_context) << "without a list the frame's own context goes along";
  const std::vector<u32>& r = forwarded[0].record;
  for (u32 i = 0; i < 21; ++i) {
    if (i == 3 || i == 5) {
      EXPECT_EQ(std::bit_cast<float>(r[i]), 10.0f + static_cast<float>(i - 2)) << "argument " << i - 2;
    } else {
      EXPECT_EQ(r[i], 0x100 + 4 * i) << "a zero argument entry keeps the frame's value, +" << 4 * i;
    }
  }
}

TEST_F(EventForwardTest, WithoutAFrameTheForwardStartsFromADefaultRecordAndAClearedContext) {
  Forward();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_NE(forwarded[0].args, 0u);
  EXPECT_EQ(forwarded[0].context, std::vector<u32>(6, 0u));
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(std::bit_cast<float>(forwarded[0].record[2 + k]), kDefault);
}

TEST_F(EventForwardTest, AListEvaluatesIntoALocalContextWhoseHandledByteGoesBackToTheFrame) {
  Frame();
  const u32 list = Zeroed(32);
  g.Write<u32>(op + 20, list);
  env.FakeAt(AddressOf(routine::EvaluateEachInList)).Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(g.Read<u32>(c.r4.u32), 0xC0u) << "the local context starts as the frame's";
    g.Write<u8>(c.r4.u32 + 24, 1);
  });
  Forward();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_NE(forwarded[0].args, frame_context);
  EXPECT_EQ(g.Read<u8>(frame_context + 24), 1u);
  // A list word with bit 0 set is no list.
  g.Write<u32>(op + 20, list | 1);
  g.Write<u8>(frame_context + 24, 0);
  forwarded.clear();
  Forward();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].args, frame_context);
}

// ---------------------------------------------------------------------------
// The element event send and the Class534 op

TEST_F(ScriptEventTest, TheElementEventGoesToItsTargetRecordOnlyWhenItsOwnerIsActive) {
  FakeFunction& evaluate = env.FakeAt(AddressOf(routine::EvaluateInWorldContext)).ReturnsFloat(9.0);
  const u32 owner = Zeroed(256);
  const u32 element = Zeroed(128);
  g.Write<u32>(element + 4, owner);
  EXPECT_EQ(flow::SendElementEvent(g, element, 10, args, params), 9.0f);
  ASSERT_EQ(evaluate.calls().size(), 1u);
  EXPECT_EQ(evaluate.calls()[0].r[0], element + 12);
  EXPECT_EQ(g.Read<u32>(evaluate.calls()[0].r[1]), kWorldHandle);
  EXPECT_EQ(g.Read<u32>(evaluate.calls()[0].r[1] + 4), 10u);
  EXPECT_EQ(g.Read<u32>(args), owner);
  // The object filter holds the owner back: nothing evaluated, args untouched.
  g.Write<u32>(guest::core::title::kNetModeWord, 1);
  g.Write<s8>(owner + 150, 3);
  g.Write<s32>(guest::script::title::kLocalParticipant, 1);
  g.Write<u32>(args, kSender);
  EXPECT_EQ(flow::SendElementEvent(g, element, 11, args, params), kDefault);
  EXPECT_EQ(evaluate.calls().size(), 1u);
  EXPECT_EQ(g.Read<u32>(args), kSender);
}

TEST_F(ScriptEventTest, TheClass534OpRebuildsTheResolvedTargetsListFromItsOperands) {
  const u32 op = Zeroed(160), target = Zeroed(16);
  FakeFunction& resolve = env.FakeAt(AddressOf(routine::OwnedRefResolveAs)).Returns(target);
  FakeFunction& rebuild = env.FakeAt(AddressOf(tracks::routine::Class534RebuildIndexList));
  EXPECT_EQ(flow::Class534OpExecute(g, op), kDefault);
  ASSERT_EQ(resolve.calls().size(), 1u);
  EXPECT_EQ(resolve.calls()[0].r[0], op + 12);
  EXPECT_EQ(resolve.calls()[0].r[1], 1u);
  ASSERT_EQ(rebuild.calls().size(), 1u);
  EXPECT_EQ(rebuild.calls()[0].r[0], target);
  const u32 operands[] = {32, 40, 48, 76, 104};
  for (u32 k = 0; k < 5; ++k) EXPECT_EQ(rebuild.calls()[0].r[1 + k], op + operands[k]) << k;
  resolve.Returns(0);
  EXPECT_EQ(flow::Class534OpExecute(g, op), kDefault);
  EXPECT_EQ(rebuild.calls().size(), 1u) << "no target: nothing rebuilt";
}

}  // namespace
}  // namespace corvale::guest::script::testing
