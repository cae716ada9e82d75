// Volumes of the collision shapes: the part of a box, a capsule (as its
// enclosing box) or a convex hull below a plane, with the surface triangles of
// that part; the hull's cached volume and mass properties, its bounds by axis
// projection; the face integrals and the clipping accumulator they use; and
// the active-set column solve over a dense solver with partial pivoting.
#include <algorithm>
#include <cmath>
#include <vector>

#include "guest/core/memory.h"
#include "guest/math/vector_unit.h"
#include "guest/world/collision_geometry.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/collision_volumes.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {

namespace {

namespace tl = triangle_list;
namespace as = active_set;

// Intermediate sums run in double because signed tetrahedra partly cancel one another. Guest
// memory holds floats, so values widen in ReadD3 and narrow again only when a result is written
// back.
struct D3 {
  double x = 0, y = 0, z = 0;
};
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double DotD(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 CrossD(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
D3 ReadD3(Guest& g, u32 at) { return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8)}; }

// Six times the signed volume of the tetrahedra (apex, a, b, c), and their
// first moments (six times volume times centroid, times four).
struct MassSums {
  // The sign follows the winding seen from the apex, so over a closed, consistently wound surface
  // the parts outside the solid cancel and the total does not depend on the apex chosen.
  double six_volume = 0;
  D3 moment;
  // With the apex at the origin and a, b, c at the unit points of x, y and z, det is 1 and moment
  // becomes (1, 1, 1). Volume() then gives 1/6 and Centre() gives (0.25, 0.25, 0.25).
  void AddTriangle(D3 apex, D3 a, D3 b, D3 c) {
    const double det = DotD(a - apex, CrossD(b - apex, c - apex));
    six_volume += det;
    moment = moment + (apex + a + b + c) * det;
  }
  double Volume() const { return six_volume / 6.0; }
  // The corner sum is four times a tetrahedron's centroid, hence the divisor 4 * six_volume. A
  // zero total gives the origin instead of a division by zero.
  D3 Centre() const { return six_volume != 0 ? moment * (1.0 / (4.0 * six_volume)) : D3{}; }
};

// A full list drops further triangles silently. Callers add to their volume sums separately, so
// the volume and centre stay complete even when the triangle list is cut short.
void AppendTriangle(Guest& g, u32 list, const float (*corners[3])[4]) {
  const u32 count = g.Read<u32>(list + offsetof(SurfaceTriangleList, count));
  if (count >= tl::kCapacity) return;
  const u32 at = list + offsetof(SurfaceTriangleList, triangles) + sizeof(SurfaceTriangle) * count;
  for (u32 k = 0; k < 3; ++k) {
    for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(at + 16 * k + 4 * lane, (*corners[k])[lane]);
  }
  // The count is raised only after all three corners are in place.
  g.Write<u32>(list + offsetof(SurfaceTriangleList, count), count + 1);
}

// All four lanes are kept, not just the position, because the fourth is carried into the triangle
// list and is interpolated along with the others at a cut.
struct Corner {
  float v[4];
  D3 P() const { return {v[0], v[1], v[2]}; }
};

Corner ReadCorner(Guest& g, u32 at) {
  return {{g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)}};
}

void WritePoint(Guest& g, u32 at, D3 p) {
  g.Write<float>(at, float(p.x));
  g.Write<float>(at + 4, float(p.y));
  g.Write<float>(at + 8, float(p.z));
  g.Write<float>(at + 12, 0.0f);
}

// The frame maps a point: x row0 + y row1 + z row2 + row3.
void StoreWorldPoint(Guest& g, u32 out, u32 frame, u32 local) {
  // The frame's rows are the images of the local axes and row 3 is the translation. The result's
  // fourth lane is taken from the frame's own (+60), not from the local point.
  const V3 p = ReadV3(g, local);
  const V3 world = ReadV3(g, frame) * p.x + ReadV3(g, frame + 16) * p.y + ReadV3(g, frame + 32) * p.z +
                   ReadV3(g, frame + 48);
  WriteV3(g, out, world, g.Read<float>(frame + 60));
}

void CopyVector(Guest& g, u32 to, u32 from) { math::Store(g, to, math::Load(g, from)); }

// Needed before the first AccumulateFaceMass on a block, since that routine adds to whatever +0 to
// +12 already hold. Offsets 28, 44 and 60 are not written.
void ClearAccumulator(Guest& g, u32 block) {
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  for (const u32 cell : {0u, 4u, 8u, 12u, 16u, 20u, 24u, 32u, 36u, 40u, 48u, 52u, 56u, 64u}) {
    g.Write<float>(block + cell, zero);
  }
}

}  // namespace

