#include <gtest/gtest.h>

#include <limits>
#ifdef _WIN32
#include <windows.h>
#include <dbt.h>
#endif

#include <signal.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "launcher/common/platform_text.h"
#include "launcher/dialogs/tests/dialog_harness.h"
#include "launcher/settings.h"
#include "launcher/system_check.h"
#include "launcher/updater/build_settings.h"
#include "launcher/updater/update_threads.h"
#include "launcher/tests/test_support.h"
#include "launcher/wizard/file_picker.h"
#include "launcher/wizard/wizard_dialog.h"
#include "launcher/testing/test_game.h"
#include "launcher/wizard_phase.h"
#include "os/files.h"
#include "runtime/app/systems.h"
#include "runtime/base/paths.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::launcher {
namespace {

using Clock = std::chrono::steady_clock;

class WizardPhaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registry->Register(InstallerSettings::Instance()));
    ASSERT_TRUE(registry->Register(UpdaterSettings::Instance()));
    ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, settings_file.string()));
    qel::testing::WriteFile(mount_table, "/dev/sda1 / ext4 rw 0 0\n");
    host.ui = &harness.ui;
    host.show_without_window = true;
    host.mount_table = mount_table;
    host.search_folders = [] { return std::vector<std::filesystem::path>(); };
    host.drives = [this] {
      ++drive_checks;
      return std::vector<OpticalVolume>();
    };
    host.system_check = [this](const std::string& graphics_failure) {
      ++system_checks;
      system_check_failure = graphics_failure;
      return std::vector<PreflightIssue>();
    };
    host.claim_window = [] {};
    // A few frames, then the window closes, unless a test ends it sooner.
    host.run_frame = [this] {
      harness.Frame();
      return ++frames < frame_limit;
    };
  }
  void TearDown() override {
    ASSERT_TRUE(qel::GetPathSettings().settings_file.Reset());
    (void)InstallerSettings::Instance().run_wizard.Reset();
    (void)InstallerSettings::Instance().verify_on_next_start.Reset();
    (void)UpdaterSettings::Instance().check_on_startup.Reset();
  }

  static InstallRecord Record(const std::filesystem::path& game) {
    InstallRecord record;
    record.kind = InstallKind::kCopy;
    record.game_path = game;
    record.source = game.parent_path() / "game.iso";
    return record;
  }

  // Ends the wizard at its first frame, after `step` (the test's own), and
  // presses OK on a closing notice once its page has drawn a few frames.
  void FinishAndConfirmTheNotice(std::function<void()> step) {
    frames = 0;
    frame_limit = 40;
    frames_at_the_end = -1;
    shown = nullptr;
    host.on_frame = [this, step = std::move(step)](WizardModel& model, WizardDialog& dialog) {
      if (step) step();
      model.finished = true;
      frames_at_the_end = frames;
      shown = &dialog;
    };
    host.run_frame = [this] {
      if (shown && shown->ClosingNoticeShown() && frames > frames_at_the_end + 3) testing::DialogHarness::EnterUp();
      harness.Frame();
      return ++frames < frame_limit;
    };
  }

  qel::testing::TempFolder folder;
  qel::testing::ScopedSettingsRegistry registry;
  testing::DialogHarness harness;
  std::filesystem::path settings_file = folder / "corvale.toml";
  std::filesystem::path mount_table = folder / "mounts";
  WizardPhaseHost host;
  std::atomic<int> drive_checks{0};
  int system_checks = 0;
  std::string system_check_failure;
  int frames = 0;
  int frame_limit = 3;
  // The frame the wizard ended at, and its dialog (FinishAndConfirmTheNotice).
  int frames_at_the_end = -1;
  WizardDialog* shown = nullptr;
};

