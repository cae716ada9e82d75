// Member visitors of the script records and small classes, as member-table
// rows where a class's members say it all: the object reports itself (or its
// base step does), then each member's target is reported when it is of a
// category in the mask and entered otherwise, through members::VisitTarget,
// which caps the nesting of one walk.
#include "guest/script/model/visits.h"

#include "guest/core/routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {

namespace {

using members::Kind;

constexpr u32 kInvokeCallbackAndFlag = AddressOf(guest::core::routine::InvokeCallbackAndFlag);

void SelfStep(Guest& g, u32 object, u32 parent, u32 callback, u32 user) {
  if (callback != 0) g.CallAt(callback, parent, object, user);
}

constexpr members::Member Handle(u32 at) { return {.offset = at, .kind = Kind::kHandle}; }
constexpr members::Member Owned(u32 at) { return {.offset = at, .kind = Kind::kElementSlot}; }
constexpr members::Member Array(u32 at) { return {.offset = at, .kind = Kind::kOwnedPtrArray}; }
constexpr members::Member Slot(u32 at) {
  return {.offset = at, .kind = Kind::kRecord, .width = sizeof(ElementRef), .record = kElementRefRecord};
}

// Class158 and the family bases built on it: one handle at +8.
GUEST_MEMBER_TABLE(kHandleBaseMembers, {.size = 12, .head = 8, .members = {{Handle(8)}}});
GUEST_MEMBER_TABLE(kClass436Members, {.size = 40, .members = {{Owned(12), Slot(16)}}});
GUEST_MEMBER_TABLE(kClass292Members, {.size = 40, .members = {{Owned(16), Owned(20), Owned(24), Owned(28), Owned(32), Owned(36)}}});
GUEST_MEMBER_TABLE(kClass584Members,
                   {.size = 36, .head = 8, .members = {{{.offset = 8, .kind = Kind::kRecord, .width = sizeof(OwnedRef), .record = kOwnedRefRecord}, Owned(32)}}});
// The RefRecordC at +8 is always entered, whatever its category.
GUEST_MEMBER_TABLE(kClass735Members,
                   {.size = 68, .head = 8,
                    .members = {{{.offset = 8, .kind = Kind::kRecord, .width = sizeof(RefRecordC), .record = kRefRecordCRecord,
                                  .visit_directly = true},
                                 Slot(44)}}});
GUEST_MEMBER_TABLE(kClass278Members, {.size = 28, .head = 8, .members = {{Handle(8), Handle(20), Owned(24)}}});
GUEST_MEMBER_TABLE(kClassA28D1B71Members, {.size = 108, .members = {{Array(100)}}});
GUEST_MEMBER_TABLE(kHandlePlus20Members, {.size = 24, .members = {{Handle(20)}}});
GUEST_MEMBER_TABLE(kClass1DD1E51DMembers, {.size = 120, .members = {{Array(96), Array(104), Array(112)}}});
GUEST_MEMBER_TABLE(kClass446Members, {.size = 28, .members = {{Handle(24)}}});
GUEST_MEMBER_TABLE(kOwnedChildMembers, {.size = 12, .head = 8, .members = {{Owned(8)}}});
GUEST_MEMBER_TABLE(kThreeOwnedChildrenMembers, {.size = 28, .head = 8, .members = {{Owned(8), Owned(12), Owned(24)}}});
GUEST_MEMBER_TABLE(kRefParamElementMembers, {.size = 80, .members = {{Slot(48)}}});
GUEST_MEMBER_TABLE(kTripleHandleElementMembers, {.size = 44, .head = 8, .members = {{Handle(8), Handle(20), Handle(32), Owned(40)}}});
// The typed reference with a second owned element, and Class533 (a full
// reference value at +12, its object at +16).
GUEST_MEMBER_TABLE(kClass422Members, {.size = 24, .head = 8, .members = {{Owned(8), Handle(16), Owned(20)}}});
GUEST_MEMBER_TABLE(kClass533Members, {.size = 28, .head = 8, .members = {{Owned(8), Handle(16), Owned(24)}}});
// Class9FF938D2: the owned element, the target's handle, the ElementRef.
GUEST_MEMBER_TABLE(kRefSlotClassMembers, {.size = 44, .head = 8, .members = {{Owned(8), Handle(16), Slot(20)}}});

constexpr members::VisitRow kSelf{};
constexpr members::VisitRow kFlagging{.base = kInvokeCallbackAndFlag};
constexpr members::VisitRow kHandleBase{.base = AddressOf(guest::script::routine::VisitHandleMembers)};

}  // namespace

// ---------------------------------------------------------------------------
// Steps

// One handle (the word at +4 of the record) on behalf of the parent: no self
// report.
void VisitHandleMember(Guest& g, u32 record, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(record + 4))) {
    members::VisitTarget(g, parent, target, {mask, callback, user, extra});
  }
}
GUEST_FUNCTION(0x821C2938, VisitHandleMember);

// The handle at +8 of a handle slot, on behalf of the parent.
void VisitHandleSlot(Guest& g, u32 slot, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(guest::script::routine::VisitHandleMember, slot + 4, mask, parent, callback, user, extra);
}

