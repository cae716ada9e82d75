/*
 * Calls the guest's register save and restore routines by address and checks which registers reach
 * memory, at which offsets, and what comes back. A test fills the context, calls a save entry,
 * looks at guest memory, clears the registers and calls the matching restore entry. The entries
 * form ladders: entering further in handles fewer registers, so an entry address is the base plus
 * a fixed step times the register's distance from the ladder's first.
 */
#include <gtest/gtest.h>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::platform {
namespace {

using RegisterSaveTest = testing::GuestTest;

constexpr u32 kSaveGprs = 0x822DD1C0;
constexpr u32 kRestoreGprs = 0x822DD210;
constexpr u32 kSaveFprs = 0x822DF2A0;
constexpr u32 kRestoreFprs = 0x822DF2EC;

// Register k goes to sp - 8 * (33 - k), so r31 sits at sp - 16 and r14 at sp - 152, leaving sp - 8
// for the low word of r12. The area is zeroed for each entry point, so a register below first that
// was stored by mistake shows up.
TEST_F(RegisterSaveTest, GeneralRegistersFromEachEntryPoint) {
  const u32 sp = 0x70080000;
  for (unsigned first = 14; first <= 31; ++first) {
    std::memset(base + sp - 0x200, 0, 0x200);
    // The top nibble catches a save that keeps just the low word: r17 holds 0x1000000000000011.
    for (unsigned k = 14; k < 32; ++k) ctx.Gpr(k).u64 = 0x1000000000000000ull * (k % 8) + k;
    ctx.r1.u64 = sp;
    ctx.r12.u64 = 0xFFFFFFFF82123458ull;
    CallAddress(ctx, base, kSaveGprs + 4 * (first - 14));
    for (unsigned k = 14; k <= 31; ++k) {
      const u64 expected = k >= first ? ctx.Gpr(k).u64 : 0;
      EXPECT_EQ(g.Read<u64>(sp - 8 * (33 - k)), expected) << "first " << first << " r" << k;
    }
    EXPECT_EQ(g.Read<u32>(sp - 8), 0x82123458u);

    for (unsigned k = 14; k <= 31; ++k) ctx.Gpr(k).u64 = 0;
    ctx.lr.u64 = 0;
    CallAddress(ctx, base, kRestoreGprs + 4 * (first - 14));
    for (unsigned k = 14; k <= 31; ++k) {
      const u64 expected = k >= first ? 0x1000000000000000ull * (k % 8) + k : 0;
      EXPECT_EQ(ctx.Gpr(k).u64, expected) << "first " << first << " r" << k;
    }
    // r12 had its upper half set at the save. One word was stored, so it comes back zero-extended,
    // in lr as well.
    EXPECT_EQ(ctx.r12.u64, 0x82123458u);
    EXPECT_EQ(ctx.lr.u64, 0x82123458u);
  }
}

TEST_F(RegisterSaveTest, FloatRegistersRelativeToR12) {
  const u32 top = 0x70090000;
  ctx.r12.u64 = top;
  for (unsigned k = 0; k < 32; ++k) ctx.f[k] = k + 0.25;
  ctx.fpscr |= kDenormalFlushBits;
  // Enters 24 bytes in, which leaves f20 to f31; f20 lands at top - 96.
  CallAddress(ctx, base, kSaveFprs + 4 * (20 - 14));
  EXPECT_EQ(ctx.fpscr & kDenormalFlushBits, 0u) << "float entries switch to scalar mode";
  EXPECT_EQ(g.Read<double>(top - 8 * (32 - 20)), 20.25);
  EXPECT_EQ(g.Read<double>(top - 8), 31.25);
  EXPECT_EQ(g.Read<u64>(top - 8 * (32 - 19)), 0u);
  for (unsigned k = 0; k < 32; ++k) ctx.f[k] = 0;
  CallAddress(ctx, base, kRestoreFprs + 4 * (20 - 14));
  EXPECT_EQ(ctx.f[19], 0.0);
  EXPECT_EQ(ctx.f[20], 20.25);
  EXPECT_EQ(ctx.f[31], 31.25);
}

TEST_F(RegisterSaveTest, VectorRegistersInGuestByteOrder) {
  struct Family {
    u32 save;
    u32 restore;
    u32 step_from;
    unsigned first;
    unsigned last;
  };
  const Family families[] = {{0x822DF340, 0x822DF5D8, 14, 20, 31}, {0x822DF3D4, 0x822DF66C, 64, 100, 127}};
  for (const Family& f : families) {
    const u32 top = 0x700A0008;  // the routines align r12 down to 16
    ctx.r12.u64 = top;
    for (unsigned k = 0; k < 128; ++k) {
      for (unsigned b = 0; b < 16; ++b) ctx.v[k].u8[b] = static_cast<u8>(k + b);
    }
    CallAddress(ctx, base, f.save + 8 * (f.first - f.step_from));
    // For v20 to v31 this is 0x700A0000 - 16 * 12 = 0x7009FF40.
    const u32 slot = (top & ~15u) - 16 * (f.last + 1 - f.first);
    // Guest byte 0 is the register's last host byte.
    EXPECT_EQ(base[slot], static_cast<u8>(f.first + 15));
    EXPECT_EQ(base[slot + 15], static_cast<u8>(f.first));
    for (unsigned k = 0; k < 128; ++k) std::memset(&ctx.v[k], 0, 16);
    CallAddress(ctx, base, f.restore + 8 * (f.first - f.step_from));
    EXPECT_EQ(ctx.v[f.first - 1].u32[0], 0u);
    for (unsigned k = f.first; k <= f.last; ++k) {
      for (unsigned b = 0; b < 16; ++b) ASSERT_EQ(ctx.v[k].u8[b], static_cast<u8>(k + b)) << k;
    }
  }
}

}  // namespace
}  // namespace corvale::guest::platform
