#pragma once

// Title data of the script node classes (the parameter-bearing nodes and
// the describes of the node and op stretch): vtables, formats and fixed
// texts, one declaration each.

#include "guest/kit/routine.h"

namespace corvale::guest::script::nodes::title {

// Vtables.
GUEST_TITLE_DATA(kClass212Vtable, 0x82013C90);
GUEST_TITLE_DATA(kClass213Vtable, 0x82013EC8);
GUEST_TITLE_DATA(kClass274Vtable, 0x82013F48);
GUEST_TITLE_DATA(kClass590Vtable, 0x820140B8);
GUEST_TITLE_DATA(kClass228Vtable, 0x820141C0);
GUEST_TITLE_DATA(kClass271Vtable, 0x82014240);
GUEST_TITLE_DATA(kClass519Vtable, 0x820142B0);
GUEST_TITLE_DATA(kClass164Vtable, 0x82014320);
GUEST_TITLE_DATA(kClass227Vtable, 0x82014398);
GUEST_TITLE_DATA(kClass272Vtable, 0x82014498);
GUEST_TITLE_DATA(kClass210Vtable, 0x82014508);

// The parameter nodes' formats and texts.
GUEST_TITLE_DATA(kClass213Format, 0x82013F34);      // (object name)
GUEST_TITLE_DATA(kClass211Format, 0x82014024);      // (object name)
GUEST_TITLE_DATA(kParamWithTextText, 0x820140A4);
GUEST_TITLE_DATA(kClass590Format, 0x82014124);      // (name)
GUEST_TITLE_DATA(kClass415Text, 0x820141A4);
GUEST_TITLE_DATA(kClass228Format, 0x8201422C);      // no arguments
GUEST_TITLE_DATA(kWordTripleFormat, 0x8201438C);    // (text): Class164's and Class227's first part
GUEST_TITLE_DATA(kClass227Format, 0x82014404);      // (text)

// The stretch's describe formats and texts.
GUEST_TITLE_DATA(kClass538FlagText, 0x82011988);
GUEST_TITLE_DATA(kClass420Format, 0x820161C8);      // (element text, reference text)
GUEST_TITLE_DATA(kClass538Format, 0x82016278);      // (flag text, handle name)
GUEST_TITLE_DATA(kClass253Format, 0x820162C4);      // (target text)
GUEST_TITLE_DATA(kClass212Format, 0x820163E4);      // (reference text)
GUEST_TITLE_DATA(kClass271Format, 0x82016628);      // (reference text, text)
GUEST_TITLE_DATA(kClass272Format, 0x82016748);      // (reference text)
GUEST_TITLE_DATA(kClass210Format, 0x8201677C);      // (reference text); Class152's too
GUEST_TITLE_DATA(kClass320Format, 0x82016804);      // (element text)
GUEST_TITLE_DATA(kClass320FlagFormat, 0x82016818);  // (element text)

// Class276's vtable: the one entry that holds the world's entry array in the
// old world layout.
GUEST_TITLE_DATA(kClass276Vtable, 0x8200AB5C);

}  // namespace corvale::guest::script::nodes::title
