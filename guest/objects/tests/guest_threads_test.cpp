#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "guest/core/memory.h"
#include "guest/objects/objects.h"
#include "guest/objects/tests/kernel_fixture.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"

namespace corvale::guest::objects {
namespace {

// Guest thread routines of these tests, at test addresses. Their parameter is
// a job record: +0 rounds, +4 output array or key.

// Draws serial numbers into the output array.
u32 DrawSerials(Guest& g, u32 job) {
  const u32 rounds = g.Read<u32>(job);
  const u32 out = g.Read<u32>(job + 4);
  for (u32 i = 0; i < rounds; ++i) g.Write<u32>(out + 4 * i, g.Call(guest::objects::routine::NextSerialNumber));
  return 0;
}
GUEST_FUNCTION(0x82100700, DrawSerials);
constexpr u32 kDrawSerials = 0x82100700;

// Holders of one stripe seen at once, and the most ever seen.
std::atomic<int> g_holders{0};
std::atomic<int> g_most_holders{0};

// Takes the striped lock of the key and holds it for a moment, round after round.
u32 HoldStripe(Guest& g, u32 job) {
  const u32 rounds = g.Read<u32>(job);
  const u32 key = g.Read<u32>(job + 4);
  for (u32 i = 0; i < rounds; ++i) {
    GuestFrame frame(g, sizeof(StripedLock));
    const u32 lock = frame.Locals();
    g.Call(guest::objects::routine::StripedLockEnter, lock, key);
    const int now = ++g_holders;
    int most = g_most_holders.load();
    while (now > most && !g_most_holders.compare_exchange_weak(most, now)) {
    }
    std::this_thread::yield();
    --g_holders;
    g.Call(guest::platform::routine::RtlLeaveCriticalSection,
           guest::core::title::kStripeSections + core::kCriticalSectionSize * g.At<StripedLock>(lock).stripe);
  }
  return 0;
}
GUEST_FUNCTION(0x82100708, HoldStripe);
constexpr u32 kHoldStripe = 0x82100708;

using GuestThreadsTest = testing::KernelTest;

TEST_F(GuestThreadsTest, TwoThreadsDrawingSerialNumbersNeverGetTheSame) {
  constexpr u32 kRounds = 10000;
  // The counter wraps while both threads draw.
  g.Write<u32>(guest::objects::title::kSerialCounter, 0xFFFFFFFF - kRounds);
  u32 jobs[2];
  for (u32& job : jobs) {
    job = env.Alloc(8);
    g.Write<u32>(job, kRounds);
    g.Write<u32>(job + 4, env.Alloc(4 * kRounds));
  }
  Join({StartThread(kDrawSerials, jobs[0]), StartThread(kDrawSerials, jobs[1])});

  std::vector<u32> all;
  for (const u32 job : jobs) {
    const u32 out = g.Read<u32>(job + 4);
    std::vector<u32> mine;
    for (u32 i = 0; i < kRounds; ++i) mine.push_back(g.Read<u32>(out + 4 * i));
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end(), [](u32 a, u32 b) { return (a - b) & 0x80000000; }))
        << "each thread sees its numbers rise (across the wrap)";
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a number was handed out twice";
  EXPECT_EQ(std::count(all.begin(), all.end(), 0u), 0);
  EXPECT_EQ(all.size(), 2 * kRounds);
  EXPECT_EQ(g.Read<u32>(guest::objects::title::kSerialCounter), kRounds) << "0xFFFFFFFF was followed by 1";
}

TEST_F(GuestThreadsTest, TwoThreadsOnOneKeyNeverHoldTheStripeTogether) {
  g_holders = 0;
  g_most_holders = 0;
  const u32 key = env.Alloc(16);
  u32 jobs[2];
  for (u32& job : jobs) {
    job = env.Alloc(8);
    g.Write<u32>(job, 3000);
    g.Write<u32>(job + 4, key);
  }
  Join({StartThread(kHoldStripe, jobs[0]), StartThread(kHoldStripe, jobs[1])});
  EXPECT_EQ(g_most_holders.load(), 1);
  EXPECT_EQ(g_holders.load(), 0);
}

}  // namespace
}  // namespace corvale::guest::objects
