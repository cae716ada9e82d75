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

// Each forwarded argument is turned into text only inside the branch, so with no hooks set a call
// costs two pointer tests at most. The format string is checked against the argument types at
// compile time.
template <class... Args>
void Note(fmt::format_string<Args...> line, Args&&... args) {
  // Both tests are needed: a test may install the hooks and leave `calls` at its default of null.
  // The hooks pointer is thread_local, so calls made on another thread are not recorded here.
  if (world_entity_neighbours != nullptr && world_entity_neighbours->calls != nullptr) [[unlikely]] {
    // Lines are appended in call order and earlier ones are kept. Node 0x82001000 passed to
    // ResetNodeToOwnerSlot gives "ResetNodeToOwnerSlot 82001000".
    world_entity_neighbours->calls->push_back(fmt::format(line, std::forward<Args>(args)...));
  }
}

}  // namespace

// The spatial node's second flag change, bound at its own address.
void SpatialNodeChangeFlagsB(Guest& g, u32 node, u32 set, u32 clear) {
  // The casts keep the low 16 bits, the width of the flag word: a set mask of 0x10003 goes on as
  // 0x0003. With old flags 0x0005, set 0 and clear 3 the result is 0x0004, and a bit given in both
  // masks ends up clear.
  g.Call(guest::objects::routine::SpatialNodeChangeSecondFlags, node, static_cast<u16>(set), static_cast<u16>(clear));
}

// The bound is the size of SlotList, so the clear follows that type if it grows. For 200 bytes it
// writes 50 words, the last at +196. The size has to stay a multiple of 4, or the last word would
// reach past the record.
void EntryScanRecordInit(Guest& g, u32 record) {
  for (u32 at = 0; at < sizeof(SlotList); at += 4) g.Write<u32>(record + at, 0);
}

// --- World entity state --------------------------------------------------------

