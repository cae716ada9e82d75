// The save manager's construction on a worker thread, the save-message hold,
// the session-side requests and the save-record helpers.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "guest/core/threads.h"
#include "guest/platform/platform_calls.h"
#include "guest/script/save/save.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/tests/save_fixture.h"
#include "runtime/kernel/kernel.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::save {
namespace {

using guest::testing::FakeFunction;

using testing::kManagerEnd;

// ---------------------------------------------------------------------------
// Construction on a real guest worker thread.

class SaveManagerInstanceTest : public testing::ObjectWorldTest {
 protected:
  // Construction starts a real guest thread, so this fixture needs a kernel over the environment's
  // memory. The function table and the memory pattern are laid down before any test asks for the
  // instance.
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    processor = &env.FakeAt(AddressOf(guest::console::routine::SetThreadProcessor), "processor");
    at_exit = &env.FakeAt(AddressOf(guest::console::routine::AtExit), "at exit");
    env.PutTitleVtable(guest::script::title::kManagerVtable, {0, AddressOf(guest::core::routine::WorkerThreadSignal), 0, 0, env.AddFake("work").address(),
                                        env.AddFake("after").address()});
    // The pattern shows which bytes the constructor writes and which it leaves alone.
    std::memset(g.Host(guest::script::title::kManager), 0xCD, kManagerEnd);
    // Bit 0 is clear, which means not yet constructed. The 0x100 is there to show that setting the
    // bit keeps the rest of the word, giving 0x101.
    g.Write<u32>(guest::script::title::kManagerGuard, 0x100);  // the guard word follows the manager
  }
  // The kernel was created over the environment's memory, so it goes first, while that memory
  // still exists.
  void TearDown() override { kernel.reset(); }

  std::unique_ptr<qel::kernel::Kernel> kernel;
  FakeFunction* processor = nullptr;
  FakeFunction* at_exit = nullptr;
};

// Calls the instance twice and checks that thread creation, the guard bit and the exit
// registration happened on the first call only.
TEST_F(SaveManagerInstanceTest, BuiltOnceOnProcessorZeroAndDestroyedAtExit) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::SaveManagerInstance)), guest::script::title::kManager);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::SaveManagerInstance)), guest::script::title::kManager);
  ASSERT_EQ(processor->calls().size(), 1u) << "one worker thread";
  // The second argument is the processor number.
  EXPECT_EQ(processor->calls()[0].r[1], 0u);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kManagerGuard), 0x101u);
  ASSERT_EQ(at_exit->calls().size(), 1u);
  EXPECT_EQ(at_exit->calls()[0].r[0], AddressOf(guest::script::routine::SaveManagerExit));

  EXPECT_EQ(g.Read<u32>(guest::script::title::kManager), guest::script::title::kManagerVtable);
  EXPECT_NE(g.Read<u32>(guest::script::title::kManager + 20), 0u) << "the worker's thread handle";
  struct Field {
    u32 offset;
    u32 size;
    u32 value;
  };
  // Each row gives an offset, a width and the expected value. The width matters: the flags at
  // 426740 and 426741 are neighbouring bytes, and a 32-bit read at the first would take in both.
  const Field fields[] = {{offsetof(SaveManager, descriptor), 4, 0x82000E3C}, {offsetof(SaveManager, descriptor) + 4, 4, 0x82000E3C}, {offsetof(SaveManager, descriptor) + 32, 1, 0},
                          {offsetof(SaveManager, code), 4, 0},        {offsetof(SaveManager, owner_index), 4, 0},   {426740, 1, 1},
                          {426741, 1, 1},       {offsetof(SaveManager, slot_index), 4, 0},    {426748, 4, 0},
                          {426752, 4, 0},       {426756, 4, 0},        {852744, 1, 0},
                          {852745, 1, 0},       {852748, 4, 0},        {852752, 1, 0},
                          {852754, 1, 0},       {852756, 4, 0},        {852764, 4, 0}};
  for (const Field& f : fields) {
    EXPECT_EQ(f.size == 1 ? g.Read<u8>(guest::script::title::kManager + f.offset) : g.Read<u32>(guest::script::title::kManager + f.offset), f.value) << f.offset;
  }
  // The constructor doesn't clear the data buffer, so code that reads it must have filled it
  // first. The same holds for the descriptor's word at +8, checked next.
  EXPECT_EQ(g.Read<u32>(guest::script::title::kManager + offsetof(SaveManager, data_buffer)), 0xCDCDCDCDu) << "the data buffer is left as it was";
  EXPECT_EQ(g.Read<u32>(guest::script::title::kManager + offsetof(SaveManager, descriptor) + 8), 0xCDCDCDCDu);
  // This is offset 852760, between the last two rows of the table.
  EXPECT_EQ(g.Read<u32>(guest::script::title::kManager + kManagerEnd - 8), 0u);

  // The exit registration is a fake that only records, so nothing would run the exit function by
  // itself. The test calls it while the kernel is still up.
  env.Call(AddressOf(guest::script::routine::SaveManagerExit));
  EXPECT_TRUE(env.traps().empty());
}

