// ElementRef::Evaluate of 10,000 literal references with an index element
// against the same record resolutions and indexed selections called directly
// (see kAbout).
//   build/default/bench/corvale_bench_element_ref [trials]
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/host_handles.h"
#include "bench/spare_code_addresses.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/handles.h"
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
    "timed is the evaluation's own cost over the calls it makes. Goal: at most 1.5 times the direct calls,\n"
    "and at most 1.5 times its host twin: the same references, objects and handle\n"
    "table as native structs, the record's resolution, the index's evaluate and the indexed selection\n"
    "each a host call (the evaluate through the element's table).";

constexpr u32 kRefs = 10000;
// Guest address where Run builds the index elements' function table; each guest element stores it
// in its first word.
constexpr u32 kIndexVtable = 0x82007000;
// References use slots 200 to 10,199, which fit in the low 16 bits of a handle.
constexpr u32 kFirstSlot = 200;
constexpr float kIndex = 3.0f;

// The index elements' evaluate virtual: the same number for every element.
void EvaluateIndex(PPCContext& ctx, u8*) { ctx.f[1] = kIndex; }

// ---- Host twin ----------------------------------------------------------------

struct HostObject {
  u32 handle = 0;
  u8 part_flags = 0;
  // Null marks the outermost object, where HostMakeOffset's walk ends.
  HostObject* owner = nullptr;
};
struct HostIndexElement;
struct HostIndexTable {
  float (*evaluate)(const HostIndexElement&);
};
// Holds a table pointer so that the twin pays for an indirect call, as the guest does with its
// virtual.
struct HostIndexElement {
  const HostIndexTable* table = nullptr;
};
// literal[0] is the object's handle and literal[1] the member word. A null element means the
// literal is the result as it stands.
struct HostRef {
  u8 kind = 0;
  u32 literal[2] = {};
  const HostIndexElement* element = nullptr;
};
// The all-zero pair is the empty result the twin's functions return when there is nothing to
// select.
struct HostValue {
  u32 handle = 0, key = 0;
};
// Run has to fill this before any HostEvaluateRef call, because HostSelectIndexed resolves handles
// through it.
bench::HostHandleTable<HostObject> host_handles;

// Kept out of line, like the other twin steps, so that each stays a real call and the comparison
// with guest calls holds.
[[gnu::noinline]] float HostEvaluateIndex(const HostIndexElement&) { return kIndex; }
constexpr HostIndexTable kHostIndexTable{&HostEvaluateIndex};

// The literal kind (the references here carry no modifier).
[[gnu::noinline]] HostValue HostResolveRefRecord(const HostRef& r) {
  if (r.kind != 1) return {};
  return {r.literal[0], r.literal[1]};
}
// Moves a member key by delta slots: slot 2 with delta 3 gives slot 5. A null object gives the
// empty value; otherwise the handle is kept even when the key comes out as 0.
[[gnu::noinline]] HostValue HostMakeOffset(const HostObject* object, u32 key, s32 delta) {
  if (object == nullptr) return {};
  HostValue v{object->handle, 0};
  if (key != 0) {
    const HostObject* root = object;
    // The step bound makes the walk end even if the owner links form a cycle.
    for (u32 steps = 0; root->owner != nullptr && steps < handles::kSlots; ++steps) root = root->owner;
    const s32 t = static_cast<s32>(key & core::kHandleIndexMask) + delta;
    // A negative slot, such as 2 - 3 = -1, or a root without numbered slots leaves the key at 0.
    // The root's flag decides this, not that of the object itself.
    if (t >= 0 && (root->part_flags & core::kPartNumberedSlots) != 0) v.key = core::kHandleTag | (static_cast<u32>(t) & core::kHandleIndexMask);
  }
  return v;
}
[[gnu::noinline]] HostValue HostSelectIndexed(const HostValue& source, s32 index) {
  const HostObject* const object = host_handles.Resolve(source.handle);
  // A stale handle or a zero key gives a fully empty value, so HostMakeOffset is reached with a
  // live object and a real key.
  if (object == nullptr || source.key == 0) return {};
  return HostMakeOffset(object, source.key, index);
}
// Runs the record's resolution, the index's evaluate and the selection in the same order as the
// direct guest calls in Run. Kind 0 returns early with the empty value.
[[gnu::noinline]] HostValue HostEvaluateRef(const HostRef& r) {
  if (r.kind == 0) return {};
  const HostValue v = HostResolveRefRecord(r);
  if (r.element == nullptr) return v;
  const s32 index = SaturatingIndex(r.element->table->evaluate(*r.element));
  return HostSelectIndexed(v, index);
}

