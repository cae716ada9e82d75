#pragma once

#include "guest/kit/kit.h"

// Four-lane float vectors read from and written to guest memory, for the
// routines that work lane by lane in single precision.
namespace corvale::guest::world::float4 {

struct Vec {
  float v[4];
};

inline Vec Load(const Guest& g, u32 at) {
  return {{g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)}};
}
inline void Store(Guest& g, u32 at, const Vec& x) {
  for (u32 l = 0; l < 4; ++l) g.Write<float>(at + 4 * l, x.v[l]);
}
// a + s b in every lane, the product rounded before the sum.
inline Vec AddScaled(const Vec& a, float s, const Vec& b) {
  Vec r{};
  for (u32 l = 0; l < 4; ++l) r.v[l] = a.v[l] + s * b.v[l];
  return r;
}

}  // namespace corvale::guest::world::float4
