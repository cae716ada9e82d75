// The session's save context: construction, deletion and the resets of a
// save-data element from the context's value and handle groups.
#include "guest/script/save/session_save_context.h"

#include <cstring>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/kit/least_forms.h"
#include "guest/script/lists/array_lists.h"
#include "guest/script/routines.h"
#include "guest/script/save/save.h"
#include "guest/script/save/title_data.h"
#include "guest/script/tracks/keyed_entries.h"

namespace corvale::guest::script::save {

namespace {

constexpr u32 kSlotDelete = 9;
constexpr u32 kSaveCounter = 44;      // word of the first player record
constexpr u32 kRefreshElement = 548;  // the session's float element run after a slot change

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

// The reset of the gameplay record pools (three global record arrays) has
// no known guest address and is not translated yet: nothing is reset.
void ResetGameplayRecordPools(Guest&) {
  GUEST_LOG_ONCE(kWarning, "corvale: the gameplay record pools' reset is a least form; the pools are left as they are");
}

void ClearSaveCounter(Guest& g) {
  const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  if (table != 0) g.Write<u32>(table + kSaveCounter, 0);
}

// The session's refresh element, evaluated with a neutral argument block and
// a float parameter record of neutral values.
void RunRefreshElement(Guest& g, u32 session) {
  constexpr u32 kArgs = 0;
  constexpr u32 kZeroPair = 32;
  constexpr u32 kRecord = 48;
  constexpr u32 kRecordSize = 84;
  GuestFrame frame(g, kRecord + kRecordSize);
  const u32 locals = frame.Locals();
  std::memset(g.Host(locals), 0, kRecord + kRecordSize);
  g.Write<u8>(locals + kArgs + 24, 1);
  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  g.Call(guest::script::routine::FloatParamRecordInit, locals + kRecord, neutral, neutral, neutral, neutral, locals + kZeroPair,
         locals + kZeroPair);
  g.Call(guest::script::routine::EvaluateFloatElement, session + kRefreshElement, locals + kArgs, locals + kRecord);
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

void RefreshAfterSlotChange(Guest& g, u32 context, u32 element) {
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  if (session == 0 || context == 0) return;
  tracks::ResetIndexTableIfCurrent(g, context, element);
  RunRefreshElement(g, session);
}

// The pad user of the element's slot marks that user's byte; only the four
// pad users have one.
void ResetSaveElement(Guest& g, u32 element, u8 refresh) {
  const u32 context = WorldSaveDirectory(g);
  ResetGameplayRecordPools(g);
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
  if (refresh != 0) RefreshAfterSlotChange(g, context, element);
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
  if (refresh != 0) RefreshAfterSlotChange(g, context, element);
}


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(ResetGameplayRecordPools, "asked for by the session save context (guest/script/save); the gameplay record pools' reset is named without an address");

}  // namespace corvale::guest::script::save
