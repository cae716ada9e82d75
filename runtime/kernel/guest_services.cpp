/*
 * Checks guest ranges page by page before host code gets a span or copies bytes in. GuestMemory
 * finds the heap that holds each page, asks it for the page's bits and translates the address only
 * when every page passes. Allocation goes the other way: the heap's region yields a block, then
 * the heap records the protection of its pages. The thread state stands apart, as one pointer per
 * host thread.
 */
#include "runtime/kernel/guest_services.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace qel::kernel {

namespace {
thread_local ThreadState* t_thread_state = nullptr;

// In 64 bits a range past the top shows as a value above 0xFFFFFFFF: 0xFFFFFFFF with size 2 gives
// 0x100000000. The size must not be 0, so callers test that first.
uint64_t LastByte(uint32_t address, uint32_t size) { return uint64_t{address} + size - 1; }
}  // namespace

BaseHeap::BaseHeap(uint32_t base, uint32_t size, uint32_t protect, GuestRegion* region)
    : base_(base), size_(size), protect_(protect), region_(region) {}

bool BaseHeap::QueryProtect(uint32_t address, uint32_t* protect, uint32_t* state) const {
  if (!Contains(address)) return false;
  uint32_t value = protect_;
  {
    std::lock_guard lock(lock_);
    // The map holds only pages that differ from the heap's default; a page without an entry keeps
    // protect_.
    if (auto it = pages_.find(address / kHeapPageSize); it != pages_.end()) value = it->second;
  }
  if (protect != nullptr) *protect = value;
  if (state != nullptr) *state = kStateReserved | kStateCommitted;
  return true;
}

void BaseHeap::SetProtect(uint32_t address, uint32_t size, uint32_t protect) {
  if (size == 0) return;
  const uint64_t first = std::max<uint64_t>(address, base_);
  // Clipping keeps page entries inside the heap; a range wholly outside leaves first above last
  // and changes nothing.
  const uint64_t last = std::min<uint64_t>(LastByte(address, size), uint64_t{base_} + size_ - 1);
  if (first > last) return;
  std::lock_guard lock(lock_);
  for (uint64_t page = first / kHeapPageSize; page <= last / kHeapPageSize; ++page) {
    if (protect == protect_) {
      pages_.erase(static_cast<uint32_t>(page));
    } else {
      pages_[static_cast<uint32_t>(page)] = protect;
    }
  }
}

BaseHeap* GuestAddressSpace::AddHeap(uint32_t base, uint32_t size, uint32_t protect, GuestRegion* region) {
  if (size == 0 || LastByte(base, size) > 0xFFFFFFFF) return nullptr;
  std::lock_guard lock(lock_);
  for (const auto& heap : heaps_) {
    // Both ranges are half-open, so a heap may start exactly where another ends.
    if (base < uint64_t{heap->base()} + heap->size() && heap->base() < uint64_t{base} + size) return nullptr;
  }
  heaps_.push_back(std::make_unique<BaseHeap>(base, size, protect, region));
  return heaps_.back().get();
}

BaseHeap* GuestAddressSpace::LookupHeap(uint32_t address) const {
  std::lock_guard lock(lock_);
  for (const auto& heap : heaps_) {
    if (heap->Contains(address)) return heap.get();
  }
  return nullptr;
}

bool GuestMemory::RangeHas(uint32_t address, uint32_t size, uint32_t protect) const {
  if (size == 0 || LastByte(address, size) > 0xFFFFFFFF) return false;
  const uint64_t last = LastByte(address, size);
  for (uint64_t page = address / kHeapPageSize; page <= last / kHeapPageSize; ++page) {
    // The first probe is the address itself, not its page start, which may lie before the heap.
    // For 0x1FF8 and 16 bytes the probes are 0x1FF8 and 0x2000.
    const uint32_t at = std::max<uint32_t>(address, static_cast<uint32_t>(page * kHeapPageSize));
    const BaseHeap* heap = space_.LookupHeap(at);
    uint32_t page_protect = 0;
    uint32_t state = 0;
    if (heap == nullptr || !heap->QueryProtect(at, &page_protect, &state)) return false;
    if ((page_protect & protect) != protect || (state & kStateCommitted) == 0) return false;
  }
  return true;
}

std::span<const uint8_t> GuestMemory::GetReadOnlySpan(uint32_t address, uint32_t size) const {
  if (!RangeHas(address, size, kProtectRead)) return {};
  return {memory_.Translate(address), size};
}

Expected<> GuestMemory::CopyTo(uint32_t address, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() > 0xFFFFFFFF || !RangeHas(address, static_cast<uint32_t>(bytes.size()), kProtectWrite)) {
    return MakeError(kErrorInvalidArgument,
                      fmt::format("guest memory: {} bytes at {:08X} are not writable", bytes.size(), address));
  }
  std::memcpy(memory_.Translate(address), bytes.data(), bytes.size());
  return {};
}

Expected<uint32_t> GuestMemory::Allocate(uint32_t size, uint32_t alignment, uint32_t protect, uint32_t heap) {
  BaseHeap* owner = space_.LookupHeap(heap);
  if (owner == nullptr || owner->region() == nullptr) {
    return MakeError(kErrorInvalidArgument, fmt::format("guest memory: no heap to allocate from at {:08X}", heap));
  }
  const uint32_t block = owner->region()->Allocate(size, alignment);
  if (block == 0) {
    return MakeError(kErrorFailed,
                      fmt::format("guest memory: no block of {:#x} bytes in the heap at {:08X}", size, owner->base()));
  }
  // A request for 0 bytes still got a block, and SetProtect ignores size 0, so at least one byte
  // is passed.
  owner->SetProtect(block, std::max<uint32_t>(size, 1), protect);
  return block;
}

ThreadState* ThreadState::Get() { return t_thread_state; }

// Returning the previous state lets a caller put it back after a nested binding.
ThreadState* ThreadState::Bind(ThreadState* state) { return std::exchange(t_thread_state, state); }

}  // namespace qel::kernel
