// The copy virtuals of the family classes, script ops and nodes, each called
// through its guest address over recording fakes of its cast and of the
// copies it calls; the typed copies among them, the float-pair setter and
// the current-child test.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::classes {
namespace {

using guest::testing::FakeFunction;

// Turns a routine declared in the headers into its plain guest address, so that named routines and
// bare hex addresses can share one lookup and be faked by the same Track and Answer calls.
template <typename R>
constexpr u32 A(const R& routine) {
  return AddressOf(routine);
}

// A copy virtual (cast 0: a typed copy, no cast) and its copies in order:
// "w8" a word, "b8" a byte, "h8" a half-word, "W8x3" three words from +8,
// "ROUTINE@8" a call on (this + 8, source + 8), routines named below or given
// in hex.
struct CopyCase {
  // `copy` is the entry point the test calls. `cast` is the routine whose answer decides whether
  // the source is accepted; a zero here also skips the refusal half of the test, since there is no
  // cast to refuse.
  u32 copy, cast;
  // Offsets are decimal, routine addresses hex. Class262's "W8x3 b20 h22" means bytes 8 to 19,
  // byte 20 and bytes 22 to 23; byte 21 must keep its old value, because the whole block is
  // compared. A gap in a row is therefore as much a claim as a member. The order of the calls is
  // checked among themselves, but their order relative to the plain copies is not.
  const char* steps;
  // Set for the copies that return their source argument; the others must return the destination.
  bool answers_source = false;
};
// Some addresses appear in two roles: 0x8221B340 is faked as the callee of 0x82225EE0 and is
// itself run in the typed rows. Keep such a pair in different batches of sixteen rows, since a
// fake belongs to the fixture of its batch and would stand in for the code under test. Inserting
// or moving rows shifts the batch borders.
const CopyCase kCopies[] = {
    {0x8220B7D0, 0x82201418, "821A7CC8@0"},  // Class131
    {0x8220BEA8, 0x82201468, "821D40F0@0"},  // Class55D40D7C
    {0x8220BEF0, 0x822014B8, "821A85B8@0"},  // Class23CD4D67
    {0x8220C5F0, 0x82201508, "821B9D60@0"},  // ClassD0E6F5A4
    {0x8220C740, 0x82201608, "821AA780@0"},  // Class378
    {0x8220E718, 0x822016A8, "821AC2C0@0"},  // Class165
    {0x8220E838, 0x822016F8, "821BBF98@0"},  // Class261
    {0x8220EEA8, 0x822017E8, "8218A090@0"},  // Class187
    {0x8220EA30, 0x82201748, "W8x10 b48 W52x2"},  // Class241
    {0x8220EBA8, 0x82201798, "W8x3 b20 h22"},  // Class262
    {0x82212000, 0x82201838, "W8x3 b20", true},  // Class269
    {0x82212208, 0x82201888, "W8x3 b20", true},  // Class48F2775F
    {0x822133E0, 0x822018D8, "821AEDC8@0"},  // Class524
    {0x822135F8, 0x82201928, "821AF308@0"},  // Class420
    {0x822138D0, 0x82201978, "821AFCD8@0"},  // Class249
    {0x822139F0, 0x822019C8, "821B1A60@0"},  // Class340
    {0x82213E70, 0x82201A68, "821B3F20@0"},  // Class538
    {0x82214320, 0x82201AB8, "821B4668@0"},  // Class372
    {0x82214520, 0x82201B08, "821B4A20@0"},  // Class478
    {0x82214568, 0x82201B58, "821B51B0@0"},  // Class516
    {0x822145B0, 0x82201BA8, "821B5730@0"},  // Class514
    {0x82214688, 0x82201C98, "821B6378@0"},  // Class253
    {0x822148D0, 0x82201CE8, "821B6578@0"},  // Class506
    {0x82214918, 0x82201D38, "821B6A48@0"},  // Class336
    {0x82214A38, 0x82201D88, "821B6D20@0"},  // Class466
    {0x82214E08, 0x82201E78, "821B9D60@0"},  // Class306
    {0x82214F98, 0x82201EC8, "821B9D60@0"},  // Class518
    {0x82216C98, 0x82202000, "821BD650@0"},  // Class41796
    {0x82216CE0, 0x82202050, "821BDEB0@0"},  // Class436
    {0x822173F0, 0x822020F0, "821BF568@0"},  // Class320
    {0x822179F8, 0x82202140, "821C01A8@0"},  // Class536
    {0x82217A40, 0x82202190, "821C0510@0"},  // Class584
    {0x82217B70, 0x822022D0, "821C1468@0"},  // Class497
    {0x82217CA0, 0x82202410, "821A85B8@0"},  // Class735
    {0x82217E10, 0x82202500, "821C1468@0"},  // Class151
    {0x82216BF8, 0x82201FB0, "elementref@8"},  // Class341
    {0x82217B18, 0x82202280, "refrecordc@8 b44"},  // Class22AFBA7E
    {0x82217BB8, 0x82202320, "refrecordc@8"},  // Class50C2D799
    {0x82217C00, 0x82202370, "refrecordc@8"},  // Class149
    {0x82217C48, 0x822023C0, "refrecordc@8 w44"},  // Class145
    {0x82217D60, 0x82202460, "refrecordc@8 w44"},  // ClassE180F55C
    {0x82217DB8, 0x822024B0, "refrecordc@8 w44"},  // Class146
    {0x82217F88, 0x822025F0, "refrecordc@8"},  // Class148
    {0x8221B110, 0x82218510, "821D35F8@0"},  // ClassC3E82354
    {0x8221B4D8, 0x82218560, "82203500@0"},  // Class356
    {0x8221B520, 0x822185B0, "821C94F0@0"},  // Class355
    {0x8221B780, 0x82218650, "821C6C60@0"},  // Class238
    {0x8221B8D8, 0x82200B58, "82208070@0"},  // Class217
    {0x8221BCD0, 0x822186F0, "821D1310@0"},  // Class182
    {0x8221C148, 0x82218830, "821CBEE8@0"},  // Class333
    {0x8221C190, 0x82218880, "821CB178@0"},  // Class533
    {0x8221C4D8, 0x822189C0, "821D25C8@0"},  // Class534
    {0x8221C520, 0x82218A10, "821CBEE8@0"},  // Class303
    {0x8221C648, 0x82218A60, "821CBEE8@0"},  // Class302
    {0x8221D510, 0x82218AB0, "821CDAE8@0"},  // Class515
    {0x8221D838, 0x82218B00, "821CE558@0"},  // Class715
    {0x8221F800, 0x82218BA0, "821D4388@0"},  // ClassEF7F8415
    {0x8221A7E8, 0x822183D0, "b8 w12"},  // Class104
    {0x8221A910, 0x82218420, "b8 w12"},  // Class136
    {0x8221AE38, 0x82218470, "b8 w12"},  // Class690
    {0x8221AE80, 0x822184C0, "b8 w12"},  // Class723
    {0x8221B488, 0x82218C90, "821D34D8@0 w304"},  // Class8CCAB06D
    {0x8221B568, 0x82218600, "managed@0 821C94F0@88"},  // Class521
    {0x8221BD10, 0x82218740, "ownedref@0 elementref@20"},  // Class301
    {0x8221BDB8, 0x822187E0, "w8 ownedref@12 elementref@32"},  // Class166
    {0x8221C290, 0x822188D0, "bytes@8"},  // Class578
    {0x8221C2D8, 0x82218920, "u16s@8"},  // Class579
    {0x8221EB78, 0x82218B50, "821CB178@8"},  // Class379
    {0x82220690, 0x82218C40, "821D42A0@0"},  // ClassE51B89D2
    {0x82221E40, 0x82218D80, "821D7378@0"},  // Class594
    {0x82221E88, 0x82218DD0, "821D7880@0"},  // Class592
    {0x82221ED0, 0x82218E20, "821D8570@0"},  // Class589
    {0x82221F18, 0x82201658, "8220E410@0"},  // Class194
    {0x82221F58, 0x82218E70, "821D94C0@0"},  // Class195
    {0x82221FA0, 0x82218EC0, "821D9C40@0"},  // Class266
    {0x82221FE8, 0x82218F10, "821DAB80@0"},  // Class450
    {0x82222030, 0x82218F60, "821DB9D0@0"},  // Class342
    {0x822227C8, 0x822190F0, "821DCA48@0"},  // Class128
    {0x82222960, 0x82219190, "821DD6C8@0"},  // Class125
    {0x822229A8, 0x822191E0, "821DDC50@0"},  // Class310
    {0x82222A98, 0x822192D0, "821DF6F0@0"},  // Class329
    {0x82222AE0, 0x82219320, "821DFBE8@0"},  // ClassFD70105E
    {0x82222B28, 0x82219370, "821E0240@0"},  // Class193
    {0x82222B70, 0x822193C0, "821E08C8@0"},  // Class268
    {0x82222C00, 0x82219460, "821E1AF0@0"},  // Class192
    {0x82222C90, 0x82219500, "821E28B8@0"},  // Class768
    {0x82222CD8, 0x82219550, "821E2FA0@0"},  // Class507
    {0x82222D20, 0x822195A0, "821E3510@0"},  // Class332
    {0x82222DB0, 0x82219640, "821E3D10@0"},  // Class472
    {0x82222DF8, 0x82219690, "821F63D8@0"},  // ClassB85311E8
    {0x82222F58, 0x82219820, "821E57C0@0"},  // Class205
    {0x82222FA0, 0x82219870, "821E62C0@0"},  // Class308
    {0x82222FE8, 0x822198C0, "821E8168@0"},  // Class224
    {0x82223030, 0x82219910, "821E8E98@0"},  // Class448
    {0x822230C0, 0x822199B0, "821EAB80@0"},  // Class714
    {0x82223108, 0x82219A00, "821EB690@0"},  // Class529
    {0x82223150, 0x82219A50, "821EC4B0@0"},  // Class645
    {0x82223198, 0x82219AA0, "821ED158@0"},  // Class113
    {0x822231E0, 0x82219AF0, "821EDEB8@0"},  // Class413
    {0x82223338, 0x82219B40, "821EE9D8@0"},  // Class586
    {0x82223850, 0x82219BE0, "821EFFE8@0"},  // Class223
    {0x82223900, 0x82219C30, "821F0308@0"},  // Class251
    {0x82223948, 0x82219C80, "821F10B0@0"},  // Class353
    {0x82223990, 0x82219CD0, "821F19E0@0"},  // ClassC9895DEF
    {0x82223AA8, 0x82219D20, "821F3460@0"},  // Class138
    {0x82223AF0, 0x82219D70, "821F3AB0@0"},  // Class550
    {0x82223D58, 0x82219DC0, "821F6170@0"},  // Class470
    {0x822240E8, 0x82219E60, "821F7368@0"},  // Class595
    {0x82224238, 0x82219FA0, "821F89D0@0"},  // Class240
    {0x82224280, 0x82219FF0, "821F98D0@0"},  // Class229
    {0x82224640, 0x8221A3B0, "821FBCE0@0"},  // Class364
    {0x822244D8, 0x8221A220, "821FA6B0@0"},  // Class228
    {0x82224568, 0x8221A2C0, "821FA978@0"},  // Class519
    {0x822245F8, 0x8221A360, "821FB338@0"},  // Class227
    {0x82224430, 0x8221A180, "821FA1C8@0"},  // Class590
    {0x82224520, 0x8221A270, "821FA978@0"},  // Class271
    {0x822247A0, 0x8221A4F0, "821FCCC0@0"},  // Class456
    {0x822247E8, 0x8221A540, "821FD648@0"},  // Class709
    {0x82221DE0, 0x82218D30, "821D6D38@0 ownedref@76 elementref@96 w120"},  // Class593
    {0x82222810, 0x82219140, "821DCF18@0 w100"},  // Class345
    {0x822229F0, 0x82219230, "821DCF18@0 objectlist@100"},  // Class346
    {0x82224130, 0x82219EB0, "w16 ownedref@20 elementref@40"},  // Class455
    {0x82224188, 0x82219F00, "ownedref@8 elementref@28 elementref@52"},  // Class212
    {0x822241E0, 0x82219F50, "ownedref@8 elementref@28 w52"},  // Class203
    {0x822242C8, 0x8221A040, "ownedref@8 elementref@28 w52"},  // Class213
    {0x82224320, 0x8221A090, "ownedref@8 elementref@28 elementref@52"},  // Class274
    {0x82224378, 0x8221A0E0, "ownedref@8 elementref@28 w52"},  // Class211
    {0x822243D0, 0x8221A130, "ownedref@8 elementref@28"},  // Class344
    {0x82224478, 0x8221A1D0, "ownedref@8 elementref@28"},  // Class415
    {0x82224688, 0x8221A400, "ownedref@8 elementref@28 elementref@52"},  // Class272
    {0x822246E0, 0x8221A450, "ownedref@8 elementref@28 elementref@52"},  // Class210
    {0x82224738, 0x8221A4A0, "w8 ownedref@12 elementref@32"},  // Class311
    {0x82224830, 0x8221A590, "w8 w12 ownedref@16"},  // Class520
    {0x82224918, 0x8221A680, "ownedref@8 elementref@28 w52"},  // Class219
    {0x82224970, 0x8221A6D0, "ownedref@8 elementref@28"},  // ClassB54B170E
    {0x82225D60, 0x82225200, "82202F60@0"},  // Class135
    {0x82225EE0, 0x82225070, "8221B340@0"},  // Class33D8C4B1
    {0x82225F78, 0x822251B0, "82203770@0"},  // Class363
    {0x822263C8, 0x822186A0, "82208070@0"},  // Class209
    {0x82226AF0, 0x822252A0, "821D2BF8@0"},  // Class155
    {0x82227C48, 0x822252F0, "82206EE8@0"},  // Class712
    {0x82227C90, 0x82225340, "82206F40@0"},  // Class718
    {0x82228D68, 0x82225390, "8220A600@0"},  // Class4FDAC398
    {0x82225D10, 0x82224FD0, "w8 bytes@12"},  // Class175
    {0x82225F28, 0x822250C0, "w8 floats@12"},  // Class174
    {0x82226308, 0x82225160, "managed+array@0 w100 w104"},  // Class99
    {0x82228DC8, 0x822253E0, "821D4388@0 w336"},  // Class75B25FBC
    {0x82228E18, 0x82225430, "821D4388@0 w336"},  // Class7F6D0448
    {0x821F6248, 0x821C4B58, "W8x5 h28 h30 h32"},  // Class596
    {0x821F62C0, 0x821C4BA8, "8218C940@0"},  // Class597
    {0x821F6500, 0x821C4BF8, "8218DA50@0"},  // Class670
    {0x821F6998, 0x821C4C48, "ownedptr@8 w12"},  // Class481
    {0x821F6E68, 0x821C4C98, "W8x3"},  // Class243
    {0x821F6FE8, 0x821C4CE8, "w8 clone@12"},  // Class111
    {0x821F74D8, 0x821C4D38, "8217C6A0@0"},  // Class477
    {0x821F7520, 0x821C4D88, "82190610@0"},  // Class480
    {0x821F7568, 0x821C4DD8, "w8"},  // Class158
    {0x821FC6C0, 0x821C4E28, "w8"},  // Class358
    {0x821FCD18, 0x821C4E78, "821934B0@0"},  // Class453
    {0x821FCD60, 0x821C4EC8, "821934B0@0"},  // Class390
    {0x821FCDA8, 0x821C4F18, "ownedptr@8 w12"},  // Class500
    {0x821FCE00, 0x821C4F68, "82192920@0"},  // Class292
    {0x821FCE48, 0x821C4FB8, "82192F28@0"},  // Class295
    {0x821FCE90, 0x821C5008, "821934B0@0"},  // Class458
    {0x821FCED8, 0x821C5058, "w8 ownedptr@12"},  // Class330
    {0x821FCF28, 0x821C50A8, "82194430@0"},  // Class321
    {0x821FD1A0, 0x821C50F8, "ownedptr@8"},  // Class444
    {0x821FDB38, 0x821C5148, "82194C68@0"},  // Class282
    {0x821FDFD0, 0x821C5198, "821956C8@0"},  // Class438
    {0x821FE018, 0x821C51E8, "8217C6A0@0"},  // Class232
    {0x821FE060, 0x821C5238, "821962D8@0"},  // Class492
    {0x821FE660, 0x821C5288, "W8x2 clone@16"},  // Class112
    {0x821FFBA8, 0x821C52D8, "w8 ownedptr@12"},  // Class110
    {0x821FFBF8, 0x821C5328, "w8"},  // Class157
    {0x821DC238, 0x821C3E88, "W8x3"},  // Class322
    {0x821DC288, 0x821C3ED8, "W8x11 b52 b53 h56 h58 h60"},  // Class323
    {0x821E83B8, 0x821C3F78, "8218E240@0"},  // Class504
    {0x821EC5D8, 0x821C4108, "82183BB8@0"},  // Class178
    {0x821EC870, 0x821C41F8, "82184680@0"},  // Class454
    {0x821EC900, 0x821C4298, "82184CE8@0"},  // Class385
    {0x82225988, 0x82224F80, "b8 w12"},  // Class462
    // Typed copies: (this, source of the class), answering this.
    {0x8221B340, 0, "w8 w12 pointers@16 pairs@20"},                  // Class33D8C4B1
    {0x822265F0, 0, "W8x6 b32 W36x5 b56 b57 b58 W60x7"},               // Class361
    {0x821BDEB0, 0, "w8 ownedptr@12 elementref@16"},                   // Class436
    {0x821C1468, 0, "refrecordc@8 w44 ownedptr@48"},                   // Class497
    {0x821BD650, 0, "ownedref@8 ownedptr@28"},                         // Class41796
    {0x821BF568, 0, "ownedptr@8 elementref@12 b36"},                   // Class320
    {0x821C01A8, 0, "ownedref@8 ownedptr@28 ownedptr@32"},             // Class536
    {0x821C0510, 0, "ownedref@8 w28 ownedptr@32"},                     // Class584
    {0x821934B0, 0, "w8 ownedptr@12 w16"},                             // CopyRecordWithOwnedPtrB
    {0x82192920, 0, "W8x2 ownedptr@16 ownedptr@20 ownedptr@24 ownedptr@28 ownedptr@32 ownedptr@36"},  // Class292
    {0x82192F28, 0, "W8x2 ownedptr@16 ownedptr@20 ownedptr@24"},       // Class295
    {0x82194430, 0, "ownedptr@8 ownedptr@12"},                         // Class321
    {0x82194C68, 0, "w8 ownedptr@12 ownedptr@16 b20"},                 // Class282
    {0x821956C8, 0, "w8 ownedptr@12 ownedptr@16 ownedptr@20"},         // Class438
    {0x821962D8, 0, "ownedptr@8 ownedptr@12 b16 b17"},                 // Class492
    {0x821D35F8, 0, "base@0 W304x4"},                                  // ClassC3E82354
    {0x8221BC18, 0, "82208070@0 pairs@48 pairs@52"},                   // Class218
};

// Resolves the part of a step before '@'. Names are tried first and anything absent from the map
// is read as hex, so a new name needs its entry here before a row may use it.
u32 Routine(const std::string& name) {
  // Built on the first call and shared by every later parse. The same routine may also be written
  // in hex in a row: "ownedref@0" and "821CBEE8@0" give the same expectation.
  static const std::map<std::string, u32> kNamed = {
      {"ownedref", 0x821CBEE8},
      {"elementref", A(guest::script::routine::ElementRefAssign)},
      {"refrecordc", A(guest::script::routine::RefRecordCAssign)},
      {"objectlist", A(guest::script::routine::AssignObjectList)},
      {"ownedptr", A(guest::objects::routine::OwnedPtrAssign)},
      {"clone", A(guest::core::routine::CloneOwnedPtrArray)},
      {"managed", A(guest::core::routine::ManagedObjectCopyFrom)},
      {"managed+array", A(guest::effects::routine::CopyManagedObjectWithArray)},
      {"bytes", A(guest::render::routine::ByteArrayAssign)},
      {"u16s", A(guest::input::routine::U16ArrayAssign)},
      {"floats", A(guest::input::routine::FloatArrayAssign)},
      {"pointers", A(guest::script::routine::PointerArrayAssign)},
      {"pairs", 0x821252A8},
      {"base", A(guest::script::routine::BaseClassAAssign)},
  };
  const auto it = kNamed.find(name);
  // The explicit base 16 is needed because the rows write addresses without a 0x prefix.
  return it != kNamed.end() ? it->second : static_cast<u32>(std::stoul(name, nullptr, 16));
}

// A parsed row, split by how the test checks it: plain copies are compared through memory, calls
// through the journal.
struct Copied {
  // Kept as ranges, so a run of words such as "W8x3" becomes the single entry (8, 12).
  std::vector<std::pair<u32, u32>> bytes;  // (offset, width)
  // Kept in the order of the row, which is the order the journal must show. One offset is enough,
  // since it is added to both the destination and the source.
  std::vector<std::pair<u32, u32>> calls;  // (routine, offset)
};
// Splits a row at its spaces and sorts each step by its form. Class8CCAB06D's "821D34D8@0 w304"
// gives one call at offset 0 and one range of four bytes at 304.
Copied Parse(const char* steps) {
  Copied c;
  std::istringstream in(steps);
  for (std::string s; in >> s;) {
    // This has to come before the tests of the first letter: "bytes@8" is a call, although it
    // begins with the letter of a byte copy.
    if (const size_t at = s.find('@'); at != std::string::npos) {
      c.calls.emplace_back(Routine(s.substr(0, at)), static_cast<u32>(std::stoul(s.substr(at + 1))));
    } else if (s[0] == 'W') {
      // In "W36x5" the 'x' is at index 3, so the offset is the two characters "36" and the count
      // is "5", giving 20 bytes from 36.
      const size_t x = s.find('x');
      c.bytes.emplace_back(std::stoul(s.substr(1, x - 1)), 4 * std::stoul(s.substr(x + 1)));
    } else {
      // Only "w", "h" and "b" steps are left at this point, with widths of 4, 2 and 1; a letter
      // other than w or h counts as a byte.
      c.bytes.emplace_back(std::stoul(s.substr(1)), s[0] == 'w' ? 4 : s[0] == 'h' ? 2 : 1);
    }
  }
  return c;
}

// The parameter is the index of a batch of rows, not of a row. Each batch gets a fresh fixture and
// with it a fresh set of fakes.
class NodeOpCopiesTest : public guest::testing::ClassRowTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  // Must reach past the last member in the table. The farthest step is "w336", which ends at byte
  // 340, so the block also shows a stray write to the four bytes after it. A row with a member
  // farther out needs a larger size.
  static constexpr u32 kSize = 344;
  // Allocates a block in which byte i holds pattern + i, so neighbouring bytes differ and a copy
  // from the wrong neighbouring offset shows up.
  u32 Filled(u32 pattern) {
    const u32 block = env.Alloc(kSize);
    // The cast lets the value wrap at 256, as the block is longer than that: with pattern 0x80,
    // byte 336 holds 0xD0.
    for (u32 i = 0; i < kSize; ++i) g.Write<u8>(block + i, static_cast<u8>(pattern + i));
    return block;
  }
  // Takes a host-side snapshot of a whole block, so that the bytes around the members are compared
  // along with them.
  std::vector<u8> Bytes(u32 at) {
    std::vector<u8> bytes(kSize);
    for (u32 i = 0; i < kSize; ++i) bytes[i] = g.Read<u8>(at + i);
    return bytes;
  }
};

