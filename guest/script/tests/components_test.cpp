// The object components' updates and the instance parameter over synthetic
// owners, targets and definitions, with the neighbouring steps faked.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/script/model/model.h"
#include "guest/script/tests/world_fixture.h"
#include "guest/input/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

using Log = std::vector<std::string>;
using guest::testing::FakeFunction;
using testing::kDefault;

// Scales row 1 of the marker frame in mode 3. The first lane there is 301 + 2 * 101 = 503.
constexpr float kReach = 2.0f;
// Compared by the fakes and never read through, so it only has to differ from the other types that
// a test passes.
constexpr u32 kClass140 = 0x40A00000;

// A component holds its owner at +4 and its definition at +8, and the owner points at +684 to an
// array of 32-byte node entries. The neighbouring routines are logging fakes, so a test can check
// which steps an update took, in which order and with which arguments.
class ComponentsTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    env.PutTitle<float>(0x82003308, kReach);
    // Slot 37 of a part writes rows whose lanes are (part's object index,
    // row, attach point, lane).
    marker_frame = &Logged(0, "marker frame");
    marker_frame->Does([this](PPCContext& c, u8*) {
      // The index is logged as signed, so an attach point of -3 appears as -3 and not as a large
      // unsigned number.
      log.push_back("marker frame " + NameOf(c.r3.u32) + " " + std::to_string(static_cast<s32>(c.r4.u32)));
      for (u32 row = 0; row < 4; ++row) {
        for (u32 lane = 0; lane < 4; ++lane) {
          // Every lane gets a distinct value, 100 * row + 10 * lane + 1, so a result tells where
          // it was read. Row 3, lane 2 is 321.
          g.Write<float>(c.r5.u32 + 16 * row + 4 * lane, static_cast<float>(100 * row + 10 * lane + 1));
        }
      }
    });
    // Parts are reached through their table, so the fake has to stand in the slot that the
    // components call.
    g.Write<u32>(part_table + 4 * flow::kSlotPartMarkerFrame, marker_frame->address());
    Logged(AddressOf(guest::script::routine::TickOwnerHookSlot), "base");
    Logged(AddressOf(guest::script::routine::ApplyConstraintTarget), "step A");
    Logged(AddressOf(guest::script::routine::CollectBatchHits), "step B");
    Logged(AddressOf(guest::script::routine::Class270SetValues), "no target");
    Logged(AddressOf(guest::script::routine::RampRecordUpdate), "ramp");
    Logged(AddressOf(guest::script::routine::ResolveObjectSelector), "selector").Does([this](PPCContext& c, u8*) {
      // The map is looked up on each call, which lets a test add or drop selectors at any time. A
      // selector without an entry resolves to 0, meaning no object.
      const auto it = selected.find(c.r3.u32);
      c.r3.u64 = it == selected.end() ? 0 : it->second;
    });
    owner = NewObject("owner");
    // Room for four entries, so a test may use the indexes 0 to 3.
    entries = env.Alloc(4 * 32);
    g.Write<u32>(owner + 684, entries);
    definition = env.Alloc(256);
    component = env.Alloc(128);
    names[component] = "component";
    g.Write<u32>(component + 4, owner);
    g.Write<u32>(component + 8, definition);
  }
  void Update(u32 address, s32 step = 3) { env.Call(address, component, static_cast<u32>(step)); }
  std::vector<float> Entry(u32 i) const {
    std::vector<float> out;
    for (u32 lane = 0; lane < 4; ++lane) out.push_back(g.Read<float>(entries + 32 * i + 4 * lane));
    return out;
  }
  // The flags are a 16-bit field at +24 of the entry, behind the float lanes.
  u16 EntryFlags(u32 i) const { return g.Read<u16>(entries + 32 * i + 24); }

  FakeFunction* marker_frame = nullptr;
  std::map<u32, u32> selected;
  u32 owner = 0, entries = 0, definition = 0, component = 0;
};

