// The per-frame update of a focus host tree of 585 hosts against a bare loop
// of as many guest calls to an empty body (see kAbout).
//   build/default/bench/corvale_bench_focus_tree [trials]
#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/host_entities.h"
#include "bench/host_focus_hosts.h"
#include "bench/spare_code_addresses.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/model/walks.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/widget_fields.h"
#include "guest/script/elements/routines.h"
#include "guest/script/ui/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

constexpr char kAbout[] =
    "FocusHost::UpdateTree over a tree of 585 hosts (a root with three levels of eight children below it;\n"
    "none takes input, none has a screen: each host's children snapshotted, its input test, its focus\n"
    "changes polled with its pad user, its update finished with a default float record, its ticks counted\n"
    "and its refresh) against a bare loop of as many guest calls as the update makes (counted before timing\n"
    "at every bound address) to an empty body through the function table: what the tree walk and its steps\n"
    "cost beside the calls it makes. The ratio to 585 calls (one per host) is printed too. Goal: at most 3\n"
    "times the loop, and at most 3 times its host twin: the same tree of host focus hosts, each as large\n"
    "as a guest host, with the same steps of its own (nesting bound, flags, child snapshot, default records\n"
    "written in place, ticks, placement test, children) and the same routines as host functions over the\n"
    "same data, called where the guest calls them: the front-element test (for a manager's front host\n"
    "only), the slot activation poll with its pad lookup, the bound record's refresh with its event, world\n"
    "key, target walk and its root's refresh slot, the pending pass and the flagged refresh (for a changed\n"
    "box only).";

constexpr u32 kHosts = 585;
constexpr u32 kHostBytes = 720;
constexpr u32 kRootTable = 0x82007000;
constexpr u32 kRootRefreshSlot = 23;
constexpr u32 kTicks = 2;
// Counting the guest calls a run makes: the bound addresses take, a batch
// at a time, bodies that count their calls and pass them on to what was
// bound there. A declared routine whose table entry is not its own body is
// called through the table, so direct calls are counted too.
constexpr size_t kCountBatch = 256;
std::array<PPCFunc*, kCountBatch> passed_on;
std::array<u64, kCountBatch> counted;

template <size_t I>
void CountAndPassOn(PPCContext& ctx, u8* base) {
  ++counted[I];
  passed_on[I](ctx, base);
}
template <size_t... I>
constexpr std::array<PPCFunc*, sizeof...(I)> Counters(std::index_sequence<I...>) {
  return {&CountAndPassOn<I>...};
}

// The calls that `run` makes to bound addresses, or 0 when the table
// refused a change. The routines in `in_place` keep their bodies: while its
// body is bound, the update does their work in place of a call (a counter
// at their address would take that call).
template <class Run>
u64 CountGuestCalls(testing::GuestEnvironment& env, Run run, const std::vector<u32>& in_place) {
  static constexpr auto kCounters = Counters(std::make_index_sequence<kCountBatch>{});
  qel::ppc::ImageBinding& binding = env.binding();
  std::vector<u32> addresses;
  for (const ResolvedBinding& b : env.bindings()) {
    if (binding.Lookup(b.address) != nullptr && std::find(in_place.begin(), in_place.end(), b.address) == in_place.end())
      addresses.push_back(b.address);
  }
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  u64 calls = 0;
  for (size_t at = 0; at < addresses.size(); at += kCountBatch) {
    const size_t n = std::min(kCountBatch, addresses.size() - at);
    std::vector<qel::ppc::PPCFuncMapping> counting(n), bound(n);
    for (size_t i = 0; i < n; ++i) {
      passed_on[i] = binding.Lookup(addresses[at + i]);
      counted[i] = 0;
      counting[i] = {addresses[at + i], 0, kCounters[i]};
      bound[i] = {addresses[at + i], 0, passed_on[i]};
    }
    if (!binding.Patch(counting)) return 0;
    run();
    if (!binding.Patch(bound)) return 0;
    for (size_t i = 0; i < n; ++i) calls += counted[i];
  }
  return calls;
}

// ---- Host twin ----------------------------------------------------------------

// As large as the guest's hosts, whose other fields a host port would keep
// too: the walk meets the same memory on both sides.
struct HostFocusHostOfGuestSize : bench::HostFocusHost {
  u8 other_fields[kHostBytes - sizeof(bench::HostFocusHost)] = {};
};
static_assert(sizeof(HostFocusHostOfGuestSize) == kHostBytes);
thread_local bench::HostFocusHost* host_current = nullptr;
thread_local u32 host_depth = 0;

