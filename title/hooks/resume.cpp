/*
 * Walks the front end from the title screen into the saved game by pressing buttons for the
 * player, and stops at the first thing it does not expect. StartResume begins the walk if a save
 * file exists; ResumeTick then times the presses, while shown dialogs, save ops and map loads,
 * reported by their hooks, move g_walk from step to step. The walk is changed under g_lock, and
 * Publish copies whether it still runs into g_active, which the hooks test first without the lock.
 * A press by the player cancels it.
 */
#include "title/hooks/resume.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <system_error>

#include "runtime/base/log.h"
#include "runtime/ppc/runtime.h"
#include "title/corvale_settings.h"
#include "title/hooks/game_state.h"
#include "title/hooks/guest_call.h"
#include "title/hooks/monotonic_clock.h"

namespace corvale::resume {

ResumeSettings::ResumeSettings()
    : qel::SettingOwner("corvale_resume"),
      debug_log(*this, "debug_log", false,
                "Debug: log every save-game op and map load the game's scripts run, with their fields") {}

ResumeSettings::~ResumeSettings() = default;

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMsNs = 1'000'000;
constexpr int64_t kPressDelayMs = 1500;
constexpr int64_t kTitleUpMs = 1500;
constexpr int64_t kNoTitleMs = 60000;
constexpr int64_t kStartRetryMs = 3000;
constexpr int kStartRetries = 2;
constexpr int64_t kMenuAnswerMs = 8000;
constexpr int64_t kLoadAnswerMs = 15000;
constexpr int32_t kInjectPolls = 2;
constexpr uint16_t kShiftKey = 16;
// BACK is left out because holding it is the bypass during the wait for the title; it must not
// count as a cancelling press.
constexpr uint16_t kPressMask = 0xFFDF;  // every button but BACK
constexpr uint8_t kTriggerThreshold = 30;
constexpr int64_t kStickThreshold = 8191LL * 8191LL;
constexpr uint32_t kSaveOpCodeOffset = 12;
constexpr uint32_t kSaveOpParams = 16;
constexpr uint32_t kLoadMapFields = 8;

ResumeSettings g_settings;
qel::log::LogCategory g_log("title.resume", "Resume on launch");

// Guards the walk and the previous pad states. It is released before title code is run or a button
// is injected.
std::mutex g_lock;
ResumeWalk g_walk;  // under g_lock
std::array<PadState, kPadUsers> g_previous{};  // under g_lock: two guest threads read pads

std::atomic<bool> g_active{false};
std::atomic<bool> g_button_pressed{false};
std::atomic<uint32_t> g_back_held{0};  // one bit per user

std::atomic<qel::hid::IInputSystem*> g_input{nullptr};
fs::path g_user_folder;
// Set once the pad filter and the tick and map listeners are registered, so that a later start
// does not add them twice.
bool g_joined = false;

int64_t NowMs() { return MonotonicNs() / kMsNs; }

// Ends the walk and drops a press that is still waiting. The message is written by the next
// Publish.
void GiveUp(ResumeWalk& w, std::string message) {
  w.step = ResumeWalk::kOff;
  w.press_button = 0;
  w.message = std::move(message);
}

// Leaves the press fields alone; a step that needs a button follows with PressLater.
void EnterStep(ResumeWalk& w, uint8_t step, int64_t now, std::string message) {
  w.step = step;
  w.since = now;
  w.message = std::move(message);
}

// Clearing pressed also stops the answer timeout in TickStep, which runs from the moment of the
// press and not from its scheduling.
void PressLater(ResumeWalk& w, uint16_t button, int64_t due) {
  w.press_button = button;
  w.press_due = due;
  w.pressed = false;
  w.title_seen_since = -1;
}

// Writes the waiting message, if any, and publishes whether the walk goes on.
void Publish(ResumeWalk& w) {
  if (w.message) {
    QEL_LOG(g_log, qel::log::kInfo, "corvale_resume: {}", *w.message);
    w.message.reset();
  }
  // Callers hold g_lock, so the flag and the step change together.
  g_active.store(w.step != ResumeWalk::kOff);
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Checks a shown dialog's description against what the current step expects. The names are
// searched as parts of the text, so an empty description counts as an unexpected dialog in the
// steps that give up on one. The main menu step is not advanced here: SaveGameOp does that.
void DialogStep(ResumeWalk& w, std::string_view text, int64_t now) {
  switch (w.step) {
    case ResumeWalk::kPressStart:
      if (Contains(text, "DG_MainMenu")) {
        EnterStep(w, ResumeWalk::kMainMenu, now, "main menu up");
        PressLater(w, kPadA, now + kPressDelayMs);
        w.profile_op_seen = false;
      }
      break;
    case ResumeWalk::kMainMenu:
      if (!Contains(text, "DG_MemCardWait") && !Contains(text, "DG_AutosaveMessage")) {
        GiveUp(w, "gave up: an unexpected dialog after the first item, staying where it is");
      }
      break;
    case ResumeWalk::kProfileSave:
      if (Contains(text, "DG_YesNo")) {
        EnterStep(w, ResumeWalk::kLoadPrompt, now, "the load prompt is up, choosing YES");
        PressLater(w, kPadA, now + kPressDelayMs);
        w.load_op_seen = false;
      } else if (!Contains(text, "DG_MemCardWait")) {
        GiveUp(w, "gave up: not the load prompt, staying where it is");
      }
      break;
    case ResumeWalk::kLoadPrompt:
      if (!Contains(text, "LoadScreen") && !Contains(text, "DG_YesNo") && !Contains(text, "DG_MemCardWait")) {
        GiveUp(w, w.pressed ? "gave up: a dialog other than the loading screen after YES, staying where it is"
                            : "gave up: another dialog over the load prompt, staying where it is");
      }
      break;
    default:
      break;
  }
}

// One tick of the walk; the button to press now, or 0.
uint16_t TickStep(ResumeWalk& w, int64_t now, bool title_up) {
  switch (w.step) {
    case ResumeWalk::kOff:
      return 0;
    case ResumeWalk::kWaitTitle:
      if (!title_up) {
        // The title screen must stay up without a break: a single tick without it starts the 1.5
        // seconds again. Seen first at 10,000 ms, it leads to START on the first tick from 11,500
        // ms on. The 60-second limit runs from the start of the walk.
        w.title_seen_since = -1;
        if (now - w.since > kNoTitleMs) GiveUp(w, "gave up: no title screen");
        return 0;
      }
      if (w.title_seen_since == -1) {
        w.title_seen_since = now;
      } else if (now - w.title_seen_since >= kTitleUpMs) {
        EnterStep(w, ResumeWalk::kPressStart, now, "title up, pressing START");
        // Due at once: the code below the switch returns START in this same tick.
        PressLater(w, kPadStart, now);
        w.start_tries = 0;
      }
      break;
    case ResumeWalk::kPressStart:
      // START is pressed up to three times, for example at 0, 3,000 and 6,000 ms, with the walk
      // given up at 9,000 ms. PressLater clears pressed, so a retry skips the timeout below and
      // goes out in this tick. When the title screen is gone but no menu appears, the 8-second
      // limit applies instead.
      if (title_up && w.pressed && now - w.pressed_at >= kStartRetryMs) {
        if (w.start_tries >= kStartRetries) {
          GiveUp(w, "gave up: the title did not take START");
          return 0;
        }
        ++w.start_tries;
        PressLater(w, kPadStart, now);
      }
      break;
    default:
      break;
  }
  // After a press the walk waits for an answer and presses nothing more until a hook enters the
  // next step. The comparison needs the later steps to have values above kPressStart.
  if (w.step >= ResumeWalk::kPressStart && w.pressed) {
    const int64_t limit = w.step == ResumeWalk::kLoadPrompt ? kLoadAnswerMs : kMenuAnswerMs;
    if (now - w.pressed_at > limit) {
      if (w.step != ResumeWalk::kLoadPrompt) {
        GiveUp(w, "gave up: the menu did not answer in time");
      } else if (w.load_op_seen) {
        GiveUp(w, "gave up: no map loaded after YES (a damaged save?), staying on the menu");
      } else {
        GiveUp(w, "gave up: the prompt closed without loading (NO?), staying on the menu");
      }
    }
    return 0;
  }
  if (w.press_button != 0 && now >= w.press_due) {
    w.pressed = true;
    w.pressed_at = now;
    // Hands the button out once; the exchange leaves 0 behind.
    return std::exchange(w.press_button, uint16_t{0});
  }
  return 0;
}

bool OverThreshold(const PadState& s, int control) {
  // Compares squared lengths, which needs no square root: x and y of 6,000 each give 72,000,000,
  // above 67,092,481. The sum is 64 bits wide because two axes at -32,768 would overflow 32 bits.
  auto stick = [](int16_t x, int16_t y) { return int64_t{x} * x + int64_t{y} * y > kStickThreshold; };
  switch (control) {
    case 0:
      return s.left_trigger > kTriggerThreshold;
    case 1:
      return s.right_trigger > kTriggerThreshold;
    case 2:
      return stick(s.left_x, s.left_y);
    default:
      return stick(s.right_x, s.right_y);
  }
}

// An entry whose link status cannot be read counts as not being a link.
bool IsLink(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_symlink(ec);
}

}  // namespace

ResumeSettings& GetResumeSettings() { return g_settings; }

// Looks in the title's folder under each entry of the user folder, at any depth, for a file named
// Save*.sav that is not empty. Links are skipped, so the search stays inside the user folder.
// Errors are collected in error codes rather than thrown; one inside a title folder ends that
// folder's search and the next entry is still tried.
bool HasSaveFile(const fs::path& user_folder) {
  std::error_code ec;
  if (user_folder.empty()) return false;
  for (auto top = fs::directory_iterator(user_folder, ec); !ec && top != fs::directory_iterator(); top.increment(ec)) {
    const fs::directory_entry titles(top->path() / kTitleFolder);
    std::error_code dir_ec;
    if (IsLink(titles) || !titles.is_directory(dir_ec)) continue;
    std::error_code walk_ec;
    for (auto it = fs::recursive_directory_iterator(titles.path(), walk_ec);
         !walk_ec && it != fs::recursive_directory_iterator(); it.increment(walk_ec)) {
      std::error_code entry_ec;
      if (IsLink(*it) || it->is_directory(entry_ec)) continue;
      const std::string name = it->path().filename().string();
      if (!name.starts_with("Save") || !name.ends_with(".sav")) continue;
      std::error_code size_ec;
      const uintmax_t size = it->file_size(size_ec);
      if (size_ec || size != 0) return true;  // a size that cannot be read is not 0
    }
  }
  return false;
}

// Has to run before StartResume: without the folder no save is found and the walk does not begin.
// The input system is kept as a plain pointer and must outlive the ticks that use it.
void ResumeInit(qel::hid::IInputSystem& input, fs::path user_folder) {
  g_input.store(&input);
  g_user_folder = std::move(user_folder);
}

void StartResume() {
  const bool on = GetSettings().resume_on_launch.Get();
  {
    std::lock_guard lock(g_lock);
    const int64_t now = NowMs();
    ResumeWalk& w = g_walk;
    if (!on) {
      w.message = "off";
    } else if (HasSaveFile(g_user_folder)) {
      // Starts from a fresh walk, so no flag or retry count of an earlier one carries over.
      w = {};
      EnterStep(w, ResumeWalk::kWaitTitle, now, "waiting for the title screen");
      w.press_due = now;
    } else {
      w.message = "no save file, staying on the menu";
    }
    Publish(w);
  }
  // The debug log needs the dialog listener even when resuming is off.
  if (g_settings.debug_log.Get()) dialog_ops::AddListener(&ResumeDialogListener);
  if (on && !g_joined) {
    AddPadFilter(&ResumePadFilter, false);
    game_state::AddTickListener(&ResumeTick);
    game_state::AddMapListener(&ResumeMapListener);
    g_joined = true;
  }
  if (on) dialog_ops::AddListener(&ResumeDialogListener);
}

// Asks the op for its text by calling the describe routine in its guest vtable. An address with no
// function behind it gives an empty string instead of a call.
std::string DescribeOp(guest::PPCContext& ctx, guest::u8* base, uint32_t op) {
  guest::Guest g(ctx, base);
  const uint32_t vtable = g.Read<uint32_t>(op);
  const uint32_t describe = g.Read<uint32_t>(vtable + title::hooks::kDescribeSlotOffset);
  if (qel::ppc::ResolveFunction(describe) == nullptr) return {};
  return title::hooks::CallGuestTextRoutine(ctx, base, describe, op);
}

// Guest words are big-endian, so the bytes 00 00 00 0D are swapped and printed as 0000000D. The
// address is cut to 32 bits so that it wraps as a guest address would.
std::string FormatWords(const guest::u8* base, uint32_t address, uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t word;
    std::memcpy(&word, base + static_cast<uint32_t>(address + 4 * i), sizeof(word));
    if (i != 0) text += ' ';
    text += fmt::format("{:08X}", std::byteswap(word));
  }
  return text;
}

