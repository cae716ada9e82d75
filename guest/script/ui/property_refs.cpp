// Property references (ClassA4A4420E: one typed property of one element,
// the element by its id in the evaluating node's id table, checked against
// the object that declared the id) and the three keyed operations that find
// a reference, or a table-entry reference, by a pair of ids and assign
// through it.
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/script/classes/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/elements/tracked_elements.h"
#include "guest/script/keys/routines.h"
#include "guest/script/nodes/nodes.h"
#include "guest/script/routines.h"
#include "guest/script/model/handle_references.h"
#include "guest/script/tracks/routines.h"
#include "guest/script/ui/focus_nodes.h"
#include "guest/script/ui/widget_fields.h"

namespace corvale::guest::script::ui {

namespace {

namespace title = guest::core::title;

// PropertyRef: the change event's key, the property kind, the element id and
// the declaring object's handle.
constexpr u32 kChangeEvent = 8, kKind = 16, kId = 24, kDeclaring = 92;
constexpr u32 kKindText = 16, kKindHandleText = 17;
// The keyed operations: the key words and the value or query record.
constexpr u32 kKeyA = 8, kKeyB = 12, kValue = 16;
constexpr u32 kEntryRecord = 16;
constexpr u32 kNodeKeyTable = 92;

u32 KindOf(Guest& g, u32 ref) { return g.Read<u32>(ref + kKind); }

u32 Target(Guest& g, u32 ref, u32 node) { return PropertyRefResolveTarget(g, ref, node, KindOf(g, ref)); }

void Changed(Guest& g, u32 ref, u32 node) { g.Call(guest::script::routine::RaiseNodeEvent, node, ref + kChangeEvent); }

// The object whose key table the keyed operations search: the handle table's
// slot that the node's +92 names, taken without a generation check (handle 0
// names none).
u32 KeyTableObject(Guest& g, u32 node) {
  const u32 handle = g.Read<u32>(node + kNodeKeyTable);
  if (handle == 0) return 0;
  return g.Read<u32>(title::kHandleTable + 4 * (handle & guest::core::kHandleIndexMask));
}

// The entry of the key table whose two key words equal the op's, or 0.
u32 KeyedEntry(Guest& g, u32 op, u32 node) {
  const u32 object = KeyTableObject(g, node);
  if (object == 0) return 0;
  GuestFrame frame(g, 8);
  const u32 key = frame.Locals();
  g.Write<u32>(key, g.Read<u32>(op + kKeyA));
  g.Write<u32>(key + 4, g.Read<u32>(op + kKeyB));
  return g.Call(guest::script::routine::HasEntryWithKeyPair, object, key);
}

u32 AsPropertyRef(Guest& g, u32 entry) { return g.Call(classes::routine::ClassA4A4420EDynamicCast, entry); }

// The float-table entry reference's cast (ClassFBE08691, its getter by id).
u32 AsFloatTableEntry(Guest& g, u32 entry) {
  if (entry == 0) return 0;
  return (g.Call(guest::core::routine::IsKindOf, entry, nodes::ClassFBE08691GetType(g)) & 0xFF) != 0 ? entry : 0;
}

}  // namespace

u32 PropertyRefResolveTarget(Guest& g, u32 ref, u32 node, u32 kind) {
  const u32 type = kind == kKindText || kind == kKindHandleText
                       ? g.CallAt<u32>(AddressOf(guest::script::routine::Class6B1A8F96GetType))
                       : g.Call(guest::script::routine::BaseClassAGetType);
  const u32 declaring = core::ResolveHandle(g, g.Read<u32>(ref + kDeclaring));
  if (declaring == 0) return 0;
  const u32 id = g.Read<u32>(ref + kId);
  // The declaring object's id table holds the id (0 never, the default id
  // always).
  if (g.Call(guest::script::routine::IdTableFindObject, declaring, id) == 0) return 0;
  const u32 element = g.Call(guest::script::routine::IdTableFind, node, id);
  if (element == 0) return 0;
  return (g.Call(guest::core::routine::IsKindOf, element, type) & 0xFF) != 0 ? element : 0;
}

float PropertyRefGetFloat(Guest& g, u32 ref, u32 node) {
  const u32 target = Target(g, ref, node);
  return target != 0 ? g.Call(elements::routine::GetElementChannel, KindOf(g, ref), target) : Neutral(g);
}

void PropertyRefSetFloat(Guest& g, u32 ref, u32 node, float value) {
  const u32 target = Target(g, ref, node);
  if (target == 0) return;
  const u32 kind = KindOf(g, ref);
  const float current = g.Call(elements::routine::GetElementChannel, kind, target);
  EnterScalarFloatMode(g.ctx);
  // An unordered comparison counts as different: a NaN is written.
  if (current == value) return;
  g.Call(elements::routine::SetNodeFloatParameter, kind, target, value);
  Changed(g, ref, node);
}

void PropertyRefGetHandle(Guest& g, u32 result, u32 ref, u32 node) {
  if (const u32 target = Target(g, ref, node); target != 0) {
    g.Call(elements::routine::ReadReferenceValue, result, KindOf(g, ref), target);
  } else {
    g.Write<u32>(result, 0);
  }
}

void PropertyRefSetHandle(Guest& g, u32 ref, u32 node, u32 value) {
  const u32 target = Target(g, ref, node);
  if (target != 0 && g.Call(tracks::routine::ApplyHandleByKind, KindOf(g, ref), target, value) != 0) Changed(g, ref, node);
}

void PropertyRefGetString(Guest& g, u32 ref, u32 node, u32 buffer, s32 size) {
  if (const u32 target = Target(g, ref, node); target != 0) {
    g.Call(elements::routine::GetElementChannelText, KindOf(g, ref), target, buffer, size);
  } else if (size > 0) {
    g.Write<u16>(buffer, 0);
  }
}

void PropertyRefGetPair(Guest& g, u32 ref, u32 node, u32 out) {
  if (const u32 target = Target(g, ref, node); target != 0) {
    // The text's reference pair (+312, +316) while it names a live object.
    if (KindOf(g, ref) == kKindText) CopyLiveHandleRefAt312(g, target, Ptr<core::HandleRef>(out));
  } else {
    g.Write<u32>(out, 0);
    g.Write<u32>(out + 4, 0);
  }
}

void PropertyRefSelectChild(Guest& g, u32 ref, u32 node, u32 name) {
  const u32 target = Target(g, ref, node);
  if (target == 0 || KindOf(g, ref) != kKindText) return;
  if (g.Call(elements::routine::ReplaceElementText, target, name, -1) != 0) Changed(g, ref, node);
}

// The text set from a source element (its description, or the pair it
// evaluates to when the target has no text of its own).
void PropertyRefSelectEntry(Guest& g, u32 ref, u32 node, u32 source) {
  const u32 target = Target(g, ref, node);
  if (target == 0 || KindOf(g, ref) != kKindText) return;
  if ((g.Call(guest::script::routine::QueryTargetByElement, target, source, -1) & 0xFF) != 0) Changed(g, ref, node);
}

void SetKeyedFloat(Guest& g, u32 op, u32 node) {
  const u32 entry = KeyedEntry(g, op, node);
  if (entry == 0) return;
  const float value = g.Read<float>(op + kValue);
  if (AsFloatTableEntry(g, entry) != 0) {
    g.Call(guest::script::routine::SetFloatCell, node, entry + kEntryRecord, value, 0u);
    return;
  }
  const u32 ref = AsPropertyRef(g, entry);
  if (ref == 0) return;
  if (const u32 target = PropertyRefResolveTarget(g, ref, node, KindOf(g, ref)); target != 0) {
    g.Call(elements::routine::SetNodeFloatParameter, KindOf(g, ref), target, value);
  }
}

void SetKeyedHandle(Guest& g, u32 op, u32 node) {
  const u32 entry = KeyedEntry(g, op, node);
  if (entry == 0) return;
  const u32 value = g.Read<u32>(op + kValue);
  if (guest::classes::DynamicCast<AddressOf(guest::script::routine::ClassAC34E4D9GetType)>(g, entry) != 0) {
    g.Call(keys::routine::UpdateHandleTableEntry, node, entry + kEntryRecord, value, 0u);
    return;
  }
  const u32 ref = AsPropertyRef(g, entry);
  if (ref == 0) return;
  // Its answer is not used: a keyed assignment raises no change event.
  if (const u32 target = PropertyRefResolveTarget(g, ref, node, KindOf(g, ref)); target != 0) {
    g.Call(tracks::routine::ApplyHandleByKind, KindOf(g, ref), target, value);
  }
}

void QueryKeyedTarget(Guest& g, u32 op, u32 node) {
  const u32 entry = KeyedEntry(g, op, node);
  if (entry == 0) return;
  const u32 ref = AsPropertyRef(g, entry);
  if (ref == 0 || KindOf(g, ref) != kKindText) return;
  if (const u32 target = PropertyRefResolveTarget(g, ref, node, kKindText); target != 0) {
    g.Call(elements::routine::ResolveAndQueryTarget, target, op + kValue, 0u, -1);
  }
}

}  // namespace corvale::guest::script::ui
