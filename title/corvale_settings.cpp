/*
 * Declares the settings of the "corvale" section with their defaults and help texts, and holds the
 * one instance that the program shares. Each setting attaches itself to its owner while the
 * constructor runs, and the constructor's body then adds the remaining constraints.
 * CorvaleApp::OnConfigure registers the instance last, after the other owners.
 */
#include "title/corvale_settings.h"

namespace corvale {

// Members are initialised in the order the class declares them, whatever the order here, so keep
// the two lists alike. fps and autoplay pass their apply timing as an argument; three of the
// switches get theirs in the body.
CorvaleSettings::CorvaleSettings()
    : qel::SettingOwner("corvale"),
      fps(*this, "fps", 60,
          "Frame rate. 60 runs the engine's own 60 Hz mode; 30 is the original console behaviour. Applies after a "
          "restart",
          {"30", "60"}, qel::kApplyAfterRestart),
      log_frame_stats(*this, "log_frame_stats", false,
                      "Write ticks per frame, the present interval and fps to the log about once a second"),
      skip_intro(*this, "skip_intro", true,
                 "Skip intro movies: boot straight to the title screen without the Legal, Pellam, Tarrow and Dolby "
                 "movies. Applies after a restart"),
      always_skippable_cutscenes(*this, "always_skippable_cutscenes", true,
                                 "Skippable cutscenes: in a cutscene press START, then Y to skip it; movies skip with "
                                 "A or START. Off keeps the original rules, where only some cutscenes skip"),
      no_min_load_time(*this, "no_min_load_time", true,
                       "Faster level loads: drop the 2 second minimum the game holds every loading screen. Applies "
                       "after a restart"),
      no_save_message_hold(*this, "no_save_message_hold", true,
                           "Faster saves: drop the 1 second the game holds the saving message after the save is done"),
      pause_on_focus_loss(*this, "pause_on_focus_loss", true,
                          "Pause when the window loses focus: opens the game's pause menu when you switch to another "
                          "window during play (also when you click another monitor). Muting is the separate "
                          "apu.mute_unfocused setting"),
      resume_on_launch(*this, "resume_on_launch", false,
                       "Resume where you left off: at start-up, go through the game's own Continue to your last "
                       "checkpoint. Hold Shift or BACK while the game starts to go to the menu instead. Applies at "
                       "the next start"),
      autoplay(*this, "autoplay", std::string(),
               "Test harness: path of an autoplay script to run at launch (empty: off)", {}, qel::kApplyNextStart),
      fov(*this, "fov", 60,
          "Field of view: the gameplay camera's horizontal FOV in degrees (60 is the original). Zoom keeps its "
          "magnification; cutscenes and menus keep theirs") {
  // resume_on_launch waits for a restart like the others, whatever its text says.
  skip_intro.EditConstraints().apply_timing = qel::kApplyAfterRestart;
  no_min_load_time.EditConstraints().apply_timing = qel::kApplyAfterRestart;
  resume_on_launch.EditConstraints().apply_timing = qel::kApplyAfterRestart;
  // The default of 60 lies within these bounds, and a new default has to as well.
  fov.EditConstraints().SetRange(50.0, 110.0);
}

CorvaleSettings::~CorvaleSettings() = default;

namespace {
// Built during static initialisation, whose order across source files is not fixed, so the
// constructor of another file's global must not call GetSettings.
CorvaleSettings g_settings;
}  // namespace

CorvaleSettings& GetSettings() { return g_settings; }

}  // namespace corvale
