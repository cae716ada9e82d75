#pragma once
// Pair tests of the collision layer kept in the input module: sphere sets
// against another shape, elements of compound shapes, the swapped and
// argument adapters of the pair table, the two vector casts through a
// candidate list and the drive-to-zero step of the contact-force solver.
#include "guest/kit/kit.h"

namespace corvale::guest::input::shapes {

// Sphere set: +216 count, 16-byte spheres from +224 (offset along the third
// axis in the third float, radius in the fourth).
namespace sphere_set {
inline constexpr u32 kCount = 216, kSpheres = 224, kSphereSize = 16, kOffset = 8, kRadius = 12;
}

// Compound shape: +208 counted array of element shapes; an element's own
// transform (+16) places it in the compound.
namespace compound {
inline constexpr u32 kElements = 208, kElementTransform = 16;
}

// Contact bytes naming the element on each side.
namespace contact {
inline constexpr u32 kFirstElement = 56, kSecondElement = 57;
}

// The contact-force solver's record (dimension at most 32).
struct ContactForceSolver {
  be<float> forces[32];
  be<float> force_direction[32];
  be<float> matrix[1024];  // rows of 32 floats
  be<float> accelerations[32];
  be<float> acceleration_direction[32];
  u8 pad4608[128];
  u8 clamped[32];
  u8 not_clamped[32];
  u8 failed;
  u8 pad4801[3];
};
GUEST_SIZE(ContactForceSolver, 4804);
GUEST_OFFSET(ContactForceSolver, forces, 0);
GUEST_OFFSET(ContactForceSolver, force_direction, 128);
GUEST_OFFSET(ContactForceSolver, matrix, 256);
GUEST_OFFSET(ContactForceSolver, accelerations, 4352);
GUEST_OFFSET(ContactForceSolver, acceleration_direction, 4480);
GUEST_OFFSET(ContactForceSolver, clamped, 4736);
GUEST_OFFSET(ContactForceSolver, not_clamped, 4768);
GUEST_OFFSET(ContactForceSolver, failed, 4800);

namespace solver {
inline constexpr u32 kMaxDimension = 32, kRowSize = 128, kPassLimit = 21;
}  // namespace solver

u32 ShapePairTestA(Guest& g, u32 set, u32 other, u32 set_transform, u32 other_transform, u32 list);
u32 ShapePairTestB(Guest& g, u32 set, u32 other, u32 other_parameter, u32 set_transform, u32 other_transform,
                   u32 list);
u32 CollideCompoundElement(Guest& g, u32 shape, u32 compound, u32 index, u32 shape_transform,
                           u32 compound_transform, u32 list);
u32 CollideCompoundElements(Guest& g, u32 first, u32 second, u32 i, u32 j, u32 first_transform,
                            u32 second_transform, u32 list);
u32 CollideSwappedFlipNormals(Guest& g, u32 first, u32 second, u32 p1, u32 p2, u32 first_transform,
                              u32 second_transform, u32 list);
u32 CastVectorThroughList(Guest& g, u32 shape, s32 count, u32 records, u32 vectors, u32 source, u32 target);
u32 CastVectorThroughListB(Guest& g, u32 shape, s32 count, u32 records, u32 vectors, u32 source, u32 target);
void ContactForceSolverDriveToZero(Guest& g, u32 record, s32 d, s32 n);

}  // namespace corvale::guest::input::shapes
