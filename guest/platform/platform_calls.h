#pragma once

#include "guest/kit/types.h"

// Guest addresses of the platform routines (system library, C runtime and
// kernel import thunks) that the title's code calls.
namespace corvale::guest::platform {

// System library.
inline constexpr u32 kSleep = 0x82267FB0;              // (milliseconds)
inline constexpr u32 kSetThreadPriority = 0x82267FB8;  // (thread, priority)
inline constexpr u32 kGetThreadPriority = 0x82268038;  // (thread) -> priority
inline constexpr u32 kSetThreadProcessor = 0x82268110; // (thread, processor 0-5)
inline constexpr u32 kCurrentThreadId = 0x82268258;  // () -> id, never 0xFFFFFFFF
inline constexpr u32 kLastError = 0x82268268;        // () -> code
inline constexpr u32 kReadFile = 0x82268270;         // (file, buffer, count, count out, overlapped) -> done at once
inline constexpr u32 kSetEvent = 0x822683F0;         // (event)
inline constexpr u32 kGetOverlappedResult = 0x82268430;  // (file, overlapped, count out, wait) -> non-zero on success
inline constexpr u32 kWaitForSingleObject = 0x822684D8;  // (handle, milliseconds) -> 0 when signalled
inline constexpr u32 kPhysicalAlloc = 0x82268538;    // (size, highest address, alignment, protection) -> address or 0
inline constexpr u32 kPhysicalFree = 0x822685C0;     // (address)
inline constexpr u32 kGetFileAttributes = 0x822685D8;    // (path) -> bits, 0xFFFFFFFF when missing
inline constexpr u32 kGetConsoleLanguage = 0x82268640;   // () -> 1-12
inline constexpr u32 kCreateListener = 0x822686D0;       // (area mask) -> handle, 0 or 0xFFFFFFFF on failure
inline constexpr u32 kCloseHandle = 0x822686D8;          // (handle)
inline constexpr u32 kWaitForMultipleObjects = 0x822688A0;  // (count, handles, wait all, milliseconds) -> index
inline constexpr u32 kResetEvent = 0x822688A8;           // (event)
inline constexpr u32 kResumeThread = 0x82268908;         // (thread)
inline constexpr u32 kCreateEvent = 0x82268948;          // (0, manual reset, initial state, 0) -> handle
inline constexpr u32 kGetFileSize = 0x822689E8;          // (file, 0) -> low 32 bits of the size
inline constexpr u32 kCreateFile = 0x82268A50;           // (path, access, share, 0, disposition, flags, 0) -> handle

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

// C runtime.
inline constexpr u32 kFindSubstring = 0x822DCF00;      // (text, wanted) -> first occurrence or 0
inline constexpr u32 kFormatWideBounded = 0x822DD0D8;  // (buffer, room, format, 0, argument list) -> count
inline constexpr u32 kFree = 0x822DD270;    // (block), 0 ignored
inline constexpr u32 kAlignedAlloc = 0x822DD288;       // (size, alignment) -> block or 0
inline constexpr u32 kCopy = 0x822DD370;               // (destination, source, count)
inline constexpr u32 kFill = 0x822DD9A0;               // (destination, byte, count)
inline constexpr u32 kFormatBounded = 0x822DD990;      // (buffer, room, format, argument list) -> count
inline constexpr u32 kFormat = 0x822DDBF8;             // (buffer, format, argument list) -> count
inline constexpr u32 kTextToDouble = 0x822DDB38;       // (text) -> double
inline constexpr u32 kTime = 0x822DDC38;               // (out 64-bit) -> seconds since 1970
inline constexpr u32 kAtExit = 0x822DDE20;  // (routine)
inline constexpr u32 kCreateThread = 0x822DDF60;       // (0, stack size, routine, parameter, flags, id out) -> handle
inline constexpr u32 kCreateDirectory = 0x822E0708;    // (path)
// Trigonometry: double in f1 (and f2), double result in f1.
inline constexpr u32 kArcSine = 0x822DE170;
inline constexpr u32 kArcCosine = 0x822DE238;
inline constexpr u32 kArcTangent2 = 0x822DE328;  // atan2(y in f1, x in f2)
inline constexpr u32 kSine = 0x822DE498;
inline constexpr u32 kCosine = 0x822DE578;
inline constexpr u32 kArcTangent = 0x822DE240;
inline constexpr u32 kTangent = 0x822DF0C0;
inline constexpr u32 kCeiling = 0x822DE458;

inline constexpr u32 kCreateSuspended = 4;

// Kernel import thunks (28-byte recursive critical sections).
inline constexpr u32 kRtlInitializeCriticalSection = 0x823B3BDC;
inline constexpr u32 kRtlEnterCriticalSection = 0x823B3BEC;
inline constexpr u32 kRtlLeaveCriticalSection = 0x823B3BFC;
// (listener, 0, id out, parameter out) -> non-zero when a notification was taken.
inline constexpr u32 kXNotifyGetNext = 0x823B399C;
// Graphics imports: (ring, size exponent), (address, block size exponent),
// (callback, context).
inline constexpr u32 kVdInitializeRingBuffer = 0x823B3F9C;
inline constexpr u32 kVdEnableRingBufferRPtrWriteBack = 0x823B3F8C;
inline constexpr u32 kVdSetGraphicsInterruptCallback = 0x823B403C;

}  // namespace corvale::guest::platform
