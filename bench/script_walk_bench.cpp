// Member walks over 10,000 typed reference records and over 10,000 ops of
// the owned-reference, name and pair-array kinds, each against a bare loop
// of as many slot-11 calls (see kAbout).
//   build/default/bench/corvale_bench_script_walk [trials]
#include <cstdio>
#include <utility>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/host_handles.h"
#include "bench/host_visits.h"
#include "guest/core/title_data.h"
#include "guest/console/routines.h"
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
    "same records made as the walk makes them (g.CallVirtualAs at a site: a typed visit bound at the slot's\n"
    "target called as a host function): what the walk's tests, nesting count and array reads cost over\n"
    "the records' own walks. Goal: at most 1.5 times the loop.\n"
    "Then the same over 10,000 ops declared by member table: an owned reference, an owned-reference pair,\n"
    "an object name (never visited) and a pair array whose handles lie in the pairs' second words, each\n"
    "op's row entering both records and the object its pair's handle names. Goal: at most 1.5 times the\n"
    "loop of 10,000 slot-11 calls on the ops.\n"
    "Goals against their host twins: the record walk at most 2.95 times, the op walk at most 3.4 times; the\n"
    "twins are the same holders, records, ops and handle\n"
    "table as host objects laid out as the guest's (the same record sizes and order in memory, each word\n"
    "the walks read in the same line), the same tests, each member entered through a virtual call.";

constexpr u32 kRecordVtable = 0x82007000;
constexpr u32 kHolderVtable = 0x82007100;
constexpr u32 kLeafVtable = 0x82007200;
constexpr u32 kOpVtable = 0x82007300;
constexpr u32 kOpRefVtable = 0x82007400;
constexpr u32 kRecords = 10000;

// The ops: an owned reference +12, an owned-reference pair +32, a name +56
// and a pair array +96 with the handle in each pair's second word. The copy
// routines are named for the rows' checks only; nothing copies here.
GUEST_MEMBER_TABLE(kWalkOp, {.size = 100, .vtable = kOpVtable, .members = {{
    {.offset = 12, .kind = members::Kind::kOwnedRef, .init = kOpRefVtable, .assign = 0x82100010},
    {.offset = 32, .kind = members::Kind::kOwnedRefPair, .init = kOpRefVtable, .assign = 0x82100010},
    {.offset = 56, .kind = members::Kind::kObjectName, .assign = 0x82100010},
    {.offset = 96, .kind = members::Kind::kHandlePairArray, .handle_word = 1},
}}});
GUEST_MEMBER_VISIT(0x82100014, kWalkOp, {});
u32 NoCopy(Guest&, u32 object, u32) { return object; }
GUEST_FUNCTION(0x82100010, NoCopy);

// Slot 0 (no registered type), the leaves' slot 11, which counts its visits
// in the leaf's +12, and the two walks under test.
u32 NoType(Guest&, u32) { return 0; }
GUEST_FUNCTION(0x82100000, NoType);
void CountVisit(Guest& g, u32 leaf, u32, u32, u32, u32, u32) { g.Write<u32>(leaf + 12, g.Read<u32>(leaf + 12) + 1); }
GUEST_FUNCTION(0x82100004, CountVisit);
GUEST_FUNCTION(0x82100008, ClassA28D1B71VisitMembers);
GUEST_FUNCTION(0x8210000C, Class422VisitMembers);

// ---- Host twins ----------------------------------------------------------------

using bench::HostCountingVisitable;
using bench::HostVisitable;
using bench::HostVisitCall;
bench::HostHandleTable<HostCountingVisitable> host_handles;

// The typed reference record (the guest's 24 bytes in a 32-byte slot): the
// self report, its owned element (+8), the object its handle (+16) names and
// its second owned element (+24, the guest's +20; unset here). Its category
// word and handle are those of the leaf behind it, as in the guest's heap.
struct HostTypedRef final : HostVisitable {
  HostVisitable* owned = nullptr;
  u32 target_handle = 0;
  u32 word20 = 0;
  HostVisitable* second = nullptr;
  void Visit(const HostVisitCall& c, HostVisitable* parent) override {
    bench::HostReport(this, parent, c);
    if (owned != nullptr) bench::HostVisitTarget(this, owned, c);
    if (HostVisitable* const target = host_handles.Resolve(target_handle)) bench::HostVisitTarget(this, target, c);
    if (second != nullptr) bench::HostVisitTarget(this, second, c);
  }
};
static_assert(sizeof(HostTypedRef) == 32);
HOST_VISIT_WORD(HostTypedRef, owned, 8)
HOST_VISIT_WORD(HostTypedRef, target_handle, 16)
HOST_VISIT_WORD(HostTypedRef, second, 24)
// A record and the leaf allocated after it, 112 bytes as in the guest's heap.
struct HostRefAndLeaf {
  HostTypedRef ref;
  HostCountingVisitable leaf;
};
static_assert(sizeof(HostRefAndLeaf) == 112);

