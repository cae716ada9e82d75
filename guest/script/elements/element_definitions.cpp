// BaseClassA elements and their definitions: the rebuild of an element's
// children from its definition's entries, the definition refresh, the two
// combined flags (own flag and the parent's), the markup flag taken from the
// element's text target and the linked handle with its copied style block.
// Ring walks are cut after 30,000 links (logged).
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

// BaseClassA element.
constexpr u32 kParent = 4, kId = 8, kDefinition = 12, kHolder = 16, kWidget = 20, kFlags = 24;
constexpr u32 kFirstChild = 28, kNextSibling = 36, kStateByte = 40, kScalar = 176;
// The style block takes five words, +336 to +355.
constexpr u32 kMarkupHalf = 304, kLinkedHandle = 308, kStyleBlock = 336;
// Flag word bits.
constexpr u32 kCombinedA = 0x1, kOwnA = 0x2, kCombinedB = 0x4, kOwnB = 0x8, kThirdFlag = 0x10;
constexpr u32 kAnswer15 = 0x4000, kAnswer16 = 0x8000;
// A bit of the half-word at +304, not of the flag word at +24.
constexpr u16 kMarkupBit = 0x200;
// Definition object and its entries.
constexpr u32 kDefinitionIdOwner = 48, kDefinitionFlags = 52, kDefinitionId = 56, kDefinitionEntries = 60;
// Four vectors of 16 bytes fill +112 to +175, so the scalar follows them directly at +176.
constexpr u32 kDefinitionByte = 108, kDefinitionVectors = 112, kDefinitionScalar = 176;
// An entry becomes the definition of the child built from it, so its id sits at the same offset as
// kDefinitionId.
constexpr u32 kEntryId = 56, kEntryNext = 68;
constexpr u32 kTypeCreator = 16;
// The linked object's style block.
constexpr u32 kLinkedStyle = 100, kStyleWords = 5;

// Slot numbers belong to the class they are called on: 14 is asked of an entry, 15 and 16 of a
// definition, and 19 means one call on an element and another on its holder widget.
constexpr u32 kSlotType = 0, kSlotSetUp = 6, kSlotDelete = 9, kSlotEntryType = 14;
constexpr u32 kSlotAnswer15 = 15, kSlotAnswer16 = 16, kSlotEvent = 19, kSlotWidgetFlags = 19;
constexpr u32 kSlotCombinedA = 27, kSlotCombinedB = 28;

u32 Flags(Guest& g, u32 element) { return g.Read<u32>(element + kFlags); }
// Reads the word afresh on each call, so several calls in a row add up.
void SetFlag(Guest& g, u32 element, u32 bit, bool on) {
  const u32 flags = Flags(g, element);
  g.Write<u32>(element + kFlags, on ? flags | bit : flags & ~bit);
}

void WriteZeroVector(Guest& g, u32 at) {
  for (u32 lane = 0; lane < 4; ++lane) g.Write<u32>(at + 4 * lane, 0);
}
void CopyVector(Guest& g, u32 to, u32 from) {
  for (u32 lane = 0; lane < 4; ++lane) g.Write<u32>(to + 4 * lane, g.Read<u32>(from + 4 * lane));
}

void LogCutRing(bool whole) {
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: an element ring did not close within {} links; the walk is cut", kMaxWalkSteps);
}

// Recomputes the combined flag `combined` from the own flag `own` and the
// parent's combined flag; on a change pushes it down, raises events 22/23
// (flag 1 only), tells the holder widget and calls `child_slot` on each child.
u32 UpdateCombinedFlag(Guest& g, u32 element, u32 own, u32 combined, bool raises_events, u32 child_slot) {
  // A parent that is missing or fails the cast gives 0, and then the own flag alone decides.
  const u32 parent = g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(element + kParent));
  const u32 old_flags = Flags(g, element);
  // With flag A, an element at 0x2 under a parent at 0x3 gets true and becomes 0x3. Under a parent
  // at 0x2 it gets false, which it already has, so the function returns 0 and tells no one.
  const bool value = (old_flags & own) != 0 && (parent == 0 || (Flags(g, parent) & combined) != 0);
  if (value == ((old_flags & combined) != 0)) return 0;
  // Stored before anything is told: a child that recomputes its own flag reads this bit from its
  // parent's word. old_flags keeps the earlier word for the widget call below.
  SetFlag(g, element, combined, value);
  g.Call(routine::PropagateFlagsToChildrenB, element);
  if (raises_events && g.Read<u32>(title::kScriptRunMode) == 1) {
    // One frame holds, in order, the 32-byte event record, the 8-byte key, the float parameters, a
    // gap of 12 bytes and 8 zero bytes that serve as both empty arguments.
    GuestFrame frame(g, 32 + 8 + sizeof(FloatParamRecord) + 12 + 8);
    const u32 record = frame.Locals(), key = record + 32, params = key + 8;
    const u32 empty = params + sizeof(FloatParamRecord) + 12;
    for (u32 at = 0; at < 28; at += 4) g.Write<u32>(record + at, 0);
    g.Write<u32>(record, element);
    g.Write<u8>(record + 24, 1);
    g.Write<u64>(empty, 0);
    const float k = g.Read<float>(title::kFloatZero);
    g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(params), k, k, k, k, empty, empty);
    // The key carries event 22 when the flag comes on and 23 when it goes off.
    g.Call(guest::script::routine::AttachWorldPrimaryObject, key, g.Read<u32>(title::kCurrentSession),
           value ? 22u : 23u);
    g.CallVirtual<float>(element, kSlotEvent, key, record, params);
  }
  // The mode is read again, so a change made while the event ran counts here.
  if (g.Read<u32>(title::kScriptRunMode) == 1) {
    // An element outside a widget has no one to tell.
    if (const u32 widget = g.Read<u32>(element + kHolder); widget != 0)
      g.CallVirtual(widget, kSlotWidgetFlags, element, old_flags, Flags(g, element));
  }
  LogCutRing(WalkRing(g, g.Read<u32>(element + kFirstChild), kNextSibling, [&](u32 child) {
    g.CallVirtual(child, child_slot);
    return true;
  }));
  return 1;
}

}  // namespace

