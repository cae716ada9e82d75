// The frame notice: one fixed 28-byte record (code 0x401, the value at +16)
// handed to a target object, to every player slot and to the global state
// object, whose query record's follow-up hands it on to the world entities.
#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/keys/frame_notices.h"
#include "guest/script/routines.h"
#include "guest/script/services/session_messages.h"

namespace corvale::guest::script::keys {

namespace {

constexpr u32 kNoticeSize = 28;
constexpr u32 kSlotNotice = 20;  // of the target

}  // namespace

void BroadcastFrameNotice(Guest& g, u32 target, u32 value) {
  if (target != 0) {
    GuestFrame frame(g, kNoticeSize);
    flow::WriteEventRecord(g, frame.Locals(), value);
    g.CallVirtual(target, kSlotNotice, frame.Locals());
  }
  g.Call(routine::BroadcastSlotNotice, value);
  if (const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject)) SendQueryRecord(g, state, value);
}
GUEST_FUNCTION(0x821CD740, BroadcastFrameNotice);

void NoticeFromRecordByte(Guest& g, u32, u32, u32 record) {
  g.Call(guest::script::routine::BroadcastFrameNotice, g.Read<u32>(guest::core::title::kCurrentSession),
         u32{g.Read<u8>(record + 16)});
}

}  // namespace corvale::guest::script::keys
