/*
 * Records what the mouse aim does to the camera and writes it to the log. Capture must run before
 * the raw aim and AfterAim after it in the same frame, since the pair gives one ring record its
 * camera angles before and after. AfterAim then dumps the ring on request, nudges and traces the
 * camera, and adds up turn and mouse counts, which Summary prints and clears. The nudges depend on
 * settings of their own and work with debug logging off.
 */
#include "title/kbm/debug.h"

#include <cmath>

#include "runtime/base/log.h"
#include "title/hooks/script_op_state.h"
#include "title/kbm/raw_aim.h"

namespace corvale::kbm {

namespace {

constexpr int64_t kLongAgo = INT64_MIN / 2;

template <class... Args>
void Line(fmt::format_string<Args...> format, Args&&... args) {
  QEL_LOG(qel::log::Core(), qel::log::kInfo, format, std::forward<Args>(args)...);
}

float Field(const uint8_t* base, uint32_t entry, uint32_t offset) { return ReadGuestFloat(base, entry + offset); }

// Moves the current and the wanted angle by the same 5 degrees, so the distance between them stays
// as it was. The sum is not wrapped: 358 becomes 363.
void Nudge(uint8_t* base, uint32_t entry, uint32_t field, uint32_t target, const char* what) {
  const float before = Field(base, entry, field);
  WriteGuestFloat(base, entry + field, before + 5.0f);
  WriteGuestFloat(base, entry + target, Field(base, entry, target) + 5.0f);
  // Reads the field back from guest memory, so the line shows what was stored there.
  Line("corvale_kbm: debug {} +5: {:.2f} -> {:.2f}", what, before, Field(base, entry, field));
}

}  // namespace

void KbmDebug::Capture(const KbmSettings& settings, uint8_t* base, const DebugFrame& frame) {
  // Cleared first, so a frame without a camera entry or with logging off cannot file an old record
  // again.
  captured_ = false;
  if (!settings.debug_log.Get() || frame.entry == 0) return;
  captured_ = true;
  pending_ = {};
  pending_.time = frame.now_ms;
  pending_.entry = frame.entry;
  pending_.dx = frame.injection.mouse_dx;
  pending_.dy = frame.injection.mouse_dy;
  pending_.h0 = Field(base, frame.entry, kCameraHeading);
  pending_.p0 = Field(base, frame.entry, kCameraPitch);
  pending_.kbm = frame.injection.kbm_in_use != 0;
  pending_.lock = frame.pointer_locked;
  pending_.zoom = frame.zoom;
}

void KbmDebug::AfterAim(const KbmSettings& settings, uint8_t* base, const DebugFrame& frame, DebugRequests requests) {
  const bool debug_log = settings.debug_log.Get();
  const int64_t now = frame.now_ms;
  const uint32_t entry = frame.entry;

  // Logs only when the state changes. It starts as stopped, so the first line to appear is a
  // "running" one.
  if (debug_log && frame.camera_recent != camera_logged_) {
    camera_logged_ = frame.camera_recent;
    Line("corvale_kbm: gameplay camera {}", frame.camera_recent ? "running: raw aim on" : "stopped: raw aim off");
  }
  // Motion that raw aim had no camera to apply to; at most one such line a second, however long it
  // lasts.
  if (debug_log && frame.injection.kbm_in_use && settings.aim.Get() == "raw" && !frame.raw_aim_ran &&
      (frame.injection.mouse_dx != 0.0f || frame.injection.mouse_dy != 0.0f) && now - last_held_line_ >= 1000) {
    last_held_line_ = now;
    Line("corvale_kbm: raw aim held: no gameplay camera this frame (motion {:.0f},{:.0f} dropped)",
         frame.injection.mouse_dx, frame.injection.mouse_dy);
  }

  if (debug_log && captured_) {
    // Reads the entry that Capture used, so both halves of a record belong to the same camera.
    pending_.h1 = Field(base, pending_.entry, kCameraHeading);
    pending_.p1 = Field(base, pending_.entry, kCameraPitch);
    ring_[write_] = pending_;
    // After the step, write_ is the slot to be overwritten next, which is the oldest record once
    // the ring is full.
    write_ = (write_ + 1) % kDebugRingFrames;
  }
  captured_ = false;

  // Several presses taken in one frame give one dump and raise the marker by one. The ring fills
  // only while debug logging is on.
  if (requests.markers > 0) {
    ++marker_;
    Line("corvale_kbm: ===== MARKER {} (F10): last {} frames, oldest first =====", marker_, kDebugRingFrames);
    for (size_t i = 0; i < kDebugRingFrames; ++i) {
      // Starts at the oldest slot: with write_ at 5 the order is 5 to 119, then 0 to 4.
      const Record& r = ring_[(write_ + i) % kDebugRingFrames];
      // A time of 0 marks a slot that was never filled.
      if (r.time == 0) continue;
      Line("corvale_kbm: m{} {} st {:08X} kbm {} lock {} zoom {} d ({:.0f},{:.0f}) h {:.3f}->{:.3f} p {:.3f}->{:.3f}",
           marker_, r.time % 100000, r.entry, int{r.kbm}, int{r.lock}, int{r.zoom}, r.dx, r.dy, r.h0, r.h1, r.p0,
           r.p1);
    }
    Line("corvale_kbm: ===== END MARKER {} =====", marker_);
  }

  if ((settings.debug_keys.Get() || settings.debug_auto_nudge.Get()) && entry != 0) {
    // A last nudge time of 0 means none yet, so the first automatic nudge does not wait 15 s. It
    // counts as a heading press and takes the same path below.
    if (settings.debug_auto_nudge.Get() && title::hooks::PeekCameraVarReads(title::hooks::kGameplayCameraVar) != 0 &&
        (last_auto_nudge_ == 0 || now - last_auto_nudge_ >= 15000)) {
      last_auto_nudge_ = now;
      ++requests.heading;
    }
    if (requests.heading > 0) {
      Nudge(base, entry, kCameraHeading, kCameraTargetHeading, "heading");
      trace_frames_ = kNudgeTraceFrames;
    }
    if (requests.pitch > 0) {
      Nudge(base, entry, kCameraPitch, kCameraTargetPitch, "pitch");
      trace_frames_ = kNudgeTraceFrames;
    }
    // The nudge frame itself is the first of the 20 traced, and a further nudge starts the count
    // again.
    if (trace_frames_ > 0) {
      --trace_frames_;
      Line("corvale_kbm: trace h {:.3f} p {:.3f} want {:.3f} {:.3f}", Field(base, entry, kCameraHeading),
           Field(base, entry, kCameraPitch), Field(base, entry, kCameraTargetHeading),
           Field(base, entry, kCameraTargetPitch));
    }
  }

  if (debug_log && entry != 0) {
    const float h = Field(base, entry, kCameraHeading);
    const float p = Field(base, entry, kCameraPitch);
    if (has_last_ && frame.injection.kbm_in_use) {
      const double change = double{h} - last_h_;
      // Takes the shorter way round the circle. From 359 to 1 the change is -358, which rounds to
      // -1 turn, and -358 + 360 gives 2 degrees.
      turned_ += change - 360.0 * std::round(change / 360.0);
      pitched_ += double{p} - last_p_;
      counts_x_ += frame.injection.mouse_dx;
      counts_y_ += frame.injection.mouse_dy;
    }
    // Kept up to date with the pad in use as well, so turning done by pad is not credited to the
    // mouse on the switch back.
    has_last_ = true;
    last_h_ = h;
    last_p_ = p;
  }

  // last_summary_ starts at half of INT64_MIN: far enough back for a summary at once, yet the
  // subtraction cannot overflow.
  if (debug_log && now - last_summary_ >= 1000) Summary(base, frame);
}

void KbmDebug::Summary(uint8_t* base, const DebugFrame& frame) {
  last_summary_ = frame.now_ms;
  const KbmInjection& in = frame.injection;
  const uint32_t entry = frame.entry;
  const auto field = [&](uint32_t offset) { return entry != 0 ? Field(base, entry, offset) : 0.0f; };
  const uint32_t zeroed = title::hooks::TakeAimAssistZeroed();
  uint32_t polls[4];
  for (uint32_t user = 0; user < 4; ++user) polls[user] = TakePadPolls(user);
  Line("corvale_kbm: kbm {} inject {} keys {:04X} lt {} rt {} move {} ({},{}) motion ({:.1f},{:.1f}) ticks {} polls "
       "{}/{}/{}/{} assist_zeroed {} cam {:08X} h {:.2f} p {:.2f} want {:.2f} {:.2f} turned {:.2f} deg for {:.0f} "
       "counts, pitch {:.2f} for {:.0f} counts, zoom {} pointer {}",
       int{in.kbm_in_use}, int{in.active}, in.buttons, int{in.left_trigger_full}, int{in.right_trigger_full},
       int{in.left_stick_set}, in.left_x, in.left_y, in.mouse_dx, in.mouse_dy, in.ticks, polls[0], polls[1], polls[2],
       polls[3], zeroed, entry, field(kCameraHeading), field(kCameraPitch), field(kCameraTargetHeading),
       field(kCameraTargetPitch), turned_, counts_x_, pitched_, counts_y_, int{frame.zoom},
       frame.pointer_locked ? "locked" : "free");
  // The sums cover the time since the last summary, so they start again from zero.
  turned_ = counts_x_ = pitched_ = counts_y_ = 0.0;
  std::string vars;
  for (uint32_t i = 0; i < title::hooks::kCameraVarCount; ++i) {
    const title::hooks::CameraVarCounts c = title::hooks::TakeCameraVarCounts(i);
    if (c.reads == 0 && c.writes == 0) continue;
    vars += fmt::format(" [{}] get {} ({:.2f}) set {} ({:.2f})", i, c.reads, c.last_read, c.writes, c.last_written);
  }
  if (!vars.empty()) Line("corvale_kbm: camera vars/s{}", vars);
}

}  // namespace corvale::kbm
