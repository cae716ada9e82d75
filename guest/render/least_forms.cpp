// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// The shared element builder (node, draw record, view, fade record,
// definition, chain head, element block, colour): builds nothing, answers 0.

// The float that a handle's linked record gives a view (binding source 76):
// the title's neutral value until the registry's records are translated.
GUEST_NEUTRAL_FLOAT(0x82104C00, "asked for by the render objects' shader-parameter program (binding source 76); the world object registry gives no body for it");  // QueryHandleLinkedFloat (handle, view)

// The platform workers' exit handlers, registered at their first use.
GUEST_NOT_TRANSLATED(0x823B3720, "registered at exit by the render objects' on-demand workers; the platform front end gives no body for worker A's destructor");  // WorkerAExitThunk
GUEST_NOT_TRANSLATED(0x823B3740, "registered at exit by the render objects' on-demand workers; the platform front end gives no body for worker B's destructor");  // WorkerBExitThunk
