#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <optional>
#include <set>
#include <cerrno>

#include <fmt/format.h>

#include "launcher/install/folders.h"
#include "launcher/paths.h"
#include "launcher/shaders.h"
#include "launcher/tests/test_support.h"
#include "os/files.h"
#include "os/folders.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::ScopedEnvironment;
using test::TempFolder;
using test::WriteFile;

enum class Beside { kNothing, kPortableFile, kPortableFolder, kSettingsFile, kSettingsFolder };

void PutBeside(const fs::path& exe_folder, Beside what) {
  switch (what) {
    case Beside::kNothing:
      break;
    case Beside::kPortableFile:
      WriteFile(exe_folder / "portable.txt", "");
      break;
    case Beside::kPortableFolder:
      fs::create_directories(exe_folder / "portable.txt");
      break;
    case Beside::kSettingsFile:
      WriteFile(exe_folder / "corvale.toml", "[corvale]\n");
      break;
    case Beside::kSettingsFolder:
      fs::create_directories(exe_folder / "corvale.toml");
      break;
  }
}

#ifndef _WIN32
using test::ProgramRun;
using test::RunProgram;

struct FolderCase {
  const char* name;
  Beside beside;
  bool xdg;  // XDG_CONFIG_HOME and XDG_DATA_HOME set
  bool portable;
  const char* config;  // relative to the temporary folder
  const char* data;
};

const FolderCase kFolderCases[] = {
    {"portable.txt", Beside::kPortableFile, true, true, "program", "program"},
    {"portable.txt folder", Beside::kPortableFolder, false, true, "program", "program"},
    {"corvale.toml", Beside::kSettingsFile, true, true, "program", "program"},
    {"corvale.toml folder", Beside::kSettingsFolder, false, true, "program", "program"},
    {"neither, XDG folders", Beside::kNothing, true, false, "xdg-config/CorvalePC", "xdg-data/CorvalePC"},
    {"neither, home defaults", Beside::kNothing, false, false, "home/.config/CorvalePC",
     "home/.local/share/CorvalePC"},
};

// The folder rules in a temporary home, for an executable in a temporary
// program folder.
TEST(LauncherFolders, FollowTheFilesBesideTheExecutableAndTheXdgFolders) {
  for (const FolderCase& c : kFolderCases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    const fs::path program = root / "program";
    fs::create_directories(program);
    PutBeside(program, c.beside);
    ScopedEnvironment env;
    env.Set("HOME", (root / "home").string());
    env.Set("XDG_CONFIG_HOME", c.xdg ? std::optional((root / "xdg-config").string()) : std::nullopt);
    env.Set("XDG_DATA_HOME", c.xdg ? std::optional((root / "xdg-data").string()) : std::nullopt);

    const LauncherPaths paths = BuildLauncherPaths(program);
    EXPECT_EQ(paths, (LauncherPaths{program, c.portable, root / c.config, root / c.data}));
    EXPECT_EQ(BuildLauncherPaths(program), paths) << "the same every time";
    EXPECT_FALSE(fs::exists(root / "home")) << "no folder is created";
  }
}

// The real executable in a temporary program folder: output of the probe, which
// prints BuildLauncherPaths() of the running program.
struct ProbeRun {
  int status = -1;
  std::string out;
};

ProbeRun RunProbe(const fs::path& probe, const std::vector<std::string>& env, std::optional<uid_t> uid = {}) {
  const ProgramRun run = RunProgram(probe, {}, env, uid);
  return {run.end, run.out};
}

std::string ProbeLines(const fs::path& exe, bool portable, const fs::path& config, const fs::path& data) {
  return exe.string() + "\n" + (portable ? "1" : "0") + "\n" + config.string() + "\n" + data.string() + "\n";
}

