// The op bodies of Class249 (the flagged entries' actions and parameters,
// and a float handed to a registry object) and Class524 (the override state).
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ops {

namespace {

namespace ct = ::corvale::guest::core::title;
namespace rr = ::corvale::guest::render::routine;
namespace orr = ::corvale::guest::objects::routine;

constexpr u16 kEntryActive = 0x0004;
constexpr u32 kEntryFlags = 8;

float Default(Guest& g) { return g.Read<float>(ct::kFloatZero); }

}  // namespace

// The target is the object the record at +16 names (modes 0 and 5, or any
// mode with the target-kind byte set), else the active table entry at B's
// index; without one nothing is done and the result is the default.
float Class249Execute(Guest& g, u32 op) {
  const float fallback = Default(g);
  const u32 mode = g.Read<u32>(op + 12);
  const bool by_object = mode == 0 || mode == 5 || g.Read<u8>(op + 52) != 0;
  u32 object = 0;
  s32 index = 0;
  if (by_object) {
    object = g.Call(guest::script::routine::OwnedRefGetAsClass776, op + 16, 1u);
    if (object == 0) return fallback;
  } else {
    index = IntegerOf(g, g.Read<u32>(op + 40), ToInt(fallback));
    if (index < 0 || static_cast<u32>(index) >= g.Call(orr::FlaggedEntryTableGetCount)) return fallback;
    const u32 entry = g.Call(orr::FlaggedEntryTableGetEntry, index);
    if ((g.Read<u16>(entry + kEntryFlags) & kEntryActive) == 0) return fallback;
  }
  switch (mode) {
    case 0: {
      if ((g.Call(guest::script::routine::IsGlobalStateFlagSetB) & 0xFF) != 0) g.Call(rr::AverageMemberValue, object);
      float value = ValueOrUnset(g, g.Read<u32>(op + 36), fallback);
      // Not above the default (NaN included): the default.
      if (!(value > fallback)) value = fallback;
      const s32 result = g.Call(guest::input::routine::ProcessFloats, object, 0u, 0u, 0u, value);
      EnterScalarFloatMode(g.ctx);
      return static_cast<float>(result);
    }
    case 1:
      if (by_object) {
        g.Call(rr::FlaggedEntryPoolStopForObject, object);
      } else {
        g.Call(orr::FlaggedEntryTableApplyEntry, index);
      }
      break;
    case 2:
      if (by_object) {
        g.Call(rr::FlaggedEntryPoolSuspendForObject, object);
      } else {
        g.Call(orr::FlaggedEntryTableSuspendEntry, index);
      }
      break;
    case 3:
      if (by_object) {
        g.Call(rr::FlaggedEntryPoolResumeForObject, object);
      } else {
        g.Call(orr::FlaggedEntryTableResumeEntry, index);
      }
      break;
    case 4: {
      const float value = ValueOrUnset(g, g.Read<u32>(op + 48), fallback);
      const s32 parameter = IntegerOf(g, g.Read<u32>(op + 44), ToInt(fallback));
      if (by_object) {
        g.Call(rr::FlaggedEntryPoolSetChannelTargetForObject, object, parameter, value);
      } else {
        g.Call(rr::FlaggedEntryPoolSetChannelTargetAt, index, parameter, value);
      }
      break;
    }
    case 5: {
      const float result = g.Call(rr::AverageMemberValue, object);
      EnterScalarFloatMode(g.ctx);
      return result;
    }
    default: break;
  }
  EnterScalarFloatMode(g.ctx);
  return fallback;
}
GUEST_FUNCTION(0x821EEC28, Class249Execute);

namespace {

// The override state's fields, as offsets into the global state record.
constexpr u32 kOverrideCounter = 0x80, kOverrideSourceX = 0x94, kOverrideSourceY = 0x98, kOverrideHandle = 0x9C;
constexpr u32 kSessionHandleWord = 1336;

}  // namespace

// The pair {x, y} from the current source integers; the mode picks the
// change. Mode 4 takes the handle word of the current session, and stores
// nothing while there is none.
float Class524Execute(Guest& g, u32 op) {
  const u32 state = ct::kGlobalStateRecord;
  GuestFrame frame(g, 16);
  const u32 pair = frame.Locals();
  EnterScalarFloatMode(g.ctx);
  g.Write<float>(pair, static_cast<float>(static_cast<s32>(g.Read<u32>(state + kOverrideSourceX))));
  g.Write<float>(pair + 4, static_cast<float>(static_cast<s32>(g.Read<u32>(state + kOverrideSourceY))));
  switch (g.Read<u32>(op + 12)) {
    case 0: g.Call(orr::ScreenRectBegin, pair, g.Read<u32>(op + 16), g.Read<u32>(op + 20)); break;
    case 1: g.Call(orr::ScreenRectSetCorner, pair); break;
    case 2: g.Call(rr::ClearStateFlags); break;
    case 3: {
      const u32 object = g.Call(guest::script::routine::OwnedRefGetAsClass76, op + 24, 0u);
      g.Write<u32>(state + kOverrideHandle, object != 0 ? g.Read<u32>(object + 68) : 0u);
      break;
    }
    case 4:
      if (const u32 session = g.Read<u32>(ct::kCurrentSession)) {
        g.Write<u32>(state + kOverrideHandle, g.Read<u32>(session + kSessionHandleWord));
      }
      break;
    case 5: g.Write<u32>(state + kOverrideCounter, g.Read<u32>(state + kOverrideCounter) + 1); break;
    case 6: g.Write<u32>(state + kOverrideCounter, g.Read<u32>(state + kOverrideCounter) - 1); break;
    default: break;
  }
  EnterScalarFloatMode(g.ctx);
  return Default(g);
}
GUEST_FUNCTION(0x821ED308, Class524Execute);

}  // namespace corvale::guest::script::ops
