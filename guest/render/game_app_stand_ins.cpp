// Stand-ins for the scene renderer, the renderable object classes, the render
// objects, the spatial nodes and the spatial-parameter classes that the game
// application calls; the movie interruption count is kept.

#include "guest/kit/least_forms.h"

namespace corvale::guest::render {

namespace {
inline constexpr u32 kCurrentStopwatch = 0x8244DDA8;     // u32: the current frame stopwatch or 0
inline constexpr u32 kMovieInterruptCount = 0x8244DDB4;  // s32
inline constexpr u32 kStopwatchMark = 0x820A2CF8;        // (stopwatch): a reading without a delta
}  // namespace

// () one interruption fewer while a stopwatch runs; the last one resumes it.
void DropMovieInterruption(Guest& g) {
  const u32 stopwatch = g.Read<u32>(kCurrentStopwatch);
  if (stopwatch == 0) return;
  const s32 count = g.Read<s32>(kMovieInterruptCount) - 1;
  g.Write<s32>(kMovieInterruptCount, count);
  if (count == 0) g.Call(kStopwatchMark, stopwatch);
}
GUEST_FUNCTION(0x820BA280, DropMovieInterruption);

// (out, object): the duration is not known yet: 0 ticks.
void GetObjectDuration(Guest& g, u32 out, u32) {
  least::NoteNotTranslated<0x820BE960>();
  g.Write<u32>(out, 0);
}
GUEST_FUNCTION(0x820BE960, GetObjectDuration);

// Evaluations answer the neutral value.
GUEST_NEUTRAL_FLOAT(0x820BEA68);  // EvaluateFloatTimed

// Steps that name no effect.
GUEST_NO_EFFECT(0x82135C00);  // UpdateFrameTables
GUEST_NO_EFFECT(0x821056B8);  // EndWorldRenderObjects
GUEST_NO_EFFECT(0x82110000);  // RenderObjectsRestoreStep
GUEST_NO_EFFECT(0x821101A8);  // TickRenderObjects
GUEST_NO_EFFECT(0x820D85A0);  // TickSpatialParameterClasses

// Routines whose work is not known yet.
GUEST_NOT_TRANSLATED(0x82135CB0);  // BeginStreamRead
GUEST_NOT_TRANSLATED(0x8210DCE0);  // BeginStreamWrite
GUEST_NOT_TRANSLATED(0x82106EF8);  // RenderMovieFrame: 0, the movie has ended
GUEST_NOT_TRANSLATED(0x820B96D0);  // ClearPadLatches

}  // namespace corvale::guest::render