constexpr u32 kHostTreeUpdating = 0x04, kHostSkipSelectionStep = 0x08, kHostActivationPending = 0x01;
constexpr u32 kHostEventActivation = 12;

// The default float record the update hands on: the title's default float
// in its four arguments, zero vectors.
struct HostDefaultFloatRecord {
  HostDefaultFloatRecord() {
    const float k = bench::host_focus_world.float_zero;
    const u32 zeros[4] = {};
    bench::HostFloatRecordInit(&record, k, k, k, k, &zeros[0], &zeros[2]);
  }
  bench::HostFloatRecord record;
};

[[gnu::noinline]] void HostPlace(bench::HostFocusHost*) {}

[[gnu::noinline]] void HostUpdateTree(bench::HostFocusHost* host, u32 ticks) {
  if (++host_depth > kMaxTreeDepth) {
    --host_depth;
    return;
  }
  host->flags |= kHostTreeUpdating;
  bench::HostFocusHost* const saved = host_current;
  host_current = host;
  bench::HostFocusHost* children[ui::kMaxUpdatedChildren];
  u32 count = 0;
  for (bench::HostFocusHost* c = host->first_child; c != nullptr && count < ui::kMaxUpdatedChildren;) {
    children[count++] = c;
    c = c->next_sibling;
    if (c == host->first_child) break;
  }
  if ((host->widget_flags & kHostActivationPending) != 0) {
    bench::HostEventRecord event{host, {}, 1};
    HostDefaultFloatRecord r;
    bench::HostHandleRef key;
    bench::HostAttachWorldPrimaryObject(&key, bench::host_focus_world.session, kHostEventActivation);
    bench::HostForEachTargetEntry(host, &key, &event, &r.record);
    host->widget_flags &= ~kHostActivationPending;
  }
  if ((host->flags & kHostSkipSelectionStep) != 0) {
    host->flags &= ~kHostSkipSelectionStep;
  } else if (bench::HostIsNotFrontElement(host) || bench::HostIsFrontElementReady(host) == 0) {
    bench::HostWidgetPollSlotActivation(host);
  }
  {
    HostDefaultFloatRecord r;
    bench::HostBoundRecordRefresh(host, ticks, &r.record);
  }
  bench::HostRunPendingPass(&host->entries, static_cast<s32>(ticks));
  host->ticks_total += ticks;
  if ((host->root.flags & bench::kHostRootBoxDirty) != 0) bench::HostRefreshIfFlagged(host);
  if (host->screen != nullptr) HostPlace(host);  // no host here has a screen
  for (u32 i = 0; i < count; ++i) HostUpdateTree(children[i], ticks);
  host->flags &= ~kHostTreeUpdating;
  host_current = saved;
  --host_depth;
}

// The empty body the loop calls.
void EmptyBody(PPCContext&, u8*) {}

