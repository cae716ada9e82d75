/*
 * Owns the settings, the binding table and the life cycle of keyboard and mouse input. Init keeps
 * the input and UI systems, hooks the pad filter and the per-frame steps in, and subscribes a
 * listener that passes UI events to the shared state. RunKbmInputUpdate then runs as the input
 * step: it gathers the frame's context, has InputUpdate build the injection, and hands that to the
 * debug and raw-aim steps. Stop takes the same module lock exclusively, so teardown and a frame
 * never overlap, and leaves things ready for another Init.
 */
#include "title/kbm/kbm.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "runtime/app/key_names.h"
#include "runtime/base/log.h"
#include "title/glyphs/layout_tracking.h"
#include "title/glyphs/prompt_sheet.h"
#include "title/hooks/pad_filters.h"
#include "title/kbm/debug.h"
#include "title/kbm/element_update.h"
#include "title/kbm/kbm_state.h"
#include "title/kbm/input_update.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/script_op_state.h"
#include "runtime/kernel/guest_services.h"

namespace corvale::kbm {

namespace {

// The values the shift, ctrl and alt settings accept: "none" and the name of each row of
// kBindings. BindingInputs matches a setting to a row by this text, so a row renamed there must be
// renamed here too, or the modifier presses nothing.
std::vector<std::string> ModifierChoices() {
  return {"none", "a",         "b",         "x",          "y",            "lb",        "rb",        "lt",
          "rt",   "l3",        "r3",        "start",      "back",         "dpad_up",   "dpad_down", "dpad_left",
          "dpad_right", "move_forward", "move_back", "move_left", "move_right", "walk"};
}

// A row's position is its binding id, so the order must match BindingId: the last row, "walk", is
// id 20 and kBindWalk. An extra row fails to compile, but two swapped rows would not, and would
// silently trade their keys.
constexpr std::array<qel::hid::KeyBindingRow, kBindingCount> kBindings = {{
    {"a", "Space,Return", "Pad A: enter/exit cover, move around cover, menu accept"},
    {"b", "E", "Pad B: change cover, move to adjacent cover, vault over cover"},
    {"x", "F,V,Mouse4", "Pad X: interact, pick up / swap guns, melee (face the enemy)"},
    {"y", "Q", "Pad Y: point to cover"},
    {"lb", "", "Pad LB: sprint (also Shift, corvale_kbm.shift)"},
    {"rb", "R", "Pad RB: reload"},
    {"lt", "RMB", "Pad LT: zoom (hold)"},
    {"rt", "LMB", "Pad RT: fire"},
    {"l3", "C", "Pad L3 (left stick click): crouch in cover (also Ctrl, corvale_kbm.ctrl)"},
    {"r3", "Tab,MMB", "Pad R3 (right stick click): aim/camera position"},
    {"start", "Escape", "Pad START: pause"},
    {"back", "Backspace", "Pad BACK: menu back"},
    {"dpad_up", "3,Up", "Pad d-pad up: activate an upgrade (fire or ice), menu up"},
    {"dpad_down", "4,Down", "Pad d-pad down: activate an upgrade (fire or ice), menu down"},
    {"dpad_left", "1,Left,WheelDown", "Pad d-pad left: cycle weapon, menu left"},
    {"dpad_right", "2,Right,WheelUp", "Pad d-pad right: cycle weapon, menu right"},
    {"move_forward", "W", "Move forward (left stick up)"},
    {"move_back", "S", "Move back (left stick down)"},
    {"move_left", "A", "Move left (left stick left)"},
    {"move_right", "D", "Move right (left stick right)"},
    {"walk", "Z", "Walk while held (pushes the left stick only part way)"},
}};

// Null until Init. Both places that work out `for_game` test it first, so without a UI system no
// input counts as meant for the game.
qel::ui::IUISystem* g_ui = nullptr;

// Holds no state of its own, so the one static instance can be subscribed again by an Init that
// follows Stop.
class Listener final : public qel::ui::IUIEventListener {
 public:
  void OnInputEvent(const qel::ui::UIEvent& event) override {
    // Decided anew for each event, so a key pressed while a panel takes the input is dropped, not
    // kept for the game until the panel closes.
    const bool for_game = g_ui && g_ui->IsInputForWindow() && !g_ui->IsInputTakenByUI();
    const KbmSettings& settings = GetKbmSettings();
    HandleInputEvent(event, for_game, settings.debug_log.Get(), settings.debug_keys.Get());
  }
};

Listener g_listener;
// Held shared by the input update for its whole run and exclusively by Init
// and Stop, so Stop never pulls the input system, the binding set or the
// per-frame state from under a guest thread running the update.
std::shared_mutex g_module_lock;
qel::hid::IInputSystem* g_input = nullptr;
std::unique_ptr<qel::hid::KeyBindingSet> g_bindings;
qel::UniqueGuard g_subscription;
uint8_t* g_guest_base = nullptr;
std::atomic<bool> g_bound{false};

}  // namespace

// Names are relative to the "corvale_kbm" section. The choice strings are compared literally
// elsewhere, for example "kbm" and "pad" in KbmMode, so changing one here needs the same change
// there.
KbmSettings::KbmSettings()
    : qel::SettingOwner("corvale_kbm"),
      mode(*this, "mode", "auto", "Keyboard and mouse: auto (follow the device used last), kbm (always) or pad (off)",
           {"auto", "kbm", "pad"}, qel::kApplyAtOnce),
      aim(*this, "aim", "raw",
          "Mouse aim: raw (the mouse turns the camera directly, like a PC shooter) or stick (the mouse drives the right "
          "stick through the game's own camera curve)",
          {"stick", "raw"}, qel::kApplyAtOnce),
      sensitivity(*this, "sensitivity", 0.012, "Mouse sensitivity: degrees the view turns per mouse count"),
      zoom_sensitivity(*this, "zoom_sensitivity", 0.5,
                       "Raw aim: sensitivity multiplier while zoomed (LT / right mouse held)"),
      stick_turn_rate(*this, "stick_turn_rate", 55.0,
                      "Stick aim: the mouse turn speed (degrees per second) that maps to a fully pushed right stick; "
                      "faster mouse movement is clipped to it"),
      invert_y(*this, "invert_y", false,
               "Invert mouse up/down. Raw aim ignores the game's Invert Aim Pitch option, so use this; with stick aim "
               "it applies on top of the game's option"),
      aim_assist(*this, "aim_assist", false, "Keep the game's aim assist while aiming with the mouse"),
      walk_scale(*this, "walk_scale", 0.45, "How far the Walk key pushes the left stick (run is 1.0)"),
      shift(*this, "shift", "lb", "Shift key: the corvale_keys binding it presses (sprint)", ModifierChoices(),
            qel::kApplyAtOnce),
      ctrl(*this, "ctrl", "l3", "Ctrl key: the corvale_keys binding it presses (crouch)", ModifierChoices(),
           qel::kApplyAtOnce),
      alt(*this, "alt", "walk", "Alt key: the corvale_keys binding it presses (walk)", ModifierChoices(),
          qel::kApplyAtOnce),
      prompt_icons(*this, "prompt_icons", true,
                   "Show keyboard and mouse keys in the game's button prompts while using them"),
      prompt_font(*this, "prompt_font", std::string(),
                  "Font file for the key labels in prompts (empty: a system bold sans font)", {},
                  qel::kApplyAfterRestart),
      debug_log(*this, "debug_log", false,
                "Debug: log input, camera variables and script constants about once a second"),
      debug_keys(*this, "debug_keys", false, "Debug: F8 / F9 turn the camera heading / pitch by 5 degrees for one frame"),
      debug_dump_prompts(*this, "debug_dump_prompts", std::string(),
                         "Debug: a folder to write each keyboard and mouse prompt sheet to, as a PNG"),
      debug_fake_pad(*this, "debug_fake_pad", false,
                     "Debug: act as if a controller is connected (headless tests have none)"),
      debug_auto_nudge(*this, "debug_auto_nudge", false,
                       "Debug: turn the camera heading by 5 degrees every 15 s of gameplay and trace it") {
  // Each lower bound is above zero, so a value within range neither stops the movement it scales
  // nor reverses it. By its help text, the default sensitivity of 0.012 turns the view 1.2 degrees
  // for 100 mouse counts.
  sensitivity.EditConstraints().SetRange(0.0005, 0.5);
  zoom_sensitivity.EditConstraints().SetRange(0.05, 2.0);
  stick_turn_rate.EditConstraints().SetRange(5.0, 2000.0);
  walk_scale.EditConstraints().SetRange(0.1, 1.0);
  debug_fake_pad.EditConstraints().debug = true;
}

KbmSettings::~KbmSettings() = default;

namespace {
// Lives as long as the program, so the settings can be read before Init and after Stop.
KbmSettings g_settings;
}  // namespace

KbmSettings& GetKbmSettings() { return g_settings; }

namespace {
// The last frame's verdict, kept as an atomic so that ScriptOpFlagsNow can read it without the
// module lock. Relaxed order is enough because no other data is read on the strength of it.
std::atomic<bool> g_kbm_in_use_last{false};

// The first flag is set only while keyboard and mouse are in use and aim_assist is off; with the
// pad in use it is clear whatever aim_assist says.
title::hooks::ScriptOpFlags ScriptOpFlagsNow() {
  return {g_kbm_in_use_last.load(std::memory_order_relaxed) && !g_settings.aim_assist.Get(),
          g_settings.debug_log.Get()};
}
}  // namespace

namespace {
// What the input update keeps from frame to frame; Stop starts it afresh.
struct FrameState {
  InputUpdate update;
  RawAim aim;
  KbmDebug debug;
  // 0 means the camera has not run since the start. The recency tests check for it first, since a
  // clock still below 500 ms would otherwise make a camera that never ran look recent.
  int64_t last_camera_ms = 0;
};
// Never null: it is made at load, and Stop replaces it instead of resetting it. Stop and the frame
// step rely on this and use it without a check.
std::unique_ptr<FrameState> g_frame = std::make_unique<FrameState>();
// Stays true through Stop, which leaves the filter in the chain and quiets it with an empty
// injection.
bool g_filter_added = false;
}  // namespace

// Both systems are kept as plain pointers, so they must outlive the matching Stop. The exclusive
// lock holds back a frame that starts meanwhile until the pointers and the binding set are in
// place.
qel::Expected<void> Init(qel::hid::IInputSystem& input, qel::ui::IUISystem& ui) {
  std::unique_lock module(g_module_lock);
  g_input = &input;
  g_ui = &ui;
  const qel::hid::InputSettings& hid = input.GetSettings();
  if (hid.mnk_mode.Get() || hid.mnk_mouse.Get()) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning,
            "corvale_kbm: hid.mnk_mode / hid.mnk_mouse are on, so the runtime also feeds the keyboard and mouse to "
            "the pad. Turn them off; corvale_kbm handles keyboard and mouse itself.");
  }
  // A start after a stop keeps the one place in the chain.
  if (!g_filter_added) AddPadFilter(&KbmPadFilter, false);
  g_filter_added = true;
  SetInputUpdateStep(&RunKbmInputUpdate);
  SetElementUpdateStep(&RunElementUpdateStep);
  title::hooks::SetScriptOpFlagsQuery(&ScriptOpFlagsNow);
  g_bindings = input.CreateKeyBindingSet(kBindingSection, kBindings);
  if (qel::Expected<void> registered = qel::GetSettingsRegistry().Register(*g_bindings); !registered) {
    return registered;
  }
  // Comes after the registration, so a failed Init has no listener subscribed.
  g_subscription = ui.AddListener(g_listener);
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_kbm: mode {}, aim {}, {} bindings", g_settings.mode.Get(),
          g_settings.aim.Get(), g_bindings->GetCount());
  return {};
}

