/*
 * Wraps two title routines so that host code can act on their results. The pad read runs first,
 * its record is decoded to host order, passed through the filter chain and written back only when
 * the outcome calls for it; the element update runs whole before the step set for it.
 */
#include "title/hooks/input_hooks.h"

#include "guest/input/controller.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/replaced_bodies.h"

namespace corvale::title::hooks {

namespace {

PadState ReadPad(const GuestPadRecord& record) {
  return {record.buttons,     record.left_trigger, record.right_trigger, record.left_x,
          record.left_y,      record.right_x,      record.right_y};
}

void WritePad(GuestPadRecord& record, const PadState& state) {
  record.buttons = state.buttons;
  record.left_trigger = state.left_trigger;
  record.right_trigger = state.right_trigger;
  record.left_x = state.left_x;
  record.left_y = state.left_y;
  record.right_x = state.right_x;
  record.right_y = state.right_y;
}

}  // namespace

void InputGetStateHook(guest::PPCContext& ctx, guest::u8* base) {
  // Both arguments are taken before the body runs, since it returns its result in r3.
  const guest::u32 user = ctx.r3.u32;
  const guest::u32 address = ctx.r4.u32;
  XInputGetStateBody(ctx, base);
  if (GetPadFilters().empty() || user >= kPadUsers || address == 0) return;

  guest::Guest g(ctx, base);
  auto& record = g.At(guest::Ptr<GuestPadRecord>(address));
  const guest::u32 code = ctx.r3.u32;
  bool connected = code == 0;
  // After a failed read the filters start from a default state, not from whatever the record
  // holds.
  const PadState read = connected ? ReadPad(record) : PadState{};
  PadState merged = read;
  RunPadFilters(user, merged, connected);
  const guest::u32 changes = RecordMergedPadState(user, merged);

  // An error code from the read itself is passed on as it is; only a successful read that a filter
  // disconnects gets the new code.
  if (!connected) {
    if (code == 0) ctx.r3.u64 = kDeviceNotConnected;
    return;
  }
  // Filters can connect a pad whose read failed, and its packet number is then the counter alone.
  // After a good read with packet 50 and a counter of 3 the title sees 53.
  guest::u32 packet_base = 0;
  if (code == 0) {
    if (merged == read) return;
    packet_base = record.packet;
  }
  WritePad(record, merged);
  record.packet = packet_base + changes;
  ctx.r3.u64 = 0;
}
HOST_OVERRIDE(0x82268C50, InputGetStateHook);

void ElementUpdateHook(guest::PPCContext& ctx, guest::u8* base) {
  const guest::u8 flag = static_cast<guest::u8>(ctx.r4.u32 & 0xFF);
  guest::RunBody<guest::input::ControllerElementUpdate>(ctx, base);
  if (flag == 0) return;
  if (ElementUpdateStep step = GetElementUpdateStep()) step(ctx, base);
}
HOST_OVERRIDE(0x820EEE20, ElementUpdateHook);

}  // namespace corvale::title::hooks
