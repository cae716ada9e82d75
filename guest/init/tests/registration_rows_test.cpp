// The start-up registration rows over the program's real getters and the
// core runtime's type registry: the class tree they build, the order of the
// first registrations, the typed-entry slots, and that the table holds every
// getter the program builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "guest/app/net/net.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/init/registration_rows.h"
#include "guest/init/startup.h"
#include "guest/kit/least_form_note.h"
#include "guest/kit/references.h"
#include "guest/kit/testing/registration_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/title_data.h"

namespace corvale::guest::init {
namespace {

constexpr u32 kAtExit = 0x822DDE20;  // the C runtime's at-exit registration

// Every registered class in registration order: its id, its parent's id (0
// for the root), the flags word its descriptor holds after the start-up and,
// for a companion class, the id of the class its flags follow.
struct ExpectedClass {
  // Must equal the text of the matching RegistrationRow's name, since the row order, the creator
  // list and the extra-word list are joined by it. It does not yield the id: CoreClassA has id 391
  // and BaseClassA has 0x1EC64893.
  const char* name;
  // Key of the list: FindTypeById, the recorder's map and the class rows use it, so it must be
  // unique. The values are not dense, running from 1 to 798 with gaps, then 9512, 41796 and full
  // 32-bit values. 0 is left free to mean no parent or no flag source.
  u32 id;
  // A class id and not a descriptor address: the tests turn it into one with Find before comparing
  // it with the descriptor's parent word. For a companion it is 4, CoreAux, while the class it
  // depends on besides stands in flag_source.
  u32 parent;
  // Cannot be worked out from the parent's value: Class790 holds 2 under Class33, which holds 5,
  // and children of ScriptOp hold 0, 2 or 128 under a parent with 0. A new row needs the flags
  // that its getter really leaves.
  u32 flags;
  // 0 marks a class that is no companion. Otherwise bit 0 of the source's flags decides. Class172
  // follows CoreClassC with flags 5; 5 & 1 is 1, so it holds 16. Class630 follows Class636 with
  // flags 4; 4 & 1 is 0, so it holds 0.
  u32 flag_source;
};
// The order matters. Children of one parent must stand in the order in which they are registered,
// because the child-ring check takes its expected rings straight from it, and a class comes after
// its parent and its flag source. Adding or removing a class also changes the total of 634, the
// per-flag counts and kRowNames.
constexpr ExpectedClass kTree[] = {
    {"RootObject", 1, 0, 0, 0},
    {"Class650", 650, 1, 0, 0},
    {"CoreObject", 2, 1, 0, 0},
    {"Class170", 170, 2, 0, 0},
    {"SharedBase", 3, 2, 0, 0},
    {"CoreClassC", 171, 3, 5, 0},
    {"CoreAux", 4, 1, 0, 0},
    {"Class172", 172, 4, 16, 171},
    {"CoreClassB", 5, 3, 0, 0},
    {"CoreClassA", 391, 1, 0, 0},
    {"Class239", 239, 391, 0, 0},
    {"Class602", 602, 1, 0, 0},
    {"Class43", 43, 1, 0, 0},
    {"Class97", 97, 3, 5, 0},
    {"Class433", 433, 4, 16, 97},
    {"Class22", 22, 1, 0, 0},
    {"Class441", 441, 22, 0, 0},
    {"Class173F005E", 0x173F005E, 1, 0, 0},
    {"ClassE4F242B6", 0xE4F242B6, 0x173F005E, 0, 0},
    {"Class8", 8, 3, 5, 0},
    {"Class21", 21, 8, 5, 0},
    {"Class4EB3AE7D", 0x4EB3AE7D, 0x173F005E, 0, 0},
    {"Class13", 13, 8, 5, 0},
    {"Class409", 409, 22, 2, 0},
    {"Class651", 651, 1, 0, 0},
    {"Class798", 798, 651, 0, 0},
    {"Class64", 64, 3, 5, 0},
    {"Class65", 65, 4, 16, 64},
    {"ClassD7E6D82A", 0xD7E6D82A, 3, 5, 0},
    {"Class1CCC5042", 0x1CCC5042, 4, 16, 0xD7E6D82A},
    {"Class9", 9, 4, 16, 8},
    {"Class196", 196, 1, 0, 0},
    {"Class24", 24, 3, 0, 0},
    {"Class25", 25, 4, 0, 24},
    {"Class67", 67, 3, 0, 0},
    {"Class68", 68, 4, 0, 67},
    {"Class546", 546, 3, 3, 0},
    {"Class547", 547, 4, 16, 546},
    {"Class540", 540, 3, 3, 0},
    {"Class797", 797, 1, 0, 0},
    {"Class26", 26, 22, 0, 0},
    {"ClassC2692D74", 0xC2692D74, 26, 0, 0},
    {"Class541", 541, 4, 16, 540},
    {"Class69", 69, 3, 5, 0},
    {"Class70", 70, 4, 16, 69},
    {"Class443", 443, 1, 0, 0},
    {"Class442", 442, 3, 1, 0},
    {"Class474", 474, 4, 16, 442},
    {"Class93", 93, 1, 0, 0},
    {"Class38", 38, 3, 1, 0},
    {"Class39", 39, 4, 16, 38},
    {"Class42", 42, 38, 1, 0},
    {"Class777", 777, 3, 5, 0},
    {"Class775", 775, 4, 16, 777},
    {"Class779", 779, 1, 0, 0},
    {"Class772", 772, 1, 0, 0},
    {"Class773", 773, 772, 0, 0},
    {"Class774", 774, 772, 0, 0},
    {"Class781", 781, 3, 5, 0},
    {"Class784", 784, 4, 16, 781},
    {"Class782", 782, 781, 5, 0},
    {"Class783", 783, 781, 5, 0},
    {"Class776", 776, 3, 5, 0},
    {"Class778", 778, 4, 16, 776},
    {"Class76", 76, 3, 5, 0},
    {"Class62", 62, 4, 16, 76},
    {"Class61", 61, 76, 5, 0},
    {"Class77", 77, 76, 5, 0},
    {"Class695", 695, 2, 0, 0},
    {"Class46275ED8", 0x46275ED8, 1, 0, 0},
    {"Class696", 696, 3, 3, 0},
    {"Class697", 697, 4, 16, 696},
    {"Class5245EFE1", 0x5245EFE1, 3, 5, 0},
    {"Class811B48D6", 0x811B48D6, 4, 16, 0x5245EFE1},
    {"Class56", 56, 1, 0, 0},
    {"Class551", 551, 1, 0, 0},
    {"Class553", 553, 551, 0, 0},
    {"Class554", 554, 551, 0, 0},
    {"Class126", 126, 3, 5, 0},
    {"Class58", 58, 4, 16, 126},
    {"Class59", 59, 3, 5, 0},
    {"Class60", 60, 4, 16, 59},
    {"Class557", 557, 551, 0, 0},
    {"Class558", 558, 551, 0, 0},
    {"Class555", 555, 551, 0, 0},
    {"Class603", 603, 1, 0, 0},
    {"Class562", 562, 1, 0, 0},
    {"Class570", 570, 562, 0, 0},
    {"Class573", 573, 1, 0, 0},
    {"Class613", 613, 573, 0, 0},
    {"Class559", 559, 1, 0, 0},
    {"Class569", 569, 559, 2, 0},
    {"Class556", 556, 551, 0, 0},
    {"Class475", 475, 551, 0, 0},
    {"Class542", 542, 3, 3, 0},
    {"Class543", 543, 4, 16, 542},
    {"Class563", 563, 562, 0, 0},
    {"Class1363F5B0", 0x1363F5B0, 563, 0, 0},
    {"Class575", 575, 573, 0, 0},
    {"ClassAE393073", 0xAE393073, 575, 0, 0},
    {"Class561", 561, 559, 0, 0},
    {"ClassA16918A3", 0xA16918A3, 561, 0, 0},
    {"Class552", 552, 551, 0, 0},
    {"Class725", 725, 551, 0, 0},
    {"Class727", 727, 551, 0, 0},
    {"Class730", 730, 1, 0, 0},
    {"Class738", 738, 1, 0, 0},
    {"Class731", 731, 730, 0, 0},
    {"Class732", 732, 730, 0, 0},
    {"Class740", 740, 730, 0, 0},
    {"Class760", 760, 1, 0, 0},
    {"Class761", 761, 1, 0, 0},
    {"Class762", 762, 1, 0, 0},
    {"Class406", 406, 3, 5, 0},
    {"Class764", 764, 4, 16, 406},
    {"Class46", 46, 3, 1, 0},
    {"Class47", 47, 4, 16, 46},
    {"Class769", 769, 1, 0, 0},
    {"Class766", 766, 2, 0, 0},
    {"Class763", 763, 3, 1, 0},
    {"Class770", 770, 4, 16, 763},
    {"Class23", 23, 22, 0, 0},
    {"Class90", 90, 23, 0, 0},
    {"Class59818DD0", 0x59818DD0, 90, 0, 0},
    {"Class32", 32, 3, 5, 0},
    {"Class34", 34, 32, 5, 0},
    {"Class91", 91, 34, 5, 0},
    {"Class76090933", 0x76090933, 91, 5, 0},
    {"Class60448585", 0x60448585, 90, 0, 0},
    {"Class4240F7C5", 0x4240F7C5, 91, 5, 0},
    {"Class601", 601, 23, 0, 0},
    {"Class600", 600, 34, 5, 0},
    {"Class14", 14, 3, 1, 0},
    {"Class28", 28, 14, 1, 0},
    {"Class45", 45, 23, 0, 0},
    {"Class82A6432D", 0x82A6432D, 1, 0, 0},
    {"Class72", 72, 1, 0, 0},
    {"Class44", 44, 34, 5, 0},
    {"Class468", 468, 23, 0, 0},
    {"Class467", 467, 34, 5, 0},
    {"Class31", 31, 4, 16, 32},
    {"Class52", 52, 23, 0, 0},
    {"Class53", 53, 34, 5, 0},
    {"Class636", 636, 3, 4, 0},
    {"Class630", 630, 4, 0, 636},
    {"Class15", 15, 4, 16, 14},
    {"Class758", 758, 1, 0, 0},
    {"Class757", 757, 5, 1, 0},
    {"Class759", 759, 4, 16, 757},
    {"Class791", 791, 26, 0, 0},
    {"Class792", 792, 3, 0, 0},
    {"Class793", 793, 4, 0, 792},
    {"Class33", 33, 32, 5, 0},
    {"Class790", 790, 33, 2, 0},
    {"Class628", 628, 90, 0, 0},
    {"Class627", 627, 91, 5, 0},
    {"Class48", 48, 23, 0, 0},
    {"Class49", 49, 34, 5, 0},
    {"Class632", 632, 90, 0, 0},
    {"Class631", 631, 91, 5, 0},
    {"Class60D6C773", 0x60D6C773, 90, 0, 0},
    {"Class73CEB6A4", 0x73CEB6A4, 91, 5, 0},
    {"Class20", 20, 14, 1, 0},
    {"Class29", 29, 26, 0, 0},
    {"Class30", 30, 33, 5, 0},
    {"Class745", 745, 90, 0, 0},
    {"Class744", 744, 91, 5, 0},
    {"Class747", 747, 90, 0, 0},
    {"Class746", 746, 91, 5, 0},
    {"Class10", 10, 3, 5, 0},
    {"Class635", 635, 10, 5, 0},
    {"Class644", 644, 635, 5, 0},
    {"Class794", 794, 3, 5, 0},
    {"Class795", 795, 4, 16, 794},
    {"Class74", 74, 3, 0, 0},
    {"Class75", 75, 4, 0, 74},
    {"Class634", 634, 10, 5, 0},
    {"Class313", 313, 634, 5, 0},
    {"Class85D09245", 0x85D09245, 634, 5, 0},
    {"Class11", 11, 4, 16, 10},
    {"Class12", 12, 634, 5, 0},
    {"Class622", 622, 3, 5, 0},
    {"Class623", 623, 4, 16, 622},
    {"Class624", 624, 1, 0, 0},
    {"Class615", 615, 624, 0, 0},
    {"Class616", 616, 624, 0, 0},
    {"Class786", 786, 624, 0, 0},
    {"Class617", 617, 624, 0, 0},
    {"Class618", 618, 624, 0, 0},
    {"Class619", 619, 624, 0, 0},
    {"Class620", 620, 624, 0, 0},
    {"Class621", 621, 624, 0, 0},
    {"Class2972FEE0", 0x2972FEE0, 624, 0, 0},
    {"ClassF0EC85B0", 0xF0EC85B0, 624, 0, 0},
    {"Class633", 633, 5, 1, 0},
    {"Class787", 787, 4, 16, 633},
    {"Class16", 16, 3, 5, 0},
    {"Class17", 17, 4, 16, 16},
    {"Class35", 35, 3, 5, 0},
    {"Class40", 40, 4, 16, 35},
    {"Class640", 640, 634, 5, 0},
    {"Class642", 642, 635, 5, 0},
    {"Class641", 641, 10, 5, 0},
    {"Class749", 749, 1, 0, 0},
    {"Class643", 643, 634, 5, 0},
    {"Class288", 288, 634, 5, 0},
    {"Class173", 173, 1, 0, 0},
    {"Class175", 175, 173, 0, 0},
    {"Class356", 356, 1, 0, 0},
    {"Class355", 355, 3, 0, 0},
    {"Class360", 360, 4, 0, 355},
    {"Class521", 521, 3, 1, 0},
    {"Class522", 522, 4, 16, 521},
    {"Class361", 361, 1, 0, 0},
    {"Class123", 123, 3, 5, 0},
    {"Class124", 124, 4, 16, 123},
    {"Class166", 166, 1, 0, 0},
    {"MultiBaseElement", 300, 1, 0, 0},
    {"Class511", 511, 300, 0, 0},
    {"Class463", 463, 300, 0, 0},
    {"Class301", 301, 300, 0, 0},
    {"Class422", 422, 300, 0, 0},
    {"Class705", 705, 300, 0, 0},
    {"Class421", 421, 1, 0, 0},
    {"Class339", 339, 1, 0, 0},
    {"Class9512", 9512, 300, 0, 0},
    {"Class646", 646, 300, 0, 0},
    {"Class319", 319, 300, 0, 0},
    {"Class333", 333, 300, 0, 0},
    {"Class508", 508, 300, 0, 0},
    {"Class366", 366, 300, 0, 0},
    {"Class464", 464, 300, 0, 0},
    {"Class533", 533, 300, 0, 0},
    {"ClassC6B2F8DB", 0xC6B2F8DB, 1, 0, 0},
    {"Class235", 235, 300, 0, 0},
    {"Class303", 303, 300, 0, 0},
    {"Class302", 302, 300, 0, 0},
    {"Class365", 365, 300, 0, 0},
    {"Class9FF938D2", 0x9FF938D2, 300, 0, 0},
    {"Class489", 489, 300, 0, 0},
    {"Class530", 530, 300, 0, 0},
    {"Class105", 105, 1, 0, 0},
    {"ScriptUnaryNode", 368, 1, 0, 0},
    {"Class587", 587, 368, 0, 0},
    {"ScriptElement", 106, 1, 0, 0},
    {"Class357", 357, 3, 1, 0},
    {"Class359", 359, 4, 16, 357},
    {"Class174", 174, 173, 0, 0},
    {"Class234", 234, 368, 0, 0},
    {"Class116", 116, 3, 5, 0},
    {"Class117", 117, 4, 16, 116},
    {"Class99", 99, 5, 0, 0},
    {"Class100", 100, 5, 1, 0},
    {"Class653", 653, 1, 0, 0},
    {"Class440", 440, 3, 1, 0},
    {"Class435", 435, 1, 0, 0},
    {"Class460", 460, 368, 0, 0},
    {"Class515", 515, 391, 0, 0},
    {"Class710", 710, 3, 5, 0},
    {"Class711", 711, 4, 16, 710},
    {"Class717", 717, 710, 5, 0},
    {"Class718", 718, 710, 5, 0},
    {"Class712", 712, 3, 5, 0},
    {"Class713", 713, 4, 16, 712},
    {"Class715", 715, 3, 5, 0},
    {"Class716", 716, 4, 16, 715},
    {"Class425", 425, 368, 0, 0},
    {"Class399", 399, 5, 1, 0},
    {"Class255", 255, 368, 0, 0},
    {"ScriptUnaryNodeB", 369, 368, 0, 0},
    {"Class370", 370, 369, 0, 0},
    {"Class452", 452, 368, 0, 0},
    {"Class388", 388, 369, 0, 0},
    {"Class503", 503, 368, 0, 0},
    {"Class293", 293, 368, 0, 0},
    {"Class296", 296, 368, 0, 0},
    {"Class396", 396, 368, 0, 0},
    {"Class179", 179, 5, 0, 0},
    {"Class101", 101, 179, 1, 0},
    {"Class278", 278, 1, 0, 0},
    {"Class248", 248, 368, 0, 0},
    {"FamilyF6Base", 305, 1, 0, 0},
    {"Class502", 502, 2, 0, 0},
    {"Class494", 494, 369, 0, 0},
    {"Class495", 495, 391, 0, 0},
    {"Class102", 102, 179, 1, 0},
    {"Class254", 254, 1, 0, 0},
    {"Class275", 275, 2, 0, 0},
    {"Class437", 437, 391, 0, 0},
    {"Class181", 181, 2, 0, 0},
    {"Class200", 200, 2, 0, 0},
    {"Class217", 217, 1, 0, 0},
    {"Class209", 209, 217, 0, 0},
    {"Class218", 218, 217, 0, 0},
    {"Class182", 182, 3, 5, 0},
    {"Class183", 183, 4, 16, 182},
    {"Class103", 103, 3, 0, 0},
    {"Class104", 104, 4, 0, 103},
    {"Class233", 233, 369, 0, 0},
    {"Class363", 363, 5, 1, 0},
    {"Class446", 446, 1, 0, 0},
    {"Class276", 276, 2, 0, 0},
    {"Class135", 135, 1, 0, 0},
    {"Class493", 493, 173, 0, 0},
    {"Class284", 284, 3, 5, 0},
    {"Class136", 136, 4, 16, 284},
    {"Class379", 379, 368, 0, 0},
    {"Class537", 537, 369, 0, 0},
    {"Class534", 534, 3, 5, 0},
    {"FamilyF13Base", 577, 1, 0, 0},
    {"Class578", 578, 577, 0, 0},
    {"Class579", 579, 577, 0, 0},
    {"Class580", 580, 577, 0, 0},
    {"Class581", 581, 577, 0, 0},
    {"Class582", 582, 577, 0, 0},
    {"Class583", 583, 577, 0, 0},
    {"Class535", 535, 4, 16, 534},
    {"Class221", 221, 3, 4, 0},
    {"Class222", 222, 4, 0, 221},
    {"Class155", 155, 3, 0, 0},
    {"Class156", 156, 4, 0, 155},
    {"Class237", 237, 1, 0, 0},
    {"Class8065089C", 0x8065089C, 1, 0, 0},
    {"Class8942980C", 0x8942980C, 0x8065089C, 0, 0},
    {"ClassD023D958", 0xD023D958, 0x8065089C, 0, 0},
    {"Class33D8C4B1", 0x33D8C4B1, 0x8065089C, 0, 0},
    {"ClassAC71CC61", 0xAC71CC61, 1, 0, 0},
    {"ClassA28D1B71", 0xA28D1B71, 3, 5, 0},
    {"Class690", 690, 4, 16, 0xA28D1B71},
    {"Class132", 132, 2, 0, 0},
    {"Class133", 133, 132, 0, 0},
    {"ClassAA37A917", 0xAA37A917, 133, 0, 0},
    {"BaseClassA", 0x1EC64893, 1, 0, 0},
    {"ClassC3E82354", 0xC3E82354, 0x1EC64893, 0, 0},
    {"Class4FDAC398", 0x4FDAC398, 0xC3E82354, 0, 0},
    {"Class513", 513, 132, 0, 0},
    {"Class517", 517, 513, 0, 0},
    {"ClassEF7F8415", 0xEF7F8415, 0x1EC64893, 0, 0},
    {"Class75B25FBC", 0x75B25FBC, 0xEF7F8415, 0, 0},
    {"Class127", 127, 513, 0, 0},
    {"Class7F6D0448", 0x7F6D0448, 0xEF7F8415, 0, 0},
    {"ClassB48D79DF", 0xB48D79DF, 3, 5, 0},
    {"Class129", 129, 0xB48D79DF, 5, 0},
    {"Class7ABC85D2", 0x7ABC85D2, 3, 0, 0},
    {"Class4FFA0C5B", 0x4FFA0C5B, 0x7ABC85D2, 0, 0},
    {"Class512", 512, 132, 0, 0},
    {"Class371", 371, 512, 0, 0},
    {"Class6B1A8F96", 0x6B1A8F96, 0x1EC64893, 0, 0},
    {"Class7F6A2594", 0x7F6A2594, 0x6B1A8F96, 0, 0},
    {"Class130", 130, 23, 0, 0},
    {"Class131", 131, 34, 5, 0},
    {"Class134", 134, 133, 0, 0},
    {"Class9313D8A8", 0x9313D8A8, 0xC3E82354, 0, 0},
    {"Class191", 191, 512, 0, 0},
    {"ClassD908849F", 0xD908849F, 0x6B1A8F96, 0, 0},
    {"FamilyF8Base", 0xF0502BC1, 1, 0, 0},
    {"ClassFBE08691", 0xFBE08691, 0xF0502BC1, 0, 0},
    {"ClassAC34E4D9", 0xAC34E4D9, 0xF0502BC1, 0, 0},
    {"ClassA4A4420E", 0xA4A4420E, 0xF0502BC1, 0, 0},
    {"FamilyF9Base", 0x54AF7055, 1, 0, 0},
    {"ClassAD48A8B4", 0xAD48A8B4, 0x54AF7055, 0, 0},
    {"Class422CD051", 0x422CD051, 0x54AF7055, 0, 0},
    {"Class05FD0C0A", 0x05FD0C0A, 0x54AF7055, 0, 0},
    {"Class55D40D7C", 0x55D40D7C, 305, 0, 0},
    {"Class23CD4D67", 0x23CD4D67, 369, 0, 0},
    {"Class617A8A92", 0x617A8A92, 133, 0, 0},
    {"ClassE51B89D2", 0xE51B89D2, 0xC3E82354, 0, 0},
    {"Class40727E07", 0x40727E07, 1, 0, 0},
    {"ClassB1D5EE4C", 0xB1D5EE4C, 2, 0, 0},
    {"Class1DD1E51D", 0x1DD1E51D, 3, 5, 0},
    {"Class723", 723, 4, 16, 0x1DD1E51D},
    {"Class139", 139, 4, 16, 0xB48D79DF},
    {"Class679", 679, 4, 0, 0x7ABC85D2},
    {"Class6111CCDB", 0x6111CCDB, 132, 0, 0},
    {"Class8CCAB06D", 0x8CCAB06D, 0x1EC64893, 0, 0},
    {"ClassD0E6F5A4", 0xD0E6F5A4, 305, 0, 0},
    {"Class378", 378, 369, 0, 0},
    {"Class163", 163, 368, 0, 0},
    {"Class121", 121, 3, 4, 0},
    {"Class122", 122, 4, 0, 121},
    {"Class238", 238, 1, 0, 0},
    {"Class354", 354, 38, 1, 0},
    {"Class549", 549, 300, 0, 0},
    {"FamilyF10Base", 154, 1, 0, 0},
    {"Class184", 184, 154, 0, 0},
    {"Class571", 571, 184, 0, 0},
    {"FamilyF12Base", 153, 2, 0, 0},
    {"Class185", 185, 153, 0, 0},
    {"Class572", 572, 185, 0, 0},
    {"ScriptOp", 107, 106, 0, 0},
    {"Class780", 780, 107, 128, 0},
    {"Class245", 245, 107, 0, 0},
    {"Class591", 591, 107, 0, 0},
    {"Class593", 593, 591, 0, 0},
    {"Class594", 594, 591, 0, 0},
    {"Class592", 592, 591, 0, 0},
    {"Class589", 589, 107, 0, 0},
    {"Class194", 194, 107, 0, 0},
    {"Class479", 479, 107, 0, 0},
    {"LoadMapOp", 250, 107, 0, 0},
    {"Class165", 165, 107, 0, 0},
    {"Class195", 195, 107, 0, 0},
    {"Class266", 266, 107, 0, 0},
    {"Class450", 450, 107, 0, 0},
    {"Class342", 342, 107, 0, 0},
    {"Class328", 328, 107, 128, 0},
    {"Class393", 393, 107, 0, 0},
    {"Class281", 281, 107, 128, 0},
    {"Class128", 128, 107, 0, 0},
    {"Class343", 343, 107, 0, 0},
    {"Class345", 345, 343, 0, 0},
    {"Class125", 125, 107, 0, 0},
    {"Class310", 310, 107, 0, 0},
    {"Class346", 346, 343, 0, 0},
    {"Class220", 220, 107, 0, 0},
    {"Class329", 329, 107, 128, 0},
    {"ClassFD70105E", 0xFD70105E, 107, 0, 0},
    {"Class193", 193, 107, 128, 0},
    {"Class268", 268, 107, 128, 0},
    {"Class335", 335, 107, 128, 0},
    {"Class192", 192, 107, 128, 0},
    {"Class267", 267, 107, 128, 0},
    {"Class768", 768, 107, 0, 0},
    {"Class507", 507, 107, 0, 0},
    {"Class332", 332, 107, 0, 0},
    {"Class472", 472, 107, 0, 0},
    {"Class0B06E774", 0x0B06E774, 107, 0, 0},
    {"Class283", 283, 107, 0, 0},
    {"ClassA5802ED7", 0xA5802ED7, 107, 0, 0},
    {"Class285", 285, 107, 0, 0},
    {"Class205", 205, 107, 0, 0},
    {"Class308", 308, 107, 0, 0},
    {"Class224", 224, 107, 0, 0},
    {"Class448", 448, 107, 0, 0},
    {"Class118", 118, 107, 2, 0},
    {"Class796", 796, 107, 0, 0},
    {"Class115", 115, 107, 128, 0},
    {"Class714", 714, 107, 0, 0},
    {"Class529", 529, 107, 0, 0},
    {"Class645", 645, 107, 0, 0},
    {"Class178", 178, 107, 0, 0},
    {"Class180", 180, 107, 0, 0},
    {"Class394", 394, 107, 0, 0},
    {"Class454", 454, 107, 0, 0},
    {"Class499", 499, 107, 0, 0},
    {"Class385", 385, 107, 0, 0},
    {"Class291", 291, 107, 0, 0},
    {"Class459", 459, 107, 0, 0},
    {"Class113", 113, 107, 0, 0},
    {"Class524", 524, 107, 0, 0},
    {"Class413", 413, 107, 128, 0},
    {"Class424", 424, 107, 0, 0},
    {"Class420", 420, 107, 0, 0},
    {"Class586", 586, 107, 0, 0},
    {"Class612", 612, 107, 0, 0},
    {"Class249", 249, 107, 128, 0},
    {"Class362", 362, 107, 0, 0},
    {"Class331", 331, 107, 128, 0},
    {"Class167", 167, 107, 0, 0},
    {"Class168", 168, 107, 0, 0},
    {"YesNoDialogOp", 476, 107, 0, 0},
    {"Class338", 338, 107, 0, 0},
    {"Class119", 119, 107, 0, 0},
    {"Class423", 423, 107, 0, 0},
    {"Class340", 340, 107, 0, 0},
    {"Class246", 246, 107, 0, 0},
    {"Class509", 509, 107, 0, 0},
    {"Class312", 312, 107, 0, 0},
    {"Class384", 384, 107, 0, 0},
    {"Class120", 120, 107, 2, 0},
    {"Class201", 201, 107, 128, 0},
    {"Class694", 694, 107, 128, 0},
    {"Class231", 231, 107, 128, 0},
    {"Class215", 215, 107, 2, 0},
    {"ScriptNode", 108, 106, 128, 0},
    {"Class208", 208, 108, 2, 0},
    {"Class214", 214, 107, 2, 0},
    {"Class971FC82D", 0x971FC82D, 107, 0, 0},
    {"Class538", 538, 107, 0, 0},
    {"Class223", 223, 107, 0, 0},
    {"Class251", 251, 107, 0, 0},
    {"Class85C582E2", 0x85C582E2, 107, 0, 0},
    {"Class372", 372, 107, 0, 0},
    {"Class353", 353, 107, 0, 0},
    {"ClassC9895DEF", 0xC9895DEF, 107, 0, 0},
    {"Class478", 478, 107, 0, 0},
    {"Class516", 516, 107, 0, 0},
    {"Class514", 514, 107, 0, 0},
    {"Class236", 236, 107, 0, 0},
    {"Class367", 367, 107, 0, 0},
    {"Class253", 253, 107, 0, 0},
    {"Class506", 506, 107, 0, 0},
    {"Class336", 336, 107, 0, 0},
    {"Class138", 138, 107, 0, 0},
    {"Class466", 466, 107, 0, 0},
    {"Class648", 648, 107, 0, 0},
    {"Class169", 169, 107, 0, 0},
    {"Class465", 465, 107, 2, 0},
    {"Class550", 550, 107, 0, 0},
    {"Class767", 767, 762, 0, 0},
    {"Class771", 771, 762, 0, 0},
    {"Class186", 186, 184, 0, 0},
    {"Class187", 187, 185, 0, 0},
    {"FamilyF11Base", 160, 1, 0, 0},
    {"Class225", 225, 160, 0, 0},
    {"FamilyF5Base", 469, 1, 0, 0},
    {"Class226", 226, 469, 0, 0},
    {"Class140", 140, 3, 4, 0},
    {"Class141", 141, 4, 0, 140},
    {"Class325", 325, 1, 0, 0},
    {"Class461", 461, 3, 5, 0},
    {"Class462", 462, 4, 16, 461},
    {"Class306", 306, 305, 0, 0},
    {"Class162", 162, 1, 0, 0},
    {"Class161", 161, 1, 0, 0},
    {"Class142", 142, 3, 5, 0},
    {"Class143", 143, 4, 16, 142},
    {"Class518", 518, 305, 0, 0},
    {"Class470", 470, 160, 0, 0},
    {"Class471", 471, 469, 0, 0},
    {"Class597", 597, 160, 0, 0},
    {"Class596", 596, 469, 0, 0},
    {"FamilyF7Base", 260, 1, 0, 0},
    {"Class48F2775F", 0x48F2775F, 260, 0, 0},
    {"Class261", 261, 1, 0, 0},
    {"ClassB85311E8", 0xB85311E8, 261, 0, 0},
    {"Class670", 670, 160, 0, 0},
    {"Class671", 671, 469, 0, 0},
    {"Class269", 269, 260, 0, 0},
    {"Class270", 270, 261, 0, 0},
    {"Class262", 262, 260, 0, 0},
    {"Class263", 263, 261, 0, 0},
    {"Class505", 505, 160, 0, 0},
    {"Class504", 504, 469, 0, 0},
    {"Class190", 190, 1, 0, 0},
    {"Class481", 481, 369, 0, 0},
    {"Class241", 241, 154, 0, 0},
    {"Class242", 242, 153, 0, 0},
    {"Class322", 322, 154, 0, 0},
    {"Class323", 323, 153, 0, 0},
    {"Class243", 243, 154, 0, 0},
    {"Class244", 244, 153, 0, 0},
    {"Class111", 111, 108, 2, 0},
    {"ScriptNodeB", 109, 108, 128, 0},
    {"Class216", 216, 109, 128, 0},
    {"Class202", 202, 109, 128, 0},
    {"Class595", 595, 109, 128, 0},
    {"Class455", 455, 108, 128, 0},
    {"Class207", 207, 108, 128, 0},
    {"Class477", 477, 108, 128, 0},
    {"Class480", 480, 108, 128, 0},
    {"Class158", 158, 108, 128, 0},
    {"Class137", 137, 108, 128, 0},
    {"Class523", 523, 108, 128, 0},
    {"Class212", 212, 108, 128, 0},
    {"Class203", 203, 109, 128, 0},
    {"Class240", 240, 108, 128, 0},
    {"Class229", 229, 108, 128, 0},
    {"Class213", 213, 108, 128, 0},
    {"Class274", 274, 108, 128, 0},
    {"Class211", 211, 108, 128, 0},
    {"Class344", 344, 108, 128, 0},
    {"Class590", 590, 108, 128, 0},
    {"Class415", 415, 108, 128, 0},
    {"Class228", 228, 108, 128, 0},
    {"Class271", 271, 109, 128, 0},
    {"Class519", 519, 109, 128, 0},
    {"Class164", 164, 108, 128, 0},
    {"Class227", 227, 108, 128, 0},
    {"Class364", 364, 108, 128, 0},
    {"Class272", 272, 109, 128, 0},
    {"Class210", 210, 109, 128, 0},
    {"Class311", 311, 108, 128, 0},
    {"Class341", 341, 108, 128, 0},
    {"Class41796", 41796, 108, 128, 0},
    {"Class159", 159, 109, 128, 0},
    {"Class358", 358, 109, 128, 0},
    {"Class436", 436, 109, 128, 0},
    {"Class456", 456, 108, 128, 0},
    {"Class510", 510, 109, 128, 0},
    {"Class525", 525, 108, 128, 0},
    {"Class386", 386, 108, 128, 0},
    {"Class453", 453, 108, 128, 0},
    {"Class390", 390, 108, 128, 0},
    {"Class389", 389, 108, 128, 0},
    {"Class500", 500, 108, 128, 0},
    {"Class484", 484, 109, 128, 0},
    {"Class292", 292, 108, 128, 0},
    {"Class295", 295, 108, 128, 0},
    {"Class414", 414, 108, 128, 0},
    {"Class496", 496, 108, 128, 0},
    {"Class458", 458, 108, 128, 0},
    {"Class400", 400, 108, 128, 0},
    {"Class449", 449, 108, 128, 0},
    {"Class526", 526, 108, 128, 0},
    {"Class330", 330, 108, 128, 0},
    {"Class114", 114, 108, 128, 0},
    {"Class321", 321, 108, 128, 0},
    {"Class307", 307, 108, 128, 0},
    {"Class320", 320, 108, 128, 0},
    {"Class444", 444, 108, 128, 0},
    {"Class709", 709, 108, 128, 0},
    {"Class520", 520, 108, 128, 0},
    {"Class282", 282, 108, 128, 0},
    {"Class417", 417, 109, 128, 0},
    {"Class438", 438, 108, 128, 0},
    {"Class279", 279, 109, 128, 0},
    {"Class232", 232, 109, 128, 0},
    {"Class492", 492, 108, 128, 0},
    {"Class527", 527, 108, 128, 0},
    {"ClassF454D2D2", 0xF454D2D2, 108, 128, 0},
    {"Class536", 536, 109, 128, 0},
    {"Class584", 584, 108, 128, 0},
    {"Class112", 112, 108, 2, 0},
    {"Class144", 144, 109, 128, 0},
    {"Class147", 147, 109, 128, 0},
    {"Class22AFBA7E", 0x22AFBA7E, 109, 128, 0},
    {"Class497", 497, 108, 128, 0},
    {"Class50C2D799", 0x50C2D799, 108, 128, 0},
    {"Class149", 149, 109, 128, 0},
    {"Class145", 145, 109, 128, 0},
    {"Class735", 735, 109, 128, 0},
    {"ClassE180F55C", 0xE180F55C, 109, 128, 0},
    {"Class146", 146, 109, 128, 0},
    {"Class151", 151, 109, 128, 0},
    {"Class46AA2537", 0x46AA2537, 109, 128, 0},
    {"Class152", 152, 109, 128, 0},
    {"Class148", 148, 109, 128, 0},
    {"Class110", 110, 108, 2, 0},
    {"Class649", 649, 108, 128, 0},
    {"Class157", 157, 109, 128, 0},
    {"Class219", 219, 109, 128, 0},
    {"ClassB54B170E", 0xB54B170E, 109, 128, 0},
    {"Class652", 652, 1, 0, 0},
};

// Where a getter's own body and the class list above differ, the
// getter holds: Class70 is registered under Class69 and Class764 under
// Class406 (each with CoreAux's flag bit as its own flags test, so it takes
// its parent's flags, 5, where the list gives 16).
struct Difference {
  // An entry applies to the class whose name has the same text. A name that matches no class has
  // no effect and raises no error, so the spelling counts.
  std::string_view name;
  u32 parent;
  u32 flags;
};
constexpr Difference kGetterDifferences[] = {{"Class70", 69, 16}, {"Class764", 406, 5}};

// The class list with those differences.
std::vector<ExpectedClass> Tree() {
  // Works on a copy, because kTree must keep its flag sources: the registered-words test reads
  // kTree directly to know which classes pass no second text.
  std::vector<ExpectedClass> tree(std::begin(kTree), std::end(kTree));
  for (ExpectedClass& c : tree) {
    for (const Difference& d : kGetterDifferences) {
      // Replaces parent and flags and clears flag_source, so these two classes stop being
      // companions for the callers. Class70 becomes a child of Class69 and Class764 of Class406 in
      // the ring check, neither goes through the bit 0 rule, and the order test reaches them
      // through their parent. Name and id stay.
      if (d.name == c.name) c = {c.name, c.id, d.parent, d.flags, 0};
    }
  }
  return tree;
}

// The classes that pass no creator, and those that pass both extra words
// (every other class passes 0 and 0 and takes its parent's).
constexpr std::string_view kWithoutCreator[] = {
    "RootObject", "SharedBase", "CoreAux", "CoreClassB", "CoreClassA", "Class22", "Class8", "Class26",
    "Class38", "Class772", "Class781", "Class76", "Class551", "Class562", "Class573", "Class559",
    "Class730", "Class762", "Class23", "Class90", "Class32", "Class34", "Class91", "Class33",
    "Class10", "Class635", "Class634", "Class624", "Class173", "MultiBaseElement", "ScriptUnaryNode", "ScriptElement",
    "Class710", "ScriptUnaryNodeB", "Class179", "FamilyF6Base", "FamilyF13Base", "Class8065089C", "Class132", "BaseClassA",
    "FamilyF8Base", "FamilyF9Base", "FamilyF10Base", "Class184", "Class571", "FamilyF12Base", "Class185", "Class572",
    "ScriptOp", "Class591", "Class343", "ScriptNode", "FamilyF5Base", "FamilyF7Base", "ScriptNodeB",
};
// A class in this list must pass both words as nonzero or have them counted as data; a class
// outside it must pass 0 for both. The list is independent of kWithoutCreator: Class8 and Class38
// stand in both, lacking a creator yet passing words.
constexpr std::string_view kWithWords[] = {
    "CoreClassC", "Class97", "Class8", "Class21", "Class13", "Class64", "ClassD7E6D82A", "Class24",
    "Class67", "Class546", "Class540", "Class69", "Class442", "Class38", "Class42", "Class777",
    "Class781", "Class782", "Class783", "Class776", "Class76", "Class696", "Class5245EFE1", "Class126",
    "Class59", "Class542", "Class406", "Class46", "Class763", "Class32", "Class14", "Class636",
    "Class757", "Class792", "Class10", "Class794", "Class74", "Class622", "Class633", "Class16",
    "Class35", "Class355", "Class521", "Class123", "Class357", "Class116", "Class100", "Class440",
    "Class710", "Class712", "Class715", "Class399", "Class101", "Class102", "Class182", "Class103",
    "Class363", "Class284", "Class534", "Class221", "Class155", "ClassA28D1B71", "ClassB48D79DF", "Class1DD1E51D",
    "Class121", "Class354", "Class140", "Class461", "Class142",
};

// The start-up rows in running order: the class or entry type whose getter
// each calls.
constexpr std::string_view kRowNames[] = {
    "RootObject", "Class650", "Class170", "CoreClassC", "Class172", "CoreClassB", "CoreAux", "Class239", "CoreClassA", "CoreObject",
    "SharedBase", "Class602", "Class43", "Class97", "Class433", "Class441", "ClassE4F242B6", "Class21", "Class4EB3AE7D", "Class13",
    "Class409", "Class651", "Class798", "Class64", "Class65", "ClassD7E6D82A", "Class1CCC5042", "Class8", "Class9", "Class173F005E",
    "Class196", "Class24", "Class25", "Class67", "Class68", "Class546", "Class547", "Class540", "Class797", "ClassC2692D74",
    "Class541", "Class69", "Class70", "Class443", "Class442", "Class474", "Class93", "Class38", "Class39", "Class42",
    "Class777", "Class775", "Class779", "Class772", "Class773", "Class774", "Class781", "Class784", "Class782", "Class783",
    "Class776", "Class778", "Class76", "Class62", "Class61", "Class77", "Class695", "Class46275ED8", "Class696", "Class697",
    "Class5245EFE1", "Class811B48D6", "Class56", "Class553", "Class554", "Class126", "Class58", "Class59", "Class60", "Class557",
    "Class558", "Class555", "Class603", "Class570", "Class613", "Class569", "Class556", "Class475", "Class562", "Class573",
    "Class559", "Class542", "Class543", "Class551", "Class1363F5B0", "ClassAE393073", "ClassA16918A3", "Class563", "Class575", "Class561",
    "Class552", "Class725", "Class727", "Class730", "Class738", "Class731", "Class732", "Class740", "Class760", "Class761",
    "Class762", "Class406", "Class764", "Class46", "Class47", "Class769", "Class766", "Class763", "Class770", "Class59818DD0",
    "Class76090933", "Class60448585", "Class4240F7C5", "Class23", "Class34", "Class601", "Class600", "Class28", "Class45", "Class82A6432D",
    "Class72", "Class44", "Class22", "Class468", "Class467", "Class32", "Class31", "Class52", "Class53", "Class90",
    "Class636", "Class630", "Class91", "Class14", "Class15", "Class758", "Class757", "Class759", "Class791", "Class792",
    "Class793", "Class790", "Class628", "Class627", "Class48", "Class49", "Class632", "Class631", "Class60D6C773", "Class73CEB6A4",
    "Class26", "Class33", "Class20", "Class29", "Class30", "Class745", "Class744", "Class747", "Class746", "Class644",
    "Class794", "Class795", "Class74", "Class75", "Class313", "Class85D09245", "Class10", "Class11", "Class12", "Class622",
    "Class623", "Class624", "Class615", "Class616", "Class786", "Class617", "Class618", "Class619", "Class620", "Class621",
    "Class2972FEE0", "ClassF0EC85B0", "Class633", "Class787", "Class634", "Class635", "Class16", "Class17", "Class35", "Class40",
    "Class640", "Class642", "Class641", "Class749", "Class643", "Class288", "Class175", "Class356", "Class355", "Class360",
    "Class521", "Class522", "Class361", "Class123", "Class124", "Class166", "Class511", "Class463", "Class301", "Class422",
    "Class705", "Class421", "Class339", "Class9512", "Class646", "MultiBaseElement", "Class319", "Class333", "Class508", "Class366",
    "Class464", "Class533", "ClassC6B2F8DB", "Class235", "Class303", "Class302", "Class365", "Class9FF938D2", "Class489", "Class530",
    "Class105", "Class587", "ScriptElement", "Class357", "Class359", "Class174", "Class234", "Class116", "Class117", "Class99",
    "Class100", "Class653", "Class440", "Class435", "Class460", "Class515", "Class710", "Class711", "Class717", "Class718",
    "Class712", "Class713", "Class715", "Class716", "Class425", "Class399", "Class255", "Class370", "Class452", "Class388",
    "Class503", "Class293", "Class296", "Class396", "Class101", "Class278", "TypedEntry10", "TypedEntry11", "TypedEntry19", "TypedEntry25",
    "TypedEntry24", "TypedEntry6", "TypedEntry22", "TypedEntry17", "TypedEntry23", "TypedEntry20", "TypedEntry26", "TypedEntry7", "TypedEntry14", "TypedEntry12",
    "TypedEntry13", "TypedEntry31", "TypedEntry27", "TypedEntry15", "TypedEntry29", "TypedEntry30", "TypedEntry9", "TypedEntry8", "TypedEntry5", "TypedEntry16",
    "TypedEntry34", "TypedEntry35", "Class173", "Class248", "FamilyF6Base", "Class502", "Class494", "Class495", "Class102", "Class254",
    "Class275", "Class179", "Class437", "Class181", "Class200", "Class217", "Class209", "Class218", "Class182", "Class183",
    "Class103", "Class104", "Class233", "Class363", "Class446", "Class276", "Class135", "Class493", "Class284", "Class136",
    "Class379", "ScriptUnaryNode", "ScriptUnaryNodeB", "Class537", "Class534", "FamilyF13Base", "Class578", "Class579", "Class580", "Class581",
    "Class582", "Class583", "Class535", "Class221", "Class222", "Class155", "Class156", "Class237", "Class8065089C", "Class8942980C",
    "ClassD023D958", "Class33D8C4B1", "ClassAC71CC61", "ClassA28D1B71", "Class690", "ClassAA37A917", "Class4FDAC398", "Class517", "Class75B25FBC", "Class127",
    "Class7F6D0448", "Class129", "Class4FFA0C5B", "Class371", "Class7F6A2594", "Class130", "Class131", "Class133", "ClassC3E82354", "Class134",
    "Class9313D8A8", "Class191", "ClassD908849F", "FamilyF8Base", "ClassFBE08691", "ClassAC34E4D9", "ClassA4A4420E", "FamilyF9Base", "ClassAD48A8B4", "Class422CD051",
    "Class05FD0C0A", "Class55D40D7C", "Class23CD4D67", "Class617A8A92", "ClassE51B89D2", "Class513", "ClassEF7F8415", "Class40727E07", "ClassB1D5EE4C", "Class1DD1E51D",
    "Class723", "ClassB48D79DF", "Class139", "Class7ABC85D2", "Class679", "Class6111CCDB", "Class8CCAB06D", "ClassD0E6F5A4", "Class512", "Class6B1A8F96",
    "Class378", "Class132", "BaseClassA", "Class163", "Class121", "Class122", "Class238", "Class354", "Class549", "Class571",
    "Class572", "ScriptOp", "Class780", "Class245", "Class593", "Class594", "Class592", "Class591", "Class589", "Class194",
    "Class479", "LoadMapOp", "Class165", "Class195", "Class266", "Class450", "Class342", "Class328", "Class393", "Class281",
    "Class128", "Class345", "Class343", "Class125", "Class310", "Class346", "Class220", "Class329", "ClassFD70105E", "Class193",
    "Class268", "Class335", "Class192", "Class267", "Class768", "Class507", "Class332", "Class472", "Class0B06E774", "Class283",
    "ClassA5802ED7", "Class285", "Class205", "Class308", "Class224", "Class448", "Class118", "Class796", "Class115", "Class714",
    "Class529", "Class645", "Class178", "Class180", "Class394", "Class454", "Class499", "Class385", "Class291", "Class459",
    "Class113", "Class113", "Class524", "Class413", "Class424", "Class420", "Class586", "Class612", "Class249", "Class362",
    "Class331", "Class167", "Class168", "YesNoDialogOp", "Class338", "Class119", "Class119", "Class423", "Class340", "Class246",
    "Class509", "Class312", "Class384", "Class120", "Class201", "Class694", "Class231", "Class215", "Class208", "Class214",
    "Class971FC82D", "Class538", "Class223", "Class251", "Class85C582E2", "Class372", "Class353", "ClassC9895DEF", "Class478", "Class516",
    "Class514", "Class236", "Class367", "Class253", "Class506", "Class336", "Class138", "Class466", "Class648", "Class169",
    "Class465", "Class550", "Class767", "Class771", "Class186", "Class187", "Class184", "Class185", "Class225", "Class226",
    "Class140", "Class141", "Class325", "Class461", "Class462", "FamilyF10Base", "FamilyF12Base", "FamilyF11Base", "Class306", "Class162",
    "Class161", "Class142", "Class143", "Class518", "Class470", "Class471", "Class597", "Class596", "Class48F2775F", "ClassB85311E8",
    "Class670", "Class671", "Class269", "Class270", "Class262", "Class263", "FamilyF7Base", "Class261", "Class505", "Class504",
    "Class190", "Class481", "Class241", "Class242", "Class322", "Class323", "Class243", "Class244", "FamilyF5Base", "Class111",
    "Class216", "Class202", "Class595", "Class455", "Class207", "Class477", "Class480", "Class158", "Class137", "Class523",
    "Class212", "Class203", "Class240", "Class229", "Class213", "Class274", "Class211", "Class344", "Class590", "Class415",
    "Class228", "Class271", "Class519", "Class164", "Class227", "Class364", "Class272", "Class210", "Class311", "Class341",
    "Class41796", "Class159", "Class358", "Class436", "Class456", "Class510", "Class525", "Class386", "Class453", "Class390",
    "Class389", "Class500", "Class484", "Class292", "Class295", "Class414", "Class496", "Class458", "Class400", "Class449",
    "Class526", "Class330", "Class114", "Class321", "Class307", "Class320", "Class444", "Class709", "Class520", "Class282",
    "Class417", "Class438", "Class279", "Class232", "Class492", "Class527", "ClassF454D2D2", "Class536", "Class584", "Class112",
    "ScriptNode", "ScriptNodeB", "Class144", "Class147", "Class22AFBA7E", "Class497", "Class50C2D799", "Class149", "Class145", "Class735",
    "ClassE180F55C", "Class146", "Class151", "Class46AA2537", "Class152", "Class148", "Class110", "Class649", "Class157", "Class219",
    "ClassB54B170E", "Class652", "TypedEntry0", "TypedEntry3", "TypedEntry4", "TypedEntry1",
};

// The typed-entry rows: code and flag byte, in running order.
struct ExpectedEntry {
  // Equals the row's key and picks the slot. Records are 12 bytes long, so code 10 lies 120 bytes
  // into the type array.
  u32 code;
  // Compared with the flags of the slot's MessageTypeRecord after the rows have run. Codes 6, 7,
  // 8, 17 and 23 are the ones that hold 1.
  u8 flag;
};
// Thirty distinct codes, of which 0 fills no slot, hence the 29 filled slots expected below. The
// first 26 rows run together in the middle of the table and the last four, 0, 3, 4 and 1, close
// it, in step with the TypedEntry names in kRowNames.
constexpr ExpectedEntry kEntries[] = {{10, 0}, {11, 0}, {19, 0}, {25, 0}, {24, 0}, {6, 1},  {22, 0}, {17, 1}, {23, 1}, {20, 0},
                                      {26, 0}, {7, 1},  {14, 0}, {12, 0}, {13, 0}, {31, 0}, {27, 0}, {15, 0}, {29, 0}, {30, 0},
                                      {9, 0},  {8, 1},  {5, 0},  {16, 0}, {34, 0}, {35, 0}, {0, 0},  {3, 0},  {4, 0},  {1, 0}};

// Puts a recorder in front of the type registry before a test runs any row. The linked registry
// still does the work, so descriptors, child rings and the type count are its own, while calls,
// registered and passed tell what the getters asked for and in which order. The fixture registers
// nothing itself; a test that needs the classes has to run the rows.
class RegistrationRowsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // With the at-exit routine faked, an exit handler that a getter registers goes no further than
    // the fake.
    env.FakeAt(kAtExit);
    PPCFunc* registry = env.LinkedBody(AddressOf(guest::core::routine::RegisterType));
    // The lambda holds the linked body taken just above, because the guest address now leads to
    // this fake. It also captures this and fills members, so a test body can read the records once
    // the rows have run.
    env.FakeAt(AddressOf(guest::core::routine::RegisterType)).Does([this, registry](PPCContext& c, u8* b) {
      const u32 id = c.r5.u32;
      const u32 count = g.Read<u32>(guest::core::title::kTypeCount);
      // Read before the call, since the callee may overwrite these registers and returns the
      // descriptor in r3. The order follows Passed: r3 name, r4 sort, r7 creator, r8 and r9 the
      // two extra words. The id in r5 is kept apart as the key, and the parent in r6 is checked
      // later through the descriptor.
      const Passed words{c.r3.u32, c.r4.u32, c.r7.u32, c.r8.u32, c.r9.u32};
      registry(c, b);
      calls.push_back(id);
      // RegisterType can be called for a class that exists already, and then the count stays as it
      // was. Only a call that grows the count made a descriptor, so registered lists new
      // descriptors alone and passed keeps the words of the call that made one, not those of a
      // later call.
      if (g.Read<u32>(guest::core::title::kTypeCount) != count) {
        registered.push_back(id);
        passed.emplace(id, words);
      }
    });
  }

