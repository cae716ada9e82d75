// The object tick over a synthetic child tree, the ring sweeps and the owner
// hook slot, with recording fakes for the routines they reach.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "guest/script/model/model.h"
#include "guest/script/tests/world_fixture.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using Log = std::vector<std::string>;
using guest::testing::FakeFunction;
using testing::kDefault;
// The scaling cases expect these two limits where a product doesn't fit an s32. A NaN product is
// expected to give kMin, as a large negative one does.
constexpr s32 kMin = std::numeric_limits<s32>::min();
constexpr s32 kMax = std::numeric_limits<s32>::max();

// Fixture for the object tick, the ring sweeps and the owner hook slot. The routines they reach
// are bound to logging fakes, so a test checks the order of calls through the log and the
// arguments through each fake's recorded calls. A fake given its own action with Does no longer
// writes its default log line, so an action that needs one pushes it itself.
class ObjectTickTest : public testing::WorldTest {
 protected:
  // The base fixture is set up first, because the fakes are bound into the environment it
  // prepares.
  void SetUp() override {
    WorldTest::SetUp();
    Logged(AddressOf(guest::script::routine::WorldEntityStepFade), "finish");
    Logged(AddressOf(guest::script::routine::SetFlagAndPackMessage), "set flag");
    Logged(AddressOf(guest::script::routine::LookupRegisteredAndCall), "lookup post");
    Logged(AddressOf(guest::script::routine::PackMessageForGlobalEntry), "global post");
    // The third argument to Logged is the value the fake returns. The attach step must hand this
    // event on to the delivery, where the attach test looks for it.
    Logged(AddressOf(guest::script::routine::AttachWorldPrimaryObject), "attach", kEvent);
    Logged(AddressOf(guest::script::routine::ResolveHandleAt88), "deliver");
    Logged(AddressOf(guest::render::routine::ApplyFlaggedFloatRecord), "apply");
    // The last argument is how many call arguments go into the log line. With 3 a line reads
    // "change flags e0 1 0", and with 0, as for the pending fake below, it is the bare label.
    Logged(AddressOf(guest::render::routine::FlaggedEntryChangeFlags), "change flags", 0, 0, 3);
    Logged(AddressOf(guest::script::routine::FinishEntryScan), "expire A");
    Logged(AddressOf(guest::script::routine::ScanEntriesOfHolder), "expire B");
    Logged(AddressOf(guest::script::routine::FindSelectedLeafItem), "counted record", kCountedRecord);
    Logged(AddressOf(guest::script::routine::ResolveSelectedSlotObject), "slot object", kSlotObject);
    Logged(AddressOf(guest::script::routine::ApplyTransformRecord), "restore link");
    Logged(AddressOf(guest::script::routine::EventTargetRecordTick), "hook slot");
    Logged(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate", 0, kDefault);
    Logged(AddressOf(guest::script::routine::Class717DynamicCast), "cast");
    // The answer comes from the set that the test fills. Since this action pushes nothing,
    // activity queries leave no trace in the log, and the refresh tests can compare the whole log
    // with a single "pending".
    Logged(AddressOf(guest::script::routine::IsObjectActive), "active").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = active.contains(c.r3.u32) ? 1 : 0;
    });
    Logged(AddressOf(guest::script::routine::KillObject), "kill");
    Logged(AddressOf(guest::script::routine::ProcessPendingObjects), "pending", 0, 0, 0);
  }
  // The step travels as a 32-bit register pattern, so a negative step such as -7 goes through u32
  // unchanged and is read back as signed by the tick.
  void Tick(u32 object, s32 step) { env.Call(AddressOf(guest::script::routine::TickWorldObject), object, static_cast<u32>(step)); }
  // The step that the fade step received for `object`.
  s32 FinishedStep(u32 object) {
    // The recorded calls pile up over the cases of a test and the first match wins. That works as
    // long as each case builds its own objects and looks them up by address.
    for (const auto& call : Fake(AddressOf(guest::script::routine::WorldEntityStepFade)).calls()) {
      if (call.r[0] == object) return static_cast<s32>(call.r[1]);
    }
    // ADD_FAILURE marks the test as failed but does not leave it, so the 0 returned below keeps
    // the caller running.
    ADD_FAILURE() << "no finish for " << NameOf(object);
    return 0;
  }

  // Made-up results of the fakes. They are told apart by value alone, so a test can see which one
  // the tick passed on to a later call.
  static constexpr u32 kEvent = 0x40F00000;
  static constexpr u32 kCountedRecord = 0x40F00100;
  static constexpr u32 kSlotObject = 0x40F00200;
  // Addresses of the objects for which the activity fake answers 1. Tests with several cases clear
  // it before each one.
  std::set<u32> active;
};

// ---------------------------------------------------------------------------
// Scaled steps

TEST_F(ObjectTickTest, ScalesTheStepDownTheTreeWithTruncationAndSaturation) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The scale applies to the step the object receives, and the child then gets the parent's scaled
  // step. So 10 at 0.5 gives 5, and 5 at 0.5 gives 2.5, cut to 2.
  struct Case {
    s32 step;
    float scale, child_scale;
    s32 scaled, child_scaled;
  };
  // Conversion cuts toward zero: -7 at 0.5 is -3.5 and gives -3, where rounding down would give
  // -4. 10 times 1e10 is past the s32 range and stops at kMax, and a child at scale 1 must keep
  // that limit without wrapping.
  const Case cases[] = {
      {10, 0.5f, 0.5f, 5, 2},        {10, nan, 1.0f, kMin, kMin}, {10, 1e10f, 1.0f, kMax, kMax},
      {10, -1e10f, 1.0f, kMin, kMin}, {-7, 0.5f, 1.0f, -3, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.step << " x " << c.scale);
    const u32 parent = NewObject("parent", flow::kFlagTicked | flow::kFlagSetUp, c.scale);
    const u32 child = NewObject("child", flow::kFlagTicked | flow::kFlagSetUp, c.child_scale);
    LinkChildren(parent, {child});
    Tick(parent, c.step);
    EXPECT_EQ(FinishedStep(parent), c.scaled);
    EXPECT_EQ(FinishedStep(child), c.child_scaled);
    // The tick counter of a new object grows by the scaled step, so after one tick it equals the
    // step that the fade routine received.
    EXPECT_EQ(g.Read<s32>(parent + offsetof(flow::WorldObject, ticks)), c.scaled);
    EXPECT_EQ(g.Read<s32>(child + offsetof(flow::WorldObject, ticks)), c.child_scaled);
    EXPECT_NE(Flags(child) & flow::kFlagTickedThisFrame, 0u);
  }
}

