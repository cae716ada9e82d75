// A box or a capsule against the triangles of one block of a collision mesh:
// the block and each triangle culled by boxes and the triangle's plane, a
// separating-axis test per triangle, then the shape pair's contacts, tagged
// with the triangle and the block, appended to the caller's list.
#include <algorithm>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/math/vector_unit.h"
#include "guest/world/collision_geometry.h"
#include "guest/world/collision_shapes.h"

namespace corvale::guest::world::collision {

namespace {

namespace cl = contact_list;
namespace sr = shape_record;
namespace m = mesh;

bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }

// Ninth and further integer arguments: the caller's frame from +84, 8 bytes apart.
constexpr u32 StackArgument(u32 n) { return 84 + 8 * (n - 9); }

enum class Body { kBox, kCapsule };

u32 CollideMeshBlock(Guest& g, Body body, u32 object, u32 mesh, u32 block_index, u32 object_transform,
                     u32 mesh_transform, u32 list) {
  constexpr u32 kM = 0, kBox = 64, kTriangleBox = 96, kVertices = 128, kFirstData = 176, kSecondData = 208,
                kDepth = 240, kAxis = 256, kNegated = 272, kFeature = 288, kObjectShape = kFeature + 256,
                kTriangleShape = kObjectShape + sr::kSize, kLocal = kTriangleShape + sr::kSize,
                kLocals = kLocal + cl::kSize;
  GuestFrame frame(g, kLocals);
  const u32 at = frame.Locals(), sp = frame.StackPointer();
  const Neighbours& n = CollisionNeighbours();

  math::Call(g, address::kRelativeTransform, at + kM, object_transform, mesh_transform);
  g.CallVirtual(object, shape::kBoundsSlot, at + kBox, at + kM);
  math::Scalar(g);

  // A block index the block array does not hold misses like a box that misses.
  const u32 blocks = g.Read<u32>(mesh + m::kBlocks);
  if (blocks == 0 || block_index >= core::CountedArrayCount(g, blocks)) return 0;
  const u32 block = blocks + m::kBlockSize * block_index;
  const u32 block_box = g.Read<u32>(mesh + m::kBlockBoxes) + m::kBoxSize * g.Read<u32>(block + m::kBlockBox);
  if (!IsSet(math::Call<u32>(g, address::kBoxesOverlap, block_box, at + kBox))) return 0;

  if (body == Body::kBox) {
    for (u32 j = 0; j < 3; ++j) {
      math::Call(g, address::kBoxAxisInterval, object, at + kM + 16 * j, at + kM, at + kFirstData + 4 * j,
                 at + kSecondData + 4 * j);
    }
  } else {
    const float h = g.Read<float>(object + shape::kHalfHeight);
    const V3 axis = ReadV3(g, at + kM + 32), origin = ReadV3(g, at + kM + 48);
    WriteV3(g, at + kFirstData, origin + axis * h);
    WriteV3(g, at + kSecondData, origin - axis * h);
  }

  const u32 vertices = g.Read<u32>(mesh + m::kVertices) + 16 * g.Read<u32>(block + m::kBlockVertexBase);
  const u32 planes = g.Read<u32>(mesh + m::kPlanes) + 16 * g.Read<u32>(block + m::kBlockPlaneBase);
  const u32 first = g.Read<u32>(mesh + m::kTriangles) + m::kTriangleSize * g.Read<u32>(block + m::kBlockFirstTriangle);
  const u32 count = g.Read<u16>(block + m::kBlockCount) & ~u32{m::kBlockCountFlag};
  const float zero = g.Read<float>(title::kZeroLevel);

  for (u32 i = 0; i < count; ++i) {
    const u32 triangle = first + m::kTriangleSize * i;
    Vec128 corners[3];
    for (u32 c = 0; c < 3; ++c) {
      corners[c] = math::Load(g, vertices + 16 * g.Read<u16>(triangle + 2 * c));
      math::Store(g, at + kVertices + 16 * c, corners[c]);
    }
    math::Store(g, at + kTriangleBox, math::Min(g, math::Min(g, corners[0], corners[1]), corners[2]));
    math::Store(g, at + kTriangleBox + 16, math::Max(g, math::Max(g, corners[0], corners[1]), corners[2]));
    math::Scalar(g);
    if (!IsSet(math::Call<u32>(g, address::kBoxesOverlap, at + kTriangleBox, at + kBox))) continue;

    const u32 plane = planes + 16 * g.Read<u16>(triangle + m::kTrianglePlane);
    const u32 material = g.Read<u16>(triangle + m::kTriangleMaterial);
    if (Dot(ReadV3(g, plane), ReadV3(g, at + kM + 48)) - g.Read<float>(plane + 12) < zero) continue;

    g.Write<float>(at + kDepth, g.Read<float>(title::kDepthStart));
    g.Write<u32>(sp + StackArgument(9), at + kDepth);
    g.Write<u32>(sp + StackArgument(10), at + kAxis);
    g.Write<u32>(sp + StackArgument(11), list);
    const bool overlap =
        body == Body::kBox
            ? IsSet(CallNeighbour(g, n.box_triangle_test, "the box-triangle test", at + kVertices, at + kFeature,
                                  material, plane, object, at + kM, at + kFirstData, at + kSecondData))
            : IsSet(CallNeighbour(g, n.capsule_triangle_test, "the capsule-triangle test", at + kVertices,
                                  at + kFeature, material, plane, object, at + kM, at + kFirstData,
                                  at + kSecondData));
    math::Scalar(g);
    if (!overlap) continue;

    for (const u32 record : {at + kObjectShape, at + kTriangleShape}) {
      g.Write<u32>(record + sr::kKind, 0);
      g.Write<u32>(record + sr::kCount, 0);
      g.Write<u32>(record + sr::kEdgeMask, 0xFFFFFFFF);
    }
    const V3 axis = ReadV3(g, at + kAxis);
    WriteV3(g, at + kNegated, axis * -1.0f);
    g.CallVirtual(object, shape::kRecordSlot, at + kNegated, at + kM, at + kObjectShape);
    CallNeighbour(g, n.build_triangle_shape, "the triangle shape builder", at + kVertices, at + kFeature, plane,
                  material, at + kAxis, at + kTriangleShape);
    math::Scalar(g);
    if (g.Read<u32>(at + kTriangleShape + sr::kCount) == 0) continue;

    std::memset(g.Host(at + kLocal), 0, cl::kContacts);
    math::Call(g, address::kCollideShapePair, at + kObjectShape, at + kTriangleShape, at + kLocal, at + kAxis, 0u,
               1u, mesh_transform, g.Read<float>(at + kDepth));
    const u32 produced = std::min(g.Read<u32>(at + kLocal + cl::kCount), cl::kCapacity);
    for (u32 c = 0; c < produced; ++c) {
      const u32 contact = at + kLocal + cl::kContacts + cl::kContactSize * c;
      g.Write<u8>(contact + cl::kTagA, 0);
      g.Write<u8>(contact + cl::kTagB, u8(i));
      g.Write<u8>(contact + cl::kTagC, 0);
      g.Write<u8>(contact + cl::kTagD, u8(block_index));
      math::Call(g, address::kContactListAppend, list, contact);
    }
  }
  return g.Read<u32>(list + cl::kCount) != 0 ? 1 : 0;
}

}  // namespace

u32 CollideBoxMeshBlock(Guest& g, u32 object, u32 mesh, u32 block, u32 object_transform, u32 mesh_transform,
                        u32 list) {
  return CollideMeshBlock(g, Body::kBox, object, mesh, block, object_transform, mesh_transform, list);
}

u32 CollideCapsuleMeshBlock(Guest& g, u32 object, u32 mesh, u32 block, u32 object_transform, u32 mesh_transform,
                            u32 list) {
  return CollideMeshBlock(g, Body::kCapsule, object, mesh, block, object_transform, mesh_transform, list);
}

}  // namespace corvale::guest::world::collision
