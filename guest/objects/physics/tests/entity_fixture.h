#pragma once

#include <map>
#include <string>
#include <vector>

#include "guest/objects/physics/tests/physics_fixture.h"

namespace corvale::guest::objects::physics::testing {

// Entities with one shared table of recording fakes: slot 44 answers the
// count at +100 and slots 55 and 56 the part at +104 + 4 index.
class EntityTest : public PhysicsTest {
 protected:
  static constexpr u32 kCount = 100, kParts = 104;
  static constexpr u32 kStepSlots[] = {45, 47, 51, 52, 53, 54, 62, 65, 78, 42, 61};

  void SetUp() override {
    PhysicsTest::SetUp();
    table = env.Alloc(4 * 80);
    for (u32 slot : kStepSlots) {
      slots[slot] = &env.AddFake("slot " + std::to_string(slot));
      g.Write<u32>(table + 4 * slot, slots[slot]->address());
    }
    auto& count = env.AddFake("part count").Does([](PPCContext& ctx, u8* base) {
      ctx.r3.u64 = Guest(ctx, base).Read<u32>(ctx.r3.u32 + kCount);
    });
    auto& part = env.AddFake("part").Does([](PPCContext& ctx, u8* base) {
      ctx.r3.u64 = Guest(ctx, base).Read<u32>(ctx.r3.u32 + kParts + 4 * ctx.r4.u32);
    });
    g.Write<u32>(table + 4 * 44, count.address());
    g.Write<u32>(table + 4 * 55, part.address());
    g.Write<u32>(table + 4 * 56, part.address());
  }

  u32 table = 0;
  std::map<u32, guest::testing::FakeFunction*> slots;
  u32 world = env.Alloc(64);

  // A ring of n entities in the world; each has the given number of parts.
  std::vector<u32> Ring(u32 n) {
    std::vector<u32> entities;
    for (u32 i = 0; i < n; ++i) {
      entities.push_back(env.Alloc(1912));
      g.Write<u32>(entities.back(), table);
    }
    for (u32 i = 0; i < n; ++i) g.Write<u32>(entities[i] + 1868, entities[(i + 1) % n]);
    g.Write<u32>(world + 12, n == 0 ? 0 : entities[0]);
    return entities;
  }
  // A part with a body of the given flags on the entity.
  u32 AddBody(u32 entity, u32 flags, s32 counter = 5, s32 threshold = 5) {
    const u32 n = g.Read<u32>(entity + kCount), part = env.Alloc(192), body = env.Alloc(272);
    g.Write<u32>(entity + kParts + 4 * n, part);
    g.Write<u32>(entity + kCount, n + 1);
    g.Write<u32>(part + 36, body);
    g.Write<s32>(part + 96, threshold);
    g.Write<s32>(part + 100, counter);
    g.Write<u32>(body + 244, entity);
    g.Write<u32>(body + 248, flags);
    return body;
  }
  // A contact between two bodies, put at the head of both their rings.
  u32 Contact(u32 a, u32 b, u16 points = 1) {
    const u32 c = env.Alloc(96);
    g.Write<u32>(c + 16, a);
    g.Write<u32>(c + 20, b);
    g.Write<u16>(c + 66, points);
    Link(a, c, 40);
    if (b != 0) Link(b, c, 48);
    return c;
  }
  void Link(u32 body, u32 c, u32 next_field) {
    const u32 head = g.Read<u32>(body + 256);
    if (head == 0) {
      g.Write<u32>(c + next_field, c);
    } else {
      // Insert after the head: c takes the head's successor.
      const u32 head_next_field = g.Read<u32>(head + 16) == body ? 40 : 48;
      g.Write<u32>(c + next_field, g.Read<u32>(head + head_next_field));
      g.Write<u32>(head + head_next_field, c);
      return;
    }
    g.Write<u32>(body + 256, c);
  }
  std::vector<u32> Notified() {
    std::vector<u32> out;
    for (const auto& call : slots[42]->calls()) {
      EXPECT_EQ(call.r[1], 1u);
      EXPECT_EQ(call.r[2], 1u);
      out.push_back(static_cast<u32>(call.r[0]));
    }
    return out;
  }
};

}  // namespace corvale::guest::objects::physics::testing
