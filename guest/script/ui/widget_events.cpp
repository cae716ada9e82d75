// Widget events: the seven raisers (current item changed, the two input
// events, event 23 with its observers, focus gained and lost, indexed
// events), with the focused element's claim on the input events, the
// widget's bindings, and the world's default handlers; and the upward
// dispatch of an event through a node's parents.
#include "guest/core/title_data.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/model/routines.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

namespace title = guest::core::title;

constexpr u32 kArgsSize = 32;  // a 28-byte event record
constexpr u32 kArgsSuccess = 24;
constexpr u32 kParamsSize = (sizeof(FloatParamRecord) + 15) & ~15u;
constexpr u32 kSlotHandleEvent = 19;
constexpr u32 kSlotClaimEvent20 = 25, kSlotClaimEvent21 = 26;
// The world's default handlers (28-byte element holders).
constexpr u32 kDefaultEvent23 = 212, kDefaultEvent28 = 240, kDefaultEvent20 = 268, kDefaultEvent21 = 296;
// Handler bits that suppress a default handler.
constexpr u32 kSuppress23 = 0x10, kSuppress20 = 0x20, kSuppress21 = 0x40, kSuppress28 = 0x80;
constexpr u32 kBlocksInput = 0x2, kBlocksDefault28 = 0x1 | 0x2;

// An event record and a parameter record with the key beside them, on the
// guest stack.
struct EventRecords {
  explicit EventRecords(Guest& g) : frame(g, kArgsSize + kParamsSize + 8 + 16) {
    args = frame.Locals();
    params = args + kArgsSize;
    key = params + kParamsSize;
    zeros = key + 8;
  }
  GuestFrame frame;
  u32 args, params, key, zeros;
};

void FillArgs(Guest& g, u32 at, u32 target, u32 a = 0, u32 b = 0) {
  for (u32 offset = 0; offset < kArgsSize; offset += 4) g.Write<u32>(at + offset, 0);
  g.Write<u32>(at, target);
  g.Write<u32>(at + 4, a);
  g.Write<u32>(at + 8, b);
  g.Write<u8>(at + kArgsSuccess, 1);
}

void FillParams(Guest& g, const EventRecords& r, float a, float b, float c, float d) {
  g.Write<u64>(r.zeros, 0);
  g.Write<u64>(r.zeros + 8, 0);
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(r.params), a, b, c, d, r.zeros, r.zeros + 8);
}

void FillNeutralParams(Guest& g, const EventRecords& r) {
  const float k = Neutral(g);
  FillParams(g, r, k, k, k, k);
}

u32 MakeKey(Guest& g, u32 key, u32 event) {
  return g.Call(guest::script::routine::AttachWorldPrimaryObject, key, g.Read<u32>(title::kCurrentSession), event);
}

// The bindings' answer counts as handled when it differs from the neutral
// value; a NaN differs.
bool Handled(Guest& g, float answer) { return answer != Neutral(g); }

// Runs the world's default handler at `holder_offset` with the given records.
void RunDefault(Guest& g, u32 holder_offset, u32 args, u32 params) {
  g.Call(guest::script::routine::EvaluateFloatElement, g.Read<u32>(title::kCurrentSession) + holder_offset, args, params);
}

// Events 20 and 21: blocked by the widget's flag 0x2, claimed first by the
// focused element, then the bindings, then the default handler.
void RaiseInputEvent(Guest& g, u32 w, u32 event, u32 claim_slot, u32 default_offset, u32 suppress) {
  if (HasBits(g, w + widget::kFlags, kBlocksInput)) return;
  EventRecords r(g);
  if (const u32 focused = g.Read<u32>(w + widget::kFocusedElement); focused != 0) {
    FillNeutralParams(g, r);
    if ((g.CallVirtual<u32>(focused, claim_slot, r.params) & 0xFF) != 0) return;
  }
  FillArgs(g, r.args, w);
  FillNeutralParams(g, r);
  const u32 key = MakeKey(g, r.key, event);
  if (Handled(g, g.Call(model::routine::ForEachTargetEntry, w, key, r.args, r.params))) return;
  const u32 h = HandlerOf(g, w);
  if (h == 0 || HasBits(g, h + handler::kFlags, suppress)) return;
  EventRecords fresh(g);
  FillArgs(g, fresh.args, w);
  FillNeutralParams(g, fresh);
  RunDefault(g, default_offset, fresh.args, fresh.params);
}

// Events 24 and 25: the bindings alone.
void RaiseBindingsOnly(Guest& g, u32 w, u32 event) {
  EventRecords r(g);
  FillArgs(g, r.args, w);
  FillNeutralParams(g, r);
  const u32 key = MakeKey(g, r.key, event);
  g.Call(model::routine::ForEachTargetEntry, w, key, r.args, r.params);
}

}  // namespace

