#pragma once

// How often a TOML table spells one key, for the checks of the settings
// file's saves (its tests and its fuzz target).

#include <cstddef>
#include <string>
#include <string_view>

#include <toml++/toml.h>

namespace qel::testing {

// How many spellings of `key` (its parts joined by dots) `table` holds: one
// quoted key, a table for each part, or any split between.
inline size_t CountSpellings(const toml::table& table, std::string_view key, const std::string& prefix = "") {
  size_t count = 0;
  for (const auto& [name, node] : table) {
    const std::string at = prefix + std::string(name.str());
    if (const toml::table* inner = node.as_table()) {
      count += CountSpellings(*inner, key, at + ".");
    } else {
      count += at == key;
    }
  }
  return count;
}

}  // namespace qel::testing