// Every node of a list, next by the node's slot 20, on behalf of the parent.
// The walk ends at a 0 link or after kMaxListVisit nodes (a list that runs
// in a ring).
void VisitObjectList(Guest& g, u32 head, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  u32 node = g.Read<u32>(head);
  for (u32 n = 0; node != 0; ++n) {
    if (n == kMaxListVisit) {
      GUEST_LOG_ONCE(kWarning, "corvale: an object list visit at {:08X} is cut after {} nodes", head, kMaxListVisit);
      return;
    }
    members::VisitTarget(g, parent, node, {mask, callback, user, extra});
    node = g.CallVirtual<u32>(node, members::kSlotGetNext);
  }
}
GUEST_FUNCTION(0x8219E8C0, VisitObjectList);

// ---------------------------------------------------------------------------
// Visitors

// The slot itself, the descriptor's handle whatever its kind, then the
// owned element.
void ElementRefVisitMembers(Guest& g, u32 slot, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  SelfStep(g, slot, parent, callback, user);
  g.Call(guest::script::routine::VisitHandleMember, slot + 8, mask, slot, callback, user, extra);
  const u32 element = g.Read<u32>(slot + offsetof(ElementRef, element));
  if (element != 0 && (element & members::kUnsetTag) == 0) members::VisitTarget(g, slot, element, {mask, callback, user, extra});
}

void VisitHandleMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kHandleBaseMembers, kSelf>(g, object, mask, parent, callback, user, extra);
}
GUEST_FUNCTION(0x821BD068, VisitHandleMembers);
QEL_MEMBER_ROW_USES(0x821BD068, kHandleBaseMembers, 0x821BD068, ::corvale::guest::members::RowOp::kVisit);

#define SCRIPT_VISIT_ROW(name, table, row)                                                                 \
  void name(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {               \
    members::VisitMembers<table, row>(g, object, mask, parent, callback, user, extra);                     \
  }

SCRIPT_VISIT_ROW(Class436VisitMembers, kClass436Members, kSelf)
SCRIPT_VISIT_ROW(Class292VisitMembers, kClass292Members, kSelf)
SCRIPT_VISIT_ROW(Class584VisitMembers, kClass584Members, kSelf)
SCRIPT_VISIT_ROW(Class735VisitMembers, kClass735Members, kSelf)
SCRIPT_VISIT_ROW(Class278VisitMembers, kClass278Members, kSelf)
SCRIPT_VISIT_ROW(ClassA28D1B71VisitMembers, kClassA28D1B71Members, kFlagging)
SCRIPT_VISIT_ROW(VisitHandleMembersPlus20, kHandlePlus20Members, kHandleBase)
SCRIPT_VISIT_ROW(Class1DD1E51DVisitMembers, kClass1DD1E51DMembers, kFlagging)
SCRIPT_VISIT_ROW(Class446VisitMembers, kClass446Members, kSelf)
SCRIPT_VISIT_ROW(VisitThreeOwnedChildren, kThreeOwnedChildrenMembers, kSelf)
SCRIPT_VISIT_ROW(RefParamElementVisitMembers, kRefParamElementMembers, kSelf)
SCRIPT_VISIT_ROW(Class422VisitMembers, kClass422Members, kSelf)
SCRIPT_VISIT_ROW(Class533VisitMembers, kClass533Members, kSelf)
SCRIPT_VISIT_ROW(RefSlotClassVisitMembers, kRefSlotClassMembers, kSelf)

#undef SCRIPT_VISIT_ROW

// TripleHandleElement's visit, which is also that of Class217's part (its
// handles +8, +20 and +32 and its owned +40): its owned +28 is not visited.
GUEST_MEMBER_VISIT(0x821A4958, kTripleHandleElementMembers, kSelf);

// The visit of a one-child unary element (self, then the owned child at +8).
// The descriptions give 0x8219FDA8 only as the base level's visitor that the
// handle-record visitor 0x822005C0 runs before the record at +12, which makes
// no self report of its own: read as this visit, the slot 11 of the 12-byte
// unary element (table, owner, child +8) that such a record follows, lying
// just after the getter of Class425, one of those elements. The other
// visitors of that area with no address report nothing of the object
// (VisitHandleSlot) or visit +12 and beyond themselves.
GUEST_MEMBER_VISIT(0x8219FDA8, kOwnedChildMembers, kSelf);

// The child at +8, then the handle slot at +12 on behalf of the element.
void VisitOwnedChildAndHandle(Guest& g, u32 element, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(guest::script::routine::VisitOwnedChild, element, mask, parent, callback, user, extra);
  VisitHandleSlot(g, element + 12, mask, element, callback, user, extra);
}

// The flagging self step, then the four embedded list holders, each tested
// by its own vtable's cast.
void VisitEmbeddedListHolders(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, parent, callback, user);
  for (const u32 at : {96u, 124u, 152u, 184u}) members::VisitTarget(g, object, object + at, {mask, callback, user, extra});
}

// The self report, then the record at +8, always entered.
void SubObjectVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  SelfStep(g, object, parent, callback, user);
  members::VisitTarget(g, object, object + 8, {mask, callback, user, extra}, false);
}

// The shared base's walk (the object and its child array at +96), then the
// object embedded at +100 on behalf of this one.
void DescendantsVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(guest::core::routine::MarkAndVisitChildren, object, mask, parent, callback, user, extra);
  members::VisitTarget(g, object, object + 100, {mask, callback, user, extra});
}

u32 SubObjectForwardSlot7(Guest& g, u32 object, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 h) {
  return g.CallVirtual<u32>(object + 8, 7, a, b, c, d, e, f, h);
}

}  // namespace corvale::guest::script
