#pragma once

// Host code that needs a guest routine's result for itself: the routine runs
// on the calling thread's context, saved before and restored after, with a
// scratch text buffer on the guest stack.

#include <string>

#include "guest/kit/kit.h"

namespace corvale::title::hooks {

// The text buffer and how much of it a caller keeps.
inline constexpr guest::u32 kGuestTextBufferSize = 768;
inline constexpr size_t kGuestTextMax = kGuestTextBufferSize - 1;
// Where the buffer goes below the stack pointer, and how far r1 goes down.
inline constexpr guest::u32 kGuestTextBufferDepth = 1280;
inline constexpr guest::u32 kGuestTextStackDrop = 2560;
// The slot of an op's describe method in its virtual table (byte offset).
inline constexpr guest::u32 kDescribeSlotOffset = 96;

// Calls the guest routine at `routine` with (object, a zeroed 768-byte
// buffer) and returns the text it wrote there (at most 767 bytes, up to the
// first zero byte). The first 2,672 bytes of the context are as before
// afterwards. The buffer lies at (r1 rounded down to 16) - 1,280 and r1 goes
// down by 2,560 for the call; when either falls outside the calling guest
// thread's stack (or the thread has none) nothing runs and the text is empty.
std::string CallGuestTextRoutine(guest::PPCContext& ctx, guest::u8* base, guest::u32 routine, guest::u32 object);

// The text an object's describe method (virtual table + 96) writes.
std::string DescribeGuestObject(guest::PPCContext& ctx, guest::u8* base, guest::u32 object);

}  // namespace corvale::title::hooks
