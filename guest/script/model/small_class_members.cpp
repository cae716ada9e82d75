// The small typed classes' remaining boilerplate: the slot-0 thunks, the
// descriptor word and pair accessors, two checked casts, Class370's copy and
// Class103's creator; the member visitors of three small classes and the
// list holder's destructor, the member line's describe and attach-point
// name. Their getters and the other creators are bound with the script
// classes' and nodes' rows.
#include "guest/app/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

namespace cls = ::corvale::guest::classes;
using members::Kind;

constexpr u32 kClass103Getter = AddressOf(guest::script::routine::Class103GetType);

}  // namespace

// Slot-0 thunks: tail calls of the getters.
GUEST_TYPE_VIRTUAL(0x8219E670, 0x82174A20);  // Class114::Type
GUEST_TYPE_VIRTUAL(0x8219FFD0, 0x82178368);  // Class370::Type

// Class103's first extra descriptor word (+20, inherited from the parent
// when the class registered 0).
GUEST_TYPE_WORD(0x821A5410, kClass103Getter, cls::kTypeWordA);

// The checked casts that the copies below use.
GUEST_CHECKED_CAST(0x82198748, 0x82178368);  // Class370::DynamicCast
GUEST_CHECKED_CAST(0x821C3C00, kClass103Getter);  // Class103::DynamicCast

// Class370's only own member, the word at +8; nothing from another class.
GUEST_COPY_FROM(0x8219FF98, {.cast = 0x82198748, .steps = {cls::CopyWord(8)}});

// Class103: 104 bytes, built by its constructor.
GUEST_CREATOR(0x821A3CF8, {.size = 104, .constructor = 0x8217C1E0});

// Class537: an embedded record at +8 that is empty and owned by the object
// (its element slot unset, its word 1), then two unset element slots.
u32 Class537Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = cls::AllocateInHeap(g, heap, 36, 4);
  if (object == 0) return 0;
  const u32 record = object + 8;
  g.Write<u32>(object, 0x8200DEF0);
  g.Write<u32>(object + 4, owner);
  g.Write<u32>(record, guest::script::title::kClass538RefVtable);
  g.Write<u32>(record + 4, object);
  g.Write<u32>(record + 8, record | members::kUnsetTag);
  g.Write<u32>(record + 12, 1);
  g.Write<u32>(record + 16, 0);
  g.Write<u32>(object + 28, object | members::kUnsetTag);
  g.Write<u32>(object + 32, object | members::kUnsetTag);
  return object;
}
GUEST_FUNCTION(0x821D20B8, Class537Create);

// (object, pointer to two words): the words to +16 and +20.
void StorePairAt16(Guest& g, u32 object, u32 pair) {
  g.Write<u32>(object + 16, g.Read<u32>(pair));
  g.Write<u32>(object + 20, g.Read<u32>(pair + 4));
}
GUEST_FUNCTION(0x8219A618, StorePairAt16);

// Visitors. The family-F8 class with a second handle: its base's visit (the
// self report and the handle at +8), then the handle at +16.
GUEST_MEMBER_TABLE(kSecondHandleTable, {.size = 24, .head = 12, .members = {{{16, Kind::kHandle}}}});
GUEST_MEMBER_VISIT(0x8219A180, kSecondHandleTable, {.base = AddressOf(guest::script::routine::VisitHandleMembers)});

// ClassB1D5EE4C: two owned pointer arrays after its core-object part.
GUEST_MEMBER_TABLE(kClassB1D5EE4CTable, {.size = 72, .head = 56,
                                         .members = {{{56, Kind::kOwnedPtrArray}, {64, Kind::kOwnedPtrArray}}}});
GUEST_MEMBER_VISIT(0x8219A750, kClassB1D5EE4CTable, {});

// Class339: two owned pointer arrays and an element slot, visited only when
// it owns its element.
GUEST_MEMBER_TABLE(kClass339Table, {.size = 28, .head = 8,
                                    .members = {{{8, Kind::kOwnedPtrArray}, {16, Kind::kOwnedPtrArray}, {24, Kind::kElementSlot}}}});
GUEST_MEMBER_VISIT(0x8219D808, kClass339Table, {});

