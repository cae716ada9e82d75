// Node volumes: convex hulls built face by face with their edge adjacency;
// the view-volume nodes' box and pyramid volumes with their bounding sizes;
// the render-resource queries and bounds tests of the view and colour volume
// nodes; and the virtuals of the parameter-list node.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "guest/console/routines.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/kit/stack_arguments.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

using math::Dot3;
using math::Load;
using math::LoadFloat;
using math::Store;

// ---------------------------------------------------------------------------
// Convex hulls

struct ConvexHull {
  u8 unknown_0[288];
  be<u32> vertices;  // counted arrays: 16-byte vectors,
  be<u32> edges;     // 4-byte edge records,
  be<u32> faces;     // 32-byte face records
};
GUEST_OFFSET(ConvexHull, vertices, 288);
GUEST_OFFSET(ConvexHull, edges, 292);
GUEST_OFFSET(ConvexHull, faces, 296);

// Edge record: vertex indices A and B (signed bytes), the first and second
// face that use the edge (0xFF: none). Face record: four vertex indices (the
// first 0xFF in a free record), then the plane at +16.
struct HullEdge {
  u8 vertex[2];
  u8 face[2];
};
GUEST_SIZE(HullEdge, 4);
struct HullFace {
  u8 vertex[4];
  u8 unknown_4[12];
  be<float> plane[4];
};
GUEST_OFFSET(HullFace, plane, 16);
GUEST_SIZE(HullFace, 32);

inline constexpr u8 kNoFace = 0xFF;
inline constexpr u32 kVertexSize = 16;

bool EdgeIsFree(const HullEdge& e) { return e.face[0] == kNoFace && e.face[1] == kNoFace; }

// ---------------------------------------------------------------------------
// View volumes

inline constexpr u32 kPlaneRecords = 96;  // six 16-byte planes

// The fields both view-volume node classes share.
struct ViewVolumeNode {
  ChannelNode channel;
  u8 unknown_700[4];
  be<float> width;
  be<float> height;
  be<float> angle;
  be<float> extras[2];
  be<float> values[3];          // ViewVolumeNodeB only; [1] is the range
  be<float> local_planes[24];   // the volume in the node's space
  be<float> placed_planes[24];  // the volume placed relative to the eye
};
GUEST_OFFSET(ViewVolumeNode, width, 704);
GUEST_OFFSET(ViewVolumeNode, extras, 716);
GUEST_OFFSET(ViewVolumeNode, values, 724);
GUEST_OFFSET(ViewVolumeNode, local_planes, 736);
GUEST_OFFSET(ViewVolumeNode, placed_planes, 832);
GUEST_SIZE(ViewVolumeNode, 928);

struct ViewVolumeNodeA {
  ViewVolumeNode volume;
  be<float> eye[4];
  be<float> radius;
};
GUEST_OFFSET(ViewVolumeNodeA, eye, 928);
GUEST_OFFSET(ViewVolumeNodeA, radius, 944);

struct ViewVolumeNodeB {
  ViewVolumeNode volume;
  be<float> box_planes[24];
  be<float> eye[4];
  be<float> radius;
};
GUEST_OFFSET(ViewVolumeNodeB, box_planes, 928);
GUEST_OFFSET(ViewVolumeNodeB, eye, 1024);
GUEST_OFFSET(ViewVolumeNodeB, radius, 1040);

float Title(Guest& g, u32 address) { return LoadFloat(g, address); }

// The linked parameter objects' switches.
inline constexpr u32 kSwitch = 104;           // Class631, Class746, the list node's object
inline constexpr u32 kOrthographic = 120;     // Class631's second switch
inline constexpr u32 kSetSwitches = 112;      // Class73CEB6A4: one per set
inline constexpr u32 kNodeSlotRefreshB = 26;  // refreshes transform block B
inline constexpr u32 kNodeSlotRefresh = 24;

// The common start of both builders: the channels, the copied dimensions and
// the half extents.
struct HalfExtents {
  float depth, w, v, a;
};
HalfExtents StartVolume(Guest& g, u32 node, u32 params) {
  g.Call(guest::render::routine::ChannelNodeInitChannels, node, params);
  const AttachedNodeParams& p = g.At(Ptr<AttachedNodeParams>(params));
  ViewVolumeNode& n = g.At(Ptr<ViewVolumeNode>(node));
  n.width = p.view_width;
  n.height = p.view_height;
  n.angle = p.view_angle;
  n.extras[0] = p.view_extras[0];
  n.extras[1] = p.view_extras[1];
  math::Scalar(g);
  const float h = Title(g, guest::core::title::kFloatHalf);
  const float w = p.view_width * h, v = p.view_height * h;
  return {p.definition_a, w, v, std::sqrt(v * v + w * w)};
}

