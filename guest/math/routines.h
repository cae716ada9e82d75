/*
 * Lists the math routines by name, guest address and signature, so that code such as the sweeps
 * and the angle builders can pass an entry to Call. The u32 parameters are mostly guest addresses
 * of records or result slots, so the compiler cannot catch two of them swapped. For routines
 * defined in the math sources, the address and argument order here must agree with the
 * GUEST_FUNCTION line and the function behind it.
 */
#pragma once

#include "guest/kit/types.h"
#include "guest/platform/platform_calls.h"
#include "guest/kit/routine.h"

namespace corvale::guest::math::routine {

// The sine address comes before the cosine address; callers pass two adjacent floats in a guest
// frame and read them back afterwards.
GUEST_ROUTINE(SinCos, 0x8209E1D8, void(float, u32, u32));
GUEST_ROUTINE(HeadingFromDirection, 0x8209E240, float(u32));
GUEST_ROUTINE(DirectionFromAngles, 0x8209E2A0, void(u32, float, float));
GUEST_ROUTINE(Vec3Normalize, 0x8209E318, float(u32));
GUEST_ROUTINE(Vec4Normalize, 0x8209E388, float(u32));
GUEST_ROUTINE(Mat33Multiply, 0x8209E3F0, void(u32, u32, u32));
GUEST_ROUTINE(Mat33MultiplyTranspose, 0x8209E4A0, void(u32, u32, u32));
GUEST_ROUTINE(Mat44MultiplyAffine, 0x8209E5A8, void(u32, u32, u32));
GUEST_ROUTINE(Mat44RelativeTransform, 0x8209E698, void(u32, u32, u32));
GUEST_ROUTINE(BoxSphereOverlap, 0x8209E7F8, u32(u32, u32));
GUEST_ROUTINE(BoxesOverlap, 0x8209E8A8, u32(u32, u32));
GUEST_ROUTINE(Vec4MulMat44, 0x8209E948, void(u32, u32, u32));
GUEST_ROUTINE(Mat44Multiply, 0x8209E9D0, void(u32, u32, u32));
GUEST_ROUTINE(Mat44Inverse, 0x8209EBB8, void(u32, u32));
GUEST_ROUTINE(RingUnlink, 0x8209EF00, void(u32));
GUEST_ROUTINE(Vec4BitsEqual, 0x8209EF70, u32(u32, u32));
GUEST_ROUTINE(LerpColor, 0x8209EFC0, void(u32, u32, u32, float));
GUEST_ROUTINE(VisitVec3, 0x8209F180, void(u32, u32));
GUEST_ROUTINE(ReadVec3, 0x8209F1D8, void(u32, u32));
GUEST_ROUTINE(LerpColorBytes, 0x8209F248, void(u32, float, u32, u32));
GUEST_ROUTINE(ClampedArcCosine, 0x820B2E80, float(float));
// MatrixToAngles stores this result as the pitch without the factor it applies to ArcTangent2, so
// it must already be in the title's angle unit.
GUEST_ROUTINE(ClampedArcSine, 0x820B2ED8, float(float));
GUEST_ROUTINE(AnglesFromDirection, 0x820B2F30, void(u32, u32, u32));
GUEST_ROUTINE(GetStaticIdentityRows, 0x820B2FA0, void(u32));
// The axis is not normalised here. With sine 1 and cosine 0 about +z, row 0 becomes (0, 1, 0) and
// row 1 (-1, 0, 0).
GUEST_ROUTINE(Mat33FromAxisAngle, 0x822602D8, void(u32, u32, float));
GUEST_ROUTINE(Mat33Orthonormalize, 0x82260410, void(u32));
GUEST_ROUTINE(BSplineWeights, 0x822604E8, void(float, u32));
GUEST_ROUTINE(FrustumExtentsOrtho, 0x82260560, void(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(FrustumExtentsPerspective, 0x822605A0, void(u32, u32, u32, u32, u32, u32, u32));
GUEST_ROUTINE(SphereVsPlanes, 0x82260628, u32(u32, u32, u32));
GUEST_ROUTINE(BoxVsPlanes, 0x822606A0, u32(u32, u32, u32));
GUEST_ROUTINE(ClosestPointOnLine, 0x82260748, float(u32, u32, u32, u32));
GUEST_ROUTINE(QuatMultiply, 0x822607E8, void(u32, u32, u32));
GUEST_ROUTINE(QuatFromAxisAngle, 0x82260868, void(u32, u32, float));
// The hit's distance starts at the ray's limit and shrinks with each hit, so it is overwritten
// even on a miss. At equal distances the later triangle wins.
GUEST_ROUTINE(RayTriangleListHit, 0x822608F0, u32(u32, u32, s32, bool, u32));
// Triangle 2 reads its indices from bytes 12 to 17 and reports word 6, the position of its first
// index.
GUEST_ROUTINE(RayIndexedTrianglesHit, 0x82260B68, u32(u32, u32, u32, s32, bool, u32));
GUEST_ROUTINE(RayHitsSphere, 0x82260E18, u32(u32, u32));
// The inside byte is set even when the result is 0; SweptSphereVsBox relies on that pair to detect
// a corner already inside the sphere.
GUEST_ROUTINE(RaySphereHit, 0x82260ED0, u32(u32, u32, u32, u32, bool));
// The distance is left unwritten on a miss or from inside, so SweptSphereVsTriangle sets it to
// zero before the call.
GUEST_ROUTINE(RaySphereDistance, 0x82260FF8, u32(u32, u32, u32, u32));
GUEST_ROUTINE(TriangleBarycentric, 0x822610B8, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(TriangleNormal, 0x822611A0, float(u32, u32, u32, u32));
GUEST_ROUTINE(RandomConeDirectionUnseeded, 0x822611F0, void(u32, float));
GUEST_ROUTINE(RandomConeDirection, 0x82261290, void(u32, float));
GUEST_ROUTINE(FrameFromDirection, 0x82261330, void(u32, u32));
GUEST_ROUTINE(QuatToMatrix, 0x82261480, void(u32, u32));
GUEST_ROUTINE(MatrixToQuat, 0x82261558, void(u32, u32));
GUEST_ROUTINE(MatrixFromAngle, 0x82261728, void(u32, float));
GUEST_ROUTINE(MatrixFromTwoAnglesA, 0x82261830, void(u32, float, float));
GUEST_ROUTINE(MatrixFromThreeAngles, 0x82261978, void(u32, float, float, float));
// At a pitch of +90 degrees m02 and m22 vanish, while m20 and m00 hold the sine and cosine of
// heading plus roll, so the two angles cannot be told apart.
GUEST_ROUTINE(MatrixToAngles, 0x82261B08, void(u32, u32, u32, u32));
GUEST_ROUTINE(BoxExtendByPoints, 0x82261BE0, void(u32, s32, u32, s32));
GUEST_ROUTINE(BoxUnion, 0x82261C20, void(u32, u32));
GUEST_ROUTINE(BoxIntersect, 0x82261CA8, void(u32, u32));
GUEST_ROUTINE(BoxCorners, 0x82261D48, void(u32, u32));
GUEST_ROUTINE(TransformBox, 0x82261E60, void(u32, u32, u32));
GUEST_ROUTINE(InverseTransformBox, 0x82261F90, void(u32, u32, u32));
GUEST_ROUTINE(BlendFourPoints, 0x82262120, void(s32, u32, u32, s32, s32, u32));
GUEST_ROUTINE(OrthoFrustumPlanes, 0x822621A8, void(u32, float, float, float, float, float, float));
GUEST_ROUTINE(FrustumViewAngles, 0x82262298, void(u32, u32, u32));
GUEST_ROUTINE(PerspectiveFrustumPlanes, 0x822622E8, void(u32, float, float, float, float));
GUEST_ROUTINE(AxisIntervalOfEightPoints, 0x82262448, void(u32, u32, u32, u32));
GUEST_RAW_ROUTINE(ClosestPointsOfTwoLines, 0x822624C0);
GUEST_ROUTINE(ClosestPointOnSegment, 0x822625B8, u32(u32, u32, u32, u32, float));
GUEST_ROUTINE(SolveQuadratic, 0x82262678, u32(float, float, float, u32, u32));
GUEST_ROUTINE(Mat44InverseAffine, 0x82262758, void(u32, u32));
GUEST_ROUTINE(ThreePlanesIntersection, 0x82262A18, void(u32, u32, u32, u32));
GUEST_ROUTINE(QuatToAxisAngle, 0x82262B08, void(u32, u32, u32));
GUEST_ROUTINE(QuatToAngles, 0x82262BB0, void(u32, u32));
GUEST_ROUTINE(QuatSlerp, 0x82262BF8, void(u32, u32, u32, float));
GUEST_ROUTINE(RayPlaneHit, 0x82262D98, u32(u32, u32, u32, bool, bool));
GUEST_ROUTINE(RayHitsBox, 0x82262E58, u32(u32, u32));
GUEST_ROUTINE(RayBoxHit, 0x82262FD0, u32(u32, u32, u32, u32, bool));
// The returned code uses the feature bits of SweptSphereVsTriangle, which masks it with flags * 2
// + 1: flags 1 gives mask 3, the face and edge AB.
GUEST_ROUTINE(ClosestPointOnTriangle, 0x82263268, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(MatrixToAxisAngle, 0x82263530, void(u32, u32, u32));
GUEST_ROUTINE(EvaluateSpline, 0x82263580, void(float, s32, s32, u32, s32, s32, u32));
GUEST_ROUTINE(FrustumCornersFromPlanes, 0x822635D0, void(u32, u32));
GUEST_ROUTINE(FrustumsOverlap, 0x82263690, u32(u32, u32, u32));
GUEST_ROUTINE(RayCylinderIntersect, 0x82263918, u32(u32, u32, u32, u32, u32, bool, bool));
GUEST_ROUTINE(SweptSphereVsSphere, 0x82263E00, u32(u32, u32, u32, u32));
GUEST_ROUTINE(SweptSphereVsSegment, 0x82263F98, u32(u32, u32, u32, u32, u32));
GUEST_ROUTINE(SweptSphereVsCylinder, 0x822641B8, u32(u32, u32, u32, u32));
// A corner is tested by a ray cast backwards from it, because the sphere reaches the corner after
// the same distance as that ray reaches the resting sphere.
GUEST_ROUTINE(SweptSphereVsBox, 0x82264358, u32(u32, u32, u32, u32));
// Feature is 1 for the face, 2, 4 or 8 for edges and 16, 32 or 64 for vertices. The early
// rejections leave it and the hit record unwritten.
GUEST_ROUTINE(SweptSphereVsTriangle, 0x82264800, u32(u32, u32, u32, u32, u32));

}  // namespace corvale::guest::math::routine

// Guest addresses of the math library's routines, and of the routines of
// other areas that the library calls. Calls between guest routines go
// through these addresses so that whatever is bound there runs.
namespace corvale::guest::math::routine {

// ---- The library ------------------------------------------------------------

// ---- Other areas ------------------------------------------------------------

}  // namespace corvale::guest::math::routine
