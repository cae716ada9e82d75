/*
 * Gives Class142's registration four entries, two for texts and two for extra words, that stand in
 * where no title-image address is known. All four pass the same kNoText form and differ in their
 * kind argument. The outcome depends on the kind: a text is left unregistered, while an extra word
 * falls back to the parent class's.
 */
#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::script::model::title {

// The number 142 ties the entry to its class and is the same in all four; kName marks which
// registration argument it covers.
GUEST_REGISTRATION_LEAST_FORM(kClass142Name, kNoText, 142, kName,
                              "registered as Class142's name text by its getter 0x8222FBF0 (guest/script/model); no piece gives the text's address: searched the class tables and registration lines of every piece by Class142 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass142Sort, kNoText, 142, kSort,
                              "registered as Class142's second text by its getter 0x8222FBF0 (guest/script/model); no piece gives the text's address: searched the class tables and registration lines of every piece by Class142 and its getter. The class registers no second text until it is known");
// Unlike the two texts, an absent word still leaves the class with a value, the one inherited from
// its parent.
GUEST_REGISTRATION_LEAST_FORM(kClass142TypeWordA, kNoText, 142, kWordA,
                              "registered as Class142's first extra word by its getter 0x8222FBF0 (guest/script/model); the class passes both extra words, title-image words that no piece gives: searched by Class142's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
GUEST_REGISTRATION_LEAST_FORM(kClass142TypeWordB, kNoText, 142, kWordB,
                              "registered as Class142's second extra word by its getter 0x8222FBF0 (guest/script/model); the class passes both extra words, title-image words that no piece gives: searched by Class142's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");

}  // namespace corvale::guest::script::model::title
