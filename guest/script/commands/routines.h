#pragma once

// Declarations of the script command routines: the camera, dialog, world,
// object and query commands that scripts run, their op classes' executes and
// the services the game loop calls. Routines declared elsewhere keep their
// declaration there.
#include "guest/kit/routine.h"

namespace corvale::guest::script::commands::routine {

// The camera queries: (query) -> f1, through their element classes' evaluate
// slot. The screen position of an object's attach point or bounds, the
// offset of a second point from an attach point, the aim angles from an
// attach point to a target.
GUEST_ROUTINE(ObjectScreenQueryEvaluate, 0x8225AF20, float(u32));
GUEST_ROUTINE(RelativePositionQueryEvaluate, 0x8225A7C8, float(u32));
GUEST_ROUTINE(AimAngleQueryEvaluate, 0x82259E78, float(u32));

// Camera float variables, camera commands, the tuning-constant op and the op
// classes' registration rows.
// (variable command) -> the variable's value; (variable command, value) stores
// it; (query) -> K1 when the selector names a camera record, else K0.
GUEST_ROUTINE(ScriptFloatVarRead, 0x822597E0, float(u32));
GUEST_ROUTINE(ScriptFloatVarWrite, 0x822599C8, void(u32, double));
GUEST_ROUTINE(QueryCameraExists, 0x82259B78, float(u32));
// (op) -> the named constant of the op's object, K0 without one.
GUEST_ROUTINE(TuningConstantOpExecute, 0x8224CC00, float(u32));
// The camera commands' executes: (command) -> K1 when the guard passed.
GUEST_ROUTINE(CameraTrackObjectOpExecute, 0x82252458, float(u32));
GUEST_ROUTINE(CameraPushKind3OpExecute, 0x82252558, float(u32));
GUEST_ROUTINE(CameraLookOpExecute, 0x822526D8, float(u32));
GUEST_ROUTINE(CameraControlOpExecute, 0x822527F0, float(u32));

// --- Typed references, dialogs, look transitions and dialog layer entries ---
// (record, flag) -> the Class7ABC85D2 object the reference's element gives,
// else the holder its literal names. ResolveRef7ABC85D2 and ResolveRef4FFA0C5B
// keep their declarations (EvaluateObjectRefInTable, EvaluatePlayerRef in
// guest/script/routines.h).
GUEST_ROUTINE(EvaluateTypedRef7ABC85D2, 0x8224F168, u32(u32, u32));
// (record, handle address, flag) -> 1 when the handle's object is a member.
GUEST_ROUTINE(RefContainsHandle, 0x822508B0, u32(u32, u32, u32));
// (record, key, maximum, out) -> the member query of the referenced object.
GUEST_ROUTINE(RefMemberQuery, 0x82250938, s32(u32, u32, s32, u32));
// (target reference record, flag) -> a BaseClassA object, or 0.
GUEST_ROUTINE(CopyEvaluatedAsBaseClassA, 0x82250980, u32(u32, u32));
// (record, flag) -> the Class142 object the record designates.
GUEST_ROUTINE(EvaluateElementRefThunk, 0x822506B0, u32(u32, u32));
// (show command, owner out) -> the dialog layer of the command's layer code.
GUEST_ROUTINE(SelectDialogLayer, 0x82259590, u32(u32, u32));
// (hide command) -> K0. The show command keeps its declaration
// (DialogShowRoutine, guest/script/routines.h), as does OpenDialogRecord
// (InitWaitRecord).
GUEST_ROUTINE(DialogHideOp, 0x82259258, float(u32));
// (record, dialog object handle) -> the record.
GUEST_ROUTINE(OpenPauseDialog, 0x822509C8, u32(u32, u32));
GUEST_ROUTINE(CameraLookTransitionOpExecute, 0x82257AE8, float(u32));
GUEST_ROUTINE(DialogLayerEntryOpExecute, 0x82259050, float(u32));

// --- World and object commands, sequence target binding ---
// The commands' executes: (command) -> f1. The world-control codes and the
// member-handle command answer K0; the Class140 command K1 when it acted;
// the keyed-items command K1 when the object was found active.
// BindSequenceTargets (player, key or 0, target object or 0) keeps its
// declaration (ApplyBindings, guest/script/routines.h).
GUEST_ROUTINE(WorldControlOpExecute, 0x82258AC8, float(u32));
GUEST_ROUTINE(MemberHandleOpExecute, 0x82259440, float(u32));
GUEST_ROUTINE(WorldClass140OpExecute, 0x82252D70, float(u32));
GUEST_ROUTINE(ObjectItemsOpExecute, 0x82252EC0, float(u32));
// The object-ring loops: (op) -> the first ring object, or 0; (op, start,
// out, maximum) -> the number of passing ring objects written; (op, loop
// record) -> 0 without a start object, else the per-object action's last
// answer; the executes (op) -> the loop's result, or K1 when the slot test's
// status slot stayed 0.
GUEST_ROUTINE(ObjectRingLoopOpGetStartObject, 0x82249778, u32(u32));
GUEST_ROUTINE(ObjectRingLoopOpCollectObjects, 0x822497D8, u32(u32, u32, u32, u32));
GUEST_ROUTINE(ObjectRingLoopOpRunForEach, 0x82249978, u32(u32, u32));
GUEST_ROUTINE(ObjectRingLoopOpExecute, 0x82249E80, float(u32));
GUEST_ROUTINE(ObjectRingSlotTestOpExecute, 0x82255168, float(u32));
// The object-set loop: (op, loop record, object) -> 1 when the object does
// not pass the filter, else the body run's answer; (op, loop record) -> 0
// when the screen box is off, else 1; (op) -> the loop's result.
GUEST_ROUTINE(ObjectSetLoopOpVisitObject, 0x82249A00, u32(u32, u32, u32));
GUEST_ROUTINE(ObjectSetLoopOpRunInScreenBox, 0x82249B80, u32(u32, u32));
GUEST_ROUTINE(ObjectSetLoopOpExecute, 0x82249CB0, float(u32));

// --- Object variables, member and variable references, player and pad ops ---
// ResolveObjectVariable keeps its declaration in guest/script/routines.h.
// (op) -> the variable's float, K0 without an object or store; (op, value)
// writes it through the store.
GUEST_ROUTINE(ObjectVariableOpExecute, 0x8224E7D8, float(u32));
GUEST_ROUTINE(ObjectVariableOpStore, 0x8224E830, void(u32, double));
// (op) -> the definition table's integer times the title's scale, or its float.
GUEST_ROUTINE(ObjectIntTableOpExecute, 0x8224D7F8, float(u32));
GUEST_ROUTINE(ObjectFloatTableOpExecute, 0x8224D890, float(u32));
// (reference) -> the named Class263 member, or 0; (reference, value) writes a
// member's float pair value or an integer variable.
GUEST_ROUTINE(MemberRefResolve, 0x8225AE88, u32(u32));
GUEST_ROUTINE(MemberFloatPairRefSetValue, 0x8225AD30, void(u32, double));
GUEST_ROUTINE(IntVariableRefSetValue, 0x8225B448, void(u32, double));
// (op) -> K0 (the player op), K1 when a slot was assigned, the pad control's
// value, K1 (the global-state links).
GUEST_ROUTINE(PlayerDebugOpExecute, 0x8224B208, float(u32));
GUEST_ROUTINE(PlayerSlotAssignOpExecute, 0x8224BC10, float(u32));
GUEST_ROUTINE(PadInputQueryOpExecute, 0x8224CA70, float(u32));
GUEST_ROUTINE(GlobalStateLinkOpExecute, 0x8224B8C8, float(u32));

// --- World entry services ---
// The game loop's services keep their declarations in guest/script/routines.h
// (RequestWorldEntry, SettlePendingWorldEntry, FindOrCreateWorldRecord,
// CreateWorldRecordPair, GlobalStateObjectLoad, GlobalStateObjectDestructor,
// ReleaseCineManagerHeapsFor, StepCurrentCineManager).
// (world, key address, slot k, flag byte) -> the new record in heap k, or 0.
GUEST_ROUTINE(CreateWorldRecord, 0x82250CD0, u32(u32, u32, u32, u32));
// (world) -> 1 when the world was activated; virtuals of the world.
GUEST_ROUTINE(ActivateWorld, 0x82250EA8, u32(u32));
GUEST_ROUTINE(ActivateWorldWithFloat, 0x82250F80, u32(u32));

// --- Object entries, slot values, accessors and object tests ---
// (op) -> K0, or the entry's state answer; (op) -> K1 when the value was
// stored in the destination's slot object.
GUEST_ROUTINE(ObjectEntryOpExecute, 0x82249F08, float(u32));
GUEST_ROUTINE(SlotValueCopyOpExecute, 0x8224A3D0, float(u32));
// A handle-table reference: (reference, handed on, wanted type) -> the entry's
// object when it is of that type; (reference, object or 0) -> the table's
// answer (1 when the entry changed), 0 without a holder.
GUEST_ROUTINE(HandleTableRefGetObject, 0x822493F8, u32(u32, u32, u32));
GUEST_ROUTINE(HandleTableRefSetObject, 0x82249498, u32(u32, u32));
// An indexed typed-target reference: (reference, 16-bit buffer, its size in
// characters); (reference, 8-byte output); (reference, handed on) -> the
// child or the query's answer, 0 without a target.
GUEST_ROUTINE(IndexedTargetRefCopyText, 0x82249508, void(u32, u32, s32));
GUEST_ROUTINE(IndexedTargetRefGetTargetHandlePair, 0x822495C8, void(u32, u32));
GUEST_ROUTINE(IndexedTargetRefGetChild, 0x82249630, u32(u32, u32));
GUEST_ROUTINE(IndexedTargetRefQueryByElement, 0x822496A0, u32(u32, u32));
// (op) -> K1 when the object's node left the scene registry.
GUEST_ROUTINE(NodeUnregisterOpExecute, 0x82249710, float(u32));
// The object tests: (op) -> K1 or K0 (the definition entry tests A and B 1.0
// or 0.0 on a live object).
GUEST_ROUTINE(DefinitionEntryTestOpAExecute, 0x8224CDD0, float(u32));
GUEST_ROUTINE(DefinitionEntryTestOpCExecute, 0x8224CE38, float(u32));
GUEST_ROUTINE(DefinitionEntryTestOpBExecute, 0x8224CEC0, float(u32));
GUEST_ROUTINE(ObjectFlagTestOpExecute, 0x8224CF28, float(u32));
GUEST_ROUTINE(AttachPointTestOpExecute, 0x8224CF78, float(u32));
GUEST_ROUTINE(ObjectActiveTestOpExecute, 0x8224D0A8, float(u32));
GUEST_ROUTINE(LinkedObjectTestOpExecute, 0x8224D0F8, float(u32));

// --- Object creation and launch (block: object creation) ---
// (op) -> K1 when the object was created and placed, else K0.
GUEST_ROUTINE(CreateObjectOpExecute, 0x82257608, float(u32));
// The placements: (op, new object) -> 1 when it was placed (the attach: when
// the target exists), else 0.
GUEST_ROUTINE(CreateObjectOpPlaceAtContextFrame, 0x822575A0, u32(u32, u32));
GUEST_ROUTINE(CreateObjectOpPlaceAtClass67, 0x82257528, u32(u32, u32));
GUEST_ROUTINE(CreateObjectOpAttachToTarget, 0x8224A558, u32(u32, u32));
GUEST_ROUTINE(CreateObjectOpPlaceAtTargetPoint, 0x8224B020, u32(u32, u32));
// (op, new object, placement matrix, base motion vector) -> 1 when the object
// was placed and launched, 0 when the turn was refused or the aim point is
// missing.
GUEST_ROUTINE(CreateObjectOpOrientAndLaunch, 0x8224A670, u32(u32, u32, u32, u32));

}  // namespace corvale::guest::script::commands::routine
