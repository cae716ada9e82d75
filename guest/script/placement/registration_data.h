#pragma once

// What the type getters of this folder register that nothing gives the
// address of: creators, name and second texts and extra words. Each is a
// counted least form that stands at 0, declared with its class's id and the
// word it stands for, and its getter's row names it
// (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::script::placement::title {

GUEST_REGISTRATION_LEAST_FORM(kClass505Name, kNoText, 505, kName,
                              "registered as Class505's name text by its getter 0x821B8378 (guest/script/placement); no piece gives the text's address: searched the class tables and registration lines of every piece by Class505 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass505Sort, kNoText, 505, kSort,
                              "registered as Class505's second text by its getter 0x821B8378 (guest/script/placement); no piece gives the text's address: searched the class tables and registration lines of every piece by Class505 and its getter. The class registers no second text until it is known");

}  // namespace corvale::guest::script::placement::title
