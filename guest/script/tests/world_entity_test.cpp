// World entities over graphs in guest memory: the state switch, the tick
// through the entity tree, attachments, tag tables, grid cells, the placed
// and deletion rings and the keyed lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using flow::EntityLinks;
using guest::testing::FakeFunction;
using flow::WorldObject;

// Builds entity graphs in guest memory, runs the code under test on them and reads the memory
// back. The code is reached in two ways: directly as flow functions, or by guest address through
// env.Call, with arguments and results in the register context. Calls that the code makes through
// object tables or fixed addresses land on fakes, which record their arguments and sometimes play
// the callee's part. The fixture's helpers create entities, states, sibling rings and tag
// definitions, and its tick and call logs fill as the fakes run. A test that reuses a log clears
// it first, and later steps often start from the memory earlier steps left.
constexpr u32 kSelectState = AddressOf(routine::SelectChildRecord);
constexpr u32 kGridObject = AddressOf(routine::LookupInstanceObject);
constexpr u32 kAnyPair = AddressOf(routine::DefinitionHasAnyPair);
constexpr u32 kAllPairs = AddressOf(routine::DefinitionHasAllPairs);
constexpr u32 kAttach = AddressOf(routine::EnterGlobalObjectRing);
constexpr u32 kFindWord = AddressOf(routine::FindWordIndexInArray);

// Members refer to fields through offsetof where the structures name them and through plain byte
// offsets elsewhere, so a layout change can break tests in both places.
class WorldEntityTest : public testing::ObjectWorldTest {
 protected:
  // The three fakes log the object they were called on, taken from r3. The tick is read as signed
  // because scaled ticks can be negative. Enter and leave share one log, so a test can check their
  // relative order.
  void SetUp() override {
    tick.Does([this](PPCContext& c, u8*) { ticks.push_back({c.r3.u32, static_cast<s32>(c.r4.u32)}); });
    enter.Does([this](PPCContext& c, u8*) { calls.push_back({c.r3.u32, 22}); });
    leave.Does([this](PPCContext& c, u8*) { calls.push_back({c.r3.u32, 23}); });
  }
  // The selection starts at -1, so a tick finds no state on a new entity until a test supplies a
  // record list and an index. The scale defaults to 1, which keeps small ticks unchanged.
  u32 Entity(u32 flags = 0, float scale = 1.0f) {
    const u32 e = Object({}, 1024);
    g.Write<u32>(e + offsetof(WorldObject, flags), flags);
    g.Write<float>(e + offsetof(WorldObject, time_scale), scale);
    g.Write<s8>(e + offsetof(WorldObject, selected_child), -1);
    return e;
  }
  // The slot numbers match what SetUp logs: 22 for enter and 23 for leave. An expected pair {s0,
  // 23} therefore means that s0 was left.
  u32 State() { return Object({{15, &tick}, {22, &enter}, {23, &leave}}, 64); }
  s8 Current(u32 e) { return g.Read<s8>(e + offsetof(WorldObject, selected_child)); }
  u32 Flags(u32 e) { return g.Read<u32>(e + offsetof(WorldObject, flags)); }
  // Links the children under the parent as a sibling ring.
  void Children(u32 parent, const std::vector<u32>& kids) {
    g.Write<u32>(parent + offsetof(WorldObject, first_child), kids.empty() ? 0 : kids[0]);
    for (size_t i = 0; i < kids.size(); ++i) {
      g.Write<u32>(kids[i] + offsetof(WorldObject, parent), parent);
      // The modulo closes the ring: with three children the last links to the first, and a lone
      // child links to itself. This also overwrites the parent links, so a test that wants a child
      // parented elsewhere must change that link afterwards.
      g.Write<u32>(kids[i] + offsetof(WorldObject, next_sibling), kids[(i + 1) % kids.size()]);
    }
  }
  // A definition with the tag pairs, named by the entity's handle at +88.
  u32 Define(u32 e, const std::vector<std::pair<u32, u32>>& pairs, u32 index = 40) {
    const u32 definition = Object({}, 256);
    std::vector<u32> words;
    for (const auto& [a, b] : pairs) {
      words.push_back(a);
      words.push_back(b);
    }
    const u32 list = Counted(words);
    // Counted stored the number of words, but this list is counted in pairs, so the word before it
    // is replaced. Three pairs take six words and give 0x40000003; a reader that kept the high
    // bits would run far past the end.
    g.Write<u32>(list - 4, static_cast<u32>(pairs.size()) | 0x40000000);  // tag bits on top
    g.Write<u32>(definition + offsetof(flow::EntityDefinition, tag_pairs), list);
    // The handle carries the slot index in its low bits. A test with two definitions gives them
    // different indices, as the tag test does with 40 and 43.
    g.Write<u32>(e + offsetof(WorldObject, attached), Live(definition, index));
    return definition;
  }
  // The array carries no count, unlike the lists made by Counted, so the caller passes the length
  // separately. The eight spare bytes keep the allocation non-empty for an empty list.
  u32 Pairs(const std::vector<std::pair<u32, u32>>& pairs) {
    const u32 at = env.Alloc(8 * static_cast<u32>(pairs.size()) + 8);
    for (size_t i = 0; i < pairs.size(); ++i) {
      g.Write<u32>(at + 8 * static_cast<u32>(i), pairs[i].first);
      g.Write<u32>(at + 8 * static_cast<u32>(i) + 4, pairs[i].second);
    }
    return at;
  }

  FakeFunction& tick = env.AddFake("tick");
  FakeFunction& enter = env.AddFake("enter");
  FakeFunction& leave = env.AddFake("leave");
  // Pairs of state address and the scaled tick it received.
  std::vector<std::pair<u32, s32>> ticks;
  // Pairs of state address and table slot, in call order.
  std::vector<std::pair<u32, u32>> calls;
};

