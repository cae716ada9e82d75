#pragma once

#include "guest/kit/types.h"

// Guest addresses of the platform routines (system library, C runtime and
// kernel import thunks) that the core runtime's memory code calls.
namespace corvale::guest::core::platform {

// System library.
inline constexpr u32 kCurrentThreadId = 0x82268258;  // () -> id, never 0xFFFFFFFF
inline constexpr u32 kPhysicalAlloc = 0x82268538;    // (size, highest address, alignment, protection) -> address or 0
inline constexpr u32 kPhysicalFree = 0x822685C0;     // (address)

// Protection values of a physical allocation.
inline constexpr u32 kProtectReadWrite = 0x4;
inline constexpr u32 kProtectReadWriteCombined = 0x404;

// C runtime.
inline constexpr u32 kFree = 0x822DD270;    // (block), 0 ignored
inline constexpr u32 kAtExit = 0x822DDE20;  // (routine)

// Kernel import thunks (28-byte recursive critical sections).
inline constexpr u32 kRtlInitializeCriticalSection = 0x823B3BDC;
inline constexpr u32 kRtlEnterCriticalSection = 0x823B3BEC;
inline constexpr u32 kRtlLeaveCriticalSection = 0x823B3BFC;

}  // namespace corvale::guest::core::platform