TEST_F(WizardPhaseTest, OneStartSettingsAreOffAfterwardsAndSavedEvenWhenTheWizardIsQuit) {
  InstallerSettings& installer = InstallerSettings::Instance();
  ASSERT_TRUE(installer.run_wizard.SetText(qel::kLayerPlayer, "true"));
  ASSERT_TRUE(installer.verify_on_next_start.SetText(qel::kLayerPlayer, "true"));
  const WizardPhaseResult result = RunWizardPhaseWith(
      host, WizardPhaseInput{{}, Record(folder / "game"), {InstallHealth::kHealthy, ""}, nullptr, true, true});
  EXPECT_FALSE(result.record) << "the window closed before the wizard finished";
  EXPECT_FALSE(result.prepared_shaders);
  EXPECT_FALSE(installer.run_wizard.Get());
  EXPECT_FALSE(installer.verify_on_next_start.Get());
  const std::string saved = qel::testing::ReadFile(settings_file);
  EXPECT_EQ(saved.find("run_wizard = true"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("verify_on_next_start = true"), std::string::npos) << saved;
}

// A settings file damaged by hand while a page shows is kept aside by the
// save at the wizard's end, which happens while the window still shows: the
// page says so, where it went and how to have the changes back, until OK; so
// it does of one the start could not read. A save that keeps nothing aside
// says nothing.
TEST_F(WizardPhaseTest, ASettingsFileTheSaveKeepsAsideIsSaidOnThePage) {
  const struct Case {
    const char* name;
    bool damaged_at_start;
    bool damaged_on_the_page;
    const char* why;  // what the notice says of the file; none for no notice
  } cases[] = {
      {"left as it was", false, false, nullptr},
      {"damaged while the page shows", false, true,
       "was changed while the game was open and can't be read as it is now"},
      {"damaged before the start", true, false, "couldn't be read when the game started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder / "kept");
    std::filesystem::create_directories(folder / "kept");
    const std::filesystem::path file = folder / "kept" / "corvale.toml";
    ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, file.string()));
    qel::testing::WriteFile(file, c.damaged_at_start ? "[installer\n" : "[installer]\nrun_wizard = true\n");
    EXPECT_EQ(registry->Load(file).has_value(), !c.damaged_at_start);
    ASSERT_TRUE(InstallerSettings::Instance().run_wizard.SetText(qel::kLayerPlayer, "true"));
    qel::testing::LogCapture capture;
    FinishAndConfirmTheNotice([&] {
      if (c.damaged_on_the_page) qel::testing::WriteFile(file, "[installer\nrun_wizard = true\n");
      // A choice of the player's, for the save to write.
      ASSERT_TRUE(UpdaterSettings::Instance().check_on_startup.SetText(qel::kLayerPlayer, "false"));
    });
    (void)RunWizardPhaseWith(
        host, WizardPhaseInput{{}, Record(folder / "game"), {InstallHealth::kHealthy, ""}, nullptr, true, false});
    const std::filesystem::path kept = folder / "kept" / "corvale.toml.damaged";
    EXPECT_EQ(std::filesystem::exists(kept), c.why != nullptr);
    const std::string notice =
        c.why == nullptr ? std::string("wizard: the closing notice says")
                         : fmt::format("wizard: the closing notice says: Your settings file was kept aside {} {}, so the "
                                       "game kept it as {} and saved its settings in a new corvale.toml. To have your "
                                       "changes back, correct corvale.toml.damaged and put it back as corvale.toml.",
                                       file.string(), c.why, kept.string());
    EXPECT_EQ(capture.Count(qel::log::kInfo, {notice}), c.why != nullptr ? 1 : 0);
    // The notice's page showed until its OK, well before the window closed.
    EXPECT_EQ(frames > frames_at_the_end, c.why != nullptr);
    EXPECT_LT(frames, frame_limit);
    EXPECT_EQ(qel::testing::ReadFile(file).find("run_wizard = true"), std::string::npos);
  }
  // With no settings file named, nothing is saved and nothing said.
  ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, ""));
  qel::testing::LogCapture capture;
  FinishAndConfirmTheNotice(nullptr);
  (void)RunWizardPhaseWith(host,
                           WizardPhaseInput{{}, Record(folder / "game"), {InstallHealth::kHealthy, ""}, nullptr, true, false});
  EXPECT_EQ(capture.Count(qel::log::kWarning, {"couldn't save"}), 0);
}

// A save at the wizard's end that fails is said on the page, until OK: why
// and what to do, in the save's words, and, when the wizard was asked for
// this start only in a file the next start reads again, that it comes back
// at every start until then; where the file was kept aside first, where it
// is. Once in a start: a wizard that comes back in the same start says it no
// more. A link into a folder that isn't there makes no folder.
TEST_F(WizardPhaseTest, ASaveThatFailsIsSaidOnThePageOnce) {
  const std::filesystem::path real = folder / "kept";
  std::filesystem::create_directories(real);
  const std::filesystem::path link = folder / "linked.toml";
  const std::string unplugged = (folder / "media" / "usbstick" / "corvale.toml").string();
  const std::string refused =
      fmt::format("wizard: the closing notice says: Your settings couldn't be saved Cannot replace {}: Permission "
                  "denied. Make {} a folder you can write to; the settings were not saved.",
                  (real / "corvale.toml").string(), real.string());
  const std::string again = " Until they can be saved, every start of the game opens these pages again.";
  const struct Case {
    const char* name;
    bool through_a_link;  // else a folder that refuses the file
    bool run_wizard;      // the wizard was asked for this start only
    bool verify;          // the check of the copy was asked for this start only
    bool damaged;         // the file could not be read at the start
    bool said_before;     // an earlier wizard of this start said it
    std::string notice;   // what the page says; empty: nothing
  } cases[] = {
      {"a link into a folder that isn't there", true, true, false, false, false,
       fmt::format("wizard: the closing notice says: Your settings couldn't be saved Cannot save the settings file {}: "
                   "it is a link to {}, which isn't there, and neither is {}: the drive it is on may not be connected. "
                   "Connect it, or make the link lead to a folder that is there, or delete the link; the settings "
                   "were not saved.",
                   link.string(), unplugged, (folder / "media").string())},
      {"a folder the player can't write", false, true, false, false, false, refused + again},
      {"the check asked for in it", false, false, true, false, false, refused + again},
      {"a damaged file kept aside first", false, true, false, true, false,
       refused + fmt::format(" The settings file as it was is kept as {}.", (real / "corvale.toml.damaged").string())},
      {"said before in this start", false, true, false, false, true, ""},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    if (c.through_a_link) continue;  // a link needs a right a player seldom has there
#endif
    SCOPED_TRACE(c.name);
    std::filesystem::remove(link);
    std::filesystem::remove(real / "corvale.toml.damaged");
    std::filesystem::path file = real / "corvale.toml";
    qel::testing::WriteFile(file, c.damaged ? "[installer\n" : "[installer]\nrun_wizard = true\n");
    if (c.through_a_link) {
      std::filesystem::create_symlink(unplugged, link);
      file = link;
    }
    ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, file.string()));
    EXPECT_EQ(registry->Load(file).has_value(), !c.damaged);
    ASSERT_TRUE(InstallerSettings::Instance().run_wizard.SetText(qel::kLayerPlayer, c.run_wizard ? "true" : "false"));
    ASSERT_TRUE(
        InstallerSettings::Instance().verify_on_next_start.SetText(qel::kLayerPlayer, c.verify ? "true" : "false"));
    qel::testing::LogCapture capture;
    FinishAndConfirmTheNotice(
        [] { ASSERT_TRUE(UpdaterSettings::Instance().check_on_startup.SetText(qel::kLayerPlayer, "false")); });
    WizardPhaseInput input{{}, Record(folder / "game"), {InstallHealth::kHealthy, ""}, nullptr, c.run_wizard, c.verify};
    input.unsaved_settings_said = c.said_before;
    WizardPhaseResult result;
    {
      // Where root may write anywhere, the move over the file fails as a
      // folder of mode 555 makes it fail.
      std::optional<os::ScopedFileFault> refused;
      if (!c.through_a_link) refused.emplace(os::FileStep::kMove, EACCES);
      result = RunWizardPhaseWith(host, std::move(input));
    }
    EXPECT_EQ(capture.Count(qel::log::kWarning, {"launcher: couldn't save "}), 1) << "the log says it too";
    EXPECT_EQ(capture.Count(qel::log::kInfo, {"wizard: the closing notice says"}), c.notice.empty() ? 0 : 1);
    if (!c.notice.empty()) {
      EXPECT_EQ(capture.Count(qel::log::kInfo, {c.notice}), 1);
    }
    EXPECT_EQ(result.unsaved_settings_said, !c.notice.empty());
    // The notice's page showed until its OK, well before the window closed.
    EXPECT_EQ(frames > frames_at_the_end, !c.notice.empty());
    EXPECT_LT(frames, frame_limit);
    EXPECT_FALSE(std::filesystem::exists(folder / "media")) << "no folder made behind the link";
  }
}