TEST_F(WorldEntityTest, SelectStateLeavesAndEntersOnlyOnARealChange) {
  const u32 s0 = State(), s1 = State();
  const u32 e = Entity();
  // Index 2 is inside the list but null, while index 3 is past its end. Both must leave the
  // selection and the log as they were.
  g.Write<u32>(e + offsetof(WorldObject, child_records), Counted({s0, s1, 0}));
  g.Write<s8>(e + offsetof(WorldObject, selected_child), 0);
  struct Case {
    s32 index;
    s8 current_after;
    std::vector<std::pair<u32, u32>> calls;
  };
  // The cases run in order on one entity, and each starts from the selection the previous one
  // left. The switch to 1 needs 0 selected before it, and the second -1 shows that leaving nothing
  // calls nothing.
  const Case cases[] = {
      {0, 0, {}},                      // the current state again
      {2, 0, {}},                      // a null state
      {3, 0, {}},                      // past the list
      {1, 1, {{s0, 23}, {s1, 22}}},    // a switch
      {-1, -1, {{s1, 23}}},            // none: leave only
      {-1, -1, {}},
      {0, 0, {{s0, 22}}},
  };
  for (const Case& c : cases) {
    calls.clear();
    env.Call(kSelectState, e, static_cast<u32>(c.index));
    EXPECT_EQ(Current(e), c.current_after) << c.index;
    EXPECT_EQ(calls, c.calls) << c.index;
  }
  // A null state at the current index is not called on the way out.
  g.Write<u32>(e + offsetof(WorldObject, child_records), Counted({0, s1}));
  // The last case left index 0 selected, so the new list puts a null under the current selection.
  // Moving to 1 must then log just the enter of s1.
  calls.clear();
  env.Call(kSelectState, e, 1u);
  EXPECT_EQ(Current(e), 1);
  EXPECT_EQ(calls, (std::vector<std::pair<u32, u32>>{{s1, 22}}));
  // After -1 a tick reaches no state.
  env.Call(kSelectState, e, 0xFFFFFFFFu);
  // The state log has been empty since SetUp, so any entry here would come from this tick.
  flow::PropagateTick(g, e, 5);
  EXPECT_TRUE(ticks.empty());
}

TEST_F(WorldEntityTest, PropagateTickScalesOncePerLevelAndVisitsOnlyFlaggedOwnChildren) {
  const u32 top = Entity(0x20, 0.5f), state = State();
  g.Write<u32>(top + offsetof(WorldObject, child_records), Counted({state}));
  g.Write<s8>(top + offsetof(WorldObject, selected_child), 0);
  // Bit 0x1 lets the walk enter a child and bit 0x20 is cleared on the visit. The four flag values
  // therefore show afterwards who was reached: a visited 0x21 becomes 0x1, and a skipped entity
  // keeps its value.
  const u32 flagged = Entity(0x21), unflagged = Entity(0x20), foreign = Entity(0x21), grandchild = Entity(0x21);
  const u32 child_state = State();
  g.Write<u32>(flagged + offsetof(WorldObject, child_records), Counted({child_state}));
  g.Write<s8>(flagged + offsetof(WorldObject, selected_child), 0);
  Children(top, {flagged, unflagged, foreign});
  // This must come after Children, which had set the parent to top. The entity stays in the
  // sibling ring but belongs to another parent, so the walk has to pass it over although its flags
  // would admit it.
  g.Write<u32>(foreign + offsetof(WorldObject, parent), Entity());
  Children(flagged, {grandchild});
  flow::PropagateTick(g, top, 3);
  // 3 x 0.5 truncates to 1; the child's own state does not tick.
  EXPECT_EQ(ticks, (std::vector<std::pair<u32, s32>>{{state, 1}}));
  // The starting entity is visited without bit 0x1 of its own: it began as 0x20 and ends as 0. The
  // bit is a condition for children.
  EXPECT_EQ(Flags(top), 0u);
  EXPECT_EQ(Flags(flagged), 0x1u);
  EXPECT_EQ(Flags(grandchild), 0x1u);
  EXPECT_EQ(Flags(unflagged), 0x20u);  // skipped with its subtree
  EXPECT_EQ(Flags(foreign), 0x21u);

  struct Scale {
    float scale;
    s32 tick;
    s32 want;
  };
  // The product is made as a 32-bit float and then converted with saturation. Values out of range
  // stop at the nearest s32 limit, NaN gives the minimum, and fractions drop toward zero, so 3 x
  // -0.5 = -1.5 becomes -1.
  const Scale scales[] = {
      {std::nanf(""), 3, std::numeric_limits<s32>::min()},
      {1e30f, 3, std::numeric_limits<s32>::max()},
      {-1e30f, 3, std::numeric_limits<s32>::min()},
      {1.0f, 2147483647, std::numeric_limits<s32>::max()},  // 2^31 as f32
      {-0.5f, 3, -1},
  };
  for (const Scale& c : scales) {
    ticks.clear();
    g.Write<float>(top + offsetof(WorldObject, time_scale), c.scale);
    flow::PropagateTick(g, top, c.tick);
    // One entry is expected even though top's flagged child also has a selected state. Top's 0x20
    // was cleared by the first walk, so this also shows that its state ticks without that bit.
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].second, c.want) << c.scale;
  }
}

TEST_F(WorldEntityTest, PropagateTickTakesAThousandChildrenAndStopsAThousandLevelsDown) {
  const u32 top = Entity();
  std::vector<u32> kids;
  // More siblings than the walk accepts. It takes the first 1,000, indices 0 to 999, so the child
  // at index 1000 still has its 0x20 bit.
  for (int i = 0; i < 1200; ++i) kids.push_back(Entity(0x21));
  Children(top, kids);
  flow::PropagateTick(g, top, 1);
  EXPECT_EQ(Flags(kids[999]), 0x1u);
  EXPECT_EQ(Flags(kids[1000]), 0x21u);

  // A chain 2,000 deep: the thousandth level is the last one entered.
  std::vector<u32> chain{Entity()};
  for (int i = 0; i < 2000; ++i) {
    chain.push_back(Entity(0x21));
    // The newest entity becomes the single child of the one before it. With the root at index 0,
    // chain[n] lies n levels down, which is why the last one entered is chain[1000].
    Children(chain[chain.size() - 2], {chain.back()});
  }
  flow::PropagateTick(g, chain[0], 1);
  EXPECT_EQ(Flags(chain[1000]), 0x1u);
  EXPECT_EQ(Flags(chain[1001]), 0x21u);
  // A parent cycle ends the same way.
  const u32 a = Entity(0x21), b = Entity(0x21);
  // Each of the two is the other's genuine child, so the ownership check admits both and the depth
  // limit is what ends the walk.
  Children(a, {b});
  Children(b, {a});
  flow::PropagateTick(g, a, 1);
  EXPECT_EQ(Flags(a), 0x1u);
  // The depth count is given back: a later walk enters its children again.
  const u32 fresh = Entity(), kid = Entity(0x21);
  // The deep walks above reached the limit. If they left any of their depth behind, this one-level
  // walk would stop too early and the child would keep 0x20.
  Children(fresh, {kid});
  flow::PropagateTick(g, fresh, 1);
  EXPECT_EQ(Flags(kid), 0x1u);
}

