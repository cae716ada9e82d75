// Box-tree nodes and their bounds, and the spatial queries that collect hits,
// called through their guest addresses (the queries as host functions) over
// trees built in guest memory, the queries against a brute-force host walk
// with the library's own volume tests.
#include <gtest/gtest.h>

#include "runtime/base/log.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <random>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/world/spatial_trees.h"
#include "guest/world/tests/world_fixture.h"
#include "guest/world/world.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

using guest::testing::FakeFunction;

// Collects the log lines written while it exists.
struct LogCapture : qel::log::LogSink {
  // SetSink hands back the sink that was active, and the destructor reinstalls it, so captures can
  // nest as long as they end in reverse order.
  LogCapture() : previous(qel::log::SetSink(this)) {}
  ~LogCapture() override { qel::log::SetSink(previous); }
  void Write(const qel::log::LogCategory&, int, std::string_view message) override { lines.emplace_back(message); }
  size_t Count(std::string_view text) const {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(text) != std::string::npos;
    }));
  }
  qel::log::LogSink* previous;
  std::vector<std::string> lines;
};

constexpr u32 kSphereFloor = 0x8200294C;
// An empty box is inverted: its minimum starts above any ordinary coordinate and its maximum
// below. The first merge therefore replaces both, as min(3.0e38, 8) is 8 and max(-3.0e38, 12) is
// 12.
constexpr float kLow = 3.0e38f, kHigh = -3.0e38f;

// Nodes and rings are made by the guest's own routines in guest memory. Those routines read their
// constants from title data, so SetUp has to place them before a test makes its first node.
class TreeNodeTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, kLow);
    env.PutTitle<float>(guest::core::title::kBoxHigh, kHigh);
    env.PutTitle<float>(kSphereFloor, 0.25f);
  }
  // Passing a parent does not stand in for the link downwards: the tests that need a walk from
  // parent to child also write the child's address into one of the parent's child slots, at +60,
  // +64 or +68.
  u32 Node(u32 parent = 0) {
    const u32 n = env.Alloc(96);
    env.Call(AddressOf(guest::world::routine::TreeNodeAInitWithParent), n, parent);
    return n;
  }
  // A world object as a ring item: centre +176, radius +248.
  u32 Item(u32 node, float x, float y, float z, float r) {
    const u32 o = env.Alloc(256);
    g.Write<float>(o + 176, x);
    g.Write<float>(o + 180, y);
    g.Write<float>(o + 184, z);
    g.Write<float>(o + 248, r);
    env.Call(kOwnedRingAdd, node, o);
    return o;
  }
  // Returns minimum x, y, z and then maximum x, y, z, which start 16 bytes apart. The fourth lanes
  // at +12 and +28 are skipped because the initialiser does not write them.
  std::vector<float> BoxOf(u32 at) {
    std::vector<float> v;
    for (u32 k = 0; k < 3; ++k) v.push_back(g.Read<float>(at + 4 * k));
    for (u32 k = 0; k < 3; ++k) v.push_back(g.Read<float>(at + 16 + 4 * k));
    return v;
  }
  static constexpr u32 kOwnedRingAdd = AddressOf(guest::world::routine::OwnedRingAdd);
};

TEST_F(TreeNodeTest, InitialisersSetTheStartingBoxAndClearTheRest) {
  const u32 n = env.Alloc(96);
  // A nonzero fill makes a field the initialiser skips differ from one it clears; fresh memory
  // could hide the difference.
  std::memset(g.Host(n), 0xEE, 96);
  env.Call(AddressOf(guest::world::routine::TreeNodeAInitWithParent), n, 0x1234u);
  EXPECT_EQ(BoxOf(n), (std::vector<float>{kLow, kLow, kLow, kHigh, kHigh, kHigh}));
  EXPECT_EQ(g.Read<u32>(n + 12), 0xEEEEEEEEu);  // the fourth lanes are left alone
  const TreeNodeA& node = g.At<TreeNodeA>(n);
  EXPECT_EQ(node.parent, 0x1234u);
  // From +32 up to +76 each word has to be cleared except +52, which is left out because the
  // parent passed in is nonzero.
  for (u32 at = 32; at < 80; at += 4) {
    if (at != 52) {
      EXPECT_EQ(g.Read<u32>(at + n), 0u) << at;
    }
  }
  EXPECT_EQ(g.Read<u8>(n + 80), 0xEE);  // +80 on is not touched
  // The second initialiser runs on the same node, so the zero parent must come from its own write
  // over 0x1234.
  env.Call(AddressOf(guest::world::routine::TreeNodeAInit), n);
  EXPECT_EQ(g.At<TreeNodeA>(n).parent, 0u);
}

