// The world passes over a synthetic object table, with the object tick and
// the other per-object steps faked.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "guest/script/tests/world_fixture.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using Log = std::vector<std::string>;
using guest::testing::FakeFunction;
using testing::kDefault;

// The fakes write to one shared log, so a single comparison checks both which steps ran and their
// order across different functions. Objects and records appear in it under the names registered
// for their addresses.
class WorldPassesTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The tick marks its object as ticked this frame, as the real one does.
    Logged(AddressOf(guest::script::routine::TickWorldObject), "tick").Does([this](PPCContext& c, u8*) {
      log.push_back("tick " + NameOf(c.r3.u32));
      // The new flag is ORed into the current flags, because the later passes still read the
      // object's other flags.
      g.Write<u32>(c.r3.u32 + offsetof(flow::WorldObject, flags), Flags(c.r3.u32) | flow::kFlagTickedThisFrame);
      // This has to be checked from inside a tick, since the byte is back to 0 once the run
      // returns.
      EXPECT_EQ(g.Read<u8>(guest::script::title::kWorldPassActive), 1);
      // Most tests leave on_tick empty, and calling an empty std::function throws. The hook runs
      // after the log entry and the flag write, so it can change the table in the middle of pass
      // 1.
      if (on_tick) on_tick(c.r3.u32);
    });
    Logged(AddressOf(guest::script::routine::RunObjectBehaviourStep), "behaviour");
    Logged(AddressOf(guest::script::routine::UpdateWorldObject), "update");
    // The value 0x40001000 comes back as the logged argument of the "effects" step, which shows
    // that the context is handed on to it.
    Logged(AddressOf(guest::objects::routine::GetGlobalContext), "context", 0x40001000, 0, 0);
    Logged(AddressOf(guest::effects::routine::PhysicsWorldAdvance), "effects");
    Logged(AddressOf(guest::script::routine::ProcessPairEvents), "pair events", 0, 0, 0);
    Logged(AddressOf(guest::script::routine::ProcessPendingObjects), "pending", 0, 0, 0);
    // The record update is reached through a function slot in the record, so the fake is kept by
    // pointer for SelectRecord to plug in.
    record_update = &Logged(0, "record");
  }
  // A child record, active or not, selected by `object`.
  u32 SelectRecord(u32 object, bool active, const std::string& name) {
    const u32 record = Object({{flow::kSlotChildRecordUpdate, record_update}}, 64);
    names[record] = name;
    g.Write<u8>(record + 52, active ? 1 : 0);
    // Element 0 stays null and the record sits at index 1, so a lookup that ignored the index
    // would find nothing.
    g.Write<u32>(object + offsetof(flow::WorldObject, child_records), Counted({0, record}));
    g.Write<s8>(object + offsetof(flow::WorldObject, selected_child), 1);
    return record;
  }
  void Run(s32 step) { env.Call(AddressOf(guest::script::routine::RunWorldObjectPasses), static_cast<u32>(step)); }

  FakeFunction* record_update = nullptr;
  std::function<void(u32)> on_tick;
};

// Each object covers one case: A has no record, B is not ticked but has an active record, C has a
// parent, D has an inactive record, and E is ticked but not set up.
TEST_F(WorldPassesTest, RunsTheFourPassesInOrderOverTopLevelObjects) {
  const u32 a = NewObject("A", flow::kFlagTicked | flow::kFlagSetUp);
  const u32 b = NewObject("B", flow::kFlagSetUp);
  SelectRecord(b, true, "B.record");
  const u32 c = NewObject("C", flow::kFlagTicked | flow::kFlagSetUp | flow::kFlagTickedThisFrame);
  // C's flags would qualify it for ticking and updating, so its absence from the log comes from
  // the parent alone.
  g.Write<u32>(c + offsetof(flow::WorldObject, parent), a);
  const u32 d = NewObject("D", flow::kFlagSetUp | flow::kFlagTicked);
  SelectRecord(d, false, "D.record");
  const u32 e = NewObject("E", flow::kFlagTicked);
  // The null in the middle must be stepped over and not end the walk, as D and E behind it are
  // still ticked.
  SetTable({a, b, 0, c, d, e});

  Run(3);

  // B gets its record's update in pass 3 and no update of its own, while D, whose record is
  // inactive, is updated in pass 4 like A.
  const Log expected = {
      "tick A",      "tick D",      "tick E",                             // pass 1
      "behaviour A", "update A",    "behaviour B", "behaviour D", "update D",  // pass 2
      "context",     "effects " + std::to_string(0x40001000),
      "record B.record",                                                  // pass 3
      "pair events",
      "update A",    "update D",                                          // pass 4
      "pending"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::TickWorldObject)).calls()[0].r[1], 3u);
  EXPECT_EQ(Fake(AddressOf(guest::effects::routine::PhysicsWorldAdvance)).calls()[0].r[1], 3u);
  EXPECT_EQ(record_update->calls()[0].r[1], 3u);
  EXPECT_EQ(g.Read<u8>(guest::script::title::kWorldPassActive), 0);
  // The callback stays installed after the run, unlike the active byte.
  EXPECT_EQ(g.Read<u32>(guest::script::title::kWorldPassCallback), AddressOf(guest::script::routine::WorldPassCallbackFunction));
}