// Walkers of the block's element classes. The first hands this object and
// its child array to the shared-descendant step, then its array and two
// handles; the second reports and marks itself, then its handle and array;
// the third reports itself, enters its two embedded records and then its
// owned members.
GUEST_MEMBER_TABLE(kChildArrayElementTable, {.size = 128, .head = 100,
                                             .members = {{{120, Kind::kOwnedPtrArray}, {108, Kind::kHandle}, {116, Kind::kHandle}}}});
GUEST_MEMBER_VISIT(0x821D0250, kChildArrayElementTable, {.base = AddressOf(guest::core::routine::MarkAndVisitChildren)});
GUEST_MEMBER_TABLE(kFlaggedHandleElementTable, {.size = 100, .head = 88,
                                                .members = {{{88, Kind::kHandle}, {92, Kind::kOwnedPtrArray}}}});
GUEST_MEMBER_VISIT(0x821D23C0, kFlaggedHandleElementTable, {.flag_self = true});
namespace {
constexpr members::Member DirectRecord(u32 offset, u32 width) {
  return {.offset = offset, .kind = Kind::kRecord, .width = width, .visit_directly = true};
}
}  // namespace
GUEST_MEMBER_TABLE(kMemberLineElementTable, {.size = 164, .head = 16,
                                             .members = {{DirectRecord(16, 44), DirectRecord(60, 24), {144, Kind::kElementSlot},
                                                          {148, Kind::kElementSlot}, {152, Kind::kElementSlot},
                                                          {156, Kind::kElementSlot}, {160, Kind::kElementSlot}}}});
GUEST_MEMBER_VISIT(0x821DB4C8, kMemberLineElementTable, {});
// The holder op descendant with an owned reference at +76 and a record at
// +96: the holder op's walk, then both records.
GUEST_MEMBER_TABLE(kHolderRecordsElementTable, {.size = 140, .head = 76, .members = {{DirectRecord(76, 20), DirectRecord(96, 44)}}});
GUEST_MEMBER_VISIT(0x821D7708, kHolderRecordsElementTable, {.base = AddressOf(guest::script::routine::HolderOpVisitMembers)});

// The list holder embedded in many script classes: its list's objects are
// deleted, then the record is left with the root vtable.
void ListHolderDestroy(Guest& g, u32 holder) {
  g.Write<u32>(holder, guest::app::title::kListVtable);
  g.Call(guest::script::routine::DeleteObjectList, holder + 8);
  g.Write<u32>(holder, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x8219E790, ListHolderDestroy);

// The deleting destructor of an element class whose only released member is
// the list holder at +48: the object is freed when bit 0 of the flags is set.
u32 DeleteListHolderElement(Guest& g, u32 object, u32 flags) {
  g.Call(guest::script::routine::ListHolderDestroy, object + 48);
  g.Write<u32>(object, guest::core::title::kRootVtable);
  if ((flags & 1) != 0) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x821D0850, DeleteListHolderElement);

// The describe step of the element class whose describer adds a member
// line: "name:member" from the name at +104 and the owned member at +144
// (the empty text for a member it does not own), appended after the
// separator text, or after the empty text when the line came out empty.
// The member text and the line are each cut to a local text.
void DescribeMemberLine(Guest& g, u32 object, u32 output) {
  using namespace describe;
  GuestFrame frame(g, kDescribeStaging + 2 * 256);
  const u32 staging = frame.Locals(), member = staging + kDescribeStaging, line = member + 256;
  const u32 element = g.Read<u32>(object + 144);
  const bool owned = element != 0 && (element & 1) == 0;
  if (owned) {
    g.Write<u8>(staging, 0);
    g.CallVirtual(element, kSlotOperand, staging);
    CopyBounded(g, member, staging);
  }
  g.Write<u8>(staging, 0);
  AppendFormat(g, staging, guest::script::title::kFlagTextFormat, object + 104, owned ? member : guest::core::title::kEmptyText);
  CopyBounded(g, line, staging);
  const u32 prefix = g.Read<u8>(line) != 0 ? guest::core::title::kPathSeparators : guest::core::title::kEmptyText;
  AppendFormat(g, output, guest::script::title::kFlagTextFormat, prefix, line);
}
GUEST_FUNCTION(0x821DB1A0, DescribeMemberLine);
// Its class's Describe (slot 14) is the step itself.
GUEST_FORWARDER(0x821DB320, 0x821DB1A0);

// A virtual slot that does nothing for its class.
void DoNothing(Guest&) {}
GUEST_FUNCTION(0x821D50B0, DoNothing);

}  // namespace corvale::guest::script
