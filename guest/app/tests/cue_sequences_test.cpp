// Cue sequences: advancing by a step (a table over the times), firing a cue
// with and without a target, the action's completion, and the network state
// of the running sequences and of a cine manager's sequence read back into
// fresh objects.
#include <cstring>

#include "guest/app/cue_sequences.h"
#include "guest/app/tests/world_test.h"
#include "guest/core/objects.h"
#include "guest/app/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {
namespace {

using Log = std::vector<std::string>;

// Base for the cue tests. Routines that the cue code calls are replaced by fakes that log a label,
// so a test can compare the order of labels along with the fields of the sequence. Sequences and
// cues live in guest memory and are named by 32-bit guest addresses.
class CueTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    // With these two values the expected times can be worked by hand: an action count of 1 becomes
    // 1000 x 0.7f = 700 ticks, and half the frequency is the 500 of the near-end threshold.
    env.PutTitle<u32>(guest::core::title::kTimebaseFrequency, 1000);
    env.PutTitle<float>(guest::core::title::kTickScale, 0.7f);
    // r4 is the cue whose bindings are applied and r5 the object they get. A zero cue address
    // stands for the end bindings.
    Tracked(AddressOf(guest::script::routine::ApplyBindings), "bind", 0, [this](PPCContext& c, u8*) { order.push_back(BindName(c.r4.u32, c.r5.u32)); });
    TrackAll({{AddressOf(guest::script::routine::RunSessionObjectHook), "end reached"},
              {AddressOf(guest::script::routine::FloatParamRecordInit), "float record"},
              {AddressOf(guest::script::routine::ForwardToScene), "scene"},
              {AddressOf(guest::script::routine::LinkTimedNode), "begin"},
              {AddressOf(guest::script::routine::Class140DynamicCast), "resolve actor"},
              {AddressOf(guest::script::routine::GetInstanceKey), "pair"},
              {AddressOf(guest::script::routine::LookupInstanceObject), "apply pair"},
              {AddressOf(guest::render::routine::AverageMemberValue), "timed"}});
    Tracked(AddressOf(guest::script::routine::TimedNodeNotify), "notify", 0, [this](PPCContext& c, u8*) { EXPECT_EQ(c.r4.u32, 1u); });
    Tracked(AddressOf(guest::script::routine::FinishTimedNode), "finish", 0x100);  // 0 in the low byte: over
    // Records the object that the element was evaluated against, which is the first word of the
    // context at r4. A null context is recorded as 0, so the number of evaluations still shows.
    Tracked(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate", 0, [this](PPCContext& c, u8*) {
      contexts.push_back(c.r4.u32 != 0 ? g.Read<u32>(c.r4.u32) : 0);
    });
    // The duration comes back through the pointer in r3. A cue fired at time 100 therefore ends at
    // 100 + 300 = 400.
    Tracked(AddressOf(guest::render::routine::CombineMemberCounts), "duration", 0, [this](PPCContext& c, u8*) { g.Write<s32>(c.r3.u32, 300); });
    Tracked(AddressOf(guest::core::routine::HandleRefHasPart), "test target", 0);
    Tracked(AddressOf(guest::script::routine::IsGlobalStateFlagSetB), "flag B", 0);
    Tracked(AddressOf(guest::input::routine::ProcessFloats), "process", 2);
    // Makes the record address show which argument was passed: 2, the value the "process" fake
    // returns, gives 0x7002.
    Tracked(AddressOf(guest::objects::routine::FlaggedEntryTableGetEntry), "flagged entry", 0, [](PPCContext& c, u8*) { c.r3.u64 = 0x7000 + c.r3.u32; });
    // Index 3 gives the definition the handle 0x10003. It must exist before SetCues and
    // NewSequence, which both use its address.
    definition = Registered(3, 160);
  }

  // Names a cue by its index in the latest SetCues call, and marks whether an object went with it.
  std::string BindName(u32 cue_address, u32 object) {
    if (cue_address == 0) return "bind end";
    for (size_t i = 0; i < cues.size(); ++i) {
      if (cues[i] == cue_address) return "bind " + std::to_string(i) + (object != 0 ? " with object" : "");
    }
    return "bind ?";
  }
  // Makes an object that can be found by its handle. The low part of the handle is the table
  // index, and the object carries the same handle: index 9 gives handle 0x10009 and table offset
  // 36.
  u32 Registered(u32 index, u32 size) {
    const u32 object = Zeroed(size);
    g.Write<u32>(object + kObjectHandleOffset, 0x10000 | index);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * index, object);
    return object;
  }
  // The cue list is an array of cue addresses with its count in the word before element 0. Three
  // times give a 16-byte block, and definition + 88 gets the block's address plus 4. The cues
  // start zeroed, so their target and actor handles are 0 until a test fills them in.
  void SetCues(const std::vector<s32>& times) {
    cues.clear();
    const u32 array = Zeroed(4 + 4 * static_cast<u32>(times.size())) + 4;
    g.Write<u32>(array - 4, static_cast<u32>(times.size()));
    for (size_t i = 0; i < times.size(); ++i) {
      const u32 c = Zeroed(sizeof(Cue));
      g.At<Cue>(c).time = times[i];
      g.Write<u32>(array + 4 * static_cast<u32>(i), c);
      cues.push_back(c);
    }
    g.Write<u32>(definition + 88, array);
  }
  // next is the index of the cue to fire next, so the last fired one is next - 1.
  u32 NewSequence(s32 current = 0, s32 end = 0, s32 next = 0) {
    const u32 s = Zeroed(sizeof(CueSequence));
    auto& q = g.At<CueSequence>(s);
    q.definition = definition;
    q.current = current;
    q.end = end;
    q.next = next;
    return s;
  }
  CueSequence& Seq(u32 s) { return g.At<CueSequence>(s); }

  u32 definition = 0;
  std::vector<u32> cues;
  std::vector<u32> contexts;
};