TEST(LauncherFolders, TheRunningExecutableFindsItsOwnFolder) {
  for (const FolderCase& c : kFolderCases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    const fs::path program = root / "program";
    fs::create_directories(program);
    fs::copy_file(CORVALE_PATHS_PROBE, program / "corvale");
    PutBeside(program, c.beside);
    std::vector<std::string> env = {"HOME=" + (root / "home").string()};
    if (c.xdg) {
      env.push_back("XDG_CONFIG_HOME=" + (root / "xdg-config").string());
      env.push_back("XDG_DATA_HOME=" + (root / "xdg-data").string());
    }
    ProbeRun run = RunProbe(program / "corvale", env);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, ProbeLines(program, c.portable, root / c.config, root / c.data));
  }
}

// A user without a home folder: when either application-data folder cannot be
// found (here neither, or only the configuration folder through the
// environment), both folders are the executable's, and the launcher is still
// not portable.
TEST(LauncherFolders, WithoutAHomeFolderEverythingStaysBesideTheExecutable) {
  constexpr uid_t kNobodyKnown = 54321;
  if (geteuid() != 0 || getpwuid(kNobodyKnown) != nullptr) {
    GTEST_SKIP() << "needs root and a user id without a password entry";
  }
  TempFolder root;
  const fs::path program = root / "program";
  fs::create_directories(program);
  fs::copy_file(CORVALE_PATHS_PROBE, program / "corvale");
  fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  for (const char* config : {"XDG_CONFIG_HOME=relative", "XDG_CONFIG_HOME=/srv/config"}) {
    SCOPED_TRACE(config);
    ProbeRun run = RunProbe(program / "corvale", {config}, kNobodyKnown);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, ProbeLines(program, false, program, program));
  }
}

#else
// On Windows the folders are the player's roaming and local application-data
// folders, unless the program is portable.
TEST(LauncherFolders, FollowTheFilesBesideTheExecutableAndTheKnownFolders) {
  const fs::path roaming = os::GetKnownFolder(os::KnownFolder::kRoamingAppData).value();
  const fs::path local = os::GetKnownFolder(os::KnownFolder::kLocalAppData).value();
  for (Beside beside : {Beside::kNothing, Beside::kPortableFile, Beside::kPortableFolder, Beside::kSettingsFile,
                        Beside::kSettingsFolder}) {
    SCOPED_TRACE(static_cast<int>(beside));
    TempFolder dir;
    const fs::path program = dir / "program";
    fs::create_directories(program);
    PutBeside(program, beside);
    const LauncherPaths paths = BuildLauncherPaths(program);
    EXPECT_EQ(paths.exe_folder, program);
    if (beside == Beside::kNothing) {
      EXPECT_FALSE(paths.portable);
      EXPECT_EQ(paths.config_folder, roaming / "CorvalePC");
      EXPECT_EQ(paths.data_folder, local / "CorvalePC");
    } else {
      EXPECT_TRUE(paths.portable);
      EXPECT_EQ(paths.config_folder, program);
      EXPECT_EQ(paths.data_folder, program);
    }
  }
  EXPECT_EQ(BuildLauncherPaths().exe_folder, os::GetExecutableFolder());
}
#endif  // _WIN32

