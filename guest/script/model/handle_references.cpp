// Handle references: the keyed-table lookups of their targets, the resolvers,
// tests and slot indices over them, and the element-chain operations.
#include "guest/script/model/handle_references.h"

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/kit/called_routines.h"
#include "guest/core/stream.h"
#include "guest/kit/classes.h"
#include "guest/kit/log_once.h"
#include "guest/core/title_data.h"
#include "guest/render/object_paths.h"
#include "guest/world/world.h"
#include "guest/input/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {

namespace {
// Bit 0x2 of the game-mode flags: elements leave the floats of their targets alone.
constexpr u32 kGameModeNoTargetWrites = 0x2;
}  // namespace

u32 LookUpKeyedTable(const Guest& g, u32 target, const KeyedTable& table, u32 key, s32 offset) {
  return world::LookUpMember(g, target, {table.table, table.key_at}, key, offset).member;
}

u32 HandleRefTarget(const Guest& g, Ptr<core::HandleRef> ref) { return core::ResolveHandle(g, g[ref].handle); }

u32 ResolveHandleRefIn(const Guest& g, Ptr<core::HandleRef> ref, const KeyedTable& table, s32 offset) {
  const u32 target = HandleRefTarget(g, ref);
  if (target == 0) return 0;
  const u32 key = g[ref].key;
  if (key == 0) return 0;
  return LookUpKeyedTable(g, target, table, key, offset);
}

u32 HandleTableLookupA(Guest& g, u32 object, u32 key, s32 offset) {
  return LookUpKeyedTable(g, object, kElementTable, key, offset);
}
u32 HandleTableTestA(Guest& g, u32 object, u32 key, s32 offset) {
  return HandleTableLookupA(g, object, key, offset) != 0 ? 1 : 0;
}
u32 HandleTableTestC(Guest& g, u32 object, u32 key, s32 offset) {
  return LookUpKeyedTable(g, object, kTable108, key, offset) != 0 ? 1 : 0;
}

namespace {

u32 Test(const Guest& g, Ptr<core::HandleRef> ref, const KeyedTable& table, s32 offset) {
  return ResolveHandleRefIn(g, ref, table, offset) != 0 ? 1 : 0;
}

// A reference test that ends in its table's target-side test, asked with the
// live target and the key: 0 for a dead target or a zero key.
template <u32 (*TargetTest)(Guest&, u32, u32, s32)>
u32 TestThrough(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  const u32 target = HandleRefTarget(g, ref);
  const u32 key = g[ref].key;
  if (target == 0 || key == 0) return 0;
  return TargetTest(g, target, key, offset);
}

// The target's own routine over its table (the object table at +136, the
// slot-keyed member array at +96), asked with the live target and the key:
// 0 for a dead target or a zero key.
template <const auto& Routine, class... Offset>
u32 AskTarget(Guest& g, Ptr<core::HandleRef> ref, Offset... offset) {
  const u32 target = HandleRefTarget(g, ref);
  const u32 key = g[ref].key;
  if (target == 0 || key == 0) return 0;
  return g.Call(Routine, target, key, offset...);
}

s32 SlotIndexIf(const Guest& g, Ptr<core::HandleRef> ref, s32 offset, u32 test) {
  if (test == 0) return -1;
  return static_cast<s32>(g[ref].key & 0xFFFF) + offset;
}

}  // namespace

u32 HandleRefResolveAndApply(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return ResolveHandleRefIn(g, ref, kElementTable, offset);
}
u32 HandleRefResolveAndTest(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return TestThrough<HandleTableTestA>(g, ref, offset);
}
u32 HandleRefTestTableA(Guest& g, Ptr<core::HandleRef> ref, s32 offset) { return Test(g, ref, kTable88, offset); }
u32 HandleRefTestTableB(Guest& g, Ptr<core::HandleRef> ref, s32) {
  return AskTarget<guest::script::routine::IdTableContainsObject>(g, ref);
}
u32 HandleRefTestTableC(Guest& g, Ptr<core::HandleRef> ref, s32 offset) { return TestThrough<HandleTableTestC>(g, ref, offset); }
u32 HandleRefTestTableD(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return AskTarget<guest::script::routine::HasMemberBySlotKey>(g, ref, offset);
}

