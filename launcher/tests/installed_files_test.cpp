/*
 * Checks what RemoveInstalledFiles, RemovePartialFiles and FlushInstalledFiles do to a game
 * folder, given the manifest that lists its files. The fixture lays out a finished install with
 * journal and marker, and each test then adds the player's files, a locked file, links or gaps.
 * Removal returns how many files are left; journal and marker go only when that is 0, which lets a
 * later call finish the work.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/install/installed_files.h"
#include "launcher/install/journal.h"
#include "launcher/tests/test_support.h"

namespace corvale::launcher {
namespace {

using namespace test;

// A folder with an install of a small manifest in it.
class InstalledFilesTest : public ::testing::Test {
 protected:
  InstalledFilesTest() {
    manifest.id = "m";
    manifest.title = 1;
    // Files under this prefix are still written and removed like the others; only flushing passes
    // over them.
    manifest.skips = {"$SystemUpdate/"};
    for (const char* path : {"default.xex", "Maps/a.map", "Sounds/English/s.xwb", "Sounds/m.xwb",
                             "$SystemUpdate/su.bin"}) {
      manifest.AddFile({path, 1, {}});
    }
    // Seen from game, this path leads to temp / "outside.bin", the player's file written below. It
    // shows whether a listed path can reach out of the folder.
    manifest.AddFile({"../outside.bin", 1, {}});
    for (const ManifestFile& file : manifest.Files()) {
      if (!file.path.starts_with("..")) WriteFile(game / file.path, "x");
    }
    WriteFile(temp / "outside.bin", "the player's");
    WriteFile(game / ".corvale-install.log", "corvale-install 1 m folder\n");
    WriteFile(game / ".corvale-installed", "manifest m\n");
  }
  // Looks at the entry itself without following a link, so a link whose target is gone still
  // counts as present.
  bool Has(const std::string& path) const { return fs::exists(fs::symlink_status(game / path)); }

  TempFolder temp;
  fs::path game = temp / "game";
  DiscManifest manifest;
};

TEST_F(InstalledFilesTest, RemovingTakesTheGameAndLeavesThePlayersFiles) {
  WriteFile(game / "Sounds/m.xwb.partial", "half");
  WriteFile(game / "Sounds/mine.txt", "the player's");
  WriteFile(game / "Saves/slot1", "the player's");
  fs::remove(game / ".corvale-installed");  // an interrupted install
  // The folder is passed as "game/./" to show that such a spelling changes nothing. The 0 also
  // shows that the path leading outside isn't counted as left.
  EXPECT_EQ(RemoveInstalledFiles(game / "." / "", manifest), 0u);
  EXPECT_TRUE(Has("Sounds/mine.txt"));
  EXPECT_TRUE(Has("Saves/slot1"));
  EXPECT_TRUE(fs::exists(temp / "outside.bin")) << "a path leaving the folder is passed over";
  for (const char* gone : {"default.xex", "Maps", "Sounds/English", "Sounds/m.xwb", "Sounds/m.xwb.partial",
                           "$SystemUpdate", ".corvale-install.log"}) {
    EXPECT_FALSE(Has(gone)) << gone;
  }
  EXPECT_TRUE(fs::is_directory(game)) << "the install folder itself stays";
}

// A file that can't be removed: on Windows one that another program holds
// open, on Linux one in a folder the removing user can't write.
TEST_F(InstalledFilesTest, ALockedFileStaysAndKeepsJournalMarkerAndFolder) {
#ifdef _WIN32
  int left = 0;
  {
    // Holds the file open until the block ends, so the first removal meets a busy file and the
    // second one below doesn't.
    const qel::testing::ScopedBusyPath held(game / "Sounds/English/s.xwb", {});
    ASSERT_EQ(held.why_not, "");
    left = static_cast<int>(RemoveInstalledFiles(game, manifest));
  }
#else
  // Other users may pass through the temporary folder but not write in it.
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  for (const fs::path& folder : {game, game / "Maps", game / "Sounds", game / "Sounds/English", game / "$SystemUpdate"}) {
    fs::permissions(folder, fs::perms::all);
  }
  // Deleting a file needs write permission on its folder, not on the file. Without it here, the
  // child can't remove s.xwb but can remove everything in the folders opened up above.
  fs::permissions(game / "Sounds/English", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const int left = RunInChild([&] { return static_cast<int>(RemoveInstalledFiles(game, manifest)); },
                              kUnprivilegedUid);
#endif
  // One file failing doesn't stop the rest: Maps and Sounds/m.xwb are gone although s.xwb stayed.
  EXPECT_EQ(left, 1);
  EXPECT_TRUE(Has("Sounds/English/s.xwb"));
  EXPECT_TRUE(Has(".corvale-install.log"));
  EXPECT_TRUE(Has(".corvale-installed"));
  EXPECT_FALSE(Has("Maps"));
  EXPECT_FALSE(Has("Sounds/m.xwb"));
  // Most files are already gone by now; a missing file doesn't count as left.
  EXPECT_EQ(RemoveInstalledFiles(game, manifest), 0u) << "once it can go, everything goes";
  EXPECT_FALSE(Has("Sounds"));
  EXPECT_FALSE(Has(".corvale-installed"));
}

TEST_F(InstalledFilesTest, AFolderThatIsALinkIsNeverEntered) {
  const fs::path home = temp / "home";
  WriteFile(home / "English/s.xwb", "the player's");
  WriteFile(home / "m.xwb", "the player's");
  fs::remove_all(game / "Sounds");
  if (const std::string why = test::MakeFolderLink(home, game / "Sounds"); !why.empty()) GTEST_SKIP() << why;
  const uint64_t left = RemoveInstalledFiles(game, manifest);
  // Two manifest files lie behind the link, each with its .partial name, so 2 x 2 = 4. The
  // .partial files don't exist, but nothing behind the link is looked up, so they count too.
  EXPECT_EQ(left, 4u) << "both files behind the link and their .partial names count as present";
  EXPECT_TRUE(fs::exists(home / "English/s.xwb"));
  EXPECT_TRUE(fs::exists(home / "m.xwb"));
  EXPECT_TRUE(test::IsLink(game / "Sounds"));
  EXPECT_TRUE(Has(".corvale-installed"));
  EXPECT_FALSE(Has("default.xex"));

  // A file that is a link goes as a link; its target stays.
  ASSERT_EQ(test::RemoveFolderLink(game / "Sounds"), "");
  fs::create_directories(game / "Sounds/English");
  if (const std::string why = test::MakeFileLink(home / "m.xwb", game / "Sounds/m.xwb"); !why.empty()) {
    // The folder link has been tested by now, so the missing part is noted instead of skipping the
    // whole test.
    test::NoteLeftOut("a link to a file", why);
    return;
  }
  EXPECT_EQ(RemoveInstalledFiles(game, manifest), 0u);
  EXPECT_TRUE(fs::exists(home / "m.xwb"));
}

TEST_F(InstalledFilesTest, RemovingPartialFilesKeepsTheInstall) {
  WriteFile(game / "Maps/a.map.partial", "half");
  WriteFile(game / "default.xex.partial", "half");
  // Takes the .partial files and the journal; the marker and the finished files stay.
  RemovePartialFiles(game, manifest);
  EXPECT_FALSE(Has("Maps/a.map.partial"));
  EXPECT_FALSE(Has("default.xex.partial"));
  EXPECT_FALSE(Has(".corvale-install.log"));
  EXPECT_TRUE(Has(".corvale-installed"));
  for (const ManifestFile& file : manifest.Files()) {
    if (!file.path.starts_with("..")) {
      EXPECT_TRUE(Has(file.path)) << file.path;
    }
  }
}

TEST_F(InstalledFilesTest, FlushingNamesTheFirstFileThatFails) {
  // The fixture's manifest without the path that leaves the folder, since that name alone would
  // make a flush fail.
  DiscManifest usable;
  usable.skips = {"$SystemUpdate/"};
  for (const ManifestFile& file : manifest.Files()) {
    if (!file.path.starts_with("..")) usable.AddFile(file);
  }
  EXPECT_EQ(FlushInstalledFiles(game, usable), "");
  fs::remove(game / "$SystemUpdate/su.bin");
  EXPECT_EQ(FlushInstalledFiles(game, usable), "") << "skipped files are not flushed";
  fs::remove(game / "Maps/a.map");
  EXPECT_EQ(FlushInstalledFiles(game, usable), "Maps/a.map couldn't be saved to the disk");
  // Maps/a.map was added before ../outside.bin, and its failure is the one reported. The unusable
  // name shows up only once the map is back.
  EXPECT_EQ(FlushInstalledFiles(game, manifest), "Maps/a.map couldn't be saved to the disk");
  WriteFile(game / "Maps/a.map", "x");
  EXPECT_EQ(FlushInstalledFiles(game, manifest), "../outside.bin has an unusable name");
}

}  // namespace
}  // namespace corvale::launcher
