/*
 * Runs the updater's share of the program start as a chain of stages on the calling thread: settle
 * a pending update, honour a requested rollback, report a failed or undone update, offer a
 * recorded version and install it. The stages sit in a lambda that returns as soon as start-up
 * handling is over, so the dialog teardown behind it runs on each of those paths. Installing
 * happens on a worker thread that shares an outcome, two atomic flags and the dialog with the
 * caller, which keeps running frames meanwhile. Only RestartProgram's answer can make the final
 * result true.
 */
#include "launcher/updater/startup.h"

#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/log.h"
#include "launcher/settings.h"
#include "launcher/updater/build_settings.h"
#include "launcher/updater/pending.h"
#include "launcher/updater/records.h"
#include "launcher/updater/update_threads.h"
#include "runtime/base/settings.h"

namespace corvale::launcher {

namespace {

// Frames the end waits at most for the UI system to take the dialog down.
constexpr int kCloseFrames = 100;

// Borrows the caller's objects for the waits below and owns none of them; the dialog's
// registration is released at the end of RunStartupUpdatesWith.
struct Startup {
  qel::app::TitleApp& app;
  LauncherWindow& window;
  UpdateDialog& dialog;
  std::optional<qel::UniqueGuard>& registration;
  // With no window (headless, or one SDL keeps off screen) nobody can answer
  // the dialog: every wait ends at once, as if the program were closing, and
  // what it would have said is in the log.
  bool windowless = app.GetUI().IsHeadless() || !app.GetUI().GetNativeWindow();

  // Puts the dialog on screen the first time something is shown.
  void ShowDialog() {
    // A filled registration doubles as the "already on screen" mark, so each stage can call this
    // without knowing whether an earlier one did.
    if (registration || windowless) return;
    window.TakeOver();
    registration.emplace(app.GetUI().AddDialog(dialog));
  }

  // One frame while the dialog waits for the player; false once the program
  // is closing, or at once without a window.
  bool Frame() { return !windowless && app.RunFrame(); }

