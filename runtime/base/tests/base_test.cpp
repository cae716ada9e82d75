/*
 * Exercises the base library's scope guard, error type, log, block allocator and guest clock, each
 * in tests that stand alone. The log and the allocator keep state that outlives a test, so the
 * order of steps matters there. A log test swaps in its own main sink, logs, and puts the previous
 * one back before its sink is destroyed. The allocator test compares tag counters with values
 * taken at its start instead of with fixed numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "runtime/base/clock.h"
#include "runtime/base/error.h"
#include "runtime/base/log.h"
#include "runtime/base/memory.h"
#include "runtime/base/utility.h"

namespace qel {
namespace {

TEST(ScopeGuard, RunsAtScopeEndUnlessDismissed) {
  int runs = 0;
  {
    ScopeGuard guard([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  {
    ScopeGuard guard([&] { ++runs; });
    guard.Dismiss();
  }
  EXPECT_EQ(runs, 1);
}

TEST(Error, ExpectedCarriesCodeMessageAndDetail) {
  Expected<int> failed = MakeError(kErrorLibrary, "cannot load", 126);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), (Error{kErrorLibrary, "cannot load", 126}));
}

class CapturingSink : public log::LogSink {
 public:
  void Write(const log::LogCategory& category, int level, std::string_view message) override {
    lines.push_back(std::string(category.Name()) + "/" + std::to_string(level) + ": " + std::string(message));
  }
  std::vector<std::string> lines;
};

TEST(Log, WritesFormattedMessagesAtOrAboveTheCategoryLevel) {
  static log::LogCategory category("test", "test messages", log::kInfo);
  CapturingSink sink;
  log::LogSink* previous = log::SetSink(&sink);
  int evaluated = 0;
  // Counts its own calls, so the count shows whether the macro evaluated the argument of a message
  // that is filtered out.
  auto expensive = [&] { return ++evaluated; };
  QEL_LOG(category, log::kDetail, "hidden {}", expensive());
  QEL_LOG(category, log::kWarning, "value {} of {:04X}", 3, 0xAB);
  // The sink lives on this stack frame, so it must be detached before the test returns, or the log
  // would keep a dangling pointer.
  log::SetSink(previous);

  EXPECT_EQ(evaluated, 0) << "a disabled level must not evaluate its arguments";
  EXPECT_EQ(sink.lines, std::vector<std::string>{"test/4: value 3 of 00AB"});
}

// An added sink sees every message with a growing stamp, beside the main
// sink, and nothing once its registration ends, even from other threads.
TEST(Log, AddedSinksReceiveTextAndGrowingStampsUntilRemoved) {
  static log::LogCategory category("test-sinks", "test messages", log::kInfo);
  // Its vectors have no lock, though four threads log at once below: the recorder relies on the
  // log to deliver messages to an added sink one at a time.
  struct Recorder : log::ILogSink {
    void Write(const log::LogMessage& message) override {
      texts.emplace_back(message.text);
      stamps.push_back(message.stamp);
      EXPECT_EQ(message.category, &category);
    }
    std::vector<std::string> texts;
    std::vector<uint64_t> stamps;
  };
  struct Counter : log::LogSink {
    void Write(const log::LogCategory&, int, std::string_view) override { ++lines; }
    std::atomic<size_t> lines = 0;
  } main;
  log::LogSink* previous = log::SetSink(&main);
  Recorder first;
  Recorder second;
  {
    log::LogSinkRegistration one = log::GetLogger().AddSink(first);
    QEL_LOG(category, log::kInfo, "a {}", 1);
    {
      log::LogSinkRegistration two = log::GetLogger().AddSink(second);
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
          for (int i = 0; i < 50; ++i) QEL_LOG(category, log::kInfo, "t{} {}", t, i);
        });
      }
      // The threads are joined before the second registration ends, so all 200 of their messages
      // fall within its lifetime.
      for (std::thread& thread : threads) thread.join();
    }
    QEL_LOG(category, log::kInfo, "b");
  }
  QEL_LOG(category, log::kInfo, "c");
  log::SetSink(previous);

  // The main sink gets "a 1", 4 * 50 thread messages, "b" and "c": 203. The first recorder is gone
  // before "c", which leaves 202, and the second sees the 200 thread messages alone.
  EXPECT_EQ(main.lines.load(), 203u);
  ASSERT_EQ(first.texts.size(), 202u);
  EXPECT_EQ(first.texts.front(), "a 1");
  EXPECT_EQ(first.texts.back(), "b");
  EXPECT_EQ(second.texts.size(), 200u);
  for (const Recorder* recorder : {&first, &second}) {
    EXPECT_TRUE(std::is_sorted(recorder->stamps.begin(), recorder->stamps.end()));
    // Sorted order alone would allow equal stamps; finding no equal neighbours as well makes them
    // strictly increasing.
    EXPECT_EQ(std::adjacent_find(recorder->stamps.begin(), recorder->stamps.end()), recorder->stamps.end());
  }
}

TEST(BlockAllocator, HonoursAlignmentAndCountsPerTag) {
  const auto before = memory::GetTagCounters(5);
  for (uint64_t alignment : {0ull, 8ull, 16ull, 64ull, 4096ull}) {
    void* block = memory::detail::NewBlock(100, alignment, memory::detail::kArray, true, 5);
    ASSERT_NE(block, nullptr);
    // Zero asks for no particular alignment, and the remainder below would divide by zero.
    if (alignment) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
    }
    EXPECT_EQ(memory::GetTagCounters(5).live_blocks, before.live_blocks + 1);
    memory::detail::DeleteBlock(block, 100, memory::detail::kArray, 5);
  }
  EXPECT_EQ(memory::GetTagCounters(5).live_blocks, before.live_blocks);
  // One block is made for each of the five alignments. Freeing lowers the live count but leaves
  // the total as it is.
  EXPECT_EQ(memory::GetTagCounters(5).total_blocks, before.total_blocks + 5);
  memory::detail::DeleteBlock(nullptr, 0, memory::detail::kSingle);  // ignored
}

TEST(BlockAllocator, ExhaustionThrowsOrReturnsNullAsAsked) {
  const uint64_t huge = uint64_t{1} << 62;
  EXPECT_EQ(memory::detail::NewBlock(huge, 0, memory::detail::kSingle, false), nullptr);
  EXPECT_THROW(memory::detail::NewBlock(huge, 0, memory::detail::kSingle, true), std::bad_alloc);
  EXPECT_EQ(memory::detail::NewBlock(16, 3, memory::detail::kSingle, false), nullptr)
      << "an alignment that is not a power of two cannot be honoured";
}

TEST(BlockAllocator, NamesTags) {
  memory::SetTagName(3, "GPU");
  EXPECT_EQ(memory::GetTagName(3), "GPU");
  // The first index past the valid tags: naming it does nothing, and reading it gives an empty
  // name.
  memory::SetTagName(memory::kMaxTags, "ignored");
  EXPECT_EQ(memory::GetTagName(memory::kMaxTags), "");
}

TEST(Clock, GuestTicksAreMonotonic) {
  uint64_t last = Clock::QueryGuestTickCount();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = Clock::QueryGuestTickCount();
    // Two quick reads may fall in the same tick, so equal values are accepted.
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace qel
