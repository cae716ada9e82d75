// Entry references, the indexed-item methods over the item list, the entry
// pruning, the typed gets of Class155 and Class69, and the evaluators and
// queries over operand records.
#include "guest/script/model/entry_references.h"

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/render/render_classes.h"
#include "guest/render/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/nodes/operand_values.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/tracks/routines.h"

namespace corvale::guest::script {

namespace {

namespace cr = ::corvale::guest::core::routine;
namespace sr = ::corvale::guest::script::routine;

// The entry table of an object that entry keys name: +88, each entry's key
// at its +32 (a Class135's owner keeps it so).
constexpr u32 kEntryTable = 88, kEntryKey = 32, kEntryOwner = 4, kEntryText = 24;
constexpr u32 kFrameArguments = 12, kFrameParameters = 16;
constexpr u8 kModeFirst = 1, kModeLast = 2;
// The item list's item objects and the slots the indexed methods call.
constexpr u32 kItems = 92;
constexpr u32 kSlotSetItemValue = 18, kSlotGetItemFloat = 22, kSlotSetItemFloat = 17;
constexpr u32 kTrackKeys = 88;  // of a Class13 track: its keyed float track
constexpr u32 kTargetHandle = 192, kEntries = 196;

float DefaultFloat(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

bool Owned(u32 element) { return element != 0 && (element & 1) == 0; }

// An owned element's float, else the default float.
float ElementFloat(Guest& g, u32 element) {
  const float value = Owned(element) ? g.CallVirtual<float>(element, kSlotEvaluate) : DefaultFloat(g);
  EnterScalarFloatMode(g.ctx);
  return value;
}

s32 ElementIndex(Guest& g, u32 element) { return nodes::operands::ToIntSaturating(ElementFloat(g, element)); }

float FromInt(Guest& g, s32 value) {
  EnterScalarFloatMode(g.ctx);
  return static_cast<float>(value);
}

u32 Class284Cast(Guest& g, u32 object) {
  return guest::classes::DynamicCast<AddressOf(sr::Class284GetType)>(g, object);
}

// The word at `at` of the frame block at `block` of the current frame, or 0
// without a frame or block.
u32 FrameWord(Guest& g, u32 block, u32 at) {
  const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  if (frame == 0) return 0;
  const u32 words = g.Read<u32>(frame + block);
  return words != 0 ? g.Read<u32>(words + at) : 0;
}

// The item that the op's located item index names in the list's items, or 0
// when the index lies outside them or names no item; the position goes to
// `position`.
u32 LocatedItem(Guest& g, u32 op, u32& position) {
  GuestFrame frame(g, 8);
  const u32 out = frame.Locals();
  const u32 list = g.Call(guest::script::tracks::routine::LocateIndexedEntry, op, out, out + 4);
  if (list == 0) return 0;
  position = g.Read<u32>(out);
  const u32 item = g.Read<u32>(out + 4);
  const u32 items = g.Read<u32>(list + kItems);
  return item < CountedArrayCount(g, items) ? g.Read<u32>(items + 4 * item) : 0;
}

u32 GetAs(Guest& g, u32 record, u32 frame, u32 type) {
  const u32 element = g.Read<u32>(record + 8);
  if (Owned(element)) return g.CallVirtual<u32>(element, kSlotEvaluate, frame, type);
  return g.Call(sr::ResolveRefAsType, g.Read<u32>(record + 12), g.Read<u32>(record + 16), type);
}

}  // namespace

// A least form of the unary elements' key maker, as its callers take it.
void MakeEntryKey(Guest& g, u32 out, u32 object, s32 index) {
  u32 handle = 0, key = 0;
  if (object != 0) {
    const u32 entries = g.Read<u32>(object + kEntryTable);
    const u32 entry = index >= 0 && static_cast<u32>(index) < CountedArrayCount(g, entries)
                          ? g.Read<u32>(entries + 4 * static_cast<u32>(index))
                          : 0;
    if (entry != 0) {
      handle = g.At<core::ManagedObject>(object).handle;
      key = g.Read<u32>(entry + kEntryKey);
    }
  }
  g.Write<u32>(out, handle);
  g.Write<u32>(out + 4, key);
}

// The second argument is the index offset that the key's lookup takes (the
// Class284 entry query passes its evaluated index there); the flag is not
// read. An index mode of 2 on an object without entries names no entry.
u32 ResolveEntryRef(Guest& g, u32 reference, s32 offset, u32) {
  GuestFrame frame(g, 8);
  const u32 key = frame.Locals();
  g.Write<u32>(key, 0);
  g.Write<u32>(key + 4, 0);
  const u8 kind = g.Read<u8>(reference);
  u32 object = 0;
  if (kind >= 1 && kind <= 4) {
    object = FrameWord(g, kFrameArguments, 4 * (kind - 1u));
  } else if (kind == 5 || kind == 6 || (kind >= 8 && kind <= 11)) {
    object = FrameWord(g, kFrameParameters, 44 + 4 * (kind - (kind < 8 ? 5u : 6u)));
  } else if (kind == 7) {
    g.Write<u32>(key, g.Read<u32>(reference + 4));
    g.Write<u32>(key + 4, g.Read<u32>(reference + 8));
  }
  if (object != 0) {
    if (const u32 entry = g.Call(guest::script::classes::routine::Class135DynamicCast, object)) {
      MakeEntryKey(g, key, g.Read<u32>(object + kEntryOwner), static_cast<s32>(g.Read<u32>(entry + kEntryKey) & 0xFFFF));
    } else if (Class284Cast(g, object) != 0) {
      g.Write<u32>(key, g.At<core::ManagedObject>(object).handle);
    }
  }
  if (const u32 target = core::ResolveHandle(g, g.Read<u32>(key))) {
    const u8 mode = g.Read<u8>(reference + 1);
    if (mode == kModeFirst) {
      MakeEntryKey(g, key, target, 0);
    } else if (mode == kModeLast) {
      MakeEntryKey(g, key, target, static_cast<s32>(CountedArrayWord(g, g.Read<u32>(target + kEntryTable))) - 1);
    }
  }
  return g.Call(sr::ObjectHandleTableResolveTyped, Ptr<core::HandleRef>(key), offset);
}

void SetIndexedEntryValue(Guest& g, u32 op, u32 value) {
  u32 position = 0;
  if (const u32 item = LocatedItem(g, op, position)) g.CallVirtual(item, kSlotSetItemValue, position, value, 1u);
}

// The owner is a command handler (Class6111CCDB: its target handle and owned
// entries follow the handler base), and this is its set-up (slot 6, called
// with (argument, 1) by its parent's set-up): the refresh before the prune is
// the handler base's own set-up, which resolves the bindings again and sets
// up the children. An element that the removal leaves in place ends the walk
// (logged), which would otherwise not end.
void PruneEntries(Guest& g, u32 owner, u32 argument, u8 refresh) {
  if (refresh != 0) g.Call(guest::script::elements::routine::Class132SetupTree, owner, argument);
  const Ptr<core::OwnedPtrArray> entries(owner + kEntries);
  const u32 target = core::ResolveHandle(g, g.Read<u32>(owner + kTargetHandle));
  if (target == 0) {
    g.Call(cr::ResizeOwnedPtrArray, entries, 0u);
    return;
  }
  for (u32 i = 0;;) {
    const u32 data = g[entries].data;
    const u32 count = CountedArrayCount(g, data);
    if (i >= count) return;
    const u32 entry = g.Read<u32>(data + 4 * i);
    if (entry != 0 && g.Call(sr::HasEntryWithKeyPair, target, entry + 8) != 0) {
      ++i;
      continue;
    }
    g.Call(cr::RemoveOwnedPtrAt, entries, i);
    if (CountedArrayCount(g, g[entries].data) >= count) {
      GUEST_LOG_ONCE(kWarning, "corvale: an entry of {:08X} stayed in its array when it was removed; the pruning stops", owner);
      return;
    }
  }
}

u32 ElementRefGetAsClass155(Guest& g, u32 record, u32 frame) { return GetAs(g, record, frame, g.Call(sr::Class155GetType)); }
u32 ElementRefGetAsClass69(Guest& g, u32 record, u32 frame) { return GetAs(g, record, frame, g.Call(render::routine::Class69GetType)); }

float EvaluateFloatTrackElement(Guest& g, u32 object, u32) {
  const u32 track = g.Call(sr::RunChildElement, object + 8, g.Call(guest::render::routine::Class13GetType), 1u);
  if (track == 0) return DefaultFloat(g);
  const float t = ElementFloat(g, g.Read<u32>(object + 28));
  return g.Call(guest::effects::routine::FloatTrackEvaluate, track + kTrackKeys, t);
}

float GetIndexedItemFloat(Guest& g, u32 object, u32) {
  u32 word = 0;
  const u32 item = LocatedItem(g, object, word);
  return item != 0 ? g.CallVirtual<float>(item, kSlotGetItemFloat, word) : DefaultFloat(g);
}

void SetIndexedItemFloat(Guest& g, u32 object, u32, float value) {
  u32 word = 0;
  if (const u32 item = LocatedItem(g, object, word)) g.CallVirtual(item, kSlotSetItemFloat, word, value);
}

// Mode 2's bound at +104 is inclusive; the index must lie in the array too.
float EvaluateIntArrayQuery(Guest& g, u32 object, u32) {
  const u32 x = g.Call(sr::OwnedRefResolveAs, object + 8, 1u);
  if (x == 0) return DefaultFloat(g);
  const u32 values = g.Read<u32>(x + 100);
  switch (g.Read<u32>(object + 28)) {
    case 0: return FromInt(g, static_cast<s32>(CountedArrayCount(g, values)));
    case 1: return FromInt(g, g.Read<s32>(x + 104));
    case 2: {
      const s32 i = ElementIndex(g, g.Read<u32>(object + 32));
      if (i < 0 || i > g.Read<s32>(x + 104) || static_cast<u32>(i) >= CountedArrayCount(g, values)) return DefaultFloat(g);
      return FromInt(g, g.Read<s32>(values + 4 * static_cast<u32>(i)));
    }
    default: return DefaultFloat(g);
  }
}

u32 GetClass284Entry(Guest& g, u32 object, u32 frame) {
  const s32 i = ElementIndex(g, g.Read<u32>(object + 24));
  const u32 element = g.Read<u32>(object + 8);
  if (!Owned(element)) return ResolveEntryRef(g, object + 12, i, frame);
  const u32 owner = g.CallVirtual<u32>(element, kSlotEvaluate, frame, g.Call(sr::Class284GetType));
  if (owner == 0 || i < 0) return 0;
  const u32 entries = g.Read<u32>(owner + kEntryTable);
  return static_cast<u32>(i) < CountedArrayWord(g, entries) ? g.Read<u32>(entries + 4 * static_cast<u32>(i)) : 0;
}

// The fallback is the title's default name, the text the save record's
// typed object falls back to as well.
void CopyReferencedEntryText(Guest& g, u32 object, u32 destination, s32 count) {
  const u32 entry = GetClass284Entry(g, object + 8, 1);
  const u32 text = entry != 0 ? g.Read<u32>(entry + kEntryText) : 0;
  g.Call(cr::WStrCopyBounded, destination, text != 0 ? text : u32{guest::script::title::kDefaultName}, count);
}

float EvaluateClass284EntryValue(Guest& g, u32 object) {
  const u32 entry = GetClass284Entry(g, object + 8, 1);
  return entry != 0 ? static_cast<float>(g.Read<u16>(entry + kEntryKey + 2)) : g.Read<float>(guest::core::title::kFloatZero);
}

void GetReferencedEntryHandle(Guest& g, u32 object, u32 out) {
  const u32 entry = GetClass284Entry(g, object + 8, 1);
  u32 handle = 0, word = 0;
  if (entry != 0) {
    if (const u32 owner = Class284Cast(g, g.Read<u32>(entry + kEntryOwner))) handle = g.At<core::ManagedObject>(owner).handle;
    word = g.Read<u32>(entry + kEntryKey);
  }
  g.Write<u32>(out, handle);
  g.Write<u32>(out + 4, word);
}

}  // namespace corvale::guest::script
