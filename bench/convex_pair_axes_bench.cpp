// ConvexPair::TestAxes against the same separating-axis test as plain host
// code (see kAbout).
//   build/default/bench/corvale_bench_convex_pair_axes [trials]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/collision_pairs.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render::collision {
namespace {

// Also the divisor that turns the time of a round into the time per pair at the end.
constexpr u32 kPairs = 512;

constexpr char kAbout[] =
    "ConvexPair::TestAxes over 512 box pairs held as hulls in guest memory (half of them apart, half\n"
    "overlapping), called through its guest address, against the same separating-axis test written as plain\n"
    "host code over native structs (relative frame, the 15 axes in the same order, point projections, the\n"
    "same overlap rule and the same least-overlap record). Goal: at most 4 times the host test.";
constexpr u32 kShapeVtable = 0x82003500;

// The feature and contact routines after the axes do nothing here: both sides
// stop at the least-overlap axis.
void NoFeature(PPCContext& ctx, u8*) { ctx.r3.u64 = 0; }
HOST_OVERRIDE(0x820C9DC8, NoFeature);
HOST_OVERRIDE(0x820C0FE8, NoFeature);

using V = std::array<float, 3>;
float Dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V Cross(const V& a, const V& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Points, normals and edges are in the shape's own frame. Three normals and three edges are enough
// for a box, since its opposite faces and its edges are parallel.
struct HostShape {
  std::array<V, 8> points;
  std::array<V, 3> normals, edges;
};
// Rows 0 to 2 are the shape's axes in world space and row 3 is its position. The axes must be of
// unit length and at right angles, because the test uses dot products with them as the inverse
// rotation.
struct HostFrame {
  std::array<V, 4> rows;
};
struct HostPair {
  const HostShape* a;
  const HostShape* b;
  HostFrame ta, tb;
};

// Takes the axis and depth out of line, so that the work of recording the least overlap has a use
// and is not optimised away.
__attribute__((noinline)) void HostContacts(const V& axis, float depth, u32& made) {
  made += axis[0] + depth != 12345.0f ? 1 : 0;
}

// The host peer: A's frame in B's, then A's normals, B's normals and the
// crossed edges; the first gap ends, else the least overlap's axis goes on.
u32 HostTestAxes(const HostPair& p, u32& made) {
  // Rows 0 to 2 become A's axes expressed in B's frame, and row 3 the vector from B's origin to
  // A's in that frame.
  std::array<V, 4> rel;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) rel[i][j] = Dot(p.ta.rows[i], p.tb.rows[j]);
  }
  const V d{p.ta.rows[3][0] - p.tb.rows[3][0], p.ta.rows[3][1] - p.tb.rows[3][1], p.ta.rows[3][2] - p.tb.rows[3][2]};
  for (int j = 0; j < 3; ++j) rel[3][j] = Dot(d, p.tb.rows[j]);
  const auto into_b = [&](const V& v) {
    return V{v[0] * rel[0][0] + v[1] * rel[1][0] + v[2] * rel[2][0], v[0] * rel[0][1] + v[1] * rel[1][1] + v[2] * rel[2][1],
             v[0] * rel[0][2] + v[1] * rel[1][2] + v[2] * rel[2][2]};
  };
  float best = 1e30f;
  V best_axis{};
  const auto separates = [&](const V& axis) {
    const float offset = Dot(axis, rel[3]);
    // Turning the axis into A's frame once avoids moving A's eight points into B's: a point's
    // projection is its dot product with local, plus offset.
    const V local{Dot(axis, rel[0]), Dot(axis, rel[1]), Dot(axis, rel[2])};
    float min_a = 0, max_a = 0, min_b = 0, max_b = 0;
    for (int i = 0; i < 8; ++i) {
      const float da = Dot(p.a->points[i], local), db = Dot(p.b->points[i], axis);
      if (i == 0 || da < min_a) min_a = da;
      if (i == 0 || da > max_a) max_a = da;
      if (i == 0 || db < min_b) min_b = db;
      if (i == 0 || db > max_b) max_b = db;
    }
    min_a += offset;
    max_a += offset;
    // With A spanning 0.5 to 2.5 and B spanning -1 to 1, o1 is 3.5, o2 is 0.5 and the least
    // overlap is 0.5. Shapes that just touch give 0 and count as overlapping.
    const float o1 = max_a - min_b, o2 = max_b - min_a;
    if (o1 < 0 || o2 < 0) return true;
    const float least = o1 < o2 ? o1 : o2;
    // The strict comparison keeps the earlier axis on a tie, so the order in which the axes are
    // tried can decide which one is recorded.
    if (least < best) {
      best = least;
      // A negative offset means the axis already points from A towards B. Otherwise it is flipped,
      // so the recorded axis has the same sense for every pair.
      best_axis = offset < 0 ? axis : V{-axis[0], -axis[1], -axis[2]};
    }
    return false;
  };
  // A's normals have to be brought into B's frame first; B's normals, in the next loop, are
  // already there.
  for (const V& n : p.a->normals) {
    if (separates(into_b(n))) return 0;
  }
  for (const V& n : p.b->normals) {
    if (separates(n)) return 0;
  }
  for (const V& ea : p.a->edges) {
    const V e = into_b(ea);
    for (const V& eb : p.b->edges) {
      V axis = Cross(e, eb);
      const float length = std::sqrt(Dot(axis, axis));
      // Parallel edges have no cross product to test, and dividing by their zero length would fill
      // the axis with NaNs. The other axes are scaled to unit length so that their overlaps can be
      // compared as distances.
      if (length == 0) continue;
      for (float& x : axis) x /= length;
      if (separates(axis)) return 0;
    }
  }
  HostContacts(best_axis, best, made);
  return 1;
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  math::testing::PutMathTitleData(env);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1e30f);
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(0x82001780 + 4 * i, i < 3 ? 0x80000000u : 0u);
  // All 40 vtable entries lead to the address overridden by NoFeature, so a virtual call on a
  // shape through any of them returns 0.
  for (u32 s = 0; s < 40; ++s) env.PutTitle<u32>(kShapeVtable + 4 * s, 0x820C9DC8);
  Guest& g = env.g();
  const auto put = [&](u32 at, const V& v, float w = 0) {
    for (u32 i = 0; i < 3; ++i) g.Write<float>(at + 4 * i, v[i]);
    g.Write<float>(at + 12, w);
  };
  // Allocates an array behind a 16-byte header and returns the address of the first element, so
  // the count lies 4 bytes before it.
  const auto counted = [&](u32 count) {
    const u32 block = env.Alloc(16 + 16 * count);
    g.Write<u32>(block + 12, count);
    return block + 16;
  };

  std::mt19937 rng(92);
  std::uniform_real_distribution<float> extent(0.3f, 1.5f), angle(-3.14159f, 3.14159f), place(-2.5f, 2.5f);
  const auto random_frame = [&] {
    const float a = angle(rng), b = angle(rng), ca = std::cos(a), sa = std::sin(a), cb = std::cos(b),
                sb = std::sin(b);
    // The first three rows form a rotation from two angles, with zero angles giving the identity.
    return HostFrame{{V{ca, sa * cb, sa * sb}, V{-sa, ca * cb, ca * sb}, V{0, -sb, cb}, V{place(rng), place(rng), place(rng)}}};
  };
  // Sized once up front, because the host pairs keep pointers to the elements and a reallocation
  // would leave them dangling.
  std::vector<HostShape> shapes(2 * kPairs);
  std::vector<HostPair> host(kPairs);
  struct GuestPair {
    u32 a, b, ta, tb;
  };
  std::vector<GuestPair> guest(kPairs);
  const auto make_shape = [&](HostShape& s) {
    const V h{extent(rng), extent(rng), extent(rng)};
    const u32 shape = env.Alloc(256), points = counted(8), normals = counted(3), edges = counted(3);
    g.Write<u32>(shape, kShapeVtable);
    for (u32 p = 0; p < 8; ++p) {
      // Bits 0, 1 and 2 of p choose the signs of x, y and z, so corner 5 is (+h0, -h1, +h2).
      s.points[p] = {p & 1 ? h[0] : -h[0], p & 2 ? h[1] : -h[1], p & 4 ? h[2] : -h[2]};
      put(points + 16 * p, s.points[p]);
    }
    for (u32 i = 0; i < 3; ++i) {
      s.normals[i] = s.edges[i] = {float(i == 0), float(i == 1), float(i == 2)};
      put(normals + 16 * i, s.normals[i]);
      put(edges + 16 * i, s.edges[i]);
    }
    g.Write<u32>(shape + 208, points);
    g.Write<u32>(shape + 212, normals);
    g.Write<u32>(shape + 216, edges);
    return shape;
  };
  const auto put_frame = [&](const HostFrame& f) {
    const u32 at = env.Alloc(64);
    for (u32 i = 0; i < 4; ++i) put(at + 16 * i, f.rows[i], i == 3 ? 1.0f : 0.0f);
    return at;
  };
  for (u32 i = 0; i < kPairs; ++i) {
    guest[i].a = make_shape(shapes[2 * i]);
    guest[i].b = make_shape(shapes[2 * i + 1]);
    host[i] = {&shapes[2 * i], &shapes[2 * i + 1], random_frame(), random_frame()};
    // Every other pair is moved far apart.
    if (i % 2 == 1) host[i].ta.rows[3][0] += 10.0f;
    guest[i].ta = put_frame(host[i].ta);
    guest[i].tb = put_frame(host[i].tb);
  }
  const u32 result = env.Alloc(sizeof(ContactList));

  u32 guest_hits = 0, host_hits = 0, made = 0;
  auto guest_round = [&] {
    for (const GuestPair& p : guest) {
      guest_hits += g.Call(guest::render::routine::ConvexPairTestAxes, p.a, p.b, p.ta, p.tb, result) & 0xFF;
    }
  };
  auto host_round = [&] {
    for (const HostPair& p : host) host_hits += HostTestAxes(p, made);
  };
  guest_round();
  host_round();
  // Besides equal totals this demands a mix of outcomes: with no overlap, or with nothing but
  // overlaps, one way out of the test would go unmeasured.
  if (guest_hits != host_hits || guest_hits == 0 || guest_hits == kPairs) {
    std::fprintf(stderr, "the tests disagree: %u overlapping pairs by the guest test, %u by the host test\n",
                 guest_hits, host_hits);
    return bench::kRunFailed;
  }
  // Saved now because the timed rounds go on adding to both counters.
  const u32 overlapping = guest_hits;
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("ConvexPair::TestAxes, %u box pairs (%u overlapping): %10.1f ns per pair\n", kPairs, overlapping,
              r.a_ns / kPairs);
  std::printf("host separating-axis test over native structs:  %10.1f ns per pair\n", r.b_ns / kPairs);
  return bench::Report("guest test / host test", r, bench::AtMost(4.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::render::collision

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::render::collision::kAbout, 101, corvale::guest::render::collision::Run);
}
