#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <cmath>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "runtime/base/atomic_file.h"
#include "runtime/base/cli.h"
#include "runtime/base/paths.h"
#include "runtime/base/setting.h"
#include "runtime/base/settings.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/base/testing/toml_spellings.h"
#include "runtime/base/utility.h"
#include "os/files.h"

namespace qel {
namespace {

using testing::LogCapture;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

TEST(SettingText, ParsesToOneCanonicalTextPerValue) {
  struct Case {
    SettingType type;
    const char* text;
    std::optional<std::string> canonical;  // none: refused
  };
  const Case cases[] = {
      {kSettingBool, "true", "true"},
      {kSettingBool, "1", "true"},
      {kSettingBool, "0", "false"},
      {kSettingBool, "TRUE", std::nullopt},
      {kSettingBool, "yes", std::nullopt},
      {kSettingBool, "", std::nullopt},
      {kSettingInt32, "42", "42"},
      {kSettingInt32, "+42", "42"},
      {kSettingInt32, "-7", "-7"},
      {kSettingInt32, "007", "7"},
      {kSettingInt32, "2147483647", "2147483647"},
      {kSettingInt32, "-2147483648", "-2147483648"},
      {kSettingInt32, "2147483648", std::nullopt},
      {kSettingInt32, "4.0", std::nullopt},
      {kSettingInt32, " 4", std::nullopt},
      {kSettingInt32, "4 ", std::nullopt},
      {kSettingInt32, "+-4", std::nullopt},
      {kSettingInt32, "0x10", std::nullopt},
      {kSettingInt32, "", std::nullopt},
      {kSettingDouble, "0.5", "0.5"},
      {kSettingDouble, "+1", "1"},
      {kSettingDouble, "1e3", "1000"},
      {kSettingDouble, "0.1", "0.1"},
      {kSettingDouble, "-2.50", "-2.5"},
      {kSettingDouble, "nan", std::nullopt},
      {kSettingDouble, "inf", std::nullopt},
      {kSettingDouble, "1e999", std::nullopt},
      {kSettingDouble, "1,5", std::nullopt},
      {kSettingString, "", ""},
      {kSettingString, " any \"text\" ", " any \"text\" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\" as type " + std::to_string(c.type));
    EXPECT_EQ(detail::CanonicalSettingText(c.type, c.text), c.canonical);
  }
  // Rendering reads back to the same value.
  for (double value : {0.1, 1.0 / 3.0, 1e-300, -123456.789, 5e15}) {
    double back = 0.0;
    ASSERT_TRUE(detail::ParseSetting(detail::RenderSetting(value), back));
    EXPECT_EQ(back, value);
  }
}

// A path setting's text is UTF-8: the path names the file of that name (on
// Windows a narrow code-page conversion would name another one) and renders
// back to the same text.
TEST(SettingText, PathsWithNonAsciiLettersNameTheirFile) {
  TempFolder folder;
  const std::string name = "Spielst\xc3\xa4nde \xce\xa9mega \xe6\x97\xa5\xe6\x9c\xac";
  const std::u8string wide_name(name.begin(), name.end());
  WriteFile(folder.path() / std::filesystem::path(wide_name), "found");
  const std::string text = testing::Utf8(folder.path()) + "/" + name;
  std::filesystem::path parsed;
  ASSERT_TRUE(detail::ParseSetting(text, parsed));
  EXPECT_TRUE(std::filesystem::is_regular_file(parsed)) << text;
  EXPECT_EQ(testing::Utf8(parsed.filename()), name);
  EXPECT_EQ(detail::RenderSetting(parsed), text);
}

TEST(CommandLine, ReadsSettingOverridesAndActions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<CLISettingOverride> overrides;
    std::vector<std::string> actions;  // expected to be found
    std::vector<std::string> absent;   // expected not to be found
    size_t problems;
  };
  const Case cases[] = {
      {{"--corvale.fps", "30"}, {{"corvale.fps", "30"}}, {}, {"corvale.fps", "30"}, 0},
      {{"--corvale.fps=30"}, {{"corvale.fps", "30"}}, {}, {}, 0},
      {{"--gpu.vulkan.device=", "--corvale.fov", "-5"}, {{"gpu.vulkan.device", ""}, {"corvale.fov", "-5"}}, {}, {}, 0},
      {{"--corvale.autoplay=a=b"}, {{"corvale.autoplay", "a=b"}}, {}, {}, 0},
      {{"delete-game-files"}, {}, {"delete-game-files"}, {"game-files"}, 0},
      {{"--delete-game-files", "--corvale.fps", "60"}, {{"corvale.fps", "60"}}, {"delete-game-files"}, {}, 0},
      {{"--corvale.fps"}, {}, {}, {}, 1},
      {{"--corvale.fps", "--corvale.fov", "70"}, {{"corvale.fov", "70"}}, {}, {}, 1},
      {{"--corvale..fps=1", "--.fps=1"}, {}, {}, {}, 2},
      {{"--=x", "--=", "--"}, {}, {}, {""}, 2},
      // An action given a value is none: "--delete-game-files=1" deletes nothing.
      {{"--help=yes"}, {}, {}, {"help"}, 1},
      {{"--delete-game-files=1"}, {}, {}, {"delete-game-files"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<const char*> argv = {"corvale"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    const CLIArgList list = CLIArgList::Parse(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(list.GetProgram(), "corvale");
    EXPECT_EQ(list.GetAll(), c.args);
    EXPECT_EQ(list.GetSettingOverrides(), c.overrides);
    for (const std::string& a : c.actions) EXPECT_TRUE(list.Has(a)) << a;
    for (const std::string& a : c.absent) EXPECT_FALSE(list.Has(a)) << a;
    EXPECT_EQ(list.GetProblems().size(), c.problems);
  }
}

// An owner with path settings, the runtime's own kind of setting.
struct FolderSettings : SettingOwner {
  explicit FolderSettings(std::string_view section = "folders") : SettingOwner(section) {}
  PathSetting data{*this, "data", "data", "Data folder"};
  PathSetting logs{*this, "logs", "", "Log folder"};
};

TEST(SettingsRegistry, KeepsTextsForKeysThatNoOwnerDeclaresYet) {
  SettingsRegistry registry;
  ASSERT_TRUE(registry.SetText(kLayerProgram, "folders.data", "/srv/data"));
  ASSERT_TRUE(registry.SetText(kLayerCommandLine, "folders.logs", "/var/log/x"));
  ASSERT_TRUE(registry.SetText(kLayerProgram, "folders.logs", "/tmp/logs"));
  ASSERT_TRUE(registry.SetText(kLayerProgram, "other.thing", "1"));
  EXPECT_FALSE(registry.Find("folders.data"));
  EXPECT_FALSE(registry.SetText(kLayerProgram, "no key", "1"));

  FolderSettings folders;
  ASSERT_TRUE(registry.Register(folders));
  EXPECT_EQ(folders.data.Get(), "/srv/data");
  EXPECT_EQ(folders.data.GetLayer(), kLayerProgram);
  EXPECT_EQ(folders.logs.Get(), "/var/log/x") << "the command line's text wins whatever the order";
  EXPECT_EQ(folders.logs.GetLayer(), kLayerCommandLine);
  Expected<SettingBase*> found = registry.Find("folders.logs");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, &folders.logs);

  // A kept key can be withdrawn; an unknown one cannot be reset.
  EXPECT_TRUE(registry.Reset("other.thing"));
  EXPECT_EQ(registry.Reset("other.thing").error().code, kErrorNotFound);
}

TEST(SettingsRegistry, RefusesOwnersWhoseKeysClashAndAddsNothingOfThem) {
  SettingsRegistry registry;
  FolderSettings folders;
  ASSERT_TRUE(registry.Register(folders));
  EXPECT_FALSE(registry.Register(folders)) << "registered twice";

  struct Clash : SettingOwner {
    explicit Clash(std::string_view section, std::string_view first, std::string_view second)
        : SettingOwner(section), a(*this, first, "", "A"), b(*this, second, "", "B") {}
    PathSetting a, b;
  };
  Clash twice("more", "same", "same");
  Clash taken("folders", "fresh", "data");  // folders.data is taken
  Clash inside("folders.data", "x", "y");   // a key cannot be a section
  Clash section("gpu", "vulkan", "z");
  Clash nested("gpu.vulkan", "device", "w");
  Clash bad_name("more", "ok", "not ok");
  Clash bad_section("bad section", "a", "b");
  for (Clash* clash : {&twice, &taken, &inside, &bad_name, &bad_section}) {
    EXPECT_FALSE(registry.Register(*clash)) << clash->GetSection();
    EXPECT_FALSE(registry.Find(clash->a.GetName()) && *registry.Find(clash->a.GetName()) == &clash->a)
        << "nothing of a refused owner is added";
  }
  EXPECT_TRUE(registry.Register(section));
  EXPECT_FALSE(registry.Register(nested)) << "gpu.vulkan is a setting already";
}

TEST(SettingsRegistry, AnOwnerThatIsDestroyedLeavesTheRegistry) {
  SettingsRegistry registry;
  {
    FolderSettings folders;
    ASSERT_TRUE(registry.Register(folders));
    ASSERT_TRUE(registry.Find("folders.data"));
  }
  EXPECT_FALSE(registry.Find("folders.data"));
  TempFolder folder;
  EXPECT_TRUE(registry.Save(folder / "settings.toml")) << "nothing of the old owner is touched";
  FolderSettings again;
  EXPECT_TRUE(registry.Register(again));

  // And a registry that goes first lets its owners go.
  auto early = std::make_unique<SettingsRegistry>();
  FolderSettings survivor("survivor");
  ASSERT_TRUE(early->Register(survivor));
  early.reset();
  EXPECT_TRUE(registry.Register(survivor));
}

TEST(SettingsRegistry, AnOwnerLeavesTheFrozenRunWithItsRegistry) {
  FolderSettings folders;
  folders.data.EditConstraints().apply_timing = kApplyAfterRestart;
  for (bool unregister : {true, false}) {
    SCOPED_TRACE(unregister ? "unregistered" : "registry ended");
    auto registry = std::make_unique<SettingsRegistry>();
    ASSERT_TRUE(registry->Register(folders));
    registry->Freeze();
    ASSERT_TRUE(folders.data.IsFrozen());
    if (unregister) {
      registry->Unregister(folders);
    } else {
      registry.reset();
    }
    EXPECT_FALSE(folders.data.IsFrozen());
    ASSERT_TRUE(folders.data.SetText(kLayerPlayer, "/elsewhere"));
    EXPECT_EQ(folders.data.Get(), "/elsewhere") << "takes effect at once again";
    ASSERT_TRUE(folders.data.Reset());
  }
}

TEST(SettingsRegistry, AScopedRegistryStandsInForTheProcessRegistry) {
  SettingsRegistry& process = GetSettingsRegistry();
  FolderSettings folders("scoped");
  {
    testing::ScopedSettingsRegistry scoped;
    EXPECT_EQ(&GetSettingsRegistry(), &*scoped);
    ASSERT_TRUE(GetSettingsRegistry().Register(folders));
  }
  EXPECT_EQ(&GetSettingsRegistry(), &process);
  EXPECT_FALSE(process.Find("scoped.data"));
  EXPECT_TRUE(process.Register(folders)) << "free again once the scoped registry ended";
  process.Unregister(folders);
}

TEST(SettingsFile, NoFileIsNoErrorAndABrokenFileChangesNothing) {
  TempFolder folder;
  SettingsRegistry registry;
  FolderSettings folders;
  ASSERT_TRUE(registry.Register(folders));
  EXPECT_TRUE(registry.Load(folder / "missing.toml"));
  EXPECT_EQ(folders.data.GetLayer(), kLayerDefault);

  WriteFile(folder / "broken.toml", "[folders]\ndata = \"/a\"\nlogs = \n");
  Expected<void> loaded = registry.Load(folder / "broken.toml");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().code, kErrorInvalidArgument);
  EXPECT_NE(loaded.error().message.find("line 3"), std::string::npos) << loaded.error().message;
  EXPECT_EQ(folders.data.Get(), "data");

  // A value of a kind no setting holds is refused with its key.
  LogCapture capture;
  WriteFile(folder / "odd.toml", "[folders]\ndata = [1, 2]\nlogs = 5\n");
  ASSERT_TRUE(registry.Load(folder / "odd.toml"));
  EXPECT_EQ(folders.data.Get(), "data");
  EXPECT_EQ(folders.logs.Get(), "") << "a number is no text";
  EXPECT_EQ(capture.Count(log::kWarning, {"folders.data"}), 1);
  EXPECT_EQ(capture.Count(log::kWarning, {"folders.logs"}), 1);
}

// An owner with one setting of each type.
struct GameSettings : SettingOwner {
  explicit GameSettings(std::string_view section = "game") : SettingOwner(section) {}
  Setting<int32_t> fps{*this, "fps", 60, "Frame rate"};
  Setting<double> scale{*this, "scale", 1.0, "Scale"};
  Setting<bool> vsync{*this, "vsync", true, "Vertical sync"};
  Setting<std::string> name{*this, "name", "", "Name"};
};

// The settings file "settings.toml" in `folder` with the text `text`, and an
// owner with a setting of each type registered.
struct PlayersFile {
  PlayersFile(const TempFolder& folder, std::string_view text) : path(folder / "settings.toml") {
    WriteFile(path, text);
    EXPECT_TRUE(registry.Register(game));
  }
  std::filesystem::path path;
  GameSettings game;
  SettingsRegistry registry;
};

// How often `part` occurs in `text`.
size_t Occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(SettingsFile, AFileThatCannotBeReadAppliesNothingAndThrowsNothing) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "a folder");
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((folder / "a pipe").c_str(), 0600), 0);
#endif
  WriteFile(folder / "large.toml", "[game]\nfps = 30\n");
  std::filesystem::resize_file(folder / "large.toml", (4u << 20) + 1);
  WriteFile(folder / "larger.toml", "[game]\nfps = 30\n");
  std::filesystem::resize_file(folder / "larger.toml", (41u << 20) / 10 + 1);
  struct Case {
    std::filesystem::path path;
    const char* reason;
    bool file;  // a save would keep it aside
  };
  const Case cases[] = {
      {folder / "a folder", "it is a folder, not a file", false},
#ifndef _WIN32
      {"/proc/self/mem", "Input/output error", true},
      {folder / "a pipe", "it is not a regular file", false},
#endif
      // Its size against the limit, never the limit itself for a byte more.
      // A byte more in bytes, a tenth of a MiB more in MiB.
      {folder / "large.toml", "it is 4,194,305 bytes, larger than the 4,194,304 bytes (4 MiB) a settings file can be",
       true},
      {folder / "larger.toml", "it is 4.1 MiB, larger than the 4 MiB a settings file can be", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    Expected<void> loaded = registry.Load(c.path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code, kErrorIo);
    const std::string& message = loaded.error().message;
    EXPECT_EQ(Occurrences(message, c.path.string()), 1u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_NE(message.find("none of its values were applied"), std::string::npos) << message;
    EXPECT_EQ(game.fps.Get(), 60);
    EXPECT_EQ(game.fps.GetLayer(), kLayerDefault);
    // Kept for the start to tell the player, until a load succeeds.
    const std::optional<SettingsRegistry::LoadProblem> problem = registry.GetLoadProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->path, c.path);
    EXPECT_EQ(problem->what, fmt::format("can't be read ({})", c.reason));
    EXPECT_EQ(problem->line, 0u);
    EXPECT_EQ(problem->kept_aside_by_a_save, c.file);
    EXPECT_EQ(problem->too_large, c.path.filename().string().starts_with("large"));
    WriteFile(folder / "good.toml", "[game]\nfps = 30\n");
    ASSERT_TRUE(registry.Load(folder / "good.toml"));
    EXPECT_FALSE(registry.GetLoadProblem());
  }
  // A file of the limit itself is read.
  std::string limit = "[game]\nfps = 30\n#";
  limit.resize(4u << 20, 'x');
  WriteFile(folder / "limit.toml", limit);
  GameSettings game;
  SettingsRegistry registry;
  ASSERT_TRUE(registry.Register(game));
  ASSERT_TRUE(registry.Load(folder / "limit.toml"));
  EXPECT_EQ(game.fps.Get(), 30);
}

// A damaged file: nothing of it applies, a save that changes nothing leaves
// it where it is (the load's advice still holds), and the save of a change
// keeps it aside instead of replacing it with a file made without it, with
// advice that names where it went.
TEST(SettingsFile, ADamagedFileAppliesNothingAndASaveMovesItAside) {
  struct Case {
    const char* what;
    const char* text;
    int line;
    const char* says = "";  // what the message says is wrong there
  };
  const Case cases[] = {
      {"bad first line", "fps = = 30\n[game]\nscale = 2.0\n", 1},
      {"bad middle line", "[game]\nscale = 2.0\nthis is no toml\nfps = 30\n", 3},
      {"bad last line", "[game]\nscale = 2.0\nfps = 3 0", 3},
      {"key given twice", "[game]\nfps = 30\nfps = 40\n", 3},
      {"not UTF-8", "[game]\nfps = 30 # \xff\xfe\n", 2},
      // Letters beyond ASCII outside quotes and comments, which the reader
      // is not given.
      {"a key of letters beyond ASCII", "[game]\nfps = 30\n\xC3\xA9 = 1\n", 3,
       "line 3, column 1: '\xC3\xA9' (U+00E9) stands outside quotes and comments, where TOML allows only ASCII: put "
       "the text in quotes. "},
      {"U+FEBF after a value", "[game]\nfps = 30\xEF\xBA\xBF\n", 2, "line 2, column 9: '\xEF\xBA\xBF' (U+FEBF) stands"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const auto path = folder / "settings.toml";
    {
      PlayersFile file(folder, c.text);
      GameSettings& game = file.game;
      SettingsRegistry& registry = file.registry;
      Expected<void> loaded = registry.Load(path);
      ASSERT_FALSE(loaded);
      const std::string& message = loaded.error().message;
      EXPECT_EQ(Occurrences(message, path.string()), 1u) << message;
      EXPECT_NE(message.find(fmt::format("line {}, column", c.line)), std::string::npos) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << message;
      EXPECT_NE(message.find("None of its values were applied"), std::string::npos) << message;
      EXPECT_NE(message.find("a change first moves it to settings.toml.damaged"), std::string::npos) << message;
      EXPECT_EQ(game.fps.GetLayer(), kLayerDefault);
      EXPECT_EQ(game.scale.GetLayer(), kLayerDefault);
      const std::optional<SettingsRegistry::LoadProblem> problem = registry.GetLoadProblem();
      ASSERT_TRUE(problem);
      EXPECT_TRUE(problem->what.starts_with(fmt::format("is damaged at line {}, column", c.line))) << problem->what;
      EXPECT_EQ(problem->line, static_cast<uint32_t>(c.line));
      EXPECT_EQ(problem->aside, folder / "settings.toml.damaged");

      ASSERT_TRUE(registry.Save(path)) << "nothing changed";
      EXPECT_EQ(ReadFile(path), c.text);
      EXPECT_EQ(folder.List().size(), 1u) << "nothing was moved";

      ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "45"));
      LogCapture capture;
      ASSERT_TRUE(registry.Save(path));
      const std::string aside = (folder / "settings.toml.damaged").string();
      EXPECT_EQ(capture.Count(log::kWarning, {path.string(), fmt::format("kept as {} ", aside),
                                              fmt::format("correct line {} of {} and put it back as settings.toml",
                                                          c.line, aside)}),
                1);
      EXPECT_EQ(capture.Count(log::kWarning, {"Correct that line"}), 0) << "no advice about a file that has moved";
      EXPECT_EQ(ReadFile(folder / "settings.toml.damaged"), c.text) << "the player's file is kept as it was";
      ASSERT_TRUE(registry.Save(path)) << "the file is the program's own from now on";
      EXPECT_EQ(folder.List().size(), 2u);
    }
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    ASSERT_TRUE(registry.Load(path));
    EXPECT_EQ(game.fps.Get(), 45);
  }

