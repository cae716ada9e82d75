// The math library's hottest routines called through their guest addresses,
// as translated callers reach them: the vector transform, the matrix
// products and a ray against a list of triangle records.
#include <benchmark/benchmark.h>

#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"

namespace corvale::guest::math {
namespace {

using guest::testing::GuestEnvironment;

// A guest world with the library's title data in place.
struct MathWorld {
  MathWorld() { testing::PutMathTitleData(env); }
  u32 Vector(float x, float y, float z, float w) {
    const u32 a = env.Alloc(16);
    Put(a, x, y, z, w);
    return a;
  }
  void Put(u32 a, float x, float y, float z, float w) {
    env.g().Write<float>(a, x);
    env.g().Write<float>(a + 4, y);
    env.g().Write<float>(a + 8, z);
    env.g().Write<float>(a + 12, w);
  }
  u32 Matrix(float seed) {
    const u32 m = env.Alloc(64);
    for (u32 r = 0; r < 4; ++r) Put(m + 16 * r, seed + r, 0.5f * r - seed, 0.25f * seed, r == 3 ? 1.0f : 0.0f);
    return m;
  }
  GuestEnvironment env;
};

void VectorTransform(benchmark::State& state) {
  MathWorld w;
  const u32 m = w.Matrix(1.5f), v = w.Vector(1, 2, 3, 1), out = w.env.Alloc(16);
  for (auto _ : state) {
    w.env.g().Call(guest::math::routine::Vec4MulMat44, m, v, out);
    benchmark::DoNotOptimize(w.env.base()[out]);
  }
}
BENCHMARK(VectorTransform);

void MatrixMultiply(benchmark::State& state) {
  MathWorld w;
  const u32 a = w.Matrix(1.5f), b = w.Matrix(-0.75f), out = w.env.Alloc(64);
  for (auto _ : state) {
    w.env.g().Call(guest::math::routine::Mat44Multiply, out, a, b);
    benchmark::DoNotOptimize(w.env.base()[out]);
  }
}
BENCHMARK(MatrixMultiply);

void MatrixMultiplyAffine(benchmark::State& state) {
  MathWorld w;
  const u32 a = w.Matrix(1.5f), b = w.Matrix(-0.75f), out = w.env.Alloc(64);
  for (auto _ : state) {
    w.env.g().Call(guest::math::routine::Mat44MultiplyAffine, out, a, b);
    benchmark::DoNotOptimize(w.env.base()[out]);
  }
}
BENCHMARK(MatrixMultiplyAffine);

// A grid of triangle records in the plane z = 0, one in every eight hit by a
// ray cast down at it; the argument is the number of triangles.
void RayAgainstTriangleList(benchmark::State& state) {
  MathWorld w;
  const u32 count = static_cast<u32>(state.range(0));
  const u32 triangles = w.env.Alloc(80 * count);
  for (u32 k = 0; k < count; ++k) {
    const float x = static_cast<float>(k % 16), y = static_cast<float>(k / 16);
    const u32 t = triangles + 80 * k;
    w.Put(t, x, y, 0, 0);
    w.Put(t + 16, x + 1, y, 0, 0);
    w.Put(t + 32, x, y + 1, 0, 0);
  }
  const u32 ray = w.env.Alloc(48);
  w.Put(ray, 3.25f, 2.25f, 10, 1);
  w.Put(ray + 16, 0, 0, -1, 0);
  w.env.g().Write<float>(ray + 32, 100.0f);
  const u32 hit = w.env.Alloc(48);
  for (auto _ : state) {
    const u32 found =
        w.env.g().Call(guest::math::routine::RayTriangleListHit, ray, triangles, static_cast<s32>(count), false, hit);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(RayAgainstTriangleList)->Arg(8)->Arg(64)->Arg(512);

}  // namespace
}  // namespace corvale::guest::math

BENCHMARK_MAIN();
