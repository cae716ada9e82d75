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

}  // namespace corvale::guest::script
