// Sphere chains against other shapes: each sphere of the chain stands up as a
// temporary sphere on the routine's frame, runs a sphere test, and its
// contacts are tagged with the sphere's index and appended to the caller's
// list. Also the swapped-pair wrappers of the compound shape.
#include <algorithm>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/math/vector_unit.h"
#include "guest/world/collision_geometry.h"
#include "guest/world/collision_shapes.h"
#include "runtime/base/log.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/input/routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {

namespace {


namespace cl = contact_list;

bool IsSet(u32 byte_result) { return (byte_result & 0xFF) != 0; }

// A chain holds four sphere records: a larger count, which comes from data, is
// cut there (logged once).
u32 SphereCount(Guest& g, u32 chain) {
  const s32 count = g.Read<s32>(chain + offsetof(SphereChainShape, count));
  if (count <= 0) return 0;
  if (count > s32{shape::kChainCapacity}) {
    GUEST_LOG_ONCE(kWarning, "corvale: a sphere chain of {} spheres cut to {}", count, shape::kChainCapacity);
    return shape::kChainCapacity;
  }
  return u32(count);
}

// The temporary sphere of sphere i and its frame: the chain's frame moved by
// the sphere's offset along the chain's third axis.
void StandUpSphere(Guest& g, u32 chain, u32 i, u32 chain_frame, u32 sphere, u32 frame) {
  const u32 item = chain + offsetof(SphereChainShape, spheres) + 16 * i;
  const float offset = g.Read<float>(item + 8), radius = g.Read<float>(item + 12);
  std::memmove(g.Host(frame), g.Host(chain_frame), 64);
  const V3 moved = ReadV3(g, chain_frame + 48) + ReadV3(g, chain_frame + 32) * offset;
  g.Write<float>(frame + 48, moved.x);
  g.Write<float>(frame + 52, moved.y);
  g.Write<float>(frame + 56, moved.z);
  math::Call(g, guest::objects::routine::Class551Construct, sphere, 0u);
  g.Write<u32>(sphere, guest::core::title::kSphereVtable);
  g.Write<float>(sphere + offsetof(CollisionShape, radius), radius);
}

void Retire(Guest& g, u32 temporary) { g.Write<u32>(temporary, guest::core::title::kRootVtable); }

struct ChainFrame {
  static constexpr u32 kSphereFrame = 0, kSphere = 64, kLocal = kSphere + sizeof(CollisionShape),
                       kSize = kLocal + sizeof(ContactList);
};

// Stands up each sphere of the chain in turn (in the frame block at `at`),
// empties the local list and runs `test`(i, sphere, sphere frame, local
// list), then retires the sphere; answers 1 when any test answered true.
template <class Test>
u32 ForEachSphere(Guest& g, u32 chain, u32 chain_frame, u32 at, Test&& test) {
  u32 hit = 0;
  for (u32 i = 0; i < SphereCount(g, chain); ++i) {
    StandUpSphere(g, chain, i, chain_frame, at + ChainFrame::kSphere, at + ChainFrame::kSphereFrame);
    EmptyList(g, at + ChainFrame::kLocal);
    if (test(i, at + ChainFrame::kSphere, at + ChainFrame::kSphereFrame, at + ChainFrame::kLocal)) hit = 1;
    Retire(g, at + ChainFrame::kSphere);
  }
  return hit;
}

}  // namespace

void EmptyList(Guest& g, u32 list) {
  g.Write<u8>(list + offsetof(ContactList, separated), 0);
  g.Write<u8>(list + offsetof(ContactList, flag), 0);
  g.Write<u32>(list + offsetof(ContactList, count), 0);
}

// Tags each contact of the local list (tag_b < 0: only the first tag byte)
// and appends it to the caller's list.
void TagAndAppend(Guest& g, u32 local, u32 list, u32 tag_a, int tag_b, bool negate) {
  if (negate) NegateContactNormals(g, local);
  const u32 count = std::min(g.Read<u32>(local + offsetof(ContactList, count)), cl::kCapacity);
  for (u32 c = 0; c < count; ++c) {
    const u32 contact = local + offsetof(ContactList, contacts) + sizeof(ListedContact) * c;
    g.Write<u8>(contact + offsetof(ListedContact, tag_a), u8(tag_a));
    if (tag_b >= 0) g.Write<u8>(contact + offsetof(ListedContact, tag_b), u8(tag_b));
    math::Call(g, guest::render::routine::ContactListAppend, list, contact);
  }
}

