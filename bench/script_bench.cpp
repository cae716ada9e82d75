// A float run of a 64-element chain against a bare loop of the same evaluate
// calls (see kAbout).
//   build/default/bench/corvale_bench_script [trials]
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/host_chain_runs.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/model/chain_runs.h"
#include "guest/script/model/model.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

// Measures what running a linked chain of script elements costs beyond the calls to the elements
// themselves. The chain run through the guest routine is paired in turn with a loop over a plain
// list, a walk along the same links and a host twin with its own elements. The evaluate body does
// nothing but count, so the surrounding work dominates, and the counts prove that the rounds
// reached both ends of the chain.
constexpr char kAbout[] =
    "A float run of a 64-element chain through EvaluateFloatElement against a bare loop of the same 64\n"
    "evaluate calls (slot 13, result unused), made as the run makes them (chain_runs::Evaluate: the typed\n"
    "body bound there called directly while the table entry holds it): what the frame, the stop-bit tests\n"
    "and the link calls cost. Goal: at most 1.2 times the same calls following the chain's links (the\n"
    "run follows them, the bare loop does not), and at most 1.6 times its host twin: the same frame, stop\n"
    "bits and chain of host elements, each evaluated through its table's function pointer, the next element\n"
    "the link as it is after the element ran. Also shown (no goal): the run against the bare loop.";

constexpr u32 kElementVtable = 0x82007000;
constexpr u32 kElements = 64;

// Slot 13 of the bench elements: counts its runs in the element's +12.
float CountRun(Guest& g, u32 element) {
  g.Write<u32>(element + 12, g.Read<u32>(element + 12) + 1);
  return 0.0f;
}
GUEST_FUNCTION(0x82100000, CountRun);

// ---- Host twin ----------------------------------------------------------------

using bench::HostElement;
using bench::HostElementTable;
using bench::HostFrame;
using bench::HostRecord;
// The twin's counterpart of the run mode that Run writes into guest memory; the twin evaluates
// nothing unless it is 1.
s32 host_run_mode = 1;

[[gnu::noinline]] float HostCountRun(HostElement& e) {
  ++e.runs;
  return 0.0f;
}
constexpr HostElementTable kHostElementTable{&HostCountRun, &bench::HostElementLink};

// The run, called as the evaluation calls RunElementInFrame. The twin's run,
// the bare loop and the walk are timed loops (bench_timing.h): inlined into
// the trial, the bare loop ran at 89-91 ns or 104-129 ns by link and by
// run, and the twin alike.
[[gnu::noinline, BENCH_TIMED_LOOP]] float HostRunElementInFrame(const uintptr_t* slot) { return bench::HostRunInFrame(slot); }

[[gnu::noinline]] float HostEvaluateFloatElement(const uintptr_t* first, u32 args, HostRecord* record) {
  // An empty chain or another mode returns 0 before the record or the frame list is touched.
  if (*first == 0 || host_run_mode != 1) return 0.0f;
  // The frame lives on this function's stack and remembers the one before it. It is linked in for
  // the run and must be unlinked before returning, or the list would point at dead stack memory.
  HostFrame frame{bench::HostFrames(), nullptr, first, args, record};
  bench::HostFrames() = &frame;
  // Clears stop bits left in the record by an earlier run, so they can't end this one.
  record->status &= ~kStopBits;
  const float result = HostRunElementInFrame(first);
  bench::HostFrames() = frame.previous;
  return result;
}

// The bare loop: the run's evaluate calls over the elements in turn.
[[gnu::noinline, BENCH_TIMED_LOOP]] void EvaluateEach(Guest& g, const std::vector<u32>& elements) {
  chain_runs::TableUse use;
  for (const u32 e : elements) chain_runs::Evaluate(g, e, use);
}

