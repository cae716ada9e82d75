// The actor state op's eight actions on a synthetic actor record (list
// removal and insertion by priority, switch, stop, advance and the two
// conditional stops) and the controller op's two targets: one controller of
// an object's list with actions 0-5, and the attached-node elements under
// the global state's world objects.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/tests/classed_object_fixture.h"
#include "guest/script/keys/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::commands {
namespace {

using testing::kK0;
using testing::kK1;
namespace sr = guest::script::routine;
namespace rr = guest::render::routine;

// --- Actor state op --------------------------------------------------------------

// The fields of the actor's record the op reads and writes.
struct ActorRecord {
  // The order follows Read and the positional initialisers in the case tables, so a field moved
  // here silently shifts every expected record.
  s8 count, running;
  s16 steps;
  u32 state;
  s32 duration, ticks;
  // Comparing all the fields at once also catches a write to a field that the action should have
  // left alone.
  bool operator==(const ActorRecord&) const = default;
};
// Lets a failed comparison print the record's fields; the state is shown in hex so that it reads
// like the handles in the tables, such as 20002.
std::ostream& operator<<(std::ostream& os, const ActorRecord& r) {
  return os << fmt::format("{{count {} running {} steps {} state {:X} duration {} ticks {}}}", r.count, r.running, r.steps,
                           r.state, r.duration, r.ticks);
}

// The actor's record: one entry (its word names nothing, so that a scan
// started on it takes none) whose target is `target`; the current state
// `current` running with 3 steps done, duration 77 and counter 55.
class ActorStateOpTest : public testing::ClassedObjectTest {
 protected:
  // The base fixture must be set up first. The fakes capture this and read the members when
  // called, so a test changes an answer by assigning a member and needs no new fake.
  void SetUp() override {
    ClassedObjectTest::SetUp();
    op = env.Alloc(128);
    actor = env.Alloc(1024);
    Names(op + 16, actor);
    record = env.Alloc(256);
    current = env.Alloc(1024);
    next = env.Alloc(1024);
    named = env.Alloc(1024);
    other = env.Alloc(256);
    target = env.Alloc(1024);
    // The context is copied while the call is running, since its memory belongs to the caller and
    // need not hold the same values afterwards. The holder arrives in the first argument, which
    // ExitHolders reads from the recorded call.
    exits = &env.FakeAt(AddressOf(sr::EvaluateFloatElement), "exit element").Does([this](PPCContext& c, u8*) {
      exit_contexts.push_back({g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4), g.Read<u8>(c.r4.u32 + 24)});
    });
    env.FakeAt(AddressOf(sr::FindSelectedLeafItem), "top step").Does([this](PPCContext& c, u8*) { c.r3.u64 = top; });
    // The cast succeeds only for the two objects a test may put in top; any other pointer, null
    // included, comes back as 0.
    env.FakeAt(AddressOf(sr::Class717DynamicCast), "Class717 cast").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == named || c.r3.u32 == other ? c.r3.u32 : 0;
    });
    Prepare();
  }
  // Every object live and the record as described above.
  void Prepare() {
    // The low half of a handle is its slot in the handle table and the whole handle is kept in the
    // object at +68. So 0x20002 is found in slot 2, and the object there must carry 0x20002 as
    // well.
    const std::pair<u32, u32> live[] = {{actor, 0x10001}, {current, 0x20002}, {next, 0x30003}, {named, 0x40004}, {target, 0x50005}};
    for (const auto& [object, handle] : live) {
      g.Write<u32>(object + 68, handle);
      g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    }
    // The whole record is wiped because an earlier case may have left counters, list entries or a
    // selected index in it.
    for (u32 i = 0; i < 256; i += 4) g.Write<u32>(record + i, 0);
    g.Write<u32>(actor + 868, record);
    // The op's two state handles: +60 is the state a switch goes to, +64 the one that the step
    // actions compare with the top step and that the list actions insert.
    g.Write<u32>(op + 60, 0x30003);
    g.Write<u32>(op + 64, 0x40004);
    g.Write<s8>(record + 0, 1);
    g.Write<s8>(record + 1, 1);
    g.Write<s16>(record + 4, 3);
    g.Write<u32>(record + 8, 0x20002);
    g.Write<u32>(record + 60, 0x50005);
    g.Write<s32>(record + 192, 77);
    g.Write<s32>(record + 196, 55);
    // The fake's call list keeps growing across cases, so its present length marks where the next
    // case's calls begin.
    exit_mark = exits->calls().size();
    exit_contexts.clear();
  }
  // The exit elements run since the last Prepare.
  std::vector<u32> ExitHolders() const {
    std::vector<u32> out;
    for (size_t i = exit_mark; i < exits->calls().size(); ++i) out.push_back(static_cast<u32>(exits->calls()[i].r[0]));
    return out;
  }
  // Only the action code is written here; the other op fields keep what Prepare or the test has
  // put there.
  float Run(u32 code) {
    g.Write<u32>(op + 12, code);
    return env.Call<float>(AddressOf(routine::ActorStateOpExecute), op);
  }
  using Record = ActorRecord;
  Record Read() const {
    return {g.Read<s8>(record), g.Read<s8>(record + 1), g.Read<s16>(record + 4), g.Read<u32>(record + 8),
            g.Read<s32>(record + 192), g.Read<s32>(record + 196)};
  }
  // What an exit element is handed: the words at +0 and +4 of its context and the byte at +24. The
  // tests expect the actor, the target of the entry and 1.
  struct ExitContext {
    u32 subject, second;
    u8 flag;
    bool operator==(const ExitContext&) const = default;
  };

  // top is what the faked step search returns, with 0 for no step.
  u32 op = 0, actor = 0, record = 0, current = 0, next = 0, named = 0, other = 0, target = 0, top = 0;
  guest::testing::FakeFunction* exits = nullptr;
  size_t exit_mark = 0;
  std::vector<ExitContext> exit_contexts;
};

