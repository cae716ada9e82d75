#pragma once

#include <cstdint>

#include "runtime/ppc/context.h"

namespace qel::ppc {

// Returns the host function for a guest address: the one bound in the active
// image's lookup table, or, for an address with none, a function that reports
// the address (from `miss_target`) and traps. Never returns null.
PPCFunc* ResolveFunction(uint32_t address);

// Trap code used for a call to a guest address without a function.
inline constexpr uint16_t kTrapUnresolvedCall = 0xFFFF;

// A guest trap whose condition held. Returns, and the guest code goes on.
void Trap(PPCContext& ctx, uint8_t* base, uint16_t code);

using TrapHandler = void(PPCContext& ctx, uint8_t* base, uint16_t code);
// Installs the handler that Trap calls (null restores the default, which logs
// the trap) and returns the previous one.
TrapHandler* SetTrapHandler(TrapHandler* handler);

// A device that answers 32-bit register accesses in one 64 KiB device page.
struct MMIORecipient {
  void* context;
  uint32_t (*load)(void* context, uint32_t address);
  void (*store)(void* context, uint32_t address, uint32_t value);
};
static_assert(sizeof(MMIORecipient) == 24);

inline constexpr uint32_t kMMIOPageGraphics = 0x7FC80000;  // record 0
inline constexpr uint32_t kMMIOPageSystem = 0x7FEA0000;    // record 1
inline constexpr uint32_t kMMIOPageMask = 0xFFFF0000;

namespace detail {
// Record 0 serves page 0x7FC80000, record 1 page 0x7FEA0000. Unattached
// records read 0 and ignore stores.
extern MMIORecipient mmio_slots[2];
}  // namespace detail

// Attaches a device to record `index` (a null load or store detaches it) and
// returns the previous record.
MMIORecipient SetMMIORecipient(unsigned index, const MMIORecipient& recipient);

// Device accesses at an address computed at run time. Values pass unswapped.
uint32_t MMIOLoad32(uint32_t address);
void MMIOStore32(uint32_t address, uint32_t value);

inline bool IsMMIOAddress(uint32_t address) {
  const uint32_t page = address & kMMIOPageMask;
  return page == kMMIOPageGraphics || page == kMMIOPageSystem;
}

}  // namespace qel::ppc
