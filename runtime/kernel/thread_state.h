#pragma once

#include <cstdint>

namespace qel::kernel {

// Per-thread state that the platform calls read on whichever host thread runs
// guest code: the thread id and the last-error code. Guest threads that the
// kernel creates get their id before they start; any other host thread (the
// program's start-up thread, a test's thread) gets one on first use.

// The calling thread's id: non-zero, never 0xFFFFFFFF, different for every
// thread of the process.
uint32_t CurrentThreadId();

uint32_t GetLastError();
void SetLastError(uint32_t code);

// Last-error codes that the platform calls leave.
enum LastError : uint32_t {
  kErrorSuccess = 0,
  kErrorFileNotFound = 2,
  kErrorPathNotFound = 3,
  kErrorAccessDenied = 5,
  kErrorInvalidHandle = 6,
  kErrorNotEnoughMemory = 8,
  kErrorNoMoreFiles = 18,
  kErrorWriteFault = 29,
  kErrorReadFault = 30,
  kErrorHandleEof = 38,
  kErrorFileExists = 80,
  kErrorInvalidParameter = 87,
  kErrorDiskFull = 112,
  kErrorAlreadyExists = 183,
  kErrorIoIncomplete = 996,
  kErrorIoPending = 997,
  kErrorNoAccess = 998,
};

// Critical sections live in 28-byte guest records, big-endian:
//   +0  u32 owning thread id, 0 while free (updated atomically)
//   +4  s32 recursion count of the owner
//   +8  20 bytes, zeroed and otherwise unused
// They are recursive: the owner may enter again and must leave as often. A
// thread that finds another owner blocks until the section is free. The
// record must be 4-byte aligned.
inline constexpr uint32_t kCriticalSectionSize = 28;

void InitializeCriticalSection(uint8_t* base, uint32_t section);
void EnterCriticalSection(uint8_t* base, uint32_t section);
// Leaving a section that the caller does not own is ignored (and logged).
void LeaveCriticalSection(uint8_t* base, uint32_t section);

namespace detail {
class GuestThread;
// Binds the calling host thread to a guest thread created by the kernel.
void BindCurrentThread(GuestThread* thread, uint32_t id);
// The kernel's guest thread running on this host thread, or null.
GuestThread* CurrentGuestThread();
// A fresh thread id.
uint32_t AllocateThreadId();
// Priority and processor of a host thread that is not a kernel guest thread,
// as the calls on the current-thread pseudo-handle set them.
int32_t& HostThreadPriority();
uint32_t& HostThreadProcessor();
}  // namespace detail

}  // namespace qel::kernel
