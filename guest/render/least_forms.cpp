// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// The shared element builder (node, draw record, view, fade record,
// definition, chain head, element block, colour): builds nothing, answers 0.

// The float that a handle's linked record gives a view (binding source 76):
// the title's neutral value until the registry's records are translated.
GUEST_NEUTRAL_FLOAT(0x82104C00, "asked for by the render objects' shader-parameter program (binding source 76); the world object registry gives no body for the float of the handle's 112-byte record; searched by name, by 0x82104Bxx-0x82104Cxx (the cube-map tracking there), by the cube-map pool's 112-byte records at 0x824BA5C8 with the object's +128 index, and by the handle-linked texture binding at 0x820E1470: no piece gives it");  // QueryHandleLinkedFloat (handle, view)
