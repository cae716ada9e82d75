// The timer of an event target record (a world object's or an owned record's
// hook slot): counted down on every tick, event 3 when it runs out, event 2 on
// every tick unless the record forbids it.
#include <cstddef>

#include "guest/core/title_data.h"
#include "guest/kit/guest.h"
#include "guest/script/flow/flow.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::flow {

namespace {

namespace sr = ::corvale::guest::script::routine;

constexpr u32 kTimerRunOut = 3;
constexpr u32 kTick = 2;

// The record's answer to event `code`, its key made for the world's primary
// object in `key`.
float Evaluate(Guest& g, u32 record, u32 key, u32 code, u32 args, u32 params) {
  const u32 made = g.Call(sr::AttachWorldPrimaryObject, key, g.Read<u32>(guest::core::title::kCurrentSession), code);
  return g.Call(sr::EvaluateInWorldContext, record, made, args, params);
}

}  // namespace

// A timer that is 0 or below stands still (-1 is the unset timer). The count
// down wraps in 32 bits as the title's does, so an elapsed count far out of
// range gives a wrapped timer, never a host overflow.
float EventTargetRecordTick(Guest& g, u32 record, s32 elapsed, u32 args, u32 params) {
  GuestFrame frame(g, 8);
  const u32 timer = record + offsetof(HookSlot, countdown);
  if (const s32 t = g.Read<s32>(timer); t > 0) {
    const s32 left = static_cast<s32>(static_cast<u32>(t) - static_cast<u32>(elapsed));
    g.Write<s32>(timer, left);
    if (left <= 0) Evaluate(g, record, frame.Locals(), kTimerRunOut, args, params);
  }
  if ((g.Read<u8>(record + offsetof(HookSlot, flags)) & kHookSlotNoTickHook) != 0) return g.Read<float>(guest::core::title::kFloatZero);
  return Evaluate(g, record, frame.Locals(), kTick, args, params);
}
GUEST_FUNCTION(0x82232C38, EventTargetRecordTick);

}  // namespace corvale::guest::script::flow
