// Begin and finish of an off-screen view pass: the object's colour surface
// bound with a square viewport and cleared, or refilled from the entry's
// previous image through a target effect pass; finished, it is resolved.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/render/render_context.h"
#include "guest/render/view_matrices.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kPlanarMaterial = 440;
inline constexpr u32 kCubeMaterial = 444;
inline constexpr u32 kSurfaceWidth = 748;
inline constexpr u32 kSurfaceHeight = 752;
inline constexpr u32 kTargetEntries = 556;  // four 16-byte entries {surface, -, ring link, ring link}
inline constexpr u32 kEntrySize = 16;
inline constexpr u32 kCubeEntrySlot = 48;
inline constexpr u32 kFeedbackMode = 4;

void WriteWords(Guest& g, u32 at, std::initializer_list<u32> words) {
  for (const u32 w : words) {
    g.Write<u32>(at, w);
    at += 4;
  }
}

}  // namespace

// (-, context, word, cube byte, entry surface, cube word): draws the entry's
// previous image into the bound surface, naming that surface in the global
// for the pass's duration.
void Class90ApplyTargetEffect(Guest& g, u32, u32 context, u32 word, u32 cube, u32 surface, u32 cube_word) {
  g.Write<u32>(guest::core::title::kScreenTextureA, surface);
  GuestFrame frame(g, 32);
  const u32 rect = frame.Locals(), bias = rect + 16, scale = rect + 24;
  WriteWords(g, rect, {0u, 0u, g.Read<u32>(surface + kSurfaceWidth), g.Read<u32>(surface + kSurfaceHeight)});
  const u32 services = g.Read<u32>(guest::core::title::kSceneServices);
  if ((cube & 0xFF) == 0) {
    const u32 material = core::ResolveHandle(g, g.Read<u32>(services + kPlanarMaterial));
    const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero), k1 = g.Read<u32>(guest::core::title::kFloatOne);
    WriteWords(g, scale, {k1, k1});
    WriteWords(g, bias, {k0, k0});
    g.Call(guest::render::routine::DrawQueuedScreenQuad, context, word, material, rect, bias, scale);
  } else {
    const u32 material = core::ResolveHandle(g, g.Read<u32>(services + kCubeMaterial));
    g.Call(guest::render::routine::DrawQueuedCubeFaceQuad, context, 0u, material, cube_word, rect);
  }
  g.Write<u32>(guest::core::title::kScreenTextureA, 0);
}
GUEST_FUNCTION(0x8214AC68, Class90ApplyTargetEffect);

// (object, context, word, begin byte, mode, entry index, finish word, edge;
// stack: camera view, colour surface) -> 1 when the colour surface exists.
u32 Class90BeginViewPass(Guest& g, u32 object, u32 context, u32 word, u32 begin, u32 mode, u32 index,
                         u32 finish_word, u32 edge) {
  const u32 surface = g.Read<u32>(g.ctx.r1.u32 + 92);
  if (surface == 0) return 0;
  if ((begin & 0xFF) == 0) {
    g.Call(guest::platform::routine::RenderTextureEndRender, context, surface, finish_word);
    return 1;
  }
  GuestFrame frame(g, 16);
  const u32 viewport = frame.Locals();
  WriteWords(g, viewport, {0u, 0u, edge, edge});
  const u32 entry = object + kTargetEntries + kEntrySize * index;
  const bool feedback = mode == kFeedbackMode && g.Read<u32>(entry) != 0 && g.Read<u32>(entry + 8) != 0 &&
                        g.Read<u32>(entry + 12) != 0;
  const u32 clear = feedback ? 0u : 1u;
  g.Call(guest::platform::routine::RenderTextureBeginPass, context, surface, 0u, clear, clear, 0u, 0xFFFFFFFFu, viewport);
  if (feedback) {
    const u32 cube = g.CallVirtual<u32>(object, kCubeEntrySlot, index) & 0xFF;
    g.Call(guest::render::routine::Class90ApplyTargetEffect, object, context, word, cube, g.Read<u32>(entry), finish_word);
  }
  return 1;
}
GUEST_FUNCTION(0x8214AD80, Class90BeginViewPass);

u32 CallFamilyViewPass(Guest& g, const u32 (&r)[8], u32 camera, u32 surface) {
  GuestFrame frame(g, 0);
  g.Write<u32>(frame.StackPointer() + 84, camera);
  g.Write<u32>(frame.StackPointer() + 92, surface);
  return g.Call(guest::render::routine::Class90BeginViewPass, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
}

}  // namespace corvale::guest::render
