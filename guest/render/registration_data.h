/*
 * Gives class id 288 its three registration entries, each tying a constant to a "none" value, the
 * field it belongs to and a logged-style reason.
 */
#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::render::title {

// With no creator, id 288 registers like the abstract classes, such as id 781, whose getter lists
// none either.
GUEST_REGISTRATION_LEAST_FORM(kClass288Creator, kNoCreator, 288, kCreator,
                              "registered as Class288's creator by its getter 0x820DF6E8 (guest/render); the class's registration names a creator, but no piece gives its address: searched by Class288::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Shares kNoText with the entry below, so only the field tag and message tell the two apart.
GUEST_REGISTRATION_LEAST_FORM(kClass288Name, kNoText, 288, kName,
                              "registered as Class288's name text by its getter 0x820DF6E8 (guest/render); no piece gives the text's address: searched the class tables and registration lines of every piece by Class288 and its getter. The class registers no name text until it is known");
// Separate from the name: id 10, for example, registers name 0x82003324 and sort 0x82003310.
GUEST_REGISTRATION_LEAST_FORM(kClass288Sort, kNoText, 288, kSort,
                              "registered as Class288's second text by its getter 0x820DF6E8 (guest/render); no piece gives the text's address: searched the class tables and registration lines of every piece by Class288 and its getter. The class registers no second text until it is known");

}  // namespace corvale::guest::render::title
