// The object model's class rows, each called through its guest address:
// type getters and companions over a recording registry, checked casts,
// type virtuals and creators over fakes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/kit/testing/creator_rows.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/model/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/classes/title_data.h"
#include "guest/script/classes/classes.h"
#include "guest/objects/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::classes {
namespace {

using guest::testing::FakeFunction;

// Checks tables of class facts against the guest routines that carry them out. A getter registers
// its class once and caches the type; a cast asks that getter and then IsKindOf; a type virtual
// passes its getter's answer on; a creator takes a block from the heap's arena and fills it,
// itself or through a constructor. Routines below the one under test are replaced by fakes that
// answer set values or write their arguments to the journal, so the journal has to be cleared
// before a run whose lines are compared. Later tests read new objects word by word over a fill
// pattern, which shows the bytes a creator leaves alone.
template <typename R>
constexpr u32 A(const R& routine) {
  return AddressOf(routine);
}

// One class as its getter registers it. The fields are in the order the rows are written, which is
// not the order RegisterType takes them: there name and second come first, then id, the parent's
// type, creator, word_a, word_b and flags. The parent field is the address of the parent's getter,
// while the registry receives the type that getter answers. Rows are filled by position and nearly
// all the fields are u32 addresses, so two swapped values still compile and show up only as a
// failed comparison.
struct GetterCase {
  u32 getter, cache, parent, id, flags, creator, name, second, word_a, word_b;
};
// Two getters listed here, 0x82203088 and 0x8220A6C8, are also the parents of later rows. Keep a
// parent's row above its children's: running a child puts a fake at the parent's address, and the
// parent's own row is meant to reach the real getter. Class185 is registered with creator 0. The
// number or hexadecimal value in a row's trailing comment is the id in its fourth column.
const GetterCase kGetters[] = {
    {A(guest::script::routine::Class479GetType), 0x824FA740, A(guest::script::routine::ScriptOpGetType), 479, 0, 0x821AB670, 0x8200E2C0, 0x8200E2B4, 0, 0},  // Class479
    {0x821AC440, 0x824FE724, A(guest::script::routine::FamilyF12BaseGetType), 242, 0, 0x821AC3A0, 0x8200E368, 0x8200E350, 0, 0},  // Class242
    {0x8217B878, 0x824FE2A4, A(guest::core::routine::CoreClassAGetType), 495, 0, 0x8217B7F8, 0x8200AA8C, 0x8200AA78, 0, 0},  // Class495
    {0x8217BD78, 0x824FE614, A(guest::core::routine::CoreClassAGetType), 437, 0, 0x8217BCF8, 0x8200AAB8, 0x8200AAA0, 0, 0},  // Class437
    {0x821B3420, 0x824FE5C0, A(guest::script::routine::ScriptOpGetType), 0x971FC82D, 0, 0x821B3388, 0x8200EBC8, 0x8200EBBC, 0, 0},  // Class971FC82D
    {0x821B6E60, 0x824FE3F8, A(guest::script::routine::ScriptOpGetType), 648, 0, 0x821B6DE0, 0x8200F1B8, 0x8200F1A8, 0, 0},  // Class648
    {0x82178368, 0x824FE694, A(guest::script::routine::ScriptUnaryNodeBGetType), 370, 0, 0x821782F0, 0x8200A7D4, 0x8200A7C4, 0, 0},  // Class370
    {0x8219A108, 0x824FE340, A(guest::script::routine::FamilyF8BaseGetType), 0xAC34E4D9, 0, 0x8219A088, 0x8200D1E0, 0x8200D1C4, 0, 0},  // ClassAC34E4D9
    {0x8219A6D8, 0x824FE438, A(guest::core::routine::CoreObjectGetType), 0xB1D5EE4C, 0, 0x8219A648, 0x8200D330, 0x8200D328, 0, 0},  // ClassB1D5EE4C
    {0x8219B020, 0x824FE32C, A(guest::core::routine::CoreObjectGetType), 276, 0, 0x8219AF98, 0x8200D3CC, 0x8200D3AC, 0, 0},  // Class276
    {0x8219D2C0, 0x824FE7A8, A(guest::core::routine::RootObjectGetType), 161, 0, 0x8219D230, 0x8200D5FC, 0x8200D5E8, 0, 0},  // Class161
    {0x8219FD38, 0x824FE680, A(guest::script::routine::ScriptUnaryNodeGetType), 425, 0, 0x8219FCC0, 0x8200DBF4, 0x8200DBE0, 0, 0},  // Class425
    {0x821A0150, 0x824FE684, A(guest::script::routine::ScriptUnaryNodeBGetType), 388, 0, 0x821A00C8, 0x8200DC64, 0x8200DC58, 0, 0},  // Class388
    {0x821A0338, 0x824FA840, A(guest::script::routine::ScriptUnaryNodeGetType), 293, 0, 0x821A02B0, 0x8200DCAC, 0x8200DC98, 0, 0},  // Class293
    {0x821A59D8, 0x824FA790, A(guest::script::routine::ScriptUnaryNodeBGetType), 233, 0, 0x821A5958, 0x8200DED8, 0x8200DEC0, 0, 0},  // Class233
    {0x821AAE68, 0x824FE2F8, A(guest::script::routine::ScriptUnaryNodeGetType), 163, 0, 0x821AADE8, 0x8200E1E4, 0x8200E1DC, 0, 0},  // Class163
    {0x821826D8, 0x824FE774, A(guest::script::routine::FamilyF12BaseGetType), 185, 0, 0, 0x8200AD78, 0x8200AD64, 0, 0},  // Class185
    {0x821AD498, 0x824FE300, A(guest::script::routine::ScriptOpGetType), 178, 0, 0x821AD3F0, 0x8200E55C, 0x8200E550, 0, 0},  // Class178
    {0x821AD8A0, 0x824FE798, A(guest::script::routine::ScriptOpGetType), 180, 0, 0x821AD810, 0x8200E578, 0x8200E568, 0, 0},  // Class180
    {0x821ADCA0, 0x824FE6C0, A(guest::script::routine::ScriptOpGetType), 454, 0, 0x821ADC18, 0x8200E62C, 0x8200E614, 0, 0},  // Class454
    {0x821ADF90, 0x824FE710, A(guest::script::routine::ScriptOpGetType), 385, 0, 0x821ADF00, 0x8200E678, 0x8200E668, 0, 0},  // Class385
    {0x821AE970, 0x824FA814, A(guest::script::routine::ScriptOpGetType), 459, 0, 0x821AE8E8, 0x8200E6D0, 0x8200E6B8, 0, 0},  // Class459
    {0x821AE410, 0x824FE400, A(guest::script::routine::ScriptOpGetType), 291, 0, 0x821AE378, 0x8200E6A0, 0x8200E684, 0, 0},  // Class291
    {0x821AEF28, 0x824FE2D4, A(guest::script::routine::ScriptOpGetType), 424, 0, 0x821AEEA0, 0x8200E76C, 0x8200E758, 0, 0},  // Class424
    {0x821B6F58, 0x824FE3B8, A(guest::script::routine::ScriptOpGetType), 169, 0, 0x821B6ED0, 0x8200F1D8, 0x8200F1C4, 0, 0},  // Class169
    {0x821D4078, 0x824FE45C, A(guest::script::routine::FamilyF6BaseGetType), 0x55D40D7C, 0, 0x821D4010, 0x820113B8, 0x820113A0, 0, 0},  // Class55D40D7C
    {0x821DBB78, 0x824FE664, A(guest::script::routine::FamilyF7BaseGetType), 262, 0, 0x821DBAF0, 0x82011D54, 0x82011D30, 0, 0},  // Class262
    {0x821DC1C8, 0x824FE3E8, A(guest::script::routine::Class185GetType), 187, 0, 0x821DC108, 0x82011E1C, 0x82011E08, 0, 0},  // Class187
    {0x821E3E90, 0x824FDA00, A(guest::script::routine::FamilyF7BaseGetType), 0x48F2775F, 0, 0x821E3E08, 0x8201294C, 0x82012924, 0, 0},  // Class48F2775F
    {0x821F5B20, 0x824FE7C0, A(guest::script::routine::FamilyF6BaseGetType), 306, 0, 0x821F5A68, 0x820139A8, 0x82013994, 0, 0},  // Class306
    {0x821F4998, 0x824FA72C, A(guest::script::routine::FamilyF11BaseGetType), 225, 0, 0x821F48D8, 0x8201397C, 0x82013974, 0, 0},  // Class225
    {0x821F5D30, 0x824FE5DC, A(guest::script::routine::FamilyF6BaseGetType), 518, 0, 0x821F5C80, 0x820139E0, 0x820139C0, 0, 0},  // Class518
    {0x821FC528, 0x824FE428, A(guest::script::routine::ScriptNodeGetType), 341, 0, 0x821FC488, 0x820145E4, 0x82000F70, 0, 0},  // Class341
    {0x821FC648, 0x824FE498, A(guest::script::routine::ScriptNodeGetType), 41796, 0, 0x821FC5A8, 0x8201460C, 0x820145FC, 0, 0},  // Class41796
    {0x821FC7A8, 0x824FA7A0, A(guest::script::routine::ScriptNodeBGetType), 436, 0, 0x821FC700, 0x82014630, 0x82014620, 0, 0},  // Class436
    {0x821FD018, 0x824FE394, A(guest::script::routine::ScriptNodeGetType), 307, 0, 0x821FCF70, 0x82014710, 0x820146FC, 0, 0},  // Class307
    {0x821FD130, 0x824FA6EC, A(guest::script::routine::ScriptNodeGetType), 320, 0, 0x821FD088, 0x8201473C, 0x82014728, 0, 0},  // Class320
    {0x821FE370, 0x824FE488, A(guest::script::routine::ScriptNodeBGetType), 536, 0, 0x821FE2C8, 0x82014990, 0x82014984, 0, 0},  // Class536
    {0x821FE538, 0x824FDA5C, A(guest::script::routine::ScriptNodeGetType), 584, 0, 0x821FE490, 0x820149AC, 0x820149A0, 0, 0},  // Class584
    {0x821FE770, 0x824FE644, A(guest::script::routine::ScriptNodeBGetType), 144, 0, 0x821FE6B8, 0x820149C8, 0x820149BC, 0, 0},  // Class144
    {0x821FE898, 0x824FE390, A(guest::script::routine::ScriptNodeBGetType), 147, 0, 0x821FE7E0, 0x820149E4, 0x820149D8, 0, 0},  // Class147
    {0x821FE9C0, 0x824FE248, A(guest::script::routine::ScriptNodeBGetType), 0x22AFBA7E, 0, 0x821FE908, 0x82014A00, 0x820149F4, 0, 0},  // Class22AFBA7E
    {0x821FEAF8, 0x824FE3D4, A(guest::script::routine::ScriptNodeGetType), 497, 0, 0x821FEA38, 0x82014A24, 0x82014A10, 0, 0},  // Class497
    {0x821FECD8, 0x824FE6A4, A(guest::script::routine::ScriptNodeGetType), 0x50C2D799, 0, 0x821FEC20, 0x82014A48, 0x82014A38, 0, 0},  // Class50C2D799
    {0x821FEE08, 0x824FE48C, A(guest::script::routine::ScriptNodeBGetType), 149, 0, 0x821FED50, 0x82014A68, 0x82014A5C, 0, 0},  // Class149
    {0x821FEF30, 0x824FE6D8, A(guest::script::routine::ScriptNodeBGetType), 145, 0, 0x821FEE78, 0x82014A84, 0x82014A78, 0, 0},  // Class145
    {0x821FF150, 0x824FA858, A(guest::script::routine::ScriptNodeBGetType), 735, 0, 0x821FF0E8, 0x82014A94, 0x82008CC0, 0, 0},  // Class735
    {0x821FF280, 0x824FE44C, A(guest::script::routine::ScriptNodeBGetType), 0xE180F55C, 0, 0x821FF1C0, 0x82014AB0, 0x82014AA4, 0, 0},  // ClassE180F55C
    {0x821FF3B0, 0x824FE30C, A(guest::script::routine::ScriptNodeBGetType), 146, 0, 0x821FF2F8, 0x82014AC8, 0x82014AC0, 0, 0},  // Class146
    {0x821FF618, 0x824FE600, A(guest::script::routine::ScriptNodeBGetType), 151, 0, 0x821FF550, 0x82014AE4, 0x82014AD4, 0, 0},  // Class151
    {0x821FF898, 0x824FE670, A(guest::script::routine::ScriptNodeBGetType), 0x46AA2537, 0, 0x821FF830, 0x82014B04, 0x82014AF4, 0, 0},  // Class46AA2537
    {0x821FF978, 0x824FA724, A(guest::script::routine::ScriptNodeBGetType), 152, 0, 0x821FF910, 0x82014B24, 0x82014B18, 0, 0},  // Class152
    {0x821FFAA0, 0x824FE6EC, A(guest::script::routine::ScriptNodeBGetType), 148, 0, 0x821FF9E8, 0x82014B3C, 0x82014B30, 0, 0},  // Class148
    {0x82203088, 0x824FE458, A(guest::script::routine::BaseClassAGetType), 0xC3E82354, 0, 0x82203020, 0x82014DE0, 0x82014DCC, 0, 0},  // ClassC3E82354
    {A(guest::script::routine::Class8CCAB06DGetType), 0x824FE5E0, A(guest::script::routine::BaseClassAGetType), 0x8CCAB06D, 0, 0x822032C8, 0x82014E4C, 0x82014E30, 0, 0},  // Class8CCAB06D
    {0x82203490, 0x824FA76C, A(guest::core::routine::RootObjectGetType), 356, 0, 0x82203428, 0x82014E78, 0x82014E68, 0, 0},  // Class356
    {0x82203618, 0x824FE704, A(guest::core::routine::SharedBaseGetType), 355, 0, 0x822035B0, 0x82014EA8, 0x82014E90, 0x82014E9C, 0x82014E8C},  // Class355
    {0x822036F8, 0x824FE358, A(guest::core::routine::SharedBaseGetType), 521, 1, 0x82203690, 0x82014ECC, 0x82014EB8, 0x82014E9C, 0x82014EB4},  // Class521
    {0x82203848, 0x824FE828, A(guest::core::routine::RootObjectGetType), 238, 0, 0x822037E0, 0x82014EEC, 0x82014EE0, 0, 0},  // Class238
    {0x82203C10, 0x824FA714, A(guest::script::routine::Class217GetType), 209, 0, 0x82203B70, 0x82014F08, 0x82014EF8, 0, 0},  // Class209
    {0x82203D30, 0x824FE730, A(guest::core::routine::SharedBaseGetType), 182, 5, 0x82203CC8, 0x82014F3C, 0x82014F1C, 0x82014F2C, 0x82014F18},  // Class182
    {0x82203FB8, 0x824FDA3C, A(guest::script::routine::MultiBaseElementGetType), 301, 0, 0x82203F00, 0x82014F5C, 0x82014F4C, 0, 0},  // Class301
    {0x82204090, 0x824FE620, A(guest::script::routine::ScriptNodeGetType), 137, 0, 0x82204028, 0x82014F80, 0x82014F6C, 0, 0},  // Class137
    {0x82204D20, 0x824FE6CC, A(guest::core::routine::RootObjectGetType), 166, 0, 0x82204CB8, 0x82014FAC, 0x82014F9C, 0, 0},  // Class166
    {0x82205770, 0x824FA7AC, A(guest::script::routine::MultiBaseElementGetType), 333, 0, 0x822056E8, 0x82015018, 0x82015008, 0, 0},  // Class333
    {0x82205948, 0x824FE274, A(guest::script::routine::MultiBaseElementGetType), 533, 0, 0x822058B8, 0x82015038, 0x82015028, 0, 0},  // Class533
    {0x82205CF0, 0x824FA824, A(guest::script::routine::FamilyF13BaseGetType), 578, 0, 0x82205C78, 0x82015058, 0x82015048, 0, 0},  // Class578
    {0x82205E40, 0x824FE430, A(guest::script::routine::FamilyF13BaseGetType), 579, 0, 0x82205DC8, 0x82015080, 0x8201506C, 0, 0},  // Class579
    {0x82205F30, 0x824FA6DC, A(guest::script::routine::FamilyF13BaseGetType), 580, 0, 0x82205EB8, 0x820150A8, 0x82015094, 0, 0},  // Class580
    {0x82206210, 0x824FE6AC, A(guest::core::routine::SharedBaseGetType), 534, 5, 0x822061A8, 0x82015148, 0x82015128, 0x82015138, 0x82015124},  // Class534
    {0x82206398, 0x824FE674, A(guest::script::routine::MultiBaseElementGetType), 303, 0, 0x82206310, 0x82015168, 0x82015158, 0, 0},  // Class303
    {0x82206490, 0x824FA828, A(guest::script::routine::MultiBaseElementGetType), 302, 0, 0x82206408, 0x82015188, 0x82015178, 0, 0},  // Class302
    {0x82206E18, 0x824FE3F4, A(guest::core::routine::CoreClassAGetType), 515, 0, 0x82206D90, 0x820151DC, 0x820151C8, 0, 0},  // Class515
    {0x822072F0, 0x824FA79C, A(guest::core::routine::SharedBaseGetType), 715, 5, 0x82207288, 0x8201521C, 0x82015208, 0x82015210, 0x82015204},  // Class715
    {0x822091C0, 0x824FE368, A(guest::script::routine::ScriptUnaryNodeGetType), 379, 0, 0x82209118, 0x820152EC, 0x820152D8, 0, 0},  // Class379
    {0x8220A6C8, 0x824FE388, A(guest::script::routine::BaseClassAGetType), 0xEF7F8415, 0, 0x8220A660, 0x82015464, 0x82015450, 0, 0},  // ClassEF7F8415
    {0x8220B888, 0x824FE64C, 0x82203088, 0x9313D8A8, 0, 0x8220B820, 0x820155AC, 0x82015598, 0, 0},  // Class9313D8A8
    {0x8220C000, 0x824FA794, 0x82203088, 0xE51B89D2, 0, 0x8220BF98, 0x820155D8, 0x820155C0, 0, 0},  // ClassE51B89D2
    {0x8220D0D0, 0x824FE398, A(guest::script::routine::MultiBaseElementGetType), 549, 0, 0x8220D048, 0x82015600, 0x820155F0, 0, 0},  // Class549
    {0x8220E110, 0x824FE81C, A(guest::script::routine::Class591GetType), 593, 0, 0x8220E0A8, 0x820156B4, 0x8201569C, 0, 0},  // Class593
    {0x8220E1E8, 0x824FE288, A(guest::script::routine::Class591GetType), 594, 0, 0x8220E180, 0x820156EC, 0x820156CC, 0, 0},  // Class594
    {0x8220E2C0, 0x824FE444, A(guest::script::routine::Class591GetType), 592, 0, 0x8220E258, 0x82015724, 0x8201570C, 0, 0},  // Class592
    {0x8220E398, 0x824FE27C, A(guest::script::routine::ScriptOpGetType), 589, 0, 0x8220E330, 0x82015748, 0x8201573C, 0, 0},  // Class589
    {0x8220E7C8, 0x824FE2B0, A(guest::script::routine::ScriptOpGetType), 195, 0, 0x8220E760, 0x82015768, 0x82015758, 0, 0},  // Class195
    {0x8220E8E8, 0x824FE688, A(guest::script::routine::ScriptOpGetType), 266, 0, 0x8220E880, 0x820157A0, 0x8201577C, 0, 0},  // Class266
    {0x8220E9C0, 0x824FE2FC, A(guest::script::routine::ScriptOpGetType), 450, 0, 0x8220E958, 0x820157DC, 0x820157C4, 0, 0},  // Class450
    {0x8220EB38, 0x824FE82C, A(guest::script::routine::ScriptOpGetType), 342, 0, 0x8220EAD0, 0x8201580C, 0x820157FC, 0, 0},  // Class342
    {0x8220EC70, 0x824FE34C, 0x821D9668, 263, 0, 0x8220EC08, 0x82015838, 0x82015820, 0, 0},  // Class263
    {0x8220ED48, 0x824FE3AC, A(guest::script::routine::ScriptOpGetType), 328, 128, 0x8220ECE0, 0x82015850, 0x82010718, 0, 0},  // Class328
    {0x8220EE38, 0x824FE7E8, A(guest::script::routine::Class184GetType), 186, 0, 0x8220EDB8, 0x82015880, 0x82015864, 0, 0},  // Class186
    {0x8220EF50, 0x824FA82C, A(guest::script::routine::ScriptOpGetType), 393, 0, 0x8220EEE8, 0x820158B0, 0x8201589C, 0, 0},  // Class393
    {0x82210828, 0x824FE760, A(guest::script::routine::ScriptOpGetType), 128, 0, 0x82210758, 0x820159E4, 0x820159CC, 0, 0},  // Class128
    {0x82210970, 0x824FE39C, A(guest::script::routine::Class343GetType), 345, 0, 0x822108E8, 0x82015A14, 0x820159FC, 0, 0},  // Class345
    {0x82210C90, 0x824FA7A8, A(guest::script::routine::ScriptOpGetType), 125, 0, 0x82210C28, 0x82015A40, 0x82015A2C, 0, 0},  // Class125
    {0x82210DC8, 0x824FE41C, A(guest::script::routine::ScriptOpGetType), 310, 0, 0x82210D00, 0x82015A70, 0x82015A58, 0, 0},  // Class310
    {0x822110F8, 0x824FE654, A(guest::script::routine::Class343GetType), 346, 0, 0x82211068, 0x82015AA0, 0x82015A84, 0, 0},  // Class346
    {0x82211318, 0x824FE7BC, A(guest::script::routine::ScriptOpGetType), 220, 0, 0x822112B0, 0x82015ACC, 0x82015ABC, 0, 0},  // Class220
    {0x822113F0, 0x824FE7A4, A(guest::script::routine::ScriptOpGetType), 329, 128, 0x82211388, 0x82015B00, 0x82015AE4, 0, 0},  // Class329
    {0x822114C8, 0x824FA7CC, A(guest::script::routine::ScriptOpGetType), 0xFD70105E, 0, 0x82211460, 0x82015B30, 0x82015B1C, 0, 0},  // ClassFD70105E
    {0x822115A8, 0x824FA834, A(guest::script::routine::ScriptOpGetType), 193, 128, 0x82211540, 0x82015B5C, 0x82015B44, 0, 0},  // Class193
    {0x82211680, 0x824FE6BC, A(guest::script::routine::ScriptOpGetType), 268, 128, 0x82211618, 0x82015B98, 0x82015B74, 0, 0},  // Class268
    {0x82211840, 0x824FE43C, A(guest::script::routine::ScriptOpGetType), 335, 128, 0x822117D8, 0x82015BF8, 0x82015BE4, 0, 0},  // Class335
    {0x82211918, 0x824FE630, A(guest::script::routine::ScriptOpGetType), 192, 128, 0x822118B0, 0x82015C20, 0x82015C0C, 0, 0},  // Class192
    {0x82211B10, 0x824FA784, A(guest::script::routine::ScriptOpGetType), 267, 128, 0x82211AA8, 0x82015C84, 0x82015C5C, 0, 0},  // Class267
    {0x82211CD8, 0x824FDA18, A(guest::script::routine::ScriptOpGetType), 768, 0, 0x82211C70, 0x82015CF8, 0x82015CD4, 0, 0},  // Class768
    {0x82211EB8, 0x824FDA34, A(guest::script::routine::ScriptOpGetType), 507, 0, 0x82211E50, 0x82015D64, 0x82015D4C, 0, 0},  // Class507
    {0x82211F90, 0x824FA6E4, A(guest::script::routine::ScriptOpGetType), 332, 0, 0x82211F28, 0x82015D98, 0x82015D7C, 0, 0},  // Class332
    {0x822120C0, 0x824FE608, 0x821D9668, 270, 0, 0x82212058, 0x82015DC8, 0x82015DB4, 0, 0},  // Class270
    {0x82212198, 0x824FE714, A(guest::script::routine::ScriptOpGetType), 472, 0, 0x82212130, 0x82015DFC, 0x82015DDC, 0, 0},  // Class472
    {0x822122C8, 0x824FE3F0, 0x821D9668, 0xB85311E8, 0, 0x82212260, 0x82015E3C, 0x82015E1C, 0, 0},  // ClassB85311E8
    {0x822123A8, 0x824FE7A0, A(guest::script::routine::ScriptOpGetType), 0x0B06E774, 0, 0x82212340, 0x82015E64, 0x82015E4C, 0, 0},  // Class0B06E774
    {0x82212618, 0x824FE2D8, A(guest::script::routine::ScriptOpGetType), 283, 0, 0x822125B0, 0x82015FA8, 0x82015F8C, 0, 0},  // Class283
    {0x822127D8, 0x824FDA10, A(guest::script::routine::ScriptOpGetType), 0xA5802ED7, 0, 0x82212770, 0x8201603C, 0x8201601C, 0, 0},  // ClassA5802ED7
    {0x822128B8, 0x824FE678, A(guest::script::routine::ScriptOpGetType), 285, 0, 0x82212850, 0x8201607C, 0x8201605C, 0, 0},  // Class285
    {0x82212990, 0x824FDA1C, A(guest::script::routine::ScriptOpGetType), 205, 0, 0x82212928, 0x820160B0, 0x8201609C, 0, 0},  // Class205
    {0x82212A68, 0x824FE618, A(guest::script::routine::ScriptOpGetType), 308, 0, 0x82212A00, 0x820160D4, 0x820160C4, 0, 0},  // Class308
    {0x82212B40, 0x824FE700, A(guest::script::routine::ScriptOpGetType), 224, 0, 0x82212AD8, 0x820160F8, 0x820160E8, 0, 0},  // Class224
    {0x82212C18, 0x824FE60C, A(guest::script::routine::ScriptOpGetType), 448, 0, 0x82212BB0, 0x8201611C, 0x82016108, 0, 0},  // Class448
    {0x82212CF0, 0x824FE494, A(guest::script::routine::ScriptOpGetType), 796, 0, 0x82212C88, 0x82016140, 0x82016130, 0, 0},  // Class796
    {0x82212FA0, 0x824FE68C, A(guest::script::routine::ScriptOpGetType), 714, 0, 0x82212F38, 0x82016160, 0x82016154, 0, 0},  // Class714
    {0x8221FA10, 0x824FE3E0, 0x8220A6C8, 0x7F6D0448, 0, 0x8221F988, 0x82016EFC, 0x82016EE4, 0, 0},  // Class7F6D0448
    {0x82213228, 0x824FE4B0, A(guest::script::routine::ScriptOpGetType), 113, 0, 0x822131C0, 0x820161A4, 0x820161A0, 0, 0},  // Class113
    {0x82213860, 0x824FE70C, A(guest::script::routine::ScriptOpGetType), 586, 0, 0x822137F8, 0x820161F4, 0x820161E8, 0, 0},  // Class586
    {0x82213980, 0x824FE42C, A(guest::script::routine::ScriptOpGetType), 167, 0, 0x82213918, 0x82016218, 0x82016204, 0, 0},  // Class167
    {0x82214078, 0x824FE6D4, A(guest::script::routine::ScriptOpGetType), 251, 0, 0x82213FD0, 0x82016264, 0x82016250, 0, 0},  // Class251
    {0x822143D0, 0x824FA6C8, A(guest::script::routine::ScriptOpGetType), 353, 0, 0x82214368, 0x82016294, 0x8201628C, 0, 0},  // Class353
    {0x822144A8, 0x824FE344, A(guest::script::routine::ScriptOpGetType), 0xC9895DEF, 0, 0x82214440, 0x820162B0, 0x820162A0, 0, 0},  // ClassC9895DEF
    {0x82214B28, 0x824FA754, A(guest::script::routine::ScriptOpGetType), 550, 0, 0x82214A80, 0x8201630C, 0x820162FC, 0, 0},  // Class550
    {0x821EF780, 0x824FE414, A(guest::script::routine::ScriptOpGetType), 201, 128, 0x821EF718, 0x82013398, 0x82010460, 0, 0},  // Class201
    {0x821F3C18, 0x824FA7D4, A(guest::objects::routine::Class762GetType), 771, 0, 0x821F3BB0, 0x82013920, 0x82005AF4, 0, 0},  // Class771
    {0x822156A8, 0x824FA778, A(guest::script::routine::ScriptNodeGetType), 455, 0, 0x82215630, 0x820163AC, 0x8201639C, 0, 0},  // Class455
    {0x82215780, 0x824FE2AC, A(guest::script::routine::ScriptNodeGetType), 212, 0, 0x82215718, 0x820163D0, 0x820163C0, 0, 0},  // Class212
    {0x82215AE8, 0x824FE7DC, A(guest::script::routine::ScriptNodeGetType), 229, 0, 0x82215A80, 0x82016470, 0x8201645C, 0, 0},  // Class229
    {0x82215C28, 0x824FA7D8, A(guest::script::routine::ScriptNodeGetType), 213, 0, 0x82215B58, 0x8201649C, 0x82016484, 0, 0},  // Class213
    {0x82215D00, 0x824FE2DC, A(guest::script::routine::ScriptNodeGetType), 274, 0, 0x82215C98, 0x820164D0, 0x820164B4, 0, 0},  // Class274
    {0x82215EB8, 0x824FA838, A(guest::script::routine::ScriptNodeGetType), 211, 0, 0x82215DE8, 0x82016514, 0x820164FC, 0, 0},  // Class211
    {0x82215FF8, 0x824FA798, A(guest::script::routine::ScriptNodeGetType), 344, 0, 0x82215F28, 0x82016540, 0x8201652C, 0, 0},  // Class344
    {0x822160D0, 0x824FE330, A(guest::script::routine::ScriptNodeGetType), 590, 0, 0x82216068, 0x82016568, 0x82016554, 0, 0},  // Class590
    {0x822162E8, 0x824FDA44, A(guest::script::routine::ScriptNodeGetType), 228, 0, 0x82216280, 0x820165D0, 0x820165C0, 0, 0},  // Class228
    {0x822163C0, 0x824FE404, A(guest::script::routine::ScriptNodeBGetType), 271, 0, 0x82216358, 0x82016608, 0x820165E4, 0, 0},  // Class271
    {0x82216498, 0x824FE3A0, A(guest::script::routine::ScriptNodeBGetType), 519, 0, 0x82216430, 0x82016664, 0x8201663C, 0, 0},  // Class519
    {0x822165F0, 0x824FA46C, A(guest::script::routine::ScriptNodeGetType), 164, 0, 0x82216588, 0x820166A4, 0x8201668C, 0, 0},  // Class164
    {0x822166C8, 0x824FE75C, A(guest::script::routine::ScriptNodeGetType), 227, 0, 0x82216660, 0x820166D8, 0x820166C0, 0, 0},  // Class227
    {0x822167A0, 0x824FE5F8, A(guest::script::routine::ScriptNodeGetType), 364, 0, 0x82216738, 0x82016704, 0x820166F0, 0, 0},  // Class364
    {0x82216878, 0x824FE490, A(guest::script::routine::ScriptNodeBGetType), 272, 0, 0x82216810, 0x82016730, 0x8201671C, 0, 0},  // Class272
    {0x82216B88, 0x824FE690, A(guest::script::routine::ScriptNodeGetType), 311, 0, 0x82216AB0, 0x8201679C, 0x8201678C, 0, 0},  // Class311
    {0x822171E8, 0x824FA6F8, A(guest::script::routine::ScriptNodeGetType), 456, 0, 0x82217180, 0x820167D0, 0x820167B0, 0, 0},  // Class456
    {0x82217688, 0x824FE7F0, A(guest::script::routine::ScriptNodeGetType), 709, 0, 0x822175B0, 0x82016848, 0x82016838, 0, 0},  // Class709
    {0x82217798, 0x824FE764, A(guest::script::routine::ScriptNodeGetType), 520, 0, 0x822176F8, 0x82016868, 0x8201685C, 0, 0},  // Class520
    {0x82217870, 0x824FE78C, A(guest::script::routine::ScriptNodeBGetType), 417, 0, 0x82217808, 0x820168A0, 0x82016878, 0, 0},  // Class417
    {0x82217988, 0x824FE6E8, A(guest::script::routine::ScriptNodeGetType), 527, 0, 0x822178E0, 0x820168D4, 0x820168C4, 0, 0},  // Class527
    {0x822180A0, 0x824FDA20, A(guest::script::routine::ScriptNodeBGetType), 219, 0, 0x82217FD0, 0x82016910, 0x820168E8, 0, 0},  // Class219
    {0x8221AF40, 0x824FE77C, A(guest::script::routine::Class173GetType), 175, 0, 0x8221AEC8, 0x82016B00, 0x82016AF4, 0, 0},  // Class175
    {0x8221B040, 0x824FE35C, A(guest::core::routine::RootObjectGetType), 135, 0, 0x8221AFB0, 0x82016B14, 0x82016B0C, 0, 0},  // Class135
    {0x8221B2C8, 0x824FA6D4, A(guest::script::routine::Class8065089CGetType), 0x33D8C4B1, 0, 0x8221B248, 0x82016B7C, 0x82016B58, 0, 0},  // Class33D8C4B1
    {0x8221B628, 0x824FDA60, A(guest::core::routine::CoreClassBGetType), 363, 1, 0x8221B5C0, 0x82016BC8, 0x82016BB4, 0x82014E9C, 0x82014E8C},  // Class363
    {0x8221B708, 0x824FE6A0, A(guest::core::routine::CoreClassBGetType), 399, 1, 0x8221B6A0, 0x82016C00, 0x82016BE0, 0x82016BF0, 0x82016BDC},  // Class399
    {0x8221C5D0, 0x824FE63C, A(guest::core::routine::SharedBaseGetType), 155, 0, 0x8221C568, 0x82016CD4, 0x82016CC0, 0x82016CC8, 0x82016CBC},  // Class155
    {0x8221D5C0, 0x824FE7FC, A(guest::core::routine::SharedBaseGetType), 712, 5, 0x8221D558, 0x82016D04, 0x82016CE4, 0x82016CF4, 0x82016CE0},  // Class712
    {0x8221D6A0, 0x824FDA30, 0x821718C0, 718, 0, 0x8221D638, 0x82016D24, 0x82016D14, 0, 0},  // Class718
    {0x8221F6E0, 0x824FA804, 0x82203088, 0x4FDAC398, 0, 0x8221F678, 0x82016EA8, 0x82016E8C, 0, 0},  // Class4FDAC398
    {0x82221D70, 0x824FE3CC, A(guest::script::routine::ScriptOpGetType), 780, 128, 0x82221CD8, 0x82016F24, 0x82016F14, 0, 0},  // Class780
    {0x82225E20, 0x824FE418, A(guest::script::routine::Class8065089CGetType), 0x8942980C, 0, 0x82225DB8, 0x82017150, 0x82017134, 0, 0},  // Class8942980C
    {0x82226028, 0x824FE72C, 0x82170B50, 102, 1, 0x82225FC0, 0x8201717C, 0x8201716C, 0x82017174, 0x82017168},  // Class102
    {0x82226298, 0x824FE76C, A(guest::script::routine::Class173GetType), 493, 0, 0x82226220, 0x820171AC, 0x820171A0, 0, 0},  // Class493
    {0x822264B0, 0x824FE270, A(guest::script::routine::Class217GetType), 218, 0, 0x82226408, 0x820171D0, 0x820171B8, 0, 0},  // Class218
    {0x82215048, 0x824FE658, 0x8219D1C0, 470, 0, 0x82214FE0, 0x82016320, 0x82008200, 0, 0},  // Class470
};

// A companion class stands beside an element class. Its parent is not in the row, because it is
// the same for the whole table: the type CoreAuxGetType answers. The flags are missing too, since
// the getter works them out from the element type's flags at the time it registers. The element
// field is the address of the element's getter, not a type.
struct CompanionCase {
  u32 getter, cache, element, id, creator, name;
};
// Several element getters here are rows of kGetters as well, such as 0x82203D30 of Class182 and
// 0x82203618 of Class355. Their real answers play no part in the companion test, which puts a fake
// with chosen flags at the element's address.
const CompanionCase kCompanions[] = {
    {0x82202828, 0x824FE66C, A(guest::script::routine::Class103GetType), 104, 0x822027C0, 0x82014C64},  // Class104
    {0x82202A38, 0x824FE328, A(guest::script::routine::Class284GetType), 136, 0x822029D0, 0x82014CC4},  // Class136
    {0x82202CE8, 0x824FE4B4, A(guest::script::routine::ClassA28D1B71GetType), 690, 0x82202C80, 0x82014D64},  // Class690
    {0x82202DC8, 0x824FE29C, A(guest::script::routine::Class1DD1E51DGetType), 723, 0x82202D60, 0x82014D78},  // Class723
    {0x82225C98, 0x824FE2F0, 0x822072F0, 716, 0x82225C30, 0x82017124},  // Class716
    {0x8221AA60, 0x824FA848, 0x821CBD58, 222, 0x8221A9F8, 0x820169B4},  // Class222
    {0x8221ABE0, 0x824FE79C, 0x821C9A90, 462, 0x8221AB78, 0x82016A0C},  // Class462
    {0x822257E8, 0x824FE7B8, 0x82203D30, 183, 0x82225780, 0x82017084},  // Class183
    {0x82225910, 0x824FE5F4, 0x82203618, 360, 0x822258A8, 0x82017098},  // Class360
    {0x82225B18, 0x824FE7AC, 0x822036F8, 522, 0x82225AB0, 0x820170C4},  // Class522
};

// Pairs a checked cast with the getter it has to ask for the class's type. Both are guest
// addresses, and swapping them would compile, so a new row needs the cast first.
struct CastCase {
  u32 cast, getter;
};
// More getters are named here than the fixture has room for separate fakes, which is why the cast
// test routes them through SharedGetter. A getter need not appear in kGetters to be used here; the
// cast test replaces it in either case.
const CastCase kCasts[] = {
    {0x82200B58, A(guest::script::routine::Class217GetType)},  // Class217
    {0x82201798, 0x821DBB78},  // Class262
    {0x822017E8, 0x821DC1C8},  // Class187
    {0x82201888, 0x821E3E90},  // Class48F2775F
    {0x82201E78, 0x821F5B20},  // Class306
    {0x82201EC8, 0x821F5D30},  // Class518
    {0x82201FB0, 0x821FC528},  // Class341
    {0x82202000, 0x821FC648},  // Class41796
    {0x82202050, 0x821FC7A8},  // Class436
    {0x822020A0, 0x821FD018},  // Class307
    {0x822020F0, 0x821FD130},  // Class320
    {0x82202140, 0x821FE370},  // Class536
    {0x82202190, 0x821FE538},  // Class584
    {0x822021E0, 0x821FE770},  // Class144
    {0x82202230, 0x821FE898},  // Class147
    {0x82202280, 0x821FE9C0},  // Class22AFBA7E
    {0x822022D0, 0x821FEAF8},  // Class497
    {0x82202320, 0x821FECD8},  // Class50C2D799
    {0x82202370, 0x821FEE08},  // Class149
    {0x822023C0, 0x821FEF30},  // Class145
    {0x82202410, 0x821FF150},  // Class735
    {0x82202460, 0x821FF280},  // ClassE180F55C
    {0x822024B0, 0x821FF3B0},  // Class146
    {0x82202500, 0x821FF618},  // Class151
    {0x82202550, 0x821FF898},  // Class46AA2537
    {0x822025A0, 0x821FF978},  // Class152
    {0x822025F0, 0x821FFAA0},  // Class148
    {0x82218AB0, 0x82206E18},  // Class515
    {0x82218B00, 0x822072F0},  // Class715
    {0x82218B50, 0x822091C0},  // Class379
    {0x82218BA0, 0x8220A6C8},  // ClassEF7F8415
    {0x82218C40, 0x8220C000},  // ClassE51B89D2
    {0x82218CE0, 0x8220D0D0},  // Class549
    {0x82218D30, 0x8220E110},  // Class593
    {0x82218D80, 0x8220E1E8},  // Class594
    {0x82218DD0, 0x8220E2C0},  // Class592
    {0x82218E70, 0x8220E7C8},  // Class195
    {0x82218F10, 0x8220E9C0},  // Class450
    {0x82218F60, 0x8220EB38},  // Class342
    {0x82219000, 0x8220ED48},  // Class328
    {0x82219050, 0x8220EE38},  // Class186
    {0x822190F0, 0x82210828},  // Class128
    {0x82219140, 0x82210970},  // Class345
    {0x82219190, 0x82210C90},  // Class125
    {0x82219230, 0x822110F8},  // Class346
    {0x82219280, 0x82211318},  // Class220
    {0x822192D0, 0x822113F0},  // Class329
    {0x82219370, 0x822115A8},  // Class193
    {0x82219460, 0x82211918},  // Class192
    {0x82219500, 0x82211CD8},  // Class768
    {0x822195A0, 0x82211F90},  // Class332
    {0x82219640, 0x82212198},  // Class472
    {0x822196E0, 0x822123A8},  // Class0B06E774
    {0x82219870, 0x82212A68},  // Class308
    {0x822198C0, 0x82212B40},  // Class224
    {0x82219910, 0x82212C18},  // Class448
    {0x82219960, 0x82212CF0},  // Class796
    {0x822199B0, 0x82212FA0},  // Class714
    {0x82225430, 0x8221FA10},  // Class7F6D0448
    {0x82200838, 0x821C5A30},  // Class122
    {0x82200888, 0x821C5B10},  // Class124
    {0x822008D8, 0x821C5C90},  // Class359
    {0x82200928, 0x821C5D70},  // Class711
    {0x82200978, 0x821C5FB0},  // Class105
    {0x822009C8, 0x821C6170},  // Class237
    {0x82200A18, 0x821C63A0},  // ClassA4A4420E
    {0x82200A68, 0x821C6538},  // Class05FD0C0A
    {0x82200AB8, 0x821C6630},  // Class40727E07
    {0x82200B08, 0x821C71B0},  // Class200
    {0x82200BA8, 0x821C73F8},  // Class181
    {0x82200BF8, 0x821C75E8},  // Class717
    {0x82200C48, 0x821C7808},  // Class421
    {0x82200C98, 0x821C69E8},  // Class354
    {0x82200CE8, 0x821C97E8},  // Class511
    {0x82200D38, 0x821C98E8},  // ClassC6B2F8DB
    {0x82200D88, 0x821C9A90},  // Class461
    {0x82200DD8, 0x821C9C60},  // Class463
    {0x82200E28, 0x821C9F48},  // Class422
    {0x82200E78, 0x821CA138},  // Class705
    {0x82200EC8, 0x821CAA40},  // Class9512
    {0x82200F18, 0x821CAB38},  // Class646
    {0x82200F68, 0x821CAC98},  // Class319
    {0x82200FB8, 0x821CAE20},  // Class508
    {0x82201008, 0x821CAF18},  // Class366
    {0x82201058, 0x821CB010},  // Class464
    {0x822010A8, 0x821CBC80},  // Class235
    {0x822010F8, 0x821CBD58},  // Class221
    {0x82201148, 0x821CC028},  // Class365
    {0x82201198, 0x821CC150},  // Class9FF938D2
    {0x822011E8, 0x821CC4E0},  // Class489
    {0x82201238, 0x821CC758},  // Class530
    {0x82201288, 0x821CC900},  // Class234
    {0x822012D8, 0x821CCB78},  // Class116
    {0x82201328, 0x821CFFC0},  // Class494
    {0x82201378, 0x821D2160},  // Class537
    {0x822013C8, 0x821D2D00},  // Class130
    {0x82201418, 0x821D3328},  // Class131
    {0x82201468, 0x821D4078},  // Class55D40D7C
    {0x822014B8, 0x821D41B8},  // Class23CD4D67
    {0x82201508, 0x821D5168},  // ClassD0E6F5A4
    {0x82201608, 0x821D5818},  // Class378
    {0x82201658, 0x821D86F8},  // Class194
    {0x822016A8, 0x821D8B90},  // Class165
    {0x822016F8, 0x821D9668},  // Class261
    {0x82201748, 0x821DADA8},  // Class241
    {0x82201838, 0x821E3698},  // Class269
    {0x822018D8, 0x821ED298},  // Class524
    {0x82201928, 0x821EE0F0},  // Class420
    {0x82201978, 0x821EEBB8},  // Class249
    {0x822019C8, 0x821EF4E0},  // Class340
    {0x82201A18, 0x821EF780},  // Class201
    {0x82201A68, 0x821EFC08},  // Class538
    {0x82201AB8, 0x821F0558},  // Class372
    {0x82201B08, 0x821F1BB0},  // Class478
    {0x82201B58, 0x821F1D40},  // Class516
    {0x82201BA8, 0x821F1E18},  // Class514
    {0x82201BF8, 0x821F2040},  // Class236
    {0x82201C48, 0x821F2290},  // Class367
    {0x82201C98, 0x821F2448},  // Class253
    {0x82201CE8, 0x821F27C0},  // Class506
    {0x82201D38, 0x821F2958},  // Class336
    {0x82201D88, 0x821F3648},  // Class466
    {0x82201DD8, 0x821F3C18},  // Class771
    {0x82218C90, 0x82203350},  // Class8CCAB06D
    {0x822183D0, 0x82202828},  // Class104
    {0x82218470, 0x82202CE8},  // Class690
    {0x822184C0, 0x82202DC8},  // Class723
    {0x82218510, 0x82203088},  // ClassC3E82354
    {0x82218560, 0x82203490},  // Class356
    {0x822185B0, 0x82203618},  // Class355
    {0x82218600, 0x822036F8},  // Class521
    {0x82218650, 0x82203848},  // Class238
    {0x822186F0, 0x82203D30},  // Class182
    {0x8221A6D0, 0x822181E0},  // ClassB54B170E
    {0x82224EE0, 0x8221A898},  // Class117
    {0x82218740, 0x82203FB8},  // Class301
    {0x822187E0, 0x82204D20},  // Class166
    {0x82218830, 0x82205770},  // Class333
    {0x822188D0, 0x82205CF0},  // Class578
    {0x822189C0, 0x82206210},  // Class534
    {0x82218A10, 0x82206398},  // Class303
    {0x82218A60, 0x82206490},  // Class302
    {0x82219AA0, 0x82213228},  // Class113
    {0x82219B40, 0x82213860},  // Class586
    {0x82219B90, 0x82213980},  // Class167
    {0x82219C30, 0x82214078},  // Class251
    {0x82219C80, 0x822143D0},  // Class353
    {0x82219CD0, 0x822144A8},  // ClassC9895DEF
    {0x82219D70, 0x82214B28},  // Class550
    {0x82219EB0, 0x822156A8},  // Class455
    {0x82219F00, 0x82215780},  // Class212
    {0x82219FF0, 0x82215AE8},  // Class229
    {0x8221A040, 0x82215C28},  // Class213
    {0x8221A090, 0x82215D00},  // Class274
    {0x8221A130, 0x82215FF8},  // Class344
    {0x8221A180, 0x822160D0},  // Class590
    {0x8221A220, 0x822162E8},  // Class228
    {0x8221A270, 0x822163C0},  // Class271
    {0x8221A2C0, 0x82216498},  // Class519
    {0x8221A360, 0x822166C8},  // Class227
    {0x8221A3B0, 0x822167A0},  // Class364
    {0x8221A400, 0x82216878},  // Class272
    {0x8221A4A0, 0x82216B88},  // Class311
    {0x8221A590, 0x82217798},  // Class520
    {0x8221A630, 0x82217988},  // Class527
    {0x8221A680, 0x822180A0},  // Class219
    {0x82224F80, 0x8221ABE0},  // Class462
    {0x82224FD0, 0x8221AF40},  // Class175
    {0x82225070, 0x8221B2C8},  // Class33D8C4B1
    {0x82225110, 0x8221B708},  // Class399
    {0x822251B0, 0x8221B628},  // Class363
    {0x82225200, 0x8221B040},  // Class135
    {0x822252A0, 0x8221C5D0},  // Class155
    {0x822252F0, 0x8221D5C0},  // Class712
    {0x82225390, 0x8221F6E0},  // Class4FDAC398
    {0x82225480, 0x82221D70},  // Class780
    {0x821C3E88, 0x821AC530},  // Class322
    {0x821C3ED8, 0x821AC640},  // Class323
    {0x821C3F78, 0x821AC9B8},  // Class504
    {0x821C4108, 0x821AD498},  // Class178
    {0x821C41F8, 0x821ADCA0},  // Class454
    {0x821C4298, 0x821ADF90},  // Class385
    {0x821C4B58, 0x821BB568},  // Class596
    {0x821C4BA8, 0x821BB698},  // Class597
    {0x821C4BF8, 0x821BB820},  // Class670
    {0x821C4C48, 0x821BC2C8},  // Class481
    {0x821C4C98, 0x821BC838},  // Class243
    {0x821C4CE8, 0x821BC978},  // Class111
    {0x821C4D38, 0x821BCB80},  // Class477
    {0x821C4D88, 0x821BCC78},  // Class480
    {0x821C4DD8, 0x821BCF08},  // Class158
    {0x82201E28, 0x821F4998},  // Class225
    {0x82218420, 0x82202A38},  // Class136
    {0x822186A0, 0x82203C10},  // Class209
    {0x82218880, 0x82205948},  // Class533
    {0x82218920, 0x82205E40},  // Class579
    {0x82218E20, 0x8220E398},  // Class589
    {0x82218EC0, 0x8220E8E8},  // Class266
    {0x822191E0, 0x82210DC8},  // Class310
    {0x82219320, 0x822114C8},  // ClassFD70105E
    {0x822193C0, 0x82211680},  // Class268
    {0x82219550, 0x82211EB8},  // Class507
    {0x82219690, 0x822122C8},  // ClassB85311E8
    {0x82219820, 0x82212990},  // Class205
    {0x82219A00, 0x82213078},  // Class529
    {0x82219A50, 0x82213150},  // Class645
    {0x82219AF0, 0x82213490},  // Class413
    {0x82219D20, 0x822149C8},  // Class138
    {0x82219DC0, 0x82215048},  // Class470
    {0x82219E60, 0x822155C0},  // Class595
    {0x82219F50, 0x82215938},  // Class203
    {0x8221A0E0, 0x82215EB8},  // Class211
    {0x8221A1D0, 0x82216210},  // Class415
    {0x8221A450, 0x822169C8},  // Class210
    {0x8221A4F0, 0x822171E8},  // Class456
    {0x8221A540, 0x82217688},  // Class709
    {0x82225160, 0x8221B868},  // Class99
    {0x82225340, 0x8221D6A0},  // Class718
    {0x822253E0, 0x8221F908},  // Class75B25FBC
    {0x82219FA0, 0x82215A10},  // Class240
    {0x822254D0, 0x82222200},  // Class281
};

// A creator that hands its block to a constructor. Size and alignment are the values it has to ask
// of the arena, in bytes. third_argument is a yes or no, not the value passed: with 0 the
// constructor gets (block, owner), with 1 it gets (block, owner, 0). Creators that store their
// members themselves belong in kInlineCreators, because the test over this table expects exactly
// one constructor call after the allocation.
struct CreatorCase {
  u32 creator, size, alignment, constructor, third_argument;
};
// Sizes in the rows aligned to 16 are multiples of 16, from 96 for Class393 to 18912 for Class238.
// The 16-byte rows with third_argument 1 build companion records; for those of Class183, Class360,
// Class522, Class535 and Class716 the constructor itself is tested further down, where its third
// argument decides how the record's flag byte is found.
const CreatorCase kCreators[] = {
    {0x821FF0E8, 68, 4, 0x821C0CD8, 0},  // Class735
    {0x821FF830, 76, 4, 0x821C14C0, 0},  // Class46AA2537
    {0x821FF910, 80, 4, 0x821C16B8, 0},  // Class152
    {0x822027C0, 16, 4, 0x821C5928, 1},  // Class104
    {0x822029D0, 16, 4, 0x821C5B88, 1},  // Class136
    {0x82202C80, 16, 4, 0x821C5DE8, 1},  // Class690
    {0x82202D60, 16, 4, 0x821C5E88, 1},  // Class723
    {0x82203020, 320, 16, 0x821D3470, 0},  // ClassC3E82354
    {0x82203428, 76, 4, 0x821C8A48, 0},  // Class356
    {0x822035B0, 148, 4, 0x821C90C8, 0},  // Class355
    {0x82203690, 236, 4, 0x821C9608, 0},  // Class521
    {0x822037E0, 18912, 16, 0x821D6130, 0},  // Class238
    {0x82203CC8, 128, 4, 0x821D0E20, 0},  // Class182
    {0x82204028, 68, 4, 0x821F75A8, 0},  // Class137
    {0x82204CB8, 56, 4, 0x821C9698, 0},  // Class166
    {0x822061A8, 108, 4, 0x821D2368, 0},  // Class534
    {0x82207288, 152, 4, 0x821CE0E0, 0},  // Class715
    {0x8220B820, 352, 16, 0x821D3658, 0},  // Class9313D8A8
    {0x8220E258, 140, 4, 0x821D7430, 0},  // Class592
    {0x8220E880, 88, 4, 0x821D96D8, 0},  // Class266
    {0x8220EC08, 72, 4, 0x821F6750, 0},  // Class263
    {0x8220ECE0, 80, 4, 0x821DBBE8, 0},  // Class328
    {0x8220EEE8, 96, 16, 0x821DC310, 0},  // Class393
    {0x82210C28, 116, 4, 0x821DCFB0, 0},  // Class125
    {0x822112B0, 280, 4, 0x821DDDD8, 0},  // Class220
    {0x82211388, 104, 4, 0x821DF1A0, 0},  // Class329
    {0x82211460, 64, 4, 0x821DF7C0, 0},  // ClassFD70105E
    {0x82211540, 80, 4, 0x821DFCC0, 0},  // Class193
    {0x82211618, 104, 4, 0x821E0308, 0},  // Class268
    {0x822117D8, 100, 4, 0x821E0998, 0},  // Class335
    {0x822118B0, 96, 4, 0x821E1450, 0},  // Class192
    {0x82211AA8, 116, 4, 0x821E1BC8, 0},  // Class267
    {0x82211C70, 112, 4, 0x821E2338, 0},  // Class768
    {0x82211E50, 148, 4, 0x821E2998, 0},  // Class507
    {0x82212058, 76, 4, 0x821F6648, 0},  // Class270
    {0x82212130, 168, 4, 0x821E3750, 0},  // Class472
    {0x82212260, 256, 16, 0x821F6308, 0},  // ClassB85311E8
    {0x82212340, 176, 4, 0x821E3F08, 0},  // Class0B06E774
    {0x822125B0, 172, 4, 0x821E4708, 0},  // Class283
    {0x82212770, 64, 4, 0x821E4E10, 0},  // ClassA5802ED7
    {0x82212850, 84, 4, 0x821E5130, 0},  // Class285
    {0x82212A00, 140, 4, 0x821E5830, 0},  // Class308
    {0x82212AD8, 352, 4, 0x821E63D0, 0},  // Class224
    {0x82212BB0, 176, 4, 0x821E8498, 0},  // Class448
    {0x82212C88, 100, 4, 0x821E90B8, 0},  // Class796
    {0x82212F38, 80, 4, 0x821EA080, 0},  // Class714
    {0x82213010, 112, 4, 0x821EAC68, 0},  // Class529
    {0x822131C0, 28, 4, 0x821ECDE0, 0},  // Class113
    {0x82213428, 204, 4, 0x821ED418, 0},  // Class413
    {0x822137F8, 76, 4, 0x821EE160, 0},  // Class586
    {0x82213918, 60, 4, 0x821EEFE8, 0},  // Class167
    {0x82214368, 128, 4, 0x821F0688, 0},  // Class353
    {0x82214440, 136, 4, 0x821F11C0, 0},  // ClassC9895DEF
    {0x82214960, 164, 4, 0x821F2A98, 0},  // Class138
    {0x82214FE0, 192, 16, 0x821F5DE8, 0},  // Class470
    {0x82215718, 76, 4, 0x821F7688, 0},  // Class212
    {0x822159A8, 296, 4, 0x821F7940, 0},  // Class240
    {0x82215A80, 272, 4, 0x821F8B50, 0},  // Class229
    {0x82215C98, 76, 4, 0x821F9B30, 0},  // Class274
    {0x82216068, 92, 4, 0x821F9FB0, 0},  // Class590
    {0x82216358, 80, 4, 0x821FA758, 0},  // Class271
    {0x82216430, 80, 4, 0x821FA9D0, 0},  // Class519
    {0x82216588, 68, 4, 0x821FABF0, 0},  // Class164
    {0x82216280, 80, 4, 0x821FA268, 0},  // Class228
    {0x82216660, 68, 4, 0x821FAEE8, 0},  // Class227
    {0x82216810, 76, 4, 0x821FBDF8, 0},  // Class272
    {0x82216738, 172, 4, 0x821FB408, 0},  // Class364
    {0x82216960, 76, 4, 0x821FC008, 0},  // Class210
    {0x82217180, 80, 4, 0x821FC8F0, 0},  // Class456
    {0x8221B6A0, 104, 4, 0x822074A8, 0},  // Class399
    {0x8221B800, 108, 4, 0x82206988, 0},  // Class99
    {0x8221C568, 352, 16, 0x82209618, 0},  // Class155
    {0x8221D558, 120, 4, 0x82207108, 0},  // Class712
    {0x8221D638, 128, 4, 0x82206FB0, 0},  // Class718
    {0x8221F678, 336, 16, 0x8220A598, 0},  // Class4FDAC398
    {0x82222198, 324, 4, 0x8220EFC0, 0},  // Class281
    {0x82225FC0, 216, 4, 0x8221E3D8, 0},  // Class102
    {0x82226140, 944, 16, 0x8221D990, 1},  // Class101
    {0x8221A9F8, 16, 4, 0x82202AB0, 1},  // Class222
    {0x8221AB78, 16, 4, 0x82202B98, 1},  // Class462
    {0x82225780, 16, 4, 0x8221A958, 1},  // Class183
    {0x822258A8, 16, 4, 0x8221AAD8, 1},  // Class360
    {0x82225AB0, 16, 4, 0x8221ACF8, 1},  // Class522
    {0x822259D0, 16, 4, 0x8221AC58, 1},  // Class535
    {0x82225C30, 16, 4, 0x8221AD98, 1},  // Class716
    {0x8221A830, 16, 4, 0x822028A0, 1},  // Class117
};

// Adds to the class row fixture two fakes that can be moved from address to address. They answer
// from members of the fixture, read at the moment of the call, so a test sets the member and the
// route first and calls the guest routine afterwards. Both keep one call history or one journal
// across the addresses they serve, so a count has to be taken as a difference.
class ObjectModelRowsTest : public guest::testing::ClassRowTest {
 protected:
  const u32 kRegisterType = A(guest::core::routine::RegisterType);
  const u32 kIsKindOf = A(guest::core::routine::IsKindOf);
  // The registry's eight arguments of its last call.
  std::array<u32, 8> LastRegistration(FakeFunction& registry) {
    // Needs at least one recorded call, as back() on an empty list is undefined; the tests that
    // could arrive here without one assert the count first or know a registration has just been
    // made. The recorded registers are 64 bits wide and the arguments are guest words, so the
    // upper halves are dropped.
    const auto& r = registry.calls().back().r;
    return {u32(r[0]), u32(r[1]), u32(r[2]), u32(r[3]), u32(r[4]), u32(r[5]), u32(r[6]), u32(r[7])};
  }
  // One fake answering `type` at every getter address a table names: the
  // fixture has room for fewer fakes than the tables have getters.
  FakeFunction& SharedGetter(u32 at) {
    // The fake is made on the first use and kept for the rest of the test, so its calls() go on
    // growing from one address to the next.
    if (shared_getter == nullptr) {
      // The lambda captures the fixture and not a value, so a new `type` changes the answer
      // without a new fake. The result goes into r3, the register in which PowerPC code returns a
      // word.
      shared_getter = &env.AddFake("getter").Does([this](PPCContext& c, u8*) { c.r3.u64 = type; });
    }
    // Lookup finds the host function behind the fake's own address, and Patch then enters it at
    // `at`. Later calls to the guest address reach the fake until something else is patched there.
    // The route of the previous address is not undone, so in a table test the getters already
    // visited still lead here.
    const qel::ppc::PPCFuncMapping slot[] = {{at, 0, env.binding().Lookup(shared_getter->address())}};
    EXPECT_TRUE(env.binding().Patch(slot));
    return *shared_getter;
  }
  // Null until SharedGetter first runs. The environment that made the fake owns it; the fixture
  // only keeps the pointer.
  FakeFunction* shared_getter = nullptr;
  // What the shared getter answers, whichever address it was reached by. Set it before the call
  // under test; the cast test also compares it with the type handed to IsKindOf.
  u32 type = 0;
  // Likewise one journalling fake for the constructors, routed to `at` and
  // journalled under it.
  void SharedConstructor(u32 at, unsigned args, u32 result) {
    // As with the getter, a single fake serves the whole table. What differs between constructors,
    // the address to report, the number of arguments and the result, is held in members that are
    // set again on each call of this function.
    if (shared_constructor == nullptr) {
      shared_constructor = &env.AddFake("constructor").Does([this](PPCContext& c, u8*) {
        // The line is put together by hand and has to match what Line() gives for the same routine
        // and arguments, because the tests compare the two as strings. It starts with
        // constructor_at, since the fake's own address would mean nothing to a reader.
        std::string line = Hex(constructor_at);
        // Guest arguments start in r3, so argument i is read from register 3 + i. The count is
        // given by the test: reading a third register for a constructor called with two arguments
        // would put a leftover value into the journal.
        for (unsigned i = 0; i < constructor_args; ++i) line += " " + Hex(c.Gpr(3 + i).u32);
        journal.push_back(line);
        c.r3.u64 = constructor_result;
      });
    }
    // These three describe the latest address only. If two constructors were routed here before a
    // call, a call to the first would be journalled under the second's address with the second's
    // result, so route one, run it, then route the next.
    constructor_at = at;
    constructor_args = args;
    constructor_result = result;
    const qel::ppc::PPCFuncMapping slot[] = {{at, 0, env.binding().Lookup(shared_constructor->address())}};
    EXPECT_TRUE(env.binding().Patch(slot));
  }
  FakeFunction* shared_constructor = nullptr;
  // Read by the fake when it runs. The result is often given a value unlike the block's address,
  // to show that a creator answers its own block and not what the constructor returned.
  u32 constructor_at = 0, constructor_result = 0;
  unsigned constructor_args = 0;
};

// Calls each getter twice over an empty cache. The first call has to ask the parent's getter,
// register the class and store the type; the second has to answer from the cache. The check covers
// the eight registry arguments together, so one wrong word in a row fails with the getter's
// address in the message.
TEST_F(ObjectModelRowsTest, GettersRegisterOnceUnderTheirParentWithTheRowsWords) {
  for (const GetterCase& c : kGetters) {
    // A fresh descriptor for each row, so that a parent type left over from an earlier row cannot
    // pass for this one's.
    const u32 parent = Descriptor(4);
    Answer(c.parent, parent);
    const u32 type = Descriptor(0);
    // The fake's answer becomes both the expected result and the expected content of the cache. It
    // differs from the parent's descriptor, so a getter that answered its parent's type by mistake
    // would be caught.
    FakeFunction& registry = Answer(kRegisterType, type);
    // The fake at RegisterType is used again for the next row and keeps its earlier calls, so the
    // count is compared with this starting value and not with 1.
    const size_t before = registry.calls().size();
    // A getter asks the registry only while its cache word is 0. Clearing it makes the row start
    // unregistered even if the getter ran earlier as part of another routine.
    g.Write<u32>(c.cache, 0);
    EXPECT_EQ(env.Call<u32>(c.getter), type) << Hex(c.getter);
    // The repeat has to be served from the cache; a second registration would raise the count
    // checked next.
    EXPECT_EQ(env.Call<u32>(c.getter), type) << Hex(c.getter);
    // Asserted and not just expected, because the next check reads the last recorded call. If the
    // getter had registered nothing, that would be another row's call, or none at all for the
    // first row.
    ASSERT_EQ(registry.calls().size(), before + 1) << Hex(c.getter) << ": registered once";
    // The array is in the registry's order, not in the row's. For Class355 it reads name
    // 0x82014EA8, second 0x82014E90, id 355, the parent's descriptor, creator 0x822035B0, the two
    // extra words 0x82014E9C and 0x82014E8C, and flags 0. The parent is compared as the type its
    // getter answered.
    EXPECT_EQ(LastRegistration(registry),
              (std::array<u32, 8>{c.name, c.second, c.id, parent, c.creator, c.word_a, c.word_b, c.flags}))
        << Hex(c.getter);
    EXPECT_EQ(g.Read<u32>(c.cache), type) << Hex(c.getter);
  }
}

// A registration that fails must not be remembered. The registry answers 0 first, and the getter
// has to answer 0 and leave its cache at 0; once the registry gives a type, the next call
// registers and caches it. One row is enough to show the rule here, and kGetters[0] serves for it.
TEST_F(ObjectModelRowsTest, AFullPoolGivesZeroAndTheNextCallRegisters) {
  const GetterCase& c = kGetters[0];
  Answer(c.parent, Descriptor(4));
  g.Write<u32>(c.cache, 0);
  FakeFunction& full = Answer(kRegisterType, 0);
  EXPECT_EQ(env.Call<u32>(c.getter), 0u);
  // A cached 0 and an empty cache are the same word, which is what makes the retry work: the
  // getter sees 0 and asks again.
  EXPECT_EQ(g.Read<u32>(c.cache), 0u);
  const u32 type = Descriptor(0);
  Answer(kRegisterType, type);
  EXPECT_EQ(env.Call<u32>(c.getter), type);
  // `full` is still the fake at RegisterType after the second Answer, which changed its reply and
  // kept its history. The count of 2 is therefore the failed registration plus the successful one,
  // with no third from a needless retry.
  EXPECT_EQ(full.calls().size(), 2u);
  EXPECT_EQ(g.Read<u32>(c.cache), type);
}

// A companion's flags depend on another class, so its getter first asks the element's getter and
// looks at bit 0 of that type's flags. The test goes through both values of the bit, then through
// an element that has no type yet. In that last case the companion is still registered, but its
// result must not be cached, as the flag could come out differently once the element's type
// exists.
TEST_F(ObjectModelRowsTest, CompanionsTakeFlag0x10ExactlyWhenTheElementsBit0IsSet) {
  const u32 aux = Descriptor(0);
  Answer(A(guest::core::routine::CoreAuxGetType), aux);
  for (const CompanionCase& c : kCompanions) {
    // Bit 2 is varied along with bit 0 to show that it has no influence: 5 and 1 both give 0x10,
    // while 4 and 0 both give 0. A getter that tested the whole word for being nonzero would fail
    // at 4.
    for (const u32 element_flags : {5u, 4u, 0u, 1u}) {
      Answer(c.element, Descriptor(element_flags));
      const u32 type = Descriptor(0);
      FakeFunction& registry = Answer(kRegisterType, type);
      // Cleared inside the inner loop, as the getter would otherwise answer the type cached for
      // the previous flags and never look at the new ones.
      g.Write<u32>(c.cache, 0);
      EXPECT_EQ(env.Call<u32>(c.getter), type);
      EXPECT_EQ(env.Call<u32>(c.getter), type);
      // The second word and the two extra words are 0 for companions, and the parent is the
      // CoreAuxGetType answer for the whole table. The flag word is 0x10 or 0, not a copy of the
      // element's flags: element flags 5 give 0x10 and not 0x15.
      EXPECT_EQ(LastRegistration(registry),
                (std::array<u32, 8>{c.name, 0, c.id, aux, c.creator, 0, 0, element_flags & 1 ? 0x10u : 0u}))
          << Hex(c.getter) << " element flags " << element_flags;
    }
    // An element getter that answers 0: flags 0, nothing read at 0, nothing
    // cached, so the next call asks again.
    Answer(c.element, 0);
    // Guest address 0 can be read in this environment, so a getter that followed the null element
    // would not stop by itself. With a 1 stored there, such a read would find bit 0 set and
    // register the companion with 0x10, which the check on argument 7 would catch.
    g.Write<u32>(0, 1);
    FakeFunction& registry = Answer(kRegisterType, Descriptor(0));
    g.Write<u32>(c.cache, 0);
    const size_t before = registry.calls().size();
    env.Call<u32>(c.getter);
    EXPECT_EQ(LastRegistration(registry)[7], 0u) << Hex(c.getter);
    // The registry did answer a type here, so an empty cache shows that the getter left it out on
    // purpose because of the missing element. A plain getter would have stored it.
    EXPECT_EQ(g.Read<u32>(c.cache), 0u) << Hex(c.getter);
    env.Call<u32>(c.getter);
    // Two calls, two registrations: the reverse of the check for plain getters, where the second
    // call adds none.
    EXPECT_EQ(registry.calls().size(), before + 2) << Hex(c.getter);
  }
}

// A cast takes an object and answers the same address or 0. The test fixes the steps between: a
// null object ends at once, otherwise the class's getter supplies the type and IsKindOf gets the
// object and that type. The fakes decide the outcome, so no real object is needed and the rows can
// be run one after the other through the same two fakes.
TEST_F(ObjectModelRowsTest, CastsAnswerTheObjectOnlyWhenItIsOfTheClass) {
  // Its contents are left unset. The cast only passes the address to IsKindOf, which is faked, so
  // what matters is that the address is not 0.
  const u32 object = env.Alloc(16);
  for (const CastCase& c : kCasts) {
    type = Descriptor(0);
    FakeFunction& getter = SharedGetter(c.getter);
    // The shared getter has already been called for earlier rows, so the null case is checked as
    // no increase over this count.
    const size_t asked = getter.calls().size();
    EXPECT_EQ(env.Call<u32>(c.cast, 0u), 0u) << Hex(c.cast);
    // The early exit matters beyond speed: asking a getter can register the class, so a null
    // object must have no effect on the registry.
    EXPECT_EQ(getter.calls().size(), asked) << Hex(c.cast) << ": a null object asks no getter";
    // IsKindOf's low byte decides: the class or derived (1), unrelated (0,
    // and 0x100 with a clear low byte).
    for (const auto& [kind, expected] : std::vector<std::pair<u32, u32>>{{1, object}, {0, 0}, {0x100, 0}}) {
      // Kind 0x100 is the case that separates a byte test from a word test. The word is not 0, but
      // its low byte is, so the cast has to answer 0; a cast that compared the whole register
      // would let the object through.
      FakeFunction& is_kind_of = Answer(kIsKindOf, kind);
      EXPECT_EQ(env.Call<u32>(c.cast, object), expected) << Hex(c.cast) << " kind " << kind;
      // The two checks fix the argument order, the object first and the type second. Because
      // `type` is a new descriptor for each row, they also show that the cast used the getter
      // named in its own row.
      EXPECT_EQ(is_kind_of.calls().back().r[0], object);
      EXPECT_EQ(is_kind_of.calls().back().r[1], type);
    }
  }
}

// Class174's cast asks the class's getter, which registers id 174 under
// Class173 (its creator's address is not known: none); a null object asks
// nothing.
TEST_F(ObjectModelRowsTest, Class174sCastAsksItsGetterWhichRegistersTheClassById) {
  // Unlike the rows above, this cast runs with its class's real getter. Only the parent's getter,
  // the registry and IsKindOf are faked, so one call shows the whole path from the cast to the
  // registration.
  constexpr u32 kCast = 0x822250C0;
  // The parent and the record are separate descriptors: the first has to turn up as the registry's
  // fourth argument, the second as the type given to IsKindOf.
  const u32 object = env.Alloc(16), parent = Descriptor(0), record = Descriptor(0);
  Answer(A(guest::script::routine::Class173GetType), parent);
  FakeFunction& registry = Answer(A(guest::core::routine::RegisterType), record);
  // This reference stays good through the loop below, where Answer changes the reply of the same
  // fake, so the last call's registers can be read from it each time.
  FakeFunction& is_kind_of = Answer(kIsKindOf, 1);
  EXPECT_EQ(env.Call<u32>(kCast, 0u), 0u);
  // Has to be checked before the first cast of a real object, because after that the registration
  // is in the list.
  EXPECT_TRUE(registry.calls().empty());
  for (const auto& [kind, expected] : std::vector<std::pair<u32, u32>>{{1, object}, {0, 0}, {0x100, 0}}) {
    Answer(kIsKindOf, kind);
    EXPECT_EQ(env.Call<u32>(kCast, object), expected) << "kind " << kind;
    EXPECT_EQ(is_kind_of.calls().back().r[0], object);
    EXPECT_EQ(is_kind_of.calls().back().r[1], record);
  }
  // Guards the back() that follows, which needs at least one recorded call.
  ASSERT_FALSE(registry.calls().empty());
  const auto& r = registry.calls().back().r;
  // Compares the full 64-bit registers, so stray upper halves would fail too. The name, the second
  // word, the creator, the extra words and the flags are 0; only the id 174 in the third place and
  // the parent in the fourth carry a value.
  EXPECT_EQ((std::vector<u64>(r.begin(), r.end())), (std::vector<u64>{0, 0, 174, parent, 0, 0, 0, 0}));
}

// A type virtual lets code ask an object for its class's type. It does so by going on into the
// class's getter, without reading the object. Each pair is checked by putting the shared fake at
// the getter and expecting the virtual to hand its answer back unchanged.
TEST_F(ObjectModelRowsTest, TypeVirtualsContinueInTheirGetter) {
  // The same getter addresses appear in kCasts or kGetters for many of these classes. A virtual
  // paired with a neighbour's getter would reach real code instead of the fake, or a fake that was
  // routed earlier, so the pairs should be copied with care; the struct has nothing but the two
  // addresses to tell them apart.
  const struct {
    u32 virtual_at, getter;
  } cases[] = {{0x82205150, 0x822036F8}, {0x82203B68, A(guest::script::routine::Class217GetType)},
               {0x822006B0, 0x821CBD58}, {0x82202980, 0x821C5A30}, {0x822029C8, 0x821C5B10}, {0x82202B90, 0x821C5C90}, {0x82202C78, 0x821C5D70},
               {0x82202F58, 0x821C5FB0}, {0x82203018, 0x821C6170}, {0x82203158, 0x821C63A0}, {0x822031B0, 0x821C6538}, {0x82203208, 0x821C6630},
               {0x82203420, 0x821C69E8}, {0x82203B60, 0x821C71B0}, {0x82203CC0, 0x821C73F8}, {0x82203DE8, 0x821C75E8}, {0x82203E30, 0x821C7808},
               {0x82205238, 0x821C97E8}, {0x82205280, 0x821C98E8}, {0x822052C8, 0x821C9A90}, {0x82205310, 0x821C9C60}, {0x822053E8, 0x821C9F48},
               {0x82205430, 0x821CA138}, {0x82205650, 0x821CAA40}, {0x82205698, 0x821CAB38}, {0x822056E0, 0x821CAC98}, {0x82205820, 0x821CAE20},
               {0x82205868, 0x821CAF18}, {0x822058B0, 0x821CB010}, {0x822062C8, 0x821CBC80}, {0x82206540, 0x821CC028}, {0x822065A0, 0x821CC150},
               {0x822065E8, 0x821CC4E0}, {0x822066E0, 0x821CC758}, {0x822068D8, 0x821CC900}, {0x82213420, 0x821ED298}, {0x82213638, 0x821EE0F0},
               {0x82213910, 0x821EEBB8}, {0x82213AD8, 0x821EF780}, {0x82213EB0, 0x821EFC08}, {0x822145F0, 0x821F1E18}, {0x82214638, 0x821F2040},
               {0x82214680, 0x821F2290}, {0x822146C8, 0x821F2448}, {0x82214910, 0x821F27C0}, {0x82214958, 0x821F2958}, {0x82214A78, 0x821F3648},
               {0x82214BD8, 0x821F3C18}, {0x82214E48, 0x821F5B20}, {0x82217298, 0x821FD018}, {0x82217430, 0x821FD130}, {0x82217A80, 0x821FE538},
               {0x82217AC8, 0x821FE770}, {0x82217B10, 0x821FE898}, {0x82217B68, 0x821FE9C0}, {0x82217BB0, 0x821FEAF8}, {0x82217C40, 0x821FEE08},
               {0x82217C98, 0x821FEF30}, {0x82217E08, 0x821FF3B0}, {0x82217E50, 0x821FF618}, {0x82217EA8, 0x821FF898}, {0x82217FC8, 0x821FFAA0},
               {0x8221AE78, 0x82202CE8}, {0x8221AEC0, 0x82202DC8}, {0x8221B518, 0x82203490}, {0x8221B560, 0x82203618}, {0x8221B918, 0x82203C10},
               {0x8221BD68, 0x82203FB8}, {0x8221BE18, 0x82204D20}, {0x8221C188, 0x82205770}, {0x8221C2D0, 0x82205CF0}, {0x8221C318, 0x82205E40},
               {0x8221C518, 0x82206210}, {0x8221C560, 0x82206398}, {0x822231D8, 0x82213228}, {0x82223378, 0x82213860}, {0x822235B8, 0x82213980},
               {0x82223940, 0x82214078}, {0x82223988, 0x822143D0}, {0x82223B30, 0x82214B28}, {0x82224318, 0x82215C28}, {0x82224370, 0x82215D00},
               {0x822243C8, 0x82215EB8}, {0x82224470, 0x822160D0}, {0x82224560, 0x822163C0}, {0x822245F0, 0x822165F0}, {0x82224680, 0x822167A0},
               {0x822246D8, 0x82216878}, {0x82224798, 0x82216B88}, {0x82224828, 0x82217688}, {0x82224880, 0x82217798}, {0x822248C8, 0x82217870},
               {0x82224968, 0x822180A0}, {0x82224ED8, 0x8221C5D0}, {0x822258A0, 0x8221AA60}, {0x822259C8, 0x8221ABE0}, {0x82225D58, 0x8221AF40},
               {0x82225DA0, 0x8221B040}, {0x82225F20, 0x8221B2C8}, {0x82225FB8, 0x8221B628}, {0x82227C88, 0x8221D5C0}, {0x82227CD0, 0x8221D6A0},
               {0x82228DA8, 0x8221F6E0},
               {0x8221FA88, 0x8221FA10}, {0x82220290, 0x8220B888}, {0x822206D0, 0x8220C000}, {0x82221CD0, 0x8220D0D0},
               {0x82221E38, 0x8220E110}, {0x82221E80, 0x8220E1E8}, {0x82221EC8, 0x8220E2C0}, {0x82222028, 0x8220E9C0},
               {0x82222148, 0x8220EE38}, {0x82222808, 0x82210828}, {0x822229E8, 0x82210DC8}, {0x82222A48, 0x822110F8},
               {0x82222A90, 0x82211318}, {0x82222AD8, 0x822113F0}, {0x82222B20, 0x822114C8}, {0x82222B68, 0x822115A8},
               {0x82222BB0, 0x82211680}, {0x82222BF8, 0x82211840}, {0x82222CD0, 0x82211CD8}, {0x82222D18, 0x82211EB8},
               {0x82222DF0, 0x82212198}, {0x82222EC0, 0x82212618}, {0x82222F08, 0x822127D8}, {0x82222F50, 0x822128B8},
               {0x82222F98, 0x82212990}, {0x82223028, 0x82212B40}, {0x82223070, 0x82212C18}, {0x82223100, 0x82212FA0},
               {0x82207960, 0x821CFFC0}, {0x82208868, 0x82203D30}, {0x82209270, 0x821D2160}, {0x82209A60, 0x821D2D00},
               {0x8220B810, 0x821D3328}, {0x8220B818, 0x82203088}, {0x8220BEE8, 0x821D4078}, {0x8220BF30, 0x821D41B8},
               {0x8220C078, 0x8220A6C8}, {0x8220C498, A(guest::script::routine::Class8CCAB06DGetType)}, {0x8220C630, 0x821D5168}, {0x8220C780, 0x821D5818},
               {0x8220E408, 0x821D86F8}, {0x8220E758, 0x821D8B90}, {0x8220E878, 0x821D9668}, {0x8220EAC8, 0x821DADA8},
               {0x8220EC00, 0x821DBB78}, {0x82212050, 0x821E3698}, {0x82212258, 0x821E3E90},
               {0x821DC280, 0x821AC530}, {0x821DC308, 0x821AC640}, {0x821E3748, 0x821AC8E0}, {0x821E8490, 0x821ACAE8},
               {0x821EB830, 0x821AD380}, {0x821EC660, 0x821AD8A0}, {0x821EC8B0, 0x821ADCA0}, {0x821EC940, 0x821ADF90},
               {0x821ECDD8, 0x821AE970}, {0x821F6300, 0x821BB698}, {0x821F6540, 0x821BB820}, {0x821F69E8, 0x821BC2C8},
               {0x821F6EB0, 0x821BC838}, {0x821F7030, 0x821BC978}, {0x821F7518, 0x821BCB80}, {0x821F7560, 0x821BCC78},
               {0x821F75A0, 0x821BCF08}, {0x821FC6F8, 0x821BDA18}, {0x821FCD58, 0x821BE0A0}, {0x821FCDA0, 0x821BE198},
               {0x821FCDF8, 0x821BE2C8}, {0x821FCE40, 0x821BE410}, {0x821FCE88, 0x821BE970}, {0x821FCED0, 0x821BEAE8},
               {0x821FCF20, 0x821BEDB8}, {0x821FCF68, 0x821BEEA0}, {0x821FD1E0, 0x821BF688}, {0x821FDB78, 0x821BF780},
               {0x821FE010, 0x821BF878}, {0x821FE058, 0x821BFBD0}, {0x821FE0A0, 0x821BFF98}, {0x821FE6B0, 0x821C0620},
               {0x821FFBF0, 0x821C1BF8}, {0x821FFC30, 0x821C1DD8}, {0x82214CF8, 0x821F4998}, {0x8221F980, 0x8221F908},
               {0x82223148, 0x82213078}, {0x82223190, 0x82213150}, {0x82223220, 0x82213490}, {0x82223AE8, 0x822149C8},
               {0x82224128, 0x822155C0}, {0x82224230, 0x82215938}, {0x822244D0, 0x82216210}, {0x82226360, 0x8221B868},
               {0x82224278, 0x82215A10}, {0x82226AE8, 0x8221C468}, {0x822256D8, 0x8221A898}, {0x82225ED8, 0x8221B1D0},
               {0x82223890, 0x82213F60}};
  for (const auto& c : cases) {
    // A new descriptor per pair, set before the route is made and the virtual is called. The fake
    // reads `type` when it runs, so the two calls below share this value.
    type = Descriptor(0);
    SharedGetter(c.getter);
    EXPECT_EQ(env.Call<u32>(c.virtual_at, 0u), type);
    // 0x12345678 is not a block the test allocated, and the first call passed 0. The same answer
    // for both shows that the object argument has no part in the result.
    EXPECT_EQ(env.Call<u32>(c.virtual_at, 0x12345678u), type);
  }
}

// The creator has to ask the heap's arena for the row's size and alignment, pass the new block and
// the owner to the constructor, and answer the block. When the arena has nothing to give, the
// constructor must not run, as it would build an object at address 0. Both runs are judged by the
// journal, where the allocation and the constructor leave one line each.
TEST_F(ObjectModelRowsTest, CreatorsAskForTheRowsSizeAndAlignmentAndConstructOnlyABlock) {
  for (const CreatorCase& c : kCreators) {
    journal.clear();
    // 64 bytes are enough even for Class238's 18912, because the arena and the constructor are
    // fakes: the size is only recorded, and nothing is built in the block.
    const u32 block = env.Alloc(64);
    const u32 heap = Heap(block);
    // Turns the row's yes or no into the number of registers to journal. With three, the third is
    // checked as well and has to be 0; with two, it is not read, since the creator passes nothing
    // there.
    SharedConstructor(c.constructor, c.third_argument ? 3 : 2, block);
    // Only handed through from the creator to the constructor and compared, so it does not need to
    // be an allocated address.
    constexpr u32 kOwner = 0x4F000000;
    EXPECT_EQ(env.Call<u32>(c.creator, heap, kOwner), block) << Hex(c.creator);
    // One comparison fixes the order and the arguments. For Class104 it expects the arena asked
    // for 16 bytes at alignment 4, then 0x821C5928 called with the block, the owner and 0. The two
    // zeros after the alignment are part of the arena call and are the same for the whole table.
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, c.alignment, 0, 0}),
                                                 c.third_argument ? Line(c.constructor, {block, kOwner, 0})
                                                                  : Line(c.constructor, {block, kOwner})}))
        << Hex(c.creator);

    // A failing arena: 0, nothing constructed.
    journal.clear();
    // Heap(0) gives a heap whose arena answers 0. The one journal line left is the request itself,
    // so the size of 1 means that no constructor followed it.
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), kOwner), 0u) << Hex(c.creator);
    EXPECT_EQ(journal.size(), 1u) << Hex(c.creator);
  }
}