  // An older copy aside is never replaced.
  TempFolder folder;
  const auto path = folder / "settings.toml";
  WriteFile(folder / "settings.toml.damaged", "older\n");
  WriteFile(path, "newer =\n");
  GameSettings game;
  SettingsRegistry registry;
  ASSERT_TRUE(registry.Register(game));
  const Expected<void> loaded = registry.Load(path);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("moves it to settings.toml.damaged-2"), std::string::npos)
      << loaded.error().message;
  ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "45"));
  ASSERT_TRUE(registry.Save(path));
  EXPECT_EQ(ReadFile(folder / "settings.toml.damaged"), "older\n");
  EXPECT_EQ(ReadFile(folder / "settings.toml.damaged-2"), "newer =\n");
}

// Loads `path` with `owner` registered before the load, or after it (`late`),
// as the graphics plug-ins' sections register.
void LoadWithOwner(SettingsRegistry& registry, SettingOwner& owner, const std::filesystem::path& path, bool late) {
  if (!late) {
    ASSERT_TRUE(registry.Register(owner));
  }
  ASSERT_TRUE(registry.Load(path));
  if (late) {
    ASSERT_TRUE(registry.Register(owner));
  }
}

// A key given twice, once as one quoted key and once through its tables, is
// one setting: the spelling with a table for each part counts (of two split
// alike, the first), for an owner registered before the load and for one
// registered after it alike, and one warning names the key and both spellings.
TEST(SettingsFile, AKeySpelledTwiceIsOneSettingWhicheverTimeItsOwnerRegisters) {
  struct LateSettings : SettingOwner {
    LateSettings() : SettingOwner("gpu.late") {}
    Setting<int32_t> count{*this, "count", 7, "Count"};
    Setting<bool> flag{*this, "flag", true, "Flag"};
  };
  const struct Case {
    const char* top;     // the quoted key at the top of the file
    const char* nested;  // the same key under [gpu.late]
    const char* warning;
    int32_t count;
    bool flag;
  } cases[] = {
      {"\"gpu.late.count\" = \"45\"", "count = 30",
       "gives gpu.late.count twice, as \"gpu.late.count\" = \"45\" and as gpu.late.count = 30; one key is one "
       "setting, so gpu.late.count = 30 counts and the other is left out",
       30, true},
      {"\"gpu.late.flag\" = 1", "flag = false",
       "gives gpu.late.flag twice, as \"gpu.late.flag\" = 1 and as gpu.late.flag = false; one key is one setting, so "
       "gpu.late.flag = false counts",
       7, false},
      {"\"gpu.late.count\" = \"45/\"", "count = 30",
       "gives gpu.late.count twice, as \"gpu.late.count\" = \"45/\" and as gpu.late.count = 30; one key is one "
       "setting, so gpu.late.count = 30 counts",
       30, true},
      // Two spellings of two tables each: the first in the file counts.
      {"\"gpu.late\".count = 45\ngpu.\"late.count\" = 30", "",
       "gives gpu.late.count twice, as \"gpu.late\".count = 45 and as gpu.\"late.count\" = 30; one key is one "
       "setting, so \"gpu.late\".count = 45 counts",
       45, true},
  };
  TempFolder folder;
  const auto path = folder / "settings.toml";
  for (const Case& c : cases) {
    for (const bool late : {false, true}) {
      SCOPED_TRACE(std::string(c.top) + (late ? ", owner registered after the load" : ""));
      WriteFile(path, fmt::format("{}\n[gpu.late]\n{}\n", c.top, c.nested));
      LateSettings settings;
      SettingsRegistry registry;
      LogCapture capture;
      ASSERT_NO_FATAL_FAILURE(LoadWithOwner(registry, settings, path, late));
      EXPECT_EQ(settings.count.Get(), c.count);
      EXPECT_EQ(settings.flag.Get(), c.flag);
      EXPECT_EQ(settings.count.GetText(), fmt::format("{}", c.count));
      EXPECT_EQ(capture.Count(log::kWarning, {path.string(), c.warning}), 1)
          << ::testing::PrintToString(capture.Lines());
      EXPECT_EQ(capture.Count(log::kWarning, {"settings: "}), 1) << "the left-out spelling is not checked";
      EXPECT_FALSE(settings.count.GetRefusedText());
      EXPECT_FALSE(settings.flag.GetRefusedText());
      // The registry keeps what the warning says, for a page to say it.
      const std::vector<SettingsRegistry::KeyGivenTwice> twice = registry.GetKeysGivenTwice();
      ASSERT_EQ(twice.size(), 1u);
      EXPECT_EQ(twice[0].how_often, "twice");
      EXPECT_TRUE(twice[0].words.starts_with(c.warning)) << twice[0].words;
      EXPECT_EQ(capture.Count(log::kWarning, {path.string() + " " + twice[0].words + ". Keep only the one you mean"}), 1);
    }
  }
  // Of the file the last load loaded: none for a file that gives each key
  // once, one that can't be loaded, or none at all.
  SettingsRegistry registry;
  const std::string given_twice = "\"gpu.late.count\" = 1\n[gpu.late]\ncount = 2\n";
  for (const std::optional<std::string>& next : {std::optional<std::string>("[gpu.late]\ncount = 2\n"),
                                                std::optional<std::string>("broken =\n"), std::optional<std::string>()}) {
    SCOPED_TRACE(next.value_or("no file"));
    WriteFile(path, given_twice);
    ASSERT_TRUE(registry.Load(path));
    ASSERT_EQ(registry.GetKeysGivenTwice().size(), 1u);
    EXPECT_EQ(registry.GetKeysGivenTwice()[0].key, "gpu.late.count");
    std::filesystem::remove(path);
    if (next) WriteFile(path, *next);
    (void)registry.Load(path);
    EXPECT_TRUE(registry.GetKeysGivenTwice().empty());
  }
  // Three times.
  WriteFile(path, "\"gpu.late.count\" = 1\n\"gpu.late\".count = 3\n[gpu.late]\ncount = 2\n");
  ASSERT_TRUE(registry.Load(path));
  ASSERT_EQ(registry.GetKeysGivenTwice().size(), 1u);
  EXPECT_EQ(registry.GetKeysGivenTwice()[0].how_often, "3 times");
}

