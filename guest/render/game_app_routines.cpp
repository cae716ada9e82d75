// A routine of the spatial nodes that the game application calls: the movie
// interruption count.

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

}  // namespace corvale::guest::render
