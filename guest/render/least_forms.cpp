// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// The float that a handle's linked record gives a view (binding source 76):
// the title's neutral value until the registry's records are translated.
GUEST_NEUTRAL_FLOAT(0x82104C00, "asked for by the render objects' shader-parameter program (binding source 76); the render objects' outline of the world registry gives its address and form (handle, render view) -> a float of the 112-byte record the handle's object selects when it passes the view test, else a title constant; searched the world registry's own routines by name, by 0x82104Bxx-0x82104Cxx and by the cube-map pool's 112-byte records at 0x824BA5C8 with the object's +128 index, and compared TrackCubeMapForObject 0x82104B58 (the same pool, no float), IndexedFloatBinding::Apply 0x82105200 (the context's float table) and the handle-linked texture binding 0x820E1470: none answers the record's float");  // QueryHandleLinkedFloat (handle, view)
