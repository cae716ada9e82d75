#pragma once

// Debug instrumentation of the mouse aim, run by the input update around the
// raw aim: a ring of the last 120 frames dumped on F10, camera nudges of 5
// degrees on F8 / F9 (or every 15 s) traced for 20 frames, and a summary line
// once a second. Everything is logged at level 3.

#include <array>
#include <cstdint>
#include <string>

#include "title/kbm/kbm.h"
#include "title/kbm/kbm_state.h"

namespace corvale::kbm {

inline constexpr size_t kDebugRingFrames = 120;
inline constexpr int kNudgeTraceFrames = 20;

// What one frame knows when the instrumentation runs.
struct DebugFrame {
  int64_t now_ms = 0;
  uint32_t entry = 0;  // the current camera entry, 0 for none
  KbmInjection injection;
  bool pointer_locked = false;
  bool zoom = false;
  bool camera_recent = false;  // the gameplay camera ran in the last 500 ms
  bool raw_aim_ran = false;
};

class KbmDebug {
 public:
  // Before the raw aim: notes the entry's heading and pitch for the ring.
  void Capture(const KbmSettings& settings, uint8_t* base, const DebugFrame& frame);
  // After the raw aim: the remaining steps, in order. `requests` are the F8,
  // F9 and F10 presses taken for this frame.
  void AfterAim(const KbmSettings& settings, uint8_t* base, const DebugFrame& frame, DebugRequests requests);

  uint32_t marker() const { return marker_; }

 private:
  struct Record {
    int64_t time = 0;
    uint32_t entry = 0;
    float dx = 0, dy = 0;
    float h0 = 0, h1 = 0, p0 = 0, p1 = 0;
    bool kbm = false, lock = false, zoom = false;
  };
  void Summary(uint8_t* base, const DebugFrame& frame);

  std::array<Record, kDebugRingFrames> ring_{};
  size_t write_ = 0;
  bool captured_ = false;
  Record pending_;
  uint32_t marker_ = 0;
  int64_t last_auto_nudge_ = 0;
  int trace_frames_ = 0;
  int64_t last_summary_ = INT64_MIN / 2;
  bool has_last_ = false;
  float last_h_ = 0, last_p_ = 0;
  double turned_ = 0, counts_x_ = 0, pitched_ = 0, counts_y_ = 0;
  int64_t last_held_line_ = INT64_MIN / 2;
  bool camera_logged_ = false;
};

}  // namespace corvale::kbm