// Sixteen rows a fixture: the fixture has room for 64 fakes.
constexpr unsigned kRowsPerRun = 16;

// Runs each row of the batch twice where it has a cast: first with the cast accepting the source,
// then with it refusing. The expected memory and journal are derived from the row alone, so a new
// copy needs only a new row.
TEST_P(NodeOpCopiesTest, ASourceOfTheClassIsCopiedAndAForeignOneLeavesTheDestination) {
  const unsigned first = GetParam() * kRowsPerRun;
  // The second bound ends the last batch early when the number of rows is not a multiple of
  // sixteen.
  for (unsigned i = first; i < first + kRowsPerRun && i < std::size(kCopies); ++i) {
    const CopyCase& c = kCopies[i];
    const Copied copied = Parse(c.steps);
    // The fakes record two arguments and copy nothing. Their odd answer exposes a copy that passes
    // on the result of its last callee where it should return its destination or source.
    for (const auto& [routine, offset] : copied.calls) Track(routine, 2, 0x0BAD0BAD);
    // The two patterns are 0x6F apart, so destination and source differ at each offset, also after
    // the wrap: at 336 they hold 0x61 and 0xD0. A member that was not copied can't match by
    // chance.
    const u32 object = Filled(0x11), source = Filled(0x80);
    // The cast hands back the source itself, as for an object of the right class. It is faked with
    // Answer, not Track, and so has no line in the expected journal.
    if (c.cast != 0) Answer(c.cast, source);
    // A typed row leaves the loop early with its calls still in the journal, so the next row has
    // to start by clearing it.
    journal.clear();
    // The expectation starts from the destination as it was before the call. Bytes that belong to
    // a called routine stay unchanged in it, because the fakes write nothing; only the plain
    // copies are laid over it.
    std::vector<u8> expected = Bytes(object);
    for (const auto& [offset, width] : copied.bytes) {
      for (u32 b = offset; b < offset + width; ++b) expected[b] = g.Read<u8>(source + b);
    }
    EXPECT_EQ(env.Call<u32>(c.copy, object, source), c.answers_source ? source : object) << Hex(c.copy);
    std::vector<std::string> lines;
    // Both arguments must move by the same offset: "elementref@28" expects (object + 28, source +
    // 28).
    for (const auto& [routine, offset] : copied.calls) lines.push_back(Line(routine, {object + offset, source + offset}));
    // Comparing the whole list catches a missing, an additional or a reordered call.
    EXPECT_EQ(journal, lines) << Hex(c.copy);
    EXPECT_EQ(Bytes(object), expected) << Hex(c.copy) << ": exactly the listed members";
    // A typed copy takes its source as given, so there is no refusal to try.
    if (c.cast == 0) continue;

    // The cast refuses the source: nothing is called, nothing is written.
    Answer(c.cast, 0);
    // Drops the calls of the accepted copy, so that an empty journal below speaks for the refused
    // one alone.
    journal.clear();
    const std::vector<u8> before = Bytes(object);
    // The source passed in is the same block as before and only the cast's answer has changed. The
    // return value after a refusal is deliberately left out of the expectations.
    env.Call<u32>(c.copy, object, source);
    EXPECT_TRUE(journal.empty()) << Hex(c.copy);
    EXPECT_EQ(Bytes(object), before) << Hex(c.copy);
  }
  // Checked once for the batch, covering the accepted and the refused calls of its rows.
  EXPECT_TRUE(env.traps().empty());
}

