/*
 * Runs a guest routine from host code on the calling thread's own stack and brings its text back
 * as a host string. The scratch buffer sits below the live stack pointer, and describing an object
 * is the same path with the routine looked up through the object's virtual table.
 */
#include "title/hooks/guest_call.h"

#include <cstring>

#include "runtime/kernel/guest_services.h"

namespace corvale::title::hooks {

std::string CallGuestTextRoutine(guest::PPCContext& ctx, guest::u8* base, guest::u32 routine, guest::u32 object) {
  const qel::kernel::ThreadState* thread = qel::kernel::ThreadState::Get();
  if (thread == nullptr) return {};
  const int64_t sp = ctx.r1.u32;
  // With r1 at 0x70001238 the buffer is 0x70000D30 to 0x70001030 and r1 drops to 0x70000838, so
  // the routine's frames grow down away from the buffer. Signed 64-bit values keep a small r1 from
  // wrapping past the check.
  const int64_t buffer = (sp & ~int64_t{15}) - kGuestTextBufferDepth;
  const int64_t lowered = sp - kGuestTextStackDrop;
  // Both must lie inside the stack: below it are the guard and other
  // threads' stacks, which the call would overwrite.
  if (lowered < thread->stack_low || buffer < thread->stack_low ||
      buffer + kGuestTextBufferSize > thread->stack_high || sp > thread->stack_high) {
    return {};
  }
  const auto address = static_cast<guest::u32>(buffer);
  const guest::SavedContext saved(ctx);
  std::memset(base + address, 0, kGuestTextBufferSize);
  ctx.r1.u64 = static_cast<guest::u64>(lowered);
  ctx.r3.u64 = object;
  ctx.r4.u64 = address;
  guest::CallAddress(ctx, base, routine);
  const char* text = reinterpret_cast<const char*>(base + address);
  std::string result(text, strnlen(text, kGuestTextMax));
  saved.RestoreTo(ctx);
  return result;
}

std::string DescribeGuestObject(guest::PPCContext& ctx, guest::u8* base, guest::u32 object) {
  guest::Guest g(ctx, base);
  const guest::u32 vtable = g.Read<guest::u32>(object);
  return CallGuestTextRoutine(ctx, base, g.Read<guest::u32>(vtable + kDescribeSlotOffset), object);
}

}  // namespace corvale::title::hooks
