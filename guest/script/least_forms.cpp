// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include <fmt/format.h>

#include "guest/kit/least_forms.h"
#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/script/model/model.h"
#include "guest/script/link_chain.h"
#include "guest/script/placement_notice.h"
#include "guest/script/selected_entry.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/classes.h"
#include "guest/world/routines.h"
#include "guest/kit/references.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/core/routines.h"
#include "guest/script/classes/routines.h"
#include "guest/script/classes/unaddressed_class_routines.h"
#include "guest/script/ops/routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/title_data.h"

GUEST_NOT_TRANSLATED(0x8222AFB0, "asked for by the scene renderer's copies; waits for the save/profile and save-data element classes");
GUEST_NOT_TRANSLATED(0x82235B28, "stored by the game-flow core's world pass as its callback; waits for the save/profile and save-data element classes");
GUEST_NOT_TRANSLATED(0x821D2D70, "asked for by the element record helpers' camera-height view; the element record helpers give no body for it");  // ApplyViewRecord
// The step position adjustment of the FamilyF10Base small-move snap: the
// position is left as the step computed it.
GUEST_NOT_TRANSLATED(0x8218C778, "asked for by the third script node classes' small-move snap; the first script op classes give no body for it");  // AdjustStepPosition

// The target-record resolver of GetObjectWorldKey: no record resolves.

// Class284's constructor, as the unary element classes' description gives
// it, for the creator that the typed classes register: the managed-object
// base, the owned-array table, an empty array owned by the object, the flag
// byte set and bit 8 of the flag word.
namespace corvale::guest::script {
u32 Class284Construct(Guest& g, u32 object, u32 owner) {
  g.Call(core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, title::kOwnedArrayObjectVtable);
  g.Write<u32>(object + 88, 0);
  g.Write<u32>(object + 92, object);
  g.Write<u8>(object + 96, 1);
  g.Write<u32>(object + 56, g.Read<u32>(object + 56) | 0x100);
  return object;
}
GUEST_FUNCTION(0x8217CAD0, Class284Construct);
}  // namespace corvale::guest::script

// Creators that the typed classes' getters register whose class tables are
// not known yet: no object is made.
GUEST_NOT_TRANSLATED(0x8219A088, "registered by its class's type getter; the element record helpers give no body for it");  // ClassAC34E4D9::Create
GUEST_NOT_TRANSLATED(0x8219D230, "registered by its class's type getter; the element record helpers give no body for it");  // Class161::Create
GUEST_NOT_TRANSLATED(0x8219FCC0, "registered by its class's type getter; the element record helpers give no body for it");  // Class425::Create

// The element record helpers under the camera commands.
GUEST_NO_EFFECT(0x821D70A0, "asked for by the camera commands (guest/script/commands); waits for the element record helpers");  // EvaluateParamRecord: the record stays clear
GUEST_NOT_TRANSLATED(0x821D7AC8, "asked for by the camera commands (guest/script/commands); waits for the element record helpers");  // StartTimedValueA

namespace corvale::guest::script {
bool AnyListEntryMatches(Guest&, u32, u32) {
  GUEST_LOG_ONCE(kWarning, "corvale: a list entry's element test is a least form; nothing matches");
  return false;
}
}  // namespace corvale::guest::script

// The target handle of an object: the first word of the first entry of its
// counted pointer list at +680, or 0 when the list is null, empty or its
// first entry is 0. Works as it will, for the followers that read it.
namespace corvale::guest::script {
void FirstTargetHandle(Guest& g, u32 out, u32 object) {
  const u32 list = g.Read<u32>(object + 680);
  const u32 entry = CountedArrayCount(g, list) != 0 ? g.Read<u32>(list) : 0;
  g.Write<u32>(out, entry != 0 ? g.Read<u32>(entry) : 0);
}
GUEST_FUNCTION(0x8218BE70, FirstTargetHandle);

// The current positions of a sweep state's points: each stays where the
// state last saw it (its previous position), so no point moves and nothing
// is swept through.
void ComputePointPositions(Guest& g, u32 state, u32, u32 out) {
  GUEST_LOG_ONCE(kWarning, "corvale: point positions are a least form; points keep their previous positions");
  const u32 source = core::ResolveHandle(g, g.Read<u32>(state));
  const u32 count = source != 0 ? CountedArrayCount(g, g.Read<u32>(source + 124)) : 0;
  for (u32 i = 0; i < 16 * count; i += 4) g.Write<u32>(out + i, g.Read<u32>(state + 32 + i));
}
GUEST_FUNCTION(0x8218C0E8, ComputePointPositions);
GUEST_LEAST_FORM_BODY(0x8218C0E8, ComputePointPositions, "asked for by the point sweep's hit collection; the op classes name what it writes (each point entry's current position) but not where a point entry holds its position");
}  // namespace corvale::guest::script

