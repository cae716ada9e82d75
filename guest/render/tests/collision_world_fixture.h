#pragma once
// Helpers of the collision world tests: vectors, counted arrays, objects
// with a table of fakes, and the title data the pair code reads.
#include <initializer_list>
#include <utility>

#include "guest/kit/testing/guest_test.h"
#include "guest/render/collision_world.h"
#include "guest/render/tests/collision_fixture.h"
#include "guest/core/title_data.h"

namespace corvale::guest::render::collision::testing {

inline void PutVec(Guest& g, u32 at, float x, float y, float z, float w = 0.0f) {
  const float v[4] = {x, y, z, w};
  for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
}

inline float F(Guest& g, u32 at) { return g.Read<float>(at); }

// A counted array of `count` elements of `element` bytes (zeroed).
inline u32 CountedArray(guest::testing::GuestEnvironment& env, u32 count, u32 element) {
  const u32 block = env.Alloc(16 + count * element + 16);
  env.g().Write<u32>(block + 12, count);
  return block + 16;
}

// An object of `size` bytes whose table holds the given fakes at their slots.
inline u32 ObjectWithSlots(guest::testing::GuestEnvironment& env, u32 size,
                           std::initializer_list<std::pair<u32, u32>> slots) {
  const u32 vtable = env.Alloc(4 * 64);
  for (const auto& [slot, address] : slots) env.g().Write<u32>(vtable + 4 * slot, address);
  const u32 object = env.Alloc(size);
  env.g().Write<u32>(object, vtable);
  return object;
}

}  // namespace corvale::guest::render::collision::testing