TEST_F(WorldEntityTest, AttachmentsConfigureResetAndReadTheirDefinitionFlag) {
  FakeFunction& apply = env.FakeAt(AddressOf(guest::render::routine::ApplyFlaggedFloatRecord), "apply");
  FakeFunction& change = env.FakeAt(AddressOf(guest::render::routine::FlaggedEntryChangeFlags), "change");
  FakeFunction& reset = env.AddFake("reset");
  const u32 record_table = env.Alloc(64);
  // A table with just the reset slot filled. It is stored at entry + 200, so the entry has an
  // inner object there with its own table, and the reset call receives that inner address instead
  // of the entry's.
  g.Write<u32>(record_table + 4 * flow::kSlotRecordReset, reset.address());
  const u32 e = Entity(0x200);
  const u32 entry = env.Alloc(320), other = env.Alloc(320);
  g.Write<u32>(entry + 200, record_table);
  // Index 1 is the entry under test and index 2 is null. The unused record at index 0 makes a
  // lookup that ignored the index fail.
  g.Write<u32>(e + offsetof(WorldObject, float_records), Counted({other, entry, 0}));
  // The distinct values let the checks tell the arguments apart: 0xB, 0xC and 0xD are stored in
  // the entry, while 0xA, 0xB and 0x1F are passed on to the apply routine.
  flow::ConfigureAttachment(g, e, 1, 0xA, 0xB, 0xC, 0xD, 0xE, 0x1F);
  EXPECT_EQ(g.Read<u32>(entry + 284), 0xBu);
  EXPECT_EQ(g.Read<u32>(entry + 288), 0xCu);
  EXPECT_EQ(g.Read<u32>(entry + 292), 0xDu);
  ASSERT_EQ(apply.calls().size(), 1u);
  EXPECT_EQ(apply.calls()[0].r[0], entry);
  EXPECT_EQ(apply.calls()[0].r[1], 0xAu);
  EXPECT_EQ(static_cast<u32>(apply.calls()[0].r[2]), 1u);
  EXPECT_EQ(apply.calls()[0].r[3], 0xBu);
  // Just the low byte of this register counts, so the rest is masked off.
  EXPECT_EQ(apply.calls()[0].r[4] & 0xFF, 0x1Fu);
  ASSERT_EQ(change.calls().size(), 1u);
  EXPECT_EQ(change.calls()[0].r[1], 1u);
  // Without flag 0x200 nothing is marked; a null entry or a bad index does nothing.
  g.Write<u32>(e + offsetof(WorldObject, flags), 0x1);
  flow::ConfigureAttachment(g, e, 1, 0, 0, 0, 0, 0, 0);
  flow::ConfigureAttachment(g, e, 2, 0, 0, 0, 0, 0, 0);
  flow::ConfigureAttachment(g, e, -1, 0, 0, 0, 0, 0, 0);
  // The call without 0x200 still applied the record, raising this count from one to two, but did
  // not reach the change routine. The null entry and the index -1 added nothing to either.
  EXPECT_EQ(apply.calls().size(), 2u);
  EXPECT_EQ(change.calls().size(), 1u);

  flow::ResetAttachment(g, e, 1);
  flow::ResetAttachment(g, e, 2);
  ASSERT_EQ(reset.calls().size(), 1u);
  EXPECT_EQ(reset.calls()[0].r[0], entry + 200);
  EXPECT_EQ(reset.calls()[0].r[1], 0u);
  // The reset above ran with flag 0x1 set. With the flags at zero the same index must not reach
  // the reset slot, so the count stays at one.
  g.Write<u32>(e + offsetof(WorldObject, flags), 0);
  flow::ResetAttachment(g, e, 1);
  EXPECT_EQ(reset.calls().size(), 1u);

  // The definition's description array: flagged, unflagged, then its end.
  const u32 definition = Object({}, 256);
  const u32 on = env.Alloc(64), off = env.Alloc(64);
  // The answer is bit 0x1 of the halfword at +56. 0x3 has it and 0x2 does not, so a test for any
  // nonzero value would fail on the second description.
  g.Write<u16>(on + 56, 0x3);
  g.Write<u16>(off + 56, 0x2);
  g.Write<u32>(definition + 108, Counted({on, off}));
  struct Case {
    u32 handle;
    s32 index;
    bool want;
  };
  const u32 handle = Live(definition, 41);
  const Case cases[] = {
      {handle, 0, true},
      {handle, 1, false},
      {handle, 2, false},            // past the description array
      {handle, 3, false},            // past the attachment list
      {handle ^ 0x20000, 0, true},  // the slot alone counts
      {0, 0, false},                 // no definition
      {42, 0, false},                // an empty slot
  };
  // Three attachments against two descriptions keep the two limits apart: index 2 is valid in the
  // attachment list but past the descriptions, and index 3 is past both.
  g.Write<u32>(e + offsetof(WorldObject, float_records), Counted({entry, entry, entry}));
  for (const Case& c : cases) {
    g.Write<u32>(e + offsetof(WorldObject, attached), c.handle);
    EXPECT_EQ(flow::IsAttachmentFlagged(g, e, c.index), c.want) << c.handle << " " << c.index;
  }
}

