/*
 * Makes cutscenes and movies skippable through a small state machine driven by the title's hooks.
 * Y in the pause menu makes the pad poll press B to close the menu, the next unpaused world tick
 * arms the skip, the gate and trigger hooks then write 1 into their slots, and the started hook
 * returns to idle. Movies take a shorter path: their start hook sets the slot directly. The
 * machine's state lives in g_state under g_lock, while ShowPrompt fills a separate prompt slot
 * that the dialog draws until its deadline.
 */
#include "title/hooks/cutscenes.h"

#include <imgui.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

#include "runtime/base/log.h"
#include "title/corvale_settings.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/pad_inject.h"
#include "title/hooks/ui_text_lookup.h"
#include "guest/core/title_data.h"

namespace corvale::cutscenes {

CutsceneSettings::CutsceneSettings()
    : qel::SettingOwner("corvale_cutscenes"),
      debug_log_hooks_s(*this, "debug_log_hooks_s", 0,
                        "Debug: log how often each cutscene hook ran, every this many seconds. 0 = off") {
  debug_log_hooks_s.EditConstraints().SetRange(0.0, 3600.0);
  debug_log_hooks_s.EditConstraints().debug = true;
}

CutsceneSettings::~CutsceneSettings() = default;

namespace {

constexpr int64_t kMsNs = 1'000'000;
// Limits of the states that wait for the title.
constexpr int64_t kMenuCloseMs = 2000;
// Each wait has a time limit and a poll limit, and is given up only when both are spent, so a
// stall with few polls does not end it early. At 60 polls a second the two meet: 2000 ms is 120
// polls, 3000 ms is 180.
constexpr int kMenuClosePolls = 120;
constexpr int64_t kSkipStartMs = 3000;
constexpr int kSkipStartPolls = 180;
// A movie frame this recent means a movie is playing.
constexpr int64_t kMovieFrameRecentMs = 150;
constexpr int64_t kPromptShowMs = 4000;
constexpr int64_t kMenuPromptMs = 150;
constexpr int64_t kMoviePromptDelayMs = 1500;
constexpr int64_t kMoviePromptMs = 250;
// The pause menu counts as open this long after a tick that followed START.
constexpr int64_t kTickSilenceMs = 500;
constexpr int64_t kStartBeforeTickMs = 250;
// Buttons whose press does not show the prompt again (the bumpers' pair of
// bits above the sticks' clicks).
constexpr uint16_t kPromptButtonMask = 0xF3FF;

// The values index g_counters and kHookCount gives its size, so it must stay last.
enum Hook : size_t { kWorldTick, kPadPoll, kGate, kTrigger, kStarted, kMovieStart, kMovieFrame, kHookCount };

CutsceneSettings g_settings;
qel::log::LogCategory g_log("title.cutscenes", "Skippable cutscenes");

std::mutex g_lock;
CutsceneSkipState g_state;  // under g_lock

std::array<std::atomic<uint64_t>, kHookCount> g_counters{};
std::atomic<int64_t> g_last_counter_log{0};
std::atomic<int64_t> g_movie_start_ns{0};
// 0 means that no movie frame has been seen; the pad poll tests for it before comparing times.
std::atomic<int64_t> g_last_movie_frame_ns{0};

// The prompt slot.
std::atomic<int> g_prompt_kind{0};
// In nanoseconds of MonotonicNs, while the deadlines inside PollStep are in milliseconds.
std::atomic<int64_t> g_prompt_deadline{0};
std::mutex g_prompt_text_lock;
// Lets ShowPrompt log a prompt once although it is renewed again and again.
std::string g_last_prompt_text;  // under g_prompt_text_lock

// While a source is null, PromptText falls back to English and to the plain pad button names.
std::atomic<settings_menu::UiLanguage (*)()> g_language_source{nullptr};
std::atomic<std::string (*)(std::string_view, std::string_view)> g_label_source{nullptr};

int64_t NowMs() { return MonotonicNs() / kMsNs; }
bool SettingOn() { return GetSettings().always_skippable_cutscenes.Get(); }
// Relaxed order is enough, since the counts only feed a log line.
void Count(Hook hook) { g_counters[hook].fetch_add(1, std::memory_order_relaxed); }

// State changes log through the pending text, written by the hook that made
// the change once its work is done.
void ChangeState(CutsceneSkipState& s, int state, int64_t now, std::string_view text) {
  // The time and the poll count restart together because both limits of a wait run from the
  // change. A second change before FlushPending replaces the first one's text.
  s.state = state;
  s.since = now;
  s.polls = 0;
  s.pending_text = fmt::format("{} -> state {}", text, state);
}

void FlushPending(CutsceneSkipState& s) {
  if (s.pending_text.empty()) return;
  QEL_LOG(g_log, qel::log::kInfo, "corvale: cutscenes: {}", s.pending_text);
  s.pending_text.clear();
}

void SettingOffReset(CutsceneSkipState& s, int64_t now) {
  s.b_presses_left = 0;
  s.prompt_deadline = 0;
  s.in_cutscene = false;
  s.skip_seen = false;
  s.last_start_press = CutsceneSkipState::kFarPast;
  // This runs at every tick and poll while the setting is off; the check keeps it from logging
  // each time.
  if (s.state != CutsceneSkipState::kIdle) ChangeState(s, CutsceneSkipState::kIdle, now, "setting turned off");
}

void LogCountersWhenDue() {
  const int every_s = g_settings.debug_log_hooks_s.Get();
  if (every_s <= 0) return;
  const int64_t now = MonotonicNs();
  int64_t last = g_last_counter_log.load();
  // The world tick and the movie frame hook both come here. The exchange lets one caller through
  // per interval; one that loses the race returns without logging.
  if (now - last < int64_t{every_s} * 1000 * kMsNs || !g_last_counter_log.compare_exchange_strong(last, now)) return;
  QEL_LOG(g_log, qel::log::kInfo,
          "corvale: cutscenes: hooks world_tick {} pad_poll {} skippable_gate {} skip_trigger {} skip_started {} "
          "movie_start {} movie_frame {}",
          g_counters[kWorldTick].load(), g_counters[kPadPoll].load(), g_counters[kGate].load(),
          g_counters[kTrigger].load(), g_counters[kStarted].load(), g_counters[kMovieStart].load(),
          g_counters[kMovieFrame].load());
}

bool PauseMenuOpen(const CutsceneSkipState& s, int64_t t) {
  // When ticks stop instead of reporting a pause, the menu is inferred from the silence and a
  // START press near the last tick. With that tick at 10000 ms, START at 9800 counts as open from
  // 10500 on, while START at 9700 is too early.
  if (s.world_paused) return true;
  return s.world_seen && t - s.last_world_tick >= kTickSilenceMs &&
         s.last_start_press >= s.last_world_tick - kStartBeforeTickMs;
}

// One pad poll of the active pad (t in ms).
PollResult PollStep(CutsceneSkipState& s, int64_t t, bool setting_on, bool in_cutscene, bool retail_skippable,
                    bool movie_playing, uint16_t buttons) {
  PollResult result;
  const uint16_t previous = s.previous_buttons;
  // Stored before any return, so a button held through a movie or while the setting is off does
  // not look newly pressed afterwards.
  s.previous_buttons = buttons;
  const int earlier_polls = s.polls++;
  if (!setting_on) {
    SettingOffReset(s, t);
    return result;
  }
  if (s.state == CutsceneSkipState::kSkipArmed && t - s.since > kSkipStartMs && earlier_polls >= kSkipStartPolls) {
    ChangeState(s, CutsceneSkipState::kIdle, t, "skip did not start, gave up");
  } else if (s.state == CutsceneSkipState::kWaitingForMenuClose && t - s.since > kMenuCloseMs &&
             earlier_polls >= kMenuClosePolls) {
    s.b_presses_left = 0;
    ChangeState(s, CutsceneSkipState::kIdle, t, "pause menu did not close, gave up");
  }
  // The give-up checks above still run during a movie. The rest must not: the caller passes
  // in_cutscene as false while a movie plays, which would be taken for the end of the cutscene.
  if (movie_playing) return result;
  if (in_cutscene != s.in_cutscene) {
    s.in_cutscene = in_cutscene;
    s.skip_seen = false;
    // Forgets a START press from before the change, so it cannot make PauseMenuOpen report a menu
    // in the new cutscene.
    s.last_start_press = CutsceneSkipState::kFarPast;
    s.prompt_deadline = in_cutscene ? t + kPromptShowMs : 0;
    if (!in_cutscene) {
      s.b_presses_left = 0;
      if (s.state != CutsceneSkipState::kIdle) ChangeState(s, CutsceneSkipState::kIdle, t, "cutscene ended");
      return result;
    }
  }
  if (!in_cutscene) return result;
  // Keeps only the bits that went from 0 to 1: 0x0010 before and 0x8010 now gives 0x8000.
  const uint16_t newly = buttons & ~previous;
  if (newly & kPadStart) s.last_start_press = t;
  const bool menu_open = PauseMenuOpen(s, t);
  // The poll that sees Y sets the count to 2 and adds nothing itself; the next two polls each add
  // B.
  if (s.b_presses_left > 0) {
    --s.b_presses_left;
    result.add_buttons = kPadB;
  } else if (s.state == CutsceneSkipState::kIdle && menu_open && (newly & kPadY)) {
    s.b_presses_left = 2;
    ChangeState(s, CutsceneSkipState::kWaitingForMenuClose, t, "Y in the pause menu");
  }
  // Worked out after the Y branch, so the poll that accepts Y already asks for no prompt.
  const bool ready = !s.skip_seen && s.state == CutsceneSkipState::kIdle;
  if (ready && (newly & kPromptButtonMask)) s.prompt_deadline = t + kPromptShowMs;
  if (ready && menu_open) {
    result.prompt_kind = 2;
    // Each poll renews this short deadline, so the prompt goes away within 150 ms once the menu
    // closes.
    result.prompt_deadline_ms = t + kMenuPromptMs;
  } else if (ready && t < s.prompt_deadline) {
    // Kind 3 offers START alone, for a cutscene the title itself lets the player skip; kind 1 asks
    // for START, then Y.
    result.prompt_kind = retail_skippable ? 3 : 1;
    result.prompt_deadline_ms = s.prompt_deadline;
  }
  return result;
}

// Guest memory is big-endian: the bytes 12 34 read as 0x1234. The memcpy makes no demand on
// alignment.
uint16_t ReadBigU16(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof(value));
  return std::byteswap(value);
}

void WriteBigU16(uint8_t* at, uint16_t value) {
  value = std::byteswap(value);
  std::memcpy(at, &value, sizeof(value));
}

}  // namespace

