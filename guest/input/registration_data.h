/*
 * Gives four classes (67, 443, 442 and 56) a pair of registration constants each, one for the name
 * text and one for the second text. All of them hold kNoText, so a getter that uses them registers
 * neither text for its class. The entries do not depend on one another; each is tied to its class
 * by the id argument and to its use by kName or kSort. The message in an entry records which
 * getter uses the constant and what the class does while the value is kNoText.
 */
#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::input::title {

// The id and the kind repeat what the constant's name says, so the three have to be changed
// together: kClass67Name goes with 67 and kName.
GUEST_REGISTRATION_LEAST_FORM(kClass67Name, kNoText, 67, kName,
                              "registered as Class67's name text by its getter 0x820F0758 (guest/input); no piece gives the text's address: searched the class tables and registration lines of every piece by Class67 and its getter. The class registers no name text until it is known");
// kSort marks what the message calls the second text; both entries of a class name the same
// getter.
GUEST_REGISTRATION_LEAST_FORM(kClass67Sort, kNoText, 67, kSort,
                              "registered as Class67's second text by its getter 0x820F0758 (guest/input); no piece gives the text's address: searched the class tables and registration lines of every piece by Class67 and its getter. The class registers no second text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass443Name, kNoText, 443, kName,
                              "registered as Class443's name text by its getter 0x820F16C8 (guest/input); no piece gives the text's address: searched the class tables and registration lines of every piece by Class443 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass443Sort, kNoText, 443, kSort,
                              "registered as Class443's second text by its getter 0x820F16C8 (guest/input); no piece gives the text's address: searched the class tables and registration lines of every piece by Class443 and its getter. The class registers no second text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass442Name, kNoText, 442, kName,
                              "registered as Class442's name text by its getter 0x820F17A0 (guest/input); no piece gives the text's address: searched the class tables and registration lines of every piece by Class442 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass442Sort, kNoText, 442, kSort,
                              "registered as Class442's second text by its getter 0x820F17A0 (guest/input); no piece gives the text's address: searched the class tables and registration lines of every piece by Class442 and its getter. The class registers no second text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass56Name, kNoText, 56, kName,
                              "registered as Class56's name text by its getter 0x820F0888 (guest/input); no piece gives the text's address: searched the class tables and registration lines of every piece by Class56 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass56Sort, kNoText, 56, kSort,
                              "registered as Class56's second text by its getter 0x820F0888 (guest/input); no piece gives the text's address: searched the class tables and registration lines of every piece by Class56 and its getter. The class registers no second text until it is known");

}  // namespace corvale::guest::input::title
