#pragma once

// Guest memory as host code outside the translated title uses it: the heaps
// of the guest address space with the protection of their pages, views,
// read-only spans, copies and allocations, and the state of the calling guest
// thread (memory base, address space, stack bounds).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/base/utility.h"
#include "runtime/kernel/guest_region.h"
#include "runtime/ppc/guest_memory.h"

namespace qel::kernel {

// Protection bits of a page, as QueryProtect reports them.
enum PageProtect : uint32_t {
  kProtectNoAccess = 0,
  kProtectRead = 1,
  kProtectWrite = 2,
  kProtectReadWrite = kProtectRead | kProtectWrite,
};
// State bits of a page: every page of a heap is reserved; pages that the
// memory backs (all of them here, on first touch) are also committed.
enum PageState : uint32_t {
  kStateReserved = 1,
  kStateCommitted = 2,
};

inline constexpr uint32_t kHeapPageSize = 4096;

// A range of the guest address space with a page protection of its own
// (the heap's default, changed per page range by SetProtect) and, when it
// hands out blocks, the region it takes them from. Thread-safe.
class BaseHeap : NonCopyable {
 public:
  BaseHeap(uint32_t base, uint32_t size, uint32_t protect, GuestRegion* region);

  uint32_t base() const { return base_; }
  uint32_t size() const { return size_; }
  bool Contains(uint32_t address) const { return address - base_ < size_; }
  GuestRegion* region() const { return region_; }

  // The protection and state of the page holding `address`; false (nothing
  // written) outside the heap.
  bool QueryProtect(uint32_t address, uint32_t* protect, uint32_t* state) const;
  // Sets the protection of the pages that [address, address + size) touches,
  // clipped to the heap.
  void SetProtect(uint32_t address, uint32_t size, uint32_t protect);

 private:
  const uint32_t base_;
  const uint32_t size_;
  const uint32_t protect_;
  GuestRegion* const region_;
  mutable std::mutex lock_;
  std::map<uint32_t, uint32_t> pages_;  // page number -> protection, where it differs
};

// The heaps of the guest address space. Heaps do not overlap.
class GuestAddressSpace : NonCopyable {
 public:
  // Adds a heap; null when it would overlap one already there or is empty.
  BaseHeap* AddHeap(uint32_t base, uint32_t size, uint32_t protect, GuestRegion* region = nullptr);
  // The heap holding `address`, or null.
  BaseHeap* LookupHeap(uint32_t address) const;

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<BaseHeap>> heaps_;
};

// Guest memory with the address space's page protection.
class GuestMemory {
 public:
  GuestMemory(ppc::GuestMemory& memory, GuestAddressSpace& space) : memory_(memory), space_(space) {}

  uint8_t* base() const { return memory_.base(); }
  GuestAddressSpace& address_space() const { return space_; }

  // The host address of a guest address (no check).
  uint8_t* GetView(uint32_t address) const { return memory_.Translate(address); }
  // The bytes [address, address + size) when every page they touch is
  // readable and committed; empty otherwise (and for a range past the top).
  std::span<const uint8_t> GetReadOnlySpan(uint32_t address, uint32_t size) const;
  // Copies bytes into guest memory; fails, writing nothing, unless every page
  // they touch is writable.
  Expected<> CopyTo(uint32_t address, std::span<const uint8_t> bytes);
  // A block of `size` bytes at a multiple of `alignment` from the heap that
  // holds the guest address `heap`, its pages given `protect`.
  Expected<uint32_t> Allocate(uint32_t size, uint32_t alignment, uint32_t protect, uint32_t heap);

  // Whether every page of [address, address + size) has all `protect` bits
  // and is committed; false for an empty range or one past the top.
  bool RangeHas(uint32_t address, uint32_t size, uint32_t protect) const;

 private:
  ppc::GuestMemory& memory_;
  GuestAddressSpace& space_;
};

// The state of the calling guest thread. Kernel threads have one while they
// run guest code; any other host thread that runs guest code binds its own.
struct ThreadState {
  uint8_t* memory_base = nullptr;
  GuestMemory* memory = nullptr;
  GuestAddressSpace* address_space = nullptr;
  // The thread's guest stack: [stack_low, stack_high).
  uint32_t stack_low = 0;
  uint32_t stack_high = 0;

  // The calling thread's state, or null when it has none.
  static ThreadState* Get();
  // Binds a state to the calling thread (null: none); returns the one before.
  static ThreadState* Bind(ThreadState* state);
};

}  // namespace qel::kernel