// Rounds up so that a partly filled batch still runs: 33 rows give (33 + 15) / 16 = 3 batches, the
// last with a single row. The count follows the table by itself.
INSTANTIATE_TEST_SUITE_P(Rows, NodeOpCopiesTest,
                         ::testing::Range(0u, static_cast<unsigned>((std::size(kCopies) + kRowsPerRun - 1) / kRowsPerRun)));

// For the routines that don't fit the table's pattern; each test sets up its own objects and
// fakes.
class NodeOpNeighboursTest : public guest::testing::ClassRowTest {};

// This copy has no cast routine of its own to fake. It gets a type from the getter at 0x8221AA60
// and asks IsKindOf, so both are faked and the real decision between them is run.
TEST_F(NodeOpNeighboursTest, Class222sCopyCastsThroughItsGetterAndTakesTheFlagAndTheValueWord) {
  const u32 type = Descriptor(0);
  Answer(0x8221AA60, type);
  const u32 object = env.Alloc(16), source = env.Alloc(16);
  for (u32 i = 0; i < 16; i += 4) {
    // Gives the destination the words 0x11111111 to 0x44444444, and the source 0xA0A0A0A0,
    // 0xA0A0A0A4, 0xA0A0A0A8 and 0xA0A0A0AC, so each result word shows where it came from.
    g.Write<u32>(object + i, 0x11111111 * (i / 4 + 1));
    g.Write<u32>(source + i, 0xA0A0A0A0 + i);
  }
  Answer(A(guest::core::routine::IsKindOf), 0x100);  // unrelated: the low byte decides
  env.Call<u32>(0x82225860, object, source);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(object), g.Read<u32>(object + 4), g.Read<u32>(object + 8), g.Read<u32>(object + 12)}),
            (std::vector<u32>{0x11111111, 0x22222222, 0x33333333, 0x44444444}));
  // Replaces the earlier answer with one whose low byte is set, and keeps the fake to look at its
  // arguments.
  FakeFunction& is_kind_of = Answer(A(guest::core::routine::IsKindOf), 1);
  env.Call<u32>(0x82225860, object, source);
  // Ties the two fakes together: the type handed to IsKindOf must be the one the getter returned.
  EXPECT_EQ(is_kind_of.calls().back().r[1], type);
  // Only the byte at 8 and the word at 12 are taken. Guest words are big-endian, so byte 8 is the
  // top byte of the third word: 0x33333333 becomes 0xA0333333, with its other three bytes kept.
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(object), g.Read<u32>(object + 4), g.Read<u32>(object + 8), g.Read<u32>(object + 12)}),
            (std::vector<u32>{0x11111111, 0x22222222, 0xA0333333, 0xA0A0A0AC}));
}

