// The contact solver's impulse kernels against a plain host loop doing the
// same arithmetic (see kAbout).
//   build/default/bench/corvale_bench_contact_kernels [trials]
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/objects/physics/physics.h"

namespace corvale::guest::objects::physics {
namespace {

constexpr u32 kBodies = 2000, kPairs = 5000;

constexpr char kAbout[] =
    "The contact solver's impulse kernels over 5,000 pair records and 2,000 body records in guest memory,\n"
    "called through their guest addresses (each pair uses one of the six kernels in turn), against a plain\n"
    "host loop doing the same arithmetic on host-order floats. Goal: at most 4 times the host loop.";

// The five vectors stand in the same order as at the start of a guest BodyRecord, where Run writes
// vector v, lane k at byte 16 * v + 4 * k and the flags at byte 88.
struct HostBody {
  float v[5][4];
  u32 flags;
};
// The rows of j come in pairs: a row index from kMembers is the one for body a, and the row after
// it is for body b.
struct HostPair {
  u32 a, b;  // b == kBodies: none
  float j[4][4];
  float lambda;
  u32 kernel;
};
// The member table of the kernels: first accumulator and row, second
// accumulator (0: none), its row and flag.
struct Member {
  u32 first, first_row, second, second_row, second_flag;
};
// Kernel 0, for example, adds row 0 to v[0] and row 2 to v[1] for body a, and rows 1 and 3 for
// body b. Zero can mean "none" for the second accumulator because no kernel has v[0] as its
// second.
constexpr Member kMembers[6] = {{0, 0, 1, 2, 0x2}, {2, 0, 4, 2, 0x8000}, {3, 0, 4, 2, 0x8000},
                                {2, 0, 0, 0, 0},   {3, 0, 0, 0, 0},      {4, 2, 0, 0, 0}};

void AddScaled(float* acc, const float* row, float s) {
  for (int k = 0; k < 4; ++k) acc[k] = acc[k] + s * row[k];
}

// Kept out of line so that a round stays a real call in the timing. Pairs share bodies and the
// sums build up in place, so the pair order has to match the guest round for the bits to agree.
__attribute__((noinline)) void HostRound(std::vector<HostBody>& bodies, const std::vector<HostPair>& pairs) {
  for (const HostPair& p : pairs) {
    const Member& m = kMembers[p.kernel];
    const auto side = [&](HostBody& body, float s, u32 row_offset) {
      // Without bit 0x2 a body takes nothing at all, not even the second accumulator; the second
      // flag is a further condition on top of it.
      if ((body.flags & 0x2) == 0) return;
      AddScaled(body.v[m.first], p.j[m.first_row + row_offset], s);
      if (m.second != 0 && (body.flags & m.second_flag) != 0) AddScaled(body.v[m.second], p.j[m.second_row + row_offset], s);
    };
    side(bodies[p.a], p.lambda, 0);
    // Body b gets the opposite impulse through its own row, after body a has been updated. This
    // order matters when a pair draws the same body twice.
    if (p.b != kBodies) side(bodies[p.b], -p.lambda, 1);
  }
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  Guest& g = env.g();
  std::mt19937 rng(5000);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::uniform_int_distribution<u32> body_of(0, kBodies - 1);
  // One body in four has no flags, which exercises the early return, and one has 0x2 without
  // 0x8000, which exercises a skipped second accumulator.
  const u32 flag_choices[4] = {0x2, 0x8002, 0x0, 0x8002};

  std::vector<HostBody> host_bodies(kBodies);
  const u32 guest_bodies = env.Alloc(sizeof(BodyRecord) * kBodies);
  for (u32 i = 0; i < kBodies; ++i) {
    HostBody& b = host_bodies[i];
    b.flags = flag_choices[i % 4];
    for (auto& v : b.v) {
      for (float& f : v) f = value(rng);
    }
    const u32 at = guest_bodies + sizeof(BodyRecord) * i;
    for (u32 v = 0; v < 5; ++v) {
      for (u32 k = 0; k < 4; ++k) g.Write<float>(at + 16 * v + 4 * k, b.v[v][k]);
    }
    g.Write<u32>(at + 88, b.flags);
  }
  std::vector<HostPair> host_pairs(kPairs);
  struct GuestPair {
    u32 a, b, directions, kernel;
    float lambda;
  };
  std::vector<GuestPair> guest_pairs(kPairs);
  const u32 directions = env.Alloc(64 * kPairs);
  for (u32 i = 0; i < kPairs; ++i) {
    HostPair& p = host_pairs[i];
    p.a = body_of(rng);
    // Five and six share no factor, so each of the six kernels meets both the one-body and the
    // two-body form.
    p.b = i % 5 == 0 ? kBodies : body_of(rng);
    // Rounds are never undone, so the accumulators drift further with each one; a lambda of at
    // most about 0.02 keeps every step small.
    p.lambda = value(rng) * 0.01f;
    p.kernel = i % 6;
    const u32 at = directions + 64 * i;
    for (u32 r = 0; r < 4; ++r) {
      for (u32 k = 0; k < 4; ++k) g.Write<float>(at + 16 * r + 4 * k, p.j[r][k] = value(rng));
    }
    // A missing second body is address 0 for the guest but index kBodies for the host.
    guest_pairs[i] = {guest_bodies + static_cast<u32>(sizeof(BodyRecord)) * p.a,
                      p.b == kBodies ? 0 : guest_bodies + static_cast<u32>(sizeof(BodyRecord)) * p.b, at,
                      address::kApplyImpulse[p.kernel], p.lambda};
  }

  auto guest_round = [&] {
    for (const GuestPair& p : guest_pairs) g.CallAt(p.kernel, p.a, p.b, p.directions, p.lambda);
  };
  auto host_round = [&] { HostRound(host_bodies, host_pairs); };
  // One round of each from the same start must agree bit for bit.
  guest_round();
  host_round();
  for (u32 i = 0; i < kBodies; ++i) {
    const u32 at = guest_bodies + sizeof(BodyRecord) * i;
    for (u32 v = 0; v < 5; ++v) {
      for (u32 k = 0; k < 4; ++k) {
        const float guest_value = g.Read<float>(at + 16 * v + 4 * k);
        // Comparing bytes tells 0.0 from -0.0, which == would treat as equal.
        if (std::memcmp(&guest_value, &host_bodies[i].v[v][k], 4) != 0) {
          std::fprintf(stderr, "the kernels disagree at body %u, vector %u, lane %u\n", i, v, k);
          return bench::kRunFailed;
        }
      }
    }
  }
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("impulse kernels, %u pairs over %u bodies: %12.0f ns per frame\n", kPairs, kBodies, r.a_ns);
  std::printf("host loop over host-order floats:          %12.0f ns per frame\n", r.b_ns);
  return bench::Report("impulse kernels / host loop", r, bench::AtMost(4.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::objects::physics

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::objects::physics::kAbout, 101, corvale::guest::objects::physics::Run);
}
