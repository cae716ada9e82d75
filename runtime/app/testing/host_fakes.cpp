/*
 * Backs the host service interfaces with plain containers, so that a test can drive them and look
 * at what happened. Memory accesses pass one bounds check before they touch the buffer, and words
 * are byte-swapped on the way in and out. The write watch and the interrupts each keep their
 * records under a lock of their own and hand out copies, so a test can look while other threads
 * add more.
 */
#include "runtime/app/testing/host_fakes.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <fmt/format.h>
#include <thread>

namespace qel::app::testing {

bool FakePhysicalMemory::Contains(PhysicalRange range) const {
  // The sum is made in 64 bits so that a range near the top of the address space cannot wrap:
  // 0xFFFFFFFC + 8 gives 0x100000004, not 4. An empty range that starts right at the end counts as
  // inside.
  return uint64_t{range.start} + range.length <= bytes_.size();
}

Expected<const uint8_t*> FakePhysicalMemory::GetReadView(PhysicalRange range) const {
  if (!Contains(range)) return MakeError(kErrorInvalidArgument, "outside fake physical memory");
  return bytes_.data() + range.start;
}

Expected<uint8_t*> FakePhysicalMemory::GetWriteView(PhysicalRange range) {
  if (!Contains(range)) return MakeError(kErrorInvalidArgument, "outside fake physical memory");
  return bytes_.data() + range.start;
}

Expected<> FakePhysicalMemory::StoreBE32(uint32_t address, uint32_t value) {
  auto view = GetWriteView({address, 4});
  if (!view) return std::unexpected(view.error());
  // On a little-endian host, 0x11223344 ends up as the bytes 11 22 33 44 in address order.
  const uint32_t guest = std::byteswap(value);
  // Aligned words are stored whole, as the hardware does, so a thread that
  // polls a word while another writes it never sees half of the write.
  if (address % 4 == 0) {
    std::atomic_ref(*reinterpret_cast<uint32_t*>(*view)).store(guest, std::memory_order_release);
  } else {
    std::memcpy(*view, &guest, 4);
  }
  return {};
}

Expected<uint32_t> FakePhysicalMemory::LoadBE32(uint32_t address) const {
  auto view = GetReadView({address, 4});
  if (!view) return std::unexpected(view.error());
  uint32_t guest;
  if (address % 4 == 0) {
    // Pairs with the release store in StoreBE32: a thread that sees the new word also sees what
    // the writer stored before it. The const_cast is there for atomic_ref; nothing is written.
    guest = std::atomic_ref(*reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(*view))).load(std::memory_order_acquire);
  } else {
    std::memcpy(&guest, *view, 4);
  }
  return std::byteswap(guest);
}

UniqueGuard FakeWriteWatch::RegisterListener(IPhysicalWriteListener& listener) {
  std::lock_guard lock(lock_);
  listeners_.push_back(&listener);
  // The guard holds plain pointers to the watch and the listener, so it must be released while the
  // watch still exists.
  return UniqueGuard([this, listener = &listener] {
    std::lock_guard lock(lock_);
    std::erase(listeners_, listener);
  });
}

Expected<> FakeWriteWatch::Watch(PhysicalRange range) {
  std::lock_guard lock(lock_);
  watched_.push_back(range);
  return {};
}

UniqueGuard FakeWriteWatch::AcquireLock() {
  // Locked by hand because the hold outlasts this call. The mutex is recursive, so the holder can
  // still call the other methods, but the guard must be released on the thread that took it.
  lock_.lock();
  return UniqueGuard([this] { lock_.unlock(); });
}

std::vector<PhysicalRange> FakeWriteWatch::SimulateWrite(PhysicalRange range, bool exact) {
  std::lock_guard lock(lock_);
  std::vector<PhysicalRange> answers;
  // Goes by index and reads the size anew at each step: a listener may register another from
  // inside its callback, which can move the vector's storage and would break iterators.
  for (size_t i = 0; i < listeners_.size(); ++i) answers.push_back(listeners_[i]->OnPhysicalWrite(range, exact));
  return answers;
}

std::vector<PhysicalRange> FakeWriteWatch::watched() const {
  std::lock_guard lock(lock_);
  return watched_;
}

size_t FakeWriteWatch::listener_count() const {
  std::lock_guard lock(lock_);
  return listeners_.size();
}

void FakeGuestInterrupts::Refuse(std::string message) {
  std::lock_guard lock(lock_);
  refusal_ = std::move(message);
}

Expected<> FakeGuestInterrupts::Deliver(uint32_t source, uint32_t cpu) {
  std::lock_guard lock(lock_);
  // A refused delivery is not recorded.
  if (!refusal_.empty()) return MakeError(kErrorFailed, refusal_);
  deliveries_.push_back({source, cpu});
  return {};
}

Expected<UniqueGuard> FakeGuestInterrupts::StartThread(std::string_view name, std::move_only_function<void()> body) {
  {
    std::lock_guard lock(lock_);
    thread_names_.emplace_back(name);
  }
  std::thread thread(std::move(body));
  // Releasing the guard joins the thread and so blocks until the body returns; whatever makes the
  // body stop has to happen first.
  return UniqueGuard([thread = std::move(thread)]() mutable { thread.join(); });
}

std::vector<FakeGuestInterrupts::Delivery> FakeGuestInterrupts::deliveries() const {
  std::lock_guard lock(lock_);
  return deliveries_;
}

std::vector<std::string> FakeGuestInterrupts::thread_names() const {
  std::lock_guard lock(lock_);
  return thread_names_;
}

}  // namespace qel::app::testing
