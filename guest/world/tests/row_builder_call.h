#pragma once

#include <initializer_list>
#include <utility>

#include "guest/kit/kit.h"

namespace corvale::guest::world::testing {

// A call to a row builder at `address` whose arguments the registers and the
// stack hold: r3 the pool, then the integers from r4 and the floats from f1,
// the stacked words at their positions. The builder's r3 comes back. With
// `in_vector_mode` the builder is entered with the vector mode in force, as
// after a caller's vector work.
inline u32 CallRowBuilder(Guest& g, u32 address, u32 pool, std::initializer_list<u32> ints,
                          std::initializer_list<float> floats,
                          std::initializer_list<std::pair<unsigned, u32>> stacked, bool in_vector_mode = false) {
  GuestFrame frame(g, StackArgumentFrameLocals(16));
  for (const auto& [position, word] : stacked) WriteStackArgument(g, frame, position, word);
  auto& ctx = g.ctx;
  ctx.r3.u64 = pool;
  qel::ppc::PPCRegister* regs[7] = {&ctx.r4, &ctx.r5, &ctx.r6, &ctx.r7, &ctx.r8, &ctx.r9, &ctx.r10};
  u32 i = 0;
  for (const u32 v : ints) regs[i++]->u64 = v;
  i = 1;
  // Each float is widened as a guest load widens it, in the scalar mode;
  // the mode a builder left is kept where that changes no bits (no denormal).
  for (float f : floats) {
    EnterScalarModeToCompare(ctx, f);
    ctx.f[i++] = f;
  }
  if (in_vector_mode) EnterVectorFloatMode(ctx);
  g.CallAt<void>(address);
  return ctx.r3.u32;
}

}  // namespace corvale::guest::world::testing
