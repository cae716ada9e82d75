// The two-surface feedback pass: a value kept from frame to frame in two
// 1x1 surfaces, each frame rendered from A into B and back into A.
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

inline constexpr u32 kActive = 92;
inline constexpr u32 kFirstQueue = 108;   // object handles of the two passes' queues
inline constexpr u32 kSecondQueue = 112;
inline constexpr u32 kSurfaceA = 116;
inline constexpr u32 kSurfaceB = 120;
inline constexpr u32 kInputSurface = 0x4A7C;  // render context: what the next pass reads

u32 CreateSurface(Guest& g) { return g.Call(guest::render::routine::CreateRenderSurface, 0u, 1u, 1u, 0u, 4u, 0u); }

}  // namespace

// (object, context)
void RenderTwoSurfaceFeedback(Guest& g, u32 object, u32 context) {
  if (g.Read<u32>(object + kActive) == 0) return;
  GuestFrame frame(g, 32);
  // The 32 bytes split into a four-word rectangle covering the single texel and two float pairs,
  // (0, 0) and (1, 1).
  const u32 rect = frame.Locals(), low = rect + 16, high = rect + 24;
  g.Write<u32>(rect, 0);
  g.Write<u32>(rect + 4, 0);
  g.Write<u32>(rect + 8, 1);
  g.Write<u32>(rect + 12, 1);
  for (u32 l = 0; l < 2; ++l) {
    g.Write<u32>(low + 4 * l, g.Read<u32>(guest::core::title::kFloatZero));
    g.Write<u32>(high + 4 * l, g.Read<u32>(guest::core::title::kFloatOne));
  }
  if (g.Read<u32>(object + kSurfaceA) == 0) {
    const u32 a = CreateSurface(g);
    g.Write<u32>(object + kSurfaceA, a);
    // A is read before anything has been drawn into it, so a new A first goes through a begin and
    // end with no draw between. B needs none, as the first pass renders into it before the second
    // reads it.
    if (a != 0) {
      g.Call(guest::platform::routine::RenderTextureBeginPass, context, a, 0u, 1u, 0u, 0u, 0u, rect);
      g.Call(guest::platform::routine::RenderTextureEndRender, context, a, 0u);
    }
  }
  if (g.Read<u32>(object + kSurfaceB) == 0) g.Write<u32>(object + kSurfaceB, CreateSurface(g));
  const u32 a = g.Read<u32>(object + kSurfaceA), b = g.Read<u32>(object + kSurfaceB);
  // A failed creation leaves 0 in its word, so the next active call tries again, while a surface
  // that was made is kept.
  if (a == 0 || b == 0) return;
  const u32 stacked = frame.StackPointer() + 84;
  const auto pass = [&](u32 input, u32 target, u32 queue_handle) {
    g.Write<u32>(context + kInputSurface, input);
    g.Call(guest::platform::routine::RenderTextureBeginPass, context, target, 0u, 1u, 0u, 0u, 0u, rect);
    // The call below fills the eight argument registers, so the ninth argument goes through the
    // stack. It is written after the begin call because a callee may reuse that area.
    g.Write<u32>(stacked, high);
    const u32 queue = core::ResolveHandle(g, g.Read<u32>(object + queue_handle));
    g.Call(guest::render::routine::DrawQueuedQuad, object, context, queue, 1u, 1u, 1u, 1u, low);
    g.Call(guest::platform::routine::RenderTextureEndRender, context, target, 0u);
  };
  // The order carries the value: B is made from the A of the last frame, then A from the new B,
  // ready for the next frame. Neither pass reads the surface it renders into.
  pass(a, b, kFirstQueue);
  pass(b, a, kSecondQueue);
}
GUEST_FUNCTION(0x8214E2A0, RenderTwoSurfaceFeedback);

}  // namespace corvale::guest::render
