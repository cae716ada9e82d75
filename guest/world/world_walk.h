#pragma once

#include <span>

#include "guest/kit/members.h"

// The reference-graph walk of the world classes: their member visitors
// (virtual slot 11: this, mask, parent, callback, context, extra), each a
// self report followed by one member step per member in a fixed order.
namespace corvale::guest::world {

enum class WalkEdge : u8 {
  kHandle,  // an ObjectHandle; a dead or zero handle is skipped
  kArray,   // a counted array of object addresses; zero slots are skipped
  kOwned,   // an owned pointer; 0 or a borrowed one (low bit set) is skipped
};

struct WalkMember {
  u32 offset = 0;
  WalkEdge kind = WalkEdge::kHandle;
};

struct WalkRow {
  // true: the self report goes through InvokeCallbackAndFlag, which also
  // marks the object; false: the callback is called directly, nothing marked.
  bool marks = true;
  std::span<const WalkMember> members;
};

// The member step: resolves one member and reports or enters what it names.
void VisitWalkMember(Guest& g, u32 object, const WalkMember& member, const members::VisitCall& call);
void VisitByRow(Guest& g, const WalkRow& row, u32 object, u32 mask, u32 parent, u32 callback, u32 context,
                u32 extra);

template <const WalkRow& Row>
void VisitMembersByRow(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 context, u32 extra) {
  VisitByRow(g, Row, object, mask, parent, callback, context, extra);
}

// Visitors the title gives no guest address: named host functions.
void Class49VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 context, u32 extra);
void Class640VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 context, u32 extra);
void Class53VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 context, u32 extra);
void Class631VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 context, u32 extra);
void Class73CEB6A4VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 context, u32 extra);
// The two single-handle visitors: +60 reports without marking, +104 marks.
void VisitHandle60(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 context, u32 extra);
void VisitHandle104(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 context, u32 extra);

}  // namespace corvale::guest::world
