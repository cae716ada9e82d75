// The per-frame update of a focus host tree of 585 hosts against a bare loop
// of as many guest calls to an empty body (see kAbout).
//   build/default/bench/corvale_bench_focus_tree [trials]
#include <cstdio>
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
    "and its refresh) against a bare loop of as many guest calls as the update makes (five per host, 2,925)\n"
    "to an empty body through the function table: what the tree walk and its steps cost beside the calls\n"
    "it makes. The ratio to 585 calls (one per host) is printed too. Goal: at most 3 times the loop.";

constexpr u32 kHosts = 585;
constexpr u32 kHostBytes = 720;
constexpr u32 kRootTable = 0x82007000;
constexpr u32 kTicks = 2;
// The guest calls the update makes for each host of this tree: the input
// test, the focus-change poll and its pad-user query, the default float
// record's initialiser and the refresh.
constexpr u32 kCallsPerHost = 5;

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
  auto loop_round = [&] {
    for (const u32 h : hosts)
      for (u32 i = 0; i < kCallsPerHost; ++i) g.CallAt(kEmpty, h);
  };
  auto one_call_round = [&] {
    for (const u32 h : hosts) g.CallAt(kEmpty, h);
  };
  tree_round();
  for (const u32 h : hosts) {
    if (g.At<ui::FocusHost>(h).ticks_total != kTicks) {
      std::fprintf(stderr, "host %08X was not updated once\n", h);
      return bench::kRunFailed;
    }
  }
  const int rounds = bench::RoundsLasting(loop_round, 1e6);
  const auto ratio = bench::MedianRatio(tree_round, loop_round, rounds, trials);
  const auto per_host = bench::MedianRatio(tree_round, one_call_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("focus tree update, %u hosts: %10.1f ns per update\n", kHosts, ratio.a_ns);
  std::printf("bare loop, %u empty calls:  %10.1f ns per round\n", kHosts * kCallsPerHost, ratio.b_ns);
  bench::Report("focus tree update / one call per host", per_host, bench::NoGoal());
  const bool met = bench::Report("focus tree update / bare loop", ratio, bench::AtMost(3.0));
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
