// The session's save context: construction, deletion, attach and the resets
// of a save-data element from the context's value and handle groups.
#include "guest/script/save/session_save_context.h"

#include <cstring>

#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/render/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/script/lists/array_lists.h"
#include "guest/script/routines.h"
#include "guest/script/save/save.h"
#include "guest/script/save/title_data.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script::save {

namespace {

constexpr u32 kSlotDelete = 9;
constexpr u32 kSaveCounter = 44;      // word of the first player record

// Deletes every element of an owned pointer array, then frees the array.
void DeleteOwned(Guest& g, u32 slot) {
  const u32 data = g.Read<u32>(slot);
  if (data != 0) {
    const u32 n = CountedArrayCount(g, data);
    for (u32 i = 0; i < n; ++i) {
      const u32 element = g.Read<u32>(data + 4 * i);
      if (element != 0) g.CallVirtual(element, kSlotDelete, 1u);
    }
  }
  g.Call(guest::core::routine::FreeCountedArray, slot);
}

void Free(Guest& g, u32 slot) { g.Call(guest::core::routine::FreeCountedArray, slot); }

void ClearSaveCounter(Guest& g) {
  const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  if (table != 0) g.Write<u32>(table + kSaveCounter, 0);
}

}  // namespace

// The class's own vtable has no address here yet: the context starts with
// the root object's table, the one its destructor leaves behind.
void SessionSaveContextConstruct(Guest& g, u32 context, u32 owner) {
  std::memset(g.Host(context), 0, sizeof(SessionSaveContext));
  auto& c = g.At<SessionSaveContext>(context);
  c.vtable = guest::core::title::kRootVtable;
  c.owner = owner;
  c.value_groups_a_owner = context;
  c.handle_groups_a_owner = context;
  c.value_groups_b_owner = context;
  c.handle_groups_b_owner = context;
  c.elements_owner = context;
  c.save_list_selection = -1;
  c.result_selection = -1;
  c.marked_slot = -1;
}
GUEST_FUNCTION(0x82231E98, SessionSaveContextConstruct);

void SessionSaveContextDestroy(Guest& g, u32 context) {
  const u32 slots = context + offsetof(SessionSaveContext, slots);
  if (const u32 data = g.Read<u32>(slots); data != 0) {
    const u32 n = CountedArrayCount(g, data);
    for (u32 i = 0; i < n; ++i) Free(g, data + 4 * i);
  }
  Free(g, slots);
  Free(g, context + offsetof(SessionSaveContext, present));
  Free(g, context + offsetof(SessionSaveContext, results));
  DeleteOwned(g, context + offsetof(SessionSaveContext, elements));
  Free(g, context + offsetof(SessionSaveContext, save_list));
  Free(g, context + offsetof(SessionSaveContext, array44));
  DeleteOwned(g, context + offsetof(SessionSaveContext, handle_groups_b));
  DeleteOwned(g, context + offsetof(SessionSaveContext, value_groups_b));
  Free(g, context + offsetof(SessionSaveContext, array24));
  DeleteOwned(g, context + offsetof(SessionSaveContext, handle_groups_a));
  DeleteOwned(g, context + offsetof(SessionSaveContext, value_groups_a));
  g.Write<u32>(context, guest::core::title::kRootVtable);
}

u32 SessionSaveContextDeletingDestructor(Guest& g, u32 context, u32 flags) {
  SessionSaveContextDestroy(g, context);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, context);
  return context;
}

namespace {

// The world's refresh after an element's reset: the hook runs the world's
// float element with the title's default float as its value, the value every
// other float of that run has (the resets pass no float of their own).
void RefreshWorld(Guest& g, u32 context, u32 element) {
  g.Call(guest::script::tracks::routine::ApplyWorldFloatHook, context, element, g.Read<float>(guest::core::title::kFloatZero));
}

}  // namespace

