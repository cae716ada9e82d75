// The wizard model's pages, transitions and edge cases, run headless.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "launcher/install/folders.h"
#include "launcher/install/hash.h"
#include "launcher/install/journal.h"
#include "launcher/wizard/tests/wizard_fixture.h"

namespace corvale::launcher {
namespace {

using namespace test;

InstallRecord CopyRecord(const fs::path& game_path, const fs::path& source, int64_t files) {
  InstallRecord record;
  record.kind = InstallKind::kCopy;
  record.game_path = game_path;
  record.source = source;
  record.manifest_id = testing::TestGameManifest().id;
  record.files = files;
  record.bytes = files * 1000;
  return record;
}

TEST_F(WizardTest, TheStartPageAndNoticeFollowTheInstallCheck) {
  struct Row {
    InstallHealth health;
    int64_t files;  // of a previous Copy record; -1: none
    WizardPage page;
    std::string title;
    std::string text;
    bool repair;
  };
  const Row rows[] = {
      {InstallHealth::kHealthy, -1, WizardPage::Welcome, "", "", false},
      {InstallHealth::kNotInstalled, -1, WizardPage::Welcome, "", "", false},
      {InstallHealth::kGameMissing, 3, WizardPage::Welcome, "The game files can't be found.",
       "Gone. Choose them again, or install from your disc again.", false},
      {InstallHealth::kNeedsChecking, 3, WizardPage::Welcome, "The installed game files need checking.",
       "Changed. Choose your disc image or folder to install again.", false},
      {InstallHealth::kInterrupted, -1, WizardPage::Welcome, "", "", false},
      {InstallHealth::kInterrupted, 0, WizardPage::Unfinished, "", "", false},
      {InstallHealth::kInterrupted, 5, WizardPage::Unfinished, "", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.health) * 100 + row.files);
    std::optional<InstallRecord> previous;
    if (row.files >= 0) previous = CopyRecord(temp / "Games", temp / "game.iso", row.files);
    const std::string message = row.health == InstallHealth::kGameMissing ? "Gone." : "Changed.";
    auto model = MakeModel(row.health, previous, message);
    EXPECT_EQ(model->page, row.page);
    EXPECT_EQ(model->page_generation, row.page == WizardPage::Welcome ? 0u : 1u);
    EXPECT_EQ(model->notice_title, row.title);
    EXPECT_EQ(model->notice_text, row.text);
    EXPECT_EQ(model->repair, row.repair);
    EXPECT_EQ(model->target_folder, previous ? temp / "Games" : temp / "exe" / "game");
    if (row.page == WizardPage::Unfinished) {
      EXPECT_EQ(model->source_path, temp / "game.iso");
    }
  }
}

// Findings come before the page the wizard starts on, whichever it is; a
// wizard of findings only finishes past them with the install as it stood.
TEST_F(WizardTest, FindingsComeFirstAndThenTheWizardsOwnStart) {
  InstallRecord unfinished;
  unfinished.kind = InstallKind::kCopy;
  unfinished.game_path = temp / "Games";
  unfinished.source = temp / "game.iso";
  auto model = MakeModel(InstallHealth::kInterrupted, unfinished, "The installation didn't finish.");
  ASSERT_EQ(model->page, WizardPage::Unfinished);
  model->SetPreflightIssues({PreflightIssue{2, "No graphics", "", "", ""}});
  EXPECT_EQ(model->page, WizardPage::Preflight);
  model->AcceptPreflight();
  EXPECT_EQ(model->page, WizardPage::Unfinished);
  EXPECT_TRUE(model->preflight_accepted);
  EXPECT_FALSE(model->finished);

  InstallRecord installed = unfinished;
  installed.kind = InstallKind::kFolder;
  auto only = MakeModel(InstallHealth::kHealthy, installed);
  only->preflight_only = true;
  only->SetPreflightIssues({PreflightIssue{2, "No graphics", "", "", ""}});
  ASSERT_EQ(only->page, WizardPage::Preflight);
  EXPECT_FALSE(only->preflight_accepted);
  only->AcceptPreflight();
  EXPECT_TRUE(only->finished);
  EXPECT_EQ(only->final_record, installed);
}

TEST_F(WizardTest, PreflightTicketsAndOperationsOffTheirPages) {
  auto model = MakeModel();
  model->SetPreflightIssues({});
  EXPECT_EQ(model->page, WizardPage::Welcome);
  model->AcceptPreflight();
  EXPECT_EQ(model->page_generation, 0u);
  model->SetPreflightIssues({PreflightIssue{1, "Old system", "", "", ""}});
  EXPECT_EQ(model->page, WizardPage::Preflight);
  EXPECT_FALSE(model->HasBlockingIssue());
  EXPECT_EQ(model->QuitPlacement(), 1u);
  model->SetPreflightIssues({PreflightIssue{2, "No graphics", "", "", ""}});
  EXPECT_TRUE(model->HasBlockingIssue());
  EXPECT_EQ(model->QuitPlacement(), 2u);  // the page's own, beside "Try anyway"
  model->AcceptPreflight();
  EXPECT_EQ(model->page, WizardPage::Welcome);
  EXPECT_EQ(model->page_generation, 2u);

  testing::WriteTestGameFolder(temp / "game");
  const WizardTicket stale{WizardPage::Welcome, 1};
  EXPECT_FALSE(model->PickSourceForTicket(stale, temp / "game"));
  EXPECT_EQ(model->page, WizardPage::Welcome);
  EXPECT_TRUE(model->PickSourceForTicket(model->GetTicket(), temp / "game"));
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page == WizardPage::Ready; }));
  EXPECT_EQ(model->SourceIdentity(), "folder");
  EXPECT_EQ(model->mode, InstallMode::UseFolderInPlace);

  // Ready: no new source; the mode follows the source.
  model->PickSource(temp / "elsewhere");
  EXPECT_EQ(model->source_path, temp / "game");
  model->SetInstallMode(InstallMode::PlayFromImage);
  EXPECT_EQ(model->mode, InstallMode::UseFolderInPlace);
  model->install_requested = true;
  model->SetInstallMode(InstallMode::Copy);
  EXPECT_EQ(model->mode, InstallMode::Copy);
  EXPECT_FALSE(model->install_requested);
  EXPECT_FALSE(model->SetTargetForTicket(stale, temp / "x"));
  EXPECT_TRUE(model->SetTargetForTicket(model->GetTicket(), temp / "x"));
  EXPECT_EQ(model->target_folder, temp / "x");
  EXPECT_EQ(model->Finish(), "The installation isn't finished.");
  EXPECT_FALSE(model->finished);
  EXPECT_FALSE(WrittenRecord());
  model->BackToStart();
  EXPECT_EQ(model->page, WizardPage::Welcome);
  EXPECT_FALSE(model->probe);
}

