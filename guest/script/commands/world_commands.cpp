// The world and object commands: the nine world-control codes (items started
// and stopped on objects or their definitions, world entries requested by key
// or from the key table, the current cinematic's running item stopped), the
// member-handle command, the Class140 command over the world's rings or one
// object, and the command that starts or stops an object's keyed items.
#include <cstddef>
#include <cstdint>

#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/instructions.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/core/archive.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace ct = guest::core::title;

constexpr u32 kOwnHandle = 68;
constexpr u32 kDefinitionHandle = 88;
// The cinematic manager's running item.
constexpr u32 kRunningItem = 248;
// The world's two record slots.
constexpr u32 kRecordSlots[] = {392, 396};

struct WorldControlCommand {
  u8 pad0[12];
  be<u32> code;
  be<u32> object_handle;
  be<u32> definition_handle;
  u8 key[8];
  be<u32> element;  // object parameter
  be<u32> value;    // float parameter
  u8 pad40[4];
  be<u32> first;   // float parameters: the key table's two integers
  be<u32> second;
};
GUEST_OFFSET(WorldControlCommand, code, 12);
GUEST_OFFSET(WorldControlCommand, key, 24);
GUEST_OFFSET(WorldControlCommand, element, 32);
GUEST_OFFSET(WorldControlCommand, value, 36);
GUEST_OFFSET(WorldControlCommand, first, 44);
GUEST_OFFSET(WorldControlCommand, second, 48);

struct MemberHandleCommand {
  u8 pad0[12];
  u8 reference[44];
  be<u32> handle;
  be<u32> value;     // float parameter
  be<u32> duration;  // float parameter, seconds
  u8 timed;
};
GUEST_OFFSET(MemberHandleCommand, handle, 56);
GUEST_OFFSET(MemberHandleCommand, timed, 68);

struct ObjectMaskCommand {
  u8 pad0[12];
  u8 reference[44];
  be<u32> mask;
  be<u32> bit;  // float parameter: the mask's bit number plus K1
  be<u32> mode;
};
GUEST_OFFSET(ObjectMaskCommand, mask, 56);
GUEST_OFFSET(ObjectMaskCommand, mode, 64);

struct ObjectItemsCommand {
  u8 pad0[12];
  u8 reference[44];
  be<u32> stop;
  u8 items[24];       // element reference
  be<u32> duration;   // float parameter, seconds
};
GUEST_OFFSET(ObjectItemsCommand, stop, 56);
GUEST_OFFSET(ObjectItemsCommand, items, 60);
GUEST_OFFSET(ObjectItemsCommand, duration, 84);

u32 World(Guest& g) { return g.Read<u32>(ct::kGlobalStateObject); }

// The handle of the object the command's object parameter gives, as its
// common base; 0 without one.
u32 ElementHandle(Guest& g, u32 op) {
  const u32 object = ObjectParam(g, op + offsetof(WorldControlCommand, element));
  const u32 base = object != 0 ? g.Call(guest::core::routine::SharedBaseDynamicCast, object) : 0;
  return base != 0 ? g.Read<u32>(base + kOwnHandle) : 0;
}

// Codes 0 and 3: an item started on the object the handle names (or on the
// word at `offset` of it).
void StartItem(Guest& g, u32 op, u32 handle_at, u32 offset) {
  if (core::ResolveHandle(g, g.Read<u32>(handle_at)) == 0) return;
  const float value = FloatParam(g, op + offsetof(WorldControlCommand, value));
  const u32 handle = ElementHandle(g, op);
  const u32 object = core::ResolveHandle(g, g.Read<u32>(handle_at));
  // The key word is not set by the command; no pending item is looked up by it.
  g.Call(sr::StartTimedNode, object != 0 ? object + offset : 0u, handle, 0u, u8{0}, value);
}

// Codes 5 and 6: every item of the element's handle stopped on the object.
void StopItems(Guest& g, u32 op, u32 handle_at, u32 offset) {
  if (core::ResolveHandle(g, g.Read<u32>(handle_at)) == 0) return;
  const u32 handle = ElementHandle(g, op);
  for (;;) {
    const u32 object = core::ResolveHandle(g, g.Read<u32>(handle_at));
    const u32 item = g.Call(sr::FindRegisteredEntry, object != 0 ? object + offset : 0u, handle);
    if (item == 0) return;
    g.Call(sr::FinishTimedNode, item, u8{0});
  }
}

s32 IntegerParam(Guest& g, u32 slot) {
  EnterScalarFloatMode(g.ctx);
  return static_cast<s32>(ConvertToWordTruncated(FloatParam(g, slot)));
}

}  // namespace

float WorldControlOpExecute(Guest& g, u32 op) {
  if (g.Call(sr::CheckStateGate) == 0) return K0(g);
  const u32 world = World(g);
  const u32 object_at = op + offsetof(WorldControlCommand, object_handle);
  const u32 definition_at = op + offsetof(WorldControlCommand, definition_handle);
  switch (g.Read<u32>(op + offsetof(WorldControlCommand, code))) {
    case 0: StartItem(g, op, object_at, 0); break;
    case 1: {
      const u32 key = op + offsetof(WorldControlCommand, key);
      if (g.Read<u64>(key) != 0 && world != 0) g.Call(sr::RequestWorldEntry, world, key);
      break;
    }
    case 2: {
      const u32 index = g.Read<u32>(ct::kCineManagerIndex);
      const u32 manager = index <= 1 ? g.Read<u32>(ct::kCineManagers + 4 * index) : 0;
      if (manager == 0) break;
      if (const u32 item = g.Read<u32>(manager + kRunningItem); item != 0) g.Call(sr::FinishTimedNode, item, u8{0});
      break;
    }
    case 3: StartItem(g, op, definition_at, kDefinitionHandle); break;
    case 4:
    case 7:
    case 8: {
      if (world == 0) break;
      const u32 code = g.Read<u32>(op + offsetof(WorldControlCommand, code));
      const s32 mode = code == 4 ? 2 : code == 7 ? 1 : 0;
      const s32 a = IntegerParam(g, op + offsetof(WorldControlCommand, first));
      const s32 b = IntegerParam(g, op + offsetof(WorldControlCommand, second));
      if (const u32 entry = g.Call(sr::GetKeyTableItem, a, b, mode, op); entry != 0) {
        g.Call(sr::RequestWorldEntry, world, entry + 8);
      }
      break;
    }
    case 5: StopItems(g, op, object_at, 0); break;
    case 6: StopItems(g, op, definition_at, kDefinitionHandle); break;
    default: break;
  }
  return K0(g);
}
GUEST_FUNCTION(0x82258AC8, WorldControlOpExecute);

