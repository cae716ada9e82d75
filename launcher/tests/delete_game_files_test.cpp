/*
 * Checks that deleting an installed game takes away the game's own files, leaves the player's, and
 * refuses when the install can't be proved to be the launcher's. The fixture lays out launcher
 * folders, a game folder with its marker and a record of kind kCopy; each test changes that state
 * and then deletes. A missing or damaged record gives code 10, an image or folder of the player's
 * 11, a game folder without proof 12, a file that stays 13 and a full removal 0. The last test
 * runs the built program and expects the same codes as exit codes, with the message on stderr.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "launcher/install/embedded_manifest.h"
#include "launcher/install/install_record.h"
#include "launcher/install/journal.h"
#include "launcher/removal/delete_game_files.h"
#include "launcher/testing/test_game.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

using namespace test;

// A launcher whose folders are in a temporary folder, with the test game
// installed as a copy.
class DeleteGameFilesTest : public ::testing::Test {
 protected:
  // The paths must be set before WriteRecord, which finds the record's place through them. The
  // marker and the record together make an install that may be deleted, so a test only has to
  // change what it is about.
  DeleteGameFilesTest() {
    paths.exe_folder = temp / "program";
    paths.config_folder = temp / "config";
    paths.data_folder = temp / "data";
    testing::WriteTestGameFolder(game);
    WriteFile(game / std::string(kInstallMarkerName), InstallMarkerText(manifest.id, 8, 1, false));
    WriteRecord(InstallKind::kCopy);
  }
  // Replaces the record that was there. It is a void helper because ASSERT_TRUE returns from the
  // function it stands in, which a constructor can't do; after a failed write the caller itself
  // carries on.
  void WriteRecord(InstallKind kind) {
    InstallRecord record;
    record.kind = kind;
    record.game_path = game;
    ASSERT_TRUE(record.WriteInstallRecord(InstallRecordPath(paths)));
  }
  bool RecordExists() const { return fs::exists(InstallRecordPath(paths)); }

  // Declared before game, whose initializer uses it: members are set up in the order they are
  // declared.
  TempFolder temp;
  LauncherPaths paths;
  // The spaces and the ü take every test here through a path that isn't plain ASCII.
  fs::path game = temp / "Spiele für Corvale";
  DiscManifest manifest = testing::TestGameManifest();
};

TEST_F(DeleteGameFilesTest, RefusalsTouchNothing) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int32_t code;
    // Left empty, only the code is compared, as for the damaged record.
    std::string message;
  };
  const fs::path record = InstallRecordPath(paths);
  const std::vector<Case> cases = {
      {"no record", [&] { fs::remove(record); }, 10,
       fmt::format("no usable install record (can't read '{}': {}): nothing deleted", Utf8(record),
                   SystemErrorText(ENOENT, 2 /* ERROR_FILE_NOT_FOUND */))},
      {"a damaged record", [&] { WriteFile(record, "[install\n"); }, 10, ""},
      {"a disc image", [&] { WriteRecord(InstallKind::kImage); }, 11, "the game is the player's own disc image: not deleted"},
      {"a folder", [&] { WriteRecord(InstallKind::kFolder); }, 11, "the game is the player's own folder: not deleted"},
      {"no marker and no journal", [&] { fs::remove(game / std::string(kInstallMarkerName)); }, 12,
       fmt::format("{} isn't an install this game made: not deleted", Utf8(game))},
      {"a marker without a manifest line and no journal",
       [&] { WriteFile(game / std::string(kInstallMarkerName), "files 1\n"); }, 12,
       fmt::format("{} isn't an install this game made: not deleted", Utf8(game))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh record and a marker with a manifest line, since the case
    // before may have removed or spoiled either. prepare has to come after both writes, or they
    // would undo it.
    WriteRecord(InstallKind::kCopy);
    WriteFile(game / std::string(kInstallMarkerName), "manifest x\n");
    c.prepare();
    const DeleteGameFilesResult result = DeleteGameFiles(paths, manifest);
    EXPECT_EQ(result.code, c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(result.message, c.message);
    }
    // A refusal isn't a failed deletion, so nothing is counted.
    EXPECT_EQ(result.failed_count, 0u);
    EXPECT_TRUE(fs::exists(game / "default.xex")) << "nothing removed";
  }
}

TEST_F(DeleteGameFilesTest, AJournalAloneIsProofAndPartialFilesGoToo) {
  // Without a journal this same marker text is refused with code 12, so here the journal's header
  // is the only proof.
  WriteFile(game / std::string(kInstallMarkerName), "files 1\n");
  WriteFile(game / std::string(kInstallJournalName), InstallJournalHeader(manifest.id, "folder"));
  // A half-copied file under its temporary name. If it were left behind, Maps would not be empty
  // and could not go.
  WriteFile(game / "Maps/ce314ea5f3f1f99e.map.partial", "half");
  // The player's file also keeps the game folder itself alive, yet the record must still be gone
  // at the end.
  WriteFile(game / "Saves/mine", "the player's");
  const DeleteGameFilesResult result = DeleteGameFiles(paths, manifest);
  EXPECT_EQ(result.code, 0) << result.message;
  EXPECT_EQ(result.message, fmt::format("deleted the game files in {}", game.string()));
  EXPECT_EQ(result.game_path, game);
  EXPECT_FALSE(fs::exists(game / "Maps"));
  EXPECT_FALSE(fs::exists(game / std::string(kInstallJournalName)));
  EXPECT_TRUE(fs::exists(game / "Saves/mine"));
  EXPECT_TRUE(fs::exists(game / "$SystemUpdate")) << "not a manifest file";
  EXPECT_FALSE(RecordExists());
}