TEST_F(WizardTest, AFailedProbeClearsTheResumeAndTheCheckOfAnInstalledCopy) {
  auto resuming = MakeModel(InstallHealth::kInterrupted, CopyRecord(temp / "Games", temp / "gone.iso", 0));
  resuming->Resume();
  EXPECT_TRUE(resuming->resume_after_probe);
  ASSERT_TRUE(PollUntil(*resuming, [&] { return resuming->page != WizardPage::Checking; }));
  EXPECT_EQ(resuming->page, WizardPage::Welcome);
  EXPECT_FALSE(resuming->resume_after_probe);
  EXPECT_FALSE(resuming->notice_title.empty());

  auto checking = MakeModel(InstallHealth::kHealthy);
  checking->CheckInstalledCopy(CopyRecord(temp / "gone", temp / "gone.iso", 7));
  ASSERT_TRUE(PollUntil(*checking, [&] { return checking->page != WizardPage::Checking; }));
  EXPECT_EQ(checking->page, WizardPage::Welcome);
  EXPECT_FALSE(checking->recheck_record);
  EXPECT_FALSE(checking->notice_text.empty());
}

// The way to play chosen on Ready is kept by Back: the next game file or
// folder that allows it starts with it, one that doesn't with its own.
TEST_F(WizardTest, TheWayToPlayChosenOnReadyIsKeptByBack) {
  WriteGameImage(temp / "game.iso");
  testing::WriteTestGameFolder(temp / "game");
  auto model = MakeModel();
  Pick(*model, temp / "game.iso");
  ASSERT_EQ(model->page, WizardPage::Ready);
  EXPECT_EQ(model->mode, InstallMode::Copy);
  model->SetInstallMode(InstallMode::UseFolderInPlace);  // not for an image
  EXPECT_EQ(model->mode, InstallMode::Copy);
  model->SetInstallMode(InstallMode::PlayFromImage);
  const struct {
    const char* source;
    InstallMode mode;
  } picks[] = {{"game.iso", InstallMode::PlayFromImage},
               {"game", InstallMode::UseFolderInPlace},
               {"game.iso", InstallMode::PlayFromImage}};
  for (const auto& pick : picks) {
    SCOPED_TRACE(pick.source);
    model->BackToStart();
    Pick(*model, temp / pick.source);
    ASSERT_EQ(model->page, WizardPage::Ready);
    EXPECT_EQ(model->mode, pick.mode);
  }
}

// Back leads to Welcome from the pages that offer it, the checking page
// among them, and does nothing on the others.
TEST_F(WizardTest, BackLeadsToWelcomeFromThePagesThatOfferIt) {
  for (const WizardPage page : {WizardPage::Ready, WizardPage::Damaged, WizardPage::Stopped, WizardPage::Paused,
                                WizardPage::Unfinished, WizardPage::Checking, WizardPage::Working,
                                WizardPage::ShaderPrep, WizardPage::Done, WizardPage::Preflight}) {
    SCOPED_TRACE(static_cast<int>(page));
    auto model = MakeModel();
    model->page = page;
    // What a check was to lead to (carrying on a copy, a repair) goes with it.
    model->resume_after_probe = page == WizardPage::Checking;
    model->repair_after_probe = page == WizardPage::Checking;
    model->BackToStart();
    EXPECT_FALSE(model->resume_after_probe);
    EXPECT_FALSE(model->repair_after_probe);
    EXPECT_EQ(model->notice_title, "") << "no check ran to be let go";
    const bool offered = page != WizardPage::Working && page != WizardPage::ShaderPrep && page != WizardPage::Done &&
                         page != WizardPage::Preflight;
    EXPECT_EQ(model->page, offered ? WizardPage::Welcome : page);
  }
}

