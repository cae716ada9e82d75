#pragma once

// Loads of objects whose members are faked: objects filled with a known word
// (so an untouched member shows), embedded leaf records that load their own
// chunk, and fakes that note their calls in the leaf log.
#include <map>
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
  // and answers `result`. An argument is noted by the name a test gave it in
  // `names`, else, when it lies in a caller's frame (a chunk reader), as its
  // first word (the reader's stream handle) behind an @ as Reader gives it,
  // else in hexadecimal.
  void Note(u32 address, const std::string& name, unsigned args, u32 result = 1) {
    env.FakeAt(address, name).Does([this, name, args, result](PPCContext& c, u8*) {
      std::string line = name;
      for (unsigned i = 0; i < args; ++i) {
        const u32 v = c.Gpr(3 + i).u32;
        const bool framed = v >= c.r1.u32 && v < guest::testing::GuestEnvironment::kStackBase + guest::testing::GuestEnvironment::kStackSize;
        const auto named = names.find(v);
        line += " " + (named != names.end() ? named->second : framed ? Reader(g.Read<u32>(v)) : Hex(v));
      }
      log.events.push_back(line);
      c.r3.u64 = result;
    });
  }
  static std::string Hex(u32 v) { return fmt::format("{:X}", v); }
  // A chunk reader over `handle`, as Note notes it.
  static std::string Reader(u32 handle) { return "@" + Hex(handle); }
  std::map<u32, std::string> names;
};

}  // namespace corvale::guest::script::testing
