#pragma once

// Member visitors (slot 11: this, mask, parent, callback, user, extra) of the
// script records and of the small node and typed classes, and the visiting
// steps other visitors call.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

inline constexpr u32 kMaxListVisit = 30000;  // list nodes one list visit follows

// Steps (first, mask, parent, callback, user, extra).
void VisitHandleMember(Guest& g, u32 record, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void VisitHandleSlot(Guest& g, u32 slot, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void VisitObjectList(Guest& g, u32 head, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// Visitors.
void ElementRefVisitMembers(Guest& g, u32 slot, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void VisitHandleMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class436VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class292VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class584VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class735VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class278VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void ClassA28D1B71VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void VisitHandleMembersPlus20(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class1DD1E51DVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class446VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void VisitThreeOwnedChildren(Guest& g, u32 element, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void VisitOwnedChildAndHandle(Guest& g, u32 element, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void VisitEmbeddedListHolders(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void RefParamElementVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class422VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class533VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void RefSlotClassVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void SubObjectVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void DescendantsVisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
// Slot 7 of a class built around the record at +8: the record's slot 7 with
// the other arguments unchanged; the record's answer.
u32 SubObjectForwardSlot7(Guest& g, u32 object, u32 a, u32 b, u32 c, u32 d, u32 e, u32 f, u32 h);

}  // namespace corvale::guest::script
