// Pair-link placement in the world's two lists, the re-filing of a body's
// links, the activation of articulated parts with their motion monitors, and
// a body's broad-phase bounds.
#include <cmath>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/log_once.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/world/collision_bodies.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {
namespace {

namespace constant {
inline constexpr u32 kZero = guest::core::title::kFloatZero;
inline constexpr u32 kLowSpeed = guest::objects::title::kFloat213C;        // one title constant, two uses
inline constexpr u32 kHighSpeed = guest::core::title::kShapeInverseMass;   // one title constant, two uses
inline constexpr u32 kOutsideFactor = guest::input::title::kFrictionScale; // one title constant, two uses
inline constexpr u32 kInsideFactor = guest::core::title::kJointShort;      // one title constant, two uses
inline constexpr u32 kMonitorRadius = guest::core::title::kDepthOffsetScale1;  // one title constant, two uses
inline constexpr u32 kMovableMargin = kMonitorRadius;
inline constexpr u32 kOtherMargin = guest::core::title::kFloat2944;
inline constexpr u32 kSweepTime = guest::core::title::kFloatHalf;          // one title constant, two uses
inline constexpr u32 kSweepCap = guest::core::title::kSmoothStepC3;        // one title constant, two uses
}  // namespace constant

// A body's ring of links is walked for at most this many links.
constexpr u32 kRingLinkLimit = 65536;

float Title(Guest& g, u32 address) { return g.Read<float>(address); }
float Lane(Guest& g, u32 vector, u32 l) { return g.Read<float>(vector + 4 * l); }
void SetLane(Guest& g, u32 vector, u32 l, float f) { g.Write<float>(vector + 4 * l, f); }

u32 Flags(Guest& g, u32 body) { return g.At(Ptr<CollisionBody>(body)).flags; }
void SetFlags(Guest& g, u32 body, u32 flags) { g.At(Ptr<CollisionBody>(body)).flags = flags; }

bool BothAsleep(Guest& g, u32 link) {
  const PairLink& l = g.At(Ptr<PairLink>(link));
  const u32 a = l.first_body, b = l.second_body;
  return (Flags(g, a) & BodyFlags::kAsleep) != 0 && (b == 0 || (Flags(g, b) & BodyFlags::kAsleep) != 0);
}

KindEntryTable& World(Guest& g) {
  return g.At(Ptr<KindEntryTable>(g.Read<u32>(guest::core::title::kGlobalContext)));
}

}  // namespace

// void PairLink::Place(PairLinkLists* lists, PairLink* link): files the link
// just before the first link of the list its bodies' sleep calls for.
void PairLinkPlace(Guest& g, u32 lists, u32 link) {
  const bool inactive = BothAsleep(g, link);
  const u32 head = lists + (inactive ? offsetof(PairLinkLists, inactive) : offsetof(PairLinkLists, active));
  PairLink& l = g.At(Ptr<PairLink>(link));
  const u32 first = g.Read<u32>(head);
  if (first == 0) {
    g.Write<u32>(head, link);
    l.next = link;
    l.previous = link;
  } else {
    PairLink& f = g.At(Ptr<PairLink>(first));
    const u32 last = f.previous;
    l.next = first;
    l.previous = last;
    g.At(Ptr<PairLink>(last)).next = link;
    f.previous = link;
  }
  const u16 flags = l.flags;
  l.flags = inactive ? static_cast<u16>(flags | PairLink::kInSecondRing) : static_cast<u16>(flags & ~PairLink::kInSecondRing);
}
GUEST_FUNCTION(0x820C07C8, PairLinkPlace);

// void PairLink::UpdatePlacement(PairLinkLists* lists, PairLink* link): moves
// the link to the other list when its filing no longer matches; inert while
// the world is disabled.
void PairLinkUpdatePlacement(Guest& g, u32 lists, u32 link) {
  if (World(g).enabled == 0) return;
  const bool filed = (g.At(Ptr<PairLink>(link)).flags & PairLink::kInSecondRing) != 0;
  if (BothAsleep(g, link) == filed) return;
  g.Call(guest::objects::routine::ObjectRing6Remove, lists, link);
  PairLinkPlace(g, lists, link);
}
GUEST_FUNCTION(0x820C0898, PairLinkUpdatePlacement);

// void SyncPairLinkLists(CollisionBody* body): re-files every link of the
// body's ring. The ring is followed until it comes back to the body's first
// link (read again each pass), a null link, or kRingLinkLimit links (a damaged
// ring; logged once).
void SyncPairLinkLists(Guest& g, u32 body) {
  const objects::physics::BodyContactLinks links{body};
  const u32 head = body + offsetof(CollisionBody, contacts);
  u32 link = g.Read<u32>(head);
  for (u32 n = 0; link != 0; ++n) {
    if (n == kRingLinkLimit) {
      GUEST_LOG_ONCE(kWarning, "corvale: a body's pair-link ring did not close after {} links; walk ended", kRingLinkLimit);
      return;
    }
    g.Call(routine::PairLinkUpdatePlacement, u32{World(g).pair_links}, link);
    link = links.Next(g, link);
    if (link == g.Read<u32>(head)) return;
  }
}
GUEST_FUNCTION(0x820CD380, SyncPairLinkLists);

