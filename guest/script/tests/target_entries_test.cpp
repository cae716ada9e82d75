// Target entries: the float-source step by kind and run mode, the walk over a
// target's entries (the key skip, the first answering step, the linked
// object, a step that empties the array); the typed default of a value
// slot, the flagged-subtree walk, an element's wide text, and the sorted key
// insert with its two allocations.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/routines.h"
#include "guest/script/tests/object_world.h"

namespace corvale::guest::script {
namespace {

using guest::testing::FakeFunction;

// Entry points called through `env.Call`. `kStep` has two roles: the first test runs the real
// routine, the walk test installs a fake at the same address so that only the walk's own decisions
// are observed.
constexpr u32 kStep = AddressOf(guest::script::routine::EvaluateFloatSource);
constexpr u32 kForEach = 0x821D4998;
constexpr u32 kWriteDefault = 0x821D3B48;
constexpr u32 kMarkAndVisit = 0x821D5CA0;
constexpr u32 kAssignWideText = 0x821D1E88;
constexpr u32 kInsertSortedKey = 0x821D2FE8;
// Stored in the title's `kFloatZero` word by `SetUp`. Being nonzero, it lets a result loaded from
// that word be told apart from cleared memory or a plain 0.
constexpr float kDefault = 0.25f;

// Gives each test a fake heap whose allocations can be made to fail through `room`, plus run mode
// 1 and a recognizable default float. The allocation tests lower `room` part way through; the
// others leave it high enough never to matter.
class TargetEntriesTest : public script::testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    g.Write<u32>(guest::core::title::kScriptRunMode, 1);
    // Every heap lookup finds one arena; it refuses once `room` blocks were given.
    FakeFunction& alloc = env.AddFake("arena alloc").Does([this](PPCContext& c, u8*) {
      if (room == 0) {
        c.r3.u64 = 0;
        return;
      }
      // The request size arrives in r4. The block is 16 bytes larger than asked, and each success
      // uses up one unit of `room`, so `room = 1` means exactly one more allocation succeeds.
      --room;
      c.r3.u64 = env.Alloc(c.r4.u32 + 16);
    });
    FakeFunction& free = env.AddFake("arena free");
    // Builds the chain that allocation follows: heap to arena, arena's first word to a table,
    // table slots to the two fakes. The lookup fake returns this heap whatever pointer it is asked
    // about.
    const u32 table = env.Alloc(4 * 8);
    g.Write<u32>(table + 4 * core::kArenaSlotAlloc, alloc.address());
    g.Write<u32>(table + 4 * core::kArenaSlotFree, free.address());
    const u32 arena = env.Alloc(16);
    g.Write<u32>(arena, table);
    const u32 heap = env.Alloc(sizeof(core::Heap));
    g.Write<u32>(heap + offsetof(core::Heap, arena), arena);
    env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer), "find heap").Returns(heap);
  }
  // Reads a counted array. The count sits in the word just before the data, and its top two bits
  // are masked off because they are not part of the length. A null data pointer reads as an empty
  // array.
  std::vector<u32> Words(u32 data) {
    std::vector<u32> out;
    const u32 n = data == 0 ? 0 : g.Read<u32>(data - 4) & 0x3FFFFFFF;
    for (u32 i = 0; i < n; ++i) out.push_back(g.Read<u32>(data + 4 * i));
    return out;
  }
  // Builds an entry with its two key words at +8 and +12 and its kind at +16. The words at +20 and
  // +24 stay untouched here; the step test fills them in itself.
  u32 Entry(u32 first, u32 second, u32 kind = 0) {
    const u32 e = env.Alloc(32);
    g.Write<u32>(e + 8, first);
    g.Write<u32>(e + 12, second);
    g.Write<u32>(e + 16, kind);
    return e;
  }
  u32 room = 1000;
};

