// Pair tests of sphere sets and compound shapes, the pair-table adapters, the
// vector casts through a candidate list and the solver's drive-to-zero step.
#include "guest/input/shapes/pair_tests.h"

#include <algorithm>

#include "guest/core/memory.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/render/collision_pairs.h"
#include "guest/world/collision_shapes.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::shapes {

namespace {

namespace cl = render::collision::contact_list;
using render::collision::ContactList;
using render::collision::ListedContact;

constexpr u32 kShapePairSlot = 32;
constexpr u32 kSourceDescribeSlot = 21;
constexpr u32 kTemporaryShapeSize = 256;
constexpr u32 kMatrixSize = 64;

void ClearList(Guest& g, u32 list) {
  g.Write<u8>(list + offsetof(ContactList, separated), 0);
  g.Write<u8>(list + offsetof(ContactList, flag), 0);
  g.Write<u32>(list + offsetof(ContactList, count), 0);
}

u32 ListCount(Guest& g, u32 list) { return std::min(g.Read<u32>(list + offsetof(ContactList, count)), cl::kCapacity); }

u32 ContactAt(u32 list, u32 i) { return list + offsetof(ContactList, contacts) + sizeof(ListedContact) * i; }

// Marks every contact of `local` with the element bytes and appends it to
// `list` (the list keeps at most its capacity).
void AppendMarked(Guest& g, u32 local, u32 list, int first, int second) {
  const u32 found = ListCount(g, local);
  for (u32 i = 0; i < found; ++i) {
    const u32 c = ContactAt(local, i);
    if (first >= 0) g.Write<u8>(c + contact::kFirstElement, static_cast<u8>(first));
    if (second >= 0) g.Write<u8>(c + contact::kSecondElement, static_cast<u8>(second));
    math::Call(g, guest::render::routine::ContactListAppend, list, c);
  }
}

// Builds a temporary shape of the family at `at` with the given table.
void BuildTemporary(Guest& g, u32 at, u32 vtable) {
  math::Call(g, guest::objects::routine::Class551Construct, at, 0u);
  g.Write<u32>(at, vtable);
}

// The sphere-set walk shared by both tests; `test` runs one sphere.
template <class Test>
u32 SphereSetWalk(Guest& g, u32 set, u32 set_transform, u32 list, Test test) {
  if (g.Read<s32>(set + sphere_set::kCount) <= 0) return 0;
  GuestFrame frame(g, kMatrixSize + kTemporaryShapeSize + sizeof(ContactList));
  const u32 placed = frame.Locals(), sphere = placed + kMatrixSize, local = sphere + kTemporaryShapeSize;
  u32 hit = 0;
  for (s32 k = 0; k < g.Read<s32>(set + sphere_set::kCount); ++k) {
    const u32 record = set + sphere_set::kSpheres + sphere_set::kSphereSize * static_cast<u32>(k);
    for (u32 row = 0; row < 3; ++row) math::Store(g, placed + 16 * row, math::Load(g, set_transform + 16 * row));
    const Vec128 offset = math::Splat(g.Read<float>(record + sphere_set::kOffset));
    math::Store(g, placed + 48,
                math::MulAdd(g, offset, math::Load(g, set_transform + 32), math::Load(g, set_transform + 48)));
    math::Scalar(g);
    BuildTemporary(g, sphere, guest::core::title::kSphereVtable);
    g.Write<float>(sphere + 132, g.Read<float>(record + sphere_set::kRadius));
    ClearList(g, local);
    if (test(sphere, placed, local) != 0) {
      hit = 1;
      AppendMarked(g, local, list, k, -1);
    }
    g.Write<u32>(sphere, guest::core::title::kRootVtable);
  }
  return hit;
}

bool IsSet(u32 result) { return (result & 0xFF) != 0; }

}  // namespace

// ---- Sphere sets ------------------------------------------------------------

u32 ShapePairTestA(Guest& g, u32 set, u32 other, u32 set_transform, u32 other_transform, u32 list) {
  return SphereSetWalk(g, set, set_transform, list, [&](u32 sphere, u32 placed, u32 local) {
    return math::Call(g, guest::world::routine::CollideSphereHull, sphere, other, placed, other_transform, local);
  });
}
GUEST_FUNCTION(0x82114A40, ShapePairTestA);