// An empty body returns whatever is in the result register, which is also that of the first
// argument. Getting 0x12345678 back shows that the routine did not overwrite it.
TEST_F(NodeOpNeighboursTest, TheEmptySlotLeavesItsArgumentsAsTheyCame) {
  EXPECT_EQ(env.Call<u32>(0x8221C3EC, 0x12345678u, 0x9ABCDEF0u), 0x12345678u);
}

// The setter adds one argument of its own, the address object + 312, between the two it was given,
// and leaves the comparing and storing to SetNodeFloatPair.
TEST_F(NodeOpNeighboursTest, TheFloatPairSetterHandsOnThePairAt312AndItsAnswer) {
  // 320 bytes are just enough for the object: the pair of floats at 312 takes the last eight.
  const u32 object = env.Alloc(320), pair = env.Alloc(8);
  // Both answers are tried, so a setter that returned a constant would fail one of the two rounds.
  for (u32 changed : {0u, 1u}) {
    Track(A(guest::script::routine::SetNodeFloatPair), 3, changed);
    journal.clear();
    EXPECT_EQ(env.Call<u32>(0x82228DB8, object, pair), changed);
    EXPECT_EQ(journal, (std::vector<std::string>{Line(A(guest::script::routine::SetNodeFloatPair), {object, object + 312, pair})}));
  }
}

