#pragma once
// A collision world in guest memory: the kind-entry table at its global with
// its pair-link lists, bodies whose shapes answer the bounds query from the
// test, and each title constant the collision routines read set to its own
// value.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <map>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/world/collision_bodies.h"
#include "guest/world/routines.h"

namespace corvale::guest::world::testing {

// The constants by address, each with a value of its own.
struct TitleValue {
  u32 address;
  float value;
};
inline constexpr TitleValue kTitleValues[] = {
    {0x82000A0C, 0.0f},     // zero
    {0x82000A08, 0.5f},     // half, sweep time factor
    {0x82000A10, 1.0f},     // one
    {0x8200213C, 0.375f},   // monitor low speed
    {0x82002334, 3.25f},    // monitor high speed, region merge ratio limit
    {0x82003A84, 0.8125f},  // monitor outside factor
    {0x82002404, 0.0625f},  // monitor inside factor
    {0x82001A34, 1.75f},    // monitor radius, margin of movable bodies
    {0x82002944, 0.4375f},  // margin of other bodies
    {0x820019A8, 2.125f},   // sweep length cap
    {0x8200294C, 0.15625f}, // region margin
    {0x820019CC, 1.0e30f},  // large start value
    {0x820023FC, 1.0e-6f},  // ratio threshold
    {0x82001D08, 6.5f},     // waste limit when full
    {0x82004138, 0.6875f},  // extent factor
    {0x82001A38, 0.09375f}, // carry-over distance
};

class CollisionBodyTest : public guest::testing::GuestTest {
 protected:
  static constexpr u32 kTableSize = 0x18650;

  CollisionBodyTest() {
    for (const TitleValue& t : kTitleValues) env.PutTitle<float>(t.address, t.value);
    table = env.Alloc(kTableSize);
    lists = env.Alloc(sizeof(PairLinkLists));
    g.Write<u32>(guest::core::title::kGlobalContext, table);
    World().pair_links = lists;
    World().enabled = 1;
    World().dirty.flush_index = -1;
    shape_vtable = env.Alloc(4 * 40);
    g.Write<u32>(shape_vtable + 4 * BodyFlags::kBoundsSlot, bounds.address());
    bounds.Does([this](PPCContext& c, u8*) {
      const u32 shape = c.r3.u32, box = c.r4.u32;
      const auto it = shape_boxes.find(shape);
      if (it == shape_boxes.end()) return;
      // The shape's box moved by the transform's translation (+48).
      for (u32 l = 0; l < 4; ++l) {
        const float t = l < 3 ? g.Read<float>(c.r5.u32 + 48 + 4 * l) : 0.0f;
        g.Write<float>(box + 4 * l, it->second[l] + t);
        g.Write<float>(box + 16 + 4 * l, it->second[4 + l] + t);
      }
    });
  }

  KindEntryTable& World() { return g.At(Ptr<KindEntryTable>(table)); }
  float Title(u32 address) { return g.Read<float>(address); }

  // A body with a shape whose local box is given (min x, y, z, w, max x, y, z, w).
  u32 Shape(const std::array<float, 8>& box) {
    const u32 shape = env.Alloc(160);
    g.Write<u32>(shape, shape_vtable);
    shape_boxes[shape] = box;
    return shape;
  }
  u32 Body(u32 flags = 0, u32 shape = 0) {
    const u32 body = env.Alloc(sizeof(CollisionBody));
    g.At(Ptr<CollisionBody>(body)).flags = flags;
    g.At(Ptr<CollisionBody>(body)).shape = shape;
    return body;
  }
  void SetVector(u32 at, float x, float y, float z, float w = 0.0f) {
    g.Write<float>(at, x);
    g.Write<float>(at + 4, y);
    g.Write<float>(at + 8, z);
    g.Write<float>(at + 12, w);
  }
  std::array<float, 4> Vector(u32 at) {
    return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)};
  }

  u32 table = 0, lists = 0, shape_vtable = 0;
  std::map<u32, std::array<float, 8>> shape_boxes;
  guest::testing::FakeFunction& bounds = env.AddFake("shape bounds");
};

}  // namespace corvale::guest::world::testing
