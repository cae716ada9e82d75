// The first install from a disc image, headless: search, probe, status,
// Install, the copy, the shader preparation, Play and the image's removal.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "launcher/install/folders.h"
#include "launcher/install/journal.h"
#include "launcher/sources/folder_source.h"
#include "launcher/sources/image_search.h"
#include "launcher/testing/memory_source.h"
#include "launcher/wizard/tests/wizard_fixture.h"
#include "os/files.h"
#include "os/folders.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/base/utility.h"

namespace corvale::launcher {
namespace {

using namespace test;

TEST_F(WizardTest, FirstInstallFromAnImageInDownloadsEndsWithTheImageInTheTrash) {
#ifdef _WIN32
  // The player's known folders in the test's folder; only Downloads is there.
  const os::ScopedKnownFolder downloads(os::KnownFolder::kDownloads, temp / "home" / "Downloads");
  const os::ScopedKnownFolder desktop(os::KnownFolder::kDesktop, temp / "home" / "Desktop");
  const os::ScopedKnownFolder documents(os::KnownFolder::kDocuments, temp / "home" / "Documents");
#else
  WriteFile(temp / "xdg-config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  ScopedEnvironment environment;
  environment.Set("HOME", (temp / "home").string());
  environment.Set("XDG_CONFIG_HOME", (temp / "xdg-config").string());
  environment.Set("XDG_DATA_HOME", (temp / "xdg-data").string());
#endif
  const fs::path image = temp / "home" / "Downloads" / "Corvale Disc.iso";
  WriteGameImage(image);

  auto model = MakeModel();
#ifdef _WIN32
  // Wine's shell carries out no deletion (E_NOTIMPL; its own tests show it),
  // so under wine the Recycle Bin is one that takes the file as the bin
  // would; on Windows it is the system's.
  fs::path recycled;
  if (RunningUnderWine()) {
    model->remover.recycle = [&recycled](const fs::path& path) {
      recycled = path;
      fs::remove(path);
      return RecycleResult{RecycleOutcome::Recycled, "", true, false};
    };
  }
#endif
  model->shader_planner = [&](const InstallRecord& record) { return std::optional(TestShaderPlan(temp.path(), record)); };
  model->StartSearch(DefaultSearchFolders());
  model->CheckDiscDrives([] { return std::vector<OpticalVolume>{}; });
  ASSERT_TRUE(PollUntil(*model, [&] { return !model->search_task.Exists() && !model->drive_task.Exists(); }));
  ASSERT_EQ(model->found_file, image);
  EXPECT_FALSE(model->disc_in_drive);

  model->UseFoundFile();
  EXPECT_EQ(model->page, WizardPage::Checking);
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Checking; }));
  ASSERT_EQ(model->page, WizardPage::Ready);
  EXPECT_EQ(model->mode, InstallMode::Copy);
  ASSERT_TRUE(model->source_stamp);
  EXPECT_TRUE(model->SourceIdentity().starts_with("image:1073741824:")) << model->SourceIdentity();

  // Ready shows a status for the chosen folder.
  model->SetTypedTarget(temp / "Games");
  const TargetStatus* status = nullptr;
  ASSERT_TRUE(PollUntil(*model, [&] { return (status = model->PeekTargetStatus()) != nullptr; }));
  EXPECT_EQ(status->target, temp / "Games");
  EXPECT_EQ(status->note, "");
  EXPECT_TRUE(status->sizes_known);
  EXPECT_TRUE(model->CanStartInstall(*status));