// An owned reference embedded in an op, which counts its visits in its +8
// (the guest's +12, the same line); its category word lies in the op.
struct HostOwnedRef final : HostVisitable {
  u32 visits = 0;
  u32 word12 = 0;
  void Visit(const HostVisitCall&, HostVisitable*) override { ++visits; }
};
static_assert(sizeof(HostOwnedRef) == 16);
// The 112-byte op: the self report, its owned reference (+16, the guest's
// +12) and its owned-reference pair (+32) entered, its name (+56, also the
// op's category word, never visited) and its pair array (+96: the pairs'
// count in the word in front, each pair's second word a handle whose object
// is entered).
struct HostOp final : HostVisitable {
  u32 words8[2] = {};
  HostOwnedRef ref;
  HostOwnedRef pair_ref;
  u32 words48[2] = {};
  u32 name = 0;  // +56
  u32 words60[2] = {};
  u32 handle = 0;  // +68
  u32 words72[6] = {};
  const u32* pairs = nullptr;  // +96
  u32 words104[2] = {};
  void Visit(const HostVisitCall& c, HostVisitable* parent) override {
    bench::HostReport(this, parent, c);
    bench::HostVisitTarget(this, &ref, c);
    bench::HostVisitTarget(this, &pair_ref, c);
    bench::HostVisitLevel level;
    for (u32 k = 0; k < pairs[-1]; ++k) {
      HostVisitable* const target = host_handles.Resolve(pairs[2 * k + 1]);
      if (target != nullptr && !bench::HostReportedByCategory(this, target, c)) level.Enter(this, target, c);
    }
  }
};
static_assert(sizeof(HostOp) == 112);
HOST_VISIT_WORD(HostOp, ref.visits, 24)
HOST_VISIT_WORD(HostOp, pair_ref.visits, 40)
HOST_VISIT_WORD(HostOp, name, bench::kHostFlagsAt)
HOST_VISIT_WORD(HostOp, handle, bench::kHostHandleAt)
HOST_VISIT_WORD(HostOp, pairs, 96)
// An op, the leaf and the 16-byte pair array allocated after it, 208 bytes as
// in the guest's heap.
struct HostOpBlock {
  HostOp op;
  HostCountingVisitable leaf;
  u32 pairs[4] = {};  // the count, then one pair
};
static_assert(sizeof(HostOpBlock) == 208);

