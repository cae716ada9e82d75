#pragma once

#include "guest/kit/types.h"
#include "guest/kit/routine.h"

namespace corvale::guest::math::title {

GUEST_TITLE_DATA(kMathConstHalfVector, 0x82000A00);
GUEST_TITLE_DATA(kMathConstAngleFactor, 0x820019B4);
GUEST_TITLE_DATA(kMathConstSixth, 0x82003E90);
GUEST_TITLE_DATA(kMathConstSix, 0x820065D0);
GUEST_TITLE_DATA(kMathConstRandomAngleScale, 0x82006964);
GUEST_TITLE_DATA(kMathSignMask, 0x82018380);
GUEST_TITLE_DATA(kQuatNegateMask, 0x820183B0);
GUEST_TITLE_DATA(kCofactorControlA, 0x82018480);
GUEST_TITLE_DATA(kCofactorControlB, 0x82018490);
GUEST_TITLE_DATA(kBoxEdgeTable, 0x824193B4);
GUEST_TITLE_DATA(kStaticIdentityRows, 0x824CF5C0);
GUEST_TITLE_DATA(kStaticIdentityGuard, 0x824CF5F0);

}  // namespace corvale::guest::math::title

// Title data that the math library reads at fixed guest addresses: float
// constants, 16-byte vectors and permute controls, the box edge table, and
// the library's own static data. Their values come with the title image.
namespace corvale::guest::math {

// ---- Float constants --------------------------------------------------------

// ---- Vectors and permute controls -------------------------------------------

// Controls that replicate element 0, 1, 2 (and 3) of a vector into every lane.
inline constexpr u32 SplatControlA[3] = {0x820017e0, 0x820017f0, 0x82001800};
inline constexpr u32 SplatControlB[3] = {0x82001810, 0x82001820, 0x82001830};
inline constexpr u32 SplatControlC[4] = {0x82001840, 0x82001850, 0x82001860, 0x82001870};
inline constexpr u32 SplatControlD[3] = {0x820183e0, 0x820183f0, 0x82018400};
inline constexpr u32 SplatControlE[3] = {0x82018410, 0x82018420, 0x82018430};

inline constexpr u32 kBoxEdgeCount = 12;

// ---- The library's static data ----------------------------------------------

}  // namespace corvale::guest::math