// Items are spheres with the radius floor; a stale child is recomputed first,
// so a stale subtree is recomputed bottom-up by one call on its root; an empty
// node keeps the starting box and is marked valid.
TEST_F(TreeNodeTest, UpdateBoxMergesItemSpheresAndChildren) {
  const u32 root = Node();
  const u32 child = Node(root);
  const u32 grandchild = Node(child);
  // The two links use different child slots, so the update has to look at more than one of them.
  // The child owns no items, and its box can come only from the grandchild.
  g.Write<u32>(root + 64, child);
  g.Write<u32>(child + 60, grandchild);
  // The first sphere spans 0..2, 1..3, 2..4. The second gets radius 0.25 and spans -4.25..-3.75 in
  // x and -0.25..0.25 in y and z. The grandchild's spans 8..12 on each axis. Together they give
  // the minimum (-4.25, -0.25, -0.25) and the maximum (12, 12, 12).
  Item(root, 1, 2, 3, 1);
  Item(root, -4, 0, 0, 0.1f);  // below the floor of 0.25
  Item(grandchild, 10, 10, 10, 2);
  env.Call(AddressOf(guest::world::routine::TreeNodeAUpdateBox), root);
  EXPECT_EQ(BoxOf(root), (std::vector<float>{-4.25f, -0.25f, -0.25f, 12, 12, 12}));
  EXPECT_EQ(BoxOf(child), (std::vector<float>{8, 8, 8, 12, 12, 12}));
  for (const u32 n : {root, child, grandchild}) EXPECT_EQ(g.At<TreeNodeA>(n).box_valid, 1);

  const u32 empty = Node();
  env.Call(AddressOf(guest::world::routine::TreeNodeAUpdateBox), empty);
  EXPECT_EQ(BoxOf(empty), (std::vector<float>{kLow, kLow, kLow, kHigh, kHigh, kHigh}));
  EXPECT_EQ(g.At<TreeNodeA>(empty).box_valid, 1);
}

TEST_F(TreeNodeTest, UpdateBoxStopsADamagedRingAtTheItemCount) {
  const u32 n = Node();
  for (int i = 0; i < 3; ++i) Item(n, static_cast<float>(i), 0, 0, 1);
  // The node holds the ring's head at +72, and each item holds its next link at +8. The order
  // after the damage is head, x, y, x, y and so on, so a walk that waits for the head would not
  // end.
  const u32 head = g.Read<u32>(n + 72);
  const u32 x = g.Read<u32>(head + 8), y = g.Read<u32>(x + 8);
  g.Write<u32>(y + 8, x);  // the ring loops past the head and never returns to it
  // The fake is called once for each item visited, so its call count is the length of the walk:
  // three, the number of items added. It writes no bounds, which is why the box itself is not
  // compared.
  FakeFunction& sphere_box = env.FakeAt(AddressOf(guest::render::routine::BuildRadiusBounds));
  env.Call(AddressOf(guest::world::routine::TreeNodeAUpdateBox), n);
  EXPECT_EQ(sphere_box.calls().size(), 3u);
  EXPECT_EQ(g.At<TreeNodeA>(n).box_valid, 1);
}

