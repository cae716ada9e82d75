// Handle references: the keyed-table lookups of their targets, the resolvers,
// tests and slot indices over them, and the element-chain operations.
#include "guest/script/model/handle_references.h"

#include "guest/kit/log_once.h"
#include "guest/world/world.h"

namespace corvale::guest::script {

u32 LookUpKeyedTable(const Guest& g, u32 target, const KeyedTable& table, u32 key, s32 offset) {
  if (!table.self_key) return world::LookUpMember(g, target, {table.table, table.key_at}, key, offset).member;
  // The self-keyed table names one entry by the key alone.
  if (key == kSelfKey) return target + table.self_record;
  const u32 data = g.Read<u32>(target + table.table);
  if (data == 0) return 0;
  const u32 count = g.Read<u32>(data - 4) & 0x3FFFFFFF;
  const u32 index = key & 0xFFFF;
  if (index >= count) return 0;
  const u32 entry = g.Read<u32>(data + 4 * index);
  return entry != 0 && g.Read<u32>(entry + table.key_at) == key ? entry : 0;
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
u32 HandleTableTestB(Guest& g, u32 object, u32 key) {
  if (key == 0) return 0;
  return LookUpKeyedTable(g, object, kTable136, key, 0) != 0 ? 1 : 0;
}
u32 HandleTableTestC(Guest& g, u32 object, u32 key, s32 offset) {
  return LookUpKeyedTable(g, object, kTable108, key, offset) != 0 ? 1 : 0;
}
u32 HandleTableTestD(Guest& g, u32 object, u32 key, s32 offset) {
  return LookUpKeyedTable(g, object, kTable96, key, offset) != 0 ? 1 : 0;
}

namespace {

u32 Test(const Guest& g, Ptr<core::HandleRef> ref, const KeyedTable& table, s32 offset) {
  return ResolveHandleRefIn(g, ref, table, offset) != 0 ? 1 : 0;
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
  return Test(g, ref, kElementTable, offset);
}
u32 HandleRefTestTableA(Guest& g, Ptr<core::HandleRef> ref, s32 offset) { return Test(g, ref, kTable88, offset); }
u32 HandleRefTestTableB(Guest& g, Ptr<core::HandleRef> ref, s32) { return Test(g, ref, kTable136, 0); }
u32 HandleRefTestTableC(Guest& g, Ptr<core::HandleRef> ref, s32 offset) { return Test(g, ref, kTable108, offset); }
u32 HandleRefTestTableD(Guest& g, Ptr<core::HandleRef> ref, s32 offset) { return Test(g, ref, kTable96, offset); }

u32 HandleRefResolveTableA(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return ResolveHandleRefIn(g, ref, kTable88, offset);
}
u32 HandleRefResolveTableB(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return ResolveHandleRefIn(g, ref, kTable108, offset);
}
u32 HandleRefResolveTableC(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return ResolveHandleRefIn(g, ref, kTable96, offset);
}
u32 HandleRefResolveTableD(Guest& g, Ptr<core::HandleRef> ref) { return ResolveHandleRefIn(g, ref, kTable136, 0); }

s32 HandleRefSlotIndex(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return SlotIndexIf(g, ref, offset, HandleRefResolveAndTest(g, ref, offset));
}
s32 HandleRefSlotIndexA(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return SlotIndexIf(g, ref, offset, HandleRefTestTableA(g, ref, offset));
}
s32 HandleRefSlotIndexB(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return SlotIndexIf(g, ref, offset, HandleRefTestTableB(g, ref, offset));
}
s32 HandleRefSlotIndexD(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  return SlotIndexIf(g, ref, offset, HandleRefTestTableD(g, ref, offset));
}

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
  if (ObjectHandleTableResolveTyped(g, member, 0) == 0) {
    g[out] = {0, 0};
    return;
  }
  g[out] = {g[member].handle, g[member].key};
}

void GetHandleRefAt16(Guest& g, u32 object, Ptr<core::HandleRef> out) {
  g[out] = {g.Read<u32>(object + 16), g.Read<u32>(object + 20)};
}

void WriteNullHandleRef(Guest& g, u32, Ptr<core::HandleRef> out) { g[out] = {0, 0}; }

}  // namespace corvale::guest::script
