// Member visitors (virtual slot 11) of five element classes: the object
// reports itself (or its base part does), then each member is reported when
// it is a managed object of a category in the mask and walks its own members
// otherwise, through members::VisitTarget, which caps the nesting of a walk.
#include "guest/kit/binding.h"
#include "guest/kit/log_once.h"
#include "guest/kit/members.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/script/model/walks.h"
#include "guest/script/nodes/routines.h"

namespace corvale::guest::script::elements {

namespace {

using members::Kind;

constexpr members::Member Handle(u32 at) { return {.offset = at, .kind = Kind::kHandle}; }
constexpr members::Member Owned(u32 at) { return {.offset = at, .kind = Kind::kElementSlot}; }
constexpr members::Member Array(u32 at) { return {.offset = at, .kind = Kind::kOwnedPtrArray}; }

constexpr members::VisitRow kSelf{};
constexpr members::VisitRow kFlagging{.flag_self = true};

GUEST_MEMBER_TABLE(kKeyedSourceGroupMembers, {.size = 28, .members = {{Handle(12), Array(20)}}});
GUEST_MEMBER_TABLE(kClass354Members, {.size = 128, .head = 120, .members = {{Handle(120)}}});
GUEST_MEMBER_TABLE(kClass194Members, {.size = 40, .members = {{Handle(12), Owned(20), Array(24), Owned(32)}}});

constexpr u32 kDefinitionChildHead = 60, kDefinitionChildNext = 68, kDefinitionOwned = 72;
constexpr u32 kClass55RefRecord = 32, kClass55ElementRef = 68;

}  // namespace

GUEST_MEMBER_VISIT(0x821A89B0, kKeyedSourceGroupMembers, kSelf);
GUEST_MEMBER_VISIT(0x821AB068, kClass354Members, kFlagging);
GUEST_MEMBER_VISIT(0x821AB2A0, kClass194Members, kSelf);

// The base part's visit first (the FamilyF6Base level: the self report and
// the ElementRef at +8); the embedded RefRecordC always walks itself,
// the embedded ElementRef only when it is not reported by its category.
void Class55D40D7CVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  g.Call(nodes::routine::VisitSingleMember, object, mask, parent, callback, user, extra);
  const members::VisitCall c{mask, callback, user, extra};
  members::VisitTarget(g, object, object + kClass55RefRecord, c, false);
  members::VisitTarget(g, object, object + kClass55ElementRef, c);
}
GUEST_FUNCTION(0x821A8250, Class55D40D7CVisitMembers);

// The self report, each element of the owned array at +72, then each element
// of the child ring whose head is at +60 (next link +68). A ring that does
// not close ends after kMaxWalkSteps links.
void ElementDefinitionVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  if (callback != 0) g.CallAt(callback, parent, object, user);
  const members::VisitCall c{mask, callback, user, extra};
  {
    members::VisitLevel level;
    const u32 data = g.Read<u32>(object + kDefinitionOwned);
    for (u32 i = 0; i < CountedArrayCount(g, data); ++i) {
      const u32 target = g.Read<u32>(data + 4 * i);
      if (target != 0 && !members::ReportedByCategory(g, object, target, c)) level.Enter(g, object, target, c);
    }
  }
  members::VisitLevel level;
  const bool closed = WalkRing(g, g.Read<u32>(object + kDefinitionChildHead), kDefinitionChildNext, [&](u32 target) {
    if (!members::ReportedByCategory(g, object, target, c)) level.Enter(g, object, target, c);
    return true;
  });
  if (!closed) GUEST_LOG_ONCE(kWarning, "corvale: an element definition's child ring did not close; its visit stopped after {} links", kMaxWalkSteps);
}
GUEST_FUNCTION(0x821AA7D8, ElementDefinitionVisitMembers);

}  // namespace corvale::guest::script::elements
