// RunWorldObjectPasses against a bare loop of the same number of guest calls
// (see kAbout).
//
// The objects are the title's 880 bytes each, allocated one after another.
// (With a power-of-two size such as 1,024 every root lies at the same offset
// in its 4 KiB page, so the passes that read only the roots keep missing the
// same few cache sets and the figure measures that aliasing, not the passes.)
//   build/default/bench/corvale_bench_world_tick [trials]
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include <smmintrin.h>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "bench/host_entities.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/world.h"
#include "guest/script/model/model.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {
namespace {

constexpr char kAbout[] =
    "RunWorldObjectPasses over 2,000 world objects in four levels (500 chains of four), every routine the\n"
    "passes call bound to an empty body, against a bare loop that makes the calls the passes make (counted\n"
    "in a first frame), each a guest call to an empty body through the function table. Where the passes run\n"
    "an object's tick body in place, that tick makes no call, so the loop makes none for it either.\n"
    "Goal: at most 1.4 times their host twin: the same four passes over a table of host objects laid out as\n"
    "the guest's (each word the passes read in the same line of an 880-byte record), each call the passes\n"
    "make a host call through a pointer. Shown without a goal: the passes against the loop (host code doing\n"
    "the same work takes longer than 1.5 times those calls, so no code meets a goal there) and the calls'\n"
    "share of the passes and of their twin.";

constexpr u32 kChains = 500;
constexpr u32 kLevels = 4;
constexpr u32 kObjects = kChains * kLevels;
constexpr u32 kObjectSize = 880;
static_assert(offsetof(WorldObject, timers) + 4 <= kObjectSize);
u64 empty_calls = 0;
void Empty(PPCContext&, u8*) { ++empty_calls; }

// ---- Host twin ----------------------------------------------------------------

// A child record of an object, active while bit 0 of its byte at +52 is
// set, and the counted array of an object's child records.
struct HostChildRecord {
  u8 pad0[52];
  u8 active = 0;
};
struct HostChildRecords {
  u32 count = 0;
  HostChildRecord* records[1] = {};
};
// The words of a world object that the passes read, as a native struct laid
// out as the guest's record is: each word in the same 64-byte line of an
// 880-byte record as the guest's (a host pointer where the guest has a
// handle), so that both walks touch the same lines an object.
struct alignas(16) HostObject {
  u8 pad0[88];
  u32 attached = 0;
  u32 hook_slot = 0;
  u8 pad96[44];
  u32 flags = 0;
  u8 pad144[4];
  s8 selected_child = -1;
  u8 pad149[11];
  s32 ticks = 0;
  u8 pad164[8];
  float time_scale = 1.0f;
  u8 pad176[544];
  HostChildRecords* child_records = nullptr;
  u8 pad728[8];
  u32 elements = 0;
  u8 pad740[16];
  u32 counters = 0;
  u8 pad760[16];
  HostObject* parent = nullptr;
  HostObject* first_child = nullptr;
  HostObject* next_sibling = nullptr;
  u8 pad800[68];
  u32 timers = 0;
  u8 pad872[8];
};
static_assert(sizeof(HostObject) == kObjectSize);
#define SAME_LINE(field) static_assert(offsetof(HostObject, field) / 64 == offsetof(WorldObject, field) / 64)
SAME_LINE(attached);
SAME_LINE(hook_slot);
SAME_LINE(flags);
SAME_LINE(selected_child);
SAME_LINE(ticks);
SAME_LINE(time_scale);
SAME_LINE(child_records);
SAME_LINE(elements);
SAME_LINE(counters);
SAME_LINE(parent);
SAME_LINE(first_child);
SAME_LINE(next_sibling);
SAME_LINE(timers);
#undef SAME_LINE
// The objects one after another from the start of a line, as the guest's
// are allocated (from a line-aligned base), so that each record starts at
// the same place in its line as the guest record of the same index and the
// words above are read in the same lines of memory, not only of the record.
struct alignas(64) HostObjects {
  HostObject at[kObjects];
};
// The world object table and its count, which the passes read again after
// every visit (a visit may change them), and the net mode word, which every
// tick tests first.
struct HostWorld {
  HostObject* table[kChains] = {};
  s32 count = 0;
  u32 net_mode = 0;
};
HostWorld host_world;
// The routines the passes call, each an empty host body reached through a
// pointer, as the guest passes reach theirs through the function table.
struct HostCallees {
  void (*object)(HostObject*, s32);  // the behaviour step, the object update, the finish of a tick
  void (*frame)();                   // the physics advance, the groups, the pending objects
};
u64 host_calls = 0;
[[gnu::noinline]] void HostObjectCall(HostObject*, s32) { ++host_calls; }
[[gnu::noinline]] void HostFrameCall() { ++host_calls; }
HostCallees host_callees{&HostObjectCall, &HostFrameCall};

s32 HostScaledStep(s32 step, float scale) {
  const float product = static_cast<float>(step) * scale;
  const s32 truncated = _mm_cvttss_si32(_mm_set_ss(product));
  if (truncated != std::numeric_limits<s32>::min()) [[likely]] return truncated;
  return SaturatingIndex(product);
}
// The children a tick copies and the deepest object ticked, as the passes
// bound theirs.
constexpr u32 kHostRingBound = 1000;
bool HostTopLevelWith(const HostObject& o, u32 bits) { return (o.flags & bits) == bits && o.parent == nullptr; }
// The object's selected child record, when it has one and its bit 0 at +52
// is set (no object here selects one: the index is -1).
bool HostActiveRecord(const HostObject& o) {
  const s8 index = o.selected_child;
  if (index < 0 || o.child_records == nullptr || static_cast<u32>(index) >= o.child_records->count) return false;
  const HostChildRecord* record = o.child_records->records[index];
  return record != nullptr && (record->active & 1) != 0;
}
// Each object of the table in turn, the count read again after each visit;
// a null entry is passed over.
template <class Visit>
void HostForEachTableObject(Visit&& visit) {
  for (s32 i = 0; i < host_world.count; ++i) {
    if (HostObject* o = host_world.table[i]) visit(*o);
  }
}

// The tick of an object and its child tree: the step scaled, the ticks
// counted, each child still linked and ticked ticked in turn (the ring
// collected first), then the finish.
void HostTick(HostObject& o, s32 step) {
  if ((host_world.net_mode & kFilterOn) != 0 ||
      (o.flags & (kFlagTicked | kFlagAttachPending | kFlagSetUp)) != (kFlagTicked | kFlagSetUp)) {
    return;
  }
  const s32 scaled = HostScaledStep(step, o.time_scale);
  o.flags |= kFlagTickedThisFrame;
  o.ticks += scaled;
  if ((o.attached | o.timers | o.counters | o.hook_slot | o.elements) != 0 || o.selected_child >= 0) return;
  if (o.first_child != nullptr) {
    const bench::HostChildRing<HostObject> children(o, kHostRingBound, kHostRingBound);
    for (size_t i = 0; i < children.size(); ++i) {
      HostObject& c = *children[i];
      if (c.parent == &o && (c.flags & kFlagTicked) != 0) HostTick(c, scaled);
    }
  }
  host_callees.object(&o, scaled);
}

[[gnu::noinline]] void HostRunPasses(s32 step) {
  HostForEachTableObject([&](HostObject& o) {
    if (HostTopLevelWith(o, kFlagTicked)) HostTick(o, step);
  });
  HostForEachTableObject([&](HostObject& o) {
    if (!HostTopLevelWith(o, kFlagSetUp)) return;
    host_callees.object(&o, step);
    if (!HostActiveRecord(o)) host_callees.object(&o, step);
  });
  host_callees.frame();
  host_callees.frame();
  HostForEachTableObject([&](HostObject& o) {
    if (HostTopLevelWith(o, kFlagSetUp) && HostActiveRecord(o)) host_callees.object(&o, step);
  });
  host_callees.frame();
  HostForEachTableObject([&](HostObject& o) {
    if (HostTopLevelWith(o, kFlagSetUp | kFlagTickedThisFrame)) host_callees.object(&o, step);
  });
  host_callees.frame();
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  Guest& g = env.g();
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  const u32 callees[] = {AddressOf(guest::script::routine::WorldEntityStepFade),      AddressOf(guest::script::routine::FloatParamRecordInit),
                         AddressOf(guest::script::routine::RunObjectBehaviourStep), AddressOf(guest::script::routine::UpdateWorldObject),
                         AddressOf(guest::objects::routine::GetGlobalContext),       AddressOf(guest::effects::routine::PhysicsWorldAdvance),
                         AddressOf(guest::script::routine::ProcessPairEvents),      AddressOf(guest::script::routine::ProcessPendingObjects)};
  for (const u32 callee : callees) {
    const qel::ppc::PPCFuncMapping slot[] = {{callee, 0, &Empty}};
    if (!env.binding().Patch(slot)) return bench::kRunFailed;
  }
  std::vector<u32> roots, objects;
  const auto host_records = std::make_unique<HostObjects>();
  HostObject* const host_objects = host_records->at;
  for (u32 c = 0; c < kChains; ++c) {
    u32 parent = 0;
    for (u32 level = 0; level < kLevels; ++level) {
      HostObject& h = host_objects[objects.size()];
      h.flags = kFlagTicked | kFlagSetUp;
      if (parent == 0) {
        host_world.table[host_world.count++] = &h;
      } else {
        HostObject& p = host_objects[objects.size() - 1];
        h.parent = &p;
        h.next_sibling = &h;
        p.first_child = &h;
      }
      const u32 object = env.Alloc(kObjectSize);
      objects.push_back(object);
      g.Write<u32>(object + offsetof(WorldObject, flags), kFlagTicked | kFlagSetUp);
      g.Write<float>(object + offsetof(WorldObject, time_scale), 1.0f);
      g.Write<s8>(object + offsetof(WorldObject, selected_child), -1);
      if (parent == 0) {
        roots.push_back(object);
      } else {
        g.Write<u32>(object + offsetof(WorldObject, parent), parent);
        g.Write<u32>(object + offsetof(WorldObject, next_sibling), object);
        g.Write<u32>(parent + offsetof(WorldObject, first_child), object);
      }
      parent = object;
    }
  }
  if (objects.front() % 64 != 0) {
    std::fprintf(stderr, "the guest's objects do not start a line, as the twin's do\n");
    return bench::kRunFailed;
  }
  for (u32 i = 0; i < roots.size(); ++i) g.Write<u32>(guest::script::title::kWorldObjectTable + 4 * i, roots[i]);
  g.Write<s32>(guest::script::title::kWorldObjectCount, static_cast<s32>(roots.size()));

  // The guest calls of one frame: those to the empty bodies and every
  // object's tick, through the table.
  g.Call(guest::script::routine::RunWorldObjectPasses, 1u);
  for (const u32 object : objects) {
    if (g.Read<s32>(object + offsetof(WorldObject, ticks)) != 1) {
      std::fprintf(stderr, "an object was not ticked exactly once\n");
      return bench::kRunFailed;
    }
  }
  // The calls the passes make: the empty bodies' (a tick run in place makes
  // none of its own).
  const u64 calls_made = empty_calls;
  const auto passes = [&] { g.Call(guest::script::routine::RunWorldObjectPasses, 1u); };
  const auto twin = [&] { HostRunPasses(1); };
  twin();
  if (host_calls != calls_made || host_objects[kObjects - 1].ticks != 1) {
    std::fprintf(stderr, "the host twin made %llu calls, the passes %llu\n", static_cast<unsigned long long>(host_calls),
                 static_cast<unsigned long long>(calls_made));
    return bench::kRunFailed;
  }
  const auto loop = [&] {
    for (u64 i = 0; i < calls_made; ++i) g.Call(guest::script::routine::WorldEntityStepFade, roots[i % kChains], 1u);
  };
  const int rounds = bench::RoundsLasting(loop);
  const auto r = bench::MedianRatio(passes, loop, rounds, trials);
  const auto t = bench::MedianRatio(passes, twin, rounds, trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("host twin of the passes: %12.1f ns per frame\n", t.b_ns);
  const bool twin_met = bench::Report("world passes / host twin", t, bench::AtMost(1.4));
  std::printf("world passes, %u objects in %u levels: %12.1f ns per frame\n", kObjects, kLevels, r.a_ns);
  std::printf("bare loop, the %llu calls the passes make: %12.1f ns per frame\n",
              static_cast<unsigned long long>(calls_made), r.b_ns);
  bench::Report("world passes / the calls they make", r, bench::NoGoal());
  std::printf("the calls take %.0f%% of the passes' time and %.0f%% of their twin's\n", 100 * r.b_ns / r.a_ns,
              100 * r.b_ns / t.b_ns);
  return twin_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::script::flow

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::script::flow::kAbout, 101, corvale::guest::script::flow::Run);
}
