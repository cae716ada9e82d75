#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/settings.h"

namespace corvale::launcher {
namespace {

TEST(LauncherSettings, EverySettingOfTheThreeSections) {
  struct Row {
    const char* key;
    qel::SettingType type;
    const char* default_text;
    std::optional<double> minimum, maximum;
    std::vector<std::string> allowed;
    uint8_t timing;
    bool debug;
  };
  constexpr uint8_t kNow = qel::kApplyAtOnce;
  constexpr uint8_t kNext = qel::kApplyAfterRestart;
  const Row rows[] = {
      {"installer.run_wizard", qel::kSettingBool, "false", {}, {}, {}, kNext, false},
      {"installer.verify_on_next_start", qel::kSettingBool, "false", {}, {}, {}, kNext, false},
      {"updater.check_on_startup", qel::kSettingBool, "true", {}, {}, {}, kNow, false},
      {"updater.channel", qel::kSettingString, "stable", {}, {}, {"stable", "beta"}, kNow, false},
      {"updater.check_interval_hours", qel::kSettingInt32, "6", 1.0, 168.0, {}, kNow, false},
      {"updater.keep_previous_version", qel::kSettingBool, "true", {}, {}, {}, kNow, false},
      {"updater.rollback_on_next_start", qel::kSettingBool, "false", {}, {}, {}, kNext, false},
      {"updater.skipped_version", qel::kSettingString, "", {}, {}, {}, kNow, true},
      {"updater.feed_url", qel::kSettingString, UpdaterSettings::kDefaultFeedUrl, {}, {}, {}, kNext, true},
      {"corvale_debug.precompile_skip_after_ms", qel::kSettingInt32, "0", 0.0, 600000.0, {}, kNow, true},
      {"corvale_debug.precompile_screen_hold_ms", qel::kSettingInt32, "0", 0.0, 600000.0, {}, kNow, true},
  };

  std::vector<const qel::SettingBase*> settings;
  for (qel::SettingOwner* owner : std::initializer_list<qel::SettingOwner*>{
           &InstallerSettings::Instance(), &UpdaterSettings::Instance(), &PrecompileDebugSettings::Instance()}) {
    for (const qel::SettingBase* s : owner->GetSettings()) settings.push_back(s);
  }
  ASSERT_EQ(settings.size(), std::size(rows));
  for (size_t i = 0; i < settings.size(); ++i) {
    const Row& row = rows[i];
    const qel::SettingBase& s = *settings[i];
    SCOPED_TRACE(row.key);
    EXPECT_EQ(s.GetName(), row.key) << "declaration order";
    EXPECT_EQ(s.GetType(), row.type);
    EXPECT_EQ(s.GetDefaultText(), row.default_text);
    const qel::SettingConstraints& c = s.GetConstraints();
    EXPECT_EQ(c.has_minimum, row.minimum.has_value());
    EXPECT_EQ(c.has_maximum, row.maximum.has_value());
    if (row.minimum) {
      EXPECT_EQ(c.minimum, *row.minimum);
      EXPECT_EQ(c.maximum, *row.maximum);
    }
    EXPECT_EQ(c.allowed_values, row.allowed);
    EXPECT_EQ(c.apply_timing, row.timing);
    EXPECT_EQ(c.debug, row.debug);
    EXPECT_FALSE(s.GetDescription().empty());
  }
  EXPECT_EQ(&InstallerSettings::Instance(), &InstallerSettings::Instance()) << "one instance";
  EXPECT_TRUE(std::string(UpdaterSettings::kDefaultFeedUrl).starts_with("https://"));
  EXPECT_TRUE(std::string(UpdaterSettings::kDefaultFeedUrl).ends_with("/"));
}

TEST(LauncherSettings, RangesHoldThroughTheRegistry) {
  qel::SettingsRegistry registry;
  ASSERT_TRUE(registry.Register(UpdaterSettings::Instance()));
  ASSERT_TRUE(registry.Register(PrecompileDebugSettings::Instance()));
  EXPECT_FALSE(registry.SetText(qel::kLayerPlayer, "updater.check_interval_hours", "169"));
  EXPECT_FALSE(registry.SetText(qel::kLayerPlayer, "updater.channel", "nightly"));
  EXPECT_TRUE(registry.SetText(qel::kLayerPlayer, "corvale_debug.precompile_skip_after_ms", "600000"));
  EXPECT_EQ(PrecompileDebugSettings::Instance().precompile_skip_after_ms.Get(), 600000);
  EXPECT_EQ(UpdaterSettings::Instance().check_interval_hours.Get(), 6);
}

}  // namespace
}  // namespace corvale::launcher
