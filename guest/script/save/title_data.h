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

}  // namespace corvale::guest::script::save::title
