// Value references: the copy of an ElementRef, the resolution of its record
// by kind against the innermost frame, and its evaluation into a handle and
// member word, optionally narrowed by an index element.
#include <cmath>
#include <limits>

#include "guest/core/objects.h"
#include "guest/script/model/model.h"
#include "guest/script/model/typed_ref.h"
#include "guest/world/world.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {

namespace {

void Store(Guest& g, u32 result, u32 handle, u32 member) {
  g.At<core::HandleRef>(result).handle = handle;
  g.At<core::HandleRef>(result).key = member;
}

// The object a value kind of 4 to 12 names: argument words (4 to 7) or run
// record words +48 to +64 (8 to 12); 0 without a frame or record.
u32 KindObject(Guest& g, u32 frame, u32 kind) {
  if (kind <= 7) {
    const u32 args = g.At<EvaluationFrame>(frame).args;
    return args == 0 ? 0 : u32{g.At<EvaluationArgs>(args).words[kind - 4]};
  }
  const u32 record = g.At<EvaluationFrame>(frame).record;
  return record == 0 ? 0 : u32{g.At<FloatParamRecord>(record).words[kind - 8 + 1]};
}

}  // namespace

namespace {

// Truncation toward zero that saturates at the s32 limits; NaN gives the
// smallest s32.
[[gnu::always_inline]] inline s32 Saturate(float value) {
  if (std::isnan(value)) return std::numeric_limits<s32>::min();
  if (value >= 2147483647.0f) return std::numeric_limits<s32>::max();
  if (value < -2147483648.0f) return std::numeric_limits<s32>::min();
  return static_cast<s32>(value);
}

}  // namespace

s32 SaturatingIndex(float value) { return Saturate(value); }

u32 ElementRefAssign(Guest& g, u32 destination, u32 source) {
  const Ptr<ElementRef> to(destination), from(source);
  g[to].kind = g[from].kind;
  g[to].owner_selector = g[from].owner_selector;
  g[to].literal[0] = g[from].literal[0];
  g[to].literal[1] = g[from].literal[1];
  g.Call(guest::objects::routine::OwnedPtrAssign, destination + 20, source + 20);
  return destination;
}
GUEST_FUNCTION(0x8219D030, ElementRefAssign);

// The value a reference record (+0 kind, +1 modifier, +4 and +8 the literal)
// selects: the literal (1), a handle pair of the run record (2, 3), or the
// own handle of an object the frame names when it is a part host (4 to 12).
// A non-zero modifier with a live handle replaces the value by the object's
// reference at a depth of its owner chain: 0 for modifier 1, else the count
// at the chain's root minus 1. The marking and the index selection below fill
// the temporary they are handed, which is read back.
void ResolveRefRecord(Guest& g, u32 record, u32 result) {
  Store(g, result, 0, 0);
  const u32 kind = g.Read<u8>(record);
  if (kind == 1) {
    Store(g, result, g.Read<u32>(record + 4), g.Read<u32>(record + 8));
  } else if (kind >= 2 && kind <= kValueKindLast) {
    const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
    if (frame == 0) return;
    if (kind <= 3) {
      const u32 params = g.At<EvaluationFrame>(frame).record;
      if (params == 0) return;
      const auto& pair = kind == 2 ? g.At<FloatParamRecord>(params).value_a : g.At<FloatParamRecord>(params).value_b;
      Store(g, result, pair[0], pair[1]);
    } else {
      const u32 object = g.Call(guest::core::routine::CoreClassCDynamicCast, KindObject(g, frame, kind));
      if (object == 0) return;
      Store(g, result, u32{g.At<core::ManagedObject>(object).handle}, 0);
    }
  } else {
    return;
  }
  const s8 modifier = g.Read<s8>(record + 1);
  if (modifier == 0) return;
  const u32 object = members::LiveHandleTarget(g, g.At<core::HandleRef>(result).handle);
  if (object == 0) return;
  const u32 depth = modifier == 1 ? 0 : g.Call(guest::world::routine::CountAtOwnerRoot, object) - 1;
  GuestFrame stack(g, sizeof(core::HandleRef));
  const u32 marked = stack.Locals();
  g.Call(guest::core::routine::HandleRefMake, marked, object, depth);
  Store(g, result, g.Read<u32>(marked), g.Read<u32>(marked + 4));
}
GUEST_FUNCTION(0x821CA430, ResolveRefRecord);

namespace {

// HandleRefSelectIndexed's work, built into the evaluation below as well.
[[gnu::always_inline]] inline u32 SelectIndexed(Guest& g, u32 result, u32 source, s32 index) {
  const u32 object = members::LiveHandleTarget(g, g.At<core::HandleRef>(source).handle);
  const u32 member = g.At<core::HandleRef>(source).key;
  if (object == 0 || member == 0) {
    Store(g, result, 0, 0);
    return result;
  }
  if (g.RunsLinkedBody(guest::core::routine::HandleRefMakeOffset)) [[likely]] {
    // What the call would leave in the temporary, kept in registers.
    const core::HandleRefValue v = core::HandleRefOffsetValue(g, object, member, index);
    Store(g, result, v.handle, v.key);
    return result;
  }
  GuestFrame stack(g, sizeof(core::HandleRef));
  const u32 selected = stack.Locals();
  g.Call(guest::core::routine::HandleRefMakeOffset, selected, object, member, index);
  Store(g, result, g.Read<u32>(selected), g.Read<u32>(selected + 4));
  return result;
}

}  // namespace