// Replaces the constructor with a slow fake and sends four guest threads through the real instance
// function, so that the later callers arrive while the first is still constructing.
TEST_F(SaveManagerInstanceTest, ConcurrentFirstCallsConstructOnce) {
  std::atomic<int> constructions{0};
  std::atomic<int> seen_constructed{0};
  env.FakeAt(AddressOf(guest::script::routine::ConstructSaveManager)).Does([&](PPCContext&, u8*) {
    ++constructions;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // the window the later callers meet
  });
  std::atomic<int> entered{0};
  FakeFunction& caller = env.AddFake("caller").Does([&](PPCContext& c, u8* b) {
    // The count goes up before the instance call, because a caller may block inside it and the
    // next thread is started on this count.
    entered.fetch_add(1, std::memory_order_release);
    Guest guest(c, b);
    // A caller counts only if it got the manager's address and found exactly one construction, so
    // the total reaches 4 only when all four did.
    if (guest.Call(guest::script::routine::SaveManagerInstance) == guest::script::title::kManager && constructions.load() == 1) ++seen_constructed;
    c.r3.u64 = 0;
  });
  // Each caller starts once the one before it has entered (the fakes record
  // their calls one at a time), all within the first one's construction.
  script::testing::RunGuestThreadsInTurn(env, caller.address(), 4, entered);
  EXPECT_EQ(constructions.load(), 1);
  EXPECT_EQ(seen_constructed.load(), 4) << "every caller returns after the one construction";
  // The exit registration must also happen once, however many callers met in the window.
  EXPECT_EQ(at_exit->calls().size(), 1u);
}

// ---------------------------------------------------------------------------
// The save-message hold over a counter that the test advances.

class SaveMessageHoldTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    g.Write<double>(guest::core::title::kTickPeriod, 1.0 / 1000.0);  // 1,000 ticks a second
    // The fake writes the test's clock to the address in the first argument. Time stands still
    // except when the code yields, so the number of yields can be predicted exactly.
    env.FakeAt(AddressOf(guest::console::routine::QueryPerformanceCounter)).Does([this](PPCContext& c, u8* b) {
      Guest(c, b).Write<u64>(c.r3.u32, now);
    });
    // One yield is 100 ticks, or 0.1 seconds at the period set above.
    yield = &env.FakeAt(AddressOf(guest::core::routine::YieldAtLowPriority)).Does([this](PPCContext&, u8*) { now += 100; });
    // The record holds the minimum in seconds as a double at +0 and the starting tick as a 64-bit
    // integer at +8.
    record = env.Alloc(16);
  }
  u64 now = 5000;
  FakeFunction* yield = nullptr;
  u32 record = 0;
};

TEST_F(SaveMessageHoldTest, YieldsUntilTheMinimumHasPassed) {
  struct Case {
    double minimum;
    u64 start;
    size_t yields;
  };
  // The clock reads 5000 at the start of each case. With a start of 4500, 500 ticks or 0.5 seconds
  // have passed, and five yields supply the rest. A minimum of 0.05 is only 50 ticks, but it still
  // costs a whole yield. NaN must end the hold at once: a loop that ran until the elapsed time
  // reached it would not finish, as such comparisons are false.
  const Case cases[] = {
      {0.0, 5000, 0},
      {-1.0, 5000, 0},
      {std::numeric_limits<double>::quiet_NaN(), 5000, 0},
      {1.0, 5000, 10},   // 1,000 ticks at 100 a yield
      {1.0, 4500, 5},    // half of it already passed
      {1.0, 3000, 0},    // more than the minimum already passed
      {0.05, 5000, 1},
  };
  for (const Case& c : cases) {
    // The yields of the previous case moved the clock, so it is set back.
    now = 5000;
    // The fake's call list grows over all cases, so each case compares the difference.
    const size_t before = yield->calls().size();
    g.Write<double>(record, c.minimum);
    g.Write<u64>(record + 8, c.start);
    env.Call(AddressOf(guest::script::routine::SaveMessageHold), record);
    EXPECT_EQ(yield->calls().size() - before, c.yields) << c.minimum << " " << c.start;
  }
}

