// Methods of the physics classes: the two-matrix object's copy and
// flag byte, the keyed instance slot, a body's contact notification, a list
// of eight ids, the parent matrix of a placed record, two forwarders and
// default bodies.
#include <cstring>

#include "guest/core/objects.h"
#include "guest/objects/objects_internal.h"
#include "guest/objects/physics/physics_internal.h"
#include "guest/core/routines.h"
#include "guest/objects/routines.h"
#include "guest/core/ring.h"

namespace corvale::guest::objects::physics {

void DualMatrixObject::CopyFrom(Guest& g, u32 self, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, self, source);
  std::memmove(g.Host(self + kFirstMatrix), g.Host(source + kFirstMatrix), kFlagByte + 1 - kFirstMatrix);
}
GUEST_FUNCTION(0x820A79D8, DualMatrixObject::CopyFrom);

u32 DualMatrixObject::SetFlagByte(Guest& g, u32 self, u32 value) {
  g.Write<u8>(self + kFlagByte, static_cast<u8>(value));
  return value;
}
GUEST_FUNCTION(0x820A7AB8, DualMatrixObject::SetFlagByte);

// As the plain rebind, with the factory's slot 13, the factory at +8 and the
// key word B at +12 of a new instance.
void InstanceSlotRebindWithKey(Guest& g, u32 context_a, u32 key, u32 factory, u32 slot) {
  RebindInstanceSlot(g, context_a, key, factory, slot, {13, 8, 12});
}
GUEST_FUNCTION(0x820A78F0, InstanceSlotRebindWithKey);

void RigidBodyNotifyAllContacts(Guest& g, u32 body, u32 value) {
  core::RingWalk(g, body + offsetof(RigidBody, contacts), BodyContactLinks{body}, [&](u32 contact) {
    g.Call(guest::objects::routine::BodyContactNotifyEntities, contact, value);
    return true;
  });
}
GUEST_FUNCTION(0x820A7AE8, RigidBodyNotifyAllContacts);

s32 FixedIdList8Add(Guest& g, u32 list, u32 value) {
  const s32 count = g.Read<s32>(list + 8);
  if (count == 8) return 8;
  g.Write<u32>(list + 12 + 4 * static_cast<u32>(count), value);
  g.Write<s32>(list + 8, count + 1);
  return count + 1;
}
GUEST_FUNCTION(0x820A7AC0, FixedIdList8Add);

// The product goes through the routine bound at the product's address with
// (output, first operand, second operand).
void PlacedRecordSetParentMatrix(Guest& g, u32 record, u32 parent) {
  g.Call(guest::objects::routine::ToLocalFrame, record + 176, record + 112, parent);
  std::memmove(g.Host(record + 288), g.Host(parent), 64);
}
GUEST_FUNCTION(0x820A9010, PlacedRecordSetParentMatrix);

namespace {
constexpr u32 kHeldObjectSlot = 16;
}

u32 ForwardToHeldObjectA(Guest& g, u32 self, u32 word) {
  return g.CallVirtual<u32>(g.Read<u32>(word), kHeldObjectSlot, word, 1u, self + 18832, self + 176, self + 256);
}
GUEST_FUNCTION(0x820A9088, ForwardToHeldObjectA);

u32 ForwardToHeldObjectB(Guest& g, u32 self, u32 word) {
  return g.CallVirtual<u32>(g.Read<u32>(word), kHeldObjectSlot, word, g.Read<u32>(self + 18816), self + 18944,
                            self + 19008, self + 256);
}
GUEST_FUNCTION(0x820A90B0, ForwardToHeldObjectB);

u32 DefaultIndexQuery(Guest& g, u32, u32 out) {
  g.Write<s32>(out, -1);
  return 0;
}
GUEST_FUNCTION(0x820A7830, DefaultIndexQuery);

void ResetByte19Word44(Guest& g, u32 self) {
  g.Write<u32>(self + 44, 0);
  g.Write<u8>(self + 19, 0);
}
GUEST_FUNCTION(0x820A8470, ResetByte19Word44);

}  // namespace corvale::guest::objects::physics
