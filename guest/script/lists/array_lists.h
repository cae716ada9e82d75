#pragma once

// Lists of counted arrays: a member holding a counted pointer array whose
// every element slot holds a counted array of its own (16-bit values, float
// arrays, raw words or 512-byte text blocks). Their resize with a fill
// array, their copy-assignments, the load of a list of raw-word arrays and
// the name tables built from groups of object handles.
#include "guest/kit/kit.h"

namespace corvale::guest::script::lists {

// (list member, count, fill array slot) -> 1 when the list holds the count
// afterwards, 0 when a new list of a positive count could not be had (the
// old list kept). Each new element is its own copy of the fill (512-byte
// blocks copied whole).
u32 TextBlockListResize(Guest& g, u32 list, s32 count, u32 fill);

// (destination list, source list): equal counts copy element by element in
// place; other counts release the destination and give it a new list of
// the source's count in its own heap, each element copied (no room leaves
// the destination empty, logged). A list copied onto itself, or two members
// sharing one list, change nothing.
u32 U16ArrayListAssign(Guest& g, u32 destination, u32 source);
void FloatArrayListAssign(Guest& g, u32 destination, u32 source);
void RawArrayListAssign(Guest& g, u32 destination, u32 source);
// The same copy over lists of 512-byte text-block arrays -> destination.
u32 TextBlockListAssign(Guest& g, u32 destination, u32 source);

// (list member, chunk reader): a u32 count, the list resized to it with
// empty arrays, then each array (a u32 count and its raw words). A count
// that the rest of the file cannot hold (4 bytes an array at least) reads no
// array: the list is left empty and the stream moves to its end.
void RawArrayListLoad(Guest& g, u32 list, u32 reader);

// (destination text-block list, source list of group records): one table
// per group (group +12: counted array of 8-byte handle references), one
// block per item holding the named object's text (+24), or the default name
// for a dead handle or an object without a text. A text is cut to 255 units
// and its terminator.
void BuildNameTables(Guest& g, u32 destination, u32 source);

}  // namespace corvale::guest::script::lists
