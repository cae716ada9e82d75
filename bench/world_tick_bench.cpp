// RunWorldObjectPasses against a bare loop of the same number of guest calls
// (see kAbout).
//
// The objects are the title's 880 bytes each, allocated one after another.
// (With a power-of-two size such as 1,024 every root lies at the same offset
// in its 4 KiB page, so the passes that read only the roots keep missing the
// same few cache sets and the figure measures that aliasing, not the passes.)
//   build/default/bench/corvale_bench_world_tick [trials]
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/model.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {
namespace {

constexpr char kAbout[] =
    "RunWorldObjectPasses over 2,000 world objects in four levels (500 chains of four), every routine the\n"
    "passes call bound to an empty body, against a bare loop that makes the calls the passes make (counted\n"
    "in a first frame), each a guest call to an empty body through the function table. Where the passes run\n"
    "an object's tick body in place, that tick makes no call, so the loop makes none for it either.\n"
    "Goal: at most 1.5 times the loop.";

constexpr u32 kChains = 500;
constexpr u32 kLevels = 4;
constexpr u32 kObjects = kChains * kLevels;
constexpr u32 kObjectSize = 880;
static_assert(offsetof(WorldObject, timers) + 4 <= kObjectSize);
u64 empty_calls = 0;
void Empty(PPCContext&, u8*) { ++empty_calls; }

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  Guest& g = env.g();
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  const u32 callees[] = {AddressOf(guest::script::routine::FinishObjectTick),      AddressOf(guest::script::routine::FloatParamRecordInit),
                         AddressOf(guest::script::routine::RunObjectBehaviourStep), AddressOf(guest::script::routine::UpdateWorldObject),
                         AddressOf(guest::objects::routine::GetGlobalContext),       AddressOf(guest::effects::routine::PhysicsWorldAdvance),
                         AddressOf(guest::script::routine::ProcessPairEvents),      AddressOf(guest::script::routine::ProcessPendingObjects)};
  for (const u32 callee : callees) {
    const qel::ppc::PPCFuncMapping slot[] = {{callee, 0, &Empty}};
    if (!env.binding().Patch(slot)) return bench::kRunFailed;
  }
  std::vector<u32> roots, objects;
  for (u32 c = 0; c < kChains; ++c) {
    u32 parent = 0;
    for (u32 level = 0; level < kLevels; ++level) {
      const u32 object = env.Alloc(kObjectSize);
      objects.push_back(object);
      g.Write<u32>(object + offsetof(WorldObject, flags), kFlagTicked | kFlagSetUp);
      g.Write<float>(object + offsetof(WorldObject, time_scale), 1.0f);
      g.Write<s8>(object + offsetof(WorldObject, selected_child), -1);
      if (parent == 0) {
        roots.push_back(object);
      } else {
        g.Write<u32>(object + offsetof(WorldObject, parent), parent);
        g.Write<u32>(object + offsetof(WorldObject, next_sibling), object);
        g.Write<u32>(parent + offsetof(WorldObject, first_child), object);
      }
      parent = object;
    }
  }
  for (u32 i = 0; i < roots.size(); ++i) g.Write<u32>(guest::script::title::kWorldObjectTable + 4 * i, roots[i]);
  g.Write<s32>(guest::script::title::kWorldObjectCount, static_cast<s32>(roots.size()));

  // The guest calls of one frame: those to the empty bodies and every
  // object's tick, through the table.
  g.Call(guest::script::routine::RunWorldObjectPasses, 1u);
  for (const u32 object : objects) {
    if (g.Read<s32>(object + offsetof(WorldObject, ticks)) != 1) {
      std::fprintf(stderr, "an object was not ticked exactly once\n");
      return bench::kRunFailed;
    }
  }
  // The calls the passes make: the empty bodies' (a tick run in place makes
  // none of its own).
  const u64 calls_made = empty_calls;
  const auto passes = [&] { g.Call(guest::script::routine::RunWorldObjectPasses, 1u); };
  const auto loop = [&] {
    for (u64 i = 0; i < calls_made; ++i) g.Call(guest::script::routine::FinishObjectTick, roots[i % kChains], 1u);
  };
  const auto r = bench::MedianRatio(passes, loop, bench::RoundsLasting(loop), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("world passes, %u objects in %u levels: %12.1f ns per frame\n", kObjects, kLevels, r.a_ns);
  std::printf("bare loop, the %llu calls the passes make: %12.1f ns per frame\n",
              static_cast<unsigned long long>(calls_made), r.b_ns);
  return bench::Report("world passes / the calls they make", r, bench::AtMost(1.5)) ? bench::kGoalsMet
                                                                                     : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script::flow

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::flow::kAbout, 101, corvale::guest::script::flow::Run);
}
