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

}  // namespace corvale::guest::script::commands::routine