// The result byte starts out as the frame's byte at +24, which the test sets to 7. A result of 7
// therefore means the step passed that byte on, while 0 or 1 was decided by the step.
TEST_F(TargetEntriesTest, StepEvaluatesByKindOnlyWhileTheRunModeIsOne) {
  std::vector<u32> holders;
  env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement)).Does([&](PPCContext& c, u8*) {
    holders.push_back(c.r3.u32);
    c.f[1] = 3.5;
  });
  const u32 object = env.Alloc(128);
  const u32 live = Live(object, 60);
  // Its address is even, so `element | 1` in the second case differs only in the low bit. With
  // that bit set the step still answers 7 but neither evaluates the element nor writes the slot.
  const u32 element = env.Alloc(32);
  struct Case {
    const char* name;
    u32 kind, word20, word24, run_mode;
    u32 result;
    float slot;
    u8 frame_byte;
    int holder;  // -1: no evaluation; 0: the holder at +24; 1: object + 88
  };
  // Two failures look different in the slot. A stale handle or kind 3 answers 0 and stores the
  // default, whereas run mode 2 answers 0 and leaves the slot at -1. Kind 2 also leaves the slot
  // alone, but sets the frame byte to 1 and answers that.
  const Case cases[] = {
      {"owned element", 0, 0, element, 1, 7, 3.5f, 7, 0},
      {"borrowed element", 0, 0, element | 1, 1, 7, -1.0f, 7, -1},
      {"no element", 0, 0, 0, 1, 7, -1.0f, 7, -1},
      {"live handle", 1, live, 0, 1, 7, 3.5f, 7, 1},
      {"stale handle", 1, live + (1u << 17), 0, 1, 0, kDefault, 7, -1},
      {"kind 2", 2, 0, 0, 1, 1, -1.0f, 1, -1},
      {"kind 3", 3, 0, element, 1, 0, kDefault, 7, -1},
      {"run mode 2", 0, 0, element, 2, 0, -1.0f, 7, -1},
  };
  for (const Case& c : cases) {
    holders.clear();
    g.Write<u32>(guest::core::title::kScriptRunMode, c.run_mode);
    const u32 entry = Entry(0, 0, c.kind);
    g.Write<u32>(entry + 20, c.word20);
    g.Write<u32>(entry + 24, c.word24);
    const u32 frame = env.Alloc(28);
    g.Write<u8>(frame + 24, 7);
    const u32 slot = env.Alloc(4);
    // -1 is neither the default nor the evaluated 3.5, so finding it afterwards proves the step
    // did not write the slot.
    g.Write<float>(slot, -1.0f);
    // Only the low byte of the returned register is compared, since the answer is a byte.
    EXPECT_EQ(env.Call<u32>(kStep, entry, frame, 0x4F000000u, slot) & 0xFF, c.result) << c.name;
    EXPECT_EQ(g.Read<float>(slot), c.slot) << c.name;
    EXPECT_EQ(g.Read<u8>(frame + 24), c.frame_byte) << c.name;
    const std::vector<u32> expected =
        c.holder < 0 ? std::vector<u32>{} : std::vector<u32>{c.holder == 0 ? c.word24 : object + 88};
    EXPECT_EQ(holders, expected) << c.name;
  }
}

