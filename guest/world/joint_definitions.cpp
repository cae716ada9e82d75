// The joint definition classes: ball, hinge and weld definitions under the
// joint definition base, their type getters and creators, and the ball
// definition's copy.
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"
#include "guest/world/articulated_body.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

GUEST_TYPE_GETTER(0x820CFE08, {.cache = 0x824B8D48, .parent = AddressOf(guest::objects::routine::Class730GetType), .id = 731,
                               .creator = AddressOf(routine::BallJointDefCreate), .name = 0x8200418C, .sort = 0x8200417C});  // BallJointDef
GUEST_TYPE_GETTER(0x820D08B0, {.cache = 0x8244E9E4, .parent = AddressOf(guest::objects::routine::Class730GetType), .id = 732,
                               .creator = AddressOf(routine::HingeJointDefCreate), .name = 0x820041AC, .sort = 0x820041A0});  // HingeJointDef
GUEST_TYPE_GETTER(0x820D0E98, {.cache = 0x824BD2C4, .parent = AddressOf(guest::objects::routine::Class730GetType), .id = 740,
                               .creator = AddressOf(routine::WeldJointDefCreate), .name = 0x820041C4, .sort = 0x820041B8});  // WeldJointDef

GUEST_CREATOR(0x820CFDA0, {.size = 384, .alignment = 16, .constructor = AddressOf(guest::objects::routine::CollisionShapeAConstruct)});
GUEST_CREATOR(0x820D0848, {.size = 256, .alignment = 16, .constructor = AddressOf(guest::objects::routine::CollisionShapeBConstruct)});

// The weld definition has no constructor of its own: its creator stores the
// base fields (an empty name, hung on the world) and kind 2.
u32 WeldJointDefCreate(Guest& g, u32 heap, u32 owner) {
  constexpr u32 kSize = sizeof(JointDef), kAlignment = 16, kWeld = 2, kNameLength = 44, kNameKey = 46;
  const u32 def = classes::AllocateInHeap(g, heap, kSize, kAlignment);
  if (def == 0) return 0;
  JointDef& d = g.At(Ptr<JointDef>(def));
  d.vtable = title::kWeldJointDefVtable;
  d.owner = owner;
  d.name[0] = 0;
  g.Write<u16>(def + kNameLength, 0);
  g.Write<u16>(def + kNameKey, 0);
  d.index_a = -1;
  d.index_b = JointField::kOnWorld;
  d.flags = 0;
  d.kind = kWeld;
  return def;
}
GUEST_FUNCTION(0x820D0E00, WeldJointDefCreate);

// The base's fields, then the ball definition's ten vectors (limits, zone
// and drive parameters) and its two floats.
void BallJointDefCopyFrom(Guest& g, u32 destination, u32 source) {
  constexpr u32 kFirst = 208, kEnd = 376;
  g.Call(guest::objects::routine::CollisionShapeCopyBase, destination, source);
  for (u32 at = kFirst; at < kEnd; at += 4) g.Write<u32>(destination + at, g.Read<u32>(source + at));
}
GUEST_FUNCTION(0x820CFE78, BallJointDefCopyFrom);

}  // namespace corvale::guest::world
