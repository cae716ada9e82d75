// The platform's per-tick frame step, which the world tick reaches through
// the controller elements' forwarder: it names no effect its callers rely on,
// so it does nothing until the platform front end's step is translated.
#include "guest/kit/least_forms.h"

namespace corvale::guest::platform {

GUEST_NO_EFFECT(0x820E3AA0);  // PlatformFrameStep

}  // namespace corvale::guest::platform