// Class696's checked cast, which works as it will, for the copy that calls it.
GUEST_CHECKED_CAST(0x82198568, AddressOf(::corvale::guest::world::routine::Class696GetType));  // Class696

// Routines that the state sync calls. A writer and a reader of one pair both
// do nothing, so a stream stays aligned.
GUEST_NOT_TRANSLATED(0x821BAFE8, "asked for by the game-flow core's object state sync; the multiple-inheritance script classes give no body for it");  // SlotListRecord::Write
GUEST_NOT_TRANSLATED(0x821BB130, "asked for by the game-flow core's object state sync; the multiple-inheritance script classes give no body for it");  // SlotListRecord::Read

// The destructor body of Class767, reached by its deleting destructor.
GUEST_NOT_TRANSLATED(0x821B9608, "asked for by its class's deleting destructor; the multiple-inheritance script classes give no body for it (nor its class table's address)");  // Class767::DestroyBody

// ---------------------------------------------------------------------------
// The script object model core and game-session services that the game
// application calls.

// Routines whose work is not known yet.
GUEST_NOT_TRANSLATED(0x8219F600, "asked for by the save request's owner-entry step; no area gives its body");  // the owner's records after its save is written

// ---------------------------------------------------------------------------
// The element record helpers and small typed classes that the game
// application calls.

// Steps that name no effect.
GUEST_NO_EFFECT(0x821D0648, "asked for by the game application's mode change and the game-flow core's child transition; the element record helpers give no body for it");  // FinishModeChangeScriptStep

// Routines whose work is not known yet.
GUEST_NOT_TRANSLATED(0x821A1FE8, "asked for by the game application, the game-flow core and the session message handlers; the element record helpers give its body (FillStateQuery) but not its message's table address");  // BuildStateQuery
GUEST_NOT_TRANSLATED(0x821A1E28, "asked for by the game application's world change notices; the element record helpers give no body for it");  // BuildWorldChangeNotice
GUEST_NOT_TRANSLATED(0x8219CCB0, "asked for by the game application's cue sequence sync; the element record helpers give no body for it");  // CueSequence::WriteState
GUEST_NOT_TRANSLATED(0x821A4148, "asked for by the game application's snapshot restore; the element record helpers give no body for it");  // ElementsRestoreStep: 0, the restore stops
GUEST_NOT_TRANSLATED(0x821A0A10, "asked for by the game application's world creation; the element record helpers give no body for it");  // FindStartEntry: none found
GUEST_NOT_TRANSLATED(0x821A1218, "asked for by the game application's snapshot write; the element record helpers give no body for it");  // FinishSnapshotWrite

// Message factories of codes 5, 12, 13, 24-27 and 29.
GUEST_NOT_TRANSLATED(0x821A25A0, "asked for by the game application's message factories; the element record helpers give no body for it");
GUEST_NOT_TRANSLATED(0x8219C898, "asked for by the game application's message factories and the third script node classes' registry slots; the element record helpers give no body for it (nor its entry's table)");
GUEST_NOT_TRANSLATED(0x8219C8F8, "asked for by the game application's message factories and the third script node classes' registry slots; the element record helpers give no body for it (nor its entry's table)");
GUEST_NOT_TRANSLATED(0x821A17A0, "asked for by the game application's message factories; the element record helpers give no body for it");
GUEST_NOT_TRANSLATED(0x821A18F0, "asked for by the game application's message factories; the element record helpers give no body for it");
GUEST_NOT_TRANSLATED(0x8219C958, "asked for by the game application's message factories and the third script node classes' registry slots; the element record helpers give no body for it (nor its entry's table)");
GUEST_NOT_TRANSLATED(0x8219C830, "asked for by the game application's message factories and the third script node classes' registry slots; the element record helpers give no body for it (nor its entry's table)");

// ---------------------------------------------------------------------------
// The unary element classes, typed-registry objects and script op classes
// (first part) that the game application calls.

// Steps that name no effect.
GUEST_NO_EFFECT(0x8218E6A0, "asked for by the game application's world entry; the first script op classes give no body for it");  // EnterWorldScriptOps
GUEST_NO_EFFECT(0x8218ED38, "asked for by the game application's world entry; the first script op classes give no body for it");  // EnterWorldScriptOpsB

