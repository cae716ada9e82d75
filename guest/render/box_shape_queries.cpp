// Box shape queries: one box of an indexed box list projected onto an axis,
// the box's inertia for a mass, its ray cast and the collision that asks the
// other shape and turns the normals round.
#include <cmath>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/title_data.h"

namespace corvale::guest::render::collision {

namespace {

// Answers geometric questions about a box shape from guest memory: its span along an axis, its
// inertia, the feature it turns to a direction, and ray, sweep and pair tests. The span query
// takes its corners from an indexed list entry, while the inertia, feature and cast queries work
// from the half sizes held in the shape itself. The casts turn those half sizes into two corners
// in a temporary frame and leave the intersection to a math kernel. The feature query fills a
// shared sign table on first use, and later calls rely on it.
constexpr u32 kBoxList = 224, kBoxSelector = 228, kSelectorIndex = 4, kBoxSize = 32;
constexpr u32 kHalfExtents = 208;  // the box shape's x, y, z half sizes
constexpr u32 kOtherCollideSlot = 31;

// The box's own lower and upper corners (the half extents negated, then as
// they are) for the ray and sweep kernels.
void StoreCorners(Guest& g, u32 shape, u32 box) {
  const Vec128 extents = math::Load(g, shape + kHalfExtents);
  math::Store(g, box, math::Xor(extents, math::Load(g, guest::core::title::kSignMask)));
  math::Store(g, box + 16, extents);
}

}  // namespace

// Projects centre and half size separately, which avoids transforming eight corners. With an
// identity matrix, corners (0,0,0) and (2,4,6) and axis (0,1,0), the centre is (1,2,3) and the
// half size (1,2,3), so the centre lands at 2, the reach is 2 and the span is 0 to 4. The axis is
// not normalised, so the span scales with its length.
void ProjectBoxOntoAxis(Guest& g, u32 shape, u32 axis, u32 matrix, u32 out_min, u32 out_max) {
  const u32 index = g.Read<u32>(g.Read<u32>(shape + kBoxSelector) + kSelectorIndex);
  const u32 box = g.Read<u32>(shape + kBoxList) + kBoxSize * index;
  const Vec128 k = math::Splat(g.Read<float>(guest::core::title::kFloatHalf));
  const Vec128 low = math::Load(g, box), high = math::Load(g, box + 16);
  const Vec128 extents = math::Mul(g, k, math::Sub(g, high, low)), centre = math::Mul(g, k, math::Add(g, low, high));
  const Vec128 a = math::Load(g, axis);
  Vec128 rows[4];
  float d[3];
  for (u32 i = 0; i < 4; ++i) rows[i] = math::Load(g, matrix + 16 * i);
  // The absolute value makes each box axis add to the reach whichever way it points along the
  // query axis.
  for (u32 i = 0; i < 3; ++i) d[i] = std::fabs(math::Dot3(g, rows[i], a));
  float reach = math::Element(g, extents, 1) * d[1];
  // The terms are fused in the order y, z, x; another order can round the last bits differently.
  reach = math::Fma(d[2], math::Element(g, extents, 2), reach);
  reach = math::Fma(d[0], math::Element(g, extents, 0), reach);
  Vec128 world = rows[3];
  for (u32 i = 0; i < 3; ++i) world = math::MulAdd(g, rows[i], math::Permute(g, centre, guest::math::SplatControlB[i]), world);
  const float c = math::Dot3(g, world, a);
  math::Scalar(g);
  g.Write<float>(out_min, c - reach);
  g.Write<float>(out_max, c + reach);
}
GUEST_FUNCTION(0x820B7AC0, ProjectBoxOntoAxis);

// Each axis takes the squares of the other two half sizes: half sizes 1, 2, 3 give the sums 13, 10
// and 5, each times the scaled mass. Three floats are written, and a fourth lane at the output is
// left as it was.
void BoxComputeInertia(Guest& g, u32 shape, u32, u32 out, float mass) {
  const float x = g.Read<float>(shape + kHalfExtents), y = g.Read<float>(shape + kHalfExtents + 4),
              z = g.Read<float>(shape + kHalfExtents + 8);
  const float m = g.Read<float>(guest::render::title::kMeanFactor) * mass;
  const float z2 = z * z, y2 = y * y;
  g.Write<float>(out, m * math::Fma(y, y, z2));
  g.Write<float>(out + 4, m * math::Fma(x, x, z2));
  g.Write<float>(out + 8, m * math::Fma(x, x, y2));
}
GUEST_FUNCTION(0x820C0120, BoxComputeInertia);

namespace {

constexpr u32 kCorners = 8, kSignRowStride = 16, kFaceRowStride = 16;
constexpr u32 kVertexKind = 0, kEdgeKind = 1, kFaceKind = 3;

// The table row a sign vector names (the control picks the lanes compared);
// `last` keeps the last matching row rather than the first. `none` when no
// row matches.
u32 MatchingRow(Guest& g, Vec128 signs, bool last, u32 none) {
  const Vec128 control = math::Load(g, guest::core::title::kCornerMixControl);
  u32 found = none;
  for (u32 row = 0; row < kCorners; ++row) {
    const Vec128 mixed = VectorPermute(math::Load(g, guest::render::title::kBoxCornerSigns + kSignRowStride * row), signs, control);
    bool equal = true;
    for (u32 lane = 0; lane < 4 && equal; ++lane) equal = math::Element(g, mixed, lane) == math::Element(g, signs, lane);
    if (!equal) continue;
    found = row;
    if (!last) break;
  }
  return found;
}

}  // namespace

// Writes all eight world corners into the record, then picks a face, an edge or a single corner by
// how the direction lies against the box axes. The outline entries are indices into those corners,
// so the sign rows, the corner order and the face table must stay in step. The tests compare
// against one, so they expect a unit direction and unit matrix rows.
void BoxGetFacingFeature(Guest& g, u32 shape, u32 direction, u32 matrix, u32 feature) {
  namespace ct = guest::core::title;
  const float minus = g.Read<float>(ct::kFloatMinusOne), plus = g.Read<float>(ct::kFloatOne);
  const u32 built = guest::render::title::kBoxCornerSignsBuilt;
  // Bit 0 marks the table as filled; the other bits of the word are kept when it is set.
  if ((g.Read<u32>(built) & 1) == 0) {
    constexpr bool kPlus[kCorners][3] = {{false, false, false}, {true, false, false}, {true, false, true},
                                         {false, false, true},  {false, true, false}, {true, true, false},
                                         {true, true, true},    {false, true, true}};
    for (u32 row = 0; row < kCorners; ++row) {
      for (u32 i = 0; i < 3; ++i) {
        g.Write<float>(guest::render::title::kBoxCornerSigns + kSignRowStride * row + 4 * i, kPlus[row][i] ? plus : minus);
      }
    }
    g.Write<u32>(built, g.Read<u32>(built) | 1);
  }

  Vec128 rows[4];
  for (u32 i = 0; i < 4; ++i) rows[i] = math::Load(g, matrix + 16 * i);
  const float half[3] = {g.Read<float>(shape + kHalfExtents), g.Read<float>(shape + kHalfExtents + 4),
                         g.Read<float>(shape + kHalfExtents + 8)};
  for (u32 row = 0; row < kCorners; ++row) {
    const u32 signs = guest::render::title::kBoxCornerSigns + kSignRowStride * row;
    // The negation puts each corner opposite its sign row: with half sizes 1, 2, 3 and no rotation
    // or offset, row 1 (+,-,-) gives the corner (-1,2,3). Looking up the signs of a direction
    // therefore finds the corner least far along it.
    const auto step = [&](u32 i) { return math::Splat(-(g.Read<float>(signs + 4 * i) * half[i])); };
    Vec128 corner = math::Mul(g, step(2), rows[2]);
    corner = math::MulAdd(g, step(1), rows[1], corner);
    corner = math::MulAdd(g, step(0), rows[0], corner);
    math::Store(g, feature + 16 * row, math::Add(g, rows[3], corner));
  }

  world::collision::ShapeRecord& out = g.At(Ptr<world::collision::ShapeRecord>(feature));
  out.vertex_count = kCorners;
  const Vec128 d = math::Load(g, direction);
  float s[3];
  for (u32 j = 0; j < 3; ++j) s[j] = math::Dot3(g, d, rows[j]);
  math::Scalar(g);
  const float face_tolerance = g.Read<float>(guest::world::title::kFaceTolerance);
  // Faces must be tried before edges: a direction along one axis is nearly square to the other
  // two, and would pass the edge test as well.
  for (u32 j = 0; j < 3; ++j) {
    if (!(std::fabs(std::fabs(s[j]) - plus) <= face_tolerance)) continue;
    // Two codes per axis, the odd one for a positive dot product: axis 1 gives 2 for -1 and 3 for
    // +1.
    const u32 code = s[j] >= 0.0f ? 2 * j + 1 : 2 * j;
    for (u32 k = 0; k < 4; ++k) out.outline[k] = g.Read<u32>(guest::render::title::kBoxFaceCornerTable + kFaceRowStride * code + 4 * k);
    out.feature_id = code;
    out.kind = kFaceKind;
    out.count = 4;
    return;
  }
  const auto sign = [&](float v) { return v < 0.0f ? minus : plus; };
  const float edge_limit = g.Read<float>(ct::kCubeNear);
  for (u32 k = 0; k < 3; ++k) {
    // A direction nearly square to axis k selects an edge running along k. The two ends differ in
    // that sign alone: for dot products (0, 0.7, -0.7) they are (-,+,-) and (+,+,-), which are
    // rows 4 and 5.
    if (!(std::fabs(s[k]) <= edge_limit)) continue;
    float e1[4] = {0, 0, 0, 0}, e2[4] = {0, 0, 0, 0};
    e1[k] = minus, e2[k] = plus;
    for (const u32 other : {(k + 1) % 3, (k + 2) % 3}) e1[other] = e2[other] = sign(s[other]);
    // A sign vector that names no row leaves index 0.
    out.outline[0] = MatchingRow(g, math::Floats(e1[0], e1[1], e1[2], e1[3]), true, 0);
    out.outline[1] = MatchingRow(g, math::Floats(e2[0], e2[1], e2[2], e2[3]), true, 0);
    out.kind = kEdgeKind;
    out.count = 2;
    out.edge_mask = 0xFFFFFFFF;
    return;
  }
  // Here a sign vector without a row stores 8, one past the last corner, where the edge case
  // stores 0.
  out.outline[0] = MatchingRow(g, math::Floats(sign(s[0]), sign(s[1]), sign(s[2]), 0), false, kCorners);
  out.kind = kVertexKind;
  out.count = 1;
}
GUEST_FUNCTION(0x820C0178, BoxGetFacingFeature);

// No matrix takes part, so the ray must already be in the box's own axes. On a miss the three
// outputs keep their old contents.
u32 BoxRayCast(Guest& g, u32 shape, u32 ray, u32 query, u32 out_point, u32 out_normal, u32 out_distance) {
  GuestFrame frame(g, 32 + 48 + 16);
  const u32 box = frame.Locals(), hit = box + 32, inside = hit + 48;
  StoreCorners(g, shape, box);
  g.Write<u8>(inside, 0);
  const bool allow_inside = g.Read<u8>(query + 16) != 0;
  if ((g.Call(guest::math::routine::RayBoxHit, ray, box, hit, inside, allow_inside) & 0xFF) == 0) return 0;
  // The ray kernel's result holds the point at 0, the normal at 16 and the distance at 32.
  g.Write<float>(out_distance, g.Read<float>(hit + 32));
  math::Store(g, out_point, math::Load(g, hit));
  math::Store(g, out_normal, math::Load(g, hit + 16));
  return 1;
}
GUEST_FUNCTION(0x820C05E0, BoxRayCast);

// (shape, sphere, motion, not read, &point, &normal, &distance): the sweep
// kernel against the box's own corners.
u32 BoxSweptCast(Guest& g, u32 shape, u32 sphere, u32 motion, u32, u32 out_point, u32 out_normal, u32 out_distance) {
  GuestFrame frame(g, 32 + 64);
  const u32 box = frame.Locals(), hit = box + 32;
  StoreCorners(g, shape, box);
  if ((g.Call(guest::math::routine::SweptSphereVsBox, sphere, motion, box, hit) & 0xFF) == 0) return 0;
  // The sweep result is laid out differently from the ray result: the normal is at 32 and the
  // distance at 48.
  g.Write<float>(out_distance, g.Read<float>(hit + 48));
  math::Store(g, out_point, math::Load(g, hit));
  math::Store(g, out_normal, math::Load(g, hit + 32));
  return 1;
}
GUEST_FUNCTION(0x820C0688, BoxSweptCast);

// Computes nothing itself; it passes its arguments on in the same order and adds the slot number
// used on the other shape.
u32 BoxCollideReversed(Guest& g, u32 shape, u32 other, u32 a, u32 b, u32 c, u32 d, u32 list) {
  return world::collision::CollideThroughOther(g, shape, other, a, b, c, d, list, kOtherCollideSlot);
}
GUEST_FUNCTION(0x820C0728, BoxCollideReversed);

}  // namespace corvale::guest::render::collision