// A folder that held the game and nothing else goes with the game.
TEST_F(DeleteGameFilesTest, AFolderThatHeldOnlyTheGameGoesToo) {
  // The test game brings this folder along although the manifest doesn't list it. Left in place,
  // it would keep the game folder from being empty.
  fs::remove_all(game / "$SystemUpdate");
  const DeleteGameFilesResult result = DeleteGameFiles(paths, manifest);
  EXPECT_EQ(result.code, 0) << result.message;
  EXPECT_FALSE(fs::exists(game));
  EXPECT_TRUE(fs::exists(temp.path())) << "only the game's own folder";
  EXPECT_FALSE(RecordExists());
}

TEST_F(DeleteGameFilesTest, AMarkerThatCantGoIsCounted) {
  fs::remove(game / std::string(kInstallMarkerName));
  // A folder with something inside can't be removed by a plain file removal, whatever rights the
  // test runs with. The journal written next takes over as proof, because the marker can no longer
  // be read as a file.
  fs::create_directories(game / std::string(kInstallMarkerName) / "inside");
  WriteFile(game / std::string(kInstallJournalName), InstallJournalHeader(manifest.id, "folder"));
  const DeleteGameFilesResult result = DeleteGameFiles(paths, manifest);
  EXPECT_EQ(result.code, 13);
  EXPECT_EQ(result.failed_count, 1u);
  EXPECT_EQ(result.message, fmt::format("1 of the game's files in {} couldn't be deleted", game.string()));
  // The record stays after a partial deletion, so that the player can try again.
  EXPECT_TRUE(RecordExists());
}

// The program itself, with its folders in a temporary home.
class DeleteGameFilesProgramTest : public DeleteGameFilesTest {
 protected:
  // The base constructor has already written a record under its own folders. These paths are the
  // ones the program works out from the XDG variables in Run, so the record is written once more
  // for them.
  DeleteGameFilesProgramTest() {
    paths.config_folder = temp / "xdg-config" / "CorvalePC";
    paths.data_folder = temp / "xdg-data" / "CorvalePC";
    WriteRecord(InstallKind::kCopy);
    // Another user needs the execute right on this folder to reach anything below it.
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
#ifndef _WIN32
  // Without a uid the program runs as the test's own user. HOME and the XDG variables all point
  // into the temporary folder, so the player's real folders stay out of it.
  ProgramRun Run(std::optional<uid_t> uid = {}) {
    return RunProgram(CORVALE_EXECUTABLE, {"delete-game-files"},
                      {"HOME=" + (temp / "home").string(), "XDG_CONFIG_HOME=" + (temp / "xdg-config").string(),
                       "XDG_DATA_HOME=" + (temp / "xdg-data").string()},
                      uid);
  }
#endif
};

TEST_F(DeleteGameFilesProgramTest, ExitCodesAndTheReportLine) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the Linux program with a Linux environment (HOME, XDG folders) and as another user";
#else
  if (std::string_view(CORVALE_CONFIGURED_MANIFEST) != CORVALE_REPOSITORY_MANIFEST) {
    GTEST_SKIP() << "the program is built with another game's manifest";
  }
  // Refusals first, then a file that an unprivileged run cannot remove, then
  // the run that removes everything.
  WriteRecord(InstallKind::kImage);
  ProgramRun run = Run();
  EXPECT_EQ(run.end, 11);
  EXPECT_EQ(run.err, "corvale: the game is the player's own disc image: not deleted\n");
  WriteRecord(InstallKind::kFolder);
  EXPECT_EQ(Run().err, "corvale: the game is the player's own folder: not deleted\n");

  WriteRecord(InstallKind::kCopy);
  // Moved out of the game folder, not deleted, so that the same marker can be put back for the
  // later runs.
  fs::rename(game / std::string(kInstallMarkerName), temp / "marker");
  run = Run();
  EXPECT_EQ(run.end, 12);
  EXPECT_EQ(run.err, fmt::format("corvale: {} isn't an install this game made: not deleted\n", game.string()));
  fs::rename(temp / "marker", game / std::string(kInstallMarkerName));

  // Removing a file needs write permission on its folder, not on the file, so every folder is
  // opened to the other user. The iterator doesn't visit game itself, which gets its own call
  // below.
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::all);
  }
  fs::permissions(game, fs::perms::all);
  // This one folder is closed again: the other user may enter it but not remove Speech01.xwb,
  // which gives the count of 1.
  fs::permissions(game / "Sounds/English", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  run = Run(kUnprivilegedUid);
  EXPECT_EQ(run.end, 13);
  EXPECT_EQ(run.err, fmt::format("corvale: 1 of the game's files in {} couldn't be deleted\n", game.string()));
  EXPECT_TRUE(fs::exists(game / "Sounds/English/Speech01.xwb"));
  EXPECT_TRUE(fs::exists(game / std::string(kInstallMarkerName)));
  EXPECT_TRUE(RecordExists());

  // The owner may write to Sounds/English, so the second try finishes what the first one left,
  // using the marker and record that survived.
  run = Run();
  EXPECT_EQ(run.end, 0);
  EXPECT_EQ(run.err, fmt::format("corvale: deleted the game files in {}\n", game.string()));
  EXPECT_TRUE(run.out.empty());
  EXPECT_FALSE(RecordExists());
  EXPECT_FALSE(fs::exists(game / "Sounds"));

  run = Run();
  EXPECT_EQ(run.end, 10);
  // The path and the system's error text stand between these two ends and aren't compared here.
  EXPECT_TRUE(run.err.starts_with("corvale: no usable install record (can't read '")) << run.err;
  EXPECT_TRUE(run.err.ends_with("): nothing deleted\n")) << run.err;
  EXPECT_FALSE(fs::exists(temp / "xdg-data")) << "the action writes no log";
#endif
}

}  // namespace
}  // namespace corvale::launcher
