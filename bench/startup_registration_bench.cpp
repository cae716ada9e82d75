// The start-up registration rows against a host loop inserting the same
// classes into a sorted vector (see kAbout).
//   build/default/bench/corvale_bench_startup_registration [trials]
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/init/registration_rows.h"
#include "guest/init/startup.h"
#include "guest/console/routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"

namespace corvale::guest::init {
namespace {

constexpr char kAbout[] =
    "The start-up registration rows (every class's type getter and every typed entry's type-slot getter, in\n"
    "the title's order, over the core runtime's type registry) against a host loop that inserts the same\n"
    "(id, parent) pairs, in the same order, into a std::vector kept sorted with std::lower_bound. Each round\n"
    "starts from an empty registry on its side: the guest side puts back the words the rows wrote, a step\n"
    "timed on its own in the same slices and taken out of the comparison. Goal:\n"
    "at most 20 times the host loop (each registration sorts a table sorted but for its last entry).";

// The C runtime's at-exit registration.
constexpr u32 kAtExit = AddressOf(guest::console::routine::AtExit);

// The title image's data, where the registry and the type cache words live.
constexpr u32 kDataFirst = 0x82000000, kDataEnd = 0x82690000;

struct Span {
  u32 first, size;
};

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  env.FakeAt(kAtExit);
  // The pool is built once; every round then registers into it from empty.
  std::vector<u8> before(kDataEnd - kDataFirst);
  std::memcpy(before.data(), g.Host(kDataFirst), before.size());
  RunRegistrationRows(g);
  const u32 count = g.Read<u32>(guest::core::title::kTypeCount);
  // The (id, parent id) pairs in registration order, for the host side.
  std::vector<std::pair<u32, u32>> pairs;
  for (u32 i = 0; i < count; ++i) {
    const u32 record = guest::core::title::kTypePool + i * sizeof(core::TypeDescriptor);
    const auto& d = g.At<core::TypeDescriptor>(record);
    pairs.emplace_back(static_cast<u32>(d.id), static_cast<u32>(d.parent) == 0u ? 0u : static_cast<u32>(g.At<core::TypeDescriptor>(d.parent).id));
  }
  // The words the rows wrote, but the pool's guard: put back before each round.
  std::vector<Span> written;
  const u32 guard = guest::core::title::kTypePoolGuard - kDataFirst;
  for (u32 at = 0; at < before.size(); at += 4) {
    if (at == guard || std::memcmp(&before[at], g.Host(kDataFirst + at), 4) == 0) continue;
    if (!written.empty() && written.back().first + written.back().size + 64 >= at) {
      written.back().size = at + 4 - written.back().first;
    } else {
      written.push_back({at, 4});
    }
  }
  // Putting the words back is set-up: timed apart and taken out of both
  // sides' times (the host side's table is emptied in its round).
  auto restore = [&] {
    for (const Span& s : written) std::memcpy(g.Host(kDataFirst + s.first), &before[s.first], s.size);
  };
  auto guest_round = [&] { RunRegistrationRows(g); };
  std::vector<std::pair<u32, u32>> table;
  table.reserve(pairs.size());
  auto host_round = [&] {
    table.clear();
    for (const auto& p : pairs) {
      const auto it = std::lower_bound(table.begin(), table.end(), p.first,
                                       [](const std::pair<u32, u32>& e, u32 id) { return e.first < id; });
      if (it == table.end() || it->first != p.first) table.insert(it, p);
    }
  };
  restore();
  guest_round();
  host_round();
  if (g.Read<u32>(guest::core::title::kTypeCount) != count || table.size() != count) {
    std::fprintf(stderr, "a round registered %u classes (the host loop %zu) where the first registered %u\n",
                 g.Read<u32>(guest::core::title::kTypeCount), table.size(), count);
    return bench::kRunFailed;
  }
  const int rounds = bench::RoundsLasting(host_round);
  const auto ratio = bench::MedianRatioAfterSetup(restore, guest_round, host_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("start-up registration rows, %zu rows, %u classes: %12.1f ns per run\n", RegistrationRows().size(), count,
              ratio.a_ns);
  std::printf("sorted std::vector inserts of the same classes:      %12.1f ns per run\n", ratio.b_ns);
  const bool met = bench::Report("registration rows / sorted inserts", ratio, bench::AtMost(20.0));
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::init

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::init::kAbout, 21, corvale::guest::init::Run);
}