// f32 (f (value)) for the C runtime's one-argument routines.
template <class Routine>
float Runtime(Guest& g, const Routine& routine, float value) {
  return static_cast<float>(g.Call(routine, static_cast<double>(value)));
}

// The pyramid between the eye distance and the far distance, in local space,
// and placed relative to the eye. `radius_spread_first` picks the order of the
// radius product (the two classes form it differently). Returns the radius.
float BuildPerspective(Guest& g, u32 node, const HalfExtents& e, u32 eye_at, bool radius_spread_first) {
  const ViewVolumeNode& n = g.At(Ptr<ViewVolumeNode>(node));
  const float h = Title(g, guest::core::title::kFloatHalf), k0 = Title(g, guest::core::title::kFloatZero);
  const float t = Runtime(g, guest::console::routine::Tangent,
                          Title(g, guest::math::title::kMathConstAngleFactor) * (n.angle * h));
  const float d = std::max(e.w, e.v) / t, far = e.depth + d;
  g.Write<float>(eye_at, k0);
  g.Write<float>(eye_at + 4, -d);
  g.Write<float>(eye_at + 8, k0);
  const float s = static_cast<float>(std::sqrt(g.Read<double>(guest::render::title::kViewVolumeFarSpread)));
  const float reach = radius_spread_first ? (far * s) * t : (far * t) * s;
  const float radius = std::sqrt(e.depth * e.depth + reach * reach);
  const float across = Runtime(g, guest::console::routine::ArcTangent, e.w / d);
  const float up = Runtime(g, guest::console::routine::ArcTangent, e.v / d);
  const float a = Title(g, guest::core::title::kFloatTwo), b = Title(g, guest::core::title::kMathConstInvAngleFactor);
  g.Call(guest::math::routine::PerspectiveFrustumPlanes, node + offsetof(ViewVolumeNode, local_planes), a * (b * across),
         a * (b * up), d, far);
  GuestFrame frame(g, 64);
  const u32 m = frame.Locals();
  g.Call(guest::math::routine::GetStaticIdentityRows, m);
  Store(g, m + 48, math::Floats(k0, -d, k0, k0));
  g.Call(guest::render::routine::TransformBoundsByMatrix, node + offsetof(ViewVolumeNode, placed_planes),
         node + offsetof(ViewVolumeNode, local_planes), m);
  return radius;
}

// ---------------------------------------------------------------------------
// Resource queries and bounds tests

u32 LinkedObject(Guest& g, u32 node) { return g.At(Ptr<SpatialNode>(node)).linked_object; }

// 0 when the node's own virtuals answer 0 for `k`; else 1 for a clear switch
// and 2 for a set one. A node without a linked object has no switch to read:
// nullopt, and the query answers none.
std::optional<u32> Variant(Guest& g, u32 node, s32 k, u32 switch_offset) {
  if (g.Call(guest::objects::routine::QueryThroughVirtuals, node, k) == 0) return 0u;
  const u32 linked = LinkedObject(g, node);
  if (linked == 0) return std::nullopt;
  return g.Read<u8>(linked + switch_offset) == 0 ? 1u : 2u;
}

// Runs `pick` (result word) into a local word and answers what it resolves to.
template <class Pick>
u32 PickAndResolve(Guest& g, Pick pick) {
  GuestFrame frame(g, 16);
  const u32 word = frame.Locals();
  g.Write<u32>(word, 0);
  pick(word);
  return core::ResolveHandle(g, g.Read<u32>(word));
}

void RefreshBlockB(Guest& g, u32 node) {
  if ((g.At(Ptr<SpatialNode>(node)).flags & kNodeInSecondRing) != 0) g.CallVirtual(node, kNodeSlotRefreshB);
}

// Writes the sphere (centre from `centre`, radius) at `at`.
void PutSphere(Guest& g, u32 at, u32 centre, float radius) {
  for (u32 l = 0; l < 3; ++l) g.Write<u32>(at + 4 * l, g.Read<u32>(centre + 4 * l));
  g.Write<float>(at + 12, radius);
}