// A check that waits on the system (a file on a network drive that stopped
// answering) holds up neither Back nor the wizard's end: both let it go at
// once, and what it would lead to goes with it.
TEST_F(WizardTest, BackAndTheEndLetGoOfACheckThatWaits) {
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;  // checks that reached the hold
    int ended = 0;    // checks that ended
  };
  const auto hold = std::make_shared<Hold>();
  // Waits until the test opens the hold (a minute at most, which a run that
  // lets go never nears), then checks as the wizard does.
  const auto held = [hold](const fs::path& path, const DiscManifest& manifest) {
    {
      std::unique_lock lock(hold->mutex);
      ++hold->waiting;
      hold->changed.notify_all();
      hold->changed.wait_for(lock, std::chrono::minutes(1), [&] { return hold->open; });
    }
    ProbeResult result = ProbeSource(path, manifest);
    std::lock_guard lock(hold->mutex);
    ++hold->ended;
    hold->changed.notify_all();
    return result;
  };
  const auto wait_for = [hold](const std::function<bool()>& done) {
    std::unique_lock lock(hold->mutex);
    return hold->changed.wait_for(lock, std::chrono::minutes(1), done);
  };
  const auto ended = [hold] {
    std::lock_guard lock(hold->mutex);
    return hold->ended;
  };
  WriteGameImage(temp / "game.iso");

  // Carrying on an unfinished copy: Back from its check goes to Welcome, and
  // the copy no longer carries on once a file checks out.
  auto model = MakeModel(InstallHealth::kInterrupted, CopyRecord(temp / "Games", temp / "game.iso", 0));
  model->prober = held;
  model->Resume();
  ASSERT_EQ(model->page, WizardPage::Checking);
  ASSERT_TRUE(wait_for([&] { return hold->waiting == 1; }));
  // From five seconds on (by the clock the page reads) the check is said to
  // wait.
  const int64_t started = model->probe_started_ns;
  EXPECT_FALSE(model->ProbeIsSlow(started + 4'999'999'999));
  EXPECT_TRUE(model->ProbeIsSlow(started + 5'000'000'000));
  model->BackToStart();
  EXPECT_EQ(model->page, WizardPage::Welcome);
  EXPECT_EQ(ended(), 0) << "Back waited for the check";
  EXPECT_FALSE(model->ProbeIsSlow(started + 5'000'000'000)) << "the page is Welcome";
  // Welcome says that the check was let go, where the file is and what to try.
  EXPECT_EQ(model->notice_title, "game.iso wasn't checked.");
  EXPECT_EQ(model->notice_text,
            fmt::format("The check was let go when you pressed Back: the file hadn't answered. It's in {}: if "
                        "that's a network share or a drive that has stopped answering, check that it's connected and "
                        "choose the file again, or copy the file onto this computer and choose the copy.",
                        temp.path().string()));
  model->prober = ProbeSource;
  Pick(*model, temp / "game.iso");
  EXPECT_EQ(model->page, WizardPage::Ready);
  EXPECT_FALSE(model->job);

  // Back from a check that ended, before the page took its end, says
  // nothing of one let go.
  model->BackToStart();
  model->PickSource(temp / "game.iso");
  for (int i = 0; i < 30'000 && !model->probe_task.IsReady(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(model->probe_task.IsReady());
  ASSERT_EQ(model->page, WizardPage::Checking);
  model->BackToStart();
  EXPECT_EQ(model->notice_title, "");

  // The end of the wizard (Quit) doesn't wait either.
  model->BackToStart();
  model->prober = held;
  model->PickSource(temp / "game.iso");
  ASSERT_TRUE(wait_for([&] { return hold->waiting == 2; }));
  model.reset();
  EXPECT_EQ(ended(), 0) << "the end waited for the check";

  // What the checks own is their own: they end well after the model.
  {
    std::lock_guard lock(hold->mutex);
    hold->open = true;
    hold->changed.notify_all();
  }
  EXPECT_TRUE(wait_for([&] { return hold->ended == 2; }));
}

TEST_F(WizardTest, AnImageListingTheExecutableTwiceIsRefusedBeforeAnythingIsCopied) {
  ASSERT_TRUE(testing::WriteTestGameImageWithDoubledEntry(temp / "doubled.iso"));
  auto model = MakeModel();
  Pick(*model, temp / "doubled.iso");
  EXPECT_EQ(model->page, WizardPage::Welcome);
  EXPECT_EQ(model->notice_title, "This disc image lists DEFAULT.XEX twice.");
  EXPECT_NE(model->notice_text.find("Make a new copy of the disc image"), std::string::npos) << model->notice_text;
  EXPECT_FALSE(model->probe);
  model->StartInstall();
  EXPECT_EQ(model->page, WizardPage::Welcome);
  EXPECT_FALSE(fs::exists(DefaultGameFolder(paths)));
}

// One byte of a game file inside the image is damaged: the first copy finds
// the file different; "Try again" copies it again from the same image and
// finds it different again, which says that the image is what is damaged.
TEST_F(WizardTest, AFileDifferentTwiceFromOneImageSaysTheImageIsDamaged) {
  testing::XdvdfsWriter writer;
  for (const testing::TestGameFile& file : testing::TestGameFiles()) {
    std::vector<uint8_t> bytes = file.bytes;
    if (file.path == "Movies/Intro.wmv") bytes[100] ^= 0x01;
    writer.AddFile(file.path, std::move(bytes));
  }
  ASSERT_TRUE(writer.Write(temp / "flipped.iso"));
  auto model = MakeModel();
  Pick(*model, temp / "flipped.iso");
  Install(*model, temp / "Games");
  ASSERT_EQ(model->page, WizardPage::Damaged);
  EXPECT_EQ(model->job_result.mismatched, std::vector<std::string>{"Movies/Intro.wmv"});
  EXPECT_TRUE(model->damaged_in_image.empty()) << "once may be the copy's fault";
  model->Resume();
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Working; }));
  ASSERT_EQ(model->page, WizardPage::Damaged);
  EXPECT_EQ(model->damaged_in_image, std::vector<std::string>{"Movies/Intro.wmv"});

  // Another image (the same with the file sound) starts afresh.
  model->BackToStart();
  ASSERT_TRUE(testing::WriteTestGameImage(temp / "good.iso"));
  Pick(*model, temp / "good.iso");
  Install(*model, temp / "Games2");
  EXPECT_EQ(model->page, WizardPage::Done);
}

TEST_F(WizardTest, AFolderPlayedInPlaceIsCheckedRecordedAndNeverOffered) {
  testing::WriteTestGameFolder(temp / "game");
  auto model = MakeModel();
  Pick(*model, temp / "game");
  Install(*model, "");
  ASSERT_EQ(model->page, WizardPage::Done);
  EXPECT_FALSE(model->shader_prep_ran);
  EXPECT_FALSE(model->SourceRemovalOffer());
  model->remove_source = true;
  EXPECT_EQ(model->Finish(), "");
  EXPECT_TRUE(model->finished);
  const std::optional<InstallRecord> record = WrittenRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->kind, InstallKind::kFolder);
  EXPECT_EQ(record->game_path, temp / "game");
  EXPECT_TRUE(fs::exists(temp / "game" / "default.xex"));
}

TEST_F(WizardTest, CheckingAnInstalledCopyThatIsDamagedAndAcceptedRewritesOnlyTheFindings) {
  testing::WriteTestGameFolder(temp / "game");
  WriteFile(temp / "game" / "Sounds" / "Music.xwb", std::string(204811, 'x'));
  InstallRecord installed;
  installed.kind = InstallKind::kFolder;
  installed.game_path = temp / "game";
  installed.source = temp / "game";
  installed.manifest_id = manifest.id;
  installed.files = 8;
  installed.bytes = 404570;
  installed.installed_at = "2020-01-02T03:04:05Z";
  auto model = MakeModel(InstallHealth::kHealthy, installed);
  model->CheckInstalledCopy(installed);
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Checking && model->page != WizardPage::Working; }));
  ASSERT_EQ(model->page, WizardPage::Damaged);
  model->InstallAnyway();
  ASSERT_EQ(model->page, WizardPage::Done);
  EXPECT_FALSE(model->SourceRemovalOffer());
  EXPECT_EQ(model->Finish(), "");
  EXPECT_TRUE(model->finished);
  InstallRecord expected = installed;
  expected.mismatched = {"Sounds/Music.xwb"};
  expected.override_accepted = true;
  EXPECT_EQ(WrittenRecord(), expected);
  EXPECT_EQ(model->final_record, expected);
}

