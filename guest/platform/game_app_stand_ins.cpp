// Platform front-end routines that the game application's start-up,
// shutdown and disc-error wait call: the audio engine's start-up answers
// that it exists (logged once: no engine is made), its release deletes what
// the global holds; the graphics device's release is not translated yet;
// the movie interruption count is kept while a frame stopwatch runs.
#include <atomic>

#include "guest/kit/least_forms.h"
#include "runtime/base/log.h"

namespace corvale::guest::platform {

namespace {
constexpr u32 kAudioEngine = 0x8244DEC0;          // u32: the audio engine or 0
constexpr u32 kCurrentStopwatch = 0x8244DDA8;     // u32: the current frame stopwatch or 0
constexpr u32 kMovieInterruptCount = 0x8244DDB4;  // s32
constexpr u32 kAudioSlotStop = 12;
constexpr u32 kAudioSlotRelease = 2;
}  // namespace

// () -> 1: the audio engine and its voice are not made yet, which is logged once.
u32 InitAudio(Guest&) {
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale: InitAudio is a least form: no audio engine is made");
  }
  return 1;
}
GUEST_FUNCTION(0x821330F0, InitAudio);

// () the engine held by the global is stopped and released, and the global cleared.
void ReleaseAudio(Guest& g) {
  const u32 engine = g.Read<u32>(kAudioEngine);
  if (engine == 0) return;
  g.CallVirtual(engine, kAudioSlotStop);
  g.CallVirtual(engine, kAudioSlotRelease);
  g.Write<u32>(kAudioEngine, 0);
}
GUEST_FUNCTION(0x82121350, ReleaseAudio);

// () one interruption more while a stopwatch runs.
void CountMovieInterruption(Guest& g) {
  if (g.Read<u32>(kCurrentStopwatch) == 0) return;
  g.Write<s32>(kMovieInterruptCount, g.Read<s32>(kMovieInterruptCount) + 1);
}
GUEST_FUNCTION(0x820BA258, CountMovieInterruption);

GUEST_NOT_TRANSLATED(0x820E3B98);  // ReleaseGraphicsDevice

}  // namespace corvale::guest::platform
