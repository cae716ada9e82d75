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

// (this, stream): Class712's sized pass (the list holder +88, then the handle
// array +116).
void Class712LoadSized(Guest& g, u32 object, u32 stream);

}  // namespace corvale::guest::script::managed