#ifndef _WIN32
// The environment that the folders read where they do not take it as it is
// is said: a HOME that is no full path, or none, with the account's home
// folder used in its place, or none; an XDG_CONFIG_HOME or XDG_DATA_HOME that
// is no full path, with the folder used in its place.
TEST(LauncherFolders, AHomeOrBaseFolderThatIsPassedOverIsSaid) {
  using Env = std::optional<std::string>;
  const struct {
    Env home;
    const char* account;  // empty: the system names none
    Env config_home;
    Env data_home;
    std::vector<std::string> notes;
  } cases[] = {
      {"games/me", "/srv/me", {}, {},
       {"HOME is \"games/me\", which is not a full path, so it is not used: the home folder of your account, "
        "/srv/me, is used in its place"}},
      {"~", "", {}, {},
       {"HOME is \"~\", which is not a full path, so it is not used, and your account names no home folder "
        "either"}},
      {"/home/me", "/srv/me", {}, {}, {}},
      {"/home/me", "/srv/me", "/home/me/cfg", "", {}},
      {{}, "/srv/me", {}, {}, {"HOME is not set, so the home folder of your account, /srv/me, is used"}},
      {"", "", {}, {}, {"HOME is empty, and your account names no home folder either"}},
      {"/home/me", "/srv/me", "cfg", "./data",
       {"XDG_CONFIG_HOME is \"cfg\", which is not a full path, so it is not used: /home/me/.config is used in its "
        "place",
        "XDG_DATA_HOME is \"./data\", which is not a full path, so it is not used: /home/me/.local/share is used in "
        "its place"}},
      {"/home/me", "/srv/me", "c", {},
       {"XDG_CONFIG_HOME is \"c\", which is not a full path, so it is not used: /home/me/.config is used in its "
        "place"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home.value_or("(unset)") + " " + c.config_home.value_or("(unset)"));
    ScopedEnvironment env;
    env.Set("HOME", c.home);
    env.Set("XDG_CONFIG_HOME", c.config_home);
    env.Set("XDG_DATA_HOME", c.data_home);
    const os::ScopedKnownFolder account(os::KnownFolder::kHome, c.account);
    EXPECT_EQ(FolderEnvironmentNotes(), c.notes);
  }
  // No home folder to put a base folder under.
  ScopedEnvironment env;
  env.Set("XDG_CONFIG_HOME", "cfg");
  env.Set("XDG_DATA_HOME", std::nullopt);
  const os::ScopedKnownFolder config(os::KnownFolder::kRoamingAppData, "");
  EXPECT_EQ(FolderEnvironmentNotes(), std::vector<std::string>{"XDG_CONFIG_HOME is \"cfg\", which is not a full path, "
                                                               "so it is not used, and there is no home folder to use "
                                                               "in its place either"});
}
#endif

TEST(LauncherFolders, FixedNames) {
  const LauncherPaths paths{"/opt/corvale", false, "/home/p/.config/CorvalePC", "/home/p/.local/share/CorvalePC"};
  EXPECT_EQ(InstallRecordPath(paths), "/home/p/.config/CorvalePC/install.toml");
  EXPECT_EQ(UserFolder(paths), "/home/p/.config/CorvalePC/user");
  EXPECT_EQ(LogsFolder(paths), "/home/p/.local/share/CorvalePC/logs");
  EXPECT_EQ(CacheFolder(paths), "/home/p/.local/share/CorvalePC/cache");
  const ShaderPaths shaders = MakeShaderPaths(paths, CacheFolder(paths));
  EXPECT_EQ(shaders.source, "/opt/corvale/data/shaders");
  EXPECT_EQ(shaders.cache, "/home/p/.local/share/CorvalePC/cache/shaders");
  EXPECT_EQ(PrepareLockPath(shaders), "/home/p/.local/share/CorvalePC/cache/shaders/.prepare.lock");
  EXPECT_EQ(UpdateWorkFolder("/opt/corvale"), "/opt/corvale/.update");
  EXPECT_EQ(UpdateJournalPath("/opt/corvale"), "/opt/corvale/.update/journal.toml");
}

TEST(CanWriteIn, TestsTheNearestExistingFolderAndLeavesNothingBehind) {
  TempFolder dir;
  WriteFile(dir / "file", "x");
  EXPECT_TRUE(CanWriteIn(dir.path()));
  EXPECT_TRUE(CanWriteIn(dir / "new" / "deeper")) << "a folder that does not exist yet";
  EXPECT_FALSE(fs::exists(dir / "new"));
  EXPECT_FALSE(CanWriteIn(dir / "file")) << "a file is not a folder";
  EXPECT_FALSE(CanWriteIn(dir / "file" / "below"));
#ifndef _WIN32
  EXPECT_FALSE(CanWriteIn("/proc/corvale-not-here")) << "a file system nobody may write";
#endif
  EXPECT_FALSE(CanWriteIn(""));
  EXPECT_FALSE(fs::exists(dir / ".corvale-write-test"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A link to nowhere where a folder is to be: the folder itself or the nearest
// of its parents that is there, with where it says it leads (a relative one
// from its own folder); a link that leads somewhere, a real folder or a path
// of which nothing is there is none. A link whose destination can't be read
// is said without it.
TEST(DeadLinks, AreFoundOnTheWayWithWhereTheyLead) {
#ifdef _WIN32
  GTEST_SKIP() << "a junction's destination can't be read here: the note names none";
#else
  TempFolder dir;
  fs::create_directories(dir / "real");
  ASSERT_EQ(test::MakeFolderLink(dir / "real", dir / "live"), "");
  ASSERT_EQ(test::MakeFolderLink(dir / "gone", dir / "dead"), "");
  fs::create_directories(dir / "sub");  // the system goes into it before it goes back up
  fs::create_directory_symlink(fs::path("sub") / ".." / "elsewhere" / "gone", dir / "relative");
  struct Row {
    fs::path folder;
    std::optional<DeadLink> dead;
  };
  const Row rows[] = {
      {dir / "real", std::nullopt},
      {dir / "real" / "x" / "y", std::nullopt},
      {dir / "live" / "x", std::nullopt},
      {dir / "dead", DeadLink{dir / "dead", dir / "gone"}},
      {dir / "dead" / "x" / "y", DeadLink{dir / "dead", dir / "gone"}},
      {dir / "relative" / "x", DeadLink{dir / "relative", dir / "elsewhere" / "gone"}},
      {fs::path("no such folder here") / "x", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder.string());
    const std::vector<DeadLink> found = FindDeadLinks(row.folder);
    ASSERT_EQ(found.size(), row.dead ? 1u : 0u);
    if (found.empty()) continue;
    EXPECT_EQ(found[0].link, row.dead->link);
    EXPECT_EQ(found[0].leads_to, row.dead->leads_to);
  }
  EXPECT_EQ(DeadLinkNote({dir / "dead", {}}),
            (dir / "dead").string() + " is a link to a place that isn't there. Delete the link, or choose another folder.");
  EXPECT_EQ(DeadLinkNote({dir / "dead", dir / "real" / "Corvale"}), "") << "it can be made";
#endif
}

// A link to nowhere is followed as the system follows it: a chain of links
// to its end; "missing/.." up to the folder "missing", which the system needs
// before it goes back up (and which the note names as the folder that isn't
// there); a relative link in a linked folder from the folder it really is in. Where the end can be made, making it (as the install does)
// makes the game folder through the link, and nothing elsewhere; links that
// lead round in a loop are said so.
TEST(DeadLinks, AreFollowedAsTheSystemFollowsThem) {
#ifdef _WIN32
  GTEST_SKIP() << "a junction's destination can't be read here: the note names none";
#else
  TempFolder temp;
  const fs::path dir = fs::canonical(temp.path());
  fs::create_directory_symlink("b", dir / "a");
  fs::create_directory_symlink("end", dir / "b");
  fs::create_directory_symlink(fs::path("missing") / "..", dir / "through");
  fs::create_directory_symlink(fs::path("missing") / ".." / "Games", dir / "back");
  fs::create_directories(dir / "real" / "inner");
  fs::create_directory_symlink(fs::path("real") / "inner", dir / "linked");
  fs::create_directory_symlink(fs::path("..") / "gone", dir / "real" / "inner" / "up");
  fs::create_directory_symlink("loop-b", dir / "loop-a");
  fs::create_directory_symlink("loop-a", dir / "loop-b");
  const std::string unplugged = fmt::format(
      "{} is a link to {}, which isn't there, and neither is {}: the drive it is on may not be connected. Connect "
      "it, or delete the link, or choose another folder.",
      (dir / "through").string(), (dir / "missing" / "..").string(), (dir / "missing").string());
  const std::string back = fmt::format(
      "{} is a link to {}, which isn't there, and neither is {}: the drive it is on may not be connected. Connect "
      "it, or delete the link, or choose another folder.",
      (dir / "back").string(), (dir / "missing" / ".." / "Games").string(), (dir / "missing").string());
  const std::string loops = fmt::format(
      "{} is a link that leads round in a loop of links, or through more than 40 of them. Delete the link, or make "
      "it lead to a folder, or choose another folder.",
      (dir / "loop-a").string());
  struct Row {
    fs::path folder;
    DeadLink dead;
    std::string note;
  };
  const Row rows[] = {
      {dir / "a" / "Game", {dir / "a", dir / "end"}, ""},
      {dir / "through" / "Game", {dir / "through", dir / "missing" / ".."}, unplugged},
      {dir / "back" / "Game", {dir / "back", dir / "missing" / ".." / "Games"}, back},
      {dir / "linked" / "up" / "Game", {dir / "linked" / "up", dir / "real" / "gone"}, ""},
      {dir / "loop-a" / "Game", {dir / "loop-a", {}, true}, loops},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder.string());
    const std::vector<DeadLink> dead = FindDeadLinks(row.folder);
    ASSERT_EQ(dead.size(), 1u);
    const DeadLink* found = &dead[0];
    EXPECT_EQ(found->link, row.dead.link);
    EXPECT_EQ(found->leads_to, row.dead.leads_to);
    EXPECT_EQ(found->loops, row.dead.loops);
    EXPECT_EQ(DeadLinkNote(*found), row.note);
    if (!row.note.empty()) continue;
    std::error_code made;
    fs::create_directory(found->leads_to, made);
    if (!made) fs::create_directories(row.folder, made);
    EXPECT_FALSE(made) << made.message();
    EXPECT_TRUE(fs::is_directory(row.dead.leads_to / "Game"));
  }
  EXPECT_FALSE(fs::exists(dir / "gone")) << "nothing made where the link's text would lead as text";
#endif
}

// Past a link to nowhere the way goes on as the system goes once what the
// link leads to is made: every link to nowhere after it is found too (one
// past a ".." beyond it, named where it really is), each note said; none
// past a loop, nor past as many links as the system follows in one path.
TEST(DeadLinks, EveryOneOnTheWayIsFound) {
#ifdef _WIN32
  GTEST_SKIP() << "a junction's destination can't be read here: the note names none";
#else
  TempFolder temp;
  const fs::path dir = fs::canonical(temp.path());
  fs::create_directories(dir / "drive");
  fs::create_directory_symlink(dir / "drive" / "gone", dir / "first");
  fs::create_directory_symlink(dir / "unplugged" / "Corvale", dir / "drive" / "second");
  fs::create_directory_symlink("made", dir / "drive" / "third");
  fs::create_directory_symlink("loop-b", dir / "drive" / "loop-a");
  fs::create_directory_symlink("loop-a", dir / "drive" / "loop-b");
  fs::create_directory_symlink("gone/", dir / "drive" / "slash");
  fs::create_directory_symlink(fs::path("gone") / ".." / "second", dir / "drive" / "back");
  fs::create_directory_symlink("drive", dir / "live");
  const DeadLink first{dir / "first", dir / "drive" / "gone"};
  const DeadLink second{dir / "drive" / "second", dir / "unplugged" / "Corvale"};
  const DeadLink third{dir / "drive" / "third", dir / "drive" / "made"};
  const DeadLink loop{dir / "drive" / "loop-a", {}, true};
  const DeadLink slash{dir / "drive" / "slash", dir / "drive" / "gone" / ""};
  // As many links to nowhere as the system follows in one path, each past
  // the one before; one more is too many.
  fs::path most = dir / "drive";
  std::vector<DeadLink> all_of_them;
  for (int n = 1; n <= os::kMostLinksFollowed + 1; ++n) {
    const std::string name = fmt::format("dead-{}", n);
    fs::create_directory_symlink(name + "-made", dir / "drive" / name);
    if (n <= os::kMostLinksFollowed) {
      most = most / name / "..";
      all_of_them.push_back(DeadLink{dir / "drive" / name, dir / "drive" / (name + "-made")});
    }
  }
  std::vector<DeadLink> one_too_many = all_of_them;
  one_too_many.push_back(DeadLink{dir / "drive" / fmt::format("dead-{}", os::kMostLinksFollowed + 1), {}, true});
  struct Row {
    fs::path folder;
    std::vector<DeadLink> dead;
  };
  const Row rows[] = {
      {dir / "first" / ".." / "second" / "Game", {first, second}},
      {dir / "first" / "x" / "." / ".." / ".." / "third" / "Game", {first, third}},
      {dir / "first" / ".." / "loop-a" / ".." / "second", {first, loop}},
      {dir / "drive" / "second" / ".." / "drive", {second}},
      {dir / "first" / "Game" / ".." / "third", {first}},
      // Named where it really is past a "..": the way as written no longer
      // names it.
      {dir / "drive" / ".." / "first", {DeadLink{dir / "first", dir / "drive" / "gone"}}},
      {dir / "live" / "third" / "Game", {DeadLink{dir / "live" / "third", dir / "drive" / "made"}}},
      {dir / "new" / ".." / "first" / "Game", {first}},
      {dir / "drive" / "slash" / ".." / "second", {slash, second}},
      // The link's own text goes on past the name that isn't there.
      {dir / "drive" / "back" / "Game",
       {DeadLink{dir / "drive" / "back", dir / "drive" / "gone" / ".." / "second"}, second}},
      {most / "Game", all_of_them},
      {most / fmt::format("dead-{}", os::kMostLinksFollowed + 1), one_too_many},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder.string());
    const std::vector<DeadLink> found = FindDeadLinks(row.folder);
    ASSERT_EQ(found.size(), row.dead.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].link, row.dead[i].link);
      EXPECT_EQ(found[i].leads_to, row.dead[i].leads_to);
      EXPECT_EQ(found[i].loops, row.dead[i].loops);
    }
  }
  // Each link's note, one after the other; none for one that can be made.
  EXPECT_EQ(DeadLinksNote({first, second, third}), DeadLinkNote(second));
  EXPECT_EQ(DeadLinksNote({loop, second}), DeadLinkNote(loop) + " " + DeadLinkNote(second));
  EXPECT_EQ(DeadLinksNote({first, third}), "");
  // Made one after the other, they make the way.
  const fs::path folder = dir / "first" / "x" / "." / ".." / ".." / "third" / "Game";
  for (const DeadLink& dead : FindDeadLinks(folder)) ASSERT_TRUE(fs::create_directory(dead.leads_to));
  ASSERT_TRUE(fs::create_directories(folder));
  EXPECT_TRUE(fs::is_directory(dir / "drive" / "made" / "Game"));
  EXPECT_TRUE(FindDeadLinks(folder).empty());
#endif
}