// Element `index` of the member a live handle's member word names, as the
// object's own selection gives it; {0, 0} for a dead handle or member word 0.
u32 HandleRefSelectIndexed(Guest& g, u32 result, u32 source, s32 index) { return SelectIndexed(g, result, source, index); }
GUEST_FUNCTION(0x82197CC0, HandleRefSelectIndexed);

namespace {

// The value of a reference of a kind other than 0 (ElementRefEvaluate). Kept
// apart so that the empty reference, the common case, returns without the
// frame this needs.
[[gnu::noinline]] void EvaluateRecordValue(Guest& g, u32 reference, u32 result) {
  const u32 record = reference + offsetof(ElementRef, kind);
  const bool literal = g.Read<u8>(record) == 1 && g.Read<s8>(record + 1) == 0;
  if (literal && g.RunsBody<ResolveRefRecord>(guest::script::routine::ResolveRefRecord)) [[likely]] {
    // A literal without a modifier resolves to itself.
    Store(g, result, g.Read<u32>(record + 4), g.Read<u32>(record + 8));
  } else {
    g.Call(guest::script::routine::ResolveRefRecord, record, result);
  }
  const u32 element = g.At<ElementRef>(reference).element;
  if (element == 0 || (element & 1) != 0) return;
  const s32 index = Saturate(g.CallVirtual<float>(element, kSlotEvaluate));
  if (g.RunsBody<HandleRefSelectIndexed>(guest::script::routine::HandleRefSelectIndexed)) [[likely]] {
    // The selection's own body reads its source whole before it writes its
    // result, so it may narrow the value where it lies.
    SelectIndexed(g, result, result, index);
    return;
  }
  GuestFrame stack(g, sizeof(core::HandleRef));
  const u32 selected = stack.Locals();
  g.Call(guest::script::routine::HandleRefSelectIndexed, selected, result, index);
  Store(g, result, g.Read<u32>(selected), g.Read<u32>(selected + 4));
}

}  // namespace

// The reference's value: empty for kind 0; else the record's value, narrowed
// by the number of an owned index element when the reference holds one.
void ElementRefEvaluate(Guest& g, u32 reference, u32 result) {
  if (g.At<ElementRef>(reference).kind == 0) {
    Store(g, result, 0, 0);
    return;
  }
  EvaluateRecordValue(g, reference, result);
}
GUEST_FUNCTION(0x82203E38, ElementRefEvaluate);

namespace {

// The describe virtual of a list's description element: (element, text,
// capacity).
constexpr u32 kSlotDescribeInto = 14;

bool Owned(u32 word) { return word != 0 && (word & 1) == 0; }

}  // namespace

// Fills the evaluation arguments from an argument block before a float
// element runs: the four object slots from the object elements at block +8,
// the two handle parameters of the record from the references at block +16,
// and the description text from the element at +24 when a text buffer is
// given. A missing table has no entries; a null entry leaves its slot as the
// caller set it.
void EvaluateEachInList(Guest& g, u32 block, u32 args, u32 params, u32 text, u32 capacity) {
  for (u32 i = 0; i < 4; ++i) {
    const u32 table = g.Read<u32>(block + 8);  // read again for every entry
    if (table == 0) break;
    const u32 element = g.Read<u32>(table + 4 * i);
    if (element != 0) g.At<EvaluationArgs>(args).words[i] = g.CallVirtual<u32>(element, kSlotEvaluate, 0u);
  }
  for (u32 i = 0; i < 2; ++i) {
    const u32 table = g.Read<u32>(block + 16);
    if (table == 0) break;
    const u32 reference = g.Read<u32>(table + 4 * i);
    if (reference != 0) {
      g.Call(guest::script::routine::ElementRefEvaluate, reference,
             params + (i == 0 ? offsetof(FloatParamRecord, value_a) : offsetof(FloatParamRecord, value_b)));
    }
  }
  const u32 description = g.Read<u32>(block + 24);
  if (!Owned(description) || text == 0) return;
  g.CallVirtual<void>(description, kSlotDescribeInto, text, capacity);
  g.At<EvaluationArgs>(args).text = text;
}
GUEST_FUNCTION(0x82205528, EvaluateEachInList);

// The Class284 object a typed reference slot yields.
u32 ElementRefGetAsClass284(Guest& g, u32 slot, u32 context) {
  return ResolveTypedRef<AddressOf(guest::script::routine::Class284GetType)>(g, slot, context);
}
GUEST_FUNCTION(0x82200628, ElementRefGetAsClass284);

}  // namespace corvale::guest::script
