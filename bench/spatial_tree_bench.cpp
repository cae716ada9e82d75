// SpatialTree::QueryBox against the same walk as plain host code (see
// kAbout).
//   build/default/bench/corvale_bench_spatial_tree [trials]
#include <algorithm>
#include <cstring>
#include <memory>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/spatial_trees.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {


// Asks one box query of the same tree in two forms, one in guest memory walked by the guest
// routine and one of HostNode structs walked by HostQueryBox. A single recursive lambda in Run
// builds both trees together, so their shape, boxes and object order match. The match functions
// count each object offered and refuse it, so neither walk ends early. The two counts must be
// equal and above zero before the walks are timed.
constexpr u32 kObjects = 4096;

constexpr char kAbout[] =
    "SpatialTree::QueryBox over a tree of 4,096 objects in guest memory, called through its guest address,\n"
    "against the same walk written as plain host code over native structs (explicit stack, the same box\n"
    "tests, the same match calls). Goal: at most 4 times the host walk.";
constexpr u32 kPerLeaf = 4;

// The match test counts the objects offered and accepts none; the object box
// is the one stored at +208.
u32 g_matched = 0;
void BenchMatch(PPCContext& ctx, u8*) {
  ++g_matched;
  ctx.r3.u64 = 0;
}
HOST_OVERRIDE(0x820A3590, BenchMatch);
void BenchTransformPoints(PPCContext& ctx, u8* base) {
  // Copies the 32 bytes of the stored box, minimum at +0 and maximum at +16, to the address in r4.
  std::memmove(base + ctx.r4.u32, base + ctx.r3.u32 + 208, 32);
}
HOST_OVERRIDE(0x820BA7D0, BenchTransformPoints);

struct Box {
  float min[3], max[3];
};
// The object pointers lead into Run's boxes vector, which must not grow or move while the tree is
// in use.
struct HostNode {
  Box box;
  HostNode* child[3] = {nullptr, nullptr, nullptr};
  std::vector<const Box*> objects;
};

// Returns 0 when the boxes are apart, 2 when b lies wholly inside a, and 1 otherwise. The order of
// the arguments matters, and boxes that just touch count as overlapping.
u32 Overlap(const Box& a, const Box& b) {
  for (int k = 0; k < 3; ++k) {
    if (!(a.min[k] <= b.max[k]) || a.max[k] < b.min[k]) return 0;
  }
  for (int k = 0; k < 3; ++k) {
    // With a from -300 to 250 on an axis, b from 0 to 10 stays inside, while b from 240 to 260
    // sticks out and gives 1.
    if (b.min[k] < a.min[k] || !(b.max[k] <= a.max[k])) return 1;
  }
  return 2;
}

u32 g_host_matched = 0;
__attribute__((noinline)) bool HostMatch(const Box*) {
  ++g_host_matched;
  return false;
}

