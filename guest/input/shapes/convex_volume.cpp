// The convex volume holder's update and the instance's geometry builder.
#include "guest/input/shapes/convex_volume.h"

#include <cmath>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::shapes {

namespace {

namespace h = shape_holder;
namespace n = convex_node;

// Slot 26 is called on the instance before its matrix is read, slot 13 on the holder after its
// name is written.
constexpr u32 kRefreshSlot = 26, kNameChangedSlot = 13;

// A counted array of `count` elements with every byte 0xff.
void FreshArray(Guest& g, u32 member, u32 allocate, u32 count, u32 width) {
  // The new address replaces whatever the member held, so the old array must be freed first, as
  // the rebuild does. A failed allocation leaves 0 in the member, which is tested before vertices
  // or faces are written.
  const u32 data = math::Call<u32>(g, allocate, member, count);
  g.Write<u32>(member, data);
  if (data != 0) std::memset(g.Host(data), 0xFF, count * width);
}

struct Face {
  u8 a, b, c, d;
};

void AddFaces(Guest& g, u32 node, std::initializer_list<Face> faces) {
  // Faces go into free face records; with no face array there is none.
  if (g.Read<u32>(node + offsetof(ConvexNode, faces)) == 0) return;
  for (const Face f : faces) g.Call(guest::render::routine::ConvexHullAddQuadFace, node, u32{f.a}, u32{f.b}, u32{f.c}, u32{f.d});
}

}  // namespace

// Frees the three arrays, then builds them for the new kind: 0 gives a flat quad, 1 a box. Another
// kind ends with no arrays but still gets its radius.
void ConvexShapeNodeRebuild(Guest& g, u32 node, u32 extents, u32 kind) {
  std::memmove(g.Host(node + offsetof(ConvexNode, extents)), g.Host(extents), 16);
  g.Write<u32>(node + offsetof(ConvexNode, kind), kind);
  // The shape is centred on the origin, so it is built from half extents while the node keeps the
  // full ones: 4, 2, 6 become 2, 1, 3.
  const Vec128 s = math::Mul(g, math::Load(g, extents), math::Splat(g.Read<float>(guest::core::title::kFloatHalf)));
  math::Scalar(g);
  math::Call(g, guest::core::routine::FreeCountedArray, node + u32{offsetof(ConvexNode, edges)});
  math::Call(g, guest::world::routine::FreeAlignedCountedArray, node + u32{offsetof(ConvexNode, faces)});
  math::Call(g, guest::world::routine::FreeAlignedCountedArray, node + u32{offsetof(ConvexNode, vertices)});

  const float sx = math::Element(g, s, 0), sy = math::Element(g, s, 1), sz = math::Element(g, s, 2);
  if (kind == 0) {
    FreshArray(g, node + offsetof(ConvexNode, vertices), AddressOf(guest::core::routine::AllocateArray16), 4, 16);
    if (const u32 v = g.Read<u32>(node + offsetof(ConvexNode, vertices)); v != 0) {
      const float c = g.Read<float>(guest::core::title::kFloatZero);
      // The quad lies at y = 0 with its second extent along z: halves 2 and 1 give (2, 0, 1), (2,
      // 0, -1), (-2, 0, -1) and (-2, 0, 1).
      const float corners[4][3] = {{sx, c, sy}, {sx, c, -sy}, {-sx, c, -sy}, {-sx, c, sy}};
      for (u32 i = 0; i < 4; ++i)
        for (u32 k = 0; k < 3; ++k) g.Write<float>(v + 16 * i + 4 * k, corners[i][k]);
    }
    FreshArray(g, node + offsetof(ConvexNode, edges), AddressOf(guest::script::routine::NewPointerArray), 4, 4);
    FreshArray(g, node + offsetof(ConvexNode, faces), AddressOf(guest::core::routine::AllocateArray32), 1, n::kFaceSize);
    // With the corners taken from 3 down to 0, the right-hand rule points the face's normal along
    // negative y.
    AddFaces(g, node, {{3, 2, 1, 0}});
  } else if (kind == 1) {
    FreshArray(g, node + offsetof(ConvexNode, vertices), AddressOf(guest::core::routine::AllocateArray16), 8, 16);
    if (const u32 v = g.Read<u32>(node + offsetof(ConvexNode, vertices)); v != 0) {
      GuestFrame frame(g, 32);
      const u32 corners = frame.Locals();
      // BoxCorners gets two opposite corners, the negated halves first and the positive halves 16
      // bytes after.
      math::Store(g, corners, math::Xor(s, math::Load(g, guest::core::title::kSignMask)));
      math::Store(g, corners + 16, s);
      math::Call(g, guest::math::routine::BoxCorners, corners, v);
    }
    FreshArray(g, node + offsetof(ConvexNode, edges), AddressOf(guest::script::routine::NewPointerArray), 12, 4);
    FreshArray(g, node + offsetof(ConvexNode, faces), AddressOf(guest::core::routine::AllocateArray32), 6, n::kFaceSize);
    // The indices depend on the order in which BoxCorners writes the vertices. Each of the twelve
    // edges appears in two faces, in opposite directions, so all six wind the same way; reordering
    // one face's corners can break that.
    AddFaces(g, node, {{0, 4, 5, 1}, {6, 2, 3, 7}, {2, 0, 1, 3}, {4, 6, 7, 5}, {1, 5, 7, 3}, {4, 0, 2, 6}});
  }
  // Half the box's diagonal, the distance from the centre to a corner: halves 2, 1, 3 give the
  // root of 14, about 3.74.
  const float radius = static_cast<float>(std::sqrt(static_cast<double>(sx * sx + sy * sy + sz * sz)));
  math::Call(g, guest::render::routine::SetFloatProperty, node, radius);
}
GUEST_FUNCTION(0x8211B058, ConvexShapeNodeRebuild);