TEST_F(WorldEntityTest, TagPairTests) {
  const u32 e = Entity();
  // The pair {3, 4} is held twice on purpose. With {3, 4} and {9, 9} given, its two hits equal the
  // count of two, and the all-pairs answer is true although {9, 9} is not held. Order within a
  // pair matters: {4, 3} matches nothing.
  Define(e, {{1, 2}, {3, 4}, {3, 4}});
  struct Case {
    std::vector<std::pair<u32, u32>> given;
    s32 count;
    bool any;
    bool all;
  };
  const Case cases[] = {
      {{{3, 4}}, 0, false, false},
      {{{3, 4}}, -1, false, false},
      {{{3, 4}}, 1, true, true},
      {{{4, 3}}, 1, false, false},
      {{{1, 2}, {5, 6}}, 2, true, false},
      {{{3, 4}, {9, 9}}, 2, true, true},  // the definition holds the pair twice
      {{{1, 2}, {3, 4}}, 2, true, true},
  };
  for (const Case& c : cases) {
    const u32 pairs = Pairs(c.given);
    // The answer is a byte in the low end of the result register, so the upper bits are masked
    // before the comparison. A count of 0 or -1 must give false from both routines, including the
    // all-pairs one.
    EXPECT_EQ(env.Call<u32>(kAnyPair, e, static_cast<u32>(c.count), pairs) & 0xFF, c.any ? 1u : 0u) << c.count;
    EXPECT_EQ(env.Call<u32>(kAllPairs, e, static_cast<u32>(c.count), pairs) & 0xFF, c.all ? 1u : 0u) << c.count;
  }
  const u32 one = Pairs({{1, 2}});
  const u32 empty = Entity();
  Define(empty, {}, 43);
  EXPECT_EQ(env.Call<u32>(kAnyPair, empty, 1u, one) & 0xFF, 0u);
  g.Write<u32>(empty + offsetof(WorldObject, attached), 0x20000 | 43);  // stale
  EXPECT_EQ(env.Call<u32>(kAllPairs, empty, 1u, one) & 0xFF, 0u);
}

TEST_F(WorldEntityTest, GridCellsFallBackToTheDefinition) {
  const u32 e = Entity();
  const u32 definition = Define(e, {});
  const u32 object = Object({}, 128);
  const u32 live = Live(object, 50);
  // The row holds a live handle, the same slot with another generation, and a null handle. The
  // second row of the grid is null. The last three of these are the ways a cell can exist and
  // still name no object.
  const u32 row0 = Counted({live, live ^ 0x20000, 0});
  const u32 grid = Counted({row0, 0});
  g.Write<u32>(e + offsetof(EntityLinks, grid), grid);
  struct Case {
    s32 row, column;
    u32 want;
  };
  // A cell that yields no object gives the entity's definition instead, but a negative row or
  // column gives 0 with no fallback. The two kinds of failure must stay distinct.
  const Case cases[] = {
      {0, 0, object}, {0, 1, definition}, {0, 2, definition}, {1, 0, definition},
      {-1, 0, 0},     {0, -1, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.Call<u32>(kGridObject, e, static_cast<u32>(c.row), static_cast<u32>(c.column)), c.want) << c.row << c.column;
  }
  // With no grid the definition still answers. Once the entity's own handle is cleared as well,
  // there is nothing left to fall back to and the result is 0.
  g.Write<u32>(e + offsetof(EntityLinks, grid), 0);
  EXPECT_EQ(env.Call<u32>(kGridObject, e, 0u, 0u), definition);
  g.Write<u32>(e + offsetof(WorldObject, attached), 0);
  EXPECT_EQ(env.Call<u32>(kGridObject, e, 0u, 0u), 0u);
}

TEST_F(WorldEntityTest, AttachToWorldPlacesOnceAndLinksAfterTheAnchor) {
  FakeFunction& set_owner = env.FakeAt(AddressOf(guest::render::routine::SpatialNodeSetOwner), "set owner");
  // The fake stores the owner at +244 of the object it is given, so the memory checks below can
  // see its effect as well as its call count.
  set_owner.Does([this](PPCContext& c, u8*) { g.Write<u32>(c.r3.u32 + 244, c.r4.u32); });
  const u32 anchor_at = guest::script::title::kObjectRing;
  // The two lambdas name the directions as these checks walk the ring. Going by next after three
  // placements gives a, c, b and then a again; prev gives the reverse.
  const auto next = [&](u32 e) { return g.Read<u32>(e + offsetof(EntityLinks, ring_back)); };
  const auto prev = [&](u32 e) { return g.Read<u32>(e + offsetof(WorldObject, next_in_ring)); };
  const u32 a = Entity(), b = Entity(), c = Entity();
  const u32 node = env.Alloc(256), entry = env.Alloc(320);
  // Both lists mix a null with a real address, the null last in one and first in the other, so a
  // null must be skipped without ending the work.
  g.Write<u32>(a + offsetof(WorldObject, node_links), Counted({node, 0}));
  g.Write<u32>(a + offsetof(WorldObject, float_records), Counted({0, entry}));
  env.Call(kAttach, a, 0x500u);
  // The anchor took the first entity, which forms a ring of one with both links on itself.
  EXPECT_EQ(g.Read<u32>(anchor_at), a);
  EXPECT_EQ(next(a), a);
  EXPECT_EQ(prev(a), a);
  EXPECT_EQ(g.Read<u32>(a + 420), 0x500u);
  EXPECT_EQ(g.Read<u32>(node + 244), 0x500u);
  EXPECT_EQ(g.Read<u32>(entry + 296), 0x500u);
  EXPECT_EQ(set_owner.calls().size(), 2u);  // the null sub-node is passed over
  env.Call(kAttach, b, 0x600u);
  env.Call(kAttach, c, 0x700u);
  // Each newcomer goes right after the anchor.
  EXPECT_EQ(g.Read<u32>(anchor_at), a);
  EXPECT_EQ(next(a), c);
  EXPECT_EQ(next(c), b);
  EXPECT_EQ(next(b), a);
  EXPECT_EQ(prev(a), b);
  EXPECT_EQ(prev(b), c);
  EXPECT_EQ(prev(c), a);
  // Placed already: nothing changes.
  env.Call(kAttach, b, 0x800u);
  EXPECT_EQ(g.Read<u32>(b + 420), 0x600u);
  EXPECT_EQ(next(a), c);
  // The first entity cost two calls. The other two have no lists and cost one each, which makes
  // four. A fifth would mean that the repeated placement of b went past the check that it was
  // already in the ring.
  EXPECT_EQ(set_owner.calls().size(), 4u);
}

