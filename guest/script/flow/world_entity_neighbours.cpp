// Least forms of the neighbouring routines that the script event dispatch,
// the world entities and the ClassB48D79DF family call (see
// world_entity_neighbours.h).
#include "guest/script/flow/world_entity_neighbours.h"

#include <fmt/format.h>

#include "guest/core/objects.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/handles.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

template <class... Args>
void Note(fmt::format_string<Args...> line, Args&&... args) {
  if (world_entity_neighbours != nullptr && world_entity_neighbours->calls != nullptr) [[unlikely]] {
    world_entity_neighbours->calls->push_back(fmt::format(line, std::forward<Args>(args)...));
  }
}

const WorldEntityNeighbourHooks* Hooks() { return world_entity_neighbours; }

// A slot's object deleted (slot 9, flag 1) and the slot cleared.
void DeleteSlotObject(Guest& g, u32 slot) {
  if (const u32 object = g.Read<u32>(slot)) g.CallVirtual(object, kSlotDeletingDestructor, 1u);
  g.Write<u32>(slot, 0);
}

void RebindEntryObject(Guest& g, u32 definition, u32 slot, u32 definition_word, const char* name) {
  const u32 object = g.Read<u32>(slot);
  if (object != 0 && definition != 0 && g.Read<u32>(object + definition_word) == definition) return;
  if (object != 0) DeleteSlotObject(g, slot);
  if (definition != 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: {} makes no object for a new definition yet; the slot stays empty", name);
  }
}

}  // namespace

u32 InitEventContext(Guest& g, u32 record) {
  for (u32 at = 0; at < 24; at += 4) g.Write<u32>(record + at, 0);
  g.Write<u8>(record + 24, 1);
  // The two vectors of the float record are the 16 zero bytes after it.
  const u32 params = record + 28, zero = params + sizeof(FloatParamRecord);
  for (u32 at = 0; at < 16; at += 4) g.Write<u32>(zero + at, 0);
  const float standard = g.Read<float>(guest::core::title::kFloatZero);
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(params), standard, standard, standard, standard,
         zero, zero);
  return record;
}
GUEST_HOST_LEAST_FORM(InitEventContext, "asked for by the script event dispatch; the unary element classes give no body for it");

u8 OfferEventToElement(Guest& g, u32 element, u32 key, u32 runner, u32 args, u32 extra, u32 result, u32 flag) {
  Note("OfferEventToElement {:08X}", element);
  if (Hooks() != nullptr && Hooks()->offer_to_element) return Hooks()->offer_to_element(g, element, key, runner, args, extra, result, flag);
  GUEST_LOG_ONCE(kWarning, "corvale: OfferEventToElement is not translated yet; no element takes a script event");
  return 0;
}
GUEST_HOST_LEAST_FORM(OfferEventToElement, "asked for by the script event dispatch; the script node and op classes give no body for it");

u8 OfferEventToOwner(Guest& g, u32 owner, u32 key, u32 runner, u32 args, u32 extra, u32 result, u32 flag) {
  Note("OfferEventToOwner {:08X}", owner);
  if (Hooks() != nullptr && Hooks()->offer_to_owner) return Hooks()->offer_to_owner(g, owner, key, runner, args, extra, result, flag);
  GUEST_LOG_ONCE(kWarning, "corvale: OfferEventToOwner is not translated yet; no owner takes a script event");
  return 0;
}
GUEST_HOST_LEAST_FORM(OfferEventToOwner, "asked for by the script event dispatch; the third script op classes give no body for it");

void DrainQueuedEvents(Guest& g, u32 runner, u32 args, u32 extra) {
  Note("DrainQueuedEvents {:08X}", runner);
  if (Hooks() != nullptr && Hooks()->drain_queued_events) return Hooks()->drain_queued_events(g, runner, args, extra);
  GUEST_LOG_ONCE(kWarning, "corvale: DrainQueuedEvents is not translated yet; queued script events stay queued");
}
GUEST_HOST_LEAST_FORM(DrainQueuedEvents, "asked for by the script event dispatch; the element record helpers give no body for it");

u8 RunHandlerEntry(Guest& g, u32 entry, u32 args, u32 params, u32 result) {
  Note("RunHandlerEntry {:08X}", entry);
  if (Hooks() != nullptr && Hooks()->run_handler_entry) return Hooks()->run_handler_entry(g, entry, args, params, result);
  constexpr u32 kKind = 16, kMarksArgs = 2;
  if (g.Read<u32>(guest::core::title::kScriptRunMode) != 1) return 0;
  if (g.Read<u32>(entry + kKind) == kMarksArgs) {
    g.Write<u8>(args + 24, 1);
    return 1;
  }
  GUEST_LOG_ONCE(kWarning, "corvale: a handler entry's element run is not translated yet; the entry takes no event");
  return 0;
}
GUEST_HOST_LEAST_FORM(RunHandlerEntry, "asked for by the world entities' event entry point; the unary element classes give no body for its element kinds");