u32 ShapePairTestB(Guest& g, u32 set, u32 other, u32 other_parameter, u32 set_transform, u32 other_transform,
                   u32 list) {
  return SphereSetWalk(g, set, set_transform, list, [&](u32 sphere, u32 placed, u32 local) {
    return math::Call(g, guest::world::routine::CollideConvexMeshBlock, sphere, other, other_parameter, placed, other_transform,
                           local);
  });
}
GUEST_FUNCTION(0x82114BA0, ShapePairTestB);

// ---- Compound shapes ----------------------------------------------------------

namespace {

// Element `index` of a compound, or 0 when the array holds no such element
// (the index comes from the caller and is not trusted).
u32 CompoundElement(Guest& g, u32 shape, u32 index) {
  const u32 elements = g.Read<u32>(shape + compound::kElements);
  if (index >= core::CountedArrayCount(g, elements)) return 0;
  return g.Read<u32>(elements + 4 * index);
}

// The element's transform placed by its compound's transform.
void PlaceElement(Guest& g, u32 out, u32 element, u32 transform) {
  math::Call(g, guest::math::routine::Mat44MultiplyAffine, out, element + compound::kElementTransform, transform);
}

// When `separation` is non-zero the list takes its normalised direction.
void NoteSeparation(Guest& g, u32 separation, u32 direction, u32 list) {
  if (!IsSet(separation)) return;
  g.Write<u8>(list + offsetof(ContactList, separated), 1);
  math::Store(g, list, math::Load(g, direction));
  math::Normalize(g, list);
}

}  // namespace

u32 CollideCompoundElement(Guest& g, u32 shape, u32 compound, u32 index, u32 shape_transform,
                           u32 compound_transform, u32 list) {
  const u32 element = CompoundElement(g, compound, index);
  if (element == 0) return 0;
  GuestFrame frame(g, kMatrixSize + sizeof(ContactList) + kTemporaryShapeSize + kMatrixSize + 16);
  const u32 placed = frame.Locals(), local = placed + kMatrixSize, hull = local + sizeof(ContactList),
            block = hull + kTemporaryShapeSize, direction = block + kMatrixSize;
  PlaceElement(g, placed, element, compound_transform);
  ClearList(g, local);
  if (IsSet(g.CallVirtual<u32>(shape, kShapePairSlot, element, 0u, 0u, shape_transform, placed, local))) {
    math::Scalar(g);
    AppendMarked(g, local, list, 0, static_cast<int>(index & 0xFF));
    return 1;
  }
  math::Scalar(g);
  BuildTemporary(g, hull, guest::core::title::kBoxVtable);
  math::Call(g, guest::objects::routine::ApplyShapeOffset, compound, compound_transform, hull, block);
  // The temporary stands where the block of its placement puts it: that
  // block is its transform in the separation test, as in the sphere chains'
  // test of a compound part.
  NoteSeparation(g, math::Call(g, guest::world::routine::SeparationVector, shape, hull, shape_transform, block, direction),
                 direction, list);
  g.Write<u32>(hull, guest::core::title::kRootVtable);
  return 0;
}
GUEST_FUNCTION(0x82114268, CollideCompoundElement);