TEST_F(ObjectTickTest, AnObjectThatIsNotTickedIsLeftAsItIs) {
  // The object lacks kFlagTicked although an attach is pending, while its child does have the
  // flag. An empty log therefore also proves that the tick did not go down to the child.
  const u32 object = NewObject("object", flow::kFlagAttachPending);
  const u32 child = NewObject("child", flow::kFlagTicked);
  LinkChildren(object, {child});
  // Comparing a copy of the object's bytes catches a write to any field in that range, including
  // flags and counters that no other check here names.
  std::vector<u8> before(base + object, base + object + 1024);
  Tick(object, 10);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(std::memcmp(before.data(), base + object, 1024), 0);
}

// ---------------------------------------------------------------------------
// Ownership notification

TEST_F(ObjectTickTest, PostsTheOwnershipNotificationByTheFilterAndFlags) {
  struct Case {
    const char* name;
    u32 filter;
    s32 local;
    s8 participant;
    u32 flags;
    s8 state;
    bool parented;
    const char* posted;  // "" for nothing
    u32 kind;
    bool latched;
  };
  // The filter word picks the route for a post: 0x5 uses the registered lookup, 0x3 the global
  // entry, and a bare 0x1 sets the latch without sending. With 0x0 or the 0x8 bit nothing happens.
  // The flag bits 0x4000 and 0x8000 together give kind 2, while 0x4000 alone gives kind 0.
  const Case cases[] = {
      {"filter off", 0x0, 1, 1, 0x6000, -1, false, "", 0, false},
      {"quiet", 0x9, 1, 1, 0x6000, -1, false, "", 0, false},
      {"waiting", 0x5, 1, 1, 0x44000, 0, false, "", 0, false},
      {"another participant", 0x5, 1, 2, 0x4000, 0, false, "", 0, false},
      {"handed to participant 0", 0x1, 1, 1, 0x2000, -1, false, "set flag", 0, false},
      {"parented: posts", 0x5, 1, 1, 0x6000, -1, true, "lookup post", 0, true},
      {"local 0: posts", 0x5, 0, 0, 0x6000, -1, false, "lookup post", 0, true},
      {"both bits: kind 2", 0x5, 1, 1, 0xC000, 0, false, "lookup post", 2, true},
      {"one bit: kind 0", 0x5, 1, 1, 0x4000, 0, false, "lookup post", 0, true},
      {"confirm mode: global entry", 0x3, 1, 1, 0x4000, 0, false, "global post", 0, true},
      {"filter only: latched, nothing sent", 0x1, 1, 1, 0x4000, 0, false, "", 0, true},
      {"already sent", 0x5, 1, 1, 0x5000, 0, false, "", 0, true},
      {"no gate bit", 0x5, 1, 1, 0x0, 0, false, "", 0, false},
  };
  // An arbitrary peer id, picked so that it can be recognised as the third argument of the "set
  // flag" call.
  g.Write<u32>(guest::core::title::kGlobalPeerId, 0x5151);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    g.Write<u32>(guest::core::title::kNetModeWord, c.filter);
    g.Write<s32>(guest::script::title::kLocalParticipant, c.local);
    const u32 object = NewObject("object", flow::kFlagTicked | flow::kFlagSetUp | c.flags);
    g.Write<s8>(object + offsetof(flow::WorldObject, participant), c.participant);
    g.Write<s8>(object + offsetof(flow::WorldObject, state_byte), c.state);
    if (c.parented) g.Write<u32>(object + offsetof(flow::WorldObject, parent), NewObject("parent"));
    // Registers the object under a live handle. The posted message must carry this handle, not the
    // object's address.
    const u32 handle = Live(object, 9);
    u32 message_descriptor = 0, message_handle = 0, message_byte = 0;
    // The actions are installed again for every case because they write to locals of the current
    // iteration. They copy the message while the call is running, without relying on its memory
    // staying intact afterwards. The message holds a descriptor word at 0, a handle at 4 and a
    // byte at 8.
    for (u32 at : {AddressOf(guest::script::routine::LookupRegisteredAndCall), AddressOf(guest::script::routine::PackMessageForGlobalEntry)}) {
      Fake(at).Does([&, at](PPCContext& ctx, u8*) {
        log.push_back(at == AddressOf(guest::script::routine::LookupRegisteredAndCall) ? "lookup post object" : "global post object");
        message_descriptor = g.Read<u32>(ctx.r4.u32);
        message_handle = g.Read<u32>(ctx.r4.u32 + 4);
        message_byte = g.Read<u8>(ctx.r4.u32 + 8);
      });
    }
    Tick(object, 1);
    const std::string posted = c.posted;
    // The three routes exclude one another, so the sum must be exactly one when a post is
    // expected. Checking the expected route alone would miss a second message sent by another.
    EXPECT_EQ(Count("set flag object") + Count("lookup post object") + Count("global post object"),
              posted.empty() ? 0u : 1u);
    if (!posted.empty()) {
      EXPECT_EQ(Count(posted + " object"), 1u);
    }
    if (posted == "set flag") {
      const auto& call = Fake(AddressOf(guest::script::routine::SetFlagAndPackMessage)).calls().back();
      EXPECT_EQ(call.r[1], 0u);
      EXPECT_EQ(call.r[2], 0x5151u);
    }
    if (posted == "lookup post" || posted == "global post") {
      const auto& call = Fake(posted == "lookup post" ? AddressOf(guest::script::routine::LookupRegisteredAndCall) : AddressOf(guest::script::routine::PackMessageForGlobalEntry))
                             .calls()
                             .back();
      EXPECT_EQ(call.r[0], c.kind);
      EXPECT_EQ(call.r[2], 1u);
      EXPECT_EQ(call.r[3], 0u);
      EXPECT_EQ(message_descriptor, guest::script::title::kOwnershipMessage);
      EXPECT_EQ(message_handle, handle);
      EXPECT_EQ(message_byte, 1u);
    }
    // The latch must be set after a post and also in the case that latches without sending. The
    // "set flag" route leaves it clear, so that route does not count as sent.
    EXPECT_EQ((Flags(object) & flow::kFlagOwnershipSent) != 0, c.latched || (c.flags & flow::kFlagOwnershipSent));
  }
}

