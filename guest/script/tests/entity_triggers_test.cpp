// The trigger sweep of a world entity: the hit lists' order, the volumes'
// filters and enabled bits, the query mode, and the sweep over the flagged
// entities when an object's active state is switched.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/script/flow/entity_triggers.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

using flow::WorldObject;
namespace query = flow::segment_query;
namespace volume = flow::trigger_volume;

class EntityTriggersTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.5f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.FakeAt(AddressOf(routine::FloatParamRecordInit), "params").Does([this](PPCContext& c, u8*) {
      params.push_back(static_cast<float>(c.f[1]));
    });
    env.FakeAt(AddressOf(routine::EvaluateFloatElement), "evaluate").Does([this](PPCContext& c, u8*) {
      const u32 context = c.r4.u32;
      EXPECT_EQ(g.Read<u32>(context), entity);
      for (u32 i = 8; i < 24; i += 4) EXPECT_EQ(g.Read<u32>(context + i), 0u);
      EXPECT_EQ(g.Read<u8>(context + 24), 1u);
      const u32 v = g.Read<u32>(context + 4);
      const u32 slot = c.r3.u32 - v;
      fired.push_back(Name(v) + (slot == volume::kFirstScript    ? " first"
                                 : slot == volume::kSecondScript ? " second"
                                 : slot == volume::kThirdScript  ? " third"
                                                                 : " slot?"));
    });
    env.FakeAt(AddressOf(routine::DefinitionHasAnyPair), "any pair").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, entity);
      // The entity's definition holds the pair {kShared, 0} only.
      bool any = false;
      for (u32 i = 0; i < c.r4.u32; ++i) any = any || g.Read<u32>(c.r5.u32 + 8 * i) == kShared;
      c.r3.u64 = any ? 1 : 0;
    });
    entity = Object({}, 1024);
  }
  // A volume with the given filter (pairs {tag, 0}; none: no filter) and
  // enabled bit.
  u32 Volume(const std::string& name, bool enabled, std::vector<u32> tags = {}) {
    const u32 v = env.Alloc(400);
    g.Write<u8>(v + volume::kFlags, enabled ? 1 : 0);
    if (!tags.empty()) {
      std::vector<u32> words;
      for (const u32 tag : tags) words.insert(words.end(), {tag, 0});
      const u32 filter = Counted(words);
      g.Write<u32>(filter - 4, static_cast<u32>(tags.size()) | 0x40000000);  // tag bits above the count
      g.Write<u32>(v + volume::kFilter, filter);
    }
    names.push_back({v, name});
    return v;
  }
  std::string Name(u32 v) const {
    for (const auto& [at, name] : names) {
      if (at == v) return name;
    }
    return "?";
  }
  // Fills a query's list with hit records naming the volumes.
  void Hits(u32 q, u32 count_at, u32 entries_at, const std::vector<u32>& volumes) {
    g.Write<u32>(q + count_at, static_cast<u32>(volumes.size()));
    for (size_t i = 0; i < volumes.size(); ++i) {
      const u32 hit = env.Alloc(8);
      g.Write<u32>(hit + 4, volumes[i]);
      g.Write<u32>(q + entries_at + 4 * static_cast<u32>(i), hit);
    }
  }

  u32 Position(float x, float y, float z) {
    const u32 p = env.Alloc(16);
    for (u32 i = 0; const float f : {x, y, z, 0.0f}) g.Write<float>(p + 4 * i++, f);
    return p;
  }
  // The fields of a segment record that the run reads.
  std::string SegmentRecord(u32 q) const {
    const auto f = [&](u32 at) { return g.Read<float>(q + at); };
    const auto w = [&](u32 at) { return g.Read<u32>(q + at); };
    return fmt::format("{},{},{} to {},{},{} word {} mode {} hits {} {} {} probe {:08X}", f(0), f(4), f(8), f(16), f(20), f(24), w(32),
                       w(36), w(query::kFirstCount), w(query::kSecondCount), w(query::kThirdCount), w(572));
  }

  static constexpr u32 kShared = 7, kOther = 9;
  u32 entity = 0;
  std::vector<std::pair<u32, std::string>> names;
  std::vector<std::string> fired;
  std::vector<float> params;
};

