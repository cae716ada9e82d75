// The four camera commands: entries pushed that follow or look at objects
// and points, and the sixteen control codes on a camera record's fields.
// Each acts on the record its selector names only while its flag byte
// equals the record's script-control flag; past that guard it answers K1,
// whatever its steps found.
#include <cstddef>

#include "guest/kit/called_routines.h"
#include "guest/kit/fp.h"
#include "guest/kit/handles.h"
#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"
#include "guest/script/commands/camera_records.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::commands {

namespace {

using ops::IntegerOf;
using ops::Owns;
using ops::ToInt;
using ops::ValueOrUnset;

// What every camera command starts with: its camera selector at +12, the
// integer parameter's element word (or the control code) and the flag byte.
struct CameraCommand {
  u8 pad0[12];
  u8 selector[56];
  be<u32> word_68;
  u8 script_control;
  u8 pad73[3];
};
GUEST_OFFSET(CameraCommand, selector, 12);
GUEST_OFFSET(CameraCommand, word_68, 68);
GUEST_OFFSET(CameraCommand, script_control, 72);
GUEST_SIZE(CameraCommand, 76);

struct CameraObjectCommand {
  CameraCommand head;
  u8 object[44];  // object reference
  be<u32> mode;   // the track command's
  u8 pad124[32];
  be<u16> held;         // the kind-3 command's: a count push only while 0
  u8 pad158[2];
  be<u32> count;        // float parameter: the kind-3 push's n
  u8 push_flag;
};
GUEST_OFFSET(CameraObjectCommand, object, 76);
GUEST_OFFSET(CameraObjectCommand, mode, 120);
GUEST_OFFSET(CameraObjectCommand, held, 156);
GUEST_OFFSET(CameraObjectCommand, count, 160);
GUEST_OFFSET(CameraObjectCommand, push_flag, 164);

struct CameraLookCommand {
  CameraCommand head;
  u8 node[20];    // element reference to a Class67 node
  u8 object[44];  // object reference
};
GUEST_OFFSET(CameraLookCommand, node, 76);
GUEST_OFFSET(CameraLookCommand, object, 96);

struct CameraControlCommand {
  CameraCommand head;
  be<u32> value;     // float parameter
  be<u32> duration;  // float parameter, seconds
  be<u32> word_84;
  be<u32> word_88;
  u8 object[44];    // object reference (code 11)
  u8 rate_key[20];  // element reference (code 14)
};
GUEST_OFFSET(CameraControlCommand, value, 76);
GUEST_OFFSET(CameraControlCommand, duration, 80);
GUEST_OFFSET(CameraControlCommand, word_84, 84);
GUEST_OFFSET(CameraControlCommand, word_88, 88);
GUEST_OFFSET(CameraControlCommand, object, 92);
GUEST_OFFSET(CameraControlCommand, rate_key, 136);

// The record of the settings object at kCameraSettings whose floats are the
// defaults of control codes 15, 3 and 16.
struct CameraSettings {
  u8 pad0[84];
  be<float> near_default;   // code 15
  be<float> depth_default;  // code 3
  be<float> far_default;    // code 16
};
GUEST_OFFSET(CameraSettings, near_default, 84);
GUEST_OFFSET(CameraSettings, depth_default, 88);
GUEST_OFFSET(CameraSettings, far_default, 92);

constexpr u32 kObjectHandle = 68;
constexpr u32 kRateRecords = 16, kRateRecordSize = 24;
constexpr u32 kViewChangedBit = 0x10;
// The kind-3 push's parameter record: its flag byte and two u16 counts start clear.
constexpr u32 kParamRecordSize = 40;

// The record the command's selector names when the flag bytes agree, else 0.
u32 GuardedRecord(Guest& g, u32 op) {
  const u32 record = g.Call(guest::script::routine::CameraStackSelect, op + offsetof(CameraCommand, selector), 1u);
  if (record == 0) return 0;
  return g.At(Ptr<CameraRecord>(record)).script_control == g.At(Ptr<CameraCommand>(op)).script_control ? record : 0;
}

// The live handle of the object an object reference names, 0 for none or a
// stale one.
u32 LiveHandle(Guest& g, u32 reference) {
  const u32 object = g.Call(guest::script::routine::EvaluateObjectRef, reference, 1u);
  const u32 handle = object != 0 ? g.Read<u32>(object + kObjectHandle) : 0;
  return handles::Resolve(g, handle) != 0 ? handle : 0;
}

s32 IntegerParameter(Guest& g, u32 op) {
  GuestFrame frame(g, 16);
  const u32 at = g.Call(guest::script::ops::routine::Class593EvaluateScaledInt, frame.Locals(), op);
  return g.Read<s32>(at);
}

// A view value's default: the settings object's float, or the title's own
// when there is no settings object.
float SettingsDefault(Guest& g, u32 field, u32 fallback) {
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  return g.Read<float>(settings != 0 ? settings + field : fallback);
}

void StoreViewValue(Guest& g, u32 record, u32 at, float value) {
  g.Write<float>(record + at, value);
  g.Call(guest::render::routine::SetTransform, record + offsetof(CameraRecord, view_flags),
         record + offsetof(CameraRecord, rows));
}

}  // namespace

