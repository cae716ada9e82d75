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

namespace globals {
inline constexpr u32 kStartupEntered = 0x8244DF6C;  // u32
inline constexpr u32 kGraphicsDevice = 0x8244DF70;
inline constexpr u32 kFrameWidth = 0x824127E4;
inline constexpr u32 kFrameHeight = 0x824127E8;
inline constexpr u32 kFrameWidthCopy = 0x824127EC;
inline constexpr u32 kFrameHeightCopy = 0x824127F0;
inline constexpr u32 kWidescreen = 0x8244DDF6;  // u8
inline constexpr u32 kRenderReady = 0x8244DDF7;  // u8
inline constexpr u32 kSwapParameters = 0x82447994;  // 28 bytes
inline constexpr u32 kMainSurface = 0x8244DE04;
inline constexpr u32 kSecondSurface = 0x8244DE08;
inline constexpr u32 kFrontBufferIndex = 0x8244DF7C;
inline constexpr u32 kSampleMode = 0x8244DF80;
inline constexpr u32 kCameraSettings = 0x8244DD9C;  // u32: pointer or 0
inline constexpr u32 kOptionO1 = 0x8244DD8C;
inline constexpr u32 kOptionO2 = 0x824110AC;
inline constexpr u32 kOptionO3 = 0x824110B0;
inline constexpr u32 kOptionO4 = 0x8244DD90;  // u8
inline constexpr u32 kOptionO5 = 0x824110B4;  // u8
inline constexpr u32 kOptionO6 = 0x8244DD91;  // u8
inline constexpr u32 kOptionO7 = 0x8244DD94;
inline constexpr u32 kMainCameraView = 0x825D0570;
}  // namespace globals

// Camera settings record.
namespace camera_settings {
inline constexpr u32 kFastInterval = 16;   // u32: non-zero asks interval 1
inline constexpr u32 kSecondSurface = 48;  // u8
inline constexpr u32 kReferenceAngle = 80;  // f32
inline constexpr u32 kNear = 84;
inline constexpr u32 kFar = 88;
}  // namespace camera_settings

namespace title {
inline constexpr u32 kK0 = 0x82000A0C;
inline constexpr u32 kK1 = 0x82000A10;
inline constexpr u32 kKH = 0x82000A08;
inline constexpr u32 kKL = 0x82001D20;
inline constexpr u32 kKA = 0x82003654;  // degrees to the tangent's argument
inline constexpr u32 kKB = 0x820019B0;  // the two factors after the arc tangent
inline constexpr u32 kKC = 0x820019AC;
inline constexpr u32 kV1 = 0x82001730;  // 16 bytes
inline constexpr u32 kV2 = 0x82002700;  // 16 bytes
}  // namespace title

namespace address {
// Routines built here.
inline constexpr u32 kFrameViewSetup = 0x820EB5E0;
inline constexpr u32 kFrameViewReleaseBuffers = 0x820EB950;
inline constexpr u32 kPresentClearedFrames = 0x820F3790;
inline constexpr u32 kSetTransform = 0x820EB138;
inline constexpr u32 kComputeViewAngles = 0x820EB1B0;
inline constexpr u32 kBuildCameraProjection = 0x8210E450;
inline constexpr u32 kSetOrthoVolume = 0x820EB300;
inline constexpr u32 kRefreshProjection = 0x8210E4C0;
inline constexpr u32 kSetWorldMatrix = 0x8210E5E8;
inline constexpr u32 kProjectPointToScreen = 0x8214E4F0;
inline constexpr u32 kCameraViewHolderInit = 0x82150D60;
inline constexpr u32 kCameraViewReset = 0x82143D10;
inline constexpr u32 kCreateGraphicsDevice = 0x8214EC00;

// Neighbours.
inline constexpr u32 kCopyLazyConstantMatrix = 0x820E8318;  // (64-byte destination)
inline constexpr u32 kGetVmxConstants = 0x820B3208;         // (64-byte destination)
inline constexpr u32 kConstructArrayElements = 0x82090150;  // (array, size, count, constructor)
inline constexpr u32 kVecConstructor = 0x8216C140;
inline constexpr u32 kGetDefaultRenderState = 0x820DE5A8;   // () -> first word of the default record
inline constexpr u32 kFreeToOwningHeap = 0x82097000;        // (block)
inline constexpr u32 kObjectFree = 0x820A8D70;              // (object)
inline constexpr u32 kResetDefaults = 0x820AD480;           // (context) -> 1
inline constexpr u32 kClearRenderTargets = 0x820E0478;
inline constexpr u32 kGpuFrameSetupB = 0x820AD510;          // (context)
inline constexpr u32 kFrameEnd = 0x820E3DC0;
inline constexpr u32 kTransformBoundsByMatrix = 0x820B3770;  // (destination, volume, matrix)
inline constexpr u32 kUpdateZoomRatio = 0x820B6160;          // (view)
inline constexpr u32 kScaleSizeToDisplay = 0x820BF500;       // (width, height, out width, out height)
inline constexpr u32 kTangent = 0x822DF0C0;                  // double in f1 -> f1
inline constexpr u32 kArcTangent = 0x822DE240;               // double in f1 -> f1
inline constexpr u32 kPerspectiveVolume = 0x822622E8;        // (out; A, B, near, far)
inline constexpr u32 kBoxVolumePlanes = 0x822621A8;          // (out; six floats)
inline constexpr u32 kAnglesFromPlanes = 0x82262298;         // (volume, out A, out B)
inline constexpr u32 kIsOrthoVolume = 0x820B3720;            // (volume) -> 1 for a box
inline constexpr u32 kQueryFirstLiveObject = 0x820F3A90;     // (structure, previous, position) -> object
inline constexpr u32 kUpdateMatrices = 0x820EB438;           // (view)
inline constexpr u32 kUpdateAttachedTransform = 0x82125C48;  // (view, attached view)
inline constexpr u32 kApplyDefaults = 0x82135F38;            // (view)
inline constexpr u32 kViewEntryBlockInit = 0x820B6110;       // (block)
}  // namespace address

}  // namespace corvale::guest::render
