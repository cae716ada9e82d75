#pragma once

// Member visits of the game's top-level managed objects (Class99, Class399,
// Class712, Class715, Class718), which have no guest address of their own.
#include "guest/kit/guest.h"

namespace corvale::guest::script::managed {

// (this, mask, parent, callback, user, extra) each. Class99 and Class399
// report and mark themselves and their shared descendants, then visit their
// handles (+100 and +104, or +100); the others report and mark themselves,
// then visit their handle arrays and list holders.
void Class99VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class399VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class712VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class715VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class718VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// Class461's member visit: itself, its list holder +92, the live elements of
// its array +124 and its element reference +132.
void Class461VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
// (this, stream, heap) -> 1 when loaded: Class461's versioned load.
u32 Class461Load(Guest& g, u32 object, u32 stream, u32 heap);

// (this, stream): Class712's sized pass (the list holder +88, then the handle
// array +116).
void Class712LoadSized(Guest& g, u32 object, u32 stream);

}  // namespace corvale::guest::script::managed
