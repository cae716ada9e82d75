#pragma once
// Volumes, probes and the medium's impulses of the collision-shape family:
// the five-point contact probe, the submerged volumes of the box, capsule and
// convex hull, the hull's mass properties, the active-set column solve, the
// immersion impulses, the probe hit collector and the shapes' probe batches.

#include "guest/kit/kit.h"

namespace corvale::guest::world::collision {

// A triangle of a surface triangle list: three 16-byte corners.
struct SurfaceTriangle {
  be<float> corners[12];
};
GUEST_SIZE(SurfaceTriangle, 48);
GUEST_OFFSET(SurfaceTriangle, corners, 0);

// SurfaceTriangleList: the count at +68 and at most 256 triangles from +80.
struct SurfaceTriangleList {
  u8 pad0[64];
  be<float> word;
  be<u32> count;
  u8 pad72[8];
  SurfaceTriangle triangles[256];
};
GUEST_SIZE(SurfaceTriangleList, 12368);
GUEST_OFFSET(SurfaceTriangleList, word, 64);
GUEST_OFFSET(SurfaceTriangleList, count, 68);
GUEST_OFFSET(SurfaceTriangleList, triangles, 80);

namespace triangle_list {
inline constexpr u32 kCapacity = 256;
}  // namespace triangle_list

// A convex hull shape (Class556): the fields its routines read.
struct ConvexHull {
  u8 pad0[208];
  be<u32> vertices;  // counted array of 16-byte points
  be<u32> normals;  // counted array of 16-byte face normals
  be<u32> edges;  // counted array of 16-byte edge directions
  be<u32> corner_indices;  // counted byte array
  be<s32> face_count;
  be<u32> faces;  // counted array of HullFace
  be<u32> edge_count;
  be<u32> edge_records;  // 3-byte edge records
  be<float> volume;
};
GUEST_OFFSET(ConvexHull, vertices, 208);
GUEST_OFFSET(ConvexHull, normals, 212);
GUEST_OFFSET(ConvexHull, edges, 216);
GUEST_OFFSET(ConvexHull, corner_indices, 220);
GUEST_OFFSET(ConvexHull, face_count, 224);
GUEST_OFFSET(ConvexHull, faces, 228);
GUEST_OFFSET(ConvexHull, edge_count, 232);
GUEST_OFFSET(ConvexHull, edge_records, 236);
GUEST_OFFSET(ConvexHull, volume, 240);

// A face of a convex hull: its first corner index, corner count, normal and flip flag.
struct HullFace {
  u8 first;
  u8 corners;
  u8 normal;
  u8 flip;
};
GUEST_SIZE(HullFace, 4);
GUEST_OFFSET(HullFace, first, 0);
GUEST_OFFSET(HullFace, corners, 1);
GUEST_OFFSET(HullFace, normal, 2);
GUEST_OFFSET(HullFace, flip, 3);

namespace hull {
inline constexpr s32 kMaxFaces = 256;
inline constexpr u32 kEdgeRecordSize = 3;
}  // namespace hull

// The mass and clipping accumulator: the clipped centre, the reduced centre
// and the scalar.
struct MassAccumulator {
  u8 pad0[32];
  be<float> clip_centre[4];
  be<float> centre[4];
  be<float> scalar;
  u8 pad68[12];
};
GUEST_SIZE(MassAccumulator, 80);
GUEST_OFFSET(MassAccumulator, clip_centre, 32);
GUEST_OFFSET(MassAccumulator, centre, 48);
GUEST_OFFSET(MassAccumulator, scalar, 64);

// Shape-base fields and slots used by the volume queries.
struct VolumeShape {
  u8 pad0[140];
  be<float> linear_drag;
  be<float> density_divisor;
  u8 pad148[44];
  be<float> drag_base;
  be<float> buoyancy;
};
GUEST_OFFSET(VolumeShape, linear_drag, 140);
GUEST_OFFSET(VolumeShape, density_divisor, 144);
GUEST_OFFSET(VolumeShape, drag_base, 192);
GUEST_OFFSET(VolumeShape, buoyancy, 196);

namespace shape_slot {
inline constexpr u32 kVolume = 34, kSubmergedVolume = 35;
}  // namespace shape_slot

// The active-set solve's block: x, A (32 x 32, 128-byte rows), the active
// bytes and the failure byte.
struct ActiveSetMatrix {
  u8 pad0[128];
  be<float> x[32];
  be<float> a[1024];  // rows of 32 floats
  u8 pad4352[384];
  u8 active[32];
  u8 pad4768[32];
  u8 failed;
};
GUEST_OFFSET(ActiveSetMatrix, x, 128);
GUEST_OFFSET(ActiveSetMatrix, a, 256);
GUEST_OFFSET(ActiveSetMatrix, active, 4736);
GUEST_OFFSET(ActiveSetMatrix, failed, 4800);
namespace active_set {
inline constexpr u32 kRowStride = 128, kMax = 32;
}  // namespace active_set

// A probe hit record.
struct ProbeHitRecord {
  be<float> normal[4];
  be<float> point[4];
  be<float> distance;
  be<u32> identity0;
  be<u32> identity1;
  be<u32> word_a;
  be<u32> word_b;
  be<u32> word_c;
  be<u32> flags;
  u8 pad60[4];
  be<u32> extra[16];
  be<u32> extra_word;
  u8 pad132[12];
};
GUEST_SIZE(ProbeHitRecord, 144);
GUEST_OFFSET(ProbeHitRecord, normal, 0);
GUEST_OFFSET(ProbeHitRecord, point, 16);
GUEST_OFFSET(ProbeHitRecord, distance, 32);
GUEST_OFFSET(ProbeHitRecord, identity0, 36);
GUEST_OFFSET(ProbeHitRecord, identity1, 40);
GUEST_OFFSET(ProbeHitRecord, word_a, 44);
GUEST_OFFSET(ProbeHitRecord, word_b, 48);
GUEST_OFFSET(ProbeHitRecord, word_c, 52);
GUEST_OFFSET(ProbeHitRecord, flags, 56);
GUEST_OFFSET(ProbeHitRecord, extra, 64);
GUEST_OFFSET(ProbeHitRecord, extra_word, 128);

// A probe hit collector: four channels of hit records and their counts.
struct ProbeHitCollector {
  be<float> direction[4];
  be<float> length;
  u8 pad20[12];
  be<float> matrix[16];
  ProbeHitRecord channels[128];  // four channels of 32 records
  be<u32> counts[4];
};
GUEST_SIZE(ProbeHitCollector, 18544);
GUEST_OFFSET(ProbeHitCollector, direction, 0);
GUEST_OFFSET(ProbeHitCollector, length, 16);
GUEST_OFFSET(ProbeHitCollector, matrix, 32);
GUEST_OFFSET(ProbeHitCollector, channels, 96);
GUEST_OFFSET(ProbeHitCollector, counts, 18528);

// The flag word of a hit's object.
struct ProbeHitObject {
  u8 pad0[52];
  be<u32> flags;
};
GUEST_OFFSET(ProbeHitObject, flags, 52);

namespace probe_hits {
inline constexpr u32 kCapacity = 32, kChannelCount = 4;
inline constexpr u32 kChannelSize = kCapacity * sizeof(ProbeHitRecord);  // stride of a channel
inline constexpr u32 kUniqueIdentityFlag = 0x1;
}  // namespace probe_hits

// ---- Contact probe ------------------------------------------------------------

// The coarse classification of the source's shape against the object's
// plane tree (the matrix its context): 2 when it reaches no front cell, 1
// when it reaches front and back cells, 0 when front cells only.
u32 ClassifyContact(Guest& g, u32 object, u32 source, u32 matrix);
// (out, plane, frame): the plane brought into the frame's coordinates.
void Mat44TransformVec3(Guest& g, u32 out, u32 plane, u32 frame);
// The probe segment cast through a plane tree (tree, start, end, hit out) ->
// byte: 1 with the plane (normal, distance) where the segment first enters a
// back cell, nearest the start, in hit +0..+15; 0 and hit untouched when it
// enters none.
u32 CastSegment(Guest& g, u32 tree, u32 start, u32 end, u32 hit);
s32 ProbeContactPlane(Guest& g, u32 object, u32 m, u32 source, u32 transform, u32 plane_out);

// ---- Volumes ------------------------------------------------------------------

void BoxSubmergedVolume(Guest& g, u32 box, u32 list, u32 plane, u32 frame, u32 volume_out, u32 centre_out);
void CapsuleSubmergedVolume(Guest& g, u32 capsule, u32 list, u32 plane, u32 frame, u32 volume_out,
                            u32 centre_out);
float ConvexHullGetVolume(Guest& g, u32 hull);
void ConvexHullComputeMassProperties(Guest& g, u32 hull, u32 ignored, u32 centre_out, float density);
void ConvexHullSubmergedVolume(Guest& g, u32 hull, u32 list, u32 plane, u32 frame, u32 volume_out, u32 centre_out,
                               u32 unused);
void ComputeBoundsByAxisProjection(Guest& g, u32 hull, u32 box, u32 frame);
void ComputeHullMassProperties(Guest& g, u32 hull, u32 ignored, u32 centre_out, u32 scalar_out, float density);
void ActiveSetSolveColumn(Guest& g, u32 matrix, s32 k, s32 n);

void AccumulateFaceMass(Guest& g, u32 accumulator, u32 vertices, u32 indices, u32 count);
void ReduceMassIntegrals(Guest& g, u32 accumulator, float density);
void ClipPolyhedronVolume(Guest& g, u32 plane, u32 vertices, u32 vertex_count, u32 corner_indices, u32 face_counts,
                          u32 face_count, u32 accumulator, u32 list);
void AppendPolyhedronFaces(Guest& g, u32 list, u32 vertices, u32 vertex_count, u32 corner_indices, u32 face_counts,
                           u32 face_count);

// ---- Immersion ----------------------------------------------------------------

// The contact plane of the five-point probe, then the impulses against it;
// 0 when the probe finds no plane or the shape is wholly above it.
u32 ApplyImmersionImpulses(Guest& g, u32 body, u32 probe_matrix, u32 medium, u32 frame, u32 direction, u32 shape,
                           u32 tuning, u32 tag, float drag_divisor);
// The impulses against a surface plane (normal, offset) already found.
u32 ApplyImmersionImpulsesAtPlane(Guest& g, u32 body, u32 medium, u32 frame, u32 direction, u32 shape, u32 tuning,
                                  u32 tag, float drag_divisor, u32 plane);

// ---- Probe hits ---------------------------------------------------------------

void ProbeHitAdd(Guest& g, u32 collector, s32 channel, u32 hit, u8 nearest_only);
void ProbeHitAddSegment(Guest& g, u32 collector, s32 channel, u32 local_point, u32 local_direction, u32 word_a,
                        u32 word_b, u32 word_c, float distance, u32 handle_record, u8 nearest_only);
void ProbeHitAddPoint(Guest& g, u32 collector, s32 channel, u32 local_point, u32 local_normal, u32 word_a,
                      u32 word_b, u32 word_c, float distance, u32 handle_record, u32 filter_flags, u32 extra,
                      u8 nearest_only);

u32 ConvexHullCollideProbes(Guest& g, u32 shape, s32 count, u32 points, u32 probes, u32 tag, u32 collector);
u32 CollisionMeshCollideProbes(Guest& g, u32 shape, s32 count, u32 points, u32 probes, u32 tag, u32 collector);
u32 SphereSetCollideProbes(Guest& g, u32 shape, s32 count, u32 points, u32 probes, u32 tag, u32 collector);
u32 SphereCollideProbes(Guest& g, u32 shape, s32 count, u32 points, u32 probes, u32 tag, u32 collector);

}  // namespace corvale::guest::world::collision
