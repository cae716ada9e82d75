// The query volume classes (base, sphere, capsule), their translates, the
// shared volumes the shapes fill at a position, and the sampling of a
// capsule as a row of spheres.
#include "guest/effects/query_volumes.h"

#include "guest/console/routines.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/input/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects {
namespace {

// Step 1 of every default constructor: the base table over a cleared word
// and a fresh result pool.
void ConstructBase(Guest& g, u32 volume) {
  auto& v = g.At(Ptr<QueryVolume>(volume));
  v.word100 = 0;
  v.vtable = guest::effects::title::kQueryVolumeVtable;
  g.Call(guest::input::routine::InitSlotTable, volume + offsetof(QueryVolume, pool_head));
}

// A shared volume is built on first use behind bit 0 of its guard word, its
// handler registered with the exit list.
void BuildOnce(Guest& g, u32 guard, u32 instance, const auto& construct, u32 at_exit) {
  const u32 bits = g.Read<u32>(guard);
  if ((bits & 1) != 0) return;
  g.Write<u32>(guard, bits | 1);
  g.Call(construct, instance);
  g.Call(guest::console::routine::AtExit, at_exit);
}

// The capsule form of a shape of radius +208 and half length +212 at p: end
// points p -+ h * K (all four lanes), the radius, and up to four points.
u32 FillCapsule(Guest& g, u32 instance, u32 shape, u32 position) {
  const float h = g.Read<float>(shape + kShapeHalfLength);
  const Vec128 axis = math::Load(g, guest::world::title::kThirdUnitAxis);
  const Vec128 p = math::Load(g, position);
  g.Write<u32>(instance + offsetof(CapsuleQueryVolume, radius), g.Read<u32>(shape + kShapeRadius));
  math::Store(g, instance + offsetof(CapsuleQueryVolume, end_a), math::MulAdd(g, math::Splat(-h), axis, p));
  math::Store(g, instance + offsetof(CapsuleQueryVolume, end_b), math::MulAdd(g, math::Splat(h), axis, p));
  g.Call(guest::effects::routine::SampleCapsulePoints, instance + offsetof(CapsuleQueryVolume, end_a),
         instance + offsetof(CapsuleQueryVolume, point_count), instance + offsetof(CapsuleQueryVolume, points),
         kShapeQueryPoints);
  return instance;
}

// A shared capsule volume, built once, in the capsule form of the shape.
u32 SharedCapsule(Guest& g, u32 guard, u32 instance, u32 at_exit, u32 shape, u32 position) {
  BuildOnce(g, guard, instance, guest::effects::routine::CapsuleQueryVolumeConstructDefault, at_exit);
  return FillCapsule(g, instance, shape, position);
}

// x, y and z of `delta` added to the vector at `at`; w keeps its value.
void MoveXyz(Guest& g, u32 at, Vec128 delta) {
  const u32 w = g.Read<u32>(at + offsetof(Vector4, w));
  math::Store(g, at, math::Add(g, math::Load(g, at), delta));
  g.Write<u32>(at + offsetof(Vector4, w), w);
}

}  // namespace

u32 QueryVolumeConstruct(Guest& g, u32 volume, u32 a, u32 b, u32 description, u32 callback, u32 context) {
  auto& v = g.At(Ptr<QueryVolume>(volume));
  v.word100 = 0;
  v.vtable = guest::effects::title::kQueryVolumeVtable;
  v.a = a;
  v.b = b;
  for (u32 i = 0; i < 3; ++i) {
    math::Store(g, volume + offsetof(QueryVolume, position) + 16 * i, math::Load(g, description + 16 * i));
  }
  g.Call(guest::input::routine::InitSlotTable, volume + offsetof(QueryVolume, pool_head));
  auto& w = g.At(Ptr<QueryVolume>(volume));
  w.amount = g.At(Ptr<QueryDescription>(description)).amount.value();
  math::Store(g, volume + offsetof(QueryVolume, direction_copy), math::Load(g, description + 32));
  w.callback = callback;
  w.context = context;
  w.hit_flag = 0;
  return volume;
}
GUEST_FUNCTION(0x8212B338, QueryVolumeConstruct);

u32 SphereQueryVolumeConstruct(Guest& g, u32 volume, u32 a, u32 b, u32 centre, u32 description, u32 callback,
                               u32 context) {
  QueryVolumeConstruct(g, volume, a, b, description, callback, context);
  g.Write<u32>(volume, guest::effects::title::kSphereQueryVolumeVtable);
  const Vec128 c = math::Load(g, centre);
  math::Store(g, volume + offsetof(SphereQueryVolume, centre), c);
  math::Store(g, volume + offsetof(SphereQueryVolume, start_centre), c);
  return volume;
}
GUEST_FUNCTION(0x8212B440, SphereQueryVolumeConstruct);

u32 SphereQueryVolumeConstructDefault(Guest& g, u32 volume) {
  ConstructBase(g, volume);
  g.Write<u32>(volume, guest::effects::title::kSphereQueryVolumeVtable);
  return volume;
}
GUEST_FUNCTION(0x8212B3C8, SphereQueryVolumeConstructDefault);

