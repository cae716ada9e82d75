// ElementRef::Evaluate of 10,000 literal references with an index element
// against the same record resolutions and indexed selections called directly
// (see kAbout).
//   build/default/bench/corvale_bench_element_ref [trials]
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/spare_code_addresses.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

constexpr char kAbout[] =
    "ElementRef::Evaluate on 10,000 references of kind 1 (a literal handle to a live object and a member\n"
    "word) that each own an index element, against the same work called directly through the guest\n"
    "function table: ResolveRefRecord on the reference's record, the index element's evaluate virtual\n"
    "with the same saturating conversion, and HandleRef::SelectIndexed on the resolved value. What is\n"
    "timed is the evaluation's own cost over the calls it makes. Goal: at most 1.5 times the direct calls.";

constexpr u32 kRefs = 10000;
constexpr u32 kIndexVtable = 0x82007000;
constexpr u32 kFirstSlot = 200;
constexpr float kIndex = 3.0f;

// The index elements' evaluate virtual: the same number for every element.
void EvaluateIndex(PPCContext& ctx, u8*) { ctx.f[1] = kIndex; }

int Run(int trials) {
  const auto [kEvaluateIndex] = bench::SpareCodeAddresses<1>();
  const BindingRecord extra[] = {
      {kEvaluateIndex, BindingKind::kBody, {}, 0, 0, EvaluateIndex, "EvaluateIndex", "evaluate index", __FILE__, nullptr,
       nullptr},
  };
  testing::GuestEnvironment env(extra);
  Guest& g = env.g();
  for (u32 i = 0; i <= kSlotEvaluate; ++i) env.PutTitle<u32>(kIndexVtable + 4 * i, i == kSlotEvaluate ? kEvaluateIndex : 0);

  // Objects with numbered member slots, each named by one reference whose
  // member word is slot 2 and whose index element adds 3.
  std::vector<u32> refs;
  for (u32 i = 0; i < kRefs; ++i) {
    const u32 slot = kFirstSlot + i, handle = ((i + 1) << 16) | slot;
    const u32 object = env.Alloc(112);
    g.At<core::ManagedObject>(object).handle = handle;
    g.Write<u8>(object + core::kPartFlagsOffset, core::kPartNumberedSlots);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    const u32 element = env.Alloc(16);
    g.Write<u32>(element, kIndexVtable);
    const u32 ref = env.Alloc(sizeof(ElementRef));
    g.At<ElementRef>(ref).kind = 1;
    g.At<ElementRef>(ref).owner_selector = 0;
    g.At<ElementRef>(ref).literal[0] = handle;
    g.At<ElementRef>(ref).literal[1] = 0x00010002;
    g.At<ElementRef>(ref).element = element;
    refs.push_back(ref);
  }
  const u32 out = env.Alloc(8), resolved = env.Alloc(8);
  auto direct = [&](u32 ref) {
    g.Call(guest::script::routine::ResolveRefRecord, ref + offsetof(ElementRef, kind), resolved);
    const s32 index = SaturatingIndex(g.CallVirtual<float>(u32{g.At<ElementRef>(ref).element}, kSlotEvaluate));
    g.Call(guest::script::routine::HandleRefSelectIndexed, out, resolved, index);
  };
  // Both sides give every reference the same value: its handle and slot 5.
  for (const u32 ref : refs) {
    g.Call(guest::script::routine::ElementRefEvaluate, ref, out);
    const u32 handle = g.Read<u32>(out), member = g.Read<u32>(out + 4);
    direct(ref);
    if (handle != u32{g.At<ElementRef>(ref).literal[0]} || (member & 0xFFFF) != 5 || g.Read<u32>(out) != handle ||
        g.Read<u32>(out + 4) != member) {
      std::fprintf(stderr, "reference %08X: evaluated {%08X, %08X}, direct {%08X, %08X}\n", ref, handle, member,
                   g.Read<u32>(out), g.Read<u32>(out + 4));
      return bench::kRunFailed;
    }
  }
  auto evaluate_round = [&] {
    for (const u32 ref : refs) g.Call(guest::script::routine::ElementRefEvaluate, ref, out);
  };
  auto direct_round = [&] {
    for (const u32 ref : refs) direct(ref);
  };
  const int rounds = bench::RoundsLasting(direct_round);
  const auto ratio = bench::MedianRatio(evaluate_round, direct_round, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("ElementRef::Evaluate, %u references: %10.1f ns per round (%.1f ns each)\n", kRefs, ratio.a_ns,
              ratio.a_ns / kRefs);
  std::printf("direct calls, %u references:         %10.1f ns per round (%.1f ns each)\n", kRefs, ratio.b_ns,
              ratio.b_ns / kRefs);
  return bench::Report("ElementRef::Evaluate / direct calls", ratio, bench::AtMost(1.5)) ? bench::kGoalsMet
                                                                                          : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
