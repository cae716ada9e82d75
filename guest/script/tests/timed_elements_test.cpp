// Timed elements at run time: start and stop with the running table (full at
// 200), the tick's progress and expiry, the per-frame pass and the stop of
// the elements of a heap; each fired phase is seen with its four floats.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <cstring>

#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/testing/archive_writer.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {
namespace {

namespace routine = guest::script::routine;
using guest::testing::FakeFunction;

// Drives timed elements through their running flag, their clock and the global table of running
// elements, with the evaluation of their four phase slots replaced by a recorder.
// SetTimedElementRunning enters an element in the table and fires start or stop, TickTimedElement
// advances the clock and fires progress or expiry, and the per-frame and heap routines walk the
// table and then compact it. Bit 0x1 of the word at +200 means running, 0x8 means listed in the
// table and 0x2 means restart on expiry. Later fixtures cover construction, visiting, destruction
// and the two load forms over real archive streams.
constexpr float kTickScale = 0.1f;
constexpr float kD0 = -0.5f;

// One evaluated phase: the element, the slot's name and the four floats last given to the
// parameter record. Equality is exact, so the floats must match to the bit apart from the sign of
// zero.
struct Fired {
  u32 element;
  std::string phase;
  float a, b, c, d;
  bool operator==(const Fired&) const = default;
};

class TimedElementsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kTickScale, kTickScale);
    env.PutTitle<float>(guest::core::title::kFloatZero, kD0);
    g.Write<u32>(guest::script::title::kFlaggedObjectCount, 0);
    // The parameter record's four floats as Init is given them, then the
    // evaluation: the slot names the phase, the context the element.
    env.FakeAt(AddressOf(routine::FloatParamRecordInit), "init").Does([this](PPCContext& c, u8*) {
      floats = {static_cast<float>(c.f[1]), static_cast<float>(c.f[2]), static_cast<float>(c.f[3]), static_cast<float>(c.f[4])};
    });
    env.FakeAt(AddressOf(routine::EvaluateFloatElement), "evaluate").Does([this](PPCContext& c, u8*) {
      // The context starts with the element, holds zeros in the next five words and has 1 in the
      // byte at +24.
      const u32 element = g.Read<u32>(c.r4.u32);
      EXPECT_EQ(g.Read<u8>(c.r4.u32 + 24), 1u);
      for (u32 i = 4; i < 24; i += 4) EXPECT_EQ(g.Read<u32>(c.r4.u32 + i), 0u);
      const char* names[] = {"start", "progress", "stop", "expiry"};
      // The four slots are 28 bytes apart from +88. A slot at element + 144 gives (144 - 88) / 28
      // = 2, which is "stop".
      fired.push_back({element, names[(c.r3.u32 - element - 88) / 28], floats[0], floats[1], floats[2], floats[3]});
    });
  }
  u32 Element(u32 flags, s32 elapsed, s32 duration) {
    const u32 e = env.Alloc(212);
    // The three words a timed element keeps after its slots: flags, elapsed ticks and duration in
    // ticks.
    g.Write<u32>(e + 200, flags);
    g.Write<s32>(e + 204, elapsed);
    g.Write<s32>(e + 208, duration);
    return e;
  }
  // Both factors are widened to double and the product is rounded to single once. The expected
  // values must be made in this order, or they can differ from the routine's in the last bit.
  static float K(s32 ticks) { return static_cast<float>(static_cast<double>(ticks) * static_cast<double>(kTickScale)); }
  u32 Count() { return g.Read<u32>(guest::script::title::kFlaggedObjectCount); }
  u32 TableAt(u32 i) { return g.Read<u32>(guest::script::title::kFlaggedObjectArray + 4 * i); }
  std::vector<float> floats = std::vector<float>(4);
  std::vector<Fired> fired;
};

