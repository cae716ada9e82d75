// The view-list pass: every view of the frame, last to first, with its
// viewport, its surfaces, its five callback lists between the composer's
// quads, and the frame's state restored after it.
#include <cmath>

#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/render/frame_view_record.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

namespace fv = frame_view_record;

// Both sizes are read from the main surface, and they decide whether a view counts as filling it.
inline constexpr u32 kSurfaceWidth = 748, kSurfaceHeight = 752;

// Offsets into one view record as BuildViewRecord lays it out. The view body starts at +16, so
// +516 and +520 are the body's +500 and +504, and +968, +972, +976 and +984 are argument words
// stored behind it.
inline constexpr u32 kViewCamera = 16, kViewWhole = 20, kViewRangeA = 516, kViewRangeB = 520,
                     kViewOverlay = 968, kViewDepthWord = 972, kViewOptionByte = 976, kViewCoversAll = 984;

inline constexpr u32 kMainHandle = 7, kSecondHandle = 8, kListFlag = 13;  // composer slots

// The object behind the handle that a composer slot writes.
u32 ComposerObject(Guest& g, u32 composer, u32 slot, u32 out) {
  // Every lookup shares the same scratch word, so it is zeroed first: a slot that writes nothing
  // then resolves handle 0 instead of the handle left by the lookup before it.
  g.Write<u32>(out, 0);
  g.CallVirtual(composer, slot, out);
  return core::ResolveHandle(g, g.Read<u32>(out));
}

}  // namespace