// The box x in [-s, s], y in [k0, s], z in [-s, s] placed by `matrix` into
// `local`.
void PlaceCube(Guest& g, u32 local, u32 box, u32 matrix, float s) {
  const float k0 = Title(g, guest::core::title::kFloatZero);
  g.Call(guest::math::routine::OrthoFrustumPlanes, box, k0, s, -s, s, s, -s);
  g.Call(guest::render::routine::TransformBoundsByMatrix, local, box, matrix);
}

float SizeProduct(Guest& g, u32 node, bool block_a) {
  const SpatialNode& n = g.At(Ptr<SpatialNode>(node));
  math::Scalar(g);
  return block_a ? n.block_a_scalars[1] * n.block_a_scalars[2] : n.size_factors[0] * n.size_factors[1];
}

// The shared render state's u32 +116 (switch clear) or +120 (switch set); 0
// without a state.
u32 StateOutput(Guest& g, bool switch_set) {
  const u32 state = g.Read<u32>(guest::core::title::kSceneServices);
  if (state == 0) return 0;
  return g.Read<u32>(state + (switch_set ? 120 : 116));
}

// The last three output arguments of the describe virtuals: the 16-byte
// target (stored at its address rounded down to 16) and two byte targets in
// the ninth and tenth argument words.
struct DescribeTargets {
  u32 ninth, tenth;
};
DescribeTargets ReadDescribeTargets(Guest& g) { return {ReadStackArgument(g, 8), ReadStackArgument(g, 9)}; }

}  // namespace

// ---------------------------------------------------------------------------
// ConvexHull

// (hull, vertex index, vertex index, face): the first face of a new edge, or
// the second face of the edge already recorded for the pair in either order.
// With neither a match nor a free record the edge is left out.
void ConvexHullSetEdgeFace(Guest& g, u32 hull, u32 v1, u32 v2, u32 face) {
  const u32 edges = g.At(Ptr<ConvexHull>(hull)).edges;
  const u32 n = core::CountedArrayCount(g, edges);
  const s32 a = static_cast<s32>(v1), b = static_cast<s32>(v2);
  u32 target = n, first_free = n;
  for (u32 e = 0; e < n; ++e) {
    const HullEdge& edge = g.At(Ptr<HullEdge>(edges + sizeof(HullEdge) * e));
    if (first_free == n && EdgeIsFree(edge)) first_free = e;
    const s32 ea = static_cast<s8>(edge.vertex[0]), eb = static_cast<s8>(edge.vertex[1]);
    if ((ea == a && eb == b) || (ea == b && eb == a)) {
      target = e;
      break;
    }
  }
  if (target == n) target = first_free;
  if (target == n) {
    GUEST_LOG_ONCE(kWarning, "corvale: a convex hull's edge records are full; an edge is left out");
    return;
  }
  HullEdge& edge = g.At(Ptr<HullEdge>(edges + sizeof(HullEdge) * target));
  if (EdgeIsFree(edge)) {
    edge.vertex[0] = static_cast<u8>(v1);
    edge.vertex[1] = static_cast<u8>(v2);
    edge.face[0] = static_cast<u8>(face);
  } else {
    edge.face[1] = static_cast<u8>(face);
  }
}
GUEST_FUNCTION(0x820D8DC8, ConvexHullSetEdgeFace);

