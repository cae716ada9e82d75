// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"
#include "guest/core/objects.h"
#include "guest/kit/log_once.h"
#include "guest/script/model/model.h"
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

GUEST_NOT_TRANSLATED(0x82235B28, "stored by the game-flow core's world pass as its callback; the save/profile and save-data element classes, which read it, give neither its name nor its body; searched by 0x82235Bxx and its neighbours, by the callback word 0x8244DDC8 and by the world pass's active byte 0x824FA3DA: no area reads the word");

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
GUEST_NOT_TRANSLATED(0x8219A088, "registered by ClassAC34E4D9's type getter; the element record helpers give its fields (24 bytes, +8 to +20 zero) but no address for ClassAC34E4D9's virtual table; searched by the class's name, its getter's texts 0x8200D1C4/0x8200D1E0 and the virtual-table rows of the typed classes");  // ClassAC34E4D9::Create
GUEST_NOT_TRANSLATED(0x8219D230, "registered by Class161's type getter; the element record helpers give its fields (60 bytes: an empty name at +12, +52 zero, u16 +56 one) but no address for Class161's virtual table; searched by the class's name, its getter's texts 0x8200D5E8/0x8200D5FC and the named-record base classes that share its head");  // Class161::Create
GUEST_NOT_TRANSLATED(0x8219FCC0, "registered by Class425's type getter; the unary element classes give its fields (12 bytes, +8 the self-tag) but no address for Class425's virtual table; searched by the class's name, its getter's texts 0x8200DBE0/0x8200DBF4 and the table of the unary node classes' virtual tables");  // Class425::Create

// The element record helpers under the camera commands.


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
}  // namespace corvale::guest::script

// Class696's checked cast, which works as it will, for the copy that calls it.
GUEST_CHECKED_CAST(0x82198568, AddressOf(::corvale::guest::world::routine::Class696GetType));  // Class696


// ---------------------------------------------------------------------------
// The script object model core and game-session services that the game
// application calls.

// Routines whose bodies are given nowhere.
GUEST_NOT_TRANSLATED(0x8219F600, "asked for by the save request's owner-entry step; the multiple-inheritance script classes name it WriteGameSave (world player-slot block, settings record, the save manager's byte +426740) but give no body; searched by both names, by 0x8219F1B0-0x8219FDA8, by the save manager's bytes +426740/+426741 and the settings record's checksum at +588");  // the owner's records after its save is written

// ---------------------------------------------------------------------------
// The element record helpers and small typed classes that the game
// application calls.

// Steps that name no effect.
GUEST_NO_EFFECT(0x821D0648, "asked for by the game application's mode change and the game-flow core's child transition; the element record helpers give its address but no body; searched by both its names, by 0x821D0190-0x821D0850 (Class179's members and a list holder's destructor are other routines) and by the transition's closing fields +840/+860");  // FinishModeChangeScriptStep

// Routines whose bodies are given nowhere.
GUEST_NOT_TRANSLATED(0x821A1E28, "asked for by the game application's world change notices; the element record helpers give its address and what it fills (the session's pending keys +6256/+6264), not its message's virtual table; searched by name, by the pending keys and the routines that store them (RequestMapLoad, StoreKeyPairAndScan) and by the message packers at 0x821A1628-0x821A2628");  // BuildWorldChangeNotice
GUEST_NOT_TRANSLATED(0x821A4148, "asked for by the game application's snapshot restore; the element record helpers give its address but no body; searched by name, by 0x821A4088-0x821A4408 (a sized load and Class181's constructor are other routines) and by the restore's record and world word +356");  // ElementsRestoreStep: 0, the restore stops
GUEST_NOT_TRANSLATED(0x821A0A10, "asked for by the game application's world creation; the element record helpers give its address and arguments (world, out i, out j) but no body; searched by name, by 0x821A0998-0x821A0C10, by the world's word +388 and by the nested-list and channel key lookups (FindChannelByKey takes a key the call does not pass)");  // FindStartEntry: none found