// (context, x, y): the two words are the composition quads' position when
// the frame has no second surface.
void RenderViewList(Guest& g, u32 context, u32 x, u32 y) {
  GuestFrame frame(g, 16);
  const u32 out = frame.Locals();
  // Read before the first fill mode call, because this value is needed again for each view, inside
  // run_list and for the final restore.
  const u8 saved_flag = g.Read<u8>(context + offsetof(RenderContext, option_o4));
  g.Call(guest::platform::routine::SetFillMode, context, u8{0});
  g.Call(guest::objects::routine::ForEachLinkedCall, context, g.Read<u32>(context + offsetof(RenderContext, pending_calls)));
  // The head is cleared once its list has run, so the next pass does not run the same calls again.
  g.Write<u32>(context + offsetof(RenderContext, pending_calls), 0);
  // Without a main surface both stay 0, so a view with a non-zero size cannot count as full.
  u32 width = 0, height = 0;
  if (const u32 colour = g.Read<u32>(context + offsetof(RenderContext, main_surface)); colour != 0) {
    width = g.Read<u32>(colour + kSurfaceWidth);
    height = g.Read<u32>(colour + kSurfaceHeight);
  }
  const u32 count = g.Read<u32>(context + fv::kViewCount);
  const u32 views = g.Read<u32>(context + fv::kViews);
  // The test comes before the decrement, so the unsigned index never wraps inside the body: a
  // count of 3 visits 2, 1, 0 and a count of 0 visits nothing.
  for (u32 i = count; i-- > 0;) {
    const u32 v = views + fv::kViewSize * i;
    const u32 previous_view = g.Read<u32>(context + offsetof(RenderContext, current_view));
    g.Write<u32>(context + offsetof(RenderContext, current_view), v);
    g.Write<u32>(v + kViewWhole, g.Read<u32>(v + kViewCoversAll));
    for (u32 at = 0; at < 16; at += 4) g.Write<u32>(context + offsetof(RenderContext, own_viewport) + at, g.Read<u32>(v + at));
    g.Call(guest::platform::routine::ApplyA, context, v, 0u);
    g.Call(guest::platform::routine::ApplyB, context, v, 0u);
    const u32 vw = g.Read<u32>(v + 8), vh = g.Read<u32>(v + 12);
    // Needs the word to be exactly 1 and both sizes to match. With a 1280 x 720 surface, a 1280 x
    // 720 view gives 1 and a 640 x 720 view gives 0. The viewport's origin is not compared.
    const u8 full = g.Read<u32>(v + kViewCoversAll) == 1 && vw == width && vh == height ? 1 : 0;
    g.Call(guest::platform::routine::SetFillMode, context, saved_flag);
    // Put back after the if block, so a view whose preparation returns 0 restores it too.
    const u8 saved_option = g.Read<u8>(context + offsetof(RenderContext, stencil_select));
    g.Write<u8>(context + offsetof(RenderContext, stencil_select), g.Read<u8>(v + kViewOptionByte));
    if (g.Call(guest::effects::routine::RenderBufferPairPrepare, context, full, vw, vh) != 0) {
      const u32 composer = g.Read<u32>(context + offsetof(RenderContext, option_o1));
      g.Call(guest::platform::routine::RenderTextureBeginPass, context, g.Read<u32>(context + offsetof(RenderContext, main_surface)), 0u, 1u, 1u, 1u,
             g.Read<u32>(context + offsetof(RenderContext, option_o3)), v);
      // The first list alone draws into the main surface, under the caller's fill mode; the others
      // run after this pass has ended.
      g.Call(guest::objects::routine::ForEachLinkedCall, context, g.Read<u32>(v + fv::kViewListHeads));
      g.Call(guest::platform::routine::RenderTextureEndRender, context, g.Read<u32>(context + offsetof(RenderContext, main_surface)), 0u);
      const u32 second = g.Read<u32>(context + offsetof(RenderContext, second_surface));
      // This choice must match the one at the end of the view: a second surface is begun here and
      // ended there with the same depth word, otherwise the current render texture is released.
      if (second == 0) {
        g.Call(guest::effects::routine::CreateViewDepthSurface, v);
      } else {
        g.Call(guest::platform::routine::RenderTextureBeginPass, context, second, g.Read<u32>(v + kViewDepthWord), 1u, 1u, 0u, 0u, v);
      }
      g.Call(guest::platform::routine::SetFillMode, context, u8{0});
      const u32 a5 = second == 0 ? x : 0, a6 = second == 0 ? y : 0;
      if (ComposerObject(g, composer, kMainHandle, out) != 0) {
        const u32 o = ComposerObject(g, composer, kMainHandle, out);
        g.Call(guest::render::routine::DrawTargetRectQuad, context, v + kViewCamera, o, v, a5, a6, full);
      } else {
        // Eight register words and the clear depth in f1.
        g.ctx.f[1] = g.Read<float>(guest::core::title::kFloatOne);
        g.CallAt(AddressOf(guest::platform::routine::ClearRenderTargets), context, u8{1}, u8{1}, u8{1}, u8{0}, 0u, u8{0}, v);
      }
      const auto run_list = [&](u32 head) {
        // A saved flag of 0 gives 1 without asking the composer. Otherwise its answer, asked anew
        // for each list, is reduced to 0 or 1.
        const u8 flag = saved_flag == 0 ? 1 : (g.CallVirtual<u8>(composer, kListFlag) != 0 ? 1 : 0);
        g.Call(guest::platform::routine::SetFillMode, context, flag);
        g.Call(guest::objects::routine::ForEachLinkedCall, context, g.Read<u32>(v + head));
        // Back to 0 after each list, since the quads drawn between lists rely on it.
        g.Call(guest::platform::routine::SetFillMode, context, u8{0});
      };
      run_list(fv::kViewListHeads + 4);
      const float range_a = g.Read<float>(v + kViewRangeA), range_b = g.Read<float>(v + kViewRangeB);
      // Equal ends skip the second quad; a NaN at either end compares unequal and draws it.
      if (!(range_a == range_b)) {
        const u32 o2 = ComposerObject(g, composer, kSecondHandle, out);
        g.Call(guest::render::routine::DrawTargetRectQuad, context, v + kViewCamera, o2, v, a5, a6, full);
      }
      // Starts at 2 because lists 0 and 1 have already run; the heads lie 4 bytes apart.
      for (u32 list = 2; list < fv::kEntriesPerView; ++list) run_list(fv::kViewListHeads + 4 * list);
      if (second == 0) {
        g.CallAt(AddressOf(guest::platform::routine::ReleaseCurrentRenderTexture), context);
      } else {
        g.Call(guest::platform::routine::RenderTextureEndRender, context, second, g.Read<u32>(v + kViewDepthWord));
        // Tested only when there is a second surface, and drawn after that surface's pass has
        // ended.
        if (g.Read<u32>(v + kViewOverlay) != 0) {
          const u32 o3 = core::ResolveHandle(g, g.Read<u32>(g.Read<u32>(guest::core::title::kSceneServices) + 224));
          g.Call(guest::render::routine::DrawTargetRectQuad, context, v + kViewCamera, o3, v, x, y, full);
        }
      }
      g.Call(guest::world::routine::EndViewSurfaces, context, full);
      g.Write<u32>(context + offsetof(RenderContext, current_view), previous_view);
    }
    g.Write<u8>(context + offsetof(RenderContext, stencil_select), saved_option);
  }
  g.Call(guest::platform::routine::SetFillMode, context, saved_flag);
}
GUEST_FUNCTION(0x82151290, RenderViewList);

}  // namespace corvale::guest::render
