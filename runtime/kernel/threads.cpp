// Guest threads: a host thread per guest thread, running the guest routine
// on a context of its own with a stack and a thread block in guest memory.
#include <algorithm>
#include <cstring>

#include <xmmintrin.h>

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

}  // namespace

uint32_t Kernel::CreateThread(uint32_t stack_size, uint32_t routine, uint32_t parameter, bool suspended,
                              uint32_t* thread_id) {
  ReapThreads();
  uint64_t size = std::max(stack_size, config_.default_stack_size);
  size = (size + kPageSize - 1) & ~uint64_t{kPageSize - 1};
  const uint32_t block = size + kThreadBlockSize <= 0xFFFFFFFF
                             ? stacks_.Allocate(static_cast<uint32_t>(size + kThreadBlockSize), kPageSize)
                             : 0;
  if (block == 0) {
    QEL_LOG(g_log, log::kError, "kernel: no guest stack of {:#x} bytes for a new thread", size);
    SetLastError(kErrorNotEnoughMemory);
    return 0;
  }

  auto thread = std::make_shared<detail::GuestThread>();
  thread->id = detail::AllocateThreadId();
  thread->routine = routine;
  thread->parameter = parameter;
  thread->stack_base = block;
  thread->stack_size = static_cast<uint32_t>(size);
  thread->thread_block = block + static_cast<uint32_t>(size);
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
    stacks_.Free(block);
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
    ppc::PPCContext& ctx = *thread->context;
    _mm_setcsr(ctx.fpscr);
    ppc::ResolveFunction(thread->routine)(ctx, base());
  }
  {
    std::lock_guard lock(lock_);
    thread->ended = true;
    thread->exit_code = thread->context->r3.u32;
  }
  changed_.notify_all();
  stacks_.Free(thread->stack_base);
  QEL_LOG(g_log, log::kDetail, "kernel: thread {} ended ({:08X})", thread->id,
          run ? thread->exit_code : 0xFFFFFFFF);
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
