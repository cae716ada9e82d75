// The neighbouring routines, mostly least forms, that the script event dispatch,
// the world entities and the ClassB48D79DF family call (see
// world_entity_neighbours.h).
#include "guest/script/flow/world_entity_neighbours.h"

#include <fmt/format.h>

#include "guest/kit/called_routines.h"
#include "guest/kit/least_forms.h"
#include "guest/kit/log_once.h"
#include "guest/objects/routines.h"
#include "guest/script/model/model.h"

namespace corvale::guest::script::flow {

namespace {

template <class... Args>
void Note(fmt::format_string<Args...> line, Args&&... args) {
  if (world_entity_neighbours != nullptr && world_entity_neighbours->calls != nullptr) [[unlikely]] {
    world_entity_neighbours->calls->push_back(fmt::format(line, std::forward<Args>(args)...));
  }
}

}  // namespace

// The spatial node's second flag change, bound at its own address.
void SpatialNodeChangeFlagsB(Guest& g, u32 node, u32 set, u32 clear) {
  g.Call(guest::objects::routine::SpatialNodeChangeSecondFlags, node, static_cast<u16>(set), static_cast<u16>(clear));
}

void EntryScanRecordInit(Guest& g, u32 record) {
  for (u32 at = 0; at < sizeof(SlotList); at += 4) g.Write<u32>(record + at, 0);
}

// --- World entity state --------------------------------------------------------

void ResetNodeToOwnerSlot(Guest&, u32 node) {
  Note("ResetNodeToOwnerSlot {:08X}", node);
  GUEST_LOG_ONCE(kWarning, "corvale: re-placing an entity's node at its owner slot is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(ResetNodeToOwnerSlot, "asked for by the save-data element classes' world entity attachment; the engine object base classes name it but give neither its address nor its body; searched by name, by the owner-id step 0x820D34A8 and the node's slot 13 with (0, 3) it stands beside, by the spatial node's link and owner-ring routines 0x820A9920-0x820AA1A8 and by the world objects' re-link in the state read (which has no owner-slot step): no piece gives it");

u32 BuildAttachMessage(Guest&, u32 out, u32 entity_handle, u32 parent_handle, s32 slot, u8 enable_after, u32 node_arg) {
  Note("BuildAttachMessage {:08X} {:08X} {} {} {:08X}", entity_handle, parent_handle, slot, enable_after, node_arg);
  GUEST_LOG_ONCE(kWarning, "corvale: the attach message is not translated yet; none is sent");
  (void)out;
  return 0;
}
GUEST_HOST_LEAST_FORM(BuildAttachMessage, "asked for by the save-data element classes' world entity attachment; the unary element classes name it but give neither its address nor its body; searched by name, by the attach message of a group change, by the typed registry's message builders (the state query, 0x8218BD80, the arena creators 0x82179A78-0x8217A7C8, none as large as the link message) and by the link message's fields (+4, +12, +16, +18, +19, +32) that its receiver 0x82242548 reads: no piece gives its builder");

u32 EntityRemovalNoticeKind(const Guest&) { return 0; }
GUEST_HOST_LEAST_FORM(EntityRemovalNoticeKind, "asked for by the save-data element classes' removal notice; no area gives the title address of its notice kind word, so 0 stands in; searched by name, by the removal notice {kind, id} and its receiver 0x822420E0, by the typed registry's message objects and their arena creators (0x82179A78-0x8217A7C8, none tied to the removal receiver): no piece gives the kind's address");

// --- World entity advance --------------------------------------------------------

void WorldEntityFireEvent(Guest&, u32 entity, u32 event, u32 player_record) {
  Note("FireEvent {:08X} {:08X} {:08X}", entity, event, player_record);
  GUEST_LOG_ONCE(kWarning, "corvale: WorldEntity::FireEvent is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(WorldEntityFireEvent, "asked for by the save-data element classes' world entity advance; the first script op classes name WorldEntity::FireEvent but give neither its address nor its body; searched by name (FireEvent), by the owner's time-keyed event list +116 (whose keyed entries the conditional entry run walks) and the eight player records, and by the world object tick of the game-flow core: no piece gives it");

void WorldEntityUpdateLinkedTarget(Guest&, u32 handle_at, u32 entity, s32 ticks) {
  Note("UpdateLinkedTarget {:08X} {:08X} {}", handle_at, entity, ticks);
  GUEST_LOG_ONCE(kWarning, "corvale: WorldEntity::UpdateLinkedTarget is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(WorldEntityUpdateLinkedTarget, "asked for by the save-data element classes' world entity advance; the second script op classes name WorldEntity::UpdateLinkedTarget but give neither its address nor its body; searched by name (UpdateLinkedTarget), by the linked-target word +720 with its tick count, by the second op classes' targets and by the link chain refresh of the owner placement (called with the link's +32, not a tick count): no piece gives it");

float MotionProgressTolerance(const Guest&) { return 0.0f; }
GUEST_HOST_LEAST_FORM(MotionProgressTolerance, "asked for by the save-data element classes' motion triggers as the track follower's arrival tolerance; no area gives the title address of that constant, so 0 stands in (a motion arrives when its parameter's sample equals the target's); searched by name, by the follower's call with the record +180, the speed and the tolerance, and by the follower's own constants (its speed bound and step scale): no piece gives its address");

float EntityFadeScale(const Guest&) { return 1.0f; }
GUEST_HOST_LEAST_FORM(EntityFadeScale, "asked for by the save-data element classes' world entity fade; no area gives the title address of the fade scale constant, so 1 stands in; searched by name, by the fade step's second constant, by the fade targets' constants and by the two fade duration setters' constants: no piece gives its address");

// --- World sections -----------------------------------------------------------

void AttachEffectOwner(Guest&, u32 owner, u32 section) {
  Note("AttachEffectOwner {:08X} {}", owner, section);
  GUEST_LOG_ONCE(kWarning, "corvale: AttachEffectOwner is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(AttachEffectOwner, "asked for by the save-data element classes' world section activation; the effect runtime names it but gives neither its address nor its body; searched by name, by the section's owner handle +108 and its id, by the effect runtime's owner and host routines (the zone and host attachments 0x8215B668, 0x8215B788, 0x8215CFB8, which take a host object, not an id) and by the section-id stores of the other lists: no piece gives it");

void BindClass74ToSection(Guest&, u32 element, u32 section) {
  Note("BindClass74ToSection {:08X} {}", element, section);
  GUEST_LOG_ONCE(kWarning, "corvale: BindClass74ToSection is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(BindClass74ToSection, "asked for by the save-data element classes' world section activation; the effect definitions name it but give neither its address nor its body; searched by name, by Class74's routines (getter 0x820EB510, creator 0x820EB4A8, constructor 0x820DD490, cast 0x8210A8A8, copy 0x8210E6E8 over +96..+128, its companion Class75) and by the section-id stores of the other lists: no piece gives it");

bool IsSectionSuppressed(Guest&, u32 world, u32 section) {
  Note("IsSectionSuppressed {:08X} {:08X}", world, section);
  GUEST_LOG_ONCE(kWarning, "corvale: IsSectionSuppressed is not translated yet; no section is suppressed");
  return false;
}
GUEST_HOST_LEAST_FORM(IsSectionSuppressed, "asked for by the save-data element classes' world section activation; the element record helpers name it but give neither its address nor its body (no section is suppressed); searched by name, by the world object's section routines, the activation depth and the global state flag queries: no piece gives it");

void BuildSubFrameName(Guest&, u32 ref, u32 name_record, u32 index_slot, u32 buffer) {
  Note("BuildSubFrameName {:08X} {:08X} {:08X}", ref, name_record, index_slot);
  (void)buffer;
  GUEST_LOG_ONCE(kWarning, "corvale: BuildSubFrameName is not translated yet; the name stays empty");
}
GUEST_HOST_LEAST_FORM(BuildSubFrameName, "asked for by the save-data element classes' element world position; the second script op classes name it but give neither its address nor its body; searched by name, by the name record's +36/+38 words and the node's slot 36 lookup it feeds, by the second op classes' name builders, by the same position lookup as the point parameter resolver 0x8223C2B8 gives it (which names the builder but not its steps) and by the name block's formatters 0x82095C80 and 0x82095E48 (no index element): no piece gives it");

}  // namespace corvale::guest::script::flow