// The creators of classes whose tables are not known make nothing: no
// arena is asked and no constructor runs, and the answer is 0, as for a
// failed allocation.
const u32 kTablelessCreators[] = {
    0x8220A660,  // ClassEF7F8415
    0x8220BF98,  // ClassE51B89D2
    0x8220E0A8,  // Class593
    0x8220E180,  // Class594
    0x8220E330,  // Class589
    0x8220E760,  // Class195
    0x8220E958,  // Class450
    0x8220EAD0,  // Class342
    0x82211F28,  // Class332
    0x82212928,  // Class205
    0x82225DB8,  // Class8942980C
    0x82215F28,  // Class344
    0x82216AB0,  // Class311
    0x82217FD0,  // Class219
    0x82226220,  // Class493
    0x8221F988,  // Class7F6D0448
    0x8219A088,  // ClassAC34E4D9
    0x8219D230,  // Class161
    0x8219FCC0,  // Class425
    0x821D95A0,  // Class261
};

// The list holds the same twenty creators that the next test runs over a table of its own. Called
// here by their guest addresses, they have to stop before the arena is asked, so the journal stays
// empty, where an ordinary failed allocation leaves one line. A caller sees no difference between
// the two: both answer 0.
TEST_F(ObjectModelRowsTest, CreatorsOfClassesWhoseTablesAreNotKnownMakeNothing) {
  constexpr u32 kOwner = 0x4F000000;
  // As large as the largest of these objects, Class7F6D0448's 352 bytes. The heap could therefore
  // serve the request, and an answer of 0 is the creator's own decision.
  const u32 block = env.Alloc(352);
  for (const u32 creator : kTablelessCreators) {
    journal.clear();
    EXPECT_EQ(env.Call<u32>(creator, Heap(block), kOwner), 0u) << Hex(creator);
    EXPECT_TRUE(journal.empty()) << Hex(creator);
  }
  // A control with the same heap and owner: Class182's creator does take the block, so the zeros
  // above are not caused by the way the heap was set up. The constructor is set to answer 0 while
  // the creator answers the block, which shows that the constructor's result is dropped.
  SharedConstructor(0x821D0E20, 2, 0);
  EXPECT_EQ(env.Call<u32>(0x82203CC8, Heap(block), kOwner), block) << "Class182's, whose table is known";
}

