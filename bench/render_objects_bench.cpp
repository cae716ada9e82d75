// DrawTiledQuad and Class52::DrawStrip against host twins writing the same
// vertices (see kAbout).
//   build/default/bench/corvale_bench_render_objects [trials]
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/title_data.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

// Runs two guest draws whose reservation, submission and state calls are replaced by small host
// bodies, so that what is timed is the making of vertices. Each draw has a host twin that fills
// HostStreams with the same big-endian words. Run sets up the guest objects, makes one draw per
// twin and compares the streams byte for byte before timing both pairs. The guest streams and the
// HostStreams object are shared by the two draws, so a comparison must follow directly on its own
// draw.
constexpr char kAbout[] =
    "DrawTiledQuad over a 64 x 64 grid of tiles (16,384 vertices) and Class52::DrawStrip, a 32-point ribbon with\n"
    "8 samples a segment (530 vertices), each called through its guest address, against host twins that compute\n"
    "and write the same vertices (positions, texture coordinates and colours, big-endian) into host memory;\n"
    "the batch reservation and submission and the state setter are bound to bodies that only count.\n"
    "Goal: each draw at most 4 times its twin.";

constexpr u32 kColumns = 64, kPoints = 32, kSamples = 8;
constexpr u32 kQuadVertices = 4 * kColumns * kColumns;
// A leading pair of vertices plus 8 pairs for each of 33 segments: 2 * 33 * 8 + 2 = 530. Both
// counts must stay within kMaxVertices, which sizes the streams on both sides.
constexpr u32 kStripVertices = 2 * (kPoints + 1) * kSamples + 2;
constexpr u32 kMaxVertices = kQuadVertices;

// Filled by Run before the first draw. A reservation hands out the same addresses again, so a draw
// overwrites the one before.
u32 g_streams[3] = {};  // the guest stream memory the reservation hands out
u32 g_submitted = 0;
// Stands in for the reservation: stores the position, coordinate and colour stream addresses at
// +8, +12 and +16 of the object in r3 and returns 1. It does not look at how many vertices are
// asked for.
void BenchPrepare(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  for (u32 s = 0; s < 3; ++s) g.Write<u32>(ctx.r3.u32 + 8 + 4 * s, g_streams[s]);
  ctx.r3.u64 = 1;
}
HOST_OVERRIDE(0x820AE268, BenchPrepare);
void BenchSubmit(PPCContext&, u8*) { ++g_submitted; }
HOST_OVERRIDE(0x820E0CB8, BenchSubmit);
void BenchState(PPCContext&, u8*) {}
HOST_OVERRIDE(0x8226E410, BenchState);
// Reports 16 by 16 through the pointer in r4. The texels argument of HostTiledQuad must be the
// same 16, or the texture coordinates part ways.
void BenchTexels(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  g.Write<float>(ctx.r4.u32, 16.0f);
  g.Write<float>(ctx.r4.u32 + 4, 16.0f);
  ctx.r3.u64 = 1;
}
HOST_OVERRIDE(0x82113260, BenchTexels);

// Host vertex streams, stored big-endian as the guest's.
struct HostStreams {
  std::vector<u32> positions = std::vector<u32>(4 * kMaxVertices), coordinates = std::vector<u32>(2 * kMaxVertices),
                   colours = std::vector<u32>(kMaxVertices);
  u32 p = 0, c = 0, k = 0;
  // Rewinds the write positions and leaves the old words in place.
  void Reset() { p = c = k = 0; }
  // Assumes a little-endian host: 1.0f is 0x3F800000 and, swapped, lies in memory as 3F 80 00 00.
  static u32 Be(float f) { return std::byteswap(std::bit_cast<u32>(f)); }
  // Skips the fourth word, which is zero until a strip has written its w there. SameVertices
  // compares that word as well, so the quad has to be checked before the first strip is drawn.
  void Position(float x, float y, float z) {
    positions[p] = Be(x);
    positions[p + 1] = Be(y);
    positions[p + 2] = Be(z);
    p += 4;
  }
  void Position(const float (&v)[4]) {
    for (u32 l = 0; l < 4; ++l) positions[p + l] = Be(v[l]);
    p += 4;
  }
  void Coordinates(float u, float v) {
    coordinates[c] = Be(u);
    coordinates[c + 1] = Be(v);
    c += 2;
  }
  void Colour(u32 colour) { colours[k++] = std::byteswap(colour); }
};