TEST_F(WorldEntityTest, FlushDeletesFromTheHeadBackwardsAndSurvivesABrokenHead) {
  const u32 head = guest::script::title::kLinkedObjectRing;
  std::vector<u32> deleted;
  std::vector<std::pair<u32, u32>> queue_more;  // (when this one goes, queue that one)
  // The link at +804 goes to the following element and +808 to the preceding one, both wrapping
  // round. For {h, p1, p2}, h has p1 at +804 and p2 at +808. An empty list just clears the head.
  const auto link = [&](const std::vector<u32>& ring) {
    // Walking the previous links (+804) from the head gives ring in order.
    for (size_t i = 0; i < ring.size(); ++i) {
      g.Write<u32>(ring[i] + 804, ring[(i + 1) % ring.size()]);
      g.Write<u32>(ring[i] + 808, ring[(i + ring.size() - 1) % ring.size()]);
    }
    g.Write<u32>(head, ring.empty() ? 0 : ring[0]);
  };
  env.FakeAt(AddressOf(routine::DeleteInHeapScope), "delete").Does([&](PPCContext& c, u8*) {
    deleted.push_back(c.r3.u32);
    // An object must be out of the ring before it is deleted: by the time the delete routine runs,
    // both its links are already zero.
    EXPECT_EQ(g.Read<u32>(c.r3.u32 + 804), 0u);
    EXPECT_EQ(g.Read<u32>(c.r3.u32 + 808), 0u);
    for (const auto& [when, then] : queue_more) {
      if (when == c.r3.u32) {
        const u32 h = g.Read<u32>(head);
        if (h == 0) {
          link({then});
        } else {  // after the head, on its next side
          // The neighbour is read before the head's link is overwritten. In a ring of one the
          // neighbour is the head itself, and the four writes still give a correct ring of two.
          // The newcomer ends up last on the +804 walk.
          const u32 n = g.Read<u32>(h + 808);
          g.Write<u32>(then + 804, h);
          g.Write<u32>(then + 808, n);
          g.Write<u32>(n + 804, then);
          g.Write<u32>(h + 808, then);
        }
      }
    }
  });
  const u32 one = Entity();
  link({one});
  flow::FlushDeferredDeletes(g);
  EXPECT_EQ(deleted, std::vector<u32>{one});
  EXPECT_EQ(g.Read<u32>(head), 0u);

  const u32 h = Entity(), p1 = Entity(), p2 = Entity();
  deleted.clear();
  link({h, p1, p2});
  flow::FlushDeferredDeletes(g);
  EXPECT_EQ(deleted, (std::vector<u32>{h, p1, p2}));
  EXPECT_EQ(g.Read<u32>(head), 0u);

  // A destructor that queues more: they go in the same flush.
  const u32 x = Entity(), y = Entity();
  deleted.clear();
  // The deletion of h queues x, and the deletion of x queues y. The flush has to look at the head
  // again after each deletion, or x and y would remain.
  queue_more = {{h, x}, {x, y}};
  link({h});
  flow::FlushDeferredDeletes(g);
  EXPECT_EQ(deleted, (std::vector<u32>{h, x, y}));
  // Without this, the later deletions of h would queue x again and change the expected lists.
  queue_more.clear();

  // A head with a zero link is deleted once and the flush goes on past it.
  deleted.clear();
  link({h, p1});
  g.Write<u32>(h + 808, 0);
  flow::FlushDeferredDeletes(g);
  EXPECT_EQ(deleted.front(), h);
  // Apart from h coming first, the check fixes how often the two are deleted and not the whole
  // sequence.
  EXPECT_EQ(std::count(deleted.begin(), deleted.end(), h), 1);
  EXPECT_EQ(std::count(deleted.begin(), deleted.end(), p1), 1);
  EXPECT_EQ(g.Read<u32>(head), 0u);
  deleted.clear();
  // Now both links of the head are zero, though the head still points to it. It must be deleted
  // once and the head cleared, with no neighbour followed.
  g.Write<u32>(h + 804, 0);
  g.Write<u32>(h + 808, 0);
  g.Write<u32>(head, h);
  flow::FlushDeferredDeletes(g);
  EXPECT_EQ(deleted, std::vector<u32>{h});
  EXPECT_EQ(g.Read<u32>(head), 0u);
}

TEST_F(WorldEntityTest, KeyedFinders) {
  const u32 o = Object({}, 1024);
  const u32 r1 = env.Alloc(16), r2 = env.Alloc(16);
  g.Write<u32>(r1 + 8, 7);
  g.Write<u32>(r1 + 12, 8);
  g.Write<u32>(r2 + 8, 9);
  g.Write<u32>(r2 + 12, 8);
  const u32 key78 = Pairs({{7, 8}}), key98 = Pairs({{9, 8}}), key11 = Pairs({{1, 1}});
  // The null at index 0 must be passed over while still counting as a position, so r1 is found at
  // 1. The keys {7, 8} and {9, 8} share their second word, so comparing that word alone would give
  // the wrong entry.
  g.Write<u32>(o + 132, Counted({0, r1, r2, r2}));
  EXPECT_EQ(flow::FindEntryIndexByPair(g, o, key78), 1);
  EXPECT_EQ(flow::FindEntryIndexByPair(g, o, key98), 2);  // the lowest of two
  EXPECT_EQ(flow::FindEntryIndexByPair(g, o, key11), -1);
  g.Write<u32>(o + 152, Counted({r2, r1}));
  // Read as signed, a count of 0x80000001 is negative and no entry is examined. That is why the
  // second finder misses id 7 although r1 is in the list.
  g.Write<u32>(o + 160, Counted({r1}, 0x80000000));  // a whole-word count with its top bit: negative
  EXPECT_EQ(flow::FindEntryIndexByIdA(g, o, 7), 1);
  EXPECT_EQ(flow::FindEntryIndexByIdB(g, o, 7), -1);
  // Here the top bit of the count is ignored, unlike in the list at +160: 0x80000003 still means
  // three values, and 6 is found at index 1.
  g.Write<u32>(o + 168, Counted({5, 6, 5}, 0x80000000));
  EXPECT_EQ(flow::FindValueIndexA(g, o, 6), 1);
  EXPECT_EQ(flow::FindValueIndexA(g, o, 5), 0);
  g.Write<u32>(o + 172, Counted({}));
  EXPECT_EQ(env.Call<s32>(kFindWord, o, 0u), -1);
  g.Write<u32>(o + 168, 0);
  EXPECT_EQ(flow::FindValueIndexA(g, o, 0), -1);

  // The handle list of a key: a dead handle gives 0 and still counts.
  const u32 target = Object({}, 128);
  const u32 live = Live(target, 60);
  g.Write<u32>(o + 172, Counted({11, 12}, 0x40000000));
  // This list of lists runs parallel to the keys at +172: key 11 has a null list and key 12 has
  // three handles, the middle one dead.
  g.Write<u32>(o + 180, Counted({0, Counted({live, live ^ 0x20000, live})}));
  const u32 out = env.Alloc(16);
  g.Write<u32>(out + 8, 0xDEAD);
  // Room for two outputs stops the copy before the third handle. The dead one takes a place as 0
  // and is counted, and the marker at out + 8 shows that nothing was written past the limit.
  EXPECT_EQ(flow::ResolveHandleListByKey(g, o, 12, 2, out), 2);
  EXPECT_EQ(g.Read<u32>(out), target);
  EXPECT_EQ(g.Read<u32>(out + 4), 0u);
  EXPECT_EQ(g.Read<u32>(out + 8), 0xDEADu);
  EXPECT_EQ(flow::ResolveHandleListByKey(g, o, 12, 0, out + 8), 0);
  EXPECT_EQ(g.Read<u32>(out + 8), 0xDEADu);
  EXPECT_EQ(flow::ResolveHandleListByKey(g, o, 11, 5, out), 0);  // a null list
  EXPECT_EQ(flow::ResolveHandleListByKey(g, o, 13, 5, out), 0);

  const u32 record = env.Alloc(16);
  g.Write<u32>(record, 0x1234);
  g.Write<u32>(o + 680, Counted({record}));
  flow::GetFirstListedHandle(g, out, o);
  EXPECT_EQ(g.Read<u32>(out), 0x1234u);
  // A null first record gives 0. The search does not move on to the valid record behind it.
  g.Write<u32>(o + 680, Counted({0, record}));
  flow::GetFirstListedHandle(g, out, o);
  EXPECT_EQ(g.Read<u32>(out), 0u);
}

