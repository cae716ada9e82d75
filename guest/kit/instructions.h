#pragma once

#include <atomic>
#include <cstring>

#include <immintrin.h>

#include "guest/kit/types.h"
#include "runtime/ppc/runtime.h"

// Helpers for the guest instructions that need more than a plain host
// operation: reservations, device registers, barriers, cache-block zeroing,
// hook sites and the scalar floating-point mode.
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

// MXCSR bits that flush denormal results (FZ) and inputs (DAZ).
inline constexpr u32 kDenormalFlushBits = 0x8040;

// Puts the host floating-point control register in scalar mode (no denormal
// flushing), as every scalar floating-point instruction needs.
inline void EnterScalarFloatMode(PPCContext& ctx) {
  if (ctx.fpscr & kDenormalFlushBits) {
    ctx.fpscr &= ~kDenormalFlushBits;
    _mm_setcsr(ctx.fpscr);
  }
}

}  // namespace corvale::guest
