#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/tests/playback_fixture.h"

namespace corvale::guest::render {
namespace {

using testing::Bits;

inline constexpr u32 kPresets = 0x824BD030, kPresetSize = 28;
inline constexpr u32 kParamsSize = 184, kGuard = 0xA5A5A5A5u;
inline constexpr u32 kPointSplat[3] = {0x82001810, 0x82001820, 0x82001830};

struct V {
  float x, y, z, w;
};

// What the gain routine was handed on one call.
struct GainCall {
  u32 leaf, row;
  V position;
  std::vector<float> row_before;  // the row's six levels as the call found them
  std::vector<float> levels;
  s32 shaping;
  float near_distance, far_distance;
};

// A leaf of a group on one entry, both sources live, its element and
// emission points given by fakes; the gain routine, the heading, the sine
// and cosine and the preset evaluation are fakes with host closed forms.
class LeafMixTest : public testing::PlaybackTest {
 protected:
  u32 entry = Pool(1)[0];
  u32 group_handle = 0, own_handle = 0;
  u32 group_source = LiveObject(group_handle);
  u32 own_source = LiveObject(own_handle);
  u32 group = env.Alloc(72);
  u32 leaf = env.Alloc(96);
  u32 element = env.Alloc(64);
  u32 params = env.Alloc(kParamsSize);
  u32 element_answer = element;
  std::vector<V> points;
  std::vector<GainCall> gains;
  std::vector<s32> point_requests;
  std::vector<V> headings;  // the vectors whose heading was asked
  guest::testing::FakeFunction& snapshot = env.FakeAt(AddressOf(guest::objects::routine::MakeRefSnapshot), "preset");

  LeafMixTest() {
    for (u32 lane = 0; lane < 3; ++lane) {
      for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(kPointSplat[lane] + i, static_cast<u8>(4 * lane + i % 4));
    }
    g.Write<u32>(group + 52, group_handle);
    g.Write<u32>(leaf + 8, entry);
    g.Write<u32>(leaf + 12, group);
    g.Write<u32>(leaf + 52, own_handle);
    g.Write<float>(leaf + 68, 2.5f);
    g.Write<float>(leaf + 72, 40.0f);
    g.Write<s32>(leaf + 76, -1);
    g.Write<s32>(leaf + 80, -1);
    g.Write<s32>(group_source + 132, 3);
    g.Write<s32>(element + 40, 6);
    g.Write<float>(element + 20, 0.25f);
    g.Write<float>(element + 24, 0.5f);
    g.Write<float>(element + 28, 0.75f);
    for (u32 at = 0; at < kParamsSize; at += 4) g.Write<u32>(params + at, kGuard);
    g.Write<float>(params + 8, 0.0f);  // no preset step unless a test asks
    env.FakeAt(AddressOf(routine::GetLeafTemplate), "element").Does([&](PPCContext& c, u8*) { c.r3.u64 = element_answer; });
    env.FakeAt(AddressOf(routine::EntryControllerGetVectorParam), "point").Does([&](PPCContext& c, u8*) {
      const s32 k = static_cast<s32>(c.r4.u32);
      point_requests.push_back(k);
      Put(c.r5.u32, points.at(static_cast<size_t>(k)));
    });
    env.FakeAt(AddressOf(routine::PanSixLevels), "gains").Does([&](PPCContext& c, u8*) {
      GainCall call{c.r3.u32, c.r7.u32, Get(c.r4.u32), {}, {}, c.r9.s32, static_cast<float>(c.f[1]),
                    static_cast<float>(c.f[2])};
      for (u32 i = 0; i < 6; ++i) {
        call.row_before.push_back(g.Read<float>(c.r7.u32 + 4 * i));
        call.levels.push_back(g.Read<float>(c.r8.u32 + 4 * i));
      }
      gains.push_back(call);
      g.Write<float>(c.r7.u32, call.row_before[0] + 1.0f);
    });
    env.FakeAt(AddressOf(guest::math::routine::HeadingFromDirection), "heading").Does([&](PPCContext& c, u8*) {
      const V v = Get(c.r3.u32);
      headings.push_back(v);
      c.f[1] = Heading(v);
    });
    env.FakeAt(AddressOf(guest::math::routine::SinCos), "sincos").Does([&](PPCContext& c, u8*) {
      const float angle = static_cast<float>(c.f[1]);
      g.Write<float>(c.r4.u32, std::sin(angle));  // the outputs follow the angle's place
      g.Write<float>(c.r5.u32, std::cos(angle));
    });
    snapshot.Does([&](PPCContext& c, u8*) {
      const s32 index = static_cast<s32>((c.r3.u32 - kPresets) / kPresetSize);
      g.Write<s32>(c.r4.u32, 10 + index);
      g.Write<s32>(c.r4.u32 + 4, 20 + index);
      g.Write<float>(c.r4.u32 + 8, 0.5f * static_cast<float>(index));
    });
  }

