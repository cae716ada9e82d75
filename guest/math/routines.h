#pragma once

#include "guest/kit/types.h"
#include "guest/platform/platform_calls.h"

// Guest addresses of the math library's routines, and of the routines of
// other areas that the library calls. Calls between guest routines go
// through these addresses so that whatever is bound there runs.
namespace corvale::guest::math::routine {

// ---- The library ------------------------------------------------------------

inline constexpr u32 SinCos = 0x8209e1d8;
inline constexpr u32 HeadingFromDirection = 0x8209e240;
inline constexpr u32 DirectionFromAngles = 0x8209e2a0;
inline constexpr u32 Vec3Normalize = 0x8209e318;
inline constexpr u32 Vec4Normalize = 0x8209e388;
inline constexpr u32 Mat33Multiply = 0x8209e3f0;
inline constexpr u32 Mat33MultiplyTranspose = 0x8209e4a0;
inline constexpr u32 Mat44MultiplyAffine = 0x8209e5a8;
inline constexpr u32 Mat44RelativeTransform = 0x8209e698;
inline constexpr u32 BoxSphereOverlap = 0x8209e7f8;
inline constexpr u32 BoxesOverlap = 0x8209e8a8;
inline constexpr u32 Vec4MulMat44 = 0x8209e948;
inline constexpr u32 Mat44Multiply = 0x8209e9d0;
inline constexpr u32 Mat44Inverse = 0x8209ebb8;
inline constexpr u32 RingUnlink = 0x8209ef00;
inline constexpr u32 Vec4BitsEqual = 0x8209ef70;
inline constexpr u32 LerpColor = 0x8209efc0;
inline constexpr u32 VisitVec3 = 0x8209f180;
inline constexpr u32 ReadVec3 = 0x8209f1d8;
inline constexpr u32 LerpColorBytes = 0x8209f248;
inline constexpr u32 ClampedArcCosine = 0x820b2e80;
inline constexpr u32 ClampedArcSine = 0x820b2ed8;
inline constexpr u32 AnglesFromDirection = 0x820b2f30;
inline constexpr u32 GetStaticIdentityRows = 0x820b2fa0;
inline constexpr u32 Mat33FromAxisAngle = 0x822602d8;
inline constexpr u32 Mat33Orthonormalize = 0x82260410;
inline constexpr u32 BSplineWeights = 0x822604e8;
inline constexpr u32 FrustumExtentsOrtho = 0x82260560;
inline constexpr u32 FrustumExtentsPerspective = 0x822605a0;
inline constexpr u32 SphereVsPlanes = 0x82260628;
inline constexpr u32 BoxVsPlanes = 0x822606a0;
inline constexpr u32 ClosestPointOnLine = 0x82260748;
inline constexpr u32 QuatMultiply = 0x822607e8;
inline constexpr u32 QuatFromAxisAngle = 0x82260868;
inline constexpr u32 RayTriangleListHit = 0x822608f0;
inline constexpr u32 RayIndexedTrianglesHit = 0x82260b68;
inline constexpr u32 RayHitsSphere = 0x82260e18;
inline constexpr u32 RaySphereHit = 0x82260ed0;
inline constexpr u32 RaySphereDistance = 0x82260ff8;
inline constexpr u32 TriangleBarycentric = 0x822610b8;
inline constexpr u32 TriangleNormal = 0x822611a0;
inline constexpr u32 RandomConeDirectionUnseeded = 0x822611f0;
inline constexpr u32 RandomConeDirection = 0x82261290;
inline constexpr u32 FrameFromDirection = 0x82261330;
inline constexpr u32 QuatToMatrix = 0x82261480;
inline constexpr u32 MatrixToQuat = 0x82261558;
inline constexpr u32 MatrixFromAngle = 0x82261728;
inline constexpr u32 MatrixFromTwoAnglesA = 0x82261830;
inline constexpr u32 MatrixFromThreeAngles = 0x82261978;
inline constexpr u32 MatrixToAngles = 0x82261b08;
inline constexpr u32 BoxExtendByPoints = 0x82261be0;
inline constexpr u32 BoxUnion = 0x82261c20;
inline constexpr u32 BoxIntersect = 0x82261ca8;
inline constexpr u32 BoxCorners = 0x82261d48;
inline constexpr u32 TransformBox = 0x82261e60;
inline constexpr u32 InverseTransformBox = 0x82261f90;
inline constexpr u32 BlendFourPoints = 0x82262120;
inline constexpr u32 OrthoFrustumPlanes = 0x822621a8;
inline constexpr u32 FrustumViewAngles = 0x82262298;
inline constexpr u32 PerspectiveFrustumPlanes = 0x822622e8;
inline constexpr u32 AxisIntervalOfEightPoints = 0x82262448;
inline constexpr u32 ClosestPointsOfTwoLines = 0x822624c0;
inline constexpr u32 ClosestPointOnSegment = 0x822625b8;
inline constexpr u32 SolveQuadratic = 0x82262678;
inline constexpr u32 Mat44InverseAffine = 0x82262758;
inline constexpr u32 ThreePlanesIntersection = 0x82262a18;
inline constexpr u32 QuatToAxisAngle = 0x82262b08;
inline constexpr u32 QuatToAngles = 0x82262bb0;
inline constexpr u32 QuatSlerp = 0x82262bf8;
inline constexpr u32 RayPlaneHit = 0x82262d98;
inline constexpr u32 RayHitsBox = 0x82262e58;
inline constexpr u32 RayBoxHit = 0x82262fd0;
inline constexpr u32 ClosestPointOnTriangle = 0x82263268;
inline constexpr u32 MatrixToAxisAngle = 0x82263530;
inline constexpr u32 EvaluateSpline = 0x82263580;
inline constexpr u32 FrustumCornersFromPlanes = 0x822635d0;
inline constexpr u32 FrustumsOverlap = 0x82263690;
inline constexpr u32 RayCylinderIntersect = 0x82263918;
inline constexpr u32 SweptSphereVsSphere = 0x82263e00;
inline constexpr u32 SweptSphereVsSegment = 0x82263f98;
inline constexpr u32 SweptSphereVsCylinder = 0x822641b8;
inline constexpr u32 SweptSphereVsBox = 0x82264358;
inline constexpr u32 SweptSphereVsTriangle = 0x82264800;

// ---- Other areas ------------------------------------------------------------


// The random generators: no arguments; an integer in r3 or a float in f1.
inline constexpr u32 RandomIntUnseeded = 0x82090ee8;
inline constexpr u32 RandomInt = 0x82094078;
inline constexpr u32 RandomFloatUnseeded = 0x8209e148;
inline constexpr u32 RandomFloat = 0x8209e190;

// (stream, destination, length) -> length.
inline constexpr u32 BlockStreamRead = 0x82096b98;
// Takes anything and returns at once.
inline constexpr u32 EmptyHook = 0x8216c140;
// (float a, float b, float c, float* out) -> u8: the smallest root t >= 0 of
// a t^2 + b t + c = 0.
inline constexpr u32 SmallestNonNegativeRoot = 0x82170090;

}  // namespace corvale::guest::math::routine