// Works in two passes. Children whose id the definition's id owner no longer finds are deleted
// first; then each entry, in ring order, reuses or creates its child, sets it up and numbers it.
void BaseClassARebuildChildren(Guest& g, u32 element, u32 heap) {
  const u32 definition = g.Read<u32>(element + kDefinition);
  // Its callers rebuild only an element that has a definition; without one
  // there is no id table to test the children against, so none is dropped.
  if (definition == 0) return;
  // Any number of children may be dropped at once.
  std::vector<u32> dropped;
  const u32 id_owner = g.Read<u32>(definition + kDefinitionIdOwner);
  LogCutRing(WalkRing(g, g.Read<u32>(element + kFirstChild), kNextSibling, [&](u32 child) {
    if (g.Call(guest::script::routine::IdTableFindObject, id_owner, g.Read<u32>(child + kId)) == 0) dropped.push_back(child);
    return true;
  }));
  // Deleted only after the walk has ended, because deleting a child during it could take away the
  // link the walk needs next.
  for (const u32 child : dropped) g.CallVirtual(child, kSlotDelete, 1u);

  const u32 first_entry = g.Read<u32>(definition + kDefinitionEntries);
  s32 position = 0;
  LogCutRing(WalkRing(g, first_entry, kEntryNext, [&](u32 entry) {
    const u32 id = g.Read<u32>(entry + kEntryId);
    const u32 type = g.CallVirtual<u32>(entry, kSlotEntryType);
    // The lookup goes through the holder's id table, not through this element's own ring of
    // children.
    u32 child = g.Call(guest::script::routine::IdTableFind, g.Read<u32>(element + kHolder), id);
    // A child with the right id but another type cannot be reused: it is deleted and a new one
    // made in its place.
    if (child != 0 && g.CallVirtual<u32>(child, kSlotType) != type) {
      g.CallVirtual(child, kSlotDelete, 1u);
      child = 0;
    }
    if (child == 0) {
      child = g.CallAt<u32>(g.Read<u32>(type + kTypeCreator), heap, 0u);
      // A failed creation ends the walk. Children already handled stay, and the remaining entries
      // are not applied.
      if (child == 0) return false;
    }
    // Written for reused and new children alike, before the add and set-up calls receive the
    // child.
    g.Write<u32>(child + kDefinition, entry);
    g.Write<u32>(child + kWidget, g.Read<u32>(element + kWidget));
    g.Write<u32>(child + kId, id);
    g.Call(routine::BaseClassAAddChild, element, child);
    g.CallVirtual(child, kSlotSetUp, heap, 1u);
    // Positions follow the entries: three entries give 0, 1 and 2, whatever order reused children
    // had before.
    g.Call(routine::TrackedElementSetChildIndex, child, position);
    ++position;
    return true;
  }));
}
GUEST_FUNCTION(0x8220C910, BaseClassARebuildChildren);