// ---------------------------------------------------------------------------
// Attach step and first tick

TEST_F(ObjectTickTest, TheAttachStepDeliversToTheHookHolderAndMayStopTheTick) {
  // A recognisable session value, expected as the second argument of the attach call.
  g.Write<u32>(guest::core::title::kCurrentSession, 0x40E00000);
  // Both runs share the same path up to the delivery. In the second run the delivery itself clears
  // kFlagTicked, which shows that the tick reads the flags again after the call.
  for (const bool stops : {false, true}) {
    SCOPED_TRACE(stops);
    log.clear();
    const u32 object = NewObject("object", flow::kFlagTicked | flow::kFlagSetUp | flow::kFlagAttachPending);
    u32 context_object = 0, context_byte = 0;
    float param = 0;
    // The context and parameter records are read inside the call, while the pointers in r6 and r7
    // are in use. The context has the object at 0 and a byte at 24; the parameter has a float at
    // 8.
    Fake(AddressOf(guest::script::routine::ResolveHandleAt88)).Does([&](PPCContext& c, u8*) {
      log.push_back("deliver");
      context_object = g.Read<u32>(c.r6.u32);
      context_byte = g.Read<u8>(c.r6.u32 + 24);
      param = g.Read<float>(c.r7.u32 + 8);
      if (stops) g.Write<u32>(object + offsetof(flow::WorldObject, flags), Flags(object) & ~flow::kFlagTicked);
    });
    Tick(object, 4);
    // The attach call must come before everything else. Its first argument has no registered name,
    // so the log shows it as a plain number, which is rebuilt here from the recorded call.
    EXPECT_EQ(log.front(), "attach " + std::to_string(Fake(AddressOf(guest::script::routine::AttachWorldPrimaryObject)).calls().back().r[0]));
    EXPECT_EQ(Fake(AddressOf(guest::script::routine::AttachWorldPrimaryObject)).calls().back().r[1], 0x40E00000u);
    EXPECT_EQ(Fake(AddressOf(guest::script::routine::AttachWorldPrimaryObject)).calls().back().r[2], 12u);
    const auto& deliver = Fake(AddressOf(guest::script::routine::ResolveHandleAt88)).calls().back();
    EXPECT_EQ(deliver.r[0], object);
    EXPECT_EQ(deliver.r[1], 1u);
    EXPECT_EQ(deliver.r[2], kEvent);
    EXPECT_EQ(context_object, object);
    EXPECT_EQ(context_byte, 1u);
    EXPECT_EQ(param, testing::kDefault);
    // The pending flag is cleared even when the delivery stops the tick, so the attach step does
    // not run again on a later tick.
    EXPECT_EQ(Flags(object) & flow::kFlagAttachPending, 0u);
    EXPECT_EQ(Count("finish object"), stops ? 0u : 1u);
    // A stopped tick leaves before the tick counter advances and before the fade step, so the
    // counter stays at 0 instead of becoming 4.
    EXPECT_EQ(g.Read<s32>(object + offsetof(flow::WorldObject, ticks)), stops ? 0 : 4);
  }
}

// The attached object's definitions and the object's timed lists: element i
// of the object's lists goes with definition i; a list longer than the
// definitions is used only as far as both go.
class TimedListsTest : public ObjectTickTest {
 protected:
  // Builds one definition: the tick count at which it starts and the handle it refers to. A handle
  // of 0 makes a definition that names nothing.
  u32 Definition(s32 start, u32 handle) {
    const u32 definition = env.Alloc(64);
    g.Write<u32>(definition + offsetof(flow::TimedDefinition, handle), handle);
    g.Write<s32>(definition + offsetof(flow::TimedDefinition, start), start);
    return definition;
  }
  // Builds a float record entry with its own handle, which is separate from the handle in the
  // paired definition. Registering the name lets log lines say "apply e0" instead of an address.
  u32 Entry(const std::string& name, u32 handle) {
    const u32 entry = env.Alloc(256 + 16);
    g.Write<u32>(entry + offsetof(flow::FloatRecordEntry, handle), handle);
    names[entry] = name;
    return entry;
  }
  // The object starts without kFlagSetUp, so its first tick takes the set-up path unless a test
  // sets the flag. The attached object is referenced through a live handle, which the stale test
  // later breaks.
  void SetUp() override {
    ObjectTickTest::SetUp();
    target = Live(NewObject("target"), 3);
    attached = NewObject("attached");
    object = NewObject("object", flow::kFlagTicked);
    g.Write<u32>(object + offsetof(flow::WorldObject, attached), Live(attached, 4));
  }
  // target is a handle, while attached and object are guest addresses. Mixing them up would still
  // compile, as all three are u32.
  u32 target = 0, attached = 0, object = 0;
};