void WidgetRaiseCurrentItemChanged(Guest& g, u32 w, u32 item, u32 old_item) {
  EventRecords r(g);
  FillArgs(g, r.args, w, item, old_item);
  FillNeutralParams(g, r);
  const u32 key = MakeKey(g, r.key, 28);
  if (Handled(g, g.Call(model::routine::ForEachTargetEntry, w, key, r.args, r.params))) return;
  const u32 h = HandlerOf(g, w);
  if (h == 0 || HasBits(g, h + handler::kFlags, kSuppress28) || HasBits(g, w + widget::kFlags, kBlocksDefault28)) return;
  FillNeutralParams(g, r);
  RunDefault(g, kDefaultEvent28, r.args, r.params);
}
GUEST_FUNCTION(0x8220A978, WidgetRaiseCurrentItemChanged);

void WidgetRaiseEvent20(Guest& g, u32 w) { RaiseInputEvent(g, w, 20, kSlotClaimEvent20, kDefaultEvent20, kSuppress20); }
GUEST_FUNCTION(0x8220AEC8, WidgetRaiseEvent20);

void WidgetRaiseEvent21(Guest& g, u32 w) { RaiseInputEvent(g, w, 21, kSlotClaimEvent21, kDefaultEvent21, kSuppress21); }
GUEST_FUNCTION(0x8220B0B0, WidgetRaiseEvent21);

void WidgetRaiseEvent23(Guest& g, u32 w, u32 args, u32 params) {
  // The observers are detached before anything runs: each hears of the
  // event once.
  const u32 first = g.Read<u32>(w + widget::kObserverA), second = g.Read<u32>(w + widget::kObserverB);
  g.Write<u32>(w + widget::kObserverA, 0);
  g.Write<u32>(w + widget::kObserverB, 0);
  g.Call(guest::script::routine::SetFlagBit1AndNotify, w + widget::kRoot, u8{0});
  GuestFrame frame(g, 8);
  const u32 key = MakeKey(g, frame.Locals(), 23);
  const bool handled = Handled(g, g.Call(model::routine::ForEachTargetEntry, w, key, args, params));
  for (const u32 observer : {first, second}) {
    if (observer != 0) g.Call(elements::routine::DispatchByKeyPair, observer, key, args, params);
  }
  if (handled) return;
  const u32 h = HandlerOf(g, w);
  if (h == 0 || HasBits(g, h + handler::kFlags, kSuppress23)) return;
  RunDefault(g, kDefaultEvent23, args, params);
}
GUEST_FUNCTION(0x8220B3E0, WidgetRaiseEvent23);

void WidgetRaiseFocusGained(Guest& g, u32 w) { RaiseBindingsOnly(g, w, 24); }
GUEST_FUNCTION(0x8220B500, WidgetRaiseFocusGained);

void WidgetRaiseFocusLost(Guest& g, u32 w) { RaiseBindingsOnly(g, w, 25); }
GUEST_FUNCTION(0x8220B5A0, WidgetRaiseFocusLost);

void WidgetRaiseIndexedEvent(Guest& g, u32 w, s32 index, u32 event, u32 target, u8 mode) {
  const u32 entry = index < 0 ? w + widget::kDefaultEntry
                              : w + widget::kIndexedEntries + widget::kEntrySize * static_cast<u32>(index);
  EventRecords r(g);
  FillParams(g, r, g.Read<float>(entry + widget::kEntryFirstValue), g.Read<float>(entry + widget::kEntrySecondValue),
             static_cast<float>(index), Neutral(g));
  const u32 key = MakeKey(g, r.key, event);
  if (target == 0) {
    FillArgs(g, r.args, w);
    g.Call(model::routine::ForEachTargetEntry, w, key, r.args, r.params);
  } else if (mode == 0) {
    FillArgs(g, r.args, target);
    g.CallVirtual(target, kSlotHandleEvent, key, r.args, r.params);
  } else {
    FillArgs(g, r.args, target);
    g.Call(routine::WidgetDispatchUpward, target, key, r.args, r.params);
  }
}
GUEST_FUNCTION(0x8220B298, WidgetRaiseIndexedEvent);

float WidgetDispatchUpward(Guest& g, u32 node, u32 key, u32 args, u32 params) {
  float answer = g.CallVirtual<float>(node, kSlotHandleEvent, key, args, params);
  while (answer == Neutral(g)) {
    const u32 parent = g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(node + element::kParent));
    if (parent == 0) {
      // At the top the event goes to the bindings of the node's holder.
      const u32 holder = g.Read<u32>(node + 16);
      if (holder == 0) return Neutral(g);
      g.Write<u32>(args, holder);
      return g.Call(model::routine::ForEachTargetEntry, holder, key, args, params);
    }
    node = parent;
    g.Write<u32>(args, node);
    answer = g.CallVirtual<float>(node, kSlotHandleEvent, key, args, params);
  }
  return answer;
}
GUEST_FUNCTION(0x821D5BE0, WidgetDispatchUpward);

}  // namespace corvale::guest::script::ui