u32 SwappedPairTestAt(Guest& g, u32 slot, u32 a, u32 b, u32 x, u32 y, u32 ta, u32 tb, u32 list) {
  if (!IsSet(g.CallVirtual<u32>(b, slot, a, y, x, tb, ta, list))) return 0;
  NegateContactNormals(g, list);
  return 1;
}

u32 SwappedVirtualPairTest(Guest& g, u32 a, u32 b, u32 x, u32 y, u32 ta, u32 tb, u32 list) {
  return SwappedPairTestAt(g, shape::kPairTestSlot, a, b, x, y, ta, tb, list);
}
GUEST_FUNCTION(0x820CF658, SwappedVirtualPairTest);

// The same swapped form through B's pair entries at slots 24, 27 and 29.
u32 CollideSwappedViaSlot24(Guest& g, u32 a, u32 b, u32 x, u32 y, u32 ta, u32 tb, u32 list) {
  return SwappedPairTestAt(g, 24, a, b, x, y, ta, tb, list);
}
GUEST_FUNCTION(0x820CBA68, CollideSwappedViaSlot24);
u32 CollideSwappedViaSlot27(Guest& g, u32 a, u32 b, u32 x, u32 y, u32 ta, u32 tb, u32 list) {
  return SwappedPairTestAt(g, 27, a, b, x, y, ta, tb, list);
}
GUEST_FUNCTION(0x820CB2F0, CollideSwappedViaSlot27);
u32 CollideSwappedViaSlot29(Guest& g, u32 a, u32 b, u32 x, u32 y, u32 ta, u32 tb, u32 list) {
  return SwappedPairTestAt(g, 29, a, b, x, y, ta, tb, list);
}
GUEST_FUNCTION(0x820CC318, CollideSwappedViaSlot29);

// B is the compound and y its child index; the list's contacts (at most its
// 32) are turned to A's view on contact.
u32 CompoundShapeCollideChildSwapped(Guest& g, u32 a, u32 b, u32 x, u32 y, u32 ta, u32 tb, u32 list) {
  if (!IsSet(g.Call(guest::world::routine::CompoundShapeCollideChild, b, a, s32(y), x, tb, ta, list))) return 0;
  NegateContactNormals(g, list);
  return 1;
}
GUEST_FUNCTION(0x820CBB08, CompoundShapeCollideChildSwapped);

u32 CollideSphereChain(Guest& g, u32 object, u32 chain, u32 object_transform, u32 chain_frame, u32 list) {
  GuestFrame frame(g, ChainFrame::kSize);
  return ForEachSphere(g, chain, chain_frame, frame.Locals(), [&](u32 i, u32 sphere, u32 sphere_frame, u32 local) {
    if (!IsSet(SwappedVirtualPairTest(g, sphere, object, 0, 0, sphere_frame, object_transform, local))) return false;
    TagAndAppend(g, local, list, 0, int(i), true);
    return true;
  });
}
GUEST_FUNCTION(0x820C5E08, CollideSphereChain);

// A is the sphere chain, B the other shape.
u32 CollideSphereChainSwapped(Guest& g, u32 a, u32 b, u32, u32, u32 ta, u32 tb, u32 list) {
  if (!IsSet(g.Call(guest::world::routine::CollideSphereChain, b, a, tb, ta, list))) return 0;
  NegateContactNormals(g, list);
  return 1;
}
GUEST_FUNCTION(0x820CC3B8, CollideSphereChainSwapped);

// The pair form without the two sub-part words.
u32 CollideSphereChainEntry(Guest& g, u32 shape, u32 other, u32, u32, u32 ta, u32 tb, u32 list) {
  return g.Call(guest::world::routine::CollideSphereChain, shape, other, ta, tb, list);
}
GUEST_FUNCTION(0x820CF828, CollideSphereChainEntry);

// Its own pair entry serves the chain first; the player input's swapped
// entry serves the capsule first (and turns the contacts round).
u32 CollideSphereChainShape(Guest& g, u32 chain, u32 other, u32 chain_matrix, u32 other_matrix, u32 list) {
  GuestFrame frame(g, ChainFrame::kSize);
  return ForEachSphere(g, chain, chain_matrix, frame.Locals(), [&](u32 i, u32 sphere, u32 sphere_frame, u32 local) {
    if (!IsSet(g.Call(guest::world::routine::CollideSphereCapsule, sphere, other, sphere_frame, other_matrix, local))) {
      return false;
    }
    TagAndAppend(g, local, list, i, -1, false);
    return true;
  });
}
GUEST_FUNCTION(0x820F5F88, CollideSphereChainShape);

