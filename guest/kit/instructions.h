#pragma once

#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include <smmintrin.h>

#include "guest/kit/fp.h"
#include "guest/kit/types.h"
#include "runtime/base/clock.h"
#include "runtime/ppc/runtime.h"

// Helpers for the guest instructions that need more than a plain host
// operation: reservations, device registers, barriers, cache-block zeroing,
// hook sites. The floating-point mode and scalar floating-point instructions
// are in fp.h, the vector unit in vector.h.
namespace corvale::guest {

// lwarx: reads the guest word, keeps its guest-order bytes in the first four
// bytes of `reservation` (the other four keep their value) and returns it.
inline u32 LoadReserved32(PPCContext& ctx, const u8* base, u32 address) {
  u32 raw;
  std::memcpy(&raw, base + address, 4);
  std::memcpy(&ctx.reservation, &raw, 4);
  return std::byteswap(raw);
}

// ldarx: as above for a doubleword; fills all eight reservation bytes.
inline u64 LoadReserved64(PPCContext& ctx, const u8* base, u32 address) {
  u64 raw;
  std::memcpy(&raw, base + address, 8);
  ctx.reservation = raw;
  return std::byteswap(raw);
}

inline void SetStoreConditionalResult(PPCContext& ctx, bool stored) {
  ctx.cr0.lt = 0;
  ctx.cr0.gt = 0;
  ctx.cr0.eq = stored ? 1 : 0;
}

// stwcx.: one atomic compare-exchange at the address, expecting the reserved
// bytes; cr0.eq tells whether it stored. The address must be word-aligned.
inline bool StoreConditional32(PPCContext& ctx, u8* base, u32 address, u32 value) {
  u32 expected;
  std::memcpy(&expected, &ctx.reservation, 4);
  std::atomic_ref<u32> word(*reinterpret_cast<u32*>(base + address));
  const bool stored = word.compare_exchange_strong(expected, std::byteswap(value), std::memory_order_seq_cst);
  SetStoreConditionalResult(ctx, stored);
  return stored;
}

// stdcx.: the doubleword form.
inline bool StoreConditional64(PPCContext& ctx, u8* base, u32 address, u64 value) {
  u64 expected = ctx.reservation;
  std::atomic_ref<u64> word(*reinterpret_cast<u64*>(base + address));
  const bool stored = word.compare_exchange_strong(expected, std::byteswap(value), std::memory_order_seq_cst);
  SetStoreConditionalResult(ctx, stored);
  return stored;
}

// A 32-bit access at an address computed at run time in the platform's
// device-register routines: device pages go to the runtime unswapped, other
// addresses to guest memory (word-aligned, byte-reversed).
inline u32 LoadDevice32(const u8* base, u32 address) {
  if (qel::ppc::IsMMIOAddress(address)) return qel::ppc::MMIOLoad32(address);
  u32 raw;
  std::memcpy(&raw, base + (address & ~3u), 4);
  return std::byteswap(raw);
}

inline void StoreDevice32(u8* base, u32 address, u32 value) {
  if (qel::ppc::IsMMIOAddress(address)) {
    qel::ppc::MMIOStore32(address, value);
    return;
  }
  const u32 raw = std::byteswap(value);
  std::memcpy(base + (address & ~3u), &raw, 4);
}

// The full barrier that orders guest accesses around device-register writes.
inline void FullBarrier() { std::atomic_thread_fence(std::memory_order_seq_cst); }

// dcbz: clears the 128-byte block that holds the address.
inline void ZeroCacheBlock(u8* base, u32 address) { std::memset(base + (address & ~127u), 0, 128); }

// Translated code lowers r1 by this much around a hook routine.
inline constexpr u64 kHookSiteStack = 0x540;

// Calls a hook routine at a hook site: r1 is lowered by 0x540 for the call and
// raised again after it; the context keeps whatever else the routine changed.
template <class Routine>
decltype(auto) HookSite(PPCContext& ctx, Routine&& routine) {
  struct Restore {
    PPCContext& ctx;
    ~Restore() { ctx.r1.u64 += kHookSiteStack; }
  };
  ctx.r1.u64 -= kHookSiteStack;
  Restore restore{ctx};
  return routine();
}

// Compares set lt, gt and eq of a field and copy xer_so into so. Word
// compares take 32-bit operands, doubleword compares 64-bit ones.
template <class T>
  requires std::is_integral_v<T>
inline void Compare(PPCContext& ctx, qel::ppc::PPCCRField& field, T a, T b) {
  field.lt = a < b;
  field.gt = a > b;
  field.eq = a == b;
  field.so = ctx.xer_so;
}

// The record form: cr0 from the result compared with zero as a signed value
// (s32 for word instructions, s64 for doubleword ones).
template <class T>
  requires std::is_same_v<T, s32> || std::is_same_v<T, s64>
inline void SetRecord(PPCContext& ctx, T result) {
  Compare<T>(ctx, ctx.cr0, result, 0);
}

// Word divides: a zero divisor, and the signed 0x80000000 / -1, give 0; the
// quotient is truncated toward zero and zero-extended into the register.
inline u32 DivideWord(s32 a, s32 b) {
  if (b == 0 || (a == INT32_MIN && b == -1)) return 0;
  return static_cast<u32>(a / b);
}
inline u32 DivideWordUnsigned(u32 a, u32 b) { return b == 0 ? 0 : a / b; }
inline u64 DivideDoubleword(s64 a, s64 b) {
  if (b == 0 || (a == INT64_MIN && b == -1)) return 0;
  return static_cast<u64>(a / b);
}
inline u64 DivideDoublewordUnsigned(u64 a, u64 b) { return b == 0 ? 0 : a / b; }

// Word shifts by a register amount take it modulo 64: 32 to 63 give 0.
inline u64 ShiftLeftWord(u64 value, u64 amount) {
  amount &= 63;
  return amount >= 32 ? 0 : static_cast<u32>(static_cast<u32>(value) << amount);
}
inline u64 ShiftRightWord(u64 value, u64 amount) {
  amount &= 63;
  return amount >= 32 ? 0 : static_cast<u32>(value) >> amount;
}
// The algebraic word shift sign-extends its result and sets xer_ca when the
// value is negative and a one bit was shifted out; 32 to 63 fill the word
// with the sign bit and set xer_ca to it.
inline u64 ShiftRightAlgebraicWord(PPCContext& ctx, u64 value, u64 amount) {
  const s32 word = static_cast<s32>(value);
  amount &= 63;
  if (amount >= 32) {
    ctx.xer_ca = word < 0;
    return static_cast<u64>(static_cast<s64>(word < 0 ? -1 : 0));
  }
  const u32 lost = amount ? static_cast<u32>(word) & ((1u << amount) - 1) : 0;
  ctx.xer_ca = word < 0 && lost != 0;
  return static_cast<u64>(static_cast<s64>(word >> amount));
}
// Doubleword shifts: 64 to 127 give 0.
inline u64 ShiftLeftDoubleword(u64 value, u64 amount) {
  amount &= 127;
  return amount >= 64 ? 0 : value << amount;
}
inline u64 ShiftRightDoubleword(u64 value, u64 amount) {
  amount &= 127;
  return amount >= 64 ? 0 : value >> amount;
}

inline u32 CountLeadingZerosWord(u32 value) { return static_cast<u32>(std::countl_zero(value)); }
inline u32 CountLeadingZerosDoubleword(u64 value) { return static_cast<u32>(std::countl_zero(value)); }

// Carrying word addition: the carry out of the 32-bit sum goes to xer_ca;
// the extended form adds xer_ca in.
inline u64 AddCarrying(PPCContext& ctx, u64 a, u64 b) {
  const u64 sum32 = u64{static_cast<u32>(a)} + static_cast<u32>(b);
  ctx.xer_ca = (sum32 >> 32) != 0;
  return a + b;
}
inline u64 AddExtended(PPCContext& ctx, u64 a, u64 b) {
  const u64 carry_in = ctx.xer_ca;
  const u64 sum32 = u64{static_cast<u32>(a)} + static_cast<u32>(b) + carry_in;
  ctx.xer_ca = (sum32 >> 32) != 0;
  return a + b + carry_in;
}

// A trap whose condition holds reports its code; the code goes on either way.
inline void TrapIf(PPCContext& ctx, u8* base, bool condition, uint16_t code) {
  if (condition) qel::ppc::Trap(ctx, base, code);
}

// The time base.
inline u64 ReadTimeBase() { return qel::Clock::QueryGuestTickCount(); }

// mtmsrd with only the interrupt-enable (0x8000) and recoverable (0x0002)
// bits: they are replaced by the source's; from r13 only 0x0002 is taken and
// 0x8000 is cleared.
inline void WriteMachineStateEnables(PPCContext& ctx, u64 source, bool source_is_r13) {
  const u32 bits = source_is_r13 ? static_cast<u32>(source) & 0x0002 : static_cast<u32>(source) & 0x8002;
  ctx.msr = (ctx.msr & ~0x8002u) | bits;
}

}  // namespace corvale::guest
