// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include <fmt/format.h>

#include "guest/kit/least_forms.h"
#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/script/model/model.h"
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

GUEST_NOT_TRANSLATED(0x8222AFB0, "asked for by the scene renderer's member copies; the save/profile and save-data element classes give its address and what it copies, but no body");
GUEST_NOT_TRANSLATED(0x82235B28, "stored by the game-flow core's world pass as its callback; the save/profile and save-data element classes, which read it, give neither its name nor its body");
GUEST_NOT_TRANSLATED(0x821D2D70, "asked for by the element record helpers' camera-height view; they give its address and arguments but no body");  // ApplyViewRecord
// The step position adjustment of the FamilyF10Base small-move snap: the
// position is left as the step computed it.
GUEST_NOT_TRANSLATED(0x8218C778, "asked for by the third script node classes' small-move snap; the first script op classes give its address and what it reads, but no body");  // AdjustStepPosition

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

// Creators that the typed classes' getters register, with no known body: no
// object is made.
GUEST_NOT_TRANSLATED(0x8219A088, "registered by ClassAC34E4D9's type getter; the element record helpers give its address in the registration but no body");  // ClassAC34E4D9::Create
GUEST_NOT_TRANSLATED(0x8219D230, "registered by Class161's type getter; the element record helpers give its address in the registration but no body");  // Class161::Create
GUEST_NOT_TRANSLATED(0x8219FCC0, "registered by Class425's type getter; the element record helpers give its address in the registration but no body");  // Class425::Create

// The element record helpers under the camera commands.
GUEST_NO_EFFECT(0x821D70A0, "asked for by the camera commands; the element record helpers give its address and arguments but no body");  // EvaluateParamRecord: the record stays clear
GUEST_NOT_TRANSLATED(0x821D7AC8, "asked for by the camera commands; the element record helpers give its address and arguments but no body");  // StartTimedValueA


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

// The current positions of a sweep state's points (and a linked object's
// link vectors, which the same routine writes): each stays where the state
// last saw it (its previous position), so no point moves and nothing is swept
// through.
void ComputePointPositions(Guest& g, u32 state, u32, u32 out) {
  GUEST_LOG_ONCE(kWarning, "corvale: point positions are a least form; points keep their previous positions");
  const u32 source = core::ResolveHandle(g, g.Read<u32>(state));
  const u32 count = source != 0 ? CountedArrayCount(g, g.Read<u32>(source + 124)) : 0;
  for (u32 i = 0; i < 16 * count; i += 4) g.Write<u32>(out + i, g.Read<u32>(state + 32 + i));
}
GUEST_FUNCTION(0x8218C0E8, ComputePointPositions);
GUEST_LEAST_FORM_BODY(0x8218C0E8, ComputePointPositions, "asked for by the second script op classes' point sweep and the handle records; the first script op classes give its address and what it writes, not where a point holds its position");
}  // namespace corvale::guest::script

// Class696's checked cast, which works as it will, for the copy that calls it.
GUEST_CHECKED_CAST(0x82198568, AddressOf(::corvale::guest::world::routine::Class696GetType));  // Class696

// Routines that the state sync calls. A writer and a reader of one pair both
// do nothing, so a stream stays aligned.
GUEST_NOT_TRANSLATED(0x821BAFE8, "asked for by the game-flow core's object state sync; the multiple-inheritance script classes give its address and what it writes, but no body");  // SlotListRecord::Write
GUEST_NOT_TRANSLATED(0x821BB130, "asked for by the game-flow core's object state sync; the multiple-inheritance script classes give its address and that it reads what the writer writes, but no body");  // SlotListRecord::Read

// ---------------------------------------------------------------------------
// The script object model core and game-session services that the game
// application calls.

// Routines whose bodies are given nowhere.
GUEST_NOT_TRANSLATED(0x8219F600, "asked for by the save request's owner-entry step; no area names the routine at this address or gives its body");  // the owner's records after its save is written

// ---------------------------------------------------------------------------
// The element record helpers and small typed classes that the game
// application calls.

// Steps that name no effect.
GUEST_NO_EFFECT(0x821D0648, "asked for by the game application's mode change and the game-flow core's child transition; the element record helpers give its address but no body");  // FinishModeChangeScriptStep