// Also the target-record resolver of GetObjectWorldKey.
u32 HandleRefResolveTableA(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return ResolveHandleRefIn(g, ref, kTable88, offset);
}
GUEST_FUNCTION(0x82197E98, HandleRefResolveTableA);
u32 HandleRefResolveTableB(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return ResolveHandleRefIn(g, ref, kTable108, offset);
}
u32 HandleRefResolveTableC(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return AskTarget<guest::script::routine::FindMemberBySlotKey>(g, ref, offset);
}
GUEST_FUNCTION(0x821981A0, HandleRefResolveTableC);
u32 HandleRefResolveTableD(Guest& g, Ptr<core::HandleRef> ref) {
  return AskTarget<guest::script::routine::IdTableFindObject>(g, ref);
}

// The slot indices are the handle descriptions' member index queries, each
// over the table that its partner object query resolves in: the element
// table's with ObjectHandleTable::ResolveTyped, A's with table A's
// resolver, B's (the object table, whose key 0x7FFFFFFF is the target's own
// record) with the target itself, D's with the slot-keyed member array's
// resolver. They stand in the title image in that order.
s32 HandleRefSlotIndex(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return SlotIndexIf(g, ref, offset, HandleRefResolveAndTest(g, ref, offset));
}
GUEST_FUNCTION(0x821C2830, HandleRefSlotIndex);
s32 HandleRefSlotIndexA(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return SlotIndexIf(g, ref, offset, HandleRefTestTableA(g, ref, offset));
}
GUEST_FUNCTION(0x821C2888, HandleRefSlotIndexA);
s32 HandleRefSlotIndexB(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return SlotIndexIf(g, ref, offset, HandleRefTestTableB(g, ref, offset));
}
GUEST_FUNCTION(0x821C28E0, HandleRefSlotIndexB);
s32 HandleRefSlotIndexD(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return SlotIndexIf(g, ref, offset, HandleRefTestTableD(g, ref, offset));
}
GUEST_FUNCTION(0x821C2BB8, HandleRefSlotIndexD);

// One description of this routine has it answer the member's target only for
// a non-zero member word; the routine's own gives the handle's target with its
// generation check alone, which is what its callers use (the target's float
// holder at +48, the described object). Its second argument is 0 and unused.
u32 HandleRefResolveAndCall(Guest& g, Ptr<core::HandleRef> ref, s32) { return HandleRefTarget(g, ref); }
GUEST_FUNCTION(0x82197F00, HandleRefResolveAndCall);

// Its callers pass 0 as the second argument, which the element lookup takes
// as its index offset; a key of 0 names the owner itself.
u32 ObjectHandleTableResolveTyped(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  const u32 target = HandleRefTarget(g, ref);
  if (target == 0) return 0;
  const u32 key = g[ref].key;
  if (key == 0) return target;
  return HandleTableLookupA(g, target, key, offset);
}
GUEST_FUNCTION(0x82197E30, ObjectHandleTableResolveTyped);

void MakeElementHandleRef(Guest& g, u32 owner, s32 index, Ptr<core::HandleRef> out) {
  const u32 data = g.Read<u32>(owner + kElementTable.table);
  const u32 count = data != 0 ? g.Read<u32>(data - 4) : 0;
  const u32 element =
      index >= 0 && static_cast<u32>(index) < count ? g.Read<u32>(data + 4 * static_cast<u32>(index)) : 0;
  if (element == 0) {
    g[out] = {0, 0};
    return;
  }
  g[out] = {g.Read<u32>(owner + 68), g.Read<u32>(element + kElementId)};
}

// A chain that loops without meeting the target ends after kChainStepLimit
// steps with false.
u32 HandleRefChainContains(Guest& g, u32, Ptr<core::HandleRef> start, Ptr<core::HandleRef> target) {
  u32 handle = g[start].handle;
  u32 key = g[start].key;
  const u32 want_handle = g[target].handle;
  const u32 want_key = g[target].key;
  for (u32 step = 0; step < kChainStepLimit; ++step) {
    if (handle == 0 && key == 0) return 0;
    if (handle == want_handle && key == want_key) return 1;
    const u32 owner = core::ResolveHandle(g, handle);
    const u32 element = owner != 0 && key != 0 ? HandleTableLookupA(g, owner, key, 0) : 0;
    if (element == 0) return 0;
    handle = g.Read<u32>(element + kElementNext);
    key = g.Read<u32>(element + kElementNext + 4);
  }
  GUEST_LOG_ONCE(kWarning, "corvale: a handle-reference chain ran {} steps without ending; taken as not found",
                 kChainStepLimit);
  return 0;
}