TEST_F(WorldPassesTest, ASelectedRecordPastTheArrayOrNegativeCountsAsNone) {
  const u32 a = NewObject("A", flow::kFlagSetUp);
  SelectRecord(a, true, "A.record");
  // SelectRecord sets the index to 1, so the override has to follow it. Valid indices here are 0
  // and 1.
  g.Write<s8>(a + offsetof(flow::WorldObject, selected_child), 2);  // the array holds two
  const u32 b = NewObject("B", flow::kFlagSetUp);
  SelectRecord(b, true, "B.record");
  g.Write<s8>(b + offsetof(flow::WorldObject, selected_child), -1);
  const u32 c = NewObject("C", flow::kFlagSetUp);
  SelectRecord(c, true, "C.record");
  g.Write<s8>(c + offsetof(flow::WorldObject, selected_child), 0);  // element 0 is empty
  SetTable({a, b, c});
  Run(1);
  EXPECT_TRUE(record_update->calls().empty());
  // The records are all active, so only the bad index rules them out. Three updates for three
  // objects show the fallback to the object's own update.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::UpdateWorldObject)).calls().size(), 3u);
}

TEST_F(WorldPassesTest, ObjectsAddedBehindTheIndexAreReachedAndRemovedOnesAreNot) {
  const u32 a = NewObject("A", flow::kFlagTicked);
  const u32 b = NewObject("B", flow::kFlagTicked);
  const u32 c = NewObject("C", flow::kFlagTicked);
  const u32 added = NewObject("N", flow::kFlagTicked);
  SetTable({a, b, c});
  on_tick = [&](u32 object) {
    if (object == a) {  // removes the last entry
      // With the count at 2, C at index 2 is out of reach before the walk gets there.
      g.Write<s32>(guest::script::title::kWorldObjectCount, 2);
    } else if (object == b) {  // adds one at the end
      // Byte offset 8 is index 2, the slot C held. B runs at index 1, so the walk finds N next
      // only if it reads the count and slot afresh after each tick.
      g.Write<u32>(guest::script::title::kWorldObjectTable + 8, added);
      g.Write<s32>(guest::script::title::kWorldObjectCount, 3);
    }
  };
  Run(2);
  // Entries of the later steps follow the ticks, so only the first three are compared.
  const Log ticks(log.begin(), log.begin() + 3);
  EXPECT_EQ(ticks, (Log{"tick A", "tick B", "tick N"}));
}

TEST_F(WorldPassesTest, AStepOfZeroDoesNothing) {
  SetTable({NewObject("A", flow::kFlagTicked | flow::kFlagSetUp)});
  // A run would leave 0 here and its own callback below, so 5 and 0x1234 survive only if neither
  // is written.
  g.Write<u8>(guest::script::title::kWorldPassActive, 5);
  g.Write<u32>(guest::script::title::kWorldPassCallback, 0x1234);
  Run(0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(g.Read<u8>(guest::script::title::kWorldPassActive), 5);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kWorldPassCallback), 0x1234u);
}

}  // namespace
}  // namespace corvale::guest::script
