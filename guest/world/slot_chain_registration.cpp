// The registration of a slot object's chain node with the collision layer,
// in least form: what the layer keeps of a node is not known yet.
#include "guest/world/slot_chain_registration.h"

#include "guest/kit/log_once.h"

namespace corvale::guest::world {

void RegisterSlotChainNode(Guest&, u32, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the registration of slot chain nodes is a least form; nothing registered");
}

}  // namespace corvale::guest::world
