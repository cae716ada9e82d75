#pragma once
// Class558: a convex polyhedron shape of the collision shape family (its
// vertices, distinct edge directions and face normals, face and edge records
// and bounding radius), and the ten-sided cylinder built from it.
#include "guest/kit/kit.h"

namespace corvale::guest::input::shapes {

struct Class558 {
  u8 pad0[132];
  be<float> radius;
  u8 pad136[72];
  be<u32> vertices;
  be<u32> normals;
  be<u32> directions;
  be<u32> face_indices;
  be<s32> face_count;
  be<u32> faces;
  be<s32> edge_count;
  be<u32> edges;
  be<float> float240;
  u8 pad244[12];
};
GUEST_SIZE(Class558, 256);
GUEST_OFFSET(Class558, radius, 132);
GUEST_OFFSET(Class558, vertices, 208);
GUEST_OFFSET(Class558, normals, 212);
GUEST_OFFSET(Class558, directions, 216);
GUEST_OFFSET(Class558, face_indices, 220);
GUEST_OFFSET(Class558, face_count, 224);
GUEST_OFFSET(Class558, faces, 228);
GUEST_OFFSET(Class558, edge_count, 232);
GUEST_OFFSET(Class558, edges, 236);
GUEST_OFFSET(Class558, float240, 240);

namespace class558 {
inline constexpr u32 kFaceRecordSize = 4, kEdgeRecordSize = 3;
// Every index in the records is a byte.
inline constexpr u32 kMaxDistinct = 256;
}  // namespace class558

u32 Class558Construct(Guest& g, u32 object, u32 owner);
u32 Class558Assign(Guest& g, u32 destination, u32 source);
void Class558Destroy(Guest& g, u32 object);
// The face sizes (ninth argument) come from the caller's stack.
void Class558BuildFromPolyhedron(Guest& g, u32 object, s32 vertex_count, s32 edge_count, s32 index_count,
                                 s32 face_count, u32 vertices, u32 edges, u32 indices);
void Class558BuildCylinder(Guest& g, u32 object, float radius, float height);

}  // namespace corvale::guest::input::shapes