  // The player's answer; kNone when the program is closing.
  UpdateChoice WaitForChoice() {
    // A frame runs before each look at the dialog. Once Frame gives false the dialog isn't asked
    // again, so an answer given in the closing frame counts as none.
    while (Frame()) {
      if (UpdateChoice choice = dialog.TakeChoice(); choice != UpdateChoice::kNone) return choice;
    }
    return UpdateChoice::kNone;
  }
};

}  // namespace

// The thread keeps references to all five arguments, so they must outlive it. `run` has no lock:
// read it only after `done` is true or the thread is joined.
std::jthread StartUpdateApply(const UpdaterContext& ctx, UpdateRun& run, std::atomic<bool>& cancel,
                              UpdateDialog& dialog, std::atomic<bool>& done) {
  try {
    return std::jthread([&ctx, &run, &cancel, &dialog, &done] {
      // The offer came from a stored record, so the feeds are asked anew: the update may be gone,
      // or another version may be found, and the status text names the one found now.
      const CheckResult check = CheckAllFeeds(ctx);
      if (check.status == CheckStatus::kAvailable) {
        const std::string status = fmt::format("Downloading version {}...", check.feed->version.ToString());
        const ApplyProgress progress = [&](uint64_t received, uint64_t total) {
          dialog.ShowProgress(status, received, total);
        };
        run = DownloadAndApply(ctx, check, cancel, progress);
      } else {
        run.status = UpdateRun::kFailed;
        // A check can end with neither an available version nor an error text; the fixed sentence
        // keeps the failure from being blank.
        run.message = check.error.empty() ? std::string("The update is no longer available.") : check.error;
      }
      // Must stay the thread's last step: the exchange publishes the writes to `run`, so whoever
      // reads true here also sees the whole outcome.
      done.exchange(true);
    });
  } catch (const std::system_error& error) {
    // Filled in on the calling thread. With `done` set, the caller's wait loop ends at its first
    // test, and the empty thread object isn't joinable, which the caller checks.
    run.status = UpdateRun::kFailed;
    run.message = fmt::format("The update couldn't be started: {}", error.what());
    done.exchange(true);
    return {};
  }
}

// `registration` should come in empty, since ShowDialog takes a filled one to mean that the dialog
// is already up; it is empty again on return.
bool RunStartupUpdatesWith(qel::app::TitleApp& app, LauncherWindow& window, UpdateDialog& dialog,
                           std::optional<qel::UniqueGuard>& registration, const LauncherPaths& paths,
                           const qel::CLIArgList& args) {
  qel::UniqueGuard listener = app.GetUI().AddListener(dialog);
  (void)ExecutablePath();
  // The context gets a bare pointer, so the transport is declared before it and destroyed after
  // it.
  auto transport = std::make_unique<DefaultTransport>();
  const UpdaterContext ctx = MakeUpdaterContext(paths, transport.get());
  UpdaterSettings& settings = UpdaterSettings::Instance();
  Startup startup{app, window, dialog, registration};
  bool result = false;

  const PendingUpdate pending = RecoverPendingUpdate(ctx);
  QEL_LOG(g_launcher_log, qel::log::kInfo, "updater: version {}, pending state {}", BuiltInVersion().ToString(),
          pending.status);

  // Each stage either restarts (and ends the start-up handling) or goes on.
  const auto run = [&]() -> bool {
    // The request is cleared and saved before it is carried out, so that a rollback which restarts
    // the program isn't asked for again by the next start.
    if (settings.rollback_on_next_start.Get()) {
      (void)qel::GetSettingsRegistry().Reset("updater.rollback_on_next_start");
      // A request that can't be taken out of the settings file is read again
      // at every start: the page says so, and what lets it go.
      const std::optional<std::string> unsaved = SaveSettings();
      const std::string stays =
          unsaved ? fmt::format("Your settings couldn't be saved, so the request to go back stays in them and comes "
                                "back at every start of the game until they can be saved. {}",
                                SaveFailureSentence(*unsaved))
                  : std::string();
      std::string previous;
      if (HasPreviousVersion(ctx, &previous)) {
        if (unsaved) {
          // Said before the restart: the version gone back to reads the
          // request again.
          startup.ShowDialog();
          dialog.ShowMessage(fmt::format("Going back to version {}", previous), stays);
          // With a window, no answer means the program is closing, and nothing is rolled back.
          // Without one the wait ends at once, and the rollback goes ahead.
          if (startup.WaitForChoice() == UpdateChoice::kNone && !startup.windowless) return true;
        }
        if (Result<void> rolled = RollBackUpdate(ctx); rolled) {
          QEL_LOG(g_launcher_log, qel::log::kInfo, "updater: rolled back to {}", previous);
          result = RestartProgram(args);
          return true;
        } else {
          QEL_LOG(g_launcher_log, qel::log::kError, "updater: rollback failed: {}", rolled.error());
        }
      }
      startup.ShowDialog();
      if (const std::optional<WentBack> back = LastGoBack(ctx)) {
        // The start after a go-back that the settings could not forget: it
        // is said as done, not as a failure, without a version the journal
        // doesn't know.
        const std::string went =
            !back->to.empty() ? fmt::format("to version {}{}", back->to,
                                            back->from.empty() ? "" : fmt::format(" from version {}", back->from))
            : !back->from.empty() ? fmt::format("from version {} to the version it had before", back->from)
                                  : std::string("to the version it had before its update");
        dialog.ShowMessage(back->to.empty() ? std::string("Back on the earlier version")
                                            : fmt::format("Back on version {}", back->to),
                           fmt::format("The game went back {}. There's no earlier version kept to go back to.{}", went,
                                       unsaved ? " " + stays : std::string()));
      } else {
        dialog.ShowMessage("No previous version",
                           "There's no earlier version kept to go back to." + (unsaved ? " " + stays : std::string()));
      }
      (void)startup.WaitForChoice();
    }

    if (pending.status == PendingUpdate::kUnconfirmed) {
      startup.ShowDialog();
      dialog.ShowFailedStart(pending.from, pending.to);
      UpdateChoice choice = UpdateChoice::kNone;
      while (choice == UpdateChoice::kNone && startup.Frame()) choice = dialog.TakeChoice();
      if (choice == UpdateChoice::kGoBack) {
        if (Result<void> rolled = RollBackUpdate(ctx); rolled) {
          result = RestartProgram(args);
          return true;
        } else {
          // After a rollback that failed, the start goes on with the running version and can still
          // reach the offer below.
          dialog.ShowFailure(rolled.error());
          (void)startup.WaitForChoice();
        }
      } else {
        FinishUpdate(ctx, settings.keep_previous_version.Get());
      }
    } else if (pending.status == PendingUpdate::kSwapUndone) {
      const std::string title = fmt::format("The update to {} was interrupted", pending.to);
      // With `from` 1.4 and the message "disk full" this gives "It was undone, so you're still on
      // 1.4. (disk full)".
      const std::string text = fmt::format("It was undone, so you're still on {}.{}", pending.from,
                                           pending.message.empty() ? std::string() : " (" + pending.message + ")");
      QEL_LOG(g_launcher_log, qel::log::kInfo, "updater: {}. {}", title, text);
      startup.ShowDialog();
      dialog.ShowMessage(title, text);
      (void)startup.WaitForChoice();
    }

    // No feed is asked at this point: the stored record and the player's settings decide whether
    // there is an offer.
    const std::optional<CheckRecord> record = ReadCheckRecord(ctx);
    if (!record || !record->OffersUpdate(settings.check_on_startup.Get(), settings.skipped_version.Get())) return true;
    // Found out before the offer because the dialog shows it too. Without write access to the
    // program folder, accepting opens the release page and downloads nothing.
    const bool can_update = CanWriteIn(paths.exe_folder);
    startup.ShowDialog();
    dialog.ShowOffer(record->version, record->notes, can_update);
    UpdateChoice choice = UpdateChoice::kNone;
    while (choice == UpdateChoice::kNone) {
      // Closing the program, or having no window, leaves the offer unanswered and stores nothing.
      if (!startup.Frame()) return true;
      choice = dialog.TakeChoice();
    }
    if (choice == UpdateChoice::kSkip) {
      (void)settings.skipped_version.SetText(qel::kLayerPlayer, qel::detail::RenderSetting(record->version));
      if (const std::optional<std::string> unsaved = SaveSettings()) {
        dialog.ShowMessage("Your choice couldn't be saved",
                           fmt::format("Your settings couldn't be saved, so version {} is offered again at the next "
                                       "start. {}",
                                       record->version, SaveFailureSentence(*unsaved)));
        (void)startup.WaitForChoice();
      }
      return true;
    }
    if (choice != UpdateChoice::kUpdate) return true;
    if (!can_update) {
      (void)OpenHttpsUrl(build::kReleasePageUrl);
      return true;
    }

    // The outcome and both flags are declared before the worker, so on leaving this scope the
    // thread is joined while they still exist.
    UpdateRun update;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    // No size is known while the feeds are being checked, so both numbers stay zero until the
    // first progress call.
    dialog.ShowProgress("Checking the update...", 0, 0);
    std::jthread worker = StartUpdateApply(ctx, update, cancel, dialog, done);
    bool closing = false;
    while (!done.load()) {
      if (!app.RunFrame()) {
        // This only asks the worker to stop. The join below still waits for it, because it uses
        // locals of this function.
        cancel.exchange(true);
        closing = true;
        break;
      }
    }
    if (worker.joinable()) worker.join();
    // When closing, the outcome is neither shown nor acted on: even an update that was applied in
    // the meantime causes no restart here.
    if (closing) return true;
    if (update.status != UpdateRun::kApplied) {
      // The player gets a sentence made from the outcome and the root folder; the log prefers the
      // raw message when there is one.
      const std::string text = UpdateFailureText(update, ctx.root);
      QEL_LOG(g_launcher_log, qel::log::kError, "updater: {}", update.message.empty() ? text : update.message);
      dialog.ShowFailure(text);
      (void)startup.WaitForChoice();
      return true;
    }
    result = RestartProgram(args);
    return true;
  };
  (void)run();

  dialog.Close();
  // The dialog needs frames to go away. The loop ends when it reports closed, when the program
  // closes or after 100 frames, and is skipped if the dialog was never registered.
  for (int frame = 0; registration && !dialog.closed() && frame < kCloseFrames; ++frame) {
    if (!app.RunFrame()) break;
  }
  registration.reset();
  listener.Reset();
  return result;
}

bool RunStartupUpdates(qel::app::TitleApp& app, LauncherWindow& window, const LauncherPaths& paths,
                       const qel::CLIArgList& args) {
  UpdateDialog dialog;
  // Declared after the dialog, so it is destroyed first and never outlives the dialog it
  // registers.
  std::optional<qel::UniqueGuard> registration;
  return RunStartupUpdatesWith(app, window, dialog, registration, paths, args);
}

}  // namespace corvale::launcher