TEST_F(ComponentsTest, ForwardingComponentsRunTheBaseUpdateFirst) {
  Update(AddressOf(guest::script::routine::ForwardComponentAUpdate));
  EXPECT_EQ(log, (Log{"base component", "step A component"}));
  // The step is handed on unchanged as the second argument; 3 is the default of Update.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::TickOwnerHookSlot)).calls()[0].r[1], 3u);

  log.clear();
  Update(AddressOf(guest::script::routine::ForwardComponentBUpdate));
  // With the word at +56 still 0 there is nothing to collect from, so the update ends after the
  // base step.
  EXPECT_EQ(log, (Log{"base component"}));
  g.Write<u32>(component + 56, 0x40A10000);
  Update(AddressOf(guest::script::routine::ForwardComponentBUpdate), 5);
  const auto& step_b = Fake(AddressOf(guest::script::routine::CollectBatchHits)).calls().back();
  // The word at +56 goes through as it is, in front of the owner and the step.
  EXPECT_EQ(step_b.r[0], 0x40A10000u);
  EXPECT_EQ(step_b.r[1], owner);
  EXPECT_EQ(step_b.r[2], 5u);
}

TEST_F(ComponentsTest, PositioningPlacesTheDefinedEntryByMode) {
  const u32 target = NewObject("target");
  for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(target + 144 + 4 * lane, 50.0f + lane);
  const u32 live = Live(target, 7);
  // Adding 1 << 17 makes a handle that no longer equals the one stored in the object, so it must
  // count as dead although the object still exists.
  const u32 stale = live + (1u << 17);
  const std::vector<float> untouched = {-1, -1, -1, -1};
  struct Case {
    const char* name;
    u16 mode;
    u32 handle;
    std::vector<float> placed;  // empty: unchanged
    bool no_target;
  };
  // Row 3 of the marker frame is (301, 311, 321, 331), row 1 (101, 111,
  // 121, 131).
  const Case cases[] = {
      {"mode 0", 0, live, {}, false},
      {"mode 1 live", 1, live, {301, 311, 321, 331}, false},
      {"mode 1 stale", 1, stale, {}, true},
      {"mode 2 live", 2, live, {50, 51, 52, 53}, false},
      {"mode 2 none", 2, 0, {}, true},
      {"mode 3", 3, 0, {301 + 2 * 101, 311 + 2 * 111, 321 + 2 * 121, 331 + 2 * 131}, false},
      {"mode 4", 4, live, {}, false},
  };
  // A signed byte selects the entry. Index 2 lies at entries + 2 * 32 = entries + 64, which the
  // loop resets before each case.
  g.Write<s8>(definition + 20, 2);
  // The attach point is signed as well, and a negative one has to reach the marker routine with
  // its sign kept.
  g.Write<s16>(component + 66, -3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(entries + 64 + 4 * lane, -1.0f);
    g.Write<u16>(entries + 64 + 24, 0x8);
    g.Write<u16>(component + 64, c.mode);
    // Mode 1 takes its handle from +60 and mode 2 from +56. The other cell is set to 0, so an
    // update that read the wrong one would find no target.
    g.Write<u32>(component + 60, c.mode == 1 ? c.handle : 0);
    g.Write<u32>(component + 56, c.mode == 2 ? c.handle : 0);
    Update(AddressOf(guest::script::routine::PositionNodeComponentUpdate));
    EXPECT_EQ(log.front(), "base component");
    EXPECT_EQ(Entry(2), c.placed.empty() ? untouched : c.placed);
    // Placing an entry adds bit 4 and keeps the rest: 0x8 | 0x4 = 0xC. An unplaced entry keeps
    // 0x8.
    EXPECT_EQ(EntryFlags(2), c.placed.empty() ? 0x8 : 0xC);
    if (c.mode == 1 && !c.placed.empty()) {
      // Mode 1 asks the target's part for the frame, whereas mode 3 below asks the owner's own
      // part and so needs no handle.
      EXPECT_EQ(log[1], "marker frame target.part -3");
    }
    if (c.mode == 3) {
      EXPECT_EQ(log[1], "marker frame owner.part -3");
    }
    // The fallback runs only in a mode that needs a target and finds none. Modes 0 and 4 leave the
    // entry alone without reporting anything.
    EXPECT_EQ(std::count(log.begin(), log.end(), "no target component"), c.no_target ? 1 : 0);
    if (c.no_target) {
      const auto& values = Fake(AddressOf(guest::script::routine::Class270SetValues)).calls().back();
      EXPECT_EQ(values.f[0], kDefault);
      EXPECT_EQ(values.f[1], kDefault);
      // Only the low byte holds the flag, so the rest of the register is masked off.
      EXPECT_EQ(values.r[3] & 0xFF, 0u) << "no snap";
    }
  }
}