// Routines whose work is not known yet.
GUEST_NOT_TRANSLATED(0x8218F098, "asked for by the game application's state stream sync; the first script op classes give no body for it");  // SyncScriptOpsWithStream

// ---------------------------------------------------------------------------
// The multiple-inheritance script classes, the script node and op classes
// and the save-data element classes and command handlers that the game
// application calls.

// The Class181 record's construction and the member visit of the Class217
// part: the loads that make the record keep its block as allocated, and a
// visit lists none of the Class217 part's members.
GUEST_NOT_TRANSLATED(0x821A4408, "asked for by the third script op classes' creators; the element record helpers give no body for it");  // Class181::Class181
GUEST_NO_EFFECT(0x821A4958, "asked for by the fourth script node and op classes' member visits; the element record helpers give no body for it");       // Class217::VisitMembers

// Steps that name no effect.
GUEST_NO_EFFECT(0x82238A28, "asked for by the game application's cue sequences; waits for the save/profile and save-data element classes");  // CueSequence::FrameUpdate
GUEST_NO_EFFECT(0x822350C8, "asked for by the game application's world end; waits for the save/profile and save-data element classes");  // EndWorldSaveElements
GUEST_NO_EFFECT(0x8222D9A0, "asked for by the game application's world step; waits for the save/profile and save-data element classes");  // QueryInputGate

// Routines whose work is not known yet.
GUEST_NOT_TRANSLATED(0x8221D260, "asked for by the game application's session jobs; waits for the fourth script node and op classes");  // StartWorldInSession
GUEST_NOT_TRANSLATED(0x8222FAD8, "asked for by the game application's cue sequences and the game-flow core's timed nodes; waits for the save/profile and save-data element classes");  // CreateCueSequence
GUEST_NOT_TRANSLATED(0x8223CAF8, "asked for by the game application's heap release; waits for the save/profile and save-data element classes");  // DropWorldReferences
GUEST_NOT_TRANSLATED(0x82237920, "asked for by the game application's mode change; waits for the save/profile and save-data element classes");  // InitFloatParamFromObject
GUEST_NOT_TRANSLATED(0x822320A0, "asked for by the game application's snapshot restore; waits for the save/profile and save-data element classes");  // PrepareSnapshotRead: not prepared
GUEST_NOT_TRANSLATED(0x82231F90, "asked for by the game application's snapshot write; waits for the save/profile and save-data element classes");  // WriteSnapshotHeaderD

// ---------------------------------------------------------------------------
// The neighbouring classes and routines that the game-flow classes call: the
// save/profile op and save-data element classes (forwarded operations do
// nothing) and the base part of the parameter records.

GUEST_NO_EFFECT(0x821BAD70, "asked for by the game-flow core's member lookups; the multiple-inheritance script classes give no body for it");       // GetMemberKey

// ---------------------------------------------------------------------------
// The first script op classes and the element record helpers that the
// session services and the game flow reach.

// Script op classes, first part.
GUEST_NO_EFFECT(0x8218DF98, "asked for by the game-flow core's component steps; the first script op classes give no body for it");       // ComponentNoTargetStep
GUEST_NO_EFFECT(0x8218D638, "asked for by the game-flow core's component steps; the first script op classes give no body for it");       // ComponentStepA
GUEST_NOT_TRANSLATED(0x8218CDC8, "asked for by the game-flow core's member lookups; the first script op classes give no body for it");  // LookupMemberEntry
GUEST_NO_EFFECT(0x8218B2D0, "asked for by the game-flow core's object tick; the first script op classes give no body for it");       // RunObjectBehaviourStep

// Element record helpers and small typed classes.
GUEST_NOT_TRANSLATED(0x821A10B8, "asked for by the game-flow core's child transitions; the element record helpers give no body for it");  // GameSession::ApplyChildState
GUEST_NOT_TRANSLATED(0x821A0DD8, "asked for by the game-flow core's child transitions; the element record helpers give no body for it");  // GameSession::StoreChildState

// FindPackedEntry: where an owner keeps the keys of its packed entries is not
// known to any body here, so no entry is found (-1), never slot 0, which the
// removal and the registry mask would take for a found entry.
namespace corvale::guest::script {
s32 FindPackedEntryNotFound(Guest&, u32, u32) {
  least::NoteNotTranslated<AddressOf(routine::FindPackedEntry)>();
  return -1;
}
GUEST_FUNCTION(0x821A0C10, FindPackedEntryNotFound);
}  // namespace corvale::guest::script
GUEST_NO_EFFECT(0x821D4880, "asked for by the game-flow core's template groups; the element record helpers give no body for it");       // PrepareTemplateGroupA
GUEST_NO_EFFECT(0x821D48C8, "asked for by the game-flow core's template groups; the element record helpers give no body for it");       // PrepareTemplateGroupB

