// Small services of the base layer: running an array of objects, locating a
// time in a frame track, randomising a value, the global countdown, request
// slots, an ordering predicate, the object heap, freeing three owned objects
// and clearing a word.
#include "guest/objects/objects_engine.h"
#include "guest/objects/objects_internal.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {

// The watched word is tested before every element, so an element that
// changes it ends the run before the next one.
void CopyValueArrays(Guest& g, u32 context, s32 count, u32 array, u32 watch, u32 expected) {
  for (s32 i = 0; i < count; ++i) {
    if (watch != 0 && expected != 0 && g.Read<u32>(watch) != expected) return;
    const u32 element = g.Read<u32>(array + 4 * static_cast<u32>(i));
    if (element == 0) continue;
    const u32 hook = g.Read<u32>(guest::objects::title::kRunHook);
    if (hook != 0) {
      g.CallAt(hook, g.Read<u32>(guest::objects::title::kRunHookContext), element);
    } else {
      g.CallVirtual(element, kSlotExecute, context);
    }
  }
}
GUEST_FUNCTION(0x820A9E20, CopyValueArrays);

void FrameTrack::Locate(Guest& g, u32 track, s32 time, u32 frame_out, u32 next_out, u32 fraction_out) {
  const u32 length = g.Read<u32>(track + kLength);
  if (length == 0) {
    g.Write<s32>(frame_out, 0);
    g.Write<s32>(next_out, 0);
    g.Write<u32>(fraction_out, g.Read<u32>(guest::core::title::kFloatZero));
    return;
  }
  s32 local;
  {
    GuestFrame frame(g, 4);
    local = g.Call(guest::objects::routine::WrapOrClampIndex, frame.Locals(), track, time);
  }
  EnterScalarFloatMode(g.ctx);
  const float q = static_cast<float>(local) / static_cast<float>(g.Read<s32>(track + kDuration));
  const s32 frame = static_cast<s32>(ConvertToWordTruncated(q));
  g.Write<s32>(frame_out, frame);
  const bool last = g.Read<s16>(track + kFrameCount) < 2 || static_cast<u32>(local) == length;
  g.Write<s32>(next_out, last ? frame : frame + 1);
  g.Write<float>(fraction_out, q - static_cast<float>(frame));
}
GUEST_FUNCTION(0x820A9798, FrameTrack::Locate);

// base * (1 + r * spread * C) as one fused multiply-add of r * spread * C
// with base, plus base.
float RandomizeAround(Guest& g, float base, float spread, u32 clamp) {
  const float r = g.Call(guest::core::routine::RandomFloat);
  EnterScalarFloatMode(g.ctx);
  const double t = MultiplySingle(MultiplySingle(r, spread), g.Read<float>(guest::core::title::kCubeNear));
  float value = static_cast<float>(MultiplyAddSingle(t, base, base));
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  if ((clamp & 0xFF) != 0 && value < zero) value = zero;
  return value;
}
GUEST_FUNCTION(0x820AAEC8, RandomizeAround);

s32 StartCountdown(Guest& g, s32 value) {
  g.Write<u8>(guest::core::title::kCountdownActive, 1);
  g.Write<s32>(guest::core::title::kCountdownRemaining, value);
  return value;
}
GUEST_FUNCTION(0x820AB520, StartCountdown);

// A countdown that is not active answers its remaining value unchanged.
s32 TickCountdown(Guest& g, s32 elapsed) {
  s32 remaining = g.Read<s32>(guest::core::title::kCountdownRemaining);
  if (g.Read<u8>(guest::core::title::kCountdownActive) == 0) return remaining;
  remaining = static_cast<s32>(static_cast<u32>(remaining) - static_cast<u32>(elapsed));
  g.Write<s32>(guest::core::title::kCountdownRemaining, remaining);
  return remaining;
}
GUEST_FUNCTION(0x820AB538, TickCountdown);

// Each slot is entered once per call; a poster on another thread may change
// a slot between two slots' steps.
void RequestSlots::Advance(Guest& g, u32 object) {
  bool finished = false;
  for (u32 i = 0; i < SlotRing::kEntryCount; ++i) {
    const u32 slot = Slot(object, i);
    CriticalSectionHold hold(g, SlotRing::EntrySection(slot));
    const u32 state = g.Read<u32>(slot);
    if (state == kPosted) {
      g.Write<u32>(slot, kRunning);
    } else if (state == kRunning) {
      g.Write<u32>(slot, kDone);
      finished = true;
    }
  }
  if (!finished) return;
  if ((g.At<SlotRing>(object).flags & kSignalled) != 0) g.CallVirtual(object, kSlotRequestFinished);
  g.CallAt(address::kSignalObject, object);
}
GUEST_FUNCTION(0x820AB5C8, RequestSlots::Advance);

// Also the cube-map jobs' detach of a slot record: one body. A done request
// is acknowledged; any other is cancelled.
void RequestSlots::Acknowledge(Guest& g, u32 object, u32 id) {
  for (u32 i = 0; i < SlotRing::kEntryCount; ++i) {
    const u32 slot = Slot(object, i);
    if (g.At<SlotRingEntry>(slot).id != id) continue;
    CriticalSectionHold hold(g, SlotRing::EntrySection(slot));
    g.Write<u32>(slot, g.Read<u32>(slot) == kDone ? kAcknowledged : kIdle);
  }
}
GUEST_FUNCTION(0x820AB560, RequestSlots::Acknowledge);

u32 CompareBySlot3(Guest& g, u32 a, u32 b) {
  const u32 key_a = g.CallVirtual<u32>(a, kSlotOrderKey);
  const u32 key_b = g.CallVirtual<u32>(b, kSlotOrderKey);
  return key_a < key_b ? 1 : 0;
}
GUEST_FUNCTION(0x820AC088, CompareBySlot3);

// Sized from the title's parameter record; without one, as for the counted
// pool, nothing is created (logged).
u32 CreateObjectHeap(Guest& g) {
  const u32 params = g.Read<u32>(guest::core::title::kCameraSettings);
  if (params == 0) {
    QEL_LOG(g_objects_log, qel::log::kError, "guest.objects: no title parameters to size the object heap with");
    return 1;
  }
  g.Call(guest::core::routine::HeapArenaCreateRegion, g.Read<u32>(guest::core::title::kObjectHeap),
         g.Read<u32>(params + kObjectHeapSizeField), 0u);
  return 1;
}
GUEST_FUNCTION(0x820A9608, CreateObjectHeap);

void ReleaseObjectHeap(Guest& g) { g.Call(guest::core::routine::HeapArenaRelease, g.Read<u32>(guest::core::title::kObjectHeap)); }
GUEST_FUNCTION(0x820A9648, ReleaseObjectHeap);

void FreeThreeObjects(Guest& g, u32 record) {
  for (const u32 offset : {0u, 8u, 16u}) {
    const u32 object = g.Read<u32>(record + offset);
    if (object == 0) continue;
    g.CallAt(address::kObjectFree, object);
    g.Write<u32>(record + offset, 0);
  }
}
GUEST_FUNCTION(0x820AAB80, FreeThreeObjects);

void ClearWord(Guest& g, u32 word) { g.Write<u32>(word, 0); }
GUEST_FUNCTION(0x820A9788, ClearWord);

}  // namespace corvale::guest::objects