// A positioning component whose target is gone falls back to no target
// through Class270's value setter at its address: the target handles and
// the mode are cleared, the entry takes the values (0, 0) with no snap, and
// the next update places nothing.
TEST_F(ComponentsTest, PositioningWithoutItsTargetFallsBackToTheValuesOfNoTarget) {
  // Puts the real setter back in place of the fixture's fake, so that the writes to the component
  // and the entry can be checked.
  env.RestoreLinked(AddressOf(guest::script::routine::Class270SetValues));
  g.Write<s8>(definition + 20, 1);
  for (const u16 mode : {u16{1}, u16{2}}) {
    SCOPED_TRACE(mode);
    for (const u32 at : {0u, 4u, 8u, 12u, 16u, 20u}) g.Write<float>(entries + 32 + at, -1.0f);
    // Starts with bits 1 and 4 set and must end as 0x1: the placed bit 4 is dropped and the
    // unrelated bit 1 survives.
    g.Write<u16>(entries + 32 + 24, 0x5);
    g.Write<u16>(component + 64, mode);
    // Both cells get a dead handle whichever mode is tested, because the fallback has to clear the
    // two of them and not just the one that the mode reads.
    g.Write<u32>(component + 56, 0x3);  // no live object
    g.Write<u32>(component + 60, 0x3);
    Update(AddressOf(guest::script::routine::PositionNodeComponentUpdate));
    EXPECT_EQ(g.Read<u16>(component + 64), 0u);
    EXPECT_EQ(g.Read<u32>(component + 56), 0u);
    EXPECT_EQ(g.Read<u32>(component + 60), 0u);
    EXPECT_EQ(Entry(1), (std::vector<float>{kDefault, kDefault, kDefault, -1.0f}));
    // The second group of floats, from +16, keeps its -1. Only a call with the snap flag set would
    // have a reason to touch it.
    EXPECT_EQ(g.Read<float>(entries + 32 + 16), -1.0f);
    EXPECT_EQ(g.Read<float>(entries + 32 + 20), -1.0f);
    EXPECT_EQ(EntryFlags(1), 0x1);
    log.clear();
    Update(AddressOf(guest::script::routine::PositionNodeComponentUpdate));
    // The first update left mode 0 behind, so the second stops after the base step and the
    // fallback is not repeated each time.
    EXPECT_EQ(log, (Log{"base component"}));
    EXPECT_EQ(Entry(1), (std::vector<float>{kDefault, kDefault, kDefault, -1.0f}));
  }
}

// Mode 3 is used because it needs no target, so nothing but the index or the missing array can
// stop it. Index -1 would address entries - 32, and the log shows that in neither case was the
// marker frame even requested.
TEST_F(ComponentsTest, PositioningWithoutNodeEntriesOrWithANegativeIndexPlacesNothing) {
  g.Write<u16>(component + 64, 3);
  g.Write<s8>(definition + 20, -1);
  Update(AddressOf(guest::script::routine::PositionNodeComponentUpdate));
  g.Write<s8>(definition + 20, 0);
  g.Write<u32>(owner + 684, 0);
  Update(AddressOf(guest::script::routine::PositionNodeComponentUpdate));
  EXPECT_EQ(log, (Log{"base component", "base component"}));
}

// ---------------------------------------------------------------------------
// Tracking