// A save writes what the player changed and nothing else: a start that
// changes nothing writes no file (and makes none where there was none); the
// program's own values and the defaults stay out; a key of the file whose
// setting was reset gets the default; a value of the command line stays out.
TEST(SettingsFile, ASaveWritesOnlyWhatThePlayerChanged) {
  TempFolder folder;
  const auto path = folder / "settings.toml";
  {
    SCOPED_TRACE("no file");
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    ASSERT_TRUE(registry.Load(path));
    ASSERT_TRUE(game.fps.Set(50));  // the program's own
    ASSERT_TRUE(registry.Save(path));
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing the player changed";
    ASSERT_TRUE(game.scale.SetText(kLayerPlayer, "1.5"));
    ASSERT_TRUE(registry.Save(path));
    EXPECT_EQ(ReadFile(path), "[game]\nscale = 1.5\n");
  }
  const std::string text = "# mine\n[game]\nfps = 30 # smooth enough\nvsync = false\n";
  WriteFile(path, text);
  const auto written_at = std::filesystem::last_write_time(path);
  GameSettings game;
  SettingsRegistry registry;
  ASSERT_TRUE(registry.Register(game));
  const char* argv[] = {"corvale", "--game.vsync", "true", "--game.name", "typed"};
  registry.ApplyCommandLine(CLIArgList::Parse(5, argv));
  ASSERT_TRUE(registry.Load(path));
  ASSERT_TRUE(game.name.Set("program"));
  ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "+30")) << "the file's value, spelt otherwise";
  ASSERT_TRUE(registry.Save(path));
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_EQ(std::filesystem::last_write_time(path), written_at) << "not even written again";

  ASSERT_TRUE(game.fps.Reset());
  ASSERT_TRUE(game.scale.SetText(kLayerPlayer, "2"));
  ASSERT_TRUE(registry.Save(path));
  const std::string changed = "# mine\n[game]\nscale = 2.0\nfps = 60 # smooth enough\nvsync = false\n";
  EXPECT_EQ(ReadFile(path), changed);
  // A change and its undoing: the file is what the last save wrote.
  ASSERT_TRUE(game.scale.SetText(kLayerPlayer, "3"));
  ASSERT_TRUE(registry.Save(path));
  ASSERT_TRUE(game.scale.SetText(kLayerPlayer, "2"));
  ASSERT_TRUE(registry.Save(path));
  EXPECT_EQ(ReadFile(path), changed);
}