void BaseClassAApplyDefinition(Guest& g, u32 element, u32 context) {
  const u32 definition = g.Read<u32>(element + kDefinition);
  // Without a definition the element goes back to fixed defaults and loses all its children; no
  // flag, own or combined, survives.
  if (definition == 0) {
    g.Write<u32>(element + kId, 0);
    g.Write<u32>(element + kFlags, 0);
    WriteZeroVector(g, element + 80);
    WriteZeroVector(g, element + 96);
    CopyVector(g, element + 112, title::kElementScale);
    g.Write<u8>(element + kStateByte, 5);
    for (const u32 at : {128u, 144u, 160u}) WriteZeroVector(g, element + at);
    g.Write<float>(element + kScalar, g.Read<float>(title::kFloatOne));
    g.Call(guest::script::routine::DeleteAllChildren, element);
    return;
  }
  g.Write<u32>(element + kId, g.Read<u32>(definition + kDefinitionId));
  // The combined bits start cleared, so the next update of an element that should be on sees a
  // change and takes the full path with its notifications.
  g.Write<u32>(element + kFlags, Flags(g, element) & ~(kCombinedA | kCombinedB));
  const u32 definition_flags = g.Read<u32>(definition + kDefinitionFlags);
  // The bits do not map one to one: definition flags 0x5 turn on kOwnB (0x8) and kThirdFlag (0x10)
  // and turn kOwnA off.
  SetFlag(g, element, kOwnA, (definition_flags & 0x2) != 0);
  SetFlag(g, element, kOwnB, (definition_flags & 0x1) != 0);
  SetFlag(g, element, kThirdFlag, (definition_flags & 0x4) != 0);
  // Only the low byte of the answer counts; the upper bits of the returned word are ignored.
  SetFlag(g, element, kAnswer15, (g.CallVirtual<u32>(definition, kSlotAnswer15) & 0xFF) != 0);
  SetFlag(g, element, kAnswer16, (g.CallVirtual<u32>(definition, kSlotAnswer16) & 0xFF) != 0);
  CopyVector(g, element + 80, definition + kDefinitionVectors);
  CopyVector(g, element + 96, definition + kDefinitionVectors + 16);
  CopyVector(g, element + 112, definition + kDefinitionVectors + 32);
  g.Write<u8>(element + kStateByte, g.Read<u8>(definition + kDefinitionByte));
  // The fourth vector goes to +128, and the two after it in the element have no source in the
  // definition, so they are zeroed.
  CopyVector(g, element + 128, definition + kDefinitionVectors + 48);
  WriteZeroVector(g, element + 144);
  WriteZeroVector(g, element + 160);
  g.Write<u32>(element + kScalar, g.Read<u32>(definition + kDefinitionScalar));
  // Runs once the element's own id and flags are in place, and before the propagation, so that new
  // children are already attached when it starts.
  g.Call(routine::BaseClassARebuildChildren, element, context);
  g.Call(routine::PropagateFlagsToChildrenB, element);
}
GUEST_FUNCTION(0x822215F8, BaseClassAApplyDefinition);

// Flag A raises events and calls slot 27 on the children. Returns 1 only when the combined flag
// changed.
u32 BaseClassAUpdateCombinedFlag1(Guest& g, u32 element) {
  return UpdateCombinedFlag(g, element, kOwnA, kCombinedA, true, kSlotCombinedA);
}
GUEST_FUNCTION(0x822217F0, BaseClassAUpdateCombinedFlag1);

// Flag B raises no events and calls slot 28 on the children; the holder widget is still told.
u32 BaseClassAUpdateCombinedFlag4(Guest& g, u32 element) {
  return UpdateCombinedFlag(g, element, kOwnB, kCombinedB, false, kSlotCombinedB);
}
GUEST_FUNCTION(0x82221990, BaseClassAUpdateCombinedFlag4);

// The propagation runs even when the markup bit keeps its value.
void BaseClassAUpdateFlag200FromTarget(Guest& g, u32 element) {
  const u32 text = g.Call(guest::script::routine::GetTargetPointerOrDefault, element);
  // No text has no markup.
  const bool markup = text != 0 && (g.Call(guest::objects::routine::TextHasKnownTag, text) & 0xFF) != 0;
  const u16 half = g.Read<u16>(element + kMarkupHalf);
  g.Write<u16>(element + kMarkupHalf, markup ? static_cast<u16>(half | kMarkupBit) : static_cast<u16>(half & ~kMarkupBit));
  g.Call(routine::PropagateFlagsToChildrenB, element);
}
GUEST_FUNCTION(0x82221148, BaseClassAUpdateFlag200FromTarget);

u32 BaseClassASetLinkedHandle(Guest& g, u32 element, u32 handle) {
  // Setting the same handle again does nothing, so the style words are not copied afresh from the
  // linked object.
  if (g.Read<u32>(element + kLinkedHandle) == handle) return 0;
  g.Write<u32>(element + kLinkedHandle, handle);
  // A handle that resolves to nothing is still stored and still returns 1, but the style block
  // keeps its previous words.
  if (const u32 linked = guest::core::ResolveHandle(g, handle); linked != 0) {
    for (u32 i = 0; i < kStyleWords; ++i)
      g.Write<u32>(element + kStyleBlock + 4 * i, g.Read<u32>(linked + kLinkedStyle + 4 * i));
  }
  g.Call(routine::PropagateFlagsToChildren, element);
  return 1;
}
GUEST_FUNCTION(0x822211A0, BaseClassASetLinkedHandle);

}  // namespace corvale::guest::script::elements