// The tiled quad's grid as the guest draw computes it.
[[gnu::noinline]] void HostTiledQuad(HostStreams& out, float w, float d, float tile, float texels) {
  out.Reset();
  // The rectangle is centred on the origin: 64 by 64 runs from -32 to 32 on both axes.
  const float u_start = 0, v_end = 1, x0 = -0.5f * w, z0 = -0.5f * d, x_end = x0 + w, z_end = z0 + d;
  const float span = (1.0f - 0.0f) * texels, per = 1.0f / texels;
  // Rounding up covers a remainder with a narrower tile: a width of 2.5 with tile 1 gives three
  // columns, the last cut at x_end.
  const u32 columns = static_cast<u32>(std::ceil(w / tile)), rows = static_cast<u32>(std::ceil(d / tile));
  float z = z0;
  for (u32 r = 0; r < rows; ++r) {
    const float z_next = z + tile, z_top = z_next < z_end ? z_next : z_end;
    const float v_reach = z + span;
    // The share of the texture's 16-unit reach that still fits before the far edge. At z = -32 it
    // is 16 / 16 = 1, so v_top is 0; at z = 17 it is 15 / 16, so v_top is 0.0625.
    const float t = ((v_reach < z_end ? v_reach : z_end) - z) * per;
    // Computes v_end - t as one fused operation, as its partner below computes u_start + s; the
    // streams are compared by bits, so the rounding matters.
    const float v_top = static_cast<float>(NegativeMultiplySubtractSingle(t, 1.0f, v_end));
    float x = x0;
    for (u32 c = 0; c < columns; ++c) {
      const float x_next = x + tile, x_right = x_next < x_end ? x_next : x_end;
      const float u_reach = x + span;
      const float s = ((u_reach < x_end ? u_reach : x_end) - x) * per;
      const float u_right = static_cast<float>(MultiplyAddSingle(s, 1.0f, u_start));
      // Four corners around the tile, starting at (x, z); the texture starts afresh at u = 0, v =
      // 1 in this corner of each tile.
      out.Position(x, 0, z), out.Coordinates(u_start, v_end), out.Colour(0xFFFFFFFF);
      out.Position(x_right, 0, z), out.Coordinates(u_right, v_end), out.Colour(0xFFFFFFFF);
      out.Position(x_right, 0, z_top), out.Coordinates(u_right, v_top), out.Colour(0xFFFFFFFF);
      out.Position(x, 0, z_top), out.Coordinates(u_start, v_top), out.Colour(0xFFFFFFFF);
      // Steps by repeated addition from the uncut edge. Computing x0 + c * tile could round
      // differently for other sizes.
      x = x_next;
    }
    z = z_next;
  }
}

struct SplineConstants {
  float sixth, three, four, six;
};

// The B-spline point of the guest's weights and blend, products rounded
// before each sum.
void HostSpline(const std::vector<float>& points, u32 e, s32 segment, float t, const SplineConstants& k, float (&out)[4]) {
  const float u = 1.0f - t, t2 = t * t, t3 = t2 * t, t3_three = t3 * k.three;
  const float w[4] = {((u * u) * u) * k.sixth,
                      (k.four - static_cast<float>(MultiplySubtractSingle(t2, k.six, t3_three))) * k.sixth,
                      (static_cast<float>(MultiplyAddSingle(t, k.three, MultiplySubtractSingle(t2, k.three, t3_three))) + 1.0f) * k.sixth,
                      t3 * k.sixth};
  for (float& o : out) o = 0;
  for (s32 i = 0; i < 4; ++i) {
    // Clamping repeats the end points, which pulls the curve onto them. Segment 0 uses points 0,
    // 0, 0, 1, so at t = 0 it starts on point 0; segment 32 uses 30, 31, 31, 31 and at t = 1 ends
    // on point 31.
    const s32 j = std::clamp(segment - 2 + i, 0, static_cast<s32>(kPoints) - 1);
    for (u32 l = 0; l < 4; ++l) {
      const float product = w[i] * points[8 * j + 4 * e + l];
      out[l] = product + out[l];
    }
  }
}

