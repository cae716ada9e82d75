// Class1363F5B0's plane: the state measured each update against the plane
// (normal n at +1888, point P at +1936, offset d at +1952) and the two
// contacts handed to the collision solver from it.
#include <cmath>
#include <cstring>

#include "guest/kit/classes.h"
#include "guest/kit/least_forms.h"
#include "guest/math/vector_unit.h"
#include "guest/render/scene_record.h"
#include "guest/render/spatial_trees.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::render {

namespace {

// The plane-state fields of a Class1363F5B0 object.
struct PlaneStateFields {
  u8 pad0[1888];
  be<float> normal[4];  // n
  u8 pad1[32];
  be<float> point[4];  // P
  be<float> offset;  // d
  be<float> body_distance;  // dot3(n, body row) - d
  be<float> point_distance;  // dot3(n, P)
  be<float> damping_scale;
  be<float> normal_class4;  // normal coefficient with class 4
  be<float> normal_class8;  // normal coefficient otherwise
  be<float> damping;
  be<float> contact_factor;  // default contact factor
  u8 pad2[16];
  be<float> link_point[4];
  be<float> link_normal[4];
  u8 pad3[8];
  be<u32> link_pair_key[2];
  be<u32> linked_object;
  be<u32> link_word;
  u8 pad4[8];
  be<u16> flags;
  u8 pad5[2];
  be<u32> main_element;  // element index
};
GUEST_OFFSET(PlaneStateFields, normal, 1888);
GUEST_OFFSET(PlaneStateFields, point, 1936);
GUEST_OFFSET(PlaneStateFields, offset, 1952);
GUEST_OFFSET(PlaneStateFields, body_distance, 1956);
GUEST_OFFSET(PlaneStateFields, point_distance, 1960);
GUEST_OFFSET(PlaneStateFields, damping_scale, 1964);
GUEST_OFFSET(PlaneStateFields, normal_class4, 1968);
GUEST_OFFSET(PlaneStateFields, normal_class8, 1972);
GUEST_OFFSET(PlaneStateFields, damping, 1976);
GUEST_OFFSET(PlaneStateFields, contact_factor, 1980);
GUEST_OFFSET(PlaneStateFields, link_point, 2000);
GUEST_OFFSET(PlaneStateFields, link_normal, 2016);
GUEST_OFFSET(PlaneStateFields, link_pair_key, 2040);
GUEST_OFFSET(PlaneStateFields, linked_object, 2048);
GUEST_OFFSET(PlaneStateFields, link_word, 2052);
GUEST_OFFSET(PlaneStateFields, flags, 2064);
GUEST_OFFSET(PlaneStateFields, main_element, 2068);

namespace plane {
inline constexpr u16 kResting = 0x0001;
inline constexpr u16 kClass4 = 0x0004;
inline constexpr u16 kClass8 = 0x0008;
inline constexpr u16 kClassBits = kClass4 | kClass8;
inline constexpr u16 kLostBelow = 0x0010;
inline constexpr u16 kFlat = 0x0020;          // no projection of the push; title damping
inline constexpr u16 kPlaneMode = 0x0040;
inline constexpr u32 kSlotForce = 33;         // (object, element index, force, second vector)
inline constexpr u32 kSlotElementAt = 55;
}  // namespace plane

// The body record of an object's main element.
struct BodyRecord {
  u8 pad0[48];
  be<float> reference_row[4];
  u8 pad1[64];
  be<float> measured_row[4];
  u8 pad2[96];
  be<u32> key_owner;  // slot 21 writes the pair key: (record out, owner, word)
  u8 pad3[20];
  be<u32> key_word_source;  // slot 16 answers the word
};
GUEST_OFFSET(BodyRecord, reference_row, 48);
GUEST_OFFSET(BodyRecord, measured_row, 128);
GUEST_OFFSET(BodyRecord, key_owner, 240);
GUEST_OFFSET(BodyRecord, key_word_source, 264);

namespace body {
inline constexpr u32 kSlotKeyWord = 16;
inline constexpr u32 kSlotPairKey = 21;
}  // namespace body

u16 Flags(const Guest& g, u32 object) { return g.At<PlaneStateFields>(object).flags; }

// The main element's physics body, 0 when the element or its body is missing.
u32 MainBody(Guest& g, u32 object) {
  const u32 element = g.CallVirtual<u32>(object, plane::kSlotElementAt, g.At<PlaneStateFields>(object).main_element.value());
  return element != 0 ? g.Read<u32>(element + 36) : 0;
}

// v - dot3(m, v) * m, four lanes, the product and the difference rounded apart.
Vec128 RemoveAlong(Guest& g, Vec128 v, Vec128 m) {
  return math::Sub(g, v, math::Mul(g, math::Splat(math::Dot3(g, m, v)), m));
}

// The solver takes r3..r7 and r9, r10 with f1, f2; r8 carries nothing.
void AddSurfaceVelocityRow(Guest& g, u32 solver, u32 body, u32 link, u32 point, u32 reference, u32 direction, u32 mode,
                       float coefficient, double step) {
  g.ctx.f[1] = static_cast<double>(coefficient);
  g.ctx.f[2] = step;
  g.CallAt<u32>(AddressOf(guest::world::routine::BuildSurfaceVelocityRow), solver, body, link, point, reference, 0u,
                direction, mode);
}

}  // namespace

