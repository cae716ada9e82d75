// The math library's hottest routines called through their guest addresses
// against the same arithmetic as plain host code (see kAbout).
//   build/default/bench/corvale_bench_math [trials]
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/records.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/math/title_data.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::math {
namespace {

// Lays out the same matrices, vectors and triangle lists as host arrays and in guest memory, then
// times guest routines against host functions that do the same arithmetic. For each case Run makes
// one untimed round on both sides, checks that the results agree, and hands both loops to compare
// for timing and a report. A mismatch does not stop the run: it is remembered and turns the final
// result into a failure. MathWorld owns the guest environment and has to outlive the calls that
// use its addresses.
constexpr char kAbout[] =
    "The math library's hottest routines called through their guest addresses, as translated callers reach\n"
    "them, against the same arithmetic as plain host code over host-order floats: the vector transform, the\n"
    "matrix product and the affine matrix product (1,000 calls a round each), and a ray against lists of 8,\n"
    "64 and 512 triangle records in the plane z = 0, one in eight hit. No goal: figures only.";

using guest::testing::GuestEnvironment;
using V = float[4];
using M = float[4][4];

// Also the divisor that turns the time of a round into time per call; the ray cases use a tenth of
// it, 100.
constexpr int kCalls = 1000;

// Row vector times matrix. out is written while v is still being read, so the two must be
// different arrays. The brackets fix the order of the additions and with it the rounding.
[[gnu::noinline]] void HostVec4MulMat44(const M& m, const V& v, V& out) {
  for (int c = 0; c < 4; ++c) out[c] = ((v[0] * m[0][c] + v[1] * m[1][c]) + v[2] * m[2][c]) + v[3] * m[3][c];
}
// out must be neither a nor b, because out[i][0] is stored before a[i][0] and b[0][1] are read for
// the next column.
[[gnu::noinline]] void HostMat44Multiply(M& out, const M& a, const M& b) {
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 4; ++c) out[i][c] = ((a[i][0] * b[0][c] + a[i][1] * b[1][c]) + a[i][2] * b[2][c]) + a[i][3] * b[3][c];
  }
}
// Takes column 3 of a as 0, 0, 0, 1 without reading it. With another last column the result would
// differ from HostMat44Multiply.
[[gnu::noinline]] void HostMat44MultiplyAffine(M& out, const M& a, const M& b) {
  M rows;
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 4; ++c) {
      float t = a[i][0] * b[0][c];
      // For row 3 the implied factor is 1, so b[3] is added whole. It goes in ahead of the other
      // two products, and moving it would change the rounding.
      if (i == 3) t += b[3][c];
      rows[i][c] = (t + a[i][1] * b[1][c]) + a[i][2] * b[2][c];
    }
  }
  // Storing through rows lets out be the same matrix as a or b.
  for (int i = 0; i < 4; ++i) {
    for (int c = 0; c < 4; ++c) out[i][c] = rows[i][c];
  }
}

