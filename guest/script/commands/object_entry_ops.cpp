// The object entry op (an entry of an object's entry array started from a
// class-776 resource, poked, given a channel value or asked its state) and the
// slot-value copy op (a value from one object's slot object, or a literal,
// into another's).
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/counted_array.h"
#include "guest/render/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;

// An entry's state word.
constexpr u32 kEntryState = 216;


// Entry `index` of the object's entry array, 0 outside it.
u32 EntryAt(Guest& g, u32 object, s32 index) {
  const u32 entries = g.Read<u32>(object + flow::kEntityEntries);
  if (index < 0 || static_cast<u32>(index) >= CountedArrayCount(g, entries)) return 0;
  return g.Read<u32>(entries + 4 * static_cast<u32>(index));
}

}  // namespace

// ObjectEntryOp: +12 mode, +16 object reference, +60 entry index; mode 0
// +64 the resource, +84 the start value, +96 the flag handed on; mode 2 +88
// the channel, +92 its value.
float ObjectEntryOpExecute(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + 16, 1u);
  if (object == 0) return K0(g);
  const s32 index = IntParam(g, op + 60);
  // An inactive object whose definition marks the entry is left alone.
  if ((g.Call(sr::IsObjectActive, object) & 0xFF) == 0 &&
      g.Call(sr::IsAttachmentFlagged, object, index))
    return K0(g);
  switch (g.Read<u32>(op + 12)) {
    case 0: {
      const u32 resource = g.Call(sr::OwnedRefGetAsClass776, op + 64, 1u);
      if (resource == 0) return K0(g);
      if ((g.Call(sr::IsGlobalStateFlagSetB) & 0xFF) != 0) g.Call(guest::render::routine::AverageMemberValue, resource);
      float start = FloatParam(g, op + 84);
      if (!(start > K0(g))) start = K0(g);  // a NaN too
      GuestFrame frame(g, 16);
      const u32 handle_word = frame.Locals();
      const u32 handle = g.Read<u32>(resource + 68);
      g.Write<u32>(handle_word, handle);
      // Eight words and the start value: one more argument than a typed
      // guest call passes, so the start value goes into f1 here.
      g.ctx.f[1] = static_cast<double>(start);
      g.CallAt(AddressOf(sr::ForwardToScene), object, static_cast<u32>(index), handle, 0u, 0u, 0u, handle_word,
               static_cast<u32>(g.Read<u8>(op + 96)));  // ForwardToSceneHelper
      return K0(g);
    }
    case 1:
      g.Call(guest::script::ops::routine::ResetSceneEntry, object, static_cast<u32>(index));  // EntryComponentCall
      return K0(g);
    case 2: {
      const u32 entry = EntryAt(g, object, index);
      if (entry == 0) return K0(g);
      const float value = FloatParam(g, op + 92);
      const s32 channel = IntParam(g, op + 88);
      g.Call(guest::render::routine::FlaggedEntrySetChannelTarget, entry, channel, value);  // SetEntryFloatSlot
      return K0(g);
    }
    case 3: {
      const u32 entry = EntryAt(g, object, index);
      if (entry == 0) return K0(g);
      const u32 state = g.Read<u32>(entry + kEntryState);
      if (state == 2) return K1(g);
      if (state == 0) return K0(g);
      return g.Read<float>(guest::core::title::kLevelStep);
    }
    default:
      return K0(g);
  }
}
GUEST_FUNCTION(0x82249F08, ObjectEntryOpExecute);

namespace {

// The slot object of an object whose current component exists, else 0.
u32 CheckedSlotObject(Guest& g, u32 object) {
  if (object == 0) return 0;
  const s8 current = g.Read<s8>(object + flow::kEntityCurrentComponent);
  const u32 components = g.Read<u32>(object + flow::kEntityComponents);
  if (current < 0 || static_cast<u32>(current) >= CountedArrayCount(g, components)) return 0;
  if (g.Read<u32>(components + 4 * static_cast<u32>(current)) == 0) return 0;
  return g.Call(guest::render::routine::GetSlotObject, object + flow::kEntityNode);
}

// The slot object's getters (slots 38 and 39) and setters (40 and 41): the
// second pair when the op's selector is 1.
constexpr u32 kSlotGet = 38;
constexpr u32 kSlotSet = 40;
u32 PairOffset(Guest& g, u32 op) { return g.Read<u32>(op + 20) == 1 ? 1 : 0; }

}  // namespace

// SlotValueCopyOp: +12 literal, +16 source switch (0 = the literal), +20
// selector, +24 destination reference, +68 source reference. A source read
// runs before the destination is checked.
float SlotValueCopyOpExecute(Guest& g, u32 op) {
  u32 value = g.Read<u32>(op + 12);
  if (g.Read<u32>(op + 16) != 0) {
    const u32 source = CheckedSlotObject(g, g.Call(sr::EvaluateObjectRef, op + 68, 1u));
    if (source == 0) return K0(g);
    value = g.CallVirtual<u32>(source, kSlotGet + PairOffset(g, op));
  }
  const u32 destination = CheckedSlotObject(g, g.Call(sr::EvaluateObjectRef, op + 24, 1u));
  if (destination == 0) return K0(g);
  g.CallVirtual<void>(destination, kSlotSet + PairOffset(g, op), value);
  return K1(g);
}
GUEST_FUNCTION(0x8224A3D0, SlotValueCopyOpExecute);

}  // namespace corvale::guest::script::commands
