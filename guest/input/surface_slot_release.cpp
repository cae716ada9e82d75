// The release of a render-surface slot's surface: its bytes leave the live
// total, its record goes back to the pool and the slot leaves the ring.
#include "guest/kit/kit.h"
#include "guest/core/ring.h"
#include "guest/input/routines.h"
#include "guest/platform/routines.h"
#include "guest/platform/texture_slots.h"
#include "guest/render/title_data.h"

namespace corvale::guest::input {

namespace {
inline constexpr u32 kSlotPrevious = 8;
inline constexpr u32 kSlotNext = 12;
}  // namespace

// (slot) a slot without a linked surface is left alone. The size taken off
// is the one its acquisition added (the description without flags).
void ReleaseBufferRecord(Guest& g, u32 slot) {
  const u32 record = g.Read<u32>(slot);
  if (record == 0 || g.Read<u32>(slot + kSlotPrevious) == 0 || g.Read<u32>(slot + kSlotNext) == 0) return;
  const platform::RenderTexture& rt = g.At(Ptr<platform::RenderTexture>(record));
  const u32 size = g.Call(guest::platform::routine::SurfaceSetMemorySize, u32{rt.mode}, u32{rt.width}, u32{rt.height},
                          0u, u32{rt.colour_format}, u32{rt.depth_format});
  g.Write<u32>(guest::render::title::kLiveSurfaceBytes, g.Read<u32>(guest::render::title::kLiveSurfaceBytes) - size);
  g.Call(guest::platform::routine::RenderTextureFreeMemory, record);
  g.Write<u32>(slot, 0);
  core::RingUnlink(g, guest::render::title::kLiveHead, slot, core::OffsetLinks<kSlotNext, kSlotPrevious>{});
}
GUEST_FUNCTION(0x821055B8, ReleaseBufferRecord);

}  // namespace corvale::guest::input