// One step: the state before, the step, then the expected return value, labels and state after.
// SeveralCuesInOneStep goes from 0 to 250 and passes the cues at 100 and 200, so next becomes 2
// and the end becomes 300, the time of the cue still to come. The result is 1 while the sequence
// goes on and 0 once it is finished.
struct AdvanceCase {
  const char* name;
  std::vector<s32> times;
  s32 current, end, next, step;
  u32 result;
  Log log;
  s32 current_after, end_after, next_after;
};

class AdvanceTest : public CueTest, public ::testing::WithParamInterface<AdvanceCase> {};

// The end is handled before the cues: LastCueEndsAtTheCurrentTime passes its old end of 0 on the
// way to 150, so the end bindings come first, then cue 0 fires and moves the end to 150. That step
// does not finish the sequence. The next one finds the time at the end with no cue left, calls
// finish and leaves the time at 150.
TEST_P(AdvanceTest, Steps) {
  const AdvanceCase& c = GetParam();
  SetCues(c.times);
  const u32 s = NewSequence(c.current, c.end, c.next);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::CueSequenceAdvance), s, static_cast<u32>(c.step)), c.result);
  EXPECT_EQ(OrderOf({"bind 0", "bind 1", "bind 2", "bind end", "end reached", "notify", "finish"}), c.log);
  EXPECT_EQ(Seq(s).current, c.current_after);
  EXPECT_EQ(Seq(s).end, c.end_after);
  EXPECT_EQ(Seq(s).next, c.next_after);
}