// What runs before the wizard shows, by what the start found: the search
// whenever the install does not stand, or the player asked for the wizard.
TEST_F(WizardPhaseTest, SystemChecksRunOnlyWithoutARecordAndTheSearchWhenTheInstallDoesNotStand) {
  struct Case {
    const char* name;
    bool record;
    InstallHealth health;
    bool verify;
    int system_checks;
    int drive_checks;
    bool rechecks_the_copy;
    bool run_wizard = false;
  };
  const Case cases[] = {
      {"nothing installed", false, InstallHealth::kNotInstalled, false, 1, 1, false},
      {"a record of a copy that is gone", true, InstallHealth::kGameMissing, false, 0, 1, false},
      {"a record of a copy that needs checking", true, InstallHealth::kNeedsChecking, false, 0, 1, false},
      {"verify a healthy copy", true, InstallHealth::kHealthy, true, 0, 0, true},
      {"verify with another health is only reset", true, InstallHealth::kGameMissing, true, 0, 1, false},
      // Asked for on an installed game: the game file is looked for.
      {"the wizard asked for on a healthy copy", true, InstallHealth::kHealthy, false, 0, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system_checks = 0;
    drive_checks = 0;
    frames = 0;
    int searches = 0;
    host.search_folders = [&searches] {
      ++searches;
      return std::vector<std::filesystem::path>();
    };
    bool rechecked = false;
    host.on_frame = [&rechecked](WizardModel& model, WizardDialog&) {
      rechecked = rechecked || model.recheck_record.has_value() || !model.source_path.empty();
    };
    std::optional<InstallRecord> record;
    if (c.record) record = Record(folder / "game");
    (void)RunWizardPhaseWith(host, WizardPhaseInput{{}, record, {c.health, ""}, nullptr, c.run_wizard, c.verify});
    EXPECT_EQ(system_checks, c.system_checks);
    EXPECT_EQ(drive_checks.load(), c.drive_checks);
    EXPECT_EQ(searches, c.drive_checks);
    EXPECT_EQ(rechecked, c.rechecks_the_copy);
  }
}

// A copy that needs checking: the search offers the image it was installed
// from, small as it is.
TEST_F(WizardPhaseTest, TheSearchForACopyThatDoesNotStandOffersItsRecordedImage) {
  const InstallRecord record = Record(folder / "game");
  ASSERT_TRUE(corvale::launcher::testing::WriteTestGameImage(record.source));
  std::optional<std::filesystem::path> found;
  frame_limit = std::numeric_limits<int>::max();
  host.on_frame = [&found](WizardModel& model, WizardDialog&) {
    // Until the search ends, if one started.
    if (model.searches_ended == 0 && model.search_task.Exists()) return;
    found = model.found_file;
    model.finished = true;
  };
  (void)RunWizardPhaseWith(host, WizardPhaseInput{{}, record, {InstallHealth::kNeedsChecking, "x"}, nullptr, false, false});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, record.source);
}

