/*
 * Tests the search for the game's disc image from end to end: which folders to look in, which
 * files there are candidates, and which candidate is taken. FindDiscImageCandidates walks the
 * given folders within a depth and an entry budget and lists large .iso files, newest first. That
 * list goes to FirstUsableDiscImage, which probes the files against the game's manifest and
 * prefers a good image to a damaged one. The tests build real folder trees, with sparse files
 * where only name and size matter and small written images where content does.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/sources/image_search.h"
#include "launcher/testing/test_game.h"
#include "launcher/tests/test_support.h"
#include "os/folders.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnvironment;
using test::TempFolder;
using test::WriteFile;

// The least size most walks here ask for, so files of exactly this size sit on the boundary.
constexpr uint64_t kGiB = 1ull << 30;

// A sparse file of `size` bytes: no data is written.
void SparseFile(const fs::path& path, uint64_t size) {
  // The file has to exist before resize_file can stretch it.
  WriteFile(path, "");
  fs::resize_file(path, size);
}

// Sorting takes the search's own order out of the comparison, which a separate test checks. The
// order is by byte value, so "..iso" comes before "GAME.ISO" and that before "exact.iso". The
// paths are cut as text, without resolving links.
std::vector<std::string> Names(const std::vector<fs::path>& paths, const fs::path& top) {
  std::vector<std::string> names;
  for (const fs::path& path : paths) names.push_back(path.lexically_relative(top).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FindDiscImageCandidates, LargeIsoFilesWithinTheDepthOutsideSkippedFolders) {
  TempFolder temp;
  const fs::path top = temp / "Downloads";
  // One byte under the minimum is left out, while exactly the minimum is taken.
  SparseFile(top / "small.iso", kGiB - 1);
  SparseFile(top / "exact.iso", kGiB);
  SparseFile(top / "GAME.ISO", kGiB);
  SparseFile(top / "game.iso.part", kGiB);
  // To std::filesystem a name that is just a dot and letters has no extension, so ".iso" doesn't
  // count as an image. "..iso" has the stem "." and the extension ".iso", so it does.
  SparseFile(top / ".iso", kGiB);
  SparseFile(top / "..iso", kGiB);
  SparseFile(top / "one/two/deep.iso", kGiB);
  SparseFile(top / "one/two/three/too-deep.iso", kGiB);
  // Both spellings of the AppData folder are here, so its name has to match in any case, and the
  // entries under "one" show that skipping also applies below the top.
  for (const char* skipped : {".git", "$RECYCLE.BIN", "node_modules", "appdata", "one/.cache", "one/AppData"}) {
    SparseFile(top / skipped / "hidden.iso", kGiB);
  }
  // Large enough and within the depth once linked, so only the link keeps it out of the results.
  SparseFile(temp / "elsewhere/linked.iso", kGiB);
  if (const std::string why = test::MakeFolderLink(temp / "elsewhere", top / "linked-folder"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // A link to a file is not followed either, where the system makes one.
  if (const std::string why = test::MakeFileLink(temp / "elsewhere/linked.iso", top / "linked.iso"); !why.empty()) {
    test::NoteLeftOut("a link to an image", why);
  }

  // Depth counts the folders below the start: one/two/deep.iso lies at 2 and is found, and the
  // file under "three" needs 3.
  EXPECT_EQ(Names(FindDiscImageCandidates({top}, 2, kGiB, 20'000), top),
            (std::vector<std::string>{"..iso", "GAME.ISO", "exact.iso", "one/two/deep.iso"}));
  EXPECT_EQ(Names(FindDiscImageCandidates({top}, 3, kGiB, 20'000), top),
            (std::vector<std::string>{"..iso", "GAME.ISO", "exact.iso", "one/two/deep.iso", "one/two/three/too-deep.iso"}));
  // A missing folder, or a file given as a folder, yields nothing instead of an error, even though
  // exact.iso would itself qualify.
  EXPECT_TRUE(FindDiscImageCandidates({temp / "missing", top / "exact.iso"}, 2, kGiB, 20'000).empty());
}

TEST(FindDiscImageCandidates, NewestFirstAndOneBudgetForAllFolders) {
  TempFolder temp;
  const auto now = fs::file_time_type::clock::now();
  SparseFile(temp / "a/old.iso", kGiB);
  SparseFile(temp / "a/new.iso", kGiB);
  SparseFile(temp / "b/middle.iso", kGiB);
  // Times are set by hand because files made moments apart may not differ reliably. The middle one
  // lies in the other folder, so the order must be made over both folders together.
  fs::last_write_time(temp / "a/old.iso", now - std::chrono::hours(48));
  fs::last_write_time(temp / "a/new.iso", now);
  fs::last_write_time(temp / "b/middle.iso", now - std::chrono::hours(24));
  const std::vector<fs::path> found = FindDiscImageCandidates({temp / "a", temp / "b"}, 2, kGiB, 20'000);
  EXPECT_EQ(found, (std::vector<fs::path>{temp / "a/new.iso", temp / "b/middle.iso", temp / "a/old.iso"}));

  // The first folder uses up the budget: the second is not looked at.
  for (int i = 0; i < 30; ++i) WriteFile(temp / "a" / ("filler" + std::to_string(i)), "");
  // Folder a now holds 2 images and 30 fillers, 32 entries in all. A budget of 32 ends there; 33
  // leaves one entry for b, which is middle.iso.
  EXPECT_EQ(FindDiscImageCandidates({temp / "a", temp / "b"}, 2, kGiB, 32).size(), 2u);
  EXPECT_EQ(FindDiscImageCandidates({temp / "a", temp / "b"}, 2, kGiB, 33).size(), 3u);
}

// A folder bind-mounted inside itself shows its contents again below itself,
// and no link marks it: the depth and the entry budget bound the walk.
TEST(FindDiscImageCandidates, ABindMountIsWalkedLikeAFolderWithinTheBounds) {
  TempFolder temp;
  const fs::path top = temp / "Downloads";
  SparseFile(top / "game.iso", kGiB);
  fs::create_directories(top / "loop");
  test::ScopedMount mount("--bind '" + top.string() + "' '" + (top / "loop").string() + "'", top / "loop");
  if (!mount.mounted) GTEST_SKIP() << "this machine refused the bind mount (no privilege)";

  EXPECT_EQ(Names(FindDiscImageCandidates({top}, 2, kGiB, 20'000), top),
            (std::vector<std::string>{"game.iso", "loop/game.iso"}));
  // At depth 0 the files directly in the start folder still count, but no folder below it is
  // entered.
  EXPECT_EQ(Names(FindDiscImageCandidates({top}, 0, kGiB, 20'000), top), (std::vector<std::string>{"game.iso"}));
  // The budget equals the two entries of the top folder, game.iso and loop, so the image seen
  // again through the mount is not reached.
  EXPECT_EQ(FindDiscImageCandidates({top}, 2, kGiB, 2).size(), 1u);
}

TEST(FirstUsableDiscImage, TheFirstCandidateTheProbeAccepts) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  const auto now = fs::file_time_type::clock::now();
  fs::create_directories(temp / "search");
  ASSERT_TRUE(testing::WriteTestGameImage(temp / "search/older.iso"));
  // Plain filler under an .iso name, made the newest so that it heads the list and the probe has
  // to turn it down first.
  WriteFile(temp / "search/newer.iso", std::string(100'000, 'x'));
  fs::last_write_time(temp / "search/older.iso", now - std::chrono::hours(1));
  fs::last_write_time(temp / "search/newer.iso", now);

  // The minimum size is 1 byte here, since these images are far smaller than a real disc.
  const std::vector<fs::path> candidates = FindDiscImageCandidates({temp / "search"}, 2, 1, 20'000);
  ASSERT_EQ(candidates, (std::vector<fs::path>{temp / "search/newer.iso", temp / "search/older.iso"}));
  // An empty damage text stands for a good image, and the comparison covers both path and damage.
  const FoundDiscImage older{temp / "search/older.iso", {}};
  EXPECT_EQ(FirstUsableDiscImage(candidates, manifest), older);

  // With the flag set beforehand, the search gives up although a good image is in the list. Once
  // it is cleared, the same call finds that image again.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(FirstUsableDiscImage(candidates, manifest, &cancel));
  cancel = false;
  EXPECT_EQ(FirstUsableDiscImage(candidates, manifest, &cancel), older);
  EXPECT_FALSE(FirstUsableDiscImage({temp / "search/newer.iso"}, manifest));
  EXPECT_FALSE(FirstUsableDiscImage({}, manifest));
}

// A copy of the game damaged on the way is not hidden: with nothing better,
// the search gives it with the probe's words; a good copy comes first.
TEST(FirstUsableDiscImage, ADamagedCopyOfTheGameIsFoundWhenNoGoodOneIs) {
  TempFolder temp;
  const DiscManifest manifest = testing::TestGameManifest();
  ASSERT_TRUE(testing::WriteDamagedTestGameImage(temp / "damaged.iso"));
  ASSERT_TRUE(testing::WriteTestGameImage(temp / "good.iso"));
  WriteFile(temp / "other.iso", std::string(100'000, 'x'));

  // The unrelated file comes first and must be passed over without being reported as damaged.
  const std::optional<FoundDiscImage> found = FirstUsableDiscImage({temp / "other.iso", temp / "damaged.iso"}, manifest);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, temp / "damaged.iso");
  EXPECT_NE(found->damage.find("default.xex"), std::string::npos) << found->damage;
  EXPECT_NE(found->damage.find("A new copy of the disc image is needed"), std::string::npos) << found->damage;
  // The damaged copy comes first, so the search must keep it only as a fallback and go on to the
  // good one.
  EXPECT_EQ(FirstUsableDiscImage({temp / "damaged.iso", temp / "good.iso"}, manifest),
            (FoundDiscImage{temp / "good.iso", {}}));

  // So is one that lists the executable twice.
  ASSERT_TRUE(testing::WriteTestGameImageWithDoubledEntry(temp / "doubled.iso"));
  const std::optional<FoundDiscImage> doubled = FirstUsableDiscImage({temp / "doubled.iso"}, manifest);
  ASSERT_TRUE(doubled);
  EXPECT_NE(doubled->damage.find("two files named DEFAULT.XEX"), std::string::npos) << doubled->damage;

  // And one whose executable is empty, named with what is wrong with it; an
  // image of some other disc with an empty executable is not the game's.
  ASSERT_TRUE(testing::WriteTestGameImageWithFile(temp / "empty.iso", "default.xex", {}));
  // This disc holds nothing but an empty default.xex. It goes ahead of the game's image below, so
  // an empty executable alone must not be enough to take it for the game.
  testing::XdvdfsWriter other_disc;
  other_disc.AddFile("default.xex", {});
  ASSERT_TRUE(other_disc.Write(temp / "other-empty.iso"));
  const std::optional<FoundDiscImage> empty =
      FirstUsableDiscImage({temp / "other-empty.iso", temp / "empty.iso"}, manifest);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->path, temp / "empty.iso");
  EXPECT_NE(empty->damage.find("default.xex, the game's main program, has nothing in it"), std::string::npos)
      << empty->damage;
  EXPECT_FALSE(FirstUsableDiscImage({temp / "other-empty.iso"}, manifest));
}

TEST(DefaultSearchFolders, DownloadsDesktopDocumentsEachOnce) {
  TempFolder temp;
#ifdef _WIN32
  const os::ScopedKnownFolder downloads(os::KnownFolder::kDownloads, temp / "Fetched");
  // Downloads and desktop share one folder, which must be listed once.
  const os::ScopedKnownFolder desktop(os::KnownFolder::kDesktop, temp / "Fetched");
  const os::ScopedKnownFolder documents(os::KnownFolder::kDocuments, temp / "Papers");
#else
  // $HOME stays literal in the file, so the code under test has to replace it with the HOME set
  // below. Downloads and desktop again name the same folder.
  WriteFile(temp / "config/user-dirs.dirs",
            "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_DESKTOP_DIR=\"$HOME/Fetched\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  ScopedEnvironment environment;
  environment.Set("HOME", temp.path().string());
  environment.Set("XDG_CONFIG_HOME", (temp / "config").string());
#endif
  // Only folders that are there: the page names the places it looked in.
  EXPECT_EQ(DefaultSearchFolders(), (std::vector<fs::path>{}));
  // The same call gave an empty list before these folders existed, so the answer must come from
  // the disk anew and not from a remembered result.
  fs::create_directories(temp / "Fetched");
  fs::create_directories(temp / "Papers");
  EXPECT_EQ(DefaultSearchFolders(), (std::vector<fs::path>{temp / "Fetched", temp / "Papers"}));
}

}  // namespace
}  // namespace corvale::launcher