// Damage a check of the installed game finds stays in the record until the
// player settles it, so that a wizard quit on the Damaged page (or after
// "Back") does not leave a record the next start plays without a word.
TEST_F(WizardTest, DamageFoundInAnInstalledCopyIsRecordedUntilItIsSettled) {
  struct Row {
    const char* name;
    bool accepted_before;  // the record already accepts the damaged file
    std::function<void(WizardModel&)> then;
    InstallHealth health;  // at the next start
    std::vector<std::string> mismatched;
    bool override_accepted;
  };
  const fs::path game = temp / "game";
  const std::string music = "Sounds/Music.xwb";
  const auto settle = [](WizardModel& model) {
    ASSERT_TRUE(PollUntil(model, [&] { return model.page != WizardPage::Working; }));
    ASSERT_EQ(model.page, WizardPage::Done);
  };
  const std::vector<Row> rows = {
      {"quit on the Damaged page", false, [](WizardModel&) {}, InstallHealth::kNeedsChecking, {music}, false},
      {"back to the start, then quit", false, [](WizardModel& m) { m.BackToStart(); }, InstallHealth::kNeedsChecking,
       {music}, false},
      {"installed anyway, closed on the last page", false, [](WizardModel& m) { m.InstallAnyway(); },
       InstallHealth::kHealthy, {music}, true},
      {"repaired and checked again", false,
       [&](WizardModel& m) {
         testing::WriteTestGameFolder(game);
         m.Resume();
         settle(m);
       },
       InstallHealth::kHealthy, {}, false},
      {"the same damage accepted before", true, [](WizardModel&) {}, InstallHealth::kHealthy, {music}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(game);
    testing::WriteTestGameFolder(game);
    WriteFile(game / music, std::string(204811, 'x'));
    InstallRecord installed;
    installed.kind = InstallKind::kFolder;
    installed.game_path = game;
    installed.source = game;
    installed.manifest_id = manifest.id;
    installed.files = 8;
    installed.bytes = 404570;
    if (row.accepted_before) {
      installed.override_accepted = true;
      installed.mismatched = {music};
    }
    ASSERT_TRUE(installed.WriteInstallRecord(InstallRecordPath(paths)));
    auto model = MakeModel(InstallHealth::kHealthy, installed);
    model->CheckInstalledCopy(installed);
    ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Checking && model->page != WizardPage::Working; }));
    ASSERT_EQ(model->page, WizardPage::Damaged);
    row.then(*model);
    model.reset();  // the window closed without Play
    const std::optional<InstallRecord> written = WrittenRecord();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->mismatched, row.mismatched);
    EXPECT_EQ(written->override_accepted, row.override_accepted);
    EXPECT_EQ(written->installed_at, installed.installed_at);
    const InstallCheck next_start = CheckInstall(written, manifest);
    EXPECT_EQ(next_start.health, row.health);
    if (row.health == InstallHealth::kNeedsChecking) {
      EXPECT_EQ(next_start.message, "Some game files were damaged or missing when they were last checked.");
    }
  }
}