// The ribbon as the guest draw writes it with no fade, no tail and u steps.
[[gnu::noinline]] void HostStrip(HostStreams& out, const std::vector<float>& points, const SplineConstants& k, u32 colour) {
  out.Reset();
  const float per = 1.0f / static_cast<float>(kSamples);
  float u = 0;
  float a[4], b[4];
  // Writes one vertex on either edge at the same t, then moves u on by 1/8. The 265 pairs take u
  // from 0 to 33.
  const auto pair = [&](s32 segment, float t) {
    HostSpline(points, 0, segment, t, k, a);
    HostSpline(points, 1, segment, t, k, b);
    out.Position(a), out.Colour(colour), out.Coordinates(u, 0);
    out.Position(b), out.Colour(colour), out.Coordinates(u, 1);
    u = u + 1.0f * per;
  };
  // The start of segment 0 is written once here. Later segments begin at t = 1/8, since their t =
  // 0 is the point where the previous segment ended.
  pair(0, 0);
  for (s32 s = 0; s <= static_cast<s32>(kPoints); ++s) {
    float t = 0;
    for (u32 i = 0; i < kSamples; ++i) {
      // 1/8 is exact in binary, so eight additions reach 1 without drift. Another sample count may
      // not.
      t = t + per;
      pair(s, t);
    }
  }
}

