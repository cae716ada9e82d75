#pragma once

// The per-frame render record, the camera view record and the scene
// renderer's globals, with the routines that set them up, present cleared
// frames, build camera projections and bring up the graphics device.

#include "guest/kit/kit.h"

namespace corvale::guest::render {

// The render context: one frame's record, placed on its producer's stack.
namespace render_context {
inline constexpr u32 kSize = 19408;
inline constexpr u32 kMainSurface = 0x18;
inline constexpr u32 kSecondSurface = 0x1C;
inline constexpr u32 kBufferA = 0x24;    // heap block, freed through its owning heap
inline constexpr u32 kBufferB = 0x2858;  // 16 bytes into a heap object
inline constexpr u32 kOwnViewport = 0x4708;  // {x, y, width, height}
inline constexpr u32 kViewportCacheA = 0x4718;
inline constexpr u32 kViewportCacheB = 0x4728;
inline constexpr u32 kStencilSelect = 0x4758;  // u8
inline constexpr u32 kDrawMatrix = 0x4770;     // 4x4: the current draw's combined matrix
inline constexpr u32 kMatrixB = 0x47B0;
inline constexpr u32 kVmxMatrix = 0x47F0;
inline constexpr u32 kMatrixRows = 0x4830;     // five vec
inline constexpr u32 kMatrixC = 0x4910;
inline constexpr u32 kMatrixSlotWords = 0x4950;  // four u32, one per matrix below
inline constexpr u32 kMatrixSlots = 0x4960;      // four 4x4
inline constexpr u32 kEffectFloat = 0x4870;      // vec: its first lane a per-effect float
inline constexpr u32 kTexelSize = 0x4A60;        // vec {1/width, 1/height, 0, 0}
inline constexpr u32 kScreenVector = 0x4B50;     // vec
inline constexpr u32 kFrameOptions = 0x4BB0;     // O1-O3 u32, O4 u8, then O5, O6 u8 at +0x4BC3, and O7 u32
inline constexpr u32 kOptionO1 = 0x4BB0;
inline constexpr u32 kOptionO2 = 0x4BB4;
inline constexpr u32 kOptionO3 = 0x4BB8;
inline constexpr u32 kOptionO4 = 0x4BBC;  // u8
inline constexpr u32 kOptionO5 = 0x4BC3;  // u8
inline constexpr u32 kOptionO6 = 0x4BC4;  // u8
inline constexpr u32 kOptionO7 = 0x4BC8;
inline constexpr u32 kLastField = 0x4BC8;
// The fields the platform front end reads and writes (its state cache,
// presets, clears and programs): the same bytes as the names above where
// both name one. render_context_services.cpp holds the platform's names to
// these offsets.
inline constexpr u32 kDefaultRect = kOwnViewport;      // 4 x s32 {x, y, width, height}: the whole target
inline constexpr u32 kViewportRect = kViewportCacheA;  // the viewport last sent to the library
inline constexpr u32 kScissorRect = kViewportCacheB;   // the scissor last sent to the library
inline constexpr u32 kWindingFlip = kStencilSelect;    // u8: non-zero swaps front and back culling
inline constexpr u32 kDepthBiasEnable = 0x4759;        // u8
inline constexpr u32 kDepthBiasA = 0x475C;             // two floats
inline constexpr u32 kDepthBiasB = 0x4764;             // two floats
inline constexpr u32 kVertexProgram = 0x4B90;          // u32
inline constexpr u32 kPixelProgram = 0x4B94;           // u32
inline constexpr u32 kFillMode = kOptionO4;            // u8: the last value the fill-mode routine was given
static_assert(kLastField + 4 <= kSize);
static_assert(kOwnViewport + 16 == kViewportCacheA && kViewportCacheA + 16 == kViewportCacheB);
static_assert(kWindingFlip + 1 == kDepthBiasEnable && kDepthBiasA + 8 == kDepthBiasB && kDepthBiasB + 8 <= kDrawMatrix);
static_assert(kScreenVector + 16 <= kVertexProgram && kPixelProgram + 4 <= kFrameOptions);
}  // namespace render_context

// The camera view record.
namespace camera_view {
inline constexpr u32 kFlags = 0;
inline constexpr u32 kViewport = 8;  // s32 {x, y, width, height}
inline constexpr u32 kWidth = 16;
inline constexpr u32 kHeight = 20;
inline constexpr u32 kLocalVolume = 32;   // six planes {a, b, c, d}
inline constexpr u32 kNearD = 44;
inline constexpr u32 kFarD = 60;
inline constexpr u32 kWorldVolume = 128;
inline constexpr u32 kZoomRatio = 224;
inline constexpr u32 kWorldMatrix = 240;
inline constexpr u32 kProjection = 304;
inline constexpr u32 kWorldToClip = 368;
inline constexpr u32 kThirdMatrix = 432;
inline constexpr u32 kDefaultsIndex = 496;  // s32
inline constexpr u32 kClearedA = 592;
inline constexpr u32 kClearedB = 600;
inline constexpr u32 kClearedC = 604;
inline constexpr u32 kTrackedIn = 608;
inline constexpr u32 kTrackedObject = 612;
inline constexpr u32 kEntryBlock = 616;  // eight u32, then eight 20-byte entries
inline constexpr u32 kSize = 912;         // a holder that embeds one at +16 goes on at +928

inline constexpr u32 kFlagPixelBox = 0x01;
inline constexpr u32 kFlagStale = 0x04;
inline constexpr u32 kFlagForcedOnce = 0x08;
inline constexpr u32 kFlagForcedLast = 0x20;
inline constexpr u32 kFlagDisplayPixels = 0x40;
}  // namespace camera_view

inline constexpr u32 kVolumeSize = 96;  // six 16-byte plane rows

// Camera settings record.
// The camera settings record.
struct CameraSettings {
  u8 pad0[16];
  be<u32> fast_interval;  // non-zero asks interval 1
  u8 pad1[28];
  be<u8> second_surface;
  u8 pad2[31];
  be<float> reference_angle;
  be<float> near;
  be<float> far;
};
GUEST_OFFSET(CameraSettings, fast_interval, 16);
GUEST_OFFSET(CameraSettings, second_surface, 48);
GUEST_OFFSET(CameraSettings, reference_angle, 80);
GUEST_OFFSET(CameraSettings, near, 84);
GUEST_OFFSET(CameraSettings, far, 88);

}  // namespace corvale::guest::render
