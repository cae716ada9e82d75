#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "guest/kit/classes.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::testing {

// Base of the class-row tests: fakes made once per address that answer or
// journal "ADDRESS r3 r4 ..." into one journal, type descriptors with given
// flags and extra words, and creating heaps whose arena answers a block.
class ClassRowTest : public GuestTest {
 protected:
  static std::string Hex(u32 v) {
    char text[12];
    std::snprintf(text, sizeof(text), "%08X", v);
    return text;
  }
  static std::string Line(u32 at, const std::vector<u32>& args) {
    std::string line = Hex(at);
    for (u32 a : args) line += " " + Hex(a);
    return line;
  }
  // The fake at an address, made once per test: the fixture has room for 64.
  FakeFunction& F(u32 at) {
    auto [it, made] = fakes.try_emplace(at, nullptr);
    if (made) it->second = &env.FakeAt(at);
    return *it->second;
  }
  FakeFunction& Answer(u32 at, u32 value) {
    return F(at).Does([value](PPCContext& c, u8*) { c.r3.u64 = value; });
  }
  // Journals its first `args` registers, then answers `result` (r3 left
  // alone when none is given).
  FakeFunction& Track(u32 at, unsigned args, std::optional<u32> result = std::nullopt) {
    return F(at).Does([this, at, args, result](PPCContext& c, u8*) {
      std::string line = Hex(at);
      for (unsigned i = 0; i < args; ++i) line += " " + Hex(c.Gpr(3 + i).u32);
      journal.push_back(line);
      if (result) c.r3.u64 = *result;
    });
  }
  // A type descriptor with the given flags and extra words.
  u32 Descriptor(u32 flags, u32 word_a = 0, u32 word_b = 0) {
    const u32 d = env.Alloc(kDescriptorSize);
    g.Write<u32>(d + classes::kTypeFlagsOffset, flags);
    g.Write<u32>(d + classes::kTypeWordA, word_a);
    g.Write<u32>(d + classes::kTypeWordB, word_b);
    return d;
  }
  // A creating heap whose arena answers `block` from slot 4 (journalled at
  // kArenaAlloc); `arena` is the arena of the last heap made.
  u32 Heap(u32 block) {
    const u32 heap = env.Alloc(64);
    arena = env.Alloc(16);
    const u32 table = env.Alloc(32);
    g.Write<u32>(heap + classes::kHeapArenaOffset, arena);
    g.Write<u32>(arena, table);
    g.Write<u32>(table + 4 * classes::kArenaAllocSlot, Track(kArenaAlloc, 5, block).address());
    return heap;
  }

  static constexpr u32 kDescriptorSize = 44;
  static constexpr u32 kArenaAlloc = 0x82380000;  // the fake arena's Alloc
  std::vector<std::string> journal;
  std::map<u32, FakeFunction*> fakes;
  u32 arena = 0;
};

}  // namespace corvale::guest::testing
