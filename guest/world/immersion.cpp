// The impulses a medium gives one collision shape of a body: a push against
// the given direction that grows with the submerged volume (with a sideways
// term when the surface is tilted against the direction), and a brake against
// the body's velocity at the submerged centre, the larger of a linear and a
// quadratic function of the speed. Scalars are single precision throughout,
// each product, quotient and sum rounded once.
#include <cmath>
#include <cstring>

#include "guest/math/vector_unit.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/collision_volumes.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::collision {

namespace {

namespace tl = triangle_list;
namespace ss = shape_slot;

constexpr u32 kPointVelocitySlot = 26, kApplyImpulseSlot = 34;

float Mul(float a, float b) { return float(MultiplySingle(a, b)); }
float Div(float a, float b) { return float(DivideSingle(a, b)); }
float Add(float a, float b) { return float(AddSingle(a, b)); }
float Sub(float a, float b) { return float(SubtractSingle(a, b)); }

// x y + y z + ... : the sum of the x, y and z products, rounded at each step.
float Dot3(Guest& g, u32 a, u32 b) {
  float sum = Mul(g.Read<float>(a), g.Read<float>(b));
  sum = Add(sum, Mul(g.Read<float>(a + 4), g.Read<float>(b + 4)));
  return Add(sum, Mul(g.Read<float>(a + 8), g.Read<float>(b + 8)));
}

// The title's cross product: A(x) B(y) - B(x) A(y), lane by lane, A and B
// the permutes by its two control vectors.
Vec128 Cross(Guest& g, Vec128 x, Vec128 y) {
  return math::Sub(g, math::Mul(g, math::Permute(g, x, guest::core::title::kRotateYzx), math::Permute(g, y, guest::core::title::kRotateZxy)),
                   math::Mul(g, math::Permute(g, x, guest::core::title::kRotateZxy), math::Permute(g, y, guest::core::title::kRotateYzx)));
}

}  // namespace

u32 ApplyImmersionImpulses(Guest& g, u32 body, u32 probe_matrix, u32 medium, u32 frame, u32 direction, u32 shape,
                           u32 tuning, u32 tag, float drag_divisor) {
  GuestFrame guest_frame(g, 16);
  const u32 plane = guest_frame.Locals();
  if (ProbeContactPlane(g, g.Read<u32>(medium + 8), probe_matrix, shape, frame, plane) == 0) return 0;
  return ApplyImmersionImpulsesAtPlane(g, body, medium, frame, direction, shape, tuning, tag, drag_divisor, plane);
}