TEST_F(TreeNodeTest, ObjectWorldBoxRecomputesOnlyEmptyBounds) {
  FakeFunction& recompute = env.FakeAt(AddressOf(guest::world::routine::UpdateBodyBounds)).Does([this](PPCContext& c, u8*) {
    for (u32 k = 0; k < 3; ++k) {
      g.Write<float>(c.r3.u32 + 208 + 4 * k, -1.0f);
      g.Write<float>(c.r3.u32 + 224 + 4 * k, 1.0f);
    }
  });
  const u32 object = env.Alloc(256), box = env.Alloc(32);
  // x and y are inverted (5 above 4) but z is not (-1 to 1). One axis in order is enough for the
  // stored bounds to be copied as they are, inverted axes included.
  const float lo[3] = {5, 5, -1}, hi[3] = {4, 4, 1};  // empty on two axes only
  for (u32 k = 0; k < 3; ++k) {
    g.Write<float>(object + 208 + 4 * k, lo[k]);
    g.Write<float>(object + 224 + 4 * k, hi[k]);
  }
  env.Call(AddressOf(guest::world::routine::GetObjectWorldBox), object, box);
  EXPECT_TRUE(recompute.calls().empty());
  EXPECT_EQ(BoxOf(box), (std::vector<float>{5, 5, -1, 4, 4, 1}));
  // +232 is the maximum's z. With -2 below the minimum of -1 the last axis is inverted too, and
  // the recompute runs.
  g.Write<float>(object + 232, -2.0f);  // now empty on all three
  env.Call(AddressOf(guest::world::routine::GetObjectWorldBox), object, box);
  ASSERT_EQ(recompute.calls().size(), 1u);
  EXPECT_EQ(recompute.calls()[0].r[1], 0u);
  EXPECT_EQ(BoxOf(box), (std::vector<float>{-1, -1, -1, 1, 1, 1}));
}

TEST_F(TreeNodeTest, FreeChildDestroysTheSubtreeAndFreesTheChild) {
  // With the free routine faked the nodes stay readable, and the recorded calls show the order of
  // the frees.
  FakeFunction& free_from = env.FakeAt(AddressOf(guest::objects::routine::ObjectFreeFrom));
  const u32 parent = Node(), child = Node(parent), grandchild = Node(child);
  g.Write<u32>(child + 68, grandchild);
  env.Call(AddressOf(guest::world::routine::TreeNodeAFreeChild), parent, 0u);
  EXPECT_TRUE(free_from.calls().empty());
  env.Call(AddressOf(guest::world::routine::TreeNodeAFreeChild), parent, child);
  ASSERT_EQ(free_from.calls().size(), 2u);
  // The grandchild must go first, while the child that links to it still exists. Each call passes
  // the address 81 bytes into the node that held the freed one, then the node to free.
  EXPECT_EQ(free_from.calls()[0].r[0], child + 81);
  EXPECT_EQ(free_from.calls()[0].r[1], grandchild);
  EXPECT_EQ(free_from.calls()[1].r[0], parent + 81);
  EXPECT_EQ(free_from.calls()[1].r[1], child);
}

// ---------------------------------------------------------------------------
// Spatial queries

constexpr u32 kVisitorVtable = 0x82010400;

