// The effect emitter's update: its clocks, colour and pulse, the step and
// retirement of its live particles, the spawns of children and of new
// particles at the emission rate, and the radius that holds them; the
// emitter node's step around it and its advance (with pre-roll) under the
// striped lock.
#include <cmath>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/effects/effect_elements.h"
#include "guest/effects/effect_records.h"
#include "guest/effects/stripe_hold.h"
#include "guest/effects/routines.h"
#include "guest/effects/track_sampling.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/render/particles.h"
#include "guest/render/routines.h"

namespace corvale::guest::effects {

namespace {

namespace k = element_constant;
using math::Load;
using math::Splat;
using math::Store;
using render::EffectParticle;
using render::EmitterState;

constexpr u8 kSweeps = 0x01, kMaySpawnChildren = 0x02, kChild = render::kChildParticle, kHit = 0x10;
constexpr u16 kPulse = 0x0080;
constexpr u8 kEmissionSuspended = 0x01, kRateOverride = 0x02, kPrerollPending = 0x04;
constexpr s32 kPrerollStep = 300;

using tracks::Bound;
using tracks::Constant;
using tracks::Sample;
using tracks::TrackOf;

// The low byte of the 64-bit truncation of scale × v (saturating; NaN gives
// the most negative value): an opacity as the colour's first byte.
u8 OpacityByte(Guest& g, float v) {
  const float a = Constant(g, k::kByteScale) * v;
  return static_cast<u8>(ConvertToDoublewordTruncated(a));
}

s32 TruncateToWord(double x) { return static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(x))); }

// How many records the pool holds: no live list has more members, so a walk
// that takes more steps has met a cycle.
u32 PoolRecords(Guest& g) { return g.Read<u32>(g.Read<u32>(guest::core::title::kCameraSettings) + 276); }

// The box of the particles' positions and their largest size.
struct ParticleBounds {
  Vec128 low, high;
  float size;

  // The size is compared in the mode the box's vector work left: it only
  // widens the box through vector work, which takes a denormal as zero
  // whenever the vector mode flushes, and where it does not the two modes
  // are one. So a denormal that the flushing mode compares as zero gives the
  // box the scalar mode's comparison would.
  void Include(Guest& g, u32 particle) {
    const Vec128 p = Load(g, particle + 16);
    low = math::Min(g, low, p);
    high = math::Max(g, high, p);
    const float s = g.At<EffectParticle>(particle).size;
    if (s > size) size = s;
  }
};

// The list of the particles spawned in one update, linked through +136.
struct NewParticles {
  u32 first = 0, last = 0;
  s32 count = 0;

  void Append(Guest& g, u32 particle) {
    if (first == 0) {
      first = particle;
    } else {
      g.At<EffectParticle>(last).next = particle;
    }
    last = particle;
    ++count;
  }
};

// The spawns of one update can still take the records the capacity leaves.
bool CapacityReached(const EmitterState& s, s32 spawned) {
  return s.capacity <= static_cast<s32>(static_cast<u32>(spawned) + static_cast<u32>(s32{s.live}));
}

}  // namespace

