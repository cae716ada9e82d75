#pragma once

// The shader preparation as one job: rebuilds the title shader storage file
// from the shipped recipes and the player's game files, merges every shipped
// pipeline list into the cache and writes "prepared.toml", on a detached
// thread that reports progress through atomics.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/shader_prep/preparation_record.h"
#include "launcher/shaders.h"

namespace corvale::launcher {

enum class ShaderPrepState : int32_t {
  kIdle = 0,
  kRunning = 1,
  kPrepared = 2,
  kFailed = 3,
  kSkipped = 4,
};

// The outcome of one preparation.
struct ShaderPrepResult {
  ShaderPrepState state = ShaderPrepState::kIdle;
  std::string message;  // why it failed; empty otherwise
  std::error_code write_error;       // the system's, when a write into `cache_dir` failed
  std::filesystem::path cache_dir;  // where it writes
  uint64_t rebuilt = 0;
  uint64_t dropped = 0;
  uint64_t lists_merged = 0;
  uint64_t lists_refused = 0;
  uint64_t pipelines_added = 0;
  std::vector<std::string> notes;  // log lines of the run, in order

  // The outcome in one line for the player; empty for a state that is not final.
  std::string Summary() const;
};

// The record a preparation of `plan` writes, without its counts and time.
PreparationRecord ExpectedPreparationRecord(const ShaderPrepPlan& plan);

// False only when "prepared.toml" was read and was made from what the plan
// expects (version, back end, storage version, list hash, game manifest).
bool ShaderPreparationNeeded(const ShaderPrepPlan& plan);

class ShaderPrepJob {
 public:
  // Starts `body` on a new detached thread; throws std::system_error when no
  // thread can be made. Tests replace it.
  using ThreadStarter = std::function<void(std::function<void()> body)>;
  static ThreadStarter SetThreadStarterForTesting(ThreadStarter starter);

  explicit ShaderPrepJob(ShaderPrepPlan plan);
  // Cancels the run and lets go of it without waiting: the thread keeps the
  // shared state alive until it ends.
  ~ShaderPrepJob();
  ShaderPrepJob(const ShaderPrepJob&) = delete;
  ShaderPrepJob& operator=(const ShaderPrepJob&) = delete;

  // Runs the preparation once on its own thread; later calls do nothing. A
  // thread that cannot be made finishes the job Failed.
  void Start();
  void Cancel();
  bool IsFinished() const;
  uint64_t Done() const;
  uint64_t Total() const;
  // The outcome with the current state; complete once the job is finished.
  ShaderPrepResult Result() const;

  struct Shared {
    std::atomic<ShaderPrepState> state{ShaderPrepState::kIdle};
    CancelToken cancel;
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
    mutable std::mutex result_lock;
    ShaderPrepResult result;
  };

 private:
  ShaderPrepPlan plan_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace corvale::launcher
