#pragma once

// Loads of objects whose members are faked: objects filled with a known word
// (so an untouched member shows), embedded leaf records that load their own
// chunk, and fakes that note their calls in the leaf log.
#include <string>

#include <fmt/format.h>

#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::testing {

inline constexpr u32 kMemberFill = 0xEEEEEEEE;

class MemberLoadTest : public ScriptLoadTest {
 protected:
  // An object of `size` bytes in the test heap, every word kMemberFill.
  u32 NewObject(u32 size = 256) {
    const u32 object = world.Alloc(world.ArenaOf(heap), size);
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(object + b, kMemberFill);
    return object;
  }
  // A leaf record embedded at `at`, its value word 0.
  void Embed(u32 at) {
    g.Write<u32>(at, kLeafVtable);
    g.Write<u32>(at + kLeafValue, 0);
  }
  // A fake at `address` that notes its name and its first `args` arguments
  // (in hexadecimal) and answers `result`.
  void Note(u32 address, const std::string& name, unsigned args, u32 result = 1) {
    env.FakeAt(address, name).Does([this, name, args, result](PPCContext& c, u8*) {
      std::string line = name;
      for (unsigned i = 0; i < args; ++i) line += " " + fmt::format("{:X}", c.Gpr(3 + i).u32);
      log.events.push_back(line);
      c.r3.u64 = result;
    });
  }
  static std::string Hex(u32 v) { return fmt::format("{:X}", v); }
};

}  // namespace corvale::guest::script::testing
