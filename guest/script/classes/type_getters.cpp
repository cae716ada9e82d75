// Type getters of the script node, op and element classes: each registers
// its class under its parent on the first call and caches the record.
#include "guest/script/classes/classes.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::classes {

GUEST_TYPE_GETTER(0x821DBB78, {.cache = 0x824FE664, .parent = AddressOf(guest::script::routine::FamilyF7BaseGetType), .id = 262,  // Class262
                               .creator = 0x821DBAF0, .name = 0x82011D54, .sort = 0x82011D30});
GUEST_TYPE_GETTER(0x821DC1C8, {.cache = 0x824FE3E8, .parent = AddressOf(guest::script::routine::Class185GetType), .id = 187,  // Class187
                               .creator = 0x821DC108, .name = 0x82011E1C, .sort = 0x82011E08});
GUEST_TYPE_GETTER(0x821E3E90, {.cache = 0x824FDA00, .parent = AddressOf(guest::script::routine::FamilyF7BaseGetType), .id = 0x48F2775F,  // Class48F2775F
                               .creator = 0x821E3E08, .name = 0x8201294C, .sort = 0x82012924});
GUEST_TYPE_GETTER(0x821F5B20, {.cache = 0x824FE7C0, .parent = AddressOf(guest::script::routine::FamilyF6BaseGetType), .id = 306,  // Class306
                               .creator = 0x821F5A68, .name = 0x820139A8, .sort = 0x82013994});
GUEST_TYPE_GETTER(0x821F5D30, {.cache = 0x824FE5DC, .parent = AddressOf(guest::script::routine::FamilyF6BaseGetType), .id = 518,  // Class518
                               .creator = 0x821F5C80, .name = 0x820139E0, .sort = 0x820139C0});
GUEST_TYPE_GETTER(0x821FC528, {.cache = 0x824FE428, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 341,  // Class341
                               .creator = 0x821FC488, .name = 0x820145E4, .sort = 0x82000F70});
GUEST_TYPE_GETTER(0x821FC648, {.cache = 0x824FE498, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 41796,  // Class41796
                               .creator = 0x821FC5A8, .name = 0x8201460C, .sort = 0x820145FC});
GUEST_TYPE_GETTER(0x821FC7A8, {.cache = 0x824FA7A0, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 436,  // Class436
                               .creator = 0x821FC700, .name = 0x82014630, .sort = 0x82014620});
GUEST_TYPE_GETTER(0x821FD018, {.cache = 0x824FE394, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 307,  // Class307
                               .creator = 0x821FCF70, .name = 0x82014710, .sort = 0x820146FC});
GUEST_TYPE_GETTER(0x821FD130, {.cache = 0x824FA6EC, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 320,  // Class320
                               .creator = 0x821FD088, .name = 0x8201473C, .sort = 0x82014728});
GUEST_TYPE_GETTER(0x821FE370, {.cache = 0x824FE488, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 536,  // Class536
                               .creator = 0x821FE2C8, .name = 0x82014990, .sort = 0x82014984});
GUEST_TYPE_GETTER(0x821FE538, {.cache = 0x824FDA5C, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 584,  // Class584
                               .creator = 0x821FE490, .name = 0x820149AC, .sort = 0x820149A0});
GUEST_TYPE_GETTER(0x821FE770, {.cache = 0x824FE644, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 144,  // Class144
                               .creator = 0x821FE6B8, .name = 0x820149C8, .sort = 0x820149BC});
GUEST_TYPE_GETTER(0x821FE898, {.cache = 0x824FE390, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 147,  // Class147
                               .creator = 0x821FE7E0, .name = 0x820149E4, .sort = 0x820149D8});
GUEST_TYPE_GETTER(0x821FE9C0, {.cache = 0x824FE248, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 0x22AFBA7E,  // Class22AFBA7E
                               .creator = 0x821FE908, .name = 0x82014A00, .sort = 0x820149F4});
GUEST_TYPE_GETTER(0x821FEAF8, {.cache = 0x824FE3D4, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 497,  // Class497
                               .creator = 0x821FEA38, .name = 0x82014A24, .sort = 0x82014A10});
