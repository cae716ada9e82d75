// Script value elements: the frame-parameter reference, the float constant,
// the global duration, the game-state and service queries, the value
// describers and the handle-name texts.
#include <atomic>
#include <bit>

#include "guest/script/services/input.h"
#include "guest/script/services/value_elements.h"
#include "runtime/base/log.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

using namespace value_elements;
namespace va = value_elements::address;

// Both helpers read their constants from guest memory on each call instead of using C++ literals.
// The evaluators below and the comparisons in the assign and trace functions therefore rest on the
// same word.
float False(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }
float Truth(Guest& g, bool value) { return g.Read<float>(value ? guest::core::title::kFloatOne : guest::core::title::kFloatZero); }

// The float slot or flag byte a frame reference names in the innermost
// frame, or 0 when no frame is open, the frame lacks the record, or the index
// lies outside it (mode 0: parameters 0-3, mode 1: further slots 0-4).
u32 FrameSlot(Guest& g, u32 element) {
  // The element holds just a mode (+8) and an index (+12), so a reference binds to whichever frame
  // is at the head when it is used. The address must be looked up again for each access.
  const u32 frame = g.Read<u32>(guest::script::title::kScriptFrameStackHead);
  if (frame == 0) return 0;
  const u32 mode = g.Read<u32>(element + 8);
  // Read as signed so that a negative index fails the range test before the cast to u32 in the
  // address arithmetic.
  const s32 index = g.Read<s32>(element + 12);
  // The record is tested before the index, so a bad index in a frame without a record returns 0
  // with no warning.
  const auto slot = [&](u32 first, s32 count) -> u32 {
    const u32 record = g.Read<u32>(frame + 16);
    if (record == 0) return 0;
    if (index < 0 || index >= count) {
      GUEST_LOG_ONCE(kWarning,
                     "corvale: a frame value reference names slot {} of mode {}; it reads false and writes nothing",
                     index, mode);
      return 0;
    }
    // Mode 0 with index 3 gives record + 8 + 12 = record + 20, the last word before mode 1 starts
    // at +24. Mode 1 with index 4 gives record + 40.
    return record + first + 4 * static_cast<u32>(index);
  };
  switch (mode) {
    case 0: return slot(8, 4);
    case 1: return slot(24, 5);
    // The flag ignores the index and hangs off a different pointer (+12), so it can be reached
    // even when the frame has no record at +16. The null test keeps a missing block from turning
    // into the address 24.
    case 2: {
      const u32 args = g.Read<u32>(frame + 12);
      return args != 0 ? args + 24 : 0;
    }
    default: return 0;
  }
}

}  // namespace

// Resolves the slot through FrameSlot and falls back to the false constant when there is none, so
// a script can evaluate a reference with no frame open.
float FrameValueRefEvaluate(Guest& g, u32 element) {
  EnterScalarFloatMode(g.ctx);
  const u32 at = FrameSlot(g, element);
  if (at == 0) return False(g);
  // The flag is a single byte; loading it as a float would take in the three bytes after it.
  if (g.Read<u32>(element + 8) == 2) return Truth(g, g.Read<u8>(at) != 0);
  return g.Read<float>(at);
}
GUEST_FUNCTION(0x8216E968, FrameValueRefEvaluate);

// Counterpart of the evaluator, using the same slot lookup; without a slot the value is dropped.
void FrameValueRefAssign(Guest& g, u32 element, float value) {
  EnterScalarFloatMode(g.ctx);
  const u32 at = FrameSlot(g, element);
  if (at == 0) return;
  if (g.Read<u32>(element + 8) == 2) {
    // The flag keeps only 0 or 1, so assigning 0.25 stores 1 and the flag later reads back as the
    // one constant, not 0.25.
    g.Write<u8>(at, value == False(g) ? 0 : 1);  // NaN differs from everything
  } else {
    g.Write<float>(at, value);
  }
}
GUEST_FUNCTION(0x8216EA18, FrameValueRefAssign);

void FrameValueRefDescribe(Guest& g, u32 element, u32 buffer) {
  const u32 mode = g.Read<u32>(element + 8);
  // Guards the index into kFormats. The mode is unsigned, so an upper bound is enough; for other
  // modes the buffer stays as it was.
  if (mode > 2) return;
  GuestFrame frame(g, 256);
  const u32 text = frame.Locals();
  // Indexes are stored from 0 but shown from 1, so index 0 prints as 1. The addition is done
  // unsigned, where wrapping is defined.
  const s32 number = static_cast<s32>(g.Read<u32>(element + 12) + 1);
  // The order of the entries is the mode number, so it must stay in step with the cases in
  // FrameSlot.
  static constexpr u32 kFormats[] = {guest::script::title::kParameterFormat, guest::script::title::kSlotFormat, guest::script::title::kFlagFormat};
  if (mode == 2) {
    g.CallAt(AddressOf(guest::core::routine::StrFormat), text, kFormats[mode]);
  } else {
    g.CallAt(AddressOf(guest::core::routine::StrFormat), text, kFormats[mode], number);
  }
  g.Call(guest::core::routine::StrCat, buffer, text);
}
GUEST_FUNCTION(0x8216EAC8, FrameValueRefDescribe);

