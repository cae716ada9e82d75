// The compound shape's children: their count and accessor, the copy that
// clones them, the destructor body, and pair collision through one child
// (its contacts stamped with the child's index) or through the other shape's
// own entry with the pair exchanged. Also the queries that combine the
// children's answers (radius, volume, inertia, bounds, extreme point, triangle
// collection) and those forwarded to one child in its own frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/collision_geometry.h"
#include "guest/world/collision_shapes.h"
#include "guest/core/title_data.h"
#include "runtime/base/log.h"

namespace corvale::guest::world::collision {

namespace {

constexpr u32 kChildPairSlot = 24, kSwappedPairSlot = 25;
constexpr u32 kBaseVectorA = 224, kBaseVectorB = 240;

bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }

s32 ChildCount(Guest& g, u32 compound) {
  const u32 children = g.Read<u32>(compound + offsetof(CompoundShape, parts));
  return children == 0 ? 0 : s32(core::CountedArrayCount(g, children));
}

}  // namespace

s32 CompoundShapeGetChildCount(Guest& g, u32 compound) { return ChildCount(g, compound); }
GUEST_FUNCTION(0x820C6210, CompoundShapeGetChildCount);

// The index comes from the caller (and, through the forwarded queries, from a
// query record): one outside the child array gives 0 rather than a word past it.
u32 CompoundShapeGetChild(Guest& g, u32 compound, s32 index) {
  if (index < 0 || index >= ChildCount(g, compound)) return 0;
  return g.Read<u32>(g.Read<u32>(compound + offsetof(CompoundShape, parts)) + 4 * u32(index));
}
GUEST_FUNCTION(0x820C6290, CompoundShapeGetChild);

// The shape base's vectors, clones of the source's children in place of this
// compound's own, and the compound's two vectors.
void CompoundShapeCopyFrom(Guest& g, u32 compound, u32 source) {
  g.Call(guest::objects::routine::Class551CopyFrom, compound, source);
  g.Call(guest::core::routine::CloneOwnedPtrArray, compound + offsetof(CompoundShape, parts),
         source + offsetof(CompoundShape, parts));
  std::memmove(g.Host(compound + kBaseVectorA), g.Host(source + kBaseVectorA), 32);
}
GUEST_FUNCTION(0x820C6230, CompoundShapeCopyFrom);

// Child `index` against B in the child's world frame (its local frame placed
// by A's); its contacts carry the index's low byte in tag byte 0. A child the
// compound does not hold gives no call and no contact.
u32 CompoundShapeCollideChild(Guest& g, u32 compound, u32 b, s32 index, u32 part_b, u32 matrix_a, u32 matrix_b,
                              u32 list) {
  const u32 child = CompoundShapeGetChild(g, compound, index);
  if (child == 0) return 0;
  constexpr u32 kMatrix = 0, kLocal = 64, kSize = kLocal + sizeof(ContactList);
  GuestFrame frame(g, kSize);
  const u32 at = frame.Locals();
  math::Call(g, guest::math::routine::Mat44MultiplyAffine, at + kMatrix,
             child + u32{offsetof(CollisionShape, frame)}, matrix_a);
  EmptyList(g, at + kLocal);
  if (!IsSet(g.CallVirtual<u32>(child, kChildPairSlot, b, 0u, part_b, at + kMatrix, matrix_b, at + kLocal))) return 0;
  TagAndAppend(g, at + kLocal, list, u32(index), -1, false);
  return 1;
}
GUEST_FUNCTION(0x820C4008, CompoundShapeCollideChild);
GUEST_FUNCTION(0x820C6FC8, CompoundShapeCollideChild);  // an entry that only branches to it

// B's own entry with both pairs of arguments exchanged; then every contact the
// list holds (at most its 32, earlier ones too) is turned back to A's view.
u32 CompoundShapeCollideSwapped(Guest& g, u32 a, u32 b, u32 part_a, u32 part_b, u32 matrix_a, u32 matrix_b,
                                u32 list) {
  return SwappedPairTestAt(g, kSwappedPairSlot, a, b, part_a, part_b, matrix_a, matrix_b, list);
}
GUEST_FUNCTION(0x820C6F28, CompoundShapeCollideSwapped);

