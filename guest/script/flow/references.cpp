// Op parameter and reference evaluation: object-reference parameters, the
// typed reference getters, object parameters with their context selectors,
// the owner modifier, and the forwarding methods of the parameter classes.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/script/flow/flow.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

// The object a typed reference slot names: its element asked for the type,
// else the kind and handle resolved as that type.
u32 ResolveTypedSlot(Guest& g, u32 block, u32 context, u32 getter) {
  const u32 type = g.CallAt<u32>(getter);
  return OwnedRefGetAs(g, block, context, type);
}

}  // namespace

// The target's own instance of the object the two-word value names, or 0.
u32 LookUpInstance(Guest& g, u32 target, u32 value) {
  GuestFrame outputs(g, 8);
  const u32 member = outputs.Locals();
  g.Write<u32>(member, 0);
  g.Write<u32>(member + 4, 0);
  g.Call(guest::script::routine::GetInstanceKey, target, value, 1u, member, member + 4);
  return g.Call(guest::script::routine::LookupInstanceObject, target, g.Read<u32>(member), g.Read<u32>(member + 4));
}

namespace {

// That instance when it is a Class140, else 0.
u32 InstanceObject(Guest& g, u32 target, u32 value) {
  return g.Call(guest::script::routine::Class140DynamicCast, LookUpInstance(g, target, value));
}

}  // namespace

// (param, context) -> the parameter's target: its element asked for a
// Class140, else its selector. Built into EvaluateObjectRef's call of it.
[[gnu::always_inline, gnu::used]] inline u32 ObjectRefGetTarget(Guest& g, u32 param, u32 context) {
  if (const u32 element = OwnedElement(g, param + offsetof(RefParamBlock, element))) {
    const u32 type = g.Call(guest::script::routine::Class140GetType);
    return g.CallVirtual<u32>(element, kSlotResolveAs, context, type);
  }
  return g.Call(guest::script::routine::ResolveObjectSelector, param + offsetof(RefParamBlock, selector), context);
}
GUEST_FUNCTION(0x82245930, ObjectRefGetTarget);

// (param, context) -> the target, or the target's instance of the object its
// expression names when that names a live object.
u32 EvaluateObjectRef(Guest& g, u32 param, u32 context) {
  // The target's body is built in here while the call would run it.
  const u32 target = g.CallBody<&ObjectRefGetTarget>(guest::script::routine::ObjectRefGetTarget, param, context);
  if (target == 0) return 0;
  // Memory goes through a copy that nothing else sees, so that its base
  // stays in a register across the stores (calls go through `g`).
  const Guest memory(g.ctx, g.base);
  if (OwnedElement(memory, param + offsetof(RefParamBlock, element)) != 0) return target;
  // The linked evaluation of an empty expression (kind 0) stores an empty
  // pair, which names no object: the target, without the call and its frame.
  const u32 expression = param + offsetof(RefParamBlock, expression);
  if (memory.At<ElementRef>(expression).kind == 0 &&
      memory.RunsBody<&guest::script::ElementRefEvaluate>(guest::script::routine::ElementRefEvaluate)) {
    return target;
  }
  GuestFrame value(memory.ctx, memory.base, 8);
  const u32 pair = value.Locals();
  memory.Write<u64>(pair, 0);
  g.Call(guest::script::routine::ElementRefEvaluate, expression, pair);
  const u32 handle = memory.Read<u32>(pair);
  if (handle == 0 || LiveObject(memory, handle) == 0) return target;
  return InstanceObject(g, target, pair);
}
GUEST_FUNCTION(0x822469F8, EvaluateObjectRef);

u32 GetAsClassB48D79DF(Guest& g, u32 block, u32 context) {
  return ResolveTypedSlot(g, block, context, AddressOf(guest::script::routine::ClassB48D79DFGetType));
}
GUEST_FUNCTION(0x822459A8, GetAsClassB48D79DF);

// An owned reference's typed get of CoreClassC (reference, argument): its
// head is the slot block's layout.
u32 OwnedRefGetAsCoreClassC(Guest& g, u32 reference, u32 argument) {
  return ResolveTypedSlot(g, reference, argument, AddressOf(guest::core::routine::CoreClassCGetType));
}
GUEST_FUNCTION(0x821CA1A8, OwnedRefGetAsCoreClassC);