// Cue targets are stale: a fired cue sets the end from the next cue's time,
// the last one to the current time, and only applies its bindings.
INSTANTIATE_TEST_SUITE_P(
    Cues, AdvanceTest,
    ::testing::Values(
        AdvanceCase{"StepZero", {100, 200}, 50, 60, 0, 0, 1, {}, 50, 60, 0},
        AdvanceCase{"SeveralCuesInOneStep", {100, 200, 300}, 0, 1000, 0, 250, 1, {"bind 0", "bind 1"}, 250, 300, 2},
        AdvanceCase{"LastCueEndsAtTheCurrentTime", {100}, 0, 0, 0, 150, 1, {"bind end", "end reached", "bind 0"}, 150, 150, 1},
        AdvanceCase{"FinishedOnTheNextStep", {100}, 150, 150, 1, 10, 0, {"finish"}, 150, 150, 1},
        AdvanceCase{"StepPassingTheEnd", {100, 2000}, 100, 120, 1, 50, 1, {"bind end", "end reached"}, 150, 120, 1},
        // total 2000, K/2 = 500: the threshold 1500 is crossed once.
        AdvanceCase{"NearTheEnd", {100, 2000}, 1400, 2000, 1, 200, 1, {"notify"}, 1600, 2000, 1},
        AdvanceCase{"PastTheThresholdAlready", {100, 2000}, 1600, 2000, 1, 100, 1, {}, 1700, 2000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CueTest, FiredCueIsEvaluatedAgainstTheBoundObject) {
  SetCues({10});
  const u32 bound = Registered(9, 128);
  const u32 s = NewSequence();
  Seq(s).bound_handle = 0x10009;
  env.Call<u32>(AddressOf(guest::app::routine::CueSequenceAdvance), s, 20u);
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(contexts[0], bound);
  // The evaluated element lies inside the cue, 16 bytes from its start.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::EvaluateFloatElement)).calls().at(0).r[0], cues[0] + 16);
}

// A cue with a live target: its duration sets the end; the action goes to
// the scene code or to the registry entry, or nowhere when the session says so.
TEST_F(CueTest, FireCueWithATargetRunsItsAction) {
  struct Case {
    const char* name;
    u8 no_scene;
    u32 session_flags;
    Log log;
    u32 record;
  };
  SetCues({10, 20});
  const u32 target = Registered(5, 128);
  const u32 actor = Registered(6, 800);
  // The actor's action array also has its count in the word before element 0. Only entry 1 is
  // filled, so a record of 0x6100 shows that index 1 was used.
  const u32 actions = Zeroed(16) + 4;
  g.Write<u32>(actions - 4, 2);
  g.Write<u32>(actions + 4, 0x6100);
  g.Write<u32>(actor + 712, actions);
  const u32 element = ObjectWithTable(16, 16);
  // The index comes back as a float and is truncated: 1.9 selects action 1, where rounding would
  // give 2, past the two entries.
  Slot(element, 13, "action index", 0, [](PPCContext& c, u8*) { c.f[1] = 1.9; });
  for (const Case& c : {Case{"scene", 0, 0, {"scene"}, 0x6100}, Case{"registry", 1, 0, {"process"}, 0x7002},
                        Case{"session refuses", 0, 0x8, {"bind 1"}, 0}}) {
    SCOPED_TRACE(c.name);
    order.clear();
    contexts.clear();
    g.At<Cue>(cues[1]).target_handle = 0x10005;
    g.At<Cue>(cues[1]).actor_handle = 0x10006;
    g.At<Cue>(cues[1]).action_element = element;
    g.At<Cue>(cues[1]).no_scene = c.no_scene;
    // With 0x8 set no action starts: the sequence is not marked as running, its record stays 0 and
    // the cue's bindings are applied at once. The end still moves to 400.
    g.Write<u32>(session + 6320, c.session_flags);
    const u32 s = NewSequence(100, 0, 2);
    env.Call(AddressOf(guest::app::routine::CueSequenceFireCue), s, 1u);
    EXPECT_EQ(Seq(s).end, 400);
    EXPECT_EQ(OrderOf({"scene", "process", "bind 1"}), c.log);
    EXPECT_EQ(Seq(s).action_record, c.record);
    EXPECT_EQ(Seq(s).running, c.session_flags ? 0 : 1);
    if (c.session_flags == 0) {
      EXPECT_EQ(Seq(s).actor_handle, 0x10006u);
      EXPECT_EQ(contexts, (std::vector<u32>{actor})) << "the session's element sees the actor";
    }
  }
  const auto& scene = Fake(AddressOf(guest::script::routine::ForwardToScene)).calls().at(0);
  EXPECT_EQ(scene.r[0], actor);
  EXPECT_EQ(scene.r[1], 1u);
  EXPECT_EQ(scene.r[2], 0x10005u);
  // The completion routine is handed over with the request. The next test calls it directly, with
  // the cue index and the sequence as arguments.
  EXPECT_EQ(scene.r[3], AddressOf(guest::app::routine::CueSequenceOnActionDone));
  EXPECT_EQ(g.Read<u32>(target + 68), 0x10005u);
}

TEST_F(CueTest, ActionDoneStretchesTheSequenceInSinglePrecision) {
  SetCues({10, 20});
  const u32 object = Registered(4, 128);
  // This count is what gets scaled into ticks. The record leads to the object through the handle
  // at record + 12, which is why the object has to be registered.
  g.Write<s32>(object + 116, 1);
  Tracked(AddressOf(guest::script::routine::Class354Cast), "cast", 0, [](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
  const u32 record = Zeroed(16);
  g.Write<u32>(record + 12, 0x10004);
  const u32 s = NewSequence(50, 60, 2);
  // The arguments are the status, the action record, the sequence and the cue index. The new end
  // is counted from the current time, 50 + 700, and replaces the old 60.
  env.Call(AddressOf(guest::app::routine::CueSequenceOnActionDone), 0u, record, s, 1u);
  // 1000 x 0.7f is 700 once rounded to single precision, 699.99... in double.
  const float reference = static_cast<float>(1000.0 * static_cast<double>(0.7f));
  EXPECT_EQ(Seq(s).end, 50 + static_cast<s32>(reference));
  // Pins the number itself: truncating the unrounded double product would give 699 and an end of
  // 749.
  EXPECT_EQ(Seq(s).end, 750);
  EXPECT_EQ(OrderOf({"bind 0", "bind 1 with object", "bind end"}), (Log{"bind 1 with object"}));

  // An index from the action at or past the count binds nothing; status 1
  // applies the end bindings; other statuses nothing.
  order.clear();
  env.Call(AddressOf(guest::app::routine::CueSequenceOnActionDone), 0u, record, s, 2u);
  // Read as a signed number this index is -1, which is below the count of 2, so the bound has to
  // hold for the unsigned value.
  env.Call(AddressOf(guest::app::routine::CueSequenceOnActionDone), 0u, record, s, 0xFFFFFFFFu);
  env.Call(AddressOf(guest::app::routine::CueSequenceOnActionDone), 1u, record, s, 0u);
  env.Call(AddressOf(guest::app::routine::CueSequenceOnActionDone), 2u, record, s, 0u);
  EXPECT_EQ(OrderOf({"bind 0", "bind 1 with object", "bind end"}), (Log{"bind end"}));
}

// The network form: the object references are written as plain words here,
// the rest through the real bit stream.
class CueStreamTest : public CueTest {
 protected:
  void SetUp() override {
    CueTest::SetUp();
    // Both fakes use 32 bits, so a reference reads back as written and the fields after it stay in
    // step. Here r3 is the address of the reference and r4 the stream; the reader below takes its
    // destination in r3.
    env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteObjectRef)).Does([this](PPCContext& c, u8*) {
      env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), c.r4.u32, g.Read<u32>(c.r3.u32), 32u, 0u);
    });
    env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef)).Does([this](PPCContext& c, u8*) {
      env.Call(AddressOf(guest::core::routine::BitStreamReadU32), c.r4.u32, c.r3.u32, 32u, 0u);
    });
    Tracked(AddressOf(guest::script::routine::OwnerIsClass363), "synced", 0, [this](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32 == definition; });
    // A new sequence is zeroed apart from its definition, so the nonzero values found in it later
    // must have come from reading.
    Tracked(AddressOf(guest::script::routine::CreateTimedNode), "create", 0, [this](PPCContext& c, u8*) {
      const u32 s = Zeroed(sizeof(CueSequence));
      Seq(s).definition = c.r3.u32;
      created.push_back(s);
      c.r3.u64 = s;
    });
    Tracked(AddressOf(guest::script::routine::Class140GetType), "class 140", 0x4400);
    Tracked(AddressOf(guest::core::routine::FindChildForType), "children", 0);
    buffer = Zeroed(512);
    stream = Zeroed(sizeof(core::BitStream));
    context = Zeroed(12);
    SetCues({100, 200, 300});
  }
  // Rewinds the stream by zeroing its state but leaves the buffer alone, so a test can write after
  // one Open and read the same bytes after the next. Flag 0x1 selects writing and 0x2 reading.
  // Both stream words of the context name the same stream.
  void Open(u32 flags) {
    std::memset(g.Host(stream), 0, sizeof(core::BitStream));
    g.At<core::BitStream>(stream).buffer = buffer;
    g.At<core::BitStream>(stream).capacity = 512;
    g.Write<u32>(context, flags);
    g.Write<u32>(context + 4, stream);
    g.Write<u32>(context + 8, stream);
  }
  // The seed gives each sequence values of its own, so a mix-up between sequences shows. The
  // floats are small multiples of 0.25 and 1.5, which single precision holds exactly, so they can
  // be compared for equality.
  u32 Sample(s32 seed) {
    // The end is the one that firing cue 1 again gives (cue 2's time).
    const u32 s = NewSequence(1000 + seed, 300, 2);
    auto& q = Seq(s);
    q.bound_handle = 0x10000u + static_cast<u32>(seed);
    q.value = 0.25f * static_cast<float>(seed);
    q.handles[0] = 0x30000u + static_cast<u32>(seed);
    q.handles[1] = 0x40000u + static_cast<u32>(seed);
    q.carried = -1.5f * static_cast<float>(seed);
    return s;
  }
  void ExpectSameState(u32 a, u32 b) {
    const CueSequence x = Seq(a), y = Seq(b);
    EXPECT_EQ(x.bound_handle, y.bound_handle);
    EXPECT_EQ(x.value, y.value);
    EXPECT_EQ(x.current, y.current);
    EXPECT_EQ(x.end, y.end);
    EXPECT_EQ(x.next, y.next);
    EXPECT_EQ(x.handles[0], y.handles[0]);
    EXPECT_EQ(x.handles[1], y.handles[1]);
    EXPECT_EQ(x.carried, y.carried);
    EXPECT_EQ(x.definition, y.definition);
  }
  // Links the members in a circle, link 1 to the following and link 0 to the preceding one, with
  // the first as head. A single member links to itself. Adding size() before taking 1 away keeps
  // the unsigned index from wrapping: i = 0 of three gives 2.
  void Ring(const std::vector<u32>& members) {
    g.Write<u32>(guest::core::title::kRegisteredEntryRing, members.empty() ? 0 : members[0]);
    for (size_t i = 0; i < members.size(); ++i) {
      Seq(members[i]).running_links[1] = members[(i + 1) % members.size()];
      Seq(members[i]).running_links[0] = members[(i + members.size() - 1) % members.size()];
    }
  }

  u32 buffer = 0, stream = 0, context = 0;
  std::vector<u32> created;
};

