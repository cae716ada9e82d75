/*
 * Holds the state that UI events, the frame update and the pad filter share, and decides which
 * device is in use. Events mark keys in an atomic bitmap and stamp keyboard and mouse activity;
 * the frame update takes the bitmap and publishes an injection, which KbmPadFilter merges into
 * user 0's pad when it is polled. The filter stamps controller activity in turn, and the two
 * stamps, under one lock, settle the device for auto mode.
 */
#include "title/kbm/kbm_state.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "title/hooks/monotonic_clock.h"
#include "title/kbm/kbm.h"

namespace corvale::kbm {

namespace {

std::array<std::atomic<uint64_t>, 4> g_keys{};
std::atomic<uint32_t> g_marker_requests{0};
std::atomic<uint32_t> g_heading_requests{0};
std::atomic<uint32_t> g_pitch_requests{0};

// The listener's last absolute mouse position (UI thread only).
float g_last_x = 0.0f;
float g_last_y = 0.0f;
bool g_last_known = false;

// A stamp of 0 means the device has not been used yet. `kbm` is the standing choice, and starts on
// the controller.
struct Activity {
  std::mutex lock;
  int64_t kbm_ms = 0;
  int64_t pad_ms = 0;
  bool kbm = false;
};
Activity g_activity;

std::mutex g_injection_lock;
KbmInjection g_injection;

std::array<std::atomic<uint32_t>, 4> g_polls{};
PadState g_last_pad;
std::atomic<bool> g_left_trigger_pressed{false};

int64_t NowMs() { return MonotonicNs() / 1'000'000; }

constexpr int32_t kStickDeadZone = 8191;
constexpr int32_t kStickJump = 3276;
constexpr uint8_t kTriggerIdle = 30;

bool IsIdle(const PadState& state, const PadState& last) {
  // 64-bit, because two full axes of -32768 square and sum to 2147483648, one more than int32_t
  // holds. The test is a circle: 6000 on both axes gives 72000000, above 8191 squared (67092481),
  // so it counts as use.
  const auto radius_sq = [](int32_t x, int32_t y) { return int64_t{x} * x + int64_t{y} * y; };
  // Catches quick movement inside the dead zone: a step from 0 to 4000 between polls is use, while
  // a stick resting at 4000 is idle.
  const auto near = [](int16_t a, int16_t b) { return std::abs(int32_t{a} - int32_t{b}) <= kStickJump; };
  return state.buttons == 0 && state.left_trigger <= kTriggerIdle && state.right_trigger <= kTriggerIdle &&
         radius_sq(state.left_x, state.left_y) <= int64_t{kStickDeadZone} * kStickDeadZone &&
         radius_sq(state.right_x, state.right_y) <= int64_t{kStickDeadZone} * kStickDeadZone &&
         near(state.left_x, last.left_x) && near(state.left_y, last.left_y) && near(state.right_x, last.right_x) &&
         near(state.right_y, last.right_y);
}

}  // namespace

// Key 65 goes to word 1, bit 1. Bits stay until taken, so a key pressed and released between two
// frames is still seen.
void MarkKeyPressed(uint16_t key) {
  if (key >= 256) return;
  g_keys[key / 64].fetch_or(uint64_t{1} << (key % 64), std::memory_order_relaxed);
}

void TakeKeyBitmap(uint64_t (&bits)[4]) {
  for (size_t i = 0; i < 4; ++i) bits[i] = g_keys[i].exchange(0, std::memory_order_relaxed);
}

DebugRequests TakeDebugRequests() {
  return {g_marker_requests.exchange(0), g_heading_requests.exchange(0), g_pitch_requests.exchange(0)};
}

void HandleInputEvent(const qel::ui::UIEvent& event, bool for_game, bool debug_log, bool debug_keys) {
  if (!for_game) return;
  switch (event.kind) {
    case qel::ui::kUIKeyDown:
      // A held key counts as one press, though its repeats still count as activity below.
      if (!event.repeat) MarkKeyPressed(event.key);
      if (event.key == 0x79 && debug_log) g_marker_requests.fetch_add(1);
      if (debug_keys && event.key == 0x77) g_heading_requests.fetch_add(1);
      if (debug_keys && event.key == 0x78) g_pitch_requests.fetch_add(1);
      NoteKbmActivity();
      break;
    case qel::ui::kUIMouseDown: {
      const auto& keys = qel::hid::kMouseButtonKeys;
      // A button outside the table marks key 0 instead of reading past its end.
      MarkKeyPressed(event.button < keys.size() ? keys[event.button] : 0);
      NoteKbmActivity();
      break;
    }
    case qel::ui::kUIMouseMove: {
      float dx = event.dx;
      float dy = event.dy;
      // Without relative movement, it is derived from absolute positions. The first such event
      // only records the position, so it gives no false jump.
      if (dx == 0.0f && dy == 0.0f) {
        dx = g_last_known ? event.x - g_last_x : 0.0f;
        dy = g_last_known ? event.y - g_last_y : 0.0f;
        g_last_x = event.x;
        g_last_y = event.y;
        g_last_known = true;
      }
      // Tested per event and not summed up, so slight jitter of the mouse does not take over from
      // the pad.
      if (std::fabs(dx) + std::fabs(dy) >= 4.0f) NoteKbmActivity();
      break;
    }
    case qel::ui::kUIFileDrop:
      NoteKbmActivity();
      break;
    default:
      break;
  }
}

// The stamp is renewed each time, but the switch waits until the pad has been quiet for
// kSwitchQuietMs. If it is too early, ApplySwitchingRule can complete the switch later.
void NoteKbmActivity() {
  const int64_t now = NowMs();
  std::lock_guard lock(g_activity.lock);
  g_activity.kbm_ms = now;
  if (!g_activity.kbm && g_activity.pad_ms < now && now - g_activity.pad_ms >= kSwitchQuietMs) {
    g_activity.kbm = true;
  }
}

namespace {

// Under the activity lock.
void ApplySwitchingRule(Activity& a, int64_t now) {
  // The device used last wins once the other has been quiet long enough; equal stamps change
  // nothing.
  if (a.kbm && a.pad_ms > a.kbm_ms && now - a.kbm_ms >= kSwitchQuietMs) {
    a.kbm = false;
  } else if (!a.kbm && a.kbm_ms > a.pad_ms && now - a.pad_ms >= kSwitchQuietMs) {
    a.kbm = true;
  }
}

bool g_controller_last_frame = false;

}  // namespace

bool DecideDeviceForFrame(bool connected, bool for_game) {
  const int64_t now = NowMs();
  bool kbm = false;
  {
    std::lock_guard lock(g_activity.lock);
    // An unplugged controller hands over at once, without the quiet time. Raising kbm_ms to now
    // keeps the rule below from switching straight back because of a newer pad stamp.
    if (!connected && g_controller_last_frame) {
      g_activity.kbm = true;
      g_activity.kbm_ms = std::max(g_activity.kbm_ms, now);
    }
    g_controller_last_frame = connected;
    ApplySwitchingRule(g_activity, now);
    kbm = g_activity.kbm;
  }
  const int mode = KbmMode();
  return for_game && (mode == 1 || (mode == 0 && kbm));
}

// Unlike DecideDeviceForFrame, this ignores whether the window has the input, so mode "kbm" gives
// true even while a panel is open.
bool IsKbmActive() {
  const int64_t now = NowMs();
  bool kbm = false;
  {
    std::lock_guard lock(g_activity.lock);
    ApplySwitchingRule(g_activity, now);
    kbm = g_activity.kbm;
  }
  switch (KbmMode()) {
    case 1: return true;
    case 2: return false;
    default: return kbm;
  }
}

// Copied whole under the lock, so the filter cannot see half of one frame and half of the next.
void SetKbmInjection(const KbmInjection& injection) {
  std::lock_guard lock(g_injection_lock);
  g_injection = injection;
}

KbmInjection GetKbmInjection() {
  std::lock_guard lock(g_injection_lock);
  return g_injection;
}

void KbmPadFilter(uint32_t user, PadState& state, bool& connected) {
  if (user > 3) return;
  g_polls[user].fetch_add(1, std::memory_order_relaxed);
  if (user != 0) return;
  const KbmInjection injection = GetKbmInjection();
  if (!connected) {
    // Without a controller the keys still reach the title: while keyboard and
    // mouse are in use and the injection is active, user 0 reads as connected
    // with only the keyboard's state.
    if (!(injection.active && injection.kbm_in_use)) return;
    state = PadState{};
    connected = true;
  } else {
    // Has to run before the merge below, on the controller's own state; otherwise injected keys
    // would count as pad activity.
    if (!IsIdle(state, g_last_pad)) {
      const int64_t now = NowMs();
      std::lock_guard lock(g_activity.lock);
      g_activity.pad_ms = now;
      if (g_activity.kbm && g_activity.kbm_ms < now && now - g_activity.kbm_ms >= kSwitchQuietMs) {
        g_activity.kbm = false;
      }
    }
    g_last_pad = state;
  }
  if (injection.active) {
    // Buttons add to the controller's and triggers are only raised, but a set left stick replaces
    // the controller's.
    state.buttons |= injection.buttons;
    if (injection.left_trigger_full) state.left_trigger = 255;
    if (injection.right_trigger_full) state.right_trigger = 255;
    if (injection.left_stick_set) {
      state.left_x = injection.left_x;
      state.left_y = injection.left_y;
    }
  }
  g_left_trigger_pressed.store(state.left_trigger > kTriggerIdle, std::memory_order_relaxed);
}

uint32_t GetPadPolls(uint32_t user) { return user < 4 ? g_polls[user].load(std::memory_order_relaxed) : 0; }

// Reads and clears in one step, so no poll is lost in between; GetPadPolls shares the counter and
// starts again from 0.
uint32_t TakePadPolls(uint32_t user) { return user < 4 ? g_polls[user].exchange(0, std::memory_order_relaxed) : 0; }

bool IsLeftTriggerPressed() { return g_left_trigger_pressed.load(std::memory_order_relaxed); }

void ResetKbmStateForTesting() {
  for (auto& word : g_keys) word.store(0);
  TakeDebugRequests();
  g_last_known = false;
  {
    std::lock_guard lock(g_activity.lock);
    g_activity.kbm_ms = 0;
    g_activity.pad_ms = 0;
    g_activity.kbm = false;
    g_controller_last_frame = false;
  }
  SetKbmInjection({});
  for (auto& polls : g_polls) polls.store(0);
  g_last_pad = {};
  g_left_trigger_pressed.store(false);
}

}  // namespace corvale::kbm
