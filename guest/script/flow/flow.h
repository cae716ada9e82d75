#pragma once

// The game-flow classes: addresses, cache globals and the typed reference
// layout.
#include "guest/kit/guest.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::script::flow {

// World objects in rings.
inline constexpr u32 kFirstMember = 12;    // a ring owner's first member
inline constexpr u32 kNextMember = 72;
inline constexpr u32 kOwnerHandle = 88;
inline constexpr u32 kObjectFlags = 140;
inline constexpr u32 kObjectMarked = 0x80;
inline constexpr u32 kObjectCategory = 156;
inline constexpr u32 kNextInRing = 796;
inline constexpr u32 kContainerArena = 40;
inline constexpr u32 kContainerRoot = 44;
inline constexpr u32 kTimedActionMode = 68;
inline constexpr u32 kTimedActionDuration = 72;
inline constexpr u32 kSlotOwnerTarget = 19;

// An object-reference parameter block.
inline constexpr u32 kRefParamElement = 8;    // owned element word
inline constexpr u32 kRefParamSelector = 12;  // ObjectSelector
inline constexpr u32 kRefParamExpression = 20;  // ElementRef
inline constexpr u32 kRefSlotKind = 12;
inline constexpr u32 kRefSlotHandle = 16;
inline constexpr u32 kClass142RefParam = 20;  // owned element word
inline constexpr u32 kTargetGroupHandle = 88;
// An object-parameter block.
inline constexpr u32 kObjectParamPrimary = 12;
inline constexpr u32 kObjectParamPrimaryKind = 16;
inline constexpr u32 kObjectParamSecondary = 28;
inline constexpr u32 kClass4FFA0C5BOwner = 472;
inline constexpr u32 kSlotResolveAs = 13;  // element virtual: (element, context, type) -> object

// The compact object selector (8 bytes).
inline constexpr u32 kSelectorKind = 0;       // u8
inline constexpr u32 kSelectorFirstStep = 1;  // s8
inline constexpr u32 kSelectorSecondStep = 2;  // s8
inline constexpr u32 kSelectorHandle = 4;     // u32, kind 9

// The selector record of ResolveSelectorAs.
inline constexpr u32 kSelectorAsKind = 4;     // u8, an element-reference kind
inline constexpr u32 kSelectorAsSub = 5;      // u8
inline constexpr u32 kSelectorAsGroup = 8;    // u32 handle, the context form
inline constexpr u32 kSelectorAsId = 12;      // u32, the context form

inline constexpr u32 kPlayerSlotRecordSize = 68;
inline constexpr u32 kPlayerSlotCount = 8;
inline constexpr u32 kPlayerSlotHandle = 8;
inline constexpr u32 kFrameArguments = 12;
inline constexpr u32 kFrameParams = 16;
inline constexpr u32 kSessionSelectedHandle = 368;
inline constexpr u32 kObjectOwnHandle = 68;
inline constexpr u32 kContextGroupHandle = 92;

inline u32 LiveObject(const Guest& g, u32 handle) {
  if (handle == 0) return 0;
  const u32 object = g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF));
  return (object != 0 && g.Read<u32>(object + 68) == handle) ? object : 0;
}

// An owned element word names an element when it is non-zero with bit 0
// clear; otherwise the slot's fallback is used.
inline u32 OwnedElement(const Guest& g, u32 word_at) {
  const u32 word = g.Read<u32>(word_at);
  return (word != 0 && (word & 1) == 0) ? word : 0;
}

// The target's own instance of the object that an evaluated two-word value
// names, or 0.
u32 LookUpInstance(Guest& g, u32 target, u32 value);

// A typed reference object (16 bytes).
inline constexpr u32 kTypedRefVtable = 0;
inline constexpr u32 kTypedRefOwner = 4;
inline constexpr u32 kTypedRefMode = 8;  // u8
inline constexpr u32 kTypedRefWord = 12;

}  // namespace corvale::guest::script::flow

// The parameter records of the script command handlers (the Class132
// family) and their registration.
namespace corvale::guest::script::flow {

inline constexpr u32 kClass132Size = 192;  // the base part; members start here
inline constexpr u32 kOwnedTag = 1;        // low bit of an OwnedPtr: borrowed
}  // namespace corvale::guest::script::flow
