#pragma once
// An articulated body in guest memory whose virtual slots are recording host
// fakes: its parts are a host list that slots 44, 55 and 56 answer from.
#include <array>
#include <bit>
#include <vector>

#include "guest/math/tests/math_title_data.h"
#include "guest/world/articulated_body.h"
#include "guest/world/tests/collision_body_fixture.h"
#include "guest/world/tests/model_joints.h"

namespace corvale::guest::world::testing {

using V = std::array<float, 4>;
inline u32 Bits(float f) { return std::bit_cast<u32>(f); }

class ArticulatedBodyTest : public CollisionBodyTest {
 protected:
  static constexpr u32 kId = 0x51;

  ArticulatedBodyTest() {
    // The math library's constants and lane controls (0x820019E0 selects
    // (y, z, x), 0x820019D0 (z, x, y)), then the collision constants again.
    math::testing::PutMathTitleData(env);
    for (const TitleValue& t : kTitleValues) env.PutTitle<float>(t.address, t.value);
    vtable = env.Alloc(4 * 64);
    self = env.Alloc(sizeof(ArticulatedBody));
    g.Write<u32>(self, vtable);
    A().id = kId;
    model = env.Alloc(sizeof(ArticulatedModel));
    A().model = model;
    settings = env.Alloc(64);
    A().settings = settings;
    Slot(ArticulatedBody::kPartCountSlot, count).Does([this](PPCContext& c, u8*) { c.r3.u64 = parts.size(); });
    for (auto [slot, fake] : {std::pair{ArticulatedBody::kUpdatePartSlot, &update_part},
                              std::pair{ArticulatedBody::kQueryPartSlot, &query_part}}) {
      Slot(slot, *fake).Does([this](PPCContext& c, u8*) {
        const u32 i = c.r4.u32;
        c.r3.u64 = i < parts.size() ? parts[i] : 0;
      });
    }
    Slot(ArticulatedBody::kWakeSlot, wake);
  }

  ArticulatedBody& A() { return g.At(Ptr<ArticulatedBody>(self)); }
  guest::testing::FakeFunction& Slot(u32 slot, guest::testing::FakeFunction& fake) {
    g.Write<u32>(vtable + 4 * slot, fake.address());
    return fake;
  }

  // A part with a body (flags, shape) owned by `owner`; added to the list.
  u32 Part(u32 body, u32 owner = kId) {
    const u32 part = env.Alloc(ArticulatedPart::kSize + 8);
    g.At(Ptr<ArticulatedPart>(part)).body = body;
    g.At(Ptr<ArticulatedPart>(part)).owner_id = owner;
    parts.push_back(part);
    return part;
  }
  // A plain shape record (no slots) large enough for the part fields.
  u32 PlainShape() {
    const u32 shape = env.Alloc(256);
    g.Write<u32>(shape, shape_vtable);
    return shape;
  }

  // Puts `object` in slot `slot` of the handle table; answers its handle.
  u32 Live(u32 object, u32 slot) {
    const u32 handle = 0x10000 | slot;
    g.Write<u32>(object + 68, handle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * slot, object);
    return handle;
  }

  // A live skeleton owner of `size` bytes named by the record at +240 of
  // `holder` (through handle slot `slot`).
  u32 SkeletonOwner(u32 holder, u32 slot, u32 size = 448) {
    const u32 record = env.Alloc(96), owner = env.Alloc(size);
    g.Write<u32>(holder + 240, record);
    g.Write<u32>(record + 92, Live(owner, slot));
    return owner;
  }

  u32 vtable = 0, self = 0, model = 0, settings = 0;
  std::vector<u32> parts;
  guest::testing::FakeFunction& count = env.AddFake("part count");
  guest::testing::FakeFunction& update_part = env.AddFake("update part");
  guest::testing::FakeFunction& query_part = env.AddFake("query part");
  guest::testing::FakeFunction& wake = env.AddFake("wake");
};

}  // namespace corvale::guest::world::testing