TEST_F(TargetEntriesTest, WalkSkipsTheCallersKeyEndsAtTheFirstAnsweringStepAndEndsInTheLinkedObject) {
  constexpr u32 kFirst = 0x11, kSecond = 0x22;
  const u32 target = env.Alloc(128);
  const u32 element = env.Alloc(448);
  // The walk reaches its target through a handle at element + 92, and the target's entry array
  // hangs at target + 100.
  g.Write<u32>(element + 92, Live(target, 70));
  const u32 key = env.Alloc(8);
  g.Write<u32>(key, kFirst);
  g.Write<u32>(key + 4, kSecond);
  // `mine` matches the caller's key in both words and must be skipped. `first_only` shares just
  // the first word, which catches a comparison that stops after one word.
  const u32 mine = Entry(kFirst, kSecond), first_only = Entry(kFirst, 0x99), answers = Entry(1, 1), later = Entry(2, 2);
  // Each step writes 1.0 + its entry's index of `order`; `answers` answers 1;
  // `empties`, when set, empties the target's array. Every step is handed
  // the walk's frame and parameters, and the result word the walk answers.
  const u32 frame = 0x4F000100, params = 0x4F000200;
  std::vector<u32> stepped;
  u32 empties = 0;
  env.FakeAt(kStep).Does([&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, frame);
    EXPECT_EQ(c.r5.u32, params);
    stepped.push_back(c.r3.u32);
    // The size is taken after the push, so the first step of a walk writes 2.0 and the second 3.0.
    // The returned float thus tells how many steps ran before the walk ended.
    g.Write<float>(c.r6.u32, 1.0f + static_cast<float>(stepped.size()));
    // Swaps the array while the walk is inside a step. The walk has to look at target + 100 again
    // after the step returns, or it would go on to entries that are no longer there.
    if (c.r3.u32 == empties) g.Write<u32>(target + 100, Counted({}));
    c.r3.u64 = c.r3.u32 == answers ? 1 : 0;
  });
  std::vector<std::string> linked;
  env.FakeAt(AddressOf(guest::script::routine::TargetQueryEvaluateFloat)).Does([&](PPCContext& c, u8*) {
    // Records the two words behind r4 rather than the pointer itself, because the test cannot know
    // that address in advance. The expected pair is 0 0, while the caller's own key travels on in
    // r5.
    linked.push_back(fmt::format("{:X} {:X} {:X} {:X} {:X} {:X}", c.r3.u32, g.Read<u32>(c.r4.u32), g.Read<u32>(c.r4.u32 + 4), c.r5.u32,
                                 c.r6.u32, c.r7.u32));
    c.f[1] = 9.0;
  });
  auto walk = [&](const std::vector<u32>& entries) {
    stepped.clear();
    linked.clear();
    g.Write<u32>(target + 100, entries.empty() ? 0 : Counted(entries));
    return env.Call<float>(kForEach, element, key, frame, params);
  };
  EXPECT_EQ(walk({mine}), kDefault) << "the only entry is the caller's";
  EXPECT_TRUE(stepped.empty());
  // `mine` is skipped, `first_only` writes 2.0 and answers 0, then `answers` writes 3.0 and
  // answers 1. `later` is never stepped.
  EXPECT_EQ(walk({mine, first_only, answers, later}), 3.0f) << "the answering step's value";
  EXPECT_EQ(stepped, (std::vector<u32>{first_only, answers})) << "ids matching in one word only are not skipped";
  EXPECT_EQ(walk({first_only, later}), 3.0f) << "no step answered: the last written value";

  empties = first_only;
  // `first_only` answers 0, so only the emptied array can have ended the walk. The 2.0 it wrote is
  // still the result.
  EXPECT_EQ(walk({first_only, later, answers}), 2.0f) << "a step that empties the array ends the walk";
  EXPECT_EQ(stepped, (std::vector<u32>{first_only}));
  empties = 0;

  const u32 other = env.Alloc(128);
  // From here on the element also has a linked object, given by a handle at +444. The linked
  // evaluation receives the address of that handle, not the object's address.
  g.Write<u32>(element + 444, Live(other, 71));
  // The step writes 2.0 without answering, so the walk carries on to the linked object and its 9.0
  // replaces that value.
  EXPECT_EQ(walk({first_only}), 9.0f) << "the linked object's evaluation is the result";
  EXPECT_EQ(linked, (std::vector<std::string>{fmt::format("{:X} 0 0 {:X} {:X} {:X}", element + 444, key, frame, params)}));
  EXPECT_EQ(walk({answers}), 2.0f) << "an answering step ends before the linked object";
  EXPECT_TRUE(linked.empty());

  g.Write<u32>(element + 92, 0);
  EXPECT_EQ(walk({first_only}), kDefault) << "no target: the default, the linked object not asked";
  EXPECT_TRUE(stepped.empty());
  EXPECT_TRUE(linked.empty());
}