// Each case starts from the same running record, takes away or changes one thing, and checks the
// answer, the whole record and the exit element together.
TEST_F(ActorStateOpTest, StateActionsSwitchStopAndAdvanceOnlyAsTheirStateAndStepAllow) {
  // The top step relative to the op's own: none, the state named at op + 64, a different one, or
  // that different one with its holding byte set.
  enum Top { kNone, kGiven, kOther, kHolding };
  struct Case {
    const char* name;
    u32 code;
    s8 running;
    Top top;
    bool current, next, named;
    float result;
    bool exit;
    Record after;  // the record before: {1, running, 3, 0x20002, 77, 55}
  };
  const Record unchanged{1, 1, 3, 0x20002, 77, 55};
  // Pairs of rows mark the borders between the codes. With a running flag of -1 a switch runs no
  // exit element but a stop does. With no top step code 6 leaves the state alone while code 7
  // stops it, and code 5 at the given step takes the entry out, so the count drops from 1 to 0.
  const Case cases[] = {
      // A switch stores the ticks of 2.5 s in both counters and the new state,
      // then starts it (the scan clears the running flag and the steps).
      {"switch from a running state", 3, 1, kNone, true, true, true, kK1, true, {1, 0, 0, 0x30003, 150, 150}},
      {"switch from a state not running", 3, 0, kNone, true, true, true, kK1, false, {1, 0, 0, 0x30003, 150, 150}},
      {"switch from a negative running flag", 3, -1, kNone, true, true, true, kK1, false, {1, 0, 0, 0x30003, 150, 150}},
      {"switch without a current state", 3, 1, kNone, false, true, true, kK1, false, {1, 0, 0, 0x30003, 150, 150}},
      {"switch to a state that is gone", 3, 1, kNone, true, false, true, kK0, false, unchanged},
      {"stop", 4, 1, kNone, true, true, true, kK1, true, {1, 0, 0, 0x20002, 0, 0}},
      {"stop a negative running flag", 4, -1, kNone, true, true, true, kK1, true, {1, 0, 0, 0x20002, 0, 0}},
      {"stop a state not running", 4, 0, kNone, true, true, true, kK0, false, {1, 0, 3, 0x20002, 77, 55}},
      {"stop without a current state", 4, 1, kNone, false, true, true, kK0, false, unchanged},
      // Advancing past the last step ends the state: its test element runs
      // (the exit element's holder), its entry leaves and the counter is -1.
      {"advance at the given step", 5, 1, kGiven, true, true, true, kK1, true, {0, 1, 3, 0x20002, 77, -1}},
      {"advance at another step", 5, 1, kOther, true, true, true, kK1, false, unchanged},
      {"advance without a step", 5, 1, kNone, true, true, true, kK1, false, unchanged},
      {"advance to a state that is gone", 5, 1, kGiven, true, true, false, kK0, false, unchanged},
      {"advance a state not running", 5, 0, kGiven, true, true, true, kK0, false, {1, 0, 3, 0x20002, 77, 55}},
      {"stop at the given step", 6, 1, kGiven, true, true, true, kK1, true, {1, 0, 0, 0x20002, 77, -1}},
      {"stop at another step", 6, 1, kOther, true, true, true, kK1, false, unchanged},
      {"stop at a state that is gone", 6, 1, kGiven, true, true, false, kK0, false, unchanged},
      {"stop unless holding: it holds", 7, 1, kHolding, true, true, true, kK0, false, unchanged},
      {"stop unless holding: it does not", 7, 1, kOther, true, true, true, kK1, true, {1, 0, 0, 0x20002, 77, -1}},
      {"stop unless holding: no step", 7, 1, kNone, true, true, true, kK1, true, {1, 0, 0, 0x20002, 77, -1}},
      {"stop unless holding, without a current state", 7, 1, kNone, false, true, true, kK0, false, unchanged},
      {"code 8", 8, 1, kGiven, true, true, true, kK1, false, unchanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare();
    // Must follow Prepare, which sets the flag back to 1.
    g.Write<s8>(record + 1, c.running);
    SetValue(op + 68, 2.5f);
    // Emptying slot 2 makes the current state unreachable while the record still holds 0x20002,
    // which is why the unchanged rows keep that handle.
    if (!c.current) g.Write<u32>(guest::core::title::kHandleTable + 4 * 2, 0);
    if (!c.next) g.Write<u32>(guest::core::title::kHandleTable + 4 * 3, 0);
    // The slot of 0x40005 is filled, but by the target, whose handle is 0x50005. The lookup has to
    // compare the whole handle to see that the state is gone.
    if (!c.named) g.Write<u32>(op + 64, 0x40005);
    // Written in every case because Prepare does not touch this object, so a 1 from a holding case
    // would otherwise stay.
    g.Write<u8>(other + 181, c.top == kHolding ? 1 : 0);
    top = c.top == kGiven ? named : c.top == kNone ? 0 : other;
    EXPECT_EQ(Run(c.code), c.result);
    EXPECT_EQ(Read(), c.after);
    // The holder lies inside the state that is current before the action, at +96, even when a
    // switch has since replaced that state in the record.
    EXPECT_EQ(ExitHolders(), c.exit ? std::vector<u32>{current + 96} : std::vector<u32>{});
    if (c.exit) {
      EXPECT_EQ(exit_contexts, (std::vector<ExitContext>{{actor, target, 1}}));
    }
  }
}

// The duration in seconds is multiplied by 60, truncated toward zero and stored in both counters.
// Values outside the signed 32-bit range end at its limits, for example 1e10 * 60 = 6e11 at the
// maximum, and NaN gives the minimum.
TEST_F(ActorStateOpTest, SwitchTicksAreTheDurationAtTheTickRateSaturated) {
  struct Case {
    bool set;
    float seconds;
    s32 ticks;
  };
  const Case cases[] = {
      {false, 0, -7},  // an empty duration is K0 seconds: -0.125 * 60, truncated
      {true, 2.5f, 150},
      {true, 0.0f, 0},
      {true, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<s32>::min()},
      {true, 1e10f, std::numeric_limits<s32>::max()},
      {true, -1e10f, std::numeric_limits<s32>::min()},
  };
  // The record is not prepared again between cases: a switch also works from the state the
  // previous one left, and both counters are overwritten each time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    // A null element pointer is not the same as an element holding 0: the first gives -7 ticks,
    // the second 0.
    if (c.set) SetValue(op + 68, c.seconds);
    else g.Write<u32>(op + 68, 0);
    EXPECT_EQ(Run(3), kK1);
    EXPECT_EQ(g.Read<s32>(record + 192), c.ticks);
    EXPECT_EQ(g.Read<s32>(record + 196), c.ticks);
  }
}

