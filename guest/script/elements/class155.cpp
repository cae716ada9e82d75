// Class155's copy-assignment and member visit as kit rows.
#include "guest/script/elements/class155.h"

#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/members.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

// Used for three rows of the table. The records lie back to back: 88 + 28 = 116, 116 + 28 = 144,
// and 144 + 28 = 172, where the pair array starts.
constexpr members::RecordRoutines kListHolderRecord{.assign = AddressOf(guest::script::routine::RefRecordDAssign)};
// The embedded zone volume copies its shape and leaves its links.
constexpr members::RecordRoutines kZoneVolumeRecord{.assign = AddressOf(guest::render::routine::ZoneVolumeCopyShape)};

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
    {.offset = 208, .kind = members::Kind::kRecord, .width = 144, .record = kZoneVolumeRecord, .visit_directly = true},
}}});
// The table has no row below +88, its head, so that part of the object is left to this base
// routine.
constexpr members::AssignRow kAssign{.base = AddressOf(guest::core::routine::ManagedObjectCopyFrom)};
constexpr members::VisitRow kVisit{.flag_self = true};

}  // namespace

// The table and the row are template arguments, so the layout is fixed at compile time. The result
// is whatever the kit's assignment returns.
u32 Class155Assign(Guest& g, u32 object, u32 source) {
  return members::Assign<kClass155Members, kAssign>(g, object, source);
}
GUEST_FUNCTION(0x821D2BF8, Class155Assign);

// Walks the same table as the assignment, so a row added or moved there changes both what is
// copied and what is visited. The mask, parent, callback, user and extra words are passed on
// unchanged.
void Class155VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  members::VisitMembers<kClass155Members, kVisit>(g, object, mask, parent, callback, user, extra);
}

}  // namespace corvale::guest::script::elements
