#include "runtime/base/fault_handlers.h"

#include <windows.h>

#include <fmt/format.h>

namespace qel {
namespace {

constexpr int kMaxHandlers = 8;
AccessFaultHandler g_handlers[kMaxHandlers] = {};
PVOID g_registrations[kMaxHandlers] = {};

// One vectored handler per installed handler, so that each keeps its place in
// the system's list: a handler installed later runs first, as with signals.
template <int kSlot>
LONG CALLBACK OnException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const bool write = record->ExceptionInformation[0] == 1;
  const auto address = static_cast<uintptr_t>(record->ExceptionInformation[1]);
  AccessFaultHandler handler = g_handlers[kSlot];
  return handler && handler(address, write) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

template <int... kSlots>
constexpr PVECTORED_EXCEPTION_HANDLER kEntries[] = {&OnException<kSlots>...};
constexpr auto& kSlotEntries = kEntries<0, 1, 2, 3, 4, 5, 6, 7>;

}  // namespace

Expected<> InstallFaultHandler(AccessFaultHandler handler, std::string_view what) {
  for (int slot = 0; slot < kMaxHandlers; ++slot) {
    if (g_handlers[slot] == handler) return {};
    if (g_handlers[slot] != nullptr) continue;
    g_handlers[slot] = handler;
    g_registrations[slot] = ::AddVectoredExceptionHandler(1, kSlotEntries[slot]);
    if (!g_registrations[slot]) {
      g_handlers[slot] = nullptr;
      return MakeError(kErrorFailed, fmt::format("cannot install the {}: the system refused it", what));
    }
    return {};
  }
  return MakeError(kErrorFailed, fmt::format("cannot install the {}: no room for another handler", what));
}

}  // namespace qel