// Routines whose bodies are given nowhere.
GUEST_NOT_TRANSLATED(0x821A1FE8, "asked for by the game application, the game-flow core and the session message handlers; the element record helpers give its body but not its message's class table address");  // BuildStateQuery
GUEST_NOT_TRANSLATED(0x821A1E28, "asked for by the game application's world change notices; the element record helpers give its address and what it fills, but no body");  // BuildWorldChangeNotice
GUEST_NOT_TRANSLATED(0x8219CCB0, "asked for by the game application's cue sequence sync; the element record helpers give its address but no body");  // CueSequence::WriteState
GUEST_NOT_TRANSLATED(0x821A4148, "asked for by the game application's snapshot restore; the element record helpers give its address but no body");  // ElementsRestoreStep: 0, the restore stops
GUEST_NOT_TRANSLATED(0x821A0A10, "asked for by the game application's world creation; the element record helpers give its address but no body");  // FindStartEntry: none found
GUEST_NOT_TRANSLATED(0x821A1218, "asked for by the game application's snapshot write; the element record helpers give its address and what it writes, but no body");  // FinishSnapshotWrite

// Message factories of codes 5, 12, 13, 24-27 and 29.
GUEST_NOT_TRANSLATED(0x821A25A0, "registered in the typed registry (slot 5) by the third script op classes; the element record helpers give its address but no body");
GUEST_NOT_TRANSLATED(0x8219C898, "registered in the typed registry (slot 12) by the third script node classes; the element record helpers give its address and entry size but not its body or entry's class table");
GUEST_NOT_TRANSLATED(0x8219C8F8, "registered in the typed registry (slot 13) by the third script node classes; the element record helpers give its address and entry size but not its body or entry's class table");
GUEST_NOT_TRANSLATED(0x821A17A0, "registered in the typed registry (slot 25) by the third script op classes; the element record helpers give its address but no body");
GUEST_NOT_TRANSLATED(0x821A18F0, "registered in the typed registry (slot 26) by the third script op classes; the element record helpers give its address but no body");
GUEST_NOT_TRANSLATED(0x8219C958, "registered in the typed registry (slot 27) by the third script node classes; the element record helpers give its address and entry size but not its body or entry's class table");
GUEST_NOT_TRANSLATED(0x8219C830, "registered in the typed registry (slot 29) by the third script node classes; the element record helpers give its address and entry size but not its body or entry's class table");

// ---------------------------------------------------------------------------
// The unary element classes, typed-registry objects and script op classes
// (first part) that the game application calls.

// Steps that name no effect.
GUEST_NO_EFFECT(0x8218E6A0, "asked for by the game application's world entry; the first script op classes give its address but no body");  // EnterWorldScriptOps
GUEST_NO_EFFECT(0x8218ED38, "asked for by the game application's world entry; the first script op classes give its address but no body");  // EnterWorldScriptOpsB

// Routines whose bodies are given nowhere.
GUEST_NOT_TRANSLATED(0x8218F098, "asked for by the game application's state stream sync; the first script op classes give its address but no body");  // SyncScriptOpsWithStream

// ---------------------------------------------------------------------------
// The multiple-inheritance script classes, the script node and op classes
// and the save-data element classes and command handlers that the game
// application calls.

// The Class181 record's construction and the member visit of the Class217
// part: the loads that make the record keep its block as allocated, and a
// visit lists none of the Class217 part's members.
GUEST_NOT_TRANSLATED(0x821A4408, "asked for by the third script op classes' creators; the element record helpers give its address but no body");  // Class181::Class181
GUEST_NO_EFFECT(0x821A4958, "asked for by the fourth script node and op classes' member visits; the element record helpers give its address but no body");       // Class217::VisitMembers

// Steps that name no effect.
GUEST_NO_EFFECT(0x82238A28, "asked for by the game application's cue sequences; the save/profile and save-data element classes give its address but no body");  // CueSequence::FrameUpdate
GUEST_NO_EFFECT(0x822350C8, "asked for by the game application's world end; the save/profile and save-data element classes give its address but no body");  // EndWorldSaveElements
GUEST_NO_EFFECT(0x8222D9A0, "asked for by the game application's world step; the save/profile and save-data element classes give its address but no body");  // QueryInputGate

// Routines whose bodies are given nowhere.
GUEST_NOT_TRANSLATED(0x8221D260, "asked for by the game application's session jobs; the fourth script node and op classes give its address but no body");  // StartWorldInSession
GUEST_NOT_TRANSLATED(0x8222FAD8, "asked for by the game application's cue sequences and the game-flow core's timed nodes; the save/profile and save-data element classes give its address but no body");  // CreateCueSequence
GUEST_NOT_TRANSLATED(0x8223CAF8, "asked for by the game application's heap release; the save/profile and save-data element classes give its address but no body");  // DropWorldReferences
GUEST_NOT_TRANSLATED(0x82237920, "asked for by the game application's mode change; the save/profile and save-data element classes give its address and what it ends, but no body");  // InitFloatParamFromObject
GUEST_NOT_TRANSLATED(0x822320A0, "asked for by the game application's snapshot restore; the save/profile and save-data element classes give its address but no body");  // PrepareSnapshotRead: not prepared
GUEST_NOT_TRANSLATED(0x82231F90, "asked for by the game application's snapshot write; the save/profile and save-data element classes give its address but no body");  // WriteSnapshotHeaderD