TEST_F(TimedListsTest, TheFirstTickSetsUpThePartAndTheStartedFloatRecords) {
  // With the counter at 50 and a step of 0 the tick crosses no start times, so every record
  // applied here comes from the first-tick set-up. A start of 50 counts as started and 51 does
  // not.
  g.Write<s32>(object + offsetof(flow::WorldObject, ticks), 50);
  g.Write<u32>(attached + offsetof(flow::AttachedObject, float_definitions),
               Counted({Definition(50, target), Definition(0, target), Definition(51, target), Definition(0, 0)}));
  const u32 live_entry = Entry("e0", target);
  g.Write<u32>(object + offsetof(flow::WorldObject, float_records),
               Counted({live_entry, Entry("e1", 0), Entry("e2", target), Entry("e3", target), Entry("e4", target)}));
  Tick(object, 0);
  EXPECT_EQ(Count("part set-up object.part"), 1u);
  EXPECT_EQ(part_setup->calls()[0].r[1], 3u);
  EXPECT_EQ(part_setup->calls()[0].r[2], 0u);
  EXPECT_NE(Flags(object) & flow::kFlagSetUp, 0u);
  // e0 and e1 have started and their definitions' handles live; e2 starts
  // later, e3's definition names nothing and e4 has no definition.
  EXPECT_EQ(Count("apply e0") + Count("apply e1"), 2u);
  EXPECT_EQ(Count("apply e2") + Count("apply e3") + Count("apply e4"), 0u);
  const auto& apply = Fake(AddressOf(guest::render::routine::ApplyFlaggedFloatRecord)).calls();
  // The record is applied with the handle from the definition, and the argument after it is the
  // index in the list. That is why e1 is applied although its own handle is 0.
  EXPECT_EQ(apply[0].r[1], target);
  EXPECT_EQ(apply[0].r[2], 0u);
  EXPECT_EQ(apply[1].r[2], 1u);
  EXPECT_EQ(apply[0].f[0], testing::kDefault);
  // Only an entry whose own handle is live has its flag set.
  EXPECT_EQ(Count("change flags e0 1 0"), 1u);
  EXPECT_TRUE(Only("change flags e1").empty());

  // The second tick finds kFlagSetUp already set, so the part must not be set up again.
  log.clear();
  Tick(object, 0);
  EXPECT_EQ(Count("part set-up object.part"), 0u);
}

TEST_F(TimedListsTest, StartTimesCrossedByTheTickRestoreLinksAndApplyRecords) {
  // Setting kFlagSetUp skips the first-tick path and leaves just the crossing of start times. The
  // step of 10 takes the counter from 20 to 30, and a start counts when it is at least 20 and
  // below 30.
  g.Write<u32>(object + offsetof(flow::WorldObject, flags), flow::kFlagTicked | flow::kFlagSetUp);
  g.Write<s32>(object + offsetof(flow::WorldObject, ticks), 20);
  // Crossed: 20 (old) and 29; not: 30 (new), 19, and a link of 0.
  g.Write<u32>(attached + offsetof(flow::AttachedObject, node_definitions),
               Counted({Definition(20, 0), Definition(29, 0), Definition(30, 0), Definition(19, 0), Definition(25, 0)}));
  // There are six links for five definitions, so the last link has no partner. The fifth has a
  // definition starting at 25, inside the window, but a link of 0 is passed over.
  g.Write<u32>(object + offsetof(flow::WorldObject, node_links), Counted({1, 1, 1, 1, 0, 1}));
  g.Write<u32>(attached + offsetof(flow::AttachedObject, float_definitions),
               Counted({Definition(25, target), Definition(25, 0), Definition(40, target)}));
  g.Write<u32>(object + offsetof(flow::WorldObject, float_records), Counted({Entry("e0", 0), Entry("e1", target), Entry("e2", target)}));
  Tick(object, 10);
  // The second argument is the index of the link, so 0 and 1 stand for the starts 20 and 29, in
  // list order.
  std::vector<u64> restored;
  for (const auto& call : Fake(AddressOf(guest::script::routine::ApplyTransformRecord)).calls()) restored.push_back(call.r[1]);
  EXPECT_EQ(restored, (std::vector<u64>{0, 1}));
  // Just e0 qualifies. The definition of e1 starts at 25 as well but has no handle, and e2 starts
  // at 40, after the window.
  EXPECT_EQ(Fake(AddressOf(guest::render::routine::ApplyFlaggedFloatRecord)).calls().size(), 1u);
  // A record applied on crossing its start gets -1 in place of the list index that the first tick
  // passes. The cast keeps the low 32 bits, so the upper half of the recorded register does not
  // matter.
  EXPECT_EQ(static_cast<u32>(Fake(AddressOf(guest::render::routine::ApplyFlaggedFloatRecord)).calls()[0].r[2]), 0xFFFFFFFFu);
  EXPECT_EQ(Count("apply e0"), 1u);
  EXPECT_EQ(Count("change flags e0 1 0"), 1u);  // whatever its own handle
}

// With a live attached object this record would qualify on the first tick, since its start of 0 is
// not after the counter. The broken handle is the one thing that holds it back.
TEST_F(TimedListsTest, AStaleAttachedObjectPairsNothing) {
  g.Write<u32>(attached + offsetof(flow::AttachedObject, float_definitions), Counted({Definition(0, target)}));
  g.Write<u32>(object + offsetof(flow::WorldObject, float_records), Counted({Entry("e0", target)}));
  g.Write<u32>(attached + offsetof(flow::WorldObject, own_handle), 0);  // stale
  Tick(object, 5);
  EXPECT_TRUE(Fake(AddressOf(guest::render::routine::ApplyFlaggedFloatRecord)).calls().empty());
}

// ---------------------------------------------------------------------------
// Timers, counters, hook slot, records and elements

