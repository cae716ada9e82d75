#pragma once

// What the script op overrides share with the keyboard-and-mouse module: the
// flags it answers on every call and the counters the overrides keep (atomic,
// taken from the input update's thread).

#include <cstdint>

namespace corvale::title::hooks {

inline constexpr uint32_t kCameraVarCount = 33;
inline constexpr uint32_t kGameplayCameraVar = 26;

// Force the aim-assist constants to 0; count and log for debugging.
struct ScriptOpFlags {
  bool force_aim_assist_off = false;
  bool debug_log = false;
};
using ScriptOpFlagsQuery = ScriptOpFlags (*)();
void SetScriptOpFlagsQuery(ScriptOpFlagsQuery query);
// The answer of the query set (all false without one).
ScriptOpFlags GetScriptOpFlags();

// Reads of camera variable 26 for view 0 or 1 since the last take (counted
// whatever the debug setting).
void NoteGameplayCameraRead();
uint32_t TakeGameplayCameraReads();
// Aim-assist constants forced to 0 since the last take.
void NoteAimAssistZeroed();
uint32_t TakeAimAssistZeroed();

// The debug counts of one camera variable (0-32; others are not kept).
struct CameraVarCounts {
  uint32_t reads = 0;
  uint32_t writes = 0;
  float last_read = 0.0f;
  float last_written = 0.0f;
};
void NoteCameraVarRead(uint32_t index, float value);
void NoteCameraVarWrite(uint32_t index, float value);
// Takes (and resets) the read and write counts; the last values stay.
CameraVarCounts TakeCameraVarCounts(uint32_t index);
// The reads counted since the last take, left in place.
uint32_t PeekCameraVarReads(uint32_t index);

void ResetScriptOpCountersForTesting();

}  // namespace corvale::title::hooks
