// Typed-registry slot getters of the script classes: each defines its type
// code once (code, sub-code, name text, entry constructor) and caches the
// record; the stubs continue in a getter.
#include "guest/script/classes/classes.h"
#include "guest/script/classes/routines.h"

namespace corvale::guest::script::classes {

// Binds guest addresses to two kinds of routine: getters that hand out the record of one type
// code, and short stubs that lead into such getters. A getter's row carries what the definition
// needs, with the name text and the constructor given as guest addresses. The rows come in two
// groups, first those that name a cache word, then those that leave it out and go through the
// registry. No type code has two rows, so a code leads to one name and one constructor. The stubs
// hold no data of their own and rely wholly on the getter they name.
GUEST_TYPE_SLOT_GETTER(0x82204D90, {.cache = 0x824FE800, .code = 29, .name = 0x82014FBC, .constructor = 0x8219C830});
// The rows with a cache word leave the sub-code out, so it takes the row type's default, while the
// later rows spell it out even where it is 0. The members have to stay in this order, since C++
// wants designated initializers in the order of declaration.
GUEST_TYPE_SLOT_GETTER(0x82204DF0, {.cache = 0x824FE6A8, .code = 12, .name = 0x82014FD0, .constructor = 0x8219C898});
// Each cache word belongs to one row. If this row also used 0x824FE6A8, the word of code 12, the
// getter that ran first would leave its record there for both codes.
GUEST_TYPE_SLOT_GETTER(0x82204E48, {.cache = 0x824FE650, .code = 13, .name = 0x82014FE0, .constructor = 0x8219C8F8});
GUEST_TYPE_SLOT_GETTER(0x82204EA8, {.cache = 0x824FE768, .code = 27, .name = 0x82014FF4, .constructor = 0x8219C958});
GUEST_TYPE_SLOT_GETTER(0x82207768, {.cache = 0x824FE46C, .code = 25, .name = 0x82015228, .constructor = 0x821A17A0});
// A constructor is a guest address either way, written as a literal or taken with AddressOf from a
// routine that has a host name.
GUEST_TYPE_SLOT_GETTER(0x822077C0, {.cache = 0x824FE2EC, .code = 24, .name = 0x8201523C, .constructor = AddressOf(guest::script::routine::AdvanceBlockAndRun)});
GUEST_TYPE_SLOT_GETTER(0x82207840, {.cache = 0x824FE3EC, .code = 26, .name = 0x82015254, .constructor = 0x821A18F0});
GUEST_TYPE_SLOT_GETTER(0x822078B0, {.cache = 0x824FA75C, .code = 5, .name = 0x82015268, .constructor = 0x821A25A0});
GUEST_TYPE_SLOT_GETTER(0x821C8998, {.cache = 0x824FE284, .code = 30, .name = 0x82010598,
                                    .constructor = AddressOf(guest::script::routine::PlaceArenaWord)});
GUEST_TYPE_SLOT_GETTER(0x821C89F0, {.cache = 0x824FA830, .code = 31, .name = 0x820105AC,
                                    .constructor = AddressOf(guest::script::routine::EmplaceTagObject)});

// The message types of the registry's messages. Their cache words are not
// known, so each asks the registry, which keeps the first definition.
GUEST_TYPE_SLOT_GETTER(0x821CF1E0, {.code = 6, .sub_code = 1, .name = 0x82010EE0,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage8240)});
// These rows run by type code, not by address: code 8 at 0x821CF820 stands above code 9 at
// 0x821CF7C8. Codes 12 and 13 are skipped in this group because rows with cache words define them
// above; a second definition would be ignored if it reached the registry later.
GUEST_TYPE_SLOT_GETTER(0x821CF398, {.code = 7, .sub_code = 1, .name = 0x82010F5C,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage827C)});
GUEST_TYPE_SLOT_GETTER(0x821CF820, {.code = 8, .sub_code = 1, .name = 0x82010F88,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage8294)});
GUEST_TYPE_SLOT_GETTER(0x821CF7C8, {.code = 9, .sub_code = 0, .name = 0x82010F70,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage8288)});
GUEST_TYPE_SLOT_GETTER(0x821CEE50, {.code = 10, .sub_code = 0, .name = 0x82010EA4,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage821C)});
GUEST_TYPE_SLOT_GETTER(0x821CEEA8, {.code = 11, .sub_code = 0, .name = 0x82010EBC,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage8228)});
// The constructor here is not one of the MakeMessage routines its neighbours use, but the row
// passes it in the same way, as a plain guest address.
GUEST_TYPE_SLOT_GETTER(0x821CD6E8, {.code = 14, .sub_code = 0, .name = 0x82010CC8,
                                    .constructor = AddressOf(guest::script::routine::ArenaPlaceObject)});
