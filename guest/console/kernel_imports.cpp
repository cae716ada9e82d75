// The kernel imports of the title image that its core runtime calls, bound at
// their import thunks.
#include "guest/console/kernel_access.h"
#include "guest/console/platform.h"

namespace corvale::guest::console {

void RtlInitializeCriticalSection(Guest& g, u32 section) { kernel::InitializeCriticalSection(g.base, section); }

void RtlEnterCriticalSection(Guest& g, u32 section) { kernel::EnterCriticalSection(g.base, section); }

void RtlLeaveCriticalSection(Guest& g, u32 section) { kernel::LeaveCriticalSection(g.base, section); }

u32 XNotifyGetNext(Guest& g, u32 listener, u32 wanted_id, u32 id_out, u32 parameter_out) {
  // The title polls before its listener exists, with handle 0.
  if (listener == 0) return 0;
  u32 id = 0;
  u32 parameter = 0;
  if (!TheKernel().NextNotification(listener, wanted_id, id, parameter)) return 0;
  if (id_out != 0) g.Write<u32>(id_out, id);
  if (parameter_out != 0) g.Write<u32>(parameter_out, parameter);
  return 1;
}

GUEST_IMPORT(0x823B399C, XNotifyGetNext);
GUEST_IMPORT(0x823B3BDC, RtlInitializeCriticalSection);
GUEST_IMPORT(0x823B3BEC, RtlEnterCriticalSection);
GUEST_IMPORT(0x823B3BFC, RtlLeaveCriticalSection);

}  // namespace corvale::guest::console
