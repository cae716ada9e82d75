/*
 * Tests how a single setting stores, compares and announces its value. WatchedLock takes the place
 * of the setting's mutex, so a test can see whether the lock is held or was taken and can park a
 * thread inside a store. WatchedSetting opens the store and lock to the tests, and the
 * StoreProtocol fixture ties one such setting to an owner, a registry and a notification counter.
 * The StoreProtocol tests drive that setting through layers, freezing, parse failures, listeners
 * and threads. The TypedSetting tests use plain settings to check value types, refusal messages
 * and leaving the owner.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "runtime/base/settings.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/base/setting.h"

namespace qel {
namespace {

// A mutex that tells who holds it, counts how often it was taken and can be
// made to stop the next thread that takes it until it is let go.
class WatchedLock {
 public:
  // A thread asked to stop does so after it has taken mutex_, so every other thread that wants the
  // lock queues behind it and shows up in waiting_.
  void lock() {
    waiting_.fetch_add(1);
    mutex_.lock();
    waiting_.fetch_sub(1);
    holder_ = std::this_thread::get_id();
    taken_.fetch_add(1);
    // The gate has a mutex of its own, and wait() lets it go while sleeping. The test thread can
    // therefore call WaitUntilStopped and Release although mutex_ stays held.
    std::unique_lock gate(gate_lock_);
    if (stop_next_) {
      // Cleared before the wait, so one request stops one thread and later ones pass freely.
      stop_next_ = false;
      stopped_ = true;
      gate_changed_.notify_all();
      gate_changed_.wait(gate, [this] { return !stopped_; });
    }
  }
  void unlock() {
    // The holder is cleared while mutex_ is still held. Done after the unlock, it could wipe out
    // the id that the next holder has just written.
    holder_ = std::thread::id();
    mutex_.unlock();
  }

  bool HeldByMe() const { return holder_ == std::this_thread::get_id(); }
  int Taken() const { return taken_.load(); }
  // Counts threads that have entered lock() but don't own mutex_ yet, so even an uncontended lock
  // shows here for a moment.
  int Waiting() const { return waiting_.load(); }

  void StopNextHolder() {
    std::lock_guard gate(gate_lock_);
    stop_next_ = true;
  }
  // Waits on the flag and not just on the signal, so it also returns when the thread stopped
  // before this call.
  void WaitUntilStopped() {
    std::unique_lock gate(gate_lock_);
    gate_changed_.wait(gate, [this] { return stopped_; });
  }
  void Release() {
    std::lock_guard gate(gate_lock_);
    stopped_ = false;
    gate_changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> holder_{};
  std::atomic<int> taken_{0};
  std::atomic<int> waiting_{0};
  std::mutex gate_lock_;
  std::condition_variable gate_changed_;
  bool stop_next_ = false;
  bool stopped_ = false;
};

template <class T>
class WatchedSetting : public Setting<T, WatchedLock> {
 public:
  using Setting<T, WatchedLock>::Setting;
  using Setting<T, WatchedLock>::Store;
  using Setting<T, WatchedLock>::GetLock;
};

class StoreProtocol : public ::testing::Test {
 protected:
  // The listener captures this and counts into notified, which is declared last. That works
  // because the body runs after all members are initialised.
  StoreProtocol() {
    fps.AddListener([this](SettingBase&) { ++notified; });
    EXPECT_TRUE(registry.Register(owner));
  }

  // The order of these members matters: fps takes a reference to owner when it is built, and
  // destruction runs backwards, so the registry goes first and fps goes while its owner still
  // exists.
  SettingOwner owner{"video"};
  WatchedSetting<int> fps{owner, "fps", 60, "Frames per second", {}, kApplyAfterRestart};
  SettingsRegistry registry;
  // Atomic because listeners run on whichever thread stores.
  std::atomic<int> notified{0};
};

TEST_F(StoreProtocol, StoresFollowTheirLayersAndCompareCanonicalTexts) {
  struct Step {
    const char* what;
    std::optional<SettingLayer> layer;  // none: reset
    const char* text;
    uint8_t error;  // 0: success
    int get;
    const char* stored;
    SettingLayer layer_after;
    uint64_t generation;
  };
  // The steps share one setting, so each starts from what the last one left. "+70" parses to 70,
  // which is already in effect, so the generation stays 1. The command line's 90 makes it 2. The
  // reset returns to the default 60, not to the outranked 80 or 75, and clears the layer to 0,
  // which is why the program's 61 then counts.
  const Step steps[] = {
      {"file", kLayerPlayer, "70", 0, 70, "70", 5, 1},
      {"the same value spelt with a plus sign", kLayerPlayer, "+70", 0, 70, "70", 5, 1},
      {"program value under the file's", kLayerProgram, "80", 0, 70, "70", 5, 1},
      {"command line", kLayerCommandLine, "90", 0, 90, "90", 6, 2},
      {"file under the command line", kLayerPlayer, "75", 0, 90, "90", 6, 2},
      {"not a number", kLayerCommandLine, "ninety", kErrorInvalidArgument, 90, "90", 6, 2},
      {"reset", std::nullopt, "", 0, 60, "60", 0, 3},
      {"program value", kLayerProgram, "61", 0, 61, "61", 1, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Expected<void> result = step.layer ? fps.SetText(*step.layer, step.text) : registry.Reset("video.fps");
    EXPECT_EQ(result ? 0 : result.error().code, step.error);
    EXPECT_EQ(fps.Get(), step.get);
    EXPECT_EQ(fps.GetText(), step.stored);
    EXPECT_EQ(fps.GetLayer(), step.layer_after);
    EXPECT_EQ(fps.GetGeneration(), step.generation);
    EXPECT_EQ(notified, static_cast<int>(step.generation)) << "one notification per change in effect";
    EXPECT_EQ(fps.GetDefaultText(), "60");
  }
}

TEST_F(StoreProtocol, AHeldBackStoreLeavesGetOldWhileTheSnapshotIsNew) {
  registry.Freeze();
  ASSERT_TRUE(fps.SetText(kLayerPlayer, "30"));
  EXPECT_EQ(fps.Get(), 60) << "the run keeps the value it started with";
  EXPECT_EQ(fps.GetText(), "30");
  const SettingSnapshot snapshot = fps.GetSnapshot();
  EXPECT_EQ(snapshot.layer, kLayerPlayer);
  EXPECT_EQ(snapshot.text, "30");
  EXPECT_EQ(fps.GetDefaultText(), "60");
  EXPECT_TRUE(fps.IsRestartPending());
  EXPECT_TRUE(fps.IsFrozen());
  // The generation counts changes of the value in effect, so a store that waits for a restart
  // doesn't move it.
  EXPECT_EQ(fps.GetGeneration(), 0u);
  EXPECT_EQ(notified, 0);

  // Going back to the value in effect leaves nothing waiting.
  ASSERT_TRUE(fps.SetText(kLayerPlayer, "60"));
  EXPECT_FALSE(fps.IsRestartPending());
  EXPECT_EQ(fps.Get(), 60);
  EXPECT_EQ(notified, 0);
}

TEST_F(StoreProtocol, AParseFailureNeverTakesTheLock) {
  ASSERT_TRUE(fps.SetText(kLayerPlayer, "70"));
  // Everything between this count and its check must leave the lock alone, GetGeneration included.
  // The getters that follow the check are free to take it.
  const int taken = fps.GetLock().Taken();
  const uint64_t generation = fps.GetGeneration();
  testing::LogCapture capture;

  // The text ends in the letter O, not a zero, so it is no whole number.
  Expected<void> result = fps.Store(kLayerCommandLine, "7O", SettingBase::kCommitSet);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, kErrorInvalidArgument);
  EXPECT_EQ(fps.GetLock().Taken(), taken) << "the lock was taken for a text that does not parse";
  EXPECT_EQ(capture.Count(log::kWarning, {"video.fps", "7O"}), 1);

  EXPECT_EQ(fps.Get(), 70);
  EXPECT_EQ(fps.GetText(), "70");
  EXPECT_EQ(fps.GetSnapshot().layer, kLayerPlayer);
  EXPECT_EQ(fps.GetGeneration(), generation);
  EXPECT_EQ(notified, 1);
}

TEST_F(StoreProtocol, ListenersRunOutsideTheLockAndMayStoreIntoTheSetting) {
  // Starts out true so that the test fails if the listener never runs.
  bool held_in_listener = true;
  std::string text_in_listener;
  // Storing 70 runs this listener, which stores 71 and so runs it again, nested. The nested call
  // overwrites the text "70" with "71" and stores nothing more, which ends the recursion after two
  // changes.
  fps.AddListener([&](SettingBase& setting) {
    held_in_listener = fps.GetLock().HeldByMe();
    if (held_in_listener) return;  // the calls below would never return
    text_in_listener = setting.GetText();
    if (fps.Get() == 70) { ASSERT_TRUE(fps.SetText(kLayerPlayer, "71")); }  // corrects itself
  });
  ASSERT_TRUE(fps.SetText(kLayerPlayer, "70"));
  EXPECT_FALSE(held_in_listener);
  EXPECT_EQ(text_in_listener, "71") << "the inner store ran last";
  EXPECT_EQ(fps.Get(), 71);
  EXPECT_EQ(fps.GetGeneration(), 2u);
  EXPECT_EQ(notified, 2);
}

TEST_F(StoreProtocol, TwoThreadsStoringAtOnceRunOneAfterTheOther) {
  // The first store stops while it holds the lock; the second, already
  // parsed, waits for it and then compares against the first one's value.
  fps.GetLock().StopNextHolder();
  std::thread first([&] { EXPECT_TRUE(fps.SetText(kLayerPlayer, "75")); });
  // The second thread may start only now: earlier, it could have been the one that stops.
  fps.GetLock().WaitUntilStopped();
  std::thread second([&] { EXPECT_TRUE(fps.SetText(kLayerPlayer, "+75")); });
  while (fps.GetLock().Waiting() == 0) std::this_thread::yield();
  // Released once the second thread is inside lock(). It can't get mutex_ before the first store
  // is finished, so the order is fixed.
  fps.GetLock().Release();
  first.join();
  second.join();

  EXPECT_EQ(fps.Get(), 75);
  EXPECT_EQ(fps.GetText(), "75");
  EXPECT_EQ(fps.GetGeneration(), 1u) << "the second store saw the first one's value and changed nothing";
  EXPECT_EQ(notified, 1);
}

TEST_F(StoreProtocol, ManyConcurrentStoresLeaveAConsistentSetting) {
  constexpr int kThreads = 4;
  constexpr int kStores = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // No two stores share a value: thread 0 writes 0 to 499, thread 1 writes 1000 to 1499, and
      // so on. Each store is thus a change, which gives 4 * 500 = 2000 generations. More than 1000
      // stores per thread would make the ranges overlap.
      for (int i = 0; i < kStores; ++i) EXPECT_TRUE(fps.SetText(kLayerPlayer, std::to_string(t * 1000 + i)));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::to_string(fps.Get()), fps.GetText());
  EXPECT_EQ(fps.GetGeneration(), static_cast<uint64_t>(notified.load()));
  EXPECT_EQ(fps.GetGeneration(), static_cast<uint64_t>(kThreads * kStores)) << "every store changed the value";
}

TEST(TypedSetting, EachTypeStoresAndReadsItsValue) {
  SettingOwner owner("kinds");
  Setting<bool> flag(owner, "flag", false, "A switch");
  Setting<double> scale(owner, "scale", 1.5, "A scale");
  Setting<std::string> name(owner, "name", "none", "A name");
  Setting<int> count(owner, "count", 3, "A count");
  EXPECT_EQ(flag.GetType(), kSettingBool);
  EXPECT_EQ(count.GetType(), kSettingInt32);
  EXPECT_EQ(scale.GetType(), kSettingDouble);
  EXPECT_EQ(name.GetType(), kSettingString);
  ASSERT_EQ(owner.GetSettings().size(), 4u);
  EXPECT_EQ(owner.GetSettings()[1], &scale) << "declaration order";

  EXPECT_TRUE(flag.SetText(kLayerPlayer, "1"));
  EXPECT_TRUE(flag.Get());
  EXPECT_EQ(flag.GetText(), "true");
  // Set() names no layer; the value lands in the program's.
  EXPECT_TRUE(scale.Set(0.25));
  EXPECT_EQ(scale.Get(), 0.25);
  EXPECT_EQ(scale.GetText(), "0.25");
  EXPECT_EQ(scale.GetLayer(), kLayerProgram);
  // An empty text is a value of its own for a string setting and doesn't bring back the default
  // "none".
  EXPECT_TRUE(name.SetText(kLayerPlayer, ""));
  EXPECT_EQ(name.Get(), "");
  EXPECT_EQ(name.GetDefaultText(), "none");
  EXPECT_FALSE(count.SetText(kLayerPlayer, "2.5"));
  EXPECT_EQ(count.Get(), 3);
  EXPECT_EQ(scale.GetName(), "kinds.scale");
  EXPECT_EQ(scale.GetShortName(), "scale");
  EXPECT_EQ(scale.GetSection(), "kinds");
}

TEST(TypedSetting, ARefusalSaysWhyTheTextIsRefused) {
  SettingOwner owner("kinds");
  Setting<int> level(owner, "level", 4, "A level");
  // A declared range is reported ahead of the type's limits: 9999999999999 doesn't fit an int, yet
  // the message names the maximum 16. count has no range, so its messages name the int limits.
  level.EditConstraints().SetRange(0, 16);
  Setting<int> count(owner, "count", 3, "A count");
  Setting<double> scale(owner, "scale", 1.5, "A scale");
  scale.EditConstraints().SetRange(0.5, 4.0);
  Setting<double> ratio(owner, "ratio", 1.0, "A ratio");
  // A whole number too large for the setting's type is still a number: the
  // player reads which way it is off, never that it is no number.
  const struct {
    SettingBase* setting;
    const char* text;
    const char* message;
  } cases[] = {
      {&level, "two", "kinds.level: \"two\" is not a whole number"},
      {&level, "2.5", "kinds.level: \"2.5\" is not a whole number"},
      {&level, "17", "kinds.level: 17 is above the maximum 16"},
      {&level, "9999999999999", "kinds.level: 9999999999999 is above the maximum 16"},
      {&level, "-99999999999999999999999", "kinds.level: -99999999999999999999999 is below the minimum 0"},
      {&count, "2147483648",
       "kinds.count: 2147483648 is too large for this setting (it takes -2147483648 to 2147483647)"},
      {&count, "-2147483649",
       "kinds.count: -2147483649 is too far below zero for this setting (it takes -2147483648 to 2147483647)"},
      {&scale, "1e400", "kinds.scale: 1e400 is above the maximum 4"},
      {&ratio, "-1e400", "kinds.ratio: -1e400 is too far below zero for this setting"},
      {&ratio, "1e-400", "kinds.ratio: \"1e-400\" is not a number"},
      {&ratio, "inf", "kinds.ratio: \"inf\" is not a number"},
  };
  for (const auto& c : cases) {
    const Expected<void> set = c.setting->SetText(kLayerPlayer, c.text);
    ASSERT_FALSE(set) << c.text;
    EXPECT_EQ(set.error().message, c.message);
  }
  // The largest int is still taken, one below the refused 2147483648.
  EXPECT_TRUE(count.SetText(kLayerPlayer, "2147483647"));
  EXPECT_EQ(count.Get(), 2147483647);
  EXPECT_EQ(level.Get(), 4);
}

TEST(TypedSetting, ASettingLeavesItsOwnerWhenDestroyed) {
  SettingOwner owner("kinds");
  Setting<bool> first(owner, "first", false, "First");
  {
    Setting<bool> second(owner, "second", false, "Second");
    EXPECT_EQ(owner.GetSettings().size(), 2u);
  }
  ASSERT_EQ(owner.GetSettings().size(), 1u);
  // The address shows that the right setting left, which the count alone would not.
  EXPECT_EQ(owner.GetSettings()[0], &first);
}

}  // namespace
}  // namespace qel
