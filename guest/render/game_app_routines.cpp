// Routines of the scene renderer, the renderable object classes, the render
// objects, the spatial nodes and the spatial-parameter classes that the game
// application calls: the movie interruption count is kept, an object's
// duration is not known yet, and the rest are least forms.

#include "guest/kit/least_forms.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::render {

// () one interruption fewer while a stopwatch runs; the last one resumes it.
void DropMovieInterruption(Guest& g) {
  const u32 stopwatch = g.Read<u32>(guest::core::title::kCurrentStopwatch);
  if (stopwatch == 0) return;
  const s32 count = g.Read<s32>(guest::core::title::kMovieInterruptCount) - 1;
  g.Write<s32>(guest::core::title::kMovieInterruptCount, count);
  if (count == 0) g.Call(guest::objects::routine::FrameStopwatchMark, stopwatch);
}
GUEST_FUNCTION(0x820BA280, DropMovieInterruption);

// Routines whose work is not known yet.

}  // namespace corvale::guest::render
