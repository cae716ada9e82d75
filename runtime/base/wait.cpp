#include "runtime/base/wait.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "runtime/base/platform.h"
#endif

namespace qel {

#ifdef _WIN32

// Windows' own wait on an address. (The C library's condition variables under
// mingw-w64 lost a wake-up now and then in the stress tests, under wine.)

void WaitWhileEqual(const std::atomic<uint32_t>& word, uint32_t value) {
  while (word.load(std::memory_order_acquire) == value) {
    ::WaitOnAddress(const_cast<std::atomic<uint32_t>*>(&word), &value, sizeof(value), INFINITE);
  }
}

void WaitWhileEqual(uint32_t* word, uint32_t value) {
  std::atomic_ref<uint32_t> ref(*word);
  while (ref.load(std::memory_order_acquire) == value) ::WaitOnAddress(word, &value, sizeof(value), INFINITE);
}

// The address is only a key to the system: nothing is read there.
void WakeAll(const void* address) { ::WakeByAddressAll(const_cast<void*>(address)); }

#else

namespace {

struct alignas(64) Bucket {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<uint32_t> waiters{0};
};

constexpr size_t kBucketBits = 6;
Bucket g_buckets[size_t{1} << kBucketBits];

Bucket& BucketFor(const void* address) {
  const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address) >> 2);
  return g_buckets[(key * 0x9E3779B97F4A7C15ull) >> (64 - kBucketBits)];
}

// The waiter counts itself in before it reads the word, and the waker reads the
// count after its store (a full fence between), so one of them always sees the
// other: either the waiter sees the new value, or the waker sees the waiter and
// takes the bucket's lock, which the waiter holds from its read until it sleeps.
template <typename Load>
void Wait(const void* address, Load load, uint32_t value) {
  Bucket& bucket = BucketFor(address);
  bucket.waiters.fetch_add(1, std::memory_order_seq_cst);
  platform::SyncMemory();
  {
    std::unique_lock lock(bucket.lock);
    while (load() == value) bucket.changed.wait(lock);
  }
  bucket.waiters.fetch_sub(1, std::memory_order_release);
}

}  // namespace

void WaitWhileEqual(const std::atomic<uint32_t>& word, uint32_t value) {
  if (word.load(std::memory_order_acquire) != value) return;
  Wait(&word, [&] { return word.load(std::memory_order_seq_cst); }, value);
}

void WaitWhileEqual(uint32_t* word, uint32_t value) {
  std::atomic_ref<uint32_t> ref(*word);
  if (ref.load(std::memory_order_acquire) != value) return;
  Wait(word, [&] { return ref.load(std::memory_order_seq_cst); }, value);
}

void WakeAll(const void* address) {
  Bucket& bucket = BucketFor(address);
  platform::SyncMemory();
  if (bucket.waiters.load(std::memory_order_relaxed) == 0) return;
  { std::lock_guard lock(bucket.lock); }
  bucket.changed.notify_all();
}

#endif  // _WIN32

void Signal::Set() {
  state_.store(1, std::memory_order_release);
  WakeAll(&state_);
}

void Signal::Wait() const {
  while (!IsSet()) WaitWhileEqual(state_, 0);
}

}  // namespace qel
