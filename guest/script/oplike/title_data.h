#pragma once

// Title data that the op-like script classes of this folder read.
#include "guest/kit/routine.h"
#include "guest/script/ops/title_data.h"

namespace corvale::guest::script::oplike::title {

// Class vtables.
GUEST_TITLE_DATA(kClass128Vtable, 0x82011EE0);
GUEST_TITLE_DATA(kClass328Vtable, 0x82011D78);
GUEST_TITLE_DATA(kClass329Vtable, 0x82012308);
GUEST_TITLE_DATA(kClass393Vtable, 0x82011E30);
GUEST_TITLE_DATA(kClassFD70105EVtable, 0x820123B0);
GUEST_TITLE_DATA(kClass0B06E774Vtable, 0x82012968);
GUEST_TITLE_DATA(kClass283Vtable, 0x820129D8);
GUEST_TITLE_DATA(kClassA5802ED7Vtable, 0x82012A48);
// The vtable of the typed reference record at +60 of Class328 and Class329.
GUEST_TITLE_DATA(kClass463Vtable, 0x8200D578);

// Describe texts: Class128's suffix; Class329's mode 0 format (one text) and
// mode 1 text; Class393's element label and vector format (three doubles).
GUEST_TITLE_DATA(kClass128Suffix, 0x82011F4C);
GUEST_TITLE_DATA(kClass329RecordFormat, 0x82012374);
GUEST_TITLE_DATA(kClass329ModeOneText, 0x82012394);
GUEST_TITLE_DATA(kClass393ElementLabel, 0x82011EBC);
GUEST_TITLE_DATA(kClass393VectorFormat, 0x82011E9C);
// Element-array, two-slot and mode-part ops: vtables; Class507's mode 1
// format and second-slot format (one text); Class332's two formats (one
// text); Class335's lead text and flag text; the list-position texts of
// Class118's elements (other element, current element).
GUEST_TITLE_DATA(kClass192Vtable, 0x820125B0);
GUEST_TITLE_DATA(kClass267Vtable, 0x82012620);
GUEST_TITLE_DATA(kClass768Vtable, 0x82012690);
GUEST_TITLE_DATA(kClass507Vtable, 0x82012700);
GUEST_TITLE_DATA(kClass335Vtable, 0x82012520);
GUEST_TITLE_DATA(kClass472Vtable, 0x82012868);
GUEST_TITLE_DATA(kClass269Vtable, 0x8200F418);
GUEST_TITLE_DATA(kClass448Vtable, 0x82012D50);
GUEST_TITLE_DATA(kClass529Vtable, 0x82012F48);
GUEST_TITLE_DATA(kClass507ShortFormat, 0x8201276C);
GUEST_TITLE_DATA(kClass507SlotFormat, 0x82012780);
GUEST_TITLE_DATA(kClass332Format, 0x820127FC);
GUEST_TITLE_DATA(kClass332SecondFormat, 0x82012814);
GUEST_TITLE_DATA(kClass335Lead, 0x820125A0);
GUEST_TITLE_DATA(kClass335FlagText, 0x8201258C);
GUEST_TITLE_DATA(kListPositionOther, 0x82012E04);
GUEST_TITLE_DATA(kListPositionCurrent, 0x82012E00);

// Target-set, many-member and slot-record ops: class vtables, the vtables of
// their typed reference records, and Class220's describe and name texts.
GUEST_TITLE_DATA(kClass343Vtable, 0x82011F60);
GUEST_TITLE_DATA(kClass345Vtable, 0x82011FD0);
GUEST_TITLE_DATA(kClass346Vtable, 0x820121C0);
GUEST_TITLE_DATA(kClass310Vtable, 0x82012100);
GUEST_TITLE_DATA(kClass125Vtable, 0x82012060);
GUEST_TITLE_DATA(kClass220Vtable, 0x82012248);
GUEST_TITLE_DATA(kClass193Vtable, 0x82012420);
GUEST_TITLE_DATA(kClass268Vtable, 0x820124B0);
GUEST_TITLE_DATA(kClass422Vtable, 0x8200D610);
GUEST_TITLE_DATA(kClass319Vtable, 0x8200D778);
GUEST_TITLE_DATA(kClass511Vtable, 0x8200D4F8);
GUEST_TITLE_DATA(kClass220HeadFormat, 0x820122EC);   // two texts
GUEST_TITLE_DATA(kClass220SwitchText, 0x820122F4);
GUEST_TITLE_DATA(kClass220BriefText, 0x820122F8);
GUEST_TITLE_DATA(kClass220VerboseText, 0x82012300);
GUEST_TITLE_DATA(kClass220RecordLabel, 0x820122B4);
GUEST_TITLE_DATA(kClass220SecondSlotLabel, 0x820122C0);
GUEST_TITLE_DATA(kClass220FixedText, 0x820122D0);
GUEST_TITLE_DATA(kClass220HolderLabel, 0x820122E0);
GUEST_TITLE_DATA(kClass220ElementOpen, 0x82011A28);
inline constexpr u32 kClass220ElementClose = guest::script::ops::title::kElementCloseText;
inline constexpr u32 kClass220NameFormat = guest::script::ops::title::kNameNumberFormat;

// Switch, selected-source, text-parameter, camera-parameter, kind, bit-set
// and three-slot ops: class vtables, the typed records' vtables of Class308
// and Class645, and Class113's long-form text.
GUEST_TITLE_DATA(kClass285Vtable, 0x82012AD8);
GUEST_TITLE_DATA(kClass308Vtable, 0x82012C00);
GUEST_TITLE_DATA(kClass224Vtable, 0x82012C88);
GUEST_TITLE_DATA(kClass796Vtable, 0x82012E10);
GUEST_TITLE_DATA(kClass714Vtable, 0x82012E98);
GUEST_TITLE_DATA(kClass645Vtable, 0x82012FD0);
GUEST_TITLE_DATA(kClass113Vtable, 0x82013108);
GUEST_TITLE_DATA(kClass308RecordVtable, 0x8200DA28);
GUEST_TITLE_DATA(kClass645RecordVtable, 0x8200D6D8);
GUEST_TITLE_DATA(kClass113LongText, 0x82013174);

// The class tables of two ops whose constructors this folder builds but
// whose tables' addresses nothing gives: each stands at kNoTable, and its
// class makes no object until the address is known.
GUEST_TITLE_DATA_LEAST_FORM(kClass332Vtable, kNoTable,
                            "stored by Class332's constructor (0x821E3090), which its creator 0x82211F28 calls; the op-like member-visitor classes give its layout and construction (the op head with the class's table, three zero words, two reference slots) but not the table's address; searched by name, by its getter 0x82211F90, creator, cast 0x822195A0 and copy 0x821E3510, and by the routines beside its constructor in the title image (Class507::Describe 0x821E2C20, Class507::Assign 0x821E2FA0, Class332::Describe 0x821E3160, Class332::Load 0x821E32C0) and Class507's table 0x82012700: none gives its table");
GUEST_TITLE_DATA_LEAST_FORM(kClass205Vtable, kNoTable,
                            "stored by Class205's constructor (0x821E55C0), which its creator 0x82212928 calls; the op-like member-visitor classes give its construction (the op head with the class's table and the slot at +12, the owned element +56 empty, +60 zero) and say its table differs from ClassA5802ED7's, but not its address; searched by name, by its getter 0x82212990 and creator, by its load and copy (0x821E57C0, shared with ClassA5802ED7) and by the tables of the ops beside it (ClassA5802ED7 0x82012A48, Class308 0x82012C00, Class285 0x82012AD8): none is Class205's");

}  // namespace corvale::guest::script::oplike::title