// The key's index is the word search's at its own address, handed (object,
// key); the lists are read at that index.
TEST_F(WorldEntityTest, TheHandleListOfAKeyIsAtTheIndexTheWordSearchGives) {
  const u32 o = Object({}, 1024), target = Object({}, 128);
  const u32 live = Live(target, 61);
  // No keys are stored at +172, so the right list can be reached solely through the index the fake
  // returns. Index 0 holds a null handle, which would not resolve to the target.
  g.Write<u32>(o + 180, Counted({Counted({0}), Counted({live})}));
  std::vector<std::vector<u32>> heard;
  s32 index = 1;
  env.FakeAt(kFindWord, "word search").Does([&](PPCContext& c, u8*) {
    heard.push_back({c.r3.u32, c.r4.u32});
    // The cast puts -1 into the low word as 0xFFFFFFFF, which the caller has to read as a signed
    // 32-bit value to see a miss.
    c.r3.u64 = static_cast<u32>(index);
  });
  const u32 out = env.Alloc(8);
  EXPECT_EQ(flow::ResolveHandleListByKey(g, o, 0x5A, 4, out), 1);
  EXPECT_EQ(g.Read<u32>(out), target);
  EXPECT_EQ(heard, (std::vector<std::vector<u32>>{{o, 0x5A}}));
  index = -1;
  EXPECT_EQ(flow::ResolveHandleListByKey(g, o, 0x5A, 4, out), 0);
}

TEST_F(WorldEntityTest, RemoveKeyedEntriesKeepsTheListSortedAndTheCursorOnItsEntry) {
  const u32 o = Object({}, 1024);
  const u32 list = env.Alloc(128);
  g.Write<u32>(o + 868, list);
  const s8 keys[] = {1, 3, 3, 3, 5};
  // The list is three parallel arrays behind a small header: count at +0, cursor at +2, entries
  // from +12, handles from +60 and one-byte keys from +108. A removal has to shift the three
  // arrays together.
  g.Write<s8>(list, 5);
  g.Write<s8>(list + 2, 4);  // the cursor on the entry with key 5
  for (u32 i = 0; i < 5; ++i) {
    g.Write<u32>(list + 12 + 4 * i, 100 + i);
    g.Write<u32>(list + 60 + 4 * i, 200 + i);  // the handles
    g.Write<s8>(list + 108 + i, keys[i]);
  }
  flow::RemoveKeyedEntries(g, o, 0);  // below every key
  EXPECT_EQ(g.Read<s8>(list), 5);
  // The three entries with key 3 go, leaving keys 1 and 5. The entry with key 5 moves from index 4
  // to 1, so the cursor becomes 1, its value 104 moves to +16 and its handle 204 to +64.
  flow::RemoveKeyedEntries(g, o, 3);
  EXPECT_EQ(g.Read<s8>(list), 2);
  EXPECT_EQ(g.Read<s8>(list + 2), 1);
  EXPECT_EQ(g.Read<s8>(list + 109), 5);
  EXPECT_EQ(g.Read<u32>(list + 16), 104u);
  EXPECT_EQ(g.Read<u32>(list + 64), 204u) << "the handles move with their entries";
}

