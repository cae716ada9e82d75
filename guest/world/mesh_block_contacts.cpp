// A box, a capsule or a sphere against the triangles of one block of a
// collision mesh: the block and each triangle culled by boxes and the
// triangle's plane, a separating-axis test per triangle, then the shape
// pair's contacts, tagged with the triangle and the block, appended to the
// caller's list.
#include <algorithm>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/math/vector_unit.h"
#include "guest/world/collision_geometry.h"
#include "guest/world/collision_shapes.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::collision {

namespace {

namespace cl = contact_list;
namespace sr = shape_record;
namespace m = mesh;

// Turns one convex shape and one mesh block into contacts on the caller's list. CollideMeshBlock
// does the work in mesh space: it places the shape there once, resolves the block through
// ViewMeshPart, then loads triangles one by one through LoadMeshTriangle and drops those that fail
// a cull. The thin entries after it differ in the Body value they pass. ViewMeshPart also serves
// the leaf queries on meshes, and its view must be filled before a triangle is loaded.
// RotateIntoRows stands apart and shares no state with the rest.
bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }

enum class Body { kBox, kCapsule, kSphere };

u32 CollideMeshBlock(Guest& g, Body body, u32 object, u32 mesh, u32 block_index, u32 object_transform,
                     u32 mesh_transform, u32 list) {
  // Byte offsets into one guest frame, since the called routines take guest addresses. kFirstData
  // has 32 bytes because its use depends on the body: a box puts three floats there and three more
  // in kSecondData, a capsule puts two 16-byte vectors there, and a sphere uses neither.
  constexpr u32 kM = 0, kBox = 64, kTriangleBox = 96, kVertices = 128, kFirstData = 176, kSecondData = 208,
                kDepth = 240, kAxis = 256, kNegated = 272, kFeature = 288, kObjectShape = kFeature + 256,
                kTriangleShape = kObjectShape + sizeof(ShapeRecord), kLocal = kTriangleShape + sizeof(ShapeRecord),
                kLocals = kLocal + sizeof(ContactList);
  GuestFrame frame(g, kLocals);
  const u32 at = frame.Locals();

  // The object's placement relative to the mesh lets the stored vertices, planes and boxes be used
  // as they are, with no transform per triangle.
  math::Call(g, guest::math::routine::Mat44RelativeTransform, at + kM, object_transform, mesh_transform);
  g.CallVirtual(object, shape::kBoundsSlot, at + kBox, at + kM);
  math::Scalar(g);

  // A block index the block array does not hold misses like a box that misses.
  MeshPartView view;
  if (!ViewMeshPart(g, mesh, block_index, view)) return 0;
  if (!IsSet(math::Call(g, guest::math::routine::BoxesOverlap, view.box, at + kBox))) return 0;

  if (body == Body::kBox) {
    // The box's projections onto its own three axes do not depend on the triangle, so they are
    // taken once here and handed to each triangle test.
    for (u32 j = 0; j < 3; ++j) {
      math::Call(g, guest::objects::routine::BoxProjectOntoAxis, object, at + kM + 16 * j, at + kM, at + kFirstData + 4 * j,
                 at + kSecondData + 4 * j);
    }
  } else if (body == Body::kCapsule) {
    // The segment's two ends, one vector after the other: the triangle test
    // takes them as one argument.
    const float h = g.Read<float>(object + offsetof(CapsuleShape, half_height));
    // Row 2 of the matrix is the capsule's axis and row 3 its centre. With centre (1, 2, 3), axis
    // (0, 0, 1) and half height 2, the ends are (1, 2, 5) and (1, 2, 1).
    const V3 axis = ReadV3(g, at + kM + 32), origin = ReadV3(g, at + kM + 48);
    WriteV3(g, at + kFirstData, origin + axis * h);
    WriteV3(g, at + kFirstData + 16, origin - axis * h);
  }

  // The triangle tests' stacked arguments (at most three) fit in the linkage
  // area of a frame of their own.
  GuestFrame calls(g, 0);
  const u32 sp = calls.StackPointer();

  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  for (u32 i = 0; i < view.count; ++i) {
    const u32 triangle = LoadMeshTriangle(g, view, i, at + kVertices, at + kTriangleBox);
    if (!IsSet(math::Call(g, guest::math::routine::BoxesOverlap, at + kTriangleBox, at + kBox))) continue;

    const u32 plane = view.planes + 16 * g.Read<u16>(triangle + offsetof(MeshTriangle, plane));
    const u32 material = g.Read<u16>(triangle + offsetof(MeshTriangle, material));
    // Triangles are one-sided: one whose plane has the shape's origin behind it is skipped, even
    // if the shape reaches through. For normal (0, 0, 1) and plane value 5, an origin at z = 4
    // gives -1 and is skipped, while z = 5 gives 0 and is still tested.
    if (Dot(ReadV3(g, plane), ReadV3(g, at + kM + 48)) - g.Read<float>(plane + 12) < zero) continue;

    // Reset for each triangle, so that no test starts from the depth an earlier triangle left.
    g.Write<float>(at + kDepth, g.Read<float>(guest::core::title::kBoxEmptyMin));
    bool overlap;
    if (body == Body::kSphere) {
      // The ninth argument onward goes on the stack, and its order differs by body: the list is
      // word 8 here, word 10 for a box and word 9 for a capsule.
      g.Write<u32>(StackArgumentAddress(sp, 8), list);
      overlap = IsSet(g.Call(guest::world::routine::CollideTriangleSphere, at + kVertices, at + kFeature, material, plane,
                             object, at + kM, at + kDepth, at + kAxis));
    } else if (body == Body::kBox) {
      g.Write<u32>(StackArgumentAddress(sp, 8), at + kDepth);
      g.Write<u32>(StackArgumentAddress(sp, 9), at + kAxis);
      g.Write<u32>(StackArgumentAddress(sp, 10), list);
      overlap = IsSet(g.Call(guest::world::routine::CollideTriangleBox, at + kVertices, at + kFeature, material,
                             plane, object, at + kM, at + kFirstData, at + kSecondData));
    } else {
      g.Write<u32>(StackArgumentAddress(sp, 8), at + kAxis);
      g.Write<u32>(StackArgumentAddress(sp, 9), list);
      overlap = IsSet(g.Call(guest::world::routine::CollideTriangleCapsule, at + kVertices, at + kFeature, material,
                             plane, object, at + kM, at + kFirstData, at + kDepth));
    }
    math::Scalar(g);
    if (!overlap) continue;

    // Both records are reused from triangle to triangle. The zero count matters below, where a
    // triangle record still empty after its build means no contacts.
    for (const u32 record : {at + kObjectShape, at + kTriangleShape}) {
      g.Write<u32>(record + offsetof(ShapeRecord, kind), 0);
      g.Write<u32>(record + offsetof(ShapeRecord, count), 0);
      g.Write<u32>(record + offsetof(ShapeRecord, edge_mask), 0xFFFFFFFF);
    }
    // The object is asked for its feature along the reversed axis and the triangle along the axis
    // itself, so the two features face each other.
    const V3 axis = ReadV3(g, at + kAxis);
    WriteV3(g, at + kNegated, axis * -1.0f);
    g.CallVirtual(object, shape::kRecordSlot, at + kNegated, at + kM, at + kObjectShape);
    g.Call(guest::world::routine::BuildTriangleContactFeature, at + kVertices, at + kFeature, plane, material, at + kAxis,
           at + kTriangleShape);
    math::Scalar(g);
    if (g.Read<u32>(at + kTriangleShape + offsetof(ShapeRecord, count)) == 0) continue;

    // Clearing the header is enough, as the loop below reads no contact past the count.
    std::memset(g.Host(at + kLocal), 0, offsetof(ContactList, contacts));
    math::Call(g, guest::world::routine::CollideShapePair, at + kObjectShape, at + kTriangleShape, at + kLocal, at + kAxis, 0u,
               1u, mesh_transform, g.Read<float>(at + kDepth));
    // The clamp keeps the loop inside the local list's storage.
    const u32 produced = std::min(g.Read<u32>(at + kLocal + offsetof(ContactList, count)), cl::kCapacity);
    for (u32 c = 0; c < produced; ++c) {
      const u32 contact = at + kLocal + offsetof(ContactList, contacts) + sizeof(ListedContact) * c;
      g.Write<u8>(contact + offsetof(ListedContact, tag_a), 0);
      // Tags are one byte each and keep the low eight bits of an index: triangle 5 of block 2 is
      // tagged 0, 5, 0, 2.
      g.Write<u8>(contact + offsetof(ListedContact, tag_b), u8(i));
      g.Write<u8>(contact + offsetof(ListedContact, tag_c), 0);
      g.Write<u8>(contact + offsetof(ListedContact, tag_d), u8(block_index));
      math::Call(g, guest::render::routine::ContactListAppend, list, contact);
    }
  }
  // The answer comes from the caller's whole list, so contacts present on entry also give 1 once
  // the block's box has passed.
  return g.Read<u32>(list + offsetof(ContactList, count)) != 0 ? 1 : 0;
}

}  // namespace

