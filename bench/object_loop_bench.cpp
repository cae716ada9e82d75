// The object-set loop over every world object against a bare loop of the
// same body calls (see kAbout).
//   build/default/bench/corvale_bench_object_loop [trials]
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/host_chain_runs.h"
#include "bench/spare_code_addresses.h"
#include "guest/kit/binding.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/core/title_data.h"
#include "guest/script/commands/loop_records.h"
#include "guest/script/commands/routines.h"
#include "guest/script/model/chain_runs.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {
namespace {

// Runs three sides over the same number of objects: a guest loop entered through g.Call, a host
// copy of it, and a plain loop of evaluate calls. Run lays out the guest memory first, then the
// host records that mirror it. It plays each side once and compares the call counters before it
// times anything, so a loop that skips objects fails instead of looking fast. The guest loop and
// the bare loop share one counter, while the host copy has its own.
constexpr char kAbout[] =
    "ObjectSetLoopOp::Execute with selection kind 3 (every object passes) over 1,000 world objects whose\n"
    "body is one element with an empty evaluate, against a bare loop of the same 1,000 evaluate calls\n"
    "(slot 13 of the body element), made as the loop makes them (chain_runs::Evaluate, one table use for\n"
    "all of them): what the loop record, the world list's walk, the filter and the frame's body run cost\n"
    "per object. Goal: at most 3 times the bare loop, and at most 3 times its host\n"
    "twin: the same loop record, world list walk and body run over host records, the body's evaluate a\n"
    "host call through its element's table.";

constexpr u32 kObjects = 1000;
constexpr u32 kSetLoopBody = 44;

// Counts for both the guest loop and the bare loop, so Run has to save and reset it between the
// two.
u64 g_body_calls = 0;
void EmptyBody(PPCContext&, u8*) { ++g_body_calls; }

// ---- Host twin ----------------------------------------------------------------

using bench::HostElement;
using bench::HostFrame;
using bench::HostRecord;

// Never reset: the check in Run holds because it comes after exactly one twin round, and the timed
// rounds then add to it.
u64 host_body_calls = 0;
// Kept out of line so that the body costs a real call through the table, as kAbout promises for
// the twin.
[[gnu::noinline]] float HostEmptyBody(HostElement&) {
  ++host_body_calls;
  return 0.0f;
}
constexpr bench::HostElementTable kHostBodyTable{&HostEmptyBody, &bench::HostElementLink};

// The default kind 3 matches none of the filter values in HostObjectSetLoop, so no object is
// skipped. The body field holds a HostElement's address as an integer.
struct HostSetLoopOp {
  u32 kind = 3;
  u32 screen_box = 0;
  uintptr_t body = 0;
};
// The walk is bounded by count, not by objects.size(), so count must not exceed the number of
// entries.
struct HostWorldList {
  std::vector<uintptr_t> objects;
  s32 count = 0;
};

// The loop over every world object of kind 3 (no filter): the loop record
// over the frame's record, and per object the body's run in the frame with
// the object as the record's value.
[[gnu::noinline]] float HostObjectSetLoop(const HostSetLoopOp& op, const HostWorldList& world) {
  HostFrame* const head = bench::HostFrames();
  HostRecord* const status = head != nullptr ? head->record : nullptr;
  if (status == nullptr) return 0.0f;
  // Put back after the walk, so whatever the body runs do to loop_object does not reach the
  // caller. The record's value field is not restored and keeps the last object.
  const uintptr_t saved_loop = status->loop_object;
  float result = 0.0f;
  // Gives 0 outside the list, which ends the for loop: with count 1000, index 1000 yields 0. A
  // zero entry inside the list would end the walk there too.
  const auto entry = [&](s32 i) { return i >= 0 && i < world.count ? world.objects[static_cast<size_t>(i)] : 0; };
  for (s32 i = 0; const uintptr_t object = entry(i); ++i) {
    if (op.kind == 0 || op.kind == 1 || op.kind == 2 || op.kind == 5 || op.kind == 6) continue;  // filters: none here
    status->value = object;
    // Cleared before every body run, so this bit set during one object's body does not carry over
    // to the next object.
    status->status &= ~kStopBit2;
    result = bench::HostRunInFrame(&op.body);
  }
  status->loop_object = saved_loop;
  status->status &= ~(kStatusStopBits | kStatusContinueBit);
  return result;
}

int Run(int trials) {
  // The address has to be known before the environment is built, because the binding that maps it
  // to EmptyBody is handed to the constructor.
  const auto [kBodyAddress] = bench::SpareCodeAddresses<1>();
  const BindingRecord extra[] = {
      {kBodyAddress, BindingKind::kBody, {}, 0, 0, EmptyBody, "EmptyBody", "empty loop body", __FILE__, nullptr, nullptr},
  };
  guest::testing::GuestEnvironment env(extra);
  Guest& g = env.g();
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);

