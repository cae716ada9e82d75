// Type getters of the script node, op and element classes: each registers
// its class under its parent on the first call and caches the record.
#include "guest/script/elements/routines.h"
#include "guest/script/classes/classes.h"

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/keys/routines.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"
#include "guest/script/classes/routines.h"

namespace corvale::guest::script::classes {

// Class370, the one-word unary element class, whose creator the services'
// keyed creators bind.
GUEST_TYPE_GETTER(0x82178368, {.cache = 0x824FE694, .parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 370,  // Class370
                               .creator = 0x821782F0, .name = 0x8200A7D4, .sort = 0x8200A7C4});

// Class495 and Class437, the two registry listener classes under CoreClassA.
GUEST_TYPE_GETTER(0x8217B878, {.cache = 0x824FE2A4, .parent = AddressOf(guest::core::routine::CoreClassAGetType), .id = 495,  // Class495
                               .creator = 0x8217B7F8, .name = 0x8200AA8C, .sort = 0x8200AA78});
// The cache cell is the state a getter keeps between calls: here the first call registers Class437
// and fills 0x824FE614, and later calls answer from it. Class495 above has its own cell,
// 0x824FE2A4. If two getters shared one, whichever ran second would hand back the other class's
// record and never register its own.
GUEST_TYPE_GETTER(0x8217BD78, {.cache = 0x824FE614, .parent = AddressOf(guest::core::routine::CoreClassAGetType), .id = 437,  // Class437
                               .creator = 0x8217BCF8, .name = 0x8200AAB8, .sort = 0x8200AAA0});

// Class479, an op, and Class242, a FamilyF12Base class, whose copy and type
// virtuals lie with the node classes.
GUEST_TYPE_GETTER(0x821AB700, {.cache = 0x824FA740, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 479,  // Class479
                               .creator = 0x821AB670, .name = 0x8200E2C0, .sort = 0x8200E2B4});
// Braces do not shield commas from the preprocessor as parentheses do, so the fields reach the
// macro as several arguments and have to be joined again through a variadic tail. They must then
// form a valid designated initializer, which C++ wants in declaration order: cache, parent, id,
// flags, creator, name, sort, word_a, word_b. Leave out what a class does not need, but do not
// reorder the rest.
GUEST_TYPE_GETTER(0x821AC440, {.cache = 0x824FE724, .parent = AddressOf(guest::script::routine::FamilyF12BaseGetType), .id = 242,  // Class242
                               .creator = 0x821AC3A0, .name = 0x8200E368, .sort = 0x8200E350});

// Two op classes that the node casts reach.
GUEST_TYPE_GETTER(0x821B3420, {.cache = 0x824FE5C0, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 0x971FC82D,  // Class971FC82D
                               .creator = 0x821B3388, .name = 0x8200EBC8, .sort = 0x8200EBBC});
// Ids come as small decimals, such as 648 here, and as full 32-bit values, such as 0x971FC82D
// above. The latter is 2535442477, past the signed 32-bit limit of 2147483647, so an id has to
// stay unsigned wherever it is stored or compared. A signed copy would turn negative and stop
// matching once widened.
GUEST_TYPE_GETTER(0x821B6E60, {.cache = 0x824FE3F8, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 648,  // Class648
                               .creator = 0x821B6DE0, .name = 0x8200F1B8, .sort = 0x8200F1A8});

// The small typed classes and unary element classes whose registrations the
// element record helpers' second description gives in full.
GUEST_TYPE_GETTER(0x8219A108, {.cache = 0x824FE340, .parent = AddressOf(guest::script::routine::FamilyF8BaseGetType), .id = 0xAC34E4D9,  // ClassAC34E4D9
                               .creator = 0x8219A088, .name = 0x8200D1E0, .sort = 0x8200D1C4});
// This group shares a source of description, not an ancestor. Its entries hang from five different
// parents: FamilyF8Base, CoreObject, RootObject, ScriptUnaryNode and ScriptUnaryNodeB. Read the
// parent from each entry and do not carry it over from the line above.
GUEST_TYPE_GETTER(0x8219A6D8, {.cache = 0x824FE438, .parent = AddressOf(guest::core::routine::CoreObjectGetType), .id = 0xB1D5EE4C,  // ClassB1D5EE4C
                               .creator = 0x8219A648, .name = 0x8200D330, .sort = 0x8200D328});
GUEST_TYPE_GETTER(0x8219B020, {.cache = 0x824FE32C, .parent = AddressOf(guest::core::routine::CoreObjectGetType), .id = 276,  // Class276
                               .creator = 0x8219AF98, .name = 0x8200D3CC, .sort = 0x8200D3AC});
// Class161 names RootObjectGetType where the two entries above name CoreObjectGetType. Both are
// symbols of guest::core::routine and either one compiles, so a swap would show only at run time,
// as a class registered under the wrong parent.
GUEST_TYPE_GETTER(0x8219D2C0, {.cache = 0x824FE7A8, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 161,  // Class161
                               .creator = 0x8219D230, .name = 0x8200D5FC, .sort = 0x8200D5E8});
GUEST_TYPE_GETTER(0x8219FD38, {.cache = 0x824FE680, .parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 425,  // Class425
                               .creator = 0x8219FCC0, .name = 0x8200DBF4, .sort = 0x8200DBE0});
// The cell 0x824FE684 starts 4 bytes after Class425's 0x824FE680, so a cached record pointer has
// exactly one 32-bit word to live in. A wider store into either cell would run into its neighbour
// and corrupt what another getter returns.
GUEST_TYPE_GETTER(0x821A0150, {.cache = 0x824FE684, .parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 388,  // Class388
                               .creator = 0x821A00C8, .name = 0x8200DC64, .sort = 0x8200DC58});
// Cells do not follow the order of the getters: this one jumps to 0x824FA840 after 0x824FE684
// above. Adding 4 to the previous cell is no way to find a free one, since 0x824FE688 already
// belongs to Class266 further down.
GUEST_TYPE_GETTER(0x821A0338, {.cache = 0x824FA840, .parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 293,  // Class293
                               .creator = 0x821A02B0, .name = 0x8200DCAC, .sort = 0x8200DC98});
GUEST_TYPE_GETTER(0x821A59D8, {.cache = 0x824FA790, .parent = AddressOf(guest::script::routine::ScriptUnaryNodeBGetType), .id = 233,  // Class233
                               .creator = 0x821A5958, .name = 0x8200DED8, .sort = 0x8200DEC0});
GUEST_TYPE_GETTER(0x821AAE68, {.cache = 0x824FE2F8, .parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 163,  // Class163
                               .creator = 0x821AADE8, .name = 0x8200E1E4, .sort = 0x8200E1DC});
// Class185, a FamilyF12Base class without a creator, and the first op
// group's getters.
GUEST_TYPE_GETTER(0x821826D8, {.cache = 0x824FE774, .parent = AddressOf(guest::script::routine::FamilyF12BaseGetType), .id = 185,  // Class185
                               .name = 0x8200AD78, .sort = 0x8200AD64});
// Class185 above leaves .creator out and this op gives one. An omitted designated field quietly
// takes its default, so dropping the creator here by mistake would still compile, and Class178
// would register with no creator of its own.
GUEST_TYPE_GETTER(0x821AD498, {.cache = 0x824FE300, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 178,  // Class178
                               .creator = 0x821AD3F0, .name = 0x8200E55C, .sort = 0x8200E550});
GUEST_TYPE_GETTER(0x821AD8A0, {.cache = 0x824FE798, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 180,  // Class180
                               .creator = 0x821AD810, .name = 0x8200E578, .sort = 0x8200E568});
GUEST_TYPE_GETTER(0x821ADCA0, {.cache = 0x824FE6C0, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 454,  // Class454
                               .creator = 0x821ADC18, .name = 0x8200E62C, .sort = 0x8200E614});
GUEST_TYPE_GETTER(0x821ADF90, {.cache = 0x824FE710, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 385,  // Class385
                               .creator = 0x821ADF00, .name = 0x8200E678, .sort = 0x8200E668});
GUEST_TYPE_GETTER(0x821AE970, {.cache = 0x824FA814, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 459,  // Class459
                               .creator = 0x821AE8E8, .name = 0x8200E6D0, .sort = 0x8200E6B8});
// This getter's address, 0x821AE410, is lower than that of Class459 above, 0x821AE970. The list is
// not strictly sorted by address and does not need to be: an entry reaches its parent through an
// address or symbol, never through its position, so entries may be moved freely.
GUEST_TYPE_GETTER(0x821AE410, {.cache = 0x824FE400, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 291,  // Class291
                               .creator = 0x821AE378, .name = 0x8200E6A0, .sort = 0x8200E684});
GUEST_TYPE_GETTER(0x821AEF28, {.cache = 0x824FE2D4, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 424,  // Class424
                               .creator = 0x821AEEA0, .name = 0x8200E76C, .sort = 0x8200E758});
// Creators and getters of neighbouring classes interleave: Class648 has its creator at 0x821B6DE0
// and getter at 0x821B6E60, then come this creator at 0x821B6ED0 and this getter at 0x821B6F58.
// The first macro argument is the getter and .creator the other routine; exchanging them would
// still compile.
GUEST_TYPE_GETTER(0x821B6F58, {.cache = 0x824FE3B8, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 169,  // Class169
                               .creator = 0x821B6ED0, .name = 0x8200F1D8, .sort = 0x8200F1C4});
// The class name repeats the id in the spelling used for .id: eight hex digits here, plain decimal
// for entries such as Class169 above. The trailing comment therefore has to change together with
// .id, or a search by class name lands on the wrong entry.
GUEST_TYPE_GETTER(0x821D4078, {.cache = 0x824FE45C, .parent = AddressOf(guest::script::routine::FamilyF6BaseGetType), .id = 0x55D40D7C,  // Class55D40D7C
                               .creator = 0x821D4010, .name = 0x820113B8, .sort = 0x820113A0});

GUEST_TYPE_GETTER(0x821DBB78, {.cache = 0x824FE664, .parent = AddressOf(guest::script::routine::FamilyF7BaseGetType), .id = 262,  // Class262
                               .creator = 0x821DBAF0, .name = 0x82011D54, .sort = 0x82011D30});
// Class185, listed above without a creator, serves here as a parent. The chain is Class187,
// Class185, FamilyF12Base, so Class185 still needs its getter and its record even though it names
// no creator: without them Class187 would have nothing to register under.
GUEST_TYPE_GETTER(0x821DC1C8, {.cache = 0x824FE3E8, .parent = AddressOf(guest::script::routine::Class185GetType), .id = 187,  // Class187
                               .creator = 0x821DC108, .name = 0x82011E1C, .sort = 0x82011E08});
GUEST_TYPE_GETTER(0x821E3E90, {.cache = 0x824FDA00, .parent = AddressOf(guest::script::routine::FamilyF7BaseGetType), .id = 0x48F2775F,  // Class48F2775F
                               .creator = 0x821E3E08, .name = 0x8201294C, .sort = 0x82012924});
// The .name and .sort fields are both bare addresses, often close together: here .sort is
// 0x82013994 and .name 0x820139A8, 20 bytes later. Nothing in their form tells them apart, so a
// swapped pair would compile and register the class with the two exchanged.
GUEST_TYPE_GETTER(0x821F5B20, {.cache = 0x824FE7C0, .parent = AddressOf(guest::script::routine::FamilyF6BaseGetType), .id = 306,  // Class306
                               .creator = 0x821F5A68, .name = 0x820139A8, .sort = 0x82013994});
GUEST_TYPE_GETTER(0x821F5D30, {.cache = 0x824FE5DC, .parent = AddressOf(guest::script::routine::FamilyF6BaseGetType), .id = 518,  // Class518
                               .creator = 0x821F5C80, .name = 0x820139E0, .sort = 0x820139C0});
// The sort address 0x82000F70 lies far from the name at 0x820145E4, while the next entry has them
// 16 bytes apart, 0x820145FC and 0x8201460C. The distance is no rule, so .sort has to be given for
// each class and cannot be worked out from .name.
GUEST_TYPE_GETTER(0x821FC528, {.cache = 0x824FE428, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 341,  // Class341
                               .creator = 0x821FC488, .name = 0x820145E4, .sort = 0x82000F70});
// This id is written in decimal although it is larger than the other decimal ids around it.
// Writing 0xA344 would give the same value, but it would no longer match the class name, which
// follows the decimal spelling.
GUEST_TYPE_GETTER(0x821FC648, {.cache = 0x824FE498, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 41796,  // Class41796
                               .creator = 0x821FC5A8, .name = 0x8201460C, .sort = 0x820145FC});
// The parent changes to ScriptNodeB here, one letter away from the ScriptNode of the entries
// before it. The two mix from here on: Class307 and Class320 return to ScriptNode, Class536 uses
// ScriptNodeB and Class584 ScriptNode again. Copying a neighbouring line as a template easily
// brings the wrong parent along.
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
// The ids 144 to 149, 151 and 152 all occur in this stretch under ScriptNodeB, but in the order of
// their getter addresses: 144, 147, 149, 145, 146, 151, 152, 148, with other ids in between. A gap
// in the numbers at one spot does not mean that a class is absent.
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
// Here too .sort points elsewhere, to 0x82008CC0, and the name at 0x82014A94 follows Class145's
// name at 0x82014A84 by only 16 bytes. There is no sort address of this class between them to fall
// back on.
GUEST_TYPE_GETTER(0x821FF150, {.cache = 0x824FA858, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 735,  // Class735
                               .creator = 0x821FF0E8, .name = 0x82014A94, .sort = 0x82008CC0});
GUEST_TYPE_GETTER(0x821FF280, {.cache = 0x824FE44C, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 0xE180F55C,  // ClassE180F55C
                               .creator = 0x821FF1C0, .name = 0x82014AB0, .sort = 0x82014AA4});
GUEST_TYPE_GETTER(0x821FF3B0, {.cache = 0x824FE30C, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 146,  // Class146
                               .creator = 0x821FF2F8, .name = 0x82014AC8, .sort = 0x82014AC0});
// The creator starts 0xC8 bytes before the getter, 0x821FF550 against 0x821FF618, whereas in the
// next entry the distance is 0x68. The gap depends on the class, so a creator address has to be
// looked up and never computed from the getter's.
GUEST_TYPE_GETTER(0x821FF618, {.cache = 0x824FE600, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 151,  // Class151
                               .creator = 0x821FF550, .name = 0x82014AE4, .sort = 0x82014AD4});
GUEST_TYPE_GETTER(0x821FF898, {.cache = 0x824FE670, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 0x46AA2537,  // Class46AA2537
                               .creator = 0x821FF830, .name = 0x82014B04, .sort = 0x82014AF4});
GUEST_TYPE_GETTER(0x821FF978, {.cache = 0x824FA724, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 152,  // Class152
                               .creator = 0x821FF910, .name = 0x82014B24, .sort = 0x82014B18});
GUEST_TYPE_GETTER(0x821FFAA0, {.cache = 0x824FE6EC, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 148,  // Class148
                               .creator = 0x821FF9E8, .name = 0x82014B3C, .sort = 0x82014B30});
// A companion entry is tied to another class through .element, the getter of Class103 here,
// instead of .parent, and it gives no .sort. Each companion entry in this list also sets
// uncached_without_element, so a new one should not drop that field without checking how the macro
// uses it.
GUEST_COMPANION_TYPE_GETTER(0x82202828, {.cache = 0x824FE66C, .element = AddressOf(guest::script::routine::Class103GetType), .id = 104,  // Class104
                                         .creator = 0x822027C0, .name = 0x82014C64, .uncached_without_element = true});
// The companion's id cannot be derived from its element's. Class104 happens to follow Class103 by
// one, but here Class136 goes with Class284. The .element field is the sole link between the two,
// and changing it pairs the companion with a different class.
GUEST_COMPANION_TYPE_GETTER(0x82202A38, {.cache = 0x824FE328, .element = AddressOf(guest::script::routine::Class284GetType), .id = 136,  // Class136
                                         .creator = 0x822029D0, .name = 0x82014CC4, .uncached_without_element = true});
// Companion and element may even use different kinds of id: Class690 and the next entry, Class723,
// have small decimal ids, while their elements ClassA28D1B71 and Class1DD1E51D have full 32-bit
// ones.
GUEST_COMPANION_TYPE_GETTER(0x82202CE8, {.cache = 0x824FE4B4, .element = AddressOf(guest::script::routine::ClassA28D1B71GetType), .id = 690,  // Class690
                                         .creator = 0x82202C80, .name = 0x82014D64, .uncached_without_element = true});
GUEST_COMPANION_TYPE_GETTER(0x82202DC8, {.cache = 0x824FE29C, .element = AddressOf(guest::script::routine::Class1DD1E51DGetType), .id = 723,  // Class723
                                         .creator = 0x82202D60, .name = 0x82014D78, .uncached_without_element = true});
// Three entries further down, Class9313D8A8, ClassE51B89D2 and Class4FDAC398, give this getter's
// address 0x82203088 as their parent in plain digits. If the address here ever changes, those
// three have to follow, because no symbol connects them.
GUEST_TYPE_GETTER(0x82203088, {.cache = 0x824FE458, .parent = AddressOf(guest::script::routine::BaseClassAGetType), .id = 0xC3E82354,  // ClassC3E82354
                               .creator = 0x82203020, .name = 0x82014DE0, .sort = 0x82014DCC});
GUEST_TYPE_GETTER(0x82203350, {.cache = 0x824FE5E0, .parent = AddressOf(guest::script::routine::BaseClassAGetType), .id = 0x8CCAB06D,  // Class8CCAB06D
                               .creator = 0x822032C8, .name = 0x82014E4C, .sort = 0x82014E30});
GUEST_TYPE_GETTER(0x82203490, {.cache = 0x824FA76C, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 356,  // Class356
                               .creator = 0x82203428, .name = 0x82014E78, .sort = 0x82014E68});
// Classes under SharedBase carry two more addresses, word_a and word_b. Here they sit around the
// usual pair in the order word_b 0x82014E8C, sort 0x82014E90, word_a 0x82014E9C, name 0x82014EA8.
// Class521 reuses this word_a and Class363 both words, so these values are shared and not private
// to Class355. The getter is also the element of Class360.
GUEST_TYPE_GETTER(0x82203618, {.cache = 0x824FE704, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 355,  // Class355
                               .creator = 0x822035B0, .name = 0x82014EA8, .sort = 0x82014E90,
                               .word_a = 0x82014E9C, .word_b = 0x82014E8C});
// Class521 takes word_a from Class355, 0x82014E9C, but has its own word_b, 0x82014EB4, just before
// its sort address. The repeated value is thus deliberate data for both classes. Unlike Class355
// it also sets .flags, with the lowest bit alone.
GUEST_TYPE_GETTER(0x822036F8, {.cache = 0x824FE358, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 521, .flags = 1,  // Class521
                               .creator = 0x82203690, .name = 0x82014ECC, .sort = 0x82014EB8,
                               .word_a = 0x82014E9C, .word_b = 0x82014EB4});
GUEST_TYPE_GETTER(0x82203848, {.cache = 0x824FE828, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 238,  // Class238
                               .creator = 0x822037E0, .name = 0x82014EEC, .sort = 0x82014EE0});
// Class217 is the direct parent, and Class218 near the end of the list shares it. The two children
// register independently through their own cells, so either may be asked for first.
GUEST_TYPE_GETTER(0x82203C10, {.cache = 0x824FA714, .parent = AddressOf(guest::script::routine::Class217GetType), .id = 209,  // Class209
                               .creator = 0x82203B70, .name = 0x82014F08, .sort = 0x82014EF8});
// The flags value 5 is two bits, 4 + 1, so it includes the single bit that Class521 sets and adds
// another. Treat .flags as a bit set: replacing 5 with 4 or 1 would drop one of the two. Class183
// further down names this class as its element.
GUEST_TYPE_GETTER(0x82203D30, {.cache = 0x824FE730, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 182, .flags = 5,  // Class182
                               .creator = 0x82203CC8, .name = 0x82014F3C, .sort = 0x82014F1C,
                               .word_a = 0x82014F2C, .word_b = 0x82014F18});
// MultiBaseElement is the parent of six classes spread over this list: 301, 333, 533, 303, 302 and
// 549. They do not stand together, so a change meant for the whole family has to be looked for by
// parent name.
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
// The next three entries look alike: ids 578 to 580, one parent, and a creator 0x78 bytes before
// each getter. Their cells are nevertheless scattered, 0x824FA824, 0x824FE430 and 0x824FA6DC, so
// the pattern must not be extended to .cache.
GUEST_TYPE_GETTER(0x82205CF0, {.cache = 0x824FA824, .parent = AddressOf(guest::script::routine::FamilyF13BaseGetType), .id = 578,  // Class578
                               .creator = 0x82205C78, .name = 0x82015058, .sort = 0x82015048});
GUEST_TYPE_GETTER(0x82205E40, {.cache = 0x824FE430, .parent = AddressOf(guest::script::routine::FamilyF13BaseGetType), .id = 579,  // Class579
                               .creator = 0x82205DC8, .name = 0x82015080, .sort = 0x8201506C});
GUEST_TYPE_GETTER(0x82205F30, {.cache = 0x824FA6DC, .parent = AddressOf(guest::script::routine::FamilyF13BaseGetType), .id = 580,  // Class580
                               .creator = 0x82205EB8, .name = 0x820150A8, .sort = 0x82015094});
// Class534 has its own pair of words, again around the sort address: 0x82015124, then sort
// 0x82015128, then 0x82015138. The step from sort to word_a is 16 bytes here and 12 for Class355,
// so neither word can be computed from the other fields.
GUEST_TYPE_GETTER(0x82206210, {.cache = 0x824FE6AC, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 534, .flags = 5,  // Class534
                               .creator = 0x822061A8, .name = 0x82015148, .sort = 0x82015128,
                               .word_a = 0x82015138, .word_b = 0x82015124});
GUEST_TYPE_GETTER(0x82206398, {.cache = 0x824FE674, .parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 303,  // Class303
                               .creator = 0x82206310, .name = 0x82015168, .sort = 0x82015158});
// The neighbouring cells belong to unrelated classes: 0x824FA824 to Class578, this 0x824FA828 to
// Class302 and 0x824FA82C to Class393. Writing one word too far here would damage the cached
// record of an op class that has nothing to do with this one.
GUEST_TYPE_GETTER(0x82206490, {.cache = 0x824FA828, .parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 302,  // Class302
                               .creator = 0x82206408, .name = 0x82015188, .sort = 0x82015178});


// The third block of op classes.
GUEST_TYPE_GETTER(0x82206E18, {.cache = 0x824FE3F4, .parent = AddressOf(guest::core::routine::CoreClassAGetType), .id = 515,  // Class515
                               .creator = 0x82206D90, .name = 0x820151DC, .sort = 0x820151C8});
// Class716 near the end of the list uses this getter's address, 0x822072F0, as its .element in
// plain digits. Keep the two equal, or the companion would be tied to whatever lies at the old
// address.
GUEST_TYPE_GETTER(0x822072F0, {.cache = 0x824FA79C, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 715, .flags = 5,  // Class715
                               .creator = 0x82207288, .name = 0x8201521C, .sort = 0x82015208,
                               .word_a = 0x82015210, .word_b = 0x82015204});
// A block heading gives only a rough grouping. This block also contains classes whose direct
// parent is not ScriptOp, such as this one under ScriptUnaryNode, Class515 under CoreClassA and
// Class715 under SharedBase. The .parent field decides what a class is registered as.
GUEST_TYPE_GETTER(0x822091C0, {.cache = 0x824FE368, .parent = AddressOf(guest::script::routine::ScriptUnaryNodeGetType), .id = 379,  // Class379
                               .creator = 0x82209118, .name = 0x820152EC, .sort = 0x820152D8});
// This class is both a child and a parent: it registers under BaseClassA, and Class7F6D0448 near
// the end of the list gives this getter's address, 0x8220A6C8, as its parent. That address has to
// stay in step with the later entry.
GUEST_TYPE_GETTER(0x8220A6C8, {.cache = 0x824FE388, .parent = AddressOf(guest::script::routine::BaseClassAGetType), .id = 0xEF7F8415,  // ClassEF7F8415
                               .creator = 0x8220A660, .name = 0x82015464, .sort = 0x82015450});
// The parent 0x82203088 is the getter of ClassC3E82354 above, which makes the chain Class9313D8A8,
// ClassC3E82354, BaseClassA. It also shows that .parent holds a getter's address and not a record:
// the record does not exist until that getter has run.
GUEST_TYPE_GETTER(0x8220B888, {.cache = 0x824FE64C, .parent = 0x82203088, .id = 0x9313D8A8,  // Class9313D8A8
                               .creator = 0x8220B820, .name = 0x820155AC, .sort = 0x82015598});
// With the same parent as the entry above, this getter shows why each link is cached. If
// Class9313D8A8 was requested first, ClassC3E82354 is registered by then and its cell is filled,
// so this call adds just ClassE51B89D2. In the opposite order the roles are reversed and the
// outcome is the same.
GUEST_TYPE_GETTER(0x8220C000, {.cache = 0x824FA794, .parent = 0x82203088, .id = 0xE51B89D2,  // ClassE51B89D2
                               .creator = 0x8220BF98, .name = 0x820155D8, .sort = 0x820155C0});
GUEST_TYPE_GETTER(0x8220D0D0, {.cache = 0x824FE398, .parent = AddressOf(guest::script::routine::MultiBaseElementGetType), .id = 549,  // Class549
                               .creator = 0x8220D048, .name = 0x82015600, .sort = 0x820155F0});
// Class593, Class594 and Class592 are children of Class591, not direct ops. Their getters and
// creators advance in equal steps of 0xD8, for example 0x8220E110, 0x8220E1E8 and 0x8220E2C0.
GUEST_TYPE_GETTER(0x8220E110, {.cache = 0x824FE81C, .parent = AddressOf(guest::script::routine::Class591GetType), .id = 593,  // Class593
                               .creator = 0x8220E0A8, .name = 0x820156B4, .sort = 0x8201569C});
GUEST_TYPE_GETTER(0x8220E1E8, {.cache = 0x824FE288, .parent = AddressOf(guest::script::routine::Class591GetType), .id = 594,  // Class594
                               .creator = 0x8220E180, .name = 0x820156EC, .sort = 0x820156CC});
GUEST_TYPE_GETTER(0x8220E2C0, {.cache = 0x824FE444, .parent = AddressOf(guest::script::routine::Class591GetType), .id = 592,  // Class592
                               .creator = 0x8220E258, .name = 0x82015724, .sort = 0x8201570C});
// The even step of 0xD8 goes on from the three entries above, 0x8220E2C0 to 0x8220E398, but the
// family ends: Class589 registers directly under ScriptOp. Similar addresses and a nearby id do
// not make it a child of Class591.
GUEST_TYPE_GETTER(0x8220E398, {.cache = 0x824FE27C, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 589,  // Class589
                               .creator = 0x8220E330, .name = 0x82015748, .sort = 0x8201573C});
GUEST_TYPE_GETTER(0x8220E7C8, {.cache = 0x824FE2B0, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 195,  // Class195
                               .creator = 0x8220E760, .name = 0x82015768, .sort = 0x82015758});
GUEST_TYPE_GETTER(0x8220E8E8, {.cache = 0x824FE688, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 266,  // Class266
                               .creator = 0x8220E880, .name = 0x820157A0, .sort = 0x8201577C});
GUEST_TYPE_GETTER(0x8220E9C0, {.cache = 0x824FE2FC, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 450,  // Class450
                               .creator = 0x8220E958, .name = 0x820157DC, .sort = 0x820157C4});
GUEST_TYPE_GETTER(0x8220EB38, {.cache = 0x824FE82C, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 342,  // Class342
                               .creator = 0x8220EAD0, .name = 0x8201580C, .sort = 0x820157FC});
// Class261's getter comes from guest::script::keys::routine, unlike the ScriptOpGetType of the
// surrounding entries. Class270 and ClassB85311E8 use the same parent, so the header of the keys
// routines has to stay included for these three.
GUEST_TYPE_GETTER(0x8220EC70, {.cache = 0x824FE34C, .parent = AddressOf(guest::script::keys::routine::Class261GetType), .id = 263,  // Class263
                               .creator = 0x8220EC08, .name = 0x82015838, .sort = 0x82015820});
// The flags value 128 is one bit, 0x80, and in this list it occurs just on classes directly under
// ScriptOp. Not each op has it, as Class342 two entries up shows, so it belongs to the class and
// cannot be taken from the parent. The sort address 0x82010718 also lies apart from the name.
GUEST_TYPE_GETTER(0x8220ED48, {.cache = 0x824FE3AC, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 328, .flags = 128,  // Class328
                               .creator = 0x8220ECE0, .name = 0x82015850, .sort = 0x82010718});
// Two nearby pairs of ids run in parallel: Class186 registers under Class184, while Class187
// earlier in the list registers under Class185. Mixing up the two parents would still compile.
GUEST_TYPE_GETTER(0x8220EE38, {.cache = 0x824FE7E8, .parent = AddressOf(guest::script::routine::Class184GetType), .id = 186,  // Class186
                               .creator = 0x8220EDB8, .name = 0x82015880, .sort = 0x82015864});
GUEST_TYPE_GETTER(0x8220EF50, {.cache = 0x824FA82C, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 393,  // Class393
                               .creator = 0x8220EEE8, .name = 0x820158B0, .sort = 0x8201589C});
// The 128 here is the id and has nothing to do with the 128 that other ops give as .flags. This
// class sets no flags at all, which matters when searching or replacing that number.
GUEST_TYPE_GETTER(0x82210828, {.cache = 0x824FE760, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 128,  // Class128
                               .creator = 0x82210758, .name = 0x820159E4, .sort = 0x820159CC});
// Class345 and Class346 register under Class343 instead of directly under ScriptOp, like the
// entries between them. Replacing the parent by ScriptOp would remove one level from their
// ancestry without any compile error.
GUEST_TYPE_GETTER(0x82210970, {.cache = 0x824FE39C, .parent = AddressOf(guest::script::routine::Class343GetType), .id = 345,  // Class345
                               .creator = 0x822108E8, .name = 0x82015A14, .sort = 0x820159FC});
GUEST_TYPE_GETTER(0x82210C90, {.cache = 0x824FA7A8, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 125,  // Class125
                               .creator = 0x82210C28, .name = 0x82015A40, .sort = 0x82015A2C});
GUEST_TYPE_GETTER(0x82210DC8, {.cache = 0x824FE41C, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 310,  // Class310
                               .creator = 0x82210D00, .name = 0x82015A70, .sort = 0x82015A58});
GUEST_TYPE_GETTER(0x822110F8, {.cache = 0x824FE654, .parent = AddressOf(guest::script::routine::Class343GetType), .id = 346,  // Class346
                               .creator = 0x82211068, .name = 0x82015AA0, .sort = 0x82015A84});
GUEST_TYPE_GETTER(0x82211318, {.cache = 0x824FE7BC, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 220,  // Class220
                               .creator = 0x822112B0, .name = 0x82015ACC, .sort = 0x82015ABC});
GUEST_TYPE_GETTER(0x822113F0, {.cache = 0x824FE7A4, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 329, .flags = 128,  // Class329
                               .creator = 0x82211388, .name = 0x82015B00, .sort = 0x82015AE4});
// No .flags is given here, although Class329 before it and Class193 after it both set 128. An
// omitted field falls back to its default and takes nothing from a neighbour, so the difference
// between these entries is real and should survive any tidying.
GUEST_TYPE_GETTER(0x822114C8, {.cache = 0x824FA7CC, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 0xFD70105E,  // ClassFD70105E
                               .creator = 0x82211460, .name = 0x82015B30, .sort = 0x82015B1C});
GUEST_TYPE_GETTER(0x822115A8, {.cache = 0x824FA834, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 193, .flags = 128,  // Class193
                               .creator = 0x82211540, .name = 0x82015B5C, .sort = 0x82015B44});
GUEST_TYPE_GETTER(0x82211680, {.cache = 0x824FE6BC, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 268, .flags = 128,  // Class268
                               .creator = 0x82211618, .name = 0x82015B98, .sort = 0x82015B74});
GUEST_TYPE_GETTER(0x82211840, {.cache = 0x824FE43C, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 335, .flags = 128,  // Class335
                               .creator = 0x822117D8, .name = 0x82015BF8, .sort = 0x82015BE4});
GUEST_TYPE_GETTER(0x82211918, {.cache = 0x824FE630, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 192, .flags = 128,  // Class192
                               .creator = 0x822118B0, .name = 0x82015C20, .sort = 0x82015C0C});
// Consecutive ids may differ in their flags: Class266 further up sets none, while Class267 here
// and Class268 above set 128. Check .flags for each id and not for a range of ids.
GUEST_TYPE_GETTER(0x82211B10, {.cache = 0x824FA784, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 267, .flags = 128,  // Class267
                               .creator = 0x82211AA8, .name = 0x82015C84, .sort = 0x82015C5C});
GUEST_TYPE_GETTER(0x82211CD8, {.cache = 0x824FDA18, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 768,  // Class768
                               .creator = 0x82211C70, .name = 0x82015CF8, .sort = 0x82015CD4});
GUEST_TYPE_GETTER(0x82211EB8, {.cache = 0x824FDA34, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 507,  // Class507
                               .creator = 0x82211E50, .name = 0x82015D64, .sort = 0x82015D4C});
GUEST_TYPE_GETTER(0x82211F90, {.cache = 0x824FA6E4, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 332,  // Class332
                               .creator = 0x82211F28, .name = 0x82015D98, .sort = 0x82015D7C});
// Amid a long run of ScriptOp entries this one names Class261 as its parent, and ClassB85311E8 two
// entries below does too. A blanket change to the parent of the surrounding lines must leave these
// two out.
GUEST_TYPE_GETTER(0x822120C0, {.cache = 0x824FE608, .parent = AddressOf(guest::script::keys::routine::Class261GetType), .id = 270,  // Class270
                               .creator = 0x82212058, .name = 0x82015DC8, .sort = 0x82015DB4});
GUEST_TYPE_GETTER(0x82212198, {.cache = 0x824FE714, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 472,  // Class472
                               .creator = 0x82212130, .name = 0x82015DFC, .sort = 0x82015DDC});
GUEST_TYPE_GETTER(0x822122C8, {.cache = 0x824FE3F0, .parent = AddressOf(guest::script::keys::routine::Class261GetType), .id = 0xB85311E8,  // ClassB85311E8
                               .creator = 0x82212260, .name = 0x82015E3C, .sort = 0x82015E1C});
// The leading zero changes nothing in the value, since 0x0B06E774 equals 0xB06E774, but it keeps
// the id at eight digits like the class name. Anything that builds such a name from the id has to
// pad to eight digits to find this class.
GUEST_TYPE_GETTER(0x822123A8, {.cache = 0x824FE7A0, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 0x0B06E774,  // Class0B06E774
                               .creator = 0x82212340, .name = 0x82015E64, .sort = 0x82015E4C});
GUEST_TYPE_GETTER(0x82212618, {.cache = 0x824FE2D8, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 283,  // Class283
                               .creator = 0x822125B0, .name = 0x82015FA8, .sort = 0x82015F8C});
GUEST_TYPE_GETTER(0x822127D8, {.cache = 0x824FDA10, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 0xA5802ED7,  // ClassA5802ED7
                               .creator = 0x82212770, .name = 0x8201603C, .sort = 0x8201601C});
GUEST_TYPE_GETTER(0x822128B8, {.cache = 0x824FE678, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 285,  // Class285
                               .creator = 0x82212850, .name = 0x8201607C, .sort = 0x8201605C});
GUEST_TYPE_GETTER(0x82212990, {.cache = 0x824FDA1C, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 205,  // Class205
                               .creator = 0x82212928, .name = 0x820160B0, .sort = 0x8201609C});
GUEST_TYPE_GETTER(0x82212A68, {.cache = 0x824FE618, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 308,  // Class308
                               .creator = 0x82212A00, .name = 0x820160D4, .sort = 0x820160C4});
GUEST_TYPE_GETTER(0x82212B40, {.cache = 0x824FE700, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 224,  // Class224
                               .creator = 0x82212AD8, .name = 0x820160F8, .sort = 0x820160E8});
GUEST_TYPE_GETTER(0x82212C18, {.cache = 0x824FE60C, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 448,  // Class448
                               .creator = 0x82212BB0, .name = 0x8201611C, .sort = 0x82016108});
GUEST_TYPE_GETTER(0x82212CF0, {.cache = 0x824FE494, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 796,  // Class796
                               .creator = 0x82212C88, .name = 0x82016140, .sort = 0x82016130});
GUEST_TYPE_GETTER(0x82212FA0, {.cache = 0x824FE68C, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 714,  // Class714
                               .creator = 0x82212F38, .name = 0x82016160, .sort = 0x82016154});

// The fourth block of node and op classes.
GUEST_TYPE_GETTER(0x82213228, {.cache = 0x824FE4B0, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 113,  // Class113
                               .creator = 0x822131C0, .name = 0x820161A4, .sort = 0x820161A0});
// From here many creators are given through AddressOf and a symbol of
// guest::script::classes::routine. The field receives an address either way, but a symbol that is
// renamed or removed stops the build, while an outdated number passes unnoticed.
GUEST_TYPE_GETTER(0x82213860, {.cache = 0x824FE70C, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 586,  // Class586
                               .creator = AddressOf(guest::script::classes::routine::Class586Create), .name = 0x820161F4, .sort = 0x820161E8});
GUEST_TYPE_GETTER(0x82213980, {.cache = 0x824FE42C, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 167,  // Class167
                               .creator = AddressOf(guest::script::classes::routine::Class167Create), .name = 0x82016218, .sort = 0x82016204});
GUEST_TYPE_GETTER(0x82214078, {.cache = 0x824FE6D4, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 251,  // Class251
                               .creator = AddressOf(guest::script::classes::routine::Class251Create), .name = 0x82016264, .sort = 0x82016250});
GUEST_TYPE_GETTER(0x822143D0, {.cache = 0x824FA6C8, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 353,  // Class353
                               .creator = AddressOf(guest::script::classes::routine::Class353Create), .name = 0x82016294, .sort = 0x8201628C});
GUEST_TYPE_GETTER(0x822144A8, {.cache = 0x824FE344, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 0xC9895DEF,  // ClassC9895DEF
                               .creator = AddressOf(guest::script::classes::routine::ClassC9895DEFCreate), .name = 0x820162B0, .sort = 0x820162A0});
GUEST_TYPE_GETTER(0x82214B28, {.cache = 0x824FA754, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 550,  // Class550
                               .creator = AddressOf(guest::script::classes::routine::Class550Create), .name = 0x8201630C, .sort = 0x820162FC});
// The .flags field stands on the second line here but still comes between .id and .creator, as the
// initializer order requires. A search that expects flags beside the id misses this entry. The
// getter at 0x821EF780 also lies well below its neighbours' addresses.
GUEST_TYPE_GETTER(0x821EF780, {.cache = 0x824FE414, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 201,  // Class201
                               .flags = 128, .creator = 0x821EF718, .name = 0x82013398, .sort = 0x82010460});
// The parent getter belongs to guest::objects::routine, the one place in this list that needs the
// objects header. The chain therefore leaves the script classes at once: Class771 registers under
// Class762. Its sort address, 0x82005AF4, is again far from its name.
GUEST_TYPE_GETTER(0x821F3C18, {.cache = 0x824FA7D4, .parent = AddressOf(guest::objects::routine::Class762GetType), .id = 771,  // Class771
                               .creator = 0x821F3BB0, .name = 0x82013920, .sort = 0x82005AF4});
GUEST_TYPE_GETTER(0x822156A8, {.cache = 0x824FA778, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 455,  // Class455
                               .creator = 0x82215630, .name = 0x820163AC, .sort = 0x8201639C});
GUEST_TYPE_GETTER(0x82215780, {.cache = 0x824FE2AC, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 212,  // Class212
                               .creator = 0x82215718, .name = 0x820163D0, .sort = 0x820163C0});
GUEST_TYPE_GETTER(0x82215AE8, {.cache = 0x824FE7DC, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 229,  // Class229
                               .creator = AddressOf(guest::script::classes::routine::Class229Create), .name = 0x82016470, .sort = 0x8201645C});
GUEST_TYPE_GETTER(0x82215C28, {.cache = 0x824FA7D8, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 213,  // Class213
                               .creator = AddressOf(guest::script::classes::routine::Class213Create), .name = 0x8201649C, .sort = 0x82016484});
GUEST_TYPE_GETTER(0x82215D00, {.cache = 0x824FE2DC, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 274,  // Class274
                               .creator = AddressOf(guest::script::classes::routine::Class274Create), .name = 0x820164D0, .sort = 0x820164B4});
GUEST_TYPE_GETTER(0x82215EB8, {.cache = 0x824FA838, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 211,  // Class211
                               .creator = AddressOf(guest::script::classes::routine::Class211Create), .name = 0x82016514, .sort = 0x820164FC});
// Number and symbol creators are mixed in this block: Class344 gives 0x82215F28 while the entries
// on both sides use AddressOf. A tool or edit that collects creators has to accept both spellings.
GUEST_TYPE_GETTER(0x82215FF8, {.cache = 0x824FA798, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 344,  // Class344
                               .creator = 0x82215F28, .name = 0x82016540, .sort = 0x8201652C});
GUEST_TYPE_GETTER(0x822160D0, {.cache = 0x824FE330, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 590,  // Class590
                               .creator = AddressOf(guest::script::classes::routine::Class590Create), .name = 0x82016568, .sort = 0x82016554});
GUEST_TYPE_GETTER(0x822162E8, {.cache = 0x824FDA44, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 228,  // Class228
                               .creator = AddressOf(guest::script::classes::routine::Class228Create), .name = 0x820165D0, .sort = 0x820165C0});
// Class271, Class519 and, a few entries on, Class272 register under ScriptNodeB, while Class164,
// Class227 and Class364 between them use ScriptNode. Class271 and Class272 are neighbours by id
// but not in the list.
GUEST_TYPE_GETTER(0x822163C0, {.cache = 0x824FE404, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 271,  // Class271
                               .creator = AddressOf(guest::script::classes::routine::Class271Create), .name = 0x82016608, .sort = 0x820165E4});
GUEST_TYPE_GETTER(0x82216498, {.cache = 0x824FE3A0, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 519,  // Class519
                               .creator = AddressOf(guest::script::classes::routine::Class519Create), .name = 0x82016664, .sort = 0x8201663C});
// The cell 0x824FA46C is the lowest in this list, well below the next one, Class353's 0x824FA6C8,
// and the highest is Class342's 0x824FE82C. The cells are separate words with wide gaps, so they
// must not be cleared or walked as one continuous table.
GUEST_TYPE_GETTER(0x822165F0, {.cache = 0x824FA46C, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 164,  // Class164
                               .creator = AddressOf(guest::script::classes::routine::Class164Create), .name = 0x820166A4, .sort = 0x8201668C});
GUEST_TYPE_GETTER(0x822166C8, {.cache = 0x824FE75C, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 227,  // Class227
                               .creator = AddressOf(guest::script::classes::routine::Class227Create), .name = 0x820166D8, .sort = 0x820166C0});
GUEST_TYPE_GETTER(0x822167A0, {.cache = 0x824FE5F8, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 364,  // Class364
                               .creator = AddressOf(guest::script::classes::routine::Class364Create), .name = 0x82016704, .sort = 0x820166F0});
GUEST_TYPE_GETTER(0x82216878, {.cache = 0x824FE490, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 272,  // Class272
                               .creator = AddressOf(guest::script::classes::routine::Class272Create), .name = 0x82016730, .sort = 0x8201671C});
GUEST_TYPE_GETTER(0x82216B88, {.cache = 0x824FE690, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 311,  // Class311
                               .creator = 0x82216AB0, .name = 0x8201679C, .sort = 0x8201678C});
GUEST_TYPE_GETTER(0x822171E8, {.cache = 0x824FA6F8, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 456,  // Class456
                               .creator = 0x82217180, .name = 0x820167D0, .sort = 0x820167B0});
GUEST_TYPE_GETTER(0x82217688, {.cache = 0x824FE7F0, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 709,  // Class709
                               .creator = 0x822175B0, .name = 0x82016848, .sort = 0x82016838});
GUEST_TYPE_GETTER(0x82217798, {.cache = 0x824FE764, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 520,  // Class520
                               .creator = 0x822176F8, .name = 0x82016868, .sort = 0x8201685C});
// Class417 uses ScriptNodeB between two entries that use ScriptNode, Class520 and Class527. As
// before, the parent belongs to the single entry and not to the run it stands in.
GUEST_TYPE_GETTER(0x82217870, {.cache = 0x824FE78C, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 417,  // Class417
                               .creator = 0x82217808, .name = 0x820168A0, .sort = 0x82016878});
GUEST_TYPE_GETTER(0x82217988, {.cache = 0x824FE6E8, .parent = AddressOf(guest::script::routine::ScriptNodeGetType), .id = 527,  // Class527
                               .creator = 0x822178E0, .name = 0x820168D4, .sort = 0x820168C4});
GUEST_TYPE_GETTER(0x822180A0, {.cache = 0x824FDA20, .parent = AddressOf(guest::script::routine::ScriptNodeBGetType), .id = 219,  // Class219
                               .creator = 0x82217FD0, .name = 0x82016910, .sort = 0x820168E8});
// The element getter is qualified from the global namespace with a leading ::, so lookup cannot
// stop at a nearer scope. The other entries begin with guest:: and find it through the enclosing
// corvale namespace; both spellings end below corvale::guest.
GUEST_COMPANION_TYPE_GETTER(0x8221AA60, {.cache = 0x824FA848, .element = AddressOf(::corvale::guest::script::elements::routine::Class221GetType), .id = 222,  // Class222
                                         .creator = 0x8221A9F8, .name = 0x820169B4, .uncached_without_element = true});
GUEST_COMPANION_TYPE_GETTER(0x8221ABE0, {.cache = 0x824FE79C, .element = AddressOf(guest::script::classes::routine::Class461GetType), .id = 462,  // Class462
                                         .creator = 0x8221AB78, .name = 0x82016A0C, .uncached_without_element = true});
// Class173 is the parent of this class and of Class493 near the end of the list. Whichever of the
// two is requested first needs Class173's record, and the other then shares that same record.
GUEST_TYPE_GETTER(0x8221AF40, {.cache = 0x824FE77C, .parent = AddressOf(guest::script::routine::Class173GetType), .id = 175,  // Class175
                               .creator = 0x8221AEC8, .name = 0x82016B00, .sort = 0x82016AF4});
GUEST_TYPE_GETTER(0x8221B040, {.cache = 0x824FE35C, .parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 135,  // Class135
                               .creator = 0x8221AFB0, .name = 0x82016B14, .sort = 0x82016B0C});
// Class8065089C is the parent of two classes in this list, this one and Class8942980C further
// down. The parent is given by symbol in both, so renaming its getter has to touch both places.
GUEST_TYPE_GETTER(0x8221B2C8, {.cache = 0x824FA6D4, .parent = AddressOf(guest::script::routine::Class8065089CGetType), .id = 0x33D8C4B1,  // Class33D8C4B1
                               .creator = 0x8221B248, .name = 0x82016B7C, .sort = 0x82016B58});
// Both words are borrowed from Class355: word_a 0x82014E9C and word_b 0x82014E8C, while the name
// and sort addresses are this class's own. The parent and flags differ too, CoreClassB and 1
// against SharedBase and none, so equal words do not make the two interchangeable.
GUEST_TYPE_GETTER(0x8221B628, {.cache = 0x824FDA60, .parent = AddressOf(guest::core::routine::CoreClassBGetType), .id = 363, .flags = 1,  // Class363
                               .creator = 0x8221B5C0, .name = 0x82016BC8, .sort = 0x82016BB4,
                               .word_a = 0x82014E9C, .word_b = 0x82014E8C});
// Class399 has the same parent and flags as Class363 above but brings its own words, 0x82016BF0
// and 0x82016BDC. The words therefore cannot be moved into something common to CoreClassB's
// children.
GUEST_TYPE_GETTER(0x8221B708, {.cache = 0x824FE6A0, .parent = AddressOf(guest::core::routine::CoreClassBGetType), .id = 399, .flags = 1,  // Class399
                               .creator = 0x8221B6A0, .name = 0x82016C00, .sort = 0x82016BE0,
                               .word_a = 0x82016BF0, .word_b = 0x82016BDC});
// The two words do not depend on flags: Class155 gives both and no .flags, as Class355 does, while
// Class712 below has the same parent and sets 5. Do not add flags here just to match the
// neighbour.
GUEST_TYPE_GETTER(0x8221C5D0, {.cache = 0x824FE63C, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 155,  // Class155
                               .creator = 0x8221C568, .name = 0x82016CD4, .sort = 0x82016CC0,
                               .word_a = 0x82016CC8, .word_b = 0x82016CBC});
GUEST_TYPE_GETTER(0x8221D5C0, {.cache = 0x824FE7FC, .parent = AddressOf(guest::core::routine::SharedBaseGetType), .id = 712, .flags = 5,  // Class712
                               .creator = 0x8221D558, .name = 0x82016D04, .sort = 0x82016CE4,
                               .word_a = 0x82016CF4, .word_b = 0x82016CE0});
// The parent is the bare address 0x821718C0, so neither the compiler nor a symbol search ties it
// to a class. It has to be a getter like any other .parent value, not a creator or a cached
// record.
GUEST_TYPE_GETTER(0x8221D6A0, {.cache = 0x824FDA30, .parent = 0x821718C0, .id = 718,  // Class718
                               .creator = 0x8221D638, .name = 0x82016D24, .sort = 0x82016D14});
// This is the third child of ClassC3E82354, far away from the other two, Class9313D8A8 and
// ClassE51B89D2. A search for 0x82203088 finds all of them together with the parent's own entry.
GUEST_TYPE_GETTER(0x8221F6E0, {.cache = 0x824FA804, .parent = 0x82203088, .id = 0x4FDAC398,  // Class4FDAC398
                               .creator = 0x8221F678, .name = 0x82016EA8, .sort = 0x82016E8C});
GUEST_TYPE_GETTER(0x82221D70, {.cache = 0x824FE3CC, .parent = AddressOf(guest::script::routine::ScriptOpGetType), .id = 780, .flags = 128,  // Class780
                               .creator = 0x82221CD8, .name = 0x82016F24, .sort = 0x82016F14});
// The element Class182 is registered above as a SharedBase class with its own words and flags. The
// companion repeats none of these and gives just its own id, creator and name, so changes to the
// element's fields are made there and not here.
GUEST_COMPANION_TYPE_GETTER(0x822257E8, {.cache = 0x824FE7B8, .element = AddressOf(guest::script::routine::Class182GetType), .id = 183,  // Class183
                                         .creator = 0x82225780, .name = 0x82017084, .uncached_without_element = true});
// The element 0x82203618 is the getter of Class355 above, written as a number. The ids, 360 and
// 355, do not reveal the pairing, so this address is what identifies it.
GUEST_COMPANION_TYPE_GETTER(0x82225910, {.cache = 0x824FE5F4, .element = 0x82203618, .id = 360,  // Class360
                                         .creator = 0x822258A8, .name = 0x82017098, .uncached_without_element = true});
// Here 0x822036F8 stands for Class521's getter. It differs from the element of Class360 above by
// only 0xE0, and confusing the two would tie this companion to Class355 instead.
GUEST_COMPANION_TYPE_GETTER(0x82225B18, {.cache = 0x824FE7AC, .element = 0x822036F8, .id = 522,  // Class522
                                         .creator = 0x82225AB0, .name = 0x820170C4, .uncached_without_element = true});
GUEST_TYPE_GETTER(0x82225E20, {.cache = 0x824FE418, .parent = AddressOf(guest::script::routine::Class8065089CGetType), .id = 0x8942980C,  // Class8942980C
                               .creator = 0x82225DB8, .name = 0x82017150, .sort = 0x82017134});
// Class179 is a third direct parent, after SharedBase and CoreClassB, whose child in this list
// gives word_a and word_b. The order in memory is the familiar one: word_b 0x82017168, sort
// 0x8201716C, word_a 0x82017174, name 0x8201717C.
GUEST_TYPE_GETTER(0x82226028, {.cache = 0x824FE72C, .parent = AddressOf(guest::script::routine::Class179GetType), .id = 102, .flags = 1,  // Class102
                               .creator = 0x82225FC0, .name = 0x8201717C, .sort = 0x8201716C,
                               .word_a = 0x82017174, .word_b = 0x82017168});
GUEST_TYPE_GETTER(0x82226298, {.cache = 0x824FE76C, .parent = AddressOf(guest::script::routine::Class173GetType), .id = 493,  // Class493
                               .creator = 0x82226220, .name = 0x820171AC, .sort = 0x820171A0});
GUEST_TYPE_GETTER(0x822264B0, {.cache = 0x824FE270, .parent = AddressOf(guest::script::routine::Class217GetType), .id = 218,  // Class218
                               .creator = 0x82226408, .name = 0x820171D0, .sort = 0x820171B8});

// The parent 0x8220A6C8 is ClassEF7F8415's getter. If this getter is the first of the three to
// run, the whole chain has to be in place before its own record can be: BaseClassA, then
// ClassEF7F8415, then Class7F6D0448. Afterwards each answers from its own cell.
GUEST_TYPE_GETTER(0x8221FA10, {.cache = 0x824FE3E0, .parent = 0x8220A6C8, .id = 0x7F6D0448,  // Class7F6D0448
                               .creator = 0x8221F988, .name = 0x82016EFC, .sort = 0x82016EE4});
// The element 0x822072F0 is Class715's getter. This pair has consecutive ids, 715 and 716, but as
// with the other companions it is the address that connects them.
GUEST_COMPANION_TYPE_GETTER(0x82225C98, {.cache = 0x824FE2F0, .element = 0x822072F0, .id = 716,  // Class716
                                         .creator = 0x82225C30, .name = 0x82017124, .uncached_without_element = true});

// The sort address 0x82008200 lies far below the name at 0x82016320, so it must be kept as given.
// FamilyF11Base is named as a parent nowhere else in this list, and the getter's address,
// 0x82215048, falls between those of Class550 and Class455 in the fourth block.
GUEST_TYPE_GETTER(0x82215048, {.cache = 0x824FE658, .parent = AddressOf(guest::script::routine::FamilyF11BaseGetType), .id = 470,  // Class470
                               .creator = 0x82214FE0, .name = 0x82016320, .sort = 0x82008200});

}  // namespace corvale::guest::script::classes