// (hull, a, b, c, d): the quad goes into the first free face record with the
// plane {normal of (a, b, c), normal . a}, and its four edges name it. A hull
// without a free face record, or a quad naming a vertex past the vertex
// array, adds nothing.
void ConvexHullAddQuadFace(Guest& g, u32 hull, u32 a, u32 b, u32 c, u32 d) {
  const ConvexHull& h = g.At(Ptr<ConvexHull>(hull));
  const u32 faces = h.faces, vertices = h.vertices;
  const u32 face_count = core::CountedArrayCount(g, faces), vertex_count = core::CountedArrayCount(g, vertices);
  u32 f = 0;
  while (f < face_count && g.At(Ptr<HullFace>(faces + sizeof(HullFace) * f)).vertex[0] != kNoFace) ++f;
  if (f == face_count) {
    GUEST_LOG_ONCE(kWarning, "corvale: a convex hull's face records are full; a face is left out");
    return;
  }
  if (a >= vertex_count || b >= vertex_count || c >= vertex_count || d >= vertex_count) {
    GUEST_LOG_ONCE(kWarning, "corvale: a convex hull face names a vertex past its vertices; the face is left out");
    return;
  }
  const u32 face = faces + sizeof(HullFace) * f;
  HullFace& record = g.At(Ptr<HullFace>(face));
  const u32 corners[4] = {a, b, c, d};
  for (u32 k = 0; k < 4; ++k) record.vertex[k] = static_cast<u8>(corners[k]);
  const auto vertex = [&](u32 i) { return vertices + kVertexSize * i; };
  const u32 plane = face + offsetof(HullFace, plane);
  g.Call(guest::math::routine::TriangleNormal, plane, vertex(a), vertex(b), vertex(c));
  const float w = Dot3(g, Load(g, plane), Load(g, vertex(a)));
  g.Write<float>(plane + 12, w);
  for (u32 k = 0; k < 4; ++k) {
    g.Call(guest::render::routine::ConvexHullSetEdgeFace, hull, corners[k], corners[(k + 1) % 4], f);
  }
}
GUEST_FUNCTION(0x820D8EF0, ConvexHullAddQuadFace);

// ---------------------------------------------------------------------------
// View volumes

// (ViewVolumeNodeA, params): a box for an orthographic view (the linked
// object's second switch set), else a pyramid from the eye; the radius
// becomes the node's size.
void BuildViewVolume(Guest& g, u32 node, u32 params) {
  const HalfExtents e = StartVolume(g, node, params);
  const u32 eye = node + offsetof(ViewVolumeNodeA, eye);
  const u32 linked = LinkedObject(g, node);
  float radius;
  if (linked != 0 && g.Read<u8>(linked + kOrthographic) != 0) {
    const float k0 = Title(g, guest::core::title::kFloatZero);
    for (u32 l = 0; l < 3; ++l) g.Write<float>(eye + 4 * l, k0);
    radius = std::sqrt(e.depth * e.depth + e.a * e.a);
    const u32 local = node + offsetof(ViewVolumeNode, local_planes);
    g.Call(guest::math::routine::OrthoFrustumPlanes, local, k0, e.depth, -e.w, e.w, e.v, -e.v);
    std::memmove(g.Host(node + offsetof(ViewVolumeNode, placed_planes)), g.Host(local), kPlaneRecords);
  } else {
    // A node without a linked object has no switch: it takes the
    // perspective volume, the one a clear switch gives.
    radius = BuildPerspective(g, node, e, eye, true);
  }
  g.At(Ptr<ViewVolumeNodeA>(node)).radius = radius;
  g.Call(guest::render::routine::SetFloatProperty, node, Title(g, guest::core::title::kFloatMinusOne));
  g.Call(guest::render::routine::SetFloatProperty, node, radius);
}
GUEST_FUNCTION(0x820DBA48, BuildViewVolume);