// Build makes a random tree in host vectors and Write copies it into guest memory. Run calls a
// query on it, Collected reads the hits back, and Expected walks the host vectors for the same
// answer. Each node, box and item is named by index, so both sides can be compared item by item.
class SpatialQueryTest : public TreeNodeTest {
 protected:
  void SetUp() override {
    TreeNodeTest::SetUp();
    objects_ = std::make_unique<testing::WorldObjects>(env);
    // The fakes look the id up in refs when they are called, not when they are set up, so they
    // answer for whatever tree Write made last.
    object_ref = &env.AddFake("object ref").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = refs[c.r4.u32].first;
    });
    FakeFunction& member_ref = env.AddFake("member ref").Does([this](PPCContext& c, u8*) {
      c.r3.u64 = refs[c.r4.u32].second;
    });
    env.PutTitleVtable(kVisitorVtable, {});
    // Slots 0 to 20 hold zero. Only slot 21, the member reference, and slot 22, the object
    // reference, have a function behind them.
    for (u32 i = 0; i < 21; ++i) env.PutTitle<u32>(kVisitorVtable + 4 * i, 0);
    env.PutTitle<u32>(kVisitorVtable + 4 * 21, member_ref.address());
    env.PutTitle<u32>(kVisitorVtable + 4 * 22, object_ref->address());
    visitor = env.Alloc(16);
    g.Write<u32>(visitor, kVisitorVtable);
    query = env.Alloc(256);
    // The collector holds two lists of 20-byte records: one from +0, counted at +50000, and one
    // from +40000, counted at +50004. That leaves room for 2000 and 500 records before they run
    // into what follows, a limit to remember when making deeper trees.
    collector = env.Alloc(50016);
    g.Write<u32>(query + 140, collector);
    // This mask decides which categories qualify: an object with 0x2 at +88 shares a bit with 0x6,
    // while one with 0x8 does not.
    g.Write<u32>(query + 128, 0x6);
    identity = env.Alloc(64);
    // The diagonal of a 4x4 float matrix lies 20 bytes apart: +0, +20, +40 and +60.
    for (u32 k = 0; k < 4; ++k) g.Write<float>(identity + 20 * k, 1.0f);
    sphere = env.Alloc(16);
  }

  // A tree of `depth` levels: inner nodes with 1-3 children in consecutive
  // indices, leaves with 1-3 items; every item has an id, an object (live,
  // dead or of another category) and a member reference.
  void Build(int depth) {
    nodes_.assign(1, {});
    bounds_.clear();
    items_.clear();
    std::vector<std::pair<u32, int>> pending{{0, depth}};
    // The list grows while it is walked. The loop therefore goes by index and copies each entry,
    // since push_back may move the storage and leave a reference dangling.
    for (size_t p = 0; p < pending.size(); ++p) {
      const auto [index, level] = pending[p];
      std::uniform_int_distribution<int> count(1, 3), leaf(0, 3);
      // The root always branches when the depth allows it, so a tree cannot shrink to one leaf by
      // chance. Other nodes become leaves one time in four, and at level 0 they have to.
      if (level > 0 && (index == 0 || leaf(rng) != 0)) {
        const u32 flags_count = static_cast<u32>(count(rng));
        const u32 first = static_cast<u32>(nodes_.size());
        // The low 29 bits hold the first child's index and the top three bits say which children
        // exist. Two children starting at node 1 give 0xC0000001.
        u32 word = first;
        for (u32 c = 0; c < flags_count; ++c) {
          word |= 0x80000000u >> c;
          nodes_.push_back({});
          pending.push_back({first + c, level - 1});
        }
        nodes_[index].word = word;
      } else {
        // A leaf's word is the index of its first item. Its top three bits are clear, which is
        // what tells it from an inner node.
        nodes_[index].word = static_cast<u32>(items_.size());
        const int n = count(rng);
        for (int i = 0; i < n; ++i) items_.push_back({RandomBox(), i == n - 1});
      }
    }
    Write();
  }
  struct QNode {
    u32 word = 0;
    u32 bounds = 0;
  };
  struct QItem {
    std::array<float, 6> box;
    bool last;
  };
  // Sizes start at 1, so the maximum stays above the minimum and no random box is empty.
  std::array<float, 6> RandomBox() {
    std::uniform_real_distribution<float> pos(-100, 100), size(1, 20);
    std::array<float, 6> b;
    for (u32 k = 0; k < 3; ++k) b[k + 3] = (b[k] = pos(rng)) + size(rng);
    return b;
  }
  void PutBox(u32 at, const std::array<float, 6>& b) {
    for (u32 k = 0; k < 3; ++k) {
      g.Write<float>(at + 4 * k, b[k]);
      g.Write<float>(at + 16 + 4 * k, b[k + 3]);
    }
  }
  // Computes a node's box from everything below it, children before parents, and records its index
  // in bounds_. A root with two leaves gets bounds 2 while the leaves get 0 and 1. Node and bounds
  // indices thus differ, and code that mixes them up fails the comparison.
  std::array<float, 6> Enclose(u32 index) {
    std::array<float, 6> b{kLow, kLow, kLow, kHigh, kHigh, kHigh};
    auto merge = [&](const std::array<float, 6>& o) {
      for (u32 k = 0; k < 3; ++k) {
        b[k] = std::min(b[k], o[k]);
        b[k + 3] = std::max(b[k + 3], o[k + 3]);
      }
    };
    const u32 word = nodes_[index].word;
    if (word & 0xE0000000u) {
      u32 child = word & 0x1FFFFFFF;
      for (u32 bit = 0x80000000u; bit >= 0x20000000u; bit >>= 1) {
        if (word & bit) merge(Enclose(child++));
      }
    } else {
      // The loop ends only at an item marked last, so each leaf's run in items_ needs one.
      for (u32 i = word;; ++i) {
        merge(items_[i].box);
        if (items_[i].last) break;
      }
    }
    nodes_[index].bounds = static_cast<u32>(bounds_.size());
    bounds_.push_back(b);
    return b;
  }
  // Lays the host tree out in guest memory. Node boxes come first in the bounds array and item
  // boxes follow, so item i uses bounds item_bounds + i. Kinds and objects are appended in item
  // order, which keeps item_kind[i] matched to items_[i] for the one tree a test builds.
  void Write() {
    Enclose(0);
    const u32 item_bounds = static_cast<u32>(bounds_.size());
    for (const QItem& it : items_) bounds_.push_back(it.box);
    tree = env.Alloc(256);
    const u32 b = env.Alloc(32 * static_cast<u32>(bounds_.size()));
    for (u32 i = 0; i < bounds_.size(); ++i) PutBox(b + 32 * i, bounds_[i]);
    const u32 n = env.Alloc(8 * static_cast<u32>(nodes_.size()));
    for (u32 i = 0; i < nodes_.size(); ++i) {
      g.Write<u32>(n + 8 * i, nodes_[i].word);
      g.Write<u32>(n + 8 * i + 4, nodes_[i].bounds);
    }
    // The item count sits in the word just before the first item, and the tree points past it. A
    // walk can then find the array's end from the item pointer alone.
    const u32 block = env.Alloc(4 + 24 * static_cast<u32>(items_.size()) + 16);
    g.Write<u32>(block, static_cast<u32>(items_.size()));
    const u32 items = block + 4;
    std::uniform_int_distribution<int> kind(0, 5);
    refs.clear();
    for (u32 i = 0; i < items_.size(); ++i) {
      const u32 at = items + 24 * i;
      g.Write<u32>(at + 16, item_bounds + i);
      // Items that are not last still get a nonzero flag word, so the walk has to test the 0x8000
      // bit and not merely for nonzero.
      g.Write<u16>(at + 20, items_[i].last ? 0x8000 : 0x0001);
      const u32 id = 100 + i;
      g.Write<u16>(at + 22, static_cast<u16>(id));
      // Kinds 0 and 1 never qualify, and kind 2 fails only under query flag 0x4. Kind 3, whose
      // member reference has no owner, qualifies like 4 and 5.
      const int k = forced_kind >= 0 ? forced_kind : kind(rng);
      const u32 handle = 0x00010000u + 0x40 + i;
      const u32 object = objects_->Object(k == 0 ? 0 : handle);  // kind 0: never registered (dead)
      g.Write<u32>(object + 88, k == 1 ? 0x8 : 0x2);               // kind 1: another category
      const u32 member = env.Alloc(64);
      g.Write<u32>(member + 52, k == 2 ? 1 : 0);                   // kind 2: a flagged member
      g.Write<u32>(member + 56, 0x10000u);
      const u32 owner_handle = 0x00020000u + 0x800 + i;            // the member's owner: a table at +88
      const u32 owner = objects_->Object(owner_handle);
      g.Write<u32>(owner + kMemberTable, objects_->Array({member}));
      // The object reference keeps its handle even for kind 0, where no object was registered
      // under it, so resolving it has to fail.
      refs[id] = {objects_->Ref(handle, 0), objects_->Ref(k == 3 ? 0 : owner_handle, 0x10000u)};
      item_objects.push_back(object);
      item_kind.push_back(k);
    }
    g.Write<u32>(tree + 224, b);
    g.Write<u32>(tree + 228, n);
    g.Write<u32>(tree + 232, items);
  }

  // The host walk: the same stack discipline (the last present child first),
  // tests through the library's routines.
  std::vector<u32> Expected(bool sphere_query, u32 mode, bool stop_first) {
    // Returns item indices in the order the query should report them. The flags are read from
    // guest memory, so a test sets query +136 before calling this.
    std::vector<u32> out;
    const u32 flags = g.Read<u32>(query + 136);
    auto qualifies = [&](u32 i) {
      const int k = item_kind[i];
      if (k == 0 || k == 1) return false;
      if (k == 2 && (flags & 0x4)) return false;
      return true;
    };
    // Both tests read the volume in the tree's frame, +176 for the sphere and +192 for the box,
    // and not the input at +160. A Run of the same kind must come first to fill it.
    auto test = [&](u32 bounds) {
      const u32 at = g.Read<u32>(tree + 224) + 32 * bounds;
      return sphere_query ? env.Call<u32>(AddressOf(guest::render::routine::ClassifyBoxAgainstSphere), query + 176, at)
                          : env.Call<u32>(AddressOf(guest::math::routine::BoxesOverlap), query + 192, at);
    };
    // Mode 2 takes the qualifying items in array order without testing a box, so the result
    // differs in order from a tree walk and ignores stop_first.
    if (mode == 2) {
      for (u32 i = 0; i < items_.size(); ++i) {
        if (qualifies(i)) out.push_back(i);
      }
      return out;
    }
    std::vector<std::pair<u32, u32>> stack{{0, mode}};
    while (!stack.empty()) {
      auto [index, kind] = stack.back();
      stack.pop_back();
      // A result of 2 is handed down to the children, which are then taken without further tests.
      // With 0 the subtree is dropped, and with another value its boxes are tested in turn.
      if (kind != 2) kind = test(nodes_[index].bounds);
      if (kind == 0) continue;
      const u32 word = nodes_[index].word;
      if (word & 0xE0000000u) {
        u32 child = word & 0x1FFFFFFF;
        for (u32 bit = 0x80000000u; bit >= 0x20000000u; bit >>= 1) {
          if (word & bit) stack.push_back({child++, kind});
        }
        continue;
      }
      for (u32 i = word; i < items_.size(); ++i) {
        if (qualifies(i) && (kind == 2 || test(ItemBounds(i)) != 0)) {
          out.push_back(i);
          if (stop_first) return out;
        }
        if (items_[i].last) break;
      }
    }
    return out;
  }
  u32 ItemBounds(u32 i) { return g.Read<u32>(g.Read<u32>(tree + 232) + 24 * i + 16); }
  // Besides returning the item index at +8, this checks the rest of each record: visitor, tree,
  // the 0x77 passed to the query, and the item's id, which is 100 plus its index.
  std::vector<u32> Collected(u32 list = 1) {
    std::vector<u32> out;
    const u32 count = g.Read<u32>(collector + (list ? 50000 : 50004));
    const u32 first = collector + (list ? 0 : 40000);
    for (u32 i = 0; i < count; ++i) {
      const u32 r = first + 20 * i;
      EXPECT_EQ(g.Read<u32>(r), visitor);
      EXPECT_EQ(g.Read<u32>(r + 4), tree);
      EXPECT_EQ(g.Read<u16>(r + 12), 0x77);
      EXPECT_EQ(g.Read<u16>(r + 14), 100 + g.Read<u32>(r + 8));
      out.push_back(g.Read<u32>(r + 8));
    }
    return out;
  }
  // The sphere query's sphere is the query's own (+160), which the query
  // brings into the tree's frame at +176.
  void Run(bool sphere_query, u32 mode, u8 list = 1) {
    // Zeroing both counts limits what Collected reads to the hits of this run.
    g.Write<u32>(collector + 50000, 0);
    g.Write<u32>(collector + 50004, 0);
    if (sphere_query) {
      // The box query's input lies at the same +160, so the sphere is kept apart and copied in
      // only for a sphere query. It overwrites part of a box put there earlier.
      std::memmove(g.Host(query + 160), g.Host(sphere), 16);
      env.Call(AddressOf(guest::world::routine::SphereQueryClass556), query, visitor, tree, identity, mode, 0x77u, u32{list});
    } else {
      env.Call(AddressOf(guest::world::routine::BoxQueryClass556), query, visitor, tree, identity, mode, 0x77u, u32{list});
    }
  }

  std::unique_ptr<testing::WorldObjects> objects_;
  // The fixed seed gives the same trees and volumes on each run with the same library, so a
  // failure can be repeated.
  std::mt19937 rng{206};
  std::vector<QNode> nodes_;
  std::vector<std::array<float, 6>> bounds_;
  std::vector<QItem> items_;
  std::map<u32, std::pair<u32, u32>> refs;
  std::vector<u32> item_objects;
  std::vector<int> item_kind;
  int forced_kind = -1;
  FakeFunction* object_ref = nullptr;
  u32 visitor = 0, query = 0, collector = 0, tree = 0, identity = 0, sphere = 0;
};

