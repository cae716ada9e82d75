/*
 * Checks how the wizard judges the folder a game is to be installed in. Free functions are tested
 * first: the one that turns the player's choice into the real install folder, and the one that
 * tells whether a path lies in another. The fixture then asks CheckTargetFolder about real
 * folders, links and rights, through one query that tests change as they go; the answer is a note
 * for the player, empty when the folder will do, along with the space figures. Tests about missing
 * rights compare inside a child process that runs as another user. The last test covers when two
 * queries count as the same.
 */
#include "launcher/wizard/target_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include <fmt/format.h>

#include "launcher/install/journal.h"
#include "launcher/sources/folder_source.h"
#include "launcher/testing/test_game.h"
#include "launcher/tests/test_support.h"
#include "os/folders.h"

namespace corvale::launcher {
namespace {

using namespace test;
namespace fs = std::filesystem;

// A folder is kept as chosen when it is empty, missing or carries a trace of an install; anything
// else gets a "Corvale" folder inside it.
TEST(InstallFolderRules, ResolveKeepsEmptyInstalledAndMissingFoldersAndNestsElsewhere) {
  TempFolder temp;
  fs::create_directories(temp / "empty");
  WriteFile(temp / "locked" / ".corvale-install.lock", "");  // a job stopped before its first file
  WriteFile(temp / "marked" / ".corvale-installed", InstallMarkerText("test-disc", 1, 1, false));
  // The game file makes this folder not empty, so it is the marker that keeps it. The journal
  // folder below is built the same way.
  WriteFile(temp / "marked" / "default.xex", "x");
  WriteFile(temp / "journal" / ".corvale-install.log", InstallJournalHeader("test-disc", "folder"));
  WriteFile(temp / "journal" / "default.xex", "x");
  WriteFile(temp / "Documents" / "letter.txt", "hello");
  WriteFile(temp / "file", "x");
  // Where links can't be made, the rest of the test has nothing to stand on and is skipped.
  if (const std::string why = MakeFolderLink(temp / "empty", temp / "link"); !why.empty()) GTEST_SKIP() << why;
#ifndef _WIN32
  ASSERT_EQ(MakeFolderLink(temp / "nowhere", temp / "dead"), "");
#endif
  struct Row {
    const char* name;
    fs::path expected;
  };
  // For "file" the result is a path below a plain file, which can't exist. Resolving doesn't
  // refuse it; that is left to the check of the target.
  const Row rows[] = {
      {"empty", temp / "empty"},
      {"locked", temp / "locked"},
      {"marked", temp / "marked"},
      {"journal", temp / "journal"},
      {"missing", temp / "missing"},
      {"Documents", temp / "Documents" / "Corvale"},
      {"file", temp / "file" / "Corvale"},
      {"link", temp / "link" / "Corvale"},  // a link is never taken as an empty folder
#ifndef _WIN32
      {"dead", temp / "dead"},  // a link to nowhere is a folder still to be made
#endif
  };
  for (const Row& row : rows) EXPECT_EQ(ResolveInstallFolder(temp / row.name), row.expected) << row.name;
  // Empty means a folder that is there with nothing in it, so neither a missing path nor a file
  // counts.
  EXPECT_FALSE(IsEmptyFolder(temp / "missing"));
  EXPECT_FALSE(IsEmptyFolder(temp / "file"));
}

TEST(InstallFolderRules, InsideOrSameComparesWeaklyCanonicalElements) {
  TempFolder temp;
  fs::create_directories(temp / "game" / "sub");
  struct Row {
    fs::path a, b;
    bool inside;
  };
  // "game/sub/../new" folds to "game/new", which is inside though it doesn't exist. "gameplay"
  // begins with the letters of "game" but is another element, so a plain comparison of text would
  // get it wrong. A slash at the end changes nothing on either side.
  const Row rows[] = {
      {temp / "game", temp / "game", true},
      {temp / "game" / "sub", temp / "game", true},
      {temp / "game" / "sub" / ".." / "new", temp / "game", true},
      {temp / "game", temp / "game" / "sub", false},
      {temp / "gameplay", temp / "game", false},
      {temp / "game" / "", temp / "game", true},
      {temp / "game", temp / "game" / "", true},
  };
  for (const Row& row : rows) EXPECT_EQ(IsInsideOrSame(row.a, row.b), row.inside) << row.a << " in " << row.b;
}

class TargetStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteTestGameFolder(temp / "game");
    source = std::move(*FolderSource::Open(temp / "game"));
    // The query holds plain pointers to the manifest and the source. Both are declared before it
    // in the fixture and so outlive it.
    query.manifest = &manifest;
    query.source = source.get();
    query.source_path = temp / "game";
    query.source_identity = "folder";
    query.reserve_bytes = 1000;
  }

