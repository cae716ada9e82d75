/*
 * Feeds the mouse into the title's controller elements for user 0, once its own update has filled
 * them. Each step takes the current injection, turns its motion into a stick position and writes
 * that over the right stick, but only while keyboard and mouse are in use, so a pad's stick is
 * left alone. The button log keeps its state from one step to the next.
 */
#include "title/kbm/element_update.h"

#include <atomic>
#include <cmath>
#include <string>

#include "guest/platform/pads.h"
#include "runtime/base/log.h"
#include "title/hooks/monotonic_clock.h"

namespace corvale::kbm {

namespace {

constexpr guest::u32 kFirstButton = 4;
constexpr guest::u32 kLastButton = 21;
// Indexed by element number minus 4. The two "-" entries hold the places of elements 18 and 19, so
// that START falls on 20 and BACK on 21.
constexpr const char* kButtonNames[] = {"L3",  "R3", "dpad_up", "dpad_down", "dpad_left", "dpad_right",
                                        "LB",  "LT", "RB",      "RT",        "A",         "B",
                                        "X",   "Y",  "-",       "-",         "START",     "BACK"};

std::atomic<PanelOpenQuery> g_panel_open{nullptr};

float Clamp(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// Maps -1 to 1, 0 to 128 and 1 to 255. The input must already lie within -1 to 1, or the byte
// wraps.
guest::u8 RawByte(float v) { return static_cast<guest::u8>(std::lround(v * 127.0f + 128.0f)); }

}  // namespace

StickAim ComputeStickAim(const KbmSettings& settings, const KbmInjection& injection, bool panel_open) {
  if (settings.aim.Get() == "raw" || panel_open) return {};
  const double rate = settings.stick_turn_rate.Get();
  // Both would end in a division by zero; the negated test turns away a NaN rate too.
  if (injection.ticks == 0 || !(rate > 0.0)) return {};
  // Example: 10 ticks at a rate of 180 give 10 / 600 * 180 = 3. With sensitivity 0.1, k is 0.0333,
  // and 15 counts move the stick to 0.5.
  const double k = settings.sensitivity.Get() / ((injection.ticks / 600.0) * rate);
  const double y = settings.invert_y.Get() ? injection.mouse_dy * k : -injection.mouse_dy * k;
  return {Clamp(static_cast<float>(injection.mouse_dx * k)), Clamp(static_cast<float>(y))};
}

void WriteRightStick(guest::Guest& g, StickAim aim) {
  auto& user0 = g.At<guest::platform::ControllerState>(guest::platform::ControllerStateAddress(0));
  user0.elements[1].value = aim.x;
  user0.elements[3].value = aim.y;
  user0.elements[1].raw = RawByte(aim.x);
  user0.elements[3].raw = RawByte(aim.y);
  const float magnitude = std::sqrt(aim.x * aim.x + aim.y * aim.y);
  user0.elements[27].value = magnitude < 1.0f ? magnitude : 1.0f;
  // Degrees from straight up, growing to the left: x = -1, y = 0 gives 90. A result at or below
  // -180 is moved to the other end of the range.
  float angle = std::atan2(-aim.x, aim.y) * 57.29578f;
  if (angle <= -180.0f) angle += 360.0f;
  user0.elements[29].value = angle;
}

void ButtonElementLog::Note(guest::Guest& g, int64_t now_ms) {
  const auto& user0 = g.At<guest::platform::ControllerState>(guest::platform::ControllerStateAddress(0));
  for (guest::u32 k = kFirstButton; k <= kLastButton; ++k) {
    const size_t i = k - kFirstButton;
    const bool down = user0.elements[k].value > 0.5f;
    if (down == down_[i]) continue;
    down_[i] = down;
    // Buttons start as up, so the first change is a press that sets the time; a release then shows
    // how long the button was down.
    const std::string suffix = down ? std::string() : " after " + std::to_string(now_ms - changed_ms_[i]) + " ms";
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_kbm: element {} ({}) {}{}", k, kButtonNames[i],
            down ? "down" : "up", suffix);
    changed_ms_[i] = now_ms;
  }
}

void SetPanelOpenQuery(PanelOpenQuery query) { g_panel_open.store(query, std::memory_order_release); }

bool IsPanelOpen() {
  const PanelOpenQuery query = g_panel_open.load(std::memory_order_acquire);
  // Without a query the panel counts as closed.
  return query != nullptr && query();
}

void RunElementUpdateStep(guest::PPCContext& ctx, uint8_t* base) {
  static ButtonElementLog log;
  guest::Guest g(ctx, base);
  const KbmSettings& settings = GetKbmSettings();
  const KbmInjection injection = GetKbmInjection();
  if (injection.kbm_in_use) {
    WriteRightStick(g, ComputeStickAim(settings, injection, IsPanelOpen()));
  }
  if (settings.debug_log.Get()) log.Note(g, MonotonicNs() / 1'000'000);
}

}  // namespace corvale::kbm