TEST_F(SpatialQueryTest, QueriesCollectWhatTheHostWalkFinds) {
  Build(5);
  std::uniform_real_distribution<float> pos(-100, 40), size(30, 150);
  size_t reported = 0, dropped = 0;
  for (int round = 0; round < 8; ++round) {
    for (const bool sphere_query : {false, true}) {
      // 0x4 leaves out flagged members, and 0x20 shows up as the byte at +16 of each record. 0x24
      // combines the two.
      for (const u32 flags : {0x0u, 0x4u, 0x24u}) {
        g.Write<u32>(query + 136, flags);
        const std::array<float, 6> box = [&] {
          std::array<float, 6> b;
          for (u32 k = 0; k < 3; ++k) b[k + 3] = (b[k] = pos(rng)) + size(rng);
          return b;
        }();
        PutBox(query + 160, box);
        for (u32 k = 0; k < 3; ++k) g.Write<float>(sphere + 4 * k, pos(rng) + 20);
        g.Write<float>(sphere + 12, size(rng));
        Run(sphere_query, 1);
        EXPECT_EQ(Collected(), Expected(sphere_query, 1, false)) << round << sphere_query << flags;
        reported += Collected().size();
        // Mode 2 gives all qualifying items, and the hits of mode 1 are a subset of them, so the
        // unsigned difference cannot wrap.
        dropped += Expected(sphere_query, 2, false).size() - Collected().size();
        if (!Collected().empty()) {
          EXPECT_EQ(g.Read<u8>(collector + 16), (flags & 0x20) ? 1 : 0);
        }
        Run(sphere_query, 2, 0);
        EXPECT_EQ(Collected(0), Expected(sphere_query, 2, false));
        // Adding 0x18 makes a mode 1 query end at its first hit, which Expected mirrors with
        // stop_first.
        g.Write<u32>(query + 136, flags | 0x18);
        Run(sphere_query, 1);
        EXPECT_EQ(Collected(), Expected(sphere_query, 1, true));
        Run(sphere_query, 2);
        EXPECT_EQ(Collected(), Expected(sphere_query, 2, false)) << "mode 2 does not stop";
      }
    }
  }
  EXPECT_GT(reported, 20u);  // the cases test something: hits made and items left out
  EXPECT_GT(dropped, 20u);
}

