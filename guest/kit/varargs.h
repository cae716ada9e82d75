#pragma once

#include <bit>

#include "guest/kit/guest.h"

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

// Where a callee may store the argument registers of its call: r(3+k) at the
// caller's r1 + kParameterSaveOffset + 8k, inside the frame that GuestFrame
// lays out for the caller.
inline constexpr u32 kParameterSaveOffset = GuestFrame::kLinkageSize - 8 * 8;

// For a variadic body with `fixed` named arguments, called on entry (before
// it opens a frame): stores r(3+fixed)..r10 into the caller's parameter save
// area and returns the argument list that starts with the first variable
// argument. Arguments past r10 are the caller's, in the slots that follow.
inline u32 SpillVariadicArguments(PPCContext& ctx, u8* base, unsigned fixed) {
  const u32 area = ctx.r1.u32 + kParameterSaveOffset;
  for (unsigned k = fixed; k < 8; ++k) {
    const u64 raw = ByteSwap(ctx.Gpr(3 + k).u64);
    std::memcpy(base + area + 8 * k, &raw, 8);
  }
  return area + 8 * fixed;
}

}  // namespace corvale::guest
