/*
 * Sets, for classes known by numeric id, what their getters register for a creator, a name text
 * and a second text, with one macro line for each class and kind. Each line ties a constant to an
 * empty value, the class id, the kind of datum and a note on its grounds. A getter takes its
 * constant from here, so a class whose creator line holds kNoCreator is registered but cannot be
 * made from its id. The lines do not depend on one another; those whose notes give a getter
 * address stand in ascending address order, not in order of id. The macro comes from the kit
 * header, which has to be included before the first line.
 */
#pragma once

// The registration data of this folder's getters that nothing gives the
// address of (guest/kit/registration_data.h).
#include "guest/kit/registration_data.h"

namespace corvale::guest::script::nodes::title {

// The id is written in hex because the class is named by the same eight digits, while classes with
// decimal names carry decimal ids. 0xFBE08691 is above 0x7FFFFFFF, so it fits an unsigned 32-bit
// value but not a signed one; code that compares or stores these ids has to keep them unsigned.
GUEST_REGISTRATION_LEAST_FORM(kClassFBE08691Name, kNoText, 0xFBE08691, kName,
                              "registered as ClassFBE08691's name text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassFBE08691. The class registers no name text until it is known");
// The kind is spelled kSort here and in the constant's name, while the note speaks of the second
// text; both mean the same datum. The class has lines for its two texts but none for a creator, so
// nothing in this header bears on whether it can be created by id.
GUEST_REGISTRATION_LEAST_FORM(kClassFBE08691Sort, kNoText, 0xFBE08691, kSort,
                              "registered as ClassFBE08691's second text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by ClassFBE08691. The class registers no second text until it is known");
// The empty value has to suit the kind: creator lines take kNoCreator, and name and second-text
// lines take kNoText. The creator's body sits in the flow folder although the getter belongs to
// this one, so a search for Class244Create has to go beyond the nodes folder.
GUEST_REGISTRATION_LEAST_FORM(kClass244Creator, kNoCreator, 244, kCreator,
                              "registered as Class244's creator by its host getter (guest/script/nodes); the creator is built whole as Class244Create (guest/script/flow), but no piece gives its address: searched by Class244::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// This is the first line whose note gives a getter address, 0x821BC978, and such notes list one
// more place searched: the addresses given beside the getter. The creator's body is in the model
// folder, not with the getter.
GUEST_REGISTRATION_LEAST_FORM(kClass111Creator, kNoCreator, 111, kCreator,
                              "registered as Class111's creator by its getter 0x821BC978 (guest/script/nodes); the creator is built whole as Class111Create (guest/script/model), but no piece gives its address: searched by Class111::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The class number stands in the constant's name, in the id argument and several times in the
// note. Only the id argument is a number the compiler sees, so a line copied for another class can
// still compile with the old id in it; here the name and the id both say 202.
GUEST_REGISTRATION_LEAST_FORM(kClass202Creator, kNoCreator, 202, kCreator,
                              "registered as Class202's creator by its host getter (guest/script/nodes); the creator is built whole as Class202Create (guest/script/nodes), but no piece gives its address: searched by Class202::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// First of three lines for one class. Where a class has all three kinds they stand in the order
// creator, name, second text, and share one id, here 207; the kind argument is what tells them
// apart.
GUEST_REGISTRATION_LEAST_FORM(kClass207Creator, kNoCreator, 207, kCreator,
                              "registered as Class207's creator by its host getter (guest/script/nodes); the creator is built whole as Class207Create (guest/script/nodes), but no piece gives its address: searched by Class207::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Name text and creator are separate data under the same id, so a change to one line leaves the
// other as it is. With kNoText the class is still registered, only without a name text.
GUEST_REGISTRATION_LEAST_FORM(kClass207Name, kNoText, 207, kName,
                              "registered as Class207's name text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class207. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass207Sort, kNoText, 207, kSort,
                              "registered as Class207's second text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class207. The class registers no second text until it is known");
// Class477 has a creator line and no text lines. The same holds for each class here whose note
// gives a getter address; the text lines all belong to classes registered by a host getter.
GUEST_REGISTRATION_LEAST_FORM(kClass477Creator, kNoCreator, 477, kCreator,
                              "registered as Class477's creator by its getter 0x821BCB80 (guest/script/nodes); the creator is built whole as Class477Create (guest/script/nodes), but no piece gives its address: searched by Class477::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The note's wording differs from the lines above: it says that the registration names a creator,
// not that one is built whole under a Create name. For such a class the note gives no host routine
// to look up.
GUEST_REGISTRATION_LEAST_FORM(kClass158Creator, kNoCreator, 158, kCreator,
                              "registered as Class158's creator by its getter 0x821BCF08 (guest/script/nodes); the class's registration names a creator, but no piece gives its address: searched by Class158::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Combines two cases: a host getter, as for Class207, and a creator known only because the
// registration names it, as for Class158. The two text lines that follow share the id 523.
GUEST_REGISTRATION_LEAST_FORM(kClass523Creator, kNoCreator, 523, kCreator,
                              "registered as Class523's creator by its host getter (guest/script/nodes); the class's registration names a creator, but no piece gives its address: searched by Class523::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass523Name, kNoText, 523, kName,
                              "registered as Class523's name text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class523. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass523Sort, kNoText, 523, kSort,
                              "registered as Class523's second text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class523. The class registers no second text until it is known");
// From here to Class386 come four classes with a creator line only, all registered by host getters
// and all with their creators built in this folder.
GUEST_REGISTRATION_LEAST_FORM(kClass159Creator, kNoCreator, 159, kCreator,
                              "registered as Class159's creator by its host getter (guest/script/nodes); the creator is built whole as Class159Create (guest/script/nodes), but no piece gives its address: searched by Class159::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass510Creator, kNoCreator, 510, kCreator,
                              "registered as Class510's creator by its host getter (guest/script/nodes); the creator is built whole as Class510Create (guest/script/nodes), but no piece gives its address: searched by Class510::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass525Creator, kNoCreator, 525, kCreator,
                              "registered as Class525's creator by its host getter (guest/script/nodes); the creator is built whole as Class525Create (guest/script/nodes), but no piece gives its address: searched by Class525::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass386Creator, kNoCreator, 386, kCreator,
                              "registered as Class386's creator by its host getter (guest/script/nodes); the creator is built whole as Class386Create (guest/script/nodes), but no piece gives its address: searched by Class386::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The address order picks up again after the host-getter lines: 0x821BE0A0 follows 0x821BCF08 of
// Class158. Like that class, this one has a creator named by its registration, with no built
// routine given.
GUEST_REGISTRATION_LEAST_FORM(kClass453Creator, kNoCreator, 453, kCreator,
                              "registered as Class453's creator by its getter 0x821BE0A0 (guest/script/nodes); the class's registration names a creator, but no piece gives its address: searched by Class453::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Class390 stands before Class389 because the id plays no part in the order. The two also differ
// in their notes: this creator is built in this folder, while the one for 389 is only named by the
// registration.
GUEST_REGISTRATION_LEAST_FORM(kClass390Creator, kNoCreator, 390, kCreator,
                              "registered as Class390's creator by its getter 0x821BE198 (guest/script/nodes); the creator is built whole as Class390Create (guest/script/nodes), but no piece gives its address: searched by Class390::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Opens another group of three under one id. The creator and both texts are empty, so the getter
// has the id to register but none of these three data.
GUEST_REGISTRATION_LEAST_FORM(kClass389Creator, kNoCreator, 389, kCreator,
                              "registered as Class389's creator by its host getter (guest/script/nodes); the class's registration names a creator, but no piece gives its address: searched by Class389::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass389Name, kNoText, 389, kName,
                              "registered as Class389's name text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class389. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass389Sort, kNoText, 389, kSort,
                              "registered as Class389's second text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class389. The class registers no second text until it is known");
// Getter address 0x821BE2C8 lies between those of Class390 (0x821BE198) and Class292 (0x821BE410),
// which keeps the ascending order across the host-getter lines in between.
GUEST_REGISTRATION_LEAST_FORM(kClass500Creator, kNoCreator, 500, kCreator,
                              "registered as Class500's creator by its getter 0x821BE2C8 (guest/script/nodes); the class's registration names a creator, but no piece gives its address: searched by Class500::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass484Creator, kNoCreator, 484, kCreator,
                              "registered as Class484's creator by its host getter (guest/script/nodes); the creator is built whole as Class484Create (guest/script/nodes), but no piece gives its address: searched by Class484::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass292Creator, kNoCreator, 292, kCreator,
                              "registered as Class292's creator by its getter 0x821BE410 (guest/script/nodes); the creator is built whole as Class292Create (guest/script/nodes), but no piece gives its address: searched by Class292::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass295Creator, kNoCreator, 295, kCreator,
                              "registered as Class295's creator by its getter 0x821BE970 (guest/script/nodes); the creator is built whole as Class295Create (guest/script/nodes), but no piece gives its address: searched by Class295::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Two full groups of three follow each other here, 414 and then 496. Both have a creator built in
// this folder, so for these classes the routine exists on the host side even though the
// registration carries no creator.
GUEST_REGISTRATION_LEAST_FORM(kClass414Creator, kNoCreator, 414, kCreator,
                              "registered as Class414's creator by its host getter (guest/script/nodes); the creator is built whole as Class414Create (guest/script/nodes), but no piece gives its address: searched by Class414::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass414Name, kNoText, 414, kName,
                              "registered as Class414's name text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class414. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass414Sort, kNoText, 414, kSort,
                              "registered as Class414's second text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class414. The class registers no second text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass496Creator, kNoCreator, 496, kCreator,
                              "registered as Class496's creator by its host getter (guest/script/nodes); the creator is built whole as Class496Create (guest/script/nodes), but no piece gives its address: searched by Class496::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass496Name, kNoText, 496, kName,
                              "registered as Class496's name text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class496. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass496Sort, kNoText, 496, kSort,
                              "registered as Class496's second text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class496. The class registers no second text until it is known");
// A single creator line between groups: the 496 lines end above it, and Class458 has its own
// getter at 0x821BEAE8.
GUEST_REGISTRATION_LEAST_FORM(kClass458Creator, kNoCreator, 458, kCreator,
                              "registered as Class458's creator by its getter 0x821BEAE8 (guest/script/nodes); the creator is built whole as Class458Create (guest/script/nodes), but no piece gives its address: searched by Class458::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass400Creator, kNoCreator, 400, kCreator,
                              "registered as Class400's creator by its host getter (guest/script/nodes); the creator is built whole as Class400Create (guest/script/nodes), but no piece gives its address: searched by Class400::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The last class here with text lines; from Class526 on, each line is a creator line.
GUEST_REGISTRATION_LEAST_FORM(kClass449Creator, kNoCreator, 449, kCreator,
                              "registered as Class449's creator by its host getter (guest/script/nodes); the creator is built whole as Class449Create (guest/script/nodes), but no piece gives its address: searched by Class449::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass449Name, kNoText, 449, kName,
                              "registered as Class449's name text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class449. The class registers no name text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass449Sort, kNoText, 449, kSort,
                              "registered as Class449's second text by its host getter (guest/script/nodes); no piece gives the text's address: searched the class tables and registration lines of every piece by Class449. The class registers no second text until it is known");
GUEST_REGISTRATION_LEAST_FORM(kClass526Creator, kNoCreator, 526, kCreator,
                              "registered as Class526's creator by its host getter (guest/script/nodes); the creator is built whole as Class526Create (guest/script/nodes), but no piece gives its address: searched by Class526::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Class330 and Class321 have neighbouring getters, 0x821BEDB8 and 0x821BEEA0, which is 0xE8 (232)
// bytes apart. The larger id comes first because its getter has the lower address.
GUEST_REGISTRATION_LEAST_FORM(kClass330Creator, kNoCreator, 330, kCreator,
                              "registered as Class330's creator by its getter 0x821BEDB8 (guest/script/nodes); the creator is built whole as Class330Create (guest/script/nodes), but no piece gives its address: searched by Class330::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass321Creator, kNoCreator, 321, kCreator,
                              "registered as Class321's creator by its getter 0x821BEEA0 (guest/script/nodes); the creator is built whole as Class321Create (guest/script/nodes), but no piece gives its address: searched by Class321::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass282Creator, kNoCreator, 282, kCreator,
                              "registered as Class282's creator by its getter 0x821BF780 (guest/script/nodes); the creator is built whole as Class282Create (guest/script/nodes), but no piece gives its address: searched by Class282::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass438Creator, kNoCreator, 438, kCreator,
                              "registered as Class438's creator by its getter 0x821BF878 (guest/script/nodes); the creator is built whole as Class438Create (guest/script/nodes), but no piece gives its address: searched by Class438::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass279Creator, kNoCreator, 279, kCreator,
                              "registered as Class279's creator by its host getter (guest/script/nodes); the creator is built whole as Class279Create (guest/script/nodes), but no piece gives its address: searched by Class279::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass232Creator, kNoCreator, 232, kCreator,
                              "registered as Class232's creator by its getter 0x821BFBD0 (guest/script/nodes); the creator is built whole as Class232Create (guest/script/nodes), but no piece gives its address: searched by Class232::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
GUEST_REGISTRATION_LEAST_FORM(kClass492Creator, kNoCreator, 492, kCreator,
                              "registered as Class492's creator by its getter 0x821BFF98 (guest/script/nodes); the creator is built whole as Class492Create (guest/script/nodes), but no piece gives its address: searched by Class492::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The second class with a hex id. As with 0xFBE08691, the value has its top bit set and would turn
// negative in a signed 32-bit variable. Unlike that class, this one has a creator line and no text
// lines.
GUEST_REGISTRATION_LEAST_FORM(kClassF454D2D2Creator, kNoCreator, 0xF454D2D2, kCreator,
                              "registered as ClassF454D2D2's creator by its host getter (guest/script/nodes); the creator is built whole as ClassF454D2D2Create (guest/script/nodes), but no piece gives its address: searched by ClassF454D2D2::Create and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// The last of the classes whose creator is named by the registration without a built routine being
// given; the others are 158, 523, 453, 389 and 500.
GUEST_REGISTRATION_LEAST_FORM(kClass112Creator, kNoCreator, 112, kCreator,
                              "registered as Class112's creator by its getter 0x821C0620 (guest/script/nodes); the class's registration names a creator, but no piece gives its address: searched by Class112::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");
// Ends the ascending run of getter addresses at 0x821C1DD8. Here the creator is built in this
// folder, so the empty value concerns only what the getter registers, not whether the host has the
// routine.
GUEST_REGISTRATION_LEAST_FORM(kClass157Creator, kNoCreator, 157, kCreator,
                              "registered as Class157's creator by its getter 0x821C1DD8 (guest/script/nodes); the creator is built whole as Class157Create (guest/script/nodes), but no piece gives its address: searched by Class157::Create, by the addresses the pieces give beside the getter and in the creators' address tables. Until it is known the getter registers none, so a creation by id makes nothing");

}  // namespace corvale::guest::script::nodes::title
