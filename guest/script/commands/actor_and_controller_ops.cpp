// The actor state op and the object controller op.
//
// The actor state op drives an actor's state record (the entry scan record
// at +868): it removes or inserts list entries, switches to a new current
// state for a duration, stops the current state (running its exit element
// first) or stops or advances it when its selected leaf step is a given
// state. The controller op fades, sets a value or a word on, or starts an
// entry on, one controller of an object's element list (mode 0), or hands the
// same action to the attached-node elements under the global state's three
// world objects (mode 1).
#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/kit/fp.h"
#include "guest/kit/kit.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/entry_scans.h"
#include "guest/script/flow/node_track_command.h"
#include "guest/script/flow/world.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/model/model.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/script/services/priority_lists.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace rr = guest::render::routine;

// --- Actor state op ----------------------------------------------------------

// The op: +12 the action code, +16 the actor reference, +60 the handle of the
// state to switch to, +64 the handle of the state the other actions name, +68
// the duration (seconds), +72 the target object parameter, +76 the priority
// (its low byte, signed).
constexpr u32 kActorCode = 12;
constexpr u32 kActorRef = 16;
constexpr u32 kSwitchState = 60;
constexpr u32 kNamedState = 64;
constexpr u32 kDuration = 68;
constexpr u32 kTarget = 72;
constexpr u32 kPriority = 76;
// A state's exit element (a float element holder).
constexpr u32 kStateExitElement = 96;
// A leaf step that holds: action 7 leaves the state running.
constexpr u32 kLeafHolds = 181;

// The actor's state record: the current state's handle is the scan owner,
// its running flag and step count the record's running byte and leaf
// position, its duration the marker reset and its tick counter the marker.
constexpr u32 kCurrentState = flow::kScanOwner;
constexpr u32 kStateDuration = flow::kScanMarkerReset;
constexpr u32 kStateTicks = flow::kScanMarker;

SlotList& RecordAt(Guest& g, u32 record) { return g.At(Ptr<SlotList>(record)); }

// The state's exit element, run for the actor with the default floats and
// the target of the actor's selected entry as the second object; its answer
// is not used.
void RunExitElement(Guest& g, u32 actor, u32 state) {
  GuestFrame frame(g, flow::HookArguments::kSize);
  const flow::HookArguments args =
      flow::HookArguments::Default(g, frame.Locals(), actor, g.Call(sr::ResolveSelectedSlotObject, actor));
  g.Call(sr::EvaluateFloatElement, state + kStateExitElement, args.context, args.params);
}

// The running state stops: flag and step count cleared, the tick counter set.
void StopState(Guest& g, u32 record, s32 ticks) {
  RecordAt(g, record).running = 0;
  RecordAt(g, record).position = 0;
  g.Write<s32>(record + kStateTicks, ticks);
}

// The selected leaf step, when it is a Class717.
u32 TopStep(Guest& g, u32 actor) { return g.Call(sr::Class717DynamicCast, g.Call(sr::FindSelectedLeafItem, actor)); }

// --- Object controller op ----------------------------------------------------

// The op: +16 the target mode, +20 the action, +24 and +25 two flag bytes, +28
// a word, +32 the object reference, +76 the child reference, +96 the duration,
// +100 the value, +104 and +108 the two entry values, +112 the controller
// index (all float parameters from +96 on).
constexpr u32 kTargetMode = 16;
constexpr u32 kAction = 20;
constexpr u32 kFirstFlag = 24;
constexpr u32 kSecondFlag = 25;
constexpr u32 kWord = 28;
constexpr u32 kControllerObjectRef = 32;
constexpr u32 kChildRef = 76;
constexpr u32 kControllerDuration = 96;
constexpr u32 kValue = 100;
constexpr u32 kFirstEntryValue = 104;
constexpr u32 kSecondEntryValue = 108;
constexpr u32 kControllerIndex = 112;
// The global state object's own world object and its two further objects,
// each naming its world object by the handle at +116.
constexpr u32 kWorldObjectHandle = 116;
constexpr u32 kFurtherObjects[] = {392, 396};

