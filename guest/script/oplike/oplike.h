#pragma once

// The op-like script classes of this folder: script ops assembled from a
// reference slot at +12 and further reference records, owned elements,
// words and vectors. Routines with a guest address are bound there; the
// others are host functions of the same form, for the callers that reach
// them through the classes' vtables once those are known.
#include "guest/kit/kit.h"

namespace corvale::guest::script::oplike {

// Texts of a describe that chooses by its mode word: mode 0 appends
// `record_format` with the record's text, mode 1 appends `mode_one_text`.
struct ModeTexts {
  u32 record_format = 0;
  u32 mode_one_text = 0;
};

// Class128: a reference slot at +12 and nothing else.
u32 Class128Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class128VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 Class128Delete(Guest& g, u32 op, u32 flags);

// Class328 and Class329: the slot, a mode word at +56, a typed reference
// record at +60; Class329 adds an ElementRef at +80.
u32 Class328Load(Guest& g, u32 op, u32 stream, u32 heap);
u32 Class329Load(Guest& g, u32 op, u32 stream, u32 heap);
void Class328Describe(Guest& g, u32 op, u32 text, const ModeTexts& texts);
u32 Class328Assign(Guest& g, u32 op, u32 source);
void Class329LoadSized(Guest& g, u32 op, u32 stream);
void Class329VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// Class393: the slot, an owned element at +56, a vector at +64, a flag byte
// at +80.
void Class393LoadSized(Guest& g, u32 op, u32 stream);
u32 Class393Load(Guest& g, u32 op, u32 stream, u32 heap);

// ClassFD70105E: a mode word at +12, the slot at +16, an owned element at +60.
u32 ClassFD70105EDelete(Guest& g, u32 op, u32 flags);

// Class0B06E774 and Class283: the slot, an ElementRef at +56, a word at +80,
// a target handle at +84, a second slot at +88 and a text at +132;
// Class0B06E774 adds an owned element at +172.
void Class0B06E774VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 Class0B06E774Assign(Guest& g, u32 op, u32 source);
void Class283VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 Class283Assign(Guest& g, u32 op, u32 source);
void Class283DestroyBody(Guest& g, u32 op);
u32 Class283Delete(Guest& g, u32 op, u32 flags);
void Class283LoadSized(Guest& g, u32 op, u32 stream);

// Class205's versioned load (version 4 only).
u32 Class205Load(Guest& g, u32 op, u32 stream, u32 heap);

// Class345's store (op, target holder, value, compare value) -> 1 when the
// set flag and equal values store nothing, else 0; Class346's list-head
// setter (op, unused, value); Class192's array entry getter (op, index).
u32 Class345Store(Guest& g, u32 op, u32 holder, u32 value, u32 compare);
void Class346SetListHead(Guest& g, u32 op, u32 unused, u32 value);
u32 Class192Entry(Guest& g, u32 op, s32 index);

}  // namespace corvale::guest::script::oplike
