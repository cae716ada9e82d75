// ShaderParamProgram::Run against the same interpreter as plain host code (see kAbout).
//   build/default/bench/corvale_bench_shader_params [trials]
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>


#include "bench/bench_arguments.h"
#include "bench/bench_timing.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

// Runs one shader parameter program twice, as the guest routine over guest memory and as HostRun
// over native structs, and compares their times. Run fills the guest context and view, reads the
// host structs back from them, and writes the same binding records for both sides. The guest side
// fills shadow and texture_binds through the two overrides, the host side fills hshadow and
// host_binds. One run of each must leave equal registers and equal bind counts before the timing
// starts.
constexpr char kAbout[] =
    "ShaderParamProgram::Run over a material of three binding lists of 40 records each, mixing context\n"
    "slots, four-register matrices, computed vectors, a matrix product and a texture source, called\n"
    "through its guest address, against the same interpreter written as plain host code over native\n"
    "structs. Both call a binding apply for each register range (the guest side the stand-in at the apply's\n"
    "address, the host side a host function out of line) that copies the registers as they lie into a\n"
    "register shadow; the texture binds count.\n"
    "Goal: at most 4 times the host peer.";

constexpr u32 kLists = 3, kRecords = 40;
struct Kind {
  u16 source, count;
};
// Slots, matrices, computed vectors, a product, a texture and a skipped id.
constexpr Kind kKinds[] = {{0, 4}, {5, 1}, {8, 4}, {13, 4}, {36, 1}, {53, 1}, {10, 1}, {21, 1},
                           {24, 1}, {30, 1}, {61, 1}, {77, 1}, {11, 4}, {37, 1}, {84, 1}};
constexpr u32 kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

// The register shadow the guest side fills, in guest byte order.
u8 shadow[512][16];
u32 texture_binds = 0;

// The binding apply and the sampler bind, as plain copies and counts on both
// sides: the registers are copied as they lie (the check turns the guest's
// bytes round), as the host side copies its native floats.
void BenchApply(Guest& g, u32, u8 stage, u32 range, s32 count, u32 data) {
  // A null data address leaves the shadow as it was.
  if (data == 0) return;
  // A count of zero or less means the range's own count, the second u16 of the range record, which
  // Run fills from the kind.
  const u32 n = count <= 0 ? g.Read<u16>(range + 2) : static_cast<u32>(count);
  // A nonzero stage writes from row 0, stage zero from row 256, so the two stages share the 512
  // rows without overlapping. HostRun splits its rows the same way.
  const u32 first = g.Read<u16>(range) + (stage != 0 ? 0 : 256);
  std::memcpy(shadow[first], g.base + data, 16 * size_t{n});
}
HOST_OVERRIDE(0x820AD658, BenchApply);
void BenchBind(Guest&, u32, u32, u32, u32) { ++texture_binds; }
HOST_OVERRIDE(0x820B0480, BenchBind);

// The host peer: the same fields as native structs.
struct HostContext {
  std::array<float, 4> rows[4], effect[4], draw[4], matrix_b[4], frame[4], point, direction, scaled, plane, texel,
      scalars;
  s32 width, height;
  u32 texture;
};
struct HostView {
  std::array<float, 4> clip[4];
  float d44, d60;
};
struct HostRecord {
  u16 source, first, count;
};

float hshadow[512][4];
u32 host_binds = 0;