TEST_F(SpatialQueryTest, DisabledQueryCallsNothing) {
  Build(2);
  g.Write<u32>(query + 136, 0x100);
  Run(true, 1);
  Run(false, 1);
  EXPECT_TRUE(object_ref->calls().empty()) << "no item is visited";
  EXPECT_TRUE(Collected().empty());
}

// The query's sphere is tested in the tree's frame: the tree placed 10 along
// x sees the sphere's centre 10 nearer its origin, the radius kept.
TEST_F(SpatialQueryTest, SphereQueryTakesItsSphereIntoTheTreesFrame) {
  Build(2);
  g.Write<u32>(query + 136, 0);
  // Run passes the identity member as the tree's matrix. The test copies it, sets the translation
  // at +48 to 10 and swaps the copy in for one call.
  u32 placed = env.Alloc(64);
  for (u32 k = 0; k < 16; ++k) g.Write<u32>(placed + 4 * k, g.Read<u32>(identity + 4 * k));
  g.Write<float>(placed + 48, 10.0f);
  const float centre[4] = {15.0f, 2.0f, 3.0f, 4.0f};
  for (u32 k = 0; k < 4; ++k) g.Write<float>(sphere + 4 * k, centre[k]);
  std::swap(identity, placed);
  Run(true, 1);
  std::swap(identity, placed);
  const float local[4] = {5.0f, 2.0f, 3.0f, 4.0f};
  // The centre's x becomes 15 - 10 = 5; y, z and the radius 4 stay as they were.
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(g.Read<float>(query + 176 + 4 * k), local[k]) << k;
  EXPECT_EQ(Collected(), Expected(true, 1, false));
}

