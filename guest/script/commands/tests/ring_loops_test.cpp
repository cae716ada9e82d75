// The object-ring loops over synthetic rings inside an evaluation frame:
// start modes, activity modes, the four filter kinds, both walk directions,
// the 1,000-object cut, a per-object action ending the loop, the status
// record's stop and continue bits and loop object after the run, the slot
// test's answer, a run outside any frame and a ring that never closes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/core/title_data.h"
#include "guest/script/commands/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::commands {
namespace {

namespace r = guest::script::routine;
namespace ct = guest::core::title;
using routine::ObjectRingLoopOpExecute;
using routine::ObjectRingSlotTestOpExecute;

// These are planted as the title's zero and one. Because they are neither 0 nor 1, a result equal
// to one of them must have been read from the title data and cannot be a literal in the routine.
constexpr float kK0 = 0.5f, kK1 = 2.5f;
constexpr u32 kFlags = 140, kFirstChild = 784, kBack = 788, kForward = 792;
constexpr u32 kObjectSize = 800;
// This value sits at status +44 before each run. The fake action overwrites that word, so finding
// the value there afterwards means the loop put it back.
constexpr u32 kSavedLoopObject = 0xABCD;

class RingLoopsTest : public guest::testing::GuestTest {
 protected:
  // The routines reach the status record through a chain: the frame stack head points to the
  // frame, and the frame's word at +16 points to the record. The op gets defaults that visit all
  // of a ring, and each test overrides just the words it studies.
  void SetUp() override {
    env.PutTitle<float>(ct::kFloatZero, kK0);
    env.PutTitle<float>(ct::kFloatOne, kK1);
    frame = env.Alloc(32);
    status = env.Alloc(128);
    g.Write<u32>(frame + 16, status);
    g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
    g.Write<u32>(status + 44, kSavedLoopObject);
    // This stands for the per-object virtual call. It gets the op in r3, a loop record in r4 whose
    // first two words are the status record and the saved loop object, the current object in r5
    // and the start object in r6.
    auto& action = env.AddFake("action").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, op);
      EXPECT_EQ(g.Read<u32>(c.r4.u32), status);
      EXPECT_EQ(g.Read<u32>(c.r4.u32 + 4), kSavedLoopObject);
      visited.push_back(Index(c.r5.u32));
      starts.push_back(Index(c.r6.u32));
      g.Write<u32>(status + 44, c.r5.u32);
      // Without a body the action answers 1, which lets the walk go on. The low byte of the answer
      // decides.
      c.r3.u64 = body ? body(c.r4.u32, c.r5.u32) : 1;
    });
    const u32 vtable = env.Alloc(4 * 32);
    // Slot 27 is the virtual method the loops call for each object. The other slots are left
    // unset.
    g.Write<u32>(vtable + 4 * 27, action.address());
    op = env.Alloc(128);
    g.Write<u32>(op, vtable);
    g.Write<u32>(op + 12, 1);  // the object and its siblings
    g.Write<u32>(op + 60, 3);  // no filter
    g.Write<u32>(op + 64, 2);  // either activity
    // The object reference is evaluated from op +16 with the argument 1. A test sets referenced to
    // choose the answer, and 0 means that no object was found.
    env.FakeAt(AddressOf(r::EvaluateObjectRef), "reference").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r3.u32, op + 16);
      EXPECT_EQ(c.r4.u32, 1u);
      c.r3.u64 = referenced;
    });
  }
  // A ring of n objects, each linked forward through +792 and back through
  // +788; all take part.
  std::vector<u32> Ring(u32 n) {
    // The new ring replaces the old one, so Index speaks of the latest ring. Adding n before
    // subtracting 1 keeps the unsigned index from wrapping: with n = 4 and i = 0 the back link is
    // (0 + 4 - 1) % 4 = 3.
    ring.clear();
    const u32 block = env.Alloc(n * kObjectSize);
    for (u32 i = 0; i < n; ++i) ring.push_back(block + i * kObjectSize);
    for (u32 i = 0; i < n; ++i) {
      g.Write<u32>(ring[i] + kForward, ring[(i + 1) % n]);
      g.Write<u32>(ring[i] + kBack, ring[(i + n - 1) % n]);
      g.Write<u32>(ring[i] + kFlags, 1);
    }
    return ring;
  }
  // Turns an address into a ring position so that expectations read as small numbers. The parent
  // gives 100 and an unknown address -1, so a stray visit shows up in the comparison.
  int Index(u32 object) const {
    for (size_t i = 0; i < ring.size(); ++i) {
      if (ring[i] == object) return static_cast<int>(i);
    }
    return object == parent ? 100 : -1;
  }
  template <class R>
  float Run(const R& routine) {
    visited.clear();
    starts.clear();
    // The result register starts at -1, which no test expects, so a routine that returns without
    // setting f1 is noticed.
    ctx.f[1] = -1.0;
    env.Call(AddressOf(routine), op);
    return static_cast<float>(ctx.f[1]);
  }

  u32 frame = 0, status = 0, op = 0, referenced = 0, parent = 0;
  std::vector<u32> ring;
  std::vector<int> visited, starts;
  std::function<u32(u32, u32)> body;
};

