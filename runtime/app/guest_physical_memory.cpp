#include "runtime/app/guest_physical_memory.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <fmt/format.h>

#include "os/memory.h"

namespace qel::app {

Expected<std::unique_ptr<GuestPhysicalMemory>> GuestPhysicalMemory::Create(ppc::GuestMemory& memory,
                                                                           uint32_t window_base, uint64_t size) {
  const uint64_t page = static_cast<uint64_t>(corvale::os::PageSize());
  if (size == 0 || window_base % page != 0 || size % page != 0 ||
      uint64_t{window_base} + size > ppc::GuestMemory::kSpaceSize) {
    return MakeError(kErrorInvalidArgument,
                     fmt::format("physical memory window {:08X}+{:X} is not page-aligned inside the guest space",
                                 window_base, size));
  }
  return std::unique_ptr<GuestPhysicalMemory>(new GuestPhysicalMemory(memory, window_base, size));
}

bool GuestPhysicalMemory::Contains(PhysicalRange range) const {
  return uint64_t{range.start} + range.length <= size_;
}

Expected<uint8_t*> GuestPhysicalMemory::View(PhysicalRange range) const {
  if (!Contains(range)) {
    return MakeError(kErrorInvalidArgument, fmt::format("physical range {:08X}+{:X} is outside guest physical memory",
                                                        range.start, range.length));
  }
  return memory_.Translate(window_base_ + range.start);
}

Expected<const uint8_t*> GuestPhysicalMemory::GetReadView(PhysicalRange range) const {
  auto view = View(range);
  if (!view) return std::unexpected(view.error());
  return *view;
}

Expected<uint8_t*> GuestPhysicalMemory::GetWriteView(PhysicalRange range) { return View(range); }

Expected<> GuestPhysicalMemory::StoreBE32(uint32_t address, uint32_t value) {
  auto view = View({address, 4});
  if (!view) return std::unexpected(view.error());
  const uint32_t guest = std::byteswap(value);
  // An aligned word is stored as a release: a guest thread that reads it
  // (a ring's read-pointer write-back) also sees what the GPU did before.
  if (reinterpret_cast<uintptr_t>(*view) % alignof(uint32_t) == 0) {
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(*view)).store(guest, std::memory_order_release);
  } else {
    std::memcpy(*view, &guest, 4);
  }
  return {};
}

Expected<uint32_t> GuestPhysicalMemory::LoadBE32(uint32_t address) const {
  auto view = View({address, 4});
  if (!view) return std::unexpected(view.error());
  uint32_t guest;
  std::memcpy(&guest, *view, 4);
  return std::byteswap(guest);
}

}  // namespace qel::app
