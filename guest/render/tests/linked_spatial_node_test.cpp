/*
 * Runs the linked spatial node routines and related node routines on nodes laid out in guest
 * memory, then checks the words they leave behind and the calls they make. Set-up puts recording
 * fakes into two slots of the node table and over the base destroy body, so the linked level can
 * be watched by itself. The tests build nodes, rings and chains by hand, call a routine by its
 * address and compare fields or raw offsets with the expected layout. Recorded calls add up while
 * a test runs, so the setter cases count from a mark taken before the call.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/render/tests/spatial_node_fixture.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {
namespace {

namespace rr = guest::render::routine;
using testing::FakeFunction;

class LinkedSpatialNodeTest : public testing::SpatialNodeFixture {
 protected:
  // Table entries are 4 bytes wide, so slot 27 lies at node_table + 108 and slot 28 at node_table
  // + 112. The fixture's own set-up runs first because the two slots are then overwritten in its
  // table.
  void SetUp() override {
    SpatialNodeFixture::SetUp();
    owner_changed = &env.AddFake("slot 27");
    moved = &env.AddFake("slot 28");
    g.Write<u32>(node_table + 4 * 27, owner_changed->address());
    g.Write<u32>(node_table + 4 * 28, moved->address());
    // The base destroy body is replaced for the whole class, so a destroyed node keeps its memory
    // readable and the tests can inspect its words after the call.
    body = &env.FakeAt(AddressOf(guest::effects::routine::SpatialNodeDestroyBody), "spatial body");
  }
  // A linked node with the recording table, its hierarchy words given.
  u32 Linked(u32 parent = 0, u32 previous = 0, u32 next = 0) {
    const u32 node = NewNode(420);
    LinkedSpatialNode& n = g.At<LinkedSpatialNode>(node);
    n.parent = parent;
    n.child_previous = previous;
    n.child_next = next;
    return node;
  }
  FakeFunction* owner_changed = nullptr;
  FakeFunction* moved = nullptr;
  FakeFunction* body = nullptr;
};

TEST_F(LinkedSpatialNodeTest, ConstructionSetsTheSettingsTheLinkWordsAndAnIdentityLinkMatrix) {
  FakeFunction& attach = env.FakeAt(AddressOf(guest::world::routine::SpatialNodeAttachWithFlags), "attach");
  const u32 node = env.Alloc(420);
  // The 0xA5 fill tells a word that was written with zero from one that was never written. Without
  // it the checks at +300 and in the matrix padding could not show that the constructor skips
  // those words.
  for (u32 i = 0; i < 420; ++i) g.Write<u8>(node + i, 0xA5);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::LinkedSpatialNodeConstruct), node, 0x0C0FFEE0u), node);
  const LinkedSpatialNode& n = g.At<LinkedSpatialNode>(node);
  EXPECT_EQ(n.node.vtable, 0x820071F0u);
  EXPECT_EQ(n.node.container, 0x0C0FFEE0u);
  for (u32 at = 256; at < 272; at += 4) EXPECT_EQ(g.Read<u32>(node + at), 0u) << at;
  for (u32 at = 272; at < 284; at += 4) EXPECT_EQ(g.Read<float>(node + at), 1.0f) << at;
  for (u32 at = 284; at < 300; at += 4) EXPECT_EQ(g.Read<u32>(node + at), 0u) << at;
  EXPECT_EQ(g.Read<u32>(node + 300), 0xA5A5A5A5u);
  // The rows are 16 bytes apart from +304. In the first three, lane 3 (+316, +332 and +348) keeps
  // the fill, so only the 3x3 part is written. The fourth row, from +352, is written as zeros in
  // all four lanes, so its last lane holds 0 and not 1.
  for (u32 row = 0; row < 4; ++row) {
    for (u32 lane = 0; lane < 4; ++lane) {
      const u32 at = node + 304 + 16 * row + 4 * lane;
      if (row < 3 && lane == 3) {
        EXPECT_EQ(g.Read<u32>(at), 0xA5A5A5A5u) << row;
      } else {
        EXPECT_EQ(g.Read<float>(at), row < 3 && row == lane ? 1.0f : 0.0f) << row << lane;
      }
    }
  }
  EXPECT_EQ(n.link_id, 0xFFFF);
  EXPECT_EQ(n.link_flags, 80);
  for (const u32 at : {372u, 376u, 380u, 384u}) EXPECT_EQ(g.Read<u32>(node + at), 0u) << at;
  // Comparing the whole list also proves that the attach routine was called exactly once, with
  // 0x2000 as its second argument.
  EXPECT_EQ(Words(attach), (std::vector<std::array<u32, 3>>{{node, 0x2000, 0}}));
}

TEST_F(LinkedSpatialNodeTest, AnEqualLinkMatrixChangesNothingAndADifferentOneIsStoredAndMarked) {
  // The fake answers 1 when the 64 bytes at the two guest addresses are equal and 0 otherwise. The
  // setter takes a non-zero answer as "nothing to do", so turning this result round would swap
  // both halves of the test.
  env.FakeAt(AddressOf(rr::Mat44Compare)).Does([](PPCContext& x, u8* b) {
    x.r3.u64 = std::memcmp(b + x.r3.u32, b + x.r4.u32, 64) == 0 ? 1 : 0;
  });
  const u32 node = Linked();
  const u32 matrix = env.Alloc(64);
  for (u32 i = 0; i < 16; ++i) {
    g.Write<float>(node + 304 + 4 * i, static_cast<float>(i));
    g.Write<float>(matrix + 4 * i, static_cast<float>(i));
  }
  env.Call(AddressOf(rr::LinkedSpatialNodeSetLinkMatrix), node, matrix);
  EXPECT_TRUE(change->calls().empty());
  // Byte 36 is element 9, lane 1 of the third row. It goes from 9.0 to 7.5 while the other fifteen
  // elements stay equal, so a single differing lane must be enough to store the matrix.
  g.Write<float>(matrix + 36, 7.5f);
  env.Call(AddressOf(rr::LinkedSpatialNodeSetLinkMatrix), node, matrix);
  EXPECT_EQ(g.Read<float>(node + 304 + 36), 7.5f);
  // The list covers both calls, so one entry means that the equal matrix added none.
  EXPECT_EQ(Words(*change), (std::vector<std::array<u32, 3>>{{node, 4, 0}}));
}

TEST_F(LinkedSpatialNodeTest, DestroyingANodeUnlinksEveryChildAndTheNodeFromItsParent) {
  const u32 top = Linked();
  const u32 node = Linked(top);
  // As the only child of top, the node forms a ring of one and names itself on both sides.
  // Unlinking it must therefore empty top's head and not move the head on to a neighbour.
  g.At<LinkedSpatialNode>(node).child_previous = node;
  g.At<LinkedSpatialNode>(node).child_next = node;
  g.At<LinkedSpatialNode>(top).children_head = node;
  const u32 a = Linked(node), b = Linked(node), c = Linked(node);
  const std::array<u32, 3> ring{a, b, c};
  // Closes the children into a circle in both directions. For i = 0 the next child is ring[1],
  // which is b, and the previous one is ring[2], which is c.
  for (u32 i = 0; i < 3; ++i) {
    g.At<LinkedSpatialNode>(ring[i]).child_next = ring[(i + 1) % 3];
    g.At<LinkedSpatialNode>(ring[i]).child_previous = ring[(i + 2) % 3];
  }
  g.At<LinkedSpatialNode>(node).children_head = a;
  env.Call(AddressOf(rr::LinkedSpatialNodeDestroyBody), node);
  // Destruction puts this level's own table address back into the node, in place of the recording
  // table.
  EXPECT_EQ(g.At<LinkedSpatialNode>(node).node.vtable, 0x820071F0u);
  EXPECT_EQ(g.At<LinkedSpatialNode>(node).children_head, 0u);
  EXPECT_EQ(g.At<LinkedSpatialNode>(node).parent, 0u);
  EXPECT_EQ(g.At<LinkedSpatialNode>(top).children_head, 0u);
  // The children outlive the node, so a link word left set would still name a destroyed parent or
  // a former neighbour.
  for (const u32 child : ring) {
    for (const u32 at : {372u, 380u, 384u}) EXPECT_EQ(g.Read<u32>(child + at), 0u) << child << " " << at;
  }
  ASSERT_EQ(body->calls().size(), 1u);
  EXPECT_EQ(body->calls()[0].r[0], node);
}

// Guards the loop that empties the child list. Unlinking the stray leaves the head as it was, so a
// loop that only waited for an empty head would never finish. The routine has to notice the lack
// of progress, clear the head itself and still go on to the base body.
TEST_F(LinkedSpatialNodeTest, AChildThatDoesNotLeaveEndsTheUnlinkLoop) {
  const u32 node = Linked();
  const u32 stray = Linked(0, 0, 0);  // its parent word is not the node: unlinking it does nothing
  g.At<LinkedSpatialNode>(node).children_head = stray;
  env.Call(AddressOf(rr::LinkedSpatialNodeDestroyBody), node);
  EXPECT_EQ(g.At<LinkedSpatialNode>(node).children_head, 0u);
  EXPECT_EQ(body->calls().size(), 1u);
}

TEST_F(LinkedSpatialNodeTest, TheCopyTakesEveryLinkedWordButPlus300AsPlainValues) {
  FakeFunction& base = env.FakeAt(AddressOf(rr::SpatialNodeCopyMembers), "spatial copy");
  const u32 source = env.Alloc(420), destination = env.Alloc(420);
  for (u32 i = 0; i < 420; ++i) {
    // Multiplying by 7 gives neighbouring bytes different values, so data copied from a shifted
    // offset shows up.
    g.Write<u8>(source + i, static_cast<u8>(i * 7 + 1));
    g.Write<u8>(destination + i, 0xEE);
  }
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::LinkedSpatialNodeCopyFrom), destination, source), destination);
  // The third word is taken from the recorded call itself, so only the destination and the source
  // are really compared.
  EXPECT_EQ(Words(base), (std::vector<std::array<u32, 3>>{{destination, source, Words(base)[0][2]}}));
  for (u32 at = 0; at < 420; ++at) {
    // Two ranges are copied at this level: +256 to +299 and +304 to +387. The word at +300 and the
    // tail from +388 keep 0xEE. So do the bytes below +256, because they belong to the base copy,
    // which is a fake here. The hierarchy words are copied as they are, with no relinking of
    // parent or neighbours.
    const bool copied = (at >= 256 && at < 300) || (at >= 304 && at < 388);
    EXPECT_EQ(g.Read<u8>(destination + at), copied ? g.Read<u8>(source + at) : 0xEE) << at;
  }
}

TEST_F(LinkedSpatialNodeTest, Class52ConstructsOverTheLinkedNodeAndCopiesItsArrayByAssignment) {
  // The fake does nothing, so the linked level writes no words and every change in the 0xA5 fill
  // comes from the class's own constructor.
  env.FakeAt(AddressOf(rr::LinkedSpatialNodeConstruct), "linked").Does([](PPCContext& c, u8*) { (void)c; });
  FakeFunction& linked_copy = env.FakeAt(AddressOf(rr::LinkedSpatialNodeCopyFrom), "linked copy");
  FakeFunction& assign = env.FakeAt(AddressOf(guest::input::routine::Array16AssignB), "assign");
  const u32 node = env.Alloc(416);
  for (u32 i = 0; i < 416; ++i) g.Write<u8>(node + i, 0xA5);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::Class52Construct), node, 0u), node);
  EXPECT_EQ(g.Read<u32>(node), 0x82007450u);
  // Three of the last four words are cleared, while +404 stays as it was until a copy gives it a
  // value.
  for (const u32 at : {400u, 408u, 412u}) EXPECT_EQ(g.Read<u32>(node + at), 0u) << at;
  EXPECT_EQ(g.Read<u32>(node + 404), 0xA5A5A5A5u);

  const u32 source = env.Alloc(416);
  // Adding the offset gives each word its own value, such as 0x5190 for +400, so two swapped words
  // would be noticed.
  for (const u32 at : {400u, 404u, 408u, 412u}) g.Write<u32>(source + at, 0x5000 + at);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::Class52CopyFrom), node, source), node);
  EXPECT_EQ(linked_copy.calls().size(), 1u);
  EXPECT_EQ(Words(assign), (std::vector<std::array<u32, 3>>{{node + 408, source + 408, Words(assign)[0][2]}}));
  // The word at +408 is left out because it belongs to the array handed to the assignment, which
  // is a fake and stores nothing.
  for (const u32 at : {400u, 404u, 412u}) EXPECT_EQ(g.Read<u32>(node + at), 0x5000 + at) << at;
}

// Class48's destruction: which chain nodes go back to the pool.
struct PoolCase {
  const char* name;
  bool pool;
  // With zero here the pool counts as unusable, and the chain is left alone even though the pool
  // exists.
  u32 pool_first_word;
  u32 chain_length;  // nodes in the chain
  bool cycle;        // the last node links back to the first
  u32 capacity;      // nodes the pool can hold
  // Expected number of append calls. It can exceed chain_length when the chain loops.
  u32 returned;
};

TEST_F(LinkedSpatialNodeTest, Class48ReturnsItsChainToThePoolWithinThePoolsSize) {
  const PoolCase cases[] = {
      {"chain of three", true, 1, 3, false, 10, 3},
      {"empty chain", true, 1, 0, false, 10, 0},
      {"pool without its first word", true, 0, 3, false, 10, 0},
      {"no pool", false, 1, 3, false, 10, 0},
      {"a chain that loops", true, 1, 2, true, 5, 5},
  };
  for (const PoolCase& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 settings = env.Alloc(300);
    g.Write<u32>(guest::core::title::kCameraSettings, settings);
    // The pool's size comes from three settings words. With 1 and 0 in the other two, this word
    // holds one less than the capacity: 9 for a capacity of 10, and 4 for the looping chain's 5.
    g.Write<u32>(settings + 276, c.capacity - 1);
    g.Write<u32>(settings + 284, 1);
    g.Write<u32>(settings + 288, 0);
    const u32 pool = c.pool ? env.Alloc(24) : 0;
    if (pool != 0) g.Write<u32>(pool, c.pool_first_word);
    g.Write<u32>(guest::core::title::kRegistryPool, pool);
    std::vector<u32> chain;
    for (u32 i = 0; i < c.chain_length; ++i) chain.push_back(env.Alloc(160));
    for (u32 i = 0; i < chain.size(); ++i) {
      // The link to the next node sits at +136. The last node holds 0, or the first node again
      // when the case asks for a loop.
      const u32 next = i + 1 < chain.size() ? chain[i + 1] : (c.cycle ? chain[0] : 0);
      g.Write<u32>(chain[i] + 136, next);
    }
    std::vector<u32> appended;
    // The ring relinks the node through +136: the walk must have read it first.
    env.FakeAt(AddressOf(guest::objects::routine::ObjectRing4Append)).Does([&](PPCContext& x, u8* b) {
      Guest gx(x, b);
      EXPECT_EQ(x.r3.u32, pool);
      appended.push_back(x.r4.u32);
      // A looping chain keeps its links, because the walk comes back to the same nodes and has to
      // read them a second time.
      if (!c.cycle) gx.Write<u32>(x.r4.u32 + 136, 0xBAD0BAD0);
    });
    FakeFunction& linked_body = env.FakeAt(AddressOf(rr::LinkedSpatialNodeDestroyBody), "linked body");
    const u32 node = NewNode(560);
    // The chain's head is stored at +400 of the owning node, with 0 for an empty chain.
    g.Write<u32>(node + 400, chain.empty() ? 0 : chain[0]);
    env.Call(AddressOf(rr::Class48DestroyBody), node);
    EXPECT_EQ(g.Read<u32>(node), 0x82007700u);
    ASSERT_EQ(appended.size(), c.returned);
    // The index wraps for the looping case: two nodes and a capacity of 5 give the order 0, 1, 0,
    // 1, 0. The capacity is what ends that walk. With an empty chain nothing was appended, so the
    // remainder by zero is never reached.
    for (u32 i = 0; i < appended.size(); ++i) EXPECT_EQ(appended[i], chain[i % chain.size()]) << i;
    EXPECT_EQ(Words(linked_body).size(), 1u);
  }
}

// The setters of the owner, the float property and the moved mark.
enum class Setter { kOwner, kFloat, kMoved };
// One row of the table below: the state before the call, the argument, and the calls and value
// expected afterwards. Fields that do not concern a row's setter are left at 0.
struct SetterCase {
  const char* name;
  Setter setter;
  u32 owner_before;
  u32 new_owner;
  float before, value;
  bool slot28_detaches;
  std::vector<std::array<u32, 3>> dirty;  // slot 13 calls (node replaced by 1)
  u32 owner_ring;                         // owner of the first-ring link, 0 = none
  u32 second_ring;                        // owner of the second-ring link, 0 = none
  u32 slot27, slot28;                     // calls
  float after;
};

TEST_F(LinkedSpatialNodeTest, TheSettersMarkTheNodeAndRequeueItWithItsOwner) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows fix when a setter may return early. An equal owner or float does nothing, but NaN
  // never compares equal to itself, so storing it again still marks the node. A float change marks
  // a node without an owner too, whereas the moved mark does nothing at all without one.
  const std::vector<SetterCase> cases = {
      {"owner: the same", Setter::kOwner, 0x7000, 0x7000, 0, 0, false, {}, 0, 0, 0, 0, 0},
      {"owner: to none", Setter::kOwner, 0x7000, 0, 0, 0, false, {{1, 4, 0}}, 0, 0, 1, 0, 0},
      {"owner: a new one", Setter::kOwner, 0x7000, 0x7100, 0, 0, false, {{1, 4, 0}}, 0x7100, 0x7100, 1, 0, 0},
      {"float: the same", Setter::kFloat, 0x7000, 0, 2.5f, 2.5f, false, {}, 0, 0, 0, 0, 2.5f},
      {"float: new, owned", Setter::kFloat, 0x7000, 0, 2.5f, 3.0f, false, {{1, 4, 0}}, 0x7000, 0, 0, 0, 3.0f},
      {"float: new, no owner", Setter::kFloat, 0, 0, 2.5f, -1.0f, false, {{1, 4, 0}}, 0, 0, 0, 0, -1.0f},
      {"float: NaN again", Setter::kFloat, 0, 0, nan, nan, false, {{1, 4, 0}}, 0, 0, 0, 0, nan},
      {"moved: no owner", Setter::kMoved, 0, 0, 0, 0, false, {}, 0, 0, 0, 0, 0},
      {"moved: owned", Setter::kMoved, 0x7000, 0, 0, 0, false, {{1, 0x800, 0}}, 0x7000, 0, 0, 1, 0},
      {"moved: detached by slot 28", Setter::kMoved, 0x7000, 0, 0, 0, true, {{1, 0x800, 0}}, 0, 0, 0, 1, 0},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes live through all rows, so their call counts are noted here and only later calls
    // are judged.
    const size_t changes = change->calls().size(), owner_links = add_owner->calls().size(),
                 second_links = add_second->calls().size(), slot27 = owner_changed->calls().size(),
                 slot28 = moved->calls().size();
    const u32 node = NewNode();
    g.At<SpatialNode>(node).owner = c.owner_before;
    g.At<SpatialNode>(node).size_factors[0] = c.before;
    // In the detaching row the slot 28 call clears the owner word at +244. No ring may be joined
    // after that, so the routine has to read the owner again after the call and not reuse the
    // value it read before.
    moved->Does([node, &c](PPCContext& x, u8* b) {
      if (c.slot28_detaches) Guest(x, b).Write<u32>(node + 244, 0);
    });
    switch (c.setter) {
      case Setter::kOwner: env.Call(AddressOf(rr::SpatialNodeSetOwner), node, c.new_owner); break;
      case Setter::kFloat: g.Call(rr::SetFloatProperty, node, c.value); break;
      case Setter::kMoved: env.Call(AddressOf(rr::SpatialNodeMarkMoved), node); break;
    }
    std::vector<std::array<u32, 3>> dirty = Words(*change);
    // Drops the calls made by earlier rows. The node's address is then replaced by 1, since the
    // table was written before the node existed.
    dirty.erase(dirty.begin(), dirty.begin() + static_cast<std::ptrdiff_t>(changes));
    for (auto& d : dirty) d[0] = d[0] == node ? 1 : d[0];
    EXPECT_EQ(dirty, c.dirty);
    // Gives 0 when the ring fake got no new call. Otherwise it insists on exactly one, made for
    // this node, and returns the owner passed with it.
    const auto ring_owner = [&](const FakeFunction& f, size_t before) -> u32 {
      if (f.calls().size() == before) return 0;
      EXPECT_EQ(f.calls().size(), before + 1);
      EXPECT_EQ(f.calls().back().r[1], node);
      return static_cast<u32>(f.calls().back().r[0]);
    };
    EXPECT_EQ(ring_owner(*add_owner, owner_links), c.owner_ring);
    EXPECT_EQ(ring_owner(*add_second, second_links), c.second_ring);
    EXPECT_EQ(owner_changed->calls().size() - slot27, c.slot27);
    EXPECT_EQ(moved->calls().size() - slot28, c.slot28);
    if (c.setter == Setter::kOwner) {
      EXPECT_EQ(g.At<SpatialNode>(node).owner, c.new_owner);
    }
    if (c.setter == Setter::kFloat) {
      const float after = g.At<SpatialNode>(node).size_factors[0];
      // A plain comparison fails for NaN, so two NaN values are accepted as a match explicitly.
      EXPECT_TRUE(after == c.after || (std::isnan(after) && std::isnan(c.after)));
    }
  }
}

// Drains a ring with three kinds of node: one flagged as being in the ring, one with an owner and
// one with neither. The head must move on for each of them, or the loop would stay on the same
// node forever.
TEST_F(LinkedSpatialNodeTest, DrainingASecondRingEndsEvenForANodeWithNeitherFlagNorOwner) {
  const u32 owner = env.Alloc(32);
  const u32 self_removing = NewNode(), owned = NewNode(), orphan = NewNode();
  g.At<SpatialNode>(self_removing).flags = kNodeInSecondRing;
  g.At<SpatialNode>(owned).owner = owner;
  // The ring as a list through +236; a removal moves the head on when it
  // names the owner whose ring holds the node.
  const std::array<u32, 3> ring{self_removing, owned, orphan};
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(ring[i] + 236, i + 1 < 3 ? ring[i + 1] : 0);
  g.Write<u32>(owner + 16, ring[0]);
  // Moves the head at owner + 16 to the next node, but only when the node given is the current
  // head. Removing anything else changes nothing.
  const auto pop = [owner](Guest& x, u32 node) {
    if (x.Read<u32>(owner + 16) == node) x.Write<u32>(owner + 16, x.Read<u32>(node + 236));
  };
  joined->Does([pop](PPCContext& x, u8* b) {
    Guest gx(x, b);
    pop(gx, x.r3.u32);
  });
  remove_second->Does([pop, owner](PPCContext& x, u8* b) {
    Guest gx(x, b);
    // The orphan's own owner word does not name this ring, so the drain must pass the ring's
    // owner. If it passed the node's word, the head would not move.
    if (x.r3.u32 == owner) pop(gx, x.r4.u32);
  });
  env.Call(AddressOf(rr::SpatialNodeDrainSecondRing), owner);
  EXPECT_EQ(g.Read<u32>(owner + 16), 0u);
  EXPECT_EQ(joined->calls().size(), 1u);
  EXPECT_EQ(Words(*remove_second), (std::vector<std::array<u32, 3>>{{owner, owned, Words(*remove_second)[0][2]},
                                                                    {owner, orphan, Words(*remove_second)[1][2]}}));

  // The replacement only changes what the fake does. Its two recorded calls stay, which is why the
  // count is still 2 after the empty ring.
  remove_second->Does([](PPCContext&, u8*) {});
  env.Call(AddressOf(rr::SpatialNodeDrainSecondRing), env.Alloc(32));  // an empty ring: nothing
  EXPECT_EQ(remove_second->calls().size(), 2u);
}

}  // namespace
}  // namespace corvale::guest::render
