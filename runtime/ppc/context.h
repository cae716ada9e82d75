#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::ppc {

// One 64-bit general register slot. The low word comes first (host order), so
// `u32` is the 32-bit value of the register.
union PPCRegister {
  uint64_t u64;
  int64_t s64;
  uint32_t u32;
  int32_t s32;
  uint16_t u16;
  uint8_t u8;
};
static_assert(sizeof(PPCRegister) == 8);

// A condition field: four bytes, each 0 or 1.
struct PPCCRField {
  uint8_t lt;
  uint8_t gt;
  uint8_t eq;
  uint8_t so;
};
static_assert(sizeof(PPCCRField) == 4);

// A vector register: the 16 guest bytes in reversed order, so guest word
// element e is host 32-bit lane 3 - e and each element is in host byte order.
union alignas(16) PPCVRegister {
  uint8_t u8[16];
  uint16_t u16[8];
  uint32_t u32[4];
  uint64_t u64[2];
  int8_t s8[16];
  int16_t s16[8];
  int32_t s32[4];
  float f32[4];
};
static_assert(sizeof(PPCVRegister) == 16);

// The register state of one guest hardware thread. The layout is shared with
// the translated code, which addresses every field at a fixed offset.
struct alignas(16) PPCContext {
  PPCRegister r3;
  PPCRegister r0;
  PPCRegister r1;
  PPCRegister r2;
  PPCRegister r4;
  PPCRegister r5;
  PPCRegister r6;
  PPCRegister r7;
  PPCRegister r8;
  PPCRegister r9;
  PPCRegister r10;
  PPCRegister r11;
  PPCRegister r12;
  PPCRegister r13;
  PPCRegister r14;
  PPCRegister r15;
  PPCRegister r16;
  PPCRegister r17;
  PPCRegister r18;
  PPCRegister r19;
  PPCRegister r20;
  PPCRegister r21;
  PPCRegister r22;
  PPCRegister r23;
  PPCRegister r24;
  PPCRegister r25;
  PPCRegister r26;
  PPCRegister r27;
  PPCRegister r28;
  PPCRegister r29;
  PPCRegister r30;
  PPCRegister r31;
  PPCRegister lr;
  PPCRegister ctr;
  uint8_t xer_so;
  uint8_t unused_111;
  uint8_t xer_ca;
  uint8_t unused_113[5];
  uint64_t reservation;  // guest (big-endian) byte order
  uint32_t msr;
  PPCCRField cr0;
  PPCCRField cr1;
  PPCCRField cr2;
  PPCCRField cr3;
  PPCCRField cr4;
  PPCCRField cr5;
  PPCCRField cr6;
  PPCCRField cr7;
  uint32_t fpscr;  // MXCSR image standing for the guest's floating-point mode
  uint8_t vscr_sat;
  uint8_t vscr_nj;
  uint8_t unused_14a[2];
  uint32_t miss_target;
  uint8_t unused_150[16];
  double f[32];
  PPCVRegister v[128];
  uint8_t runtime_a60[32];  // the runtime's own; 0xA70-0xA7F survive a restore

  // General register n (0..31), whatever its slot.
  PPCRegister& Gpr(unsigned n) {
    switch (n) {
      case 0: return r0;
      case 1: return r1;
      case 2: return r2;
      case 3: return r3;
      default: return (&r3)[n];
    }
  }
  PPCCRField& Cr(unsigned n) { return (&cr0)[n]; }
};

#define QEL_PPC_OFFSET(field, offset) static_assert(offsetof(PPCContext, field) == (offset), #field)
QEL_PPC_OFFSET(r3, 0x000);
QEL_PPC_OFFSET(r0, 0x008);
QEL_PPC_OFFSET(r1, 0x010);
QEL_PPC_OFFSET(r2, 0x018);
QEL_PPC_OFFSET(r4, 0x020);
QEL_PPC_OFFSET(r5, 0x028);
QEL_PPC_OFFSET(r6, 0x030);
QEL_PPC_OFFSET(r7, 0x038);
QEL_PPC_OFFSET(r8, 0x040);
QEL_PPC_OFFSET(r9, 0x048);
QEL_PPC_OFFSET(r10, 0x050);
QEL_PPC_OFFSET(r11, 0x058);
QEL_PPC_OFFSET(r12, 0x060);
QEL_PPC_OFFSET(r13, 0x068);
QEL_PPC_OFFSET(r14, 0x070);
QEL_PPC_OFFSET(r15, 0x078);
QEL_PPC_OFFSET(r16, 0x080);
QEL_PPC_OFFSET(r17, 0x088);
QEL_PPC_OFFSET(r18, 0x090);
QEL_PPC_OFFSET(r19, 0x098);
QEL_PPC_OFFSET(r20, 0x0A0);
QEL_PPC_OFFSET(r21, 0x0A8);
QEL_PPC_OFFSET(r22, 0x0B0);
QEL_PPC_OFFSET(r23, 0x0B8);
QEL_PPC_OFFSET(r24, 0x0C0);
QEL_PPC_OFFSET(r25, 0x0C8);
QEL_PPC_OFFSET(r26, 0x0D0);
QEL_PPC_OFFSET(r27, 0x0D8);
QEL_PPC_OFFSET(r28, 0x0E0);
QEL_PPC_OFFSET(r29, 0x0E8);
QEL_PPC_OFFSET(r30, 0x0F0);
QEL_PPC_OFFSET(r31, 0x0F8);
QEL_PPC_OFFSET(lr, 0x100);
QEL_PPC_OFFSET(ctr, 0x108);
QEL_PPC_OFFSET(xer_so, 0x110);
QEL_PPC_OFFSET(xer_ca, 0x112);
QEL_PPC_OFFSET(reservation, 0x118);
QEL_PPC_OFFSET(msr, 0x120);
QEL_PPC_OFFSET(cr0, 0x124);
QEL_PPC_OFFSET(cr1, 0x128);
QEL_PPC_OFFSET(cr2, 0x12C);
QEL_PPC_OFFSET(cr3, 0x130);
QEL_PPC_OFFSET(cr4, 0x134);
QEL_PPC_OFFSET(cr5, 0x138);
QEL_PPC_OFFSET(cr6, 0x13C);
QEL_PPC_OFFSET(cr7, 0x140);
QEL_PPC_OFFSET(fpscr, 0x144);
QEL_PPC_OFFSET(vscr_sat, 0x148);
QEL_PPC_OFFSET(vscr_nj, 0x149);
QEL_PPC_OFFSET(miss_target, 0x14C);
QEL_PPC_OFFSET(f, 0x160);
QEL_PPC_OFFSET(f[31], 0x258);
QEL_PPC_OFFSET(v, 0x260);
QEL_PPC_OFFSET(v[127], 0xA50);
QEL_PPC_OFFSET(runtime_a60, 0xA60);
#undef QEL_PPC_OFFSET
static_assert(sizeof(PPCContext) == 0xA80);
static_assert(alignof(PPCContext) == 16);

// Bytes of a context that a host caller restores after running guest code on
// a saved copy; the rest belongs to the runtime and keeps what the call left.
inline constexpr size_t kPPCContextRestoreSize = 0xA70;

// The translated-function form: every guest function, host override and
// kernel service takes the context and the guest memory base.
using PPCFunc = void(PPCContext& ctx, uint8_t* base);

}  // namespace qel::ppc
