/*
 * Ties each class in the list to the creator, name text and second text that its getter registers,
 * one row per class and slot. A row gives the constant, its value, the class id, the slot and a
 * reason string, and no row refers to another. Creator slots take kNoCreator, while kName and
 * kSort slots both take kNoText, so the value has to match the kind of slot. Rows are grouped by
 * class and run creator, name, sort where a class has those slots. Getters that have a guest
 * address are also declared in routines.h, sometimes under the numeric class name.
 */
#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::script::title {

// The third argument is the class id and has to agree with the class in the constant's name:
// kClass361Name goes with 361. The reason names a host getter, so it quotes no guest address,
// unlike the GameSession rows.
GUEST_REGISTRATION_LEAST_FORM(kClass361Name, kNoText, 361, kName,
                              "registered as Class361's name text by its host getter (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class361. The class registers no name text until it is known");
// kSort is the slot that the reason strings call the second text. It takes kNoText just as kName
// does, so the slot argument and the constant's suffix are what tell the two rows of a class
// apart.
GUEST_REGISTRATION_LEAST_FORM(kClass361Sort, kNoText, 361, kSort,
                              "registered as Class361's second text by its host getter (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class361. The class registers no second text until it is known");
// GameSession is registered under id 100, a number its name does not show. Its getter is
// GameSessionGetType in routines.h, and its creator has a guest address there as
// GameSessionCreate, so this group holds text rows alone.
GUEST_REGISTRATION_LEAST_FORM(kGameSessionName, kNoText, 100, kName,
                              "registered as GameSession's name text by its getter 0x82240B68 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by GameSession and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kGameSessionSort, kNoText, 100, kSort,
                              "registered as GameSession's second text by its getter 0x82240B68 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by GameSession and its getter. The class registers no second text until it is known");
