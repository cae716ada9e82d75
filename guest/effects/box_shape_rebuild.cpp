// The box node's collision shape: its bounding radius, and an attachment
// record whose array bundle is rewritten as a convex box on every call (six
// face planes, the face link table, eight corners and twelve triangles).
#include <algorithm>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

// The node fields used.
struct BoxNode {
  u8 pad0[192];
  be<float> radius;
  u8 pad196[6];
  // Set to 1 at the start of each rebuild, also when the rebuild only removes the shape.
  be<u16> changed;
  u8 pad204[36];
  be<u32> definition;
  u8 pad244[156];
  be<u32> attachment;
};
GUEST_OFFSET(BoxNode, changed, 202);
GUEST_OFFSET(BoxNode, definition, 240);
GUEST_OFFSET(BoxNode, attachment, 400);

// The definition's box size and the two values the record takes.
struct BoxDefinition {
  u8 pad0[92];
  be<float> size_x;
  // The z size comes before the y size here, while the corners built from these sizes use x, y, z
  // lanes. Mixing them up swaps two sides of the box but leaves the radius the same.
  be<float> size_z;
  be<float> size_y;
  be<u32> value_a;
  be<u32> value_b;
};
GUEST_OFFSET(BoxDefinition, size_x, 92);
GUEST_OFFSET(BoxDefinition, size_z, 96);
GUEST_OFFSET(BoxDefinition, size_y, 100);
GUEST_OFFSET(BoxDefinition, value_a, 104);
GUEST_OFFSET(BoxDefinition, value_b, 108);

// Ties a bundle of arrays to its node. The first rebuild that finds a definition creates it, later
// ones reuse it, and a rebuild that finds no definition destroys it.
struct BoxAttachment {
  be<u32> vtable;
  be<u32> node;
  // 0 until a bundle could be allocated; a rebuild with a definition that finds 0 here tries
  // again.
  be<u32> bundle;
  be<u32> value_a;
  be<u32> value_b;
};
GUEST_SIZE(BoxAttachment, 20);
GUEST_OFFSET(BoxAttachment, bundle, 8);
GUEST_OFFSET(BoxAttachment, value_a, 12);
GUEST_OFFSET(BoxAttachment, value_b, 16);

// The bundle's arrays: face links (6-byte entries), planes (16-byte,
// aligned), corners, triangle indices, and the shape word.
struct BoxBundle {
  be<u32> vtable;
  be<u32> node;
  // The rebuild fills links and planes in place; corners, indices and the shape word start at 0
  // and are left to IndexedGeometrySetData.
  be<u32> links;
  be<u32> planes;
  be<u32> corners;
  be<u32> indices;
  be<u32> shape_word;
};
GUEST_SIZE(BoxBundle, 28);
GUEST_OFFSET(BoxBundle, links, 8);
GUEST_OFFSET(BoxBundle, planes, 12);

// 36 indices are 6 faces of 2 triangles with 3 corners each; a link entry is three 16-bit words
// and a plane is four floats.
inline constexpr u32 kFaces = 6, kCorners = 8, kIndexCount = 36, kLinkSize = 6, kPlaneSize = 16;
inline constexpr u32 kAllocationAlignment = 4, kDeletingDestructorSlot = 9;
inline constexpr u32 kShapeWord = 0x800000FF;

// Faces -y, +y, -x, +x, +z, -z, two triangles each.
inline constexpr u16 kTriangles[kIndexCount] = {5, 1, 0, 4, 5, 0, 3, 7, 6, 2, 3, 6, 1, 3, 2, 0, 1, 2,
                                                7, 5, 4, 6, 7, 4, 7, 3, 1, 5, 7, 1, 2, 6, 4, 0, 2, 4};
inline constexpr u16 kLinks[kFaces][3] = {{0, 1, 0xFFFE}, {1, 2, 0xFFFE}, {2, 3, 0xFFFE},
                                          {3, 4, 0xFFFE}, {4, 5, 0xFFFE}, {5, 0xFFFF, 0xFFFE}};

u32 Allocate(Guest& g, u32 context, u32 size) {
  return classes::AllocateInHeap(g, context, size, kAllocationAlignment);
}

// A new bundle: its link table sized to six, its plane array made to hold
// exactly six (the old entries kept).
u32 NewBundle(Guest& g, u32 node, u32 context) {
  const u32 bundle = Allocate(g, context, sizeof(BoxBundle));
  if (bundle == 0) return 0;
  // The planes word has to start at 0, since the code below takes any other value for an existing
  // array and reads its count.
  g.At(Ptr<BoxBundle>(bundle)) = BoxBundle{.vtable = guest::render::title::kIndexedGeometryVtable, .node = node, .links = 0, .planes = 0,
                                                   .corners = 0, .indices = 0, .shape_word = 0};
  GuestFrame frame(g, 16);
  std::memset(g.Host(frame.Locals()), 0, kLinkSize);
  g.Call(guest::render::routine::Array6Resize, bundle + offsetof(BoxBundle, links), static_cast<s32>(kFaces),
         frame.Locals());
  const u32 planes_slot = bundle + offsetof(BoxBundle, planes);
  const u32 old = g.Read<u32>(planes_slot);
  const u32 old_count = old != 0 ? core::CountedArrayCount(g, old) : 0;
  if (old_count != kFaces) {
    const u32 planes = g.Call(guest::core::routine::AllocateArray16, planes_slot, static_cast<s32>(kFaces));
    if (planes != 0 && old != 0) std::memmove(g.Host(planes), g.Host(old), kPlaneSize * std::min(old_count, kFaces));
    // The old array is freed through the slot, so this must come after the copy and before the new
    // address is stored; stored earlier, the new array would be the one freed.
    g.Call(guest::world::routine::FreeAlignedCountedArray, planes_slot);
    // After a failed allocation this stores 0, and the rebuild then leaves the planes out.
    g.Write<u32>(planes_slot, planes);
  }
  return bundle;
}

}  // namespace

