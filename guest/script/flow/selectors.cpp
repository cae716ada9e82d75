// Object selectors: where a script op finds the world object it acts on
// (the running frame's arguments or parameter record, the player slots, a
// stored handle, the current session), and the typed selector records.
#include "guest/core/objects.h"
#include "guest/kit/binding.h"
#include "guest/kit/references.h"
#include "guest/script/flow/flow.h"
#include "guest/script/flow/session.h"
#include "guest/script/model/model.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// The object of player slot `index`, or 0 without a slot table.
u32 PlayerSlotObject(Guest& g, u32 index) {
  const u32 table = g.Read<u32>(guest::core::title::kPlayerSlotTable);
  if (table == 0) return 0;
  return LiveObject(g, g.Read<u32>(table + kPlayerSlotRecordSize * index + offsetof(PlayerSlotRecord, handle)));
}

u32 CastToClass140(Guest& g, u32 object) { return g.Call(guest::script::routine::Class140DynamicCast, object); }

}  // namespace

// (selector, context) -> the object the kind names, before any modifier.
// Kinds 5-8 without a slot table give 0, as the float-indexed slot kinds do.
// Built into ResolveObjectSelector's call of it.
[[gnu::always_inline, gnu::used]] inline u32 ResolveObjectSelectorKind(Guest& g, u32 selector, u32) {
  const u32 kind = g.Read<u8>(selector + offsetof(ObjectSelector, kind));
  // A word of the running frame, or 0 without one: read only by the kinds
  // that name the frame's arguments or parameter record.
  const auto frame_word = [&g](u32 offset) {
    const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
    return frame != 0 ? g.Read<u32>(frame + offset) : 0;
  };
  switch (kind) {
    case 1:
    case 2:
    case 3:
    case 4: {
      const u32 arguments = frame_word(offsetof(EvaluationFrame, args));
      return arguments != 0 ? CastToClass140(g, g.Read<u32>(arguments + 4 * (kind - 1))) : 0;
    }
    case 5:
    case 6:
    case 7:
    case 8:
      return PlayerSlotObject(g, kind - 5);
    case 9:
      return LiveObject(g, g.Read<u32>(selector + offsetof(ObjectSelector, handle)));
    case 10:
    case 11:
    case 12: {
      const u32 params = frame_word(offsetof(EvaluationFrame, record));
      return params != 0 ? CastToClass140(g, g.Read<u32>(params + 44 + 4 * (kind - 10))) : 0;
    }
    case 16:
    case 17:
    case 18: {
      const u32 params = frame_word(offsetof(EvaluationFrame, record));
      return params != 0 ? CastToClass140(g, g.Read<u32>(params + 56 + 4 * (kind - 16))) : 0;
    }
    case 13:
    case 14:
    case 15:
    case 19:
    case 20: {
      const u32 word = kind <= 15 ? 24 + 4 * (kind - 13) : 36 + 4 * (kind - 19);
      const u32 params = frame_word(offsetof(EvaluationFrame, record));
      const s32 index = params != 0 ? SaturatingIndex(g.Read<float>(params + word)) : 0;
      if (index < 0 || index >= static_cast<s32>(kPlayerSlotCount)) return 0;
      return PlayerSlotObject(g, static_cast<u32>(index));
    }
    case 21: {
      const u32 session = g.Read<u32>(guest::core::title::kGlobalStateObject);
      return session != 0 ? LiveObject(g, g.Read<u32>(session + offsetof(Session, selected_handle))) : 0;
    }
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x82241370, ResolveObjectSelectorKind);

namespace {

// The selector's modifier steps (its bytes +1 and +2, each applied while
// the object is not 0) on the kind's object.
[[gnu::noinline]] u32 ApplySelectorSteps(Guest& g, u32 selector, u32 context, u32 object) {
  for (const u32 at : {offsetof(ObjectSelector, modifiers[0]), offsetof(ObjectSelector, modifiers[1])}) {
    const s8 step = static_cast<s8>(g.Read<u8>(selector + at));
    if (step != 0 && object != 0) {
      object = g.CallAt<u32>(AddressOf(guest::script::routine::ApplySelectorStep), selector,
                             static_cast<u32>(static_cast<s32>(step)), object, context);
    }
  }
  return object;
}

}  // namespace

// (selector, context) -> the kind's object after up to two modifier steps.
// Most selectors have no steps: both step bytes are tested at once, and only
// a selector with a step and an object to apply it to goes on to the steps.
u32 ResolveObjectSelector(Guest& g, u32 selector, u32 context) {
  // The kind's body is built in here while the call would run it.
  const u32 object =
      g.CallBody<&ResolveObjectSelectorKind>(guest::script::routine::ResolveObjectSelectorKind, selector, context);
  static_assert(offsetof(ObjectSelector, modifiers[1]) == offsetof(ObjectSelector, modifiers[0]) + 1);
  if (object == 0 || g.Read<u16>(selector + offsetof(ObjectSelector, modifiers[0])) == 0) return object;
  return ApplySelectorSteps(g, selector, context, object);
}
GUEST_FUNCTION(0x82241900, ResolveObjectSelector);

namespace {

// The context form: the group object named at +8 must be the context's
// group; then the id is looked up in the context's id table.
u32 ResolveInContext(Guest& g, u32 record, u32 context) {
  const u32 handle = g.Read<u32>(record + offsetof(SelectorAsRecord, group));
  if (handle == 0) return 0;
  const u32 group = LiveObject(g, handle);
  if (group == 0 || context == 0) return 0;
  const u32 context_group = LiveObject(g, g.Read<u32>(context + offsetof(SelectorContext, group_handle)));
  if (LiveObject(g, g.Read<u32>(group + offsetof(WorldObject, own_handle))) != context_group || context_group == 0) return 0;
  return g.Call(guest::script::routine::IdTableFind, context, g.Read<u32>(record + offsetof(SelectorAsRecord, id)));
}

u32 Class8CCAB06DAt4(Guest& g, u32 object) {
  return g.Call(guest::script::routine::Class8CCAB06DDynamicCast, g.Read<u32>(object + 4));
}

}  // namespace

// (record, context, wanted type, flag) -> the named object when it is of the
// wanted type, else 0. The flag does not change the result.
u32 ResolveSelectorAs(Guest& g, u32 record, u32 context, u32 type, u32) {
  const u32 kind = g.Read<u8>(record + offsetof(SelectorAsRecord, kind));
  const u32 sub = g.Read<u8>(record + offsetof(SelectorAsRecord, sub));
  u32 result = 0;
  if (kind == 7 && sub == 0) {
    result = ResolveInContext(g, record, context);
  } else {
    const u32 object = g.Call(guest::script::routine::ResolveElementRef, kind, 0u);
    const u32 typed = g.Call(guest::script::routine::Class7ABC85D2DynamicCast, object);
    result = typed != 0 ? Class8CCAB06DAt4(g, typed) : g.Call(guest::script::routine::BaseClassADynamicCast, object);
    switch (sub) {
      case 1:
        result = result != 0 ? g.Call(guest::script::routine::BaseClassADynamicCast, g.Read<u32>(result + 4)) : 0;
        break;
      case 2:
        return 0;
      case 3:
        if (result != 0) {
          const u32 inner = g.Read<u32>(result + 16);
          result = inner != 0 ? Class8CCAB06DAt4(g, inner) : 0;
        }
        break;
      case 4:
      case 5:
      case 6:
        result = result != 0 ? g.Read<u32>(result + 28 + 4 * (sub - 4)) : 0;
        break;
      default:
        break;
    }
  }
  if (result == 0) return 0;
  return (g.CallAt<u32>(core::address::kIsKindOf, result, type) & 0xFF) != 0 ? result : 0;
}
GUEST_FUNCTION(0x822419D0, ResolveSelectorAs);

}  // namespace corvale::guest::script::flow
