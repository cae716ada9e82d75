// Stand-ins of the title image's system library: threads, events and waits,
// files, physical memory, the console language and the notification listener.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "guest/console/kernel_access.h"
#include "guest/console/platform.h"
#include "guest/console/system_services.h"
#include "runtime/base/clock.h"

namespace corvale::guest::console {

// A zero wait gives up the rest of the time slice without sleeping; other values sleep for at
// least that long.
void Sleep(Guest&, u32 milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

u32 SetThreadPriority(Guest&, u32 thread, s32 priority) { return TheKernel().SetThreadPriority(thread, priority); }

s32 GetThreadPriority(Guest&, u32 thread) {
  // An unknown thread answers the platform's error value.
  return TheKernel().GetThreadPriority(thread).value_or(0x7FFFFFFF);
}

u32 SetThreadProcessor(Guest&, u32 thread, u32 processor) { return TheKernel().SetThreadProcessor(thread, processor); }

u32 GetCurrentThreadId(Guest&) { return kernel::CurrentThreadId(); }

u32 GetLastError(Guest&) { return kernel::GetLastError(); }

u32 ReadFile(Guest&, u32 file, u32 buffer, u32 count, u32 count_out, u32 overlapped) {
  return TheKernel().ReadFile(file, buffer, count, count_out, overlapped);
}

u32 SetEvent(Guest&, u32 event) { return TheKernel().SetEvent(event); }

u32 ResetEvent(Guest&, u32 event) { return TheKernel().ResetEvent(event); }

// The guest's wait flag is a whole word, and any nonzero value counts as true.
u32 GetOverlappedResult(Guest&, u32 file, u32 overlapped, u32 count_out, u32 wait) {
  return TheKernel().GetOverlappedResult(file, overlapped, count_out, wait != 0);
}

namespace {
// Null selects the guest clock. Atomic, because a source may be swapped in while another thread
// reads the counter.
std::atomic<CounterSource> g_counter_source{nullptr};
}  // namespace

// Returns the source it replaces, so a caller can put it back afterwards; passing null restores
// the guest clock.
CounterSource SetPerformanceCounterSource(CounterSource source) { return g_counter_source.exchange(source); }

u64 PerformanceCount() {
  // Loaded once, so the null test and the call use the same pointer even if the source is
  // exchanged in between.
  const CounterSource source = g_counter_source.load();
  return source != nullptr ? source() : qel::Clock::QueryGuestTickCount();
}

// Goes through PerformanceCount, so a replaced source also changes what the title reads. Eight
// bytes are written at out.
void QueryPerformanceCounter(Guest& g, u32 out) { g.Write<u64>(out, PerformanceCount()); }

u32 WaitForSingleObject(Guest&, u32 handle, u32 milliseconds) {
  return TheKernel().WaitForSingle(handle, milliseconds);
}

u32 WaitForMultipleObjects(Guest& g, u32 count, u32 handles, u32 wait_all, u32 milliseconds) {
  // Checked before the list is sized, so a wild count from the guest never drives the allocation
  // or the reads. The last error is set first, so that it explains the failed result.
  if (count == 0 || count > kMaxWaitObjects) {
    kernel::SetLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  std::vector<u32> list(count);
  // Handles are consecutive 4-byte guest words: the third one is read at handles + 8. The kernel
  // gets a host copy in the same order.
  for (u32 i = 0; i < count; ++i) list[i] = g.Read<u32>(handles + 4 * i);
  return TheKernel().WaitForMultiple(list, wait_all != 0, milliseconds);
}

u32 PhysicalAlloc(Guest&, u32 size, u32, u32 alignment, u32) {
  // Every block of the physical region lies below any highest address the
  // title passes, and the protection does not change how the host maps it.
  return TheKernel().AllocatePhysical(size, alignment);
}

// Freeing address 0 does nothing.
void PhysicalFree(Guest&, u32 address) {
  if (address != 0) TheKernel().FreePhysical(address);
}

u32 GetFileAttributes(Guest& g, u32 path) { return TheKernel().FileAttributes(GuestText(g, path)); }

u32 GetConsoleLanguage(Guest&) { return TheKernel().config().language; }

u32 CreateNotificationListener(Guest& g, u64 area_mask) {
  // The listener has to exist before the sign-in notification can be posted to it.
  const u32 listener = TheKernel().CreateListener(area_mask);
  // As on the console, a listener of the system area hears at once who is
  // signed in (the parameter: a bit per signed-in user).
  if ((area_mask & 1) != 0) {
    // Bit n stands for user n: with users 0 and 2 signed in, the value is 1 | 4 = 5.
    u32 signed_in = 0;
    for (u32 user = 0; user < kPadUsers; ++user) {
      if (XamUserGetSigninState(g, user) != 0) signed_in |= 1u << user;
    }
    // Goes to the new listener alone, and is posted even when nobody is signed in, with the
    // parameter 0.
    TheKernel().PostNotificationTo(listener, kNotifySigninChanged, signed_in);
  }
  return listener;
}

u32 CloseHandle(Guest&, u32 handle) { return TheKernel().CloseHandle(handle); }

u32 ResumeThread(Guest&, u32 thread) { return TheKernel().ResumeThread(thread); }

// The first argument is ignored. A name only causes a log line, so two calls with the same name
// create two separate events, and setting one does not wake waiters on the other.
u32 CreateEvent(Guest& g, u32, u32 manual_reset, u32 initial_state, u32 name) {
  if (name != 0) {
    QEL_LOG(PlatformLog(), log::kWarning, "kernel: event \"{}\" created unnamed; named events are not shared",
            GuestText(g, name));
  }
  return TheKernel().CreateEvent(manual_reset != 0, initial_state != 0);
}

// Splits a 64-bit size over two words: 5 GiB, 0x140000000, returns 0x40000000 and writes 1 to
// high_out. If the kernel has no size for the file, the result is 0xFFFFFFFF and high_out keeps
// its old value.
u32 GetFileSize(Guest& g, u32 file, u32 high_out) {
  const auto size = TheKernel().FileSize(file);
  if (!size) return 0xFFFFFFFF;
  if (high_out != 0) g.Write<u32>(high_out, static_cast<u32>(*size >> 32));
  return static_cast<u32>(*size);
}

// The third, fourth, sixth and seventh arguments are unnamed because they have no effect here; the
// access and the disposition reach the kernel as the guest passed them.
u32 CreateFile(Guest& g, u32 path, u32 access, u32, u32, u32 disposition, u32, u32) {
  return TheKernel().OpenFile(GuestText(g, path), access, disposition);
}

GUEST_FUNCTION(0x82267fb0, Sleep);
GUEST_FUNCTION(0x82267fb8, SetThreadPriority);
GUEST_FUNCTION(0x82268038, GetThreadPriority);
GUEST_FUNCTION(0x82268110, SetThreadProcessor);
GUEST_FUNCTION(0x82268258, GetCurrentThreadId);
GUEST_FUNCTION(0x82268268, GetLastError);
GUEST_FUNCTION(0x82268270, ReadFile);
GUEST_FUNCTION(0x822683f0, SetEvent);
GUEST_FUNCTION(0x82268430, GetOverlappedResult);
GUEST_FUNCTION(0x822684d8, WaitForSingleObject);
GUEST_FUNCTION(0x822684e0, QueryPerformanceCounter);
GUEST_FUNCTION(0x82268538, PhysicalAlloc);
GUEST_FUNCTION(0x822685c0, PhysicalFree);
GUEST_FUNCTION(0x822685d8, GetFileAttributes);
GUEST_FUNCTION(0x82268640, GetConsoleLanguage);
GUEST_FUNCTION(0x822686d0, CreateNotificationListener);
GUEST_FUNCTION(0x822686d8, CloseHandle);
GUEST_FUNCTION(0x822688a0, WaitForMultipleObjects);
GUEST_FUNCTION(0x822688a8, ResetEvent);
GUEST_FUNCTION(0x82268908, ResumeThread);
GUEST_FUNCTION(0x82268948, CreateEvent);
GUEST_FUNCTION(0x822689e8, GetFileSize);
// A host override of the title hooks takes this address later; it runs this
// body for the open itself.
GUEST_FUNCTION(0x82268a50, CreateFile);

}  // namespace corvale::guest::console
