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

GUEST_NOT_TRANSLATED(0x82235B28, "stored by the game-flow core's world pass into the callback word 0x8244DDC8 at the start of every run; the core leaves what it does to the save/profile and save-data element classes, whose own routines were read: none reads that word, none is placed at 0x82235Bxx (the save/profile op 0x82235138 and the save-data element's routines are other routines), and the save-data element's start and the world section's steps, compared by what they touch, do not read the world pass's active byte 0x824FA3DA; compared besides by its neighbours in the title image (RestartCameraStackAttachments 0x822350C8, which the game application also names EndWorldSaveElements, SaveGameOp::Execute 0x82235138 below it, UpdateWorldObject 0x82236218, DetachObject 0x82236718 above it; no description names an address between 0x82235138 and 0x82236218 but this one): no routine that their descriptions leave without an address has a body here");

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
// The element record helpers and small typed classes that the game
// application calls.

// Routines whose bodies are given nowhere.
GUEST_NOT_TRANSLATED(0x821A4148, "asked for by the game application's snapshot restore (the world and a zeroed record; a byte result); the element record helpers give its address but no body; their own routines were read by what the restore hands them: the pending-record readers (0x821A11A8, 0x821A1288: the restore's reads of the world data and the closing data), the state record packing and the global state queries take no such record, and none is placed at 0x821A4088-0x821A4408 (a sized load and Class181's constructor are other routines); compared besides the link records' routines around it with host bodies and no address (LinkRecord's visitor and root name, FindLinkedElementRef, the owner's relink; Class103's loads and its second type word): none takes a world and a record or answers a byte");  // ElementsRestoreStep: 0, the restore stops
GUEST_NOT_TRANSLATED(0x821A0A10, "asked for by the game application's world creation (world, out i, out j; true when a start entry is found, after the world's word +388); the element record helpers give its address but no body; compared in their own routines: FindNestedListEntryByKey (the same two outputs over the world's nested list +832, but for a key that this call does not pass), GetNestedListEntry and RequestNestedEntryMembers (deferred member requests by i and j): none finds a start entry; searched besides by 0x821A0998-0x821A0C10 and by the channel key lookups; compared besides the session state and channel routines around it with host bodies and no address: IsStateActiveForObject (one object), FindEntryByPairKey (a key, a container array and two outputs), CollectChannelPairs and CollectTargetsPlusTwo (an owner and a list): none takes a world with two outputs alone");  // FindStartEntry: none found

// ---------------------------------------------------------------------------
// The unary element classes, typed-registry objects and script op classes
// (first part) that the game application calls.

// Steps that name no effect.

// Routines whose bodies are given nowhere.
GUEST_NOT_TRANSLATED(0x8218F098, "asked for by the game application's state stream sync (a stream context); the first script op classes give its address but no body; compared in their own routines: the owner snapshot writer and node state sync, the player slot records' and the motion component's state packing (each a class's own sync through its virtuals, none the layer's pass over a stream context), and the other layers' stream syncs (SyncGameFlowWithStream, SyncElementsWithStream), which are other routines; compared besides the player slot records' routines around it with host bodies and no address (Class190's copy and name, the broadcast to the slot records; the slot reset and the assigned slots' sync are bound since, at 0x8218E6A0 and 0x8218ED38) and Class292's member reset: none takes a stream context");  // SyncScriptOpsWithStream

// ---------------------------------------------------------------------------
// The multiple-inheritance script classes, the script node and op classes
// and the save-data element classes and command handlers that the game
// application calls.

// Routines whose bodies are given nowhere.
GUEST_NOT_TRANSLATED(0x8222FAD8, "asked for by the game application's cue sequences (CreateCueSequence: a definition reference) and the game-flow core's timed nodes (CreateTimedNode: an owner); the save/profile and save-data element classes give its address under both names but no body; their own routines were read: none creates a timed node or a cue sequence (their creators make the save-data classes, Class140, Class156, Class361 and their kin, and the world entity's spawn makes an entity); compared besides the routines around it with host bodies and no address: Class142's creator (a creation context and an owner; it makes the 268-byte entity model, neither a timed node nor a cue sequence), its copy, attach and flag test, and the session save context's deleting destructor: none creates a timed node");  // CreateCueSequence

// ---------------------------------------------------------------------------
// The first script op classes and the element record helpers that the
// session services and the game flow reach.

// Script op classes, first part.
GUEST_NO_EFFECT(0x8218B2D0, "asked for by the game-flow core's object passes (object, frame step); the first script op classes give its address but no body; compared in their own routines: the world entity's state and tag routines, its ring and deferred deletion (0x8218B008 prepares the owned objects' read), the object script trigger and the rumble and shake contributions: none is the behaviour step; none is placed at 0x8218B008-0x8218B9A0 (the motion vector setter is another routine); compared besides RefreshMotionAngles, the motion component's virtual around it with a host body and no address: it takes a component alone and no frame step");       // RunObjectBehaviourStep

