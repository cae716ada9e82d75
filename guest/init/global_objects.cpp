// The global objects, start-up values and exit-time registrations.
#include "guest/init/startup.h"

#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"

namespace corvale::guest::init {

void RunGlobalObjectInitialisers(Guest&) {
  GUEST_LOG_ONCE(kWarning, "corvale: the start-up objects and values are a least form; nothing is constructed at start-up");
}
GUEST_HOST_LEAST_FORM(RunGlobalObjectInitialisers, "the global objects and start-up values are not built yet");

}  // namespace corvale::guest::init
