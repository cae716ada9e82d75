// Routines of the world registry, the controller elements, the effect
// definitions, the effect runtime and the third script op classes that the
// state sync and its neighbours reach, until their own translation. Each
// promises work on records that do not exist yet: it logs once, does nothing
// and answers 0. A writer and a reader of one pair both do nothing, so a
// stream stays aligned.
#include "guest/kit/least_forms.h"

namespace corvale::guest::script::neighbours {

// World object registry.
GUEST_NOT_TRANSLATED(0x820FD428);  // WriteNodePartState

// Controller elements and vector-driven update classes.
GUEST_NOT_TRANSLATED(0x820F1CD0);  // RayQuery::Setup
GUEST_NOT_TRANSLATED(0x820F2098);  // ReadEntryState
GUEST_NOT_TRANSLATED(0x820F0338);  // ReadRefFloatPart
GUEST_NOT_TRANSLATED(0x820F1FD8);  // WriteEntryState
GUEST_NOT_TRANSLATED(0x820F02B8);  // WriteRefFloatPart

// Effect definitions, float tracks and material binding sets. The release
// leaves the array and its elements in place (a leak, never a double free)
// until the elements' classes exist.
GUEST_NOT_TRANSLATED(0x82121B28);  // ReleasePointerArray
GUEST_NOT_TRANSLATED(0x82129198);  // WriteHandleRefPart

// Effect runtime.
GUEST_NOT_TRANSLATED(0x8215F718);  // ApplyNodeEntryFlag
GUEST_NOT_TRANSLATED(0x82166EE8);  // EffectRuntime::StepFrame
GUEST_NOT_TRANSLATED(0x8215E128);  // ProcessVectorBatch
GUEST_NOT_TRANSLATED(0x8215DFA8);  // RayQuery::Run
GUEST_NOT_TRANSLATED(0x821641A8);  // SetValueAndUpdateTracked
GUEST_NOT_TRANSLATED(0x8215B580);  // StopGroupEffects
GUEST_NOT_TRANSLATED(0x821640A0);  // UpdateIndexedHandleObject

// Script op classes, third part.
GUEST_NOT_TRANSLATED(0x822086D8);  // HookSlot::Read
GUEST_NOT_TRANSLATED(0x822085D0);  // HookSlot::Write

// Further routines that the state sync calls: the slot-list record's pair,
// the node-link restore and the linked-object refresh.
GUEST_NOT_TRANSLATED(0x821BAFE8);  // SlotListRecord::Write
GUEST_NOT_TRANSLATED(0x821BB130);  // SlotListRecord::Read
GUEST_NOT_TRANSLATED(0x821F4B38);  // RestoreNodeLink
GUEST_NOT_TRANSLATED(0x821B9060);  // RefreshLinkedObjects

}  // namespace corvale::guest::script::neighbours