// ---------------------------------------------------------------------------
// The first script op classes and the element record helpers that the
// session services and the game flow reach.

// Script op classes, first part.
GUEST_NO_EFFECT(0x8218DF98, "asked for by the game-flow core's component steps; the first script op classes give its address but no body");       // ComponentNoTargetStep
GUEST_NO_EFFECT(0x8218D638, "asked for by the game-flow core's component steps; the first script op classes give its address but no body");       // ComponentStepA
GUEST_NOT_TRANSLATED(0x8218CDC8, "asked for by the game-flow core's member lookups; the first script op classes give its address and first step, but no body");  // LookupMemberEntry
GUEST_NO_EFFECT(0x8218B2D0, "asked for by the game-flow core's object passes; the first script op classes give its address but no body");       // RunObjectBehaviourStep

// Element record helpers and small typed classes.
GUEST_NOT_TRANSLATED(0x821A10B8, "asked for by the game-flow core's child transitions; the element record helpers give its address and what it applies, but no body");  // GameSession::ApplyChildState
GUEST_NOT_TRANSLATED(0x821A0DD8, "asked for by the game-flow core's child transitions; the element record helpers give its address and what it writes, but no body");  // GameSession::StoreChildState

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
GUEST_LEAST_FORM_BODY(0x821A0C10, FindPackedEntryNotFound, "asked for by the game-flow core's child transitions and the packed-entry services (guest/script/services); the element record helpers give its address, arguments and result but not where an owner keeps its entries' keys, so no entry is found");
GUEST_NO_EFFECT(0x821D4880, "asked for by the game-flow core's template spawns; the element record helpers give its address but no body");       // PrepareTemplateGroupA
GUEST_NO_EFFECT(0x821D48C8, "asked for by the game-flow core's template spawns; the element record helpers give its address but no body");       // PrepareTemplateGroupB

// ---------------------------------------------------------------------------
// The node and op classes that the graph sums and the tree helpers reach.

GUEST_NOT_TRANSLATED(0x82224C40, "asked for by the game-flow core's Class582 cast; the fourth script node and op classes give its address but no body");  // Class582::CopySubRecord: nothing copied
GUEST_NOT_TRANSLATED(0x8221C0D8, "asked for by the game-flow core's timed nodes; the fourth script node and op classes give its address but no body");  // FindPendingTimedNode: none
GUEST_NOT_TRANSLATED(0x82229468, "asked for by the game-flow core's template spawns; the fourth script node and op classes give its address and arguments, but no body");  // InitSpawnedObject: left as made
GUEST_NOT_TRANSLATED(0x82228F30, "asked for by the script object model core's level test; the fourth script node and op classes give its address but no body");  // TestObjectLevel: false

// ---------------------------------------------------------------------------
// The object classes, the camera and save classes and the script op classes
// that the world update (object passes and tick, slot pass, camera stacks,
// components) reaches.

// Registry messages and object groups.
GUEST_NOT_TRANSLATED(0x821C76F8, "asked for by the game-flow core's component steps; the multiple-inheritance script classes give its address and what it stores, but no body");  // SetGroupInstance

// Camera steps.

// Script op classes and the world object's own steps.
GUEST_NOT_TRANSLATED(0x821B99C8, "asked for by the game-flow core's movers; the multiple-inheritance script classes give its address and outputs, but no body");  // ComputeMoverAngles
GUEST_NOT_TRANSLATED(0x8223C990, "asked for by the game-flow core's object tick; the save/profile and save-data element classes give its address but no body");  // FinishObjectTick

// ---------------------------------------------------------------------------
// The object classes, the session and the camera stacks that the session's
// activation, transitions, cine steps, messages and spawns reach: no build,
// no object created or linked, no registry change.