class TrackingTest : public ComponentsTest {
 protected:
  // Adds the driven node at +12 of the component, and a target whose world matrix at +96 counts up
  // from 1000, which sets it apart from the marker frame values.
  void SetUp() override {
    ComponentsTest::SetUp();
    node = env.Alloc(1024);
    names[node] = "node";
    g.Write<u32>(component + 12, node);
    target = NewObject("target");
    for (u32 i = 0; i < 16; ++i) g.Write<float>(target + 96 + 4 * i, 1000.0f + i);
    handle = Live(target, 8);
  }
  float NodeMatrix(u32 i) const { return g.Read<float>(node + 400 + 4 * i); }
  u32 node = 0, target = 0, handle = 0;
};

TEST_F(TrackingTest, WithoutADrivenNodeNothingRuns) {
  g.Write<u32>(component + 12, 0);
  Update(AddressOf(guest::script::routine::TrackTargetComponentUpdate));
  // Not even the ramp step runs, although it ends each of the other updates here.
  EXPECT_TRUE(log.empty());
}

TEST_F(TrackingTest, TheTargetMatrixComesFromTheMarkerOrTheWorldMatrix) {
  struct Case {
    const char* name;
    u16 mode;
    // Flag 0x10 holds back mode 0 only. The mode 1 row sets it too and still receives its matrix.
    u32 target_flags;
    bool stale;
    float first;  // node matrix element 0 afterwards; -7 unchanged
  };
  const Case cases[] = {{"mode 0", 0, 0, false, 1.0f},
                        {"mode 0, attach pending", 0, 0x10, false, -7.0f},
                        {"mode 0, stale", 0, 0, true, -7.0f},
                        {"mode 1", 1, 0x10, false, 1000.0f},
                        {"mode 1, stale", 1, 0, true, -7.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value that neither source can produce, so finding it afterwards means that the matrix was
    // not written.
    g.Write<float>(node + 400, -7.0f);
    g.Write<u8>(node + 716, 0);
    g.Write<u32>(target + offsetof(flow::WorldObject, flags), c.target_flags);
    g.Write<u16>(component + 44, c.mode);
    g.Write<s16>(component + 46, 4);
    const u32 h = c.stale ? handle + (1u << 17) : handle;
    // Mode 0 reads its handle from +40 and mode 1 from +36. The unused cell is 0, so a mix-up
    // shows as a missing matrix.
    g.Write<u32>(component + 40, c.mode == 0 ? h : 0);
    g.Write<u32>(component + 36, c.mode == 1 ? h : 0);
    Update(AddressOf(guest::script::routine::TrackTargetComponentUpdate));
    EXPECT_EQ(NodeMatrix(0), c.first);
    // The byte at +716 tells whether the node received a matrix in this update, and it must stay 0
    // when the target is stale or pending.
    EXPECT_EQ(g.Read<u8>(node + 716), c.first == -7.0f ? 0u : 1u);
    if (c.first != -7.0f) {
      // Checking the last element as well proves a full copy. Mode 0 ends with row 3, lane 3 of
      // the marker frame, 300 + 30 + 1 = 331, and mode 1 with 1000 + 15 = 1015.
      EXPECT_EQ(NodeMatrix(15), c.mode == 0 ? 331.0f : 1015.0f);
    }
    EXPECT_EQ(log.back(), "ramp component");
  }
}

TEST_F(TrackingTest, ADisabledListClearsTheTargetsEvenWithSelectors) {
  const u32 selectors = Counted({0, 0});
  g.Write<u32>(definition + 180, selectors);
  // The selector would resolve if asked. Since no resolve call is logged, the list's enabling byte
  // at +128 of the definition, still 0 here, must be tested first.
  selected[selectors] = target;
  // Values left from an earlier update. All four fields checked below have to be reset, or the
  // node would go on using targets that are no longer gathered.
  g.Write<u8>(node + 608, 1);
  g.Write<u32>(node + 612, 5);
  g.Write<u32>(node + 720, 6);
  g.Write<u32>(node + 724, 2);
  g.Write<u8>(node + 616, 1);
  Update(AddressOf(guest::script::routine::TrackTargetComponentUpdate));
  EXPECT_EQ(g.Read<u8>(node + 608), 0u);
  EXPECT_EQ(g.Read<u32>(node + 612), 0u);
  EXPECT_EQ(g.Read<u32>(node + 720), 0u);
  EXPECT_EQ(g.Read<u32>(node + 724), 0u);
  EXPECT_TRUE(Fake(AddressOf(guest::script::routine::ResolveObjectSelector)).calls().empty());
  EXPECT_EQ(log, (Log{"ramp component"}));
}

TEST_F(TrackingTest, AnEnabledListGathersChainEndsAndRunsTheFollowUp) {
  // Three selectors: one names an object without a chain (its part), one an
  // object whose chain runs two nodes up, one names nothing.
  const u32 selectors = env.Alloc(4 + 24) + 4;
  // The count stands before the first selector, and each selector takes 8 bytes, so the three lie
  // at +0, +8 and +16.
  g.Write<u32>(selectors - 4, 3);
  const u32 chained = NewObject("chained");
  const u32 n1 = env.Alloc(400), n2 = env.Alloc(400);
  g.Write<u32>(chained + 548, n1);
  // The chain starts at +548 of the object and continues through +372 of each node. The second
  // node has no successor, so it is the end that the list must record.
  g.Write<u32>(n1 + 372, n2);
  selected[selectors] = target;
  // The selector at +16 is left out of the map on purpose and resolves to no object.
  selected[selectors + 8] = chained;
  g.Write<u32>(definition + 180, selectors);
  g.Write<u8>(definition + 128, 3);
  g.Write<u32>(definition + 132, 0x11);
  g.Write<u32>(definition + 168, 0x22);
  g.Write<u32>(definition + 172, 0xA1);
  g.Write<u32>(definition + 176, 0xA2);
  const u32 list = env.Alloc(16);
  g.Write<u32>(definition + 164, list);
  g.Write<u8>(node + 616, 1);
  for (u32 i = 0; i < 16; ++i) g.Write<float>(node + 640 + 4 * i, 40.0f + i);
  g.Write<u32>(node + 708, 0xB1);
  g.Write<u32>(node + 712, 0xB2);
  const u32 record = env.Alloc(16);
  // The object is reached in two steps, from the node's word at +704 to the record and from its
  // word at +4 to the target. It is used only after the type check below accepts it.
  g.Write<u32>(record + 4, target);
  g.Write<u32>(node + 704, record);
  Logged(AddressOf(guest::script::routine::Class140GetType), "type", kClass140, 0, 0);
  Logged(core::address::kIsKindOf, "is kind").Does([&](PPCContext& c, u8*) {
    c.r3.u64 = c.r3.u32 == target && c.r4.u32 == kClass140 ? 1 : 0;
  });
  u32 keys_a = 0, keys_b = 0;
  Logged(AddressOf(guest::input::routine::LookupPairRecord), "pair").Does([&](PPCContext& c, u8*) {
    // Folding the two words of a pair into one value accepts them in either order.
    keys_a = g.Read<u32>(c.r3.u32) ^ g.Read<u32>(c.r3.u32 + 4);
    keys_b = g.Read<u32>(c.r4.u32) ^ g.Read<u32>(c.r4.u32 + 4);
    c.r3.u64 = 0x40A20000;
  });
  for (const auto& [at, first] : {std::pair{AddressOf(guest::input::routine::HandleLinkGetRangeB), 0x61u}, std::pair{AddressOf(guest::input::routine::HandleLinkGetRangeA), 0x71u}}) {
    // Copied into a variable of its own because the fake runs long after this loop has ended and
    // must keep its value.
    const u32 value = first;
    Logged(at, "range").Does([this, value](PPCContext& c, u8*) {
      g.Write<u32>(c.r3.u32, value);
      g.Write<u32>(c.r3.u32 + 4, value + 1);
    });
  }
  struct Seen {
    u32 owner, second, matrix_word;
    float matrix_first;
    u32 ranges[4];
  };
  std::vector<Seen> seen;
  // The context and parameters are read while the call is running, since the caller need not keep
  // them once it returns. The word at +16 of the context is followed to the matrix it points to.
  auto record_call = [&](u32 context, u32 params) {
    Seen s{g.Read<u32>(context), g.Read<u32>(context + 4), g.Read<u32>(context + 16),
           g.Read<float>(g.Read<u32>(context + 16)), {}};
    for (u32 i = 0; i < 4; ++i) s.ranges[i] = g.Read<u32>(params + 68 + 4 * i);
    seen.push_back(s);
  };
  Logged(AddressOf(guest::script::routine::EvaluateEachInList), "each").Does([&](PPCContext& c, u8*) {
    log.push_back(c.r3.u32 == list ? "each list" : "each ?");
    record_call(c.r4.u32, c.r5.u32);
  });
  Logged(AddressOf(guest::script::routine::EvaluateFloatElement), "float").Does([&](PPCContext& c, u8*) {
    log.push_back(c.r3.u32 == definition + 136 ? "float element" : "float ?");
    record_call(c.r4.u32, c.r5.u32);
  });
  Update(AddressOf(guest::script::routine::TrackTargetComponentUpdate), 4);

  // The unresolved third selector is not counted and leaves no gap: the two ends found fill the
  // slots at +728 and +732 in selector order.
  EXPECT_EQ(g.Read<u32>(node + 724), 2u);
  // An object without a chain contributes the address of its own part field instead of a node.
  EXPECT_EQ(g.Read<u32>(node + 728), target + offsetof(flow::WorldObject, part));
  EXPECT_EQ(g.Read<u32>(node + 732), n2);
  EXPECT_EQ(g.Read<u8>(node + 608), 3u);
  EXPECT_EQ(g.Read<u32>(node + 612), 0x11u);
  EXPECT_EQ(g.Read<u32>(node + 720), 0x22u);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::ResolveObjectSelector)).calls()[0].r[1], 1u);
  EXPECT_EQ(keys_a, 0xA1u ^ 0xA2u);
  EXPECT_EQ(keys_b, 0xB1u ^ 0xB2u);
  const Log tail(log.end() - 3, log.end());
  // The follow-up has a fixed order: the list first, then the single float element, and the ramp
  // step after both.
  EXPECT_EQ(tail, (Log{"each list", "float element", "ramp component"}));
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.owner, owner);
    EXPECT_EQ(s.second, target);
    EXPECT_EQ(s.matrix_first, 40.0f);
    EXPECT_NE(s.matrix_word, node + 640) << "a copy of the node's matrix";
    // The range from the B routine goes in front of the one from the A routine, at +68 and +76 of
    // the parameters.
    EXPECT_EQ(s.ranges[0], 0x61u);
    EXPECT_EQ(s.ranges[1], 0x62u);
    EXPECT_EQ(s.ranges[2], 0x71u);
    EXPECT_EQ(s.ranges[3], 0x72u);
  }
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::RampRecordUpdate)).calls()[0].r[1], 4u);
}