// Select, then the object, then the flag bytes: a missing record or object
// answers K0 before the flags are compared.
float CameraTrackObjectOpExecute(Guest& g, u32 op) {
  const u32 record = g.Call(guest::script::routine::CameraStackSelect, op + offsetof(CameraCommand, selector), 1u);
  if (record == 0) return K0(g);
  const u32 handle = LiveHandle(g, op + offsetof(CameraObjectCommand, object));
  if (handle == 0) return K0(g);
  if (g.At(Ptr<CameraRecord>(record)).script_control != g.At(Ptr<CameraCommand>(op)).script_control) return K0(g);
  switch (g.At(Ptr<CameraObjectCommand>(op)).mode) {
    case 0:
      g.Call(guest::script::routine::CameraStackViewPushTargetFollow, record, IntegerParameter(g, op), handle);
      break;
    case 1:
      g.Call(guest::script::routine::CameraStackViewPushTargetHeading, record, IntegerParameter(g, op), handle);
      break;
    default: break;
  }
  return K1(g);
}
GUEST_FUNCTION(0x82252458, CameraTrackObjectOpExecute);

// A count push (only while the held word is 0 and the count is an element),
// then the object push with the command's parameter record.
float CameraPushKind3OpExecute(Guest& g, u32 op) {
  const u32 record = GuardedRecord(g, op);
  if (record == 0) return K0(g);
  const u32 handle = LiveHandle(g, op + offsetof(CameraObjectCommand, object));
  if (handle == 0) return K0(g);
  const auto& o = g.At(Ptr<CameraObjectCommand>(op));
  const u8 flag = o.push_flag;
  if (o.held == 0 && Owns(o.count)) {
    const s32 n = IntegerOf(g, o.count, 0);
    g.Call(guest::script::routine::CameraStackSetEntry, record, IntegerParameter(g, op), handle, static_cast<u32>(n), flag);
  }
  GuestFrame frame(g, kParamRecordSize);
  const u32 parameters = frame.Locals();
  for (u32 at = 0; at < kParamRecordSize; at += 4) g.Write<u32>(parameters + at, 0);
  g.Call(guest::script::routine::EvaluateParamRecord, op, parameters);
  g.Call(guest::script::routine::CameraStackSetEntryForObject, record, static_cast<u32>(IntegerParameter(g, op)), handle,
         parameters, u32{flag});
  return K1(g);
}
GUEST_FUNCTION(0x82252558, CameraPushKind3OpExecute);

// From the node's point (the camera's position without a node): to the
// object, or along the camera's angles with the node's own angles in place
// of the first three.
float CameraLookOpExecute(Guest& g, u32 op) {
  const u32 record = GuardedRecord(g, op);
  if (record == 0) return K0(g);
  const u32 node = g.Call(guest::script::routine::OwnedRefGetAsClass67, op + offsetof(CameraLookCommand, node), 0u);
  const u32 first = node != 0 ? node + kClass67Position : record + offsetof(CameraRecord, position);
  const u32 object = g.Call(guest::script::routine::EvaluateObjectRef, op + offsetof(CameraLookCommand, object), 0u);
  if (object == 0) {
    GuestFrame frame(g, 16);
    const u32 angles = frame.Locals();
    for (u32 at = 0; at < 16; at += 4) g.Write<u32>(angles + at, g.Read<u32>(record + offsetof(CameraRecord, angles) + at));
    if (node != 0) g.Call(guest::render::routine::MatrixToAngleVector, node + kClass67Matrix, angles);
    g.Call(guest::script::routine::CameraStackViewPushPositions, record, IntegerParameter(g, op), first, angles);
  } else {
    g.Call(guest::script::routine::CameraStackViewPushLookAt, record, IntegerParameter(g, op), first,
           g.Read<u32>(object + kObjectHandle));
  }
  return K1(g);
}
GUEST_FUNCTION(0x822526D8, CameraLookOpExecute);