void PutVtable(testing::GuestEnvironment& env, u32 at, u32 visit) {
  for (u32 i = 0; i < 21; ++i) env.PutTitle<u32>(at + 4 * i, i == 0 ? 0x82100000 : (i == members::kSlotVisitMembers ? visit : 0));
}

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  // The C runtime's at-exit registration, which the first category test's
  // type registration reaches.
  env.FakeAt(AddressOf(guest::console::routine::AtExit));
  PutVtable(env, kLeafVtable, 0x82100004);
  PutVtable(env, kHolderVtable, 0x82100008);
  PutVtable(env, kRecordVtable, 0x8210000C);
  PutVtable(env, kOpVtable, 0x82100014);
  PutVtable(env, kOpRefVtable, 0x82100004);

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

  // The ops under a second holder; each op's pair names a leaf by handle.
  const u32 op_holder = env.Alloc(112);
  g.Write<u32>(op_holder, kHolderVtable);
  const u32 op_data = env.Alloc(4 + 4 * kRecords) + 4;
  g.Write<u32>(op_data - 4, kRecords);
  std::vector<u32> ops, op_leaves;
  for (u32 i = 0; i < kRecords; ++i) {
    const u32 op = env.Alloc(112), leaf = env.Alloc(80), pairs = env.Alloc(16) + 4;
    g.Write<u32>(leaf, kLeafVtable);
    const u32 slot = 15000 + i, handle = 0x00010000 | slot;
    g.Write<u32>(leaf + members::kObjectHandleOffset, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, leaf);
    g.Write<u32>(pairs - 4, 1);
    g.Write<u32>(pairs, 0);
    g.Write<u32>(pairs + 4, handle);
    g.Write<u32>(op, kOpVtable);
    g.Write<u32>(op + 4, op_holder);
    for (const u32 at : {12u, 32u}) {
      g.Write<u32>(op + at, kOpRefVtable);
      g.Write<u32>(op + at + 4, op);
      g.Write<u32>(op + at + 8, (op + at) | members::kUnsetTag);
      g.Write<u32>(op + at + 12, 7);
    }
    g.Write<u32>(op + 52, op | members::kUnsetTag);
    g.Write<u32>(op + 96, pairs);
    g.Write<u32>(op_data + 4 * i, op);
    ops.push_back(op);
    op_leaves.push_back(leaf);
  }
  g.Write<u32>(op_holder + 100, op_data);

  // The host twins of both holders.
  std::vector<HostRefAndLeaf> host_records(kRecords);
  std::vector<HostOpBlock> host_ops(kRecords);
  std::vector<HostVisitable*> host_items, host_op_items;
  for (u32 i = 0; i < kRecords; ++i) {
    host_records[i].ref.owned = &host_records[i].leaf;
    host_items.push_back(&host_records[i].ref);
    HostOpBlock& b = host_ops[i];
    b.leaf.handle = 0x00010000 | (15000 + i);
    host_handles.Put(b.leaf);
    b.pairs[0] = 1;
    b.pairs[2] = b.leaf.handle;
    b.op.pairs = b.pairs + 1;
    host_op_items.push_back(&b.op);
  }
  const bench::HostCountedArray host_array(host_items), host_op_array(host_op_items);
  bench::HostArrayHolder host_holder, host_op_holder;
  host_holder.array = host_array.elements();
  host_op_holder.array = host_op_array.elements();

  constexpr u32 kMask = 0x00300000;
  auto twin_round = [&] { host_holder.Visit({kMask, nullptr, nullptr}, nullptr); };
  auto op_twin_round = [&] { host_op_holder.Visit({kMask, nullptr, nullptr}, nullptr); };
  auto walk_round = [&] { g.CallVirtual(holder, members::kSlotVisitMembers, kMask, 0u, 0u, 0u, 0u); };
  // The loops make their calls as the walks make theirs (members::VisitLevel
  // ::Enter at a site).
  static thread_local constinit VirtualCallSite site, op_site;
  auto loop_round = [&] {
    for (const u32 r : records) {
      g.CallVirtualAs<members::VisitCallSignature>(site, r, members::kSlotVisitMembers, kMask, holder, 0u, 0u, 0u);
    }
  };
  auto op_walk_round = [&] { g.CallVirtual(op_holder, members::kSlotVisitMembers, kMask, 0u, 0u, 0u, 0u); };
  auto op_loop_round = [&] {
    for (const u32 op : ops) {
      g.CallVirtualAs<members::VisitCallSignature>(op_site, op, members::kSlotVisitMembers, kMask, op_holder, 0u, 0u, 0u);
    }
  };
  walk_round();
  loop_round();
  if (g.Read<u32>(leaves.front() + 12) != 2 || g.Read<u32>(leaves.back() + 12) != 2) {
    std::fprintf(stderr, "the walk did not enter every record once\n");
    return bench::kRunFailed;
  }
  twin_round();
  op_twin_round();
  if (host_records.back().leaf.visits != 1 || host_ops.back().op.ref.visits != 1 ||
      host_ops.back().op.pair_ref.visits != 1 || host_ops.back().leaf.visits != 1) {
    std::fprintf(stderr, "the host twins did not enter every member once\n");
    return bench::kRunFailed;
  }
  op_walk_round();
  op_loop_round();
  // Each round enters both records of every op (counted in their kind
  // words, 7 at first) and its pair's leaf once.
  for (const auto& [at, count] : {std::pair{ops.front() + 24, 9u}, std::pair{ops.back() + 44, 9u},
                                  std::pair{op_leaves.front() + 12, 2u}, std::pair{op_leaves.back() + 12, 2u}}) {
    if (g.Read<u32>(at) != count) {
      std::fprintf(stderr, "the op walk did not enter every member once\n");
      return bench::kRunFailed;
    }
  }
  const int rounds = bench::RoundsLasting(loop_round);
  const auto ratio = bench::MedianRatio(walk_round, loop_round, rounds, trials);
  const auto twin = bench::MedianRatio(walk_round, twin_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("member walk, %u records: %10.1f ns per walk\n", kRecords, ratio.a_ns);
  std::printf("bare slot-11 loop, %u calls: %10.1f ns per round\n", kRecords, ratio.b_ns);
  const int op_rounds = bench::RoundsLasting(op_loop_round);
  const auto op_ratio = bench::MedianRatio(op_walk_round, op_loop_round, op_rounds, trials);
  const auto op_twin = bench::MedianRatio(op_walk_round, op_twin_round, op_rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("host twins: %10.1f ns per walk, %10.1f ns per op walk\n", twin.b_ns, op_twin.b_ns);
  const bool twin_met = bench::Report("member walk / host twin", twin, bench::AtMost(2.95));
  const bool op_twin_met = bench::Report("op member walk / host twin", op_twin, bench::AtMost(3.4));
  std::printf("op member walk, %u ops: %10.1f ns per walk\n", kRecords, op_ratio.a_ns);
  std::printf("bare slot-11 loop, %u op calls: %10.1f ns per round\n", kRecords, op_ratio.b_ns);
  const bool met = bench::Report("member walk / bare loop", ratio, bench::AtMost(1.5));
  const bool op_met = bench::Report("op member walk / bare loop", op_ratio, bench::AtMost(1.5));
  return met && op_met && twin_met && op_twin_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