CutsceneSettings& GetCutsceneSettings() { return g_settings; }

CutsceneSkipState GetSkipState() {
  std::lock_guard lock(g_lock);
  return g_state;
}

void ResetForTesting() {
  std::lock_guard lock(g_lock);
  g_state = {};
  for (auto& counter : g_counters) counter.store(0);
  g_last_counter_log.store(0);
  g_movie_start_ns.store(0);
  g_last_movie_frame_ns.store(0);
  g_prompt_kind.store(0);
  g_prompt_deadline.store(0);
  std::lock_guard text_lock(g_prompt_text_lock);
  g_last_prompt_text.clear();
}

void WorldTickHook(bool paused) {
  Count(kWorldTick);
  LogCountersWhenDue();
  const int64_t now = NowMs();
  std::lock_guard lock(g_lock);
  CutsceneSkipState& s = g_state;
  s.last_world_tick = now;
  s.world_seen = true;
  s.world_paused = paused;
  if (!SettingOn()) {
    SettingOffReset(s, now);
  } else if (s.state == CutsceneSkipState::kSkipArmed) {
    const bool ran_out = now - s.since > kSkipStartMs && s.polls > kSkipStartPolls;
    // Without a cine manager there is no cutscene left to skip, so the armed state ends even
    // before its limits are spent.
    if (game_state::FindCineManager() == 0 || ran_out) {
      ChangeState(s, CutsceneSkipState::kIdle, now,
                  ran_out ? "skip did not start, gave up" : "cutscene ended before the skip");
    }
  } else if (s.state == CutsceneSkipState::kWaitingForMenuClose) {
    // True while either limit still has room; for whole milliseconds, < 2001 means <= 2000. Once
    // both are spent the wait is given up, even if this very tick is unpaused.
    if (now - s.since < kMenuCloseMs + 1 || s.polls <= kMenuClosePolls) {
      if (!paused) ChangeState(s, CutsceneSkipState::kSkipArmed, now, "pause menu closed");
    } else {
      s.b_presses_left = 0;
      ChangeState(s, CutsceneSkipState::kIdle, now, "pause menu did not close, gave up");
    }
  }
  FlushPending(s);
}

