#pragma once

// Declarations of the op-like class routines that other code calls by name.
#include "guest/kit/routine.h"

namespace corvale::guest::script::oplike::routine {

GUEST_ROUTINE(Class328Construct, 0x821DBBE8, u32(u32, u32));
GUEST_ROUTINE(Class328DestroyBody, 0x821DBFF0, void(u32));
GUEST_ROUTINE(Class329Construct, 0x821DF1A0, u32(u32, u32));
GUEST_ROUTINE(Class329DestroyBody, 0x821DF688, void(u32));
GUEST_ROUTINE(Class393Construct, 0x821DC310, u32(u32, u32));
GUEST_ROUTINE(Class128Assign, 0x821DCA48, u32(u32, u32));
GUEST_ROUTINE(Class329Assign, 0x821DF6F0, u32(u32, u32));
GUEST_ROUTINE(Class393Assign, 0x821DC6D0, u32(u32, u32));
GUEST_ROUTINE(ClassFD70105EConstruct, 0x821DF7C0, u32(u32, u32));
GUEST_ROUTINE(ClassFD70105EAssign, 0x821DFBE8, u32(u32, u32));
GUEST_ROUTINE(Class0B06E774Construct, 0x821E3F08, u32(u32, u32));
GUEST_ROUTINE(Class0B06E774DestroyBody, 0x821E4598, void(u32));
GUEST_ROUTINE(Class283Construct, 0x821E4708, u32(u32, u32));
GUEST_ROUTINE(ClassA5802ED7Construct, 0x821E4E10, u32(u32, u32));
// The copy of ClassA5802ED7 and Class205.
GUEST_ROUTINE(Class205Assign, 0x821E57C0, u32(u32, u32));
// Element-array, two-slot and mode-part ops, and the destructor bodies of
// Class448 and Class529.
GUEST_ROUTINE(Class192Construct, 0x821E1450, u32(u32, u32));
GUEST_ROUTINE(Class192DestroyBody, 0x821E1A88, void(u32));
GUEST_ROUTINE(Class192Assign, 0x821E1AF0, u32(u32, u32));
GUEST_ROUTINE(Class267Construct, 0x821E1BC8, u32(u32, u32));
GUEST_ROUTINE(Class768Construct, 0x821E2338, u32(u32, u32));
GUEST_ROUTINE(Class768DestroyBody, 0x821E2840, void(u32));
GUEST_ROUTINE(Class768Assign, 0x821E28B8, u32(u32, u32));
GUEST_ROUTINE(Class507Construct, 0x821E2998, u32(u32, u32));
GUEST_ROUTINE(Class507Assign, 0x821E2FA0, u32(u32, u32));
GUEST_ROUTINE(Class332Assign, 0x821E3510, u32(u32, u32));
GUEST_ROUTINE(Class335Construct, 0x821E0998, u32(u32, u32));
GUEST_ROUTINE(Class472Construct, 0x821E3750, u32(u32, u32));
GUEST_ROUTINE(Class472Assign, 0x821E3D10, u32(u32, u32));
GUEST_ROUTINE(Class448DestroyBody, 0x821E8E20, void(u32));
GUEST_ROUTINE(Class529DestroyBody, 0x821EB620, void(u32));

// Target-set, many-member and slot-record ops.
GUEST_ROUTINE(Class343Construct, 0x821DCAA0, void(u32, u32));
GUEST_ROUTINE(Class343DestroyBody, 0x821DCE08, void(u32));
GUEST_ROUTINE(Class343Assign, 0x821DCF18, u32(u32, u32));
GUEST_ROUTINE(Class310Assign, 0x821DDC50, u32(u32, u32));
GUEST_ROUTINE(Class310DestroyBody, 0x821DDCF0, void(u32));
GUEST_ROUTINE(Class125Construct, 0x821DCFB0, u32(u32, u32));
GUEST_ROUTINE(Class125DestroyBody, 0x821DD658, void(u32));
GUEST_ROUTINE(Class220Construct, 0x821DDDD8, u32(u32, u32));
GUEST_ROUTINE(Class220DestroyBody, 0x821DEF18, void(u32));
GUEST_ROUTINE(Class220DescribeNamedElement, 0x821DE310, void(u32, u32));
// (op, name) -> the name store's answer: the op's base name at +232, with the
// integer of its element at +272 through the title's format when it has one.
GUEST_ROUTINE(Class220FormatName, 0x821DE3E0, u32(u32, u32));
// (not read, text, name text, member word address): the name with the
// member's one-line text, appended after a separator when not empty.
GUEST_ROUTINE(DescribeNamedMember, 0x821E65A8, void(u32, u32, u32, u32));
GUEST_ROUTINE(Class193Construct, 0x821DFCC0, u32(u32, u32));
GUEST_ROUTINE(Class193DestroyBody, 0x821E01E0, void(u32));
GUEST_ROUTINE(Class193Assign, 0x821E0240, u32(u32, u32));
GUEST_ROUTINE(Class268Construct, 0x821E0308, u32(u32, u32));
GUEST_ROUTINE(Class268Assign, 0x821E08C8, u32(u32, u32));

// Switch, selected-source, text-parameter, camera-parameter, kind and
// three-slot ops.
GUEST_ROUTINE(Class285Construct, 0x821E5130, u32(u32, u32));
GUEST_ROUTINE(Class308Construct, 0x821E5830, u32(u32, u32));
GUEST_ROUTINE(Class308DestroyBody, 0x821E6090, void(u32));
GUEST_ROUTINE(Class308Assign, 0x821E62C0, u32(u32, u32));
GUEST_ROUTINE(Class224Construct, 0x821E63D0, u32(u32, u32));
GUEST_ROUTINE(Class224Assign, 0x821E8168, u32(u32, u32));
GUEST_ROUTINE(Class796Construct, 0x821E90B8, u32(u32, u32));
GUEST_ROUTINE(Class714Construct, 0x821EA080, u32(u32, u32));
GUEST_ROUTINE(Class714Assign, 0x821EAB80, u32(u32, u32));
GUEST_ROUTINE(Class645Assign, 0x821EC4B0, u32(u32, u32));
GUEST_ROUTINE(Class113Construct, 0x821ECDE0, u32(u32, u32));
GUEST_ROUTINE(Class796DestroyBody, 0x821E9E18, void(u32));
// (op, out name, base name, float parameter slot): the base name, or it
// formatted with the parameter's integer appended.
GUEST_ROUTINE(FormatNameWithIndex, 0x821E6678, void(u32, u32, u32, u32));
// (camera stack, colour word, ticks): the stack's second colour fade.
GUEST_ROUTINE(CameraStackFadeColourB, 0x821E9408, void(u32, u32, s32));

}  // namespace corvale::guest::script::oplike::routine