u32 ApplyImmersionImpulsesAtPlane(Guest& g, u32 body, u32 medium, u32 frame, u32 direction, u32 shape, u32 tuning,
                                  u32 tag, float drag_divisor, u32 plane) {
  constexpr u32 kPlane = 0, kVolume = 16, kCentre = 32, kVelocity = 48, kN = 64, kAxis = 80, kImpulse = 96,
                kList = 112, kLocals = kList + sizeof(SurfaceTriangleList);
  GuestFrame guest_frame(g, kLocals);
  const u32 at = guest_frame.Locals();
  std::memmove(g.Host(at + kPlane), g.Host(plane), 16);

  const float zero = g.Read<float>(guest::core::title::kFloatZero), unit = g.Read<float>(guest::core::title::kFloatOne);
  g.Write<float>(at + kVolume, zero);
  g.Write<float>(at + kList + offsetof(SurfaceTriangleList, word), zero);
  g.Write<u32>(at + kList + offsetof(SurfaceTriangleList, count), 0);
  g.CallVirtual(shape, ss::kSubmergedVolume, at + kList, at + kPlane, frame, at + kVolume, at + kCentre, 0u);
  math::Scalar(g);
  const float volume = g.Read<float>(at + kVolume);
  if (!(volume > zero)) return 0;

  const float whole = g.CallVirtual<float>(shape, ss::kVolume);
  math::Scalar(g);
  // A zero divisor or volume gives the IEEE results, as the title's does.
  const float m = Mul(Mul(Div(Div(unit, g.Read<float>(shape + offsetof(VolumeShape, density_divisor))), whole),
                          g.Read<float>(shape + offsetof(VolumeShape, buoyancy))),
                      g.Read<float>(medium + 12));
  // The frame's copy is the triangle list's own frame (its rows +0..+63, in
  // front of the base value and the triangles the shape added): the drag
  // factor is the submerged triangles' area seen along the unit velocity.
  for (u32 row = 0; row < 4; ++row) math::Store(g, at + kList + 16 * row, math::Load(g, frame + 16 * row));

  g.CallVirtual(body, kPointVelocitySlot, 0u, at + kCentre, at + kVelocity);
  const float speed = math::Normalize(g, at + kVelocity);
  const float k = g.Call(guest::world::routine::TriangleListProjectedArea, at + kList, at + kVelocity);
  math::Scalar(g);

  // Buoyancy.
  const float b = -Mul(g.Read<float>(tuning + 28), Mul(volume, m));
  const Vec128 dir = math::Load(g, direction);
  Vec128 impulse = math::Mul(g, math::Splat(b), dir);
  math::Store(g, at + kN, dir);
  math::Normalize(g, at + kN);
  math::Scalar(g);
  const Vec128 sign = math::Load(g, guest::core::title::kSignMask);
  math::Store(g, at + kAxis, math::Xor(math::Load(g, at + kPlane), sign));
  const float c = Dot3(g, at + kN, at + kAxis);
  if (std::fabs(Sub(c, unit)) > g.Read<float>(guest::core::title::kFloatEpsilon)) {
    const Vec128 minus_n = math::Xor(math::Load(g, at + kN), sign);
    math::Store(g, at + kAxis, Cross(g, math::Load(g, at + kPlane), minus_n));
    math::Normalize(g, at + kAxis);
    math::Scalar(g);
    const float b4 = Mul(Mul(Mul(b, b), b), b);
    const float w = Mul(Mul(Add(Dot3(g, at + kPlane, at + kN), unit), b4), k);
    const Vec128 side = Cross(g, minus_n, math::Load(g, at + kAxis));
    impulse = math::Add(g, math::Mul(g, math::Splat(w), side), impulse);
  }
  math::Store(g, at + kImpulse, impulse);
  g.CallVirtual(body, kApplyImpulseSlot, tag, at + kCentre, at + kImpulse);
  math::Scalar(g);

  // Drag.
  const float q = Mul(Add(g.Read<float>(shape + offsetof(VolumeShape, drag_base)), g.Read<float>(medium + 16)), k);
  const float linear = Mul(speed, Div(g.Read<float>(shape + offsetof(VolumeShape, linear_drag)), drag_divisor));
  const float quadratic = Mul(m, Mul(speed, Mul(q, speed)));
  const float d = quadratic > linear ? -quadratic : -linear;
  math::Store(g, at + kImpulse, math::Mul(g, math::Splat(d), math::Load(g, at + kVelocity)));
  g.CallVirtual(body, kApplyImpulseSlot, tag, at + kCentre, at + kImpulse);
  return 1;
}

// Nine arguments: eight words in r3..r10 and the drag divisor in f1.
void ApplyImmersionImpulsesEntry(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  math::Scalar(g);
  const float divisor = float(ctx.f[1]);
  ctx.r3.u64 = ApplyImmersionImpulses(g, ctx.r3.u32, ctx.r4.u32, ctx.r5.u32, ctx.r6.u32, ctx.r7.u32, ctx.r8.u32,
                                      ctx.r9.u32, ctx.r10.u32, divisor);
}
GUEST_FUNCTION(0x820FA1B8, ApplyImmersionImpulsesEntry);

}  // namespace corvale::guest::world::collision
