#pragma once

// The save-data element: one entry of the session save context's element
// array, the in-memory side of one save (its name, two display texts, two
// value lists, two name-table lists and the checksum of its last saved or
// loaded data). Its copy-assignment and its destruction.
#include "guest/kit/kit.h"

namespace corvale::guest::script::save {

struct SaveDataElement {
  be<u32> vtable;
  be<u32> owner;
  u8 name[40];           // object name: text, u16 length +44, u16 key +46
  u8 first_text[256];    // 128 16-bit units, terminated
  u8 second_text[256];   // 128 16-bit units, terminated
  be<u32> values_a;      // list of float arrays
  be<u32> names_a;       // list of 512-byte text-block arrays
  be<u32> values_b;
  be<u32> names_b;
  u8 name_source[9];     // up to 8 characters and a terminator
  u8 pad585[3];
  be<u32> checksum;      // 0: changed since the last save or load
};
GUEST_SIZE(SaveDataElement, 592);
GUEST_OFFSET(SaveDataElement, name, 8);
GUEST_OFFSET(SaveDataElement, first_text, 48);
GUEST_OFFSET(SaveDataElement, second_text, 304);
GUEST_OFFSET(SaveDataElement, values_a, 560);
GUEST_OFFSET(SaveDataElement, names_a, 564);
GUEST_OFFSET(SaveDataElement, values_b, 568);
GUEST_OFFSET(SaveDataElement, names_b, 572);
GUEST_OFFSET(SaveDataElement, name_source, 576);
GUEST_OFFSET(SaveDataElement, checksum, 588);

// (memory, owner) -> the element: a new element's starting values (the
// class table, the owner, an empty name, empty display texts, no lists, no
// name source, checksum 0); its other bytes are left as they are.
u32 SaveDataElementStart(Guest& g, u32 element, u32 owner);
// (destination, source) -> destination: the name, both display texts in
// full 128-unit blocks, the four lists, the name source text and the
// checksum, in that order. The vtable and the owner stay.
u32 SaveDataElementAssign(Guest& g, u32 destination, u32 source);
// The destructor body: the lists +572, +568, +564, +560 released in that
// order (their arrays and the lists themselves), then the base vtable.
void SaveDataElementDestroy(Guest& g, u32 element);
// Virtual slot 9: the destructor body, then the memory freed when bit 0 of
// flags is set.
u32 SaveDataElementDeletingDestructor(Guest& g, u32 element, u32 flags);

}  // namespace corvale::guest::script::save
