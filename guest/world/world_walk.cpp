// The world classes' member visitors over one member step: resolve the
// member, report it when it is a SharedBase already marked for the walk's
// mask, else enter it through its slot 11 (the kit's nesting cap applies).
#include "guest/world/world_walk.h"

#include "guest/core/objects.h"
#include "guest/core/routines.h"

namespace corvale::guest::world {

namespace {

constexpr u32 kBorrowedTag = 1;

}  // namespace

void VisitWalkMember(Guest& g, u32 object, const WalkMember& member, const members::VisitCall& call) {
  const u32 at = object + member.offset;
  switch (member.kind) {
    case WalkEdge::kHandle:
      if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(at))) {
        members::VisitTarget(g, object, target, call);
      }
      break;
    case WalkEdge::kArray:
      // The count word is compared whole and signed, and read again (with the
      // array) on every pass: an entered member may resize the array.
      for (s32 i = 0;; ++i) {
        const u32 data = g.Read<u32>(at);
        if (data == 0 || i >= g.Read<s32>(data - 4)) break;
        if (const u32 target = g.Read<u32>(data + 4 * static_cast<u32>(i))) {
          members::VisitTarget(g, object, target, call);
        }
      }
      break;
    case WalkEdge::kOwned: {
      const u32 target = g.Read<u32>(at);
      if (target != 0 && (target & kBorrowedTag) == 0) members::VisitTarget(g, object, target, call);
      break;
    }
  }
}

void VisitByRow(Guest& g, const WalkRow& row, u32 object, u32 mask, u32 parent, u32 callback, u32 context,
                u32 extra) {
  if (row.marks) {
    g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, parent, callback, context);
  } else if (callback != 0) {
    g.CallAt(callback, parent, object, context);
  }
  const members::VisitCall call{mask, callback, context, extra};
  for (const WalkMember& member : row.members) VisitWalkMember(g, object, member, call);
}

namespace {

using enum WalkEdge;

// Visitors at their guest addresses.
constexpr WalkMember kHandles88And140[] = {{88}, {140}};
constexpr WalkMember kHandles8And16[] = {{8}, {16}};
constexpr WalkMember kArrays88And100AndOwned96[] = {{88, kArray}, {100, kArray}, {96, kOwned}};
constexpr WalkMember kHandle20[] = {{20}};
constexpr WalkMember kArray52[] = {{52, kArray}};
constexpr WalkMember kHandles96And100[] = {{96}, {100}};
constexpr WalkMember kHandles88To100[] = {{88}, {92}, {96}, {100}};
constexpr WalkMember kHandles88To144[] = {{88}, {136}, {144}, {140}};  // +144 before +140
constexpr WalkMember kHandles108And124[] = {{108}, {124}};

constexpr WalkRow kVisitHandles88And140{.members = kHandles88And140};
constexpr WalkRow kVisitHandles8And16{.marks = false, .members = kHandles8And16};
constexpr WalkRow kVisitArrays88And100AndOwned96{.members = kArrays88And100AndOwned96};
constexpr WalkRow kVisitHandle20{.marks = false, .members = kHandle20};
constexpr WalkRow kVisitArray52{.marks = false, .members = kArray52};
constexpr WalkRow kVisitHandles96And100{.members = kHandles96And100};
constexpr WalkRow kVisitHandles88To100{.members = kHandles88To100};
constexpr WalkRow kVisitHandles88To144{.members = kHandles88To144};
constexpr WalkRow kVisitHandles108And124{.members = kHandles108And124};

}  // namespace

GUEST_FUNCTION(0x820E91D0, VisitMembersByRow<kVisitHandles88And140>);
GUEST_FUNCTION(0x820E9A98, VisitMembersByRow<kVisitHandles8And16>);
GUEST_FUNCTION(0x820E9E00, VisitMembersByRow<kVisitArrays88And100AndOwned96>);
GUEST_FUNCTION(0x820EC488, VisitMembersByRow<kVisitHandle20>);
GUEST_FUNCTION(0x820EC700, VisitMembersByRow<kVisitArray52>);
GUEST_FUNCTION(0x820ECAE8, VisitMembersByRow<kVisitHandles96And100>);
GUEST_FUNCTION(0x820ED0E8, VisitMembersByRow<kVisitHandles88To100>);
GUEST_FUNCTION(0x820FCB00, VisitMembersByRow<kVisitHandles88To144>);
GUEST_FUNCTION(0x820FBEE8, VisitMembersByRow<kVisitHandles108And124>);

}  // namespace corvale::guest::world
