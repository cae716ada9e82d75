#pragma once

// Waiting for a 32-bit word to change, and a one-shot signal built on it.
//
// The program's one waiting primitive: on Windows the system's wait on an
// address, elsewhere a table of mutex-and-condition-variable buckets keyed by
// the word's address. It stands in for std::atomic::wait /
// notify, std::binary_semaphore and std::barrier, whose fallback in some
// standard libraries (those without a futex underneath) can lose a wake-up and
// hang for good.
//
// std::stop_callback shares the fault: its teardown, while the stop request
// runs it on another thread, waits on such a semaphore. The waits of
// std::condition_variable_any that take a stop token register one, so a
// thread that a stop must wake waits instead on a plain condition variable
// for a flag (or the token) that it checks under the lock, and the stopper,
// after setting it, takes that lock and notifies. A bare stop_requested()
// check and a request_stop() with no callback registered are safe.

#include <atomic>
#include <cstdint>

namespace qel {

// Blocks while `word` holds `value`; returns at once when it does not. May
// return early when another word that shares the bucket changes: callers
// check their condition again, as with any wait.
void WaitWhileEqual(const std::atomic<uint32_t>& word, uint32_t value);

// The same for a plain word that every thread reads and writes through
// std::atomic_ref (guest memory, for one).
void WaitWhileEqual(uint32_t* word, uint32_t value);

// Wakes every thread waiting on the word at `address`. Call it after the store
// that changes the word. The word itself is never read, so the waiter may
// already have returned and freed it.
void WakeAll(const void* address);

// A one-shot signal: Wait blocks until Set has been called once. The setter
// may still be inside Set when the waiter returns and destroys the signal.
class Signal {
 public:
  void Set();
  void Wait() const;
  bool IsSet() const { return state_.load(std::memory_order_acquire) != 0; }

 private:
  std::atomic<uint32_t> state_{0};
};

}  // namespace qel
