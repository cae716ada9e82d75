#pragma once

// Copy-froms (object, other) of the small value classes and the unary
// element classes: the other element is cast to the class first, and one of
// another class (or none) copies nothing. The assignments they call that
// have no guest address are here too, as (destination, source) copies.
// Then Class234's loads and deleting destructor, the list holder's deleting
// destructor, the creators of ClassA28D1B71, Class243 and Class111 and
// Class116's two type words.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

// Assignments (destination, source).
void Class284Assign(Guest& g, u32 destination, u32 source);        // managed object, array +88, byte +96
void CopyNameAndOwnedArray(Guest& g, u32 destination, u32 source);  // name +8, array +48

// Copy-froms of the small value classes: (object, other) -> object.
u32 Class284CopyFrom(Guest& g, u32 object, u32 other);
u32 Class278CopyFrom(Guest& g, u32 object, u32 other);
u32 ClassA28D1B71CopyFrom(Guest& g, u32 object, u32 other);
u32 ClassAC34E4D9CopyFrom(Guest& g, u32 object, u32 other);
u32 ClassAD48A8B4CopyFrom(Guest& g, u32 object, u32 other);
u32 Class422CD051CopyFrom(Guest& g, u32 object, u32 other);
u32 ClassB1D5EE4CCopyFrom(Guest& g, u32 object, u32 other);
u32 Class1DD1E51DCopyFrom(Guest& g, u32 object, u32 other);
u32 Class276CopyFrom(Guest& g, u32 object, u32 other);

// ClassA28D1B71's creator (heap, owner) -> object or 0: 108 bytes in the
// heap's arena, built by the timeline's constructor.
u32 ClassA28D1B71Create(Guest& g, u32 heap, u32 owner);

// Copy-froms of the unary element classes; owned operands are assigned as
// clones owned by this element.
u32 Class248CopyFrom(Guest& g, u32 object, u32 other);
u32 Class293CopyFrom(Guest& g, u32 object, u32 other);
u32 Class296CopyFrom(Guest& g, u32 object, u32 other);
u32 Class388CopyFrom(Guest& g, u32 object, u32 other);
u32 Class396CopyFrom(Guest& g, u32 object, u32 other);
u32 Class425CopyFrom(Guest& g, u32 object, u32 other);
u32 Class452CopyFrom(Guest& g, u32 object, u32 other);
u32 Class503CopyFrom(Guest& g, u32 object, u32 other);

// Class234 (32 bytes): +8 child element, +12 its word, owned element arrays
// at +16 and +24. Load (object, stream handle, heap) -> 1 when a version-1
// chunk was taken; LoadSized (object, stream handle); the deleting
// destructor (object, flags) empties both arrays, keeps the child and frees
// the object with flag bit 0.
// The constructor (object, owner) builds the object, its table last; the
// creator (heap, owner) -> the object or 0, which is also its answer while
// Class234's table (model/title_data.h) is not known.
void Class234Construct(Guest& g, u32 object, u32 owner);
u32 Class234Create(Guest& g, u32 heap, u32 owner);
u32 Class234Load(Guest& g, u32 object, u32 stream, u32 heap);
void Class234LoadSized(Guest& g, u32 object, u32 stream);
u32 Class234Delete(Guest& g, u32 object, u32 flags);

// The list holder's deleting destructor (holder, flags): its object list
// deleted, freed with flag bit 0.
u32 ListHolderDelete(Guest& g, u32 holder, u32 flags);

// Creators (heap, owner) of Class243 and Class111 -> the object, or 0 when
// the heap's allocator fails.
u32 Class243Create(Guest& g, u32 heap, u32 owner);
u32 Class111Create(Guest& g, u32 heap, u32 owner);

// Class116 (116 bytes: the managed object, a 28-byte list holder at +88 that
// owns its listed objects). The constructor (object, owner) -> object; the
// creator (heap, owner) runs it over 116 bytes of the heap's allocator (0
// when it gives none, or while Class116's table, model/title_data.h, is not
// known). The destructor body stores the class's table, deletes the list's objects and
// destroys the managed object; the deleting destructor (this, flags) -> this
// frees the block too when bit 0 of the flags is set.
u32 Class116Construct(Guest& g, u32 object, u32 owner);
u32 Class116Create(Guest& g, u32 heap, u32 owner);
void Class116Destroy(Guest& g, u32 object);
u32 Class116Delete(Guest& g, u32 object, u32 flags);

// Words +20 and +24 of Class116's descriptor (0 without one).
u32 Class116TypeWordA(Guest& g, u32 object);
u32 Class116TypeWordB(Guest& g, u32 object);

}  // namespace corvale::guest::script
