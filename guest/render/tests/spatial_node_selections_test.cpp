/*
 * Checks how a node finds its selected set and entries, what selecting an entry does to the node,
 * and how entries and groups of the linked resource are searched and counted. Lookups start at the
 * node's linked object, whose handles lead to sets and resources; the lists behind them carry
 * their length in the word before the first element. Each test builds that chain by hand in guest
 * memory and then breaks one link, by a zero or stale handle or a missing object, to see the
 * fallback answer. The node, its linked object and a nonzero owner are shared setup.
 */
#include <vector>

#include "guest/render/tests/spatial_node_fixture.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kSetIndex = AddressOf(guest::render::routine::GetSelectedSetIndex);
constexpr u32 kEntryIndexA = AddressOf(guest::render::routine::GetSelectedEntryIndexA);
constexpr u32 kEntryIndexB = AddressOf(guest::render::routine::GetSelectedEntryIndexB);
constexpr u32 kEntryIndexC = AddressOf(guest::render::routine::GetSelectedEntryIndexC);
constexpr u32 kSelectA = AddressOf(guest::render::routine::SelectEntryA);
constexpr u32 kCollect = AddressOf(guest::render::routine::CombineHandleTargetFlags);
constexpr u32 kByName = AddressOf(guest::render::routine::FindResourceEntryByName);
constexpr u32 kLinkedByName = AddressOf(guest::render::routine::FindLinkedResourceEntry);
constexpr u32 kGroups = AddressOf(guest::render::routine::CountResourceGroups);
constexpr u32 kMembers = AddressOf(guest::render::routine::CountGroupMembers);
constexpr u32 kMaxCounts = AddressOf(guest::render::routine::GetMaxGroupCounts);

class SelectionsTest : public testing::SpatialNodeFixture {
 protected:
  void SetUp() override {
    // The base setup has to come first, since NewNode and env.Alloc below build on it.
    SpatialNodeFixture::SetUp();
    node = NewNode(480);
    linked = env.Alloc(128);
    g.At<SpatialNode>(node).linked_object = linked;
    // A nonzero owner is needed for requeues to reach the add_owner fake that the selection test
    // counts.
    g.At<SpatialNode>(node).owner = 0x7000;
  }
  // A counted array of words; `flags` go into the count word's top bits.
  u32 List(std::vector<u32> words, u32 flags = 0) {
    // The returned address is 4 bytes into the block, leaving room for the count word in front.
    // Three words take 20 bytes: count, data and one spare word, so an empty list still has a
    // valid address. The count must stay below 2^30 to keep clear of the flag bits.
    const u32 data = env.Alloc(4 + 4 * static_cast<u32>(words.size()) + 4) + 4;
    g.Write<u32>(data - 4, static_cast<u32>(words.size()) | flags);
    for (u32 i = 0; i < words.size(); ++i) g.Write<u32>(data + 4 * i, words[i]);
    return data;
  }
  SelectingNode& N() { return g.At<SelectingNode>(node); }
  u32 node = 0, linked = 0;
};

TEST_F(SelectionsTest, SetAndEntryIndices) {
  g.Write<u32>(linked + 96, List({0x11, 0x22, HandleOf(40)}, 0xC0000000u));
  N().selected_set = HandleOf(40);
  // Object 40 has not been made live yet, so the set index comes from comparing handle words
  // alone, without resolving them. The entry indices further down do need a live set.
  EXPECT_EQ(env.Call<s32>(kSetIndex, node), 2) << "the count's flag bits are masked";
  N().selected_set = 0x33;
  EXPECT_EQ(env.Call<s32>(kSetIndex, node), -1);
  const u32 set = Live(40);
  N().selected_set = HandleOf(40);
  // The three entry lists sit at 88, 92 and 96, with no value in common, so an index found in the
  // wrong list shows up as -1 or a mismatch.
  g.Write<u32>(set + 88, List({1, 2, 3}));
  g.Write<u32>(set + 92, List({4, 5, 6}));
  g.Write<u32>(set + 96, List({7, 8, 9}));
  N().entry_a = 3;
  N().entry_b = 5;
  N().entry_c = 7;
  EXPECT_EQ(env.Call<s32>(kEntryIndexA, node), 2);
  EXPECT_EQ(env.Call<s32>(kEntryIndexB, node), 1);
  EXPECT_EQ(env.Call<s32>(kEntryIndexC, node), 0);
  N().entry_b = 7;  // a list C entry is not in list B
  EXPECT_EQ(env.Call<s32>(kEntryIndexB, node), -1);
  g.Write<u32>(set + 68, 0);  // the set's handle is stale
  for (const u32 at : {kEntryIndexA, kEntryIndexB, kEntryIndexC}) EXPECT_EQ(env.Call<s32>(at, node), -1);
  g.At<SpatialNode>(node).linked_object = 0;
  EXPECT_EQ(env.Call<s32>(kSetIndex, node), -1);
}

