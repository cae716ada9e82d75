#include "guest/kit/least_forms.h"

namespace corvale::guest::least {

void LogNotTranslated(u32 address, std::atomic<bool>& logged) {
  if (logged.exchange(true, std::memory_order_relaxed)) return;
  QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale: the routine at {:08X} is a least form; nothing done",
          address);
}

}  // namespace corvale::guest::least
