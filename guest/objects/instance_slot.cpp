// Instance slots: a word in an object that holds the instance a factory made
// for it, kept in step with the factory the object names.
#include "guest/objects/objects_internal.h"

namespace corvale::guest::objects {

namespace {

void DeleteInstance(Guest& g, u32 slot, u32 instance) {
  g.CallVirtual(instance, core::kSlotDeletingDestructor, 1u);
  g.Write<u32>(slot, 0);
}

}  // namespace

// The instance is kept when the same factory made it; otherwise it is
// deleted before the factory's class makes a new one with (A, B). A factory
// whose class has no creator, or a creator that makes nothing, leaves the
// slot empty: no factory is recorded and no notification goes out.
void RebindInstanceSlot(Guest& g, u32 context_a, u32 context_b, u32 factory, u32 slot, const InstanceScheme& scheme) {
  u32 instance = g.Read<u32>(slot);
  if (factory == 0) {
    if (instance != 0) DeleteInstance(g, slot, instance);
    return;
  }
  if (instance == 0 || g.Read<u32>(instance + scheme.factory_offset) != factory) {
    if (instance != 0) DeleteInstance(g, slot, instance);
    const u32 type = g.CallVirtual<u32>(factory, scheme.type_slot);
    const u32 creator = type != 0 ? g.At<core::TypeDescriptor>(type).creator.value() : 0;
    instance = creator != 0 ? g.CallAt<u32>(creator, context_a, context_b) : 0;
    if (instance == 0) {
      QEL_LOG(g_objects_log, qel::log::kError, "guest.objects: factory {:08X} made no instance", factory);
      return;
    }
    g.Write<u32>(slot, instance);
    g.Write<u32>(instance + scheme.factory_offset, factory);
    if (scheme.key_offset != 0) g.Write<u32>(instance + scheme.key_offset, context_b);
  }
  g.CallVirtual(instance, kSlotInstanceBound, context_a, 1u);
}

void InstanceSlotRebind(Guest& g, u32 context_a, u32 context_b, u32 factory, u32 slot) {
  RebindInstanceSlot(g, context_a, context_b, factory, slot, {kSlotFactoryType, kInstanceFactoryOffset, 0});
}
GUEST_FUNCTION(0x820AA1C0, InstanceSlotRebind);

}  // namespace corvale::guest::objects
