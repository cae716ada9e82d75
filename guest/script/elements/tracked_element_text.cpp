// Text, caret and input-state queries of on-screen elements: replacing a
// text, moving the caret, whether a host element is its manager's ready
// front element or has a flagged child, which pad serves it, a four-way
// input from the pads or the second input device, and a state bit switched
// with a notice to the element.
#include "guest/core/routines.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/binding.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/script/elements/tracked_element.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/script/elements/routines.h"

namespace corvale::guest::script::elements {

namespace {

namespace title = guest::core::title;

// Text element.
constexpr u32 kDefinition = 12, kMainText = 320, kTexts = 328, kCaretState = 496, kCaret = 508, kCaretCopy = 516;
constexpr u32 kDefinitionCaretWord = 244, kTextReplacedSlot = 36;
// Host element.
constexpr u32 kTarget = 92, kHostFlags = 464, kManager = kHostElementManager, kChildRing = 476, kRingNext = 484;
constexpr u32 kPendingA = 496, kPendingB = 500, kTakesNoPart = 0x2;
constexpr u32 kTargetWord = 352, kTargetSuppresses = 0x100, kTargetFlagged = 0x200, kTargetReady = 0x400;
// Pads and the second input device.
constexpr u32 kPads = 4, kPadRecordBytes = 2116, kPadPresentA = 2068, kPadPresentB = 2081, kPadDirections = 869;
constexpr u32 kSecondDeviceEnable = 2569;
// Two byte offsets for each direction, in the order of the numbers ReadFourWayInput returns;
// either byte set counts as that direction.
constexpr u32 kSecondDeviceDirections[4][2] = {{2045, 2048}, {2093, 2096}, {2021, 2024}, {2069, 2072}};
constexpr u32 kDirectionControl = 36;
// State element.
constexpr u32 kStateWord = 336, kHandlerSlot = 19, kStateEntry = 30;

u32 Target(Guest& g, u32 host) { return guest::core::ResolveHandle(g, g.Read<u32>(host + kTarget)); }

// The flag alone is enough, while the two pending words count only when both are set.
bool TakesNoPart(Guest& g, u32 host) {
  return (g.Read<u32>(host + kHostFlags) & kTakesNoPart) != 0 ||
         (g.Read<u32>(host + kPendingA) != 0 && g.Read<u32>(host + kPendingB) != 0);
}

// Each child of the host ring at +476 (next +484) once, until `stop`
// answers true; a ring that does not close is cut off (logged).
template <class Stop>
bool AnyChild(Guest& g, u32 host, Stop&& stop) {
  const u32 first = g.Read<u32>(host + kChildRing);
  if (first == 0) return false;
  u32 child = first;
  // The next link is read after `stop` has run, so `stop` must not unlink the child. Reaching the
  // step cap counts as no match, and HasNoActiveChildren then answers 1.
  for (u32 steps = 0; steps < kMaxElementWalk; ++steps) {
    if (stop(child)) return true;
    child = g.Read<u32>(child + kRingNext);
    if (child == first || child == 0) return false;
  }
  GUEST_LOG_ONCE(kWarning, "corvale: the child ring of host element {:08X} does not close; the walk stops", host);
  return false;
}

// `p` is not checked here and must be below 4; pad 2 starts 2 * 2116 = 4232 bytes into the
// records.
bool PadPresent(Guest& g, u32 p) {
  const u32 pad = title::kControllerStates + kPadRecordBytes * p;
  return g.Read<u8>(pad + kPadPresentA) != 0 && g.Read<u8>(pad + kPadPresentB) != 0;
}

// The host's pad, or -1: only four pad records exist, so an index past them
// counts as no pad.
s32 PadOf(Guest& g, u32 host) {
  const s32 p = g.Call(guest::script::routine::GetPadIndexOrOwner, host, u8{1});
  return p >= 0 && p < static_cast<s32>(kPads) ? p : -1;
}

// Compares 16-bit units up to the terminator. A null text counts as empty, and the loop then ends
// at the first unit whatever the buffer holds.
bool TextsEqual(Guest& g, u32 buffer, u32 text) {
  for (u32 i = 0;; i += 2) {
    const u16 a = g.Read<u16>(buffer + i), b = text != 0 ? g.Read<u16>(text + i) : u16{0};
    if (a != b) return false;
    if (a == 0) return true;
  }
}

}  // namespace

// The global object is unblocked outright when it is itself the manager. For another manager only
// the global's three fields decide; the manager's own memory is not read.
u32 ElementManagerIsUnblocked(Guest& g, u32 manager) {
  const u32 global = title::kWaitScreenSource;
  if (manager == global) return 1;
  return g.Read<s32>(global + 212) <= 0 && g.Read<u8>(global + 11) == 0 && g.Read<u8>(global + 63) == 0 ? 1 : 0;
}

u32 HasNoActiveChildren(Guest& g, u32 host) {
  return AnyChild(g, host, [&](u32 child) { return !TakesNoPart(g, child); }) ? 0 : 1;
}

// Answers 1 only when the text was replaced. A negative index picks the main text, any other an
// entry of the text array; an index past the count or a null entry answers 0 and changes nothing.
u32 ReplaceElementText(Guest& g, u32 element, u32 text, s32 index) {
  u32 buffer = 0;
  if (index < 0) {
    buffer = g.Read<u32>(element + kMainText);
    if (CountedArrayCount(g, buffer) == 0) return 0;
  } else {
    const u32 texts = g.Read<u32>(element + kTexts);
    if (static_cast<u32>(index) >= CountedArrayCount(g, texts)) return 0;
    buffer = g.Read<u32>(texts + 4 * static_cast<u32>(index));
    if (buffer == 0) return 0;
  }
  // An equal text returns before the virtual call, so the element is not told of a change that did
  // not happen.
  if (TextsEqual(g, buffer, text)) return 0;
  if (text == 0) {
    g.Write<u16>(buffer, 0);
  } else {
    // The copy is bounded by the buffer's own count, so that a longer text does not run past its
    // end.
    g.Call(guest::core::routine::WStrCopyBounded, buffer, text, static_cast<s32>(CountedArrayCount(g, buffer)));
  }
  // The handler gets the caller's pointer, which can be null, and runs when the buffer has already
  // been rewritten.
  g.CallVirtual(element, kTextReplacedSlot, text);
  return 1;
}

void SetCaretPosition(Guest& g, u32 element, s32 position) {
  const u32 definition = g.Read<u32>(element + kDefinition);
  if (definition == 0) return;
  const u32 text = g.Read<u32>(element + kMainText);
  const s32 length = text != 0 ? static_cast<s32>(g.Call(guest::core::routine::WStrLen, text)) : 0;
  // The caret may stand after the last character, so `length` itself is allowed: with 5
  // characters, 9 becomes 5 and -2 becomes 0.
  const s32 clamped = position <= 0 ? 0 : (position >= length ? length : position);
  if (clamped == g.Read<s32>(element + kCaret)) return;
  g.Write<s32>(element + kCaret, clamped);
  // Only a real move gets here; it sets bit 0 of the caret state and reloads the caret word from
  // the definition.
  g.Write<u32>(element + kCaretState, g.Read<u32>(element + kCaretState) | 1);
  g.Write<u32>(element + kCaretCopy, g.Read<u32>(definition + kDefinitionCaretWord));
}

u32 HasFlaggedActiveChild(Guest& g, u32 host) {
  return AnyChild(g, host, [&](u32 child) {
           // A child that takes no part is passed over: false lets the walk go on to the next one.
           if (TakesNoPart(g, child)) return false;
           const u32 target = Target(g, child);
           return target != 0 && (g.Read<u32>(target + kTargetWord) & kTargetFlagged) != 0;
         })
             ? 1
             : 0;
}

u32 IsFrontElementReady(Guest& g, u32 host) {
  // The manager's test only reads: it may come after the front host's.
  if (IsNotFrontElement(g, host)) return 0;
  if (ElementManagerIsUnblocked(g, g.Read<u32>(host + kManager)) == 0) return 0;
  if (TakesNoPart(g, host)) return 0;
  if (HasNoActiveChildren(g, host) == 0) return 0;
  const u32 target = Target(g, host);
  // With the gate at zero or below, or with no target, the element is ready without a look at the
  // target's flag.
  if (g.Read<s32>(guest::script::title::kFrontElementGate) <= 0 || target == 0) return 1;
  return (g.Read<u32>(target + kTargetWord) & kTargetReady) != 0 ? 1 : 0;
}

u32 HasActivePadForElement(Guest& g, u32 host) {
  const u32 target = Target(g, host);
  if (target != 0 && (g.Read<u32>(target + kTargetWord) & kTargetSuppresses) != 0) return 0;
  const s32 p = PadOf(g, host);
  // The host's own pad is asked first, but one present pad among the four is enough for 1.
  if (p >= 0 && PadPresent(g, static_cast<u32>(p))) return 1;
  for (u32 q = 0; q < kPads; ++q) {
    if (PadPresent(g, q)) return 1;
  }
  return 0;
}

s32 ReadFourWayInput(Guest& g, u32 host) {
  if (g.Call(guest::script::elements::routine::HasActivePadForElement, host) != 1) {
    const s32 p = PadOf(g, host);
    const float zero = g.Read<float>(guest::core::title::kFloatZero);
    for (u32 k = 0; k < 4; ++k) {
      // A host with a pad reads that pad's direction bytes, 24 apart: k = 2 is at 869 + 48 = 917.
      // Without a pad, controls 36 to 39 go through the summing routine.
      const float value =
          p >= 0 ? static_cast<float>(g.Read<u8>(title::kControllerStates + kPadRecordBytes * static_cast<u32>(p) +
                                                 kPadDirections + 24 * k))
                 : g.Call(guest::script::routine::SumPadInputValue, 0u, static_cast<s32>(kDirectionControl + k));
      // The first nonzero direction wins, so 0 to 3 is also the order of priority.
      if (!(value == zero)) return static_cast<s32>(k);
    }
  }
  const u32 device = title::kControlOptionsA;
  if (g.Read<u8>(device + kSecondDeviceEnable) == 0) return -1;
  for (u32 k = 0; k < 4; ++k) {
    if (g.Read<u8>(device + kSecondDeviceDirections[k][0]) != 0 || g.Read<u8>(device + kSecondDeviceDirections[k][1]) != 0) {
      return static_cast<s32>(k);
    }
  }
  return -1;
}

// Pass 0 or 1: `on` is compared with the bit as a number, so a 2 would never match it and would
// send the notice each time.
void SetStateBitAndNotify(Guest& g, u32 element, u8 on) {
  const u32 state = g.Read<u32>(element + kStateWord);
  if (on == (state & 1)) return;
  // The bit is stored before the notice, so the handler finds the new state in the element.
  g.Write<u32>(element + kStateWord, on != 0 ? state | 1 : state & ~1u);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float value = on != 0 ? g.Read<float>(title::kFloatOne) : zero;
  // The record, the reference and the parameters live in this frame and are handed over by
  // address, so the handler must not keep those addresses.
  GuestFrame frame(g, kElementEventRecordBytes + 4 + 8 + sizeof(FloatParamRecord) + 32);
  const u32 record = frame.Locals(), reference = record + 32, params = reference + 8;
  const u32 zeros = params + sizeof(FloatParamRecord);
  WriteElementEventRecord(g, record, element);
  InitElementFloatParams(g, params, zeros, value);
  g.Call(guest::script::routine::AttachWorldPrimaryObject, reference, 0u, kStateEntry);
  g.CallVirtual(element, kHandlerSlot, reference, record, params);
}

GUEST_FUNCTION(0x82180D18, ReplaceElementText);
GUEST_FUNCTION(0x8217F360, SetCaretPosition);
GUEST_FUNCTION(0x8217EC08, HasFlaggedActiveChild);
GUEST_FUNCTION(0x8217ECB0, IsFrontElementReady);
GUEST_FUNCTION(0x8217EE80, HasActivePadForElement);
GUEST_FUNCTION(0x8217EF80, ReadFourWayInput);
GUEST_FUNCTION(0x8217E9F8, SetStateBitAndNotify);

}  // namespace corvale::guest::script::elements