TEST_F(ObjectTickTest, TimersCountDownAndExpireByTheirConditions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Three outcomes of looking for a condition: no record from the cast, a record whose word at 192
  // is zero, and a record with an element to evaluate.
  enum Condition { kNone, kNoElement, kElement };
  struct Case {
    const char* name;
    s32 reload_b, countdown_b, reload_a, countdown_a;
    Condition condition;
    float result;
    bool expire_b, expire_a;
    s32 countdown_b_after, countdown_a_after;
  };
  // Every case ticks by 10. A timer with a reload of 0 does not count down, which is why countdown
  // A stays at 3 in the first row. Yet timer B still expires when its countdown is already
  // negative.
  const Case cases[] = {
      {"B runs out", 5, 8, 0, 3, kNone, 0, true, false, -2, 3},
      {"B without reload, already out", 0, -1, 0, 0, kNone, 0, true, false, -1, 0},
      {"A still running", 0, 0, 20, 15, kElement, 0, false, false, 0, 5},
      {"A out, no condition record", 0, 0, 20, 5, kNone, 0, false, false, 0, -5},
      {"A out, condition without element", 0, 0, 20, 5, kNoElement, 0, false, true, 0, -5},
      {"A out, condition holds: reload", 0, 0, 20, 5, kElement, testing::kDefault, false, false, 0, 20},
      {"A out, condition fails", 0, 0, 20, 5, kElement, 0.0f, false, true, 0, -5},
      {"A out, condition NaN", 0, 0, 20, 5, kElement, nan, false, true, 0, -5},
      // A countdown that reaches 0 has not run out; a reload of 1 counts.
      {"B at 0 with a reload of 1", 1, 10, 0, 3, kNone, 0, false, false, 0, 3},
      {"A at 0 with a reload of 1", 0, 0, 1, 10, kElement, 0.0f, false, false, 0, 0},
  };
  const u32 condition = env.Alloc(256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    const u32 object = NewObject("object", flow::kFlagTicked | flow::kFlagSetUp);
    const u32 timers = env.Alloc(256);
    g.Write<u32>(object + offsetof(flow::WorldObject, timers), timers);
    g.Write<s32>(timers + offsetof(flow::TimerRecord, reload_a), c.reload_a);
    g.Write<s32>(timers + offsetof(flow::TimerRecord, countdown_a), c.countdown_a);
    g.Write<s32>(timers + offsetof(flow::TimerRecord, reload_b), c.reload_b);
    g.Write<s32>(timers + offsetof(flow::TimerRecord, countdown_b), c.countdown_b);
    g.Write<u32>(condition + 192, c.condition == kElement ? 1 : 0);
    // The cast must receive what the counted-record fake returned. Its answer is left in r3, where
    // 0 means that the record is not a condition.
    Fake(AddressOf(guest::script::routine::Class717DynamicCast)).Returns(0).Does([&](PPCContext& ctx, u8*) {
      EXPECT_EQ(ctx.r3.u32, kCountedRecord);
      ctx.r3.u64 = c.condition == kNone ? 0 : condition;
    });
    u32 second = 0;
    // The evaluation gets the address 184 bytes into the condition, and the second word of its
    // argument record must be the slot object. The value placed in f1 decides whether the
    // condition holds.
    Fake(AddressOf(guest::script::routine::EvaluateFloatElement)).Does([&](PPCContext& ctx, u8*) {
      log.push_back("evaluate");
      EXPECT_EQ(ctx.r3.u32, condition + 184);
      second = g.Read<u32>(ctx.r4.u32 + 4);
      ctx.f[1] = c.result;
    });
    Tick(object, 10);
    EXPECT_EQ(Count("expire B object"), c.expire_b ? 1u : 0u);
    EXPECT_EQ(Count("expire A object"), c.expire_a ? 1u : 0u);
    EXPECT_EQ(g.Read<s32>(timers + offsetof(flow::TimerRecord, countdown_b)), c.countdown_b_after);
    EXPECT_EQ(g.Read<s32>(timers + offsetof(flow::TimerRecord, countdown_a)), c.countdown_a_after);
    // The slot object can be checked only in cases that reached the evaluation; otherwise second
    // is still 0.
    if (Count("evaluate") != 0) {
      EXPECT_EQ(second, kSlotObject);
    }
  }
}

TEST_F(ObjectTickTest, CountersAdvanceByTheScaledStep) {
  // A step of 10 at scale 0.5 adds 5 to each counter, so 1 becomes 6, the -5 stored as 0xFFFFFFFB
  // becomes 0, and 7 becomes 12. The empty list in the middle must not end the walk.
  const u32 object = NewObject("object", flow::kFlagTicked | flow::kFlagSetUp, 0.5f);
  const u32 first = Counted({1, 0xFFFFFFFB});
  const u32 second = Counted({7}, 0xC0000000);  // flag bits are not part of the count
  g.Write<u32>(object + offsetof(flow::WorldObject, counters), Counted({first, 0, second}));
  Tick(object, 10);
  EXPECT_EQ(g.Read<s32>(first), 6);
  EXPECT_EQ(g.Read<s32>(first + 4), 0);
  EXPECT_EQ(g.Read<s32>(second), 12);
}

TEST_F(ObjectTickTest, TheHookSlotTicksUnlessEmptyOrSpentWithoutATickHook) {
  struct Case {
    u32 hook;
    u8 flags;
    s32 countdown;
    bool ticked;
  };
  // The slot is skipped when the hook is 0, or when flag 0x2 is set and the countdown is below 0.
  // A countdown of 0 still ticks, and without flag 0x2 even -9 does.
  const Case cases[] = {
      {0, 0, 5, false}, {0x40D00000, 0x2, -1, false}, {0x40D00000, 0x2, 0, true}, {0x40D00000, 0x0, -9, true}};
  size_t ticks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hook << " " << int{c.flags} << " " << c.countdown);
    log.clear();
    const u32 object = NewObject("object", flow::kFlagTicked | flow::kFlagSetUp, 2.0f);
    g.Write<u32>(object + offsetof(flow::WorldObject, hook_slot), c.hook);
    g.Write<u8>(object + offsetof(flow::WorldObject, hook_slot) + offsetof(flow::HookSlot, flags), c.flags);
    g.Write<s32>(object + offsetof(flow::WorldObject, hook_slot) + offsetof(flow::HookSlot, countdown), c.countdown);
    Tick(object, 3);
    // The fake's calls are not cleared between cases, so each case compares the new total with the
    // total left by the one before.
    const size_t before = ticks;
    ticks = Fake(AddressOf(guest::script::routine::EventTargetRecordTick)).calls().size();
    ASSERT_EQ(ticks - before, c.ticked ? 1u : 0u);
    if (c.ticked) {
      const auto& call = Fake(AddressOf(guest::script::routine::EventTargetRecordTick)).calls().back();
      // The routine receives the address of the slot inside the object, the step scaled from 3 to
      // 6, and a context whose first word is the object.
      EXPECT_EQ(call.r[0], object + offsetof(flow::WorldObject, hook_slot));
      EXPECT_EQ(call.r[1], 6u);
      EXPECT_EQ(g.Read<u32>(call.r[2]), object);
    }
  }
}