// Observes only: it returns false in every case, so the title shows its dialog. Hidden dialogs
// matter to the log alone. The description is fetched before g_lock is taken, because it runs
// guest code.
bool ResumeDialogListener(dialog_ops::DialogOp kind, uint32_t op, qel::ppc::PPCContext& ctx, uint8_t* base) {
  const bool show = kind == dialog_ops::DialogOp::kShow;
  const bool logging = g_settings.debug_log.Get();
  const bool active = g_active.load();
  if (show ? !(logging || active) : !logging) return false;
  const std::string text = DescribeOp(ctx, base, op);
  if (logging) QEL_LOG(g_log, qel::log::kInfo, "corvale_resume: {} '{}'", show ? "show" : "hide", text);
  if (show && active) {
    std::lock_guard lock(g_lock);
    DialogStep(g_walk, text, NowMs());
    Publish(g_walk);
  }
  return false;
}

// Looks for new presses by comparing with the user's last poll; the pad state itself is not
// changed. The result stays in g_button_pressed until the next tick takes it, so a short press
// between two ticks is not lost.
void ResumePadFilter(uint32_t user, PadState& state, bool& connected) {
  if (user >= kPadUsers || !g_active.load()) return;
  const uint32_t bit = 1u << user;
  // A missing pad counts as one at rest, so unplugging it also ends its BACK hold.
  const PadState now = connected ? state : PadState{};
  if (connected && (now.buttons & kPadBack)) {
    g_back_held.fetch_or(bit);
  } else {
    g_back_held.fetch_and(~bit);
  }
  std::lock_guard lock(g_lock);
  const PadState& before = g_previous[user];
  bool press = (now.buttons & ~before.buttons & kPressMask) != 0;
  for (int control = 0; !press && control < 4; ++control) {
    press = OverThreshold(now, control) && !OverThreshold(before, control);
  }
  if (press) g_button_pressed.store(true);
  g_previous[user] = now;
}

