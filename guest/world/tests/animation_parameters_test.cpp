#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "guest/world/tests/animation_fixture.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::world {
namespace {

class ParametersTest : public testing::AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    env.PutTitle<float>(guest::core::title::kByteToUnit, 0.5f);
    env.PutTitle<float>(guest::core::title::kRangeBound, 100.0f);
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, 600);
    for (u32 k = 0; k < 4; ++k) env.PutTitle<float>(guest::core::title::kScreenVectorValue + 4 * k, 7.0f + static_cast<float>(k));
    node = Zeroed(720);
    render_context = Zeroed(19400);
    transform = Zeroed(128);
    g.Write<u32>(node + kNodeTransformNode, transform);
    env.FakeAt(AddressOf(guest::render::routine::StoreMatrixParams), "matrix params").Does([this](PPCContext& c, u8*) {
      stored.push_back(c.r4.u32 == node + 16 && c.r5.u32 == guest::core::title::kMatrixParamVector);
    });
    env.FakeAt(AddressOf(guest::render::routine::FillSlotPointers), "slot pointers").Does([this](PPCContext& c, u8*) {
      base.push_back({c.r3.u32, c.r4.u32, c.r5.u32, static_cast<u32>(stored.size())});
    });
  }
  std::vector<float> Row(u32 at) const {
    return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)};
  }
  std::vector<bool> stored;
  std::vector<std::array<u32, 4>> base;  // node, context, third argument, matrix uploads before it
  u32 node = 0, render_context = 0, transform = 0;
};

