// Routines of the first script op classes and of the element record helpers
// that the session services and the game flow reach, until their own
// translation: the constant answer and the word-array search are done; the
// rest log once and answer "nothing done".
#include "guest/kit/least_forms.h"
#include "guest/script/neighbours/neighbours.h"

namespace corvale::guest::script::neighbours {

u32 ReturnTwo(Guest&) { return 2; }
GUEST_FUNCTION(0x82188D28, ReturnTwo);

// (object, value) -> index of the value in the object's length-prefixed word
// array (+172), -1 when absent or without an array.
s32 FindWordIndexInArray(Guest& g, u32 object, u32 value) {
  const u32 words = g.Read<u32>(object + 172);
  if (words == 0) return -1;
  const u32 count = g.Read<u32>(words - 4) & kCountMask;
  for (u32 i = 0; i < count; ++i) {
    if (g.Read<u32>(words + 4 * i) == value) return static_cast<s32>(i);
  }
  return -1;
}
GUEST_FUNCTION(0x8218CD70, FindWordIndexInArray);

// Script op classes, first part.
GUEST_NOT_TRANSLATED(0x8218EF30);  // BroadcastRegistryEntries
GUEST_NO_EFFECT(0x8218DF98);       // ComponentNoTargetStep
GUEST_NO_EFFECT(0x8218D638);       // ComponentStepA
GUEST_NOT_TRANSLATED(0x8218C5C0);  // ComputeVectorState
GUEST_NOT_TRANSLATED(0x8218AF00);  // EnterGlobalObjectRing
GUEST_NOT_TRANSLATED(0x8218E710);  // EvaluateFloatParams
GUEST_NOT_TRANSLATED(0x8218CDC8);  // LookupMemberEntry
GUEST_NO_EFFECT(0x8218B2D0);       // RunObjectBehaviourStep
GUEST_NOT_TRANSLATED(0x8218ACB0);  // SelectChildRecord
GUEST_NOT_TRANSLATED(0x8218CF70);  // SendMarkedObjectsToEntry
GUEST_NOT_TRANSLATED(0x8218BD80);  // SetFlagAndPackMessage

// Element record helpers and small typed classes.
GUEST_NOT_TRANSLATED(0x821D90B0);  // ApplyTimedActionSlotA
GUEST_NOT_TRANSLATED(0x821D9100);  // ApplyTimedActionSlotB
GUEST_NOT_TRANSLATED(0x821A3D60);  // Class103::GetType
GUEST_NOT_TRANSLATED(0x8219BAD8);  // ComputeFloatTriple
GUEST_NOT_TRANSLATED(0x821D5948);  // ElementWithArray::~ElementWithArray
GUEST_NOT_TRANSLATED(0x821A10B8);  // GameSession::ApplyChildState
GUEST_NOT_TRANSLATED(0x821A0DD8);  // GameSession::StoreChildState
GUEST_NOT_TRANSLATED(0x821A0C10);  // GetChildRegistryBit
GUEST_NO_EFFECT(0x821D4880);       // PrepareTemplateGroupA
GUEST_NO_EFFECT(0x821D48C8);       // PrepareTemplateGroupB
GUEST_NOT_TRANSLATED(0x821D19D0);  // SyncGlobalStateObject
GUEST_NOT_TRANSLATED(0x821D18E8);  // TestStatePhase

}  // namespace corvale::guest::script::neighbours
