// The game application's own routines that the session loop and the
// service's dispatch call and that are not translated yet: running a world,
// the load slots' start, a nested entry of a world and the service's wait
// before its teardown.
#include "guest/kit/least_forms.h"

namespace corvale::guest::app {

GUEST_NOT_TRANSLATED(0x8225F9A0);  // UpdateSessionFrame
GUEST_NOT_TRANSLATED(0x8225BC90);  // ThreadedService::StartSlotLoads
GUEST_NOT_TRANSLATED(0x8225CC90);  // GlobalStateObject::RunNestedEntry
GUEST_NOT_TRANSLATED(0x8225D888);  // ThreadedService::WaitThenProcess

}  // namespace corvale::guest::app