// The same calls walking the chain's links: the part of the run's cost that
// is the walk itself.
[[gnu::noinline, BENCH_TIMED_LOOP]] void EvaluateFollowingLinks(Guest& g, u32 first) {
  chain_runs::TableUse use;
  // The next link is read after the element has run, so a change the element makes to its own link
  // takes effect. The flag bits are masked off, and an address of 0 ends the walk.
  for (u32 e = first; e != 0; e = g.Read<u32>(e + 8) & ~kLinkFlagBits) chain_runs::Evaluate(g, e, use);
}

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  // 21 entries, of which two are filled; the others stay 0, as the bench has no body for them.
  std::vector<u32> vtable(21, 0);
  vtable[kSlotEvaluate] = 0x82100000;
  vtable[kSlotGetNext] = AddressOf(guest::script::routine::ElementGetNext);
  for (u32 i = 0; i < vtable.size(); ++i) env.PutTitle<u32>(kElementVtable + 4 * i, vtable[i]);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  g.Write<s32>(guest::core::title::kScriptRunMode, 1);

  const u32 holder = env.Alloc(16);
  std::vector<u32> elements;
  // Address of the word that must point to the next element: first the holder's, then the +8 of
  // the element just added.
  u32 link = holder + offsetof(ElementChainHolder, first);
  for (u32 i = 0; i < kElements; ++i) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e, kElementVtable);
    // OR keeps flag bits already in the link word, so its address part must be 0 beforehand. The
    // last element's link is not written and has to read as 0 for the chain to end.
    g.Write<u32>(link, g.Read<u32>(link) | e);
    link = e + 8;
    elements.push_back(e);
  }
  const u32 record = env.Alloc(sizeof(FloatParamRecord));
  // Sized once up front: the links hold raw addresses of the vector's items, and growing it would
  // leave them dangling.
  std::vector<HostElement> host_elements(kElements);
  for (u32 i = 0; i < kElements; ++i) {
    host_elements[i].table = &kHostElementTable;
    host_elements[i].link = i + 1 < kElements ? reinterpret_cast<uintptr_t>(&host_elements[i + 1]) : 0;
  }
  const uintptr_t host_first = reinterpret_cast<uintptr_t>(&host_elements[0]);
  HostRecord host_record{};

  auto chain_round = [&] { g.Call(guest::script::routine::EvaluateFloatElement, holder, 0u, record); };
  auto loop_round = [&] { EvaluateEach(g, elements); };
  auto walk_round = [&] { EvaluateFollowingLinks(g, g.Read<u32>(holder + offsetof(ElementChainHolder, first))); };
  auto twin_round = [&] { HostEvaluateFloatElement(&host_first, 0, &host_record); };
  // Every element runs once per round of each side.
  const u32 runs_before = g.Read<u32>(elements.front() + 12);
  chain_round();
  loop_round();
  walk_round();
  twin_round();
  const u32 runs = g.Read<u32>(elements.front() + 12) - runs_before;
  // Three guest rounds must give 3 on the first element and as many on the last. The bare loop
  // reaches the last without links, so a broken chain shows as a lower count there. The twin ran
  // once, hence 1.
  if (runs != 3 || g.Read<u32>(elements.back() + 12) != g.Read<u32>(elements.front() + 12) ||
      host_elements.front().runs != 1 || host_elements.back().runs != 1) {
    std::fprintf(stderr, "the chain did not run every element once (%u runs of the first in three rounds)\n", runs);
    return bench::kRunFailed;
  }
  // One round count, taken from the bare loop, serves all three pairings.
  const int rounds = bench::RoundsLasting(loop_round);
  // The chain run is timed anew in each pairing so that it is compared with its partner within the
  // same trials. The time printed for it comes from this first pairing, so dividing the printed
  // times need not give the other two ratios exactly.
  const auto loop = bench::MedianRatio(chain_round, loop_round, rounds, trials);
  const auto walk = bench::MedianRatio(chain_round, walk_round, rounds, trials);
  const auto twin = bench::MedianRatio(chain_round, twin_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("EvaluateFloatElement, %u elements:  %8.1f ns per run\n", kElements, loop.a_ns);
  std::printf("bare slot-13 loop,    %u calls:     %8.1f ns per round\n", kElements, loop.b_ns);
  std::printf("the same calls following the links: %8.1f ns per round\n", walk.b_ns);
  std::printf("host twin of the run:               %8.1f ns per run\n", twin.b_ns);
  // Shown for information; its result does not enter the exit code.
  bench::Report("chain run / bare loop", loop, bench::NoGoal());
  const bool met = bench::Report("chain run / the same calls following the links", walk, bench::AtMost(1.2));
  const bool twin_met = bench::Report("chain run / host twin", twin, bench::AtMost(1.6));
  return met && twin_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
