#pragma once

// The spawned effect elements of an emitter: the element record, the emitter
// definition (the spawn definition of both element kinds), the emitter's
// runtime block and the emitter's own fields, and the title constants the
// spawn, motion and reset routines read. The constants are the title's own
// declarations, named here once by the role they play for the elements.

#include "guest/core/title_data.h"
#include "guest/effects/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/math/records.h"
#include "guest/math/title_data.h"
#include "guest/objects/title_data.h"
#include "guest/render/title_data.h"

namespace corvale::guest::effects {

// ---------------------------------------------------------------------------
// Records

// One spawned element. The general kind is filled by InitSpawnedElement, the
// motion kind (flag bit kElementMotion) by InitEffectElementMotion and
// advanced by UpdateEffectElementMotion. Where the two kinds name a field
// differently, both names are given.
struct alignas(16) EffectElement {
  u8 flags;  // chance bits of the general kind, kElementMotion
  u8 pad1[15];
  math::Vector4 position;   // spawn offset
  math::Vector4 direction;  // x, y, z; unit length after a motion update that moved it
  be<float> speed;
  u8 pad52[12];
  math::Vector4 velocity;   // the motion kind's acceleration
  be<float> size;
  be<float> size_random;    // the motion kind's base size
  be<float> third;          // the motion kind's auxiliary value
  be<s32> age;              // spawn time of the general kind, in ticks
  be<s32> lifetime;         // ticks; 0: no limit
  be<float> spin_rate;
  be<float> angle;
  be<float> spin_random;    // the motion kind's base spin rate
  be<u32> colour;           // ARGB: the first byte is the opacity
  be<u16> frame;
  u8 pad118[2];
  be<s32> chance_value;
  be<float> chance_scalar;
  be<s32> second_chance_count;
  be<u32> previous;  // pool ring link while the record lies in the pool
  be<u32> next;      // next live element of the emitter, 0 at the end
};
GUEST_OFFSET(EffectElement, position, 16);
GUEST_OFFSET(EffectElement, direction, 32);
GUEST_OFFSET(EffectElement, speed, 48);
GUEST_OFFSET(EffectElement, velocity, 64);
GUEST_OFFSET(EffectElement, size, 80);
GUEST_OFFSET(EffectElement, size_random, 84);
GUEST_OFFSET(EffectElement, third, 88);
GUEST_OFFSET(EffectElement, age, 92);
GUEST_OFFSET(EffectElement, lifetime, 96);
GUEST_OFFSET(EffectElement, spin_rate, 100);
GUEST_OFFSET(EffectElement, angle, 104);
GUEST_OFFSET(EffectElement, spin_random, 108);
GUEST_OFFSET(EffectElement, colour, 112);
GUEST_OFFSET(EffectElement, frame, 116);
GUEST_OFFSET(EffectElement, chance_value, 120);
GUEST_OFFSET(EffectElement, chance_scalar, 124);
GUEST_OFFSET(EffectElement, second_chance_count, 128);
GUEST_OFFSET(EffectElement, previous, 132);
GUEST_OFFSET(EffectElement, next, 136);

inline constexpr u8 kFirstChance = 0x01;
inline constexpr u8 kSecondChance = 0x02;
inline constexpr u8 kElementMotion = 0x04;  // also: the second chance is not drawn for the general kind
inline constexpr u8 kSecondChanceThroughFirst = 0x08;

// An emitter's runtime block (emitter +416), or the shared one of a
// definition (+544). Its steering point lies on a 16-byte boundary in both.
struct EmitterRuntime {
  be<s32> count;         // live elements
  be<s32> motion_count;  // live elements of the motion kind
  be<s32> capacity;
  be<s32> age;           // ticks
  be<u32> word16;
  be<u32> word20;
  u8 pad24[4];
  u8 flags;
  u8 pad29[3];
  be<float> steering_point[4];
  be<float> size_scale;
  u8 pad52[60];
  be<u32> colour;
};
GUEST_SIZE(EmitterRuntime, 116);
GUEST_OFFSET(EmitterRuntime, count, 0);
GUEST_OFFSET(EmitterRuntime, motion_count, 4);
GUEST_OFFSET(EmitterRuntime, capacity, 8);
GUEST_OFFSET(EmitterRuntime, age, 12);
GUEST_OFFSET(EmitterRuntime, flags, 28);
GUEST_OFFSET(EmitterRuntime, steering_point, 32);
GUEST_OFFSET(EmitterRuntime, size_scale, 48);
GUEST_OFFSET(EmitterRuntime, colour, 112);

inline constexpr u8 kRuntimeFresh = 0x04;

// The emitter definition. Its fields up to +408 drive the general element
// kind (and the emitter), those from +412 the motion kind.
struct EmitterDefinition {
  u8 pad0[92];
  be<u16> flags;  // kShared, kLocalFrame, kRandomFrame, kSteering, kRandomAngle, kJitter, kSecondChanceRule
  u8 pad94[6];
  be<s32> capacity;
  be<u32> duration;  // ticks; 0: none
  be<s32> preroll;   // ticks the emitter runs before its first step
  be<u32> shape;
  u8 pad116[12];
  be<float> extent[3];  // circle and sphere radius in extent[0]
  u8 pad140[4];
  be<u32> sampling;
  be<u32> initial_colour;
  be<u32> initial_colour_track;
  be<float> initial_opacity;
  be<u32> initial_opacity_track;
  be<float> velocity_a_base;
  be<float> velocity_a_variance;
  be<float> velocity_b_base;
  be<float> velocity_b_variance;
  be<u32> flag_source;
  u8 pad184[12];
  be<u32> frame;  // low 16 bits, or the lower bound of the random frame
  be<s32> frame_high;
  be<float> steering_gain;
  math::Vector4 initial_vector;
  u8 pad224[20];
  be<s32> lifetime;
  be<u32> lifetime_track;
  be<float> lifetime_variance;
  be<s32> rate;  // spawns per unit of track time, without a rate track
  be<u32> rate_track;
  be<float> rate_variance;  // fraction of the period
  be<s32> direction_mode;
  be<float> angle_range[2];
  be<float> speed;
  be<u32> speed_track;
  be<float> speed_variance;
  be<float> steering_strength;
  be<float> spin;
  be<u32> spin_track;
  be<float> spin_variance;
  be<u32> spin_direction;
  be<u32> colour;
  be<u32> colour_track;
  be<float> size;
  be<u32> size_track;
  be<float> size_variance;
  be<float> third;
  be<u32> third_track;
  be<float> alpha;
  be<u32> alpha_track;
  u8 pad348[4];
  be<float> jitter[3];
  u8 pad364[8];
  be<u32> pulse_track;  // ticks between pulses
  be<float> chance_percent;
  u8 pad380[4];
  be<s32> chance_value;
  be<float> chance_scalar;
  be<u32> chance_scalar_track;
  be<u32> second_chance_mode;
  be<float> second_chance_threshold;
  be<s32> second_chance_count;
  be<float> second_chance_variance;
  // The motion kind.
  be<u32> motion_flags;  // kRandomAngle, kRandomFrame
  be<s32> spawn_count;
  be<u32> second_flag_source;
  be<float> cone[2];  // azimuth, elevation
  be<s32> motion_lifetime;
  be<u32> motion_lifetime_track;
  be<float> motion_lifetime_variance;
  u8 pad444[12];
  be<u32> motion_frame;
  be<s32> motion_frame_high;
  be<float> motion_speed;
  be<u32> motion_speed_track;  // also the speed-change track of the update
  be<float> motion_speed_variance;
  be<float> maximum_speed;
  be<float> motion_spin;
  be<u32> motion_spin_track;
  be<float> motion_spin_variance;
  be<s32> reversal;
  be<u32> motion_colour;
  be<u32> motion_colour_track;
  be<float> motion_size;
  be<u32> motion_size_track;
  be<float> motion_size_variance;
  be<float> auxiliary;
  be<u32> auxiliary_track;
  be<float> opacity;
  be<u32> opacity_track;
  u8 pad532[12];
  EmitterRuntime shared;
  be<u32> shared_head;
  u8 pad664[8];
  be<u32> shared_stamp;
};
GUEST_OFFSET(EmitterDefinition, flags, 92);
GUEST_OFFSET(EmitterDefinition, capacity, 100);
GUEST_OFFSET(EmitterDefinition, duration, 104);
GUEST_OFFSET(EmitterDefinition, preroll, 108);
GUEST_OFFSET(EmitterDefinition, shape, 112);
GUEST_OFFSET(EmitterDefinition, extent, 128);
GUEST_OFFSET(EmitterDefinition, sampling, 144);
GUEST_OFFSET(EmitterDefinition, initial_colour, 148);
GUEST_OFFSET(EmitterDefinition, initial_colour_track, 152);
GUEST_OFFSET(EmitterDefinition, initial_opacity, 156);
GUEST_OFFSET(EmitterDefinition, initial_opacity_track, 160);
GUEST_OFFSET(EmitterDefinition, velocity_a_base, 164);
GUEST_OFFSET(EmitterDefinition, velocity_b_variance, 176);
GUEST_OFFSET(EmitterDefinition, flag_source, 180);
GUEST_OFFSET(EmitterDefinition, frame, 196);
GUEST_OFFSET(EmitterDefinition, frame_high, 200);
GUEST_OFFSET(EmitterDefinition, steering_gain, 204);
GUEST_OFFSET(EmitterDefinition, initial_vector, 208);
GUEST_OFFSET(EmitterDefinition, lifetime, 244);
GUEST_OFFSET(EmitterDefinition, lifetime_variance, 252);
GUEST_OFFSET(EmitterDefinition, rate, 256);
GUEST_OFFSET(EmitterDefinition, rate_variance, 264);
GUEST_OFFSET(EmitterDefinition, direction_mode, 268);
GUEST_OFFSET(EmitterDefinition, angle_range, 272);
GUEST_OFFSET(EmitterDefinition, speed, 280);
GUEST_OFFSET(EmitterDefinition, speed_variance, 288);
GUEST_OFFSET(EmitterDefinition, steering_strength, 292);
GUEST_OFFSET(EmitterDefinition, spin, 296);
GUEST_OFFSET(EmitterDefinition, spin_direction, 308);
GUEST_OFFSET(EmitterDefinition, colour, 312);
GUEST_OFFSET(EmitterDefinition, size, 320);
GUEST_OFFSET(EmitterDefinition, third, 332);
GUEST_OFFSET(EmitterDefinition, alpha, 340);
GUEST_OFFSET(EmitterDefinition, alpha_track, 344);
GUEST_OFFSET(EmitterDefinition, jitter, 352);
GUEST_OFFSET(EmitterDefinition, pulse_track, 372);
GUEST_OFFSET(EmitterDefinition, chance_percent, 376);
GUEST_OFFSET(EmitterDefinition, chance_value, 384);
GUEST_OFFSET(EmitterDefinition, chance_scalar_track, 392);
GUEST_OFFSET(EmitterDefinition, second_chance_mode, 396);
GUEST_OFFSET(EmitterDefinition, second_chance_variance, 408);
GUEST_OFFSET(EmitterDefinition, motion_flags, 412);
GUEST_OFFSET(EmitterDefinition, spawn_count, 416);
GUEST_OFFSET(EmitterDefinition, second_flag_source, 420);
GUEST_OFFSET(EmitterDefinition, cone, 424);
GUEST_OFFSET(EmitterDefinition, motion_lifetime, 432);
GUEST_OFFSET(EmitterDefinition, motion_lifetime_variance, 440);
GUEST_OFFSET(EmitterDefinition, motion_frame, 456);
GUEST_OFFSET(EmitterDefinition, motion_speed, 464);
GUEST_OFFSET(EmitterDefinition, motion_speed_track, 468);
GUEST_OFFSET(EmitterDefinition, maximum_speed, 476);
GUEST_OFFSET(EmitterDefinition, motion_spin, 480);
GUEST_OFFSET(EmitterDefinition, reversal, 492);
GUEST_OFFSET(EmitterDefinition, motion_colour, 496);
GUEST_OFFSET(EmitterDefinition, motion_size, 504);
GUEST_OFFSET(EmitterDefinition, auxiliary, 516);
GUEST_OFFSET(EmitterDefinition, opacity, 524);
GUEST_OFFSET(EmitterDefinition, opacity_track, 528);
GUEST_OFFSET(EmitterDefinition, shared, 544);
GUEST_OFFSET(EmitterDefinition, shared_head, 660);
GUEST_OFFSET(EmitterDefinition, shared_stamp, 672);
using EffectSpawnDef = EmitterDefinition;

// Definition flags (+92).
inline constexpr u16 kShared = 0x0001;      // elements and runtime block kept in the definition
inline constexpr u16 kLocalFrame = 0x0002;  // elements stay in the emitter's frame
inline constexpr u16 kSteering = 0x0010;
inline constexpr u16 kJitter = 0x0080;
inline constexpr u16 kSecondChanceRule = 0x0200;
// Spawn flags of both kinds (+92 and +412).
inline constexpr u32 kRandomFrame = 0x0008;
inline constexpr u32 kRandomAngle = 0x0040;

// The emitter object: a spatial node of the effect runtime.
struct alignas(16) EffectEmitter {
  be<u32> vtable;
  u8 pad4[124];
  math::Matrix44 matrix;  // row 3: the position
  be<float> radius;
  be<float> growth;
  be<u16> node_flags;
  be<u16> render_flags;
  u8 pad204[36];
  be<u32> definition;
  u8 pad244[156];
  be<u32> head;
  u8 pad404[12];
  EmitterRuntime runtime;
};
GUEST_OFFSET(EffectEmitter, matrix, 128);
GUEST_OFFSET(EffectEmitter, radius, 192);
GUEST_OFFSET(EffectEmitter, growth, 196);
GUEST_OFFSET(EffectEmitter, node_flags, 200);
GUEST_OFFSET(EffectEmitter, render_flags, 202);
GUEST_OFFSET(EffectEmitter, definition, 240);
GUEST_OFFSET(EffectEmitter, head, 400);
GUEST_OFFSET(EffectEmitter, runtime, 416);

inline constexpr u16 kNotifySpawn = 0x0004;  // node flag: call the notify slot around a spawn
inline constexpr u32 kNotifySlot = 26;
// The flag source objects: only their u16 at +114 is read.
inline constexpr u32 kFlagSourceWord = 114;

// ---------------------------------------------------------------------------
// Title constants, by their role for the elements

namespace element_constant {
inline constexpr u32 kZero = guest::core::title::kFloatZero;
inline constexpr u32 kOne = guest::core::title::kFloatOne;
inline constexpr u32 kHalf = guest::core::title::kFloatHalf;
inline constexpr u32 kTickTime = guest::core::title::kTickScale;      // track time per tick
inline constexpr u32 kPercent = guest::core::title::kCubeNear;        // variance to fraction
inline constexpr u32 kUnitScale = guest::core::title::kRandomTripleScale;  // raw draw to [0, 1)
inline constexpr u32 kNegativeHalf = guest::core::title::kDepthBias1;  // box: the negative side
inline constexpr u32 kReverse = guest::core::title::kFloatMinusOne;   // spin reversal factor; R0
inline constexpr u32 kAngleScale = guest::math::title::kMathConstRandomAngleScale;
inline constexpr u32 kSpinLow = guest::effects::title::kExtentProjectionBase;
inline constexpr u32 kSpinHigh = guest::render::title::kDefaultFarDepth;  // also of the speed track
inline constexpr u32 kSizeHigh = guest::objects::title::kLinearSpeedTarget;
inline constexpr u32 kThirdHigh = guest::core::title::kLogScale;
inline constexpr u32 kLifetimeHigh = guest::core::title::kCubeDepthBias;
inline constexpr u32 kSnap = guest::core::title::kFloatEpsilon;  // a direction component this small is 0
inline constexpr u32 kByteScale = guest::core::title::kMathConstUnitToByte;  // opacity to a byte
inline constexpr u32 kLifetimeTicks = guest::core::title::kTimebaseFrequency;  // s32
inline constexpr u32 kReverseMask = guest::core::title::kSignMask;  // 16 bytes
inline constexpr u32 kPeriod = guest::core::title::kMathConstHeadingWrap;   // angle period
inline constexpr u32 kBoxLow = guest::core::title::kBoxEmptyMin;
inline constexpr u32 kBoxHigh = guest::core::title::kBoxHigh;
inline constexpr u32 kAxisZ = guest::effects::title::kSpawnAxisZ;
// Broadcasts of x, y and z: of a point, and of a direction.
inline constexpr const u32 (&kPointSplat)[3] = guest::math::SplatControlB;
inline constexpr const u32 (&kDirectionSplat)[3] = guest::math::SplatControlA;
}  // namespace element_constant

// The element pool (its address is the word there), the reset stamp and the
// eight critical sections of the striped locks.
inline constexpr u32 kElementPoolWord = guest::core::title::kRegistryPool;
inline constexpr u32 kResetStamp = guest::core::title::kFrameCounter;

}  // namespace corvale::guest::effects