GUEST_TYPE_SLOT_GETTER(0x821CEC88, {.code = 15, .sub_code = 0, .name = 0x82010E90,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage8210)});
GUEST_TYPE_SLOT_GETTER(0x821CF878, {.code = 16, .sub_code = 0, .name = 0x82010F9C,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage82A0)});
// Sub-code 1 is shared by codes 6, 7, 8, 17 and 23, so it does not identify a type without the
// code.
GUEST_TYPE_SLOT_GETTER(0x821CF290, {.code = 17, .sub_code = 1, .name = 0x82010F08,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage8258)});
GUEST_TYPE_SLOT_GETTER(0x821CEF00, {.code = 19, .sub_code = 0, .name = 0x82010ED0,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage8234)});
GUEST_TYPE_SLOT_GETTER(0x821CF340, {.code = 20, .sub_code = 0, .name = 0x82010F40,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage8270)});
GUEST_TYPE_SLOT_GETTER(0x821CF238, {.code = 22, .sub_code = 0, .name = 0x82010EF4,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage824C)});
GUEST_TYPE_SLOT_GETTER(0x821CF2E8, {.code = 23, .sub_code = 1, .name = 0x82010F20,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage8264)});
GUEST_TYPE_SLOT_GETTER(0x821CF8D0, {.code = 34, .sub_code = 0, .name = 0x82010FB4,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage82AC)});
GUEST_TYPE_SLOT_GETTER(0x821CF928, {.code = 35, .sub_code = 0, .name = 0x82010FC8,
                                    .constructor = AddressOf(guest::script::routine::MakeMessage82B8)});

// Stubs: each continues in its getter with the registers as they are.
GUEST_FORWARDER(0x82206D88, AddressOf(guest::script::classes::routine::GetTypeSlot14));
// Neighbouring stubs are eight bytes apart. The four from 0x82207748 to 0x82207760 fill the space
// right up to 0x82207768, where the getter of code 25 begins.
GUEST_FORWARDER(0x82207748, AddressOf(guest::script::classes::routine::GetTypeSlot15));
GUEST_FORWARDER(0x82207750, AddressOf(guest::script::classes::routine::GetTypeSlot10));
GUEST_FORWARDER(0x82207758, AddressOf(guest::script::classes::routine::GetTypeSlot11));
GUEST_FORWARDER(0x82207760, AddressOf(guest::script::classes::routine::GetTypeSlot19));
GUEST_FORWARDER(0x82207818, AddressOf(guest::script::classes::routine::GetTypeSlot6));
GUEST_FORWARDER(0x82207820, AddressOf(guest::script::classes::routine::GetTypeSlot22));
GUEST_FORWARDER(0x82207828, AddressOf(guest::script::classes::routine::GetTypeSlot17));
GUEST_FORWARDER(0x82207830, AddressOf(guest::script::classes::routine::GetTypeSlot23));
GUEST_FORWARDER(0x82207838, AddressOf(guest::script::classes::routine::GetTypeSlot20));
GUEST_FORWARDER(0x82207898, AddressOf(guest::script::classes::routine::GetTypeSlot7));
GUEST_FORWARDER(0x822078A0, AddressOf(guest::script::classes::routine::GetTypeSlot9));
GUEST_FORWARDER(0x822078A8, AddressOf(guest::script::classes::routine::GetTypeSlot8));
GUEST_FORWARDER(0x82207908, AddressOf(guest::script::classes::routine::GetTypeSlot16));
GUEST_FORWARDER(0x82207910, AddressOf(guest::script::classes::routine::GetTypeSlot34));
GUEST_FORWARDER(0x82207918, AddressOf(guest::script::classes::routine::GetTypeSlot35));
GUEST_FORWARDER(0x8221BFE8, AddressOf(guest::script::classes::routine::GetTypeSlot12));
GUEST_FORWARDER(0x8221BFF0, AddressOf(guest::script::classes::routine::GetTypeSlot13));
GUEST_FORWARDER(0x8221E360, AddressOf(guest::script::classes::routine::GetTypeSlot24));
GUEST_FORWARDER(0x8221E3C8, AddressOf(guest::script::classes::routine::GetTypeSlot26));
GUEST_FORWARDER(0x8221E3D0, AddressOf(guest::script::classes::routine::GetTypeSlot5));
// A stub's place says nothing about its target. This one ends where the getter of code 12 starts,
// at 0x82204DF0, yet it continues in GetTypeSlot30; a target guessed from the next address would
// hand callers the record of another type.
GUEST_FORWARDER(0x82204DE8, AddressOf(guest::script::classes::routine::GetTypeSlot30));
// Codes 25, 27 and 29 have a getter above but no stub in this list, so getters and stubs do not
// pair up one to one.
GUEST_FORWARDER(0x82204EA0, AddressOf(guest::script::classes::routine::GetTypeSlot31));

}  // namespace corvale::guest::script::classes