// Opened on an installed game, the wizard can end with that copy as it is:
// its record, and the update choice the Done page never asked left alone.
TEST_F(WizardPhaseTest, TheInstalledCopyCanBePlayedAsItIs) {
  MinisignPublicKey key;
  key.public_key.fill(7);
  corvale::launcher::testing::SetReleaseKey(key);
  ASSERT_TRUE(UpdaterSettings::Instance().check_on_startup.SetText(qel::kLayerPlayer, "false"));
  bool offered = false;
  host.on_frame = [&](WizardModel& model, WizardDialog&) {
    offered = offered || (model.page == WizardPage::Welcome && model.installed_copy_stands);
    model.KeepInstalledCopy();
  };
  const WizardPhaseResult result = RunWizardPhaseWith(
      host, WizardPhaseInput{{}, Record(folder / "game"), {InstallHealth::kHealthy, ""}, nullptr, true, false});
  EXPECT_TRUE(offered);
  ASSERT_TRUE(result.record);
  EXPECT_EQ(result.record->game_path, folder / "game");
  EXPECT_FALSE(UpdaterSettings::Instance().check_on_startup.Get());
  corvale::launcher::testing::SetReleaseKey(std::nullopt);
}

TEST_F(WizardPhaseTest, AMountChangeWhileWelcomeShowsChecksTheDrivesAgain) {
  frame_limit = 1 << 30;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  bool changed = false;
  host.run_frame = [&] {
    harness.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!changed && drive_checks.load() == 1) {
      qel::testing::WriteFile(mount_table, "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 /media/disc iso9660 ro 0 0\n");
      changed = true;
    }
    return drive_checks.load() < 2 && Clock::now() < deadline;
  };
  (void)RunWizardPhaseWith(host, WizardPhaseInput{{}, std::nullopt, {InstallHealth::kNotInstalled, ""}, nullptr});
  EXPECT_EQ(drive_checks.load(), 2);
}

TEST_F(WizardPhaseTest, TheUpdateCheckChoiceIsWrittenOnlyWhenItDiffers) {
  // A build that can update: a release key.
  MinisignPublicKey key;
  key.public_key.fill(7);
  corvale::launcher::testing::SetReleaseKey(key);
  ASSERT_TRUE(ThisBuildCanUpdate());
  for (const bool choice : {true, false}) {
    SCOPED_TRACE(choice);
    frames = 0;
    const InstallRecord finished = Record(folder / "installed");
    host.on_frame = [&](WizardModel& model, WizardDialog&) {
      model.check_for_updates = choice;
      model.final_record = finished;
      model.finished = true;
    };
    const WizardPhaseResult result =
        RunWizardPhaseWith(host, WizardPhaseInput{{}, std::nullopt, {InstallHealth::kNotInstalled, ""}, nullptr});
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->game_path, finished.game_path);
    const qel::Setting<bool>& check = UpdaterSettings::Instance().check_on_startup;
    EXPECT_EQ(check.Get(), choice);
    EXPECT_EQ(check.GetLayer(), choice ? qel::kLayerDefault : qel::kLayerPlayer);
  }
  corvale::launcher::testing::SetReleaseKey(std::nullopt);
}

// A build without a release key offers no update check: the wizard starts
// with it off, and the setting is left as it is.
TEST_F(WizardPhaseTest, ABuildThatCannotUpdateOffersNoUpdateCheck) {
  corvale::launcher::testing::SetReleaseKey(MinisignPublicKey{});
  ASSERT_FALSE(ThisBuildCanUpdate());
  const InstallRecord finished = Record(folder / "installed");
  bool offered = true;
  host.on_frame = [&](WizardModel& model, WizardDialog&) {
    offered = model.can_update || model.check_for_updates;
    model.final_record = finished;
    model.finished = true;
  };
  const WizardPhaseResult result =
      RunWizardPhaseWith(host, WizardPhaseInput{{}, std::nullopt, {InstallHealth::kNotInstalled, ""}, nullptr});
  ASSERT_TRUE(result.record);
  EXPECT_FALSE(offered);
  const qel::Setting<bool>& check = UpdaterSettings::Instance().check_on_startup;
  EXPECT_EQ(check.GetLayer(), qel::kLayerDefault) << "not written";
  corvale::launcher::testing::SetReleaseKey(std::nullopt);
}

TEST_F(WizardPhaseTest, WithNoWindowTheWizardEndsAtOnce) {
  host.show_without_window = false;  // SDL's dummy driver has no native window
  qel::testing::LogCapture capture;
  const WizardPhaseResult result =
      RunWizardPhaseWith(host, WizardPhaseInput{{}, std::nullopt, {InstallHealth::kNotInstalled, ""}, nullptr});
  EXPECT_FALSE(result.record);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(capture.Count(qel::log::kWarning, {"no window for the install wizard"}), 1);
}

