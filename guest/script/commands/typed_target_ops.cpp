// The typed-target ops: each evaluates its target reference for one class and
// answers K0 without a target of that class; with one it sets the target's
// link or one of its words, links an element to it, forwards a keyed query,
// runs an element over its members or an event over it, edits its text or
// drives its controller.
#include "guest/kit/binding.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/kit/log_once.h"
#include "guest/script/classes/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/loop_records.h"
#include "guest/script/commands/routines.h"
#include "guest/script/elements/routines.h"
#include "guest/script/model/model.h"
#include "guest/script/model/routines.h"
#include "guest/script/model/walks.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/ui/routines.h"

namespace corvale::guest::script::commands {

namespace {

namespace sr = guest::script::routine;
namespace er = guest::script::elements::routine;
namespace ui = guest::script::ui::routine;

// Every op but the forward query keeps its target reference at +12 and its
// own parameters from +48.
constexpr u32 kTargetRef = 12;
constexpr u32 kParam = 48;

// Class6B1A8F96: the five words of the target's link record.
constexpr u32 kLinkWords = 336;
constexpr u32 kLinkWordCount = 5;
// BaseClassA: the member ring (first member, next member).
constexpr u32 kFirstMember = 28;
constexpr u32 kNextMember = 36;
// Class7F6A2594: the text's cursor.
constexpr u32 kCursor = 508;
// Class9313D8A8: the tagged controller; its current position.
constexpr u32 kController = 324;
constexpr u32 kControllerPosition = 28;
// A Class76 element's handle.
constexpr u32 kElementHandle = 68;


// The handle of the Class76 element the reference at `slot` designates, 0
// without one.
u32 ElementHandle(Guest& g, u32 slot) {
  const u32 element = g.Call(sr::OwnedRefGetAsClass76, slot, 0u);  // ElementRef::GetAsClass76
  return element != 0 ? g.Read<u32>(element + kElementHandle) : 0;
}

template <u32 A>
u32 TargetOf(Guest& g, u32 record, const Routine<A, u32()>& get_type) {
  return g.Call(sr::ResolveObjectParam, record, g.Call(get_type), 1u);  // CopyEvaluatedValue
}

}  // namespace

float TargetNotifyOpExecute(Guest& g, u32 op) {
  if (const u32 target = TargetOf(g, op + kTargetRef, sr::Class6B1A8F96GetType))
    g.Call(er::BaseClassASetLinkedHandle, target, g.Read<u32>(op + kParam));  // SetTargetLink
  return K0(g);
}
GUEST_FUNCTION(0x8224C340, TargetNotifyOpExecute);

float TargetElementLinkOpExecute(Guest& g, u32 op) {
  const u32 target = TargetOf(g, op + kTargetRef, sr::BaseClassAGetType);
  if (target == 0) return K0(g);
  g.CallVirtual(target, 14, ElementHandle(g, op + kParam));
  return K1(g);
}
GUEST_FUNCTION(0x8224C398, TargetElementLinkOpExecute);

// Only five words lie at the index's place: an index above 4 writes nothing
// (the op still answers K1, as it does for a value already stored).
float TargetSlotWordOpExecute(Guest& g, u32 op) {
  const u32 target = TargetOf(g, op + kTargetRef, sr::Class6B1A8F96GetType);
  if (target == 0) return K0(g);
  const u32 index = g.Read<u32>(op + kParam), value = g.Read<u32>(op + kParam + 4);
  if (index < kLinkWordCount && g.Read<u32>(target + kLinkWords + 4 * index) != value) {
    g.Write<u32>(target + kLinkWords + 4 * index, value);
    g.Call(er::PropagateFlagCToAncestors, target);  // MarkTargetChanged
  }
  return K1(g);
}
GUEST_FUNCTION(0x8224C630, TargetSlotWordOpExecute);

float TargetIndexedLinkOpExecute(Guest& g, u32 op) {
  const u32 target = TargetOf(g, op + kTargetRef, sr::Class6B1A8F96GetType);
  if (target == 0) return K0(g);
  const u32 handle = ElementHandle(g, op + kParam + 4);
  g.Call(sr::SetIndexedWord, target, IntParam(g, op + kParam), handle);  // SetTargetHandleAt
  return K1(g);
}
GUEST_FUNCTION(0x8224C6B0, TargetIndexedLinkOpExecute);

namespace {

// TargetForwardQueryOp: +12 the mode, +16 the key switch (1 = the key at +76
// is given), +20 the target reference, +56 the key pair of mode 0, +64 and
// +68 the element slots of modes 1 and 2, +72 the index.
constexpr u32 kForwardMode = 12, kForwardKeySwitch = 16, kForwardTargetRef = 20, kForwardPair = 56,
              kForwardElement = 64, kForwardOwnerElement = 68, kForwardIndex = 72, kForwardKey = 76;
// The track owner's counted entry array and an entry's id.
constexpr u32 kOwnerEntries = 88;
constexpr u32 kEntryId = 32;

}  // namespace

float TargetForwardQueryOpExecute(Guest& g, u32 op) {
  const u32 target = TargetOf(g, op + kForwardTargetRef, sr::Class6B1A8F96GetType);
  if (target == 0) return K0(g);
  const s32 key = g.Read<u32>(op + kForwardKeySwitch) == 1 ? g.Read<s32>(op + kForwardKey) : -1;
  switch (g.Read<u32>(op + kForwardMode)) {
    case 0:
      g.Call(er::ResolveAndQueryTarget, target, op + kForwardPair, static_cast<u32>(IntParam(g, op + kForwardIndex)),
             key);
      return K1(g);
    case 1:
      g.Call(sr::QueryTargetByElement, target, ElementOf(g.Read<u32>(op + kForwardElement)), key);
      return K1(g);
    case 2: {
      const u32 element = ElementOf(g.Read<u32>(op + kForwardOwnerElement));
      if (element == 0) return K0(g);
      const u32 owner = g.Call(sr::ElementRefGetAsClass284, element, 1u);  // EvaluateElementObject
      if (owner == 0) return K0(g);
      const s32 index = IntParam(g, op + kForwardIndex);
      const u32 entries = g.Read<u32>(owner + kOwnerEntries);
      if (index < 0 || static_cast<u32>(index) >= CountedArrayCount(g, entries)) return K0(g);
      GuestFrame frame(g, 8);
      const u32 pair = frame.Locals();
      g.Write<u32>(pair, g.Read<u32>(owner + kElementHandle));
      g.Write<u32>(pair + 4, g.Read<u32>(g.Read<u32>(entries + 4 * static_cast<u32>(index)) + kEntryId));
      g.Call(er::ResolveAndQueryTarget, target, pair, 0u, key);
      return K1(g);
    }
    default:
      return K1(g);
  }
}
GUEST_FUNCTION(0x8224C438, TargetForwardQueryOpExecute);

// Outside an evaluation frame there is no status record to run the members
// against: nothing runs and nothing is written. A ring that never closes is
// cut after kMaxWalkSteps members (logged once).
float MemberListRunOpExecute(Guest& g, u32 op) {
  const u32 target = TargetOf(g, op + kTargetRef, sr::BaseClassAGetType);
  if (target == 0) return K0(g);
  const LoopScope loop(g);
  const u32 first = g.Read<u32>(target + kFirstMember);
  if (loop.active() && first != 0) {
    const bool whole = WalkRing(g, first, kNextMember, [&](u32 member) {
      return (g.Call(sr::EvaluateElementInFrame, loop.record(), member, op + kParam) & 0xFF) != 0;
    });
    if (!whole) {
      GUEST_LOG_ONCE(kWarning, "corvale: a member ring from {:08X} does not close within {} links; the run stops there",
                     first, kMaxWalkSteps);
    }
  }
  return K0(g);
}
GUEST_FUNCTION(0x8224C768, MemberListRunOpExecute);

namespace {

// TargetEventOp: +72 the address of the three float parameter slots, +80 the
// element list, +84 the holder switch.
constexpr u32 kEventFloats = 72, kEventList = 80, kEventHolderSwitch = 84;
constexpr u32 kSlotTargetEvent = 19;
constexpr u32 kContextSize = 28, kContextFlag = 24;
constexpr u32 kScratchSize = 256;

}  // namespace

// Outside an evaluation frame (or in one without a context) the context
// starts from zeros and its flag goes back nowhere. The op sets no result of
// its own: f1 is what the last call left.
float TargetEventOpExecute(Guest& g, u32 op) {
  const bool holder = g.Read<u8>(op + kEventHolderSwitch) != 0;
  const u32 target = holder ? g.Call(sr::ResolveContextObject, op + kTargetRef, 1u)  // EvaluateTargetHolder
                            : TargetOf(g, op + kTargetRef, sr::BaseClassAGetType);
  if (target == 0) return K0(g);

  constexpr u32 kContextAt = 96, kValueAt = 128, kPairAt = 136, kScratchAt = 144;
  static_assert(sizeof(FloatParamRecord) <= kContextAt);
  GuestFrame frame(g, kScratchAt + kScratchSize);
  const u32 params = frame.Locals(), context = params + kContextAt, value = params + kValueAt,
            pair = params + kPairAt, scratch = params + kScratchAt;
  g.Write<u64>(pair, 0);
  const float k0 = K0(g);
  g.Call(sr::FloatParamRecordInit, Ptr<FloatParamRecord>(params), k0, k0, k0, k0, pair, pair);
  // A zero slot array gives K0 for all three.
  const u32 floats = g.Read<u32>(op + kEventFloats);
  for (u32 i = 0; i < 3; ++i) {
    const float f = floats != 0 ? FloatParam(g, floats + 4 * i) : k0;
    g.Write<float>(params + offsetof(FloatParamRecord, params) + 4 * i, f);
  }

  const u32 head = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  const u32 frame_context = head != 0 ? g.Read<u32>(head + offsetof(EvaluationFrame, args)) : 0;
  for (u32 i = 0; i < kContextSize; i += 4)
    g.Write<u32>(context + i, frame_context != 0 ? g.Read<u32>(frame_context + i) : 0);
  g.Write<u32>(context + 4, g.Read<u32>(context));
  g.Write<u32>(context, target);

  if (const u32 list = ElementOf(g.Read<u32>(op + kEventList)))
    g.Call(sr::EvaluateEachInList, list, context, params, scratch, kScratchSize);
  g.Write<u64>(value, 0);
  g.Call(sr::ElementRefEvaluate, op + kParam, value);
  float result;
  if (holder) {
    result = g.Call(guest::script::model::routine::ForEachTargetEntry, target, value, context, params);
  } else {
    g.CallVirtual(target, kSlotTargetEvent, value, context, params);
    result = static_cast<float>(g.ctx.f[1]);
  }
  if (frame_context != 0) g.Write<u8>(frame_context + kContextFlag, g.Read<u8>(context + kContextFlag));
  return result;
}
GUEST_FUNCTION(0x8224C168, TargetEventOpExecute);

namespace {

// TargetSelectionOp: +52 the element that writes a text, +56 the index.
// The element writes its text in 16-bit characters, at most the capacity it
// is given (in characters): the buffer holds that many whole, so a text of
// any length stays inside it.
constexpr u32 kSelectionText = 52, kSelectionIndex = 56;
constexpr u32 kSlotWriteText = 14;
constexpr u32 kTextCapacity = 4096;

}  // namespace

float TargetSelectionOpExecute(Guest& g, u32 op) {
  const u32 target = TargetOf(g, op + kTargetRef, sr::Class7F6A2594GetType);
  if (target == 0) return K0(g);
  const u32 mode = g.Read<u32>(op + kParam);
  switch (mode) {
    case 0:
    case 1: {
      const u32 element = ElementOf(g.Read<u32>(op + kSelectionText));
      if (element == 0) return K0(g);
      GuestFrame frame(g, 2 * kTextCapacity);
      const u32 text = frame.Locals();
      g.CallVirtual(element, kSlotWriteText, text, kTextCapacity);
      if (mode == 0) {
        g.Call(ui::Class6B1A8F96AppendText, target, text);
      } else {
        g.Call(ui::TextEntryInsertText, target, text, -1);  // at the cursor
      }
      break;
    }
    case 2:
      g.Call(ui::TextElementDeleteChars, target, 1, -1);  // the character at the cursor
      break;
    case 3:
      if (const s32 current = g.Read<s32>(target + kCursor); current > 0)
        g.Call(ui::TextElementDeleteChars, target, 1, current - 1);  // the one before it
      break;
    case 4:
      g.Call(er::SetCaretPosition, target, IntParam(g, op + kSelectionIndex));
      break;
    case 5: {
      // The sum wraps as the guest's add does.
      const u32 to = static_cast<u32>(g.Read<s32>(target + kCursor)) +
                     static_cast<u32>(IntParam(g, op + kSelectionIndex));
      g.Call(er::SetCaretPosition, target, static_cast<s32>(to));
      break;
    }
    default:
      break;
  }
  return K1(g);
}
GUEST_FUNCTION(0x8224BD00, TargetSelectionOpExecute);

namespace {

// TargetControllerOp: +48 the value, +52 the mode. The controller's slots:
// 13 readiness (u8), 14 prepare, 17 the item at a position, 18 add a value
// (its single-precision bits in r4), 19 apply an item or value, 20 reset.
constexpr u32 kControllerMode = 52;
constexpr u32 kSlotReady = 13, kSlotPrepare = 14, kSlotItemAt = 17, kSlotAdd = 18, kSlotApply = 19,
              kSlotReset = 20;

}  // namespace

float TargetControllerOpExecute(Guest& g, u32 op) {
  const u32 target = TargetOf(g, op + kTargetRef, guest::script::classes::routine::Class9313D8A8GetType);
  if (target == 0) return K0(g);
  const u32 controller = ElementOf(g.Read<u32>(target + kController));
  if (controller == 0) return K0(g);
  const u32 mode = g.Read<u32>(op + kControllerMode);
  if (mode != 0) {
    if ((g.CallVirtual<u32>(controller, kSlotReady) & 0xFF) == 0) return K0(g);
    g.CallVirtual(controller, kSlotPrepare);
  }
  const float value = FloatParam(g, op + kParam);
  EnterScalarFloatMode(g.ctx);
  const s32 n = static_cast<s32>(ConvertToWordTruncated(value));
  const u32 bits = std::bit_cast<u32>(value);
  switch (mode) {
    case 0:
      g.Call(ui::ListElementSelectRow, target, n);  // EvaluateWorldFloatParam
      break;
    case 1:
      g.CallVirtual(controller, kSlotAdd, bits);
      break;
    case 2:
      g.CallVirtual(controller, kSlotApply, g.CallVirtual<u32>(controller, kSlotItemAt, n));
      break;
    case 3:
      g.CallVirtual(controller, kSlotReset);
      break;
    case 4:
      if (n != g.Read<s32>(controller + kControllerPosition)) {
        g.CallVirtual(controller, kSlotReset);
        for (s32 j = 0; j < n; ++j) {
          EnterScalarFloatMode(g.ctx);
          g.CallVirtual(controller, kSlotAdd, std::bit_cast<u32>(static_cast<float>(j)));
        }
      }
      break;
    case 5:
      g.CallVirtual(controller, kSlotApply, bits);
      break;
    default:
      break;
  }
  return K0(g);
}
GUEST_FUNCTION(0x8224BEC0, TargetControllerOpExecute);

}  // namespace corvale::guest::script::commands
