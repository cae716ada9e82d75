#pragma once

#include <array>

#include "guest/kit/kit.h"

// Clearing the bound render targets, the depth-bias selection of the render
// context, the axis basis of a cube-map face, and the projection and view
// matrices of a render view.
namespace corvale::guest::platform {

void ClearRenderTargets(Guest& g, u32 context, u8 clear_colour, u8 clear_depth, u8 clear_stencil, u32 colour,
                        float depth, u8 stencil, u32 rect);
void SelectDepthBiasA(Guest& g, u32 object, u32 context, u8 enable);
void SelectDepthBiasB(Guest& g, u32 object, u32 context, u8 enable);
// rows: three 16-byte rows (lanes 0-2 written); offset: a 16-byte vector
// (lanes 0-2 written); a face outside 0-5 writes nothing.
void CubeFaceBasis(Guest& g, u32 face, u32 rows, u32 offset, s32 size);
// The six extents of a frustum record (near, far, left, right, top, bottom)
// from the math library's kernel of the kind asked for.
std::array<float, 6> FrustumExtents(Guest& g, u32 source, bool orthographic);
// (view, out): the 64-byte projection of a view's frustum, perspective or
// orthographic as the view's row test says, off-centre; every element not
// named is written as the all-zero pattern.
void BuildProjection(Guest& g, u32 view, u32 out);
// (source, other, out, scratch): scratch = the rigid inverse of source
// carried into the renderer's basis, lanes masked, fourth column (K0, K0, K0,
// K1); out = scratch x other.
void BuildViewMatrix(Guest& g, u32 source, u32 other, u32 out, u32 scratch);

namespace render_context {
inline constexpr u32 kDepthBiasEnable = 18265;  // u8
inline constexpr u32 kDepthBiasA = 18268;       // two floats
inline constexpr u32 kDepthBiasB = 18276;       // two floats
}  // namespace render_context

namespace title {
inline constexpr u32 kDepthBias1 = 0x82001D20;  // float
inline constexpr u32 kDepthBias2 = 0x820032D0;  // float
inline constexpr u32 kKneg = 0x820019A4;        // float
inline constexpr u32 kViewBasis = 0x824BCDE0;   // 4x4: the renderer's basis matrix
inline constexpr u32 kLaneMask = 0x820017C0;    // 16 bytes ANDed into the view rows
}  // namespace title

namespace address {
inline constexpr u32 kClearRenderTargets = 0x820E0478;
inline constexpr u32 kCubeFaceBasis = 0x820E07C0;
inline constexpr u32 kSelectDepthBiasA = 0x820B0920;  // (object, context, enable)
inline constexpr u32 kSelectDepthBiasB = 0x820B0978;
// The matrix routines the builders call.
inline constexpr u32 kMat44RowDotNear = 0x820B3720;           // (view) -> 1 for an orthographic view
inline constexpr u32 kPerspectiveExtents = 0x822605A0;        // (view, &n, &f, &l, &r, &t, &b)
inline constexpr u32 kOrthoExtents = 0x82260560;              // (view, &n, &f, &l, &r, &t, &b)
inline constexpr u32 kRigidInverse = 0x820B3360;              // (out, matrix)
inline constexpr u32 kTransformVec4ByMat44 = 0x8209E5A8;      // (out, a, b)
inline constexpr u32 kMat44Multiply = 0x8209E9D0;             // (out, a, b)
}  // namespace address

}  // namespace corvale::guest::platform
