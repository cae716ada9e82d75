/*
 * Ties guest handles, waits, memory regions, notifications and exit routines to one kernel that is
 * active at a time. Create checks the configuration, claims the active slot and starts the reader
 * thread; the destructor undoes this in stages. Handles map to shared objects under lock_, and
 * waits sleep on the single condition changed_, so code that signals an object must notify it.
 * Slow or re-entrant work, such as joins, committing writes and exit routines, runs with the lock
 * released.
 */
#include "runtime/kernel/kernel.h"

#include <atomic>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "runtime/base/log.h"
#include "runtime/kernel/objects.h"
#include "runtime/ppc/runtime.h"

namespace qel::kernel {
namespace {

log::LogCategory g_log("kernel", "Platform kernel: handles, waits, threads, files and allocations");

std::atomic<Kernel*> g_active{nullptr};

// Address 0 is refused because the regions return 0 for "no block". The end is exclusive, so a
// range may reach exactly to the top of the space.
bool IsValidRange(const GuestRange& range) {
  return range.base != 0 && range.size != 0 && uint64_t{range.base} + range.size <= ppc::GuestMemory::kSpaceSize;
}

bool Overlap(const GuestRange& a, const GuestRange& b) {
  return uint64_t{a.base} < uint64_t{b.base} + b.size && uint64_t{b.base} < uint64_t{a.base} + a.size;
}

}  // namespace

// The acquire load pairs with the exchange in Create, so a caller that sees the pointer also sees
// the constructed kernel.
Kernel* ActiveKernel() { return g_active.load(std::memory_order_acquire); }

Expected<std::unique_ptr<Kernel>> Kernel::Create(ppc::GuestMemory& memory, KernelConfig config) {
  for (const GuestRange* range : {&config.heap, &config.stacks, &config.physical}) {
    if (!IsValidRange(*range)) {
      return MakeError(kErrorInvalidArgument,
                       fmt::format("kernel: region {:08X}+{:X} is empty, at 0 or past the guest space", range->base,
                                   range->size));
    }
  }
  if (Overlap(config.heap, config.stacks) || Overlap(config.heap, config.physical) ||
      Overlap(config.stacks, config.physical)) {
    return MakeError(kErrorInvalidArgument, "kernel: the heap, stack and physical regions overlap");
  }
  if (config.language < 1 || config.language > 12) {
    return MakeError(kErrorInvalidArgument, fmt::format("kernel: console language {} is not 1-12", config.language));
  }
  std::unique_ptr<Kernel> kernel(new Kernel(memory, config));
  Kernel* expected = nullptr;
  // Only one kernel can move the slot from null. On failure the new kernel is destroyed here, and
  // its destructor leaves the other one's slot alone.
  if (!g_active.compare_exchange_strong(expected, kernel.get(), std::memory_order_acq_rel)) {
    return MakeError(kErrorFailed, "kernel: another kernel is active");
  }
  // Started after the slot is claimed, so a refused kernel has no reader to join.
  kernel->reader_ = std::thread([k = kernel.get()] { k->RunReads(); });
  return kernel;
}

Kernel::Kernel(ppc::GuestMemory& memory, const KernelConfig& config)
    : memory_(memory),
      config_(config),
      heap_(config.heap.base, config.heap.size),
      stacks_(config.stacks.base, config.stacks.size),
      physical_(config.physical.base, config.physical.size),
      guest_memory_(memory, address_space_) {
  // Create has already refused empty and overlapping ranges. Each heap keeps a pointer to a region
  // that is a member of this kernel, so both describe the same addresses.
  address_space_.AddHeap(config.heap.base, config.heap.size, kProtectReadWrite, &heap_);
  address_space_.AddHeap(config.stacks.base, config.stacks.size, kProtectReadWrite, &stacks_);
  address_space_.AddHeap(config.physical.base, config.physical.size, kProtectReadWrite, &physical_);
}

Kernel::~Kernel() {
  std::vector<std::shared_ptr<detail::GuestThread>> threads;
  {
    std::lock_guard lock(lock_);
    // Makes every wait return kWaitFailed once it wakes, so guest threads blocked in one can run
    // on to their end and be joined.
    ending_ = true;
    hold_reads_ = false;
    // Taking the list out lets the joins run without the lock, which the ending threads may still
    // need.
    threads.swap(threads_);
  }
  changed_.notify_all();
  for (auto& thread : threads) {
    if (thread->host.joinable()) thread->host.join();
  }
  // The reader finishes every read queued so far, the threads' last ones too.
  {
    std::lock_guard lock(lock_);
    stop_reader_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard lock(lock_);
    handles_.clear();
  }
  // The exchange needs a variable to compare with, and it clears the slot only when this kernel
  // holds it.
  Kernel* self = this;
  g_active.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

uint32_t Kernel::Insert(std::shared_ptr<detail::KernelObject> object) {
  std::lock_guard lock(lock_);
  // Handles are multiples of 4 from 0x10000000 on, never 0 and never one of
  // the pseudo-handles at the top.
  do {
    next_handle_ += 4;
    // After 0xFFFFFEFC the count returns to 0x10000004; the loop then skips numbers that are still
    // open.
    if (next_handle_ >= 0xFFFFFF00) next_handle_ = 0x10000004;
  } while (handles_.contains(next_handle_));
  handles_.emplace(next_handle_, std::move(object));
  return next_handle_;
}

bool Kernel::CloseHandle(uint32_t handle) {
  std::shared_ptr<detail::KernelObject> object;  // released outside the lock
  std::unique_lock lock(lock_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // The table entry goes first, so the handle is closed even if the commit below fails. A wait in
  // progress holds its own reference, which keeps the object alive.
  object = std::move(it->second);
  handles_.erase(it);
  if (object->type() == detail::KernelObject::Type::kWritingFile) {
    auto& file = static_cast<detail::WritingFile&>(*object);
    // The commit runs without the lock, and its result becomes the result of the close.
    lock.unlock();
    return CommitWrites(file);
  }
  return true;
}

// Events.

uint32_t Kernel::CreateEvent(bool manual_reset, bool initially_signalled) {
  return Insert(std::make_shared<detail::Event>(manual_reset, initially_signalled));
}

bool Kernel::SetEvent(uint32_t handle) {
  {
    std::lock_guard lock(lock_);
    auto event = LookupLocked<detail::Event>(handle);
    if (!event) {
      SetLastError(kErrorInvalidHandle);
      return false;
    }
    event->Set();
  }
  // All waits share one condition, so every waiter must wake and test its own objects; waking just
  // one could pick a thread that waits for something else.
  changed_.notify_all();
  return true;
}

bool Kernel::ResetEvent(uint32_t handle) {
  std::lock_guard lock(lock_);
  auto event = LookupLocked<detail::Event>(handle);
  if (!event) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  event->Reset();
  return true;
}

// Waits.

uint32_t Kernel::WaitForSingle(uint32_t handle, uint32_t timeout_ms) {
  return WaitForMultiple(std::span<const uint32_t>(&handle, 1), false, timeout_ms);
}

// Returns the index of the object that ended the wait, or 0 when waiting for all. Handles are
// resolved once, up front; one bad handle fails the call before anything is consumed.
uint32_t Kernel::WaitForMultiple(std::span<const uint32_t> handles, bool wait_all, uint32_t timeout_ms) {
  if (handles.empty() || handles.size() > kMaxWaitObjects) {
    SetLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  // Fixed once, so wake-ups for other objects don't lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock lock(lock_);
  std::vector<std::shared_ptr<detail::KernelObject>> objects;
  objects.reserve(handles.size());
  for (uint32_t handle : handles) {
    std::shared_ptr<detail::KernelObject> object;
    // The pseudo-handle for the calling thread has no entry in the handle table.
    if (handle == kCurrentThreadHandle) {
      object = LookupThreadLocked(handle);
    } else if (auto it = handles_.find(handle); it != handles_.end()) {
      object = it->second;
    }
    if (!object || !object->IsWaitable()) {
      SetLastError(kErrorInvalidHandle);
      return kWaitFailed;
    }
    objects.push_back(std::move(object));
  }
  for (;;) {
    if (ending_) {
      SetLastError(kErrorInvalidHandle);
      return kWaitFailed;
    }
    if (wait_all) {
      // Nothing is consumed until all are signalled, so a partly met wait takes no signal away
      // from other waiters. The lock makes the test and the consuming one step.
      bool all = true;
      for (const auto& object : objects) all = all && object->IsSignalled();
      if (all) {
        for (const auto& object : objects) object->Consume();
        return 0;
      }
    } else {
      // The lowest index wins: with objects 1 and 3 signalled it returns 1, and 3 keeps its signal
      // for a later wait.
      for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignalled()) {
          objects[i]->Consume();
          return static_cast<uint32_t>(i);
        }
      }
    }
    if (timeout_ms == kInfinite) {
      changed_.wait(lock);
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return kWaitTimeout;
    } else {
      changed_.wait_until(lock, deadline);
    }
  }
}

// Allocations.

uint32_t Kernel::AllocatePhysical(uint32_t size, uint32_t alignment) {
  // Physical memory comes in whole pages.
  const uint32_t address = physical_.Allocate(size, alignment < 4096 ? 4096 : alignment);
  if (address == 0) {
    QEL_LOG(g_log, log::kWarning, "kernel: no physical block of {:#x} bytes aligned to {:#x}", size, alignment);
  }
  return address;
}

bool Kernel::FreePhysical(uint32_t address) {
  if (physical_.Free(address)) return true;
  QEL_LOG(g_log, log::kWarning, "kernel: physical free of {:08X}, which is not an allocated block", address);
  return false;
}

uint32_t Kernel::AllocateHeap(uint32_t size, uint32_t alignment) { return heap_.Allocate(size, alignment); }

bool Kernel::FreeHeap(uint32_t address) {
  if (heap_.Free(address)) return true;
  QEL_LOG(g_log, log::kWarning, "kernel: heap free of {:08X}, which is not an allocated block", address);
  return false;
}

// Notifications.

uint32_t Kernel::CreateListener(uint64_t area_mask) { return Insert(std::make_shared<detail::Listener>(area_mask)); }

void Kernel::PostNotification(uint32_t id, uint32_t parameter) {
  // Bits 25 to 30 of the id give the area: 0x0A000000 is area 5, which a listener receives when
  // its mask has bit 0x20. The 63 keeps the shift below 64.
  const uint32_t area = (id >> 25) & 63;
  std::lock_guard lock(lock_);
  for (auto& [handle, object] : handles_) {
    if (object->type() != detail::KernelObject::Type::kListener) continue;
    auto& listener = static_cast<detail::Listener&>(*object);
    if (listener.area_mask & (uint64_t{1} << area)) listener.pending.emplace_back(id, parameter);
  }
}

void Kernel::PostNotificationTo(uint32_t listener_handle, uint32_t id, uint32_t parameter) {
  std::lock_guard lock(lock_);
  if (auto listener = LookupLocked<detail::Listener>(listener_handle)) listener->pending.emplace_back(id, parameter);
}

bool Kernel::NextNotification(uint32_t listener_handle, uint32_t wanted_id, uint32_t& id, uint32_t& parameter) {
  std::lock_guard lock(lock_);
  auto listener = LookupLocked<detail::Listener>(listener_handle);
  if (!listener) return false;
  // Oldest first; a wanted id of 0 takes whatever is next. Skipped entries stay queued in order:
  // from 5, 9, 5 a call for 9 leaves 5, 5.
  for (auto it = listener->pending.begin(); it != listener->pending.end(); ++it) {
    if (wanted_id != 0 && it->first != wanted_id) continue;
    id = it->first;
    parameter = it->second;
    listener->pending.erase(it);
    return true;
  }
  return false;
}

// Exit routines.

void Kernel::AddExitRoutine(uint32_t routine) {
  // Resolved when it runs: a host override bound at the address by then is
  // what runs.
  AddExitRoutine([routine](ppc::PPCContext& ctx, uint8_t* memory_base) {
    // Sets the registers as for an indirect call through ctr, with no guest return address.
    ctx.lr.u64 = 0;
    ctx.ctr.u64 = routine;
    ppc::ResolveFunction(routine)(ctx, memory_base);
  });
}

void Kernel::AddExitRoutine(HostExitRoutine routine) {
  std::lock_guard lock(lock_);
  exit_routines_.push_back(std::move(routine));
}

// Runs the newest routine first and rereads the list each time. If A and B are registered and B
// adds C while running, the order is B, C, A.
void Kernel::RunExitRoutines(ppc::PPCContext& ctx) {
  for (;;) {
    HostExitRoutine routine;
    {
      std::lock_guard lock(lock_);
      if (exit_routines_.empty()) return;
      // Removed before it runs, so no routine is run twice.
      routine = std::move(exit_routines_.back());
      exit_routines_.pop_back();
    }
    // Outside the lock: the routine may register more, or wait for threads
    // that register.
    routine(ctx, base());
  }
}

void Kernel::NoteTitleEnd(TitleEnd end) {
  std::lock_guard lock(lock_);
  // The first end noted is kept; later ones are dropped.
  if (!title_end_) title_end_ = std::move(end);
}

std::optional<TitleEnd> Kernel::GetTitleEnd() {
  std::lock_guard lock(lock_);
  return title_end_;
}

}  // namespace qel::kernel