// The compound's interval on an axis: a temporary box on the stack takes the
// compound's offset block for the matrix, then projects (axis, block, out
// minimum, out maximum). The temporary is left as it is, not destroyed.
void CompoundShapeStepViaTemporary(Guest& g, u32 compound, u32 axis, u32 matrix, u32 minimum, u32 maximum) {
  constexpr u32 kBox = 0, kBlock = sizeof(BoxShape), kSize = kBlock + 64;
  GuestFrame frame(g, kSize);
  const u32 at = frame.Locals();
  g.Call(guest::objects::routine::Class551Construct, at + kBox, 0u);
  g.Write<u32>(at + kBox, guest::core::title::kBoxVtable);
  g.Call(guest::objects::routine::ApplyShapeOffset, compound, matrix, at + kBox, at + kBlock);
  g.Call(guest::objects::routine::BoxProjectOntoAxis, at + kBox, axis, at + kBlock, minimum, maximum);
}
GUEST_FUNCTION(0x820C62A0, CompoundShapeStepViaTemporary);

// ---- Queries over the children ----------------------------------------------

namespace {

namespace ct = guest::core::title;

constexpr u32 kRaySlot = 18, kSweepSlot = 19, kBatchSlot = 20, kRadiusSlot = 22, kBoundsSlot = 23,
              kInertiaSlot = 33, kVolumeSlot = 34, kTrianglesSlot = 35, kExtremeSlot = 39;
constexpr u32 kQueryChild = 8;
// The triangle buffer: an f32 at +64, the count at +68, 48-byte triangles from +80.
constexpr u32 kBufferWeight = 64, kBufferCount = 68, kBufferTriangles = 80, kTriangleSize = 48,
              kBufferCapacity = 256, kBufferSize = kBufferTriangles + kTriangleSize * kBufferCapacity;
// Room for per-child weights and centres, and for the items of one batch.
constexpr u32 kMaxWeightedChildren = 256, kMaxBatchItems = 4;
constexpr u32 kMotionSize = 64, kContextMatrix = 32;

float C(Guest& g, u32 address) { return g.Read<float>(address); }
u32 Local(u32 child) { return child + u32{offsetof(CollisionShape, frame)}; }
V3 Position(Guest& g, u32 child) { return ReadV3(g, Local(child) + 48); }

u32 Child(Guest& g, u32 compound, s32 index) { return CompoundShapeGetChild(g, compound, index); }

// The child's world matrix: its local matrix placed by `matrix`.
void ChildWorld(Guest& g, u32 out, u32 child, u32 matrix) {
  math::Call(g, guest::math::routine::Mat44MultiplyAffine, out, Local(child), matrix);
}

// v' = x row0 + y row1 + z row2 (+ row3 for a point).
V3 ToCompound(Guest& g, u32 local, V3 v, bool point) {
  V3 out = ReadV3(g, local) * v.x + ReadV3(g, local + 16) * v.y + ReadV3(g, local + 32) * v.z;
  return point ? out + ReadV3(g, local + 48) : out;
}

// A sphere (centre, radius in lane 3) taken into the child's frame.
void SphereToLocal(Guest& g, u32 out, u32 sphere, u32 local) {
  const V3 d = ReadV3(g, sphere) - ReadV3(g, local + 48);
  WriteV3(g, out, {Dot(ReadV3(g, local), d), Dot(ReadV3(g, local + 16), d), Dot(ReadV3(g, local + 32), d)},
          C(g, sphere + 12));
}

// A child's hit in its own frame, written out in the compound's; a miss writes nothing.
u32 TakeHit(Guest& g, u32 hit, u32 local, u32 at, u32 point, u32 normal, u32 parameter) {
  math::Scalar(g);
  if (hit == 0) return 0;
  g.Write<float>(parameter, C(g, at + 32));
  WriteV3(g, point, ToCompound(g, local, ReadV3(g, at), true), C(g, at + 12));
  WriteV3(g, normal, ToCompound(g, local, ReadV3(g, at + 16), false), C(g, at + 28));
  return 1;
}

}  // namespace