// The walk goes as the system will once the install has made the folders
// it makes: nowhere past a file; a link that leads into a folder made on the
// way leads somewhere, or to a folder that can be made there; a link met
// again on the way is said once.
TEST(DeadLinks, AreJudgedOnTheWayTheInstallMakes) {
#ifdef _WIN32
  GTEST_SKIP() << "a junction's destination can't be read here: the note names none";
#else
  TempFolder temp;
  const fs::path dir = fs::canonical(temp.path());
  qel::testing::WriteFile(dir / "file", "x");
  fs::create_directory_symlink("gone", dir / "dead");
  fs::create_directory_symlink(fs::path("missing") / "a", dir / "back");
  fs::create_directory_symlink(fs::path("made") / "inner", dir / "into");
  fs::create_directory_symlink(fs::path("missing") / ".." / "self", dir / "self");
  struct Row {
    fs::path folder;
    std::vector<DeadLink> dead;
    std::string note;
  };
  const Row rows[] = {
      {dir / "file" / ".." / "dead" / "Game", {}, ""},
      {dir / "missing" / "a" / ".." / ".." / "back" / "Game", {}, ""},
      {dir / "made" / ".." / "into" / "Game", {DeadLink{dir / "into", dir / "made" / "inner", false, true}}, ""},
      {dir / "self" / "Game",
       {DeadLink{dir / "self", dir / "missing" / ".." / "self"}},
       fmt::format("{} is a link to {}, which isn't there, and neither is {}: the drive it is on may not be "
                   "connected. Connect it, or delete the link, or choose another folder.",
                   (dir / "self").string(), (dir / "missing" / ".." / "self").string(), (dir / "missing").string())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder.string());
    const std::vector<DeadLink> found = FindDeadLinks(row.folder);
    EXPECT_EQ(DeadLinksNote(found), row.note);
    EXPECT_EQ(found.size(), row.dead.size());
    if (found.size() != row.dead.size()) continue;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].link, row.dead[i].link);
      EXPECT_EQ(found[i].leads_to, row.dead[i].leads_to);
      EXPECT_EQ(found[i].loops, row.dead[i].loops);
      EXPECT_EQ(found[i].holder_made, row.dead[i].holder_made);
    }
  }