// (block, context) -> through the reference parameter at +20, the live group
// object of its result; else the block's Class142 reference slot.
u32 EvaluateClass142Ref(Guest& g, u32 block, u32 context) {
  if (const u32 element = OwnedElement(g, block + offsetof(Class142Block, ref_param))) {
    const u32 object = g.Call(guest::script::routine::EvaluateObjectRef, element, 1u);
    if (object == 0) return 0;
    return LiveObject(g, g.Read<u32>(object + offsetof(WorldObject, attached)));
  }
  return ResolveTypedSlot(g, block, context, AddressOf(guest::script::routine::Class142GetType));
}
GUEST_FUNCTION(0x82246BC8, EvaluateClass142Ref);

// (selector, modifier, object): modifier 1 steps to the owner.
u32 ApplySelectorModifier(Guest& g, u32, u32 modifier, u32 object) {
  if (static_cast<s8>(modifier & 0xFF) != 1) return object;
  if (const u32 typed = g.Call(guest::script::routine::Class4FFA0C5BDynamicCast, object)) {
    return g.Read<u32>(typed + offsetof(Class4FFA0C5B, owner));
  }
  const u32 owner = g.Call(guest::script::routine::Class8CCAB06DDynamicCast, g.Read<u32>(object + 4));
  return owner != 0 ? g.Read<u32>(owner + 16) : object;
}
GUEST_FUNCTION(0x82246DD8, ApplySelectorModifier);

namespace {
u32 Modifier(Guest& g, u32 selector) {
  return static_cast<u32>(static_cast<s32>(static_cast<s8>(g.Read<u8>(selector + 1))));
}
}  // namespace

// (selector, unused) -> the context object the selector names.
u32 ResolveSelectorContext(Guest& g, u32 selector, u32) {
  const u32 object = g.Call(guest::script::routine::ResolveSelector, selector);
  if (object == 0) return 0;
  u32 result = g.Call(guest::script::routine::Class7ABC85D2DynamicCast, object);
  if (result == 0) {
    const u32 base = g.Call(guest::script::routine::BaseClassADynamicCast, object);
    if (base == 0) return 0;
    result = g.Read<u32>(base + 16);
  }
  if (const u32 modifier = Modifier(g, selector)) {
    result = g.Call(guest::script::routine::ApplySelectorModifier, selector, modifier, result);
  }
  return result;
}
GUEST_FUNCTION(0x82246E38, ResolveSelectorContext);

u32 ResolveSelectorAsClass4FFA0C5B(Guest& g, u32 selector) {
  const u32 object = g.Call(guest::script::routine::ResolveSelector, selector);
  if (object == 0) return 0;
  const u32 modifier = Modifier(g, selector);
  if (u32 typed = g.Call(guest::script::routine::Class7ABC85D2DynamicCast, object)) {
    if (modifier != 0) typed = g.Call(guest::script::routine::ApplySelectorModifier, selector, modifier, typed);
    return g.Call(guest::script::routine::Class4FFA0C5BDynamicCast, typed);
  }
  const u32 base = g.Call(guest::script::routine::BaseClassADynamicCast, object);
  if (base == 0) return 0;
  const u32 held = g.Read<u32>(base + 20);
  if (modifier == 0) return held;
  return g.Call(guest::script::routine::Class4FFA0C5BDynamicCast,
                     g.Call(guest::script::routine::ApplySelectorModifier, selector, modifier, held));
}
GUEST_FUNCTION(0x82246EA8, ResolveSelectorAsClass4FFA0C5B);

// (block, type, strict): the primary selector, seen in the secondary
// selector's context only for kind 7.
u32 ResolveObjectParam(Guest& g, u32 block, u32 type, u32 strict) {
  u32 context = 0;
  if (g.Read<u8>(block + offsetof(ObjectParamBlock, primary.kind)) == 7) {
    context = g.Call(guest::script::routine::ResolveSelectorContext, block + offsetof(ObjectParamBlock, secondary), 0u);
  }
  return g.Call(guest::script::routine::ResolveSelectorAs, block + offsetof(ObjectParamBlock, primary), context, type, strict & 0xFF);
}
GUEST_FUNCTION(0x82246F30, ResolveObjectParam);