TEST_F(WorldEntityTest, TwoPointQueriesIgnoreTheirChainAndCopyTheAnswerOut) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1e30f);
  const u32 a = env.Alloc(16), b = env.Alloc(16), out2 = env.Alloc(16), q = env.Alloc(256);
  const float pa[4] = {1, 2, 3, 9}, pb[4] = {1, 2, 7, 0};
  for (u32 i = 0; i < 4; ++i) {
    g.Write<float>(a + 4 * i, pa[i]);
    g.Write<float>(b + 4 * i, pb[i]);
  }
  // A leftover count that the setup must reset to zero, or a query would start with ignored
  // objects it was never given.
  g.Write<u32>(q + 8, 5);
  // The radius travels in the first floating-point argument register, apart from the integer
  // arguments. It must be set before each call that needs it.
  ctx.f[1] = 0.25;
  env.Call(AddressOf(routine::SphereQuerySetup), q, a, b, 0u, 0x77u);
  EXPECT_EQ(g.Read<u32>(q), 0x77u);
  EXPECT_EQ(g.Read<s32>(q + 4), -1);
  EXPECT_EQ(g.Read<u32>(q + 8), 0u);
  EXPECT_EQ(g.Read<u8>(q + 44), 1u);
  EXPECT_EQ(g.Read<u8>(q + 47), 0u);
  EXPECT_EQ(g.Read<float>(q + 48), 1e30f);
  EXPECT_EQ(g.Read<float>(q + 88), 1.0f);
  EXPECT_EQ(g.Read<float>(q + 176), 0.25f);
  EXPECT_EQ(g.Read<float>(q + 192 + 8), 3.0f);
  EXPECT_EQ(g.Read<float>(q + 204), 0.25f);  // A's fourth lane replaced
  EXPECT_EQ(g.Read<float>(q + 160 + 8), 7.0f);
  EXPECT_EQ(g.Read<float>(q + 208 + 16 + 8), 7.0f);  // the segment's end
  // From (1, 2, 3) to (1, 2, 7) the difference is (0, 0, 4), and dividing by its length 4 leaves 1
  // in the third lane.
  EXPECT_EQ(g.Read<float>(q + 208 + 32 + 8), 1.0f);  // its unit direction

  // A chain of ten objects: the first eight sub-objects are ignored.
  std::vector<u32> chain;
  for (int i = 0; i < 10; ++i) chain.push_back(env.Alloc(800));
  for (size_t i = 0; i + 1 < chain.size(); ++i) g.Write<u32>(chain[i] + 780, chain[i + 1]);
  bool hit = true;
  std::vector<u32> ignored;
  float radius = 0;
  // The fake stands in for the search itself. It copies what the query held at that moment, since
  // the checks come after the call, and then writes answers at +144 and +160 for the caller to
  // copy out.
  env.FakeAt(AddressOf(guest::effects::routine::SphereQueryRun), "run").Does([&](PPCContext& c, u8*) {
    const u32 query = c.r3.u32;
    ignored.clear();
    for (u32 i = 0; i < g.Read<u32>(query + 8); ++i) ignored.push_back(g.Read<u32>(query + 12 + 4 * i));
    radius = g.Read<float>(query + 176);
    EXPECT_EQ(g.Read<u32>(query + 4), 0x55u);
    EXPECT_EQ(g.Read<u8>(query + 47), 1u);
    g.Write<float>(query + 144, 42.0f);
    g.Write<float>(query + 160, 43.0f);
    c.r3.u64 = hit ? 1 : 0;
  });
  const u32 forward = AddressOf(routine::ForwardToObjectUpdate);
  ctx.f[1] = 2.0;
  EXPECT_EQ(env.Call<u32>(forward, 0u, chain[0], 0x9u, a, b, 0u, 0x55u, out2) & 0xFF, 1u);
  ASSERT_EQ(ignored.size(), 8u);
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(ignored[i], chain[i] + 176);
  EXPECT_EQ(radius, 2.0f);
  // The second point is both input and output: a hit overwrites it with the answer from +144,
  // while the one from +160 goes to the last argument.
  EXPECT_EQ(g.Read<float>(b), 42.0f);
  EXPECT_EQ(g.Read<float>(out2), 43.0f);
  // No answer, or no filter: the outputs keep their contents.
  hit = false;
  g.Write<float>(b, 5.0f);
  EXPECT_EQ(env.Call<u32>(forward, 0u, 0u, 0x9u, a, b, 0u, 0x55u, 0u) & 0xFF, 0u);
  EXPECT_TRUE(ignored.empty());
  EXPECT_EQ(g.Read<float>(b), 5.0f);
  hit = true;
  // The marker would be cleared by the fake, so finding it intact proves that the query did not
  // run. The return value alone could not show that, because the fake is set to report a hit.
  ignored = {1};
  EXPECT_EQ(env.Call<u32>(forward, 0u, chain[0], 0u, a, b, 0u, 0x55u, out2) & 0xFF, 0u);
  EXPECT_EQ(ignored, std::vector<u32>{1});  // the query never ran
  EXPECT_EQ(g.Read<float>(b), 5.0f);

  // The common header is the segment query header's, through its address.
  auto& header = env.FakeAt(AddressOf(guest::input::routine::SegmentQueryInit), "header");
  // The header fake writes nothing, so this word survives only if the setup leaves the header to
  // that routine. The radius at +176 is still written by the setup itself.
  g.Write<u32>(q, 0x1234);
  ctx.f[1] = 0.25;
  env.Call(AddressOf(routine::SphereQuerySetup), q, a, b, 0u, 0x77u);
  ASSERT_EQ(header.calls().size(), 1u);
  EXPECT_EQ(header.calls()[0].r[0], q);
  EXPECT_EQ(header.calls()[0].r[1], 0x77u);
  EXPECT_EQ(g.Read<u32>(q), 0x1234u);
  EXPECT_EQ(g.Read<float>(q + 176), 0.25f);
}

TEST_F(WorldEntityTest, HandleRecordsCopyTheirFieldsAndDescribeTheNamedObject) {
  const u32 from = env.Alloc(128), to = env.Alloc(128);
  for (u32 i = 0; i < 128; i += 4) {
    g.Write<u32>(from + i, 0x1000 + i);
    g.Write<u32>(to + i, 0xEE);
  }
  flow::VectorRecordAssign(g, to, from);
  // The copy leaves gaps at +0 to +7 and +56 to +63. The loop includes the word at +112, which
  // must still read 0xEE: its first byte is copied, but that byte is zero on both sides.
  for (u32 i = 0; i < 116; i += 4) {
    const bool copied = (i >= 8 && i < 56) || (i >= 64 && i < 112);
    EXPECT_EQ(g.Read<u32>(to + i), copied ? 0x1000 + i : 0xEEu) << i;
  }
  EXPECT_EQ(g.Read<u8>(to + 112), g.Read<u8>(from + 112));
  EXPECT_EQ(g.Read<u8>(to + 113), 0u);  // the rest of the word +112 is not the flag

  auto text = [&](u32 at) {
    std::string t;
    while (const u8 c = g.Read<u8>(at + static_cast<u32>(t.size()))) t.push_back(static_cast<char>(c));
    return t;
  };
  env.PutTitleText(guest::script::title::kHandleNameFormat, "<%s>");
  env.PutTitleText(guest::core::title::kNoObjectText, "(none)");
  // The name contains a format sequence of its own, so the expected texts show that it is inserted
  // as data and not read as a format.
  const u32 name = env.AddText("a%sb");
  env.FakeAt(AddressOf(guest::core::routine::GetObjectNameByHandle), "name").Returns(name);
  const u32 record = env.Alloc(128), buffer = env.Alloc(64);
  flow::DescribeHandleName(g, record, buffer);
  EXPECT_EQ(text(buffer), "a%sb");
  g.Write<u8>(record + 112, 1);
  flow::DescribeHandleName(g, record, buffer);
  EXPECT_EQ(text(buffer), "<a%sb>");

  FakeFunction& write_name = env.AddFake("write name");
  const u32 named = Object({{7, &write_name}}, 128);
  g.Write<u32>(record + 8, Live(named, 90));
  flow::DescribeReferencedObject(g, record, buffer);
  ASSERT_EQ(write_name.calls().size(), 1u);
  EXPECT_EQ(write_name.calls()[0].r[1], buffer);
  // The changed generation makes the handle stale although its slot is still occupied. The buffer
  // then gets the fixed text, and the object's own name writer is not called again.
  g.Write<u32>(record + 8, g.Read<u32>(record + 8) ^ 0x20000);
  flow::DescribeReferencedObject(g, record, buffer);
  EXPECT_EQ(text(buffer), "(none)");
  EXPECT_EQ(write_name.calls().size(), 1u);
}

