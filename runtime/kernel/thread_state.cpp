/*
 * Keeps the state of each thread in thread-local storage and implements recursive locks on records
 * in guest memory. A thread takes a section by swapping its id into the owner word, sleeps on that
 * word while another id is there, and on its last leave zeroes the word and wakes the sleepers.
 * Threads share only the id counter and the guest records.
 */
#include "runtime/kernel/thread_state.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "runtime/base/log.h"
#include "runtime/base/wait.h"

namespace qel::kernel {
namespace {

log::LogCategory g_log("kernel.sync", "Guest critical sections");

struct ThreadState {
  uint32_t id = 0;
  uint32_t last_error = 0;
  int32_t priority = 0;
  uint32_t processor = 0;
  detail::GuestThread* guest = nullptr;
};

thread_local ThreadState t_state;
std::atomic<uint32_t> g_next_id{1};

// Field offsets of a critical-section record.
constexpr uint32_t kOwnerOffset = 0;
constexpr uint32_t kRecursionOffset = 4;

uint32_t* OwnerAddress(uint8_t* base, uint32_t section) {
  return reinterpret_cast<uint32_t*>(base + section + kOwnerOffset);
}

// An atomic_ref needs its word aligned to 4 bytes, so enter and leave call IsAligned before they
// come here.
std::atomic_ref<uint32_t> OwnerWord(uint8_t* base, uint32_t section) {
  return std::atomic_ref<uint32_t>(*OwnerAddress(base, section));
}

// The words hold big-endian values; comparisons work on the raw bits.
uint32_t ToGuest(uint32_t value) { return std::byteswap(value); }

bool IsAligned(uint32_t section) {
  if ((section & 3) == 0) return true;
  QEL_LOG(g_log, log::kError, "kernel: critical section {:08X} is not 4-byte aligned; ignored", section);
  return false;
}

// Plain memory access is enough for the count, because only the owner reads or writes it, between
// taking and releasing the owner word.
int32_t ReadRecursion(const uint8_t* base, uint32_t section) {
  uint32_t raw;
  std::memcpy(&raw, base + section + kRecursionOffset, 4);
  return static_cast<int32_t>(std::byteswap(raw));
}

void WriteRecursion(uint8_t* base, uint32_t section, int32_t count) {
  const uint32_t raw = std::byteswap(static_cast<uint32_t>(count));
  std::memcpy(base + section + kRecursionOffset, &raw, 4);
}

}  // namespace

uint32_t CurrentThreadId() {
  if (t_state.id == 0) t_state.id = detail::AllocateThreadId();
  return t_state.id;
}

uint32_t GetLastError() { return t_state.last_error; }
void SetLastError(uint32_t code) { t_state.last_error = code; }

namespace detail {

void BindCurrentThread(GuestThread* thread, uint32_t id) {
  t_state.guest = thread;
  t_state.id = id;
}

GuestThread* CurrentGuestThread() { return t_state.guest; }

uint32_t AllocateThreadId() {
  uint32_t id;
  do {
    // The counter wraps from 0xFFFFFFFF to 0, and the loop steps over both. Relaxed order will do,
    // as nothing else is published through the counter.
    id = g_next_id.fetch_add(1, std::memory_order_relaxed);
  } while (id == 0 || id == 0xFFFFFFFF);
  return id;
}

int32_t& HostThreadPriority() { return t_state.priority; }
uint32_t& HostThreadProcessor() { return t_state.processor; }

}  // namespace detail

void InitializeCriticalSection(uint8_t* base, uint32_t section) {
  std::memset(base + section, 0, kCriticalSectionSize);
}

void EnterCriticalSection(uint8_t* base, uint32_t section) {
  if (!IsAligned(section)) return;
  const uint32_t me = ToGuest(CurrentThreadId());
  std::atomic_ref<uint32_t> owner = OwnerWord(base, section);
  // A relaxed load cannot mislead here: only this thread stores its own id, so finding it means
  // the section is already held.
  if (owner.load(std::memory_order_relaxed) == me) {
    WriteRecursion(base, section, ReadRecursion(base, section) + 1);
    return;
  }
  uint32_t seen = 0;
  while (!owner.compare_exchange_weak(seen, me, std::memory_order_acquire, std::memory_order_relaxed)) {
    // The weak exchange may fail although the word is 0; then there is no owner to wait for and
    // the loop just tries again.
    if (seen != 0) WaitWhileEqual(OwnerAddress(base, section), seen);
    // A failed exchange leaves the value it found in seen, and the next try must again expect a
    // free section.
    seen = 0;
  }
  WriteRecursion(base, section, 1);
}

void LeaveCriticalSection(uint8_t* base, uint32_t section) {
  if (!IsAligned(section)) return;
  const uint32_t id = CurrentThreadId();
  std::atomic_ref<uint32_t> owner = OwnerWord(base, section);
  if (owner.load(std::memory_order_relaxed) != ToGuest(id)) {
    QEL_LOG(g_log, log::kWarning, "kernel: thread {} left critical section {:08X}, which it does not own", id,
            section);
    return;
  }
  const int32_t count = ReadRecursion(base, section) - 1;
  // Written before the owner word is released, so that it cannot overwrite the 1 that the next
  // owner stores. After two enters, the first leave writes 1 and keeps the section; the second
  // writes 0 and goes on to free it.
  WriteRecursion(base, section, count > 0 ? count : 0);
  if (count > 0) return;
  owner.store(0, std::memory_order_release);
  WakeAll(OwnerAddress(base, section));
}

}  // namespace qel::kernel
