#include <vector>

#include "guest/render/tests/spatial_node_fixture.h"

namespace corvale::guest::render {
namespace {

using testing::FakeFunction;

constexpr u32 kResolveLinked = AddressOf(guest::render::routine::ResolveLinkedHandle);
constexpr u32 kByName = AddressOf(guest::render::routine::FindNodeRecordByName);
constexpr u32 kForDefinition = AddressOf(guest::render::routine::FindNodeRecordIndexForDefinition);
constexpr u32 kForSlot = AddressOf(guest::render::routine::FindRecordForSlot);
constexpr u32 kNextA = AddressOf(guest::render::routine::NextFlaggedEntryA);
constexpr u32 kNextB = AddressOf(guest::render::routine::NextFlaggedEntryB);
constexpr u32 kRedirected = AddressOf(guest::render::routine::GetRedirectedMemberHandle);

// A slotted node with `parents.size()` records (record i has index i, its own
// definition with group key 100 + i, and parent parents[i] in the resource's
// hierarchy) and one selectable slot object whose slots 22 and 19 record.
class NodeRecordsTest : public testing::SpatialNodeFixture {
 protected:
  void Build(std::vector<s32> parents) {
    const u32 n = static_cast<u32>(parents.size());
    node = NewNode(520);
    records = env.Alloc(288 * n + 288);
    g.At<SlottedNode>(node).records = records;
    g.At<SlottedNode>(node).record_count = static_cast<s32>(n);
    resource = Live(31);
    hierarchy = env.Alloc(128 * n + 128);
    g.At<NodeResource>(resource).hierarchy = hierarchy;
    const u32 definitions = env.Alloc(4 + 4 * n) + 4;
    g.Write<u32>(definitions - 4, n);
    g.At<NodeResource>(resource).definitions = definitions;
    for (u32 i = 0; i < n; ++i) {
      g.Write<s32>(hierarchy + 128 * i, parents[i]);
      const u32 definition = env.Alloc(208);
      g.At<RecordDefinition>(definition).group_key = 100 + i;
      g.Write<u32>(definition + 84, 0xAA000000u + i);  // the name's first word
      g.Write<u32>(definitions + 4 * i, definition);
      R(i).definition = definition;
      R(i).index = static_cast<u8>(i);
    }
    linked = env.Alloc(128);
    g.Write<u32>(linked + 92, HandleOf(31));
    g.At<SpatialNode>(node).linked_object = linked;
    // The selectable slot object.
    slot_table_of_object = env.Alloc(4 * 24);
    has_own = &env.AddFake("slot 22").Returns(0);
    own_record = &env.AddFake("slot 19").Returns(0);
    g.Write<u32>(slot_table_of_object + 4 * 22, has_own->address());
    g.Write<u32>(slot_table_of_object + 4 * 19, own_record->address());
    selected = env.Alloc(16);
    g.Write<u32>(selected, slot_table_of_object);
    const u32 slots = env.Alloc(8) + 4;
    g.Write<u32>(slots - 4, 1);
    g.Write<u32>(slots, selected);
    g.At<SlottedNode>(node).slot_table = slots;
    g.At<SlottedNode>(node).selected_slot = 0;
  }
  NodeRecord& R(u32 i) { return g.At<NodeRecord>(records + 288 * i); }
  s32 ForSlot(s32 index, u32 tree) { return env.Call<s32>(kForSlot, node, index, tree); }