// UpdateEffectEmitter (definition, emitter matrix, list head word, state,
// dt): the bounding radius of the live particles after the update.
float UpdateEffectEmitter(Guest& g, u32 definition, u32 matrix, u32 head, u32 state, s32 dt) {
  if (dt == 0) return Constant(g, k::kReverse);
  GuestFrame frame(g, 16 + 16 + 16 + 32 + 128);
  const u32 word = frame.Locals(), dir_at = word + 16, point_at = dir_at + 16, box = point_at + 16, corners = box + 32;
  EmitterDefinition& def = g.At(Ptr<EmitterDefinition>(definition));
  EmitterState& s = g.At<EmitterState>(state);
  const u32 pool = g.Read<u32>(kElementPoolWord);

  // Clocks.
  const float ts = Constant(g, k::kTickTime), zero = Constant(g, k::kZero), one = Constant(g, k::kOne);
  const s32 duration = static_cast<s32>(u32{def.duration});
  const float inv = duration != 0 ? one / (static_cast<float>(duration) * ts) : one;
  const s32 clock_before = s.clock;
  s.clock = static_cast<s32>(static_cast<u32>(clock_before) + static_cast<u32>(dt));
  const float u = (static_cast<float>(clock_before) * ts) * inv;

  // Emitter colour and alpha.
  if (const u32 track = TrackOf(g, def.initial_colour_track)) {
    const u32 out = g.Call(routine::ColorTrackEvaluate, word, track, u);
    s.colour = g.Read<u32>(out);
  }
  float alpha = 0;
  if (const u32 track = TrackOf(g, def.initial_opacity_track)) {
    alpha = Bound(Sample(g, track, u), Constant(g, k::kZero), Constant(g, k::kOne));
  } else {
    alpha = Constant(g, definition + offsetof(EmitterDefinition, initial_opacity));
  }
  g.Write<u8>(state + offsetof(EmitterState, colour), OpacityByte(g, alpha));

  // The frame the spawners start from.
  const u16 flags = def.flags;
  const float axis_z = Constant(g, k::kAxisZ);
  Vec128 dir = math::Floats(zero, zero, axis_z, zero), point = math::Floats(zero, zero, zero, zero);
  if ((flags & kLocalFrame) != 0 && (flags & kShared) == 0) {
    const Vec128 r0 = Load(g, matrix), r1 = Load(g, matrix + 16), r2 = Load(g, matrix + 32);
    dir = math::Floats(math::Dot3(g, dir, r0), math::Dot3(g, dir, r1), math::Dot3(g, dir, r2), zero);
    point = math::Floats(math::Dot3(g, point, r0), math::Dot3(g, point, r1), math::Dot3(g, point, r2), zero);
  }
  Store(g, dir_at, dir);
  Store(g, point_at, point);
  const float low = Constant(g, k::kBoxLow), high = Constant(g, k::kBoxHigh);
  ParticleBounds bounds{math::Floats(low, low, low, low), math::Floats(high, high, high, high), zero};

  // Pulse.
  u32 trigger = 0;
  if ((flags & kPulse) != 0) {
    if (const u32 track = TrackOf(g, def.pulse_track)) {
      const float v = Bound(Sample(g, track, u), Constant(g, k::kZero), Constant(g, k::kLifetimeHigh));
      const s32 n = TruncateToWord(v);
      const s32 acc = s.pulse;
      if (acc >= n) {
        trigger = 1;
        s.pulse = static_cast<s32>(static_cast<u32>(acc) - static_cast<u32>(n));
      } else {
        s.pulse = static_cast<s32>(static_cast<u32>(acc) + static_cast<u32>(dt));
      }
    }
  }

  // Step, children and retirement, in list order.
  NewParticles fresh;
  u32 previous = 0;
  const u32 centre = state + offsetof(EmitterState, attraction_centre);
  const u32 steps = PoolRecords(g);
  u32 p = g.Read<u32>(head);
  for (u32 walked = 0; p != 0; ++walked) {
    if (walked == steps) {
      GUEST_LOG_ONCE(kWarning, "corvale: an effect emitter's particle list is longer than the pool ({} records)", steps);
      break;
    }
    EffectParticle& e = g.At<EffectParticle>(p);
    if ((e.flags & kChild) == 0) {
      g.Call(routine::UpdateEffectParticle, p, definition, state, matrix, dt, trigger, centre);
    } else {
      g.Call(routine::UpdateEffectElementMotion, p, definition, state, matrix, dt, trigger, centre);
    }
    const bool done = e.bounces == 0 || (e.lifetime != 0 && e.lifetime <= e.age);
    if ((e.flags & kMaySpawnChildren) != 0 && def.spawn_count != 0) {
      const u32 mode = def.second_chance_mode;
      const bool timed = (mode == 2 || mode == 3) && e.next_child_age <= e.age;
      if ((e.flags & kHit) != 0 || (mode == 0 && done) || timed) {
        if (mode == 3) {
          e.next_child_age = static_cast<s32>(static_cast<u32>(s32{e.next_child_age}) +
                                              static_cast<u32>(s32{def.second_chance_count}));
        } else {
          e.flags = static_cast<u8>(e.flags & ~kMaySpawnChildren);
        }
        const s32 step = static_cast<s32>(DivideWord(dt, def.spawn_count));
        s32 offset = 0;
        for (s32 i = 0; i < def.spawn_count; ++i) {
          if (CapacityReached(s, fresh.count)) break;
          const u32 c = g.Call(objects::routine::ObjectRing4PopHead, pool);
          if (c == 0) break;
          fresh.Append(g, c);
          g.At<EffectParticle>(c).flags = static_cast<u8>(g.At<EffectParticle>(c).flags | kChild);
          s.live_child = s.live_child + 1;
          g.Call(routine::InitEffectElementMotion, definition, state, c, offset, dir_at, point_at, p);
          offset = static_cast<s32>(static_cast<u32>(offset) + static_cast<u32>(step));
          bounds.Include(g, c);
        }
      }
    }
    if (!done) {
      bounds.Include(g, p);
      previous = p;
      p = e.next;
      continue;
    }
    const u32 next = e.next;
    g.Write<u32>(previous != 0 ? previous + offsetof(EffectParticle, next) : head, next);
    if ((e.flags & kChild) != 0) s.live_child = s.live_child - 1;
    g.Call(objects::routine::ObjectRing4Append, pool, p);
    s.live = s.live - 1;
    p = next;
  }

  // Emission at the rate.
  const s32 t = s.clock;
  const u8 state_flags = s.flags;
  EnterScalarFloatMode(g.ctx);
  if ((state_flags & kEmissionSuspended) != 0) {
    const s32 behind = static_cast<s32>(static_cast<u32>(t) - static_cast<u32>(s32{s.emission_time}));
    s.emission_time = static_cast<s32>(static_cast<u32>(t) + static_cast<u32>(behind > 0 ? behind : 0));
  } else if (duration == 0 || t < duration) {
    double rate = 0;
    bool emits = true;
    if ((state_flags & kRateOverride) != 0) {
      rate = static_cast<double>(s32{s.rate_override});
    } else if (const u32 track = TrackOf(g, def.rate_track)) {
      const float v = Sample(g, track, u);
      const float top = Constant(g, k::kLifetimeHigh);
      emits = !(v <= zero);
      rate = v < top ? v : top;
    } else {
      rate = static_cast<double>(s32{def.rate});
    }
    EnterScalarFloatMode(g.ctx);
    if (emits && rate != zero) {
      const float period = static_cast<float>(DivideSingle(one, rate));
      const float reference = static_cast<float>(s32{s.emission_time}) * ts;
      float elapsed = math::Fms(static_cast<float>(t), ts, reference);
      // The passes count the spawns that are due. Only as many as the
      // capacity still takes can happen (one at least, so that a full
      // emitter still spends its time as the title does): the rest of the
      // time is spent, leaving at most one period. A pass that does not
      // lower the time (a huge rate, or a draw at or below zero) ends the
      // count in the same way.
      const s32 room = s.capacity - static_cast<s32>(static_cast<u32>(fresh.count) + static_cast<u32>(s32{s.live}));
      const s32 most = room > 1 ? room : 1;
      s32 n = 0;
      while (elapsed > period) {
        if (n == most) {
          elapsed = period;
          break;
        }
        n = n + 1;
        const float drawn = g.Call(objects::routine::RandomizeAround, period, static_cast<float>(def.rate_variance), 1u);
        EnterScalarFloatMode(g.ctx);
        const float next = elapsed - drawn;
        if (!(next < elapsed)) {
          elapsed = period;
          break;
        }
        elapsed = next;
      }
      if (n > 0) {
        if (!(elapsed > zero)) elapsed = zero;
        const float ticks = static_cast<float>(g.Read<s32>(k::kLifetimeTicks)) * elapsed;
        s.emission_time = static_cast<s32>(static_cast<u32>(t) + static_cast<u32>(TruncateToWord(ticks)));
        const s32 step = static_cast<s32>(DivideWord(dt, n));
        s32 offset = 0;
        for (s32 i = 0; i < n; ++i) {
          if (CapacityReached(s, fresh.count)) break;
          const u32 c = g.Call(objects::routine::ObjectRing4PopHead, pool);
          if (c == 0) break;
          fresh.Append(g, c);
          g.Call(routine::InitSpawnedElement, definition, state, matrix, c, offset, dir_at, point_at);
          for (u32 row = 0; row < 3; ++row) Store(g, state + offsetof(EmitterState, basis) + 16 * row, Load(g, matrix + 16 * row));
          offset = static_cast<s32>(static_cast<u32>(offset) + static_cast<u32>(step));
          bounds.Include(g, c);
        }
      }
    }
  }

  // The new particles join the list after the last one kept.
  for (u32 c = fresh.first, i = 0; i < static_cast<u32>(fresh.count); ++i) {
    const u32 next = g.At<EffectParticle>(c).next;
    g.Write<u32>(previous != 0 ? previous + offsetof(EffectParticle, next) : head, c);
    s.live = s.live + 1;
    previous = c;
    c = next;
  }

  // The radius of the box widened by the largest size.
  const float empty = Constant(g, k::kReverse);
  const auto inverted = [&](unsigned e) { return math::Element(g, bounds.low, e) > math::Element(g, bounds.high, e); };
  if (inverted(0) && inverted(1) && inverted(2)) return empty;
  Store(g, box, math::Sub(g, bounds.low, Splat(bounds.size)));
  Store(g, box + 16, math::Add(g, bounds.high, Splat(bounds.size)));
  g.Call(math::routine::BoxCorners, box, corners);
  const bool local = (flags & kLocalFrame) != 0;
  const Vec128 origin = Load(g, matrix + 48);
  float farthest = zero;
  for (u32 c = 0; c < 8; ++c) {
    const Vec128 corner = Load(g, corners + 16 * c);
    const Vec128 d = local ? corner : math::Sub(g, corner, origin);
    const float squared = math::Dot3(g, d, d);
    if (squared > farthest) farthest = squared;
  }
  EnterScalarFloatMode(g.ctx);
  return farthest != zero ? std::sqrt(farthest) : empty;
}
GUEST_FUNCTION(0x821607C8, UpdateEffectEmitter);