TEST_F(CueStreamTest, RunningSequencesWrittenAndReadBackIntoFreshObjects) {
  const u32 a = Sample(1), b = Sample(2);
  const u32 other_definition = Registered(8, 160);
  const u32 unsynced = Sample(3);
  Seq(unsynced).definition = other_definition;
  // The sequence of the other definition stands between the two synced ones, so the walk has to
  // step over it and still reach b.
  Ring({a, unsynced, b});
  Open(0x1);
  env.Call(AddressOf(guest::app::routine::SyncCueSequencesWithStream), context);

  order.clear();
  Open(0x2);
  env.Call(AddressOf(guest::app::routine::SyncCueSequencesWithStream), context);
  ASSERT_EQ(created.size(), 2u);
  ExpectSameState(created[0], a);
  ExpectSameState(created[1], b);
  // The synced ones are finished first; each new one is begun, then read,
  // which fires its last fired cue again.
  EXPECT_EQ(OrderOf({"finish", "create", "begin", "bind 1"}),
            (Log{"finish", "finish", "create", "begin", "bind 1", "create", "begin", "bind 1"}));
  // The fake keeps its calls from the write as well, so finding a first also shows that writing
  // finished no sequence.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::FinishTimedNode)).calls().at(0).r[0], a);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::FinishTimedNode)).calls().at(1).r[0], b);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kScriptRunMode), 1);
}