void CopyLiveHandleRefAt312(Guest& g, u32 object, Ptr<core::HandleRef> out) {
  const Ptr<core::HandleRef> member(object + 312);
  if (g.Call(guest::script::routine::ObjectHandleTableResolveTyped, member, 0) == 0) {
    g[out] = {0, 0};
    return;
  }
  g[out] = {g[member].handle, g[member].key};
}

void GetHandleRefAt16(Guest& g, u32 object, Ptr<core::HandleRef> out) {
  g[out] = {g.Read<u32>(object + 16), g.Read<u32>(object + 20)};
}

void WriteNullHandleRef(Guest& g, u32, Ptr<core::HandleRef> out) { g[out] = {0, 0}; }

void GetIndexedHandleRef(Guest& g, u32 object, s32 index, Ptr<core::HandleRef> out) {
  const u32 target = core::ResolveHandle(g, g.Read<u32>(object + 8));
  if (target == 0 || index < 0) return;
  const u32 data = g.Read<u32>(target + kTable88.table);
  if (static_cast<u32>(index) >= core::CountedArrayCount(g, data)) return;
  const u32 entry = g.Read<u32>(data + 4 * static_cast<u32>(index));
  if (entry != 0) g[out] = {g.Read<u32>(target + 68), g.Read<u32>(entry + kTable88.key_at)};
}

u32 OwnedRefGetAs(Guest& g, u32 record, u32 context, u32 type) {
  const u32 element = g.Read<u32>(record + 8);
  if (element != 0 && (element & 1) == 0) return g.CallVirtual<u32>(element, kSlotEvaluateAs, context, type);
  // The context goes on as the fourth argument, which the declared form
  // (kind, value, type) does not take.
  return g.CallAt<u32>(AddressOf(guest::script::routine::ResolveRefAsType), g.Read<u32>(record + 12),
                       g.Read<u32>(record + 16), type, context);
}

namespace {

// The class getter runs first on both paths.
template <u32 Getter>
u32 GetAs(Guest& g, u32 record, u32 context) {
  const u32 type = g.CallAt<u32>(Getter);
  return OwnedRefGetAs(g, record, context, type);
}

}  // namespace

u32 OwnedRefGetAsClass636(Guest& g, u32 record, u32 context) {
  return GetAs<AddressOf(guest::world::routine::Class636GetType)>(g, record, context);
}

GUEST_FUNCTION(0x821C23A0, GetAs<0x8210FD10>);  // OwnedRef::GetAsClass406
GUEST_FUNCTION(0x821C2428, GetAs<AddressOf(guest::render::routine::Class24GetType)>);   // OwnedRef::GetAsClass24
GUEST_FUNCTION(0x821C24D8, GetAs<AddressOf(guest::input::routine::Class67GetType)>);    // OwnedRef::GetAsClass67
GUEST_FUNCTION(0x821C2560, GetAs<AddressOf(guest::input::routine::GetType)>);           // OwnedRef::GetAsClass776
GUEST_FUNCTION(0x821C25E8, GetAs<0x820B77A0>);   // OwnedRef::GetAsClass76
GUEST_FUNCTION(0x821C27A8, GetAs<AddressOf(guest::world::routine::Class542GetType)>);   // OwnedRef::GetAsClass542

void LoadSlotObject(Guest& g, u32 record, u32 reader, u32 threshold) {
  const Ptr<core::ChunkReader> chunk(reader);
  if (g[chunk].version < threshold) {
    g.Write<u32>(record + 12, 7);
    g.Call(guest::core::routine::ReadObjectInOwnerHeap, record + 16, reader);
    return;
  }
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, record);
  g.CallVirtual(record, core::kSlotLoad, g[chunk].handle.value(), heap);
}
GUEST_FUNCTION(0x821C2678, LoadSlotObject);

