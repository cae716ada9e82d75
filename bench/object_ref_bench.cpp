// EvaluateObjectRef on 10,000 selector-only parameters (a stored handle, an
// empty expression) next to 10,000 bare handle resolutions in host code over
// the same memory: what the parameter walk, the selector and the expression
// cost. Goal: at most 4 times the bare resolutions.
//   build/default/bench/corvale_bench_object_ref
#include <cstdio>
#include <vector>

#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/flow/flow.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {
namespace {

constexpr u32 kParams = 10000;

int Run() {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  std::vector<u32> params;
  std::vector<u32> objects;
  for (u32 i = 0; i < kParams; ++i) {
    const u32 handle = ((i + 1) << 16) | (i + 1);
    const u32 object = env.Alloc(128);
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    const u32 param = env.Alloc(48);
    g.Write<u8>(param + kRefParamSelector + kSelectorKind, 9);
    g.Write<u32>(param + kRefParamSelector + kSelectorHandle, handle);
    params.push_back(param);
    objects.push_back(object);
  }
  u32 found = 0;
  auto evaluate_round = [&] {
    for (const u32 p : params) found += g.Call(guest::script::routine::EvaluateObjectRef, p, 1u) != 0;
  };
  auto bare_round = [&] {
    for (const u32 p : params) found += LiveObject(g, g.Read<u32>(p + kRefParamSelector + kSelectorHandle)) != 0;
  };
  const auto [evaluated, bare] = bench::BestNanosecondsPerRound(evaluate_round, bare_round, 20, 20);
  if (found != 2u * 20 * 20 * kParams) {
    std::fprintf(stderr, "not every parameter resolved (%u)\n", found);
    return 1;
  }
  if (!bench::NoGuestTraps(env)) return 1;
  const double ratio = evaluated / bare;
  std::printf("EvaluateObjectRef, %u parameters: %10.1f ns per round\n", kParams, evaluated);
  std::printf("bare handle resolutions, %u:     %10.1f ns per round\n", kParams, bare);
  std::printf("ratio %.3f (goal 4: %s)\n", ratio, ratio <= 4.0 ? "met" : "not met");
  return 0;
}

}  // namespace
}  // namespace corvale::guest::script::flow

int main() { return corvale::guest::script::flow::Run(); }
