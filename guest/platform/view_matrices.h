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

}  // namespace corvale::guest::platform