// A copy installed from a disc image, with one byte of an installed file
// flipped: its record, and the write time every installed file is set back
// to.
class DamagedCopyTest : public WizardTest {
 protected:
  void SetUp() override {
    WriteGameImage(image);
    auto installer = CopiedFromImage(image);
    ASSERT_EQ(installer->Finish(), "");
    installer.reset();
    ASSERT_TRUE(WrittenRecord());
    installed = *WrittenRecord();
    std::string bytes = ReadFile(game / damaged);
    bytes[1000] ^= 0x10;
    WriteFile(game / damaged, bytes);
    // An hour back, in whole seconds of 100 ns ticks.
    old_time = (LastWriteTicks(game / "default.xex") / 10'000'000 - 3600) * 10'000'000;
    for (const ManifestFile& file : manifest.Files()) ASSERT_EQ(SetLastWriteTicks(game / file.path, old_time), "");
  }

  // A check of the installed copy, up to its Damaged page.
  std::unique_ptr<WizardModel> CheckedCopy() {
    auto model = MakeModel(InstallHealth::kHealthy, installed);
    model->CheckInstalledCopy(installed);
    EXPECT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Checking && model->page != WizardPage::Working; }));
    EXPECT_EQ(model->page, WizardPage::Damaged);
    return model;
  }

  const fs::path image = temp / "Downloads" / "game.iso";
  const fs::path game = temp / "Games";
  const std::string damaged = "Sounds/Music.xwb";
  InstallRecord installed;
  int64_t old_time = 0;
};

// The check offers the repair from the image the record names; the repair
// checks that image, copies only the damaged file again, checked as an
// install is, and the next start is healthy.
TEST_F(DamagedCopyTest, IsRepairedFromTheImageItWasInstalledFrom) {
  auto model = CheckedCopy();
  EXPECT_EQ(model->job_result.mismatched, std::vector<std::string>{damaged});
  EXPECT_EQ(model->repair_source, image);
  EXPECT_EQ(model->game_folder_unwritable, "");
  model->RepairFromSource();
  EXPECT_EQ(model->page, WizardPage::Checking);
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Checking && model->page != WizardPage::Working; }));
  ASSERT_EQ(model->page, WizardPage::Done) << model->job_result.message;
  EXPECT_FALSE(model->recheck_record);
  EXPECT_TRUE(model->job_result.mismatched.empty());
  EXPECT_EQ(model->job_result.files, manifest.Files().size());
  ASSERT_EQ(model->Finish(), "");
  const std::optional<InstallRecord> written = WrittenRecord();
  ASSERT_TRUE(written);
  EXPECT_EQ(written->kind, InstallKind::kCopy);
  EXPECT_EQ(written->game_path, game);
  EXPECT_EQ(written->source, image);
  EXPECT_EQ(written->files, installed.files);
  EXPECT_EQ(written->bytes, installed.bytes);
  const InstallCheck next_start = CheckInstall(written, manifest);
  EXPECT_EQ(next_start.health, InstallHealth::kHealthy) << next_start.message;
  for (const ManifestFile& file : manifest.Files()) {
    EXPECT_EQ(LastWriteTicks(game / file.path) == old_time, file.path != damaged) << file.path << " copied again";
  }
  const std::string repaired = ReadFile(game / damaged);
  EXPECT_TRUE(manifest.Find(damaged)->Accepts(Xxh128({reinterpret_cast<const uint8_t*>(repaired.data()), repaired.size()})));
}