// ---------------------------------------------------------------------------
// Instance parameters

class InstanceParamTest : public ComponentsTest {
 protected:
  // Lookup goes from the parameter's selector at +32 to a group, and from its key at +8 to a row
  // and column, which together name the instance. Each step is a fake that accepts only the result
  // of the one before it, so a skipped step fails.
  void SetUp() override {
    ComponentsTest::SetUp();
    param = env.Alloc(64);
    group = NewObject("group");
    instance = NewObject("instance");
    selected[param + 32] = group;
    Logged(AddressOf(guest::script::routine::ElementRefEvaluate), "key").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, param + 8);
      // The key buffer must be zeroed, all 8 bytes, before the evaluation fills it. Writing only
      // its first word would otherwise leave stray data in the second.
      EXPECT_EQ(g.Read<u64>(c.r4.u32), 0u);
      g.Write<u32>(c.r4.u32, 0x5A5A);
    });
    Logged(AddressOf(guest::script::routine::GetInstanceKey), "instance key").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<u32>(c.r4.u32), 0x5A5Au);
      // The row and column come back through the fourth and fifth arguments, here row 2 and column
      // 9.
      g.Write<u32>(c.r6.u32, 2);
      g.Write<u32>(c.r7.u32, 9);
    });
    Logged(AddressOf(guest::script::routine::LookupInstanceObject), "instance").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == group && c.r4.u32 == 2 && c.r5.u32 == 9 ? instance : 0;
    });
    Logged(core::address::kIsKindOf, "is kind").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = c.r3.u32 == instance && c.r4.u32 == kClass140 ? 1 : 0;
    });
    // The set starts empty, so every group counts as inactive until a test inserts it.
    Logged(AddressOf(guest::script::routine::IsObjectActive), "active").Does([this](PPCContext& c, u8*) { c.r3.u64 = active.contains(c.r3.u32); });
    Logged(AddressOf(guest::script::routine::SetHandleCell), "set instance");
  }
  u32 param = 0, group = 0, instance = 0;
  std::set<u32> active;
};