// The last leaf's items lack the last-item bit: the walk stops at the item
// array's count.
TEST_F(SpatialQueryTest, LeafWithoutLastItemStopsAtTheArraysCount) {
  Build(0);
  const u32 items = g.Read<u32>(tree + 232);
  // Only the guest copy loses its marks. The host items keep theirs, and the box covers
  // everything, so the hits must equal the full list of the single leaf.
  for (u32 i = 0; i < items_.size(); ++i) g.Write<u16>(items + 24 * i + 20, 0);
  g.Write<u32>(query + 136, 0);
  const float lo[3] = {-1e9f, -1e9f, -1e9f};
  PutBox(query + 160, {lo[0], lo[1], lo[2], 1e9f, 1e9f, 1e9f});
  Run(false, 1);
  EXPECT_EQ(Collected(), Expected(false, 2, false));
}

// A chain that leaves two pending nodes per level outgrows the 256-pair
// stack: the walk collects what the bounded stack reaches and stays in its frame.
TEST_F(SpatialQueryTest, DeepTreesStopAtTheStackCapacity) {
  nodes_.clear();
  items_.clear();
  const u32 levels = 140;
  nodes_.push_back({});
  // Each inner node gets two one-item leaves and then the node that carries the chain on. The 140
  // levels give 2 * 140 + 1 = 281 items.
  for (u32 level = 0, index = 0; level < levels; ++level) {
    const u32 first = static_cast<u32>(nodes_.size());
    nodes_[index].word = first | 0xE0000000u;
    for (u32 c = 0; c < 3; ++c) nodes_.push_back({});
    for (u32 c = 0; c < 2; ++c) {
      nodes_[first + c].word = static_cast<u32>(items_.size());
      items_.push_back({RandomBox(), true});
    }
    index = first + 2;
    if (level + 1 == levels) {
      nodes_[index].word = static_cast<u32>(items_.size());
      items_.push_back({RandomBox(), true});
    }
  }
  // Kind 4 always qualifies, so an item can be absent only because the stack refused its node.
  forced_kind = 4;
  Write();
  g.Write<u32>(query + 136, 0);
  PutBox(query + 160, {-1e9f, -1e9f, -1e9f, 1e9f, 1e9f, 1e9f});
  // These words lie at and above the caller's stack pointer, outside the callee's frame. A pending
  // stack that grew past its array could overwrite them.
  const u32 sp = ctx.r1.u32;
  for (u32 i = 0; i < 16; ++i) g.Write<u32>(sp + 4 * i, 0xC0DE0000u + i);
  LogCapture log;
  Run(false, 1);
  EXPECT_EQ(log.Count("pending tree nodes"), 1u) << "the refusal is logged once per walk";
  // The host simulation with pushes past 256 refused.
  std::vector<u32> expected;
  std::vector<u32> stack{0};
  while (!stack.empty()) {
    const u32 index = stack.back();
    stack.pop_back();
    const u32 word = nodes_[index].word;
    if (word & 0xE0000000u) {
      for (u32 c = 0; c < 3; ++c) {
        // Each level pops one node and pushes three, so after 127 levels 255 are pending. The next
        // pop leaves 254, two leaves fill the stack to 256, and the chain's next node is refused.
        // The 256 leaves reached by then are still collected.
        if (stack.size() < kSpatialQueryStack) stack.push_back((word & 0x1FFFFFFF) + c);
      }
    } else {
      expected.push_back(word);
    }
  }
  std::vector<u32> got = Collected();
  EXPECT_LT(got.size(), items_.size());
  EXPECT_EQ(got, expected);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g.Read<u32>(sp + 4 * i), 0xC0DE0000u + i);
}

}  // namespace
}  // namespace corvale::guest::world
