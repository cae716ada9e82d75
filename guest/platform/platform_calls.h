#pragma once

#include "guest/kit/types.h"

// Guest addresses of the platform routines (system library, C runtime and
// kernel import thunks) that the title's code calls.
namespace corvale::guest::platform {

// Values of the system library's calls.
inline constexpr u32 kCurrentThreadHandle = 0xFFFFFFFE;
inline constexpr u32 kInvalidHandle = 0xFFFFFFFF;
inline constexpr u32 kInfinite = 0xFFFFFFFF;
inline constexpr u32 kErrorIoPending = 997;
inline constexpr u32 kErrorHandleEof = 38;
inline constexpr u32 kGenericRead = 0x80000000;
inline constexpr u32 kOpenExisting = 3;
inline constexpr u32 kOverlappedUnbuffered = 0x60000000;
inline constexpr u32 kNoAttributes = 0xFFFFFFFF;

// Protection values of a physical allocation.
inline constexpr u32 kProtectReadWrite = 0x4;
inline constexpr u32 kProtectReadWriteCombined = 0x404;

inline constexpr u32 kCreateSuspended = 4;

}  // namespace corvale::guest::platform