TEST_F(InstanceParamTest, GetAnswersTheInstanceOfTheGivenTypeOnly) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::InstanceRefParamGetTarget), param, 6u, kClass140), instance);
  // The caller's second argument reaches the selector unchanged, whereas a set passes 1 of its own
  // accord.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::ResolveObjectSelector)).calls()[0].r[1], 6u);
  // The same instance is found, but it is not of the requested type and so the answer is 0.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::InstanceRefParamGetTarget), param, 6u, kClass140 + 16), 0u);
  selected.clear();
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::InstanceRefParamGetTarget), param, 6u, kClass140), 0u);
}

TEST_F(InstanceParamTest, SetStoresIntoAnActiveGroupOnly) {
  // The group resolves but is not active yet, and that alone must keep the store from happening.
  env.Call(AddressOf(guest::script::routine::InstanceRefParamSetTarget), param, instance);
  EXPECT_TRUE(Fake(AddressOf(guest::script::routine::SetHandleCell)).calls().empty());
  active.insert(group);
  env.Call(AddressOf(guest::script::routine::InstanceRefParamSetTarget), param, instance);
  ASSERT_EQ(Fake(AddressOf(guest::script::routine::SetHandleCell)).calls().size(), 1u);
  const auto& call = Fake(AddressOf(guest::script::routine::SetHandleCell)).calls()[0];
  EXPECT_EQ(call.r[0], group);
  // The key is passed by address, so the check reads through it to see that the evaluated value
  // arrived.
  EXPECT_EQ(g.Read<u32>(static_cast<u32>(call.r[1])), 0x5A5Au);
  EXPECT_EQ(call.r[2], instance);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::ResolveObjectSelector)).calls().back().r[1], 1u);
}

