// The camera look transition op (a look value of a view's camera record, or
// all of them from a preset, over a duration) and the dialog layer entry op
// (one of a layer's two entries started for an object).
#include "guest/core/objects.h"
#include "guest/kit/binding.h"
#include "guest/kit/stack_arguments.h"
#include "guest/objects/routines.h"
#include "guest/script/commands/command_parameters.h"
#include "guest/script/commands/routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/routines.h"
#include "guest/script/services/camera.h"
#include "guest/script/oplike/routines.h"

namespace corvale::guest::script::commands {

namespace {

// The record's script-control byte: the op acts only when its own equals it.
constexpr u32 kScriptControl = 4534;

// CameraLookTransitionOp fields.
constexpr u32 kLookSelector = 12, kLookKind = 68, kLookControl = 72, kLookCountdown = 73, kLookTarget = 76,
              kLookSeconds = 80, kLookColour = 84, kLookPreset = 88, kLookWord = 92, kLookCrossfade = 96;

// DialogLayerEntryOp fields.
constexpr u32 kEntryNumber = 12, kEntryFlags = 16, kEntrySelector = 20, kEntryHandle = 76, kEntrySeconds = 80,
              kEntryValue = 84, kEntryBlock = 88, kEntrySecond = 116, kEntrySecondValue = 120;
constexpr u32 kUseGlobalLayer = 0x1;
// A dialog layer's two entries.
constexpr u32 kLayerEntry0 = 60, kLayerEntry1 = 8;
// The position of the second object's handle among StartFade's arguments.
constexpr unsigned kSecondHandlePosition = 8;

constexpr u32 kGlobalLayer = guest::core::title::kWaitScreenSource;
// A world object's own handle.
constexpr u32 kOwnHandle = 68;

void FloatTransition(Guest& g, u32 record, u32 field, u32 op, s32 ticks) {
  g.Call(guest::script::routine::FloatRateRecordUpdate, record + field, FloatParam(g, op + kLookTarget), ticks);
}

}  // namespace

float CameraLookTransitionOpExecute(Guest& g, u32 op) {
  const u32 record = g.Call(guest::script::routine::CameraStackSelect, op + kLookSelector, 1u);
  if (record == 0 || g.Read<u8>(record + kScriptControl) != g.Read<u8>(op + kLookControl)) return K0(g);
  const s32 ticks = TicksOf(g, FloatParam(g, op + kLookSeconds));
  const u32 colour = g.Read<u32>(op + kLookColour);
  switch (g.Read<u32>(op + kLookKind)) {
    case 0:
      // The landed preset body sets every look field at once: it takes no
      // tick count.
      g.Call(guest::script::routine::ApplyAtmosphereSettings, record, g.Read<u32>(op + kLookPreset));
      break;
    case 1: oplike::CameraStackFadeColourA(g, record, colour, ticks); break;
    case 2: g.Call(guest::script::oplike::routine::CameraStackFadeColourB, record, colour, ticks); break;
    case 3: oplike::CameraStackFadeColourC(g, record, colour, ticks); break;
    case 4: FloatTransition(g, record, offsetof(CameraController, distance_a), op, ticks); break;
    case 5: FloatTransition(g, record, offsetof(CameraController, distance_b), op, ticks); break;
    case 6: FloatTransition(g, record, offsetof(CameraController, strength), op, ticks); break;
    case 7: g.Write<u32>(record + offsetof(CameraController, settings_word), g.Read<u32>(op + kLookWord)); break;
    case 8: oplike::CameraStackFadeColourD(g, record, colour, ticks); break;
    case 9: FloatTransition(g, record, offsetof(CameraController, fog_near), op, ticks); break;
    case 10: FloatTransition(g, record, offsetof(CameraController, fog_far), op, ticks); break;
    case 11: oplike::CameraStackFadeColourWithAlpha(g, record, colour, ticks); break;
    case 12:
      g.Call(guest::script::routine::BeginRateTransition, record, g.Read<u32>(op + kLookCrossfade), ticks);  // StartCameraCrossfade
      break;
    default:
      break;
  }
  if (g.Read<u8>(op + kLookCountdown) != 0) g.Call(guest::objects::routine::StartCountdown, ticks);  // StartGlobalCountdown
  return K1(g);
}
GUEST_FUNCTION(0x82257AE8, CameraLookTransitionOpExecute);

float DialogLayerEntryOpExecute(Guest& g, u32 op) {
  const u32 handle = g.Read<u32>(op + kEntryHandle);
  if (handle == 0 || core::ResolveHandle(g, handle) == 0) return K0(g);
  const u32 flags = g.Read<u32>(op + kEntryFlags);
  u32 layer = kGlobalLayer;
  if ((flags & kUseGlobalLayer) == 0) {
    const u32 record = g.Call(guest::script::routine::CameraStackSelect, op + kEntrySelector, 1u);
    if (record == 0) return K0(g);
    layer = record + offsetof(CameraPart, view);
  }
  u32 entry = 0;
  switch (g.Read<u32>(op + kEntryNumber)) {
    case 0: entry = layer + kLayerEntry0; break;
    case 1: entry = layer + kLayerEntry1; break;
    default: return K0(g);
  }
  const s32 ticks = TicksOf(g, FloatParam(g, op + kEntrySeconds));
  const u32 second = g.Call(guest::core::routine::SharedBaseDynamicCast, ObjectParam(g, op + kEntrySecond));
  const u32 second_handle = second != 0 ? g.Read<u32>(second + kOwnHandle) : 0;
  // The second value's word carries no tag: any non-zero word is an element.
  const u32 word_at = g.Read<u32>(op + kEntrySecondValue);
  const u32 element = word_at != 0 ? g.Read<u32>(word_at) : 0;
  const float second_value = element != 0 ? g.CallVirtual<float>(element, kSlotEvaluate) : K0(g);
  const float first_value = FloatParam(g, op + kEntryValue);

  GuestFrame frame(g, 0);
  WriteStackArgument<u32>(g, frame, kSecondHandlePosition, second_handle);
  g.ctx.f[1] = first_value;
  g.ctx.f[2] = second_value;
  g.Call(guest::script::routine::StartFade, entry, (flags >> 1) & 1, (flags >> 2) & 1, (flags >> 3) & 1, handle, 0u,
         ticks, op + kEntryBlock);  // DialogLayerEntry::Start
  return K1(g);
}
GUEST_FUNCTION(0x82259050, DialogLayerEntryOpExecute);

}  // namespace corvale::guest::script::commands
