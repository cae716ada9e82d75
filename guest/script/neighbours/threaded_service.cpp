// The threaded service singleton: a worker thread (hardware thread 5, a
// 153,600-byte stack) with the game application's request fields, built on
// first use. Its virtual table is written into memory allocated here: slot 1
// signals the worker, slot 2 waits and processes, the work slot dispatches the
// request, every other slot answers 0.
#include <cstring>

#include "guest/platform/platform_calls.h"
#include "guest/core/threads.h"
#include "guest/kit/least_forms.h"
#include "guest/objects/objects.h"
#include "guest/script/neighbours/neighbours.h"

namespace corvale::guest::script::neighbours {

namespace {

u32 ServiceVtable(Guest& g) {
  const u32 vtable = g.Call<u32>(platform::kAlignedAlloc, kServiceVtableSlots * 4, 16u);
  if (vtable == 0) return 0;
  for (u32 slot = 0; slot < kServiceVtableSlots; ++slot) g.Write<u32>(vtable + 4 * slot, objects::address::kReturnZero);
  g.Write<u32>(vtable + 4 * kServiceSlotBegin, core::address::kWorkerThreadSignal);
  g.Write<u32>(vtable + 4 * kServiceSlotWait, address::kWaitThenProcess);
  g.Write<u32>(vtable + 4 * kServiceSlotWork, address::kDispatchRequest);
  return vtable;
}

}  // namespace

u32 ThreadedServiceInstance(Guest& g) {
  const u32 guard = g.Read<u32>(globals::kThreadedServiceGuard);
  if (guard & 1) return globals::kThreadedService;
  g.Write<u32>(globals::kThreadedServiceGuard, guard | 1);
  const u32 service = globals::kThreadedService;
  // The table exists before the thread can run a request.
  const u32 vtable = ServiceVtable(g);
  if (vtable == 0) {
    least::NoteNotTranslated<address::kThreadedServiceInstance>();
  }
  g.Call(address::kConstructThreadedService, service);
  // The stand-in's own table in place of the title's.
  g.At<ThreadedService>(service).vtable = vtable;
  return service;
}
GUEST_FUNCTION(0x8219B418, ThreadedServiceInstance);

}  // namespace corvale::guest::script::neighbours