// Message factories of codes 5, 12, 13, 24-27 and 29.
GUEST_NOT_TRANSLATED(0x821A25A0, "registered in the typed registry (slot 5) by the third script op classes; the element record helpers give its address, and the session message handlers give its body and its 64-byte named message (placed at the receive buffer past its +1200 fill count, the name, +44, +48, +52 and +60 cleared), which its packer at 0x821A2628 writes, but not the message's virtual table; searched by name, by the type record's handler table, by the packer and by the handlers' pairing of virtuals with type codes: no piece gives the table's address");
GUEST_NOT_TRANSLATED(0x8219C898, "registered in the typed registry (slot 12) by the third script node classes; the element record helpers give its address, its entry size (40 bytes) and its body (the first of the two 40-byte block-placed records by the order of both lists: placed past the arena's +1200 counter, 0 on a null arena, every word but +12 cleared) but not the entry's class table; searched by name, by the entry constructors 0x8219C830-0x8219C958, by the block-placed records' three-slot tables and by the arena records of the session message handlers: no piece gives the table's address");
GUEST_NOT_TRANSLATED(0x8219C8F8, "registered in the typed registry (slot 13) by the third script node classes; the element record helpers give its address, its entry size (40 bytes) and its body (the second of the two 40-byte block-placed records by the order of both lists: placed past the arena's +1200 counter, 0 on a null arena, bytes +4 and +36 and the words +8 to +32 cleared) but not the entry's class table; searched by name, by the entry constructors 0x8219C830-0x8219C958, by the block-placed records' three-slot tables and by the arena records of the session message handlers: no piece gives the table's address");
GUEST_NOT_TRANSLATED(0x821A17A0, "registered in the typed registry (slot 25) by the third script op classes; the element record helpers give its address, and their arena record A (+8, +80, +88 zero) has the layout its packer at 0x821A17E0 writes, but neither gives the record's virtual table; searched by the type record's handler table and the packers at 0x821A17E0-0x821A1948");
GUEST_NOT_TRANSLATED(0x821A18F0, "registered in the typed registry (slot 26) by the third script op classes; the element record helpers give its address but no body; searched by the type record's handler table, by the packer beside it (0x821A1948) and by the arena records of the session message handlers: no piece gives its record's size or virtual table");
GUEST_NOT_TRANSLATED(0x8219C958, "registered in the typed registry (slot 27) by the third script node classes; the element record helpers give its address, its entry size (24 bytes) and its body (the 24-byte block-placed record: placed past the arena's +1200 counter, 0 on a null arena, the words +4 to +16 and the byte +20 cleared) but not the entry's class table; searched by name, by the entry constructors 0x8219C830-0x8219C958, by the block-placed records' three-slot tables and by the arena records of the session message handlers: no piece gives the table's address");
GUEST_NOT_TRANSLATED(0x8219C830, "registered in the typed registry (slot 29) by the third script node classes; the element record helpers give its address, its entry size (32 bytes) and its body (the 32-byte block-placed record: placed past the arena's +1200 counter, 0 on a null arena, +4 = 1, +28 the default float, its other fields cleared) but not the entry's class table; searched by name, by the entry constructors 0x8219C830-0x8219C958, by the block-placed records' three-slot tables and by the arena records of the session message handlers: no piece gives the table's address");

// ---------------------------------------------------------------------------
// The unary element classes, typed-registry objects and script op classes
// (first part) that the game application calls.

// Steps that name no effect.
GUEST_NO_EFFECT(0x8218E6A0, "asked for by the game application's world entry; the first script op classes give its address but no body; searched by name, by 0x8218E600-0x8218EF30 (the float parameters of a player slot, the pad-slot claim and the registry broadcast are other routines) and by the world-entry steps around it");  // EnterWorldScriptOps
GUEST_NO_EFFECT(0x8218ED38, "asked for by the game application's world entry; the first script op classes give its address and argument (1 or 0 by the block mask 0x04) but no body; searched by name, by 0x8218E600-0x8218EF30 and by the world-entry steps around it");  // EnterWorldScriptOpsB

// Routines whose bodies are given nowhere.
GUEST_NOT_TRANSLATED(0x8218F098, "asked for by the game application's state stream sync; the first script op classes give its address but no body; searched by name, by 0x8218EF30-0x8218F200 and by the other layers' stream syncs (SyncGameFlowWithStream, SyncElementsWithStream), which are other routines");  // SyncScriptOpsWithStream

// ---------------------------------------------------------------------------
// The multiple-inheritance script classes, the script node and op classes
// and the save-data element classes and command handlers that the game
// application calls.

// The Class181 record's construction and the member visit of the Class217
// part: the loads that make the record keep its block as allocated, and a
// visit lists none of the Class217 part's members.
GUEST_NOT_TRANSLATED(0x821A4408, "asked for by the third script op classes' creators; the multiple-inheritance script classes give its fields (68 bytes: an empty name at +8, +48 zero, a handle reference at +52 from the owner's +88, +64 its own address) but no address for Class181's virtual table; searched by name, by the class's getter 0x821C73F8 and its record copy 0x821A4490");  // Class181::Class181
GUEST_NO_EFFECT(0x821A4958, "asked for by the fourth script node and op classes' member visits; the element record helpers give its address but no body; searched by name, by Class217's members (handles +8/+20/+32, owned +28/+40) and its destructor body 0x821A4E58, and by the visitors of the same share: TripleHandleElement's visitor walks +8/+20/+32/+40 but not the owned +28, so it is not taken for this one");       // Class217::VisitMembers

