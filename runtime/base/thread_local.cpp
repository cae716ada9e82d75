// Thread keys: POSIX threads' own, which mingw-w64 has too.
#include "runtime/base/thread_local.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace qel::platform::detail {

static_assert(sizeof(pthread_key_t) <= sizeof(unsigned), "a thread key fits the key's field");

unsigned ThreadKey::Key() {
  unsigned key = key_.load(std::memory_order_acquire);
  if (key != kNone) return key;
  pthread_key_t made;
  if (::pthread_key_create(&made, destroy_) != 0) {
    std::fputs("qel: the system has no thread key left\n", stderr);
    std::abort();
  }
  // Two threads that make the key at once: the first one's stands.
  if (key_.compare_exchange_strong(key, static_cast<unsigned>(made), std::memory_order_acq_rel)) {
    return static_cast<unsigned>(made);
  }
  ::pthread_key_delete(made);
  return key;
}

void* ThreadKey::Get() { return ::pthread_getspecific(static_cast<pthread_key_t>(Key())); }

void ThreadKey::Set(void* value) { ::pthread_setspecific(static_cast<pthread_key_t>(Key()), value); }

}  // namespace qel::platform::detail
