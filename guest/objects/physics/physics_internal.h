#pragma once

#include <cstddef>

#include "guest/math/vector_unit.h"
#include "guest/objects/physics/physics.h"

// What the physics bodies are written with: the math library's vector unit
// and a few small field helpers.
namespace corvale::guest::objects::physics {

using math::Add;
using math::CrossProduct;
using math::Sub;
using math::Dot3;
using math::Load;
using math::Mul;
using math::MulAdd;
using math::Permute;
using math::Scalar;
using math::Splat;
using math::Store;

// a x b with the library's cross product, which gives X(a, b) = b x a with
// the title's permute controls.
inline Vec128 Cross(const CrossProduct& cross, Vec128 a, Vec128 b) { return cross(b, a); }

// A field offset as a guest address offset.
constexpr u32 At(size_t offset) { return static_cast<u32>(offset); }
inline float F(Guest& g, u32 address) { return g.Read<float>(address); }
// A result of the kit's single-precision operations, already rounded.
inline float Single(double value) { return static_cast<float>(value); }
// Moves a title constant into a field as its bits (a single's load and store).
inline void PutConstant(Guest& g, u32 field, u32 constant) { g.Write<u32>(field, g.Read<u32>(constant)); }

// A tail call into a virtual slot of an object: the argument registers pass
// through (r3 becoming the object) and the slot's result comes back as it
// left it.
inline void TailCallVirtual(PPCContext& ctx, u8* base, u32 object, u32 slot) {
  Guest g(ctx, base);
  const u32 target = g.Read<u32>(g.Read<u32>(object) + 4 * slot);
  ctx.r3.u64 = object;
  ctx.ctr.u64 = target;
  CallAddress(ctx, base, target);
}

}  // namespace corvale::guest::objects::physics