// ---------------------------------------------------------------------------
// Requests and record helpers over a manager the test owns.

class SaveRequestTest : public testing::OwnedManagerTest {
 protected:
  void SetUp() override {
    OwnedManagerTest::SetUp();
    // The platform byte is 1 by default, which lets requests through. The scan test changes it to
    // show the refusal.
    flag_byte = &env.FakeAt(AddressOf(guest::platform::routine::GetPlatformFlagByte)).Returns(1);
    session = env.Alloc(0x1880);
  }
  // n records of `size` bytes filled with `fill`; the first.
  u32 Records(u32 n, u32 size, u8 fill) {
    const u32 block = env.Alloc(4 + n * size);
    // The count word also carries a flag in its upper bits, so two records are stored as
    // 0x40000002. Code that compared an index with the unmasked word would accept index 2.
    g.Write<u32>(block, n | 0x40000000);
    std::memset(g.Host(block + 4), fill, n * size);
    return block + 4;
  }
  u32 session = 0;
  FakeFunction* flag_byte = nullptr;
};

// Bytes 1 to 3 lie between the flag byte and the next word. Clearing goes field by field, so they
// keep their old contents.
TEST_F(SaveRequestTest, ClearRecordWordsKeepsThePadding) {
  const u32 record = Records(1, kSaveRecordSize, 0xAA);
  env.Call(AddressOf(guest::script::routine::ClearRecordWords), record);
  for (u32 i = 0; i < kSaveRecordSize; ++i) {
    EXPECT_EQ(g.Read<u8>(record + i), (i >= 1 && i <= 3) ? 0xAA : 0) << i;
  }
}

// Index -1 and index 2 fall just outside the two records, and code 3 marks a busy manager. Each of
// these must leave the code as it was and hand nothing over. Index 1 is accepted and comes last,
// so the descriptor checked after the loop is the one it wrote.
TEST_F(SaveRequestTest, DeleteRequestsOnlyAValidIndexOnAnIdleManager) {
  const u32 names = Records(2, kNameRecordSize, 0x41);
  g.Write<u32>(session + offsetof(SaveSession, name_records), names);
  // With this fill, the zeros expected at +8 to +31 can only come from the request itself.
  std::memset(g.Host(manager + offsetof(SaveManager, descriptor)), 0xEE, kDescriptorSize);
  struct Case {
    u32 code;
    s32 index;
    bool requested;
  };
  for (const Case c : {Case{0, -1, false}, Case{0, 2, false}, Case{3, 0, false}, Case{0, 1, true}}) {
    g.Write<u32>(manager + offsetof(SaveManager, code), c.code);
    const size_t before = hand_over->calls().size();
    env.Call(AddressOf(guest::script::routine::RequestSaveDelete), session, c.index, 0x5Au);
    EXPECT_EQ(hand_over->calls().size() - before, c.requested ? 1u : 0u) << c.index;
    EXPECT_EQ(LoadCode(g, manager), c.requested ? 3u : c.code);
  }
  const u32 desc = manager + offsetof(SaveManager, descriptor);
  // Both descriptor words point at the same text, one byte into the chosen name record. For index
  // 1 that is one record size plus 1 past the start of the array.
  EXPECT_EQ(g.Read<u32>(desc), names + kNameRecordSize + 1);
  EXPECT_EQ(g.Read<u32>(desc + 4), names + kNameRecordSize + 1);
  for (u32 i = 8; i < 32; ++i) EXPECT_EQ(g.Read<u8>(desc + i), 0) << "bytes +8 .. +31 are cleared: " << i;
  // The third argument of the request is passed on in this byte.
  EXPECT_EQ(g.Read<u8>(desc + 32), 0x5A);
}

