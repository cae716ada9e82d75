// The neighbouring routines, mostly least forms, that the script event dispatch,
// the world entities and the ClassB48D79DF family call (see
// world_entity_neighbours.h).
#include "guest/script/flow/world_entity_neighbours.h"

#include <fmt/format.h>

#include "guest/core/objects.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/handles.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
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

u8 OfferEventToElement(Guest&, u32 element, u32, u32, u32, u32, u32, u32) {
  Note("OfferEventToElement {:08X}", element);
  GUEST_LOG_ONCE(kWarning, "corvale: OfferEventToElement is not translated yet; no element takes a script event");
  return 0;
}
GUEST_HOST_LEAST_FORM(OfferEventToElement, "asked for by the fourth script node and op classes' event dispatch; they name it in their services but give neither its address nor its body");

u8 OfferEventToOwner(Guest&, u32 owner, u32, u32, u32, u32, u32, u32) {
  Note("OfferEventToOwner {:08X}", owner);
  GUEST_LOG_ONCE(kWarning, "corvale: OfferEventToOwner is not translated yet; no owner takes a script event");
  return 0;
}
GUEST_HOST_LEAST_FORM(OfferEventToOwner, "asked for by the fourth script node and op classes' event dispatch; the third script op classes name it but give neither its address nor its body");

void DrainQueuedEvents(Guest&, u32 runner, u32, u32) {
  Note("DrainQueuedEvents {:08X}", runner);
  GUEST_LOG_ONCE(kWarning, "corvale: DrainQueuedEvents is not translated yet; queued script events stay queued");
}
GUEST_HOST_LEAST_FORM(DrainQueuedEvents, "asked for by the fourth script node and op classes' event dispatch; the element record helpers name it and outline it but give neither its address nor its body");

u8 RunHandlerEntry(Guest& g, u32 entry, u32 args, u32, u32) {
  Note("RunHandlerEntry {:08X}", entry);
  constexpr u32 kKind = 16, kMarksArgs = 2;
  if (g.Read<u32>(guest::core::title::kScriptRunMode) != 1) return 0;
  if (g.Read<u32>(entry + kKind) == kMarksArgs) {
    g.Write<u8>(args + 24, 1);
    return 1;
  }
  GUEST_LOG_ONCE(kWarning, "corvale: a handler entry's element run is not translated yet; the entry takes no event");
  return 0;
}
GUEST_HOST_LEAST_FORM(RunHandlerEntry, "asked for by the save-data element classes' world entity events; the unary element classes name it and its kinds but give neither its address nor its body");

