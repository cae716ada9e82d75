#pragma once

// The routines of the script node classes that other code calls, one
// declaration each: the parameter-bearing nodes' constructors (the creators'
// rows) and copies (the copy virtuals'), Class137's destructor body and
// Class212's describe (the title hooks read tuning-constant names with it).

#include "guest/kit/routine.h"

namespace corvale::guest::script::nodes::routine {

// (object, mask, parent, callback, user, extra): the self report, then the
// member at +8 only; the member visitors of the FamilyF6Base classes run it
// as their base level's visit.
GUEST_ROUTINE(VisitSingleMember, 0x821FFC90, void(u32, u32, u32, u32, u32, u32));

GUEST_ROUTINE(Class137DestroyMembers, 0x821BD1D0, void(u32));
GUEST_ROUTINE(Class137Construct, 0x821F75A8, u32(u32, u32));
GUEST_ROUTINE(Class212Construct, 0x821F7688, u32(u32, u32));
GUEST_ROUTINE(Class274Construct, 0x821F9B30, u32(u32, u32));
GUEST_ROUTINE(Class590Construct, 0x821F9FB0, u32(u32, u32));
GUEST_ROUTINE(Class228Construct, 0x821FA268, u32(u32, u32));
GUEST_ROUTINE(Class228Assign, 0x821FA6B0, u32(u32, u32));
GUEST_ROUTINE(Class271Construct, 0x821FA758, u32(u32, u32));
GUEST_ROUTINE(Class271Assign, 0x821FA978, u32(u32, u32));
GUEST_ROUTINE(Class519Construct, 0x821FA9D0, u32(u32, u32));
GUEST_ROUTINE(Class164Construct, 0x821FABF0, u32(u32, u32));
GUEST_ROUTINE(Class227Construct, 0x821FAEE8, u32(u32, u32));
GUEST_ROUTINE(Class227Assign, 0x821FB338, u32(u32, u32));
GUEST_ROUTINE(Class364Construct, 0x821FB408, u32(u32, u32));
GUEST_ROUTINE(Class272Construct, 0x821FBDF8, u32(u32, u32));
GUEST_ROUTINE(Class210Construct, 0x821FC008, u32(u32, u32));
// (object): the destructor body of Class272 and Class210, which their
// deleting destructor runs.
GUEST_ROUTINE(Class272DestroyMembers, 0x821FC180, void(u32));
// () -> Class301's type descriptor (its getter is a row of the class list).
GUEST_ROUTINE(Class301GetType, 0x82203FB8, u32());
// (context, text, mode, slot address, name, extra): Class413's target text.
GUEST_ROUTINE(Class413DescribeTarget, 0x82213500, void(u32, u32, u32, u32, u32, u32));
// (object, text): appends the node's parameter and reference texts.
GUEST_ROUTINE(Class212Describe, 0x822157F0, void(u32, u32));
// (object, source of the class): the member copies of two Class261
// subclasses, which their copy virtuals run after the cast.
GUEST_ROUTINE(Class270Assign, 0x821F66D8, void(u32, u32));
GUEST_ROUTINE(Class263Assign, 0x821F67E0, void(u32, u32));

}  // namespace corvale::guest::script::nodes::routine
