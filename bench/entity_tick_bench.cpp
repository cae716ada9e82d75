// The tick of a world entity tree of 1,000 entities against a bare loop of
// as many state-tick calls (see kAbout).
//   build/default/bench/corvale_bench_entity_tick [trials]
#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include <smmintrin.h>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/host_entities.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/flow/world_entity.h"

namespace corvale::guest::script {
namespace {

constexpr char kAbout[] =
    "PropagateTick over 1,000 world entities in four levels (1, 9, 90 and 900: each level's children\n"
    "collected, tested for their parent and flag, and entered with the tick scaled again), against a bare\n"
    "loop of 1,000 slot-15 state ticks through g.CallVirtual: what the tree walk costs beside a call per\n"
    "entity. Goal: at most 2 times the loop, and at most 2 times its host twin: the same walk over a tree of\n"
    "host entities laid out as the guest's (each entity's 1,024 bytes, its state and its state list one\n"
    "after another, each word the walk reads in the same line), whose root's state ticks through a function\n"
    "pointer.";

// Run lays the state's call table here, and each guest state's first word points to it.
constexpr u32 kStateVtable = 0x82007000;
constexpr u32 kEntities = 1000;

// Slot 15 of the states: counts its ticks in the state's +8.
void CountTick(Guest& g, u32 state, s32 tick) { g.Write<s32>(state + 8, g.Read<s32>(state + 8) + tick); }
// Binds CountTick to the address that Run writes into the state-tick slot; the two literals must
// stay equal, or CallVirtual would not land here.
GUEST_FUNCTION(0x82100000, CountTick);

// ---- Host twin ----------------------------------------------------------------

using bench::HostEntity;
using bench::HostState;
using bench::HostStateList;

// An entity with its state and the state's list, as the guest allocates them.
struct HostEntityBlock {
  HostEntity entity;
  HostState state;
  HostStateList list;
};
// Pins the block at 1,056 bytes, so a field that makes it grow stops the build instead of quietly
// changing the memory the twin walks.
static_assert(sizeof(HostEntityBlock) == 1024 + 16 + 16);
// Host pointers are wider than guest words, so offsets may differ while the 64-byte line may not:
// offsets 130 and 190 both give 130 / 64 = 190 / 64 = 2 and pass, 190 and 194 do not.
#define SAME_LINE(host, guest) \
  static_assert(offsetof(HostEntity, host) / 64 == offsetof(flow::WorldObject, guest) / 64 && offsetof(HostEntity, host) < 1024)
SAME_LINE(flags, flags);
SAME_LINE(selected_child, selected_child);
SAME_LINE(time_scale, time_scale);
SAME_LINE(child_records, child_records);
SAME_LINE(parent, parent);
SAME_LINE(first_child, first_child);
SAME_LINE(next_sibling, next_sibling);
#undef SAME_LINE

[[gnu::noinline]] void HostCountTick(HostState& state, s32 tick) { state.ticks += tick; }

// Truncates toward zero: tick 3 at scale 0.5 gives 1.5, then 1. The conversion instruction answers
// the smallest s32 for NaN and for products out of range, so that one value goes on to
// SaturatingIndex, as does a product that really equals it.
s32 HostScaledTick(s32 tick, float scale) {
  const float product = static_cast<float>(tick) * scale;
  const s32 truncated = _mm_cvttss_si32(_mm_set_ss(product));
  if (truncated != std::numeric_limits<s32>::min()) [[likely]] return truncated;
  return SaturatingIndex(product);
}

// Clears the entity's ticked mark, ticks the selected state if the entity has no parent, then
// enters the children with the scaled tick. Scales therefore compound: tick 8 under two levels of
// scale 0.5 becomes 4, then 2.
void HostPropagateTick(HostEntity& e, s32 tick) {
  const u32 flags = e.flags;
  const float scale = e.time_scale;
  const s32 i = e.selected_child;
  const HostStateList* const list = e.child_records;
  // A missing list, a negative index or an index at or past the count gives no state. Here i = 0
  // and count = 1 pick the single element.
  HostState* const state = list != nullptr && i >= 0 && static_cast<u32>(i) < list->count ? (&list->element)[i] : nullptr;
  const HostEntity* const parent = e.parent;
  const HostEntity* first = e.first_child;
  e.flags = flags & ~flow::kEntityTickedMark;
  const s32 scaled = HostScaledTick(tick, scale);
  if (state != nullptr && parent == nullptr) {
    state->tick(*state, scaled);
    // The state's tick is called through a pointer and may change the children, so the value read
    // before it is not reused.
    first = e.first_child;
  }
  if (first == nullptr) return;
  const bench::HostChildRing<HostEntity> children(e, flow::kMaxChildRing, flow::kMaxEntityDepth);
  for (size_t c = 0; c < children.size(); ++c) {
    HostEntity& child = *children[c];
    if (child.parent != &e || (child.flags & flow::kEntityPropagates) == 0) continue;
    // A child always has a parent, so its state would not tick; without children, clearing the
    // mark is all that a call would do. This spares a call for each of the 900 leaves.
    if (child.first_child == nullptr) {
      child.flags = child.flags & ~flow::kEntityTickedMark;
    } else {
      HostPropagateTick(child, scaled);
    }
  }
}

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  for (u32 i = 0; i < 24; ++i) env.PutTitle<u32>(kStateVtable + 4 * i, i == flow::kSlotStateTick ? 0x82100000 : 0);

