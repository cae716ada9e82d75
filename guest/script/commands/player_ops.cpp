// The player, pad and global-state ops: the player op whose sub-operations
// mostly evaluate their parameters for an empty hook, the player-slot
// assignment, the pad input query and the global state's links, gathering
// and tag queue.
#include <cstddef>

#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/kit/handles.h"
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/platform/pads.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/commands/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/services/input.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace ct = guest::core::title;


u32 PlayerSlotEntry(Guest& g, s32 slot) {
  return g.Read<u32>(ct::kPlayerSlotTable) + guest::script::input::kPlayerSlotSize * static_cast<u32>(slot);
}

// The pad of player slot `slot`, -1 outside 0-7.
s32 PadOfSlot(Guest& g, s32 slot) {
  if (slot < 0 || slot >= static_cast<s32>(guest::script::input::kPlayerSlots)) return -1;
  return g.Read<s32>(PlayerSlotEntry(g, slot) + offsetof(guest::script::input::PlayerSlot, pad));
}

u32 HandleOf(Guest& g, u32 object) { return object != 0 ? g.Read<u32>(object + 68) : 0; }

// The player op's fields.
constexpr u32 kDebugObject = 12, kDebugMode = 56, kDebugOperation = 60;
constexpr u32 kDebugWords = 64;  // four words
constexpr u32 kDebugIndex = 80, kDebugValueA = 84, kDebugValueB = 88, kDebugElement = 92;
constexpr u32 kDebugOperations = 15;

// The pad query's fields.
constexpr u32 kPadMode = 8, kPadControl = 12, kPadArgument = 16, kPadObject = 20, kPadUseObject = 32;
constexpr u32 kPadIndex = 64;
constexpr u32 kControlPadIndex = 10;

// The global-state op's fields and the global state's words.
constexpr u32 kLinkMode = 12, kLinkHandle = 16, kLinkValue = 20, kLinkKeyIndex = 24, kLinkElementIndex = 28;
constexpr u32 kLinkObject = 32;
constexpr u32 kLinkKeyArray = 100, kLinkElementArray = 92;
constexpr u32 kLinkKeySlot = 19;
constexpr u32 kStateFlags = 360, kGatheringHandle = 908, kLinkedHandle = 912;
constexpr u32 kGathering = 0x40000, kLinked = 0x80000, kLinkBlocked = 0x100000;

}  // namespace

// Sub-operation 12 stores only for players 0-3, the four pad blocks that
// hold the per-player word: any other player (-1, or a script's number taken
// unchanged) stores nothing. The hook reads none of its arguments: it is
// given the player and its first word.
float PlayerDebugOpExecute(Guest& g, u32 op) {
  s32 player = g.Read<s32>(ct::kPadOwner);
  switch (g.Read<u32>(op + kDebugMode)) {
    case 1:
      player = g.Call(sr::GetObjectPad, g.Call(sr::EvaluateObjectRef, op + kDebugObject, 1u));
      break;
    case 2:
      player = IntParam(g, op + kDebugIndex);
      break;
    case 3:
      player = PadOfSlot(g, IntParam(g, op + kDebugIndex));
      break;
    default:
      break;
  }
  const u32 n = static_cast<u32>(player);
  const u32 operation = g.Read<u32>(op + kDebugOperation);
  if (operation >= kDebugOperations) return K0(g);
  switch (operation) {
    case 0: case 4: case 7: case 8:
      g.Call(sr::EmptyHook, n, 0u);
      break;
    case 1:
      g.Call(sr::EmptyHook, n, g.Read<u32>(op + kDebugWords));
      break;
    case 2: case 3:
      g.Call(sr::EmptyHook, n, g.Read<u32>(op + kDebugWords + 12));
      break;
    case 5: case 6:
      FloatParam(g, op + kDebugValueB);
      FloatParam(g, op + kDebugValueA);
      g.Call(sr::EmptyHook, n, 0u);
      break;
    case 9: case 10:
      g.Call(sr::EmptyHook, n, FloatParam(g, op + kDebugValueA) != K0(g) ? 1u : 0u);
      break;
    case 12: {
      const u32 element = g.Call(sr::OwnedRefGetAsClass76, op + kDebugElement, 0u);
      const u32 handle = HandleOf(g, element);
      if (n < guest::platform::kPadUsers) {
        g.Write<u32>(guest::platform::ControllerStateAddress(n) + offsetof(guest::platform::ControllerState, unused_2084),
                     handle);
      }
      break;
    }
    case 14:
      g.Write<u8>(guest::input::title::kCursorEnabled, FloatParam(g, op + kDebugValueA) != K0(g) ? 1 : 0);
      break;
    default:  // 11, 13
      break;
  }
  return K0(g);
}
GUEST_FUNCTION(0x8224B208, PlayerDebugOpExecute);

// An object reference that names nothing assigns handle 0.
float PlayerSlotAssignOpExecute(Guest& g, u32 op) {
  if ((g.Read<u32>(ct::kNetModeWord) & 0x2) != 0) return K0(g);
  const s32 slot = IntParam(g, op + 12);
  if (slot < 0 || slot >= static_cast<s32>(guest::script::input::kPlayerSlots)) return K0(g);
  const u32 object = g.Call(sr::EvaluateObjectRef, op + 16, 1u);
  g.Call(sr::EvaluateFloatParams, PlayerSlotEntry(g, slot), HandleOf(g, object));
  return K1(g);
}
GUEST_FUNCTION(0x8224BC10, PlayerSlotAssignOpExecute);