bool SameVertices(Guest& g, const HostStreams& host, u32 vertices) {
  // Strides are 16, 8 and 4 bytes per vertex. Comparing bytes makes even 0 and -0 differ.
  return std::memcmp(g.base + g_streams[0], host.positions.data(), 16 * vertices) == 0 &&
         std::memcmp(g.base + g_streams[1], host.coordinates.data(), 8 * vertices) == 0 &&
         std::memcmp(g.base + g_streams[2], host.colours.data(), 4 * vertices) == 0;
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  math::testing::PutMathTitleData(env);
  Guest& g = env.g();
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
  env.PutTitle<float>(guest::core::title::kDepthBias1, -0.5f);
  env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
  env.PutTitle<float>(guest::core::title::kTickScale, 1.0f / 30);
  env.PutTitle<float>(guest::core::title::kMathConstUnitToByte, 255.0f);
  env.PutTitle<float>(guest::core::title::kByteToUnit, 1.0f / 255);
  const u32 widths[3] = {16, 8, 4};
  for (u32 s = 0; s < 3; ++s) g_streams[s] = env.Alloc(widths[s] * kMaxVertices);
  const u32 context = env.Alloc(19408), matrix = env.Alloc(64), size = env.Alloc(8);

  // The tiled quad: a 64 x 64 rectangle of unit tiles whose texture spans 16.
  const u32 queue = env.Alloc(160), desc = env.Alloc(128);
  // The handle's low part, 0x33, is the table slot used on the next line, and the descriptor
  // repeats the whole handle at +104. Change the three together.
  g.Write<u32>(queue + 68, 0x00010033);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 0x33, queue);
  g.Write<float>(desc + 88, 1.0f);
  g.Write<float>(desc + 92, 1.0f);
  g.Write<u32>(desc + 104, 0x00010033);
  g.Write<float>(desc + 116, 1.0f);
  g.Write<float>(desc + 120, 1.0f);
  g.Write<float>(size, static_cast<float>(kColumns));
  g.Write<float>(size + 4, static_cast<float>(kColumns));
  HostStreams host;
  auto guest_quad = [&] {
    env.Call(AddressOf(guest::render::routine::DrawTiledQuad), desc, context, 0u, matrix, size, 0u, 1.0f);
  };
  auto host_quad = [&] { HostTiledQuad(host, static_cast<float>(kColumns), static_cast<float>(kColumns), 1.0f, 16.0f); };

  // The strip: a ribbon of 32 points, no fade-in and no tail.
  std::vector<float> points(8 * kPoints);
  const u32 array = env.Alloc(32 * kPoints), node = env.Alloc(416), def = env.Alloc(128), table = env.Alloc(4 * 33);
  for (u32 i = 0; i < kPoints; ++i) {
    const float x = static_cast<float>(i);
    // Two edges of four floats per point: point 2 is (2, 0.4, 0, 1) and (2, 1.4, 0.5, 1). The
    // twin's vector and the guest array get the same values.
    const float p[8] = {x, 0.1f * x * x, 0, 1, x, 1.0f + 0.1f * x * x, 0.5f, 1};
    for (u32 l = 0; l < 8; ++l) {
      points[8 * i + l] = p[l];
      g.Write<float>(array + 32 * i + 4 * l, p[l]);
    }
  }
  g.Write<u32>(node, table);
  // Entry 32 of the node's function table leads to a fake, so a call through it has somewhere to
  // land.
  g.Write<u32>(table + 4 * 32, env.AddFake().address());
  g.Write<u32>(node + 240, def);
  g.Write<s32>(node + 400, kPoints);
  g.Write<s32>(node + 404, kPoints);
  g.Write<u32>(node + 408, array);
  g.Write<s32>(def + 96, 1);
  g.Write<s32>(def + 100, kPoints);
  g.Write<s32>(def + 104, kSamples);
  g.Write<u8>(def + 116, 1);
  const u32 view = env.Alloc(304), level = env.Alloc(32), item = env.Alloc(32);
  g.Write<float>(level + 20, 1.0f);
  // Read from guest memory after the title data is in place, so the twin works with the very bits
  // stored there.
  const SplineConstants k{g.Read<float>(guest::math::title::kMathConstSixth), g.Read<float>(guest::core::title::kSmoothStepC3),
                          g.Read<float>(guest::core::title::kFloatFour), g.Read<float>(guest::math::title::kMathConstSix)};
  auto guest_strip = [&] {
    env.Call(AddressOf(guest::render::routine::Class52DrawStrip), node, context, view, level, item);
  };
  const u32 b1 = static_cast<u8>(static_cast<s64>(255.0f * 1.0f));
  // Repeats the steps from float to byte and back instead of writing 0xFF, because the cast
  // truncates: a product just under 255 would give 254.
  const u32 colour = static_cast<u32>(static_cast<u8>(static_cast<s64>(((static_cast<float>(b1) * (1.0f / 255)) * 1.0f) * 255.0f)))
                         << 24 | 0x00FFFFFF;
  auto host_strip = [&] { HostStrip(host, points, k, colour); };

  guest_quad();
  host_quad();
  // Submissions are counted across both draws, so exactly 1 is expected here and 2 after the
  // strip. The timed rounds raise the count further.
  if (g_submitted != 1 || !SameVertices(g, host, kQuadVertices)) {
    std::fprintf(stderr, "the tiled quad and its twin wrote different vertices (%u submissions)\n", g_submitted);
    return bench::kRunFailed;
  }
  guest_strip();
  host_strip();
  if (g_submitted != 2 || !SameVertices(g, host, kStripVertices)) {
    std::fprintf(stderr, "the strip and its twin wrote different vertices (%u submissions)\n", g_submitted);
    return bench::kRunFailed;
  }
  const auto quad = bench::MedianRatio(guest_quad, host_quad, bench::RoundsLasting(host_quad), trials);
  const auto strip = bench::MedianRatio(guest_strip, host_strip, bench::RoundsLasting(host_strip), trials);
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("DrawTiledQuad, 64 x 64 tiles:           %12.1f ns per draw\n", quad.a_ns);
  std::printf("host twin, the same vertices:           %12.1f ns per draw\n", quad.b_ns);
  std::printf("Class52::DrawStrip, 32 points, S = 8:   %12.1f ns per draw\n", strip.a_ns);
  std::printf("host twin, the same vertices:           %12.1f ns per draw\n", strip.b_ns);
  // Both results are taken before they are combined, so a missed first goal doesn't keep the
  // second from being reported.
  const bool quad_met = bench::Report("tiled quad / twin", quad, bench::AtMost(4.0));
  const bool strip_met = bench::Report("strip / twin", strip, bench::AtMost(4.0));
  return quad_met && strip_met ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::render

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::render::kAbout, 101, corvale::guest::render::Run);
}