GUEST_NOT_TRANSLATED(0x82238B68, "asked for by the game-flow core's timed nodes; the save/profile and save-data element classes give its address and what it releases, but no body");  // TimedNode::ReleaseHandles
GUEST_NOT_TRANSLATED(0x8223A1B0, "asked for by the game-flow core's session set-up; the save/profile and save-data element classes give its address but no body");  // GameSession::Build: fails
GUEST_NOT_TRANSLATED(0x8223A558, "asked for by the game-flow core's session sync; the save/profile and save-data element classes give its address but no body");  // SyncSessionObjects
GUEST_NOT_TRANSLATED(0x8223AC80, "asked for by the game-flow core's cine start; the save/profile and save-data element classes give its address but no body");  // StepCine
// The platform front end's queries and steps that the session services and
// the classes beside them reach: the two pass tests log once and answer 0;
// touching a buffer record and a draw's follow-up name no effect.
GUEST_NOT_TRANSLATED(0x820E0C38, "asked for by the player input area's pass tests; the platform front end gives its address and what it reads, but no body");  // PartInPass1
GUEST_NOT_TRANSLATED(0x820E0BB8, "asked for by the player input area's pass tests; the platform front end gives its address and what it reads, but no body");  // PartInPass2
GUEST_NO_EFFECT(0x820DE6F0, "asked for by the player input area's draws; the platform front end gives its address but no body");       // TouchBufferRecord
GUEST_NO_EFFECT(0x820DE818, "asked for by the player input area's draws; the platform front end gives its address but no body");       // DrawFollowUp

GUEST_NOT_TRANSLATED(0x820E4D88, "asked for by the player input area's triangle lists; the world object registry gives its address and what it appends, but no body");  // TriangleList::Append: nothing appended
GUEST_NOT_TRANSLATED(0x820EBCC0, "asked for by the player input area's node draws; the world object registry gives its address but no body");  // RegisterNodeInContext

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
GUEST_ANSWER(0x821C2888, 0xFFFFFFFF, "asked for by the third script node classes' handle descriptions; the script node classes and system-UI ops give its address but not the member kind it tests");  // HandleRefMemberIndexA
GUEST_ANSWER(0x821C28E0, 0xFFFFFFFF, "asked for by the third script node classes' handle descriptions; the script node classes and system-UI ops give its address but not the member kind it tests");  // HandleRefMemberIndexB
GUEST_ANSWER(0x821C2BB8, 0xFFFFFFFF, "asked for by the third script node classes' handle descriptions; the script node classes and system-UI ops give its address but not the member kind it tests");  // HandleRefMemberIndexC
GUEST_NOT_TRANSLATED(0x82197E98, "asked for by the third and fourth script node classes' target lookups; the script node classes and system-UI ops give its address but not the indexed lookup it ends in");      // ResolveTargetRecord
GUEST_NOT_TRANSLATED(0x821981A0, "asked for by the third script node classes' member objects; the script node classes and system-UI ops give its address but no body");      // ResolveMemberObjectC
// The base level visitor of the handle-record visitor: its members are not
// translated, so it visits none.
GUEST_NO_EFFECT(0x8219FDA8, "asked for by the third script node classes' base visits; the element record helpers give its address but not the base level's members");  // VisitBaseLevel

}  // namespace corvale::guest::script

// The session, focus-host, world-entity and camera-view services that other
// areas call (declared in routines.h): nothing is done until their bodies
// are bound.
GUEST_NOT_TRANSLATED(0x82229768, "asked for by the script command handlers; the fourth script node and op classes give its address and arguments, but no body");  // SelectEntryByNameFrom
GUEST_NOT_TRANSLATED(0x82234100, "asked for by the script command handlers; the save/profile and save-data element classes give its address and arguments, but no body");  // SelectEntryByName

// The element-driven target query: what it asks of the target is not known
// yet; it answers 0.
GUEST_NOT_TRANSLATED(0x821D54E0, "asked for by the script command handlers' typed-target accessors; the element record helpers give its address but no body");  // QueryTargetByElement

// --- Asked for by the script commands' route, message, attach and link ops ---
// The linked state start: no state is started.
GUEST_NOT_TRANSLATED(0x821B9848, "asked for by the script command handlers' route and linked state ops; the multiple-inheritance script classes give its address and arguments, but no body");  // StartLinkedState

// --- The placement notice of a world object (the owner placement's block).
// What the notice does for the objects that listen to it is given nowhere:
// nothing is told (logged once).
namespace corvale::guest::script {
void NotifyPlacementChange(Guest&, u32 object, u32 position, u32 same_position, u32 mode, u32 zero) {
  if (placement_notice_calls != nullptr) {
    placement_notice_calls->push_back(fmt::format("notice {:#x} {:#x} {:#x} {} {}", object, position, same_position, mode, zero));
  }
  GUEST_LOG_ONCE(kWarning, "corvale: NotifyPlacementChange is a least form; no placement notice is sent");
}
GUEST_HOST_LEAST_FORM(NotifyPlacementChange, "asked for by the owner placement; the first script op classes name the notice and its arguments but give no address or body");
}  // namespace corvale::guest::script
