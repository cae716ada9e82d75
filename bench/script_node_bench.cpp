// A tree of operator, three-operand and math nodes evaluated against a bare
// loop of as many evaluate calls (see kAbout).
//   build/default/bench/corvale_bench_script_node [trials]
#include <bit>
#include <cmath>
#include <cstdio>
#include <deque>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/nodes/operand_nodes.h"

namespace corvale::guest::script {
namespace {

constexpr char kAbout[] =
    "A tree of 64 script nodes (binary operator, three-operand and math function nodes over constant leaves)\n"
    "evaluated again and again through its root's slot 13, against a bare loop of as many slot-13 calls on\n"
    "a leaf as one tree evaluation makes, each made as the nodes read their operands (g.CallVirtualAs: a\n"
    "typed evaluate bound at the slot's target called as a host function, its float in a register): what\n"
    "the nodes' operand reads, array bounds and dispatch cost beyond the calls themselves. Goal: at most\n"
    "1.5 times the loop, and at most 1.95\n"
    "times its host twin: the same tree of host nodes laid out as the guest's (the same node sizes and order\n"
    "in memory, a virtual evaluate, counted operand arrays with their bounds, the same operators in single\n"
    "precision) evaluated as host code.";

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

// ---- Host twin ----------------------------------------------------------------

// The same nodes as host classes laid out as the guest's: 16-byte leaves and
// 24-byte nodes, each word the evaluates read at the guest's offset (a host
// pointer where the guest holds an address), and counted operand arrays (the
// count in the word in front of the first entry), all in one block in the
// order the guest's heap holds them. Each operand is read through its array's
// bound and evaluated through a virtual call, as the guest nodes call slot 13.
struct HostNode {
  virtual ~HostNode() = default;
  virtual float Evaluate(u32 argument) const = 0;
};
// A node's value, zero for an entry that owns no node (null, or tagged
// unset as the guest's words are).
double HostValue(const HostNode* node, u32 argument) {
  const bool owns = node != nullptr && (reinterpret_cast<uintptr_t>(node) & 1) == 0;
  return owns ? double{node->Evaluate(argument)} : 0.0;
}
// Entry i of a counted array (its count in entries[-1], under its header
// bits), or null past the count.
const HostNode* HostEntry(const HostNode* const* entries, u32 i) {
  return entries != nullptr && i < (reinterpret_cast<uintptr_t>(entries[-1]) & kArrayCountMask) ? entries[i] : nullptr;
}

// A bump allocator of 16-byte aligned blocks, as the guest heap hands them
// out here.
class HostBlocks {
 public:
  explicit HostBlocks(size_t size) : bytes_(size + 64) {
    next_ = reinterpret_cast<std::byte*>((reinterpret_cast<uintptr_t>(bytes_.data()) + 63) & ~uintptr_t{63});
  }
  template <class T>
  T* Make() {
    return new (Take(sizeof(T))) T();
  }
  // A counted array of `count` node pointers: the address of its first entry.
  const HostNode** MakeArray(u32 count) {
    auto** words = static_cast<const HostNode**>(Take(sizeof(void*) * (count + 1)));
    words[0] = reinterpret_cast<const HostNode*>(uintptr_t{count});
    return words + 1;
  }