  // Sets the target alone. Whatever else a test has changed in the query stays in force for its
  // later checks.
  TargetStatus Check(const fs::path& target) {
    query.target_folder = target;
    return CheckTargetFolder(query);
  }

  TempFolder temp;
  DiscManifest manifest = testing::TestGameManifest();
  std::unique_ptr<GameSource> source;
  TargetQuery query;
};

TEST_F(TargetStatusTest, TheFirstRuleThatAppliesGivesTheNote) {
  // The letter makes "busy" resolve to "busy/Corvale", and that name is taken by a file, so the
  // note is about the resolved path and not about the folder chosen.
  WriteFile(temp / "busy" / "letter.txt", "x");
  WriteFile(temp / "busy" / "Corvale", "a file where the game would go");
  fs::create_directories(temp / "empty");
  WriteFile(temp / "locked" / ".corvale-install.lock", "");  // a job stopped before its first file
  // Paths at the longest install path and one byte past it, under temp, in
  // names of at most 200 bytes.
#ifdef _WIN32
  constexpr size_t kLimit = 200;
  const std::string too_long =
      "That folder's location is too long. Choose a folder closer to the top of the drive, for example C:\\Games.";
#else
  constexpr size_t kLimit = 4096;
  const std::string too_long =
      "That folder's location is too long. Choose a folder closer to your home folder, for example /home/you/Games.";
#endif
  // Adds names of 'a' until the path has exactly the given length, each name costing one more byte
  // for its slash. A full name has 199 bytes, not 200, for the sake of the remainder: with 201
  // left, 199 leaves room for a slash and one letter, while 200 would stop one byte short.
  const auto path_of = [&](size_t bytes) {
    fs::path path = temp.path();
    while (path.string().size() + 1 < bytes) {
      const size_t left = bytes - path.string().size() - 1;
      path /= std::string(left > 200 ? 199 : left, 'a');
    }
    return path;
  };
  const fs::path at_limit = path_of(kLimit);
  const fs::path past_limit = path_of(kLimit + 1);
  // The rows mean something only if the lengths are exact. Neither path exists, so both resolve to
  // themselves and no "/Corvale" makes them longer.
  ASSERT_EQ(at_limit.string().size(), kLimit);
  ASSERT_EQ(past_limit.string().size(), kLimit + 1);
  struct Row {
    fs::path target;
    std::string note;
  };
  const Row rows[] = {
      {"", "Choose where to install the game."},
      {temp / "busy", "That's a file, not a folder."},
      {temp / "game", "The install folder can't be inside the folder you're installing from."},
      {temp / "game" / "inner", "The install folder can't be inside the folder you're installing from."},
      {at_limit, ""},
      {past_limit, too_long},
      {temp / "empty", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(Check(row.target).note, row.note) << row.target;
  // The game folder inside the target.
  query.source_path = temp / "empty" / "game";
  // The same folder gave no note just above, and "empty/game" isn't made on the disk. The source's
  // path is all that changed, so the rule also works the other way round.
  EXPECT_EQ(Check(temp / "empty").note, "The install folder can't be inside the folder you're installing from.");
  query.source_path = temp / "game";
  // The file has to go before a folder of the same name can be made.
  fs::remove(temp / "busy" / "Corvale");
  WriteFile(temp / "busy" / "Corvale" / "other.txt", "x");
  // "busy" still resolves to "busy/Corvale", now a folder with a foreign file, and the note names
  // that path because the player didn't type it.
  EXPECT_EQ(Check(temp / "busy").note, (temp / "busy" / "Corvale").string() + " already has other files in it. Choose another folder.");
}

// An install folder on a share or a drive that isn't there is said, with
// what to do, and the page may check again once it is connected; one whose
// drive is there never is.
TEST_F(TargetStatusTest, AShareOrADriveThatIsntThereIsSaid) {
  fs::create_directories(temp / "empty");
  // The counterpart for the rows below: a folder whose drive is there gets no note and no missing
  // root.
  const TargetStatus there = Check(temp / "empty");
  EXPECT_EQ(there.note, "");
  EXPECT_FALSE(there.root_missing);
#ifdef _WIN32
  // For a share, the root is the server together with the share's name; for a drive, it is the
  // letter and its colon. Neither keeps the folders after it.
  const struct {
    const wchar_t* target;
    const char* root;
  } rows[] = {
      {L"\\\\corvale-no-server\\share\\Games\\Corvale", "\\\\corvale-no-server\\share"},
      {L"Q:\\Games", "Q:"},
  };
  for (const auto& [target, root] : rows) {
    SCOPED_TRACE(root);
    const TargetStatus status = Check(target);
    EXPECT_EQ(status.note, fmt::format("{} isn't there: the drive or the computer it is on may not be connected. "
                                       "Connect it and press \"Check again\", or press \"Change where it goes\" and "
                                       "pick another folder.",
                                       root));
    EXPECT_TRUE(status.root_missing);
    EXPECT_FALSE(status.sizes_known) << "no drive's free space is known for it";
  }
#endif
}

// A link to nowhere on the way to the install folder: where it leads is the
// folder, made at the install, when the folder that is to hold it is there;
// when that isn't there either (a drive not connected) the note says what is
// there and what to do.
TEST_F(TargetStatusTest, ALinkToNowhereLeadsWhereItSaysOrIsSaid) {
#ifdef _WIN32
  GTEST_SKIP() << "a junction's destination can't be read here: the note names none";
#endif
  // The drive is made but not the "Games" in it, so the link leads nowhere while the folder that
  // is to hold its destination exists.
  fs::create_directories(temp / "drive");
  if (const std::string why = MakeFolderLink(temp / "drive" / "Games", temp / "games"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // Here the folder that should hold the destination is missing too, which is what turns the link
  // into an error.
  ASSERT_EQ(MakeFolderLink(temp / "unplugged" / "Games", temp / "unplugged-games"), "");
  const TargetStatus leads = Check(temp / "games");
  // The target stays the link as chosen; it isn't replaced by where the link leads.
  EXPECT_EQ(leads.target, temp / "games");
  EXPECT_EQ(leads.note, "");
  EXPECT_EQ(Check(temp / "games" / "Corvale").note, "") << "a folder below the link";
  const std::string unplugged =
      fmt::format("{} is a link to {}, which isn't there, and neither is {}: the drive it is on may not be connected. "
                  "Connect it, or delete the link, or choose another folder.",
                  (temp / "unplugged-games").string(), (temp / "unplugged" / "Games").string(),
                  (temp / "unplugged").string());
  EXPECT_EQ(Check(temp / "unplugged-games").note, unplugged);
  // A folder below the link gets the same note, naming the link, since that is what the player has
  // to mend.
  EXPECT_EQ(Check(temp / "unplugged-games" / "Corvale").note, unplugged);
#ifndef _WIN32
  // A link that leads where the user may not make a folder.
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  // The child runs as another user: the rights just given to temp let it pass through, while this
  // folder belongs to the test's own user, so it can't make "Games" here.
  fs::create_directories(temp / "root-only");
  ASSERT_EQ(MakeFolderLink(temp / "root-only" / "Games", temp / "theirs"), "");
  // A failed expectation in the child would not reach this process, so the child does the
  // comparison itself and reports 0 for a match and 1 for a difference.
  const int end = RunInChild(
      [&] {
        return Check(temp / "theirs").note ==
                       fmt::format("{} is a link to {}, which isn't there, and the game can't make it (Permission "
                                   "denied). Make the link lead to a folder you can write to, or delete it, or "
                                   "choose another folder.",
                                   (temp / "theirs").string(), (temp / "root-only" / "Games").string())
                   ? 0
                   : 1;
      },
      kUnprivilegedUid);
  EXPECT_EQ(end, 0);
#endif
}

// Links in front of the install folder are followed as the system follows
// them: a chain of links to nowhere leads to its last link's destination,
// which the install makes, and the note is of that destination (one on a
// drive that isn't there); links that lead round in a loop are said so, not
// taken for a file.
TEST_F(TargetStatusTest, AChainOfLinksIsFollowedToItsEndAndALoopIsSaid) {
#ifdef _WIN32
  GTEST_SKIP() << "a junction's destination can't be read here: the note names none";
#else
  // Relative destinations count from the folder that holds the link. So a leads through b to
  // "end", whose parent is there, c leads through d to "unplugged/Games", whose parent is not, and
  // the two loop links lead to each other.
  fs::create_directory_symlink("b", temp / "a");
  fs::create_directory_symlink("end", temp / "b");
  fs::create_directory_symlink("d", temp / "c");
  fs::create_directory_symlink(fs::path("unplugged") / "Games", temp / "d");
  fs::create_directory_symlink("loop-b", temp / "loop-a");
  fs::create_directory_symlink("loop-a", temp / "loop-b");
  const TargetStatus chain = Check(temp / "a");
  EXPECT_EQ(chain.target, temp / "a");
  EXPECT_EQ(chain.note, "");
  EXPECT_EQ(Check(temp / "a" / "Corvale").note, "") << "a folder below the links";
  // The note joins both ends of the chain: it names c, the link on the chosen path, with the
  // destination that is written only in d.
  EXPECT_EQ(Check(temp / "c" / "Corvale").note,
            fmt::format("{} is a link to {}, which isn't there, and neither is {}: the drive it is on may not be "
                        "connected. Connect it, or delete the link, or choose another folder.",
                        (temp / "c").string(), (temp / "unplugged" / "Games").string(),
                        (temp / "unplugged").string()));
  const std::string loops = fmt::format(
      "{} is a link that leads round in a loop of links, or through more than 40 of them. Delete the link, or make "
      "it lead to a folder, or choose another folder.",
      (temp / "loop-a").string());
  EXPECT_EQ(Check(temp / "loop-a").note, loops);
  EXPECT_EQ(Check(temp / "loop-a" / "Corvale").note, loops);
#endif
}

TEST_F(TargetStatusTest, AFolderAnUnprivilegedUserCannotWriteIsRefused) {
#ifdef _WIN32
  fs::create_directories(temp / "root-only");
  const qel::testing::ScopedUnwritableFolder unwritable(temp / "root-only");
  // The helper says why when it couldn't take the rights away, and then there is nothing to test.
  if (!unwritable.why_not.empty()) GTEST_SKIP() << unwritable.why_not;
  const std::string note = Check(temp / "root-only").note;
  // The reason in the brackets is the system's own text, so just the words around it are compared.
  EXPECT_TRUE(note.starts_with("The game can't write to that folder (")) << note;
  EXPECT_TRUE(note.ends_with("). Choose one in your user folder, or another folder you can write to.")) << note;
#else
  // Other users must be able to reach the folder, or the child would fail on the way there and not
  // at the write.
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(temp / "root-only");
  const int end = RunInChild(
      [&] {
        return Check(temp / "root-only").note ==
                       "The game can't write to that folder (Permission denied). Choose one in your user folder, or "
                       "another folder you can write to."
                   ? 0
                   : 1;
      },
      kUnprivilegedUid);
  EXPECT_EQ(end, 0);
#endif
}

// A home that can't be written (read-only, or another's) is no place to
// advise: the note names it, with what to do; with no home at all the note
// says so. Another folder that can't be written keeps the user-folder advice.
TEST_F(TargetStatusTest, AnUnwritableHomeIsNotTheAdvice) {
#ifdef _WIN32
  GTEST_SKIP() << "another user's rights: no fixture on Windows";
#else
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(temp / "home");
  fs::create_directories(temp / "elsewhere");
  const std::string home = (temp / "home").string();
  // In the first case the target lies in the home that can't be written, in the second an empty
  // path stands for having no home, and in the third the home is a different folder from the one
  // that holds the target.
  const struct Case {
    std::optional<fs::path> home;
    fs::path target;
    std::string note;
  } cases[] = {
      {temp / "home", temp / "home" / ".local" / "share" / "CorvalePC" / "game",
       "The game can't write to your user folder " + home +
           " (Permission denied). Choose another folder that you can write to, or make your user folder "
           "writable and start the game again."},
      {fs::path(), temp / "home" / "game",
       "The game can't write to that folder (Permission denied), and you have no user folder. Choose a folder you "
       "can write to."},
      {temp / "elsewhere", temp / "home" / "game",
       "The game can't write to that folder (Permission denied). Choose one in your user folder, or another folder "
       "you can write to."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Replaces the home folder for this round of the loop. It is set before the child starts, so
    // that the child sees it as well.
    const os::ScopedKnownFolder known(os::KnownFolder::kHome, *c.home);
    const int end = RunInChild([&] { return UnwritableFolderNote(c.target, "Permission denied") == c.note ? 0 : 1; },
                               kUnprivilegedUid);
    EXPECT_EQ(end, 0);
  }
  // The page's own note, from the write test's reason.
  const os::ScopedKnownFolder known(os::KnownFolder::kHome, temp / "home");
  // The target differs from the first case's, but it lies in the same home, so the note is the
  // same. Here the words "Permission denied" come from a real attempt to write instead of being
  // passed in.
  const int end = RunInChild([&] { return Check(temp / "home" / "game").note == cases[0].note ? 0 : 1; },
                             kUnprivilegedUid);
  EXPECT_EQ(end, 0);
#endif
}

TEST_F(TargetStatusTest, SpaceIsCountedWithTheReserveAndEqualFreeSpaceIsEnough) {
  // This first answer is used for the number of bytes needed, from which the exact limit is set.
  // The folder isn't made, which is fine as a missing one is kept as the target.
  const TargetStatus unknown = Check(temp / "empty");
  query.free_space_override = [&](const fs::path&) { return std::optional<uint64_t>(unknown.needed_bytes); };
  TargetStatus status = Check(temp / "empty");
  EXPECT_GT(status.needed_bytes, query.reserve_bytes);
  EXPECT_TRUE(status.sizes_known);
  EXPECT_TRUE(status.enough_space);
  // One byte less than needed is the largest amount that must be refused.
  query.free_space_override = [&](const fs::path&) { return std::optional<uint64_t>(unknown.needed_bytes - 1); };
  EXPECT_FALSE(Check(temp / "empty").enough_space);
  // When the free space can't be found out, the install isn't held back: the sizes count as
  // unknown and the space as enough.
  query.free_space_override = [](const fs::path&) { return std::optional<uint64_t>(); };
  status = Check(temp / "empty");
  EXPECT_FALSE(status.sizes_known);
  EXPECT_TRUE(status.enough_space);
}

TEST_F(TargetStatusTest, PlayInPlaceModesNeedNoFolderAndNoSpace) {
  // With no free byte at all, enough_space can be true only if the space isn't weighed in these
  // modes.
  query.free_space_override = [](const fs::path&) { return std::optional<uint64_t>(0); };
  for (InstallMode mode : {InstallMode::UseFolderInPlace, InstallMode::PlayFromImage}) {
    query.mode = mode;
    // An install without a folder gets the note "Choose where to install the game."; these modes
    // copy nothing there, so the empty target passes.
    const TargetStatus status = Check("");
    EXPECT_EQ(status.note, "");
    EXPECT_FALSE(status.sizes_known);
    EXPECT_TRUE(status.enough_space);
  }
}

TEST(TargetQuery, SameQuestionComparesSourceFolderModeAndGeneration) {
  // The two ints just lend two different addresses for the source pointers. There is no game
  // behind them, so the comparison has to stay with the pointers and not look through them.
  int a = 0, b = 0;
  TargetQuery base;
  base.source = reinterpret_cast<GameSource*>(&a);
  base.target_folder = "/games//corvale";
  TargetQuery other = base;
  // The doubled slash is gone, yet the two are equal: folders are compared as paths, element by
  // element, and not as text.
  other.target_folder = "/games/corvale";
  other.source_identity = "differs, not compared";
  EXPECT_TRUE(SameQuestion(base, other));
  other.mode = InstallMode::PlayFromImage;
  EXPECT_FALSE(SameQuestion(base, other));
  // Starting again from base each time makes a single field the reason for each difference.
  other = base;
  other.generation = 1;
  EXPECT_FALSE(SameQuestion(base, other));
  other = base;
  other.source = reinterpret_cast<GameSource*>(&b);
  EXPECT_FALSE(SameQuestion(base, other));
  other = base;
  other.target_folder = "/games/Corvale";
  EXPECT_FALSE(SameQuestion(base, other));
}

}  // namespace
}  // namespace corvale::launcher