// Works from the value passed in and never looks up the frame. Mode 1 hands over the value
// truncated, so 2.9 becomes 2; mode 2 hands over 0 or 1 by the same comparison as the assignment;
// mode 0 makes no call.
void FrameValueRefTraceValue(Guest& g, u32 element, float value) {
  EnterScalarFloatMode(g.ctx);
  switch (g.Read<u32>(element + 8)) {
    case 1: g.CallAt(AddressOf(guest::script::routine::EmptyHook), static_cast<u32>(ConvertToWordTruncated(value))); break;
    case 2: g.CallAt(AddressOf(guest::script::routine::EmptyHook), value != False(g) ? 1u : 0u); break;
    default: break;
  }
}
GUEST_FUNCTION(0x8216EBD8, FrameValueRefTraceValue);

float FloatConstantEvaluate(Guest& g, u32 element) { return g.Read<float>(element + 8); }
GUEST_FUNCTION(0x8216F658, FloatConstantEvaluate);

void FloatConstantDescribe(Guest& g, u32 element, u32 buffer) {
  GuestFrame frame(g, 256);
  // A variable argument: the double's bits in its integer slot.
  const double value = g.Read<float>(element + 8);
  // Widening a float to double is exact. The text is formed in the local frame first because
  // StrFormat writes from the start of its target, while the caller's buffer must be appended to.
  g.CallAt(AddressOf(guest::core::routine::StrFormat), frame.Locals(), guest::script::title::kFloatFormat, std::bit_cast<u64>(value));
  g.Call(guest::core::routine::StrCat, buffer, frame.Locals());
}
GUEST_FUNCTION(0x8216F660, FloatConstantDescribe);

// The element is ignored: the duration lives in one global timer, so all such elements read the
// same tick count (+24).
float GlobalDurationEvaluate(Guest& g, u32) {
  EnterScalarFloatMode(g.ctx);
  const u32 timer = g.Read<u32>(guest::script::title::kDurationTimer);
  if (timer == 0) return False(g);
  return TicksToSeconds(g, g.Read<s32>(timer + 24));
}
GUEST_FUNCTION(0x8216F6B0, GlobalDurationEvaluate);

// Ticks from seconds, truncated toward zero and saturated; 0 becomes 1.
void GlobalDurationAssign(Guest& g, u32, float value) {
  EnterScalarFloatMode(g.ctx);
  const u32 timer = g.Read<u32>(guest::script::title::kDurationTimer);
  if (timer == 0) return;
  // With a frequency of 1000, 1.5 seconds gives 1500 ticks, while 0.0004 gives 0.4, which
  // truncates to 0 and is then raised to 1.
  const double ticks = MultiplySingle(static_cast<float>(g.Read<s32>(guest::core::title::kTimebaseFrequency)), value);
  s32 n = static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(ticks)));
  // Only an exact 0 is replaced; negative counts are stored as they are. Assigning 0 seconds
  // therefore reads back as one tick, not as zero.
  if (n == 0) n = 1;
  g.Write<s32>(timer + 24, n);
}
GUEST_FUNCTION(0x8216F6F0, GlobalDurationAssign);

// The word at +8 selects the query. Most answers are the zero or one constant, but 8, 9 and 13
// return numbers; selectors without a case, such as 10, 11 and 17 to 25, answer false.
float EvaluateGameStateQuery(Guest& g, u32 element) {
  EnterScalarFloatMode(g.ctx);
  // Only the low byte of the result counts as the boolean, so a returned 0x100 is false.
  const auto flag = [&](u32 routine) { return Truth(g, (g.CallAt<u32>(routine) & 0xFF) != 0); };
  const auto one = [&](u32 argument) { return Truth(g, (g.CallAt<u32>(AddressOf(guest::objects::routine::ReturnOne), argument) & 0xFF) != 0); };
  const s32 mode = g.Read<s32>(guest::script::title::kGameMode);
  switch (g.Read<u32>(element + 8)) {
    case 0: return Truth(g, g.Call(guest::core::routine::FindLaunchOption, guest::script::title::kLaunchOptionA, 0u) != 0);
    // Selectors 1, 2 and 3 test modes 2, 1 and 0, in descending order.
    case 1: return Truth(g, mode == 2);
    case 2: return Truth(g, mode == 1);
    case 3: return Truth(g, mode == 0);
    case 4: return one(2);
    case 5: return one(1);
    case 6: return one(0);
    case 14: return one(element);
    case 7: return Truth(g, g.Call(guest::core::routine::FindLaunchOption, guest::script::title::kLaunchOptionB, 0u) != 0);
    case 8: return static_cast<float>(g.Read<s32>(guest::core::title::kLanguageIndex));
    // The table value is cast to signed before the conversion, so 0xFFFFFFFF comes out as -1
    // rather than about 4.29 billion.
    case 9: return static_cast<float>(static_cast<s32>(g.Call(guest::core::routine::LanguageTableValueAt, g.Read<s32>(guest::core::title::kLanguageIndex))));
    case 12: return flag(AddressOf(guest::core::routine::GetScriptRequestFlag));
    case 13: return g.Call(guest::platform::routine::GetFrontEndFloat);
    case 15: return flag(AddressOf(guest::core::routine::GetSessionSwitchFlag));
    case 16: return flag(AddressOf(guest::core::routine::GetLastSessionSwitchFlag));
    case 26: return flag(AddressOf(guest::platform::routine::GetFrontEndFlag));
    default: return False(g);
  }
}
GUEST_FUNCTION(0x8216E328, EvaluateGameStateQuery);

