// Copy virtuals (this, source) of the script element classes: the source is
// cast to the class first; a source the cast refuses (0 or of another class)
// copies nothing. Also the deleting destructors and type-text getters that
// lie among them.
#include "guest/script/classes/classes.h"
#include "guest/script/classes/routines.h"

#include "guest/core/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/managed/routines.h"
#include "guest/script/oplike/routines.h"

namespace corvale::guest::script::classes {

using guest::classes::CopyCall;
using guest::classes::CopyRow;
using guest::classes::CopyWord;

// Guest addresses of two assign routines that many rows below share. Changing either constant
// changes the copy of each class whose row names it, so a class that needs different handling
// should get its own routine in its row instead.
constexpr u32 kOwnedRefAssign = AddressOf(guest::script::routine::OwnedRefAssign);
constexpr u32 kElementRefAssign = AddressOf(guest::script::routine::ElementRefAssign);

// In each row the first number is the guest address of the copy virtual itself, .cast is the
// address of the cast that vets the source, and .steps lists what is copied once the cast accepts
// it.
GUEST_COPY_FROM(0x82202F18, {.cast = 0x82200978, .steps = {CopyCall(AddressOf(guest::script::routine::RefRecordDAssign))}});  // Class105
GUEST_COPY_FROM(0x82202FD8, {.cast = 0x822009C8, .steps = {CopyCall(AddressOf(guest::script::routine::CopyTwoBlockRecord))}});  // Class237
// A bare number in .cast or CopyCall plays the same part as AddressOf: both give a guest address,
// and AddressOf takes it from a named routine.
GUEST_COPY_FROM(0x822031C8, {.cast = 0x82200AB8, .steps = {CopyCall(0x821A8958)}});  // Class40727E07
// The called routine does not cover the whole copy here: the two adjacent words at +120 and +124,
// bytes 120 to 127, are copied by steps of their own.
GUEST_COPY_FROM(0x822033C8, {.cast = AddressOf(guest::script::routine::Class354Cast), .steps = {CopyCall(0x8210D918), CopyWord(120), CopyWord(124)}});  // Class354
GUEST_COPY_FROM(0x82203B20, {.cast = 0x82200B08, .steps = {CopyCall(AddressOf(guest::script::managed::routine::Class200Assign))}});  // Class200
GUEST_COPY_FROM(0x82203C80, {.cast = 0x82200BA8, .steps = {CopyCall(AddressOf(guest::script::elements::routine::LinkRecordAssign))}});  // Class181
GUEST_COPY_FROM(0x82203DA8, {.cast = AddressOf(guest::script::routine::Class717DynamicCast), .steps = {CopyCall(AddressOf(guest::script::managed::routine::Class717Assign))}});  // Class717
// With no second argument, CopyCall works on the start of the object, so the element reference
// here is the object itself and not a member further in.
GUEST_COPY_FROM(0x82203DF0, {.cast = 0x82200C48, .steps = {CopyCall(kElementRefAssign)}});  // Class421
// Many rows from here on differ only in their address and cast. They can't be merged: the cast is
// what makes a class refuse a source of a sibling class, even though both use the same assign
// routine.
GUEST_COPY_FROM(0x822051F8, {.cast = 0x82200CE8, .steps = {CopyCall(kOwnedRefAssign)}});  // Class511
GUEST_COPY_FROM(0x82205240, {.cast = 0x82200D38, .steps = {CopyCall(kElementRefAssign)}});  // ClassC6B2F8DB
GUEST_COPY_FROM(0x82205288, {.cast = 0x82200D88, .steps = {CopyCall(AddressOf(guest::script::managed::routine::Class461Assign))}});  // Class461
GUEST_COPY_FROM(0x822052D0, {.cast = 0x82200DD8, .steps = {CopyCall(kOwnedRefAssign)}});  // Class463
GUEST_COPY_FROM(0x822053A8, {.cast = 0x82200E28, .steps = {CopyCall(AddressOf(guest::script::routine::CopyRecordWithOwnedPtrA))}});  // Class422
GUEST_COPY_FROM(0x822053F0, {.cast = 0x82200E78, .steps = {CopyCall(kOwnedRefAssign)}});  // Class705
GUEST_COPY_FROM(0x82205610, {.cast = 0x82200EC8, .steps = {CopyCall(kOwnedRefAssign)}});  // Class9512
GUEST_COPY_FROM(0x82205658, {.cast = 0x82200F18, .steps = {CopyCall(kOwnedRefAssign)}});  // Class646
GUEST_COPY_FROM(0x822056A0, {.cast = 0x82200F68, .steps = {CopyCall(kOwnedRefAssign)}});  // Class319
GUEST_COPY_FROM(0x822057E0, {.cast = 0x82200FB8, .steps = {CopyCall(kOwnedRefAssign)}});  // Class508
GUEST_COPY_FROM(0x82205828, {.cast = 0x82201008, .steps = {CopyCall(kOwnedRefAssign)}});  // Class366
GUEST_COPY_FROM(0x82205870, {.cast = 0x82201058, .steps = {CopyCall(kOwnedRefAssign)}});  // Class464
GUEST_COPY_FROM(0x82206288, {.cast = 0x822010A8, .steps = {CopyCall(kOwnedRefAssign)}});  // Class235
GUEST_COPY_FROM(0x822062D0, {.cast = 0x822010F8, .steps = {CopyCall(AddressOf(guest::script::managed::routine::Class221Assign))}});  // Class221
GUEST_COPY_FROM(0x82206500, {.cast = 0x82201148, .steps = {CopyCall(kOwnedRefAssign)}});  // Class365
// Two members, two calls: the owned reference at the start, then the element reference at +20. The
// 20 is a byte offset into the object, so it has to follow any change in the layout.
GUEST_COPY_FROM(0x82206548, {.cast = 0x82201198, .steps = {CopyCall(kOwnedRefAssign), CopyCall(kElementRefAssign, 20)}});  // Class9FF938D2
GUEST_COPY_FROM(0x822065A8, {.cast = 0x822011E8, .steps = {CopyCall(AddressOf(guest::script::routine::RefRecordCAssign))}});  // Class489
GUEST_COPY_FROM(0x822066A0, {.cast = 0x82201238, .steps = {CopyCall(kOwnedRefAssign)}});  // Class530
GUEST_COPY_FROM(0x82206898, {.cast = 0x82201288, .steps = {CopyCall(AddressOf(guest::script::routine::TextTemplateAssign))}});  // Class234
// The managed object part is copied from the start of the object, then the record at +88. Class105
// uses the same record routine with no offset, because there the record begins the object.
GUEST_COPY_FROM(0x82206930, {.cast = 0x822012D8, .steps = {CopyCall(AddressOf(guest::core::routine::ManagedObjectCopyFrom)),
                                                          CopyCall(AddressOf(guest::script::routine::RefRecordDAssign), 88)}});  // Class116

// Word copies that leave the cast source in r3, as the title's code does.
template <const CopyRow& Row>
u32 CopyWordsAnsweringSource(Guest& g, u32 object, u32 source) {
  // The result has to be passed on, since it is what the guest finds in r3 after the call.
  return guest::classes::CastAndCopy(g, Row, object, source);
}
// The rows are namespace-scope constants because the template takes them by reference, which needs
// an object with static storage. This one copies five words, bytes 8 to 27, and leaves the words
// at +0 and +4 of the target as they were.
constexpr CopyRow kClassA4A4420ECopy{.cast = AddressOf(guest::script::classes::routine::ClassA4A4420EDynamicCast), .steps = {CopyWord(8), CopyWord(12), CopyWord(16), CopyWord(20), CopyWord(24)}};
// One word shorter than the row above: four words, bytes 8 to 23.
constexpr CopyRow kClass05FD0C0ACopy{.cast = 0x82200A68, .steps = {CopyWord(8), CopyWord(12), CopyWord(16), CopyWord(20)}};
GUEST_FUNCTION(0x82203100, CopyWordsAnsweringSource<kClassA4A4420ECopy>);
GUEST_FUNCTION(0x82203160, CopyWordsAnsweringSource<kClass05FD0C0ACopy>);
// CopyWords(8, 3) stands for the words at +8, +12 and +16; the single byte at +20 follows them.
constexpr CopyRow kClass269Copy{.cast = 0x82201838, .steps = {guest::classes::CopyWords(8, 3), guest::classes::CopyByte(20)}};
GUEST_FUNCTION(0x82212000, CopyWordsAnsweringSource<kClass269Copy>);
// The steps equal Class269's, but the cast differs, so the row stays separate. They match the
// fields that the class's 24-byte creator sets after the table and owner: words +8, +12 and +16,
// then byte +20. Bytes 21 to 23 are neither set there nor copied here.
constexpr CopyRow kClass48F2775FCopy{.cast = 0x82201888, .steps = {guest::classes::CopyWords(8, 3), guest::classes::CopyByte(20)}};
GUEST_FUNCTION(0x82212208, CopyWordsAnsweringSource<kClass48F2775FCopy>);

// Deleting destructors: the destructor body, then ObjectFree when bit 0 of
// the flags is set.
GUEST_DELETING_DESTRUCTOR(0x82204F00, {.destructor = AddressOf(guest::script::managed::routine::Class356DestroyBody), .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class356
// Flags of 1 or 3 destroy and free the object; 0 or 2 only run the body and leave the memory to
// whoever holds it. The body has to come first, as it works on memory that the free gives up.
GUEST_DELETING_DESTRUCTOR(0x82205100, {.destructor = AddressOf(guest::script::managed::routine::Class355DestroyBody), .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class355
GUEST_DELETING_DESTRUCTOR(0x822051A8, {.destructor = AddressOf(guest::script::managed::routine::Class521DestroyBody), .free = AddressOf(guest::objects::routine::ObjectFree)});  // Class521
// Class345 frees through the heap that owns it.
GUEST_DELETING_DESTRUCTOR(0x82210898, {.destructor = AddressOf(guest::script::oplike::routine::Class343DestroyBody), .free = AddressOf(guest::core::routine::FreeToOwningHeap)});  // Class345

// Type texts: the two extra words the class registered with.
GUEST_TYPE_WORD(0x822050B0, 0x82203618, guest::classes::kTypeWordA);  // Class355
// Both getters of a class must name the same type address; only the word selector differs between
// them.
GUEST_TYPE_WORD(0x822050D8, 0x82203618, guest::classes::kTypeWordB);  // Class355
// The companion class Class522 also uses this type address, as its constructor's partner and for
// its flag getter, so the three uses must stay in step.
GUEST_TYPE_WORD(0x82205158, 0x822036F8, guest::classes::kTypeWordA);  // Class521
GUEST_TYPE_WORD(0x82205180, 0x822036F8, guest::classes::kTypeWordB);  // Class521
GUEST_TYPE_WORD(0x8221D7E8, AddressOf(guest::script::classes::routine::Class712GetType), guest::classes::kTypeWordA);  // Class712
GUEST_TYPE_WORD(0x8221D810, AddressOf(guest::script::classes::routine::Class712GetType), guest::classes::kTypeWordB);  // Class712
// Class155 has an entry for the second word alone in this group.
GUEST_TYPE_WORD(0x8221EFA8, AddressOf(guest::script::routine::Class155GetType), guest::classes::kTypeWordB);  // Class155

}  // namespace corvale::guest::script::classes
