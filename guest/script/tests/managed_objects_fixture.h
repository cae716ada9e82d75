#pragma once

// Managed objects in the script-core loading world's binned heap: zeroed
// objects, counted word arrays and the heap's bytes in use.
#include <vector>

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
};

}  // namespace corvale::guest::script::testing
