// The entity pass and the advance of a world entity tree of 1,000 entities,
// each against a bare loop of as many guest calls to an empty body (see
// kAbout).
//   build/default/bench/corvale_bench_world_entities [trials]
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/spare_code_addresses.h"
#include "guest/core/title_data.h"
#include "guest/kit/handles.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using W = flow::WorldObject;

constexpr char kAbout[] =
    "UpdateWorldEntities over a ring of 1,000 world entities (slot 10 of each, then the purge of an\n"
    "empty update table) and WorldEntity::Advance of the same entities as a tree in three levels (1, 9 and\n"
    "990: owner resolved, ticks and fade factor, the node's slot 30, the child ring collected and each\n"
    "effective child advanced), each against a bare loop of the calls it makes to an empty body: the pass\n"
    "against 1,000 g.CallVirtual calls (slot 10 of each entity), the advance against 1,000 g.CallVirtual\n"
    "calls (slot 30 of each node; a child's advance runs in place while its bound body stands at the\n"
    "address the call would reach, so it makes no call of its own): what the walks cost beside their calls.\n"
    "Goal: at most 3 times the loop.";

constexpr u32 kEntities = 1000;
constexpr u32 kOwnerIndex = 5;

void Nothing(PPCContext&, u8*) {}

int Run(int trials) {
  const auto [kEmpty] = bench::SpareCodeAddresses<1>();
  const BindingRecord extra[] = {
      {kEmpty, BindingKind::kBody, {}, 0, 0, Nothing, "Nothing", "empty body", __FILE__, nullptr, nullptr},
  };
  testing::GuestEnvironment env(extra);
  Guest& g = env.g();
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);

  // One table for the entities and their nodes: slot 10 (update) and slot
  // 30 (node advance) are the empty body.
  const u32 table = env.Alloc(4 * 40);
  std::memset(g.Host(table), 0, 4 * 40);
  g.Write<u32>(table + 4 * 10, kEmpty);
  g.Write<u32>(table + 4 * 30, kEmpty);
  const u32 owner = env.Alloc(256);
  std::memset(g.Host(owner), 0, 256);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * kOwnerIndex, owner);
  const u32 owner_handle = 0x10000 | kOwnerIndex;
  g.Write<u32>(owner + handles::kObjectOffset, owner_handle);

  std::vector<u32> entities;
  const auto make = [&](u32 parent) {
    const u32 e = env.Alloc(flow::kEntitySize);
    std::memset(g.Host(e), 0, flow::kEntitySize);
    g.Write<u32>(e, table);
    g.Write<u32>(e + offsetof(W, part), table);
    g.Write<u32>(e + offsetof(W, attached), owner_handle);
    g.Write<u32>(e + offsetof(W, flags), 0x203);
    g.Write<float>(e + 172, 1.0f);
    g.Write<float>(e + 452, 1.0f);
    g.Write<s8>(e + offsetof(W, selected_child), -1);
    g.Write<u32>(e + offsetof(W, parent), parent);
    if (parent != 0) {
      const u32 first = g.Read<u32>(parent + offsetof(W, first_child));
      if (first == 0) {
        g.Write<u32>(parent + offsetof(W, first_child), e);
        g.Write<u32>(e + offsetof(W, next_sibling), e);
      } else {
        g.Write<u32>(e + offsetof(W, next_sibling), g.Read<u32>(first + offsetof(W, next_sibling)));
        g.Write<u32>(first + offsetof(W, next_sibling), e);
      }
    }
    if (!entities.empty()) g.Write<u32>(entities.back() + offsetof(W, next_in_ring), e);
    entities.push_back(e);
    return e;
  };
  const u32 top = make(0);
  std::vector<u32> middle;
  for (u32 i = 0; i < 9; ++i) middle.push_back(make(top));
  for (u32 i = 0; i < 990; ++i) make(middle[i % 9]);
  g.Write<u32>(entities.back() + offsetof(W, next_in_ring), top);
  g.Write<u32>(script::title::kObjectRing, top);
  g.Write<s32>(script::title::kWorldObjectCount, 0);
  if (entities.size() != kEntities) return bench::kRunFailed;

  auto pass_round = [&] { flow::UpdateWorldEntities(g, 1, 0); };
  auto advance_round = [&] {
    g.Write<u32>(entities.back() + offsetof(W, flags), 0x80203);
    flow::WorldEntityAdvance(g, top, 1);
  };
  auto loop_round = [&] {
    for (const u32 e : entities) g.CallVirtual(e, 10, 1u, 0u);
  };
  // The calls the advance makes: its node's advance, an entity; each child's
  // advance runs in place.
  auto node_loop_round = [&] {
    for (const u32 e : entities) g.CallVirtual(e + offsetof(W, part), 30, 1u);
  };
  // The advance reaches the last entity (its late-update bit cleared).
  advance_round();
  if ((g.Read<u32>(entities.back() + offsetof(W, flags)) & 0x80000) != 0) {
    std::fprintf(stderr, "the advance did not reach the tree as expected\n");
    return bench::kRunFailed;
  }
  pass_round();
  loop_round();
  node_loop_round();
  const int rounds = bench::RoundsLasting(loop_round);
  const auto pass = bench::MedianRatio(pass_round, loop_round, rounds, trials);
  const auto advance = bench::MedianRatio(advance_round, node_loop_round, bench::RoundsLasting(node_loop_round), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("entity pass, %u entities: %10.1f ns per pass\n", kEntities, pass.a_ns);
  std::printf("entity advance, %u entities: %10.1f ns per advance\n", kEntities, advance.a_ns);
  std::printf("bare loop, %u calls: %10.1f ns per round\n", kEntities, pass.b_ns);
  std::printf("bare loop, %u node calls: %10.1f ns per round\n", kEntities, advance.b_ns);
  const bool pass_met = bench::Report("entity pass / bare loop", pass, bench::AtMost(3.0));
  const bool advance_met = bench::Report("entity advance / its node calls", advance, bench::AtMost(3.0));
  return pass_met && advance_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
