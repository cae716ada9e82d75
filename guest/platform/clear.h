#pragma once

#include "guest/kit/kit.h"
#include "guest/render/render_context.h"
#include "guest/platform/view_matrices.h"

// Clearing the bound render targets, the depth-bias selection of the render
// context and the axis basis of a cube-map face (the projection and view
// matrices of a render view are in view_matrices.h).
namespace corvale::guest::platform {

void ClearRenderTargets(Guest& g, u32 context, u8 clear_colour, u8 clear_depth, u8 clear_stencil, u32 colour,
                        float depth, u8 stencil, u32 rect);
void SelectDepthBiasA(Guest& g, u32 object, u32 context, u8 enable);
void SelectDepthBiasB(Guest& g, u32 object, u32 context, u8 enable);
// rows: three 16-byte rows (lanes 0-2 written); offset: a 16-byte vector
// (lanes 0-2 written); a face outside 0-5 writes nothing.
void CubeFaceBasis(Guest& g, u32 face, u32 rows, u32 offset, s32 size);

}  // namespace corvale::guest::platform
