#pragma once
// Class558: a convex polyhedron shape of the collision shape family (its
// vertices, distinct edge directions and face normals, face and edge records
// and bounding radius), and the ten-sided cylinder built from it.
#include "guest/kit/kit.h"

namespace corvale::guest::input::shapes {

namespace class558 {
inline constexpr u32 kSize = 256;
inline constexpr u32 kRadius = 132;
inline constexpr u32 kVertices = 208, kNormals = 212, kDirections = 216, kFaceIndices = 220;
inline constexpr u32 kFaceCount = 224, kFaces = 228, kEdgeCount = 232, kEdges = 236, kFloat240 = 240;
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
