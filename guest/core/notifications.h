#pragma once

#include "guest/kit/kit.h"

// System notifications: a handler list per notification id, and the event
// pump that polls them each frame.
namespace corvale::guest::core {

struct HandlerList {
  be<u32> first;
  be<u32> last;
  be<u32> count;
};
GUEST_SIZE(HandlerList, 12);

struct HandlerNode {
  be<u32> handler;
  be<u32> previous;
  be<u32> next;
};
GUEST_SIZE(HandlerNode, 12);

// The handler list of a notification id, or 0 for an id that is not handled.
u32 HandlerListForId(u32 id);

// The title's per-frame system pump: runs the read-failure handler after a
// failed read, polls the notifications; 0 once a shutdown or session switch
// is requested, else 1. The host's pump override runs it.
u32 PumpSystemEvents(Guest& g);

}  // namespace corvale::guest::core
