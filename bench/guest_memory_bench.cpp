// What the title's binned arena costs per allocation and free: the small
// exact-bin path, and a mixed workload over every bin kind.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"

namespace corvale::guest::core {
namespace {

void SmallAllocAndFree(benchmark::State& state) {
  guest::testing::GuestEnvironment env;
  testing::HeapWorld world(env);
  const u32 arena = world.ArenaOf(world.NewBinnedHeap(0x100000));
  // Warm the exact bin so that each round takes its head.
  world.Free(arena, world.Alloc(arena, 48));
  for (auto _ : state) {
    const u32 p = world.Alloc(arena, 48);
    world.Free(arena, p);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(SmallAllocAndFree);

void MixedWorkload(benchmark::State& state) {
  guest::testing::GuestEnvironment env;
  testing::HeapWorld world(env);
  const u32 arena = world.ArenaOf(world.NewBinnedHeap(0x1000000));
  std::mt19937 random(7);
  std::vector<u32> sizes(4096);
  for (u32& size : sizes) size = random() % 8 == 0 ? 256 + random() % 60000 : 8 + random() % 248;
  std::vector<u32> live(512, 0);
  size_t step = 0;
  for (auto _ : state) {
    u32& slot = live[step % live.size()];
    if (slot != 0) world.Free(arena, slot);
    slot = world.Alloc(arena, sizes[step % sizes.size()]);
    ++step;
  }
}
BENCHMARK(MixedWorkload);

}  // namespace
}  // namespace corvale::guest::core
BENCHMARK_MAIN();