// The routine finds the holder through the word at object + 4, casts it to Class118 and compares
// the holder's word at 24 with the object. Only when they match does it call virtual slot 20, and
// it answers 1 if that returns zero, 0 otherwise.
TEST_F(NodeOpNeighboursTest, TheCurrentChildTestAsksSlot20OnlyOfTheHoldersCurrentChild) {
  const u32 holder = env.Alloc(32), object = env.Alloc(16), table = env.Alloc(96);
  // The first word of the object is its virtual table, which lets the test supply slot 20 without
  // a real class behind it.
  g.Write<u32>(object, table);
  g.Write<u32>(object + 4, holder);
  // Each row changes what decides the outcome. In the first the child word already matches, so
  // only the failed cast can give 0; in the last two only the answer of slot 20 differs, and 0
  // becomes 1 while 5 becomes 0.
  const struct {
    u32 cast, child, slot20, expected;
    // Separates the zeros: two come from an early exit without the virtual call, one from the
    // slot's own nonzero answer.
    bool asks;
  } cases[] = {
      {0, object, 0, 0, false},          // the holder is no Class118
      {holder, object + 8, 0, 0, false},  // another child is current
      {holder, object, 0, 1, true},
      {holder, object, 5, 0, true},
  };
  for (const auto& c : cases) {
    Answer(A(guest::script::routine::Class118DynamicCast), c.cast);
    // The current child is the word at 24 of the holder, which the 32-byte block covers.
    g.Write<u32>(holder + 24, c.child);
    // Slot 20 is at byte 80 of the table, as each entry is a four-byte guest address. The fake is
    // set up again for each case because its answer changes.
    g.Write<u32>(table + 4 * 20, Track(0x82380100, 1, c.slot20).address());
    journal.clear();
    EXPECT_EQ(env.Call<u32>(0x821E8FF8, object), c.expected);
    // The cast is not journaled, so the length of the journal counts the calls through slot 20
    // alone.
    EXPECT_EQ(journal.size(), c.asks ? 1u : 0u);
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::classes
