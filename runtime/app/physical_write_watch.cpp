#include "runtime/app/physical_write_watch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "os/memory.h"
#include "runtime/app/app_log.h"
#include "runtime/base/fault_handlers.h"
#include "runtime/base/platform.h"

namespace qel::app {
namespace {

std::array<std::atomic<PhysicalWriteWatch*>, PhysicalWriteWatch::kMaxWatches> g_watches{};
std::atomic<int> g_faults_in_progress{0};
std::mutex g_install_lock;

// The address this thread last returned to without handling, because its
// page had been made writable by another thread in the meantime.
thread_local uintptr_t t_retried_address = 0;

// True when a watch took the fault at `address` (a write into a protected
// page): the access is to run again.
bool HandleWatchFault(uintptr_t address) {
  auto result = PhysicalWriteWatch::FaultResult::kNotOurs;
  g_faults_in_progress.fetch_add(1);
  for (auto& slot : g_watches) {
    PhysicalWriteWatch* watch = slot.load();
    if (watch && (result = watch->HandleFault(address)) != PhysicalWriteWatch::FaultResult::kNotOurs) break;
  }
  g_faults_in_progress.fetch_sub(1);
  return result != PhysicalWriteWatch::FaultResult::kNotOurs;
}

#if defined(_WIN32)

bool OnAccessFault(uintptr_t address, bool write) { return write && HandleWatchFault(address); }

// Nested faults are handled the same way: a listener that writes into another
// watched page faults again inside the handler.
Expected<> InstallFaultHandler() {
  std::lock_guard lock(g_install_lock);
  return qel::InstallFaultHandler(OnAccessFault, "write watch fault handler");
}

#else

struct sigaction g_previous_action {};

void OnSegmentationFault(int signal, siginfo_t* info, void* context) {
  if (info->si_code == SEGV_ACCERR && HandleWatchFault(reinterpret_cast<uintptr_t>(info->si_addr))) return;
  ChainToPreviousHandler(g_previous_action, signal, info, context);
}

Expected<> InstallFaultHandler() {
  std::lock_guard lock(g_install_lock);
  struct sigaction current {};
  if (sigaction(SIGSEGV, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
      current.sa_sigaction == OnSegmentationFault) {
    return {};
  }
  // Nested faults are allowed: a listener that writes into another watched
  // page faults again inside the handler, and that fault is handled the same
  // way.
  return qel::InstallFaultHandler(OnSegmentationFault, g_previous_action, "write watch fault handler");
}

#endif

}  // namespace

Expected<std::unique_ptr<PhysicalWriteWatch>> PhysicalWriteWatch::Create(ppc::GuestMemory& memory,
                                                                         uint32_t window_base, uint64_t size) {
  const uint64_t page = static_cast<uint64_t>(corvale::os::PageSize());
  if (size == 0 || window_base % page != 0 || size % page != 0 ||
      uint64_t{window_base} + size > ppc::GuestMemory::kSpaceSize) {
    return MakeError(kErrorInvalidArgument,
                     fmt::format("write watch window {:08X}+{:X} is not page-aligned inside the guest space",
                                 window_base, size));
  }
  if (auto installed = InstallFaultHandler(); !installed) return std::unexpected(installed.error());

  std::unique_ptr<PhysicalWriteWatch> watch(new PhysicalWriteWatch(memory, window_base, size, page));
  for (size_t i = 0; i < g_watches.size(); ++i) {
    PhysicalWriteWatch* expected = nullptr;
    if (g_watches[i].compare_exchange_strong(expected, watch.get())) {
      watch->slot_ = i;
      return watch;
    }
  }
  watch->slot_ = kMaxWatches;
  return MakeError(kErrorFailed, fmt::format("more than {} write watches", kMaxWatches));
}

PhysicalWriteWatch::PhysicalWriteWatch(ppc::GuestMemory& memory, uint32_t window_base, uint64_t size,
                                       uint64_t page_size)
    : memory_(memory),
      window_base_(window_base),
      size_(size),
      page_size_(page_size),
      host_begin_(reinterpret_cast<uintptr_t>(memory.Translate(window_base))),
      host_end_(reinterpret_cast<uintptr_t>(memory.Translate(window_base)) + size),
      watched_(new std::atomic<uint64_t>[(size / page_size + 63) / 64]()) {}

PhysicalWriteWatch::~PhysicalWriteWatch() {
  if (slot_ < kMaxWatches) {
    g_watches[slot_].store(nullptr);
    // A fault handler that found this watch before it left the table may
    // still be using it.
    while (g_faults_in_progress.load() != 0) platform::MaybeYield();
  }
  std::lock_guard lock(lock_);
  if (auto unwatched = Unwatch(0, size_ / page_size_); !unwatched) {
    QEL_LOG(g_log, log::kError, "PhysicalWriteWatch: {}", unwatched.error().message);
  }
}

bool PhysicalWriteWatch::TestPage(uint64_t page) const {
  return (watched_[page / 64].load(std::memory_order_relaxed) >> (page % 64)) & 1;
}

void PhysicalWriteWatch::SetPages(uint64_t first, uint64_t end, bool watched) {
  for (uint64_t page = first; page < end; ++page) {
    const uint64_t bit = uint64_t{1} << (page % 64);
    if (watched) {
      watched_[page / 64].fetch_or(bit, std::memory_order_relaxed);
    } else {
      watched_[page / 64].fetch_and(~bit, std::memory_order_relaxed);
    }
  }
}

bool PhysicalWriteWatch::IsWatched(uint32_t address) const { return address < size_ && TestPage(address / page_size_); }

UniqueGuard PhysicalWriteWatch::RegisterListener(IPhysicalWriteListener& listener) {
  std::lock_guard lock(lock_);
  listeners_.push_back(&listener);
  return UniqueGuard([this, listener = &listener] {
    std::lock_guard lock(lock_);
    if (auto it = std::find(listeners_.begin(), listeners_.end(), listener); it != listeners_.end()) {
      listeners_.erase(it);
    }
  });
}

Expected<> PhysicalWriteWatch::Watch(PhysicalRange range) {
  if (range.length == 0) return {};
  if (range.start >= size_) {
    return MakeError(kErrorInvalidArgument, fmt::format("watched range {:08X}+{:X} is outside guest physical memory",
                                                        range.start, range.length));
  }
  const uint64_t end = std::min<uint64_t>(uint64_t{range.start} + range.length, size_);
  const uint64_t first_page = range.start / page_size_;
  const uint64_t end_page = (end + page_size_ - 1) / page_size_;
  std::lock_guard lock(lock_);
  // Protect each run of pages that is not watched yet. The bits are set first:
  // a fault on a page must find it watched once the handler gets the lock.
  uint64_t page = first_page;
  while (page < end_page) {
    if (TestPage(page)) {
      ++page;
      continue;
    }
    uint64_t run_end = page + 1;
    while (run_end < end_page && !TestPage(run_end)) ++run_end;
    SetPages(page, run_end, true);
    auto protected_run = memory_.ProtectReadOnly(window_base_ + static_cast<uint32_t>(page * page_size_),
                                                 (run_end - page) * page_size_);
    if (!protected_run) {
      SetPages(page, run_end, false);
      return protected_run;
    }
    page = run_end;
  }
  return {};
}

UniqueGuard PhysicalWriteWatch::AcquireLock() {
  lock_.lock();
  return UniqueGuard([this] { lock_.unlock(); });
}

Expected<> PhysicalWriteWatch::Unwatch(uint64_t first_page, uint64_t end_page) {
  // Clear the bits of the range and make the watched runs in it writable.
  uint64_t page = first_page;
  Expected<> result;
  while (page < end_page) {
    if (!TestPage(page)) {
      ++page;
      continue;
    }
    uint64_t run_end = page + 1;
    while (run_end < end_page && TestPage(run_end)) ++run_end;
    auto unprotected = memory_.Unprotect(window_base_ + static_cast<uint32_t>(page * page_size_),
                                         (run_end - page) * page_size_);
    if (unprotected) {
      SetPages(page, run_end, false);
    } else if (result) {
      result = unprotected;
    }
    page = run_end;
  }
  return result;
}

PhysicalWriteWatch::FaultResult PhysicalWriteWatch::HandleFault(uintptr_t host_address) {
  if (host_address < host_begin_ || host_address >= host_end_) return FaultResult::kNotOurs;
  const uint64_t page = (host_address - host_begin_) / page_size_;
  std::lock_guard lock(lock_);
  if (!TestPage(page)) {
    // Another thread may have made the page writable between this thread's
    // fault and the lock: run the access again, once. A second fault at the
    // same address is not a watch fault.
    if (t_retried_address == host_address) {
      t_retried_address = 0;
      return FaultResult::kNotOurs;
    }
    t_retried_address = host_address;
    return FaultResult::kRetry;
  }
  t_retried_address = 0;

  const PhysicalRange written{static_cast<uint32_t>(page * page_size_), static_cast<uint32_t>(page_size_)};
  // The pages no listener needs watched any more: the intersection of what
  // each returned, never less than the written page.
  uint64_t keep_begin = 0;
  uint64_t keep_end = size_;
  bool restricted = false;
  for (size_t i = 0; i < listeners_.size(); ++i) {
    const PhysicalRange answer = listeners_[i]->OnPhysicalWrite(written, false);
    if (answer.IsUnrestricted()) continue;
    restricted = true;
    keep_begin = std::max<uint64_t>(keep_begin, answer.start);
    keep_end = std::min<uint64_t>(keep_end, uint64_t{answer.start} + answer.length);
  }
  uint64_t first_page = page;
  uint64_t end_page = page + 1;
  if (restricted) {
    const uint64_t begin = (keep_begin + page_size_ - 1) / page_size_;
    const uint64_t end = keep_end / page_size_;
    if (begin <= page && end > page) {
      first_page = begin;
      end_page = end;
    }
  }
  if (auto unwatched = Unwatch(first_page, end_page); !unwatched || TestPage(page)) {
    // The written page is still protected: running the access again would
    // fault forever.
    return FaultResult::kNotOurs;
  }
  return FaultResult::kHandled;
}

}  // namespace qel::app
