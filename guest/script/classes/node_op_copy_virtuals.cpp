// Copy virtuals (this, source) of the family classes, script ops and nodes:
// the source is cast to the class first; a source the cast refuses (0 or of
// another class) copies nothing. Then the typed copies that lie among them,
// the float-pair setter and the current-child test of Class118's children.
#include "guest/script/classes/classes.h"
#include "guest/script/classes/unaddressed_class_routines.h"
#include "guest/script/model/routines.h"

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/managed/routines.h"
#include "guest/script/flow/routines.h"

namespace corvale::guest::script::classes {

using guest::classes::CopyByte;
using guest::classes::CopyCall;
using guest::classes::CopyHalf;
using guest::classes::CopyStep;
using guest::classes::CopyWord;
using guest::classes::CopyWords;

namespace {

// Guest addresses of the assignments shared by the tables below. An element reference spans 24
// bytes wherever a step follows it: one at +28 is followed by a member at +52, one at +12 by +36
// and one at +96 by +120. Keep that distance when adding a step behind one.
constexpr u32 kElementRefAssign = AddressOf(guest::script::routine::ElementRefAssign);
// An owned reference takes 20 bytes in these layouts: at +8 its neighbour starts at +28, at +12 at
// +32, and at +76 at +96. Where it is called with no offset, the object itself has this shape from
// its first byte.
constexpr u32 kOwnedRefAssign = AddressOf(guest::script::routine::OwnedRefAssign);
// This record spans 36 bytes: placed at +8, it is followed by a byte or word at +44 in the classes
// that have one.
constexpr u32 kRefRecordCAssign = AddressOf(guest::script::routine::RefRecordCAssign);
// Takes the list at +100 of Class346, the member that sets that class apart from Class345, which
// has a plain word there.
constexpr u32 kAssignObjectList = AddressOf(guest::script::routine::AssignObjectList);
// An owned pointer is one word wide, as +28 followed by +32 in Class536 shows, yet it goes through
// a call. Turning such a step into CopyWord would keep the layout but bypass the assignment
// routine, so check which of the two a word needs before merging neighbouring steps.
constexpr u32 kOwnedPtrAssign = AddressOf(guest::objects::routine::OwnedPtrAssign);
// A whole-object copy, used without an offset by Class453, Class390 and Class458. Its steps are in
// kRecordWithOwnedPtrBMembers near the end.
constexpr u32 kRecordWithOwnedPtrB = AddressOf(guest::script::routine::CopyRecordWithOwnedPtrB);

// A typed copy (this, source of the class): the member steps, then this.
template <const auto& Steps>
u32 AssignMembers(Guest& g, u32 object, u32 source) {
  // Steps is a reference template parameter, so each table gives its own plain function with the
  // (guest, this, source) signature that GUEST_FUNCTION binds, and the table must be a constant
  // with static storage. Nothing is cast or tested here: the source has to be of the class
  // already, which the copy virtuals ensure by casting before they call.
  guest::classes::RunCopySteps(g, Steps, object, source);
  // Handing back the destination gives the result of an assignment, so a caller can go on using
  // the object it passed.
  return object;
}

}  // namespace

// Copy virtuals of the op-like classes' neighbours: the family classes and
// script ops that the first script blocks register.
GUEST_COPY_FROM(0x821DC238, {.cast = 0x821C3E88, .steps = {CopyWords(8, 3)}});  // Class322
// The eleven words run from +8 to +48 and end at +52, where the two bytes start. The halves follow
// at +56, +58 and +60, so +54 and +55 are not touched.
GUEST_COPY_FROM(0x821DC288, {.cast = 0x821C3ED8, .steps = {CopyWords(8, 11), CopyByte(52), CopyByte(53), CopyHalf(56), CopyHalf(58), CopyHalf(60)}});  // Class323
// A CopyCall without an offset hands over both objects from their start, so the called routine
// counts its members from the same base as this table does. With an offset, as in Class481 below,
// it works on the part that starts there.
GUEST_COPY_FROM(0x821E83B8, {.cast = AddressOf(guest::script::classes::routine::Class504DynamicCast), .steps = {CopyCall(0x8218E240)}});  // Class504
GUEST_COPY_FROM(0x821EC5D8, {.cast = 0x821C4108, .steps = {CopyCall(AddressOf(guest::script::ops::routine::LoadMapOpAssign))}});  // Class178
GUEST_COPY_FROM(0x821EC870, {.cast = 0x821C41F8, .steps = {CopyCall(0x82184680)}});  // Class454
GUEST_COPY_FROM(0x821EC900, {.cast = 0x821C4298, .steps = {CopyCall(0x82184CE8)}});  // Class385

// Copy virtuals of the classes whose getters lie with the element record
// helpers and the multiple-inheritance classes.
GUEST_COPY_FROM(0x821F6248, {.cast = 0x821C4B58, .steps = {CopyWords(8, 5), CopyHalf(28), CopyHalf(30), CopyHalf(32)}});  // Class596
GUEST_COPY_FROM(0x821F62C0, {.cast = 0x821C4BA8, .steps = {CopyCall(AddressOf(guest::script::flow::routine::VectorRecordAssign))}});  // Class597
GUEST_COPY_FROM(0x821F6500, {.cast = AddressOf(guest::script::routine::Class670DynamicCast), .steps = {CopyCall(0x8218DA50)}});  // Class670
// The owned pointer at +8 goes through its assignment and the word at +12 moves as it is. Class500
// below has the same two steps but its own cast.
GUEST_COPY_FROM(0x821F6998, {.cast = 0x821C4C48, .steps = {CopyCall(AddressOf(guest::objects::routine::OwnedPtrAssign), 8), CopyWord(12)}});  // Class481
GUEST_COPY_FROM(0x821F6E68, {.cast = 0x821C4C98, .steps = {CopyWords(8, 3)}});  // Class243
// The array at +12 goes through the cloning routine and not through a word copy, so the step must
// stay a call even though the member before it is a plain word.
GUEST_COPY_FROM(0x821F6FE8, {.cast = 0x821C4CE8, .steps = {CopyWord(8), CopyCall(AddressOf(guest::core::routine::CloneOwnedPtrArray), 12)}});  // Class111
// Class232 further down calls the same typed copy. The two share the copied layout but not the
// check: each names its own cast address.
GUEST_COPY_FROM(0x821F74D8, {.cast = 0x821C4D38, .steps = {CopyCall(0x8217C6A0)}});  // Class477
GUEST_COPY_FROM(0x821F7520, {.cast = 0x821C4D88, .steps = {CopyCall(0x82190610)}});  // Class480
GUEST_COPY_FROM(0x821F7568, {.cast = 0x821C4DD8, .steps = {CopyWord(8)}});  // Class158

// Copy virtuals of the node classes whose getters lie with the node and
// system-UI classes (their slot-0 type virtuals are in casts.cpp).
GUEST_COPY_FROM(0x821FC6C0, {.cast = 0x821C4E28, .steps = {CopyWord(8)}});  // Class358
// Class390 and Class458 use this same step list. What differs between the three is the cast, which
// decides whether a source is accepted, so one entry cannot stand in for another.
GUEST_COPY_FROM(0x821FCD18, {.cast = 0x821C4E78, .steps = {CopyCall(kRecordWithOwnedPtrB)}});  // Class453
GUEST_COPY_FROM(0x821FCD60, {.cast = 0x821C4EC8, .steps = {CopyCall(kRecordWithOwnedPtrB)}});  // Class390
GUEST_COPY_FROM(0x821FCDA8, {.cast = 0x821C4F18, .steps = {CopyCall(kOwnedPtrAssign, 8), CopyWord(12)}});  // Class500
GUEST_COPY_FROM(0x821FCE00, {.cast = 0x821C4F68, .steps = {CopyCall(0x82192920)}});  // Class292
GUEST_COPY_FROM(0x821FCE48, {.cast = 0x821C4FB8, .steps = {CopyCall(0x82192F28)}});  // Class295
GUEST_COPY_FROM(0x821FCE90, {.cast = 0x821C5008, .steps = {CopyCall(kRecordWithOwnedPtrB)}});  // Class458
// The mirror image of Class500: here the plain word comes first at +8 and the owned pointer second
// at +12. Mixing up the two layouts would send a plain word through the pointer assignment and
// move the pointer as raw bits.
GUEST_COPY_FROM(0x821FCED8, {.cast = 0x821C5058, .steps = {CopyWord(8), CopyCall(kOwnedPtrAssign, 12)}});  // Class330
GUEST_COPY_FROM(0x821FCF28, {.cast = 0x821C50A8, .steps = {CopyCall(0x82194430)}});  // Class321
GUEST_COPY_FROM(0x821FD1A0, {.cast = 0x821C50F8, .steps = {CopyCall(kOwnedPtrAssign, 8)}});  // Class444
GUEST_COPY_FROM(0x821FDB38, {.cast = 0x821C5148, .steps = {CopyCall(0x82194C68)}});  // Class282
GUEST_COPY_FROM(0x821FDFD0, {.cast = 0x821C5198, .steps = {CopyCall(0x821956C8)}});  // Class438
GUEST_COPY_FROM(0x821FE018, {.cast = 0x821C51E8, .steps = {CopyCall(0x8217C6A0)}});  // Class232
GUEST_COPY_FROM(0x821FE060, {.cast = 0x821C5238, .steps = {CopyCall(0x821962D8)}});  // Class492
// Two words at +8 and +12, then the cloned pointer array at +16, one word further on than in
// Class111.
GUEST_COPY_FROM(0x821FE660, {.cast = 0x821C5288, .steps = {CopyWords(8, 2), CopyCall(AddressOf(guest::core::routine::CloneOwnedPtrArray), 16)}});  // Class112
GUEST_COPY_FROM(0x821FFBA8, {.cast = 0x821C52D8, .steps = {CopyWord(8), CopyCall(kOwnedPtrAssign, 12)}});  // Class110
GUEST_COPY_FROM(0x821FFBF8, {.cast = 0x821C5328, .steps = {CopyWord(8)}});  // Class157

// Copy virtuals of the third block's classes.
GUEST_COPY_FROM(0x8220B7D0, {.cast = 0x82201418, .steps = {CopyCall(AddressOf(guest::script::routine::ScreenSizeCopyFrom))}});  // Class131
GUEST_COPY_FROM(0x8220BEA8, {.cast = 0x82201468, .steps = {CopyCall(AddressOf(guest::script::routine::Class55D40D7CAssign))}});  // Class55D40D7C
// Class735 below calls the same typed copy behind a different cast, so a change to the routine at
// this address reaches both classes.
GUEST_COPY_FROM(0x8220BEF0, {.cast = 0x822014B8, .steps = {CopyCall(0x821A85B8)}});  // Class23CD4D67
// Class306 and Class518 also end in this record copy. All three pass no offset, so the record
// starts where the object starts.
GUEST_COPY_FROM(0x8220C5F0, {.cast = 0x82201508, .steps = {CopyCall(AddressOf(guest::script::model::routine::ElementRefRecordAssign))}});  // ClassD0E6F5A4
GUEST_COPY_FROM(0x8220C740, {.cast = 0x82201608, .steps = {CopyCall(0x821AA780)}});  // Class378
GUEST_COPY_FROM(0x8220E718, {.cast = 0x822016A8, .steps = {CopyCall(0x821AC2C0)}});  // Class165
GUEST_COPY_FROM(0x8220E838, {.cast = 0x822016F8, .steps = {CopyCall(AddressOf(guest::script::model::routine::Class261Assign))}});  // Class261
GUEST_COPY_FROM(0x8220EEA8, {.cast = 0x822017E8, .steps = {CopyCall(0x8218A090)}});  // Class187
// Ten words cover +8 to +47, the byte lies at +48 and the last two words at +52 and +56. The bytes
// +49 to +51 are not copied, so anything stored there would stay as it was in the destination.
GUEST_COPY_FROM(0x8220EA30, {.cast = 0x82201748, .steps = {CopyWords(8, 10), CopyByte(48), CopyWords(52, 2)}});  // Class241
// The half at +22 keeps its own alignment, which leaves the byte +21 between it and the byte at
// +20 uncopied.
GUEST_COPY_FROM(0x8220EBA8, {.cast = 0x82201798, .steps = {CopyWords(8, 3), CopyByte(20), CopyHalf(22)}});  // Class262

// Copy virtuals of the fourth block's first node and op stretch.
GUEST_COPY_FROM(0x822133E0, {.cast = 0x822018D8, .steps = {CopyCall(0x821AEDC8)}});  // Class524
GUEST_COPY_FROM(0x822135F8, {.cast = 0x82201928, .steps = {CopyCall(0x821AF308)}});  // Class420
GUEST_COPY_FROM(0x822138D0, {.cast = 0x82201978, .steps = {CopyCall(0x821AFCD8)}});  // Class249
GUEST_COPY_FROM(0x822139F0, {.cast = 0x822019C8, .steps = {CopyCall(0x821B1A60)}});  // Class340
GUEST_COPY_FROM(0x82213E70, {.cast = 0x82201A68, .steps = {CopyCall(0x821B3F20)}});  // Class538
GUEST_COPY_FROM(0x82214320, {.cast = 0x82201AB8, .steps = {CopyCall(0x821B4668)}});  // Class372
GUEST_COPY_FROM(0x82214520, {.cast = 0x82201B08, .steps = {CopyCall(0x821B4A20)}});  // Class478
GUEST_COPY_FROM(0x82214568, {.cast = 0x82201B58, .steps = {CopyCall(0x821B51B0)}});  // Class516
GUEST_COPY_FROM(0x822145B0, {.cast = 0x82201BA8, .steps = {CopyCall(0x821B5730)}});  // Class514
GUEST_COPY_FROM(0x82214688, {.cast = 0x82201C98, .steps = {CopyCall(0x821B6378)}});  // Class253
GUEST_COPY_FROM(0x822148D0, {.cast = 0x82201CE8, .steps = {CopyCall(0x821B6578)}});  // Class506
GUEST_COPY_FROM(0x82214918, {.cast = 0x82201D38, .steps = {CopyCall(0x821B6A48)}});  // Class336
GUEST_COPY_FROM(0x82214A38, {.cast = 0x82201D88, .steps = {CopyCall(0x821B6D20)}});  // Class466
GUEST_COPY_FROM(0x82214E08, {.cast = 0x82201E78, .steps = {CopyCall(AddressOf(guest::script::model::routine::ElementRefRecordAssign))}});  // Class306
GUEST_COPY_FROM(0x82214F98, {.cast = 0x82201EC8, .steps = {CopyCall(AddressOf(guest::script::model::routine::ElementRefRecordAssign))}});  // Class518
// The address called here is bound near the end of the file to the steps of kClass41796Members.
// The same holds for Class436, Class320, Class536, Class584 and Class497 below: the number in the
// step and the number in the binding have to stay equal.
GUEST_COPY_FROM(0x82216C98, {.cast = 0x82202000, .steps = {CopyCall(0x821BD650)}});  // Class41796
GUEST_COPY_FROM(0x82216CE0, {.cast = 0x82202050, .steps = {CopyCall(0x821BDEB0)}});  // Class436
GUEST_COPY_FROM(0x822173F0, {.cast = 0x822020F0, .steps = {CopyCall(0x821BF568)}});  // Class320
GUEST_COPY_FROM(0x822179F8, {.cast = 0x82202140, .steps = {CopyCall(0x821C01A8)}});  // Class536
GUEST_COPY_FROM(0x82217A40, {.cast = 0x82202190, .steps = {CopyCall(0x821C0510)}});  // Class584
// The steps behind this address take a reference record, a word and an owned pointer. Class151
// shares them, so a member added to that table would be copied for both classes.
GUEST_COPY_FROM(0x82217B70, {.cast = 0x822022D0, .steps = {CopyCall(0x821C1468)}});  // Class497
GUEST_COPY_FROM(0x82217CA0, {.cast = 0x82202410, .steps = {CopyCall(0x821A85B8)}});  // Class735
GUEST_COPY_FROM(0x82217E10, {.cast = 0x82202500, .steps = {CopyCall(0x821C1468)}});  // Class151
// One element reference at +8 is all that is copied here, which covers +8 to +31.
GUEST_COPY_FROM(0x82216BF8, {.cast = 0x82201FB0, .steps = {CopyCall(kElementRefAssign, 8)}});  // Class341
// The record at +8 ends at +44, where a single byte follows. Class145, ClassE180F55C and Class146
// hold a full word at that place, so the width of the last step is what tells these layouts apart.
GUEST_COPY_FROM(0x82217B18, {.cast = 0x82202280, .steps = {CopyCall(kRefRecordCAssign, 8), CopyByte(44)}});  // Class22AFBA7E
// The record alone, with no step for +44. Class149 and Class148 have the same list.
GUEST_COPY_FROM(0x82217BB8, {.cast = 0x82202320, .steps = {CopyCall(kRefRecordCAssign, 8)}});  // Class50C2D799
GUEST_COPY_FROM(0x82217C00, {.cast = 0x82202370, .steps = {CopyCall(kRefRecordCAssign, 8)}});  // Class149
GUEST_COPY_FROM(0x82217C48, {.cast = 0x822023C0, .steps = {CopyCall(kRefRecordCAssign, 8), CopyWord(44)}});  // Class145
GUEST_COPY_FROM(0x82217D60, {.cast = 0x82202460, .steps = {CopyCall(kRefRecordCAssign, 8), CopyWord(44)}});  // ClassE180F55C
GUEST_COPY_FROM(0x82217DB8, {.cast = 0x822024B0, .steps = {CopyCall(kRefRecordCAssign, 8), CopyWord(44)}});  // Class146
GUEST_COPY_FROM(0x82217F88, {.cast = 0x822025F0, .steps = {CopyCall(kRefRecordCAssign, 8)}});  // Class148

// Copy virtuals of the companion records, the element classes and the
// world objects.
GUEST_COPY_FROM(0x8221B110, {.cast = 0x82218510, .steps = {CopyCall(AddressOf(guest::script::elements::routine::ClassC3E82354Assign))}});  // ClassC3E82354
GUEST_COPY_FROM(0x8221B4D8, {.cast = 0x82218560, .steps = {CopyCall(AddressOf(guest::script::routine::Class356CopyFrom))}});  // Class356
GUEST_COPY_FROM(0x8221B520, {.cast = 0x822185B0, .steps = {CopyCall(AddressOf(guest::script::managed::routine::Class355Assign))}});  // Class355
GUEST_COPY_FROM(0x8221B780, {.cast = 0x82218650, .steps = {CopyCall(AddressOf(guest::script::routine::Class238Assign))}});  // Class238
// The typed copy named here also serves Class209 and forms the first step of Class218's member
// table, so its extent must stay clear of the arrays that Class218 adds at +48 and +52.
GUEST_COPY_FROM(0x8221B8D8, {.cast = 0x82200B58, .steps = {CopyCall(0x82208070)}});  // Class217
GUEST_COPY_FROM(0x8221BCD0, {.cast = 0x822186F0, .steps = {CopyCall(0x821D1310)}});  // Class182
// No offset is given, so the owned reference assignment runs on the object itself. Class303 and
// Class302 do the same, while Class301 adds a member behind this part.
GUEST_COPY_FROM(0x8221C148, {.cast = 0x82218830, .steps = {CopyCall(kOwnedRefAssign)}});  // Class333
GUEST_COPY_FROM(0x8221C190, {.cast = 0x82218880, .steps = {CopyCall(0x821CB178)}});  // Class533
GUEST_COPY_FROM(0x8221C4D8, {.cast = 0x822189C0, .steps = {CopyCall(0x821D25C8)}});  // Class534
GUEST_COPY_FROM(0x8221C520, {.cast = 0x82218A10, .steps = {CopyCall(kOwnedRefAssign)}});  // Class303
GUEST_COPY_FROM(0x8221C648, {.cast = 0x82218A60, .steps = {CopyCall(kOwnedRefAssign)}});  // Class302
GUEST_COPY_FROM(0x8221D510, {.cast = 0x82218AB0, .steps = {CopyCall(0x821CDAE8)}});  // Class515
GUEST_COPY_FROM(0x8221D838, {.cast = 0x82218B00, .steps = {CopyCall(AddressOf(guest::script::managed::routine::Class715Assign))}});  // Class715
GUEST_COPY_FROM(0x8221F800, {.cast = 0x82218BA0, .steps = {CopyCall(0x821D4388)}});  // ClassEF7F8415
// The word is aligned to +12, so the bytes +9 to +11 after the single byte are left alone.
// Class136, Class690 and Class723 repeat this pair of steps under their own casts.
GUEST_COPY_FROM(0x8221A7E8, {.cast = 0x822183D0, .steps = {CopyByte(8), CopyWord(12)}});  // Class104
GUEST_COPY_FROM(0x8221A910, {.cast = 0x82218420, .steps = {CopyByte(8), CopyWord(12)}});  // Class136
GUEST_COPY_FROM(0x8221AE38, {.cast = 0x82218470, .steps = {CopyByte(8), CopyWord(12)}});  // Class690
GUEST_COPY_FROM(0x8221AE80, {.cast = 0x822184C0, .steps = {CopyByte(8), CopyWord(12)}});  // Class723
// The base part is copied first by its own assignment, then the word at +304 that this class adds.
// The base call does not cover that word on its behalf, so dropping the second step would leave
// the old value in the destination.
GUEST_COPY_FROM(0x8221B488, {.cast = AddressOf(guest::script::routine::Class8CCAB06DDynamicCast), .steps = {CopyCall(AddressOf(guest::script::routine::BaseClassAAssign)), CopyWord(304)}});  // Class8CCAB06D
// The managed base part comes first, then an embedded Class355 at +88. That inner call is the
// typed copy, not Class355's copy virtual, so the one cast of the whole source is the check both
// steps rely on.
GUEST_COPY_FROM(0x8221B568, {.cast = 0x82218600, .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)), CopyCall(AddressOf(guest::script::managed::routine::Class355Assign), 88)}});  // Class521
// The owned reference fills the first 20 bytes, so the element reference follows directly at +20.
GUEST_COPY_FROM(0x8221BD10, {.cast = 0x82218740, .steps = {CopyCall(kOwnedRefAssign), CopyCall(kElementRefAssign, 20)}});  // Class301
// One word at +8 moves both references along by four bytes compared with the common +8 and +28
// layout: the owned reference covers +12 to +31 and the element reference starts at +32.
GUEST_COPY_FROM(0x8221BDB8, {.cast = 0x822187E0, .steps = {CopyWord(8), CopyCall(kOwnedRefAssign, 12), CopyCall(kElementRefAssign, 32)}});  // Class166
GUEST_COPY_FROM(0x8221C290, {.cast = 0x822188D0, .steps = {CopyCall(AddressOf(guest::render::routine::ByteArrayAssign), 8)}});  // Class578
GUEST_COPY_FROM(0x8221C2D8, {.cast = 0x82218920, .steps = {CopyCall(AddressOf(guest::input::routine::U16ArrayAssign), 8)}});  // Class579
// This is the routine that Class533 applies to its whole object. Here it gets both addresses moved
// by 8, so an offset used inside it counts from +8 of Class379.
GUEST_COPY_FROM(0x8221EB78, {.cast = 0x82218B50, .steps = {CopyCall(0x821CB178, 8)}});  // Class379