// Steps that name no effect.
GUEST_NO_EFFECT(0x82238A28, "asked for by the game application's cue sequences; the save/profile and save-data element classes give its address and arguments (sequence, elapsed time) but no body; searched by name, by 0x822389B0-0x82238B68 and by the cue sequence's other routines (Advance, FireCue, Finish, Notify)");  // CueSequence::FrameUpdate
GUEST_NO_EFFECT(0x822350C8, "asked for by the game application's world end; the save/profile and save-data element classes give its address but no body; searched by name, by 0x82235000-0x82235200 (the save/profile op at 0x82235138 is another routine) and by the save-element reset of the session save context");  // EndWorldSaveElements
GUEST_NO_EFFECT(0x8222D9A0, "asked for by the game application's world step; the save/profile and save-data element classes give its address and arguments (world, time step) but no body; searched by name, by 0x8222D858-0x8222DD78 (the world entity's event entry and copies are other routines) and by the input update it precedes");  // QueryInputGate

// Routines whose bodies are given nowhere.
GUEST_NOT_TRANSLATED(0x8221D260, "asked for by the game application's session jobs; the fourth script node and op classes give its address and arguments (session, key address) but no body; searched by name, by 0x8221D1D8-0x8221D338 (Class100's creators are other routines) and by the world key at +52");  // StartWorldInSession
GUEST_NOT_TRANSLATED(0x8222FAD8, "asked for by the game application's cue sequences and the game-flow core's timed nodes; the save/profile and save-data element classes give its address under two names (CreateCueSequence, CreateTimedNode) but no body; searched by both names, by the timed node's layout and by the cue sequence's Begin and Finish");  // CreateCueSequence
GUEST_NOT_TRANSLATED(0x8223CAF8, "asked for by the game application's heap release; the save/profile and save-data element classes give its address and arguments (heap, flag) but no body; searched by name, by 0x8223CAF8-0x8223CB58 (the object link at 0x8223CB58 is another routine) and by the other layers' heap releases");  // DropWorldReferences
GUEST_NOT_TRANSLATED(0x822320A0, "asked for by the game application's snapshot restore; the save/profile and save-data element classes give its address but no body; searched by name, by 0x82231E98-0x82232410 (the script sub-object constructor and a copy are other routines) and by the restore's marking of the world");  // PrepareSnapshotRead: not prepared
GUEST_NOT_TRANSLATED(0x82231F90, "asked for by the game application's snapshot write; the save/profile and save-data element classes give its address but no body; searched by name, by 0x82231E98-0x82232410 and by the snapshot header's other writers (WriteSnapshotHeaderC, the settings carry-over)");  // WriteSnapshotHeaderD

// ---------------------------------------------------------------------------
// The first script op classes and the element record helpers that the
// session services and the game flow reach.

// Script op classes, first part.
GUEST_NO_EFFECT(0x8218DF98, "asked for by the game-flow core's component steps; the first script op classes give its address and arguments (component, two floats) but no body; searched by name, by 0x8218D638-0x8218E6A0 and by the positioning component's fields");       // ComponentNoTargetStep
GUEST_NO_EFFECT(0x8218D638, "asked for by the game-flow core's component steps; the first script op classes give its address but no body; searched by name, by 0x8218C940-0x8218DF98 and by the forwarding component's update");       // ComponentStepA
GUEST_NO_EFFECT(0x8218B2D0, "asked for by the game-flow core's object passes; the first script op classes give its address and arguments (object, step) but no body; searched by name, by 0x8218B008-0x8218B9A0 (the owned objects' read preparation and the motion vector setter are other routines) and by the world object's update");       // RunObjectBehaviourStep

// Element record helpers and small typed classes.

GUEST_NO_EFFECT(0x821D4880, "asked for by the game-flow core's template spawns; the element record helpers give its address and that a 0 result sets bit 0x2 of the spawner's +88, but no body; searched by name, by 0x821D4388-0x821D4998 (a copy and the target-entry evaluation are other routines) and by the template group's member arrays +108/+116/+124");       // PrepareTemplateGroupA
GUEST_NO_EFFECT(0x821D48C8, "asked for by the game-flow core's template spawns; the element record helpers give its address and that a 0 result sets bit 0x4 of the spawner's +88, but no body; searched by name, by 0x821D4388-0x821D4998 and by the template group's member arrays +108/+116/+124");       // PrepareTemplateGroupB

