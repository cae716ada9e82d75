#pragma once

#include "guest/kit/kit.h"

// The camera controller that the world's camera step advances once a frame,
// its blend records, and the evaluators over it: view angles, eye placement,
// a one-shot shake, the blend steps, the projection and the atmosphere.
namespace corvale::guest::script {

// A blend record: the value first, then the state its steps keep.
struct FloatBlend {
  be<float> value;
  u8 state[20];
};
GUEST_SIZE(FloatBlend, 24);

struct VectorBlend {
  be<float> value[4];
  u8 state[48];
};
GUEST_SIZE(VectorBlend, 64);

// The projection and view record inside the camera controller, as far as the
// controller's next field.
struct CameraProjection {
  u8 pad0[0x20];
  // The view matrix starts here (the frustum extents and the near-row test
  // read it); the aspect and the near distance are words within its reach.
  u8 view_matrix[12];
  be<float> aspect;
  u8 pad30[12];
  be<float> near_distance;
  u8 pad40[0xB0];
  u8 view_record[64];  // the record a stack listing copies out
  u8 pad130[0xC0];
  be<u32> fog_colour;
  be<float> fog_near;
  be<float> fog_far;
  be<u32> switch_word;
  be<float> strength;
  be<float> distance_a;
  be<float> distance_b;
  u8 pad20c[0x44];
};
GUEST_SIZE(CameraProjection, 0x250);
GUEST_OFFSET(CameraProjection, view_matrix, 0x20);
GUEST_OFFSET(CameraProjection, aspect, 0x2C);
GUEST_OFFSET(CameraProjection, near_distance, 0x3C);
GUEST_OFFSET(CameraProjection, view_record, 0xF0);
GUEST_OFFSET(CameraProjection, fog_colour, 0x1F0);
GUEST_OFFSET(CameraProjection, fog_near, 0x1F4);
GUEST_OFFSET(CameraProjection, fog_far, 0x1F8);
GUEST_OFFSET(CameraProjection, switch_word, 0x1FC);
GUEST_OFFSET(CameraProjection, strength, 0x200);
GUEST_OFFSET(CameraProjection, distance_a, 0x204);
GUEST_OFFSET(CameraProjection, distance_b, 0x208);

// The camera controller (the view the measures read too). Angles are yaw,
// pitch and roll; the composed roll's slot holds the eye distance from the
// target.
struct CameraController {
  u8 pad0[0x20];
  be<float> base_angles[3];
  u8 pad2c[0x14];
  be<float> composed_angles[3];
  u8 pad4c[0x14];
  be<float> angle_offsets[4];  // the fourth word goes with the three angles
  u8 pad70[0xD48];
  be<float> shake_amplitude;
  FloatBlend field_of_view;
  FloatBlend ortho_size;
  FloatBlend fog_near;
  FloatBlend fog_far;
  u8 pade1c[4];
  VectorBlend fog_colour;
  FloatBlend fog_alpha;
  FloatBlend blend_e78;
  be<u32> word_e90;
  u8 pade94[12];
  VectorBlend colour_a;
  VectorBlend colour_b;
  VectorBlend colour_c;
  FloatBlend distance_a;
  FloatBlend distance_b;
  FloatBlend strength;
  u8 padfa8[8];
  VectorBlend colour_d;
  be<u32> switch_word;
  FloatBlend general_blends[16];
  be<float> general_values[16];
  u8 auto_enabled;    // an override is present
  u8 override_follow;  // the override follows the camera's own steps
  u8 pad11b6[1];
  u8 orthographic;  // the projection kind: 1 orthographic, 0 perspective
  u8 updated_mark;  // cleared by each stack update
  u8 pad11b9[7];
  CameraProjection projection;
  be<u32> settings_word;
  be<u32> blend_e78_copy;
  be<u32> word_e90_copy;
  u8 pad141c[4];
};
GUEST_SIZE(CameraController, 0x1420);
GUEST_OFFSET(CameraController, base_angles, 0x20);
GUEST_OFFSET(CameraController, composed_angles, 0x40);
GUEST_OFFSET(CameraController, angle_offsets, 0x60);
GUEST_OFFSET(CameraController, shake_amplitude, 0xDB8);
GUEST_OFFSET(CameraController, field_of_view, 0xDBC);
GUEST_OFFSET(CameraController, ortho_size, 0xDD4);
GUEST_OFFSET(CameraController, fog_near, 0xDEC);
GUEST_OFFSET(CameraController, fog_far, 0xE04);
GUEST_OFFSET(CameraController, fog_colour, 0xE20);
GUEST_OFFSET(CameraController, fog_alpha, 0xE60);
GUEST_OFFSET(CameraController, blend_e78, 0xE78);
GUEST_OFFSET(CameraController, word_e90, 0xE90);
GUEST_OFFSET(CameraController, colour_a, 0xEA0);
GUEST_OFFSET(CameraController, colour_b, 0xEE0);
GUEST_OFFSET(CameraController, colour_c, 0xF20);
GUEST_OFFSET(CameraController, distance_a, 0xF60);
GUEST_OFFSET(CameraController, distance_b, 0xF78);
GUEST_OFFSET(CameraController, strength, 0xF90);
GUEST_OFFSET(CameraController, colour_d, 0xFB0);
GUEST_OFFSET(CameraController, switch_word, 0xFF0);
GUEST_OFFSET(CameraController, general_blends, 0xFF4);
GUEST_OFFSET(CameraController, general_values, 0x1174);
GUEST_OFFSET(CameraController, auto_enabled, 0x11B4);
GUEST_OFFSET(CameraController, override_follow, 0x11B5);
GUEST_OFFSET(CameraController, orthographic, 0x11B7);
GUEST_OFFSET(CameraController, updated_mark, 0x11B8);
GUEST_OFFSET(CameraController, projection, 0x11C0);
GUEST_OFFSET(CameraController, settings_word, 0x1410);
GUEST_OFFSET(CameraController, blend_e78_copy, 0x1414);
GUEST_OFFSET(CameraController, word_e90_copy, 0x1418);

// The camera part of a camera-stack slot: the controller, the blend record
// and the view part (whose state record the busy queries read).
struct CameraPart {
  CameraController controller;
  u8 pad1420[4];
  be<u32> stack_pointer;
  u8 blend_record[1032];
  u8 view[12632];  // as far as the slot's value
};
GUEST_OFFSET(CameraPart, controller, 0);
GUEST_OFFSET(CameraPart, stack_pointer, 5156);
GUEST_OFFSET(CameraPart, blend_record, 5160);
GUEST_OFFSET(CameraPart, view, 6192);

// A slot of the camera-stack object (kCameraStackSlotSize bytes apart).
struct CameraStackSlot {
  u8 pad0[16];
  CameraPart camera;
  be<float> value;
  u8 pad18844[52];
  u8 in_use;
  u8 active;
  u8 pad18898[14];
};
GUEST_SIZE(CameraStackSlot, 18912);
GUEST_OFFSET(CameraStackSlot, camera, 16);
GUEST_OFFSET(CameraStackSlot, value, 18840);
GUEST_OFFSET(CameraStackSlot, in_use, 18896);
GUEST_OFFSET(CameraStackSlot, active, 18897);

// The state record at the start of a slot's view part.
struct StackStateRecord {
  u8 pad0[11];
  u8 busy_a;
  u8 pad12[51];
  u8 busy_b;
  u8 pad64[148];
  be<s32> busy_count;
};
GUEST_OFFSET(StackStateRecord, busy_a, 11);
GUEST_OFFSET(StackStateRecord, busy_b, 63);
GUEST_OFFSET(StackStateRecord, busy_count, 212);

// A camera stack: the count and the entries, kStackEntrySize bytes apart.
struct CameraStack {
  u8 pad0[0x20];
  be<s32> count;
  u8 pad24[12];
  u8 entries[0x240];  // the first entry; the others follow
};
GUEST_OFFSET(CameraStack, count, 0x20);
GUEST_OFFSET(CameraStack, entries, 0x30);

namespace camera {
inline constexpr u32 kGeneralCount = 16;
inline constexpr u32 kFloatBlendSize = 24;
inline constexpr u32 kVectorBlendSize = 64;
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
