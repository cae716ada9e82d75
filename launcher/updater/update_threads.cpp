/*
 * Runs the updater's feed check and its later confirmation on threads of their own, and holds the
 * context, restart and settings-save helpers around them. A background check is shared by its
 * detached thread and g_check: StartBackgroundCheck publishes it, and StopBackgroundCheck takes it
 * back, signals it and waits for a bounded time. Feeds are asked one after another, and MergeCheck
 * folds each answer into one result. The release key and the executable path can be overridden,
 * with one mutex guarding both overrides. SettleCutOffSwap belongs before the other work, because
 * it may replace the whole process.
 */
#include "launcher/updater/update_threads.h"

#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "launcher/common/text.h"
#include "launcher/log.h"
#include "launcher/settings.h"
#include "launcher/updater/build_settings.h"
#include "launcher/updater/pending.h"
#include "launcher/updater/records.h"
#include "os/folders.h"
#include "os/system.h"
#include "runtime/base/paths.h"
#include "runtime/base/settings.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

// Guards the two overrides below. It is not recursive, so code that holds it must not call
// ExecutablePath or ThisBuildCanUpdate.
std::mutex g_overrides_mutex;
std::optional<MinisignPublicKey> g_release_key;
fs::path g_executable_override;

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// What a background check shares with the program's end.
struct BackgroundCheck {
  // The check's context holds a plain pointer to this transport, so the thread keeps the whole
  // state alive while it works.
  std::shared_ptr<DefaultTransport> transport = std::make_shared<DefaultTransport>();
  // Atomic because the check thread reads it without taking the mutex; `ended` is read and written
  // under the mutex.
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;
};

// Guards the g_check pointer, not what it points to: the state has its own mutex.
std::mutex g_check_mutex;
std::shared_ptr<BackgroundCheck> g_check;

void RunBackgroundCheck(const std::shared_ptr<BackgroundCheck>& state, const UpdaterContext& ctx,
                        const FeedSettings& settings) {
  const CheckResult result = CheckAllFeeds(ctx, settings);
  // A stopped check neither logs nor records its result, since a transfer cut short by the
  // program's end would otherwise be written down as a failed check.
  if (!state->stop.load()) {
    if (result.status == CheckStatus::kFailed) {
      QEL_LOG(g_launcher_log, qel::log::kWarning, "updater: check failed: {}", result.error);
    } else {
      QEL_LOG(g_launcher_log, qel::log::kInfo, "updater: check done, {}",
              result.status == CheckStatus::kAvailable ? "version " + result.feed->version.ToString() + " available"
                                                       : std::string("up to date"));
    }
    WriteCheckRecord(ctx, result, NowSeconds());
  }
  // Setting `ended` under the mutex keeps the signal from falling between the waiter's test of the
  // flag and its sleep, which would cost the full wait.
  const std::lock_guard lock(state->mutex);
  state->ended = true;
  state->ended_signal.notify_all();
}

}  // namespace

UpdaterContext MakeUpdaterContext(const LauncherPaths& paths, Transport* transport) {
  UpdaterContext ctx;
  ctx.root = paths.exe_folder;
  {
    const std::lock_guard lock(g_overrides_mutex);
    // The override wins when there is one, the same choice ThisBuildCanUpdate makes; the two must
    // stay alike, or a check could start with a key that was never tested for presence.
    ctx.release_key = g_release_key ? *g_release_key : ReleaseKey();
  }
  ctx.transport = transport;
  ctx.version = BuiltInVersion();
  return ctx;
}

FeedSettings FeedSettings::FromSettings() {
  UpdaterSettings& settings = UpdaterSettings::Instance();
  // The default is recognised by the setting's layer, not by its text: a feed_url set by hand to
  // the default address still counts as set, and then the pre-release feed is left out.
  return {settings.channel.Get(), settings.feed_url.Get(), settings.feed_url.GetLayer() == qel::kLayerDefault};
}