// ---- Face integrals and the clipping accumulator --------------------------------

// The accumulator's +0 holds six times the volume and +4..+12 the first
// moments, both about the origin; the reduction turns them into the scalar
// (+64, the volume times the density) and the centre (+48).
void AccumulateFaceMass(Guest& g, u32 block, u32 vertices, u32 indices, u32 count) {
  // The running totals are picked up from the block and put back at the end, so a hull is
  // integrated by calling this once per face on the same block. The totals are rounded to float
  // between faces.
  MassSums sums;
  sums.six_volume = g.Read<float>(block);
  sums.moment = ReadD3(g, block + 4);
  if (count >= 3) {
    const D3 first = ReadD3(g, vertices + 16 * g.Read<u8>(indices));
    // The face is split as a fan around its first corner: four corners give (0, 1, 2) and (0, 2,
    // 3). The empty first argument of AddTriangle is the apex at the origin, which must be the
    // same for every face of the solid.
    for (u32 j = 1; j + 1 < count; ++j) {
      sums.AddTriangle({}, first, ReadD3(g, vertices + 16 * g.Read<u8>(indices + j)),
                       ReadD3(g, vertices + 16 * g.Read<u8>(indices + j + 1)));
    }
  }
  g.Write<float>(block, float(sums.six_volume));
  g.Write<float>(block + 4, float(sums.moment.x));
  g.Write<float>(block + 8, float(sums.moment.y));
  g.Write<float>(block + 12, float(sums.moment.z));
}

// An empty accumulator reduces to a zero scalar and the origin as centre.
void ReduceMassIntegrals(Guest& g, u32 block, float density) {
  // Density scales the scalar only; the centre is a ratio of the two sums and does not depend on
  // it.
  MassSums sums;
  sums.six_volume = g.Read<float>(block);
  sums.moment = ReadD3(g, block + 4);
  g.Write<float>(block + offsetof(MassAccumulator, scalar), float(sums.Volume() * double(density)));
  WritePoint(g, block + offsetof(MassAccumulator, centre), sums.Centre());
}

// Faces are runs of corner indices, one after the other. Each face is clipped
// to the side below the plane; the clipped faces make the submerged part's
// surface together with the cut in the plane, which adds no volume about an
// apex in the plane. The volume goes to +64, the centre to +32.
void ClipPolyhedronVolume(Guest& g, u32 plane, u32 vertices, u32 vertex_count, u32 corner_indices, u32 face_counts,
                          u32 face_count, u32 block, u32 list) {
  // A point p is on the plane when dot(normal, p) equals the offset in the fourth lane, and on the
  // kept side when it is less. The normal need not have unit length.
  const D3 normal = ReadD3(g, plane);
  const double offset = g.Read<float>(plane + 12);
  const double length2 = DotD(normal, normal);
  // The apex is the plane's point nearest the origin. For normal (0, 0, 2) and offset 6, length2
  // is 4 and the apex is (0, 0, 3), whose dot product with the normal is 6 again. A zero normal
  // falls back to the origin.
  const D3 apex = length2 > 0 ? normal * (offset / length2) : D3{};
  MassSums sums;
  std::vector<Corner> polygon, clipped;
  u32 position = 0;
  for (u32 f = 0; f < face_count; ++f) {
    const u32 corners = g.Read<u8>(face_counts + f);
    polygon.clear();
    bool inside_array = true;
    for (u32 j = 0; j < corners; ++j) {
      const u32 index = g.Read<u8>(corner_indices + position + j);
      // One index out of range rejects the whole face. The flag stays false for the remaining
      // corners, so nothing more is collected.
      inside_array = inside_array && index < vertex_count;
      if (inside_array) polygon.push_back(ReadCorner(g, vertices + 16 * index));
    }
    // This must come before the skip below: the next face's run starts after this one whether or
    // not this face is used.
    position += corners;
    if (!inside_array || polygon.size() < 3) continue;

    clipped.clear();
    for (size_t j = 0; j < polygon.size(); ++j) {
      const Corner& a = polygon[j];
      const Corner& b = polygon[(j + 1) % polygon.size()];
      // Signed distances, scaled by the normal's length. The scale cancels in the ratio t, so it
      // affects neither the side tests nor the cut position.
      const double sa = DotD(normal, a.P()) - offset, sb = DotD(normal, b.P()) - offset;
      // A corner exactly on the plane is kept here, while the cut below needs strictly opposite
      // signs. An edge that merely touches the plane therefore adds no duplicate point.
      if (sa <= 0) clipped.push_back(a);
      if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) {
        // The signs differ, so the divisor cannot be zero. With sa = -1 and sb = 3, t is -1 / -4 =
        // 0.25, a quarter of the way from a to b.
        const double t = sa / (sa - sb);
        Corner cut;
        for (u32 lane = 0; lane < 4; ++lane) cut.v[lane] = float(a.v[lane] + (b.v[lane] - a.v[lane]) * t);
        clipped.push_back(cut);
      }
    }
    // Fewer than three remaining corners make no triangle. A face lying in the plane is kept
    // whole: it adds zero volume, because the apex is in the same plane, but its triangles still
    // reach the list.
    for (size_t j = 1; j + 1 < clipped.size(); ++j) {
      sums.AddTriangle(apex, clipped[0].P(), clipped[j].P(), clipped[j + 1].P());
      const float (*corners3[3])[4] = {&clipped[0].v, &clipped[j].v, &clipped[j + 1].v};
      AppendTriangle(g, list, corners3);
    }
  }
  // This is plain volume with no density applied. The sums were started fresh in this call, so the
  // block's +0 to +12 are neither read nor changed.
  g.Write<float>(block + offsetof(MassAccumulator, scalar), float(sums.Volume()));
  WritePoint(g, block + offsetof(MassAccumulator, clip_centre), sums.Centre());
}

