// What a guest-to-guest call costs next to a host function-pointer call. A
// call to a declared routine whose body is bound at its address runs the
// typed body directly; a call to an address a host override has taken goes
// through the lookup table and the argument registers, as every call did
// before routines were declared.
//   build/default/bench/corvale_bench_calls [trials]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"

namespace corvale::guest {
namespace {

[[gnu::noinline]] u32 Add(Guest&, u32 a, u32 b) {
  asm volatile("" ::: "memory");
  return a + b;
}
GUEST_FUNCTION(0x82100000, Add);
GUEST_ROUTINE(AddRoutine, 0x82100000, u32(u32 a, u32 b));

[[gnu::noinline]] u32 AddBody(Guest&, u32 a, u32 b) {
  asm volatile("" ::: "memory");
  return a + b;
}
GUEST_FUNCTION(0x82100010, AddBody);
[[gnu::noinline]] u32 AddOverride(Guest& g, u32 a, u32 b) { return AddBody(g, a, b); }
HOST_OVERRIDE(0x82100010, AddOverride);
GUEST_ROUTINE(OverriddenAdd, 0x82100010, u32(u32 a, u32 b));

// The peer: the same body called through a host function pointer the
// compiler cannot see through.
u32 (*volatile host_pointer)(Guest&, u32, u32) = &Add;

constexpr int kCallsPerRound = 1000;

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [trials]\n"
               "Times calls to a declared routine (direct, and at an overridden address through the lookup\n"
               "table) against a host function-pointer call and the table path, each the median of per-trial\n"
               "ratios over `trials` trials (default 101). Goal: a direct call at most 1.2x the host call;\n"
               "an overridden call at most 1.1x the table path.\n",
               program);
  return 2;
}

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  u32 sum = 0;
  auto host = [&] {
    auto* fn = host_pointer;
    for (int i = 0; i < kCallsPerRound; ++i) sum = fn(g, sum, 1);
  };
  auto direct = [&] {
    for (int i = 0; i < kCallsPerRound; ++i) sum = g.Call(AddRoutine, sum, 1u);
  };
  auto table = [&] {
    for (int i = 0; i < kCallsPerRound; ++i) sum = g.CallAt<u32>(0x82100010, sum, 1u);
  };
  auto overridden = [&] {
    for (int i = 0; i < kCallsPerRound; ++i) sum = g.Call(OverriddenAdd, sum, 1u);
  };
  const auto direct_ratio = bench::MedianRatio(direct, host, 2000, trials);
  const auto override_ratio = bench::MedianRatio(overridden, table, 2000, trials);
  if (!bench::NoGuestTraps(env) || sum == 0) return 1;
  const bool direct_met = direct_ratio.median <= 1.2;
  const bool override_met = override_ratio.median <= 1.1;
  std::printf("declared call, body bound: %.2f ns per call, host pointer %.2f ns: ratio %.2f (median of %d trials; "
              "best %.2f, worst %.2f) goal <= 1.2: %s\n",
              direct_ratio.a_ns / kCallsPerRound, direct_ratio.b_ns / kCallsPerRound, direct_ratio.median, trials,
              direct_ratio.best, direct_ratio.worst, direct_met ? "met" : "NOT met");
  std::printf("declared call, address overridden: %.2f ns per call, table path %.2f ns: ratio %.2f goal <= 1.1: %s\n",
              override_ratio.a_ns / kCallsPerRound, override_ratio.b_ns / kCallsPerRound, override_ratio.median,
              override_met ? "met" : "NOT met");
  return direct_met && override_met ? 0 : 1;
}

}  // namespace
}  // namespace corvale::guest

int main(int argc, char** argv) {
  int trials = 101;
  if (argc > 2) return corvale::guest::Usage(argv[0]);
  if (argc == 2) {
    char* end = nullptr;
    const long value = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || value < 3 || value > 100000) return corvale::guest::Usage(argv[0]);
    trials = static_cast<int>(value);
  }
  return corvale::guest::Run(trials);
}