// A graphics driver that could not be loaded is shown first on every way into
// the wizard; past it with "Try anyway" the player chose to go on without a
// picture. An install that needs no wizard gets the page alone.
TEST_F(WizardPhaseTest, AGraphicsDriverThatFailedIsShownFirstAndTheWayOnIsThePlayers) {
  const std::string failure = "It tried the vulkan graphics driver (qelgpu-xenos-vulkan.so): no device.";
  struct Case {
    const char* name;
    bool record;
    InstallHealth health;
    bool page_only;
    bool accept;
    WizardPage after;
  };
  const Case cases[] = {
      {"an install that needs nothing else", true, InstallHealth::kHealthy, true, true, WizardPage::Preflight},
      {"the window closed on the page", true, InstallHealth::kHealthy, true, false, WizardPage::Preflight},
      {"a copy that needs checking", true, InstallHealth::kNeedsChecking, false, true, WizardPage::Welcome},
      {"a first install", false, InstallHealth::kNotInstalled, false, true, WizardPage::Welcome},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frames = 0;
    system_checks = 0;
    system_check_failure.clear();
    std::vector<WizardPage> pages;
    std::vector<std::string> titles;
    host.system_check = [&](const std::string& graphics_failure) {
      ++system_checks;
      system_check_failure = graphics_failure;
      return std::vector<PreflightIssue>{NoGraphicsDriverIssue(graphics_failure)};
    };
    host.on_frame = [&](WizardModel& model, WizardDialog&) {
      pages.push_back(model.page);
      for (const PreflightIssue& issue : model.preflight_issues) titles.push_back(issue.title);
      // Not accepted: the window closes on the page.
      if (c.accept && model.page == WizardPage::Preflight) model.AcceptPreflight();
    };
    std::optional<InstallRecord> record;
    if (c.record) record = Record(folder / "game");
    const WizardPhaseResult result = RunWizardPhaseWith(
        host, WizardPhaseInput{{}, record, {c.health, ""}, nullptr, false, false, failure, c.page_only});
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.front(), WizardPage::Preflight);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front(), "The game found no graphics driver.");
    if (c.accept && pages.size() > 1) {
      EXPECT_EQ(pages[1], c.after);
    }
    EXPECT_EQ(result.go_on_without_graphics, c.accept);
    EXPECT_EQ(result.record.has_value(), c.page_only && c.accept) << "past the page alone the record stands";
    EXPECT_EQ(system_checks, c.record ? 0 : 1);
    EXPECT_EQ(system_check_failure, c.record ? "" : failure);
  }
}

// The start's own finding of its graphics driver (a damaged install, or a
// warning of a setting that names no driver) stands where the general "no
// graphics driver" one would: on the page alone, and in a first install's
// system check in place of its general finding. A warning alone leaves the
// driver as it is.
TEST_F(WizardPhaseTest, TheStartsOwnGraphicsFindingStandsInForTheGeneralOne) {
  const std::string failure = "It tried the vulkan graphics driver (qelgpu-xenos-vulkan.so): cannot load it.";
  const PreflightIssue damaged{2, "The program's own files are damaged.", "The file is missing.", "", ""};
  const PreflightIssue setting{1, "The setting gpu.driver names no graphics driver.", "It took vulkan.", "", ""};
  const PreflightIssue old_system{2, "This version of Linux is too old.", "", "", ""};
  // A setting of the wrong type is said after every other finding, and
  // stands in for none.
  const PreflightIssue mistyped{1, "The setting corvale.skip_intro isn't true or false.", "It took true.", "", ""};
  const std::string no_driver(kNoGraphicsDriverTitle);
  struct Case {
    const char* name;
    bool record;
    std::string failure;
    std::vector<PreflightIssue> findings;
    std::vector<std::string> titles;
    std::vector<PreflightIssue> settings = {};
  };
  const Case cases[] = {
      {"a damaged install, page alone", true, failure, {damaged}, {damaged.title}},
      {"a damaged install, first install", false, failure, {damaged}, {old_system.title, damaged.title}},
      {"a setting's warning, page alone", true, "", {setting}, {setting.title}},
      {"a setting's warning, first install", false, "", {setting}, {old_system.title, setting.title}},
      {"a mistyped setting, page alone", true, "", {}, {mistyped.title}, {mistyped}},
      {"a mistyped setting and a failed driver, page alone", true, failure, {}, {no_driver, mistyped.title}, {mistyped}},
      {"a mistyped setting and a failed driver, first install", false, failure, {},
       {old_system.title, no_driver, mistyped.title}, {mistyped}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frames = 0;
    std::vector<std::string> titles;
    host.system_check = [&](const std::string& graphics_failure) {
      std::vector<PreflightIssue> issues{old_system};
      if (!graphics_failure.empty()) issues.push_back(NoGraphicsDriverIssue(graphics_failure));
      return issues;
    };
    host.on_frame = [&](WizardModel& model, WizardDialog&) {
      if (titles.empty()) {
        for (const PreflightIssue& issue : model.preflight_issues) titles.push_back(issue.title);
      }
      if (model.page == WizardPage::Preflight) {
        model.AcceptPreflight();
      } else {
        model.finished = true;
      }
    };
    std::optional<InstallRecord> record;
    if (c.record) record = Record(folder / "game");
    const WizardPhaseResult result = RunWizardPhaseWith(
        host, WizardPhaseInput{{}, record, {c.record ? InstallHealth::kHealthy : InstallHealth::kNotInstalled, ""},
                               nullptr, false, false, c.failure, c.record, c.findings, c.settings});
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(result.go_on_without_graphics, !c.failure.empty()) << "only a failed driver is replaced by null";
    if (c.record) {
      EXPECT_TRUE(result.record.has_value());
    }
  }
}

// "Use Vulkan" on the page keeps the Vulkan driver in the settings file and
// asks for a start again; the wizard hands back no record to launch.
TEST_F(WizardPhaseTest, UseVulkanKeepsTheChoiceAndStartsAgain) {
  qel::gpu::GraphicsOptions graphics;
  ASSERT_TRUE(registry->Register(graphics));
  ASSERT_TRUE(graphics.driver.SetText(qel::kLayerPlayer, "d3d12"));
  const PreflightIssue offer = VulkanOfferIssue("qelgpu-xenos-d3d12.so", "no adapter", false);
  host.on_frame = [&](WizardModel& model, WizardDialog&) {
    if (model.page == WizardPage::Preflight) model.TakePreflightAction(offer.action);
  };
  const WizardPhaseResult result = RunWizardPhaseWith(
      host, WizardPhaseInput{{}, Record(folder / "game"), {InstallHealth::kHealthy, ""}, nullptr, false, false,
                             "It tried the d3d12 graphics driver (qelgpu-xenos-d3d12.so): no adapter.", true, {offer}});
  EXPECT_TRUE(result.restart);
  EXPECT_FALSE(result.record) << "nothing launches before the start again";
  EXPECT_FALSE(result.go_on_without_graphics);
  EXPECT_EQ(graphics.driver.Get(), "vulkan");
  std::ifstream saved(settings_file);
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("driver = \"vulkan\""), std::string::npos) << text;

  // Past the page with "Try anyway", nothing changes.
  frames = 0;
  ASSERT_TRUE(graphics.driver.SetText(qel::kLayerPlayer, "d3d12"));
  host.on_frame = [&](WizardModel& model, WizardDialog&) {
    if (model.page == WizardPage::Preflight) model.AcceptPreflight();
  };
  const WizardPhaseResult tried = RunWizardPhaseWith(
      host, WizardPhaseInput{{}, Record(folder / "game"), {InstallHealth::kHealthy, ""}, nullptr, false, false,
                             "It tried the d3d12 graphics driver (qelgpu-xenos-d3d12.so): no adapter.", true, {offer}});
  EXPECT_FALSE(tried.restart);
  EXPECT_TRUE(tried.go_on_without_graphics);
  EXPECT_EQ(graphics.driver.Get(), "d3d12");
}

