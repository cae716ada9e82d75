#pragma once

#include "guest/objects/objects.h"

// The engine services of the object base: the frame stopwatch and frame
// callback, the frame view record lists and draw batch records, camera view
// copies, small tables and lookups, control option records and pad record
// copies, the matrix chain, the small engine services (value arrays, frame
// tracks, the countdown, request slots, the object heap) and the render,
// audio and job-worker helpers.
namespace corvale::guest::objects {

// ---------------------------------------------------------------------------
// Frame stopwatch and frame callback

// A 12-byte record that measures whole time units since its first reading
// and hands out the units since the previous one. The record may lie at any
// word boundary, so its u64 is read and written as one value at an address.
struct FrameStopwatch {
  static constexpr u32 kStart = 0;    // u64: performance counter at the first reading, 0 = not started
  static constexpr u32 kElapsed = 8;  // u32: units at the previous reading
  static constexpr u32 kSize = 12;

  static u32 Install(Guest& g, u32 stopwatch);
  static void TakeDelta(Guest& g, u32 out, u32 stopwatch);
  static void Mark(Guest& g, u32 stopwatch);
};

void SetFrameCallback(Guest& g, u32 function, u32 context);

namespace address {
inline constexpr u32 kFrameStopwatchInstall = 0x820A2C10;
inline constexpr u32 kSetFrameCallback = 0x820A2C28;
inline constexpr u32 kFrameStopwatchTakeDelta = 0x820A2C40;
inline constexpr u32 kFrameStopwatchMark = 0x820A2CF8;
inline constexpr u32 kQueryPerformanceCounter = 0x822684E0;  // (u64 out)
}  // namespace address

namespace title {
inline constexpr u32 kTimeUnitsPerSecond = 0x82000980;  // s32
}  // namespace title

namespace globals {
inline constexpr u32 kCurrentStopwatch = 0x8244DDA8;      // u32
inline constexpr u32 kFrameCallback = 0x8244DDAC;         // u32: (frame record, context), 0 = none
inline constexpr u32 kFrameCallbackContext = 0x8244DDB0;  // u32
inline constexpr u32 kTickPeriod = 0x8243E4B0;            // f64: seconds per counter tick
}  // namespace globals

}  // namespace corvale::guest::objects