TEST_F(EntityTriggersTest, HitListsRunTheirScriptsInOrderThroughFiltersAndTheEnabledBit) {
  const u32 q = env.Alloc(query::kSize);
  const u32 open = Volume("open", true), off = Volume("off", false);
  const u32 shared = Volume("shared", true, {kOther, kShared}), other = Volume("other", true, {kOther});
  const u32 empty = Volume("empty", true);
  g.Write<u32>(empty + volume::kFilter, Counted({}));  // an empty filter lets every entity through
  Hits(q, query::kFirstCount, query::kFirstHits, {off, other, open});
  Hits(q, query::kSecondCount, query::kSecondHits, {open, off, shared});
  Hits(q, query::kThirdCount, query::kThirdHits, {empty, off});
  // A hit record without a volume is passed over.
  const u32 blank = env.Alloc(8);
  g.Write<u32>(q + query::kThirdHits + 8, blank);
  g.Write<u32>(q + query::kThirdCount, 3);
  flow::RunTriggerHits(g, entity, q);
  EXPECT_EQ(fired, (std::vector<std::string>{"off first", "open first", "open second", "shared second", "empty third"}));
  EXPECT_EQ(params, std::vector<float>(5, 0.5f));  // every parameter is the title's default float

  // A count past the list's 32 entries reads the full list only.
  fired.clear();
  g.Write<u32>(q + query::kFirstCount, 0);
  g.Write<u32>(q + query::kSecondCount, 0);
  std::vector<u32> many(query::kHitCapacity, open);
  Hits(q, query::kThirdCount, query::kThirdHits, many);
  g.Write<u32>(q + query::kThirdCount, 1000);
  flow::RunTriggerHits(g, entity, q);
  EXPECT_EQ(fired.size(), query::kHitCapacity);
}

TEST_F(EntityTriggersTest, OnlyAnActiveEntityWithItsSweepFlagRunsAQuery) {
  std::vector<u32> asked;
  bool active = true;
  env.FakeAt(AddressOf(routine::IsObjectActive), "active").Does([&](PPCContext& c, u8*) {
    asked.push_back(c.r3.u32);
    c.r3.u64 = active ? 1 : 0;
  });
  // The query runs through the entity's node owner's serial broadcast, as
  // a segment record from a to b with the query word, the mode, no record to
  // probe alone and no hits yet, the entity as its owner filter.
  std::vector<std::string> broadcast;
  env.FakeAt(AddressOf(guest::input::routine::BroadcastSerialToOwner), "broadcast").Does([&](PPCContext& c, u8*) {
    broadcast.push_back(SegmentRecord(c.r4.u32) + fmt::format(" {:08X} {}", c.r3.u32, c.r5.u32 == entity));
  });
  g.Write<u32>(entity + offsetof(WorldObject, accepts), 0x4321);
  const u32 a = Position(1, 2, 3), b = Position(4, 6, 3);
  struct Case {
    u32 flags;
    bool active;
    size_t asked;
  };
  for (const Case& c : {Case{0, true, 0}, Case{flow::kEntityPropagates, true, 0}, Case{flow::kEntitySweeps, false, 1},
                        Case{flow::kEntitySweeps, true, 1}}) {
    SCOPED_TRACE(c.flags);
    asked.clear();
    active = c.active;
    g.Write<u32>(entity + offsetof(WorldObject, flags), c.flags);
    broadcast.clear();
    // The stack below holds what earlier calls left: the record's hit counts
    // are cleared all the same.
    std::memset(g.Host(g.ctx.r1.u32 - 8192), 0xA5, 8192);
    flow::SweepTriggers(g, entity, a, b, 5, 0);
    EXPECT_EQ(asked.size(), c.asked);
    const bool runs = c.flags == flow::kEntitySweeps && c.active;
    EXPECT_EQ(broadcast, runs ? std::vector<std::string>{"1,2,3 to 4,6,3 word 5 mode 6 hits 0 0 0 probe 00000000 00004321 true"}
                              : std::vector<std::string>{});
  }
  EXPECT_TRUE(fired.empty());  // a run that hit nothing

  // The query mode: 2 for a negative byte +149, else 6.
  for (const auto& [state, mode] : {std::pair<s8, u32>{-1, 2}, {-128, 2}, {0, 6}, {1, 6}, {127, 6}}) {
    g.Write<s8>(entity + offsetof(WorldObject, state_byte), state);
    EXPECT_EQ(flow::SweepQueryMode(g, entity), mode) << int{state};
  }
}

