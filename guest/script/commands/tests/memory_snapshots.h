#pragma once

// Copies of guest memory taken before and after a command, and the words in
// which two copies differ: what shows that a write changed its fields and
// only those.
#include <cstring>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::script::commands::testing {

inline std::vector<u8> Snapshot(const Guest& g, u32 at, u32 size) {
  std::vector<u8> bytes(size);
  std::memcpy(bytes.data(), g.Host(at), size);
  return bytes;
}

// The offsets of the 4-byte words that differ between two copies.
inline std::vector<u32> ChangedWords(const std::vector<u8>& before, const std::vector<u8>& after) {
  std::vector<u32> changed;
  for (u32 i = 0; i + 4 <= before.size(); i += 4)
    if (std::memcmp(&before[i], &after[i], 4) != 0) changed.push_back(i);
  return changed;
}

}  // namespace corvale::guest::script::commands::testing
