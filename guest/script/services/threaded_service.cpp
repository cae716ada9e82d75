// The threaded service singleton: the object in its fixed storage, built on
// first use by its constructor (a worker on hardware thread 5 with a
// 153,600-byte stack, the title's service table, the request fields zero),
// and the exit step that stops and joins the worker, registered in the exit
// list when the service is built.
#include <mutex>

#include "guest/console/platform.h"
#include "guest/kit/kit.h"
#include "guest/core/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/session_state.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

// First calls from several guest threads construct the service once, and no
// caller returns before the construction has finished.
std::mutex instance_lock;

}  // namespace

u32 ThreadedServiceInstance(Guest& g) {
  const std::lock_guard hold(instance_lock);
  const u32 guard = g.Read<u32>(guest::script::title::kThreadedServiceGuard);
  if ((guard & 1) == 0) {
    g.Write<u32>(guest::script::title::kThreadedServiceGuard, guard | 1);
    g.Call(guest::script::routine::ConstructThreadedService, guest::script::title::kThreadedService);
    // The destruction goes to the C runtime's exit list. The exit routine
    // that the title registers has no known guest address: its body,
    // ThreadedServiceExit, goes into the same table as a host routine.
    guest::console::AtExitHost(g, [](Guest& exiting) { ThreadedServiceExit(exiting); });
  }
  return guest::script::title::kThreadedService;
}
GUEST_FUNCTION(0x8219B418, ThreadedServiceInstance);

// The service's destruction: its worker is told to stop and joined, and the
// thread handle and its three events are closed.
void ThreadedServiceExit(Guest& g) {
  g.Call(guest::core::routine::WorkerThreadDestroy, guest::script::title::kThreadedService);
}

}  // namespace corvale::guest::script
