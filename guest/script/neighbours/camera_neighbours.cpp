// The camera controller's blend records and target, until their own
// translation: the steps leave a record as it is, the starts and the target
// log once and do nothing.
#include "guest/kit/least_forms.h"

namespace corvale::guest::script::neighbours {

GUEST_NO_EFFECT(0x82171B28);       // FloatBlend::Step
GUEST_NO_EFFECT(0x82171D60);       // VectorBlend::Step
GUEST_NOT_TRANSLATED(0x82171CD0);  // VectorBlend::Start
GUEST_NOT_TRANSLATED(0x82171068);  // CameraController::SwitchBlends
GUEST_NOT_TRANSLATED(0x82172190);  // CameraController::GetTarget

}  // namespace corvale::guest::script::neighbours