// What those creators make once their classes' tables are known: each row,
// run over a table of the test's own (as no path of the program runs it),
// asks its block of the heap and constructs it, or builds it store by store
// over that table.
TEST_F(ObjectModelRowsTest, TablelessCreatorsRunOverATableOfTheTestsOwnMakeTheirObjects) {
  // kTable and kMember are two different addresses, so a creator that stored the member's table in
  // the object's place would be noticed where the words are read. kFill has the same byte four
  // times, which makes a byte left as allocated show as A5 wherever it lies in a word.
  constexpr u32 kOwner = 0x4F000000, kTable = 0x82007600, kMember = 0x82007700, kFill = 0xA5A5A5A5;
  // The rows that finish through a constructor. Their last column is 0 throughout, so the
  // constructor is expected with two arguments, the block and the owner.
  const CreatorCase constructed[] = {
      {0x8220A660, 336, 16, 0x821D4300, 0},  // ClassEF7F8415
      {0x8220BF98, 336, 16, 0x821D4230, 0},  // ClassE51B89D2
      {0x8220E0A8, 124, 4, 0x821D6900, 0},   // Class593
      {0x8220E180, 168, 4, 0x821D6DB8, 0},   // Class594
      {0x8220E330, 160, 4, 0x821D7920, 0},   // Class589
      {0x8220E760, 76, 4, 0x821D8E68, 0},    // Class195
      {0x8220E958, 228, 4, 0x821D9D10, 0},   // Class450
      {0x8220EAD0, 164, 4, 0x821DAE98, 0},   // Class342
      {0x82211F28, 112, 4, 0x821E3090, 0},   // Class332
      {0x82212928, 64, 4, 0x821E55C0, 0},    // Class205
      {0x82225DB8, 44, 4, 0x8221F2A8, 0},    // Class8942980C, over its curve's table too
  };
  for (const CreatorCase& c : constructed) {
    const u32 block = env.Alloc(352);
    // The result 0x0BAD is unlike the block, so the expectation that the creator answers the block
    // fails if it passes the constructor's result on.
    SharedConstructor(c.constructor, 2, 0x0BADu);
    journal.clear();
    // Runs the creator's row with the tables given as arguments. Calling the guest address instead
    // would answer 0, as the test before this one shows.
    EXPECT_EQ(guest::testing::CreateOverTables(g, c.creator, kTable, kMember, Heap(block), kOwner), block) << Hex(c.creator);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, c.alignment, 0, 0}),
                                                 Line(c.constructor, {block, kOwner})}))
        << Hex(c.creator);
    journal.clear();
    EXPECT_EQ(guest::testing::CreateOverTables(g, c.creator, kTable, kMember, Heap(0), kOwner), 0u) << Hex(c.creator);
    EXPECT_EQ(journal.size(), 1u) << Hex(c.creator) << ": a failed allocation constructs nothing";
  }
  journal.clear();
  // Class8942980C needs two tables, its own and its curve's. With the second marked kNoTable the
  // creator has to stop as if neither were known: it answers 0 and, as the empty journal shows,
  // does not ask the arena although the heap has a block ready.
  EXPECT_EQ(guest::testing::CreateOverTables(g, 0x82225DB8, kTable, kNoTable, Heap(env.Alloc(64)), kOwner), 0u)
      << "Class8942980C's curve table not given";
  EXPECT_TRUE(journal.empty());

  // The inline rows: their words over a block filled with kFill.
  const u32 ref_slot = guest::script::title::kRefSlotVtable, element_ref = guest::script::title::kElementRefVtable;
  // The eleven words of a parameter record that starts h bytes into the object. The record points
  // back to the object, while the element reference inside it, 20 bytes further on, points to the
  // record. Links with bit 0 set are an address plus 1. Guest words are big-endian, so 0x010000A5
  // means the bytes 1, 0 and 0 were stored and the fourth was left as allocated; 0x0000A5A5 means
  // two zero bytes were stored and two were left.
  const auto ref_param = [&](u32 block, u32 h) {
    const u32 head = block + h;
    return std::vector<u32>{ref_slot, block, head | 1, 0x010000A5, 0, element_ref, head, 0x0000A5A5, 0, 0, head | 1};
  };
  // A creator that builds its object without a constructor. The expected words depend on where the
  // block lies, because some members point back into it, so a row carries a function of the
  // block's address in place of a fixed list.
  struct InlineCase {
    u32 creator, size, alignment;
    // A plain function pointer, so the lambdas in the rows may not capture. They read kTable,
    // kOwner and kFill, which are constants and need no capture, and get ref_param as an argument
    // because that one does capture the two table addresses.
    std::vector<u32> (*words)(u32 block, const decltype(ref_param)& ref);
    u32 base = 0;  // its base constructor, run first
  };
  // A row's word count has to be its size divided by 4, since the comparison below reads exactly
  // the object and two words more. Class425, for example, has 12 bytes and three words: the table,
  // the owner and the block's address with bit 0 set.
  const InlineCase built[] = {
      {0x8219A088, 24, 4, [](u32, const auto&) { return std::vector<u32>{kTable, kOwner, 0, 0, 0, 0}; }},  // ClassAC34E4D9
      {0x8219D230, 60, 4,
       [](u32, const auto&) {
         // Fifteen words for 60 bytes. At +12 a single zero byte is stored, the eight words from
         // +16 to +44 are left as allocated, +48 and +52 are zero, and at +56 the bytes 0 and 1
         // are stored with the rest left.
         return std::vector<u32>{kTable, kOwner, 0, 0x00A5A5A5, kFill, kFill, kFill, kFill, kFill, kFill, kFill, kFill, 0, 0, 0x0001A5A5};
       }},  // Class161
      {0x8219FCC0, 12, 4, [](u32 b, const auto&) { return std::vector<u32>{kTable, kOwner, b | 1}; }},  // Class425
      {0x82215F28, 52, 4,
       [](u32 b, const auto& ref) {
         // Two words of head, then the record at +8: 8 + 44 gives the 52 bytes of the row.
         std::vector<u32> w{kTable, kOwner};
         const std::vector<u32> r = ref(b, 8);
         w.insert(w.end(), r.begin(), r.end());
         return w;
       }},  // Class344
      {0x82216AB0, 56, 4,
       [](u32 b, const auto& ref) {
         // Here a word with the value 8 comes before the record, so the record starts at +12 and
         // its inner links move along with it. 12 + 44 gives 56 bytes.
         std::vector<u32> w{kTable, kOwner, 8};
         const std::vector<u32> r = ref(b, 12);
         w.insert(w.end(), r.begin(), r.end());
         return w;
       }},  // Class311
      {0x82217FD0, 56, 4,
       [](u32 b, const auto& ref) {
         std::vector<u32> w{kTable, kOwner};
         const std::vector<u32> r = ref(b, 8);
         w.insert(w.end(), r.begin(), r.end());
         // One zero word after the record, at +52, brings this object to 56 bytes as well, with
         // the record at +8.
         w.push_back(0);
         return w;
       }},  // Class219
      {0x82226220, 16, 4, [](u32, const auto&) { return std::vector<u32>{kTable, kOwner, 0, 0}; }},  // Class493
      {0x821D95A0, 56, 4,
       [](u32, const auto&) {
         // Fourteen words for 56 bytes. The two words of all ones stand at +36 and +40. In the
         // last word, 0x00A50000, the second byte is the untouched one: zeros were stored around
         // it, which shows separate byte-sized or half-word stores.
         return std::vector<u32>{kTable, kOwner, 0, 0, 0x0000A5A5, 0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x00010000, 0x00A50000};
       }},  // Class261: +18, +19 and +53 as allocated
  };
  for (const InlineCase& c : built) {
    // Two words more than the creator asks for, so that a store past the end lands in memory the
    // test owns and can be seen.
    const u32 block = env.Alloc(c.size + 8);
    for (u32 at = 0; at < c.size + 8; at += 4) g.Write<u32>(block + at, kFill);
    journal.clear();
    EXPECT_EQ(guest::testing::CreateOverTables(g, c.creator, kTable, 0, Heap(block), kOwner), block) << Hex(c.creator);
    // The allocation is the only line, so these creators called none of the constructors that
    // journal here.
    EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, c.size, c.alignment, 0, 0})})) << Hex(c.creator);
    std::vector<u32> want = c.words(block, ref_param);
    // The two extra words are expected to hold the fill still; appending them lets one comparison
    // cover both the object and its end.
    want.insert(want.end(), {kFill, kFill});  // nothing past the object
    std::vector<u32> got;
    for (u32 at = 0; at < c.size + 8; at += 4) got.push_back(g.Read<u32>(block + at));
    EXPECT_EQ(got, want) << Hex(c.creator);
    journal.clear();
    // Without a block the creator answers 0. The words are not read again, since there is no
    // object to look at.
    EXPECT_EQ(guest::testing::CreateOverTables(g, c.creator, kTable, 0, Heap(0), kOwner), 0u) << Hex(c.creator);
  }
  // Class7F6D0448 over ClassEF7F8415's constructor: its table, then +336.
  const u32 block = env.Alloc(360);
  // Fills 360 bytes, 8 more than the 352 the creator asks for, so +352 can serve as the first word
  // past the object.
  for (u32 at = 0; at < 360; at += 4) g.Write<u32>(block + at, kFill);
  // The constructor of ClassEF7F8415 is faked and stores nothing. What is found in the block
  // afterwards was written by Class7F6D0448's creator alone.
  SharedConstructor(0x821D4300, 2, 0x0BADu);
  journal.clear();
  EXPECT_EQ(guest::testing::CreateOverTables(g, 0x8221F988, kTable, 0, Heap(block), kOwner), block);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 352, 16, 0, 0}), Line(0x821D4300, {block, kOwner})}));
  // The creator stores its table at +0 and a zero at +336, just behind the 336 bytes of
  // ClassEF7F8415. The owner's place at +4 still holds the fill because storing it is left to the
  // faked constructor, and the word at +352 is outside the object.
  EXPECT_EQ((std::array<u32, 4>{g.Read<u32>(block), g.Read<u32>(block + 4), g.Read<u32>(block + 336), g.Read<u32>(block + 352)}),
            (std::array<u32, 4>{kTable, kFill, 0, kFill}));
}