// Triangle k of a face takes the face's corner positions k, k + 1 and k + 2.
void AppendPolyhedronFaces(Guest& g, u32 list, u32 vertices, u32 vertex_count, u32 corner_indices, u32 face_counts,
                           u32 face_count) {
  u32 position = 0;
  for (u32 f = 0; f < face_count; ++f) {
    const u32 corners = g.Read<u8>(face_counts + f);
    // Comparing k + 2 with the count, rather than subtracting from it, keeps faces of fewer than
    // three corners from wrapping the unsigned arithmetic.
    for (u32 k = 0; k + 2 < corners; ++k) {
      Corner c[3];
      bool inside_array = true;
      for (u32 j = 0; j < 3; ++j) {
        const u32 index = g.Read<u8>(corner_indices + position + k + j);
        inside_array = inside_array && index < vertex_count;
        c[j] = ReadCorner(g, vertices + 16 * index);
      }
      // Only the triangle naming a bad index is dropped, whereas ClipPolyhedronVolume drops the
      // entire face.
      if (!inside_array) continue;
      const float (*corners3[3])[4] = {&c[0].v, &c[1].v, &c[2].v};
      AppendTriangle(g, list, corners3);
    }
    position += corners;
  }
}

// ---- Box and capsule ------------------------------------------------------------

void BoxSubmergedVolume(Guest& g, u32 box, u32 list, u32 plane, u32 frame, u32 volume_out, u32 centre_out) {
  // Byte offsets into the guest stack frame: the two projection limits, the box as minimum and
  // maximum vectors at 16, eight corners of 16 bytes from 48 to 175, the local plane at 176, then
  // the accumulator.
  constexpr u32 kLow = 0, kHigh = 4, kBox = 16, kCorners = 48, kLocalPlane = 176, kBlock = 192,
                kLocals = kBlock + sizeof(MassAccumulator);
  GuestFrame guest_frame(g, kLocals);
  const u32 at = guest_frame.Locals();

  g.Call(guest::objects::routine::BoxProjectOntoAxis, box, plane, frame, at + kLow, at + kHigh);
  const Vec128 half = math::Load(g, box + offsetof(BoxShape, extents));
  // The box is centred on its local origin, so its minimum corner is the half extents with their
  // signs flipped and its maximum is the half extents themselves.
  math::Store(g, at + kBox, math::Xor(half, math::Load(g, guest::core::title::kSignMask)));
  math::Store(g, at + kBox + 16, half);
  math::Call(g, guest::math::routine::BoxCorners, at + kBox, at + kCorners);
  // The float comparisons below need the scalar mode, which the vector work above has left.
  math::Scalar(g);

  const float low = g.Read<float>(at + kLow), high = g.Read<float>(at + kHigh);
  const float offset = g.Read<float>(plane + 12);
  // Low and high are the box's extent along the plane normal. With low 2 and high 5, offset 2 or
  // less gives zero volume, 5 or more the whole box, and 3 is clipped. In the zero case the list
  // is left alone and the centre is the frame's translation.
  if (!(offset > low)) {
    g.Write<float>(volume_out, g.Read<float>(guest::core::title::kFloatZero));
    CopyVector(g, centre_out, frame + 48);
    return;
  }
  if (high <= offset) {
    // The volume comes through the shape's vtable, so a box built on the stack must have its
    // vtable set before it gets here.
    const float volume = g.CallVirtual<float>(box, shape_slot::kVolume);
    g.Write<float>(volume_out, volume);
    CopyVector(g, centre_out, frame + 48);
    AppendPolyhedronFaces(g, list, at + kCorners, 8, guest::world::title::kBoxFaceCorners, guest::world::title::kBoxFaceCounts, 6);
    return;
  }
  // The corners are in the box's own frame, so the plane is brought into that frame and the
  // clipping done there. The resulting centre is therefore local and has to pass through
  // StoreWorldPoint.
  Mat44TransformVec3(g, at + kLocalPlane, plane, frame);
  ClearAccumulator(g, at + kBlock);
  ClipPolyhedronVolume(g, at + kLocalPlane, at + kCorners, 8, guest::world::title::kBoxFaceCorners, guest::world::title::kBoxFaceCounts, 6,
                       at + kBlock, list);
  g.Write<float>(volume_out, g.Read<float>(at + kBlock + offsetof(MassAccumulator, scalar)));
  StoreWorldPoint(g, centre_out, frame, at + kBlock + offsetof(MassAccumulator, clip_centre));
}

