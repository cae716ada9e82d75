// Small classes of the spatial-node range: Class600's creator, the
// constructors and deleting destructors of Class67, Class442, Class777 and
// Class61, Class442's binding of its instance slot, two classes' type words
// and the copy of a 72-byte record's body.
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {

constexpr u32 kManagedDestroy = AddressOf(guest::core::routine::ManagedObjectDestroy);

// The managed-object base, then the class's table.
u32 ConstructManaged(Guest& g, u32 object, u32 owner, u32 vtable) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, vtable);
  return object;
}

u32 TitleWord(Guest& g, u32 address) { return g.Read<u32>(address); }

}  // namespace

GUEST_CREATOR(0x820BB848, {.size = 112, .alignment = 4, .constructor = AddressOf(guest::objects::routine::SmallRecordCConstruct)});  // Class600

// Class67 (object, owner): the identity rows at +96, 0x00FF4000 at +160.
u32 Class67Construct(Guest& g, u32 object, u32 owner) {
  ConstructManaged(g, object, owner, 0x82001F38);
  g.Call(guest::render::routine::GetVmxConstants, object + 96);
  g.Write<u32>(object + 160, 0x00FF4000);
  return object;
}
GUEST_FUNCTION(0x820BB7A0, Class67Construct);
GUEST_BODY_DESTRUCTOR(0x820BB7F0, {.vtable = 0x82001F38, .bodies = {kManagedDestroy}});  // Class67

// Class442 (object, owner): no factory, no instance, the value one.
u32 Class442Construct(Guest& g, u32 object, u32 owner) {
  ConstructManaged(g, object, owner, guest::objects::title::kOwnedMemberHolderVtable);
  g.Write<u32>(object + 88, 0);
  g.Write<u32>(object + 96, 0);
  g.Write<u32>(object + 92, TitleWord(g, guest::core::title::kFloatOne));
  return object;
}
GUEST_FUNCTION(0x820BC048, Class442Construct);
GUEST_BODY_DESTRUCTOR(0x820BC0A0, {.bodies = {AddressOf(guest::objects::routine::OwnedMemberHolderDestroyBody)}});  // Class442

// Class442::Bind (object, owner): the instance slot at +96 is (re)made
// through the factory the handle at +88 names (0 when it is dead); a node
// in the slot is marked dirty, takes the object's value (floored at the
// title's epsilon; an unordered value takes the epsilon), gets flags 0x00E0,
// joins its owner's ring and is told through its slot 24.
void Class442Bind(Guest& g, u32 object, u32 owner) {
  const u32 factory = members::LiveHandleTarget(g, g.Read<u32>(object + 88));
  g.Call(guest::objects::routine::InstanceSlotRebind, owner, object, factory, object + 96);
  const u32 node = g.Read<u32>(object + 96);
  if (node == 0) return;
  g.CallVirtual(node, 13, 8u, 0u);
  EnterScalarFloatMode(g.ctx);
  const float value = g.Read<float>(object + 92);
  const float floor = g.Read<float>(guest::core::title::kFloatEpsilon);
  g.Write<float>(node + 196, value > floor ? value : floor);
  g.Write<u16>(node + 200, g.Read<u16>(node + 200) | 0x00E0);
  if (const u32 node_owner = g.Read<u32>(node + 244); node_owner != 0) {
    g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, node_owner, node);
  }
  g.CallVirtual(node, 24);
}
GUEST_FUNCTION(0x820BC0F0, Class442Bind);

// Class777 (object, owner): five zero words from +88.
u32 Class777Construct(Guest& g, u32 object, u32 owner) {
  ConstructManaged(g, object, owner, 0x820020A0);
  for (u32 offset = 88; offset <= 104; offset += 4) g.Write<u32>(object + offset, 0);
  return object;
}
GUEST_FUNCTION(0x820BE6E0, Class777Construct);
GUEST_BODY_DESTRUCTOR(0x820BE738, {.vtable = 0x820020A0, .bodies = {kManagedDestroy}});  // Class777

// Class61 (object, owner): the Class76 part, then +104 = 0, +108/+112 zero,
// +116/+120 one, +124 = 0.
u32 Class61Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::objects::routine::FloatPairObjectConstruct, object, owner);
  g.Write<u32>(object, 0x82003B10);
  const u32 zero = TitleWord(g, guest::core::title::kFloatZero), one = TitleWord(g, guest::core::title::kFloatOne);
  for (const auto& [offset, value] : {std::pair{104u, 0u}, {108u, zero}, {112u, zero}, {116u, one}, {120u, one}, {124u, 0u}}) {
    g.Write<u32>(object + offset, value);
  }
  return object;
}
GUEST_FUNCTION(0x820BEC88, Class61Construct);
GUEST_BODY_DESTRUCTOR(0x820BEDC0, {.bodies = {kManagedDestroy}});  // Class61: its table is not stored

GUEST_TYPE_WORD(0x820BE320, 0x820B55D8, classes::kTypeWordA);  // Class38
GUEST_TYPE_WORD(0x820BE798, 0x820B5650, classes::kTypeWordA);  // Class781
GUEST_TYPE_WORD(0x820BE7C0, 0x820B5650, classes::kTypeWordB);  // Class781

// Block72::CopyBody (destination, source): the words +4..+68; +0 is left.
void Block72CopyBody(Guest& g, u32 destination, u32 source) {
  for (u32 offset = 4; offset < 72; offset += 4) g.Write<u32>(destination + offset, g.Read<u32>(source + offset));
}
GUEST_FUNCTION(0x820BC2C8, Block72CopyBody);

}  // namespace corvale::guest::render
