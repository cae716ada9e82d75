// Objects of each thread's own: made at a thread's first use, destroyed as it
// ends with what the thread left in them, on every system.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/base/platform.h"
#include "runtime/base/thread_local.h"

namespace qel {
namespace {

constexpr uint64_t kIntact = 0x5EED'0B1E'C7A1'1FE5ull;

// What the destructors saw, in the order they ran.
std::mutex g_seen_lock;
std::vector<std::string> g_seen;

struct Noted {
  uint64_t intact = kIntact;
  std::string text;
  ~Noted() {
    std::lock_guard lock(g_seen_lock);
    g_seen.push_back(intact == kIntact ? text : "a destructor ran on freed memory");
  }
};
constinit platform::ThreadLocal<Noted> t_noted;

// Its destruction uses t_noted again, after t_noted's object may be gone.
struct Late {
  ~Late() { t_noted.Get().text = "made again as the thread ended"; }
};
constinit platform::ThreadLocal<Late> t_late;

std::vector<std::string> TakeSeen() {
  std::lock_guard lock(g_seen_lock);
  std::vector<std::string> seen = std::move(g_seen);
  g_seen.clear();
  std::sort(seen.begin(), seen.end());
  return seen;
}

TEST(ThreadLocal, EachThreadHasItsOwnObjectDestroyedWithWhatItLeftWhenTheThreadEnds) {
  TakeSeen();
  Noted& mine = t_noted.Get();
  mine.text = "main";
  EXPECT_EQ(&t_noted.Get(), &mine) << "a thread's later uses find its object";
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      Noted& noted = t_noted.Get();
      EXPECT_TRUE(noted.text.empty()) << "a new thread's object is new";
      // Longer than a string keeps in place: the text is on the heap.
      noted.text = "thread " + std::to_string(i) + " left this text in its object";
    });
  }
  // A thread that never uses it makes none.
  threads.emplace_back([] {});
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> expected;
  for (int i = 0; i < 8; ++i) expected.push_back("thread " + std::to_string(i) + " left this text in its object");
  EXPECT_EQ(TakeSeen(), expected);
  EXPECT_EQ(t_noted.Get().text, "main") << "the other threads' ends leave this thread's object";

  // An object that another's destruction makes again at the thread's end is
  // destroyed too.
  std::thread([] {
    t_late.Get();
    t_noted.Get().text = "first";
  }).join();
  const std::vector<std::string> seen = TakeSeen();
  EXPECT_TRUE(seen == std::vector<std::string>({"first", "made again as the thread ended"}) ||
              seen == std::vector<std::string>({"made again as the thread ended"}))
      << "seen: " << testing::PrintToString(seen);
}

TEST(ThreadLocal, ARegisteredThreadLeavesTheListOfThreadsWhenItEnds) {
  const auto count = [](const std::string& name) {
    const std::vector<std::string> names = platform::RegisteredThreadNames();
    return std::count(names.begin(), names.end(), name);
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i] {
      platform::RegisterCurrentThread("Worker");
      platform::RegisterCurrentThread("Worker " + std::to_string(i % 2));  // renames its entry
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(count("Worker"), 0);
  EXPECT_EQ(count("Worker 0"), 0);
  EXPECT_EQ(count("Worker 1"), 0);
  // And one that still runs is listed once.
  std::mutex lock;
  std::unique_lock hold(lock);
  std::thread running([&] {
    platform::RegisterCurrentThread("Still running");
    std::lock_guard wait(lock);
  });
  while (count("Still running") == 0) std::this_thread::yield();
  EXPECT_EQ(count("Still running"), 1);
  hold.unlock();
  running.join();
  EXPECT_EQ(count("Still running"), 0);
}

}  // namespace
}  // namespace qel
