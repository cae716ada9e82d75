// EvaluateObjectRef on selector-only parameters against bare handle
// resolutions and against the same selector dispatch as plain host code (see
// kAbout).
//   build/default/bench/corvale_bench_object_ref [trials]
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/session.h"
#include "guest/script/model/model.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {
namespace {

// Times how the guest turns parameter blocks into object addresses, and sets that against two host
// paths that read the same guest memory. The host functions form a chain: HostEvaluateObjectRef
// asks HostObjectRefGetTarget, which goes through HostResolveSelector to HostResolveSelectorKind,
// where a result is either zero or comes from LiveObject. Cases the chain cannot resolve raise
// g_host_unsupported instead of giving a wrong answer unnoticed. Run first checks all three paths
// against the addresses it allocated, then measures them.
constexpr char kAbout[] =
    "EvaluateObjectRef on 10,000 selector-only parameters (a stored handle, an empty expression) against\n"
    "10,000 bare handle resolutions in host code over the same memory, and against the same selector\n"
    "dispatch written as plain host functions over the same memory (the parameter's element word, the\n"
    "selector's kind switch with the running frame's words, its two modifier steps and the expression's\n"
    "kind, one host call where the guest code makes a guest call). Goals: at most 4 times the bare\n"
    "resolutions and at most 1.5 times the host dispatch.";

// Has to stay below 65,536, because Run uses i + 1 as the low 16 bits of a handle and those pick
// the table entry.
constexpr u32 kParams = 10000;

// The host dispatch covers what a selector-only parameter can name without
// the script classes (a stored handle, a player slot, the session); any
// other parameter counts here and fails the run.
u32 g_host_unsupported = 0;

// Gives 0 when there is no slot table. The index is not checked here: callers pass 0 to 3 from the
// kind, or a value already tested against kPlayerSlotCount.
u32 HostPlayerSlotObject(const Guest& g, u32 index) {
  const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  if (table == 0) return 0;
  return LiveObject(g, g.Read<u32>(table + kPlayerSlotRecordSize * index + offsetof(PlayerSlotRecord, handle)));
}

[[gnu::noinline]] u32 HostResolveSelectorKind(const Guest& g, u32 selector) {
  const u32 kind = g.Read<u8>(selector + offsetof(ObjectSelector, kind));
  const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  // With no running frame params is 0, and the float-indexed kinds below then fall back to slot 0.
  const u32 params = frame != 0 ? g.Read<u32>(frame + offsetof(EvaluationFrame, record)) : 0;
  switch (kind) {
    case 5:
    case 6:
    case 7:
    case 8:
      return HostPlayerSlotObject(g, kind - 5);
    case 9:
      return LiveObject(g, g.Read<u32>(selector + offsetof(ObjectSelector, handle)));
    case 13:
    case 14:
    case 15:
    case 19:
    case 20: {
      // Five floats in a row hold the indices: kinds 13 to 15 read bytes 24, 28 and 32, and kinds
      // 19 and 20 read bytes 36 and 40.
      const u32 word = kind <= 15 ? 24 + 4 * (kind - 13) : 36 + 4 * (kind - 19);
      const s32 index = params != 0 ? SaturatingIndex(g.Read<float>(params + word)) : 0;
      // Tested while still signed, since -1 cast to u32 would become 4,294,967,295 and index far
      // past the table.
      if (index < 0 || index >= static_cast<s32>(kPlayerSlotCount)) return 0;
      return HostPlayerSlotObject(g, static_cast<u32>(index));
    }
    case 21: {
      const u32 session = g.Read<u32>(guest::core::title::kGlobalStateObject);
      return session != 0 ? LiveObject(g, g.Read<u32>(session + offsetof(Session, selected_handle))) : 0;
    }
    default:
      ++g_host_unsupported;
      return 0;
  }
}

[[gnu::noinline]] u32 HostResolveSelector(const Guest& g, u32 selector) {
  const u32 object = HostResolveSelectorKind(g, selector);
  for (const u32 at : {u32{offsetof(ObjectSelector, modifiers[0])}, u32{offsetof(ObjectSelector, modifiers[1])}}) {
    // A modifier matters only when an object was found; with none, the result is 0 whatever the
    // modifier byte says.
    if (g.Read<u8>(selector + at) != 0 && object != 0) ++g_host_unsupported;
  }
  return object;
}

[[gnu::noinline]] u32 HostObjectRefGetTarget(const Guest& g, u32 param) {
  // A parameter that owns an element does not go through its selector, so the host side counts it
  // and gives up.
  if (OwnedElement(g, param + offsetof(RefParamBlock, element)) != 0) {
    ++g_host_unsupported;
    return 0;
  }
  return HostResolveSelector(g, param + offsetof(RefParamBlock, selector));
}

[[gnu::noinline]] void HostElementRefEvaluate(const Guest& g, u32 reference, u32 (&pair)[2]) {
  // The pair is zeroed whatever the kind, so the caller falls back to the selector's target.
  if (g.At<ElementRef>(reference).kind != 0) ++g_host_unsupported;
  pair[0] = pair[1] = 0;
}

[[gnu::noinline]] u32 HostEvaluateObjectRef(const Guest& g, u32 param) {
  const u32 target = HostObjectRefGetTarget(g, param);
  if (target == 0) return 0;
  if (OwnedElement(g, param + offsetof(RefParamBlock, element)) != 0) return target;
  // An empty expression names no object, as the guest code tests first.
  if (g.At<ElementRef>(param + offsetof(RefParamBlock, expression)).kind == 0) return target;
  u32 pair[2] = {0, 0};
  HostElementRefEvaluate(g, param + offsetof(RefParamBlock, expression), pair);
  if (pair[0] == 0 || LiveObject(g, pair[0]) == 0) return target;
  ++g_host_unsupported;  // an instance lookup
  return target;
}

int Run(int trials) {
  testing::GuestEnvironment env;
  Guest& g = env.g();
  std::vector<u32> params;
  std::vector<u32> objects;
  for (u32 i = 0; i < kParams; ++i) {
    // Both halves carry i + 1: i = 0 gives 0x00010001 and i = 9999 gives 0x27102710. Starting at 1
    // keeps every handle non-zero and leaves table entry 0 alone.
    const u32 handle = ((i + 1) << 16) | (i + 1);
    const u32 object = env.Alloc(128);
    // The link is written both ways: the object keeps its full handle at byte 68, and the table
    // entry picked by the low half keeps the object's address.
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), object);
    const u32 param = env.Alloc(48);
    // Kind 9 is the stored-handle case, which needs neither a running frame nor a player slot.
    g.Write<u8>(param + offsetof(RefParamBlock, selector) + offsetof(ObjectSelector, kind), 9);
    g.Write<u32>(param + offsetof(RefParamBlock, selector) + offsetof(ObjectSelector, handle), handle);
    params.push_back(param);
    objects.push_back(object);
  }
  // Each side finds every parameter's object.
  for (u32 i = 0; i < kParams; ++i) {
    const u32 guest = g.Call(guest::script::routine::EvaluateObjectRef, params[i], 1u);
    const u32 host = HostEvaluateObjectRef(g, params[i]);
    const u32 bare = LiveObject(g, g.Read<u32>(params[i] + offsetof(RefParamBlock, selector) + offsetof(ObjectSelector, handle)));
    // Each side is held against the allocated address, not just against the others, so three equal
    // but wrong answers still fail.
    if (guest != objects[i] || host != objects[i] || bare != objects[i] || g_host_unsupported != 0) {
      std::fprintf(stderr, "parameter %u: object %08X, evaluated %08X, host dispatch %08X, bare %08X\n", i, objects[i],
                   guest, host, bare);
      return bench::kRunFailed;
    }
  }
  // All three rounds add to this and its value is tested at the end, so the compiler cannot drop
  // the host loops as unused work.
  u32 found = 0;
  auto evaluate_round = [&] {
    for (const u32 p : params) found += g.Call(guest::script::routine::EvaluateObjectRef, p, 1u) != 0;
  };
  auto host_round = [&] {
    for (const u32 p : params) found += HostEvaluateObjectRef(g, p) != 0;
  };
  auto bare_round = [&] {
    for (const u32 p : params) found += LiveObject(g, g.Read<u32>(p + offsetof(RefParamBlock, selector) + offsetof(ObjectSelector, handle))) != 0;
  };
  // The host round sets the round count for both comparisons.
  const int rounds = bench::RoundsLasting(host_round);
  const auto bare = bench::MedianRatio(evaluate_round, bare_round, rounds, trials);
  const auto host = bench::MedianRatio(evaluate_round, host_round, rounds, trials);
  if (!bench::NoGuestTraps(env) || found == 0) return bench::kRunFailed;
  // The guest figure comes from the comparison with the host dispatch, so it pairs with the line
  // printed next. A round of 250,000 ns would print as 25.0 ns each.
  std::printf("EvaluateObjectRef, %u parameters:   %10.1f ns per round (%.1f ns each)\n", kParams, host.a_ns,
              host.a_ns / kParams);
  std::printf("host selector dispatch, %u:         %10.1f ns per round (%.1f ns each)\n", kParams, host.b_ns,
              host.b_ns / kParams);
  std::printf("bare handle resolutions, %u:        %10.1f ns per round (%.1f ns each)\n", kParams, bare.b_ns,
              bare.b_ns / kParams);
  const bool bare_met = bench::Report("EvaluateObjectRef / bare resolution", bare, bench::AtMost(4.0));
  const bool host_met = bench::Report("EvaluateObjectRef / host selector dispatch", host, bench::AtMost(1.5));
  return bare_met && host_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script::flow

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::flow::kAbout, 101, corvale::guest::script::flow::Run);
}