float CompoundShapeGetBoundingRadius(Guest& g, u32 compound) {
  math::Scalar(g);
  float best = C(g, ct::kFloatZero);
  for (s32 i = 0; i < ChildCount(g, compound); ++i) {
    const u32 child = Child(g, compound, i);
    const float own = g.CallVirtual<float>(child, kRadiusSlot);
    math::Scalar(g);
    const V3 p = Position(g, child);
    const float r = std::sqrt(Dot(p, p)) + own;
    if (!(r < best)) best = r;
  }
  return best;
}
GUEST_FUNCTION(0x820C6358, CompoundShapeGetBoundingRadius);

float CompoundShapeGetVolume(Guest& g, u32 compound) {
  math::Scalar(g);
  float sum = C(g, ct::kFloatZero);
  for (s32 i = 0; i < ChildCount(g, compound); ++i) {
    const float volume = g.CallVirtual<float>(Child(g, compound, i), kVolumeSlot);
    math::Scalar(g);
    sum = sum + volume;
  }
  return sum;
}
GUEST_FUNCTION(0x820C65C8, CompoundShapeGetVolume);

// Each child takes the share of the mass its volume has of the compound's
// (the compound's own volume slot), moved to its place by m p*p lane-wise.
void CompoundShapeComputeInertia(Guest& g, u32 compound, u32, u32 out, float mass) {
  const float total = g.CallVirtual<float>(compound, kVolumeSlot);
  math::Scalar(g);
  const float inverse = C(g, ct::kFloatOne) / total;
  const float zero = C(g, ct::kFloatZero);
  V3 sum{zero, zero, zero};
  WriteV3(g, out, sum, C(g, out + 12));
  GuestFrame frame(g, 16);
  const u32 own = frame.Locals();
  for (s32 i = 0; i < ChildCount(g, compound); ++i) {
    const u32 child = Child(g, compound, i);
    const float volume = g.CallVirtual<float>(child, kVolumeSlot);
    math::Scalar(g);
    const float share = float(volume * inverse) * mass;
    g.CallVirtual<void>(child, kInertiaSlot, 0u, own, share);
    math::Scalar(g);
    const V3 p = Position(g, child);
    sum = (sum + ReadV3(g, own)) + V3{p.x * p.x, p.y * p.y, p.z * p.z} * share;
    WriteV3(g, out, sum, C(g, out + 12));
  }
}
GUEST_FUNCTION(0x820C68F8, CompoundShapeComputeInertia);

void CompoundShapeGetBounds(Guest& g, u32 compound, u32 box, u32 matrix) {
  math::Scalar(g);
  const float low = C(g, ct::kBoxEmptyMin), high = C(g, ct::kBoxHigh);
  WriteV3(g, box, {low, low, low}, C(g, box + 12));
  WriteV3(g, box + 16, {high, high, high}, C(g, box + 28));
  constexpr u32 kWorld = 0, kBox = 64, kSize = kBox + 32;
  GuestFrame frame(g, kSize);
  const u32 at = frame.Locals();
  for (s32 i = 0; i < ChildCount(g, compound); ++i) {
    const u32 child = Child(g, compound, i);
    ChildWorld(g, at + kWorld, child, matrix);
    g.CallVirtual<void>(child, kBoundsSlot, at + kBox, at + kWorld);
    math::Call(g, guest::math::routine::BoxUnion, box, at + kBox);
  }
}
GUEST_FUNCTION(0x820C64E8, CompoundShapeGetBounds);

