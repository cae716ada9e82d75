// What a guest-to-guest call costs next to a plain C++ call: typed calls go
// through the guest lookup table in guest memory and the argument registers.
#include <benchmark/benchmark.h>

#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"

namespace corvale::guest {
namespace {

[[gnu::noinline]] u32 Add(Guest&, u32 a, u32 b) { return a + b; }
GUEST_FUNCTION(0x82100000, Add);

[[gnu::noinline]] u32 HostAdd(u32 a, u32 b) {
  benchmark::ClobberMemory();
  return a + b;
}

void DirectCall(benchmark::State& state) {
  u32 sum = 0;
  for (auto _ : state) {
    sum = HostAdd(sum, 1);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(DirectCall);

void TypedGuestCall(benchmark::State& state) {
  testing::GuestEnvironment env;
  u32 sum = 0;
  for (auto _ : state) {
    sum = env.g().Call<u32>(0x82100000, sum, 1u);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(TypedGuestCall);

void IndirectGuestCall(benchmark::State& state) {
  testing::GuestEnvironment env;
  PPCContext& ctx = env.ctx();
  for (auto _ : state) {
    ctx.r4.u64 = 1;
    CallIndirect(ctx, env.base(), 0x82100000, 0x82090004);
    benchmark::DoNotOptimize(ctx.r3.u64);
  }
}
BENCHMARK(IndirectGuestCall);

}  // namespace
}  // namespace corvale::guest

BENCHMARK_MAIN();