// Copy virtuals of the fourth block's node and op classes.
GUEST_COPY_FROM(0x82220690, {.cast = 0x82218C40, .steps = {CopyCall(0x821D42A0)}});  // ClassE51B89D2
GUEST_COPY_FROM(0x82221E40, {.cast = 0x82218D80, .steps = {CopyCall(AddressOf(guest::script::routine::Class594Assign))}});  // Class594
GUEST_COPY_FROM(0x82221E88, {.cast = 0x82218DD0, .steps = {CopyCall(AddressOf(guest::script::routine::Class592Assign))}});  // Class592
GUEST_COPY_FROM(0x82221ED0, {.cast = AddressOf(guest::script::classes::routine::Class589DynamicCast), .steps = {CopyCall(AddressOf(guest::script::routine::Class589Assign))}});  // Class589
GUEST_COPY_FROM(0x82221F18, {.cast = 0x82201658, .steps = {CopyCall(0x8220E410)}});  // Class194
GUEST_COPY_FROM(0x82221F58, {.cast = 0x82218E70, .steps = {CopyCall(0x821D94C0)}});  // Class195
GUEST_COPY_FROM(0x82221FA0, {.cast = AddressOf(guest::script::classes::routine::Class266DynamicCast), .steps = {CopyCall(0x821D9C40)}});  // Class266
GUEST_COPY_FROM(0x82221FE8, {.cast = 0x82218F10, .steps = {CopyCall(AddressOf(guest::script::routine::Class450Assign))}});  // Class450
GUEST_COPY_FROM(0x82222030, {.cast = 0x82218F60, .steps = {CopyCall(AddressOf(guest::script::routine::Class342Assign))}});  // Class342
GUEST_COPY_FROM(0x822227C8, {.cast = 0x822190F0, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class128Assign))}});  // Class128
GUEST_COPY_FROM(0x82222960, {.cast = 0x82219190, .steps = {CopyCall(0x821DD6C8)}});  // Class125
GUEST_COPY_FROM(0x822229A8, {.cast = AddressOf(guest::script::classes::routine::Class310DynamicCast), .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class310Assign))}});  // Class310
GUEST_COPY_FROM(0x82222A98, {.cast = 0x822192D0, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class329Assign))}});  // Class329
GUEST_COPY_FROM(0x82222AE0, {.cast = AddressOf(guest::script::classes::routine::ClassFD70105EDynamicCast), .steps = {CopyCall(AddressOf(guest::script::oplike::routine::ClassFD70105EAssign))}});  // ClassFD70105E
GUEST_COPY_FROM(0x82222B28, {.cast = 0x82219370, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class193Assign))}});  // Class193
GUEST_COPY_FROM(0x82222B70, {.cast = AddressOf(guest::script::classes::routine::Class268DynamicCast), .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class268Assign))}});  // Class268
GUEST_COPY_FROM(0x82222C00, {.cast = 0x82219460, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class192Assign))}});  // Class192
GUEST_COPY_FROM(0x82222C90, {.cast = 0x82219500, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class768Assign))}});  // Class768
GUEST_COPY_FROM(0x82222CD8, {.cast = AddressOf(guest::script::classes::routine::Class507DynamicCast), .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class507Assign))}});  // Class507
GUEST_COPY_FROM(0x82222D20, {.cast = 0x822195A0, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class332Assign))}});  // Class332
GUEST_COPY_FROM(0x82222DB0, {.cast = 0x82219640, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class472Assign))}});  // Class472
GUEST_COPY_FROM(0x82222DF8, {.cast = AddressOf(guest::script::classes::routine::ClassB85311E8DynamicCast), .steps = {CopyCall(0x821F63D8)}});  // ClassB85311E8
// Class285's checked cast has no address of its own: a host cast over its getter.
GUEST_COPY_FROM(0x82222F10, {.steps = {CopyCall(0x821E5550)}, .host_cast = Class285DynamicCast});  // Class285
GUEST_COPY_FROM(0x82222F58, {.cast = AddressOf(guest::script::classes::routine::Class205DynamicCast), .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class205Assign))}});  // Class205
GUEST_COPY_FROM(0x82222FA0, {.cast = 0x82219870, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class308Assign))}});  // Class308
GUEST_COPY_FROM(0x82222FE8, {.cast = 0x822198C0, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class224Assign))}});  // Class224
GUEST_COPY_FROM(0x82223030, {.cast = 0x82219910, .steps = {CopyCall(0x821E8E98)}});  // Class448
GUEST_COPY_FROM(0x822230C0, {.cast = 0x822199B0, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class714Assign))}});  // Class714
GUEST_COPY_FROM(0x82223108, {.cast = 0x82219A00, .steps = {CopyCall(0x821EB690)}});  // Class529
GUEST_COPY_FROM(0x82223150, {.cast = 0x82219A50, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class645Assign))}});  // Class645
GUEST_COPY_FROM(0x82223198, {.cast = 0x82219AA0, .steps = {CopyCall(0x821ED158)}});  // Class113
GUEST_COPY_FROM(0x822231E0, {.cast = AddressOf(guest::script::classes::routine::Class413DynamicCast), .steps = {CopyCall(0x821EDEB8)}});  // Class413
GUEST_COPY_FROM(0x82223338, {.cast = 0x82219B40, .steps = {CopyCall(0x821EE9D8)}});  // Class586
GUEST_COPY_FROM(0x82223578, {.cast = 0x82219B90, .steps = {CopyCall(0x821EF248)}});  // Class167
GUEST_COPY_FROM(0x82223850, {.cast = 0x82219BE0, .steps = {CopyCall(0x821EFFE8)}});  // Class223
GUEST_COPY_FROM(0x82223900, {.cast = 0x82219C30, .steps = {CopyCall(0x821F0308)}});  // Class251
GUEST_COPY_FROM(0x82223948, {.cast = 0x82219C80, .steps = {CopyCall(0x821F10B0)}});  // Class353
GUEST_COPY_FROM(0x82223990, {.cast = 0x82219CD0, .steps = {CopyCall(0x821F19E0)}});  // ClassC9895DEF
GUEST_COPY_FROM(0x82223AA8, {.cast = 0x82219D20, .steps = {CopyCall(0x821F3460)}});  // Class138
GUEST_COPY_FROM(0x82223AF0, {.cast = 0x82219D70, .steps = {CopyCall(0x821F3AB0)}});  // Class550
GUEST_COPY_FROM(0x82223D58, {.cast = 0x82219DC0, .steps = {CopyCall(0x821F6170)}});  // Class470
GUEST_COPY_FROM(0x822240E8, {.cast = 0x82219E60, .steps = {CopyCall(0x821F7368)}});  // Class595
GUEST_COPY_FROM(0x82224238, {.cast = 0x82219FA0, .steps = {CopyCall(AddressOf(guest::script::routine::Class240CopyFrom))}});  // Class240
GUEST_COPY_FROM(0x82224280, {.cast = 0x82219FF0, .steps = {CopyCall(AddressOf(guest::script::routine::Class229CopyFrom))}});  // Class229
GUEST_COPY_FROM(0x82224640, {.cast = 0x8221A3B0, .steps = {CopyCall(AddressOf(guest::script::routine::Class364CopyFrom))}});  // Class364
GUEST_COPY_FROM(0x822244D8, {.cast = 0x8221A220, .steps = {CopyCall(AddressOf(guest::script::nodes::routine::Class228Assign))}});  // Class228
// Class519 reuses the assignment of Class271 but accepts a source through its own cast. A step
// added to that assignment therefore has to fit both classes.
GUEST_COPY_FROM(0x82224568, {.cast = 0x8221A2C0, .steps = {CopyCall(AddressOf(guest::script::nodes::routine::Class271Assign))}});  // Class519
GUEST_COPY_FROM(0x82224430, {.cast = 0x8221A180, .steps = {CopyCall(0x821FA1C8)}});  // Class590
GUEST_COPY_FROM(0x82224520, {.cast = 0x8221A270, .steps = {CopyCall(AddressOf(guest::script::nodes::routine::Class271Assign))}});  // Class271
GUEST_COPY_FROM(0x822245F8, {.cast = 0x8221A360, .steps = {CopyCall(AddressOf(guest::script::nodes::routine::Class227Assign))}});  // Class227
GUEST_COPY_FROM(0x822247A0, {.cast = AddressOf(guest::script::classes::routine::Class456DynamicCast), .steps = {CopyCall(0x821FCCC0)}});  // Class456
GUEST_COPY_FROM(0x822247E8, {.cast = AddressOf(guest::script::classes::routine::Class709DynamicCast), .steps = {CopyCall(0x821FD648)}});  // Class709
// The holder part is copied first, and the added members follow without a gap: 76 + 20 = 96 for
// the element reference and 96 + 24 = 120 for the last word. Inserting a member before +120 would
// shift each later offset.
GUEST_COPY_FROM(0x82221DE0, {.cast = 0x82218D30, .steps = {CopyCall(AddressOf(guest::script::routine::HolderOpAssign)), CopyCall(kOwnedRefAssign, 76), CopyCall(kElementRefAssign, 96), CopyWord(120)}});  // Class593
// Class343's assignment covers the shared part and the word at +100 is this class's own. In
// Class346 below, the same offset holds an object list, so the two last steps are not
// interchangeable.
GUEST_COPY_FROM(0x82222810, {.cast = 0x82219140, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class343Assign)), CopyWord(100)}});  // Class345
// The list goes through its assignment routine; a word copy as in Class345 would move just the
// bits at +100.
GUEST_COPY_FROM(0x822229F0, {.cast = 0x82219230, .steps = {CopyCall(AddressOf(guest::script::oplike::routine::Class343Assign)), CopyCall(kAssignObjectList, 100)}});  // Class346
// The steps begin at +16, not at +8 as in the classes around it, so this copy leaves +8 to +15 of
// the destination unchanged. From there the references sit at +20 and +40.
GUEST_COPY_FROM(0x82224130, {.cast = 0x82219EB0, .steps = {CopyWord(16), CopyCall(kOwnedRefAssign, 20), CopyCall(kElementRefAssign, 40)}});  // Class455
// An owned reference at +8 and two element references, where 28 + 24 = 52 places the second right
// behind the first. Class274, Class272 and Class210 have the same list.
GUEST_COPY_FROM(0x82224188, {.cast = 0x82219F00, .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28), CopyCall(kElementRefAssign, 52)}});  // Class212
// It matches Class212 up to +52, but a plain word stands there instead of a second element
// reference. Class213, Class211 and Class219 share this form.
GUEST_COPY_FROM(0x822241E0, {.cast = AddressOf(guest::script::classes::routine::Class203DynamicCast), .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28), CopyWord(52)}});  // Class203
GUEST_COPY_FROM(0x822242C8, {.cast = 0x8221A040, .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28), CopyWord(52)}});  // Class213
GUEST_COPY_FROM(0x82224320, {.cast = 0x8221A090, .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28), CopyCall(kElementRefAssign, 52)}});  // Class274
GUEST_COPY_FROM(0x82224378, {.cast = AddressOf(guest::script::classes::routine::Class211DynamicCast), .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28), CopyWord(52)}});  // Class211
// The two references end the copied part at +52. Class415 and ClassB54B170E use the same list.
GUEST_COPY_FROM(0x822243D0, {.cast = 0x8221A130, .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28)}});  // Class344
GUEST_COPY_FROM(0x82224478, {.cast = AddressOf(guest::script::classes::routine::Class415DynamicCast), .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28)}});  // Class415
GUEST_COPY_FROM(0x82224688, {.cast = 0x8221A400, .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28), CopyCall(kElementRefAssign, 52)}});  // Class272
GUEST_COPY_FROM(0x822246E0, {.cast = AddressOf(guest::script::classes::routine::Class210DynamicCast), .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28), CopyCall(kElementRefAssign, 52)}});  // Class210
GUEST_COPY_FROM(0x82224738, {.cast = 0x8221A4A0, .steps = {CopyWord(8), CopyCall(kOwnedRefAssign, 12), CopyCall(kElementRefAssign, 32)}});  // Class311
// With two words ahead of it, the owned reference lies at +16 and there is no element reference
// after it.
GUEST_COPY_FROM(0x82224830, {.cast = 0x8221A590, .steps = {CopyWord(8), CopyWord(12), CopyCall(kOwnedRefAssign, 16)}});  // Class520
GUEST_COPY_FROM(0x82224918, {.cast = 0x8221A680, .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28), CopyWord(52)}});  // Class219
GUEST_COPY_FROM(0x82224970, {.cast = AddressOf(guest::script::classes::routine::ClassB54B170EDynamicCast), .steps = {CopyCall(kOwnedRefAssign, 8), CopyCall(kElementRefAssign, 28)}});  // ClassB54B170E