// Texts for the next start are written in their settings' types, an integer
// past 32 bits (which the file holds) as an integer too: the next start
// refuses it for its range and names the key, never for its type. A text
// that only begins with digits is no integer: it is written as a text, which
// the next start refuses for its type.
TEST(SettingsFile, NextStartTextsKeepTheirSettingsTypesIntegersPast32BitsIncluded) {
  TempFolder folder;
  const auto path = folder / "settings.toml";
  const struct Case {
    const char* text;
    std::optional<int64_t> saved;  // none: saved as the text
    const char* refusal;           // empty: taken at the next start
  } cases[] = {
      {"2147483648", 2147483648, "game.fps: 2147483648 is too large for this setting"},
      {"-2147483649", -2147483649, "game.fps: -2147483649 is too far below zero for this setting"},
      {"-9223372036854775808", INT64_MIN, "is too far below zero"},
      {"+24", 24, ""},
      {"2147483647", 2147483647, ""},
      {"30fps", std::nullopt, "game.fps = \"30fps\" from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::filesystem::remove(path);
    {
      GameSettings game;
      SettingsRegistry registry;
      ASSERT_TRUE(registry.Register(game));
      ASSERT_TRUE(registry.Save(path, {{"game.fps", c.text}, {"game.scale", "2.5"}, {"game.vsync", "false"}}));
      const toml::table saved = toml::parse_file(path.string());
      if (c.saved) {
        EXPECT_EQ(saved["game"]["fps"].value<int64_t>(), c.saved) << ReadFile(path);
        EXPECT_TRUE(saved["game"]["fps"].is_integer());
      } else {
        EXPECT_EQ(saved["game"]["fps"].value<std::string>(), c.text) << ReadFile(path);
      }
      EXPECT_EQ(saved["game"]["scale"].value<double>(), 2.5);
      EXPECT_EQ(saved["game"]["vsync"].value<bool>(), false);
      EXPECT_EQ(game.fps.Get(), 60) << "only the file has it";
    }
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    LogCapture capture;
    ASSERT_TRUE(registry.Load(path));
    if (*c.refusal) {
      EXPECT_EQ(capture.Count(log::kWarning, {"settings: refused ", c.refusal}), 1);
      EXPECT_EQ(capture.Count(log::kWarning, {"not a"}), c.saved ? 0 : 1) << "a word of another type only for a text";
      EXPECT_EQ(game.fps.Get(), 60);
    } else {
      EXPECT_EQ(capture.Count(log::kWarning, {"refused"}), 0);
      EXPECT_EQ(int64_t{game.fps.Get()}, c.saved);
    }
  }
}

// The file's text stays: a changed value is replaced where it stands, with
// its comment; a new key goes under its table's header, a table the file
// lacks is added at the end. A file whose text cannot take a new key where it
// belongs is written anew, and reads back all the same.
TEST(SettingsFile, ASaveKeepsThePlayersTextAndComments) {
  struct Case {
    const char* what;
    const char* text;
    const char* saved;
  };
  const Case cases[] = {
      {"values in place, a new key under its header",
       "# top\n\n[game]  # the game\nfps = 30  # frames\n\n[mystery]\nx = 'y'\n",
       "# top\n\n[game]  # the game\nname = \"Zo\xC3\xAB\"\nfps = 24  # frames\n\n[mystery]\nx = 'y'\n"},
      {"a table the file lacks, with line ends of CR LF", "# top\r\n[mystery]\r\nx = 1\r\n",
       "# top\r\n[mystery]\r\nx = 1\r\n\r\n[game]\r\nfps = 24\r\nname = \"Zo\xC3\xAB\"\r\n"},
      {"no line end at the end", "[game]\nfps = 30", "[game]\nname = \"Zo\xC3\xAB\"\nfps = 24"},
      {"a header as the last line", "[mystery]\nx = 1\n[game]",
       "[mystery]\nx = 1\n[game]\nfps = 24\nname = \"Zo\xC3\xAB\"\n"},
      {"keys spelt with dots and quotes", "game.fps = 30 # dotted\n\"game\".'name' = 'a'\n",
       "game.fps = 24 # dotted\n\"game\".'name' = \"Zo\xC3\xAB\"\n"},
      {"a multi-line text replaced", "[game]\nname = '''\nold\ntext'''\nfps = 30\n",
       "[game]\nname = \"Zo\xC3\xAB\"\nfps = 24\n"},
      {"an empty file", "", "\n[game]\nfps = 24\nname = \"Zo\xC3\xAB\"\n"},
      {"an empty first line", "\n[game]\nfps = 30  # frames\n",
       "\n[game]\nname = \"Zo\xC3\xAB\"\nfps = 24  # frames\n"},
      // The value's end lies past a letter whose last byte is odd.
      {"a value with a letter beyond ASCII replaced", "[game]\nname = '\xC3\x9F'  # x\n",
       "[game]\nfps = 24\nname = \"Zo\xC3\xAB\"  # x\n"},
      {"a table implied by a header below it", "[game.sub]\nx = 1\n",
       "[game.sub]\nx = 1\n\n[game]\nfps = 24\nname = \"Zo\xC3\xAB\"\n"},
      {"a multi-line text whose line-ending backslash trims up to a letter beyond ASCII",
       "[game]\nnote = \"\"\"\\\n  \xC3\x9C\x62\x65r\"\"\"\nfps = 30\n",
       "[game]\nname = \"Zo\xC3\xAB\"\nnote = \"\"\"\\\n  \xC3\x9C\x62\x65r\"\"\"\nfps = 24\n"},
      // The reader counts the letter (one whose last byte is odd) as its
      // escape's six characters: the value's end still lies where the file
      // has it.
      {"that multi-line text replaced, with a comment after it",
       "# top\n[game]\nname = \"\"\"\\\n  \xC3\x9D\x62\x65r\"\"\"  # by hand\nfps = 30\n",
       "# top\n[game]\nname = \"Zo\xC3\xAB\"  # by hand\nfps = 24\n"},
      {"a byte order mark, and letters before the value",
       "\xEF\xBB\xBF[game]\n\"gr\xC3\xB6\xC3\x9F\x65\" = '\xC3\xBC'  # x\nname = '\xC3\xBC' # y\n",
       "\xEF\xBB\xBF[game]\nfps = 24\n\"gr\xC3\xB6\xC3\x9F\x65\" = '\xC3\xBC'  # x\nname = \"Zo\xC3\xAB\" # y\n"},
      // Written anew: a new key cannot go into an inline table.
      {"an inline table", "# gone\ngame = { name = 'a' }\n", "[game]\nfps = 24\nname = \"Zo\xC3\xAB\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    PlayersFile file(folder, c.text);
    ASSERT_TRUE(file.registry.Load(file.path));
    ASSERT_TRUE(file.game.fps.SetText(kLayerPlayer, "24"));
    ASSERT_TRUE(file.game.name.SetText(kLayerPlayer, "Zo\xC3\xAB"));
    ASSERT_TRUE(file.registry.Save(file.path));
    EXPECT_EQ(ReadFile(file.path), c.saved);
    GameSettings again;
    SettingsRegistry reread;
    ASSERT_TRUE(reread.Register(again));
    ASSERT_TRUE(reread.Load(file.path));
    EXPECT_EQ(again.fps.Get(), 24);
    EXPECT_EQ(again.name.Get(), "Zo\xC3\xAB");
  }
}

// The player changed the file by hand while the program ran: a save writes
// the program's changes into the file as it is on the disk then, and what
// the hand put there stays, over later saves too. A file the hand damaged is
// kept aside; one the hand deleted is written anew.
TEST(SettingsFile, ASaveGoesIntoTheFileAsItIsOnTheDiskThen) {
  struct Case {
    const char* what;
    const char* by_hand;  // the file's text after the load; empty: deleted
    std::vector<const char*> saved;  // what the file holds after the two saves
    bool aside = false;
  };
  const Case cases[] = {
      {"a section added at the end",
       "# mine\n[game]\nfps = 30\nname = 'a'\n[apu]\nmute_unfocused = false\n",
       {"# mine\n", "fps = 24\n", "name = 'a'\n", "vsync = false\n", "[apu]\nmute_unfocused = false\n"}},
      {"a value changed and a comment added",
       "# mine\n[game]\nfps = 30\nname = 'b'  # by hand\n",
       {"# mine\n", "fps = 24\n", "name = 'b'  # by hand\n", "vsync = false\n"}},
      // The program's change is already there, spelt the player's way: it
      // stays as the player wrote it.
      {"the program's change made by hand too", "# mine\n[game]\nfps = 0x18  # by hand\nname = 'a'\n",
       {"# mine\n", "fps = 0x18  # by hand\n", "name = 'a'\n", "vsync = false\n"}},
      {"keys moved and a comment added", "# mine\n[game]\nname = 'a'\n# by hand\nfps = 30\n",
       {"name = 'a'\n# by hand\nfps = 24\n", "vsync = false\n"}},
      {"damaged", "[game\nfps = 30\n", {"fps = 24\n", "name = \"a\"\n", "vsync = false\n"}, true},
      {"deleted", "", {"fps = 24\n", "name = \"a\"\n", "vsync = false\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    PlayersFile file(folder, "# mine\n[game]\nfps = 30\nname = 'a'\n");
    ASSERT_TRUE(file.registry.Load(file.path));
    if (*c.by_hand) {
      WriteFile(file.path, c.by_hand);
    } else {
      std::filesystem::remove(file.path);
    }
    ASSERT_TRUE(file.game.fps.SetText(kLayerPlayer, "24"));
    ASSERT_TRUE(file.registry.Save(file.path));
    ASSERT_TRUE(file.game.vsync.SetText(kLayerPlayer, "false"));
    ASSERT_TRUE(file.registry.Save(file.path));
    const std::string saved = ReadFile(file.path);
    for (const char* part : c.saved) EXPECT_EQ(Occurrences(saved, part), 1u) << part << " in\n" << saved;
    EXPECT_EQ(std::filesystem::exists(folder / "settings.toml.damaged"), c.aside);
    if (c.aside) {
      EXPECT_EQ(ReadFile(folder / "settings.toml.damaged"), c.by_hand);
    }
  }
}

// The player respells a key by hand, or adds one, while the program runs:
// every later save writes the key where the file on the disk spells it, so
// that the file never holds it twice and no change is lost, however many
// saves follow the edit.
TEST(SettingsFile, AKeyRespeltOrAddedByHandIsWrittenWhereTheFileSpellsIt) {
  struct TestSettings : SettingOwner {
    TestSettings() : SettingOwner("gpu.test") {}
    Setting<int32_t> count{*this, "count", 1, "Count"};
    Setting<bool> flag{*this, "flag", true, "Flag"};
  };
  struct Change {
    const char* key;  // "count" or "flag"
    const char* text;
  };
  const struct Case {
    const char* what;
    const char* loaded;
    const char* by_hand;
    std::vector<Change> saves;  // one save after each
    int32_t count;              // what the file gives at the end
    bool flag;
  } cases[] = {
      {"respelt, then another change, then the key", "\"gpu.test.count\" = 7\n", "[gpu.test]\ncount = 7\n",
       {{"flag", "false"}, {"count", "30"}}, 30, false},
      {"respelt, then the key twice", "\"gpu.test.count\" = 7\n", "[gpu.test]\ncount = 7\n",
       {{"count", "20"}, {"count", "30"}}, 30, true},
      {"respelt the other way", "[gpu.test]\ncount = 7\n", "gpu.\"test.count\" = 7\n",
       {{"flag", "false"}, {"count", "30"}, {"count", "40"}}, 40, false},
      {"added, then another change, then the key", "# mine\n", "# mine\n\"gpu.test.count\" = 7\n",
       {{"flag", "false"}, {"count", "30"}}, 30, false},
      {"added, then the key twice", "# mine\n", "# mine\n\"gpu.test.count\" = 7\n",
       {{"count", "20"}, {"count", "30"}, {"flag", "false"}}, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const auto path = folder / "settings.toml";
    WriteFile(path, c.loaded);
    TestSettings settings;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(settings));
    ASSERT_TRUE(registry.Load(path));
    WriteFile(path, c.by_hand);
    for (const Change& change : c.saves) {
      SCOPED_TRACE(fmt::format("{} = {}", change.key, change.text));
      SettingBase& setting = std::string_view(change.key) == "count" ? static_cast<SettingBase&>(settings.count)
                                                                     : settings.flag;
      ASSERT_TRUE(setting.SetText(kLayerPlayer, change.text));
      ASSERT_TRUE(registry.Save(path));
      const std::string saved = ReadFile(path);
      const toml::table table = toml::parse(saved);
      EXPECT_EQ(testing::CountSpellings(table, "gpu.test.count"), 1u) << saved;
      EXPECT_LE(testing::CountSpellings(table, "gpu.test.flag"), 1u) << saved;
    }
    TestSettings again;
    SettingsRegistry reread;
    ASSERT_TRUE(reread.Register(again));
    LogCapture capture;
    ASSERT_TRUE(reread.Load(path));
    EXPECT_EQ(again.count.Get(), c.count) << ReadFile(path);
    EXPECT_EQ(again.flag.Get(), c.flag);
    EXPECT_EQ(capture.Count(log::kWarning, {"settings: "}), 0) << ::testing::PrintToString(capture.Lines());
  }
}

// A key spelt twice with two tables each: the first in the file counts, and
// every change goes there, at the first save and at the next, so that the
// next start reads it: also when that first one is a value the setting
// refused, and when the setting is set back to what the other one holds. A
// text that must be written anew (a new key of an inline table) keeps only
// the spelling that counts, of a key the program changed and of one it did
// not change alike. A key the program did not change keeps what a hand put
// there, also when the hand deleted the spelling that counted.
TEST(SettingsFile, AChangeOfAKeySpeltTwiceAlikeGoesWhereTheFileHasItFirst) {
  struct EarlySettings : SettingOwner {
    EarlySettings() : SettingOwner("gpu.early") {}
    Setting<int32_t> count{*this, "count", 7, "Count"};
    Setting<bool> flag{*this, "flag", false, "Flag"};
    Setting<int32_t> size{*this, "size", 1, "Size"};
  };
  const struct Case {
    const char* text;
    bool anew;  // the flag set too, whose table is in an inline one
    int32_t size;
    const char* by_hand = nullptr;  // the file's text after the load
  } cases[] = {
      {"[\"gpu.early\"]\ncount = \"45\"\n[gpu]\n\"early.count\" = 30\n", false, 1},
      {"[\"gpu.early\"]\ncount = 45\n[gpu]\n\"early.count\" = 30\n", false, 1},
      {"[gpu]\n\"early.count\" = 45\n[\"gpu.early\"]\ncount = 30\n", false, 1},
      {"\"gpu.early\" = { count = 45, size = 5 }\ngpu = { \"early.count\" = 30, \"early.size\" = 6 }\n", true, 5},
      {"[gpu]\n\"early.size\" = 5\n\"early.count\" = 30\n[\"gpu.early\"]\nsize = 6\n", false, 6,
       "[gpu]\n\"early.count\" = 30\n[\"gpu.early\"]\nsize = 6\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempFolder folder;
    const auto path = folder / "settings.toml";
    WriteFile(path, c.text);
    EarlySettings settings;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(settings));
    ASSERT_TRUE(registry.Load(path));
    if (c.by_hand) {
      WriteFile(path, c.by_hand);
    }
    if (c.anew) {
      ASSERT_TRUE(settings.flag.SetText(kLayerPlayer, "true"));
    }
    for (const int32_t count : {50, 30}) {
      ASSERT_TRUE(settings.count.SetText(kLayerPlayer, std::to_string(count)));
      ASSERT_TRUE(registry.Save(path));
      EarlySettings again;
      SettingsRegistry reread;
      ASSERT_TRUE(reread.Register(again));
      ASSERT_TRUE(reread.Load(path));
      const std::string saved = ReadFile(path);
      EXPECT_EQ(again.count.Get(), count) << saved;
      EXPECT_EQ(again.flag.Get(), c.anew);
      EXPECT_EQ(again.size.Get(), c.size);
      const std::string_view other(c.text);  // its last line
      if (!c.anew) {
        EXPECT_TRUE(saved.ends_with(other.substr(other.rfind('\n', other.size() - 2) + 1))) << saved;
      }
    }
  }
}

// A text for the next start that the setting refuses (inf, nan, an integer
// past 32 bits) replaces a value of the file that it refuses too: two values
// the setting can't hold are never taken for the same, and a value no
// setting holds (a date) holds no text. So is one that an earlier save of
// this run wrote there for the next start.
TEST(SettingsFile, ARefusedTextForTheNextStartReplacesAnotherRefusedValue) {
  const struct Case {
    const char* line;
    const char* key;
    const char* text;
    const char* saved;
    const char* saved_before = nullptr;  // for the next start, by a save before
  } cases[] = {
      {"scale = nan", "game.scale", "inf", "scale = inf"},
      {"scale = -inf", "game.scale", "nan", "scale = nan"},
      {"fps = 2147483648", "game.fps", "4294967296", "fps = 4294967296"},
      {"name = 1979-05-27", "game.name", "1979-05-27", "name = \"1979-05-27\""},
      {"scale = 1.5", "game.scale", "inf", "scale = inf", "nan"},
      {"fps = 30", "game.fps", "4294967296", "fps = 4294967296", "2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TempFolder folder;
    PlayersFile file(folder, fmt::format("[game]\n{}\n", c.line));
    ASSERT_TRUE(file.registry.Load(file.path));
    if (c.saved_before) {
      ASSERT_TRUE(file.registry.Save(file.path, {{c.key, c.saved_before}}));
    }
    ASSERT_TRUE(file.registry.Save(file.path, {{c.key, c.text}}));
    EXPECT_EQ(ReadFile(file.path), fmt::format("[game]\n{}\n", c.saved));
  }
}

// A key the settings know as one quoted key of the top table, whose line a
// hand deleted: a change writes it back into the top table in the file's own
// text, below the top table's last value, else above the first header (after
// a byte order mark), else at the end, in the file's line ends.
TEST(SettingsFile, AKeyOfTheTopTableIsAddedAboveTheFirstHeader) {
  struct TestSettings : SettingOwner {
    TestSettings() : SettingOwner("gpu.test") {}
    Setting<int32_t> count{*this, "count", 1, "Count"};
  };
  const struct Case {
    const char* by_hand;
    const char* saved;
  } cases[] = {
      {"\xEF\xBB\xBF# mine\r\n\r\n[gpu]\r\nother = 1\r\n",
       "\xEF\xBB\xBF# mine\r\n\r\n\"gpu.test.count\" = 30\r\n[gpu]\r\nother = 1\r\n"},
      {"\xEF\xBB\xBF  [gpu]\r\nother = 1\r\n", "\xEF\xBB\xBF\"gpu.test.count\" = 30\r\n  [gpu]\r\nother = 1\r\n"},
      {"a = 1 # mine\r\ngpu.b = 2\r\n\r\n[gpu.c]\r\nd = 3\r\n",
       "a = 1 # mine\r\ngpu.b = 2\r\n\"gpu.test.count\" = 30\r\n\r\n[gpu.c]\r\nd = 3\r\n"},
      {"b = 1\r\na = 2\r\n[gpu]\r\n", "b = 1\r\na = 2\r\n\"gpu.test.count\" = 30\r\n[gpu]\r\n"},
      {"a = 1\r\n# the end", "a = 1\r\n\"gpu.test.count\" = 30\r\n# the end"},
      {" [gpu]\r\n", "\"gpu.test.count\" = 30\r\n [gpu]\r\n"},
      {"# mine\r\n[mid]\r\n[zeta]\r\n[alpha]\r\n", "# mine\r\n\"gpu.test.count\" = 30\r\n[mid]\r\n[zeta]\r\n[alpha]\r\n"},
      {"[[list]]\r\nx = 1\r\n", "\"gpu.test.count\" = 30\r\n[[list]]\r\nx = 1\r\n"},
      {"# mine\r\na = 1", "# mine\r\na = 1\r\n\"gpu.test.count\" = 30\r\n"},
      {"# mine", "# mine\n\"gpu.test.count\" = 30\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.by_hand);
    TempFolder folder;
    const auto path = folder / "settings.toml";
    WriteFile(path, "\"gpu.test.count\" = 45\n");
    TestSettings settings;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(settings));
    ASSERT_TRUE(registry.Load(path));
    WriteFile(path, c.by_hand);
    ASSERT_TRUE(settings.count.SetText(kLayerPlayer, "30"));
    ASSERT_TRUE(registry.Save(path));
    EXPECT_EQ(ReadFile(path), c.saved);
  }
}

// A settings file that is a link stays one: a save writes the file the link
// leads to, atomically there and with that file's permissions, through a
// chain of links, a relative link from its own folder (".." from the folder
// a linked folder really is), and a link to nowhere, whose file it makes. A
// damaged file behind a link is kept aside beside itself. Links that lead
// round in a loop are refused with words, and stay as they are.
TEST(SettingsFile, ASettingsFileThatIsALinkIsSavedIntoTheFileItLeadsTo) {
#ifdef _WIN32
  GTEST_SKIP() << "the C++ library here reads no link";
#else
  namespace fs = std::filesystem;
  const struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> links;  // name, what it leads to
    const char* settings;  // the path the program is given
    const char* text;      // of real/corvale.toml; none: not there
  } cases[] = {
      {"a relative link", {{"settings.toml", "real/corvale.toml"}}, "settings.toml", "[game]\nfps = 30\n"},
      {"a chain", {{"settings.toml", "one.toml"}, {"one.toml", "real/corvale.toml"}}, "settings.toml",
       "[game]\nfps = 30\n"},
      {"a link in a linked folder", {{"conf", "real/inner"}, {"real/inner/settings.toml", "../corvale.toml"}},
       "conf/settings.toml", "[game]\nfps = 30\n"},
      {"a link to nowhere", {{"settings.toml", "real/corvale.toml"}}, "settings.toml", nullptr},
      {"a damaged file", {{"settings.toml", "real/corvale.toml"}}, "settings.toml", "[game\nfps = 30\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    const fs::path folder = fs::canonical(temp.path());
    fs::create_directories(folder / "real" / "inner");
    const fs::path file = folder / "real" / "corvale.toml";
    if (c.text) {
      WriteFile(file, c.text);
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    }
    for (const auto& [name, leads_to] : c.links) fs::create_symlink(leads_to, folder / name);
    const fs::path path = folder / c.settings;
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    const bool damaged = !registry.Load(path);
    if (damaged) {
      ASSERT_TRUE(registry.GetLoadProblem());
      EXPECT_EQ(registry.GetLoadProblem()->aside, folder / "real" / "corvale.toml.damaged");
    }
    ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "24"));
    ASSERT_TRUE(registry.Save(path));
    ASSERT_TRUE(game.vsync.SetText(kLayerPlayer, "false"));
    ASSERT_TRUE(registry.Save(path));
    EXPECT_TRUE(fs::is_symlink(path)) << "the link stays";
    EXPECT_EQ(ReadFile(file), "[game]\nvsync = false\nfps = 24\n");
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, c.text && !damaged ? 0600u : 0644u) << "a file that was there keeps its own";
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(folder / "real")) beside.push_back(entry.path().filename().string());
    std::sort(beside.begin(), beside.end());
    const std::vector<std::string> expected =
        damaged ? std::vector<std::string>{"corvale.toml", "corvale.toml.damaged", "inner"}
                : std::vector<std::string>{"corvale.toml", "inner"};
    EXPECT_EQ(beside, expected) << "nothing else beside it";
    if (damaged) {
      EXPECT_EQ(ReadFile(folder / "real" / "corvale.toml.damaged"), c.text);
    }
  }

  TempFolder temp;
  fs::create_symlink("loop.toml", temp / "settings.toml");
  fs::create_symlink("settings.toml", temp / "loop.toml");
  GameSettings game;
  SettingsRegistry registry;
  ASSERT_TRUE(registry.Register(game));
  EXPECT_FALSE(registry.Load(temp / "settings.toml"));
  ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "24"));
  const Expected<void> saved = registry.Save(temp / "settings.toml");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message,
            fmt::format("settings: cannot save the settings file {}: it is a link that leads round in a loop of "
                        "links, or through more than 40 of them. Make the link lead to a file, or delete it; the "
                        "settings were not saved",
                        (temp / "settings.toml").string()));
  EXPECT_TRUE(fs::is_symlink(temp / "settings.toml"));
  EXPECT_EQ(fs::read_symlink(temp / "settings.toml"), "loop.toml");
