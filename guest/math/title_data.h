#pragma once

#include "guest/kit/types.h"

// Title data that the math library reads at fixed guest addresses: float
// constants, 16-byte vectors and permute controls, the box edge table, and
// the library's own static data. Their values come with the title image.
namespace corvale::guest::math {

// ---- Float constants --------------------------------------------------------

inline constexpr u32 MathConstHalf = 0x82000a08;
inline constexpr u32 MathConstZero = 0x82000a0c;
inline constexpr u32 MathConstOne = 0x82000a10;
inline constexpr u32 MathConstMinusOne = 0x820019a4;
inline constexpr u32 MathConstThree = 0x820019a8;
inline constexpr u32 MathConstTwo = 0x820019ac;
// Multiplies radians into the title's angle unit.
inline constexpr u32 MathConstInvAngleFactor = 0x820019b0;
// Multiplies an angle in the title's unit into radians.
inline constexpr u32 MathConstAngleFactor = 0x820019b4;
// A heading not greater than the threshold has the wrap added.
inline constexpr u32 MathConstHeadingThreshold = 0x820019b8;
inline constexpr u32 MathConstHeadingWrap = 0x820019bc;
// The empty box's minimum (very large) and maximum (its negative); also the
// initial far and near distances of the slab tests.
inline constexpr u32 MathConstBoxEmptyMin = 0x820019cc;
inline constexpr u32 MathConstBoxEmptyMax = 0x82003304;
// How close a direction's z must be to +-1 for the frame builder to change
// its reference axis.
inline constexpr u32 MathConstAxisTolerance = 0x82001a38;
inline constexpr u32 MathConstUnitToByte = 0x82001a3c;
inline constexpr u32 MathConstByteToUnit = 0x82001a40;
// The small-angle threshold of the quaternion blend and the limit on how far
// a sweep may point away from a box face.
inline constexpr u32 MathConstTolerance = 0x82001f24;
inline constexpr u32 MathConstAxisAngleFactor = 0x82001f28;
// Determinant, root, pole and touching tolerance.
inline constexpr u32 MathConstEpsilon = 0x820023fc;
inline constexpr u32 MathConstFour = 0x8200275c;
// The length used for an unbounded ray.
inline constexpr u32 MathConstFarDistance = 0x82003308;
// The determinant of a back-facing triangle must lie below it.
inline constexpr u32 MathConstBackFaceLimit = 0x82003650;
inline constexpr u32 MathConstSixth = 0x82003e90;
// The magnitude of pitch at which the roll comes from the other elements.
inline constexpr u32 MathConstPoleAngle = 0x82004444;
// How far a sweep may point away from a triangle's front.
inline constexpr u32 MathConstApproachTriangle = 0x820052f0;
inline constexpr u32 MathConstSix = 0x820065d0;
// Turns a random 32-bit integer into an azimuth in the title's angle unit.
inline constexpr u32 MathConstRandomAngleScale = 0x82006964;

// ---- Vectors and permute controls -------------------------------------------

// A vector whose element 2 is the halving factor of the box centres. Its
// elements 2 and 3 are MathConstHalf and MathConstZero.
inline constexpr u32 MathConstHalfVector = 0x82000a00;
// The sign bit of every element: XOR negates, AND with its complement takes
// the magnitude.
inline constexpr u32 MathSignMask = 0x82018380;
inline constexpr u32 QuatNegateMask = 0x820183b0;

// Controls that replicate element 0, 1, 2 (and 3) of a vector into every lane.
inline constexpr u32 SplatControlA[3] = {0x820017e0, 0x820017f0, 0x82001800};
inline constexpr u32 SplatControlB[3] = {0x82001810, 0x82001820, 0x82001830};
inline constexpr u32 SplatControlC[4] = {0x82001840, 0x82001850, 0x82001860, 0x82001870};
inline constexpr u32 SplatControlD[3] = {0x820183e0, 0x820183f0, 0x82018400};
inline constexpr u32 SplatControlE[3] = {0x82018410, 0x82018420, 0x82018430};

// The two controls of the cross product X(a, b) = a.pA * b.pB - a.pB * b.pA.
inline constexpr u32 CrossControlA = 0x820019d0;
inline constexpr u32 CrossControlB = 0x820019e0;
// Picks the elements of rows 1 and 2 for the three cofactors of row 0.
inline constexpr u32 CofactorControlA = 0x82018480;
inline constexpr u32 CofactorControlB = 0x82018490;
// Gathers the x, y and z compare results of a vector into its first word.
inline constexpr u32 BoxSphereGatherControl = 0x82001790;

// Twelve pairs of signed 16-bit corner indices naming the edges of a box in
// the corner order of the box-corner routine.
inline constexpr u32 BoxEdgeTable = 0x824193b4;
inline constexpr u32 kBoxEdgeCount = 12;

// ---- The library's static data ----------------------------------------------

// Three identity rows built on first use, and their guard word (bit 0: built).
inline constexpr u32 StaticIdentityRows = 0x824cf5c0;
inline constexpr u32 StaticIdentityGuard = 0x824cf5f0;
// The head of the global object ring: the address of one member, or 0.
inline constexpr u32 GlobalObjectRingHead = 0x8244dd98;

}  // namespace corvale::guest::math
