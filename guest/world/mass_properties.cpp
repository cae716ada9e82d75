// Mass properties of closed polyhedra from their surface triangles (the seven
// integrals of 1, x, y, z, x², y², z²), the part of a convex polyhedron below
// a plane with the cap that closes its cut, and the area a list of wetted
// triangles shows towards a direction.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/title_data.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {

namespace {

namespace ct = guest::core::title;

float C(Guest& g, u32 address) { return g.Read<float>(address); }
float Fma(float a, float b, float c) { return math::Fma(a, b, c); }

constexpr u32 kSums = 7;  // I0..I6 at +0..+24
constexpr u32 kCentroid = 32, kInertia = 48, kVolumeCopy = 64;
// The volume, first- and second-moment factors (1/6, 1/24, 1/60). The
// second-moment factor's word is declared by the area that first read it.
constexpr u32 kVolumeFactor = guest::math::title::kMathConstSixth;
constexpr u32 kSecondMomentFactor = guest::render::title::kPanSlopeA;

constexpr u32 kLimit = 256;  // vertices, points of a clipped face, cut segments

void ClearSums(Guest& g, u32 record) {
  const float zero = C(g, ct::kFloatZero);
  for (u32 i = 0; i < kSums; ++i) g.Write<float>(record + 4 * i, zero);
}

struct Point {
  float v[4];
};
Point ReadPoint(Guest& g, u32 at) { return {{C(g, at), C(g, at + 4), C(g, at + 8), C(g, at + 12)}}; }
void WritePoint(Guest& g, u32 at, const Point& p) {
  for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, p.v[i]);
}

}  // namespace

// Single precision throughout; every sum of a product and a term is one fused
// step.
void MassPropertiesAddTriangle(Guest& g, u32 record, u32 p0, u32 p1, u32 p2) {
  const Vec128 a = math::Load(g, p0), b = math::Load(g, p1), c = math::Load(g, p2);
  const Vec128 d = math::CrossProduct(g)(math::Sub(g, b, a), math::Sub(g, c, a));
  math::Scalar(g);
  float f1[3], f2[3], f3[3];
  for (u32 w = 0; w < 3; ++w) {
    const float w0 = C(g, p0 + 4 * w), w1 = C(g, p1 + 4 * w), w2 = C(g, p2 + 4 * w);
    const float t0 = w0 + w1;
    f1[w] = t0 + w2;
    const float t1 = w0 * w0;
    const float t2 = Fma(w1, t0, t1);
    f2[w] = Fma(w2, f1[w], t2);
    f3[w] = Fma(w2, f2[w], Fma(w1, t2, w0 * t1));
  }
  const float dx = FloatElement(d, 0), dy = FloatElement(d, 1), dz = FloatElement(d, 2);
  const float terms[kSums][2] = {{dx, f1[0]}, {dx, f2[0]}, {dy, f2[1]}, {dz, f2[2]},
                                 {dx, f3[0]}, {dy, f3[1]}, {dz, f3[2]}};
  for (u32 i = 0; i < kSums; ++i) g.Write<float>(record + 4 * i, Fma(terms[i][0], terms[i][1], C(g, record + 4 * i)));
}
GUEST_FUNCTION(0x820CA590, MassPropertiesAddTriangle);

void MassPropertiesAddFan(Guest& g, u32 record, u32 vertices, u32 indices, u32 count) {
  const s32 n = s32(count);
  for (s32 k = 1; k + 1 < n; ++k) {
    MassPropertiesAddTriangle(g, record, vertices + 16 * g.Read<u8>(indices),
                              vertices + 16 * g.Read<u8>(indices + u32(k)), vertices + 16 * g.Read<u8>(indices + u32(k) + 1));
  }
}
GUEST_FUNCTION(0x820CA6E8, MassPropertiesAddFan);

