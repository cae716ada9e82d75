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
#include "bench/spare_code_addresses.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/ui/focus_host.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script {
namespace {

constexpr char kAbout[] =
    "FocusHost::UpdateTree over a tree of 585 hosts (a root with three levels of eight children below it;\n"
    "none takes input, none has a screen: each host's children snapshotted, its input test, its focus\n"
    "changes polled with its pad user, its update finished with a default float record, its ticks counted\n"
    "and its refresh) against a bare loop of as many guest calls as the update makes (counted before timing\n"
    "at every bound address) to an empty body through the function table: what the tree walk and its steps\n"
    "cost beside the calls it makes. The ratio to 585 calls (one per host) is printed too. Goal: at most 3\n"
    "times the loop.";

constexpr u32 kHosts = 585;
constexpr u32 kHostBytes = 720;
constexpr u32 kRootTable = 0x82007000;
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

  std::vector<u32> hosts;
  const auto make = [&](u32 parent) {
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
  tree_round();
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
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("focus tree update, %u hosts: %10.1f ns per update\n", kHosts, ratio.a_ns);
  std::printf("bare loop, %llu empty calls (%.2f per host):  %10.1f ns per round\n", static_cast<unsigned long long>(calls),
              static_cast<double>(calls) / kHosts, ratio.b_ns);
  bench::Report("focus tree update / one call per host", per_host, bench::NoGoal());
  const bool met = bench::Report("focus tree update / bare loop", ratio, bench::AtMost(3.0));
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