int Run(int trials) {
  const auto [kEmpty] = bench::SpareCodeAddresses<1>();
  const BindingRecord extra[] = {
      {kEmpty, BindingKind::kBody, {}, 0, 0, EmptyBody, "EmptyBody", "empty body", __FILE__, nullptr, nullptr},
  };
  testing::GuestEnvironment env(extra);
  Guest& g = env.g();
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  for (u32 i = 0; i < 32; ++i) env.PutTitle<u32>(kRootTable + 4 * i, 0);
  // The finished update's bound-record refresh calls its root's slot 23: an
  // empty body, counted with the other calls.
  env.PutTitle<u32>(kRootTable + 4 * kRootRefreshSlot, kEmpty);

  // The twin's globals are the guest title's: no game object, no pad
  // present, the pad owner as the title holds it. The routines past the
  // twin's are never reached from this tree.
  bench::HostFocusWorld& world = bench::host_focus_world;
  world.float_zero = g.Read<float>(guest::core::title::kFloatZero);
  world.pad_owner = g.Read<s32>(guest::core::title::kPadOwner);
  world.session = g.Read<u32>(guest::core::title::kCurrentSession);
  if (g.Read<u32>(guest::core::title::kGameObject) != 0) return bench::kRunFailed;
  world.apply_focus_change = [](bench::HostFocusHost*, s32) { return false; };
  world.evaluate_entry = [](bench::HostTargetEntry*, bench::HostEventRecord*, const bench::HostFloatRecord*, float*) {
    return false;
  };
  world.query_linked = [](bench::HostFocusHost*, const bench::HostHandleRef*, bench::HostEventRecord*,
                          const bench::HostFloatRecord*) { return 0.0f; };
  world.step_pending = [](bench::HostPendingRecord*, s32) { return 0u; };
  world.recompute_bounds = [](bench::HostRootElement*) {};

  std::vector<u32> hosts;
  std::vector<HostFocusHostOfGuestSize> host_twins(kHosts);
  const auto make = [&](u32 parent) {
    HostFocusHostOfGuestSize& t = host_twins[hosts.size()];
    if (parent != 0) {
      bench::HostAdopt(host_twins[static_cast<size_t>(std::find(hosts.begin(), hosts.end(), parent) - hosts.begin())], t);
    }
    const u32 h = env.Alloc(kHostBytes);
    g.Write<u32>(h + ui::widget::kRoot, kRootTable);
    g.Write<s32>(h + offsetof(ui::FocusHost, pad_user), -1);
    g.Write<u32>(h + ui::widget::kParent, parent);
    if (parent != 0) {
      const u32 first = g.Read<u32>(parent + ui::widget::kFirstChild);
      if (first == 0) {
        g.Write<u32>(parent + ui::widget::kFirstChild, h);
        g.Write<u32>(h + ui::widget::kNextSibling, h);
      } else {
        g.Write<u32>(h + ui::widget::kNextSibling, g.Read<u32>(first + ui::widget::kNextSibling));
        g.Write<u32>(first + ui::widget::kNextSibling, h);
      }
    }
    hosts.push_back(h);
    return h;
  };
  const u32 root = make(0);
  std::vector<u32> level{root};
  for (u32 depth = 0; depth < 3; ++depth) {
    std::vector<u32> next;
    for (const u32 parent : level) {
      for (u32 i = 0; i < 8; ++i) next.push_back(make(parent));
    }
    level = next;
  }
  if (hosts.size() != kHosts) return bench::kRunFailed;

  auto tree_round = [&] { ui::FocusHostUpdateTree(g, root, kTicks); };
  auto twin_round = [&] { HostUpdateTree(&host_twins.front(), kTicks); };
  tree_round();
  twin_round();
  if (host_twins.back().ticks_total != kTicks) {
    std::fprintf(stderr, "the host twin did not update every host once\n");
    return bench::kRunFailed;
  }
  for (const u32 h : hosts) {
    if (g.At<ui::FocusHost>(h).ticks_total != kTicks) {
      std::fprintf(stderr, "host %08X was not updated once\n", h);
      return bench::kRunFailed;
    }
  }
  // The loop makes as many calls as the update, spread over the hosts in
  // their order.
  // No root here has a changed box and no host a manager, so neither the
  // flagged refresh nor the front-element test is called.
  const u64 calls = CountGuestCalls(env, tree_round,
                                    {AddressOf(guest::script::routine::FloatParamRecordInit),
                                     AddressOf(elements::routine::RefreshIfFlagged),
                                     AddressOf(elements::routine::IsFrontElementReady)});
  if (calls == 0) {
    std::fprintf(stderr, "the guest calls of the update could not be counted\n");
    return bench::kRunFailed;
  }
  std::vector<u32> call_hosts;
  for (u64 i = 0; i < calls; ++i) call_hosts.push_back(hosts[i * kHosts / calls]);
  auto loop_round = [&] {
    for (const u32 h : call_hosts) g.CallAt(kEmpty, h);
  };
  auto one_call_round = [&] {
    for (const u32 h : hosts) g.CallAt(kEmpty, h);
  };
  const int rounds = bench::RoundsLasting(loop_round);
  const auto ratio = bench::MedianRatio(tree_round, loop_round, rounds, trials);
  const auto per_host = bench::MedianRatio(tree_round, one_call_round, rounds, trials);
  const auto twin = bench::MedianRatio(tree_round, twin_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("host twin of the update:  %10.1f ns per update\n", twin.b_ns);
  const bool twin_met = bench::Report("focus tree update / host twin", twin, bench::AtMost(3.0));
  std::printf("focus tree update, %u hosts: %10.1f ns per update\n", kHosts, ratio.a_ns);
  std::printf("bare loop, %llu empty calls (%.2f per host):  %10.1f ns per round\n", static_cast<unsigned long long>(calls),
              static_cast<double>(calls) / kHosts, ratio.b_ns);
  bench::Report("focus tree update / one call per host", per_host, bench::NoGoal());
  const bool met = bench::Report("focus tree update / bare loop", ratio, bench::AtMost(3.0));
  return met && twin_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
