// Guest threads: a host thread per guest thread, running the guest routine
// on a context of its own with a stack and a thread block in guest memory.
#if defined(_WIN32)
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <xmmintrin.h>

#include "runtime/base/fault_handlers.h"
#include "runtime/base/log.h"
#include "runtime/kernel/kernel.h"
#include "runtime/kernel/objects.h"
#include "runtime/ppc/runtime.h"

namespace qel::kernel {
namespace {

log::LogCategory g_log("kernel.threads", "Guest threads");

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kThreadBlockSize = 4096;
// Room left above the initial stack pointer for what a routine stores into
// its caller's frame (linkage and parameter save area).
constexpr uint32_t kStackTopReserve = 0x100;
// MXCSR bits that flush denormals; guest threads start without them.
constexpr uint32_t kDenormalFlushBits = 0x8040;
// Inaccessible bytes below every guest stack: a routine that runs its stack
// out faults there instead of writing into the stack or thread block laid
// out below it. Larger than any frame the title's routines open.
constexpr uint32_t kStackGuardSize = 0x10000;

// What the fault handler needs of the guest thread running on this host
// thread, set before its routine starts: the host range of its guard and the
// report, formatted beforehand (the handler may only write it out).
struct StackGuard {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  uintptr_t guest_base = 0;
  char report[192] = {};
  size_t report_length = 0;
};
thread_local StackGuard t_stack_guard;

std::once_flag g_segv_installed;

void WriteAll(const char* text, size_t length) {
  while (length > 0) {
#if defined(_WIN32)
    const int n = ::_write(2, text, static_cast<unsigned>(length));
#else
    const ssize_t n = ::write(STDERR_FILENO, text, length);
#endif
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

// True when the fault at `address` is in this thread's stack guard: the
// report is written out, and the fault then ends the process.
bool ReportStackGuardFault(uintptr_t address) {
  const StackGuard& guard = t_stack_guard;
  if (guard.end == 0 || address < guard.begin || address >= guard.end) return false;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const uint32_t guest = static_cast<uint32_t>(address - guard.guest_base);
  WriteAll(guard.report, guard.report_length);
  char digits[9];
  for (int i = 0; i < 8; ++i) digits[i] = kDigits[(guest >> (28 - 4 * i)) & 0xF];
  digits[8] = ')';
  WriteAll(digits, 9);
  WriteAll("\n", 1);
  return true;
}

#if defined(_WIN32)

// A vectored handler: the fault goes on to the system either way, which ends
// the process with it.
bool OnAccessFault(uintptr_t address, bool) {
  ReportStackGuardFault(address);
  return false;
}

Expected<> InstallGuardHandler() { return InstallFaultHandler(OnAccessFault, "guest stack guard handler"); }

#else

struct sigaction g_previous_segv {};

void OnSegmentationFault(int signal, siginfo_t* info, void* context) {
  if (ReportStackGuardFault(reinterpret_cast<uintptr_t>(info->si_addr))) {
    // Ends the process with the fault: the access runs again, now under the
    // default action.
    ChainToPreviousHandler({}, signal, info, context);
    return;
  }
  ChainToPreviousHandler(g_previous_segv, signal, info, context);
}

Expected<> InstallGuardHandler() {
  return InstallFaultHandler(OnSegmentationFault, g_previous_segv, "guest stack guard handler");
}

#endif

// Installed once, before the first guest thread runs; other faults go on to
// the handler that was there before.
void InstallStackGuardHandler() {
  std::call_once(g_segv_installed, [] {
    if (auto installed = InstallGuardHandler(); !installed) {
      QEL_LOG(g_log, log::kError, "kernel: {}", installed.error().message);
    }
  });
}

}  // namespace

uint32_t Kernel::CreateThread(uint32_t stack_size, uint32_t routine, uint32_t parameter, bool suspended,
                              uint32_t* thread_id) {
  ReapThreads();
  uint64_t size = std::max(stack_size, config_.default_stack_size);
  size = (size + kPageSize - 1) & ~uint64_t{kPageSize - 1};
  const uint64_t whole = kStackGuardSize + size + kThreadBlockSize;
  const uint32_t block = whole <= 0xFFFFFFFF ? stacks_.Allocate(static_cast<uint32_t>(whole), kStackGuardSize) : 0;
  if (block == 0) {
    QEL_LOG(g_log, log::kError, "kernel: no guest stack of {:#x} bytes for a new thread", size);
    SetLastError(kErrorNotEnoughMemory);
    return 0;
  }
  if (auto guarded = memory_.ProtectNoAccess(block, kStackGuardSize); !guarded) {
    QEL_LOG(g_log, log::kError, "kernel: no guard below a new thread's stack: {}", guarded.error().message);
    stacks_.Free(block);
    SetLastError(kErrorNotEnoughMemory);
    return 0;
  }
  if (BaseHeap* heap = address_space_.LookupHeap(block)) heap->SetProtect(block, kStackGuardSize, kProtectNoAccess);
  InstallStackGuardHandler();

  auto thread = std::make_shared<detail::GuestThread>();
  thread->id = detail::AllocateThreadId();
  thread->routine = routine;
  thread->parameter = parameter;
  thread->stack_base = block;
  thread->guard_size = kStackGuardSize;
  thread->stack_size = static_cast<uint32_t>(size);
  thread->thread_block = block + kStackGuardSize + static_cast<uint32_t>(size);
  thread->name = fmt::format("guest thread {} (routine {:08X})", thread->id, routine);
  thread->suspend_count = suspended ? 1 : 0;
  std::memset(base() + thread->thread_block, 0, kThreadBlockSize);

  thread->context = std::make_unique<ppc::PPCContext>();
  ppc::PPCContext& ctx = *thread->context;
  const uint32_t sp = thread->thread_block - kStackTopReserve;
  std::memset(base() + sp, 0, 8);  // back chain: none
  ctx.r1.u64 = sp;
  ctx.r13.u64 = thread->thread_block;
  ctx.r3.u64 = parameter;
  ctx.ctr.u64 = routine;
  ctx.lr.u64 = 0;
  ctx.fpscr = _mm_getcsr() & ~kDenormalFlushBits;
  ctx.vscr_nj = 1;

  const uint32_t handle = Insert(thread);
  if (thread_id) *thread_id = thread->id;
  QEL_LOG(g_log, log::kDetail, "kernel: thread {} created for routine {:08X} ({:#x} byte stack at {:08X}{})",
          thread->id, routine, size, block, suspended ? ", suspended" : "");
  // Started under the lock, which the new thread takes first, so that it is
  // listed (and its host thread stored) before it runs or can be joined.
  std::unique_lock lock(lock_);
  if (ending_) {
    // The kernel is going away and joins only the threads it has listed.
    handles_.erase(handle);
    lock.unlock();
    ReleaseStack(*thread);
    SetLastError(kErrorNotEnoughMemory);
    return 0;
  }
  thread->host = std::thread([this, thread] { RunThread(thread); });
  threads_.push_back(thread);
  return handle;
}

void Kernel::RunThread(const std::shared_ptr<detail::GuestThread>& thread) {
  detail::BindCurrentThread(thread.get(), thread->id);
  bool run;
  {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return thread->suspend_count == 0 || ending_; });
    run = thread->suspend_count == 0;
    thread->started = run;
  }
  if (run) {
    StackGuard& guard = t_stack_guard;
    guard.guest_base = reinterpret_cast<uintptr_t>(base());
    guard.begin = guard.guest_base + thread->stack_base;
    guard.end = guard.begin + thread->guard_size;
    const auto report = fmt::format_to_n(guard.report, sizeof(guard.report) - 1,
                                         "kernel: {} ran out of its {:#x}-byte guest stack; it stopped at the "
                                         "guard below it (fault at guest ",
                                         thread->name, thread->stack_size);
    guard.report_length = static_cast<size_t>(report.out - guard.report);
    ppc::PPCContext& ctx = *thread->context;
    ThreadState state{base(), &guest_memory_, &address_space_, thread->stack_base + thread->guard_size,
                      thread->thread_block};
    ThreadState::Bind(&state);
    _mm_setcsr(ctx.fpscr);
    try {
      ppc::ResolveFunction(thread->routine)(ctx, base());
    } catch (const GuestThreadExit& exit) {
      // A platform routine ended the thread where it stood.
      ctx.r3.u64 = exit.exit_code;
    }
    ThreadState::Bind(nullptr);
    guard = {};
  }
  {
    std::lock_guard lock(lock_);
    thread->ended = true;
    thread->exit_code = thread->context->r3.u32;
  }
  changed_.notify_all();
  ReleaseStack(*thread);
  QEL_LOG(g_log, log::kDetail, "kernel: thread {} ended ({:08X})", thread->id,
          run ? thread->exit_code : 0xFFFFFFFF);
}

void Kernel::ReleaseStack(const detail::GuestThread& thread) {
  if (auto opened = memory_.Unprotect(thread.stack_base, thread.guard_size); !opened) {
    // A block whose guard stays would fault in the next thread that gets it.
    QEL_LOG(g_log, log::kError, "kernel: the guard of {} stays; its stack is not reused: {}", thread.name,
            opened.error().message);
    return;
  }
  if (BaseHeap* heap = address_space_.LookupHeap(thread.stack_base)) {
    heap->SetProtect(thread.stack_base, thread.guard_size, kProtectReadWrite);
  }
  stacks_.Free(thread.stack_base);
}

void Kernel::ReapThreads() {
  std::vector<std::shared_ptr<detail::GuestThread>> ended;
  {
    std::lock_guard lock(lock_);
    auto split = std::stable_partition(threads_.begin(), threads_.end(), [](const auto& t) { return !t->ended; });
    ended.assign(split, threads_.end());
    threads_.erase(split, threads_.end());
  }
  for (auto& thread : ended) {
    if (thread->host.joinable()) thread->host.join();
  }
}

std::shared_ptr<detail::GuestThread> Kernel::LookupThreadLocked(uint32_t handle) {
  if (handle != kCurrentThreadHandle) return LookupLocked<detail::GuestThread>(handle);
  detail::GuestThread* current = detail::CurrentGuestThread();
  if (!current) return nullptr;
  for (const auto& thread : threads_) {
    if (thread.get() == current) return thread;
  }
  return nullptr;
}

uint32_t Kernel::ResumeThread(uint32_t handle) {
  uint32_t previous;
  {
    std::lock_guard lock(lock_);
    auto thread = LookupThreadLocked(handle);
    if (!thread) {
      SetLastError(kErrorInvalidHandle);
      return kInvalidHandle;
    }
    previous = thread->suspend_count;
    if (previous > 0) --thread->suspend_count;
  }
  if (previous == 1) changed_.notify_all();
  return previous;
}

bool Kernel::SetThreadPriority(uint32_t handle, int32_t priority) {
  std::lock_guard lock(lock_);
  if (auto thread = LookupThreadLocked(handle)) {
    thread->priority = priority;
    return true;
  }
  if (handle == kCurrentThreadHandle) {
    detail::HostThreadPriority() = priority;
    return true;
  }
  SetLastError(kErrorInvalidHandle);
  return false;
}

std::optional<int32_t> Kernel::GetThreadPriority(uint32_t handle) {
  std::lock_guard lock(lock_);
  if (auto thread = LookupThreadLocked(handle)) return thread->priority;
  if (handle == kCurrentThreadHandle) return detail::HostThreadPriority();
  SetLastError(kErrorInvalidHandle);
  return std::nullopt;
}

uint32_t Kernel::SetThreadProcessor(uint32_t handle, uint32_t processor) {
  std::lock_guard lock(lock_);
  if (auto thread = LookupThreadLocked(handle)) return std::exchange(thread->processor, processor);
  if (handle == kCurrentThreadHandle) return std::exchange(detail::HostThreadProcessor(), processor);
  SetLastError(kErrorInvalidHandle);
  return kInvalidHandle;
}

std::optional<uint32_t> Kernel::ThreadId(uint32_t handle) {
  std::lock_guard lock(lock_);
  if (auto thread = LookupThreadLocked(handle)) return thread->id;
  if (handle == kCurrentThreadHandle) return CurrentThreadId();
  return std::nullopt;
}

std::optional<uint32_t> Kernel::ThreadExitCode(uint32_t handle) {
  std::lock_guard lock(lock_);
  auto thread = LookupThreadLocked(handle);
  if (!thread || !thread->ended) return std::nullopt;
  return thread->exit_code;
}

}  // namespace qel::kernel