  // Answers the guest address of the descriptor for an id, or 0 when no class has it; the tree
  // test tries both outcomes.
  u32 Find(u32 id) { return g.Call(guest::core::routine::FindTypeById, id); }
  // Reads the descriptor in place and checks nothing, so the address has to be a real one. The
  // tree test asserts that Find answered something other than 0 before it comes here.
  const core::TypeDescriptor& Descriptor(u32 type) { return g.At<core::TypeDescriptor>(type); }

  // What a registration passed beside its id, parent and flags.
  struct Passed {
    // sort is the second text, which a companion passes as 0; word_a and word_b are 0 for a class
    // that takes its parent's. The order of these members must match the braces in SetUp, since
    // all five are plain u32 and a swap would still compile.
    u32 name, sort, creator, word_a, word_b;
  };

  // Includes calls for classes that were registered earlier. The table test uses it to see that no
  // getter asks for an id without a row.
  std::vector<u32> calls;       // the id of every RegisterType call
  // Its size must come to 634, and its order must equal the one that the order test rebuilds from
  // the row names.
  std::vector<u32> registered;  // those that made a descriptor, in order
  std::map<u32, Passed> passed;  // by id: what the call that made the descriptor passed
};

// Runs the rows once and compares the registry with the corrected class list in three ways: the
// words of the single descriptors, totals over the whole registry, and the child rings. Because
// the totals are absolute, they also show a class that was registered but is not in the list.
TEST_F(RegistrationRowsTest, TheRowsBuildTheClassTree) {
  RunRegistrationRows(g);
  std::map<u32, u32> flag_counts;
  std::set<u32> companion_sources;
  for (const ExpectedClass& c : Tree()) {
    const u32 type = Find(c.id);
    // The list runs in registration order, so a class's parent and flag source passed this
    // assertion in earlier rounds, and the Find results used for them below are not 0.
    ASSERT_NE(type, 0u) << c.name << " is registered";
    const core::TypeDescriptor& d = Descriptor(type);
    EXPECT_EQ(d.id, c.id) << c.name;
    EXPECT_EQ(d.parent, c.parent == 0 ? 0u : Find(c.parent)) << c.name << "'s parent";
    EXPECT_EQ(d.flags, c.flags) << c.name << "'s flags";
    ++flag_counts[d.flags];
    if (c.flag_source != 0) {
      const u32 source_flags = Descriptor(Find(c.flag_source)).flags;
      // Recomputes the companion's flags from the live descriptor of its source, so the list's own
      // number is confirmed from a second side. Class70 and Class764 do not reach this branch, as
      // Tree() cleared their flag source.
      EXPECT_EQ(d.flags, (source_flags & 1) != 0 ? 16u : 0u) << c.name << " follows its flag source";
      companion_sources.insert(source_flags);
    }
  }
  // An absolute count, so the registry has to be empty before the rows run. The 30 typed-entry
  // rows add no descriptor. Of the pool's 800 places, 166 stay free.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kTypeCount), 634u) << "one descriptor per class";
  EXPECT_EQ(registered.size(), 634u);
  // Shows that both outcomes of the bit 0 rule occurred: sources with 1, 3 and 5 have the bit set
  // and give 16, those with 0 and 4 do not and give 0. Without this, a list whose sources all had
  // the bit would leave half of the rule untried.
  EXPECT_EQ(companion_sources, (std::set<u32>{0, 1, 3, 4, 5}));
  // 0 on 374, 128 on 105, 5 on 70, 16 on 46, 1 on 19, 2 on 12, 3 on 4, 4 on
  // 4, but for Class764 (5 in place of 16).
  EXPECT_EQ(flag_counts, (std::map<u32, u32>{{0, 374}, {128, 105}, {5, 71}, {16, 45}, {1, 19}, {2, 12}, {3, 4}, {4, 4}}));

  // Every parent's child ring holds its children in registration order.
  std::map<u32, std::vector<u32>> children;
  // Appending in list order yields the expected ring of each parent: for Class22 it is 441, 409,
  // 26, 23. A class without children gets no entry, so its ring is not walked.
  for (const ExpectedClass& c : Tree()) {
    if (c.parent != 0) children[c.parent].push_back(c.id);
  }
  for (const auto& [parent, expected] : children) {
    std::vector<u32> ring;
    const u32 first = Descriptor(Find(parent)).first_child;
    // first_child leads into a ring linked by next, so the walk normally ends on coming back to
    // first and not on 0. The size bound stops a ring that never returns there: with two expected
    // children at most three ids are collected, which is enough for the comparison to fail.
    for (u32 child = first; child != 0 && ring.size() <= expected.size();) {
      ring.push_back(Descriptor(child).id);
      child = Descriptor(child).next;
      if (child == first) break;
    }
    EXPECT_EQ(ring, expected) << "children of " << parent;
  }
  // Several of these border on real ids: 6 follows 5, 799 follows 798, 41797 follows 41796 and
  // 0xFD70105F follows 0xFD70105E. The lookup has to match the exact id and answer 0 otherwise,
  // not a neighbouring class.
  for (const u32 unknown : {0u, 6u, 799u, 800u, 41797u, 0xFFFFFFFFu, 0xFD70105Fu}) EXPECT_EQ(Find(unknown), 0u) << unknown;
}

