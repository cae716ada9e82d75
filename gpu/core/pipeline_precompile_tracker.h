#pragma once

// The progress of recreating a back end's stored pipelines when a title
// attaches: reported to subscribers, thinned to one unforced notification per
// 50 ms, and able to hold the title's start until the work is done, released
// or timed out.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "runtime/app/graphics_driver.h"
#include "runtime/app/unique_guard.h"

namespace qel::gpu {

class PipelinePrecompileTracker {
 public:
  // Host monotonic time in nanoseconds; tests replace it.
  using Clock = std::function<int64_t()>;
  static constexpr int64_t kNotifyIntervalNs = 50'000'000;

  explicit PipelinePrecompileTracker(Clock clock = {});
  ~PipelinePrecompileTracker();

  void Reset(bool hold, int64_t timeout_seconds);
  // The label is copied: the caller's text may go away.
  void BeginTranslating(std::string_view label);
  void BeginCreating(uint32_t pipeline_count);
  void CountPipeline(bool failed);
  void Finish();

  PipelinePrecompileProgress Get() const;
  std::string GetLabel() const;
  [[nodiscard]] UniqueGuard Subscribe(PipelinePrecompileCallback callback);

  bool IsHoldRequested() const;
  void ReleaseHold();
  // True: start the title; false: the start was cancelled through the token.
  // The wait checks the token under its lock and registers no stop callback
  // (whose teardown in some standard libraries can lose its wake-up and hang
  // the stopping thread): whoever requests the stop calls WakeWaiters after.
  bool WaitForTitleStart(const std::stop_token& stop);
  // Wakes the waits for the title start, to check their hold and token again.
  void WakeWaiters();

 private:
  struct Subscriber {
    std::mutex lock;
    PipelinePrecompileCallback callback;
    bool cancelled = false;
    std::atomic<std::thread::id> running{};
  };
  struct SubscriberList {
    std::mutex lock;
    std::vector<std::shared_ptr<Subscriber>> subscribers;
  };

  int64_t Now() const;
  void Notify(bool forced);

  Clock clock_;
  std::atomic<uint8_t> phase_{0};
  std::atomic<uint32_t> total_{0};
  std::atomic<uint32_t> done_{0};
  std::atomic<uint32_t> failed_{0};
  std::atomic<int64_t> start_ns_{0};
  std::atomic<int64_t> end_ns_{0};
  std::atomic<int64_t> last_notify_ns_{0};

  mutable std::mutex label_lock_;
  std::string label_;

  mutable std::mutex hold_lock_;
  std::condition_variable hold_cv_;
  bool hold_requested_ = false;
  bool holding_ = false;
  int64_t hold_timeout_s_ = 0;

  std::mutex notify_lock_;
  std::shared_ptr<SubscriberList> list_ = std::make_shared<SubscriberList>();
};

// A storage start-up's hold on the tracker: translating under `label` from
// its construction; finished when it ends unless it began creating, which
// then counts the pipelines to the end.
class PrecompileStartUp {
 public:
  PrecompileStartUp(PipelinePrecompileTracker& tracker, std::string_view label) : tracker_(tracker) {
    tracker_.BeginTranslating(label);
  }
  ~PrecompileStartUp() {
    if (!creating_) tracker_.Finish();
  }
  PrecompileStartUp(const PrecompileStartUp&) = delete;
  PrecompileStartUp& operator=(const PrecompileStartUp&) = delete;
  void BeginCreating(uint32_t pipeline_count) {
    creating_ = true;
    tracker_.BeginCreating(pipeline_count);
  }

 private:
  PipelinePrecompileTracker& tracker_;
  bool creating_ = false;
};

}  // namespace qel::gpu
