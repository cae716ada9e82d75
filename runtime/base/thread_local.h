#pragma once

// Objects of each thread's own whose type has a destructor.

#include <atomic>
#include <memory>

#include "runtime/base/utility.h"

namespace qel::platform {

namespace detail {

// A key to a value of each thread's own, made at its first use; when a
// thread ends, `destroy` is called with the thread's value, if it set one
// (again, a few rounds over, for values set by the calls of the last round).
// Keys are never given back.
class ThreadKey {
 public:
  constexpr explicit ThreadKey(void (*destroy)(void*)) : destroy_(destroy) {}
  void* Get();
  void Set(void* value);

 private:
  static constexpr unsigned kNone = ~0u;
  unsigned Key();

  void (*destroy_)(void*);
  std::atomic<unsigned> key_{kNone};
};

}  // namespace detail

// An object of each thread's own, made at the thread's first Get and
// destroyed when the thread ends. A thread-local variable of a type with a
// destructor is not used: the Windows compiler keeps a thread's thread-local
// variables in a block of the heap that it frees before their destructors
// run, which then read and write freed memory. The thread's key, here, hands
// the object itself to its destruction. The main thread's object is left to
// the process's end. Constant-initialized (declare it constinit), so usable
// from any static's initialization and never destroyed itself.
template <typename T>
class ThreadLocal : NonCopyable {
 public:
  constexpr ThreadLocal() : key_(&Destroy) {}

  T& Get() {
    if (void* held = key_.Get()) return *static_cast<T*>(held);
    auto made = std::make_unique<T>();
    key_.Set(made.get());
    return *made.release();
  }

 private:
  static void Destroy(void* held) { delete static_cast<T*>(held); }

  detail::ThreadKey key_;
};

}  // namespace qel::platform
