/*
 * Drives the group node's update, child creation and unpack routines at their guest addresses and
 * checks them mainly through a text event log. The fakes for random draws, child slots and the
 * group's own stop append to one stream, so a string comparison checks both which events happened
 * and their order. A test lays out a definition and its templates in guest memory, sets the node's
 * fields, then steps the node or unpacks a packet. Resetting gives a new node and entry but keeps
 * the fakes and the definition, so templates and draws must be set again after it.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/title_data.h"
#include "guest/effects/effect_records.h"
#include "guest/effects/routines.h"
#include "guest/render/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::effects {
namespace {

constexpr u32 kRandomInt = 0x82094078, kIsKindOf = 0x82090220, kClass774Type = 0x820EA3F8, kClass773Type = 0x821255B8;
constexpr u32 kLookupObjectById = 0x820953D8;
constexpr u32 kBaseVtable = 0x82001FE0, kLeafVtable = 0x82002010, kGroupVtable = 0x82007F00, kPoolArena = 0x824B7790;
constexpr u32 kGroupDescriptor = 0x774, kLeafDescriptor = 0x773;
constexpr u32 kDefinitionHandle = 0x10000041, kNestedHandle = 0x10000042, kDefinitionId = 0x5A5A;
constexpr u32 kWriteU32 = 0x82090868, kWriteS32 = 0x820906D0, kWriteFloat = 0x820909E8, kPutBit = 0x82090198,
              kWriteObjectRef = 0x82094ED0;

// A group node under test with its definition, templates and children.
// Children are made by the real creation (the node constructors, the effect
// allocator's slot 4 faked); their virtual slots and the group's stop are
// fakes that write an event log.
class EffectGroupTest : public guest::testing::GuestTest {
 protected:
  // The order matters at the end: Reset is virtual, and the override in GroupUnpackTest writes
  // templates into the definition, so the definition must be allocated before Reset runs.
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    // Chosen so that start times are exact in the log: a start step of 2 gives 2 * 0.25 = 0.5,
    // printed as "@0.5", and 6 gives 1.5.
    env.PutTitle<float>(guest::core::title::kTickScale, 0.25f);
    // Maps a raw draw to a fraction of the u32 range: 0x80000000 * 2^-32 = 0.5.
    env.PutTitle<float>(guest::core::title::kRandomTripleScale, 0x1p-32f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 1000);

    env.FakeAt(kRandomInt).Does([this](PPCContext& x, u8*) {
      log << "draw;";
      // A draw beyond the script fails here and leaves the lambda before r3 is written. Together
      // with the count of draws taken at the end of a scenario, this pins the number of draws from
      // both sides.
      ASSERT_LT(next_draw, draws.size()) << "an unscripted draw";
      x.r3.u64 = draws[next_draw++];
    });
    env.FakeAt(kClass774Type).Returns(kGroupDescriptor);
    env.FakeAt(kClass773Type).Returns(kLeafDescriptor);
    // Answers from the kinds map, keyed by object address. An object that was never entered there
    // is of neither kind.
    env.FakeAt(kIsKindOf).Does([this](PPCContext& x, u8*) {
      const auto kind = kinds.find(x.r3.u32);
      x.r3.u64 = kind != kinds.end() && kind->second == x.r4.u32 ? 1 : 0;
    });
    auto& allocate = env.AddFake("allocate");
    allocate.Does([this](PPCContext& x, u8*) {
      allocations.push_back(x.r4.u32);
      // The requested size is only recorded. Each block is 96 bytes, enough for both node sizes
      // the tests expect (72 and 84).
      x.r3.u64 = fail_allocation ? 0 : env.Alloc(96);
    });
    const u32 allocator_table = env.Alloc(32);
    const u32 allocator = env.Alloc(16);
    g.Write<u32>(allocator, allocator_table);
    g.Write<u32>(allocator_table + 16, allocate.address());
    g.Write<u32>(kPoolArena, allocator);

    // Position in this list is the slot number: 0 deletes, 1 answers the kind, 3 starts, 4 stops
    // and 9 unpacks. The zeros hold the places of slots without a fake, so removing one would
    // shift the unpack fake to another slot.
    const std::initializer_list<u32> child_slots = {
        Fake([this](PPCContext& x, u8* m) { DeleteChild(Guest(x, m), x.r3.u32); }),
        Fake([this](PPCContext& x, u8*) { x.r3.u64 = child_kinds[x.r3.u32]; }),
        Fake([](PPCContext&, u8*) {}),
        Fake([this](PPCContext& x, u8*) {
          log << "start" << g.Read<s32>(x.r3.u32 + 36) << "@" << static_cast<float>(x.f[1]) << ";";
          // Without this write the group's next update would not see a running child, and the
          // phases that expect an empty log would fail.
          g.Write<s32>(x.r3.u32 + 16, kNodeRunning);
        }),
        Fake([this](PPCContext& x, u8*) { log << "stop" << g.Read<s32>(x.r3.u32 + 36) << ";"; }),
        0, 0, 0, 0,
        Fake([this](PPCContext& x, u8* m) {
          Guest h(x, m);
          const u32 child = x.r3.u32;
          GuestFrame frame(h, 16);
          // Takes 32 bits from the stream, exactly the state word that Listed writes last. Reading
          // more or less would misalign the records that follow.
          h.CallAt<void>(0x82090910, x.r4.u32, frame.Locals(), 32, 1);
          log << "unpack" << g.Read<s32>(child + 36) << "=" << h.Read<u32>(frame.Locals()) << ";";
        }),
        0, 0};
    env.PutTitleVtable(kBaseVtable, child_slots);
    env.PutTitleVtable(kLeafVtable, child_slots);
    env.PutTitleVtable(guest::render::title::kPlaybackGroupVtable, child_slots);
    // Only slot 4, the stop, is filled for the group itself. It sets the node idle and deletes the
    // children without logging, so a group stop shows as a single "stop;". The loop ends because
    // each deletion unlinks the child at the ring's head.
    env.PutTitleVtable(kGroupVtable,
                       {0, 0, 0, 0, Fake([this](PPCContext& x, u8* m) {
                          log << "stop;";
                          Guest h(x, m);
                          h.Write<s32>(x.r3.u32 + 16, kNodeIdle);
                          while (const u32 child = h.Read<u32>(x.r3.u32 + 56)) DeleteChild(h, child, false);
                        })});

    definition = env.Alloc(160);
    Register(definition, kDefinitionHandle);
    // The id that the lookup fake in GroupUnpackTest compares with when a packet's object
    // reference is resolved.
    g.Write<u32>(definition + 48, kDefinitionId);
    g.Write<u32>(definition + 56, core::kObjectFromRecord);
    nested = env.Alloc(160);
    Register(nested, kNestedHandle);
    Reset();
  }

  // A fresh group node and entry; the fakes stay.
  virtual void Reset() {
    kinds.clear();
    child_kinds.clear();
    draws.clear();
    next_draw = 0;
    allocations.clear();
    fail_allocation = false;
    log.str("");
    entry = env.Alloc(320);
    node = env.Alloc(80);
    g.Write<u32>(node, kGroupVtable);
    g.Write<u32>(node + 8, entry);
    g.Write<u32>(node + 52, kDefinitionHandle);
  }

  u32 Fake(std::function<void(PPCContext&, u8*)> action) { return env.AddFake().Does(std::move(action)).address(); }
  // A handle resolves through the table slot given by its low 16 bits, and the object repeats the
  // full handle at +68. 0x10000041 uses slot 0x41; a handle that differs only in the high bits
  // finds the same object but does not match it.
  void Register(u32 object, u32 handle) {
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
  }
  void DeleteChild(Guest h, u32 child, bool logged = true) {
    if (logged) log << "del" << h.Read<s32>(child + 36) << ";";
    // The parent at +12 leads to the ring head at parent + 56, so it has to be read before the
    // next line clears it.
    core::RingUnlink(h, h.Read<u32>(child + 12) + 56, child, EffectChildLinks{});
    h.Write<u32>(child + 12, 0);
  }
  // Templates by letter: G group, L leaf, '.' null.
  void Templates(const std::string& letters, u32 mode, u32 flags, s32 last_pick = 7) {
    // The element count sits in the word before the first element, hence the + 4. For "G.L" the
    // count is 3 and element 1 is skipped, staying null; null entries still take up an index, so L
    // keeps id 2.
    const u32 array = env.Alloc(4 + 4 * static_cast<u32>(letters.size() + 1)) + 4;
    g.Write<u32>(array - 4, static_cast<u32>(letters.size()));
    for (size_t i = 0; i < letters.size(); ++i) {
      if (letters[i] == '.') continue;
      const u32 t = env.Alloc(16);
      g.Write<s32>(t + 8, 0);
      g.Write<u32>(t + 12, letters[i] == 'G' ? kNestedHandle : 0);
      kinds[t] = letters[i] == 'G' ? kGroupDescriptor : kLeafDescriptor;
      g.Write<u32>(array + 4 * static_cast<u32>(i), t);
    }
    // An empty string stores a null array pointer, not an array with count 0.
    g.Write<u32>(definition + 96, letters.empty() ? 0 : array);
    g.Write<u32>(definition + 104, mode);
    g.Write<u32>(definition + 88, flags);
    g.Write<s32>(definition + 136, last_pick);
  }
  // A draw that RandomIntInRange(0, n - 1) turns into `pick`.
  static u32 DrawFor(u32 pick, u32 n) { return static_cast<u32>(((u64{pick} << 32) + (u64{1} << 31)) / n); }
  std::vector<s32> ChildIds() {
    std::vector<s32> ids;
    core::RingWalk(g, node + 56, EffectChildLinks{}, [&](u32 child) {
      ids.push_back(g.Read<s32>(child + 36));
      return true;
    });
    return ids;
  }
  u32 Child(s32 id) {
    return core::RingFind(g, node + 56, EffectChildLinks{}, [&](u32 child) { return g.Read<s32>(child + 36) == id; });
  }
  // Marks the children idle without calling their stop slot, as if they had run out by themselves.
  // They stay in the ring until the group deals with them.
  void FinishChildren() {
    core::RingWalk(g, node + 56, EffectChildLinks{}, [&](u32 child) {
      g.Write<s32>(child + 16, kNodeIdle);
      return true;
    });
  }
  // Clears the log first, so the returned text holds the events of this one update only.
  std::string Step(s32 steps) {
    log.str("");
    env.Call<void>(AddressOf(routine::EffectGroupNodeUpdate), node, steps);
    return log.str();
  }

  u32 definition = 0, nested = 0, entry = 0, node = 0;
  std::map<u32, u32> kinds;
  // What a child's slot 1 answers, by child address. A child not entered here answers 0, since the
  // lookup inserts a default.
  std::map<u32, u32> child_kinds;
  std::vector<u32> draws;
  size_t next_draw = 0;
  std::vector<u32> allocations;
  bool fail_allocation = false;
  std::ostringstream log;
};

TEST_F(EffectGroupTest, SequencingScenarios) {
  // One update: finish_children takes effect before the step, and log is the exact text expected
  // from it.
  struct Phase {
    s32 steps;
    bool finish_children;
    std::string log;
  };
  struct Scenario {
    const char* what;
    std::string templates;
    u32 mode, flags;
    s32 last_pick, counter, delay, start_step;
    std::vector<u32> draws;
    std::vector<Phase> phases;
    s32 want_last_pick, want_state;
  };
  const u32 kAvoid = kGroupAvoidRepeat, kRepeat = kGroupRepeat;
  // DrawFor aims at the middle of a pick's share: DrawFor(2, 3) is about 0.833 of 2^32, and times
  // 3 that is 2.5, which truncates to 2. With kAvoid, a pick equal to the last moves on by one and
  // wraps, so 2 of 3 becomes 0. The last pick, 7 at first, is stored only when kAvoid is set and a
  // draw was made.
  const Scenario scenarios[] = {
      {"delay", "L", 0, 0, 7, 3, 5, 2, {}, {{1, false, ""}, {1, false, "start0@0.5;"}, {1, false, ""}}, 7, kNodeRunning},
      {"no templates wait", "", 0, 0, 7, 9, 0, 0, {}, {{1, false, ""}, {5, false, ""}}, 7, kNodeWaiting},
      {"random pick", "LLL", 1, 0, 7, 0, 0, 0, {DrawFor(2, 3)}, {{1, false, "draw;start2@0;"}}, 7, kNodeRunning},
      {"random pick avoids the last", "LLL", 1, kAvoid, 2, 0, 0, 0, {DrawFor(2, 3)}, {{1, false, "draw;start0@0;"}}, 0, kNodeRunning},
      {"random pick kept", "LGL", 1, kAvoid, 2, 0, 0, 0, {DrawFor(1, 3)}, {{1, false, "draw;start1@0;"}}, 1, kNodeRunning},
      {"one template draws nothing", "L", 1, kAvoid, 7, 0, 0, 0, {}, {{1, false, "start0@0;"}}, 7, kNodeRunning},
      {"all", "G.L", 2, 0, 7, 0, 0, 0, {}, {{1, false, "start0@0;start2@0;"}, {1, true, "stop;"}}, 7, kNodeIdle},
      {"all repeats", "GL", 2, kRepeat, 7, 0, 0, 0, {}, {{1, false, "start0@0;start1@0;"}, {1, true, "stop;start0@0;start1@0;"}}, 7,
       kNodeRunning},
      {"sequential", "LL", 0, 0, 7, 0, 0, 0, {},
       {{1, false, "start0@0;"}, {1, false, ""}, {1, true, "stop;start1@0;"}, {1, true, "stop;"}, {1, false, ""}}, 7, kNodeIdle},
      {"sequential repeats", "LL", 0, kRepeat, 7, 0, 0, 0, {},
       {{1, false, "start0@0;"}, {1, true, "stop;start1@0;"}, {1, true, "stop;start0@0;"}}, 7, kNodeRunning},
      {"random repeats", "LLL", 1, kRepeat | kAvoid, 7, 0, 0, 0, {DrawFor(1, 3), DrawFor(1, 3)},
       {{1, false, "draw;start1@0;"}, {1, true, "draw;stop;start2@0;"}}, 2, kNodeRunning},
      {"random ends without repeat", "LLL", 1, 0, 7, 0, 0, 0, {DrawFor(0, 3)}, {{1, false, "draw;start0@0;"}, {1, true, "stop;"}}, 7,
       kNodeIdle},
      {"nothing started stops", "..", 0, 0, 7, 0, 0, 0, {}, {{1, false, "stop;"}}, 7, kNodeIdle},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    Reset();
    Templates(s.templates, s.mode, s.flags, s.last_pick);
    // Has to follow Reset, which empties the script.
    draws = s.draws;
    next_draw = 0;
    g.Write<s32>(node + 16, kNodeWaiting);
    // In the "delay" scenario the counter goes from 3 to 4 on the first step, below the delay of
    // 5, and reaches 5 on the second, which starts the child.
    g.Write<s32>(node + 24, s.counter);
    g.Write<s32>(node + 20, s.delay);
    g.Write<s32>(node + 28, s.start_step);
    for (const Phase& p : s.phases) {
      if (p.finish_children) FinishChildren();
      EXPECT_EQ(Step(p.steps), p.log);
    }
    EXPECT_EQ(next_draw, s.draws.size()) << "draws taken";
    EXPECT_EQ(g.Read<s32>(definition + 136), s.want_last_pick);
    EXPECT_EQ(g.Read<s32>(node + 16), s.want_state);
  }
}

TEST_F(EffectGroupTest, StartSetsTheEntryFlagAndClearsTheStartStep) {
  Templates("GL", 2, kGroupRandomizeParameters);
  draws = {0x40000000, 0x80000000, 0xC0000000};
  g.Write<s32>(node + 16, kNodeWaiting);
  g.Write<s32>(node + 28, 6);
  // All three parameter draws come before the first child starts, and both children get the same
  // time, 6 * 0.25 = 1.5.
  EXPECT_EQ(Step(2), "draw;draw;draw;start0@1.5;start1@1.5;");
  // The step count of 2 is not added on top: the counter is 6, not 8.
  EXPECT_EQ(g.Read<s32>(node + 24), 6) << "the counter takes the start step";
  EXPECT_EQ(g.Read<s32>(node + 28), 0);
  EXPECT_EQ(g.Read<u16>(entry + 8) & kEntryEffectStarted, kEntryEffectStarted);
  EXPECT_EQ(g.Read<float>(node + 64), 0.5f) << "the parameters randomised";
  EXPECT_EQ((std::vector<s32>{0, 1}), ChildIds());
  EXPECT_EQ((std::vector<u32>{72, 84}), allocations) << "a group node, then a leaf node";
  const u32 group_child = Child(0);
  EXPECT_EQ(g.Read<u32>(group_child), guest::render::title::kPlaybackGroupVtable) << "the group's own table";
  EXPECT_EQ(g.Read<u32>(group_child + 52), kNestedHandle) << "the nested definition";
  EXPECT_EQ(g.Read<u32>(group_child + 12), node);
  EXPECT_EQ(g.Read<u32>(group_child + 8), entry);
}

TEST_F(EffectGroupTest, ChildCreationRefusesTheSpawningDefinitionAndFailedAllocations) {
  Templates("GL", 0, 0);
  const u32 group_template = g.Read<u32>(g.Read<u32>(definition + 96));
  const u32 leaf_template = g.Read<u32>(g.Read<u32>(definition + 96) + 4);
  // Not entered in kinds, so both kind checks answer no.
  const u32 other = env.Alloc(16);
  auto create = [&](u32 templ, u32 excluded) {
    return env.Call<u32>(AddressOf(routine::EffectGroupNodeCreateChild), node, 3, templ, excluded);
  };
  EXPECT_EQ(create(group_template, nested), 0u);
  // The refusal comes before the allocator is asked for memory.
  EXPECT_TRUE(allocations.empty());
  EXPECT_NE(create(group_template, definition), 0u);
  EXPECT_NE(create(leaf_template, nested), 0u) << "only group templates are excluded";
  EXPECT_EQ(create(other, 0), 0u) << "neither kind";
  fail_allocation = true;
  EXPECT_EQ(create(leaf_template, 0), 0u);
  // Both successful creations used id 3, so creation itself does not reject a duplicate id.
  EXPECT_EQ((std::vector<s32>{3, 3}), ChildIds());
}

TEST_F(EffectGroupTest, StaleDefinitionAndFinishing) {
  Templates("L", 0, 0);
  g.Write<s32>(node + 16, kNodeRunning);
  for (u32 k = 0; k < 3; ++k) g.Write<u32>(entry + 284 + 4 * k, 0xEE);
  // Adding 0x10000 keeps the low 16 bits, so the table still finds the definition, but the handle
  // stored in it no longer matches.
  g.Write<u32>(node + 52, kDefinitionHandle + 0x10000);
  EXPECT_EQ(Step(3), "stop;");
  for (u32 k = 0; k < 3; ++k) EXPECT_EQ(g.Read<u32>(entry + 284 + 4 * k), 0u);
  EXPECT_EQ(g.Read<s32>(node + 24), 0) << "no count without a definition";

  g.Write<u32>(node + 52, kDefinitionHandle);
  g.Write<s32>(node + 16, kNodeWaiting);
  EXPECT_EQ(Step(1), "start0@0;");
  g.Write<s32>(node + 16, kNodeFinishing);
  g.Write<s32>(node + 32, 0x7FFFFFFF);
  EXPECT_EQ(Step(1), "") << "a child still runs";
  EXPECT_EQ(g.Read<u32>(node + 32), 0x80000000u) << "the finishing counter wraps";
  FinishChildren();
  EXPECT_EQ(Step(1), "stop;");
}

// A running sequential group with an empty ring has no child from which to derive the next index,
// so it stops and starts nothing, even with the repeat flag set.
TEST_F(EffectGroupTest, SequentialStepWithoutChildrenHasNoNextRange) {
  Templates("LL", 0, kGroupRepeat);
  g.Write<s32>(node + 16, kNodeRunning);
  EXPECT_EQ(Step(1), "stop;");
  EXPECT_TRUE(ChildIds().empty());
}

// Replicated group state, written with the core runtime's bit writer.
class GroupUnpackTest : public EffectGroupTest {
 protected:
  void SetUp() override {
    EffectGroupTest::SetUp();
    // r3 points to the id, not the id itself. An unknown id resolves to null.
    env.FakeAt(kLookupObjectById).Does([this](PPCContext& x, u8* m) {
      x.r3.u64 = Guest(x, m).Read<u32>(x.r3.u32) == kDefinitionId ? definition : 0;
    });
    stream = env.Alloc(24);
    buffer = env.Alloc(256);
    g.Write<u32>(stream, buffer);
    g.Write<s32>(stream + 4, 256);
  }
  void Reset() override {
    EffectGroupTest::Reset();
    Templates("LLG", 0, 0);
  }
  // Rewinds the stream and writes the fixed part in the order the unpack routine reads it; the
  // tests find the 4 at node + 20, 2.5 at + 40 and -3 at + 68. In `want`, bit n set means that
  // child n is to exist, so 0b11 keeps or allows ids 0 and 1.
  void Header(u32 want) {
    g.Write<s32>(stream + 8, 0);
    env.Call<void>(kWriteU32, stream, 0x2u, 32, 1);  // flags
    for (s32 v : {kNodeRunning, 4, 9, 0, 1}) env.Call<void>(kWriteS32, stream, v, 32, 1);
    env.Call<void>(kWriteFloat, stream, 2.5f, 1);
    for (float p : {0.25f, 1.0f, -3.0f}) env.Call<void>(kWriteFloat, stream, p, 1);
    env.Call<void>(kWriteU32, stream, want, 32, 1);
    const u32 slot = env.Alloc(4);
    g.Write<u32>(slot, kDefinitionHandle);
    env.Call<void>(kWriteObjectRef, slot, stream);
  }
  // A 1 bit announces another record. The state word is left for the child's own unpack slot to
  // consume.
  void Listed(s32 id, s32 kind, u32 state) {
    env.Call<void>(kPutBit, stream, 1);
    env.Call<void>(kWriteS32, stream, id, 32, 1);
    env.Call<void>(kWriteS32, stream, kind, 32, 1);
    env.Call<void>(kWriteU32, stream, state, 32, 1);
  }
  std::string Unpack() {
    // The 0 bit ends the list. It must go in before the position is rewound, or it would overwrite
    // the start of the packet.
    env.Call<void>(kPutBit, stream, 0);
    log.str("");
    g.Write<s32>(stream + 8, 0);
    env.Call<void>(AddressOf(routine::EffectGroupNodeUnpack), node, stream);
    return log.str();
  }
  // A child with an id and a kind, made the way the group makes them.
  u32 AddChild(s32 id, u32 kind) {
    // Uses template 0 whatever the id, so a child can be given an id beyond the template count,
    // such as 64.
    const u32 templ = g.Read<u32>(g.Read<u32>(definition + 96));
    const u32 child = env.Call<u32>(AddressOf(routine::EffectGroupNodeCreateChild), node, id, templ, 0u);
    child_kinds[child] = kind;
    return child;
  }

  u32 stream = 0, buffer = 0;
};

TEST_F(GroupUnpackTest, DropsMatchesReplacesAndCreatesChildren) {
  const u32 zero = AddChild(0, 5);
  AddChild(5, 5);
  Header(0b11);
  Listed(0, 5, 70);
  Listed(1, 7, 71);
  // Bit 5 is clear in 0b11, so child 5 goes first. Child 0 is present with the listed kind 5 and
  // is unpacked in place; child 1 is missing but wanted, so it is created and then unpacked.
  EXPECT_EQ(Unpack(), "stop5;del5;unpack0=70;unpack1=71;");
  EXPECT_EQ((std::vector<s32>{0, 1}), ChildIds());
  EXPECT_EQ(Child(0), zero);
  EXPECT_EQ(g.Read<s32>(node + 16), kNodeRunning);
  EXPECT_EQ(g.Read<s32>(node + 20), 4);
  EXPECT_EQ(g.Read<float>(node + 40), 2.5f);
  EXPECT_EQ(g.Read<float>(node + 68), -3.0f);
  EXPECT_EQ(g.Read<u32>(node + 52), kDefinitionHandle);

  // A kind change replaces the child; a drop-mask id without a child (64
  // gives bit 0 but is not id 0) is passed by.
  child_kinds[Child(1)] = 7;
  Header(0b10);
  Listed(1, 9, 72);
  // Bit 0 is clear, which drops child 0. Child 1 answers kind 7 where the packet lists 9, so it is
  // stopped, deleted and made anew before its state is read.
  EXPECT_EQ(Unpack(), "stop0;del0;stop1;del1;unpack1=72;");
  EXPECT_EQ((std::vector<s32>{1}), ChildIds());
  Reset();
  AddChild(64, 5);
  // The same at another bit: 37 modulo 32 is 5, and no child has id 5.
  AddChild(37, 5);
  Header(0);
  EXPECT_EQ(Unpack(), "");
  EXPECT_EQ((std::vector<s32>{64, 37}), ChildIds());
}

TEST_F(GroupUnpackTest, DamagedPacketsAreRejectedWithTheRingUnchanged) {
  struct Case {
    const char* what;
    u32 want;
    s32 id;
    bool fail_allocation;
  };
  // With the three templates set by Reset, valid indices are 0 to 2, so id 3 fails although its
  // bit in 0b1001 is set.
  const Case cases[] = {
      {"an id of 32 or more", 0b1, 40, false},
      {"a negative id", 0b1, -1, false},
      {"a child neither present nor wanted", 0b1, 1, false},
      {"an id past the template count", 0b1001, 3, false},
      {"a null template", 0b11, 1, false},
      {"a failed creation", 0b11, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // Picks out the null template case by its fields and clears element 1. Element 0 stays,
    // because AddChild creates from it.
    if (c.id == 1 && c.want == 0b11 && !c.fail_allocation) g.Write<u32>(g.Read<u32>(definition + 96) + 4, 0);
    const u32 zero = AddChild(0, 5);
    // Set only after AddChild, which needs the allocator to succeed.
    fail_allocation = c.fail_allocation;
    Header(c.want);
    Listed(c.id, 5, 80);
    // A valid record for a child that is present: if reading went on past the bad one, the log
    // would show "unpack0=81;".
    Listed(0, 5, 81);
    EXPECT_EQ(Unpack(), "") << "nothing after the bad id is read";
    EXPECT_EQ((std::vector<s32>{0}), ChildIds());
    EXPECT_EQ(Child(0), zero);
  }
}

}  // namespace
}  // namespace corvale::guest::effects