TEST_F(TimedElementsTest, StartAndStopFireTheirPhasesOnceAndEnterTheTableOnce) {
  struct Case {
    const char* name;
    u32 flags;
    u32 run, restart;
    u32 want_flags;
    s32 want_elapsed;
    const char* phase;  // nullptr: nothing fired
    bool appended;
  };
  // Elapsed starts at 7 in each row, so 0 afterwards shows a reset. Starting adds 0x1 and 0x8 and
  // keeps other bits, so 0x10 becomes 0x19. Restarting a running element resets its time but fires
  // nothing, since start marks the change from stopped to running. Stopping clears 0x1 and leaves
  // 0x8, because the entry stays listed until a compaction. The run value 0x101 counts as 1 and
  // 0x100 as 0.
  const Case cases[] = {
      {"start an idle element", 0x10, 1, 0, 0x19, 7, "start", true},
      {"start with restart", 0, 1, 1, 0x9, 0, "start", true},
      {"start a running element", 0x9, 1, 0, 0x9, 7, nullptr, false},
      {"restart a running element", 0x9, 1, 1, 0x9, 0, nullptr, false},
      {"in the table, stopped", 0x8, 0x100 | 1, 0, 0x9, 7, "start", false},  // only the low byte of run counts
      {"stop a running element", 0x9, 0, 1, 0x8, 7, "stop", false},
      {"stop a stopped element", 0x8, 0x100, 0, 0x8, 7, nullptr, false},
  };
  for (const Case& c : cases) {
    fired.clear();
    // The count goes back to 0 even for rows whose flags say "listed". A count still at 0
    // afterwards shows that the routine goes by bit 0x8 and does not search the table.
    g.Write<u32>(guest::script::title::kFlaggedObjectCount, 0);
    const u32 e = Element(c.flags, 7, 30);
    env.Call(AddressOf(routine::SetTimedElementRunning), e, c.run, c.restart);
    EXPECT_EQ(g.Read<u32>(e + 200), c.want_flags) << c.name;
    EXPECT_EQ(g.Read<s32>(e + 204), c.want_elapsed) << c.name;
    EXPECT_EQ(Count(), c.appended ? 1u : 0u) << c.name;
    if (c.appended) {
      EXPECT_EQ(TableAt(0), e) << c.name;
    }
    if (c.phase == nullptr) {
      EXPECT_TRUE(fired.empty()) << c.name;
    } else if (std::string(c.phase) == "start") {
      // The start phase sees the time after the reset: K(0) when restart is asked for, K(7) when
      // it is not.
      EXPECT_EQ(fired, (std::vector<Fired>{{e, "start", K(c.want_elapsed), K(30), kD0, kD0}})) << c.name;
    } else {
      // Unlike start, the stop phase carries no times; its four parameters come from the title's
      // constant.
      EXPECT_EQ(fired, (std::vector<Fired>{{e, "stop", kD0, kD0, kD0, kD0}})) << c.name;
    }
  }
}