// The constructors of classes whose tables are not known store the table
// datum where their steps store the table, and the rest of their steps.
TEST_F(ObjectModelRowsTest, ConstructorsOfClassesWhoseTablesAreNotKnownBuildTheirSteps) {
  constexpr u32 kOwner = 0x4F000000, kFill = 0xA5A5A5A5;
  // Chosen to be unlike 0 and unlike the fill. A member loaded from the title's float can then be
  // told from one that was simply cleared, which a value of 0 would hide.
  const u32 zero = 0x3F000001;  // the title's default float, as bits
  env.PutTitle<u32>(guest::core::title::kFloatZero, zero);
  // Allocates and fills in one step, so that each constructor below starts from memory in which an
  // unwritten word is visible.
  auto block = [&](u32 size) {
    const u32 o = env.Alloc(size);
    for (u32 at = 0; at < size; at += 4) g.Write<u32>(o + at, kFill);
    return o;
  };
  // Class8942980C, the float key track: its curve at +16 over the array
  // triple's base part, given its final table.
  const u32 track = block(44);
  EXPECT_EQ(env.Call<u32>(0x8221F2A8, track, kOwner), track);
  // This first run leaves the curve's constructor real, so the eleven words show the joint result.
  // The curve starts at +16 with its own table and at +20 points back to the track. At +36 a
  // single zero byte was stored, which leaves 0x00A5A5A5.
  EXPECT_EQ((std::array<u32, 11>{g.Read<u32>(track), g.Read<u32>(track + 4), g.Read<u32>(track + 8), g.Read<u32>(track + 12),
                                 g.Read<u32>(track + 16), g.Read<u32>(track + 20), g.Read<u32>(track + 24),
                                 g.Read<u32>(track + 28), g.Read<u32>(track + 32), g.Read<u32>(track + 36),
                                 g.Read<u32>(track + 40)}),
            (std::array<u32, 11>{guest::script::classes::title::kClass8942980CVtable, kOwner, 0, 0,
                                 guest::script::classes::title::kClass8942980CCurveVtable, track, 0, 0, 0, 0x00A5A5A5, 0}));
  // The curve's base part is the array triple's own constructor, run on
  // (track +16, track) before the curve's final table is stored.
  journal.clear();
  // The second run swaps the curve's constructor for a fake. That separates the two authors of the
  // track: words still holding the fill belong to the replaced constructor, and the others to
  // 0x821F2A8's guest routine at 0x8221F2A8.
  SharedConstructor(A(guest::effects::routine::ConstructSmallObjectB), 2, 0);
  const u32 faked = block(44);
  env.Call<u32>(0x8221F2A8, faked, kOwner);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(A(guest::effects::routine::ConstructSmallObjectB), {faked + 16, faked})}));
  EXPECT_EQ(g.Read<u32>(faked + 16), guest::script::classes::title::kClass8942980CCurveVtable);
  EXPECT_EQ(g.Read<u32>(faked + 20), kFill) << "the caller leaves the base part to its constructor";
  // ClassEF7F8415 and ClassE51B89D2 over their base constructors.
  journal.clear();
  // With the base constructor faked, the words checked below are the derived constructor's own.
  // The fake answers 0, yet the call has to answer the object, so the base's result is not handed
  // on.
  SharedConstructor(A(guest::script::elements::routine::TrackedElementConstruct), 2, 0);
  const u32 ef = block(336);
  EXPECT_EQ(env.Call<u32>(0x821D4300, ef, kOwner), ef);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(A(guest::script::elements::routine::TrackedElementConstruct), {ef, kOwner})}));
  EXPECT_EQ(g.Read<u32>(ef), guest::script::classes::title::kClassEF7F8415Vtable);
  EXPECT_EQ(g.Read<u32>(ef + 304), 0u);
  EXPECT_EQ(g.Read<u32>(ef + 308), 0u);
  // Four words from +312 to +324 hold the title's float, after two zero words at +304 and +308.
  // The word at +328 is the first one this constructor leaves alone.
  for (u32 at = 312; at <= 324; at += 4) EXPECT_EQ(g.Read<u32>(ef + at), zero) << at;
  EXPECT_EQ(g.Read<u32>(ef + 328), kFill);
  journal.clear();
  // The same method for ClassE51B89D2, whose base is a different one. Routing the shared fake anew
  // also changes the address it journals, so the expected line names this base and not the
  // previous one.
  SharedConstructor(A(guest::script::model::routine::TrackedElementBConstruct), 2, 0);
  const u32 e5 = block(336);
  env.Call(0x821D4230, e5, kOwner);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(A(guest::script::model::routine::TrackedElementBConstruct), {e5, kOwner})}));
  EXPECT_EQ(g.Read<u32>(e5), guest::script::classes::title::kClassE51B89D2Vtable);
  // The four floats lie 8 bytes further on than in ClassEF7F8415, from +320 to +332, and end
  // exactly at the object's 336 bytes.
  for (u32 at = 320; at <= 332; at += 4) EXPECT_EQ(g.Read<u32>(e5 + at), zero) << at;
  // Class181, the link record, over an owner without a live parent.
  const u32 owner = block(128), record = block(68);
  // The owner was filled with the pattern, and 0xA5A5A5A5 at +88 would look like a parent's
  // address. Clearing the word before the call gives the constructor an owner that has no parent
  // to follow.
  g.Write<u32>(owner + 88, 0);
  EXPECT_EQ(env.Call<u32>(0x821A4408, record, owner), record);
  EXPECT_EQ(g.Read<u32>(record), guest::script::title::kClass181Vtable);
  EXPECT_EQ(g.Read<u32>(record + 4), owner);
  // The last of the record's 68 bytes hold its own address, with bit 0 clear, unlike the links
  // with bit 0 set that the creators elsewhere in these tests store.
  EXPECT_EQ(g.Read<u32>(record + 64), record);
}

