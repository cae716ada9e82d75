// GjkIntersect against the same query as plain host code (see kAbout).
//   build/default/bench/corvale_bench_gjk_query [trials]
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/stack_arguments.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/routines.h"
#include "guest/world/tests/host_gjk.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {
namespace {

// Measures a guest collision query against a native twin on the same input. Run lays out the
// guest's title data, then builds each hull twice from one set of random draws, as a HostHull and
// as a guest shape with its transform, so that both sides see the same geometry. One untimed round
// of each must nearly agree on the number of hits before anything is timed. The same two rounds
// then go to the ratio measurement, which decides the exit value unless the guest trapped.
constexpr u32 kPairs = 10000, kVertices = 12;

constexpr char kAbout[] =
    "GjkIntersect over 10,000 random convex hull pairs (12 vertices each, rotated and placed; about half\n"
    "overlapping) in guest memory, the hulls answering support queries through their own extreme-point\n"
    "routine, against the same query written as plain host code over native structs (the same simplex\n"
    "cases, candidates and order of tests, the same support search). Goal: at most 4 times the host query.";
// The table spans slots 0 to 39, so the support entry is its last word, at 0x82003500 + 4 * 39 =
// 0x8200359C.
constexpr u32 kHullVtable = 0x82003500, kSupportSlot = 39;

using host_gjk::Add;
using host_gjk::Dot;
using host_gjk::Neg;
using host_gjk::Normalise;
using host_gjk::Scale;
using host_gjk::Sub;
using V = host_gjk::Vec<float>;

struct HostHull {
  std::array<V, kVertices> vertices;
  // The axes must be unit length and mutually perpendicular: Support relies on it to turn a
  // direction into hull space with three dot products.
  std::array<V, 4> rows;  // axes, then position
  V Support(const V& d) const {
    const V local = {Dot(d, rows[0]), Dot(d, rows[1]), Dot(d, rows[2])};
    u32 k = 0;
    float best = Dot(vertices[0], local);
    for (u32 i = 1; i < kVertices; ++i) {
      const float s = Dot(vertices[i], local);
      // The strict comparison keeps the lowest index among equal vertices: for products 0.2, 0.7,
      // 0.7 it ends with k = 1.
      if (s > best) best = s, k = i;
    }
    V p = rows[3];
    for (u32 lane = 0; lane < 3; ++lane) p = Add(p, Scale(rows[lane], vertices[k][lane]));
    return p;
  }
};

// Gives the extreme point of the Minkowski difference of a and b, which contains the origin when
// the hulls overlap: the farthest point of a along d, less the farthest point of b the opposite
// way. d is a copy because Normalise changes it in place.
V Support(const HostHull& a, const HostHull& b, V d) {
  Normalise(d);
  return Sub(a.Support(d), b.Support(Neg(d)));
}

__attribute__((noinline)) u32 HostIntersect(const HostHull& a, const HostHull& b, const V& first) {
  return host_gjk::Intersect<float>([&](const V& d) { return Support(a, b, d); }, first).first ? 1 : 0;
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  math::testing::PutMathTitleData(env);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1e30f);
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kSignMask + 4 * i, 0x80000000u);
  // Each entry is the source lane for a result lane. Written out as bytes, lane 0 of yzx becomes
  // 4, 5, 6, 7 and lane 0 of zxy becomes 8, 9, 10, 11.
  const u32 yzx[4] = {1, 2, 0, 3}, zxy[4] = {2, 0, 1, 3};
  for (u32 lane = 0; lane < 4; ++lane) {
    for (u32 byte = 0; byte < 4; ++byte) {
      env.PutTitle<u8>(world::title::kGjkRotateFirst + 4 * lane + byte, u8(4 * yzx[lane] + byte));
      env.PutTitle<u8>(world::title::kGjkRotateSecond + 4 * lane + byte, u8(4 * zxy[lane] + byte));
    }
  }
  // This zeroes the support slot too, so it has to come before the write that fills it.
  for (u32 s = 0; s < 40; ++s) env.PutTitle<u32>(kHullVtable + 4 * s, 0);
  env.PutTitle<u32>(kHullVtable + 4 * kSupportSlot, AddressOf(guest::world::routine::HullGetExtremePoint));
  Guest& g = env.g();
  const auto put = [&](u32 at, const V& v, float w = 0) {
    for (u32 i = 0; i < 3; ++i) g.Write<float>(at + 4 * i, v[i]);
    g.Write<float>(at + 12, w);
  };

  std::mt19937 rng(145);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), angle(-3.14159f, 3.14159f), place(-1.2f, 1.2f);
  struct GuestPair {
    u32 a, b, ta, tb;
  };
  std::vector<HostHull> host(2 * kPairs);
  std::vector<GuestPair> guest(kPairs);
  const auto make = [&](HostHull& hull, u32& shape, u32& frame) {
    const float a = angle(rng), b = angle(rng), ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    // Two rotations combined, so the axes stay orthonormal; a = b = 0 gives the identity. Braced
    // initialisers run left to right, so the position is drawn in x, y, z order.
    hull.rows = {V{ca, sa * cb, sa * sb}, V{-sa, ca * cb, ca * sb}, V{0, -sb, cb}, V{place(rng), place(rng), place(rng)}};
    // The block takes 16 + 16 * 12 = 208 bytes. The vertices start 16 bytes in, which leaves room
    // for their count in the word just before them.
    const u32 vertices = env.Alloc(16 + 16 * kVertices) + 16;
    g.Write<u32>(vertices - 4, kVertices);
    for (u32 i = 0; i < kVertices; ++i) {
      hull.vertices[i] = {unit(rng), unit(rng), unit(rng)};
      put(vertices + 16 * i, hull.vertices[i]);
    }
    shape = env.Alloc(sizeof(ConvexHullShape));
    g.Write<u32>(shape, kHullVtable);
    g.Write<u32>(shape + offsetof(ConvexHullShape, vertices), vertices);
    frame = env.Alloc(64);
    for (u32 i = 0; i < 4; ++i) put(frame + 16 * i, hull.rows[i], i == 3 ? 1.0f : 0.0f);
  };
  for (u32 i = 0; i < kPairs; ++i) make(host[2 * i], guest[i].a, guest[i].ta), make(host[2 * i + 1], guest[i].b, guest[i].tb);
  const V first = {1, 0, 0};
  const u32 direction = env.Alloc(16), outs = env.Alloc(96);
  put(direction, first);

  u32 guest_hits = 0, host_hits = 0;
  // Arguments 0 to 7 go in the call itself, while 8 to 10 are written to the stack frame once and
  // serve the whole round. The pairs share one outs block, as only the returned value is counted.
  auto guest_round = [&] {
    GuestFrame frame(g, StackArgumentFrameLocals(10));
    WriteStackArgument<u32>(g, frame, 8, 0u);
    WriteStackArgument<u32>(g, frame, 9, outs + 64);
    WriteStackArgument<u32>(g, frame, 10, 0u);
    for (const GuestPair& p : guest)
      guest_hits += g.Call(guest::world::routine::GjkIntersect, p.a, p.b, p.ta, p.tb, direction, 0u, s32(100), outs);
  };
  auto host_round = [&] {
    for (u32 i = 0; i < kPairs; ++i) host_hits += HostIntersect(host[2 * i], host[2 * i + 1], first);
  };
  guest_round();
  host_round();
  // The two round differently (the fused steps, the library's normalise), so
  // a pair at a tie may go either way; more than a few in a thousand is a fault.
  const u32 apart = guest_hits > host_hits ? guest_hits - host_hits : host_hits - guest_hits;
  // 10,000 / 1000 allows a gap of 10, and 11 fails. No hits or all hits also fail, since the input
  // would then exercise one outcome only.
  if (apart > kPairs / 1000 || guest_hits == 0 || guest_hits == kPairs) {
    std::fprintf(stderr, "the queries disagree: %u overlapping pairs by the guest query, %u by the host query\n",
                 guest_hits, host_hits);
    return bench::kRunFailed;
  }
  // Saved here because the timed rounds go on adding to guest_hits.
  const u32 overlapping = guest_hits;
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("GjkIntersect, %u hull pairs (%u overlapping): %10.1f ns per pair\n", kPairs, overlapping, r.a_ns / kPairs);
  std::printf("host query over native structs:        %10.1f ns per pair\n", r.b_ns / kPairs);
  return bench::Report("guest query / host query", r, bench::AtMost(4.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::world::collision

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::world::collision::kAbout, 21,
                                        corvale::guest::world::collision::Run);
}
