// The creation of a constraint row in the collision work pool with its kind's
// callbacks, solver bodies and island, and the lever arms and mass
// properties that every row builder prepares first.
#include <cstddef>
#include <cstring>

#include "guest/core/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/physics/physics.h"
#include "guest/objects/routines.h"
#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {

using F = ConstraintPoolField;
using objects::physics::RigidBody;
namespace impulse = objects::physics::address;

struct KindCallbacks {
  u32 velocity, impulse;
};

// The kernels' table order: velocity, kinds 2, 5, 3, 6, 4.
KindCallbacks CallbacksOf(u32 kind) {
  const u32 point = AddressOf(objects::routine::RelativePointVelocity);
  const u32 angular = AddressOf(routine::RelativeAngularVelocity);
  const u32 correction = AddressOf(routine::RelativePointCorrection);
  switch (kind) {
    case 1:
    case 8: return {angular, impulse::kApplyImpulse[0]};
    case 2: return {correction, impulse::kApplyImpulse[1]};
    case 3: return {correction, impulse::kApplyImpulse[3]};
    case 4: return {AddressOf(routine::RelativeAngularCorrection), impulse::kApplyImpulse[5]};
    case 5: return {correction, impulse::kApplyImpulse[2]};
    case 6: return {correction, impulse::kApplyImpulse[4]};
    default: return {point, impulse::kApplyImpulse[0]};
  }
}

void CopyVector(Guest& g, u32 to, u32 from) { std::memmove(g.Host(to), g.Host(from), 16); }

// The body's inverse mass and inverse inertia from its owning object's slot
// 27; a body without an owning object is immovable (logged once).
constexpr u32 kMassSlot = 27;

}  // namespace

void ConstraintBodyMass(Guest& g, u32 body, u32 mass, u32 inertia) {
  const u32 owner = g.Read<u32>(body + offsetof(RigidBody, entity));
  if (owner == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a constrained body has no owning object; it is taken as immovable");
    g.Write<float>(mass, g.Read<float>(guest::core::title::kFloatZero));
    std::memset(g.Host(inertia), 0, 16);
    return;
  }
  g.CallVirtual<void>(owner, kMassSlot, static_cast<u32>(g.Read<u8>(body + offsetof(RigidBody, attachment_index))),
                      mass, inertia);
}

namespace {

bool Movable(Guest& g, u32 body) {
  return (g.Read<u32>(body + offsetof(RigidBody, flags)) & objects::physics::RigidBodyFlag::kMoves) != 0;
}

}  // namespace

// A kind above 9 has no callbacks: the row is refused before one is taken
// (logged once), where the title would leave the callbacks a reused row held.
u32 BindKindCallbacks(Guest& g, u32 pool, u32 direction, u32 result, u32 run, u32 tag, float bias, float mass,
                      float limit) {
  const u32 kind = ReadStackArgument(g, 8);
  const u32 body_a = ReadStackArgument(g, 9), body_b = ReadStackArgument(g, 10);
  if (kind >= kConstraintRowKindCount) {
    GUEST_LOG_ONCE(kWarning, "corvale: a constraint row of kind {} has no callbacks; it is not made", kind);
    return 0;
  }
  const bool back = IsPositionRowKind(kind);
  const u32 row = g.Call(objects::routine::TwoEndedRecordPoolAlloc, pool, back);
  if (row == 0) return 0;
  CopyVector(g, row + offsetof(ConstraintRow, direction), direction);
  g.Write<float>(row + offsetof(ConstraintRow, bias), bias);
  g.Write<float>(row + offsetof(ConstraintRow, mass), mass);
  g.Write<float>(row + offsetof(ConstraintRow, limit), limit);
  g.Write<float>(row + offsetof(ConstraintRow, own_result), g.Read<float>(guest::core::title::kFloatZero));
  g.Write<u32>(row + offsetof(ConstraintRow, result), result != 0 ? result : row + offsetof(ConstraintRow, own_result));
  g.Write<u32>(row + offsetof(ConstraintRow, run), run);
  g.Write<u16>(row + offsetof(ConstraintRow, tag), static_cast<u16>(tag));
  for (u32 i = 0; i < 6; ++i) CopyVector(g, row + 16 * i, ReadStackArgument(g, 11 + i));
  g.Write<u32>(row + offsetof(ConstraintRow, kind), kind);
  g.Write<u32>(row + offsetof(ConstraintRow, previous), 0);
  const KindCallbacks callbacks = CallbacksOf(kind);
  g.Write<u32>(row + offsetof(ConstraintRow, velocity_callback), callbacks.velocity);
  g.Write<u32>(row + offsetof(ConstraintRow, impulse_callback), callbacks.impulse);
  bool made = g.Call(objects::routine::TwoEndedRecordPoolAttachBodies, pool, row, body_a, body_b);
  if (made && g.Read<u8>(pool + F::kIslandsEnabled) != 0) {
    made = g.Call(routine::ConstraintIslandLinkRow, pool, row, back ? 1u : 0u) != 0;
  }
  if (made) return row;
  const u32 count = back ? F::kBackCount : F::kFrontCount;
  g.Write<u32>(pool + count, g.Read<u32>(pool + count) - 1);
  return 0;
}
// Eleven register arguments: r3, r4, r8, r9, r10 and f1 to f3 are read.
void BindKindCallbacksEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  const auto [bias, mass, limit] = NarrowToSingles(ctx, ctx.f[1], ctx.f[2], ctx.f[3]);
  const u32 row = BindKindCallbacks(g, ctx.r3.u32, ctx.r4.u32, ctx.r8.u32, ctx.r9.u32, ctx.r10.u32, bias, mass, limit);
  ctx.r3.u64 = row;
}
GUEST_FUNCTION(0x820C7448, BindKindCallbacksEntry);

void ComputeLeverArmsAndMasses(Guest& g, u32 a, u32 b, u32 p, u32 q, u32 lever_a, u32 lever_b, u32 inertia_a,
                               u32 inertia_b) {
  const u32 mass_a = ReadStackArgument(g, 8), mass_b = ReadStackArgument(g, 9);
  const u32 flags = ReadStackArgument(g, 10) & 0xFFFF;
  math::Store(g, lever_a, math::Sub(g, math::Load(g, p), math::Load(g, a + offsetof(RigidBody, position))));
  if (b != 0) {
    math::Store(g, lever_b, math::Sub(g, math::Load(g, q), math::Load(g, b + offsetof(RigidBody, position))));
  } else {
    CopyVector(g, lever_b, q);
  }
  // The differences leave the vector mode in force: what follows loads and
  // stores floats and calls the owners' mass slot with no float argument,
  // and callers enter the scalar mode before scalar work of their own.
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const bool b_movable = b != 0 && Movable(g, b);
  if ((flags & 0x1) != 0 && b_movable) {
    g.Write<float>(mass_a, zero);
    std::memset(g.Host(inertia_a), 0, 16);
  } else {
    ConstraintBodyMass(g, a, mass_a, inertia_a);
  }
  if (b == 0 || ((flags & 0x2) != 0 && b_movable)) {
    g.Write<float>(mass_b, zero);
    std::memset(g.Host(inertia_b), 0, 16);
  } else {
    ConstraintBodyMass(g, b, mass_b, inertia_b);
  }
}
GUEST_FUNCTION(0x820C7680, ComputeLeverArmsAndMasses);

}  // namespace corvale::guest::world