// Rebuilds the expected registration order from the row names and the class list alone, without
// looking at the registry, and then compares it with what the recorder saw.
TEST_F(RegistrationRowsTest, RegistrationBeginsWithTheCoreClassesAndParentsComeFirst) {
  RunRegistrationRows(g);
  // Traced from the rows: RootObject gives 1 and Class650 gives 650. Class170 needs CoreObject, so
  // 2, 170; CoreClassC needs SharedBase, so 3, 171; Class172 needs CoreAux, so 4, 172. CoreClassB
  // gives 5, and Class239 needs CoreClassA, so 391, 239. The rows of CoreAux, CoreClassA,
  // CoreObject and SharedBase add nothing by then, which makes Class602 the twelfth.
  const std::vector<u32> first_twelve{1, 650, 2, 170, 3, 171, 4, 172, 5, 391, 239, 602};
  ASSERT_GE(registered.size(), first_twelve.size());
  EXPECT_EQ(std::vector<u32>(registered.begin(), registered.begin() + 12), first_twelve);
  // Each row's getter registers the class's unregistered parent first (for a
  // companion: its flag source, then CoreAux), then the class.
  std::map<std::string_view, ExpectedClass> by_name;
  std::map<u32, std::string_view> name_of;
  for (const ExpectedClass& c : Tree()) {
    // The entry is copied, since the vector that Tree() returns is gone after the loop. The names
    // may be kept as views because they point to string literals.
    by_name[c.name] = c;
    name_of[c.id] = c.name;
  }
  std::vector<u32> expected_order;
  std::set<u32> done;
  // A depth-first walk that does on names what the getters do on types: dependencies first, then
  // the class itself. The lambda receives itself as self, because a variable declared with auto
  // cannot be used inside its own initialiser.
  const auto run = [&](auto& self, std::string_view name) -> void {
    const ExpectedClass& c = by_name.at(name);
    // A class reached before, as a parent, as a flag source or through an earlier row, adds
    // nothing. This also covers the second rows of Class113 and Class119.
    if (done.count(c.id) != 0) return;
    // The parent field of a companion already names CoreAux, but following that alone would leave
    // out the source, which must be registered by then as well. RootObject has neither a source
    // nor a parent and is recorded at once, which ends the recursion.
    if (c.flag_source != 0) {
      self(self, name_of.at(c.flag_source));
      self(self, "CoreAux");
    } else if (c.parent != 0) {
      self(self, name_of.at(c.parent));
    }
    done.insert(c.id);
    expected_order.push_back(c.id);
  };
  std::vector<std::string_view> built_rows;
  for (const std::string_view name : kRowNames) {
    built_rows.push_back(name);
    // Typed-entry rows stay in built_rows for the comparison with the table but are kept out of
    // the walk: they register no class, and by_name.at would throw on their names.
    if (!name.starts_with("TypedEntry")) run(run, name);
  }
  // Both lists must have 666 names: 636 class rows, since 634 classes have a row and Class113 and
  // Class119 have a second one, and 30 typed entries. Comparing names checks the table's order
  // apart from its effect, because two rows can change places without changing the registration
  // order when their classes exist already.
  std::vector<std::string_view> table_rows;
  for (const RegistrationRow& row : RegistrationRows()) table_rows.push_back(row.name);
  EXPECT_EQ(table_rows, built_rows) << "the table holds the rows in running order";
  EXPECT_EQ(registered, expected_order) << "each class after its parent and, for a companion, its flag source";
  // The comparison above covers two lists of 634 ids, so this loop names the first place where
  // they part. The smaller size bounds the index; when one list is just the beginning of the
  // other, it adds no message, but the comparison has failed already.
  for (size_t i = 0; i < std::min(registered.size(), expected_order.size()); ++i) {
    if (registered[i] != expected_order[i]) {
      ADD_FAILURE() << "first difference at " << i << ": " << registered[i] << " for " << expected_order[i];
      break;
    }
  }
}

