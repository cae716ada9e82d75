#pragma once

// Skippable cutscenes. With corvale.always_skippable_cutscenes on, every
// cutscene and movie can be skipped: in a cutscene the player presses START
// (the title's pause menu opens) and then Y; the module closes the pause menu
// by adding B to two pad polls and then forces the title's own cinematic
// skip at its skip gate. Movies are made skippable at their start. A prompt
// at the bottom of the screen says what to press.
//
// The module works through seven hook sites of the title's code; each entry
// point below is one of them. The skip state is process-wide and guarded by
// the module's lock; the prompt slot is shared with the UI thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/app/ui_system.h"
#include "runtime/base/setting.h"
#include "title/settings_menu/ui_texts.h"

namespace corvale::cutscenes {

class CutsceneSettings : public qel::SettingOwner {
 public:
  CutsceneSettings();
  ~CutsceneSettings() override;

  qel::Setting<int> debug_log_hooks_s;
};

CutsceneSettings& GetCutsceneSettings();

// The skip state (times in milliseconds of the monotonic clock).
struct CutsceneSkipState {
  enum State : int { kIdle = 0, kWaitingForMenuClose = 1, kSkipArmed = 2 };
  static constexpr int64_t kFarPast = INT64_MIN / 4;

  int state = kIdle;
  int64_t since = 0;
  int polls = 0;
  std::string pending_text;
  bool world_paused = false;
  bool world_seen = false;
  int64_t last_world_tick = 0;
  uint16_t previous_buttons = 0;
  int b_presses_left = 0;
  bool in_cutscene = false;
  bool skip_seen = false;
  int64_t last_start_press = kFarPast;
  int64_t prompt_deadline = 0;
};

// A copy of the skip state, for tests and logs.
CutsceneSkipState GetSkipState();
// Everything back to the start of the process: the skip state, the movie
// timing, the hook counters and the prompt slot.
void ResetForTesting();

// What one pad poll asks for.
struct PollResult {
  uint16_t add_buttons = 0;  // to be ORed into the polled state
  int prompt_kind = 0;       // 0: no prompt asked for
  int64_t prompt_deadline_ms = 0;
};

// The hook sites.
void WorldTickHook(bool paused);
// The guest address of the user's pad state record and the user index.
void PadPollHook(uint8_t* base, uint32_t record, uint32_t user);
// The slot of r11 in the skippable-cinematic wait loop: the manager's
// skippable byte (gate) and the title's own skip test (trigger). Set to 1
// while a skip is armed.
void SkippableGateHook(uint64_t* slot);
void SkipTriggerHook(uint64_t* slot);
void SkipStartedHook(uint32_t cinematic);
// The slot of the movie's skippable flag before playback.
void MovieStartHook(uint64_t* slot);
// The movie's skippable flag, once per frame.
void MovieFrameHook(uint8_t skippable);

// --- The skip prompt ---

// Where the prompt's language and button labels come from: the PC Settings
// menu's language and ButtonLabel (binding name, pad name). Until set:
// English and the pad names.
struct PromptSources {
  settings_menu::UiLanguage (*language)() = nullptr;
  std::string (*label)(std::string_view action, std::string_view pad_label) = nullptr;
};
void SetPromptSources(PromptSources sources);

// Sets the prompt slot (kind 0: none) until `deadline_ns` of the monotonic
// clock, and logs the prompt's text when it changes.
void ShowPrompt(int kind, int64_t deadline_ns);
// The prompt's text for a kind (1-4; empty for any other) in the current UI
// language with the current button labels.
std::string PromptText(int kind);

// The dialog that shows the prompt while its slot is live; it stays with
// the UI system for good (its draw always answers true).
class SkipPrompt final : public qel::ui::DialogBase {
 public:
  bool Draw(ImGuiIO& io) override;
};

// Hands a new skip prompt to the UI system, which keeps it.
void RegisterSkipPrompt(qel::ui::IUISystem& ui);

}  // namespace corvale::cutscenes