// The capsule is answered as the box that encloses it, its long axis along z.
void CapsuleSubmergedVolume(Guest& g, u32 capsule, u32 list, u32 plane, u32 frame, u32 volume_out,
                            u32 centre_out) {
  GuestFrame guest_frame(g, sizeof(BoxShape));
  const u32 box = guest_frame.Locals();
  g.Call(guest::objects::routine::Class551Construct, box, 0u);
  // BoxSubmergedVolume makes a virtual call when the box lies wholly below the plane, so the
  // temporary needs the box vtable first.
  g.Write<u32>(box, guest::core::title::kBoxVtable);
  math::Scalar(g);
  const float r = g.Read<float>(capsule + offsetof(CapsuleShape, radius));
  const float h = g.Read<float>(capsule + offsetof(CapsuleShape, half_height));
  g.Write<float>(box + offsetof(BoxShape, extents), r);
  g.Write<float>(box + offsetof(BoxShape, extents) + 4, r);
  // The half height excludes the round cap, so the radius is added: radius 1 and half height 2
  // give half extents (1, 1, 3).
  g.Write<float>(box + offsetof(BoxShape, extents) + 8, r + h);
  BoxSubmergedVolume(g, box, list, plane, frame, volume_out, centre_out);
  g.Write<u32>(box, guest::core::title::kRootVtable);
}

// ---- Convex hull ----------------------------------------------------------------

void ComputeBoundsByAxisProjection(Guest& g, u32 hull, u32 box, u32 frame) {
  // Axis k fills lane k of the minimum at +0 and of the maximum at +16, using three consecutive
  // 16-byte direction vectors.
  for (u32 k = 0; k < 3; ++k) ProjectHullOntoAxis(g, hull, guest::core::title::kStartDirection + 16 * k, frame, box + 4 * k, box + 16 + 4 * k);
}

void ComputeHullMassProperties(Guest& g, u32 hull, u32, u32 centre_out, u32 scalar_out, float density) {
  GuestFrame frame(g, sizeof(MassAccumulator));
  const u32 block = frame.Locals();
  ClearAccumulator(g, block);
  const u32 vertices = g.Read<u32>(hull + offsetof(ConvexHull, vertices));
  const u32 indices = g.Read<u32>(hull + offsetof(ConvexHull, corner_indices));
  const u32 faces = g.Read<u32>(hull + offsetof(ConvexHull, faces));
  const s32 face_count = g.Read<s32>(hull + offsetof(ConvexHull, face_count));
  // The count is signed, so zero or a negative value runs no faces and leaves the reduction a
  // cleared block. Each face locates its corners through its own first index into the shared index
  // array.
  for (s32 f = 0; f < face_count; ++f) {
    const u32 face = faces + sizeof(HullFace) * u32(f);
    AccumulateFaceMass(g, block, vertices, indices + g.Read<u8>(face + offsetof(HullFace, first)),
                       g.Read<u8>(face + offsetof(HullFace, corners)));
  }
  ReduceMassIntegrals(g, block, density);
  g.Write<float>(scalar_out, g.Read<float>(block + offsetof(MassAccumulator, scalar)));
  CopyVector(g, centre_out, block + offsetof(MassAccumulator, centre));
}

