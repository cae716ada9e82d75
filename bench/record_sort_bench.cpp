// The script layer's sort of 20-byte records against std::sort of a host
// copy (see kAbout).
//   build/default/bench/corvale_bench_record_sort [trials]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/services/counted_arrays.h"

namespace corvale::guest::script {
namespace {

// Sorts the same 100,000 pseudo-random records once in guest memory and once as a host vector,
// checks that the keys come out in the same order, then times the two sorts against each other.
// Both sides start from one input that is kept unsorted and copied back before a sort, because
// sorting a sorted array is different work.
constexpr char kAbout[] =
    "SortRecordArray::Sort of 100,000 20-byte records in guest memory (keys the big-endian words +0 and +4)\n"
    "against std::sort of a host copy of the same records by the same keys; each round first restores the\n"
    "unsorted records on its side. Goal: at most 3 times std::sort.";

constexpr u32 kRecords = 100000;
using Record = std::array<u32, 5>;

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  // The fixed seed gives the same records on each run, so timings of separate runs compare like
  // with like.
  std::mt19937 rng(100000);
  std::vector<Record> input(kRecords);
  for (Record& r : input) {
    for (u32& w : r) w = static_cast<u32>(rng());
    // 100,000 records over 50,000 values average two per first key, so the second key often
    // decides.
    r[0] %= 50000;  // some equal first keys
  }
  // The guest image of the input, big-endian, and the sort's working block.
  std::vector<u8> image(20 * kRecords);
  for (u32 i = 0; i < kRecords; ++i) {
    for (u32 w = 0; w < 5; ++w) {
      const u32 v = input[i][w];
      const u8 bytes[4] = {static_cast<u8>(v >> 24), static_cast<u8>(v >> 16), static_cast<u8>(v >> 8),
                           static_cast<u8>(v)};
      std::memcpy(&image[20 * i + 4 * w], bytes, 4);
    }
  }
  const u32 first = env.Alloc(20 * kRecords);
  std::vector<Record> host;
  // Both inputs are restored before every round, untimed (taken out of both
  // sides): each side times its sort alone.
  auto restore = [&] {
    // A raw copy swaps no bytes, which is why the image is already big-endian: 0x01020304 is
    // stored as 01 02 03 04.
    std::memcpy(g.Host(first), image.data(), image.size());
    host = input;
  };
  auto guest_round = [&] { SortRecordArray(g, first, kRecords, 0); };
  auto host_round = [&] {
    std::sort(host.begin(), host.end(),
              [](const Record& a, const Record& b) { return a[0] != b[0] ? a[0] < b[0] : a[1] < b[1]; });
  };
  restore();
  guest_round();
  host_round();
  for (u32 i = 0; i < kRecords; ++i) {
    // Just the two keys are compared. Records equal in both may end up in either order, so their
    // other three words could differ without an error.
    if (g.Read<u32>(first + 20 * i) != host[i][0] || g.Read<u32>(first + 20 * i + 4) != host[i][1]) {
      std::fprintf(stderr, "the guest sort disagrees with std::sort at record %u\n", i);
      return bench::kRunFailed;
    }
  }
  // The restore belongs in the calibration too; without it the second and later sorts would run on
  // sorted records.
  const int rounds = bench::RoundsLasting([&] {
    restore();
    host_round();
  });
  const auto ratio = bench::MedianRatioAfterSetup(restore, guest_round, host_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("SortRecordArray::Sort, %u records: %12.1f ns per sort\n", kRecords, ratio.a_ns);
  std::printf("std::sort of a host copy:          %12.1f ns per sort\n", ratio.b_ns);
  const bool met = bench::Report("record sort / std::sort", ratio, bench::AtMost(3.0));
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 21, corvale::guest::script::Run);
}
