/*
 * Records, class by class, which parts of a script class's registration stand at none because
 * their guest addresses are not known, and what follows for that class. An entry ties a constant
 * to a none value, a class id, the slot it fills and a written reason that names the getter
 * concerned. Entries of one class stand together in slot order: creator, name text, second text,
 * then the two extra words, with a slot left out where the list has nothing to say. A none creator
 * means that a creation by id makes nothing, a none text leaves the class without that text, and a
 * none extra word lets the registry take the parent's. The classes themselves are not sorted by
 * id, so an entry is found by its constant's name and not by its position.
 */
#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::script::classes::title {

// The arguments are, in order, the constant's name, the none it stands for, the class id, the slot
// and the reason. The reason is one string literal, so its commas and semicolon lie inside quotes
// and the preprocessor still counts five arguments; an unescaped double quote added to the text
// would end the literal early and break the entry.
GUEST_REGISTRATION_LEAST_FORM(kClass124Creator, kNoCreator, 124, kCreator,
                              "registered as Class124's creator by its getter 0x821C5B10 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class124::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The none goes with the kind of slot: kNoCreator in a creator entry, kNoText in a text entry. A
// copied entry therefore needs its second and fourth arguments changed together. Class124 ends
// here, without a kSort entry, so the list says nothing about a second text for it.
GUEST_REGISTRATION_LEAST_FORM(kClass124Name, kNoText, 124, kName,
                              "registered as Class124's name text by its getter 0x821C5B10 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class124 and its getter. The class registers no name text until it is known");
// The number 511 is written in the constant's name, as the third argument and in the reason. The
// preprocessor compares none of them with the others, so an entry copied from another class and
// changed in two of the three places still reads as valid while its parts speak of different
// classes.
GUEST_REGISTRATION_LEAST_FORM(kClass511Creator, kNoCreator, 511, kCreator,
                              "registered as Class511's creator by its getter 0x821C97E8 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class511::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The name is a gap of its own, apart from the creator above. Finding the creator's address would
// make creation by id possible again but would leave this entry true, and the reverse holds too,
// so each entry is settled by its own search.
GUEST_REGISTRATION_LEAST_FORM(kClass511Name, kNoText, 511, kName,
                              "registered as Class511's name text by its getter 0x821C97E8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class511 and its getter. The class registers no name text until it is known");
// The slot is called kSort, while the reason calls it the second text. Both mean the same
// registration field, so look for either term when tracing it; nothing in the entry says that the
// text orders anything.
GUEST_REGISTRATION_LEAST_FORM(kClass511Sort, kNoText, 511, kSort,
                              "registered as Class511's second text by its getter 0x821C97E8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class511 and its getter. The class registers no second text until it is known");
// Class463 has near twins further down, Class464 and Class461, each with its own getter and its
// own set of entries. A correction found for one says nothing about the others, so check the whole
// number before changing a line.
GUEST_REGISTRATION_LEAST_FORM(kClass463Creator, kNoCreator, 463, kCreator,
                              "registered as Class463's creator by its getter 0x821C9C60 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class463::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// A text is searched by two routes, the class's name and its getter, in the class tables and the
// registration lines. A creator is searched by other routes, so a creator that turns up is no
// proof that this text was looked for in the same places.
GUEST_REGISTRATION_LEAST_FORM(kClass463Name, kNoText, 463, kName,
                              "registered as Class463's name text by its getter 0x821C9C60 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class463 and its getter. The class registers no name text until it is known");
// With this third entry Class463 has none for its creator and for both of its texts. The class has
// no entries for the extra words, so the rule of taking the parent's word is not claimed for it
// here.
GUEST_REGISTRATION_LEAST_FORM(kClass463Sort, kNoText, 463, kSort,
                              "registered as Class463's second text by its getter 0x821C9C60 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class463 and its getter. The class registers no second text until it is known");
// The decimal id 422 must not be confused with the eight-digit hexadecimal class Class422CD051
// further down. A plain text search for Class422 finds both, so match the constant up to its
// suffix, as in kClass422Creator.
GUEST_REGISTRATION_LEAST_FORM(kClass422Creator, kNoCreator, 422, kCreator,
                              "registered as Class422's creator by its getter 0x821C9F48 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class422::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The reason holds just as long as the address is unknown. Once it is found, the kNoText value and
// the sentence that explains it both become untrue, and changing one alone would leave the entry
// contradicting itself.
GUEST_REGISTRATION_LEAST_FORM(kClass422Name, kNoText, 422, kName,
                              "registered as Class422's name text by its getter 0x821C9F48 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class422 and its getter. The class registers no name text until it is known");
// A none second text is weaker in effect than a none creator: the class is left without this text,
// while the creator's entry is the one that stops creation by id. The two should not be treated as
// one fault when a Class422 object fails to appear.
GUEST_REGISTRATION_LEAST_FORM(kClass422Sort, kNoText, 422, kSort,
                              "registered as Class422's second text by its getter 0x821C9F48 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class422 and its getter. The class registers no second text until it is known");
// An id of 705 in a creation request ends with no object, since the getter has no creator to
// register. Look here first when a Class705 is expected and nothing comes back, before searching
// the code that asked for it.
GUEST_REGISTRATION_LEAST_FORM(kClass705Creator, kNoCreator, 705, kCreator,
                              "registered as Class705's creator by its getter 0x821CA138 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class705::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The getter named in the reason is the place that uses this entry, so a change to the value is
// checked there. The same getter is named in all three Class705 entries, which lets them be
// followed up together.
GUEST_REGISTRATION_LEAST_FORM(kClass705Name, kNoText, 705, kName,
                              "registered as Class705's name text by its getter 0x821CA138 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class705 and its getter. The class registers no name text until it is known");
// The suffixes Creator, Name and Sort follow the slots kCreator, kName and kSort one for one. That
// pairing makes a misplaced slot visible: a constant ending in Sort with kName beside it would put
// the second text's record on the name.
GUEST_REGISTRATION_LEAST_FORM(kClass705Sort, kNoText, 705, kSort,
                              "registered as Class705's second text by its getter 0x821CA138 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class705 and its getter. The class registers no second text until it is known");
// Class421 and Class422 differ by one in their ids but have separate getters, and their entries do
// not stand side by side. Neither the ids nor the order of the list tells how the classes are
// related.
GUEST_REGISTRATION_LEAST_FORM(kClass421Creator, kNoCreator, 421, kCreator,
                              "registered as Class421's creator by its getter 0x821C7808 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class421::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The text search names the class first and its getter second, so a table line that mentions only
// the getter was also within its reach. Repeating the search by name alone would cover less than
// this entry claims.
GUEST_REGISTRATION_LEAST_FORM(kClass421Name, kNoText, 421, kName,
                              "registered as Class421's name text by its getter 0x821C7808 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class421 and its getter. The class registers no name text until it is known");
// kNoText appears again and again with different slots, so the value alone does not say what is
// absent. For this entry it takes the id 421 and the slot kSort together to know that the second
// text is meant.
GUEST_REGISTRATION_LEAST_FORM(kClass421Sort, kNoText, 421, kSort,
                              "registered as Class421's second text by its getter 0x821C7808 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class421 and its getter. The class registers no second text until it is known");
// The id 9512 is decimal in spite of its four digits. Ids written in hexadecimal carry the 0x
// prefix and eight digits in this list; read as hexadecimal, 9512 would be 38162, which is a
// different id.
GUEST_REGISTRATION_LEAST_FORM(kClass9512Creator, kNoCreator, 9512, kCreator,
                              "registered as Class9512's creator by its getter 0x821CAA40 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class9512::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The name text's none is registered for id 9512 whether or not an object of the class can be
// made. Registration and creation are separate steps: the getter still registers the class, just
// without this text.
GUEST_REGISTRATION_LEAST_FORM(kClass9512Name, kNoText, 9512, kName,
                              "registered as Class9512's name text by its getter 0x821CAA40 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class9512 and its getter. The class registers no name text until it is known");
// The reason says that every piece was searched for this text, so another search over the same
// pieces by the class name or its getter would only repeat the work. New material or a new route
// is what could change the entry.
GUEST_REGISTRATION_LEAST_FORM(kClass9512Sort, kNoText, 9512, kSort,
                              "registered as Class9512's second text by its getter 0x821CAA40 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class9512 and its getter. The class registers no second text until it is known");
// Class646 and Class645 both occur in the list, but only Class646 has a creator entry. A creation
// by id that fails for 645 therefore cannot be explained from this list, while one for 646 can.
GUEST_REGISTRATION_LEAST_FORM(kClass646Creator, kNoCreator, 646, kCreator,
                              "registered as Class646's creator by its getter 0x821CAB38 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class646::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// An unnamed class is still known by its id, which is a separate argument. Code that identifies
// Class646 by 646 does not depend on this entry, while code that needs the registered name text
// does.
GUEST_REGISTRATION_LEAST_FORM(kClass646Name, kNoText, 646, kName,
                              "registered as Class646's name text by its getter 0x821CAB38 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class646 and its getter. The class registers no name text until it is known");
// The three entries share one getter but hold three separate reasons. When one of them is resolved
// the other two stay valid as written, so a group is not removed as a whole.
GUEST_REGISTRATION_LEAST_FORM(kClass646Sort, kNoText, 646, kSort,
                              "registered as Class646's second text by its getter 0x821CAB38 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class646 and its getter. The class registers no second text until it is known");
// The creator's search had three routes: the name Class319::Create, the addresses given beside the
// getter, and the creators' address tables. All three are listed so that a later search can start
// from a fourth instead of going over them again.
GUEST_REGISTRATION_LEAST_FORM(kClass319Creator, kNoCreator, 319, kCreator,
                              "registered as Class319's creator by its getter 0x821CAC98 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class319::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The name entry does not claim that the class has no name text. It says that a text is registered
// and its address is not given, so kNoText stands for an unknown and not for a class found to be
// unnamed.
GUEST_REGISTRATION_LEAST_FORM(kClass319Name, kNoText, 319, kName,
                              "registered as Class319's name text by its getter 0x821CAC98 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class319 and its getter. The class registers no name text until it is known");
// As with the name, the none here marks a text whose address is unknown. That difference matters
// to anyone comparing registrations, since an absent second text on Class319 is a known gap and
// not a property of the class.
GUEST_REGISTRATION_LEAST_FORM(kClass319Sort, kNoText, 319, kSort,
                              "registered as Class319's second text by its getter 0x821CAC98 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class319 and its getter. The class registers no second text until it is known");
// A creation with id 508 stops at the none creator, so nothing later in the life of a Class508
// object, such as its own methods, can be tested by that way of making one.
GUEST_REGISTRATION_LEAST_FORM(kClass508Creator, kNoCreator, 508, kCreator,
                              "registered as Class508's creator by its getter 0x821CAE20 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class508::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The reason names Class508 and its getter in full, and both also served as search keys. If the
// class were renamed, the constant and the text would both need the new name or the written search
// could not be repeated.
GUEST_REGISTRATION_LEAST_FORM(kClass508Name, kNoText, 508, kName,
                              "registered as Class508's name text by its getter 0x821CAE20 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class508 and its getter. The class registers no name text until it is known");
// The constant's name gives the class and the slot together, so kClass508Sort can be read where it
// is used without opening this list. A new constant should keep the same pattern of k, class name
// and slot suffix.
GUEST_REGISTRATION_LEAST_FORM(kClass508Sort, kNoText, 508, kSort,
                              "registered as Class508's second text by its getter 0x821CAE20 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class508 and its getter. The class registers no second text until it is known");
// Class366 comes well before Class365, which again shows that the order does not follow the ids.
// Insertions therefore have no sorted position to respect; what matters to a reader is that one
// class's entries stay together.
GUEST_REGISTRATION_LEAST_FORM(kClass366Creator, kNoCreator, 366, kCreator,
                              "registered as Class366's creator by its getter 0x821CAF18 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class366::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// This entry repeats the wording used for the other name texts on purpose of meaning, not of
// position: the same two search keys were used. Differences in wording elsewhere, as for the
// classes with host getters, mark a different search.
GUEST_REGISTRATION_LEAST_FORM(kClass366Name, kNoText, 366, kName,
                              "registered as Class366's name text by its getter 0x821CAF18 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class366 and its getter. The class registers no name text until it is known");
// A reader who finds the second text's address should confirm that it belongs to the getter named
// here. The text slot and the name slot both take kNoText now, so a swapped pair of addresses
// would not stand out from the values alone.
GUEST_REGISTRATION_LEAST_FORM(kClass366Sort, kNoText, 366, kSort,
                              "registered as Class366's second text by its getter 0x821CAF18 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class366 and its getter. The class registers no second text until it is known");
// Class464's getter is not the one named for Class463, though the ids are neighbours. The
// addresses given beside one getter were searched for that class alone and do not count as a
// search for the other.
GUEST_REGISTRATION_LEAST_FORM(kClass464Creator, kNoCreator, 464, kCreator,
                              "registered as Class464's creator by its getter 0x821CB010 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class464::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The name text has no part in the failed creation described by the entry above. Filling it in
// would give the class a registered name, while a creation by id 464 would still make nothing.
GUEST_REGISTRATION_LEAST_FORM(kClass464Name, kNoText, 464, kName,
                              "registered as Class464's name text by its getter 0x821CB010 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class464 and its getter. The class registers no name text until it is known");
// The entry carries the id as a plain number, so it can be matched to a registration without
// parsing the constant's name. For Class464 that number is 464, equal to the digits in the name.
GUEST_REGISTRATION_LEAST_FORM(kClass464Sort, kNoText, 464, kSort,
                              "registered as Class464's second text by its getter 0x821CB010 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class464 and its getter. The class registers no second text until it is known");
// Here the class's name holds its id in hexadecimal: C6B2F8DB in the name and 0xC6B2F8DB as the
// argument. The top bit is set, and the value 3333617883 is above 2147483647, so with a 32-bit int
// the literal has type unsigned int. Storing it in a signed type could lose the equality with an
// unsigned id.
GUEST_REGISTRATION_LEAST_FORM(kClassC6B2F8DBCreator, kNoCreator, 0xC6B2F8DB, kCreator,
                              "registered as ClassC6B2F8DB's creator by its getter 0x821C98E8 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by ClassC6B2F8DB::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The 0x prefix belongs to the number only. The name in the constant and in the reason has the
// bare eight digits, so a search for 0xC6B2F8DB finds the ids and misses the prose, and a search
// without the prefix finds both.
GUEST_REGISTRATION_LEAST_FORM(kClassC6B2F8DBName, kNoText, 0xC6B2F8DB, kName,
                              "registered as ClassC6B2F8DB's name text by its getter 0x821C98E8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassC6B2F8DB and its getter. The class registers no name text until it is known");
// Upper and lower case make no difference to the value of the literal, but they do to the
// constant's name. The digits are kept in upper case in both, so one spelling finds the class
// everywhere in this list.
GUEST_REGISTRATION_LEAST_FORM(kClassC6B2F8DBSort, kNoText, 0xC6B2F8DB, kSort,
                              "registered as ClassC6B2F8DB's second text by its getter 0x821C98E8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassC6B2F8DB and its getter. The class registers no second text until it is known");
// Class235 is followed up through its own getter; its neighbour Class234 stands much further down
// and has no creator entry. That difference is easy to miss, because the two share the wording of
// their text entries.
GUEST_REGISTRATION_LEAST_FORM(kClass235Creator, kNoCreator, 235, kCreator,
                              "registered as Class235's creator by its getter 0x821CBC80 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class235::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The name text was sought in the class tables as well as in the registration lines. Either place
// would have been enough, so one table line with this address would be reason to replace the none.
GUEST_REGISTRATION_LEAST_FORM(kClass235Name, kNoText, 235, kName,
                              "registered as Class235's name text by its getter 0x821CBC80 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class235 and its getter. The class registers no name text until it is known");
// The last of Class235's entries leaves the class with none in three slots. Its id still
// identifies the registration, so the gaps reduce what is registered and do not remove the class.
GUEST_REGISTRATION_LEAST_FORM(kClass235Sort, kNoText, 235, kSort,
                              "registered as Class235's second text by its getter 0x821CBC80 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class235 and its getter. The class registers no second text until it is known");
// The reason speaks of a creator named by the class's registration, so the class is expected to
// have one. The none value says that its address is unknown; it does not mark Class365 as a class
// that cannot be created.
GUEST_REGISTRATION_LEAST_FORM(kClass365Creator, kNoCreator, 365, kCreator,
                              "registered as Class365's creator by its getter 0x821CC028 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class365::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The distinction between an unknown name and no name applies to id 365 as well. A listing of
// registered names would lack this class, although the reason records that its getter registers
// such a text.
GUEST_REGISTRATION_LEAST_FORM(kClass365Name, kNoText, 365, kName,
                              "registered as Class365's name text by its getter 0x821CC028 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class365 and its getter. The class registers no name text until it is known");
// Slots are matched by name, so the second text stays in kSort even if the name text is found
// first. Moving the found value between the two entries would attach it to the wrong field without
// any change of type in sight.
GUEST_REGISTRATION_LEAST_FORM(kClass365Sort, kNoText, 365, kSort,
                              "registered as Class365's second text by its getter 0x821CC028 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class365 and its getter. The class registers no second text until it is known");
// The work of this creator exists on the host side as RefSlotClassCreate in guest/script/model,
// and what is unknown is its guest address. Creation by id still makes nothing, because having the
// code does not tell the getter which address to register. The host function's name does not
// contain the class id, so a search by 9FF938D2 alone would miss it.
GUEST_REGISTRATION_LEAST_FORM(kClass9FF938D2Creator, kNoCreator, 0x9FF938D2, kCreator,
                              "registered as Class9FF938D2's creator by its getter 0x821CC150 (guest/script/classes); the creator is built whole as RefSlotClassCreate (guest/script/model), but no piece gives its address: searched by Class9FF938D2::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The literal 0x9FF938D2 is 2683910354, again beyond the range of a signed 32-bit integer. A log
// that prints ids as signed numbers would show a negative value for this class, so compare the
// hexadecimal form.
GUEST_REGISTRATION_LEAST_FORM(kClass9FF938D2Name, kNoText, 0x9FF938D2, kName,
                              "registered as Class9FF938D2's name text by its getter 0x821CC150 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class9FF938D2 and its getter. The class registers no name text until it is known");
// The finished creator does not help with the texts: neither its body nor its name is given as a
// route by which the second text was searched. This entry stays open until the text's own address
// is found.
GUEST_REGISTRATION_LEAST_FORM(kClass9FF938D2Sort, kNoText, 0x9FF938D2, kSort,
                              "registered as Class9FF938D2's second text by its getter 0x821CC150 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class9FF938D2 and its getter. The class registers no second text until it is known");
// Class489Create in guest/script/model holds the creator whole, so the open point is the address
// alone. Compare the entries that say that the registration names a creator: they make no
// statement about host code for it.
GUEST_REGISTRATION_LEAST_FORM(kClass489Creator, kNoCreator, 489, kCreator,
                              "registered as Class489's creator by its getter 0x821CC4E0 (guest/script/classes); the creator is built whole as Class489Create (guest/script/model), but no piece gives its address: searched by Class489::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The host code for the creator gives no address for the name text, so this entry stands beside a
// built creator without contradicting it. Each slot reports the state of its own data.
GUEST_REGISTRATION_LEAST_FORM(kClass489Name, kNoText, 489, kName,
                              "registered as Class489's name text by its getter 0x821CC4E0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class489 and its getter. The class registers no name text until it is known");
// When the creator's address is found, this entry and the one for the name should be left as they
// are. Only the reason on the creator speaks of creation by id, so only that statement would then
// be out of date.
GUEST_REGISTRATION_LEAST_FORM(kClass489Sort, kNoText, 489, kSort,
                              "registered as Class489's second text by its getter 0x821CC4E0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class489 and its getter. The class registers no second text until it is known");
// Class530 returns to the wording without a named host function. Its neighbour Class529 appears
// later with text entries alone, so the two ids should not be given the same treatment by analogy.
GUEST_REGISTRATION_LEAST_FORM(kClass530Creator, kNoCreator, 530, kCreator,
                              "registered as Class530's creator by its getter 0x821CC758 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class530::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// An empty result from the search is recorded with the places searched. That makes the none here a
// checked one, and a later reader can tell it from a slot that simply has no entry.
GUEST_REGISTRATION_LEAST_FORM(kClass530Name, kNoText, 530, kName,
                              "registered as Class530's name text by its getter 0x821CC758 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class530 and its getter. The class registers no name text until it is known");
// The second text of id 530 and its name text have separate constants, although both now stand for
// kNoText. Using one in the other's place would change nothing today and would register the wrong
// text as soon as either address is filled in.
GUEST_REGISTRATION_LEAST_FORM(kClass530Sort, kNoText, 530, kSort,
                              "registered as Class530's second text by its getter 0x821CC758 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class530 and its getter. The class registers no second text until it is known");
// Class105 is close in number to Class103, which has entries for the extra words but none for a
// creator. Here it is the creator that is open and the extra words that go unmentioned, so the two
// lists of gaps are nearly opposite.
GUEST_REGISTRATION_LEAST_FORM(kClass105Creator, kNoCreator, 105, kCreator,
                              "registered as Class105's creator by its getter 0x821C5FB0 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class105::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The class can have a name text registered without a creator, since the reasons treat the two
// effects apart. Resolving this entry first is therefore useful even while creation by id 105
// makes nothing.
GUEST_REGISTRATION_LEAST_FORM(kClass105Name, kNoText, 105, kName,
                              "registered as Class105's name text by its getter 0x821C5FB0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class105 and its getter. The class registers no name text until it is known");
// The reason closes with the effect, no second text, and names no substitute. This differs from
// the extra words further down, where a none is filled from the parent.
GUEST_REGISTRATION_LEAST_FORM(kClass105Sort, kNoText, 105, kSort,
                              "registered as Class105's second text by its getter 0x821C5FB0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class105 and its getter. The class registers no second text until it is known");
// Class359 has entries for its creator and its name text only. The short group is not a sign that
// the second text is known or unknown; the list makes no statement about it.
GUEST_REGISTRATION_LEAST_FORM(kClass359Creator, kNoCreator, 359, kCreator,
                              "registered as Class359's creator by its getter 0x821C5C90 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class359::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Because the group ends here, a search for kClass359Sort in this list finds nothing. Code written
// by the pattern of the longer groups would not compile if it expected that constant from here.
GUEST_REGISTRATION_LEAST_FORM(kClass359Name, kNoText, 359, kName,
                              "registered as Class359's name text by its getter 0x821C5C90 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class359 and its getter. The class registers no name text until it is known");
// The getter is called a host getter, with no guest address beside it. That removes one of the
// usual routes: the search went by Class174::Create and the creators' address tables, and not by
// the addresses given beside a getter. The effect on creation by id is the same as for the other
// creators in the list.
GUEST_REGISTRATION_LEAST_FORM(kClass174Creator, kNoCreator, 174, kCreator,
                              "registered as Class174's creator by its host getter (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class174::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// For the same reason the text search names only Class174 and not its getter. A table line that
// identifies the class by a getter address alone would lie outside the search described here,
// which is worth knowing before it is called complete.
GUEST_REGISTRATION_LEAST_FORM(kClass174Name, kNoText, 174, kName,
                              "registered as Class174's name text by its host getter (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class174. The class registers no name text until it is known");
// This is the second text of the one class with a host getter that has all three of creator, name
// and second text in the list. Class581 and Class535, the other two with host getters, have no
// creator entry.
GUEST_REGISTRATION_LEAST_FORM(kClass174Sort, kNoText, 174, kSort,
                              "registered as Class174's second text by its host getter (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class174. The class registers no second text until it is known");
// The group begins with the name, not with a creator. The list makes no statement on Class234's
// creator, so a none in these entries is no reason to expect a creation by id 234 to fail.
GUEST_REGISTRATION_LEAST_FORM(kClass234Name, kNoText, 234, kName,
                              "registered as Class234's name text by its getter 0x821CC900 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class234 and its getter. The class registers no name text until it is known");
// The two text entries have to be read together with the getter, which still registers the class.
// The effect that they describe is limited to the texts, and nothing here changes the id 234.
GUEST_REGISTRATION_LEAST_FORM(kClass234Sort, kNoText, 234, kSort,
                              "registered as Class234's second text by its getter 0x821CC900 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class234 and its getter. The class registers no second text until it is known");
// Class116 has four entries: two texts and two extra words. The texts and the words both use
// kNoText but behave differently when none: a text is left out, while a word is taken from the
// parent.
GUEST_REGISTRATION_LEAST_FORM(kClass116Name, kNoText, 116, kName,
                              "registered as Class116's name text by its getter 0x821CCB78 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class116 and its getter. The class registers no name text until it is known");
// The second text is the last slot of Class116 that is simply left out. From the next entry on the
// slots are words, and the rule for a none changes, so the order of the entries also marks the
// change of rule.
GUEST_REGISTRATION_LEAST_FORM(kClass116Sort, kNoText, 116, kSort,
                              "registered as Class116's second text by its getter 0x821CCB78 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class116 and its getter. The class registers no second text until it is known");
// The two words were searched through the accessors of the descriptor's fields at +20 and +24.
// Those offsets are four bytes apart, room for one 32-bit word each. With none here the registry
// takes the parent's word, so the value seen on Class116 depends on which parent it has and can
// change when the parent's does.
GUEST_REGISTRATION_LEAST_FORM(kClass116TypeWordA, kNoText, 116, kWordA,
                              "registered as Class116's first extra word by its getter 0x821CCB78 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class116's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// Both words are passed by the class, and both are none in this list, so both come from the
// parent. If only one address were found and filled in, the class would hold one word of its own
// and one from the parent, so the two should be looked for as a pair.
GUEST_REGISTRATION_LEAST_FORM(kClass116TypeWordB, kNoText, 116, kWordB,
                              "registered as Class116's second extra word by its getter 0x821CCB78 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class116's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// Class117 has this one entry and no more. Its neighbour Class116 also lacks a second text and two
// words, so a fix carried over from there would bring in constants that this class does not have
// here.
GUEST_REGISTRATION_LEAST_FORM(kClass117Name, kNoText, 117, kName,
                              "registered as Class117's name text by its getter 0x8221A898 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class117 and its getter. The class registers no name text until it is known");
// The id has two digits, the shortest in the list. A loose text search for Class99 is still clear,
// since the other names that begin with a 9 continue with different characters, as in Class9512
// and Class9FF938D2.
GUEST_REGISTRATION_LEAST_FORM(kClass99Name, kNoText, 99, kName,
                              "registered as Class99's name text by its getter 0x8221B868 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class99 and its getter. The class registers no name text until it is known");
// The pair of Class99 entries covers the texts alone. Its creator is not mentioned, so a failed
// creation by id 99 has to be followed up outside the reasons given here.
GUEST_REGISTRATION_LEAST_FORM(kClass99Sort, kNoText, 99, kSort,
                              "registered as Class99's second text by its getter 0x8221B868 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class99 and its getter. The class registers no second text until it is known");
// Class711 is made by a creator that the registration names and whose address is not given. Until
// it is, asking for id 711 makes nothing, and this happens with the class registered, so a check
// that the class is present does not show that it can be created.
GUEST_REGISTRATION_LEAST_FORM(kClass711Creator, kNoCreator, 711, kCreator,
                              "registered as Class711's creator by its getter 0x821C5D70 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class711::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// After the creator and the name the group stops, as it does for Class124 and Class359. Adding a
// kSort entry here would be a claim that a second text is registered, and that needs a source of
// its own.
GUEST_REGISTRATION_LEAST_FORM(kClass711Name, kNoText, 711, kName,
                              "registered as Class711's name text by its getter 0x821C5D70 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class711 and its getter. The class registers no name text until it is known");
// Class717 has the full set of creator and two texts, unlike Class711 just above. Since the two
// groups stand together and look alike, the additional entry is easily copied to the wrong one.
GUEST_REGISTRATION_LEAST_FORM(kClass717Creator, kNoCreator, 717, kCreator,
                              "registered as Class717's creator by its getter 0x821C75E8 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class717::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Where the name text is used to tell classes apart in output, this class gives no help while the
// none stands. The id 717 or the constant's name is what remains to identify it.
GUEST_REGISTRATION_LEAST_FORM(kClass717Name, kNoText, 717, kName,
                              "registered as Class717's name text by its getter 0x821C75E8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class717 and its getter. The class registers no name text until it is known");
// The reason limits itself to the class tables and registration lines. An address seen anywhere
// else, such as in the creator's surroundings, would be new evidence and not a repeat of this
// search.
GUEST_REGISTRATION_LEAST_FORM(kClass717Sort, kNoText, 717, kSort,
                              "registered as Class717's second text by its getter 0x821C75E8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class717 and its getter. The class registers no second text until it is known");
// From here on several groups hold the name and second text alone. For them the list records lost
// texts and makes no claim about creation, which is why the phrase about a creation by id does not
// occur in their reasons.
GUEST_REGISTRATION_LEAST_FORM(kClass452Name, kNoText, 452, kName,
                              "registered as Class452's name text by its getter 0x821A0058 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class452 and its getter. The class registers no name text until it is known");
// The second text stands next to the name although either may be resolved first. Keeping the pair
// together lets a reader see at once that Class452 has both texts open.
GUEST_REGISTRATION_LEAST_FORM(kClass452Sort, kNoText, 452, kSort,
                              "registered as Class452's second text by its getter 0x821A0058 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class452 and its getter. The class registers no second text until it is known");
// Class503 and Class508 are different classes with getters of their own, and only 508 has a
// creator entry here. The single changed digit also changes which slots are open.
GUEST_REGISTRATION_LEAST_FORM(kClass503Name, kNoText, 503, kName,
                              "registered as Class503's name text by its getter 0x821A0240 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class503 and its getter. The class registers no name text until it is known");
// Both of this class's entries end in the same effect for different fields. A reader who sees one
// text appear after a change should still expect the other to be absent.
GUEST_REGISTRATION_LEAST_FORM(kClass503Sort, kNoText, 503, kSort,
                              "registered as Class503's second text by its getter 0x821A0240 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class503 and its getter. The class registers no second text until it is known");
// The id 296 is the only link between this entry and its registration that is a number. It has to
// equal the id under which the getter registers the class, or the reason would be attached to
// another class's field.
GUEST_REGISTRATION_LEAST_FORM(kClass296Name, kNoText, 296, kName,
                              "registered as Class296's name text by its getter 0x821A0680 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class296 and its getter. The class registers no name text until it is known");
// Since this slot is none, comparing two classes by their second texts gives no information here:
// Class296 and Class396 would both show nothing, for lack of an address and not because their
// texts are equal.
GUEST_REGISTRATION_LEAST_FORM(kClass296Sort, kNoText, 296, kSort,
                              "registered as Class296's second text by its getter 0x821A0680 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class296 and its getter. The class registers no second text until it is known");
// Class396 differs from Class296 in its first digit only, and the groups have the same shape.
// Their getters differ, which is the quickest check that an edit is in the right place.
GUEST_REGISTRATION_LEAST_FORM(kClass396Name, kNoText, 396, kName,
                              "registered as Class396's name text by its getter 0x821A0770 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class396 and its getter. The class registers no name text until it is known");
// The none is registered as it stands and does not wait for a later lookup by name; the reason
// says that the class goes without the text until the address is known. Finding it therefore means
// changing the entry's data.
GUEST_REGISTRATION_LEAST_FORM(kClass396Sort, kNoText, 396, kSort,
                              "registered as Class396's second text by its getter 0x821A0770 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class396 and its getter. The class registers no second text until it is known");
// Class278 begins without a creator entry, while the nearby id 284 has one. Do not infer a
// creator's state from a group of texts, even where the ids lie close together.
GUEST_REGISTRATION_LEAST_FORM(kClass278Name, kNoText, 278, kName,
                              "registered as Class278's name text by its getter 0x82199920 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class278 and its getter. The class registers no name text until it is known");
// Two entries with the same none may look redundant, yet each names its own slot. Removing this
// one as a duplicate of the name would drop the only record here of the second text for id 278.
GUEST_REGISTRATION_LEAST_FORM(kClass278Sort, kNoText, 278, kSort,
                              "registered as Class278's second text by its getter 0x82199920 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class278 and its getter. The class registers no second text until it is known");
// The reason is written for a reader and carries the evidence for the value beside it. If the
// value changes while the sentence stays, the next maintainer will trust a search result that no
// longer applies.
GUEST_REGISTRATION_LEAST_FORM(kClass248Name, kNoText, 248, kName,
                              "registered as Class248's name text by its getter 0x821A2FD0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class248 and its getter. The class registers no name text until it is known");
// The second text closes the group for Class248. No extra words are recorded, so nothing here says
// whether that class passes words of its own or takes its parent's.
GUEST_REGISTRATION_LEAST_FORM(kClass248Sort, kNoText, 248, kSort,
                              "registered as Class248's second text by its getter 0x821A2FD0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class248 and its getter. The class registers no second text until it is known");
// The wording is narrower than for the creators built whole: the steps are built as a form,
// Class494Create, over the class's table. The form therefore depends on that table, and knowing
// the steps still does not give the address that the getter would register. Creation by id 494
// makes nothing in the meantime.
GUEST_REGISTRATION_LEAST_FORM(kClass494Creator, kNoCreator, 494, kCreator,
                              "registered as Class494's creator by its getter 0x821CFFC0 (guest/script/classes); the creator's steps are built as the form Class494Create over its class's table (guest/script/model), but no piece gives its address: searched by Class494::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The table behind the creator's form is not named as a source of the name text. The class tables
// were searched for it by class and getter without an address, so the form being in place does not
// shorten this search.
GUEST_REGISTRATION_LEAST_FORM(kClass494Name, kNoText, 494, kName,
                              "registered as Class494's name text by its getter 0x821CFFC0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class494 and its getter. The class registers no name text until it is known");
// Class494 has its creator's steps but neither of its texts. An object made by a direct use of the
// form would belong to a class whose registration still lacks both, so missing texts do not point
// to a failed creation.
GUEST_REGISTRATION_LEAST_FORM(kClass494Sort, kNoText, 494, kSort,
                              "registered as Class494's second text by its getter 0x821CFFC0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class494 and its getter. The class registers no second text until it is known");
// The id 181 appears with its creator open, and no host function is named in the reason. Before
// writing one, note that the entry asks for an address; a new function alone would not make
// creation by id work.
GUEST_REGISTRATION_LEAST_FORM(kClass181Creator, kNoCreator, 181, kCreator,
                              "registered as Class181's creator by its getter 0x821C73F8 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class181::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The constant is separate from the creator's so that a change can touch one field. Filling in the
// name for id 181 cannot make a creation succeed, and a test for it should look at the registered
// text instead.
GUEST_REGISTRATION_LEAST_FORM(kClass181Name, kNoText, 181, kName,
                              "registered as Class181's name text by its getter 0x821C73F8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class181 and its getter. The class registers no name text until it is known");
// An entry's reason mentions its own slot in words: first the name text, here the second text.
// When slots are checked against reasons, these words and the fourth argument must agree.
GUEST_REGISTRATION_LEAST_FORM(kClass181Sort, kNoText, 181, kSort,
                              "registered as Class181's second text by its getter 0x821C73F8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class181 and its getter. The class registers no second text until it is known");
// Class200 has the usual three creator searches behind it. The route through the getter's
// neighbouring addresses depends on the getter being the right one, so a corrected getter would
// call for that part of the search to be done again.
GUEST_REGISTRATION_LEAST_FORM(kClass200Creator, kNoCreator, 200, kCreator,
                              "registered as Class200's creator by its getter 0x821C71B0 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class200::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The same dependence on the getter holds for the texts, which were searched by class and by
// getter. Only the part done by the name Class200 would stay valid if the getter in the reason
// changed.
GUEST_REGISTRATION_LEAST_FORM(kClass200Name, kNoText, 200, kName,
                              "registered as Class200's name text by its getter 0x821C71B0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class200 and its getter. The class registers no name text until it is known");
// This none and the name's are equal values, so a comparison between the two constants cannot tell
// the slots apart. Use the slot argument when deciding what field a value belongs to.
GUEST_REGISTRATION_LEAST_FORM(kClass200Sort, kNoText, 200, kSort,
                              "registered as Class200's second text by its getter 0x821C71B0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class200 and its getter. The class registers no second text until it is known");
// Class217 and Class216 are neighbours by id, but Class216 stands far below and has text entries
// only. An absent object for id 217 is explained by this entry; the same symptom for 216 is not
// explained in this list.
GUEST_REGISTRATION_LEAST_FORM(kClass217Creator, kNoCreator, 217, kCreator,
                              "registered as Class217's creator by its getter 0x821C7320 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class217::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// With the creator unknown, objects of this class are not made by id, so a missing name may go
// unnoticed until that is resolved. The entry keeps the second gap visible before it matters.
GUEST_REGISTRATION_LEAST_FORM(kClass217Name, kNoText, 217, kName,
                              "registered as Class217's name text by its getter 0x821C7320 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class217 and its getter. The class registers no name text until it is known");
// The three open slots of Class217 can be closed in any order, since no reason makes one depend on
// another. What links them is the getter, where each value is registered.
GUEST_REGISTRATION_LEAST_FORM(kClass217Sort, kNoText, 217, kSort,
                              "registered as Class217's second text by its getter 0x821C7320 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class217 and its getter. The class registers no second text until it is known");
// Class103 has texts and extra words recorded but no creator entry, the same shape as Class116.
// The effects within the group differ by slot, so read to its end before judging what the class
// lacks.
GUEST_REGISTRATION_LEAST_FORM(kClass103Name, kNoText, 103, kName,
                              "registered as Class103's name text by its getter 0x821A3D60 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class103 and its getter. The class registers no name text until it is known");
// Here a none means that nothing is registered for the text. The next two entries use the same
// kNoText with the opposite outcome, a value taken from the parent, so the slot decides and not
// the constant's value.
GUEST_REGISTRATION_LEAST_FORM(kClass103Sort, kNoText, 103, kSort,
                              "registered as Class103's second text by its getter 0x821A3D60 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class103 and its getter. The class registers no second text until it is known");
// TypeWordA in the constant corresponds to the slot kWordA and to the first extra word in the
// reason. Because a none is replaced by the parent's word, a reader who inspects Class103 may find
// a value there and wrongly take it for the class's own.
GUEST_REGISTRATION_LEAST_FORM(kClass103TypeWordA, kNoText, 103, kWordA,
                              "registered as Class103's first extra word by its getter 0x821A3D60 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class103's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// The second word follows the same rule on its own account. If the parent also has none for it,
// this entry does not say what value results; it only sends the question one step up to the
// parent.
GUEST_REGISTRATION_LEAST_FORM(kClass103TypeWordB, kNoText, 103, kWordB,
                              "registered as Class103's second extra word by its getter 0x821A3D60 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class103's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// Class284 has all five slots open, so every effect described in this list meets in one class: no
// creation by id, no texts, and words from the parent. The creator's code stands in
// guest/script/nodes as Class284Create, which leaves its address as the open part.
GUEST_REGISTRATION_LEAST_FORM(kClass284Creator, kNoCreator, 284, kCreator,
                              "registered as Class284's creator by its getter 0x82199820 (guest/script/classes); the creator is built whole as Class284Create (guest/script/nodes), but no piece gives its address: searched by Class284::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Having Class284Create does not provide the name, since the texts are registered by the getter
// and not described as part of the creator. The gap remains even if an object is made in some
// other way.
GUEST_REGISTRATION_LEAST_FORM(kClass284Name, kNoText, 284, kName,
                              "registered as Class284's name text by its getter 0x82199820 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class284 and its getter. The class registers no name text until it is known");
// The second text is the third of five entries. In the groups with words the sequence is texts
// first, then words, so an entry added between them would separate fields that share the same
// rule.
GUEST_REGISTRATION_LEAST_FORM(kClass284Sort, kNoText, 284, kSort,
                              "registered as Class284's second text by its getter 0x82199820 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class284 and its getter. The class registers no second text until it is known");
// The words are called title-image words, so their source is the title's image and not something
// that host code can work out. That is why the entry falls back on the parent instead of naming a
// value for Class284.
GUEST_REGISTRATION_LEAST_FORM(kClass284TypeWordA, kNoText, 284, kWordA,
                              "registered as Class284's first extra word by its getter 0x82199820 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class284's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// The fallback acts per word, so word B comes from the parent whatever happens to word A. A test
// after filling in one word should check both, because the untouched one keeps following the
// parent.
GUEST_REGISTRATION_LEAST_FORM(kClass284TypeWordB, kNoText, 284, kWordB,
                              "registered as Class284's second extra word by its getter 0x82199820 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class284's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// Class537 and Class535 lie close by id but are registered by different kinds of getter: this one
// has a guest address, that one is a host getter. The reasons word their searches accordingly.
GUEST_REGISTRATION_LEAST_FORM(kClass537Name, kNoText, 537, kName,
                              "registered as Class537's name text by its getter 0x821D2160 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class537 and its getter. The class registers no name text until it is known");
// The getter was a search key here, so the statement about the second text covers lines that name
// only the getter. For the classes with a host getter the same sentence is shorter and covers
// less.
GUEST_REGISTRATION_LEAST_FORM(kClass537Sort, kNoText, 537, kSort,
                              "registered as Class537's second text by its getter 0x821D2160 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class537 and its getter. The class registers no second text until it is known");
// Class581 has a host getter, so its reason gives no guest address for it and the search went by
// the class's name only. Anyone who later finds a guest getter for it gains a second key that was
// not used here.
GUEST_REGISTRATION_LEAST_FORM(kClass581Name, kNoText, 581, kName,
                              "registered as Class581's name text by its host getter (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class581. The class registers no name text until it is known");
// The group ends with no creator entry, although the other host-getter group with a second text,
// Class174, begins with one. The kind of getter does not decide which slots are open.
GUEST_REGISTRATION_LEAST_FORM(kClass581Sort, kNoText, 581, kSort,
                              "registered as Class581's second text by its host getter (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class581. The class registers no second text until it is known");
// Class583 differs from Class581 in two ways that matter: it has a getter with a guest address,
// and its creator is recorded as unknown. A creation by id 583 makes nothing for that reason.
GUEST_REGISTRATION_LEAST_FORM(kClass583Creator, kNoCreator, 583, kCreator,
                              "registered as Class583's creator by its getter 0x8221C468 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class583::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The name was searched by the getter as well, which the entry for Class581 could not do. The
// conclusion is the same none, but it rests on a wider search.
GUEST_REGISTRATION_LEAST_FORM(kClass583Name, kNoText, 583, kName,
                              "registered as Class583's name text by its getter 0x8221C468 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class583 and its getter. The class registers no name text until it is known");
// This completes creator, name and second text for id 583. A reader tracking progress can treat
// the group as three open items, each closed by an address of its own.
GUEST_REGISTRATION_LEAST_FORM(kClass583Sort, kNoText, 583, kSort,
                              "registered as Class583's second text by its getter 0x8221C468 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class583 and its getter. The class registers no second text until it is known");
// This is the shortest form in the list, one text entry with a host getter. There is no address to
// follow to the getter, so the class name Class535 is the only key that the reason offers.
GUEST_REGISTRATION_LEAST_FORM(kClass535Name, kNoText, 535, kName,
                              "registered as Class535's name text by its host getter (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class535. The class registers no name text until it is known");
// Class221 has all five slots open, like Class284, but its reason names no host function for the
// creator. Creation by id 221 needs the address in any case, so the difference affects how much is
// known and not what happens.
GUEST_REGISTRATION_LEAST_FORM(kClass221Creator, kNoCreator, 221, kCreator,
                              "registered as Class221's creator by its getter 0x821CBD58 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class221::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Class221 and Class223 are easily mixed up, and both have text entries. Only 221 goes on to extra
// words, so the length of the group helps to confirm which one is being read.
GUEST_REGISTRATION_LEAST_FORM(kClass221Name, kNoText, 221, kName,
                              "registered as Class221's name text by its getter 0x821CBD58 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class221 and its getter. The class registers no name text until it is known");
// The second text does not take the parent's value when it is none; the reason says that the class
// registers no such text. That sets it apart from the two entries that follow for the same id.
GUEST_REGISTRATION_LEAST_FORM(kClass221Sort, kNoText, 221, kSort,
                              "registered as Class221's second text by its getter 0x821CBD58 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class221 and its getter. The class registers no second text until it is known");
// A none here is not a zero word given to Class221. The registry answers it with the parent's
// word, so replacing the none with a literal 0 might be read as a real value and would no longer
// express what the reason says.
GUEST_REGISTRATION_LEAST_FORM(kClass221TypeWordA, kNoText, 221, kWordA,
                              "registered as Class221's first extra word by its getter 0x821CBD58 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class221's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// The accessors named in the reason belong to the class's descriptor, so they show where the words
// are read and not what they are. That is how the words' places can be known, +20 and +24, while
// their values are not.
GUEST_REGISTRATION_LEAST_FORM(kClass221TypeWordB, kNoText, 221, kWordB,
                              "registered as Class221's second extra word by its getter 0x821CBD58 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class221's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// The id 237 follows 221 here without any numerical step, and its group returns to three entries.
// The absence of word entries means that nothing is claimed about Class237's extra words.
GUEST_REGISTRATION_LEAST_FORM(kClass237Creator, kNoCreator, 237, kCreator,
                              "registered as Class237's creator by its getter 0x821C6170 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class237::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The name text is looked for under Class237 and its getter. A hit for a class with a similar
// number, such as Class235 or Class234, does not settle this entry, since each has a separate name
// constant.
GUEST_REGISTRATION_LEAST_FORM(kClass237Name, kNoText, 237, kName,
                              "registered as Class237's name text by its getter 0x821C6170 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class237 and its getter. The class registers no name text until it is known");
// Should a second text be filled in while the name stays none, the two constants would differ for
// the first time. Code that had used either one by mistake would only then show the wrong result.
GUEST_REGISTRATION_LEAST_FORM(kClass237Sort, kNoText, 237, kSort,
                              "registered as Class237's second text by its getter 0x821C6170 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class237 and its getter. The class registers no second text until it is known");
// The id 0xD023D958 is 3492010328 in decimal and needs an unsigned 32-bit type or a wider one. The
// class has text entries only, so no creation failure is claimed for it.
GUEST_REGISTRATION_LEAST_FORM(kClassD023D958Name, kNoText, 0xD023D958, kName,
                              "registered as ClassD023D958's name text by its getter 0x8221B1D0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassD023D958 and its getter. The class registers no name text until it is known");
// ClassD0E6F5A4 further down begins with the same two digits. Comparing only the start of a
// hexadecimal name is not enough in this list; use all eight digits.
GUEST_REGISTRATION_LEAST_FORM(kClassD023D958Sort, kNoText, 0xD023D958, kSort,
                              "registered as ClassD023D958's second text by its getter 0x8221B1D0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassD023D958 and its getter. The class registers no second text until it is known");
// Five entries follow for this id, and the first says that the creator exists whole as
// ClassA28D1B71Create in guest/script/model. The getter still registers none for it, because
// registration takes an address that is not known, so host code and creation by id have to be
// checked separately.
GUEST_REGISTRATION_LEAST_FORM(kClassA28D1B71Creator, kNoCreator, 0xA28D1B71, kCreator,
                              "registered as ClassA28D1B71's creator by its getter 0x82199E28 (guest/script/classes); the creator is built whole as ClassA28D1B71Create (guest/script/model), but no piece gives its address: searched by ClassA28D1B71::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The constant kClassA28D1B71Name repeats the id's digits without the prefix. When it is compared
// with 0xA28D1B71 character by character, the digits must agree, since a single changed digit
// gives another valid literal and no error.
GUEST_REGISTRATION_LEAST_FORM(kClassA28D1B71Name, kNoText, 0xA28D1B71, kName,
                              "registered as ClassA28D1B71's name text by its getter 0x82199E28 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassA28D1B71 and its getter. The class registers no name text until it is known");
// The second text is open in the same way as the name, although the creator's code is complete.
// This group shows that built code, known addresses and registered texts are three different
// states.
GUEST_REGISTRATION_LEAST_FORM(kClassA28D1B71Sort, kNoText, 0xA28D1B71, kSort,
                              "registered as ClassA28D1B71's second text by its getter 0x82199E28 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassA28D1B71 and its getter. The class registers no second text until it is known");
// The word's fallback depends on the parent, so two classes with the same none can end with
// different words if their parents differ. Equal entries for ClassA28D1B71 and another class
// therefore do not mean equal registered words.
GUEST_REGISTRATION_LEAST_FORM(kClassA28D1B71TypeWordA, kNoText, 0xA28D1B71, kWordA,
                              "registered as ClassA28D1B71's first extra word by its getter 0x82199E28 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by ClassA28D1B71's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// The slot kWordB closes the longest shape of group in this list. Nothing follows it for the id,
// so the next line already belongs to another class.
GUEST_REGISTRATION_LEAST_FORM(kClassA28D1B71TypeWordB, kNoText, 0xA28D1B71, kWordB,
                              "registered as ClassA28D1B71's second extra word by its getter 0x82199E28 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by ClassA28D1B71's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// The constant runs the id into the suffix: the name is 75B25FBC followed by Creator, so the two
// letters C stand side by side. Count eight digits to split it. The literal is 1974624188, below
// 2147483647, so it fits a signed 32-bit int, unlike the ids whose first digit is 8 or higher.
GUEST_REGISTRATION_LEAST_FORM(kClass75B25FBCCreator, kNoCreator, 0x75B25FBC, kCreator,
                              "registered as Class75B25FBC's creator by its getter 0x8221F908 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class75B25FBC::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// With the Name suffix the end of the id is easy to see, which makes this a better constant to
// copy the digits from than the creator's. The argument 0x75B25FBC gives the same check.
GUEST_REGISTRATION_LEAST_FORM(kClass75B25FBCName, kNoText, 0x75B25FBC, kName,
                              "registered as Class75B25FBC's name text by its getter 0x8221F908 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class75B25FBC and its getter. The class registers no name text until it is known");
// Hexadecimal ids follow the same rules as decimal ones in every slot. For this class the second
// text is simply left out, and the size of its id has no bearing on that.
GUEST_REGISTRATION_LEAST_FORM(kClass75B25FBCSort, kNoText, 0x75B25FBC, kSort,
                              "registered as Class75B25FBC's second text by its getter 0x8221F908 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class75B25FBC and its getter. The class registers no second text until it is known");
// Class130 has its texts open and no creator entry, while Class131 right below has one. The two
// groups stand together, so an entry inserted at their border has to be checked for its id.
GUEST_REGISTRATION_LEAST_FORM(kClass130Name, kNoText, 130, kName,
                              "registered as Class130's name text by its getter 0x821D2D00 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class130 and its getter. The class registers no name text until it is known");
// This line ends the group for id 130. The following creator entry belongs to 131 and does not
// complete this one, although the order creator, name, second text might suggest so at a quick
// look.
GUEST_REGISTRATION_LEAST_FORM(kClass130Sort, kNoText, 130, kSort,
                              "registered as Class130's second text by its getter 0x821D2D00 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class130 and its getter. The class registers no second text until it is known");
// Only the id 131 is affected by this none. A creation by id 130 is not covered by the reason,
// even though the classes are neighbours both in number and in the list.
GUEST_REGISTRATION_LEAST_FORM(kClass131Creator, kNoCreator, 131, kCreator,
                              "registered as Class131's creator by its getter 0x821D3328 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class131::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The getters of Class130 and Class131 are different, and the text search used each class's own.
// The none for one name was therefore reached separately from the none for the other.
GUEST_REGISTRATION_LEAST_FORM(kClass131Name, kNoText, 131, kName,
                              "registered as Class131's name text by its getter 0x821D3328 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class131 and its getter. The class registers no name text until it is known");
// The second text completes three open fields for Class131. Its registration keeps its id and
// getter, which are the two facts that a further search can start from.
GUEST_REGISTRATION_LEAST_FORM(kClass131Sort, kNoText, 131, kSort,
                              "registered as Class131's second text by its getter 0x821D3328 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class131 and its getter. The class registers no second text until it is known");
// The id is A4A4420E, and the suffix Creator begins with a letter that is also a hexadecimal
// digit. Reading the name as a longer number would be wrong: the third argument, 0xA4A4420E, shows
// where the id ends.
GUEST_REGISTRATION_LEAST_FORM(kClassA4A4420ECreator, kNoCreator, 0xA4A4420E, kCreator,
                              "registered as ClassA4A4420E's creator by its getter 0x821C63A0 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by ClassA4A4420E::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The E before Name belongs to the id. Dropping it would give the seven-digit 0xA4A4420, still a
// legal literal, so the mistake would pass as a different number and not as a syntax error.
GUEST_REGISTRATION_LEAST_FORM(kClassA4A4420EName, kNoText, 0xA4A4420E, kName,
                              "registered as ClassA4A4420E's name text by its getter 0x821C63A0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassA4A4420E and its getter. The class registers no name text until it is known");
// ClassA4A4420E's getter is the link between its three entries, as for the decimal classes. The
// repeated digits at the start of the id make it easy to lose a pair when typing, so copying is
// the surer way.
GUEST_REGISTRATION_LEAST_FORM(kClassA4A4420ESort, kNoText, 0xA4A4420E, kSort,
                              "registered as ClassA4A4420E's second text by its getter 0x821C63A0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassA4A4420E and its getter. The class registers no second text until it is known");
// A creation by id 0xAD48A8B4 makes nothing while this holds. The value is 2907220148, so a caller
// that passes the id through a signed 32-bit variable would show it as negative in a log, though
// its bits stay the same on common platforms.
GUEST_REGISTRATION_LEAST_FORM(kClassAD48A8B4Creator, kNoCreator, 0xAD48A8B4, kCreator,
                              "registered as ClassAD48A8B4's creator by its getter 0x8219A4A8 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by ClassAD48A8B4::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The digits mix 8 and B, which look alike in many fonts. Compare the constant with the third
// argument when editing, since the two spellings of the id are the check that the entry itself
// offers.
GUEST_REGISTRATION_LEAST_FORM(kClassAD48A8B4Name, kNoText, 0xAD48A8B4, kName,
                              "registered as ClassAD48A8B4's name text by its getter 0x8219A4A8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassAD48A8B4 and its getter. The class registers no name text until it is known");
// Nothing in this entry depends on the id being hexadecimal; the form only follows the class's
// name. The second text of 0xAD48A8B4 has the same standing as that of a class such as 444.
GUEST_REGISTRATION_LEAST_FORM(kClassAD48A8B4Sort, kNoText, 0xAD48A8B4, kSort,
                              "registered as ClassAD48A8B4's second text by its getter 0x8219A4A8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassAD48A8B4 and its getter. The class registers no second text until it is known");
// The name starts with the digits 422, but the id is 0x422CD051, or 1110233169, and has nothing
// numerical in common with decimal 422. Replacing text by the short name Class422 would also alter
// these lines.
GUEST_REGISTRATION_LEAST_FORM(kClass422CD051Creator, kNoCreator, 0x422CD051, kCreator,
                              "registered as Class422CD051's creator by its getter 0x8219A5A0 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class422CD051::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// This entry and kClass422Name are separate records with different getters. When a search result
// mentions Class422, check that no further digits follow before using it for either.
GUEST_REGISTRATION_LEAST_FORM(kClass422CD051Name, kNoText, 0x422CD051, kName,
                              "registered as Class422CD051's name text by its getter 0x8219A5A0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class422CD051 and its getter. The class registers no name text until it is known");
// The whole id must be used as the search key. The shorter key Class422 returns lines of both
// classes, and a second text taken from the decimal class would be registered under the wrong id.
GUEST_REGISTRATION_LEAST_FORM(kClass422CD051Sort, kNoText, 0x422CD051, kSort,
                              "registered as Class422CD051's second text by its getter 0x8219A5A0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class422CD051 and its getter. The class registers no second text until it is known");
// The leading zero is kept so that the name has eight digits. It does not change the value:
// 0x05FD0C0A equals 0x5FD0C0A, or 100469770. The prefix matters, because a number written with a
// leading 0 and no x is read as octal in C++.
GUEST_REGISTRATION_LEAST_FORM(kClass05FD0C0ACreator, kNoCreator, 0x05FD0C0A, kCreator,
                              "registered as Class05FD0C0A's creator by its getter 0x821C6538 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class05FD0C0A::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// In the constant the zero is part of the name, so a form without it would be a different
// identifier. The literal could lose the zero unnoticed; the name and the search by name could
// not.
GUEST_REGISTRATION_LEAST_FORM(kClass05FD0C0AName, kNoText, 0x05FD0C0A, kName,
                              "registered as Class05FD0C0A's name text by its getter 0x821C6538 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class05FD0C0A and its getter. The class registers no name text until it is known");
// The A before Sort is the id's last digit. Without the leading zero and that final letter in
// mind, the name is easily split wrongly, so take the id from the third argument.
GUEST_REGISTRATION_LEAST_FORM(kClass05FD0C0ASort, kNoText, 0x05FD0C0A, kSort,
                              "registered as Class05FD0C0A's second text by its getter 0x821C6538 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class05FD0C0A and its getter. The class registers no second text until it is known");
// The id 0x23CD4D67 is 600657255 and fits a signed 32-bit int. Its creator is unknown in the same
// way as for the larger ids, so the range of the number does not affect the result of a creation.
GUEST_REGISTRATION_LEAST_FORM(kClass23CD4D67Creator, kNoCreator, 0x23CD4D67, kCreator,
                              "registered as Class23CD4D67's creator by its getter 0x821D41B8 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class23CD4D67::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// CD and 4D follow each other in the id, and a swap of the two pairs would still give a valid
// literal. Only the comparison with the class's name in the constant and the reason would show it.
GUEST_REGISTRATION_LEAST_FORM(kClass23CD4D67Name, kNoText, 0x23CD4D67, kName,
                              "registered as Class23CD4D67's name text by its getter 0x821D41B8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class23CD4D67 and its getter. The class registers no name text until it is known");
// The last entry for Class23CD4D67 leaves no record of extra words. For those, the list gives
// neither a none nor a value, and the parent's word should not be assumed from it.
GUEST_REGISTRATION_LEAST_FORM(kClass23CD4D67Sort, kNoText, 0x23CD4D67, kSort,
                              "registered as Class23CD4D67's second text by its getter 0x821D41B8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class23CD4D67 and its getter. The class registers no second text until it is known");
// The id contains the letter E between digits, as in 40727E07. Behind 0x that is a hexadecimal
// digit; without the prefix the same characters would be read as a floating-point number with an
// exponent, so the prefix must not be dropped.
GUEST_REGISTRATION_LEAST_FORM(kClass40727E07Creator, kNoCreator, 0x40727E07, kCreator,
                              "registered as Class40727E07's creator by its getter 0x821C6630 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class40727E07::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Class40727E07 is searched as a name, where the E has no special reading. The caution about the
// prefix applies to the id argument alone.
GUEST_REGISTRATION_LEAST_FORM(kClass40727E07Name, kNoText, 0x40727E07, kName,
                              "registered as Class40727E07's name text by its getter 0x821C6630 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class40727E07 and its getter. The class registers no name text until it is known");
// This is the end of a run of hexadecimal classes that each have creator, name and second text.
// The class that follows has no creator entry and adds the extra words instead.
GUEST_REGISTRATION_LEAST_FORM(kClass40727E07Sort, kNoText, 0x40727E07, kSort,
                              "registered as Class40727E07's second text by its getter 0x821C6630 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class40727E07 and its getter. The class registers no second text until it is known");
// Class1DD1E51D begins with its name text and has four entries, the shape of Class116 and
// Class103. No effect on creation by id is claimed for it.
GUEST_REGISTRATION_LEAST_FORM(kClass1DD1E51DName, kNoText, 0x1DD1E51D, kName,
                              "registered as Class1DD1E51D's name text by its getter 0x8219A968 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class1DD1E51D and its getter. The class registers no name text until it is known");
// The id's final D stands directly before Sort. Its decimal value is 500294941, so the literal
// fits a signed 32-bit int, and only the spelling needs care.
GUEST_REGISTRATION_LEAST_FORM(kClass1DD1E51DSort, kNoText, 0x1DD1E51D, kSort,
                              "registered as Class1DD1E51D's second text by its getter 0x8219A968 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class1DD1E51D and its getter. The class registers no second text until it is known");
// The parent's word takes this one's place, so the class is not left without a word as it is
// without its texts. A check that only asks whether a word is present would pass and hide that
// Class1DD1E51D's own is unknown.
GUEST_REGISTRATION_LEAST_FORM(kClass1DD1E51DTypeWordA, kNoText, 0x1DD1E51D, kWordA,
                              "registered as Class1DD1E51D's first extra word by its getter 0x8219A968 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class1DD1E51D's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// If the parent's second word is ever corrected, this class follows it, since none stands here.
// Filling in this entry ends that dependence for word B alone.
GUEST_REGISTRATION_LEAST_FORM(kClass1DD1E51DTypeWordB, kNoText, 0x1DD1E51D, kWordB,
                              "registered as Class1DD1E51D's second extra word by its getter 0x8219A968 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class1DD1E51D's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// ClassD0E6F5A4 shares its first two digits with ClassD023D958 but, unlike it, has a creator
// entry. The failed creation by id described here applies to 0xD0E6F5A4 only.
GUEST_REGISTRATION_LEAST_FORM(kClassD0E6F5A4Creator, kNoCreator, 0xD0E6F5A4, kCreator,
                              "registered as ClassD0E6F5A4's creator by its getter 0x821D5168 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by ClassD0E6F5A4::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The second character of the id is a zero and not a letter O, which a C++ hexadecimal literal
// would reject. In the constant's name either would be accepted, so a slip there would produce a
// different identifier.
GUEST_REGISTRATION_LEAST_FORM(kClassD0E6F5A4Name, kNoText, 0xD0E6F5A4, kName,
                              "registered as ClassD0E6F5A4's name text by its getter 0x821D5168 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassD0E6F5A4 and its getter. The class registers no name text until it is known");
// After this entry the list returns to decimal ids. The change of notation carries no change of
// meaning: the third argument is the class id in both.
GUEST_REGISTRATION_LEAST_FORM(kClassD0E6F5A4Sort, kNoText, 0xD0E6F5A4, kSort,
                              "registered as ClassD0E6F5A4's second text by its getter 0x821D5168 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassD0E6F5A4 and its getter. The class registers no second text until it is known");
// Class378 has its two texts open. A registered text would be found through its getter, so confirm
// that getter before trusting an address that is offered for the name.
GUEST_REGISTRATION_LEAST_FORM(kClass378Name, kNoText, 378, kName,
                              "registered as Class378's name text by its getter 0x821D5818 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class378 and its getter. The class registers no name text until it is known");
// Class278 has the same two slots open, and its id differs by one digit. Both end without a second
// text, so a wrong edit between them would show no difference until an address is filled in.
GUEST_REGISTRATION_LEAST_FORM(kClass378Sort, kNoText, 378, kSort,
                              "registered as Class378's second text by its getter 0x821D5818 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class378 and its getter. The class registers no second text until it is known");
// Class122Create in guest/script/nodes builds the creator whole, and the getter still registers
// none for lack of an address. The entry should not be closed merely because the function exists.
GUEST_REGISTRATION_LEAST_FORM(kClass122Creator, kNoCreator, 122, kCreator,
                              "registered as Class122's creator by its getter 0x821C5A30 (guest/script/classes); the creator is built whole as Class122Create (guest/script/nodes), but no piece gives its address: searched by Class122::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The group ends with the name, so no second text is claimed for Class122. The same holds for
// Class124, its neighbour by id, whose entries stand at the top of the list.
GUEST_REGISTRATION_LEAST_FORM(kClass122Name, kNoText, 122, kName,
                              "registered as Class122's name text by its getter 0x821C5A30 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class122 and its getter. The class registers no name text until it is known");
// Class354 has all five slots open. The creator decides whether objects can be made by id, and the
// other four affect only what the class's registration contains, so the creator is the entry to
// settle first when objects are wanted.
GUEST_REGISTRATION_LEAST_FORM(kClass354Creator, kNoCreator, 354, kCreator,
                              "registered as Class354's creator by its getter 0x821C69E8 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class354::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// A Class354 without a name text can still have valid extra words from its parent. The presence of
// one kind of data therefore says nothing about the other.
GUEST_REGISTRATION_LEAST_FORM(kClass354Name, kNoText, 354, kName,
                              "registered as Class354's name text by its getter 0x821C69E8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class354 and its getter. The class registers no name text until it is known");
// The second text is the last slot of this class with no fallback. Unlike the words below, it
// stays absent even if the parent has a second text, as far as the reason states an effect.
GUEST_REGISTRATION_LEAST_FORM(kClass354Sort, kNoText, 354, kSort,
                              "registered as Class354's second text by its getter 0x821C69E8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class354 and its getter. The class registers no second text until it is known");
// The word is searched by the registration lines of Class354 and by the descriptor's accessors,
// and not by its class tables as the texts are. A finding from the text search is therefore no
// result for the words.
GUEST_REGISTRATION_LEAST_FORM(kClass354TypeWordA, kNoText, 354, kWordA,
                              "registered as Class354's first extra word by its getter 0x821C69E8 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class354's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// Words A and B have separate entries because each can be resolved alone. Until then both follow
// the parent, and a change of this class's parent would change both at once.
GUEST_REGISTRATION_LEAST_FORM(kClass354TypeWordB, kNoText, 354, kWordB,
                              "registered as Class354's second extra word by its getter 0x821C69E8 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class354's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// The creator's code is in guest/script/ops as Class194Create. The folder differs between the
// classes whose creators are built, so take it from the reason instead of assuming the one used
// for the previous class.
GUEST_REGISTRATION_LEAST_FORM(kClass194Creator, kNoCreator, 194, kCreator,
                              "registered as Class194's creator by its getter 0x821D86F8 (guest/script/classes); the creator is built whole as Class194Create (guest/script/ops), but no piece gives its address: searched by Class194::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The reasons for the texts keep naming guest/script/classes, the getter's folder, while the
// creator's reason also names guest/script/ops. A text address belongs with the getter, so the
// creator's folder is not where it would be filled in.
GUEST_REGISTRATION_LEAST_FORM(kClass194Name, kNoText, 194, kName,
                              "registered as Class194's name text by its getter 0x821D86F8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class194 and its getter. The class registers no name text until it is known");
// Both texts of Class194 remain open behind a built creator. If objects appear through the host
// function, their class would still lack the second text, and that is expected from this entry.
GUEST_REGISTRATION_LEAST_FORM(kClass194Sort, kNoText, 194, kSort,
                              "registered as Class194's second text by its getter 0x821D86F8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class194 and its getter. The class registers no second text until it is known");
// Class165 starts a run of groups with the two texts alone. Since the entries look the same, the
// id and the getter in each reason are what tell them apart.
GUEST_REGISTRATION_LEAST_FORM(kClass165Name, kNoText, 165, kName,
                              "registered as Class165's name text by its getter 0x821D8B90 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class165 and its getter. The class registers no name text until it is known");
// The second text's constant should not stand in for the name's in a getter, even while the values
// agree. For id 165 they describe two fields that will take two different addresses.
GUEST_REGISTRATION_LEAST_FORM(kClass165Sort, kNoText, 165, kSort,
                              "registered as Class165's second text by its getter 0x821D8B90 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class165 and its getter. The class registers no second text until it is known");
// Class281 is near Class284 by id, but it has no creator or word entries. The rule for taking the
// parent's word should not be carried over to it from that group.
GUEST_REGISTRATION_LEAST_FORM(kClass281Name, kNoText, 281, kName,
                              "registered as Class281's name text by its getter 0x82222200 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class281 and its getter. The class registers no name text until it is known");
// The none leaves the field without a text and does not ask the registry for another source.
// Anything shown for Class281's second text would have to come from somewhere other than this
// entry.
GUEST_REGISTRATION_LEAST_FORM(kClass281Sort, kNoText, 281, kSort,
                              "registered as Class281's second text by its getter 0x82222200 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class281 and its getter. The class registers no second text until it is known");
// Class529's texts are open, and its creator goes unmentioned. The creator entry of Class530 does
// not apply here, though the ids are consecutive.
GUEST_REGISTRATION_LEAST_FORM(kClass529Name, kNoText, 529, kName,
                              "registered as Class529's name text by its getter 0x82213078 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class529 and its getter. The class registers no name text until it is known");
// The getters of 529 and 645 lie in the same range of the guest image, yet each reason names its
// own. Nearness of getters was used as a search route for creators, not as proof that a text is
// shared.
GUEST_REGISTRATION_LEAST_FORM(kClass529Sort, kNoText, 529, kSort,
                              "registered as Class529's second text by its getter 0x82213078 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class529 and its getter. The class registers no second text until it is known");
// Class645 is the neighbour of Class646, whose three entries stand much earlier. A name address
// found for one should be checked against its getter before it is used for the other.
GUEST_REGISTRATION_LEAST_FORM(kClass645Name, kNoText, 645, kName,
                              "registered as Class645's name text by its getter 0x82213150 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class645 and its getter. The class registers no name text until it is known");
// The entry states an effect on registration only. No step of creating a Class645 is described as
// depending on its second text.
GUEST_REGISTRATION_LEAST_FORM(kClass645Sort, kNoText, 645, kSort,
                              "registered as Class645's second text by its getter 0x82213150 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class645 and its getter. The class registers no second text until it is known");
// Class413 is one more class with both texts searched by name and getter. The search by getter
// would also have found lines that leave out the class's name, which is why the reason lists both
// keys.
GUEST_REGISTRATION_LEAST_FORM(kClass413Name, kNoText, 413, kName,
                              "registered as Class413's name text by its getter 0x82213490 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class413 and its getter. The class registers no name text until it is known");
// This second text has no fallback, so a reader must not fill the gap with the parent's text by
// analogy with the extra words. The reasons give that rule for kWordA and kWordB alone.
GUEST_REGISTRATION_LEAST_FORM(kClass413Sort, kNoText, 413, kSort,
                              "registered as Class413's second text by its getter 0x82213490 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class413 and its getter. The class registers no second text until it is known");
// Class223 has two entries where Class221 has five. When both are edited together, the creator and
// word changes belong to 221 and have no counterpart here.
GUEST_REGISTRATION_LEAST_FORM(kClass223Name, kNoText, 223, kName,
                              "registered as Class223's name text by its getter 0x82213F60 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class223 and its getter. The class registers no name text until it is known");
// This is the last group before one whose constant does not carry its id. Up to this point the
// number in each constant's name can be checked against the third argument.
GUEST_REGISTRATION_LEAST_FORM(kClass223Sort, kNoText, 223, kSort,
                              "registered as Class223's second text by its getter 0x82213F60 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class223 and its getter. The class registers no second text until it is known");
// Here the class's name does not contain its id: FamilyF11Base is registered under 160. The usual
// check of name against number does not work, and a search for Class160 finds nothing in this
// list. The link between the two is the third argument alone, so it must not be lost when the
// entry is copied.
GUEST_REGISTRATION_LEAST_FORM(kFamilyF11BaseName, kNoText, 160, kName,
                              "registered as FamilyF11Base's name text by its getter 0x8219D1C0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by FamilyF11Base and its getter. The class registers no name text until it is known");
// The id 160 has to be the same in both FamilyF11Base entries, and no digits in the name would
// reveal a difference. The F11 in the name is no id and must not be put in the third argument.
GUEST_REGISTRATION_LEAST_FORM(kFamilyF11BaseSort, kNoText, 160, kSort,
                              "registered as FamilyF11Base's second text by its getter 0x8219D1C0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by FamilyF11Base and its getter. The class registers no second text until it is known");
// Class461 has all five slots open and names no host function for its creator. It stands near 463
// and 464 by number, but those have no entries for the extra words.
GUEST_REGISTRATION_LEAST_FORM(kClass461Creator, kNoCreator, 461, kCreator,
                              "registered as Class461's creator by its getter 0x821C9A90 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class461::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The name is searched by Class461, which is long enough to keep it apart from Class463 and
// Class464. A search cut to Class46 would mix all three.
GUEST_REGISTRATION_LEAST_FORM(kClass461Name, kNoText, 461, kName,
                              "registered as Class461's name text by its getter 0x821C9A90 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class461 and its getter. The class registers no name text until it is known");
// Of this class's four entries besides the creator, the two texts are left out when none and the
// two words are inherited. The next line is where the rule changes.
GUEST_REGISTRATION_LEAST_FORM(kClass461Sort, kNoText, 461, kSort,
                              "registered as Class461's second text by its getter 0x821C9A90 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class461 and its getter. The class registers no second text until it is known");
// The parent's word stands in for Class461's own, so the registration looks complete from outside.
// This entry is the record that the value is borrowed, and it should stay until the class's own
// word is known.
GUEST_REGISTRATION_LEAST_FORM(kClass461TypeWordA, kNoText, 461, kWordA,
                              "registered as Class461's first extra word by its getter 0x821C9A90 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class461's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// This is the last extra word in the list. After it, kNoText occurs only with the slots kName and
// kSort, where a none means that the text is left out.
GUEST_REGISTRATION_LEAST_FORM(kClass461TypeWordB, kNoText, 461, kWordB,
                              "registered as Class461's second extra word by its getter 0x821C9A90 (guest/script/classes); the class passes both extra words, title-image words that no piece gives: searched by Class461's registration lines and by the accessors of its descriptor's +20 and +24. None stands, so the registry takes the parent's");
// Class597, Class596 and Class595 are consecutive ids, but only 596 has a creator entry. The
// middle one therefore fails creation by id for a stated reason, and the other two are not covered
// by it.
GUEST_REGISTRATION_LEAST_FORM(kClass597Name, kNoText, 597, kName,
                              "registered as Class597's name text by its getter 0x821BB698 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class597 and its getter. The class registers no name text until it is known");
// The second text of 597 comes directly before the creator of 596. The ids go down by one here, so
// the border between the two groups is easy to overlook.
GUEST_REGISTRATION_LEAST_FORM(kClass597Sort, kNoText, 597, kSort,
                              "registered as Class597's second text by its getter 0x821BB698 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class597 and its getter. The class registers no second text until it is known");
// The creator of Class596 is searched by its own getter's neighbouring addresses. The getter of
// 597 is another one, so an address beside that getter would need separate proof that it belongs
// here.
GUEST_REGISTRATION_LEAST_FORM(kClass596Creator, kNoCreator, 596, kCreator,
                              "registered as Class596's creator by its getter 0x821BB568 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class596::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// As the classes 595, 596 and 597 all have open name texts, a text that matches one of them by its
// wording is not enough. The address has to be tied to the right class or getter.
GUEST_REGISTRATION_LEAST_FORM(kClass596Name, kNoText, 596, kName,
                              "registered as Class596's name text by its getter 0x821BB568 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class596 and its getter. The class registers no name text until it is known");
// With this entry the creator and both texts of 596 are open. Filling in the texts of its
// neighbours would leave all three unchanged.
GUEST_REGISTRATION_LEAST_FORM(kClass596Sort, kNoText, 596, kSort,
                              "registered as Class596's second text by its getter 0x821BB568 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class596 and its getter. The class registers no second text until it is known");
// Class261 has text entries only. Class269 below is close by number but has a built creator, so
// the two differ in what can be done about them.
GUEST_REGISTRATION_LEAST_FORM(kClass261Name, kNoText, 261, kName,
                              "registered as Class261's name text by its getter 0x821D9668 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class261 and its getter. The class registers no name text until it is known");
// The effect ends at the missing second text. Neither the registration of id 261 nor its name text
// is said to depend on this field.
GUEST_REGISTRATION_LEAST_FORM(kClass261Sort, kNoText, 261, kSort,
                              "registered as Class261's second text by its getter 0x821D9668 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class261 and its getter. The class registers no second text until it is known");
// The creator is built whole as Class670Create, in guest/script/flow. The function is ready to be
// tied to an address, and the address is what the three listed searches did not give, so creation
// by id 670 makes nothing until then.
GUEST_REGISTRATION_LEAST_FORM(kClass670Creator, kNoCreator, 670, kCreator,
                              "registered as Class670's creator by its getter 0x821BB820 (guest/script/classes); the creator is built whole as Class670Create (guest/script/flow), but no piece gives its address: searched by Class670::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The creator's own search went by Class670::Create, a key that cannot find a text. The name text
// therefore had its own search, and success in one does not shorten the other.
GUEST_REGISTRATION_LEAST_FORM(kClass670Name, kNoText, 670, kName,
                              "registered as Class670's name text by its getter 0x821BB820 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class670 and its getter. The class registers no name text until it is known");
// Class670 keeps two open texts after its creator is resolved. A complete registration needs all
// three addresses, while creation by id is described as waiting for the creator's alone.
GUEST_REGISTRATION_LEAST_FORM(kClass670Sort, kNoText, 670, kSort,
                              "registered as Class670's second text by its getter 0x821BB820 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class670 and its getter. The class registers no second text until it is known");
// This creator's host code is Class269Create in guest/script/oplike, a folder that no other reason
// in the list names. The pattern is otherwise the same: code present, address unknown, none
// registered.
GUEST_REGISTRATION_LEAST_FORM(kClass269Creator, kNoCreator, 269, kCreator,
                              "registered as Class269's creator by its getter 0x821E3698 (guest/script/classes); the creator is built whole as Class269Create (guest/script/oplike), but no piece gives its address: searched by Class269::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The name text's none is independent of the folder that holds the creator. Changes to
// Class269Create cannot supply the text, since the getter is what registers it.
GUEST_REGISTRATION_LEAST_FORM(kClass269Name, kNoText, 269, kName,
                              "registered as Class269's name text by its getter 0x821E3698 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class269 and its getter. The class registers no name text until it is known");
// The second text is searched through the class tables, and a built creator is not listed as a
// source. An address read out of the creator's code would be a new route and should be named in
// the reason if it is used.
GUEST_REGISTRATION_LEAST_FORM(kClass269Sort, kNoText, 269, kSort,
                              "registered as Class269's second text by its getter 0x821E3698 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class269 and its getter. The class registers no second text until it is known");
// Class481 has no host creator named, while Class480, its neighbour by id, has one. Do not take
// the other's function for this class: creators are recorded per id.
GUEST_REGISTRATION_LEAST_FORM(kClass481Creator, kNoCreator, 481, kCreator,
                              "registered as Class481's creator by its getter 0x821BC2C8 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class481::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The two neighbours also have separate getters and separate names. A name text registered for 481
// would leave kClass480Name as it is.
GUEST_REGISTRATION_LEAST_FORM(kClass481Name, kNoText, 481, kName,
                              "registered as Class481's name text by its getter 0x821BC2C8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class481 and its getter. The class registers no name text until it is known");
// This closes the three entries for Class481. Its neighbour's group comes some lines later, with
// other classes in between, so position gives no hint that the ids are consecutive.
GUEST_REGISTRATION_LEAST_FORM(kClass481Sort, kNoText, 481, kSort,
                              "registered as Class481's second text by its getter 0x821BC2C8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class481 and its getter. The class registers no second text until it is known");
// Class241 and Class243 follow each other with the same pair of slots. The id in the third
// argument and the getter in the reason are the two checks that an edit is on the right one.
GUEST_REGISTRATION_LEAST_FORM(kClass241Name, kNoText, 241, kName,
                              "registered as Class241's name text by its getter 0x821DADA8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class241 and its getter. The class registers no name text until it is known");
// The value of this constant equals that of kClass243Sort today. The equality comes from both
// addresses being unknown and gives no ground for merging the two.
GUEST_REGISTRATION_LEAST_FORM(kClass241Sort, kNoText, 241, kSort,
                              "registered as Class241's second text by its getter 0x821DADA8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class241 and its getter. The class registers no second text until it is known");
// Class243's getter lies far from that of Class241 in the guest image, in spite of the close ids.
// An address search that starts from one getter would not pass the other on the way.
GUEST_REGISTRATION_LEAST_FORM(kClass243Name, kNoText, 243, kName,
                              "registered as Class243's name text by its getter 0x821BC838 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class243 and its getter. The class registers no name text until it is known");
// When a none is replaced, the words in the reason that say that no piece gives the address are
// replaced too. Otherwise the entry for id 243 would hold an address and deny it in the same
// statement.
GUEST_REGISTRATION_LEAST_FORM(kClass243Sort, kNoText, 243, kSort,
                              "registered as Class243's second text by its getter 0x821BC838 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class243 and its getter. The class registers no second text until it is known");
// Class216 has both texts open and, unlike Class217, no creator entry. The consequence for
// creation by id stated at 217 is not stated for this class.
GUEST_REGISTRATION_LEAST_FORM(kClass216Name, kNoText, 216, kName,
                              "registered as Class216's name text by its getter 0x822154C8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class216 and its getter. The class registers no name text until it is known");
// Leaving this field none does not hide the class: id 216 is still what its registration goes by.
// Only a use that needs the second text notices the gap.
GUEST_REGISTRATION_LEAST_FORM(kClass216Sort, kNoText, 216, kSort,
                              "registered as Class216's second text by its getter 0x822154C8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class216 and its getter. The class registers no second text until it is known");
// Class595 stands here, apart from 596 and 597. Someone who edits the three as a set has to look
// in two places of the list.
GUEST_REGISTRATION_LEAST_FORM(kClass595Name, kNoText, 595, kName,
                              "registered as Class595's name text by its getter 0x822155C0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class595 and its getter. The class registers no name text until it is known");
// Its getter differs from those of 596 and 597 as well, so the three classes share neither
// position nor getter. The second text has to be found for 595 itself.
GUEST_REGISTRATION_LEAST_FORM(kClass595Sort, kNoText, 595, kSort,
                              "registered as Class595's second text by its getter 0x822155C0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class595 and its getter. The class registers no second text until it is known");
// Class480Create in guest/script/nodes holds the creator whole. Class481 has no such statement, so
// of the two neighbours only this one has host code recorded, and for both a creation by id makes
// nothing.
GUEST_REGISTRATION_LEAST_FORM(kClass480Creator, kNoCreator, 480, kCreator,
                              "registered as Class480's creator by its getter 0x821BCC78 (guest/script/classes); the creator is built whole as Class480Create (guest/script/nodes), but no piece gives its address: searched by Class480::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Search by the complete name here, because Class480 and Class481 differ in the last digit and
// both have a name entry. The getter in the reason settles a doubtful hit.
GUEST_REGISTRATION_LEAST_FORM(kClass480Name, kNoText, 480, kName,
                              "registered as Class480's name text by its getter 0x821BCC78 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class480 and its getter. The class registers no name text until it is known");
// The texts stay open even where the creator's code is done. For a count of the work left on
// Class480, this is the third address to be found and not a detail of the first.
GUEST_REGISTRATION_LEAST_FORM(kClass480Sort, kNoText, 480, kSort,
                              "registered as Class480's second text by its getter 0x821BCC78 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class480 and its getter. The class registers no second text until it is known");
// Class203 is near Class200 by id, but only Class200 has a creator entry. The text entries of the
// two read alike, so check the id before carrying a change across.
GUEST_REGISTRATION_LEAST_FORM(kClass203Name, kNoText, 203, kName,
                              "registered as Class203's name text by its getter 0x82215938 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class203 and its getter. The class registers no name text until it is known");
// Like the other second texts, this one has no stated substitute. If a use must have some text for
// Class203, that choice belongs to the use and should not be written here as though it were an
// address.
GUEST_REGISTRATION_LEAST_FORM(kClass203Sort, kNoText, 203, kSort,
                              "registered as Class203's second text by its getter 0x82215938 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class203 and its getter. The class registers no second text until it is known");
// The creator is built as Class358Create in guest/script/nodes. The class next to it by number,
// Class359, has a creator entry that names no host code, so the two reasons must not be exchanged.
GUEST_REGISTRATION_LEAST_FORM(kClass358Creator, kNoCreator, 358, kCreator,
                              "registered as Class358's creator by its getter 0x821BDA18 (guest/script/classes); the creator is built whole as Class358Create (guest/script/nodes), but no piece gives its address: searched by Class358::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Class358, Class359 and Class354 all have open names, each under its own getter. A line that
// gives a text for one of them is tied to that class by its getter and not by the nearness of the
// ids.
GUEST_REGISTRATION_LEAST_FORM(kClass358Name, kNoText, 358, kName,
                              "registered as Class358's name text by its getter 0x821BDA18 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class358 and its getter. The class registers no name text until it is known");
// Class359 has no entry for this slot, while Class358 does. The difference is in what the list
// claims, so the pair should not be made to match without a source.
GUEST_REGISTRATION_LEAST_FORM(kClass358Sort, kNoText, 358, kSort,
                              "registered as Class358's second text by its getter 0x821BDA18 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class358 and its getter. The class registers no second text until it is known");
// A creation by id 444 makes nothing, and the reason names no host function that could be used
// meanwhile. Both the code's whereabouts and the address remain open as far as this entry goes.
GUEST_REGISTRATION_LEAST_FORM(kClass444Creator, kNoCreator, 444, kCreator,
                              "registered as Class444's creator by its getter 0x821BF688 (guest/script/classes); the class's registration names a creator, but no piece gives its address: searched by Class444::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// An id made of equal digits leaves no order to confuse, but a dropped digit gives 44, a valid
// number. The constant's name is then the check, since it would still say 444.
GUEST_REGISTRATION_LEAST_FORM(kClass444Name, kNoText, 444, kName,
                              "registered as Class444's name text by its getter 0x821BF688 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class444 and its getter. The class registers no name text until it is known");
// This entry ends Class444's group. Once its creator is found, an object could be made by id while
// this text is still absent, so the two symptoms should be tested apart.
GUEST_REGISTRATION_LEAST_FORM(kClass444Sort, kNoText, 444, kSort,
                              "registered as Class444's second text by its getter 0x821BF688 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class444 and its getter. The class registers no second text until it is known");
// This is the last creator entry in the list. Class110Create in guest/script/nodes does the
// creator's work, and what keeps creation by id 110 from making anything is the address that the
// getter would register.
GUEST_REGISTRATION_LEAST_FORM(kClass110Creator, kNoCreator, 110, kCreator,
                              "registered as Class110's creator by its getter 0x821C1BF8 (guest/script/classes); the creator is built whole as Class110Create (guest/script/nodes), but no piece gives its address: searched by Class110::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The name text of id 110 needs an address from the title's data, which the host function does not
// bring along. Completing the creator therefore leaves this entry as it is.
GUEST_REGISTRATION_LEAST_FORM(kClass110Name, kNoText, 110, kName,
                              "registered as Class110's name text by its getter 0x821C1BF8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class110 and its getter. The class registers no name text until it is known");
// With the second text the group is complete: a built creator without an address, and two texts
// without one. All three are closed by finding addresses and not by writing code.
GUEST_REGISTRATION_LEAST_FORM(kClass110Sort, kNoText, 110, kSort,
                              "registered as Class110's second text by its getter 0x821C1BF8 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class110 and its getter. The class registers no second text until it is known");
// The E before Name is the last digit of B54B170E, and the argument 0xB54B170E confirms it. The
// value 3041597198 needs an unsigned 32-bit type. No creator entry is given for this class.
GUEST_REGISTRATION_LEAST_FORM(kClassB54B170EName, kNoText, 0xB54B170E, kName,
                              "registered as ClassB54B170E's name text by its getter 0x822181E0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassB54B170E and its getter. The class registers no name text until it is known");
// The list ends inside the namespace, so a new entry belongs above the closing brace. Its
// constant's name has to differ from those already used here, which the pattern of class name and
// slot suffix ensures as long as a class has one entry per slot.
GUEST_REGISTRATION_LEAST_FORM(kClassB54B170ESort, kNoText, 0xB54B170E, kSort,
                              "registered as ClassB54B170E's second text by its getter 0x822181E0 (guest/script/classes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassB54B170E and its getter. The class registers no second text until it is known");

}  // namespace corvale::guest::script::classes::title
