// The global ring of callback nodes and its three walkers: one asks every
// node for consent, two notify every node.
#include "guest/objects/objects.h"
#include "guest/core/ring.h"
#include "guest/core/title_data.h"

namespace corvale::guest::objects {

namespace {

// Calls the function at `offset` of every node from the head round the ring.
// The head is read again after each call: a walk ends when it comes round to
// the head as it then stands. With `ask`, a function answering 0 (low byte)
// ends the walk with 0.
u32 WalkCallbackRing(Guest& g, u32 offset, bool ask) {
  u32 result = 1;
  core::RingWalk(g, guest::core::title::kCallbackRingHead, core::FieldLinks<&CallbackNode::next, &CallbackNode::previous>{},
                 [&](u32 node) {
                   const u32 function = g.Read<u32>(node + offset);
                   if (function == 0) return true;
                   const u32 answer = g.CallAt<u32>(function);
                   if (ask && (answer & 0xFF) == 0) result = 0;
                   return result != 0;
                 });
  return result;
}

}  // namespace

u32 CallbackRingAskAll(Guest& g) { return WalkCallbackRing(g, offsetof(CallbackNode, consent), true); }
GUEST_FUNCTION(0x820A18A8, CallbackRingAskAll);

void CallbackRingNotifyAll1(Guest& g) { WalkCallbackRing(g, offsetof(CallbackNode, notify1), false); }
GUEST_FUNCTION(0x820A1920, CallbackRingNotifyAll1);

void CallbackRingNotifyAll2(Guest& g) { WalkCallbackRing(g, offsetof(CallbackNode, notify2), false); }
GUEST_FUNCTION(0x820A1988, CallbackRingNotifyAll2);

}  // namespace corvale::guest::objects
