/*
 * Supplies the values that the host getters of eleven classes register: a creator, a name text and
 * a second text, and for two classes a pair of extra words as well. Each entry ties a constant to
 * a none value, the class id, the kind of field, and a note on what was searched and what follows
 * from having no value. A getter passes the constant on to the registry, so changing one value
 * here changes what that class registers. Entries are grouped by class, not sorted by id, and none
 * refers to another.
 */
#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::init::title {

// Creators have a none value of their own: kNoCreator goes with kCreator, while the texts and the
// extra words use kNoText. Code that creates by id has to cope with getting nothing for 339, even
// though the class has a getter.
GUEST_REGISTRATION_LEAST_FORM(kClass339Creator, kNoCreator, 339, kCreator,
                              "registered as Class339's creator by its host getter (guest/init); the class's registration names a creator, but no piece gives its address: searched by Class339::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The fields of a class are separate entries, so filling in one leaves the others as they are.
// With a creator given for 339, for example, this name would still be none.
GUEST_REGISTRATION_LEAST_FORM(kClass339Name, kNoText, 339, kName,
                              "registered as Class339's name text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class339. The class registers no name text until it is known");
// The kind keeps this entry apart from the one before it: both carry id 339 and kNoText, and only
// kName against kSort tells the name from the second text. Swapping the kinds would put each text
// in the other's place.
GUEST_REGISTRATION_LEAST_FORM(kClass339Sort, kNoText, 339, kSort,
                              "registered as Class339's second text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class339. The class registers no second text until it is known");
// The class is written in three places in each entry: the constant's name, the id argument and the
// note. For this one they are kClass653Creator, 653 and Class653. When an entry is copied for
// another class, all three have to change together.
GUEST_REGISTRATION_LEAST_FORM(kClass653Creator, kNoCreator, 653, kCreator,
                              "registered as Class653's creator by its host getter (guest/init); the class's registration names a creator, but no piece gives its address: searched by Class653::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass653Name, kNoText, 653, kName,
                              "registered as Class653's name text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class653. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass653Sort, kNoText, 653, kSort,
                              "registered as Class653's second text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class653. The class registers no second text until it is known");
// Class440 has the longest group, five entries: the creator, the two texts and the two extra
// words. A creation by id 440 makes nothing whatever the extra words resolve to, as that depends
// on the creator alone.
GUEST_REGISTRATION_LEAST_FORM(kClass440Creator, kNoCreator, 440, kCreator,
                              "registered as Class440's creator by its host getter (guest/init); the class's registration names a creator, but no piece gives its address: searched by Class440::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass440Name, kNoText, 440, kName,
                              "registered as Class440's name text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class440. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass440Sort, kNoText, 440, kSort,
                              "registered as Class440's second text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class440. The class registers no second text until it is known");
// None means something different here than it does for a text. A class with no name text registers
// no name, but an extra word left at none is filled from the parent class, so Class440 still ends
// up with whatever the parent has. kNoText serves as the none value although the field is a word
// and not a text.
GUEST_REGISTRATION_LEAST_FORM(kClass440TypeWordA, kNoText, 440, kWordA,
                              "registered as Class440's first extra word by its host getter (guest/init); the class passes both extra words, title-image words that no piece gives: searched by Class440's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// Each extra word falls back to the parent separately. Since the class passes both, giving a value
// to only one of them would leave a mixed pair, one word of Class440's own and one of its
// parent's.
GUEST_REGISTRATION_LEAST_FORM(kClass440TypeWordB, kNoText, 440, kWordB,
                              "registered as Class440's second extra word by its host getter (guest/init); the class passes both extra words, title-image words that no piece gives: searched by Class440's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// Same three fields as 339 and 653, with no extra words, so the parent fallback described for
// Class440 does not come into this group.
GUEST_REGISTRATION_LEAST_FORM(kClass255Creator, kNoCreator, 255, kCreator,
                              "registered as Class255's creator by its host getter (guest/init); the class's registration names a creator, but no piece gives its address: searched by Class255::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass255Name, kNoText, 255, kName,
                              "registered as Class255's name text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class255. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass255Sort, kNoText, 255, kSort,
                              "registered as Class255's second text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class255. The class registers no second text until it is known");
// This group starts at the name text: it has no creator entry for 101, so nothing here tells
// whether a creation by id 101 makes an object.
GUEST_REGISTRATION_LEAST_FORM(kClass101Name, kNoText, 101, kName,
                              "registered as Class101's name text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class101. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass101Sort, kNoText, 101, kSort,
                              "registered as Class101's second text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class101. The class registers no second text until it is known");
// The same fallback as for Class440: with none given, Class101 takes its parent's word, so a
// change to the parent's extra words reaches this class too.
GUEST_REGISTRATION_LEAST_FORM(kClass101TypeWordA, kNoText, 101, kWordA,
                              "registered as Class101's first extra word by its host getter (guest/init); the class passes both extra words, title-image words that no piece gives: searched by Class101's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
GUEST_REGISTRATION_LEAST_FORM(kClass101TypeWordB, kNoText, 101, kWordB,
                              "registered as Class101's second extra word by its host getter (guest/init); the class passes both extra words, title-image words that no piece gives: searched by Class101's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// Ids 254 and 255 are neighbours, but their groups are apart, with Class101's between them. Check
// the id before editing, as the two groups differ only in that number.
GUEST_REGISTRATION_LEAST_FORM(kClass254Creator, kNoCreator, 254, kCreator,
                              "registered as Class254's creator by its host getter (guest/init); the class's registration names a creator, but no piece gives its address: searched by Class254::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass254Name, kNoText, 254, kName,
                              "registered as Class254's name text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class254. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass254Sort, kNoText, 254, kSort,
                              "registered as Class254's second text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class254. The class registers no second text until it is known");
// The shortest group, two texts only. As with Class101 there is no creator entry, and there are no
// extra words either.
GUEST_REGISTRATION_LEAST_FORM(kClass275Name, kNoText, 275, kName,
                              "registered as Class275's name text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class275. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass275Sort, kNoText, 275, kSort,
                              "registered as Class275's second text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class275. The class registers no second text until it is known");
// Not to be confused with Class440: 446 has a creator and two texts but no extra word entries.
GUEST_REGISTRATION_LEAST_FORM(kClass446Creator, kNoCreator, 446, kCreator,
                              "registered as Class446's creator by its host getter (guest/init); the class's registration names a creator, but no piece gives its address: searched by Class446::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass446Name, kNoText, 446, kName,
                              "registered as Class446's name text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class446. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass446Sort, kNoText, 446, kSort,
                              "registered as Class446's second text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class446. The class registers no second text until it is known");
// This id is a full 32-bit value written in hex, unlike the small decimal ids around it. As
// 2893139041 it is above 2147483647, the largest signed 32-bit number, so it has to be kept and
// compared as unsigned. The constant's name carries the same digits without the 0x.
GUEST_REGISTRATION_LEAST_FORM(kClassAC71CC61Creator, kNoCreator, 0xAC71CC61, kCreator,
                              "registered as ClassAC71CC61's creator by its host getter (guest/init); the class's registration names a creator, but no piece gives its address: searched by ClassAC71CC61::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClassAC71CC61Name, kNoText, 0xAC71CC61, kName,
                              "registered as ClassAC71CC61's name text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassAC71CC61. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClassAC71CC61Sort, kNoText, 0xAC71CC61, kSort,
                              "registered as ClassAC71CC61's second text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassAC71CC61. The class registers no second text until it is known");
// Giving Class190 a creator would be enough to change what a creation by id 190 does; its two
// texts would stay none until their own entries are given values.
GUEST_REGISTRATION_LEAST_FORM(kClass190Creator, kNoCreator, 190, kCreator,
                              "registered as Class190's creator by its host getter (guest/init); the class's registration names a creator, but no piece gives its address: searched by Class190::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass190Name, kNoText, 190, kName,
                              "registered as Class190's name text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class190. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass190Sort, kNoText, 190, kSort,
                              "registered as Class190's second text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class190. The class registers no second text until it is known");
// Unlike the other creators here, this one has a finished host routine, Class649Create. That alone
// does not make creation by id 649 work, because the getter registers a creator by its address,
// and this entry holds none.
GUEST_REGISTRATION_LEAST_FORM(kClass649Creator, kNoCreator, 649, kCreator,
                              "registered as Class649's creator by its host getter (guest/init); the creator is built whole as Class649Create (guest/script/nodes), but no piece gives its address: searched by Class649::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass649Name, kNoText, 649, kName,
                              "registered as Class649's name text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class649. The class registers no name text until it is known");
// Having a built creator makes no difference to the texts: Class649 registers neither of them,
// just like the classes above.
GUEST_REGISTRATION_LEAST_FORM(kClass649Sort, kNoText, 649, kSort,
                              "registered as Class649's second text by its host getter (guest/init); no piece gives the text's address: searched the class tables and registration lines of every piece by Class649. The class registers no second text until it is known");

}  // namespace corvale::guest::init::title
