#pragma once

#include "guest/kit/kit.h"
#include "guest/render/render_context.h"

// Render-state presets: a title-level choice (cull mode, blend mode, colour
// write, depth offset, scene and overlay stencil set-up) turned into the
// graphics library's state values; and the viewport matrix.
namespace corvale::guest::platform {

void SetCullMode(Guest& g, u32 context, u32 mode);
void SetBlendMode(Guest& g, u32 context, u32 mode);
void SetColorWrite(Guest& g, u32 context, u8 rgb, u8 alpha);
void SetDepthOffset(Guest& g, u32 context, u8 on, float a, float b);
void SetDepthOffsetScaled(Guest& g, u32 context, u8 on, float a, float b, float near, float far);
void SetDepthOffsetFromSettings(Guest& g, u32 context, u8 on, float near, float far);
void SetSceneStates(Guest& g);
void SetOverlayStates(Guest& g);
// rect: {x, y, width, height} as s32; out: 16 floats, row-major.
void BuildViewportMatrix(Guest& g, u32 rect, u32 out);
// (frustum record, orthographic byte, out) -> out: the scale and depth terms
// of a projection from the math library's extents of the record.
u32 BuildProjectionMatrix(Guest& g, u32 source, u8 orthographic, u32 out);

}  // namespace corvale::guest::platform