// ---------------------------------------------------------------------------
// The node and op classes that the graph sums and the tree helpers reach.

GUEST_NOT_TRANSLATED(0x82224C40, "asked for by the game-flow core's Class582 cast; waits for the fourth script node and op classes");  // Class582::CopySubRecord: nothing copied
GUEST_NOT_TRANSLATED(0x8221C0D8, "asked for by the game-flow core's timed nodes; waits for the fourth script node and op classes");  // FindPendingTimedNode: none
GUEST_NOT_TRANSLATED(0x82229468, "asked for by the game-flow core's spawns; waits for the fourth script node and op classes");  // InitSpawnedObject: left as made
GUEST_NOT_TRANSLATED(0x82228F30, "asked for by the script object model core's level test; waits for the fourth script node and op classes");  // TestObjectLevel: false

// ---------------------------------------------------------------------------
// The object classes, the camera and save classes and the script op classes
// that the world update (object passes and tick, slot pass, camera stacks,
// components) reaches.

// Registry messages and object groups.
GUEST_NOT_TRANSLATED(0x821B8A90, "asked for by the game-flow core's object tick; the multiple-inheritance script classes give no body for it");  // UpdateObjectGroups
GUEST_NOT_TRANSLATED(0x821C76F8, "asked for by the game-flow core's component steps; the multiple-inheritance script classes give no body for it");  // SetGroupInstance

// Camera steps.

// Script op classes and the world object's own steps.
GUEST_NOT_TRANSLATED(0x821B99C8, "asked for by the game-flow core's movers; the multiple-inheritance script classes give no body for it");  // ComputeMoverAngles
GUEST_NOT_TRANSLATED(0x8223C990, "asked for by the game-flow core's object tick; waits for the save/profile and save-data element classes");  // FinishObjectTick

// ---------------------------------------------------------------------------
// The object classes, the session and the camera stacks that the session's
// activation, transitions, cine steps, messages and spawns reach: no build,
// no object created or linked, no registry change.

GUEST_NOT_TRANSLATED(0x82238B68, "asked for by the game-flow core's timed nodes; waits for the save/profile and save-data element classes");  // TimedNode::ReleaseHandles
GUEST_NOT_TRANSLATED(0x8223A1B0, "asked for by the game-flow core's session set-up; waits for the save/profile and save-data element classes");  // GameSession::Build: fails
GUEST_NOT_TRANSLATED(0x8223A558, "asked for by the game-flow core's session sync; waits for the save/profile and save-data element classes");  // SyncSessionObjects
GUEST_NOT_TRANSLATED(0x8223AC80, "asked for by the game-flow core's cine start; waits for the save/profile and save-data element classes");  // StepCine
// The platform front end's queries and steps that the session services and
// the classes beside them reach: the two pass tests log once and answer 0;
// touching a buffer record and a draw's follow-up name no effect.
GUEST_NOT_TRANSLATED(0x820E0C38, "asked for by the player input area's pass tests; the platform front end gives no body for it");  // PartInPass1
GUEST_NOT_TRANSLATED(0x820E0BB8, "asked for by the player input area's pass tests; the platform front end gives no body for it");  // PartInPass2
GUEST_NO_EFFECT(0x820DE6F0, "asked for by the player input area's draws; the platform front end gives no body for it");       // TouchBufferRecord
GUEST_NO_EFFECT(0x820DE818, "asked for by the player input area's draws; the platform front end gives no body for it");       // DrawFollowUp

GUEST_NOT_TRANSLATED(0x820E4D88, "asked for by the player input area's triangle lists; the world object registry gives no body for it");  // TriangleList::Append: nothing appended
GUEST_NOT_TRANSLATED(0x820EBCC0, "asked for by the player input area's node set-up; the world object registry gives no body for it");  // RegisterNodeInContext

// The link vectors of a linked object: what each object of its +124 array
// gives is not known yet, so nothing is written (logged once).
namespace corvale::guest::script {
void UpdateLinkChain(Guest&, u32 record, u32 object, u32 output) {
  if (link_chain_calls != nullptr) link_chain_calls->push_back(fmt::format("link chain {:#x} {:#x} {:#x}", record, object, output));
  GUEST_LOG_ONCE(kWarning, "corvale: UpdateLinkChain is a least form; no link vectors written");
}
}  // namespace corvale::guest::script

