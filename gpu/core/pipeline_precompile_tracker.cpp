/*
 * Moves a run of pipeline work through phases kept in atomics, so worker threads can count
 * pipelines without a lock. BeginTranslating starts the time, BeginCreating sets the total, and
 * the CountPipeline call that reaches it finishes the run. Phase changes are reported unthinned,
 * counts at most once per interval. WaitForTitleStart sleeps on hold_cv_ until the run finishes,
 * the hold is released, time runs out or a stop is requested.
 */
#include "gpu/core/pipeline_precompile_tracker.h"

#include <algorithm>
#include <chrono>

#include "runtime/base/clock.h"

namespace qel::gpu {

PipelinePrecompileTracker::PipelinePrecompileTracker(Clock clock) : clock_(std::move(clock)) {}

PipelinePrecompileTracker::~PipelinePrecompileTracker() = default;

int64_t PipelinePrecompileTracker::Now() const {
  return clock_ ? clock_() : static_cast<int64_t>(qel::Clock::QueryHostNanoseconds());
}

void PipelinePrecompileTracker::Reset(bool hold, int64_t timeout_seconds) {
  {
    std::lock_guard lock(hold_lock_);
    hold_requested_ = hold;
    holding_ = false;
    hold_timeout_s_ = timeout_seconds;
  }
  {
    std::lock_guard lock(label_lock_);
    label_.clear();
  }
  phase_.store(0);
  total_.store(0);
  done_.store(0);
  failed_.store(0);
  start_ns_.store(0);
  end_ns_.store(0);
  last_notify_ns_.store(0);
  WakeWaiters();
  Notify(true);
}

void PipelinePrecompileTracker::BeginTranslating(std::string_view label) {
  {
    std::lock_guard lock(label_lock_);
    label_.assign(label);
  }
  start_ns_.store(Now());
  end_ns_.store(0);
  phase_.store(PipelinePrecompileProgress::kTranslating);
  Notify(true);
}

void PipelinePrecompileTracker::BeginCreating(uint32_t pipeline_count) {
  total_.store(pipeline_count);
  done_.store(0);
  failed_.store(0);
  if (pipeline_count == 0) {
    Finish();
    return;
  }
  phase_.store(PipelinePrecompileProgress::kCreating);
  Notify(true);
}

void PipelinePrecompileTracker::CountPipeline(bool failed) {
  // A failed pipeline also counts as done. The failure is added first so that the report sent by
  // the last count includes it.
  if (failed) failed_.fetch_add(1);
  const uint32_t done = done_.fetch_add(1) + 1;
  if (done < total_.load()) {
    Notify(false);
  } else {
    Finish();
  }
}

void PipelinePrecompileTracker::Finish() {
  // The exchange lets one caller through per run, so a count past the total or a second Finish
  // neither moves the end time nor notifies again.
  if (phase_.exchange(PipelinePrecompileProgress::kFinished) == PipelinePrecompileProgress::kFinished) return;
  const int64_t now = Now();
  if (start_ns_.load() == 0) start_ns_.store(now);
  end_ns_.store(now);
  WakeWaiters();
  Notify(true);
}

PipelinePrecompileProgress PipelinePrecompileTracker::Get() const {
  PipelinePrecompileProgress progress;
  progress.phase = phase_.load();
  progress.total = total_.load();
  progress.done = std::min(done_.load(), progress.total);
  progress.failed = failed_.load();
  const int64_t start = start_ns_.load();
  if (start) {
    const int64_t end = end_ns_.load();
    progress.elapsed_ms = static_cast<double>((end ? end : Now()) - start) / 1e6;
  }
  {
    std::lock_guard lock(hold_lock_);
    progress.holding = holding_;
  }
  return progress;
}

std::string PipelinePrecompileTracker::GetLabel() const {
  std::lock_guard lock(label_lock_);
  return label_;
}

void PipelinePrecompileTracker::Notify(bool forced) {
  const int64_t now = Now();
  if (forced) {
    last_notify_ns_.store(now);
  } else {
    int64_t last = last_notify_ns_.load();
    if (now - last < kNotifyIntervalNs) return;
    // Of the threads that read the same old time, one wins the exchange and reports. The others
    // can drop theirs because Finish forces a report with the final counts.
    if (!last_notify_ns_.compare_exchange_strong(last, now)) return;
  }
  // Copies the list so that its lock is free while callbacks run: a callback that drops its own
  // guard takes that lock to erase itself.
  std::vector<std::shared_ptr<Subscriber>> subscribers;
  {
    std::lock_guard lock(list_->lock);
    subscribers = list_->subscribers;
  }
  if (subscribers.empty()) return;
  std::lock_guard notify_lock(notify_lock_);
  const PipelinePrecompileProgress progress = Get();
  for (const auto& subscriber : subscribers) {
    std::lock_guard lock(subscriber->lock);
    if (subscriber->cancelled) continue;
    subscriber->running.store(std::this_thread::get_id());
    subscriber->callback(progress);
    subscriber->running.store(std::thread::id());
  }
}

UniqueGuard PipelinePrecompileTracker::Subscribe(PipelinePrecompileCallback callback) {
  auto subscriber = std::make_shared<Subscriber>();
  subscriber->callback = std::move(callback);
  {
    std::lock_guard lock(list_->lock);
    list_->subscribers.push_back(subscriber);
  }
  // The weak pointer lets the guard outlive the tracker. Taking the subscriber's lock below waits
  // for a callback in progress on another thread, so none runs once the guard is released.
  std::weak_ptr<SubscriberList> weak_list = list_;
  return UniqueGuard([weak_list, subscriber] {
    if (subscriber->running.load() == std::this_thread::get_id()) {
      // Called from its own callback, which holds the subscriber's lock.
      subscriber->cancelled = true;
    } else {
      std::lock_guard lock(subscriber->lock);
      subscriber->cancelled = true;
    }
    if (auto list = weak_list.lock()) {
      std::lock_guard lock(list->lock);
      std::erase(list->subscribers, subscriber);
    }
  });
}

bool PipelinePrecompileTracker::IsHoldRequested() const {
  std::lock_guard lock(hold_lock_);
  return hold_requested_ && phase_.load() != PipelinePrecompileProgress::kFinished;
}

void PipelinePrecompileTracker::ReleaseHold() {
  {
    std::lock_guard lock(hold_lock_);
    hold_requested_ = false;
  }
  hold_cv_.notify_all();
}

// phase_ and the stop token change without hold_lock_. Taking the lock once before notifying means
// a waiter either has yet to check them or is already asleep; otherwise the wake-up could fall
// between its check and its wait and be lost.
void PipelinePrecompileTracker::WakeWaiters() {
  { std::lock_guard lock(hold_lock_); }
  hold_cv_.notify_all();
}

bool PipelinePrecompileTracker::WaitForTitleStart(const std::stop_token& stop) {
  if (!IsHoldRequested()) return !stop.stop_requested();
  {
    std::unique_lock lock(hold_lock_);
    holding_ = true;
    const int64_t timeout_s = hold_timeout_s_;
    // A timeout of zero or less waits without limit. Running out of time still returns true, so
    // the title starts; only a stop gives false.
    const int64_t deadline = timeout_s > 0 ? Now() + timeout_s * 1'000'000'000 : 0;
    while (!stop.stop_requested() && hold_requested_ && phase_.load() != PipelinePrecompileProgress::kFinished) {
      if (timeout_s > 0) {
        const int64_t remaining = deadline - Now();
        if (remaining <= 0) break;
        // Waits in slices so that a clock that is not the host's is re-read.
        hold_cv_.wait_for(lock, std::chrono::nanoseconds(std::min<int64_t>(remaining, kNotifyIntervalNs)));
      } else {
        hold_cv_.wait(lock);
      }
    }
    holding_ = false;
  }
  // Sent after the lock is dropped, since Notify may call Get, which takes hold_lock_ itself.
  Notify(true);
  return !stop.stop_requested();
}

}  // namespace qel::gpu
