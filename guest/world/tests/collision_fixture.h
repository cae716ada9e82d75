#pragma once
// A guest fixture for the collision routines: shape records, contact lists
// and vectors in guest memory.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/world/collision_shapes.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::world::testing {

using namespace collision;  // NOLINT
using V4 = std::array<float, 4>;

class CollisionTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kBoxEmptyMin, 1.0e30f);
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kSignMask + 4 * i, 0x80000000u);
  }

  // The library's title data (normalise and friends) and the title's
  // cross-product controls, (y, z, x) and (z, x, y).
  void PutLibraryTitleData() {
    math::testing::PutMathTitleData(env);
    const u32 yzx[4] = {1, 2, 0, 3}, zxy[4] = {2, 0, 1, 3};
    for (u32 lane = 0; lane < 4; ++lane) {
      for (u32 byte = 0; byte < 4; ++byte) {
        env.PutTitle<u8>(guest::core::title::kRotateYzx + 4 * lane + byte, u8(4 * yzx[lane] + byte));
        env.PutTitle<u8>(guest::core::title::kRotateZxy + 4 * lane + byte, u8(4 * zxy[lane] + byte));
      }
    }
  }

  void PutVec(u32 at, const V4& v) {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
  }
  V4 GetVec(u32 at) {
    V4 v;
    for (u32 i = 0; i < 4; ++i) v[i] = g.Read<float>(at + 4 * i);
    return v;
  }
  // A frame: identity axes at a position.
  u32 Frame(V4 position = {0, 0, 0, 1}) {
    const u32 frame = env.Alloc(64);
    PutVec(frame, {1, 0, 0, 0});
    PutVec(frame + 16, {0, 1, 0, 0});
    PutVec(frame + 32, {0, 0, 1, 0});
    PutVec(frame + 48, position);
    return frame;
  }
  u32 List() { return env.Alloc(sizeof(ContactList)); }
  u32 Contact(u32 list, u32 i) { return list + offsetof(ContactList, contacts) + sizeof(ListedContact) * i; }
  // Appends a contact whose normal is `normal` to a list.
  void AddContact(u32 list, const V4& normal) {
    const u32 count = g.Read<u32>(list + offsetof(ContactList, count));
    PutVec(Contact(list, count), normal);
    g.Write<u32>(list + offsetof(ContactList, count), count + 1);
  }
  // An object whose virtual table holds the given entries at their slots
  // (the other slots 0).
  u32 ObjectWithSlots(const std::vector<std::pair<u32, u32>>& slots, u32 size = 288) {
    const u32 vtable = next_vtable_;
    next_vtable_ += 0x100;
    for (u32 slot = 0; slot < 40; ++slot) env.PutTitle<u32>(vtable + 4 * slot, 0);
    for (const auto& [slot, address] : slots) env.PutTitle<u32>(vtable + 4 * slot, address);
    const u32 object = env.Alloc(size);
    g.Write<u32>(object, vtable);
    return object;
  }
  // A counted array of `count` words: the header word holds the count.
  u32 CountedWords(u32 count) {
    const u32 block = env.Alloc(16 + 4 * count);
    g.Write<u32>(block + 12, count);
    return block + 16;
  }

  u32 next_vtable_ = 0x82007000;
};

inline void ExpectNear(const V4& actual, const V4& expected, float tolerance = 1e-5f) {
  for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "lane " << i;
}

}  // namespace corvale::guest::world::testing
