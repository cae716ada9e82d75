/*
 * Builds the launcher's settings sections, each a single object created on the first call of its
 * Instance(). A constructor hands its section name to SettingOwner, then gives each setting its
 * owner, key, default and description. Only after that, in the constructor's body, are limits,
 * debug marks and restart timing added through EditConstraints(). SaveFailureSentence stands apart
 * and only rewords a message for display.
 */
#include "launcher/settings.h"

#include <cctype>
#include <string_view>

namespace corvale::launcher {
namespace {

// Applies at the next start of the program.
constexpr uint8_t kNextStart = qel::kApplyAfterRestart;

template <class S>
void NextStart(S& setting) {
  // Changes only when a new value takes effect; the value, default and other constraints stay as
  // they are.
  setting.EditConstraints().apply_timing = kNextStart;
}

template <class S>
void Debug(S& setting) {
  setting.EditConstraints().debug = true;
}

}  // namespace

InstallerSettings& InstallerSettings::Instance() {
  // A function-local static is initialised once even when several threads come here first, and the
  // private constructor keeps callers on this one object.
  static InstallerSettings instance;
  return instance;
}

InstallerSettings::InstallerSettings()
    : qel::SettingOwner("installer"),
      run_wizard(*this, "run_wizard", false,
                 "Open the install wizard on the next start, to change where the game files are, reinstall or repair"),
      verify_on_next_start(*this, "verify_on_next_start", false,
                           "Check every game file against the known-good hashes on the next start (a few minutes on "
                           "a hard disk)") {
  NextStart(run_wizard);
  NextStart(verify_on_next_start);
}

UpdaterSettings& UpdaterSettings::Instance() {
  static UpdaterSettings instance;
  return instance;
}

UpdaterSettings::UpdaterSettings()
    : qel::SettingOwner("updater"),
      check_on_startup(*this, "check_on_startup", true,
                       "Check GitHub for a new version when the game starts. Only GitHub is contacted"),
      channel(*this, "channel", std::string("stable"),
              "Which versions to offer: stable releases, or beta test versions too"),
      check_interval_hours(*this, "check_interval_hours", 6, "Hours to wait between update checks"),
      keep_previous_version(*this, "keep_previous_version", true,
                            "Keep the previous version after an update, so it can be rolled back"),
      rollback_on_next_start(*this, "rollback_on_next_start", false, "Go back to the previous version on the next start"),
      skipped_version(*this, "skipped_version", std::string(), "A version the player chose to skip"),
      feed_url(*this, "feed_url", std::string(kDefaultFeedUrl),
               "Where update.toml is fetched from (https, or file:// for testing)") {
  // The default "stable" has to be one of these two values.
  channel.EditConstraints().allowed_values = {"stable", "beta"};
  // From one hour to a week (7 * 24 = 168); the default of 6 lies inside.
  check_interval_hours.EditConstraints().SetRange(1.0, 168.0);
  NextStart(rollback_on_next_start);
  Debug(skipped_version);
  // Gets both marks: a debug setting whose change waits for the next start.
  NextStart(feed_url);
  Debug(feed_url);
}

// Works on its own copy: "settings: disk is full" becomes "Disk is full.", and a text already
// ending in a full stop gets no second one. An empty failure comes back as just ".".
std::string SaveFailureSentence(std::string failure) {
  if (failure.starts_with("settings: ")) failure.erase(0, std::string_view("settings: ").size());
  // The first character exists only when the text isn't empty, and the cast to unsigned char is
  // needed because toupper is undefined for negative char values, such as UTF-8 bytes where char
  // is signed.
  if (!failure.empty()) failure[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(failure[0])));
  if (!failure.ends_with('.')) failure += '.';
  return failure;
}

PrecompileDebugSettings& PrecompileDebugSettings::Instance() {
  static PrecompileDebugSettings instance;
  return instance;
}

PrecompileDebugSettings::PrecompileDebugSettings()
    : qel::SettingOwner("corvale_debug"),
      precompile_skip_after_ms(*this, "precompile_skip_after_ms", 0,
                               "Press the shaders screen's Skip this many ms after the title launch, 0 for never "
                               "(headless tests)"),
      precompile_screen_hold_ms(*this, "precompile_screen_hold_ms", 0,
                                "Keep the shaders screen drawn this many ms after the title launch, 0 for normal "
                                "(input checks on a fast machine)") {
  // Up to ten minutes; the lower bound must stay 0, which is the default and turns the feature
  // off.
  precompile_skip_after_ms.EditConstraints().SetRange(0.0, 600000.0);
  precompile_screen_hold_ms.EditConstraints().SetRange(0.0, 600000.0);
  Debug(precompile_skip_after_ms);
  Debug(precompile_screen_hold_ms);
}

}  // namespace corvale::launcher
