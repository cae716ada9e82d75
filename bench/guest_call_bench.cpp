// What a guest-to-guest call costs next to a host function-pointer call. A
// call to a declared routine whose body is bound at its address runs the
// typed body directly; a call to an address a host override has taken goes
// through the lookup table and the argument registers, as every call did
// before routines were declared.
//   build/default/bench/corvale_bench_calls [trials]
#include <cstdio>

#include "bench/bench_arguments.h"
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
// compiler cannot see through, read from memory for each call.
u32 (*volatile host_pointer)(Guest&, u32, u32) = &Add;

constexpr int kCallsPerRound = 1000;

constexpr char kAbout[] =
    "Times calls to a declared routine (direct, and at an overridden address through the lookup table) against\n"
    "a host function-pointer call and the table path, 1,000 calls a round. Goals: a direct call at most 1.2x\n"
    "the host call; an overridden call at most 1.1x the table path.";

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  u32 sum = 0;
  // A function-pointer call loads its pointer from memory each time, as a
  // call through a table of functions does.
  auto host = [&] {
    for (int i = 0; i < kCallsPerRound; ++i) sum = host_pointer(g, sum, 1);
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
  const int rounds = bench::RoundsLasting(host);
  const auto direct_ratio = bench::MedianRatio(direct, host, rounds, trials);
  const auto override_ratio = bench::MedianRatio(overridden, table, rounds, trials);
  if (!bench::NoGuestTraps(env) || sum == 0) return bench::kRunFailed;
  std::printf("declared call, body bound: %.2f ns per call; host pointer: %.2f ns per call\n",
              direct_ratio.a_ns / kCallsPerRound, direct_ratio.b_ns / kCallsPerRound);
  const bool direct_met = bench::Report("direct call / host pointer call", direct_ratio, bench::AtMost(1.2));
  std::printf("declared call, address overridden: %.2f ns per call; table path: %.2f ns per call\n",
              override_ratio.a_ns / kCallsPerRound, override_ratio.b_ns / kCallsPerRound);
  const bool override_met = bench::Report("overridden call / table path", override_ratio, bench::AtMost(1.1));
  return direct_met && override_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::kAbout, 101, corvale::guest::Run);
}
