// PropagateFlagsToChildren over a 1,000-node element tree against a host
// loop that walks the same child rings in guest memory and sets the same
// bits (see kAbout).
//   build/default/bench/corvale_bench_element_flags [trials]
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/elements/routines.h"

namespace corvale::guest::script {
namespace {

constexpr char kAbout[] =
    "PropagateFlagsToChildren on the root of a 1,000-node BaseClassA tree (a root, 9 children, 10 below\n"
    "each and 10 below each of those; no parent, no widget), which marks B and C on every node and DB and\n"
    "DC on every node with children through the recursive subtree mark, against a host loop that walks the\n"
    "same child rings in guest memory (first child +28, next sibling +36) depth first and ORs in the same\n"
    "bits. Each round on both sides first clears the marks of the 1,000 nodes from a host list, so both\n"
    "walk the whole tree every time. Goal: at most 2 times the loop.";

// 1 root + 9 + 9 * 10 + 90 * 10 = 1,000. It has to agree with the widths passed to grow, which Run
// checks.
constexpr u32 kNodes = 1000;
constexpr u32 kFlags = 24, kFirstChild = 28, kNextSibling = 36;

// The host peer: the same bits by the same rings.
void MarkByHand(Guest& g, u32 node) {
  const u32 first = g.Read<u32>(node + kFirstChild);
  // A node with children ends up with 0x3600 and a leaf with 0x0600, if both started at 0. Bits
  // already set are kept.
  g.Write<u32>(node + kFlags, g.Read<u32>(node + kFlags) | 0x0600 | (first != 0 ? 0x3000 : 0));
  for (u32 child = first; child != 0;) {
    // A child that already has both bits is skipped along with everything below it. Without a
    // clear before each round, the walk would stop at the root's children.
    if ((g.Read<u32>(child + kFlags) & 0x0600) != 0x0600) MarkByHand(g, child);
    child = g.Read<u32>(child + kNextSibling);
    // The last sibling links back to the first, so meeting the first child again means the ring is
    // done. A zero link also ends the loop.
    if (child == first) break;
  }
}

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  std::vector<u32> nodes;
  // Stores the parent at +4, 0 for the root, and records the address so that clear and the
  // comparison can reach each node without walking the tree.
  const auto make = [&](u32 parent) {
    const u32 n = env.Alloc(512);
    g.Write<u32>(n + 4, parent);
    nodes.push_back(n);
    return n;
  };
  // Needs at least one child, since it reads children[0]. The modulo closes the ring both ways:
  // with 9 children, child 8's next is child 0, and child 0's previous, at +32, is child 8.
  const auto link = [&](u32 parent, const std::vector<u32>& children) {
    g.Write<u32>(parent + kFirstChild, children[0]);
    for (size_t i = 0; i < children.size(); ++i) {
      g.Write<u32>(children[i] + kNextSibling, children[(i + 1) % children.size()]);
      g.Write<u32>(children[i] + 32, children[(i + children.size() - 1) % children.size()]);
    }
  };
  // The lambda takes itself as a parameter because it cannot name itself in its own body. Each
  // level uses widths[0] and passes on the rest, so {9, 10, 10} gives three levels below the root.
  const auto grow = [&](auto& self, u32 parent, const std::vector<u32>& widths) -> void {
    if (widths.empty()) return;
    std::vector<u32> children;
    for (u32 i = 0; i < widths[0]; ++i) children.push_back(make(parent));
    link(parent, children);
    const std::vector<u32> rest(widths.begin() + 1, widths.end());
    for (const u32 c : children) self(self, c, rest);
  };
  const u32 root = make(0);
  grow(grow, root, {9, 10, 10});
  if (nodes.size() != kNodes) {
    std::fprintf(stderr, "the tree has %zu nodes, not %u\n", nodes.size(), kNodes);
    return bench::kRunFailed;
  }
  const auto clear = [&] {
    // Zeroes the whole flag word, so both sides start from identical words.
    for (const u32 n : nodes) g.Write<u32>(n + kFlags, 0);
  };
  auto routine_round = [&] { g.Call(elements::routine::PropagateFlagsToChildren, root); };
  auto loop_round = [&] { MarkByHand(g, root); };
  // Both sides must leave the same words.
  clear();
  routine_round();
  std::vector<u32> marked;
  // The words are copied out because the loop is about to write its own marks into the same guest
  // nodes.
  for (const u32 n : nodes) marked.push_back(g.Read<u32>(n + kFlags));
  clear();
  loop_round();
  for (size_t i = 0; i < nodes.size(); ++i) {
    // The second test catches the case where both sides agree but left a node unmarked.
    if (g.Read<u32>(nodes[i] + kFlags) != marked[i] || (marked[i] & 0x0600) != 0x0600) {
      std::fprintf(stderr, "node %zu: the routine left %08X, the loop %08X\n", i, marked[i], g.Read<u32>(nodes[i] + kFlags));
      return bench::kRunFailed;
    }
  }
  // The clear is part of the measured step here, since a repeated walk over marked nodes would be
  // far shorter and give a misleading round count.
  const int rounds = bench::RoundsLasting([&] {
    clear();
    loop_round();
  });
  // Both sides share the one tree, so clear is passed as the setup that readies it for either of
  // them.
  const auto ratio = bench::MedianRatioAfterSetup(clear, routine_round, loop_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("PropagateFlagsToChildren, %u nodes: %10.1f ns per round\n", kNodes, ratio.a_ns);
  std::printf("host ring walk, %u nodes:          %10.1f ns per round\n", kNodes, ratio.b_ns);
  return bench::Report("propagation / host walk", ratio, bench::AtMost(2.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