// ---------------------------------------------------------------------------
// The node and op classes that the graph sums and the tree helpers reach.

GUEST_NOT_TRANSLATED(0x8221C0D8, "asked for by the game-flow core's timed nodes; the fourth script node and op classes give its address and arguments (key word, u8 flag) but no body; searched by name, by 0x8221C000-0x8221C1D8 (the Class363 test, the world key and two copies are other routines) and by the timed node's +60/+64/+68");  // FindPendingTimedNode: none
GUEST_NOT_TRANSLATED(0x82229468, "asked for by the game-flow core's template spawns; the fourth script node and op classes give its address and arguments (object, owner, two words, a 28-byte block, a parameter record) but no body; searched by name, by 0x82229198-0x822295D8 (the widget's slot poll and close are other routines) and by the spawn's initialisation block");  // InitSpawnedObject: left as made
GUEST_NOT_TRANSLATED(0x82228F30, "asked for by the script object model core's level test; the fourth script node and op classes give its address and arguments (object, level 0 to 3, argument) but no body; searched by name, by 0x82228DB0-0x82228E68 and by the descending level tries");  // TestObjectLevel: false

// ---------------------------------------------------------------------------
// The object classes, the camera and save classes and the script op classes
// that the world update (object passes and tick, slot pass, camera stacks,
// components) reaches.

// Registry messages and object groups.
GUEST_NOT_TRANSLATED(0x821C76F8, "asked for by the game-flow core's component steps; the multiple-inheritance script classes give its address and what it stores (the object's handle in the group's instance entry for the key), but no body; searched by name, by the instance table +764 and its readers (LookupInstanceObject, GatherMemberInstances) and by 0x821C7658-0x821C7878");  // SetGroupInstance

// Camera steps.

// Script op classes and the world object's own steps.
GUEST_NOT_TRANSLATED(0x821B99C8, "asked for by the game-flow core's movers; the multiple-inheritance script classes give its address and outputs (three angles for the direction of travel) under two names, but no body; searched by both names, by 0x821B9848-0x821BAD70 and by the angle routines of the transform helpers");  // ComputeMoverAngles
GUEST_NOT_TRANSLATED(0x8223C990, "asked for by the game-flow core's object tick; the save/profile and save-data element classes give its address and arguments (object, scaled step) but no body; searched by name, by 0x8223C800-0x8223CB58 and by the tick's timer record at +868");  // FinishObjectTick

// ---------------------------------------------------------------------------
// The object classes, the session and the camera stacks that the session's
// activation, transitions, cine steps, messages and spawns reach: no build,
// no object created or linked, no registry change.

GUEST_NOT_TRANSLATED(0x82238B68, "asked for by the game-flow core's timed nodes; the save/profile and save-data element classes give its address and what it releases (the handle pairs at +40 and +48, taken out of the global handle list each was entered in), but not that list; searched by name, by the timed node's layout and by the handle lists of the other areas");  // TimedNode::ReleaseHandles
GUEST_NOT_TRANSLATED(0x8223A1B0, "asked for by the game-flow core's session set-up; the save/profile and save-data element classes give its address and result (true on success) but no body; searched by name, by 0x8223A1B0-0x8223AD28 and by the game session's construction and teardown");  // GameSession::Build: fails
GUEST_NOT_TRANSLATED(0x8223A558, "asked for by the game-flow core's session sync; the save/profile and save-data element classes give its address and arguments (session, sync record) but no body; searched by name, by 0x8223A1B0-0x8223AD28 and by the object state sync of the game-flow core");  // SyncSessionObjects
GUEST_NOT_TRANSLATED(0x8223AC80, "asked for by the game-flow core's cine start; the save/profile and save-data element classes give its address but no body; searched by name, by 0x8223A1B0-0x8223AD28 and by the cine manager's steps");  // StepCine
// The platform front end's steps that the player input area's draws reach:
// touching a buffer record and a draw's follow-up name no effect.
GUEST_NO_EFFECT(0x820DE6F0, "asked for by the player input area's draws; the platform front end gives its address and argument (a live buffer record of a drawn part) but no body; searched by name, by 0x820DE6F0-0x820DE8F0 (the draw queue's bucket run is another routine) and by the part buffers' records");       // TouchBufferRecord
GUEST_NO_EFFECT(0x820DE818, "asked for by the player input area's draws; the platform front end gives its address and arguments (slot 38's value, the render context, 2, 0) but no body; searched by name, by 0x820DE6F0-0x820DE8F0 and by the node's slot 38");       // DrawFollowUp