// On false the view is left unwritten and must not be used.
bool ViewMeshPart(Guest& g, u32 mesh, u32 index, MeshPartView& view) {
  const u32 parts = g.Read<u32>(mesh + offsetof(CollisionMesh, parts));
  if (parts == 0 || index >= core::CountedArrayCount(g, parts)) return false;
  view.part = parts + sizeof(MeshPart) * index;
  view.box = g.Read<u32>(mesh + offsetof(CollisionMesh, part_boxes)) + m::kBoxSize * g.Read<u32>(view.part + offsetof(MeshPart, box));
  // Corner and plane indices in a triangle are relative to the part's bases. With vertex base
  // 1000, corner index 5 is vertex 1005, at byte 16080 of the vertex array.
  view.vertices = g.Read<u32>(mesh + offsetof(CollisionMesh, vertices)) + 16 * g.Read<u32>(view.part + offsetof(MeshPart, vertex_base));
  view.planes = g.Read<u32>(mesh + offsetof(CollisionMesh, planes)) + 16 * g.Read<u32>(view.part + offsetof(MeshPart, plane_base));
  view.first_triangle =
      g.Read<u32>(mesh + offsetof(CollisionMesh, triangles)) + sizeof(MeshTriangle) * g.Read<u32>(view.part + offsetof(MeshPart, first_triangle));
  // The count shares its 16 bits with a flag, which has to be masked off before the value can
  // bound a loop.
  view.count = g.Read<u16>(view.part + offsetof(MeshPart, count)) & ~u32{m::kPartCountFlag};
  return true;
}

