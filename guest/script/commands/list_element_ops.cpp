// The target-point and list-element ops: the point target of an object's
// linked state record, the target of one Class471 element of its element
// list, and the nine acts on one element of that list (a value ramp, an item
// or object target, a node scalar with its flag bits, an integer value, a
// flag). Each answers K0 for a missing or inactive object and, in the list
// ops, for an index outside the list; K1 once it got that far.
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/ops/routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace flow = guest::script::flow;
using flow::kEntityMotion;
using flow::kEntityOwnHandle;

// A 40-byte object name: the text, then its s16 length at +36.
constexpr u32 kNameBytes = 40;
constexpr u32 kNameLength = 36;

// The object the reference at `slot` designates when it is active, else 0.
u32 ActiveObject(Guest& g, u32 op, u32 slot) {
  const u32 object = g.Call(sr::EvaluateObjectRef, op + slot, 1u);
  if (object == 0 || (g.Call(sr::IsObjectActive, object) & 0xFF) == 0) return 0;
  return object;
}
u32 HandleOf(Guest& g, u32 object) { return object != 0 ? g.Read<u32>(object + kEntityOwnHandle) : 0; }

// Entry i of the object's element list, or 0 outside it. A null entry counts
// as none: it has no class to test.
u32 ListElement(Guest& g, u32 object, s32 i) {
  const u32 list = g.Read<u32>(object + flow::kEntityElements);
  if (i < 0 || static_cast<u32>(i) >= CountedArrayCount(g, list)) return 0;
  return g.Read<u32>(list + 4 * static_cast<u32>(i));
}

// The list element's target fields, shared by Class471 and Class504.
constexpr u32 kElementItem = 36;
constexpr u32 kElementTarget = 40;
constexpr u32 kElementItemFlags = 44;  // u8 0, then u8 1 while the item is the target
constexpr u32 kElementInteger = 48;
constexpr u32 kElementIntegerChanged = 52;
constexpr u32 kElementFlag = 53;

// The class-67 item target: the item's handle (0 for none) in use.
void SetItemTarget(Guest& g, u32 element, u32 reference) {
  const u32 item = g.Call(sr::OwnedRefGetAsClass67, reference, 1u);  // ElementRef::GetAsClass67
  g.Write<u32>(element + kElementItem, HandleOf(g, item));
  g.Write<u8>(element + kElementItemFlags, 0);
  g.Write<u8>(element + kElementItemFlags + 1, 1);
  g.Write<u32>(element + kElementTarget, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// StateTargetOp: +12 the mode (0 set, 1 clear), +16 the object, +60 the
// target, +104 the attach-point name and +144 its number.

namespace {
constexpr u32 kStateMode = 12, kStateObject = 16, kStateTarget = 60, kStateName = 104, kStateNumber = 144;
constexpr u32 kStateHandle = 204, kStatePoint = 208;
}  // namespace

float StateTargetOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op, kStateObject);
  if (object == 0) return K0(g);
  const u32 state = g.Read<u32>(object + kEntityMotion);
  if (state == 0) return K1(g);
  GuestFrame frame(g, kNameBytes);
  const u32 name = frame.Locals();
  for (u32 i = 0; i < kNameBytes; i += 4) g.Write<u32>(name + i, 0);
  switch (g.Read<s32>(op + kStateMode)) {
    case 0: {
      const u32 target = g.Call(sr::EvaluateObjectRef, op + kStateTarget, 1u);
      if (target == 0) break;
      if (g.Read<s16>(op + kStateName + kNameLength) == 0) {
        // Without a name the number is the point's index itself.
        g.Write<u32>(state + kStateHandle, HandleOf(g, target));
        g.Write<s32>(state + kStatePoint, IntParam(g, op + kStateNumber));
        break;
      }
      g.Call(guest::script::ops::routine::FormatIndexedName, op, name, op + kStateName, op + kStateNumber);
      flow::SetBoneTargetByName(g, state, target, name);  // LinkedState::SetPointTarget
      break;
    }
    case 1:
      flow::SetBoneTargetByName(g, state, 0, name);
      break;
    default:
      break;
  }
  return K1(g);
}
GUEST_FUNCTION(0x822566C0, StateTargetOpExecute);

// ---------------------------------------------------------------------------
// ListElementTargetOp: +12 the object, +56 the element's index, +60 the mode
// (0 object target, 1 item target), +64 the item, +84 the target object and
// +128 its attach-point name.