void ApplyClass534Op(Guest&, u32 target, u32, u32, u32, u32, u32) {
  Note("ApplyClass534Op {:08X}", target);
  GUEST_LOG_ONCE(kWarning, "corvale: ApplyClass534Op is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(ApplyClass534Op, "asked for by the Class534 op; the script node and op classes give no body for it");

void InitTargetRecord(Guest& g, u32 record, u32 handle, u32 reference) {
  Note("InitTargetRecord {:08X} {:08X}", handle, g.Read<u32>(reference));
  g.Write<u32>(record, handles::Resolve(g, handle));
  for (u32 at = 4; at < 16; at += 4) g.Write<u32>(record + at, 0);
  g.Write<u32>(record + 16, g.Read<u32>(reference));
  g.Write<u32>(record + 20, g.Read<u32>(reference + 4));
  g.Write<u32>(record + 24, 0xFFFFFFFF);
  g.Write<u32>(record + 28, 0xFFFFFFFF);
}
GUEST_HOST_LEAST_FORM(InitTargetRecord, "asked for by the world entity attach; the third script op classes give no body for it");

void SpatialNodeApplyFlagMode(Guest&, u32 node, u32 handle, u32 flag) {
  Note("ApplyFlagMode {:08X} {:08X} {}", node, handle, flag);
  GUEST_LOG_ONCE(kWarning, "corvale: SpatialNode::ApplyFlagMode is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(SpatialNodeApplyFlagMode, "asked for by the world entity attach and load; the spatial-node loadable classes give no body for it");

void SpatialNodeChangeFlagsB(Guest& g, u32 node, u32 set, u32 clear) {
  constexpr u32 kFlags = 370;
  g.Write<u16>(node + kFlags, static_cast<u16>((g.Read<u16>(node + kFlags) | set) & ~clear));
}
GUEST_HOST_LEAST_FORM(SpatialNodeChangeFlagsB, "asked for by the world entity constructor; the engine object base classes give no address for it");

void EntityNodeConstruct(Guest&, u32 node, u32 owner) {
  Note("EntityNodeConstruct {:08X} {:08X}", node, owner);
  GUEST_LOG_ONCE(kWarning, "corvale: the world entity's node constructor is not translated yet; the node is left as allocated");
}
GUEST_HOST_LEAST_FORM(EntityNodeConstruct, "asked for by the world entity constructor; the renderable object classes give no address for it");

void EntityNodeDestroy(Guest&, u32 node) {
  Note("EntityNodeDestroy {:08X}", node);
  GUEST_LOG_ONCE(kWarning, "corvale: the world entity's node destructor is not translated yet; nothing is released");
}
GUEST_HOST_LEAST_FORM(EntityNodeDestroy, "asked for by the world entity destructor; the effect runtime gives no address for it");

void EntryScanRecordInit(Guest& g, u32 record) {
  for (u32 at = 0; at < sizeof(SlotList); at += 4) g.Write<u32>(record + at, 0);
}
GUEST_HOST_LEAST_FORM(EntryScanRecordInit, "asked for by the world entity attach; the script object model core gives no address for it");

void MotionRecordInit(Guest& g, u32 record) {
  Note("MotionRecordInit");
  constexpr u32 kMotionRecordSize = 224;
  for (u32 at = 0; at < kMotionRecordSize; at += 4) g.Write<u32>(record + at, 0);
  GUEST_LOG_ONCE(kWarning, "corvale: MotionRecord::Init is not translated yet; the record is cleared");
}
GUEST_HOST_LEAST_FORM(MotionRecordInit, "asked for by the world entity attach; the element record helpers give no body for it");

void RebindCompanionObject(Guest& g, u32, u32, u32 entry, u32 instance, u32 slot) {
  Note("RebindCompanionObject {:08X} {:08X}", entry, instance);
  if (entry == 0) {
    DeleteSlotObject(g, slot);
    return;
  }
  GUEST_LOG_ONCE(kWarning, "corvale: RebindCompanionObject is not translated yet; the companion is left as it is");
}
GUEST_HOST_LEAST_FORM(RebindCompanionObject, "asked for by the world entity attach; the script object model core gives no body for it");

void RebindEntryObjectA(Guest& g, u32, u32, u32 definition, u32 slot) {
  Note("RebindEntryObjectA {:08X}", definition);
  RebindEntryObject(g, definition, slot, 48, "RebindEntryObjectA");
}
GUEST_HOST_LEAST_FORM(RebindEntryObjectA, "asked for by the world entity attach; the script object model core gives no body for it");

void RebindEntryObjectB(Guest& g, u32, u32, u32 definition, u32 slot) {
  Note("RebindEntryObjectB {:08X}", definition);
  RebindEntryObject(g, definition, slot, 8, "RebindEntryObjectB");
}
GUEST_HOST_LEAST_FORM(RebindEntryObjectB, "asked for by the world entity attach; the script object model core gives no body for it");

}  // namespace corvale::guest::script::flow