  // Install asks afresh: the job starts only when the new answer arrives.
  model->StartInstall();
  EXPECT_EQ(model->page, WizardPage::Ready);
  EXPECT_TRUE(model->install_requested);
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Ready; }));
  const std::optional<InstallRecord> pending = WrittenRecord();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->kind, InstallKind::kCopy);
  EXPECT_EQ(pending->game_path, temp / "Games");
  EXPECT_EQ(pending->source, image);
  EXPECT_EQ(pending->files, 0);
  EXPECT_FALSE(model->repair);
  EXPECT_EQ(model->job_runs, 1u);

  ASSERT_TRUE(PollUntil(*model, [&] { return model->page == WizardPage::Done; }));
  EXPECT_TRUE(model->shader_prep_ran);
  EXPECT_EQ(model->shader_runs, 1u);
  EXPECT_EQ(model->shader_result.state, ShaderPrepState::kPrepared) << model->shader_result.message;
  EXPECT_EQ(model->shader_summary, model->shader_result.Summary());
  EXPECT_TRUE(HasInstallMarker(temp / "Games"));
  EXPECT_FALSE(model->probe->game_source) << "the Done page holds the image open";

  const std::optional<RemovalOffer> offer = model->SourceRemovalOffer();
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->file_name, "Corvale Disc.iso");
  EXPECT_EQ(offer->size, kGiB);

  model->remove_source = true;
  EXPECT_EQ(model->Finish(), "");
  EXPECT_EQ(model->removal_state, SourceRemovalState::Removing);
  const std::optional<InstallRecord> written = WrittenRecord();
  ASSERT_TRUE(written);
  EXPECT_EQ(written, model->final_record);
  EXPECT_EQ(written->files, static_cast<int64_t>(testing::TestGameManifest().Files().size()));
  ASSERT_TRUE(PollUntil(*model, [&] { return model->finished; }));
  EXPECT_EQ(model->removal_state, SourceRemovalState::Offer);
  EXPECT_FALSE(fs::exists(image));
#ifdef _WIN32
  if (RunningUnderWine()) {
    EXPECT_EQ(recycled, image);
  }
#else
  EXPECT_EQ(fs::file_size(temp / "xdg-data" / "Trash" / "files" / "Corvale Disc.iso"), kGiB);
  EXPECT_NE(ReadFile(temp / "xdg-data" / "Trash" / "info" / "Corvale Disc.iso.trashinfo")
                .find("Path=" + fs::canonical(temp.path()).string() + "/home/Downloads/Corvale%20Disc.iso\n"),
            std::string::npos);
#endif
}

