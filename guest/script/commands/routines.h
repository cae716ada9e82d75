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

}  // namespace corvale::guest::script::commands::routine