// The set stores the object's handle in the group's instance cell that the
// key names (row and column from the key's instance lookup), which is where
// the get finds it.
TEST_F(InstanceParamTest, TheSetInstanceIsTheOneTheGetFinds) {
  // Store and lookup both run for real here, while the key fake still names row 2 and column 9.
  // The two must therefore agree on the layout without help from a fake.
  env.RestoreLinked(AddressOf(guest::script::routine::SetHandleCell));
  env.RestoreLinked(AddressOf(guest::script::routine::LookupInstanceObject));
  const u32 other = NewObject("other");
  const u32 row = env.Alloc(40), rows = env.Alloc(12);
  // Row 2 is the third pointer, at 2 * 4 = 8. The row itself has 40 bytes, so column 9 at +36 is
  // its last cell.
  g.Write<u32>(rows + 8, row);
  g.Write<u32>(group + 764, rows);
  // Both objects need a live handle, because the cell holds a handle and the get has to turn it
  // back into an object.
  Live(other, 31);
  Live(instance, 30);
  active.insert(group);
  env.Call(AddressOf(guest::script::routine::InstanceRefParamSetTarget), param, other);
  // The cell receives the handle found at +68 of the object, not its address.
  EXPECT_EQ(g.Read<u32>(row + 4 * 9), g.Read<u32>(other + 68));
  env.Call(AddressOf(guest::script::routine::InstanceRefParamSetTarget), param, instance);
  // The second set replaced the first in the same cell, so the get finds this instance and not the
  // other object.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::InstanceRefParamGetTarget), param, 1u, kClass140), instance);
  env.Call(AddressOf(guest::script::routine::InstanceRefParamSetTarget), param, 0u);
  EXPECT_EQ(g.Read<u32>(row + 4 * 9), 0u) << "no object clears the cell";
}

}  // namespace
}  // namespace corvale::guest::script
