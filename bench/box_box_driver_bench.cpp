// CollideBoxBox against the same separating-axis test as plain host code
// (see kAbout).
//   build/default/bench/corvale_bench_box_box_driver [trials]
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
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::collision {
namespace {

// The pairs are drawn among a set of boxes small enough that both sides' data
// stay in a core's own cache, as a contact pass meets the boxes its broad
// phase has just walked, so that a pair's time is the test's own work. With
// two boxes of their own a pair (6.4 MB of guest records, 1.3 MB of host
// structs) the data outgrew that cache, and the guest side, which reads more
// than twice the host's lines a box, swung by up to a third from one process
// to the next, with huge pages or without and with the addresses fixed. Ten
// thousand pairs are too many for the branch predictors to learn their
// outcomes round after round, as they learn a thousand.
constexpr u32 kBoxes = 1000, kPairs = 10000;

constexpr char kAbout[] =
    "CollideBoxBox over 10,000 random pairs among 1,000 random boxes in guest memory (about a third of them\n"
    "apart), called through its guest address, against the same separating-axis test written as plain host\n"
    "code over native structs (the 15 axes in the same order, the same box projection, overlap rule and\n"
    "least-overlap record). The contact features and the pair dispatch after the axes do nothing on either\n"
    "side. Goal: at most 2.7 times the host test.";
constexpr u32 kShapeVtable = 0x82003500, kFeatureStandIn = 0x820C0178;

void NoFeature(PPCContext& ctx, u8*) { ctx.r3.u64 = 0; }
HOST_OVERRIDE(0x820C0178, NoFeature);
HOST_OVERRIDE(0x820C0FE8, NoFeature);

using V = std::array<float, 3>;
float Dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V Cross(const V& a, const V& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

struct HostBox {
  V half;
  std::array<V, 4> rows;
};

__attribute__((noinline)) void HostContacts(const V& normal, float depth, u32& made) {
  made += normal[0] + depth != 12345.0f ? 1 : 0;
}

u32 HostCollideBoxBox(const HostBox& a, const HostBox& b, u32& made) {
  float best = 1e30f;
  V best_normal{};
  const auto project = [](const HostBox& s, const V& n, float& c, float& lo, float& hi) {
    c = Dot(s.rows[3], n);
    float reach = std::fabs(Dot(s.rows[2], n)) * s.half[2];
    reach = std::fabs(Dot(s.rows[1], n)) * s.half[1] + reach;
    reach = std::fabs(Dot(s.rows[0], n)) * s.half[0] + reach;
    lo = c - reach;
    hi = c + reach;
  };
  const auto separates = [&](const V& n) {
    float ca, la, ha, cb, lb, hb;
    project(a, n, ca, la, ha);
    project(b, n, cb, lb, hb);
    const float d1 = ha - lb, d2 = hb - la;
    if (d1 < 0 || d2 < 0) return true;
    const float m = d2 > d1 ? d1 : d2;
    if (m < best) {
      best = m;
      best_normal = cb > ca ? n : V{-n[0], -n[1], -n[2]};
    }
    return false;
  };
  for (int i = 0; i < 3; ++i) {
    if (separates(a.rows[i])) return 0;
  }
  for (int i = 0; i < 3; ++i) {
    if (separates(b.rows[i])) return 0;
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      V n = Cross(b.rows[j], a.rows[i]);
      const float length = std::sqrt(Dot(n, n));
      if (length == 0) continue;
      for (float& x : n) x /= length;
      if (separates(n)) return 0;
    }
  }
  HostContacts(best_normal, best, made);
  return 1;
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  math::testing::PutMathTitleData(env);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1e30f);
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kSignMask + 4 * i, 0x80000000u);
  const u32 yzx[4] = {1, 2, 0, 3}, zxy[4] = {2, 0, 1, 3};
  for (u32 lane = 0; lane < 4; ++lane) {
    for (u32 byte = 0; byte < 4; ++byte) {
      env.PutTitle<u8>(guest::core::title::kRotateYzx + 4 * lane + byte, u8(4 * yzx[lane] + byte));
      env.PutTitle<u8>(guest::core::title::kRotateZxy + 4 * lane + byte, u8(4 * zxy[lane] + byte));
    }
  }
  for (u32 s = 0; s < 40; ++s) env.PutTitle<u32>(kShapeVtable + 4 * s, kFeatureStandIn);
  Guest& g = env.g();
  const auto put = [&](u32 at, const V& v, float w = 0) {
    for (u32 i = 0; i < 3; ++i) g.Write<float>(at + 4 * i, v[i]);
    g.Write<float>(at + 12, w);
  };

  std::mt19937 rng(144);
  std::uniform_real_distribution<float> extent(0.3f, 1.5f), angle(-3.14159f, 3.14159f), place(-1.5f, 1.5f);
  struct GuestBox {
    u32 shape, frame;
  };
  struct GuestPair {
    u32 a, b, ta, tb;
  };
  std::vector<HostBox> host(kBoxes);
  std::vector<GuestBox> boxes(kBoxes);
  for (u32 i = 0; i < kBoxes; ++i) {
    HostBox& box = host[i];
    const float a = angle(rng), b = angle(rng), ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    box = {{extent(rng), extent(rng), extent(rng)},
           {V{ca, sa * cb, sa * sb}, V{-sa, ca * cb, ca * sb}, V{0, -sb, cb}, V{place(rng), place(rng), place(rng)}}};
    boxes[i].shape = env.Alloc(256);
    g.Write<u32>(boxes[i].shape, kShapeVtable);
    put(boxes[i].shape + offsetof(BoxShape, extents), box.half);
    boxes[i].frame = env.Alloc(64);
    for (u32 r = 0; r < 4; ++r) put(boxes[i].frame + 16 * r, box.rows[r], r == 3 ? 1.0f : 0.0f);
  }
  std::uniform_int_distribution<u32> pick(0, kBoxes - 1);
  std::vector<std::array<u32, 2>> pairs(kPairs);
  std::vector<GuestPair> guest(kPairs);
  for (u32 i = 0; i < kPairs; ++i) {
    u32 x = pick(rng), y = pick(rng);
    while (y == x) y = pick(rng);
    pairs[i] = {x, y};
    guest[i] = {boxes[x].shape, boxes[y].shape, boxes[x].frame, boxes[y].frame};
  }
  const u32 list = env.Alloc(sizeof(ContactList));

  u32 guest_hits = 0, host_hits = 0, made = 0;
  auto guest_round = [&] {
    for (const GuestPair& p : guest) guest_hits += g.Call(guest::world::routine::CollideBoxBox, p.a, p.b, p.ta, p.tb, list) & 0xFF;
  };
  auto host_round = [&] {
    for (const auto& [x, y] : pairs) host_hits += HostCollideBoxBox(host[x], host[y], made);
  };
  guest_round();
  host_round();
  // The two round differently (fused steps, the reciprocal square root), so a
  // pair at a tie may go either way; more than a few in a thousand is a fault.
  const u32 apart = guest_hits > host_hits ? guest_hits - host_hits : host_hits - guest_hits;
  if (apart > kPairs / 1000 || guest_hits == 0 || guest_hits == kPairs) {
    std::fprintf(stderr, "the tests disagree: %u overlapping pairs by the guest driver, %u by the host test\n",
                 guest_hits, host_hits);
    return bench::kRunFailed;
  }
  const u32 overlapping = guest_hits;
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("CollideBoxBox, %u pairs of %u boxes (%u overlapping): %10.1f ns per pair\n", kPairs, kBoxes, overlapping,
              r.a_ns / kPairs);
  std::printf("host separating-axis test over native structs:  %10.1f ns per pair\n", r.b_ns / kPairs);
  return bench::Report("guest driver / host test", r, bench::AtMost(2.7)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::world::collision

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::world::collision::kAbout, 21,
                                        corvale::guest::world::collision::Run);
}