TEST_F(SelectionsTest, SelectingAnEntryComputesTheRenderWord) {
  const u32 set = Live(41);
  N().selected_set = HandleOf(41);
  // Entry objects whose handle lists name resources with words 0x0008, 0x0006 and a stale one.
  const u32 r8 = Live(50), r6 = Live(51), stale = Live(52);
  g.Write<u16>(r8 + 114, 0x0008);
  g.Write<u16>(r6 + 114, 0x0006);
  g.Write<u16>(stale + 114, 0x0001);
  g.Write<u32>(stale + 68, 0x12345678);
  const u32 e8 = Live(60), e6 = Live(61);
  g.Write<u32>(e8 + 88, List({HandleOf(50), HandleOf(52)}));
  g.Write<u32>(e6 + 88, List({HandleOf(51)}));
  EXPECT_EQ(env.Call<u32>(kCollect, e8), 0x0008u) << "the stale handle adds nothing";
  g.Write<u32>(set + 88, List({HandleOf(60), HandleOf(61), 0x99}));
  struct Case {
    s32 index;
    u8 switch_a, switch_b;
    bool has_linked;
    u32 entry;
    u16 word;
  };
  // The first entry collects 0x0008; with both switches off 0x0004 is added, giving 0x000C, and
  // with both on 0x0002 and 0x0010 join, giving 0x001E. The second entry's 0x0006 loses 0x0002
  // while switch_a is off. Entry 0x99 is stored although it names no live object, and contributes
  // word 0; indices -1 and 3 lie outside the list and store entry 0.
  const Case cases[] = {
      {0, 0, 0, true, HandleOf(60), 0x000C}, {0, 1, 1, true, HandleOf(60), 0x001E},
      {0, 1, 1, false, HandleOf(60), 0x000C}, {1, 0, 0, true, HandleOf(61), 0x0004}, {1, 1, 0, true, HandleOf(61), 0x0006},
      {2, 1, 1, true, 0x99, 0x0000},           {-1, 1, 1, true, 0, 0x0000},
      {3, 1, 1, true, 0, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index * 100 + c.switch_a * 10 + c.has_linked);
    g.Write<u8>(linked + 116, c.switch_a);
    g.Write<u8>(linked + 120, c.switch_b);
    g.At<SpatialNode>(node).linked_object = c.has_linked ? linked : 0u;
    // Prefilling with all ones makes an expected 0 prove that the word was written, and that old
    // bits are replaced, not merged.
    N().node.resource_field = 0xFFFF;
    const size_t requeues = add_owner->calls().size();
    env.Call(kSelectA, node, c.index);
    EXPECT_EQ(N().entry_a, c.entry);
    EXPECT_EQ(N().node.resource_field, c.word);
    // Every case requeues exactly once, including those where no entry is found.
    EXPECT_EQ(add_owner->calls().size() - requeues, 1u);
  }
  N().selected_set = 0;
  env.Call(kSelectA, node, s32{0});
  EXPECT_EQ(N().entry_a, 0u);
}

