#pragma once
// Four floats written to and read from a guest vector, for the tests of the
// shapes and query volumes.
#include <array>

#include "guest/kit/kit.h"

namespace corvale::guest::effects::testing {

using V = std::array<float, 4>;

inline void PutVector(Guest& g, u32 at, V v) {
  for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
}
inline V GetVector(Guest& g, u32 at) {
  V v;
  for (u32 i = 0; i < 4; ++i) v[i] = g.Read<float>(at + 4 * i);
  return v;
}

}  // namespace corvale::guest::effects::testing