void ApplyClass534Op(Guest&, u32 target, u32, u32, u32, u32, u32) {
  Note("ApplyClass534Op {:08X}", target);
  GUEST_LOG_ONCE(kWarning, "corvale: ApplyClass534Op is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(ApplyClass534Op, "asked for by the save-data element classes' Class534 op; the fourth script node and op classes name it but give neither its address nor its body");

// The spatial node's second flag change, bound at its own address.
void SpatialNodeChangeFlagsB(Guest& g, u32 node, u32 set, u32 clear) {
  g.Call(guest::objects::routine::SpatialNodeChangeSecondFlags, node, static_cast<u16>(set), static_cast<u16>(clear));
}

void EntityNodeConstruct(Guest&, u32 node, u32 owner) {
  Note("EntityNodeConstruct {:08X} {:08X}", node, owner);
  GUEST_LOG_ONCE(kWarning, "corvale: the world entity's node constructor is not translated yet; the node is left as allocated");
}
GUEST_HOST_LEAST_FORM(EntityNodeConstruct, "asked for by the save-data element classes' world entity constructor; no area names the embedded node's constructor or gives its address or body");

void EntityNodeDestroy(Guest&, u32 node) {
  Note("EntityNodeDestroy {:08X}", node);
  GUEST_LOG_ONCE(kWarning, "corvale: the world entity's node destructor is not translated yet; nothing is released");
}
GUEST_HOST_LEAST_FORM(EntityNodeDestroy, "asked for by the save-data element classes' world entity destructor; the effect runtime names EntityNode::~EntityNode but gives neither its address nor its body");

void EntryScanRecordInit(Guest& g, u32 record) {
  for (u32 at = 0; at < sizeof(SlotList); at += 4) g.Write<u32>(record + at, 0);
}

void MotionRecordInit(Guest& g, u32 record) {
  Note("MotionRecordInit");
  constexpr u32 kMotionRecordSize = 224;
  for (u32 at = 0; at < kMotionRecordSize; at += 4) g.Write<u32>(record + at, 0);
  GUEST_LOG_ONCE(kWarning, "corvale: MotionRecord::Init is not translated yet; the record is cleared");
}
GUEST_HOST_LEAST_FORM(MotionRecordInit, "asked for by the save-data element classes' world entity attach; the element record helpers name MotionRecord::Init but give neither its address nor its body");

void RebindCompanionObject(Guest& g, u32, u32, u32 entry, u32 instance, u32 slot) {
  Note("RebindCompanionObject {:08X} {:08X}", entry, instance);
  if (entry == 0) {
    DeleteSlotObject(g, slot);
    return;
  }
  GUEST_LOG_ONCE(kWarning, "corvale: RebindCompanionObject is not translated yet; the companion is left as it is");
}
GUEST_HOST_LEAST_FORM(RebindCompanionObject, "asked for by the save-data element classes' world entity attach; the script object model core outlines it but gives neither its address nor how it creates the new object");

void RebindEntryObjectA(Guest& g, u32, u32, u32 definition, u32 slot) {
  Note("RebindEntryObjectA {:08X}", definition);
  RebindEntryObject(g, definition, slot, 48, "RebindEntryObjectA");
}
GUEST_HOST_LEAST_FORM(RebindEntryObjectA, "asked for by the save-data element classes' world entity attach; the script object model core outlines it but gives neither its address nor how it creates the new object");

void RebindEntryObjectB(Guest& g, u32, u32, u32 definition, u32 slot) {
  Note("RebindEntryObjectB {:08X}", definition);
  RebindEntryObject(g, definition, slot, 8, "RebindEntryObjectB");
}
GUEST_HOST_LEAST_FORM(RebindEntryObjectB, "asked for by the save-data element classes' world entity attach; the script object model core outlines it but gives neither its address nor how it creates the new object");

// --- World entity state --------------------------------------------------------

void RunEntityTermination(Guest&, u32 entity, u32 cause) {
  Note("RunEntityTermination {:08X} {}", entity, cause);
  GUEST_LOG_ONCE(kWarning, "corvale: the world entity's termination handler is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(RunEntityTermination, "asked for by the save-data element classes' world entity termination; the script object model core names it but gives neither its address nor its body");

void MarkEntityAttached(Guest&, u32 entity) {
  Note("MarkEntityAttached {:08X}", entity);
  GUEST_LOG_ONCE(kWarning, "corvale: the world entity's attach mark is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(MarkEntityAttached, "asked for by the save-data element classes' world entity attachment; the script object model core names it but gives neither its address nor its body");

void FinishEntityRemoval(Guest&, u32 entity) {
  Note("FinishEntityRemoval {:08X}", entity);
  GUEST_LOG_ONCE(kWarning, "corvale: the world entity's removal finish is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(FinishEntityRemoval, "asked for by the save-data element classes' world entity unlisting; the script object model core names it but gives neither its address nor its body");

void ReleaseEntityNodeLinks(Guest&, u32 entity, u32 a, u32 b, u32 mode, u32 flag) {
  Note("ReleaseEntityNodeLinks {:08X} {} {}{}", entity, mode, flag, a == b ? "" : " apart");
  GUEST_LOG_ONCE(kWarning, "corvale: the release of a world entity's node links is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(ReleaseEntityNodeLinks, "asked for by the save-data element classes' world entity state changes; the first script op classes name it but give neither its address nor its body");

void BindElementToSection(Guest&, u32 entity, u32 section) {
  Note("BindElementToSection {:08X} {}", entity, section);
  GUEST_LOG_ONCE(kWarning, "corvale: binding a world entity to its section is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(BindElementToSection, "asked for by the save-data element classes' world entity set-up; the first script op classes name it but give neither its address nor its body");

void ResetNodeToOwnerSlot(Guest&, u32 node) {
  Note("ResetNodeToOwnerSlot {:08X}", node);
  GUEST_LOG_ONCE(kWarning, "corvale: re-placing an entity's node at its owner slot is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(ResetNodeToOwnerSlot, "asked for by the save-data element classes' world entity attachment; the engine object base classes name it but give neither its address nor its body");

u32 BuildAttachMessage(Guest&, u32 out, u32 entity_handle, u32 parent_handle, s32 slot, u8 enable_after, u32 node_arg) {
  Note("BuildAttachMessage {:08X} {:08X} {} {} {:08X}", entity_handle, parent_handle, slot, enable_after, node_arg);
  GUEST_LOG_ONCE(kWarning, "corvale: the attach message is not translated yet; an unfilled record is sent");
  return out;
}
GUEST_HOST_LEAST_FORM(BuildAttachMessage, "asked for by the save-data element classes' world entity attachment; the unary element classes name it but give neither its address nor its body");

void SendAttachMessage(Guest&, u32 target, u32, u32 context) {
  Note("SendAttachMessage {:08X} {}", target, context);
  GUEST_LOG_ONCE(kWarning, "corvale: sending the attach message is not translated yet; nothing is sent");
}
GUEST_HOST_LEAST_FORM(SendAttachMessage, "asked for by the save-data element classes' attachment and event message reader; the multiple-inheritance script classes name it but give neither its address nor its body");

u32 EntityRemovalNoticeKind(const Guest&) { return 0; }
GUEST_HOST_LEAST_FORM(EntityRemovalNoticeKind, "asked for by the save-data element classes' removal notice; no area gives the title address of its notice kind word, so 0 stands in");

// --- World entity advance --------------------------------------------------------

void WorldEntityFireEvent(Guest&, u32 entity, u32 event, u32 player_record) {
  Note("FireEvent {:08X} {:08X} {:08X}", entity, event, player_record);
  GUEST_LOG_ONCE(kWarning, "corvale: WorldEntity::FireEvent is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(WorldEntityFireEvent, "asked for by the save-data element classes' world entity advance; the first script op classes name WorldEntity::FireEvent but give neither its address nor its body");

void WorldEntityUpdateLinkedTarget(Guest&, u32 handle_at, u32 entity, s32 ticks) {
  Note("UpdateLinkedTarget {:08X} {:08X} {}", handle_at, entity, ticks);
  GUEST_LOG_ONCE(kWarning, "corvale: WorldEntity::UpdateLinkedTarget is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(WorldEntityUpdateLinkedTarget, "asked for by the save-data element classes' world entity advance; the second script op classes name WorldEntity::UpdateLinkedTarget but give neither its address nor its body");

u8 AdvanceMotionProgress(Guest& g, u32 record, s32 ticks, u32 block, u32, float speed) {
  Note("AdvanceMotionProgress {} {}", ticks, speed);
  // What its callers rely on: a followed object that is dead, or whose
  // counted array (+88) is empty, completes the motion at once.
  const u32 followed = handles::Resolve(g, g.Read<u32>(record));
  if (followed == 0 || CountedArrayCount(g, g.Read<u32>(followed + 88)) == 0) return 1;
  (void)block;
  GUEST_LOG_ONCE(kWarning, "corvale: AdvanceMotionProgress is not translated yet; a motion that follows a live object never completes");
  return 0;
}
GUEST_HOST_LEAST_FORM(AdvanceMotionProgress, "asked for by the save-data element classes' motion triggers; the controller elements outline it but give neither its address nor its body");

float EntityFadeScale(const Guest&) { return 1.0f; }
GUEST_HOST_LEAST_FORM(EntityFadeScale, "asked for by the save-data element classes' world entity fade; no area gives the title address of the fade scale constant, so 1 stands in");

// --- World sections -----------------------------------------------------------

void AttachEffectOwner(Guest&, u32 owner, u32 section) {
  Note("AttachEffectOwner {:08X} {}", owner, section);
  GUEST_LOG_ONCE(kWarning, "corvale: AttachEffectOwner is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(AttachEffectOwner, "asked for by the save-data element classes' world section activation; the effect runtime names it but gives neither its address nor its body");

void BindClass74ToSection(Guest&, u32 element, u32 section) {
  Note("BindClass74ToSection {:08X} {}", element, section);
  GUEST_LOG_ONCE(kWarning, "corvale: BindClass74ToSection is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(BindClass74ToSection, "asked for by the save-data element classes' world section activation; the effect definitions name it but give neither its address nor its body");

bool IsSectionSuppressed(Guest&, u32 world, u32 section) {
  Note("IsSectionSuppressed {:08X} {:08X}", world, section);
  GUEST_LOG_ONCE(kWarning, "corvale: IsSectionSuppressed is not translated yet; no section is suppressed");
  return false;
}
GUEST_HOST_LEAST_FORM(IsSectionSuppressed, "asked for by the save-data element classes' world section activation; the element record helpers name it but give neither its address nor its body (no section is suppressed)");

void WriteNodeSyncState(Guest&, u32 node, u32) {
  Note("WriteNodeSyncState {:08X}", node);
  GUEST_LOG_ONCE(kWarning, "corvale: WriteNodeSyncState is not translated yet; the node's state is not written");
}
GUEST_HOST_LEAST_FORM(WriteNodeSyncState, "asked for by the save-data element classes' world section sync; the player input area names it but gives neither its address nor its bit form");

void ReadNodeSyncState(Guest&, u32 node, u32) {
  Note("ReadNodeSyncState {:08X}", node);
  GUEST_LOG_ONCE(kWarning, "corvale: ReadNodeSyncState is not translated yet; nothing is read");
}
GUEST_HOST_LEAST_FORM(ReadNodeSyncState, "asked for by the save-data element classes' world section sync; the player input area names it but gives neither its address nor its bit form");

// --- Node track command --------------------------------------------------------

void StartNodeTrackA(Guest&, u32 node, u32 child, u8 a, u8 b, s32 ticks, float x, float y, float z) {
  Note("StartNodeTrackA {:08X} {:X} {} {} {} {} {} {}", node, child, a, b, ticks, x, y, z);
  GUEST_LOG_ONCE(kWarning, "corvale: StartNodeTrackA is not translated yet; no track starts");
}
GUEST_HOST_LEAST_FORM(StartNodeTrackA, "asked for by the save-data element classes' node track command; the spatial-node loadable classes name it but give neither its address nor its body");

void StartNodeTrackB(Guest&, u32 node, u32 resource, s32 index, u8 a, u8 b, s32 ticks, float x) {
  Note("StartNodeTrackB {:08X} {:X} {} {} {} {} {}", node, resource, index, a, b, ticks, x);
  GUEST_LOG_ONCE(kWarning, "corvale: StartNodeTrackB is not translated yet; no track starts");
}
GUEST_HOST_LEAST_FORM(StartNodeTrackB, "asked for by the save-data element classes' node track command; the spatial-node loadable classes name it but give neither its address nor its body");

void BuildSubFrameName(Guest&, u32 ref, u32 name_record, u32 index_slot, u32 buffer) {
  Note("BuildSubFrameName {:08X} {:08X} {:08X}", ref, name_record, index_slot);
  (void)buffer;
  GUEST_LOG_ONCE(kWarning, "corvale: BuildSubFrameName is not translated yet; the name stays empty");
}
GUEST_HOST_LEAST_FORM(BuildSubFrameName, "asked for by the save-data element classes' element world position; the second script op classes name it but give neither its address nor its body");

}  // namespace corvale::guest::script::flow
