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
#include "guest/script/app_services/app_services.h"
#include "guest/app/routines.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::app_services {

namespace {

u32 ServiceVtable(Guest& g) {
  const u32 vtable = g.Call(guest::console::routine::AlignedAlloc, kServiceVtableSlots * 4, 16u);
  if (vtable == 0) return 0;
  for (u32 slot = 0; slot < kServiceVtableSlots; ++slot) g.Write<u32>(vtable + 4 * slot, AddressOf(guest::objects::routine::ReturnZero));
  g.Write<u32>(vtable + 4 * kServiceSlotBegin, AddressOf(guest::core::routine::WorkerThreadSignal));
  g.Write<u32>(vtable + 4 * kServiceSlotWait, AddressOf(guest::app::routine::WaitThenProcess));
  g.Write<u32>(vtable + 4 * kServiceSlotWork, AddressOf(guest::app::routine::DispatchRequest));
  return vtable;
}

}  // namespace

u32 ThreadedServiceInstance(Guest& g) {
  const u32 guard = g.Read<u32>(guest::script::title::kThreadedServiceGuard);
  if (guard & 1) return guest::script::title::kThreadedService;
  g.Write<u32>(guest::script::title::kThreadedServiceGuard, guard | 1);
  const u32 service = guest::script::title::kThreadedService;
  // The table exists before the thread can run a request.
  const u32 vtable = ServiceVtable(g);
  if (vtable == 0) {
    least::NoteNotTranslated<AddressOf(guest::script::routine::ThreadedServiceInstance)>();
  }
  g.Call(guest::script::routine::ConstructThreadedService, service);
  // The stand-in's own table in place of the title's.
  g.At<ThreadedService>(service).vtable = vtable;
  return service;
}
GUEST_FUNCTION(0x8219B418, ThreadedServiceInstance);

}  // namespace corvale::guest::script::app_services