TEST_F(RingLoopsTest, StartModes) {
  Ring(4);
  parent = env.Alloc(kObjectSize);
  // The parent's first child is object 2, so a walk over the children starts in the middle of the
  // ring and wraps: 2, 3, 0, 1.
  g.Write<u32>(parent + kFirstChild, ring[2]);
  struct Case {
    const char* what;
    u32 mode;
    bool reference, children;
    std::vector<int> want;
  };
  const std::vector<Case> cases = {
      {"children", 0, true, true, {2, 3, 0, 1}},
      {"no children", 0, true, false, {}},
      {"the object and its siblings", 1, true, true, {1, 2, 3, 0}},
      {"no object", 1, false, true, {}},
      {"no object for children", 0, false, true, {}},
      {"mode 2", 2, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.Write<u32>(op + 12, c.mode);
    // Mode 1 starts at the referenced object itself, so it is given ring[1]. The other modes get
    // the parent, whose child link is then set or cleared for the case.
    referenced = !c.reference ? 0 : c.mode == 1 ? ring[1] : parent;
    g.Write<u32>(parent + kFirstChild, c.children ? ring[2] : 0);
    EXPECT_EQ(Run(ObjectRingLoopOpExecute), kK0);
    EXPECT_EQ(visited, c.want);
    // Each action call must receive the same start object, the first one visited, however far the
    // walk has gone.
    for (const int start : starts) EXPECT_EQ(start, c.want.front());
  }
}

TEST_F(RingLoopsTest, ActivityFiltersAndDirections) {
  Ring(6);
  // Objects 1 and 4 do not take part; object 3 is excluded from every loop.
  g.Write<u32>(ring[1] + kFlags, 0);
  g.Write<u32>(ring[4] + kFlags, 0);
  // Bit 0 alone would let object 3 take part. The added 0x4 keeps it out under each activity mode,
  // which is why 3 is missing from all the lists below.
  g.Write<u32>(ring[3] + kFlags, 0x5);
  // Definitions: objects 0, 2 and 4 name D (2 by a stale handle), 5 names E.
  const u32 definition = env.Alloc(128), other = env.Alloc(128);
  // The low half of a handle picks the table slot, 0x11 or 0x12 here. The whole word must also
  // equal the one stored at definition +68.
  const u32 handle = 0x00040011, other_handle = 0x00050012;
  g.Write<u32>(definition + 68, handle);
  g.Write<u32>(other + 68, other_handle);
  g.Write<u32>(ct::kHandleTable + 4 * 0x11, definition);
  g.Write<u32>(ct::kHandleTable + 4 * 0x12, other);
  for (const u32 i : {0u, 4u}) g.Write<u32>(ring[i] + 88, handle);
  // Adding 0x10000 keeps slot 0x11 but changes the upper half, so object 2 finds D in the table
  // and still does not match it.
  g.Write<u32>(ring[2] + 88, handle + 0x10000);
  g.Write<u32>(ring[5] + 88, other_handle);
  // The list pointer points past its count word, which lies at -4. Masking off the top two bits of
  // 0xC0000003 leaves the 3 that the services must receive.
  const u32 pairs = env.Alloc(32) + 4;
  g.Write<u32>(pairs - 4, 0xC0000003);  // three pairs, the top two bits not counted
  std::vector<std::string> calls;
  env.FakeAt(AddressOf(r::DefinitionHasAnyPair), "any").Does([&](PPCContext& c, u8*) {
    calls.push_back(fmt::format("any {} {} {}", Index(c.r3.u32), c.r4.s32, c.r5.u32 == pairs));
    c.r3.u64 = Index(c.r3.u32) % 2 == 0 ? 1 : 0;
  });
  env.FakeAt(AddressOf(r::DefinitionHasAllPairs), "all").Does([&](PPCContext& c, u8*) {
    calls.push_back(fmt::format("all {} {} {}", Index(c.r3.u32), c.r4.s32, c.r5.u32 == pairs));
    // Object 5 answers 0x100, which is nonzero as a word but zero in its low byte, so it must be
    // rejected. Object 0 alone passes.
    c.r3.u64 = Index(c.r3.u32) == 5 ? 0x100 : Index(c.r3.u32) == 0 ? 1 : 0;  // the low byte counts
  });
  env.FakeAt(AddressOf(r::EvaluateClass142Ref), "definition").Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r3.u32, op + 72);
    EXPECT_EQ(c.r4.u32, 1u);
    calls.push_back("definition");
    c.r3.u64 = definition;
  });
  referenced = ring[0];
  struct Case {
    u32 activity, filter, direction;
    bool list;
    std::vector<int> want;
    std::vector<std::string> services;
  };
  // Activity 0 takes objects with bit 0 set, 1 those without it, 2 both. Filters 0 and 1 ask the
  // pair services, 2 compares definitions, 3 lets all through; 7 and 9 act as 2 and 3. A service
  // is asked just for objects that passed the activity test, so activity 0 with filter 0 asks
  // about 0, 2 and 5, and odd 5 is refused.
  const std::vector<Case> cases = {
      {0, 3, 0, true, {0, 2, 5}, {}},
      {1, 3, 0, true, {1, 4}, {}},
      {2, 3, 0, true, {0, 1, 2, 4, 5}, {}},
      {2, 3, 1, true, {0, 5, 4, 2, 1}, {}},
      {2, 0, 0, true, {0, 2, 4}, {"any 0 3 true", "any 1 3 true", "any 2 3 true", "any 4 3 true", "any 5 3 true"}},
      {0, 0, 0, false, {0, 2}, {"any 0 0 false", "any 2 0 false", "any 5 0 false"}},
      {0, 1, 0, true, {0}, {"all 0 3 true", "all 2 3 true", "all 5 3 true"}},
      {2, 2, 1, true, {0, 4}, {"definition", "definition", "definition", "definition", "definition"}},
      {7, 9, 0, true, {0, 1, 2, 4, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("activity {} filter {} direction {}", c.activity, c.filter, c.direction));
    calls.clear();
    g.Write<u32>(op + 64, c.activity);
    g.Write<u32>(op + 60, c.filter);
    g.Write<u32>(op + 68, c.direction);
    // With a null list the services are still called, with a count of 0.
    g.Write<u32>(op + 96, c.list ? pairs : 0);
    Run(ObjectRingLoopOpExecute);
    EXPECT_EQ(visited, c.want);
    EXPECT_EQ(calls, c.services);
  }
}

