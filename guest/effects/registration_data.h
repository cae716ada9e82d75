/*
 * Declares one named entry for each registration text of Class42, Class775 and Class738 whose
 * address is not known, with kNoText where the address would go. An entry pairs the class number
 * with the kind of text, kName or kSort, and carries its reason as a string that cites the
 * getter's address.
 */
#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::effects::title {

// The number 42 stands in the constant's name, the third argument and the reason string, so a
// copied entry needs all three changed together.
GUEST_REGISTRATION_LEAST_FORM(kClass42Name, kNoText, 42, kName,
                              "registered as Class42's name text by its getter 0x82125480 (guest/effects); no piece gives the text's address: searched the class tables and registration lines of every piece by Class42 and its getter. The class registers no name text until it is known");
// kSort is the kind that the reason strings call the second text; this entry shares getter
// 0x82125480 with kClass42Name and differs from it in kind.
GUEST_REGISTRATION_LEAST_FORM(kClass42Sort, kNoText, 42, kSort,
                              "registered as Class42's second text by its getter 0x82125480 (guest/effects); no piece gives the text's address: searched the class tables and registration lines of every piece by Class42 and its getter. The class registers no second text until it is known");
// Class775 has a kName entry alone here, with no kSort partner.
GUEST_REGISTRATION_LEAST_FORM(kClass775Name, kNoText, 775, kName,
                              "registered as Class775's name text by its getter 0x821248B8 (guest/effects); no piece gives the text's address: searched the class tables and registration lines of every piece by Class775 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass738Name, kNoText, 738, kName,
                              "registered as Class738's name text by its getter 0x82126818 (guest/effects); no piece gives the text's address: searched the class tables and registration lines of every piece by Class738 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass738Sort, kNoText, 738, kSort,
                              "registered as Class738's second text by its getter 0x82126818 (guest/effects); no piece gives the text's address: searched the class tables and registration lines of every piece by Class738 and its getter. The class registers no second text until it is known");

}  // namespace corvale::guest::effects::title