// The child point with the SMALLEST projection on the direction (child 0
// always sets the first best; ties keep the earlier child). The compound
// answers no support query of the closest-point search, which wants the
// largest: this routine serves only its own callers as it is.
void CompoundShapeExtremeChildPoint(Guest& g, u32 compound, u32 direction, u32 matrix, u32 out) {
  math::Scalar(g);
  std::memmove(g.Host(out), g.Host(matrix + 48), 16);
  float best = C(g, ct::kFloatZero);
  constexpr u32 kWorld = 0, kPoint = 64, kSize = kPoint + 16;
  GuestFrame frame(g, kSize);
  const u32 at = frame.Locals();
  for (s32 i = 0; i < ChildCount(g, compound); ++i) {
    const u32 child = Child(g, compound, i);
    ChildWorld(g, at + kWorld, child, matrix);
    g.CallVirtual<void>(child, kExtremeSlot, direction, at + kWorld, at + kPoint);
    math::Scalar(g);
    const float s = Dot(ReadV3(g, direction), ReadV3(g, at + kPoint));
    if (s < best || i == 0) {
      best = s;
      std::memmove(g.Host(out), g.Host(at + kPoint), 16);
    }
  }
}
GUEST_FUNCTION(0x820C6400, CompoundShapeExtremeChildPoint);

// Every child's triangles, in the compound's frame, appended to the caller's
// buffer while it holds fewer than 256; the children's weights make the total
// and weigh their centres. There is room for 256 children's weights: further
// children are left out (logged).
void CompoundShapeCollectTriangles(Guest& g, u32 compound, u32 buffer, u32 pass, u32 matrix, u32 total, u32 centre) {
  math::Scalar(g);
  const float zero = C(g, ct::kFloatZero);
  g.Write<float>(total, zero);
  WriteV3(g, centre, {zero, zero, zero}, C(g, centre + 12));
  s32 children = ChildCount(g, compound);
  if (children > s32{kMaxWeightedChildren}) {
    GUEST_LOG_ONCE(kWarning, "corvale: a compound of {} children collects triangles from its first {}", children,
                   kMaxWeightedChildren);
    children = kMaxWeightedChildren;
  }
  std::array<float, kMaxWeightedChildren> weights;
  std::array<V3, kMaxWeightedChildren> centres;
  constexpr u32 kWorld = 0, kWeight = 64, kCentre = 80, kBuffer = 96, kSize = kBuffer + kBufferSize;
  GuestFrame frame(g, kSize);
  const u32 at = frame.Locals();
  for (s32 i = 0; i < children; ++i) {
    const u32 child = Child(g, compound, i);
    g.Write<float>(at + kBuffer + kBufferWeight, zero);
    g.Write<s32>(at + kBuffer + kBufferCount, 0);
    ChildWorld(g, at + kWorld, child, matrix);
    g.CallVirtual<void>(child, kTrianglesSlot, at + kBuffer, pass, at + kWorld, at + kWeight, at + kCentre);
    math::Scalar(g);
    const u32 delivered = u32(std::clamp<s32>(g.Read<s32>(at + kBuffer + kBufferCount), 0, kBufferCapacity));
    for (u32 t = 0; t < delivered; ++t) {
      const s32 count = g.Read<s32>(buffer + kBufferCount);
      if (count >= s32{kBufferCapacity}) break;
      const u32 from = at + kBuffer + kBufferTriangles + kTriangleSize * t;
      const u32 to = buffer + kBufferTriangles + kTriangleSize * u32(std::max(count, 0));
      for (u32 v = 0; v < 3; ++v) {
        WriteV3(g, to + 16 * v, ToCompound(g, Local(child), ReadV3(g, from + 16 * v), true), C(g, from + 16 * v + 12));
      }
      g.Write<s32>(buffer + kBufferCount, std::max(count, 0) + 1);
    }
    weights[u32(i)] = C(g, at + kWeight);
    centres[u32(i)] = ReadV3(g, at + kCentre);
    g.Write<float>(total, C(g, total) + weights[u32(i)]);
  }
  const float inverse = C(g, ct::kFloatOne) / C(g, total);
  V3 sum = ReadV3(g, centre);
  for (s32 i = 0; i < children; ++i) sum = sum + centres[u32(i)] * (weights[u32(i)] * inverse);
  WriteV3(g, centre, sum, C(g, centre + 12));
}
GUEST_FUNCTION(0x820C6648, CompoundShapeCollectTriangles);