TEST_F(TargetEntriesTest, DefaultValueFollowsTheValueTypesParentChain) {
  const u32 float_type = env.Alloc(32), word_type = env.Alloc(32), pair_type = env.Alloc(32), other = env.Alloc(32);
  // These three routines each return one type's address, and the routine under test compares the
  // element's type against them. Fakes let the test use its own blocks as the types.
  env.FakeAt(0x8219A4A8).Returns(float_type);
  env.FakeAt(0x8219A5A0).Returns(word_type);
  env.FakeAt(0x821C6538).Returns(pair_type);
  u32 answered = 0;
  FakeFunction& type_of = env.AddFake().Does([&](PPCContext& c, u8*) { c.r3.u64 = answered; });
  const u32 table = env.Alloc(4 * 16);
  // The element's type comes from a call through slot 13 of its table. `answered` is captured by
  // reference, so each case changes the type without rebuilding the element.
  g.Write<u32>(table + 4 * 13, type_of.address());
  const u32 element = env.Alloc(16);
  g.Write<u32>(element, table);
  const u32 child = env.Alloc(32);
  // A type's parent is at +28. `child` matches none of the three types itself, so it only gets the
  // pair default if the parent link is followed.
  g.Write<u32>(child + 28, pair_type);
  // A chain that loops without reaching any of the three.
  const u32 loop_a = env.Alloc(32), loop_b = env.Alloc(32);
  g.Write<u32>(loop_a + 28, loop_b);
  g.Write<u32>(loop_b + 28, loop_a);
  struct Case {
    const char* name;
    u32 type;
    u32 word0, word1;
  };
  // The default float read as raw bits, since the slot is compared word by word. Float and word
  // types write the first word only, the pair type clears both, and an unmatched type leaves the
  // 0xEEEEEEEE filler in place.
  const u32 k = g.Read<u32>(guest::core::title::kFloatZero);
  const Case cases[] = {{"float type", float_type, k, 0xEEEEEEEE}, {"word type", word_type, 0, 0xEEEEEEEE},
                        {"derived pair type", child, 0, 0},         {"another type", other, 0xEEEEEEEE, 0xEEEEEEEE},
                        {"no type", 0, 0xEEEEEEEE, 0xEEEEEEEE},    {"a looping chain", loop_a, 0xEEEEEEEE, 0xEEEEEEEE}};
  for (const Case& c : cases) {
    answered = c.type;
    const u32 slot = env.Alloc(8);
    g.Write<u32>(slot, 0xEEEEEEEE);
    g.Write<u32>(slot + 4, 0xEEEEEEEE);
    env.Call(kWriteDefault, element, slot);
    EXPECT_EQ(g.Read<u32>(slot), c.word0) << c.name;
    EXPECT_EQ(g.Read<u32>(slot + 4), c.word1) << c.name;
  }
}

TEST_F(TargetEntriesTest, SubtreeWalkRunsTheActionByModeAndVisitsTheChildRing) {
  std::vector<std::string> calls;
  env.FakeAt(AddressOf(guest::script::routine::BaseClassAEvaluateKeyedFloat)).Does([&](PPCContext& c, u8*) {
    calls.push_back(fmt::format("action {:X} frame {:X}", c.r3.u32, g.Read<u32>(c.r5.u32)));
  });
  FakeFunction& own = env.AddFake().Does([&](PPCContext& c, u8*) { calls.push_back(fmt::format("own {:X}", c.r3.u32)); });
  FakeFunction& visit = env.AddFake().Does([&](PPCContext& c, u8*) {
    calls.push_back(fmt::format("child {:X} {:X} {:X} {:X}", c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32));
  });
  // Slot 19 holds a node's own action, used in mode 2, and slot 22 is the visit made on each
  // child.
  const u32 table = env.Alloc(4 * 24);
  g.Write<u32>(table + 4 * 19, own.address());
  g.Write<u32>(table + 4 * 22, visit.address());
  auto node = [&] {
    const u32 n = env.Alloc(48);
    g.Write<u32>(n, table);
    return n;
  };
  const u32 parent = node(), a = node(), b = node(), c = node();
  // The parent points at its first child at +28, and siblings link through +36 back to the first.
  // The walk knows it is done when it meets `a` again.
  g.Write<u32>(parent + 28, a);
  g.Write<u32>(a + 36, b);
  g.Write<u32>(b + 36, c);
  g.Write<u32>(c + 36, a);
  const std::vector<std::string> children{fmt::format("child {:X} A2 A3 0", a), fmt::format("child {:X} A2 A3 0", b),
                                          fmt::format("child {:X} A2 A3 0", c)};
  struct Case {
    const char* name;
    u32 flags, mode, result;
    bool own_action, children;
  };
  // The flags word needs both bit 0 and bit 5, hence 0x21; with either one clear nothing runs and
  // the result is 0. Children receive mode 0 even when the parent was walked in mode 2, as the
  // trailing 0 in the expected strings shows.
  const Case cases[] = {{"mode 0", 0x21, 0, 1, false, true}, {"mode 1: the node only", 0x21, 1, 1, false, false},
                        {"mode 2: its own action", 0x21, 2, 1, true, true}, {"bit 5 clear", 0x01, 0, 0, false, false},
                        {"bit 0 clear", 0x20, 0, 0, false, false}};
  for (const Case& k : cases) {
    calls.clear();
    g.Write<u32>(parent + 24, k.flags);
    EXPECT_EQ(env.Call<u32>(kMarkAndVisit, parent, 0xA2u, 0xA3u, k.mode), k.result) << k.name;
    std::vector<std::string> expected;
    // The shared action gets the node in r3 and, through r5, a frame whose first word is that same
    // node. That is why the parent appears twice.
    if (k.result != 0) expected.push_back(k.own_action ? fmt::format("own {:X}", parent) : fmt::format("action {:X} frame {:X}", parent, parent));
    if (k.children) expected.insert(expected.end(), children.begin(), children.end());
    EXPECT_EQ(calls, expected) << k.name;
  }
  // A ring that does not close (c leads back to b, never to a) ends at the bound.
  g.Write<u32>(parent + 24, 0x21);
  g.Write<u32>(c + 36, b);
  calls.clear();
  EXPECT_EQ(env.Call<u32>(kMarkAndVisit, parent, 0xA2u, 0xA3u, 0u), 1u);
  // One action on the parent plus 30000 child visits, where the bound cuts the ring off. The visit
  // fake does not recurse, so the count is of siblings alone.
  EXPECT_EQ(calls.size(), 1u + 30000u);
}

