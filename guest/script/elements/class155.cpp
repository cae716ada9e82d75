// Class155's copy-assignment and member visit as kit rows.
#include "guest/script/elements/class155.h"

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/script/elements/list_holders.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/kit/least_forms.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

constexpr members::RecordRoutines kListHolderRecord{.assign = AddressOf(guest::script::routine::RefRecordDAssign)};
constexpr members::RecordRoutines kVectorStateRecord{.host_assign = &VectorStateRecordAssign};

// The embedded records are entered by the visit, never tested as objects.
GUEST_MEMBER_TABLE(kClass155Members, {.size = 352, .head = 88, .members = {{
    {.offset = 88, .kind = members::Kind::kRecord, .width = 28, .record = kListHolderRecord, .visit_directly = true},
    {.offset = 116, .kind = members::Kind::kRecord, .width = 28, .record = kListHolderRecord, .visit_directly = true},
    {.offset = 144, .kind = members::Kind::kRecord, .width = 28, .record = kListHolderRecord, .visit_directly = true},
    {.offset = 172, .kind = members::Kind::kHandlePairArray, .assign = AddressOf(guest::effects::routine::PairArrayAssignB)},
    {.offset = 176, .kind = members::Kind::kU32},
    {.offset = 180, .kind = members::Kind::kU32},
    {.offset = 184, .kind = members::Kind::kU8},
    {.offset = 188, .kind = members::Kind::kU32},
    {.offset = 192, .kind = members::Kind::kHandle},
    {.offset = 208, .kind = members::Kind::kRecord, .width = 144, .record = kVectorStateRecord, .visit_directly = true},
}}});
constexpr members::AssignRow kAssign{.base = AddressOf(guest::core::routine::ManagedObjectCopyFrom)};
constexpr members::VisitRow kVisit{.flag_self = true};

}  // namespace

u32 VectorStateRecordAssign(Guest&, u32 record, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: the vector state record's copy is not translated; {:08X} keeps its state", record);
  return record;
}

void VectorStateRecordDestroy(Guest&, u32 record) {
  GUEST_LOG_ONCE(kWarning, "corvale: the vector state record's destructor is not translated; {:08X} is left as it is", record);
}

void DestroyClass155(Guest& g, u32 object, u32 vtable) {
  g.Write<u32>(object, vtable);
  VectorStateRecordDestroy(g, object + 208);
  g.Call(guest::core::routine::FreeCountedArray, object + 172);
  for (const u32 holder : {144u, 116u, 88u}) DestroyListHolder(g, object + holder);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}

u32 Class155Assign(Guest& g, u32 object, u32 source) {
  return members::Assign<kClass155Members, kAssign>(g, object, source);
}
GUEST_FUNCTION(0x821D2BF8, Class155Assign);

void Class155VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass155Members, kVisit>(g, object, mask, parent, callback, user, extra);
}


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(VectorStateRecordAssign, "asked for by the element record helpers' Class155 copy; the spatial nodes and transform helpers name VectorStateRecord::Assign (the record embedded at Class155's +208) but give neither its address nor its body; searched by name, by Class155's +208 and the records copied beside it, and by the vector-state and blend-state record copies of the element record helpers");
GUEST_HOST_LEAST_FORM(VectorStateRecordDestroy, "asked for by the element record helpers' Class155 destructor; the spatial nodes and transform helpers name its destructor but give neither its address nor its body; searched by name, by Class155's +208 and by the record releases of the spatial nodes and transform helpers");

}  // namespace corvale::guest::script::elements