// The four service queries find no service object and answer false.
float ServiceQueryEvaluate(Guest& g, u32) {
  g.Call(guest::objects::routine::ReturnZero);
  return False(g);
}
// One body serves four addresses, the same four that kServiceQueries lists in the header.
GUEST_FUNCTION(0x8216ED48, ServiceQueryEvaluate);
GUEST_FUNCTION(0x8216EE00, ServiceQueryEvaluate);
GUEST_FUNCTION(0x8216F0F8, ServiceQueryEvaluate);
GUEST_FUNCTION(0x8216F2D0, ServiceQueryEvaluate);

// A reference is a kind word followed by its value at +4. The name lookup receives the address of
// the handle, not the handle itself; kinds other than 7 append the unknown text.
void DescribeValueRef(Guest& g, u32 reference, u32 buffer) {
  const u32 text = g.Read<u32>(reference) == kKindObjectHandle
                       ? g.Call(guest::core::routine::GetObjectNameByHandle, reference + 4)
                       : guest::core::title::kLanguageUnknownText;
  g.Call(guest::core::routine::StrCat, buffer, text);
}
GUEST_FUNCTION(0x8216FAE8, DescribeValueRef);

// Overwrites the buffer, unlike the describers, which append. It checks no kind word, so the
// element must hold a handle at +8.
void CopyHandleName(Guest& g, u32 element, u32 buffer) {
  g.Call(guest::core::routine::StrCpy, buffer, g.Call(guest::core::routine::GetObjectNameByHandle, element + 8));
}
GUEST_FUNCTION(0x821703F8, CopyHandleName);

// ---------------------------------------------------------------------------
// Describers of the value element classes

namespace {

void AppendText(Guest& g, u32 buffer, u32 text) { g.Call(guest::core::routine::StrCat, buffer, text); }
// The format receives the unknown text as its one argument; elements A to E below differ only in
// the format they pass.
void AppendNone(Guest& g, u32 buffer, u32 format) { g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, format, guest::core::title::kLanguageUnknownText); }

}  // namespace

void DescribeNoneText(Guest& g, u32, u32 buffer) { AppendText(g, buffer, guest::core::title::kLanguageUnknownText); }
GUEST_FUNCTION(0x8216E2F8, DescribeNoneText);
void DescribeGameStateQuery(Guest& g, u32, u32 buffer) { g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, guest::script::title::kGameStateFormat); }
GUEST_FUNCTION(0x8216E318, DescribeGameStateQuery);
void DescribeElementA(Guest& g, u32, u32 buffer) { AppendNone(g, buffer, 0x82009A2C); }
GUEST_FUNCTION(0x8216E950, DescribeElementA);
void DescribeElementB(Guest& g, u32, u32 buffer) { AppendNone(g, buffer, 0x82009B50); }
GUEST_FUNCTION(0x8216EC38, DescribeElementB);
void DescribeElementC(Guest& g, u32, u32 buffer) { AppendNone(g, buffer, 0x82009C3C); }
GUEST_FUNCTION(0x8216EDE8, DescribeElementC);
void DescribeElementD(Guest& g, u32, u32 buffer) { AppendNone(g, buffer, 0x82009CC4); }
GUEST_FUNCTION(0x8216F0E0, DescribeElementD);
void DescribeElementE(Guest& g, u32, u32 buffer) { AppendNone(g, buffer, 0x82009D48); }
GUEST_FUNCTION(0x8216F230, DescribeElementE);
// Both states supply a string, so the format gets its two arguments whether the byte at +12 is set
// or not.
void FlagTextElementDescribe(Guest& g, u32 element, u32 buffer) {
  const u32 state = g.Read<u8>(element + 12) != 0 ? guest::script::title::kFlagSetText : guest::core::title::kEmptyText;
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), buffer, guest::script::title::kFlagTextFormat, guest::core::title::kLanguageUnknownText, state);
}
GUEST_FUNCTION(0x8216F450, FlagTextElementDescribe);
// Appends a fixed text without reading the timer, so it works when no timer exists and does not
// show the current duration.
void DescribeDurationElement(Guest& g, u32, u32 buffer) { AppendText(g, buffer, guest::script::title::kDurationText); }
GUEST_FUNCTION(0x8216F758, DescribeDurationElement);

}  // namespace corvale::guest::script
