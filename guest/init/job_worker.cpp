// The job worker's static initialiser: the one job worker is built in its
// fixed storage before the title's main function, and its destruction is
// registered for exit.
#include "guest/kit/kit.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/init/global_objects.h"

namespace corvale::guest::init {

namespace {
void DestroyJobWorker(Guest& g, u32 worker) { g.Call(guest::core::routine::WorkerThreadDestroy, worker); }
}  // namespace

void InitJobWorker(Guest& g) {
  g.Call(guest::render::routine::JobWorkerConstruct, guest::core::title::kJobs);
  RegisterExit(g, "LockedSlotWorker", DestroyJobWorker, guest::core::title::kJobs);
}
GUEST_FUNCTION(0x823AD2F8, InitJobWorker);

}  // namespace corvale::guest::init