u32 ResolveContextObject(Guest& g, u32 block, u32) {
  u32 result = g.Call(guest::script::routine::ResolveSelectorContext, block + offsetof(ObjectParamBlock, secondary), 0u);
  if (result == 0) {
    const u32 base_type = g.Call(guest::script::routine::BaseClassAGetType);
    const u32 base = g.Call(guest::script::routine::ResolveSelectorAs, block + offsetof(ObjectParamBlock, primary), 0u, base_type, 0u);
    if (base != 0) result = g.Read<u32>(base + 16);
  }
  return result;
}
GUEST_FUNCTION(0x82246F88, ResolveContextObject);

// Forwarding methods of the parameter classes.
namespace {

// (this, value, flag): membership of the value's handle, or with the flag
// whether the target has an instance of it.
u32 HasMemberOrInstance(Guest& g, u32 self, u32 value, u32 flag) {
  const u32 target = g.Call(guest::script::routine::EvaluateObjectRef, self, 1u);
  if (target == 0) return 0;
  const bool member = (g.Call(guest::script::routine::IsGroupMember, target, g.Read<u32>(value)) & 0xFF) != 0;
  if ((flag & 0xFF) == 0 || !member) return member ? 1 : 0;
  return LookUpInstance(g, target, value) != 0 ? 1 : 0;
}

u32 HasWordOrMemberObject(Guest& g, u32 self, u32 value, u32 flag) {
  const u32 object = g.Call(guest::script::routine::EvaluateClass142Ref, self, 1u);
  if (object == 0) return 0;
  const s32 index = static_cast<s32>(static_cast<u32>(g.Call(guest::script::routine::FindWordIndexInArray, object, g.Read<u32>(value))));
  if (index < 0) return 0;
  if ((flag & 0xFF) == 0) return 1;
  GuestFrame outputs(g, 8);
  const u32 keys = outputs.Locals();
  g.Write<u32>(keys, 0);
  g.Write<u32>(keys + 4, 0);
  // The word after the value is not read; 1 as GetInstanceKey's callers pass.
  g.Call(guest::script::routine::GetMemberKey, object, value, 1u, keys, keys + 4);
  return g.Call(guest::script::routine::LookupInstanceObject, object, g.Read<u32>(keys), g.Read<u32>(keys + 4)) != 0 ? 1 : 0;
}

template <u32 Resolve, u32 Query>
u32 ForwardOne(Guest& g, u32 self, u32 a) {
  const u32 object = g.CallAt<u32>(Resolve, self, 1u);
  return object != 0 ? g.CallAt<u32>(Query, object, a) : 0;
}

template <u32 Resolve, u32 Query>
u32 ForwardThree(Guest& g, u32 self, u32 a, u32 b, u32 c) {
  const u32 object = g.CallAt<u32>(Resolve, self, 1u);
  return object != 0 ? g.CallAt<u32>(Query, object, a, b, c) : 0;
}

}  // namespace

GUEST_FUNCTION(0x82246AC0, HasMemberOrInstance);
GUEST_FUNCTION(0x82246B48, (ForwardOne<AddressOf(guest::script::routine::EvaluateObjectRef), AddressOf(guest::script::routine::GroupHasHandlePair)>));
GUEST_FUNCTION(0x82246B88, (ForwardThree<AddressOf(guest::script::routine::EvaluateObjectRef), AddressOf(guest::script::routine::GatherMemberInstances)>));
GUEST_FUNCTION(0x82246CC8, HasWordOrMemberObject);
GUEST_FUNCTION(0x82246D58, (ForwardOne<AddressOf(guest::script::routine::EvaluateClass142Ref), AddressOf(guest::script::routine::HasHandlePair)>));
GUEST_FUNCTION(0x82246D98, (ForwardThree<AddressOf(guest::script::routine::EvaluateClass142Ref), AddressOf(guest::script::routine::LookupMemberEntry)>));

}  // namespace corvale::guest::script::flow