// Copy virtuals of the fourth block's last classes.
GUEST_COPY_FROM(0x82225D60, {.cast = AddressOf(guest::script::classes::routine::Class135DynamicCast), .steps = {CopyCall(AddressOf(guest::script::routine::CopyRecordWithU16Arrays))}});  // Class135
// The steps run by this call are those of kClass33D8C4B1Members, bound to the same address in the
// next section.
GUEST_COPY_FROM(0x82225EE0, {.cast = 0x82225070, .steps = {CopyCall(0x8221B340)}});  // Class33D8C4B1
GUEST_COPY_FROM(0x82225F78, {.cast = AddressOf(guest::script::classes::routine::Class363DynamicCast), .steps = {CopyCall(AddressOf(guest::script::routine::CopyManagedRecordWithBlock))}});  // Class363
GUEST_COPY_FROM(0x822263C8, {.cast = 0x822186A0, .steps = {CopyCall(0x82208070)}});  // Class209
GUEST_COPY_FROM(0x82226AF0, {.cast = 0x822252A0, .steps = {CopyCall(0x821D2BF8)}});  // Class155
GUEST_COPY_FROM(0x82227C48, {.cast = 0x822252F0, .steps = {CopyCall(0x82206EE8)}});  // Class712
GUEST_COPY_FROM(0x82227C90, {.cast = AddressOf(guest::script::routine::Class718DynamicCast), .steps = {CopyCall(0x82206F40)}});  // Class718
GUEST_COPY_FROM(0x82228D68, {.cast = 0x82225390, .steps = {CopyCall(0x8220A600)}});  // Class4FDAC398
// The byte array at +12 goes through its array assignment. Class174 below has the same shape with
// a float array, so the two need different routines although the offsets agree.
GUEST_COPY_FROM(0x82225D10, {.cast = 0x82224FD0, .steps = {CopyWord(8), CopyCall(AddressOf(guest::render::routine::ByteArrayAssign), 12)}});  // Class175
GUEST_COPY_FROM(0x82225F28, {.cast = 0x822250C0, .steps = {CopyWord(8), CopyCall(AddressOf(guest::input::routine::FloatArrayAssign), 12)}});  // Class174
// The managed object and its array are handled by the first call; the words at +100 and +104 come
// after that part and need their own steps.
GUEST_COPY_FROM(0x82226308, {.cast = 0x82225160, .steps = {CopyCall(AddressOf(guest::effects::routine::CopyManagedObjectWithArray)), CopyWord(100), CopyWord(104)}});  // Class99
// The first call is the typed copy that ClassEF7F8415 uses for its whole object, and the word at
// +336 is added to it. Class7F6D0448 below has the same steps and a cast of its own.
GUEST_COPY_FROM(0x82228DC8, {.cast = 0x822253E0, .steps = {CopyCall(0x821D4388), CopyWord(336)}});  // Class75B25FBC
GUEST_COPY_FROM(0x82228E18, {.cast = 0x82225430, .steps = {CopyCall(0x821D4388), CopyWord(336)}});  // Class7F6D0448
GUEST_COPY_FROM(0x82207920, {.cast = 0x82201328, .steps = {CopyCall(AddressOf(guest::script::routine::Class494Assign))}});  // Class494
// Class537 borrows the typed copy of Class536, bound below, while the source is still tested with
// Class537's cast.
GUEST_COPY_FROM(0x82209230, {.cast = 0x82201378, .steps = {CopyCall(0x821C01A8)}});  // Class537