TEST_F(ObjectTickTest, TheSelectedRecordAndTheUpdatableElementsGetTheScaledStep) {
  // These two fakes are bound to no fixed address. They are reached through the method slots of
  // the objects built below, the way the tick makes its indirect calls.
  FakeFunction& record_tick = Logged(0, "record tick");
  FakeFunction& element_update = Logged(0, "element update");
  const u32 object = NewObject("object", flow::kFlagTicked | flow::kFlagSetUp, 0.5f);
  const u32 record = Object({{flow::kSlotChildRecordTick, &record_tick}}, 64);
  // The first record is empty and the selection is 1, so a tick that used the wrong index would
  // find no record to call.
  g.Write<u32>(object + offsetof(flow::WorldObject, child_records), Counted({0, record}));
  g.Write<s8>(object + offsetof(flow::WorldObject, selected_child), 1);
  const u32 runs = Object({{flow::kSlotElementUpdate, &element_update}}, 64);
  const u32 held = Object({{flow::kSlotElementUpdate, &element_update}}, 64);
  // A nonzero halfword at 48 holds an element back from its update. Both elements share one fake,
  // so a single call with runs as its first argument proves that held was skipped.
  g.Write<u16>(held + 48, 1);
  g.Write<u32>(object + offsetof(flow::WorldObject, elements), Counted({runs, 0, held}));
  Tick(object, 9);
  ASSERT_EQ(record_tick.calls().size(), 1u);
  // A step of 9 at scale 0.5 is 4.5, cut to 4, for the record as well as the element.
  EXPECT_EQ(record_tick.calls()[0].r[0], record);
  EXPECT_EQ(record_tick.calls()[0].r[1], 4u);
  ASSERT_EQ(element_update.calls().size(), 1u);
  EXPECT_EQ(element_update.calls()[0].r[0], runs);
  EXPECT_EQ(element_update.calls()[0].r[1], 4u);

  // The list has two records, so index 2 is the first one out of range. The call count staying at
  // 1 shows that nothing was read past the end.
  g.Write<s8>(object + offsetof(flow::WorldObject, selected_child), 2);  // past the records
  Tick(object, 9);
  EXPECT_EQ(record_tick.calls().size(), 1u);
}

// ---------------------------------------------------------------------------
// Children

TEST_F(ObjectTickTest, ChildrenAreTickedInRingOrderUnlessReparentedOrUnticked) {
  const u32 parent = NewObject("parent", flow::kFlagTicked | flow::kFlagSetUp);
  const u32 a = NewObject("a", flow::kFlagTicked | flow::kFlagSetUp);
  const u32 moved = NewObject("moved", flow::kFlagTicked | flow::kFlagSetUp);
  const u32 idle = NewObject("idle", flow::kFlagSetUp);
  const u32 b = NewObject("b", flow::kFlagTicked | flow::kFlagSetUp);
  LinkChildren(parent, {a, moved, idle, b});
  // moved stays in the ring, but its parent field now names another object. The tick compares that
  // field with itself as parent and skips the child.
  g.Write<u32>(moved + offsetof(flow::WorldObject, parent), NewObject("elsewhere"));
  Tick(parent, 1);
  Log finished;
  for (const auto& entry : log) {
    if (entry.starts_with("finish")) finished.push_back(entry);
  }
  // The parent's fade step runs after its children, so its line comes last. idle is missing
  // because it lacks kFlagTicked.
  EXPECT_EQ(finished, (Log{"finish a", "finish b", "finish parent"}));
}

// A chain of single children ticks through whatever is bound at the tick's
// address: here a fake that passes each call on to the linked body.
TEST_F(ObjectTickTest, AChainOfSingleChildrenTicksThroughTheBoundTick) {
  const u32 a = NewObject("a", flow::kFlagTicked | flow::kFlagSetUp);
  const u32 b = NewObject("b", flow::kFlagTicked | flow::kFlagSetUp, 0.5f);
  const u32 c = NewObject("c", flow::kFlagTicked | flow::kFlagSetUp);
  LinkChildren(a, {b});
  LinkChildren(b, {c});
  // The fake must call the linked body directly. A call through the tick's address would land in
  // the fake again and never reach the real code.
  PPCFunc* const linked = env.LinkedBody(AddressOf(guest::script::routine::TickWorldObject));
  Logged(AddressOf(guest::script::routine::TickWorldObject), "tick").Does([this, linked](PPCContext& ctx, u8* memory) {
    log.push_back("tick " + NameOf(ctx.r3.u32));
    linked(ctx, memory);
  });
  Tick(a, 4);
  // The ticks go down the chain and the fade steps come back up, so each object finishes after its
  // child. Three "tick" lines show that every level went through the bound address.
  EXPECT_EQ(log, (Log{"tick a", "tick b", "tick c", "finish c", "finish b", "finish a"}));
  EXPECT_EQ(FinishedStep(c), 2);
}

TEST_F(ObjectTickTest, AChildUnlinkedByAnEarlierChildStillTicksFromTheSnapshot) {
  const u32 parent = NewObject("parent", flow::kFlagTicked | flow::kFlagSetUp);
  const u32 a = NewObject("a", flow::kFlagTicked | flow::kFlagSetUp);
  const u32 b = NewObject("b", flow::kFlagTicked | flow::kFlagSetUp);
  LinkChildren(parent, {a, b});
  Fake(AddressOf(guest::script::routine::WorldEntityStepFade)).Does([&](PPCContext& c, u8*) {
    log.push_back("finish " + NameOf(c.r3.u32));
    // Pointing a's sibling link at itself drops b from the ring while the parent is still going
    // through its children. b's parent field is untouched, so b still counts as a child when its
    // turn comes.
    if (c.r3.u32 == a) g.Write<u32>(a + offsetof(flow::WorldObject, next_sibling), a);  // b leaves the ring
  });
  Tick(parent, 1);
  EXPECT_EQ(Count("finish b"), 1u);
}

