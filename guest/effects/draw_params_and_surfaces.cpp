// Two render-side steps of the effect definitions: a scene object's parameter
// source applied before an item is drawn, and the creation of a render-surface
// record from the surface pool.
#include "guest/core/objects.h"
#include "guest/effects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {

namespace {
// The routine that does the work is read by the render objects as a shape
// query of a mesh hierarchy; this step hands it (item, object, parameter
// source, object + 128, draw context, 0, 1) all the same.
void ApplyObjectParams(Guest& g, u32 item, u32 object, u32 draw_context, u32 apply) {
  if ((g.Read<u32>(item + 136) & 0x101u) != 0) return;
  const u32 holder = g.Read<u32>(object + 240);
  if (holder == 0) return;
  const u32 params = core::ResolveHandle(g, g.Read<u32>(holder + 88));
  if (params == 0) return;
  const u32 source = g.Read<u32>(params + 420);
  if (source == 0) return;
  if ((g.Read<u16>(object + 200) & 0x4u) != 0) g.CallVirtual<u32>(object, 26);
  g.CallAt(apply, item, object, source, object + 128, draw_context, 0u, 1u);
}
}  // namespace

void ApplyObjectParamsA(Guest& g, u32 item, u32 object, u32 draw_context) {
  ApplyObjectParams(g, item, object, draw_context, AddressOf(guest::render::routine::QueryTreeShapeA));
}
GUEST_FUNCTION(0x82122BF8, ApplyObjectParamsA);
void ApplyObjectParamsB(Guest& g, u32 item, u32 object, u32 draw_context) {
  ApplyObjectParams(g, item, object, draw_context, AddressOf(guest::render::routine::QueryTreeShapeB));
}
GUEST_FUNCTION(0x82122CC8, ApplyObjectParamsB);

// ---------------------------------------------------------------------------
// Render-surface records

// A record of the surface pool described by the arguments, its surface made;
// 0 when the pool has no free record or the surface cannot be made (the
// record is then released).
u32 RenderSurfaceRecordCreate(Guest& g, u32 kind, u32 width, u32 height, u8 flag, u32 p4, u32 p5) {
  const u32 size = g.Call(guest::platform::routine::SurfaceSetMemorySize, kind, width, height, flag != 0 ? 2u : 0u, p4, p5);
  const u32 record = g.Call(guest::effects::routine::RenderSurfacePoolAllocate, 4096u, u8{0});
  if (record == 0) return 0;
  g.Write<u8>(record + 744, flag);
  g.Write<u32>(record + 748, width);
  g.Write<u32>(record + 752, height);
  g.Write<u32>(record + 756, p4);
  g.Write<u32>(record + 760, p5);
  g.Write<u32>(record + 764, kind);
  g.Write<u32>(record + 768, 0);
  g.Write<u8>(record + 772, 0);
  if (g.Call(guest::platform::routine::RenderTextureCreateTextures, record, size, 0u) == 0) {
    g.Call(guest::platform::routine::RenderTextureFreeMemory, record);
    return 0;
  }
  return record;
}
GUEST_FUNCTION(0x821214D0, RenderSurfaceRecordCreate);

}  // namespace corvale::guest::effects
