/*
 * Names the values that class getters in this folder register where no guest address is known: a
 * name text, a second text or a creator. An entry ties a constant to a class id and a kind, with
 * kNoText or kNoCreator as its value and a sentence telling what was searched. A getter that uses
 * such a constant still registers its class, but without that text or creator. Text entries come
 * in pairs, name first and second text after it, while the creator entries stand alone. The
 * entries do not depend on one another, and their order follows neither the ids nor the getter
 * addresses.
 */
#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::world::title {

// The id and the kind together identify an entry: 779 appears twice, once with kName and once with
// kSort. The number in the constant's name and the id argument have to agree, since both are
// written by hand.
GUEST_REGISTRATION_LEAST_FORM(kClass779Name, kNoText, 779, kName,
                              "registered as Class779's name text by its host getter (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class779. The class registers no name text until it is known");
// kSort is the kind that the sentences call the second text. It has the same kNoText value as the
// name, so only the kind and the constant's name keep the two apart.
GUEST_REGISTRATION_LEAST_FORM(kClass779Sort, kNoText, 779, kSort,
                              "registered as Class779's second text by its host getter (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class779. The class registers no second text until it is known");
// A creator entry takes kNoCreator, not kNoText, so the value and the kind have to be changed
// together. Creation by id goes through the registered creator, so the existence of Class553Create
// does not by itself make id 553 creatable.
GUEST_REGISTRATION_LEAST_FORM(kClass553Creator, kNoCreator, 553, kCreator,
                              "registered as Class553's creator by its host getter (guest/world); the creator is built whole as Class553Create (guest/world), but no piece gives its address: searched by Class553::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Separate from the entry for 553 although the wording is alike: an address found for one class
// says nothing about the creator of the other.
GUEST_REGISTRATION_LEAST_FORM(kClass554Creator, kNoCreator, 554, kCreator,
                              "registered as Class554's creator by its host getter (guest/world); the creator is built whole as Class554Create (guest/world), but no piece gives its address: searched by Class554::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The ids of the creator entries are not a continuous run; 555 and 556 have no entry here, so the
// set cannot be treated as a range.
GUEST_REGISTRATION_LEAST_FORM(kClass557Creator, kNoCreator, 557, kCreator,
                              "registered as Class557's creator by its host getter (guest/world); the creator is built whole as Class557Create (guest/world), but no piece gives its address: searched by Class557::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The last of the four creator entries. None of these four classes has a text entry in this
// header, so what is affected for them is creation by id, not their texts.
GUEST_REGISTRATION_LEAST_FORM(kClass475Creator, kNoCreator, 475, kCreator,
                              "registered as Class475's creator by its host getter (guest/world); the creator is built whole as Class475Create (guest/world), but no piece gives its address: searched by Class475::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// From here on the getter is named by its guest address, where the entries above speak of a host
// getter. Both entries of a class name the same address, as one getter registers both texts.
GUEST_REGISTRATION_LEAST_FORM(kClass542Name, kNoText, 542, kName,
                              "registered as Class542's name text by its getter 0x820ECF98 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class542 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass542Sort, kNoText, 542, kSort,
                              "registered as Class542's second text by its getter 0x820ECF98 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class542 and its getter. The class registers no second text until it is known");
// The sentence is a single string literal, so the commas and brackets inside it do not split the
// macro's arguments. A comma outside the quotes would.
GUEST_REGISTRATION_LEAST_FORM(kClass766Name, kNoText, 766, kName,
                              "registered as Class766's name text by its getter 0x820EC690 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class766 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass766Sort, kNoText, 766, kSort,
                              "registered as Class766's second text by its getter 0x820EC690 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class766 and its getter. The class registers no second text until it is known");
// The name and the second text are separate constants, so one of them can be given an address
// while the other keeps kNoText.
GUEST_REGISTRATION_LEAST_FORM(kClass467Name, kNoText, 467, kName,
                              "registered as Class467's name text by its getter 0x820FE8C8 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class467 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass467Sort, kNoText, 467, kSort,
                              "registered as Class467's second text by its getter 0x820FE8C8 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class467 and its getter. The class registers no second text until it is known");
// Short class numbers are decimal: Class53 has the id 53, while 0x53 would be 83 and name another
// class.
GUEST_REGISTRATION_LEAST_FORM(kClass53Name, kNoText, 53, kName,
                              "registered as Class53's name text by its getter 0x820FEC48 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class53 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass53Sort, kNoText, 53, kSort,
                              "registered as Class53's second text by its getter 0x820FEC48 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class53 and its getter. The class registers no second text until it is known");
// This getter's address, 0x820ED628, is close to 0x820ED078 of Class30 further down. Match an
// entry by its class id, as the neighbouring addresses are easy to mix up.
GUEST_REGISTRATION_LEAST_FORM(kClass758Name, kNoText, 758, kName,
                              "registered as Class758's name text by its getter 0x820ED628 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class758 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass758Sort, kNoText, 758, kSort,
                              "registered as Class758's second text by its getter 0x820ED628 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class758 and its getter. The class registers no second text until it is known");
// The address in the sentence is that of the getter, not of the text, so it must not be used as
// the value of the entry.
GUEST_REGISTRATION_LEAST_FORM(kClass49Name, kNoText, 49, kName,
                              "registered as Class49's name text by its getter 0x82100750 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class49 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass49Sort, kNoText, 49, kSort,
                              "registered as Class49's second text by its getter 0x82100750 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class49 and its getter. The class registers no second text until it is known");
// Here the class name carries the id in hexadecimal, so the argument needs its 0x prefix. The
// digits in the constant, the id and the sentence are the same eight.
GUEST_REGISTRATION_LEAST_FORM(kClass73CEB6A4Name, kNoText, 0x73CEB6A4, kName,
                              "registered as Class73CEB6A4's name text by its getter 0x820FF9B0 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class73CEB6A4 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass73CEB6A4Sort, kNoText, 0x73CEB6A4, kSort,
                              "registered as Class73CEB6A4's second text by its getter 0x820FF9B0 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class73CEB6A4 and its getter. The class registers no second text until it is known");
// Decimal again after the hexadecimal id above: 30, not 0x30, which would be 48.
GUEST_REGISTRATION_LEAST_FORM(kClass30Name, kNoText, 30, kName,
                              "registered as Class30's name text by its getter 0x820ED078 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class30 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass30Sort, kNoText, 30, kSort,
                              "registered as Class30's second text by its getter 0x820ED078 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class30 and its getter. The class registers no second text until it is known");
// Id 313 is a plain number, though the next pair returns to a hexadecimal id; the form of the
// literal follows the class name, not the place in the list.
GUEST_REGISTRATION_LEAST_FORM(kClass313Name, kNoText, 313, kName,
                              "registered as Class313's name text by its getter 0x82105028 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class313 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass313Sort, kNoText, 313, kSort,
                              "registered as Class313's second text by its getter 0x82105028 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class313 and its getter. The class registers no second text until it is known");
// This id is above 0x7FFFFFFF, so with a 32-bit int the literal is unsigned. Held in a signed
// 32-bit variable it would turn negative and no longer compare as the same number in a wider type.
GUEST_REGISTRATION_LEAST_FORM(kClass85D09245Name, kNoText, 0x85D09245, kName,
                              "registered as Class85D09245's name text by its getter 0x82105100 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class85D09245 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass85D09245Sort, kNoText, 0x85D09245, kSort,
                              "registered as Class85D09245's second text by its getter 0x82105100 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class85D09245 and its getter. The class registers no second text until it is known");
// Also above 0x7FFFFFFF, so it needs an unsigned 32-bit id just as 0x85D09245 does.
GUEST_REGISTRATION_LEAST_FORM(kClassF0EC85B0Name, kNoText, 0xF0EC85B0, kName,
                              "registered as ClassF0EC85B0's name text by its getter 0x820E8FE0 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassF0EC85B0 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClassF0EC85B0Sort, kNoText, 0xF0EC85B0, kSort,
                              "registered as ClassF0EC85B0's second text by its getter 0x820E8FE0 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassF0EC85B0 and its getter. The class registers no second text until it is known");
// The getter at 0x820FBE78 registers both texts of this class, so this entry and the next one
// describe the same registration.
GUEST_REGISTRATION_LEAST_FORM(kClass642Name, kNoText, 642, kName,
                              "registered as Class642's name text by its getter 0x820FBE78 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class642 and its getter. The class registers no name text until it is known");
// With kNoText in both entries, class 642 is registered with neither text, so code that finds
// classes by their name text cannot rely on it being there.
GUEST_REGISTRATION_LEAST_FORM(kClass642Sort, kNoText, 642, kSort,
                              "registered as Class642's second text by its getter 0x820FBE78 (guest/world); no piece gives the text's address: searched the class tables and registration lines of every piece by Class642 and its getter. The class registers no second text until it is known");

}  // namespace corvale::guest::world::title
