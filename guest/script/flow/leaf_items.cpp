// The leaf item search over a holder's item groups and the selection of a
// world entity's children.
#include <cstddef>

#include "guest/core/memory.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/handles.h"
#include "guest/script/classes/unaddressed_class_routines.h"
#include "guest/script/flow/script_events.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/keys/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace sr = ::corvale::guest::script::routine;

constexpr u32 kGroupItems = 116;     // counted array of item handles
constexpr u32 kGroupElement = 100;   // a Class718's float element slot
constexpr u32 kChildDescriptor = 8;  // a child's descriptor, whose +22 s16 is its index
constexpr u32 kDescriptorIndex = 22;
constexpr u32 kSelectEvent = 14;
constexpr u32 kArgsSize = 28;

// These two are shared by the nested calls of one search: the first counts the calls entered and
// so picks the group, the second counts the leaf items passed. Both are 0 between searches because
// the outermost call clears them, and each thread has its own pair.
thread_local u32 leaf_search_calls = 0, leaf_search_count = 0;

// Event arguments {object, second, four 0 words, u8 1} and a default float
// record in the frame at `at` (28 + 84 + 16 bytes).
struct EventRecords {
  static constexpr u32 kSize = kArgsSize + 4 + sizeof(FloatParamRecord) + 16;
  u32 args, params;
  // The float record starts at at + 32, and the 16 zero bytes behind it serve as both of the init
  // routine's last two arguments. Everything lives in the caller's frame and ends with it.
  EventRecords(Guest& g, u32 at, u32 object, u32 second) : args(at), params(at + kArgsSize + 4) {
    for (u32 i = 0; i < kArgsSize; i += 4) g.Write<u32>(args + i, 0);
    g.Write<u32>(args, object);
    g.Write<u32>(args + 4, second);
    g.Write<u8>(args + 24, 1);
    const u32 zero = params + sizeof(FloatParamRecord);
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(zero + i, 0);
    const float standard = g.Read<float>(guest::core::title::kFloatZero);
    g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(params), standard, standard, standard, standard, zero, zero);
  }
};

}  // namespace

u32 LeafSearchCallIndex() { return leaf_search_calls; }
u32 LeafSearchCount() { return leaf_search_count; }

// The stored position counts from 1 and the search from 0, so position 3 asks for leaf 2. A
// position or running value that is not positive gives 0.
u32 FindSelectedLeafItem(Guest& g, u32 holder) {
  const u32 record = g.Read<u32>(holder + offsetof(SlotListOwner, slot_list));
  if (record == 0) return 0;
  const s16 position = g.At(Ptr<SlotList>(record)).position;
  if (position <= 0 || g.At(Ptr<SlotList>(record)).running <= 0) return 0;
  GuestFrame frame(g, 8);
  // The search writes this word only on a match and takes a nonzero word as found, so it has to
  // start at 0.
  g.Write<u32>(frame.Locals(), 0);
  FindNthLeafItem(g, holder, position - 1, frame.Locals(), 0);
  return g.Read<u32>(frame.Locals());
}
GUEST_FUNCTION(0x8222DD78, FindSelectedLeafItem);

// Walks depth first. With group 0 holding leaf, group, leaf and group 1 holding two leaves,
// position 2 is the second leaf of group 1: the first leaf counts as 0 and the nested call counts
// 1 and 2.
void FindNthLeafItem(Guest& g, u32 holder, s32 position, u32 out, u8 evaluate_groups) {
  const u32 k = leaf_search_calls;
  const bool outermost = k == 0;
  leaf_search_calls = k + 1;
  // Each call takes the next group of the record: past the last one there is
  // none, so groups that hold each other end there.
  const u32 record = g.Read<u32>(holder + offsetof(SlotListOwner, slot_list));
  const u32 group = record != 0 && k < kLeafSearchGroups ? handles::Resolve(g, g.At(Ptr<SlotList>(record)).groups[k]) : 0;
  const auto items = [&] { return g.Read<u32>(group + kGroupItems); };
  for (u32 i = 0; group != 0 && i < CountedArrayCount(g, items()); ++i) {
    const u32 item = handles::Resolve(g, g.Read<u32>(items() + 4 * i));
    if (item == 0) continue;
    if ((g.Call(guest::core::routine::IsKindOf, item, g.Call(guest::script::keys::routine::Class717GetType)) & 0xFF) != 0) {
      const u32 c = leaf_search_count++;
      if (static_cast<s32>(c) == position) {
        g.Write<u32>(out, g.Call(sr::Class717DynamicCast, item));
        break;
      }
      continue;
    }
    // An item that is no leaf leads to a call on the same holder; the raised call index, not the
    // item, makes that call read the next entry of groups.
    FindNthLeafItem(g, holder, position, out, evaluate_groups);
    if (g.Read<u32>(out) != 0) break;
    // Here exactly position leaves have been passed without a match, so the next leaf met would be
    // the one sought.
    if (evaluate_groups != 0 && static_cast<s32>(leaf_search_count) == position) {
      const u32 list = g.Call(sr::Class718DynamicCast, item);
      const u32 selected = g.Call(sr::ResolveSelectedSlotObject, holder);
      GuestFrame frame(g, EventRecords::kSize);
      const EventRecords records(g, frame.Locals(), holder, selected);
      if (list != 0) g.Call(sr::EvaluateFloatElement, list + kGroupElement, records.args, records.params);
    }
  }
  // A nested call must leave the counters alone, or the calls after it would start again at group
  // 0 and leaf 0.
  if (outermost) {
    leaf_search_calls = 0;
    leaf_search_count = 0;
  }
}

void WorldEntitySelectChild(Guest& g, u32 entity, s32 n) {
  GuestFrame frame(g, EventRecords::kSize + 8);
  const u32 key = frame.Locals() + EventRecords::kSize;
  // Zero addresses the entity itself; its key goes into the 8 bytes kept behind the event records.
  if (n == 0) {
    const EventRecords records(g, frame.Locals(), entity, 0);
    g.Call(sr::AttachWorldPrimaryObject, key, g.Read<u32>(guest::core::title::kGameObject), kSelectEvent);
    g.Call(sr::ResolveHandleAt88, entity, u8{1}, key, records.args, records.params);
    return;
  }
  // Every child with the index is sent the event.
  const auto children = [&] { return g.Read<u32>(entity + offsetof(WorldObject, elements)); };
  for (u32 i = 0; i < CountedArrayWord(g, children()); ++i) {
    const u32 child = classes::Class263DynamicCast(g, g.Read<u32>(children() + 4 * i));
    if (child == 0) continue;
    const u32 descriptor = g.Read<u32>(child + kChildDescriptor);
    // n counts from 1 and the stored index from 0, so n = 3 matches index 2. The 64-bit
    // subtraction keeps the lowest s32 from wrapping.
    if (descriptor == 0 || g.Read<s16>(descriptor + kDescriptorIndex) != static_cast<s64>(n) - 1) continue;
    // The records are built again for each match, so nothing a receiver writes into them reaches
    // the next child.
    const EventRecords records(g, frame.Locals(), entity, 0);
    SendElementEvent(g, child, kSelectEvent, records.args, records.params);
  }
}

void SelectChildOfOwner(Guest& g, u32 object, s32 n) {
  if (const u32 owner = g.Call(sr::Class140DynamicCast, g.Read<u32>(object + 4))) WorldEntitySelectChild(g, owner, n);
}

}  // namespace corvale::guest::script::flow