TEST_F(WorldEntityTest, NamedEntryPositionsComeFromBonesOfTheEntityAndItsChildren) {
  // Each node knows the bones named in `bones` (by its address) and writes
  // a matrix whose position row is {node, index, 7, 1}.
  std::map<u32, std::vector<std::string>> bones;
  FakeFunction& find = env.AddFake("find bone");
  FakeFunction& matrix = env.AddFake("bone matrix");
  find.Does([&](PPCContext& c, u8*) {
    std::string name;
    // The name's length is a halfword 36 bytes after its first character, so the text needs no
    // terminator. The entries built below store it at the same distance.
    const u32 length = g.Read<u16>(c.r4.u32 + 36);
    for (u32 i = 0; i < length; ++i) name.push_back(static_cast<char>(g.Read<u8>(c.r4.u32 + i)));
    const auto& known = bones[c.r3.u32];
    const auto at = std::find(known.begin(), known.end(), name);
    // A miss returns all ones, which reads as -1. Index 0 is a valid bone and must not be taken
    // for a miss.
    c.r3.u64 = at == known.end() ? ~0ull : static_cast<u64>(at - known.begin());
  });
  matrix.Does([&](PPCContext& c, u8*) {
    for (u32 i = 0; i < 12; ++i) g.Write<float>(c.r5.u32 + 4 * i, 0.0f);
    // The low 16 bits of the node's address fit a float exactly, so the position row identifies
    // which node answered.
    const float row[4] = {static_cast<float>(c.r3.u32 & 0xFFFF), static_cast<float>(c.r4.u32), 7.0f, 1.0f};
    for (u32 i = 0; i < 4; ++i) g.Write<float>(c.r5.u32 + 48 + 4 * i, row[i]);
  });
  // A temporary object is built just to obtain its table address. That address is then stored in
  // the part field of each entity, which makes the field itself the object the fakes are called
  // on.
  const u32 node_table = g.Read<u32>(Object({{36, &find}, {37, &matrix}}, 16));
  auto with_node = [&](u32 e, std::vector<std::string> names) {
    g.Write<u32>(e + offsetof(WorldObject, part), node_table);
    bones[e + offsetof(WorldObject, part)] = std::move(names);
    return e;
  };
  const u32 e = with_node(Entity(), {"arm"});
  // The matrix holds 100 to 115, so its position row, elements 12 to 15, is 112 to 115. That is
  // the row expected for the entry with the empty name.
  for (u32 i = 0; i < 16; ++i) g.Write<float>(e + flow::kEntityWorldMatrix + 4 * i, 100.0f + static_cast<float>(i));
  const u32 foreign = with_node(Entity(), {"horn"});
  const u32 child = with_node(Entity(), {});
  const u32 grandchild = with_node(Entity(), {"tail"});
  Children(e, {foreign, child});
  // Set after Children has run, which would otherwise put the parent back.
  g.Write<u32>(foreign + offsetof(WorldObject, parent), 0x1234);  // in the ring, parented elsewhere
  Children(child, {grandchild});

  auto entry = [&](const std::string& name, bool search) {
    const u32 at = env.Alloc(64);
    for (size_t i = 0; i < name.size(); ++i) g.Write<u8>(at + 8 + static_cast<u32>(i), static_cast<u8>(name[i]));
    g.Write<u16>(at + 8 + 36, static_cast<u16>(name.size()));
    g.Write<u8>(at + offsetof(flow::NamedFloatEntry, search_children), search ? 1 : 0);
    return at;
  };
  const u32 list = Object({}, 160);
  g.Write<u32>(list + flow::kNamedEntryListEntries,
               Counted({entry("", false), 0, entry("arm", false), entry("tail", false), entry("tail", true),
                        entry("horn", true)}));
  constexpr u32 kEntries = 6;
  const u32 out = env.Alloc(16 * kEntries), handle_at = env.Alloc(4);
  auto run = [&](u32 handle) {
    // The output is filled with -1 before each run, so a slot that the routine skips can be told
    // from one that received a position.
    for (u32 i = 0; i < 4 * kEntries; ++i) g.Write<float>(out + 4 * i, -1.0f);
    // The routine takes the address of the handle, not its value, so the handle is placed in
    // memory first.
    g.Write<u32>(handle_at, handle);
    env.Call(AddressOf(routine::ComputePointPositions), handle_at, e, out);
    std::vector<std::vector<float>> rows;
    for (u32 i = 0; i < kEntries; ++i) {
      std::vector<float> row;
      for (u32 j = 0; j < 4; ++j) row.push_back(g.Read<float>(out + 16 * i + 4 * j));
      rows.push_back(row);
    }
    return rows;
  };
  const std::vector<float> untouched = {-1, -1, -1, -1};
  const float grand = static_cast<float>((grandchild + offsetof(WorldObject, part)) & 0xFFFF);
  const std::vector<std::vector<float>> found = {
      {112, 113, 114, 115},                                                         // empty name: own matrix
      untouched,                                                                    // null entry: slot kept
      {static_cast<float>((e + offsetof(WorldObject, part)) & 0xFFFF), 0, 7, 1},  // the entity's bone
      untouched,                                                                    // not searched below
      {grand, 0, 7, 1},                                                             // found two levels down
      untouched,                                                                    // only on a foreign child
  };
  const u32 handle = Live(list, 77);
  EXPECT_EQ(run(handle), found);
  EXPECT_EQ(run(handle ^ 0x20000), found);  // the slot is taken without the generation test
  const std::vector<std::vector<float>> none(kEntries, untouched);
  EXPECT_EQ(run(0), none);
  EXPECT_EQ(run(78), none);  // an empty slot
}

}  // namespace
}  // namespace corvale::guest::script