// The pad user of the element's slot marks that user's byte; only the four
// pad users have one.
void ResetSaveElement(Guest& g, u32 element, u8 refresh) {
  const u32 context = WorldSaveDirectory(g);
  // The gameplay record pools (32 ramp channels, ten 80-byte records, four
  // view slots) back to their starting state.
  g.Call(guest::effects::routine::EndWorldEffects);
  // The saved global float starts from the handled-result constant.
  g.Write<float>(title::kSettingsLevel, g.Read<float>(guest::core::title::kFloatOne));
  const s32 user = static_cast<s32>(g.Call(guest::script::routine::GetCurrentSlotEntry, element));
  if (user >= 0 && static_cast<u32>(user) < kPadUsers) g.Write<u8>(title::kUserRecords + kPadUserStride * static_cast<u32>(user), 1);
  ClearSaveCounter(g);
  if (context != 0) {
    g.Call(guest::script::routine::FloatArrayListAssignFromMembers, element + offsetof(SaveDataElement, values_a),
           context + offsetof(SessionSaveContext, value_groups_a));
    lists::BuildNameTables(g, element + offsetof(SaveDataElement, names_a), context + offsetof(SessionSaveContext, handle_groups_a));
    g.Call(guest::script::routine::FloatArrayListAssignFromMembers, element + offsetof(SaveDataElement, values_b),
           context + offsetof(SessionSaveContext, value_groups_b));
    lists::BuildNameTables(g, element + offsetof(SaveDataElement, names_b), context + offsetof(SessionSaveContext, handle_groups_b));
  }
  if (refresh != 0) RefreshWorld(g, context, element);
  g.Write<u32>(element + offsetof(SaveDataElement, checksum), 0);
}

void ResetSaveElementLists(Guest& g, u32 element, u8 refresh) {
  const u32 context = WorldSaveDirectory(g);
  ClearSaveCounter(g);
  if (context != 0) {
    g.Call(guest::script::routine::FloatArrayListAssignFromMembers, element + offsetof(SaveDataElement, values_b),
           context + offsetof(SessionSaveContext, value_groups_b));
    lists::BuildNameTables(g, element + offsetof(SaveDataElement, names_b), context + offsetof(SessionSaveContext, handle_groups_b));
  }
  if (refresh != 0) RefreshWorld(g, context, element);
}

// ---------------------------------------------------------------------------
// Attach

namespace {

// The capacity object's two words whose sum is a slot buffer's size.
constexpr u32 kCapacityA = 108, kCapacityB = 112;
constexpr u32 kSaveListRecords = 3, kSaveRecordSize = 24;
constexpr u32 kDisplayTextUnits = 128;

// The two format texts of a new element's name and display texts (the
// position as their only value) have no known address: the position alone
// stands in, written on the caller's frame.
void WriteElementFormats(Guest& g, u32 narrow, u32 wide) {
  g.Write<u8>(narrow, '%');
  g.Write<u8>(narrow + 1, 'd');
  g.Write<u8>(narrow + 2, 0);
  g.Write<u16>(wide, '%');
  g.Write<u16>(wide + 2, 'd');
  g.Write<u16>(wide + 4, 0);
}

// A display text of 128 units formatted within its block (the general wide
// formatter's room of 4,096 units would let a long text, and its terminator,
// run past the element).
void FormatDisplayText(Guest& g, u32 text, u32 format, u32 list) {
  g.Call(guest::console::routine::FormatWideBounded, text, kDisplayTextUnits, format, 0u, list);
  g.Write<u16>(text + 2 * (kDisplayTextUnits - 1), 0);
}

// The save list made exactly three records: the first ones kept, new ones
// zero; an allocation that fails keeps the old list.
void MakeThreeSaveRecords(Guest& g, u32 context) {
  const u32 list = context + offsetof(SessionSaveContext, save_list);
  const u32 old = g.Read<u32>(list);
  const u32 count = CountedArrayCount(g, old);
  if (count == kSaveListRecords) return;
  const u32 fresh = g.Call(guest::core::routine::AllocateArray24, list, static_cast<s32>(kSaveListRecords));
  if (fresh == 0) return;
  for (u32 k = 0; k < kSaveListRecords; ++k) {
    const u32 to = fresh + kSaveRecordSize * k;
    if (k < count) {
      std::memmove(g.Host(to), g.Host(old + kSaveRecordSize * k), kSaveRecordSize);
    } else {
      std::memset(g.Host(to), 0, kSaveRecordSize);
    }
  }
  Free(g, list);
  g.Write<u32>(list, fresh);
}

}  // namespace