namespace {

void Notify(Guest& g, u32 node) {
  if ((g.At(Ptr<EffectEmitter>(node)).node_flags & kNotifySpawn) != 0) g.CallVirtual<void>(node, kNotifySlot);
}

}  // namespace

// EffectEmitterNode::UpdateStep (node, dt): the update of the node's own
// state, or of the definition's shared state once per game frame; the
// radius becomes the node's bounding size when it outgrows it.
void EffectEmitterNodeUpdateStep(Guest& g, u32 node, s32 dt) {
  EffectEmitter& self = g.At(Ptr<EffectEmitter>(node));
  const u32 definition = self.definition;
  EmitterDefinition& def = g.At(Ptr<EmitterDefinition>(definition));
  const u32 matrix = node + offsetof(EffectEmitter, matrix);
  float r = 0;
  if ((def.flags & kShared) == 0) {
    Notify(g, node);
    r = g.Call(routine::UpdateEffectEmitter, definition, matrix, node + static_cast<u32>(offsetof(EffectEmitter, head)),
               node + static_cast<u32>(offsetof(EffectEmitter, runtime)), dt);
  } else {
    const u32 state = definition + render::kDefinitionState;
    EmitterState& s = g.At<EmitterState>(state);
    const s32 frame = g.Read<s32>(kResetStamp);
    if (s.updated_frame != frame || ((s.flags & kPrerollPending) != 0 && s.drawn_frame != frame)) {
      Notify(g, node);
      r = g.Call(routine::UpdateEffectEmitter, definition, matrix, state + static_cast<u32>(offsetof(EmitterState, shared_head)),
                 state, dt);
      EnterScalarFloatMode(g.ctx);
      if (s.shared_radius < r) s.shared_radius = r;
      s.updated_frame = frame;
    } else {
      r = s.shared_radius;
    }
  }
  EnterScalarFloatMode(g.ctx);
  const float product = self.radius * self.growth;
  if (product < r || Constant(g, k::kZero) > r) g.Call(render::routine::SetFloatProperty, node, r);
  Notify(g, node);
}
GUEST_FUNCTION(0x82161260, EffectEmitterNodeUpdateStep);

