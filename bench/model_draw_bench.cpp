// CellTreeNode::Draw against a plain host draw making the same calls per cell
// and entry (see kAbout).
//   build/default/bench/corvale_bench_model_draw [trials]
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/core/objects.h"
#include "guest/input/nodes/model.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::input::nodes {
namespace {

constexpr char kAbout[] =
    "CellTreeNode::Draw over a tree of 4,095 cells holding 16,384 entries, called through its guest address,\n"
    "against a plain host draw over the same boxes and planes that makes the same calls per draw (distance,\n"
    "plane set, walk), per cell (scale, plane test while the cell is not wholly inside, rejection test,\n"
    "entry pass) and per entry (plane test, rejection test, submission), with the same stack, cell and\n"
    "entry stamps and model lookup. Goal: at most 3 times the host draw.";

// A full binary tree with 2,048 leaves has 2 * 2048 - 1 = 4,095 cells; 16,384 entries make 8 per
// leaf.
constexpr u32 kCells = 4095, kLeaves = 2048, kEntries = 16384, kPerLeaf = kEntries / kLeaves;

u32 g_submitted = 0;
// Counts the submission and returns 1 in r3.
void BenchSubmit(PPCContext& ctx, u8*) {
  ++g_submitted;
  ctx.r3.u64 = 1;
}
HOST_OVERRIDE(0x8210E838, BenchSubmit);
void BenchMeasure(PPCContext& ctx, u8*) { ctx.f[1] = 1.0; }
HOST_OVERRIDE(0x820B4D20, BenchMeasure);
// Copies six planes of 16 bytes from r4 to r3. Source and destination are both guest memory, so
// the bytes move unchanged.
void BenchPlanes(PPCContext& ctx, u8* base) { std::memmove(base + ctx.r3.u32, base + ctx.r4.u32, 96); }
HOST_OVERRIDE(0x820B39F8, BenchPlanes);
void BenchScale(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  for (u32 i = 0; i < 4; ++i) g.Write<float>(ctx.r4.u32 + 4 * i, 1.0f);
}
HOST_OVERRIDE(0x820B54B0, BenchScale);
// Hands the word in r6 back in r3, as HostNotRejected does with its own. The walks start with 0,
// so the value that means rejection does not arise.
void BenchNotRejected(PPCContext& ctx, u8*) { ctx.r3.u64 = ctx.r6.u32; }
HOST_OVERRIDE(0x820EBEB0, BenchNotRejected);

struct Box {
  float min[3], max[3];
};
// A point p is kept when n dot p is at least w, so an upper bound needs a negated normal: x at
// most 1500.5 is n = (-1, 0, 0), w = -1500.5.
struct Plane {
  float n[3], w;
};

// The guest kernel's rule: a plane that the box lies wholly inside sets its
// bit; a box wholly outside one plane answers 0.
__attribute__((noinline)) u32 HostBoxVsPlanes(const std::array<Plane, 6>& planes, const Box& box, u32 mask) {
  for (u32 i = 0; i < 6; ++i) {
    // The bit was set for an enclosing box, which means this box lies inside the plane too and
    // needs no test.
    if (mask & (1u << i)) continue;
    const Plane& p = planes[i];
    float near = 0, far = 0;
    for (int k = 0; k < 3; ++k) {
      // The sign of the normal picks the corner, so near is the smallest and far the largest n dot
      // p over the box. Against x at least 100.5, a box from 100 to 101 straddles, 101 to 102 sets
      // the bit, and 99 to 100 is outside.
      const bool facing = p.n[k] >= 0;
      near += p.n[k] * (facing ? box.min[k] : box.max[k]);
      far += p.n[k] * (facing ? box.max[k] : box.min[k]);
    }
    if (!(p.w > near)) {
      mask |= 1u << i;
      continue;
    }
    if (p.w > far) return 0;
  }
  // A box that straddles all six planes adds no bits. The incoming mask must therefore carry a bit
  // above the six, 0x40 here, or this result would read as outside.
  return mask;
}

struct HostCell {
  Box box;
  u16 first, count;
  u32 flags;
};

// The host peer's routines where the guest draw calls the ones bound above
// (and the plane test where it calls the math library's), each a call.
[[gnu::noinline]] float HostMeasure() { return 1.0f; }
[[gnu::noinline]] void HostPlanes(std::array<Plane, 6>& to, const std::array<Plane, 6>& from) { to = from; }
[[gnu::noinline]] void HostScale(float (&scale)[4]) {
  for (float& s : scale) s = 1.0f;
}
[[gnu::noinline]] u32 HostNotRejected(const Box&, u32 word) { return word; }
u32 g_host_submitted = 0;
[[gnu::noinline]] void HostSubmit(u32 model, u32 key) {
  ++g_host_submitted;
  // Emits no instruction but uses both values, so the compiler has to compute the model and the
  // key.
  asm volatile("" ::"r"(model), "r"(key));
}

// 0x7F is the six plane bits plus the 0x40 the walk starts with: nothing is left to test.
constexpr u32 kInside = 0x7F, kRejected = 0x80000, kCellWhole = 0x20000000u;

// The tree and the node's stamps as host arrays.
struct HostTree {
  std::vector<HostCell> cells;
  std::vector<Box> entries;
  std::vector<u16> entry_flags;
  std::vector<u32> models;
  // A stamp equal to the current draw's number means already handled in this draw. Raising the
  // number retires the old stamps without clearing the vectors. They start at 0, so the first draw
  // must use another number.
  std::vector<u32> own_stamps, range_stamps, entry_stamps;
};

Box Scaled(const Box& b, const float (&scale)[4]) {
  Box s;
  for (int k = 0; k < 3; ++k) {
    s.min[k] = b.min[k] * scale[k];
    s.max[k] = b.max[k] * scale[k];
  }
  return s;
}

// The entry pass of one cell, as the guest's: stamp, flag, scaled box, plane
// test, rejection test, stamp, model lookup, submission.
[[gnu::noinline]] void HostDrawCellEntries(HostTree& t, const std::array<Plane, 6>& planes, u32 stamp, u32 mask,
                                           u32 word, u32 cell, bool whole, const float (&scale)[4]) {
  const HostCell& c = t.cells[cell];
  // The top bit tells a whole-range pass, the cell sits above bit 16 and the position below it.
  // Position 3 of cell 2147 (0x863) in an own-entries pass gives 0x08630003.
  const u32 key_base = (whole ? 0x80000000u : 0) | (cell << 16);
  for (u32 position = 0; position < c.count; ++position) {
    const u32 e = c.first + position;
    if (t.entry_stamps[e] == stamp) continue;
    const u16 flags = t.entry_flags[e];
    // Entries without the 0x8000 flag are left for a whole-range pass.
    if (!whole && (flags & 0x8000) == 0) continue;
    const Box box = Scaled(t.entries[e], scale);
    // With every plane bit set the test could not reject anything, so it is skipped.
    if (mask != kInside && HostBoxVsPlanes(planes, box, mask) == 0) continue;
    if (HostNotRejected(box, word) == kRejected) continue;
    // Stamped before the model lookup, so an entry without a model is not examined again in this
    // draw. Entries that failed a test above stay unstamped and may still be drawn by a later walk
    // with the same number.
    t.entry_stamps[e] = stamp;
    const u32 index = flags & 0x7FFF;
    if (index >= t.models.size() || t.models[index] == 0) continue;
    HostSubmit(t.models[index], key_base | position);
  }
}

// The cell walk, as the guest's: an explicit stack of at most 256 entries,
// each cell entered once; per cell the scale, the plane test, the rejection
// test, the stamps and the entry pass.
[[gnu::noinline]] void HostWalkCells(HostTree& t, const std::array<Plane, 6>& planes, u32 stamp, u32 mask_in,
                                     u32 word_in) {
  struct Entry {
    u32 cell, mask, word;
  };
  // A child index is at most 0xFFFF and its sibling one more, so the highest index is 0x10000 and
  // 0x10001 bits are needed.
  std::bitset<0x10001> entered;
  std::array<Entry, 256> stack;
  u32 top = 0;
  stack[top++] = {0, mask_in, word_in};
  entered[0] = true;
  const auto push = [&](u32 cell, u32 mask, u32 word) {
    // A cell turned away by a full stack is not marked, so another parent could still push it.
    if (entered[cell] || top == stack.size()) return;
    entered[cell] = true;
    stack[top++] = {cell, mask, word};
  };
  float scale[4];
  while (top != 0) {
    const Entry e = stack[--top];
    const u32 c = e.cell;
    u32 mask = e.mask;
    HostScale(scale);
    const Box box = t.cells[c].box;  // the node is unscaled
    if (mask != kInside) {
      // The narrowed mask goes down to the children, sparing them the planes this cell lies
      // inside. That holds because a parent's box encloses its children's.
      mask = HostBoxVsPlanes(planes, box, mask);
      if (mask == 0) continue;
    }
    const u32 word = HostNotRejected(box, e.word);
    if (word == kRejected) continue;
    const u32 count = t.cells[c].count, flags = t.cells[c].flags;
    enum class Pass { kNone, kOwnEntries, kWholeRange } pass = Pass::kNone;
    u32 pass_mask = mask;
    u32* leave_stamp_at = nullptr;
    // These first two branches handle a cell already stamped with this number by an earlier walk.
    // They repeat the kind of pass that applies and leave no new stamp; entries drawn before are
    // skipped by their own stamps.
    if (t.range_stamps[c] == stamp) {
      if ((flags & kCellWhole) != 0) {
        pass = Pass::kWholeRange;
      } else if (t.own_stamps[c] == stamp && count != 0) {
        pass = Pass::kOwnEntries;
      }
    } else if (t.own_stamps[c] == stamp) {
      if (count != 0) pass = Pass::kOwnEntries;
    } else if ((flags & kCellWhole) != 0 && mask == kInside) {
      pass = Pass::kWholeRange;
      pass_mask = kInside;
      leave_stamp_at = &t.range_stamps[c];
    } else if (count != 0) {
      pass = Pass::kOwnEntries;
      leave_stamp_at = &t.own_stamps[c];
    }
    if (pass != Pass::kNone) {
      HostDrawCellEntries(t, planes, stamp, pass_mask, word, c, pass == Pass::kWholeRange, scale);
      if (leave_stamp_at != nullptr) *leave_stamp_at = stamp;
    }
    // A whole-range pass ends the descent here. Own entries, or none, still lead on to the
    // children.
    if (pass == Pass::kWholeRange) continue;
    const u32 child = flags & 0xFFFF;
    if ((flags & 0x80000000u) != 0) push(child, mask, word);
    // The second child follows the first when there is one and otherwise takes its place. The
    // root's flags 0xC0000001 push cells 1 and 2, and 2 is visited first.
    if ((flags & 0x40000000u) != 0) push((flags & 0x80000000u) != 0 ? child + 1 : child, mask, word);
  }
}

// The draw: the distance, the plane set, the walk.
void HostDraw(HostTree& t, const std::array<Plane, 6>& planes_in, u32 stamp) {
  const float distance = HostMeasure();
  // Uses the result, so the compiler cannot discard the distance.
  asm volatile("" ::"x"(distance));
  std::array<Plane, 6> planes;
  HostPlanes(planes, planes_in);
  // 0x40 and 0 are the mask and word that the guest call receives in r9 and r10.
  HostWalkCells(t, planes, stamp, 0x40, 0);
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  math::testing::PutMathTitleData(env);
  Guest& g = env.g();
  env.PutTitle<float>(0x82000A0C, 0.0f);
  env.PutTitle<float>(0x82000A10, 1.0f);

  // Leaves lie side by side along x, each holding eight unit entries; a
  // parent's box spans its children's.
  std::vector<HostCell> cells(kCells);
  std::vector<Box> entries(kEntries);
  for (u32 leaf = 0; leaf < kLeaves; ++leaf) {
    // Cells are numbered as in a heap: the children of c are 2c + 1 and 2c + 2, which puts the
    // leaves at 2047 to 4094.
    const u32 c = kLeaves - 1 + leaf;
    const float x = static_cast<float>(leaf);
    cells[c] = {{{x, 0, 0}, {x + 1, 1, 1}}, static_cast<u16>(leaf * kPerLeaf), static_cast<u16>(kPerLeaf), 0};
    for (u32 i = 0; i < kPerLeaf; ++i) {
      const float y = 0.125f * static_cast<float>(i);
      entries[leaf * kPerLeaf + i] = {{x, y, 0}, {x + 1, y + 0.125f, 1}};
    }
  }
  // Runs from 2046 down to 0, so both children have their boxes before the parent merges them.
  for (u32 c = kLeaves - 1; c-- > 0;) {
    const Box& a = cells[2 * c + 1].box;
    const Box& b = cells[2 * c + 2].box;
    Box box;
    for (int k = 0; k < 3; ++k) {
      box.min[k] = std::min(a.min[k], b.min[k]);
      box.max[k] = std::max(a.max[k], b.max[k]);
    }
    cells[c] = {box, 0, 0, 0xC0000000u | (2 * c + 1)};
  }
  // The view keeps x between 100.5 and 1500.5 and a wide y, z range.
  const std::array<Plane, 6> planes = {{{{1, 0, 0}, 100.5f},
                                        {{-1, 0, 0}, -1500.5f},
                                        {{0, 1, 0}, -10},
                                        {{0, -1, 0}, -10},
                                        {{0, 0, 1}, -10},
                                        {{0, 0, -1}, -10}}};

  const u32 records = env.Alloc(8 * kCells), cell_bounds = env.Alloc(32 * kCells);
  const auto put_box = [&](u32 at, const Box& b) {
    for (int k = 0; k < 3; ++k) {
      g.Write<float>(at + 4 * k, b.min[k]);
      g.Write<float>(at + 16 + 4 * k, b.max[k]);
    }
  };
  for (u32 c = 0; c < kCells; ++c) {
    g.Write<u16>(records + 8 * c, cells[c].first);
    g.Write<u16>(records + 8 * c + 2, cells[c].count);
    g.Write<u32>(records + 8 * c + 4, cells[c].flags);
    put_box(cell_bounds + 32 * c, cells[c].box);
  }
  const u32 flags = env.Alloc(2 * kEntries), entry_bounds = env.Alloc(32 * kEntries);
  for (u32 e = 0; e < kEntries; ++e) {
    g.Write<u16>(flags + 2 * e, 0x8000);
    put_box(entry_bounds + 32 * e, entries[e]);
  }
  const u32 plane_set = env.Alloc(96);
  for (u32 i = 0; i < 6; ++i) {
    for (u32 k = 0; k < 3; ++k) g.Write<float>(plane_set + 16 * i + 4 * k, planes[i].n[k]);
    g.Write<float>(plane_set + 16 * i + 12, planes[i].w);
  }
  // Makes an object reachable by handle: the handle is stored in it at 68, and the table slot
  // given by the handle's low 16 bits points back to it. Handle 0x10040 uses slot 0x40.
  const auto live = [&](u32 size, u32 handle) {
    const u32 object = env.Alloc(size);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    return object;
  };
  const u32 tree = live(416, 0x10040), owner = live(96, 0x10041), model_object = live(120, 0x10042);
  g.Write<u32>(tree + 88, 1);
  g.Write<u32>(tree + 400, records);
  g.Write<u32>(tree + 404, cell_bounds);
  g.Write<u32>(tree + 408, flags);
  g.Write<u32>(tree + 412, entry_bounds);
  // The array begins one word into the block so that its element count can sit directly in front
  // of it. Its single element is a handle, not an address.
  const u32 models = env.Alloc(16) + 4;
  g.Write<u32>(models - 4, 1);
  g.Write<u32>(models, 0x10042);
  g.Write<u32>(owner + 88, models);
  g.Write<u16>(model_object + 114, 1);
  const u32 def = env.Alloc(120), node = env.Alloc(400), viewer = env.Alloc(320), context = env.Alloc(64);
  g.Write<u32>(def + 88, 0x10040);
  g.Write<u32>(def + 92, 0x10041);
  g.Write<u32>(node + 240, def);
  g.Write<float>(node + 100, 1.0f);
  // One word per cell in two arrays, each reached through a holder that contains its address. The
  // array at 272, a word per entry, is pointed to directly.
  for (const u32 field : {264u, 268u}) {
    const u32 holder = env.Alloc(16);
    g.Write<u32>(holder, env.Alloc(4 * kCells));
    g.Write<u32>(node + field, holder);
  }
  g.Write<u32>(node + 272, env.Alloc(4 * kEntries));

  u32 stamp = 0, host_stamp = 0;
  // The flags 0x8000 mean own entry, model index 0. The one host model is the guest object's
  // address, which serves here merely as a nonzero value.
  HostTree tree_peer{cells, entries, std::vector<u16>(kEntries, 0x8000), {model_object},
                     std::vector<u32>(kCells, 0), std::vector<u32>(kCells, 0), std::vector<u32>(kEntries, 0)};
  auto guest_round = [&] {
    // The registers are loaded again every round because the call may change them.
    PPCContext& c = g.ctx;
    c.r3.u64 = node;
    c.r4.u64 = context;
    c.r5.u64 = viewer;
    c.r6.u64 = ++stamp;
    c.r7.u64 = 0;
    c.r8.u64 = plane_set;
    c.r9.u64 = 0x40;
    c.r10.u64 = 0;
    c.f[1] = 1.0;
    CallAddress(c, g.base, AddressOf(guest::input::routine::CellTreeNodeDraw));
  };
  auto host_round = [&] { HostDraw(tree_peer, planes, ++host_stamp); };

  guest_round();
  host_round();
  if (g_submitted != g_host_submitted || g_submitted == 0) {
    std::fprintf(stderr, "the draws disagree: %u entries submitted by the guest draw, %u by the host loop\n",
                 g_submitted, g_host_submitted);
    return bench::kRunFailed;
  }
  // Taken before timing, which keeps counting. Leaves 100 to 1500 touch the view, so 1,401 leaves
  // of 8 entries give 11,208.
  const u32 drawn = g_submitted;
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("CellTreeNode::Draw, %u cells, %u entries (%u drawn): %12.1f ns per draw\n", kCells, kEntries, drawn,
              r.a_ns);
  std::printf("host draw, the same calls per cell and entry:     %12.1f ns per draw\n", r.b_ns);
  return bench::Report("guest draw / host draw", r, bench::AtMost(3.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::input::nodes

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::input::nodes::kAbout, 101, corvale::guest::input::nodes::Run);
}