// A disc whose file system spells the game's names in capitals, its
// executable only as DEFAULT.XEX: the copy holds every file under the
// manifest's own name, and the next start finds the game healthy.
TEST_F(WizardTest, AnImageSpellingItsNamesInCapitalsInstallsAGameTheNextStartFinds) {
  const fs::path image = temp / "capitals.iso";
  ASSERT_TRUE(testing::WriteTestGameImageInCapitals(image));
  auto model = MakeModel();
  Pick(*model, image);
  ASSERT_EQ(model->page, WizardPage::Ready) << model->notice_title;
  Install(*model, temp / "Games");
  ASSERT_EQ(model->page, WizardPage::Done) << model->job_result.message;
  ASSERT_EQ(model->Finish(), "");
  const InstallCheck next_start = CheckInstall(WrittenRecord(), manifest);
  EXPECT_EQ(next_start.health, InstallHealth::kHealthy) << next_start.message;
  Result<std::unique_ptr<FolderSource>> installed = FolderSource::Open(temp / "Games");
  ASSERT_TRUE(installed) << installed.error();
  std::vector<std::string> names;
  for (const SourceFile& file : (*installed)->Files()) names.push_back(file.path);
  std::vector<std::string> expected;
  for (const ManifestFile& file : manifest.Files()) expected.push_back(file.path);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// The image where the Trash can't take it: on a memory file system when this
// machine lets the test mount one, else through the remover's seam.
class NotRecyclableTest : public WizardTest {
 protected:
  void SetUp() override {
    fs::create_directories(temp / "memory");
    mount_ = std::make_unique<ScopedMount>("-t tmpfs -o size=2g tmpfs '" + (temp / "memory").string() + "'",
                                           temp / "memory");
    image = temp / (mount_->mounted ? "memory" : "plain") / "game.iso";
    WriteGameImage(image);
  }

  void UseSeamUnlessMounted(WizardModel& model) const {
    if (mount_->mounted) return;
    std::cout << "[ note ] tmpfs mount refused; the Trash's refusal comes through the remover's seam\n";
    model.remover.recycle = [](const fs::path&) {
      return RecycleResult{RecycleOutcome::NotRecyclable, "", true, false};
    };
  }

  fs::path image;

 private:
  std::unique_ptr<ScopedMount> mount_;
};

TEST_F(NotRecyclableTest, ThePlayerIsAskedAndTheAnswerDecides) {
  for (const bool delete_it : {false, true}) {
    SCOPED_TRACE(delete_it);
    if (!fs::exists(image)) WriteGameImage(image);
    fs::remove_all(temp / "Games");
    auto model = CopiedFromImage(image);
    UseSeamUnlessMounted(*model);
    model->remove_source = true;
    ASSERT_EQ(model->Finish(), "");
    ASSERT_TRUE(PollUntil(*model, [&] { return model->removal_state != SourceRemovalState::Removing; }));
    ASSERT_EQ(model->removal_state, SourceRemovalState::AskDeleteForGood);
    EXPECT_FALSE(model->finished);
    EXPECT_TRUE(fs::exists(image));
    model->AnswerDeleteForGood(delete_it);
    EXPECT_EQ(model->removal_state, SourceRemovalState::Offer);
    EXPECT_TRUE(model->finished);
    EXPECT_EQ(fs::exists(image), !delete_it);
  }
}

// An image that goes while the game is copied from it (the copy reads the
// file it has open): Done offers nothing to delete from its first frame, and
// Play plays.
TEST_F(WizardTest, AnImageGoneWhileItWasCopiedIsNotOffered) {
  const fs::path image = temp / "Downloads" / "game.iso";
  WriteGameImage(image);
  auto model = MakeModel();
  Pick(*model, image);
  ASSERT_EQ(model->page, WizardPage::Ready);
  fs::remove(image);
  Install(*model, temp / "Games");
  ASSERT_EQ(model->page, WizardPage::Done);
  EXPECT_FALSE(model->SourceRemovalOffer());
  EXPECT_EQ(model->SourceKeptNote(), "Your game file game.iso isn't where it was any more, so there is nothing to delete.");
  ASSERT_EQ(model->Finish(), "");
  EXPECT_TRUE(model->finished);
}

// An image that went, or was written, since it was checked is no longer
// the file the game was installed from: it is not offered for removal, and
// Play plays, the file left alone, also when the offer was ticked before it
// went. One that the cheap look can't tell apart (the same size and time,
// other contents) is found by the removal, which says so; Play then plays.
TEST_F(WizardTest, AnImageGoneOrChangedSinceTheProbeIsLeftAloneAndPlayPlays) {
  const fs::path image = temp / "Downloads" / "game.iso";
  const struct Case {
    const char* name;
    std::function<void()> change;
    bool offered;
  } cases[] = {
      {"gone", [&] { fs::remove(image); }, false},
      {"written since", [&] { fs::last_write_time(image, fs::last_write_time(image) + std::chrono::hours(1)); },
       false},
      {"other contents",
       [&] {
         const int64_t time = LastWriteTicks(image);
         const uintmax_t size = fs::file_size(image);
         WriteFile(image, "");
         fs::resize_file(image, size);
         ASSERT_EQ(SetLastWriteTicks(image, time), "");
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteGameImage(image);
    fs::remove_all(temp / "Games");
    auto model = CopiedFromImage(image);
    bool recycle_called = false;
    model->remover.recycle = [&](const fs::path&) {
      recycle_called = true;
      return RecycleResult{RecycleOutcome::Recycled, "", true, false};
    };
    ASSERT_TRUE(model->SourceRemovalOffer());
    model->remove_source = true;  // ticked while it was there
    c.change();
    // Play, before the page looked again.
    qel::testing::LogCapture capture;
    ASSERT_EQ(model->Finish(), "");
    EXPECT_EQ(model->SourceRemovalOffer().has_value(), c.offered);
    EXPECT_EQ(capture.Count(qel::log::kInfo, {"wizard: the game file " + image.string() + " is left alone: "}),
              c.offered ? 0 : 1);
    if (!c.offered) {
      EXPECT_TRUE(model->finished) << "Play plays";
      EXPECT_EQ(model->removal_state, SourceRemovalState::Offer);
    } else {
      ASSERT_TRUE(PollUntil(*model, [&] { return model->removal_state != SourceRemovalState::Removing; }));
      EXPECT_EQ(model->removal_state, SourceRemovalState::Reported);
      EXPECT_EQ(model->removal_message,
                "Your game file was left alone: it isn't the file the game was installed from: it can't be read as a "
                "disc image. The game is installed.");
      EXPECT_FALSE(model->finished);
      EXPECT_EQ(model->Finish(), "");
      EXPECT_TRUE(model->finished);
    }
    EXPECT_FALSE(recycle_called);
    EXPECT_TRUE(WrittenRecord());
    EXPECT_EQ(fs::exists(image), std::string_view(c.name) != "gone");
  }
}

TEST_F(WizardTest, RemovalOutcomesBecomeTheirMessages) {
  const fs::path image = temp / "Downloads" / "game.iso";
  WriteGameImage(image);
  struct Row {
    RecycleResult result;
    bool image_stays;
    SourceRemovalState state;
    std::string message;
  };
  const Row rows[] = {
      {{RecycleOutcome::Recycled, "", true, false}, false, SourceRemovalState::Offer, ""},
      {{RecycleOutcome::Failed, "Permission denied", true, false}, true, SourceRemovalState::Reported,
       "Your game file couldn't be deleted (Permission denied), so it's still there. The game is installed; you can "
       "delete the file yourself."},
      {{RecycleOutcome::Failed, "moved elsewhere", true, false}, false, SourceRemovalState::Reported,
#ifdef _WIN32
       "Your game file is gone, but not to the Recycle Bin as it should have (moved elsewhere). The game is "
       "installed."},
#else
       "Your game file is gone, but not to the Trash as it should have (moved elsewhere). The game is installed."},
#endif
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    if (!fs::exists(image)) WriteGameImage(image);
    fs::remove_all(temp / "Games");
    auto model = CopiedFromImage(image);
    model->remover.recycle = [&](const fs::path& path) {
      if (!row.image_stays) fs::remove(path);
      return row.result;
    };
    model->remove_source = true;
    ASSERT_EQ(model->Finish(), "");
    ASSERT_TRUE(PollUntil(*model, [&] { return model->removal_state != SourceRemovalState::Removing; }));
    EXPECT_EQ(model->removal_state, row.state);
    EXPECT_EQ(model->removal_message, row.message);
    EXPECT_EQ(model->finished, row.state == SourceRemovalState::Offer);
  }
}

// The install record's drive is full (a small memory file system where this
// machine lets the test mount one, else the record's writes failing as on a
// full drive, whatever room it reports): the install is a failed step with
// what to do, the copied game stays, and "Try again" only writes the record
// once there is room.
TEST_F(WizardTest, ARecordThatCannotBeWrittenStopsTheInstallAndTryAgainWritesIt) {
  const fs::path image = temp / "Downloads" / "game.iso";
  WriteGameImage(image);
  const fs::path drive = temp / "small drive";
  fs::create_directories(drive);
  ScopedMount mount("-t tmpfs -o size=64k tmpfs '" + drive.string() + "'", drive);
  auto model = MakeModel();
  model->paths.config_folder = drive / "CorvalePC";
  if (mount.mounted) {
    model->free_space_override = {};  // the drives' own free space
    fs::create_directories(drive / "CorvalePC");
    std::ofstream filler(drive / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    filler.close();
  } else {
    std::cout << "[ note ] tmpfs mount refused; the record's writes fail as on a full drive\n";
  }
  Pick(*model, image);
  // The job's own writes, into another folder, go through; those after it
  // fail where the drive is no full one. The job waits at its first read
  // until the page shows it, and its end is taken at the next poll.
  ASSERT_EQ(model->page, WizardPage::Ready);
  const auto gate = std::make_shared<testing::ReadGate>();
  const qel::ScopeGuard release([&] { gate->Release(); });
  model->probe->game_source = std::make_unique<testing::HeldSource>(std::move(model->probe->game_source), gate);
  model->SetTypedTarget(temp / "Games");
  model->StartInstall();
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Ready; }));
  ASSERT_EQ(model->page, WizardPage::Working);
  gate->Release();
  while (!model->job->IsFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::optional<os::ScopedFileFault> full;
  if (!mount.mounted) full.emplace(os::FileStep::kWrite, ENOSPC);
  ASSERT_TRUE(PollUntil(*model, [&] { return model->page != WizardPage::Working; }));
  ASSERT_EQ(model->page, WizardPage::Stopped) << "not: \"All set!\"";
  EXPECT_TRUE(model->record_unsaved);
  EXPECT_EQ(model->job_result.message,
            "The game's files are all in place, but the record of the install couldn't be saved in " +
                (drive / "CorvalePC").string() +
                ": the drive is full. Free up some space on it, then press Try again.");
  EXPECT_TRUE(HasInstallMarker(temp / "Games")) << "the copied game is kept";
  const Result<InstallRecord> standing = ReadInstallRecord(InstallRecordPath(model->paths));
  EXPECT_TRUE(!standing || standing->files == 0) << "no record of a whole install";

  // Still full: it stays there.
  model->Resume();
  EXPECT_EQ(model->page, WizardPage::Stopped);
  // Room again: the record, and nothing copied again.
  if (mount.mounted) {
    fs::remove(drive / "filler");
  } else {
    full.reset();
  }
  // A save that fails at another step, for want of room or not: "Try
  // again" says why in the same words, whatever room the drive reports.
  const std::string folder = (drive / "CorvalePC").string();
  const struct {
    os::FileStep step;
    int error;
    std::string said;
  } refusals[] = {
      {os::FileStep::kCreate, ENOSPC,
       "The game's files are all in place, but the record of the install couldn't be saved in " + folder +
           ": the drive is full. Free up some space on it, then press Try again."},
#ifndef _WIN32
      {os::FileStep::kWrite, EDQUOT,
       "The game's files are all in place, but the record of the install couldn't be saved in " + folder +
           ": you've used up your quota of space on the drive: it takes no more of your files. Delete some of your "
           "files there, then press Try again."},
#endif
      {os::FileStep::kMove, EIO,
       "The game's files are all in place, but the record of the install couldn't be saved in " + folder +
           " (can't replace '" + InstallRecordPath(model->paths).string() + "': " +
           std::error_code(EIO, std::generic_category()).message() +
           "). Check that the folder can be written to, then press Try again."},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.error);
    const qel::testing::LogCapture log;
    const os::ScopedFileFault fault(refusal.step, refusal.error);
    model->Resume();
    EXPECT_GE(fault.Hits(), 1);
    EXPECT_EQ(model->page, WizardPage::Stopped);
    EXPECT_EQ(model->job_result.message, refusal.said);
    EXPECT_EQ(log.Count(qel::log::kError, {"wizard: the install record couldn't be written: can't ",
                                           std::error_code(refusal.error, std::generic_category()).message()}),
              1);
  }
  const uint64_t runs = model->job_runs;
  model->Resume();
  EXPECT_EQ(model->page, WizardPage::Done);
  EXPECT_EQ(model->job_runs, runs);
  const Result<InstallRecord> record = ReadInstallRecord(InstallRecordPath(model->paths));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->game_path, temp / "Games");
  EXPECT_EQ(model->Finish(), "");
  EXPECT_TRUE(model->finished);
}

