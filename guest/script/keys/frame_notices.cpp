// The frame notice: one fixed 28-byte record (code 0x401, the value at +16)
// handed to a target object, to every player slot and to the global state
// object.
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/script/keys/frame_notices.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::keys {

namespace {

constexpr u32 kNoticeCode = 0x401;
constexpr u32 kNoticeSize = 28;
constexpr u32 kSlotNotice = 20;           // of the target
constexpr u32 kSlotContainerNotice = 22;  // of the global state object

void BuildNotice(Guest& g, u32 record, u32 value) {
  g.Write<u32>(record + 0, kNoticeCode);
  g.Write<u32>(record + 4, 0);
  g.Write<u32>(record + 8, 0);
  g.Write<u32>(record + 12, 0xFFFFFFFF);
  g.Write<u32>(record + 16, value);
  g.Write<u32>(record + 20, 0);
  g.Write<u8>(record + 24, 1);
}

}  // namespace

void SendContainerNotice(Guest& g, u32 container, u32 value) {
  GuestFrame frame(g, kNoticeSize);
  BuildNotice(g, frame.Locals(), value);
  g.CallVirtual(container, kSlotContainerNotice, frame.Locals());
}

void BroadcastFrameNotice(Guest& g, u32 target, u32 value) {
  if (target != 0) {
    GuestFrame frame(g, kNoticeSize);
    BuildNotice(g, frame.Locals(), value);
    g.CallVirtual(target, kSlotNotice, frame.Locals());
  }
  g.Call(routine::BroadcastSlotNotice, value);
  if (const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject)) SendContainerNotice(g, state, value);
}
GUEST_FUNCTION(0x821CD740, BroadcastFrameNotice);

void NoticeFromRecordByte(Guest& g, u32, u32, u32 record) {
  BroadcastFrameNotice(g, g.Read<u32>(guest::core::title::kCurrentSession), g.Read<u8>(record + 16));
}

}  // namespace corvale::guest::script::keys