  static float Heading(V v) { return std::atan2(-v.x, v.y); }

  void Put(u32 at, V v) {
    g.Write<float>(at, v.x);
    g.Write<float>(at + 4, v.y);
    g.Write<float>(at + 8, v.z);
    g.Write<float>(at + 12, v.w);
  }
  V Get(u32 at) { return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)}; }

  // Listener matrices: axes turned about z by the given angles, at the
  // given positions.
  u32 Listeners(std::initializer_list<std::pair<float, V>> listeners) {
    const u32 block = env.Alloc(64 * static_cast<u32>(listeners.size() == 0 ? 1 : listeners.size()));
    u32 at = block;
    for (const auto& [angle, position] : listeners) {
      const float s = std::sin(angle), c = std::cos(angle);
      Put(at, {c, s, 0.0f, 0.0f});
      Put(at + 16, {-s, c, 0.0f, 0.0f});
      Put(at + 32, {0.0f, 0.0f, 1.0f, 0.0f});
      Put(at + 48, position);
      at += 64;
    }
    return block;
  }

  void Apply(s32 listeners, u32 matrices) {
    env.Call(AddressOf(routine::PlaybackLeafApplyFrameParams), leaf, listeners, matrices, params);
  }
  u32 Row(u32 k) const { return params + 12 + 24 * k; }

  // Host references: each product and each sum rounded to single; the dot
  // products add x and y first, then z.
  static float Dot3(V a, V b) {
    const float xy = a.x * b.x + a.y * b.y;
    return xy + a.z * b.z;
  }
  V Seen(V p, u32 listener) {
    const V at = Get(listener + 48);
    const V d{p.x - at.x, p.y - at.y, p.z - at.z, 0.0f};
    return {Dot3(d, Get(listener)), Dot3(d, Get(listener + 16)), Dot3(d, Get(listener + 32)), 0.0f};
  }
  void ExpectPosition(const GainCall& call, V want, const char* what) {
    EXPECT_EQ(Bits(call.position.x), Bits(want.x)) << what;
    EXPECT_EQ(Bits(call.position.y), Bits(want.y)) << what;
    EXPECT_EQ(Bits(call.position.z), Bits(want.z)) << what;
  }
};

