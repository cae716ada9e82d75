/*
 * Compares the ribbon draw with a strip computed on the host, value for value. SetUp fakes the
 * routines the draw calls and lays out a node, its definition and a view in guest memory;
 * Reference reads the node and view from there but repeats the definition's numbers as literals,
 * so both places must change together. Reference and the faked RandomFloat share one generator, so
 * it is seeded with the same number before each of the two runs. Float results are compared with
 * exact equality, so Reference has to round as the draw does.
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/render_context.h"
#include "guest/render/tests/spatial_node_fixture.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

namespace rr = guest::render::routine;
using testing::FakeFunction;

struct V4 {
  float x, y, z, w;
};

// The spline stand-in: a straight run from the span's point to the next
// (indices clamped to the four points), so the samples are known exactly.
V4 Spline(const std::array<V4, 4>& c, s32 span, float t) {
  // Spans 0 to 2 run between neighbouring points. Spans 3 and 4 clamp both ends to point 3, so
  // only the random offsets separate the samples there.
  const V4 a = c[std::clamp(span, 0, 3)], b = c[std::clamp(span + 1, 0, 3)];
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w};
}

struct RibbonCase {
  const char* name;
  bool mode_b;
  u8 second_mode_byte;  // mode B needs both bytes
  u8 taper;
  // Matters only when taper is nonzero: 0 narrows the start of the ribbon, any other value the
  // end.
  s32 taper_end;
  // Nonzero makes the texture run length / 4 along the whole ribbon; zero makes it a fixed 4.
  u8 span_by_length;
  float fade;
};

class RibbonDrawTest : public testing::SpatialNodeFixture {
 protected:
  void SetUp() override {
    SpatialNodeFixture::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kMathConstUnitToByte, 255.0f);
    env.PutTitle<float>(guest::core::title::kCubeNear, 0.25f);
    const u8 yzx[16] = {4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 12, 13, 14, 15};
    const u8 zxy[16] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15};
    for (u32 i = 0; i < 16; ++i) {
      env.PutTitle<u8>(guest::core::title::kRotateYzx + i, yzx[i]);
      env.PutTitle<u8>(guest::core::title::kRotateZxy + i, zxy[i]);
    }
    env.FakeAt(AddressOf(guest::math::routine::EvaluateSpline)).Does([](PPCContext& c, u8* b) {
      Guest x(c, b);
      std::array<V4, 4> points;
      // (t in f1, its integer position r3 unused; span r4, -, points r6, count r7, stride r8, out r9)
      for (u32 k = 0; k < 4; ++k) points[k] = Read(x, c.r6.u32 + 16 * k);
      Write(x, c.r9.u32, Spline(points, static_cast<s32>(c.r4.u32), static_cast<float>(c.f[1])));
    });
    env.FakeAt(AddressOf(guest::core::routine::RandomFloat)).Does([this](PPCContext& c, u8*) {
      // The result lies in [-0.5, 0.5) in steps of 1/1024, which a float holds exactly. Reference
      // repeats this expression for its own draws.
      c.f[1] = static_cast<float>(draws_(random_)) / 1024.0f - 0.5f;
    });
    positions = env.Alloc(16 * 8192);
    uvs = env.Alloc(8 * 8192);
    colours = env.Alloc(4 * 8192);
    // Passes the three output buffers back through words 8, 12 and 16 of the caller's record. They
    // are filled in even when prepare_answer is 0, so the answer alone tells the draw to stop.
    prepare = &env.FakeAt(AddressOf(guest::platform::routine::PrepareDrawCall)).Does([this](PPCContext& c, u8* b) {
      Guest x(c, b);
      x.Write<u32>(c.r3.u32 + 8, positions);
      x.Write<u32>(c.r3.u32 + 12, uvs);
      x.Write<u32>(c.r3.u32 + 16, colours);
      c.r3.u64 = prepare_answer;
    });
    // Reports stripe 5 to the caller; the test later expects the matching section, 28 * 5 bytes
    // into the table, to be left.
    enter = &env.FakeAt(AddressOf(guest::objects::routine::StripedLockEnter)).Does([](PPCContext& c, u8* b) { Guest(c, b).Write<u32>(c.r3.u32 + 4, 5); });
    leave = &env.FakeAt(AddressOf(guest::platform::routine::RtlLeaveCriticalSection));
    submit = &env.FakeAt(AddressOf(guest::platform::routine::SubmitDrawBatch));
    for (const u32 a : {AddressOf(rr::StoreMatrixParams), AddressOf(rr::SetMatrixFromFloats), AddressOf(rr::UnpackColor32),
                        AddressOf(rr::GetVmxConstants), AddressOf(rr::ShaderParamSetApply)}) {
      env.FakeAt(a);
    }
    g.Write<u32>(node_table + 4 * 32, env.AddFake("tint").address());
    context = env.Alloc(sizeof(RenderContext));
    view = env.Alloc(320);
    Write(g, view + 288, {0.5f, 9.0f, -7.0f, 1.0f});
    fade = env.Alloc(32);
    request = env.Alloc(32);
    definition = env.Alloc(160);
    // These definition values reappear in Reference as n = 3, width 2, run 4, tangent scale 0.75,
    // jitter 0.125 and taper factor 3.
    g.Write<s32>(definition + 96, 3);
    g.Write<float>(definition + 100, 2.0f);
    g.Write<float>(definition + 108, 4.0f);
    g.Write<float>(definition + 116, 0.75f);
    g.Write<float>(definition + 120, 0.125f);
    g.Write<float>(definition + 136, 3.0f);
    node = NewNode(768);
    g.Write<u32>(node + 240, definition);
    const std::array<u32, 8> at{464, 480, 496, 512, 544, 560, 656, 688};
    for (u32 i = 0; i < at.size(); ++i) {
      // Gives each offset its own vector, so reading the wrong one shows up in the positions. For
      // i = 2, offset 496 holds (2.5, 1, 0, 1).
      Write(g, node + at[i], {static_cast<float>(i) + 0.5f, 2.0f * static_cast<float>(i) - 3.0f, 1.0f - static_cast<float>(i * i) / 4.0f, 1.0f});
    }
  }
  static V4 Read(const Guest& x, u32 at) { return {x.Read<float>(at), x.Read<float>(at + 4), x.Read<float>(at + 8), x.Read<float>(at + 12)}; }
  static void Write(Guest& x, u32 at, V4 v) {
    x.Write<float>(at, v.x), x.Write<float>(at + 4, v.y), x.Write<float>(at + 8, v.z), x.Write<float>(at + 12, v.w);
  }
  void Seed(u32 seed) { random_.seed(seed); }
  // Vec3Normalize of v in guest memory: the direction and the length.
  std::pair<V4, float> Normalized(V4 v) {
    // Uses the guest routine rather than host arithmetic, so that directions and lengths carry the
    // same rounding as in the draw.
    const u32 scratch = env.Alloc(16);
    Write(g, scratch, v);
    const float l = g.Call(guest::math::routine::Vec3Normalize, scratch);
    return {Read(g, scratch), l};
  }

  // The strip the draw must write, from the same random sequence.
  struct Vertex {
    V4 position;
    float u, v;
  };
  // Builds the samples first, then the total length, then the vertices, because the texture step
  // and the taper both depend on the finished length. Yields 1 + 5 x 3 = 16 samples and two
  // vertices for each.
  std::vector<Vertex> Reference(const RibbonCase& c, u32 seed) {
    Seed(seed);
    const auto node_v = [&](u32 at) { return Read(g, node + at); };
    const auto add = [](V4 a, V4 b) { return V4{a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; };
    const auto sub = [](V4 a, V4 b) { return V4{a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; };
    const auto mul = [](float s, V4 a) { return V4{s * a.x, s * a.y, s * a.z, s * a.w}; };
    std::array<V4, 4> points{node_v(464), add(node_v(480), node_v(544)), {}, {}};
    if (c.mode_b) {
      // Mode B takes its end from offset 688 and its third point from 688 plus 0.75 times the
      // vector at 656; mode A uses 512 and 496 instead.
      points[2] = add(node_v(560), add(mul(0.75f, node_v(656)), node_v(688)));
      points[3] = node_v(688);
    } else {
      points[2] = add(node_v(560), node_v(496));
      points[3] = node_v(512);
    }
    const s32 n = 3;
    const float step = 1.0f / static_cast<float>(n);
    std::vector<V4> s{Spline(points, 0, 0.0f)};
    for (s32 span = 0; span < 5; ++span) {
      float t = 0.0f;
      for (s32 i = 1; i <= n; ++i) {
        // The parameter is accumulated, not computed as i * step, because the two can differ in
        // the last bit and the comparison is exact.
        t = t + step;
        V4 p = Spline(points, span, t);
        const float r1 = static_cast<float>(draws_(random_)) / 1024.0f - 0.5f;
        const float r2 = static_cast<float>(draws_(random_)) / 1024.0f - 0.5f;
        const float r3 = static_cast<float>(draws_(random_)) / 1024.0f - 0.5f;
        // The first number drawn moves z, the second y and the third x. Changing the order of the
        // draws or of the components breaks the match. The very first sample gets no offset and
        // uses no draws.
        p = add(p, V4{0.125f * r3, 0.125f * r2, 0.125f * r1, 0.0f});
        s.push_back(p);
      }
    }
    float length = 0.0f;
    // Measured over the displaced samples, so the jitter lengthens the ribbon and also changes the
    // texture step.
    for (size_t k = 0; k + 1 < s.size(); ++k) {
      const V4 d = sub(s[k + 1], s[k]);
      length = length + std::sqrt(math::Dot3(g, math::Floats(d.x, d.y, d.z, d.w), math::Floats(d.x, d.y, d.z, d.w)));
    }
    const float span_v = c.span_by_length ? length / 4.0f : 4.0f;
    // Multiplies by the reciprocal instead of dividing span_v by length, since the two may round
    // differently.
    const float du = span_v * (1.0f / length), dt = 1.0f / length;
    float w0 = 2.0f * 0.5f, w1 = w0;
    // The width starts as 2 * 0.5 = 1 at both ends; a taper brings the chosen end to 1 * (0.25 *
    // 3) = 0.75.
    if (c.taper) (c.taper_end == 0 ? w0 : w1) = w0 * (0.25f * 3.0f);
    const V4 eye = Read(g, view + 288);
    const auto cross = [](V4 a, V4 b) { return V4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, a.w * b.w - a.w * b.w}; };
    std::vector<Vertex> out;
    const auto pair = [&](size_t k, V4 d, float w, float u) {
      // The offset is perpendicular to both the ribbon's direction and the line from the eye,
      // which turns the strip towards the viewer. The vertex on the minus side comes first, with v
      // = 0.
      const V4 side = mul(w, cross(d, Normalized(sub(s[k], eye)).first));
      out.push_back({sub(s[k], side), u, 0.0f});
      out.push_back({add(s[k], side), u, 1.0f});
    };
    // The first sample has no segment before it, so it borrows the direction of the one that
    // follows; later samples use the segment that ends at them.
    pair(0, Normalized(sub(s[1], s[0])).first, w0, 0.0f);
    float u = 0.0f, t = 0.0f;
    for (size_t k = 1; k < s.size(); ++k) {
      const auto [d, l] = Normalized(sub(s[k], s[k - 1]));
      // Fused, so each product and sum is rounded once. u ends near span_v and t near 1, where the
      // width reaches w1.
      u = qel::FusedMultiplyAdd(l, du, u);
      t = qel::FusedMultiplyAdd(l, dt, t);
      pair(k, d, w0 + t * (w1 - w0), u);
    }
    return out;
  }
  void Draw() { env.Call(AddressOf(rr::Class468Draw), node, context, view, fade, request); }

  std::mt19937 random_;
  std::uniform_int_distribution<int> draws_{0, 1023};
  FakeFunction *prepare = nullptr, *enter = nullptr, *leave = nullptr, *submit = nullptr;
  u64 prepare_answer = 1;
  u32 positions = 0, uvs = 0, colours = 0, context = 0, view = 0, fade = 0, request = 0, definition = 0, node = 0;
};

TEST_F(RibbonDrawTest, TheStripMatchesAHostReferenceInEveryMode) {
  const RibbonCase cases[] = {
      {"mode A, no taper", false, 0, 0, 0, 0, 0.5f},
      {"only one mode byte: still mode A", false, 1, 0, 0, 0, 0.5f},
      {"mode B, tapered start, span by length", true, 1, 1, 0, 1, 2.0f},
      {"mode B, tapered end", true, 1, 1, 1, 0, -1.0f},
  };
  u32 seed = 11;
  for (const RibbonCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case sets this byte but leaves the one at 616 zero, and must still give the mode
    // A strip.
    g.Write<u8>(node + 608, c.mode_b || c.second_mode_byte ? 1 : 0);
    g.Write<u8>(node + 616, c.mode_b ? 1 : 0);
    g.Write<u8>(definition + 104, c.span_by_length);
    g.Write<u8>(definition + 132, c.taper);
    g.Write<s32>(definition + 140, c.taper_end);
    g.Write<float>(fade + 20, c.fade);
    const std::vector<Vertex> want = Reference(c, ++seed);
    // Rewinds the generator after Reference has used its 45 numbers, so the draw receives the same
    // ones.
    Seed(seed);
    const size_t prepares = prepare->calls().size();
    Draw();
    ASSERT_EQ(prepare->calls().size(), prepares + 1);
    EXPECT_EQ(prepare->calls().back().r[1], 1u);
    // A strip of 32 vertices holds 30 triangles.
    EXPECT_EQ(prepare->calls().back().r[2], 2u * 16 - 2);
    EXPECT_EQ(prepare->calls().back().r[4], 7u);
    ASSERT_EQ(want.size(), 32u);
    // The fade is clamped and then truncated: 0.5 gives 127, 2.0 gives 255 and -1.0 gives 0.
    const u32 alpha = c.fade <= 0.0f ? 0 : (c.fade >= 1.0f ? 255 : static_cast<u32>(c.fade * 255.0f));
    for (u32 v = 0; v < want.size(); ++v) {
      const V4 got = Read(g, positions + 16 * v);
      EXPECT_EQ(got.x, want[v].position.x) << v;
      EXPECT_EQ(got.y, want[v].position.y) << v;
      EXPECT_EQ(got.z, want[v].position.z) << v;
      EXPECT_EQ(g.Read<float>(uvs + 8 * v), want[v].u) << v;
      EXPECT_EQ(g.Read<float>(uvs + 8 * v + 4), want[v].v) << v;
      EXPECT_EQ(g.Read<u32>(colours + 4 * v), (alpha << 24) | 0x00FFFFFFu) << v;
    }
    EXPECT_EQ(g.Read<float>(context + 18544), c.fade);  // the fade before clamping
    EXPECT_EQ(leave->calls().back().r[0], guest::core::title::kStripeSections + 28 * 5);
  }
  EXPECT_EQ(enter->calls().size(), leave->calls().size());
  EXPECT_EQ(submit->calls().size(), 4u);
}

TEST_F(RibbonDrawTest, RefusedSampleCountsAndAFailedPrepareDrawNothingButLeaveTheLock) {
  // 410 is the first count above the accepted range: 1 + 5 x 410 = 2,051 samples. Zero and a
  // negative count are refused as well.
  for (const s32 n : {0, 410, -1}) {
    g.Write<s32>(definition + 96, n);
    Draw();
  }
  EXPECT_TRUE(prepare->calls().empty());
  g.Write<s32>(definition + 96, 409);  // 1 + 5 x 409 = 2,046 samples: drawn
  prepare_answer = 0;
  Draw();
  EXPECT_EQ(prepare->calls().size(), 1u);
  EXPECT_EQ(prepare->calls()[0].r[2], 2u * 2046 - 2);
  EXPECT_TRUE(submit->calls().empty());
  // Three refused draws and one failed prepare each enter the lock, so an early return that
  // skipped the leave would show here.
  EXPECT_EQ(enter->calls().size(), 4u);
  EXPECT_EQ(leave->calls().size(), 4u);
}

}  // namespace
}  // namespace corvale::guest::render