void BindGuest(qel::kernel::TitleRuntime& runtime) { BindGuestBase(runtime.GetMemoryBase()); }

// The base is written before the flag, and the release store pairs with the acquire load in
// IsBoundToGuest: a thread that sees true there also sees the base.
void BindGuestBase(uint8_t* guest_base) {
  g_guest_base = guest_base;
  g_bound.store(true, std::memory_order_release);
}

// The listener goes first, so that no later event marks a key after the pending ones are thrown
// away below.
void Stop() {
  g_subscription.Reset();
  std::unique_lock module(g_module_lock);
  if (g_bindings) {
    g_bindings->Close();
    g_bindings.reset();
  }
  // No update runs now: the filter merges nothing more, the pointer is let go
  // and the next start begins with fresh frame state and no pending keys.
  if (g_input && g_frame->update.PointerLocked()) g_input->SetPointerMode(qel::hid::kPointerFree);
  g_input = nullptr;
  g_frame = std::make_unique<FrameState>();
  g_kbm_in_use_last.store(false, std::memory_order_relaxed);
  // Taking the keys is also what clears them; the copy is not used.
  uint64_t keys[4];
  TakeKeyBitmap(keys);
  TakeDebugRequests();
  SetKbmInjection({});
}

std::span<const qel::hid::KeyBindingRow> BindingRows() { return kBindings; }

