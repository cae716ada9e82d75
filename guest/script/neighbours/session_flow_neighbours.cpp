// Routines of the object classes, the session and the camera stacks that the
// session's activation, transitions, cine steps, messages and spawns reach,
// until their own translation. Each logs once, does nothing and answers 0:
// no build, no object created or linked, no registry change.
#include "guest/kit/least_forms.h"

namespace corvale::guest::script::neighbours {

GUEST_NOT_TRANSLATED(0x82182640);  // CameraStacks::SetOwner
GUEST_NOT_TRANSLATED(0x8217D4D0);  // CleanUpRegistryForHeap
GUEST_NOT_TRANSLATED(0x821A67C8);  // SetActiveFlag
GUEST_NOT_TRANSLATED(0x821A99C0);  // CreateFromTemplate: no object
GUEST_NOT_TRANSLATED(0x82236F58);  // CreateObjectForId: no object
GUEST_NOT_TRANSLATED(0x82238B68);  // TimedNode::ReleaseHandles
GUEST_NOT_TRANSLATED(0x8223A1B0);  // GameSession::Build: fails
GUEST_NOT_TRANSLATED(0x8223A558);  // SyncSessionObjects
GUEST_NOT_TRANSLATED(0x8223AC80);  // StepCine
GUEST_NOT_TRANSLATED(0x8223C250);  // SyncChildSlot
GUEST_NOT_TRANSLATED(0x8223CB58);  // LinkObjects

}  // namespace corvale::guest::script::neighbours
