/*
 * Pins the launcher's settings in two ways. The first test compares the settings of the three
 * owners with a full table, so adding, renaming or changing one means changing its row too. The
 * second passes texts through a registry and reads the shared instances to see which were
 * accepted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/settings.h"
#include "runtime/base/testing/settings_table.h"

namespace corvale::launcher {
namespace {

TEST(LauncherSettings, EverySettingOfTheThreeSections) {
  using qel::testing::SettingRow;
  constexpr uint8_t kNow = qel::kApplyAtOnce;
  constexpr uint8_t kNext = qel::kApplyAfterRestart;
  // A row gives the key, the type, the default as text, the lower and upper bound, the accepted
  // texts and when a change applies. Empty braces mean that no such limit is set.
  const std::vector<SettingRow> rows = {
      {"installer.run_wizard", qel::kSettingBool, "false", {}, {}, {}, kNext},
      {"installer.verify_on_next_start", qel::kSettingBool, "false", {}, {}, {}, kNext},
      {"updater.check_on_startup", qel::kSettingBool, "true", {}, {}, {}, kNow},
      {"updater.channel", qel::kSettingString, "stable", {}, {}, {"stable", "beta"}, kNow},
      {"updater.check_interval_hours", qel::kSettingInt32, "6", 1.0, 168.0, {}, kNow},
      {"updater.keep_previous_version", qel::kSettingBool, "true", {}, {}, {}, kNow},
      {"updater.rollback_on_next_start", qel::kSettingBool, "false", {}, {}, {}, kNext},
      {"updater.skipped_version", qel::kSettingString, "", {}, {}, {}, kNow, true},
      {"updater.feed_url", qel::kSettingString, UpdaterSettings::kDefaultFeedUrl, {}, {}, {}, kNext, true},
      {"corvale_debug.precompile_skip_after_ms", qel::kSettingInt32, "0", 0.0, 600000.0, {}, kNow, true},
      {"corvale_debug.precompile_screen_hold_ms", qel::kSettingInt32, "0", 0.0, 600000.0, {}, kNow, true},
  };
  std::vector<const qel::SettingBase*> settings;
  // The list's type is spelled out because the three addresses have different types, from which no
  // common one could be deduced. The owners come in the order of the rows' sections.
  for (qel::SettingOwner* owner : std::initializer_list<qel::SettingOwner*>{
           &InstallerSettings::Instance(), &UpdaterSettings::Instance(), &PrecompileDebugSettings::Instance()}) {
    for (const qel::SettingBase* s : owner->GetSettings()) settings.push_back(s);
  }
  qel::testing::ExpectSettingsTable(settings, rows);
  EXPECT_EQ(&InstallerSettings::Instance(), &InstallerSettings::Instance()) << "one instance";
  // The table takes this default from the same constant and so would agree with whatever it holds;
  // its form is therefore checked separately.
  EXPECT_TRUE(std::string(UpdaterSettings::kDefaultFeedUrl).starts_with("https://"));
  EXPECT_TRUE(std::string(UpdaterSettings::kDefaultFeedUrl).ends_with("/"));
}

TEST(LauncherSettings, RangesHoldThroughTheRegistry) {
  qel::SettingsRegistry registry;
  // The keys can be set through the registry only once their owners are registered with it.
  ASSERT_TRUE(registry.Register(UpdaterSettings::Instance()));
  ASSERT_TRUE(registry.Register(PrecompileDebugSettings::Instance()));
  // One above the maximum of 168 is refused, as is a channel outside the accepted texts.
  EXPECT_FALSE(registry.SetText(qel::kLayerPlayer, "updater.check_interval_hours", "169"));
  EXPECT_FALSE(registry.SetText(qel::kLayerPlayer, "updater.channel", "nightly"));
  // Bounds are inclusive: 600000 is the maximum itself and is taken. Reading it from the instance
  // shows that the registry writes to the shared object.
  EXPECT_TRUE(registry.SetText(qel::kLayerPlayer, "corvale_debug.precompile_skip_after_ms", "600000"));
  EXPECT_EQ(PrecompileDebugSettings::Instance().precompile_skip_after_ms.Get(), 600000);
  // The refused 169 left the default in place; it was not lowered to 168.
  EXPECT_EQ(UpdaterSettings::Instance().check_interval_hours.Get(), 6);
}

}  // namespace
}  // namespace corvale::launcher