void SessionSaveContextAttach(Guest& g, u32 context, u32 creation_context) {
  GuestFrame frame(g, 32);
  const u32 zero = frame.Locals(), narrow = zero + 4, wide = zero + 8, list = zero + 16;
  g.Write<u32>(zero, 0);
  WriteElementFormats(g, narrow, wide);
  // Slot buffers at the current capacity, one present byte per slot.
  const u32 capacity = g.Read<u32>(guest::core::title::kMemoryConfig);
  const u32 size = g.Read<u32>(capacity + kCapacityA) + g.Read<u32>(capacity + kCapacityB);
  const u32 slots = g.Read<u32>(context + offsetof(SessionSaveContext, slots));
  const u32 slot_count = CountedArrayCount(g, slots);
  for (u32 i = 0; i < slot_count; ++i) g.Call(guest::render::routine::ByteArrayResize, slots + 4 * i, static_cast<s32>(size), zero);
  g.Call(guest::render::routine::ByteArrayResize, context + offsetof(SessionSaveContext, present), static_cast<s32>(slot_count), zero);
  MakeThreeSaveRecords(g, context);
  for (const size_t groups : {offsetof(SessionSaveContext, value_groups_a), offsetof(SessionSaveContext, handle_groups_a),
                              offsetof(SessionSaveContext, value_groups_b), offsetof(SessionSaveContext, handle_groups_b)}) {
    g.Call(guest::core::routine::CallSlot6OnElements, context + static_cast<u32>(groups), creation_context);
  }
  // Every position holds an element, reset and named after its position
  // (an empty position gets a new one). The count leaves out the array
  // word's two flag bits.
  const u32 elements = context + offsetof(SessionSaveContext, elements);
  for (u32 i = 0; i < CountedArrayCount(g, g.Read<u32>(elements)); ++i) {
    const u32 entry = g.Read<u32>(elements) + 4 * i;
    u32 element = g.Read<u32>(entry);
    if (element == 0) {
      // While the element's table is not known no element is made: the
      // position stays empty, as for a failed allocation.
      if (!guest::classes::MakesObjects(title::kSaveDataElementVtable, "SaveDataElement")) continue;
      const u32 allocator = g.Read<u32>(creation_context + 40);
      element = g.CallVirtual<u32>(allocator, 4, u32{sizeof(SaveDataElement)}, 4u, 0u, 0u);
      if (element == 0) continue;
      SaveDataElementStart(g, element, context);
      g.Write<u32>(entry, element);
    }
    ResetSaveElement(g, element, 0);
    const u32 position = i + 1;
    g.CallAt(AddressOf(guest::core::routine::ObjectNameFormat), element + offsetof(SaveDataElement, name), narrow, position);
    g.Write<u64>(list, position);
    FormatDisplayText(g, element + offsetof(SaveDataElement, first_text), wide, list);
    FormatDisplayText(g, element + offsetof(SaveDataElement, second_text), wide, list);
  }
}

// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(WriteElementFormats, "asked for by the save-data element classes' session save context (its attach); they give the two format texts (one for the element's name, one for its two display texts, the 1-based position their only value) and leave their addresses to the title image, so the position alone stands in; searched by name, by the attach's texts and by the number formats that the descriptions place (the id-pair format 0x82000CB8, the object name format 0x82000FAC, the session name format 0x8200A6DC): none is said to be either");

}  // namespace corvale::guest::script::save