TEST_F(RegistrationRowsTest, ASecondRunAnswersTheSameAndRegistersNothing) {
  std::vector<u32> first;
  // Rows run singly here because their answers are kept, in table order, for the second pass to
  // compare by index.
  for (const RegistrationRow& row : RegistrationRows()) first.push_back(RunRegistrationRow(g, row));
  const u32 count = g.Read<u32>(guest::core::title::kTypeCount);
  const size_t made = registered.size();
  for (size_t i = 0; const RegistrationRow& row : RegistrationRows()) {
    EXPECT_EQ(RunRegistrationRow(g, row), first[i]) << row.name;
    // The index advances in this second expectation, so it must stay after the one above, which
    // reads first[i] for the same row. A 0 is refused even though both runs would agree on it.
    EXPECT_NE(first[i++], 0u) << row.name;
  }
  EXPECT_EQ(g.Read<u32>(guest::core::title::kTypeCount), count);
  EXPECT_EQ(registered.size(), made);
  // A recorded getter's row leaves the descriptor in the getter's cache word.
  for (const RegistrationRow& row : RegistrationRows()) {
    // Rows of other forms are passed over, and so is a recorded getter whose cache address is 0,
    // as it has no word to read. Where there is one, it must hold the same descriptor address that
    // the registry finds for the id.
    if (row.form != GetterForm::kRecord) continue;
    const RecordedGetter getter = FindRecordedGetter(row.key);
    if (getter.cache != 0) {
      EXPECT_EQ(g.Read<u32>(getter.cache), Find(row.key)) << row.name;
    }
  }
}