// Positional: each point is placed by the entry's matrix (x, y and z rows
// then the translation, each product rounded), then seen from each
// listener's axes; the row starts at zero for the first listener and
// accumulates over the others, with the base levels (c, c, a, b, c, c), the
// source's curve and the leaf's two distances.
TEST_F(LeafMixTest, PositionalPointsArePlacedByTheEntryAndSeenFromEachListener) {
  const float m[16] = {0.8f, 0.6f, 0.1f, 0.0f, -0.6f, 0.8f, 0.3f, 0.0f, 0.1f, -0.3f, 1.1f, 0.0f, 5.3f, -2.7f, 1.9f, 1.0f};
  for (u32 i = 0; i < 16; ++i) g.Write<float>(entry + 16 + 4 * i, m[i]);
  points = {{1.3f, -0.7f, 2.1f, 1.0f}, {-3.9f, 0.2f, 0.45f, 1.0f}};
  g.Write<s32>(own_source + 96, 2);
  const u32 listeners = Listeners({{0.4f, {1.5f, 2.25f, -0.3f, 1.0f}}, {-2.2f, {-7.1f, 3.3f, 0.9f, 1.0f}}});
  Apply(2, listeners);
  ASSERT_EQ(gains.size(), 4u);
  for (u32 k = 0; k < 2; ++k) {
    const V p = points[k];
    V placed;
    float* lanes[] = {&placed.x, &placed.y, &placed.z, &placed.w};
    for (u32 l = 0; l < 4; ++l) {
      float acc = p.x * m[l] + m[12 + l];
      acc = p.y * m[4 + l] + acc;
      *lanes[l] = p.z * m[8 + l] + acc;
    }
    for (u32 i = 0; i < 2; ++i) {
      const GainCall& call = gains[2 * k + i];
      EXPECT_EQ(call.leaf, leaf);
      EXPECT_EQ(call.row, Row(k));
      ExpectPosition(call, Seen(placed, listeners + 64 * i), "point and listener");
      EXPECT_EQ(call.row_before[0], i == 0 ? 0.0f : 1.0f) << "zeroed once per point";
      for (u32 r = 1; r < 6; ++r) EXPECT_EQ(call.row_before[r], 0.0f);
      EXPECT_EQ(call.levels, (std::vector<float>{0.75f, 0.75f, 0.25f, 0.5f, 0.75f, 0.75f}));
      EXPECT_EQ(call.shaping, 3);
      EXPECT_EQ(call.near_distance, 2.5f);
      EXPECT_EQ(call.far_distance, 40.0f);
    }
  }
  EXPECT_EQ(point_requests, (std::vector<s32>{0, 1}));
  EXPECT_EQ(g.Read<u32>(Row(2)), kGuard) << "rows past the points are not touched";
  EXPECT_TRUE(snapshot.calls().empty()) << "no category value, no preset step";
}

// Non-positional (by the group's source or by the entry): one call per point
// whatever the listener count, with the point as it is; the element's own
// curve when its bit says so. A positional leaf without listeners only
// clears its rows.
TEST_F(LeafMixTest, ANonPositionalLeafPassesEachPointOnceAsItIs) {
  struct Case {
    const char* name;
    u32 source_options;
    u16 entry_flags;
    u32 element_bits;
    s32 listeners;
    u32 calls;
    s32 shaping;
  };
  const Case cases[] = {
      {"the source says non-positional", 0x2, 0x0000, 0x0, 5, 2, 3},
      {"the entry says non-positional", 0x4, 0x0004, 0x8, 5, 2, 6},
      {"non-positional with no listeners", 0x2, 0x0000, 0x8, 0, 2, 6},
      {"positional with no listeners", 0x0, 0x0000, 0x0, 0, 0, 3},
  };
  points = {{1.3f, -0.7f, 2.1f, 1.0f}, {-3.9f, 0.2f, 0.45f, 1.0f}};
  g.Write<s32>(own_source + 96, 2);
  for (const Case& c : cases) {
    gains.clear();
    g.Write<u32>(group_source + 88, c.source_options);
    g.Write<u16>(entry + 8, c.entry_flags);
    g.Write<u32>(element + 16, c.element_bits);
    g.Write<u32>(Row(1) + 20, kGuard);
    Apply(c.listeners, 0);
    ASSERT_EQ(gains.size(), c.calls) << c.name;
    for (u32 k = 0; k < c.calls; ++k) {
      ExpectPosition(gains[k], points[k], c.name);
      EXPECT_EQ(gains[k].row, Row(k)) << c.name;
      EXPECT_EQ(gains[k].shaping, c.shaping) << c.name;
    }
    EXPECT_EQ(g.Read<float>(Row(1) + 20), 0.0f) << c.name << ": the row is cleared";
  }
}