void ShapeHolderUpdate(Guest& g, u32 holder, u32 context) {
  GuestFrame frame(g, 64 + 16);
  const u32 matrix = frame.Locals(), format = matrix + 64;
  // Supplies the matrix for a holder that has no instance yet.
  math::Call(g, guest::render::routine::GetVmxConstants, matrix);
  if (const u32 instance = g.Read<u32>(holder + h::kInstance); instance != 0) {
    // The refresh runs before the copy, so the matrix saved is the one it leaves. Saving it here
    // lets a rebound instance take over the old placement.
    if ((g.Read<u16>(instance + u32{offsetof(ConvexNode, flags)}) & n::kRefreshFlag) != 0) g.CallVirtual(instance, kRefreshSlot);
    std::memmove(g.Host(matrix), g.Host(instance + offsetof(ConvexNode, local_matrix)), 64);
  }
  // Without a hub there is no prototype.
  const u32 hub = g.Read<u32>(guest::core::title::kSceneServices);
  const u32 handle = hub == 0 ? 0 : g.Read<u32>(hub + title::kHubPrototype);
  const u32 prototype = handle == 0 ? 0 : core::ResolveHandle(g, handle);

  const u32 instance = g.Read<u32>(holder + h::kInstance);
  // An instance already made from this prototype is kept and only linked again; any other case, a
  // missing prototype included, goes through the rebind.
  if (instance != 0 && prototype != 0 && g.Read<u32>(instance + offsetof(ConvexNode, prototype)) == prototype) {
    math::Call(g, guest::render::routine::SpatialNodeSetLinkedObject, instance, handle, 1u);
  } else {
    math::Call(g, guest::objects::routine::InstanceSlotRebind, context, holder, prototype, holder + h::kInstance);
  }
  // The rebind was given the slot's address, so the instance is read again here and may be a
  // different one or 0.
  if (const u32 now = g.Read<u32>(holder + h::kInstance); now != 0) {
    math::Call(g, guest::render::routine::SpatialNodeSetLocalMatrix, now, matrix);
    math::Call(g, guest::input::routine::ConvexShapeNodeRebuild, now, holder + h::kExtents, g.Read<u32>(holder + h::kKind));
  }
  if (prototype != 0) {
    // A nonzero prototype implies a nonzero hub, so the hub needs no test of its own here.
    const u32 text = math::Call(g, guest::core::routine::GetObjectNameByHandle, hub + title::kHubPrototype);
    // The format string is built in guest memory because the routine takes a guest address.
    // Passing the name as an argument to %s keeps a percent sign in it from being read as a
    // format.
    g.Write<u8>(format, '%');
    g.Write<u8>(format + 1, 's');
    g.Write<u8>(format + 2, 0);
    math::Call<void>(g, guest::core::routine::ObjectNameFormat, holder + h::kName, format, text);
    g.CallVirtual(holder, kNameChangedSlot);
  }
  // This only switches the node on; a zero byte makes no call and does not switch it off.
  if (g.Read<u8>(holder + h::kEnabled) != 0) math::Call(g, guest::render::routine::SetAttachedNodeEnabledB, holder, 1u);
}
GUEST_FUNCTION(0x8211B650, ShapeHolderUpdate);

}  // namespace corvale::guest::input::shapes
