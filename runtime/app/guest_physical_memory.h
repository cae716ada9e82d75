#pragma once

#include <cstdint>
#include <memory>

#include "runtime/app/host_interfaces.h"
#include "runtime/ppc/guest_memory.h"

namespace qel::app {

// Guest physical memory: the 512 MiB that the GPU shares with the guest CPU.
// In guest memory it is one window: physical address P is the guest address
// window base + P.
inline constexpr uint64_t kPhysicalMemorySize = 0x20000000;
inline constexpr uint32_t kPhysicalWindowBase = 0xA0000000;

// Guest physical memory over the runtime's guest memory.
class GuestPhysicalMemory final : public IPhysicalMemory {
 public:
  // Fails unless the window is page-aligned and lies inside the guest space.
  static Expected<std::unique_ptr<GuestPhysicalMemory>> Create(ppc::GuestMemory& memory,
                                                               uint32_t window_base = kPhysicalWindowBase,
                                                               uint64_t size = kPhysicalMemorySize);

  uint32_t window_base() const { return window_base_; }

  uint64_t GetSize() const override { return size_; }
  bool Contains(PhysicalRange range) const override;
  Expected<const uint8_t*> GetReadView(PhysicalRange range) const override;
  Expected<uint8_t*> GetWriteView(PhysicalRange range) override;
  Expected<> StoreBE32(uint32_t address, uint32_t value) override;
  Expected<uint32_t> LoadBE32(uint32_t address) const override;

 private:
  GuestPhysicalMemory(ppc::GuestMemory& memory, uint32_t window_base, uint64_t size)
      : memory_(memory), window_base_(window_base), size_(size) {}
  Expected<uint8_t*> View(PhysicalRange range) const;

  ppc::GuestMemory& memory_;
  uint32_t window_base_;
  uint64_t size_;
};

}  // namespace qel::app