// The three forwarded queries name their child in the query record (+8); one
// the compound does not hold gives 0 and writes nothing.
u32 CompoundShapeRayCastChild(Guest& g, u32 compound, u32 ray, u32 query, u32 point, u32 normal, u32 parameter) {
  const u32 child = Child(g, compound, g.Read<s32>(query + kQueryChild));
  if (child == 0) return 0;
  constexpr u32 kRay = 0, kAnswer = 48, kSize = kAnswer + 48;
  GuestFrame frame(g, kSize);
  const u32 at = frame.Locals();
  g.Call(guest::render::routine::TransformRayToLocal, at + kRay, ray, Local(child));
  const u32 hit = g.CallVirtual<u32>(child, kRaySlot, at + kRay, query, at + kAnswer, at + kAnswer + 16,
                                     at + kAnswer + 32);
  return TakeHit(g, hit, Local(child), at + kAnswer, point, normal, parameter);
}
GUEST_FUNCTION(0x820C6A10, CompoundShapeRayCastChild);

u32 CompoundShapeSweepChild(Guest& g, u32 compound, u32 sphere, u32 motion, u32 query, u32 point, u32 normal,
                            u32 parameter) {
  const u32 child = Child(g, compound, g.Read<s32>(query + kQueryChild));
  if (child == 0) return 0;
  constexpr u32 kSphere = 0, kMotion = 16, kAnswer = kMotion + kMotionSize, kSize = kAnswer + 48;
  GuestFrame frame(g, kSize);
  const u32 at = frame.Locals();
  g.Call(guest::objects::routine::ToLocalFrame, at + kMotion, motion, Local(child));
  math::Scalar(g);
  SphereToLocal(g, at + kSphere, sphere, Local(child));
  const u32 hit = g.CallVirtual<u32>(child, kSweepSlot, at + kSphere, at + kMotion, query, at + kAnswer,
                                     at + kAnswer + 16, at + kAnswer + 32);
  return TakeHit(g, hit, Local(child), at + kAnswer, point, normal, parameter);
}
GUEST_FUNCTION(0x820C6B68, CompoundShapeSweepChild);

// Up to four spheres and motions taken into the child's frame, the context's
// matrix (+32..+95) placed by the child's for the call and put back after it,
// whatever the child did with it. A larger batch has no room and is refused.
u32 CompoundShapeBatchQueryChild(Guest& g, u32 compound, s32 count, u32 spheres, u32 motions, u32 query,
                                 u32 context) {
  const u32 child = Child(g, compound, g.Read<s32>(query + kQueryChild));
  if (child == 0) return 0;
  if (count > s32{kMaxBatchItems}) {
    GUEST_LOG_ONCE(kWarning, "corvale: a compound's batch query of {} items refused (room for {})", count,
                   kMaxBatchItems);
    return 0;
  }
  constexpr u32 kSaved = 0, kSpheres = 64, kMotions = kSpheres + 16 * kMaxBatchItems,
                kSize = kMotions + kMotionSize * kMaxBatchItems;
  GuestFrame frame(g, kSize);
  const u32 at = frame.Locals();
  std::memmove(g.Host(at + kSaved), g.Host(context + kContextMatrix), 64);
  for (s32 i = 0; i < count; ++i) {
    math::Scalar(g);
    SphereToLocal(g, at + kSpheres + 16 * u32(i), spheres + 16 * u32(i), Local(child));
    g.Call(guest::objects::routine::ToLocalFrame, at + kMotions + kMotionSize * u32(i), motions + kMotionSize * u32(i),
           Local(child));
  }
  ChildWorld(g, context + kContextMatrix, child, at + kSaved);
  const u32 hit = g.CallVirtual<u32>(child, kBatchSlot, count, at + kSpheres, at + kMotions, query, context);
  std::memmove(g.Host(context + kContextMatrix), g.Host(at + kSaved), 64);
  return hit != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820C6D40, CompoundShapeBatchQueryChild);

}  // namespace corvale::guest::world::collision
