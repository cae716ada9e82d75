// The job worker's construction, and small records of the spatial-node and
// screen areas: the converted float pair's initialiser, the screen
// rectangle's scaled copy, the reset of three state globals and the clearing
// of a 60-byte record.
#include "guest/kit/kit.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

namespace {

// The job worker: the worker-thread base, four job slots of 48 bytes from
// +36 (three words and a critical section at +20 each) and a word at +228.
inline constexpr u32 kJobProcessor = 4;
inline constexpr u32 kJobPriorityCode = 1;
inline constexpr u32 kJobStackSize = 204800;
inline constexpr u32 kJobSlots = 4;
inline constexpr u32 kJobSlotBase = 36;
inline constexpr u32 kJobSlotSize = 48;
inline constexpr u32 kJobSlotLock = 20;
inline constexpr u32 kJobLastWord = 228;

// Screen rectangle: x, y, width, height.
inline constexpr u32 kRectFloats = 4;
inline constexpr u32 kScaleX = 40;
inline constexpr u32 kScaleY = 44;

}  // namespace

// (worker): the base runs on processor 4 with a 204,800-byte stack; then the
// job worker's table, its four slots cleared with their locks made, and the
// last word cleared.
void JobWorkerConstruct(Guest& g, u32 worker) {
  g.Call(guest::core::routine::WorkerThreadConstruct, worker, kJobProcessor, kJobPriorityCode, kJobStackSize, 0u, 0u);
  g.Write<u32>(worker, guest::render::title::kJobWorkerVtable);
  for (u32 k = 0; k < kJobSlots; ++k) {
    const u32 slot = worker + kJobSlotBase + kJobSlotSize * k;
    for (u32 i = 0; i < 12; i += 4) g.Write<u32>(slot + i, 0);
    g.Call(guest::platform::routine::RtlInitializeCriticalSection, slot + kJobSlotLock);
  }
  g.Write<u32>(worker + kJobLastWord, 0);
}
GUEST_FUNCTION(0x820B6610, JobWorkerConstruct);

// (record): the flag byte cleared and both floats converted from 1.
void ConvertedFloatPairInit(Guest& g, u32 record) {
  g.Write<u8>(record, 0);
  const float one = g.Read<float>(guest::core::title::kFloatOne);
  g.Call(guest::objects::routine::StoreLevelFromGain, record + 4, one);
  g.Call(guest::objects::routine::StoreLevelFromGain, record + 8, one);
}
GUEST_FUNCTION(0x820B5928, ConvertedFloatPairInit);

// (source, destination): a copy of the rectangle; with a screen scale object
// the copy is clipped to the source scaled about its own placement by the
// object's factors. Each product, difference and sum is rounded to single
// precision on its own: the scaled placement is written as separate steps.
void ScreenRectScaledCopy(Guest& g, u32 source, u32 destination) {
  for (u32 i = 0; i < 4 * kRectFloats; i += 4) g.Write<u32>(destination + i, g.Read<u32>(source + i));
  const u32 scale = g.Read<u32>(guest::core::title::kCameraSettings);
  if (scale == 0) return;
  EnterScalarFloatMode(g.ctx);
  const double c = g.Read<float>(guest::core::title::kCubeNear);
  const double f = g.Read<float>(guest::core::title::kFloatHalf);
  const double x = g.Read<float>(source), y = g.Read<float>(source + 4);
  const double width = g.Read<float>(source + 8), height = g.Read<float>(source + 12);
  const double w2 = MultiplySingle(MultiplySingle(c, g.Read<float>(scale + kScaleX)), width);
  const double h2 = MultiplySingle(MultiplySingle(c, g.Read<float>(scale + kScaleY)), height);
  GuestFrame frame(g, 16);
  const u32 clip = frame.Locals();
  g.Write<float>(clip, static_cast<float>(AddSingle(x, MultiplySingle(f, SubtractSingle(width, w2)))));
  g.Write<float>(clip + 4, static_cast<float>(AddSingle(y, MultiplySingle(f, SubtractSingle(height, h2)))));
  g.Write<float>(clip + 8, static_cast<float>(w2));
  g.Write<float>(clip + 12, static_cast<float>(h2));
  g.Call(guest::render::routine::ClipRectToRect, destination, clip);
}
GUEST_FUNCTION(0x820BF600, ScreenRectScaledCopy);

// (): two state bytes and a state word cleared.
void ClearStateFlags(Guest& g) {
  g.Write<u8>(guest::core::title::kScreenRectByte, 0);
  g.Write<u8>(guest::render::title::kStateFlagB, 0);
  g.Write<u32>(guest::render::title::kStateWordC, 0);
}
GUEST_FUNCTION(0x820BA118, ClearStateFlags);

// (record): fifteen words cleared.
void Clear60(Guest& g, u32 record) {
  for (u32 i = 0; i < 60; i += 4) g.Write<u32>(record + i, 0);
}
GUEST_FUNCTION(0x820BFFC0, Clear60);

}  // namespace corvale::guest::render