// Also the constructor of the shape query that the segment shape hands out:
// the same capsule layout. Its count lies at +18816 and its points from
// +18880, as the capsule translate reads them, so both shapes sample with
// (record, count, points).
u32 CapsuleQueryVolumeConstructDefault(Guest& g, u32 volume) {
  ConstructBase(g, volume);
  g.Write<u32>(volume, guest::effects::title::kCapsuleQueryVolumeVtable);
  return volume;
}
GUEST_FUNCTION(0x8212B4C0, CapsuleQueryVolumeConstructDefault);

void SphereQueryVolumeTranslate(Guest& g, u32 volume, u32 delta) {
  MoveXyz(g, volume + offsetof(SphereQueryVolume, centre), math::Load(g, delta));
}
GUEST_FUNCTION(0x8212B420, SphereQueryVolumeTranslate);

void CapsuleQueryVolumeTranslate(Guest& g, u32 volume, u32 delta) {
  const Vec128 d = math::Load(g, delta);
  for (const u32 end : {offsetof(CapsuleQueryVolume, end_a), offsetof(CapsuleQueryVolume, end_b)}) {
    math::Store(g, volume + end, math::Add(g, math::Load(g, volume + end), d));
  }
  const s32 count = g.At(Ptr<CapsuleQueryVolume>(volume)).point_count;
  for (s32 i = 0; i < count; ++i) {
    MoveXyz(g, volume + offsetof(CapsuleQueryVolume, points) + 16 * static_cast<u32>(i), d);
  }
}
GUEST_FUNCTION(0x8212B518, CapsuleQueryVolumeTranslate);

// The shared sphere at a position, with the shape's bounding radius.
u32 ShapeSphereVolume(Guest& g, u32 shape, u32 position) {
  const u32 instance = guest::effects::title::kSphereQuery;
  BuildOnce(g, guest::effects::title::kSphereQueryGuard, instance,
            guest::effects::routine::SphereQueryVolumeConstructDefault,
            AddressOf(guest::effects::routine::SphereQueryAtExit));
  const u32 radius = g.Read<u32>(shape + kShapeBoundingRadius);
  for (const u32 at : {offsetof(SphereQueryVolume, centre), offsetof(SphereQueryVolume, start_centre)}) {
    math::Store(g, instance + at, math::Load(g, position));
    g.Write<u32>(instance + at + offsetof(Vector4, w), radius);
  }
  return instance;
}
GUEST_FUNCTION(0x8212CC40, ShapeSphereVolume);

u32 ShapeCapsuleVolume(Guest& g, u32 shape, u32 position) {
  return SharedCapsule(g, guest::effects::title::kCapsuleQueryGuard, guest::effects::title::kCapsuleQuery,
                       AddressOf(guest::effects::routine::CapsuleQueryAtExit), shape, position);
}
GUEST_FUNCTION(0x8212C7A8, ShapeCapsuleVolume);

// The segment shape's row of spheres: the same capsule form in its own
// shared query.
u32 SegmentShapeMakeQuery(Guest& g, u32 shape, u32 position) {
  return SharedCapsule(g, guest::effects::title::kSegmentQueryGuard, guest::effects::title::kSegmentQuery,
                       AddressOf(guest::effects::routine::SegmentQueryAtExit), shape, position);
}
GUEST_FUNCTION(0x8212B6D8, SegmentShapeMakeQuery);

// r3 the capsule record {A +0, B +16, radius +32}, r4 the address of the
// point count, r5 the points, r6 the most points. The points run evenly from
// A to B, at least two; each carries the radius in w. A most below two
// leaves no room for both ends: the count is 0 and no point is written.
void SampleCapsulePoints(Guest& g, u32 record, u32 count_word, u32 points, s32 most) {
  if (most < 2) {
    g.Write<s32>(count_word, 0);
    return;
  }
  GuestFrame frame(g, 16);
  const u32 direction = frame.Locals();
  const Vec128 a = math::Load(g, record);
  math::Store(g, direction, math::Sub(g, math::Load(g, record + 16), a));
  const float length = math::Normalize(g, direction);
  const float radius = g.Read<float>(record + 32);
  const float spread = radius * g.Read<float>(guest::core::title::kFloatTwo) + length;
  const float spacing = g.Read<float>(guest::effects::title::kSubdivideSpacing) * radius;
  s32 n = static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(spread / spacing)));
  if (n < 3) {
    n = 2;
  } else if (n >= most) {
    n = most;
  }
  g.Write<s32>(count_word, n);
  const float step = length / static_cast<float>(n - 1);
  const Vec128 d = math::Load(g, direction);
  for (s32 k = 0; k < n; ++k) {
    math::Scalar(g);
    const float along = static_cast<float>(k) * step;
    const u32 point = points + 16 * static_cast<u32>(k);
    math::Store(g, point, math::MulAdd(g, math::Splat(along), d, a));
    g.Write<float>(point + offsetof(Vector4, w), radius);
  }
}
GUEST_FUNCTION(0x820BFEA8, SampleCapsulePoints);

}  // namespace corvale::guest::effects
