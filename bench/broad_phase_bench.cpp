// BroadPhase::RefreshPairs for every body of a six-level cell tree against
// the same box tests as plain host code over arrays (see kAbout).
//   build/default/bench/corvale_bench_broad_phase [trials]
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/spare_code_addresses.h"
#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/objects/physics/physics.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using namespace broad_phase;

// The figures in this text are typed by hand: the body and level counts repeat the constants
// below, and the goal of 3 repeats the AtMost(3.0) at the end of Run. A change to one needs the
// other. The 364 cells are 1 + 3 + 9 + 27 + 81 + 243.
constexpr char kAbout[] =
    "BroadPhase::RefreshPairs for each of 500 bodies filed in a cell tree of six levels (364 cells, three\n"
    "children each) in guest memory, called through its guest address, against a plain host loop doing\n"
    "the same box tests over arrays (the same cell descent, the same cell and body box tests, the same\n"
    "pairs touched). The cell placement, bounds and pair bookkeeping routines are host stand-ins on both\n"
    "sides, called by each where the routine calls them; the box tests are the guest's own. Goal: at most\n"
    "3 times the host loop.";

constexpr u32 kBodies = 500, kLevels = 6, kRootWidth = 729;  // 3^6: leaves 3 wide
constexpr u32 kCellSize = 96;

struct Box {
  float min[3], max[3];
};

// The stand-ins: a cell reference holds the cell and its flag, a cell keeps
// its bounds in its first 32 bytes, a body's box is its fat box, and the
// pair routines count what they are given.
u32 g_touches = 0;
// r3 is where the reference goes, r4 the cell and r5 the flag. The cell address lands at +0 and
// the flag byte at +4, and CellBounds relies on the address being at +0.
void SetCellRef(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  g.Write<u32>(ctx.r3.u32, ctx.r4.u32);
  g.Write<u8>(ctx.r3.u32 + 4, static_cast<u8>(ctx.r5.u32));
}
// r3 points to a reference, not to a cell, so the cell address is read through it first. The 32
// bytes copied to r4 are the ones PutBox filled at the start of the cell.
void CellBounds(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  std::memcpy(g.Host(ctx.r4.u32), g.Host(g.Read<u32>(ctx.r3.u32)), 32);
}
// The 208 must be the offset of the box that Run writes at offsetof(Body, fat_min), or the guest
// would test other bytes than the host loop does.
void BodyBounds(PPCContext& ctx, u8* base) { std::memcpy(base + ctx.r4.u32, base + ctx.r3.u32 + 208, 32); }
// Bound to both the pair touch and the static touch, so a touch through either one counts towards
// the total that Run compares.
void Touch(PPCContext&, u8*) { ++g_touches; }
void Nothing(PPCContext&, u8*) {}
void OneSubShape(PPCContext& ctx, u8*) { ctx.r3.u64 = 1; }

// BoxesOverlap: 0 apart, 1 overlapping, 2 when b lies inside a.
u32 Overlap(const Box& a, const Box& b) {
  // A gap on one axis is enough to part the boxes. Faces that just meet count as overlapping: with
  // a from 0 to 10 and b from 10 to 12, neither comparison is true.
  for (int k = 0; k < 3; ++k) {
    if (!(a.min[k] <= b.max[k]) || a.max[k] < b.min[k]) return 0;
  }
  // The order of the arguments matters here, as only b inside a gives 2. Equal faces still count
  // as inside. In the example of 0 to 10 against 10 to 12, b ends beyond a, so the result is 1.
  for (int k = 0; k < 3; ++k) {
    if (b.min[k] < a.min[k] || !(b.max[k] <= a.max[k])) return 1;
  }
  return 2;
}

// The host peer: cells and bodies in arrays, the same descent.
struct HostCell {
  // A child of -1 marks an empty slot, which the leaves keep in all three places. The other
  // indices point into the vector of cells, where the root is 0.
  Box box;
  s32 child[3] = {-1, -1, -1};
  std::vector<u32> bodies;
};
// The host side's stand-ins, called where the routine calls the guest's: the
// cell reference (for the root and each child slot), the cell and body bounds
// (copied out, as the guest's are), the static world walk and the stale pairs.
u32 g_host_touches = 0;
__attribute__((noinline)) void HostTouch(u32, u32) { ++g_host_touches; }
__attribute__((noinline)) s32 HostCellRef(s32 cell) { return cell; }
__attribute__((noinline)) void HostBounds(const Box& from, Box& to) { std::memcpy(&to, &from, sizeof(Box)); }
__attribute__((noinline)) void HostNothing(u32) {}