#endif
}

#ifndef _WIN32
// Every name below `folder`, with what it is: a link's text, a file's bytes.
std::map<std::string, std::string> Tree(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) {
      tree[name] = "link to " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[name] = "folder";
    } else {
      tree[name] = "file: " + ReadFile(it->path());
    }
  }
  return tree;
}
#endif

// A save through a link that the system can't write through fails with
// words that say where the link leads and what to do, and changes nothing:
// no file replaced, no folder made, the link as it was. A link through a
// file (as the system refuses it, whatever follows); a link into a folder
// that isn't there (a drive that isn't connected), the settings file's own
// or its folder's; a path whose ".." after a folder that isn't there would
// lead to a link only once that folder is made.
TEST(SettingsFile, ASaveThroughALinkTheSystemCantWriteThroughFailsWithWords) {
#ifdef _WIN32
  GTEST_SKIP() << "the C++ library here reads no link";
#else
  namespace fs = std::filesystem;
  TempFolder temp;
  const fs::path folder = fs::canonical(temp.path());
  const auto unplugged = [&](const fs::path& path, const char* link, const fs::path& file) {
    return fmt::format("settings: cannot save the settings file {}: {} {}, which isn't there, and neither is {}: the "
                       "drive it is on may not be connected. Connect it, or make the link lead to a folder that is "
                       "there, or delete the link; the settings were not saved",
                       path.string(), link, file.string(), (folder / "media").string());
  };
  const struct Case {
    const char* what;
    const char* link;  // made at `settings`, or at its folder
    const char* leads_to;
    fs::path settings;
    std::string said;
    uint32_t detail;
  } cases[] = {
      {"a link through a file", "settings.toml", "\xC3\xA9t\xC3\xA9/.", folder / "settings.toml",
       fmt::format("settings: cannot save the settings file {}: it is a link to \xC3\xA9t\xC3\xA9/., which goes "
                   "through a file as if it were a folder. Make the link lead to a file, or delete it; the settings "
                   "were not saved",
                   (folder / "settings.toml").string()),
       ENOTDIR},
      {"a folder that is a link through a file", "config", "\xC3\xA9t\xC3\xA9", folder / "config" / "settings.toml",
       fmt::format("settings: cannot save the settings file {}: a folder on the way to it is a link that goes through "
                   "a file as if it were a folder. Make the link lead to a file, or delete it; the settings were not "
                   "saved",
                   (folder / "config" / "settings.toml").string()),
       ENOTDIR},
      {"a link into a folder that isn't there", "settings.toml", "media/usbstick/dotfiles/corvale.toml",
       folder / "settings.toml",
       unplugged(folder / "settings.toml", "it is a link to",
                 folder / "media" / "usbstick" / "dotfiles" / "corvale.toml"),
       ENOENT},
      {"a way back up out of a folder that isn't there, to a link", "settings.toml", "media/corvale.toml",
       folder / "new" / ".." / "settings.toml",
       fmt::format("settings: cannot save the settings file {}: the way to it goes back up out of {}, which isn't "
                   "there. Name the settings file without \"..\" after a folder that isn't there; the settings were "
                   "not saved",
                   (folder / "new" / ".." / "settings.toml").string(), (folder / "new").string()),
       ENOENT},
      {"a folder that is a link to a folder that isn't there", "config", "media/usbstick/config",
       folder / "config" / "settings.toml",
       unplugged(folder / "config" / "settings.toml", "a folder on the way to it is a link, to",
                 folder / "media" / "usbstick" / "config" / "settings.toml"),
       ENOENT},
  };
  WriteFile(folder / "\xC3\xA9t\xC3\xA9", "[game]\nfps = 30\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"settings.toml", "config"}) fs::remove(folder / name);
    fs::create_symlink(c.leads_to, folder / c.link);
    const std::map<std::string, std::string> before = Tree(folder);
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    (void)registry.Load(c.settings);
    EXPECT_EQ(game.fps.Get(), 60) << "the system reads no file there";
    ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "24"));
    const Expected<void> saved = registry.Save(c.settings);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, c.said);
    EXPECT_EQ(saved.error().detail, c.detail);
    EXPECT_EQ(Tree(folder), before);
  }
  // Below a folder that is a link to a folder that is there, the program's
  // own folder is made, as the system makes folders through such a link.
  fs::remove(folder / "config");
  fs::create_directories(folder / "dotfiles");
  fs::create_symlink("dotfiles", folder / "config");
  GameSettings game;
  SettingsRegistry registry;
  ASSERT_TRUE(registry.Register(game));
  ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "24"));
  const Expected<void> saved = registry.Save(folder / "config" / "CorvalePC" / "settings.toml");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(ReadFile(folder / "dotfiles" / "CorvalePC" / "settings.toml"), "[game]\nfps = 24\n");
  EXPECT_TRUE(fs::is_symlink(folder / "config"));
#endif
}

