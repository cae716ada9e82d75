/*
 * Checks the corvale settings and the registry that fills them, from the declared table to the
 * saved file. Apart from the check of the shared instance, a test registers its own settings
 * object with its own registry and feeds values in through code, a TOML file or a command line.
 * The registry keeps values by layer, and a reader gets the one from the highest layer, whatever
 * the order of arrival. Save writes the player's layer back, so the later tests reload the file
 * with fresh objects, or make a file step fail and compare the bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <toml++/toml.h>

#include "runtime/base/atomic_file.h"
#include "runtime/base/cli.h"
#include "runtime/base/settings.h"
#include "runtime/base/testing/settings_table.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/base/utility.h"
#include "title/corvale_settings.h"
#include "os/files.h"

namespace corvale {
namespace {

using qel::CLIArgList;
using qel::SettingBase;
using qel::SettingsRegistry;
using qel::testing::LogCapture;
using qel::testing::ReadFile;
using qel::testing::TempFolder;
using qel::testing::WriteFile;

CLIArgList CommandLine(std::vector<std::string> arguments) {
  return CLIArgList::FromArguments("corvale", std::move(arguments));
}

TEST(CorvaleSettings, EverySettingWithItsDefaultRangeAllowedValuesAndApplyTiming) {
  // Each setting with a value to change to during a run.
  struct Row {
    qel::testing::SettingRow setting;
    const char* other_value;
  };
  // The rows stand in the order in which GetSettings() lists the settings, because the loop below
  // pairs rows[i] with list[i]. A new setting needs its row at the same index, with an other_value
  // that is allowed and differs from the default, or the change below proves nothing.
  const std::vector<Row> rows = {
      {{"corvale.fps", qel::kSettingInt32, "60", {}, {}, {"30", "60"}, qel::kApplyAfterRestart}, "30"},
      {{"corvale.log_frame_stats", qel::kSettingBool, "false", {}, {}, {}, qel::kApplyAtOnce}, "true"},
      {{"corvale.skip_intro", qel::kSettingBool, "true", {}, {}, {}, qel::kApplyAfterRestart}, "false"},
      {{"corvale.always_skippable_cutscenes", qel::kSettingBool, "true", {}, {}, {}, qel::kApplyAtOnce}, "false"},
      {{"corvale.no_min_load_time", qel::kSettingBool, "true", {}, {}, {}, qel::kApplyAfterRestart}, "false"},
      {{"corvale.no_save_message_hold", qel::kSettingBool, "true", {}, {}, {}, qel::kApplyAtOnce}, "false"},
      {{"corvale.pause_on_focus_loss", qel::kSettingBool, "true", {}, {}, {}, qel::kApplyAtOnce}, "false"},
      {{"corvale.resume_on_launch", qel::kSettingBool, "false", {}, {}, {}, qel::kApplyAfterRestart}, "true"},
      {{"corvale.autoplay", qel::kSettingString, "", {}, {}, {}, qel::kApplyNextStart}, "smoke.txt"},
      {{"corvale.fov", qel::kSettingInt32, "60", 50.0, 110.0, {}, qel::kApplyAtOnce}, "90"},
  };

  CorvaleSettings settings;
  EXPECT_EQ(settings.GetSection(), "corvale");
  const auto list = settings.GetSettings();
  std::vector<qel::testing::SettingRow> table;
  for (const Row& row : rows) table.push_back(row.setting);
  qel::testing::ExpectSettingsTable({list.begin(), list.end()}, table);

  // During a run, only the settings that apply at once reach their readers.
  SettingsRegistry registry;
  ASSERT_TRUE(registry.Register(settings));
  // Freezing separates start-up from the run here: it comes after registration and before the
  // changes, so that the apply timing decides which of them get through.
  registry.Freeze();
  for (size_t i = 0; i < list.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.setting.key);
    ASSERT_TRUE(registry.SetText(qel::kLayerPlayer, row.setting.key, row.other_value));
    // The text is the chosen value, even when it has not been applied yet. For corvale.fps it
    // reads 30 here while Get() still returns 60 below.
    EXPECT_EQ(list[i]->GetText(), row.other_value);
    const bool at_once = row.setting.timing == qel::kApplyAtOnce;
    // One SetText moves the generation of an apply-at-once setting from 0 to 1. The others stay at
    // 0 and report a pending restart instead.
    EXPECT_EQ(list[i]->GetGeneration(), at_once ? 1u : 0u);
    EXPECT_EQ(list[i]->IsRestartPending(), !at_once);
  }
  EXPECT_EQ(settings.fps.Get(), 60);
  EXPECT_TRUE(settings.log_frame_stats.Get());
  EXPECT_TRUE(settings.skip_intro.Get());
  EXPECT_FALSE(settings.always_skippable_cutscenes.Get());
  EXPECT_TRUE(settings.no_min_load_time.Get());
  EXPECT_FALSE(settings.no_save_message_hold.Get());
  EXPECT_FALSE(settings.pause_on_focus_loss.Get());
  EXPECT_FALSE(settings.resume_on_launch.Get());
  EXPECT_EQ(settings.autoplay.Get(), "");
  EXPECT_EQ(settings.fov.Get(), 90);
}

TEST(CorvaleSettings, TheProgramHasOneInstanceHoldingTheDefaults) {
  CorvaleSettings& settings = GetSettings();
  EXPECT_EQ(&settings, &GetSettings());
  EXPECT_EQ(settings.GetSection(), "corvale");
  EXPECT_EQ(settings.fps.Get(), 60);
  EXPECT_EQ(settings.fov.Get(), 60);
  EXPECT_EQ(settings.autoplay.Get(), "");
}

TEST(CorvaleSettings, ConstraintsHoldOnEveryPathAndRefusalsAreLoggedWithTheKey) {
  CorvaleSettings settings;
  SettingsRegistry registry;
  ASSERT_TRUE(registry.Register(settings));
  TempFolder folder;
  LogCapture log;

  // 45 lies between the allowed rates 30 and 60 but is neither of them, and 111 is one above the
  // upper limit of fov.
  WriteFile(folder / "settings.toml", "[corvale]\nfps = 45\nfov = 111\n");
  ASSERT_TRUE(registry.Load(folder / "settings.toml")) << "a refused key does not fail the file";
  registry.ApplyCommandLine(CommandLine({"--corvale.fps", "45", "--corvale.fov=49"}));
  EXPECT_FALSE(settings.fps.Set(45));
  EXPECT_FALSE(settings.fov.Set(111));
  // 90.5 lies within 50 to 110, so it is refused for not being a whole number.
  EXPECT_FALSE(registry.SetText(qel::kLayerProgram, "corvale.fov", "90.5"));

  EXPECT_EQ(settings.fps.Get(), 60);
  EXPECT_EQ(settings.fov.Get(), 60);
  EXPECT_EQ(settings.fps.GetLayer(), qel::kLayerDefault);
  EXPECT_EQ(settings.fov.GetLayer(), qel::kLayerDefault);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"corvale.fps", "45"}), 3) << "file, command line, code";
  // The four refusals are 111 from the file, 49 from the command line, 111 through Set and 90.5
  // through SetText.
  EXPECT_EQ(log.Count(qel::log::kWarning, {"corvale.fov"}), 4);

  // The limits themselves are allowed.
  EXPECT_TRUE(settings.fov.Set(110));
  // 50 is read back although 110 was set just before, so Set does not write to a layer above the
  // player's.
  EXPECT_TRUE(registry.SetText(qel::kLayerPlayer, "corvale.fov", "50"));
  EXPECT_TRUE(registry.SetText(qel::kLayerPlayer, "corvale.fps", "30"));
  EXPECT_EQ(settings.fov.Get(), 50);
  EXPECT_EQ(settings.fps.Get(), 30);
}

// Each source has its own number, 70 for the program, 80 for the file and 90 for the command line,
// so the value read tells which one won. Rows with the same sources in another order expect the
// same result: a file giving 80 and then a program value of 70 still reads 80.
TEST(SettingsPrecedence, DefaultProgramValueFileCommandLine) {
  enum Source { kProgram, kFile, kCommandLine };
  struct Row {
    const char* what;
    std::vector<Source> sources;  // in the order they are applied
    bool register_last;           // the owner registers after the sources
    int fov;
    qel::SettingLayer layer;
  };
  const Row rows[] = {
      {"nothing", {}, false, 60, qel::kLayerDefault},
      {"program", {kProgram}, false, 70, qel::kLayerProgram},
      {"program, file", {kProgram, kFile}, false, 80, qel::kLayerPlayer},
      {"file, program", {kFile, kProgram}, false, 80, qel::kLayerPlayer},
      {"program, file, command line", {kProgram, kFile, kCommandLine}, false, 90, qel::kLayerCommandLine},
      {"command line, file, program", {kCommandLine, kFile, kProgram}, false, 90, qel::kLayerCommandLine},
      {"program, file, before the owner", {kProgram, kFile}, true, 80, qel::kLayerPlayer},
      {"command line, file, before the owner", {kCommandLine, kFile}, true, 90, qel::kLayerCommandLine},
  };
  TempFolder folder;
  WriteFile(folder / "settings.toml", "[corvale]\nfov = 80\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CorvaleSettings settings;
    SettingsRegistry registry;
    if (!row.register_last) { ASSERT_TRUE(registry.Register(settings)); }
    for (Source source : row.sources) {
      switch (source) {
        case kProgram: ASSERT_TRUE(registry.SetText(qel::kLayerProgram, "corvale.fov", "70")); break;
        case kFile: ASSERT_TRUE(registry.Load(folder / "settings.toml")); break;
        case kCommandLine: registry.ApplyCommandLine(CommandLine({"--corvale.fov", "90"})); break;
      }
    }
    // Values that arrived before their owner must have been kept by the registry. Registration
    // hands them over with their layers, so the highest one still wins.
    if (row.register_last) { ASSERT_TRUE(registry.Register(settings)); }
    EXPECT_EQ(settings.fov.Get(), row.fov);
    EXPECT_EQ(settings.fov.GetLayer(), row.layer);
  }
}

TEST(SettingsPrecedence, ACommandLineFrameRateOutlivesALaterFileAndIsNotSaved) {
  TempFolder folder;
  WriteFile(folder / "settings.toml", "[corvale]\nfps = 60\n");
  {
    CorvaleSettings settings;
    SettingsRegistry registry;
    ASSERT_TRUE(registry.Register(settings));
    const char* argv[] = {"corvale", "--corvale.fps", "30"};
    registry.ApplyCommandLine(CLIArgList::Parse(3, argv));
    EXPECT_EQ(settings.fps.Get(), 30);
    EXPECT_EQ(settings.fps.GetLayer(), qel::kLayerCommandLine);

    // The file's 60 goes into the player's layer, underneath the command line's 30. Readers do not
    // see it in this run, but it is what Save has to write.
    ASSERT_TRUE(registry.Load(folder / "settings.toml"));
    EXPECT_EQ(settings.fps.Get(), 30);
    EXPECT_EQ(settings.fps.GetLayer(), qel::kLayerCommandLine);
    ASSERT_TRUE(registry.Save(folder / "settings.toml"));
  }
  // The player's file keeps its own choice; the override was for one run.
  CorvaleSettings settings;
  SettingsRegistry registry;
  ASSERT_TRUE(registry.Register(settings));
  ASSERT_TRUE(registry.Load(folder / "settings.toml"));
  EXPECT_EQ(settings.fps.Get(), 60);
  EXPECT_EQ(settings.fps.GetLayer(), qel::kLayerPlayer);
}

// A section with dots, as the graphics plug-ins have.
struct VulkanSettings : qel::SettingOwner {
  // The dotted section is a nested table in TOML, reached below as gpu and then vulkan. The base
  // class is constructed before the members, so the owner exists when each setting is given *this.
  VulkanSettings() : qel::SettingOwner("gpu.vulkan") {}
  qel::Setting<int> device{*this, "device", 0, "Device index"};
  qel::Setting<double> scale{*this, "scale", 1.0, "Scale"};
};

struct MysterySettings : qel::SettingOwner {
  MysterySettings() : qel::SettingOwner("mystery") {}
  qel::Setting<std::string> name{*this, "name", "", "Name"};
};

// The text mixes keys that an owner declares with keys that none does: retired_switch,
// present_mode and list. It opens with a comment, which a save has to keep, and it is also the
// exact content expected after a failed save.
constexpr const char* kPlayerFile = R"(# the player's settings
[corvale]
fps = 30
fov = 75
autoplay = "run.txt"
retired_switch = true

[gpu.vulkan]
device = 2
present_mode = "fifo"

[mystery]
list = [1, 2, 3]
name = "keep"
)";

TEST(SettingsFile, RoundTripKeepsValuesAndUnknownKeys) {
  TempFolder folder;
  const auto path = folder / "settings.toml";
  WriteFile(path, kPlayerFile);

  // The first set of objects loads, changes and saves. The second only loads the result, so a
  // changed value can reach it only through the file.
  CorvaleSettings corvale1;
  VulkanSettings vulkan1;
  SettingsRegistry registry1;
  ASSERT_TRUE(registry1.Register(corvale1));
  ASSERT_TRUE(registry1.Register(vulkan1));
  ASSERT_TRUE(registry1.Load(path));
  EXPECT_EQ(corvale1.fps.Get(), 30);
  EXPECT_EQ(corvale1.fov.Get(), 75);
  EXPECT_EQ(corvale1.autoplay.Get(), "run.txt");
  EXPECT_EQ(vulkan1.device.Get(), 2);

  ASSERT_TRUE(corvale1.fov.SetText(qel::kLayerPlayer, "80"));
  ASSERT_TRUE(corvale1.log_frame_stats.SetText(qel::kLayerPlayer, "true"));
  // Backslashes and quotes need escaping in a basic TOML string, and the two bytes C3 BC are one
  // UTF-8 character. The hex escape ends before the m, which is not a hex digit.
  ASSERT_TRUE(corvale1.autoplay.SetText(qel::kLayerPlayer, "C:\\tests\\\"quoted\" \xc3\xbcml.txt"));
  // 0.1 has no exact binary form, and the value is compared for equality after the reload, so the
  // text written must read back as the same double.
  ASSERT_TRUE(vulkan1.scale.SetText(qel::kLayerPlayer, "0.1"));
  ASSERT_TRUE(registry1.Save(path));

  CorvaleSettings corvale2;
  VulkanSettings vulkan2;
  MysterySettings mystery2;
  SettingsRegistry registry2;
  ASSERT_TRUE(registry2.Register(corvale2));
  ASSERT_TRUE(registry2.Register(vulkan2));
  ASSERT_TRUE(registry2.Load(path));
  const std::vector<std::pair<const qel::SettingOwner*, const qel::SettingOwner*>> pairs = {
      {&corvale1, &corvale2}, {&vulkan1, &vulkan2}};
  for (const auto& [before, after] : pairs) {
    for (size_t i = 0; i < before->GetSettings().size(); ++i) {
      SCOPED_TRACE(before->GetSettings()[i]->GetName());
      EXPECT_EQ(after->GetSettings()[i]->GetText(), before->GetSettings()[i]->GetText());
      // What the file held or the player set is written; no default is.
      EXPECT_EQ(after->GetSettings()[i]->GetLayer(), before->GetSettings()[i]->GetLayer());
    }
  }
  EXPECT_EQ(corvale2.fps.GetLayer(), qel::kLayerPlayer);
  EXPECT_EQ(corvale2.skip_intro.GetLayer(), qel::kLayerDefault) << "a default is not written";
  const std::string text = ReadFile(path);
  EXPECT_TRUE(text.starts_with("# the player's settings\n[corvale]\n")) << "the comment stays: " << text;
  EXPECT_EQ(vulkan2.scale.Get(), 0.1);

  // Keys that no owner declared are still there, with their own types, and
  // reach an owner that registers later.
  const toml::table saved = toml::parse_file(path.string());
  EXPECT_EQ(saved["corvale"]["retired_switch"].value<bool>(), true);
  EXPECT_EQ(saved["gpu"]["vulkan"]["present_mode"].value<std::string>(), "fifo");
  // as_array() returns null for a node of another type, so this check must stop the test before
  // the size is read.
  ASSERT_TRUE(saved["mystery"]["list"].is_array());
  EXPECT_EQ(saved["mystery"]["list"].as_array()->size(), 3u);
  EXPECT_EQ(saved["corvale"]["fps"].value<int64_t>(), 30) << "an int setting is written as an integer";
  ASSERT_TRUE(registry2.Register(mystery2));
  EXPECT_EQ(mystery2.name.Get(), "keep");
}

TEST(SettingsFile, ASaveThatFailsMidwayLeavesTheOldFileIntact) {
  struct Fault {
    const char* what;
    os::FileStep step;
    uint32_t error;
  };
  const Fault faults[] = {
      {"disk full after a part was written", os::FileStep::kWrite, ENOSPC},
      {"flush fails", os::FileStep::kFlush, EIO},
      {"rename fails", os::FileStep::kMove, EXDEV},
  };
  TempFolder folder;
  const auto path = folder / "settings.toml";
  WriteFile(path, kPlayerFile);
  CorvaleSettings settings;
  SettingsRegistry registry;
  ASSERT_TRUE(registry.Register(settings));
  // This leaves a change to be written: fov is 75 in the file and 100 in memory.
  ASSERT_TRUE(settings.fov.SetText(qel::kLayerPlayer, "100"));

  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    // The fault lasts for one pass of the loop, so the next case and the final save start without
    // it.
    os::ScopedFileFault failing(fault.step, static_cast<int>(fault.error));
    qel::Expected<void> saved = registry.Save(path);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, qel::kErrorIo);
    EXPECT_EQ(saved.error().detail, fault.error);
    EXPECT_EQ(ReadFile(path), kPlayerFile);
    EXPECT_EQ(folder.List(), std::vector<std::string>{"settings.toml"}) << "no temporary file is left";
  }

  // The failed saves have not used up the change: the same registry writes fov as 100 once the
  // file steps work again.
  ASSERT_TRUE(registry.Save(path));
  EXPECT_EQ(toml::parse_file(path.string())["corvale"]["fov"].value<int64_t>(), 100);
  EXPECT_EQ(folder.List(), std::vector<std::string>{"settings.toml"});
}

}  // namespace
}  // namespace corvale