// Control 10 answers the pad index itself; a pad of -1 sums the control
// over the four pads.
float PadInputQueryOpExecute(Guest& g, u32 op) {
  s32 pad = -1;
  switch (g.Read<u32>(op + kPadMode)) {
    case 0:
      pad = g.Read<s32>(ct::kPadOwner);
      break;
    case 1:
      if (g.Read<u8>(op + kPadUseObject) == 0 || (g.Call(sr::IsGlobalStateFlagSetB) & 0xFF) != 0) {
        pad = g.Read<s32>(ct::kPadOwner);
      } else {
        pad = g.Call(sr::GetObjectPad, g.Call(sr::EvaluateObjectRef, op + kPadObject, 1u));
      }
      break;
    case 2:
      pad = IntParam(g, op + kPadIndex);
      break;
    case 4:
      pad = PadOfSlot(g, IntParam(g, op + kPadIndex));
      break;
    case 5:
      if (const u32 object = g.Read<u32>(title::kPadQueryObject)) pad = g.Call(sr::GetPadIndexOrOwner, object, 1u);
      break;
    default:  // 3, 6 and above
      break;
  }
  const u32 control = g.Read<u32>(op + kPadControl);
  if (control == kControlPadIndex) return static_cast<float>(pad);
  const s32 argument = g.Read<s32>(op + kPadArgument);
  if (pad < 0) return g.Call(sr::SumPadInputValue, control, argument);
  return g.Call(sr::GetPadInputValue, pad, control, argument);
}
GUEST_FUNCTION(0x8224CA70, PadInputQueryOpExecute);

// Mode 0 queues a tag for the global state (dropped when the queue holds
// 100 or the kind is not 0 or 1), 1 links an object once, 2 starts
// gathering, 3 ends it while no tag was queued since. K1 always, with or
// without a global state.
float GlobalStateLinkOpExecute(Guest& g, u32 op) {
  const u32 state = g.Read<u32>(ct::kGlobalStateObject);
  switch (g.Read<u32>(op + kLinkMode)) {
    case 0: {
      const u32 object = guest::handles::Resolve(g, g.Read<u32>(op + kLinkHandle));
      if (object == 0) break;
      const s32 key_index = IntParam(g, op + kLinkKeyIndex);
      if (key_index < 0 || key_index >= static_cast<s32>(CountedArrayCount(g, g.Read<u32>(object + kLinkKeyArray)))) break;
      const s32 element_index = IntParam(g, op + kLinkElementIndex);
      const u32 elements = g.Read<u32>(object + kLinkElementArray);
      if (element_index < 0 || element_index >= static_cast<s32>(CountedArrayCount(g, elements))) break;
      const u32 element = g.Read<u32>(elements + 4 * static_cast<u32>(element_index));
      if (element == 0) break;
      GuestFrame frame(g, 8);
      const u32 pair = frame.Locals();
      g.Write<u64>(pair, 0);
      g.CallVirtual<void>(element, kLinkKeySlot, static_cast<u32>(key_index), pair);
      if (g.Read<u64>(pair) == 0 || state == 0) break;
      const s32 kind = IntParam(g, op + kLinkValue);
      g.Call(sr::AppendPendingEvent, state, kind, g.Call(sr::Class142GetType), pair);
      break;
    }
    case 1: {
      const u32 object = g.Call(sr::EvaluateObjectRef, op + kLinkObject, 0u);
      if (state == 0) break;
      const u32 handle = HandleOf(g, object);
      const s32 value = IntParam(g, op + kLinkValue);
      const u32 flags = g.Read<u32>(state + kStateFlags);
      if ((flags & (kLinkBlocked | kLinked)) != 0) break;
      g.Write<u32>(state + kLinkedHandle, handle);
      g.Write<u32>(state + kStateFlags, flags | kLinked);
      g.Write<s32>(ct::kSessionHeapSlot, value);
      break;
    }
    case 2: {
      const u32 object = g.Call(sr::EvaluateObjectRef, op + kLinkObject, 0u);
      if (state == 0 || (g.Read<u32>(state + kStateFlags) & kGathering) != 0) break;
      g.Write<u32>(state + kGatheringHandle, HandleOf(g, object));
      g.Write<s32>(ct::kPendingBatchCount, 0);
      g.Write<u32>(state + kStateFlags, g.Read<u32>(state + kStateFlags) | kGathering);
      break;
    }
    case 3:
      if (state != 0 && (g.Read<u32>(state + kStateFlags) & kGathering) != 0 &&
          g.Read<s32>(ct::kPendingBatchCount) == 0) {
        g.Write<u32>(state + kStateFlags, g.Read<u32>(state + kStateFlags) & ~kGathering);
      }
      break;
    default:
      break;
  }
  return K1(g);
}
GUEST_FUNCTION(0x8224B8C8, GlobalStateLinkOpExecute);

}  // namespace corvale::guest::script::commands
