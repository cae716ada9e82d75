#pragma once
// The collision-shape family's contact routines on the world's side: disc
// contacts, a box or capsule against one block of a collision mesh, sphere
// chains, and the pair-table entries that swap or shift their arguments.
#include "guest/kit/kit.h"

namespace corvale::guest::world::collision {

// ShapeRecord (1,376 bytes): 64 vertices, 64 outline entries, the disc's axes.
struct ShapeRecord {
  be<float> vertices[256];  // 64 16-byte vertices
  be<u32> outline[64];  // outline entries
  be<float> disc_axis_a[4];
  be<float> disc_axis_b[4];
  be<float> disc_axis[4];
  be<float> disc_centre[4];
  be<float> disc_radius;
  be<u32> feature_id;
  be<u32> kind;
  be<s32> count;
  be<u32> vertex_count;
  be<u32> edge_mask;
  u8 pad1368[8];
};
GUEST_SIZE(ShapeRecord, 1376);
GUEST_OFFSET(ShapeRecord, vertices, 0);
GUEST_OFFSET(ShapeRecord, outline, 1024);
GUEST_OFFSET(ShapeRecord, disc_axis_a, 1280);
GUEST_OFFSET(ShapeRecord, disc_axis_b, 1296);
GUEST_OFFSET(ShapeRecord, disc_axis, 1312);
GUEST_OFFSET(ShapeRecord, disc_centre, 1328);
GUEST_OFFSET(ShapeRecord, disc_radius, 1344);
GUEST_OFFSET(ShapeRecord, feature_id, 1348);
GUEST_OFFSET(ShapeRecord, kind, 1352);
GUEST_OFFSET(ShapeRecord, count, 1356);
GUEST_OFFSET(ShapeRecord, vertex_count, 1360);
GUEST_OFFSET(ShapeRecord, edge_mask, 1364);
namespace shape_record {
inline constexpr u32 kMaxEntries = 64;
// The feature kinds (+1352); disc records are left as they are by the
// vertex transform.
inline constexpr u32 kPointKind = 0, kSegmentKind = 1, kTriangleKind = 2, kPolygonKind = 3, kDiscKind = 4;
}  // namespace shape_record

// PairResult (48 bytes): two points and two feature keys (kind << 12 |
// first << 6 | second), then the four tag bytes, zero as a pair routine
// writes them.
struct PairResult {
  be<float> first_point[4];
  be<float> second_point[4];
  be<u16> key_a;
  be<u16> key_b;
  be<u32> tags;
  u8 pad40[8];
};
GUEST_SIZE(PairResult, 48);
GUEST_OFFSET(PairResult, first_point, 0);
GUEST_OFFSET(PairResult, second_point, 16);
GUEST_OFFSET(PairResult, key_a, 32);
GUEST_OFFSET(PairResult, key_b, 34);
GUEST_OFFSET(PairResult, tags, 36);
namespace feature_contact {
inline constexpr u32 kFirst = offsetof(PairResult, first_point), kSecond = offsetof(PairResult, second_point),
                     kKeyA = offsetof(PairResult, key_a), kKeyB = offsetof(PairResult, key_b),
                     kZero = offsetof(PairResult, tags), kSize = sizeof(PairResult);
}

// One contact of a ContactList (64 bytes): its normal, its points on the
// first and second shape, its depth and two feature keys; the second key's
// four bytes are the tags that the mesh appends write.
struct ListedContact {
  be<float> normal[4];
  be<float> first_point[4];
  be<float> second_point[4];
  be<float> depth;
  be<u32> key_first;
  be<u8> tag_a;
  be<u8> tag_b;
  be<u8> tag_c;
  be<u8> tag_d;
  u8 pad60[4];
};
GUEST_SIZE(ListedContact, 64);
GUEST_OFFSET(ListedContact, normal, 0);
GUEST_OFFSET(ListedContact, first_point, 16);
GUEST_OFFSET(ListedContact, second_point, 32);
GUEST_OFFSET(ListedContact, depth, 48);
GUEST_OFFSET(ListedContact, key_first, 52);
GUEST_OFFSET(ListedContact, tag_a, 56);
GUEST_OFFSET(ListedContact, tag_b, 57);
GUEST_OFFSET(ListedContact, tag_c, 58);
GUEST_OFFSET(ListedContact, tag_d, 59);
namespace contact_list {
inline constexpr u32 kCapacity = 32;
}  // namespace contact_list

// ContactList (2,080 bytes): separating axis, separated byte, count, 32 contacts.
struct ContactList {
  be<float> axis[4];
  be<u8> separated;
  be<u8> flag;
  u8 pad18[2];
  be<u32> count;
  u8 pad24[8];
  ListedContact contacts[contact_list::kCapacity];
};
GUEST_SIZE(ContactList, 2080);
GUEST_OFFSET(ContactList, axis, 0);
GUEST_OFFSET(ContactList, separated, 16);
GUEST_OFFSET(ContactList, flag, 17);
GUEST_OFFSET(ContactList, count, 20);
GUEST_OFFSET(ContactList, contacts, 32);

// A collision mesh's part (block, 24 bytes): where its triangles, vertices and
// planes start, its box and its triangle count (bit 7 of the count word is a flag).
struct MeshPart {
  be<u32> first_triangle;
  be<u32> vertex_base;
  be<u32> plane_base;
  u8 pad12[4];
  be<u32> box;
  be<u16> count;
  be<u16> material;
};
GUEST_SIZE(MeshPart, 24);
GUEST_OFFSET(MeshPart, first_triangle, 0);
GUEST_OFFSET(MeshPart, vertex_base, 4);
GUEST_OFFSET(MeshPart, plane_base, 8);
GUEST_OFFSET(MeshPart, box, 16);
GUEST_OFFSET(MeshPart, count, 20);
GUEST_OFFSET(MeshPart, material, 22);

// A collision mesh's triangle (16 bytes): its plane index and material.
struct MeshTriangle {
  u8 pad0[12];
  be<u16> plane;
  be<u16> material;
};
GUEST_SIZE(MeshTriangle, 16);
GUEST_OFFSET(MeshTriangle, plane, 12);
GUEST_OFFSET(MeshTriangle, material, 14);
namespace mesh {
inline constexpr u32 kBoxSize = 32;  // stride of the part box array
inline constexpr u16 kPartCountFlag = 0x80;
}  // namespace mesh

// One part of a collision mesh: its box, where its vertices, planes and
// triangles start, and its triangle count (bit 7 of the count word is a flag).
struct MeshPartView {
  u32 part = 0, box = 0, vertices = 0, planes = 0, first_triangle = 0, count = 0;
};
// False for a part the part array does not hold (no array, index past its count).
bool ViewMeshPart(Guest& g, u32 mesh, u32 index, MeshPartView& view);
// Triangle i of the part: its three corners to `corners` (three vectors) and
// its bounding box to `box`; answers the triangle record's address.
u32 LoadMeshTriangle(Guest& g, const MeshPartView& view, u32 i, u32 corners, u32 box);

// The shape base: its frame and radius.
struct CollisionShape {
  u8 pad0[16];
  be<float> frame[16];
  u8 pad80[52];
  be<float> radius;
  u8 pad136[72];
};
GUEST_SIZE(CollisionShape, 208);
GUEST_OFFSET(CollisionShape, frame, 16);
GUEST_OFFSET(CollisionShape, radius, 132);

// A collision mesh: its vertex, plane, triangle, part box and part arrays.
struct CollisionMesh {
  CollisionShape base;
  be<u32> vertices;
  u8 pad212[4];
  be<u32> planes;
  be<u32> triangles;
  be<u32> part_boxes;
  be<u32> tree_nodes;  // counted array of {node word, box index}
  be<u32> parts;
};
GUEST_OFFSET(CollisionMesh, base, 0);
GUEST_OFFSET(CollisionMesh, vertices, 208);
GUEST_OFFSET(CollisionMesh, planes, 216);
GUEST_OFFSET(CollisionMesh, triangles, 220);
GUEST_OFFSET(CollisionMesh, part_boxes, 224);
GUEST_OFFSET(CollisionMesh, tree_nodes, 228);
GUEST_OFFSET(CollisionMesh, parts, 232);

// A box: its half extents.
struct BoxShape {
  CollisionShape base;
  be<float> extents[4];
};
GUEST_SIZE(BoxShape, 224);
GUEST_OFFSET(BoxShape, base, 0);
GUEST_OFFSET(BoxShape, extents, 208);

// A capsule: its radius and half height.
struct CapsuleShape {
  CollisionShape base;
  be<float> radius;
  be<float> half_height;
  u8 pad216[8];
};
GUEST_SIZE(CapsuleShape, 224);
GUEST_OFFSET(CapsuleShape, base, 0);
GUEST_OFFSET(CapsuleShape, radius, 208);
GUEST_OFFSET(CapsuleShape, half_height, 212);

// A convex hull: counted vertex, normal and edge-direction arrays, u8 face
// index list, 4-byte face records and 3-byte edge records.
struct ConvexHullShape {
  CollisionShape base;
  be<u32> vertices;
  be<u32> normals;
  be<u32> directions;
  be<u32> face_indices;
  be<s32> face_count;
  be<u32> faces;  // first entry, entry count, normal number, flip flag
  be<s32> edge_count;
  be<u32> edges;  // vertex a, vertex b, direction number
};
GUEST_OFFSET(ConvexHullShape, vertices, 0xD0);
GUEST_OFFSET(ConvexHullShape, normals, 0xD4);
GUEST_OFFSET(ConvexHullShape, directions, 0xD8);
GUEST_OFFSET(ConvexHullShape, face_indices, 0xDC);
GUEST_OFFSET(ConvexHullShape, face_count, 0xE0);
GUEST_OFFSET(ConvexHullShape, faces, 0xE4);
GUEST_OFFSET(ConvexHullShape, edge_count, 0xE8);
GUEST_OFFSET(ConvexHullShape, edges, 0xEC);

// A sphere chain: at most three spheres.
struct SphereChainShape {
  CollisionShape base;
  be<float> radius;
  be<float> half_height;
  be<s32> count;
  u8 pad220[4];
  be<float> spheres[16];  // four 16-byte sphere records: x, y, z (offset along the third axis), radius
};
GUEST_OFFSET(SphereChainShape, base, 0);
GUEST_OFFSET(SphereChainShape, radius, 208);
GUEST_OFFSET(SphereChainShape, half_height, 212);
GUEST_OFFSET(SphereChainShape, count, 216);
GUEST_OFFSET(SphereChainShape, spheres, 224);
GUEST_SIZE(SphereChainShape, 288);

// A compound shape: its parts and a link to itself.
struct CompoundShape {
  CollisionShape base;
  be<u32> parts;
  be<u32> self;
};
GUEST_OFFSET(CompoundShape, base, 0);
GUEST_OFFSET(CompoundShape, parts, 208);
GUEST_OFFSET(CompoundShape, self, 212);

namespace shape {
inline constexpr u32 kChainCapacity = 4;  // the sphere records the 288-byte chain holds
inline constexpr u32 kBoundsSlot = 23, kPairTestSlot = 30, kProjectSlot = 36, kRecordSlot = 38;
}  // namespace shape

// Turns the normals (first vectors) of a list's contacts round: at most the
// list's 32 contacts, none for a count of 0 or below.
void NegateContactNormals(Guest& g, u32 list);
// Clears a contact list's two flags and its count.
void EmptyList(Guest& g, u32 list);
// Stamps tag byte 0 (and tag byte 1 when tag_b is not negative) of every
// contact of `local` (turned first when `negate`) and appends each, in order,
// to `list`, which keeps at most its 32.
void TagAndAppend(Guest& g, u32 local, u32 list, u32 tag_a, int tag_b, bool negate);

// A shape's collision through the other shape's pair entry at `slot`, called
// with both shapes, both words and both matrices exchanged; when it reports
// contact the list's normals are turned round and 1 is returned.
u32 CollideThroughOther(Guest& g, u32 self, u32 other, u32 a, u32 b, u32 matrix_a, u32 matrix_b, u32 list, u32 slot);

s32 ClipPolygonAgainstDisc(Guest& g, u32 polygon, u32 disc, u32 contacts, u32 edge_mask);
s32 PairSegmentDisc(Guest& g, u32 segment, u32 disc, u32 contacts);

u32 CollideBoxMeshBlock(Guest& g, u32 object, u32 mesh, u32 block, u32 object_transform, u32 mesh_transform,
                        u32 list);
u32 CollideCapsuleMeshBlock(Guest& g, u32 object, u32 mesh, u32 block, u32 object_transform, u32 mesh_transform,
                            u32 list);

u32 CollideSphereChain(Guest& g, u32 object, u32 chain, u32 object_transform, u32 chain_frame, u32 list);
u32 CollideSphereChainShape(Guest& g, u32 chain, u32 other, u32 chain_matrix, u32 other_matrix, u32 list);
u32 CollideSphereChainCompoundPart(Guest& g, u32 chain, u32 compound, u32 part, u32 chain_matrix,
                                   u32 compound_matrix, u32 list);
u32 CollideSphereChainPair(Guest& g, u32 chain_a, u32 chain_b, u32 matrix_a, u32 matrix_b, u32 list);
u32 CollideCompoundPartSphereChain(Guest& g, u32 a, u32 b, u32 pa, u32 pb, u32 ta, u32 tb, u32 list);
u32 CollideCompoundPartShape(Guest& g, u32 a, u32 b, u32 pa, u32 pb, u32 ta, u32 tb, u32 list);

// Runs B's pair test (slot 30) with the pair and frames swapped and turns the
// contacts' normals round when it hits.
u32 SwappedVirtualPairTest(Guest& g, u32 a, u32 b, u32 x, u32 y, u32 ta, u32 tb, u32 list);
// B's pair entry at `slot` with the two pairs of arguments exchanged, then the
// list's contacts (at most its 32) turned back to A's view; 1 on contact.
u32 SwappedPairTestAt(Guest& g, u32 slot, u32 a, u32 b, u32 x, u32 y, u32 ta, u32 tb, u32 list);

// The object-pair adapters without a guest address: each passes its pair on
// to the separating-axis driver of the two shapes (the entries of the pair
// tables are bound at theirs and reached through them; the outline pairs'
// adapters are the pair routines of the feature table).
u32 ShiftToBoxBoxTest(Guest& g, u32 a, u32 b, u32 pa, u32 pb, u32 ta, u32 tb, u32 list);
u32 ShiftToPairTestB(Guest& g, u32 a, u32 b, u32 pa, u32 pb, u32 ta, u32 tb, u32 list);
u32 ShiftToBoxCapsuleTest(Guest& g, u32 a, u32 b, u32 pa, u32 pb, u32 ta, u32 tb, u32 list);
u32 SwappedCapsuleBoxTest(Guest& g, u32 a, u32 b, u32 pa, u32 pb, u32 ta, u32 tb, u32 list);
u32 SwappedPairTestD(Guest& g, u32 a, u32 b, u32 pa, u32 pb, u32 ta, u32 tb, u32 list);
u32 SwappedPairTestE(Guest& g, u32 a, u32 b, u32 pa, u32 pb, u32 ta, u32 tb, u32 list);

// The constructors of the capsule and the sphere chain (object, owner) -> object.
u32 Class554Construct(Guest& g, u32 object, u32 owner);
u32 Class475Construct(Guest& g, u32 object, u32 owner);

// ---- Separating axes against convex hulls ------------------------------------

// The hull's fields are ConvexHull's (collision_volumes.h).

// The interval test of the separating-axis drivers, bound at its address in
// separating_axis_drivers.cpp: f1 A's centre on the axis, f2/f3 A's interval,
// f4 B's centre, f5/f6 B's interval, r9 the axis, r10 the best depth; stacked:
// the best normal, the list, the orientation flag and the fixed normal. It
// takes its float arguments in either mode, for drivers that build it in
// (g.CallBodyInEitherMode).
u32 TestAxisIntervals(Guest& g, float centre_a, float min_a, float max_a, float centre_b, float min_b, float max_b,
                      u32 axis, u32 best_depth);

// The interval test's call from `frame`: (A's centre c, A's interval, the
// zero constant as B's centre, B's interval, axis, depth cell; stacked:
// least-depth axis, result list and the orientation flag 1). Its callers work
// in B's frame, with B at the origin. False when the axis separates. The
// test takes its floats in either mode; a caller switches after it before
// scalar work of its own.
bool CallIntervalOverlap(Guest& g, const GuestFrame& frame, float c, float min_a, float max_a, float min_b,
                         float max_b, u32 axis, u32 depth, u32 least_axis, u32 result);

// The hull's interval along a world axis: the axis turned into the hull's
// frame, the hull's points projected, the frame's position added. It leaves
// the vector mode: callers switch before scalar work of their own.
void ProjectHullOntoAxis(Guest& g, u32 hull, u32 axis, u32 frame, u32 out_min, u32 out_max);
// Triangle against hull: 1 when no tested axis separates them, 0 at the first gap.
// Arguments past the eighth (on the stack): face normals, hull edges, depth
// cell, least-depth axis record, separating-axis record.
u32 TriangleHullSeparation(Guest& g, u32 triangle, u32 scratch, u32 edge_mask, u32 normal, u32 hull, u32 frame,
                           u32 face_count, u32 edge_count);
// 1 and the vector between the closest points when the two objects are apart.
u32 SeparationVector(Guest& g, u32 a, u32 b, u32 transform_a, u32 transform_b, u32 out);
// A sphere against a convex hull: 1 when they overlap (contacts appended), 0 at a separating axis.
u32 CollideSphereHull(Guest& g, u32 sphere, u32 hull, u32 sphere_matrix, u32 hull_matrix, u32 list);
// A sphere (the convex shape of this test) against one block of a collision
// mesh: each triangle tested by the sphere's triangle test.
u32 CollideConvexMeshBlock(Guest& g, u32 shape, u32 mesh, u32 block, u32 shape_matrix, u32 mesh_matrix, u32 list);
// The face normals and edge directions of a hull that the hull's mesh-node
// test turns into another frame at most: a hull with more is left alone.
inline constexpr u64 kMaxRotatedHullVectors = 1024;
// `count` vectors from `from` turned by the three rotation rows of `rows`
// (v.x row 0 + v.y row 1 + v.z row 2, each a fused step) into `to`.
void RotateIntoRows(Guest& g, u32 rows, u32 from, u32 to, u32 count);

}  // namespace corvale::guest::world::collision