TEST_F(CueStreamTest, EmptyHandleSlotCreatesNoSequence) {
  const u32 a = Sample(1);
  Ring({a});
  Open(0x1);
  env.Call(AddressOf(guest::app::routine::SyncCueSequencesWithStream), context);
  // Slot 3 belongs to the definition, whose handle is already in the stream. The reader now finds
  // no object behind that handle.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 3, 0);
  Open(0x2);
  env.Call(AddressOf(guest::app::routine::SyncCueSequencesWithStream), context);
  EXPECT_TRUE(created.empty());
}

TEST_F(CueStreamTest, CineManagerSequenceReadBackIntoAFreshManager) {
  const u32 manager = Zeroed(300);
  const u32 s = Sample(4);
  g.Write<u32>(manager + 248, s);
  g.Write<u8>(manager + 254, 1);
  Open(0x1 | 0x100);
  env.Call(AddressOf(guest::app::routine::CineManagerSyncWithStream), manager, context);

  const u32 fresh = Zeroed(300);
  // The fresh manager has no sequence yet, so it needs a definition at +100 to create one from.
  g.Write<u32>(fresh + 100, definition);
  Open(0x2);
  env.Call(AddressOf(guest::app::routine::CineManagerSyncWithStream), fresh, context);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(g.Read<u32>(fresh + 248), created[0]);
  ExpectSameState(created[0], s);
  // The test set byte 254 in the writing manager but not this one; it becomes 1 through the sync.
  EXPECT_EQ(g.Read<u8>(fresh + 253), 1);
  EXPECT_EQ(g.Read<u8>(fresh + 254), 1);
  EXPECT_EQ(CountOf("children"), 1u) << "children are synced only when bits 8-12 are clear";
}