// Typed copies (this, source of the class) that the copy virtuals call.
constexpr CopyStep kClass33D8C4B1Members[] = {CopyWord(8), CopyWord(12),
                                              CopyCall(AddressOf(guest::script::routine::PointerArrayAssign), 16),
                                              CopyCall(AddressOf(guest::effects::routine::PairArrayAssignB), 20)};
// Both arrays take one word in the object, at +16 and +20, and go through assignments that differ
// by element kind. Only the words at +8 and +12 move as plain bits.
GUEST_FUNCTION(0x8221B340, AssignMembers<kClass33D8C4B1Members>);  // Class33D8C4B1
// Every member from +8 to +84 in increasing order, but the bytes +33..+35
// and +59 (the floats +12 and +68 move as their bits).
constexpr CopyStep kClass361Members[] = {CopyWords(8, 6), CopyByte(32), CopyWords(36, 5), CopyByte(56),
                                         CopyByte(57),    CopyByte(58), CopyWords(60, 7)};
// The runs fit together by size: 8 + 6 * 4 = 32 reaches the first byte, 36 + 5 * 4 = 56 the three
// single bytes, and 60 + 7 * 4 = 88 is the end of the copied part. Merging the bytes into the word
// runs would also copy the skipped ones.
GUEST_FUNCTION(0x822265F0, AssignMembers<kClass361Members>);  // Class361
// The owned pointer at +12 is one word wide, so the element reference starts at +16 and ends at
// +40.
constexpr CopyStep kClass436Members[] = {CopyWord(8), CopyCall(kOwnedPtrAssign, 12), CopyCall(kElementRefAssign, 16)};
GUEST_FUNCTION(0x821BDEB0, AssignMembers<kClass436Members>);  // Class436
// This has the same extent as the Class436 table, but the owned pointer is at +8 and the plain
// word at +12. The two tables cannot be merged, since each would then treat the other's plain word
// as an owned pointer.
constexpr CopyStep kClass494Members[] = {CopyCall(kOwnedPtrAssign, 8), CopyWord(12), CopyCall(kElementRefAssign, 16)};
GUEST_FUNCTION(0x821A3A20, AssignMembers<kClass494Members>);  // Class494
// The record at +8 ends at +44, the word follows, and the owned pointer takes +48. Both Class497
// and Class151 are copied through this one table.
constexpr CopyStep kClass497Members[] = {CopyCall(kRefRecordCAssign, 8), CopyWord(44), CopyCall(kOwnedPtrAssign, 48)};
GUEST_FUNCTION(0x821C1468, AssignMembers<kClass497Members>);  // Class497, Class151
constexpr CopyStep kClass41796Members[] = {CopyCall(kOwnedRefAssign, 8), CopyCall(kOwnedPtrAssign, 28)};
GUEST_FUNCTION(0x821BD650, AssignMembers<kClass41796Members>);  // Class41796
// The element reference starts at +12 and spans 24 bytes, which puts the closing byte at +36. Just
// that byte is copied; +37 to +39 are not.
constexpr CopyStep kClass320Members[] = {CopyCall(kOwnedPtrAssign, 8), CopyCall(kElementRefAssign, 12), CopyByte(36)};
GUEST_FUNCTION(0x821BF568, AssignMembers<kClass320Members>);  // Class320
// Two separate owned pointers follow the reference, at +28 and +32. Each needs its own call, since
// the assignment handles a single word.
constexpr CopyStep kClass536Members[] = {CopyCall(kOwnedRefAssign, 8), CopyCall(kOwnedPtrAssign, 28), CopyCall(kOwnedPtrAssign, 32)};
GUEST_FUNCTION(0x821C01A8, AssignMembers<kClass536Members>);  // Class536, Class537
// The offsets equal those of Class536, but +28 holds a plain word here and only +32 is owned, so
// the two classes need separate tables.
constexpr CopyStep kClass584Members[] = {CopyCall(kOwnedRefAssign, 8), CopyWord(28), CopyCall(kOwnedPtrAssign, 32)};
GUEST_FUNCTION(0x821C0510, AssignMembers<kClass584Members>);  // Class584
// The layout of a word, an owned operand and a word (Class390, Class453,
// Class458 and the unary nodes Class255 and Class388).
constexpr CopyStep kRecordWithOwnedPtrBMembers[] = {CopyWord(8), CopyCall(kOwnedPtrAssign, 12), CopyWord(16)};
// Class453, Class390 and Class458 reach these steps after their casts. The word at +16 comes after
// the one-word pointer at +12.
GUEST_FUNCTION(0x821934B0, AssignMembers<kRecordWithOwnedPtrBMembers>);  // CopyRecordWithOwnedPtrB
// Class218: the Class217 part, then the pair arrays +48 and +52.
constexpr CopyStep kClass218Members[] = {CopyCall(0x82208070), CopyCall(AddressOf(guest::effects::routine::PairArrayAssignB), 48),
                                         CopyCall(AddressOf(guest::effects::routine::PairArrayAssignB), 52)};