float ConvexHullGetVolume(Guest& g, u32 hull) {
  // Zero marks the volume as not yet computed. A hull whose volume really is zero is therefore
  // integrated again on each call.
  if (g.Read<float>(hull + offsetof(ConvexHull, volume)) == g.Read<float>(guest::core::title::kFloatZero)) {
    GuestFrame frame(g, 16);
    // The cache field itself is passed as the scalar output, with density one so that it receives
    // the plain volume. The centre goes to scratch space and is discarded.
    ComputeHullMassProperties(g, hull, 0, frame.Locals(), hull + offsetof(ConvexHull, volume), g.Read<float>(guest::core::title::kFloatOne));
  }
  return g.Read<float>(hull + offsetof(ConvexHull, volume));
}

void ConvexHullComputeMassProperties(Guest& g, u32 hull, u32 ignored, u32 centre_out, float density) {
  GuestFrame frame(g, 16);
  ComputeHullMassProperties(g, hull, ignored, centre_out, frame.Locals(), density);
  if (g.Read<float>(hull + offsetof(ConvexHull, volume)) == g.Read<float>(guest::core::title::kFloatZero)) {
    g.Write<float>(hull + offsetof(ConvexHull, volume), g.Read<float>(frame.Locals()));
  }
}

// The corner counts are gathered into a local array of 256 bytes; a hull with
// more faces is refused (logged once) and answered as lying wholly above.
void ConvexHullSubmergedVolume(Guest& g, u32 hull, u32 list, u32 plane, u32 frame, u32 volume_out, u32 centre_out,
                               u32) {
  constexpr u32 kLow = 0, kHigh = 4, kLocalPlane = 16, kBlock = 32, kCounts = kBlock + sizeof(MassAccumulator),
                kLocals = kCounts + hull::kMaxFaces;
  GuestFrame guest_frame(g, kLocals);
  const u32 at = guest_frame.Locals();
  ProjectHullOntoAxis(g, hull, plane, frame, at + kLow, at + kHigh);
  math::Scalar(g);  // the projection leaves the vector mode
  const float low = g.Read<float>(at + kLow), high = g.Read<float>(at + kHigh);
  const float offset = g.Read<float>(plane + 12);

  const s32 face_count = g.Read<s32>(hull + offsetof(ConvexHull, face_count));
  // Both comparisons are strict. For low 2 and high 5, offset 3 cuts the hull, 5 puts it wholly
  // below, and 2 is neither, so it takes the zero-volume exit.
  const bool cut = low < offset && high > offset, below = !cut && low < offset;
  if ((cut || below) && face_count > hull::kMaxFaces) {
    GUEST_LOG_ONCE(kWarning, "corvale: a convex hull of more than 256 faces has no submerged volume");
  }
  if (!(cut || below) || face_count > hull::kMaxFaces) {
    g.Write<float>(volume_out, g.Read<float>(guest::core::title::kFloatZero));
    CopyVector(g, centre_out, frame + 48);
    return;
  }
  const u32 faces = g.Read<u32>(hull + offsetof(ConvexHull, faces));
  // A negative count becomes zero before the unsigned loop and the calls that take it as u32.
  const u32 used_faces = face_count > 0 ? u32(face_count) : 0;
  for (u32 f = 0; f < used_faces; ++f) {
    // The clipping and append routines want the corner counts as adjacent bytes. They walk the
    // corner indices from the start and never see a face's first index, so this path relies on the
    // runs being stored back to back in face order.
    g.Write<u8>(at + kCounts + f, g.Read<u8>(faces + sizeof(HullFace) * f + offsetof(HullFace, corners)));
  }
  const u32 vertices = g.Read<u32>(hull + offsetof(ConvexHull, vertices));
  // Without a vertex array the count is zero, so every corner index fails the range test and no
  // triangle is produced.
  const u32 vertex_count = vertices != 0 ? core::CountedArrayCount(g, vertices) : 0;
  const u32 indices = g.Read<u32>(hull + offsetof(ConvexHull, corner_indices));
  if (cut) {
    Mat44TransformVec3(g, at + kLocalPlane, plane, frame);
    ClearAccumulator(g, at + kBlock);
    ClipPolyhedronVolume(g, at + kLocalPlane, vertices, vertex_count, indices, at + kCounts, used_faces,
                         at + kBlock, list);
    g.Write<float>(volume_out, g.Read<float>(at + kBlock + offsetof(MassAccumulator, scalar)));
    StoreWorldPoint(g, centre_out, frame, at + kBlock + offsetof(MassAccumulator, clip_centre));
    return;
  }
  g.Write<float>(volume_out, g.CallVirtual<float>(hull, shape_slot::kVolume));
  CopyVector(g, centre_out, frame + 48);
  AppendPolyhedronFaces(g, list, vertices, vertex_count, indices, at + kCounts, used_faces);
}