// A chain deeper than the bound, each child visiting its own subtree: the
// walk processes 256 levels and does not enter the next; the bound counts
// the levels of one walk only.
TEST_F(TargetEntriesTest, SubtreeWalkStopsAtItsDepthBound) {
  std::vector<u32> processed;
  env.FakeAt(AddressOf(guest::script::routine::BaseClassAEvaluateKeyedFloat)).Does([&](PPCContext& c, u8*) { processed.push_back(c.r3.u32); });
  const u32 table = env.Alloc(4 * 24);
  // The visit slot holds the walk itself, so every child visit is a real nested call and depth
  // grows by one per node.
  g.Write<u32>(table + 4 * 22, kMarkAndVisit);
  std::vector<u32> chain;
  for (int i = 0; i < 300; ++i) {
    const u32 n = env.Alloc(48);
    g.Write<u32>(n, table);
    g.Write<u32>(n + 24, 0x21);
    g.Write<u32>(n + 36, n);  // a ring of one child
    if (!chain.empty()) g.Write<u32>(chain.back() + 28, n);
    chain.push_back(n);
  }
  EXPECT_EQ(env.Call<u32>(kMarkAndVisit, chain[0], 0xA2u, 0xA3u, 0u), 1u);
  // Nodes 0 to 255 are processed and node 256 is not, although the outermost call still answers 1.
  EXPECT_EQ(processed, std::vector<u32>(chain.begin(), chain.begin() + 256));
  processed.clear();
  // Node 200 has 100 levels from itself to the end, well under 256. If the first walk left its
  // depth count raised, this one would stop early.
  EXPECT_EQ(env.Call<u32>(kMarkAndVisit, chain[200], 0xA2u, 0xA3u, 0u), 1u);
  EXPECT_EQ(processed, std::vector<u32>(chain.begin() + 200, chain.end())) << "a shallower walk afterwards goes to the end";
}