TEST_F(RegistrationRowsTest, TypedEntriesFillTwentyNineSlotsAndLeaveSlotZeroEmpty) {
  RunRegistrationRows(g);
  std::vector<ExpectedEntry> rows;
  for (const RegistrationRow& row : RegistrationRows()) {
    if (row.kind != RowKind::kTypedEntry) continue;
    // The rows have run once already, so this run is there for the answer. It must be the array's
    // base plus 12 times the code: code 35 gives the base plus 420. Code 0 answers the base
    // itself, although its record stays empty.
    const u32 slot = RunRegistrationRow(g, row);
    EXPECT_EQ(slot, guest::app::title::kTypeArray + 12 * row.key) << row.name << " answers its slot";
    rows.push_back({row.key, g.At<app::net::MessageTypeRecord>(slot).flags});
  }
  const std::vector<ExpectedEntry> expected(std::begin(kEntries), std::end(kEntries));
  // The sizes must agree before the loop below uses one index for both vectors.
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].code, expected[i].code) << "row " << i;
    EXPECT_EQ(rows[i].flag, expected[i].flag) << "code " << expected[i].code;
  }
  u32 filled = 0;
  // Scans 64 slots, past the highest code in use, 35. A record written to a wrong slot shows up as
  // a code that differs from its index, and a lost or surplus one as a count other than 29. A slot
  // whose code word is 0 counts as empty.
  for (u32 code = 0; code < 64; ++code) {
    const auto& slot = g.At<app::net::MessageTypeRecord>(guest::app::title::kTypeArray + 12 * code);
    if (slot.code != 0) {
      EXPECT_EQ(slot.code, code);
      EXPECT_NE(slot.factory, 0u) << "code " << code;
      ++filled;
    }
  }
  EXPECT_EQ(filled, 29u);
  // The code word cannot tell an empty record from one defined for code 0, so the loop above does
  // not count this slot and its factory word is looked at instead.
  EXPECT_EQ(g.At<app::net::MessageTypeRecord>(guest::app::title::kTypeArray).factory, 0u) << "slot 0 stays empty";
}