void DeclareBindingKeys(qel::SettingsRegistry& registry) {
  std::vector<std::string> keys;
  for (const qel::hid::KeyBindingRow& row : kBindings) keys.push_back(fmt::format("{}.{}", kBindingSection, row.name));
  // The views point into the strings, so they are made only once `keys` has stopped growing. A
  // reallocation in the loop would move the strings and leave earlier views dangling.
  const std::vector<std::string_view> views(keys.begin(), keys.end());
  registry.DeclareKeys(views);
}

std::vector<std::string> CommandLineBindingProblems(const qel::CLIArgList& args) {
  std::vector<std::string> lines;
  for (const qel::CLISettingOverride& given : args.GetSettingOverrides()) {
    for (const qel::hid::KeyBindingRow& row : kBindings) {
      if (given.key != fmt::format("{}.{}", kBindingSection, row.name)) continue;
      std::vector<std::string> unknown;
      (void)qel::hid::ParseBindingKeys(given.value, &unknown);
      for (const std::string& name : unknown) {
        lines.push_back(fmt::format(
            "the command line sets {} to \"{}\", and \"{}\" names no key. Keys are named A to Z, 0 to 9, F1 to "
            "F24, Space, Return, Tab, Escape, Backspace, Up, Down, Left, Right, Numpad0 to Numpad9, LMB, RMB, MMB, "
            "Mouse4, Mouse5, WheelUp, WheelDown and so on, each with Shift+, Ctrl+ or Alt+ before it if you like, "
            "several separated by commas (\"corvale --help\" lists the bindings with their defaults).",
            given.key, given.value, name));
      }
    }
  }
  return lines;
}

