#pragma once

// The install wizard's background tasks: one-shot handles to work that runs
// at once on a thread of its own, and the bodies of the five kinds of work.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/install/manifest.h"
#include "launcher/removal/source_removal.h"
#include "launcher/sources/drives.h"
#include "launcher/sources/image_search.h"
#include "launcher/sources/probe.h"
#include "launcher/sources/source_stamp.h"
#include "launcher/wizard/target_status.h"

namespace corvale::launcher {

namespace detail {
// Throws std::system_error as a thread that can't be made does, while a test
// refuses tasks; otherwise nothing.
void ThrowIfTasksRefused();
}  // namespace detail

// While alive, no task can start (tests of the failed-start results).
class RefuseTasksForTesting {
 public:
  RefuseTasksForTesting();
  ~RefuseTasksForTesting();
  RefuseTasksForTesting(const RefuseTasksForTesting&) = delete;
  RefuseTasksForTesting& operator=(const RefuseTasksForTesting&) = delete;
};

// A handle to the result of a function already running on another thread.
// The result is taken at most once; asking whether it is there never waits;
// releasing or replacing a handle whose task runs waits for the task, unless
// the task was started to be let go (StartLetGo).
template <class T>
class Task {
 public:
  Task() = default;

  // Runs `body` at once on a thread of its own. When no thread can be made,
  // the task has ended with `failed` of the system's message.
  template <class Body, class Failed>
  static Task Start(Body&& body, Failed&& failed) {
    Task task;
    try {
      detail::ThrowIfTasksRefused();
      task.future_ = std::async(std::launch::async, std::forward<Body>(body));
    } catch (const std::system_error& error) {
      std::promise<T> ended;
      ended.set_value(failed(std::string(error.code().message())));
      task.future_ = ended.get_future();
    }
    return task;
  }

  // Runs `body` at once on a thread of its own that nothing waits for:
  // releasing or replacing the handle while the body runs lets the task go,
  // and its result is dropped when it ends. For work that may wait on the
  // system for as long as it likes (opening a file on a stalled drive), so
  // that the player's way out never waits with it. The body must own all it
  // uses: it may end after whatever made it, the process's statics too.
  template <class Body, class Failed>
  static Task StartLetGo(Body&& body, Failed&& failed) {
    Task task;
    auto ended = std::make_shared<std::promise<T>>();
    task.future_ = ended->get_future();
    try {
      detail::ThrowIfTasksRefused();
      std::thread([ended, body = std::forward<Body>(body)]() mutable {
        // What the body throws reaches Take, as with Start.
        try {
          ended->set_value(body());
        } catch (...) {
          ended->set_exception(std::current_exception());
        }
      }).detach();
    } catch (const std::system_error& error) {
      ended->set_value(failed(std::string(error.code().message())));
    }
    return task;
  }

  bool Exists() const { return future_.valid(); }
  bool IsReady() const {
    return future_.valid() && future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // Started and not ended yet.
  bool IsRunning() const { return Exists() && !IsReady(); }
  // Waits when the result is not there yet; the handle is empty afterwards.
  T Take() { return future_.get(); }
  // Waits for a running task (one started with StartLetGo is let go) and
  // drops its result.
  void Reset() { future_ = {}; }

 private:
  std::future<T> future_;
};

// The bodies. The search looks at `recorded` first (the image a record names,
// whatever its size), then in the folders.
std::optional<FoundDiscImage> SearchForDiscImage(const std::vector<std::filesystem::path>& folders,
                                                 const DiscManifest& manifest, const std::atomic<bool>* cancel,
                                                 const std::filesystem::path& recorded = {},
                                                 const SourceProber& probe = ProbeSource);
std::optional<DiscInDrive> CheckDrives(const std::function<std::vector<OpticalVolume>()>& enumerator);
// Flushes the installed files, checks the stamp, then calls `recycle`.
RecycleResult RemoveSourceImage(const SourceStamp& stamp,
                                const std::function<RecycleResult(const std::filesystem::path&)>& recycle,
                                const std::filesystem::path& game_path, const DiscManifest& manifest);

// What each kind gives when its task can't start.
ProbeResult ProbeNotStarted(std::string system_text);
TargetStatus StatusNotStarted(const TargetQuery& query, std::string system_text);
RecycleResult RemovalNotStarted(std::string system_text);

}  // namespace corvale::launcher