// Code 0's row runs the title's lazy getter: it defines the code once, with
// its name text and no factory, and caches the slot in its word.
TEST_F(RegistrationRowsTest, CodeZerosRowDefinesItsSlotOnceAndCachesIt) {
  // The define routine is faked so that its calls can be counted and its arguments seen. It
  // answers slot 0's address because both the row's result and the cached word are compared with
  // that address.
  guest::testing::FakeFunction& define = env.FakeAt(AddressOf(guest::app::routine::DefineTypeSlot), "define").Returns(guest::app::title::kTypeArray);
  // Wrapping the literal in a string_view makes this a comparison of text and not of pointers. The
  // assertion after it must come before the loop, which dereferences row.
  const auto row = std::ranges::find_if(RegistrationRows(), [](const RegistrationRow& r) { return r.name == std::string_view("TypedEntry0"); });
  ASSERT_NE(row, RegistrationRows().end());
  // The first run defines the slot and stores its address in the cache word; the second takes the
  // answer from that word. Both answer the same address, so only the single recorded call shows
  // that the slot was not defined twice.
  for (int run = 0; run < 2; ++run) EXPECT_EQ(RunRegistrationRow(g, *row), guest::app::title::kTypeArray) << run;
  ASSERT_EQ(define.calls().size(), 1u);
  // The first four arguments in order: 0, 0, the address of the name text, 0. They are recorded as
  // 64-bit registers, which is why the expected array is made of u64.
  EXPECT_EQ((std::array<u64, 4>{define.calls()[0].r[0], define.calls()[0].r[1], define.calls()[0].r[2], define.calls()[0].r[3]}),
            (std::array<u64, 4>{0, 0, guest::script::title::kLazyTypedSlotName, 0}));
  EXPECT_EQ(g.Read<u32>(guest::script::title::kLazyTypedSlot), guest::app::title::kTypeArray);
}

