// The title's binned arena against the host's malloc and free doing the same
// allocations (see kAbout).
//   build/default/bench/corvale_bench_memory [trials]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"

namespace corvale::guest::core {
namespace {

// Times allocate-and-free work on guest heap arenas and on the C library's heap, in two pairs of
// rounds with kSteps steps a round. Each pair goes through MedianRatio, which gives a time per
// round for either side. Failed allocations on both sides add to one counter that is checked after
// the timing, and a failure or a guest trap ends the run without figures.
constexpr char kAbout[] =
    "What the title's binned arena costs per allocation and free, against the host's malloc and free making\n"
    "the same requests: 1,000 allocations and frees of 48 bytes (the small exact-bin path), and 1,000 steps\n"
    "of a mixed workload over every bin kind (sizes of 8-256 bytes and, one in eight, up to 60 KiB; each\n"
    "step frees the block held in one of 512 slots and allocates the next size there). No goal: figures only.";

constexpr int kSteps = 1000;

// The empty asm takes the pointer as input and clobbers memory, so the compiler must treat the
// block as used and cannot drop the malloc and free pair.
void Keep(const void* p) { asm volatile("" ::"r"(p) : "memory"); }

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  testing::HeapWorld world(env);
  const u32 small_arena = world.ArenaOf(world.NewBinnedHeap(0x100000));
  const u32 mixed_arena = world.ArenaOf(world.NewBinnedHeap(0x1000000));
  // Warm the exact bin so that each round takes its head.
  world.Free(small_arena, world.Alloc(small_arena, 48));
  u32 failed = 0;
  auto guest_small = [&] {
    for (int i = 0; i < kSteps; ++i) {
      const u32 p = world.Alloc(small_arena, 48);
      failed += p == 0;
      world.Free(small_arena, p);
    }
  };
  auto host_small = [&] {
    for (int i = 0; i < kSteps; ++i) {
      void* p = std::malloc(48);
      Keep(p);
      failed += p == nullptr;
      std::free(p);
    }
  };

  std::mt19937 random(7);
  std::vector<u32> sizes(4096);
  // Large sizes run from 256 to 60,255 bytes, small ones from 8 to 255. Drawing them ahead keeps
  // the generator's cost out of the timed loops.
  for (u32& size : sizes) size = random() % 8 == 0 ? 256 + random() % 60000 : 8 + random() % 248;
  std::vector<u32> guest_live(512, 0);
  std::vector<void*> host_live(512, nullptr);
  // The counters carry on across rounds, so blocks stay live from one round to the next. Step 5000
  // uses slot 5000 % 512 = 392 and size entry 5000 % 4096 = 904.
  size_t guest_step = 0, host_step = 0;
  auto guest_mixed = [&] {
    for (int i = 0; i < kSteps; ++i, ++guest_step) {
      u32& slot = guest_live[guest_step % guest_live.size()];
      // Zero marks a slot not yet filled, as on the first pass. The host loop needs no such test,
      // since free accepts a null pointer.
      if (slot != 0) world.Free(mixed_arena, slot);
      slot = world.Alloc(mixed_arena, sizes[guest_step % sizes.size()]);
      failed += slot == 0;
    }
  };
  auto host_mixed = [&] {
    for (int i = 0; i < kSteps; ++i, ++host_step) {
      void*& slot = host_live[host_step % host_live.size()];
      std::free(slot);
      slot = std::malloc(sizes[host_step % sizes.size()]);
      Keep(slot);
      failed += slot == nullptr;
    }
  };
  const auto small = bench::MedianRatio(guest_small, host_small, bench::RoundsLasting(host_small), trials);
  const auto mixed = bench::MedianRatio(guest_mixed, host_mixed, bench::RoundsLasting(host_mixed), trials);
  // Up to 512 host blocks are still held when the timing ends.
  for (void* p : host_live) std::free(p);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  if (failed != 0) {
    std::fprintf(stderr, "%u allocations failed\n", failed);
    return bench::kRunFailed;
  }
  std::printf("48-byte alloc and free: binned arena %.1f ns, malloc and free %.1f ns\n", small.a_ns / kSteps,
              small.b_ns / kSteps);
  bench::Report("binned arena / malloc, 48 bytes", small, bench::NoGoal());
  std::printf("mixed workload step: binned arena %.1f ns, malloc and free %.1f ns\n", mixed.a_ns / kSteps,
              mixed.b_ns / kSteps);
  bench::Report("binned arena / malloc, mixed workload", mixed, bench::NoGoal());
  return bench::kGoalsMet;
}

}  // namespace
}  // namespace corvale::guest::core

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::core::kAbout, 101, corvale::guest::core::Run);
}
