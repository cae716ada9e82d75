// The physics world's passes over its entity ring and the grouping of
// touching entities into resting groups.
#include <cstdint>
#include <vector>

#include "guest/objects/objects_internal.h"
#include "guest/objects/physics/physics_internal.h"
#include "guest/objects/routines.h"
#include "guest/core/ring.h"

namespace corvale::guest::objects::physics {

namespace {

// Calls `visit` on every entity of the world's ring, from the head until the
// next link leads back to the head (read again after every visit).
// At most `limit` entities are visited.
template <class Visit>
void WalkRing(Guest& g, u32 world, Visit visit, size_t limit = SIZE_MAX) {
  size_t visited = 0;
  core::RingWalk(g, world + static_cast<u32>(offsetof(PhysicsWorld, entities)), core::NextLinkAt<PhysicsEntityField::kNext>{}, [&](u32 entity) {
    visit(entity);
    return ++visited < limit;
  });
}

}  // namespace

void PhysicsWorld::StepEntitiesA(Guest& g, u32 world, u32 pool, float step) {
  WalkRing(g, world, [&](u32 e) { g.CallVirtual(e, PhysicsEntitySlot::kStepA, pool, step); });
}
GUEST_FUNCTION(0x820A7428, PhysicsWorld::StepEntitiesA);

void PhysicsWorld::StepEntitiesC(Guest& g, u32 world, float step) {
  WalkRing(g, world, [&](u32 e) { g.CallVirtual(e, PhysicsEntitySlot::kStepC, step); });
}
GUEST_FUNCTION(0x820A7488, PhysicsWorld::StepEntitiesC);

void PhysicsWorld::StepEntitiesB(Guest& g, u32 world, u32 pool, float step) {
  WalkRing(g, world, [&](u32 e) { g.CallVirtual(e, PhysicsEntitySlot::kStepB, pool, step); });
}
GUEST_FUNCTION(0x820A74F8, PhysicsWorld::StepEntitiesB);

void PhysicsWorld::StepEntitiesD(Guest& g, u32 world, float step) {
  WalkRing(g, world, [&](u32 e) { g.CallVirtual(e, PhysicsEntitySlot::kStepD, step); });
}
GUEST_FUNCTION(0x820A7230, PhysicsWorld::StepEntitiesD);

void PhysicsWorld::StepEntitiesE(Guest& g, u32 world, float step) {
  WalkRing(g, world, [&](u32 e) { g.CallVirtual(e, PhysicsEntitySlot::kStepE, step); });
}
GUEST_FUNCTION(0x820A73B8, PhysicsWorld::StepEntitiesE);

void PhysicsWorld::StepEntitiesF(Guest& g, u32 world, float step) {
  WalkRing(g, world, [&](u32 e) {
    g.CallVirtual(e, PhysicsEntitySlot::kStepF1);
    g.CallVirtual(e, PhysicsEntitySlot::kStepF2, step);
  });
}
GUEST_FUNCTION(0x820A7330, PhysicsWorld::StepEntitiesF);

void PhysicsWorld::StepEntitiesG(Guest& g, u32 world, float step) {
  WalkRing(g, world, [&](u32 e) {
    g.CallVirtual(e, PhysicsEntitySlot::kStepG1, step, float{g.At<PhysicsWorld>(world).parameter});
    g.CallVirtual(e, PhysicsEntitySlot::kStepG2, step);
  });
}
GUEST_FUNCTION(0x820A72A0, PhysicsWorld::StepEntitiesG);

namespace {

bool Grouped(Guest& g, u32 entity) {
  return (g.Read<u16>(entity + PhysicsEntityField::kFlags) & PhysicsEntityField::kGrouped) != 0;
}
bool Moves(Guest& g, u32 body) { return (g.Read<u32>(body + offsetof(RigidBody, flags)) & RigidBodyFlag::kMoves) != 0; }

// One entity whose parts and contacts are being walked.
struct GroupFrame {
  u32 entity;
  s32 part;     // the part whose body is walked
  u32 body;     // 0 between parts
  u32 head;     // the body's contact ring
  u32 contact;  // the next contact to look at
};

}  // namespace

// Depth first as the title's recursion, on an explicit stack. The group
// array holds 1024 entities: a larger group is still walked to its end (so
// that all its entities are marked) but stops growing and has its rest flag
// cleared, so that it is not notified.
void PhysicsWorld::CollectGroup(Guest& g, u32, u32 first, u32 count_at, u32 group, u32 rest_at) {
  std::vector<GroupFrame> stack;
  bool overflowed = false;
  const auto enter = [&](u32 entity) {
    g.Write<u16>(entity + PhysicsEntityField::kFlags,
                 g.Read<u16>(entity + PhysicsEntityField::kFlags) | PhysicsEntityField::kGrouped);
    const s32 count = g.Read<s32>(count_at);
    if (count >= 0 && count < static_cast<s32>(kGroupCapacity)) {
      g.Write<u32>(group + 4 * static_cast<u32>(count), entity);
      g.Write<s32>(count_at, count + 1);
    } else if (!overflowed) {
      overflowed = true;
      g.Write<u8>(rest_at, 0);
      QEL_LOG(g_objects_log, qel::log::kWarning,
              "guest.objects: a group of touching physics entities passes {} entities; it is not notified",
              kGroupCapacity);
    }
    stack.push_back({entity, -1, 0, 0, 0});
  };
  enter(first);
  while (!stack.empty()) {
    GroupFrame& f = stack.back();
    if (f.body == 0) {
      f.part += 1;
      if (f.part >= g.CallVirtual<s32>(f.entity, PhysicsEntitySlot::kPartCount)) {
        stack.pop_back();
        continue;
      }
      const u32 part = g.CallVirtual<u32>(f.entity, PhysicsEntitySlot::kPart, static_cast<u32>(f.part));
      const u32 body = g.Read<u32>(part + offsetof(EntityPart, body));
      if (!Moves(g, body)) continue;
      const u32 flags = g.Read<u32>(body + offsetof(RigidBody, flags));
      if ((flags & RigidBodyFlag::kRestExempt) == 0 &&
          ((flags & RigidBodyFlag::kAwake) != 0 ||
           g.Read<s32>(part + offsetof(EntityPart, rest_counter)) < g.Read<s32>(part + offsetof(EntityPart, rest_threshold)))) {
        g.Write<u8>(rest_at, 0);
      }
      f.head = g.Read<u32>(body + offsetof(RigidBody, contacts));
      f.contact = f.head;
      f.body = f.head == 0 ? 0 : body;
      continue;
    }
    const u32 contact = f.contact, body = f.body;
    const u32 first_body = g.At<BodyContact>(contact).first_body;
    const u32 next = BodyContactLinks{body}.Next(g, contact);
    // A broken ring (a 0 link) ends the walk as its head would.
    if (next == f.head || next == 0) {
      f.body = 0;
    } else {
      f.contact = next;
    }
    if (g.At<BodyContact>(contact).first_count == 0) continue;
    u32 other = 0;
    if (first_body != body && Moves(g, first_body)) {
      other = first_body;
    } else {
      const u32 second = g.At<BodyContact>(contact).second_body;
      if (second != 0 && second != body && Moves(g, second)) other = second;
    }
    if (other == 0) continue;
    const u32 entity = g.Read<u32>(other + offsetof(RigidBody, entity));
    if (entity != 0 && !Grouped(g, entity)) enter(entity);  // f may dangle from here on
  }
}
GUEST_FUNCTION(0x820A7558, PhysicsWorld::CollectGroup);

void PhysicsWorld::NotifyRestingGroups(Guest& g, u32 world) {
  std::vector<u32> entities;
  WalkRing(g, world, [&](u32 e) { entities.push_back(e); }, kGroupCapacity);
  GuestFrame frame(g, 4 * kGroupCapacity + 16);
  const u32 group = frame.Locals(), count_at = group + 4 * kGroupCapacity, rest_at = count_at + 4;
  for (const u32 entity : entities) {
    if (Grouped(g, entity)) continue;
    g.Write<u8>(rest_at, 1);
    g.Write<s32>(count_at, 0);
    g.Call(guest::objects::routine::PhysicsWorldCollectGroup, world, entity, count_at, group, rest_at);
    if (g.Read<u8>(rest_at) != 1) continue;
    const s32 count = g.Read<s32>(count_at);
    for (s32 i = 0; i < count; ++i) {
      g.CallVirtual(g.Read<u32>(group + 4 * static_cast<u32>(i)), PhysicsEntitySlot::kRest, 1u, 1u);
    }
  }
}
GUEST_FUNCTION(0x820A76E8, PhysicsWorld::NotifyRestingGroups);

}  // namespace corvale::guest::objects::physics
