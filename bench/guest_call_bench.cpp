// What a guest-to-guest call costs next to a host function-pointer call. A
// call to a declared routine whose body is bound at its address runs the
// typed body directly; a call to an address a host override has taken goes
// through the lookup table and the argument registers, as every call did
// before routines were declared.
//   build/default/bench/corvale_bench_calls [trials]
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"

namespace corvale::guest {
namespace {

[[gnu::noinline]] u32 Add(Guest&, u32 a, u32 b) {
  asm volatile("" ::: "memory");
  return a + b;
}
GUEST_FUNCTION(0x82100000, Add);
GUEST_ROUTINE(AddRoutine, 0x82100000, u32(u32 a, u32 b));

[[gnu::noinline]] u32 AddBody(Guest&, u32 a, u32 b) {
  asm volatile("" ::: "memory");
  return a + b;
}
GUEST_FUNCTION(0x82100010, AddBody);
[[gnu::noinline]] u32 AddOverride(Guest& g, u32 a, u32 b) { return AddBody(g, a, b); }
HOST_OVERRIDE(0x82100010, AddOverride);
GUEST_ROUTINE(OverriddenAdd, 0x82100010, u32(u32 a, u32 b));

// The peer: the same body called through a host function pointer the
// compiler cannot see through, read from memory for each call.
u32 (*volatile host_pointer)(Guest&, u32, u32) = &Add;

constexpr int kCallsPerRound = 1000;

// The loops of calls that a goal holds to one another (the direct call and
// the host pointer call, the overridden call and the table path, the guest's
// and the host's virtual calls) are placed loops (bench_timing.h), timed
// over every place in their 64-byte lines: inlined where the trial runs
// them, they measured 1.03 or 1.17 for the virtual call, two modes by
// process, on one link, and the direct call 0.84 or 1.16 by run on the link
// padded by 16; as timed loops at one place, on a processor of 16 cores at
// 2.8 GHz, the direct call read 1.245 in every link where the same loop
// read 1.00 at 7 of the 16 places of its line and the host pointer call's
// own loop 1.245 at 4 of them.

// A placed loop of kCallsPerRound calls, each kCall(g, sum).
template <auto kCall>
struct CallLoop {
  template <int kAt>
  [[gnu::noinline, BENCH_TIMED_LOOP]] static u32 At(Guest& g, u32 sum) {
    bench::PlaceCode<kAt>();
    for (int i = 0; i < kCallsPerRound; ++i) sum = kCall(g, sum);
    return sum;
  }
};
using DirectCalls = CallLoop<[](Guest& g, u32 sum) { return g.Call(AddRoutine, sum, 1u); }>;
using HostPointerCalls = CallLoop<[](Guest& g, u32 sum) { return host_pointer(g, sum, 1); }>;
using OverriddenCalls = CallLoop<[](Guest& g, u32 sum) { return g.Call(OverriddenAdd, sum, 1u); }>;
using TablePathCalls = CallLoop<[](Guest& g, u32 sum) { return g.CallAt<u32>(0x82100010, sum, 1u); }>;

// A virtual call as the member visits make theirs (slot 11 with the mask,
// the parent and three words, at a site), to a typed body that counts its
// calls in the object's +12, over 1,000 80-byte objects of one class.
constexpr u32 kVisitedVtable = 0x82007000;
constexpr u32 kSlotVisit = 11;
using VisitSignature = void(u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
[[gnu::noinline]] void CountVisit(Guest& g, u32 object, u32, u32, u32, u32, u32) {
  g.Write<u32>(object + 12, g.Read<u32>(object + 12) + 1);
}
GUEST_FUNCTION(0x82100020, CountVisit);

// Its peer: host objects of the same size whose virtual visit of the same
// arguments counts its calls, over a pointer array as the guest's addresses
// are. The class is opaque to the loop (no speculation on its one override).
struct HostVisited {
  virtual ~HostVisited() = default;
  virtual void Visit(u32 mask, HostVisited* parent, u32 callback, u32 user, u32 extra) = 0;
};
struct HostCounted : HostVisited {
  u32 visits = 0;
  u32 words[16] = {};
  void Visit(u32, HostVisited*, u32, u32, u32) override;
};
static_assert(sizeof(HostCounted) == 80);
[[gnu::noinline]] void HostCounted::Visit(u32, HostVisited*, u32, u32, u32) { ++visits; }
// The parent is of another class, so that the loop's call has two possible
// bodies and is made through the table, as a call over mixed members is.
struct HostParent : HostVisited {
  void Visit(u32, HostVisited*, u32, u32, u32) override {}
};
HostVisited* OpaqueObject(HostVisited* object) {
  asm("" : "+r"(object));
  return object;
}

// Each side's loop of virtual calls. The site as the member visits hold
// theirs: this thread's, its address in a register for the loop.
struct GuestVisits {
  template <int kAt>
  [[gnu::noinline, BENCH_TIMED_LOOP]] static void At(Guest& g, u32 parent, const std::vector<u32>& objects) {
    bench::PlaceCode<kAt>();
    static thread_local constinit VirtualCallSite thread_site;
    VirtualCallSite& site = HeldInRegister(thread_site);
    for (const u32 object : objects) {
      g.CallVirtualAs<VisitSignature>(site, object, kSlotVisit, 0x300000u, parent, 0u, 0u, 0u);
    }
  }
};
struct HostVisits {
  template <int kAt>
  [[gnu::noinline, BENCH_TIMED_LOOP]] static void At(const std::vector<HostVisited*>& objects, HostVisited* parent) {
    bench::PlaceCode<kAt>();
    for (HostVisited* object : objects) object->Visit(0x300000u, parent, 0u, 0u, 0u);
  }
};

constexpr char kAbout[] =
    "Times calls to a declared routine (direct, and at an overridden address through the lookup table) against\n"
    "a host function-pointer call and the table path, 1,000 calls a round, and a virtual call of a known\n"
    "signature (g.CallVirtualAs at a site, the member visits' call: slot 11, six words) to a typed body over\n"
    "1,000 objects against a host virtual call of the same arguments over as many host objects; every loop\n"
    "is timed over the 16 places of its 64-byte line where its code can start, a copy at each. Goals: a\n"
    "direct call at most 1.2x the host call; an overridden call at most 1.1x the table path; the virtual\n"
    "call at most 1.1x the host virtual call.";

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  u32 sum = 0;
  // Each round of a side runs its next copy.
  static constexpr auto kHost = bench::PlacedCopies<HostPointerCalls>();
  static constexpr auto kDirect = bench::PlacedCopies<DirectCalls>();
  static constexpr auto kTable = bench::PlacedCopies<TablePathCalls>();
  static constexpr auto kOverridden = bench::PlacedCopies<OverriddenCalls>();
  static constexpr auto kGuestVisits = bench::PlacedCopies<GuestVisits>();
  static constexpr auto kHostVisits = bench::PlacedCopies<HostVisits>();
  // A function-pointer call loads its pointer from memory each time, as a
  // call through a table of functions does.
  auto host = [&, turns = bench::InTurn(kHost)]() mutable { sum = turns.Next()(g, sum); };
  auto direct = [&, turns = bench::InTurn(kDirect)]() mutable { sum = turns.Next()(g, sum); };
  auto table = [&, turns = bench::InTurn(kTable)]() mutable { sum = turns.Next()(g, sum); };
  auto overridden = [&, turns = bench::InTurn(kOverridden)]() mutable { sum = turns.Next()(g, sum); };
  // The virtual calls' objects, the guest's 80 bytes apart as the host's.
  env.PutTitle<u32>(kVisitedVtable + 4 * kSlotVisit, 0x82100020);
  std::vector<u32> objects;
  std::vector<HostCounted> host_objects(kCallsPerRound);
  std::vector<HostVisited*> host_array;
  for (int i = 0; i < kCallsPerRound; ++i) {
    const u32 object = env.Alloc(80);
    g.Write<u32>(object, kVisitedVtable);
    objects.push_back(object);
    host_array.push_back(OpaqueObject(&host_objects[i]));
  }
  const u32 parent = env.Alloc(80);
  HostParent host_parent;
  auto guest_virtual = [&, turns = bench::InTurn(kGuestVisits)]() mutable { turns.Next()(g, parent, objects); };
  auto host_virtual = [&, turns = bench::InTurn(kHostVisits)]() mutable { turns.Next()(host_array, &host_parent); };
  // Every copy of each side once.
  for (int i = 0; i < bench::kPlacements; ++i) {
    guest_virtual();
    host_virtual();
  }
  constexpr u32 kVisits = bench::kPlacements;
  if (g.Read<u32>(objects.front() + 12) != kVisits || g.Read<u32>(objects.back() + 12) != kVisits ||
      host_objects.front().visits != kVisits || host_objects.back().visits != kVisits) {
    std::fprintf(stderr, "the virtual calls did not reach every object once\n");
    return bench::kRunFailed;
  }

  const int rounds = bench::RoundsLasting(host);
  const auto direct_ratio = bench::MedianRatio(direct, host, rounds, trials);
  const auto override_ratio = bench::MedianRatio(overridden, table, rounds, trials);
  const auto virtual_ratio = bench::MedianRatio(guest_virtual, host_virtual, bench::RoundsLasting(host_virtual), trials);
  if (!bench::NoGuestTraps(env) || sum == 0) return bench::kRunFailed;
  std::printf("declared call, body bound: %.2f ns per call; host pointer: %.2f ns per call\n",
              direct_ratio.a_ns / kCallsPerRound, direct_ratio.b_ns / kCallsPerRound);
  const bool direct_met = bench::Report("direct call / host pointer call", direct_ratio, bench::AtMost(1.2));
  std::printf("declared call, address overridden: %.2f ns per call; table path: %.2f ns per call\n",
              override_ratio.a_ns / kCallsPerRound, override_ratio.b_ns / kCallsPerRound);
  const bool override_met = bench::Report("overridden call / table path", override_ratio, bench::AtMost(1.1));
  std::printf("guest virtual call at a site: %.2f ns per call; host virtual call: %.2f ns per call\n",
              virtual_ratio.a_ns / kCallsPerRound, virtual_ratio.b_ns / kCallsPerRound);
  const bool virtual_met = bench::Report("guest virtual call / host virtual call", virtual_ratio, bench::AtMost(1.1));
  return direct_met && override_met && virtual_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::kAbout, 101, corvale::guest::Run);
}
