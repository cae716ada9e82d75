// The registration of a slot object's chain node with the collision layer,
// in least form: no address or body is given for what the layer keeps of a
// node.
#include "guest/world/slot_chain_registration.h"

#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"

namespace corvale::guest::world {

void RegisterSlotChainNode(Guest&, u32, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the registration of slot chain nodes is a least form; nothing registered");
}
GUEST_HOST_LEAST_FORM(RegisterSlotChainNode, "asked for by Class187's placement update (guest/script); the collision detection and contact solving area names the registration of a slot-chain node (global context, spatial node, node) but gives no address or body for it; searched by name, by the touch node's +48/+56/+60, by the global context's pair-event list (+48 count, +64 96-byte events) and its event pre-pass and dispatch: no piece gives it");

}  // namespace corvale::guest::world
