// The entity pass and the advance of a world entity tree of 1,000 entities,
// each against a bare loop of as many guest calls to an empty body (see
// kAbout).
//   build/default/bench/corvale_bench_world_entities [trials]
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <optional>
#include <cstring>
#include <vector>

#include <smmintrin.h>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/host_entities.h"
#include "bench/host_handles.h"
#include "bench/spare_code_addresses.h"
#include "guest/core/title_data.h"
#include "guest/kit/handles.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/model/walks.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

using W = flow::WorldObject;

// Measures two walks over a tree of guest entities, the pass along the entity ring and the
// recursive advance, against bare call loops and against native twins. Run builds the guest
// entities and their host records in step, with the same ring, tree and flags, so both sides do
// equal work. Before timing it runs the walks once and compares call counts and a flag bit, since
// a walk that stopped early would give a flattering figure. The host callees share one call
// counter, and the guest callees are an empty body bound at a spare code address. Only the ratios
// to the twins and the pass against its loop decide the exit code.
constexpr char kAbout[] =
    "UpdateWorldEntities over a ring of 1,000 world entities (slot 10 of each, then the purge of an\n"
    "empty update table) and WorldEntity::Advance of the same entities as a tree in three levels (1, 9 and\n"
    "990: owner resolved, ticks and fade factor, the node's slot 30, the child ring collected and each\n"
    "effective child advanced), each against a bare loop of the calls it makes to an empty body: the pass\n"
    "against 1,000 g.CallVirtual calls (slot 10 of each entity), the advance against 1,000 g.CallVirtual\n"
    "calls (slot 30 of each node; a child's advance runs in place while its bound body stands at the\n"
    "address the call would reach, so it makes no call of its own): what the walks cost beside their calls.\n"
    "Goal for the pass: at most 3 times the loop. Goals against their host twins, the same walks over host\n"
    "entities laid out as the guest's (880-byte records one after another, each word the walks read in the\n"
    "same line), each call the walks make a host call through the entity's or its node's table: the pass at\n"
    "most 3 times, the advance at most 2.5 times. Shown without a goal: the advance against its node calls\n"
    "(host code doing the same work takes several times those calls, so no code meets a goal there), the\n"
    "calls' share of the advance and of its twin, and the advance's sibling-ring walk alone (each parent's\n"
    "ring collected, nothing advanced).";

constexpr u32 kEntities = 1000;
// The owner's slot in the guest handle table, and also the low part of its handle.
constexpr u32 kOwnerIndex = 5;

void Nothing(PPCContext&, u8*) {}

// ---- Host twins ----------------------------------------------------------------

struct HostEntity;
// The entity's table (its update, slot 10) and its node's (the node advance,
// slot 30): one table, as the guest entities and their nodes share one.
struct HostEntityTable {
  void (*update)(HostEntity&, u32, u32);
  void (*node_advance)(HostEntity&, s32);
};
// What an entity's handle resolves to. The advance reads `events`, which stays 0 here, so it
// causes no extra call.
struct HostOwner {
  u32 handle = 0;
  u32 events = 0;
};
// The words of a world entity that the pass and the advance read, laid out as
// the guest's 880-byte record: each in the same 64-byte line as the guest's,
// a host pointer where the guest holds an address. The node's table word is
// the guest node's own (+176), read for the node's call as the guest's is.
struct alignas(16) HostEntity {
  // Host pointers take 8 bytes and need 8-byte alignment, so some words sit a few bytes from the
  // guest's offset; the padding brings the following ones back. After changing a field, adjust the
  // padding so that the checks below still hold.
  const HostEntityTable* table = nullptr;  // +0
  u8 pad8[80];
  u32 attached = 0;  // +88
  u8 pad92[48];
  u32 flags = 0;  // +140
  u8 pad144[4];
  s8 selected_child = -1;  // +148
  u8 pad149[15];
  s32 fade_timer = 0, fade_length = 0;  // +164, +168
  float time_scale = 1.0f;                // +172
  const HostEntityTable* node_table = nullptr;  // +176
  u8 pad184[268];
  float factor = 1.0f;  // +452
  u8 pad456[248];
  u32 node_links = 0;  // +704
  u8 pad708[4];
  u32 float_records = 0;  // +712
  u8 pad716[4];
  u32 block160 = 0;  // +720
  u8 pad724[4];
  const std::vector<u32>* child_records = nullptr;  // +728 (the guest's +724)
  u8 pad736[12];
  u32 motion_record = 0;  // +748
  u8 pad752[24];
  HostEntity* parent = nullptr;        // +776 (the guest's +780)
  HostEntity* first_child = nullptr;   // +784
  HostEntity* next_sibling = nullptr;  // +792
  HostEntity* next_in_ring = nullptr;  // +800 (the guest's +796)
  u8 pad808[72];
};
static_assert(sizeof(HostEntity) == flow::kEntitySize);
// Compares line numbers counted from the start of a record: `parent` at 776 and the guest's at 780
// both give 12, so the shift is accepted.
#define SAME_LINE(host, at) static_assert(offsetof(HostEntity, host) / 64 == (at) / 64)
SAME_LINE(table, 0);
SAME_LINE(attached, offsetof(W, attached));
SAME_LINE(flags, offsetof(W, flags));
SAME_LINE(selected_child, offsetof(W, selected_child));
SAME_LINE(fade_timer, 164);
SAME_LINE(fade_length, 168);
SAME_LINE(time_scale, 172);
SAME_LINE(node_table, offsetof(W, part));
SAME_LINE(factor, 452);
SAME_LINE(node_links, offsetof(W, node_links));
SAME_LINE(float_records, offsetof(W, float_records));
SAME_LINE(block160, offsetof(W, block160));
SAME_LINE(child_records, offsetof(W, child_records));
SAME_LINE(motion_record, offsetof(W, motion_record));
SAME_LINE(parent, offsetof(W, parent));
SAME_LINE(first_child, offsetof(W, first_child));
SAME_LINE(next_sibling, offsetof(W, next_sibling));
SAME_LINE(next_in_ring, offsetof(W, next_in_ring));
#undef SAME_LINE
// kFading covers two bits, and the advance takes either one as fading. The flags 0x203 given to
// each entity include kEffective and kActive but neither fading bit.
constexpr u32 kEffective = 0x1, kActive = 0x200, kFading = 0xC00, kLateUpdate = 0x80000;