TEST_F(RingLoopsTest, AThousandOfTwelveHundred) {
  Ring(1200);
  referenced = ring[0];
  Run(ObjectRingLoopOpExecute);
  // The size is asserted first, because the loop below indexes 1,000 entries and must not run on a
  // shorter vector.
  ASSERT_EQ(visited.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(visited[static_cast<size_t>(i)], i);
}

TEST_F(RingLoopsTest, ActionEndsTheLoopOnLowByteZero) {
  Ring(5);
  referenced = ring[0];
  struct Case {
    u32 answer_at_2;
    std::vector<int> want;
  };
  // The object whose answer ends the loop has already been visited, so it stays in the list: 0x100
  // at object 2 gives 0, 1, 2, while 0x101 has a nonzero low byte and the walk completes.
  for (const Case& c : std::vector<Case>{{0x100, {0, 1, 2}}, {0x101, {0, 1, 2, 3, 4}}, {0, {0, 1, 2}}}) {
    body = [&](u32, u32 object) -> u32 { return Index(object) == 2 ? c.answer_at_2 : 1; };
    Run(ObjectRingLoopOpExecute);
    EXPECT_EQ(visited, c.want);
  }
  body = [](u32, u32) -> u32 { return 0; };
  Run(ObjectRingLoopOpExecute);
  EXPECT_EQ(visited, std::vector<int>{0});
}

TEST_F(RingLoopsTest, StatusBitsAndLoopObjectAfterTheRun) {
  Ring(3);
  referenced = ring[0];
  struct Case {
    u32 before, set;
    u32 after;
  };
  // Bits 0x2 and 0x4 are cleared after the run, while 0x1 and 0x8 are kept. For example, 0 with
  // 0x7 set by the body ends as 0x1.
  const std::vector<Case> cases = {
      {0, 0x2 | 0x4, 0},
      {0, 0x1 | 0x2 | 0x4, 0x1},  // 0x1 survives
      {0x8, 0x4, 0x8},
      {0x1, 0, 0x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{:x} {:x}", c.before, c.set));
    g.Write<u32>(status, c.before);
    body = [&](u32 record, u32 object) -> u32 {
      g.Write<u32>(status, g.Read<u32>(status) | c.set);
      g.Write<float>(record + 8, static_cast<float>(Index(object)) + 10);
      return 1;
    };
    // The bodies write 10, 11 and 12 to the loop record at +8, and the last one becomes the
    // answer. Getting 12 also shows that the status bits set by the body did not cut the walk
    // short.
    EXPECT_EQ(Run(ObjectRingLoopOpExecute), 12.0f);
    EXPECT_EQ(g.Read<u32>(status), c.after);
    EXPECT_EQ(g.Read<u32>(status + 44), kSavedLoopObject);
  }
}

TEST_F(RingLoopsTest, SlotTest) {
  Ring(3);
  referenced = ring[0];
  g.Write<u32>(op + 100, 5);
  // Slots are words starting at status +48, and op +100 holds the index, so index 5 lies at 48 +
  // 20 = 68.
  const u32 slot = status + 48 + 4 * 5;
  struct Case {
    const char* what;
    u32 before;
    int writer;  // the object whose body writes the slot, -1 none
    float want;
  };
  // The answer is K1 if the slot is 0 after the loop and K0 otherwise. The old 77 must be cleared
  // before the first body runs, or it would count as a write.
  const std::vector<Case> cases = {
      {"slot left 0", 0, -1, kK1},
      {"slot set before the loop is cleared", 77, -1, kK1},
      {"a body writes the slot", 0, 1, kK0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g.Write<u32>(slot, c.before);
    body = [&](u32, u32 object) -> u32 {
      if (Index(object) == c.writer) g.Write<u32>(slot, 9);
      return 1;
    };
    EXPECT_EQ(Run(ObjectRingSlotTestOpExecute), c.want);
    // Writing the slot at object 1 does not end the walk; object 2 is still visited.
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2}));
  }
  // No start object: the slot stays 0.
  referenced = 0;
  g.Write<u32>(slot, 3);
  EXPECT_EQ(Run(ObjectRingSlotTestOpExecute), kK1);
  EXPECT_EQ(g.Read<u32>(slot), 0u);
}

