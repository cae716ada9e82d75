#pragma once
// Collision pairs on the renderer's side: a convex shape against one part of
// a collision mesh, the pair cache's three touches and the axis test of two
// convex shapes.
#include "guest/core/memory.h"
#include "guest/kit/kit.h"
#include "guest/world/collision_shapes.h"

namespace corvale::guest::render::collision {

// ContactList and the collision mesh's layout: the collision routines' own.
namespace contact_list {
using namespace world::collision::contact_list;  // NOLINT
// The part of a contact an append copies: three vectors, a float, two words.
inline constexpr u32 kAppendedBytes = 60;
}  // namespace contact_list
namespace mesh = world::collision::mesh;

// Triangle shape used for each mesh triangle (a Class551 with three corners).
namespace triangle_shape {
inline constexpr u32 kCorners = 208, kMaterial = 256, kSize = 272;
}

using core::CountedArrayCount;

// Contact feature records (1376 bytes): cleared before a shape fills one.
inline constexpr u32 kFeatureRecordSize = 1376;
void ClearFeatureRecord(Guest& g, u32 feature);

// ContactList::TransformByMatrix: the normal (first vector) of each contact is
// turned by the matrix's rotation rows, the two other vectors are moved as points.
void ContactListTransformByMatrix(Guest& g, u32 list, u32 matrix);

// Pair cache (cache +0/+4 list heads, +28 its sorted tree of pair nodes).
namespace pair {
inline constexpr u32 kTree = 28;
inline constexpr u32 kFirst = 16, kSecond = 20, kKeyWord24 = 24, kKeyWord28 = 28, kListNext = 32, kListPrev = 36;
inline constexpr u32 kFirstRing = 40, kSecondRing = 48, kWordA = 56, kWordB = 60, kFlags = 64;
inline constexpr u32 kKeySize = 84;
inline constexpr u16 kUnrefreshed = 0x1, kFiltered = 0x4, kSecondList = 0x8;
inline constexpr u32 kObjectFlags = 248, kObjectRing = 256, kObjectMesh = 264;
inline constexpr u32 kMeshFlag = 0x400, kMeshPathFlag = 0x2, kSecondListFlag = 0x40;
}  // namespace pair

// What the touches ask of their neighbours: the pair filter (key -> wanted).
using PairFilterFn = bool (*)(Guest& g, u32 key);
bool PairFilter(Guest& g, u32 key);
void PairRingLink(Guest& g, u32 object, u32 node);
void PairCachePlaceNode(Guest& g, u32 cache, u32 node);

u32 PairCacheTouchPairWith(Guest& g, u32 cache, u32 a, u32 b, u32 word_a, u32 word_b, PairFilterFn filter);
void PairCacheTouchMeshPairWith(Guest& g, u32 cache, u32 a, u32 b, u32 word_a, u32 word_b, PairFilterFn filter);
void PairCacheTouchSinglePairWith(Guest& g, u32 cache, u32 object, u32 word, u32 key24, u32 key28, u32 key60,
                                  PairFilterFn filter);

}  // namespace corvale::guest::render::collision