TEST_F(TimedElementsTest, AFullTableRefusesANewElementButStillResetsItsElapsedTime) {
  for (u32 i = 0; i < 199; ++i) env.Call(AddressOf(routine::SetTimedElementRunning), Element(0, 0, 5), 1u, 0u);
  EXPECT_EQ(Count(), 199u);
  // The three differ in flags: one takes the last place, one is not listed and finds the table
  // full, and one already carries 0x8 and needs no place.
  const u32 last = Element(0, 4, 5), refused = Element(0x40, 4, 5), listed = Element(0x8, 4, 5);
  env.Call(AddressOf(routine::SetTimedElementRunning), last, 1u, 0u);
  EXPECT_EQ(Count(), 200u);
  EXPECT_EQ(TableAt(199), last);
  fired.clear();
  // Restart is 1 here, so elapsed goes from 4 to 0 before the full table turns the element away.
  // The flags stay 0x40: neither running nor listed, and no start is fired.
  env.Call(AddressOf(routine::SetTimedElementRunning), refused, 1u, 1u);
  EXPECT_EQ(Count(), 200u);
  EXPECT_EQ(g.Read<u32>(refused + 200), 0x40u);
  EXPECT_EQ(g.Read<s32>(refused + 204), 0);
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(g.Read<u32>(guest::script::title::kFlaggedObjectArray + 4 * 200), 0u) << "nothing past the table";
  // One already in the table still starts.
  env.Call(AddressOf(routine::SetTimedElementRunning), listed, 1u, 0u);
  EXPECT_EQ(g.Read<u32>(listed + 200), 0x9u);
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimedElementsTest, TicksFireProgressUntilElapsedPassesTheDurationThenExpiry) {
  struct Case {
    const char* name;
    u32 flags;
    s32 elapsed, duration, delta;
    s32 want_elapsed;
    u32 want_flags;
    std::vector<std::string> phases;
  };
  // Expiry needs elapsed to be greater than the duration: 9 + 1 = 10 still fires progress, 9 + 2 =
  // 11 expires. An expiring tick fires no progress. Without bit 0x2 the element is stopped first,
  // so stop comes before expiry and elapsed stays at 11. With 0x2 it keeps running from 0, and the
  // one tick beyond the duration is dropped, not carried over. A delta of 0 fires nothing, while a
  // negative one moves the time back and fires progress.
  const Case cases[] = {
      {"delta 0", 0x9, 9, 10, 0, 9, 0x9, {}},
      {"progress", 0x9, 3, 10, 2, 5, 0x9, {"progress"}},
      {"equal is no expiry", 0x9, 9, 10, 1, 10, 0x9, {"progress"}},
      {"expiry stops", 0x9, 9, 10, 2, 11, 0x8, {"stop", "expiry"}},
      {"expiry restarts", 0xB, 9, 10, 2, 0, 0xB, {"expiry"}},
      {"a negative step", 0x9, 9, 10, -4, 5, 0x9, {"progress"}},
  };
  for (const Case& c : cases) {
    fired.clear();
    const u32 e = Element(c.flags, c.elapsed, c.duration);
    env.Call(AddressOf(routine::TickTimedElement), e, c.delta);
    EXPECT_EQ(g.Read<s32>(e + 204), c.want_elapsed) << c.name;
    EXPECT_EQ(g.Read<u32>(e + 200), c.want_flags) << c.name;
    std::vector<std::string> phases;
    for (const Fired& f : fired) phases.push_back(f.phase);
    EXPECT_EQ(phases, c.phases) << c.name;
    for (const Fired& f : fired) {
      if (f.phase == "progress") {
        EXPECT_EQ(f, (Fired{e, "progress", K(c.want_elapsed), K(c.duration), kD0, kD0})) << c.name;
      } else if (f.phase == "expiry") {
        // Expiry leaves the elapsed parameter at the title's constant and passes just the
        // duration.
        EXPECT_EQ(f, (Fired{e, "expiry", kD0, K(c.duration), kD0, kD0})) << c.name;
      }
    }
  }
}

TEST_F(TimedElementsTest, TickFloatsAreTheDoubleProductRoundedOnce) {
  // Ticks that a float cannot hold: rounding the ticks to single first, or
  // multiplying in single, gives other bits.
  const s32 elapsed = 16777217, duration = 33554429;
  for (const s32 t : {elapsed, duration}) {
    // Checks the inputs themselves: if both ways of rounding gave the same float, the comparisons
    // below would prove nothing.
    ASSERT_NE(K(t), static_cast<float>(t) * kTickScale) << t;
  }
  // One tick short of the value under test, so that a delta of 1 lands on it and still stays below
  // the duration.
  const u32 e = Element(0x9, elapsed - 1, duration);
  env.Call(AddressOf(routine::TickTimedElement), e, 1);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].a, K(elapsed));
  EXPECT_EQ(fired[0].b, K(duration));
}

