// The end of a view's drawing into surfaces of its own.
#include "guest/kit/kit.h"
#include "guest/platform/routines.h"

namespace corvale::guest::world {

namespace {
// Render context words: the view being drawn, the saved surfaces and the
// current ones.
inline constexpr u32 kCurrentView = 12, kSavedFirst = 16, kSavedSecond = 20, kFirst = 24, kSecond = 28;
// The view's shared second surface, which keeps its texture bindings.
inline constexpr u32 kViewSharedSurface = 968;
}  // namespace

// (context, full-size byte): unless the view covered the whole target, the
// surfaces it drew into lose their texture bindings (the second one only
// when it is not the view's shared surface), so that no later pass samples
// them; then the saved surfaces are back in place.
void EndViewSurfaces(Guest& g, u32 context, u8 full) {
  if (full == 0) {
    g.Call(guest::platform::routine::UnbindTextureSlots, g.Read<u32>(context + kFirst));
    const u32 second = g.Read<u32>(context + kSecond);
    if (second != g.Read<u32>(g.Read<u32>(context + kCurrentView) + kViewSharedSurface)) {
      g.Call(guest::platform::routine::UnbindTextureSlots, second);
    }
  }
  g.Write<u32>(context + kFirst, g.Read<u32>(context + kSavedFirst));
  g.Write<u32>(context + kSecond, g.Read<u32>(context + kSavedSecond));
}
GUEST_FUNCTION(0x820EBBC8, EndViewSurfaces);

}  // namespace corvale::guest::world