#endif
}

// The folder is made as the walk goes, through a link into a folder made on
// the way too; nothing is made where the system stops on the way (past a
// file, in a loop of links, at a name it can't look up), and a folder that
// can't be made ends the making and takes back those made before it.
TEST(DeadLinks, TheFolderIsMadeAsTheWayGoes) {
#ifdef _WIN32
  GTEST_SKIP() << "a junction's destination can't be read here";
#else
  TempFolder temp;
  const fs::path dir = fs::canonical(temp.path());
  qel::testing::WriteFile(dir / "file", "x");
  fs::create_directory_symlink("loop-b", dir / "loop-a");
  fs::create_directory_symlink("loop-a", dir / "loop-b");
  fs::create_directory_symlink(fs::path("made") / "inner", dir / "into");
  const std::string too_long(300, 'n');
  struct Row {
    fs::path folder;
    std::errc error;
  };
  const Row refused[] = {
      {fs::path(), std::errc::invalid_argument},
      {dir / "file", std::errc::not_a_directory},
      {dir / "new" / ".." / "file" / ".." / "x", std::errc::not_a_directory},
      {dir / "new" / ".." / "loop-a" / "Game", std::errc::too_many_symbolic_link_levels},
      {dir / too_long / "x", std::errc::filename_too_long},
      {dir / "new" / too_long, std::errc::filename_too_long},
  };
  const auto names = [&] {
    std::set<std::string> there;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) there.insert(entry.path().filename().string());
    return there;
  };
  const std::set<std::string> before = names();
  for (const Row& row : refused) {
    SCOPED_TRACE(row.folder.string().substr(0, 120));
    EXPECT_EQ(MakeFolderThroughLinks(row.folder), std::make_error_code(row.error));
    EXPECT_EQ(names(), before) << "nothing made";
  }
  // Through a link into a folder that can't be made (none can in /proc):
  // the folders made before it are taken back, the deepest first, so that
  // n1 is empty when its turn comes.
  fs::create_directory_symlink("/proc/corvale-nowhere", dir / "dead");
  EXPECT_TRUE(MakeFolderThroughLinks(dir / "n1" / "n2" / ".." / ".." / "dead" / "Game"));
  EXPECT_FALSE(fs::exists(dir / "n1"));
  // None is made after it either: here one that the way climbs back to from
  // the link's place.
  EXPECT_TRUE(MakeFolderThroughLinks(dir / "dead" / ".." / ".." / dir.relative_path() / "after"));
  EXPECT_FALSE(fs::exists(dir / "after"));
  EXPECT_EQ(MakeFolderThroughLinks(dir / "made" / ".." / "into" / "Game"), std::error_code());
  EXPECT_TRUE(fs::is_directory(dir / "made" / "inner" / "Game"));