// EffectEmitterNode::Advance (node, ticks): under the stripe of the node (or
// of the definition whose state it shares), the pending pre-roll in steps of
// 300 ticks, then the step itself.
void EffectEmitterNodeAdvance(Guest& g, u32 node, s32 ticks) {
  if (ticks == 0) return;
  GuestFrame frame(g, 16);
  const u32 definition = g.At(Ptr<EffectEmitter>(node)).definition;
  EmitterDefinition& def = g.At(Ptr<EmitterDefinition>(definition));
  const bool shared = (def.flags & kShared) != 0;
  const StripeHold hold(g, frame.Locals(), shared ? definition : node);
  g.Call(render::routine::SpatialNodeEvaluateScalar, node, ticks);
  const u32 state = shared ? definition + render::kDefinitionState : node + static_cast<u32>(offsetof(EffectEmitter, runtime));
  EmitterState& s = g.At<EmitterState>(state);
  if ((s.flags & kPrerollPending) != 0) {
    // Counted wide: a pre-roll near the largest word would wrap the count
    // below the time and never end.
    for (s64 done = 0; done < def.preroll; done += kPrerollStep) g.Call(routine::EffectEmitterNodeUpdateStep, node, kPrerollStep);
    s.flags = static_cast<u8>(s.flags & ~kPrerollPending);
  }
  g.Call(routine::EffectEmitterNodeUpdateStep, node, ticks);
}
GUEST_FUNCTION(0x821644F0, EffectEmitterNodeAdvance);

}  // namespace corvale::guest::effects