void PadPollHook(uint8_t* base, uint32_t record, uint32_t user) {
  Count(kPadPoll);
  uint32_t active_word;
  std::memcpy(&active_word, base + ::corvale::guest::core::title::kPadOwner, sizeof(active_word));
  int32_t active = static_cast<int32_t>(std::byteswap(active_word));
  // A negative owner is treated as pad 0; polls of any other pad are ignored below.
  if (active < 0) active = 0;
  if (user != static_cast<uint32_t>(active) || record == 0) return;
  // The sum is cut to 32 bits before it is added to base, as guest addresses are 32 bits wide.
  uint8_t* buttons_at = base + static_cast<uint32_t>(record + 4);
  const uint16_t buttons = ReadBigU16(buttons_at);
  const int64_t now_ns = MonotonicNs();
  const int64_t now = now_ns / kMsNs;
  const int64_t last_frame = g_last_movie_frame_ns.load();
  const bool movie_playing = last_frame != 0 && now_ns - last_frame < kMovieFrameRecentMs * kMsNs;
  const bool setting_on = SettingOn();
  bool in_cutscene = false;
  bool retail_skippable = false;
  // The title is asked only when the answer can matter, and before g_lock is taken.
  if (setting_on && !movie_playing) in_cutscene = game_state::QueryCineManager(&retail_skippable);
  if (!in_cutscene) retail_skippable = false;
  PollResult result;
  {
    std::lock_guard lock(g_lock);
    result = PollStep(g_state, now, setting_on, in_cutscene, retail_skippable, movie_playing, buttons);
    FlushPending(g_state);
  }
  // The OR keeps the player's own buttons, and the record is left alone when there is nothing to
  // add.
  if (result.add_buttons != 0) WriteBigU16(buttons_at, buttons | result.add_buttons);
  // Called after g_lock is released, so the language and label sources do not run under it.
  if (result.prompt_kind != 0) ShowPrompt(result.prompt_kind, result.prompt_deadline_ms * kMsNs);
}

