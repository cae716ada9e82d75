#pragma once

#include <bit>

#include "guest/kit/guest.h"
#include "guest/kit/stack_arguments.h"

namespace corvale::guest {

// A guest argument list, as variadic guest functions hand their variable
// arguments on (to the C runtime's formatters, for one): the guest address of
// a run of 8-byte big-endian slots, one slot per argument in call order. A
// slot holds the argument register's whole 64-bit value: an integer or an
// address in its low 32 bits (a 64-bit integer in all 64), a double as its
// IEEE bits. Width and precision given as '*' take a slot of their own.
class GuestArgList {
 public:
  GuestArgList(const u8* base, u32 address) : base_(base), next_(address) {}

  // Guest address of the next slot.
  u32 address() const { return next_; }

  u64 NextRaw() {
    u64 raw;
    std::memcpy(&raw, base_ + next_, 8);
    next_ += 8;
    return ByteSwap(raw);
  }
  u32 NextU32() { return static_cast<u32>(NextRaw()); }
  s32 NextS32() { return static_cast<s32>(NextU32()); }
  u64 NextU64() { return NextRaw(); }
  double NextDouble() { return std::bit_cast<double>(NextRaw()); }

 private:
  const u8* base_;
  u32 next_;
};

// For a variadic body with `fixed` named arguments, called on entry (before
// it opens a frame): stores r(3+fixed)..r10 into their save slots in the
// caller's frame (stack_arguments.h) and returns the argument list that
// starts with the first variable argument. Arguments past r10 are the
// caller's, in the slots that follow (the ninth at the caller's r1 + 80).
inline u32 SpillVariadicArguments(PPCContext& ctx, u8* base, unsigned fixed) {
  for (unsigned k = fixed; k < kRegisterArguments; ++k) {
    const u64 raw = ByteSwap(ctx.Gpr(3 + k).u64);
    std::memcpy(base + StackSlotAddress(ctx.r1.u32, k), &raw, 8);
  }
  return StackSlotAddress(ctx.r1.u32, fixed);
}

}  // namespace corvale::guest
