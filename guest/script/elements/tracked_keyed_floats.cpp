// Keyed float evaluation of BaseClassA objects: their entries first, then
// the target query of their slot-table object; the climb up the owner chain;
// the refresh against the world's primary object. The target query is
// re-entrant: it keeps a nesting depth and the outermost evaluation's
// scratch record, and restores the caller's success byte on the way out.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/model/model.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;
using guest::core::HandleRef;

// TargetQuery: the switch slot of the slot-table object, seen from its
// evaluation. Its entry id is the slot's current source key, its finishing
// word the pending key and its scratch word the slot's parameter block.
constexpr u32 kQueryTarget = 0, kQueryDepth = 5, kQueryEntryId = 8, kQueryFinish = 12, kQueryScratch = 16;
// Evaluation record: the starting object and the success byte.
constexpr u32 kRecordObject = 0, kRecordSuccess = 24, kRecordSize = 28;
// BaseClassA and its entry-list object.
constexpr u32 kOwner = 4, kEntryList = 12, kSlotTable = 16, kFlags = 24;
constexpr u32 kListEntries = 72, kListObject = 48, kListWord = 56;
constexpr u32 kEntryKey = 8;
// The slot-table object's target query, and a target's entries.
constexpr u32 kSlotTableQuery = 444, kTargetEntries = 96, kTargetEntryId = 52;
constexpr u32 kSlotEvaluate = 19, kSlotRefreshChild = 23;

// Nested evaluations deeper than this are refused; walks longer than this
// are cut (both logged).
constexpr u32 kMaxQueryDepth = 64;
constexpr u32 kMaxWalkSteps = 30000;

// The scratch record that each evaluation keeps on its frame: a parameter
// block (the 28-byte data and a FloatParamRecord at +28, as
// InitContextWithParams sets it up) with the room at +112 for the 64-byte
// matrix that a source switch asked for while it runs copies into it.
constexpr u32 kScratchSize = 112 + 64;

float Neutral(Guest& g) { return g.Read<float>(title::kFloatZero); }

bool SameKey(Guest& g, u32 a, u32 b) { return g.Read<u32>(a) == g.Read<u32>(b) && g.Read<u32>(a + 4) == g.Read<u32>(b + 4); }

// Fills a fresh evaluation record: the object, five zero words, success 1.
void StartRecord(Guest& g, u32 record, u32 object) {
  g.Write<u32>(record + kRecordObject, object);
  for (u32 at = 4; at < kRecordSuccess; at += 4) g.Write<u32>(record + at, 0);
  g.Write<u32>(record + kRecordSuccess, 0);
  g.Write<u8>(record + kRecordSuccess, 1);
}

}  // namespace

u32 FindTargetEntryById(Guest& g, u32 target, u32 id, u32) {
  const u32 entries = g.Read<u32>(target + kTargetEntries);
  for (u32 i = 0; i < CountedArrayCount(g, entries); ++i) {
    const u32 entry = g.Read<u32>(entries + 4 * i);
    if (entry != 0 && g.Read<u32>(entry + kTargetEntryId) == id) return entry;
  }
  return 0;
}