namespace {
// Only ever raises the slot to 1; in any other state the title's own value stands.
void ForceWhenArmed(uint64_t* slot) {
  if (!SettingOn()) return;
  std::lock_guard lock(g_lock);
  if (g_state.state == CutsceneSkipState::kSkipArmed) *slot = 1;
}
}  // namespace

void SkippableGateHook(uint64_t* slot) {
  Count(kGate);
  ForceWhenArmed(slot);
}

void SkipTriggerHook(uint64_t* slot) {
  Count(kTrigger);
  ForceWhenArmed(slot);
}

void SkipStartedHook(uint32_t cinematic) {
  Count(kStarted);
  const int64_t now = NowMs();
  {
    std::lock_guard lock(g_lock);
    CutsceneSkipState& s = g_state;
    // Logged before the state changes, because the state is what tells a skip by Y from the
    // title's own.
    QEL_LOG(g_log, qel::log::kInfo, "corvale: cutscenes: skipping cinematic {:08X} ({})", cinematic,
            s.state == CutsceneSkipState::kSkipArmed ? "Y" : "retail START");
    // Holds back further prompts until PollStep sees the cutscene flag change or the setting is
    // turned off.
    s.skip_seen = true;
    s.prompt_deadline = 0;
    if (s.state != CutsceneSkipState::kIdle) ChangeState(s, CutsceneSkipState::kIdle, now, "skip started");
    FlushPending(s);
  }
  // Kind 0 with a deadline of now takes down a prompt that is still showing.
  ShowPrompt(0, MonotonicNs());
}

