#pragma once

// Fault handlers that take the faults of their own memory and hand every
// other fault on to the handler installed before them: signal handlers on
// POSIX systems, vectored exception handlers on Windows.

#include <cstdint>
#include <string_view>

#if !defined(_WIN32)
#include <signal.h>
#endif

#include "runtime/base/error.h"

namespace qel {

#if defined(_WIN32)

// A handler of access faults (a read or write of a page its protection
// refuses, or of no page at all): true when the fault was its own and the
// access is to run again; false hands it on to the next handler, and in the
// end to the system, which ends the process as it would have.
using AccessFaultHandler = bool (*)(uintptr_t address, bool write);

// Adds `handler` in front of the process's vectored exception handlers.
// "cannot install the {what}: {reason}" on failure.
Expected<> InstallFaultHandler(AccessFaultHandler handler, std::string_view what);

#else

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

#endif

}  // namespace qel
