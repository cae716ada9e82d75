// Stand-ins for the game-flow execution core that the game application
// calls: cue sequences, reference evaluation, the world's change machines,
// the skip screen and the world-update pieces.
#include "guest/kit/least_forms.h"

namespace corvale::guest::script::neighbours {

// Steps that name no effect.
GUEST_NO_EFFECT(0x82240FF0);  // CueSequence::Notify
GUEST_NO_EFFECT(0x822475C8);  // GameFlowRestoreStep
GUEST_NO_EFFECT(0x82246FF8);  // GameFlowSlotStep
GUEST_NO_EFFECT(0x82247108);  // StateObjectBase::AfterLoad

// Routines whose work is not known yet: no sequence, no object, no change.
GUEST_NOT_TRANSLATED(0x82246718);  // CueSequence::Begin
GUEST_NOT_TRANSLATED(0x822467D8);  // CueSequence::Finish: 0, the sequence is over
GUEST_NOT_TRANSLATED(0x82248188);  // EvaluateWaitScreen: no wait screen
GUEST_NOT_TRANSLATED(0x82247960);  // GlobalStateObject::ApplyPendingModeChange
GUEST_NOT_TRANSLATED(0x82247ED0);  // GlobalStateObject::CompleteChange
GUEST_NOT_TRANSLATED(0x82247330);  // GlobalStateObject::RunTransition
GUEST_NOT_TRANSLATED(0x82248768);  // PrepareSkipScreen
GUEST_NOT_TRANSLATED(0x82247CB0);  // ResetCineState
GUEST_NOT_TRANSLATED(0x82247E20);  // StartCueSequence: none
GUEST_NOT_TRANSLATED(0x82247658);  // SyncGameFlowWithStream

}  // namespace corvale::guest::script::neighbours
