#pragma once

// A world object in the binned heap whose world record lists entry objects
// (the current entry 1), for the elements that select an entry.
#include <vector>

#include "guest/core/title_data.h"
#include "guest/script/flow/world_objects.h"
#include "guest/script/tests/managed_objects_fixture.h"

namespace corvale::guest::script::testing {

class WorldEntriesTest : public ManagedObjectsTest {
 protected:
  // A world of `count` zeroed entries of `size` bytes.
  void MakeWorld(u32 count, u32 size) {
    world_at = New(6400);
    g.Write<u32>(guest::core::title::kCurrentSession, world_at);
    for (u32 i = 0; i < count; ++i) entries.push_back(New(size));
    g.Write<u32>(world_at + flow::kWorldRecord + flow::kRecordEntries, Array(entries));
    g.Write<u32>(world_at + flow::kWorldRecord + flow::kRecordCurrentEntry, 1);
  }
  // The entry's index in the list, or -1.
  int Entry(u32 e) const {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i] == e) return static_cast<int>(i);
    }
    return -1;
  }
  u32 world_at = 0;
  std::vector<u32> entries;
};

}  // namespace corvale::guest::script::testing