// An entry value: K1 for an empty slot.
float EntryValue(Guest& g, u32 slot) {
  return ElementOf(g.Read<u32>(slot)) != 0 ? FloatParam(g, slot) : K1(g);
}

s32 DurationTicks(Guest& g, u32 op) { return TicksOf(g, FloatParam(g, op + kControllerDuration)); }

// The child reference's object, asked for as a Class8.
u32 ChildObject(Guest& g, u32 op) {
  return g.Call(sr::RunChildElement, op + kChildRef, g.Call(rr::Class8GetType), 1u);
}

// Actions 3 and 5: an entry started for the child object, when the child
// reference gives one of the action's class (`type`).
void StartEntry(Guest& g, u32 op, u32 controller, u32 action, u32 type) {
  if (ChildObject(g, op) == 0) return;
  const u32 checked = ChildObject(g, op);
  // An element that answers an object the first time and none the second is
  // not of the class (the title would ask the type of address 0).
  if (checked == 0 || (g.Call(guest::core::routine::IsKindOf, checked, type) & 0xFF) == 0) return;
  float first = 0, second = 0;
  if (action == 3) {
    second = EntryValue(g, op + kSecondEntryValue);
    first = EntryValue(g, op + kFirstEntryValue);
  } else {
    first = EntryValue(g, op + kFirstEntryValue);
  }
  const s32 ticks = DurationTicks(g, op);
  const u32 child = ChildObject(g, op);
  const u32 handle = child != 0 ? g.Read<u32>(child + flow::kEntityOwnHandle) : 0;
  const u8 a = g.Read<u8>(op + kFirstFlag), b = g.Read<u8>(op + kSecondFlag);
  if (action == 3) flow::TargetSetChannelBByHandle(g, controller, handle, a, b, ticks, first, second);  // ControllerStartEntryA
  else flow::TargetSetChannelAByHandle(g, controller, handle, a, b, ticks, first);  // ControllerStartEntryB
}

// The first attached-node (Class636) object in the child tree of the world
// object that `handle` names, 0 when it names none.
u32 AttachedNodesOf(Guest& g, u32 handle) {
  const u32 object = core::ResolveHandle(g, handle);
  return object != 0 ? core::VisitChildrenRecursive(g, object, g.Call(guest::world::routine::Class636GetType)) : 0;
}

}  // namespace

float ActorStateOpExecute(Guest& g, u32 op) {
  const u32 actor = g.Call(sr::EvaluateObjectRef, op + kActorRef, 1u);
  const bool missing = actor == 0 || (g.Call(sr::IsObjectActive, actor) & 0xFF) == 0;
  const u32 next = core::ResolveHandle(g, g.Read<u32>(op + kSwitchState));
  if (missing) return K0(g);
  const u32 record = g.Read<u32>(actor + kSlotListPointer);
  if (record == 0) return K0(g);
  const u32 current = core::ResolveHandle(g, g.Read<u32>(record + kCurrentState));
  const u32 code = g.Read<u32>(op + kActorCode);
  const s8 priority = static_cast<s8>(g.Read<u32>(op + kPriority) & 0xFF);
  const bool running = current != 0 && RecordAt(g, record).running != 0;
  switch (code) {
    case 0:
      flow::RemoveKeyedEntries(g, actor, priority);  // RemoveActorStateEntries
      return K1(g);
    case 1:
    case 2: {
      const u32 state = g.Read<u32>(op + kNamedState);
      InsertPriorityEntry(g, actor, state, ObjectParam(g, op + kTarget), priority, code == 2 ? 1 : 0);  // InsertActorStateEntry
      return K1(g);
    }
    case 3: {
      if (next == 0) return K0(g);
      if (current != 0 && RecordAt(g, record).running > 0) RunExitElement(g, actor, current);
      const s32 ticks = TicksOf(g, FloatParam(g, op + kDuration));
      g.Write<s32>(record + kStateTicks, ticks);
      g.Write<s32>(record + kStateDuration, ticks);
      g.Write<u32>(record + kCurrentState, g.Read<u32>(op + kSwitchState));
      flow::ScanEntries(g, next, actor);  // StartActorState
      return K1(g);
    }
    case 4:
      if (!running) return K0(g);
      RunExitElement(g, actor, current);
      StopState(g, record, 0);
      g.Write<s32>(record + kStateDuration, 0);
      return K1(g);
    case 5:
    case 6: {
      if (!running) return K0(g);
      const u32 named = g.Read<u32>(op + kNamedState);
      if (named == 0 || core::ResolveHandle(g, named) == 0) return K0(g);
      const u32 top = TopStep(g, actor);
      const u32 given = g.Call(sr::Class717DynamicCast, core::ResolveHandle(g, named));
      if (given == 0 || top != given) return K1(g);
      if (code == 5) {
        g.Call(sr::FinishEntryScan, actor);  // AdvanceActorState
      } else {
        RunExitElement(g, actor, current);
        StopState(g, record, -1);
      }
      return K1(g);
    }
    case 7: {
      if (!running) return K0(g);
      const u32 top = TopStep(g, actor);
      if (top != 0 && g.Read<u8>(top + kLeafHolds) != 0) return K0(g);
      RunExitElement(g, actor, current);
      StopState(g, record, -1);
      return K1(g);
    }
    default:
      return K1(g);
  }
}
GUEST_FUNCTION(0x82257D88, ActorStateOpExecute);

