#pragma once

#include <array>

#include "guest/kit/kit.h"

// The projection and view matrices of a render view. These bind no guest
// address: the platform front end's cube-face and projection routines and the
// world registry's view update call them by name, so they live in a small
// library of their own (guest_platform_views) that both link.
namespace corvale::guest::platform {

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

namespace title {
inline constexpr u32 kKneg = 0x820019A4;       // float
inline constexpr u32 kViewBasis = 0x824BCDE0;  // 4x4: the renderer's basis matrix
inline constexpr u32 kLaneMask = 0x820017C0;   // 16 bytes ANDed into the view rows
}  // namespace title

namespace address {
// The matrix routines the builders call.
inline constexpr u32 kMat44RowDotNear = 0x820B3720;       // (view) -> 1 for an orthographic view
inline constexpr u32 kPerspectiveExtents = 0x822605A0;    // (view, &n, &f, &l, &r, &t, &b)
inline constexpr u32 kOrthoExtents = 0x82260560;          // (view, &n, &f, &l, &r, &t, &b)
inline constexpr u32 kRigidInverse = 0x820B3360;          // (out, matrix)
inline constexpr u32 kTransformVec4ByMat44 = 0x8209E5A8;  // (out, a, b)
inline constexpr u32 kMat44Multiply = 0x8209E9D0;         // (out, a, b)
}  // namespace address

}  // namespace corvale::guest::platform
