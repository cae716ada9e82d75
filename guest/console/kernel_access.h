#pragma once

#include <cstdlib>
#include <string>

#include "guest/kit/kit.h"
#include "runtime/base/log.h"
#include "runtime/kernel/kernel.h"

namespace corvale::guest::console {

// The stand-ins work over the runtime's kernel objects.
using namespace qel::kernel;
namespace log = qel::log;
namespace kernel = qel::kernel;

inline log::LogCategory& PlatformLog() {
  static log::LogCategory category("kernel.platform", "Platform-library stand-ins");
  return category;
}

// The kernel the stand-ins work with. Running guest code before the runtime
// has created one is a fault of the host program, not of the guest.
inline Kernel& TheKernel() {
  Kernel* kernel = ActiveKernel();
  if (kernel == nullptr) {
    QEL_LOG(PlatformLog(), log::kError, "kernel: a platform call was made with no kernel running");
    std::abort();
  }
  return *kernel;
}

// A NUL-terminated narrow text in guest memory.
inline std::string GuestText(const corvale::guest::Guest& g, corvale::guest::u32 address) {
  if (address == 0) return {};
  return std::string(reinterpret_cast<const char*>(g.Host(address)));
}

}  // namespace corvale::guest::console