// Class341 holds its owner and one element reference, built in place without a constructor call.
// The eight words cover the whole object, so the test also shows which bytes the creator leaves
// alone. The same creator stands in kInlineCreators, where its size and its failing path are
// checked along with the others.
TEST_F(ObjectModelRowsTest, Class341sCreatorStoresAnOwnedEmptyElementReference) {
  constexpr u32 kCreate = 0x821FC488, kOwner = 0x4F000000;
  const u32 block = env.Alloc(32);
  for (u32 i = 0; i < 32; i += 4) g.Write<u32>(block + i, 0xA5A5A5A5);
  EXPECT_EQ(env.Call<u32>(kCreate, Heap(block), kOwner), block);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 32, 4, 0, 0})}));
  // The reference takes the six words from +8: its table, the object it belongs to, two zero bytes
  // followed by two untouched ones, two zero words, and the object's address with bit 0 set. The
  // block is aligned to 4 at least, so bit 0 of its address is free to carry such a mark.
  EXPECT_EQ((std::array<u32, 8>{g.Read<u32>(block), g.Read<u32>(block + 4), g.Read<u32>(block + 8), g.Read<u32>(block + 12),
                                g.Read<u32>(block + 16), g.Read<u32>(block + 20), g.Read<u32>(block + 24), g.Read<u32>(block + 28)}),
            (std::array<u32, 8>{0x8200F620, kOwner, 0x8200D490, block, 0x0000A5A5, 0, 0, block | 1}));
  EXPECT_EQ(env.Call<u32>(kCreate, Heap(0), kOwner), 0u) << "a failing arena: nothing written";
}

