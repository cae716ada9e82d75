// A tree of operator, three-operand and math nodes evaluated against a bare
// loop of as many evaluate calls (see kAbout).
//   build/default/bench/corvale_bench_script_node [trials]
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/nodes/operand_nodes.h"

namespace corvale::guest::script {
namespace {

constexpr char kAbout[] =
    "A tree of 64 script nodes (binary operator, three-operand and math function nodes over constant leaves)\n"
    "evaluated again and again through its root's slot 13, against a bare loop of as many slot-13 calls on\n"
    "a leaf through g.CallVirtual as one tree evaluation makes: what the nodes' operand reads, array\n"
    "bounds and dispatch cost beyond the calls themselves. Goal: at most 1.5 times the loop.";

constexpr u32 kLeafVtable = 0x82007000;
constexpr u32 kOperatorVtable = 0x82007100;
constexpr u32 kTripleVtable = 0x82007200;
constexpr u32 kMathVtable = 0x82007300;
constexpr u32 kSlotEvaluate = 13;
constexpr u32 kNodes = 64;

float LeafValue(Guest& g, u32 leaf) { return g.Read<float>(leaf + 8); }
GUEST_FUNCTION(0x82100000, LeafValue);
GUEST_FUNCTION(0x82100004, nodes::Class111Evaluate);
GUEST_FUNCTION(0x82100008, nodes::Class112Evaluate);
GUEST_FUNCTION(0x8210000C, nodes::Class110Evaluate);

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  const u32 tables[][2] = {{kLeafVtable, 0x82100000}, {kOperatorVtable, 0x82100004}, {kTripleVtable, 0x82100008}, {kMathVtable, 0x8210000C}};
  for (const auto& t : tables) {
    for (u32 i = 0; i < 21; ++i) env.PutTitle<u32>(t[0] + 4 * i, i == kSlotEvaluate ? t[1] : 0u);
  }

  // Leaves first; each node takes its operands from the front of the queue
  // and goes to its back, until 64 nodes are made. The last one is the root.
  std::deque<u32> queue;
  u32 calls = 0;
  for (u32 i = 0; i < 65; ++i) {  // 65 leaves: the 64 nodes take 128 operands and leave one root
    const u32 leaf = env.Alloc(16);
    g.Write<u32>(leaf, kLeafVtable);
    g.Write<float>(leaf + 8, 0.25f + 0.125f * static_cast<float>(i % 7));
    queue.push_back(leaf);
    ++calls;
  }
  const u32 leaf = queue.front();
  const auto operands = [&](u32 node, u32 at, u32 count) {
    const u32 data = env.Alloc(4 + 4 * count) + 4;
    g.Write<u32>(data - 4, count);
    for (u32 i = 0; i < count; ++i) {
      g.Write<u32>(data + 4 * i, queue.front());
      queue.pop_front();
    }
    g.Write<u32>(node + at, data);
    g.Write<u32>(node + at + 4, node);
  };
  u32 root = 0;
  for (u32 n = 0; n < kNodes; ++n) {
    const u32 node = env.Alloc(24);
    switch (n % 3) {
      case 0:
        g.Write<u32>(node, kOperatorVtable);
        g.Write<u32>(node + 8, 8);  // b + a
        operands(node, 12, 2);
        break;
      case 1:
        g.Write<u32>(node, kTripleVtable);
        g.Write<u32>(node + 12, 1);  // lerp
        operands(node, 16, 3);
        break;
      default:
        g.Write<u32>(node, kMathVtable);
        g.Write<u32>(node + 8, 18);  // x * x
        g.Write<u32>(node + 12, queue.front());
        queue.pop_front();
        break;
    }
    queue.push_back(node);
    ++calls;
    root = node;
  }
  if (queue.size() != 1 || queue.front() != root) {
    std::fprintf(stderr, "the nodes do not form one tree\n");
    return bench::kRunFailed;
  }

  float tree_sum = 0.0f, loop_sum = 0.0f;
  auto tree_round = [&] { tree_sum += g.CallVirtual<float>(root, kSlotEvaluate, 0u); };
  auto loop_round = [&] {
    for (u32 i = 0; i < calls; ++i) loop_sum += g.CallVirtual<float>(leaf, kSlotEvaluate, 0u);
  };
  tree_round();
  loop_round();
  if (!std::isfinite(tree_sum) || loop_sum == 0.0f) {
    std::fprintf(stderr, "the tree did not evaluate to a number\n");
    return bench::kRunFailed;
  }
  const auto ratio = bench::MedianRatio(tree_round, loop_round, bench::RoundsLasting(loop_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("node tree, %u nodes, %u evaluate calls: %10.1f ns per evaluation\n", kNodes, calls, ratio.a_ns);
  std::printf("bare slot-13 loop, %u calls:             %10.1f ns per round\n", calls, ratio.b_ns);
  const bool met = bench::Report("node tree / bare loop", ratio, bench::AtMost(1.5));
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
