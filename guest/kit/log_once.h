#pragma once

// Messages that guest code writes once per place: a routine that ran without
// doing its work, a value cut to its limit, a record refused. The first time
// a place is reached it logs through the core category; later visits cost
// one relaxed load.
//
//     GUEST_LOG_ONCE(kWarning, "corvale: a pose of {} bones is cut to {}", count, kMaxBones);
//
// A place that is one of many instances of a template logs once per instance.

#include <atomic>

#include "runtime/base/log.h"

namespace corvale::guest::detail {

// True the first time it is asked for `flag`.
inline bool FirstTime(std::atomic<bool>& flag) {
  return !flag.load(std::memory_order_relaxed) && !flag.exchange(true, std::memory_order_relaxed);
}

}  // namespace corvale::guest::detail

#define GUEST_LOG_ONCE(level, ...)                                                   \
  do {                                                                               \
    static std::atomic<bool> qel_logged_once{false};                                 \
    if (::corvale::guest::detail::FirstTime(qel_logged_once)) {                      \
      QEL_LOG(::qel::log::Core(), ::qel::log::level, __VA_ARGS__);                   \
    }                                                                                \
  } while (false)