// Creators that store their members themselves.
struct InlineCreatorCase {
  // No constructor column, unlike CreatorCase: what such a creator writes is checked word by word
  // in separate tests, and the table serves for the request to the arena and for the failing path.
  // A few rows do call a base or member constructor along the way, and the test that reads this
  // table fakes those by address.
  u32 creator, size, alignment;
};
// The small node classes further down are listed here too, and their sizes have to agree with the
// word lists there: Class497 has thirteen words, which makes 52 bytes. Two rows ask for alignment
// 16, Class187 and Class8CCAB06D.
const InlineCreatorCase kInlineCreators[] = {
    {0x821E3E08, 24, 4},  // Class48F2775F
    {0x82206D90, 40, 4},  // Class515
    {0x82209118, 36, 4},  // Class379
    {0x8220D048, 20, 4},  // Class549
    {0x8220EDB8, 20, 4},  // Class186
    {0x82210758, 56, 4},  // Class128
    {0x822108E8, 104, 4},  // Class345
    {0x82210D00, 64, 4},  // Class310
    {0x82211068, 108, 4},  // Class346
    {0x821FC488, 32, 4},  // Class341
    {0x821DC108, 96, 16},  // Class187
    {0x822032C8, 320, 16},  // Class8CCAB06D
    {0x82203B70, 48, 4},  // Class209
    {0x82203F00, 44, 4},  // Class301
    {0x822056E8, 20, 4},  // Class333
    {0x822058B8, 28, 4},  // Class533
    {0x82206310, 20, 4},  // Class303
    {0x82206408, 20, 4},  // Class302
    {0x821ED1E8, 44, 4},  // Class524
    {0x82213EB8, 36, 4},  // Class223
    {0x82213FD0, 44, 4},  // Class251
    {0x82214A80, 36, 4},  // Class550
    {0x822153F0, 56, 4},  // Class216
    {0x82215538, 72, 4},  // Class595
    {0x82215868, 56, 4},  // Class203
    {0x82215B58, 56, 4},  // Class213
    {0x82215DE8, 56, 4},  // Class211
    {0x82216140, 52, 4},  // Class415
    {0x822175B0, 60, 4},  // Class709
    {0x822176F8, 36, 4},  // Class520
    {0x82218110, 52, 4},  // ClassB54B170E
    {0x8221AEC8, 16, 4},  // Class175
    {0x8221AFB0, 36, 4},  // Class135
    {0x8221B150, 24, 4},  // ClassD023D958
    {0x8221B248, 24, 4},  // Class33D8C4B1
    {0x82221CD8, 40, 4},  // Class780
    {0x82226408, 56, 4},  // Class218
    {0x82205C78, 12, 4},  // Class578
    {0x82205DC8, 12, 4},  // Class579
    {0x82205EB8, 12, 4},  // Class580
    {0x821F5C80, 40, 4},  // Class518
    {0x821FC5A8, 32, 4},  // Class41796
    {0x821FC700, 40, 4},  // Class436
    {0x821FCF70, 36, 4},  // Class307
    {0x821FD088, 40, 4},  // Class320
    {0x821FE2C8, 36, 4},  // Class536
    {0x821FE490, 36, 4},  // Class584
    {0x821FE6B8, 44, 4},  // Class144
    {0x821FE7E0, 44, 4},  // Class147
    {0x821FE908, 48, 4},  // Class22AFBA7E
    {0x821FEA38, 52, 4},  // Class497
    {0x821FEC20, 44, 4},  // Class50C2D799
    {0x821FED50, 44, 4},  // Class149
    {0x821FEE78, 48, 4},  // Class145
    {0x821FF1C0, 48, 4},  // ClassE180F55C
    {0x821FF2F8, 48, 4},  // Class146
    {0x821FF550, 52, 4},  // Class151
    {0x821FF9E8, 44, 4},  // Class148
};