// Returns the triangle record's address so the caller can read its plane and material. The index
// is not checked here: i must be below view.count.
u32 LoadMeshTriangle(Guest& g, const MeshPartView& view, u32 i, u32 corners, u32 box) {
  const u32 triangle = view.first_triangle + sizeof(MeshTriangle) * i;
  Vec128 c[3];
  for (u32 k = 0; k < 3; ++k) {
    c[k] = math::Load(g, view.vertices + 16 * g.Read<u16>(triangle + 2 * k));
    math::Store(g, corners + 16 * k, c[k]);
  }
  // Corners (0, 0, 0), (2, 0, 1) and (1, 3, -1) give the minimum (0, 0, -1) at box and the maximum
  // (2, 3, 1) 16 bytes on.
  math::Store(g, box, math::Min(g, math::Min(g, c[0], c[1]), c[2]));
  math::Store(g, box + 16, math::Max(g, math::Max(g, c[0], c[1]), c[2]));
  math::Scalar(g);
  return triangle;
}

// The box comes first and the mesh second; SwappedCollideBoxMeshBlock serves the other order by
// exchanging objects and transforms, then negating the normals.
u32 CollideBoxMeshBlock(Guest& g, u32 object, u32 mesh, u32 block, u32 object_transform, u32 mesh_transform,
                        u32 list) {
  return CollideMeshBlock(g, Body::kBox, object, mesh, block, object_transform, mesh_transform, list);
}

u32 CollideCapsuleMeshBlock(Guest& g, u32 object, u32 mesh, u32 block, u32 object_transform, u32 mesh_transform,
                            u32 list) {
  return CollideMeshBlock(g, Body::kCapsule, object, mesh, block, object_transform, mesh_transform, list);
}

// The convex shape of this test is a sphere: its triangle test is the
// sphere's (the nine-word form of a convex shape against a triangle), so
// the player input's sphere sets take it for each sphere against a block.
u32 CollideConvexMeshBlock(Guest& g, u32 shape, u32 mesh, u32 block, u32 shape_matrix, u32 mesh_matrix, u32 list) {
  return CollideMeshBlock(g, Body::kSphere, shape, mesh, block, shape_matrix, mesh_matrix, list);
}
GUEST_FUNCTION(0x820F6960, CollideConvexMeshBlock);

// Writes x * r0 + y * r1 + z * r2 for each vector; lane 3 of the input is ignored and no
// translation is added. Rows (0, 1, 0), (-1, 0, 0), (0, 0, 1) turn (2, 3, 4) into (-3, 2, 4). The
// rows are loaded first and each vector is read before its store, so to may equal from or rows,
// but a to that starts one vector after from would overwrite input not yet read.
void RotateIntoRows(Guest& g, u32 rows, u32 from, u32 to, u32 count) {
  const Vec128 r0 = math::Load(g, rows), r1 = math::Load(g, rows + 16), r2 = math::Load(g, rows + 32);
  for (u32 i = 0; i < count; ++i) {
    const Vec128 v = math::Load(g, from + 16 * i);
    const Vec128 x = math::Splat(math::Element(g, v, 0)), y = math::Splat(math::Element(g, v, 1)),
                 z = math::Splat(math::Element(g, v, 2));
    math::Store(g, to + 16 * i, math::MulAdd(g, z, r2, math::MulAdd(g, y, r1, math::Mul(g, x, r0))));
  }
  math::Scalar(g);
}

}  // namespace corvale::guest::world::collision