// void MotionMonitor::Update(MotionMonitor* m, const Vector4* point, const
// Vector4* velocity). The centre moves by a step times the unit offset, the
// product rounded before the sum (the step's own product likewise).
void MotionMonitorUpdate(Guest& g, u32 monitor, u32 point, u32 velocity) {
  MotionMonitor& m = g.At(Ptr<MotionMonitor>(monitor));
  const u32 sphere = monitor + offsetof(MotionMonitor, sphere);
  const u32 previous = monitor + offsetof(MotionMonitor, previous_point);
  const u32 movement = monitor + offsetof(MotionMonitor, previous_movement);
  float p[3], delta[3], v[3];
  for (u32 l = 0; l < 3; ++l) {
    p[l] = g.Read<float>(point + 4 * l);
    v[l] = g.Read<float>(velocity + 4 * l);
    delta[l] = p[l] - Lane(g, previous, l);
  }
  float turn = delta[0] * Lane(g, movement, 0);
  turn = turn + delta[1] * Lane(g, movement, 1);
  turn = turn + delta[2] * Lane(g, movement, 2);
  for (u32 l = 0; l < 3; ++l) SetLane(g, movement, l, delta[l]);
  const float speed = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);

  bool quiet = false;
  if (turn < Title(g, constant::kZero) || speed < Title(g, constant::kLowSpeed)) {
    quiet = true;
    m.countdown = MotionMonitor::kCountdown;
  } else if (speed > Title(g, constant::kHighSpeed)) {
    m.counter = 0;
    m.countdown = MotionMonitor::kCountdown;
  } else if (m.countdown > 0) {
    m.countdown = m.countdown - 1;
    if (m.countdown == 0) m.counter = 0;
  }

  const float radius = Lane(g, sphere, 3);
  GuestFrame frame(g, 16);
  const u32 unit = frame.Locals();
  float off[3];
  for (u32 l = 0; l < 3; ++l) off[l] = p[l] - Lane(g, sphere, l);
  const float squared = (off[0] * off[0] + off[1] * off[1]) + off[2] * off[2];
  const float d = std::sqrt(squared);
  for (u32 l = 0; l < 3; ++l) g.Write<float>(unit + 4 * l, off[l]);
  g.Write<float>(unit + 12, 0.0f);
  g.Call(guest::math::routine::Vec3Normalize, unit);
  float step;
  if (squared > radius * radius) {
    m.counter = 0;
    step = d - radius * Title(g, constant::kOutsideFactor);
  } else {
    if (quiet && m.counter < m.limit) m.counter = m.counter + 1;
    step = d * Title(g, constant::kInsideFactor);
  }
  for (u32 l = 0; l < 3; ++l) SetLane(g, sphere, l, Lane(g, sphere, l) + step * Lane(g, unit, l));
  SetLane(g, sphere, 3, radius);
  for (u32 l = 0; l < 4; ++l) SetLane(g, previous, l, Lane(g, point, l));
}
GUEST_FUNCTION(0x820C5128, MotionMonitorUpdate);

// void ArticulatedPart::Init(ArticulatedPart* part): zero accumulators, no
// body, two reset monitors with limits 10 and 5.
void ArticulatedPartInit(Guest& g, u32 record) {
  ArticulatedPart& part = g.At(Ptr<ArticulatedPart>(record));
  const float zero = Title(g, constant::kZero);
  for (u32 l = 0; l < 3; ++l) {
    part.force[l] = zero;
    part.torque[l] = zero;
  }
  part.value_32 = zero;
  part.body = 0;
  for (u32 k = 0; k < 2; ++k) {
    MotionMonitor& m = part.monitors[k];
    const u32 at = record + offsetof(ArticulatedPart, monitors) + k * sizeof(MotionMonitor);
    for (u32 l = 0; l < 12; ++l) SetLane(g, at, l, 0.0f);
    SetLane(g, at, 3, Title(g, constant::kMonitorRadius));
    m.limit = ArticulatedPart::kLimits[k];
    m.counter = 0;
    m.countdown = MotionMonitor::kCountdown;
  }
  part.woken = 0;
  part.owner_id = 0;
}
GUEST_FUNCTION(0x820C5308, ArticulatedPartInit);

namespace {
void ResetMonitors(ArticulatedPart& part) {
  for (MotionMonitor& m : part.monitors) {
    m.counter = 0;
    m.countdown = MotionMonitor::kCountdown;
  }
}
}  // namespace