// Id 435 links this class to the routines that carry the number instead of the name:
// Class435GetType is the getter and Class435DynamicCast the cast. The row governs creation through
// the id; a direct call of the host function SessionSaveContextCreate does not pass through it.
GUEST_REGISTRATION_LEAST_FORM(kSessionSaveContextCreator, kNoCreator, 435, kCreator,
                              "registered as SessionSaveContext's creator by its getter 0x82237FC8 (guest/script/flow); the creator is built whole as SessionSaveContextCreate (guest/script/flow), but no piece gives its address: searched by SessionSaveContext::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The name slot is separate from the creator slot above, so either row can change without the
// other. Both have to keep id 435.
GUEST_REGISTRATION_LEAST_FORM(kSessionSaveContextName, kNoText, 435, kName,
                              "registered as SessionSaveContext's name text by its getter 0x82237FC8 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by SessionSaveContext and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kSessionSaveContextSort, kNoText, 435, kSort,
                              "registered as SessionSaveContext's second text by its getter 0x82237FC8 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by SessionSaveContext and its getter. The class registers no second text until it is known");
// Class713 has a name row and no kSort row, so do not expect every group to hold a pair of texts.
GUEST_REGISTRATION_LEAST_FORM(kClass713Name, kNoText, 713, kName,
                              "registered as Class713's name text by its host getter (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class713. The class registers no name text until it is known");
// SaveDataElement is class 502, and routines.h declares its getter as Class502GetType and its cast
// as Class502DynamicCast. Search for both names before changing the id or the getter, since
// neither search finds the other's uses.
GUEST_REGISTRATION_LEAST_FORM(kSaveDataElementCreator, kNoCreator, 502, kCreator,
                              "registered as SaveDataElement's creator by its getter 0x82237EF0 (guest/script/flow); the creator is built whole as SaveDataElementCreate (guest/script/flow), but no piece gives its address: searched by SaveDataElement::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// This takes kNoText where the row above takes kNoCreator: the value follows the slot, not the
// class.
GUEST_REGISTRATION_LEAST_FORM(kSaveDataElementName, kNoText, 502, kName,
                              "registered as SaveDataElement's name text by its getter 0x82237EF0 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by SaveDataElement and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kSaveDataElementSort, kNoText, 502, kSort,
                              "registered as SaveDataElement's second text by its getter 0x82237EF0 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by SaveDataElement and its getter. The class registers no second text until it is known");
// Class582 carries its id in its name, and the getter quoted in the reason is Class582GetType in
// routines.h.
GUEST_REGISTRATION_LEAST_FORM(kClass582Name, kNoText, 582, kName,
                              "registered as Class582's name text by its getter 0x82238D70 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class582 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass582Sort, kNoText, 582, kSort,
                              "registered as Class582's second text by its getter 0x82238D70 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class582 and its getter. The class registers no second text until it is known");
// Class156 has a creator row and a name row but no kSort row. Its creator is the host function
// Class156Create, and its getter is a host getter too, so the reason gives no guest address to
// look up.
GUEST_REGISTRATION_LEAST_FORM(kClass156Creator, kNoCreator, 156, kCreator,
                              "registered as Class156's creator by its host getter (guest/script/flow); the creator is built whole as Class156Create (guest/script/flow), but no piece gives its address: searched by Class156::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass156Name, kNoText, 156, kName,
                              "registered as Class156's name text by its host getter (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class156. The class registers no name text until it is known");
// For classes named by a hexadecimal number, the digits are the id itself: ClassB48D79DF is
// 0xB48D79DF, or 3029170655. That is above 2147483647, the largest signed 32-bit value, so the id
// has to be held and compared as unsigned.
GUEST_REGISTRATION_LEAST_FORM(kClassB48D79DFName, kNoText, 0xB48D79DF, kName,
                              "registered as ClassB48D79DF's name text by its getter 0x82237CA0 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassB48D79DF and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClassB48D79DFSort, kNoText, 0xB48D79DF, kSort,
                              "registered as ClassB48D79DF's second text by its getter 0x82237CA0 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassB48D79DF and its getter. The class registers no second text until it is known");
// Class129Create is declared in routines.h with a guest address, and this group has text rows
// alone, as with GameSession.
GUEST_REGISTRATION_LEAST_FORM(kClass129Name, kNoText, 129, kName,
                              "registered as Class129's name text by its getter 0x82240920 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class129 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass129Sort, kNoText, 129, kSort,
                              "registered as Class129's second text by its getter 0x82240920 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class129 and its getter. The class registers no second text until it is known");
// 0x7ABC85D2 would still fit a signed 32-bit integer, unlike 0xB48D79DF, but ids of both kinds
// share this argument, so treat them alike as unsigned.
GUEST_REGISTRATION_LEAST_FORM(kClass7ABC85D2Creator, kNoCreator, 0x7ABC85D2, kCreator,
                              "registered as Class7ABC85D2's creator by its getter 0x82237D90 (guest/script/flow); the creator is built whole as Class7ABC85D2Create (guest/script/flow), but no piece gives its address: searched by Class7ABC85D2::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass7ABC85D2Name, kNoText, 0x7ABC85D2, kName,
                              "registered as Class7ABC85D2's name text by its getter 0x82237D90 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class7ABC85D2 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass7ABC85D2Sort, kNoText, 0x7ABC85D2, kSort,
                              "registered as Class7ABC85D2's second text by its getter 0x82237D90 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class7ABC85D2 and its getter. The class registers no second text until it is known");
// Class4FFA0C5B is the focus host class: routines.h gives FocusHostConstruct and
// Class4FFA0C5B::Construct as names of one routine. Its creator has a guest address there as
// Class4FFA0C5BCreate.
GUEST_REGISTRATION_LEAST_FORM(kClass4FFA0C5BName, kNoText, 0x4FFA0C5B, kName,
                              "registered as Class4FFA0C5B's name text by its getter 0x822409F8 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class4FFA0C5B and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass4FFA0C5BSort, kNoText, 0x4FFA0C5B, kSort,
                              "registered as Class4FFA0C5B's second text by its getter 0x822409F8 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class4FFA0C5B and its getter. The class registers no second text until it is known");
// This group fills all three slots, in the order creator, name, sort. The reason string pairs the
// host function Class6B1A8F96Create with the getter that routines.h declares as
// Class6B1A8F96GetType.
GUEST_REGISTRATION_LEAST_FORM(kClass6B1A8F96Creator, kNoCreator, 0x6B1A8F96, kCreator,
                              "registered as Class6B1A8F96's creator by its getter 0x822389B0 (guest/script/flow); the creator is built whole as Class6B1A8F96Create (guest/script/flow), but no piece gives its address: searched by Class6B1A8F96::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass6B1A8F96Name, kNoText, 0x6B1A8F96, kName,
                              "registered as Class6B1A8F96's name text by its getter 0x822389B0 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class6B1A8F96 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass6B1A8F96Sort, kNoText, 0x6B1A8F96, kSort,
                              "registered as Class6B1A8F96's second text by its getter 0x822389B0 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class6B1A8F96 and its getter. The class registers no second text until it is known");
// Class140 is the world entity class, as the note beside Class140GetType in routines.h says, so
// callers may use either name for what is registered under id 140.
GUEST_REGISTRATION_LEAST_FORM(kClass140Name, kNoText, 140, kName,
                              "registered as Class140's name text by its getter 0x822383B8 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class140 and its getter. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass140Sort, kNoText, 140, kSort,
                              "registered as Class140's second text by its getter 0x822383B8 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class140 and its getter. The class registers no second text until it is known");
// Class143 has a name row alone. Its creator and getter both have guest addresses in routines.h,
// as Class143Create and Class143GetType.
GUEST_REGISTRATION_LEAST_FORM(kClass143Name, kNoText, 143, kName,
                              "registered as Class143's name text by its getter 0x822407C0 (guest/script/flow); no piece gives the text's address: searched the class tables and registration lines of every piece by Class143 and its getter. The class registers no name text until it is known");

}  // namespace corvale::guest::script::title