// A file where the record's folder, or one above it, must be (the settings
// folder of XDG_CONFIG_HOME naming a file): the page names that file and
// says to move it, not to check that a folder can be written.
TEST_F(WizardTest, ARecordWhoseFolderIsAFileSaysWhichFileIsInTheWay) {
  const fs::path image = temp / "Downloads" / "game.iso";
  WriteGameImage(image);
  const fs::path config_home = temp / "config home";
  WriteFile(config_home, "");
  const struct {
    bool named_by_the_variable;
    const char* then;
  } cases[] = {
      {false, ""},
#ifndef _WIN32
      {true, ", or have XDG_CONFIG_HOME name a folder"},
#endif
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named_by_the_variable);
    // A folder of its own each round: Windows refuses to remove the last
    // round's folder while that round's model holds it.
    const fs::path games = temp / ("Games " + std::to_string(++round));
    ScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", c.named_by_the_variable ? std::optional<std::string>(config_home.string())
                                                               : std::nullopt);
    auto model = MakeModel();
    model->paths.config_folder = config_home / "CorvalePC";
    Pick(*model, image);
    Install(*model, games);
    ASSERT_EQ(model->page, WizardPage::Stopped);
    const std::string& said = model->job_result.message;
    EXPECT_TRUE(said.starts_with("The game's files are all in place, but the record of the install couldn't be saved "
                                 "in " +
                                 (config_home / "CorvalePC").string() + " ("))
        << said;
    EXPECT_TRUE(said.ends_with("): " + config_home.string() + " is a file, where a folder must be. Move or rename that "
                               "file" + c.then + ", then press Try again."))
        << said;
  }
  // Every folder there, the record refused all the same (a folder where the
  // record's file must be): the folder is to be looked at, no file named.
  auto model = MakeModel();
  model->paths.config_folder = temp / "settings";
  fs::create_directories(InstallRecordPath(model->paths));
  Pick(*model, image);
  Install(*model, temp / "Games");
  ASSERT_EQ(model->page, WizardPage::Stopped);
  EXPECT_TRUE(model->job_result.message.ends_with("). Check that the folder can be written to, then press Try again."))
      << model->job_result.message;
}

