#pragma once

// Fault handlers that take the faults of their own memory and hand every
// other fault on to the handler installed before them.

#include <signal.h>

#include <string_view>

#include "runtime/base/error.h"

namespace qel {

// Installs `handler` for SIGSEGV (with its fault information, nested faults
// allowed, on the alternate stack when there is one) and keeps the handler it
// replaces in `previous`. "cannot install the {what}: {reason}" on failure.
Expected<> InstallFaultHandler(void (*handler)(int, siginfo_t*, void*), struct sigaction& previous,
                               std::string_view what);

// Calls the handler `previous` describes with the fault. Without one (the
// default action), restores the default action: returning from the handler
// then runs the faulting access again, which ends the process as it would
// have. Async-signal-safe.
void ChainToPreviousHandler(const struct sigaction& previous, int signal, siginfo_t* info, void* context);

}  // namespace qel