std::string_view BindingName(size_t id) { return id < kBindings.size() ? kBindings[id].name : std::string_view(); }

// The result points into `settings`, so it must not outlive them.
std::array<ModifierKey, 3> ModifierKeys(const KbmSettings& settings) {
  return {{{&settings.shift, kVirtualKeyShift}, {&settings.ctrl, kVirtualKeyCtrl}, {&settings.alt, kVirtualKeyAlt}}};
}

int KbmMode(const KbmSettings& settings) {
  // Read once, so both comparisons see the same value even if the setting changes in between.
  const std::string mode = settings.mode.Get();
  if (mode == "kbm") return 1;
  if (mode == "pad") return 2;
  return 0;
}

int KbmMode() { return KbmMode(g_settings); }

// With the defaults, id 4 ("lb") has no keys of its own, yet gets one input with virtual key 16,
// because the shift setting names it. Two modifiers that name the same binding add an input each,
// and "none" matches no row and adds none.
std::vector<BindingInput> BindingInputs(const qel::hid::KeyBindingSet* set, const KbmSettings& settings, size_t id) {
  std::vector<BindingInput> inputs;
  if (id >= kBindings.size()) return inputs;
  if (set) set->GetInputs(id, inputs);
  for (const auto& [setting, key] : ModifierKeys(settings)) {
    if (setting->Get() == kBindings[id].name) {
      BindingInput input;
      input.virtual_key = key;
      inputs.push_back(input);
    }
  }
  return inputs;
}