// An image on a read-only drive (a read-only bind mount where this machine
// lets the test make one): no offer to remove it, and the real reason.
TEST_F(WizardTest, AnImageOnAReadOnlyDriveIsNotOfferedForRemoval) {
  const fs::path source = temp / "disc";
  const fs::path read_only = temp / "read-only";
  WriteGameImage(source / "game.iso");
  fs::create_directories(read_only);
  ScopedMount mount("--bind -o ro '" + source.string() + "' '" + read_only.string() + "'", read_only);
  if (!mount.mounted || CanWriteIn(read_only)) GTEST_SKIP() << "no read-only bind mount can be made here";
  auto model = CopiedFromImage(read_only / "game.iso");
  EXPECT_FALSE(model->SourceRemovalOffer());
  EXPECT_EQ(model->SourceKeptNote(),
            "Your game file game.iso stays where it is: the folder it's in can't be changed (Read-only file system).");
  // The same image from a folder that can be changed is offered.
  fs::remove_all(temp / "Games");
  auto writable = CopiedFromImage(source / "game.iso");
  EXPECT_TRUE(writable->SourceRemovalOffer());
  EXPECT_EQ(writable->SourceKeptNote(), "");
}

TEST_F(WizardTest, DeletingForGoodChecksTheStampFirst) {
  const fs::path image = temp / "Downloads" / "game.iso";
  WriteGameImage(image);
  auto model = CopiedFromImage(image);
  model->remover.recycle = [](const fs::path&) { return RecycleResult{RecycleOutcome::NotRecyclable, "", true, false}; };
  model->remove_source = true;
  ASSERT_EQ(model->Finish(), "");
  ASSERT_TRUE(PollUntil(*model, [&] { return model->removal_state == SourceRemovalState::AskDeleteForGood; }));
  fs::resize_file(image, kGiB - 1);
  model->AnswerDeleteForGood(true);
  EXPECT_EQ(model->removal_state, SourceRemovalState::Reported);
  EXPECT_EQ(model->removal_message,
            "Your game file couldn't be deleted (it isn't the file the game was installed from: its size changed), so "
            "it's still there. The game is installed; you can delete the file yourself.");
  EXPECT_TRUE(fs::exists(image));
  EXPECT_FALSE(model->finished);
}

}  // namespace
}  // namespace corvale::launcher
