#pragma once

#include "guest/kit/kit.h"

// The camera controller that the world's camera step advances once a frame,
// its blend records, and the evaluators over it: view angles, eye placement,
// a one-shot shake, the blend steps, the projection and the atmosphere.
namespace corvale::guest::script {

// Offsets into the camera controller.
namespace camera {
inline constexpr u32 kBaseAngles = 0x20;      // f32 yaw, pitch, roll
inline constexpr u32 kComposedAngles = 0x40;  // f32 yaw, pitch, roll
inline constexpr u32 kAngleOffsets = 0x60;    // f32 yaw, pitch, roll
inline constexpr u32 kDistance = 0x48;        // eye distance from the target (the composed roll's slot)
inline constexpr u32 kShakeAmplitude = 0xDB8;
inline constexpr u32 kFieldOfView = 0xDBC;    // float blend
inline constexpr u32 kOrthoSize = 0xDD4;      // float blend
inline constexpr u32 kFogNear = 0xDEC;        // float blend
inline constexpr u32 kFogFar = 0xE04;         // float blend
inline constexpr u32 kFogColour = 0xE20;      // vector blend
inline constexpr u32 kFogAlpha = 0xE60;       // float blend
inline constexpr u32 kBlendE78 = 0xE78;       // float blend
inline constexpr u32 kWordE90 = 0xE90;
inline constexpr u32 kColourA = 0xEA0;        // vector blend
inline constexpr u32 kColourB = 0xEE0;        // vector blend
inline constexpr u32 kColourC = 0xF20;        // vector blend
inline constexpr u32 kDistanceA = 0xF60;      // float blend
inline constexpr u32 kDistanceB = 0xF78;      // float blend
inline constexpr u32 kStrength = 0xF90;       // float blend
inline constexpr u32 kColourD = 0xFB0;        // vector blend
inline constexpr u32 kSwitchWord = 0xFF0;
inline constexpr u32 kGeneralBlends = 0xFF4;  // 16 float blends
inline constexpr u32 kGeneralValues = 0x1174; // 16 f32
inline constexpr u32 kGeneralCount = 16;
inline constexpr u32 kAutoEnabled = 0x11B4;   // u8
inline constexpr u32 kOrthographic = 0x11B7;  // u8
inline constexpr u32 kProjection = 0x11C0;    // projection and view record
inline constexpr u32 kAspect = 0x11EC;
inline constexpr u32 kNearDistance = 0x11FC;
inline constexpr u32 kSettingsWord = 0x1410;
inline constexpr u32 kBlendE78Copy = 0x1414;
inline constexpr u32 kWordE90Copy = 0x1418;
inline constexpr u32 kSize = 0x1420;

inline constexpr u32 kFloatBlendSize = 24;
inline constexpr u32 kVectorBlendSize = 64;

// Offsets into the projection and view record.
inline constexpr u32 kRecordFogNear = 0x1F4;
inline constexpr u32 kRecordFogFar = 0x1F8;
inline constexpr u32 kRecordFogColour = 0x1F0;
inline constexpr u32 kRecordStrength = 0x200;
inline constexpr u32 kRecordDistanceA = 0x204;
inline constexpr u32 kRecordDistanceB = 0x208;
inline constexpr u32 kRecordSwitch = 0x1FC;

// Camera stacks: the count and the 576-byte entries.
inline constexpr u32 kStackCount = 0x20;
inline constexpr u32 kStackEntries = 0x30;
inline constexpr u32 kStackEntrySize = 0x240;
}  // namespace camera

// Title constants of the camera routines.
namespace camera_title {
inline constexpr u32 kWrapLow = 0x820019B8;
inline constexpr u32 kWrapHigh = 0x820019C0;
inline constexpr u32 kTurn = 0x820019BC;
inline constexpr u32 kLowestPitch = 0x8200A460;
inline constexpr u32 kHighestPitch = 0x82008870;
inline constexpr u32 kSecondsPerTick = 0x82000984;
inline constexpr u32 kRateNumerator = 0x82000A10;
inline constexpr u32 kNeutral = 0x82000A0C;
inline constexpr u32 kShakeScale = 0x8200275C;
inline constexpr u32 kColourByteScale = 0x82001A40;
inline constexpr u32 kColourFloatScale = 0x82001A3C;
inline constexpr u32 kNearMargin = 0x82001A38;
inline constexpr u32 kAutoCameraGate = 0x824FA39C;     // u8
inline constexpr u32 kCameraTypeHandlers = 0x82419324;  // routine addresses by camera type
}  // namespace camera_title

// One step into the wrapped angle range (a turn added or taken once); a NaN
// angle stays NaN.
float WrapAngleOnce(Guest& g, float a);

void ComposeCameraAngles(Guest& g, u32 controller);
void ComputeFloatRecordA(Guest& g, u32 controller, u32 eye, u32 angles, u32 target, u32 tilt_pitch);
void ApplyCameraShake(Guest& g, u32 controller, u32 angles);
void StepGeneralBlends(Guest& g, u32 controller, s32 ticks);
void UpdateCameraProjection(Guest& g, u32 controller, s32 ticks);
void StepCameraBlends(Guest& g, u32 controller, s32 ticks);
void ApplyAtmosphereSettings(Guest& g, u32 controller, u32 handle);
u32 IsAutoCameraAllowed(Guest& g, u32 controller);
void CollapseCameraStack(Guest& g, u32 stack);

// The colour byte of a blended float: value x scale truncated to a 64-bit
// integer (NaN and values beyond the range give the extreme integers), low 8 bits.
u8 ColourByte(float value, float scale);

namespace address {
inline constexpr u32 kComposeCameraAngles = 0x821719C8;
inline constexpr u32 kComputeFloatRecordA = 0x82172218;
inline constexpr u32 kApplyCameraShake = 0x82172860;
inline constexpr u32 kStepGeneralBlends = 0x821727F0;
inline constexpr u32 kUpdateCameraProjection = 0x821729A8;
inline constexpr u32 kStepCameraBlends = 0x82172ED8;
inline constexpr u32 kApplyAtmosphereSettings = 0x82172B98;
inline constexpr u32 kIsAutoCameraAllowed = 0x82172770;
inline constexpr u32 kCollapseCameraStack = 0x82172B18;
inline constexpr u32 kCopyCameraEntry = 0x821710C8;  // (destination, source) -> destination

// Neighbours the camera routines call.
inline constexpr u32 kFloatBlendStep = 0x82171B28;     // (record, f1 dt, f2 rate)
inline constexpr u32 kVectorBlendStep = 0x82171D60;    // (record, f1 dt, f2 rate)
inline constexpr u32 kVectorBlendStart = 0x82171CD0;   // (record, target vector, count)
inline constexpr u32 kSwitchBlends = 0x82171068;       // (controller, key, count)
inline constexpr u32 kGetCameraTarget = 0x82172190;    // (controller, out vector)
inline constexpr u32 kBuildCameraProjection = 0x8210E450;       // (record, f1 fov, f2 aspect, f3 -near)
inline constexpr u32 kBuildOrthographicProjection = 0x820EB300;  // (record, f1 size)
inline constexpr u32 kFloatRateRecordUpdate = 0x82168618;  // (record, f1 value, ticks)
inline constexpr u32 kSetThreeColours = 0x821675F0;       // (record, c0, c1, c2)
inline constexpr u32 kCopyCameraSubRecord = 0x82167E38;   // (destination, source)
}  // namespace address

}  // namespace corvale::guest::script