// The player's input is judged before TickStep, so a cancelled walk cannot press a button in the
// same tick. Shift or BACK is a bypass only while waiting for the title; later, any press the
// filter noted cancels.
void ResumeTick() {
  if (!g_active.load()) return;
  qel::hid::IInputSystem* input = g_input.load();
  const bool shift = input != nullptr && input->IsKeyDown(kShiftKey);
  const bool back_held = g_back_held.load() != 0;
  const bool pressed = g_button_pressed.exchange(false);
  const bool title_up = game_state::CurrentMap() == game_state::kFrontEndMap && game_state::IsPaused();
  uint16_t button = 0;
  {
    std::lock_guard lock(g_lock);
    ResumeWalk& w = g_walk;
    if (w.step == ResumeWalk::kWaitTitle && (shift || back_held)) {
      GiveUp(w, "bypassed (Shift or BACK held at start-up)");
    } else if (pressed && w.step >= ResumeWalk::kPressStart) {
      GiveUp(w, "cancelled: the player pressed a button");
    } else if (pressed && w.step == ResumeWalk::kWaitTitle) {
      GiveUp(w, "cancelled: a button was pressed before the title");
    }
    button = TickStep(w, NowMs(), title_up);
    Publish(w);
  }
  // Called after g_lock is released.
  if (button != 0) game_state::InjectButtons(button, kInjectPolls);
}