// (ViewVolumeNodeB, params): the pyramid as above, the node's size (the
// larger of radius and range, with a linked object), and the axis-aligned box
// around the placed volume and the cube of the range.
void BuildViewVolumeAndBox(Guest& g, u32 node, u32 params) {
  const HalfExtents e = StartVolume(g, node, params);
  {
    const AttachedNodeParams& p = g.At(Ptr<AttachedNodeParams>(params));
    ViewVolumeNode& n = g.At(Ptr<ViewVolumeNode>(node));
    for (u32 k = 0; k < 3; ++k) n.values[k] = p.view_values[k];
  }
  const float radius = BuildPerspective(g, node, e, node + offsetof(ViewVolumeNodeB, eye), false);
  g.At(Ptr<ViewVolumeNodeB>(node)).radius = radius;
  g.Call(guest::render::routine::SetFloatProperty, node, Title(g, guest::core::title::kFloatMinusOne));
  const float range = g.At(Ptr<ViewVolumeNode>(node)).values[1];
  if (LinkedObject(g, node) != 0) {
    math::Scalar(g);
    g.Call(guest::render::routine::SetFloatProperty, node, range > radius ? range : radius);
  }

  GuestFrame frame(g, 32 + 32 + 128);
  const u32 box = frame.Locals(), cube = box + 32, corners = cube + 32;
  const float low = Title(g, guest::core::title::kBoxEmptyMin), high = Title(g, guest::core::title::kBoxHigh);
  Store(g, box, math::Floats(low, low, low, low));
  Store(g, box + 16, math::Floats(high, high, high, high));
  g.Call(guest::math::routine::FrustumCornersFromPlanes, node + offsetof(ViewVolumeNode, placed_planes), corners);
  g.Call(guest::math::routine::BoxExtendByPoints, box, 8, corners, 16);
  const float cube_range = g.At(Ptr<AttachedNodeParams>(params)).view_values[1];
  math::Scalar(g);
  Store(g, cube, math::Floats(-cube_range, -cube_range, -cube_range, -cube_range));
  Store(g, cube + 16, math::Floats(cube_range, cube_range, cube_range, cube_range));
  g.Call(guest::math::routine::BoxUnion, box, cube);
  const auto lane = [&](u32 at, u32 l) { return g.Read<float>(at + 4 * l); };
  g.Call(guest::math::routine::OrthoFrustumPlanes, node + offsetof(ViewVolumeNodeB, box_planes), lane(box, 1),
         lane(box + 16, 1), lane(box, 0), lane(box + 16, 0), lane(box + 16, 2), lane(box, 2));
}
GUEST_FUNCTION(0x820DBF58, BuildViewVolumeAndBox);

// ---------------------------------------------------------------------------
// ViewVolumeNodeA

// (node, render context) -> the resource object of the node's variant.
u32 QueryVariantResourceObjectA(Guest& g, u32 node, u32 context) {
  const std::optional<u32> variant = Variant(g, node, 0, kSwitch);
  if (!variant) return 0;
  const u32 linked = LinkedObject(g, node);
  const bool orthographic = linked != 0 && g.Read<u8>(linked + kOrthographic) != 0;
  return PickAndResolve(g, [&](u32 word) {
    if (orthographic) {
      g.Call(guest::render::routine::QuerySlotTargetB, word, context, *variant);
    } else {
      g.Call(guest::render::routine::QuerySlotTargetA, word, context, *variant);
    }
  });
}
GUEST_FUNCTION(0x820DBCA8, QueryVariantResourceObjectA);

// (node, bounds record, plane mask) -> 1 when the placed volume, taken by
// transform block A, overlaps the record.
u32 TestVolumeOverlapA(Guest& g, u32 node, u32 bounds, u32 mask) {
  GuestFrame frame(g, kPlaneRecords);
  const u32 local = frame.Locals();
  g.Call(guest::render::routine::TransformBoundsByMatrix, local, node + offsetof(ViewVolumeNode, placed_planes),
         node + kTransformBlockA);
  return g.Call(guest::math::routine::FrustumsOverlap, bounds, local, mask) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820DBD60, TestVolumeOverlapA);

// (node, contact shape) -> the shape test against the volume taken by the
// local matrix; 0 without a linked object.
u32 TestShapeAgainstVolumeA(Guest& g, u32 node, u32 shape) {
  if (LinkedObject(g, node) == 0) return 0;
  RefreshBlockB(g, node);
  GuestFrame frame(g, kPlaneRecords);
  const u32 local = frame.Locals();
  g.Call(guest::render::routine::TransformBoundsByMatrix, local, node + offsetof(ViewVolumeNode, placed_planes),
         node + kTransformBlockB);
  return g.Call(guest::world::routine::QuadBoundsPassPlanes, shape, local);
}
GUEST_FUNCTION(0x820DBDC0, TestShapeAgainstVolumeA);

// ---------------------------------------------------------------------------
// ViewVolumeNodeB

// (node, render context, r5) -> the resource object of the node's two
// variants. The second variant asks the node's virtuals with 1, as the
// variant of set 1; r5 only rides along in its register.
u32 QueryPairedResourceObjectB(Guest& g, u32 node, u32 context, u32) {
  const std::optional<u32> first = Variant(g, node, 0, kSetSwitches);
  if (!first) return 0;
  const std::optional<u32> second = Variant(g, node, 1, kSetSwitches + 1);
  if (!second) return 0;
  return PickAndResolve(g, [&](u32 word) {
    g.Call(guest::render::routine::QueryGlobalHandleA, word, context, *first, static_cast<s32>(*second));
  });
}
GUEST_FUNCTION(0x820DC220, QueryPairedResourceObjectB);