// Walks the tree depth first with its own stack. Each waiting cell carries its parent's overlap
// result, because a parent wholly inside the body's box (2) means that the child is inside too and
// needs no test.
void HostRefresh(const std::vector<HostCell>& cells, const std::vector<Box>& boxes, u32 body) {
  struct Pending {
    s32 cell;
    u32 parent;
  };
  // Static so that the storage is kept between calls and the timed rounds don't pay for allocation
  // each time. This also means the function can't be run by two threads at once.
  static std::vector<Pending> pending;
  pending.clear();
  Box mine, cell_box, other_box;
  HostBounds(boxes[body], mine);
  // The root has no parent, so it is given 1, which makes its own box get tested.
  pending.push_back({HostCellRef(0), 1});
  while (!pending.empty()) {
    // Taken as a copy, since pop_back ends the life of the element that a reference would name.
    const Pending top = pending.back();
    pending.pop_back();
    const HostCell& cell = cells[static_cast<size_t>(top.cell)];
    u32 result = 2;
    // With the boxes made in Run the shortcut isn't reached: a cell is at least 3 wide in x and a
    // body about 2.5 at most, so no cell fits inside a body's box.
    if (top.parent != 2) {
      HostBounds(cell.box, cell_box);
      result = Overlap(mine, cell_box);
    }
    // Drops the whole subtree, as child cells lie within the bounds of their parent.
    if (result == 0) continue;
    for (const u32 other : cell.bodies) {
      // The body is filed in the tree itself and would otherwise touch itself. Two overlapping
      // bodies are still counted twice in a round, once from each one's refresh.
      if (other == body) continue;
      HostBounds(boxes[other], other_box);
      if (Overlap(mine, other_box) != 0) HostTouch(body, other);
    }
    for (const s32 c : cell.child) {
      // Called for empty slots as well, so that the cost of making a reference is paid for all
      // three slots, leaves included.
      const s32 ref = HostCellRef(c);
      if (ref >= 0) pending.push_back({ref, result});
    }
  }
  HostNothing(body);  // the static world walk (two trees)
  HostNothing(body);
  HostNothing(body);  // the stale pairs
}

// The guest layout has four floats for each corner, so max starts at +16 rather than at +12 as in
// Box. The fourth floats aren't written and stay as the caller cleared them.
void PutBox(Guest& g, u32 at, const Box& b) {
  for (int k = 0; k < 3; ++k) {
    g.Write<float>(at + 4 * k, b.min[k]);
    g.Write<float>(at + 16 + 4 * k, b.max[k]);
  }
}