// Nothing is measured for an object whose main element or body is missing
// (the title would read through the null pointer).
void Class1363F5B0UpdatePlaneState(Guest& g, u32 object) {
  if ((g.CallVirtual<u32>(object, scene::kSlotAsleep) & 0xFF) != 0) return;
  const u32 body = MainBody(g, object);
  if (body == 0) return;
  const Vec128 b = math::Load(g, body + offsetof(BodyRecord, measured_row));
  const bool was_resting = (Flags(g, object) & plane::kResting) != 0;
  g.Call(guest::world::routine::SelectRestingContact, object);

  math::Scalar(g);
  const float k0 = g.Read<float>(guest::core::title::kFloatZero);
  const float d = g.At<PlaneStateFields>(object).offset;
  u16 flags = Flags(g, object) & ~plane::kLostBelow;
  const bool resting = (flags & plane::kResting) != 0;
  if (!resting && was_resting && d < k0) flags |= plane::kLostBelow;
  g.At<PlaneStateFields>(object).flags = flags;

  const Vec128 n = math::Load(g, object + offsetof(PlaneStateFields, normal));
  Vec128 p = math::Load(g, object + offsetof(PlaneStateFields, point));
  const float body_distance = math::Dot3(g, n, b) - d;
  const float point_distance = math::Dot3(g, n, p);
  g.At<PlaneStateFields>(object).body_distance = body_distance;
  g.At<PlaneStateFields>(object).point_distance = point_distance;

  GuestFrame frame(g, 48);
  const u32 link_vector = frame.Locals(), push = link_vector + 16, second = link_vector + 32;
  if (resting) {
    g.Call(guest::render::routine::QuerySceneEntryVector, object, link_vector);
    const Vec128 w = math::Load(g, link_vector);
    p = math::Add(g, p, w);
    const float along = math::Dot3(g, n, w);
    g.At<PlaneStateFields>(object).damping_scale = point_distance + along;
  } else {
    g.At<PlaneStateFields>(object).damping_scale = body_distance + point_distance;
  }

  if ((flags & plane::kPlaneMode) == 0) {
    Vec128 m = math::Sub(g, p, b);
    if ((flags & plane::kFlat) == 0) m = RemoveAlong(g, m, n);
    math::Store(g, push, m);
    // The second vector is {K0, K0, K0}; its fourth lane gets K0 as well so
    // the callee reads a fixed value.
    for (u32 lane = 0; lane < 4; ++lane) g.Write<float>(second + 4 * lane, k0);
    g.CallVirtual(object, plane::kSlotForce, g.At<PlaneStateFields>(object).main_element.value(), push, second);
    return;
  }

  const Vec128 m = resting ? math::Load(g, object + offsetof(PlaneStateFields, link_normal)) : n;
  const Vec128 bp = RemoveAlong(g, b, m);
  const Vec128 dv = math::Sub(g, RemoveAlong(g, p, m), bp);
  const float s = math::Dot3(g, dv, bp);
  u16 cls = plane::kClass4;
  if (s < k0) {
    // |D| >= bound in any lane; NaN lanes compare false.
    const __m128 magnitude = _mm_castsi128_ps(_mm_andnot_si128(math::Load(g, guest::core::title::kSignMask), dv));
    const __m128 bounds = _mm_castsi128_ps(math::Load(g, guest::render::title::kLaneBounds));
    if (_mm_movemask_ps(_mm_cmpge_ps(magnitude, bounds)) != 0) cls = plane::kClass8;
  }
  g.At<PlaneStateFields>(object).flags = static_cast<u16>((Flags(g, object) & ~plane::kClassBits) | cls);
}
GUEST_FUNCTION(0x82148C78, Class1363F5B0UpdatePlaneState);