// What the start could not do with its log reaches the dialog's pages.
TEST_F(WizardPhaseTest, TheLogsNoteReachesThePages) {
  WizardPhaseInput input{{}, Record(folder / "game"), {InstallHealth::kHealthy, ""}, nullptr, true, false};
  input.log_note = "No log of this run could be written (x).";
  qel::testing::LogCapture capture;
  (void)RunWizardPhaseWith(host, std::move(input));
  EXPECT_EQ(capture.Count(qel::log::kInfo, {"wizard: every page says of the log: No log of this run could be written (x)."}),
            1);
}

TEST_F(WizardPhaseTest, WithNoWindowAGraphicsDriverThatFailedIsLoggedAndTheStartGoesOn) {
  host.show_without_window = false;
  // What the player changed is saved without a window too.
  ASSERT_TRUE(UpdaterSettings::Instance().check_on_startup.SetText(qel::kLayerPlayer, "false"));
  qel::testing::LogCapture capture;
  const WizardPhaseResult result = RunWizardPhaseWith(
      host, WizardPhaseInput{{}, Record(folder / "game"), {InstallHealth::kHealthy, ""}, nullptr, false, false,
                             "It tried the vulkan graphics driver (qelgpu-xenos-vulkan.so): no device.", true});
  ASSERT_TRUE(result.record);
  EXPECT_EQ(result.record->game_path, folder / "game");
  EXPECT_FALSE(result.go_on_without_graphics) << "nobody chose the null driver";
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(capture.Count(qel::log::kError, {"launcher: the game found no graphics driver. It tried the vulkan"}), 1);
  EXPECT_NE(qel::testing::ReadFile(settings_file).find("check_on_startup = false"), std::string::npos);
}

TEST_F(WizardPhaseTest, AWizardThatPreparedShadersLogsItsResultOnceAndSaysSo) {
  struct Case {
    bool prepared;
    int logged;
  };
  for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(c.prepared);
    frames = 0;
    host.on_frame = [&](WizardModel& model, WizardDialog&) {
      model.shader_prep_ran = c.prepared;
      model.shader_result.state = ShaderPrepState::kPrepared;
      model.final_record = Record(folder / "installed");
      model.finished = true;
    };
    qel::testing::LogCapture capture;
    const WizardPhaseResult result =
        RunWizardPhaseWith(host, WizardPhaseInput{{}, std::nullopt, {InstallHealth::kNotInstalled, ""}, nullptr});
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.prepared_shaders, c.prepared) << "the main flow prepares only when the wizard did not";
    EXPECT_EQ(capture.Count(qel::log::kInfo, {"shaders: prepared ("}), c.logged);
  }
}

// The wizard on a real window: a picker still open when the window closes
// is closed with it.
class WindowedWizardPhaseTest : public testing::WindowedDialogTest {
 protected:
  void SetUp() override {
    WindowedDialogTest::SetUp();
    if (!harness_) return;
    ASSERT_TRUE(registry->Register(InstallerSettings::Instance()));
    ASSERT_TRUE(registry->Register(UpdaterSettings::Instance()));
  }
  void TearDown() override {
    SetPickerProgram("");
    WindowedDialogTest::TearDown();
  }
  // The wizard's host on the harness's window, with an empty mount table.
  WizardPhaseHost WindowHost() {
    qel::testing::WriteFile(folder / "mounts", "");
    WizardPhaseHost host;
    host.ui = &harness_->ui;
    host.mount_table = folder / "mounts";
    host.claim_window = [] {};
    return host;
  }
  qel::testing::ScopedSettingsRegistry registry;
};

