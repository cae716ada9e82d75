// A render buffer made in a slot of the render-buffer pool: its memory block,
// its recorded description and the platform's buffer over that memory.
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/effects/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/texture_slots.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

// (kind, width, height, flags, format index, type index) -> the slot holding
// the new buffer, or 0: no free slot, no memory, or the platform could not
// build the buffer (the slot's memory is then handed back). Flag bit 0 picks
// the memory pool, bit 1 is kept as the split-sample byte.
u32 CreateRenderSurface(Guest& g, u32 kind, u32 width, u32 height, u32 flags, u32 format, u32 type) {
  const u32 size = g.Call(guest::platform::routine::SurfaceSetMemorySize, kind, width, height, flags, format, type);
  const u32 slot = g.Call(guest::effects::routine::RenderSurfacePoolAllocate, size, static_cast<u8>(flags & 1));
  if (slot == 0) return 0;
  platform::RenderTexture& rt = g.At(Ptr<platform::RenderTexture>(slot));
  const u32 block = rt.memory_block;
  if (block == 0) return 0;
  rt.width = width;
  rt.height = height;
  rt.mode = kind;
  rt.colour_format = format;
  rt.depth_format = type;
  rt.split_sample = static_cast<u8>((flags >> 1) & 1);
  rt.pool = static_cast<u8>(flags & 1);
  rt.sixth = flags;
  // The block record is {start, alignment}. The title divides by the
  // alignment to round the start up; a block without one is refused here.
  const u32 start = g.Read<u32>(block), alignment = g.Read<u32>(block + 4);
  if (alignment == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a render buffer's memory block at {:08X} has no alignment; no buffer made", block);
    g.Call(guest::platform::routine::RenderTextureFreeMemory, slot);
    return 0;
  }
  const u32 memory = (start + alignment - 1) / alignment * alignment;
  if (g.Call(guest::platform::routine::RenderTextureCreateTextures, slot, size, memory) == 0) {
    g.Call(guest::platform::routine::RenderTextureFreeMemory, slot);
    return 0;
  }
  return slot;
}
GUEST_FUNCTION(0x82121578, CreateRenderSurface);

}  // namespace corvale::guest::render