// A manager's sequence that is still in the running ring leaves it before
// it is begun again; one the stream says is gone is deleted.
TEST_F(CueStreamTest, CineManagerReadUnlinksAnExistingSequenceAndDeletesAGoneOne) {
  const u32 manager = Zeroed(300);
  const u32 s = Sample(5);
  g.Write<u32>(manager + 248, s);
  Open(0x1 | 0x100);
  env.Call(AddressOf(guest::app::routine::CineManagerSyncWithStream), manager, context);

  const u32 other = Sample(6);
  Ring({s, other});
  // The checks run inside the fake because they concern the moment at which the sequence is begun.
  // By then the ring must have shrunk to the other sequence alone, linked to itself and made the
  // head.
  Fake(AddressOf(guest::script::routine::LinkTimedNode)).Does([this, s, other](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, s);
    EXPECT_EQ(Seq(s).running_links[0], 0u);
    EXPECT_EQ(Seq(s).running_links[1], 0u);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kRegisteredEntryRing), other);
    EXPECT_EQ(Seq(other).running_links[1], other);
    EXPECT_EQ(Seq(other).running_links[0], other);
  });
  Open(0x2 | 0x100);
  env.Call(AddressOf(guest::app::routine::CineManagerSyncWithStream), manager, context);
  EXPECT_TRUE(created.empty());
  // Without this count, the checks inside the fake could go unrun and the test would still pass.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::LinkTimedNode)).calls().size(), 1u);

  // Written without a sequence: the reader deletes the one it has.
  const u32 empty = Zeroed(300);
  Open(0x1 | 0x100);
  env.Call(AddressOf(guest::app::routine::CineManagerSyncWithStream), empty, context);
  const u32 doomed = ObjectWithTable(sizeof(CueSequence), 16);
  // Deletion goes through slot 9 of the object's own table, so this sequence needs a table, which
  // those from Sample lack.
  Slot(doomed, 9, "delete");
  g.Write<u32>(manager + 248, doomed);
  Open(0x2 | 0x100);
  env.Call(AddressOf(guest::app::routine::CineManagerSyncWithStream), manager, context);
  EXPECT_EQ(CountOf("delete"), 1u);
  EXPECT_EQ(g.Read<u32>(manager + 248), 0u);
}