u32 CollideCompoundElements(Guest& g, u32 first, u32 second, u32 i, u32 j, u32 first_transform,
                            u32 second_transform, u32 list) {
  const u32 a = CompoundElement(g, first, i), b = CompoundElement(g, second, j);
  if (a == 0 || b == 0) return 0;
  GuestFrame frame(g, 2 * kMatrixSize + sizeof(ContactList) + 2 * kTemporaryShapeSize + 2 * kMatrixSize + 16);
  const u32 placed_a = frame.Locals(), placed_b = placed_a + kMatrixSize, local = placed_b + kMatrixSize,
            hull_a = local + sizeof(ContactList), hull_b = hull_a + kTemporaryShapeSize,
            block_a = hull_b + kTemporaryShapeSize, block_b = block_a + kMatrixSize,
            direction = block_b + kMatrixSize;
  PlaceElement(g, placed_a, a, first_transform);
  PlaceElement(g, placed_b, b, second_transform);
  ClearList(g, local);
  if (IsSet(g.CallVirtual<u32>(a, kShapePairSlot, b, 0u, 0u, placed_a, placed_b, local))) {
    math::Scalar(g);
    AppendMarked(g, local, list, static_cast<int>(i & 0xFF), static_cast<int>(j & 0xFF));
    return 1;
  }
  math::Scalar(g);
  BuildTemporary(g, hull_a, guest::core::title::kBoxVtable);
  BuildTemporary(g, hull_b, guest::core::title::kBoxVtable);
  math::Call(g, guest::objects::routine::ApplyShapeOffset, first, first_transform, hull_a, block_a);
  math::Call(g, guest::objects::routine::ApplyShapeOffset, second, second_transform, hull_b, block_b);
  // Each temporary stands where the block of its placement puts it.
  NoteSeparation(g, math::Call(g, guest::world::routine::SeparationVector, hull_a, hull_b, block_a, block_b, direction),
                 direction, list);
  g.Write<u32>(hull_a, guest::core::title::kRootVtable);
  g.Write<u32>(hull_b, guest::core::title::kRootVtable);
  return 0;
}
GUEST_FUNCTION(0x821143D0, CollideCompoundElements);

// ---- Swapped and argument adapters ---------------------------------------------

namespace {

// Runs a test with the two sides exchanged and, on a hit, turns every
// contact of the list round, those it held before the call too, as the
// world's swap entries do.
template <class Test>
u32 Swapped(Guest& g, u32 list, Test test) {
  if (!IsSet(test())) return 0;
  guest::world::collision::NegateContactNormals(g, list);
  return 1;
}

}  // namespace

u32 CollideSwappedFlipNormals(Guest& g, u32 first, u32 second, u32, u32, u32 first_transform,
                              u32 second_transform, u32 list) {
  return Swapped(g, list, [&] {
    return math::Call(g, guest::world::routine::CollideSphereChainShape, second, first, second_transform, first_transform, list);
  });
}
GUEST_FUNCTION(0x82114118, CollideSwappedFlipNormals);

namespace {

u32 DropFirstParameterA(Guest& g, u32 first, u32 second, u32, u32 p2, u32 t1, u32 t2, u32 list) {
  return math::Call(g, guest::input::routine::ShapePairTestD, first, second, p2, t1, t2, list);
}
u32 DropFirstParameterB(Guest& g, u32 first, u32 second, u32, u32 p2, u32 t1, u32 t2, u32 list) {
  return math::Call(g, guest::input::routine::ShapePairTestE, first, second, p2, t1, t2, list);
}
u32 PassOwnParameter(Guest& g, u32 first, u32 second, u32 p1, u32, u32 t1, u32 t2, u32 list) {
  return math::Call<u32>(g, AddressOf(guest::world::routine::ClipPolygonAgainstDisc), first, second, p1, g.Read<u32>(first + 1364), t1, t2, list);
}
u32 PassNoParameter(Guest& g, u32 first, u32 second, u32 p1, u32, u32 t1, u32 t2, u32 list) {
  return math::Call<u32>(g, AddressOf(guest::world::routine::ClipPolygonAgainstDisc), first, second, p1, ~0u, t1, t2, list);
}
u32 ForwardCompoundElements(Guest& g, u32 first, u32 second, u32 i, u32 j, u32 t1, u32 t2, u32 list) {
  return math::Call(g, guest::input::routine::CollideCompoundElements, first, second, i, j, t1, t2, list);
}

u32 DirectA(Guest& g, u32 s1, u32 s2, u32, u32, u32 t1, u32 t2, u32 list) {
  return math::Call(g, guest::input::routine::ShapePairTestA, s1, s2, t1, t2, list);
}
u32 SwappedA(Guest& g, u32 s1, u32 s2, u32, u32, u32 t1, u32 t2, u32 list) {
  return Swapped(g, list, [&] { return math::Call(g, guest::input::routine::ShapePairTestA, s2, s1, t2, t1, list); });
}
u32 DirectB(Guest& g, u32 s1, u32 s2, u32, u32 p2, u32 t1, u32 t2, u32 list) {
  return math::Call(g, guest::input::routine::ShapePairTestB, s1, s2, p2, t1, t2, list);
}
u32 SwappedB(Guest& g, u32 s1, u32 s2, u32 p1, u32, u32 t1, u32 t2, u32 list) {
  return Swapped(g, list, [&] { return math::Call(g, guest::input::routine::ShapePairTestB, s2, s1, p1, t2, t1, list); });
}

}  // namespace