TEST_F(RingLoopsTest, OutsideAnyFrameNothingRuns) {
  Ring(3);
  referenced = ring[0];
  // Both ways of having no status record are covered: first no current frame, then a frame whose
  // record pointer is 0.
  for (const bool no_record : {false, true}) {
    if (no_record) {
      g.Write<u32>(guest::script::title::kScriptFrameStackHead, frame);
      g.Write<u32>(frame + 16, 0);
    }
    else g.Write<u32>(guest::script::title::kScriptFrameStackHead, 0);
    EXPECT_EQ(Run(ObjectRingLoopOpExecute), kK0);
    EXPECT_EQ(Run(ObjectRingSlotTestOpExecute), kK1);
    EXPECT_TRUE(visited.empty());
  }
  // Address 44 is where the loop object would land if it were stored through a null record.
  EXPECT_EQ(g.Read<u32>(44), 0u);
}

TEST_F(RingLoopsTest, RingThatNeverClosesEnds) {
  // 0 -> 1 -> 2 -> 1 -> ...: the walk never comes back to 0.
  Ring(3);
  g.Write<u32>(ring[2] + kForward, ring[1]);
  // These objects lose bit 0 and gain 0x4, so no action runs for them. A limit that counted action
  // calls alone would never be reached on this cycle.
  g.Write<u32>(ring[1] + kFlags, 0x4);
  g.Write<u32>(ring[2] + kFlags, 0x4);
  referenced = ring[0];
  Run(ObjectRingLoopOpExecute);
  EXPECT_EQ(visited, std::vector<int>{0});
}

}  // namespace
}  // namespace corvale::guest::script::commands
