// The view-target helpers the cube and view-target passes call (a record's
// target kept, made and released through the render-surface slots'
// routines), and the cube face's depth-reconstruction constants.
#include "guest/render/view_targets.h"

#include <cmath>

#include "guest/objects/objects.h"
#include "guest/render/render_context.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render::view_targets {

namespace {
inline constexpr u32 kLinkNext = 8, kLinkPrevious = 12;
inline constexpr u32 kDefinition = 240;  // its slot 19 answers the number of views
inline constexpr u32 kSlotViewCount = 19;
inline constexpr u32 kFirstTargets = 620;
inline constexpr u32 kViewTargetWords = 18768;
inline constexpr u32 kSineRow = 18560;
inline constexpr u32 kDepthConstants = 19328;

}  // namespace

bool TargetComplete(const Guest& g, u32 record) {
  return g.Read<u32>(record) != 0 && g.Read<u32>(record + kLinkNext) != 0 && g.Read<u32>(record + kLinkPrevious) != 0;
}

void ReleaseViewTarget(Guest& g, u32 record) { g.Call(guest::render::routine::SurfaceCacheEntryRelease, record); }

u32 EnsureSlotRenderTarget(Guest& g, u32 record, u32 kind, u32 width, u32 height, u32 flags, u32 colour, u32 depth) {
  return g.Call(guest::effects::routine::RenderSurfaceSlotAcquire, record, kind, width, height, flags, colour, depth);
}

TargetDesc QueryPassTargetDesc(const Guest& g, u32 pass) {
  TargetDesc d;
  // Every field of d starts at zero, so a pass of another kind, or a null shared target, yields an
  // all-zero description rather than a failure.
  if (g.Read<u32>(pass + 120) != 2) return d;
  // RenderViewTargetFaces stores its finished target in this word around the consumer's calls and
  // zeroes it afterwards; a pass that asks outside that span can find zero and gets the empty
  // description.
  const u32 shared = g.Read<u32>(guest::core::title::kScreenTextureB);
  if (shared == 0) return d;
  d.edge = g.Read<u32>(shared + kWidth);
  d.second = g.Read<u32>(shared + kHeight);
  d.colour = g.Read<u32>(shared + kColourWord);
  d.depth = g.Read<u32>(shared + kDepthWord);
  return d;
}

void StoreViewTargetWords(Guest& g, u32 object, u32 context, u32 view) {
  const u32 definition = g.Read<u32>(object + kDefinition);
  const s32 views = g.CallVirtual<s32>(definition, kSlotViewCount);
  // The count is signed and read once: zero or less stores nothing, and words beyond the count
  // keep what they held.
  for (s32 i = 0; i < views; ++i) {
    const u32 record = object + kFirstTargets + 16 * static_cast<u32>(i);
    const bool asked = g.CallAt<s32>(AddressOf(guest::objects::routine::QueryThroughVirtuals), object, i, view) != 0;
    // Zero replaces an earlier target when the view is not asked for or its record lacks a link,
    // so this store does not leave an old target named. View 2 reads the record at object +652 and
    // writes context +18776.
    g.Write<u32>(context + kViewTargetWords + 4 * static_cast<u32>(i),
                 asked && TargetComplete(g, record) ? g.Read<u32>(record) : 0u);
  }
}

void StoreSineParam(Guest& g, u32 context, float angle) {
  // The scale turns the angle in degrees into radians for the runtime's sine.
  const float x = angle * g.Read<float>(guest::render::title::kKA);
  const float k0 = g.Read<float>(guest::core::title::kFloatZero);
  g.Write<float>(context + kSineRow, static_cast<float>(g.Call(guest::console::routine::Sine, static_cast<double>(x))));
  for (u32 l = 1; l < 4; ++l) g.Write<float>(context + kSineRow + 4 * l, k0);
}


// far must differ from the title's near, since both h and the +8 word divide by far - near. With
// near 1 and far 101, h is 0.01, +12 becomes 0.01, +8 becomes 1.01 - 0.01 = 1, +4 becomes 1/101
// less the bias, and +0 ends at 0.01.
void StoreCubeDepthConstants(Guest& g, u32 context, float far) {
  const float near = g.Read<float>(guest::core::title::kCubeNear), one = g.Read<float>(guest::core::title::kFloatOne);
  const float h = one / (far - near);
  const u32 z = context + kDepthConstants;
  g.Write<float>(z + 4, one / far - g.Read<float>(guest::core::title::kCubeDepthBias));
  // This word is stored before +0 because p below reads it back; moving the store down would feed
  // p a stale value.
  g.Write<float>(z + 12, h * near);
  g.Write<float>(z + 8, far / ((far - near) * near) - h);
  // h far - h near in one fused step against the stored h near.
  const float p = qel::FusedMultiplyAdd(h, far, -g.Read<float>(z + 12));
  g.Write<float>(z, h * p);
}

}  // namespace corvale::guest::render::view_targets