 private:
  void* Take(size_t size) {
    void* const at = next_;
    next_ += (size + 15) & ~size_t{15};
    if (next_ > bytes_.data() + bytes_.size()) std::abort();
    return at;
  }
  std::vector<std::byte> bytes_;
  std::byte* next_;
};

struct HostLeaf final : HostNode {
  float value = 0;  // +8
  u32 word12 = 0;
  float Evaluate(u32) const override { return value; }
};
struct HostOperator final : HostNode {
  u32 code = 0;  // +8
  u32 word12 = 0;
  const HostNode* const* operands = nullptr;  // +16 (the guest's +12)
  float Evaluate(u32 argument) const override {
    const double a = HostValue(HostEntry(operands, 0), argument);
    if (code > 16) return 0.0f;
    const auto b = [&] { return HostValue(HostEntry(operands, 1), argument); };
    double r = 0;
    switch (code) {
      case 2: r = a < b() ? 1.0 : 0.0; break;
      case 8: r = AddSingle(b(), a); break;
      case 9: r = SubtractSingle(a, b()); break;
      case 10: r = MultiplySingle(b(), a); break;
      case 12: { const double v = b(); r = v > a ? a : v; break; }
      case 13: { const double v = b(); r = a > v ? a : v; break; }
      default: break;
    }
    return static_cast<float>(r);
  }
};
struct HostTriple final : HostNode {
  u32 word8 = 0;
  u32 kind = 0;                               // +12
  const HostNode* const* operands = nullptr;  // +16
  float Evaluate(u32) const override {
    if (kind > 10) return 0.0f;
    const auto operand = [&](u32 i) { return HostValue(HostEntry(operands, i), 0); };
    const double a = operand(0);
    if (kind == 8) return static_cast<float>(a == 0.0 ? operand(2) : operand(1));
    const double b = operand(1), c = operand(2);
    double r = 0;
    switch (kind) {
      case 0: r = !(a > b) ? b : !(c > a) ? c : a; break;
      case 1: r = MultiplyAddSingle(SubtractSingle(c, b), a, b); break;
      case 4: r = b > a ? c : !(a > c) ? a : b; break;
      default: break;
    }
    return static_cast<float>(r);
  }
};
struct HostMath final : HostNode {
  u32 code = 0;  // +8
  u32 word12 = 0;
  const HostNode* operand = nullptr;  // +16 (the guest's +12)
  float Evaluate(u32) const override {
    const double x = HostValue(operand, 0);
    double r = 0;
    switch (code) {
      case 1: r = std::fabs(x); break;
      case 8: r = AddSingle(x, 1.0); break;
      case 10: r = -x; break;
      case 18: r = MultiplySingle(x, x); break;
      case 19: r = MultiplySingle(MultiplySingle(x, x), x); break;
      default: break;
    }
    return static_cast<float>(r);
  }
};

static_assert(sizeof(HostLeaf) == 16);
static_assert(sizeof(HostOperator) == 24 && sizeof(HostTriple) == 24 && sizeof(HostMath) == 24);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(HostLeaf, value) == 8);
static_assert(offsetof(HostOperator, code) == 8 && offsetof(HostOperator, operands) / 64 == 12 / 64);
static_assert(offsetof(HostTriple, kind) == 12 && offsetof(HostTriple, operands) == 16);
static_assert(offsetof(HostMath, code) == 8 && offsetof(HostMath, operand) / 64 == 12 / 64);
#pragma GCC diagnostic pop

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
  std::deque<const HostNode*> host_queue;
  HostBlocks host_blocks(8192);
  u32 calls = 0;
  for (u32 i = 0; i < 65; ++i) {  // 65 leaves: the 64 nodes take 128 operands and leave one root
    const u32 leaf = env.Alloc(16);
    g.Write<u32>(leaf, kLeafVtable);
    g.Write<float>(leaf + 8, 0.25f + 0.125f * static_cast<float>(i % 7));
    queue.push_back(leaf);
    HostLeaf* host_leaf = host_blocks.Make<HostLeaf>();
    host_leaf->value = g.Read<float>(leaf + 8);
    host_queue.push_back(host_leaf);
    ++calls;
  }
  const u32 leaf = queue.front();
  const auto operands = [&](u32 node, u32 at, u32 count, const HostNode* const*& host_operands) {
    const u32 data = env.Alloc(4 + 4 * count) + 4;
    const HostNode** const host_data = host_blocks.MakeArray(count);
    host_operands = host_data;
    g.Write<u32>(data - 4, count);
    for (u32 i = 0; i < count; ++i) {
      g.Write<u32>(data + 4 * i, queue.front());
      queue.pop_front();
      host_data[i] = host_queue.front();
      host_queue.pop_front();
    }
    g.Write<u32>(node + at, data);
    g.Write<u32>(node + at + 4, node);
  };
  u32 root = 0;
  for (u32 n = 0; n < kNodes; ++n) {
    const u32 node = env.Alloc(24);
    switch (n % 3) {
      case 0: {
        g.Write<u32>(node, kOperatorVtable);
        g.Write<u32>(node + 8, 8);  // b + a
        auto* const host = host_blocks.Make<HostOperator>();
        host->code = 8;
        operands(node, 12, 2, host->operands);
        host_queue.push_back(host);
        break;
      }
      case 1: {
        g.Write<u32>(node, kTripleVtable);
        g.Write<u32>(node + 12, 1);  // lerp
        auto* const host = host_blocks.Make<HostTriple>();
        host->kind = 1;
        operands(node, 16, 3, host->operands);
        host_queue.push_back(host);
        break;
      }
      default: {
        g.Write<u32>(node, kMathVtable);
        g.Write<u32>(node + 8, 18);  // x * x
        g.Write<u32>(node + 12, queue.front());
        queue.pop_front();
        auto* const host = host_blocks.Make<HostMath>();
        host->code = 18;
        host->operand = host_queue.front();
        host_queue.pop_front();
        host_queue.push_back(host);
        break;
      }
    }
    queue.push_back(node);
    ++calls;
    root = node;
  }
  if (queue.size() != 1 || queue.front() != root) {
    std::fprintf(stderr, "the nodes do not form one tree\n");
    return bench::kRunFailed;
  }

  const HostNode* host_root = host_queue.front();
  float tree_sum = 0.0f, loop_sum = 0.0f, twin_sum = 0.0f;
  // The root and the leaves are evaluated as the nodes evaluate their
  // operands (nodes::operands::Value).
  auto tree_round = [&] { tree_sum += static_cast<float>(g.CallVirtualAs<double(u32)>(root, kSlotEvaluate, 0u)); };
  auto twin_round = [&] { twin_sum += host_root->Evaluate(0); };
  auto loop_round = [&] {
    for (u32 i = 0; i < calls; ++i) {
      loop_sum += static_cast<float>(g.CallVirtualAs<double(u32)>(leaf, kSlotEvaluate, 0u));
    }
  };
  tree_round();
  loop_round();
  twin_round();
  if (!std::isfinite(tree_sum) || loop_sum == 0.0f || std::bit_cast<u32>(twin_sum) != std::bit_cast<u32>(tree_sum)) {
    std::fprintf(stderr, "the tree did not evaluate to a number, or not to its twin's (%.9g against %.9g)\n", tree_sum,
                 twin_sum);
    return bench::kRunFailed;
  }
  const int rounds = bench::RoundsLasting(loop_round);
  const auto ratio = bench::MedianRatio(tree_round, loop_round, rounds, trials);
  const auto twin = bench::MedianRatio(tree_round, twin_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("node tree, %u nodes, %u evaluate calls: %10.1f ns per evaluation\n", kNodes, calls, ratio.a_ns);
  std::printf("bare slot-13 loop, %u calls:             %10.1f ns per round\n", calls, ratio.b_ns);
  std::printf("host twin of the tree:                   %10.1f ns per evaluation\n", twin.b_ns);
  const bool twin_met = bench::Report("node tree / host twin", twin, bench::AtMost(1.95));
  const bool met = bench::Report("node tree / bare loop", ratio, bench::AtMost(1.5));
  return met && twin_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
