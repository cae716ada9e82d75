#pragma once

// Title data of the follower and placement routines.

#include "guest/kit/registration_data.h"
#include "guest/kit/routine.h"

namespace corvale::guest::script::placement::title {

GUEST_TITLE_DATA(kClass225Vtable, 0x8200F268);
GUEST_TITLE_DATA(kClass306Vtable, 0x8200F308);

// The three permute controls that spread an offset vector over the rows of
// a matrix (the offset times the matrix's rotation).
GUEST_TITLE_DATA(kOffsetSpreadX, 0x820087D0);
GUEST_TITLE_DATA(kOffsetSpreadY, 0x820087E0);
GUEST_TITLE_DATA(kOffsetSpreadZ, 0x820087F0);

// The angle difference at or past which the owner's angle blend takes the
// target angle as it is: no address is known, so every axis takes its
// target angle (nothing is blended).
GUEST_TITLE_DATA_LEAST_FORM(kBlendSnapThreshold, 0,
                            "read by the owner's angle blend (0x821B99C8) against each axis's wrapped difference; the multiple-inheritance script classes call it the title image's snap threshold constant and give no address; searched by name, by the title's angle constants the blend reads beside it (the wrap limit 0x820019C0 and step 0x820019BC, K0, K1) and by the other angle blends and snaps of the movers and followers: its address is given nowhere");

// The tables of two named-record classes whose creators this folder builds
// but whose tables' addresses nothing gives: each stands at kNoTable, and
// its class makes no object until the address is known.
GUEST_TITLE_DATA_LEAST_FORM(kClass505Vtable, kNoTable,
                            "stored last by Class505's creator (guest/script/placement), which the type registry's creation by id would run; the multiple-inheritance script classes give its 144-byte layout and creation values, the class's table last, but not the table's address: searched every piece by the name, by its getter 0x821B8378, its cast 0x821C4B08, its copy 0x821F4AE0 and type virtual 0x821F4B30 and the family F11 classes' tables (FamilyF11Base 0x8200BF58, Class670 0x8200C088, Class225 0x8200F268): none is Class505's");
GUEST_TITLE_DATA_LEAST_FORM(kClass597Vtable, kNoTable,
                            "stored last by Class597's creator (guest/script/placement); the multiple-inheritance script classes give its 128-byte layout and creation values (the base record's, with its own table) but not the table's address: searched every piece by the name, by its getter 0x821BB698 and by the family F11 classes' tables (FamilyF11Base 0x8200BF58, Class670 0x8200C088, Class225 0x8200F268): none is Class597's");

// The creators of these classes, whose addresses nothing gives either:
// each stands at kNoCreator beside the class's table, and its getter
// registers it (no creator until it is known).
GUEST_REGISTRATION_LEAST_FORM(kClass505Creator, kNoCreator, 505, kCreator,
                              "registered as Class505's creator by its type getter 0x821B8378 (guest/script/placement), and the address at which its creator, built whole there as a host function, is to be bound; the multiple-inheritance script classes give the creator's steps (144 bytes, alignment 16, and its creation values) but no address; searched by name (Class505::Create), by the creators' rows and tables of the area and by the class's other routines (cast 0x821C4B08, copy 0x821F4AE0, type virtual 0x821F4B30): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass597Creator, kNoCreator, 597, kCreator,
                              "registered as Class597's creator by its type getter 0x821BB698 (guest/script/placement), and the address at which its creator, built whole there as a host function, is to be bound; the multiple-inheritance script classes give the creator's steps (128 bytes, alignment 16, and its creation values) but no address; searched by name (Class597::Create), by the creators' rows and tables of the area and by the class's other routines (the family F11 classes' creators and getters): none gives it. Until it is known the getter registers no creator, so a creation by id makes nothing");

}  // namespace corvale::guest::script::placement::title