// A settings folder the player can't write in (or on a drive that can only
// be read): the save says which folder to make writable, also when it is the
// folder above one that couldn't be made. The program's own settings folder
// is made at the first save.
TEST(SettingsFile, ASaveIntoAFolderThePlayerCantWriteSaysWhichFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "another user's rights: no fixture on Windows";
#else
  namespace fs = std::filesystem;
  TempFolder temp;
  const fs::path config = temp / ".config";
  const fs::path own = config / "CorvalePC";
  {
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "24"));
    ASSERT_TRUE(registry.Save(own / "corvale.toml"));
    EXPECT_EQ(ReadFile(own / "corvale.toml"), "[game]\nfps = 24\n");
    fs::remove_all(config);
  }
  // What the system says when the file can't be put in place: the words
  // name the folder to make writable where the player's rights or a drive
  // that can only be read are the reason.
  const struct {
    int error;
    const char* reason;
    bool advice;
  } refusals[] = {
      {EACCES, "Permission denied", true},
      {EPERM, "Operation not permitted", true},
      {EROFS, "Read-only file system", true},
      {EIO, "Input/output error", false},
  };
  for (const auto& [error, reason, advice] : refusals) {
    SCOPED_TRACE(reason);
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "24"));
    corvale::os::ScopedFileFault refused(corvale::os::FileStep::kMove, error);
    const Expected<void> saved = registry.Save(temp / "settings.toml");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              fmt::format("settings: cannot replace {}: {}{}", (temp / "settings.toml").string(), reason,
                          advice ? fmt::format(". Make {} a folder you can write to; the settings were not saved",
                                               temp.path().string())
                                 : std::string()));
    EXPECT_EQ(saved.error().detail, static_cast<uint32_t>(error));
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start an unprivileged child";
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  fs::create_directories(config);
  ASSERT_EQ(::chown(config.c_str(), 65534, 65534), 0);
  const struct Case {
    const char* what;
    fs::perms own_folder;  // none: not there
    std::string said;
  } cases[] = {
      {"a settings folder of mode 555", fs::perms::owner_read | fs::perms::owner_exec,
       fmt::format("settings: cannot create a temporary file for {}: Permission denied. Make {} a folder you can "
                   "write to; the settings were not saved",
                   (own / "corvale.toml").string(), own.string())},
      {"a folder above it of mode 555", fs::perms::none,
       fmt::format("settings: cannot create the folder of {}: Permission denied. Make {} a folder you can write to; "
                   "the settings were not saved",
                   (own / "corvale.toml").string(), config.string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(own);
    fs::permissions(config, fs::perms::owner_all);
    if (c.own_folder != fs::perms::none) {
      fs::create_directories(own);
      ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
      fs::permissions(own, c.own_folder);
    } else {
      fs::permissions(config, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      GameSettings game;
      SettingsRegistry registry;
      if (!registry.Register(game) || !game.fps.SetText(kLayerPlayer, "24")) ::_exit(3);
      const Expected<void> saved = registry.Save(own / "corvale.toml");
      ::_exit(saved ? 4 : saved.error().message == c.said && saved.error().detail == EACCES ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: other words; 2: no unprivileged user; 4: saved";
    EXPECT_FALSE(fs::exists(own / "corvale.toml"));
  }
#endif
}

// A save that fails for want of room, at any step of the write, says the
// drive is full or the player's quota of it used up, and what to do, in the
// player's words, whatever room the drive reports; the file stays as it was.
TEST(SettingsFile, ASaveThatFailsForWantOfRoomSaysSoInThePlayersWords) {
  namespace fs = std::filesystem;
  using corvale::os::FileStep;
  TempFolder temp;
  const fs::path path = temp / "corvale.toml";
  WriteFile(path, "[game]\nfps = 30\n");
  const std::string full = fmt::format(
      "settings: cannot save the settings file {}: the drive is full. Free up some space on it and try again; the "
      "settings were not saved",
      path.string());
  const struct {
    FileStep step;
    int error;
    std::string said;
  } cases[] = {
      {FileStep::kCreate, ENOSPC, full},
      {FileStep::kWrite, ENOSPC, full},
      {FileStep::kFlush, ENOSPC, full},
      {FileStep::kClose, ENOSPC, full},
      {FileStep::kMove, ENOSPC, full},
#ifndef _WIN32
      {FileStep::kWrite, EDQUOT,
       fmt::format("settings: cannot save the settings file {}: you've used up your quota of space on the drive: it "
                   "takes no more of your files. Delete some of your files there and try again; the settings were "
                   "not saved",
                   path.string())},
#endif
  };
  for (const auto& [step, error, said] : cases) {
    SCOPED_TRACE(fmt::format("step {}, error {}", static_cast<int>(step), error));
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "24"));
    corvale::os::ScopedFileFault refused(step, error);
    const Expected<void> saved = registry.Save(path);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, said);
    EXPECT_EQ(saved.error().detail, static_cast<uint32_t>(error));
    EXPECT_EQ(ReadFile(path), "[game]\nfps = 30\n");
    EXPECT_EQ(temp.List(), std::vector<std::string>{"corvale.toml"});
  }
}

// A save to a share or a drive that isn't there (a path's root, which is
// always there on Linux) says which and what to do, and makes nothing.
TEST(SettingsFile, ASaveToAShareOrADriveThatIsntThereSaysWhich) {
#ifndef _WIN32
  GTEST_SKIP() << "a path's root is always there here";
#else
  const struct {
    const char* path;
    const char* root;
  } cases[] = {
      {"\\\\corvale-no-server\\share\\cfg\\corvale.toml", "\\\\corvale-no-server\\share"},
      {"\\\\?\\UNC\\corvale-no-server\\share\\corvale.toml", "\\\\?\\UNC\\corvale-no-server\\share"},
      {"Q:\\Games\\corvale.toml", "Q:"},
  };
  for (const auto& [path, root] : cases) {
    SCOPED_TRACE(path);
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "24"));
    const Expected<void> saved = registry.Save(path);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              fmt::format("settings: cannot save the settings file {}: {} isn't there: the drive or the computer it "
                          "is on may not be connected. Connect it and try again; the settings were not saved",
                          path, root));
  }
#endif
}

// A file written anew (deleted or damaged by hand since the load, or damaged
// at the load) holds what the settings believe the file held, keys no
// setting has included, with only the spelling of a key that counted: the
// writer's order would let another one count. The tables that leaves empty
// go. A setting reset after that save writes its default.
TEST(SettingsFile, AFileWrittenAnewKeepsOnlyTheSpellingThatCounted) {
  struct EarlySettings : SettingOwner {
    EarlySettings() : SettingOwner("gpu.early") {}
    Setting<int32_t> count{*this, "count", 7, "Count"};
  };
  const char* const twice = "[\"gpu.early\"]\ncount = 45\n[gpu]\n\"early.count\" = 30\n[mystery]\nx = 1\n";
  const char* const kept = "[\"gpu.early\"]\ncount = 50\n\n[mystery]\nx = 1\n";
  const struct Case {
    const char* what;
    const char* loaded;
    const char* by_hand;  // none: deleted
    const char* saved;
  } cases[] = {
      {"deleted", twice, nullptr, kept},
      {"damaged since", twice, "[gpu\n", kept},
      {"a quoted key and a table for each part, deleted", "\"gpu.early.count\" = 45\n[gpu.early]\ncount = 30\n",
       nullptr, "[gpu.early]\ncount = 50\n"},
      {"damaged at the load", "[gpu\n", "[gpu\n", "[gpu.early]\ncount = 50\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const auto path = folder / "settings.toml";
    WriteFile(path, c.loaded);
    EarlySettings settings;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(settings));
    (void)registry.Load(path);
    if (c.by_hand) {
      WriteFile(path, c.by_hand);
    } else {
      std::filesystem::remove(path);
    }
    ASSERT_TRUE(settings.count.SetText(kLayerPlayer, "50"));
    ASSERT_TRUE(registry.Save(path));
    EXPECT_EQ(ReadFile(path), c.saved);
    ASSERT_TRUE(settings.count.Reset());
    ASSERT_TRUE(registry.Save(path));
    EarlySettings again;
    SettingsRegistry reread;
    ASSERT_TRUE(reread.Register(again));
    ASSERT_TRUE(reread.Load(path));
    EXPECT_EQ(again.count.Get(), 7) << ReadFile(path);
    EXPECT_EQ(again.count.GetLayer(), kLayerPlayer) << "the default, written";
  }
}

using KeyPath = std::vector<std::string>;

// Every value of `table` that no setting of `registry` declares, by its path
// of keys.
void CollectUnknown(const toml::table& table, KeyPath& path, const SettingsRegistry& registry,
                    std::vector<std::pair<KeyPath, const toml::node*>>& out) {
  for (const auto& [name, node] : table) {
    path.emplace_back(name.str());
    if (const toml::table* inner = node.as_table()) {
      CollectUnknown(*inner, path, registry, out);
    } else {
      std::string key;
      for (const std::string& part : path) key += (key.empty() ? "" : ".") + part;
      if (!registry.Find(key)) out.emplace_back(path, &node);
    }
    path.pop_back();
  }
}

const toml::node* NodeAt(const toml::table& root, const KeyPath& path) {
  const toml::node* node = &root;
  for (const std::string& part : path) {
    const toml::table* table = node ? node->as_table() : nullptr;
    node = table ? table->get(part) : nullptr;
  }
  return node;
}