int Run(int trials) {
  // The callback needs a guest code address, and its binding must exist before the environment is
  // constructed from it.
  const auto [kEvaluateIndex] = bench::SpareCodeAddresses<1>();
  const BindingRecord extra[] = {
      {kEvaluateIndex, BindingKind::kBody, {}, 0, 0, EvaluateIndex, "EvaluateIndex", "evaluate index", __FILE__, nullptr,
       nullptr},
  };
  testing::GuestEnvironment env(extra);
  Guest& g = env.g();
  // Fills the table up to the evaluate slot. The earlier entries are 0, as the benchmark calls no
  // other virtual through it.
  for (u32 i = 0; i <= kSlotEvaluate; ++i) env.PutTitle<u32>(kIndexVtable + 4 * i, i == kSlotEvaluate ? kEvaluateIndex : 0);

  // Objects with numbered member slots, each named by one reference whose
  // member word is slot 2 and whose index element adds 3.
  std::vector<u32> refs;
  std::vector<HostObject> host_objects(kRefs);
  std::vector<HostRef> host_refs(kRefs);
  const HostIndexElement host_element{&kHostIndexTable};
  for (u32 i = 0; i < kRefs; ++i) {
    // The upper half is i + 1, so it is not 0, and the lower half is the table slot: i = 0 gives
    // slot 200 and handle 0x000100C8.
    const u32 slot = kFirstSlot + i, handle = ((i + 1) << 16) | slot;
    // With no owner, each object is its own root and the owner walk takes no steps.
    host_objects[i] = {handle, core::kPartNumberedSlots, nullptr};
    host_handles.Put(host_objects[i]);
    host_refs[i] = {1, {handle, 0x00010002}, &host_element};
    const u32 object = env.Alloc(112);
    g.At<core::ManagedObject>(object).handle = handle;
    g.Write<u8>(object + core::kPartFlagsOffset, core::kPartNumberedSlots);
    // The handle table holds one 4-byte word per slot, so slot 200 is at +800. This entry is what
    // makes the handle lead to the object.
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
  // One pair of scratch blocks serves all calls, so each evaluation overwrites the previous
  // result.
  const u32 out = env.Alloc(8), resolved = env.Alloc(8);
  auto direct = [&](u32 ref) {
    // The record begins at the reference's kind field, so that address is passed rather than the
    // reference's own.
    g.Call(guest::script::routine::ResolveRefRecord, ref + offsetof(ElementRef, kind), resolved);
    const s32 index = SaturatingIndex(g.CallVirtual<float>(u32{g.At<ElementRef>(ref).element}, kSlotEvaluate));
    g.Call(guest::script::routine::HandleRefSelectIndexed, out, resolved, index);
  };
  // Both sides give every reference the same value: its handle and slot 5.
  for (const u32 ref : refs) {
    g.Call(guest::script::routine::ElementRefEvaluate, ref, out);
    // Must be read before direct runs, because direct writes its result to the same block.
    const u32 handle = g.Read<u32>(out), member = g.Read<u32>(out + 4);
    direct(ref);
    // Besides comparing the two, this checks the known answer, slot 2 + 3 = 5, so two equal but
    // wrong results still fail.
    if (handle != u32{g.At<ElementRef>(ref).literal[0]} || (member & 0xFFFF) != 5 || g.Read<u32>(out) != handle ||
        g.Read<u32>(out + 4) != member) {
      std::fprintf(stderr, "reference %08X: evaluated {%08X, %08X}, direct {%08X, %08X}\n", ref, handle, member,
                   g.Read<u32>(out), g.Read<u32>(out + 4));
      return bench::kRunFailed;
    }
  }
  for (u32 i = 0; i < kRefs; ++i) {
    g.Call(guest::script::routine::ElementRefEvaluate, refs[i], out);
    const HostValue v = HostEvaluateRef(host_refs[i]);
    if (v.handle != g.Read<u32>(out) || v.key != g.Read<u32>(out + 4)) {
      std::fprintf(stderr, "reference %u: evaluated {%08X, %08X}, the twin {%08X, %08X}\n", i, g.Read<u32>(out),
                   g.Read<u32>(out + 4), v.handle, v.key);
      return bench::kRunFailed;
    }
  }
  // Summing the keys and testing the total after the timing keeps the twin's results in use, so
  // its work cannot be optimised away.
  u32 host_sum = 0;
  auto twin_round = [&] {
    for (const HostRef& r : host_refs) host_sum += HostEvaluateRef(r).key;
  };
  auto evaluate_round = [&] {
    for (const u32 ref : refs) g.Call(guest::script::routine::ElementRefEvaluate, ref, out);
  };
  auto direct_round = [&] {
    for (const u32 ref : refs) direct(ref);
  };
  // The count comes from the direct calls and is reused for the twin, so ElementRef::Evaluate runs
  // the same number of rounds in both comparisons.
  const int rounds = bench::RoundsLasting(direct_round);
  const auto ratio = bench::MedianRatio(evaluate_round, direct_round, rounds, trials);
  const auto twin = bench::MedianRatio(evaluate_round, twin_round, rounds, trials);
  if (!bench::NoGuestTraps(env) || host_sum == 0) return bench::kRunFailed;
  std::printf("host twin, %u references:            %10.1f ns per round (%.1f ns each)\n", kRefs, twin.b_ns,
              twin.b_ns / kRefs);
  const bool twin_met = bench::Report("ElementRef::Evaluate / host twin", twin, bench::AtMost(1.5));
  std::printf("ElementRef::Evaluate, %u references: %10.1f ns per round (%.1f ns each)\n", kRefs, ratio.a_ns,
              ratio.a_ns / kRefs);
  std::printf("direct calls, %u references:         %10.1f ns per round (%.1f ns each)\n", kRefs, ratio.b_ns,
              ratio.b_ns / kRefs);
  const bool met = bench::Report("ElementRef::Evaluate / direct calls", ratio, bench::AtMost(1.5));
  // Both reports have been made by now, so missing one goal does not keep the other from being
  // evaluated.
  return met && twin_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::kAbout, 101, corvale::guest::script::Run);
}