GUEST_TYPE_GETTER(0x821FECD8, {.cache = 0x824FE6A4, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 0x50C2D799,  // Class50C2D799
                               .creator = 0x821FEC20, .name = 0x82014A48, .sort = 0x82014A38});
GUEST_TYPE_GETTER(0x821FEE08, {.cache = 0x824FE48C, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 149,  // Class149
                               .creator = 0x821FED50, .name = 0x82014A68, .sort = 0x82014A5C});
GUEST_TYPE_GETTER(0x821FEF30, {.cache = 0x824FE6D8, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 145,  // Class145
                               .creator = 0x821FEE78, .name = 0x82014A84, .sort = 0x82014A78});
GUEST_TYPE_GETTER(0x821FF150, {.cache = 0x824FA858, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 735,  // Class735
                               .creator = 0x821FF0E8, .name = 0x82014A94, .sort = 0x82008CC0});
GUEST_TYPE_GETTER(0x821FF280, {.cache = 0x824FE44C, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 0xE180F55C,  // ClassE180F55C
                               .creator = 0x821FF1C0, .name = 0x82014AB0, .sort = 0x82014AA4});
GUEST_TYPE_GETTER(0x821FF3B0, {.cache = 0x824FE30C, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 146,  // Class146
                               .creator = 0x821FF2F8, .name = 0x82014AC8, .sort = 0x82014AC0});
GUEST_TYPE_GETTER(0x821FF618, {.cache = 0x824FE600, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 151,  // Class151
                               .creator = 0x821FF550, .name = 0x82014AE4, .sort = 0x82014AD4});
GUEST_TYPE_GETTER(0x821FF898, {.cache = 0x824FE670, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 0x46AA2537,  // Class46AA2537
                               .creator = 0x821FF830, .name = 0x82014B04, .sort = 0x82014AF4});
GUEST_TYPE_GETTER(0x821FF978, {.cache = 0x824FA724, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 152,  // Class152
                               .creator = 0x821FF910, .name = 0x82014B24, .sort = 0x82014B18});
GUEST_TYPE_GETTER(0x821FFAA0, {.cache = 0x824FE6EC, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 148,  // Class148
                               .creator = 0x821FF9E8, .name = 0x82014B3C, .sort = 0x82014B30});
GUEST_COMPANION_TYPE_GETTER(0x82202828, {.cache = 0x824FE66C, .element = AddressOf(guest::script::routine::Class103GetType), .id = 104,  // Class104
                                         .creator = 0x822027C0, .name = 0x82014C64, .uncached_without_element = true});
GUEST_COMPANION_TYPE_GETTER(0x82202A38, {.cache = 0x824FE328, .element = AddressOf(guest::script::routine::Class284GetType), .id = 136,  // Class136
                                         .creator = 0x822029D0, .name = 0x82014CC4, .uncached_without_element = true});
GUEST_COMPANION_TYPE_GETTER(0x82202CE8, {.cache = 0x824FE4B4, .element = AddressOf(guest::script::routine::ClassA28D1B71GetType), .id = 690,  // Class690
                                         .creator = 0x82202C80, .name = 0x82014D64, .uncached_without_element = true});
GUEST_COMPANION_TYPE_GETTER(0x82202DC8, {.cache = 0x824FE29C, .element = AddressOf(guest::script::routine::Class1DD1E51DGetType), .id = 723,  // Class723
                                         .creator = 0x82202D60, .name = 0x82014D78, .uncached_without_element = true});
GUEST_TYPE_GETTER(0x82203088, {.cache = 0x824FE458, .parent = AddressOf(guest::script::routine::BaseClassAGetType), .id = 0xC3E82354,  // ClassC3E82354
                               .creator = 0x82203020, .name = 0x82014DE0, .sort = 0x82014DCC});
GUEST_TYPE_GETTER(0x82203350, {.cache = 0x824FE5E0, .parent = AddressOf(guest::script::routine::BaseClassAGetType), .id = 0x8CCAB06D,  // Class8CCAB06D
                               .creator = 0x822032C8, .name = 0x82014E4C, .sort = 0x82014E30});
GUEST_TYPE_GETTER(0x82203490, {.cache = 0x824FA76C, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 356,  // Class356
                               .creator = 0x82203428, .name = 0x82014E78, .sort = 0x82014E68});