  std::vector<u32> entities, states;
  // The host blocks, placed in their lines as the guest's first entity is.
  std::optional<bench::HostRecords<HostEntityBlock>> host_blocks;
  // Builds one entity on both sides at the same index, which entities, states and host_blocks
  // share. A parent must be made before its children, because its index is looked up in entities.
  const auto make = [&](u32 parent) {
    const u32 e = env.Alloc(1024);
    const u32 state = env.Alloc(16);
    // Waits for the first guest entity, since the placement of the host blocks is derived from its
    // address.
    if (!host_blocks) host_blocks.emplace(kEntities, e);
    HostEntityBlock& block = (*host_blocks)[entities.size()];
    HostEntity& he = block.entity;
    HostState& hs = block.state;
    hs.tick = &HostCountTick;
    block.list.count = 1;
    block.list.element = &hs;
    he.flags = flow::kEntityPropagates;
    he.child_records = &block.list;
    he.selected_child = 0;
    if (parent != 0) {
      const size_t p = static_cast<size_t>(std::find(entities.begin(), entities.end(), parent) - entities.begin());
      bench::HostAdopt((*host_blocks)[p].entity, he);
    }
    g.Write<u32>(state, kStateVtable);
    g.Write<u32>(e + offsetof(flow::WorldObject, flags), flow::kEntityPropagates);
    // With scale 1 a tick of 1 stays 1 at each level, so the counts checked below are exact.
    g.Write<float>(e + offsetof(flow::WorldObject, time_scale), 1.0f);
    // The list's address points past its count: the count sits at list - 4 and the elements start
    // at list.
    const u32 list = env.Alloc(8) + 4;
    g.Write<u32>(list - 4, 1);
    g.Write<u32>(list, state);
    g.Write<u32>(e + offsetof(flow::WorldObject, child_records), list);
    g.Write<s8>(e + offsetof(flow::WorldObject, selected_child), 0);
    g.Write<u32>(e + offsetof(flow::WorldObject, parent), parent);
    if (parent != 0) {
      const u32 first = g.Read<u32>(parent + offsetof(flow::WorldObject, first_child));
      // Siblings form a ring. A first child points to itself; later ones go in right after it, so
      // adding A, B, C gives the ring A, C, B.
      if (first == 0) {
        g.Write<u32>(parent + offsetof(flow::WorldObject, first_child), e);
        g.Write<u32>(e + offsetof(flow::WorldObject, next_sibling), e);
      } else {
        g.Write<u32>(e + offsetof(flow::WorldObject, next_sibling), g.Read<u32>(first + offsetof(flow::WorldObject, next_sibling)));
        g.Write<u32>(first + offsetof(flow::WorldObject, next_sibling), e);
      }
    }
    entities.push_back(e);
    states.push_back(state);
    return e;
  };
  const u32 top = make(0);
  std::vector<u32> level{top};
  // 1 + 9 + 90 + 900 = 1,000 entities.
  for (const u32 fan : {9u, 10u, 10u}) {
    std::vector<u32> next;
    for (const u32 parent : level) {
      for (u32 i = 0; i < fan; ++i) next.push_back(make(parent));
    }
    level = next;
  }
  if (entities.size() != kEntities) return bench::kRunFailed;

  auto tick_round = [&] { flow::PropagateTick(g, top, 1); };
  auto twin_round = [&] { HostPropagateTick(host_blocks->front().entity, 1); };
  auto loop_round = [&] {
    for (const u32 s : states) g.CallVirtual(s, flow::kSlotStateTick, 1u);
  };
  // Marks the last leaf on both sides, so that finding the mark cleared afterwards shows the walk
  // reached the deepest level.
  g.Write<u32>(entities.back() + offsetof(flow::WorldObject, flags), flow::kEntityPropagates | flow::kEntityTickedMark);
  host_blocks->back().entity.flags |= flow::kEntityTickedMark;
  tick_round();
  loop_round();
  twin_round();
  // The root's state counts 2, one from the tree and one from the loop; the last leaf's counts 1,
  // from the loop alone. The twin's root counts 1, as the loop touches guest states only.
  if (g.Read<s32>(states.front() + 8) != 2 || g.Read<s32>(states.back() + 8) != 1 ||
      (g.Read<u32>(entities.back() + offsetof(flow::WorldObject, flags)) & flow::kEntityTickedMark) != 0 ||
      host_blocks->front().state.ticks != 1 || (host_blocks->back().entity.flags & flow::kEntityTickedMark) != 0) {
    std::fprintf(stderr, "the tick did not reach the tree as expected\n");
    return bench::kRunFailed;
  }
  const int rounds = bench::RoundsLasting(loop_round);
  const auto ratio = bench::MedianRatio(tick_round, loop_round, rounds, trials);
  const auto twin = bench::MedianRatio(tick_round, twin_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("entity tree tick, %u entities: %10.1f ns per tick\n", kEntities, ratio.a_ns);
  std::printf("bare slot-15 loop, %u calls: %10.1f ns per round\n", kEntities, ratio.b_ns);
  std::printf("host twin of the tick:       %10.1f ns per tick\n", twin.b_ns);
  // Both goals are reported before they are combined, so missing one does not hide the other's
  // result.
  const bool twin_met = bench::Report("entity tree tick / host twin", twin, bench::AtMost(2.0));
  const bool met = bench::Report("entity tree tick / bare loop", ratio, bench::AtMost(2.0));
  return met && twin_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
