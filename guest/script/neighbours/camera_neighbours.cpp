// The camera controller's target, until its own translation: logs once and
// leaves the output as it was.
#include "guest/kit/least_forms.h"

namespace corvale::guest::script::neighbours {

GUEST_NOT_TRANSLATED(0x82172190);  // CameraController::GetTarget

}  // namespace corvale::guest::script::neighbours