GUEST_FUNCTION(0x82113F40, DropFirstParameterA);
GUEST_FUNCTION(0x821141B0, DropFirstParameterB);
GUEST_FUNCTION(0x821141C8, PassOwnParameter);
GUEST_FUNCTION(0x821141D0, PassNoParameter);
GUEST_FUNCTION(0x82114D78, ForwardCompoundElements);
GUEST_FUNCTION(0x82116080, DirectA);
GUEST_FUNCTION(0x821150B8, SwappedA);
GUEST_FUNCTION(0x82116090, DirectB);
GUEST_FUNCTION(0x82115FE8, SwappedB);

// ---- Vector casts through a candidate list ------------------------------------

namespace {

// The segment-test output block: hit point, hit normal, hit parameter.
constexpr u32 kHitPoint = 0, kHitNormal = 16, kHitParameter = 32, kHitSize = 48;
constexpr u32 kCandidateRecordSize = 64, kCandidateVectorSize = 16;
constexpr u32 kDescribeRecordSize = 64;

u32 CastThroughList(Guest& g, u32 test, u32 segment_source, bool pair_of_floats, s32 count, u32 records,
                    u32 vectors, u32 source, u32 target) {
  GuestFrame frame(g, 32 + 16 + kHitSize + kDescribeRecordSize);
  const u32 segment = frame.Locals(), pair = segment + 32, hit = pair + 16, described = hit + kHitSize;
  if (pair_of_floats) {
    // The two floats stand for the segment: radius and half length.
    for (u32 w = 0; w < 8; ++w) g.Write<u32>(segment + 4 * w, 0);
    g.Write<float>(segment, g.Read<float>(segment_source));
    g.Write<float>(segment + 4, g.Read<float>(segment_source + 4));
  } else {
    const Vec128 v = math::Load(g, segment_source);
    math::Store(g, segment, v);
    math::Store(g, segment + 16, math::Xor(v, math::Load(g, guest::core::title::kSignMask)));
  }
  g.Write<u32>(pair, segment);
  g.Write<u32>(pair + 4, hit);
  for (s32 k = 0; k < count; ++k) {
    const u32 record = records + kCandidateRecordSize * static_cast<u32>(k);
    const u32 vector = vectors + kCandidateVectorSize * static_cast<u32>(k);
    if (!IsSet(math::Call<u32>(g, test, record, vector, pair))) continue;
    // The source is a hit tag: +0 its owner, +8 the part word, +12 the tag
    // word, +14 the key of the owner's slot 21, which fills the hit's
    // two-word handle record in this frame (the record first, as the probe
    // tests ask it) and answers its address.
    const u32 object = g.Read<u32>(source);
    const u32 entry = g.Read<u32>(g.Read<u32>(object) + 4 * kSourceDescribeSlot);
    const u32 handle_record = g.CallAt<u32>(entry, described, object, u32{g.Read<u16>(source + 14)});
    // The hit reaches the target as a segment hit: point, direction, an
    // argument it does not read, the tag's owner, tag word and part word,
    // the parameter as its distance, then the handle record and no
    // nearest-only cut in the stacked arguments.
    math::Scalar(g);
    GuestFrame call(g, 0);
    WriteStackArgument(g, call, 8, handle_record);
    WriteStackArgument(g, call, 9, 0u);
    g.ctx.f[1] = static_cast<double>(g.Read<float>(hit + kHitParameter));
    g.CallAt(AddressOf(guest::world::routine::ProbeHitAddSegment), target, 0u, hit + kHitPoint, hit + kHitNormal, 0u, object,
             u32{g.Read<u16>(source + 12)}, g.Read<u32>(source + 8));
    math::Scalar(g);
    return 1;
  }
  return 0;
}

}  // namespace

