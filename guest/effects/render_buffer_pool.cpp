// The pool of render-buffer slots: 512 platform render textures, a slot free
// while it holds no memory block; and the creation of the view's depth buffer
// bound as the current render texture.
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/texture_slots.h"
#include "guest/platform/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {

namespace {
inline constexpr u32 kSlotCount = 512;
inline constexpr u32 kSlotStride = 788;
}  // namespace

// (byte size, pool choice) -> the first slot without a memory block, given a
// block of the size from pool A (choice non-zero) or pool B when the size is
// positive; 0 when every slot is in use. The slot is answered even when its
// block could not be had (its memory word stays 0).
u32 RenderSurfacePoolAllocate(Guest& g, u32 size, u8 choice) {
  if (g.Read<u32>(guest::platform::title::kSurfacePoolA) == 0 ||
      g.Read<u32>(guest::platform::title::kSurfacePoolB) == 0) {
    g.Call(guest::platform::routine::RenderTextureMemoryInit);
  }
  for (u32 i = 0; i < kSlotCount; ++i) {
    const u32 slot = guest::effects::title::kRenderBufferSlots + kSlotStride * i;
    if (g.At(Ptr<platform::RenderTexture>(slot)).memory_block != 0) continue;
    if (static_cast<s32>(size) > 0) {
      const u32 pool = choice != 0 ? guest::platform::title::kPoolA : guest::platform::title::kPoolB;
      const u32 block = g.Call(guest::render::routine::BlockPoolAlloc, pool, size, 0u);
      g.At(Ptr<platform::RenderTexture>(slot)).memory_block = block;
    }
    return slot;
  }
  return 0;
}
GUEST_FUNCTION(0x82121420, RenderSurfacePoolAllocate);

// (description: +8 width, +12 height) a depth buffer of the view's size made
// and bound as the current render texture. When none can be made the current
// word holds 0 and nothing is bound.
void CreateViewDepthSurface(Guest& g, u32 description) {
  const u32 width = g.Read<u32>(description + 8), height = g.Read<u32>(description + 12);
  const u32 slot = g.Call(guest::effects::routine::RenderSurfaceRecordCreate, 0u, width, height, u8{0}, 1u, 1u);
  g.Write<u32>(guest::platform::title::kCurrentRenderTexture, slot);
  if (slot == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: no render buffer for the view's depth ({}x{}); nothing bound", width, height);
    return;
  }
  const platform::RenderTexture& rt = g.At(Ptr<platform::RenderTexture>(slot));
  const u32 format = rt.colour_format, type = rt.depth_format;
  g.Call(guest::platform::routine::RenderTextureLayoutEdram, slot, static_cast<s32>(static_cast<u32>(rt.width)),
         static_cast<s32>(static_cast<u32>(rt.height)), 1u, guest::platform::title::kColourTargetCodes + 4 * format,
         g.Read<u32>(guest::platform::title::kDepthFormats + 4 * type));
}
GUEST_FUNCTION(0x82121630, CreateViewDepthSurface);

}  // namespace corvale::guest::effects
