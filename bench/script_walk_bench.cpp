// A member walk over 10,000 typed reference records against a bare loop of
// as many slot-11 calls (see kAbout).
//   build/default/bench/corvale_bench_script_walk [trials]
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/model/visits.h"

namespace corvale::guest::script {
namespace {

constexpr char kAbout[] =
    "A member walk from a holder whose pointer array names 10,000 typed reference records (the 24-byte\n"
    "form: an owned element, a handle and a second owned element), each tested for its category, entered\n"
    "through its slot 11 and walking its own members, against a bare loop of 10,000 slot-11 calls on the\n"
    "same records through g.CallVirtual: what the walk's tests, nesting count and array reads cost over\n"
    "the records' own walks. Goal: at most 1.5 times the loop.";

constexpr u32 kRecordVtable = 0x82007000;
constexpr u32 kHolderVtable = 0x82007100;
constexpr u32 kLeafVtable = 0x82007200;
constexpr u32 kRecords = 10000;

// Slot 0 (no registered type), the leaves' slot 11, which counts its visits
// in the leaf's +12, and the two walks under test.
u32 NoType(Guest&, u32) { return 0; }
GUEST_FUNCTION(0x82100000, NoType);
void CountVisit(Guest& g, u32 leaf, u32, u32, u32, u32, u32) { g.Write<u32>(leaf + 12, g.Read<u32>(leaf + 12) + 1); }
GUEST_FUNCTION(0x82100004, CountVisit);
GUEST_FUNCTION(0x82100008, ClassA28D1B71VisitMembers);
GUEST_FUNCTION(0x8210000C, Class422VisitMembers);

void PutVtable(testing::GuestEnvironment& env, u32 at, u32 visit) {
  for (u32 i = 0; i < 21; ++i) env.PutTitle<u32>(at + 4 * i, i == 0 ? 0x82100000 : (i == members::kSlotVisitMembers ? visit : 0));
}

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  // The C runtime's at-exit registration, which the first category test's
  // type registration reaches.
  env.FakeAt(0x822DDE20);
  PutVtable(env, kLeafVtable, 0x82100004);
  PutVtable(env, kHolderVtable, 0x82100008);
  PutVtable(env, kRecordVtable, 0x8210000C);

  const u32 holder = env.Alloc(112);
  g.Write<u32>(holder, kHolderVtable);
  const u32 data = env.Alloc(4 + 4 * kRecords) + 4;
  g.Write<u32>(data - 4, kRecords);
  std::vector<u32> records, leaves;
  for (u32 i = 0; i < kRecords; ++i) {
    const u32 r = env.Alloc(24), leaf = env.Alloc(80);
    g.Write<u32>(leaf, kLeafVtable);
    g.Write<u32>(r, kRecordVtable);
    g.Write<u32>(r + 4, holder);
    g.Write<u32>(r + 8, leaf);
    g.Write<u32>(r + 12, 7);
    g.Write<u32>(r + 16, 0);
    g.Write<u32>(r + 20, holder | members::kUnsetTag);
    g.Write<u32>(data + 4 * i, r);
    records.push_back(r);
    leaves.push_back(leaf);
  }
  g.Write<u32>(holder + 100, data);

  constexpr u32 kMask = 0x00300000;
  auto walk_round = [&] { g.CallVirtual(holder, members::kSlotVisitMembers, kMask, 0u, 0u, 0u, 0u); };
  auto loop_round = [&] {
    for (const u32 r : records) g.CallVirtual(r, members::kSlotVisitMembers, kMask, holder, 0u, 0u, 0u);
  };
  walk_round();
  loop_round();
  if (g.Read<u32>(leaves.front() + 12) != 2 || g.Read<u32>(leaves.back() + 12) != 2) {
    std::fprintf(stderr, "the walk did not enter every record once\n");
    return bench::kRunFailed;
  }
  const int rounds = bench::RoundsLasting(loop_round, 1e6);
  const auto ratio = bench::MedianRatio(walk_round, loop_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("member walk, %u records: %10.1f ns per walk\n", kRecords, ratio.a_ns);
  std::printf("bare slot-11 loop, %u calls: %10.1f ns per round\n", kRecords, ratio.b_ns);
  const bool met = bench::Report("member walk / bare loop", ratio, bench::AtMost(1.5));
  return met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