GUEST_NOT_TRANSLATED(0x820EBCC0, "asked for by the player input area's node draws; the world object registry gives its address and arguments (render context, node) but no body; searched by name, by 0x820EBBC8-0x820EBD78 (the view surfaces' end, the draw command's submission and the plane-set classification are other routines) and by the render context's tables");  // RegisterNodeInContext

namespace corvale::guest::script {
// The typed member queries of the handle descriptions, until the member
// kinds they test are translated: no member of the query's kind (-1), no
// member object.
GUEST_ANSWER(0x821C2888, 0xFFFFFFFF, "asked for by the third script node classes' handle descriptions; the script node classes and system-UI ops give its address and its form (the low 16 bits of the member word when the handle resolves and the member is of the query's kind) but not the kind it tests; searched by 0x821C2888-0x821C2BB8 and by the handle references' resolve (0x82197F00)");  // HandleRefMemberIndexA
GUEST_ANSWER(0x821C28E0, 0xFFFFFFFF, "asked for by the third script node classes' handle descriptions; the script node classes and system-UI ops give its address and its form but not the member kind it tests; searched by 0x821C2888-0x821C2BB8 and by the handle references' resolve (0x82197F00)");  // HandleRefMemberIndexB
GUEST_ANSWER(0x821C2BB8, 0xFFFFFFFF, "asked for by the third script node classes' handle descriptions; the script node classes and system-UI ops give its address and its form but not the member kind it tests; searched by 0x821C2888-0x821C2BB8 and by the handle references' resolve (0x82197F00)");  // HandleRefMemberIndexC
// Also the target-record resolver of GetObjectWorldKey: no record resolves.
GUEST_NOT_TRANSLATED(0x82197E98, "asked for by the third and fourth script node classes' target lookups; the script node classes and system-UI ops give its address and its form (a live handle and a non-zero member word give the member that the target's indexed lookup yields, else 0), and the handle references' member lookups are all given without addresses (the element table at +100 with its identity word +48, the member tables at +88, +108, +96 and +136), but no piece says which of them this one is; searched by name, by 0x82197E30-0x821981A0 (the typed resolve at 0x82197E30 gives the target for a zero key, the resolve at 0x82197F00 the target itself), by the handle descriptions' pairs of index and object queries and by the handle reference's own description (it pairs the element-table lookup with an index query of the +108 table, and has no address)");      // ResolveTargetRecord
GUEST_NOT_TRANSLATED(0x821981A0, "asked for by the third script node classes' member objects; the script node classes and system-UI ops give its address but not the member it answers; searched by 0x82197E98-0x821981A0 and by the handle descriptions' object queries");      // ResolveMemberObjectC
// The base level visitor of the handle-record visitor: its members are not
// translated, so it visits none.
GUEST_NO_EFFECT(0x8219FDA8, "asked for by the third script node classes' base visits; the element record helpers give its address but not the base level's members; searched by 0x8219FCC0-0x8219FFD8 (Class425's creator and getter and Class370's copy are other routines) and by the base visitors of the handle records");  // VisitBaseLevel

}  // namespace corvale::guest::script

// The session, focus-host, world-entity and camera-view services that other
// areas call (declared in routines.h): nothing is done until their bodies
// are bound.
GUEST_NOT_TRANSLATED(0x82229768, "asked for by the script command handlers; the fourth script node and op classes give its address and arguments (a Class7F6A2594 object, a name, a starting entry) but no body; searched by name, by the save-data classes' name selections (SelectEntryByName, LookupChildByIndex: named, no body), by the entry array +320 and current entry +508 and by 0x822295D8-0x822298B0");  // SelectEntryByNameFrom
GUEST_NOT_TRANSLATED(0x82234100, "asked for by the script command handlers; the save/profile and save-data element classes give its address and that it selects through SelectEntryByNameFrom when the object has entries, but not the start it passes; searched by name, by the entry array +320 and by 0x822340xx-0x822341C0");  // SelectEntryByName


// --- Asked for by the script commands' route, message, attach and link ops ---
// The linked state start: no state is started.
GUEST_NOT_TRANSLATED(0x821B9848, "asked for by the script command handlers' route and linked state ops; the multiple-inheritance script classes give its address and arguments and that it sets bit 0x1 of the linked state record's +96, but not how the record is started; searched by name, by the linked state record +748 (+96, +180, +200) and its stop, and by 0x821B9848-0x821B99C8");  // StartLinkedState
