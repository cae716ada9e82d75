#pragma once
// Doubles of the array services the shape tests need but do not link: the
// release of an aligned counted array, by its contract.
#include "guest/core/memory.h"
#include "guest/kit/testing/guest_environment.h"

namespace corvale::guest::input::shapes::testing {

inline constexpr u32 kOwnedPtrRelease = 0x820E47A8;

// Frees the block that holds the slot's aligned array (header code in the
// count word's top bits) and clears the slot; an empty slot is left alone.
inline void FakeAlignedRelease(guest::testing::GuestEnvironment& env) {
  env.FakeAt(kOwnedPtrRelease).Does([](PPCContext& ctx, u8* b) {
    Guest guest(ctx, b);
    const u32 slot = ctx.r3.u32, data = guest.Read<u32>(slot);
    if (data == 0) return;
    core::FreeToOwningHeap(guest, core::CountedArrayBlock(guest, data));
    guest.Write<u32>(slot, 0);
  });
}

}  // namespace corvale::guest::input::shapes::testing
