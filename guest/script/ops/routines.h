#pragma once

// Declarations of the script op routines of this folder that other code
// calls by name.
#include "guest/kit/routine.h"

namespace corvale::guest::script::ops::routine {

// The load-map op's execute (slot 13), which the title's resume module
// overrides, and its copy body, which its copy virtual calls.
GUEST_ROUTINE(LoadMapOpExecute, 0x82183918, float(u32));
GUEST_ROUTINE(LoadMapOpAssign, 0x82183BB8, u32(u32, u32));
// The return-value op's execute (op, word passed to its value element), which
// the title's yes/no focus hook overrides.
GUEST_ROUTINE(Class119Execute, 0x82187110, float(u32, u32));
// (object, text, label, flag) the target list's description, which the
// member-visitor classes' descriptions call; (object, text) an object's
// description through its own name block.
GUEST_ROUTINE(DescribeTargetList, 0x821AC6B0, void(u32, u32, u32, u32));
GUEST_ROUTINE(DescribeOwnPath, 0x821AC390, void(u32, u32));
// (op) -> 1 when Class385's registry session opened; its dispatcher calls it.
GUEST_ROUTINE(Class385OpenSession, 0x821AE000, u32(u32));
// The message dialog op's copy body.
GUEST_ROUTINE(MessageDialogOpAssign, 0x821895D0, u32(u32, u32));

// Lazy getters of three family F5 classes (no arguments).
GUEST_ROUTINE(Class471GetType, 0x821AC8E0, u32());
GUEST_ROUTINE(Class504GetType, 0x821AC9B8, u32());
GUEST_ROUTINE(Class226GetType, 0x821ACAE8, u32());
GUEST_ROUTINE(Class671GetType, 0x821AD380, u32());
GUEST_ROUTINE(Class115GetType, 0x821ACE40, u32());
GUEST_ROUTINE(Class118GetType, 0x821ACBE8, u32());
GUEST_ROUTINE(Class394GetType, 0x821ADAB0, u32());
GUEST_ROUTINE(Class499GetType, 0x821ADD98, u32());
// (record) the matrix record's initialiser: cleared header, constant rows.
GUEST_ROUTINE(MatrixRecordInit, 0x82183180, u32(u32));

}  // namespace corvale::guest::script::ops::routine