TEST_F(EntityTriggersTest, ActiveStateSweepsTheFlaggedEntitiesUntilTheObjectsBitTurns) {
  const u32 object = env.Alloc(400);
  const u32 matrix = env.Alloc(64);
  std::vector<u32> swept;
  u32 turn_after = 0;  // the sweep after which the object's bit turns (0: never)
  env.FakeAt(AddressOf(routine::GetRefreshedSubobject), "matrix").Returns(matrix);
  env.FakeAt(AddressOf(routine::IsObjectActive), "active").Does([&](PPCContext& c, u8*) {
    swept.push_back(c.r3.u32);
    if (swept.size() == turn_after) g.Write<u8>(object + volume::kFlags, g.Read<u8>(object + volume::kFlags) ^ 1);
    c.r3.u64 = 0;  // no query runs past this point
  });
  std::vector<u32> table;
  for (const u32 flags : {flow::kEntityPropagates | flow::kEntitySweeps, flow::kEntitySweeps,
                          flow::kEntityPropagates | flow::kEntitySweeps, 0u, flow::kEntityPropagates | flow::kEntitySweeps}) {
    const u32 e = Object({}, 1024);
    g.Write<u32>(e + offsetof(WorldObject, flags), flags);
    table.push_back(e);
  }
  table.insert(table.begin() + 1, 0u);  // an empty place is passed over
  for (size_t i = 0; i < table.size(); ++i) g.Write<u32>(guest::script::title::kWorldObjectTable + 4 * static_cast<u32>(i), table[i]);
  g.Write<s32>(guest::script::title::kWorldObjectCount, static_cast<s32>(table.size()));

  struct Case {
    const char* name;
    u8 bit, state;
    u32 turn_after;
    std::vector<u32> swept;
  };
  const std::vector<u32> all = {table[0], table[3], table[5]};
  for (const Case& c : {Case{"on, stays on", 1, 1, 0, all}, Case{"off, stays off", 0, 0, 0, all},
                        Case{"any non-zero state is on", 1, 2, 0, all}, Case{"turns back at once", 1, 1, 1, {table[0]}},
                        Case{"turns at the second", 0, 0, 2, {table[0], table[3]}}}) {
    SCOPED_TRACE(c.name);
    swept.clear();
    turn_after = c.turn_after;
    g.Write<u8>(object + volume::kFlags, c.bit);
    flow::BroadcastActiveState(g, object, c.state);
    EXPECT_EQ(swept, c.swept);
  }
}

// Switching a scene object off (its bound routine) sweeps each flagged
// entity where it stands against that object's own record alone.
TEST_F(EntityTriggersTest, SwitchingAnObjectOffSweepsTheFlaggedEntitiesAgainstItsRecord) {
  const u32 object = env.Alloc(400);
  g.Write<u8>(object + volume::kFlags, 1);  // on
  env.FakeAt(AddressOf(guest::effects::routine::SetActivationFlags), "node flags");
  const u32 matrix = env.Alloc(64);
  for (u32 i = 0; const float f : {7.0f, 8.0f, 9.0f, 1.0f}) g.Write<float>(matrix + 48 + 4 * i++, f);
  env.FakeAt(AddressOf(routine::GetRefreshedSubobject), "matrix").Returns(matrix);
  env.FakeAt(AddressOf(routine::IsObjectActive), "active").Returns(1);
  std::vector<std::string> broadcast;
  env.FakeAt(AddressOf(guest::input::routine::BroadcastSerialToOwner), "broadcast").Does([&](PPCContext& c, u8*) {
    broadcast.push_back(SegmentRecord(c.r4.u32) + (c.r5.u32 == entity ? " entity" : " ?"));
  });
  g.Write<u32>(entity + offsetof(WorldObject, flags), flow::kEntityPropagates | flow::kEntitySweeps);
  g.Write<s8>(entity + offsetof(WorldObject, state_byte), -1);
  g.Write<u32>(guest::script::title::kWorldObjectTable, entity);
  g.Write<s32>(guest::script::title::kWorldObjectCount, 1);
  env.Call(AddressOf(routine::SetActiveFlag), object, 0u);
  EXPECT_EQ(broadcast, std::vector<std::string>{fmt::format("7,8,9 to 7,8,9 word 2 mode 2 hits 0 0 0 probe {:08X} entity", object + 208)});
}

}  // namespace
}  // namespace corvale::guest::script
