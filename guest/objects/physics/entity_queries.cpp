// Queries of a physics entity over its parts and their bodies: state
// predicates, the description, flagged bodies, parts by shape name, entry
// keys, flags, the user word, per-part values and the current part set.
#include <cstddef>

#include "guest/core/objects.h"
#include "guest/core/text.h"
#include "guest/objects/physics/physics_internal.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {

namespace {

// Asked through the entity's virtual slot on each call and not cached, so the loops below test
// against the current count on every pass.
s32 PartCount(Guest& g, u32 entity) { return g.CallVirtual<s32>(entity, PhysicsEntitySlot::kPartCount); }
u32 QueryPart(Guest& g, u32 entity, s32 index) {
  return g.CallVirtual<u32>(entity, PhysicsEntitySlot::kQueryPart, static_cast<u32>(index));
}
// Follows part to body to flag word without testing the body for 0, so callers must pass a part
// that has a body.
u32 BodyFlagsOf(Guest& g, u32 part) {
  return g.Read<u32>(g.Read<u32>(part + offsetof(EntityPart, body)) + offsetof(RigidBody, flags));
}

// Calls `visit` with every part that the query slot yields.
template <class Visit>
void ForEachPart(Guest& g, u32 entity, u32 slot, Visit visit) {
  for (s32 i = 0; i < PartCount(g, entity); ++i) {
    const u32 part = g.CallVirtual<u32>(entity, slot, static_cast<u32>(i));
    if (part != 0) visit(part);
  }
}

// The comparison is strict: a state value equal to the zero constant, or a NaN, gives false.
bool StateAbove(Guest& g, u32 entity) {
  return F(g, entity + PhysicsEntityField::kStateValue) > F(g, guest::core::title::kFloatZero);
}

}  // namespace

// Needs both low state bits clear, while IsActiveB needs bit 0x0002 set, so the two are never true
// for the same state. With a positive value, flags 0x0004 satisfy only this one, 0x0003 only
// IsActiveB, and 0x0001 neither.
bool PhysicsEntity::IsActiveA(Guest& g, u32 entity) {
  const u16 flags = g.Read<u16>(entity + PhysicsEntityField::kStateFlags);
  return (flags & 0x0003) == 0 && StateAbove(g, entity);
}
GUEST_FUNCTION(0x820A7EF8, PhysicsEntity::IsActiveA);

bool PhysicsEntity::IsActiveB(Guest& g, u32 entity) {
  return (g.Read<u16>(entity + PhysicsEntityField::kStateFlags) & 0x0002) != 0 && StateAbove(g, entity);
}
GUEST_FUNCTION(0x820A7F30, PhysicsEntity::IsActiveB);

void PhysicsEntity::Describe(Guest& g, u32 entity, u32 output) {
  const u32 link = g.Read<u32>(entity + PhysicsEntityField::kOwnerLink);
  // A missing link and a link without an object both end in the no-owner text.
  const u32 object = link == 0 ? 0 : g.Read<u32>(link + 4);
  if (object == 0) {
    g.Call(guest::core::routine::StrCpy, output, guest::objects::title::kDescribeNoOwner);
    return;
  }
  GuestFrame frame(g, 512);
  // The 512 bytes of locals are split in half: 256 for the name, 256 for the formatted text.
  const u32 name = frame.Locals(), text = name + 256;
  // Emptied first, so that a display-name call that writes nothing is seen as an empty name below.
  g.Write<u8>(name, 0);
  g.CallVirtual(object, PhysicsEntitySlot::kOwnerDisplayName, name);
  u32 shown = name;
  // Falls back to the string whose address is at +12 of the record returned by the owner's slot 0.
  if (g.Read<u8>(name) == 0) shown = g.Read<u32>(g.CallVirtual<u32>(object, 0) + 12);
  g.CallAt(AddressOf(guest::core::routine::StrFormat256), text, guest::objects::title::kDescribeFormat, shown);
  g.Call(guest::core::routine::StrCpy, output, text);
}
GUEST_FUNCTION(0x820A7F60, PhysicsEntity::Describe);

// Resumable search: `cursor` is the address of an s32 holding the last index returned, and -1
// starts from part 0. A cursor of 2 resumes at part 3.
u32 PhysicsEntity::NextFlaggedBody(Guest& g, u32 entity, u32 cursor) {
  const s32 set = g.Read<s32>(entity + PhysicsEntityField::kCurrentSet);
  for (s32 i = g.Read<s32>(cursor) + 1; i < PartCount(g, entity); ++i) {
    const u32 part = QueryPart(g, entity, i);
    if (part == 0 || g.Read<s32>(part + offsetof(EntityPart, set)) != set) continue;
    const u32 flags = BodyFlagsOf(g, part);
    // Bit 0x01 must be set and 0x20 clear: 0x01 is accepted, 0x21 and 0x20 are skipped.
    if ((flags & 0x20) != 0 || (flags & 0x01) == 0) continue;
    g.Write<s32>(cursor, i);
    return g.Read<u32>(part + offsetof(EntityPart, body));
  }
  // Rewinds the cursor along with the 0 result, so calling again after the end starts a new round.
  g.Write<s32>(cursor, -1);
  return 0;
}
GUEST_FUNCTION(0x820A8480, PhysicsEntity::NextFlaggedBody);

