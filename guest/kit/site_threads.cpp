// The check of checked builds that a virtual call site is one thread's
// (VirtualCallSite in guest.h).
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "guest/kit/guest.h"

namespace corvale::guest::detail {

#if defined(QEL_GUEST_CHECKED_SITES)

u32 CallingThreadNumber() {
  static constinit std::atomic<u32> numbered{0};
  thread_local u32 number = 0;
  if (number == 0) number = numbered.fetch_add(1, std::memory_order_relaxed) + 1;
  return number;
}

void StopAtSiteOfAnotherThread(u32 owner, u32 caller) {
  std::fprintf(stderr,
               "corvale: a virtual call site is used by two threads (thread %u made its first call, thread %u calls "
               "now): a site is one thread's; declare it thread_local or give each thread its own\n",
               owner, caller);
  std::abort();
}

#endif

}  // namespace corvale::guest::detail
