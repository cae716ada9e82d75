#pragma once

// Title data that the world registry reads at fixed guest addresses:
// constants, texts, tables and globals whose values come with the player's
// title image, one declaration each.

#include "guest/kit/routine.h"

namespace corvale::guest::world::title {

GUEST_TITLE_DATA(kThirdUnitAxis, 0x82001760);
// The lane rotations of the convex-pair query's cross product.
GUEST_TITLE_DATA(kGjkRotateFirst, 0x82001CD0);
GUEST_TITLE_DATA(kGjkRotateSecond, 0x82001CE0);
GUEST_TITLE_DATA(kRecordPoolValue, 0x82001EEC);
GUEST_TITLE_DATA(kWeldJointDefVtable, 0x82002670);
GUEST_TITLE_DATA(kBlendDefault, 0x820032F0);
GUEST_TITLE_DATA(kClass616Vtable, 0x820033D0);
GUEST_TITLE_DATA(kClassF0EC85B0Vtable, 0x82003548);
GUEST_TITLE_DATA(kClass46275ED8Vtable, 0x820036B0);
GUEST_TITLE_DATA(kFaceTolerance, 0x82003CA8);  // how near a hull face must face a direction
GUEST_TITLE_DATA(kCapsuleVtable, 0x82003CB0);
GUEST_TITLE_DATA(kCapsuleCrossMoment, 0x82003D54);
// Four lanes: how near a clipped contact point must lie to a polygon vertex to
// count as that vertex.
GUEST_TITLE_DATA(kSnapTolerance, 0x82003D60);
GUEST_TITLE_DATA(kGjkTolerance, 0x82003D8C);  // the distance query's convergence, on squared lengths
GUEST_TITLE_DATA(kClass126Vtable, 0x82003D90);
GUEST_TITLE_DATA(kCompoundVtable, 0x82003DD8);
// The position-correction factors the pool's reset sets for its penetration
// rows and its joint rows.
GUEST_TITLE_DATA(kPenetrationCorrectionFactor, 0x82003E7C);
GUEST_TITLE_DATA(kJointCorrectionFactor, 0x82003E80);
// The approach speed (times the kind entry table's factor) below which a
// contact does not bounce.
GUEST_TITLE_DATA(kBounceThreshold, 0x82003E84);
GUEST_TITLE_DATA(kFirstMomentFactor, 0x82003E8C);  // a polyhedron's first moments from its integrals
GUEST_TITLE_DATA(kClass555Vtable, 0x82003E98);
GUEST_TITLE_DATA(kSphereChainVtable, 0x82004058);
GUEST_TITLE_DATA(kSphereCapVolume, 0x82004178);  // the volume factor of a sphere's cap below a plane
GUEST_TITLE_DATA(kClass760Vtable, 0x820041D0);
GUEST_TITLE_DATA(kClass636Vtable, 0x82004448);
GUEST_TITLE_DATA(kClass758Vtable, 0x82004494);
GUEST_TITLE_DATA(kMaxRatio, 0x820046E4);
GUEST_TITLE_DATA(kPartitionVolume, 0x82004B20);
GUEST_TITLE_DATA(kProbeScaleNear, 0x82004F90);
GUEST_TITLE_DATA(kDescribeAlone, 0x8200541C);
GUEST_TITLE_DATA(kDescribeWithOwner, 0x8200542C);
GUEST_TITLE_DATA(kClass406Vtable, 0x82005438);
GUEST_TITLE_DATA(kClass53Scale, 0x820055B0);
GUEST_TITLE_DATA(kReflectFactor, 0x82005670);
GUEST_TITLE_DATA(kFaceTable, 0x82005680);
GUEST_TITLE_DATA(kDirection, 0x82413250);
// The capsule's enclosing box as six faces: 24 corner numbers, 4 to a face, and the face sizes.
GUEST_TITLE_DATA(kCapsuleBoxFaceCorners, 0x8241925C);
GUEST_TITLE_DATA(kCapsuleBoxFaceSizes, 0x82419274);
GUEST_TITLE_DATA(kBoxFaceCorners, 0x824192B8);
GUEST_TITLE_DATA(kBoxFaceCounts, 0x824192D0);
GUEST_TITLE_DATA(kEdgeTable, 0x824192D8);
GUEST_TITLE_DATA(kVectorNodeHeapB, 0x8244DFC4);
GUEST_TITLE_DATA(kValueRecordAllocator, 0x8244DFEC);
GUEST_TITLE_DATA(kFocusPartnerHandle, 0x82450924);
GUEST_TITLE_DATA(kFocusObjectHandle, 0x82451E90);
GUEST_TITLE_DATA(kRegistryHeapArena, 0x8245214C);
GUEST_TITLE_DATA(kStaging, 0x824BD5B8);
GUEST_TITLE_DATA(kMatrixCache, 0x824DF750);
GUEST_TITLE_DATA(kMatrixGuard, 0x824DF790);
GUEST_TITLE_DATA(kProbeOffsetsGuard, 0x824DF794);
GUEST_TITLE_DATA(kProbeOffsets, 0x824DF7A0);
// The articulated body's rest factor decay per call.
GUEST_TITLE_DATA(kRestDecay, 0x82004170);

}  // namespace corvale::guest::world::title