// A check that found damage, and the wizard left on its page: the next start
// offers what the check found, as it found it (the repair from the image, or,
// with the image gone, a check again), and "Play anyway" plays the copy as it
// is from there.
TEST_F(DamagedCopyTest, TheNextStartOffersWhatTheLastCheckFound) {
  const struct Case {
    const char* name;
    bool image_there;
    std::function<void(WizardModel&)> then;
    WizardPage page;             // where that leads
    InstallHealth after;         // the start after that, once Play was pressed
  } cases[] = {
      {"play anyway",
       true,
       [&](WizardModel& m) {
         m.InstallAnyway();
         // Written at once: a window closed before Play plays the copy too.
         EXPECT_EQ(CheckInstall(WrittenRecord(), manifest).health, InstallHealth::kHealthy);
       },
       WizardPage::Done, InstallHealth::kHealthy},
      {"repair", true, [](WizardModel& m) { m.RepairFromSource(); }, WizardPage::Done, InstallHealth::kHealthy},
      {"check again", false, [](WizardModel& m) { m.Resume(); }, WizardPage::Damaged, InstallHealth::kNeedsChecking},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!fs::exists(image)) WriteGameImage(image);
    WriteFile(game / damaged, std::string(fs::file_size(game / damaged), 'x'));
    ASSERT_TRUE(installed.WriteInstallRecord(InstallRecordPath(paths)));
    CheckedCopy().reset();  // quit on the Damaged page
    if (!c.image_there) fs::remove(image);
    const std::optional<InstallRecord> left = WrittenRecord();
    const InstallCheck start = CheckInstall(left, manifest);
    ASSERT_EQ(start.health, InstallHealth::kNeedsChecking);
    EXPECT_TRUE(start.recorded_damage);
    auto model = std::make_unique<WizardModel>(manifest, paths, left, start);
    model->free_space_override = [](const fs::path&) { return std::optional<uint64_t>(100 * kGiB); };
    ASSERT_EQ(model->page, WizardPage::Damaged);
    EXPECT_TRUE(model->damage_from_record);
    EXPECT_EQ(model->job_result.mismatched, std::vector<std::string>{damaged});
    EXPECT_EQ(model->repair_source, c.image_there ? image : fs::path());
    // Only that page takes its "Play anyway".
    model->page = WizardPage::Welcome;
    model->InstallAnyway();
    EXPECT_EQ(model->page, WizardPage::Welcome);
    model->page = WizardPage::Damaged;
    c.then(*model);
    ASSERT_TRUE(PollUntil(*model, [&] {
      return model->page != WizardPage::Checking && model->page != WizardPage::Working &&
             model->page != WizardPage::Welcome;
    }));
    ASSERT_EQ(model->page, c.page) << model->job_result.message;
    if (c.page == WizardPage::Damaged) {
      EXPECT_FALSE(model->damage_from_record) << "this check's own findings";
    }
    if (c.page == WizardPage::Done) {
      ASSERT_EQ(model->Finish(), "");
    }
    EXPECT_EQ(CheckInstall(WrittenRecord(), manifest).health, c.after);
  }
  // Files missing are shown as the record lists them; Back leaves the page
  // and its findings, after which nothing checks the copy again.
  InstallRecord missing = installed;
  missing.missing = {"Movies/Intro.wmv"};
  WizardModel with_missing(manifest, paths, missing, CheckInstall(missing, manifest));
  EXPECT_EQ(with_missing.job_result.missing, missing.missing);
  with_missing.BackToStart();
  EXPECT_EQ(with_missing.page, WizardPage::Welcome);
  with_missing.Resume();
  EXPECT_EQ(with_missing.page, WizardPage::Welcome);
  // A check that is not of recorded damage, or recorded damage without a
  // record, opens no such page.
  const InstallCheck unfinished{InstallHealth::kNeedsChecking, "The installation didn't finish."};
  EXPECT_EQ(WizardModel(manifest, paths, installed, unfinished).page, WizardPage::Welcome);
  const InstallCheck recorded{InstallHealth::kNeedsChecking, "damaged", true};
  EXPECT_EQ(WizardModel(manifest, paths, std::nullopt, recorded).page, WizardPage::Welcome);
}

// An image damaged in the same file: the repair copies nothing of it and
// leaves the copy, its marker and its record as the check left them, so that
// a start after the window closed asks about the damage again, as it would
// have before the repair; "Install anyway" then plays the copy as it is.
TEST_F(DamagedCopyTest, FromAnImageDamagedAlikeLeavesTheCopyAsItWas) {
  ASSERT_TRUE(testing::WriteDamagedTestGameImage(image, damaged));
  const std::string before = ReadFile(game / damaged);
  const std::string marker = ReadFile(game / std::string(kInstallMarkerName));
  auto model = CheckedCopy();
  model->RepairFromSource();
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Checking && model->page != WizardPage::Working; }));
  ASSERT_EQ(model->page, WizardPage::Damaged) << model->job_result.message;
  EXPECT_EQ(model->job_result.mismatched, std::vector<std::string>{damaged});
  EXPECT_TRUE(model->repair);
  EXPECT_TRUE(model->repair_source.empty()) << "the repair has just copied from it";
  EXPECT_EQ(ReadFile(game / damaged), before);
  EXPECT_EQ(LastWriteTicks(game / damaged), old_time);
  EXPECT_EQ(ReadFile(game / std::string(kInstallMarkerName)), marker);
  const std::optional<InstallRecord> left = WrittenRecord();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->mismatched, std::vector<std::string>{damaged});
  EXPECT_EQ(left->files, installed.files);
  const InstallCheck next_start = CheckInstall(left, manifest);
  EXPECT_EQ(next_start.health, InstallHealth::kNeedsChecking);
  EXPECT_EQ(next_start.message, "Some game files were damaged or missing when they were last checked.");

  model->InstallAnyway();
  ASSERT_EQ(model->page, WizardPage::Done) << model->job_result.message;
  ASSERT_EQ(model->Finish(), "");
  EXPECT_EQ(CheckInstall(WrittenRecord(), manifest).health, InstallHealth::kHealthy)
      << CheckInstall(WrittenRecord(), manifest).message;
}

// A repair stopped before it copied anything leaves the record as the check
// wrote it (the copy's damage noted), with the marker: the next start asks
// about the damage as before.
TEST_F(DamagedCopyTest, ARepairStoppedLeavesTheRecordAsTheCheckWroteIt) {
  const std::string marker = ReadFile(game / std::string(kInstallMarkerName));
  auto model = CheckedCopy();
  // The job waits at its free-space question until the player has pressed
  // Cancel.
  std::atomic<bool> cancelled{false};
  model->free_space_override = [&cancelled](const fs::path&) {
    while (!cancelled.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::optional<uint64_t>(100ull << 30);
  };
  model->RepairFromSource();
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page == WizardPage::Working; }));
  model->CancelJob();
  cancelled.store(true);
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Working; }));
  ASSERT_EQ(model->page, WizardPage::Paused);
  const std::optional<InstallRecord> left = WrittenRecord();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->mismatched, std::vector<std::string>{damaged});
  EXPECT_EQ(ReadFile(game / std::string(kInstallMarkerName)), marker);
  EXPECT_EQ(CheckInstall(left, manifest).health, InstallHealth::kNeedsChecking);
}

