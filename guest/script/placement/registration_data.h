/*
 * Gives Class505's two registration texts a named place each, both at kNoText; the class's table
 * and creator entries stand in title_data.h.
 */
#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::script::placement::title {

// The 505 ties the entry to its class, and kName picks the field it fills.
GUEST_REGISTRATION_LEAST_FORM(kClass505Name, kNoText, 505, kName,
                              "registered as Class505's name text by its getter 0x821B8378 (guest/script/placement); no piece gives the text's address: searched the class tables and registration lines of every piece by Class505 and its getter. The class registers no name text until it is known");
// Same class number but the field kSort, so each text's address is set on its own.
GUEST_REGISTRATION_LEAST_FORM(kClass505Sort, kNoText, 505, kSort,
                              "registered as Class505's second text by its getter 0x821B8378 (guest/script/placement); no piece gives the text's address: searched the class tables and registration lines of every piece by Class505 and its getter. The class registers no second text until it is known");

}  // namespace corvale::guest::script::placement::title