// (node, -, -, set, &word, &output, &flag, &position; &byte, &byte): 0, the
// state's output for the set's switch (0 without a state or linked object),
// 1, the node's position, 0 and 0.
void DescribeOutputsPerSet(Guest& g, u32 node, u32, u32, u32 set, u32 word, u32 output, u32 flag, u32 position) {
  const DescribeTargets targets = ReadDescribeTargets(g);
  g.Write<u32>(word, 0);
  const u32 linked = LinkedObject(g, node);
  g.Write<u32>(output, linked == 0 ? 0 : StateOutput(g, g.Read<u8>(linked + kSetSwitches + set) != 0));
  g.Write<u8>(flag, 1);
  std::memmove(g.Host(position & ~15u), g.Host(node + 64), 16);
  g.Write<u8>(targets.ninth, 0);
  g.Write<u8>(targets.tenth, 0);
}
GUEST_FUNCTION(0x820DC2F0, DescribeOutputsPerSet);

// (node, bounds record, plane mask) -> 1 when the sphere of the range round
// the node passes the record's planes, else when the placed volume overlaps
// the record.
u32 TestSphereOrVolumeB(Guest& g, u32 node, u32 bounds, u32 mask) {
  GuestFrame frame(g, kPlaneRecords + 16);
  const u32 local = frame.Locals(), sphere = local + kPlaneRecords;
  PutSphere(g, sphere, node + 64, g.At(Ptr<ViewVolumeNode>(node)).values[1]);
  g.Call(guest::render::routine::TransformBoundsByMatrix, local, node + offsetof(ViewVolumeNode, placed_planes),
         node + kTransformBlockA);
  if (g.Call(guest::math::routine::SphereVsPlanes, bounds, sphere, mask) != 0) return 1;
  return g.Call(guest::math::routine::FrustumsOverlap, bounds, local, mask) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820DC350, TestSphereOrVolumeB);

// (node, contact shape) -> 1 when the shape overlaps the placed volume or the
// sphere of the range; transform block A on the recorded thread, else block
// B (refreshed first).
u32 TestShapeAgainstVolumeB(Guest& g, u32 node, u32 shape) {
  if (LinkedObject(g, node) == 0) return 0;
  GuestFrame frame(g, kPlaneRecords + 16);
  const u32 local = frame.Locals(), sphere = local + kPlaneRecords;
  const float range = g.At(Ptr<ViewVolumeNode>(node)).values[1];
  u32 matrix;
  if (g.Call(guest::objects::routine::IsRegisteredThread)) {
    PutSphere(g, sphere, node + 64, range);
    matrix = node + kTransformBlockA;
  } else {
    RefreshBlockB(g, node);
    PutSphere(g, sphere, node + 176, range);
    RefreshBlockB(g, node);
    matrix = node + kTransformBlockB;
  }
  g.Call(guest::render::routine::TransformBoundsByMatrix, local, node + offsetof(ViewVolumeNode, placed_planes), matrix);
  if (g.Call(guest::world::routine::QuadBoundsPassPlanes, shape, local) != 0) return 1;
  return g.Call(guest::world::routine::SphereTouchesNodeRectangle, shape, sphere) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820DC3F0, TestShapeAgainstVolumeB);

// ---------------------------------------------------------------------------
// ColourVolumeNode

// (node, render context) -> the resource object of the node's variant, with
// or without its optional object.
u32 QueryVariantResourceObjectC(Guest& g, u32 node, u32 context) {
  const std::optional<u32> variant = Variant(g, node, 0, kSwitch);
  if (!variant) return 0;
  const u8 present = core::ResolveHandle(g, g.At(Ptr<ChannelNode>(node)).source) != 0 ? 1 : 0;
  return PickAndResolve(
      g, [&](u32 word) { g.Call(guest::render::routine::QuerySlotTargetD, word, context, *variant, present); });
}
GUEST_FUNCTION(0x820DCBA8, QueryVariantResourceObjectC);

// (node, bounds record, plane mask) -> 1 when the node's box of block A's
// size, taken by block A, overlaps the record.
u32 TestBoxOverlapC(Guest& g, u32 node, u32 bounds, u32 mask) {
  GuestFrame frame(g, 2 * kPlaneRecords);
  const u32 local = frame.Locals(), box = local + kPlaneRecords;
  PlaceCube(g, local, box, node + kTransformBlockA, SizeProduct(g, node, true));
  return g.Call(guest::math::routine::FrustumsOverlap, bounds, local, mask) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820DCE40, TestBoxOverlapC);