struct HostTriangle {
  float v[3][4];
};
struct HostHit {
  // The ray test fills the first three floats of point and normal and leaves the fourth alone.
  float point[4], normal[4], distance, u, v;
};
struct HostConstants {
  float zero, one, epsilon, back_face_limit, far;
};
// The cross product as the title's permute controls give it: b x a.
void Cross(const float* a, const float* b, float* out) {
  out[0] = a[2] * b[1] - a[1] * b[2];
  out[1] = a[0] * b[2] - a[2] * b[0];
  out[2] = a[1] * b[0] - a[0] * b[1];
}
float Dot3(const float* a, const float* b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

// The guest routine's test per triangle (one-sided here), nearest hit kept,
// its normal normalised at the end.
[[gnu::noinline]] bool HostRayTriangleList(const HostConstants& k, const float* origin, const float* direction,
                                           float length, const HostTriangle* triangles, int count, HostHit& h) {
  // A negative length selects the far constant as the limit. The field then serves as the running
  // limit: an accepted hit replaces it, and after a miss it still holds the starting value.
  h.distance = length >= 0.0f ? length : k.far;
  bool found = false;
  for (int t = 0; t < count; ++t) {
    const float* p0 = triangles[t].v[0];
    float e1[3], e2[3], s[3], p[3], q[3];
    for (int i = 0; i < 3; ++i) {
      e1[i] = triangles[t].v[1][i] - p0[i];
      e2[i] = triangles[t].v[2][i] - p0[i];
      s[i] = origin[i] - p0[i];
    }
    Cross(e2, direction, p);
    Cross(e1, s, q);
    // u and v are still scaled by det, so the division waits until a triangle has passed. With a
    // corner at (3, 2, 0), unit edges along x and y, and a ray from (3.25, 2.25, 10) straight
    // down, det is 1, u and v are 0.25 and the distance is 10.
    const float det = Dot3(p, e1), u = Dot3(p, s), v = Dot3(direction, q);
    // A triangle facing away gives a negative det and one seen edge-on gives about 0. The negated
    // comparison also drops a NaN.
    if (!(det > k.epsilon)) continue;
    if (u < k.zero || u > det || v < k.zero || v + u > det) continue;
    const float inverse = k.one / det;
    const float distance = Dot3(e2, q) * inverse;
    // An equal distance passes, so of two triangles hit at the same distance the later one is
    // kept.
    if (distance < k.zero || distance > h.distance) continue;
    h.distance = distance;
    for (int i = 0; i < 3; ++i) h.point[i] = distance * direction[i] + origin[i];
    h.u = u * inverse;
    h.v = inverse * v;
    Cross(e2, e1, h.normal);
    found = true;
  }
  // The normal is set by hits alone, so a miss has nothing to normalise; one square root serves
  // the whole list.
  if (found) {
    const float scale = 1.0f / std::sqrt(Dot3(h.normal, h.normal));
    for (int i = 0; i < 3; ++i) h.normal[i] *= scale;
  }
  return found;
}

struct MathWorld {
  MathWorld() { testing::PutMathTitleData(env); }
  Guest& g() { return env.g(); }
  void Put(u32 a, const V& v) {
    for (u32 i = 0; i < 4; ++i) env.g().Write<float>(a + 4 * i, v[i]);
  }
  u32 Vector(const V& v) {
    const u32 a = env.Alloc(16);
    Put(a, v);
    return a;
  }
  u32 Matrix(const M& m) {
    const u32 a = env.Alloc(64);
    for (u32 r = 0; r < 4; ++r) Put(a + 16 * r, m[r]);
    return a;
  }
  GuestEnvironment env;
};

// Seed 1.5 gives row 0 as 1.5, -1.5, 0.375, 0 and row 3 as 4.5, 0, 0.375, 1. The last column 0, 0,
// 0, 1 is what the affine product relies on.
void MakeMatrix(M& m, float seed) {
  for (int r = 0; r < 4; ++r) {
    const float f = static_cast<float>(r);
    m[r][0] = seed + f;
    m[r][1] = 0.5f * f - seed;
    m[r][2] = 0.25f * seed;
    m[r][3] = r == 3 ? 1.0f : 0.0f;
  }
}

// The tolerance is 1e-4 up to a magnitude of 1 and relative to b above that: for b = 200 it is
// 0.02. A NaN on either side compares as different.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(b)); }

int Run(int trials) {
  MathWorld w;
  Guest& g = w.g();
  M a, b, host_out;
  MakeMatrix(a, 1.5f);
  MakeMatrix(b, -0.75f);
  const V v = {1, 2, 3, 1};
  V host_v;
  const u32 ga = w.Matrix(a), gb = w.Matrix(b), gv = w.Vector(v), gout = w.env.Alloc(64);
  bool agree = true;
  // guest and host each run a whole round of calls. same is worked out by the caller beforehand,
  // so the timed rounds cannot affect it.
  const auto compare = [&](const char* what, int calls, auto&& guest, auto&& host, bool same) {
    agree = agree && same;
    if (!same) std::fprintf(stderr, "%s: the guest and host results differ\n", what);
    const auto r = bench::MedianRatio(guest, host, bench::RoundsLasting(host), trials);
    std::printf("%s: guest %.1f ns, host %.1f ns per call\n", what, r.a_ns / calls, r.b_ns / calls);
    bench::Report((std::string(what) + ": guest / host").c_str(), r, bench::NoGoal());
  };

  {
    auto guest = [&] {
      for (int i = 0; i < kCalls; ++i) g.Call(routine::Vec4MulMat44, ga, gv, gout);
    };
    auto host = [&] {
      for (int i = 0; i < kCalls; ++i) HostVec4MulMat44(a, v, host_v);
    };
    // This first round fills gout and host_v, which the check below reads.
    guest();
    host();
    bool same = true;
    for (u32 c = 0; c < 4; ++c) same = same && Near(g.Read<float>(gout + 4 * c), host_v[c]);
    compare("vector transform", kCalls, guest, host, same);
  }
  for (const bool affine : {false, true}) {
    auto guest = [&] {
      for (int i = 0; i < kCalls; ++i) {
        if (affine) {
          g.Call(routine::Mat44MultiplyAffine, gout, ga, gb);
        } else {
          g.Call(routine::Mat44Multiply, gout, ga, gb);
        }
      }
    };
    auto host = [&] {
      for (int i = 0; i < kCalls; ++i) (affine ? HostMat44MultiplyAffine : HostMat44Multiply)(host_out, a, b);
    };
    guest();
    host();
    bool same = true;
    // Element k is row k / 4, column k % 4: k = 7 is byte offset 28 in the guest and
    // host_out[1][3] here.
    for (u32 k = 0; k < 16; ++k) same = same && Near(g.Read<float>(gout + 4 * k), host_out[k / 4][k % 4]);
    compare(affine ? "affine matrix product" : "matrix product", kCalls, guest, host, same);
  }
  for (const int count : {8, 64, 512}) {
    // A grid of triangles in the plane z = 0, a ray cast down at one of them.
    std::vector<HostTriangle> host_triangles(count);
    const u32 triangles = w.env.Alloc(sizeof(TriangleRecord) * count);
    for (int k = 0; k < count; ++k) {
      // Sixteen triangles to a row. In the lists of 64 and 512, triangle 35 lies at x = 3, y = 2,
      // under the ray.
      const float x = static_cast<float>(k % 16), y = static_cast<float>(k / 16);
      HostTriangle& t = host_triangles[k];
      t = {{{x, y, 0, 0}, {x + 1, y, 0, 0}, {x, y + 1, 0, 0}}};
      for (u32 i = 0; i < 3; ++i) w.Put(triangles + sizeof(TriangleRecord) * k + 16 * i, t.v[i]);
    }
    const V origin = {3.25f, 2.25f, 10, 1}, direction = {0, 0, -1, 0};
    const u32 ray = w.env.Alloc(sizeof(RayQuery)), hit = w.env.Alloc(sizeof(RayHit));
    w.Put(ray, origin);
    w.Put(ray + 16, direction);
    // The length sits after the two 16-byte vectors and must equal the 100.0f handed to the host
    // function.
    g.Write<float>(ray + 32, 100.0f);
    u32 guest_found = 0, host_found = 0;
    HostHit host_hit{};
    auto guest = [&] {
      for (int i = 0; i < kCalls / 10; ++i) {
        guest_found += g.Call(routine::RayTriangleListHit, ray, triangles, static_cast<s32>(count), false, hit);
      }
    };
    auto host = [&] {
      for (int i = 0; i < kCalls / 10; ++i) {
        // The constants are read per call, as the guest routine reads them.
        const HostConstants k{g.Read<float>(guest::core::title::kFloatZero), g.Read<float>(guest::core::title::kFloatOne), g.Read<float>(guest::core::title::kFloatEpsilon),
                              g.Read<float>(guest::core::title::kRangeBound), g.Read<float>(guest::core::title::kMathConstFarDistance)};
        host_found += HostRayTriangleList(k, origin, direction, 100.0f, host_triangles.data(), count, host_hit);
      }
    };
    guest();
    host();
    // The counters are comparable at this point because both sides have run one round; timing adds
    // to them further. After a miss the host distance is still the length, so the guest record has
    // to hold about 100 as well.
    const bool same = guest_found == host_found && Near(g.Read<float>(hit + offsetof(RayHit, distance)), host_hit.distance);
    const std::string what = "ray against " + std::to_string(count) + " triangles";
    compare(what.c_str(), kCalls / 10, guest, host, same);
  }
  if (!bench::NoGuestTraps(w.env) || !agree) return bench::kRunFailed;
  return bench::kGoalsMet;
}

}  // namespace
}  // namespace corvale::guest::math

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::math::kAbout, 101, corvale::guest::math::Run);
}
