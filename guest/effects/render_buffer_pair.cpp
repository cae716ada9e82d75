// An owner's pair of render buffers, made again for each view that draws
// into it.
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {

namespace {
inline constexpr u32 kSettingsSecondBuffer = 0x30;  // u8 of the settings object
inline constexpr u32 kSettingsSharedFlags = 0x31;   // u8
inline constexpr u32 kSharedSecondBuffer = 0x3C8;   // u32 of the owner's +12 object
}  // namespace

// (owner, keep byte, width, height) -> 1 when the owner's buffer pair is
// ready: the current pair (+24, +28) becomes the previous one (+16, +20);
// unless kept, a first buffer of the size is made, and a second one (or the
// shared second buffer of the owner's +12 object) when the settings ask for
// it. A buffer that cannot be made answers 0.
u8 RenderBufferPairPrepare(Guest& g, u32 owner, u8 keep, u32 width, u32 height) {
  g.Write<u32>(owner + 16, g.Read<u32>(owner + 24));
  g.Write<u32>(owner + 20, g.Read<u32>(owner + 28));
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  if (keep == 0) {
    const u32 flags = settings != 0 && g.Read<u8>(settings + kSettingsSharedFlags) != 0 ? 2 : 0;
    const u32 first = g.Call(guest::render::routine::CreateRenderSurface, 2u, width, height, flags, 1u, 1u);
    if (first == 0) return 0;
    g.Write<u32>(owner + 24, first);
  }
  const u32 shared = g.Read<u32>(g.Read<u32>(owner + 12) + kSharedSecondBuffer);
  if (shared == 0 && (settings == 0 || g.Read<u8>(settings + kSettingsSecondBuffer) == 0)) return 1;
  if (keep != 0) return 1;
  u32 second = shared;
  if (second == 0) {
    second = g.Call(guest::render::routine::CreateRenderSurface, 0u, width, height, 0u, 4u, 1u);
    if (second == 0) return 0;
  }
  g.Write<u32>(owner + 28, second);
  return 1;
}
GUEST_FUNCTION(0x82125DD0, RenderBufferPairPrepare);

}  // namespace corvale::guest::effects