// The list starts with states 101 to 104, priorities 1, 2, 2, 5 and selected index 3. Each action
// must keep the state, target and priority arrays in step and move the selected index along with
// the entries in front of it.
TEST_F(ActorStateOpTest, ListActionsRemoveAndInsertByPriorityWithoutACurrentState) {
  // Does nothing, so the argument stays in the result register and the cast hands back the object
  // it was given.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast)).Does([](PPCContext&, u8*) {});
  struct Case {
    const char* name;
    u32 code;
    u32 priority_word;  // only its low byte counts, signed
    std::vector<u32> states;
    std::vector<s8> priorities;
    s8 selected;
    u32 inserted_target;  // the target handle of the entry at `at`, when inserted
    s32 at;
  };
  // The handle that Prepare stores at op + 64; an insertion puts it into the list as the new
  // state.
  constexpr u32 kNew = 0x40004;
  // Removing priority 2 takes out two entries ahead of the selected one, so 3 becomes 1. Removing
  // priority 5 takes the entry at index 3 itself and the index stays 3. Every insertion here lands
  // ahead of index 3 or on it and gives 4. The word 0x00000102 counts as 2 and 0x000000FF as -1,
  // which matches no entry when removing and goes to the front when inserting.
  const Case cases[] = {
      {"remove priority 2", 0, 0xFFFFFF02, {101, 104}, {1, 5}, 1, 0, -1},
      {"remove priority 5", 0, 0x00000005, {101, 102, 103}, {1, 2, 2}, 3, 0, -1},
      {"remove priority -1 (0xFF)", 0, 0x000000FF, {101, 102, 103, 104}, {1, 2, 2, 5}, 3, 0, -1},
      {"insert ahead of equals", 1, 0x00000102, {101, kNew, 102, 103, 104}, {1, 2, 2, 2, 5}, 4, 0x50005, 1},
      {"insert behind equals", 2, 0x00000102, {101, 102, 103, kNew, 104}, {1, 2, 2, 2, 5}, 4, 0x50005, 3},
      {"insert ahead of all", 1, 0x000000FF, {kNew, 101, 102, 103, 104}, {-1, 1, 2, 2, 5}, 4, 0x50005, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare();
    const s8 before[] = {1, 2, 2, 5};
    g.Write<s8>(record, 4);
    g.Write<s8>(record + 2, 3);
    // No current state, so these actions have to work on the list alone.
    g.Write<u32>(record + 8, 0);
    // Three parallel arrays: states from +12 and target handles from +60, a word each, and
    // priorities from +108, a byte each. A target is its state plus 100, so an entry that loses
    // its partner in a move is noticed.
    for (u32 i = 0; i < 4; ++i) {
      g.Write<u32>(record + 12 + 4 * i, 101 + i);
      g.Write<u32>(record + 60 + 4 * i, 201 + i);
      g.Write<s8>(record + 108 + i, before[i]);
    }
    g.Write<u32>(op + 76, c.priority_word);
    // The inserted entry's target comes from this element; the handle of the object it names,
    // 0x50005, is what ends up in the list.
    g.Write<u32>(op + 72, Element(0, target));
    EXPECT_EQ(Run(c.code), kK1);
    // Asserted before the loop, since the entries beyond a wrong count would only add misleading
    // failures.
    ASSERT_EQ(g.Read<s8>(record), static_cast<s8>(c.states.size()));
    for (u32 i = 0; i < c.states.size(); ++i) {
      EXPECT_EQ(g.Read<u32>(record + 12 + 4 * i), c.states[i]) << i;
      EXPECT_EQ(g.Read<s8>(record + 108 + i), c.priorities[i]) << i;
      // The new entry does not follow the plus 100 pattern; its target is checked by position
      // below.
      if (c.states[i] != kNew) {
        EXPECT_EQ(g.Read<u32>(record + 60 + 4 * i), c.states[i] + 100) << i << ": its target handle moves with it";
      }
    }
    EXPECT_EQ(g.Read<s8>(record + 2), c.selected);
    if (c.at >= 0) {
      EXPECT_EQ(g.Read<u32>(record + 60 + 4 * static_cast<u32>(c.at)), c.inserted_target);
    }
  }
}

// The actor, its activity and its record are checked ahead of the code: even code 8, which answers
// K1 for a sound actor, gives K0 here.
TEST_F(ActorStateOpTest, NoActorOrRecordAnswersK0ForEveryCodeAndChangesNothing) {
  auto& active = env.FakeAt(AddressOf(sr::IsObjectActive), "active").Returns(1);
  const Record before = Read();
  for (const char* missing : {"no actor", "inactive actor", "no record"}) {
    SCOPED_TRACE(missing);
    // All three conditions are written on every pass, so exactly one of them fails at a time.
    Names(op + 16, std::string(missing) == "no actor" ? 0 : actor);
    active.Returns(std::string(missing) == "inactive actor" ? 0 : 1);
    g.Write<u32>(actor + 868, std::string(missing) == "no record" ? 0 : record);
    // With the given step on top, codes 5 and 6 would change the record if the op got as far as
    // the action.
    top = named;
    for (u32 code = 0; code <= 8; ++code) {
      SCOPED_TRACE(code);
      EXPECT_EQ(Run(code), kK0);
    }
    EXPECT_EQ(Read(), before);
    EXPECT_TRUE(ExitHolders().empty());
  }
}

// --- Object controller op ----------------------------------------------------------

// The object's controller list: a plain element, an empty slot and a
// controller (Class671) whose target is a Class90 object.
class ObjectControllerOpTest : public testing::ClassedObjectTest {
 protected:
  // Builds the chain that mode 0 follows: the op names the object, the object's list at +740 holds
  // the controller, and the controller's +12 leads to the target whose channels are changed.
  void SetUp() override {
    ClassedObjectTest::SetUp();
    op = env.Alloc(128);
    object = LiveObject(0x10001);
    Names(op + 32, object);
    plain = env.Alloc(64);
    controller = env.Alloc(64);
    channel_target = env.Alloc(1024);
    g.Write<u32>(controller + 12, channel_target);
    g.Write<u32>(object + 740, Array({plain, 0, controller}));
    class671 = Type(AddressOf(guest::script::ops::routine::Class671GetType), 0x671);
    class90 = Type(AddressOf(guest::objects::routine::Class90GetType), 0x90);
    class8 = Type(AddressOf(rr::Class8GetType), 0x8);
    class13 = Type(AddressOf(rr::Class13GetType), 0x13);
    class21 = Type(AddressOf(rr::Class21GetType), 0x21);
    class636 = Type(AddressOf(guest::world::routine::Class636GetType), 0x636);
    // The types map says which classes an object is taken for. The plain element has no entry, so
    // it is in the list without passing as a controller.
    types[controller] = {class671};
    types[channel_target] = {class90};
    // The two setters only record their calls. Fades do not go through them but write the target's
    // words at +532, +536 and +540 directly.
    channel_a = &env.FakeAt(AddressOf(rr::ChannelNodeSetChannelA), "channel A");
    channel_b = &env.FakeAt(AddressOf(rr::ChannelNodeSetChannelB), "channel B");
    // Answers with whatever child holds at the time of the call, so 0 stands for a child element
    // that yields nothing.
    child_runs = &env.FakeAt(AddressOf(sr::RunChildElement), "child").Does([this](PPCContext& c, u8*) { c.r3.u64 = child; });
  }
  float Run(u32 mode, u32 action) {
    g.Write<u32>(op + 16, mode);
    g.Write<u32>(op + 20, action);
    return env.Call<float>(AddressOf(routine::ObjectControllerOpExecute), op);
  }

  u32 op = 0, object = 0, plain = 0, controller = 0, channel_target = 0, child = 0;
  u32 class671 = 0, class90 = 0, class8 = 0, class13 = 0, class21 = 0, class636 = 0;
  guest::testing::FakeFunction *channel_a = nullptr, *channel_b = nullptr, *child_runs = nullptr;
};

// Truncation is toward zero, so 2.9 names element 2 and -0.5 still names element 0. An index
// outside the three elements or an empty slot answers K0, whereas an element of another class
// answers K1 and changes nothing.
TEST_F(ObjectControllerOpTest, TheIndexTruncatesAndMustNameAListElement) {
  struct Case {
    float index;
    float result;
    bool faded;
  };
  const Case cases[] = {
      {2.9f, kK1, true},    // element 2, the controller
      {-0.5f, kK1, false},  // element 0: not a controller, nothing done
      {1.0f, kK0, false},   // an empty element
      {-1.0f, kK0, false},
      {3.0f, kK0, false},
      {std::numeric_limits<float>::quiet_NaN(), kK0, false},
      {1e10f, kK0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    // Cleared for each case, or the fade from the first row would still be there for the later
    // ones.
    g.Write<float>(channel_target + 536, 0);
    SetValue(op + 112, c.index);
    // A duration other than zero is needed: with no ticks a fade sets the weight at +532 and this
    // test looks at the goal at +536.
    SetValue(op + 96, 0.5f);
    EXPECT_EQ(Run(0, 1), c.result);
    EXPECT_EQ(g.Read<float>(channel_target + 536), c.faded ? testing::kMinusOne : 0.0f);
  }
  // The object is still named here, so the K0 comes from its absent list; only then is the object
  // itself taken away.
  g.Write<u32>(object + 740, 0);
  SetValue(op + 112, 0);
  EXPECT_EQ(Run(0, 1), kK0) << "an empty list";
  Names(op + 32, 0);
  EXPECT_EQ(Run(0, 1), kK0) << "no object";
}

// Runs the actions one after another on one controller. Call counts carry over from step to step,
// so a step added or moved here changes the counts expected further down.
TEST_F(ObjectControllerOpTest, ActionsFadeSetAValueOrAWordOrStartAnEntryOnTheController) {
  SetValue(op + 112, 2);
  // The two flag bytes differ from each other and from 0, so swapped or dropped arguments show up
  // in the recorded registers.
  g.Write<u8>(op + 24, 1);
  g.Write<u8>(op + 25, 2);
  g.Write<u32>(op + 28, 0xABCD);
  const u32 child_handle = 0x60006;
  const u32 child_object = LiveObject(child_handle);

  // Fades: no ticks sets the weight at once, others set its goal and ticks.
  SetValue(op + 96, 0);
  EXPECT_EQ(Run(0, 0), kK1);
  EXPECT_EQ(g.Read<float>(channel_target + 532), kK1);
  SetValue(op + 96, 0.5f);
  EXPECT_EQ(Run(0, 0), kK1);
  EXPECT_EQ(g.Read<float>(channel_target + 536), kK1);
  // 0.5 seconds at 60 ticks per second.
  EXPECT_EQ(g.Read<u32>(channel_target + 540), 30u);
  SetValue(op + 96, 0);
  EXPECT_EQ(Run(0, 1), kK1);
  // Fading out at once leaves kK0 in the weight, while a timed fade out has kMinusOne as its goal.
  EXPECT_EQ(g.Read<float>(channel_target + 532), kK0);

  // A value over the duration: the duration is evaluated before the value.
  const u32 duration = Element(1.0), value = Element(0.25);
  // Elements made by hand, so that their addresses can be compared with the order in which they
  // were evaluated.
  g.Write<u32>(op + 96, duration);
  g.Write<u32>(op + 100, value);
  evaluated.clear();
  EXPECT_EQ(Run(0, 2), kK1);
  EXPECT_EQ(evaluated, (std::vector<u32>{duration, value}));
  ASSERT_EQ(channel_b->calls().size(), 1u);
  const auto& b = channel_b->calls()[0];
  // Register r[0] is the first argument. A floating-point argument uses up a general register too
  // in this calling convention, so the indexes skip those places. The op's flag bytes 1 and 2 are
  // set, yet this action passes 0 for both and for the child; 60 is 1.0 second in ticks.
  EXPECT_EQ((std::vector<u64>{b.r[0], b.r[2], b.r[5], b.r[6], b.r[7]}), (std::vector<u64>{channel_target, 0, 0, 0, 60}));
  EXPECT_EQ((std::vector<double>{b.f[0], b.f[1], b.f[2]}), (std::vector<double>{0.25, kK1, kK1}));

  // The word over the duration.
  EXPECT_EQ(Run(0, 4), kK1);
  ASSERT_EQ(channel_a->calls().size(), 1u);
  const auto& a = channel_a->calls()[0];
  // The word goes first, then 0 for the child; the ticks sit one register earlier than in the
  // channel B call.
  EXPECT_EQ((std::vector<u64>{a.r[0], a.r[1], a.r[2], a.r[6]}), (std::vector<u64>{channel_target, 0xABCD, 0, 60}));
  EXPECT_EQ(a.f[0], kK1);

  // Entry A for a Class13 child: the second value first, an empty one K1.
  child = child_object;
  types[child_object] = {class8, class13};
  const u32 first = Element(0.5);
  g.Write<u32>(op + 104, first);
  g.Write<u32>(op + 108, 0);
  evaluated.clear();
  EXPECT_EQ(Run(0, 3), kK1);
  // The empty second value is not evaluated at all; its K1 turns up as the last float below.
  EXPECT_EQ(evaluated, (std::vector<u32>{first, duration}));
  // Six runs so far but only 3 requests for the child, so at least three of the runs did without
  // it.
  EXPECT_EQ(child_runs->calls().size(), 3u);
  ASSERT_EQ(channel_b->calls().size(), 2u);
  const auto& ea = channel_b->calls()[1];
  EXPECT_EQ((std::vector<u64>{ea.r[0], ea.r[2], ea.r[5], ea.r[6], ea.r[7]}),
            (std::vector<u64>{channel_target, child_handle, 1, 2, 60}));
  // The first value is the middle float and the second value the last one.
  EXPECT_EQ((std::vector<double>{ea.f[0], ea.f[1], ea.f[2]}), (std::vector<double>{kK1, 0.5, kK1}));
  const u32 second = Element(-0.75);
  g.Write<u32>(op + 108, second);
  evaluated.clear();
  EXPECT_EQ(Run(0, 3), kK1);
  // The evaluation order differs from the argument order: second value, first value, then
  // duration. Reordering the reads would change results if the elements had side effects.
  EXPECT_EQ(evaluated, (std::vector<u32>{second, first, duration}));
  EXPECT_EQ(channel_b->calls().back().f[2], -0.75);

  // Entry B wants a Class21 child: the Class13 one starts nothing, and
  // nothing is evaluated.
  evaluated.clear();
  EXPECT_EQ(Run(0, 5), kK1);
  EXPECT_TRUE(evaluated.empty());
  EXPECT_EQ(channel_a->calls().size(), 1u);
  types[child_object] = {class8, class21};
  EXPECT_EQ(Run(0, 5), kK1);
  ASSERT_EQ(channel_a->calls().size(), 2u);
  const auto& eb = channel_a->calls()[1];
  // The channel A entry passes -1 where action 4 passes the word, and the child's handle rather
  // than its address after it.
  EXPECT_EQ((std::vector<u64>{eb.r[0], eb.r[1], eb.r[2], eb.r[4], eb.r[5], eb.r[6]}),
            (std::vector<u64>{channel_target, 0xFFFFFFFF, child_handle, 1, 2, 60}));
  EXPECT_EQ(eb.f[0], 0.5);
  EXPECT_EQ(Run(0, 3), kK1) << "a Class21 child for entry A";
  // Still 3, so the class test also keeps a Class21 child out of entry A.
  EXPECT_EQ(channel_b->calls().size(), 3u);

  // No child: nothing.
  child = 0;
  evaluated.clear();
  EXPECT_EQ(Run(0, 3), kK1);
  EXPECT_EQ(Run(0, 5), kK1);
  EXPECT_TRUE(evaluated.empty());
  // The totals stay at three channel B and two channel A calls.
  EXPECT_EQ(channel_a->calls().size() + channel_b->calls().size(), 5u);
}

TEST_F(ObjectControllerOpTest, OtherActionsAndModesAnswerK1WithoutEvaluatingOrCasting) {
  // The fake is there to count the class tests; none may happen when there is nothing to do.
  auto& kinds = env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "is kind of");
  const u32 duration = Element(1.0);
  g.Write<u32>(op + 96, duration);
  SetValue(op + 112, 2);
  for (const auto& [mode, action] : std::vector<std::pair<u32, u32>>{{0, 6}, {0, 0xFFFFFFFF}, {2, 0}, {0xFFFFFFFF, 1}}) {
    SCOPED_TRACE(fmt::format("mode {} action {}", mode, action));
    // The evaluated object references and the evaluated value elements are kept apart, so both are
    // cleared.
    ForgetEvaluated();
    evaluated.clear();
    EXPECT_EQ(Run(mode, action), kK1);
    EXPECT_TRUE(evaluated.empty());
    // Mode 0 looks up its object once even for an unknown action; the other modes tried here do
    // not look it up.
    EXPECT_EQ(Evaluated().size(), mode == 0 ? 1u : 0u);
  }
  EXPECT_TRUE(kinds.calls().empty());
}

// Mode 1: the attached-node elements under the global state's own world
// object and under its further objects (the one at +396 absent) take the
// action; a world object that is gone hands on nothing.
TEST_F(ObjectControllerOpTest, GlobalTargetsHandTheActionToTheAttachedNodesOfEachWorldObject) {
  std::vector<std::string> calls;
  // The nodes' two channel setters, by their registers.
  env.FakeAt(AddressOf(guest::render::routine::ChannelNodeSetChannelA)).Does([&calls](PPCContext& c, u8*) {
    // Only the low byte of a flag register is meaningful, hence the masks; ticks are shown signed.
    // These lines become the expected strings in the table below, so field order matters in both.
    calls.push_back(fmt::format("channel A {:08X} {:X} {} {} {} {} {}", c.r3.u32, c.r4.u32, static_cast<s32>(c.r5.u32), c.r7.u32 & 0xFF,
                                c.r8.u32 & 0xFF, static_cast<s32>(c.r9.u32), c.f[1]));
  });
  env.FakeAt(AddressOf(guest::render::routine::ChannelNodeSetChannelB)).Does([&calls](PPCContext& c, u8*) {
    calls.push_back(fmt::format("channel B {:08X} {:X} {} {} {} {} {} {}", c.r3.u32, c.r5.u32, c.r8.u32 & 0xFF, c.r9.u32 & 0xFF,
                                static_cast<s32>(c.r10.u32), c.f[1], c.f[2], c.f[3]));
  });
  const u32 global = env.Alloc(512);
  const u32 further = env.Alloc(256);
  // The op finds the world objects from here: the global state's own handle at +116, and the same
  // field in each further object it points to from +392 on.
  g.Write<u32>(guest::core::title::kGlobalStateObject, global);
  g.Write<u32>(global + 116, 0x70007);
  g.Write<u32>(global + 392, further);
  g.Write<u32>(further + 116, 0x80008);
  // Shares a bit with the mask in each element at +148, which lets the elements be picked.
  g.Write<u32>(op + 12, 0x1);  // the element mask
  SetValue(op + 96, 0.5f);
  std::vector<u32> nodes;
  for (const u32 handle : {0x70007u, 0x80008u}) {
    const u32 world = LiveObject(handle);
    // One world object needs a whole chain: its list at +96, a Class636 object in that list, the
    // element at +12 of that object and the node at +172 of the element. The node's 544 bytes just
    // take in its last fade word at +540.
    const u32 nodes_object = env.Alloc(256), element = env.Alloc(256), node = env.Alloc(544);
    g.Write<u32>(world + 96, Array({nodes_object}));
    types[nodes_object] = {class636};
    g.Write<u32>(nodes_object + 12, element);
    // The element links to itself, which makes a ring of one.
    g.Write<u32>(element + 72, element);
    g.Write<u32>(element + 148, 0x1);
    g.Write<u8>(element + 153, 1);
    g.Write<u32>(element + 172, node);
    g.Write<u32>(element + 176, 1);  // attached
    g.Write<u32>(element + 180, 1);
    nodes.push_back(node);
  }
  // A node's fade: its current value, target value and ticks.
  const auto fade = [this](u32 node) {
    return fmt::format("{} {} {}", g.Read<float>(node + 532), g.Read<float>(node + 536), g.Read<s32>(node + 540));
  };
  EXPECT_EQ(Run(1, 1), kK1);
  EXPECT_TRUE(calls.empty());
  // Both nodes get the same goal and the 30 ticks of 0.5 seconds, so neither world object was
  // passed over.
  for (const u32 n : nodes) EXPECT_EQ(fade(n), fmt::format("0 {} 30", testing::kMinusOne));

  // Every action reaches the nodes with the op's own fields: its flag bytes,
  // word, child, value and entry values (an empty second value is K1).
  g.Write<u32>(global + 392, 0);
  // With the further object unhooked only the first node is reached, so a case gives at most one
  // line.
  g.Write<u8>(op + 24, 1);
  g.Write<u8>(op + 25, 2);
  g.Write<u32>(op + 28, 0xABCD);
  SetValue(op + 100, 0.25f);
  SetValue(op + 104, 0.5f);
  child = LiveObject(0x60006);
  const std::string node = fmt::format("{:08X}", nodes[0]);
  struct Case {
    u32 action, child_class;
    std::string line;  // none: the node fades
    std::string fade = "0 0 0";
  };
  // Actions 0 and 1 write the fade words and call no setter; the others call one setter and leave
  // the fade words at 0. The flag bytes 1 and 2 show up only in the two entry actions, as in mode
  // 0, and 30 is the tick count of 0.5 seconds.
  const Case cases[] = {
      {0, 0, "", fmt::format("0 {} 30", kK1)},
      {1, 0, "", fmt::format("0 {} 30", testing::kMinusOne)},
      {2, 0, "channel B " + node + " 0 0 0 30 0.25 0.75 0.75"},
      {3, class13, fmt::format("channel B {} {:X} 1 2 30 0.75 0.5 0.75", node, child)},
      {4, 0, "channel A " + node + " ABCD 0 0 0 30 0.75"},
      {5, class21, fmt::format("channel A {} {:X} -1 1 2 30 0.5", node, child)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    types[child] = {class8, c.child_class};
    calls.clear();
    // Clears the three fade words, so each case shows only its own fade.
    for (u32 at = 532; at < 544; at += 4) g.Write<u32>(nodes[0] + at, 0);
    EXPECT_EQ(Run(1, c.action), kK1);
    EXPECT_EQ(calls, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    EXPECT_EQ(fade(nodes[0]), c.fade);
  }
  g.Write<u32>(global + 392, further);

  calls.clear();
  // The live object carries 0x80008 in slot 8; this handle points at slot 9, where nothing was
  // put. Together with the zero handle below no world object is left, and the answer is K1 all the
  // same.
  g.Write<u32>(further + 116, 0x80009);
  g.Write<u32>(global + 116, 0);
  EXPECT_EQ(Run(1, 1), kK1);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(Evaluated().empty()) << "mode 1 names no object";

  // Without the global state itself the answer is K0, unlike the case of world objects that are
  // gone.
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  EXPECT_EQ(Run(1, 1), kK0);
}

}  // namespace
}  // namespace corvale::guest::script::commands
