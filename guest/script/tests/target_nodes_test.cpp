// Target nodes on trees in guest memory: live and stale targets and the
// settle rules over children and ancestors.
#include <gtest/gtest.h>

#include <vector>

#include "guest/core/title_data.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/target_nodes.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script::elements {
namespace {

class TargetNodesTest : public testing::ObjectWorldTest {
 protected:
  u32 Node(u32 target = 0) {
    const u32 n = env.Alloc(512);
    if (target != 0) g.Write<u32>(n + 92, g.Read<u32>(target + 68));
    return n;
  }
  // Children of `parent` in a ring through +484.
  void Children(u32 parent, const std::vector<u32>& children) {
    g.Write<u32>(parent + 476, children.front());
    for (size_t i = 0; i < children.size(); ++i) {
      g.Write<u32>(children[i] + 472, parent);
      g.Write<u32>(children[i] + 484, children[(i + 1) % children.size()]);
    }
  }
  static void Settle(Guest& g, u32 node) { g.Write<u32>(node + 464, 0x2); }
  u32 CanSettle(u32 node) { return env.Call<u32>(AddressOf(routine::TargetNodeCanSettle), node); }
};

TEST_F(TargetNodesTest, ANodeSettlesWithALiveTargetSettledChildrenAndNoSettledAncestor) {
  const u32 target = Object();
  Live(target, 40);
  const u32 node = Node(target);
  EXPECT_EQ(CanSettle(node), 1u) << "no children, no parent";
  g.Write<u32>(target + 352, 0x800);
  EXPECT_EQ(CanSettle(node), 0u) << "the target does not count as live";
  g.Write<u32>(target + 352, 0);
  g.Write<u32>(node + 92, g.Read<u32>(target + 68) + (1u << 17));
  EXPECT_EQ(CanSettle(node), 0u) << "a stale target";
  g.Write<u32>(node + 92, g.Read<u32>(target + 68));

  // The state words: one alone does not settle a node, both do.
  g.Write<u32>(node + 496, 1);
  EXPECT_EQ(CanSettle(node), 1u);
  g.Write<u32>(node + 500, 1);
  EXPECT_EQ(CanSettle(node), 0u);
  g.Write<u32>(node + 500, 0);
  g.Write<u32>(node + 496, 0);
  Settle(g, node);
  EXPECT_EQ(CanSettle(node), 0u);
  g.Write<u32>(node + 464, 0);

  // Children: all of the ring must be settled, by flag or by both words.
  const u32 a = Node(), b = Node(), c = Node();
  Children(node, {a, b, c});
  Settle(g, a);
  g.Write<u32>(b + 496, 1);
  g.Write<u32>(b + 500, 1);
  EXPECT_EQ(CanSettle(node), 0u) << "c is not settled";
  Settle(g, c);
  EXPECT_EQ(CanSettle(node), 1u);

  // A stale target cannot settle even with every child settled.
  g.Write<u32>(node + 92, 0);
  EXPECT_EQ(CanSettle(node), 0u);
}

TEST_F(TargetNodesTest, ASettledGrandparentKeepsANodeFromSettling) {
  const u32 target = Object();
  Live(target, 40);
  const u32 grand = Node(), parent = Node(), node = Node(target);
  Children(grand, {parent});
  Children(parent, {node});
  EXPECT_EQ(CanSettle(node), 1u);
  Settle(g, grand);
  EXPECT_EQ(CanSettle(node), 0u);
  // A parent chain that loops never lets the node settle, and ends.
  g.Write<u32>(grand + 464, 0);
  g.Write<u32>(grand + 472, node);
  EXPECT_EQ(CanSettle(node), 0u);
}

}  // namespace
}  // namespace corvale::guest::script::elements
