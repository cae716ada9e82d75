#pragma once
// Three-lane host vectors over the guest's 16-byte vectors, for the contact
// routines that work point by point.
#include <cmath>

#include "guest/kit/kit.h"

namespace corvale::guest::world::collision {

struct V3 {
  float x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Normalises in place and answers the former length (a zero vector stays zero).
inline float Normalize(V3& v) {
  const float length = std::sqrt(Dot(v, v));
  if (length > 0) v = v * (1.0f / length);
  return length;
}

inline V3 ReadV3(Guest& g, u32 at) { return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8)}; }
inline void WriteV3(Guest& g, u32 at, V3 v, float w = 0) {
  g.Write<float>(at, v.x);
  g.Write<float>(at + 4, v.y);
  g.Write<float>(at + 8, v.z);
  g.Write<float>(at + 12, w);
}

}  // namespace corvale::guest::world::collision