GUEST_TYPE_GETTER(0x82203618, {.cache = 0x824FE704, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 355,  // Class355
                               .creator = 0x822035B0, .name = 0x82014EA8, .sort = 0x82014E90,
                               .word_a = 0x82014E9C, .word_b = 0x82014E8C});
GUEST_TYPE_GETTER(0x822036F8, {.cache = 0x824FE358, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 521, .flags = 1,  // Class521
                               .creator = 0x82203690, .name = 0x82014ECC, .sort = 0x82014EB8,
                               .word_a = 0x82014E9C, .word_b = 0x82014EB4});
GUEST_TYPE_GETTER(0x82203848, {.cache = 0x824FE828, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 238,  // Class238
                               .creator = 0x822037E0, .name = 0x82014EEC, .sort = 0x82014EE0});
GUEST_TYPE_GETTER(0x82203C10, {.cache = 0x824FA714, .parent = AddressOf(guest::script::routine::Class217GetType), .id = 209,  // Class209
                               .creator = 0x82203B70, .name = 0x82014F08, .sort = 0x82014EF8});
GUEST_TYPE_GETTER(0x82203D30, {.cache = 0x824FE730, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 182, .flags = 5,  // Class182
                               .creator = 0x82203CC8, .name = 0x82014F3C, .sort = 0x82014F1C,
                               .word_a = 0x82014F2C, .word_b = 0x82014F18});
GUEST_TYPE_GETTER(0x82203FB8, {.cache = 0x824FDA3C, .parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 301,  // Class301
                               .creator = 0x82203F00, .name = 0x82014F5C, .sort = 0x82014F4C});
GUEST_TYPE_GETTER(0x82204090, {.cache = 0x824FE620, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 137,  // Class137
                               .creator = 0x82204028, .name = 0x82014F80, .sort = 0x82014F6C});
GUEST_TYPE_GETTER(0x82204D20, {.cache = 0x824FE6CC, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 166,  // Class166
                               .creator = 0x82204CB8, .name = 0x82014FAC, .sort = 0x82014F9C});
GUEST_TYPE_GETTER(0x82205770, {.cache = 0x824FA7AC, .parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 333,  // Class333
                               .creator = 0x822056E8, .name = 0x82015018, .sort = 0x82015008});
GUEST_TYPE_GETTER(0x82205948, {.cache = 0x824FE274, .parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 533,  // Class533
                               .creator = 0x822058B8, .name = 0x82015038, .sort = 0x82015028});
GUEST_TYPE_GETTER(0x82205CF0, {.cache = 0x824FA824, .parent = AddressOf(guest::script::routine::FamilyF13BaseGetType), .id = 578,  // Class578
                               .creator = 0x82205C78, .name = 0x82015058, .sort = 0x82015048});
GUEST_TYPE_GETTER(0x82205E40, {.cache = 0x824FE430, .parent = AddressOf(guest::script::routine::FamilyF13BaseGetType), .id = 579,  // Class579
                               .creator = 0x82205DC8, .name = 0x82015080, .sort = 0x8201506C});
GUEST_TYPE_GETTER(0x82205F30, {.cache = 0x824FA6DC, .parent = AddressOf(guest::script::routine::FamilyF13BaseGetType), .id = 580,  // Class580
                               .creator = 0x82205EB8, .name = 0x820150A8, .sort = 0x82015094});
GUEST_TYPE_GETTER(0x82206210, {.cache = 0x824FE6AC, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 534, .flags = 5,  // Class534
                               .creator = 0x822061A8, .name = 0x82015148, .sort = 0x82015128,
                               .word_a = 0x82015138, .word_b = 0x82015124});
GUEST_TYPE_GETTER(0x82206398, {.cache = 0x824FE674, .parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 303,  // Class303
                               .creator = 0x82206310, .name = 0x82015168, .sort = 0x82015158});
GUEST_TYPE_GETTER(0x82206490, {.cache = 0x824FA828, .parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 302,  // Class302
                               .creator = 0x82206408, .name = 0x82015188, .sort = 0x82015178});

}  // namespace corvale::guest::script::classes