void MergeCheck(CheckResult& merged, CheckResult&& candidate) {
  const bool merged_available = merged.status == CheckStatus::kAvailable;
  if (candidate.status == CheckStatus::kAvailable) {
    // Only a strictly higher version replaces an available one. With 1.0.0 merged, a candidate
    // 1.1.0-rc.1 takes its place, while a second 1.0.0 leaves the first feed's answer standing.
    if (!merged_available || candidate.feed->version.Compare(merged.feed->version) > 0) merged = std::move(candidate);
  } else if (merged_available) {
    return;
  } else if (candidate.status == CheckStatus::kFailed) {
    // A failed result with an empty error counts as no answer yet, so the first failure that has a
    // text stays and later ones are dropped.
    if (merged.status == CheckStatus::kFailed && merged.error.empty()) merged = std::move(candidate);
  } else {
    // An up-to-date answer also replaces a failure, so one feed that can't be reached doesn't make
    // the whole check fail when another one answered.
    merged = std::move(candidate);
  }
}

CheckResult CheckAllFeeds(const UpdaterContext& ctx, const FeedSettings& settings) {
  // A pre-release build follows pre-releases whatever its channel says; a build 0.1.0-playtest.2
  // with the default feed_url therefore asks two locations.
  const bool allow_prerelease = settings.channel == "beta" || BuiltInVersion().IsPrerelease();
  std::vector<std::string> locations = {settings.feed_url};
  if (allow_prerelease && settings.feed_url_is_default) locations.emplace_back(build::kPrereleaseFeedUrl);
  CheckResult merged;
  for (const std::string& location : locations) MergeCheck(merged, CheckForUpdate(ctx, location, allow_prerelease));
  return merged;
}

CheckResult CheckAllFeeds(const UpdaterContext& ctx) { return CheckAllFeeds(ctx, FeedSettings::FromSettings()); }

void StartBackgroundCheck(const LauncherPaths& paths) {
  UpdaterSettings& settings = UpdaterSettings::Instance();
  if (!settings.check_on_startup.Get()) return;
  // Nothing fails in a build made without a release key: it never looks.
  if (!ThisBuildCanUpdate()) {
    QEL_LOG(g_launcher_log, qel::log::kInfo,
            "updater: this build has no release key, so it doesn't look for updates");
    return;
  }
  auto state = std::make_shared<BackgroundCheck>();
  // The context points into `state`, which is why the thread's lambda captures `state` along with
  // it.
  UpdaterContext ctx = MakeUpdaterContext(paths, state->transport.get());
  if (!IsCheckDue(ctx, settings.check_interval_hours.Get(), NowSeconds())) return;
  // Read here, on the caller's thread, so that the detached thread works on copies alone.
  FeedSettings feeds = FeedSettings::FromSettings();
  try {
    std::thread([state, ctx = std::move(ctx), feeds = std::move(feeds)] {
      RunBackgroundCheck(state, ctx, feeds);
    }).detach();
  } catch (const std::system_error& error) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "updater: the update check couldn't start: {}", error.what());
    return;
  }
  // Published only after the thread exists, so StopBackgroundCheck can't wait for a check that
  // failed to start.
  const std::lock_guard lock(g_check_mutex);
  g_check = std::move(state);
}

void StopBackgroundCheck(std::chrono::milliseconds wait) {
  std::shared_ptr<BackgroundCheck> state;
  {
    const std::lock_guard lock(g_check_mutex);
    // Taking the pointer out makes a second call return at once, and g_check_mutex is free again
    // before the wait begins.
    state = std::exchange(g_check, nullptr);
  }
  if (!state) return;
  // The flag goes first: once the transport is told to stop, the check may return with a failure,
  // and the thread must already see that this result is to be ignored.
  state->stop.store(true);
  state->transport->RequestStop();
  std::unique_lock lock(state->mutex);
  // The predicate covers a check that ended before the wait and wake-ups without a signal. After a
  // timeout the thread may still run, on its own share of the state.
  state->ended_signal.wait_for(lock, wait, [&] { return state->ended; });
}

std::jthread StartUpdateConfirmation(const LauncherPaths& paths, std::chrono::milliseconds after) {
  // Read before the thread starts, for the same reason as the feed settings.
  const bool keep_previous = UpdaterSettings::Instance().keep_previous_version.Get();
  try {
    return std::jthread([paths, after, keep_previous](std::stop_token stop) {
      const auto deadline = std::chrono::steady_clock::now() + after;
      while (std::chrono::steady_clock::now() < deadline) {
        if (stop.stop_requested()) return;
        // Short sleeps let a stop request be seen within about a quarter of a second, which
        // matters because destroying a jthread joins it. With `after` at 600 ms the sleeps are
        // about 250, 250 and 100 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(250), deadline - std::chrono::steady_clock::now()));
      }
      // Catches a stop that came during the last sleep, after which the loop doesn't test again.
      if (stop.stop_requested()) return;
      FinishUpdate(MakeUpdaterContext(paths, nullptr), keep_previous);
    });
  } catch (const std::system_error& error) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "updater: the update confirmation couldn't start: {}", error.what());
    return {};
  }
}