u32 CollideSphereChainCompoundPart(Guest& g, u32 chain, u32 compound, u32 part, u32 chain_matrix,
                                   u32 compound_matrix, u32 list) {
  // A part the compound does not hold (past its array, no array, an empty
  // entry) gives no contact and records no axis.
  const u32 parts = g.Read<u32>(compound + offsetof(CompoundShape, parts));
  const u32 index = part & 0x3FFFFFFF;
  if (parts == 0 || index >= core::CountedArrayCount(g, parts)) return 0;
  const u32 sub = g.Read<u32>(parts + 4 * index);
  if (sub == 0) return 0;

  constexpr u32 kSubMatrix = ChainFrame::kSize, kBox = kSubMatrix + 64, kCapsule = kBox + sizeof(BoxShape),
                kBlock = kCapsule + sizeof(CapsuleShape), kVector = kBlock + 64, kSize = kVector + 16;
  GuestFrame frame(g, kSize);
  const u32 at = frame.Locals();
  math::Call(g, guest::math::routine::Mat44MultiplyAffine, at + kSubMatrix, sub + u32{offsetof(CollisionShape, frame)}, compound_matrix);
  const u32 hit = ForEachSphere(g, chain, chain_matrix, at, [&](u32 i, u32 sphere, u32 sphere_frame, u32 local) {
    if (!IsSet(SwappedVirtualPairTest(g, sphere, sub, 0, 0, sphere_frame, at + kSubMatrix, local))) return false;
    TagAndAppend(g, local, list, i, int(part & 0xFF), false);
    return true;
  });
  if (hit) return 1;

  math::Call(g, guest::objects::routine::Class551Construct, at + kBox, 0u);
  g.Write<u32>(at + kBox, guest::core::title::kBoxVtable);
  Class554Construct(g, at + kCapsule, 0);
  g.Write<float>(at + kCapsule + offsetof(CapsuleShape, radius), g.Read<float>(chain + offsetof(SphereChainShape, radius)));
  g.Write<float>(at + kCapsule + offsetof(CapsuleShape, half_height), g.Read<float>(chain + offsetof(SphereChainShape, half_height)));
  math::Call(g, guest::objects::routine::ApplyShapeOffset, compound, compound_matrix, at + kBox, at + kBlock);
  if (IsSet(g.Call(guest::world::routine::SeparationVector, at + kCapsule, at + kBox, chain_matrix, at + kBlock, at + kVector))) {
    g.Write<u8>(list + offsetof(ContactList, separated), 1);
    std::memmove(g.Host(list + offsetof(ContactList, axis)), g.Host(at + kVector), 16);
    math::Call(g, guest::math::routine::Vec3Normalize, list + offsetof(ContactList, axis));
  }
  Retire(g, at + kBox);
  Retire(g, at + kCapsule);
  return 0;
}

// Each pair of spheres meets in the sphere-sphere driver, which takes the two
// spheres, their two frames and the list: the two zero words named with that
// call belong to the seven-word entry form, and the driver's frames are its
// third and fourth arguments.
u32 CollideSphereChainPair(Guest& g, u32 chain_a, u32 chain_b, u32 matrix_a, u32 matrix_b, u32 list) {
  GuestFrame frame(g, 2 * ChainFrame::kSize);
  const u32 at = frame.Locals();
  return ForEachSphere(g, chain_a, matrix_a, at, [&](u32 i, u32 sphere_a, u32 frame_a, u32) {
    return ForEachSphere(g, chain_b, matrix_b, at + ChainFrame::kSize,
                         [&](u32 j, u32 sphere_b, u32 frame_b, u32 local) {
                           if (!IsSet(g.Call(guest::world::routine::CollideSphereSphere, sphere_a, sphere_b, frame_a,
                                             frame_b, local))) {
                             return false;
                           }
                           TagAndAppend(g, local, list, i, int(j), false);
                           return true;
                         }) != 0;
  });
}