// Rings longer than a handful share one host stack across the levels: the
// outer ring's children must come back intact after an inner ring's ticks,
// and a child unlinked during the ticks still ticks from the copy.
TEST_F(ObjectTickTest, LongRingsAtTwoLevelsTickEveryChildOnceInRingOrder) {
  const u32 parent = NewObject("parent", flow::kFlagTicked | flow::kFlagSetUp);
  std::vector<u32> outer, inner;
  for (int i = 0; i < 12; ++i) {
    outer.push_back(NewObject("o" + std::to_string(i), flow::kFlagTicked | flow::kFlagSetUp));
  }
  for (int i = 0; i < 10; ++i) {
    inner.push_back(NewObject("i" + std::to_string(i), flow::kFlagTicked | flow::kFlagSetUp));
  }
  LinkChildren(parent, outer);
  // The inner ring hangs on the third outer child, so o3 to o11 are still waiting in the copy
  // while the ten inner children tick.
  LinkChildren(outer[2], inner);
  Fake(AddressOf(guest::script::routine::WorldEntityStepFade)).Does([&](PPCContext& c, u8*) {
    log.push_back("finish " + NameOf(c.r3.u32));
    // o1 cuts the outer ring short after itself: o2..o11 leave it.
    if (c.r3.u32 == outer[1]) g.Write<u32>(outer[1] + offsetof(flow::WorldObject, next_sibling), outer[0]);
  });
  Tick(parent, 1);
  Log expected;
  // The inner children finish just before their own parent o2, and the outer order then carries on
  // at o3 although the ring was cut at o1.
  for (int i = 0; i < 12; ++i) {
    if (i == 2) {
      for (int k = 0; k < 10; ++k) expected.push_back("finish i" + std::to_string(k));
    }
    expected.push_back("finish o" + std::to_string(i));
  }
  expected.push_back("finish parent");
  EXPECT_EQ(Only("finish"), expected);
}

TEST_F(ObjectTickTest, AtMostAThousandChildrenTickPerObject) {
  const u32 parent = NewObject("parent", flow::kFlagTicked | flow::kFlagSetUp);
  std::vector<u32> children;
  // 200 more children than the limit. The shared name does no harm, because this test looks at
  // flags and not at the log.
  for (int i = 0; i < 1200; ++i) children.push_back(NewObject("child", flow::kFlagTicked | flow::kFlagSetUp));
  LinkChildren(parent, children);
  Tick(parent, 1);
  for (size_t i = 0; i < children.size(); ++i) {
    // An assertion that stops at the first wrong child keeps a shifted limit from printing
    // hundreds of failures. Indexes 0 to 999 must be ticked and 1000 onward left alone.
    ASSERT_EQ((Flags(children[i]) & flow::kFlagTickedThisFrame) != 0, i < 1000) << i;
  }
}

TEST_F(ObjectTickTest, ADeepChainStopsDescendingAtAThousandLevels) {
  std::vector<u32> chain;
  // Each object is the single child of the one before it, so the index in the chain is also the
  // depth, with the root at 0.
  for (int i = 0; i < 2000; ++i) {
    chain.push_back(NewObject("link", flow::kFlagTicked | flow::kFlagSetUp));
    if (i > 0) LinkChildren(chain[i - 1], {chain[i]});
  }
  // The guest stack pointer must be back at its old value after the deep descent, also on the path
  // where the depth limit cuts it off.
  const u32 stack_pointer = ctx.r1.u32;
  Tick(chain[0], 1);
  EXPECT_EQ(ctx.r1.u32, stack_pointer);
  for (size_t i = 0; i < chain.size(); ++i) {
    ASSERT_EQ((Flags(chain[i]) & flow::kFlagTickedThisFrame) != 0, i < 1000) << i;
  }
  // The cut does not outlive the call: the next tick reaches as deep again.
  Tick(chain[0], 1);
  // Index 999 is the deepest object within the limit. A counter of 2 after two steps of 1 means
  // that both calls reached it.
  EXPECT_EQ(g.Read<s32>(chain[999] + offsetof(flow::WorldObject, ticks)), 2);
}

// ---------------------------------------------------------------------------
// Ring sweeps

TEST_F(ObjectTickTest, KillsTheUnconfirmedMarkedObjectsOfParticipantZero) {
  // Three of the five objects must survive, each for one reason: confirmed has the confirmation
  // flag, foreign belongs to participant 1, and unmarked lacks the mark.
  const u32 kill = NewObject("kill", flow::kObjectMarked);
  const u32 confirmed = NewObject("confirmed", flow::kObjectMarked | flow::kFlagConfirmed);
  const u32 foreign = NewObject("foreign", flow::kObjectMarked);
  g.Write<s8>(foreign + offsetof(flow::WorldObject, participant), 1);
  const u32 unmarked = NewObject("unmarked");
  const u32 kill_too = NewObject("kill too", flow::kObjectMarked);
  SetRing({kill, confirmed, foreign, unmarked, kill_too});

  // The filter being on is not enough for this sweep. It needs the confirmation bit, so the first
  // call must leave the log empty.
  g.Write<u32>(guest::core::title::kNetModeWord, flow::kFilterOn);
  env.Call(AddressOf(guest::script::routine::KillUnflaggedMarkedObjects));
  EXPECT_TRUE(log.empty());

  g.Write<u32>(guest::core::title::kNetModeWord, flow::kFilterConfirm);
  env.Call(AddressOf(guest::script::routine::KillUnflaggedMarkedObjects));
  // The first word is the log label and the rest is the object's name. The kills follow ring
  // order, and the second one shows that the sweep goes on after a kill.
  EXPECT_EQ(log, (Log{"kill kill", "kill kill too"}));
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::KillObject)).calls()[0].r[1], 0u);
}

