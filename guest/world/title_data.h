#pragma once

// Title data that the world registry reads at fixed guest addresses:
// constants, texts, tables and globals whose values come with the player's
// title image, one declaration each.

#include "guest/kit/registration_data.h"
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

// The class tables of the world classes whose constructors and creators
// this folder (and the render objects' CoreAux creators) build but whose
// tables' addresses nothing gives: each stands at kNoTable, and its class
// makes no object until the address is known (guest/kit/classes.h).
GUEST_TITLE_DATA_LEAST_FORM(kClass11Vtable, kNoTable,
                            "stored by Class11's constructor (0x820E84A0), which its CoreAux creator 0x8210C7F8 (guest/render) calls; the render objects' CoreAux family description gives the constructor's steps (table, value, the flag byte from Class10's type flag, +12 = 0) but not its table; searched the world registry's own routines by name and by 0x820E84xx-0x820E88xx, and compared the typed holder initialisers there whose tables are given (0x820E8400 with 0x82004B60, 0x820E8540 with 0x82004BF0, 0x820E8680 with 0x82004C80, 0x820E8720 with 0x82004CC8) and the getter's name text 0x82005760: none is Class11's table");
GUEST_TITLE_DATA_LEAST_FORM(kClass39Vtable, kNoTable,
                            "stored by Class39's constructor (0x820E85E0), which its CoreAux creator 0x8210CA58 (guest/render) calls; the render objects' CoreAux family description gives the constructor's steps (table, value, the flag byte from Class38's type flag, +12 = 0) but not its table; searched as for Class11's (the typed holder initialisers 0x820E8400, 0x820E8540, 0x820E8680, 0x820E8720 and their tables, the getter's name text 0x820057C8): none is Class39's table");
GUEST_TITLE_DATA_LEAST_FORM(kClass784Vtable, kNoTable,
                            "stored by Class784's constructor (0x820E87C0), which its CoreAux creator 0x8210D158 (guest/render) calls; the render objects' CoreAux family description gives the constructor's steps (table, value, the flag byte from Class781's type flag, +12 = 0) but not its table; searched as for Class11's (the typed holder initialisers and their tables, the getter's name text 0x820059EC): none is Class784's table");
GUEST_TITLE_DATA_LEAST_FORM(kClass793Vtable, kNoTable,
                            "stored by Class793's constructor (0x820E8860), which its CoreAux creator 0x8210D238 (guest/render) calls; the render objects' CoreAux family description gives the constructor's steps (table, value, the flag byte from Class792's type flag, +12 = 0) but not its table; searched as for Class11's (the typed holder initialisers and their tables, the getter's name text 0x820059FC): none is Class793's table");
GUEST_TITLE_DATA_LEAST_FORM(kClass615Vtable, kNoTable,
                            "stored by Class615's creator (0x820E8960); the world registry's creator description gives its layout (12 bytes, the table, the owner, +8 = 0) and the class boilerplate descriptions its getter, copy and slot-0 methods, but no address for its table; searched them by name and by 0x820E8xxx-0x820EAxxx, and compared the value classes whose creators give their tables (Class616 0x820033D0, ClassF0EC85B0 0x82003548, Class46275ED8 0x820036B0, Class760 0x820041D0, Class758 0x82004494) and the texts of Class615's getter row: none is Class615's");
GUEST_TITLE_DATA_LEAST_FORM(kClass786Vtable, kNoTable,
                            "stored by Class786's creator (0x820E8C30); the world registry's creator description gives its layout (16 bytes, +8/+12 = 0) and the class boilerplate descriptions its getter, copy and slot-0 methods, but no address for its table; searched as for Class615's (the value classes' creators and their tables, the texts of its getter row): none is Class786's");
GUEST_TITLE_DATA_LEAST_FORM(kClass2972FEE0Vtable, kNoTable,
                            "stored by Class2972FEE0's creator (0x820E8E78); the world registry's creator description gives its layout (12 bytes, +8 = 0) and the class boilerplate descriptions its getter, copy and slot-0 methods, but no address for its table; searched as for Class615's (the value classes' creators and their tables, the texts of its getter row): none is Class2972FEE0's");
GUEST_TITLE_DATA_LEAST_FORM(kClass695Vtable, kNoTable,
                            "stored by Class695's creator (0x820E96F0); the world registry's creator description gives its layout (68 bytes) and the class boilerplate descriptions its getter, copy and slot-0 methods, but no address for its table; searched as for Class615's (the value classes' creators and their tables, the texts of its getter row): none is Class695's");
GUEST_TITLE_DATA_LEAST_FORM(kClass774Vtable, kNoTable,
                            "stored by Class774's creator (0x820EA380); the world registry's creator description gives its layout (16 bytes, +8/+12 = 0) and the class boilerplate descriptions its getter, copy and slot-0 methods, but no address for its table; searched as for Class615's (the value classes' creators and their tables, the texts of its getter row): none is Class774's");
GUEST_TITLE_DATA_LEAST_FORM(kClass43Vtable, kNoTable,
                            "stored by Class43's creator (0x820EC110); the world registry's registration description gives the creator's layout (12 bytes: the class's table, the owner, a handle member +8 = 0) and its sized load 0x820EC1F8, but no address for its table; searched its own routines and the class boilerplate descriptions by name and by 0x820EC1xx, and compared the 12-byte handle objects whose creators give their tables (Class616 0x820033D0, ClassF0EC85B0 0x82003548): none is Class43's");
GUEST_TITLE_DATA_LEAST_FORM(kClass779Vtable, kNoTable,
                            "stored by Class779's creator (guest/world, no address), which its getter would register; the world registry's creator description gives the creator's layout (16 bytes, +8 = 0, +12 = -1) but no address for Class779's table; searched its own routines and the class boilerplate descriptions by name, by Class779's id and by the title data near the other creators' tables, and compared the 16-byte creators (Class786, Class774: their tables are not given either): none gives it");
// Class779's creator, whose address nothing gives, beside its table.
GUEST_REGISTRATION_LEAST_FORM(kClass779Creator, kNoCreator, 779, kCreator,
                              "registered as Class779's creator by its host getter (guest/world), and the address at which its creator, built whole there as a host function, is to be bound; the world registry's creator description give the creator's steps (16 bytes, alignment 4, +8 = 0, +12 = -1) but no address; searched by name (Class779::Create), by the creators' rows and tables of the area and by the class's other routines (Class779's id and the 16-byte creators beside it): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");
GUEST_TITLE_DATA_LEAST_FORM(kClass766Vtable, kNoTable,
                            "stored by Class766's creator (0x820EC5F0); the world registry's registration description gives the creator's steps and fields but no address for its table; searched its own routines and the class boilerplate descriptions by name, by 0x820EC5xx-0x820EC8xx (its getter, loads, cast 0x8210A948 and deleting destructor are given there), by its copy at 0x820B7368, and compared the creators whose tables are given (Class760 0x820041D0, Class758 0x82004494, Class46275ED8 0x820036B0): none is Class766's");

}  // namespace corvale::guest::world::title