#endif
}

TEST(CanWriteIn, DefaultGameFolderFallsBackToTheDataFolder) {
  TempFolder dir;
  EXPECT_EQ(DefaultGameFolder({dir.path(), false, "/c", "/d"}), dir / "game");
#ifndef _WIN32
  EXPECT_EQ(DefaultGameFolder({"/proc/corvale", false, "/c", "/d"}), fs::path("/d/game"));
#endif
}

// A program installed into a prefix (PREFIX/bin/corvale, its plug-ins in
// PREFIX/lib/corvale) shares its folder with the user's other programs: on
// Linux its game goes into the data folder. A program unpacked into a folder
// of its own, and a portable one, keep the game beside them; Windows keeps
// the folder-of-its-own rule everywhere.
TEST(CanWriteIn, AProgramInstalledIntoAPrefixKeepsItsGameInTheDataFolder) {
  TempFolder dir;
  const fs::path bin = dir / "prefix" / "bin";
  fs::create_directories(bin);
  fs::create_directories(dir / "prefix" / "lib" / "corvale");
  const fs::path data = dir / "data";
#ifdef _WIN32
  EXPECT_EQ(DefaultGameFolder({bin, false, dir / "config", data}), bin / "game");
#else
  EXPECT_EQ(DefaultGameFolder({bin, false, dir / "config", data}), data / "game");
#endif
  EXPECT_EQ(DefaultGameFolder({bin, true, bin, bin}), bin / "game");

  // A folder named "bin" without the prefix's plug-in folder is a folder of
  // the program's own, and so is an unpacked copy with its plug-ins beside it.
  const fs::path unpacked = dir / "Corvale" / "bin";
  fs::create_directories(unpacked);
  WriteFile(unpacked / "qelgpu-xenos-null.so", "");
  EXPECT_EQ(DefaultGameFolder({unpacked, false, dir / "config", data}), unpacked / "game");
}

