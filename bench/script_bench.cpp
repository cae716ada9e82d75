// A float run of a 64-element chain through EvaluateFloatElement next to a
// bare loop of the same 64 evaluate calls (slot 13, result unused, as the run
// makes them) through g.CallVirtual:
// what the frame, the stop-bit tests and the link calls cost. Goal: the run
// takes at most 1.5 times the loop.
//   build/default/bench/corvale_bench_script
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/model/model.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

constexpr u32 kElementVtable = 0x82007000;
constexpr u32 kElements = 64;

// Slot 13 of the bench elements: counts its runs in the element's +12.
float CountRun(Guest& g, u32 element) {
  g.Write<u32>(element + 12, g.Read<u32>(element + 12) + 1);
  return 0.0f;
}
GUEST_FUNCTION(0x82100000, CountRun);

using bench::BestNanosecondsPerRound;

int Run() {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  std::vector<u32> vtable(21, 0);
  vtable[kSlotEvaluate] = 0x82100000;
  vtable[kSlotGetNext] = AddressOf(guest::script::routine::ElementGetNext);
  for (u32 i = 0; i < vtable.size(); ++i) env.PutTitle<u32>(kElementVtable + 4 * i, vtable[i]);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  g.Write<s32>(guest::core::title::kScriptRunMode, 1);

  const u32 holder = env.Alloc(16);
  std::vector<u32> elements;
  u32 link = holder + kHolderFirstElement;
  for (u32 i = 0; i < kElements; ++i) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e, kElementVtable);
    g.Write<u32>(link, g.Read<u32>(link) | e);
    link = e + 8;
    elements.push_back(e);
  }
  const u32 record = env.Alloc(sizeof(FloatParamRecord));

  constexpr int kRounds = 2000;
  constexpr int kTrials = 50;
  auto chain_round = [&] { g.Call(guest::script::routine::EvaluateFloatElement, holder, 0u, record); };
  auto loop_round = [&] {
    for (const u32 e : elements) g.CallVirtual(e, kSlotEvaluate);
  };
  // The same calls walking the chain's links: the part of the run's cost that
  // is the walk itself.
  auto walk_round = [&] {
    for (u32 e = g.Read<u32>(holder + kHolderFirstElement); e != 0; e = g.Read<u32>(e + 8) & ~kLinkFlagBits) {
      g.CallVirtual(e, kSlotEvaluate);
    }
  };
  const auto [chain, loop] = BestNanosecondsPerRound(chain_round, loop_round, kRounds, kTrials);
  const auto [chain_again, walk] = BestNanosecondsPerRound(chain_round, walk_round, kRounds, kTrials);
  const u32 runs = g.Read<u32>(elements.front() + 12);
  if (runs != g.Read<u32>(elements.back() + 12) || runs != 4u * kTrials * kRounds) {
    std::fprintf(stderr, "the chain did not run every element (%u runs)\n", runs);
    return 1;
  }
  if (!bench::NoGuestTraps(env)) return 1;
  const double ratio = chain / loop;
  std::printf("EvaluateFloatElement, %u elements:  %8.1f ns per run\n", kElements, chain);
  std::printf("bare slot-13 loop,    %u calls:     %8.1f ns per round\n", kElements, loop);
  std::printf("ratio %.3f (goal 1.5: %s)\n", ratio, ratio <= 1.5 ? "met" : "not met");
  std::printf("the same calls following the links: %8.1f ns per round (the run takes %.3f of it)\n", walk,
              std::min(chain, chain_again) / walk);
  return 0;
}

}  // namespace
}  // namespace corvale::guest::script

int main() { return corvale::guest::script::Run(); }
