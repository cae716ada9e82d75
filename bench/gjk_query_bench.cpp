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
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {
namespace {

constexpr u32 kPairs = 10000, kVertices = 12;

constexpr char kAbout[] =
    "GjkIntersect over 10,000 random convex hull pairs (12 vertices each, rotated and placed; about half\n"
    "overlapping) in guest memory, the hulls answering support queries through their own extreme-point\n"
    "routine, against the same query written as plain host code over native structs (the same simplex\n"
    "cases, candidates and order of tests, the same support search). Goal: at most 4 times the host query.";
constexpr u32 kHullVtable = 0x82003500, kSupportSlot = 39;

using V = std::array<float, 3>;
float Dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V Sub(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V Add(const V& a, const V& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V Scale(const V& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
V Cross(const V& a, const V& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
V Perp(const V& e, const V& v) { return Cross(e, Cross(v, e)); }
V Neg(const V& a) { return {-a[0], -a[1], -a[2]}; }
float Normalise(V& v) {
  const float l = std::sqrt(Dot(v, v));
  if (l > 0) v = Scale(v, 1 / l);
  return l;
}
float Clamp(float t, float l) { return t <= 0 ? 0 : (t >= l ? l : t); }
V Nearest(const V& p, const V& q) {
  V e = Sub(q, p);
  const float l = Normalise(e);
  return Add(p, Scale(e, Clamp(Dot(Neg(p), e), l)));
}

struct HostHull {
  std::array<V, kVertices> vertices;
  std::array<V, 4> rows;  // axes, then position
  V Support(const V& d) const {
    const V local = {Dot(d, rows[0]), Dot(d, rows[1]), Dot(d, rows[2])};
    u32 k = 0;
    float best = Dot(vertices[0], local);
    for (u32 i = 1; i < kVertices; ++i) {
      const float s = Dot(vertices[i], local);
      if (s > best) best = s, k = i;
    }
    V p = rows[3];
    for (u32 lane = 0; lane < 3; ++lane) p = Add(p, Scale(rows[lane], vertices[k][lane]));
    return p;
  }
};

struct Simplex {
  std::array<V, 4> p;
  int n = 0;
};

V Support(const HostHull& a, const HostHull& b, V d) {
  Normalise(d);
  return Sub(a.Support(d), b.Support(Neg(d)));
}

void Triangle(Simplex& s, V& d) {
  const V c = s.p[0], b = s.p[1], a = s.p[2], ao = Neg(a), ab = Sub(b, a), ac = Sub(c, a), n = Cross(ac, ab);
  auto ab_step = [&] {
    if (Dot(ab, ao) > 0) {
      s.p[0] = b, s.p[1] = a, s.n = 2;
      d = Perp(ab, ao);
    } else {
      s.p[0] = a, s.n = 1;
      d = ao;
    }
  };
  if (Dot(Cross(ac, n), ao) > 0) {
    if (Dot(ac, ao) > 0) {
      s.p[1] = a, s.n = 2;
      d = Perp(ac, ao);
    } else {
      ab_step();
    }
  } else if (Dot(Cross(n, ab), ao) > 0) {
    ab_step();
  } else if (Dot(n, ao) > 0) {
    d = n;
  } else {
    s.p[0] = b, s.p[1] = c;
    d = Neg(n);
  }
}

bool Tetrahedron(Simplex& s, V& d) {
  const V dd = s.p[0], c = s.p[1], b = s.p[2], a = s.p[3], ao = Neg(a);
  float best = Dot(a, a);
  Simplex kept;
  kept.p[0] = a, kept.n = 1;
  V heading = ao;
  for (const V& x : {b, c, dd}) {
    V e = Sub(x, a);
    const float l = Normalise(e);
    const V p = Add(a, Scale(e, Clamp(Dot(ao, e), l)));
    if (Dot(p, p) < best) {
      best = Dot(p, p);
      kept.p[0] = x, kept.p[1] = a, kept.n = 2;
      heading = Perp(e, ao);
    }
  }
  bool inside = true;
  const std::array<std::array<V, 2>, 3> faces = {{{dd, c}, {b, dd}, {c, b}}};
  for (const auto& [x0, x1] : faces) {
    const V e0 = Sub(x0, a), e1 = Sub(x1, a), n = Cross(e0, e1);
    if (Dot(n, ao) <= 0) continue;
    const float d00 = Dot(e0, e0), d11 = Dot(e1, e1), d01 = Dot(e0, e1), den = d00 * d11 - d01 * d01;
    if (den == 0) continue;
    inside = false;
    const float r = 1 / den, v = r * (d11 * Dot(e0, ao) - d01 * Dot(e1, ao)), w = r * (d00 * Dot(e1, ao) - d01 * Dot(e0, ao)),
                u = 1 - w - v;
    V p;
    if (u >= 0 && v >= 0 && w >= 0) p = Add(Add(Scale(a, u), Scale(x0, v)), Scale(x1, w));
    else if (u >= 0 && v >= 0) p = Nearest(a, x0);
    else if (v > 0 && w >= 0) p = Nearest(x0, x1);
    else if (v > 0) p = u >= 0 ? a : x0;
    else if (w < 0) p = u >= 0 ? a : (v < 0 ? x1 : x0);
    else if (u < 0) p = v < 0 ? x1 : x0;
    else p = Nearest(x1, a);
    if (Dot(p, p) < best) {
      best = Dot(p, p);
      kept.p[0] = x0, kept.p[1] = x1, kept.p[2] = a, kept.n = 3;
      heading = n;
    }
  }
  if (inside) return true;
  s = kept;
  d = heading;
  if (s.n == 3) Triangle(s, d);
  return false;
}

__attribute__((noinline)) u32 HostIntersect(const HostHull& a, const HostHull& b, const V& first) {
  Simplex s;
  s.p[0] = Support(a, b, first), s.n = 1;
  V d = Neg(s.p[0]);
  for (int k = 0; k < 100; ++k) {
    const V w = Support(a, b, d);
    if (Dot(w, d) < 0) return 0;
    s.p[s.n++] = w;
    if (s.n == 2) {
      const V p = s.p[1], q = s.p[0], ab = Sub(q, p), ao = Neg(p);
      if (Dot(ab, ao) > 0) {
        d = Perp(ab, ao);
      } else {
        s.p[0] = p, s.n = 1;
        d = ao;
      }
    } else if (s.n == 3) {
      Triangle(s, d);
    } else if (Tetrahedron(s, d)) {
      return 1;
    }
  }
  return 0;
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  math::testing::PutMathTitleData(env);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1e30f);
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kSignMask + 4 * i, 0x80000000u);
  const u32 yzx[4] = {1, 2, 0, 3}, zxy[4] = {2, 0, 1, 3};
  for (u32 lane = 0; lane < 4; ++lane) {
    for (u32 byte = 0; byte < 4; ++byte) {
      env.PutTitle<u8>(world::title::kGjkRotateFirst + 4 * lane + byte, u8(4 * yzx[lane] + byte));
      env.PutTitle<u8>(world::title::kGjkRotateSecond + 4 * lane + byte, u8(4 * zxy[lane] + byte));
    }
  }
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
    hull.rows = {V{ca, sa * cb, sa * sb}, V{-sa, ca * cb, ca * sb}, V{0, -sb, cb}, V{place(rng), place(rng), place(rng)}};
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
  if (apart > kPairs / 1000 || guest_hits == 0 || guest_hits == kPairs) {
    std::fprintf(stderr, "the queries disagree: %u overlapping pairs by the guest query, %u by the host query\n",
                 guest_hits, host_hits);
    return bench::kRunFailed;
  }
  const u32 overlapping = guest_hits;
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round, 2e6), trials);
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