float TargetQueryEvaluateFloat(Guest& g, u32 query, u32 pair, u32 key, u32 record, u32 argument) {
  const float neutral = Neutral(g);
  if (g.Read<u32>(title::kScriptRunMode) != 1) return neutral;
  const u32 target = guest::core::ResolveHandle(g, g.Read<u32>(query + kQueryTarget));
  if (target == 0) return neutral;
  // The depth byte would wrap at 256 and the guest stack would not last:
  // an evaluation nested this deep answers the neutral float.
  if (g.Read<u8>(query + kQueryDepth) >= kMaxQueryDepth) {
    GUEST_LOG_ONCE(kWarning, "corvale: target query evaluations nested deeper than {} answer the neutral float",
                   kMaxQueryDepth);
    return neutral;
  }
  GuestFrame frame(g, 512 + kScratchSize + 16);
  const u32 path = frame.Locals(), scratch = path + 512, result = scratch + kScratchSize;
  if (g.Call(guest::core::routine::HandleRefHasPart, Ptr<HandleRef>(key), 0) == 0) {
    g.Write<u8>(path, 0);
    g.Call(guest::render::routine::DescribeObjectPath, key, path, u8{0}, u8{1});
    return neutral;
  }
  // The comparison keys of the world's primary object (the world argument
  // is not read: the primary object comes from the game object).
  const u32 world = g.Read<u32>(title::kGameObject);
  GuestFrame keys(g, 16);
  g.Call(guest::script::routine::AttachWorldPrimaryObject, keys.Locals(), world, 0u);
  g.Call(guest::script::routine::AttachWorldPrimaryObject, keys.Locals() + 8, world, 1u);
  const u32 entry = FindTargetEntryById(g, target, g.Read<u32>(query + kQueryEntryId), 0);
  if (entry == 0) return neutral;

  const u8 saved_success = g.Read<u8>(record + kRecordSuccess);
  g.Call(guest::script::routine::InitContextWithParams, scratch);
  if (g.Read<u32>(query + kQueryScratch) == 0) {
    g.Write<u32>(query + kQueryScratch, scratch);
    g.Write<u32>(scratch, g.Read<u32>(record + kRecordObject));
  }
  g.Write<float>(result, neutral);
  g.Write<u8>(query + kQueryDepth, static_cast<u8>(g.Read<u8>(query + kQueryDepth) + 1));

  const bool live_pair = guest::core::ResolveHandle(g, g.Read<u32>(pair)) != 0;
  // The entry is the target's source set under the query's key; the
  // target itself is a keyed source host.
  namespace sr = guest::script::routine;
  u32 success = live_pair ? g.Call(sr::KeyedSourceSetDispatchGroups, entry, pair, key, record, argument, result)
                          : g.Call(sr::KeyedSourceSetDispatchEntries, entry, key, record, argument, result);
  g.Write<u8>(record + kRecordSuccess, static_cast<u8>(success));
  if ((success & 0xFF) == 0 && !SameKey(g, key, keys.Locals()) && !SameKey(g, key, keys.Locals() + 8)) {
    success = live_pair ? g.Call(sr::KeyedSourceHostDispatchGroups, target, pair, key, record, argument, result)
                        : g.Call(sr::KeyedSourceHostDispatchEntries, target, key, record, argument, result);
    g.Write<u8>(record + kRecordSuccess, static_cast<u8>(success));
  }
  if (g.Read<u8>(query + kQueryDepth) == 1) {
    // A source switch asked for while it ran is applied now.
    if (g.Read<u32>(query + kQueryFinish) != 0) g.Call(sr::SwitchSlotApplyPending, query, record, argument);
    g.Write<u32>(query + kQueryScratch, 0);
  }
  g.Write<u8>(record + kRecordSuccess, saved_success);
  g.Write<u8>(query + kQueryDepth, static_cast<u8>(g.Read<u8>(query + kQueryDepth) - 1));
  return g.Read<float>(result);
}
GUEST_FUNCTION(0x821D43F8, TargetQueryEvaluateFloat);