void MovieStartHook(uint64_t* slot) {
  Count(kMovieStart);
  g_movie_start_ns.store(MonotonicNs());
  // Read before the slot can be overwritten, so the log can tell the title's own choice from the
  // forced one.
  const bool retail = *slot != 0;
  bool skippable = retail;
  if (!retail && SettingOn()) {
    *slot = 1;
    skippable = true;
  }
  QEL_LOG(g_log, qel::log::kInfo, "corvale: cutscenes: movie start, skippable {} (retail {})", skippable, retail);
}

void MovieFrameHook(uint8_t skippable) {
  Count(kMovieFrame);
  const int64_t now = MonotonicNs();
  g_last_movie_frame_ns.store(now);
  LogCountersWhenDue();
  // The prompt waits until 1.5 s into the movie. Each later frame extends it by 250 ms, so it
  // disappears shortly after the last frame.
  if (skippable != 0 && SettingOn() && now - g_movie_start_ns.load() >= kMoviePromptDelayMs * kMsNs) {
    ShowPrompt(4, now + kMoviePromptMs * kMsNs);
  }
}

// --- The skip prompt ---

void SetPromptSources(PromptSources sources) {
  g_language_source.store(sources.language);
  g_label_source.store(sources.label);
}

std::string PromptText(int kind) {
  const auto language_source = g_language_source.load();
  const settings_menu::UiLanguage language =
      language_source ? language_source() : settings_menu::UiLanguage::kEnglish;
  const auto label_source = g_label_source.load();
  // The pad name is both the argument for the label source and the text used without one.
  auto label = [&](std::string_view action, std::string_view pad) {
    return label_source ? label_source(action, pad) : std::string(pad);
  };
  const std::string skip_cutscene(ui_text::LookupText(language, "prompt.skip_cutscene"));
  switch (kind) {
    case 1: {
      const std::string then = ui_text::ReplacePlaceholder(
          ui_text::ReplacePlaceholder(ui_text::LookupText(language, "prompt.then"), "first", label("start", "START")),
          "second", label("y", "Y"));
      return then + "  " + skip_cutscene;
    }
    case 2:
      return label("y", "Y") + "  " + skip_cutscene;
    case 3:
      return label("start", "START") + "  " + skip_cutscene;
    case 4:
      return label("a", "A") + " / " + label("start", "START") + "  " +
             std::string(ui_text::LookupText(language, "prompt.skip"));
    // Kind 0 and unknown kinds give an empty text, which ShowPrompt does not log.
    default:
      return {};
  }
}

void ShowPrompt(int kind, int64_t deadline_ns) {
  std::lock_guard lock(g_prompt_text_lock);
  // Must run before the new deadline is stored: a prompt that had expired is logged again when it
  // returns, while one renewed in time is not.
  if (MonotonicNs() >= g_prompt_deadline.load()) g_last_prompt_text.clear();
  g_prompt_kind.store(kind);
  g_prompt_deadline.store(deadline_ns);
  std::string text = PromptText(kind);
  if (text != g_last_prompt_text) {
    if (!text.empty()) QEL_LOG(g_log, qel::log::kInfo, "corvale: cutscenes: prompt shows \"{}\"", text);
    g_last_prompt_text = std::move(text);
  }
}

bool SkipPrompt::Draw(ImGuiIO& io) {
  const int kind = g_prompt_kind.load();
  if (kind == 0 || MonotonicNs() >= g_prompt_deadline.load()) return true;
  const std::string text = PromptText(kind);
  // The pivot (0.5, 1) puts the window's bottom centre at this point: on a 1920 x 1080 display, x
  // 960 and y 1026.
  ImGui::SetNextWindowPos(ImVec2(0.5f * io.DisplaySize.x, 0.95f * io.DisplaySize.y), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowBgAlpha(0.55f);
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoFocusOnAppearing |
      ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
  if (ImGui::Begin("##corvale_skip_prompt", nullptr, kFlags)) {
    // The labels can be the player's key names: the text is never a format.
    ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  }
  // ImGui requires End after every Begin, even when Begin returns false, so it stands outside the
  // if.
  ImGui::End();
  return true;
}

void RegisterSkipPrompt(qel::ui::IUISystem& ui) { ui.AddDialog(std::make_unique<SkipPrompt>()); }

}  // namespace corvale::cutscenes