float MemberHandleOpExecute(Guest& g, u32 op) {
  const u32 member = g.Call(sr::EvaluateObjectRefInTable, op + 12, 1u);  // ResolveRef7ABC85D2
  if (member == 0) return K0(g);
  const u32 owner = g.Call(sr::AsClass4FFA0C5B, member);  // GetRefOwner
  if (owner == 0) return K0(g);
  s32 ticks = 0;
  if (g.Read<u8>(op + offsetof(MemberHandleCommand, timed)) != 0) {
    const u32 duration = ElementOf(g.Read<u32>(op + offsetof(MemberHandleCommand, duration)));
    if (duration == 0) {
      ticks = 6;
    } else {
      const s32 scaled = TicksOf(g, g.CallVirtual<float>(duration, kSlotEvaluate));
      const s32 per_frame = g.Read<s32>(ct::kTicksPerFrame);
      if (per_frame == 0 || (per_frame == -1 && scaled == INT32_MIN)) {
        GUEST_LOG_ONCE(kWarning, "corvale: a member handle duration of {} ticks divided by {} ticks a frame; 0 taken",
                       scaled, per_frame);
      }
      ticks = static_cast<s32>(DivideWord(scaled, per_frame));
    }
  }
  const s32 value = IntegerParam(g, op + offsetof(MemberHandleCommand, value));
  g.Call(sr::QueueAndRunPending, owner, g.Read<u32>(op + offsetof(MemberHandleCommand, handle)), member,
         static_cast<u32>(value), ticks);  // ApplyMemberHandle
  return K0(g);
}
GUEST_FUNCTION(0x82259440, MemberHandleOpExecute);

float WorldClass140OpExecute(Guest& g, u32 op) {
  const u32 mode = g.Read<u32>(op + offsetof(ObjectMaskCommand, mode));
  if (mode == 1 || mode == 2) {
    const u32 world = World(g);
    if (world == 0) return K0(g);
    u32 mask = g.Read<u32>(op + offsetof(ObjectMaskCommand, mask));
    if (mode == 2) {
      EnterScalarFloatMode(g.ctx);
      const double bit = SubtractSingle(FloatParam(g, op + offsetof(ObjectMaskCommand, bit)), K1(g));
      // The guest's word shift: amounts of 32 to 63 (after & 63) give 0.
      mask = static_cast<u32>(ShiftLeftWord(1, ConvertToWordTruncated(bit)));
    }
    const u32 type = g.Call(sr::Class140GetType);
    g.Call(sr::ApplyTimedActionToMembers, op, core::VisitChildrenRecursive(g, world, type), mask);  // ApplyToMaskedRing
    for (const u32 slot : kRecordSlots) {
      if (const u32 record = g.Read<u32>(world + slot); record != 0) {
        g.Call(sr::ApplyTimedActionToMembers, op, core::VisitChildrenRecursive(g, record, type), mask);
      }
    }
    return K1(g);
  }
  const u32 object = g.Call(sr::EvaluateObjectRef, op + 12, 1u);
  if (object == 0 || g.Call(sr::IsObjectActive, object) == 0) return K0(g);
  g.Call(sr::ApplyTimedAction, op, object);  // ApplyToObject
  return K1(g);
}
GUEST_FUNCTION(0x82252D70, WorldClass140OpExecute);

float ObjectItemsOpExecute(Guest& g, u32 op) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + 12, 1u);
  if (object == 0 || g.Call(sr::IsObjectActive, object) == 0) return K0(g);
  GuestFrame frame(g, 8);
  const u32 key = frame.Locals();
  g.Write<u64>(key, 0);
  g.Call(sr::ElementRefEvaluate, op + offsetof(ObjectItemsCommand, items), key);
  // Type 0: the keyed-child lookup's own default class.
  u32 item = g.Call(guest::script::keys::routine::AcquireDefaultObject, object, key, 0u, 0u);
  const u32 duration = ElementOf(g.Read<u32>(op + offsetof(ObjectItemsCommand, duration)));
  const s32 ticks = duration != 0 ? TicksOf(g, g.CallVirtual<float>(duration, kSlotEvaluate)) : -1;
  const u8 run = g.Read<u32>(op + offsetof(ObjectItemsCommand, stop)) == 0 ? 1 : 0;
  while (item != 0) {
    g.Call(sr::TargetBaseSetActive, item, run, static_cast<u32>(ticks));  // Class263::SetRunning
    item = g.Call(guest::script::keys::routine::AcquireDefaultObject, object, key, item, 0u);
  }
  return K1(g);
}
GUEST_FUNCTION(0x82252EC0, ObjectItemsOpExecute);

}  // namespace corvale::guest::script::commands
