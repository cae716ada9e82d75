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
    "as a guest host, with the same steps of its own (nesting bound, flags, child snapshot, activation and\n"
    "selection tests, default record, ticks, placement test, children), the routines it calls host calls through\n"
    "pointers to empty bodies (the guest side runs the title's own bodies there, so the twin is the lower).\n"
    "Also shown (no goal): the update with the routines it calls bound to empty bodies, against the twin.";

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
// refused a change.
template <class Run>
u64 CountGuestCalls(testing::GuestEnvironment& env, Run run) {
  static constexpr auto kCounters = Counters(std::make_index_sequence<kCountBatch>{});
  qel::ppc::ImageBinding& binding = env.binding();
  std::vector<u32> addresses;
  for (const ResolvedBinding& b : env.bindings()) {
    if (binding.Lookup(b.address) != nullptr) addresses.push_back(b.address);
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
struct HostFocusHost {
  u32 flags = 0, widget_flags = 0;
  HostFocusHost* parent = nullptr;
  HostFocusHost* first_child = nullptr;
  HostFocusHost* next_sibling = nullptr;
  u32 ticks_total = 0;
  const void* screen = nullptr;
  u8 other_fields[kHostBytes - 48] = {};
};
static_assert(sizeof(HostFocusHost) == kHostBytes);
struct HostFloatRecord {
  float values[4];
  const u64* zeros[2];
};
// The routines the update calls, empty host bodies behind pointers.
struct HostFocusCallees {
  u32 (*front_ready)(HostFocusHost*);
  u32 (*poll)(HostFocusHost*);
  void (*record_init)(HostFloatRecord*, float);
  void (*finish)(HostFocusHost*, u32, const HostFloatRecord*);
  void (*entries)(HostFocusHost*, u32);
  void (*refresh)(HostFocusHost*);
};
[[gnu::noinline]] u32 HostFrontReady(HostFocusHost*) { return 0; }
[[gnu::noinline]] u32 HostPoll(HostFocusHost*) { return 0; }
[[gnu::noinline]] void HostRecordInit(HostFloatRecord* r, float k) {
  for (float& v : r->values) v = k;
}
[[gnu::noinline]] void HostFinish(HostFocusHost*, u32, const HostFloatRecord*) {}
[[gnu::noinline]] void HostEntries(HostFocusHost*, u32) {}
[[gnu::noinline]] void HostRefresh(HostFocusHost*) {}
[[gnu::noinline]] void HostPlace(HostFocusHost*) {}
HostFocusCallees host_callees{&HostFrontReady, &HostPoll, &HostRecordInit, &HostFinish, &HostEntries, &HostRefresh};
thread_local HostFocusHost* host_current = nullptr;
thread_local u32 host_depth = 0;

constexpr u32 kHostTreeUpdating = 0x04, kHostSkipSelectionStep = 0x08, kHostActivationPending = 0x01;

[[gnu::noinline]] void HostUpdateTree(HostFocusHost* host, u32 ticks) {
  if (++host_depth > kMaxTreeDepth) {
    --host_depth;
    return;
  }
  host->flags |= kHostTreeUpdating;
  HostFocusHost* const saved = host_current;
  host_current = host;
  HostFocusHost* children[ui::kMaxUpdatedChildren];
  u32 count = 0;
  for (HostFocusHost* c = host->first_child; c != nullptr && count < ui::kMaxUpdatedChildren;) {
    children[count++] = c;
    c = c->next_sibling;
    if (c == host->first_child) break;
  }
  if ((host->widget_flags & kHostActivationPending) != 0) host->widget_flags &= ~kHostActivationPending;
  if ((host->flags & kHostSkipSelectionStep) != 0) {
    host->flags &= ~kHostSkipSelectionStep;
  } else if (host_callees.front_ready(host) == 0) {
    host_callees.poll(host);
  }
  {
    u64 zeros[2] = {0, 0};
    HostFloatRecord record{{}, {&zeros[0], &zeros[1]}};
    host_callees.record_init(&record, 0.0f);
    host_callees.finish(host, ticks, &record);
  }
  host_callees.entries(host, ticks);
  host->ticks_total += ticks;
  host_callees.refresh(host);
  if (host->screen != nullptr) HostPlace(host);  // no host here has a screen
  for (u32 i = 0; i < count; ++i) {
    if (children[i]->parent == host && children[i]->next_sibling != nullptr) HostUpdateTree(children[i], ticks);
  }
  host->flags &= ~kHostTreeUpdating;
  host_current = saved;
  --host_depth;
}

// The empty body the loop calls, and the one the update's callees take for
// the like-for-like line (r3 0: no front element is ready).
void ReturnZero(PPCContext& ctx, u8*) { ctx.r3.u64 = 0; }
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

  std::vector<u32> hosts;
  std::vector<HostFocusHost> host_twins(kHosts);
  const auto make = [&](u32 parent) {
    HostFocusHost& t = host_twins[hosts.size()];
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
  const u64 calls = CountGuestCalls(env, tree_round);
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
  // The same update with the routines it calls bound to empty bodies, as the
  // twin's are: what the walk and its steps cost against the twin's, like for
  // like. The bindings are restored afterwards.
  const u32 callees[] = {AddressOf(elements::routine::IsFrontElementReady),
                         AddressOf(ui::routine::WidgetPollSlotActivation),
                         AddressOf(guest::script::routine::FloatParamRecordInit),
                         AddressOf(elements::routine::Class7ABC85D2Refresh),
                         AddressOf(guest::script::routine::RunPendingPass),
                         AddressOf(elements::routine::RefreshIfFlagged)};
  std::vector<qel::ppc::PPCFuncMapping> empty, bound;
  for (const u32 a : callees) {
    empty.push_back({a, 0, &ReturnZero});
    bound.push_back({a, 0, env.binding().Lookup(a)});
  }
  if (!env.binding().Patch(empty)) return bench::kRunFailed;
  const auto bare_walk = bench::MedianRatio(tree_round, twin_round, rounds, trials);
  if (!env.binding().Patch(bound)) return bench::kRunFailed;
  std::printf("host twin of the update:  %10.1f ns per update\n", twin.b_ns);
  const bool twin_met = bench::Report("focus tree update / host twin", twin, bench::AtMost(3.0));
  std::printf("update with empty callees: %10.1f ns per update\n", bare_walk.a_ns);
  bench::Report("focus tree update with empty callees / host twin", bare_walk, bench::NoGoal());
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