s32 PhysicsEntity::FindPartByShapeName(Guest& g, u32 entity, u32 name) {
  for (s32 i = 0; i < PartCount(g, entity); ++i) {
    const u32 part = QueryPart(g, entity, i);
    if (part == 0) continue;
    const u32 shape = g.Read<u32>(g.Read<u32>(part + offsetof(EntityPart, body)) + offsetof(RigidBody, shape));
    // Only the low byte of the guest result counts as the answer. The first match wins, so later
    // parts with the same shape name are not reported.
    if (g.Call(guest::core::routine::ObjectNameEquals, name, shape + At(offsetof(Class551, name))) & 0xFF) return i;
  }
  return -1;
}
GUEST_FUNCTION(0x820A85B0, PhysicsEntity::FindPartByShapeName);

// Reads the halfword at +1904, not the state flags that the IsActive tests use.
u32 PhysicsEntity::TestFlag4(Guest& g, u32 entity) {
  return (g.Read<u16>(entity + PhysicsEntityField::kFlags) & 0x0004) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820A8668, PhysicsEntity::TestFlag4);

void PhysicsEntity::ResetValues(Guest& g, u32 entity) {
  g.Write<u32>(entity + 24, 0);
  PutConstant(g, entity + 20, guest::core::title::kFloatOne);
}
GUEST_FUNCTION(0x820A8678, PhysicsEntity::ResetValues);

u32 PhysicsEntity::HasEntryKey(Guest& g, u32 entity, u32 key) {
  const s32 count = g.Read<s32>(entity + PhysicsEntityField::kEntryCount);
  for (s32 i = 0; i < count; ++i) {
    // The key is the first word of each 112-byte entry: entry 2 is read at 124 + 224 = +348. Only
    // 15 whole entries fit before the count at +1856.
    if (g.Read<u32>(entity + PhysicsEntityField::kEntries + 112 * static_cast<u32>(i)) == key) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x820A8B18, PhysicsEntity::HasEntryKey);

u32 PhysicsEntity::AnyBodyHasFlag10(Guest& g, u32 entity) {
  u32 any = 0;
  // Moves bit 0x10 down to bit 0: flags 0x30 give 1, 0x20 give 0.
  ForEachPart(g, entity, PhysicsEntitySlot::kQueryPart, [&](u32 part) { any |= (BodyFlagsOf(g, part) >> 4) & 1; });
  return any;
}
GUEST_FUNCTION(0x820A8B58, PhysicsEntity::AnyBodyHasFlag10);

void PhysicsEntity::SetUserWord(Guest& g, u32 entity, u32 value) {
  // The entity keeps its own copy, written even when it has no parts; the loop then overwrites the
  // word in each part's body.
  g.Write<u32>(entity + PhysicsEntityField::kUserWord, value);
  ForEachPart(g, entity, PhysicsEntitySlot::kQueryPart, [&](u32 part) {
    g.Write<u32>(g.Read<u32>(part + offsetof(EntityPart, body)) + offsetof(RigidBody, user_word), value);
  });
}
GUEST_FUNCTION(0x820A8C00, PhysicsEntity::SetUserWord);

void PhysicsEntity::ResetPartValues(Guest& g, u32 entity) {
  // Goes through kPart instead of kQueryPart and writes to the part itself, so no body is needed
  // here.
  ForEachPart(g, entity, PhysicsEntitySlot::kPart,
              [&](u32 part) { PutConstant(g, part + offsetof(EntityPart, value), guest::core::title::kFloatZero); });
}
GUEST_FUNCTION(0x820A8CB8, PhysicsEntity::ResetPartValues);

void PhysicsEntity::ApplyCurrentSet(Guest& g, u32 entity) {
  const u32 holder = g.Read<u32>(entity + PhysicsEntityField::kSetHolder);
  if (holder == 0) return;
  const u32 sets = g.Read<u32>(holder + 8);
  if (sets == 0) return;
  // The set count is stored in the word just before the array.
  const s32 count = g.Read<s32>(sets - 4), index = g.Read<s32>(entity + PhysicsEntityField::kCurrentSet);
  // A count of 3 allows indexes 0 to 2; a count of 5 rejects every index. Each early return leaves
  // the entries as they were.
  if (count < 1 || count > 4 || index < 0 || index >= count) return;
  g.CallVirtual(entity, PhysicsEntitySlot::kApplySet, 0u);
  // Dropping the count empties the entry list without clearing its memory; HasEntryKey finds
  // nothing while it stays 0. It follows the virtual call, which therefore still sees the old
  // count.
  g.Write<s32>(entity + PhysicsEntityField::kEntryCount, 0);
}
GUEST_FUNCTION(0x820A83A8, PhysicsEntity::ApplyCurrentSet);

}  // namespace corvale::guest::objects::physics
