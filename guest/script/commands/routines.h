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

// --- Slot pushes, actor states and controllers ---
// (op) -> K1 when the mode's work ran, K0 when an object, part or node it
// needs is missing.
GUEST_ROUTINE(SlotPushOpExecute, 0x82253018, float(u32));
// (op) -> K0 without the actor, its state record or a state the action needs,
// else K1.
GUEST_ROUTINE(ActorStateOpExecute, 0x82257D88, float(u32));
// (op) -> K0 without the object or its controller element (mode 0) or without
// the global state object (mode 1), else K1.
GUEST_ROUTINE(ObjectControllerOpExecute, 0x82258390, float(u32));
// --- Routes, messages, attachment and links (route, message, attach and link ops) ---
// (op) -> 0 when no route was asked for, 1 after a route request, the
// all-ones word when the object's bounds are empty; the execute (op) -> K1
// when the run's low byte is not 0, K0 when disabled or failed.
GUEST_ROUTINE(RouteRequestOpRun, 0x8224B5C0, u32(u32));
GUEST_ROUTINE(RouteRequestOpExecute, 0x8224B880, float(u32));
// (op) -> the receiver's answer when the message is delivered at once, else K0.
GUEST_ROUTINE(ObjectMessageOpExecute, 0x8224A1A0, float(u32));
// (op) -> K1 when the object was attached, released or nothing was to be
// done; K0 without an active object or, in mode 3, without a context matrix.
GUEST_ROUTINE(ObjectAttachOpExecute, 0x82253988, float(u32));
// (op) -> K1 when the slot call answered, the linked state was started or
// stopped, or the link op ran; K0 without an active object or what it needs.
GUEST_ROUTINE(ElementSlotCommandOpExecute, 0x82253FD8, float(u32));
GUEST_ROUTINE(LinkedStateOpExecute, 0x82255278, float(u32));
GUEST_ROUTINE(TargetLinkOpExecute, 0x82253ED0, float(u32));
// --- Probes and placement ---
// (op) -> the hit distance or the result element's value, K0 without a hit
// or a source; (op) -> K1 when the object was placed, moved, attached or
// messaged (or left as it is while inactive), K0 when the op failed.
GUEST_ROUTINE(ProbeOpExecute, 0x82254188, float(u32));
GUEST_ROUTINE(ObjectPlaceOpExecute, 0x82255418, float(u32));