// Run compares this count with the number of entities. The increment also gives the empty callees
// an effect, without which the compiler could drop calls to them even though they are not inlined.
u64 host_calls = 0;
[[gnu::noinline]] void HostUpdate(HostEntity&, u32, u32) { ++host_calls; }
[[gnu::noinline]] void HostNodeAdvance(HostEntity&, s32) { ++host_calls; }
[[gnu::noinline]] void HostAttachToOwner(HostEntity&) { ++host_calls; }
// Erases the entries whose kEffective bit is clear and keeps the order of the rest. The index
// stays put after an erase because the next entry slides into its place: with the middle one of
// three cleared, index 1 is looked at twice. The table stays empty in this benchmark, so only the
// test for the end is paid for.
[[gnu::noinline]] void HostPurge(std::vector<HostEntity*>& table) {
  for (size_t i = 0; i < table.size();) {
    if ((table[i]->flags & kEffective) != 0) {
      ++i;
    } else {
      table.erase(table.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}
constexpr HostEntityTable kHostTable{&HostUpdate, &HostNodeAdvance};

// The state of the twin walks: the owners by handle, the first entity of the ring and the table to
// purge. The entities belong to the records made in Run; this holds only pointers to them.
struct HostWorld {
  bench::HostHandleTable<HostOwner> handles;
  HostEntity* ring = nullptr;
  std::vector<HostEntity*> update_table;

  // The entity pass: slot 10 of every entity of the ring, then the purge.
  [[gnu::noinline]] void UpdateEntities(u32 a, u32 b) {
    HostEntity* e = ring;
    // Ends on a null link, on coming back to the first entity, or at the step bound, which stops a
    // ring that never returns to its start. The link is read after the update, so a change made by
    // the update is followed.
    for (u32 steps = 0; e != nullptr && steps < kMaxWalkSteps; ++steps) {
      e->table->update(*e, a, b);
      e = e->next_in_ring;
      if (e == ring) break;
    }
    HostPurge(update_table);
  }

  // Advances one entity and, through AdvanceChildren, its subtree. An unresolved owner or a clear
  // kActive bit ends it before anything is written, and the children are then not reached either.
  void Advance(HostEntity& e, s32 dt) {
    const HostOwner* const owner = handles.Resolve(e.attached);
    if (owner == nullptr || (e.flags & kActive) == 0) return;
    // Run sets this bit on the last entity and later finds it cleared, which proves that the walk
    // got that far.
    e.flags &= ~kLateUpdate;
    const s32 slot = e.selected_child;
    // The tests go from cheap to dependent: a negative index or a missing list must be ruled out
    // before the list's size is read. The index is -1 here, so this is false.
    const bool selected = slot >= 0 && e.child_records != nullptr && static_cast<size_t>(slot) < e.child_records->size();
    const float rate = e.time_scale;
    const float product = static_cast<float>(dt) * rate;
    // The conversion truncates toward zero, so 3 ticks at a rate of 0.5 give 1. The instruction
    // returns the lowest s32 for a value out of range; the next line turns that into the highest
    // one for products of 2^31 or more, while NaN and large negative products keep the lowest.
    s32 ticks = _mm_cvttss_si32(_mm_set_ss(product));
    if (ticks == std::numeric_limits<s32>::min() && product >= 2147483648.0f) ticks = std::numeric_limits<s32>::max();
    float fade = 1.0f;
    if ((e.flags & kFading) != 0) fade = static_cast<float>(e.fade_timer) / static_cast<float>(e.fade_length);
    // Written as a negated equality, though != would treat NaN alike: a NaN fade counts as
    // changed. Here fade and factor are both 1.0, so no attach call is made.
    if (!(fade == e.factor)) {
      e.factor = fade;
      HostAttachToOwner(e);
    }
    // The one call each entity makes with this data, hence 1,000 calls for an advance. It gets the
    // scaled ticks, whereas the children below get the unscaled `dt` and apply their own rate.
    e.node_table->node_advance(e, ticks);
    // One test on the OR of three words replaces three branches; all are 0 here.
    if ((e.node_links | e.float_records | owner->events) != 0) HostAttachToOwner(e);
    if (e.motion_record != 0 && selected) HostAttachToOwner(e);
    if (e.first_child != nullptr) AdvanceChildren(e, dt);
    if (e.block160 != 0) HostAttachToOwner(e);
  }
  [[gnu::noinline]] void AdvanceChildren(HostEntity& e, s32 dt) {
    // The ring is collected before any child advances. Since an advance may change the tree, each
    // child's parent and kEffective bit are tested at its own turn.
    const bench::HostChildRing<HostEntity> children(e, flow::kMaxChildRing, flow::kMaxEntityDepth);
    for (size_t i = 0; i < children.size(); ++i) {
      HostEntity& c = *children[i];
      if (c.parent != &e || (c.flags & kEffective) == 0) continue;
      Advance(c, dt);
    }
  }
};

// The advance's collection of each parent's ring alone, as the advance
// collects it (the guest's own ring, through its reads).
[[gnu::noinline]] u32 CollectRings(Guest& g, u32 entity) {
  const flow::ChildRing children(g, entity);
  // Counts the entities below this one. For the top, 9 children plus 9 times 110 grandchildren
  // give 999; entities without children are skipped before a call is made for them.
  u32 n = children.size();
  for (u32 i = 0; i < children.size(); ++i) {
    if (g.At(Ptr<W>(children[i])).first_child != 0) n += CollectRings(g, children[i]);
  }
  return n;
}

int Run(int trials) {
  const auto [kEmpty] = bench::SpareCodeAddresses<1>();
  // Binds the empty body to the spare address, so that a guest call through a table slot holding
  // that address lands in Nothing.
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
  // The handle is 0x10005. It is written into the owner itself as well as into each entity, so
  // that the table entry, the owner and the entities agree.
  const u32 owner_handle = 0x10000 | kOwnerIndex;
  g.Write<u32>(owner + handles::kObjectOffset, owner_handle);

  std::vector<u32> entities;
  HostWorld host;
  HostOwner host_owner{0x10000 | kOwnerIndex, 0};
  host.handles.Put(host_owner);
  // The host entities, placed in their lines as the guest's first is.
  std::optional<bench::HostRecords<HostEntity>> host_records;
  // Makes one entity on both sides and links it to the previous one in the entity ring and to its
  // parent. The host record's index is the count of entities made so far, so push_back must come
  // after all uses of that index. The ring is left open for the caller to close.
  const auto make = [&](u32 parent) {
    const u32 e = env.Alloc(flow::kEntitySize);
    // Deferred until the first guest address is known, because the host records are placed by it.
    if (!host_records) host_records.emplace(kEntities, e);
    bench::HostRecords<HostEntity>& host_entities = *host_records;
    HostEntity& h = host_entities[entities.size()];
    h.table = &kHostTable;
    h.node_table = &kHostTable;
    h.attached = owner_handle;
    h.flags = 0x203;
    if (!entities.empty()) host_entities[entities.size() - 1].next_in_ring = &h;
    if (parent != 0) {
      HostEntity& p = host_entities[static_cast<size_t>(std::find(entities.begin(), entities.end(), parent) - entities.begin())];
      bench::HostAdopt(p, h);
    }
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
        // A new child goes in right after the first one, not at the end: adding A, B and C gives
        // the ring A, C, B and back to A. The new child's link must be written before the first
        // child's is overwritten.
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
  // Deals the leaves out in turn, 110 to each of the nine middle entities. The last one made,
  // number 989, goes to the ninth, since 989 % 9 is 8.
  for (u32 i = 0; i < 990; ++i) make(middle[i % 9]);
  g.Write<u32>(entities.back() + offsetof(W, next_in_ring), top);
  bench::HostRecords<HostEntity>& host_entities = *host_records;
  host_entities.back().next_in_ring = &host_entities.front();
  host.ring = &host_entities.front();
  g.Write<u32>(script::title::kObjectRing, top);
  g.Write<s32>(script::title::kWorldObjectCount, 0);
  if (entities.size() != kEntities) return bench::kRunFailed;

  auto pass_round = [&] { flow::UpdateWorldEntities(g, 1, 0); };
  auto advance_round = [&] {
    // Sets the late-update bit again before each advance, because the advance clears it. The
    // twin's round does the same store, so both sides pay for it.
    g.Write<u32>(entities.back() + offsetof(W, flags), 0x80203);
    flow::WorldEntityAdvance(g, top, 1);
  };
  auto loop_round = [&] {
    // Same slot and arguments as the pass, without its walk along the ring.
    for (const u32 e : entities) g.CallVirtual(e, 10, 1u, 0u);
  };
  // The calls the advance makes: its node's advance, an entity; each child's
  // advance runs in place.
  auto node_loop_round = [&] {
    for (const u32 e : entities) g.CallVirtual(e + offsetof(W, part), 30, 1u);
  };
  auto ring_round = [&] { CollectRings(g, top); };
  auto pass_twin_round = [&] { host.UpdateEntities(1, 0); };
  auto advance_twin_round = [&] {
    host_entities.back().flags = 0x80203;
    host.Advance(host_entities.front(), 1);
  };
  // The advance reaches the last entity (its late-update bit cleared), and
  // each twin makes as many calls as the loops.
  advance_round();
  advance_twin_round();
  // The count must be saved and reset before the pass twin runs, as both twins add to the same
  // counter.
  const u64 advance_calls = host_calls;
  host_calls = 0;
  pass_twin_round();
  // The rings must yield 999, one less than the entities, because the top is in nobody's child
  // ring.
  if ((g.Read<u32>(entities.back() + offsetof(W, flags)) & 0x80000) != 0 || (host_entities.back().flags & kLateUpdate) != 0 ||
      advance_calls != kEntities || host_calls != kEntities || CollectRings(g, top) != kEntities - 1) {
    std::fprintf(stderr, "the advance or its twins did not reach the tree as expected\n");
    return bench::kRunFailed;
  }
  pass_round();
  loop_round();
  node_loop_round();
  // The round count is set by the bare loop and used again for the pass against its twin; the node
  // loop sets the one for the advance and its rings.
  const int rounds = bench::RoundsLasting(loop_round);
  const auto pass = bench::MedianRatio(pass_round, loop_round, rounds, trials);
  const int node_rounds = bench::RoundsLasting(node_loop_round);
  const auto advance = bench::MedianRatio(advance_round, node_loop_round, node_rounds, trials);
  const auto ring = bench::MedianRatio(ring_round, node_loop_round, node_rounds, trials);
  const auto pass_twin = bench::MedianRatio(pass_round, pass_twin_round, rounds, trials);
  const auto advance_twin = bench::MedianRatio(advance_round, advance_twin_round, node_rounds, trials);
  // Checked after all timed rounds, so that a trap in any of them voids the figures before they
  // are printed.
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("entity pass, %u entities: %10.1f ns per pass\n", kEntities, pass.a_ns);
  std::printf("entity advance, %u entities: %10.1f ns per advance\n", kEntities, advance.a_ns);
  std::printf("bare loop, %u calls: %10.1f ns per round\n", kEntities, pass.b_ns);
  std::printf("bare loop, %u node calls: %10.1f ns per round\n", kEntities, advance.b_ns);
  std::printf("the advance's rings alone: %10.1f ns per advance\n", ring.a_ns);
  std::printf("host twins: %10.1f ns per pass, %10.1f ns per advance\n", pass_twin.b_ns, advance_twin.b_ns);
  bench::Report("the advance's rings alone / its node calls", ring, bench::NoGoal());
  // Each result is stored before they are combined, so that a missed goal does not keep the later
  // reports from being printed.
  const bool pass_twin_met = bench::Report("entity pass / host twin", pass_twin, bench::AtMost(3.0));
  const bool advance_twin_met = bench::Report("entity advance / host twin", advance_twin, bench::AtMost(2.5));
  const bool pass_met = bench::Report("entity pass / bare loop", pass, bench::AtMost(3.0));
  bench::Report("entity advance / its node calls", advance, bench::NoGoal());
  // The calls' share is the loop's time over the walk's: a loop of 2 us against an advance of 8 us
  // gives 25%.
  std::printf("the node calls take %.0f%% of the advance's time and %.0f%% of its twin's\n", 100 * advance.b_ns / advance.a_ns,
              100 * advance.b_ns / advance_twin.b_ns);
  return pass_met && pass_twin_met && advance_twin_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  // 101 is the number of trials handed over as the default, and Run's return value carries the
  // outcome.
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
