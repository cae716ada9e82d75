// The object-set loop over every world object against a bare loop of the
// same body calls (see kAbout).
//   build/default/bench/corvale_bench_object_loop [trials]
#include <cstdio>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/spare_code_addresses.h"
#include "guest/kit/binding.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/core/title_data.h"
#include "guest/script/commands/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {
namespace {

constexpr char kAbout[] =
    "ObjectSetLoopOp::Execute with selection kind 3 (every object passes) over 1,000 world objects whose\n"
    "body is one element with an empty evaluate, against a bare loop of 1,000 guest calls to the same\n"
    "empty body through the lookup table: what the loop record, the world list's walk, the filter and the\n"
    "frame's body run cost per object. Goal: at most 3 times the bare loop.";

constexpr u32 kObjects = 1000;
constexpr u32 kSetLoopBody = 44;

u64 g_body_calls = 0;
void EmptyBody(PPCContext&, u8*) { ++g_body_calls; }

int Run(int trials) {
  const auto [kBodyAddress] = bench::SpareCodeAddresses<1>();
  const BindingRecord extra[] = {
      {kBodyAddress, BindingKind::kBody, {}, 0, 0, EmptyBody, "EmptyBody", "empty loop body", __FILE__, nullptr, nullptr},
  };
  guest::testing::GuestEnvironment env(extra);
  Guest& g = env.g();
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);

  // The body: one element whose evaluate is the empty body; its link ends
  // the chain through the elements' own link getter.
  const u32 vtable = env.Alloc(4 * 32);
  g.Write<u32>(vtable + 4 * kSlotEvaluate, kBodyAddress);
  g.Write<u32>(vtable + 4 * kSlotGetNext, AddressOf(guest::script::routine::ElementGetNext));
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, vtable);
  const u32 op = env.Alloc(128);
  g.Write<u32>(op + 12, 3);
  g.Write<u32>(op + kSetLoopBody, element);

  // The evaluation frame the loop runs in, and the world list.
  const u32 frame = env.Alloc(sizeof(EvaluationFrame));
  const u32 status = env.Alloc(sizeof(FloatParamRecord));
  g.Write<u32>(frame + offsetof(EvaluationFrame, record), status);
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
  for (u32 i = 0; i < kObjects; ++i) {
    g.Write<u32>(guest::script::title::kWorldObjectTable + 4 * i, env.Alloc(512));
  }
  g.Write<s32>(guest::script::title::kWorldObjectCount, static_cast<s32>(kObjects));

  auto loop_round = [&] { g.Call(routine::ObjectSetLoopOpExecute, op); };
  auto bare_round = [&] {
    for (u32 i = 0; i < kObjects; ++i) g.CallAt(kBodyAddress);
  };
  // Each side runs the body once per object and round.
  g_body_calls = 0;
  loop_round();
  const u64 loop_calls = g_body_calls;
  g_body_calls = 0;
  bare_round();
  if (loop_calls != kObjects || g_body_calls != kObjects || g.Read<u32>(status) != 0) {
    std::fprintf(stderr, "the loop ran the body %llu times, the bare loop %llu, for %u objects (status %08X)\n",
                 static_cast<unsigned long long>(loop_calls), static_cast<unsigned long long>(g_body_calls), kObjects,
                 g.Read<u32>(status));
    return bench::kRunFailed;
  }
  const int rounds = bench::RoundsLasting(bare_round);
  const auto result = bench::MedianRatio(loop_round, bare_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("ObjectSetLoopOp kind 3, %u objects: %10.1f ns per run (%.1f ns each)\n", kObjects, result.a_ns,
              result.a_ns / kObjects);
  std::printf("bare body calls, %u:               %10.1f ns per round (%.1f ns each)\n", kObjects, result.b_ns,
              result.b_ns / kObjects);
  return bench::Report("set loop / bare body calls", result, bench::AtMost(3.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script::commands

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::commands::kAbout, 101,
                                        corvale::guest::script::commands::Run);
}