// Pins the order of the checks. A busy manager stops the request before the session is touched,
// while the platform checks come after the reset. A request refused by the platform therefore
// still leaves the records cleared and nothing selected.
TEST_F(SaveRequestTest, NewestScanResetsRecordsThenChecksThePlatform) {
  const u32 records = Records(3, kSaveRecordSize, 0xAA);
  g.Write<u32>(session + offsetof(SaveSession, save_records), records);
  g.Write<u32>(session + offsetof(SaveSession, scan_value), 0x1234);
  struct Case {
    u32 code;
    u8 flag_byte;
    u32 busy;
    bool reset;
    bool requested;
  };
  const Case cases[] = {
      {5, 1, 0, false, false},  // busy manager: nothing changes
      {0, 0, 0, true, false},   // platform byte 0: reset, no request
      {0, 1, 9, true, false},   // busy word: reset, no request
      {0, 1, 0, true, true},
  };
  for (const Case& c : cases) {
    // An earlier case may have cleared the records, so the pattern and the selection are put back
    // each time.
    std::memset(g.Host(records), 0xAA, 3 * kSaveRecordSize);
    g.Write<s32>(session + offsetof(SaveSession, selected), 2);
    g.Write<u32>(manager + offsetof(SaveManager, code), c.code);
    g.Write<u32>(guest::core::title::kPlatformBusyWord, c.busy);
    flag_byte->Returns(c.flag_byte);
    const size_t before = hand_over->calls().size();
    env.Call(AddressOf(guest::script::routine::RequestNewestSaveScan), session);
    EXPECT_EQ(g.Read<s32>(session + offsetof(SaveSession, selected)), c.reset ? -1 : 2);
    // The last of the three records is checked, which shows that the reset runs to the end of the
    // array.
    EXPECT_EQ(g.Read<u8>(records + 2 * kSaveRecordSize), c.reset ? 0 : 0xAA);
    EXPECT_EQ(g.Read<u32>(records + 2 * kSaveRecordSize + 52), c.reset ? 0u : 0xAAAAAAAAu);
    EXPECT_EQ(hand_over->calls().size() - before, c.requested ? 1u : 0u);
    EXPECT_EQ(LoadCode(g, manager), c.requested ? 7u : c.code);
  }
  // The last case is the one that was requested, so the scan value has reached the manager.
  EXPECT_EQ(g.Read<u32>(manager + offsetof(SaveManager, owner_index)), 0x1234u);
}

// The manager's count of loaded records isn't trusted: the session takes the smaller of that count
// and its own array size. The count is compared as unsigned, so 0xFFFFFFFF gives 2 records, not a
// negative number and none.
TEST_F(SaveRequestTest, LoadedNameRecordsFillAtMostTheSessionArray) {
  std::vector<u32> notices;
  FakeFunction& reset = env.AddFake("reset");
  FakeFunction& notice = env.AddFake("notice").Does([&](PPCContext& c, u8*) { notices.push_back(c.r4.u32); });
  // The listener's function table has the notice at entry 18 and the reset at entry 20, the two
  // calls that the code under test makes.
  const u32 listener = Object({{18, &notice}, {20, &reset}});
  g.Write<u32>(listener + 4, 0);  // ring of one
  g.Write<u32>(session + offsetof(SaveSession, listener_ring), listener);
  const u32 names = Records(2, kNameRecordSize, 0);
  const u32 after = names + 2 * kNameRecordSize;
  // A marker word directly after the second record would be overwritten by a third copy.
  g.Write<u32>(after, 0xBEEF);
  g.Write<u32>(session + offsetof(SaveSession, name_records), names);
  // The buffer holds five records' worth of pattern, so the case that loads 5 has real data beyond
  // the two that fit.
  std::memset(g.Host(manager + offsetof(SaveManager, data_buffer)), 0x77, 5 * kNameRecordSize);

  struct Case {
    u32 loaded;
    u32 applied;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{5, 2}, Case{0xFFFFFFFF, 2}}) {
    notices.clear();
    const size_t resets = reset.calls().size();
    // After a name load, the slot index field carries the number of records loaded.
    g.Write<u32>(manager + offsetof(SaveManager, slot_index), c.loaded);
    env.Call(AddressOf(guest::script::routine::ApplyLoadedNameRecords), session);
    EXPECT_EQ(g.Read<u32>(session + offsetof(SaveSession, name_count)), c.applied) << c.loaded;
    // The listener is reset once in every case, even when nothing was loaded.
    EXPECT_EQ(reset.calls().size() - resets, 1u);
    std::vector<u32> expected;
    // Notices are numbered from 1, so two applied records give 1 and 2.
    for (u32 i = 0; i < c.applied; ++i) expected.push_back(i + 1);
    EXPECT_EQ(notices, expected);
    EXPECT_EQ(g.Read<u32>(after), 0xBEEFu) << "nothing past the array";
  }
  EXPECT_EQ(g.Read<u8>(names + kNameRecordSize + 23), 0x77);
}

