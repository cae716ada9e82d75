#pragma once

// The game session's life after its construction: its versioned load, its
// member visit and its destructor body (reached through the session's
// vtable), and the reset of its world heaps with the new world object.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// Versioned load (session, stream handle, heap): 1 when the chunk was read,
// 0 when it was skipped (versions outside 30..44, a failing container base).
u32 GameSessionLoad(Guest& g, u32 session, u32 stream, u32 heap);
// Member visit (session, mask, parent, callback, context, extra).
void GameSessionVisitMembers(Guest& g, u32 session, u32 mask, u32 parent, u32 callback, u32 context, u32 extra);
// Destructor body: no session is current afterwards.
void GameSessionDestroy(Guest& g, u32 session);

}  // namespace corvale::guest::script::flow
