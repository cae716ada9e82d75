// Render surfaces held by the scene renderer's slots: a slot keeps its
// surface while the description matches and otherwise makes a new one,
// evicting older surfaces when memory runs out; the shader parameters that
// sample a float or colour track at the render context's time; the capture
// of the view into a buffer; and the release of a renderer object's two
// owned members.
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/console/routines.h"
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::effects {

namespace {

// The slot: its surface record, the frame it was made in, and its links in
// the ring of slots that hold a surface (+12 runs from the oldest to the
// newest, +8 back).
struct RenderSurfaceSlot {
  be<u32> record;
  be<u32> frame;
  be<u32> previous;
  be<u32> next;
};
GUEST_SIZE(RenderSurfaceSlot, 16);
using SlotLinks = core::FieldLinks<&RenderSurfaceSlot::next, &RenderSurfaceSlot::previous>;

inline constexpr u32 kBindingHandle = 8;  // ObjectHandle of the track's object
inline constexpr u32 kObjectTrack = 88;   // the track inside that object
inline constexpr u32 kContextTime = 19248;
inline constexpr u32 kContextViewRect = 18184;  // s32 x, y, width, height
inline constexpr u32 kCaptureBuffer = 108;
inline constexpr u32 kBufferSurface = 52;
inline constexpr u32 kSettingsCaptureFormat = 48;  // u8 of the settings object
inline constexpr u32 kCaptureCopyFlags = 16;
inline constexpr u32 kOwnedBlock = 416;
inline constexpr u32 kOwnedObject = 420;
inline constexpr u32 kSlotDeletingDestructor = 9;

u32 CurrentFrame(const Guest& g) { return g.Read<u32>(guest::core::title::kFrameCounter); }

u32 CreateSurface(Guest& g, u32 kind, u32 width, u32 height, u32 flags, u32 d4, u32 d5) {
  return g.Call(guest::render::routine::CreateRenderSurface, kind, width, height, flags, d4, d5);
}

// The object of a binding's handle when the handle is live. The title takes
// the table entry as it finds it; a zero or stale handle skips the binding.
u32 TrackObject(Guest& g, u32 binding) {
  const u32 object = core::ResolveHandle(g, g.Read<u32>(binding + kBindingHandle));
  if (object == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a track binding at {:08X} names no live object; not applied", binding);
  }
  return object;
}

// The render context's time wrapped to the track's length (the runtime's
// fmod in double precision, rounded to single).
float WrappedTime(Guest& g, u32 context, u32 track) {
  const float length = g.Call(guest::render::routine::GetLastArrayFloat, track);
  const double time = g.Read<float>(context + kContextTime);
  return static_cast<float>(g.Call(guest::console::routine::Remainder, time, static_cast<double>(length)));
}

}  // namespace

// () releases the ring's slot with the smallest frame number below the
// current frame (the first such on a tie); 1 when one was released.
u32 RenderSurfaceSlotEvictStale(Guest& g) {
  const u32 now = CurrentFrame(g);
  u32 oldest = 0, oldest_frame = now;
  core::RingWalk(g, guest::render::title::kLiveHead, SlotLinks{}, [&](u32 slot) {
    const u32 frame = g.At(Ptr<RenderSurfaceSlot>(slot)).frame;
    if (frame < oldest_frame) {
      oldest = slot;
      oldest_frame = frame;
    }
    return true;
  });
  if (oldest == 0) return 0;
  g.Call(guest::render::routine::SurfaceCacheEntryRelease, oldest);
  return 1;
}
GUEST_FUNCTION(0x82121148, RenderSurfaceSlotEvictStale);

// (slot, kind, width, height, flags, fourth and fifth description words) ->
// 1 when the slot holds a surface of the description: the one it holds when
// that matches (flag bit 0 alone is compared), else a new one, made after
// evicting stale surfaces and then the oldest ones as long as it cannot be
// made. When it still cannot be made with nothing left to release, the slot
// is left empty and 0 is answered (the title would release the empty ring's
// head and try again for ever).
u32 RenderSurfaceSlotAcquire(Guest& g, u32 slot, u32 kind, u32 width, u32 height, u32 flags, u32 d4, u32 d5) {
  {
    const RenderSurfaceSlot& s = g.At(Ptr<RenderSurfaceSlot>(slot));
    const u32 held = s.record;
    if (held != 0 && s.previous != 0 && s.next != 0) {
      GuestFrame frame(g, 32);
      const u32 out = frame.Locals();
      g.Call(guest::platform::routine::RenderTextureGetParameters, held, out, out + 4, out + 8, out + 12, out + 16,
             out + 20);
      const bool same = g.Read<u32>(out) == width && g.Read<u32>(out + 4) == height && g.Read<u32>(out + 8) == d4 &&
                        g.Read<u32>(out + 12) == d5 && g.Read<u32>(out + 16) == kind &&
                        ((g.Read<u32>(out + 20) ^ flags) & 1) == 0;
      if (same) return 1;
      g.Call(guest::render::routine::SurfaceCacheEntryRelease, slot);
    }
  }
  const u32 now = CurrentFrame(g);
  if (g.Read<u32>(guest::render::title::kSurfaceCountFrame) == now) {
    g.Write<u32>(guest::render::title::kSurfacesThisFrame, g.Read<u32>(guest::render::title::kSurfacesThisFrame) + 1);
  } else {
    g.Write<u32>(guest::render::title::kSurfaceCountFrame, now);
    g.Write<u32>(guest::render::title::kSurfacesThisFrame, 1);
  }
  const u32 size = g.Call(guest::platform::routine::SurfaceSetMemorySize, kind, width, height, 0u, d4, d5);
  u32 surface = CreateSurface(g, kind, width, height, flags, d4, d5);
  while (surface == 0 && g.Call(guest::effects::routine::RenderSurfaceSlotEvictStale) != 0) {
    surface = CreateSurface(g, kind, width, height, flags, d4, d5);
  }
  while (surface == 0) {
    const u32 head = g.Read<u32>(guest::render::title::kLiveHead);
    if (head != 0) g.Call(guest::render::routine::SurfaceCacheEntryRelease, head);
    if (head == 0 || g.Read<u32>(guest::render::title::kLiveHead) == head) {
      GUEST_LOG_ONCE(kWarning, "corvale: no render surface of {}x{} (kind {}) with every other surface released", width,
                     height, kind);
      return 0;
    }
    surface = CreateSurface(g, kind, width, height, flags, d4, d5);
  }
  RenderSurfaceSlot& s = g.At(Ptr<RenderSurfaceSlot>(slot));
  s.record = surface;
  s.frame = now;
  core::RingInsertTail(g, guest::render::title::kLiveHead, slot, SlotLinks{});
  g.Write<u32>(guest::render::title::kLiveSurfaceBytes, g.Read<u32>(guest::render::title::kLiveSurfaceBytes) + size);
  return 1;
}
GUEST_FUNCTION(0x82132660, RenderSurfaceSlotAcquire);

// (binding, render context, -, stage, descriptor, count) binds the float
// track's value at the context's time as the vector (value, 0, 0, 0).
void AnimatedFloatBindingApply(Guest& g, u32 binding, u32 context, u32, u8 stage, u32 descriptor, s32 count) {
  const u32 object = TrackObject(g, binding);
  if (object == 0) return;
  const float t = WrappedTime(g, context, object + kObjectTrack);
  const float value = g.Call(guest::effects::routine::FloatTrackEvaluate, object + kObjectTrack, t);
  GuestFrame frame(g, 16);
  const u32 vector = frame.Locals();
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  g.Write<float>(vector, value);
  for (u32 i = 4; i < 16; i += 4) g.Write<float>(vector + i, zero);
  g.Call(guest::platform::routine::GpuBindingApply, context, stage, descriptor, count, vector);
}
GUEST_FUNCTION(0x82131BB8, AnimatedFloatBindingApply);

// (parameter, render context, -, stage, descriptor, count) binds the colour
// track's colour at the context's time as four floats: its second, third
// and fourth bytes, then its first, each scaled to the unit range.
void ColorTrackParamApply(Guest& g, u32 param, u32 context, u32, u8 stage, u32 descriptor, s32 count) {
  const u32 object = TrackObject(g, param);
  if (object == 0) return;
  const float t = WrappedTime(g, context, object + kObjectTrack);
  GuestFrame frame(g, 32);
  const u32 colour = frame.Locals(), vector = frame.Locals() + 16;
  g.Call(guest::effects::routine::ColorTrackEvaluate, colour, object + kObjectTrack, t);
  const float scale = g.Read<float>(guest::core::title::kByteToUnit);
  for (u32 i = 0; i < 4; ++i) {
    const u8 byte = g.Read<u8>(colour + (i + 1) % 4);
    g.Write<float>(vector + 4 * i, static_cast<float>(byte) * scale);
  }
  g.Call(guest::platform::routine::GpuBindingApply, context, stage, descriptor, count, vector);
}
GUEST_FUNCTION(0x82131C60, ColorTrackParamApply);

// (object, render context) a buffer the size of the view's rectangle at
// object +108 (0 when none could be made), with the rectangle copied into it.
void CaptureViewToBuffer(Guest& g, u32 object, u32 context) {
  const s32 x = g.Read<s32>(context + kContextViewRect), y = g.Read<s32>(context + kContextViewRect + 4);
  const s32 width = g.Read<s32>(context + kContextViewRect + 8), height = g.Read<s32>(context + kContextViewRect + 12);
  const u32 settings = g.Read<u32>(guest::core::title::kCameraSettings);
  const u32 format = settings != 0 && g.Read<u8>(settings + kSettingsCaptureFormat) != 0 ? 4 : 1;
  const u32 buffer =
      CreateSurface(g, 0, static_cast<u32>(width), static_cast<u32>(height), 0, format, 0);
  g.Write<u32>(object + kCaptureBuffer, buffer);
  if (buffer == 0) return;
  GuestFrame frame(g, 16);
  const u32 rect = frame.Locals();
  g.Write<s32>(rect, x);
  g.Write<s32>(rect + 4, y);
  g.Write<s32>(rect + 8, x + width);
  g.Write<s32>(rect + 12, y + height);
  WriteStackArgument(g, frame, 8, 0u);
  WriteStackArgument(g, frame, 9, 0u);
  g.ctx.f[1] = static_cast<double>(g.Read<float>(guest::core::title::kFloatOne));
  g.Call(guest::console::routine::GfxResolve, g.Read<u32>(guest::core::title::kGraphicsDevice), kCaptureCopyFlags, rect,
         buffer + kBufferSurface, 0u, 0u, 0u, 0u);
}
GUEST_FUNCTION(0x821332B8, CaptureViewToBuffer);

// (object) releases the block at +416 (its contents, then the block) and
// deletes the object at +420.
void Class20ReleaseDerived(Guest& g, u32 object) {
  if (const u32 block = g.Read<u32>(object + kOwnedBlock); block != 0) {
    g.Call(guest::effects::routine::ReleaseBufferSet, block);
    g.Call(guest::core::routine::FreeToOwningHeap, block);
    g.Write<u32>(object + kOwnedBlock, 0);
  }
  if (const u32 owned = g.Read<u32>(object + kOwnedObject); owned != 0) {
    g.CallVirtual(owned, kSlotDeletingDestructor, 1u);
    g.Write<u32>(object + kOwnedObject, 0);
  }
}
GUEST_FUNCTION(0x82133390, Class20ReleaseDerived);

}  // namespace corvale::guest::effects