// (node, contact shape) -> the shape test against the node's box: block A on
// the recorded thread, else block B (refreshed first); 0 without a linked
// object.
u32 TestShapeAgainstBoxC(Guest& g, u32 node, u32 shape) {
  if (LinkedObject(g, node) == 0) return 0;
  GuestFrame frame(g, 2 * kPlaneRecords);
  const u32 local = frame.Locals(), box = local + kPlaneRecords;
  if (!g.Call(guest::objects::routine::IsRegisteredThread)) {
    const float s = SizeProduct(g, node, false);
    const float k0 = Title(g, guest::core::title::kFloatZero);
    g.Call(guest::math::routine::OrthoFrustumPlanes, box, k0, s, -s, s, s, -s);
    RefreshBlockB(g, node);
    g.Call(guest::render::routine::TransformBoundsByMatrix, local, box, node + kTransformBlockB);
  } else {
    PlaceCube(g, local, box, node + kTransformBlockA, SizeProduct(g, node, true));
  }
  return g.Call(guest::world::routine::QuadBoundsPassPlanes, shape, local);
}
GUEST_FUNCTION(0x820DCEB8, TestShapeAgainstBoxC);

// ---------------------------------------------------------------------------
// ParamListNode

namespace {
// The list node's linked object and the list holder it names.
inline constexpr u32 kListHolder = 100;  // handle
inline constexpr u32 kValues = 120;      // counted array of f32
inline constexpr u32 kHolderHandles = 88;
inline constexpr u32 kListedTarget = 96;  // each listed object's further handle
inline constexpr u32 kContextSelector = 18180;

struct QueryRecord {
  u8 unknown_0[508];
  be<u32> kind;
  be<float> level;
  be<float> angles[2];
};
GUEST_OFFSET(QueryRecord, kind, 508);
GUEST_OFFSET(QueryRecord, level, 512);
GUEST_OFFSET(QueryRecord, angles, 516);

u32 ValueArray(Guest& g, u32 node) {
  const u32 linked = LinkedObject(g, node);
  return linked == 0 ? 0 : g.Read<u32>(linked + kValues);
}
}  // namespace

// (&handle, node, index): the index-th listed handle, or the further handle
// its object names when that one is live; 0 without a list or past it.
void GetListedHandleAt(Guest& g, u32 out, u32 node, s32 index) {
  g.Write<u32>(out, 0);
  const u32 linked = LinkedObject(g, node);
  if (linked == 0) return;
  const u32 holder = core::ResolveHandle(g, g.Read<u32>(linked + kListHolder));
  if (holder == 0) return;
  const u32 handles = g.Read<u32>(holder + kHolderHandles);
  if (index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, handles)) return;
  const u32 listed = g.Read<u32>(handles + 4 * static_cast<u32>(index));
  const u32 object = core::ResolveHandle(g, listed);
  if (object != 0) {
    const u32 further = g.Read<u32>(object + kListedTarget);
    if (core::ResolveHandle(g, further) != 0) {
      g.Write<u32>(out, further);
      return;
    }
  }
  g.Write<u32>(out, listed);
}
GUEST_FUNCTION(0x820DC6F8, GetListedHandleAt);

// (node, -, flag): a set flag stores 25 in the u16 at +202; the node takes
// the linked size (or the title's minus one without a linked object) and
// refreshes.
void StoreNodeWord25AndRefresh(Guest& g, u32 node, u32, u8 flag) {
  if (flag != 0) g.At(Ptr<SpatialNode>(node)).resource_field = 25;
  const u32 size = LinkedObject(g, node) != 0 ? guest::render::title::kParamListLinkedSize : guest::core::title::kFloatMinusOne;
  g.Call(guest::render::routine::SetFloatProperty, node, Title(g, size));
  g.CallVirtual(node, kNodeSlotRefresh);
}
GUEST_FUNCTION(0x820DC838, StoreNodeWord25AndRefresh);

