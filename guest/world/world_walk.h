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
namespace walk_rows {
inline constexpr WalkMember kClass49[] = {{152}, {160}, {180}, {248}, {260}, {392}, {284},  // +392 before +284
                                          {300}, {316}, {324}, {336}, {344}, {372}, {420},
                                          {436}, {468}, {484}, {500}, {508}, {520}, {528}};
inline constexpr WalkMember kClass640[] = {{108}, {128}};
inline constexpr WalkMember kClass53[] = {{92}};
inline constexpr WalkMember kClass631[] = {{124}};
inline constexpr WalkMember kClass73CEB6A4[] = {{128}};
inline constexpr WalkMember kHandle60[] = {{60}};
inline constexpr WalkMember kHandle104[] = {{104}};
inline constexpr WalkRow kClass49Walk{.members = kClass49};
inline constexpr WalkRow kClass640Walk{.members = kClass640};
inline constexpr WalkRow kClass53Walk{.members = kClass53};
inline constexpr WalkRow kClass631Walk{.members = kClass631};
inline constexpr WalkRow kClass73CEB6A4Walk{.members = kClass73CEB6A4};
inline constexpr WalkRow kHandle60Walk{.marks = false, .members = kHandle60};  // reports without marking
inline constexpr WalkRow kHandle104Walk{.members = kHandle104};
}  // namespace walk_rows

inline constexpr auto Class49VisitMembers = &VisitMembersByRow<walk_rows::kClass49Walk>;
inline constexpr auto Class640VisitMembers = &VisitMembersByRow<walk_rows::kClass640Walk>;
inline constexpr auto Class53VisitMembers = &VisitMembersByRow<walk_rows::kClass53Walk>;
inline constexpr auto Class631VisitMembers = &VisitMembersByRow<walk_rows::kClass631Walk>;
inline constexpr auto Class73CEB6A4VisitMembers = &VisitMembersByRow<walk_rows::kClass73CEB6A4Walk>;
inline constexpr auto VisitHandle60 = &VisitMembersByRow<walk_rows::kHandle60Walk>;
inline constexpr auto VisitHandle104 = &VisitMembersByRow<walk_rows::kHandle104Walk>;

}  // namespace corvale::guest::world
