// The job worker's static initialiser: the one job worker is built in its
// fixed storage before the title's main function.
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::init {

// The title also hands the worker's destruction to the exit list; the
// routine it registers for that is not one this build binds, so the worker
// lives until the process ends.
void InitJobWorker(Guest& g) { g.Call(guest::render::routine::JobWorkerConstruct, guest::core::title::kJobs); }
GUEST_FUNCTION(0x823AD2F8, InitJobWorker);

}  // namespace corvale::guest::init
