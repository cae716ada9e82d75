// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

// The first collision stage of a sweep step: it adds no contact.
GUEST_NOT_TRANSLATED(0x820F5C10, "asked for by the renderable classes' sweep step (guest/render); the controller elements give no body for it");  // SweepStage1

// Constructors of CoreAux companions whose tables are not known: they build
// nothing and answer 0.
GUEST_NOT_TRANSLATED(0x820E84A0, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives its fields but no address for Class11's virtual table");  // Class11::Class11
GUEST_NOT_TRANSLATED(0x820E85E0, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives its fields but no address for Class39's virtual table");  // Class39::Class39
GUEST_NOT_TRANSLATED(0x820E87C0, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives its fields but no address for Class784's virtual table");  // Class784::Class784
GUEST_NOT_TRANSLATED(0x820E8860, "asked for by the render objects' CoreAux creators (guest/render); the world object registry gives its fields but no address for Class793's virtual table");  // Class793::Class793

// The sized-load step of a 14-byte-element array: nothing read yet.
GUEST_NOT_TRANSLATED(0x820E7020, "asked for by the render objects' loads (guest/render); the world object registry gives no body for it");  // ElementArray14::LoadSized (sub-record, chunk reader)
// The pose of a slotted node from its body set's bodies.
GUEST_NOT_TRANSLATED(0x820FDA78, "asked for by the effect runtime's slotted-node pose update (guest/effects); the world object registry gives no body for it");  // SlottedNode::PoseFromBodies (node, resource)

