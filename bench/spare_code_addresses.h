#pragma once

// Guest code addresses that a benchmark can bind its own host bodies to.

#include <array>
#include <cstddef>

#include "guest/kit/binding.h"
#include "guest/kit/kit.h"

namespace corvale::bench {

// `N` addresses at the end of the code range that no linked body binds,
// highest first.
template <size_t N>
std::array<guest::u32, N> SpareCodeAddresses() {
  std::array<guest::u32, N> spare{};
  size_t found = 0;
  for (guest::u32 at = (guest::kCodeBase + guest::kCodeSize - 4) & ~3u; found < N; at -= 4) {
    bool bound = false;
    for (const guest::BindingRecord& b : guest::LinkedBindings()) bound = bound || b.address == at;
    if (!bound) spare[found++] = at;
  }
  return spare;
}

}  // namespace corvale::bench
