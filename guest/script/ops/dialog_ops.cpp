// The message dialog op, the UI state op and the object script trigger.
#include <cmath>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/log_once.h"
#include "guest/input/routines.h"
#include "guest/kit/members.h"
#include "guest/platform/title_data.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/describe_text.h"
#include "guest/script/model/model.h"
#include "guest/script/ops/op_values.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::ops {

namespace {

namespace text = ::corvale::guest::script::describe;
namespace pt = ::corvale::guest::platform::title;

constexpr u32 kDialogOpen = 0x1000;
constexpr u32 kSlotOpen = 1;
constexpr u32 kSlotRender = 14;
constexpr u32 kRenderStaging = 1024;
constexpr u32 kTargetScript = 88;

// Lets an element write its text (slot 14: buffer, size) and copies at most
// `room` - 1 characters of it, terminated, into the dialog's buffer.
void Render(Guest& g, u32 element, u32 buffer, u32 room) {
  GuestFrame frame(g, kRenderStaging);
  const u32 staging = frame.Locals();
  g.Write<u8>(staging, 0);
  g.CallVirtual(element, kSlotRender, staging, room);
  g.Write<u8>(staging + room - 1, 0);
  const u32 length = text::TextLength(g, staging, room - 1);
  for (u32 i = 0; i < length; ++i) g.Write<u8>(buffer + i, g.Read<u8>(staging + i));
  g.Write<u8>(buffer + length, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Message dialog

// Nothing while a dialog is open; otherwise the count, the texts of the set
// elements (buttons 2 and 3 only for counts that show them), the flag, and
// the dialog manager asked to open it (when there is one).
float MessageDialogOpExecute(Guest& g, u32 op) {
  if ((g.Read<u32>(guest::script::title::kPlatformFlags) & kDialogOpen) != 0) return C0(g);
  const s32 count = g.Read<s32>(op + 20);
  g.Write<s32>(pt::kBoxButtonCount, count);
  const struct {
    u32 at;
    u32 buffer;
    u32 room;
    s32 shown_from;
  } texts[] = {{12, pt::kBoxTitle, kDialogTitleRoom, INT32_MIN}, {16, pt::kBoxText, kDialogBodyRoom, INT32_MIN},
               {24, pt::kBoxButton0, kDialogLabelRoom, INT32_MIN}, {28, pt::kBoxButton1, kDialogLabelRoom, 2},
               {32, pt::kBoxButton2, kDialogLabelRoom, 3}};
  for (const auto& t : texts) {
    const u32 element = g.Read<u32>(op + t.at);
    if (count >= t.shown_from && Owns(element)) Render(g, element, t.buffer, t.room);
  }
  g.Write<u8>(pt::kBoxIconFlag, g.Read<u8>(op + 36));
  if (const u32 manager = g.Read<u32>(title::kDialogManager)) {
    g.CallVirtual(manager, kSlotOpen);
  } else {
    GUEST_LOG_ONCE(kWarning, "corvale: a message dialog op ran without a dialog manager; no dialog opens");
  }
  return C0(g);
}

// Version 1: the base chunk, title and body, the raw button count, the three
// labels and the flag.
u32 MessageDialogOpLoad(Guest& g, u32 op, u32 handle, u32 heap) {
  Chunk chunk(g, handle, 1);
  if (!chunk.Takes(1, 1, [&] { return g.Call(guest::script::routine::ScriptOpLoadBase, op, handle, heap); })) {
    return chunk.Refuse();
  }
  g.Call(guest::core::routine::InstantiateOwnedRef, op + 12, chunk.reader());
  g.Call(guest::core::routine::InstantiateOwnedRef, op + 16, chunk.reader());
  chunk.Raw(op + 20);
  for (u32 at : {24u, 28u, 32u}) g.Call(guest::core::routine::InstantiateOwnedRef, op + at, chunk.reader());
  chunk.Bool(op + 36);
  return chunk.Accept();
}

void MessageDialogOpDescribe(Guest& g, u32 op, u32 out) {
  const u32 flag_text = g.Read<u8>(op + 36) != 0 ? title::kDialogFlagText : guest::core::title::kEmptyText;
  text::AppendFormat(g, out, title::kDialogHeader, flag_text);
  const u32 title_element = g.Read<u32>(op + 12);
  if (Owns(title_element)) {
    text::AppendNameText(g, out, title_element);
  } else {
    text::AppendText(g, out, title::kDialogNoTitleText);
  }
  text::AppendText(g, out, guest::script::title::kCloseText);
}

// ---------------------------------------------------------------------------
// UI state

// Clears bit n of both 16-bit UI masks: the low six bits of n count, and a
// shift of 16 or more leaves the masks as they are.
void ClearUiBit(Guest& g, s32 bit) {
  const u32 shift = static_cast<u32>(bit) & 63;
  if (shift >= 16) return;
  for (u32 mask : {pt::kChangedMask, pt::kIdentityChangedMask}) {
    g.Write<u16>(mask, static_cast<u16>(g.Read<u16>(mask) & ~(1u << shift)));
  }
}

// The value as a 64-bit integer (truncated; NaN the lowest, 2^63 and above
// the highest), of which the low 16 bits count.
float Class648Execute(Guest& g, u32 op) {
  const u32 slot = g.Read<u32>(op + 16);
  const float v = ValueOf(g, slot);
  s64 wide = INT64_MIN;
  if (!std::isnan(v)) {
    if (v >= 9223372036854775808.0f) {
      wide = INT64_MAX;
    } else if (v > -9223372036854775808.0f) {
      wide = static_cast<s64>(v);
    }
  }
  const u16 n = static_cast<u16>(static_cast<u64>(wide) & 0xFFFF);
  switch (g.Read<u32>(op + 12)) {
    // The screen number for the front end, which then opens the screen.
    case 0: g.Call(guest::input::routine::SetKickValue, n); break;
    case 1: g.Write<u16>(guest::core::title::kActiveUserIndex, n); break;
    case 2: ClearUiBit(g, static_cast<s16>(n)); break;
    case 3: g.Write<u8>(guest::script::title::kStateByte, v != C0(g) ? 1 : 0); break;
    default: break;
  }
  return C0(g);
}

// Version 1: the base chunk, the raw mode, the value member.
u32 Class648Load(Guest& g, u32 op, u32 handle, u32 heap) {
  Chunk chunk(g, handle, 1);
  if (!chunk.Takes(1, 1, [&] { return g.Call(guest::script::routine::ScriptOpLoadBase, op, handle, heap); })) {
    return chunk.Refuse();
  }
  chunk.Raw(op + 12);
  g.Call(guest::script::routine::LoadVersionedMemberChunk, op + 16, chunk.reader());
  return chunk.Accept();
}

void Class648Describe(Guest& g, u32 op, u32 out) {
  text::AppendFormat(g, out, title::kClass459Header, guest::core::title::kLanguageUnknownText);
  text::AppendOperandText(g, out, g.Read<u32>(op + 16), guest::script::title::kPlaceholderText);
  text::AppendText(g, out, guest::script::title::kCloseText);
}

// ---------------------------------------------------------------------------
// Object script trigger

// Runs the target's script slot (+88) with a context record of the caller's
// word +4 and the flag 1, and a parameter record of four C0. A handle that
// does not resolve fires nothing.
void Class767Execute(Guest& g, u32 op, u32 context) {
  const u32 target = members::LiveHandleTarget(g, g.Read<u32>(op + 12));
  if (target == 0) return;
  GuestFrame frame(g, 28 + sizeof(FloatParamRecord));
  const u32 record = frame.Locals();
  const u32 parameters = record + 28;
  g.Write<u32>(record, context == 0 ? 0 : g.Read<u32>(context + 4));
  for (u32 at = 4; at < 24; at += 4) g.Write<u32>(record + at, 0);
  g.Write<u32>(record + 24, 0);
  g.Write<u8>(record + 24, 1);
  const float d = C0(g);
  g.Call(guest::script::routine::FloatParamRecordInit, parameters, d, d, d, d, 0u, 0u);
  g.Call(guest::script::routine::EvaluateFloatElement, target + kTargetScript, record, parameters);
}

void Class767Describe(Guest& g, u32 op, u32 out) {
  g.Write<u8>(out, 0);
  const u32 name = g.Call(guest::core::routine::GetObjectNameByHandle, g.Read<u32>(op + 12));
  text::AppendFormat(g, out, title::kTriggerFormat, name);
}

void Class767GetColour(Guest& g, u32, u32 out) { g.Write<u32>(out, 0xFFDC6E23); }

}  // namespace corvale::guest::script::ops
