/*
 * Widens or narrows the main camera's angle just before the title builds its projection.
 * ProjectionHook rewrites f1 in place when the camera is the main one, the setting differs from 60
 * and the game is in plain play; ScaledAngle does the arithmetic and knows nothing of the game
 * state. The logging state sits behind a lock, which the hook takes only while logging is on.
 */
#include "title/hooks/fov.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <set>
#include <utility>

#include "runtime/base/log.h"
#include "title/corvale_settings.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"
#include "guest/core/title_data.h"

namespace corvale::fov {

namespace {

constexpr int64_t kSummaryEveryNs = 2'000'000'000;

qel::log::LogCategory g_log("title.fov", "Field of view");

std::mutex g_lock;
std::set<std::pair<uint32_t, uint32_t>> g_logged_callers;  // (camera key, caller)
bool g_last_scaled = false;
bool g_summary_logged = false;
int64_t g_last_summary_ns = 0;

// Halves and converts in one step, degrees / 2 * pi / 180: 60 degrees gives pi / 6.
double HalfAngleRadians(double degrees) { return degrees * std::numbers::pi / 360.0; }

// Plain play: in a level, with the gameplay camera being written, or paused
// outside a cutscene.
bool InPlainPlay() {
  if (!game_state::InLevel()) return false;
  return game_state::CameraWrittenRecently() || (game_state::IsPaused() && !game_state::QueryCineManager(nullptr));
}

void Log(bool main_camera, uint32_t caller, int setting, double game_angle, double new_angle, bool plain_play) {
  std::lock_guard lock(g_lock);
  // emplace reports true for a new pair, so a caller is logged once per key; all cameras but the
  // main one share key 0.
  if (g_logged_callers.emplace(main_camera ? ::corvale::guest::core::title::kMainCameraView : 0u, caller).second) {
    if (main_camera) {
      QEL_LOG(g_log, qel::log::kInfo, "corvale: fov: main camera projection built from {:08X}", caller);
    } else {
      QEL_LOG(g_log, qel::log::kInfo, "corvale: fov: other projections built from {:08X} (left alone)", caller);
    }
  }
  if (!main_camera) return;
  const bool scaled = setting != 60 && plain_play && game_angle < kBlendEnd;
  if (game_state::GetGameStateSettings().log_fov_every_call.Get()) {
    QEL_LOG(g_log, qel::log::kInfo, "corvale: fov: call {:08X} game {:.1f} -> {:.1f}", caller, game_angle, new_angle);
  }
  const int64_t now = MonotonicNs();
  // Logs the first summary and a change between scaled and unscaled at once, and otherwise at most
  // one line per 2 seconds.
  if (!g_summary_logged || scaled != g_last_scaled || now - g_last_summary_ns >= kSummaryEveryNs) {
    g_summary_logged = true;
    g_last_scaled = scaled;
    g_last_summary_ns = now;
    QEL_LOG(g_log, qel::log::kInfo, "corvale: fov: game {:.1f} -> {:.1f} ({})", game_angle, new_angle,
            scaled ? "scaled" : "game's own");
  }
}

}  // namespace

double ScaledAngle(double game_angle, double setting) {
  // The tangent of a half angle of 0 or less has no meaning for a view.
  if (!(game_angle > 0.0) || game_angle >= kBlendEnd) return game_angle;
  // Scaling the tangent of the half angle scales the image size, so zooms keep their ratio. With
  // the setting at 90, a game angle of 60 becomes 90 and one of 30 becomes about 49.8.
  const double scaled =
      2.0 * std::atan(std::tan(HalfAngleRadians(game_angle)) * std::tan(HalfAngleRadians(setting)) /
                      std::tan(HalfAngleRadians(kGameFov))) *
      180.0 / std::numbers::pi;
  if (game_angle <= kGameFov) return scaled;
  // m runs from 0 at 60 to 1 at 70, so the angle has no jump at either end. At 65 with the setting
  // at 90, m is 0.5 and the scaled angle about 95.6, giving about 80.3.
  const double m = (game_angle - kGameFov) / (kBlendEnd - kGameFov);
  return m * game_angle + (1.0 - m) * scaled;
}

void ProjectionHook(guest::PPCContext& ctx, double& f1) {
  const uint32_t caller = ctx.lr.u32;
  const bool logging = game_state::LogEnabled();
  if (ctx.r3.u32 != ::corvale::guest::core::title::kMainCameraView) {
    if (logging) Log(false, caller, 60, f1, f1, false);
    return;
  }
  const int setting = GetSettings().fov.Get();
  const double game_angle = f1;
  bool plain_play = false;
  // At 60 the ratio is 1, so the game-state queries are skipped and f1 stays untouched.
  if (setting != 60) {
    plain_play = InPlainPlay();
    if (plain_play) f1 = ScaledAngle(game_angle, setting);
  }
  if (logging) Log(true, caller, setting, game_angle, f1, plain_play);
}

void ResetForTesting() {
  std::lock_guard lock(g_lock);
  g_logged_callers.clear();
  g_last_scaled = false;
  g_summary_logged = false;
  g_last_summary_ns = 0;
}

}  // namespace corvale::fov
