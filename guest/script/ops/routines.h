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
// Class780's mode test: (mode) -> 1 for the modes that take the parameter
// slot (3 to 6), else 0.
GUEST_ROUTINE(Class780ModeUsesParamSlot, 0x8220D140, u32(u32));
// Class593::EvaluateScaledInt: (result word, a Class593 command) -> the
// result word, holding the command's value in ticks; the camera commands read
// their integer parameter through it.
GUEST_ROUTINE(Class593EvaluateScaledInt, 0x821D6A20, u32(u32, u32));  // EvaluateIntParam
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
// The yes/no dialog op's getter (Class476), registered by id.
GUEST_ROUTINE(YesNoDialogOpGetType, 0x82186DF8, u32());
// (record) the matrix record's initialiser: cleared header, constant rows.
GUEST_ROUTINE(MatrixRecordInit, 0x82183180, u32(u32));

// Class343's archive forms (op, stream handle[, heap]), which Class345's and
// Class346's forms run first.
GUEST_ROUTINE(Class343LoadSized, 0x82210A30, void(u32, u32));
GUEST_ROUTINE(Class343Load, 0x82210AF0, u32(u32, u32, u32));
// (op, stream handle): Class771's sized form, which Class550's runs first.
GUEST_ROUTINE(Class771LoadSized, 0x82214BE0, void(u32, u32));
// Text functions of Class413's stretch that other code calls: (object, base
// name, slot address, out name) and (object, text, text to add, slot
// address); the object is not read.
GUEST_ROUTINE(FormatNameWithValue, 0x821ED7C8, void(u32, u32, u32, u32));
GUEST_ROUTINE(DescribeTextAndMember, 0x821ED858, void(u32, u32, u32, u32));
// (reference record, context) -> the Class221 object it names, or 0.
GUEST_ROUTINE(ResolveRefToClass221, 0x82218348, u32(u32, u32));
// (member, text, count byte): the descriptions of the member's values.
GUEST_ROUTINE(DescribeValueList, 0x8221C6F8, void(u32, u32, u8));
// (op, owner): Class251's active state applied to the owner's ring.
GUEST_ROUTINE(Class251ApplyActiveFlag, 0x821F02A8, void(u32, u32));

// Routines of the script layer that only the op classes name: (mask
// address, text) the set bits described; (scene object, entry index) the
// entry reset.
GUEST_ROUTINE(DescribeBitMask, 0x821D7A10, void(u32, u32));
GUEST_ROUTINE(ResetSceneEntry, 0x8218AE40, void(u32, u32));
// (object) -> the object when it is a Class767, else 0.
GUEST_ROUTINE(Class767DynamicCast, 0x821C4AB8, u32(u32));

// (rectangle, point) -> 1 when the point lies inside the rectangle.
GUEST_ROUTINE(PointInRect, 0x821DD7B0, u32(u32, u32));
// (bundle, owner, word pair, 28-byte block, word record) -> the bundle.
GUEST_ROUTINE(WordRecordBundleConstruct, 0x821E1538, u32(u32, u32, u32, u32, u32));

// Class281: its destructor body (op); the op body's two helpers: (not
// read, destination name, base text, member word address) the name with
// the member's integer value, and (not read, direction, 48-byte frame) the
// three-row frame of a direction.
GUEST_ROUTINE(Class281DestroyBody, 0x82210468, void(u32));
GUEST_ROUTINE(FormatIndexedName, 0x8220F298, void(u32, u32, u32, u32));
GUEST_ROUTINE(BuildAxisFrame, 0x8220F148, void(u32, u32, u32));

// () -> Class323's type descriptor (its getter sits with the family classes).
GUEST_ROUTINE(Class323GetType, 0x821AC640, u32());

}  // namespace corvale::guest::script::ops::routine