int Run(int trials) {
  const auto [kSubShapesSlot] = bench::SpareCodeAddresses<1>();
  // The sub-shape count gets a spare address because it is reached through a vtable slot. The
  // overrides are bound at the addresses of existing routines. The table has to be ready before
  // the environment is built from it.
  const BindingRecord extra[] = {
      {kSubShapesSlot, BindingKind::kBody, {}, 0, 0, OneSubShape, "OneSubShape", "sub-shape count", __FILE__, nullptr, nullptr},
      {AddressOf(render::routine::NodeSplitScopeBegin), BindingKind::kOverride, {}, 0, 0, SetCellRef, "SetCellRef", "cell reference",
       __FILE__, nullptr, nullptr},
      {AddressOf(render::routine::NodeSplitScopeEnd), BindingKind::kOverride, {}, 0, 0, CellBounds, "CellBounds", "cell bounds",
       __FILE__, nullptr, nullptr},
      {AddressOf(world::routine::GetObjectWorldBox), BindingKind::kOverride, {}, 0, 0, BodyBounds, "BodyBounds", "body bounds",
       __FILE__, nullptr, nullptr},
      {AddressOf(render::routine::TouchPair), BindingKind::kOverride, {}, 0, 0, Touch, "Touch", "pair touch", __FILE__, nullptr,
       nullptr},
      {AddressOf(render::routine::TouchSinglePair), BindingKind::kOverride, {}, 0, 0, Touch, "Touch", "static touch", __FILE__,
       nullptr, nullptr},
      {AddressOf(render::routine::RemoveFlaggedLinks), BindingKind::kOverride, {}, 0, 0, Nothing, "Nothing", "stale pairs", __FILE__,
       nullptr, nullptr},
      {AddressOf(render::routine::QueryBoxHits), BindingKind::kOverride, {}, 0, 0, Nothing, "Nothing", "static world walk", __FILE__,
       nullptr, nullptr},
  };
  guest::testing::GuestEnvironment env(extra);
  math::testing::PutMathTitleData(env);
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  Guest& g = env.g();

  const u32 world = env.Alloc(sizeof(objects::physics::PhysicsWorld)), bp = env.Alloc(sizeof(BroadPhase));
  // Cleared so that the fields not set below read as zero.
  std::memset(g.Host(world), 0, sizeof(objects::physics::PhysicsWorld));
  std::memset(g.Host(bp), 0, sizeof(BroadPhase));
  g.Write<u32>(world + offsetof(objects::physics::PhysicsWorld, pair_links), bp);
  g.Write<u8>(world + offsetof(objects::physics::PhysicsWorld, enabled), 1);
  g.Write<u32>(guest::core::title::kGlobalContext, world);

  // Six levels of cells splitting x in three, the same on both sides.
  std::vector<HostCell> cells;
  std::vector<u32> guest_cells;
  std::vector<std::vector<s32>> by_level(kLevels);
  // count is the number of cells on the level, so the width shrinks as the count grows: level 2
  // has 9 cells of 81, level 5 has 243 cells of 3.
  for (u32 level = 0, count = 1; level < kLevels; ++level, count *= 3) {
    const float width = static_cast<float>(kRootWidth) / static_cast<float>(count);
    for (u32 i = 0; i < count; ++i) {
      HostCell c;
      c.box = {{width * static_cast<float>(i), 0.0f, 0.0f}, {width * static_cast<float>(i + 1), 20.0f, 20.0f}};
      const u32 at = env.Alloc(kCellSize);
      std::memset(g.Host(at), 0, kCellSize);
      PutBox(g, at, c.box);
      // The index is noted before the push, when size() is still the place the new cell will take.
      // guest_cells grows in step, so one index serves both sides.
      by_level[level].push_back(static_cast<s32>(cells.size()));
      cells.push_back(c);
      guest_cells.push_back(at);
    }
  }
  // Linking waits until all the cells exist, since a parent is made before its children have an
  // address. Children of cell i are 3i to 3i + 2 on the next level: cell 4 of level 2 covers 324
  // to 405, and its children 12, 13 and 14 cover 27 each from 324 on.
  for (u32 level = 0; level + 1 < kLevels; ++level) {
    for (size_t i = 0; i < by_level[level].size(); ++i) {
      const s32 parent = by_level[level][i];
      for (u32 c = 0; c < 3; ++c) {
        const s32 child = by_level[level + 1][3 * i + c];
        cells[static_cast<size_t>(parent)].child[c] = child;
        g.Write<u32>(guest_cells[static_cast<size_t>(parent)] + offsetof(BroadPhaseCell, children) + 4 * c, guest_cells[static_cast<size_t>(child)]);
      }
    }
  }
  g.Write<u32>(bp + offsetof(BroadPhase, bodies), guest_cells[0]);

  // The bodies, each filed in the deepest cell that holds its box.
  const u32 shape_vtable = env.Alloc(4 * 32), shape = env.Alloc(16);
  g.Write<u32>(shape_vtable + 4 * body::kSubShapeCountSlot, kSubShapesSlot);
  g.Write<u32>(shape, shape_vtable);
  // The fixed seed gives the same bodies on each run of one build, so results can be compared.
  std::mt19937 rng(500);
  // The ranges keep each box inside the root: x ends by about 726 + 2.5 of 729, y and z by about
  // 17 + 2.5 of 20. Filing tests x alone and depends on this.
  std::uniform_real_distribution<float> x(0.0f, static_cast<float>(kRootWidth) - 3.0f), yz(0.0f, 17.0f), size(0.5f, 2.5f);
  std::vector<Box> boxes(kBodies);
  std::vector<u32> bodies(kBodies);
  for (u32 b = 0; b < kBodies; ++b) {
    Box& box = boxes[b];
    box.min[0] = x(rng);
    box.min[1] = yz(rng);
    box.min[2] = yz(rng);
    for (int k = 0; k < 3; ++k) box.max[k] = box.min[k] + size(rng);
    const u32 at = bodies[b] = env.Alloc(sizeof(Body));
    std::memset(g.Host(at), 0, sizeof(Body));
    g.Write<u32>(at + offsetof(Body, flags), body::kPairs);
    g.Write<u32>(at + offsetof(Body, shape), shape);
    PutBox(g, at + offsetof(Body, fat_min), box);
    // Goes from the leaves up to the root. The test comes before the decrement, so the body sees
    // levels 5 to 0 and the unsigned counter doesn't wrap inside it.
    for (u32 level = kLevels; level-- > 0;) {
      const float width = static_cast<float>(kRootWidth) / static_cast<float>(by_level[level].size());
      const u32 i = static_cast<u32>(box.min[0] / width);
      // The cell is chosen by the left edge, so only the right edge can stick out. A box from 8.5
      // to 10 passes the edge at 9 of its leaf and of its level 4 cell, then fits the level 3 cell
      // from 0 to 27. The root takes whatever is left.
      if (level != 0 && box.max[0] >= width * static_cast<float>(i + 1)) continue;
      const s32 cell = by_level[level][i];
      cells[static_cast<size_t>(cell)].bodies.push_back(b);
      // The cell's ring of map entries (body +0, next +8).
      const u32 entry = env.Alloc(32), ring = guest_cells[static_cast<size_t>(cell)] + offsetof(BroadPhaseCell, ring);
      std::memset(g.Host(entry), 0, 32);
      g.Write<u32>(entry, at);
      const u32 head = g.Read<u32>(ring);
      // A ring of one entry points to itself, which is what lets the walk below find its end by
      // looking for the head.
      if (head == 0) {
        g.Write<u32>(ring, entry);
        g.Write<u32>(entry + offsetof(BodyMapNode, next), entry);
      } else {
        // Appended before the head, so that the ring runs in filing order.
        u32 last = head;
        while (g.Read<u32>(last + offsetof(BodyMapNode, next)) != head) last = g.Read<u32>(last + offsetof(BodyMapNode, next));
        g.Write<u32>(last + offsetof(BodyMapNode, next), entry);
        g.Write<u32>(entry + offsetof(BodyMapNode, next), head);
      }
      // Files the body in one cell only; going on would also file it in the ancestors and count
      // its pairs again.
      break;
    }
  }

  auto guest_round = [&] {
    for (const u32 b : bodies) g.Call(routine::BroadPhaseRefreshPairs, bp, b);
  };
  auto host_round = [&] {
    for (u32 b = 0; b < kBodies; ++b) HostRefresh(cells, boxes, b);
  };
  g_touches = g_host_touches = 0;
  guest_round();
  host_round();
  // Totals are compared, not the pairs themselves. A total of zero fails too, because two sides
  // that both found nothing would prove nothing.
  if (g_touches != g_host_touches || g_touches == 0) {
    std::fprintf(stderr, "the sides disagree: %u pairs touched by RefreshPairs, %u by the host loop\n", g_touches, g_host_touches);
    return bench::kRunFailed;
  }
  // Saved now, since the timed rounds go on raising the counter.
  const u32 touched = g_touches;
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("BroadPhase::RefreshPairs, %u bodies (%u pairs touched): %10.1f ns per round\n", kBodies, touched, r.a_ns);
  std::printf("host loop over arrays:                                 %10.1f ns per round\n", r.b_ns);
  return bench::Report("RefreshPairs / host loop", r, bench::AtMost(3.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::effects

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::effects::kAbout, 101, corvale::guest::effects::Run);
}