u32 CastVectorThroughList(Guest& g, u32 shape, s32 count, u32 records, u32 vectors, u32 source, u32 target) {
  return CastThroughList(g, AddressOf(guest::math::routine::SweptSphereVsBox), shape + 208, false, count, records, vectors, source, target);
}
GUEST_FUNCTION(0x82113E50, CastVectorThroughList);

u32 CastVectorThroughListB(Guest& g, u32 shape, s32 count, u32 records, u32 vectors, u32 source, u32 target) {
  return CastThroughList(g, AddressOf(guest::math::routine::SweptSphereVsCylinder), shape + 208, true, count, records, vectors, source, target);
}
GUEST_FUNCTION(0x82114010, CastVectorThroughListB);

// ---- Contact-force solver ----------------------------------------------------------

void ContactForceSolverDriveToZero(Guest& g, u32 r, s32 d, s32 n) {
  namespace s = solver;
  const auto fail = [&] { g.Write<u8>(r + offsetof(ContactForceSolver, failed), 1); };
  // The record holds 32 rows; a larger system, or a driving index outside
  // it, cannot be stepped.
  if (n < 0 || n > static_cast<s32>(s::kMaxDimension) || d < 0 || d >= n) return fail();
  const u32 size = static_cast<u32>(n);
  const auto at = [&](u32 array, u32 i) { return r + array + 4 * i; };
  const auto step = [&](u32 array, u32 i, float scale, u32 direction) {
    g.Write<float>(at(array, i), math::Fma(scale, g.Read<float>(at(direction, i)), g.Read<float>(at(array, i))));
  };
  GuestFrame frame(g, 16);
  const u32 out = frame.Locals();
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  for (u32 pass = 0;; ++pass) {
    g.Call(guest::world::routine::ActiveSetSolveColumn, r, d, n);
    for (u32 i = 0; i < size; ++i) {
      float sum = zero;
      for (u32 j = 0; j < size; ++j)
        sum = math::Fma(g.Read<float>(r + offsetof(ContactForceSolver, matrix) + s::kRowSize * i + 4 * j), g.Read<float>(at(offsetof(ContactForceSolver, force_direction), j)),
                        sum);
      g.Write<float>(at(offsetof(ContactForceSolver, acceleration_direction), i), sum);
    }
    g.Write<s32>(out, -1);
    g.Write<float>(out + 4, zero);
    math::Call(g, AddressOf(guest::objects::routine::FindMinRatio), r, d, out, n);
    const s32 j = g.Read<s32>(out);
    const float scale = g.Read<float>(out + 4);
    if (j == -1 || scale > g.Read<float>(guest::input::title::kStepLimit)) break;
    // A blocking index outside the system is a failed step, not a set move.
    if (j < 0 || j >= n) break;
    for (u32 i = 0; i < size; ++i) {
      step(offsetof(ContactForceSolver, forces), i, scale, offsetof(ContactForceSolver, force_direction));
      step(offsetof(ContactForceSolver, accelerations), i, scale, offsetof(ContactForceSolver, acceleration_direction));
    }
    const u32 bj = static_cast<u32>(j);
    if (g.Read<u8>(r + offsetof(ContactForceSolver, clamped) + bj) != 0) {
      g.Write<u8>(r + offsetof(ContactForceSolver, clamped) + bj, 0);
      g.Write<u8>(r + offsetof(ContactForceSolver, not_clamped) + bj, 1);
    } else if (g.Read<u8>(r + offsetof(ContactForceSolver, not_clamped) + bj) != 0) {
      g.Write<u8>(r + offsetof(ContactForceSolver, not_clamped) + bj, 0);
      g.Write<u8>(r + offsetof(ContactForceSolver, clamped) + bj, 1);
    } else {
      g.Write<u8>(r + offsetof(ContactForceSolver, clamped) + static_cast<u32>(d), 1);
      return;
    }
    if (pass >= s::kPassLimit || g.Read<u8>(r + offsetof(ContactForceSolver, failed)) != 0) break;
  }
  fail();
}
GUEST_FUNCTION(0x82114D80, ContactForceSolverDriveToZero);

}  // namespace corvale::guest::input::shapes