// The inertia is about the frame's axes through its origin.
void MassPropertiesFinish(Guest& g, u32 record, float mass) {
  math::Scalar(g);
  const float volume = C(g, record) * C(g, kVolumeFactor);
  g.Write<float>(record, volume);
  g.Write<float>(record + kVolumeCopy, volume);
  float first[3], second[3];
  for (u32 i = 0; i < 3; ++i) {
    first[i] = C(g, record + 4 + 4 * i) * C(g, guest::world::title::kFirstMomentFactor);
    second[i] = C(g, record + 16 + 4 * i) * C(g, kSecondMomentFactor);
    g.Write<float>(record + 4 + 4 * i, first[i]);
    g.Write<float>(record + 16 + 4 * i, second[i]);
  }
  const float r = C(g, ct::kFloatOne) / volume, q = mass / volume;
  for (u32 i = 0; i < 3; ++i) g.Write<float>(record + kCentroid + 4 * i, first[i] * r);
  g.Write<float>(record + kInertia, q * (second[1] + second[2]));
  g.Write<float>(record + kInertia + 4, q * (second[0] + second[2]));
  g.Write<float>(record + kInertia + 8, q * (second[0] + second[1]));
}
GUEST_FUNCTION(0x820CA760, MassPropertiesFinish);

// Each face is clipped to the side below the plane (d <= 0) and fanned into
// the record (and handed whole to the triangle list when one is passed); the
// two crossing points of a cut face make a segment, and three or more
// segments are chained into the cap that closes the cut, turned to face along
// the plane's normal. Past a limit of 256 (vertices, points of one clipped
// face, segments) the record is left unfinished and 0 returned.
u32 MassPropertiesBelowPlane(Guest& g, u32 plane, u32 vertices, u32 vertex_count, u32 indices, u32 sizes,
                             u32 face_count, u32 record, u32 list) {
  ClearSums(g, record);
  if (vertex_count > kLimit) {
    GUEST_LOG_ONCE(kWarning, "corvale: a polyhedron of {} vertices has no part below a plane", vertex_count);
    return 0;
  }
  math::Scalar(g);
  const Point n = ReadPoint(g, plane);
  const auto dot = [&](const Point& v) { return n.v[0] * v.v[0] + n.v[1] * v.v[1] + n.v[2] * v.v[2]; };
  std::vector<float> distance(vertex_count);
  for (u32 i = 0; i < vertex_count; ++i) distance[i] = dot(ReadPoint(g, vertices + 16 * i)) - n.v[3];
  // A face's index past the vertex array is refused as the limits are.
  const auto refuse = [](const char* what) {
    GUEST_LOG_ONCE(kWarning, "corvale: a polyhedron cut below a plane passed its limit of 256 {}", what);
    return 0u;
  };

  GuestFrame frame(g, 16 * (kLimit + 1));
  const u32 polygon = frame.Locals();
  struct Segment {
    Point start, end;
    bool taken = false;
  };
  std::vector<Segment> segments;
  u32 offset = 0;
  for (u32 j = 0; j < face_count; ++j) {
    const u32 size = g.Read<u8>(sizes + j);
    u32 points = 0, crossings = 0;
    Segment cut;
    const auto append = [&](const Point& p) {
      if (points == kLimit) return false;
      WritePoint(g, polygon + 16 * points++, p);
      return true;
    };
    for (u32 k = 1; k <= size; ++k) {
      const u32 a = g.Read<u8>(indices + offset + k - 1), b = g.Read<u8>(indices + offset + k % size);
      if (a >= vertex_count || b >= vertex_count) {
        GUEST_LOG_ONCE(kWarning, "corvale: a polyhedron face names a vertex past its {} vertices", vertex_count);
        return 0;
      }
      const float da = distance[a], db = distance[b];
      if (da > 0 && db > 0) continue;
      const Point va = ReadPoint(g, vertices + 16 * a);
      if (da <= 0 && !append(va)) return refuse("points in one face");
      if ((da <= 0) == (db <= 0)) continue;
      const Point vb = ReadPoint(g, vertices + 16 * b);
      const float t = da / (da - db);
      Point p = vb;
      for (u32 i = 0; i < 3; ++i) p.v[i] = va.v[i] + (vb.v[i] - va.v[i]) * t;
      if (!append(p)) return refuse("points in one face");
      // A convex face crosses twice; further crossings of a bent one are not
      // kept as segment ends.
      if (crossings == 0) cut.start = p;
      if (crossings == 1) cut.end = p;
      ++crossings;
    }
    offset += size;
    if (crossings == 2) {
      if (segments.size() == kLimit) return refuse("cut segments");
      segments.push_back(cut);
    }
    if (points >= 3) {
      for (u32 k = 1; k + 1 < points; ++k) {
        MassPropertiesAddTriangle(g, record, polygon, polygon + 16 * k, polygon + 16 * (k + 1));
      }
      if (list != 0) g.Call(guest::objects::routine::TriangleListAddFan, list, polygon, points);
      math::Scalar(g);
    }
  }

  if (segments.size() >= 3) {
    const Point tolerance = ReadPoint(g, guest::objects::title::kDuplicateTolerance);
    const auto matches = [&](const Point& a, const Point& b) {
      for (u32 i = 0; i < 4; ++i) {
        if (!(std::fabs(a.v[i] - b.v[i]) < tolerance.v[i])) return false;
      }
      return true;
    };
    std::vector<Point> cap = {segments[0].start};
    segments[0].taken = true;
    Point end = segments[0].end;
    for (bool found = true; found;) {
      found = false;
      for (Segment& s : segments) {
        if (s.taken) continue;
        if (matches(s.start, end)) {
          cap.push_back(s.start), end = s.end;
        } else if (matches(s.end, end)) {
          cap.push_back(s.end), end = s.start;
        } else {
          continue;
        }
        s.taken = found = true;
        break;
      }
    }
    if (cap.size() >= 3) {
      for (u32 i = 0; i < cap.size(); ++i) WritePoint(g, polygon + 16 * i, cap[i]);
      // The cap's normal as the integrals see it, e1 x e2 of its first three
      // points (the library's triangle normal is wound the other way), so
      // that the cap faces out of the part below, along the plane's normal.
      GuestFrame normal_frame(g, 16);
      const u32 normal = normal_frame.Locals();
      const Vec128 c0 = math::Load(g, polygon);
      math::Store(g, normal, math::CrossProduct(g)(math::Sub(g, math::Load(g, polygon + 16), c0),
                                                   math::Sub(g, math::Load(g, polygon + 32), c0)));
      g.Call(guest::math::routine::Vec3Normalize, normal);
      math::Scalar(g);
      if (std::fabs(dot(ReadPoint(g, normal)) - C(g, ct::kFloatOne)) > C(g, ct::kFloatEpsilon)) {
        for (u32 i = 0; i < cap.size(); ++i) WritePoint(g, polygon + 16 * i, cap[cap.size() - 1 - i]);
      }
      for (u32 k = 1; k + 1 < cap.size(); ++k) {
        MassPropertiesAddTriangle(g, record, polygon, polygon + 16 * k, polygon + 16 * (k + 1));
      }
    }
  }
  MassPropertiesFinish(g, record, C(g, ct::kFloatOne));
  return 1;
}
GUEST_FUNCTION(0x820CA840, MassPropertiesBelowPlane);