  // The body: one element whose evaluate is the empty body; its link ends
  // the chain through the elements' own link getter.
  const u32 vtable = env.Alloc(4 * 32);
  // Slots are four bytes wide, so evaluate, slot 13, lies at byte 52 of the table.
  g.Write<u32>(vtable + 4 * kSlotEvaluate, kBodyAddress);
  g.Write<u32>(vtable + 4 * kSlotGetNext, AddressOf(guest::script::routine::ElementGetNext));
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, vtable);
  const u32 op = env.Alloc(128);
  // Byte 12 of the op holds the selection kind, and 3 lets every object pass.
  g.Write<u32>(op + 12, 3);
  g.Write<u32>(op + kSetLoopBody, element);

  // The evaluation frame the loop runs in, and the world list.
  const u32 frame = env.Alloc(sizeof(EvaluationFrame));
  const u32 status = env.Alloc(sizeof(FloatParamRecord));
  g.Write<u32>(frame + offsetof(EvaluationFrame, record), status);
  // Makes this frame the running one. The host twin likewise starts from the head of its frames
  // and returns 0 without a frame or record.
  g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
  for (u32 i = 0; i < kObjects; ++i) {
    g.Write<u32>(guest::script::title::kWorldObjectTable + 4 * i, env.Alloc(512));
  }
  g.Write<s32>(guest::script::title::kWorldObjectCount, static_cast<s32>(kObjects));

  HostElement host_element;
  host_element.table = &kHostBodyTable;
  HostSetLoopOp host_op;
  host_op.body = reinterpret_cast<uintptr_t>(&host_element);
  HostWorldList host_world;
  // Sized in full before the addresses are taken, since growing the vector later would leave
  // host_world pointing at freed storage.
  std::vector<std::array<u8, 512>> host_objects(kObjects);
  for (auto& o : host_objects) host_world.objects.push_back(reinterpret_cast<uintptr_t>(o.data()));
  host_world.count = static_cast<s32>(kObjects);
  HostRecord host_status;
  HostFrame host_frame;
  host_frame.record = &host_status;
  bench::HostFrames() = &host_frame;

  auto loop_round = [&] { g.Call(routine::ObjectSetLoopOpExecute, op); };
  auto twin_round = [&] { HostObjectSetLoop(host_op, host_world); };
  auto bare_round = [&] {
    // One TableUse serves all 1,000 calls of a round, and each round starts with a new one.
    chain_runs::TableUse use;
    for (u32 i = 0; i < kObjects; ++i) chain_runs::Evaluate(g, element, use);
  };
  // Each side runs the body once per object and round.
  g_body_calls = 0;
  loop_round();
  // Saved before the bare round, which resets and reuses the same counter.
  const u64 loop_calls = g_body_calls;
  twin_round();
  g_body_calls = 0;
  bare_round();
  // Besides 1,000 calls on each side, the first word of the guest record must be zero again once
  // the loop has ended.
  if (loop_calls != kObjects || g_body_calls != kObjects || g.Read<u32>(status) != 0 || host_body_calls != kObjects) {
    std::fprintf(stderr, "the loop ran the body %llu times, the bare loop %llu, for %u objects (status %08X)\n",
                 static_cast<unsigned long long>(loop_calls), static_cast<unsigned long long>(g_body_calls), kObjects,
                 g.Read<u32>(status));
    return bench::kRunFailed;
  }
  const int rounds = bench::RoundsLasting(bare_round);
  const auto result = bench::MedianRatio(loop_round, bare_round, rounds, trials);
  const auto twin = bench::MedianRatio(loop_round, twin_round, rounds, trials);
  // Asked after the timed rounds, so a trap during any of them fails the run before a figure is
  // printed.
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("host twin of the loop, %u objects:  %10.1f ns per run\n", kObjects, twin.b_ns);
  const bool twin_met = bench::Report("set loop / host twin", twin, bench::AtMost(3.0));
  std::printf("ObjectSetLoopOp kind 3, %u objects: %10.1f ns per run (%.1f ns each)\n", kObjects, result.a_ns,
              result.a_ns / kObjects);
  std::printf("bare body calls, %u:               %10.1f ns per round (%.1f ns each)\n", kObjects, result.b_ns,
              result.b_ns / kObjects);
  const bool met = bench::Report("set loop / bare body calls", result, bench::AtMost(3.0));
  // Both reports have already been printed here, so a miss on one goal does not hide the other
  // ratio.
  return met && twin_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script::commands

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::commands::kAbout, 101,
                                        corvale::guest::script::commands::Run);
}
