/*
 * Installs a SIGSEGV handler and passes on the faults it doesn't take. The `previous` that
 * InstallFaultHandler fills is what ChainToPreviousHandler later needs.
 */
#include "runtime/base/fault_handlers.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace qel {

Expected<> InstallFaultHandler(void (*handler)(int, siginfo_t*, void*), struct sigaction& previous,
                               std::string_view what) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  struct sigaction replaced {};
  if (sigaction(SIGSEGV, &action, &replaced) != 0) {
    // Saved first, because formatting the message may change errno.
    const int error = errno;
    return MakeError(kErrorFailed, fmt::format("cannot install the {}: {}", what, std::strerror(error)),
                     static_cast<uint32_t>(error));
  }
  previous = replaced;
  return {};
}

void ChainToPreviousHandler(const struct sigaction& previous, int signal, siginfo_t* info, void* context) {
  // SA_SIGINFO decides which of the two handler members is valid, so it is tested before either is
  // read.
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // An ignored signal (SIG_IGN) and a null sa_sigaction end here too, not only SIG_DFL.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
}

}  // namespace qel