// No contact is handed on for an object whose main element or body is
// missing. A pair lookup that finds no record (no pair manager) keeps the
// object's own contact factor rather than reading through the null record.
void Class1363F5B0ApplyPlaneForces(Guest& g, u32 object, u32 solver, double step) {
  if ((Flags(g, object) & plane::kPlaneMode) == 0) return;
  const u32 body = MainBody(g, object);
  if (body == 0) return;

  GuestFrame frame(g, 80);
  const u32 reference = frame.Locals(), direction = reference + 16, damping = reference + 32;
  const u32 pair_key = reference + 48, key_copy = reference + 56, link_out = reference + 64;
  std::memcpy(g.Host(reference), g.Host(body + offsetof(BodyRecord, reference_row)), 16);
  const u32 word = g.CallVirtual<u32>(g.At<BodyRecord>(body).key_word_source.value(), body::kSlotKeyWord);
  const u32 key_owner = g.At<BodyRecord>(body).key_owner;
  const u32 key_target = g.Read<u32>(g.Read<u32>(key_owner) + 4 * body::kSlotPairKey);
  g.CallAt(key_target, pair_key, key_owner, word);

  const u16 flags = Flags(g, object);
  const bool resting = (flags & plane::kResting) != 0;
  math::Scalar(g);
  float factor = g.At<PlaneStateFields>(object).contact_factor;
  if (resting) {
    std::memcpy(g.Host(key_copy), g.Host(pair_key), 8);
    const u32 record = g.Call(guest::input::routine::LookupPairRecord, key_copy, object + offsetof(PlaneStateFields, link_pair_key), 0u);
    if (record != 0) factor = g.Read<float>(record + 36);
  }
  const float coefficient =
      factor * g.Read<float>(object + ((flags & plane::kClass4) != 0 ? offsetof(PlaneStateFields, normal_class4) : offsetof(PlaneStateFields, normal_class8)));

  const Vec128 n = math::Load(g, object + offsetof(PlaneStateFields, normal));
  math::Store(g, direction, math::Xor(n, math::Load(g, guest::core::title::kSignMask)));
  u32 link = 0;
  if (resting) {
    const u32 linked = g.At<PlaneStateFields>(object).linked_object;
    if (classes::DynamicCast<AddressOf(guest::render::routine::Class45GetType)>(g, linked) != 0) {
      g.Call(guest::render::routine::ResolveLinkedHandle, linked, g.At<PlaneStateFields>(object).link_word.value(), link_out);
      link = g.Read<u32>(link_out);
    }
    std::memcpy(g.Host(reference), g.Host(object + offsetof(PlaneStateFields, link_point)), 16);
    std::memcpy(g.Host(direction), g.Host(object + offsetof(PlaneStateFields, link_normal)), 16);
  }
  AddSurfaceVelocityRow(g, solver, body, link, object + offsetof(PlaneStateFields, point), reference, direction, 0, coefficient, step);

  math::Scalar(g);
  const float damping_coefficient =
      (flags & plane::kFlat) != 0 ? g.Read<float>(guest::core::title::kFlatDamping) : g.At<PlaneStateFields>(object).damping.value();
  const float scale = g.At<PlaneStateFields>(object).damping_scale;
  math::Store(g, damping, math::Mul(g, math::Splat(scale), n));
  math::Scalar(g);
  const bool far = std::fabs(g.At<PlaneStateFields>(object).point_distance.value()) > g.Read<float>(guest::core::title::kFloatEpsilon);
  if (far || (flags & (plane::kFlat | plane::kLostBelow)) != 0) {
    AddSurfaceVelocityRow(g, solver, body, link, damping, reference, object + offsetof(PlaneStateFields, normal), 1, damping_coefficient, step);
  }
}
GUEST_FUNCTION(0x82148F48, Class1363F5B0ApplyPlaneForces);

}  // namespace corvale::guest::render
