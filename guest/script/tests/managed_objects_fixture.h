#pragma once

// Managed objects in the script-core loading world's binned heap: zeroed
// objects, counted word arrays and the heap's bytes in use.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/kit/called_routines.h"
#include "guest/script/tests/script_fixture.h"

namespace corvale::guest::script::testing {

class ManagedObjectsTest : public ScriptLoadTest {
 protected:
  u32 New(u32 size) {
    const u32 object = world.Alloc(world.ArenaOf(heap), size);
    for (u32 b = 0; b < size; b += 4) g.Write<u32>(object + b, 0);
    return object;
  }
  // A counted array of words in the heap; returns its first element.
  u32 Array(const std::vector<u32>& words) {
    const u32 block = world.Alloc(world.ArenaOf(heap), 4 + 4 * static_cast<u32>(words.size()));
    g.Write<u32>(block, static_cast<u32>(words.size()));
    for (size_t i = 0; i < words.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), words[i]);
    return block + 4;
  }
  std::vector<u32> Words(u32 at, u32 count) {
    std::vector<u32> w;
    for (u32 i = 0; i < count; ++i) w.push_back(g.Read<u32>(at + 4 * i));
    return w;
  }
  // The elements of a counted array (flag bits masked), none for 0.
  std::vector<u32> Elements(u32 array) { return array != 0 ? Words(array, g.Read<u32>(array - 4) & 0x3FFFFFFF) : std::vector<u32>{}; }
  u32 InUse() { return world.Binned(world.ArenaOf(heap)).in_use; }
  // Binds a fake at `at` that journals "name r3 r4 ..." (its first `args`
  // registers, in hex).
  void Journal(std::string name, u32 at, int args) {
    env.FakeAt(at).Does([this, name, args](PPCContext& c, u8*) {
      std::string line = name;
      for (int i = 0; i < args; ++i) line += fmt::format(" {:X}", c.Gpr(3 + i).u32);
      journal.push_back(line);
    });
  }
  // A sized block's opener that journals "begin STREAM VERSION" and keeps
  // the reader it was given.
  void JournalSizedBlock() {
    env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized)).Does([this](PPCContext& c, u8*) {
      reader = c.r3.u32;
      journal.push_back(fmt::format("begin {:X} {}", c.r4.u32, c.r5.u32));
    });
    Journal("end", AddressOf(guest::core::routine::ChunkReaderEndSized), 1);
  }
  // "name ADDRESS READER" for a member step of the last sized block.
  std::string Step(const std::string& name, u32 at) const { return fmt::format("{} {:X} {:X}", name, at, reader); }

  std::vector<std::string> journal;
  u32 reader = 0;
};

}  // namespace corvale::guest::script::testing