// A number of 0 asks for a random one: the fake's 0x1000 is stored as 0x1001. A number other than
// 0 is stored as given, both 8 and 7. A null pair clears the global pair instead of keeping the
// earlier one, which the second case shows after the first has filled it.
TEST_F(SaveRequestTest, SessionIdentityNumbers) {
  const u32 keys = env.Alloc(16), pair = env.Alloc(16);
  g.Write<u64>(keys, 0x1111);
  g.Write<u64>(keys + 8, 0x2222);
  g.Write<u64>(pair, 0x3333);
  g.Write<u64>(pair + 8, 0x4444);
  env.FakeAt(AddressOf(guest::core::routine::RandomInt)).Returns(0x1000);
  struct Case {
    u32 pair;
    u32 number;
    u32 stored;
    u64 first;
  };
  for (const Case c : {Case{pair, 0, 0x1001, 0x3333}, Case{0, 8, 8, 0}, Case{pair, 7, 7, 0x3333}}) {
    env.Call(AddressOf(guest::script::routine::SetSessionIdentity), session, keys, keys + 8, c.pair, c.number);
    EXPECT_EQ(g.Read<u32>(session + offsetof(SaveSession, identity_number)), c.stored);
    EXPECT_EQ(g.Read<u64>(guest::core::title::kIdentityPair), c.first);
    EXPECT_EQ(g.Read<u64>(session + offsetof(SaveSession, identity_keys)), 0x1111u);
    EXPECT_EQ(g.Read<u64>(session + offsetof(SaveSession, identity_keys) + 8), 0x2222u);
  }
  // The reset takes no number, so it draws one and again gives 0x1001. The pair is cleared, and
  // the last two arguments go to the identity words.
  env.Call(AddressOf(guest::script::routine::ResetSessionIdentity), session, keys, keys + 8, 5u, 6u);
  EXPECT_EQ(g.Read<u32>(session + offsetof(SaveSession, identity_number)), 0x1001u);
  EXPECT_EQ(g.Read<u64>(guest::core::title::kIdentityPair + 8), 0u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kIdentityWords), 5u);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kIdentityWords + 4), 6u);
}

// A record counts as used if its flag byte is set or its key is found in the table. The first has
// the flag, the second only the known key 0x99, and the third neither, so the result is 2.
TEST_F(SaveRequestTest, UsedRecordsCountFlagsAndKnownKeys) {
  const u32 records = Records(3, kSaveRecordSize, 0);
  g.Write<u32>(session + offsetof(SaveSession, save_records), records);
  g.Write<u8>(records, 1);
  g.Write<u32>(records + kSaveRecordSize + 4, 0x99);
  env.FakeAt(AddressOf(guest::script::routine::FindTableIndexByKey)).Does([](PPCContext& c, u8* b) {
    // Index 0 is a valid find and only -1 means unknown, so code that took 0 for a miss would
    // count 1 here.
    c.r3.u64 = Guest(c, b).Read<u32>(c.r4.u32) == 0x99 ? 0 : static_cast<u64>(-1);
  });
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::CountUsedSaveRecords), session), 2u);
}

}  // namespace
}  // namespace corvale::guest::script::save