float BaseClassAEvaluateKeyedFloat(Guest& g, u32 object, u32 key, u32 record, u32 argument) {
  const u32 list = g.Read<u32>(object + kEntryList), slot_table = g.Read<u32>(object + kSlotTable);
  if (list == 0 || slot_table == 0) return Neutral(g);
  const u8 saved_success = g.Read<u8>(record + kRecordSuccess);
  GuestFrame frame(g, 16);
  const u32 result = frame.Locals(), pair = frame.Locals() + 8;
  g.Write<float>(result, Neutral(g));
  const u32 entries = g.Read<u32>(list + kListEntries);
  for (u32 i = 0; i < CountedArrayCount(g, entries); ++i) {
    const u32 entry = g.Read<u32>(entries + 4 * i);
    if (entry == 0 || !SameKey(g, entry + kEntryKey, key)) continue;
    if ((g.Call(guest::script::routine::EvaluateFloatSource, entry, record, argument, result) & 0xFF) != 0) {
      g.Write<u8>(record + kRecordSuccess, saved_success);
      return g.Read<float>(result);
    }
  }
  g.Write<u8>(record + kRecordSuccess, saved_success);
  const u32 query = slot_table + kSlotTableQuery;
  if (guest::core::ResolveHandle(g, g.Read<u32>(query + kQueryTarget)) == 0) return g.Read<float>(result);
  const u32 list_object = g.Read<u32>(list + kListObject);
  g.Write<u32>(pair, list_object != 0 ? g.Read<u32>(list_object + 68) : 0);
  g.Write<u32>(pair + 4, g.Read<u32>(list + kListWord));
  const float value = g.Call(guest::script::routine::TargetQueryEvaluateFloat, query, pair, key, record, argument);
  g.Write<u8>(record + kRecordSuccess, saved_success);
  return value;
}
// The element base's event handler (slot 19 of the base): the refresh, the
// activation, the focus change and the subtree walk call it past the
// object's own slot 19 when their flags ask for the base.
GUEST_FUNCTION(0x821D5A48, BaseClassAEvaluateKeyedFloat);

float BaseClassAEvaluateUpChain(Guest& g, u32 object, u32 key, u32 record, u32 argument) {
  const float neutral = Neutral(g);
  float result = g.CallVirtual<float>(object, kSlotEvaluate, key, record, argument);
  for (u32 steps = 0; result == neutral; ++steps) {
    if (steps == kMaxWalkSteps) {
      GUEST_LOG_ONCE(kWarning, "corvale: an element's owner chain does not end within {} steps; its evaluation stops",
                     kMaxWalkSteps);
      break;
    }
    if (const u32 owner = g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(object + kOwner))) {
      g.Write<u32>(record + kRecordObject, owner);
      object = owner;
      result = g.CallVirtual<float>(object, kSlotEvaluate, key, record, argument);
    } else if (const u32 slot_table = g.Read<u32>(object + kSlotTable)) {
      g.Write<u32>(record + kRecordObject, slot_table);
      return g.Call(model::routine::ForEachTargetEntry, slot_table, key, record, argument);
    } else {
      break;
    }
  }
  return result;
}

float SlotTableObjectEvaluateWithInteger(Guest& g, u32 object, u32, s32 value, u32 key) {
  GuestFrame frame(g, 32 + sizeof(FloatParamRecord) + 8);
  const u32 record = frame.Locals(), params = record + 32, empty = params + sizeof(FloatParamRecord);
  StartRecord(g, record, object);
  const float unset = Neutral(g);
  g.Write<u64>(empty, 0);
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(params), static_cast<float>(value), unset,
         unset, unset, empty, empty);
  return g.Call(model::routine::ForEachTargetEntry, object, key, record, params);
}

u32 BaseClassARefresh(Guest& g, u32 object, u32 first, u32 second, u32 flags) {
  GuestFrame frame(g, 32 + 8);
  const u32 record = frame.Locals(), key = record + 32;
  StartRecord(g, record, object);
  g.Call(guest::script::routine::AttachWorldPrimaryObject, key, g.Read<u32>(title::kGameObject), 26u);
  if ((flags & 2) == 0) {
    g.CallVirtual<float>(object, kSlotEvaluate, key, record, second);
  } else {
    g.Call(guest::script::routine::BaseClassAEvaluateKeyedFloat, object, key, record, second);
  }
  if ((flags & 1) != 0 || (g.Read<u32>(object + kFlags) & 1) == 0) return 1;
  ForEachBaseClassAChild(g, object, [&](u32 child) { g.CallVirtual(child, kSlotRefreshChild, first, second, 0u); });
  return 1;
}


}  // namespace corvale::guest::script::elements