// Without the image there is nothing to repair from; from a folder that
// can't be changed nothing can be copied, and the page says why (as a user
// without the right to change it: root may change any folder).
TEST_F(DamagedCopyTest, OffersNoRepairWithoutItsImageOrInAFolderThatCannotBeChanged) {
  fs::rename(image, temp / "moved.iso");
  {
    auto model = CheckedCopy();
    EXPECT_TRUE(model->repair_source.empty());
    EXPECT_EQ(model->game_folder_unwritable, "");
    model->RepairFromSource();
    EXPECT_EQ(model->page, WizardPage::Damaged) << "nothing to repair from";
  }
  fs::rename(temp / "moved.iso", image);
#ifndef _WIN32
  // The check, its record and the answer in folders the other user reaches.
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(paths.config_folder, fs::perms::all);
  fs::permissions(game, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path answer = paths.config_folder / "answer.txt";
  const int end = RunInChild(
      [&] {
        auto model = CheckedCopy();
        WriteFile(answer, model->repair_source.string() + "|" + model->game_folder_unwritable);
        return model->page == WizardPage::Damaged ? 0 : 4;
      },
      geteuid() == 0 ? std::optional<uid_t>(kUnprivilegedUid) : std::nullopt);
  fs::permissions(game, fs::perms::owner_all, fs::perm_options::add);
  ASSERT_EQ(end, 0);
  EXPECT_EQ(ReadFile(answer), "|Permission denied");
#endif
}

// A damaged copy accepted with "Install anyway" whose window closes on the
// last page leaves the early record: the next start does not count the
// install until it is checked again. With Play the record is the final one.
TEST_F(WizardTest, ACopyAcceptedWithProblemsCountsOnlyOnceItsRecordIsWritten) {
  testing::WriteTestGameFolder(temp / "source");
  WriteFile(temp / "source" / "Sounds" / "Music.xwb", std::string(204811, 'x'));
  auto model = MakeModel();
  Pick(*model, temp / "source");
  model->SetInstallMode(InstallMode::Copy);
  Install(*model, temp / "Games");
  ASSERT_EQ(model->page, WizardPage::Damaged);
  // Before the accepted install's marker and record, the pending record
  // names an unfinished install.
  const InstallCheck pending = CheckInstall(WrittenRecord(), manifest);
  EXPECT_EQ(pending.health, InstallHealth::kInterrupted);
  EXPECT_EQ(pending.message, "The installation didn't finish.");
  // The install's last step writes its record (a record that can't be written
  // stops it there), with the accepted problems.
  model->InstallAnyway();
  ASSERT_EQ(model->page, WizardPage::Done);
  ASSERT_TRUE(WrittenRecord());
  EXPECT_TRUE(WrittenRecord()->override_accepted);
  EXPECT_EQ(CheckInstall(WrittenRecord(), manifest).health, InstallHealth::kHealthy);
  EXPECT_EQ(model->Finish(), "");
  EXPECT_EQ(CheckInstall(WrittenRecord(), manifest).health, InstallHealth::kHealthy);
}

// The job waits at its free-space check until released, so that a cancel
// reaches it before it copies.
struct HeldJob {
  std::atomic<bool> released{false};
  FreeSpaceQuery Query() {
    return [this](const fs::path&) {
      while (!released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return std::optional<uint64_t>(100 * kGiB);
    };
  }
};

TEST_F(WizardTest, APausedCopyResumesOrStartsOver) {
  const fs::path image = temp / "game.iso";
  WriteGameImage(image, 64u << 20);
  for (const bool resume : {true, false}) {
    SCOPED_TRACE(resume);
    fs::remove_all(temp / "Games");
    auto model = MakeModel();
    Pick(*model, image);
    model->SetTypedTarget(temp / "Games");
    model->StartInstall();
    HeldJob held;
    model->free_space_override = held.Query();  // the job's copy; the status check has its own
    ASSERT_TRUE(PollUntil(*model, [&] { return model->page == WizardPage::Working; }));
    model->CancelJob();
    held.released = true;
    ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Working; }));
    ASSERT_EQ(model->page, WizardPage::Paused);
    EXPECT_TRUE(WrittenRecord());
    if (resume) {
      model->Resume();
      ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Working; }));
      EXPECT_EQ(model->page, WizardPage::Done);
      EXPECT_EQ(model->job_runs, 2u);
    } else {
      model->StartOver();  // not asked for: nothing
      EXPECT_EQ(model->page, WizardPage::Paused);
      model->AskStartOver();
      model->KeepProgress();
      model->StartOver();
      EXPECT_EQ(model->page, WizardPage::Paused);
      model->AskStartOver();
      model->StartOver();
      EXPECT_EQ(model->page, WizardPage::Welcome);
      EXPECT_FALSE(model->probe);
      EXPECT_FALSE(WrittenRecord());
      EXPECT_FALSE(fs::exists(temp / "Games" / kInstallJournalName));
    }
  }
}