TEST(MoveAside, TakesTheFirstFreeNameInTheDiscardArea) {
  TempFolder dir;
  const fs::path discard = dir / ".update" / "discard";
  WriteFile(dir / "a.dll", "current");
  WriteFile(discard / "a.dll-0", "older");
  WriteFile(discard / "a.dll-1", "oldest");
  ASSERT_TRUE(MoveAside(dir.path(), dir / "a.dll"));
  EXPECT_FALSE(fs::exists(dir / "a.dll"));
  EXPECT_EQ(ReadFile(discard / "a.dll-2"), "current");
  EXPECT_EQ(ReadFile(discard / "a.dll-0"), "older");

  auto missing = MoveAside(dir.path(), dir / "b.dll");
  ASSERT_FALSE(missing);
#ifdef _WIN32
  EXPECT_EQ(missing.error(), "can't move '" + (dir / "b.dll").string() + "' aside: File not found");
#else
  EXPECT_EQ(missing.error(), "can't move '" + (dir / "b.dll").string() + "' aside: No such file or directory");
#endif
}

TEST(MoveAside, RefusesWhenAThousandNamesAreTaken) {
  TempFolder dir;
  const fs::path discard = dir / ".update" / "discard";
  fs::create_directories(discard);
  for (int n = 0; n < 1000; ++n) WriteFile(discard / ("a.dll-" + std::to_string(n)), "");
  WriteFile(dir / "a.dll", "current");
  auto moved = MoveAside(dir.path(), dir / "a.dll");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "too many discarded files");
  EXPECT_EQ(ReadFile(dir / "a.dll"), "current");
}

