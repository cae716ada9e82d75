#pragma once

// Methods of small registered classes that have no guest address of their
// own (each is the body of a virtual slot or of a copy-from step).
#include "guest/kit/guest.h"

namespace corvale::guest::script::managed {

// (this, source) -> this: Class137's copy body (three words, the owned
// reference +20, the element reference +40, the owned pointer +64).
u32 Class137Assign(Guest& g, u32 object, u32 source);

// (object, mask, parent, callback, user, extra): reports the object, then
// walks its object list at +8 with the object as parent.
void Class105VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// (object, buffer): overwrites the buffer with the name of the last object of
// the chain of handle references at +52 (the object's own name when its
// reference does not resolve).
void Class181GetNameText(Guest& g, u32 object, u32 buffer);

// (this, other element): the copy-from virtuals of FamilyF11Base (its value
// record) and Class161 (word +8, name block +12..+51, word +52, half-word
// +56); nothing is copied from an element of another class.
void FamilyF11BaseCopyFrom(Guest& g, u32 object, u32 other);
void Class161CopyFrom(Guest& g, u32 object, u32 other);

// (object, mask, parent, callback, user, extra): the handle members' visit
// (the object reported, its member object +8 visited), then the target of
// each live handle: Class161's +52; Class670's +184, +192 and +188, in that
// order.
void Class161VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void Class670VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// FamilyF11Base's deleting destructor (this, flags) -> this: the member
// handle +8 cleared (its object is not released), the root table, the block
// freed when bit 0 of the flags is set.
u32 FamilyF11BaseDelete(Guest& g, u32 object, u32 flags);

// Class710's destructor body (its virtual table, then the managed object's)
// and deleting destructor (this, flags) -> this.
u32 Class710Destroy(Guest& g, u32 object);
u32 Class710Delete(Guest& g, u32 object, u32 flags);

}  // namespace corvale::guest::script::managed