TEST_F(TimedElementsTest, ThePerFrameRunTicksRunningEntriesIncludingOnesStartedDuringItThenCompacts) {
  const u32 a = Element(0, 0, 100), idle = Element(0, 0, 100), b = Element(0, 0, 100), late = Element(0, 0, 100);
  for (const u32 e : {a, idle, b}) env.Call(AddressOf(routine::SetTimedElementRunning), e, 1u, 0u);
  // Stopping takes away bit 0x1 only, so this element keeps its place between a and b when the run
  // begins. The run has to pass over it.
  env.Call(AddressOf(routine::SetTimedElementRunning), idle, 0u, 0u);
  std::vector<u32> ticked;
  FakeFunction& tick = env.FakeAt(AddressOf(routine::TickTimedElement), "tick");
  tick.Does([&](PPCContext& c, u8*) {
    ticked.push_back(c.r3.u32);
    EXPECT_EQ(c.r4.s32, -3);
    // Starting an element here appends it behind b while the walk is under way. It is ticked in
    // the same run, so the walk must read the count again and not keep the value from its start.
    if (c.r3.u32 == b) env.Call(AddressOf(routine::SetTimedElementRunning), late, 1u, 0u);
  });
  env.Call(AddressOf(routine::TickRunningTimedElements), -3);
  EXPECT_EQ(ticked, (std::vector<u32>{a, b, late}));
  // The compaction took the stopped element out and cleared its table bit.
  EXPECT_EQ(Count(), 3u);
  EXPECT_EQ(g.Read<u32>(idle + 200), 0u);
  // An empty table: only the compaction, which leaves the count at 0.
  ticked.clear();
  // Setting the count to 0 empties the table. If the run still ticked something, the fake's check
  // for a delta of -3 would fail as well.
  g.Write<u32>(guest::script::title::kFlaggedObjectCount, 0);
  env.Call(AddressOf(routine::TickRunningTimedElements), 1);
  EXPECT_TRUE(ticked.empty());
  EXPECT_EQ(Count(), 0u);
}

TEST_F(TimedElementsTest, AHeapGoingAwayStopsItsRunningElementsAndCompactsTheTable) {
  const u32 heap = env.Alloc(64), arena = env.Alloc(64);
  // The heap's arena pointer is at +40, and the containment fake checks that this pointer, not the
  // heap, is what gets asked.
  g.Write<u32>(heap + 40, arena);
  const u32 inside = Element(0, 0, 100), outside = Element(0, 0, 100), inside_stopped = Element(0, 0, 100);
  for (const u32 e : {inside, outside, inside_stopped}) env.Call(AddressOf(routine::SetTimedElementRunning), e, 1u, 0u);
  // Inside the heap but no longer running: it must leave the table without firing a second stop.
  env.Call(AddressOf(routine::SetTimedElementRunning), inside_stopped, 0u, 0u);
  env.FakeAt(AddressOf(guest::core::routine::HeapArenaContainsPointer), "contains").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, arena);
    // Any pointer other than the outside element counts as lying in the arena.
    c.r3.u64 = c.r4.u32 == outside ? 0 : 1;
  });
  // The starts and the stop made during setup were recorded too and must not count.
  fired.clear();
  env.Call(AddressOf(routine::StopTimedElementsInHeap), heap);
  EXPECT_EQ(fired, (std::vector<Fired>{{inside, "stop", kD0, kD0, kD0, kD0}}));
  EXPECT_EQ(Count(), 1u);
  EXPECT_EQ(TableAt(0), outside);
  // Both bits are gone: the stop cleared 0x1 and the compaction cleared 0x8. The element outside
  // keeps both.
  EXPECT_EQ(g.Read<u32>(inside + 200), 0u);
  EXPECT_EQ(g.Read<u32>(outside + 200), 0x9u);
}

}  // namespace
}  // namespace corvale::guest::script

