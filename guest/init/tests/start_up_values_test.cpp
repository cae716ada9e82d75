/*
 * Runs the start-up's initialisers in guest memory and reads back what they stored. The fixture
 * has already run them when a test body starts, so a class that needs other title data, or marks
 * in memory, sets them in BeforeStartUp or ahead of the base SetUp. Tests that look at the exits
 * run them themselves and then set exited, which keeps TearDown from running them a second time.
 * The plain TickDurations tests call ComputeTickDurations without a kernel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "guest/console/routines.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/title_data.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"
#include "guest/init/start_up_values.h"
#include "guest/init/tests/start_up_fixture.h"

namespace corvale::guest::init {
namespace {

using StartUpValuesTest = StartUpTest;

TEST(TickDurations, FromTheTickRateIn32BitSignedArithmetic) {
  struct Case {
    s32 t;
    s32 frame, four_frames, quarter, fifteenth, four_tenths, ten_seconds;
  };
  // A frame is t / 30, and four frames are four times that truncated result: 1000 gives 33 and
  // then 132, where 4 * 1000 / 30 would give 133. A fifteenth multiplies first, 2 * t / 30, so
  // 1000 gives 66 and the wrapped product -2 gives 0.
  const Case cases[] = {
      {1000, 33, 132, 250, 66, 400, 10000},
      {60, 2, 8, 15, 4, 24, 600},
      {-1000, -33, -132, -250, -66, -400, -10000},  // truncation towards zero
      // The products wrap: 0x7FFFFFFF x 2, x 4 and x 10 are -2, -4 and -10.
      {0x7FFFFFFF, 71582788, 286331152, 536870911, 0, 0, -10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const TickDurations d = ComputeTickDurations(c.t);
    EXPECT_EQ(d.frame, c.frame);
    EXPECT_EQ(d.four_frames, c.four_frames);
    EXPECT_EQ(d.quarter, c.quarter);
    EXPECT_EQ(d.fifteenth, c.fifteenth);
    EXPECT_EQ(d.four_tenths, c.four_tenths);
    EXPECT_EQ(d.ten_seconds, c.ten_seconds);
    // Division truncates here too: -1000 / 16 is -62, where an arithmetic shift right by 4 would
    // give -63.
    EXPECT_EQ(d.half, c.t / 2);
    EXPECT_EQ(d.sixteenth, c.t / 16);
  }
}

TEST(TickDurations, TheInverseOfFiveFramesRoundsTheSumToSinglePrecisionFirst) {
  // Reference bits worked out apart: 1 / 165 and, for a sum of 16777225 that
  // single precision holds as 16777224, 1 / 16777224 (0x337FFFF8) where the
  // unrounded sum would give 0x337FFFF7.
  struct Case {
    s32 t;
    u32 bits;
  };
  // The second rate gives a frame of 3355445 and a sum of 5 * 3355445 = 16777225, just past 2^24,
  // where single precision holds only even integers. Bits are compared because the two candidate
  // inverses differ by one unit in the last place.
  for (const Case& c : {Case{1000, 0x3BC6980Cu}, Case{3355445 * 30, 0x337FFFF8u}}) {
    EXPECT_EQ(std::bit_cast<u32>(ComputeTickDurations(c.t).inverse_five_frames), c.bits) << c.t;
  }
  // Below 30 ticks a second the frame is 0 and the inverse infinite.
  const TickDurations slow = ComputeTickDurations(29);
  EXPECT_EQ(slow.frame, 0);
  EXPECT_TRUE(std::isinf(slow.inverse_five_frames));
}

TEST_F(StartUpValuesTest, DurationsForATickRateOf1000) {
  const StartUpValues& v = StartUpValueAddresses();
  EXPECT_EQ(g.Read<s32>(guest::core::title::kTicksPerFrame), 33);
  const std::pair<u32, s32> expected[] = {
      {v.frame_ticks_a, 33},          {v.four_frame_ticks_a, 132},      {v.four_frame_ticks_b, 132},
      {v.quarter_second_ticks, 250},  {v.fifteenth_second_ticks, 66},   {v.four_tenths_second_ticks, 400},
      {v.sixteenth_second_ticks, 62}, {v.half_second_ticks_a, 500},     {v.half_second_ticks_b, 500},
      {v.ten_second_ticks, 10000},
  };
  for (const auto& [address, value] : expected) EXPECT_EQ(g.Read<s32>(address), value) << address;
  EXPECT_EQ(g.Read<u32>(v.inverse_five_frames_a), 0x3BC6980Cu);
  EXPECT_EQ(g.Read<u32>(v.inverse_five_frames_b), 0x3BC6980Cu);
}

class BuildTimeTest : public StartUpTest, public ::testing::WithParamInterface<std::pair<const char*, u32>> {
  // build_time has to be replaced before the base SetUp, which puts the text into guest memory and
  // runs the initialisers; a later change would not reach them.
  void SetUp() override {
    build_time = GetParam().first;
    StartUpTest::SetUp();
  }
};

TEST_P(BuildTimeTest, IsTheDigitsWithBitZeroSet) {
  EXPECT_EQ(g.Read<u32>(guest::core::title::kBuildTimeNumber), GetParam().second);
}
// The six digits form one decimal number that is then OR-ed with 1: 123456 becomes 123457, 235959
// is already odd and stays, and 000000 becomes 1, so the result is never 0.
INSTANTIATE_TEST_SUITE_P(Times, BuildTimeTest,
                         ::testing::Values(std::pair{"00:00:00", 1u}, std::pair{"12:34:56", 123457u},
                                           std::pair{"23:59:59", 235959u}));

TEST_F(StartUpValuesTest, PairTableHoldsTheUpperTriangle) {
  const u32 table = guest::effects::title::kPairTestTable;
  for (u32 row = 0; row < 5; ++row) {
    for (u32 column = 0; column < 5; ++column) {
      const u32 cell = g.Read<u32>(table + 4 * (5 * row + column));
      EXPECT_EQ(cell, guest::effects::routine::kPairTests[5 * row + column]) << row << "," << column;
      // The condition works both ways: the 15 cells on and above the diagonal must be set, and the
      // 10 below it must be 0.
      EXPECT_EQ(cell != 0, row <= column) << row << "," << column;
    }
  }
  EXPECT_EQ(g.Read<u32>(table + 4 * 2), g.Read<u32>(table + 4 * 3)) << "kinds (0, 2) and (0, 3) share a test";
}

TEST_F(StartUpValuesTest, HookRecordsFormARingInOrderAndLeaveItAtExit) {
  const u32 first = StartUpValueAddresses().hook_records;
  ASSERT_EQ(g.Read<u32>(guest::core::title::kCallbackRingHead), first);
  u32 record = first;
  for (u32 k = 0; k < kHookRecordCount; ++k) {
    const u32 next = g.Read<u32>(record + kHookNext);
    // The last record has to lead back to the first, so on the final pass next is first, and the
    // back link checked below is the first record's.
    EXPECT_EQ(next, k + 1 < kHookRecordCount ? record + kHookRecordSize : first) << k;
    EXPECT_EQ(g.Read<u32>(next + kHookPrevious), record) << k;
    record = next;
  }
  kernel->RunExitRoutines(ctx);
  exited = true;
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCallbackRingHead), 0u);
  // The records are reached by address this time, since their links are gone. OR-ing the two words
  // gives 0 only if both are 0.
  for (u32 k = 0; k < kHookRecordCount; ++k) {
    EXPECT_EQ(g.Read<u32>(first + kHookRecordSize * k + kHookNext) | g.Read<u32>(first + kHookRecordSize * k + kHookPrevious),
              0u);
  }
}

class StartUpLocksTest : public StartUpTest {
  void BeforeStartUp() override {
    // Memory that already read 0 would pass without any initialisation, so the first word of each
    // lock starts at a value that only a write can turn into 0.
    for (const u32 lock : {guest::effects::title::kNavMeshLock, guest::objects::title::kSerialLock}) {
      env.PutTitle<u32>(lock, 0xDEADBEEF);
    }
    for (u32 k = 0; k < 8; ++k) env.PutTitle<u32>(guest::core::title::kStripeSections + core::kCriticalSectionSize * k, 0xDEADBEEF);
  }
};

TEST_F(StartUpLocksTest, LocksAreInitialised) {
  for (const u32 lock : {guest::effects::title::kNavMeshLock, guest::objects::title::kSerialLock}) {
    EXPECT_EQ(g.Read<u32>(lock), 0u) << lock;
  }
  for (u32 k = 0; k < 8; ++k) EXPECT_EQ(g.Read<u32>(guest::core::title::kStripeSections + core::kCriticalSectionSize * k), 0u);
  // The locks are never deleted: their exits change nothing.
  kernel->RunExitRoutines(ctx);
  exited = true;
  EXPECT_EQ(g.Read<u32>(guest::effects::title::kNavMeshLock), 0u);
}

TEST_F(StartUpValuesTest, MatrixRowsAndTitleTexts) {
  const u32 m = StartUpValueAddresses().axis_matrix;
  // Rows are 16 bytes apart: the -1 in row 1, column 2 is at 16 + 8 = 24. The last row is all 0,
  // its final element included.
  const float rows[4][4] = {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}};
  for (u32 r = 0; r < 4; ++r) {
    for (u32 c = 0; c < 4; ++c) EXPECT_EQ(g.Read<float>(m + 16 * r + 4 * c), rows[r][c]) << r << "," << c;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(StartUpValueAddresses().title_text_a))), "corvale");
}

TEST_F(StartUpValuesTest, ClearedTablesHoldTheirStartValues) {
  const StartUpValues& v = StartUpValueAddresses();
  struct Case {
    const char* name;
    u32 first, entries, entry_size;
    std::vector<std::pair<u32, s32>> words;  // offset in the entry, value
  };
  // Only the listed words are compared. The vtable address is cast to s32 because each word is
  // read as signed; the bits stay the same.
  const Case cases[] = {
      {"MarkerPairTable8", v.marker_pair_table, 8, 8, {{0, -1}, {4, 0}}},
      {"PolymorphicEntryTable", v.polymorphic_table, kPolymorphicEntries, 20,
       {{0, static_cast<s32>(guest::core::title::kRootVtable)}, {4, 0}, {16, 0}}},
  };
  for (const Case& c : cases) {
    for (u32 e = 0; e < c.entries; ++e) {
      for (const auto& [offset, value] : c.words) {
        ASSERT_EQ(g.Read<s32>(c.first + c.entry_size * e + offset), value) << c.name << " entry " << e << " +" << offset;
      }
    }
  }
  EXPECT_EQ(g.Read<u32>(v.startup_thread_id), g.Call(guest::console::routine::GetCurrentThreadId));
  EXPECT_EQ(g.Read<u8>(v.started_on_startup_thread), 1u);
}

// The cleared tables whose places the title gives are cleared there, each
// field it lists and no other: marked before the start-up, the rest keeps
// the mark.
class PlacedClearedTablesTest : public StartUpTest {
 protected:
  // The entry sizes the tables' owners give.
  static constexpr u32 kOwnerSlotSize = 112, kSubmixEntrySize = 44, kZoneSlotSize = 32;
  void BeforeStartUp() override {
    // With the mark in every byte, an untouched word reads 0xA5A5A5A5 whatever the byte order, and
    // a single cleared byte shows up inside its word.
    for (const auto& [table, size] : kTables) std::memset(g.Host(table), 0xA5, size);
    // The owner slots' state words as each lock of theirs is entered and left.
    for (const bool enter : {true, false}) {
      const u32 at = enter ? AddressOf(guest::platform::routine::RtlEnterCriticalSection)
                           : AddressOf(guest::platform::routine::RtlLeaveCriticalSection);
      // The linked routine is fetched before the fake takes over its address, so that the fake can
      // pass the call on and the locks keep working during the start-up.
      PPCFunc* const body = env.LinkedBody(at);
      ASSERT_NE(body, nullptr);
      env.FakeAt(at).Does([this, body, enter](PPCContext& c, u8* base) {
        const u32 lock = c.r3.u32;
        // Other locks pass through here as well, and only those inside the owner slot table are
        // recorded. A slot's lock is at +84, so the word 4 bytes before it is the state at +80. It
        // is read before the real routine runs, which for a leave means while the lock is still
        // held.
        if (lock >= kOwnerSlotTable && lock < kOwnerSlotTable + kOwnerSlots * kOwnerSlotSize) {
          lock_steps.push_back({enter, lock, g.Read<u32>(lock - 4)});
        }
        body(c, base);
      });
    }
  }
  // Address and size in bytes. Each size spans the whole table, tails and gaps included, because
  // the test expects the mark wherever the start-up writes nothing.
  static constexpr std::pair<u32, u32> kTables[] = {
      {kSlotContainerC, kSlotContainerCSize}, {kSlotContainerD, kSlotContainerCSize}, {kSlotListE, kSlotListESize},
      {kSlotListF, kSlotListESize},           {kRecordTable10, 10 * kSubmixEntrySize},
      {kWordQuadTable, 8 * kZoneSlotSize}, {kByteFlagRecordTable, kByteFlagRecords * kByteFlagRecordSize},
      {kOwnerSlotTable, kOwnerSlots * kOwnerSlotSize},
  };
  struct LockStep {
    bool enter;
    u32 lock, state;
    bool operator==(const LockStep&) const = default;
  };
  std::vector<LockStep> lock_steps;
};

TEST_F(PlacedClearedTablesTest, TheirListedFieldsAreClearedAndNothingElse) {
  struct Case {
    const char* name;
    u32 table, entries, tail_size;
    std::vector<u32> tail_words;  // cleared words after the entries, counted from 1
  };
  const Case cases[] = {
      {"SlotEntryContainerC", kSlotContainerC, kSlotContainerCEntries, 8, {2}},
      {"SlotEntryContainerD", kSlotContainerD, kSlotContainerCEntries, 8, {2}},
      {"SlotEntryListE", kSlotListE, kSlotListEEntries, 64, {5, 10, 15, 16}},
      {"SlotEntryListF", kSlotListF, kSlotListEEntries, 64, {5, 10, 15, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 e = 0; e < c.entries; ++e) {
      for (u32 w = 0; w < 6; ++w) ASSERT_EQ(g.Read<u32>(c.table + 24 * e + 4 * w), w < 3 ? 0xA5A5A5A5u : 0u) << e << " " << w;
    }
    for (u32 w = 1; w <= c.tail_size / 4; ++w) {
      const bool cleared = std::find(c.tail_words.begin(), c.tail_words.end(), w) != c.tail_words.end();
      // w counts from 1, hence w - 1 in the address: tail word 5 is 16 bytes past the last entry.
      // An 8-byte tail is two words, of which only the second is cleared.
      EXPECT_EQ(g.Read<u32>(c.table + 24 * c.entries + 4 * (w - 1)), cleared ? 0u : 0xA5A5A5A5u) << "tail word " << w;
    }
  }
  for (u32 e = 0; e < 10; ++e) {
    const u32 entry = kRecordTable10 + kSubmixEntrySize * e;
    for (u32 w = 0; w < 11; ++w) EXPECT_EQ(g.Read<u32>(entry + 4 * w), w == 1 ? 0xA5A5A5A5u : 0u) << e << " " << w;
  }
  constexpr u32 kMark = 0xA5A5A5A5u;
  for (u32 e = 0; e < 8; ++e) {
    const u32 entry = kWordQuadTable + kZoneSlotSize * e;
    const u32 words[8] = {0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, kMark, kMark, kMark, kMark};
    for (u32 w = 0; w < 8; ++w) EXPECT_EQ(g.Read<u32>(entry + 4 * w), words[w]) << "zone slot " << e << " word " << w;
  }
  for (u32 e = 0; e < kByteFlagRecords; ++e) {
    const u32 entry = kByteFlagRecordTable + kByteFlagRecordSize * e;
    // Guest words are big-endian, so 0x00A5A5A5 means that just the byte at +0 was cleared, and
    // 0xA500A5A5 at +28 that just the byte at +29 was. The words between, +4 to +27, are cleared
    // whole.
    ASSERT_EQ(g.Read<u32>(entry), 0x00A5A5A5u) << e;
    for (u32 w = 1; w <= 6; ++w) ASSERT_EQ(g.Read<u32>(entry + 4 * w), 0u) << e << " " << w;
    ASSERT_EQ(g.Read<u32>(entry + 28), 0xA500A5A5u) << e;
    ASSERT_EQ(g.Read<u32>(entry + kByteFlagRecordSize - 4), kMark) << e;
  }
  for (u32 k = 0; k < kOwnerSlots; ++k) {
    SCOPED_TRACE(k);
    const u32 entry = kOwnerSlotTable + kOwnerSlotSize * k;
    for (u32 at = 0; at < 64; at += 4) ASSERT_EQ(g.Read<u32>(entry + at), kMark) << "the cube texture record +" << at;
    EXPECT_EQ(g.Read<u32>(entry + 64), 0u) << "owner";
    EXPECT_EQ(g.Read<u32>(entry + 68), 0u) << "stamp";
    EXPECT_EQ(g.Read<float>(entry + 72), kMatrixZero) << "ready weight";
    EXPECT_EQ(g.Read<u32>(entry + 76), 0u) << "work word";
    EXPECT_EQ(g.Read<u32>(entry + 80), 0u) << "state";
    EXPECT_EQ(g.Read<u32>(entry + 84), 0u) << "the slot's lock is left free";
  }
  // Each slot's state word is cleared while its lock is held, slot by slot.
  std::vector<LockStep> expected;
  // On entering, the state must still hold the mark, and on leaving it must be 0, so the write has
  // to fall between the two calls. Comparing the whole sequence also rejects a slot that is
  // skipped, locked twice or taken out of order.
  for (u32 k = 0; k < kOwnerSlots; ++k) {
    const u32 lock = kOwnerSlotTable + kOwnerSlotSize * k + 84;
    expected.push_back({true, lock, kMark});
    expected.push_back({false, lock, 0});
  }
  EXPECT_EQ(lock_steps, expected);
}

// The start-up thread test has already recorded another thread: the start-up
// stores its answer (0) and still the calling thread's identity.
class StartedElsewhereTest : public StartUpTest {
  void BeforeStartUp() override {
    env.PutTitle<u32>(guest::core::title::kMainThreadGuard, 1);
    // One more than the caller's own identity cannot equal it, so the recorded thread is sure to
    // differ from the one that runs the start-up.
    env.PutTitle<u32>(guest::core::title::kMainThreadId, g.Call(guest::console::routine::GetCurrentThreadId) + 1);
  }
};

TEST_F(StartedElsewhereTest, TheStartUpStoresTheThreadTestsAnswer) {
  const StartUpValues& v = StartUpValueAddresses();
  EXPECT_EQ(g.Read<u8>(v.started_on_startup_thread), 0u);
  EXPECT_EQ(g.Read<u32>(v.startup_thread_id), g.Call(guest::console::routine::GetCurrentThreadId));
}

TEST_F(StartUpValuesTest, NotificationListsAreFreedAtExitAndEmptyOnesStayZero) {
  const u32 lists = StartUpValueAddresses().notification_lists;
  // Two nodes {value, previous, next} in the first list.
  const u32 a = g.Call(guest::console::routine::AlignedAlloc, 12u, 4u);
  const u32 b = g.Call(guest::console::routine::AlignedAlloc, 12u, 4u);
  for (const auto& [node, words] : {std::pair{a, std::array<u32, 3>{7, 0, b}}, std::pair{b, std::array<u32, 3>{8, a, 0}}}) {
    for (u32 w = 0; w < 3; ++w) g.Write<u32>(node + 4 * w, words[w]);
  }
  // A list's header is three words: first node, last node and count. The other lists stay as the
  // start-up left them, so the check after the exits covers filled and empty lists alike.
  g.Write<u32>(lists, a);
  g.Write<u32>(lists + 4, b);
  g.Write<u32>(lists + 8, 2);
  const u32 dynamic = StartUpValueAddresses().dynamic_buffer;
  g.Write<u32>(dynamic, g.Call(guest::console::routine::AlignedAlloc, 64u, 16u));
  g.Write<u32>(dynamic + 4, 64);
  kernel->RunExitRoutines(ctx);
  exited = true;
  for (u32 w = 0; w < kNotificationListCount * 3; ++w) EXPECT_EQ(g.Read<u32>(lists + 4 * w), 0u) << w;
  for (u32 w = 0; w < 3; ++w) EXPECT_EQ(g.Read<u32>(dynamic + 4 * w), 0u) << w;
}

TEST_F(StartUpValuesTest, ExitOnlyRegistrationsFollowTheObjects) {
  const std::vector<std::string_view> names = StartUpExitNames();
  // Adding or removing a registration has to change this total. The names counted below account
  // for 13 + 12 + 2 + 8 = 35 of the 53.
  ASSERT_EQ(names.size(), 53u);
  const auto count = [&](std::string_view name) { return std::count(names.begin(), names.end(), name); };
  EXPECT_EQ(count("HookRecord"), 13);
  EXPECT_EQ(count("NotificationList"), 12);
  EXPECT_EQ(count("Nothing"), 2);
  for (const std::string_view name : {"EffectRuntimeLock", "SerialNumberLock", "StripedLockTable", "OwnerSlotTable",
                                      "StandaloneLock", "TitleTextA", "TitleTextB", "DynamicBufferA"}) {
    EXPECT_EQ(count(name), 1) << name;
  }
  EXPECT_EQ(names[17], "StaticObjectBArray") << "the objects' registrations come first";
}

// The triangle tables' initialisers register a guest exit routine each, which
// destroys its table: through their addresses, and at the title's end.
TEST_F(StartUpValuesTest, TheTriangleTablesAreDestroyedAtExitThroughTheirExitRoutines) {
  // Installed after the start-up, so its call list begins empty. Each call is recorded with its
  // arguments, and r[0], the first, is the table's address.
  auto& destroy = env.FakeAt(AddressOf(guest::effects::routine::NavMeshDestroy), "triangle table destroy");
  struct Case {
    u32 initialiser, exit_routine, table;
  };
  const Case cases[] = {{0x823AB7C0, 0x823B3810, guest::input::title::kHighlightDrawer},
                        {0x823AB7D0, 0x823B3800, guest::effects::title::kNavMeshB}};
  for (const Case& c : cases) {
    const size_t before = destroy.calls().size();
    env.Call(c.exit_routine);
    ASSERT_EQ(destroy.calls().size(), before + 1) << std::hex << c.exit_routine;
    EXPECT_EQ(destroy.calls().back().r[0], c.table) << std::hex << c.exit_routine;
  }

  // The start-up registered both; the table runs the last registered first.
  kernel->RunExitRoutines(ctx);
  exited = true;
  // Two calls come from the loop and two from the exits. The second pair is in the reverse of the
  // order in cases, because kNavMeshB's exit was registered last.
  ASSERT_EQ(destroy.calls().size(), 4u);
  EXPECT_EQ(destroy.calls()[2].r[0], guest::effects::title::kNavMeshB);
  EXPECT_EQ(destroy.calls()[3].r[0], guest::input::title::kHighlightDrawer);

  // Faked only now, because the start-up's own registrations had to reach the real routine for the
  // exits above to run. From here a registration is just recorded.
  auto& at_exit = env.FakeAt(AddressOf(guest::console::routine::AtExit), "at exit");
  for (const Case& c : cases) {
    const size_t before = at_exit.calls().size();
    env.Call(c.initialiser);
    ASSERT_EQ(at_exit.calls().size(), before + 1) << std::hex << c.initialiser;
    EXPECT_EQ(at_exit.calls().back().r[0], c.exit_routine) << std::hex << c.initialiser;
  }
  EXPECT_EQ(destroy.calls().size(), 4u) << "registering destroys nothing";
}

}  // namespace
}  // namespace corvale::guest::init
