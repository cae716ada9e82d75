#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "guest/kit/testing/guest_environment.h"

// Shared pieces of the fuzz targets over class and record loads: the fuzz
// input as a file opened as a stream slot, and objects with a guard after
// them that a load must not touch.
namespace corvale::guest::core::testing {

using guest::testing::GuestEnvironment;

// Writes `data` as game:/data/f.bin in a fresh folder mounted on a kernel over
// the environment's memory, opens it as a stream slot and runs `use` with it.
void WithFuzzFile(GuestEnvironment& env, const uint8_t* data, size_t size, const std::string& tag,
                  const std::function<void(u32 slot)>& use);

// Managed objects of `room` zeroed bytes with a guard after them, their
// table's slots all doing nothing.
class GuardedObjects {
 public:
  GuardedObjects(GuestEnvironment& env, u32 room) : env_(env), room_(room) {}
  u32 New();
  // Traps when a byte past `size` or in the guard changed.
  void Check(u32 object, u32 size) const;
  u32 room() const { return room_; }

 private:
  static constexpr u32 kGuard = 64;
  GuestEnvironment& env_;
  u32 room_;
  u32 vtable_ = 0;
};

// Scratch blocks between `guard` bytes of 0xAB on either side: a reader that
// writes outside the block it was given changes a guard.
class GuardedBlocks {
 public:
  GuardedBlocks(GuestEnvironment& env, u32 guard) : env_(env), guard_(guard) {}
  u32 New(u32 size);
  // Traps when a guard byte around the block changed.
  void Check(u32 block, u32 size) const;

 private:
  GuestEnvironment& env_;
  u32 guard_;
};

}  // namespace corvale::guest::core::testing