TEST_F(WizardTest, AnUnfinishedCopyResumesOrStartsOverKeepingAnEarlierInstall) {
  const fs::path image = temp / "game.iso";
  WriteGameImage(image, 64u << 20);
  {
    auto model = MakeModel(InstallHealth::kInterrupted, CopyRecord(temp / "Games", image, 0));
    ASSERT_EQ(model->page, WizardPage::Unfinished);
    model->Resume();
    ASSERT_TRUE(PollUntil(*model, [&] { return model->page == WizardPage::Done; }));
    EXPECT_EQ(model->mode, InstallMode::Copy);
    EXPECT_TRUE(HasInstallMarker(temp / "Games"));
  }
  WriteFile(temp / "Games" / "nxeart.partial", "half");
  WriteFile(InstallRecordPath(paths), "kept");
  auto model = MakeModel(InstallHealth::kInterrupted, CopyRecord(temp / "Games", image, 5));
  ASSERT_TRUE(model->repair);
  model->AskStartOver();
  model->StartOver();
  EXPECT_EQ(model->page, WizardPage::Welcome);
  EXPECT_FALSE(fs::exists(temp / "Games" / "nxeart.partial"));
  EXPECT_TRUE(fs::exists(temp / "Games" / "nxeart"));
  EXPECT_EQ(ReadFile(InstallRecordPath(paths)), "kept");
}

TEST_F(WizardTest, InstallingAgainIntoTheEarlierFolderIsARepair) {
  const fs::path image = temp / "game.iso";
  WriteGameImage(image, 64u << 20);
  struct Row {
    fs::path target;
    bool repair;
    int64_t files;
  };
  const Row rows[] = {{temp / "Games", true, 5}, {temp / "Other", false, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    auto model = MakeModel(InstallHealth::kNeedsChecking, CopyRecord(temp / "." / "Games", image, 5));
    Pick(*model, image);
    model->SetTypedTarget(row.target);
    model->StartInstall();
    ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Ready; }));
    EXPECT_EQ(model->repair, row.repair);
    EXPECT_EQ(WrittenRecord()->files, row.files);
    ASSERT_TRUE(PollUntil(*model, [&] { return model->page == WizardPage::Done; }));
  }
}

TEST_F(WizardTest, TheRemovalIsOfferedOnlyAfterAFreshCleanCopyFromAnImage) {
  const fs::path image = temp / "game.iso";
  WriteGameImage(image, 64u << 20);
  auto model = CopiedFromImage(image);
  ASSERT_TRUE(model->SourceRemovalOffer());
  const InstallResult clean = model->job_result;
  struct Row {
    const char* name;
    std::function<void(WizardModel&)> change;
  };
  const Row rows[] = {
      {"resumed", [](WizardModel& m) { m.job_result.resumed = 1; }},
      {"overridden", [](WizardModel& m) { m.job_result.override_accepted = 1; }},
      {"mismatched", [](WizardModel& m) { m.job_result.mismatched = {"nxeart"}; }},
      {"missing", [](WizardModel& m) { m.job_result.missing = {"nxeart"}; }},
      {"no files", [](WizardModel& m) { m.job_result.files = 0; }},
      {"play from image", [](WizardModel& m) { m.mode = InstallMode::PlayFromImage; }},
      {"checking a copy", [&](WizardModel& m) { m.recheck_record = InstallRecord{}; }},
      {"no stamp", [](WizardModel& m) { m.source_stamp.reset(); }},
  };
  for (const Row& row : rows) {
    row.change(*model);
    EXPECT_FALSE(model->SourceRemovalOffer()) << row.name;
    model->job_result = clean;
    model->mode = InstallMode::Copy;
    model->recheck_record.reset();
    model->source_stamp = ReadSourceStamp(image);
  }
  EXPECT_TRUE(model->SourceRemovalOffer());
}

TEST_F(WizardTest, ShaderPreparationIsSlowFromTenSecondsAndOnlyThenSkipped) {
  const fs::path image = temp / "game.iso";
  WriteGameImage(image, 64u << 20);
  auto model = MakeModel();
  auto hold = std::make_shared<std::atomic<bool>>(true);
  model->shader_planner = [&](const InstallRecord& record) {
    ShaderPrepPlan plan = TestShaderPlan(temp.path(), record);
    plan.on_progress = [hold] {
      while (hold->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    return std::optional(plan);
  };
  Pick(*model, image);
  Install(*model, temp / "Games");
  ASSERT_EQ(model->page, WizardPage::ShaderPrep);
  EXPECT_EQ(model->QuitPlacement(), 2u);
  const int64_t start = model->shader_prep_started_ns;
  EXPECT_FALSE(model->ShaderPrepIsSlow(start + 9'999'999'999));
  EXPECT_TRUE(model->ShaderPrepIsSlow(start + 10'000'000'000));
  model->SkipShaderPrep(start + 9'999'999'999);
  EXPECT_EQ(model->page, WizardPage::ShaderPrep);
  model->SkipShaderPrep(start + 10'000'000'000);
  EXPECT_EQ(model->page, WizardPage::Done);
  EXPECT_EQ(model->shader_result.state, ShaderPrepState::kSkipped);
  EXPECT_EQ(model->shader_summary, model->shader_result.Summary());
  EXPECT_TRUE(model->shader_job);
  EXPECT_FALSE(model->ShaderPrepIsSlow(start + 10'000'000'000));
  *hold = false;
}

}  // namespace
}  // namespace corvale::launcher
