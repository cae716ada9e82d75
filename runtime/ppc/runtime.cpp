/*
 * Serves translated guest code where it leaves plain execution: indirect calls, traps and device
 * register accesses. Each path ends in a callable default that logs, so callers need no null
 * checks, and an unresolved call becomes a trap. The trap handler and the two device records are
 * process-wide and can be replaced.
 */
#include "runtime/ppc/runtime.h"

#include <atomic>
#include <mutex>

#include "runtime/base/log.h"
#include "runtime/ppc/image.h"

namespace qel::ppc {
namespace {

log::LogCategory g_log("ppc", "Guest code execution: traps, unresolved calls and device registers");

uint32_t UnattachedLoad(void*, uint32_t address) {
  QEL_LOG(g_log, log::kWarning, "read of device register {:08X} with no device attached", address);
  return 0;
}

void UnattachedStore(void*, uint32_t address, uint32_t value) {
  QEL_LOG(g_log, log::kWarning, "write of {:08X} to device register {:08X} with no device attached", value, address);
}

void DefaultTrap(PPCContext& ctx, uint8_t*, uint16_t code) {
  QEL_LOG(g_log, log::kError, "guest trap {} (lr {:08X}, r3 {:08X})", code, ctx.lr.u32, ctx.r3.u32);
}

std::atomic<TrapHandler*> g_trap_handler{&DefaultTrap};
std::mutex g_mmio_lock;

void UnresolvedCall(PPCContext& ctx, uint8_t* base) {
  // ResolveFunction has no context to note the address in, so the message relies on miss_target
  // being set before this function is entered.
  QEL_LOG(g_log, log::kError, "guest call to {:08X}, which has no function (lr {:08X})", ctx.miss_target,
          ctx.lr.u32);
  // If the handler returns, as DefaultTrap does, the guest goes on as though the missing function
  // had returned, with r3 as the handler left it.
  Trap(ctx, base, kTrapUnresolvedCall);
}

}  // namespace

namespace detail {
MMIORecipient mmio_slots[2] = {
    {nullptr, &UnattachedLoad, &UnattachedStore},
    {nullptr, &UnattachedLoad, &UnattachedStore},
};
}  // namespace detail

PPCFunc* ResolveFunction(uint32_t address) {
  if (const ImageBinding* binding = ActiveImageBinding()) {
    if (PPCFunc* fn = binding->Lookup(address)) return fn;
  }
  return &UnresolvedCall;
}

void Trap(PPCContext& ctx, uint8_t* base, uint16_t code) {
  g_trap_handler.load(std::memory_order_acquire)(ctx, base, code);
}

TrapHandler* SetTrapHandler(TrapHandler* handler) {
  // Null restores the default, so the stored pointer is never null and Trap can call it unchecked.
  // The returned handler can be passed back later to reinstate it.
  return g_trap_handler.exchange(handler ? handler : &DefaultTrap, std::memory_order_acq_rel);
}

MMIORecipient SetMMIORecipient(unsigned index, const MMIORecipient& recipient) {
  std::lock_guard lock(g_mmio_lock);
  MMIORecipient& slot = detail::mmio_slots[index & 1];
  const MMIORecipient previous = slot;
  // A recipient needs both functions; if either is missing, the slot goes back to the logging
  // defaults and the given context is dropped.
  if (recipient.load && recipient.store) {
    slot = recipient;
  } else {
    slot = {nullptr, &UnattachedLoad, &UnattachedStore};
  }
  return previous;
}

uint32_t MMIOLoad32(uint32_t address) {
  // The system page selects record 1 and any other page record 0. The recipient gets the full
  // address and works out the register itself.
  const MMIORecipient& slot = detail::mmio_slots[(address & kMMIOPageMask) == kMMIOPageSystem ? 1 : 0];
  return slot.load(slot.context, address);
}

void MMIOStore32(uint32_t address, uint32_t value) {
  const MMIORecipient& slot = detail::mmio_slots[(address & kMMIOPageMask) == kMMIOPageSystem ? 1 : 0];
  slot.store(slot.context, address, value);
}

}  // namespace qel::ppc