// Each triangle's area (half its cross product's length) times how much it
// faces the direction, taken in the list's frame; triangles facing away add
// nothing. The count is cut at the list's 256.
float TriangleListProjectedArea(Guest& g, u32 list, u32 direction) {
  math::Scalar(g);
  const Point d = ReadPoint(g, direction);
  float e[3];
  for (u32 row = 0; row < 3; ++row) {
    const Point r = ReadPoint(g, list + 16 * row);
    e[row] = r.v[0] * d.v[0] + r.v[1] * d.v[1] + r.v[2] * d.v[2];
  }
  const s32 stored = g.Read<s32>(list + 68);
  const u32 count = stored <= 0 ? 0 : std::min(u32(stored), kLimit);
  const float zero = C(g, ct::kFloatZero), half = C(g, ct::kFloatHalf);
  float sum = zero;
  GuestFrame frame(g, 16);
  const u32 c = frame.Locals();
  for (u32 i = 0; i < count; ++i) {
    const u32 t = list + 80 + 48 * i;
    const Vec128 p0 = math::Load(g, t), p1 = math::Load(g, t + 16), p2 = math::Load(g, t + 32);
    math::Store(g, c, math::CrossProduct(g)(math::Sub(g, p1, p0), math::Sub(g, p2, p1)));
    const float length = g.Call(guest::math::routine::Vec3Normalize, c);
    math::Scalar(g);
    float s = C(g, c) * e[0] + C(g, c + 4) * e[1] + C(g, c + 8) * e[2];
    if (s < zero) s = zero;
    sum = Fma(length * s, half, sum);
  }
  return C(g, list + 64) + sum;
}
GUEST_FUNCTION(0x820CA440, TriangleListProjectedArea);

}  // namespace corvale::guest::world::collision