namespace {
constexpr u32 kTargetObject = 12, kTargetIndex = 56, kTargetMode = 60, kTargetItem = 64, kTargetTarget = 84,
              kTargetName = 128;
constexpr u32 kSlotType = 0;  // an element's own TypeDescriptor
}  // namespace

// Only a Class471 itself qualifies, not a class derived from it.
float ListElementTargetOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op, kTargetObject);
  if (object == 0) return K0(g);
  const u32 element = ListElement(g, object, g.Read<s32>(op + kTargetIndex));
  if (element == 0) return K0(g);
  if (g.CallVirtual<u32>(element, kSlotType) != g.Call(guest::script::ops::routine::Class471GetType)) return K0(g);
  switch (g.Read<u32>(op + kTargetMode)) {
    case 0: {
      const u32 target = g.Call(sr::EvaluateObjectRef, op + kTargetTarget, 1u);
      flow::Class471SetTarget(g, element, HandleOf(g, target), op + kTargetName);  // ListElement::SetTargetPointAndClear
      break;
    }
    case 1:
      SetItemTarget(g, element, op + kTargetItem);
      break;
    default:
      break;
  }
  return K1(g);
}
GUEST_FUNCTION(0x82256858, ListElementTargetOpExecute);

// ---------------------------------------------------------------------------
// ListElementOp: +12 the mode, +16 the object, +60 the element's index, +64
// the target object, +108 the item, +128 the attach-point name, +168 the
// value and +172 the ramp's duration in seconds.

namespace {

constexpr u32 kElementMode = 12, kElementObject = 16, kElementIndex = 60, kElementTargetRef = 64, kElementItemRef = 108,
              kElementName = 128, kElementAmount = 168, kElementSeconds = 172;

enum ElementMode : u32 {
  kRamp = 0,
  kItemTarget = 1,
  kObjectTarget = 2,
  kAllNodeBits = 3,  // 4, 5 and 6 one bit each
  kLastNodeBits = 6,
  kIntegerValue = 7,
  kRaiseFlag = 8,
};

u32 Class504Of(Guest& g, u32 element) { return g.Call(guest::script::classes::routine::Class504DynamicCast, element); }

}  // namespace

// An element of the wrong class for the mode is left alone and still
// answers K1.
float ListElementOpExecute(Guest& g, u32 op) {
  const u32 object = ActiveObject(g, op, kElementObject);
  if (object == 0) return K0(g);
  const u32 element = ListElement(g, object, IntParam(g, op + kElementIndex));
  if (element == 0) return K0(g);
  const u32 mode = g.Read<u32>(op + kElementMode);
  switch (mode) {
    case kRamp: {
      const s32 ticks = TicksOf(g, FloatParam(g, op + kElementSeconds));
      const float target = FloatParam(g, op + kElementAmount);
      g.Call(sr::FloatRateRecordBUpdate, element, 0u, ticks, target);  // ListElement::RampValue
      break;
    }
    case kItemTarget:
      if (const u32 c = Class504Of(g, element)) SetItemTarget(g, c, op + kElementItemRef);
      break;
    case kObjectTarget:
      if (const u32 c = Class504Of(g, element)) {
        const u32 target = g.Call(sr::EvaluateObjectRef, op + kElementTargetRef, 1u);
        flow::Class244SetBoneTarget(g, c, HandleOf(g, target), op + kElementName);  // ListElement::SetTargetPoint
      }
      break;
    case kIntegerValue:
      if (const u32 c = Class504Of(g, element)) {
        const s32 n = IntParam(g, op + kElementAmount);
        g.Write<u8>(c + kElementIntegerChanged, n != g.Read<s32>(c + kElementInteger) ? 1 : 0);
        g.Write<s32>(c + kElementInteger, n);
      }
      break;
    case kRaiseFlag:
      if (const u32 c = Class504Of(g, element)) g.Write<u8>(c + kElementFlag, 1);
      break;
    default:
      if (mode >= kAllNodeBits && mode <= kLastNodeBits) {
        const u32 d = guest::classes::DynamicCast<AddressOf(guest::script::ops::routine::Class226GetType)>(g, element);
        if (d != 0) guest::script::oplike::Class448ApplyToNode(g, op, d);  // ListElementOp::ApplyNodeScalar
      }
      break;
  }
  return K1(g);
}
GUEST_FUNCTION(0x82257810, ListElementOpExecute);

}  // namespace corvale::guest::script::commands