// ---- Active-set column solve ----------------------------------------------------

// A size outside 1..32 or a column outside the system raises the failure
// flag and writes nothing else: x has room for 32 entries only.
void ActiveSetSolveColumn(Guest& g, u32 matrix, s32 k, s32 n) {
  if (n < 1 || n > s32{as::kMax} || k < 0 || k >= n) {
    GUEST_LOG_ONCE(kWarning, "corvale: an active-set column solve outside its 32 x 32 matrix is refused");
    g.Write<u8>(matrix + offsetof(ActiveSetMatrix, failed), 1);
    return;
  }
  // The scratch frame holds a full-size packed matrix with the same row stride as the source, then
  // 32 floats each for the solution and the right-hand side.
  constexpr u32 kPacked = 0, kSolution = as::kMax * as::kRowStride, kRhs = kSolution + 4 * as::kMax,
                kLocals = kRhs + 4 * as::kMax;
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  // Column k starts as a unit vector: zeros with a one at k. Entries from n upwards are not
  // touched.
  for (s32 i = 0; i < n; ++i) g.Write<float>(matrix + offsetof(ActiveSetMatrix, x) + 4 * u32(i), zero);
  g.Write<float>(matrix + offsetof(ActiveSetMatrix, x) + 4 * u32(k), g.Read<float>(guest::core::title::kFloatOne));

  // Collected in ascending order, this list maps row r of the packed system back to its index in
  // the full one.
  std::vector<u32> active;
  for (s32 i = 0; i < n; ++i) {
    if (g.Read<u8>(matrix + offsetof(ActiveSetMatrix, active) + u32(i)) != 0) active.push_back(u32(i));
  }
  // With nothing active, the unit vector already written is the answer.
  if (active.empty()) return;

  GuestFrame frame(g, kLocals);
  const u32 at = frame.Locals();
  const auto a = [&](u32 i, u32 j) -> u32 { return matrix + offsetof(ActiveSetMatrix, a) + as::kRowStride * i + 4 * j; };
  // Solves for the active entries that make each active row of a times x zero while x[k] is one.
  // With active {0, 2} and k = 1, the packed rows are (a00, a02) and (a20, a22), the right-hand
  // side is (-a01, -a21), and x ends as (s0, 1, s1).
  for (u32 r = 0; r < active.size(); ++r) {
    for (u32 c = 0; c < active.size(); ++c) {
      g.Write<float>(at + kPacked + as::kRowStride * r + 4 * c, g.Read<float>(a(active[r], active[c])));
    }
    g.Write<float>(at + kRhs + 4 * r, -g.Read<float>(a(active[r], u32(k))));
  }
  // A zero return means the system could not be solved. The flag is raised and x keeps the unit
  // vector, since the solution has not been copied out yet. This function sets the flag but does
  // not clear it on success.
  if (g.Call(guest::world::routine::SolveLinearSystem, matrix, at + kPacked, at + kSolution, at + kRhs, u32(active.size())) == 0) {
    g.Write<u8>(matrix + offsetof(ActiveSetMatrix, failed), 1);
    return;
  }
  // Scatters the packed solution back to full indices. Inactive entries keep their earlier values;
  // if k is itself active, its one is overwritten here.
  for (u32 r = 0; r < active.size(); ++r) {
    g.Write<float>(matrix + offsetof(ActiveSetMatrix, x) + 4 * active[r], g.Read<float>(at + kSolution + 4 * r));
  }
}

// ---- Bindings -------------------------------------------------------------------

GUEST_FUNCTION(0x820F7F60, ActiveSetSolveColumn);
GUEST_FUNCTION(0x820F8250, ConvexHullGetVolume);
GUEST_FUNCTION(0x820F82A8, ConvexHullSubmergedVolume);
GUEST_FUNCTION(0x820F84D0, ConvexHullComputeMassProperties);

}  // namespace corvale::guest::world::collision
