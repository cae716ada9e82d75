#pragma once

#include <cstring>
#include <string>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/world/animation.h"
#include "guest/world/tests/world_fixture.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::world::testing {

// Guest memory with the title's 0.0, 1.0 and rounding constants, a bit
// stream over a buffer, and world objects.
class AnimationTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    buffer = env.Alloc(kBufferBytes);
    Reset(kBufferBytes);
  }
  // An empty stream of `capacity` bytes over the buffer.
  void Reset(s32 capacity) {
    std::memset(&g[stream], 0, sizeof(core::BitStream));
    g[stream].buffer = buffer;
    g[stream].capacity = capacity;
  }
  // Back to the start for reading what was written, with the capacity cut
  // to `capacity` bytes when given.
  void Rewind(s32 capacity = -1) {
    g[stream].cursor = 0;
    if (capacity >= 0) g[stream].capacity = capacity;
  }
  s32 Cursor() const { return g[stream].cursor; }
  std::string Bits(s32 from, s32 to) const {
    std::string out;
    for (s32 k = from; k < to; ++k) out += ((g.Read<u8>(buffer + (k >> 3)) >> (k & 7)) & 1) ? '1' : '0';
    return out;
  }
  // `size` bytes of zeroed guest memory.
  u32 Zeroed(u32 size) {
    const u32 r = env.Alloc(size);
    std::memset(base + r, 0, size);
    return r;
  }
  // A counted array of `count` elements of `size` bytes, zeroed.
  u32 Array(u32 count, u32 size, u32 count_word) {
    const u32 block = env.Alloc(16 + count * size);
    std::memset(base + block, 0, 16 + count * size);
    g.Write<u32>(block + 12, count_word);
    return block + 16;
  }
  u32 Array(u32 count, u32 size) { return Array(count, size, count); }

  static constexpr s32 kBufferBytes = 2048;
  Ptr<core::BitStream> stream{env.Alloc(sizeof(core::BitStream))};
  u32 buffer = 0;
  WorldObjects objects{env};
};

}  // namespace corvale::guest::world::testing
