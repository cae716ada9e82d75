// The script-side accessors: a handle-table reference (one object entry of
// the two-level handle table of a holder found from the running script), an
// indexed typed-target reference (a Class6B1A8F96 target's text, handle pair,
// child or keyed query), and the op that takes an object's node out of the
// scene registry.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/world/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace er = guest::script::elements::routine;

// HandleTableRef: +8 the element reference that selects the entry, +32 the
// holder reference record.
constexpr u32 kEntryRef = 8;
constexpr u32 kHolderRef = 32;

// The holder, and the 8-byte value record the entry reference evaluates to
// (cleared first) in `value`.
u32 HolderAndValue(Guest& g, u32 reference, u32 value) {
  const u32 holder = g.Call(sr::ResolveSelectorContext, reference + kHolderRef, 0u);  // ResolveTableHolder
  if (holder == 0) return 0;
  g.Write<u64>(value, 0);
  g.Call(sr::ElementRefEvaluate, reference + kEntryRef, value);
  return holder;
}

}  // namespace

u32 HandleTableRefGetObject(Guest& g, u32 reference, u32 passed, u32 type) {
  GuestFrame frame(g, 16);
  const u32 value = frame.Locals(), i = value + 8, j = value + 12;
  const u32 holder = HolderAndValue(g, reference, value);
  if (holder == 0) return 0;
  g.Call(er::ResolveHandleFromQuery, holder, value, passed, i, j);
  const u32 entry = g.Call(er::LookupTwoLevelTableEntry, holder, g.Read<s32>(i), g.Read<s32>(j));
  if (entry == 0) return 0;
  return (g.Call(guest::core::routine::IsKindOf, entry, type) & 0xFF) != 0 ? entry : 0;
}
GUEST_FUNCTION(0x822493F8, HandleTableRefGetObject);

u32 HandleTableRefSetObject(Guest& g, u32 reference, u32 object) {
  GuestFrame frame(g, 16);
  const u32 value = frame.Locals();
  const u32 holder = HolderAndValue(g, reference, value);
  if (holder == 0) return 0;
  const u32 handle = object != 0 ? g.Read<u32>(object + 68) : 0;
  return g.Call(guest::script::keys::routine::UpdateHandleTableEntry, holder, value, handle, 1u);
}
GUEST_FUNCTION(0x82249498, HandleTableRefSetObject);

namespace {

// IndexedTargetRef: +8 the target reference record, +44 the index switch
// (1 = the index at +48 is used), +48 the index.
constexpr u32 kTargetRef = 8;
constexpr u32 kIndexSwitch = 44;
constexpr u32 kIndex = 48;
// Class6B1A8F96: the text array.
constexpr u32 kTexts = 328;

u32 Target(Guest& g, u32 reference) {
  return g.Call(sr::ResolveObjectParam, reference + kTargetRef, g.Call(sr::Class6B1A8F96GetType),
                1u);  // CopyEvaluatedValue
}
bool Indexed(Guest& g, u32 reference) { return g.Read<u32>(reference + kIndexSwitch) == 1; }
s32 IndexOf(Guest& g, u32 reference) { return Indexed(g, reference) ? g.Read<s32>(reference + kIndex) : -1; }

}  // namespace

// Without a target the title's default 8-bit text, widened; with one, the
// indexed text (none past the array's end), or the target's own text when no
// index is given.
void IndexedTargetRefCopyText(Guest& g, u32 reference, u32 buffer, s32 size) {
  const u32 target = Target(g, reference);
  if (target == 0) {
    g.Call(guest::core::routine::StrToWStrBounded, buffer, guest::core::title::kEmptyText, size);
    return;
  }
  u32 text = 0;
  if (Indexed(g, reference)) {
    const s32 index = g.Read<s32>(reference + kIndex);
    const u32 texts = g.Read<u32>(target + kTexts);
    if (index >= 0 && static_cast<u32>(index) < CountedArrayCount(g, texts))
      text = g.Read<u32>(texts + 4 * static_cast<u32>(index));
  } else {
    text = g.Call(sr::GetTargetPointerOrDefault, target);
  }
  g.Call(guest::core::routine::WStrCopyBounded, buffer, text, size);
}
GUEST_FUNCTION(0x82249508, IndexedTargetRefCopyText);

void IndexedTargetRefGetTargetHandlePair(Guest& g, u32 reference, u32 out) {
  if (const u32 target = Target(g, reference)) {
    g.Call(sr::GetTargetHandlePair, target, out);
    return;
  }
  g.Write<u64>(out, 0);
}
GUEST_FUNCTION(0x822495C8, IndexedTargetRefGetTargetHandlePair);

u32 IndexedTargetRefGetChild(Guest& g, u32 reference, u32 passed) {
  const u32 target = Target(g, reference);
  if (target == 0) return 0;
  return g.Call(er::ReplaceElementText, target, passed, IndexOf(g, reference));  // LookupChildByIndex
}
GUEST_FUNCTION(0x82249630, IndexedTargetRefGetChild);

u32 IndexedTargetRefQueryByElement(Guest& g, u32 reference, u32 passed) {
  const u32 target = Target(g, reference);
  if (target == 0) return 0;
  return g.Call(sr::QueryTargetByElement, target, passed, IndexOf(g, reference));
}
GUEST_FUNCTION(0x822496A0, IndexedTargetRefQueryByElement);

// NodeUnregisterOp: +12 the object reference. The scene services object keeps
// the registry at +524.
float NodeUnregisterOpExecute(Guest& g, u32 op) {
  const u32 services = g.Read<u32>(guest::core::title::kSceneServices);
  if (services == 0) return K0(g);
  const u32 object = g.Call(sr::EvaluateObjectRef, op + 12, 1u);
  if (object == 0) return K0(g);
  g.Call(guest::world::routine::ObjectRegistryRelease, g.Read<u32>(services + 524), object + 176);
  return K1(g);
}
GUEST_FUNCTION(0x82249710, NodeUnregisterOpExecute);

}  // namespace corvale::guest::script::commands