// Every getter row of the program is a row of the table once (Class113 and
// Class119 twice), and the start-up registers no class outside the table.
TEST_F(RegistrationRowsTest, TheTableHoldsEveryGetterOfTheProgram) {
  std::map<u32, int> rows_of;
  for (const RegistrationRow& row : RegistrationRows()) {
    // A typed-entry row's key is a message code and not a class id, so counting it here would mix
    // codes 1 and 3 with RootObject and SharedBase, which have the same numbers.
    if (row.kind == RowKind::kClass) ++rows_of[row.key];
  }
  // Class113 and Class119 have their two rows side by side in kRowNames. A third row for them, or
  // a second one for another class, fails here.
  for (const auto& [id, n] : rows_of) EXPECT_EQ(n, id == 113 || id == 119 ? 2 : 1) << "class " << id;
  // Looks from the program's side: a getter reference that is linked in must have its class in the
  // table. A new getter without a row is therefore noticed even if no row ever leads to it.
  for (const ReferenceRecord& r : LinkedReferences()) {
    if (r.kind == ReferenceKind::kGetter) {
      EXPECT_EQ(rows_of.count(r.id), 1u) << "the getter at " << std::hex << r.row;
    }
  }
  RunRegistrationRows(g);
  // Uses calls and not registered, so a getter that asks for a class without a row is noticed even
  // when the class exists already.
  for (const u32 id : calls) EXPECT_EQ(rows_of.count(id), 1u) << "class " << id << " registered outside the table";
  std::set<u32> tree;
  for (const ExpectedClass& c : Tree()) tree.insert(c.id);
  // Keeps the table's class ids within the tree. The other direction follows from the tree test,
  // which finds each listed class registered, and from the check of calls above, which demands a
  // row for what gets registered.
  for (const auto& [id, n] : rows_of) EXPECT_EQ(tree.count(id), 1u) << "class " << id << " is a class of the tree";
}