// Rotating: the entry's position is the centre; a point's distance from
// the source's origin is the radius and its heading the offset (zero for a
// point at the origin, whose heading is not asked); per listener the point
// sits at centre + radius (-sin, cos, 0) of the heading from the listener to
// the centre plus the offset, and is seen from the listener's axes.
TEST_F(LeafMixTest, ARotatingLeafCirclesTheEntrysPositionTowardEachListener) {
  g.Write<u32>(group_source + 88, 0x4);
  const V centre{4.1f, -1.7f, 0.6f, 1.0f};
  Put(entry + 64, centre);
  Put(entry + 16, {9.0f, 9.0f, 9.0f, 9.0f});  // the axes are not used
  points = {{0.3f, 1.1f, -0.4f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
  g.Write<s32>(own_source + 96, 2);
  const u32 listeners = Listeners({{0.4f, {1.5f, 2.25f, -0.3f, 1.0f}}, {-2.2f, {-7.1f, 3.3f, 0.9f, 1.0f}}});
  Apply(2, listeners);
  ASSERT_EQ(gains.size(), 4u);
  // Asked: the first point's heading, then per point and listener the
  // heading from the listener to the centre.
  ASSERT_EQ(headings.size(), 5u);
  EXPECT_EQ(headings[0].x, points[0].x);
  for (u32 k = 0; k < 2; ++k) {
    const V p = points[k];
    const float radius = std::sqrt(Dot3(p, p));
    const float offset = k == 0 ? Heading(p) : 0.0f;
    for (u32 i = 0; i < 2; ++i) {
      const V at = Get(listeners + 64 * i + 48);
      const V toward{centre.x - at.x, centre.y - at.y, centre.z - at.z, centre.w - at.w};
      const float theta = Heading(toward) + offset;
      const float s = std::sin(theta), c = std::cos(theta);
      const V q{radius * -s + centre.x, radius * c + centre.y, centre.z, centre.w};
      ExpectPosition(gains[2 * k + i], Seen(q, listeners + 64 * i), k == 0 ? "off the origin" : "at the origin");
      EXPECT_EQ(gains[2 * k + i].row, Row(k));
    }
  }
}

// The mix matrix holds six rows: a source of seven points asks for and
// fills six, and the words before and after the rows keep their values.
TEST_F(LeafMixTest, SevenPointsUseSixRowsAndKeepTheWordsAround) {
  g.Write<u32>(group_source + 88, 0x2);
  for (u32 k = 0; k < 7; ++k) points.push_back({static_cast<float>(k), 1.0f, 2.0f, 1.0f});
  g.Write<s32>(own_source + 96, 7);
  g.Write<float>(params + 8, 0.0f);
  Apply(1, 0);
  EXPECT_EQ(point_requests, (std::vector<s32>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(gains.size(), 6u);
  EXPECT_EQ(gains.back().row, Row(5));
  for (u32 at = 0; at < 8; at += 4) EXPECT_EQ(g.Read<u32>(params + at), kGuard) << at;
  for (u32 at = 156; at < kParamsSize; at += 4) EXPECT_EQ(g.Read<u32>(params + at), kGuard) << at;
  EXPECT_EQ(g.Read<float>(Row(5)), 1.0f) << "the sixth row was filled";

  gains.clear();
  point_requests.clear();
  for (const s32 count : {0, -3}) {
    g.Write<s32>(own_source + 96, count);
    Apply(1, 0);
  }
  EXPECT_TRUE(point_requests.empty());
  EXPECT_TRUE(gains.empty());
}

// After the points, with a category value above zero: the preset record at
// the frame's index gives the frame its pair and value; a pair that differs
// from the leaf's last sets the change bit once. An index outside 0..3
// skips the step, as does a category value of zero; a source without points
// still runs it.
TEST_F(LeafMixTest, ThePresetPairIsTakenAndMarkedChangedOnlyWhenItDiffers) {
  g.Write<u32>(group_source + 88, 0x2);
  g.Write<s32>(own_source + 96, 0);
  g.Write<float>(params + 8, 0.5f);
  g.Write<s32>(params + 176, 2);
  g.Write<u32>(params + 172, 0x10);
  Apply(1, 0);
  ASSERT_EQ(snapshot.calls().size(), 1u);
  EXPECT_EQ(snapshot.calls()[0].r[0], kPresets + 2 * kPresetSize);
  EXPECT_EQ(g.Read<s32>(params + 160), 12);
  EXPECT_EQ(g.Read<s32>(params + 164), 22);
  EXPECT_EQ(g.Read<float>(params + 168), 1.0f);
  EXPECT_EQ(g.Read<u32>(params + 172), 0x11u);
  EXPECT_EQ(g.Read<s32>(leaf + 76), 12);
  EXPECT_EQ(g.Read<s32>(leaf + 80), 22);

  g.Write<u32>(params + 172, 0);
  Apply(1, 0);
  EXPECT_EQ(g.Read<u32>(params + 172), 0u) << "the same pair again";
  EXPECT_EQ(g.Read<s32>(params + 160), 12);

  g.Write<s32>(leaf + 80, 5);
  Apply(1, 0);
  EXPECT_EQ(g.Read<u32>(params + 172), 1u) << "one word of the pair differs";
  EXPECT_EQ(g.Read<s32>(leaf + 80), 22);

  const size_t before = snapshot.calls().size();
  for (u32 at = 160; at < 176; at += 4) g.Write<u32>(params + at, kGuard);
  for (const s32 index : {4, -1}) {
    g.Write<s32>(params + 176, index);
    Apply(1, 0);
  }
  g.Write<s32>(params + 176, 1);
  g.Write<float>(params + 8, 0.0f);
  Apply(1, 0);
  EXPECT_EQ(snapshot.calls().size(), before);
  for (u32 at = 160; at < 176; at += 4) EXPECT_EQ(g.Read<u32>(params + at), kGuard) << at;
}

// A dead source on either side, no element or no parent: nothing at all.
TEST_F(LeafMixTest, DeadSourcesOrNoElementLeaveTheMixAlone) {
  g.Write<s32>(own_source + 96, 1);
  points = {{1.0f, 2.0f, 3.0f, 1.0f}};
  g.Write<float>(params + 8, 0.5f);
  g.Write<s32>(params + 176, 0);
  enum Break { kGroupSource, kOwnSource, kElement, kParent };
  for (const Break b : {kGroupSource, kOwnSource, kElement, kParent}) {
    const u32 saved_group = g.Read<u32>(group + 52), saved_own = g.Read<u32>(leaf + 52);
    switch (b) {
      case kGroupSource: g.Write<u32>(group + 52, saved_group + 0x10000u); break;
      case kOwnSource: g.Write<u32>(leaf + 52, 0); break;
      case kElement: element_answer = 0; break;
      case kParent: g.Write<u32>(leaf + 12, 0); break;
    }
    Apply(1, 0);
    g.Write<u32>(group + 52, saved_group);
    g.Write<u32>(leaf + 52, saved_own);
    element_answer = element;
  }
  EXPECT_TRUE(gains.empty());
  EXPECT_TRUE(point_requests.empty());
  EXPECT_TRUE(snapshot.calls().empty());
  for (u32 at = 12; at < kParamsSize - 8; at += 4) EXPECT_EQ(g.Read<u32>(params + at), kGuard) << at;
}

}  // namespace
}  // namespace corvale::guest::render