// void ArticulatedPart::Sleep(ArticulatedPart* part): the body sleeps, its
// links are re-filed and its velocities cleared.
void ArticulatedPartSleep(Guest& g, u32 record) {
  const u32 body = g.At(Ptr<ArticulatedPart>(record)).body;
  SetFlags(g, body, Flags(g, body) | BodyFlags::kAsleep);
  g.Call(routine::SyncPairLinkLists, body);
  for (u32 l = 0; l < 8; ++l) SetLane(g, body + offsetof(CollisionBody, velocity), l, 0.0f);
}
GUEST_FUNCTION(0x820CD6E8, ArticulatedPartSleep);

// void ArticulatedPart::Wake(ArticulatedPart* part, u8 reset): only the first
// wake of a body marks its region dirty; a wake without reset costs each
// monitor one counter step once per monitor update.
void ArticulatedPartWake(Guest& g, u32 record, u8 reset) {
  const u32 body = g.At(Ptr<ArticulatedPart>(record)).body;
  SetFlags(g, body, Flags(g, body) & ~BodyFlags::kAsleep);
  if ((Flags(g, body) & BodyFlags::kRegistered) == 0) g.Call(routine::MarkBodyRegionDirty, body);
  SetFlags(g, body, Flags(g, body) | BodyFlags::kRegistered);
  g.Call(routine::SyncPairLinkLists, body);
  ArticulatedPart& part = g.At(Ptr<ArticulatedPart>(record));
  if (reset != 0) {
    ResetMonitors(part);
  } else if (part.woken == 0) {
    for (MotionMonitor& m : part.monitors) m.counter = m.counter > 0 ? m.counter - 1 : 0;
  }
  part.woken = 1;
}
GUEST_FUNCTION(0x820CD7C8, ArticulatedPartWake);

// void ArticulatedPart::UpdateMonitors(ArticulatedPart* part).
void ArticulatedPartUpdateMonitors(Guest& g, u32 record) {
  const u32 body = g.At(Ptr<ArticulatedPart>(record)).body;
  if ((Flags(g, body) & BodyFlags::kHoldMonitors) != 0) {
    ResetMonitors(g.At(Ptr<ArticulatedPart>(record)));
  } else {
    for (u32 k = 0; k < 2; ++k) {
      g.Call(routine::MotionMonitorUpdate, record + offsetof(ArticulatedPart, monitors) + k * sizeof(MotionMonitor),
             body + offsetof(CollisionBody, position), body + offsetof(CollisionBody, velocity));
    }
  }
  g.At(Ptr<ArticulatedPart>(record)).woken = 0;
}
GUEST_FUNCTION(0x820CD740, ArticulatedPartUpdateMonitors);

// void UpdateBodyBounds(CollisionBody* body, u32 tight): the shape's bounds,
// widened by a margin and swept along the velocity unless tight. A body
// without a shape keeps the bounds it has (the flags still change).
void UpdateBodyBounds(Guest& g, u32 body, u32 tight) {
  const u32 shape = g.At(Ptr<CollisionBody>(body)).shape;
  if (shape == 0) {
    GUEST_LOG_ONCE(kWarning, "corvale: a body without a shape keeps its bounds");
    return;
  }
  const u32 box = body + offsetof(CollisionBody, bounds_min), box_max = body + offsetof(CollisionBody, bounds_max);
  const u32 flags = Flags(g, body);
  const bool is_tight = tight != 0 || (flags & (BodyFlags::kMovable | BodyFlags::kAsleep)) == (BodyFlags::kMovable | BodyFlags::kAsleep);
  SetFlags(g, body, is_tight ? flags | BodyFlags::kTightBounds : flags & ~BodyFlags::kTightBounds);
  g.CallVirtual(shape, BodyFlags::kBoundsSlot, box, body);
  if (is_tight) return;
  const float margin = Title(g, (Flags(g, body) & BodyFlags::kMovable) != 0 ? constant::kMovableMargin : constant::kOtherMargin);
  for (u32 l = 0; l < 3; ++l) {
    SetLane(g, box, l, Lane(g, box, l) - margin);
    SetLane(g, box_max, l, Lane(g, box_max, l) + margin);
  }
  GuestFrame frame(g, 48);
  const u32 direction = frame.Locals(), shifted = direction + 16;
  for (u32 l = 0; l < 4; ++l) SetLane(g, direction, l, Lane(g, body + offsetof(CollisionBody, velocity), l));
  const float speed = g.Call(guest::math::routine::Vec3Normalize, direction);
  float s = Title(g, constant::kSweepTime) * speed;
  const float cap = Title(g, constant::kSweepCap);
  if (!(s < cap)) s = cap;
  for (u32 l = 0; l < 4; ++l) {
    const float step = s * Lane(g, direction, l);
    SetLane(g, shifted, l, Lane(g, box, l) + step);
    SetLane(g, shifted + 16, l, Lane(g, box_max, l) + step);
  }
  g.Call(guest::math::routine::BoxUnion, box, shifted);
}
GUEST_FUNCTION(0x820CD3E0, UpdateBodyBounds);

}  // namespace corvale::guest::world
