#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "runtime/base/wait.h"

namespace qel {
namespace {

// A lock word over the primitive, as the kernel's critical sections use it.
void Lock(uint32_t* word) {
  std::atomic_ref<uint32_t> ref(*word);
  uint32_t seen = 0;
  while (!ref.compare_exchange_weak(seen, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
    if (seen != 0) WaitWhileEqual(word, seen);
    seen = 0;
  }
}

void Unlock(uint32_t* word) {
  std::atomic_ref<uint32_t>(*word).store(0, std::memory_order_release);
  WakeAll(word);
}

TEST(WaitWhileEqual, ReturnsAtOnceWhenTheWordDiffers) {
  std::atomic<uint32_t> word{7};
  WaitWhileEqual(word, 3);
  uint32_t plain = 7;
  WaitWhileEqual(&plain, 3);
  WakeAll(&plain);  // nobody waits: nothing happens
}

// The stress tests run thousands of hand-overs; a lost wake-up hangs them,
// which the test time-out turns into a failure.
TEST(WaitStress, TwoThreadsTakeTurnsThousandsOfTimes) {
  constexpr uint32_t kRounds = 5000;
  std::atomic<uint32_t> turn{0};
  auto player = [&](uint32_t me) {
    for (uint32_t round = 0; round < kRounds; ++round) {
      for (uint32_t seen = turn.load(); seen != 2 * round + me; seen = turn.load()) WaitWhileEqual(turn, seen);
      turn.fetch_add(1);
      WakeAll(&turn);
    }
  };
  std::thread other(player, 1);
  player(0);
  other.join();
  EXPECT_EQ(turn.load(), 2 * kRounds);
}

TEST(WaitStress, ALockWordKeepsFourThreadsApart) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  uint32_t lock_word = 0;
  int64_t counter = 0;  // guarded by the lock word only
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        Lock(&lock_word);
        ++counter;
        if (i % 64 == 0) std::this_thread::yield();  // let the others queue up
        Unlock(&lock_word);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
}

TEST(WaitStress, ASignalOnTheWaitersStackMayBeFreedAsSoonAsItIsSet) {
  // The shape of a call handed to a worker thread and waited for: the signal
  // lives on the waiter's stack and is gone as soon as the waiter wakes.
  constexpr int kRounds = 2000;
  std::atomic<Signal*> handed{nullptr};
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop.load()) {
      if (Signal* signal = handed.exchange(nullptr)) signal->Set();
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    auto signal = std::make_unique<Signal>();
    EXPECT_FALSE(signal->IsSet());
    handed.store(signal.get());
    signal->Wait();
    EXPECT_TRUE(signal->IsSet());
  }
  stop.store(true);
  worker.join();
}

}  // namespace
}  // namespace qel