// Goes through the whole table twice per row, once with a block and once without. With a block the
// creator has to answer it and store the owner at +4; without one it has to answer 0 after a
// single request. A creator that wrote its members before testing the block would store them at
// address 0 and up.
TEST_F(ObjectModelRowsTest, InlineCreatorsAskForTheirSizeAndWriteNothingWhenTheArenaFails) {
  // Some of these creators call real constructors that would need more of the title's data than
  // the test sets up. Fakes at the four addresses let the creators run to the end and leave the
  // constructors' own stores out.
  F(0x82180FD0);  // the base constructor of Class8CCAB06D
  F(0x821C9698);  // the member constructor of Class595
  F(0x821DCAA0);  // the base constructor of Class345 and Class346
  F(A(guest::core::routine::ListenerRecordConstruct));  // the base constructor of Class515
  for (const InlineCreatorCase& c : kInlineCreators) {
    journal.clear();
    // Allocated at the exact size and aligned to 16, which satisfies the rows that ask for 4 as
    // well as those that ask for 16.
    const u32 block = env.Alloc(c.size, 16);
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(block), 0x4F000000u), block) << Hex(c.creator);
    // front() on an empty vector is undefined, so a creator that journalled nothing has to stop
    // the test here.
    ASSERT_FALSE(journal.empty());
    // Looks at the first line alone, because a row may go on to a constructor after the
    // allocation. The request has to come first in any case, as the constructor needs the block.
    EXPECT_EQ(journal.front(), Line(kArenaAlloc, {arena, c.size, c.alignment, 0, 0})) << Hex(c.creator);
    // The base constructors (fakes here) store the owner.
    if (c.creator != 0x822032C8 && c.creator != 0x82206D90 && c.creator != 0x822108E8 && c.creator != 0x82211068) {
      // Class595 is not among the exceptions although a constructor it calls is faked: that one
      // builds a member at +8, and the owner at +4 is stored by the creator itself.
      EXPECT_EQ(g.Read<u32>(block + 4), 0x4F000000u) << Hex(c.creator) << ": the owner";
    }
    journal.clear();
    EXPECT_EQ(env.Call<u32>(c.creator, Heap(0), 0x4F000000u), 0u) << Hex(c.creator);
    EXPECT_EQ(journal.size(), 1u) << Hex(c.creator);
  }
}

// The stores of a few creators, over blocks filled with a pattern so that a
// member left as allocated shows.
u32 Filled(guest::testing::GuestEnvironment& env, Guest& g, u32 size) {
  // Aligned to 16 for the creators that ask for it. The pattern repeats one byte, so a half-stored
  // word can be read directly: 0x0000A5A5 is a two-byte zero and 0x00A5A5A5 a one-byte zero, in
  // the guest's big-endian order.
  const u32 block = env.Alloc(size, 16);
  for (u32 i = 0; i < size; i += 4) g.Write<u32>(block + i, 0xA5A5A5A5);
  return block;
}