// r3 the node, r4 the context whose word +40 is the allocator.
void RebuildBoxShape(Guest& g, u32 node, u32 context) {
  g.At(Ptr<BoxNode>(node)).changed = 1;
  const u32 definition = g.At(Ptr<BoxNode>(node)).definition;
  // Without a definition there is no box: the radius property becomes -1 and the record goes.
  if (definition == 0) {
    g.Call(guest::render::routine::SetFloatProperty, node, g.Read<float>(guest::core::title::kFloatMinusOne));
    if (const u32 record = g.At(Ptr<BoxNode>(node)).attachment; record != 0) {
      g.CallVirtual(record, kDeletingDestructorSlot, 1u);
      // Cleared so that a later rebuild creates a new record instead of using the deleted one.
      g.At(Ptr<BoxNode>(node)).attachment = 0;
    }
    return;
  }
  u32 record = g.At(Ptr<BoxNode>(node)).attachment;
  if (record == 0) {
    record = Allocate(g, context, sizeof(BoxAttachment));
    if (record != 0) {
      g.At(Ptr<BoxAttachment>(record)) =
          BoxAttachment{.vtable = guest::objects::title::kOwnedObjectHolderVtable, .node = node, .bundle = 0,
                        .value_a = g.Read<u32>(guest::core::title::kFloatOne),
                        .value_b = g.Read<u32>(guest::core::title::kFloatZero)};
    }
    g.At(Ptr<BoxNode>(node)).attachment = record;
  }
  math::Scalar(g);
  const auto& d = g.At(Ptr<BoxDefinition>(definition));
  const float half = g.Read<float>(guest::core::title::kFloatHalf);
  // Half sizes, in the definition's order. Sizes x 6, z 4 and y 12 give 3, 2 and 6, and a radius
  // of sqrt(9 + 4 + 36) = 7, the distance from the centre to a corner.
  const float hx = half * d.size_x, hz = half * d.size_z, hy = half * d.size_y;
  const float radius = static_cast<float>(SquareRootSingle(math::Dot3(g, math::Floats(hx, hz, hy, 0.0f), math::Floats(hx, hz, hy, 0.0f))));
  // Set before the record is checked, so the radius is right even when an allocation fails.
  g.Call(guest::render::routine::SetFloatProperty, node, radius);
  if (record == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: no room for a box node's collision record; the node keeps only its radius");
    return;
  }
  // Copied on each rebuild, so a reused record follows a changed definition.
  g.At(Ptr<BoxAttachment>(record)).value_a = d.value_a.value();
  g.At(Ptr<BoxAttachment>(record)).value_b = d.value_b.value();
  u32 bundle = g.At(Ptr<BoxAttachment>(record)).bundle;
  if (bundle == 0) {
    bundle = NewBundle(g, node, context);
    g.At(Ptr<BoxAttachment>(record)).bundle = bundle;
  }
  if (bundle == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: no room for a box node's collision arrays; the node keeps only its radius");
    return;
  }
  auto& b = g.At(Ptr<BoxBundle>(bundle));
  const u32 links = b.links, planes = b.planes;
  // Links and planes are allocated separately, so each is tested by itself and one can be written
  // without the other.
  if (links != 0) {
    for (u32 f = 0; f < kFaces; ++f) {
      for (u32 k = 0; k < 3; ++k) g.Write<u16>(links + kLinkSize * f + 2 * k, kLinks[f][k]);
    }
  }
  math::Scalar(g);
  const float z = g.Read<float>(guest::core::title::kFloatZero), e = g.Read<float>(guest::core::title::kFloatOne),
              n = g.Read<float>(guest::core::title::kFloatMinusOne);
  if (planes != 0) {
    // Each row is an outward normal and its distance from the centre, in the order +z, -z, +x, -x,
    // +y, -y, which is not the order of the triangle table. With a z size of 4 the first row is
    // {0, 0, 1, 2}.
    const float face[kFaces][4] = {{z, z, e, hz}, {z, z, n, hz}, {e, z, z, hx},
                                   {n, z, z, hx}, {z, e, z, hy}, {z, n, z, hy}};
    for (u32 f = 0; f < kFaces; ++f) {
      math::Store(g, planes + kPlaneSize * f, math::Floats(face[f][0], face[f][1], face[f][2], face[f][3]));
    }
  }
  // One frame holds the box, then 8 corners of 16 bytes (128) and 36 indices of 2 bytes (72); all
  // of it is scratch that ends with this call.
  GuestFrame frame(g, sizeof(math::AxisBox) + 16 * kCorners + 2 * kIndexCount);
  const u32 box = frame.Locals(), corners = box + sizeof(math::AxisBox), indices = corners + 16 * kCorners;
  math::Store(g, box, math::Floats(-hx, -hy, -hz, z));
  math::Store(g, box + 16, math::Floats(hx, hy, hz, z));
  // The triangle table numbers the corners in the order this routine writes them, so the two must
  // change together.
  g.Call(guest::math::routine::BoxCorners, box, corners);
  for (u32 i = 0; i < kIndexCount; ++i) g.Write<u16>(indices + 2 * i, kTriangles[i]);
  g.Call(guest::render::routine::IndexedGeometrySetData, bundle, static_cast<s32>(kCorners), corners,
         static_cast<s32>(kIndexCount), indices, kShapeWord);
}
GUEST_FUNCTION(0x8212D870, RebuildBoxShape);

}  // namespace corvale::guest::effects
