#pragma once

// The particle side of effects that the renderer owns: the particle pool with
// its three record arrays and free rings, the particle record, and the
// emitter state record that an emitter definition embeds at +544 and each
// emitter object holds at +416.

#include "guest/kit/kit.h"

namespace corvale::guest::render {

// One live particle (or a free record in the pool's first ring).
struct alignas(16) EffectParticle {
  u8 flags;
  u8 pad1[15];
  be<float> position[4];
  be<float> direction[4];
  be<float> speed;
  u8 pad52[12];
  be<float> acceleration[4];
  be<float> size;
  be<float> base_size;
  be<float> aspect;
  be<s32> age;       // ticks
  be<s32> lifetime;  // ticks; 0: unlimited
  be<float> spin_rate;
  be<float> angle;
  be<float> base_spin_rate;
  be<u32> colour;  // alpha in the most significant byte
  be<s16> frame_offset;
  u8 pad118[2];
  be<s32> bounces;  // remaining; 0 retires the particle
  be<float> bounce_factor;
  be<s32> next_child_age;
  be<u32> previous;  // free-ring link only
  be<u32> next;      // live list (0 ends it) or free ring
  u8 pad140[4];
};
GUEST_SIZE(EffectParticle, 144);
GUEST_OFFSET(EffectParticle, speed, 48);
GUEST_OFFSET(EffectParticle, size, 80);
GUEST_OFFSET(EffectParticle, base_size, 84);
GUEST_OFFSET(EffectParticle, aspect, 88);
GUEST_OFFSET(EffectParticle, age, 92);
GUEST_OFFSET(EffectParticle, lifetime, 96);
GUEST_OFFSET(EffectParticle, spin_rate, 100);
GUEST_OFFSET(EffectParticle, angle, 104);
GUEST_OFFSET(EffectParticle, base_spin_rate, 108);
GUEST_OFFSET(EffectParticle, colour, 112);
GUEST_OFFSET(EffectParticle, frame_offset, 116);
GUEST_OFFSET(EffectParticle, bounces, 120);
GUEST_OFFSET(EffectParticle, bounce_factor, 124);
GUEST_OFFSET(EffectParticle, next_child_age, 128);
GUEST_OFFSET(EffectParticle, previous, 132);
GUEST_OFFSET(EffectParticle, next, 136);

// Particle flag: a child particle, drawn and timed by the second block.
inline constexpr u8 kChildParticle = 0x04;

// The pool that g_EffectParticlePool designates: three record arrays and the
// head of each array's free ring.
struct EffectParticlePool {
  be<u32> particles;
  be<u32> particle_ring;
  be<u32> records_b;
  be<u32> ring_b;
  be<u32> records_c;
  be<u32> ring_c;
};
GUEST_SIZE(EffectParticlePool, 24);
GUEST_OFFSET(EffectParticlePool, records_c, 16);
GUEST_OFFSET(EffectParticlePool, ring_c, 20);

// A list of third-array records that an owner keeps: a circular ring through
// +144 (next) and +148 (previous), its count, and a word cleared with it.
struct PoolEntryList {
  be<u32> head;
  be<u32> count;
  u8 pad8[84];
  be<u32> key;
};
GUEST_OFFSET(PoolEntryList, count, 4);
GUEST_OFFSET(PoolEntryList, key, 92);

inline constexpr u32 kEntryNext = 144;
inline constexpr u32 kEntryPrevious = 148;

// The 132-byte state of an emitter.
struct EmitterState {
  be<s32> live;        // particles in the list
  be<s32> live_child;  // of them with kChildParticle
  be<s32> capacity;
  be<s32> clock;  // ticks
  be<s32> emission_time;
  be<s32> pulse;
  be<s32> rate_override;
  u8 flags;
  u8 pad29[3];
  be<float> attraction_centre[4];
  be<float> size_scale;
  u8 pad52[12];
  be<float> basis[3][4];  // the emitter rows at the last rate spawn
  be<u32> colour;
  be<u32> shared_head;  // the definition's state only, as the next three
  be<float> shared_radius;
  be<s32> updated_frame;
  be<s32> drawn_frame;
};
GUEST_SIZE(EmitterState, 132);
GUEST_OFFSET(EmitterState, flags, 28);
GUEST_OFFSET(EmitterState, attraction_centre, 32);
GUEST_OFFSET(EmitterState, size_scale, 48);
GUEST_OFFSET(EmitterState, basis, 64);
GUEST_OFFSET(EmitterState, colour, 112);
GUEST_OFFSET(EmitterState, shared_radius, 120);
GUEST_OFFSET(EmitterState, drawn_frame, 128);

// Where an emitter definition keeps its own state.
inline constexpr u32 kDefinitionState = 544;

}  // namespace corvale::guest::render