u32 CollideCompoundPartSphereChain(Guest& g, u32 a, u32 b, u32 pa, u32, u32 ta, u32 tb, u32 list) {
  if (!IsSet(CollideSphereChainCompoundPart(g, b, a, pa, tb, ta, list))) return 0;
  NegateContactNormals(g, list);
  return 1;
}

u32 CollideCompoundPartShape(Guest& g, u32 a, u32 b, u32 pa, u32, u32 ta, u32 tb, u32 list) {
  if (!IsSet(g.Call(guest::input::routine::CollideCompoundElement, b, a, pa, tb, ta, list))) return 0;
  NegateContactNormals(g, list);
  return 1;
}

// The capsule's constructor: the shape base, the capsule's table, radius and
// half-height at the unit scale.
u32 Class554Construct(Guest& g, u32 object, u32 owner) {
  math::Call(g, guest::objects::routine::Class551Construct, object, owner);
  g.Write<u32>(object, guest::world::title::kCapsuleVtable);
  const float unit = g.Read<float>(guest::core::title::kFloatOne);
  g.Write<float>(object + offsetof(CapsuleShape, radius), unit);
  g.Write<float>(object + offsetof(CapsuleShape, half_height), unit);
  return object;
}

// The sphere chain's constructor: the shape base, the chain's table, no
// spheres, the bounding capsule's two floats at the unit scale.
u32 Class475Construct(Guest& g, u32 object, u32 owner) {
  math::Call(g, guest::objects::routine::Class551Construct, object, owner);
  g.Write<u32>(object, guest::world::title::kSphereChainVtable);
  g.Write<s32>(object + offsetof(SphereChainShape, count), 0);
  const float unit = g.Read<float>(guest::core::title::kFloatOne);
  g.Write<float>(object + offsetof(SphereChainShape, radius), unit);
  g.Write<float>(object + offsetof(SphereChainShape, half_height), unit);
  return object;
}

// ---- Ray and sphere sweeps against the chain's spheres --------------------------

namespace {

// The nearest hit over the chain's spheres: a sphere replaces the result only
// when strictly nearer. `hit` runs the kernel on sphere record `sphere` into
// `record` and answers whether it hit.
template <class Hit>
u32 NearestSphereHit(Guest& g, u32 chain, u32 record, u32 point_at, u32 normal_at, u32 parameter_at, u32 out_point,
                     u32 out_normal, u32 out_parameter, Hit hit) {
  g.Write<float>(out_parameter, g.Read<float>(guest::core::title::kBoxEmptyMin));
  u32 found = 0;
  for (u32 i = 0; i < SphereCount(g, chain); ++i) {
    const u32 sphere = chain + offsetof(SphereChainShape, spheres) + 16 * i;
    if (!hit(sphere)) continue;
    math::Scalar(g);
    const float t = g.Read<float>(record + parameter_at);
    if (!(t < g.Read<float>(out_parameter))) continue;
    g.Write<float>(out_parameter, t);
    std::memmove(g.Host(out_point), g.Host(record + point_at), 16);
    std::memmove(g.Host(out_normal), g.Host(record + normal_at), 16);
    found = 1;
  }
  return found;
}

}  // namespace

u32 SphereChainRayCast(Guest& g, u32 chain, u32 ray, u32 query, u32 out_point, u32 out_normal, u32 out_parameter) {
  GuestFrame frame(g, 48 + 16);
  const u32 record = frame.Locals(), inside = record + 48;
  const bool option = g.Read<u8>(query + 16) != 0;
  return NearestSphereHit(g, chain, record, 0, 16, 32, out_point, out_normal, out_parameter, [&](u32 sphere) {
    g.Write<u8>(inside, 0);
    return IsSet(g.Call(guest::math::routine::RaySphereHit, ray, sphere, record, inside, option));
  });
}
GUEST_FUNCTION(0x820CC1A0, SphereChainRayCast);

u32 SphereChainSweepSphere(Guest& g, u32 chain, u32 moving, u32 motion, u32, u32 out_point, u32 out_normal,
                           u32 out_parameter) {
  GuestFrame frame(g, 64);
  const u32 record = frame.Locals();
  return NearestSphereHit(g, chain, record, 0, 32, 48, out_point, out_normal, out_parameter, [&](u32 sphere) {
    return IsSet(g.Call(guest::math::routine::SweptSphereVsSphere, moving, motion, sphere, record));
  });
}
GUEST_FUNCTION(0x820CC260, SphereChainSweepSphere);

}  // namespace corvale::guest::world::collision
