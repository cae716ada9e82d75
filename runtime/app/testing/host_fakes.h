#pragma once

// Stand-ins for the host services, for driver tests that need no guest memory
// reservation, fault handler or interrupt thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/app/graphics_system.h"
#include "runtime/app/host_interfaces.h"

namespace qel::app::testing {

// Physical memory in an ordinary buffer (zero-filled).
class FakePhysicalMemory final : public IPhysicalMemory {
 public:
  explicit FakePhysicalMemory(uint64_t size = 16 << 20) : bytes_(size) {}

  uint8_t* data() { return bytes_.data(); }

  uint64_t GetSize() const override { return bytes_.size(); }
  bool Contains(PhysicalRange range) const override;
  Expected<const uint8_t*> GetReadView(PhysicalRange range) const override;
  Expected<uint8_t*> GetWriteView(PhysicalRange range) override;
  Expected<> StoreBE32(uint32_t address, uint32_t value) override;
  Expected<uint32_t> LoadBE32(uint32_t address) const override;

 private:
  std::vector<uint8_t> bytes_;
};

// A write watch without page protection: it records what is watched, and a
// test reports writes with SimulateWrite.
class FakeWriteWatch final : public IPhysicalWriteWatch {
 public:
  UniqueGuard RegisterListener(IPhysicalWriteListener& listener) override;
  Expected<> Watch(PhysicalRange range) override;
  UniqueGuard AcquireLock() override;

  // Calls every listener under the lock, as a guest write would, and returns
  // their answers in registration order.
  std::vector<PhysicalRange> SimulateWrite(PhysicalRange range, bool exact = false);

  std::vector<PhysicalRange> watched() const;
  size_t listener_count() const;

 private:
  mutable std::recursive_mutex lock_;
  std::vector<IPhysicalWriteListener*> listeners_;
  std::vector<PhysicalRange> watched_;
};

// Records deliveries; starts real threads.
class FakeGuestInterrupts final : public IGuestInterrupts {
 public:
  struct Delivery {
    uint32_t source;
    uint32_t cpu;
    friend bool operator==(const Delivery&, const Delivery&) = default;
  };

  // Deliveries fail with this message while it is not empty.
  void Refuse(std::string message);

  Expected<> Deliver(uint32_t source, uint32_t cpu) override;
  Expected<UniqueGuard> StartThread(std::string_view name, std::move_only_function<void()> body) override;

  std::vector<Delivery> deliveries() const;
  std::vector<std::string> thread_names() const;

 private:
  mutable std::mutex lock_;
  std::string refusal_;
  std::vector<Delivery> deliveries_;
  std::vector<std::string> thread_names_;
};

class FakeGraphicsSystem final : public gpu::IGraphicsSystem {
 public:
  gpu::GraphicsSettings& GetSettings() override { return settings; }
  gpu::GraphicsSettings settings;
};

}  // namespace qel::app::testing