// Files that load: what applies, and that a save reads back with every key
// the program does not know, in any spelling TOML allows.
TEST(SettingsFile, ASaveReadsBackAndKeepsThePlayersUnknownKeys) {
  struct Case {
    const char* what;
    const char* text;
    int32_t fps;
    std::string name;
  };
  const Case cases[] = {
      {"wrong type", "[game]\nfps = 'fast'\nname = 'kept'\n", 60, "kept"},
      {"unknown section", "[mystery]\nanswer = 42\nlist = [1, 'two', 3.5]\n[game]\nfps = 30\n", 30, ""},
      {"key with an apostrophe", "[game]\n\"it's\" = 1\nfps = 30\n", 30, ""},
      {"key with a quote", "[game]\n'say \"hi\"' = 'x'\n", 60, ""},
      {"keys with a line feed, a tab, nothing", "[mystery]\n\"a\\nb\" = 2\n\"c\\td\" = 3\n'' = 4\n", 60, ""},
      {"non-ASCII key and values", "[game]\nname = 'Zoë'\n[\"mystère\"]\n\"größe\" = 'ünï'\n", 60, "Zoë"},
      {"quoted sections", "[\"it's\".\"x\\ny\"]\nk = true\n[game]\nfps = 24\n", 24, ""},
      {"odd values",
       "[mystery]\nn = nan\ni = -inf\nd = 1979-05-27T07:32:00Z\nt = 07:32:00\nh = 0xff\n"
       "s = '''\n\nafter a line feed'''\n",
       60, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const auto path = folder / "settings.toml";
    WriteFile(path, c.text);
    const toml::table original = toml::parse(c.text);
    std::string saved;
    {
      GameSettings game;
      SettingsRegistry registry;
      ASSERT_TRUE(registry.Register(game));
      ASSERT_TRUE(registry.Load(path));
      EXPECT_EQ(game.fps.Get(), c.fps);
      EXPECT_EQ(game.name.Get(), c.name);
      ASSERT_TRUE(game.scale.SetText(kLayerPlayer, "0.1"));
      ASSERT_TRUE(registry.Save(path));
      saved = ReadFile(path);
      EXPECT_NE(saved.find("scale = 0.1\n"), std::string::npos) << saved;
    }
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    ASSERT_TRUE(registry.Load(path)) << saved;
    EXPECT_EQ(game.fps.Get(), c.fps);
    EXPECT_EQ(game.name.Get(), c.name);
    EXPECT_EQ(game.scale.Get(), 0.1);
    const toml::table reread = toml::parse(saved);
    KeyPath keys;
    std::vector<std::pair<KeyPath, const toml::node*>> unknown;
    CollectUnknown(original, keys, registry, unknown);
    EXPECT_FALSE(unknown.empty() && std::string_view(c.what) != "wrong type");
    for (const auto& [at, node] : unknown) {
      SCOPED_TRACE(::testing::PrintToString(at));
      const toml::node* kept = NodeAt(reread, at);
      ASSERT_NE(kept, nullptr) << saved;
      EXPECT_EQ(kept->type(), node->type());
      if (!node->is_floating_point() || !std::isnan(node->as_floating_point()->get())) {
        EXPECT_TRUE(toml::node_view<const toml::node>(kept) == toml::node_view<const toml::node>(node)) << saved;
      }
    }
    ASSERT_TRUE(registry.Save(path));
    EXPECT_EQ(ReadFile(path), saved) << "a second save writes the same text";
  }
}

// A value the setting refused keeps the player's text in a save (it can be
// mended by hand) until something sets the setting; the refusal is logged.
TEST(SettingsFile, ARefusedValueKeepsItsTextUntilTheSettingIsSet) {
  TempFolder folder;
  const auto path = folder / "settings.toml";
  struct Case {
    const char* what;
    bool set_by_player;
    bool set_by_program;
    const char* saved;  // the file after the save
  } cases[] = {
      {"untouched", false, false, "[game]\nfps = 'fast'\nvsync = 3\nscale = 2.5\n"},
      {"set by the player", true, false, "[game]\nfps = 30\nvsync = 3\nscale = 2.5\n"},
      {"set by the program", false, true, "[game]\nfps = 'fast'\nvsync = 3\nscale = 2.5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, "[game]\nfps = 'fast'\nvsync = 3\nscale = 2.5\n");
    GameSettings game;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    LogCapture capture;
    ASSERT_TRUE(registry.Load(path));
    EXPECT_EQ(capture.Count(log::kWarning, {"refused"}), 2);
    EXPECT_EQ(game.fps.Get(), 60);
    EXPECT_TRUE(game.vsync.Get());
    if (c.set_by_player) {
      ASSERT_TRUE(game.fps.SetText(kLayerPlayer, "30"));
    }
    if (c.set_by_program) {
      ASSERT_TRUE(game.fps.Set(24));
    }
    ASSERT_TRUE(registry.Save(path));
    EXPECT_EQ(ReadFile(path), c.saved) << "the others as before, and no default added";
  }
}

// A value of the file whose type is not the setting's is refused, as one out
// of range is: a warning names the key, the type it takes and the value it
// keeps, the player's text stays in the file, and the setting says what it
// refused. An integer is a number; nothing else stands for another type. The
// same holds for an owner that registers after the load.
TEST(SettingsFile, AValueOfTheWrongTypeIsRefusedWithItsKeyTheTypeAndTheValueKept) {
  TempFolder folder;
  const auto path = folder / "settings.toml";
  const struct Case {
    const char* line;
    const char* warning;  // empty: taken
    const char* saved;    // the line a save writes
  } cases[] = {
      {"name = 42", "game.name = 42 from ", "name = 42\n"},
      {"vsync = 1", "game.vsync = 1 from ", "vsync = 1\n"},
      {"vsync = \"false\"", "game.vsync = \"false\" from ", "vsync = \"false\"\n"},
      {"fps = 30.0", "game.fps = 30.0 from ", "fps = 30.0\n"},
      {"fps = \"30\"", "game.fps = \"30\" from ", "fps = \"30\"\n"},
      {"scale = true", "game.scale = true from ", "scale = true\n"},
      {"scale = 2", "", "scale = 2\n"},
      {"name = \"42\"", "", "name = \"42\"\n"},
  };
  const std::string needs[] = {"the setting takes a text in quotes, not a whole number; it keeps its default \"\"",
                               "the setting takes true or false, not a whole number; it keeps its default true",
                               "the setting takes true or false, not a text in quotes; it keeps its default true",
                               "the setting takes a whole number, not a number with a fraction; it keeps its default 60",
                               "the setting takes a whole number, not a text in quotes; it keeps its default 60",
                               "the setting takes a number, not true or false; it keeps its default 1",
                               "",
                               ""};
  for (bool late : {false, true}) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(std::string(c.line) + (late ? ", owner registered after the load" : ""));
      WriteFile(path, std::string("[game]\n") + c.line + "\n");
      GameSettings game;
      SettingsRegistry registry;
      LogCapture capture;
      ASSERT_NO_FATAL_FAILURE(LoadWithOwner(registry, game, path, late));
      const std::optional<SettingBase::RefusedText> fps = game.fps.GetRefusedText();
      const std::optional<SettingBase::RefusedText> vsync = game.vsync.GetRefusedText();
      const std::optional<SettingBase::RefusedText> scale = game.scale.GetRefusedText();
      const std::optional<SettingBase::RefusedText> name = game.name.GetRefusedText();
      const int refused = fps.has_value() + vsync.has_value() + scale.has_value() + name.has_value();
      if (*c.warning) {
        EXPECT_EQ(capture.Count(log::kWarning, {"settings: refused ", c.warning, path.string(), needs[i]}), 1);
        EXPECT_EQ(refused, 1);
        for (const auto& r : {fps, vsync, scale, name}) {
          if (r) {
            EXPECT_EQ(r->layer, kLayerPlayer);
          }
        }
      } else {
        EXPECT_EQ(capture.Count(log::kWarning, {"refused"}), 0);
        EXPECT_EQ(refused, 0);
      }
      EXPECT_EQ(game.fps.Get(), 60);
      EXPECT_TRUE(game.vsync.Get());
      EXPECT_EQ(game.scale.Get(), std::string_view(c.line) == "scale = 2" ? 2.0 : 1.0);
      EXPECT_EQ(game.name.Get(), std::string_view(c.line) == "name = \"42\"" ? "42" : "");
      ASSERT_TRUE(registry.Save(path));
      const std::string saved = ReadFile(path);
      EXPECT_NE(saved.find(c.saved), std::string::npos) << saved;
    }
  }
}

// A value that the writer cannot write so that it reads back stays as the
// player wrote it while the file's text is kept; a file that must be written
// anew (a new key of an inline table) leaves it out, with a warning that
// names it, and saves the rest.
TEST(SettingsFile, AValueThatCannotBeWrittenBackIsLeftOutWithAWarning) {
  TempFolder folder;
  const auto path = folder / "settings.toml";
  const std::string text = "[mystery]\nlist = [{ \"a'b\" = 1 }]\nkeep = 1\n[other]\ngame = { fps = 30 }\n";
  for (const bool anew : {false, true}) {
    SCOPED_TRACE(anew ? "written anew" : "text kept");
    WriteFile(path, text);
    GameSettings game("other.game");
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(game));
    ASSERT_TRUE(registry.Load(path));
    SettingBase& changed = anew ? static_cast<SettingBase&>(game.name) : game.fps;
    ASSERT_TRUE(changed.SetText(kLayerPlayer, "24"));
    LogCapture capture;
    ASSERT_TRUE(registry.Save(path));
    EXPECT_EQ(capture.Count(log::kWarning, {"mystery.list", "left out"}), anew ? 1 : 0);
    const toml::table saved = toml::parse_file(path.string());
    EXPECT_EQ(saved["mystery"]["list"].is_array(), !anew);
    EXPECT_EQ(saved["mystery"]["keep"].value<int64_t>(), 1);
    EXPECT_EQ(saved["other"]["game"]["fps"].value<int64_t>(), anew ? 30 : 24);
    if (!anew) {
      EXPECT_EQ(ReadFile(path), "[mystery]\nlist = [{ \"a'b\" = 1 }]\nkeep = 1\n[other]\ngame = { fps = 24 }\n");
    } else {
      EXPECT_EQ(saved["other"]["game"]["name"].value<std::string>(), "24");
    }
  }
}

TEST(CommandLine, SuggestsTheNearestNameOnlyWhenItIsClose) {
  const std::vector<std::string> names = {"corvale.fps", "corvale.fov", "gpu.vulkan.device", "delete-game-files"};
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"corvale.fsp", "corvale.fps"},          {"Corvale.FPS", "corvale.fps"},
      {"corvale.fovv", "corvale.fov"},          {"gpu.vulkan.devise", "gpu.vulkan.device"},
      {"delete-game-file", "delete-game-files"}, {"foo", std::nullopt},
      {"corvale.speed", std::nullopt},          {"", std::nullopt},
  };
  for (const auto& [name, nearest] : cases) EXPECT_EQ(detail::NearestName(name, names), nearest) << name;
}

// The root of absolute paths in these tests.
#ifdef _WIN32
constexpr std::string_view kRoot = "C:/";
#else
constexpr std::string_view kRoot = "/";
#endif

// A relative path on the command line is taken from the working folder, a
// relative path in the settings file from the program's folder.
TEST(SettingsRegistry, ACommandLinePathIsTakenFromTheWorkingFolder) {
  TempFolder folder;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  ScopeGuard back([&] { std::filesystem::current_path(previous); });
  const std::filesystem::path work = std::filesystem::current_path();

  SettingsRegistry registry;
  registry.ApplyCommandLine(CLIArgList::FromArguments("corvale", {"--folders.data", "sub/../my data"}));
  FolderSettings folders;
  ASSERT_TRUE(registry.Register(folders));  // the text waited for its owner
  EXPECT_EQ(folders.data.Get(), work / "my data");
  registry.ApplyCommandLine(
      CLIArgList::FromArguments("corvale", {"--folders.logs=" + std::string(kRoot) + "var/log/x", "--folders.data=."}));
  EXPECT_EQ(folders.logs.Get(), std::string(kRoot) + "var/log/x");
  EXPECT_EQ(folders.data.Get(), work / "");
  // A share's path and a long path name their place themselves on Windows;
  // elsewhere a backslash is a letter of a name.
  const std::string share = "\\\\server\\share\\Game";
  const std::string long_path = "\\\\?\\C:\\longp\\deeper";
  registry.ApplyCommandLine(CLIArgList::FromArguments("corvale", {"--folders.data=" + share, "--folders.logs", long_path}));
#ifdef _WIN32
  EXPECT_EQ(folders.data.Get(), share);
  EXPECT_EQ(folders.logs.Get(), long_path);
#else
  EXPECT_EQ(folders.data.Get(), work / share);
  EXPECT_EQ(folders.logs.Get(), work / long_path);
#endif
  // A full path is kept as it is given, its dots too.
  const std::string dotted = std::string(kRoot) + "var/./log/../x";
  registry.ApplyCommandLine(CLIArgList::FromArguments("corvale", {"--folders.logs", dotted}));
  EXPECT_EQ(folders.logs.Get(), dotted);
#ifndef _WIN32
  // With no working folder to take it from, a relative path is kept as it
  // is given too.
  {
    TempFolder gone;
    std::filesystem::current_path(gone.path());
    std::filesystem::remove(gone.path());
    registry.ApplyCommandLine(CLIArgList::FromArguments("corvale", {"--folders.data", "sub/./x"}));
    std::filesystem::current_path(folder.path());
  }
  EXPECT_EQ(folders.data.Get(), "sub/./x");
#endif

  WriteFile(folder / "settings.toml", "[folders]\ndata = 'relative'\n");
  FolderSettings others("others");
  SettingsRegistry file_registry;
  ASSERT_TRUE(file_registry.Register(others));
  WriteFile(folder / "s.toml", "[others]\ndata = 'relative'\n");
  ASSERT_TRUE(file_registry.Load(folder / "s.toml"));
  EXPECT_EQ(others.data.Get(), "relative");
  EXPECT_EQ(others.data.GetResolved(), detail::GetExecutableFolder() / "relative");
}