// Least form of the selection switch of an object's entry list, from what its
// callers rely on: the old entry's slot 23, the new index into byte +148, the new entry's
// slot 22. Indices outside the list, and null entries, are switched without a
// call; whether reselecting the same entry calls both slots is not known.
namespace corvale::guest::script {
void SelectEntry(Guest& g, u32 object, s32 index) {
  constexpr u32 kSelected = 148, kEntries = 724, kSlotActivate = 22, kSlotDeactivate = 23;
  const auto entry = [&](s32 i) -> u32 {
    const u32 entries = g.Read<u32>(object + kEntries);
    return i >= 0 && static_cast<u32>(i) < CountedArrayCount(g, entries) ? g.Read<u32>(entries + 4 * static_cast<u32>(i)) : 0;
  };
  if (const u32 old = entry(g.Read<s8>(object + kSelected))) g.CallVirtual(old, kSlotDeactivate);
  g.Write<u8>(object + kSelected, static_cast<u8>(index));
  if (const u32 now = entry(index)) g.CallVirtual(now, kSlotActivate);
}
// The typed member queries of the handle descriptions, until the member
// kinds they test are translated: no member of the query's kind (-1), no
// member object.
GUEST_ANSWER(0x821C2888, 0xFFFFFFFF, "asked for by the third script node classes' handle members; the script node classes and system-UI ops give no body for it");  // HandleRefMemberIndexA
GUEST_ANSWER(0x821C28E0, 0xFFFFFFFF, "asked for by the third script node classes' handle members; the script node classes and system-UI ops give no body for it");  // HandleRefMemberIndexB
GUEST_ANSWER(0x821C2BB8, 0xFFFFFFFF, "asked for by the third script node classes' handle members; the script node classes and system-UI ops give no body for it");  // HandleRefMemberIndexC
GUEST_NOT_TRANSLATED(0x82197E98, "asked for by the third and fourth script node classes' target lookups; the script node classes and system-UI ops give no body for it");      // ResolveTargetRecord
GUEST_NOT_TRANSLATED(0x821981A0, "asked for by the third script node classes' member objects; the script node classes and system-UI ops give no body for it");      // ResolveMemberObjectC
// The base level visitor of the handle-record visitor: its members are not
// translated, so it visits none.
GUEST_NO_EFFECT(0x8219FDA8, "asked for by the third script node classes' base visits; the element record helpers give no body for it");  // VisitBaseLevel


// Why the stand-ins of this file stand.
GUEST_HOST_LEAST_FORM(AnyListEntryMatches, "asked for by the game-flow core (guest/script); the routine is named without an address");
GUEST_HOST_LEAST_FORM(ComputePointPositions, "asked for by the game-flow core (guest/script); the routine is named without an address");
GUEST_HOST_LEAST_FORM(UpdateLinkChain, "asked for by the game-flow core (guest/script); the routine is named without an address");

}  // namespace corvale::guest::script

// The session, focus-host, world-entity and camera-view services that other
// areas call (declared in routines.h): nothing is done until their bodies
// are bound.
GUEST_NOT_TRANSLATED(0x82229768, "asked for by the script command handlers; waits for the fourth script node and op classes");  // SelectEntryByNameFrom
GUEST_NOT_TRANSLATED(0x82234100, "asked for by the script command handlers; waits for the save/profile and save-data element classes");  // SelectEntryByName

// The element-driven target query: what it asks of the target is not known
// yet; it answers 0.
GUEST_NOT_TRANSLATED(0x821D54E0, "asked for by the typed-target accessors (guest/script/commands); the element record helpers give no body for it");  // QueryTargetByElement

// --- Asked for by the script commands' route, message, attach and link ops ---
// The linked state start: no state is started.
GUEST_NOT_TRANSLATED(0x821B9848, "asked for by the route request and linked state ops (guest/script/commands); the multiple-inheritance script classes give no body for it");  // StartLinkedState

// --- The placement notice of a world object (the owner placement's block).
// What the notice does for the objects that listen to it is not known yet:
// nothing is told (logged once).
namespace corvale::guest::script {
void NotifyPlacementChange(Guest&, u32 object, u32 position, u32 same_position, u32 mode, u32 zero) {
  if (placement_notice_calls != nullptr) {
    placement_notice_calls->push_back(fmt::format("notice {:#x} {:#x} {:#x} {} {}", object, position, same_position, mode, zero));
  }
  GUEST_LOG_ONCE(kWarning, "corvale: NotifyPlacementChange is a least form; no placement notice is sent");
}
GUEST_HOST_LEAST_FORM(NotifyPlacementChange, "asked for by the owner placement (guest/script/placement); the first script op classes name the notice without an address or a body");
}  // namespace corvale::guest::script