// --- Component and typed-object property ops, target points and list
// elements ---
// The reads: (op) -> the value, K0 without the object, component or slot
// object; the writes: (op, value), nothing without the object.
GUEST_ROUTINE(TextObjectValueOpExecute, 0x8224EB88, float(u32));
GUEST_ROUTINE(TextObjectValueOpStore, 0x8224ED38, void(u32, double));
GUEST_ROUTINE(SubRecordValueOpExecute, 0x8224E1B0, float(u32));
GUEST_ROUTINE(TypedFlagOpExecute, 0x8224DED0, float(u32));
GUEST_ROUTINE(TypedFlagOpStore, 0x8224DF38, void(u32, double));
GUEST_ROUTINE(ComponentFlagOpExecute, 0x8224EFD0, float(u32));
GUEST_ROUTINE(ComponentFlagOpStore, 0x8224F058, void(u32, double));
GUEST_ROUTINE(ChildFlagTestOpExecute, 0x8224DA78, float(u32));
GUEST_ROUTINE(ObjectVectorQueryOpExecute, 0x8224D908, float(u32));
GUEST_ROUTINE(SlotComponentValueOpExecute, 0x8224DB38, float(u32));
GUEST_ROUTINE(SlotComponentValueOpStore, 0x8224DE50, void(u32, double));
// (op) -> K0 for a missing or inactive object (and, in the list ops, an index
// outside the element list or, for the element target, an element that is
// not a Class471 itself), else K1.
GUEST_ROUTINE(StateTargetOpExecute, 0x822566C0, float(u32));
GUEST_ROUTINE(ListElementTargetOpExecute, 0x82256858, float(u32));
GUEST_ROUTINE(ListElementOpExecute, 0x82257810, float(u32));
// --- Base-object properties and typed targets (issue block F) ---
// The BaseClassA property ops: reads (op) -> the property of the op's code,
// K0 without an object or outside the codes; writes (op, value in f1).
GUEST_ROUTINE(ObjectPlacementOpExecute, 0x8224E458, float(u32));
GUEST_ROUTINE(ObjectPlacementOpStore, 0x8224E5C8, void(u32, double));
GUEST_ROUTINE(ObjectTripleValueOpExecute, 0x8224E888, float(u32));
GUEST_ROUTINE(ObjectTripleValueOpStore, 0x8224E908, void(u32, double));
GUEST_ROUTINE(ObjectPairValueOpExecute, 0x8224E988, float(u32));
GUEST_ROUTINE(ObjectPairValueOpStore, 0x8224EA88, void(u32, double));
GUEST_ROUTINE(ObjectFlagPairAOpExecute, 0x8224DFA8, float(u32));
GUEST_ROUTINE(ObjectFlagPairAOpStore, 0x8224E010, void(u32, double));
GUEST_ROUTINE(ObjectFlagPairBOpExecute, 0x8224EEF8, float(u32));
GUEST_ROUTINE(ObjectFlagPairBOpStore, 0x8224EF60, void(u32, double));
GUEST_ROUTINE(ObjectSelectFlagOpExecute, 0x8224E080, float(u32));
GUEST_ROUTINE(ObjectSelectFlagOpStore, 0x8224E0F8, void(u32, double));
GUEST_ROUTINE(ObjectFlagBit7TestOpExecute, 0x8224E340, float(u32));
GUEST_ROUTINE(ObjectClampedValueOpExecute, 0x8224E3A8, float(u32));
GUEST_ROUTINE(ObjectClampedValueOpStore, 0x8224E400, void(u32, double));
GUEST_ROUTINE(ObjectCounterOpExecute, 0x8224F100, float(u32));
// The typed-target ops: (op) -> K0 without a target of the op's class; with
// one K1 when they acted (the notify, member-run and controller ops K0, the
// event op what its last call left in f1).
GUEST_ROUTINE(TargetNotifyOpExecute, 0x8224C340, float(u32));
GUEST_ROUTINE(TargetElementLinkOpExecute, 0x8224C398, float(u32));
GUEST_ROUTINE(TargetSlotWordOpExecute, 0x8224C630, float(u32));
GUEST_ROUTINE(TargetIndexedLinkOpExecute, 0x8224C6B0, float(u32));
GUEST_ROUTINE(TargetForwardQueryOpExecute, 0x8224C438, float(u32));
GUEST_ROUTINE(MemberListRunOpExecute, 0x8224C768, float(u32));
GUEST_ROUTINE(TargetEventOpExecute, 0x8224C168, float(u32));
GUEST_ROUTINE(TargetSelectionOpExecute, 0x8224BD00, float(u32));
GUEST_ROUTINE(TargetControllerOpExecute, 0x8224BEC0, float(u32));
// --- Object value and track query ops ---
// The current component's property: (op) -> its value, K0 without one or for
// an unknown code; (op, value) writes the scene floats of codes 14-16.
GUEST_ROUTINE(ObjectPropertyOpGet, 0x8224C830, float(u32));
GUEST_ROUTINE(ObjectPropertyOpSet, 0x8224C990, void(u32, double));
// The motion record's field or the object's value at +172: (op) -> it, K0
// without one; (op, value) stores it and answers the value (the object's
// heading after code 5).
GUEST_ROUTINE(ObjectRecordValueOpExecute, 0x8224CC78, float(u32));
GUEST_ROUTINE(ObjectRecordValueOpSet, 0x82259BC0, double(u32, double));
// (op) -> a float of the keyed Class270 component, K0 without one; (op) ->
// K0 after looking the keyed Class263 component up.
GUEST_ROUTINE(ComponentValueOpExecute, 0x8224D1A8, float(u32));
GUEST_ROUTINE(ComponentLookupOpExecute, 0x8224D288, float(u32));
// (op) -> the answer about the followed track; K0 (A) or the title's minus
// one (B) without an object, game, motion record or track.
GUEST_ROUTINE(TrackQueryOpAExecute, 0x8224D308, float(u32));
GUEST_ROUTINE(TrackQueryOpBExecute, 0x8224D5B0, float(u32));

// --- Component targets, component links and channels, component scripts and
// object property ops ---
// (op) -> K0 without an active object (or, for the target op, when the
// mode's target is missing), else K1 (the target op K0 for a mode above 8
// once a component is reached).
GUEST_ROUTINE(ComponentTargetOpExecute, 0x822569A0, float(u32));
GUEST_ROUTINE(ComponentPointOpExecute, 0x82256D90, float(u32));
// The object property ops: (op) -> K0 without an active object, else K1 (the
// track op K0 when mode 1's object is not active, the slot-object op K0
// without a Class563 slot object, for mode 1 on a Class1363F5B0 and for
// modes other than 0 and 1).
GUEST_ROUTINE(ObjectFloatSlotOpExecute, 0x82256F30, float(u32));
GUEST_ROUTINE(NodeScalarFlagsOpExecute, 0x82257118, float(u32));
GUEST_ROUTINE(NodeTrackSelectOpExecute, 0x82257268, float(u32));
GUEST_ROUTINE(SlotObjectFlagOpExecute, 0x82255EF0, float(u32));
GUEST_ROUTINE(ElementSelectOpExecute, 0x82256FF8, float(u32));
// The component link and channel ops: (op) -> K0 without an active object,
// without the keyed component they need or (the channel starts) without a
// live class-406 item, the update without a live item key; else K1.
GUEST_ROUTINE(ComponentLinkOpExecute, 0x82255DB8, float(u32));
GUEST_ROUTINE(ComponentChannelOpExecute, 0x82256188, float(u32));
GUEST_ROUTINE(ChannelPlayOpExecute, 0x82256068, float(u32));
GUEST_ROUTINE(ChannelUpdateOpExecute, 0x82256518, float(u32));
// (op) -> the last keyed component script's answer, K0 without an active
// object or when the last component's owner is inactive, K1 without a
// component.
GUEST_ROUTINE(ComponentScriptOpExecute, 0x82256328, float(u32));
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