TEST_F(ObjectTickTest, RefreshesWaitingObjectsByTheirParentChains) {
  struct Case {
    const char* name;
    u32 filter;
    std::vector<std::pair<bool, bool>> parents;  // (active, waiting), nearest first
    bool stays;
  };
  // In default mode every parent must be active, which a top-level object meets because it has
  // none. In confirmation mode at least one parent must be active and no longer waiting, so a
  // top-level object fails. An inactive nearest parent does not end that search.
  const Case cases[] = {
      {"top level, default mode", 0x1, {}, true},
      {"top level, confirmation mode", 0x3, {}, false},
      {"all parents active", 0x1, {{true, true}, {true, false}}, true},
      {"one parent inactive", 0x1, {{true, false}, {false, false}}, false},
      {"confirm: an active settled parent", 0x3, {{false, false}, {true, false}}, true},
      {"confirm: only waiting or inactive parents", 0x3, {{true, true}, {false, false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    active.clear();
    const u32 object = NewObject("object", flow::kFlagWaiting);
    const u32 bystander = NewObject("bystander");
    // Walks upward from the object, linking each new parent to the one before it, so the first
    // pair in the list becomes the nearest parent.
    u32 child = object;
    for (const auto& [is_active, waiting] : c.parents) {
      const u32 parent = NewObject("parent", waiting ? flow::kFlagWaiting : 0);
      if (is_active) active.insert(parent);
      g.Write<u32>(child + offsetof(flow::WorldObject, parent), parent);
      child = parent;
    }
    // An object that is not waiting stands first, so the sweep has to pass over it to reach the
    // one under test.
    SetRing({bystander, object});
    g.Write<u32>(guest::core::title::kNetModeWord, c.filter);
    env.Call(AddressOf(guest::script::routine::RefreshPhaseObjects));
    EXPECT_EQ(Count("kill object"), c.stays ? 0u : 1u);
    // An object that stays loses its waiting flag. One that is killed keeps it, as the sweep makes
    // no further change to it and the kill fake does nothing.
    EXPECT_EQ((Flags(object) & flow::kFlagWaiting) == 0, c.stays);
    EXPECT_EQ(log.back(), "pending");
  }
}

TEST_F(ObjectTickTest, RefreshDoesNothingWithTheFilterOffAndStillProcessesAnEmptyRing) {
  const u32 object = NewObject("object", flow::kFlagWaiting);
  SetRing({object});
  // The confirmation bit without the on bit counts as filter off. The waiting object is left alone
  // and even the pending step is skipped.
  g.Write<u32>(guest::core::title::kNetModeWord, flow::kFilterConfirm);
  env.Call(AddressOf(guest::script::routine::RefreshPhaseObjects));
  EXPECT_TRUE(log.empty());
  // With the filter on, the pending step does not depend on finding objects, so an empty ring
  // still gives one "pending" line.
  SetRing({});
  g.Write<u32>(guest::core::title::kNetModeWord, flow::kFilterOn);
  env.Call(AddressOf(guest::script::routine::RefreshPhaseObjects));
  EXPECT_EQ(log, (Log{"pending"}));
}

// ---------------------------------------------------------------------------
// Owner hook slots

TEST_F(ObjectTickTest, AnOwnerHookSlotTicksOnlyForAnActiveOwner) {
  struct Case {
    bool owner_active;
    u32 hook;
    u8 flags;
    s32 countdown;
    bool ticked;
  };
  // The owner must be active before the slot is looked at. The slot then follows the same rule as
  // in the object tick: no hook, or flag 0x2 with a countdown below 0, means no call.
  const Case cases[] = {{false, 0x40D00000, 0, 5, false},
                        {true, 0, 0, 5, false},
                        {true, 0x40D00000, 0x2, -1, false},
                        {true, 0x40D00000, 0x2, 0, true},
                        {true, 0x40D00000, 0x0, 3, true}};
  const u32 owner = NewObject("owner");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.owner_active << " " << c.hook << " " << c.countdown);
    active.clear();
    if (c.owner_active) active.insert(owner);
    const u32 record = env.Alloc(64);
    // The record refers to its owner by the address stored at offset 4, and the activity check is
    // made on that object.
    g.Write<u32>(record + 4, owner);
    g.Write<u32>(record + offsetof(flow::OwnedRecord, hook_slot), c.hook);
    g.Write<u8>(record + offsetof(flow::OwnedRecord, hook_slot) + offsetof(flow::HookSlot, flags), c.flags);
    g.Write<s32>(record + offsetof(flow::OwnedRecord, hook_slot) + offsetof(flow::HookSlot, countdown), c.countdown);
    const size_t before = Fake(AddressOf(guest::script::routine::EventTargetRecordTick)).calls().size();
    env.Call(AddressOf(guest::script::routine::TickOwnerHookSlot), record, 7u);
    EXPECT_EQ(Fake(AddressOf(guest::script::routine::EventTargetRecordTick)).calls().size() - before, c.ticked ? 1u : 0u);
    if (c.ticked) {
      const auto& call = Fake(AddressOf(guest::script::routine::EventTargetRecordTick)).calls().back();
      EXPECT_EQ(call.r[0], record + offsetof(flow::OwnedRecord, hook_slot));
      // Unlike in the object tick, the step of 7 is passed on as it came, without a scale.
      EXPECT_EQ(call.r[1], 7u);
      // The context has the same shape as in the attach delivery, with the object at 0 and a byte
      // of 1 at 24. Here it names the owner and not the record that holds the slot.
      EXPECT_EQ(g.Read<u32>(call.r[2]), owner);
      EXPECT_EQ(g.Read<u8>(call.r[2] + 24), 1u);
      EXPECT_EQ(g.Read<float>(call.r[3] + 8), testing::kDefault);
    }
  }
}

}  // namespace
}  // namespace corvale::guest::script