// Element record helpers and small typed classes.

GUEST_NO_EFFECT(0x821D4880, "asked for by the game-flow core's template spawns (the template group; a 0 result sets bit 0x2 of the spawner's +88); the element record helpers give its address but no body; compared in their own routines by the group's member arrays +108/+116/+124: Class182's copy, visitor and loads, the member link refresh and the slot-table packer: none prepares a group; none is placed at 0x821D4388-0x821D4998; compared besides the element family routines around it with host bodies and no address (Class9313D8A8's copy, ClassEF7F8415's value word, the value-pair getters of ClassC3E82354, ClassE51B89D2 and ClassEF7F8415, BaseClassA's deleting destructor and up-chain evaluation, the slot table's integer evaluation): none prepares a group or answers a byte");       // PrepareTemplateGroupA
GUEST_NO_EFFECT(0x821D48C8, "asked for by the game-flow core's template spawns (the template group; a 0 result sets bit 0x4 of the spawner's +88); the element record helpers give its address but no body; compared in their own routines as for the first preparation step (Class182's members, the member link refresh, the slot-table packer): none is this step; none is placed at 0x821D4388-0x821D4998; compared besides the evaluations around it with host bodies and no address (BaseClassA's up-chain evaluation, the slot table's integer evaluation, each answering a float): none prepares a group");       // PrepareTemplateGroupB

// ---------------------------------------------------------------------------
// The node and op classes that the graph sums and the tree helpers reach.

GUEST_NOT_TRANSLATED(0x82229468, "asked for by the game-flow core's template spawns (object, owner, two words, a 28-byte block, a parameter record); the fourth script node and op classes give its address and arguments but no body; their own routines were read: none takes a new object with a 28-byte block and a parameter record (the element evaluation in the world context takes a holder, the widget's poll and close at 0x82229198-0x822295D8 take a widget); compared besides by its neighbours in the title image (TestObjectLevel 0x82228F30, Widget::PollSlotActivation 0x82229198 below it, Widget::Close 0x822295D8, TextEntry::InsertText 0x82229768 above it): no routine that their descriptions leave without an address has a body here");  // InitSpawnedObject: left as made
GUEST_NOT_TRANSLATED(0x82228F30, "asked for by the script object model core's descending level test (object, level 3 down to 0, argument); the fourth script node and op classes give its address and arguments but no body; compared in their own routines: the selector scoring and path (EvaluateSelectorScore, PushSelectorPath), the element definition refresh and combined flags and the world-context evaluation: none tests an object's level; none is placed at 0x82228DB0-0x82228F30; compared besides by its neighbours in the title image (SetFloatPairMember 0x82228DB8, Widget::FocusDefaultElement 0x82228E68 below it, Widget::PollSlotActivation 0x82229198, InitSpawnedObject 0x82229468 above it): no routine that their descriptions leave without an address has a body here");  // TestObjectLevel: false

// ---------------------------------------------------------------------------
// The object classes, the session and the camera stacks that the session's
// activation, transitions, cine steps, messages and spawns reach: no build,
// no object created or linked, no registry change.

GUEST_NOT_TRANSLATED(0x8223A1B0, "asked for by the game-flow core's session set-up (a session; true on success); the save/profile and save-data element classes give its address but no body; compared in their own routines: the game session's teardown, member visitor and its creators' boilerplate, and the fourth script node and op classes' session load: none builds a session's content; compared besides by its neighbours in the title image (PrepareGameSession 0x822399F0, UpdateSaveFloatState 0x82239AC0 below it, SyncSessionObjects 0x8223A558, StepCine 0x8223AC80 above it): no routine that their descriptions leave without an address has a body here");  // GameSession::Build: fails
GUEST_NOT_TRANSLATED(0x8223A558, "asked for by the game-flow core's session sync (session, sync record); the save/profile and save-data element classes give its address but no body; compared in their own routines: the bit-stream state syncs of the target-entry objects and of the hosts attached to a holder, the world section's state sections and the focus host tree's state: each a class's own sync, none the session's pass over its world objects; compared besides Class130's holder matrix update (node, ticks), the attachment holder routine around it with a host body and no address: it takes no sync record");  // SyncSessionObjects
GUEST_NOT_TRANSLATED(0x8223AC80, "asked for by the game-flow core's cine start (the cine manager other than the current one); the save/profile and save-data element classes give its address but no body; compared in their own routines: the camera stack view's update and push, the camera entry pushes and the attachment restart under a holder: none is the cine step; compared besides Class130's holder matrix update (node, ticks), the attachment holder routine around it with a host body and no address: it steps no cine");  // StepCine
// The platform front end's steps that the player input area's draws reach:
// touching a buffer record and a draw's follow-up name no effect.