TEST_F(TargetEntriesTest, WideTextIsCopiedWithItsTerminatorOrLeavesNoElement) {
  const u32 element = env.Alloc(32);
  const u32 text = env.Alloc(8);
  g.Write<u16>(text, 'h');
  // The third halfword is never written; the text relies on a fresh block reading as zero for its
  // terminator. `empty` below relies on the same.
  g.Write<u16>(text + 2, 'i');
  env.Call(kAssignWideText, element, text);
  const u32 data = g.Read<u32>(element + 24);
  ASSERT_NE(data, 0u);
  // Two characters and the terminator make 3 elements, so the terminator is at data + 4.
  EXPECT_EQ(g.Read<u32>(data - 4) & 0x3FFFFFFF, 3u);
  EXPECT_EQ(g.Read<u16>(data), u16{'h'});
  EXPECT_EQ(g.Read<u16>(data + 4), 0);
  const u32 empty = env.Alloc(4);
  env.Call(kAssignWideText, element, empty);
  const u32 after = g.Read<u32>(element + 24);
  // A null pointer and an array with count 0 are both accepted as empty. What must not remain is a
  // count of 1 holding just the terminator.
  EXPECT_EQ(after == 0 ? 0u : g.Read<u32>(after - 4) & 0x3FFFFFFF, 0u) << "no elements, not a lone terminator";
  // No room: the array stays as it was and nothing is written.
  env.Call(kAssignWideText, element, text);
  const u32 kept = g.Read<u32>(element + 24);
  room = 0;
  const u32 longer = env.Alloc(16);
  // Five characters plus a terminator need 6 elements against the 3 now held, so the assignment
  // has to allocate, and with `room` at 0 that fails.
  for (u32 i = 0; i < 5; ++i) g.Write<u16>(longer + 2 * i, 'z');
  env.Call(kAssignWideText, element, longer);
  EXPECT_EQ(g.Read<u32>(element + 24), kept);
  EXPECT_EQ(g.Read<u16>(kept), u16{'h'});
}

TEST_F(TargetEntriesTest, SortedKeyInsertOpensTheValueSlotAndKeepsBothArraysTheSameLength) {
  const u32 record = env.Alloc(24);
  // The routine fills an 8-byte result, with the index in the first word and a byte at +4 that is
  // 1 for a new key and 0 for a present one. It also returns the result's address.
  auto insert = [&](s32 key) {
    const u32 result = env.Alloc(8);
    g.Write<u32>(result, 0xEEEEEEEE);
    EXPECT_EQ(env.Call<u32>(kInsertSortedKey, result, record, key), result);
    return std::pair<u32, u32>{g.Read<u32>(result), g.Read<u8>(result + 4)};
  };
  auto keys = [&] { return Words(g.Read<u32>(record + 16)); };
  auto values = [&] { return Words(g.Read<u32>(record + 20)); };
  EXPECT_EQ(insert(5), (std::pair<u32, u32>{0, 1})) << "into an empty array";
  EXPECT_EQ(keys(), (std::vector<u32>{5}));
  EXPECT_EQ(values(), (std::vector<u32>{0}));
  // Marks the value of key 5 so that later copies can be recognized. Inserting 9 and then 7 each
  // copies this 50 from the key before; the 9 is then overwritten with 90.
  g.Write<u32>(g.Read<u32>(record + 20), 50);
  EXPECT_EQ(insert(9), (std::pair<u32, u32>{1, 1})) << "at the end";
  g.Write<u32>(g.Read<u32>(record + 20) + 4, 90);
  EXPECT_EQ(insert(7), (std::pair<u32, u32>{1, 1})) << "in the middle";
  // -3 is stored as 0xFFFFFFFD, which an unsigned comparison would place last. With no key before
  // it, its value is 0.
  EXPECT_EQ(insert(-3), (std::pair<u32, u32>{0, 1})) << "signed: before every key";
  EXPECT_EQ(keys(), (std::vector<u32>{0xFFFFFFFD, 5, 7, 9}));
  EXPECT_EQ(values(), (std::vector<u32>{0, 50, 50, 90})) << "a new key takes the value of the key before it";
  EXPECT_EQ(insert(7), (std::pair<u32, u32>{2, 0})) << "a present key";
  EXPECT_EQ(keys().size(), 4u);
  room = 1;  // the key's array finds room, the value's does not
  // The index 3 and the flag 1 are reported even though the insert is undone, so the arrays, not
  // the result, show whether the key stayed. Both must end at 4 elements, since a key and its
  // value share an index.
  EXPECT_EQ(insert(8), (std::pair<u32, u32>{3, 1}));
  EXPECT_EQ(keys(), (std::vector<u32>{0xFFFFFFFD, 5, 7, 9})) << "the key is taken out again";
  EXPECT_EQ(values(), (std::vector<u32>{0, 50, 50, 90}));
}

}  // namespace
}  // namespace corvale::guest::script