float ObjectControllerOpExecute(Guest& g, u32 op) {
  const u32 mode = g.Read<u32>(op + kTargetMode);
  if (mode == 1) {
    const u32 global = g.Read<u32>(guest::core::title::kGlobalStateObject);
    if (global == 0) return K0(g);
    // ApplyControllerActionToClass636
    flow::NodeTrackCommandApplyToList(g, op, AttachedNodesOf(g, g.Read<u32>(global + kWorldObjectHandle)));
    for (const u32 further : kFurtherObjects) {
      const u32 object = g.Read<u32>(global + further);
      if (object == 0) continue;
      flow::NodeTrackCommandApplyToList(g, op, AttachedNodesOf(g, g.Read<u32>(object + kWorldObjectHandle)));
    }
    return K1(g);
  }
  if (mode != 0) return K1(g);
  const u32 object = g.Call(sr::EvaluateObjectRef, op + kControllerObjectRef, 1u);
  if (object == 0 || (g.Call(sr::IsObjectActive, object) & 0xFF) == 0) return K0(g);
  const float value = FloatParam(g, op + kControllerIndex);
  EnterScalarFloatMode(g.ctx);
  const s32 index = static_cast<s32>(ConvertToWordTruncated(value));
  const u32 list = g.Read<u32>(object + flow::kEntityElements);
  const s32 count = list != 0 ? g.Read<s32>(list - 4) : 0;
  if (index < 0 || index >= count) return K0(g);
  const u32 element = g.Read<u32>(list + 4 * static_cast<u32>(index));
  if (element == 0) return K0(g);
  const u32 action = g.Read<u32>(op + kAction);
  if (action > 5) return K1(g);
  const u32 controller = classes::DynamicCast<AddressOf(guest::script::ops::routine::Class671GetType)>(g, element);
  if (controller == 0) return K1(g);
  switch (action) {
    case 0:
    case 1:  // ControllerFade: in, out
      flow::TargetSetChannelMode(g, controller, action == 0 ? 1 : 0, static_cast<u32>(DurationTicks(g, op)));
      break;
    case 2: {  // ControllerStartValue
      const s32 ticks = DurationTicks(g, op);
      flow::TargetSetChannelB(g, controller, ticks, FloatParam(g, op + kValue));
      break;
    }
    case 3:
      StartEntry(g, op, controller, action, g.Call(rr::Class13GetType));
      break;
    case 4:  // ControllerSetWord
      flow::TargetSetChannelA(g, controller, g.Read<u32>(op + kWord), DurationTicks(g, op));
      break;
    default:
      StartEntry(g, op, controller, action, g.Call(rr::Class21GetType));
      break;
  }
  return K1(g);
}
GUEST_FUNCTION(0x82258390, ObjectControllerOpExecute);

}  // namespace corvale::guest::script::commands