TEST_F(WindowedWizardPhaseTest, APickerOpenWhenTheWindowClosesIsClosed) {
#ifdef _WIN32
  GTEST_SKIP() << "the picker stand-in is a shell script run by the Linux picker process; the Windows picker is the system dialog";
#else
  const std::filesystem::path pid_file = folder / "picker.pid";
  const std::filesystem::path script = folder / "picker.sh";
  std::ofstream(script) << "#!/bin/sh\necho $$ > '" << pid_file.string() << "'\nexec sleep 60\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  SetPickerProgram(script.string());

  WizardPhaseHost host = WindowHost();
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  bool clicked = false;
  host.run_frame = [&] {
    harness_->Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The window closes once the picker runs.
    return !std::filesystem::exists(pid_file) && Clock::now() < deadline;
  };
  host.on_frame = [&](WizardModel& model, WizardDialog&) {
    const std::vector<LoggedItem> items = log.Take();
    if (clicked || model.page != WizardPage::Welcome) return;
    if (const LoggedItem* find = ItemLog::Find(items, "Find my game file...")) {
      testing::DialogHarness::Click(static_cast<int>((find->min_x + find->max_x) / 2),
                                    static_cast<int>((find->min_y + find->max_y) / 2));
      clicked = true;
    }
  };
  const WizardPhaseResult result =
      RunWizardPhaseWith(host, WizardPhaseInput{{}, std::nullopt, {InstallHealth::kNotInstalled, ""}, nullptr});
  EXPECT_FALSE(result.record);
  ASSERT_TRUE(clicked);
  ASSERT_TRUE(std::filesystem::exists(pid_file)) << "the picker never ran";
  const pid_t pid = std::stoi(qel::testing::ReadFile(pid_file));
  const auto gone_by = Clock::now() + std::chrono::seconds(60);
  while (::kill(pid, 0) == 0 && Clock::now() < gone_by) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(::kill(pid, 0), 0) << "the picker is still running";
#endif
}

TEST_F(WindowedWizardPhaseTest, WithNoPickerAtAllTheButtonLeadsToTheTypedPath) {
#ifdef _WIN32
  // A file dialog class that isn't there, as on a system without the dialog.
  static constexpr GUID kNoSuchDialog = {0x5f0e6a1c, 0x3b7d, 0x4e21, {0x9a, 0x4c, 0x1d, 0x2e, 0x6b, 0x70, 0x88, 0x13}};
  SetPickerDialogClass(&kNoSuchDialog);
  struct SystemDialogBack {
    ~SystemDialogBack() { SetPickerDialogClass(nullptr); }
  } system_dialog_back;
#else
  // No session bus for a portal, and no picker program installed.
  qel::testing::ScopedEnvironment environment;
  environment.Set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  environment.Set("XDG_RUNTIME_DIR", folder.path().string());
  SetPickerWays({true, {(folder / "zenity").string(), (folder / "kdialog").string()}});
#endif

  WizardPhaseHost host = WindowHost();
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  bool clicked = false;
  bool said = false;
  host.run_frame = [&] {
    harness_->Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !said && Clock::now() < deadline;
  };
  host.on_frame = [&](WizardModel& model, WizardDialog&) {
    const std::vector<LoggedItem> items = log.Take();
    if (model.page != WizardPage::Welcome) return;
    if (clicked) {
      said = ItemLog::Find(items, "typed path 1") &&
             std::any_of(items.begin(), items.end(), [](const LoggedItem& item) {
               return item.label.starts_with("No file window can open here");
             });
    } else if (const LoggedItem* find = ItemLog::Find(items, "Find my game file...")) {
      testing::DialogHarness::Click(static_cast<int>((find->min_x + find->max_x) / 2),
                                    static_cast<int>((find->min_y + find->max_y) / 2));
      clicked = true;
    }
  };
  (void)RunWizardPhaseWith(host, WizardPhaseInput{{}, std::nullopt, {InstallHealth::kNotInstalled, ""}, nullptr});
  ASSERT_TRUE(clicked);
  EXPECT_TRUE(said) << "the page never said that no file window can open";
}