TEST_F(SelectionsTest, TreeEntriesByName) {
  FakeNameEquals();
  const u32 resource = Live(70);
  const u32 entries = env.Alloc(4 + 128 * 3) + 4;
  g.Write<u32>(entries - 4, 3);
  // The names run 0xE0, 0xE1, 0xE0, so a search from index 0 finds 0 and one from index 1 skips
  // ahead to 2. A start equal to the count of 3 finds nothing.
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(entries + 128 * i + 80, 0xE0 + (i % 2));
  g.Write<u32>(resource + 412, entries);
  const u32 name = env.Alloc(40);
  g.Write<u32>(name, 0xE0);
  g.Write<u16>(name + 36, 4);
  EXPECT_EQ(env.Call<s32>(kByName, resource, name, s32{0}), 0);
  EXPECT_EQ(env.Call<s32>(kByName, resource, name, s32{1}), 2);
  EXPECT_EQ(env.Call<s32>(kByName, resource, name, s32{3}), -1);
  g.Write<u32>(linked + 92, HandleOf(70));
  EXPECT_EQ(env.Call<s32>(kLinkedByName, node, name, s32{1}), 2);
  // Only the half word at 36 changes; the name's first word still matches entry 0, so this value
  // alone stops the search.
  g.Write<u16>(name + 36, 0);
  EXPECT_EQ(env.Call<s32>(kByName, resource, name, s32{0}), -1) << "an empty name";
  g.Write<u16>(name + 36, 4);
  g.Write<u32>(linked + 92, 0);
  EXPECT_EQ(env.Call<s32>(kLinkedByName, node, name, s32{0}), -1);
}

TEST_F(SelectionsTest, GroupCounts) {
  const u32 out_a = env.Alloc(4), out_b = env.Alloc(4);
  EXPECT_EQ(env.Call<s32>(kGroups, node), 1) << "no resource";
  const u32 resource = Live(80);
  g.Write<u32>(linked + 92, HandleOf(80));
  // Definitions with groups -1, 0, 2, 2, -1.
  std::vector<u32> definitions;
  for (const s32 group : {-1, 0, 2, 2, -1}) {
    const u32 d = env.Alloc(208);
    g.At<RecordDefinition>(d).group_index = group;
    definitions.push_back(d);
  }
  g.Write<u32>(resource + 440, List({definitions[0], definitions[4]}));
  EXPECT_EQ(env.Call<s32>(kGroups, node), 1) << "only ungrouped definitions";
  g.Write<u32>(resource + 440, List(definitions));
  EXPECT_EQ(env.Call<s32>(kGroups, node), 3);
  // Links between definitions (negative = no end).
  std::vector<u32> links;
  // The numbers are definition indices, not groups: {1, 2} ties a definition of group 0 to one of
  // group 2.
  for (const auto& [a, b] : std::vector<std::pair<s32, s32>>{{0, 4}, {-1, 1}, {2, 3}, {1, 2}, {-1, -1}}) {
    const u32 link = env.Alloc(64);
    g.Write<s32>(link + 48, a);
    g.Write<s32>(link + 52, b);
    links.push_back(link);
  }
  g.Write<u32>(resource + 432, List(links));
  struct Case {
    s32 group;
    u32 definitions, links;
  };
  // Ungrouped definitions count towards every group asked for: group 2 has its own 2 plus the 2
  // ungrouped, giving 4, and the empty group 1 still gets 2. A link counts when each end is
  // absent, ungrouped or in the group, so {1, 2} counts for none of them, and group 0 gets {0, 4},
  // {-1, 1} and {-1, -1}.
  for (const Case c : {Case{-1, 2, 2}, Case{0, 3, 3}, Case{2, 4, 3}, Case{1, 2, 2}}) {
    SCOPED_TRACE(c.group);
    env.Call(kMembers, node, c.group, out_a, out_b);
    EXPECT_EQ(g.Read<u32>(out_a), c.definitions);
    EXPECT_EQ(g.Read<u32>(out_b), c.links);
  }
  env.Call(kMaxCounts, node, out_a, out_b);
  // Group 2 supplies the 4; the 3 links are reached by groups 0 and 2 alike.
  EXPECT_EQ(g.Read<s32>(out_a), 4);
  EXPECT_EQ(g.Read<s32>(out_b), 3);
}

}  // namespace
}  // namespace corvale::guest::render
