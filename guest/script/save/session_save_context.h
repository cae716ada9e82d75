#pragma once

// The session's save context: its elements, save list, slot list and the
// value and handle groups that each save-data element's lists are rebuilt
// from; its construction, deletion and the two element resets.
#include "guest/core/memory.h"
#include "guest/kit/kit.h"
#include "guest/script/save/save_data_element.h"

namespace corvale::guest::script::save {

struct SessionSaveContext {
  be<u32> vtable;
  be<u32> owner;
  be<u32> value_groups_a;  // owned pointer array
  be<u32> value_groups_a_owner;
  be<u32> handle_groups_a;  // owned pointer array
  be<u32> handle_groups_a_owner;
  be<u32> array24;  // counted array
  be<u32> value_groups_b;
  be<u32> value_groups_b_owner;
  be<u32> handle_groups_b;
  be<u32> handle_groups_b_owner;
  be<u32> array44;  // counted array
  be<u32> request_flags;
  be<s32> current_element;
  be<u32> save_list_count;
  be<s32> save_list_selection;
  be<u32> save_list;  // counted array of 24-byte records
  be<u32> key_a[2];
  be<u32> key_b[2];
  be<u32> elements;  // owned pointer array of save-data elements
  be<u32> elements_owner;
  be<u32> results;  // counted array of 56-byte records
  be<s32> result_selection;
  be<u32> present;  // counted byte array, one per slot
  be<u32> slots;  // pointer array of counted byte arrays
  be<s32> marked_slot;
  be<u32> typed_handle[2];  // handle, type word
  be<u32> words[4];
};
GUEST_SIZE(SessionSaveContext, 136);
GUEST_OFFSET(SessionSaveContext, value_groups_a, 8);
GUEST_OFFSET(SessionSaveContext, array24, 24);
GUEST_OFFSET(SessionSaveContext, value_groups_b, 28);
GUEST_OFFSET(SessionSaveContext, array44, 44);
GUEST_OFFSET(SessionSaveContext, request_flags, 48);
GUEST_OFFSET(SessionSaveContext, current_element, 52);
GUEST_OFFSET(SessionSaveContext, save_list_selection, 60);
GUEST_OFFSET(SessionSaveContext, save_list, 64);
GUEST_OFFSET(SessionSaveContext, key_a, 68);
GUEST_OFFSET(SessionSaveContext, key_b, 76);
GUEST_OFFSET(SessionSaveContext, elements, 84);
GUEST_OFFSET(SessionSaveContext, results, 92);
GUEST_OFFSET(SessionSaveContext, present, 100);
GUEST_OFFSET(SessionSaveContext, slots, 104);
GUEST_OFFSET(SessionSaveContext, marked_slot, 108);
GUEST_OFFSET(SessionSaveContext, typed_handle, 112);
GUEST_OFFSET(SessionSaveContext, words, 120);

inline constexpr u32 kSessionSaveContextOffset = 6272;
inline constexpr u32 kPadUsers = 4;
inline constexpr u32 kPadUserStride = 2116;

void SessionSaveContextConstruct(Guest& g, u32 context, u32 owner);
void SessionSaveContextDestroy(Guest& g, u32 context);
// Slot 6 (context, creation context with its allocator at +40): slot buffers
// sized to the save capacity, one present byte per slot, a save list of three
// records, the four group arrays attached, and an element at every position
// (made where missing; a position whose allocation fails stays empty), each
// reset and named after its 1-based position.
void SessionSaveContextAttach(Guest& g, u32 context, u32 creation_context);
u32 SessionSaveContextDeletingDestructor(Guest& g, u32 context, u32 flags);
void ResetSaveElement(Guest& g, u32 element, u8 refresh);
void ResetSaveElementLists(Guest& g, u32 element, u8 refresh);
// (context, element) -> the element's position in the context's element
// array, -1 when it is not there (the array's count taken whole).
s32 FindWordIndexAt84(Guest& g, u32 object, u32 value);

}  // namespace corvale::guest::script::save