void ResolveRefDescriptor(Guest& g, u32 descriptor, Ptr<core::HandleRef> out) {
  g[out] = {0, 0};
  const u32 kind = g.Read<u8>(descriptor);
  const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  // With no frame (or a frame without the words) there is nothing to read:
  // the words at guest 0 are not a frame's.
  u32 words = 0, at = 0;
  if (kind == 1) {
    g[out] = {g.Read<u32>(descriptor + 4), g.Read<u32>(descriptor + 8)};
  } else if (kind >= 2 && kind <= 5 && frame != 0) {
    words = g.Read<u32>(frame + 12);
    at = 4 * (kind - 2);
  } else if (kind >= 6 && kind <= 10 && frame != 0) {
    words = g.Read<u32>(frame + 16);
    at = 48 + 4 * (kind - 6);
  }
  if (words != 0) {
    const u32 object = classes::DynamicCast<AddressOf(guest::world::routine::Class696GetType)>(g, g.Read<u32>(words + at));
    g[out].handle = object != 0 ? g.Read<u32>(object + 68) : 0;
  }
  const u32 selector = g.Read<u8>(descriptor + 1);
  if (selector == 0) return;
  const u32 target = core::ResolveHandle(g, g[out].handle);
  if (target == 0) return;
  const u32 data = g.Read<u32>(target + kTable88.table);
  const u32 count = core::CountedArrayCount(g, data);
  const s64 index = selector == 1 ? 0 : static_cast<s64>(count) - 1;
  const u32 element = index >= 0 && index < count ? g.Read<u32>(data + 4 * static_cast<u32>(index)) : 0;
  g[out] = {g.Read<u32>(target + 68), element != 0 ? g.Read<u32>(element + 56) : 0};
}

u32 HandleRefKeyWithOffset(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  if (HandleRefTestTableC(g, ref, offset) == 0) return 0xFFFFFFFF;
  return (g[ref].key & 0xFFFF0000u) + static_cast<u32>(offset);
}

// A member that is no object is shown by the value the key test gave (the
// key's upper half), as the other reference describers show theirs.
u32 HandleRefDescribe(Guest& g, Ptr<core::HandleRef> ref, u32 buffer, u8 fallback, u8 use_name) {
  return render::DescribeReferenceBy(
      g, ref.address, buffer, fallback, use_name,
      [&] { return static_cast<s32>(HandleRefKeyWithOffset(g, ref, 0)); },
      [&] { return HandleRefResolveAndApply(g, ref, 0); });
}

void HandleTargetFloatSetter(Guest& g, u32 element, float value) {
  if ((g.Read<u32>(guest::core::title::kNetModeWord) & kGameModeNoTargetWrites) != 0) return;
  const u32 object = core::ResolveHandle(g, g.Read<u32>(element + 8));
  if (object != 0) g.Write<float>(object + 88, value);
}

u32 WorldEntityGetCurrentState(Guest& g, u32 object) {
  const s32 index = g.Read<s8>(object + 148);
  if (index < 0) return 0;
  const u32 data = g.Read<u32>(object + 724);
  if (data == 0 || static_cast<u32>(index) >= g.Read<u32>(data - 4)) return 0;
  const u32 entry = g.Read<u32>(data + 4 * static_cast<u32>(index));
  if (entry == 0) return 0;
  return classes::DynamicCast<AddressOf(guest::script::routine::FamilyF12BaseGetType)>(g, entry);
}

// Class104: its flag set unless Class103's descriptor has bit 0 of its flag
// word set (its creator never forces it).
GUEST_HOLDER_CONSTRUCTOR(0x821C5928, {.vtable = 0x82010220, .partner = AddressOf(guest::script::routine::Class103GetType)});
// The companions of Class284, ClassA28D1B71 and Class1DD1E51D, the same way
// (their creators pass a force byte of 0).
GUEST_HOLDER_CONSTRUCTOR(0x821C5B88, {.vtable = 0x82010288, .partner = AddressOf(guest::script::routine::Class284GetType)});
GUEST_HOLDER_CONSTRUCTOR(0x821C5DE8, {.vtable = 0x820102F8, .partner = AddressOf(guest::script::routine::ClassA28D1B71GetType)});
GUEST_HOLDER_CONSTRUCTOR(0x821C5E88, {.vtable = 0x82010340, .partner = AddressOf(guest::script::routine::Class1DD1E51DGetType)});

// The companions' flag query: bit 0 of the mirrored class's type flags.
u32 Class136IsMirrorFlagged(Guest& g, u32) { return classes::TypeFlag<AddressOf(guest::script::routine::Class284GetType)>(g); }
u32 Class690IsMirrorFlagged(Guest& g, u32) {
  return classes::TypeFlag<AddressOf(guest::script::routine::ClassA28D1B71GetType)>(g);
}
u32 Class723IsMirrorFlagged(Guest& g, u32) {
  return classes::TypeFlag<AddressOf(guest::script::routine::Class1DD1E51DGetType)>(g);
}

}  // namespace corvale::guest::script
