// The graphics device's release, which the game application's shutdown
// calls, is not translated yet.
#include "guest/kit/least_forms.h"

namespace corvale::guest::platform {

GUEST_NOT_TRANSLATED(0x820E3B98);  // ReleaseGraphicsDevice

}  // namespace corvale::guest::platform
