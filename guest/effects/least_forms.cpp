// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"

// Routines of the effect definitions that the script block's session
// services and their neighbours reach.

// The handlers at exit of the shared query volumes: the volumes own nothing
// that needs releasing.
GUEST_NO_EFFECT(0x823B3760, "registered at exit by the effect definitions' segment sphere query; the effect definitions give no body for its destructor, and the query holds nothing to release; searched by name, by 0x823B37xx and by the destructors of the query volume classes: no piece gives it");  // the segment shape's query
GUEST_NO_EFFECT(0x823B3758, "registered at exit by the effect definitions' shared sphere volume; the effect definitions give no body for its destructor, and the volume holds nothing to release; searched by name, by 0x823B37xx and by the destructors of the query volume classes: no piece gives it");  // the shared sphere volume
GUEST_NO_EFFECT(0x823B3750, "registered at exit by the effect definitions' shared capsule volume; the effect definitions give no body for its destructor, and the volume holds nothing to release; searched by name, by 0x823B37xx and by the destructors of the query volume classes: no piece gives it");  // the shared capsule volume