// The host peer: the same stack discipline, state 2 passed down.
void HostQueryBox(const HostNode* root, const Box& query) {
  struct Entry {
    const HostNode* node;
    u32 state;
  };
  static std::array<Entry, 4096> stack;
  u32 depth = 0;
  // State 1 makes the walk test the root's own box.
  stack[depth++] = {root, 1};
  while (depth != 0) {
    const Entry e = stack[--depth];
    u32 state = e.state;
    // State 2 means that a node above lies wholly inside the query, so this node's box needs no
    // test.
    if (state != 2) {
      state = Overlap(query, e.node->box);
      if (state == 0) continue;
    }
    for (const Box* o : e.node->objects) {
      // Objects are tested one by one even in state 2; the shortcut spares the node tests alone.
      if (Overlap(query, *o) != 0 && HostMatch(o)) return;
    }
    for (const HostNode* c : e.node->child) {
      // The last child pushed is visited first. A node is popped before its children go on, so the
      // depth grows by at most two a level and stays far below the array's size for this tree.
      if (c != nullptr && depth < stack.size()) stack[depth++] = {c, state};
    }
  }
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  math::testing::PutMathTitleData(env);
  Guest& g = env.g();
  // A fixed seed, so each run of the same build gets the same objects.
  std::mt19937 rng(4096);
  std::uniform_real_distribution<float> pos(-1000.0f, 1000.0f), size(1.0f, 20.0f);

  // The objects, and a balanced three-way tree over them sorted along x, y, z
  // in turn, leaves of four objects; the same tree in guest memory and on the host.
  std::vector<Box> boxes(kObjects);
  for (Box& b : boxes) {
    // The inner assignment sets the minimum, and the maximum is that plus an edge of 1 to 20.
    for (int k = 0; k < 3; ++k) b.max[k] = (b.min[k] = pos(rng)) + size(rng);
  }
  // Holds the nodes by pointer, so the raw pointers taken during the recursion stay valid when the
  // vector grows.
  std::vector<std::unique_ptr<HostNode>> host_nodes;
  auto put_box = [&](u32 at, const Box& b) {
    for (int k = 0; k < 3; ++k) {
      g.Write<float>(at + 4 * k, b.min[k]);
      g.Write<float>(at + 16 + 4 * k, b.max[k]);
    }
  };
  std::vector<u32> order(kObjects);
  for (u32 i = 0; i < kObjects; ++i) order[i] = i;
  // A lambda can't name itself, so it is passed in as self. It returns the node's guest address
  // and its host twin, which the caller links as children.
  auto build = [&](auto& self, u32 first, u32 count, int axis, u32 parent) -> std::pair<u32, HostNode*> {
    const u32 node = env.Alloc(96);
    host_nodes.push_back(std::make_unique<HostNode>());
    HostNode* host = host_nodes.back().get();
    // An inside-out box, so the first merge replaces it with that box's own bounds.
    Box box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    auto merge = [&](const Box& b) {
      for (int k = 0; k < 3; ++k) {
        box.min[k] = std::min(box.min[k], b.min[k]);
        box.max[k] = std::max(box.max[k], b.max[k]);
      }
    };
    g.Write<u32>(node + 52, parent);
    g.Write<u8>(node + 79, 1);
    if (count <= kPerLeaf) {
      u32 head = 0, previous = 0;
      for (u32 i = first; i < first + count; ++i) {
        const Box& b = boxes[order[i]];
        const u32 object = env.Alloc(256);
        put_box(object + 208, b);
        const u32 item = env.Alloc(16);
        g.Write<u32>(item, object);
        if (head == 0) head = item;
        if (previous != 0) g.Write<u32>(previous + 8, item);
        previous = item;
        host->objects.push_back(&b);
        merge(b);
      }
      // Closes the list into a ring: the last item links back to the first, and a lone item to
      // itself. This needs at least one object, which the split below ensures.
      g.Write<u32>(previous + 8, head);
      g.Write<u32>(node + 72, head);
      g.Write<u16>(node + 76, static_cast<u16>(count));
    } else {
      // Sorts this node's own range alone, so the ranges of its siblings stay as they are.
      std::sort(order.begin() + first, order.begin() + first + count,
                [&](u32 a, u32 b) { return boxes[a].min[axis] < boxes[b].min[axis]; });
      // Rounded up, so three parts cover everything: 4,096 objects split into 1,366, 1,366 and
      // 1,364, and 5 into 2, 2 and 1.
      const u32 part = (count + 2) / 3;
      g.Write<u8>(node + 78, 1);
      for (u32 c = 0, at = first; c < 3 && at < first + count; ++c, at += part) {
        const auto [child, host_child] = self(self, at, std::min(part, first + count - at), (axis + 1) % 3, node);
        g.Write<u32>(node + 60 + 4 * c, child);
        host->child[c] = host_child;
        merge(host_child->box);
      }
    }
    host->box = box;
    // Written last, since an inner node's box is known only once its children have been built and
    // merged.
    put_box(node, box);
    return {node, host};
  };
  const auto [root, host_root] = build(build, 0, kObjects, 0, 0);
  const u32 tree = env.Alloc(64);
  g.Write<u32>(tree + 36, root);
  g.Write<u32>(tree + 44, 1);

  const Box query{{-300, -250, -200}, {250, 300, 350}};
  const u32 guest_query = env.Alloc(32);
  put_box(guest_query, query);

  auto guest_round = [&] { g.Call(guest::render::routine::SpatialTreeQueryBox, tree, guest_query, 0u); };
  auto host_round = [&] { HostQueryBox(host_root, query); };
  g_matched = g_host_matched = 0;
  guest_round();
  host_round();
  // Zero is refused as well, since two walks that found nothing would agree without showing
  // anything.
  if (g_matched != g_host_matched || g_matched == 0) {
    std::fprintf(stderr, "the walks disagree: %u objects matched by the guest walk, %u by the host walk\n", g_matched,
                 g_host_matched);
    return bench::kRunFailed;
  }
  // Saved now, because the timed rounds go on adding to the counter.
  const u32 matched = g_matched;
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("SpatialTree::QueryBox, %u objects (%u offered): %10.1f ns per query\n", kObjects, matched, r.a_ns);
  std::printf("host walk over native structs:               %10.1f ns per query\n", r.b_ns);
  return bench::Report("guest walk / host walk", r, bench::AtMost(4.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::render

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::render::kAbout, 101, corvale::guest::render::Run);
}