const fs::path& ExecutablePath() {
  // Taken on the first call even when an override is set, so removing the override later still
  // gives the path from before any swap.
  static const fs::path path = os::GetExecutablePath();
  const std::lock_guard lock(g_overrides_mutex);
  return g_executable_override.empty() ? path : g_executable_override;
}

std::vector<std::string> RestartArguments(const std::vector<std::string>& arguments) {
  static constexpr std::string_view kOneShot[] = {"--updater.rollback_on_next_start", "--installer.run_wizard",
                                                  "--installer.verify_on_next_start"};
  std::vector<std::string> kept;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    bool drop = false;
    // Matching by prefix catches both "--installer.run_wizard" and "--installer.run_wizard=true".
    for (std::string_view prefix : kOneShot) drop = drop || argument.starts_with(prefix);
    if (!drop) {
      kept.push_back(arguments[i]);
      continue;
    }
    // The command line also takes a setting's value as the next argument
    // ("--installer.run_wizard true"): that value goes with its setting, or
    // the new copy would read it as an action.
    if (argument.find('=') == std::string_view::npos && i + 1 < arguments.size() &&
        !std::string_view(arguments[i + 1]).starts_with("--")) {
      // Skips the separate value: {"--installer.run_wizard", "true", "--a.b=1"} becomes
      // {"--a.b=1"}. An argument with '=' carries its own value, so the one after it is kept.
      ++i;
    }
  }
  return kept;
}

bool RestartProgram(const qel::CLIArgList& args) {
  const fs::path executable = ExecutablePath();
  const bool ok = StartProgram(executable, RestartArguments(args.GetAll()));
  if (!ok) QEL_LOG(g_launcher_log, qel::log::kError, "updater: couldn't restart {}", WideToUtf8(executable));
  return ok;
}

void SettleCutOffSwap(const LauncherPaths& paths, const qel::CLIArgList& args) {
  const fs::path& executable = ExecutablePath();
  // On Windows the first call takes the running file's identity: before the
  // undo can move it.
  (void)os::IsRunningExecutable(executable);
  if (!UndoCutOffSwapEarly(paths.exe_folder)) return;
  // The undo left this process's own file in place, so it already runs the right executable and
  // start-up goes on.
  if (os::IsRunningExecutable(executable)) return;
  QEL_LOG(g_launcher_log, qel::log::kInfo, "updater: an interrupted update was undone; starting {} again",
          WideToUtf8(executable));
  // Control comes back from this call only on failure, so the error below is logged without a
  // test.
  const std::error_code error = os::ReplaceProcess(executable, args.GetAll(), executable.parent_path());
  QEL_LOG(g_launcher_log, qel::log::kError, "updater: couldn't restart {}: {}", WideToUtf8(executable),
          error.message());
}

std::optional<std::string> SaveSettings() {
  const fs::path path = qel::GetPathSettings().settings_file.GetResolved();
  // No settings file gives the same empty answer as a successful save: callers see only real
  // failures.
  if (path.empty()) return std::nullopt;
  const qel::Expected<void> saved = qel::GetSettingsRegistry().Save(path);
  if (saved) return std::nullopt;
  QEL_LOG(g_launcher_log, qel::log::kWarning, "updater: couldn't save the settings to {}: {}", WideToUtf8(path),
          saved.error().message);
  return saved.error().message;
}

bool ThisBuildCanUpdate() {
  const std::lock_guard lock(g_overrides_mutex);
  return !(g_release_key ? *g_release_key : ReleaseKey()).IsAbsent();
}

namespace testing {
void SetReleaseKey(const std::optional<MinisignPublicKey>& key) {
  const std::lock_guard lock(g_overrides_mutex);
  // Contexts made earlier keep the key they were given; the change reaches those made afterwards.
  g_release_key = key;
}
void SetExecutablePath(const fs::path& path) {
  const std::lock_guard lock(g_overrides_mutex);
  g_executable_override = path;
}
}  // namespace testing

}  // namespace corvale::launcher
