#pragma once

// Title data of the save area.
#include "guest/kit/routine.h"

namespace corvale::guest::script::save::title {

// The byte that the save/profile op writes: the profile's state.
GUEST_TITLE_DATA(kProfileStateByte, 0x824110B6);
// The title's global float level that the settings block carries.
GUEST_TITLE_DATA(kSettingsLevel, 0x82411670);
// The per-user records (2116 bytes each); byte +0 is the user's vibration choice.
GUEST_TITLE_DATA(kUserRecords, 0x824BB4F0);

// The save-data element's own class table, which nothing gives: it stands
// at kNoTable, and no element is made until its address is known
// (guest/kit/classes.h).
GUEST_TITLE_DATA_LEAST_FORM(kSaveDataElementVtable, kNoTable,
                            "stored by the save-data element's (Class502's) construction first (guest/script/save), whether by its creator or in place by the session save context's attach; the save-data element classes give both constructions' steps, the class's table first, but no address for that table (its destructor restores its base's, CoreObject's, which is known); searched by name (SaveDataElement, Class502), by its getter 0x82237EF0, cast 0x82240398, copy 0x82240A70 and assignment 0x82232410, by its 592-byte layout and by the tables the session save context names: none gives it");

}  // namespace corvale::guest::script::save::title