// Success is a map other than the front end loading after YES was pressed. Other map changes leave
// the walk as it is.
void ResumeMapListener(const std::string& map) {
  if (!g_active.load()) return;
  std::lock_guard lock(g_lock);
  ResumeWalk& w = g_walk;
  if (w.step == ResumeWalk::kLoadPrompt && !map.empty() && map != game_state::kFrontEndMap && w.pressed) {
    w.step = ResumeWalk::kOff;
    w.press_button = 0;
    w.message = "resumed: the saved game is loading";
  }
  Publish(w);
}

// Watches the save ops to learn what the title found in the profile. After the walk's press on the
// main menu it expects op 13 and then op 3; a 3 first, a second 13 or another code ends the walk.
// At the load prompt, op 6 only notes that loading began, which selects the message if no map
// follows.
void SaveGameOp(guest::PPCContext& ctx, guest::u8* base, guest::PPCFunc* body) {
  guest::Guest g(ctx, base);
  // Taken now because the body returns its result in the same register.
  const uint32_t op = ctx.r3.u32;
  const uint32_t code = g.Read<uint32_t>(op + kSaveOpCodeOffset);
  const bool logging = g_settings.debug_log.Get();
  const std::string description = logging ? DescribeOp(ctx, base, op) : std::string();
  if (g_active.load()) {
    std::lock_guard lock(g_lock);
    ResumeWalk& w = g_walk;
    const int64_t now = NowMs();
    if (w.step == ResumeWalk::kMainMenu) {
      if (!w.pressed) {
        GiveUp(w, "gave up: a save op before the walk pressed anything on the menu, staying there");
      } else if (code == 13 && !w.profile_op_seen) {
        w.profile_op_seen = true;
      } else if (code == 3 && w.profile_op_seen) {
        EnterStep(w, ResumeWalk::kProfileSave, now, "the profile has a save");
        PressLater(w, kPadA, now + kPressDelayMs);
      } else {
        GiveUp(w, code == 14 ? "gave up: a new profile (save op 14), staying on the menu"
                             : "gave up: an unexpected save op, staying on the menu");
      }
    } else if (w.step == ResumeWalk::kLoadPrompt && code == 6 && w.pressed) {
      w.load_op_seen = true;
    }
    Publish(w);
  }
  // The op's parameters are read before the title's handler can change them.
  const std::string params = logging ? FormatWords(base, op + kSaveOpParams, 4) : std::string();
  // Runs outside g_lock, on every path, so the title's save handling is the same with or without a
  // walk.
  body(ctx, base);
  if (logging) {
    QEL_LOG(g_log, qel::log::kInfo, "corvale_resume: save op {:08X} op {} params {} -> {} '{}'", op, code, params,
            ctx.r3.u32, description);
  }
}

// Logs before the body runs, while r3 still holds the op. The twelve words cover bytes 8 to 55 of
// the op object.
void LoadMapOp(guest::PPCContext& ctx, guest::u8* base, guest::PPCFunc* body) {
  if (g_settings.debug_log.Get()) {
    const uint32_t op = ctx.r3.u32;
    QEL_LOG(g_log, qel::log::kInfo, "corvale_resume: load map op {:08X} fields {} '{}'", op,
            FormatWords(base, op + kLoadMapFields, 12), DescribeOp(ctx, base, op));
  }
  body(ctx, base);
}

// Returns a copy made under the lock, so its fields belong to one moment.
ResumeWalk GetWalk() {
  std::lock_guard lock(g_lock);
  return g_walk;
}

bool IsActive() { return g_active.load(); }

// Leaves g_joined set, since the filter and listeners remain registered.
void ResetForTesting() {
  std::lock_guard lock(g_lock);
  g_walk = {};
  g_previous = {};
  g_active.store(false);
  g_button_pressed.store(false);
  g_back_held.store(0);
}

}  // namespace corvale::resume
