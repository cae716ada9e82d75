/*
 * Owns the harness's single runner thread. A launch opens the configured script, counts its
 * commands, stops any earlier runner, adds the pad filter and starts a new thread. Stop takes the
 * thread out of the shared pointer under a lock and ends it outside that lock.
 */
#include "title/hooks/autoplay.h"

#include <atomic>
#include <condition_variable>
#include <stop_token>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/base/log.h"
#include "title/corvale_settings.h"
#include "title/hooks/pad_filters.h"

namespace corvale::autoplay {

namespace {

qel::hid::IInputSystem* g_input = nullptr;
qel::ui::IUISystem* g_ui = nullptr;
std::filesystem::path g_log_folder;
uint8_t* g_guest_base = nullptr;
bool g_pad_filter_added = false;

std::mutex g_runner_lock;
std::unique_ptr<std::jthread> g_runner;
std::atomic<bool> g_running{false};

void AutoplayPadFilter(uint32_t, PadState&, bool&) {}

void RunScript(std::stop_token stop) {
  std::mutex lock;
  std::condition_variable_any wake;
  std::unique_lock hold(lock);
  // The predicate is constantly false, so only a stop request ends this wait.
  wake.wait(hold, stop, [] { return false; });
}

}  // namespace

void Init(qel::hid::IInputSystem& input, qel::ui::IUISystem& ui, std::filesystem::path log_folder) {
  g_input = &input;
  g_ui = &ui;
  g_log_folder = std::move(log_folder);
}

qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime& runtime) {
  const std::string script = GetSettings().autoplay.Get();
  if (script.empty()) return {};
  std::ifstream in(script);
  if (!in) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "autoplay: cannot read the script {}", script);
    return {};
  }
  size_t commands = 0;
  for (std::string line; std::getline(in, line);) {
    // With '\r' in the set, an empty line from a file with Windows line ends still counts as
    // blank.
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != '#') ++commands;
  }
  // Must come before g_runner_lock is taken below, because Stop locks the same non-recursive
  // mutex.
  Stop();
  g_guest_base = runtime.GetMemoryBase();
  // The filter stays in place after Stop, so a second launch must not add it again.
  if (!g_pad_filter_added) {
    AddPadFilter(&AutoplayPadFilter, true);
    g_pad_filter_added = true;
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "autoplay: running {} ({} commands)", script, commands);
  std::lock_guard lock(g_runner_lock);
  g_running.store(true);
  g_runner = std::make_unique<std::jthread>(RunScript);
  return {};
}

void Stop() {
  std::unique_ptr<std::jthread> runner;
  {
    // Moving the runner out lets the join happen without the lock, and a second caller then finds
    // nothing to join.
    std::lock_guard lock(g_runner_lock);
    runner = std::move(g_runner);
  }
  if (runner) {
    runner->request_stop();
    // A thread cannot join itself, so a runner that calls Stop is detached and ends on its own.
    if (runner->get_id() == std::this_thread::get_id()) {
      runner->detach();
    } else {
      runner->join();
    }
  }
  g_running.store(false);
}

bool IsRunning() { return g_running.load(); }

}  // namespace corvale::autoplay