// The settings file's keys that nobody declares are logged; the command
// line's are given to the start, which refuses them.
TEST(SettingsRegistry, ReportsKeysThatNoOwnerDeclaresOnceWithTheNearestKey) {
  TempFolder folder;
  WriteFile(folder / "settings.toml", "[game]\nfsp = 30\nretired = true\n\"it's\\n\" = 1\nlist = [1]\n");
  GameSettings game;
  SettingsRegistry registry;
  LogCapture capture;
  registry.ApplyCommandLine(CLIArgList::FromArguments("corvale", {"--Game.fps", "30", "--game.nmae=x", "--game.fps"}));
  ASSERT_TRUE(registry.Register(game));
  ASSERT_TRUE(registry.Load(folder / "settings.toml"));
  ASSERT_TRUE(registry.SetText(kLayerProgram, "game.program_only", "1"));
  registry.ReportUnknownKeys();
  EXPECT_EQ(capture.Count(log::kWarning, {"command line sets"}), 0);
  const std::vector<SettingsRegistry::UnknownKey> refused = {{"Game.fps", "game.fps"}, {"game.nmae", "game.name"}};
  EXPECT_EQ(registry.UnknownCommandLineKeys(false), refused);
  EXPECT_EQ(capture.Count(log::kWarning, {"settings file sets game.fsp", "Did you mean game.fps?"}), 1);
  EXPECT_EQ(capture.Count(log::kWarning, {"settings file sets game.retired", "stays in the file"}), 1);
  EXPECT_EQ(capture.Count(log::kWarning, {"game.retired", "Did you mean"}), 0);
  EXPECT_EQ(capture.Count(log::kWarning, {"settings file sets \"game.it's\\n\", which is no setting"}), 1);
  EXPECT_EQ(capture.Count(log::kWarning, {"settings file sets game.list, which is no setting"}), 1);
  EXPECT_EQ(capture.Count(log::kWarning, {"game.program_only"}), 0) << "the program's own texts are not the player's";
  EXPECT_EQ(capture.Count(log::kWarning, {"--game.fps has no value"}), 1);
  EXPECT_EQ(game.fps.Get(), 60);
}

// A plug-in not loaded this run (its section declares nothing) keeps what the
// file says for it without a word; a loaded one's section, and every other,
// still names the keys nobody declares.
TEST(SettingsRegistry, KeysOfAPluginNotLoadedThisRunAreKeptSilently) {
  TempFolder folder;
  WriteFile(folder / "settings.toml",
            "[game]\nfsp = 30\n[gpu.vulkan]\ndevice = 1\nlist = [1]\n[gpu.d3d12]\nnope = 1\n[gpu.other]\nx = 1\n");
  GameSettings game;
  GameSettings d3d12("gpu.d3d12");
  SettingsRegistry registry;
  registry.AddPluginSections({"gpu.vulkan", "gpu.d3d12"});
  ASSERT_TRUE(registry.Register(game));
  ASSERT_TRUE(registry.Register(d3d12));
  ASSERT_TRUE(registry.Load(folder / "settings.toml"));
  registry.ApplyCommandLine(
      CLIArgList::FromArguments("corvale", {"--gpu.vulkan.device", "2", "--gpu.d3d12.adaptr", "1", "--game.vsnyc", "1"}));
  LogCapture capture;
  registry.ReportUnknownKeys();
  EXPECT_EQ(capture.Count(log::kWarning, {"settings file sets gpu.vulkan."}), 0);
  // The command line's key of a plug-in not loaded is ignored, and said; a
  // loaded plug-in's, or any other, is the start's to refuse: before the
  // plug-ins load, only those outside their sections.
  EXPECT_EQ(capture.Count(log::kWarning, {"command line sets gpu.vulkan.device", "it was ignored"}), 1);
  EXPECT_EQ(capture.Count(log::kWarning, {"command line sets gpu.d3d12.adaptr"}), 0);
  EXPECT_EQ(registry.UnknownCommandLineKeys(false),
            (std::vector<SettingsRegistry::UnknownKey>{{"game.vsnyc", "game.vsync"}}));
  EXPECT_EQ(registry.UnknownCommandLineKeys(true),
            (std::vector<SettingsRegistry::UnknownKey>{{"game.vsnyc", "game.vsync"}, {"gpu.d3d12.adaptr", std::nullopt}}));
  EXPECT_EQ(capture.Count(log::kWarning, {"settings file sets gpu.d3d12.nope"}), 1);
  EXPECT_EQ(capture.Count(log::kWarning, {"settings file sets gpu.other.x"}), 1);
  EXPECT_EQ(capture.Count(log::kWarning, {"settings file sets game.fsp"}), 1);
  const std::filesystem::path saved = folder / "saved.toml";
  ASSERT_TRUE(registry.Save(saved));
  EXPECT_NE(ReadFile(saved).find("[gpu.vulkan]"), std::string::npos) << "kept in the file";
}

// Keys that owners of the program declare without registering them when the
// checks run (a plug-in this run does not load, an owner that registers
// later in the start) are known: what the file and the command line set for
// them is kept without a word and reaches an owner that registers later,
// and a misspelt key is named with its nearest among them, in a plug-in
// section too, loaded or not.
TEST(SettingsRegistry, DeclaredKeysAreKnownBeforeTheirOwnersRegister) {
  TempFolder folder;
  WriteFile(folder / "settings.toml",
            "[gpu.d3d12]\nfps = 30\nfsp = 30\n[late]\nname = 'file'\nlist = [1]\nscale = [1]\n[other]\nsize = [1]\n");
  SettingsRegistry registry;
  registry.AddPluginSections({"gpu.vulkan", "gpu.d3d12"});
  const std::string_view declared[] = {"gpu.d3d12.fps", "late.name", "late.vsync", "late.list"};
  registry.DeclareKeys(declared);
  GameSettings game;
  ASSERT_TRUE(registry.Register(game));
  ASSERT_TRUE(registry.Load(folder / "settings.toml"));
  registry.ApplyCommandLine(CLIArgList::FromArguments(
      "corvale", {"--gpu.d3d12.fps", "50", "--late.vsync=false", "--gpu.d3d12.fpz", "1", "--late.vsnyc=1",
                  "--gpu.vulkan.device=1", "--other.size=2"}));
  LogCapture capture;
  registry.ReportUnknownKeys();
  // (Also one whose value no setting could hold: its owner says so.)
  for (const char* key : {"gpu.d3d12.fps,", "late.name,", "late.vsync,", "late.list,"}) {
    EXPECT_EQ(capture.Count(log::kWarning, {key}), 0) << key;
  }
  EXPECT_EQ(capture.Count(log::kWarning,
                          {"settings file sets gpu.d3d12.fsp, which is no setting", "Did you mean gpu.d3d12.fps?"}),
            1);
  // Refused as soon as the checks run, before the plug-ins load and after.
  const std::vector<SettingsRegistry::UnknownKey> refused = {{"gpu.d3d12.fpz", "gpu.d3d12.fps"},
                                                             {"late.vsnyc", "late.vsync"},
                                                             {"other.size", std::nullopt}};
  EXPECT_EQ(registry.UnknownCommandLineKeys(false), refused);
  EXPECT_EQ(registry.UnknownCommandLineKeys(true), refused);
  // A plug-in section nobody gave the names of is its plug-in's to judge.
  EXPECT_EQ(capture.Count(log::kWarning, {"command line sets gpu.vulkan.device", "it was ignored"}), 1);
  // The file's value that no setting could hold, of a key that nobody
  // declares (and the command line sets too): named for the file.
  EXPECT_EQ(capture.Count(log::kWarning, {"settings file sets other.size, which is no setting"}), 1);
  GameSettings late("late");
  ASSERT_TRUE(registry.Register(late));
  EXPECT_EQ(late.name.Get(), "file");
  EXPECT_FALSE(late.vsync.Get());
  // A key of the file whose value no setting could hold is its owner's to
  // refuse once that registers: no unknown key then.
  LogCapture after;
  registry.ReportUnknownKeys();
  EXPECT_EQ(after.Count(log::kWarning, {"late.scale, which is no setting"}), 0);
}

TEST(AtomicFile, AFailingStepLeavesTheOldFileAndNoTemporaryFile) {
  using corvale::os::FileStep;
  struct Fault {
    const char* what;
    FileStep step;
    uint32_t error;
  };
  const Fault faults[] = {
      {"write", FileStep::kWrite, ENOSPC},
      {"flush", FileStep::kFlush, EIO},
      {"close", FileStep::kClose, EIO},
      {"rename", FileStep::kMove, EACCES},
  };
  TempFolder folder;
  const auto path = folder / "record.toml";
  WriteFile(path, "old = true\n");
#ifndef _WIN32
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
#endif
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    corvale::os::ScopedFileFault failing(fault.step, static_cast<int>(fault.error));
    Expected<void> written = qel::WriteFileAtomically(path, "new = true\n", corvale::os::MissingFolder::kFail);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, kErrorIo);
    EXPECT_EQ(written.error().detail, fault.error);
    EXPECT_EQ(ReadFile(path), "old = true\n");
    EXPECT_EQ(folder.List(), std::vector<std::string>{"record.toml"});
  }

  ASSERT_TRUE(qel::WriteFileAtomically(path, "new = true\n", corvale::os::MissingFolder::kFail));
  EXPECT_EQ(ReadFile(path), "new = true\n");
#ifndef _WIN32
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "the old file's permissions stay";
#endif

  // A file in a folder that does not exist yet: made only when asked for.
  const std::filesystem::path deeper = folder / "a" / "b" / "new.toml";
  const Expected<void> unmade = qel::WriteFileAtomically(deeper, "", corvale::os::MissingFolder::kFail);
  ASSERT_FALSE(unmade);
#ifdef _WIN32
  const std::error_code no_folder(3, std::system_category());  // the path is not found
#else
  const std::error_code no_folder(ENOENT, std::generic_category());
#endif
  EXPECT_EQ(unmade.error().message,
            fmt::format("cannot create a temporary file for {}: {}", deeper.string(), no_folder.message()));
  EXPECT_EQ(unmade.error().detail, static_cast<uint32_t>(no_folder.value()));
  EXPECT_FALSE(std::filesystem::exists(folder / "a"));
  ASSERT_TRUE(qel::WriteFileAtomically(deeper, "", corvale::os::MissingFolder::kMake));
  EXPECT_TRUE(std::filesystem::is_regular_file(deeper));
}

TEST(PathSettings, ResolveRelativePathsFromTheProgramFolder) {
  PathSettings& paths = GetPathSettings();
  EXPECT_EQ(&paths, &GetPathSettings());
  EXPECT_EQ(paths.GetSection(), "paths");
  ASSERT_EQ(paths.GetSettings().size(), 4u);
  EXPECT_EQ(paths.GetSettings()[1], &paths.user_folder);
  EXPECT_EQ(paths.GetSettings()[3], &paths.game_folder);
  EXPECT_TRUE(paths.settings_file.GetResolved().empty()) << "an empty path stays empty";
  EXPECT_TRUE(paths.game_folder.GetResolved().empty()) << "no game folder given";
  EXPECT_EQ(paths.user_folder.GetResolved(), detail::GetExecutableFolder() / "user");

  FolderSettings folders;
  ASSERT_TRUE(folders.data.Set(std::string(kRoot) + "srv/./corvale/../data"));
  EXPECT_EQ(folders.data.GetResolved(), std::string(kRoot) + "srv/data");
  EXPECT_EQ(folders.data.Get(), std::string(kRoot) + "srv/./corvale/../data");
  EXPECT_EQ(folders.data.GetLayer(), kLayerProgram);
  // A share's path and a long path stay what they are on Windows, on no
  // drive of the program's folder; elsewhere they are names in it.
  for (const char* path : {"\\\\server\\share\\cfg\\corvale.toml", "\\\\?\\C:\\longp\\deeper\\corvale.toml"}) {
    ASSERT_TRUE(folders.data.Set(path));
#ifdef _WIN32
    EXPECT_EQ(folders.data.GetResolved().string(), path);
#else
    EXPECT_EQ(folders.data.GetResolved(), detail::GetExecutableFolder() / path);
#endif
  }
}

}  // namespace
}  // namespace qel