TEST_F(CueStreamTest, ReadStateReFiresTheLastCueAndIgnoresAnIndexPastTheCues) {
  // The cue fired again is next - 1, but not below 0: next 0 and 1 both give cue 0, 3 gives cue 2,
  // and 4 gives index 3, past the last cue, so none fires. next itself is kept as read, even when
  // it is 100.
  for (const auto& [next, log] : std::vector<std::pair<s32, Log>>{{0, {"bind 0"}}, {1, {"bind 0"}}, {3, {"bind 2"}},
                                                                   {4, {}}, {100, {}}}) {
    SCOPED_TRACE(next);
    order.clear();
    const u32 s = Sample(1);
    Seq(s).next = next;
    Open(0x1);
    env.Call(AddressOf(guest::script::routine::WriteState), s, stream);
    const u32 fresh = NewSequence();
    Open(0x2);
    env.Call(AddressOf(guest::app::routine::CueSequenceReadState), fresh, stream);
    EXPECT_EQ(Seq(fresh).next, next);
    EXPECT_EQ(OrderOf({"bind 0", "bind 1", "bind 2"}), log);
  }
}

TEST_F(CueStreamTest, StartMessageStartsASequenceOrChangesTheWorld) {
  Tracked(AddressOf(guest::script::routine::QueryGlobalStateObject), "query", 1);
  TrackAll({{AddressOf(guest::script::routine::StartTimedNode), "start"}, {AddressOf(guest::script::routine::RequestWorldEntry), "change"}, {AddressOf(guest::script::routine::ClearMarkedRingFlags), "reset"},
            {AddressOf(guest::script::routine::KillUnflaggedMarkedObjects), "prepare"}});
  const u32 entry = Zeroed(64);
  // A nonzero start value, so that the 0 expected after the start is a visible change.
  g.Write<u16>(entry + 42, 0xFFFF);
  Tracked(AddressOf(guest::app::routine::Lookup), "lookup", entry);
  const u32 source = Registered(11, 128);
  const u32 message = Zeroed(sizeof(CueStartMessage));
  // Writes the fields in the order the reader takes them, since the stream carries no names. A
  // kind of 0 is a single bit with nothing after it. Note that clear goes in before change, the
  // reverse of the parameters.
  auto send = [&](u32 kind, u32 change, u32 clear) {
    Open(0x1);
    env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, kind, 1u, 1u);
    if (kind != 0) {
      env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0x51u, 32u, 0u);
      env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0x52u, 32u, 0u);
      env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0x1000Bu, 32u, 0u);
      env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, 0x77u, 32u, 0u);
      env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, clear, 1u, 0u);
      env.Call(AddressOf(guest::core::routine::BitStreamWriteU32), stream, change, 1u, 0u);
      env.Call(AddressOf(guest::core::routine::BitStreamWriteFloat), stream, 2.5f, 1u);
    }
    // Moving just the cursor back keeps the rest of the stream's state, which Open would zero.
    g.At<core::BitStream>(stream).cursor = 0;
    order.clear();
    env.Call(AddressOf(guest::app::routine::CueStartMessageReadAndApply), message, stream, 0x99u);
  };
  send(0, 0, 0);
  EXPECT_EQ(order, (Log{"reset"}));
  send(1, 0, 1);
  EXPECT_EQ(OrderOf({"prepare", "lookup", "query", "start", "change"}), (Log{"prepare", "lookup", "query", "start"}));
  EXPECT_EQ(g.Read<u16>(entry + 42), 0);
  const auto& start = Fake(AddressOf(guest::script::routine::StartTimedNode)).calls().at(0);
  EXPECT_EQ(start.r[0], source);
  EXPECT_EQ(start.r[1], 0x77u);
  EXPECT_EQ(start.f[0], 2.5);
  // With change set, the message leads to a world change and neither looks up an entry nor starts
  // a sequence.
  send(1, 1, 0);
  EXPECT_EQ(OrderOf({"lookup", "start", "change"}), (Log{"change"}));
  // The two words after kind form the key, which is passed by address.
  EXPECT_EQ(g.At<WorldKey>(static_cast<u32>(Fake(AddressOf(guest::script::routine::RequestWorldEntry)).calls().at(0).r[1])), (WorldKey{0x51, 0x52}));
}

}  // namespace
}  // namespace corvale::guest::app