  u32 node = 0, records = 0, resource = 0, hierarchy = 0, linked = 0, selected = 0, slot_table_of_object = 0;
  FakeFunction* has_own = nullptr;
  FakeFunction* own_record = nullptr;
};

TEST_F(NodeRecordsTest, RecordsByIndexNameAndDefinition) {
  Build({-1, 0, 1});
  FakeNameEquals();
  const u32 out = env.Alloc(4), name = env.Alloc(40);
  g.Write<u32>(name, 0xAA000002u);
  env.Call(kResolveLinked, node, 2u, out);
  EXPECT_EQ(g.Read<u32>(out), records + 2 * 288);
  env.Call(kByName, node, name, out);
  EXPECT_EQ(g.Read<u32>(out), records + 2 * 288);
  g.Write<u32>(name, 0xAA000009u);
  env.Call(kByName, node, name, out);
  EXPECT_EQ(g.Read<u32>(out), 0u);
  EXPECT_EQ(env.Call<s32>(kForDefinition, node, s32{1}), 1);
  EXPECT_EQ(env.Call<s32>(kForDefinition, node, s32{-1}), -1);
  R(1).definition = 0;  // no record has definition 1 now
  EXPECT_EQ(env.Call<s32>(kForDefinition, node, s32{1}), -1);
  // Without a resource: no record and -1.
  g.Write<u32>(linked + 92, 0);
  g.Write<u32>(name, 0xAA000002u);
  env.Call(kResolveLinked, node, 2u, out);
  EXPECT_EQ(g.Read<u32>(out), 0u);
  env.Call(kByName, node, name, out);
  EXPECT_EQ(g.Read<u32>(out), 0u);
  EXPECT_EQ(env.Call<s32>(kForDefinition, node, s32{2}), -1);
  g.At<SpatialNode>(node).linked_object = 0;
  EXPECT_EQ(env.Call<s32>(kForDefinition, node, s32{2}), -1);
}

TEST_F(NodeRecordsTest, TheRecordForTheSelectedObjectWithoutTheTree) {
  Build({-1, 0, 1, 1});
  R(1).slot_object = selected;
  EXPECT_EQ(ForSlot(1, 0), 1) << "bound to it already";
  EXPECT_TRUE(has_own->calls().empty());
  // The same group key on another record.
  g.At<RecordDefinition>(R(3).definition).group_key = g.At<RecordDefinition>(R(2).definition).group_key;
  R(3).slot_object = selected;
  EXPECT_EQ(ForSlot(2, 0), 3);
  EXPECT_EQ(ForSlot(0, 0), -1) << "no group match and no tree search";
  // The object names its record.
  has_own->Returns(1);
  own_record->Does([this](PPCContext& c, u8*) {
    EXPECT_EQ(g.Read<s32>(c.r4.u32), -1);
    c.r3.u64 = records + 288 * 2;
  });
  EXPECT_EQ(ForSlot(0, 1), 2);
  own_record->Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  EXPECT_EQ(ForSlot(0, 1), -1);
  // Without a selected object only a record bound to none matches.
  g.At<SlottedNode>(node).selected_slot = -1;
  const size_t asked = has_own->calls().size();
  EXPECT_EQ(ForSlot(1, 1), -1);
  EXPECT_EQ(ForSlot(0, 1), 0);
  EXPECT_EQ(has_own->calls().size(), asked);
}

TEST_F(NodeRecordsTest, TheTreeSearchTakesTheNearestBoundRecord) {
  // 0 has children 1 and 4; 1 has 2 and 3; 4 has 5.
  Build({-1, 0, 1, 1, 0, 4});
  R(3).slot_object = selected;  // sibling of 2: up 1, then 1 is chain position 0: 1 + 0 + 1
  R(5).slot_object = selected;  // cousin: 5 -> 4 -> 0 (chain position 1): 2 + 1 + 1
  EXPECT_EQ(ForSlot(0, 1), -1) << "a root has no ancestors";
  EXPECT_EQ(ForSlot(2, 1), 3);
  R(3).slot_object = 0;
  EXPECT_EQ(ForSlot(2, 1), 5);
  EXPECT_EQ(ForSlot(2, 0x100), -1) << "the low byte is the flag";
  // Ties keep the earlier record.
  Build({-1, 0, 0, 1});
  R(1).slot_object = selected;
  R(2).slot_object = selected;
  EXPECT_EQ(ForSlot(3, 1), 1);  // 1 is 3's parent: record 1 -> 0, chain position 1: 1 + 1 + 1 = 3; record 2 the same
}

TEST_F(NodeRecordsTest, TheTreeSearchEndsOnDeepAndLoopingHierarchies) {
  // 200 records in a line, the bound one at the top: the chain stops at 128
  // ancestors, so the far end finds nothing within it, and the candidate's
  // distance stays under the cap.
  std::vector<s32> line(200);
  for (s32 i = 0; i < 200; ++i) line[static_cast<u32>(i)] = i - 1;
  Build(line);
  R(1).slot_object = selected;
  EXPECT_EQ(ForSlot(199, 1), -1);
  EXPECT_EQ(ForSlot(100, 1), 1);
  // A hierarchy whose parents loop: 1 -> 2 -> 3 -> 1.
  Build({-1, 2, 3, 1});
  R(0).slot_object = selected;
  EXPECT_EQ(ForSlot(1, 1), -1);
  R(3).slot_object = selected;
  EXPECT_GE(ForSlot(1, 1), 0);
}

TEST_F(NodeRecordsTest, FlaggedEntryScans) {
  Build({-1});
  const u32 list_a = env.Alloc(4 + 32 * 3) + 4, list_b = env.Alloc(4 + 112 * 3) + 4;
  g.Write<u32>(list_a - 4, 0xC0000003u);  // the top two bits are not the count
  g.Write<u32>(list_b - 4, 3);
  g.At<SlottedNode>(node).flag_list_a = list_a;
  g.At<SlottedNode>(node).flag_list_b = list_b;
  g.Write<u16>(list_a + 24, 0x0200);
  g.Write<u16>(list_a + 2 * 32 + 24, 0x0201);
  g.Write<u16>(list_b + 112, 0x0200);
  const u32 records_a = env.Alloc(160 * 3), records_b = env.Alloc(128 * 3);
  for (u32 i = 0; i < 3; ++i) {
    g.Write<u32>(records_a + 160 * i + 40, 0xA0 + i);
    const u32 object = env.Alloc(4);
    g.Write<u32>(object, 0xB0 + i);
    g.Write<u32>(records_b + 128 * i + 116, object);
  }
  g.At<NodeResource>(resource).records_a = records_a;
  g.At<NodeResource>(resource).records_b = records_b;
  const u32 io = env.Alloc(4);
  g.Write<s32>(io, -1);
  EXPECT_EQ(env.Call<s32>(kNextA, node, io, resource), 0xA0);
  EXPECT_EQ(g.Read<s32>(io), 0);
  EXPECT_EQ(env.Call<s32>(kNextA, node, io, resource), 0xA2);
  EXPECT_EQ(g.Read<s32>(io), 2);
  EXPECT_EQ(env.Call<s32>(kNextA, node, io, resource), -1);
  EXPECT_EQ(g.Read<s32>(io), 2);
  g.Write<s32>(io, -1);
  EXPECT_EQ(env.Call<s32>(kNextB, node, io, resource), 0xB1);
  EXPECT_EQ(g.Read<s32>(io), 1);
  EXPECT_EQ(env.Call<s32>(kNextB, node, io, resource), -1);
  g.At<SlottedNode>(node).flag_list_b = 0;
  g.Write<s32>(io, -1);
  EXPECT_EQ(env.Call<s32>(kNextB, node, io, resource), -1);
  EXPECT_EQ(g.Read<s32>(io), -1);
}

// A member's handle, or its live redirect; 0 for a dead owner and for an
// index outside the handle array (negative ones included).
TEST_F(NodeRecordsTest, RedirectedMemberHandles) {
  const u32 x = env.Alloc(480);
  const u32 owner = Live(40);
  const u32 handles = env.Alloc(4 + 4 * 4) + 4;
  g.Write<u32>(handles - 4, 0xC0000004u);  // count 4 in the low 30 bits
  g.Write<u32>(owner + 88, handles);
  const u32 plain = Live(41), redirected = Live(42), stale = Live(43);
  Live(44);
  g.Write<u32>(redirected + 96, HandleOf(44));
  g.Write<u32>(stale + 96, HandleOf(44) + 0x20000);
  (void)plain;
  const u32 members[4] = {HandleOf(41), HandleOf(42), HandleOf(43), 0x00045};  // the last one is dead
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(handles + 4 * i, members[i]);
  const u32 out = env.Alloc(4);
  const auto ask = [&](s32 index) {
    g.Write<u32>(out, 0xDDDDDDDD);
    EXPECT_EQ(env.Call<u32>(kRedirected, out, x, static_cast<u32>(index)), out);
    return g.Read<u32>(out);
  };
  g.Write<u32>(x + 464, HandleOf(40) + 0x20000);  // stale owner
  EXPECT_EQ(ask(0), 0u);
  g.Write<u32>(x + 464, HandleOf(40));
  EXPECT_EQ(ask(0), HandleOf(41));
  EXPECT_EQ(ask(1), HandleOf(44));
  EXPECT_EQ(ask(2), HandleOf(43));
  EXPECT_EQ(ask(3), 0x00045u);
  EXPECT_EQ(ask(4), 0u);
  EXPECT_EQ(ask(-1), 0u);
}

}  // namespace
}  // namespace corvale::guest::render