// The shared part is copied by a nested typed copy on the same two objects, then each pair array
// gets its own call at its own offset. A single call would leave the other array of the
// destination as it was.
GUEST_FUNCTION(0x8221BC18, AssignMembers<kClass218Members>);  // Class218
// The element-tree part, then the four floats +304..+316.
constexpr CopyStep kComputeFloatFromChildMembers[] = {CopyCall(AddressOf(guest::script::routine::BaseClassAAssign)),
                                                      CopyWords(304, 4)};
// The base part goes through its assignment, after which four words cover +304 to +319. They are
// moved as words, so a float keeps its exact bit pattern.
GUEST_FUNCTION(0x821D35F8, AssignMembers<kComputeFloatFromChildMembers>);  // ClassC3E82354

// Stores an incoming pair into the node's pair at +312 and marks what
// changed; answers 1 when the stored pair changed.
u32 SetFloatPairMember(Guest& g, u32 object, u32 pair) {
  // The callee gets the node as well as the address of its stored pair, so it can mark the node
  // when the pair differs. The pair argument is a guest address too, not a value, and the callee's
  // answer is passed on unchanged.
  return g.Call(guest::script::routine::SetNodeFloatPair, object, object + 312, pair);
}
GUEST_FUNCTION(0x82228DB8, SetFloatPairMember);

// 1 when the object is the current child (+24) of the Class118 that holds
// it and its slot 20 answers 0.
u32 TestClass118CurrentChild(Guest& g, u32 object) {
  // The word at +4 leads to the object's holder. The checked cast turns a missing holder, or one
  // of another class, into 0, so such objects are told apart without a separate test.
  const u32 holder = g.Call(guest::script::routine::Class118DynamicCast, g.Read<u32>(object + 4));
  // The test for 0 has to come first: the || stops there, and without it the read of +24 would use
  // guest address 24. An object that sits under a Class118 but is not its current child ends here
  // too, before its slot 20 is called.
  if (holder == 0 || g.Read<u32>(holder + 24) != object) return 0;
  // The object appears twice because the first names whose table is used and the second is passed
  // as this. The answer is inverted: a slot result of 0 gives 1, and a result of 1 or 5 gives 0.
  return g.CallVirtual<u32>(object, 20, object) == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x821E8FF8, TestClass118CurrentChild);

}  // namespace corvale::guest::script::classes
