// A member visit over 10,000 records against a bare loop of as many visit
// calls (see kAbout).
//   build/default/bench/corvale_bench_script_visit [trials]
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/host_visits.h"
#include "guest/console/routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/model/visits.h"

namespace corvale::guest::script {
namespace {

// Builds a holder and its records in guest memory with hand-filled vtables, builds the same shape
// from host objects, and times a walk of the guest holder against direct calls and against the
// host walk. Each of the three rounds runs once before timing, and the records' visit counters
// must then show that the calls arrived. The guest walk and the bare loop share the same records
// and so the same counters, while the host records count on their own. The result is a pass only
// when both ratio goals are met.
constexpr char kAbout[] =
    "A member visit of a holder whose pointer array names 10,000 records (each tested for its category and\n"
    "entered through its slot 11, with the flagging self step first) against a bare loop of 10,000 slot-11\n"
    "calls made as the visit makes them (g.CallVirtualAs at a site: a typed visit bound at the slot's target\n"
    "called as a host function): what the walk's tests, nesting count and array reads cost. Goal: at most\n"
    "1.5 times the loop, and at most 2 times its host twin: the same holder, counted array and 80-byte\n"
    "records as host objects laid out as the guest's (each word the walk reads at the guest's offset), the\n"
    "same tests, each record entered through a virtual call.";

constexpr u32 kRecordVtable = 0x82007000;
constexpr u32 kHolderVtable = 0x82007100;
constexpr u32 kRecords = 10000;

// Slot 0 of the records (no registered type) and their slot 11, which counts
// its visits in the record's +12.
u32 NoType(Guest&, u32) { return 0; }
// The addresses bound here are the words Run writes into the vtables, so a change to one must be
// made in both places.
GUEST_FUNCTION(0x82100000, NoType);
void CountVisit(Guest& g, u32 record, u32, u32, u32, u32, u32) { g.Write<u32>(record + 12, g.Read<u32>(record + 12) + 1); }
GUEST_FUNCTION(0x82100004, CountVisit);
GUEST_FUNCTION(0x82100008, ClassA28D1B71VisitMembers);

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  // The C runtime's at-exit registration, which the first category test's
  // type registration reaches.
  env.FakeAt(AddressOf(guest::console::routine::AtExit));
  // One vector serves both vtables: it is written out for the records first, then only the visit
  // slot changes before it is written for the holder, so both share slot 0.
  std::vector<u32> vtable(21, 0);
  vtable[0] = 0x82100000;
  vtable[members::kSlotVisitMembers] = 0x82100004;
  for (u32 i = 0; i < vtable.size(); ++i) env.PutTitle<u32>(kRecordVtable + 4 * i, vtable[i]);
  vtable[members::kSlotVisitMembers] = 0x82100008;
  for (u32 i = 0; i < vtable.size(); ++i) env.PutTitle<u32>(kHolderVtable + 4 * i, vtable[i]);

  const u32 holder = env.Alloc(112);
  g.Write<u32>(holder, kHolderVtable);
  // The extra word in front holds the count: entry i lies at data + 4 * i and the count at data -
  // 4.
  const u32 data = env.Alloc(4 + 4 * kRecords) + 4;
  g.Write<u32>(data - 4, kRecords);
  std::vector<u32> records;
  for (u32 i = 0; i < kRecords; ++i) {
    const u32 r = env.Alloc(80);
    g.Write<u32>(r, kRecordVtable);
    g.Write<u32>(data + 4 * i, r);
    records.push_back(r);
  }
  g.Write<u32>(holder + 100, data);

  std::vector<bench::HostCountingVisitable> host_records(kRecords);
  // These point into host_records, which must not grow from here on.
  std::vector<bench::HostVisitable*> host_array;
  for (auto& r : host_records) host_array.push_back(&r);
  const bench::HostCountedArray host_data(host_array);
  bench::HostArrayHolder host_holder;
  host_holder.array = host_data.elements();

  constexpr u32 kMask = 0x00300000;
  auto twin_round = [&] { host_holder.Visit({kMask, nullptr, nullptr}, nullptr); };
  auto visit_round = [&] { g.CallVirtual(holder, members::kSlotVisitMembers, kMask, 0u, 0u, 0u, 0u); };
  // The calls as the visit makes them (members::VisitLevel::Enter at a site).
  static thread_local constinit VirtualCallSite site;
  auto loop_round = [&] {
    for (const u32 r : records) {
      g.CallVirtualAs<members::VisitCallSignature>(site, r, members::kSlotVisitMembers, kMask, holder, 0u, 0u, 0u);
    }
  };
  // This first visit also takes the one-time type registration out of the timed rounds.
  visit_round();
  loop_round();
  twin_round();
  // Visit and loop each add one to a guest record, hence 2, while the twin alone gives 1. A walk
  // that stopped early would leave the last record at 1.
  if (g.Read<u32>(records.front() + 12) != 2 || g.Read<u32>(records.back() + 12) != 2 || host_records.back().visits != 1) {
    std::fprintf(stderr, "the visit did not enter every record once\n");
    return bench::kRunFailed;
  }
  const int rounds = bench::RoundsLasting(loop_round);
  const auto ratio = bench::MedianRatio(visit_round, loop_round, rounds, trials);
  const auto twin = bench::MedianRatio(visit_round, twin_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("host twin of the visit: %10.1f ns per visit\n", twin.b_ns);
  const bool twin_met = bench::Report("member visit / host twin", twin, bench::AtMost(2.0));
  std::printf("member visit, %u records: %10.1f ns per visit\n", kRecords, ratio.a_ns);
  std::printf("bare slot-11 loop, %u calls: %10.1f ns per round\n", kRecords, ratio.b_ns);
  const bool met = bench::Report("member visit / bare loop", ratio, bench::AtMost(1.5));
  // Both reports are made before this test, so a missed goal does not hide the other's line.
  return met && twin_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