// The host side's binding apply, called out of line as the guest side calls
// its own.
[[gnu::noinline]] void Put(u32 first, const std::array<float, 4>* v, u32 n) {
  std::memcpy(hshadow[first], v, 16 * size_t{n});
}
// The parentheses fix the order of the additions. The results are compared bit for bit, so another
// grouping could round differently and fail the check.
float Dot3(const std::array<float, 4>& a, const std::array<float, 4>& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

// Walks the lists in order and lets later records overwrite earlier ones. Each case builds its
// registers from the structs and hands them to Put. Kept out of line so that a timed round stays a
// real call.
__attribute__((noinline)) void HostRun(const HostContext& c, const HostView& v, bool vertex,
                                       const std::vector<HostRecord> (&lists)[kLists], float c0c, float c10) {
  for (const auto& list : lists) {
    for (const HostRecord& r : list) {
      const u32 first = r.first + (vertex ? 0 : 256);
      const u32 n = r.count;
      std::array<float, 4> one;
      std::array<float, 4> m[4];
      switch (r.source) {
        // The source array has four rows, so the count is capped to keep Put from reading past it.
        case 0: Put(first, c.rows, std::min(n, 4u)); break;
        case 5: Put(first, c.effect, std::min(n, 1u)); break;
        case 8: Put(first, c.draw, std::min(n, 4u)); break;
        case 13: Put(first, c.matrix_b, std::min(n, 4u)); break;
        case 36: Put(first, &c.plane, 1); break;
        case 53: Put(first, &c.texel, 1); break;
        case 10: one = {-v.d60 - v.d44, v.d44, -v.d60, c0c}; Put(first, &one, 1); break;
        case 21: {
          std::array<float, 4> d;
          // The fourth row of the frame is subtracted first; the dot products with the other three
          // rows follow.
          for (u32 l = 0; l < 4; ++l) d[l] = c.point[l] - c.frame[3][l];
          one = {Dot3(c.frame[0], d), Dot3(c.frame[1], d), Dot3(c.frame[2], d), c0c};
          Put(first, &one, 1);
          break;
        }
        case 24:
          one = {Dot3(c.frame[0], c.direction), Dot3(c.frame[1], c.direction), Dot3(c.frame[2], c.direction), c0c};
          Put(first, &one, 1);
          break;
        case 30:
          for (u32 l = 0; l < 4; ++l) one[l] = c.scaled[l] * c.effect[0][0];
          Put(first, &one, 1);
          break;
        case 61: one = {c.scalars[0], c0c, c0c, c0c}; Put(first, &one, 1); break;
        case 77: {
          const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
          // The size and its inverse scaled by c10. For 640 by 360 that is {640, 360, c10 / 640,
          // c10 / 360}.
          one = {w, h, c10 / w, c10 / h};
          Put(first, &one, 1);
          break;
        }
        case 11:
          for (u32 i = 0; i < 4; ++i) {
            for (u32 l = 0; l < 4; ++l) {
              // Row i of matrix_b times the clip matrix, summed from left to right. As in Dot3,
              // the grouping is part of the result.
              m[i][l] = ((c.matrix_b[i][0] * v.clip[0][l] + c.matrix_b[i][1] * v.clip[1][l]) +
                         c.matrix_b[i][2] * v.clip[2][l]) + c.matrix_b[i][3] * v.clip[3][l];
            }
          }
          // The whole product is worked out even when the range asks for fewer than four
          // registers.
          Put(first, m, std::min(n, 4u));
          break;
        case 37:
          // A record without a texture counts no bind.
          if (c.texture != 0) ++host_binds;
          break;
        // Source 84 has no case, so it ends here without writing a register.
        default: break;
      }
    }
  }
}

int Run(int trials) {
  guest::testing::GuestEnvironment env;
  math::testing::PutMathTitleData(env);
  Guest& g = env.g();
  const u32 context = env.Alloc(sizeof(RenderContext)), view = env.Alloc(sizeof(CameraView));
  HostContext hc{};
  HostView hv{};
  // Gives values from 0.25 to 3.75 in steps of 0.125, which floats hold exactly. None is zero, and
  // index 30 gives 0.375.
  const auto value = [](u32 i) { return 0.25f + static_cast<float>(i % 29) * 0.125f; };
  for (u32 at = 18192; at < 19380; at += 4) g.Write<float>(context + at, value(at / 4));
  for (u32 at = 0; at < sizeof(CameraView); at += 4) g.Write<float>(view + at, value(at / 4 + 3));
  // These words are integers in the middle of the float fill, so they must be written after it.
  // The host struct gets the same three values below.
  g.Write<s32>(context + 18192, 640);
  g.Write<s32>(context + 18196, 360);
  g.Write<u32>(context + 18768, 0x51000000);
  g.Write<u32>(view, 0);
  const auto vec = [&](u32 address) {
    // Read gives native floats, so the host structs hold the very values the guest sees, in host
    // byte order.
    return std::array<float, 4>{g.Read<float>(address), g.Read<float>(address + 4), g.Read<float>(address + 8),
                                g.Read<float>(address + 12)};
  };
  for (u32 r = 0; r < 4; ++r) {
    hc.rows[r] = vec(context + 18480 + 16 * r);
    hc.effect[r] = vec(context + 18544 + 16 * r);
    hc.draw[r] = vec(context + 18288 + 16 * r);
    hc.matrix_b[r] = vec(context + 18352 + 16 * r);
    hc.frame[r] = vec(context + 18416 + 16 * r);
    hv.clip[r] = vec(view + 368 + 16 * r);
  }
  hc.point = vec(context + 18576);
  hc.direction = vec(context + 18592);
  hc.scaled = vec(context + 18608);
  hc.plane = vec(context + 18640);
  hc.texel = vec(context + 19040);
  hc.scalars = vec(context + 19088);
  hc.width = 640;
  hc.height = 360;
  hc.texture = 0x51000000;
  hv.d44 = g.Read<float>(view + 44);
  hv.d60 = g.Read<float>(view + 60);

  std::vector<HostRecord> host_lists[kLists];
  const u32 table = env.Alloc(16);
  for (u32 l = 0; l < kLists; ++l) {
    // The list address points just past its count word, so the count is found at -4. With 40
    // records of 12 bytes the block takes 484 bytes.
    const u32 list = env.Alloc(4 + 12 * kRecords) + 4;
    g.Write<u32>(list - 4, kRecords);
    for (u32 r = 0; r < kRecords; ++r) {
      // 7 and 15 share no factor, so any 15 records in a row use each kind once. List 0 starts
      // with kinds 0, 7 and 14, and l shifts the start for the other lists.
      const Kind k = kKinds[(r * 7 + l) % kKindCount];
      // Four registers apart, so ranges within a list don't overlap. The highest start is 156, for
      // record 39. The lists reuse the same registers, so both sides must run them in the same
      // order.
      const u16 first = static_cast<u16>((4 * r) % 200);
      const u32 range = env.Alloc(4);
      g.Write<u16>(range, first);
      g.Write<u16>(range + 2, k.count);
      g.Write<u16>(list + 12 * r + 4, k.source);
      g.Write<u32>(list + 12 * r + 8, range);
      // The host record holds the range inline, where the guest record points to it.
      host_lists[l].push_back({k.source, first, k.count});
    }
    g.Write<u32>(table + 4 * l, list);
  }
  const float c0c = g.Read<float>(guest::core::title::kFloatZero), c10 = g.Read<float>(guest::core::title::kFloatOne);
  auto guest_round = [&] {
    g.Call(guest::render::routine::ShaderParamProgramRun, context, view, 1u, 7u, 3, table);
  };
  auto host_round = [&] { HostRun(hc, hv, true, host_lists, c0c, c10); };
  // Run once each before the comparison: the bind counters go on rising during the timing, while
  // here both hold the count of a single run, 9 with these lists.
  guest_round();
  host_round();
  bool same = true;
  for (u32 r = 0; r < 512; ++r) {
    for (u32 l = 0; l < 4; ++l) {
      u32 guest_word, host_word;
      std::memcpy(&guest_word, &shadow[r][4 * l], 4);
      std::memcpy(&host_word, &hshadow[r][l], 4);
      // Compares the bits and not the float values, so even 0 and -0 count as different. Rows that
      // neither side wrote are zero in both shadows.
      same = same && __builtin_bswap32(guest_word) == host_word;
    }
  }
  if (!same || texture_binds != host_binds) {
    std::fprintf(stderr, "the interpreters disagree: %u and %u texture binds, or the registers differ\n",
                 texture_binds, host_binds);
    return bench::kRunFailed;
  }
  const auto r = bench::MedianRatio(guest_round, host_round, bench::RoundsLasting(host_round), trials);
  // Checked after the timing, so a trap in any of the timed calls fails the run too.
  if (!bench::NoGuestTraps(env)) return bench::kRunFailed;
  std::printf("ShaderParamProgram::Run, %u records: %10.1f ns per run\n", kLists * kRecords, r.a_ns);
  std::printf("host interpreter:                 %10.1f ns per run\n", r.b_ns);
  return bench::Report("guest program / host peer", r, bench::AtMost(4.0)) ? bench::kGoalsMet : bench::kGoalMissed;
}

}  // namespace
}  // namespace corvale::guest::render

int main(int argc, char** argv) {
  return corvale::bench::MainWithTrials(argc, argv, corvale::guest::render::kAbout, 101, corvale::guest::render::Run);
}
