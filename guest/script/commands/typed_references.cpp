// Typed object references: a command's reference record (+8 element word,
// +12 literal part, +20 element reference naming a member) evaluated to an
// object of the two container classes, and the thin methods over them.
#include "guest/core/objects.h"
#include "guest/kit/binding.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

constexpr u32 kElementWord = 8;
constexpr u32 kLiteral = 12;
constexpr u32 kMemberRef = 20;

u32 ReferenceElement(Guest& g, u32 record) { return ElementOf(g.Read<u32>(record + kElementWord)); }

// The member of the container that the reference's element reference
// names, cast to the container's class (Class4FFA0C5B when `Subclass`); the
// container itself when that names no live object.
template <bool Subclass>
u32 PickMember(Guest& g, u32 record, u32 flag, u32 container) {
  GuestFrame frame(g, 16);
  const u32 value = frame.Locals();
  const u32 i = value + 8, j = value + 12;
  g.Write<u64>(value, 0);
  g.Call(guest::script::routine::ElementRefEvaluate, record + kMemberRef, value);
  const u32 handle = g.Read<u32>(value);
  if (handle == 0 || core::ResolveHandle(g, handle) == 0) return container;
  g.Call(guest::script::elements::routine::ResolveHandleFromQuery, container, value, flag, i, j);
  const u32 entry = g.Call(guest::script::elements::routine::LookupTwoLevelTableEntry, container, g.Read<s32>(i),
                           g.Read<s32>(j));
  if constexpr (Subclass) return g.Call(guest::script::routine::Class4FFA0C5BDynamicCast, entry);
  return g.Call(guest::script::routine::Class7ABC85D2DynamicCast, entry);
}

}  // namespace

u32 EvaluateTypedRef7ABC85D2(Guest& g, u32 record, u32 flag) {
  if (const u32 element = ReferenceElement(g, record)) {
    const u32 type = g.Call(guest::script::routine::Class7ABC85D2GetType);
    return g.CallVirtual<u32>(element, kSlotEvaluate, flag, type);
  }
  return g.Call(guest::script::routine::ResolveSelectorContext, record + kLiteral, 0u);  // ResolveTableHolder
}
GUEST_FUNCTION(0x8224F168, EvaluateTypedRef7ABC85D2);

// ResolveRef7ABC85D2: an element's object as it comes; a literal's holder,
// or the member of it that the element reference names.
u32 ResolveRef7ABC85D2(Guest& g, u32 record, u32 flag) {
  const u32 container = g.Call(routine::EvaluateTypedRef7ABC85D2, record, flag);
  if (container == 0 || ReferenceElement(g, record) != 0) return container;
  return PickMember<false>(g, record, flag, container);
}
GUEST_FUNCTION(0x822506B8, ResolveRef7ABC85D2);

// ResolveRef4FFA0C5B: the same for the subclass; an element's answer is not
// cast.
u32 ResolveRef4FFA0C5B(Guest& g, u32 record, u32 flag) {
  if (const u32 element = ReferenceElement(g, record)) {
    const u32 type = g.Call(guest::script::routine::Class4FFA0C5BGetType);
    return g.CallVirtual<u32>(element, kSlotEvaluate, flag, type);
  }
  const u32 container = g.Call(guest::script::routine::ResolveSelectorAsClass4FFA0C5B, record + kLiteral);
  if (container == 0) return 0;
  return PickMember<true>(g, record, flag, container);
}
GUEST_FUNCTION(0x82250788, ResolveRef4FFA0C5B);

// With the flag byte 0 the membership test decides; otherwise the member's
// table entry must exist too.
u32 RefContainsHandle(Guest& g, u32 record, u32 handle, u32 flag) {
  const u32 container = g.Call(guest::script::routine::EvaluateObjectRefInTable, record, 1u);
  if (container == 0) return 0;
  if (g.Call(guest::script::elements::routine::LinkedTableHasKey, container, g.Read<u32>(handle)) == 0) return 0;
  if ((flag & 0xFF) == 0) return 1;
  GuestFrame frame(g, 8);
  const u32 i = frame.Locals(), j = i + 4;
  g.Call(guest::script::elements::routine::ResolveHandleFromQuery, container, handle, flag & 0xFF, i, j);
  return g.Call(guest::script::elements::routine::LookupTwoLevelTableEntry, container, g.Read<s32>(i), g.Read<s32>(j)) != 0
             ? 1
             : 0;
}
GUEST_FUNCTION(0x822508B0, RefContainsHandle);

s32 RefMemberQuery(Guest& g, u32 record, u32 key, s32 maximum, u32 out) {
  const u32 container = g.Call(guest::script::routine::EvaluateObjectRefInTable, record, 1u);
  if (container == 0) return 0;
  return g.Call(guest::script::elements::routine::CollectTwoLevelTableRow, container, key, maximum, out);
}
GUEST_FUNCTION(0x82250938, RefMemberQuery);

u32 CopyEvaluatedAsBaseClassA(Guest& g, u32 record, u32 flag) {
  const u32 type = g.Call(guest::script::routine::BaseClassAGetType);
  return g.Call(guest::script::routine::ResolveObjectParam, record, type, flag);  // CopyEvaluatedValue
}
GUEST_FUNCTION(0x82250980, CopyEvaluatedAsBaseClassA);

u32 EvaluateElementRefThunk(Guest& g, u32 record, u32 flag) {
  return g.Call(guest::script::routine::EvaluateClass142Ref, record, flag);  // ResolveReferencedObject
}
GUEST_FUNCTION(0x822506B0, EvaluateElementRefThunk);

}  // namespace corvale::guest::script::commands