TEST(Stamps, UtcStampTruncatesToTheSecond) {
  using namespace std::chrono;
  const sys_time<milliseconds> late = sys_days{2024y / May / 1} + 23h + 59min + 59s + 900ms;
  EXPECT_EQ(UtcStamp(late), "2024-05-01T23:59:59Z");
  EXPECT_EQ(UtcStamp(sys_days{1970y / January / 1}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(UtcStampNow().size(), 20u);
}

TEST(Stamps, LastWriteTicksCountFrom1601) {
  TempFolder dir;
  WriteFile(dir / "image.iso", "x");
#ifdef _WIN32
  // The C runtime sets whole seconds: 1970-01-01T00:00:02Z.
  fs::last_write_time(dir / "image.iso",
                      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(2))));
  EXPECT_EQ(LastWriteTicks(dir / "image.iso"), (11644473600ll + 2) * 10'000'000);
#else
  const timespec times[2] = {{0, UTIME_OMIT}, {1, 500'000'000}};  // 1970-01-01T00:00:01.5Z
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "image.iso").c_str(), times, 0), 0);
  EXPECT_EQ(LastWriteTicks(dir / "image.iso"), (11644473600ll + 1) * 10'000'000 + 5'000'000);
  fs::create_symlink(dir / "image.iso", dir / "link.iso");
  EXPECT_EQ(LastWriteTicks(dir / "link.iso"), LastWriteTicks(dir / "image.iso")) << "links are followed";
#endif
  EXPECT_EQ(LastWriteTicks(dir / "missing.iso"), 0);
}

}  // namespace
}  // namespace corvale::launcher