namespace corvale::guest::script {
namespace {

// Construction, the visit of the four slots and destruction, last slot first.
TEST_F(TimedElementsTest, AnElementIsBuiltIdleVisitsItsFourSlotsAndDestroysThemLastFirst) {
  std::vector<std::string> order;
  // The name is copied into the fake because the fake outlives this call, while the order list is
  // shared by reference so that calls to different routines end up in one sequence.
  auto track = [&](u32 at, std::string name) {
    env.FakeAt(at, name).Does([&order, name](PPCContext& c, u8*) { order.push_back(fmt::format("{} {:X}", name, c.r3.u32)); });
  };
  track(AddressOf(guest::core::routine::ManagedObjectConstruct), "base");
  track(AddressOf(guest::core::routine::ManagedObjectDestroy), "~base");
  track(AddressOf(routine::DeleteObjectList), "delete list");
  track(AddressOf(guest::core::routine::InvokeCallbackAndFlag), "self");
  FakeFunction& holder_visit = env.AddFake("holder visit");
  holder_visit.Does([&](PPCContext& c, u8*) { order.push_back(fmt::format("visit {:X} from {:X}", c.r3.u32, c.r5.u32)); });
  // Puts the fake in entry 11 of the holders' table. The slots reach it through the table word
  // that construction stores in them.
  env.PutTitle<u32>(guest::app::title::kListVtable + 4 * 11, holder_visit.address());
  // A holder is no shared-base object, so each one is visited whatever its category word.
  env.FakeAt(AddressOf(guest::core::routine::SharedBaseDynamicCast), "cast").Returns(0);

  const u32 e = env.Alloc(212 + 16);
  // Fills the element with a nonzero pattern, so a word that construction forgot to set cannot
  // pass for 0.
  std::memset(base + e, 0xAB, 212);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::ConstructTimedElement), e, 0x4400u), e);
  EXPECT_EQ(g.Read<u32>(e), guest::script::title::kTimedElementVtable);
  const u32 actions[] = {guest::script::title::kStartActionVtable, guest::script::title::kProgressActionVtable,
                         guest::script::title::kStopActionVtable, guest::script::title::kExpiryActionVtable};
  for (u32 i = 0; i < 4; ++i) {
    const u32 slot = e + 88 + 28 * i;
    // A slot's seven words: the list table, the owning element, an empty word, the slot's own
    // address, the table of its action, which differs per phase, and two zeros. The owner and the
    // self address are absolute, so a built element cannot be moved by copying its bytes.
    const std::vector<u32> want = {guest::app::title::kListVtable, e, 0, slot, actions[i], 0, 0};
    std::vector<u32> words;
    for (u32 w = 0; w < 7; ++w) words.push_back(g.Read<u32>(slot + 4 * w));
    EXPECT_EQ(words, want) << i;
  }
  for (const u32 at : {200u, 204u, 208u}) EXPECT_EQ(g.Read<u32>(e + at), 0u) << at;
  EXPECT_EQ(order, std::vector<std::string>{fmt::format("base {:X}", e)});

  order.clear();
  // The element reports itself first and then its slots in address order, passing itself to each
  // as the origin.
  env.Call(AddressOf(routine::TimedElementVisitMembers), e, 0xFFF00000u, 0x7700u, 0u, 0u, 0u);
  std::vector<std::string> want = {fmt::format("self {:X}", e)};
  for (u32 i = 0; i < 4; ++i) want.push_back(fmt::format("visit {:X} from {:X}", e + 88 + 28 * i, e));
  EXPECT_EQ(order, want);

  order.clear();
  env.Call(AddressOf(routine::DestroyTimedElementBody), e);
  want.clear();
  // Destruction runs opposite to construction: the slots from +172 down to +88, the base last.
  // What is deleted is the list at +8 of each slot.
  for (const u32 slot : {172u, 144u, 116u, 88u}) want.push_back(fmt::format("delete list {:X}", e + slot + 8));
  want.push_back(fmt::format("~base {:X}", e));
  EXPECT_EQ(order, want);
  // The base destructor is a fake here, so the element still shows the table its own destructor
  // works under. The slots' real teardown ran and left the root table in the first one.
  EXPECT_EQ(g.Read<u32>(e), guest::script::title::kTimedElementVtable);
  EXPECT_EQ(g.Read<u32>(e + 88), guest::core::title::kRootVtable);
}

}  // namespace
}  // namespace corvale::guest::script