// Takes six creators from the table and looks at what they store. The block is reused under the
// one name `o`, and the journal is cleared only before the cases that compare it as a whole, so
// the others look at its last line or not at all.
TEST_F(ObjectModelRowsTest, InlineCreatorsStoreTheirMembers) {
  constexpr u32 kOwner = 0x4F000000;
  // Class187: 96 bytes at 16, u16 and u8 members, the float constant's bits
  // three times.
  env.PutTitle<u32>(guest::core::title::kFloatZero, 0x3E800000);
  u32 o = Filled(env, g, 96);
  // The float constant was set before this call, since the creator reads it while it builds the
  // object. Its bits 0x3E800000 are neither 0 nor the fill, so the three members loaded from it
  // stand out.
  EXPECT_EQ(env.Call<u32>(0x821DC108, Heap(o), kOwner), o);
  EXPECT_EQ(journal.back(), Line(kArenaAlloc, {arena, 96, 16, 0, 0}));
  // The words from +16 to +40 are not compared. Among the rest, +64, +68 and +72 carry the float's
  // bits. A store narrower than a word shows by what it leaves: +8 has one zero byte, +52, +56 and
  // +88 have two, and +84 has three, so 0x000000A5 remains there. The words at +12, +60, +76 and
  // +92 are untouched.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(o), g.Read<u32>(o + 4), g.Read<u32>(o + 8), g.Read<u32>(o + 12), g.Read<u32>(o + 44),
                               g.Read<u32>(o + 48), g.Read<u32>(o + 52), g.Read<u32>(o + 56), g.Read<u32>(o + 60),
                               g.Read<u32>(o + 64), g.Read<u32>(o + 68), g.Read<u32>(o + 72), g.Read<u32>(o + 76),
                               g.Read<u32>(o + 80), g.Read<u32>(o + 84), g.Read<u32>(o + 88), g.Read<u32>(o + 92)}),
            (std::vector<u32>{0x8200BEA8, kOwner, 0x00A5A5A5, 0xA5A5A5A5, 0, 0, 0x0000A5A5, 0x0000A5A5, 0xA5A5A5A5,
                               0x3E800000, 0x3E800000, 0x3E800000, 0xA5A5A5A5, 0, 0x000000A5, 0x0000A5A5, 0xA5A5A5A5}));

  // Class48F2775F: three zero words and the byte 0xFF at +20.
  o = Filled(env, g, 24);
  EXPECT_EQ(env.Call<u32>(0x821E3E08, Heap(o), kOwner), o);
  // The last word reads 0xFFA5A5A5 and not 0x000000FF: the byte at +20 is the highest of its word
  // in big-endian memory, and the three bytes after it are left as allocated.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(o), g.Read<u32>(o + 4), g.Read<u32>(o + 8), g.Read<u32>(o + 12), g.Read<u32>(o + 16),
                               g.Read<u32>(o + 20)}),
            (std::vector<u32>{0x8200F3D0, kOwner, 0, 0, 0, 0xFFA5A5A5}));

  // Class218: +44 stays as allocated.
  o = Filled(env, g, 56);
  EXPECT_EQ(env.Call<u32>(0x82226408, Heap(o), kOwner), o);
  std::vector<u32> words;
  for (u32 i = 0; i < 56; i += 4) words.push_back(g.Read<u32>(o + i));
  // Two groups end in the object's address with bit 0 set, at +28 and at +40. The word at +16
  // starts at 4 and the other members at 0. The gap at +44 would be easy to miss in a block that
  // was cleared beforehand, which is the reason for the pattern.
  EXPECT_EQ(words, (std::vector<u32>{0x82016C64, kOwner, 0, 0, 4, 0, 0, o | 1, 0, 0, o | 1, 0xA5A5A5A5, 0, 0}));

  // Class216: a parameter record at +8 with its element reference at +28.
  o = Filled(env, g, 56);
  EXPECT_EQ(env.Call<u32>(0x822153F0, Heap(o), kOwner), o);
  words.clear();
  for (u32 i = 0; i < 56; i += 4) words.push_back(g.Read<u32>(o + i));
  // The record from +8 to +48 has the same eleven-word shape as ref_param describes for an offset
  // of 8. Its links differ by level: the record at +12 points to the object, while the reference
  // inside it at +32 points to the record, o + 8. The object's own last member, 6, follows at +52.
  EXPECT_EQ(words, (std::vector<u32>{0x82013B20, kOwner, 0x82010548, o, (o + 8) | 1, 0x010000A5, 0,
                                      0x8200D490, o + 8, 0x0000A5A5, 0, 0, (o + 8) | 1, 6}));

  // Class8CCAB06D: the base constructor first, then +304 and the table.
  journal.clear();
  // The tracked constructor stores nothing, so the table at +0 and the zero at +304 found below
  // come from the creator and would be missing if it relied on its base for them. The owner is
  // passed on as the second argument and not stored by the creator.
  Track(0x82180FD0, 2);
  o = Filled(env, g, 320);
  EXPECT_EQ(env.Call<u32>(0x822032C8, Heap(o), kOwner), o);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kArenaAlloc, {arena, 320, 16, 0, 0}), Line(0x82180FD0, {o, kOwner})}));
  EXPECT_EQ(g.Read<u32>(o), 0x82011520u);
  EXPECT_EQ(g.Read<u32>(o + 304), 0u);

  // Class595: the holder member is built by its constructor on (this + 8, this).
  journal.clear();
  // The same constructor builds Class166 in kCreators, an object of 56 bytes. As a member at +8 it
  // takes the space up to +64, which is where Class595's own members go on. There it gets the
  // enclosing object as its owner instead of the owner given to the creator.
  Track(0x821C9698, 2);
  o = Filled(env, g, 72);
  EXPECT_EQ(env.Call<u32>(0x82215538, Heap(o), kOwner), o);
  EXPECT_EQ(journal.back(), Line(0x821C9698, {o + 8, o}));
  // Checks the words around the member. At +64 one zero byte was stored and three were left, and
  // +68 is zero. The words from +8 to +60 belong to the faked constructor and are not compared.
  EXPECT_EQ((std::array<u32, 4>{g.Read<u32>(o), g.Read<u32>(o + 4), g.Read<u32>(o + 64), g.Read<u32>(o + 68)}),
            (std::array<u32, 4>{0x82013BA8, kOwner, 0x00A5A5A5, 0}));
}

// The third block's small node classes and value classes: every word of the
// new object over a block filled with a pattern, so that a byte left as
// allocated shows. kO stands for the object, kO1 for the object with bit 0
// set, kR1 for the member at +8 with bit 0 set.
TEST_F(ObjectModelRowsTest, TheSmallNodeAndValueClassesStoreTheirMembersOwningNothing) {
  // The expected words are written before the block's address is known, so three marker values
  // take the place of addresses until the comparison. They follow the real arithmetic: kR1 is kO +
  // 8 with bit 0 set, 0xFFFF0009. A marker must not be equal to a word a creator really stores.
  constexpr u32 kOwner = 0x4F000000, kO = 0xFFFF0000, kO1 = 0xFFFF0001, kR1 = 0xFFFF0009;
  // The tables of the three kinds of member these classes embed; the tables of the classes
  // themselves are given in the rows.
  constexpr u32 kRef = 0x8200D490, kSlot = 0x8200D9D8, kTyped = 0x8200D8E8;
  // Appends the six words of a reference that belongs to the object. The head is taken by value
  // and can be changed freely. Class307 has three words in front, so its reference starts at +12
  // and the object has nine words, 36 bytes.
  const auto ref = [](std::vector<u32> head) {  // an element reference after the head
    for (const u32 w : {kRef, kO, 0x0000A5A5u, 0u, 0u, kO1}) head.push_back(w);
    return head;
  };
  // Builds eleven words, 44 bytes, before the tail: table, owner, and a slot record of nine words.
  // 0x0100A5A5 appears twice in it, the bytes 1 and 0 stored and two bytes left as allocated. The
  // tail is what tells these classes apart: Class144 has none and stays at 44 bytes, Class145 adds
  // a zero for 48, and Class497 adds 1 and a marked link for 52.
  const auto slot = [](u32 vtable, std::vector<u32> tail) {  // a slot record at +8, then the tail
    std::vector<u32> words = {vtable, kOwner, kSlot, kO, kR1, 1, 0x0100A5A5, 0, 0, 0x0100A5A5, 0};
    words.insert(words.end(), tail.begin(), tail.end());
    return words;
  };
  // The rows give no size. It follows from the number of words, so a word forgotten in a row
  // changes the block and the range compared instead of leaving a gap at the end.
  const struct {
    const char* name;
    u32 creator;
    std::vector<u32> words;
  } cases[] = {
      {"Class578", 0x82205C78, {0x82010960, kOwner, 0}},
      {"Class579", 0x82205DC8, {0x820109D0, kOwner, 0}},
      {"Class580", 0x82205EB8, {0x82010A38, kOwner, 0}},
      {"Class518", 0x821F5C80, {0x8200F344, kOwner, kRef, kO, 0x0000A5A5, 0, 0, kO1, 7, 0}},
      {"Class41796", 0x821FC5A8, {0x8200F690, kOwner, 0x8200D6D8, kO, kR1, 7, 0, kO1}},
      {"Class436", 0x821FC700, ref({0x8200F718, kOwner, 0, kO1})},
      {"Class307", 0x821FCF70, ref({0x8200F8D8, kOwner, kO1})},
      {"Class320", 0x821FD088, [&] { auto w = ref({0x8200F948, kOwner, kO1}); w.push_back(0x00A5A5A5); return w; }()},
      {"Class536", 0x821FE2C8, {0x8200FA70, kOwner, kTyped, kO, kR1, 1, 0, kO1, kO1}},
      {"Class584", 0x821FE490, {0x8200FAE0, kOwner, kTyped, kO, kR1, 1, 0, 2, kO1}},
      {"Class144", 0x821FE6B8, slot(0x8200FB70, {})},
      {"Class147", 0x821FE7E0, slot(0x8200FBF0, {})},
      {"Class22AFBA7E", 0x821FE908, slot(0x8200FC70, {0x00A5A5A5})},
      {"Class497", 0x821FEA38, slot(0x8200FCE8, {1, kO1})},
      {"Class50C2D799", 0x821FEC20, slot(0x8200FD60, {})},
      {"Class149", 0x821FED50, slot(0x8200FDE0, {})},
      {"Class145", 0x821FEE78, slot(0x8200FE60, {0})},
      {"ClassE180F55C", 0x821FF1C0, slot(0x8200FF40, {2})},
      {"Class146", 0x821FF2F8, slot(0x8200FFB0, {0})},
      {"Class151", 0x821FF550, slot(0x82010020, {6, kO1})},
      {"Class148", 0x821FF9E8, slot(0x82010178, {})},
  };
  for (const auto& c : cases) {
    const u32 size = 4 * static_cast<u32>(c.words.size());
    const u32 o = Filled(env, g, size);
    // Asserted, because a creator that gave no object would leave nothing but the pattern to
    // compare, and the failure would point at the words instead of the creator.
    ASSERT_EQ(env.Call<u32>(c.creator, Heap(o), kOwner), o) << c.name;
    std::vector<u32> expected, words;
    for (u32 i = 0; i < size; i += 4) {
      const u32 w = c.words[i / 4];
      // Replaces the markers by real addresses and passes other words through. For a block at
      // 0x1000, say, kO becomes 0x1000, kO1 becomes 0x1001 and kR1 becomes 0x1009.
      expected.push_back(w == kO ? o : w == kO1 ? (o | 1) : w == kR1 ? ((o + 8) | 1) : w);
      words.push_back(g.Read<u32>(o + i));
    }
    EXPECT_EQ(words, expected) << c.name;
  }
}

// A companion record keeps one byte at +8 that comes from two sources. If the low byte of the
// third argument is set, the byte is 1 and the element class is not asked. If it is clear, the
// constructor asks the element's getter and stores the opposite of bit 0 of that type's flags. The
// creators in kCreators pass 0 there, so the records they make depend on the element class.
TEST_F(ObjectModelRowsTest, CompanionRecordsTakeTheirFlagFromTheArgumentOrTheElementClass) {
  constexpr u32 kOwner = 0x4F000000;
  // Names the record's table and the getter of its element class for each constructor. Five of the
  // six constructors are also in kCreators with third_argument 1; 0x822256E0 of Class156 is tested
  // here alone.
  const struct {
    u32 constructor, vtable, element;
  } records[] = {{0x8221AC58, 0x82016A20, 0x82206210},                                   // Class535
                 {0x8221ACF8, 0x82016A68, 0x822036F8},                                   // Class522
                 {0x8221A958, 0x82016970, 0x82203D30},                                   // Class183
                 {0x8221AAD8, 0x820169C8, 0x82203618},                                   // Class360
                 {0x8221AD98, 0x82016AB0, 0x822072F0},                                   // Class716
                 {0x822256E0, 0x82017040, A(guest::script::routine::Class155GetType)}};  // Class156
  for (const auto& r : records) {
    // The tuples are argument, element flags, expected byte. 0x100 has a clear low byte and counts
    // as not set, so element flags 1 give 0 and 4 give 1. Argument 0 with flags 5 gives 0, as bit
    // 0 is set in 5. Argument 1 gives 1 although the same flags 5 would have given 0, which shows
    // that the argument wins.
    for (const auto& [flag_argument, element_flags, expected] :
         {std::tuple<u32, u32, u8>{0x100, 1, 0}, {0x100, 4, 1}, {0, 5, 0}, {1, 5, 1}}) {
      FakeFunction& element = Answer(r.element, Descriptor(element_flags));
      // The element's fake is used for all four tuples and keeps its calls, so the check at the
      // end of the loop compares with this count.
      const size_t asked = element.calls().size();
      const u32 record = env.Alloc(16);
      // Only the word at +12 is filled beforehand, as its expected value is 0 and a missed store
      // could otherwise go unnoticed in memory that happened to be clear.
      g.Write<u32>(record + 12, 0xA5A5A5A5);
      EXPECT_EQ(env.Call<u32>(r.constructor, record, kOwner, flag_argument), record);
      EXPECT_EQ((std::array<u32, 3>{g.Read<u32>(record), g.Read<u32>(record + 4), g.Read<u32>(record + 12)}),
                (std::array<u32, 3>{r.vtable, kOwner, 0}));
      // Read as a single byte: the three bytes after it are not set by the test and not compared,
      // so a word read here could differ between runs without a change in the constructor.
      EXPECT_EQ(g.Read<u8>(record + 8), expected) << Hex(r.constructor) << " flag " << flag_argument;
      // Uses the same low-byte rule as the constructor. For 0x100 the condition is false, because
      // there the constructor does have to ask the element class.
      if ((flag_argument & 0xFF) != 0) {
        EXPECT_EQ(element.calls().size(), asked) << "a set flag asks no type";
      }
    }
  }
  // Element-flag virtuals: bit 0 of the element class's flags.
  for (const auto& [at, element] : {std::pair<u32, u32>{0x8221AB50, 0x82203618}, {0x8221ACD0, 0x82206210}, {0x8221AD70, 0x822036F8},
                                    {0x82225758, A(guest::script::routine::Class155GetType)}, {0x82225C08, 0x8221D5C0}}) {
    // These virtuals are called with a null object, so their answer rests on the element class's
    // type alone. Flags 0 give 0 here, where the record constructor above would store 1: the
    // virtual reports bit 0 as it is and the record keeps its opposite.
    Answer(element, Descriptor(0));
    EXPECT_EQ(env.Call<u32>(at, 0u), 0u) << Hex(at);
    Answer(element, Descriptor(5));
    // Flags 5 have to come out as 1. A virtual that answered the flags without masking them would
    // give 5 and fail.
    EXPECT_EQ(env.Call<u32>(at, 0u), 1u) << Hex(at);
  }
}

}  // namespace
}  // namespace corvale::guest::script::classes