TEST_F(ParametersTest, ShaderParametersFromTheNodesFields) {
  for (u32 k = 0; k < 4; ++k) g.Write<float>(node + 64 + 4 * k, 1.0f + static_cast<float>(k));
  g.Write<float>(node + 400, 4.0f);
  g.Write<float>(node + 404, 3.0f);   // 4 (3 - 1) = 8 < 100
  g.Write<float>(node + 708, 50.0f);
  g.Write<float>(node + 712, 5.0f);   // 200: the limit 100 is taken
  g.Write<float>(node + 548, 2.0f);
  g.Write<float>(node + 704, 3.0f);
  g.Write<u8>(node + 552, 255);
  g.Write<u8>(node + 555, 255);
  g.Write<u8>(node + 553, 0);
  g.Write<u32>(node + 416, 0xABCD);
  g.Write<float>(transform + 112, 9.0f);
  env.Call(AddressOf(guest::world::routine::RadiusNodeWriteShaderParameters), node, render_context, 0x5150u);
  // The base class's upload runs first, with the caller's third argument.
  EXPECT_EQ(base, (std::vector<std::array<u32, 4>>{{node, render_context, 0x5150u, 0}}));
  EXPECT_EQ(Row(render_context + offsetof(AnimationRenderContext, position)), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(Row(render_context + offsetof(AnimationRenderContext, first_range)), (std::vector<float>{0.25f, 4.0f, 0.125f, 0.0f}));
  EXPECT_EQ(Row(render_context + offsetof(AnimationRenderContext, second_range)), (std::vector<float>{0.02f, 50.0f, 0.01f, 0.0f}));
  // Bytes 255, 0, 0, 255 at +552..+555: C = (0, 0, 255 K1, 255 K1).
  EXPECT_EQ(Row(render_context + offsetof(AnimationRenderContext, colour)), (std::vector<float>{0.0f, 0.0f, 255.0f, 255.0f}));
  EXPECT_EQ(Row(render_context + offsetof(AnimationRenderContext, sized_colour)), (std::vector<float>{0.0f, 0.0f, 765.0f, 765.0f}));
  EXPECT_EQ(Row(render_context + offsetof(AnimationRenderContext, switch_word)), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(g.Read<float>(render_context + offsetof(AnimationRenderContext, transform_values) + 4), 9.0f);
  EXPECT_EQ(g.Read<u32>(render_context + offsetof(AnimationRenderContext, word)), 0xABCDu);
  EXPECT_EQ(Row(render_context + offsetof(AnimationRenderContext, constant)), (std::vector<float>{7, 8, 9, 10}));
  EXPECT_EQ(stored, std::vector<bool>{true});
  g.Write<u8>(node + 408, 3);
  env.Call(AddressOf(guest::world::routine::RadiusNodeWriteShaderParameters), node, render_context);
  EXPECT_EQ(Row(render_context + offsetof(AnimationRenderContext, switch_word)), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
}

// A resolved object, a ring of link nodes whose objects carry key pairs,
// a key-pair search that answers from a table of elements and Class766's
// checked cast, which answers the object when it is a track.
class ResolveTest : public ParametersTest {
 protected:
  void SetUp() override {
    ParametersTest::SetUp();
    object = objects.Object(0x10001);
    env.FakeAt(0x8210A948, "Class766::DynamicCast").Does([this](PPCContext& c, u8*) {
      cast.push_back(c.r3.u32);
      c.r3.u64 = is_track ? c.r3.u32 : 0;
    });
    env.FakeAt(AddressOf(guest::world::routine::FindByKeyPair), "find").Does([this](PPCContext& c, u8* b) {
      Guest gg(c, b);
      EXPECT_EQ(c.r3.u32, object);
      const u32 k = gg.Read<u32>(c.r4.u32);
      c.r3.u64 = k < elements.size() ? elements[k] : 0;
    });
    outs = Zeroed(12);
  }
  u32 Element(s32 value, u8 kind, float f) {
    const u32 e = Zeroed(20);
    g.Write<s32>(e + 12, value);
    g.Write<u8>(e + 8, kind);
    g.Write<float>(e + 16, f);
    elements.push_back(e);
    return e;
  }
  // A ring node whose linked object asks for element `key`.
  u32 RingNode(u32 handle, u32 key, float factor) {
    const u32 linked = objects.Object(handle);
    g.Write<u32>(linked + 144, key);
    const u32 n = Zeroed(24);
    g.Write<u32>(n, handle);
    g.Write<float>(n + 12, factor);
    return n;
  }
  void Resolve(u32 ring, float caller) {
    env.Call(AddressOf(guest::world::routine::KeyPairTrackResolve), 0x10001u, ring, caller, outs, outs + 4, outs + 8);
  }
  s32 Word() const { return g.Read<s32>(outs); }
  s32 Value() const { return g.Read<s32>(outs + 4); }
  float Result() const { return g.Read<float>(outs + 8); }
  std::vector<u32> elements, cast;
  bool is_track = false;
  u32 object = 0, outs = 0;
};

// The first word is a track's +48, or the tick period (600 / 6) when the
// resolved object is not one (Class766).
TEST_F(ResolveTest, TheFirstWordIsTheTracksOwnOrTheTickPeriod) {
  g.Write<s32>(object + 48, 37);
  Resolve(0, 5.0f);
  EXPECT_EQ(Word(), 100);
  EXPECT_EQ(cast, std::vector<u32>{object});
  is_track = true;
  Resolve(0, 5.0f);
  EXPECT_EQ(Word(), 37);
}

TEST_F(ResolveTest, WithoutARingTheZeroKeyDecides) {
  Resolve(0, 5.0f);
  EXPECT_EQ(Value(), -1);
  EXPECT_EQ(Result(), 0.0f);
  Element(42, 0, 1.5f);
  Resolve(0, 5.0f);
  EXPECT_EQ(Value(), 42);
  EXPECT_EQ(Result(), 1.5f);
  g.Write<u8>(elements[0] + 8, 0x02);
  Resolve(0, 5.0f);
  EXPECT_EQ(Result(), 5.0f);  // the caller's float
}

// Each further node moves the value toward its own by its factor in one
// fused single-precision step, then rounds to the nearest integer.
TEST_F(ResolveTest, RingValuesInterpolateWithOneRounding) {
  Element(16777219, 0, 0.0f);
  Element(16777320, 0x01, 2.0f);
  const u32 a = RingNode(0x10002, 0, 0.0f), b = RingNode(0x10003, 1, 0.35f), dead = RingNode(0x10004, 1, 0.9f);
  g.Write<u32>(dead, 0x20004);
  g.Write<u32>(a + 8, b);
  g.Write<u32>(b + 8, dead);
  g.Write<u32>(dead + 8, a);
  g.Write<float>(a + 20, 6.5f);
  Resolve(a, 1.0f);
  const float previous = static_cast<float>(16777219);
  const float step = static_cast<float>(16777320) - previous;
  const float fused = qel::FusedMultiplyAdd(step, 0.35f, previous);
  volatile float product = step * 0.35f;
  const float separate = product + previous;
  ASSERT_NE(std::nearbyint(fused), std::nearbyint(separate));
  EXPECT_EQ(Value(), static_cast<s32>(std::nearbyint(fused)));
  EXPECT_EQ(Result(), 2.0f);  // kind 0x01 without the fallback flag: the element's float
  // With the flag on the ring's object and the resolved object the ring
  // value is taken.
  g.Write<u8>(object + 152, 0x01);
  g.Write<u8>(g.Read<u32>(guest::core::title::kHandleTable + 4 * 2) + 152, 0x01);
  Resolve(a, 1.0f);
  EXPECT_EQ(Result(), 6.5f);
}

TEST_F(ResolveTest, InterpolationSaturates) {
  Element(-2000000000, 0, 0.0f);
  Element(2000000000, 0, 0.0f);
  const u32 a = RingNode(0x10002, 0, 0.0f), b = RingNode(0x10003, 1, 1.5f);
  g.Write<u32>(a + 8, b);
  g.Write<u32>(b + 8, a);
  Resolve(a, 0.0f);
  EXPECT_EQ(Value(), 0x7FFFFFFF);
}

}  // namespace
}  // namespace corvale::guest::world

namespace corvale::guest::world {
namespace {

// An object whose entry 0 holds a ring of link nodes (first ring +4, second
// ring +8). The blend's steps are least forms: no node's sample succeeds, so
// the results keep their initial values whatever the rings hold.
class EntryBlendTest : public testing::AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    for (u32 k = 0; k < 4; ++k) env.PutTitle<float>(guest::world::title::kBlendDefault + 4 * k, 0.5f);
    object = Zeroed(600);
    entries = Array(1, 16);
    g.Write<u32>(object + kEntryTable, entries);
    g.Write<float>(entries + 4, 2.0f);
    out = Zeroed(32);
    for (u32 k = 0; k < 8; ++k) g.Write<float>(out + 4 * k, 9.0f);
  }
  u32 Link(u32 handle, float start, float rate) {
    const u32 n = Zeroed(36);
    g.Write<u32>(n, handle);
    g.Write<float>(n + 12, start);
    g.Write<float>(n + 16, rate);
    return n;
  }
  void ExpectInitialResults() {
    for (u32 k = 0; k < 4; ++k) {
      EXPECT_EQ(g.Read<float>(out + 4 * k), 0.0f) << k;
      EXPECT_EQ(g.Read<float>(out + 16 + 4 * k), 0.5f) << k;
    }
  }
  u32 object = 0, entries = 0, out = 0;
};

TEST_F(EntryBlendTest, NoSampleSucceedsSoTheInitialResultsStand) {
  objects.Object(0x10001);
  const u32 n0 = Link(0x10001, 0.25f, 0.0f), n1 = Link(0x10001, 0.5f, 0.0f), n2 = Link(0x20001, 1.0f, 0.0f);
  g.Write<u32>(n0 + 4, n1);
  g.Write<u32>(n1 + 4, n2);
  g.Write<u32>(n2 + 4, n0);
  g.Write<u32>(n0 + 8, n1);
  g.Write<u32>(n1 + 8, n0);
  g.Write<u32>(entries, n0);
  // The blend is the owner offset vectors' routine that the followers call.
  env.Call(AddressOf(guest::world::routine::OwnerOffsetVectors), object, 3, out, out + 16);
  ExpectInitialResults();
}

TEST_F(EntryBlendTest, EmptyOrSilentTablesLeaveTheInitialResults) {
  EntryTableEvaluateBlend(g, object, 0, out, out + 16);  // A (t + 1) > 0 but no ring
  ExpectInitialResults();
  g.Write<float>(entries + 4, 0.0f);
  EntryTableEvaluateBlend(g, object, 0, out, out + 16);
  g.Write<u32>(entries - 4, 0);
  EntryTableEvaluateBlend(g, object, 0, out, out + 16);
  ExpectInitialResults();
}

}  // namespace
}  // namespace corvale::guest::world