namespace corvale::guest::script {
namespace {

using core::testing::Writer;

// Both load forms over archives that the core's real stream and chunk
// reader read; the slots' own loads are fakes that record their calls.
class TimedElementLoadsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.ready());
    env.FakeAt(AddressOf(guest::core::routine::LoadNameAndFlags)).Returns(1);
    // This heap differs from the one the test passes in, which shows which of the two reaches the
    // slots.
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(0x7777);
    FakeFunction& sized = env.AddFake("slot sized");
    // The sized form has no heap argument, so 0 is recorded in its place.
    sized.Does([this](PPCContext& c, u8*) { slots.push_back({c.r3.u32, c.r4.u32, 0}); });
    FakeFunction& load = env.AddFake("slot load");
    load.Does([this](PPCContext& c, u8*) {
      slots.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
      c.r3.u64 = 1;
    });
    env.PutTitle<u32>(guest::app::title::kListVtable + 4 * 4, sized.address());
    env.PutTitle<u32>(guest::app::title::kListVtable + 4 * 5, load.address());
    element = env.Alloc(212);
    // A filler that neither archive contains: a word still holding it was not written by the load.
    for (u32 i = 0; i < 212; i += 4) g.Write<u32>(element + i, 0xEEEEEEEE);
    // The element is not constructed here. The loads need just the table word of each slot to
    // reach the fakes in entries 4 and 5.
    for (u32 slot = 88; slot < 200; slot += 28) g.Write<u32>(element + slot, guest::app::title::kListVtable);
  }
  u32 Open(const Writer& w) {
    size = static_cast<u32>(w.bytes.size());
    // The counter gives each archive its own file name within a test.
    return files.OpenArchive(w.bytes, "t" + std::to_string(opened++) + ".arc");
  }
  // The handle is the address of a word that points to the stream, hence the read before the call.
  u32 Tell(u32 handle) { return env.Call<u32>(AddressOf(guest::core::routine::Stream_Tell), g.Read<u32>(handle)); }
  struct Slot {
    u32 at, stream, heap;
    bool operator==(const Slot&) const = default;
  };
  std::vector<Slot> Want(u32 handle, u32 heap) {
    std::vector<Slot> want;
    for (u32 slot = 88; slot < 200; slot += 28) want.push_back({element + slot, handle, heap});
    return want;
  }
  core::testing::ArchiveFiles files{env, "timed-elements"};
  unsigned opened = 0;
  u32 size = 0, element = 0;
  std::vector<Slot> slots;
};

TEST_F(TimedElementLoadsTest, TheVersionedLoadReadsFlagsAndDurationThenTheSlotsAndSkipsOtherVersions) {
  for (const u32 version : {1u, 2u}) {
    SCOPED_TRACE(version);
    slots.clear();
    for (const u32 at : {200u, 204u, 208u}) g.Write<u32>(element + at, 0xEEEEEEEE);
    Writer w;
    w.Header();
    // The chunk holds two words, the flags and then the duration. The fake slot loads read nothing
    // from the stream, so the chunk ends right there.
    const size_t e = w.Begin(version);
    w.Word(0x0000000B);
    w.Word(0x00000120);
    w.End(e);
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    const bool accepted = version == 1;
    // The caller passes heap 0x5555, but the slots are expected to get 0x7777, the answer of
    // FindHeapForPointer. An unknown version returns 0, changes no field and calls no slot, yet
    // the stream is moved past the chunk so that reading can go on behind it.
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::TimedElementLoad), element, handle, 0x5555u), accepted ? 1u : 0u);
    EXPECT_EQ(Tell(handle), size) << "the stream sits at the chunk's end";
    EXPECT_EQ(g.Read<u32>(element + 200), accepted ? 0x0Bu : 0xEEEEEEEEu);
    EXPECT_EQ(g.Read<u32>(element + 204), 0xEEEEEEEEu) << "elapsed time is not stored";
    EXPECT_EQ(g.Read<u32>(element + 208), accepted ? 0x120u : 0xEEEEEEEEu);
    EXPECT_EQ(slots, accepted ? Want(handle, 0x7777) : std::vector<Slot>{});
    env.Call(AddressOf(guest::core::routine::BlockStreamClose), g.Read<u32>(handle));
  }
}

TEST_F(TimedElementLoadsTest, TheSizedLoadReadsNoWordAndLetsEachSlotLoadItself) {
  // An archive with a header and nothing else: the load has no words to read, and the three fields
  // must keep their filler.
  Writer w;
  w.Header();
  const u32 handle = Open(w);
  ASSERT_NE(handle, 0u);
  env.Call(AddressOf(routine::TimedElementLoadSized), element, handle);
  EXPECT_EQ(Tell(handle), size);
  for (const u32 at : {200u, 204u, 208u}) EXPECT_EQ(g.Read<u32>(element + at), 0xEEEEEEEEu) << at;
  EXPECT_EQ(slots, Want(handle, 0));
}

}  // namespace
}  // namespace corvale::guest::script