// (-, render context) -> the object of the state's handle +236 or +240 by
// the context's selector byte; 0 without a state.
u32 QueryContextResourceObject(Guest& g, u32, u32 context) {
  const u32 state = g.Read<u32>(guest::core::title::kSceneServices);
  if (state == 0) return 0;
  const u32 slot = g.Read<u8>(context + kContextSelector) == 0 ? 236 : 240;
  return core::ResolveHandle(g, g.Read<u32>(state + slot));
}
GUEST_FUNCTION(0x820DC8B0, QueryContextResourceObject);

// (-, render context, query record) -> the resource object of the record's
// kind.
u32 QueryResourceObjectD(Guest& g, u32, u32 context, u32 record) {
  const u32 kind = g.At(Ptr<QueryRecord>(record)).kind;
  return PickAndResolve(g, [&](u32 word) { g.Call(guest::render::routine::QuerySlotTargetC, word, context, kind); });
}
GUEST_FUNCTION(0x820DC908, QueryResourceObjectD);

// (node, destination, source): the six records at source +32 to the
// destination; with values listed, the second record's distance becomes the
// negated last value. A node without a linked object lists none.
void CopyVolumeRecordsWithLimit(Guest& g, u32 node, u32 destination, u32 source) {
  std::memmove(g.Host(destination), g.Host(source + 32), kPlaneRecords);
  const u32 values = ValueArray(g, node);
  const u32 n = core::CountedArrayCount(g, values);
  if (n == 0) return;
  math::Scalar(g);
  g.Write<float>(destination + 28, -g.Read<float>(values + 4 * (n - 1)));
}
GUEST_FUNCTION(0x820DC968, CopyVolumeRecordsWithLimit);

// (node, query record) -> 1 when the record asks (a kind, a level other than
// zero) and the node lists values.
u32 HasListedValues(Guest& g, u32 node, u32 record) {
  const QueryRecord& r = g.At(Ptr<QueryRecord>(record));
  math::Scalar(g);
  if (r.kind == 0 || r.level == Title(g, guest::core::title::kFloatZero)) return 0;
  return core::CountedArrayCount(g, ValueArray(g, node)) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820DC9F8, HasListedValues);

// (node, -, query record, -, &word, &output, &flag, &direction; &byte,
// &byte): 0, the state's output for the linked switch (0 without a state or
// linked object), 1, 1, the record's direction, 0.
void DescribeOutputsDirection(Guest& g, u32 node, u32, u32 record, u32, u32 word, u32 output, u32 flag,
                              u32 direction) {
  const DescribeTargets targets = ReadDescribeTargets(g);
  g.Write<u32>(word, 0);
  const u32 linked = LinkedObject(g, node);
  g.Write<u32>(output, linked == 0 ? 0 : StateOutput(g, g.Read<u8>(linked + kSwitch) != 0));
  g.Write<u8>(flag, 1);
  g.Write<u8>(targets.ninth, 1);
  const QueryRecord& r = g.At(Ptr<QueryRecord>(record));
  g.Call(guest::math::routine::DirectionFromAngles, direction, static_cast<float>(r.angles[0]),
         static_cast<float>(r.angles[1]));
  g.Write<u8>(targets.tenth, 0);
}
GUEST_FUNCTION(0x820DCA50, DescribeOutputsDirection);

// (object): a query record filled on the routine's own frame and dropped.
void BuildTemporaryQueryRecord(Guest& g, u32 object) {
  GuestFrame frame(g, 64 + 176 + 48);
  const u32 matrix = frame.Locals(), record = matrix + 64, scratch = record + 176;
  std::memset(g.Host(scratch), 0, 48);
  g.Call(guest::render::routine::GetVmxConstants, matrix);
  g.Call(guest::render::routine::DebugSegmentShapeConstruct, record, scratch, 0xFFFFFFFFu, matrix, 0xFFFFFFFFu,
         g.Read<u32>(object + 16));
}
GUEST_FUNCTION(0x820DD170, BuildTemporaryQueryRecord);

namespace {
// The data-less sized level over ManagedFloatObject, chunk version 9.
constexpr classes::LoadTableRow kOverFloatObjectLevel{
    .version = 9, .base_sized = AddressOf(guest::render::routine::ManagedFloatObjectLoadSized)};
}  // namespace
GUEST_SIZED_LOAD(0x820DC6A0, kOverFloatObjectLevel);  // LoadSizedOverManagedFloatObject

}  // namespace corvale::guest::render
