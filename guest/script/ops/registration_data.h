/*
 * Names the creator constants that the type getters of Class250 and Class476 register. Each entry
 * pairs its constant with kNoCreator and the class's number, and carries a sentence recording
 * which getter uses it and where the creator's address was searched for. With kNoCreator in place,
 * a getter still registers its class, but creating that class by id yields no object.
 */
#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::script::ops::title {

GUEST_REGISTRATION_LEAST_FORM(kClass250Creator, kNoCreator, 250, kCreator,
                              "registered as Class250's creator by its getter 0x821830C0 (guest/script/ops); the creator is built whole as Class250Create (guest/script/ops), but no piece gives its address: searched by Class250::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass476Creator, kNoCreator, 476, kCreator,
                              "registered as Class476's creator by its getter 0x82186DF8 (guest/script/ops); the creator is built whole as Class476Create (guest/script/ops), but no piece gives its address: searched by Class476::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");

}  // namespace corvale::guest::script::ops::title
