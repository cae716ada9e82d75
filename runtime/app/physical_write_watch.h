#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/app/guest_physical_memory.h"
#include "runtime/app/host_interfaces.h"
#include "runtime/ppc/guest_memory.h"

namespace qel::app {

// Watches guest physical memory for guest CPU writes by page protection.
//
// Watch makes the pages of a range read-only. The first write into such a
// page faults; the process-wide fault handler finds the watch that owns the
// page and, on the writing thread and under the global lock, tells every
// listener which page was written (not exact: only the page is known). The
// pages that every listener agreed to stop watching, and always the written
// page, become writable again and the write goes on. A page is watched again
// only when someone calls Watch for it again.
//
// Faults that are not on a watched page go to the handler that was installed
// before, or end the process as they would have without it. Within its
// window the watch owns page protection: nothing else may protect those pages.
class PhysicalWriteWatch final : public IPhysicalWriteWatch {
 public:
  // At most this many watches exist at a time.
  static constexpr size_t kMaxWatches = 8;

  // Watches the physical memory window of `memory` and installs the fault
  // handler when it is not installed.
  static Expected<std::unique_ptr<PhysicalWriteWatch>> Create(ppc::GuestMemory& memory,
                                                              uint32_t window_base = kPhysicalWindowBase,
                                                              uint64_t size = kPhysicalMemorySize);
  // Makes every watched page writable again.
  ~PhysicalWriteWatch() override;

  UniqueGuard RegisterListener(IPhysicalWriteListener& listener) override;
  Expected<> Watch(PhysicalRange range) override;
  UniqueGuard AcquireLock() override;

  // Whether the page holding a physical address is watched.
  bool IsWatched(uint32_t address) const;

  enum class FaultResult { kNotOurs, kHandled, kRetry };
  // Called by the fault handler for a protection fault at a host address.
  FaultResult HandleFault(uintptr_t host_address);

 private:
  PhysicalWriteWatch(ppc::GuestMemory& memory, uint32_t window_base, uint64_t size, uint64_t page_size);
  bool TestPage(uint64_t page) const;
  void SetPages(uint64_t first, uint64_t end, bool watched);
  Expected<> Unwatch(uint64_t first_page, uint64_t end_page);

  ppc::GuestMemory& memory_;
  const uint32_t window_base_;
  const uint64_t size_;
  const uint64_t page_size_;
  const uintptr_t host_begin_;
  const uintptr_t host_end_;
  std::unique_ptr<std::atomic<uint64_t>[]> watched_;
  std::recursive_mutex lock_;
  std::vector<IPhysicalWriteListener*> listeners_;
  size_t slot_ = 0;
};

}  // namespace qel::app