// "How do I get my game file?", or a finding's link, where no browser opens
// the page: the page says so under the link, with the page's address in a
// field to copy.
TEST_F(WindowedWizardPhaseTest, APageNoBrowserOpensIsGivenAsAnAddressUnderItsLink) {
  const struct {
    WizardPage page;
    std::string link;  // the control pressed
    std::string address;
    std::vector<PreflightIssue> findings;
  } cases[] = {
      {WizardPage::Welcome, "How do I get my game file?", std::string(build::kGameFileHelpUrl), {}},
      {WizardPage::Preflight, "How to fix it", "https://help.example/settings",
       {{1, "A setting can't be used", "Read on.", "https://help.example/settings", "How to fix it"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    WizardPhaseHost host = WindowHost();
    std::vector<std::string> asked;
    host.open_link = [&](std::string_view link) {
      asked.emplace_back(link);
      return false;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool clicked = false;
    std::vector<LoggedItem> shown;
    host.run_frame = [&] {
      harness_->Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return shown.empty() && Clock::now() < deadline;
    };
    const std::string address = "address " + c.address;
    host.on_frame = [&](WizardModel& model, WizardDialog&) {
      std::vector<LoggedItem> items = log.Take();
      if (model.page != c.page) return;
      if (clicked) {
        if (ItemLog::Find(items, address)) shown = std::move(items);
      } else if (const LoggedItem* link = ItemLog::Find(items, c.link)) {
        testing::DialogHarness::Click(static_cast<int>((link->min_x + link->max_x) / 2),
                                      static_cast<int>((link->min_y + link->max_y) / 2));
        clicked = true;
      }
    };
    WizardPhaseInput input{{}, std::nullopt, {InstallHealth::kNotInstalled, ""}, nullptr};
    input.setting_findings = c.findings;
    (void)RunWizardPhaseWith(host, input);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(asked, std::vector<std::string>{c.address});
    ASSERT_FALSE(shown.empty()) << "the page never showed the address";
    EXPECT_NE(ItemLog::Find(shown, std::string(ThisPlatformTexts().link_not_opened)), nullptr);
    EXPECT_NE(ItemLog::Find(shown, "Copy the address"), nullptr);
  }
}

TEST(DriveWatchTest, SetsTheFlagOnceForEachChangeAndStopsWhenRemoved) {
  qel::testing::TempFolder folder;
  const auto table = folder / "mounts";
  qel::testing::WriteFile(table, "a\n");
  DriveWatch watch(table);
  watch.Install();
  std::this_thread::sleep_for(DriveWatch::kInterval * 2);
  EXPECT_FALSE(watch.TakeChange()) << "an unchanged table";
  qel::testing::WriteFile(table, "a\nb\n");
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!watch.drives_changed && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(watch.TakeChange());
  EXPECT_FALSE(watch.TakeChange());
  watch.Remove();
  EXPECT_FALSE(watch.Installed());
  qel::testing::WriteFile(table, "c\n");
  std::this_thread::sleep_for(DriveWatch::kInterval * 2);
  EXPECT_FALSE(watch.TakeChange()) << "no watch after Remove";
}

#ifdef _WIN32
// The program's window is told of devices that come and go: a volume that
// arrived or went is a change, nothing else is, and the window's other
// messages still reach it.
TEST(DriveWatchTest, AVolumeThatArrivesOrGoesIsSeenInTheWindowsMessages) {
  HWND window = ::CreateWindowExW(0, L"STATIC", L"before", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (window == nullptr) GTEST_SKIP() << "no window system: no window can be made here";
  struct Case {
    const char* name;
    WPARAM event;
    DWORD device;  // 0: no device header
    bool change;
  };
  const Case cases[] = {
      {"a volume arrived", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, true},
      {"a volume went", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, true},
      {"a port arrived", DBT_DEVICEARRIVAL, DBT_DEVTYP_PORT, false},
      {"a volume may go", DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_VOLUME, false},
      {"an arrival without a device", DBT_DEVICEARRIVAL, 0, false},
      {"the devices changed", DBT_DEVNODES_CHANGED, 0, false},
  };
  DriveWatch watch({}, window);
  watch.Install();
  ASSERT_TRUE(watch.Installed());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DEV_BROADCAST_VOLUME header{};
    header.dbcv_size = sizeof(header);
    header.dbcv_devicetype = c.device;
    ::SendMessageW(window, WM_DEVICECHANGE, c.event, c.device != 0 ? reinterpret_cast<LPARAM>(&header) : 0);
    EXPECT_EQ(watch.TakeChange(), c.change);
  }
  ::SetWindowTextW(window, L"after");
  wchar_t text[16] = {};
  ::GetWindowTextW(window, text, 16);
  EXPECT_EQ(std::wstring(text), L"after") << "the window's own messages";
  watch.Remove();
  EXPECT_FALSE(watch.Installed());
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof(volume);
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
  EXPECT_FALSE(watch.TakeChange()) << "no watch after Remove";
  ::DestroyWindow(window);
}
#else
// The process's own mount table, whose size /proc reports as 0: a mount made
// while the watch runs is seen. (Windows tells of volumes through the
// program's window instead.)
TEST(DriveWatchTest, SeesAMountInTheProcessMountTable) {
#ifdef __linux__
  // A mount table of this test's own, so that mounts made by tests running
  // beside it do not read as changes of an unchanged table.
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "this machine refuses a mount namespace of the test's own";
  }
#endif
  qel::testing::TempFolder folder;
  std::filesystem::create_directories(folder / "from");
  std::filesystem::create_directories(folder / "to");
  DriveWatch watch;
  watch.Install();
  std::this_thread::sleep_for(DriveWatch::kInterval * 2);
  EXPECT_FALSE(watch.TakeChange()) << "an unchanged table";
  test::ScopedMount mount("--bind '" + (folder / "from").string() + "' '" + (folder / "to").string() + "'",
                          folder / "to");
  if (!mount.mounted) GTEST_SKIP() << "this machine refuses bind mounts";
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!watch.drives_changed && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(watch.TakeChange());
}
#endif

TEST(ResetSettingTest, AnUnknownKeyIsLoggedAndIgnored) {
  qel::testing::ScopedSettingsRegistry registry;
  qel::testing::LogCapture capture;
  ResetSetting("installer.no_such_key");
  EXPECT_EQ(capture.Count(qel::log::kWarning, {"couldn't reset installer.no_such_key"}), 1);
}

}  // namespace
}  // namespace corvale::launcher
