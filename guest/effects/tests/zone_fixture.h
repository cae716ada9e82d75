#pragma once

#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_environment.h"

// Handle-registered test objects and counted arrays for the portal zone
// tests: an object in the next handle slot, its handle and a stale one, and
// counted arrays of words and bytes in scratch memory.
namespace corvale::guest::effects::testing {

class ZoneObjects {
 public:
  explicit ZoneObjects(guest::testing::GuestEnvironment& env, u32 first_slot) : env_(env), next_(first_slot) {}

  u32 Live(u32 size = 320) {
    const u32 object = env_.Alloc(size);
    env_.g().Write<u32>(object + 68, 0x10000 | next_ | (0x5A << 17));
    env_.g().Write<u32>(core::title::kHandleTable + 4 * next_, object);
    ++next_;
    return object;
  }
  u32 HandleOf(u32 object) const { return env_.g().Read<u32>(object + 68); }
  u32 Stale(u32 object) const { return HandleOf(object) ^ (1u << 20); }
  u32 Array(const std::vector<u32>& words) {
    const u32 block = env_.Alloc(8 + 4 * static_cast<u32>(words.size()));
    env_.g().Write<u32>(block, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) env_.g().Write<u32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
    return block + 4;
  }
  u32 Bytes(const std::vector<u8>& bytes) {
    const u32 block = env_.Alloc(8 + static_cast<u32>(bytes.size()));
    env_.g().Write<u32>(block, static_cast<u32>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) env_.g().Write<u8>(block + 4 + static_cast<u32>(i), bytes[i]);
    return block + 4;
  }

 private:
  guest::testing::GuestEnvironment& env_;
  u32 next_;
};

}  // namespace corvale::guest::effects::testing
