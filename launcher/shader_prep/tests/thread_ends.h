#pragma once

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/shader_prep/shader_prep_job.h"

namespace corvale::launcher::test {

// Runs the job threads started while it lives through a starter that holds
// each body until Open and reports when it has ended, so that a test can
// hold a job unfinished and wait for a thread it no longer reaches through
// its job. Open from the start unless told otherwise.
class ThreadEnds {
 public:
  explicit ThreadEnds(bool open = true) {
    if (open) Open();
    previous_ = ShaderPrepJob::SetThreadStarterForTesting([this](std::function<void()> body) {
      auto ended = std::make_shared<std::promise<void>>();
      ends_.push_back(ended->get_future());
      std::thread([body = std::move(body), ended, gate = gate_future_] {
        gate.wait();
        body();
        ended->set_value();
      }).detach();
    });
  }
  ~ThreadEnds() {
    Open();
    WaitAll();
    ShaderPrepJob::SetThreadStarterForTesting(std::move(previous_));
  }
  void Open() {
    if (!opened_) gate_.set_value();
    opened_ = true;
  }
  void WaitAll() {
    for (std::future<void>& ended : ends_) ended.wait();
    ends_.clear();
  }

 private:
  std::promise<void> gate_;
  std::shared_future<void> gate_future_ = gate_.get_future().share();
  bool opened_ = false;
  std::vector<std::future<void>> ends_;
  ShaderPrepJob::ThreadStarter previous_;
};

}  // namespace corvale::launcher::test