std::vector<BindingInput> BindingInputs(size_t id) { return BindingInputs(g_bindings.get(), g_settings, id); }

// The order of the steps matters. RunFrame makes the injection that the later steps read, and the
// two debug calls stand on either side of the raw aim, so one runs before the camera may be turned
// and the other after.
void RunKbmInputUpdate(uint32_t ticks) {
  std::shared_lock module(g_module_lock);
  if (!g_input) {
    // Replaces what an earlier frame published, so no key stays pressed once the input system is
    // gone.
    SetKbmInjection({});
    return;
  }
  InputUpdate& update = g_frame->update;
  RawAim& aim = g_frame->aim;
  KbmDebug& debug = g_frame->debug;
  int64_t& last_camera_ms = g_frame->last_camera_ms;
  InputFrameContext context;
  context.for_game = g_ui && g_ui->IsInputForWindow() && !g_ui->IsInputTakenByUI();
  context.title_screen = glyphs::IsSplashShown() && game_state::IsPaused();
  // Excludes the title screen, so at most one of the two flags is set in a frame.
  context.front_end = !context.title_screen && game_state::AtFrontEnd() && !game_state::MovieFrameRecently();
  const int64_t now_ms = MonotonicNs() / 1'000'000;
  // Judged from earlier frames, as this frame's camera reads are taken only in RunRawAimStep
  // below. With the last run at 10000 ms, 10499 still counts as recent and 10500 does not.
  context.gameplay_camera_recent = last_camera_ms != 0 && now_ms - last_camera_ms < 500;
  const KbmInjection injection = update.RunFrame(*g_input, g_bindings.get(), g_settings, context, ticks);
  g_kbm_in_use_last.store(injection.kbm_in_use != 0, std::memory_order_relaxed);
  // The camera stack is read through the guest memory taken at launch, its
  // pages checked in the address space of the guest thread running the update.
  const qel::kernel::ThreadState* thread = qel::kernel::ThreadState::Get();
  const qel::kernel::GuestAddressSpace* space = thread != nullptr ? thread->address_space : nullptr;
  DebugFrame frame;
  frame.now_ms = now_ms;
  frame.entry = CurrentCameraEntry(g_guest_base, space);
  frame.injection = injection;
  frame.pointer_locked = update.PointerLocked();
  // Comes from the state the pad filter merged at its last poll, so it covers a real trigger and a
  // bound key alike, but may not reflect the injection just published.
  frame.zoom = IsLeftTriggerPressed();
  debug.Capture(g_settings, g_guest_base, frame);
  frame.raw_aim_ran = RunRawAimStep(aim, last_camera_ms, g_settings, injection, IsPanelOpen(), frame.zoom,
                                    g_guest_base, space, now_ms);
  // Worked out again because the raw-aim step may have moved last_camera_ms to now, which makes
  // this true where the context's flag was false.
  frame.camera_recent = last_camera_ms != 0 && now_ms - last_camera_ms < 500;
  debug.AfterAim(g_settings, g_guest_base, frame, TakeDebugRequests());
  glyphs::UpdatePromptSheet();
}

bool IsBoundToGuest() { return g_bound.load(std::memory_order_acquire); }

// The module keeps ownership and Stop destroys the set, so the pointer must not be kept past that.
const qel::hid::KeyBindingSet* GetBindings() { return g_bindings.get(); }

}  // namespace corvale::kbm
