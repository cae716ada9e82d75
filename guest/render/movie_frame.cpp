// One frame of the full-screen movie: the player draws into a frame view
// record of its own, an overlay may draw on top, and the frame ends as the
// normal render-and-present path ends it.
#include "guest/kit/kit.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {
// The player's answer once the movie has no further frame.
inline constexpr u32 kMovieHasEnded = 0x16660026;
}  // namespace

// (timer, outElapsed or 0) -> 1 while the movie goes on; 0 when it has
// ended or the device state could not be reset (nothing is drawn then).
u32 PresentMovieFrame(Guest& g, u32 timer, u32 out_elapsed) {
  GuestFrame frame(g, sizeof(RenderContext) + 16);
  const u32 context = frame.Locals();
  const u32 elapsed = context + sizeof(RenderContext);
  g.Call(guest::render::routine::FrameViewSetup, context);
  if (g.Call(guest::platform::routine::ResetDefaults, context) == 0) {
    g.Call(guest::render::routine::FrameViewReleaseBuffers, context);
    return 0;
  }
  g.Call(guest::platform::routine::ApplyA, context, 0u, u8{0});
  g.Call(guest::platform::routine::ClearRenderTargets, context, u8{1}, u8{1}, u8{1}, 0u,
         g.Read<float>(guest::core::title::kFloatOne), u8{0}, 0u);
  const u32 media = g.Call(guest::console::routine::MediaPlayerRenderFrame,
                           g.Read<u32>(guest::platform::title::kMoviePlayer), 0u, 0u);
  if (const u32 overlay = g.Read<u32>(guest::objects::title::kFrameCallback)) {
    g.CallAt(overlay, context, g.Read<u32>(guest::objects::title::kFrameCallbackContext));
  }
  g.Call(guest::platform::routine::GpuFrameSetupB, context);
  g.Call(guest::platform::routine::FrameEnd);
  if (out_elapsed != 0) {
    g.Call(guest::objects::routine::FrameStopwatchTakeDelta, elapsed, timer);
    g.Write<u32>(out_elapsed, g.Read<u32>(elapsed));
  }
  g.Call(guest::render::routine::FrameViewReleaseBuffers, context);
  return media != kMovieHasEnded ? 1 : 0;
}
GUEST_FUNCTION(0x82106EF8, PresentMovieFrame);

}  // namespace corvale::guest::render