void ResetNodeToOwnerSlot(Guest&, u32 node) {
  // Noted on every call, while the log below speaks once, so a test can count calls that the log
  // does not show. No guest memory is written: the node keeps the link that
  // WorldEntityAttachToParent made just before calling this.
  Note("ResetNodeToOwnerSlot {:08X}", node);
  GUEST_LOG_ONCE(kWarning, "corvale: re-placing an entity's node at its owner slot is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(ResetNodeToOwnerSlot, "asked for by the save-data element classes' world entity attachment, in place of the node's slot 13 with (0, 3) when the entity's flag 0x200 is set; the engine object base classes name it but give neither its address nor its body; read their spatial node parts (links, owner rings, attachment queries, instance slots) and compared their one-node routines: SyncFromLink 0x820A9938 detaches the node from its link node, AttachToOwner 0x820AA1A8 only enters the owner's ring, UpdateLinkedTree 0x820A9B40 and UpdateIfPending 0x820A9C48 only bring matrices up to date, ChangeSecondFlags 0x820A9920 takes two masks, MarkAndUpdate 0x820A9DF8 takes an on flag and only sets +370 bit 0x40 before slot 26, StoreLinkMatrix 0x820A9A80 takes a matrix; the attachment queries and guarded setters (0x820AA7B8 to 0x820AB370) go through the node's attachment object; also searched by the owner-id step 0x820D34A8 beside it and the world objects' re-link in the state read (which has no owner-slot step): none re-places a node at its owner's slot");

// WorldEntityUnlist writes this value as the first word of its 8-byte notice. The second word,
// made from the entity's two id fields, is what tells one removed entity from another.
u32 EntityRemovalNoticeKind(const Guest&) { return 0; }
GUEST_HOST_LEAST_FORM(EntityRemovalNoticeKind, "asked for by the save-data element classes' removal notice of an unlisted top-level entity; they name its first word a title data address but give none, so 0 stands in; searched by name, by the notice {kind, id} and its receiver 0x822420E0 (the game-flow core's object remove message, which reads only the id), and by the unary element classes' 8-byte message classes (tables 0x82009240, 0x8200924C, 0x82009270, 0x8200927C and 0x82009294, each a u32 at +4, their creators 0x82179E50 to 0x8217A4B8 giving the table and no receiver; 0x82009240 carries an entity handle for the world state messages, 0x82009294 a slot index, 0x8200924C the object id of the event message's not-found reply, the nearest in shape, but no line says the remove message's receiver reads it; the 12-byte 0x82009258 and 0x82009264 carry a handle and a flag): none is tied to the removal notice");

// --- World entity advance --------------------------------------------------------

void WorldEntityFireEvent(Guest&, u32 entity, u32 event, u32 player_record) {
  // The three words are recorded in parameter order as eight-digit hex, so a zero player record
  // shows as 00000000. The words are not read through as addresses, so zero is accepted for each.
  Note("FireEvent {:08X} {:08X} {:08X}", entity, event, player_record);
  GUEST_LOG_ONCE(kWarning, "corvale: WorldEntity::FireEvent is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(WorldEntityFireEvent, "asked for by the save-data element classes' world entity advance; the first script op classes name WorldEntity::FireEvent (entity, event record, player record) but give neither its address nor its body; read their world entity parts (state switch, tick propagation, attachments, trigger sweep, owner messages and broadcasts), their player slot records (the bound-object and slot events) and their object script trigger (Class767's execute, which fires a target's +88 script slot with no event record): none takes an owner's time-keyed event record (+8 its time) with a player record; also searched by the owner's +116 event list (Class142's owned array C, which its own methods make, copy and release and only the advance reads), the player slot records' event slots (+436, +1220, +1248 of the world object, each run with a subject and a slot number, not an event record) and the game-flow core's world object tick: no description gives it");

// Reads no guest memory, so the value is the same throughout a run. Zero leaves no margin: a
// sample of 0.999 does not equal a target of 1.
float MotionProgressTolerance(const Guest&) { return 0.0f; }
GUEST_HOST_LEAST_FORM(MotionProgressTolerance, "asked for by the save-data element classes' motion trigger as the last argument of the track follower's step; they name it the title's progress constant but give no address for it, so 0 stands in (a motion arrives when its parameter's sample equals the target's); read the follower's own part of the controller elements: it gives its step scale 0x82000984 and names 0x820023FC its title tolerance, the nearest candidate, but reads that one itself as the speed bound (a step slower than it is done at once) while its last test compares the samples with the tolerance argument, and the caller names what it passes the title's progress constant, not that tolerance: no line ties the two; also searched by the follower's call with the record +180 and the speed: no description gives its address");

// K stands above and below the line, so apart from rounding it cancels: timer 5 of length 20 gives
// 0.25 with K at 1 or at 2. It must not be 0, which would make the factor 0/0.
float EntityFadeScale(const Guest&) { return 1.0f; }
GUEST_HOST_LEAST_FORM(EntityFadeScale, "asked for by the save-data element classes' world entity advance (the fade factor is timer x K / (length x K)); they name K a second title float constant but give no address for it, so 1 stands in; searched by name, by the fade step's first constant (the unit float), by the fade timer's own steps (the entity's fade step moves +164 towards +168 by whole ticks and the termination sets them, neither with a float), by the fade targets' constants (the node fade target's unit and fade-out floats) and by the script object model core's two duration setters 0x8216D020 and 0x8216D128, which read none: no description gives its address");

// --- World sections -----------------------------------------------------------

void AttachEffectOwner(Guest&, u32 owner, u32 section) {
  // The owner is an address and is written in hex, the section an id written in decimal: owner
  // 0x82001000 and section 12 give "AttachEffectOwner 82001000 12". A test that compares lines
  // depends on this form.
  Note("AttachEffectOwner {:08X} {}", owner, section);
  GUEST_LOG_ONCE(kWarning, "corvale: AttachEffectOwner is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(AttachEffectOwner, "asked for by the save-data element classes' world section activation; the effect runtime names it but gives neither its address nor its body; read its parts for an (owner, id) step: the attachments that take an owner (a portal zone's 0x8215B668, its zone list's 0x8215B788 and its holder's host attachment 0x8215CFB8) take a host object, not a section id, and the body set, slotted-node and emitter routines take states or records; also searched by the section's owner +108 and its child handles +96: no description gives it");

void BindClass74ToSection(Guest&, u32 element, u32 section) {
  // The same mixed form as AttachEffectOwner, with the element in hex and the section in decimal.
  // Neither the element nor the section is changed, so repeated calls differ only in the lines
  // they record.
  Note("BindClass74ToSection {:08X} {}", element, section);
  GUEST_LOG_ONCE(kWarning, "corvale: BindClass74ToSection is not translated yet; nothing is done");
}
GUEST_HOST_LEAST_FORM(BindClass74ToSection, "asked for by the save-data element classes' world section activation; the effect definitions name it but give neither its address nor its body; read their Class74 rows (the creator 0x82124AA0 and its companion Class75 0x82124B08), their effect-definition Parts by the id stores and the spatial-node loadable classes' Class74 (getter 0x820EB510, creator 0x820EB4A8, constructor 0x820DD490, its Loads 0x820DD4E8 and 0x820DD550, cast 0x8210A8A8, copy 0x8210E6E8 over +96..+128): none stores a section id; the nearest is Class74's word +112, which the constructor and the copy clear as the activation's inline store sets Class792's section id +112, but no line says Class74's +112 holds the id or that binding is a plain store; also searched by the section-id stores of the other lists (Class636 +168, Class792 +112, both written inline): no description gives it");

// The answer does not depend on the world or the section, and recording the call does not alter
// it, so callers behave the same with and without the test hooks.
bool IsSectionSuppressed(Guest&, u32 world, u32 section) {
  // Here the section is written in hex as well, unlike in the two routines above: section 12
  // appears as 0000000C, not as 12.
  Note("IsSectionSuppressed {:08X} {:08X}", world, section);
  // The warning appears once however many sections are asked about; the recorded lines are the way
  // to see each question.
  GUEST_LOG_ONCE(kWarning, "corvale: IsSectionSuppressed is not translated yet; no section is suppressed");
  return false;
}
GUEST_HOST_LEAST_FORM(IsSectionSuppressed, "asked for by the save-data element classes' world section activation (no section is suppressed); the element record helpers name it but give neither its address nor its body; read their global state queries: QueryGlobalStateObject 0x821A0880 takes an output pointer and asks the threaded service and the global state object, IsStateActiveForObject a state object's +360 and +840, neither a world object and a section; also searched by the world object's section routines, the activation depth and the global state flag queries: no description gives it");

}  // namespace corvale::guest::script::flow