namespace corvale::guest::script::save {
namespace {

// ---------------------------------------------------------------------------
// The accessors of the save block.

constexpr u32 kCountTargetEntries = 0x821717D8;
// These routines are called by their guest address, so a number here must match the address at
// which the routine is linked.
constexpr u32 kIsLastSlotObject = 0x82171000;
constexpr u32 kSlotsAgreeWithFirst = 0x82172AB8;
constexpr u32 kFindWordIndexAt84 = 0x82171210;
constexpr u32 kResolveHandleInNestedTable = 0x82173B78;
constexpr u32 kApplySelectorStep = 0x82173C20;
constexpr u32 kDetachFromCineManagers = 0x82173578;
constexpr u32 kResolveSelector = 0x821745F8;

class SaveAccessorTest : public testing::ObjectWorldTest {
 protected:
  // A slot table: (state, first key, second key) per record.
  u32 Slots(const std::vector<std::array<u32, 3>>& records) {
    // The header takes 48 bytes and each record 576. Room for one more record keeps the allocation
    // larger than the header even for an empty table.
    const u32 table = env.Alloc(48 + 576 * static_cast<u32>(records.size() + 1));
    g.Write<u32>(table + 32, static_cast<u32>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
      const u32 r = table + 48 + 576 * static_cast<u32>(i);
      g.Write<u32>(r, records[i][0]);
      g.Write<u32>(r + 160, records[i][1]);
      g.Write<u32>(r + 164, records[i][2]);
    }
    return table;
  }
};

// Two questions are asked of each table: whether the last record, in state 4, holds a live handle
// to the object, and whether the records between the first and the last are ready and have the
// first one's keys. With one record there is nothing to compare, so the second answer is true even
// in state 3.
TEST_F(SaveAccessorTest, SlotTables) {
  const u32 object = env.Alloc(128);
  // Adding 0x20000 to a live handle makes a stale one, which must not resolve even though the
  // object still exists.
  const u32 handle = Live(object, 9);
  struct Case {
    std::vector<std::array<u32, 3>> records;
    bool last_is_object;
    bool agree;
  };
  const Case cases[] = {
      {{}, false, true},  // no slots: no record -1 is read
      {{{4, handle, 1}}, true, true},
      {{{3, handle, 1}}, false, true},                    // state below 4
      {{{4, 0, 0}, {4, handle, 7}}, true, true},          // the last record is not compared
      {{{4, 5, 6}, {4, 5, 7}, {4, handle, 0}}, true, false},  // second key differs
      {{{4, 5, 6}, {3, 5, 6}, {4, 5, 6}}, false, false},      // a record not ready
      {{{4, handle + 0x20000, 0}}, false, true},               // a stale handle
  };
  for (const Case& c : cases) {
    const u32 table = Slots(c.records);
    EXPECT_EQ(env.Call<u32>(kIsLastSlotObject, table, object), c.last_is_object ? 1u : 0u) << c.records.size();
    EXPECT_EQ(env.Call<u32>(kSlotsAgreeWithFirst, table), c.agree ? 1u : 0u) << c.records.size();
  }
}

TEST_F(SaveAccessorTest, ArraysAndHandles) {
  const u32 a = env.Alloc(800), b = env.Alloc(800);
  const u32 ha = Live(a, 3), hb = Live(b, 4);
  const u32 holder = env.Alloc(800);
  // The value 7 occurs twice, so the expected 0 shows that the search returns the first match.
  g.Write<u32>(holder + 84, Counted({7, 8, 7}));
  EXPECT_EQ(env.Call<s32>(kFindWordIndexAt84, holder, 7u), 0);
  EXPECT_EQ(env.Call<s32>(kFindWordIndexAt84, holder, 8u), 1);
  EXPECT_EQ(env.Call<s32>(kFindWordIndexAt84, holder, 9u), -1);
  // The outer array has one inner array and one null entry. The inner array has a live handle and
  // a stale one.
  g.Write<u32>(holder + 180, Counted({Counted({ha, hb + 0x20000}), 0}));
  struct Nested {
    s32 i, j;
    u32 object;
  };
  // Only 0,0 reaches an object. The others give 0 for a stale handle, an index past the inner
  // array, a negative outer index, a null inner array, an outer index past the end, and a negative
  // inner index.
  for (const Nested n : {Nested{0, 0, a}, Nested{0, 1, 0}, Nested{0, 2, 0}, Nested{-1, 0, 0}, Nested{1, 0, 0},
                         Nested{2, 0, 0}, Nested{0, -1, 0}}) {
    EXPECT_EQ(env.Call<u32>(kResolveHandleInNestedTable, holder, n.i, n.j), n.object) << n.i << "," << n.j;
  }
  g.Write<u32>(holder + 88, hb);
  // The extra 0xC0000000 sets bits above the count, and the answer must still be 3.
  g.Write<u32>(b + 124, Counted({1, 2, 3}, 0xC0000000));
  EXPECT_EQ(env.Call<u32>(kCountTargetEntries, holder), 3u);
  // With a stale target, the count is 0 and the target's array plays no part.
  g.Write<u32>(holder + 88, hb + 0x20000);
  EXPECT_EQ(env.Call<u32>(kCountTargetEntries, holder), 0u);

  g.Write<u32>(a + 780, 0x1234);
  g.Write<u32>(a + 760, hb);
  // Step 0 returns the object itself, step 1 the word at +780, and step 2 the object behind the
  // handle at +760.
  EXPECT_EQ(env.Call<u32>(kApplySelectorStep, 0u, 0u, a), a);
  EXPECT_EQ(env.Call<u32>(kApplySelectorStep, 0u, 1u, a), 0x1234u);
  EXPECT_EQ(env.Call<u32>(kApplySelectorStep, 0u, 2u, a), b);
}

TEST_F(SaveAccessorTest, SelectorsAgainstTheCurrentFrame) {
  const u32 object = env.Alloc(128);
  const u32 handle = Live(object, 11);
  const u32 args = env.Alloc(16), caller = env.Alloc(80), frame = env.Alloc(32), selector = env.Alloc(8);
  for (u32 i = 0; i < 4; ++i) g.Write<u32>(args + 4 * i, 0x100 + i);
  // Each word holds 0x200 plus its own offset, so a wrong offset shows in the value. Kind 8, for
  // example, reads +52 and gives 0x234.
  for (u32 i = 44; i < 68; i += 4) g.Write<u32>(caller + i, 0x200 + i);
  g.Write<u32>(frame + 12, args);
  g.Write<u32>(frame + 16, caller);
  g.Write<u32>(0x824FA3A8, frame);
  // Kinds 1 to 4 read the argument words. Kinds 5, 6 and 8 to 11 read the caller's block from +44
  // to +64, with the handle of kind 7 in between. Kinds 0 and 12 give 0.
  const u32 expected[] = {0, 0x100, 0x101, 0x102, 0x103, 0x200 + 44, 0x200 + 48, object,
                          0x200 + 52, 0x200 + 56, 0x200 + 60, 0x200 + 64, 0, 255};
  for (u32 kind = 0; kind < 14; ++kind) {
    // The last round puts 255 in the selector in place of 13, to test a kind far outside the
    // range, which must give 0.
    g.Write<u8>(selector, static_cast<u8>(kind == 13 ? 255 : kind));
    g.Write<u32>(selector + 4, handle);
    EXPECT_EQ(env.Call<u32>(kResolveSelector, selector), kind == 13 ? 0u : expected[kind]) << kind;
  }
  g.Write<u8>(selector, 7);
  g.Write<u32>(selector + 4, handle + 0x20000);
  EXPECT_EQ(env.Call<u32>(kResolveSelector, selector), 0u) << "a stale handle";
  // Without a caller block, kind 9 has nothing to read and gives 0. The same holds below for kind
  // 1 when there is no current frame at all.
  g.Write<u32>(frame + 16, 0);
  g.Write<u8>(selector, 9);
  EXPECT_EQ(env.Call<u32>(kResolveSelector, selector), 0u);
  g.Write<u32>(0x824FA3A8, 0);
  g.Write<u8>(selector, 1);
  EXPECT_EQ(env.Call<u32>(kResolveSelector, selector), 0u);
}

// Only the manager whose word at +248 equals the argument is changed. The second holds 0x600, so
// that word is cleared and its bytes at +253 and +254 become 1, while the first keeps 0x500 and a
// zero byte at +253.
TEST_F(SaveAccessorTest, DetachFromCineManagers) {
  const u32 first = env.Alloc(256), second = env.Alloc(256);
  g.Write<u32>(first + 248, 0x500);
  g.Write<u32>(second + 248, 0x600);
  g.Write<u32>(0x824FA3E8, first);
  g.Write<u32>(0x824FA3EC, second);
  env.Call(kDetachFromCineManagers, 0x600u);
  EXPECT_EQ(g.Read<u32>(first + 248), 0x500u);
  EXPECT_EQ(g.Read<u8>(first + 253), 0);
  EXPECT_EQ(g.Read<u32>(second + 248), 0u);
  EXPECT_EQ(g.Read<u8>(second + 253), 1);
  EXPECT_EQ(g.Read<u8>(second + 254), 1);
}

}  // namespace
}  // namespace corvale::guest::script::save
