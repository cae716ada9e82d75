// Load-wait removal: the search of guest pages from 0xE0000000 for the
// tuning record, over the guest fixture's address space with a heap there.

#include <gtest/gtest.h>

#include <cstring>

#include "guest/kit/testing/guest_test.h"
#include "runtime/base/testing/test_support.h"
#include "title/corvale_settings.h"
#include "title/hooks/game_state.h"
#include "title/hooks/load_waits.h"
#include "title/hooks/tests/hook_lists.h"

namespace corvale::load_waits {
namespace {

using guest::u32;
using guest::u8;

constexpr u32 kPage = qel::kernel::kHeapPageSize;
constexpr u32 kHeap = kSearchFirstPage;

class LoadWaitsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    heap_ = env.address_space().AddHeap(kHeap, 16 * kPage, qel::kernel::kProtectReadWrite);
    ASSERT_NE(heap_, nullptr);
    GetSettings().no_min_load_time.Set(true);
  }
  void TearDown() override { GetSettings().no_min_load_time.Set(false); }

  // A record at `at`: its name, a signature (the right one unless told) and
  // its value's four bytes.
  void PutRecord(u32 at, uint32_t value_bits, bool right_signature = true) {
    std::memcpy(g.Host(at), kRecordName, sizeof(kRecordName));
    std::array<uint8_t, 12> signature = kSignature;
    if (!right_signature) signature[11] ^= 1;
    std::memcpy(g.Host(at + kSignatureOffset), signature.data(), signature.size());
    g.Write<uint32_t>(at + kValueOffset, value_bits);
  }
  uint32_t Value(u32 at) { return g.Read<uint32_t>(at + kValueOffset); }

  // Page by page: a record set; one whose name ends its page (the value in
  // the next); another record's name; one already 0; one whose value lies in
  // a read-only page; one in a page that cannot be read.
  void PutTheRecords() {
    PutRecord(kHeap + 100, 0x40000000);
    PutRecord(kHeap + 2 * kPage - 18, 0x40000000);
    PutRecord(kHeap + 3 * kPage + 8, 0x40000000, false);
    PutRecord(kHeap + 4 * kPage, 0);
    PutRecord(kHeap + 6 * kPage - 40, 0x40000000);
    heap_->SetProtect(kHeap + 6 * kPage, kPage, qel::kernel::kProtectRead);
    PutRecord(kHeap + 8 * kPage + 12, 0x40000000);
    heap_->SetProtect(kHeap + 8 * kPage, kPage, qel::kernel::kProtectNoAccess);
  }

  qel::kernel::BaseHeap* heap_ = nullptr;
  qel::testing::LogCapture log;
};

TEST_F(LoadWaitsTest, CopiesWithTheRightSignatureInWritablePagesAreSetFromTwoToZero) {
  PutTheRecords();
  const SearchResult first = ClearMinLoadTime(env.address_space(), base);
  EXPECT_EQ(first.copies, 3);
  EXPECT_EQ(first.set, 2);
  EXPECT_EQ(Value(kHeap + 100), 0u);
  EXPECT_EQ(Value(kHeap + 2 * kPage - 18), 0u);
  EXPECT_EQ(Value(kHeap + 3 * kPage + 8), 0x40000000u) << "another record";
  EXPECT_EQ(Value(kHeap + 6 * kPage - 40), 0x40000000u) << "read-only value";
  EXPECT_EQ(Value(kHeap + 8 * kPage + 12), 0x40000000u) << "unreadable page";
  // Nothing beyond the value's four bytes changes.
  EXPECT_EQ(g.Read<u8>(kHeap + 100 + kValueOffset + 4), 0);
  const SearchResult second = ClearMinLoadTime(env.address_space(), base);
  EXPECT_EQ(second.copies, 3);
  EXPECT_EQ(second.set, 0);
}

TEST_F(LoadWaitsTest, TheMapListenerSearchesAtLevelMapsOnly) {
  PutTheRecords();
  LoadWaitMapListener(game_state::kFrontEndMap);
  EXPECT_EQ(Value(kHeap + 100), 0x40000000u) << "the front end is not searched";
  EXPECT_TRUE(log.Lines().empty());

  LoadWaitMapListener("maps\\level01.map");
  EXPECT_EQ(log.Count(3, {"corvale: load_waits: LoadingMapMinTime (maps\\level01.map): 3 copies, 2 set from 2.0 to 0"}),
            1);
  LoadWaitMapListener("maps\\level01.map");
  EXPECT_EQ(log.Count(3, {"LoadingMapMinTime (maps\\level01.map): 3 copies, 0 set from 2.0 to 0"}), 1);

  GetSettings().no_min_load_time.Set(false);
  PutRecord(kHeap + 100, 0x40000000);
  LoadWaitMapListener("maps\\level02.map");
  EXPECT_EQ(Value(kHeap + 100), 0x40000000u) << "the setting off";
}

// A second start of the program in the process (a second application) keeps
// the listener's one place: a map load searches once.
TEST_F(LoadWaitsTest, EachMapLoadSearchesOnceAfterASecondStart) {
  title::hooks::testing::ScopedHookLists lists;
  PutTheRecords();
  Init();
  Init();
  game_state::NoteMapLoaded("maps\\level01.map");
  EXPECT_EQ(log.Count(3, {"LoadingMapMinTime (maps\\level01.map): 3 copies, 2 set from 2.0 to 0"}), 1);
  EXPECT_EQ(log.Count(3, {"LoadingMapMinTime (maps\\level01.map): 3 copies, 0 set"}), 0) << "a second search";
}

TEST_F(LoadWaitsTest, AMapWithoutTheRecordIsWarnedAbout) {
  LoadWaitMapListener("maps\\level03.map");
  EXPECT_EQ(
      log.Count(4, {"corvale: load_waits: LoadingMapMinTime not found (maps\\level03.map), tried again at the next map"}),
      1);
}

}  // namespace
}  // namespace corvale::load_waits
