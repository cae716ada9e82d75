#pragma once

// Keyboard and mouse: settings, the key-binding set, start-up, the binding
// to a launched title and the stop. The per-frame work is in input_update.h,
// the shared state and the pad filter in kbm_state.h.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app/systems.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/cli.h"
#include "runtime/base/error.h"
#include "runtime/kernel/title_runtime.h"
#include "runtime/base/setting.h"

namespace corvale::kbm {

class KbmSettings : public qel::SettingOwner {
 public:
  KbmSettings();
  ~KbmSettings() override;

  qel::Setting<std::string> mode;
  qel::Setting<std::string> aim;
  qel::Setting<double> sensitivity;
  qel::Setting<double> zoom_sensitivity;
  qel::Setting<double> stick_turn_rate;
  qel::Setting<bool> invert_y;
  qel::Setting<bool> aim_assist;
  qel::Setting<double> walk_scale;
  qel::Setting<std::string> shift;
  qel::Setting<std::string> ctrl;
  qel::Setting<std::string> alt;
  qel::Setting<bool> prompt_icons;
  qel::Setting<std::string> prompt_font;
  qel::Setting<bool> debug_log;
  qel::Setting<bool> debug_keys;
  qel::Setting<std::string> debug_dump_prompts;
  qel::Setting<bool> debug_fake_pad;
  qel::Setting<bool> debug_auto_nudge;
};

KbmSettings& GetKbmSettings();

inline constexpr size_t kBindingCount = 21;

// One bound input as the binding set reports it.
using BindingInput = qel::hid::BindingInput;

// Binding ids: the index into the binding table and every per-binding array.
enum BindingId : uint8_t {
  kBindA, kBindB, kBindX, kBindY, kBindLb, kBindRb, kBindLt, kBindRt, kBindL3, kBindR3, kBindStart, kBindBack,
  kBindDpadUp, kBindDpadDown, kBindDpadLeft, kBindDpadRight, kBindMoveForward, kBindMoveBack, kBindMoveLeft,
  kBindMoveRight, kBindWalk,
};

// The virtual keys the modifier settings carry.
inline constexpr uint16_t kVirtualKeyShift = 16;
inline constexpr uint16_t kVirtualKeyCtrl = 17;
inline constexpr uint16_t kVirtualKeyAlt = 18;

// The modifier settings with the keys they carry, in the order shift, ctrl, alt.
struct ModifierKey {
  const qel::Setting<std::string>* setting;
  uint16_t virtual_key;
};
std::array<ModifierKey, 3> ModifierKeys(const KbmSettings& settings);

// The binding table: name, default keys and help of every binding, by id.
std::span<const qel::hid::KeyBindingRow> BindingRows();

// The settings section of the key bindings.
inline constexpr std::string_view kBindingSection = "corvale_keys";

// Tells `registry` the keys of the bindings, which Init registers only once
// the input system runs: the start's checks of the settings file and the
// command line take them as known before then.
void DeclareBindingKeys(qel::SettingsRegistry& registry);

// What the command line sets a binding to that names no key, a line for
// each name: a binding set so would take nothing from it. Empty when every
// binding it sets names keys alone.
std::vector<std::string> CommandLineBindingProblems(const qel::CLIArgList& args);

// The name of binding `id` ("a" ... "walk"); empty past the end.
std::string_view BindingName(size_t id);

// 1 when mode is exactly "kbm", 2 when exactly "pad", otherwise 0 (auto).
int KbmMode(const KbmSettings& settings);
int KbmMode();

// The inputs of binding `id`: those `set` reports (none without a set),
// then one key input for each of shift, ctrl and alt (in this order) whose
// setting names the binding.
std::vector<BindingInput> BindingInputs(const qel::hid::KeyBindingSet* set, const KbmSettings& settings, size_t id);
// The same over the module's own binding set and settings.
std::vector<BindingInput> BindingInputs(size_t id);

// Keeps both systems, joins the pad-filter chain at the back and registers
// the key bindings (section "corvale_keys") with the settings registry; that
// registration's error is returned unchanged, with the filter and the binding
// set left in place. Then listens to the UI system's events.
qel::Expected<void> Init(qel::hid::IInputSystem& input, qel::ui::IUISystem& ui);
// Takes the launched title's guest memory.
void BindGuest(qel::kernel::TitleRuntime& runtime);
// The same with the guest memory base alone.
void BindGuestBase(uint8_t* guest_base);
// Ends the listener, closes and releases the binding set and forgets the
// input system; each step does nothing for a piece never set up. Waits for an
// input update running on a guest thread, then frees the pointer and clears
// the injection, the pending keys and the update's frame state, so the title
// gets its own pads only. Init may follow again.
void Stop();

bool IsBoundToGuest();
// The binding set, or null when none exists.
const qel::hid::KeyBindingSet* GetBindings();

}  // namespace corvale::kbm