// Codes outside 1 to 16, and 4, do nothing. The duration is evaluated before
// the value for the codes that take both.
float CameraControlOpExecute(Guest& g, u32 op) {
  const u32 record = GuardedRecord(g, op);
  if (record == 0) return K0(g);
  const auto& o = g.At(Ptr<CameraControlCommand>(op));
  auto& r = g.At(Ptr<CameraRecord>(record));
  const auto timed = [&](auto&& act) {
    const s32 ticks = TicksOf(g, ValueOrUnset(g, o.duration, K0(g)));
    act(ValueOrUnset(g, o.value, K0(g)), ticks);
  };
  const auto value_or = [&](u32 field, u32 fallback) {
    return Owns(o.value) ? ValueOrUnset(g, o.value, 0.0f) : SettingsDefault(g, field, fallback);
  };
  switch (g.At(Ptr<CameraCommand>(op)).word_68) {
    case 1:
      timed([&](float value, s32 ticks) { g.Call(guest::script::routine::StartTimedValueA, record, value, ticks); });
      break;
    case 2:
      timed([&](float value, s32 ticks) {
        g.Call(guest::script::routine::EnableViewAndUpdateRate, record, 0u, ticks, value);
      });
      break;
    case 3:
      StoreViewValue(g, record, kCameraRowsFloatB,
                     -value_or(offsetof(CameraSettings, depth_default), guest::render::title::kDefaultFar));
      break;
    case 5: r.word_3504 = o.word_84; break;
    case 6: r.script_control = 1; break;
    case 7: r.script_control = 0; break;
    case 8:
    case 9: {
      const u8 mode = g.At(Ptr<CameraCommand>(op)).word_68 == 8 ? 1 : 0;
      timed([&](float value, s32 ticks) {
        g.Call(guest::render::routine::TimedChannelSet, record + offsetof(CameraRecord, timed_block), ToInt(value), mode, ticks,
               static_cast<u32>(o.word_88));
      });
      break;
    }
    case 10: r.word_3508 = o.word_84; break;
    case 11: {
      const u32 object = g.Call(guest::script::routine::EvaluateObjectRef, op + offsetof(CameraControlCommand, object), 1u);
      r.followed = object != 0 ? g.Read<u32>(object + kObjectHandle) : 0;
      break;
    }
    case 12: r.view_flags = r.view_flags & ~kViewChangedBit; break;
    case 13: r.view_flags = r.view_flags | kViewChangedBit; break;
    case 14:
      timed([&](float value, s32 ticks) {
        GuestFrame frame(g, 8);
        const u32 key = frame.Locals();
        g.Write<u64>(key, 0);
        g.Call(guest::script::routine::ElementRefEvaluate, op + offsetof(CameraControlCommand, rate_key), key);
        const s32 index = g.Call(guest::world::routine::ObjectHandleTargetKeyOffset, Ptr<core::HandleRef>(key), 0);
        if (index < 0 || static_cast<u32>(index) >= kRateRecords) return;
        g.Call(guest::script::routine::FloatRateRecordUpdate,
               record + offsetof(CameraRecord, rates) + kRateRecordSize * static_cast<u32>(index), value, ticks);
      });
      break;
    case 15:
      StoreViewValue(g, record, kCameraRowsFloatA,
                     value_or(offsetof(CameraSettings, near_default), guest::core::title::kJointShort));
      break;
    case 16:
      StoreViewValue(g, record, kCameraRowsFloatB,
                     -value_or(offsetof(CameraSettings, far_default), guest::core::title::kMatrixScale));
      break;
    default: break;
  }
  return K1(g);
}
GUEST_FUNCTION(0x822527F0, CameraControlOpExecute);

}  // namespace corvale::guest::script::commands