// After the start-up, every creator, text and extra word that a registration
// passes is given (a creator is a routine bound in the program), or is zero
// and a counted registration datum of its class;
// the zeros a class passes by design are the creator of a class without one,
// a companion's second text and the words of a class that takes its
// parent's.
TEST_F(RegistrationRowsTest, EveryRegisteredWordIsGivenOrACountedDatum) {
  RunRegistrationRows(g);
  using classes::RegisteredWord;
  // Keyed by class id and word together, so one class can have several data, such as one for its
  // name and one for its creator, each counted on its own.
  std::map<std::pair<u32, RegisteredWord>, std::string_view> counted;
  std::set<std::string_view> least_data;
  for (const least::LeastFormNote& note : least::LinkedLeastFormNotes()) {
    // A note counts only if it is of the title-data kind and its reason is present and not empty.
    // The null test has to come before the last one, which reads the text.
    if (note.kind == least::LeastFormKind::kTitleData && note.reason != nullptr && *note.reason != 0) least_data.insert(note.name);
  }
  for (const classes::RegistrationDatumRecord& datum : guest::testing::LinkedRegistrationData()) {
    // A header that two folders' declarations read leaves its records twice.
    const auto [at, fresh] = counted.emplace(std::pair{datum.id, datum.word}, datum.name);
    EXPECT_TRUE(fresh || at->second == datum.name) << datum.name << " and " << at->second << " count one word";
    EXPECT_EQ(least_data.count(datum.name), 1u) << datum.name << " is a title-data least form with its reason";
    // passed has an entry for a class whose descriptor was made in this run, so a datum with an id
    // that was never registered is reported here.
    EXPECT_EQ(passed.count(datum.id), 1u) << datum.name << " names a class that no registration makes";
  }
  const std::set<std::string_view> without_creator(std::begin(kWithoutCreator), std::end(kWithoutCreator));
  const std::set<std::string_view> with_words(std::begin(kWithWords), std::end(kWithWords));
  std::set<std::string_view> zero_creators;
  // Reads kTree and not Tree(), because flag_source must still be set for Class70 and Class764.
  // Like the other companions these two pass no second text, although their getters' parents
  // differ from the list.
  for (const ExpectedClass& c : kTree) {
    const auto found = passed.find(c.id);
    ASSERT_NE(found, passed.end()) << c.name << " is registered";
    const Passed& p = found->second;
    const bool companion = c.flag_source != 0;
    // One entry per checked word, with by_design telling whether 0 is required. RootObject needs a
    // name and a second text and must pass 0 for the rest. CoreClassC needs all five given or
    // counted. Class172, a companion outside both lists, needs a creator and a name and must pass
    // 0 for the other three.
    const struct {
      RegisteredWord word;
      u32 value;
      bool by_design;  // the class passes 0 here
      const char* what;
    } words[] = {
        {RegisteredWord::kCreator, p.creator, without_creator.count(c.name) != 0, "creator"},
        {RegisteredWord::kName, p.name, false, "name text"},
        {RegisteredWord::kSort, p.sort, companion, "second text"},
        {RegisteredWord::kWordA, p.word_a, with_words.count(c.name) == 0, "first extra word"},
        {RegisteredWord::kWordB, p.word_b, with_words.count(c.name) == 0, "second extra word"},
    };
    for (const auto& w : words) {
      const bool datum = counted.count({c.id, w.word}) != 0;
      // Three cases. A word that is 0 by design must be 0 and have no datum. A nonzero word is
      // given, so a datum for it would be out of date. A 0 where a value belongs must be counted.
      // A word that should have a value is thus either given or counted, never both and never
      // neither.
      if (w.by_design) {
        EXPECT_EQ(w.value, 0u) << c.name << " passes no " << w.what;
        EXPECT_FALSE(datum) << c.name << "'s " << w.what << " is counted, but the class passes none";
      } else if (w.value != 0) {
        EXPECT_FALSE(datum) << c.name << "'s " << w.what << " is given, and a datum counts it too";
      } else {
        EXPECT_TRUE(datum) << c.name << " passes its " << w.what << " as 0, and no datum counts it";
      }
    }
    // A nonzero creator must lead to a routine with a linked body, not merely look like an
    // address. A creator of 0 is collected only when no datum counts it, which leaves the classes
    // that have none by design.
    if (p.creator != 0) {
      EXPECT_NE(env.LinkedBody(p.creator), nullptr) << c.name << "'s creator 0x" << std::hex << p.creator << " is a routine bound here";
    } else if (counted.count({c.id, RegisteredWord::kCreator}) == 0) {
      zero_creators.insert(c.name);
    }
  }
  // Comparing whole sets works in both directions: a class that passes an uncounted 0 must be in
  // the list, and a listed name fails if its class passes a creator or if no class bears it.
  EXPECT_EQ(zero_creators, without_creator) << "only the classes without a creator pass creator 0";
}

}  // namespace
}  // namespace corvale::guest::init
